// One frame of the text-mode screen.
#include "shell/screen/MainCoreRender.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/EngineFunctions.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/Globals.h"
#include "shell/core/SongEdit.h"
#include "shell/pages/Pages.h"
#include "shell/screen/Font.h"
#include "shell/screen/FrameList.h"
#include "shell/screen/Palette.h"
#include "shell/screen/Screen.h"
#include "shell/screen/ScreenDraw.h"
#include "shell/screen/StatusLine.h"
#include "shell/window/UnitWin32Core.h"
#include "song/EngineTrack.h"

#ifndef OMBRI_RIGHTS_NOTICE
// Decides whether a new frame is needed, draws it and hands it to the back end. Render works out
// the geometry, moves the animations on and lets DrawFrame draw header, page, menus and border
// into a list, which is replayed only if it has to be shown. The drawing functions go through
// Screen::Current(), so they need not know whether a list or the real back end takes their calls.
// They share their state through Globals, with Redraw as the common request for a new frame. The
// song is mostly read under the engine lock and copied out before anything is drawn.
#define OMBRI_RIGHTS_NOTICE "(C) The Ombrivaster developers"
#endif

namespace MainCore {

namespace {

// The playing state and voice count the audio thread writes, read under the engine lock.
struct TPlayState {
  bool Playing = false;
  bool PatternMode = false;
  int32_t ActiveVoiceCount = 0;
};
// All three values are read under one lock, so they belong to the same moment. Without a track the
// defaults stand and no lock is taken.
TPlayState ReadPlayState() {
  TPlayState S;
  if (Globals::Track == nullptr) return S;
  SongEdit::TEngineLock Locked;
  S.Playing = Globals::Track->Playing;
  S.PatternMode = Globals::Track->PatternMode;
  S.ActiveVoiceCount = Globals::Track->ActiveVoiceCount;
  return S;
}

// Easing state of the rotation reset and the zoom.
uint32_t RotationEasingEnd = 0;
// The angles at the moment the reset began; each frame scales these and not the current ones, so
// the curve does not depend on the frame rate.
float RotationStartX = 0, RotationStartY = 0;
uint32_t ZoomEasingEnd = 0;
// The target the running easing heads for, kept apart from ZoomTarget so that a change on the way
// is noticed.
float ZoomStart = 0, ZoomEasingTarget = 0;

// Holds across the wrap of the tick counter: A = 0xFFFFFFF0 and B = 0x10 differ by -32 as signed
// numbers, so A is before B. The two must lie less than 2^31 ticks apart.
bool TimeBefore(uint32_t A, uint32_t B) { return int32_t(A - B) < 0; }

// The start effect, the closing effect and the automatic rotation advance by FrameDelta, while the
// rotation reset and the zoom follow Now. Whatever moves sets Redraw.
void AdvanceAnimations(uint32_t Now) {
  using namespace Globals;
  const float Delta = float(FrameDelta);
  if (StartEffectRemaining >= 1) {
    StartEffectRemaining = std::max(StartEffectRemaining - Delta, 0.0f);
    Redraw = true;
  }
  if (ClosingEffect) {
    ClosingEffectElapsed += Delta;
    // The closing effect ends the program's run: once it has gone on for more than 1000,
    // Terminated is set.
    if (ClosingEffectElapsed > 1000) Terminated = true;
    Redraw = true;
  }
  if (AutoRotation) {
    EngineFunctions::FlushDenormal(RotationX);
    EngineFunctions::FlushDenormal(RotationY);
    // For every 1000 of FrameDelta, X turns by 80 degrees and Y by 20.
    RotationX += Delta / 12.5f;
    RotationY += Delta / 50.0f;
    WrapAngle(&RotationX);
    WrapAngle(&RotationY);
    Redraw = true;
  }
  if (RotationReset) {
    EngineFunctions::FlushDenormal(RotationX);
    EngineFunctions::FlushDenormal(RotationY);
    // Otherwise the automatic rotation would go on turning the angles that are being brought back
    // to 0.
    AutoRotation = false;
    if (!RotationEasing) {
      RotationEasing = true;
      RotationEasingEnd = Now + 1000;
      RotationStartX = RotationX;
      RotationStartY = RotationY;
    }
    if (TimeBefore(Now, RotationEasingEnd)) {
      // T falls from 1 to 0 and its square makes the movement slow down at the end: with 500 ticks
      // left F is 0.25, so a start of 80 degrees stands at 20.
      const float T = float(RotationEasingEnd - Now) * 0.001f, F = T * T;
      RotationX = RotationStartX * F;
      RotationY = RotationStartY * F;
      WrapAngle(&RotationX);
      WrapAngle(&RotationY);
    } else {
      // Both flags go, so that a later reset takes new start angles, and the angles end at exactly
      // 0.
      RotationReset = false;
      RotationEasing = false;
      RotationX = 0;
      RotationY = 0;
    }
    Redraw = true;
  }
  // Starts an easing when the target is away from the zoom, and starts it over from the zoom
  // reached so far, with a full 1000 ticks, when the target moves during a running one.
  if ((!ZoomEasing && std::fabs(ZoomTarget - Zoom) >= 1e-6f) ||
      (ZoomEasing && std::fabs(ZoomTarget - ZoomEasingTarget) >= 1e-6f)) {
    ZoomEasing = true;
    ZoomStart = Zoom;
    ZoomEasingTarget = ZoomTarget;
    ZoomEasingEnd = Now + 1000;
  }
  if (ZoomEasing && TimeBefore(Now, ZoomEasingEnd)) {
    // L falls from 1 to 0. Halfway, from a zoom of 0 to 1, the result is 1 - 0.25 = 0.75.
    const float L = float(ZoomEasingEnd - Now) * 0.001f;
    const float Z = ZoomStart + (1 - L * L) * (ZoomEasingTarget - ZoomStart);
    Zoom = Z >= 0 ? std::min(Z, 1.0f) : 0.0f; // NaN becomes 0
    Redraw = true;
  } else {
    // Compared by bits, not by value: a NaN target is unequal to itself and would ask for a redraw
    // on every frame. Differences too small for an easing are taken over here in one go.
    if (std::memcmp(&Zoom, &ZoomTarget, sizeof(float)) != 0) {
      Zoom = ZoomTarget;
      Redraw = true;
    }
    ZoomEasing = false;
  }
}

} // namespace

bool Animating() {
  using namespace Globals;
  // The same conditions under which AdvanceAnimations still has something to move, the comparison
  // of the zoom by bits included.
  return StartEffectRemaining >= 1 || ClosingEffect || AutoRotation || RotationReset || ZoomEasing ||
         std::memcmp(&Zoom, &ZoomTarget, sizeof(float)) != 0;
}

namespace {

// The grid the background and the border cover.
int32_t GridColumns() {
  // In resize mode Render makes the screen a whole number of cells, so the division leaves no
  // rest.
  return Globals::ResizeMode ? Globals::ScreenWidth / FontMetrics::CharWidth : Globals::ScreenColumns;
}
int32_t GridRows() {
  return Globals::ResizeMode ? Globals::ScreenHeight / FontMetrics::CharHeight : Globals::ScreenRows;
}

std::string Hex2(int32_t Value) {
  char Text[8];
  // The mask keeps it at two digits: 256 gives "00" and -1 gives "FF".
  std::snprintf(Text, sizeof(Text), "%02X", unsigned(Value) & 0xFFu);
  return Text;
}
// A blank and two hexadecimal digits.
std::string SpacedHex2(int32_t Value) {
  char Text[8];
  std::snprintf(Text, sizeof(Text), " %02X", unsigned(Value) & 0xFFu);
  return Text;
}

// Everything of one frame, drawn through the current back end.
void DrawFrame(const TPlayState& Play);

// The frame drawn now, and the one shown last with the look it was shown in.
Screen::TFrameList Frame, Shown;
uint32_t ShownAppearance = 0;
std::vector<Screen::TScreenArea> Changes; // where Frame differs from Shown

// Draws into the list for a scope.
class TDrawingInto {
public:
  // StandIn hands back the back end it replaces. The destructor puts that one in place again
  // however the scope is left, so scopes can nest.
  explicit TDrawingInto(Screen::TScreenBackend& List) : Previous(Screen::StandIn(&List)) {}
  ~TDrawingInto() { Screen::StandIn(Previous); }
  TDrawingInto(const TDrawingInto&) = delete;
  TDrawingInto& operator=(const TDrawingInto&) = delete;

private:
  Screen::TScreenBackend* Previous;
};

} // namespace

void BlitFramebuffer() {
  Screen::Current().BlitFramebuffer(Globals::ViewportX, Globals::ViewportY, Globals::ViewSize.Width,
                                    Globals::ViewSize.Height);
}

// The frame is drawn into a list first; it reaches the back end only when it
// differs from the frame shown last, or must be shown again (a redraw was
// asked for: the window may have lost its picture; the FPS counter; a changed
// look of the same primitives, or another back end).
bool Render() {
  using namespace Globals;
  // Taken before the list stands in for it: inside the drawing scope Current() is the list, and
  // the replay has to reach the real back end.
  Screen::TScreenBackend& Backend = Screen::Current();
  RescaleNeeded = false;
  if (ScreenResized) {
    ScreenResized = false;
    // Goes straight to the back end and not into the list, so it happens even if no frame is
    // drawn.
    Backend.RebuildFramebuffer(BaseScreenSize.Width, BaseScreenSize.Height);
  }
  const TScreenGeometry G =
      ComputeScreenGeometry(ResizeMode, CPAL::ClientWidth, CPAL::ClientHeight, BaseScreenSize.Width,
                            BaseScreenSize.Height, FontMetrics::CharWidth, FontMetrics::CharHeight, ScreenSize);
  ViewSize = {G.ViewWidth, G.ViewHeight};
  ViewportX = G.ViewportX;
  ViewportY = G.ViewportY;
  ScreenWidth = G.ScreenWidth;
  ScreenHeight = G.ScreenHeight;
  RescaleNeeded = G.RescaleNeeded;

  UpdateStatusMessage();
  const TPlayState Play = ReadPlayState();
  if (Play.ActiveVoiceCount != LastActiveVoiceCount) {
    LastActiveVoiceCount = Play.ActiveVoiceCount;
    // On pages that do not show the voices, a change of their number costs no frame.
    if (Pages::Served(Page).ShowsVoices) Redraw = true;
  }
  // After a long pause the animations go on by 100 at most instead of jumping to their end.
  FrameDelta = std::min<uint32_t>(FrameDelta, 100);
  // Read before AdvanceAnimations, which sets Redraw itself. A frame that only an animation called
  // for may still be dropped when it looks the same; one asked for from outside may not.
  const bool Asked = Redraw;
  AdvanceAnimations(ScreenTicks());

  if (!NeedsRedraw() && !ShowFPS) return false;

  Frame.Clear();
  {
    // The scope has to close before the replay, so that Current() is the real back end again by
    // then.
    TDrawingInto Drawing(Frame);
    DrawFrame(Play);
  }
  Redraw = false;
  const bool SameLook = Screen::Appearance() == ShownAppearance;
  const bool Again = Asked || ShowFPS || !SameLook;
  // Nothing was presented, so Shown stays as it is and remains the frame to compare with.
  if (!Again && Frame.SameAs(Shown)) return false;
  // Where only some parts differ, the back end may keep the rest of what it drew.
  bool CellsOnly = false;
  // Must come before the replay it describes. Null tells the back end that no part is known to
  // have stayed, as after a change of look, when equal commands may give other pixels.
  Backend.FrameChanges(SameLook && Frame.ChangedAreas(Shown, Changes, CellsOnly) ? &Changes : nullptr, CellsOnly);
  Frame.Replay(Backend);
  // What was just replayed becomes the frame to compare with, and the old list is cleared and
  // filled again next time.
  std::swap(Frame, Shown);
  ShownAppearance = Screen::Appearance();
  return true;
}

namespace {

// The order of the calls is the order of the layers: what comes later lies on top, with the mouse
// cursor above everything.
void DrawFrame(const TPlayState& Play) {
  using namespace Globals;
  Screen::TScreenBackend& Backend = Screen::Current();
  // After a change of size the margins around the view are cleared for a while. The count passes
  // 10 on the eleventh such frame, which still clears; from then on the size is taken as settled.
  if (!(ViewSize == ScreenSize) && !(ScreenSize == LastSettledScreenSize)) {
    if (++SizeSettleCount > 10) {
      SizeSettleCount = 0;
      LastSettledScreenSize = ScreenSize;
    }
    Backend.ClearWindow(ScreenSize.Width, ScreenSize.Height);
  }
  // A fixed-size screen whose view has another size is drawn at its base size into the
  // framebuffer, and the blit at the end scales it to the view.
  const bool Offscreen = !ResizeMode && RescaleNeeded;
  if (Offscreen)
    Backend.SetTarget(true, 0, 0, BaseScreenSize.Width, BaseScreenSize.Height);
  else
    Backend.SetTarget(false, ViewportX, ViewportY, ViewSize.Width, ViewSize.Height);
  BeginScreen();
  DrawBackground();
  const bool BeforeHeader = Pages::Served(Page).DrawnBeforeHeader;
  if (BeforeHeader) {
    Pages::Draw();
    // The page may have drawn into the header's rows, so rows 0 to 11 are filled again before the
    // header goes there.
    FillArea(0, 0, GridColumns() - 1, 11, 2);
  }
  DrawHeader();
  DrawFPS();
  // Both must say so: the engine's state read by Render and the mixer snapshot the two lines take
  // their numbers from.
  if (Play.Playing && MixerSnapshot.Playing) {
    DrawPlayTime();
    DrawPlayPosition();
  }
  if (!BeforeHeader) Pages::Draw();
  DrawPageTitle();
  DrawStatusMessage();
  if (DrawMenusAndDialogs != nullptr) DrawMenusAndDialogs();
  DrawBorder();
  DrawMouseCursor();
  // The blit draws what is pending first, and may scale a frame of cells alone
  // straight into the window.
  if (Offscreen)
    MainCore::BlitFramebuffer();
  else
    FlushSprites();
  Backend.Present();
}

} // namespace

// May stay null, in which case DrawFrame leaves this layer out.
void (*DrawMenusAndDialogs)() = nullptr;

} // namespace MainCore

namespace Globals {

using MainCore::GridColumns;
using MainCore::GridRows;
using MainCore::Hex2;
using MainCore::SpacedHex2;

namespace {
// Row 9's "Time" label; the play position before it never reaches it.
constexpr int32_t TimeColumn = 63;
} // namespace

// Depends on its arguments alone. In resize mode the view is as many whole cells as fit; otherwise
// the base size is scaled with its proportions kept.
TScreenGeometry ComputeScreenGeometry(bool ResizeMode, int32_t ClientWidth, int32_t ClientHeight,
                                      int32_t BaseWidth, int32_t BaseHeight, int32_t CharWidth,
                                      int32_t CharHeight, TSize ConfiguredSize) {
  TScreenGeometry G;
  ClientWidth = std::max(ClientWidth, 0);
  ClientHeight = std::max(ClientHeight, 0);
  if (ResizeMode) {
    // With cells 8 wide, a client width of 805 gives 100 cells and a view of 800; the rest becomes
    // margin.
    G.ViewWidth = ClientWidth / std::max(CharWidth, 1) * CharWidth;
    G.ViewHeight = ClientHeight / std::max(CharHeight, 1) * CharHeight;
    G.ScreenWidth = G.ViewWidth;
    G.ScreenHeight = G.ViewHeight;
  } else {
    // The configured size when the window has the base size, but never beyond the
    // window: a full-screen switch that the window did not follow (no window
    // manager) would otherwise show only a corner of the frame.
    if (ClientWidth == BaseWidth && ClientHeight == BaseHeight && ConfiguredSize.Width <= ClientWidth &&
        ConfiguredSize.Height <= ClientHeight) {
      G.ViewWidth = ConfiguredSize.Width;
      G.ViewHeight = ConfiguredSize.Height;
    } else if (BaseWidth > 0 && BaseHeight > 0) {
      // Compares the proportions without dividing, in 64 bits against overflow. For a base of 640
      // x 400 in a window of 1280 x 1024, 512000 <= 655360, so the width is the limit and the
      // height becomes 1280 * 400 / 640 = 800.
      if (int64_t(ClientWidth) * BaseHeight <= int64_t(ClientHeight) * BaseWidth) {
        G.ViewWidth = ClientWidth;
        G.ViewHeight = int32_t(int64_t(ClientWidth) * BaseHeight / BaseWidth);
      } else {
        G.ViewHeight = ClientHeight;
        G.ViewWidth = int32_t(int64_t(BaseWidth) * ClientHeight / BaseHeight);
      }
    }
    G.ScreenWidth = BaseWidth;
    G.ScreenHeight = BaseHeight;
    G.RescaleNeeded = G.ViewWidth != BaseWidth || G.ViewHeight != BaseHeight;
  }
  // Centres the view; in that example ViewportY is (1024 - 800) / 2 = 112. An odd pixel goes to
  // the right or the bottom.
  G.ViewportX = std::max(ClientWidth - G.ViewWidth, 0) / 2;
  G.ViewportY = std::max(ClientHeight - G.ViewHeight, 0) / 2;
  return G;
}

bool NeedsRedraw() {
  if (Pages::Served(Page).AlwaysRedraw) return true;
  if (Track != nullptr) {
    if (SongEdit::UnderEngineLock([] { return Track->Playing; })) return true;
  }
  if (Redraw) return true;
  // A channel with bit 0 set keeps the frames coming even when the track is not playing.
  for (const TEngineTrackMixerChannelSnapshot& C : MixerSnapshot.Channels)
    if (C.Flags & 1) return true;
  return false;
}

void BeginScreen() {
  Screen::TScreenView View;
  View.Width = ScreenWidth;
  View.Height = ScreenHeight;
  View.StartEffect = StartEffectRemaining / 1000.0f;
  // Squared, so the effect starts slowly: at 500 it stands at 0.25, at 1000 it reaches 1.
  View.ClosingEffect = (ClosingEffectElapsed / 1000.0f) * (ClosingEffectElapsed / 1000.0f);
  View.Zoom = Zoom;
  View.RotationX = RotationX;
  View.RotationY = RotationY;
  View.MouseX = MouseXFloat;
  View.MouseY = MouseYFloat;
  // Tiny leftovers of an angle or the zoom do not count as an effect. It matters beyond the look,
  // because a frame list refuses to name changed areas while Effects is set.
  View.Effects = StartEffectRemaining > 0 || ClosingEffect || std::fabs(RotationX) > 1e-10f ||
                 std::fabs(RotationY) > 1e-10f || std::fabs(Zoom) > 1e-10f;
  View.Whole = WindowExposed;
  // Used up here, so the exposure is reported to one view only.
  WindowExposed = false;
  ThreeDActive = View.Effects;
  Screen::Current().BeginScreen(View);
}

void DrawBackground() { FillArea(0, 0, GridColumns() - 1, GridRows() - 1, 2); }

// Labels, boxes and bevels are drawn even without a track; the values that come from the song
// follow only when there is one.
void DrawHeader() {
  DrawTextCentered(std::string("Ombrivaster v1.00.2015.02.05 - ") + OMBRI_RIGHTS_NOTICE, 1, 0, 2);

  // Labels and value boxes.
  DrawText("Song Name", 2, 3, 0, 2);
  FillArea(12, 3, 36, 3, 0);
  FillArea(50, 3, 77, 3, 0);
  DrawText("File Name", 2, 4, 0, 2);
  FillArea(12, 4, 30, 4, 0);
  DrawText("Speed/Tempo", 38, 4, 0, 2);
  FillArea(50, 4, 56, 4, 0);
  DrawText("Order", 6, 5, 0, 2);
  FillArea(12, 5, 18, 7, 0);
  DrawText("Octave", 43, 5, 0, 2);
  FillArea(50, 5, 51, 5, 0);
  DrawText("Pattern", 4, 6, 0, 2);
  DrawText("F1...Help       F9.....Load", 21, 6, 0, 2);
  DrawText("Row", 8, 7, 0, 2);
  DrawText("ESC..Main Menu  F5/F8..Play / Stop", 21, 7, 0, 2);
  DrawText("Time", TimeColumn, 9, 0, 2);

  // Bevels around the boxes.
  for (int32_t C = 12; C <= 36; C++) DrawChar(134, C, 2, 1, 2);
  for (int32_t C = 50; C <= 77; C++) DrawChar(134, C, 2, 1, 2);
  for (int32_t C : {37, 78}) DrawChar(138, C, 2, 1, 2);
  for (int32_t C : {11, 49}) DrawChar(139, C, 2, 1, 2);
  for (int32_t R = 3; R <= 7; R++) DrawChar(132, 11, R, 1, 2);
  for (int32_t R = 3; R <= 5; R++) DrawChar(132, 49, R, 1, 2);
  for (auto [C, R] : {std::pair{37, 3}, {78, 3}, {19, 6}, {19, 7}}) DrawChar(131, C, R, 3, 2);
  for (int32_t C = 31; C <= 36; C++) DrawChar(129, C, 4, 3, 2);
  for (int32_t C = 58; C <= 77; C++) DrawChar(129, C, 4, 3, 2);
  for (int32_t C = 20; C <= 29; C++) DrawChar(129, C, 5, 3, 2);
  for (int32_t C = 52; C <= 56; C++) DrawChar(129, C, 5, 3, 2);
  DrawChar(129, 50, 6, 3, 2);
  for (int32_t C = 12; C <= 18; C++) DrawChar(129, C, 8, 3, 2);
  for (auto [C, R] : {std::pair{30, 4}, {57, 4}, {19, 5}, {51, 5}}) DrawChar(128, C, R, 3, 2);
  for (auto [C, R] : {std::pair{37, 4}, {78, 4}, {30, 5}, {57, 5}, {51, 6}, {19, 8}}) DrawChar(136, C, R, 3, 2);
  for (auto [C, R] : {std::pair{49, 6}, {11, 8}}) DrawChar(137, C, R, 3, 2);

  // Keeps the number within 0 to 255 before it is used as an index and shown as two digits. 0
  // means none and is drawn as dots.
  const int32_t Instrument = std::clamp(CurrentInstrument, 0, 255);
  std::string InstrumentName;
  const bool InstrumentMode = Track != nullptr && Track->InstrumentMode;
  DrawText(InstrumentMode ? "Instrument" : "Sample", InstrumentMode ? 39 : 43, 3, 0, 2);
  DrawText(":", 52, 3, 7, 0);
  DrawText(std::to_string(std::clamp(CurrentOctave, 0, 9)), 50, 5, 5, 0);
  if (Track == nullptr) return;

  // Names and numbers are copied while the lock is held and drawn after the Unlock, so the engine
  // does not wait for the drawing.
  SongEdit::TEngineLock Locked;
  Track->UpdateUsageCounts();
  const std::string Name = Track->Name;
  const std::string FileName = Track->FileName;
  if (Instrument > 0) {
    if (InstrumentMode && Track->Instruments[size_t(Instrument)])
      InstrumentName = Track->Instruments[size_t(Instrument)]->Name;
    else if (!InstrumentMode && Track->Samples[size_t(Instrument)])
      InstrumentName = Track->Samples[size_t(Instrument)]->Name;
  }
  const int32_t LastOrder = Track->LastOrderPosition;
  const int32_t LastPattern = Track->LastUsedPattern;
  int32_t PatternRows = -1; // -1: no such pattern
  // The range is checked before the index is used, and a pattern without data leaves -1, for which
  // no row count is drawn below.
  if (CurrentPattern >= 0 && CurrentPattern < TEngineTrack::UsablePatterns && Track->Patterns[size_t(CurrentPattern)])
    PatternRows = Track->Patterns[size_t(CurrentPattern)]->Rows;
  Locked.Unlock();

  DrawTextClipped(Name, 25, 12, 3, 5, 0);
  if (Instrument == 0) {
    DrawText("..", 50, 3, 5, 0);
    DrawText(std::string(25, '.'), 53, 3, 5, 0);
  } else {
    DrawText(Hex2(Instrument), 50, 3, 5, 0);
    DrawTextClipped(InstrumentName, 25, 53, 3, 5, 0);
  }
  DrawTextClipped(UnitWin32Core::DisplayText(ExtractFileName(FileName)), 18, 12, 4, 5, 0);

  char Number[16];
  // Padded to three places, so a shorter number overwrites the cells of a longer one.
  std::snprintf(Number, sizeof(Number), "%3u", unsigned(MixerSnapshot.Speed));
  DrawText(Number, 50, 4, 5, 0);
  DrawText("/", 53, 4, 1, 0);
  std::snprintf(Number, sizeof(Number), "%3u", unsigned(MixerSnapshot.Tempo));
  DrawText(Number, 54, 4, 5, 0);

  DrawText(SpacedHex2(CurrentOrder), 12, 5, 5, 0);
  DrawText("/", 15, 5, 1, 0);
  DrawText(SpacedHex2(LastOrder), 16, 5, 5, 0);
  DrawText(SpacedHex2(CurrentPattern), 12, 6, 5, 0);
  DrawText("/", 15, 6, 1, 0);
  DrawText(SpacedHex2(LastPattern), 16, 6, 5, 0);
  DrawText(SpacedHex2(CurrentRow), 12, 7, 5, 0);
  DrawText("/", 15, 7, 1, 0);
  // The highest row counts from 0, so a pattern of 64 rows shows 3F.
  if (PatternRows > 0)
    DrawText(SpacedHex2(PatternRows - 1), 16, 7, 5, 0);
  else if (PatternRows == 0)
    DrawText(" 3F", 16, 7, 5, 0);
}

void DrawPlayTime() {
  // The upper 32 bits of PlayTime are whole seconds; a negative time counts as 0. 3725 seconds
  // come out as 1:02:05.
  const int64_t Seconds = std::max<int64_t>(MixerSnapshot.PlayTime, 0) >> 32;
  char Text[32];
  std::snprintf(Text, sizeof(Text), "%lld:%02d:%02d", static_cast<long long>(Seconds / 3600),
                int32_t(Seconds / 60 % 60), int32_t(Seconds % 60));
  DrawText(Text, 69, 9, 0, 2);
}

void DrawPlayPosition() {
  const TEngineTrackMixerSnapshot& S = MixerSnapshot;
  bool PatternMode = false;
  int32_t LastOrder = 0, HeardRows = 0;
  if (Track != nullptr) {
    SongEdit::TEngineLock Locked;
    PatternMode = Track->PatternMode;
    LastOrder = Track->LastOrderPosition;
    // The pattern being heard, which need not be the one in the editor. If it does not exist
    // HeardRows stays 0, and the mask below turns -1 into "FF".
    if (S.Pattern < TEngineTrack::UsablePatterns && Track->Patterns[S.Pattern]) HeardRows = Track->Patterns[S.Pattern]->Rows;
  }
  // The pieces follow each other from column 2 and end before "Time": up to 999 voices
  // the whole line fits, a longer count is cut.
  int32_t Column = 2;
  // Draws one piece and moves Column on by what was really drawn. When column 63 is reached Room
  // is 0, so later pieces draw nothing.
  auto Piece = [&](const std::string& T, int32_t Colour) {
    const int32_t Room = std::max(TimeColumn - Column, 0);
    DrawTextClipped(T, Room, Column, 9, Colour, 2);
    Column += int32_t(std::min<size_t>(T.size(), size_t(Room)));
  };
  auto Text = [&](const std::string& T) { Piece(T, 0); };
  auto Value = [&](const std::string& T) { Piece(T, 3); };
  if (PatternMode) {
    Text("Playing, Pattern: ");
  } else {
    Text("Playing, Order: ");
    Value(Hex2(S.Order));
    Text("/");
    Value(Hex2(LastOrder));
    Text(", Pattern: ");
  }
  Value(Hex2(S.Pattern));
  Text(", Row: ");
  Value(Hex2(S.Row));
  Text("/");
  Value(Hex2((HeardRows - 1) & 0xFF));
  Text(", ");
  Value(std::to_string(S.ActiveVoices));
  Text(" Channels ");
}

void DrawPageTitle() {
  const int32_t Columns = ScreenWidth / FontMetrics::CharWidth;
  const std::string& Title = CurrentPageInfo.Title;
  const int32_t L = int32_t(std::min<size_t>(Title.size(), 0xFFFF));
  // Keeps to columns 1 to Columns - 2, so the outermost ones stay free for the border, and draws
  // nothing when To lies before From.
  auto Rule = [&](int32_t From, int32_t To) {
    for (int32_t C = std::max(From, 1); C <= std::min(To, Columns - 2); C++) DrawChar(154, C, 11, 1, 2);
  };
  if (L == 0) {
    Rule(1, Columns - 2);
    return;
  }
  // With 80 columns and a title of 9 characters A is 35: rule to 33, blank at 34, title from 35 to
  // 43, blank at 44, rule from 45 to 78.
  const int32_t A = (Columns - L - 1) / 2;
  Rule(1, A - 2);
  DrawChar(0, A - 1, 11, 1, 2);
  DrawText(Title, A, 11, 0, 2);
  DrawChar(0, A + L, 11, 1, 2);
  Rule(A + L + 1, Columns - 2);
}

void DrawFPS() {
  if (!ShowFPS) return;
  DrawText("FPS: " + std::to_string(FPSShown), 60, 5, 0, 2);
  // The number was already drawn above, so a new count shows from the next frame on. The frame
  // drawn now counts towards the new interval.
  if (ElapsedTime - FPSLastTime >= 1000) {
    FPSShown = FPSCounter;
    FPSCounter = 0;
    FPSLastTime = ElapsedTime;
    Redraw = true;
  }
  FPSCounter++;
}

void DrawBorder() {
  if (!BorderEnabled) return;
  const int32_t Columns = GridColumns(), Rows = GridRows();
  DrawFrameGlyphs(0, 0, Columns - 1, Rows - 1, 3, 1, 1, Transparent);
  // These two calls have to follow the frame, because they replace its top right and bottom left
  // corners.
  DrawChar(129, Columns - 1, 0, 3, Transparent);
  DrawChar(131, 0, Rows - 1, 3, Transparent);
}

// Angles from -360 to 360 stay as they are; beyond that the whole turns are dropped and the sign
// is kept, so 370 becomes 10 and -370 becomes -10.
void WrapAngle(float* Angle) {
  if (*Angle < -360.0f) {
    const float F = -*Angle / 360.0f;
    *Angle = -(360.0f * (F - std::floor(F)));
  } else if (*Angle > 360.0f) {
    const float F = *Angle / 360.0f;
    *Angle = 360.0f * (F - std::floor(F));
  }
}

} // namespace Globals
