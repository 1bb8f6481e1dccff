// Bounded reading of outside data: byte-order decoders and a cursor over a window of a stream that never moves or grows the stream past its end.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/QuvaStream.h"
#include "foundation/StopCheck.h"

// Fixed-size fields of files, named by their byte order.
namespace QuvaBytes {

inline uint16_t GetLE16(const uint8_t* P) { return uint16_t(P[0] | (P[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* P) {
  return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
}
inline uint64_t GetLE64(const uint8_t* P) { return uint64_t(GetLE32(P)) | (uint64_t(GetLE32(P + 4)) << 32); }
inline uint16_t GetBE16(const uint8_t* P) { return uint16_t((P[0] << 8) | P[1]); }
inline uint32_t GetBE32(const uint8_t* P) {
  return (uint32_t(P[0]) << 24) | (uint32_t(P[1]) << 16) | (uint32_t(P[2]) << 8) | uint32_t(P[3]);
}

inline void PutLE16(uint8_t* P, uint32_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
}
inline void PutLE32(uint8_t* P, uint32_t V) {
  PutLE16(P, V);
  PutLE16(P + 2, V >> 16);
}
inline void PutLE64(uint8_t* P, uint64_t V) {
  PutLE32(P, uint32_t(V));
  PutLE32(P + 4, uint32_t(V >> 32));
}
inline void PutBE16(uint8_t* P, uint32_t V) {
  P[0] = uint8_t(V >> 8);
  P[1] = uint8_t(V);
}
inline void PutBE32(uint8_t* P, uint32_t V) {
  PutBE16(P, V >> 16);
  PutBE16(P + 2, V);
}

// A field of N bytes kept as it stands (a text or a table of a record).
template <size_t N> void GetBytes(uint8_t (&Field)[N], const uint8_t* P) { std::memcpy(Field, P, N); }
template <size_t N> void PutBytes(uint8_t* P, const uint8_t (&Field)[N]) { std::memcpy(P, Field, N); }

} // namespace QuvaBytes

// A read position inside a window of a stream: the whole stream, or one chunk
// of it. Every read stays inside both the window and the stream's real size,
// so a memory stream is never grown and a file never seeked past its end.
// A read that cannot be satisfied whole copies what there is, fills the rest
// of the buffer with zeros, moves to the end of the window, reports false and
// marks the cursor as short (Short stays set for the cursor's life). Of a
// stopped load (StopCheck) the fill covers one block at most.
class TQuvaByteCursor {
public:
  // The whole stream, from its first byte.
  explicit TQuvaByteCursor(TQuvaStream& AStream) : TQuvaByteCursor(AStream, 0, AStream.GetSize()) {}
  // Length bytes from Start; the window is cut at the end of the stream, and
  // Declared() keeps the length that was asked for.
  TQuvaByteCursor(TQuvaStream& AStream, int64_t AStart, int64_t ALength)
      : Stream(&AStream), Start(std::clamp<int64_t>(AStart, 0, AStream.GetSize())),
        DeclaredLength(std::max<int64_t>(ALength, 0)),
        Length(std::min<int64_t>(DeclaredLength, AStream.GetSize() - Start)) {}

  // Exactly Count bytes; see the class comment for a short read.
  bool Read(void* Buffer, int64_t Count) {
    if (Count <= 0) return Count == 0;
    const int64_t Got = ReadSome(Buffer, Count);
    if (Got == Count) return true;
    ZeroFill(static_cast<uint8_t*>(Buffer) + Got, Count - Got);
    IsShort = true;
    return false;
  }
  // Up to Count bytes; the number read. Not a short read by itself.
  int64_t ReadSome(void* Buffer, int64_t Count) {
    const int64_t Take = std::clamp<int64_t>(Count, 0, Left());
    int64_t Done = 0;
    auto* Out = static_cast<uint8_t*>(Buffer);
    if (Take > 0 && Stream->Seek(static_cast<int32_t>(Start + Offset)) == Start + Offset) {
      while (Done < Take) {
        const int32_t Got = Stream->Read(Out + Done, static_cast<int32_t>(std::min<int64_t>(Take - Done, 0x40000000)));
        if (Got <= 0) break;
        Done += Got;
      }
    }
    Offset += Done;
    if (Done < Take) Offset = Length; // the stream ended before its reported size
    return Done;
  }
  // Count bytes at Where (from the window's start) without moving.
  bool ReadAt(int64_t Where, void* Buffer, int64_t Count) {
    TQuvaByteCursor Probe(*this);
    bool Complete = Probe.Seek(Where);
    if (Complete)
      Complete = Probe.Read(Buffer, Count);
    else if (Count > 0)
      std::memset(Buffer, 0, static_cast<size_t>(Count));
    IsShort = IsShort || !Complete;
    return Complete;
  }
  // Steps over Count bytes; false (and short) when fewer are left, which
  // leaves the cursor at the end.
  bool Skip(int64_t Count) {
    if (Count < 0) return false;
    if (Count > Left()) {
      Offset = Length;
      IsShort = true;
      return false;
    }
    Offset += Count;
    return true;
  }
  // Moves to Where inside the window; false (position unchanged) outside it.
  bool Seek(int64_t Where) {
    if (Where < 0 || Where > Length) return false;
    Offset = Where;
    return true;
  }

  // The next Count bytes as a cursor of their own, this cursor stepping over
  // them (to its end at most). The chunk's Declared() is Count.
  TQuvaByteCursor Chunk(int64_t Count) {
    TQuvaByteCursor Part(*Stream, Start + Offset, Count);
    Part.Length = std::min(Part.Length, Left());
    Skip(std::min(std::max<int64_t>(Count, 0), Left()));
    return Part;
  }

  // Little- and big-endian values; bytes that could not be read count as 0.
  uint8_t U8() {
    uint8_t B = 0;
    Read(&B, 1);
    return B;
  }
  uint16_t LE16() { return Decode<uint16_t, 2>(QuvaBytes::GetLE16); }
  uint32_t LE32() { return Decode<uint32_t, 4>(QuvaBytes::GetLE32); }
  uint64_t LE64() { return Decode<uint64_t, 8>(QuvaBytes::GetLE64); }
  uint16_t BE16() { return Decode<uint16_t, 2>(QuvaBytes::GetBE16); }
  uint32_t BE32() { return Decode<uint32_t, 4>(QuvaBytes::GetBE32); }

  int64_t Position() const { return Offset; }          // from the window's start
  int64_t StreamPosition() const { return Start + Offset; }
  int64_t Size() const { return Length; }              // bytes the window really holds
  int64_t Declared() const { return DeclaredLength; }  // bytes it was asked to hold
  int64_t Left() const { return Length - Offset; }
  bool AtEnd() const { return Offset >= Length; }
  bool IsCut() const { return Length < DeclaredLength; }
  bool Short() const { return IsShort; }
  // The stream, positioned at the cursor, for decoders that read it directly;
  // they must not read past StreamPosition() + Left().
  TQuvaStream& PositionedStream() {
    Stream->Seek(static_cast<int32_t>(Start + Offset));
    return *Stream;
  }
  // The stop check of the load that reads the stream (TQuvaStream::Stop).
  StopCheck::TCheck* Stop() const { return Stream->Stop; }

  // A record of a file (TRecord::ByteSize bytes, decoded by its FromBytes),
  // read as Read and ReadAt read bytes: after a short read the record holds
  // what arrived and zeros.
  template <typename TRecord> bool ReadRecord(TRecord& Record) {
    uint8_t Bytes[TRecord::ByteSize];
    const bool Complete = Read(Bytes, TRecord::ByteSize);
    Record.FromBytes(Bytes);
    return Complete;
  }
  template <typename TRecord> bool ReadRecordAt(int64_t Where, TRecord& Record) {
    uint8_t Bytes[TRecord::ByteSize];
    const bool Complete = ReadAt(Where, Bytes, TRecord::ByteSize);
    Record.FromBytes(Bytes);
    return Complete;
  }

private:
  // Kept out of line: the short path is rare, and inlined into callers with
  // small buffers it only draws the compiler's size warnings. The first block
  // is always filled; before each further one the stream's stop check is
  // asked, so that a stopped load makes no pass over a large buffer it will
  // never use.
  [[gnu::noinline, gnu::cold]] void ZeroFill(uint8_t* From, int64_t Count) const {
    for (int64_t Done = 0; Done < Count;) {
      const int64_t Part = std::min(Count - Done, StopCheck::BlockBytes);
      if (Done > 0 && !StopCheck::GoOn(Stream->Stop, StopCheck::TStage::Decode, Part)) return;
      std::memset(From + Done, 0, static_cast<size_t>(Part));
      Done += Part;
    }
  }

  template <typename T, int N> T Decode(T (*Get)(const uint8_t*)) {
    uint8_t B[N];
    Read(B, N);
    return Get(B);
  }

  TQuvaStream* Stream;
  int64_t Start;
  int64_t DeclaredLength;
  int64_t Length;
  int64_t Offset = 0;
  bool IsShort = false;
};
