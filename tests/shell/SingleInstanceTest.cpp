// One instance per user: a second process hands its file name to the running
// one and ends; stale and foreign files at the socket's place; what the
// receiver accepts; where the socket lives.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "WindowTestSupport.h"
#include "shell/window/SingleInstance.h"

extern char** environ;

namespace SingleInstanceTest {

using namespace UnitWin32Core;
using WindowTestSupport::EnvScope;

namespace {

class SingleInstance : public WindowTestSupport::WindowFixture {
protected:
  // Starts this test program again as the second instance with that file name;
  // its exit code (0: it handed the name over, or had none, and made no window).
  int RunSecondInstance(const std::string& Name) {
    const std::string Filter = "--gtest_filter=SingleInstance.SecondStartHandsItsFileOver";
    const std::string NameVar = "OMBRI_SECOND_INSTANCE_NAME=" + Name;
    std::vector<std::string> Env;
    for (char** E = environ; *E != nullptr; ++E)
      // Not the shard of the suite either: the child runs its one test.
      if (std::strncmp(*E, "OMBRI_SECOND_INSTANCE_", 22) != 0 && std::strncmp(*E, "GTEST_", 6) != 0)
        Env.emplace_back(*E);
    Env.push_back(NameVar);
    Env.push_back("OMBRI_SECOND_INSTANCE_FOLDER=" + Folder);
    std::vector<char*> EnvPointers;
    for (std::string& E : Env) EnvPointers.push_back(E.data());
    EnvPointers.push_back(nullptr);
    std::string Program = "/proc/self/exe";
    std::vector<char*> Args = {Program.data(), const_cast<char*>(Filter.c_str()), nullptr};
    pid_t Child = 0;
    if (posix_spawn(&Child, "/proc/self/exe", nullptr, nullptr, Args.data(), EnvPointers.data()) != 0) return -1;
    // The running instance answers the hand-over from its message loop.
    int Status = 0;
    pid_t Ended = 0;
    while ((Ended = waitpid(Child, &Status, WNOHANG)) == 0) {
      UnitWin32Core::ProcessMessages();
      usleep(1000);
    }
    if (Ended != Child || !WIFEXITED(Status)) return -1;
    return WEXITSTATUS(Status);
  }

  // Rests as the main loop does until the hand-overs have arrived: the
  // watcher thread receives them and wakes the wait, then a pass takes them.
  void AwaitFiles(size_t Count) {
    for (int I = 0; I < 50 && Files.size() < Count; ++I) {
      UnitWin32Core::WaitForEvents(200);
      Pump(1);
    }
  }

  // Connects to the running instance's socket as another program of this user might.
  int Connect() {
    const int S = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un A{};
    A.sun_family = AF_UNIX;
    const std::string Path = Folder + "/ombrivaster.socket";
    std::memcpy(A.sun_path, Path.c_str(), Path.size());
    EXPECT_EQ(connect(S, reinterpret_cast<sockaddr*>(&A), sizeof(A)), 0);
    return S;
  }
};

// The socket file of a program that ended without removing it.
void LeaveStaleSocket(const std::string& Path) {
  const int S = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un A{};
  A.sun_family = AF_UNIX;
  std::memcpy(A.sun_path, Path.c_str(), Path.size());
  ASSERT_EQ(bind(S, reinterpret_cast<sockaddr*>(&A), sizeof(A)), 0);
  close(S);
}

} // namespace

TEST_F(SingleInstance, SecondStartHandsItsFileOver) {
  if (const char* Name = getenv("OMBRI_SECOND_INSTANCE_NAME")) {
    // This process is the second instance: it must end without a window.
    const char* RunningFolder = getenv("OMBRI_SECOND_INSTANCE_FOLDER");
    ASSERT_NE(RunningFolder, nullptr);
    EnvScope Running("XDG_RUNTIME_DIR", RunningFolder);
    Config.CommandLineFileName = Name;
    EXPECT_FALSE(InitWindow());
    EXPECT_TRUE(HandedOver()) << "not a failed start: the program ends with 0";
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_TRUE(Messages.empty());
    return;
  }
  ASSERT_TRUE(InitWindow());
  const std::string Long = "/" + std::string(299, 'n');
  // The second start runs in this folder; the running instance may not.
  const std::string Here = std::filesystem::current_path().string();
  const std::string Relative = Here + (Here == "/" ? "" : "/") + "tracks/relative song.xm";
  struct Case {
    std::string Given;
    bool Sent;
    std::string WantGiven;
    std::string WantLoad;
  };
  const Case Cases[] = {
      {"  /music/first song.xm \t", true, "  /music/first song.xm \t", "/music/first song.xm"},
      {Long, true, Long.substr(0, 255), Long.substr(0, 255)}, // cut at 255 bytes
      {" tracks/relative song.xm ", true, Relative, Relative},  // made absolute where it was given
      {"", false, "", ""},                                    // nothing to hand over
      {" \t ", false, "", ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE("[" + C.Given + "]");
    Files.clear();
    ASSERT_EQ(RunSecondInstance(C.Given), 0);
    Pump(1);
    if (!C.Sent) {
      EXPECT_TRUE(Files.empty());
      continue;
    }
    ASSERT_EQ(Files.size(), 1u);
    EXPECT_EQ(Files[0].Source, frsSecondInstance);
    EXPECT_EQ(Files[0].Given, C.WantGiven);
    EXPECT_EQ(Files[0].Load, C.WantLoad);
  }
  // The socket goes with the window; the next start is the first again.
  DoneWindow();
  EXPECT_FALSE(std::filesystem::exists(Folder + "/ombrivaster.socket"));
}

// The main loop rests in WaitForEvents; a second start's hand-over ends the
// rest (the watcher thread answers the sender and wakes the wait), and the
// next pass delivers the name.
TEST_F(SingleInstance, AHandOverEndsTheMainLoopsRest) {
  ASSERT_TRUE(InitWindow());
  Pump(3); // the window's own first events
  TInstanceChannel Second;
  ASSERT_EQ(Second.Claim(Folder), TInstanceChannel::icSecond);
  bool Taken = false;
  std::thread Sender([&] { Taken = Second.Send("/music/woken.xm"); });
  for (int I = 0; I < 10 && Files.empty(); ++I) {
    const bool Woken = WaitForEvents(30000); // ends at once when woken; the limit only stops a broken rest
    EXPECT_TRUE(Woken);
    if (!Woken) break;
    Pump(1);
  }
  Sender.join();
  EXPECT_TRUE(Taken);
  ASSERT_EQ(Files.size(), 1u);
  EXPECT_EQ(Files[0].Source, frsSecondInstance);
  EXPECT_EQ(Files[0].Load, "/music/woken.xm");
}

TEST_F(SingleInstance, StaleSocketIsRecoveredOtherFilesAreLeftAlone) {
  const std::string Path = Folder + "/ombrivaster.socket";
  LeaveStaleSocket(Path);
  ASSERT_TRUE(InitWindow()); // the first instance despite the old socket
  const int S = Connect();
  const char Message[] = "\x07\0\0\0song.it";
  ASSERT_EQ(send(S, Message, 11, 0), 11);
  close(S);
  AwaitFiles(1);
  ASSERT_EQ(Files.size(), 1u);
  EXPECT_EQ(Files[0].Load, "song.it");
  DoneWindow();

  // Something that is not a socket stays; the program runs without the hand-over.
  { std::ofstream(Path) << "keep me"; }
  TInstanceChannel Channel;
  EXPECT_EQ(Channel.Claim(Folder), TInstanceChannel::icUnavailable);
  ASSERT_TRUE(InitWindow());
  std::ifstream In(Path);
  std::string Content;
  std::getline(In, Content);
  EXPECT_EQ(Content, "keep me");
}

TEST_F(SingleInstance, ReceiverReadsOnlyWellFormedBoundedMessages) {
  ASSERT_TRUE(InitWindow());
  auto SendRaw = [this](const std::string& Bytes) {
    const int S = Connect();
    EXPECT_EQ(send(S, Bytes.data(), Bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(Bytes.size()));
    close(S);
  };
  SendRaw(std::string("\x00\x01\x00\x00", 4) + std::string(300, 'x')); // announces 256 bytes
  SendRaw(std::string("\x05\x00\x00\x00" "ab", 6));                    // ends before the name does
  SendRaw(std::string("\x00\x00\x00\x00", 4));                          // an empty name
  SendRaw(std::string("\x03\x00\x00\x00" "abcdef", 10));                // reads no further than announced
  AwaitFiles(1);
  ASSERT_EQ(Files.size(), 1u);
  EXPECT_EQ(Files[0].Given, "abc");

  // A sender that stays silent holds nothing up.
  const int Silent = Connect();
  Pump(1);
  SendRaw(std::string("\x02\x00\x00\x00" "ok", 6));
  AwaitFiles(2);
  ASSERT_EQ(Files.size(), 2u);
  EXPECT_EQ(Files[1].Given, "ok");
  close(Silent);
}

TEST_F(SingleInstance, TheSocketLivesInAPrivateFolderOfTheUser) {
  const std::string Cache = Folder + "/cache";
  EnvScope CacheHome("XDG_CACHE_HOME", Cache.c_str());
  {
    EnvScope Unset("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(InstanceFolder(), Cache + "/ombrivaster");
    struct stat St {};
    ASSERT_EQ(stat((Cache + "/ombrivaster").c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 0777, 0700u);
  }
  EXPECT_EQ(InstanceFolder(), Folder); // the private runtime folder itself
  const std::string Open = Folder + "/open";
  ASSERT_EQ(mkdir(Open.c_str(), 0755), 0);
  {
    EnvScope Shared("XDG_RUNTIME_DIR", Open.c_str()); // others may enter it: not used
    EXPECT_EQ(InstanceFolder(), Cache + "/ombrivaster");
  }
  {
    EnvScope Relative("XDG_RUNTIME_DIR", "run");
    EXPECT_EQ(InstanceFolder(), Cache + "/ombrivaster");
  }
  // A name too long for a socket address: run without the hand-over.
  TInstanceChannel Channel;
  EXPECT_EQ(Channel.Claim(Folder + "/" + std::string(120, 'd')), TInstanceChannel::icUnavailable);
}

// A running instance that never reads (hung, or stopped in a debugger) holds up
// no later start: after about two seconds without an answer the start runs on
// its own with its window.
TEST_F(SingleInstance, AnInstanceThatDoesNotAnswerHoldsNoStartUp) {
  const std::string Path = Folder + "/ombrivaster.socket";
  const int Hung = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un A{};
  A.sun_family = AF_UNIX;
  std::memcpy(A.sun_path, Path.c_str(), Path.size());
  ASSERT_EQ(bind(Hung, reinterpret_cast<sockaddr*>(&A), sizeof(A)), 0);
  ASSERT_EQ(listen(Hung, 8), 0);

  TInstanceChannel Channel;
  ASSERT_EQ(Channel.Claim(Folder), TInstanceChannel::icSecond);
  EXPECT_FALSE(Channel.Send("/music/song.xm"));
  Channel.Close();

  Config.CommandLineFileName = "/music/song.xm";
  EXPECT_TRUE(InitWindow());
  EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  DoneWindow();
  close(Hung);
}

}  // namespace SingleInstanceTest
