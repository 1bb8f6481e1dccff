// Fuzz target: the XM reader on arbitrary bytes (accepted songs must be sound, refused ones cleared, the stream untouched), and every accepted song written as XM and read back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "foundation/QuvaStream.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatXM.h"
#include "tests/fuzz/FuzzSong.h"

namespace {

[[noreturn]] void Fail(const char* What) {
  std::fprintf(stderr, "xm_reader: %s\n", What);
  std::abort();
}

void CheckLoaded(const TEngineTrack& Song) {
  if (Song.TrackType != ettXM) Fail("accepted without the XM type");
  if (const char* Fault = FuzzSong::FindInconsistency(Song)) Fail(Fault);
  if (Song.ChannelCount < 1 || Song.ChannelCount > TEngineTrack::MaxChannels ||
      int32_t(Song.ChannelSettings.size()) != Song.ChannelCount)
    Fail("channel count");
  if (Song.OrderCount < 0 || Song.OrderCount > 256) Fail("order count beyond the order table");
  if (Song.RestartPosition < 0 || (Song.OrderCount > 0 && Song.RestartPosition >= Song.OrderCount))
    Fail("restart position outside the order table");
  for (int32_t P = 0; P < TEngineTrack::UsablePatterns; ++P) {
    const TEnginePattern& Pattern = *Song.Patterns[size_t(P)];
    if (Pattern.Rows < 0 || Pattern.Rows > 256) Fail("pattern rows");
  }
  for (int32_t Slot = 1; Slot < TEngineTrack::SlotCount; ++Slot) {
    if (const TEngineSample* S = Song.GetSample(Slot)) {
      if (S->LoopEnd > S->Length || (S->Loop && S->LoopStart >= S->LoopEnd)) Fail("a loop outside its sample");
    }
    if (const TEngineInstrument* I = Song.GetInstrument(Slot))
      if (I->VolumeEnvelope.Count > 12 || I->PanningEnvelope.Count > 12) Fail("an envelope beyond 12 points");
  }
}

void CheckRefused(const TEngineTrack& Song) {
  if (!Song.Name.empty()) Fail("refused but not cleared");
  for (int32_t Slot = 1; Slot < TEngineTrack::SlotCount; ++Slot)
    if (Song.GetSample(Slot) || Song.GetInstrument(Slot)) Fail("refused with a filled slot");
}

// FNV-1a over the input's bytes.
uint32_t RoundTripHash(const uint8_t* Data, size_t Size) {
  uint32_t Hash = 2166136261u;
  for (size_t I = 0; I < Size; ++I) Hash = (Hash ^ Data[I]) * 16777619u;
  return Hash;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 20)) return 0;
  TQuvaStream& Stream = FuzzSong::InputStream(Data, Size);
  FuzzSong::TLease Lease;
  TEngineTrack& Song = *Lease;
  Song.IsMainSong = (Size & 1) != 0;
  const bool Loaded = LoadXM(Song, Stream);
  if (Stream.GetSize() != static_cast<int32_t>(Size)) Fail("the reader changed the file's stream");
  if (!Loaded) {
    CheckRefused(Song);
    return 0;
  }
  CheckLoaded(Song);

  // Whatever was read can be written, and what was written reads back. The
  // second read into a second song took as long as the first: files up to
  // 1 KiB all take the round trip, larger ones one in two, chosen by a hash
  // of their bytes (the same input always makes the same choice).
  if (Size > 1024 && RoundTripHash(Data, Size) % 2 != 0) return 0;
  TQuvaStream Written;
  if (!SaveXM(Song, Written)) return 0; // a pattern too dense for XM's 16-bit size
  Written.Seek(0);
  FuzzSong::TLease AgainLease(1);
  TEngineTrack& Again = *AgainLease;
  if (!LoadXM(Again, Written)) Fail("a written file does not read back");
  CheckLoaded(Again);
  // The writer has recounted the song's patterns; the orders end at the first marker.
  if (Again.PatternCount != Song.PatternCount) Fail("the pattern count changed on the way through a file");
  for (int32_t I = 0; I < Again.OrderCount; ++I)
    if (Again.Order->Get(I) != Song.Order->Get(I)) Fail("an order entry changed on the way through a file");
  return 0;
}
