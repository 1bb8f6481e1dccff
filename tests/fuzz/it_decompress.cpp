// Fuzz target for the IT sample decompressor: any stream decodes in every form without reading or writing out of bounds, and re-compressing what came out decodes back the same.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/QuvaStream.h"
#include "song/EngineSample.h"

namespace {

void Check(bool Condition) {
  if (!Condition) std::abort();
}

// A reader bounds the decoded size by what the stream can hold (a value takes
// at least one bit); the cap keeps each run fast.
uint32_t ValuesPerChannel(size_t Size) {
  return uint32_t(std::min<uint64_t>(uint64_t(Size) * 8, 0x9000)); // past one 8-bit block
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TQuvaStream Stream;
  const auto Count = static_cast<int32_t>(std::min<size_t>(Size, 1048576));
  Stream.Write(Data, Count);
  const uint32_t Values = ValuesPerChannel(size_t(Count));

  for (int Mode = 0; Mode < 8; ++Mode) {
    const bool Is16 = Mode & 1, Stereo = Mode & 2, IT215 = Mode & 4;
    const uint32_t Channels = Stereo ? 2 : 1;
    const uint32_t Bytes = Values * Channels * (Is16 ? 2 : 1);
    Stream.Seek(0);
    TEngineSample Sample(1);
    Sample.ReadITCompressed(Stream, Bytes, IT215, Stereo, Is16);
    Check(Stream.GetSize() == Count && Stream.GetPosition() <= Count);
    Check(Sample.DataSize == Bytes && Sample.Bits == (Is16 ? 16 : 8) && Sample.Channels == Channels);
    for (uint32_t I = Bytes; I < Bytes + 16; ++I) Check(Sample.Data[I] == 0);

    // Compress a slice of what was decoded (in one form per input, to keep the
    // runs short); whenever the compressor says yes it must decode back.
    if (Mode != (Size > 0 ? Data[0] % 8 : 0)) continue;
    Sample.Length = std::min<uint32_t>(Values, 0x4000 + 64); // two blocks of 16-bit data
    TQuvaStream Packed;
    if (!TEngineSample::SaveITCompressed(Sample, Packed, IT215)) continue;
    Check(Packed.GetPosition() == 0);
    const uint32_t Raw = Sample.Length * Channels * (Is16 ? 2 : 1);
    Check(uint32_t(Packed.GetSize()) < Raw);
    TEngineSample Back(2);
    Back.ReadITCompressed(Packed, Raw, IT215, Stereo, Is16);
    Check(std::memcmp(Back.Data.get(), Sample.Data.get(), Raw) == 0);
  }
  return 0;
}
