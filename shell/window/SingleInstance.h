// One running program per user: the first instance listens on a Unix-domain
// socket in the user's private runtime folder; a later start hands its file
// name over through it and ends.
#pragma once
#include <poll.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace UnitWin32Core {

// The longest file name handed over, in bytes.
constexpr size_t InstanceNameLimit = 255;

// The folder of the socket: $XDG_RUNTIME_DIR when it is a folder of this user
// that nobody else may enter; otherwise a private folder "ombrivaster" under the
// user's cache folder ($XDG_CACHE_HOME, else ~/.cache), made with mode 0700.
// Empty when there is none.
std::string InstanceFolder();

// The name a second start hands over: trimmed, and made absolute from this
// process's folder when relative (the running instance has a folder of its
// own). Empty for an empty name.
std::string HandOverName(const std::string& Name);

class TInstanceChannel {
public:
  enum TClaim {
    icFirst,      // this process listens: it is the running instance
    icSecond,     // another instance listens
    icUnavailable // no usable folder or socket: run alone without the hand-over
  };

  TInstanceChannel() = default;
  TInstanceChannel(const TInstanceChannel&) = delete;
  TInstanceChannel& operator=(const TInstanceChannel&) = delete;
  ~TInstanceChannel() { Close(); }

  // Listens on Folder's socket, or finds the instance listening there. A socket
  // file that nobody listens on (left by a crash) is replaced.
  TClaim Claim(const std::string& Folder);
  // Second instance: hands Name (cut at InstanceNameLimit bytes; may be empty)
  // to the running one. False when it was not taken within about two seconds
  // (the running instance hangs, or the message could not be sent).
  bool Send(const std::string& Name);
  // First instance: accepts waiting connections of this user and reads what
  // they sent, without blocking; each complete name goes to Received and each
  // complete message is then acknowledged. (The window layer's watcher thread
  // calls it whenever the sockets have something to read.)
  void Poll(const std::function<void(const std::string& Name)>& Received);
  // Stops listening and removes the socket file (first instance only).
  void Close();

  // For a wait on what Poll reads: the listener and the connections being
  // read (appended to Fds, for input), and the milliseconds until Poll drops
  // the oldest connection that stalled (-1: none).
  void AddPollFds(std::vector<pollfd>& Fds) const;
  int32_t NextTimeoutMs() const;

  const std::string& SocketPath() const { return Path; }

private:
  struct TConnection {
    int Socket = -1;
    std::string Data;
    uint32_t Started = 0;
  };
  int Listener = -1;
  int Client = -1; // second instance: connected to the running one
  bool Owner = false;
  std::string Path;
  std::vector<TConnection> Connections;
};

} // namespace UnitWin32Core
