// The directory cache: what the file browsers' check threads found out about each file
// (kind, format text, title), keyed by the file's path and checked against its size and
// time, kept between runs in dircache.dat beside config.ini.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

class TQuvaStream;

namespace DirCache {

// The kind of a row of the sample and instrument browsers.
enum TFileType : uint8_t {
  ftUNKNOWN = 0,           // not examined yet, or not recognised
  ftDIRECTORY = 1,         // "\", ".." or a subdirectory
  ftLIBRARY = 2,           // a module whose samples or instruments can be browsed
  ftSAMPLE = 3,            // a sample file, or a filled sample slot of a library
  ftSAMPLEUNKNOWN = 4,     // an empty sample slot of a library
  ftINSTRUMENT = 5,        // an instrument file, or a filled instrument slot
  ftINSTRUMENTUNKNOWN = 6, // an empty instrument slot of a library
  ftSOUNDBANK = 7,         // a DLS or SoundFont 2 bank
};

// What the cache keeps of one file. The texts hold at most 255 bytes (longer ones are
// cut when stored).
struct TDirCacheEntry {
  bool Valid = true; // false once a lookup found the file changed
  std::string FormatText{};
  std::string Name{}; // the module title; none for a file that is no module
  TFileType FileType = ftUNKNOWN;
  uint8_t SongType = 0; // a TEngineTrackType
  int64_t FileSize = 0; // in bytes
  int32_t FileTime = 0; // DOS date and time, local
};

// The file: "OVDC", the record size, then (int32 path length, path, record) pairs. A
// record holds the size in 64 bits; the files of 523-byte records, whose sizes were cut
// to 32 bits, are of another record size and so are read as no cache (and replaced).
constexpr char Magic[4] = {'O', 'V', 'D', 'C'};
constexpr int32_t RecordSize = 527;
// Longer paths are refused when read (and so never written).
constexpr int32_t MaxPathLength = 4096;

// dircache.dat in the folder of config.ini.
std::string FileName();

// Start-up: an empty active table, then the entries of the file when it exists. A file
// with another magic or record size gives nothing; a damaged or cut file keeps the
// entries before the damage.
void Load();
void LoadFrom(const std::string& File);
void LoadFromStream(TQuvaStream& Stream);
// The table as the file holds it.
void WriteToStream(TQuvaStream& Stream);
// Shut-down: the table written (through a temporary file) when the "save" setting of
// section "dircache" is on; then, in any case, emptied and made inactive.
void Save();
void SaveTo(const std::string& File, bool Enabled);
// Ctrl+E: every entry removed (while active).
void Clear();

// A copy of Path's entry when it is valid and its time and size are these; a found
// entry that differs is marked invalid (the first one Store reuses).
std::optional<TDirCacheEntry> Lookup(const std::string& Path, int32_t FileTime, int64_t FileSize);
// Path's entry becomes Entry; a new path takes the first invalid entry's place before
// the table grows.
void Store(const std::string& Path, const TDirCacheEntry& Entry);
// The browsers check the file again (a save replaces it).
void Invalidate(const std::string& Path);

// For the tests: whether the table is active, and its entries in order.
bool Active();
int32_t Count();
std::string PathAt(int32_t Index);

} // namespace DirCache
