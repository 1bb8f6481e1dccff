// The directory cache: one table behind one lock (the check threads of the three
// browsers and the user interface call it at the same time), and its file.
#include "pages/browser/DirCache.h"

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/QuvaByteCursor.h"
#include "foundation/QuvaFileSave.h"
#include "foundation/QuvaStream.h"
#include "pages/browser/ReadOnlyFileStream.h"
#include "shell/core/GlobalsConfig.h"

namespace DirCache {

namespace {

struct TPair {
  std::string Path;
  TDirCacheEntry Entry;
};

std::mutex TableLock;
std::vector<TPair> Table; // in insertion order; guarded by TableLock
bool IsActive = false;     // likewise

// Offsets of the fields in a record of the file.
constexpr int32_t TextBytes = 256; // a length byte and 255 characters
constexpr int32_t FormatTextAt = 1, NameAt = FormatTextAt + TextBytes, FileTypeAt = NameAt + TextBytes;
constexpr int32_t SongTypeAt = FileTypeAt + 1, FileSizeAt = SongTypeAt + 1, FileTimeAt = FileSizeAt + 4;
static_assert(FileTimeAt + 4 == RecordSize);

std::string Cut(const std::string& Text) { return Text.size() > 255 ? Text.substr(0, 255) : Text; }

std::string GetText(const uint8_t* P) { return std::string(reinterpret_cast<const char*>(P + 1), P[0]); }

void PutText(uint8_t* P, const std::string& Text) {
  const std::string Short = Cut(Text);
  P[0] = uint8_t(Short.size());
  std::memcpy(P + 1, Short.data(), Short.size());
}

TDirCacheEntry Decode(const uint8_t* R) {
  TDirCacheEntry E;
  E.Valid = R[0] != 0;
  E.FormatText = GetText(R + FormatTextAt);
  E.Name = GetText(R + NameAt);
  E.FileType = TFileType(R[FileTypeAt]);
  E.SongType = R[SongTypeAt];
  E.FileSize = int32_t(QuvaBytes::GetLE32(R + FileSizeAt));
  E.FileTime = int32_t(QuvaBytes::GetLE32(R + FileTimeAt));
  return E;
}

// The bytes behind a text's length are zero.
void Encode(const TDirCacheEntry& E, uint8_t (&R)[RecordSize]) {
  std::memset(R, 0, sizeof R);
  R[0] = E.Valid ? 1 : 0;
  PutText(R + FormatTextAt, E.FormatText);
  PutText(R + NameAt, E.Name);
  R[FileTypeAt] = E.FileType;
  R[SongTypeAt] = E.SongType;
  QuvaBytes::PutLE32(R + FileSizeAt, uint32_t(E.FileSize));
  QuvaBytes::PutLE32(R + FileTimeAt, uint32_t(E.FileTime));
}

TPair* Find(const std::string& Path) {
  for (TPair& P : Table)
    if (P.Path == Path) return &P;
  return nullptr;
}

// The entries of an opened file, appended while each is whole; a path length that is
// negative, above MaxPathLength or beyond the end of the file ends the reading, so no
// more is ever allocated than the file holds.
void ReadEntries(TQuvaStream& File) {
  TQuvaByteCursor Cursor(File);
  uint8_t Header[8];
  if (!Cursor.ReadAt(0, Header, sizeof Header) || std::memcmp(Header, Magic, 4) != 0 ||
      int32_t(QuvaBytes::GetLE32(Header + 4)) != RecordSize)
    return;
  int64_t At = sizeof Header;
  const int64_t Size = File.GetSize();
  uint8_t Record[RecordSize];
  while (At + 4 <= Size) {
    uint8_t LengthBytes[4];
    if (!Cursor.ReadAt(At, LengthBytes, 4)) return;
    const int32_t Length = int32_t(QuvaBytes::GetLE32(LengthBytes));
    At += 4;
    if (Length < 0 || Length > MaxPathLength || Length + RecordSize > Size - At) return;
    std::string Path(size_t(Length), '\0');
    if (!Cursor.ReadAt(At, Path.data(), Length) || !Cursor.ReadAt(At + Length, Record, RecordSize)) return;
    At += Length + RecordSize;
    Table.push_back({std::move(Path), Decode(Record)});
  }
}

// The header and every entry whose path can be read back.
void WriteEntries(TQuvaStream& Bytes) {
  Bytes.Write(Magic, 4);
  Bytes.WriteDWord(uint32_t(RecordSize));
  uint8_t Record[RecordSize];
  for (const TPair& P : Table) {
    if (P.Path.size() > size_t(MaxPathLength)) continue;
    Bytes.WriteDWord(uint32_t(P.Path.size()));
    Bytes.Write(P.Path.data(), int32_t(P.Path.size()));
    Encode(P.Entry, Record);
    Bytes.Write(Record, RecordSize);
  }
}

} // namespace

std::string FileName() { return Globals::ConfigDirectory() + "dircache.dat"; }

void Load() { LoadFrom(FileName()); }

void LoadFrom(const std::string& File) {
  TReadOnlyFileStream Stream(File);
  LoadFromStream(Stream);
}

void LoadFromStream(TQuvaStream& Stream) {
  std::lock_guard<std::mutex> Guard(TableLock);
  Table.clear();
  IsActive = true;
  try {
    ReadEntries(Stream);
  } catch (const std::bad_alloc&) {
    // What was read stays; the cache only spares work.
  }
}

void WriteToStream(TQuvaStream& Bytes) {
  std::lock_guard<std::mutex> Guard(TableLock);
  WriteEntries(Bytes);
}

void Save() { SaveTo(FileName(), Globals::DirCacheSave); }

void SaveTo(const std::string& File, bool Enabled) {
  std::lock_guard<std::mutex> Guard(TableLock);
  if (Enabled && IsActive) {
    try {
      TQuvaStream Bytes;
      WriteEntries(Bytes);
      // A failed write keeps the old file whole.
      QuvaFileSave::ReplaceFile(File, Bytes.GetData(), size_t(Bytes.GetSize()));
    } catch (const std::bad_alloc&) {
    }
  }
  std::vector<TPair>().swap(Table);
  IsActive = false;
}

void Clear() {
  std::lock_guard<std::mutex> Guard(TableLock);
  if (IsActive) Table.clear();
}

std::optional<TDirCacheEntry> Lookup(const std::string& Path, int32_t FileTime, int32_t FileSize) {
  std::lock_guard<std::mutex> Guard(TableLock);
  if (!IsActive) return std::nullopt;
  TPair* P = Find(Path);
  if (P == nullptr) return std::nullopt;
  if (!P->Entry.Valid || P->Entry.FileTime != FileTime || P->Entry.FileSize != FileSize) {
    P->Entry.Valid = false;
    return std::nullopt;
  }
  return P->Entry;
}

void Store(const std::string& Path, const TDirCacheEntry& Entry) {
  std::lock_guard<std::mutex> Guard(TableLock);
  if (!IsActive) return;
  TDirCacheEntry Copy = Entry;
  Copy.FormatText = Cut(Copy.FormatText);
  Copy.Name = Cut(Copy.Name);
  TPair* P = Find(Path);
  if (P == nullptr)
    for (TPair& Candidate : Table)
      if (!Candidate.Entry.Valid) {
        P = &Candidate;
        break;
      }
  if (P == nullptr) {
    Table.push_back({Path, std::move(Copy)});
    return;
  }
  P->Path = Path;
  P->Entry = std::move(Copy);
}

void Invalidate(const std::string& Path) { Lookup(Path, -123, -456); }

bool Active() {
  std::lock_guard<std::mutex> Guard(TableLock);
  return IsActive;
}

int32_t Count() {
  std::lock_guard<std::mutex> Guard(TableLock);
  return int32_t(Table.size());
}

std::string PathAt(int32_t Index) {
  std::lock_guard<std::mutex> Guard(TableLock);
  return Index >= 0 && size_t(Index) < Table.size() ? Table[size_t(Index)].Path : std::string();
}

} // namespace DirCache
