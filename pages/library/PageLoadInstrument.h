// Page 16, "Instrument Library (Ctrl-F4)": instrument files, the instruments of modules
// opened as libraries and the presets of DLS and SoundFont 2 banks, each previewed
// through the song's preview instrument 260 and loaded or copied into the instrument
// list's selected slot.
#pragma once
#include <cstdint>
#include <string>

#include "pages/library/LibraryBrowser.h"
#include "shell/pages/Pages.h"
#include "shell/window/UnitWin32Core.h"

class TCustomControl;
class TEngineInstrument;
class TEngineInstrumentBank;

namespace PageLoadInstrument {

// The song's instrument slot that previews the selected instrument, and the library
// song's slot the previews are built in; the preview's samples go into the song's
// slots from PreviewSlot on.
constexpr int32_t PreviewSlot = 260;
constexpr int32_t ScratchSlot = 260;

// The bank's presets are listed (the browser's slot mode then lists them).
extern bool BankMode;

LibraryBrowser::TLibraryBrowser& Browser();
TEngineInstrumentBank* Bank();

// Lists the folder when it changed (always with Rescan), or the opened module's slots.
void ReadDirectory(bool Rescan);
// Plays the note key Char on the preview instrument; false when it plays nothing.
bool PlayPreviewNote(int32_t Char);

// "1 Sample" or the count and " Samples".
std::string SamplesText(int32_t Count);

// Makes the song's preview instrument a copy of Instrument (an instrument of the
// library song; nil: empty), built before the engine lock. Take moves the samples'
// content out of the library song instead of copying it. When the memory for the copy
// cannot be had the preview is empty and the status line says so.
void SetPreviewInstrument(TEngineInstrument* Instrument, bool Take);
// The file list's keys: Delete outside slot mode asks to delete the selected row when
// it is a file; on a folder row it asks nothing.
bool OnFileListKey(TCustomControl* Sender, const UnitWin32Core::TKeyEvent& Event, bool Focused);

// Drawn under the row lock. Its keys: MIDI notes and Alt+N before its controls, the
// note keys they leave after them. Every frame: a redraw when the check thread changed
// what page 16 shows.
extern const Pages::TPageRecord Record;

} // namespace PageLoadInstrument
