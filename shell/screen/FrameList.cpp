// A frame's drawing kept as a list, compared and replayed.
#include "shell/screen/FrameList.h"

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
}

bool TFrameList::SameAs(const TFrameList& Other) const {
  return !Uploads && !Other.Uploads && Commands == Other.Commands && Views == Other.Views;
}

TFrameList::TCommand& TFrameList::Add(TKind Kind) {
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
