// The crash handler: a child process with a song crashes in a temporary folder; the
// crash log and the saved song must be there, with the same number, and the process
// must have ended by the signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/AddressSpaceLimit.h"
#include "foundation/QuvaStream.h"
#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/Ombrivaster.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineLoad.h"

namespace CrashHandlerTest {

namespace fs = std::filesystem;

namespace {

enum TCrash { crRaiseSEGV, crRaiseFPE, crRaiseBUS, crTerminate, crUncaughtException };

// The value of sample byte I: a pattern that no zero fill or shifted copy matches.
uint8_t SampleByte(uint32_t I) { return uint8_t(I * 7 + I / 251); }

// Runs the crash in a child whose current folder is Dir, with the song's file name
// SongFile and $XDG_DATA_HOME DataHome (when given) and its standard error going to
// ErrorFile (when given); the song holds an 8-bit sample of SampleBytes in slot 1
// (when not 0), and Limit, when given, runs just before the crash. Returns the wait
// status.
int CrashInChild(const std::string& Dir, TEngineTrackType Type, TCrash Crash, const std::string& SongFile = "",
                 const std::string& DataHome = "", const std::string& ErrorFile = "", uint32_t SampleBytes = 0,
                 void (*Limit)(uint32_t SampleBytes) = nullptr) {
  const pid_t Child = fork();
  if (Child == 0) {
    if (chdir(Dir.c_str()) != 0) _exit(90);
    if (!ErrorFile.empty() && !freopen(ErrorFile.c_str(), "w", stderr)) _exit(93);
    if (!DataHome.empty()) setenv("XDG_DATA_HOME", DataHome.c_str(), 1);
    Globals::FileName = SongFile;
    static TEngineTrack Song;
    Song.NewSong(Type);
    Song.Name = "crash test song";
    if (SampleBytes > 0) {
      auto& Sample = Song.Samples[1];
      Sample = std::make_unique<TEngineSample>(1);
      Sample->Name = "kept";
      Sample->Bits = 8;
      Sample->Channels = 1;
      if (!Sample->SetDataSize(SampleBytes)) _exit(94);
      for (uint32_t I = 0; I < SampleBytes; ++I) Sample->Data[I] = SampleByte(I);
      Sample->Length = SampleBytes;
      if (Type == ettXM) { // an XM sample belongs to an instrument
        Song.InstrumentMode = true;
        Song.Instruments[1] = std::make_unique<TEngineInstrument>(1);
        Song.Instruments[1]->NoteMap.SetDefault();
      }
    }
    Globals::Track = &Song;
    if (!Ombrivaster::InstallCrashHandler()) _exit(91);
    if (Limit != nullptr) Limit(SampleBytes);
    switch (Crash) {
    case crRaiseSEGV: raise(SIGSEGV); break;
    case crRaiseFPE: raise(SIGFPE); break;
    case crRaiseBUS: raise(SIGBUS); break;
    case crTerminate: std::terminate();
    case crUncaughtException: // on a thread of its own, where nothing catches it
      std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
      break;
    }
    _exit(92);
  }
  int Status = 0;
  waitpid(Child, &Status, 0);
  return Status;
}

std::string ReadFile(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

} // namespace

TEST(CrashHandler, WritesTheLogAndSavesTheSongThenEndsByTheSignal) {
  struct Case {
    TEngineTrackType Type;
    TCrash Crash;
    int Signal;
    const char* Magic; // the saved module's first bytes ("" not checked)
  } Cases[] = {
      {ettXM, crRaiseSEGV, SIGSEGV, "Extended Module: "},
      {ettIT, crRaiseFPE, SIGFPE, "IMPM"},
      {ettMT2, crRaiseBUS, SIGBUS, "OXVF"}, // no writer of its own: the own chunked format
      {ettOXV, crTerminate, SIGABRT, "OXVF"},
      {ettS3M, crUncaughtException, SIGABRT, ""},
  };
  // More than the file's write buffer, so that the data goes in more than one piece.
  constexpr uint32_t SampleBytes = 1500000;
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(C.Type) << ", signal " << C.Signal);
    char Template[] = "/tmp/ombri-crash-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    const std::string Dir = Template;

    const int Status = CrashInChild(Dir, C.Type, C.Crash, "", "", "", SampleBytes);
    ASSERT_TRUE(WIFSIGNALED(Status)) << "exit status " << Status;
    EXPECT_EQ(WTERMSIG(Status), C.Signal);

    fs::path Log, Module;
    for (const auto& Entry : fs::directory_iterator(Dir)) {
      const std::string Name = Entry.path().filename().string();
      if (Entry.path().extension() == ".log") Log = Entry.path();
      if (Entry.path().extension() == ".module") Module = Entry.path();
      EXPECT_TRUE(std::regex_match(Name, std::regex("crash[0-9]+\\.(log|module)"))) << Name;
    }
    ASSERT_FALSE(Log.empty());
    ASSERT_FALSE(Module.empty());
    EXPECT_EQ(Log.stem(), Module.stem());
    EXPECT_TRUE(std::regex_match(ReadFile(Log), std::regex("Exception address: [0-9A-F]{16}\n")));

    const std::string Bytes = ReadFile(Module);
    EXPECT_EQ(Bytes.compare(0, strlen(C.Magic), C.Magic), 0);
    TQuvaStream Stream;
    Stream.Write(Bytes.data(), int32_t(Bytes.size()));
    Stream.SetPosition(0);
    TEngineTrack Loaded;
    EXPECT_TRUE(LoadFromStream(Loaded, Stream));
    EXPECT_EQ(Loaded.Name.rfind("crash test song", 0), 0u) << Loaded.Name;
    // The sample whole, as the writer wrote it straight into the file.
    const TEngineSample* Sample = Loaded.GetSample(1);
    ASSERT_NE(Sample, nullptr);
    ASSERT_EQ(Sample->Length, SampleBytes);
    uint32_t Wrong = 0;
    for (uint32_t I = 0; I < SampleBytes; ++I) Wrong += Sample->Data[I] != SampleByte(I);
    EXPECT_EQ(Wrong, 0u);
    fs::remove_all(Dir);
  }
}

TEST(CrashHandler, NumbersAndAddresses) {
  // 1 January 1970 is day 25569 of the serial date; the local offset is added.
  EXPECT_EQ(Ombrivaster::CrashFileNumber(0, 0), int64_t(25569) * 86400);
  EXPECT_EQ(Ombrivaster::CrashFileNumber(1700000000, 3600), int64_t(25569) * 86400 + 1700003600);
  EXPECT_EQ(Ombrivaster::CrashLogLine(0x401A2Bu), "Exception address: 0000000000401A2B");
  EXPECT_EQ(Ombrivaster::CrashLogLine(0xFFFFFFFFFFFFFFFFull), "Exception address: FFFFFFFFFFFFFFFF");
}

TEST(CrashHandler, IsPutBackWhenReplaced) {
  const pid_t Child = fork();
  if (Child == 0) {
    auto Ours = [] {
      struct sigaction Action{};
      return sigaction(SIGSEGV, nullptr, &Action) == 0 && (Action.sa_flags & SA_SIGINFO) &&
             (Action.sa_flags & SA_ONSTACK);
    };
    if (!Ombrivaster::InstallCrashHandler() || !Ours()) _exit(1);
    const std::terminate_handler Handler = std::get_terminate();
    signal(SIGSEGV, SIG_IGN); // a library takes the signal and terminate over
    std::set_terminate([] { _exit(3); });
    if (!Ombrivaster::ReinstallCrashHandler()) _exit(4);
    if (!Ours()) _exit(5);
    if (std::get_terminate() != Handler) _exit(6);
    _exit(0);
  }
  int Status = 0;
  waitpid(Child, &Status, 0);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0);
}

// The crash files go beside a named song; where that folder takes nothing (here it
// does not exist, which holds for root too), into the user's data folder; standard
// error says where.
TEST(CrashHandler, FilesGoBesideTheSongElseIntoTheDataFolder) {
  char Template[] = "/tmp/ombri-crash-XXXXXX";
  ASSERT_NE(mkdtemp(Template), nullptr);
  const fs::path Dir = Template;
  fs::create_directories(Dir / "cwd");
  fs::create_directories(Dir / "songs");
  auto CrashFiles = [](const fs::path& Folder) {
    int Count = 0;
    if (fs::is_directory(Folder))
      for (const auto& Entry : fs::directory_iterator(Folder))
        Count += std::regex_match(Entry.path().filename().string(), std::regex("crash[0-9]+\\.(log|module)"));
    return Count;
  };
  struct Case {
    const char* Name;
    std::string SongFile;
    fs::path Expected;
  } Cases[] = {
      {"beside the song", (Dir / "songs" / "tune.xm").string(), Dir / "songs"},
      {"the song's folder is gone", (Dir / "gone" / "tune.xm").string(), Dir / "data" / "ombrivaster"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Errors = (Dir / "stderr.txt").string();
    const int Status = CrashInChild((Dir / "cwd").string(), ettXM, crRaiseSEGV, C.SongFile, (Dir / "data").string(), Errors);
    ASSERT_TRUE(WIFSIGNALED(Status)) << "exit status " << Status;
    EXPECT_EQ(CrashFiles(C.Expected), 2);
    EXPECT_EQ(CrashFiles(Dir / "cwd"), 0);
    const std::string Said = ReadFile(Errors);
    EXPECT_NE(Said.find("crash log written to " + C.Expected.string() + "/crash"), std::string::npos) << Said;
    EXPECT_NE(Said.find("the song was saved as " + C.Expected.string() + "/crash"), std::string::npos) << Said;
    for (const auto& Entry : fs::directory_iterator(C.Expected)) {
      if (Entry.path().extension() != ".module") continue;
      EXPECT_EQ(ReadFile(Entry.path()).rfind("Extended Module: ", 0), 0u);
    }
  }

  // Nowhere to write: said so.
  { std::ofstream(Dir / "a file") << "not a folder"; }
  const std::string Errors = (Dir / "stderr.txt").string();
  const int Status = CrashInChild((Dir / "cwd").string(), ettXM, crRaiseSEGV, (Dir / "gone" / "tune.xm").string(),
                                  (Dir / "a file").string(), Errors); // a data home under a file
  ASSERT_TRUE(WIFSIGNALED(Status));
  const std::string Said = ReadFile(Errors);
  EXPECT_NE(Said.find("the crash log could not be written"), std::string::npos) << Said;
  EXPECT_NE(Said.find("the song could not be saved"), std::string::npos) << Said;
  fs::remove_all(Dir);
}

// A song that cannot be written whole leaves no file, neither beside the song nor in
// the data folder, and standard error says so; the crash log is still written.
TEST(CrashHandler, ASongThatCannotBeWrittenWholeLeavesNoFile) {
  struct Case {
    const char* Name;
    bool LimitsMemory;
    void (*Limit)(uint32_t SampleBytes);
  } Cases[] = {
      // Room for the process as it is and half the sample more: the XM writer's coded
      // copy of the sample cannot be had.
      {"want of memory", true,
       [](uint32_t SampleBytes) {
         if (!AddressSpaceLimit::LimitTo(SampleBytes / 2)) _exit(95);
       }},
      // A file size limit below the song's size: the writes come up short.
      {"a short write", false,
       [](uint32_t) {
         rlimit Limit{};
         if (getrlimit(RLIMIT_FSIZE, &Limit) != 0) _exit(95);
         Limit.rlim_cur = 64 * 1024;
         if (setrlimit(RLIMIT_FSIZE, &Limit) != 0) _exit(96);
       }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    if (C.LimitsMemory && !AddressSpaceLimit::Suits) continue; // said at the end
    char Template[] = "/tmp/ombri-crash-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    const fs::path Dir = Template;
    fs::create_directories(Dir / "cwd");
    fs::create_directories(Dir / "songs");
    const std::string Errors = (Dir / "stderr.txt").string();
    // Large enough that a copy needs new address space.
    const uint32_t SampleBytes = uint32_t(std::min<uint64_t>(AddressSpaceLimit::BlockBeyondReach(), 1u << 30));
    const int Status = CrashInChild((Dir / "cwd").string(), ettXM, crRaiseSEGV, (Dir / "songs" / "tune.xm").string(),
                                    (Dir / "data").string(), Errors, SampleBytes, C.Limit);
    ASSERT_TRUE(WIFSIGNALED(Status)) << "exit status " << Status;
    EXPECT_EQ(WTERMSIG(Status), SIGSEGV);
    std::vector<std::string> Logs, Modules;
    for (const auto& Entry : fs::recursive_directory_iterator(Dir)) {
      if (Entry.path().extension() == ".log") Logs.push_back(Entry.path().string());
      if (Entry.path().extension() == ".module") Modules.push_back(Entry.path().string());
    }
    ASSERT_EQ(Logs.size(), 1u);
    EXPECT_EQ(fs::path(Logs[0]).parent_path(), Dir / "songs");
    EXPECT_TRUE(Modules.empty()) << Modules[0] << " of " << fs::file_size(Modules[0]) << " bytes";
    const std::string Said = ReadFile(Errors);
    EXPECT_NE(Said.find("the song could not be saved whole; no part of it was kept"), std::string::npos) << Said;
    EXPECT_EQ(Said.find("the song was saved"), std::string::npos) << Said;
    fs::remove_all(Dir);
  }
  if (!AddressSpaceLimit::Suits)
    GTEST_SKIP() << "the want-of-memory case needs an address space limit, which a sanitizer's shadow memory does "
                    "not suit (the short write ran)";
}

}  // namespace CrashHandlerTest
