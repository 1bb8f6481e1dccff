// The picture of a sample's waveform in a rectangle of a pixel image: one column per
// slice of frames from the lowest to the highest value in it, joined to the slice
// before; a stereo sample's left channel in the upper half and its right channel in
// the lower half; the loop and the sustain loop as vertical markers. The sample list
// and the sample library draw their waveforms with it.
#pragma once
#include <cstdint>

#include "shell/screen/PixelImage.h"

class TEngineSample;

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

} // namespace SampleWaveform
