// What the three file browsers share about their rows: the row record, the name masks,
// the sort, the size, date and time texts, the listing of a folder and its subfolders,
// the places of the drive list and the folder moves of the directory list.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pages/browser/DirCache.h"

namespace BrowserRows {

// One listed entry. Every browser fills the fields it shows; a row moves as a whole.
struct TBrowserRow {
  std::string Item;  // the entry name, the key of the sort
  int32_t FileTime = 0; // DOS date and time, local
  int64_t FileSize = 0; // in bytes
  uint8_t SongType = 0; // the recognised module type; 0 while unknown
  DirCache::TFileType FileType = DirCache::ftUNKNOWN;
  std::string FormatText{};
  std::string Title{}; // the module title, or the name a browser shows
  std::string SizeText{}, DateText{}, TimeText{};
  std::string InfoText{}; // the instrument library's third column

  bool operator==(const TBrowserRow&) const = default;
};
using TRows = std::vector<TBrowserRow>;

// --- Masks.

// The masks of a mask list: cut at the first comma of the rest, or at its first
// semicolon when it holds no comma; each trimmed and upper-cased; empty ones dropped.
std::vector<std::string> SplitMasks(const std::string& MaskList);
// Whether the trimmed, upper-cased name matches one of the masks.
bool MatchesMasks(const std::string& Name, const std::vector<std::string>& Masks);
// Whether a text holds a wildcard character ("*", "?", "[" or "]").
bool HasWildcard(const std::string& Text);

// --- Sorting, by the upper-cased key.

// The quicksort of the browsers over Keys[First..Last] with Swap(I, J) exchanging two
// rows, then the insertion pass that moves each row below the greater ones before it.
template <class TSwap>
void SortEntries(std::vector<std::string>& Keys, TSwap Swap);

// The rows sorted by their items; the names sorted as they are.
void SortRows(TRows& Rows);
void SortNames(std::vector<std::string>& Names);

// --- Texts of a row.

std::string SizeText(int64_t Size);               // "1234 bytes"
// A size in at most six cells with its unit, for the libraries' size columns: whole KiB
// ("146k") while they fit in five digits, else whole MiB ("1430M"), and so on up the
// units; a larger size never reads as a smaller one.
std::string ColumnSizeText(uint64_t Bytes);
std::string DateText(int32_t DOSTime);            // "February 5, 2015 (Thursday)"
std::string TimeText(int32_t DOSTime);            // "01:05:07pm"
// The three texts filled in from the row's size and time.
void FillTexts(TBrowserRow& Row);

// --- Folders.

// Directory with a trailing "/" (nothing for an empty text).
std::string WithSlash(const std::string& Directory);
bool IsRoot(const std::string& Directory);
// The files of a folder (no folders, no hidden or special files) whose names pass the
// masks, unsorted, with name, time and size; none when the folder cannot be read.
TRows ListFiles(const std::string& Directory, const std::vector<std::string>& Masks);
// The subfolders of a folder, sorted, behind "\" and ".." unless it is the root.
std::vector<std::string> ListFolders(const std::string& Directory);

// The folder an entry of the directory list leads to from Directory: "\" the root,
// ".." the parent (the root stays), a name the subfolder; always with a trailing "/".
std::string EnterFolder(const std::string& Directory, const std::string& Entry);

// --- The drive list: the places a user picks folders from.
struct TPlace {
  std::string Name; // as the list shows it, cut to its width
  std::string Path; // with a trailing "/"
};
// "/", the home folder, and the folders under each of MountBases (by name, sorted).
std::vector<TPlace> Places(const std::string& Home, const std::vector<std::string>& MountBases, int32_t Width);
// The same for this user: $HOME, /media, /mnt and /run/media/$USER.
std::vector<TPlace> UserPlaces(int32_t Width);
// The place that holds Directory (the longest path that begins it); 0 (the root)
// when none does.
int32_t PlaceOf(const std::vector<TPlace>& List, const std::string& Directory);

// --- Template.

template <class TSwap>
void SortEntries(std::vector<std::string>& Keys, TSwap Swap) {
  const auto Exchange = [&](int32_t I, int32_t J) {
    std::swap(Keys[size_t(I)], Keys[size_t(J)]);
    Swap(I, J);
  };
  // Byte order of the upper-cased texts: the keys come upper-cased.
  const auto QuickSort = [&](auto& Self, int32_t First, int32_t Last) -> void {
    if (First < 0 || Last < 0) return;
    int32_t I = First, J = Last;
    const std::string Pivot = Keys[size_t((int64_t(First) + Last) / 2)];
    do {
      while (Keys[size_t(I)] < Pivot) ++I;
      while (Keys[size_t(J)] > Pivot) --J;
      if (I <= J) {
        if (I != J) Exchange(I, J);
        ++I;
        --J;
      }
    } while (J >= I);
    if (First < J) Self(Self, First, J);
    if (I < Last) Self(Self, I, Last);
  };
  const int32_t Count = int32_t(Keys.size());
  QuickSort(QuickSort, 0, Count - 1);
  for (int32_t I = 1; I < Count; ++I)
    for (int32_t J = I; J > 0 && Keys[size_t(J - 1)] > Keys[size_t(J)]; --J) Exchange(J - 1, J);
}

} // namespace BrowserRows
