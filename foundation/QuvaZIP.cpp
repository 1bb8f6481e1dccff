// ZIP archives held in memory: entries, CRC-32, reading (stored, shrunk, imploded, deflated) and writing.
#include "foundation/QuvaZIP.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/EngineSanitizer.h"
#include "foundation/QuvaByteCursor.h"
#include "foundation/QuvaUtils.h"
#include "foundation/QuvaZLIB.h"

// ---------------------------------------------------------------------------
// Record byte images

namespace {

using QuvaBytes::GetLE16;
using QuvaBytes::GetLE32;
using QuvaBytes::GetLE64;
using QuvaBytes::PutLE16;
using QuvaBytes::PutLE32;

constexpr uint32_t DataDescriptorSignature = 0x08074B50; // "PK" 7 8
constexpr uint32_t Zip64EndSignature = 0x06064B50;       // "PK" 6 6
constexpr uint32_t Zip64LocatorSignature = 0x07064B50;   // "PK" 6 7
constexpr uint16_t Zip64ExtraId = 0x0001;
constexpr uint32_t Wide32 = 0xFFFFFFFF; // a 32-bit field whose value is in the ZIP64 extra field
constexpr uint16_t FlagEncrypted = 1;
constexpr uint16_t FlagDataDescriptor = 8;
constexpr int32_t UnknownSize = 0x7FFFFFFF;
// ZIP64 values are held below this (far past any stream) so that sums of them stay exact.
constexpr uint64_t MaxWideValue = uint64_t(1) << 48;

} // namespace

void TQuvaZIPLocalFileHeader::FromBytes(const uint8_t* B) {
  Signature = GetLE32(B);
  VersionNeeded = GetLE16(B + 4);
  Flags = GetLE16(B + 6);
  Method = GetLE16(B + 8);
  Time = GetLE16(B + 10);
  Date = GetLE16(B + 12);
  CRC32 = GetLE32(B + 14);
  CompressedSize = GetLE32(B + 18);
  UncompressedSize = GetLE32(B + 22);
  NameLength = GetLE16(B + 26);
  ExtraLength = GetLE16(B + 28);
}

void TQuvaZIPLocalFileHeader::ToBytes(uint8_t* B) const {
  PutLE32(B, Signature);
  PutLE16(B + 4, VersionNeeded);
  PutLE16(B + 6, Flags);
  PutLE16(B + 8, Method);
  PutLE16(B + 10, Time);
  PutLE16(B + 12, Date);
  PutLE32(B + 14, CRC32);
  PutLE32(B + 18, CompressedSize);
  PutLE32(B + 22, UncompressedSize);
  PutLE16(B + 26, NameLength);
  PutLE16(B + 28, ExtraLength);
}

void TQuvaZIPCentralFileHeader::FromBytes(const uint8_t* B) {
  Signature = GetLE32(B);
  VersionMadeBy = GetLE16(B + 4);
  VersionNeeded = GetLE16(B + 6);
  Flags = GetLE16(B + 8);
  Method = GetLE16(B + 10);
  Time = GetLE16(B + 12);
  Date = GetLE16(B + 14);
  CRC32 = GetLE32(B + 16);
  CompressedSize = GetLE32(B + 20);
  UncompressedSize = GetLE32(B + 24);
  NameLength = GetLE16(B + 28);
  ExtraLength = GetLE16(B + 30);
  CommentLength = GetLE16(B + 32);
  DiskNumberStart = GetLE16(B + 34);
  InternalAttributes = GetLE16(B + 36);
  ExternalAttributes = GetLE32(B + 38);
  LocalHeaderOffset = GetLE32(B + 42);
}

void TQuvaZIPCentralFileHeader::ToBytes(uint8_t* B) const {
  PutLE32(B, Signature);
  PutLE16(B + 4, VersionMadeBy);
  PutLE16(B + 6, VersionNeeded);
  PutLE16(B + 8, Flags);
  PutLE16(B + 10, Method);
  PutLE16(B + 12, Time);
  PutLE16(B + 14, Date);
  PutLE32(B + 16, CRC32);
  PutLE32(B + 20, CompressedSize);
  PutLE32(B + 24, UncompressedSize);
  PutLE16(B + 28, NameLength);
  PutLE16(B + 30, ExtraLength);
  PutLE16(B + 32, CommentLength);
  PutLE16(B + 34, DiskNumberStart);
  PutLE16(B + 36, InternalAttributes);
  PutLE32(B + 38, ExternalAttributes);
  PutLE32(B + 42, LocalHeaderOffset);
}

void TQuvaZIPEndOfCentralDirectory::FromBytes(const uint8_t* B) {
  Signature = GetLE32(B);
  DiskNumber = GetLE16(B + 4);
  CentralDirectoryDisk = GetLE16(B + 6);
  EntriesOnDisk = GetLE16(B + 8);
  EntriesTotal = GetLE16(B + 10);
  CentralDirectorySize = GetLE32(B + 12);
  CentralDirectoryOffset = GetLE32(B + 16);
  CommentLength = GetLE16(B + 20);
}

void TQuvaZIPEndOfCentralDirectory::ToBytes(uint8_t* B) const {
  PutLE32(B, Signature);
  PutLE16(B + 4, DiskNumber);
  PutLE16(B + 6, CentralDirectoryDisk);
  PutLE16(B + 8, EntriesOnDisk);
  PutLE16(B + 10, EntriesTotal);
  PutLE32(B + 12, CentralDirectorySize);
  PutLE32(B + 16, CentralDirectoryOffset);
  PutLE16(B + 20, CommentLength);
}

// ---------------------------------------------------------------------------
// Names and CRC-32

namespace QuvaZIP {

namespace {
struct TCRCTable {
  uint32_t Values[256];
  constexpr TCRCTable() : Values() {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      Values[n] = c;
    }
  }
};
constexpr TCRCTable CRCTableValues;

// Slice k holds the register change of a byte followed by k zero bytes, so
// that eight bytes take one step of eight look-ups.
struct TCRCSlices {
  uint32_t Values[8][256];
  constexpr TCRCSlices() : Values() {
    for (uint32_t n = 0; n < 256; ++n) Values[0][n] = CRCTableValues.Values[n];
    for (int k = 1; k < 8; ++k)
      for (uint32_t n = 0; n < 256; ++n)
        Values[k][n] = (Values[k - 1][n] >> 8) ^ Values[0][Values[k - 1][n] & 0xFF];
  }
};
constexpr TCRCSlices CRCSlices;

// The checksum's loops give a fuzzer nothing to steer by (no branch depends
// on the bytes), and in a coverage build their comparison callbacks took
// three quarters of its time.
// Eight bytes at q through the slices.
OMBRI_NO_COVERAGE inline uint32_t CRCStep8(uint32_t Register, const uint8_t* q) {
  // The slices through plain pointers: every index is a byte, and a checked
  // array index costs more than the look-up in an instrumented build.
  const uint32_t* const t0 = CRCSlices.Values[0];
  const uint32_t* const t1 = CRCSlices.Values[1];
  const uint32_t* const t2 = CRCSlices.Values[2];
  const uint32_t* const t3 = CRCSlices.Values[3];
  const uint32_t* const t4 = CRCSlices.Values[4];
  const uint32_t* const t5 = CRCSlices.Values[5];
  const uint32_t* const t6 = CRCSlices.Values[6];
  const uint32_t* const t7 = CRCSlices.Values[7];
  const uint32_t low = Register ^ (uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24);
  const uint32_t high = uint32_t(q[4]) | uint32_t(q[5]) << 8 | uint32_t(q[6]) << 16 | uint32_t(q[7]) << 24;
  return t7[low & 0xFF] ^ t6[(low >> 8) & 0xFF] ^ t5[(low >> 16) & 0xFF] ^ t4[low >> 24] ^ t3[high & 0xFF] ^
         t2[(high >> 8) & 0xFF] ^ t1[(high >> 16) & 0xFF] ^ t0[high >> 24];
}
} // namespace

const uint32_t CRC32Table[256] = {
#define Q(i) CRCTableValues.Values[i]
#define Q8(i) Q(i), Q(i + 1), Q(i + 2), Q(i + 3), Q(i + 4), Q(i + 5), Q(i + 6), Q(i + 7)
#define Q64(i) Q8(i), Q8(i + 8), Q8(i + 16), Q8(i + 24), Q8(i + 32), Q8(i + 40), Q8(i + 48), Q8(i + 56)
    Q64(0), Q64(64), Q64(128), Q64(192)
#undef Q64
#undef Q8
#undef Q
};

std::string ToForwardSlashes(const std::string& S) {
  std::string result = S;
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

std::string NormalizeName(const std::string& S) { return ToForwardSlashes(QuvaUtils::LowerCase(QuvaUtils::Trim(S))); }

void CRC32Init(uint32_t& Register) { Register = 0xFFFFFFFF; }

OMBRI_NO_COVERAGE void CRC32Update(uint32_t& Register, const void* Buffer, int32_t Count) {
  const auto* p = static_cast<const uint8_t*>(Buffer);
  const uint32_t* const t0 = CRCSlices.Values[0];
  uint32_t r = Register;
  for (; Count >= 32; Count -= 32, p += 32) r = CRCStep8(CRCStep8(CRCStep8(CRCStep8(r, p), p + 8), p + 16), p + 24);
  for (; Count >= 8; Count -= 8, p += 8) r = CRCStep8(r, p);
  for (int32_t i = 0; i < Count; ++i) r = t0[(r ^ p[i]) & 0xFF] ^ (r >> 8);
  Register = r;
}

void CRC32UpdateFromStream(uint32_t& Register, TQuvaStream& Stream, int32_t Count) {
  uint8_t block[4096];
  while (Count > 0) {
    // Bytes the stream cannot give count as zero, as a one-byte ReadByte would.
    const int32_t wanted = std::min<int32_t>(Count, sizeof(block));
    const int32_t got = std::max(Stream.Read(block, wanted), 0);
    std::memset(block + got, 0, static_cast<size_t>(wanted - got));
    CRC32Update(Register, block, wanted);
    Count -= wanted;
  }
}

void CRC32Final(uint32_t& Register) { Register = ~Register; }

} // namespace QuvaZIP

// ---------------------------------------------------------------------------
// Entries and list

TQuvaZIPFile::TQuvaZIPFile(TQuvaZIP* Owner, const std::string& Name, TQuvaStream& Content)
    : Owner(Owner), Name(QuvaZIP::ToForwardSlashes(Name)), Key(QuvaZIP::NormalizeName(Name)),
      Content(std::make_unique<TQuvaStream>()) {
  this->Content->Assign(Content);
  if (Owner && !Key.empty()) Owner->NameIndex.Add(Key, this, false);
}

TQuvaZIPFile::~TQuvaZIPFile() { Clear(); }

void TQuvaZIPFile::Clear() {
  Header = TQuvaZIPLocalFileHeader();
  HeaderOffset = 0;
  // Two entries loaded under one key share it; only the one it maps to unmaps it.
  void* mapped = nullptr;
  if (Owner && !Key.empty() && Owner->NameIndex.Find(Key, mapped) && mapped == this) Owner->NameIndex.Delete(Key);
  Name.clear();
  Key.clear();
  if (Content) Content->Clear();
  Level = 10;
}

TQuvaZIPFileList::~TQuvaZIPFileList() { Clear(); }

int32_t TQuvaZIPFileList::Add(std::unique_ptr<TQuvaZIPFile> Entry) {
  if (!Entry || Items.size() >= static_cast<size_t>(INT32_MAX)) return -1;
  if (GetCount() >= Capacity) {
    const int32_t step = Capacity <= 8 ? 4 : Capacity <= 64 ? 16 : Capacity / 4;
    Capacity = static_cast<int32_t>(std::min<int64_t>(int64_t(Capacity) + step, INT32_MAX));
    Items.reserve(static_cast<size_t>(Capacity));
  }
  Items.push_back(std::move(Entry));
  return GetCount() - 1;
}

TQuvaZIPFile* TQuvaZIPFileList::AddNew(const std::string& Name, TQuvaStream& Content) {
  auto entry = std::make_unique<TQuvaZIPFile>(Owner, Name, Content);
  TQuvaZIPFile* raw = entry.get();
  return Add(std::move(entry)) >= 0 ? raw : nullptr;
}

TQuvaZIPFile* TQuvaZIPFileList::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  return Items[static_cast<size_t>(Index)].get();
}

void TQuvaZIPFileList::Clear() {
  // Entries unmap themselves from the owner's index while it still exists.
  Items.clear();
  Items.shrink_to_fit();
  Capacity = 0;
}

// ---------------------------------------------------------------------------
// Reading the entries' facts

// Sizes and CRC-32 of one entry as its central directory record gives them.
struct TQuvaZIPCentralRecord {
  int64_t HeaderOffset = 0;
  uint32_t CRC = 0;
  int64_t CompressedSize = 0;
  int64_t UncompressedSize = 0;
  bool Wide = false; // ZIP64 sizes: a data descriptor holds 8-byte sizes
};

namespace {

using TCentralRecord = TQuvaZIPCentralRecord;

// Fills the 64-bit values of a ZIP64 extra field (id 1) in for the 32-bit
// fields that hold 0xFFFFFFFF, in their fixed order. True when one was found.
bool ApplyZip64Extra(const uint8_t* Extra, int64_t Length, std::initializer_list<int64_t*> WideFields) {
  for (int64_t at = 0; at + 4 <= Length;) {
    const uint16_t id = GetLE16(Extra + at);
    const int64_t size = GetLE16(Extra + at + 2);
    if (at + 4 + size > Length) return false;
    if (id == Zip64ExtraId) {
      int64_t used = 0;
      for (int64_t* field : WideFields) {
        if (*field != Wide32) continue;
        if (used + 8 > size) return false;
        *field = static_cast<int64_t>(std::min<uint64_t>(GetLE64(Extra + at + 4 + used), MaxWideValue));
        used += 8;
      }
      return true;
    }
    at += 4 + size;
  }
  return false;
}

// Whether an extra field holds a ZIP64 record (id 1), whatever its contents.
bool HasZip64Extra(const uint8_t* Extra, int64_t Length) {
  for (int64_t at = 0; at + 4 <= Length;) {
    const int64_t size = GetLE16(Extra + at + 2);
    if (at + 4 + size > Length) return false;
    if (GetLE16(Extra + at) == Zip64ExtraId) return true;
    at += 4 + size;
  }
  return false;
}

} // namespace

// The central directory, read on demand: only entries whose local header leaves
// their sizes to a data descriptor need it.
class TQuvaZIPCentralIndex {
public:
  explicit TQuvaZIPCentralIndex(TQuvaStream& Stream) : File(Stream) {}

  const TCentralRecord* Find(int64_t HeaderOffset) {
    if (!Loaded) Load();
    auto it = std::lower_bound(Records.begin(), Records.end(), HeaderOffset,
                               [](const TCentralRecord& R, int64_t Offset) { return R.HeaderOffset < Offset; });
    return it != Records.end() && it->HeaderOffset == HeaderOffset ? &*it : nullptr;
  }

private:
  void Load();
  bool LocateDirectory(int64_t& Offset, int64_t& Size);

  TQuvaByteCursor File;
  bool Loaded = false;
  std::vector<TCentralRecord> Records;
};

using TCentralIndex = TQuvaZIPCentralIndex;

bool TCentralIndex::LocateDirectory(int64_t& Offset, int64_t& Size) {
  const int64_t size = File.Size();
  const int64_t tailLength = std::min<int64_t>(size, TQuvaZIPEndOfCentralDirectory::ByteSize + 65535);
  if (tailLength < TQuvaZIPEndOfCentralDirectory::ByteSize) return false;
  std::vector<uint8_t> tail(static_cast<size_t>(tailLength));
  const int64_t tailStart = size - tailLength;
  if (!File.ReadAt(tailStart, tail.data(), tailLength)) return false;
  for (int64_t at = tailLength - TQuvaZIPEndOfCentralDirectory::ByteSize; at >= 0; --at) {
    if (GetLE32(tail.data() + at) != TQuvaZIPEndOfCentralDirectory::SignatureValue) continue;
    TQuvaZIPEndOfCentralDirectory end;
    end.FromBytes(tail.data() + at);
    const int64_t endPosition = tailStart + at;
    Offset = end.CentralDirectoryOffset;
    Size = end.CentralDirectorySize;
    if (end.CentralDirectoryOffset == Wide32 || end.CentralDirectorySize == Wide32) {
      uint8_t locator[20];
      uint8_t wideEnd[56];
      if (!File.ReadAt(endPosition - 20, locator, 20) || GetLE32(locator) != Zip64LocatorSignature) continue;
      const uint64_t wideAt = GetLE64(locator + 8);
      if (wideAt > uint64_t(size) || !File.ReadAt(int64_t(wideAt), wideEnd, 56) ||
          GetLE32(wideEnd) != Zip64EndSignature)
        continue;
      Size = static_cast<int64_t>(std::min<uint64_t>(GetLE64(wideEnd + 40), MaxWideValue));
      Offset = static_cast<int64_t>(std::min<uint64_t>(GetLE64(wideEnd + 48), MaxWideValue));
    }
    if (Offset <= endPosition && Size <= endPosition - Offset) return true;
  }
  return false;
}

void TCentralIndex::Load() {
  Loaded = true;
  int64_t offset = 0, size = 0;
  if (!LocateDirectory(offset, size)) return;
  std::vector<uint8_t> directory(static_cast<size_t>(size));
  if (!File.ReadAt(offset, directory.data(), size)) return;
  const uint8_t* d = directory.data();
  for (int64_t at = 0; at + TQuvaZIPCentralFileHeader::ByteSize <= size;) {
    TQuvaZIPCentralFileHeader h;
    h.FromBytes(d + at);
    if (h.Signature != TQuvaZIPCentralFileHeader::SignatureValue) break;
    const int64_t extraAt = at + TQuvaZIPCentralFileHeader::ByteSize + h.NameLength;
    const int64_t next = extraAt + h.ExtraLength + h.CommentLength;
    if (next > size) break;
    TCentralRecord r;
    r.CRC = h.CRC32;
    r.UncompressedSize = h.UncompressedSize;
    r.CompressedSize = h.CompressedSize;
    r.HeaderOffset = h.LocalHeaderOffset;
    r.Wide = ApplyZip64Extra(d + extraAt, h.ExtraLength, {&r.UncompressedSize, &r.CompressedSize, &r.HeaderOffset});
    Records.push_back(r);
    at = next;
  }
  std::stable_sort(Records.begin(), Records.end(),
                   [](const TCentralRecord& A, const TCentralRecord& B) { return A.HeaderOffset < B.HeaderOffset; });
}

namespace {

// What the walk and the extraction need to know of one local header.
struct TEntryFacts {
  TQuvaZIPLocalFileHeader Header;
  std::string Name;
  int64_t DataStart = 0;
  int64_t CompressedSize = UnknownSize;
  int64_t UncompressedSize = UnknownSize;
  uint32_t CRC = 0;
  bool SizesKnown = false;
  bool CRCKnown = false;       // else it follows the data (flag bit 3, no central record)
  bool HasDescriptor = false;  // a data descriptor follows the data
  bool WideDescriptor = false; // ... with 8-byte sizes
};

// Reads the local header at HeaderOffset: 0, -3 (not reachable) or -4 (short, bad signature).
int32_t ReadEntryFacts(TQuvaStream& Stream, int64_t HeaderOffset, TCentralIndex& Index, bool WantName,
                       TEntryFacts& F) {
  TQuvaByteCursor File(Stream);
  if (!File.Seek(HeaderOffset)) return QuvaZIP::ZIPErrorRead;
  uint8_t raw[TQuvaZIPLocalFileHeader::ByteSize];
  if (!File.Read(raw, sizeof(raw))) return QuvaZIP::ZIPErrorData;
  F.Header.FromBytes(raw);
  if (F.Header.Signature != TQuvaZIPLocalFileHeader::SignatureValue) return QuvaZIP::ZIPErrorData;
  const TQuvaZIPLocalFileHeader& h = F.Header;
  const int64_t nameAt = HeaderOffset + TQuvaZIPLocalFileHeader::ByteSize;
  F.DataStart = nameAt + h.NameLength + h.ExtraLength;
  if (WantName) {
    F.Name.resize(h.NameLength);
    if (h.NameLength && !File.ReadAt(nameAt, F.Name.data(), h.NameLength)) return QuvaZIP::ZIPErrorRead;
  }

  if (h.Flags & FlagDataDescriptor) {
    F.HasDescriptor = true;
    if (const TCentralRecord* r = Index.Find(HeaderOffset)) {
      F.CompressedSize = r->CompressedSize;
      F.UncompressedSize = r->UncompressedSize;
      F.CRC = r->CRC;
      F.SizesKnown = F.CRCKnown = true;
      // The descriptor holds 8-byte sizes when the local header carries a
      // ZIP64 field, however small the sizes: a writer that cannot seek back
      // decides before it knows them, and the central record (written later)
      // then needs no ZIP64 field of its own.
      F.WideDescriptor = r->Wide;
      if (!F.WideDescriptor && h.ExtraLength > 0) {
        std::vector<uint8_t> extra(h.ExtraLength);
        F.WideDescriptor = File.ReadAt(nameAt + h.NameLength, extra.data(), h.ExtraLength) &&
                           HasZip64Extra(extra.data(), h.ExtraLength);
      }
    }
    return QuvaZIP::ZIPOk;
  }
  F.CompressedSize = h.CompressedSize;
  F.UncompressedSize = h.UncompressedSize;
  F.CRC = h.CRC32;
  F.SizesKnown = F.CRCKnown = true;
  if (h.CompressedSize == Wide32 || h.UncompressedSize == Wide32) {
    std::vector<uint8_t> extra(h.ExtraLength);
    bool found = File.ReadAt(nameAt + h.NameLength, extra.data(), h.ExtraLength) &&
                 ApplyZip64Extra(extra.data(), h.ExtraLength, {&F.UncompressedSize, &F.CompressedSize});
    if (!found) {
      if (const TCentralRecord* r = Index.Find(HeaderOffset)) {
        F.CompressedSize = r->CompressedSize;
        F.UncompressedSize = r->UncompressedSize;
      }
    }
  }
  return QuvaZIP::ZIPOk;
}

// Where the walk expects the next local header after this entry.
int64_t NextHeaderPosition(TQuvaStream& Stream, const TEntryFacts& F) {
  if (!F.HasDescriptor) return F.DataStart + F.CompressedSize;
  if (!F.SizesKnown) return F.DataStart + F.Header.CompressedSize; // lands on the data: the walk ends
  int64_t at = F.DataStart + F.CompressedSize;
  uint8_t first[8];
  // The descriptor's signature is optional. A CRC equal to it is a signature
  // only when the CRC follows it; without a signature the compressed size would.
  if (TQuvaByteCursor(Stream).ReadAt(at, first, 8) && GetLE32(first) == DataDescriptorSignature &&
      (F.CRC != DataDescriptorSignature || GetLE32(first + 4) == DataDescriptorSignature))
    at += 4;
  return at + 4 + (F.WideDescriptor ? 16 : 8);
}

} // namespace

// ---------------------------------------------------------------------------
// Extraction

namespace QuvaZIP {

void UnzipFillBuffer(TQuvaZIPExtractState& S) {
  const int64_t left = S.CompressedSize - S.BytesRead;
  int32_t got = 0;
  if (left > 0 && S.Source)
    got = S.Source->Read(S.InputBuffer, static_cast<int32_t>(std::min<int64_t>(left, InputBufferSize)));
  S.InputIndex = 0;
  if (got > 0) {
    S.BytesRead += got;
    S.InputLast = got - 1;
    return;
  }
  // Past the data: one zero byte per call, so that PhantomBytes counts exactly
  // what was served.
  S.InputBuffer[0] = 0;
  S.InputLast = 0;
  ++S.PhantomBytes;
}

bool UnzipWrite(TQuvaZIPExtractState& S, const uint8_t* Data, int32_t Count) {
  if (Count <= 0) return true;
  int64_t allowed = Count;
  const int64_t room = std::max<int64_t>(S.OutputLimit - S.OutputBytes, 0);
  if (allowed > room) {
    allowed = room;
    S.OutputFull = true;
  }
  if (allowed == 0) return true;
  if (S.OutputReserve > 0 && S.OutputBytes > 0 && S.OutputBytes + allowed > S.Target->GetCapacity()) {
    // A large output gets its room once instead of being moved at every step of growth.
    S.Target->Reserve(S.OutputReserve);
    S.OutputReserve = 0;
  }
  const int32_t put = S.Target->Write(Data, static_cast<int32_t>(allowed));
  if (put > 0) {
    CRC32Update(S.CRC, Data, put);
    S.OutputBytes += put;
  }
  return put == allowed;
}

int32_t CopyStored(TQuvaZIPExtractState& S) {
  while (S.BytesRead < S.CompressedSize && !S.OutputFull) {
    const auto wanted = static_cast<int32_t>(std::min<int64_t>(S.CompressedSize - S.BytesRead, WindowSize));
    const int32_t got = S.Source->Read(S.Window, wanted);
    if (got != wanted) return ZIPErrorRead;
    if (!UnzipFlush(S, got)) return ZIPErrorWrite;
    S.BytesRead += got;
  }
  return ZIPOk;
}

namespace {

// The CRC-32 that follows data whose header left it to a data descriptor:
// either right after the data or after the optional descriptor signature.
bool ReadTrailingCRCMatches(TQuvaZIPExtractState& S) {
  UnzipDumpBits(S, S.BitCount & 7);
  const auto read32 = [&S] {
    const uint32_t low = UnzipGetBits(S, 16);
    return low | (UnzipGetBits(S, 16) << 16);
  };
  const uint32_t first = read32();
  if (first == S.CRC && !S.InputExhausted) return true;
  if (first != DataDescriptorSignature) return false;
  const uint32_t second = read32();
  return second == S.CRC && !S.InputExhausted;
}

int32_t Decode(TQuvaZIPExtractState& S, uint16_t Method) {
  switch (Method) {
    case 0: return CopyStored(S);
    case 1: return Unshrink(S);
    case 6: return Explode(S);
    default: return Inflate(S);
  }
}

// Limit is at most MaxExtractSize; Unpacked receives the bytes decoded (also
// for a failed entry, whose output is dropped afterwards).
// Four codes of two bits in a byte, each a match of 258 bytes.
constexpr int64_t MostDeflateOutputPerByte = 4 * 258;

// HeadCount below 0 decodes the whole entry; otherwise decoding stops once
// HeadCount bytes are out (see TQuvaZIPExtractor::ExtractHead). WholeSize
// receives the entry's size as far as it is known (-1 when it is not).
int32_t ExtractChecked(TQuvaStream& Source, TQuvaStream& Target, int64_t HeaderOffset, TCentralIndex& Index,
                       int64_t Limit, int64_t HeadCount, int64_t& Unpacked, int64_t& WholeSize) {
  if (Source.GetSize() == 0) return ZIPErrorEmpty;
  TEntryFacts facts;
  const int32_t headerResult = ReadEntryFacts(Source, HeaderOffset, Index, false, facts);
  if (headerResult != ZIPOk) return headerResult;
  const uint16_t method = facts.Header.Method;
  if (method != 0 && method != 1 && method != 6 && method != 8) return ZIPErrorMethod;
  if (facts.Header.Flags & FlagEncrypted) return ZIPErrorEncrypted;
  if (facts.SizesKnown && facts.UncompressedSize > Limit) return ZIPErrorTooLarge;
  // The decoders read the source stream from the entry's data on.
  TQuvaByteCursor File(Source);
  if (!File.Seek(facts.DataStart)) return ZIPErrorRead;
  File.PositionedStream();

  auto state = std::make_unique<TQuvaZIPExtractState>();
  TQuvaZIPExtractState& S = *state;
  S.Source = &Source;
  S.Target = &Target;
  S.Flags = facts.Header.Flags;
  S.SizesKnown = facts.SizesKnown;
  S.CompressedSize = facts.SizesKnown ? facts.CompressedSize : UnknownSize;
  S.UncompressedSize = facts.SizesKnown ? facts.UncompressedSize : UnknownSize;
  S.OutputLimit = facts.SizesKnown ? facts.UncompressedSize : Limit;
  // A head shorter than the entry: the decoder stops when it has passed it.
  const bool HeadOnly = HeadCount >= 0 && HeadCount < S.OutputLimit;
  if (HeadOnly) S.OutputLimit = HeadCount;
  if (facts.SizesKnown && (method == 0 || method == 8)) {
    // The stated size, but never more than the entry's bytes can give: stored
    // data is copied, and a deflate code of two bits gives at most 258 bytes.
    const int64_t Present = std::clamp<int64_t>(Source.GetSize() - facts.DataStart, 0, facts.CompressedSize);
    S.OutputReserve = std::min(S.OutputLimit, method == 0 ? Present : Present * MostDeflateOutputPerByte);
  }
  Target.Clear();
  Target.SetPosition(0);
  CRC32Init(S.CRC);

  int32_t result = Decode(S, method);
  Unpacked = S.OutputBytes;
  CRC32Final(S.CRC);
  if (result == ZIPOk && HeadOnly && S.OutputFull) {
    // Cut short on purpose: the CRC-32 covers bytes that were never decoded.
    WholeSize = S.SizesKnown ? S.UncompressedSize : -1;
    return ZIPOk;
  }
  if (result == ZIPOk && S.OutputFull && !S.SizesKnown) result = ZIPErrorTooLarge;
  if (result == ZIPOk) {
    const bool matches = facts.CRCKnown ? S.CRC == facts.CRC : ReadTrailingCRCMatches(S);
    if (!matches) result = S.InputExhausted ? ZIPErrorRead : ZIPErrorCRC;
  }
  WholeSize = S.OutputBytes;
  return result;
}

int32_t ExtractWith(TQuvaStream& Source, TQuvaStream& Target, int64_t HeaderOffset, TCentralIndex& Index,
                    int64_t Limit, int64_t HeadCount, int64_t& Unpacked, int64_t& WholeSize) {
  Unpacked = 0;
  WholeSize = -1;
  const int32_t result = ExtractChecked(Source, Target, HeaderOffset, Index,
                                        std::clamp<int64_t>(Limit, 0, MaxExtractSize), HeadCount, Unpacked, WholeSize);
  if (result != ZIPOk) Target.Clear();
  return result;
}

} // namespace

int32_t ExtractEntry(TQuvaStream& Source, TQuvaStream& Target, int32_t HeaderOffset) {
  try {
    TQuvaZIPExtractor extractor(Source);
    return extractor.Extract(Target, HeaderOffset);
  } catch (const std::bad_alloc&) {
    Target.Clear();
    return ZIPErrorMemory;
  } catch (...) {
    Target.Clear();
    return ZIPErrorWrite;
  }
}

} // namespace QuvaZIP

TQuvaZIPExtractor::TQuvaZIPExtractor(TQuvaStream& Source)
    : Source(Source), Index(std::make_unique<TQuvaZIPCentralIndex>(Source)) {}

TQuvaZIPExtractor::~TQuvaZIPExtractor() = default;

int32_t TQuvaZIPExtractor::Extract(TQuvaStream& Target, int32_t HeaderOffset, int64_t Limit) {
  int64_t WholeSize = 0;
  return ExtractSome(Target, HeaderOffset, Limit, -1, WholeSize);
}

int32_t TQuvaZIPExtractor::ExtractHead(TQuvaStream& Target, int32_t HeaderOffset, int64_t Count, int64_t& WholeSize,
                                       int64_t Limit) {
  return ExtractSome(Target, HeaderOffset, Limit, std::max<int64_t>(Count, 0), WholeSize);
}

int32_t TQuvaZIPExtractor::ExtractSome(TQuvaStream& Target, int32_t HeaderOffset, int64_t Limit, int64_t HeadCount,
                                       int64_t& WholeSize) {
  try {
    return QuvaZIP::ExtractWith(Source, Target, HeaderOffset, *Index, Limit, HeadCount, LastUnpacked, WholeSize);
  } catch (const std::bad_alloc&) {
    Target.Clear();
    WholeSize = -1;
    return QuvaZIP::ZIPErrorMemory;
  } catch (...) {
    Target.Clear();
    WholeSize = -1;
    return QuvaZIP::ZIPErrorWrite;
  }
}

// ---------------------------------------------------------------------------
// An entry decoded as far as it is read

TQuvaZIPHeadStream::TQuvaZIPHeadStream(TQuvaZIPExtractor& Extractor, int32_t HeaderOffset, int64_t MaxHead,
                                       int64_t Limit, int64_t& Unpacked)
    : Extractor(Extractor), HeaderOffset(HeaderOffset),
      MaxHead(std::clamp<int64_t>(MaxHead, 0, QuvaZIP::MaxExtractSize)), Limit(Limit), Unpacked(Unpacked) {}

int32_t TQuvaZIPHeadStream::Decode(TQuvaStream& Target, int64_t Count, int64_t& WholeSize) {
  const int32_t Result = Extractor.ExtractHead(Target, HeaderOffset, Count, WholeSize, Limit);
  Unpacked += Extractor.GetLastUnpacked();
  return Result;
}

int32_t TQuvaZIPHeadStream::Open() {
  Head->Clear();
  ViewSize = 0;
  ViewPosition = 0;
  Complete = true;
  int64_t WholeSize = -1;
  const int32_t Result = Decode(*Head, std::min(FirstHead, MaxHead), WholeSize);
  if (Result != QuvaZIP::ZIPOk) return Result;
  Complete = false;
  if (WholeSize < 0) {
    // No size to report: the entry is as long as the longest head it gives.
    Extend(MaxHead);
    Complete = true;
    WholeSize = Head->GetSize();
  }
  ViewSize = static_cast<int32_t>(std::min<int64_t>(WholeSize, TQuvaStream::MaxSize));
  if (Head->GetSize() >= ViewSize) Complete = true;
  return Result;
}

bool TQuvaZIPHeadStream::Extend(int64_t End) {
  if (End <= Head->GetSize()) return true;
  const int64_t Wanted = std::min(std::max<int64_t>(End, 2 * int64_t(Head->GetSize())), MaxHead);
  if (Complete || Wanted <= Head->GetSize()) return false;
  auto Longer = std::make_unique<TQuvaStream>();
  int64_t WholeSize = -1;
  // A failure (memory short) keeps the head there is.
  if (Decode(*Longer, Wanted, WholeSize) != QuvaZIP::ZIPOk || Longer->GetSize() <= Head->GetSize()) {
    Complete = true;
    return false;
  }
  Head = std::move(Longer);
  if (Head->GetSize() >= MaxHead || Head->GetSize() >= ViewSize) Complete = true;
  return Head->GetSize() >= End;
}

int32_t TQuvaZIPHeadStream::ReadAt(int32_t AtPosition, void* Buffer, int32_t Count) {
  if (Buffer == nullptr || Count <= 0 || AtPosition < 0 || AtPosition >= ViewSize) return 0;
  const int64_t End = std::min<int64_t>(int64_t(AtPosition) + Count, ViewSize);
  Extend(End);
  const int64_t Got = std::clamp<int64_t>(std::min<int64_t>(End, Head->GetSize()) - AtPosition, 0, Count);
  if (Got > 0) std::memcpy(Buffer, Head->GetData() + AtPosition, static_cast<size_t>(Got));
  return static_cast<int32_t>(Got);
}

// ---------------------------------------------------------------------------
// The archive

TQuvaZIP::TQuvaZIP() = default;

TQuvaZIP::~TQuvaZIP() { Clear(); }

void TQuvaZIP::Clear() {
  Files.Clear();
  NameIndex.Clear();
}

bool TQuvaZIP::Extract(TQuvaStream& Source, TQuvaStream& Target, int32_t HeaderOffset) {
  return QuvaZIP::ExtractEntry(Source, Target, HeaderOffset) == QuvaZIP::ZIPOk;
}

bool TQuvaZIP::LoadFromStream(TQuvaStream& Stream, const std::string& Name, bool Extract, bool ClearFirst) {
  bool result = false;
  ShortOfMemory = false;
  try {
    if (ClearFirst) Clear();
    const std::string filter = QuvaZIP::NormalizeName(Name);
    TCentralIndex index(Stream);
    // Positions only grow (each step passes at least one header), so the walk ends.
    for (int64_t position = 0;;) {
      TEntryFacts facts;
      if (ReadEntryFacts(Stream, position, index, true, facts) != QuvaZIP::ZIPOk) break;
      const std::string& name = facts.Name;
      // Names are kept with forward slashes, so one ending in a backslash is a
      // directory as well: written again it would read back as one.
      if (!name.empty() && name.back() != '/' && name.back() != '\\') {
        const std::string key = QuvaZIP::ToForwardSlashes(QuvaUtils::LowerCase(name));
        if (filter.empty() || filter == key) {
          TQuvaStream content;
          if (Extract) {
            try {
              int64_t unpacked = 0, size = 0;
              QuvaZIP::ExtractWith(Stream, content, position, index, QuvaZIP::MaxExtractSize, -1, unpacked, size);
            } catch (const std::bad_alloc&) {
              content.Clear(); // taken with empty content, like any failed entry
            }
          }
          void* found = nullptr;
          TQuvaZIPFile* entry = nullptr;
          if (NameIndex.Find(key, found)) {
            entry = static_cast<TQuvaZIPFile*>(found);
            entry->Content->Assign(content);
          } else {
            entry = Files.AddNew(name, content);
          }
          if (entry) {
            entry->HeaderOffset = static_cast<int32_t>(position);
            entry->Header = facts.Header;
            result = true;
          }
        }
      }
      position = NextHeaderPosition(Stream, facts);
    }
    return result;
  } catch (const std::bad_alloc&) {
    ShortOfMemory = true;
    return false;
  } catch (...) {
    return false;
  }
}

namespace {

bool WriteAll(TQuvaStream& Stream, const void* Data, int64_t Count) {
  return Count <= 0 || Stream.Write(Data, static_cast<int32_t>(Count)) == Count;
}

// Compresses one entry's content into Scratch: the method, flags and the span
// of Scratch that is the entry's data.
void EncodeEntry(TQuvaZIPFile& Entry, TQuvaStream& Scratch, TQuvaZIPLocalFileHeader& Header, int64_t& DataStart,
                 int64_t& DataSize) {
  TQuvaStream& content = *Entry.Content;
  Scratch.Clear();
  Header.Method = 0;
  Header.Flags = 0;
  DataStart = 0;
  DataSize = 0;
  if (content.GetSize() == 0) return;
  if (Entry.Level > 1 && QuvaZLIB::CompressStream(content, Scratch, Entry.Level - 1)) {
    // zlib's 2-byte header and 4-byte Adler-32 trailer are not part of a ZIP entry.
    Header.Method = 8;
    Header.Flags = 2;
    DataStart = 2;
    DataSize = std::max<int64_t>(Scratch.GetSize() - 6, 0);
    return;
  }
  Scratch.Clear();
  if (Entry.Level == 1 && TQuvaZIP::Shrink(content, Scratch)) {
    Header.Method = 1;
    DataSize = Scratch.GetSize();
    return;
  }
  Scratch.Clear();
  Scratch.Assign(content);
  DataSize = Scratch.GetSize();
}

} // namespace

bool TQuvaZIP::SaveToStream(TQuvaStream& Stream) {
  const int32_t count = Files.GetCount();
  if (count == 0) return false;
  try {
    // The 16-bit fields of the end record cannot describe more entries.
    if (count > 0xFFFF) return false;
    Stream.Clear();
    TQuvaStream scratch;
    for (int32_t i = 0; i < count; ++i) {
      TQuvaZIPFile& entry = *Files.GetItem(i);
      if (entry.Name.size() > 0xFFFF) return false;
      TQuvaZIPLocalFileHeader h;
      int64_t dataStart = 0, dataSize = 0;
      EncodeEntry(entry, scratch, h, dataStart, dataSize);
      h.Signature = TQuvaZIPLocalFileHeader::SignatureValue;
      h.VersionNeeded = 10;
      h.Time = entry.Header.Time;
      h.Date = entry.Header.Date;
      uint32_t crc;
      QuvaZIP::CRC32Init(crc);
      entry.Content->Seek(0);
      QuvaZIP::CRC32UpdateFromStream(crc, *entry.Content, entry.Content->GetSize());
      QuvaZIP::CRC32Final(crc);
      h.CRC32 = crc;
      h.CompressedSize = static_cast<uint32_t>(dataSize);
      h.UncompressedSize = static_cast<uint32_t>(entry.Content->GetSize());
      h.NameLength = static_cast<uint16_t>(entry.Name.size());
      h.ExtraLength = 0;

      entry.HeaderOffset = Stream.GetPosition();
      entry.Header = h;
      uint8_t raw[TQuvaZIPLocalFileHeader::ByteSize];
      h.ToBytes(raw);
      if (!WriteAll(Stream, raw, sizeof(raw)) || !WriteAll(Stream, entry.Name.data(), h.NameLength) ||
          !WriteAll(Stream, scratch.GetData() + dataStart, dataSize))
        return false;
    }

    const int32_t directoryOffset = Stream.GetPosition();
    uint32_t directorySize = 0;
    for (int32_t i = 0; i < count; ++i) {
      const TQuvaZIPFile& entry = *Files.GetItem(i);
      const TQuvaZIPLocalFileHeader& l = entry.Header;
      TQuvaZIPCentralFileHeader c;
      c.Signature = TQuvaZIPCentralFileHeader::SignatureValue;
      c.VersionMadeBy = l.VersionNeeded;
      c.VersionNeeded = l.VersionNeeded;
      c.Flags = l.Flags;
      c.Method = l.Method;
      c.Time = l.Time;
      c.Date = l.Date;
      c.CRC32 = l.CRC32;
      c.CompressedSize = l.CompressedSize;
      c.UncompressedSize = l.UncompressedSize;
      c.NameLength = l.NameLength;
      c.ExtraLength = l.ExtraLength;
      c.ExternalAttributes = 32;
      c.LocalHeaderOffset = static_cast<uint32_t>(entry.HeaderOffset);
      uint8_t raw[TQuvaZIPCentralFileHeader::ByteSize];
      c.ToBytes(raw);
      if (!WriteAll(Stream, raw, sizeof(raw)) || !WriteAll(Stream, entry.Name.data(), l.NameLength)) return false;
      directorySize += TQuvaZIPCentralFileHeader::ByteSize + l.NameLength;
    }

    TQuvaZIPEndOfCentralDirectory e;
    e.Signature = TQuvaZIPEndOfCentralDirectory::SignatureValue;
    e.EntriesOnDisk = e.EntriesTotal = static_cast<uint16_t>(count);
    e.CentralDirectorySize = directorySize;
    e.CentralDirectoryOffset = static_cast<uint32_t>(directoryOffset);
    uint8_t raw[TQuvaZIPEndOfCentralDirectory::ByteSize];
    e.ToBytes(raw);
    return WriteAll(Stream, raw, sizeof(raw));
  } catch (...) {
    return false;
  }
}

bool TQuvaZIP::GetFile(const std::string& Name, TQuvaStream& Target) {
  void* found = nullptr;
  if (!NameIndex.Find(QuvaZIP::NormalizeName(Name), found)) return false;
  Target.Assign(*static_cast<TQuvaZIPFile*>(found)->Content);
  return true;
}

bool TQuvaZIP::AddFile(const std::string& Name, TQuvaStream& Content, int32_t Level) {
  try {
    const std::string key = QuvaZIP::NormalizeName(Name);
    // A name of blanks only could neither be found again nor be written sensibly.
    if (key.empty()) return false;
    void* found = nullptr;
    if (NameIndex.Find(key, found)) {
      static_cast<TQuvaZIPFile*>(found)->Content->Assign(Content);
      return true;
    }
    TQuvaZIPFile* entry = Files.AddNew(Name, Content);
    if (!entry) return false;
    entry->Level = Level;
    return true;
  } catch (...) {
    return false;
  }
}
