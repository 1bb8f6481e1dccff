// What the sample and instrument libraries share: one list of folders and files with
// the "\" and ".." rows first, the check thread that tells modules, sample, instrument
// and bank files apart, the listing of an opened module's (or bank's) slots, the drive
// list, folder moves, Delete, and one line of the file list.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pages/browser/BrowserRows.h"
#include "pages/browser/BrowserScan.h"
#include "pages/browser/DirCache.h"
#include "pages/browser/ReadOnlyFileStream.h"
#include "shell/window/UnitWin32Core.h"

class TCustomControl;
class TCustomListBox;
class TEngineTrack;
class TQuvaStream;

namespace LibraryBrowser {

// Count characters 154, Word, Count characters 154: the bars that stand for a kind of
// row in place of its name or its information.
std::string Bar(int32_t Count, const std::string& Word);

// What a file that is no module is to the sample library: a WAV, IT or S3M sample file
// (ftSAMPLE), else ftUNKNOWN. The stream is read from its start.
DirCache::TFileType SampleFileKind(TQuvaStream& Stream);
// And to the instrument library: a DLS or SoundFont 2 bank (ftSOUNDBANK), an IT or XI
// instrument file (ftINSTRUMENT), else ftUNKNOWN.
DirCache::TFileType InstrumentFileKind(TQuvaStream& Stream);
// Whether the file begins as a WAV file does (it then names the sample it is loaded into).
bool IsWAVFile(const std::string& Path);
// The whole file read (read-only) into Memory, positioned at 0; false when it cannot be.
bool ReadFile(const std::string& Path, TQuvaStream& Memory);

// At most this much of a file is read to preview it: its headers and the start of its
// sample data (some 23 seconds of 16-bit stereo at 44100 Hz), read in a few
// milliseconds, so that moving over a long recording stays quick.
constexpr int32_t PreviewBytes = 4 << 20;

// The first Bound bytes of a file, read-only and read as they are asked for: the file
// seems to end there. What a preview reads a file through.
class TFileStart : public TQuvaReadOnlyStream {
public:
  TFileStart(const std::string& Path, int32_t Bound);

  int32_t ReadAt(int32_t AtPosition, void* Buffer, int32_t Count) override;

  // The whole file, also read as it is asked for: where a reader finds what a file
  // keeps after its sample data (a WAV file's loops), however long the data is.
  TQuvaStream& WholeFile() { return File; }

  // A plain file too large for the readers (2 GiB or more): it reads as empty.
  bool TooLarge() const { return Large; }

private:
  TReadOnlyFileStream File;
  bool Large = false;
};

// The message box after loading Item failed: OutOfMemory for a failed allocation, else
// the file could not be read.
void ShowLoadFailure(const std::string& Item, bool OutOfMemory);
// The status line after previewing Item ran out of memory.
void ShowPreviewOutOfMemory(const std::string& Item);

// How a library tells the kind of a file that is no module (SampleFileKind,
// InstrumentFileKind).
using TRecognise = DirCache::TFileType (*)(TQuvaStream& Stream);

// Whether Kind is one that only the other library tells (a sample file for the
// instrument library that Recognise stands for, an instrument file or a bank for the
// sample library): the cache keeps it for that library, this one reads it as unknown.
bool OthersKind(DirCache::TFileType Kind, TRecognise Recognise);

// What the row of the library that Recognise stands for shows of what is known of its
// file, found by the check thread or kept by the cache: its kind (unknown for the other
// library's kind), module type and format text, and as its title a module's title or any
// other file's name. A folder's row stays as it was listed.
void TakeKnown(BrowserRows::TBrowserRow& Row, const DirCache::TDirCacheEntry& Known, TRecognise Recognise);

// The rows of a folder for the library that Recognise stands for, unsorted: "\" and ".."
// unless it is the root, then its subfolders and files (hidden ones left out), each with
// what the cache knows of it.
BrowserRows::TRows ReadFolder(const std::string& Folder, TRecognise Recognise);
// The library order: "\", "..", the subfolders, then the files, each group by its
// upper-cased name.
void SortFolderRows(BrowserRows::TRows& Rows);

// Examines the rows of unknown kind: a module becomes an ftLIBRARY row titled by its
// title, any other file gets the kind Recognise gives it and keeps its name.
class TLibraryScan : public TBrowserScan {
public:
  using TRecognise = LibraryBrowser::TRecognise;
  explicit TLibraryScan(TRecognise ARecognise) : Recognise(ARecognise) {}
  ~TLibraryScan() override { Finish(); }

  // Set while the page lists slots instead of a folder: nothing is examined.
  std::atomic<bool> SlotsShown{false};
  // How this library tells a file's kind.
  TRecognise Kinds() const { return Recognise; }

protected:
  bool NeedsExamining(const BrowserRows::TBrowserRow& Row) const override;
  void Examine(BrowserRows::TBrowserRow& Row, const std::string& Path) override;
  DirCache::TDirCacheEntry CacheEntry(const BrowserRows::TBrowserRow& Row,
                                      const std::optional<DirCache::TDirCacheEntry>& Previous) const override;
  void TakeKnown(BrowserRows::TBrowserRow& Row, const DirCache::TDirCacheEntry& Known) const override;

private:
  TRecognise Recognise;
};

// The colours of a row's kind in the file list.
struct TKindColours {
  DirCache::TFileType Filled;  // the kind of a filled slot or a recognised file
  DirCache::TFileType Empty;   // the kind of an empty slot
  DirCache::TFileType Extra;   // one more kind drawn like Filled (ftUNKNOWN: none)
};

// One library page's browser: the listed folder, the opened module (or bank) whose
// slots it lists instead, the check thread and the two lists. A page keeps one and
// calls it from its callbacks.
class TLibraryBrowser {
public:
  // Fills the rows after ".." of a slot listing (their items and file times are set
  // afterwards).
  using TSlotRows = std::function<void(BrowserRows::TRows& Rows)>;

  std::string Directory;         // the listed folder
  std::string ReadDirectoryName; // the folder of the last listing
  bool SlotMode = false;         // the slots of the opened file are listed
  std::string LibraryFileName;   // the opened file's name, without folder
  int32_t LibraryTime = 0;
  int64_t LibrarySize = 0;
  std::unique_ptr<TEngineTrack> LibraryTrack; // the opened module; no routing graph, no plugins
  std::unique_ptr<TLibraryScan> Scan;
  std::vector<BrowserRows::TPlace> Places;
  TCustomListBox* FileList = nullptr;
  TCustomListBox* DriveList = nullptr;

  // With the page's controls: the library song, the thread (resting until the first
  // listing) and the drive list's places; the lists are the page's.
  void Create(TLibraryScan::TRecognise Recognise, const std::string& StartDirectory, TCustomListBox* AFileList,
              TCustomListBox* ADriveList);
  void Destroy();

  // Lists the folder when it changed, or always with Rescan; in slot mode the slots
  // that SlotRows gives. A file named as the folder lists nothing. A thread that does
  // not stop is reported and the rows stay.
  void ReadDirectory(bool Rescan, const TSlotRows& SlotRows);

  // The selected row of the file list, -1 for none (the caller holds the row lock).
  int32_t SelectedRow() const;
  // A copy of row Row (an empty row outside the table).
  BrowserRows::TBrowserRow RowAt(int32_t Row);
  std::string PathOf(const std::string& Item) const { return BrowserRows::WithSlash(Directory) + Item; }

  // Enter on the drive list: its place becomes the folder; slot mode ends with a
  // rescan. True when a place was entered.
  bool EnterDrive(const TSlotRows& SlotRows);
  // Enter on a folder row: "\" the root, ".." the parent, else the subfolder.
  void EnterFolder(const std::string& Item, const TSlotRows& SlotRows);
  // Reads the module file Item into the library song; true: slot mode begins, with
  // its time and size kept for the slot rows. The caller lists again.
  bool OpenLibrary(const std::string& Item);
  // Remembers the opened file's name, time and size (for the slot rows).
  void KeepLibraryFile(const std::string& Item);
  // Ends slot mode and clears the library song.
  void CloseLibrary();

  // What a library page does with the rows its own kinds of file and slot hold: the
  // page's routines the shared ones below call.
  struct TPageCalls {
    int32_t Page = 0;                    // the page's number (Enter on the file list acts while it shows)
    TSlotRows SlotRows;                  // the rows of a slot listing
    void (*SelectionChange)(TCustomControl* Sender) = nullptr; // the page previews the selected row
    std::function<void(int32_t Index)> EnterSlot;               // Enter on row Index of a slot listing
    std::function<void(const BrowserRows::TBrowserRow& Row)> EnterFile; // on a file of another kind
    // On a file of no kind the page tells apart: true when the page has said what it is
    // (else it is reported as no module).
    std::function<bool(const BrowserRows::TBrowserRow& Row)> EnterUnknown = nullptr;
  };
  // The file list's selected row while it is one of the list's items, else -1.
  int32_t ListedRow() const;
  // The selection change of Sender: the row (ListedRow) the check thread is told is
  // selected; -1 for another sender or no row.
  int32_t TakeSelection(const TCustomControl* Sender);
  // Enter on the drive list (its place listed, the selection previewed) or on the file
  // list while the page shows (EnterSelected); the screen is drawn again.
  void Enter(const TCustomControl* Sender, const TPageCalls& Calls);
  // Enter on the file list's selected row: a slot listing's row goes to EnterSlot; a row
  // the check thread has told: a folder is entered, a module opened as a library, an
  // unknown file reported (unless EnterUnknown tells it), any other to EnterFile.
  void EnterSelected(const TPageCalls& Calls);
  // Every frame: the screen drawn again when the check thread changed what Page shows.
  void RedrawOnScan(int32_t Page);
  // Delete outside slot mode: asks about a file row (never a folder or navigation row),
  // then OnAnswer removes the file (DeleteSelected), which is checked again then.
  bool AskDelete(const UnitWin32Core::TKeyEvent& Event, void (*OnAnswer)(bool Answer)) const;
  void DeleteSelected(const TSlotRows& SlotRows);

  // One line of the file list: the hexadecimal row number, the name (or the bar of
  // its kind) in the kind's colour, the separator and the item. Draws under the
  // page's row lock.
  void DrawFileLine(int32_t Index, int32_t X, int32_t Y, int32_t Foreground, int32_t Background, bool Selected,
                    bool Focused, const TKindColours& Kinds) const;
  // The colour of the name in a line (Index inside the rows).
  static int32_t NameColour(DirCache::TFileType Type, bool Selected, bool Focused, const TKindColours& Kinds);

private:
  void ListFolder(const std::string& Folder);
  void ListSlots(const TSlotRows& SlotRows);
  void ShowRows();
};

} // namespace LibraryBrowser
