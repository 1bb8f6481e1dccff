// The global input dispatch: every key, mouse and MIDI-input event of the program comes
// through here and goes on to the keys that work everywhere, an open dialog or menu,
// the hotkeys or the current page. The keys served here are tables of bindings, each
// row a key, a modifier class, a condition and a small named action.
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
#include "shell/core/GlobalsConfig.h"
#include "shell/core/MainCore.h"
#include "shell/core/PlayCommands.h"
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
int32_t MouseButton = UnitWin32Core::MouseNone;
} // namespace Globals

namespace MainCore {

int32_t MouseAnchorX = 0;
int32_t MouseAnchorY = 0;

namespace {

using Pages::TPageNumber;
using UnitWin32Core::TKeyEvent;
using enum Pages::TPageNumber;

constexpr int32_t HotkeyMessageTime = 1000;

// --- Modifier classes of a key event (the lock keys never count).
enum TModClass { mcPlain, mcShift, mcCtrl, mcAlt, mcCtrlShift, mcOther };

TModClass ModifierClass(int32_t Mods) {
  using namespace UnitWin32Core;
  const bool Shift = (Mods & ModShift) != 0;
  const bool Ctrl = (Mods & ModCtrl) != 0;
  const bool Alt = (Mods & ModAlt) != 0;
  if (!Shift && !Ctrl && !Alt) return mcPlain;
  if (Shift && !Ctrl && !Alt) return mcShift;
  if (Ctrl && !Shift && !Alt) return mcCtrl;
  if (Alt && !Shift && !Ctrl) return mcAlt;
  if (Ctrl && Shift && !Alt) return mcCtrlShift;
  return mcOther;
}

bool CtrlHeld(int32_t Mods) {
  return (Mods & UnitWin32Core::ModCtrl) != 0;
}

// --- Key bindings: a row serves its key in its modifier class when its condition holds
// (no condition: always); a key that no row serves goes on. A table has one row for a
// key in a class.
struct TKeyBinding {
  int32_t Key;
  TModClass Class;
  bool (*Applies)();
  void (*Action)();
};

bool Serve(std::span<const TKeyBinding> Table, const TKeyEvent& Event) {
  const TModClass Class = ModifierClass(Event.Modifiers);
  for (const TKeyBinding& Row : Table) {
    if (Row.Key != Event.KeyCode || Row.Class != Class) continue;
    if (Row.Applies != nullptr && !Row.Applies()) return false;
    Row.Action();
    return true;
  }
  return false;
}

// Function key N (1..12).
constexpr int32_t FKey(int32_t N) { return UnitWin32Core::KeyF1 + N - 1; }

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
constexpr TKeyBinding PageKey(int32_t Key, TModClass Class) {
  return {Key, Class, NotShown<Page>, Show<Page>};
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

// --- Window size actions. Without a window only the configured sizes change.

// The configured size corrected to the logical screen's aspect.
void CorrectAspect() {
  Globals::TSize& S = Globals::ScreenSize;
  const int32_t LW = Globals::ScreenWidth > 0 ? Globals::ScreenWidth : 1;
  const int32_t LH = Globals::ScreenHeight > 0 ? Globals::ScreenHeight : 1;
  if (S.Width < S.Height)
    S.Height = int32_t(int64_t(S.Width) * LH / LW);
  else
    S.Width = int32_t(int64_t(LW) * S.Height / LH);
}

void ApplyConfiguredSize() {
  Globals::ViewSize = Globals::ScreenSize;
  if (HasWindow) UnitWin32Core::ApplyWindowSize();
}

void CorrectSize() {
  if (Globals::Fullscreen) return;
  CorrectAspect();
  ApplyConfiguredSize();
  Status("Size corrected");
}

void DoubleSize() {
  if (Globals::Fullscreen) return;
  Globals::ScreenSize.Width *= 2;
  Globals::ScreenSize.Height *= 2;
  ApplyConfiguredSize();
  Status("Size doubled");
}

void ResetSize() {
  Globals::ScreenSize = Globals::BaseScreenSize;
  Globals::ViewSize = Globals::ScreenSize;
  if (HasWindow) UnitWin32Core::ResetWindowSize();
  Status("Size reseted");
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
    ApplyConfiguredSize();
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
  Globals::LockSound();
  TEngineTrack& Track = *Globals::Track;
  if (Step < 0 && Track.Speed > 1) --Track.Speed;
  if (Step > 0 && Track.Speed < 255) ++Track.Speed;
  const int32_t Speed = Track.Speed;
  Globals::UnlockSound();
  Status("Speed set to " + Globals::IntToStr(Speed) + " frames per row");
}

template <int32_t Step>
void ChangeGlobalVolume() {
  Globals::LockSound();
  TEngineTrack& Track = *Globals::Track;
  int32_t Volume = Track.GlobalVolume + Step;
  if (Volume < 0) Volume = 0;
  if (Volume > 255) Volume = 256;
  Track.GlobalVolume = Volume;
  Globals::UnlockSound();
  Status("Global volume set to " + Globals::IntToStr(Volume / 2));
}

template <int32_t Channel>
void ToggleMute() {
  Globals::LockSound();
  TEngineTrack& Track = *Globals::Track;
  if (Track.ChannelCount > Channel && Channel < int32_t(Track.PatternChannels.size()) &&
      Channel < int32_t(Track.ChannelSettings.size()) && Track.PatternChannels[size_t(Channel)]) {
    TEngineChannel& Playing = *Track.PatternChannels[size_t(Channel)];
    Playing.Muted = !Playing.Muted;
    Track.ChannelSettings[size_t(Channel)].Mute = Playing.Muted;
    Track.Modified = true;
  }
  Globals::UnlockSound();
}

// F5: the info page, and the song from its start unless it plays.
void ShowInfoAndPlay() {
  Pages::Show(pgInfo);
  if (!Globals::Track->Playing) Globals::PrepareToPlay();
  Globals::LockSound();
  if (!Globals::Track->Playing) Globals::PlaySong();
  Globals::UnlockSound();
}

// Ctrl+F5: the song from its start, also while it plays.
void PlaySongNow() {
  Globals::PrepareToPlay();
  Globals::LockSound();
  Globals::PlaySong();
  Globals::UnlockSound();
}

void StopPlaying() {
  Globals::LockSound();
  if (Globals::Sound != nullptr) Globals::Sound->ResetMIDIOutput();
  Globals::Track->Playing = false;
  Globals::Track->Stop();
  Globals::UnlockSound();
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
  HandleMouse(Globals::MouseX, Globals::MouseY, UnitWin32Core::MouseNone);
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

using UnitWin32Core::KeyEnter;
using UnitWin32Core::KeyEscape;
using UnitWin32Core::KeyKeypadDivide;
using UnitWin32Core::KeyKeypadEnter;
using UnitWin32Core::KeyKeypadMultiply;

const TKeyBinding AlwaysKeys[] = {
    {'d', mcCtrl, nullptr, Globals::ToggleFullscreen},
    {'e', mcCtrl, nullptr, RefreshScreenAndFiles},
    {'m', mcCtrl, nullptr, ToggleMouse},
    {'q', mcCtrl, nullptr, Dialog::ConfirmExit},
    {KeyEnter, mcAlt, nullptr, Globals::ToggleFullscreen},
    {KeyKeypadEnter, mcAlt, nullptr, Globals::ToggleFullscreen},
};

const TKeyBinding Hotkeys[] = {
    {'a', mcCtrlShift, nullptr, ResetZoom},
    {'c', mcCtrlShift, nullptr, CorrectSize},
    {'d', mcCtrlShift, nullptr, DoubleSize},
    {'e', mcCtrlShift, nullptr, ToggleStartEndEffects},
    {'f', mcCtrlShift, nullptr, ToggleScreenTextureFilter},
    {'r', mcCtrlShift, nullptr, ToggleResizeMode},
    {'s', mcCtrlShift, nullptr, ResetSize},
    {'t', mcCtrlShift, nullptr, ToggleFontTextureFilter},
    {'x', mcCtrlShift, nullptr, ResetRotation},
    {'y', mcCtrlShift, nullptr, ToggleAutoRotation},

    {'g', mcCtrl, nullptr, Dialog::ShowSamplesReloaded},
    {'i', mcCtrl, nullptr, ReinitSoundcard},
    {'n', mcCtrl, nullptr, DialogNewSong::Show},
    {'p', mcCtrl, nullptr, Dialog::ShowSongLength},
    {'s', mcCtrl, nullptr, MenuActions::SaveCurrent},
    {KeyKeypadDivide, mcCtrl, nullptr, ChangeSpeed<-1>},
    {KeyKeypadMultiply, mcCtrl, nullptr, ChangeSpeed<+1>},
    PageKey<pgAbout>(FKey(1), mcCtrl),
    PageKey<pgSampleLibrary>(FKey(3), mcCtrl),
    PageKey<pgInstrumentLibrary>(FKey(4), mcCtrl),
    {FKey(5), mcCtrl, nullptr, PlaySongNow},
    PageKey<pgModularEditor>(FKey(9), mcCtrl),
    {FKey(11), mcCtrl, nullptr, Show<pgSystemInfo>}, // the report is rebuilt on the page too
    PageKey<pgPalette>(FKey(12), mcCtrl),

    {KeyKeypadDivide, mcAlt, nullptr, ChangeGlobalVolume<-2>},
    {KeyKeypadMultiply, mcAlt, nullptr, ChangeGlobalVolume<+2>},
    {FKey(1), mcAlt, nullptr, ToggleMute<0>},
    {FKey(2), mcAlt, nullptr, ToggleMute<1>},
    {FKey(3), mcAlt, nullptr, ToggleMute<2>},
    {FKey(4), mcAlt, nullptr, ToggleMute<3>},
    {FKey(5), mcAlt, nullptr, ToggleMute<4>},
    {FKey(6), mcAlt, nullptr, ToggleMute<5>},
    {FKey(7), mcAlt, nullptr, ToggleMute<6>},
    {FKey(8), mcAlt, nullptr, ToggleMute<7>},

    PageKey<pgMIDIScreen>(FKey(1), mcShift),
    PageKey<pgSettings>(FKey(5), mcShift),
    {FKey(6), mcShift, nullptr, Globals::PlayFromOrder},
    PageKey<pgMessageEditor>(FKey(9), mcShift),

    PageKey<pgHelp>(FKey(1), mcPlain),
    PageKey<pgPatternEditor>(FKey(2), mcPlain),
    {FKey(3), mcPlain, nullptr, ShowSampleList},
    PageKey<pgInstrumentList>(FKey(4), mcPlain),
    {FKey(5), mcPlain, nullptr, ShowInfoAndPlay},
    {FKey(6), mcPlain, nullptr, Globals::PlayPattern},
    {FKey(7), mcPlain, nullptr, Globals::PlayFromCursor},
    {FKey(8), mcPlain, nullptr, StopPlaying},
    PageKey<pgLoadModule>(FKey(9), mcPlain),
    PageKey<pgSaveModule>(FKey(10), mcPlain),
    // On the order list already, F11 goes to the page, which toggles its drum view.
    {FKey(11), mcPlain, NotShown<pgOrderList>, MenuActions::ShowOrderList},
    PageKey<pgVariables>(FKey(12), mcPlain),
};

const TKeyBinding UnusedKeys[] = {
    {KeyEscape, mcShift, nullptr, OpenTopMenu},
    {KeyEscape, mcPlain, NoMenuOpen, CustomMenu::OpenMainMenu},
    {KeyKeypadDivide, mcPlain, nullptr, StepDown<Globals::CurrentOctave, 9>},
    {KeyKeypadDivide, mcShift, nullptr, StepDown<Globals::CurrentInstrument, 255>},
    {KeyKeypadMultiply, mcPlain, nullptr, StepUp<Globals::CurrentOctave, 9>},
    {KeyKeypadMultiply, mcShift, nullptr, StepUp<Globals::CurrentInstrument, 255>},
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

void HandleKey(const TKeyEvent& Event) {
  Globals::Redraw = true;
  if (!Event.FromMIDI) {
    if (Serve(AlwaysKeys, Event) || GiveToDialogOrMenu(Event)) return;
    if (Serve(Hotkeys, Event)) {
      Globals::Redraw = true;
      return;
    }
  }
  const bool Used = Pages::HandleKey(Event);
  if (!Used && !Event.FromMIDI) Serve(UnusedKeys, Event);
  Globals::Redraw = true;
}

void HandleMouse(int32_t X, int32_t Y, int32_t Code) {
  if (!Globals::MouseActive) return;
  Globals::MouseXFloat = float(X);
  Globals::MouseYFloat = float(Y);
  if (CtrlHeld(CPAL::GetModifierState())) {
    switch (Code) {
    case UnitWin32Core::MouseLeft:
      Globals::RotationReset = false;
      Globals::RotationX += float(X - MouseAnchorX);
      Globals::RotationY += float(Y - MouseAnchorY);
      Globals::WrapAngle(&Globals::RotationX);
      Globals::WrapAngle(&Globals::RotationY);
      MouseAnchorX = X;
      MouseAnchorY = Y;
      return;
    case UnitWin32Core::MouseMiddle:
      Globals::ZoomTarget = 0.0f;
      return;
    case UnitWin32Core::MouseRight:
      Globals::RotationReset = true;
      Globals::AutoRotation = false;
      MouseAnchorX = X;
      MouseAnchorY = Y;
      return;
    case UnitWin32Core::MouseWheelDown:
    case UnitWin32Core::MouseWheelUp: {
      float Zoom = Globals::ZoomTarget + (Code == UnitWin32Core::MouseWheelDown ? 0.1f : -0.1f);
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
  const int32_t LogicalX = int32_t(int64_t(X - Globals::ViewportX) * Globals::ScreenWidth / ViewW);
  const int32_t LogicalY = int32_t(int64_t(Y - Globals::ViewportY) * Globals::ScreenHeight / ViewH);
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
