// The main loop's rest: while nothing happens the GUI thread waits, and
// whatever arrives off the window (a second start's file, MIDI input, a
// signal) wakes it. A watcher thread waits on the single-instance socket and
// on a wake-up pipe that signal handlers may write to.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace UnitWin32Core {

class TInstanceChannel;

// Writes to the wake-up pipe of the running watcher, if any: safe in a
// signal handler and from any thread.
void WakeWatcherFromSignal();

class TEventWatcher {
public:
  TEventWatcher() = default;
  TEventWatcher(const TEventWatcher&) = delete;
  TEventWatcher& operator=(const TEventWatcher&) = delete;
  ~TEventWatcher() { Stop(); }

  // Starts the thread (one watcher runs at a time). Channel (nil: no
  // hand-over) is the watcher's until Stop: it receives the hand-overs.
  // Wake runs on the watcher's thread whenever a name was received or the
  // pipe was written to. False when no thread or pipe could be made.
  bool Start(TInstanceChannel* Channel, std::function<void()> Wake);
  // Ends and joins the thread; the channel is the caller's again.
  void Stop();
  bool Running() const { return Thread.joinable(); }

  // The names received since the last call, in order.
  std::vector<std::string> TakeNames();

private:
  void Watch();

  TInstanceChannel* Channel = nullptr;
  std::function<void()> Wake;
  std::thread Thread;
  int Pipe[2] = {-1, -1};
  std::atomic<bool> Stopping{false};
  std::mutex NamesLock;
  std::vector<std::string> Names;
};

} // namespace UnitWin32Core
