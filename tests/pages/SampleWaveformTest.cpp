// The waveform picture as pixels: the rows of full-scale values in every sample format
// (mono, and the two halves of stereo), the loop and sustain markers, a one-frame
// sample, and data shorter than the sample's length.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pages/shared/SampleWaveform.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenRecorder.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"

namespace SampleWaveformTest {

namespace {

constexpr uint32_t Back = 0x10, Wave = 0x20, LoopColour = 0x30, SustainColour = 0x40;
const SampleWaveform::TColours Colours{Back, Wave, LoopColour, SustainColour};
constexpr int32_t W = 176, H = 32;

// A sample of Frames frames of Bits (33: float) and Channels whose data is Values,
// each value stored little-endian in the format's width.
std::unique_ptr<TEngineSample> MakeSample(int32_t Format, int32_t Channels, const std::vector<double>& Values) {
  auto S = std::make_unique<TEngineSample>(1);
  S->Bits = uint8_t(Format == 33 ? 32 : Format);
  S->Float = Format == 33;
  S->Channels = uint8_t(Channels);
  const int32_t Bytes = S->Bits / 8;
  EXPECT_TRUE(S->SetDataSize(uint32_t(Values.size() * Bytes)));
  for (size_t I = 0; I < Values.size(); ++I) {
    uint8_t* P = S->Data.get() + I * Bytes;
    if (S->Float) {
      const float F = float(Values[I]);
      std::memcpy(P, &F, 4);
    } else {
      const uint32_t U = uint32_t(int64_t(Values[I]));
      for (int32_t B = 0; B < Bytes; ++B) P[B] = uint8_t(U >> (8 * B));
    }
  }
  S->Length = uint32_t(Values.size() / Channels);
  return S;
}

TPixelImage Render(const TEngineSample* S) {
  TPixelImage Image(W, H);
  SampleWaveform::Render(S, Image, {0, 0, W, H}, Colours);
  return Image;
}

} // namespace

// Two frames, the highest value then the lowest: a line from the first column at the
// top row of the wave to the last column at its bottom row.
TEST(SampleWaveform, FullScaleRowsOfEveryFormat) {
  struct TCase {
    int32_t Format;
    double High, Low;
    int32_t MonoTop, MonoBottom;
    int32_t LeftTop, LeftBottom, RightTop, RightBottom;
  };
  const TCase Cases[] = {
      {8, 127, -128, 1, 31, 0, 16, 16, 31},
      {16, 32767, -32768, 1, 31, 0, 16, 16, 31},
      {24, 8388607, -8388608, 1, 31, 1, 16, 17, 31},
      {32, 2147483647, -2147483648.0, 1, 31, 1, 16, 17, 31},
      {33, 1.0, -1.0, 0, 31, 0, 16, 16, 31},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE("format " + std::to_string(Case.Format));
    const auto Mono = MakeSample(Case.Format, 1, {Case.High, Case.Low});
    const TPixelImage M = Render(Mono.get());
    EXPECT_EQ(M.GetPixel(0, Case.MonoTop), Wave);
    EXPECT_EQ(M.GetPixel(W - 1, Case.MonoBottom), Wave);
    if (Case.MonoTop > 0) {
      EXPECT_EQ(M.GetPixel(0, Case.MonoTop - 1), Back);
    }
    EXPECT_EQ(M.GetPixel(0, H - 1), Back);

    // Left: high then low; right: low then high.
    const auto Stereo = MakeSample(Case.Format, 2, {Case.High, Case.Low, Case.Low, Case.High});
    const TPixelImage S = Render(Stereo.get());
    EXPECT_EQ(S.GetPixel(0, Case.LeftTop), Wave);
    EXPECT_EQ(S.GetPixel(W - 1, Case.LeftBottom), Wave);
    EXPECT_EQ(S.GetPixel(0, Case.RightBottom), Wave);
    EXPECT_EQ(S.GetPixel(W - 1, Case.RightTop), Wave);
    // The right half starts below the left's full-scale row.
    if (Case.LeftTop > 0) {
      EXPECT_EQ(S.GetPixel(0, Case.LeftTop - 1), Back);
    }
  }
}

TEST(SampleWaveform, ColumnsOfFramesAndTheLastFrame) {
  EXPECT_EQ(SampleWaveform::Column(0, 101, W), 0);
  EXPECT_EQ(SampleWaveform::Column(25, 101, W), 44);
  EXPECT_EQ(SampleWaveform::Column(100, 101, W), W);
  EXPECT_EQ(SampleWaveform::Column(5, 1, W), 0);
  EXPECT_EQ(SampleWaveform::Column(0xFFFFFFFFu, 0xFFFFFFFFu + uint64_t(1), W), W); // no overflow
}

TEST(SampleWaveform, LoopAndSustainMarkersSpanTheHeight) {
  auto S = MakeSample(16, 1, std::vector<double>(101, 0.0));
  S->Loop = true;
  S->LoopStart = 25;
  S->LoopEnd = 75;
  S->SustainLoop = true;
  S->SustainLoopStart = 10;
  S->SustainLoopEnd = 101; // the end column W falls on the last one
  const TPixelImage Image = Render(S.get());
  for (const int32_t Y : {0, 5, H - 1}) {
    EXPECT_EQ(Image.GetPixel(44, Y), LoopColour);
    EXPECT_EQ(Image.GetPixel(132, Y), LoopColour);
    EXPECT_EQ(Image.GetPixel(17, Y), SustainColour);
    EXPECT_EQ(Image.GetPixel(W - 1, Y), SustainColour);
  }
  // Silence draws the middle row only.
  EXPECT_EQ(Image.GetPixel(60, H / 2), Wave);
  EXPECT_EQ(Image.GetPixel(60, H / 2 - 1), Back);
}

TEST(SampleWaveform, OneFrameDrawsNoWaveButItsLoop) {
  auto S = MakeSample(16, 1, {32767});
  TPixelImage Image = Render(S.get());
  for (uint32_t P : Image.Pixels) ASSERT_EQ(P, Back);
  S->Loop = true;
  S->LoopEnd = 1;
  Image = Render(S.get());
  int32_t Marked = 0;
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) Marked += Image.GetPixel(X, Y) != Back;
  EXPECT_EQ(Marked, H);
  EXPECT_EQ(Image.GetPixel(0, 7), LoopColour);
}

// A length beyond the data (and an empty slot) reads nothing past it.
TEST(SampleWaveform, ReadsOnlyTheDataThereIs) {
  auto S = MakeSample(16, 2, {32767, 32767, -32768, -32768});
  S->Length = 100000;
  const TPixelImage Image = Render(S.get());
  EXPECT_EQ(Image.GetPixel(0, 0), Wave);
  const TPixelImage Empty = Render(nullptr);
  EXPECT_EQ(Empty.GetPixel(0, 0), Back);
}

// The picture keeps to its rectangle of a larger image.
TEST(SampleWaveform, DrawsInsideItsRectangle) {
  auto S = MakeSample(16, 1, {32767, -32768});
  TPixelImage Image(W + 20, H + 10);
  Image.FillRect({0, 0, Image.Width, Image.Height}, 0x99);
  SampleWaveform::Render(S.get(), Image, {10, 5, W, H}, Colours);
  EXPECT_EQ(Image.GetPixel(9, 6), 0x99u);
  EXPECT_EQ(Image.GetPixel(10, 6), Wave);
  EXPECT_EQ(Image.GetPixel(10 + W - 1, 5 + H - 1), Wave);
  EXPECT_EQ(Image.GetPixel(10 + W, 5 + H - 1), 0x99u);
}

// The page's view: the slot's sample drawn when due, drawn again only when told to or
// when its size changes, and nothing for an empty slot.
TEST(SampleWaveform, TheViewDrawsItsSlotWhenDueAndOnlyThen) {
  static int32_t Slot = 2;
  TEngineTrack Song;
  Song.Samples[2] = MakeSample(16, 1, {32767, -32768});
  TEngineTrack* const OldTrack = Globals::Track;
  Globals::Track = &Song;
  Globals::LoadFontBytes(nullptr, 0, 0);
  Screen::TScreenRecorder Recorder{80, 50};
  Screen::TRecorderScope Scope{Recorder};
  TCustomControlList List;
  auto* View = new TSampleWaveformView(&List);
  View->Width = 22;
  View->Height = 4;
  View->Slot = [] { return Slot; };
  // The page readies its slot before each new picture, and only then.
  static int32_t Readied = 0;
  Readied = 0;
  View->BeforeRedraw = [] { ++Readied; };
  // The highest value is drawn in the picture's second row, the lowest in its last.
  const auto WaveAt = [&](int32_t X, int32_t Y) {
    return View->Picture().GetPixel(X, Y) == SampleWaveform::PaletteColours().Wave;
  };
  const int32_t Right = 22 * FontMetrics::CharWidth - 1, Bottom = 4 * FontMetrics::CharHeight - 1;

  View->Draw();
  ASSERT_EQ(View->Picture().Width, Right + 1);
  EXPECT_TRUE(WaveAt(0, 1));
  EXPECT_TRUE(WaveAt(Right, Bottom));
  // The sample turned over: the old picture stays until the view is told.
  Song.Samples[2] = MakeSample(16, 1, {-32768, 32767});
  View->Draw();
  EXPECT_TRUE(WaveAt(0, 1));
  EXPECT_EQ(Readied, 1);
  View->Invalidate();
  View->Draw();
  EXPECT_FALSE(WaveAt(0, 1));
  EXPECT_TRUE(WaveAt(0, Bottom));
  EXPECT_EQ(Readied, 2);
  // A new size makes a new picture; an empty slot leaves it blank.
  Slot = 5;
  View->Width = 11;
  View->Draw();
  EXPECT_EQ(View->Picture().Width, 11 * FontMetrics::CharWidth);
  EXPECT_FALSE(WaveAt(0, Bottom));
  EXPECT_EQ(Readied, 3);
  // A slot past the song's 255 (a library's preview) is drawn as well.
  Slot = 257;
  Song.Samples[257] = MakeSample(16, 1, {32767, -32768});
  View->Invalidate();
  View->Draw();
  EXPECT_TRUE(WaveAt(0, 1));
  Globals::Track = OldTrack;
}

} // namespace SampleWaveformTest
