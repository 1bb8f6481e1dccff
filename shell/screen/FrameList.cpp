// A frame's drawing kept as a list, compared and replayed.
#include "shell/screen/FrameList.h"

#include <algorithm>
#include <cstdint>

#include "shell/screen/Font.h"
#include "shell/screen/ScreenDraw.h"

namespace Screen {

bool TFrameList::TView::operator==(const TView& Other) const {
  const TScreenView &A = View, &B = Other.View;
  return A.Width == B.Width && A.Height == B.Height && A.StartEffect == B.StartEffect &&
         A.ClosingEffect == B.ClosingEffect && A.Zoom == B.Zoom && A.RotationX == B.RotationX &&
         A.RotationY == B.RotationY && A.MouseX == B.MouseX && A.MouseY == B.MouseY && A.Effects == B.Effects;
}

void TFrameList::Clear() {
  Commands.clear();
  Views.clear();
  Uploads = false;
  Banding.Valid = false;
}

bool TFrameList::SameAs(const TFrameList& Other) const {
  return !Uploads && !Other.Uploads && Commands == Other.Commands && Views == Other.Views;
}

bool TFrameList::CoveredRows(const TCommand& C, TRowSpan& Rows) {
  int64_t Height = 0;
  switch (C.Kind) {
  case TKind::Char: Height = FontMetrics::CharHeight; break;
  case TKind::Fill: Height = std::max(C.D, 0); break;
  case TKind::MouseCursor: Height = MouseCursorSize; break;
  default: return false;
  }
  Rows = {C.B, int32_t(std::min<int64_t>(int64_t(C.B) + Height, INT32_MAX))};
  return true;
}

const TFrameList::TBanding& TFrameList::Banded(int32_t BandHeight, int32_t Bands) const {
  TBanding& B = Banding;
  if (B.Valid && B.BandHeight == BandHeight && B.Starts.size() == size_t(Bands) + 1) return B;
  B.Valid = true;
  B.BandHeight = BandHeight;
  B.Steps.clear();
  B.Starts.assign(size_t(Bands) + 1, 0);
  // The bands a primitive reaches into; none beyond the screen.
  const auto Reach = [&](const TRowSpan& R, int32_t& First, int32_t& Last) {
    First = std::max(R.Top, 0) / BandHeight;
    Last = std::min(R.Bottom, Bands * BandHeight) <= 0 ? -1 : (std::min(R.Bottom, Bands * BandHeight) - 1) / BandHeight;
  };
  // Counted first, then placed: each band's primitives in drawing order.
  TRowSpan R;
  int32_t First = 0, Last = 0;
  for (const TCommand& C : Commands)
    if (CoveredRows(C, R)) {
      Reach(R, First, Last);
      for (int32_t Band = First; Band <= Last; Band++) B.Starts[size_t(Band) + 1]++;
    }
  for (size_t Band = 0; Band < size_t(Bands); Band++) B.Starts[Band + 1] += B.Starts[Band];
  B.Entries.resize(B.Starts.back());
  std::vector<uint32_t> Next(B.Starts.begin(), B.Starts.end() - 1);
  for (const TCommand& C : Commands) {
    if (!CoveredRows(C, R)) {
      B.Steps.push_back(&C);
      continue;
    }
    Reach(R, First, Last);
    for (int32_t Band = First; Band <= Last; Band++)
      B.Entries[Next[size_t(Band)]++] = TBandEntry{uint32_t(B.Steps.size()), &C};
  }
  return B;
}

bool TFrameList::ChangedRows(const TFrameList& Before, std::vector<TRowSpan>& Rows) const {
  Rows.clear();
  if (Uploads || Before.Uploads || Views.empty() || !(Views == Before.Views)) return false;
  const int32_t BandHeight = std::max(FontMetrics::CharHeight, 1);
  const int32_t Bands = (std::clamp(Views.front().View.Height, 0, 1 << 16) + BandHeight - 1) / BandHeight;
  const TBanding &Now = Banded(BandHeight, Bands), &Then = Before.Banded(BandHeight, Bands);
  // Everything but cells, fills and the cursor is the same, in the same places
  // among them.
  if (Now.Steps.size() != Then.Steps.size()) return false;
  for (size_t I = 0; I < Now.Steps.size(); I++)
    if (!(*Now.Steps[I] == *Then.Steps[I])) return false;
  const auto Same = [](const TBandEntry& A, const TBandEntry& B) {
    return A.StepsBefore == B.StepsBefore && *A.Command == *B.Command;
  };
  const auto Entries = [](const TBanding& B, int32_t Band) {
    return std::pair{B.Entries.begin() + B.Starts[size_t(Band)], B.Entries.begin() + B.Starts[size_t(Band) + 1]};
  };
  for (int32_t Band = 0; Band < Bands; Band++) {
    const auto [A, AEnd] = Entries(Now, Band);
    const auto [B, BEnd] = Entries(Then, Band);
    if (std::equal(A, AEnd, B, BEnd, Same)) continue;
    const TRowSpan Span{Band * BandHeight, (Band + 1) * BandHeight};
    if (!Rows.empty() && Rows.back().Bottom == Span.Top)
      Rows.back().Bottom = Span.Bottom;
    else
      Rows.push_back(Span);
  }
  return true;
}

TFrameList::TCommand& TFrameList::Add(TKind Kind) {
  Banding.Valid = false;
  TCommand& C = Commands.emplace_back();
  C.Kind = Kind;
  return C;
}

void TFrameList::RebuildFramebuffer(int32_t Width, int32_t Height) {
  TCommand& C = Add(TKind::RebuildFramebuffer);
  C.A = Width, C.B = Height;
}

void TFrameList::ClearWindow(int32_t Width, int32_t Height) {
  TCommand& C = Add(TKind::ClearWindow);
  C.A = Width, C.B = Height;
}

void TFrameList::SetTarget(bool Framebuffer, int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  TCommand& C = Add(TKind::SetTarget);
  C.Byte = Framebuffer;
  C.A = X, C.B = Y, C.C = Width, C.D = Height;
}

void TFrameList::BeginScreen(const TScreenView& View) {
  Add(TKind::BeginScreen).A = int32_t(Views.size());
  Views.push_back({View});
}

void TFrameList::Flush() { Add(TKind::Flush); }

void TFrameList::BlitFramebuffer(int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  TCommand& C = Add(TKind::BlitFramebuffer);
  C.A = X, C.B = Y, C.C = Width, C.D = Height;
}

void TFrameList::Present() { Add(TKind::Present); }

void TFrameList::DrawChar(uint8_t Char, int32_t X, int32_t Y, int32_t Foreground, int32_t Background,
                          TCharForm Form) {
  TCommand& C = Add(TKind::Char);
  C.Byte = Char;
  C.Form = Form;
  C.A = X, C.B = Y, C.C = Foreground, C.D = Background;
}

void TFrameList::DrawScaledChar(uint8_t Char, float X, float Y, float Scale, int32_t Foreground,
                                int32_t Background) {
  TCommand& C = Add(TKind::ScaledChar);
  C.Byte = Char;
  C.C = Foreground, C.D = Background;
  C.F[0] = X, C.F[1] = Y, C.F[2] = Scale;
}

void TFrameList::FillRect(int32_t X, int32_t Y, int32_t Width, int32_t Height, int32_t Colour) {
  TCommand& C = Add(TKind::Fill);
  C.A = X, C.B = Y, C.C = Width, C.D = Height, C.E = Colour;
}

void TFrameList::DrawPoint(int32_t Colour, float X, float Y, float Size) {
  TCommand& C = Add(TKind::Point);
  C.A = Colour;
  C.F[0] = X, C.F[1] = Y, C.F[2] = Size;
}

void TFrameList::DrawLine(int32_t Colour, float X1, float Y1, float X2, float Y2, float Width) {
  TCommand& C = Add(TKind::Line);
  C.A = Colour;
  C.F[0] = X1, C.F[1] = Y1, C.F[2] = X2, C.F[3] = Y2, C.F[4] = Width;
}

void TFrameList::BeginLines() { Add(TKind::BeginLines); }
void TFrameList::EndLines() { Add(TKind::EndLines); }
void TFrameList::BeginPoints() { Add(TKind::BeginPoints); }
void TFrameList::EndPoints() { Add(TKind::EndPoints); }

bool TFrameList::DrawMouseCursor(int32_t X, int32_t Y) {
  TCommand& C = Add(TKind::MouseCursor);
  C.A = X, C.B = Y;
  return true;
}

bool TFrameList::DrawTexture(TTexture& Texture, const TTextureRect& Source, int32_t X, int32_t Y) {
  if (!Texture.Drawable(X, Y)) return false;
  TCommand& C = Add(TKind::Texture);
  C.Picture = &Texture;
  // New pixels (or none uploaded yet) make the frame differ from any other.
  C.Byte = Texture.Dirty || !Texture.Uploaded;
  Uploads = Uploads || C.Byte != 0;
  C.A = X, C.B = Y, C.C = Source.X, C.D = Source.Y, C.E = Source.Width, C.G = Source.Height;
  return true;
}

void TFrameList::Replay(TScreenBackend& Target) const {
  for (const TCommand& C : Commands) {
    switch (C.Kind) {
    case TKind::RebuildFramebuffer: Target.RebuildFramebuffer(C.A, C.B); break;
    case TKind::ClearWindow: Target.ClearWindow(C.A, C.B); break;
    case TKind::SetTarget: Target.SetTarget(C.Byte != 0, C.A, C.B, C.C, C.D); break;
    case TKind::BeginScreen: Target.BeginScreen(Views[size_t(C.A)].View); break;
    case TKind::Flush: Target.Flush(); break;
    case TKind::BlitFramebuffer: Target.BlitFramebuffer(C.A, C.B, C.C, C.D); break;
    case TKind::Present: Target.Present(); break;
    case TKind::Char: Target.DrawChar(C.Byte, C.A, C.B, C.C, C.D, C.Form); break;
    case TKind::ScaledChar: Target.DrawScaledChar(C.Byte, C.F[0], C.F[1], C.F[2], C.C, C.D); break;
    case TKind::Fill: Target.FillRect(C.A, C.B, C.C, C.D, C.E); break;
    case TKind::Point: Target.DrawPoint(C.A, C.F[0], C.F[1], C.F[2]); break;
    case TKind::Line: Target.DrawLine(C.A, C.F[0], C.F[1], C.F[2], C.F[3], C.F[4]); break;
    case TKind::BeginLines: Target.BeginLines(); break;
    case TKind::EndLines: Target.EndLines(); break;
    case TKind::BeginPoints: Target.BeginPoints(); break;
    case TKind::EndPoints: Target.EndPoints(); break;
    case TKind::MouseCursor: Globals::DrawMouseCursorOn(Target, C.A, C.B); break;
    case TKind::Texture:
      Target.DrawTexture(*C.Picture, TTextureRect{C.C, C.D, C.E, C.G}, C.A, C.B);
      break;
    }
  }
}

} // namespace Screen
