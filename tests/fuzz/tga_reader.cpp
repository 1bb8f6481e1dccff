// Fuzz target: the TGA reader (every image type, colour maps, run-length packets, flips).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "shell/screen/gl/TGA.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::vector<uint8_t> Pixels;
  int32_t Width = 0, Height = 0;
  if (Globals::LoadTGABytes(Data, Size, Pixels, Width, Height) &&
      Pixels.size() != static_cast<size_t>(Width) * static_cast<size_t>(Height) * 4)
    __builtin_trap();
  return 0;
}
