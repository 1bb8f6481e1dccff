// The engine's file search, its log, its start-up and shut-down services and its
// aligned memory blocks.
#include "foundation/EngineUtils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

#include "foundation/EngineFunctions.h"
#include "foundation/EngineTypes.h"
#include "platform/CpuInfo.h"
#include "platform/Process.h"

namespace EngineUtils {

namespace {

// Writes Text to Path, replacing the file; errors are ignored (logs are best effort).
void WriteWholeFile(const std::string& Path, const std::string& Text) {
  std::FILE* f = std::fopen(Path.c_str(), "wb");
  if (!f) return;
  if (!Text.empty()) std::fwrite(Text.data(), 1, Text.size(), f);
  std::fclose(f);
}

bool IsDotEntry(const std::string& Name) { return Name == "." || Name == ".."; }

// The plugin cache protocol is switched on by "PLUGINCACHELOG" behind any of the
// three option prefixes, in any letter case.
bool PluginCacheLogRequested() {
  for (const std::string& Arg : Platform::CommandLineArgs()) {
    if (Arg.size() < 2) continue;
    const char Prefix = Arg[0];
    if (Prefix != '+' && Prefix != '-' && Prefix != '/') continue;
    if (QuvaUtils::UpperCase(Arg.substr(1)) == "PLUGINCACHELOG") return true;
  }
  return false;
}

} // namespace

// ---- File search -------------------------------------------------------------------

std::string FindFileRecursive(const std::string& Dir, const std::string& Mask,
                              const std::string& FileName) {
  const std::string Folder = IncludeTrailingBackslash(Dir);
  const std::string Wanted = QuvaUtils::UpperCase(FileName);
  QuvaUtils::TSearchRec Rec;

  // Everything but folders: read-only, hidden, system, volume and archive entries.
  constexpr int32_t FileAttr = QuvaUtils::faReadOnly | QuvaUtils::faHidden | QuvaUtils::faSysFile |
                               QuvaUtils::faVolumeID | QuvaUtils::faArchive;
  if (QuvaUtils::FindFirst(Folder + Mask, FileAttr, Rec) == 0) {
    do {
      if (IsDotEntry(Rec.Name)) continue;
      if (QuvaUtils::UpperCase(Rec.Name) == Wanted) {
        const std::string Found = Folder + Rec.Name;
        QuvaUtils::FindClose(Rec);
        return Found;
      }
    } while (QuvaUtils::FindNext(Rec) == 0);
    QuvaUtils::FindClose(Rec);
  }

  // Then the subfolders in listing order. A link to a folder is not entered: it
  // could lead back up the tree or far outside it.
  if (QuvaUtils::FindFirst(Folder + "*", QuvaUtils::faDirectory, Rec) == 0) {
    do {
      if (IsDotEntry(Rec.Name)) continue;
      if ((Rec.Attr & QuvaUtils::faDirectory) == 0) continue;
      if ((Rec.Attr & QuvaUtils::faSymLink) != 0) continue;
      std::string Found = FindFileRecursive(Folder + Rec.Name, Mask, FileName);
      if (!Found.empty()) {
        QuvaUtils::FindClose(Rec);
        return Found;
      }
    } while (QuvaUtils::FindNext(Rec) == 0);
    QuvaUtils::FindClose(Rec);
  }
  return {};
}

std::string ExecutableDirectory() {
  const std::string Path = Platform::ExecutablePath();
  const size_t Slash = Path.rfind('/');
  if (Slash == std::string::npos) return {};
  return Path.substr(0, Slash + 1);
}

bool HasOption(const std::string& Option) {
  for (const std::string& Arg : Platform::CommandLineArgs())
    if (QuvaUtils::LowerCase(Arg) == Option) return true;
  return false;
}

// ---- Engine log ----------------------------------------------------------------------

void Log(const std::string& Msg) {
  // Nothing is written when the program's own folder is unknown: the log must not
  // land in whatever the current directory happens to be.
  const std::string Dir = ExecutableDirectory();
  if (LogFirstCall) {
    LogFirstCall = false;
    LogEnabled = HasOption("-log");
    // Emptied at every start, with or without -log, so no old log survives a run.
    if (!Dir.empty()) WriteWholeFile(Dir + "log.txt", std::string());
  }
  if (!LogEnabled || Dir.empty()) return;
  // Opened per line so that a log deleted during the run is simply created again.
  std::FILE* f = std::fopen((Dir + "log.txt").c_str(), "ab");
  if (!f) return;
  const std::string Line = Msg + "\r\n";
  std::fwrite(Line.data(), 1, Line.size(), f);
  std::fclose(f);
}

void ResetLogState() {
  LogFirstCall = true;
  LogEnabled = false;
}

// ---- Start-up and shut-down --------------------------------------------------------

void CheckCPU() {
  EngineTypes::ProcessorCount = 1;
  if (!HasOption("-nomulticore")) EngineTypes::ProcessorCount = Platform::ProcessorCount();

  // With -nocpucheck no SSE path may run anywhere, whatever an earlier check found.
  EngineTypes::CPUMMX = false;
  EngineTypes::CPUSSE = false;
  EngineTypes::CPUSSE2 = false;
  EngineTypes::CPUSSE3 = false;
  if (HasOption("-nocpucheck")) return;

  Log("Checking CPU... Running...");
  const Platform::TCpuFeatures Features = Platform::ReadCpuFeatures();
  if (Features.Identified) {
    EngineTypes::CPUMMX = Features.MMX;
    EngineTypes::CPUSSE = Features.SSE;
    EngineTypes::CPUSSE2 = Features.SSE2;
    EngineTypes::CPUSSE3 = Features.SSE3;
  }
  EngineFunctions::SetSSEDenormalMode();
  Log("                Done...");
}

void InitEngine() {
  EngineTypes::PDCEnabled = false;
  Log("Initializing engine...");
  CheckCPU();
  EngineTypes::PDCEnabled = HasOption("-pdc");

  // Plugin hosts (general, VST, QVX); their start also loads the plugin cache
  // (plugincache.dat beside the program) into the general host's list.
  if (PluginHostHandlers.Initialize) PluginHostHandlers.Initialize();

  ProgramDirectory = ExecutableDirectory();
  InstrumentsDirectory = ProgramDirectory + "Instruments/";
  SamplesDirectory = ProgramDirectory + "Samples/";
  TracksDirectory = ProgramDirectory + "Tracks/";
  PluginsDirectory = ProgramDirectory + "Plugins/";
  PluginCacheFileName = ProgramDirectory + "plugincache.dat";
  PluginCacheLogFileName = ProgramDirectory + "plugincache.log";

  if (PluginCacheLogRequested() && !ProgramDirectory.empty())
    WriteWholeFile(PluginCacheLogFileName,
                   "; Ombrivaster Plugin Cache Scan Protocol started...\r\n");
}

void DoneEngine() {
  Log("Deinitializing engine...");
  // Plugin hosts: the plugin cache saved back to plugincache.dat, then the hosts
  // ended in reverse order (QVX, VST, general).
  if (PluginHostHandlers.Deinitialize) PluginHostHandlers.Deinitialize();
}

std::vector<std::string> DefaultGMBankCandidates() {
  std::vector<std::string> Result;
  std::error_code Error;
  const std::string Current = std::filesystem::current_path(Error).string();
  if (!Error && !Current.empty()) {
    const std::string Dir = IncludeTrailingBackslash(Current);
    Result.push_back(Dir + "GM.DLS");
    Result.push_back(Dir + "GM.SF2");
  }
  const std::string Program = ExecutableDirectory();
  if (!Program.empty()) {
    for (const std::string& Dir : {Program, Program + "Instruments/"}) {
      Result.push_back(Dir + "GM.DLS");
      Result.push_back(Dir + "GM.SF2");
    }
  }
  return Result;
}

void LoadDefaultGMBank() {
  Log("Searching and loading default MIDI soundfount bank...");
  GMBankFileName.clear();
  for (const std::string& Candidate : DefaultGMBankCandidates()) {
    GMBankFileName = Candidate;
    if (FileExists(Candidate)) {
      if (DefaultGMBankHandlers.Load) DefaultGMBankHandlers.Load(Candidate);
      return;
    }
  }
}

void InitUnit() {
  LoadDefaultGMBank();
  InitEngine();
}

void DoneUnit() {
  DoneEngine();
  if (DefaultGMBankHandlers.Free) DefaultGMBankHandlers.Free();
  GMBankFileName.clear();
  ProgramDirectory.clear();
  InstrumentsDirectory.clear();
  SamplesDirectory.clear();
  TracksDirectory.clear();
  PluginsDirectory.clear();
  PluginCacheFileName.clear();
  PluginCacheLogFileName.clear();
}

// ---- Aligned blocks ------------------------------------------------------------------

// The block's start is kept in the pointer-sized slot just before P.
void AlignedGetMem(void*& P, size_t Size, int32_t Alignment) {
  P = nullptr;
  if (Alignment <= 0) return;
  constexpr size_t Slot = sizeof(void*);
  const size_t Align = static_cast<size_t>(Alignment);
  if (Size > std::numeric_limits<size_t>::max() - Align - Slot) return;
  char* Block = static_cast<char*>(std::malloc(Size + Align + Slot));
  if (!Block) return;
  const uintptr_t Start = reinterpret_cast<uintptr_t>(Block);
  const uintptr_t Earliest = Start + Slot;
  const uintptr_t Aligned = Earliest + (Align - Earliest % Align) % Align;
  char* Result = Block + (Aligned - Start);
  std::memcpy(Result - Slot, &Block, Slot);
  P = Result;
}

void AlignedFreeMem(void*& P) {
  if (!P) return;
  char* Block = nullptr;
  std::memcpy(&Block, static_cast<char*>(P) - sizeof(void*), sizeof(void*));
  std::free(Block);
  P = nullptr;
}

} // namespace EngineUtils
