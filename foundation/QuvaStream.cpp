// Growable memory stream and unbuffered file stream through which every file format is read and written.
#include "foundation/QuvaStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/MemoryLimits.h"

namespace {

int32_t ClampToInt32(int64_t Value) {
  if (Value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (Value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(Value);
}

} // namespace

// ---------------------------------------------------------------------------
// Memory stream

void TQuvaStream::Clear() {
  Data.reset();
  Position = 0;
  Size = 0;
  Capacity = 0;
}

void TQuvaStream::Empty() {
  if (Data && Size > 0) std::memset(Data.get(), 0, static_cast<size_t>(Size));
  Position = 0;
  Size = 0;
}

void TQuvaStream::Reallocate(int64_t NewCapacity) {
  if (NewCapacity == 0) {
    Data.reset();
    Capacity = 0;
    return;
  }
  const auto bytes = static_cast<size_t>(NewCapacity);
  if (NewCapacity > Capacity && NewCapacity > MemoryLimits::StreamBytes) throw std::bad_alloc();
  if (NewCapacity > Capacity && NewCapacity - Capacity > Capacity) {
    // A big jump (a far seek into a damaged file, the first allocation): fresh
    // zeroed memory is left untouched by calloc, so unused pages stay uncommitted.
    auto* fresh = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (!fresh) throw std::bad_alloc();
    if (Size > 0) std::memcpy(fresh, Data.get(), static_cast<size_t>(Size));
    Data.reset(fresh);
  } else {
    auto* moved = static_cast<uint8_t*>(std::realloc(Data.get(), bytes));
    if (!moved) {
      if (NewCapacity > Capacity) throw std::bad_alloc();
      return; // a shrink that cannot move keeps the larger, still zeroed buffer
    }
    (void)Data.release();
    Data.reset(moved);
    if (NewCapacity > Capacity)
      std::memset(moved + Capacity, 0, static_cast<size_t>(NewCapacity - Capacity));
  }
  Capacity = static_cast<int32_t>(NewCapacity);
}

bool TQuvaStream::SetSize(int64_t NewSize) {
  if (NewSize < 0 || NewSize > MaxSize) return false;
  const auto roundUp = [](int64_t Bytes) { return (Bytes + CapacityStep - 1) / CapacityStep * CapacityStep; };
  if (NewSize < Size && Data) {
    // Keep every byte past Size zero, whatever capacity the buffer keeps.
    std::memset(Data.get() + NewSize, 0, static_cast<size_t>(Size - NewSize));
  }
  if (NewSize == 0) {
    Reallocate(0);
  } else if (const int64_t wanted = roundUp(NewSize); wanted > Capacity) {
    // Growth takes at least half as much again, so a stream written piece by
    // piece is copied a logarithmic number of times, not once per step.
    Reallocate(std::min<int64_t>(std::max(wanted, roundUp(Capacity + Capacity / 2)), MaxSize));
  }
  Size = static_cast<int32_t>(NewSize);
  if (Position > Size) Position = Size;
  return true;
}

void TQuvaStream::Reserve(int64_t Bytes) {
  if (Bytes <= Capacity || Bytes > MaxSize) return;
  Reallocate((Bytes + CapacityStep - 1) / CapacityStep * CapacityStep);
}

int32_t TQuvaStream::Read(void* Buffer, int32_t Count) {
  if (Position < 0 || Count <= 0 || !Buffer) return 0;
  const int32_t available = Size - Position;
  if (available <= 0) return 0;
  const int32_t moved = std::min(Count, available);
  std::memcpy(Buffer, Data.get() + Position, static_cast<size_t>(moved));
  Position += moved;
  return moved;
}

int32_t TQuvaStream::ReadAt(int32_t AtPosition, void* Buffer, int32_t Count) {
  if (Seek(AtPosition) != AtPosition) return 0;
  return Read(Buffer, Count);
}

int32_t TQuvaStream::Write(const void* Buffer, int32_t Count) {
  if (Position < 0 || Count <= 0 || !Buffer) return 0;
  const int64_t end = static_cast<int64_t>(Position) + Count;
  // Writing a part of this stream into itself: the buffer may move while growing.
  const auto* source = static_cast<const uint8_t*>(Buffer);
  int64_t selfOffset = -1;
  if (Data && !std::less<const uint8_t*>()(source, Data.get()) &&
      std::less<const uint8_t*>()(source, Data.get() + Capacity))
    selfOffset = source - Data.get();
  if (end > Size && !SetSize(end)) return 0;
  // Only a part of this stream can overlap the place it goes to.
  if (selfOffset >= 0)
    std::memmove(Data.get() + Position, Data.get() + selfOffset, static_cast<size_t>(Count));
  else
    std::memcpy(Data.get() + Position, source, static_cast<size_t>(Count));
  Position = static_cast<int32_t>(end);
  return Count;
}

int32_t TQuvaStream::SetPosition(int32_t NewPosition) {
  if (NewPosition < 0) NewPosition = 0;
  if (NewPosition > Size && !SetSize(NewPosition)) return Position;
  Position = NewPosition;
  return Position;
}

int32_t TQuvaStream::GetPosition() const { return Position; }

int32_t TQuvaReadOnlyStream::Read(void* Buffer, int32_t Count) {
  const int32_t Done = ReadAt(ViewPosition, Buffer, Count);
  ViewPosition += Done;
  return Done;
}

int32_t TQuvaReadOnlyStream::Write(const void*, int32_t) { return 0; }

int32_t TQuvaReadOnlyStream::SetPosition(int32_t NewPosition) {
  if (NewPosition < 0) return 0;
  if (NewPosition <= ViewSize) ViewPosition = NewPosition;
  return ViewPosition;
}

int32_t TQuvaStream::GetSize() const { return Size; }

// ---------------------------------------------------------------------------
// Positioning and block copies (through the virtual slots, so for both classes)

int32_t TQuvaStream::Seek(int32_t NewPosition) { return SetPosition(NewPosition); }

int32_t TQuvaStream::SeekFrom(int32_t Offset, int32_t Origin) {
  int64_t target = Offset;
  if (Origin == 1)
    target = static_cast<int64_t>(GetPosition()) + Offset;
  else if (Origin == 2)
    target = static_cast<int64_t>(GetSize()) - Offset;
  return SetPosition(ClampToInt32(target));
}

int32_t TQuvaStream::CopyBlocks(TQuvaStream& Source, int64_t Count) {
  uint8_t block[CopyBlockSize];
  int64_t total = 0;
  while (Count > 0) {
    const auto wanted = static_cast<int32_t>(std::min<int64_t>(Count, CopyBlockSize));
    const int32_t got = Source.Read(block, wanted);
    if (got <= 0) break;
    const int32_t put = Write(block, got);
    if (put > 0) total += put;
    // A write that falls short (disk full, no file) ends the copy: the result
    // must tell the caller how much really arrived.
    if (put != got) break;
    Count -= got;
  }
  return ClampToInt32(total);
}

int32_t TQuvaStream::Assign(TQuvaStream& Source) {
  Clear();
  const int32_t count = Source.GetSize();
  if (Seek(0) != 0 || Source.Seek(0) != 0) return 0;
  return CopyBlocks(Source, count);
}

int32_t TQuvaStream::Append(TQuvaStream& Source) {
  if (Source.Seek(0) != 0) return 0;
  return CopyBlocks(Source, Source.GetSize());
}

int32_t TQuvaStream::CopyFrom(TQuvaStream& Source, int32_t Count) {
  if (Count <= 0) return 0;
  return CopyBlocks(Source, Count);
}

// ---------------------------------------------------------------------------
// Fixed-width values and strings

int32_t TQuvaStream::ReadLittleEndian(uint64_t& Value, int32_t Bytes) {
  uint8_t raw[8] = {};
  const int32_t got = Read(raw, Bytes);
  Value = 0;
  for (int32_t i = Bytes - 1; i >= 0; --i) Value = (Value << 8) | raw[i];
  return got;
}

int32_t TQuvaStream::WriteLittleEndian(uint64_t Value, int32_t Bytes) {
  uint8_t raw[8];
  for (int32_t i = 0; i < Bytes; ++i) raw[i] = static_cast<uint8_t>(Value >> (8 * i));
  return Write(raw, Bytes);
}

uint8_t TQuvaStream::ReadByte() {
  uint64_t value;
  ReadLittleEndian(value, 1);
  return static_cast<uint8_t>(value);
}

uint16_t TQuvaStream::ReadWord() {
  uint64_t value;
  ReadLittleEndian(value, 2);
  return static_cast<uint16_t>(value);
}

uint32_t TQuvaStream::ReadDWord() {
  uint64_t value;
  ReadLittleEndian(value, 4);
  return static_cast<uint32_t>(value);
}

uint64_t TQuvaStream::ReadQWord() {
  uint64_t value;
  ReadLittleEndian(value, 8);
  return value;
}

int32_t TQuvaStream::WriteByte(uint8_t Value) { return WriteLittleEndian(Value, 1); }
int32_t TQuvaStream::WriteWord(uint16_t Value) { return WriteLittleEndian(Value, 2); }
int32_t TQuvaStream::WriteDWord(uint32_t Value) { return WriteLittleEndian(Value, 4); }
int32_t TQuvaStream::WriteQWord(uint64_t Value) { return WriteLittleEndian(Value, 8); }

int32_t TQuvaStream::FillBytes(uint8_t Value, int32_t Count) {
  if (Count <= 0) return 0;
  uint8_t block[CopyBlockSize];
  std::memset(block, Value, sizeof block);
  int32_t total = 0;
  while (total < Count) {
    const int32_t wanted = std::min(Count - total, CopyBlockSize);
    const int32_t put = Write(block, wanted);
    if (put > 0) total += put;
    if (put != wanted) break;
  }
  return total;
}

int32_t TQuvaStream::WriteString(const std::string& S) {
  if (S.size() > static_cast<size_t>(MaxSize)) return 0;
  const auto length = static_cast<int32_t>(S.size());
  const int32_t head = WriteDWord(static_cast<uint32_t>(length));
  if (head != 4 || length == 0) return head;
  return head + Write(S.data(), length);
}

void TQuvaStream::ReadString(std::string& S) {
  const auto length = static_cast<int32_t>(ReadDWord());
  S.clear();
  if (length <= 0) return;
  // A damaged length never asks for more than the stream still holds.
  const int64_t left = static_cast<int64_t>(GetSize()) - GetPosition();
  if (left <= 0) return;
  S.resize(static_cast<size_t>(std::min<int64_t>(length, left)));
  const int32_t got = Read(S.data(), static_cast<int32_t>(S.size()));
  S.resize(static_cast<size_t>(std::max(got, 0)));
}

std::string TQuvaStream::GetAsString() {
  Seek(0);
  const int32_t size = GetSize();
  std::string result;
  if (size <= 0) return result;
  result.resize(static_cast<size_t>(size));
  const int32_t got = Read(result.data(), size);
  result.resize(static_cast<size_t>(std::max(got, 0)));
  return result;
}

void TQuvaStream::SetAsString(const std::string& S) {
  Clear();
  if (S.empty() || S.size() > static_cast<size_t>(MaxSize)) return;
  Write(S.data(), static_cast<int32_t>(S.size()));
}

// ---------------------------------------------------------------------------
// File stream

TQuvaFileStream::TQuvaFileStream(const std::string& FileName) {
  // O_NONBLOCK keeps a FIFO from hanging the open; only regular files are kept.
  constexpr int readFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  int fd = ::open(FileName.c_str(), readFlags);
  if (fd < 0 && errno == ENOENT) {
    // Only a missing file is created; O_EXCL makes sure nothing existing is touched.
    fd = ::open(FileName.c_str(), readFlags | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) fd = ::open(FileName.c_str(), readFlags);
  }
  if (fd < 0) return;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  Handle = fd;
}

TQuvaFileStream::TQuvaFileStream(CreateNewTag, const std::string& FileName) {
  Handle = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

std::unique_ptr<TQuvaFileStream> TQuvaFileStream::CreateNew(const std::string& FileName) {
  return std::make_unique<TQuvaFileStream>(CreateNewTag{}, FileName);
}

TQuvaFileStream::~TQuvaFileStream() {
  if (Handle >= 0) ::close(Handle); // an error while closing changes nothing for us
}

int32_t TQuvaFileStream::Read(void* Buffer, int32_t Count) {
  if (Handle < 0 || Count <= 0 || !Buffer) return 0;
  ssize_t got;
  do got = ::read(Handle, Buffer, static_cast<size_t>(Count));
  while (got < 0 && errno == EINTR);
  return got < 0 ? 0 : static_cast<int32_t>(got);
}

int32_t TQuvaFileStream::Write(const void* Buffer, int32_t Count) {
  if (Handle < 0 || Count <= 0 || !Buffer) return 0;
  ssize_t put;
  do put = ::write(Handle, Buffer, static_cast<size_t>(Count));
  while (put < 0 && errno == EINTR);
  return put < 0 ? 0 : static_cast<int32_t>(put);
}

int32_t TQuvaFileStream::SetPosition(int32_t NewPosition) {
  if (Handle < 0 || NewPosition < 0) return 0;
  struct stat info;
  if (::fstat(Handle, &info) != 0) return 0;
  // Positioning never extends a file: a target past the end is not taken.
  if (NewPosition <= info.st_size && ::lseek(Handle, NewPosition, SEEK_SET) < 0) return 0;
  return GetPosition();
}

int32_t TQuvaFileStream::GetPosition() const {
  if (Handle < 0) return 0;
  const off_t at = ::lseek(Handle, 0, SEEK_CUR);
  return at < 0 || at > std::numeric_limits<int32_t>::max() ? 0 : static_cast<int32_t>(at);
}

int32_t TQuvaFileStream::GetSize() const {
  if (Handle < 0) return 0;
  struct stat info;
  // A file of 2 GiB or more cannot be told in 32 bits; it reads as an error (0).
  if (::fstat(Handle, &info) != 0 || info.st_size > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(info.st_size);
}
