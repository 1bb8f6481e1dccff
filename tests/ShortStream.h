// Streams that move fewer bytes than asked: a memory stream that takes only so many bytes (writers that must
// report a short write), and a read-only view whose reads stop at a cut (readers of a file that shrank or
// failed while it was read).
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "foundation/QuvaStream.h"

namespace TestSupport {

// Accepts the first Budget bytes written to it, then moves nothing.
class TShortStream : public TQuvaStream {
public:
  explicit TShortStream(int32_t ABudget) : Budget(ABudget) {}
  int32_t Write(const void* Buffer, int32_t Count) override {
    const int32_t Moved = std::max(0, std::min(Count, Budget));
    Budget -= Moved;
    return TQuvaStream::Write(Buffer, Moved);
  }

private:
  int32_t Budget;
};

// Bytes read as a file opened at their whole size: the size stays what it was
// at the open, but no read passes the byte at Cut. Ends: the file was cut
// there (nothing from Cut on arrives). Fails: the BadBytes from Cut on cannot
// be read (a read that reaches them stops there, whatever it retries), while
// the bytes after them read again, as around a bad block of a disk.
class TCutReadStream : public TQuvaReadOnlyStream {
public:
  enum class TKind { Ends, Fails };
  TCutReadStream(std::string ABytes, int32_t ACut, TKind AKind, int32_t ABadBytes = 4)
      : Bytes(std::move(ABytes)), Cut(ACut),
        BadEnd(AKind == TKind::Ends ? int32_t(Bytes.size()) : std::min(int32_t(Bytes.size()), ACut + ABadBytes)) {
    ViewSize = int32_t(Bytes.size());
  }

  int32_t ReadAt(int32_t At, void* Buffer, int32_t Count) override {
    if (Buffer == nullptr || Count <= 0 || At < 0 || At >= ViewSize) return 0;
    int32_t End = At + std::min(Count, ViewSize - At);
    if (At >= Cut && At < BadEnd) return 0;
    if (At < Cut && End > Cut) End = Cut;
    std::memcpy(Buffer, Bytes.data() + At, size_t(End - At));
    return End - At;
  }

private:
  std::string Bytes;
  int32_t Cut;
  int32_t BadEnd;
};

} // namespace TestSupport
