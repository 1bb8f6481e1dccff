// The system's request to end (SIGTERM, SIGINT) with a real window (SDL's offscreen
// driver): taken at any moment of the window's life, it reaches the Quit handler in
// the next pass, and no rest waits after it. The main loop ends only after the rest
// of the frame that delivered the request: a rest that waited for an event there
// left an idle program running for ever.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "WindowTestSupport.h"

namespace WindowTerminationTest {

using namespace UnitWin32Core;

namespace {

// A bound for a rest that should not wait at all: long enough for a loaded machine,
// short enough that a broken rest fails the test instead of hanging it.
constexpr int32_t RestBoundMs = 10000;

// Sets a signal's action for one test and puts the old one back.
class ActionScope {
public:
  ActionScope(int Signal, void (*Handler)(int)) : Signal(Signal) {
    struct sigaction Wanted {};
    Wanted.sa_handler = Handler;
    sigemptyset(&Wanted.sa_mask);
    sigaction(Signal, &Wanted, &Before);
  }
  ~ActionScope() { sigaction(Signal, &Before, nullptr); }

private:
  int Signal;
  struct sigaction Before {};
};

bool IsDefault(int Signal) {
  struct sigaction Current {};
  return sigaction(Signal, nullptr, &Current) == 0 && !(Current.sa_flags & SA_SIGINFO) &&
         Current.sa_handler == SIG_DFL;
}

bool IsIgnored(int Signal) {
  struct sigaction Current {};
  return sigaction(Signal, nullptr, &Current) == 0 && !(Current.sa_flags & SA_SIGINFO) &&
         Current.sa_handler == SIG_IGN;
}

// Whether the thread sleeps (state S in its stat line).
bool Sleeping(pid_t Thread) {
  std::ifstream Stat("/proc/self/task/" + std::to_string(Thread) + "/stat");
  std::string Line;
  std::getline(Stat, Line);
  const size_t Name = Line.rfind(')'); // the name may hold blanks and parentheses
  return Name != std::string::npos && Name + 2 < Line.size() && Line[Name + 2] == 'S';
}

class Termination : public WindowTestSupport::WindowFixture {
protected:
  // The window layer's wake-up (an event of its own in SDL's queue) has arrived
  // from the watcher thread; false when none came within the bound.
  static bool WakeUpQueued() {
    for (int I = 0; I < RestBoundMs; ++I) {
      SDL_PumpEvents();
      if (SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_USEREVENT, SDL_LASTEVENT) > 0) return true;
      SDL_Delay(1);
    }
    return false;
  }

  int Quits() const { return int(std::count(Log.begin(), Log.end(), std::string("quit"))); }

  // How many events SDL's queue holds, its poll markers included (which no peek
  // counts): the room left, found by filling it (past the event watches: nobody
  // is woken), is taken from the queue's size.
  static int EventsHeld() {
    SDL_Event E{};
    E.type = SDL_LASTEVENT - 1;
    std::vector<SDL_Event> Filler(QueueSize, E);
    const int Room = SDL_PeepEvents(Filler.data(), QueueSize, SDL_ADDEVENT, 0, 0);
    SDL_FlushEvent(E.type);
    return QueueSize - Room;
  }

  // Sends Signal to the process once Thread sleeps (or after the bound), through
  // another thread: no system call of the sleeping one is interrupted.
  static std::thread SignalWhenAsleep(pid_t Thread, int Signal) {
    return std::thread([Thread, Signal] {
      for (int I = 0; I < RestBoundMs && !Sleeping(Thread); ++I) std::this_thread::yield();
      pthread_kill(pthread_self(), Signal);
    });
  }

  static constexpr int QueueSize = 65535;
};

} // namespace

// The moments of the start and of the running program at which the request came,
// each followed by the frame that delivers it and that frame's rest.
TEST_F(Termination, ASignalAtAnyMomentReachesQuitAndNoRestWaitsAfterIt) {
  enum TMoment {
    // Before the watcher and its pipe exist: nothing but the request itself is left.
    WhileTheWindowIsMade,
    // While a frame runs: the wake-up the signal brings is in SDL's queue when the
    // frame's pass takes it with the request, and nothing more comes.
    AfterItsWakeUpWasTaken,
  };
  struct TCase {
    const char* Name;
    int Signal;
    TMoment Moment;
  };
  const TCase Cases[] = {
      {"SIGTERM while the window is made", SIGTERM, WhileTheWindowIsMade},
      {"SIGINT while the window is made", SIGINT, WhileTheWindowIsMade},
      {"SIGTERM after the start", SIGTERM, AfterItsWakeUpWasTaken},
      {"SIGINT after the start", SIGINT, AfterItsWakeUpWasTaken},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The test's own start may have inherited an ignored SIGINT.
    ActionScope Default(C.Signal, SIG_DFL);
    Log.clear();
    TWindowHandlers H;
    H.Quit = [this] { Log.push_back("quit"); };
    if (C.Moment == WhileTheWindowIsMade) {
      // The entry points are asked for once the context exists, before InitWindow
      // returns: the signal comes in the middle of the start.
      H.LoadGL = [&C](void* (*)(const char*)) {
        raise(C.Signal);
        return true;
      };
    }
    SetHandlers(H);
    ASSERT_TRUE(InitWindow());
    if (C.Moment == AfterItsWakeUpWasTaken) {
      Pump();
      ASSERT_EQ(Quits(), 0);
      raise(C.Signal); // the handler has run when raise returns
      ASSERT_TRUE(WakeUpQueued());
    }
    // The frame: its pass delivers the request (once), its rest must not wait, nor
    // any rest after it.
    ASSERT_TRUE(ProcessMessages());
    EXPECT_EQ(Quits(), 1);
    EXPECT_TRUE(WaitForEvents(RestBoundMs));
    ASSERT_TRUE(ProcessMessages());
    EXPECT_EQ(Quits(), 1);
    EXPECT_TRUE(WaitForEvents(RestBoundMs));
    DoneWindow();
  }
}

// The signal reaches the process on a thread other than the resting one, so no
// system call of the rest is interrupted: the handler's wake-up ends the rest.
TEST_F(Termination, ASignalOnAnotherThreadEndsARestInProgress) {
  ActionScope Default(SIGTERM, SIG_DFL);
  ASSERT_TRUE(InitWindow());
  Pump();
  ASSERT_FALSE(WaitForEvents(0)) << "nothing came";
  const pid_t Resting = pid_t(syscall(SYS_gettid));
  std::thread Sender([Resting] {
    // Once the GUI thread sleeps in its rest (or after the bound, when it never
    // does); the rest ends either way.
    for (int I = 0; I < RestBoundMs && !Sleeping(Resting); ++I) std::this_thread::yield();
    pthread_kill(pthread_self(), SIGTERM);
  });
  EXPECT_TRUE(WaitForEvents(RestBoundMs));
  Sender.join();
  ASSERT_TRUE(ProcessMessages());
  EXPECT_EQ(Quits(), 1);
}

// Closing the window only asks; the system's request, whether a signal or SDL's
// quit event, ends the rests.
TEST_F(Termination, OnlyTheSystemsRequestEndsTheRests) {
  ASSERT_TRUE(InitWindow());
  Pump();
  SDL_Event E{};
  E.type = SDL_WINDOWEVENT;
  E.window.event = SDL_WINDOWEVENT_CLOSE;
  E.window.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
  ASSERT_EQ(SDL_PushEvent(&E), 1);
  Pump(1);
  EXPECT_EQ(Log, std::vector<std::string>{"close"});
  EXPECT_FALSE(WaitForEvents(0)) << "a close request must not end the rests";
  E = SDL_Event{};
  E.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&E), 1);
  Pump(1);
  EXPECT_EQ(Quits(), 1);
  EXPECT_TRUE(WaitForEvents(RestBoundMs));
}

// The signals are the window's only while it exists; an ignored one stays ignored
// (a start under nohup, a background job's SIGINT).
TEST_F(Termination, TheSignalsAreTheWindowsOnlyWhileItExists) {
  ActionScope Term(SIGTERM, SIG_DFL);
  ActionScope Int(SIGINT, SIG_IGN);
  ASSERT_TRUE(InitWindow());
  EXPECT_FALSE(IsDefault(SIGTERM));
  EXPECT_TRUE(IsIgnored(SIGINT));
  raise(SIGINT);
  Pump();
  EXPECT_EQ(Quits(), 0);
  DoneWindow();
  EXPECT_TRUE(IsDefault(SIGTERM));
  EXPECT_TRUE(IsIgnored(SIGINT));
  // A failed start gives them back too.
  {
    WindowTestSupport::EnvScope NoDriver("SDL_VIDEODRIVER", "no-such-driver");
    EXPECT_FALSE(InitWindow());
  }
  EXPECT_TRUE(IsDefault(SIGTERM));
}

// Where SDL's wait cannot block (its offscreen driver), every pass of that wait
// left a poll marker in the queue: an idle program's queue filled within minutes,
// after which the wake-up of a termination signal could not get in and only
// SIGKILL ended the program. Here the queue is full of those markers at once.
TEST_F(Termination, ASignalEndsARestOverAFullQueue) {
  for (const int Signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(Signal == SIGTERM ? "SIGTERM" : "SIGINT");
    ActionScope Default(Signal, SIG_DFL);
    Log.clear();
    ASSERT_TRUE(InitWindow());
    Pump();
    SDL_Event Marker{};
    Marker.type = SDL_POLLSENTINEL;
    while (SDL_PushEvent(&Marker) == 1) {
    }
    ASSERT_EQ(EventsHeld(), QueueSize) << SDL_GetError();
    std::thread Sender = SignalWhenAsleep(pid_t(syscall(SYS_gettid)), Signal);
    EXPECT_TRUE(WaitForEvents(RestBoundMs));
    Sender.join();
    ASSERT_TRUE(ProcessMessages());
    EXPECT_EQ(Quits(), 1);
    // The pass takes the markers out. The signal's own wake-up, which the watcher's
    // thread pushes once the queue has room, may come after the pass.
    EXPECT_LE(EventsHeld(), 1) << "the pass takes the markers out";
    DoneWindow();
  }
}

// Resting adds nothing to SDL's queue however long the program idles, and an event
// that reaches the queue while the program rests still ends the rest.
TEST_F(Termination, RestsLeaveSDLsQueueAsTheyFoundIt) {
  ASSERT_TRUE(InitWindow());
  Pump();
  const int Held = EventsHeld();
  for (int I = 0; I < 4; ++I) EXPECT_FALSE(WaitForEvents(50));
  EXPECT_EQ(EventsHeld(), Held);

  const uint32_t WindowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
  const pid_t Resting = pid_t(syscall(SYS_gettid));
  std::thread Sender([Resting, WindowID] {
    for (int I = 0; I < RestBoundMs && !Sleeping(Resting); ++I) std::this_thread::yield();
    SDL_Event E{};
    E.type = SDL_WINDOWEVENT;
    E.window.event = SDL_WINDOWEVENT_CLOSE;
    E.window.windowID = WindowID;
    SDL_PushEvent(&E);
  });
  EXPECT_TRUE(WaitForEvents(RestBoundMs));
  Sender.join();
  Pump(1);
  EXPECT_EQ(Log, std::vector<std::string>{"close"});
}

} // namespace WindowTerminationTest
