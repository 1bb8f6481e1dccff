// ZIP archives held in memory: entries, CRC-32, reading and writing, and the extraction state its decoders share.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/QuvaClass.h"
#include "foundation/QuvaStream.h"
#include "foundation/QuvaStringTree.h"

class TQuvaZIP;

// ---------------------------------------------------------------------------
// On-disk records. Held unpacked; FromBytes/ToBytes convert the exact
// little-endian byte images field by field.

struct TQuvaZIPLocalFileHeader {
  static constexpr int32_t ByteSize = 30;
  static constexpr uint32_t SignatureValue = 0x04034B50; // "PK" 3 4

  uint32_t Signature = 0;
  uint16_t VersionNeeded = 0;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint16_t Time = 0; // MS-DOS
  uint16_t Date = 0; // MS-DOS
  uint32_t CRC32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;

  void FromBytes(const uint8_t* Bytes);
  void ToBytes(uint8_t* Bytes) const;
};

struct TQuvaZIPCentralFileHeader {
  static constexpr int32_t ByteSize = 46;
  static constexpr uint32_t SignatureValue = 0x02014B50; // "PK" 1 2

  uint32_t Signature = 0;
  uint16_t VersionMadeBy = 0;
  uint16_t VersionNeeded = 0;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint16_t Time = 0;
  uint16_t Date = 0;
  uint32_t CRC32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;
  uint16_t CommentLength = 0;
  uint16_t DiskNumberStart = 0;
  uint16_t InternalAttributes = 0;
  uint32_t ExternalAttributes = 0;
  uint32_t LocalHeaderOffset = 0;

  void FromBytes(const uint8_t* Bytes);
  void ToBytes(uint8_t* Bytes) const;
};

struct TQuvaZIPEndOfCentralDirectory {
  static constexpr int32_t ByteSize = 22;
  static constexpr uint32_t SignatureValue = 0x06054B50; // "PK" 5 6

  uint32_t Signature = 0;
  uint16_t DiskNumber = 0;
  uint16_t CentralDirectoryDisk = 0;
  uint16_t EntriesOnDisk = 0;
  uint16_t EntriesTotal = 0;
  uint32_t CentralDirectorySize = 0;
  uint32_t CentralDirectoryOffset = 0;
  uint16_t CommentLength = 0;

  void FromBytes(const uint8_t* Bytes);
  void ToBytes(uint8_t* Bytes) const;
};

// ---------------------------------------------------------------------------
// Entries

// One entry of an archive with its whole uncompressed content.
class TQuvaZIPFile : public TQuvaClass {
public:
  // Name keeps case and blanks (backslashes become slashes); the entry registers
  // its Key in Owner's name index unless that key is taken already.
  TQuvaZIPFile(TQuvaZIP* Owner, const std::string& Name, TQuvaStream& Content);
  ~TQuvaZIPFile() override;
  TQuvaZIPFile(const TQuvaZIPFile&) = delete;
  TQuvaZIPFile& operator=(const TQuvaZIPFile&) = delete;

  void Clear();

  TQuvaZIP* Owner = nullptr;
  std::string Name;
  std::string Key; // the lookup form of Name (trimmed, lower-case, forward slashes)
  std::unique_ptr<TQuvaStream> Content;
  int32_t HeaderOffset = 0; // local header in the archive last read or written
  TQuvaZIPLocalFileHeader Header;
  int32_t Level = 10; // above 1 deflate, 1 shrink, below 1 store
};

// The owning, ordered list of an archive's entries.
class TQuvaZIPFileList : public TQuvaClass {
public:
  explicit TQuvaZIPFileList(TQuvaZIP* Owner) : Owner(Owner) {}
  ~TQuvaZIPFileList() override;
  TQuvaZIPFileList(const TQuvaZIPFileList&) = delete;
  TQuvaZIPFileList& operator=(const TQuvaZIPFileList&) = delete;

  int32_t Add(std::unique_ptr<TQuvaZIPFile> Entry); // the new index, -1 when full
  TQuvaZIPFile* AddNew(const std::string& Name, TQuvaStream& Content);
  TQuvaZIPFile* GetItem(int32_t Index) const; // nullptr outside 0..Count-1
  void Clear();

  int32_t GetCount() const { return static_cast<int32_t>(Items.size()); }
  int32_t GetCapacity() const { return Capacity; }

  TQuvaZIP* Owner = nullptr;

private:
  std::vector<std::unique_ptr<TQuvaZIPFile>> Items;
  int32_t Capacity = 0;
};

// ---------------------------------------------------------------------------
// The archive

class TQuvaZIP : public TQuvaClass {
public:
  TQuvaZIP();
  ~TQuvaZIP() override;
  TQuvaZIP(const TQuvaZIP&) = delete;
  TQuvaZIP& operator=(const TQuvaZIP&) = delete;

  void Clear();

  // Walks the local headers from the start of Stream. Name empty takes every
  // entry, otherwise only the one whose lookup form matches. Extract false lists
  // entries with empty content. True when at least one entry was taken.
  // Stream is only read: never written, never grown.
  bool LoadFromStream(TQuvaStream& Stream, const std::string& Name = std::string(), bool Extract = true,
                      bool ClearFirst = true);
  // The last LoadFromStream ended early for want of memory (its listing could not be
  // had). An entry whose content cannot be had is taken empty, like any failed entry:
  // a caller that needs the content unpacks it itself and is told by the extractor.
  bool ShortOfMemory = false;
  // Replaces Stream's contents with the whole archive; False (Stream untouched)
  // when there are no entries, False at the first short write.
  bool SaveToStream(TQuvaStream& Stream);

  bool GetFile(const std::string& Name, TQuvaStream& Target);
  bool AddFile(const std::string& Name, TQuvaStream& Content, int32_t Level = 10);

  // Decodes the entry whose local header is at HeaderOffset of Source.
  static bool Extract(TQuvaStream& Source, TQuvaStream& Target, int32_t HeaderOffset);

  // Method 1 encoder (foundation/QuvaZIPShrink.cpp): reads Source from 0 to its
  // end and writes the shrunk data at Target's position. False on failure
  // (allocation, short write); the caller then stores the entry.
  static bool Shrink(TQuvaStream& Source, TQuvaStream& Target);

  TQuvaStringTree NameIndex; // Key -> TQuvaZIPFile*
  TQuvaZIPFileList Files{this};
};

// ---------------------------------------------------------------------------
// The unit's routines, CRC-32 and extraction

namespace QuvaZIP {

// Results of ExtractEntry and of every decoder. Target is emptied for every
// result but ZIPOk.
constexpr int32_t ZIPOk = 0;
constexpr int32_t ZIPErrorCRC = -1;       // decoded, CRC-32 differs
constexpr int32_t ZIPErrorWrite = -2;     // Target took fewer bytes than offered
constexpr int32_t ZIPErrorRead = -3;      // input ran out / header not reachable
constexpr int32_t ZIPErrorData = -4;      // bad local header or invalid compressed data
constexpr int32_t ZIPErrorTooLarge = -5;  // output would pass MaxExtractSize
constexpr int32_t ZIPErrorMethod = -6;    // method not supported (or unshrink without sizes)
constexpr int32_t ZIPErrorEncrypted = -7;
constexpr int32_t ZIPErrorMemory = -8;    // the memory for the decoding or the output could not be had
constexpr int32_t ZIPErrorEmpty = -14;    // Source is empty

constexpr int32_t WindowSize = 32768;
constexpr int32_t InputBufferSize = 4096;
// No extraction ever hands more than this to its target, whatever the archive
// claims: a small archive must not expand into gigabytes (also on the file
// browsers' background threads). Memory streams stop below 2 GiB anyway.
constexpr int64_t MaxExtractSize = int64_t(512) * 1024 * 1024;

extern const uint32_t CRC32Table[256];

std::string ToForwardSlashes(const std::string& S);
// Trim, ASCII lower case, forward slashes: the form every lookup compares.
std::string NormalizeName(const std::string& S);

void CRC32Init(uint32_t& Register);
void CRC32Update(uint32_t& Register, const void* Buffer, int32_t Count);
void CRC32UpdateFromStream(uint32_t& Register, TQuvaStream& Stream, int32_t Count);
void CRC32Final(uint32_t& Register);

// ---------------------------------------------------------------------------
// Extraction state: one per ExtractEntry call, shared by every decoder
// (inflate in QuvaZIPInflate.cpp, explode, unshrink). Decoders read input only
// through the bit reader below and write output only through UnzipFlush /
// UnzipWrite, which keep the CRC, the output count and the size limit.
struct TQuvaZIPExtractState {
  TQuvaStream* Source = nullptr; // the archive; positioned at the entry's data
  TQuvaStream* Target = nullptr; // output (emptied first)

  uint8_t Window[WindowSize] = {}; // output window, zero at the start of every entry
  uint16_t WindowPos = 0;          // inflate's next free byte (other decoders keep their own)

  uint8_t InputBuffer[InputBufferSize] = {}; // read-ahead from Source
  int32_t InputIndex = 0;                    // next byte to serve
  int32_t InputLast = -1;                    // index of the last valid byte (-1: refill first)
  uint32_t BitBuffer = 0;                    // bits not yet consumed, next bit in bit 0
  uint8_t BitCount = 0;                      // valid bits in BitBuffer

  // From the local header, its ZIP64 extra field, or (flag bit 3) the central
  // directory. When none of these gives them, SizesKnown is false and both are
  // 0x7FFFFFFF: decoders then run until their data ends or the input runs out.
  int64_t CompressedSize = 0;
  int64_t UncompressedSize = 0;
  bool SizesKnown = false; // use this, not flag bit 3, to ask "are the sizes given?"

  int64_t BytesRead = 0; // bytes taken from Source for this entry (never beyond CompressedSize)
  uint16_t Flags = 0;    // the entry's general-purpose flags
  // Input past the entry's data (or past Source's end) reads as zero bytes;
  // PhantomBytes counts them. InputExhausted is set once a bit of such a byte
  // has been consumed (UnzipDumpBits), not merely looked at, so a stream that
  // ends exactly at its last code is complete. Decoders stop (-3) when it is set.
  int64_t PhantomBytes = 0;
  bool InputExhausted = false;
  uint32_t CRC = 0; // running CRC-32 register of the bytes written to Target

  // Output bookkeeping of UnzipFlush/UnzipWrite.
  int64_t OutputBytes = 0; // bytes written to Target so far (0: nothing flushed yet)
  int64_t OutputLimit = MaxExtractSize; // stated size when known, never above MaxExtractSize
  int64_t OutputReserve = 0; // room given to Target at once when it outgrows its first block (0: none)
  bool OutputFull = false; // output reached past OutputLimit: the excess was dropped;
                           // decoders stop and return ZIPOk, ExtractEntry decides
};

// Refills InputBuffer from Source with at most the entry's remaining
// compressed bytes; past them it serves one zero byte per call (PhantomBytes).
// Only UnzipReadByte calls it.
void UnzipFillBuffer(TQuvaZIPExtractState& S);

// Starts a decoder's input: empty buffer and bit buffer (first request refills).
inline void UnzipResetInput(TQuvaZIPExtractState& S) {
  S.InputIndex = 0;
  S.InputLast = -1;
  S.BitBuffer = 0;
  S.BitCount = 0;
}

// The next input byte, bypassing the bit buffer. Decoders take their input
// through the bit functions below instead (they keep InputExhausted right).
inline uint8_t UnzipReadByte(TQuvaZIPExtractState& S) {
  if (S.InputIndex > S.InputLast) UnzipFillBuffer(S);
  return S.InputBuffer[S.InputIndex++ & (InputBufferSize - 1)];
}

// Ensures at least N (0..24) bits in BitBuffer, a byte at a time. Looking
// ahead past the data is harmless: only consuming such bits counts.
inline void UnzipNeedBits(TQuvaZIPExtractState& S, int32_t N) {
  while (S.BitCount < N) {
    S.BitBuffer |= static_cast<uint32_t>(UnzipReadByte(S)) << S.BitCount;
    S.BitCount = static_cast<uint8_t>(S.BitCount + 8);
  }
}

// The next N (0..24) bits without consuming them; call UnzipNeedBits first.
inline uint32_t UnzipPeekBits(const TQuvaZIPExtractState& S, int32_t N) {
  return S.BitBuffer & ((uint32_t(1) << N) - 1);
}

// Consumes N bits (N <= BitCount); sets InputExhausted when one of them came
// from past the end of the input.
inline void UnzipDumpBits(TQuvaZIPExtractState& S, int32_t N) {
  S.BitBuffer = N >= 32 ? 0 : S.BitBuffer >> N;
  S.BitCount = static_cast<uint8_t>(S.BitCount - N);
  if (S.PhantomBytes * 8 > S.BitCount) S.InputExhausted = true;
}

// Need, peek and dump in one: the next N (0..24) bits, first bit in bit 0.
inline uint32_t UnzipGetBits(TQuvaZIPExtractState& S, int32_t N) {
  UnzipNeedBits(S, N);
  const uint32_t value = UnzipPeekBits(S, N);
  UnzipDumpBits(S, N);
  return value;
}

// Writes Count bytes (Window[0..Count) or Data) to Target and adds them to CRC
// and OutputBytes. Bytes beyond OutputLimit are dropped and set OutputFull.
// False only when Target took fewer bytes than offered (-2 for the decoder);
// after a true result the decoder must still check OutputFull and stop.
bool UnzipWrite(TQuvaZIPExtractState& S, const uint8_t* Data, int32_t Count);
inline bool UnzipFlush(TQuvaZIPExtractState& S, int32_t Count) { return UnzipWrite(S, S.Window, Count); }

// Method 0: copies CompressedSize bytes in blocks of WindowSize, bypassing InputBuffer.
int32_t CopyStored(TQuvaZIPExtractState& S);

// The whole extraction with the result codes above. Never writes to Source and
// never positions it past its end.
int32_t ExtractEntry(TQuvaStream& Source, TQuvaStream& Target, int32_t HeaderOffset);

} // namespace QuvaZIP

class TQuvaZIPCentralIndex;

// Extracts entries of one archive one after another, as ExtractEntry does, but
// reads the central directory (needed by entries whose sizes follow their data)
// at most once, and lets the caller give each entry a smaller allowance.
class TQuvaZIPExtractor {
public:
  explicit TQuvaZIPExtractor(TQuvaStream& Source);
  ~TQuvaZIPExtractor();
  TQuvaZIPExtractor(const TQuvaZIPExtractor&) = delete;
  TQuvaZIPExtractor& operator=(const TQuvaZIPExtractor&) = delete;

  // ExtractEntry's result codes; an entry that states or decodes more than
  // Limit bytes (never more than MaxExtractSize) fails with ZIPErrorTooLarge
  // after at most Limit bytes of work.
  int32_t Extract(TQuvaStream& Target, int32_t HeaderOffset, int64_t Limit = QuvaZIP::MaxExtractSize);
  // The first Count bytes of the entry (all of it when it is shorter): decoding
  // stops soon after them, so the work and the memory follow Count, not the
  // entry. The entry is refused as Extract refuses it for its stated size; its
  // CRC-32 is checked only when the whole entry was decoded. WholeSize receives
  // the entry's size: as the archive states it, or, when it states none, the
  // bytes decoded when the entry ended within Count, else -1.
  int32_t ExtractHead(TQuvaStream& Target, int32_t HeaderOffset, int64_t Count, int64_t& WholeSize,
                      int64_t Limit = QuvaZIP::MaxExtractSize);
  // The bytes the last Extract decoded, counted also when it failed and its
  // output was dropped.
  int64_t GetLastUnpacked() const { return LastUnpacked; }

private:
  int32_t ExtractSome(TQuvaStream& Target, int32_t HeaderOffset, int64_t Limit, int64_t HeadCount,
                      int64_t& WholeSize);

  TQuvaStream& Source;
  std::unique_ptr<TQuvaZIPCentralIndex> Index;
  int64_t LastUnpacked = 0;
};

// One entry of an archive as a read-only stream that decodes only as far as it
// is read: what a reader that looks at headers needs, without the whole entry
// in memory. The stream reports the entry's whole size (when the archive
// states it) but holds only its first bytes; a read beyond them decodes the
// entry again from its start into a head at least twice as long, never longer
// than MaxHead. Bytes past MaxHead read as nothing, as past the end of a file.
// Every byte decoded is added to Unpacked.
class TQuvaZIPHeadStream : public TQuvaReadOnlyStream {
public:
  // The head a first read decodes: every fixed header fits in it.
  static constexpr int64_t FirstHead = QuvaZIP::WindowSize;

  // Limit: the entry is refused as TQuvaZIPExtractor::Extract refuses it.
  TQuvaZIPHeadStream(TQuvaZIPExtractor& Extractor, int32_t HeaderOffset, int64_t MaxHead, int64_t Limit,
                     int64_t& Unpacked);
  TQuvaZIPHeadStream(const TQuvaZIPHeadStream&) = delete;
  TQuvaZIPHeadStream& operator=(const TQuvaZIPHeadStream&) = delete;

  // Decodes the first head; ExtractHead's result code. Until it succeeds the
  // stream is empty.
  int32_t Open();

  int32_t ReadAt(int32_t AtPosition, void* Buffer, int32_t Count) override;

  // The bytes decoded and held now.
  int64_t HeadSize() const { return Head->GetSize(); }

private:
  // Decodes at least End bytes (within MaxHead); false when they cannot be had.
  bool Extend(int64_t End);
  // One decoding of Count bytes into Target; its result code.
  int32_t Decode(TQuvaStream& Target, int64_t Count, int64_t& WholeSize);

  TQuvaZIPExtractor& Extractor;
  int32_t HeaderOffset;
  int64_t MaxHead;
  int64_t Limit;
  int64_t& Unpacked;
  std::unique_ptr<TQuvaStream> Head = std::make_unique<TQuvaStream>();
  bool Complete = true; // nothing more can be decoded
};

namespace QuvaZIP {

// ---------------------------------------------------------------------------
// Huffman decoding tables (built here, used by inflate and explode)

// Op: 16 literal (Value is the byte); 15 end of block; 0..13 a base in Value
// followed by Op extra bits; 99 invalid code; above 16 Link points to a
// sub-table indexed by the next Op - 16 bits.
struct TQuvaZIPHuffmanEntry {
  uint8_t Op = 99;
  uint8_t Bits = 0; // bits this entry's code takes at its table level
  uint16_t Value = 0;
  const TQuvaZIPHuffmanEntry* Link = nullptr;
};

constexpr uint8_t HuffmanOpLiteral = 16;
constexpr uint8_t HuffmanOpEndOfBlock = 15;
constexpr uint8_t HuffmanOpInvalid = 99;

// Every table built by one BuildHuffmanTable call; Root() is the first-level
// table (nullptr when the code set was empty). Freed with the object or by
// FreeHuffmanTable.
class TQuvaZIPHuffmanTable {
public:
  const TQuvaZIPHuffmanEntry* Root() const { return Tables.empty() ? nullptr : Tables.front().get(); }
  bool Empty() const { return Tables.empty(); }
  // A new zero-initialised (Op 99) table of Count entries, owned here.
  TQuvaZIPHuffmanEntry* Allocate(int32_t Count);
  void Free() { Tables.clear(); }

private:
  std::vector<std::unique_ptr<TQuvaZIPHuffmanEntry[]>> Tables;
};

constexpr int32_t HuffmanComplete = 0;
constexpr int32_t HuffmanIncomplete = 1; // tables built all the same
constexpr int32_t HuffmanInvalid = 2;    // no tables

// Builds decoding tables for Count code lengths (0..16 each, 0 = unused,
// Count <= 320). Symbols below SimpleCount are literals (Op 16, Value = symbol),
// except 256 which is the end of block when SimpleCount >= 257; symbol s at or
// above SimpleCount takes Value = Bases[s - SimpleCount], Op = Extras[s - SimpleCount].
// Bits: the wanted first-level width on entry, the width used on return.
// Any previous contents of Table are freed first.
int32_t BuildHuffmanTable(const uint8_t* Lengths, int32_t Count, int32_t SimpleCount, const uint16_t* Bases,
                          const uint8_t* Extras, TQuvaZIPHuffmanTable& Table, int32_t& Bits);
void FreeHuffmanTable(TQuvaZIPHuffmanTable& Table);

// Decodes one symbol: reads the first-level index (Bits wide), follows
// sub-tables, consumes the code's bits and returns its final entry (Op 0..16,
// or 99 for an invalid code; never one with a link). Inverted complements
// the bits before each lookup (implode stores its codes inverted).
// Root must not be nullptr.
const TQuvaZIPHuffmanEntry* HuffmanDecode(TQuvaZIPExtractState& S, const TQuvaZIPHuffmanEntry* Root, int32_t Bits,
                                          bool Inverted = false);

// ---------------------------------------------------------------------------
// Decoders. Each starts with UnzipResetInput, writes through UnzipFlush /
// UnzipWrite, stops when OutputFull is set (returning ZIPOk) and returns one of
// the codes above. ExtractEntry has cleared Target, positioned Source at the
// data, zeroed Window and initialised CRC before calling them.

int32_t Inflate(TQuvaZIPExtractState& S); // method 8, QuvaZIPInflate.cpp

// Method 6 (foundation/QuvaZIPExplode.cpp). The remaining output is
// UncompressedSize when SizesKnown, else runs until the input is exhausted (-3).
int32_t Explode(TQuvaZIPExtractState& S);
// Method 1 (foundation/QuvaZIPUnshrink.cpp). -6 when !SizesKnown. Bit counts
// in 64 bits; also stops when InputExhausted is set.
int32_t Unshrink(TQuvaZIPExtractState& S);

} // namespace QuvaZIP
