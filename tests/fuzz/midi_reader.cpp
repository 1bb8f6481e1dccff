// Fuzz target for the MIDI and RMID importers: any input imports or fails cleanly through both readers, with the simple or the full conversion, and what imports is a song of the own type within the data model's limits.
#include <cstdint>
#include <cstdlib>

#include "foundation/QuvaStream.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatMIDI.h"
#include "tests/fuzz/FuzzSong.h"

namespace {

void Check(bool Condition) {
  if (!Condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const auto Count = static_cast<int32_t>(Size > 262144 ? 262144 : Size);
  TQuvaStream& Stream = FuzzSong::InputStream(Data, size_t(Count));

  // One conversion per input (an import can fill all 241 patterns): the
  // simple one for inputs of even size, the full one for odd sizes.
  {
    FuzzSong::TLease Lease;
    TEngineTrack& Song = *Lease;
    Song.MIDIImportFullConvert = (Count & 1) != 0;
    // The grid settings come from the input too, as a user could set them.
    if (Count > 20) {
      Song.MIDIImportRowsPerBeat = Data[Count - 1] % 40 - 4;
      Song.MIDIImportScan = (Data[Count - 2] & 1) != 0;
    }
    for (const auto Reader : {&LoadRMID, &LoadMIDIFile}) {
      const bool Loaded = Reader(Song, Stream);
      Check(Stream.GetSize() == Count);
      if (!Loaded) continue;
      Check(FuzzSong::FindInconsistency(Song) == nullptr);
      Check(Song.TrackType == ettOXV);
      Check(Song.ChannelCount >= 1 && Song.ChannelCount <= TEngineTrack::MaxChannels);
      Check(Song.InitialTempo >= 1 && Song.InitialTempo <= 65535);
      Check(Song.InitialSpeed >= 1);
    }
  }
  return 0;
}
