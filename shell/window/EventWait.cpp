// The watcher thread of the main loop's rest: the single-instance socket and
// the wake-up pipe.
#include "shell/window/EventWait.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "shell/window/SingleInstance.h"

namespace UnitWin32Core {

namespace {

// The write end of the running watcher's pipe, for signal handlers.
std::atomic<int> SignalPipe{-1};

} // namespace

void WakeWatcherFromSignal() {
  const int Fd = SignalPipe.load();
  if (Fd < 0) return;
  const char Byte = 1;
  // A full pipe already holds a wake-up.
  [[maybe_unused]] const ssize_t Written = write(Fd, &Byte, 1);
}

bool TEventWatcher::Start(TInstanceChannel* AChannel, std::function<void()> AWake) {
  Stop();
  if (pipe2(Pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    Pipe[0] = Pipe[1] = -1;
    return false;
  }
  Channel = AChannel;
  Wake = std::move(AWake);
  Stopping = false;
  try {
    Thread = std::thread([this] { Watch(); });
  } catch (...) {
    close(Pipe[0]);
    close(Pipe[1]);
    Pipe[0] = Pipe[1] = -1;
    return false;
  }
  SignalPipe = Pipe[1];
  return true;
}

void TEventWatcher::Stop() {
  if (!Thread.joinable()) return;
  SignalPipe = -1;
  Stopping = true;
  const char Byte = 0;
  [[maybe_unused]] const ssize_t Written = write(Pipe[1], &Byte, 1);
  Thread.join();
  close(Pipe[0]);
  close(Pipe[1]);
  Pipe[0] = Pipe[1] = -1;
  Channel = nullptr;
  Wake = nullptr;
}

std::vector<std::string> TEventWatcher::TakeNames() {
  std::lock_guard<std::mutex> Guard(NamesLock);
  std::vector<std::string> Taken;
  Taken.swap(Names);
  return Taken;
}

// Waits on the pipe and on the socket's listener and connections (and no
// longer than until a stalled connection is due to be dropped), then lets the
// channel read what came.
void TEventWatcher::Watch() {
  std::vector<pollfd> Fds;
  while (!Stopping) {
    Fds.assign(1, pollfd{Pipe[0], POLLIN, 0});
    if (Channel != nullptr) Channel->AddPollFds(Fds);
    const int Ready = poll(Fds.data(), Fds.size(), Channel != nullptr ? Channel->NextTimeoutMs() : -1);
    if (Ready < 0 && errno != EINTR) break;
    bool Arrived = false;
    if (Ready > 0 && (Fds[0].revents & POLLIN)) {
      char Bytes[64];
      while (read(Pipe[0], Bytes, sizeof(Bytes)) > 0) Arrived = true;
    }
    if (Stopping) break;
    if (Channel != nullptr)
      Channel->Poll([this, &Arrived](const std::string& Name) {
        std::lock_guard<std::mutex> Guard(NamesLock);
        Names.push_back(Name);
        Arrived = true;
      });
    if (Arrived && Wake) Wake();
  }
}

} // namespace UnitWin32Core
