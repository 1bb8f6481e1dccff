// Fuzz target: the module format recogniser (every header test, ZIP entries, RIFF and MIDI chunks) on arbitrary bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/QuvaStream.h"
#include "song/formats/FormatChecker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 20)) return 0;
  TQuvaStream Stream;
  if (Size) Stream.Write(Data, static_cast<int32_t>(Size));
  uint8_t Kind = 0xFF;
  std::string Text = "stale", Title = "stale";
  FormatChecker::GetModuleInfo(Stream, Kind, Text, Title);
  switch (Kind) {
  case 0:
    if (!Text.empty() || !Title.empty()) {
      std::fprintf(stderr, "format_checker: texts without a kind\n");
      std::abort();
    }
    break;
  case 1: case 2: case 3: case 4: case 5: case 6: case 8: case 11: case 13: case 14:
    break; // (a text may be empty: an XM's tracker field, for one)
  default:
    std::fprintf(stderr, "format_checker: kind %d is no type it can report\n", Kind);
    std::abort();
  }
  if (Stream.GetSize() != static_cast<int32_t>(Size)) {
    std::fprintf(stderr, "format_checker: the stream was changed\n");
    std::abort();
  }
  return 0;
}
