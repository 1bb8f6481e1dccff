// The engine's file-name helpers, its log, and its start-up and shut-down services.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/QuvaUtils.h"

namespace EngineUtils {

using QuvaUtils::ChangeFileExt;
using QuvaUtils::ExtractFileName;
using QuvaUtils::ExtractFilePath;
using QuvaUtils::FileExists;
inline std::string IncludeTrailingBackslash(const std::string& Dir) {
  return QuvaUtils::IncludeTrailingPathDelimiter(Dir);
}

// Depth-first search below Dir for a file named FileName (ASCII case-insensitive).
// Files of a folder come before its subfolders; hidden folders and symbolic links
// to folders are not entered. "" when nothing is found.
std::string FindFileRecursive(const std::string& Dir, const std::string& Mask,
                              const std::string& FileName);

// The directory of the running program with its trailing '/'; "" when unknown.
// Only '/' separates here: ':' and '\' are ordinary characters of Linux names.
std::string ExecutableDirectory();

// True when an argument of the command line, ASCII lower-cased, equals Option.
bool HasOption(const std::string& Option);

// ---- Engine log ----------------------------------------------------------------

// The engine log "log.txt" beside the executable. The first call of a run empties
// the file and looks for -log; with it, every call appends Msg as one line.
void Log(const std::string& Msg);

inline bool LogFirstCall = true; // true until the first Log call
inline bool LogEnabled = false;  // -log was given (known after the first call)

// Tests only: makes the next Log call the first one of a run again.
void ResetLogState();

// ---- Start-up and shut-down ----------------------------------------------------

// Fixed by InitEngine, cleared by DoneUnit; every directory ends in '/'.
inline std::string ProgramDirectory;
inline std::string InstrumentsDirectory;
inline std::string SamplesDirectory;
inline std::string TracksDirectory;
inline std::string PluginsDirectory;
inline std::string PluginCacheFileName;    // plugincache.dat
inline std::string PluginCacheLogFileName; // plugincache.log

// Processor count (-nomulticore), processor features and the main thread's
// denormal mode (both skipped with -nocpucheck).
void CheckCPU();

void InitEngine();
void DoneEngine();

// The plugin hosts' start and end, run by InitEngine and DoneEngine. The
// plugin units install them when they are linked into the program.
struct TPluginHostHandlers {
  void (*Initialize)() = nullptr;
  void (*Deinitialize)() = nullptr;
};
inline TPluginHostHandlers PluginHostHandlers;

// ---- Default General MIDI bank ---------------------------------------------------

// The path of the default bank candidate last tried.
inline std::string GMBankFileName;

// The candidates of the default bank, in the order they are tried: GM.DLS and
// GM.SF2 in the current directory, beside the program, then in the program's
// instruments folder.
std::vector<std::string> DefaultGMBankCandidates();

// The sound-bank unit reads the bank (this library cannot know it): Load gets
// the found file's path, Free ends the bank at shut-down. Whoever links the
// bank reader installs them; without them no bank is loaded.
struct TDefaultGMBankHandlers {
  void (*Load)(const std::string& FileName) = nullptr;
  void (*Free)() = nullptr;
};
inline TDefaultGMBankHandlers DefaultGMBankHandlers;

// Logs the search, tries the candidates and hands the first that exists to
// the bank unit.
void LoadDefaultGMBank();

// The unit's start and end, run by EngineStartup in the program's unit order.
void InitUnit();
void DoneUnit();

// ---- Aligned blocks --------------------------------------------------------------

// P becomes a block of Size bytes at a multiple of Alignment; nullptr when the
// allocation fails or Alignment is not positive. Free it with AlignedFreeMem only.
void AlignedGetMem(void*& P, size_t Size, int32_t Alignment);
// Frees a block of AlignedGetMem (nothing for nullptr) and sets P to nullptr.
void AlignedFreeMem(void*& P);

} // namespace EngineUtils
