// The program's settings: defaults, config.ini and the first-start test.
#include "shell/core/GlobalsConfig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "foundation/INI.h"
#include "foundation/QuvaGUIDTools.h"
#include "foundation/QuvaUtils.h"
#include "platform/Process.h"
#include "playback/EngineResampling.h"
#include "playback/output/EngineSoundCatalogue.h"
#include "shell/Globals.h"
#include "shell/pages/Pages.h"
#include "shell/screen/ScreenRatios.h"
#include "shell/screen/ScreenState.h"
#include "shell/window/UnitWin32Core.h"
#include "song/EngineTrack.h"
#include "song/formats/FormatChecker.h"

namespace Globals {

// Set by InitConfigUnit, and needed before ConfigDirectory gives a useful answer.
// SetDefaultDirectories copies it into the three below.
std::string ProgramDirectory;
std::string ModulesDirectory;
std::string SamplesDirectory;
std::string InstrumentsDirectory;

bool CheckMouse = false;
bool NoFrame = false;
int32_t KeyboardType = 0;
bool MultichannelPlayback = false;
int32_t FullscreenWidth = 0;
int32_t FullscreenHeight = 0;
bool Fullscreen = false;
bool FlipStereo = false;
bool StartEndEffects = false;

// These starting values repeat the defaults of their rows in Rows. Change both together, or the
// value in force before a load differs from the one a reset is given.
int32_t BufferLength = 75;
int32_t BufferCount = 4;
bool Dithering = true;
int32_t ResamplingLUT = 0;
int32_t MaxNNAChannels = 128;
int32_t MaxChannelsToMix = 256;
int32_t OutputMode = 16;
int32_t OutputDevice = 0;
TGUID OutputDeviceGUID;
int32_t SampleRate = 44100;
int32_t Bits = 16;
int32_t Channels = 2;
int32_t Resampling = 3;
int32_t ResamplingPoints = 8;

bool CentraliseCursor = false;
bool HighlightCurrentRow = false;
bool ContinuousPatternView = false;

bool MIDIInEnabled = false;
bool MIDIInRecord = false;
bool MIDIInRecordNoteOff = true;
bool MIDIInRecordPitchBend = true;
bool MIDIInRecordVelocity = false;
bool MIDIInRecordDelay = true;
int32_t MIDIInDevice = 0;
int32_t MIDIInRecordStart = 0;
int32_t MIDIInPitchBendDepth = 12;

bool DirCacheSave = false;

std::string CommandLineFileName;
std::string FileName;
std::string LoadFileName;
// While this is set, the capturing screen does not count frames towards its first picture.
bool LoadPending = false;
std::string SaveFileName;
bool SavePending = false;
bool ClearPending = false;

namespace {

// Creating a file in a folder needs both the right to write and the right to enter it, so both are
// asked for. An empty name, a missing path or a plain file gives false.
bool IsWritableDirectory(const std::string& Dir) {
  struct stat St{};
  if (Dir.empty() || stat(Dir.c_str(), &St) != 0 || !S_ISDIR(St.st_mode)) return false;
  return access(Dir.c_str(), W_OK | X_OK) == 0;
}

// Makes every missing folder of Dir (private to the user); true when it exists then.
bool MakeDirectories(const std::string& Dir) {
  // Path grows letter by letter and is created at each slash and at the end: "/a/b" makes "/a/"
  // and then "/a/b". The slash at index 0 is passed over, as the root needs no making.
  std::string Path;
  for (size_t I = 0; I < Dir.size(); ++I) {
    Path += Dir[I];
    if ((Dir[I] == '/' && I > 0) || I + 1 == Dir.size())
      if (mkdir(Path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST was accepted above, and a plain file of that name causes it as well, so the final path
  // is checked to be a folder.
  struct stat St{};
  return stat(Dir.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

// An unset variable and an empty one both give an empty text, which also spares the callers a null
// pointer that std::string must not be built from.
std::string EnvironmentText(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value != nullptr ? std::string(Value) : std::string();
}

// Output rates the drivers and the mixer work with.
constexpr int32_t LeastSampleRate = 8000, MostSampleRate = 192000;
// Larger than any display; a window or full-screen size beyond it is a typing error.
// (The window itself is brought within the screen it opens on.)
constexpr int32_t MostScreenSide = UnitWin32Core::MostClientSide;

// The parameter hides the setting of the same name: what is tested is the value handed in, through
// the Allowed entry of the "bits" row, not the current depth.
bool IsSampleFormat(int32_t Bits) { return SystemInfo::IsOutputDepth(Bits); }

// Window and full-screen sizes: from the screen's base size up.
SettingsTable::TRange ScreenWidths() {
  // A function and not a fixed pair, so that the limits follow BaseScreenSize as it is at the time
  // of the call. The maximum keeps the range from turning upside down if the base size exceeds
  // MostScreenSide.
  return {BaseScreenSize.Width, std::max(MostScreenSide, BaseScreenSize.Width)};
}
SettingsTable::TRange ScreenHeights() {
  return {BaseScreenSize.Height, std::max(MostScreenSide, BaseScreenSize.Height)};
}

// The first-start mark and the chosen screen ratio as config.ini keeps them.
int32_t Configured = 0;
// Only a stopover between the file and the ratio table: LoadConfig and SaveConfig fill them from
// the chosen entry, and LoadConfig hands what it read to SelectScreenRatio. Changing them
// elsewhere does not change the ratio.
int32_t RatioWidth = 16, RatioHeight = 10;

// The chosen entry of the screen ratio table (16:10 when the table is not built yet).
void ChosenRatio(int32_t& W, int32_t& H) {
  W = 16;
  H = 10;
  const size_t I = size_t(ScreenRatioIndex);
  // The sign is tested on the original index, since a negative one has become a huge number in I.
  // An index outside the table leaves 16:10 in place.
  if (ScreenRatioIndex >= 0 && I < ScreenRatios.size()) {
    W = ScreenRatios[I].RatioWidth;
    H = ScreenRatios[I].RatioHeight;
  }
}

// Calls Each with the rows of every page that keeps keys in config.ini, in the pages'
// order of creation.
template <class F> void ForEachPageSettings(F&& Each) {
  // Settings of a page's record is a function that gives its rows, null for a page that keeps no
  // keys; such pages are skipped.
  for (const Pages::TPageNumber Page : Pages::CreateOrder)
    if (const auto Rows = Pages::Record(Page).Settings) Each(Rows());
}

bool IsHexDigit(char C) { return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'F') || (C >= 'a' && C <= 'f'); }

using SettingsTable::roDefault;
using SettingsTable::rsScreen;
using SettingsTable::rsStart;
using SettingsTable::TSetting;

// Every key of the program's settings, in the order a fresh config.ini has them; each
// row's stage says when it is read.
const std::vector<TSetting>& Rows() {
  // Built on the first call and never changed afterwards, so spans and references into it stay
  // valid. The rows point at the live variables, so reading the file fills the settings directly.
  // Section and Key are the names found in users' existing files: a renamed key no longer finds
  // its stored value.
  static const std::vector<TSetting> Table = {
      {.Section = "global", .Key = "configured", .Variable = &Configured, .Default = 0, .Stage = rsStart,
       .MissingIsDefault = true, .WrittenAs = 1},
      {.Section = "global", .Key = "mouseactive", .Variable = &MouseActive, .Default = true, .Stage = rsScreen},
      {.Section = "global", .Key = "drawborder", .Variable = &BorderEnabled, .Default = true, .Stage = rsScreen},
      {.Section = "global", .Key = "textureinterpolation", .Variable = &TextureInterpolation, .Default = false,
       .Stage = rsScreen},
      {.Section = "global", .Key = "fbotextureinterpolation", .Variable = &FBOTextureInterpolation,
       .Default = true, .Stage = rsScreen},
      {.Section = "global", .Key = "startendeffects", .Variable = &StartEndEffects, .Default = false,
       .Stage = rsScreen},
      {.Section = "global", .Key = "fullscreen", .Variable = &Fullscreen, .Default = false, .Stage = rsScreen,
       .MissingIsDefault = true},
      {.Section = "global", .Key = "fullscreenwidth", .Variable = &FullscreenWidth, .Default = 0,
       .Range = ScreenWidths, .Stage = rsScreen},
      {.Section = "global", .Key = "fullscreenheight", .Variable = &FullscreenHeight, .Default = 0,
       .Range = ScreenHeights, .Stage = rsScreen},
      // The window's size starts from the chosen ratio's base size: no default of its own.
      {.Section = "global", .Key = "screenwidth", .Variable = &ScreenSize.Width, .Range = ScreenWidths,
       .Stage = rsScreen},
      {.Section = "global", .Key = "screenheight", .Variable = &ScreenSize.Height, .Range = ScreenHeights,
       .Stage = rsScreen},
      {.Section = "global", .Key = "resizemode", .Variable = &ResizeMode, .Default = true, .Stage = rsScreen},
      {.Section = "global", .Key = "keyboardtype", .Variable = &KeyboardType, .Default = 0},
      {.Section = "global", .Key = "multichannelplayback", .Variable = &MultichannelPlayback, .Default = false},
      {.Section = "global", .Key = "checkmouse", .Variable = &CheckMouse, .Default = false},
      {.Section = "global", .Key = "classicmode", .Variable = &ClassicMode, .Default = true},
      {.Section = "global", .Key = "noframe", .Variable = &NoFrame, .Default = false},
      {.Section = "global", .Key = "flipstereo", .Variable = &FlipStereo, .Default = false, .Stage = rsScreen,
       .MissingIsDefault = true},
      {.Section = "global", .Key = "docheckzip", .Variable = &FormatChecker::DoCheckZIP, .Default = true,
       .Id = siDoCheckZIP},

      {.Section = "audio", .Key = "bufferlength", .Variable = &BufferLength, .Default = 75, .Id = siBufferLength},
      {.Section = "audio", .Key = "buffercount", .Variable = &BufferCount, .Default = 4, .Id = siBufferCount},
      {.Section = "audio", .Key = "dithering", .Variable = &Dithering, .Default = true, .Id = siDithering},

      {.Section = "audiodevice", .Key = "mode", .Variable = &OutputMode, .Default = 16},
      {.Section = "audiodevice", .Key = "device", .Variable = &OutputDevice, .Default = 0},
      {.Section = "audiodevice", .Key = "deviceguid", .Variable = &OutputDeviceGUID},
      {.Section = "audiodevice", .Key = "samplerate", .Variable = &SampleRate, .Default = 44100,
       .Least = LeastSampleRate, .Most = MostSampleRate},
      {.Section = "audiodevice", .Key = "bits", .Variable = &Bits, .Default = 16, .Allowed = IsSampleFormat},
      {.Section = "audiodevice", .Key = "channels", .Variable = &Channels, .Default = 2, .Least = 1, .Most = 8},
      {.Section = "audiodevice", .Key = "resampling", .Variable = &Resampling, .Default = 3, .Least = 0,
       .Most = EngineResampling::ResamplingModeCount - 1},
      {.Section = "audiodevice", .Key = "resamplingpoints", .Variable = &ResamplingPoints, .Default = 8,
       .Least = 1, .Most = 1024},

      // The resampling table switch lasts one run.
      {.Section = "audio", .Key = "resamplinglut", .Variable = &ResamplingLUT, .Default = 0,
       .MissingIsDefault = true, .WrittenAs = 0, .Id = siResamplingLUT},
      // The song's background channels, as many as the song can make (the settings
      // page's slider takes this range).
      {.Section = "audio", .Key = "maxnnachannels", .Variable = &MaxNNAChannels, .Default = 128, .Least = 1,
       .Most = TEngineTrack::MaxBackgroundChannels, .Id = siMaxNNAChannels},
      {.Section = "audio", .Key = "maxchannelstomix", .Variable = &MaxChannelsToMix, .Default = 256,
       .Id = siMaxChannelsToMix},

      {.Section = "patterneditor", .Key = "centralisecursor", .Variable = &CentraliseCursor, .Default = false},
      {.Section = "patterneditor", .Key = "highlightcurrentrow", .Variable = &HighlightCurrentRow,
       .Default = false},
      {.Section = "patterneditor", .Key = "continuonspatternview", .Variable = &ContinuousPatternView,
       .Default = false},

      {.Section = "midiin", .Key = "enabled", .Variable = &MIDIInEnabled, .Default = false, .Id = siMIDIInEnabled},
      {.Section = "midiin", .Key = "record", .Variable = &MIDIInRecord, .Default = false},
      {.Section = "midiin", .Key = "recordnoteoff", .Variable = &MIDIInRecordNoteOff, .Default = true,
       .Id = siMIDIInRecordNoteOff},
      {.Section = "midiin", .Key = "recordpitchbend", .Variable = &MIDIInRecordPitchBend, .Default = true,
       .Id = siMIDIInRecordPitchBend},
      {.Section = "midiin", .Key = "recordvelocity", .Variable = &MIDIInRecordVelocity, .Default = false,
       .Id = siMIDIInRecordVelocity},
      {.Section = "midiin", .Key = "recorddelay", .Variable = &MIDIInRecordDelay, .Default = true,
       .Id = siMIDIInRecordDelay},
      {.Section = "midiin", .Key = "device", .Variable = &MIDIInDevice, .Default = 0},
      {.Section = "midiin", .Key = "recordstart", .Variable = &MIDIInRecordStart, .Default = 0, .Least = 0,
       .Most = 2, .Outside = roDefault},
      {.Section = "midiin", .Key = "pitchbenddepth", .Variable = &MIDIInPitchBendDepth, .Default = 12,
       .Id = siMIDIInPitchBendDepth},

      {.Section = "dircache", .Key = "save", .Variable = &DirCacheSave, .Default = false, .Id = siDirCacheSave},

      {.Section = "midiimport", .Key = "rowsperbeat", .Variable = &MIDIImportRowsPerBeat, .Default = 0,
       .Id = siMIDIImportRowsPerBeat},
      {.Section = "midiimport", .Key = "patternsize", .Variable = &MIDIImportPatternSize, .Default = 0,
       .Id = siMIDIImportPatternSize},
      {.Section = "midiimport", .Key = "scan", .Variable = &MIDIImportScan, .Default = false,
       .Id = siMIDIImportScan},
      {.Section = "midiimport", .Key = "fullmodconvert", .Variable = &MIDIImportFullConvert, .Default = false,
       .Id = siMIDIImportFullConvert},

      // Filled from the chosen entry of the ratio table before reading and writing.
      {.Section = "screen", .Key = "widthratio", .Variable = &RatioWidth},
      {.Section = "screen", .Key = "heightratio", .Variable = &RatioHeight},
  };
  return Table;
}

} // namespace

// Picks the folder for config.ini: the program's own if it can be written, else one below
// XDG_CONFIG_HOME, else one below HOME. With a read-only program folder, no XDG_CONFIG_HOME and a
// HOME of "/home/u", the result is "/home/u/.config/ombrivaster/". The result ends in a slash,
// which ConfigFileName relies on when it appends the name.
std::string ResolveConfigDirectory(const std::string& ProgramDir, const std::string& XDGConfigHome,
                                   const std::string& Home) {
  if (IsWritableDirectory(ProgramDir)) return QuvaUtils::IncludeTrailingPathDelimiter(ProgramDir);
  // A relative XDG_CONFIG_HOME is invalid and ignored.
  std::string Base = (!XDGConfigHome.empty() && XDGConfigHome[0] == '/') ? XDGConfigHome : std::string();
  if (Base.empty() && !Home.empty()) Base = QuvaUtils::IncludeTrailingPathDelimiter(Home) + ".config";
  // With neither variable usable there is no better place, so the program's folder is named
  // although the test above found it not writable.
  if (Base.empty()) return QuvaUtils::IncludeTrailingPathDelimiter(ProgramDir);
  const std::string Dir = QuvaUtils::IncludeTrailingPathDelimiter(Base) + "ombrivaster/";
  MakeDirectories(Dir);
  return Dir;
}

// Worked out anew at each call, and it may create the folders even when the caller only wants to
// read. ProgramDirectory must be set first.
std::string ConfigDirectory() {
  return ResolveConfigDirectory(ProgramDirectory, EnvironmentText("XDG_CONFIG_HOME"), EnvironmentText("HOME"));
}

std::string ConfigFileName() { return ConfigDirectory() + "config.ini"; }

std::string GUIDText(const TGUID& G) { return QuvaGUIDTools::GUIDToString(G); }

// Text that is not a well-formed GUID gives a default-made TGUID instead of an error, so a damaged
// entry in config.ini does not stop the loading. Blanks around it are ignored.
TGUID ParseGUIDText(const std::string& Text) {
  const std::string S = QuvaUtils::Trim(Text);
  TGUID G;
  // 32 hex digits, 4 dashes and 2 braces make 38 characters.
  if (S.size() != 38) return G;
  // Checks what lies between the braces, indexes 1 to 36. The groups have 8, 4, 4, 4 and 12
  // digits, so the first dash stands at 1 + 8 = 9 and the next three follow 5 apart.
  for (size_t I = 1; I < 37; ++I) {
    const bool Dash = I == 9 || I == 14 || I == 19 || I == 24;
    if (Dash ? S[I] != '-' : !IsHexDigit(S[I])) return G;
  }
  QuvaGUIDTools::StringToGUID(S, G); // checks the braces
  return G;
}

// Only ever turns ShowSettingsAtStart on; InitConfigUnit clears it beforehand. Arguments that do
// not match are passed over without complaint.
void ParseConfigSwitch(const std::vector<std::string>& Args) {
  for (const std::string& Arg : Args) {
    std::string S = QuvaUtils::UpperCase(Arg);
    // One leading sign at most is dropped: "-config", "/Config" and "config" all match, while
    // "--config" leaves "-CONFIG" and does not.
    if (!S.empty() && (S[0] == '+' || S[0] == '-' || S[0] == '/')) S.erase(0, 1);
    if (S == "CONFIG" || S == "CONFIGURATION") ShowSettingsAtStart = true;
  }
}

// The order matters: the program's folder comes first because ConfigFileName starts from it, and
// the switch is parsed before the file because it makes reading the first-start mark needless.
void InitConfigUnit(const std::vector<std::string>& Args) {
  const std::string Exe = Platform::ExecutablePath();
  // When the system does not tell the executable's path, the current folder stands in for the
  // program's.
  ProgramDirectory = Exe.empty() ? std::string("./") : QuvaUtils::IncludeTrailingPathDelimiter(QuvaUtils::ExtractFilePath(Exe));
  BuildScreenRatios();
  ShowSettingsAtStart = false;
  ParseConfigSwitch(Args);
  if (!ShowSettingsAtStart) {
    SettingsTable::Read(TINI(ConfigFileName(), TINI::ReadOnly), Settings(), SettingsTable::rsStart);
    // The "configured" row counts a missing key as 0 and is written as 1, so the settings open at
    // the start until they have been saved once.
    ShowSettingsAtStart = Configured == 0;
  }
}

void SetDefaultDirectories() {
  ModulesDirectory = ProgramDirectory;
  SamplesDirectory = ProgramDirectory;
  InstrumentsDirectory = ProgramDirectory;
}

std::span<const SettingsTable::TSetting> Settings() { return Rows(); }

// The result of the search is dereferenced at once, so every TSettingId passed here must be the Id
// of a row in Rows. Whoever adds an identifier has to add its row too.
const SettingsTable::TSetting& Setting(TSettingId Id) { return *SettingsTable::Find(Settings(), Id); }

void ResetSettings() {
  SettingsTable::Reset(Settings());
  ForEachPageSettings([](std::span<const SettingsTable::TSetting> Rows) { SettingsTable::Reset(Rows); });
}

void LoadConfig() {
  // The ratio rows have no default of their own, so the variables are filled with the current
  // choice before the file is read.
  ChosenRatio(RatioWidth, RatioHeight);
  const TINI Ini(ConfigFileName(), TINI::ReadOnly);
  // Takes the rows of this stage only; those marked rsScreen wait for LoadScreenConfig.
  SettingsTable::Read(Ini, Settings(), SettingsTable::rsSettings);
  ForEachPageSettings([&](std::span<const SettingsTable::TSetting> Rows) { SettingsTable::Read(Ini, Rows); });
  // Selects the entry for the ratio just read. LoadScreenConfig starts from the chosen entry, so
  // it has to run after this for the file's ratio to count.
  SelectScreenRatio(RatioWidth, RatioHeight);
}

void LoadScreenConfig() {
  // Has to come before the reading: the width and height rows take their lower limits from
  // BaseScreenSize.
  ApplyScreenRatio(); // the chosen entry becomes the logical and the configured size
  SettingsTable::Read(TINI(ConfigFileName(), TINI::ReadOnly), Settings(), SettingsTable::rsScreen);
  if (Fullscreen) {
    // The window's size is put aside before the full-screen size overwrites it; in the other order
    // it would be lost for a later return to a window.
    WindowedScreenSize = ScreenSize;
    ScreenSize.Width = FullscreenWidth;
    ScreenSize.Height = FullscreenHeight;
  }
  // Comes last, so that the view gets the size finally in force, windowed or full-screen.
  ViewSize = ScreenSize;
}

void SaveConfig() {
  // The full-screen size starts at 0, below the least that ScreenWidths and ScreenHeights allow.
  // Raising it here stores a size within the range: a width still at 0 is saved as the base width.
  FullscreenWidth = std::max(FullscreenWidth, BaseScreenSize.Width);
  FullscreenHeight = std::max(FullscreenHeight, BaseScreenSize.Height);
  // Refreshes the two variables from the current choice; without this the file would get whatever
  // the last load or save left in them.
  ChosenRatio(RatioWidth, RatioHeight);
  TINI Ini(ConfigFileName(), TINI::SaveWhenFreed); // one write of the whole file, when Ini goes
  SettingsTable::Write(Ini, Settings());
  ForEachPageSettings([&](std::span<const SettingsTable::TSetting> Rows) { SettingsTable::Write(Ini, Rows); });
}

// Writes the given rows as they stand. The full-screen size is not raised and the ratio variables
// are not refilled here, so rows that depend on those steps belong in the full SaveConfig.
void SaveConfig(std::span<const SettingsTable::TSetting> Rows) {
  TINI Ini(ConfigFileName(), TINI::SaveWhenFreed);
  SettingsTable::Write(Ini, Rows);
}

} // namespace Globals
