// Fuzz target: the readers of the own chunked module format and of its older form, on arbitrary bytes, with a save and reload of what they accept.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/QuvaStream.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatOXVF.h"
#include "tests/fuzz/FuzzSong.h"

namespace {

[[noreturn]] void Fail(const char* What) {
  std::fprintf(stderr, "oxv_reader: %s\n", What);
  std::abort();
}

void CheckSong(const TEngineTrack& Song) {
  if (Song.TrackType != ettOXV) Fail("accepted without the own type");
  if (const char* Fault = FuzzSong::FindInconsistency(Song)) Fail(Fault);
  if (int32_t(Song.ChannelSettings.size()) != Song.ChannelCount || Song.ChannelCount > TEngineTrack::MaxChannels)
    Fail("channel arrays differ from the channel count");
  if (int32_t(Song.DrumChannelSettings.size()) != Song.DrumChannelCount) Fail("drum arrays differ from their count");
  if (Song.OrderCount < 0 || Song.OrderCount > 256) Fail("order count outside the list");
  for (int32_t p = 0; p < TEngineTrack::PatternObjects; ++p) {
    const TEnginePattern& Pattern = *Song.Patterns[p];
    if (Pattern.Rows > 0 && Pattern.HasCells() && Pattern.GetCellCount() != int64_t(Pattern.Rows) * Pattern.Channels)
      Fail("pattern cells differ from its size");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 20)) return 0;
  // The magic's four bytes are the reader's, so the input's own do not reach
  // it: the fourth picks the reader (odd for the older form, as in "OXVM",
  // even as in "OXVF"). Each seed stays with its own reader and a mutation of
  // that byte hands the rest to the other; the chunk walk is the same, the
  // bodies differ. An input too short for a magic goes to both.
  const bool Older = Size >= 4 && (Data[3] & 1) != 0;
  for (const char* Magic : {"OXVF", "OXVM"}) {
    if (Size >= 4 && Older != (std::strcmp(Magic, "OXVM") == 0)) continue;
    TQuvaStream& Stream = FuzzSong::InputStream(Data, Size);
    if (Size >= 4) {
      Stream.Seek(0);
      Stream.Write(Magic, 4);
    }
    FuzzSong::TLease Lease;
    TEngineTrack& Song = *Lease;
    const bool Loaded = std::strcmp(Magic, "OXVF") == 0 ? LoadOXVF(Song, Stream) : LoadOXVM(Song, Stream);
    // Readers only read: seeking past the end would have grown the stream.
    if (Stream.GetSize() != static_cast<int32_t>(Size)) Fail("a reader changed the file's stream");
    if (!Loaded) continue;
    CheckSong(Song);
    // What was accepted saves, and the saved file loads again.
    TQuvaStream Saved;
    if (!SaveOXVF(Song, Saved)) Fail("save of a loaded song failed");
    FuzzSong::TLease AgainLease(1);
    TEngineTrack& Again = *AgainLease;
    if (!LoadOXVF(Again, Saved)) Fail("a saved song does not load");
    CheckSong(Again);
  }
  return 0;
}
