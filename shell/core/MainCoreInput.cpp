// The global input dispatch: every key, mouse and MIDI-input event of the program comes
// through here and goes on to the keys that work everywhere, an open dialog or menu,
// the hotkeys or the current page. The keys served here are tables of key rows, each
// a key, a modifier rule, a condition and a small named action.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <span>
#include <string>

#include "foundation/CPAL.h"
#include "pages/samplelist/PageSampleList.h"
#include "pages/browser/DirCache.h"
#include "pages/newsong/DialogNewSong.h"
#include "playback/EngineChannel.h"
#include "playback/output/EngineSound.h"
#include "shell/Globals.h"
#include "shell/controls/KeyRows.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/MainCore.h"
#include "shell/core/PlayCommands.h"
#include "shell/core/SongEdit.h"
#include "shell/dialogs/Dialog.h"
#include "shell/menus/CustomMenu.h"
#include "shell/menus/CustomPopupMenu.h"
#include "shell/menus/CustomTopMenu.h"
#include "shell/menus/MenuActions.h"
#include "shell/pages/Pages.h"
#include "shell/screen/Font.h"
#include "shell/screen/MainCoreRender.h"
#include "shell/screen/ScreenState.h"
#include "shell/screen/StatusLine.h"
#include "shell/screen/gl/GLScreen.h"
#include "shell/screen/gl/Textures.h"
#include "shell/window/UnitWin32Core.h"
#include "song/EngineTrack.h"

namespace Globals {
int32_t MouseButton = Keys::MouseNone;
} // namespace Globals

namespace MainCore {

int32_t MouseAnchorX = 0;
int32_t MouseAnchorY = 0;

namespace {

using Pages::TPageNumber;
using UnitWin32Core::TKeyEvent;
using enum Pages::TPageNumber;

constexpr int32_t HotkeyMessageTime = 1000;

bool CtrlHeld(int32_t Mods) {
  return (Mods & Keys::ModCtrl) != 0;
}

// --- Key bindings: the first row whose key, modifiers and condition (none: always)
// match serves the key; a key that no row serves goes on. A table has one row for a
// key and modifier rule, so a row whose condition fails lets its key go on.
using TKeyBinding = KeyRows::TKeyRow<void()>;
using KeyRows::AltOnly, KeyRows::CtrlOnly, KeyRows::CtrlShift, KeyRows::Plain, KeyRows::ShiftOnly;

// Function key N (1..12).
constexpr int32_t FKey(int32_t N) { return Keys::KeyF1 + N - 1; }

void Status(const std::string& Text) { Globals::ShowStatusMessage(Text, HotkeyMessageTime); }

std::string EnabledText(bool On) { return On ? "enabled" : "disabled"; }

// --- Page switches: a switch to the page already shown lets the key go on to the page.

template <TPageNumber Page>
bool NotShown() {
  return Globals::Page != Page;
}

template <TPageNumber Page>
void Show() {
  Pages::Show(Page);
}

template <TPageNumber Page>
constexpr TKeyBinding PageKey(int32_t Key, KeyRows::TModifierRule Modifiers) {
  return {Key, Modifiers, NotShown<Page>, Show<Page>};
}

// F3: the sample list with its parameter controls; on the page already, they hide or show.
void ShowSampleList() {
  if (Globals::Page == pgSampleList) {
    Globals::SampleListViewFlag = !Globals::SampleListViewFlag;
    return;
  }
  Globals::SampleListViewFlag = false;
  Pages::Show(pgSampleList);
}

// --- Window size actions. Without a window only the configured sizes change. The
// program never asks for a window larger than the screen offers.

// The configured size corrected to the logical screen's aspect.
void CorrectAspect() {
  Globals::TSize& S = Globals::ScreenSize;
  const int32_t LW = Globals::ScreenWidth > 0 ? Globals::ScreenWidth : 1;
  const int32_t LH = Globals::ScreenHeight > 0 ? Globals::ScreenHeight : 1;
  if (S.Width < S.Height)
    S.Height = int32_t(std::min<int64_t>(int64_t(S.Width) * LH / LW, INT32_MAX));
  else
    S.Width = int32_t(std::min<int64_t>(int64_t(LW) * S.Height / LH, INT32_MAX));
}

// The configured size, brought within the screen (KeepShape: keeping its proportion),
// becomes the view's and the window's.
void ApplyConfiguredSize(bool KeepShape = false) {
  UnitWin32Core::FitToScreen(Globals::ScreenSize.Width, Globals::ScreenSize.Height, KeepShape);
  Globals::ViewSize = Globals::ScreenSize;
  if (HasWindow) UnitWin32Core::ApplyWindowSize();
}

void CorrectSize() {
  if (Globals::Fullscreen) return;
  CorrectAspect();
  ApplyConfiguredSize(true);
  Status("Size corrected");
}

// Doubles only while the doubled size fits on the screen.
void DoubleSize() {
  if (Globals::Fullscreen) return;
  const Globals::TSize Doubled{int32_t(std::min<int64_t>(int64_t(Globals::ScreenSize.Width) * 2, INT32_MAX)),
                               int32_t(std::min<int64_t>(int64_t(Globals::ScreenSize.Height) * 2, INT32_MAX))};
  Globals::TSize Fitted = Doubled;
  UnitWin32Core::FitToScreen(Fitted.Width, Fitted.Height);
  if (!(Fitted == Doubled)) {
    Status("Size not doubled: larger than the screen");
    return;
  }
  Globals::ScreenSize = Doubled;
  ApplyConfiguredSize();
  Status("Size doubled");
}

void ToggleResizeMode() {
  Globals::ResizeMode = !Globals::ResizeMode;
  if (Globals::ResizeMode) {
    Status("Resize mode: Resize");
    if (Globals::Fullscreen) return;
    Globals::TSize& S = Globals::ScreenSize;
    const int32_t CW = FontMetrics::CharWidth, CH = FontMetrics::CharHeight;
    if (CW > 0 && CH > 0 && (S.Width % CW != 0 || S.Height % CH != 0)) {
      S.Width -= S.Width % CW;
      S.Height -= S.Height % CH;
      ApplyConfiguredSize();
    }
  } else {
    Status("Resize mode: Rescale");
    if (Globals::Fullscreen) return;
    CorrectAspect();
    ApplyConfiguredSize(true);
  }
}

// --- The view's effects and textures. The texture actions change the GL textures only
// while a window shows them.

void ResetZoom() {
  Globals::ZoomTarget = 0.0f;
  Status("Zoom factor reseted");
}

void ResetRotation() {
  Globals::RotationReset = true;
  Globals::AutoRotation = false;
  Status("3D rotation reseted");
}

void ToggleAutoRotation() {
  Globals::AutoRotation = !Globals::AutoRotation;
  Globals::RotationReset = !Globals::AutoRotation; // switched off, the view eases back
  Status("Automatic 3D rotation is now " + EnabledText(Globals::AutoRotation));
}

void ToggleStartEndEffects() {
  Globals::StartEndEffects = !Globals::StartEndEffects;
  Status("Start end effects are now " + EnabledText(Globals::StartEndEffects));
}

void ToggleScreenTextureFilter() {
  Globals::FBOTextureInterpolation = !Globals::FBOTextureInterpolation;
  if (HasWindow && Globals::ScreenFramebufferInfo.Texture != 0)
    Globals::SetTextureFilter(Globals::ScreenFramebufferInfo.Texture, Globals::FBOTextureInterpolation);
  Status("FBO texture interpolation is now " + EnabledText(Globals::FBOTextureInterpolation));
}

void ToggleFontTextureFilter() {
  Globals::TextureInterpolation = !Globals::TextureInterpolation;
  if (HasWindow) {
    if (Globals::FontAtlasInfo.Texture != 0)
      Globals::SetTextureFilter(Globals::FontAtlasInfo.Texture, Globals::TextureInterpolation);
    Globals::PaintMouseCursor();
  }
  Status("Texture interpolation is now " + EnabledText(Globals::TextureInterpolation));
}

// --- Song actions under the engine lock.

template <int32_t Step>
void ChangeSpeed() {
  const int32_t Speed = SongEdit::UnderEngineLock([] {
    TEngineTrack& Track = *Globals::Track;
    if (Step < 0 && Track.Speed > 1) --Track.Speed;
    if (Step > 0 && Track.Speed < 255) ++Track.Speed;
    return Track.Speed;
  });
  Status("Speed set to " + Globals::IntToStr(Speed) + " frames per row");
}

template <int32_t Step>
void ChangeGlobalVolume() {
  const int32_t Volume = SongEdit::UnderEngineLock([] {
    TEngineTrack& Track = *Globals::Track;
    int32_t Level = Track.GlobalVolume + Step;
    if (Level < 0) Level = 0;
    if (Level > 255) Level = 256;
    Track.GlobalVolume = Level;
    return Level;
  });
  Status("Global volume set to " + Globals::IntToStr(Volume / 2));
}

template <int32_t Channel>
void ToggleMute() {
  SongEdit::EditSong([] {
    TEngineTrack& Track = *Globals::Track;
    if (Track.ChannelCount <= Channel || Channel >= int32_t(Track.PatternChannels.size()) ||
        Channel >= int32_t(Track.ChannelSettings.size()) || !Track.PatternChannels[size_t(Channel)])
      return false;
    TEngineChannel& Playing = *Track.PatternChannels[size_t(Channel)];
    Playing.Muted = !Playing.Muted;
    Track.ChannelSettings[size_t(Channel)].Mute = Playing.Muted;
    return true;
  });
}

// F5: the info page, and the song from its start unless it plays.
void ShowInfoAndPlay() {
  Pages::Show(pgInfo);
  if (!Globals::Track->Playing) Globals::PrepareToPlay();
  SongEdit::UnderEngineLock([] {
    if (!Globals::Track->Playing) Globals::PlaySong();
  });
}

// Ctrl+F5: the song from its start, also while it plays.
void PlaySongNow() {
  Globals::PrepareToPlay();
  SongEdit::UnderEngineLock([] { Globals::PlaySong(); });
}

void StopPlaying() {
  SongEdit::TEngineLock Locked;
  if (Globals::Sound != nullptr) Globals::Sound->ResetMIDIOutput();
  Globals::Track->Playing = false;
  Globals::Track->Stop();
}

void ReinitSoundcard() {
  ReinitSound(false);
  Dialog::ShowSoundcardReinitialized();
}

// --- Keys served before the dialogs and menus.

// Ctrl+E: the screen and the file identification again.
void RefreshScreenAndFiles() {
  if (HasWindow) Globals::ResetGLState();
  DirCache::Clear();
  Pages::ReadDirectories(true);
  Globals::Redraw = true;
}

void ToggleMouse() {
  Globals::MouseActive = !Globals::MouseActive;
  HandleMouse(Globals::MouseX, Globals::MouseY, Keys::MouseNone);
}

// --- Keys the page left unused.

void OpenTopMenu() {
  CustomMenu::CloseAll();
  CustomTopMenu::Open();
}

bool NoMenuOpen() { return CustomMenu::Count == 0; }

// The octave (0..9) and the instrument (0..255) step round at both ends.
template <int32_t& Value, int32_t Last>
void StepDown() {
  if (--Value < 0) Value = Last;
}

template <int32_t& Value, int32_t Last>
void StepUp() {
  if (++Value > Last) Value = 0;
}

using Keys::KeyEnter, Keys::KeyEscape, Keys::KeyKeypadDivide, Keys::KeyKeypadEnter, Keys::KeyKeypadMultiply;

const TKeyBinding AlwaysKeys[] = {
    {'d', CtrlOnly, nullptr, Globals::ToggleFullscreen},
    {'e', CtrlOnly, nullptr, RefreshScreenAndFiles},
    {'m', CtrlOnly, nullptr, ToggleMouse},
    {'q', CtrlOnly, nullptr, Dialog::ConfirmExit},
    {KeyEnter, AltOnly, nullptr, Globals::ToggleFullscreen},
    {KeyKeypadEnter, AltOnly, nullptr, Globals::ToggleFullscreen},
};

const TKeyBinding Hotkeys[] = {
    {'a', CtrlShift, nullptr, ResetZoom},
    {'c', CtrlShift, nullptr, CorrectSize},
    {'d', CtrlShift, nullptr, DoubleSize},
    {'e', CtrlShift, nullptr, ToggleStartEndEffects},
    {'f', CtrlShift, nullptr, ToggleScreenTextureFilter},
    {'r', CtrlShift, nullptr, ToggleResizeMode},
    {'s', CtrlShift, nullptr, ResetWindowSize},
    {'t', CtrlShift, nullptr, ToggleFontTextureFilter},
    {'x', CtrlShift, nullptr, ResetRotation},
    {'y', CtrlShift, nullptr, ToggleAutoRotation},

    {'g', CtrlOnly, nullptr, Dialog::ShowSamplesReloaded},
    {'i', CtrlOnly, nullptr, ReinitSoundcard},
    {'n', CtrlOnly, nullptr, DialogNewSong::Show},
    {'p', CtrlOnly, nullptr, Dialog::ShowSongLength},
    {'s', CtrlOnly, nullptr, MenuActions::SaveCurrent},
    {KeyKeypadDivide, CtrlOnly, nullptr, ChangeSpeed<-1>},
    {KeyKeypadMultiply, CtrlOnly, nullptr, ChangeSpeed<+1>},
    PageKey<pgAbout>(FKey(1), CtrlOnly),
    PageKey<pgSampleLibrary>(FKey(3), CtrlOnly),
    PageKey<pgInstrumentLibrary>(FKey(4), CtrlOnly),
    {FKey(5), CtrlOnly, nullptr, PlaySongNow},
    PageKey<pgModularEditor>(FKey(9), CtrlOnly),
    {FKey(11), CtrlOnly, nullptr, Show<pgSystemInfo>}, // the report is rebuilt on the page too
    PageKey<pgPalette>(FKey(12), CtrlOnly),

    {KeyKeypadDivide, AltOnly, nullptr, ChangeGlobalVolume<-2>},
    {KeyKeypadMultiply, AltOnly, nullptr, ChangeGlobalVolume<+2>},
    {FKey(1), AltOnly, nullptr, ToggleMute<0>},
    {FKey(2), AltOnly, nullptr, ToggleMute<1>},
    {FKey(3), AltOnly, nullptr, ToggleMute<2>},
    {FKey(4), AltOnly, nullptr, ToggleMute<3>},
    {FKey(5), AltOnly, nullptr, ToggleMute<4>},
    {FKey(6), AltOnly, nullptr, ToggleMute<5>},
    {FKey(7), AltOnly, nullptr, ToggleMute<6>},
    {FKey(8), AltOnly, nullptr, ToggleMute<7>},

    PageKey<pgMIDIScreen>(FKey(1), ShiftOnly),
    PageKey<pgSettings>(FKey(5), ShiftOnly),
    {FKey(6), ShiftOnly, nullptr, Globals::PlayFromOrder},
    PageKey<pgMessageEditor>(FKey(9), ShiftOnly),

    PageKey<pgHelp>(FKey(1), Plain),
    PageKey<pgPatternEditor>(FKey(2), Plain),
    {FKey(3), Plain, nullptr, ShowSampleList},
    PageKey<pgInstrumentList>(FKey(4), Plain),
    {FKey(5), Plain, nullptr, ShowInfoAndPlay},
    {FKey(6), Plain, nullptr, Globals::PlayPattern},
    {FKey(7), Plain, nullptr, Globals::PlayFromCursor},
    {FKey(8), Plain, nullptr, StopPlaying},
    PageKey<pgLoadModule>(FKey(9), Plain),
    PageKey<pgSaveModule>(FKey(10), Plain),
    // On the order list already, F11 goes to the page, which toggles its drum view.
    {FKey(11), Plain, NotShown<pgOrderList>, MenuActions::ShowOrderList},
    PageKey<pgVariables>(FKey(12), Plain),
};

const TKeyBinding UnusedKeys[] = {
    {KeyEscape, ShiftOnly, nullptr, OpenTopMenu},
    {KeyEscape, Plain, NoMenuOpen, CustomMenu::OpenMainMenu},
    {KeyKeypadDivide, Plain, nullptr, StepDown<Globals::CurrentOctave, 9>},
    {KeyKeypadDivide, ShiftOnly, nullptr, StepDown<Globals::CurrentInstrument, 255>},
    {KeyKeypadMultiply, Plain, nullptr, StepUp<Globals::CurrentOctave, 9>},
    {KeyKeypadMultiply, ShiftOnly, nullptr, StepUp<Globals::CurrentInstrument, 255>},
};

// An open dialog or menu takes every key; true when one did.
bool GiveToDialogOrMenu(const TKeyEvent& Event) {
  if (Dialog::Count > 0) {
    Dialog::HandleKey(Event);
  } else if (CustomMenu::Count > 0) {
    CustomMenu::HandleKey(Event);
  } else if (CustomTopMenu::Shown()) {
    CustomTopMenu::HandleKey(Event);
  } else if (CustomPopupMenu::Count > 0) {
    CustomPopupMenu::HandleKey(Event);
  } else {
    return false;
  }
  return true;
}

} // namespace

void ResetWindowSize() {
  Globals::ScreenSize = Globals::BaseScreenSize;
  ApplyConfiguredSize();
  Status("Size reseted");
}

void HandleKey(const TKeyEvent& Event) {
  Globals::Redraw = true;
  if (!Event.FromMIDI) {
    if (KeyRows::Run(AlwaysKeys, Event) || GiveToDialogOrMenu(Event)) return;
    if (KeyRows::Run(Hotkeys, Event)) {
      Globals::Redraw = true;
      return;
    }
  }
  const bool Used = Pages::HandleKey(Event);
  if (!Used && !Event.FromMIDI) KeyRows::Run(UnusedKeys, Event);
  Globals::Redraw = true;
}

void HandleMouse(int32_t X, int32_t Y, int32_t Code) {
  if (!Globals::MouseActive) return;
  Globals::MouseXFloat = float(X);
  Globals::MouseYFloat = float(Y);
  if (CtrlHeld(CPAL::GetModifierState())) {
    switch (Code) {
    case Keys::MouseLeft:
      Globals::RotationReset = false;
      Globals::RotationX += float(X - MouseAnchorX);
      Globals::RotationY += float(Y - MouseAnchorY);
      Globals::WrapAngle(&Globals::RotationX);
      Globals::WrapAngle(&Globals::RotationY);
      MouseAnchorX = X;
      MouseAnchorY = Y;
      return;
    case Keys::MouseMiddle:
      Globals::ZoomTarget = 0.0f;
      return;
    case Keys::MouseRight:
      Globals::RotationReset = true;
      Globals::AutoRotation = false;
      MouseAnchorX = X;
      MouseAnchorY = Y;
      return;
    case Keys::MouseWheelDown:
    case Keys::MouseWheelUp: {
      float Zoom = Globals::ZoomTarget + (Code == Keys::MouseWheelDown ? 0.1f : -0.1f);
      if (!(Zoom >= 0.0f)) Zoom = 0.0f;
      if (Zoom > 1.0f) Zoom = 1.0f;
      Globals::ZoomTarget = Zoom;
      return;
    }
    default:
      break;
    }
  }
  MouseAnchorX = X;
  MouseAnchorY = Y;
  if (Dialog::Count > 0) {
    Dialog::HandleMouse(X, Y, Code);
    return;
  }
  if (CustomMenu::Count > 0) {
    CustomMenu::HandleMouse(X, Y, Code);
    return;
  }
  CustomTopMenu::HandleMouse(X, Y, Code);
  CustomPopupMenu::HandleMouse(X, Y, Code);
  if (CustomTopMenu::Shown() || CustomPopupMenu::Count > 0) return;
  Pages::HandleMouse(X, Y, Code);
}

void MouseMoved(int32_t X, int32_t Y) {
  const int32_t ViewW = Globals::ViewSize.Width;
  const int32_t ViewH = Globals::ViewSize.Height;
  if (ViewW == 0 || ViewH == 0) return;
  // Rounded down, also left of and above the view: a pointer outside it is outside
  // the logical screen, never on its first column or row.
  const auto Logical = [](int32_t At, int32_t Offset, int32_t Size, int32_t View) {
    const int64_t Scaled = (int64_t(At) - Offset) * Size;
    const int64_t Quotient = Scaled / View;
    return int32_t(Scaled % View != 0 && (Scaled < 0) != (View < 0) ? Quotient - 1 : Quotient);
  };
  const int32_t LogicalX = Logical(X, Globals::ViewportX, Globals::ScreenWidth, ViewW);
  const int32_t LogicalY = Logical(Y, Globals::ViewportY, Globals::ScreenHeight, ViewH);
  if (LogicalX == Globals::MouseX && LogicalY == Globals::MouseY) return;
  Globals::MouseX = LogicalX;
  Globals::MouseY = LogicalY;
  HandleMouse(LogicalX, LogicalY, Globals::MouseButton);
  Globals::Redraw = true;
}

void MouseButton(int32_t Code) {
  if (Code == Globals::MouseButton) return;
  Globals::MouseButton = Code;
  HandleMouse(Globals::MouseX, Globals::MouseY, Code);
  Globals::Redraw = true;
}

void HandleMIDIInput(uint8_t StatusByte, uint8_t Data1, uint8_t Data2) {
  TKeyEvent Event;
  Event.FromMIDI = true;
  Event.MIDIChannel = StatusByte & 0x0F;
  Event.MIDIStatus = StatusByte & 0xF0;
  switch (Event.MIDIStatus) {
  case 0x80:
  case 0x90:
    Event.Pressed = Event.MIDIStatus == 0x90;
    Event.MIDINote = Data1;
    Event.MIDIVelocity = Globals::MIDIInRecordVelocity ? Data2 : 127;
    if (Event.MIDIStatus == 0x90 && Data2 == 0) {
      Event.Pressed = false;
      Event.MIDIStatus = 0x80;
    }
    break;
  case 0xE0:
    if (!Globals::MIDIInRecordPitchBend) return;
    Event.MIDINote = (Data1 & 0x7F) | ((Data2 & 0x7F) << 7);
    break;
  default:
    return;
  }
  HandleKey(Event);
}

} // namespace MainCore
