// A JACK server of the test's own: jackd with its dummy backend, under a name
// unique to this run, made the default server of the process while it lives.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <jack/jack.h>

extern char** environ;

class TJackTestServer {
public:
  TJackTestServer(int Rate, int Period) {
    // libjack's console reports while the server comes up are noise here.
    jack_set_error_function(&Quiet);
    jack_set_info_function(&Quiet);
    Name = "ombri_test_" + std::to_string(getpid()) + "_" + std::to_string(Counter()++);
    const std::string RateText = std::to_string(Rate), PeriodText = std::to_string(Period);
    const char* Args[] = {"jackd", "-n", Name.c_str(), "-d", "dummy", "-r", RateText.c_str(),
                          "-p", PeriodText.c_str(), nullptr};
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
    const int Spawned = posix_spawnp(&Pid, "jackd", &Actions, nullptr, const_cast<char**>(Args), environ);
    posix_spawn_file_actions_destroy(&Actions);
    if (Spawned != 0) {
      Pid = 0;
      Reason = "jackd could not be started (is the jackd2 package installed?)";
      return;
    }
    setenv("JACK_DEFAULT_SERVER", Name.c_str(), 1);
    // Ready once a client can connect; a loaded machine may take many seconds.
    const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < Limit) {
      jack_status_t Status{};
      if (jack_client_t* Probe = jack_client_open("ombri_probe", JackNoStartServer, &Status)) {
        jack_client_close(Probe);
        Ready = true;
        return;
      }
      int ExitStatus = 0;
      if (waitpid(Pid, &ExitStatus, WNOHANG) == Pid) {
        Pid = 0;
        Reason = "jackd exited at once (dummy backend unavailable?)";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Reason = "jackd did not accept clients within 30 seconds";
  }

  ~TJackTestServer() {
    if (Pid > 0) {
      kill(Pid, SIGTERM);
      int ExitStatus = 0;
      for (int Try = 0; Try < 100 && waitpid(Pid, &ExitStatus, WNOHANG) == 0; ++Try)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (waitpid(Pid, &ExitStatus, WNOHANG) == 0) {
        kill(Pid, SIGKILL);
        waitpid(Pid, &ExitStatus, 0);
      }
    }
    unsetenv("JACK_DEFAULT_SERVER");
  }

  bool Ready = false;
  std::string Reason;
  std::string Name;

  // Under CI a missing server is a failure, elsewhere a visible skip.
  static bool MustRun() { return std::getenv("CI") != nullptr; }

private:
  static void Quiet(const char*) {}
  static int& Counter() {
    static int Value = 0;
    return Value;
  }
  pid_t Pid = 0;
};

// Skips (or fails under CI) when the server is not ready.
#define OMBRI_REQUIRE_JACK(Server)                                              \
  do {                                                                          \
    if (!(Server).Ready) {                                                      \
      if (TJackTestServer::MustRun()) FAIL() << (Server).Reason;                \
      GTEST_SKIP() << (Server).Reason;                                          \
    }                                                                           \
  } while (0)

// A client of its own that counts the server's cycles in frames: the clock
// against which tests measure a driver, so that a loaded machine (on which
// the dummy backend itself falls behind the wall clock) changes nothing.
class TJackFrameCounter {
public:
  bool Open() {
    jack_status_t Status{};
    Client = jack_client_open("ombri_counter", JackNoStartServer, &Status);
    if (Client == nullptr) return false;
    jack_set_process_callback(Client, &TJackFrameCounter::Process, this);
    return jack_activate(Client) == 0;
  }
  ~TJackFrameCounter() {
    if (Client) {
      jack_deactivate(Client);
      jack_client_close(Client);
    }
  }
  int64_t Frames() const { return Counted.load(std::memory_order_acquire); }

  // Reads a driver's frame count between two reads of the server's, so that
  // the server's frames before and after bracket the moment of the read.
  struct TBracket {
    int64_t Before = 0, Value = 0, After = 0;
  };
  TBracket Read(const std::function<int64_t()>& Value) const {
    TBracket B;
    B.Before = Frames();
    B.Value = Value();
    B.After = Frames();
    return B;
  }

private:
  // The server's frame clock, as the driver under test counts it: a cycle
  // this client's thread missed on a loaded machine still counts, since the
  // next cycle's end is read from the server.
  static int Process(jack_nframes_t Frames, void* Self) {
    auto& Counter = *static_cast<TJackFrameCounter*>(Self);
    const jack_nframes_t End = jack_last_frame_time(Counter.Client) + Frames;
    const jack_nframes_t Moved = Counter.Started ? static_cast<jack_nframes_t>(End - Counter.LastEnd) : Frames;
    Counter.Started = true;
    Counter.LastEnd = End;
    Counter.Counted.fetch_add(Moved, std::memory_order_acq_rel);
    return 0;
  }
  jack_client_t* Client = nullptr;
  std::atomic<int64_t> Counted{0};
  // Process thread only.
  bool Started = false;
  jack_nframes_t LastEnd = 0;
};

// Waits until Condition holds, for at most Seconds of wall time; a generous
// limit, since a loaded machine may run the server's cycles slowly.
inline bool JackWaitFor(const std::function<bool()>& Condition, double Seconds = 60.0) {
  const auto Limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
  while (!Condition()) {
    if (std::chrono::steady_clock::now() > Limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
