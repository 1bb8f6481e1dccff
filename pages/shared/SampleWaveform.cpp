// The waveform picture of a sample.
#include "pages/shared/SampleWaveform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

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
struct TRowRule {
  int32_t Format, H, H2, Q;
  bool Stereo;
  int32_t Channel;

  int32_t StartRow() const { return !Stereo ? H2 : Channel == 0 ? Q : Q + H2; }

  int32_t Row(const uint8_t* Data, uint64_t Index) const {
    const int32_t Shift = Stereo && Channel == 1 ? H2 : 0;
    if (Format == FloatFormat) {
      const double F = FloatAt(Data, Index);
      if (!Stereo) return Nearest(H / 2.0 - H / 2.0 * F);
      return Nearest((Channel == 1 ? H / 2.0 : 0.0) + H / 4.0 - H / 4.0 * F);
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
    // 24 and 32 bits on the 16-bit scale.
    const int64_t V = Format == 24 ? S / 256 : S / 65536;
    return int32_t(Stereo ? Q - V * Q / 32768 + Shift : H2 - V * H2 / 32768);
  }
};

// Draws into Rect: coordinates relative to its top-left corner.
struct TCanvas {
  TPixelImage& Image;
  const TPixelRect& Rect;
  void Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Value) {
    Image.DrawLine(Rect.X + X1, Rect.Y + Y1, Rect.X + X2, Rect.Y + Y2, Value);
  }
};

// One walk over the frames: a column is drawn when a later frame lies in another one.
void DrawPass(TCanvas& Canvas, const uint8_t* Data, uint64_t Frames, const TRowRule& Rule, uint32_t Colour) {
  const int32_t W = Canvas.Rect.Width, H = Canvas.Rect.Height;
  const uint64_t Stride = Rule.Stereo ? 2 : 1;
  int64_t C = 0;
  int32_t PX = 0, PY = Rule.StartRow();
  int32_t Min = std::numeric_limits<int32_t>::max(), Max = -std::numeric_limits<int32_t>::max();
  for (uint64_t I = 0; I < Frames; I++) {
    const int32_t Y = Rule.Row(Data, I * Stride + uint64_t(Rule.Channel));
    Min = std::min(Min, Y);
    Max = std::max(Max, Y);
    const int64_t N = Column(I + 1, Frames, W);
    if (N == C) continue;
    const int32_t X = int32_t(std::clamp<int64_t>(C, 0, W - 1));
    const int32_t Low = std::clamp(Min, 0, H - 1), High = std::clamp(Max, 0, H - 1);
    Canvas.Line(PX, PY, X, Low, Colour);
    Canvas.Line(X, Low, X, High, Colour);
    PX = X;
    PY = High;
    Min = std::numeric_limits<int32_t>::max();
    Max = -std::numeric_limits<int32_t>::max();
    C = N;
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
