// Fuzz target: the IT reader on arbitrary bytes, and the writer on whatever it accepted (the written file must load again).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "foundation/QuvaStream.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatIT.h"
#include "tests/fuzz/FuzzSong.h"

namespace {

[[noreturn]] void Fail(const char* What) {
  std::fprintf(stderr, "it_reader: %s\n", What);
  std::abort();
}

void CheckLoaded(const TEngineTrack& Song) {
  if (Song.TrackType != ettIT) Fail("accepted without the IT type");
  if (const char* Fault = FuzzSong::FindInconsistency(Song)) Fail(Fault);
  if (Song.ChannelCount < 1 || Song.ChannelCount > 64) Fail("channel count outside 1..64");
  if (Song.OrderCount < 0 || Song.OrderCount > 256) Fail("order count outside 0..256");
  for (int32_t P = 0; P < TEngineTrack::UsablePatterns; ++P) {
    const TEnginePattern& Pattern = *Song.Patterns[size_t(P)];
    if (Pattern.Rows < 0 || Pattern.Rows > 256) Fail("pattern rows outside 0..256");
    if (Pattern.Rows > 0 && Pattern.Channels != Song.ChannelCount) Fail("pattern channels differ from the song's");
  }
  for (int32_t Slot = 1; Slot < TEngineTrack::SlotCount; ++Slot) {
    const TEngineSample* S = Song.GetSample(Slot);
    if (!S) continue;
    if (Slot > 256) Fail("a sample beyond slot 256");
    if (S->LoopEnd > S->Length) Fail("a loop past the sample's end");
  }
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
  const bool Loaded = LoadIT(Song, Stream);
  // Readers only read: seeking past the end would have grown the stream.
  if (Stream.GetSize() != static_cast<int32_t>(Size)) Fail("the reader changed the file's stream");
  if (!Loaded) return 0;
  CheckLoaded(Song);

  // Writing compresses every sample twice and the written file is read again:
  // that took twice as long as the first read, and it grows with the sample
  // data a file declares, not with its size (a small file can declare long
  // samples its stream leaves zero). Files up to 1 KiB all take the round
  // trip, larger ones up to 64 KiB one in four, and songs holding more than
  // 16 KiB of sample data one in sixteen, chosen by a hash of their bytes
  // (the same input always makes the same choice, and a mutation of an input
  // is as likely to take it as any other).
  if (Size > (1u << 16)) return 0;
  const uint32_t Hash = RoundTripHash(Data, Size);
  if (Size > 1024 && Hash % 4 != 0) return 0;
  uint64_t SampleBytes = 0;
  for (int32_t Slot = 1; Slot < TEngineTrack::SlotCount; ++Slot)
    if (const TEngineSample* S = Song.GetSample(Slot)) SampleBytes += S->DataSize;
  if (SampleBytes > (16u << 10) && Hash / 4 % 16 != 0) return 0;
  TQuvaStream Written;
  if (!SaveIT(Song, Written)) return 0; // e.g. a pattern too dense for its 16-bit length
  FuzzSong::TLease AgainLease(1);
  TEngineTrack& Again = *AgainLease;
  Written.Seek(0);
  if (!LoadIT(Again, Written)) Fail("a written file does not load");
  CheckLoaded(Again);
  return 0;
}
