// Crash-safe replacement of a whole file through a temporary file in the same folder.
#include "foundation/QuvaFileSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "foundation/QuvaUtils.h"

namespace {

bool WriteAll(int Fd, const void* Data, size_t Size) {
  const auto* Bytes = static_cast<const char*>(Data);
  size_t Done = 0;
  while (Done < Size) {
    const ssize_t N = ::write(Fd, Bytes + Done, Size - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N == 0) errno = EIO; // no byte moved and no reason given
    if (N <= 0) return false;
    Done += static_cast<size_t>(N);
  }
  return true;
}

// The file a save must replace: the target of a symbolic link, so that saving
// keeps the link.
std::string SaveTarget(const std::string& Name) {
  struct stat St {};
  if (::lstat(Name.c_str(), &St) != 0 || !S_ISLNK(St.st_mode)) return Name;
  char* Resolved = ::realpath(Name.c_str(), nullptr);
  if (!Resolved) return Name;
  std::string Target(Resolved);
  std::free(Resolved);
  return Target;
}

// The folder of a path, for the calls that need it by name.
std::string FolderOf(const std::string& Path) {
  const size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? std::string(".") : Slash == 0 ? std::string("/") : Path.substr(0, Slash);
}

// The longest file name the folder takes (NAME_MAX where it does not say).
size_t NameLimit(const std::string& Folder) {
  const long Limit = ::pathconf(Folder.c_str(), _PC_NAME_MAX);
  return Limit > 0 ? static_cast<size_t>(Limit) : size_t(NAME_MAX);
}

} // namespace

namespace QuvaFileSave {

std::string TemporaryName(const std::string& Target, const std::string& Suffix, size_t Limit) {
  const size_t Slash = Target.rfind('/');
  const size_t PartStart = Slash == std::string::npos ? 0 : Slash + 1;
  // The target's own name may use the whole limit: the temporary one gives up the end
  // of its stem to stay a legal name beside it.
  const size_t Room = Limit > Suffix.size() ? Limit - Suffix.size() : 0;
  const size_t Part = std::min(Target.size() - PartStart, Room);
  return Target.substr(0, PartStart + Part) + Suffix;
}

bool ReplaceFile(const std::string& FileName, const void* Data, size_t Size, int* Error) {
  const auto Fail = [Error](int Code) {
    if (Error) *Error = Code;
    return false;
  };
  if (Error) *Error = 0;
  if (FileName.empty()) return Fail(ENOENT);
  const std::string Target = SaveTarget(FileName);
  struct stat Old {};
  const bool HadFile = ::stat(Target.c_str(), &Old) == 0;
  if (HadFile && !S_ISREG(Old.st_mode)) return Fail(S_ISDIR(Old.st_mode) ? EISDIR : EINVAL);

  // A unique name beside the target; created with 0666 so the umask applies.
  const std::string Folder = FolderOf(Target);
  const size_t Limit = NameLimit(Folder);
  std::string Temp;
  int Fd = -1;
  for (uint32_t Attempt = 0; Attempt < 100 && Fd < 0; ++Attempt) {
    Temp = TemporaryName(Target,
                         ".tmp" + QuvaUtils::IntToStr(static_cast<int64_t>(::getpid())) + "-" +
                             QuvaUtils::IntToStr(static_cast<int64_t>(Attempt)),
                         Limit);
    Fd = ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (Fd < 0 && errno != EEXIST) return Fail(errno);
  }
  if (Fd < 0) return Fail(EEXIST);
  // The first step that fails gives the reason.
  int Code = 0;
  if (!WriteAll(Fd, Data, Size)) Code = errno;
  if (Code == 0 && HadFile) ::fchmod(Fd, Old.st_mode & 07777);
  if (Code == 0 && ::fsync(Fd) != 0) Code = errno;
  if (::close(Fd) != 0 && Code == 0) Code = errno;
  if (Code == 0 && ::rename(Temp.c_str(), Target.c_str()) != 0) Code = errno;
  if (Code != 0) {
    ::unlink(Temp.c_str());
    return Fail(Code);
  }
  // Makes the rename itself durable.
  const int Dir = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Dir >= 0) {
    ::fsync(Dir);
    ::close(Dir);
  }
  return true;
}

} // namespace QuvaFileSave
