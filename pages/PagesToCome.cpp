// The records of the pages not built yet, and their routines that the shell calls by
// name: each page (or dialog) replaces its part here with its own when it comes.
#include "pages/PagesToCome.h"

#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"

using namespace Pages;

namespace PageEmpty {
// Complete as it is: the empty page clears the title and uses no key.
const TPageRecord Record = {.Number = pgEmpty};
} // namespace PageEmpty

namespace PageInfo {
const TPageRecord Record = {.Number = pgInfo, .Title = "Info Page (F5)", .AlwaysRedraw = true};
} // namespace PageInfo

namespace PageLoadSaveModule {
void Activate() {}                     // the load/save page fills this in
void ReadDirectory(bool /*Rescan*/) {} // likewise

const TPageRecord LoadRecord = {
    .Number = pgLoadModule, .Title = "Load Module (F9)", .Activate = Activate, .ReadDirectory = ReadDirectory};
const TPageRecord SaveRecord = {.Number = pgSaveModule, .Title = "Save Module (F10)", .Activate = Activate};
} // namespace PageLoadSaveModule

namespace PageInstrumentList {
const TPageRecord Record = {.Number = pgInstrumentList, .Title = "Instrument List (F4)", .AlwaysRedraw = true};
} // namespace PageInstrumentList

namespace PageMessageEditor {
const TPageRecord Record = {.Number = pgMessageEditor, .Title = "Message Editor (Shift-F9)"};
} // namespace PageMessageEditor

namespace PageHelp {
void Activate() {}    // the help page fills this in
void RebuildText() {} // likewise

const TPageRecord Record = {.Number = pgHelp,
                            .Title = "Help (F1)",
                            .Activate = Activate,
                            .Refresh = RebuildText,
                            .KeepsLastDrawnPage = true};
} // namespace PageHelp

namespace PageMIDIOutputConfiguration {
const TPageRecord Record = {.Number = pgMIDIOutputConfiguration, .Title = "MIDI Output Configuration"};
} // namespace PageMIDIOutputConfiguration

namespace PageMIDIScreen {
const TPageRecord Record = {.Number = pgMIDIScreen, .Title = "MIDI Screen (Shift-F1)"};
} // namespace PageMIDIScreen

namespace PagePalette {
const TPageRecord Record = {.Number = pgPalette, .Title = "Palette Configuration (Ctrl-F12)"};
} // namespace PagePalette

namespace PageSettings {
const TPageRecord Record = {.Number = pgSettings, .Title = "Settings (Shift-F5)"};
} // namespace PageSettings

namespace PageLoadSample {
void ReadDirectory(bool /*Rescan*/) {} // the sample library page fills this in

const TPageRecord Record = {.Number = pgSampleLibrary,
                            .Title = "Sample Library (Ctrl-F3)",
                            .ReadDirectory = ReadDirectory,
                            .AlwaysRedraw = true,
                            .ShowsVoices = true};
} // namespace PageLoadSample

namespace PageLoadInstrument {
void ReadDirectory(bool /*Rescan*/) {} // the instrument library page fills this in

const TPageRecord Record = {
    .Number = pgInstrumentLibrary, .Title = "Instrument Library (Ctrl-F4)", .ReadDirectory = ReadDirectory};
} // namespace PageLoadInstrument

namespace PageAbout {
void Activate() { Globals::Page = pgAbout; } // the about page fills in the rest

const TPageRecord Record = {
    .Number = pgAbout, .Title = "About (Alt+F1)", .Activate = Activate, .KeepsLastDrawnPage = true};
} // namespace PageAbout

namespace PageSampleEditor {
// Complete as it is: the placeholder shows its title and takes no input.
const TPageRecord Record = {.Number = pgSampleEditor, .Title = "Sample Editor"};
} // namespace PageSampleEditor

namespace PageSystemInfo {
void Refresh() {} // the system-information page fills this in

const TPageRecord Record = {
    .Number = pgSystemInfo, .Title = "System Info (Ctrl+F11)", .Activate = Refresh, .Refresh = Refresh};
} // namespace PageSystemInfo

namespace PageModularEditor {
void Activate() {} // the modular editor page fills this in

const TPageRecord Record = {
    .Number = pgModularEditor, .Title = "Modular Editor (Ctrl-F9)", .Activate = Activate, .DrawnBeforeHeader = true};
} // namespace PageModularEditor

namespace DirCache {
void Clear() {}                                     // the directory cache fills this in
void Invalidate(const std::string& /*FileName*/) {} // likewise
} // namespace DirCache

namespace Globals {
bool SampleListViewFlag = false; // the sample list page reads it
} // namespace Globals
