// The directory cache: one table behind one lock (the check threads of the three
// browsers and the user interface call it at the same time), and its file.
#include "pages/browser/DirCache.h"

#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <unordered_map>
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

// The table in insertion order (the order of the file), and two indexes over it so
// that neither a lookup nor a store walks it: where each path stands (its first
// entry, should a file hold a path twice), and which entries are invalid (in order,
// the first being the one a new path takes). All guarded by TableLock.
std::mutex TableLock;
std::vector<TPair> Table;
std::unordered_map<std::string, size_t> PathIndex;
std::set<size_t> InvalidEntries;
bool HasRepeatedPaths = false; // a loaded file named a path more than once
bool IsActive = false;

// Offsets of the fields in a record of the file.
constexpr int32_t TextBytes = 256; // a length byte and 255 characters
constexpr int32_t FormatTextAt = 1, NameAt = FormatTextAt + TextBytes, FileTypeAt = NameAt + TextBytes;
constexpr int32_t SongTypeAt = FileTypeAt + 1, FileSizeAt = SongTypeAt + 1, FileTimeAt = FileSizeAt + 8;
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
  E.FileSize = int64_t(QuvaBytes::GetLE64(R + FileSizeAt));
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
  QuvaBytes::PutLE64(R + FileSizeAt, uint64_t(E.FileSize));
  QuvaBytes::PutLE32(R + FileTimeAt, uint32_t(E.FileTime));
}

TPair* Find(const std::string& Path) {
  const auto It = PathIndex.find(Path);
  return It == PathIndex.end() ? nullptr : &Table[It->second];
}

void ClearTable() {
  std::vector<TPair>().swap(Table);
  PathIndex = {};
  InvalidEntries.clear();
  HasRepeatedPaths = false;
}

void MarkValidity(size_t At) {
  if (Table[At].Entry.Valid)
    InvalidEntries.erase(At);
  else
    InvalidEntries.insert(At);
}

void Append(std::string Path, TDirCacheEntry Entry) {
  const size_t At = Table.size();
  Table.push_back({std::move(Path), std::move(Entry)});
  if (!PathIndex.try_emplace(Table.back().Path, At).second) HasRepeatedPaths = true;
  MarkValidity(At);
}

// The entry at At takes Path (which has no entry): the index forgets the old path, or,
// when the file named it again further on, points at that later entry.
void Rename(size_t At, const std::string& Path) {
  const std::string Old = std::exchange(Table[At].Path, Path);
  const auto It = PathIndex.find(Old);
  // The later entries of a repeated path were never the indexed ones.
  if (It != PathIndex.end() && It->second == At) {
    PathIndex.erase(It);
    if (HasRepeatedPaths)
      for (size_t I = At + 1; I < Table.size(); ++I)
        if (Table[I].Path == Old) {
          PathIndex.emplace(Old, I);
          break;
        }
  }
  PathIndex[Path] = At;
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
    Append(std::move(Path), Decode(Record));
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
  // Read in one go: the entries are read field by field, which on the file itself
  // would be three system calls per entry.
  TQuvaStream Bytes;
  try {
    Bytes.Reserve(Stream.GetSize());
    Bytes.CopyFrom(Stream, Stream.GetSize());
  } catch (const std::bad_alloc&) {
    LoadFromStream(Stream);
    return;
  }
  LoadFromStream(Bytes);
}

void LoadFromStream(TQuvaStream& Stream) {
  std::lock_guard<std::mutex> Guard(TableLock);
  ClearTable();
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
  ClearTable();
  IsActive = false;
}

void Clear() {
  std::lock_guard<std::mutex> Guard(TableLock);
  if (IsActive) ClearTable();
}

std::optional<TDirCacheEntry> Lookup(const std::string& Path, int32_t FileTime, int64_t FileSize) {
  std::lock_guard<std::mutex> Guard(TableLock);
  if (!IsActive) return std::nullopt;
  TPair* P = Find(Path);
  if (P == nullptr) return std::nullopt;
  if (!P->Entry.Valid || P->Entry.FileTime != FileTime || P->Entry.FileSize != FileSize) {
    P->Entry.Valid = false;
    InvalidEntries.insert(size_t(P - Table.data()));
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
  size_t At = 0;
  if (const TPair* P = Find(Path)) {
    At = size_t(P - Table.data());
  } else if (!InvalidEntries.empty()) {
    At = *InvalidEntries.begin();
    Rename(At, Path);
  } else {
    Append(Path, std::move(Copy));
    return;
  }
  Table[At].Entry = std::move(Copy);
  MarkValidity(At);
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
