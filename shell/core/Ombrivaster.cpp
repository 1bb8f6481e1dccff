// The program entry and the crash handler.
//
// The handler runs inside a signal handler, where little is safe: it formats with its own
// digit routines and writes with open/write. Writing the song needs the module writers,
// which allocate; so a child process (a copy of the crashed one) writes it, while the
// crashed process waits a bounded time and kills the child should it hang (on a lock
// that a dead thread held, for example). Then the signal is raised again with its
// default action, which ends the process.
//
// The writers write straight into the file, so that the song is not held a second time
// in memory after a crash that may have come from the want of it. A song that cannot be
// written whole (no memory for a writer, a write that comes up short, a child that does
// not finish) leaves no file: a file that looked like a rescue but held part of the song
// would be worse than none.
#include "shell/core/Ombrivaster.h"

#include <malloc.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>

#include "foundation/EngineStartup.h"
#include "foundation/QuvaStream.h"
#include "platform/Process.h"
#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/MainCore.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatIT.h"
#include "song/formats/EngineFormatMOD.h"
#include "song/formats/EngineFormatOXVF.h"
#include "song/formats/EngineFormatS3M.h"
#include "song/formats/EngineFormatXM.h"

namespace Ombrivaster {

namespace {

constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Days from 30 December 1899 to 1 January 1970.
constexpr int64_t SerialDateEpochSeconds = int64_t(25569) * 86400;
// How long the crashed process waits for the child that writes the song.
constexpr int32_t SongSaveTimeoutMs = 10000;

alignas(16) char AlternateStack[256 * 1024];
std::atomic<bool> Crashing{false};
int64_t UTCOffset = 0; // local time minus UTC, taken at installation
bool Installed = false;
// The user's data folder for crash files when the song's folder takes none
// ($XDG_DATA_HOME/ombrivaster, else ~/.local/share/ombrivaster), found at
// installation: the handler may not allocate. Empty when there is none.
char DataFolder[4096] = {};

// A small text buffer for the signal handler (room for a path and a file name).
struct TText {
  char Data[4352] = {};
  size_t Length = 0;
  void Add(const char* S) {
    while (*S != 0 && Length + 1 < sizeof(Data)) Data[Length++] = *S++;
    Data[Length] = 0;
  }
  void Add(const char* S, size_t Count) {
    for (size_t I = 0; I < Count && Length + 1 < sizeof(Data); ++I) Data[Length++] = S[I];
    Data[Length] = 0;
  }
  void AddDecimal(int64_t Value) {
    char Digits[24];
    size_t N = 0;
    const bool Negative = Value < 0;
    uint64_t V = Negative ? 0 - uint64_t(Value) : uint64_t(Value);
    do {
      Digits[N++] = char('0' + V % 10);
      V /= 10;
    } while (V != 0);
    if (Negative) Add("-");
    while (N > 0 && Length + 1 < sizeof(Data)) Data[Length++] = Digits[--N];
    Data[Length] = 0;
  }
  void AddHex16(uint64_t Value) {
    static const char Hex[] = "0123456789ABCDEF";
    for (int Shift = 60; Shift >= 0 && Length + 1 < sizeof(Data); Shift -= 4) Data[Length++] = Hex[(Value >> Shift) & 15];
    Data[Length] = 0;
  }
};

// True when every byte went: written where the file stands, or at position At of it
// when At is not negative.
bool WriteAll(int File, const void* Data, size_t Size, int64_t At = -1) {
  const char* P = static_cast<const char*>(Data);
  while (Size > 0) {
    const ssize_t Done = At < 0 ? write(File, P, Size) : pwrite(File, P, Size, off_t(At));
    if (Done < 0 && errno == EINTR) continue;
    if (Done <= 0) return false;
    P += Done;
    if (At >= 0) At += Done;
    Size -= size_t(Done);
  }
  return true;
}

// The crash save's file, written as the writers write a memory stream: a position past
// the end reads as zeros up to it, and nothing goes beyond what a memory stream holds.
// Writes gather in a buffer of its own (the writers write many small pieces; the
// buffer takes no memory from the allocator). Any write that the file does not take
// whole marks the save failed; nothing is read back.
alignas(16) char CrashFileBuffer[1 << 20];

class TCrashFile final : public TQuvaStream {
public:
  explicit TCrashFile(int AHandle) : Handle(AHandle) {}

  int32_t Write(const void* Buffer, int32_t Count) override {
    if (Failed || Buffer == nullptr || Count <= 0) return 0;
    if (int64_t(Position) + Count > MaxSize) {
      Failed = true;
      return 0;
    }
    if (Pending > 0 && Position != PendingAt + Pending && !Flush()) return 0;
    if (Pending == 0) PendingAt = Position;
    const char* P = static_cast<const char*>(Buffer);
    if (size_t(Pending) + size_t(Count) > sizeof(CrashFileBuffer)) {
      if (!Flush()) return 0;
      if (size_t(Count) >= sizeof(CrashFileBuffer)) {
        if (!WriteAll(Handle, P, size_t(Count), Position)) {
          Failed = true;
          return 0;
        }
        Advance(Count);
        return Count;
      }
      PendingAt = Position;
    }
    std::memcpy(CrashFileBuffer + Pending, P, size_t(Count));
    Pending += Count;
    Advance(Count);
    return Count;
  }
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t ReadAt(int32_t, void*, int32_t) override { return 0; }
  int32_t SetPosition(int32_t NewPosition) override {
    Position = std::min(std::max(NewPosition, 0), MaxSize);
    Size = std::max(Size, Position);
    return Position;
  }
  int32_t GetPosition() const override { return Position; }
  int32_t GetSize() const override { return Size; }
  void Reserve(int64_t) override {}
  void Clear() override {
    Pending = 0;
    Position = Size = 0;
    if (ftruncate(Handle, 0) != 0) Failed = true;
  }

  // The file at its whole size and on the disk; true when all of it is there.
  bool Finish() {
    if (!Flush() || ftruncate(Handle, off_t(Size)) != 0) return false;
    return fsync(Handle) == 0 || errno == EINVAL || errno == EROFS; // a file that cannot be synced is written
  }

private:
  void Advance(int32_t Count) {
    Position += Count;
    Size = std::max(Size, Position);
  }
  bool Flush() {
    if (Pending > 0 && !WriteAll(Handle, CrashFileBuffer, size_t(Pending), PendingAt)) Failed = true;
    Pending = 0;
    return !Failed;
  }

  int Handle;
  int32_t Position = 0;
  int32_t Size = 0;
  int32_t PendingAt = 0;
  int32_t Pending = 0;
  bool Failed = false;
};

// Folder is "" (the current folder) or ends in '/'.
TText CrashFileName(const TText& Folder, int64_t N, const char* Extension) {
  TText Name;
  Name.Add(Folder.Data);
  Name.Add("crash");
  Name.AddDecimal(N);
  Name.Add(Extension);
  return Name;
}

void SayOnStandardError(const char* What, const TText& Name) {
  TText Line;
  Line.Add("Ombrivaster: ");
  Line.Add(What);
  Line.Add(Name.Data);
  Line.Add("\n");
  WriteAll(STDERR_FILENO, Line.Data, Line.Length);
}

// The folder of the song's file ("" for the current folder when the song has no
// name or a name without a folder).
TText SongFolder() {
  TText Folder;
  const std::string& Name = Globals::FileName;
  const char* Slash = static_cast<const char*>(memrchr(Name.data(), '/', Name.size()));
  if (Slash != nullptr) Folder.Add(Name.data(), size_t(Slash - Name.data()) + 1);
  return Folder;
}

// The data folder and the folders above it made, as mkdir -p would (only the
// last levels are ever missing); false without one.
bool MakeDataFolder(TText& Folder) {
  if (DataFolder[0] == 0) return false;
  TText Path;
  Path.Add(DataFolder);
  for (size_t I = 1; I <= Path.Length; ++I)
    if (I == Path.Length || Path.Data[I] == '/') {
      const char Kept = Path.Data[I];
      Path.Data[I] = 0;
      mkdir(Path.Data, 0700);
      Path.Data[I] = Kept;
    }
  Folder = Path;
  Folder.Add("/");
  return true;
}

bool WriteCrashLog(const TText& Folder, int64_t N, uint64_t Address) {
  const TText Name = CrashFileName(Folder, N, ".log");
  const int File = open(Name.Data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (File < 0) return false;
  TText Line;
  Line.Add("Exception address: ");
  Line.AddHex16(Address);
  Line.Add("\n");
  const bool Written = WriteAll(File, Line.Data, Line.Length);
  if (close(File) != 0 || !Written) {
    unlink(Name.Data);
    return false;
  }
  SayOnStandardError("crash log written to ", Name);
  return true;
}

// In the child: the song with the writer of its type (the own chunked format for every
// type without a writer of its own), straight into the file; a song not written whole
// takes its file with it. The exit code is 0 for a whole song.
[[noreturn]] void WriteSongAndExit(const TText& Name) {
  for (int Signal : FatalSignals) ::signal(Signal, SIG_DFL);
  ::signal(SIGXFSZ, SIG_IGN); // a file size limit makes the write come up short instead
  alarm(SongSaveTimeoutMs / 1000); // a last guard should the parent be gone
  bool Saved = false;
  const int File = open(Name.Data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (File >= 0) {
    try {
      TEngineTrack& Track = *Globals::Track;
      TCrashFile Stream(File);
      bool Written;
      switch (Track.TrackType) {
      case ettMOD: Written = SaveMOD(Track, Stream); break;
      case ettS3M: Written = SaveS3M(Track, Stream); break;
      case ettXM: Written = SaveXM(Track, Stream); break;
      case ettIT: Written = SaveIT(Track, Stream); break;
      default: Written = SaveOXVF(Track, Stream); break;
      }
      Saved = Written && Stream.Finish();
    } catch (...) { // std::bad_alloc from a writer
    }
    Saved = close(File) == 0 && Saved;
    if (!Saved) unlink(Name.Data);
  }
  _exit(Saved ? 0 : 1);
}

// True when the child wrote the whole song into the folder; otherwise no file of the
// crash save's name is left there (the child removes its file, or, when it did not
// end by itself, the parent does).
bool SaveSong(const TText& Folder, int64_t N) {
  const TText Name = CrashFileName(Folder, N, ".module");
  // The raw system call: fork() would run the handlers registered for it, which may take
  // locks the crashed process holds.
  const pid_t Child = pid_t(syscall(SYS_fork));
  if (Child < 0) return false;
  if (Child == 0) WriteSongAndExit(Name);
  for (int32_t Waited = 0;; Waited += 10) {
    int Status = 0;
    const pid_t Done = waitpid(Child, &Status, WNOHANG);
    if (Done == Child) {
      if (WIFEXITED(Status) && WEXITSTATUS(Status) == 0) return true;
      unlink(Name.Data);
      return false;
    }
    if (Done < 0 && errno != EINTR) return false;
    if (Waited >= SongSaveTimeoutMs) {
      kill(Child, SIGKILL);
      waitpid(Child, &Status, 0);
      unlink(Name.Data);
      return false;
    }
    const timespec Pause{0, 10 * 1000 * 1000};
    nanosleep(&Pause, nullptr);
  }
}

// Beside the song (in the current folder for a song without a name), else in the
// user's data folder; what was written where, or that nothing could be, goes to
// standard error.
void WriteCrashFiles(uint64_t Address) {
  const int64_t N = CrashFileNumber(int64_t(time(nullptr)), UTCOffset);
  TText Folder = SongFolder();
  bool UsedDataFolder = false;
  if (!WriteCrashLog(Folder, N, Address)) {
    UsedDataFolder = MakeDataFolder(Folder);
    if (!UsedDataFolder || !WriteCrashLog(Folder, N, Address)) SayOnStandardError("the crash log could not be written", {});
  }
  if (Globals::Track == nullptr) return;
  bool Saved = SaveSong(Folder, N);
  if (!Saved && !UsedDataFolder && MakeDataFolder(Folder)) Saved = SaveSong(Folder, N);
  if (Saved)
    SayOnStandardError("the song was saved as ", CrashFileName(Folder, N, ".module"));
  else
    SayOnStandardError("the song could not be saved whole; no part of it was kept", {});
}

// $XDG_DATA_HOME/ombrivaster, else $HOME/.local/share/ombrivaster.
void FindDataFolder() {
  std::string Folder;
  const char* DataHome = std::getenv("XDG_DATA_HOME");
  const char* Home = std::getenv("HOME");
  if (DataHome != nullptr && DataHome[0] == '/')
    Folder = std::string(DataHome) + "/ombrivaster";
  else if (Home != nullptr && Home[0] == '/')
    Folder = std::string(Home) + "/.local/share/ombrivaster";
  if (Folder.size() >= sizeof(DataFolder)) Folder.clear();
  std::memcpy(DataFolder, Folder.c_str(), Folder.size() + 1);
}

void SignalHandler(int Signal, siginfo_t* Info, void* Context) {
  if (!Crashing.exchange(true)) {
    uint64_t Address = Info != nullptr ? uint64_t(reinterpret_cast<uintptr_t>(Info->si_addr)) : 0;
#if defined(__x86_64__)
    // The instruction that failed, where the system knows it.
    if (Context != nullptr) Address = uint64_t(static_cast<ucontext_t*>(Context)->uc_mcontext.gregs[REG_RIP]);
#endif
    WriteCrashFiles(Address);
  }
  // The default action ends the process once the handler returns (a failing instruction
  // fails again; a raised signal is pending until then).
  ::signal(Signal, SIG_DFL);
  raise(Signal);
}

[[noreturn]] void TerminateHandler() {
  if (!Crashing.exchange(true))
    WriteCrashFiles(uint64_t(reinterpret_cast<uintptr_t>(__builtin_return_address(0))));
  ::signal(SIGABRT, SIG_DFL);
  std::abort();
}

bool InstallSignalHandlers() {
  stack_t Stack{};
  Stack.ss_sp = AlternateStack;
  Stack.ss_size = sizeof(AlternateStack);
  bool Ok = sigaltstack(&Stack, nullptr) == 0;
  struct sigaction Action{};
  Action.sa_sigaction = SignalHandler;
  Action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&Action.sa_mask);
  for (int Signal : FatalSignals) Ok = sigaction(Signal, &Action, nullptr) == 0 && Ok;
  return Ok;
}

} // namespace

int64_t CrashFileNumber(int64_t UnixTime, int64_t UTCOffsetSeconds) {
  return UnixTime + UTCOffsetSeconds + SerialDateEpochSeconds;
}

std::string CrashLogLine(uint64_t Address) {
  TText Line;
  Line.Add("Exception address: ");
  Line.AddHex16(Address);
  return std::string(Line.Data, Line.Length);
}

bool InstallCrashHandler() {
  const time_t Now = time(nullptr);
  tm Local{};
  if (localtime_r(&Now, &Local) != nullptr) UTCOffset = Local.tm_gmtoff;
  FindDataFolder();
  std::set_terminate(TerminateHandler);
  Installed = true;
  return InstallSignalHandlers();
}

void KeepCrashHandler() {
  if (Installed) ReinstallCrashHandler();
}

bool ReinstallCrashHandler() {
  bool Ok = true;
  for (int Signal : FatalSignals) {
    struct sigaction Current{};
    if (sigaction(Signal, nullptr, &Current) != 0 || !(Current.sa_flags & SA_SIGINFO) ||
        Current.sa_sigaction != SignalHandler)
      Ok = false;
  }
  if (std::get_terminate() != TerminateHandler) std::set_terminate(TerminateHandler);
  return Ok ? true : InstallSignalHandlers();
}

bool RestoreExceptionFilterGuard() { return false; }

int Main(int argc, const char* const* argv) {
  // Loading one module after another frees the old song's samples and render
  // copies and takes as much again: kept by the allocator, that memory is
  // reused instead of being faulted in page by page (several times the load's
  // own time). Blocks above 32 MiB (the big resampler tables) still come and
  // go as mappings of their own.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  Platform::SetCommandLine(argc, argv);
  EngineStartup::InitUnits();
  Globals::InitConfigUnit(Platform::CommandLineArgs());
  QuvaCheckSystem::CheckWindowsVersion();
  InstallCrashHandler();
  const int Code = MainCore::Run();
  EngineStartup::DoneUnits();
  return Code;
}

} // namespace Ombrivaster

namespace QuvaCheckSystem {
void CheckWindowsVersion() {}
} // namespace QuvaCheckSystem
