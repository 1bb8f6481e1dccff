// The program's settings: defaults, config.ini and the first-start test.
#include "shell/core/GlobalsConfig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "foundation/EngineUtils.h"
#include "foundation/INI.h"
#include "foundation/QuvaGUIDTools.h"
#include "foundation/QuvaUtils.h"
#include "platform/Process.h"
#include "playback/EngineResampling.h"
#include "shell/Globals.h"
#include "shell/screen/ScreenRatios.h"
#include "shell/screen/ScreenState.h"
#include "song/formats/FormatChecker.h"

namespace Globals {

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
bool LoadPending = false;
std::string SaveFileName;
bool SavePending = false;
bool ClearPending = false;

namespace {

bool IsWritableDirectory(const std::string& Dir) {
  struct stat St{};
  if (Dir.empty() || stat(Dir.c_str(), &St) != 0 || !S_ISDIR(St.st_mode)) return false;
  return access(Dir.c_str(), W_OK | X_OK) == 0;
}

// Makes every missing folder of Dir (private to the user); true when it exists then.
bool MakeDirectories(const std::string& Dir) {
  std::string Path;
  for (size_t I = 0; I < Dir.size(); ++I) {
    Path += Dir[I];
    if ((Dir[I] == '/' && I > 0) || I + 1 == Dir.size())
      if (mkdir(Path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat St{};
  return stat(Dir.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

std::string EnvironmentText(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value != nullptr ? std::string(Value) : std::string();
}

int32_t ReadInt(const TINI& Ini, const char* Section, const char* Key, int32_t Current) {
  return Ini.ReadInteger(Section, Key, Current);
}
void ReadFlag(const TINI& Ini, const char* Section, const char* Key, bool& Value) {
  Value = Ini.ReadBool(Section, Key, Value);
}

// A value read from config.ini that the program cannot use is brought into
// Least..Most, with a note in the log.
void KeepInRange(int32_t& Value, int32_t Least, int32_t Most, const char* Key) {
  const int32_t Kept = std::clamp(Value, Least, Most);
  if (Kept == Value) return;
  EngineUtils::Log(std::string("config.ini: ") + Key + " " + std::to_string(Value) + " is out of range, " +
                   std::to_string(Kept) + " is used");
  Value = Kept;
}

// Output rates the drivers and the mixer work with.
constexpr int32_t LeastSampleRate = 8000, MostSampleRate = 192000;
// Larger than any display; a window or full-screen size beyond it is a typing error.
constexpr int32_t MostScreenSide = 16384;

void KeepAudioSettingsInRange() {
  KeepInRange(SampleRate, LeastSampleRate, MostSampleRate, "samplerate");
  switch (Bits) {
  case 8: case 16: case 24: case 32: case 33: case 65: case 81: break;
  default:
    EngineUtils::Log("config.ini: bits " + std::to_string(Bits) + " is not a sample format, 16 is used");
    Bits = 16;
  }
  KeepInRange(Channels, 1, 8, "channels");
  KeepInRange(Resampling, 0, EngineResampling::ResamplingModeCount - 1, "resampling");
  KeepInRange(ResamplingPoints, 1, 1024, "resamplingpoints");
  KeepInRange(MaxNNAChannels, 1, 256, "maxnnachannels");
}

// The chosen entry of the screen ratio table (16:10 when the table is not built yet).
void ChosenRatio(int32_t& W, int32_t& H) {
  W = 16;
  H = 10;
  const size_t I = size_t(ScreenRatioIndex);
  if (ScreenRatioIndex >= 0 && I < ScreenRatios.size()) {
    W = ScreenRatios[I].RatioWidth;
    H = ScreenRatios[I].RatioHeight;
  }
}

// The settings file to read: "" (read nothing) while there is none, so that reading
// never creates it (the settings class writes its file back when freed).
std::string ConfigFileToRead() {
  const std::string Name = ConfigFileName();
  return QuvaUtils::FileExists(Name) ? Name : std::string();
}

bool IsHexDigit(char C) { return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'F') || (C >= 'a' && C <= 'f'); }

} // namespace

std::string ResolveConfigDirectory(const std::string& ProgramDir, const std::string& XDGConfigHome,
                                   const std::string& Home) {
  if (IsWritableDirectory(ProgramDir)) return QuvaUtils::IncludeTrailingPathDelimiter(ProgramDir);
  // A relative XDG_CONFIG_HOME is invalid and ignored.
  std::string Base = (!XDGConfigHome.empty() && XDGConfigHome[0] == '/') ? XDGConfigHome : std::string();
  if (Base.empty() && !Home.empty()) Base = QuvaUtils::IncludeTrailingPathDelimiter(Home) + ".config";
  if (Base.empty()) return QuvaUtils::IncludeTrailingPathDelimiter(ProgramDir);
  const std::string Dir = QuvaUtils::IncludeTrailingPathDelimiter(Base) + "ombrivaster/";
  MakeDirectories(Dir);
  return Dir;
}

std::string ConfigDirectory() {
  return ResolveConfigDirectory(ProgramDirectory, EnvironmentText("XDG_CONFIG_HOME"), EnvironmentText("HOME"));
}

std::string ConfigFileName() { return ConfigDirectory() + "config.ini"; }

std::string GUIDText(const TGUID& G) { return QuvaGUIDTools::GUIDToString(G); }

TGUID ParseGUIDText(const std::string& Text) {
  const std::string S = QuvaUtils::Trim(Text);
  TGUID G;
  if (S.size() != 38) return G;
  for (size_t I = 1; I < 37; ++I) {
    const bool Dash = I == 9 || I == 14 || I == 19 || I == 24;
    if (Dash ? S[I] != '-' : !IsHexDigit(S[I])) return G;
  }
  QuvaGUIDTools::StringToGUID(S, G); // checks the braces
  return G;
}

void ParseConfigSwitch(const std::vector<std::string>& Args) {
  for (const std::string& Arg : Args) {
    std::string S = QuvaUtils::UpperCase(Arg);
    if (!S.empty() && (S[0] == '+' || S[0] == '-' || S[0] == '/')) S.erase(0, 1);
    if (S == "CONFIG" || S == "CONFIGURATION") ShowSettingsAtStart = true;
  }
}

void InitConfigUnit(const std::vector<std::string>& Args) {
  const std::string Exe = Platform::ExecutablePath();
  ProgramDirectory = Exe.empty() ? std::string("./") : QuvaUtils::IncludeTrailingPathDelimiter(QuvaUtils::ExtractFilePath(Exe));
  MIDIInEnabled = false;
  MIDIInRecord = false;
  MIDIInRecordNoteOff = true;
  MIDIInRecordPitchBend = true;
  MIDIInRecordVelocity = false;
  MIDIInRecordDelay = true;
  MIDIInDevice = 0;
  MIDIInRecordStart = 0;
  MIDIInPitchBendDepth = 12;
  MultichannelPlayback = false;
  CentraliseCursor = false;
  HighlightCurrentRow = false;
  ContinuousPatternView = false;
  BuildScreenRatios();
  ShowSettingsAtStart = false;
  ParseConfigSwitch(Args);
  if (!ShowSettingsAtStart) {
    TINI Ini(ConfigFileToRead());
    ShowSettingsAtStart = Ini.ReadInteger("global", "configured", 0) == 0;
  }
}

void SetDefaultDirectories() {
  ModulesDirectory = ProgramDirectory;
  SamplesDirectory = ProgramDirectory;
  InstrumentsDirectory = ProgramDirectory;
}

void LoadConfig() {
  TINI Ini(ConfigFileToRead());
  ReadFlag(Ini, "global", "checkmouse", CheckMouse);
  ReadFlag(Ini, "global", "classicmode", ClassicMode);
  ReadFlag(Ini, "global", "noframe", NoFrame);
  KeyboardType = ReadInt(Ini, "global", "keyboardtype", KeyboardType);
  ReadFlag(Ini, "global", "multichannelplayback", MultichannelPlayback);
  FormatChecker::DoCheckZIP = Ini.ReadBool("global", "docheckzip", FormatChecker::DoCheckZIP.load());

  BufferLength = ReadInt(Ini, "audio", "bufferlength", BufferLength);
  BufferCount = ReadInt(Ini, "audio", "buffercount", BufferCount);
  ReadFlag(Ini, "audio", "dithering", Dithering);
  ResamplingLUT = ReadInt(Ini, "audio", "resamplinglut", 0);
  MaxNNAChannels = ReadInt(Ini, "audio", "maxnnachannels", MaxNNAChannels);
  MaxChannelsToMix = ReadInt(Ini, "audio", "maxchannelstomix", MaxChannelsToMix);

  OutputMode = ReadInt(Ini, "audiodevice", "mode", OutputMode);
  OutputDevice = ReadInt(Ini, "audiodevice", "device", OutputDevice);
  OutputDeviceGUID = ParseGUIDText(Ini.ReadString("audiodevice", "deviceguid", GUIDText(OutputDeviceGUID)));
  SampleRate = ReadInt(Ini, "audiodevice", "samplerate", SampleRate);
  Bits = ReadInt(Ini, "audiodevice", "bits", Bits);
  Channels = ReadInt(Ini, "audiodevice", "channels", Channels);
  Resampling = ReadInt(Ini, "audiodevice", "resampling", Resampling);
  ResamplingPoints = ReadInt(Ini, "audiodevice", "resamplingpoints", ResamplingPoints);

  ReadFlag(Ini, "patterneditor", "centralisecursor", CentraliseCursor);
  ReadFlag(Ini, "patterneditor", "highlightcurrentrow", HighlightCurrentRow);
  ReadFlag(Ini, "patterneditor", "continuonspatternview", ContinuousPatternView);

  ReadFlag(Ini, "midiin", "enabled", MIDIInEnabled);
  ReadFlag(Ini, "midiin", "record", MIDIInRecord);
  ReadFlag(Ini, "midiin", "recordnoteoff", MIDIInRecordNoteOff);
  ReadFlag(Ini, "midiin", "recordpitchbend", MIDIInRecordPitchBend);
  ReadFlag(Ini, "midiin", "recordvelocity", MIDIInRecordVelocity);
  ReadFlag(Ini, "midiin", "recorddelay", MIDIInRecordDelay);
  MIDIInDevice = ReadInt(Ini, "midiin", "device", MIDIInDevice);
  MIDIInRecordStart = ReadInt(Ini, "midiin", "recordstart", MIDIInRecordStart);
  if (MIDIInRecordStart < 0 || MIDIInRecordStart > 2) MIDIInRecordStart = 0;
  MIDIInPitchBendDepth = ReadInt(Ini, "midiin", "pitchbenddepth", MIDIInPitchBendDepth);

  ReadFlag(Ini, "dircache", "save", DirCacheSave);

  MIDIImportRowsPerBeat = ReadInt(Ini, "midiimport", "rowsperbeat", MIDIImportRowsPerBeat);
  MIDIImportPatternSize = ReadInt(Ini, "midiimport", "patternsize", MIDIImportPatternSize);
  MIDIImportScan = Ini.ReadBool("midiimport", "scan", MIDIImportScan);
  MIDIImportFullConvert = Ini.ReadBool("midiimport", "fullmodconvert", MIDIImportFullConvert);

  int32_t W = 0, H = 0;
  ChosenRatio(W, H);
  W = ReadInt(Ini, "screen", "widthratio", W);
  H = ReadInt(Ini, "screen", "heightratio", H);
  SelectScreenRatio(W, H);
  KeepAudioSettingsInRange();
}

void LoadScreenConfig() {
  TINI Ini(ConfigFileToRead());
  FlipStereo = false;
  const int32_t BaseW = BaseScreenSize.Width, BaseH = BaseScreenSize.Height;
  FullscreenWidth = std::max(ReadInt(Ini, "global", "fullscreenwidth", FullscreenWidth), BaseW);
  FullscreenHeight = std::max(ReadInt(Ini, "global", "fullscreenheight", FullscreenHeight), BaseH);
  ApplyScreenRatio(); // the chosen entry becomes the logical and the configured size
  ScreenSize.Width = std::max(ReadInt(Ini, "global", "screenwidth", ScreenSize.Width), BaseW);
  ScreenSize.Height = std::max(ReadInt(Ini, "global", "screenheight", ScreenSize.Height), BaseH);
  KeepInRange(FullscreenWidth, BaseW, std::max(MostScreenSide, BaseW), "fullscreenwidth");
  KeepInRange(FullscreenHeight, BaseH, std::max(MostScreenSide, BaseH), "fullscreenheight");
  KeepInRange(ScreenSize.Width, BaseW, std::max(MostScreenSide, BaseW), "screenwidth");
  KeepInRange(ScreenSize.Height, BaseH, std::max(MostScreenSide, BaseH), "screenheight");
  ReadFlag(Ini, "global", "resizemode", ResizeMode);
  Fullscreen = Ini.ReadBool("global", "fullscreen", false);
  if (Fullscreen) {
    WindowedScreenSize.Width = ScreenSize.Width;
    WindowedScreenSize.Height = ScreenSize.Height;
    ScreenSize.Width = FullscreenWidth;
    ScreenSize.Height = FullscreenHeight;
  }
  ViewSize = ScreenSize;
  ReadFlag(Ini, "global", "mouseactive", MouseActive);
  ReadFlag(Ini, "global", "flipstereo", FlipStereo);
  ReadFlag(Ini, "global", "drawborder", BorderEnabled);
  ReadFlag(Ini, "global", "textureinterpolation", TextureInterpolation);
  ReadFlag(Ini, "global", "fbotextureinterpolation", FBOTextureInterpolation);
  ReadFlag(Ini, "global", "startendeffects", StartEndEffects);
}

void SaveConfig() {
  FullscreenWidth = std::max(FullscreenWidth, BaseScreenSize.Width);
  FullscreenHeight = std::max(FullscreenHeight, BaseScreenSize.Height);

  TINI Ini(ConfigFileName(), false); // one write of the whole file, when Ini goes
  Ini.WriteInteger("global", "configured", 1);
  Ini.WriteBool("global", "mouseactive", MouseActive);
  Ini.WriteBool("global", "drawborder", BorderEnabled);
  Ini.WriteBool("global", "textureinterpolation", TextureInterpolation);
  Ini.WriteBool("global", "fbotextureinterpolation", FBOTextureInterpolation);
  Ini.WriteBool("global", "startendeffects", StartEndEffects);
  Ini.WriteBool("global", "fullscreen", Fullscreen);
  Ini.WriteInteger("global", "fullscreenwidth", FullscreenWidth);
  Ini.WriteInteger("global", "fullscreenheight", FullscreenHeight);
  Ini.WriteInteger("global", "screenwidth", ScreenSize.Width);
  Ini.WriteInteger("global", "screenheight", ScreenSize.Height);
  Ini.WriteBool("global", "resizemode", ResizeMode);
  Ini.WriteInteger("global", "keyboardtype", KeyboardType);
  Ini.WriteBool("global", "multichannelplayback", MultichannelPlayback);
  Ini.WriteBool("global", "checkmouse", CheckMouse);
  Ini.WriteBool("global", "classicmode", ClassicMode);
  Ini.WriteBool("global", "noframe", NoFrame);
  Ini.WriteBool("global", "flipstereo", FlipStereo);
  Ini.WriteBool("global", "docheckzip", FormatChecker::DoCheckZIP.load());

  Ini.WriteInteger("audio", "bufferlength", BufferLength);
  Ini.WriteInteger("audio", "buffercount", BufferCount);
  Ini.WriteBool("audio", "dithering", Dithering);

  Ini.WriteInteger("audiodevice", "mode", OutputMode);
  Ini.WriteInteger("audiodevice", "device", OutputDevice);
  Ini.WriteString("audiodevice", "deviceguid", GUIDText(OutputDeviceGUID));
  Ini.WriteInteger("audiodevice", "samplerate", SampleRate);
  Ini.WriteInteger("audiodevice", "bits", Bits);
  Ini.WriteInteger("audiodevice", "channels", Channels);
  Ini.WriteInteger("audiodevice", "resampling", Resampling);
  Ini.WriteInteger("audiodevice", "resamplingpoints", ResamplingPoints);

  Ini.WriteInteger("audio", "resamplinglut", 0);
  Ini.WriteInteger("audio", "maxnnachannels", MaxNNAChannels);
  Ini.WriteInteger("audio", "maxchannelstomix", MaxChannelsToMix);

  Ini.WriteBool("patterneditor", "centralisecursor", CentraliseCursor);
  Ini.WriteBool("patterneditor", "highlightcurrentrow", HighlightCurrentRow);
  Ini.WriteBool("patterneditor", "continuonspatternview", ContinuousPatternView);

  Ini.WriteBool("midiin", "enabled", MIDIInEnabled);
  Ini.WriteBool("midiin", "record", MIDIInRecord);
  Ini.WriteBool("midiin", "recordnoteoff", MIDIInRecordNoteOff);
  Ini.WriteBool("midiin", "recordpitchbend", MIDIInRecordPitchBend);
  Ini.WriteBool("midiin", "recordvelocity", MIDIInRecordVelocity);
  Ini.WriteBool("midiin", "recorddelay", MIDIInRecordDelay);
  Ini.WriteInteger("midiin", "device", MIDIInDevice);
  Ini.WriteInteger("midiin", "recordstart", MIDIInRecordStart);
  Ini.WriteInteger("midiin", "pitchbenddepth", MIDIInPitchBendDepth);

  Ini.WriteBool("dircache", "save", DirCacheSave);

  Ini.WriteInteger("midiimport", "rowsperbeat", MIDIImportRowsPerBeat);
  Ini.WriteInteger("midiimport", "patternsize", MIDIImportPatternSize);
  Ini.WriteBool("midiimport", "scan", MIDIImportScan);
  Ini.WriteBool("midiimport", "fullmodconvert", MIDIImportFullConvert);

  int32_t W = 0, H = 0;
  ChosenRatio(W, H);
  Ini.WriteInteger("screen", "widthratio", W);
  Ini.WriteInteger("screen", "heightratio", H);
}

} // namespace Globals
