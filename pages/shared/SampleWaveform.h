// The picture of a sample's waveform in a rectangle of a pixel image: one column per
// slice of frames from the lowest to the highest value in it, joined to the slice
// before; a stereo sample's left channel in the upper half and its right channel in
// the lower half; the loop and the sustain loop as vertical markers. The sample list
// and the sample library draw their waveforms with it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>

#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/Globals.h"
#include "shell/controls/CustomCanvas.h"
#include "shell/screen/PixelImage.h"
#include "song/EngineTrack.h"

class TCustomControl;
class TEngineSample;
class TTexture;

namespace SampleWaveform {

// Packed pixel values (Globals::PackedPaletteColor).
struct TColours {
  uint32_t Background = 0; // palette colour 0
  uint32_t Wave = 0;       // palette colour 13
  uint32_t Loop = 0;       // palette colour 3
  uint32_t SustainLoop = 0; // palette colour 5
};

// The palette's colours for the picture.
TColours PaletteColours();

// The column of frame Frame of a sample of Length frames in a picture Width pixels
// wide: Frame x Width / (Length - 1), rounded down; 0 for Length 0 or 1. The last
// frame lies in column Width.
int64_t Column(uint64_t Frame, uint64_t Length, int32_t Width);

// Fills Rect of Image with the background and draws Sample (nil: nothing) into it.
// Only what the sample's data holds is read; 8, 16, 24 and 32-bit integer and 32-bit
// float data of one or two channels is drawn, other data only its loop markers.
void Render(const TEngineSample* Sample, TPixelImage& Image, const TPixelRect& Rect, const TColours& Colours);

// A page's picture is drawn in Image and shown through Texture, both of Rect's size.
// MakeTexture makes both when Texture is missing or Recreate is set (a failed draw sets
// it), which makes a picture due (Redraw).
void MakeTexture(std::unique_ptr<TTexture>& Texture, TPixelImage& Image, const TPixelRect& Rect, uint8_t& Recreate,
                 bool& Redraw);
// Sample (nil: none) drawn into Image and copied into Texture (nothing without one).
void ShowSample(const TEngineSample* Sample, TTexture* Texture, TPixelImage& Image);

// Every voice of the heard playback snapshot on the song's pattern, background and
// drum channels.
template <class TVisit>
void ForEachVoice(TVisit Visit) {
  const TEngineTrack& Track = *Globals::Track;
  const auto& S = Globals::MixerSnapshot;
  const auto Range = [&](int32_t Base, int32_t Count) {
    for (int32_t I = 0; I < std::clamp(Count, 0, 256); ++I) Visit(S.Channels[Base + I]);
  };
  Range(0, Track.ChannelCount);
  Range(TEngineTrackMixerSnapshot::BackgroundBase, Track.BackgroundChannelCount);
  Range(TEngineTrackMixerSnapshot::DrumBase, Track.DrumChannelCount);
}
inline bool Sounding(const TEngineTrackMixerChannelSnapshot& Voice) { return (Voice.Flags & 1) != 0; }

// Over the waveform on Canvas: a line at the position of every sounding voice of the
// snapshot that plays slot Slot, which holds Sample (nothing without its data).
void DrawPlayMarkers(const TEngineSample* Sample, int32_t Slot, const TCustomControl& Canvas);

} // namespace SampleWaveform

// A page's waveform view: a canvas that keeps its own texture and picture, shows the
// sample in the slot its page names, draws it again when told to (and when its texture
// had to be made again: a failed draw, a new size), and draws a line over it at the
// position of every voice that plays that slot.
class TSampleWaveformView : public TCustomCanvas {
public:
  explicit TSampleWaveformView(TCustomControlList* List);
  // The slot whose sample is shown (none: 0 or null).
  int32_t (*Slot)() = nullptr;
  // Called before each new picture (the page makes its slot ready); null: nothing.
  void (*BeforeRedraw)() = nullptr;
  // The lines of the voices playing the slot are drawn.
  bool ShowPlayMarks = true;
  // The picture is drawn again at the next Draw.
  void Invalidate() { Redraw = true; }
  // The texture and picture are made again at the next Draw.
  void Reset();
  void Draw() override;
  // The picture last drawn (for tests).
  const TPixelImage& Picture() const { return Image; }

private:
  const TEngineSample* Shown() const;
  std::unique_ptr<TTexture> OwnTexture;
  TPixelImage Image;
  TPixelRect Rect{0, 0, 0, 0};
  uint8_t Recreate = 1;
  bool Redraw = true;
};
