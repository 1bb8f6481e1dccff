// The waveform picture of a sample.
#include "pages/shared/SampleWaveform.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "shell/controls/CustomControls.h"
#include "shell/screen/Font.h"
#include "shell/screen/Palette.h"
#include "shell/screen/ScreenDraw.h"
#include "shell/screen/gl/Textures.h"
#include "song/EngineSample.h"

namespace SampleWaveform {

namespace {

constexpr int32_t FloatFormat = 33; // 32-bit data with the float flag

// One stored value of the sample as a signed integer (floats apart).
int32_t IntegerAt(const uint8_t* Data, int32_t Bits, uint64_t Index) {
  switch (Bits) {
  case 8: return int8_t(Data[Index]);
  case 16: {
    const uint8_t* P = Data + Index * 2;
    return int16_t(uint16_t(P[0] | (P[1] << 8)));
  }
  case 24: {
    const uint8_t* P = Data + Index * 3;
    const uint32_t U = uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16);
    return int32_t(U << 8) / 256; // sign-extended
  }
  default: {
    const uint8_t* P = Data + Index * 4;
    return int32_t(uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24));
  }
  }
}

float FloatAt(const uint8_t* Data, uint64_t Index) {
  float F;
  std::memcpy(&F, Data + Index * 4, sizeof F);
  return F;
}

// Rounds to the nearest integer (ties to even); NaN gives 0, and far values stop at
// the 32-bit range (they are clamped to the picture later).
int32_t Nearest(double X) {
  if (std::isnan(X)) return 0;
  return int32_t(std::clamp(std::nearbyint(X), -2147483647.0, 2147483647.0));
}

// The rows of one value: mono, or one channel of a stereo sample (Part 0 left, 1 right).
// For every format a higher value never lies on a lower row (NaN apart).
struct TRowRule {
  int32_t Format, H, H2, Q;
  bool Stereo;
  int32_t Channel;

  int32_t StartRow() const { return !Stereo ? H2 : Channel == 0 ? Q : Q + H2; }

  int32_t FloatRow(double F) const {
    if (!Stereo) return Nearest(H / 2.0 - H / 2.0 * F);
    return Nearest((Channel == 1 ? H / 2.0 : 0.0) + H / 4.0 - H / 4.0 * F);
  }

  int32_t IntegerRow(int64_t S) const {
    const int32_t Shift = Stereo && Channel == 1 ? H2 : 0;
    if (Format == 8) {
      const int64_t Mono = H - (S + 128) * H / 256;
      return int32_t(Stereo ? Mono / 2 + Shift : Mono);
    }
    if (Format == 16) {
      const int64_t Mono = H2 - S * H2 / 32768;
      return int32_t(Stereo ? Mono / 2 + Shift : Mono);
    }
    // 24 and 32 bits on the 16-bit scale.
    const int64_t V = Format == 24 ? S / 256 : S / 65536;
    return int32_t(Stereo ? Q - V * Q / 32768 + Shift : H2 - V * H2 / 32768);
  }

  int32_t Row(const uint8_t* Data, uint64_t Index) const {
    if (Format == FloatFormat) return FloatRow(FloatAt(Data, Index));
    return IntegerRow(IntegerAt(Data, Format, Index));
  }
};

static_assert(std::endian::native == std::endian::little, "the data is read in place");

template <class T>
T Load(const uint8_t* P) {
  T V;
  std::memcpy(&V, P, sizeof V);
  return V;
}

// A float's bits as an integer that orders as the float does (NaN apart: positive
// NaNs above infinity, negative ones below minus infinity).
int32_t FloatKey(int32_t Bits) { return Bits ^ ((Bits >> 31) & 0x7FFFFFFF); }
float KeyFloat(int32_t Key) {
  const int32_t Bits = FloatKey(Key); // its own inverse
  float F;
  std::memcpy(&F, &Bits, sizeof F);
  return F;
}

// The lowest and highest of Count values that lie Stride values of Bytes apart from P:
// a loop without branches that the compiler vectorises.
template <uint64_t Bytes, uint64_t Stride, class TLoad>
auto Extremes(const uint8_t* P, uint64_t Count, TLoad Value) {
  auto Low = Value(P), High = Low;
  for (uint64_t I = 1; I < Count; ++I) {
    const auto V = Value(P + I * Stride * Bytes);
    Low = std::min(Low, V);
    High = std::max(High, V);
  }
  return std::pair{Low, High};
}

// The lowest and highest value of channel Channel over Count frames from Frame. A
// stereo frame is loaded whole and the channel's half taken from it: no shuffles.
template <uint64_t Channels>
std::pair<int32_t, int32_t> ChannelExtremes(int32_t Format, const uint8_t* Frame, int32_t Channel, uint64_t Count) {
  if constexpr (Channels == 1) {
    switch (Format) {
    case 8: return Extremes<1, 1>(Frame, Count, [](const uint8_t* V) { return Load<int8_t>(V); });
    case 16: return Extremes<2, 1>(Frame, Count, [](const uint8_t* V) { return Load<int16_t>(V); });
    case 32: return Extremes<4, 1>(Frame, Count, [](const uint8_t* V) { return Load<int32_t>(V); });
    case FloatFormat: return Extremes<4, 1>(Frame, Count, [](const uint8_t* V) { return FloatKey(Load<int32_t>(V)); });
    }
  } else {
    const int32_t Shift = Channel * (Format == FloatFormat ? 32 : Format);
    switch (Format) {
    case 8: return Extremes<2, 1>(Frame, Count, [=](const uint8_t* V) { return int8_t(Load<uint16_t>(V) >> Shift); });
    case 16: return Extremes<4, 1>(Frame, Count, [=](const uint8_t* V) { return int16_t(Load<uint32_t>(V) >> Shift); });
    case 32: return Extremes<8, 1>(Frame, Count, [=](const uint8_t* V) { return int32_t(Load<uint64_t>(V) >> Shift); });
    case FloatFormat:
      return Extremes<8, 1>(Frame, Count,
                            [=](const uint8_t* V) { return FloatKey(int32_t(Load<uint64_t>(V) >> Shift)); });
    }
  }
  // 24 bits: three bytes, sign-extended.
  return Extremes<3, Channels>(Frame + 3 * Channel, Count, [](const uint8_t* V) {
    return int32_t((uint32_t(V[0]) << 8) | (uint32_t(V[1]) << 16) | (uint32_t(V[2]) << 24)) >> 8;
  });
}

// The lowest and highest row of the frames First to End - 1 (End > First).
std::pair<int32_t, int32_t> ColumnRows(const uint8_t* Data, const TRowRule& Rule, uint64_t First, uint64_t End) {
  const uint64_t Stride = Rule.Stereo ? 2 : 1;
  const uint64_t Bytes = Rule.Format == FloatFormat ? 4 : uint64_t(Rule.Format / 8);
  const uint8_t* Frame = Data + First * Stride * Bytes;
  const auto [Low, High] = Rule.Stereo ? ChannelExtremes<2>(Rule.Format, Frame, Rule.Channel, End - First)
                                       : ChannelExtremes<1>(Rule.Format, Frame, Rule.Channel, End - First);
  int32_t A, B;
  if (Rule.Format != FloatFormat) {
    A = Rule.IntegerRow(Low);
    B = Rule.IntegerRow(High);
  } else if (Low >= FloatKey(int32_t(0xFF800000u)) && High <= FloatKey(0x7F800000)) {
    A = Rule.FloatRow(KeyFloat(Low));
    B = Rule.FloatRow(KeyFloat(High));
  } else { // a NaN among them: row by row
    A = std::numeric_limits<int32_t>::max();
    B = -std::numeric_limits<int32_t>::max();
    for (uint64_t I = First; I < End; ++I) {
      const int32_t Y = Rule.Row(Data, I * Stride + uint64_t(Rule.Channel));
      A = std::min(A, Y);
      B = std::max(B, Y);
    }
  }
  return {std::min(A, B), std::max(A, B)};
}

// Draws into Rect: coordinates relative to its top-left corner.
struct TCanvas {
  TPixelImage& Image;
  const TPixelRect& Rect;
  void Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Value) {
    Image.DrawLine(Rect.X + X1, Rect.Y + Y1, Rect.X + X2, Rect.Y + Y2, Value);
  }
};

// The first frame whose column is at least C (C >= 0): C x (Length - 1) / Width
// rounded up; Length when every frame lies in column 0.
uint64_t FirstFrame(int64_t C, uint64_t Length, int32_t Width) {
  if (Length <= 1 || Width <= 0) return Length;
  return uint64_t(((unsigned __int128)C * (Length - 1) + uint64_t(Width) - 1) / uint64_t(Width));
}

// One column after the other, each the frames that lie in it, from the lowest to the
// highest row among them, joined to the column before. A column is drawn when the frame
// after its last lies in another one (the last frame alone does not when the frames
// outnumber the columns).
void DrawPass(TCanvas& Canvas, const uint8_t* Data, uint64_t Frames, const TRowRule& Rule, uint32_t Colour) {
  const int32_t W = Canvas.Rect.Width, H = Canvas.Rect.Height;
  int32_t PX = 0, PY = Rule.StartRow();
  for (uint64_t First = 0; First < Frames;) {
    const int64_t C = Column(First, Frames, W);
    const uint64_t End = std::min(Frames, FirstFrame(C + 1, Frames, W));
    if (Column(End, Frames, W) == C) break;
    const auto [Min, Max] = ColumnRows(Data, Rule, First, End);
    const int32_t X = int32_t(std::clamp<int64_t>(C, 0, W - 1));
    const int32_t Low = std::clamp(Min, 0, H - 1), High = std::clamp(Max, 0, H - 1);
    Canvas.Line(PX, PY, X, Low, Colour);
    Canvas.Line(X, Low, X, High, Colour);
    PX = X;
    PY = High;
    First = End;
  }
}

// The frames whose every value lies inside the data.
uint64_t ReadableFrames(const TEngineSample& S, int32_t BytesPerValue) {
  if (!S.Data || S.DataSize == 0) return 0;
  const uint64_t FrameBytes = uint64_t(BytesPerValue) * S.Channels;
  return std::min<uint64_t>(S.Length, S.DataSize / FrameBytes);
}

void DrawWave(TCanvas& Canvas, const TEngineSample& S, const TColours& Colours) {
  const int32_t Format = S.Bits == 32 && S.Float ? FloatFormat : S.Bits;
  const bool Known = Format == 8 || Format == 16 || Format == 24 || Format == 32 || Format == FloatFormat;
  if (!Known || (S.Channels != 1 && S.Channels != 2)) return;
  const uint64_t Frames = ReadableFrames(S, S.Bits / 8);
  if (Frames == 0) return;
  const int32_t H = Canvas.Rect.Height;
  TRowRule Rule{Format, H, H / 2, H / 4, S.Channels == 2, 0};
  DrawPass(Canvas, S.Data.get(), Frames, Rule, Colours.Wave);
  if (Rule.Stereo) {
    Rule.Channel = 1;
    DrawPass(Canvas, S.Data.get(), Frames, Rule, Colours.Wave);
  }
}

void DrawMarkers(TCanvas& Canvas, const TEngineSample& S, uint32_t Start, uint32_t End, uint32_t Colour) {
  const int32_t W = Canvas.Rect.Width, H = Canvas.Rect.Height;
  for (const uint32_t Frame : {Start, End}) {
    const int32_t X = int32_t(std::clamp<int64_t>(Column(Frame, S.Length, W), 0, W - 1));
    Canvas.Line(X, 0, X, H - 1, Colour);
  }
}

} // namespace

TColours PaletteColours() {
  return {Globals::PackedPaletteColor(0), Globals::PackedPaletteColor(13), Globals::PackedPaletteColor(3),
          Globals::PackedPaletteColor(5)};
}

int64_t Column(uint64_t Frame, uint64_t Length, int32_t Width) {
  if (Length <= 1 || Width <= 0) return 0;
  return int64_t((unsigned __int128)Frame * uint64_t(Width) / (Length - 1));
}

void Render(const TEngineSample* Sample, TPixelImage& Image, const TPixelRect& Rect, const TColours& Colours) {
  Image.FillRect(Rect, Colours.Background);
  if (Sample == nullptr || Rect.Width <= 0 || Rect.Height <= 0) return;
  TCanvas Canvas{Image, Rect};
  if (Sample->Length > 0) DrawWave(Canvas, *Sample, Colours);
  if (Sample->Loop) DrawMarkers(Canvas, *Sample, Sample->LoopStart, Sample->LoopEnd, Colours.Loop);
  if (Sample->SustainLoop)
    DrawMarkers(Canvas, *Sample, Sample->SustainLoopStart, Sample->SustainLoopEnd, Colours.SustainLoop);
}

void MakeTexture(std::unique_ptr<TTexture>& Texture, TPixelImage& Image, const TPixelRect& Rect, uint8_t& Recreate,
                 bool& Redraw) {
  if (Texture && Recreate == 0) return;
  Texture = std::make_unique<TTexture>(Rect.Width, Rect.Height, 32);
  Image = TPixelImage(Rect.Width, Rect.Height);
  Redraw = true;
  Recreate = 0;
}

void ShowSample(const TEngineSample* Sample, TTexture* Texture, TPixelImage& Image) {
  if (Texture == nullptr) return;
  Render(Sample, Image, {0, 0, Image.Width, Image.Height}, PaletteColours());
  Texture->CopyFrom(Image);
}

void DrawPlayMarkers(const TEngineSample* Sample, int32_t Slot, const TCustomControl& Canvas) {
  if (Sample == nullptr || Sample->Length == 0) return;
  const int32_t CW = FontMetrics::CharWidth, CH = FontMetrics::CharHeight;
  const int32_t Left = Canvas.X * CW - 1, Top = Canvas.Y * CH - 1, Width = Canvas.Width * CW;
  const int32_t Bottom = Top + Canvas.Height * CH;
  Globals::FlushSprites();
  Globals::BeginLines();
  ForEachVoice([&](const TEngineTrackMixerChannelSnapshot& Voice) {
    if (!Sounding(Voice) || Voice.SampleNumber != Slot) return;
    const int64_t Position = std::max<int64_t>(Voice.Position, 0);
    const float X = float(Left + Position * Width / int64_t(Sample->Length));
    Globals::DrawLine(6, X, float(Top), X, float(Bottom), 1.0f);
  });
  Globals::EndLines();
}

} // namespace SampleWaveform

TSampleWaveformView::TSampleWaveformView(TCustomControlList* List) : TCustomCanvas(List) { RepaintFlag = &Recreate; }

void TSampleWaveformView::Reset() {
  OwnTexture.reset();
  Texture = nullptr;
  Recreate = 1;
  Redraw = true;
}

const TEngineSample* TSampleWaveformView::Shown() const {
  const int32_t Number = Slot != nullptr ? Slot() : 0;
  return Globals::Track != nullptr && Number >= 1 ? Globals::Track->GetSample(Number) : nullptr;
}

void TSampleWaveformView::Draw() {
  const TPixelRect Cells{0, 0, Width * FontMetrics::CharWidth, Height * FontMetrics::CharHeight};
  if (Cells.Width != Rect.Width || Cells.Height != Rect.Height) {
    Rect = Cells;
    Recreate = 1;
  }
  SampleWaveform::MakeTexture(OwnTexture, Image, Rect, Recreate, Redraw);
  if (Redraw) {
    Redraw = false;
    if (BeforeRedraw != nullptr) BeforeRedraw();
    SampleWaveform::ShowSample(Shown(), OwnTexture.get(), Image);
  }
  Texture = OwnTexture.get();
  SourceRect = {Rect.X, Rect.Y, Rect.Width, Rect.Height};
  TCustomCanvas::Draw();
  if (ShowPlayMarks && Slot != nullptr) SampleWaveform::DrawPlayMarkers(Shown(), Slot(), *this);
}
