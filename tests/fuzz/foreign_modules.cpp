// Fuzz target: the MT2, IMF and DMF readers and the DMF sample unpacker on arbitrary bytes (accepted songs must be sound, refused ones cleared, the stream untouched).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "foundation/QuvaStream.h"
#include "song/EngineTrack.h"
#include "tests/fuzz/FuzzSong.h"
#include "song/formats/EngineFormatDMF.h"
#include "song/formats/EngineFormatIMF.h"
#include "song/formats/EngineFormatMT2.h"

namespace {

[[noreturn]] void Fail(const char* What) {
  std::fprintf(stderr, "foreign_modules: %s\n", What);
  std::abort();
}

void CheckLoaded(const TEngineTrack& Song) {
  if (Song.TrackType != ettMT2 && Song.TrackType != ettOXV) Fail("accepted without the reader's type");
  if (Song.ChannelCount < 1 || Song.ChannelCount > TEngineTrack::MaxChannels ||
      int32_t(Song.ChannelSettings.size()) != Song.ChannelCount)
    Fail("channel count");
  if (Song.OrderCount < 0 || Song.OrderCount > 256) Fail("order count beyond the order table");
  for (int32_t P = 0; P < TEngineTrack::PatternObjects; ++P) {
    const TEnginePattern& Pattern = *Song.Patterns[size_t(P)];
    if (Pattern.Rows < 0 || (Pattern.Rows > 0 && !Pattern.HasCells())) Fail("pattern without its cells");
  }
  if (const char* Fault = FuzzSong::FindInconsistency(Song)) Fail(Fault);
}

void CheckRefused(const TEngineTrack& Song) {
  if (Song.TrackType != ettNone) Fail("refused with a type");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 20)) return 0;
  TQuvaStream& Stream = FuzzSong::InputStream(Data, Size);
  // The readers one after another on a cleared song, in the load
  // dispatcher's order and as it offers a file to them: a refusal hands the
  // song to the next reader as it is; after an acceptance (where the
  // dispatcher would stop) the next reader gets a song reset again.
  FuzzSong::TLease Lease;
  TEngineTrack& Song = *Lease;
  for (bool (*Reader)(TEngineTrack&, TQuvaStream&) : {&LoadDMF, &LoadIMF, &LoadMT2}) {
    Song.IsMainSong = (Size & 1) != 0;
    Stream.Seek(0);
    if (Reader(Song, Stream)) {
      CheckLoaded(Song);
      FuzzSong::Reset(Song);
    } else {
      CheckRefused(Song);
    }
    if (Stream.GetSize() != static_cast<int32_t>(Size)) Fail("a reader changed the file's stream");
  }
  // The bytes as a packed sample block, with the output its size can produce.
  const uint32_t Count = uint32_t(std::min<size_t>(Size * 4, 1u << 16));
  if (EngineFormatDMF::UnpackSample(Data, Size, Count).size() != Count) Fail("unpacked size");
  return 0;
}
