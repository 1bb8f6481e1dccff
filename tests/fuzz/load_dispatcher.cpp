// Fuzz target: the load dispatcher with every module reader behind it, the ZIP path and the clean-up of loaded songs, on arbitrary bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "foundation/QuvaStream.h"
#include "playback/EngineChannel.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatOXVXML.h"
#include "song/formats/EngineLoad.h"
#include "tests/fuzz/FuzzSong.h"

namespace {

[[noreturn]] void Fail(const char* What) {
  std::fprintf(stderr, "load_dispatcher: %s\n", What);
  std::abort();
}

void CheckLoaded(const TEngineTrack& Song) {
  if (Song.TrackType == ettNone) Fail("accepted without a type");
  const int32_t Positions = std::clamp(Song.OrderCount, 0, TEnginePatternOrder::EntryCount);
  for (int32_t Position = 0; Position < Positions; ++Position) {
    const uint16_t Entry = Song.Order->Get(Position);
    if (Entry < TEngineTrack::UsablePatterns && Song.Patterns[Entry]->Rows <= 0) Fail("ordered pattern without rows");
  }
  if (int32_t(Song.ChannelSettings.size()) != Song.ChannelCount ||
      int32_t(Song.PatternChannels.size()) != Song.ChannelCount)
    Fail("channel arrays differ from the channel count");
  for (const TEngineChannelSettings& S : Song.ChannelSettings)
    if (S.Volume < 0 || S.Volume > 64 || S.Panning < 0 || S.Panning > 256) Fail("channel settings out of range");
  if (Song.MixingVolume < 0 || Song.MixingVolume > 128) Fail("mixing volume out of range");
  if (Song.InitialTempo < 1) Fail("tempo below 1");
  if (Song.RestartPosition != 0 && (Song.RestartPosition < 0 || Song.RestartPosition > 255 ||
                                    Song.Order->Get(Song.RestartPosition) >= TEngineTrack::UsablePatterns))
    Fail("restart position names no pattern");
}

// Every reader leaves a song it accepts consistent by itself, before the
// clean-up (what a refusing reader leaves, the dispatcher clears).
template <int32_t Slot> bool CheckedReader(TEngineTrack& Track, TQuvaStream& Stream) {
  const bool Accepted = EngineLoad::ModuleReaders().Get(Slot)(Track, Stream);
  if (const char* Fault = Accepted ? FuzzSong::FindInconsistency(Track) : nullptr) {
    std::fprintf(stderr, "load_dispatcher: the %s reader left %s\n", EngineLoad::GetReaderSlotName(Slot), Fault);
    std::abort();
  }
  return Accepted;
}

// The program's readers in the program's order, each followed by the check.
template <int32_t... Slots> EngineLoad::TModuleReaderTable CheckedReaders(std::integer_sequence<int32_t, Slots...>) {
  EngineLoad::TModuleReaderTable Table;
  ((EngineLoad::ModuleReaders().Get(Slots) ? Table.Register(Slots, &CheckedReader<Slots>) : void()), ...);
  return Table;
}

void CheckRefused(const TEngineTrack& Song) {
  if (Song.TrackType != ettNone || Song.EffectNotation != 1 || !Song.Name.empty()) Fail("refused but not cleared");
  for (int32_t Slot = 1; Slot < TEngineTrack::SlotCount; ++Slot)
    if (Song.GetSample(Slot) || Song.GetInstrument(Slot)) Fail("refused with a filled slot");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // Larger inputs only make each run slower (a deflated entry can expand a
  // thousandfold): they find nothing new.
  if (Size > (1u << 20)) return 0;
  TQuvaStream& Stream = FuzzSong::InputStream(Data, Size);
  static const EngineLoad::TModuleReaderTable Readers =
      CheckedReaders(std::make_integer_sequence<int32_t, EngineLoad::mrsCount>());
  FuzzSong::TLease Lease;
  TEngineTrack& Song = *Lease;
  // The main song also turns foreign types into the own type.
  Song.IsMainSong = (Size & 1) != 0;
  // LoadFromStream with the checked readers.
  if (EngineLoad::LoadFromStreamWith(Song, &Stream, Readers, 0))
    CheckLoaded(Song);
  else
    CheckRefused(Song);
  // A file that loads as no song is looked at once more: whether it is the song archive
  // of the XML form, which the program writes only.
  EngineFormatOXVXML::IsSongArchive(Stream);
  // Readers only read: seeking past the end would have grown the stream.
  if (Stream.GetSize() != static_cast<int32_t>(Size)) Fail("a reader changed the file's stream");
  return 0;
}
