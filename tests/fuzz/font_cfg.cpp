// Fuzz target: font.cfg as the program reads it (an OXVF bitmap font or a raw 8 x 8
// font by its size), then the atlas pixels made from whatever font results.
#include <cstddef>
#include <cstdint>

#include "shell/screen/Font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // The program reads at most the first 32782 bytes and knows the file's size.
  const size_t Count = Size < OXVF::MaxFileSize ? Size : OXVF::MaxFileSize;
  if (!Globals::LoadFontBytes(Size > 0 ? Data : nullptr, Count, Size)) __builtin_trap();
  if (FontMetrics::CharWidth < 1 || FontMetrics::CharWidth > 32 || FontMetrics::CharHeight < 1 ||
      FontMetrics::CharHeight > 32)
    __builtin_trap();
  Globals::BuildFontAtlasPixels();
  return 0;
}
