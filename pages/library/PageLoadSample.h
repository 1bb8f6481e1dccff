// Page 15, "Sample Library (Ctrl-F3)": sample files and the samples of modules opened as
// libraries, each previewed through the song's preview slot 257 (its parameters, its
// waveform, the note keys) and loaded or copied into the sample list's selected slot.
#pragma once
#include <cstdint>
#include <string>

#include "pages/library/LibraryBrowser.h"
#include "shell/pages/Pages.h"
#include "shell/window/UnitWin32Core.h"

class TCustomControl;
class TEngineSample;

namespace PageLoadSample {

// The song's slot that previews the selected sample.
constexpr int32_t PreviewSlot = 257;

// The listed folder, the opened module and the check thread; the module's song is the
// page's library song.
LibraryBrowser::TLibraryBrowser& Browser();

// Lists the folder when it changed (always with Rescan), or the opened module's slots.
void ReadDirectory(bool Rescan);
// Plays the note key Char on the preview sample; false when it plays nothing.
bool PlayPreviewNote(int32_t Char);

// The texts of a sample's values.
std::string LoopModeText(bool On, bool PingPong, bool Backwards);
std::string QualityText(const TEngineSample* Sample);
std::string ResamplingText(uint8_t Mode);

// Shows the sample's values (nil: none) and copies it into the preview slot.
void ShowSampleInfo(const TEngineSample* Sample);
// The file list's keys: Delete outside slot mode asks to delete the selected row when
// it is a file; on a folder row it asks nothing.
bool OnFileListKey(TCustomControl* Sender, const UnitWin32Core::TKeyEvent& Event, bool Focused);

// Drawn under the row lock, the playing voices' marks over the waveform. Its keys: MIDI
// notes and Alt+N before its controls, the note keys they leave after them. Every
// frame: a redraw when the check thread changed what page 15 shows.
extern const Pages::TPageRecord Record;

} // namespace PageLoadSample
