// The program's settings: their built-in defaults, config.ini (where it lives, reading
// and writing it), the command line and the first-start test.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/GUID.h"
#include "shell/core/SettingsTable.h"

class TINI;

namespace Globals {

// The program's folder (from the executable's path) with a trailing '/'; config.ini
// and font.cfg are looked for there and the file browsers start there.
extern std::string ProgramDirectory;
extern std::string ModulesDirectory;
extern std::string SamplesDirectory;
extern std::string InstrumentsDirectory;

// Section "global" (the screen's own keys, the window's sizes and the edit position are
// declared with the screen's state: shell/Globals.h, shell/screen/ScreenState.h; the
// module browser's ZIP switch "docheckzip" is the recogniser's own:
// FormatChecker::DoCheckZIP).
extern bool CheckMouse;            // kept and written back
extern bool NoFrame;               // kept and written back
extern int32_t KeyboardType;       // note-entry layout: 0 QWERTY, 1 QWERTZ, 2 AZERTY
extern bool MultichannelPlayback;
extern int32_t FullscreenWidth;
extern int32_t FullscreenHeight;
extern bool Fullscreen;            // start (and be) in full screen
extern bool FlipStereo;
extern bool StartEndEffects;

// Sections "audio" and "audiodevice".
extern int32_t BufferLength;       // ms; clamped to 10..250 when the output is made
extern int32_t BufferCount;        // clamped to 2..100 likewise
extern bool Dithering;
extern int32_t ResamplingLUT;      // one run only: always written back as 0
extern int32_t MaxNNAChannels;
extern int32_t MaxChannelsToMix;
extern int32_t OutputMode;         // 16 wave, 17 ring, 18 low latency, other values silent
extern int32_t OutputDevice;
extern TGUID OutputDeviceGUID;
extern int32_t SampleRate;
extern int32_t Bits;               // 33, 65, 81: float output of 32, 64, 80 bits
extern int32_t Channels;
extern int32_t Resampling;
extern int32_t ResamplingPoints;

// Section "patterneditor".
extern bool CentraliseCursor;
extern bool HighlightCurrentRow;
extern bool ContinuousPatternView; // key "continuonspatternview"

// Section "midiin".
extern bool MIDIInEnabled;
extern bool MIDIInRecord;
extern bool MIDIInRecordNoteOff;
extern bool MIDIInRecordPitchBend;
extern bool MIDIInRecordVelocity;
extern bool MIDIInRecordDelay;
extern int32_t MIDIInDevice;
extern int32_t MIDIInRecordStart; // MIDI trigger: 0 none, 1 a note starts the pattern, 2 the song
extern int32_t MIDIInPitchBendDepth;

// Section "dircache".
extern bool DirCacheSave;

// The command line's module file ("" for none), and the pending file operations the
// engine set-up starts with.
extern std::string CommandLineFileName;
extern std::string FileName; // the current module's file name
extern std::string LoadFileName;
extern bool LoadPending;
extern std::string SaveFileName;
extern bool SavePending;
extern bool ClearPending;

// The folder that holds config.ini: the program's folder when it is writable, otherwise
// $XDG_CONFIG_HOME/ombrivaster/ (by default ~/.config/ombrivaster/, made when missing).
// Ends in '/'.
std::string ConfigDirectory();
std::string ConfigFileName();
// The rule behind ConfigDirectory, for a given program folder and environment
// (XDGConfigHome and Home may be empty).
std::string ResolveConfigDirectory(const std::string& ProgramDir, const std::string& XDGConfigHome,
                                   const std::string& Home);

// The unit start-up of the settings: program folder, screen ratios and the first-start
// test (Args: the command line). The settings' defaults come with ResetSettings.
void InitConfigUnit(const std::vector<std::string>& Args);
// Sets ShowSettingsAtStart when an argument is CONFIG or CONFIGURATION (sign ignored).
void ParseConfigSwitch(const std::vector<std::string>& Args);

void SetDefaultDirectories();

// The rows of config.ini's program settings, in the order a fresh file has them.
std::span<const SettingsTable::TSetting> Settings();
// The rows other code finds by name (the settings page binds its controls to them).
enum TSettingId : int32_t {
  siNone,
  siDithering,
  siBufferCount,
  siBufferLength,
  siResamplingLUT,
  siMaxNNAChannels,
  siMaxChannelsToMix,
  siMIDIInEnabled,
  siMIDIInRecordNoteOff,
  siMIDIInRecordVelocity,
  siMIDIInRecordDelay,
  siMIDIInRecordPitchBend,
  siMIDIInPitchBendDepth,
  siDirCacheSave,
  siDoCheckZIP,
  siMIDIImportScan,
  siMIDIImportFullConvert,
  siMIDIImportRowsPerBeat,
  siMIDIImportPatternSize,
};
const SettingsTable::TSetting& Setting(TSettingId Id);
// config.ini holds the rows of Settings() and the pages' own rows (their records'
// Settings, kept in the order of Pages::CreateOrder): one table, read once at start-up
// (before any page is made) and written in one rewrite by each save. Reading never
// writes the file.
//
// Every setting with a default takes it, the pages' rows too.
void ResetSettings();
// The settings read before the command line and the pages' rows, then the screen ratio
// chosen.
void LoadConfig();
// The window's and screen's keys, after the command line.
void LoadScreenConfig();
// Writes every setting and every page's rows; configured is written as 1, resamplinglut
// as 0.
void SaveConfig();
// Writes Rows alone (a page's explicit save of its own keys).
void SaveConfig(std::span<const SettingsTable::TSetting> Rows);

// The text of a device GUID in config.ini, and back (a text that is not a valid GUID,
// blanks around it trimmed, gives the zero GUID).
std::string GUIDText(const TGUID& G);
TGUID ParseGUIDText(const std::string& Text);

} // namespace Globals
