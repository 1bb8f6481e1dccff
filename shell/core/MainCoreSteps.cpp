// The main core's steps that reach into the window, the screen, the pages (through their
// table) and the directory cache.
#include "shell/core/MainCoreSteps.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "pages/browser/DirCache.h"
#include "pages/loadsave/PageLoadSaveModule.h"
#include "playback/output/EngineSoundCatalogue.h"
#include "shell/Globals.h"
#include "shell/core/FrameCapture.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/MainCore.h"
#include "shell/dialogs/DialogsAndMenus.h"
#include "shell/screen/Font.h"
#include "shell/screen/MainCoreRender.h"
#include "shell/screen/Palette.h"
#include "shell/screen/ScreenState.h"
#include "shell/screen/gl/GLFunctions.h"
#include "shell/screen/gl/GLScreen.h"
#include "shell/dialogs/Dialog.h"
#include "shell/pages/Pages.h"
#include "shell/window/UnitWin32Core.h"
#include "song/EngineTrack.h"

namespace MainCore::Steps {

namespace {

// Joins the window layer, the GL screen and the pages to the main core. InitWindow installs the
// handlers through which window events arrive; several of them only leave a flag in Globals, such
// as Redraw, Terminated or LoadPending, for later work. CreateScreenResources makes GLBackend, or
// the Capture wrapped around it, the current screen, and FreeScreenResources withdraws it again.
// The client size is copied to CPAL after the window is made and after each round of messages.
Screen::TGLScreen GLBackend(&UnitWin32Core::PresentFrame, &UnitWin32Core::PresentArea);
std::unique_ptr<FrameCapture::TCapturingScreen> Capture;

// Handed over as a query, not as a finished record: each call builds a new record from the
// settings as they stand then.
UnitWin32Core::TWindowConfig WindowConfig() {
  UnitWin32Core::TWindowConfig C;
  C.ScreenWidth = Globals::ScreenSize.Width;
  C.ScreenHeight = Globals::ScreenSize.Height;
  C.CharWidth = FontMetrics::CharWidth;
  C.CharHeight = FontMetrics::CharHeight;
  C.ResizeMode = Globals::ResizeMode;
  C.Fullscreen = Globals::Fullscreen;
  C.MIDIInEnabled = Globals::MIDIInEnabled;
  C.MIDIInDevice = Globals::MIDIInDevice;
  C.CommandLineFileName = Globals::CommandLineFileName;
  return C;
}

void InstallWindowHandlers() {
  UnitWin32Core::TWindowHandlers H;
  H.Key = HandleKey;
  H.MouseMoved = MouseMoved;
  H.MouseButton = MouseButton;
  H.FileRequest = [](UnitWin32Core::TFileRequestSource, const std::string& CommandLineFileName,
                     const std::string& LoadFileName) { RequestLoad(CommandLineFileName, LoadFileName); };
  H.MIDIInput = HandleMIDIInput;
  H.CloseRequest = Dialog::ConfirmExit;
  // Quit only raises the flag, so this handler tears nothing down while messages are still being
  // handled.
  H.Quit = [] { Globals::Terminated = true; };
  H.Resized = [](int32_t Width, int32_t Height) {
    SetScreenSize(Width, Height);
    Globals::Redraw = true;
  };
  H.Exposed = [] {
    Globals::Redraw = true;
    Globals::WindowExposed = true;
  };
  H.LoadGL = [](void* (*Loader)(const char*)) { return GL::Load(Loader); };
  UnitWin32Core::SetHandlers(std::move(H));
  UnitWin32Core::SetConfigQuery(WindowConfig);
}

} // namespace

// A dropped file or a second start's file: loaded at once, or after the user agreed
// to lose the song's unsaved edits.
void RequestLoad(const std::string& CommandLineFileName, const std::string& LoadFileName) {
  if (LoadFileName.empty()) return;
  // Both names are stored before the question is put, because the answer's callback reads
  // LoadFileName from Globals.
  Globals::CommandLineFileName = CommandLineFileName;
  Globals::LoadFileName = LoadFileName;
  Globals::Redraw = true;
  // No song counts as nothing to lose, like an unmodified one.
  if (Globals::Track == nullptr || !Globals::Track->Modified) {
    Globals::LoadPending = true;
    return;
  }
  Dialog::AskOKCancel("Current module not saved. Proceed?", [](bool Proceed) {
    // The name is tested again, as it may have been cleared while the dialog was open. A refusal
    // also withdraws a load that was already pending.
    Globals::LoadPending = Proceed && !Globals::LoadFileName.empty();
    Globals::Redraw = true;
  });
}

void ResetScreenUIState() {
  Globals::Palette = Globals::PalettePresets[Globals::DefaultPalettePreset];
  Globals::ApplyPalette();
  Globals::MouseCursorArt = Globals::DefaultMouseCursorArt;
  Globals::LastDrawnPage = -1;
  Globals::ClosingEffect = false;
  Globals::AutoRotation = false;
  Globals::RotationReset = false;
  Globals::FPSCounter = 0;
  Globals::FPSShown = 0;
}

// ProgramDirectory is joined without a separator, so it has to end in one for font.cfg to be found
// beside the program.
void LoadFont() { Globals::LoadFont(Globals::ProgramDirectory + "font.cfg"); }

void ResetFrameState() {
  // With StartEndEffects off the remainder starts at 0, so no opening effect is left to run.
  Globals::StartEffectRemaining = Globals::StartEndEffects ? 1000.0f : 0.0f;
  Globals::ClosingEffectElapsed = 0.0f;
  Globals::RotationX = Globals::RotationY = 0.0f;
  Globals::MouseXFloat = Globals::MouseYFloat = 0.0f;
  Globals::Zoom = Globals::ZoomTarget = 0.0f;
}

// The handlers go in before the window is made, so that LoadGL and the first events find them. On
// failure the function returns before any size is taken over.
bool InitWindow() {
  InstallWindowHandlers();
  if (!UnitWin32Core::InitWindow()) return false;
  // Full screen covers the desktop.
  if (UnitWin32Core::DesktopWidth > 0) Globals::FullscreenWidth = UnitWin32Core::DesktopWidth;
  // A desktop size of 0 or less keeps the earlier full-screen value, for width and height
  // separately.
  if (UnitWin32Core::DesktopHeight > 0) Globals::FullscreenHeight = UnitWin32Core::DesktopHeight;
  CPAL::ClientWidth = UnitWin32Core::ClientWidth;
  CPAL::ClientHeight = UnitWin32Core::ClientHeight;
  return true;
}

bool HandedOver() { return UnitWin32Core::HandedOver(); }

void LoadDirCache() { DirCache::Load(); }

void CreateScreenResources() {
  Screen::InitGL();
  Screen::SetCurrent(&GLBackend);
  // The end-to-end check reads one frame back.
  const char* CaptureFile = std::getenv("OMBRIVASTER_CAPTURE_FRAME");
  if (CaptureFile != nullptr && *CaptureFile != 0) {
    // The capturing screen wraps GLBackend and takes its place; Capture owns it, while the screen
    // layer is given a plain pointer.
    Capture = std::make_unique<FrameCapture::TCapturingScreen>(GLBackend, CaptureFile);
    Screen::SetCurrent(Capture.get());
    FrameCapture::InstallCaptureSignal();
  }
}

void BuildSoundModes() { SystemInfo::BuildSoundModes(); }
void CreatePages() { Pages::CreateControls(); }

void CreateDialogsAndMenus() { DialogsAndMenus::Create(); }

void* MainWindowHandle() { return nullptr; }
void ReadModuleDirectory() { Pages::ReadDirectory(Pages::pgLoadModule, true); }

void ReadModuleDirectoryOf(const std::string& Directory) {
  PageLoadSaveModule::Directory = Directory;
  ReadModuleDirectory();
}

void ReadSampleAndInstrumentDirectories() {
  Pages::ReadDirectory(Pages::pgSampleLibrary, true);
  Pages::ReadDirectory(Pages::pgInstrumentLibrary, true);
}

void SongChanged() { Pages::SongChanged(); }
void SongFormatChanged() { Pages::SongFormatChanged(); }
void EditPositionReset() { Pages::EditPositionReset(); }
void RefreshSettingsPage() { Pages::Refresh(Pages::pgSettings); }

void ActivateLoadPage() {
  Pages::Activate(Pages::pgLoadModule);
  Pages::ReadDirectory(Pages::pgLoadModule, true);
}

bool ProcessMessages() {
  const bool Ok = UnitWin32Core::ProcessMessages();
  CPAL::ClientWidth = UnitWin32Core::ClientWidth;
  CPAL::ClientHeight = UnitWin32Core::ClientHeight;
  return Ok;
}

void WaitForEvents(int32_t Milliseconds) { UnitWin32Core::WaitForEvents(Milliseconds); }
int32_t DisplayRefreshRate() { return UnitWin32Core::DisplayRefreshRate(); }

// The qualifier is needed: inside this namespace the bare name would find this very function,
// which would then call itself without end.
void ShowPendingProgress() { MainCore::ShowPendingProgress(); }
void PatternEditorIdle() { Pages::Idle(); }
void OpenMIDIInput() { UnitWin32Core::OpenMIDIInput(); }
void CloseMIDIInput() { UnitWin32Core::CloseMIDIInput(); }

void FreeScreenResources() {
  // The current screen is cleared first, since it may point to the object that Capture.reset
  // deletes.
  Screen::SetCurrent(nullptr);
  Capture.reset();
  Screen::DoneGL();
}

void DestroyDialogs() { DialogsAndMenus::Destroy(); }
void DestroyPages() { Pages::DestroyControls(); }

void SaveDirCache() { DirCache::Save(); }
void DoneWindow() { UnitWin32Core::DoneWindow(); }

} // namespace MainCore::Steps

namespace Globals {

void ToggleFullscreen() {
  UnitWin32Core::ToggleFullscreenSizes({Fullscreen, ScreenSize.Width, ScreenSize.Height, WindowedScreenSize.Width,
                                        WindowedScreenSize.Height, FullscreenWidth, FullscreenHeight});
  ViewSize = ScreenSize;
  // Without a window only the settings and sizes change. With one, the GL state and the mouse
  // cursor are set up again after the switch.
  if (MainCore::HasWindow) {
    UnitWin32Core::SetFullscreen(Fullscreen);
    ResetGLState();
    CreateMouseCursor();
  }
  Pages::Refresh(Pages::pgSystemInfo);
  Redraw = true;
}

} // namespace Globals
