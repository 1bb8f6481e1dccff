// Fuzz target for the extension chunk block behind XM and IT data: any bytes read into a sound song without growing the stream, and what was read writes a block that reads back to the same block.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/QuvaStream.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatExtensions.h"
#include "tests/fuzz/FuzzSong.h"

namespace {

constexpr int32_t Channels = 8;
constexpr int32_t Patterns = 6;
constexpr size_t MaxInput = 1 << 20;

[[noreturn]] void Fail(const char* What) {
  std::fprintf(stderr, "extension_chunks: %s\n", What);
  std::abort();
}

void Setup(TEngineTrack& Song, TEngineTrackType Type) {
  Song.TrackType = Type;
  Song.SetChannelCount(Channels);
  Song.PatternCount = Patterns;
}

void CheckSong(const TEngineTrack& Song) {
  if (Song.ChannelCount != Channels || int32_t(Song.ChannelSettings.size()) != Channels)
    Fail("channel arrays changed");
  for (const TEngineChannelSettings& S : Song.ChannelSettings)
    if (S.Name.size() > 20) Fail("channel name longer than its field");
  for (int32_t P = 0; P < TEngineTrack::PatternObjects; ++P)
    if (!Song.GetPattern(P) || Song.GetPattern(P)->Name.size() > 32) Fail("pattern name longer than its field");
  for (int32_t Slot = 256; Slot < TEngineTrack::SlotCount; ++Slot)
    if (Song.GetInstrument(Slot)) Fail("instrument created beyond slot 255");
  for (int32_t Slot = 1; Slot < 256; ++Slot)
    if (const TEngineInstrument* I = Song.GetInstrument(Slot); I && I->Index != uint32_t(Slot))
      Fail("instrument in the wrong slot");
  if (!Song.ModularManager->FinalOut || !Song.ModularManager->Master) Fail("graph without its ends");
}

std::string Saved(TEngineTrack& Song, bool WithTextAndMIDI) {
  TQuvaStream S;
  if (!SaveExtensionChunks(Song, S, WithTextAndMIDI)) Fail("writing to memory reported a short write");
  return S.GetAsString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const bool IsXM = (Data[0] & 1) != 0;
  const TEngineTrackType Type = IsXM ? ettXM : ettIT;
  const size_t Offset = (Data[0] >> 1) & 3; // module bytes before the block

  TQuvaStream& Stream = FuzzSong::InputStream(Data, Size > MaxInput ? MaxInput : Size);
  const int32_t StreamSize = Stream.GetSize();
  const int32_t Start = int32_t(Offset < size_t(StreamSize) ? Offset : size_t(StreamSize));
  Stream.Seek(Start);

  FuzzSong::TLease Lease;
  TEngineTrack& Song = *Lease;
  Setup(Song, Type);
  const bool Whole = LoadExtensionChunks(Song, Stream);
  if (Stream.GetSize() != StreamSize) Fail("the stream grew");
  if (Whole && Stream.GetPosition() != Start) Fail("true without returning to the block's start");
  if (Stream.GetPosition() < 0 || Stream.GetPosition() > StreamSize) Fail("position outside the stream");
  CheckSong(Song);

  // Writing what was read, reading it into a fresh song and writing again
  // gives the same block. Messages hold CR line ends; the writer drops LF, and
  // a message of LFs alone would leave an empty "text" chunk that reads back as
  // no message.
  std::erase(Song.Message, '\n');
  const std::string First = Saved(Song, IsXM);
  TQuvaStream Again;
  Again.SetAsString(First);
  Again.Seek(0);
  FuzzSong::TLease CopyLease(1);
  TEngineTrack& Copy = *CopyLease;
  Setup(Copy, Type);
  if (!LoadExtensionChunks(Copy, Again)) Fail("a written block did not read back whole");
  CheckSong(Copy);
  if (Saved(Copy, IsXM) != First) Fail("the block changed in a second round trip");
  return 0;
}
