// Fuzz target: the raw deflate decoder, checked against zlib wherever zlib decodes the input completely.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/QuvaZIP.h"

namespace {

constexpr int64_t OutputLimit = 16 << 20;

// zlib's complete decoding, or false when it fails or passes the limit.
bool ZlibInflate(const uint8_t* Data, size_t Size, std::string& Out) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(Data);
  z.avail_in = static_cast<uInt>(Size);
  char buffer[65536];
  int status;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof(buffer);
    status = inflate(&z, Z_NO_FLUSH);
    Out.append(buffer, sizeof(buffer) - z.avail_out);
  } while (status == Z_OK && static_cast<int64_t>(Out.size()) <= OutputLimit);
  inflateEnd(&z);
  return status == Z_STREAM_END && static_cast<int64_t>(Out.size()) <= OutputLimit;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 20)) return 0;
  TQuvaStream source, target;
  if (Size) source.Write(Data, static_cast<int32_t>(Size));
  source.Seek(0);
  auto state = std::make_unique<QuvaZIP::TQuvaZIPExtractState>();
  state->Source = &source;
  state->Target = &target;
  state->CompressedSize = static_cast<int64_t>(Size);
  state->SizesKnown = true;
  state->OutputLimit = OutputLimit;
  QuvaZIP::CRC32Init(state->CRC);
  const int32_t result = QuvaZIP::Inflate(*state);
  if (target.GetSize() > OutputLimit) std::abort();

  std::string expected;
  if (ZlibInflate(Data, Size, expected)) {
    // Every stream zlib accepts is one this decoder must accept with the same output.
    if (result != QuvaZIP::ZIPOk) std::abort();
    if (target.GetAsString() != expected) std::abort();
  }
  return 0;
}
