// The waveform picture as pixels: the rows of full-scale values in every sample format
// (mono, and the two halves of stereo), the loop and sustain markers, a one-frame
// sample, data shorter than the sample's length, and the column-by-column drawing of
// every format against a frame-by-frame drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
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

// The picture drawn frame by frame: every frame's row and column computed on its own, a
// column drawn when the next frame lies in another one. The fast drawing must give the
// same pixels.
namespace Reference {

int32_t IntegerAt(const uint8_t* Data, int32_t Bits, uint64_t Index) {
  switch (Bits) {
  case 8: return int8_t(Data[Index]);
  case 16: return int16_t(uint16_t(Data[Index * 2] | (Data[Index * 2 + 1] << 8)));
  case 24: {
    const uint8_t* P = Data + Index * 3;
    return int32_t((uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16)) << 8) / 256;
  }
  default: {
    const uint8_t* P = Data + Index * 4;
    return int32_t(uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24));
  }
  }
}

int32_t Nearest(double X) {
  if (std::isnan(X)) return 0;
  return int32_t(std::clamp(std::nearbyint(X), -2147483647.0, 2147483647.0));
}

int32_t Row(const uint8_t* Data, uint64_t Index, int32_t Format, int32_t H, bool Stereo, int32_t Channel) {
  const int32_t H2 = H / 2, Q = H / 4, Shift = Stereo && Channel == 1 ? H2 : 0;
  if (Format == 33) {
    float F;
    std::memcpy(&F, Data + Index * 4, 4);
    if (!Stereo) return Nearest(H / 2.0 - H / 2.0 * F);
    return Nearest((Channel == 1 ? H / 2.0 : 0.0) + H / 4.0 - H / 4.0 * double(F));
  }
  const int64_t S = IntegerAt(Data, Format, Index);
  if (Format == 8) {
    const int64_t Mono = H - (S + 128) * H / 256;
    return int32_t(Stereo ? Mono / 2 + Shift : Mono);
  }
  if (Format == 16) {
    const int64_t Mono = H2 - S * H2 / 32768;
    return int32_t(Stereo ? Mono / 2 + Shift : Mono);
  }
  const int64_t V = Format == 24 ? S / 256 : S / 65536;
  return int32_t(Stereo ? Q - V * Q / 32768 + Shift : H2 - V * H2 / 32768);
}

void Pass(TPixelImage& Image, const TEngineSample& S, int32_t Format, uint64_t Frames, int32_t Channel) {
  const int32_t W = Image.Width, H = Image.Height;
  const bool Stereo = S.Channels == 2;
  const int32_t Start = !Stereo ? H / 2 : Channel == 0 ? H / 4 : H / 4 + H / 2;
  int64_t C = 0;
  int32_t PX = 0, PY = Start;
  int32_t Min = std::numeric_limits<int32_t>::max(), Max = -std::numeric_limits<int32_t>::max();
  for (uint64_t I = 0; I < Frames; I++) {
    const int32_t Y = Row(S.Data.get(), I * S.Channels + uint64_t(Channel), Format, H, Stereo, Channel);
    Min = std::min(Min, Y);
    Max = std::max(Max, Y);
    const int64_t N = SampleWaveform::Column(I + 1, Frames, W);
    if (N == C) continue;
    const int32_t X = int32_t(std::clamp<int64_t>(C, 0, W - 1));
    const int32_t Low = std::clamp(Min, 0, H - 1), High = std::clamp(Max, 0, H - 1);
    Image.DrawLine(PX, PY, X, Low, Wave);
    Image.DrawLine(X, Low, X, High, Wave);
    PX = X;
    PY = High;
    Min = std::numeric_limits<int32_t>::max();
    Max = -std::numeric_limits<int32_t>::max();
    C = N;
  }
}

TPixelImage Render(const TEngineSample& S, int32_t W, int32_t H) {
  TPixelImage Image(W, H);
  Image.FillRect({0, 0, W, H}, Back);
  const int32_t Format = S.Float ? 33 : S.Bits;
  const uint64_t Frames = std::min<uint64_t>(S.Length, S.DataSize / (uint64_t(S.Bits / 8) * S.Channels));
  for (int32_t Channel = 0; Channel < S.Channels; ++Channel) Pass(Image, S, Format, Frames, Channel);
  return Image;
}

} // namespace Reference

// Noise over a format's whole range with its extremes often (and for floats, when asked,
// infinities, NaNs, signed zeros, tiny and huge values).
std::vector<double> Noise(int32_t Format, size_t Count, bool Odd, uint32_t Seed) {
  const double Top = Format == 33 ? 1.0 : std::ldexp(1.0, Format - 1);
  const double Specials[] = {INFINITY, -INFINITY, NAN, std::copysign(NAN, -1.0), -0.0, 1e-45, 3e38, -3e38, 2.5, -2.5};
  std::vector<double> Values(Count);
  uint32_t State = Seed;
  for (double& V : Values) {
    State ^= State << 13, State ^= State >> 17, State ^= State << 5;
    const uint32_t Pick = State % 64;
    if (Pick == 0) V = Top - (Format == 33 ? 0 : 1);
    else if (Pick == 1) V = -Top;
    else if (Odd && Pick == 2) V = Specials[(State >> 8) % std::size(Specials)];
    else if (Format == 33) V = (double(State >> 8) * 0x1p-24 - 0.5) * 2.2;
    else V = std::floor((double(State >> 8) * 0x1p-24 - 0.5) * 2 * Top);
  }
  return Values;
}

} // namespace

// Every format, mono and stereo, lengths about the width (and long ones that fill the
// columns unevenly), pictures of several sizes: the same pixels as the frame-by-frame
// drawing, the first and the last frame included.
TEST(SampleWaveform, ColumnWalkMatchesTheFrameByFrameDrawing) {
  struct TSize {
    int32_t W, H;
  };
  const TSize Sizes[] = {{176, 32}, {7, 5}, {1, 1}, {64, 33}, {3, 97}};
  for (const int32_t Format : {8, 16, 24, 32, 33}) {
    for (const bool Odd : Format == 33 ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
      for (const int32_t Channels : {1, 2}) {
        for (const TSize Size : Sizes) {
          const int64_t W = Size.W;
          for (const int64_t Frames : {int64_t(1), int64_t(2), W - 1, W, W + 1, W + 2, 2 * W, 2 * W + 1, W * W + 3,
                                       int64_t(10007), int64_t(65537)}) {
            if (Frames < 1) continue;
            SCOPED_TRACE("format " + std::to_string(Format) + (Odd ? " with NaN" : "") + ", channels " +
                         std::to_string(Channels) + ", " + std::to_string(Size.W) + "x" + std::to_string(Size.H) +
                         ", frames " + std::to_string(Frames));
            const auto S =
                MakeSample(Format, Channels, Noise(Format, size_t(Frames * Channels), Odd, uint32_t(Frames * 7 + W)));
            TPixelImage Image(Size.W, Size.H);
            SampleWaveform::Render(S.get(), Image, {0, 0, Size.W, Size.H}, Colours);
            ASSERT_EQ(Image.Pixels, Reference::Render(*S, Size.W, Size.H).Pixels);
          }
        }
      }
    }
  }
}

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
