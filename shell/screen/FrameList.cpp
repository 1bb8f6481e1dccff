// A frame's drawing kept as a list, compared and replayed.
#include "shell/screen/FrameList.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "shell/screen/Font.h"
#include "shell/screen/ScreenDraw.h"

namespace Screen {

// Drawing calls are appended to a list as plain commands instead of being drawn, so that a whole
// frame can be compared with another and replayed on a real back end afterwards. Views are held
// apart, and the commands refer to them by index. SameAs compares two lists outright; ChangedAreas
// sorts both into bands of rows, compares them band by band and turns what differs into a few
// rectangles. The banding is cached and points into the commands, so whatever changes the list has
// to mark it invalid.
bool TFrameList::TView::operator==(const TView& Other) const {
  const TScreenView &A = View, &B = Other.View;
  // Whole takes no part: two views that differ in that field alone still count as the same.
  return A.Width == B.Width && A.Height == B.Height && A.StartEffect == B.StartEffect &&
         A.ClosingEffect == B.ClosingEffect && A.Zoom == B.Zoom && A.RotationX == B.RotationX &&
         A.RotationY == B.RotationY && A.MouseX == B.MouseX && A.MouseY == B.MouseY && A.Effects == B.Effects;
}

void TFrameList::Clear() {
  Commands.clear();
  Views.clear();
  Uploads = false;
  // The banding points at the commands just removed, so it must not pass for current again.
  Banding.Valid = false;
}

namespace {
// Each part of a frame drawn alone costs the driver the frame's primitives once
// more: a few parts at most.
constexpr size_t MostAreas = 6;

// In 64 bits because ChangedAreas allows a screen of 65536 by 65536, whose 2^32 pixels do not fit
// an int32_t.
int64_t Size(const TScreenArea& A) { return int64_t(A.Bottom - A.Top) * int64_t(A.Right - A.Left); }

TScreenArea Joined(const TScreenArea& A, const TScreenArea& B) {
  return {std::min(A.Top, B.Top), std::max(A.Bottom, B.Bottom), std::min(A.Left, B.Left), std::max(A.Right, B.Right)};
}

bool Overlap(const TScreenArea& A, const TScreenArea& B) {
  // Bottom and Right are exclusive: an area ending at row 16 and one starting at row 16 touch but
  // do not overlap.
  return A.Top < B.Bottom && B.Top < A.Bottom && A.Left < B.Right && B.Left < A.Right;
}

// Areas[I] joined with Areas[J], and with every area it then overlaps: the parts
// stay apart (a part drawn twice would blend twice).
void Join(std::vector<TScreenArea>& Areas, size_t I, size_t J) {
  Areas[I] = Joined(Areas[I], Areas[J]);
  Areas.erase(Areas.begin() + std::ptrdiff_t(J));
  // The erase moved everything behind J down by one, the joined area too if it stood there.
  if (J < I) I--;
  // The grown area may now reach others, so the search starts again after each join. It ends
  // because every call removes one area.
  for (size_t K = 0; K < Areas.size(); K++)
    if (K != I && Overlap(Areas[I], Areas[K])) return Join(Areas, I, K);
}

// At most MostAreas parts: the two that cover the least beside them become one.
void JoinAreas(std::vector<TScreenArea>& Areas) {
  // One Join may swallow several areas, so the count is read anew each time round.
  while (Areas.size() > MostAreas) {
    size_t Best = 0, Other = 1;
    int64_t Least = INT64_MAX;
    for (size_t I = 0; I < Areas.size(); I++)
      for (size_t J = I + 1; J < Areas.size(); J++) {
        // The pixels the joined rectangle covers that neither part did. Two 10 x 10 areas side by
        // side add 200 - 100 - 100 = 0; with a gap of 5 columns between them they add 250 - 200 =
        // 50.
        const int64_t Added = Size(Joined(Areas[I], Areas[J])) - Size(Areas[I]) - Size(Areas[J]);
        if (Added < Least) Least = Added, Best = I, Other = J;
      }
    Join(Areas, Best, Other);
  }
  // A join can give an area a smaller top than the ones before it, so the order by tops has to be
  // made again.
  std::sort(Areas.begin(), Areas.end(), [](const TScreenArea& A, const TScreenArea& B) { return A.Top < B.Top; });
}
} // namespace

bool TFrameList::SameAs(const TFrameList& Other) const {
  // Pictures are compared by address, which says nothing about new pixels in the same texture; the
  // Uploads flags rule that case out.
  return !Uploads && !Other.Uploads && Commands == Other.Commands && Views == Other.Views;
}

// Sets Area to a rectangle with exclusive bottom and right edges, not cut to the screen. For a
// step it returns false and leaves Area as it was.
bool TFrameList::Covered(const TCommand& C, TScreenArea& Area) {
  // Lines, points and scaled glyphs land where the driver rounds them to, and a
  // line's soft ends reach half its width beyond them: a pixel around them more.
  const auto Around = [&](float Left, float Top, float Right, float Bottom, float Margin) {
    // Clamped first, because converting a float beyond the range of int32_t is undefined.
    const auto Whole = [](float V) { return int32_t(std::clamp(V, -1e9f, 1e9f)); };
    Area = {Whole(std::floor(Top - Margin)), Whole(std::ceil(Bottom + Margin)), Whole(std::floor(Left - Margin)),
            Whole(std::ceil(Right + Margin))};
  };
  // Worked out in 64 bits, so that X + Width cannot overflow before the clamp. A negative size
  // gives an empty box.
  const auto Box = [&](int64_t X, int64_t Y, int64_t Width, int64_t Height) {
    const auto Whole = [](int64_t V) { return int32_t(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); };
    Area = {Whole(Y), Whole(Y + std::max<int64_t>(Height, 0)), Whole(X), Whole(X + std::max<int64_t>(Width, 0))};
  };
  switch (C.Kind) {
  case TKind::Char: Box(C.A, C.B, FontMetrics::CharWidth, FontMetrics::CharHeight); return true;
  case TKind::Fill: Box(C.A, C.B, C.C, C.D); return true;
  case TKind::MouseCursor: Box(C.A, C.B, MouseCursorSize, MouseCursorSize); return true;
  case TKind::Texture: Box(C.A, C.B, int64_t(C.F[0]), int64_t(C.F[1])); return true;
  case TKind::ScaledChar: {
    // A negative scale puts the far edge before the near one, hence the min and max below.
    const float W = float(FontMetrics::CharWidth) * C.F[2], H = float(FontMetrics::CharHeight) * C.F[2];
    Around(std::min(C.F[0], C.F[0] + W), std::min(C.F[1], C.F[1] + H), std::max(C.F[0], C.F[0] + W),
           std::max(C.F[1], C.F[1] + H), 1);
    return true;
  }
  case TKind::Point: {
    const float Size = std::max(std::fabs(C.F[2]), 1.0f);
    Around(C.F[0], C.F[1], C.F[0] + Size, C.F[1] + Size, 1);
    return true;
  }
  case TKind::Line: {
    // A line of width 2 from (10, 20) to (30, 20) gets a reach of 3: rows 17 to 23 and columns 7
    // to 33.
    const float Reach = std::fabs(C.F[4]) + 1;
    Around(std::min(C.F[0], C.F[2]), std::min(C.F[1], C.F[3]), std::max(C.F[0], C.F[2]), std::max(C.F[1], C.F[3]),
           Reach);
    return true;
  }
  default: return false;
  }
}

// A picture drawn from new pixels draws something else than it did, whatever it
// is compared with.
bool TFrameList::SameEntry(const TBandEntry& A, const TBandEntry& B) {
  // The number of steps before must match too: the same glyph drawn on the other side of a flush
  // is another entry.
  return A.StepsBefore == B.StepsBefore && *A.Command == *B.Command &&
         !(A.Command->Kind == TKind::Texture && A.Command->Byte != 0);
}

bool TFrameList::SameBeyondCells(const TFrameList& Other) const {
  const auto Cell = [](const TCommand& C) {
    return C.Kind == TKind::Char || C.Kind == TKind::Fill || C.Kind == TKind::MouseCursor;
  };
  auto A = Commands.begin(), B = Other.Commands.begin();
  for (;; ++A, ++B) {
    // Cells, fills and the cursor are passed over in each list separately, so the lists may hold
    // different numbers of them.
    for (; A != Commands.end() && Cell(*A); ++A) {}
    for (; B != Other.Commands.end() && Cell(*B); ++B) {}
    // Equal only if both lists run out together; a primitive or step left over in one of them is a
    // difference.
    if (A == Commands.end() || B == Other.Commands.end()) return A == Commands.end() && B == Other.Commands.end();
    if (!(*A == *B) || (A->Kind == TKind::Texture && A->Byte != 0)) return false;
  }
}

// A counting sort by band. The result stays in Banding, so the reference is good only until the
// list changes or is asked for another band layout.
const TFrameList::TBanding& TFrameList::Banded(int32_t BandHeight, int32_t Bands) const {
  TBanding& B = Banding;
  if (B.Valid && B.BandHeight == BandHeight && B.Starts.size() == size_t(Bands) + 1) return B;
  B.Valid = true;
  B.BandHeight = BandHeight;
  B.Steps.clear();
  // One more than there are bands, so that band N ends at Starts[N + 1], the last one included.
  B.Starts.assign(size_t(Bands) + 1, 0);
  // The bands a primitive reaches into; none beyond the screen.
  const auto Reach = [&](const TScreenArea& R, int32_t& First, int32_t& Last) {
    // With bands of 16 rows, a primitive from row 16 to 32 gets First = 1 and Last = (32 - 1) / 16
    // = 1. One wholly above the screen gets Last = -1, and one wholly below it a First past Last,
    // so the loops over the bands skip both.
    First = std::max(R.Top, 0) / BandHeight;
    Last = std::min(R.Bottom, Bands * BandHeight) <= 0 ? -1 : (std::min(R.Bottom, Bands * BandHeight) - 1) / BandHeight;
  };
  // Counted first, then placed: each band's primitives in drawing order.
  TScreenArea R;
  int32_t First = 0, Last = 0;
  for (const TCommand& C : Commands)
    if (Covered(C, R)) {
      Reach(R, First, Last);
      for (int32_t Band = First; Band <= Last; Band++) B.Starts[size_t(Band) + 1]++;
    }
  // Counts become offsets: bands with 2, 0 and 3 entries give Starts of 0, 2, 2, 5.
  for (size_t Band = 0; Band < size_t(Bands); Band++) B.Starts[Band + 1] += B.Starts[Band];
  B.Entries.resize(B.Starts.back());
  // The next free place in each band. Starts itself has to stay as it is for the readers.
  std::vector<uint32_t> Next(B.Starts.begin(), B.Starts.end() - 1);
  for (const TCommand& C : Commands) {
    if (!Covered(C, R)) {
      B.Steps.push_back(&C);
      continue;
    }
    Reach(R, First, Last);
    for (int32_t Band = First; Band <= Last; Band++)
      B.Entries[Next[size_t(Band)]++] = TBandEntry{uint32_t(B.Steps.size()), &C};
  }
  return B;
}

// False means that nothing can be said and the whole frame has to count as changed. True with no
// areas means that no difference reaches the screen.
bool TFrameList::ChangedAreas(const TFrameList& Before, std::vector<TScreenArea>& Areas, bool& CellsOnly) const {
  Areas.clear();
  CellsOnly = false;
  if (Views.empty() || !(Views == Before.Views)) return false;
  for (const TView& V : Views)
    if (V.View.Effects) return false; // the screen in perspective: its rows are not the window's
  const int32_t BandHeight = std::max(FontMetrics::CharHeight, 1);
  // The limits keep the band arithmetic below within int32_t.
  const int32_t Width = std::clamp(Views.front().View.Width, 0, 1 << 16);
  const int32_t Height = std::clamp(Views.front().View.Height, 0, 1 << 16);
  // Rounded up, so that a last band that is cut short counts: 40 rows in bands of 16 make 3.
  const int32_t Bands = (Height + BandHeight - 1) / BandHeight;
  const TBanding &Now = Banded(BandHeight, Bands), &Then = Before.Banded(BandHeight, Bands);
  // The bands can be compared only between the same steps, since an entry's place is given by how
  // many steps come before it.
  if (Now.Steps.size() != Then.Steps.size()) return false;
  for (size_t I = 0; I < Now.Steps.size(); I++)
    if (!(*Now.Steps[I] == *Then.Steps[I])) return false;
  CellsOnly = SameBeyondCells(Before);
  const auto Entries = [](const TBanding& B, int32_t Band) {
    return std::pair{B.Entries.begin() + B.Starts[size_t(Band)], B.Entries.begin() + B.Starts[size_t(Band) + 1]};
  };
  for (int32_t Band = 0; Band < Bands; Band++) {
    auto [A, AEnd] = Entries(Now, Band);
    auto [B, BEnd] = Entries(Then, Band);
    // What the two bands draw alike first and last leaves each pixel that nothing
    // between touches as it was: only the columns of what lies between may change.
    while (A != AEnd && B != BEnd && SameEntry(*A, *B)) ++A, ++B;
    while (A != AEnd && B != BEnd && SameEntry(*(AEnd - 1), *(BEnd - 1))) --AEnd, --BEnd;
    // Both empty after the trimming: the band draws the same in both frames.
    if (A == AEnd && B == BEnd) continue;
    // Starts as an empty range, which stays empty when the differing primitives all lie beside the
    // screen.
    int32_t Left = Width, Right = 0;
    TScreenArea R;
    // The old frame's entries count as well: where something vanished, the pixels change just as
    // where something new appeared.
    for (const auto& [From, To] : {std::pair{A, AEnd}, std::pair{B, BEnd}})
      for (auto E = From; E != To; ++E) {
        Covered(*E->Command, R);
        Left = std::min(Left, std::max(R.Left, 0));
        Right = std::max(Right, std::min(R.Right, Width));
      }
    if (Left >= Right) continue; // beside the screen
    // The last band may reach below the screen, so its bottom is cut to Height.
    const TScreenArea Area{Band * BandHeight, std::min((Band + 1) * BandHeight, Height), Left, Right};
    // A band under the last one, over the same columns or some of them, joins it.
    TScreenArea* Last = Areas.empty() ? nullptr : &Areas.back();
    // Columns that merely touch are enough. Each band adds one area at most, so only the last area
    // can end where this one starts.
    if (Last != nullptr && Last->Bottom == Area.Top && Last->Left <= Area.Right && Area.Left <= Last->Right) {
      Last->Bottom = Area.Bottom;
      Last->Left = std::min(Last->Left, Area.Left);
      Last->Right = std::max(Last->Right, Area.Right);
    } else {
      Areas.push_back(Area);
    }
  }
  JoinAreas(Areas);
  return true;
}

TFrameList::TCommand& TFrameList::Add(TKind Kind) {
  // The new command may move the whole vector, which would leave the banding's pointers dangling.
  // For the same reason the returned reference holds only until the next Add.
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
  // Taken before the push, so it is the index the view is about to get; Replay looks the view up
  // by it.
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
  // A picture that cannot be drawn leaves no command, and the caller gets the refusal at once, not
  // at the replay.
  if (!Texture.Drawable(X, Y)) return false;
  TCommand& C = Add(TKind::Texture);
  // Only the address is kept: the texture has to live until the list has been replayed.
  C.Picture = &Texture;
  // New pixels (or none uploaded yet) make the frame differ from any other.
  C.Byte = Texture.Dirty || !Texture.Uploaded;
  Uploads = Uploads || C.Byte != 0;
  C.A = X, C.B = Y, C.C = Source.X, C.D = Source.Y, C.E = Source.Width, C.G = Source.Height;
  // Covered reads these, while Replay does not pass them on. They also make a texture whose size
  // changed compare as different.
  C.F[0] = float(Texture.Width), C.F[1] = float(Texture.Height); // what it covers
  return true;
}

// The fields must be read back just as the recording methods stored them; a new kind needs its
// case here and, if it draws pixels, in Covered.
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
