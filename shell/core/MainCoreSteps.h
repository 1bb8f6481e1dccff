// The main core's steps that reach into the window, the screen, the pages and the
// directory cache, kept in one place; the pages are reached through their table
// (shell/pages/Pages.h).
#pragma once
#include <cstdint>
#include <string>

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
// Whether InitWindow's false came from a running instance taking the file over.
bool HandedOver();
void LoadDirCache();
// Fixed GL state, palette, cursor, splash, font atlas, batches, screen framebuffer.
void CreateScreenResources();
// The catalogue of output modes and devices.
void BuildSoundModes();
// Every page's controls, in the pages' order of creation.
void CreatePages();
void CreateDialogsAndMenus();

// --- The engine set-up's calls into pages and the window.
// The window handle the audio outputs are given: none, as no output here needs one.
void* MainWindowHandle();
void ReadModuleDirectory();
// The module browser moved to Directory (the command line's file's folder) and listed.
void ReadModuleDirectoryOf(const std::string& Directory);
void ReadSampleAndInstrumentDirectories();
// The pages that show song data take the new song.
void SongChanged();
// A song was loaded: the pages show it in the view of its type (the pattern editor).
void SongFormatChanged();
// The edit position went back to the song's start: the pages that keep a cursor in the
// song (the pattern editor) put it and their view there.
void EditPositionReset();
void RefreshSettingsPage();
// The load page activated and its directory read again (before the first frame).
void ActivateLoadPage();

// A dropped file or a second start's file (the name as given, and trimmed): a
// pending load, at once or once the user agreed to lose the song's unsaved edits.
void RequestLoad(const std::string& CommandLineFileName, const std::string& LoadFileName);

// --- A frame.
// Window messages; false when the window layer failed.
bool ProcessMessages();
// The rest between frames: until a window event, a second start's file or MIDI
// input arrives, or Milliseconds pass (negative: no limit).
void WaitForEvents(int32_t Milliseconds);
// The refresh rate of the window's display in Hz; 0 when unknown.
int32_t DisplayRefreshRate();
void ShowPendingProgress();
// Every page's idle work (the pattern editor ends a MIDI-triggered recording once the
// song has stopped).
void PatternEditorIdle();
void OpenMIDIInput();
void CloseMIDIInput();

// --- Shut-down.
void FreeScreenResources();
void DestroyDialogs();
// Every page's controls freed, in the pages' order of destruction.
void DestroyPages();
void SaveDirCache();
void DoneWindow();

} // namespace MainCore::Steps
