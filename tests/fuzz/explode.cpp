// Fuzz target for the implode decoder: any entry data decodes or fails cleanly, never past its stated size.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "foundation/QuvaStream.h"
#include "foundation/QuvaZIP.h"

// Input: flags byte (bit 1 the 8 KB dictionary, bit 2 the literal tree, bit 7
// "sizes unknown"), 3 bytes of uncompressed size (little-endian), then the data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 4 || Size > (1u << 20)) return 0;
  const bool sizesKnown = (Data[0] & 0x80) == 0;
  const int64_t stated = Data[1] | (Data[2] << 8) | (Data[3] << 16);
  TQuvaStream source, target;
  source.Write(Data + 4, static_cast<int32_t>(Size - 4));
  source.Seek(0);
  auto state = std::make_unique<QuvaZIP::TQuvaZIPExtractState>();
  QuvaZIP::TQuvaZIPExtractState& S = *state;
  S.Source = &source;
  S.Target = &target;
  S.Flags = Data[0] & 0x06;
  S.SizesKnown = sizesKnown;
  S.CompressedSize = sizesKnown ? static_cast<int64_t>(Size - 4) : 0x7FFFFFFF;
  S.UncompressedSize = sizesKnown ? stated : 0x7FFFFFFF;
  S.OutputLimit = sizesKnown ? stated : (int64_t(1) << 22); // keeps runs short; the logic is the same
  QuvaZIP::CRC32Init(S.CRC);
  const int32_t result = QuvaZIP::Explode(S);
  if (result != QuvaZIP::ZIPOk && result != QuvaZIP::ZIPErrorRead && result != QuvaZIP::ZIPErrorData) std::abort();
  if (target.GetSize() > S.OutputLimit || target.GetSize() != S.OutputBytes) std::abort();
  return 0;
}
