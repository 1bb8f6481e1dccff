// Fuzz target for the shrink codec: any data unshrinks or fails cleanly, and shrinking it round-trips.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "foundation/QuvaStream.h"
#include "foundation/QuvaZIP.h"

namespace {

int32_t Unshrink(const uint8_t* Data, int32_t Size, int64_t Stated, TQuvaStream& Target) {
  TQuvaStream source;
  source.Write(Data, Size);
  source.Seek(0);
  auto state = std::make_unique<QuvaZIP::TQuvaZIPExtractState>();
  QuvaZIP::TQuvaZIPExtractState& S = *state;
  S.Source = &source;
  S.Target = &Target;
  S.SizesKnown = true;
  S.CompressedSize = Size;
  S.UncompressedSize = Stated;
  S.OutputLimit = Stated;
  QuvaZIP::CRC32Init(S.CRC);
  const int32_t result = QuvaZIP::Unshrink(S);
  if (Target.GetSize() > Stated) std::abort();
  return result;
}

} // namespace

// Input: 3 bytes of uncompressed size (little-endian), then the shrunk data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 3 || Size > (1u << 20)) return 0;
  const int64_t stated = Data[0] | (Data[1] << 8) | (Data[2] << 16);
  TQuvaStream target;
  const int32_t result = Unshrink(Data + 3, static_cast<int32_t>(Size - 3), stated, target);
  if (result != QuvaZIP::ZIPOk && result != QuvaZIP::ZIPErrorRead && result != QuvaZIP::ZIPErrorData) std::abort();

  // The same bytes as content: shrink, then unshrink gives them back.
  TQuvaStream content, packed, back;
  content.Write(Data, static_cast<int32_t>(Size));
  if (!TQuvaZIP::Shrink(content, packed)) std::abort();
  if (Unshrink(packed.GetData(), packed.GetSize(), static_cast<int64_t>(Size), back) != QuvaZIP::ZIPOk) std::abort();
  if (back.GetAsString() != content.GetAsString()) std::abort();
  return 0;
}
