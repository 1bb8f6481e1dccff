// The songs the fuzz targets hand their inputs to: made once per process and brought back, after every input, to the state a newly created song has.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/QuvaStream.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"

namespace FuzzSong {

// What every reader must leave by itself, before the load dispatcher's
// clean-up: nil, or the fault found.
inline const char* FindInconsistency(const TEngineTrack& Song) {
  if (Song.ChannelCount < 1 || Song.ChannelCount > TEngineTrack::MaxChannels ||
      int32_t(Song.ChannelSettings.size()) != Song.ChannelCount ||
      int32_t(Song.PatternChannels.size()) != Song.ChannelCount)
    return "channel arrays differ from the channel count";
  for (int32_t Slot = 0; Slot < TEngineTrack::SlotCount; ++Slot)
    if (const TEngineSample* S = Song.GetSample(Slot))
      if (S->Length > 0 && uint64_t(S->Length) * S->Channels * (S->Bits / 8) > S->DataSize)
        return "a sample claims more frames than its data";
  return nullptr;
}

// Creating a song builds its routing graph, 241 patterns and 128 background
// channels; clearing one costs a fraction of that. A song kept across inputs
// must not carry anything from one input to the next, or a failure would
// depend on the inputs before it: Clear resets what every load starts from,
// and Reset also what Clear keeps on purpose (the program's main song keeps
// its macros, view settings and pattern 240 from load to load).
inline void Reset(TEngineTrack& Song) {
  static const std::unique_ptr<const TEngineTrack> Fresh = std::make_unique<TEngineTrack>();
  Song.Clear();
  Song.MIDIConfiguration = Fresh->MIDIConfiguration;
  Song.SourceFileName = Fresh->SourceFileName;
  Song.IsMainSong = Fresh->IsMainSong;
  Song.LoadPlugins = Fresh->LoadPlugins;
  Song.Modified = Fresh->Modified;
  Song.HighlightBeat = Fresh->HighlightBeat;
  Song.HighlightMeasure = Fresh->HighlightMeasure;
  Song.PatternsPacked = Fresh->PatternsPacked;
  Song.PatternCompression = Fresh->PatternCompression;
  Song.MIDIImportRowsPerBeat = Fresh->MIDIImportRowsPerBeat;
  Song.MIDIImportPatternSize = Fresh->MIDIImportPatternSize;
  Song.MIDIImportScan = Fresh->MIDIImportScan;
  Song.MIDIImportFullConvert = Fresh->MIDIImportFullConvert;
  if (Song.MixingRate != Fresh->MixingRate) Song.SetMixingRate(Fresh->MixingRate);
  if (Song.VoiceCount != Fresh->VoiceCount) Song.SetVoiceCount(Fresh->VoiceCount);
  Song.MaxVoices = Fresh->MaxVoices;
  if (Song.BackgroundChannelCount != Fresh->BackgroundChannelCount)
    Song.SetBackgroundChannelCount(Fresh->BackgroundChannelCount);
  if (Song.AuxChannelCount != Fresh->AuxChannelCount) Song.SetAuxChannelCount(Fresh->AuxChannelCount);
  // Clear empties patterns 0..239; the last pattern object only a few readers reach.
  TEnginePattern& Last = *Song.Patterns[TEngineTrack::PatternObjects - 1];
  Last.Clear();
  Last.Resize(Fresh->Patterns[TEngineTrack::PatternObjects - 1]->Rows,
              Fresh->Patterns[TEngineTrack::PatternObjects - 1]->Channels);
}

// One of a few songs of the process (Which 0..3), in a new song's state; hand
// it back with Reset once the input is done, so that what the input allocated
// is freed within the input (the leak check runs on inputs that allocate more
// than they free).
inline TEngineTrack& Get(int Which = 0) {
  static std::unique_ptr<TEngineTrack> Songs[4];
  std::unique_ptr<TEngineTrack>& Song = Songs[Which & 3];
  if (!Song) {
    Song = std::make_unique<TEngineTrack>();
    // The routing graph's blocks as short as a low-latency mixer makes them
    // (no target renders): every clear builds the graph afresh and zeroes its
    // buffers, which at the default 2048 frames took a quarter of the time of
    // an input every reader refuses.
    Song->ModularManager->SetBufferSize(64, 2);
  }
  return *Song;
}

// Gives the song back for the next input, whichever way the input leaves.
// While it is held, samples get no float copies, as in a load through the
// dispatcher: the program builds them only for a song about to be played.
class TLease {
public:
  explicit TLease(int Which = 0) : Song(Get(Which)) {}
  ~TLease() { Reset(Song); }
  TLease(const TLease&) = delete;
  TLease& operator=(const TLease&) = delete;
  TEngineTrack& operator*() const { return Song; }
  TEngineTrack* operator->() const { return &Song; }

private:
  const TEngineSample::TRenderCopiesDeferral Deferral;
  TEngineTrack& Song;
};

// The input's bytes in a memory stream kept for the process (Which 0..1), at
// position 0: what a new stream holding them is, but for a capacity that may
// be larger (every memory stream takes 64 KiB at a time and is zero past its
// size). The block is reused: before a shorter input than the one before,
// the stream is emptied (its bytes zeroed, its block kept) instead of a new
// block allocated and zeroed.
inline TQuvaStream& InputStream(const uint8_t* Data, size_t Size, int Which = 0) {
  static TQuvaStream Streams[2];
  TQuvaStream& Stream = Streams[Which & 1];
  if (Size < size_t(Stream.GetSize())) Stream.Empty();
  Stream.Seek(0);
  if (Size > 0) Stream.Write(Data, int32_t(Size));
  Stream.Seek(0);
  return Stream;
}

} // namespace FuzzSong
