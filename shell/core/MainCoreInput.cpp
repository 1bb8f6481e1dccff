// The global input dispatch: every key, mouse and MIDI-input event of the program comes
// through here and goes on to the keys that work everywhere, an open dialog or menu,
// the hotkeys or the current page.
#include <array>
#include <cstdint>
#include <string>

#include "foundation/CPAL.h"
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
#include "shell/pages/PageHooks.h"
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

using UnitWin32Core::TKeyEvent;

constexpr int32_t HotkeyMessageTime = 1000;
constexpr int32_t LastPage = 20;

// Page 2's routines serve the load and save pages and every number without its own.
constexpr int32_t LoadSavePage = 2;

struct TPageInput {
  TPageKeyHandler Key = nullptr;
  TPageMouseHandler Mouse = nullptr;
};
std::array<TPageInput, LastPage + 1> PageInputs;

// The pages with input routines of their own; the others (but 0, 18 and numbers above
// 20) use the load/save page's.
bool HasOwnInput(int32_t Page) {
  switch (Page) {
  case 1: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 14:
  case 15: case 16: case 17: case 19: case 20:
    return true;
  default:
    return false;
  }
}

bool TakesNoInput(int32_t Page) { return Page == 0 || Page == 18 || Page > LastPage; }

const TPageInput* PageInput(int32_t Page) {
  if (TakesNoInput(Page)) return nullptr;
  return &PageInputs[size_t(HasOwnInput(Page) ? Page : LoadSavePage)];
}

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

void Status(const std::string& Text) { Globals::ShowStatusMessage(Text, HotkeyMessageTime); }

std::string EnabledText(bool On) { return On ? "enabled" : "disabled"; }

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

// --- Song actions under the engine lock.

void ChangeSpeed(int32_t Step) {
  Globals::LockSound();
  TEngineTrack& Track = *Globals::Track;
  if (Step < 0 && Track.Speed > 1) --Track.Speed;
  if (Step > 0 && Track.Speed < 255) ++Track.Speed;
  const int32_t Speed = Track.Speed;
  Globals::UnlockSound();
  Status("Speed set to " + Globals::IntToStr(Speed) + " frames per row");
}

void ChangeGlobalVolume(int32_t Step) {
  Globals::LockSound();
  TEngineTrack& Track = *Globals::Track;
  int32_t Volume = Track.GlobalVolume + Step;
  if (Volume < 0) Volume = 0;
  if (Volume > 255) Volume = 256;
  Track.GlobalVolume = Volume;
  Globals::UnlockSound();
  Status("Global volume set to " + Globals::IntToStr(Volume / 2));
}

void ToggleMute(int32_t Channel) {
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

void StopPlaying() {
  Globals::LockSound();
  if (Globals::Sound != nullptr) Globals::Sound->ResetMIDIOutput();
  Globals::Track->Playing = false;
  Globals::Track->Stop();
  Globals::UnlockSound();
}

void QuickSave() {
  const std::string Name = Globals::Trim(Globals::FileName);
  if (!Name.empty() && Globals::Track->SaveInPlace) {
    Globals::SaveFileName = Globals::FileName;
    Globals::SavePending = true;
  } else {
    Globals::Page = 3;
    PageLoadSaveModule::Activate();
  }
}

// A page switch: false (the key goes on) when the page is already current.
bool SwitchTo(int32_t Page, void (*Activate)() = nullptr) {
  if (Globals::Page == Page) return false;
  Globals::Page = Page;
  if (Activate != nullptr) Activate();
  return true;
}

// The screen-texture actions change the GL textures only while a window shows them.
void ApplyScreenTextureFilter() {
  if (HasWindow && Globals::ScreenFramebufferInfo.Texture != 0)
    Globals::SetTextureFilter(Globals::ScreenFramebufferInfo.Texture, Globals::FBOTextureInterpolation);
}

void ApplyFontTextureFilter() {
  if (!HasWindow) return;
  if (Globals::FontAtlasInfo.Texture != 0)
    Globals::SetTextureFilter(Globals::FontAtlasInfo.Texture, Globals::TextureInterpolation);
  Globals::PaintMouseCursor();
}

// The hotkey table; true when the key was served.
bool ServeHotkey(const TKeyEvent& Event) {
  using namespace UnitWin32Core;
  const TModClass Class = ModifierClass(Event.Modifiers);
  const int32_t Key = Event.KeyCode;

  if (Class == mcCtrlShift) {
    switch (Key) {
    case 'a':
      Globals::ZoomTarget = 0.0f;
      Status("Zoom factor reseted");
      return true;
    case 'c':
      if (!Globals::Fullscreen) {
        CorrectAspect();
        ApplyConfiguredSize();
        Status("Size corrected");
      }
      return true;
    case 'd':
      if (!Globals::Fullscreen) {
        Globals::ScreenSize.Width *= 2;
        Globals::ScreenSize.Height *= 2;
        ApplyConfiguredSize();
        Status("Size doubled");
      }
      return true;
    case 'e':
      Globals::StartEndEffects = !Globals::StartEndEffects;
      Status("Start end effects are now " + EnabledText(Globals::StartEndEffects));
      return true;
    case 'f':
      Globals::FBOTextureInterpolation = !Globals::FBOTextureInterpolation;
      ApplyScreenTextureFilter();
      Status("FBO texture interpolation is now " + EnabledText(Globals::FBOTextureInterpolation));
      return true;
    case 'r':
      ToggleResizeMode();
      return true;
    case 's':
      Globals::ScreenSize = Globals::BaseScreenSize;
      Globals::ViewSize = Globals::ScreenSize;
      if (HasWindow) UnitWin32Core::ResetWindowSize();
      Status("Size reseted");
      return true;
    case 't':
      Globals::TextureInterpolation = !Globals::TextureInterpolation;
      ApplyFontTextureFilter();
      Status("Texture interpolation is now " + EnabledText(Globals::TextureInterpolation));
      return true;
    case 'x':
      Globals::RotationReset = true;
      Globals::AutoRotation = false;
      Status("3D rotation reseted");
      return true;
    case 'y':
      Globals::AutoRotation = !Globals::AutoRotation;
      if (Globals::AutoRotation) {
        Globals::RotationReset = false;
        Status("Automatic 3D rotation is now enabled");
      } else {
        Globals::RotationReset = true;
        Status("Automatic 3D rotation is now disabled");
      }
      return true;
    default:
      return false;
    }
  }

  if (Class == mcCtrl) {
    switch (Key) {
    case 'g':
      Dialog::ShowSamplesReloaded();
      return true;
    case 'i':
      ReinitSound(false);
      Dialog::ShowSoundcardReinitialized();
      return true;
    case 'n':
      DialogNewSong::Show();
      return true;
    case 'p':
      Dialog::ShowSongLength();
      return true;
    case 's':
      QuickSave();
      return true;
    case KeyKeypadDivide:
      ChangeSpeed(-1);
      return true;
    case KeyKeypadMultiply:
      ChangeSpeed(+1);
      return true;
    case KeyF1:
      return SwitchTo(17, PageAbout::Activate);
    case KeyF1 + 2:
      return SwitchTo(15);
    case KeyF1 + 3:
      return SwitchTo(16);
    case KeyF1 + 4:
      Globals::PrepareToPlay();
      Globals::LockSound();
      Globals::PlaySong();
      Globals::UnlockSound();
      return true;
    case KeyF1 + 8:
      return SwitchTo(20, PageModularEditor::Activate);
    case KeyF1 + 10:
      Globals::Page = 19;
      PageSystemInfo::Refresh();
      return true;
    case KeyF1 + 11:
      return SwitchTo(12);
    default:
      return false;
    }
  }

  if (Class == mcAlt) {
    if (Key == KeyKeypadDivide) {
      ChangeGlobalVolume(-2);
      return true;
    }
    if (Key == KeyKeypadMultiply) {
      ChangeGlobalVolume(+2);
      return true;
    }
    if (Key >= KeyF1 && Key <= KeyF1 + 7) {
      ToggleMute(Key - KeyF1);
      return true;
    }
    return false;
  }

  if (Class == mcShift) {
    switch (Key) {
    case KeyF1:
      return SwitchTo(10);
    case KeyF1 + 4:
      return SwitchTo(13);
    case KeyF1 + 5:
      Globals::PlayFromOrder();
      return true;
    case KeyF1 + 8:
      return SwitchTo(7);
    default:
      return false;
    }
  }

  if (Class == mcPlain) {
    switch (Key) {
    case KeyF1:
      return SwitchTo(8, PageHelp::Activate);
    case KeyF1 + 1:
      return SwitchTo(4);
    case KeyF1 + 2:
      if (Globals::Page == 6) {
        Globals::SampleListViewFlag = !Globals::SampleListViewFlag;
      } else {
        Globals::SampleListViewFlag = false;
        Globals::Page = 6;
      }
      return true;
    case KeyF1 + 3:
      return SwitchTo(5);
    case KeyF1 + 4:
      Globals::Page = 1;
      if (!Globals::Track->Playing) Globals::PrepareToPlay();
      Globals::LockSound();
      if (!Globals::Track->Playing) Globals::PlaySong();
      Globals::UnlockSound();
      return true;
    case KeyF1 + 5:
      Globals::PlayPattern();
      return true;
    case KeyF1 + 6:
      Globals::PlayFromCursor();
      return true;
    case KeyF1 + 7:
      StopPlaying();
      return true;
    case KeyF1 + 8:
      return SwitchTo(2, PageLoadSaveModule::Activate);
    case KeyF1 + 9:
      return SwitchTo(3, PageLoadSaveModule::Activate);
    case KeyF1 + 10:
      if (Globals::Page == 11) return false;
      PageOrderEditor::DrumView = false;
      Globals::Page = 11;
      return true;
    case KeyF1 + 11:
      return SwitchTo(14);
    default:
      return false;
    }
  }
  return false;
}

// Escape and the keypad's / and * that the page left unused.
void ServeUnusedKey(const TKeyEvent& Event) {
  using namespace UnitWin32Core;
  const TModClass Class = ModifierClass(Event.Modifiers);
  switch (Event.KeyCode) {
  case KeyEscape:
    if (Class == mcShift) {
      CustomMenu::CloseAll();
      CustomTopMenu::Open();
    } else if (Class == mcPlain && CustomMenu::Count == 0) {
      CustomMenu::OpenMainMenu();
    }
    break;
  case KeyKeypadDivide:
    if (Class == mcPlain) {
      if (--Globals::CurrentOctave < 0) Globals::CurrentOctave = 9;
    } else if (Class == mcShift) {
      if (--Globals::CurrentInstrument < 0) Globals::CurrentInstrument = 255;
    }
    break;
  case KeyKeypadMultiply:
    if (Class == mcPlain) {
      if (++Globals::CurrentOctave > 9) Globals::CurrentOctave = 0;
    } else if (Class == mcShift) {
      if (++Globals::CurrentInstrument > 255) Globals::CurrentInstrument = 0;
    }
    break;
  default:
    break;
  }
}

// Ctrl+E: the screen and the file identification again.
void RefreshScreenAndFiles() {
  if (HasWindow) Globals::ResetGLState();
  DirCache::Clear();
  PageLoadSaveModule::ReadDirectory(true);
  PageLoadSample::ReadDirectory(true);
  PageLoadInstrument::ReadDirectory(true);
  Globals::Redraw = true;
}

} // namespace

void SetPageInput(int32_t Page, TPageKeyHandler Key, TPageMouseHandler Mouse) {
  if (Page < 0 || Page > LastPage) return;
  PageInputs[size_t(Page)] = {Key, Mouse};
}

TPageKeyHandler PageKeyHandler(int32_t Page) {
  const TPageInput* Input = PageInput(Page);
  return Input != nullptr ? Input->Key : nullptr;
}

TPageMouseHandler PageMouseHandler(int32_t Page) {
  const TPageInput* Input = PageInput(Page);
  return Input != nullptr ? Input->Mouse : nullptr;
}

void HandleKey(const TKeyEvent& Event) {
  using namespace UnitWin32Core;
  Globals::Redraw = true;
  if (!Event.FromMIDI) {
    const TModClass Class = ModifierClass(Event.Modifiers);
    if (Class == mcCtrl) {
      switch (Event.KeyCode) {
      case 'd':
        Globals::ToggleFullscreen();
        return;
      case 'e':
        RefreshScreenAndFiles();
        return;
      case 'm':
        Globals::MouseActive = !Globals::MouseActive;
        HandleMouse(Globals::MouseX, Globals::MouseY, MouseNone);
        return;
      case 'q':
        Dialog::ConfirmExit();
        return;
      default:
        break;
      }
    }
    if (Class == mcAlt && IsEnterKey(Event.KeyCode)) {
      Globals::ToggleFullscreen();
      return;
    }
    if (Dialog::Count > 0) {
      Dialog::HandleKey(Event);
      return;
    }
    if (CustomMenu::Count > 0) {
      CustomMenu::HandleKey(Event);
      return;
    }
    if (CustomTopMenu::Shown()) {
      CustomTopMenu::HandleKey(Event);
      return;
    }
    if (CustomPopupMenu::Count > 0) {
      CustomPopupMenu::HandleKey(Event);
      return;
    }
    if (ServeHotkey(Event)) {
      Globals::Redraw = true;
      return;
    }
  }
  const TPageKeyHandler Page = PageKeyHandler(Globals::Page);
  const bool Used = Page != nullptr && Page(Event);
  if (!Used && !Event.FromMIDI) ServeUnusedKey(Event);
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
  const TPageMouseHandler Page = PageMouseHandler(Globals::Page);
  if (Page != nullptr) Page(X, Y, Code);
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
