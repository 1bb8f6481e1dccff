// The read-only file stream of the browsers.
#include "pages/browser/ReadOnlyFileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

TReadOnlyFileStream::TReadOnlyFileStream(const std::string& FileName) {
  // Without blocking: a name that became a FIFO since the listing must not hang the open.
  do Handle = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  while (Handle < 0 && errno == EINTR);
  if (Handle < 0) return;
  struct stat Info;
  // Only regular files: a FIFO or a device could block or never end. Files of 2 GiB or
  // more cannot be told in 32 bits and read as empty.
  if (::fstat(Handle, &Info) != 0 || !S_ISREG(Info.st_mode) || Info.st_size > std::numeric_limits<int32_t>::max()) {
    ::close(Handle);
    Handle = -1;
    return;
  }
  ViewSize = int32_t(Info.st_size);
}

TReadOnlyFileStream::~TReadOnlyFileStream() {
  if (Handle >= 0) ::close(Handle);
}

int32_t TReadOnlyFileStream::ReadAt(int32_t AtPosition, void* Buffer, int32_t Count) {
  if (Handle < 0 || Buffer == nullptr || Count <= 0 || AtPosition < 0 || AtPosition >= ViewSize) return 0;
  if (Count > ViewSize - AtPosition) Count = ViewSize - AtPosition;
  int32_t Done = 0;
  while (Done < Count) {
    const ssize_t Got = ::pread(Handle, static_cast<char*>(Buffer) + Done, size_t(Count - Done), AtPosition + Done);
    if (Got < 0 && errno == EINTR) continue;
    if (Got <= 0) break;
    Done += int32_t(Got);
  }
  return Done;
}
