// The main core's steps that reach into the window, the screen and the pages, kept in
// one place. A step whose part of the program does not exist yet is an empty named step.
#pragma once

namespace MainCore::Steps {

// --- Start-up.
// The screen's part of the UI state: palette, cursor art, last drawn page, frame
// counters and the view's rotation.
void ResetScreenUIState();
// font.cfg beside the program, or the built-in font.
void LoadFont();
// The view's state for the first frame: opening effect, rotation, zoom.
void ResetFrameState();
// Single instance, window, GL context and entry points; false ends the program.
bool InitWindow();
void LoadDirCache();
// Fixed GL state, palette, cursor, splash, font atlas, batches, screen framebuffer.
void CreateScreenResources();
// The catalogue of output modes and devices.
void BuildSoundModes();
void CreatePages();
void CreateDialogsAndMenus();

// --- The engine set-up's calls into pages and the window.
void* MainWindowHandle();
void ReadModuleDirectory();
void ReadSampleAndInstrumentDirectories();
// The pages that show song data take the new song.
void SongChanged();
// A song was loaded: the pattern editor shows it in the view of its type.
void SongFormatChanged();
void RefreshSettingsPage();
void ActivateLoadPage();

// --- A frame.
// Window messages; false when the window layer failed.
bool ProcessMessages();
void ShowPendingProgress();
void PatternEditorIdle();
void OpenMIDIInput();
void CloseMIDIInput();

// --- Shut-down.
void FreeScreenResources();
void DestroyDialogs();
void DestroyPages();
void SaveDirCache();
void DoneWindow();

} // namespace MainCore::Steps
