// The single-instance socket: claim, hand-over and receipt.
#include "shell/window/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/Clock.h"
#include "shell/window/EventTranslation.h"

namespace UnitWin32Core {

namespace {

constexpr size_t MaxConnections = 8;
constexpr uint32_t ConnectionTimeoutMs = 2000;
// How long a second start waits for the running instance to take its name.
constexpr uint32_t HandOverTimeoutMs = 2000;
// The running instance's answer once it has read a whole message.
constexpr char Acknowledgement = 1;

// A folder of ours (not a link) that nobody else may enter.
bool IsPrivateFolder(const std::string& Folder) {
  struct stat St {};
  if (lstat(Folder.c_str(), &St) != 0) return false;
  return S_ISDIR(St.st_mode) && St.st_uid == geteuid() && (St.st_mode & 077) == 0;
}

// Makes Folder (mode 0700) unless it exists; an existing folder of ours is made private.
bool MakePrivateFolder(const std::string& Folder) {
  if (mkdir(Folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat St {};
  if (lstat(Folder.c_str(), &St) != 0 || !S_ISDIR(St.st_mode) || St.st_uid != geteuid()) return false;
  if ((St.st_mode & 077) != 0 && chmod(Folder.c_str(), 0700) != 0) return false;
  return true;
}

// True when the process at the other end of Socket runs as this user.
bool PeerIsThisUser(int Socket) {
  struct ucred Cred {};
  socklen_t Length = sizeof(Cred);
  if (getsockopt(Socket, SOL_SOCKET, SO_PEERCRED, &Cred, &Length) != 0 || Length != sizeof(Cred)) return false;
  return Cred.uid == geteuid();
}

bool MakeAddress(const std::string& Path, sockaddr_un& Address) {
  std::memset(&Address, 0, sizeof(Address));
  Address.sun_family = AF_UNIX;
  if (Path.empty() || Path.size() >= sizeof(Address.sun_path)) return false;
  std::memcpy(Address.sun_path, Path.data(), Path.size());
  return true;
}

// Waits until Socket is ready for Events or the time after Start runs out.
bool WaitReady(int Socket, short Events, uint32_t Start) {
  for (;;) {
    const uint32_t Spent = Platform::GetTicks() - Start;
    if (Spent >= HandOverTimeoutMs) return false;
    pollfd P{Socket, Events, 0};
    const int Ready = poll(&P, 1, static_cast<int>(HandOverTimeoutMs - Spent));
    if (Ready > 0) return true;
    if (Ready < 0 && errno != EINTR) return false;
  }
}

// Sends the whole message on a non-blocking socket within the hand-over time.
bool SendAll(int Socket, const char* Data, size_t Size, uint32_t Start) {
  while (Size > 0) {
    const ssize_t Sent = send(Socket, Data, Size, MSG_NOSIGNAL);
    if (Sent < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitReady(Socket, POLLOUT, Start)) continue;
      return false;
    }
    Data += Sent;
    Size -= static_cast<size_t>(Sent);
  }
  return true;
}

// The running instance's acknowledgement, within the hand-over time.
bool ReceiveAcknowledgement(int Socket, uint32_t Start) {
  for (;;) {
    char Answer = 0;
    const ssize_t Got = recv(Socket, &Answer, 1, 0);
    if (Got == 1) return Answer == Acknowledgement;
    if (Got < 0 && errno == EINTR) continue;
    if (Got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitReady(Socket, POLLIN, Start)) continue;
    return false;
  }
}

// Holds an exclusive lock on a file beside the socket while an instance claims it.
class TClaimLock {
public:
  explicit TClaimLock(const std::string& Path) {
    Fd = open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (Fd >= 0) {
      while (flock(Fd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~TClaimLock() {
    if (Fd >= 0) close(Fd); // closing releases the lock
  }
  bool Held() const { return Fd >= 0; }

private:
  int Fd = -1;
};

} // namespace

std::string InstanceFolder() {
  const char* Runtime = std::getenv("XDG_RUNTIME_DIR");
  if (Runtime != nullptr && Runtime[0] == '/' && IsPrivateFolder(Runtime)) return Runtime;
  std::string Cache;
  const char* CacheHome = std::getenv("XDG_CACHE_HOME");
  if (CacheHome != nullptr && CacheHome[0] == '/') {
    Cache = CacheHome;
  } else {
    const char* Home = std::getenv("HOME");
    if (Home == nullptr || Home[0] != '/') {
      const passwd* Entry = getpwuid(geteuid());
      Home = Entry != nullptr ? Entry->pw_dir : nullptr;
    }
    if (Home == nullptr || Home[0] != '/') return {};
    Cache = std::string(Home) + "/.cache";
  }
  if (mkdir(Cache.c_str(), 0700) != 0 && errno != EEXIST) return {};
  const std::string Folder = Cache + "/ombrivaster";
  return MakePrivateFolder(Folder) ? Folder : std::string();
}

std::string HandOverName(const std::string& Name) {
  const std::string Trimmed = TrimFileName(Name);
  if (Trimmed.empty()) return {};
  if (Trimmed[0] == '/') return Name;
  char Folder[4096];
  if (getcwd(Folder, sizeof(Folder)) == nullptr) return Name;
  const std::string Base(Folder);
  return Base + (Base.back() == '/' ? "" : "/") + Trimmed;
}

TInstanceChannel::TClaim TInstanceChannel::Claim(const std::string& Folder) {
  Close();
  if (Folder.empty()) return icUnavailable;
  Path = Folder + "/ombrivaster.socket";
  sockaddr_un Address;
  if (!MakeAddress(Path, Address)) return icUnavailable;
  TClaimLock Lock(Folder + "/ombrivaster.lock");
  if (!Lock.Held()) return icUnavailable;

  // Somebody listening? (Without waiting: a listener whose queue is full
  // answers nobody, and this start then runs alone.)
  const int Probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (Probe < 0) return icUnavailable;
  if (connect(Probe, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)) == 0) {
    if (!PeerIsThisUser(Probe)) {
      close(Probe);
      return icUnavailable;
    }
    Client = Probe;
    return icSecond;
  }
  const int ConnectError = errno;
  close(Probe);
  if (ConnectError != ECONNREFUSED && ConnectError != ENOENT) return icUnavailable;

  // A socket file left without a listener is replaced; anything else is left alone.
  struct stat St {};
  if (lstat(Path.c_str(), &St) == 0) {
    if (!S_ISSOCK(St.st_mode) || St.st_uid != geteuid() || unlink(Path.c_str()) != 0) return icUnavailable;
  }
  const int Socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (Socket < 0) return icUnavailable;
  if (bind(Socket, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)) != 0) {
    close(Socket);
    return icUnavailable;
  }
  chmod(Path.c_str(), 0600);
  if (listen(Socket, 8) != 0) {
    close(Socket);
    unlink(Path.c_str());
    return icUnavailable;
  }
  Listener = Socket;
  Owner = true;
  return icFirst;
}

bool TInstanceChannel::Send(const std::string& Name) {
  if (Client < 0) return false;
  const uint32_t Length = static_cast<uint32_t>(std::min(Name.size(), InstanceNameLimit));
  char Message[4 + InstanceNameLimit];
  for (int I = 0; I < 4; ++I) Message[I] = static_cast<char>((Length >> (8 * I)) & 0xFF);
  std::memcpy(Message + 4, Name.data(), Length);
  const uint32_t Start = Platform::GetTicks();
  const bool Taken = SendAll(Client, Message, 4 + Length, Start) && ReceiveAcknowledgement(Client, Start);
  close(Client);
  Client = -1;
  return Taken;
}

void TInstanceChannel::Poll(const std::function<void(const std::string& Name)>& Received) {
  if (Listener < 0) return;
  for (;;) {
    const int Socket = accept4(Listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (Socket < 0) {
      if (errno == EINTR) continue;
      break; // nothing waiting (or a transient error: next frame)
    }
    if (Connections.size() >= MaxConnections || !PeerIsThisUser(Socket)) {
      close(Socket);
      continue;
    }
    Connections.push_back({Socket, {}, Platform::GetTicks()});
  }
  const uint32_t Now = Platform::GetTicks();
  for (size_t I = 0; I < Connections.size();) {
    TConnection& C = Connections[I];
    bool Done = false;
    for (;;) {
      // Read no further than the header and the name it announces.
      size_t Wanted = 4;
      if (C.Data.size() >= 4) {
        uint32_t Length = 0;
        for (int B = 0; B < 4; ++B) Length |= static_cast<uint32_t>(static_cast<uint8_t>(C.Data[B])) << (8 * B);
        if (Length > InstanceNameLimit) {
          Done = true; // not ours
          break;
        }
        Wanted = 4 + Length;
        if (C.Data.size() == Wanted) {
          // The name is taken before the answer, so that a sender that has its
          // answer finds it taken; the sender only waits to know that this
          // instance is alive. An empty name loads nothing.
          if (Received && Length > 0) Received(C.Data.substr(4));
          send(C.Socket, &Acknowledgement, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
          Done = true;
          break;
        }
      }
      char Buffer[4 + InstanceNameLimit];
      const ssize_t Got = recv(C.Socket, Buffer, Wanted - C.Data.size(), 0);
      if (Got > 0) {
        C.Data.append(Buffer, static_cast<size_t>(Got));
        continue;
      }
      if (Got < 0 && errno == EINTR) continue;
      if (Got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        Done = Now - C.Started > ConnectionTimeoutMs;
      } else {
        Done = true; // closed before the whole message, or an error
      }
      break;
    }
    if (Done) {
      close(C.Socket);
      Connections.erase(Connections.begin() + static_cast<std::ptrdiff_t>(I));
    } else {
      ++I;
    }
  }
}

void TInstanceChannel::AddPollFds(std::vector<pollfd>& Fds) const {
  if (Listener < 0) return;
  Fds.push_back({Listener, POLLIN, 0});
  for (const TConnection& C : Connections) Fds.push_back({C.Socket, POLLIN, 0});
}

int32_t TInstanceChannel::NextTimeoutMs() const {
  if (Connections.empty()) return -1;
  const uint32_t Now = Platform::GetTicks();
  uint32_t Left = ConnectionTimeoutMs + 1;
  for (const TConnection& C : Connections) {
    const uint32_t Spent = Now - C.Started;
    Left = std::min(Left, Spent > ConnectionTimeoutMs ? 0u : ConnectionTimeoutMs + 1 - Spent);
  }
  return static_cast<int32_t>(Left);
}

void TInstanceChannel::Close() {
  for (TConnection& C : Connections) close(C.Socket);
  Connections.clear();
  if (Client >= 0) close(Client);
  Client = -1;
  if (Listener >= 0) {
    close(Listener);
    if (Owner) unlink(Path.c_str());
  }
  Listener = -1;
  Owner = false;
}

} // namespace UnitWin32Core
