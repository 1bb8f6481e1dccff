// The libraries' shared browser: folder rows, recognition, slot listings and lines.
#include "pages/library/LibraryBrowser.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "foundation/QuvaStream.h"
#include "foundation/QuvaUtils.h"
#include "pages/browser/BrowserInput.h"
#include "pages/browser/ReadOnlyFileStream.h"
#include "pages/library/LibraryLoad.h"
#include "shell/Globals.h"
#include "shell/controls/CustomListBox.h"
#include "shell/dialogs/Dialog.h"
#include "shell/screen/GlyphCodes.h"
#include "shell/screen/ScreenDraw.h"
#include "shell/screen/StatusLine.h"
#include "song/EngineSoundBank.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineLoad.h"
#include "song/formats/FormatChecker.h"

using BrowserRows::TBrowserRow;
using BrowserRows::TRows;
using DirCache::TFileType;

namespace LibraryBrowser {

namespace {

using TRowGuard = std::lock_guard<std::recursive_mutex>;

// The first Count bytes of the stream (fewer when it is shorter).
std::string Head(TQuvaStream& Stream, int32_t Count) {
  // The string is made Count long for the read and then cut to the bytes that arrived, so a short
  // file gives a short string and a failed read an empty one. Callers test the length before they
  // trust an offset. The stream is rewound first, so its position does not survive the call.
  std::string Bytes(size_t(Count), '\0');
  Stream.SetPosition(0);
  const int32_t Got = Stream.Read(Bytes.data(), Count);
  Bytes.resize(size_t(Got > 0 ? Got : 0));
  return Bytes;
}

// The length test comes first because comparing from an offset beyond the end of the string would
// throw.
bool HasAt(const std::string& Bytes, size_t At, const char* Text) {
  const size_t Length = std::strlen(Text);
  return Bytes.size() >= At + Length && Bytes.compare(At, Length, Text) == 0;
}

// Bytes 4 to 7, the size field between the two marks, are not looked at.
bool IsWAVHead(const std::string& Bytes) { return Bytes.size() >= 12 && HasAt(Bytes, 0, "RIFF") && HasAt(Bytes, 8, "WAVE"); }

// The order a row takes in a listing: the navigation rows, then the folders, then the files.
char OrderOf(const TBrowserRow& Row) {
  // The results are raw byte values 0 to 3, not digits. SortFolderRows puts them in front of the
  // name as the first byte of its key.
  if (Row.FileType != DirCache::ftDIRECTORY) return 3;
  return Row.Item == "\\" ? 0 : Row.Item == ".." ? 1 : 2;
}

} // namespace

// Which library asks is told by its recogniser: SampleFileKind stands for the sample library, any
// other function for the instrument library. Unknown files, folders and modules belong to neither
// side and give false.
bool OthersKind(DirCache::TFileType Kind, TRecognise Recognise) {
  const bool Sample = Kind == DirCache::ftSAMPLE;
  const bool Instrument = Kind == DirCache::ftINSTRUMENT || Kind == DirCache::ftSOUNDBANK;
  return Recognise == SampleFileKind ? Instrument : Sample;
}

// A kind that belongs to the other library becomes unknown here, so NeedsExamining lets this
// library look for itself. A WAV file cached as ftSAMPLE thus shows as ftUNKNOWN under
// InstrumentFileKind. The cached name is used as the title for modules alone; other files show
// their file name.
void TakeKnown(TBrowserRow& Row, const DirCache::TDirCacheEntry& Known, TRecognise Recognise) {
  if (Row.FileType == DirCache::ftDIRECTORY) return;
  Row.FileType = OthersKind(Known.FileType, Recognise) ? DirCache::ftUNKNOWN : Known.FileType;
  Row.SongType = Known.SongType;
  Row.FormatText = Known.FormatText;
  Row.Title = Known.FileType == DirCache::ftLIBRARY ? Known.Name : Row.Item;
}

namespace {

// A row for a found entry, named Name in the list, with what the cache knows of Path.
TBrowserRow EntryRow(const QuvaUtils::TSearchRec& Rec, const std::string& Name, const std::string& Path,
                     TRecognise Recognise) {
  // Time and size must be set before the lookup, which is given both along with the path.
  // FillTexts comes last, when the row has its final kind.
  TBrowserRow Row;
  Row.Item = Name;
  Row.Title = Name;
  Row.FileType = (Rec.Attr & QuvaUtils::faDirectory) != 0 ? DirCache::ftDIRECTORY : DirCache::ftUNKNOWN;
  Row.FileTime = Rec.Time;
  Row.FileSize = Rec.Size;
  if (const auto Known = DirCache::Lookup(Path, Row.FileTime, Row.FileSize)) TakeKnown(Row, *Known, Recognise);
  BrowserRows::FillTexts(Row);
  return Row;
}

// The navigation row Name for the folder entry Entry ("." or "..") of Folder. A folder
// that cannot be read still gets it, so that the user can leave it.
TBrowserRow NavigationRow(const std::string& Folder, const std::string& Entry, const std::string& Name,
                          TRecognise Recognise) {
  // A failed search is replaced by an empty record so that nothing half filled reaches the row.
  // The directory attribute is then forced, because EntryRow would otherwise class the row as an
  // unknown file.
  QuvaUtils::TSearchRec Rec;
  if (QuvaUtils::FindFirst(Folder + Entry, QuvaUtils::faDirectory, Rec) != 0) Rec = QuvaUtils::TSearchRec{};
  Rec.Attr = QuvaUtils::faDirectory;
  return EntryRow(Rec, Name, Folder + Entry, Recognise);
}

} // namespace

// The counts used by DrawFileLine fill its 25-column name field exactly: 8 + 9 + 8 for "Directory"
// and "SoundBank", 9 + 7 + 9 for "Library".
std::string Bar(int32_t Count, const std::string& Word) {
  const std::string Side(size_t(Count), char(154));
  return Side + Word + Side;
}

// A WAV needs 12 bytes, so one shorter than 80 is still recognised. The other two marks count only
// when all 80 bytes are there; "SCRS" at 76 ends exactly on the last of them.
DirCache::TFileType SampleFileKind(TQuvaStream& Stream) {
  const std::string Bytes = Head(Stream, 80);
  if (IsWAVHead(Bytes)) return DirCache::ftSAMPLE;
  if (Bytes.size() >= 80 && (HasAt(Bytes, 0, "IMPS") || HasAt(Bytes, 76, "SCRS"))) return DirCache::ftSAMPLE;
  return DirCache::ftUNKNOWN;
}

// The sound bank test reads the stream itself, so it gets it rewound; Head rewinds again for the
// marks that follow. Each mark also asks for a minimum length: a file of 100 bytes that starts
// with "IMPI" stays unknown.
DirCache::TFileType InstrumentFileKind(TQuvaStream& Stream) {
  Stream.SetPosition(0);
  if (TEngineInstrumentBank::CheckFormat(Stream)) return DirCache::ftSOUNDBANK;
  const std::string Bytes = Head(Stream, 554);
  if (Bytes.size() >= 554 && HasAt(Bytes, 0, "IMPI")) return DirCache::ftINSTRUMENT;
  if (Bytes.size() >= 66 && HasAt(Bytes, 0, "Extended Instrument: ")) return DirCache::ftINSTRUMENT;
  return DirCache::ftUNKNOWN;
}

bool IsWAVFile(const std::string& Path) {
  TReadOnlyFileStream File(Path);
  return IsWAVHead(Head(File, 12));
}

// True means that the whole file was copied. After a partial copy Memory holds what arrived,
// rewound, and the result is false; without a file Memory is left as it was.
bool ReadFile(const std::string& Path, TQuvaStream& Memory) {
  TReadOnlyFileStream File(Path);
  if (!File.HasFile()) return false;
  const bool Complete = Memory.Assign(File) == File.GetSize();
  Memory.SetPosition(0);
  return Complete;
}

// The view ends at the file's end or at Bound, whichever comes first, and a negative Bound gives
// an empty view. Large is set when the stream has no file although a regular file of more than
// 2147483647 bytes is there, so a caller can tell that case from a missing file.
TFileStart::TFileStart(const std::string& Path, int32_t Bound) : File(Path) {
  ViewSize = std::min(File.GetSize(), std::max(Bound, 0));
  struct stat Info {};
  Large = !File.HasFile() && ::stat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode) &&
          Info.st_size > std::numeric_limits<int32_t>::max();
}

// Reads are cut at the end of the view: with ViewSize 100, asking for 20 bytes at 90 reads 10. The
// remainder is found by subtraction, which cannot overflow once AtPosition is known to lie inside
// the view.
int32_t TFileStart::ReadAt(int32_t AtPosition, void* Buffer, int32_t Count) {
  if (AtPosition < 0 || AtPosition >= ViewSize || Count <= 0) return 0;
  return File.ReadAt(AtPosition, Buffer, std::min(Count, ViewSize - AtPosition));
}

void ShowLoadFailure(const std::string& Item, bool OutOfMemory) {
  Dialog::ShowMessage(OutOfMemory ? LibraryLoad::NoMemoryText(Item) : "\"" + Item + "\" could not be loaded!");
}

void ShowPreviewOutOfMemory(const std::string& Item) {
  Globals::ShowStatusMessage("Not enough memory to preview \"" + Item + "\"", 2000);
}

// The rows come in the order the search finds them, and SortFolderRows orders them afterwards. No
// file is opened here: kinds come from the cache, and what it does not know stays unknown for the
// scan. The root has no navigation rows.
TRows ReadFolder(const std::string& Folder, TRecognise Recognise) {
  const std::string Dir = BrowserRows::WithSlash(Folder);
  TRows Rows;
  if (!BrowserRows::IsRoot(Dir)) {
    Rows.push_back(NavigationRow(Dir, ".", "\\", Recognise));
    Rows.push_back(NavigationRow(Dir, "..", "..", Recognise));
  }
  QuvaUtils::TSearchRec Rec;
  // Folders and plain files; hidden and special entries stay out.
  for (int32_t Found = QuvaUtils::FindFirst(Dir + "*.*", QuvaUtils::faDirectory | QuvaUtils::faArchive, Rec);
       Found == 0; Found = QuvaUtils::FindNext(Rec)) {
    // The two dot entries already have their navigation rows, and a blank name could not be seen
    // in the list.
    if (Rec.Name == "." || Rec.Name == ".." || QuvaUtils::Trim(Rec.Name).empty()) continue;
    Rows.push_back(EntryRow(Rec, Rec.Name, Dir + Rec.Name, Recognise));
  }
  return Rows;
}

// Each key is the order byte followed by the name in upper case, so a folder "Bass" (2, "BASS")
// comes before a file "alto.wav" (3, "ALTO.WAV"). The callback swaps the rows along with the keys;
// without it the two would fall out of step.
void SortFolderRows(TRows& Rows) {
  std::vector<std::string> Keys;
  Keys.reserve(Rows.size());
  for (const TBrowserRow& Row : Rows) {
    std::string Key(1, OrderOf(Row));
    Key.append(QuvaUtils::UpperCase(Row.Item));
    Keys.push_back(std::move(Key));
  }
  BrowserRows::SortEntries(Keys, [&Rows](int32_t I, int32_t J) { std::swap(Rows[size_t(I)], Rows[size_t(J)]); });
}

// --- The check thread's idea of a row.

bool TLibraryScan::NeedsExamining(const TBrowserRow& Row) const {
  // Slot rows carry the library file's name instead of one of their own, so there is nothing on
  // disk to examine for them.
  return Row.FileType == DirCache::ftUNKNOWN && !SlotsShown;
}

// The examined row holds the module's title (none for any other file), as the cache
// keeps it; TakeKnown makes the title the row shows.
void TLibraryScan::Examine(TBrowserRow& Row, const std::string& Path) {
  // The module check goes first and wins: the recogniser is asked only when no song type was
  // found. Both use the same open file, so a recogniser must rewind it before reading.
  TReadOnlyFileStream File(Path);
  FormatChecker::GetModuleInfo(File, Row.SongType, Row.FormatText, Row.Title);
  Row.FileType = Row.SongType != 0 ? DirCache::ftLIBRARY : Recognise(File);
}

// A file this library finds no kind for keeps the kind the other library found.
DirCache::TDirCacheEntry TLibraryScan::CacheEntry(const TBrowserRow& Row,
                                                  const std::optional<DirCache::TDirCacheEntry>& Previous) const {
  // Both libraries share the cache. When the instrument library finds nothing in a WAV file, the
  // entry keeps ftSAMPLE instead of being overwritten with ftUNKNOWN; a kind found by this library
  // replaces the earlier one.
  DirCache::TDirCacheEntry E;
  E.Valid = true;
  E.FormatText = Row.FormatText;
  E.Name = Row.Title;
  E.FileType = Row.FileType == DirCache::ftUNKNOWN && Previous && OthersKind(Previous->FileType, Recognise)
                   ? Previous->FileType
                   : Row.FileType;
  E.SongType = Row.SongType;
  E.FileSize = Row.FileSize;
  E.FileTime = Row.FileTime;
  return E;
}

void TLibraryScan::TakeKnown(TBrowserRow& Row, const DirCache::TDirCacheEntry& Known) const {
  LibraryBrowser::TakeKnown(Row, Known, Recognise);
}

// --- The browser.

void TLibraryBrowser::Create(TLibraryScan::TRecognise Recognise, const std::string& StartDirectory,
                             TCustomListBox* AFileList, TCustomListBox* ADriveList) {
  // The list boxes are borrowed and must exist already, as the width of the drive list is read
  // here. The library track and the scan are owned.
  SlotMode = false;
  LibraryFileName.clear();
  LibraryTime = 0;
  LibrarySize = 0;
  LibraryTrack = std::make_unique<TEngineTrack>();
  LibraryTrack->LoadPlugins = false; // its samples and instruments are all it is opened for
  FileList = AFileList;
  DriveList = ADriveList;
  Places = BrowserRows::UserPlaces(DriveList->Width);
  DriveList->Items.clear();
  for (const BrowserRows::TPlace& Place : Places) DriveList->Items.push_back(Place.Name);
  Directory = StartDirectory;
  // With no directory read yet, the first ReadDirectory sees a different name and reads the start
  // directory even without Rescan.
  ReadDirectoryName.clear();
  Scan = std::make_unique<TLibraryScan>(Recognise);
  Scan->Start();
}

void TLibraryBrowser::Destroy() {
  // Finish must come before the question whether the thread was abandoned. Releasing the pointer
  // then makes the reset below do nothing, so an abandoned scan is not freed under its thread.
  if (Scan) Scan->Finish();
  // A check thread stuck in a file still works on its scan: that stays allocated.
  if (Scan && Scan->Abandoned()) static_cast<void>(Scan.release());
  Scan.reset();
  LibraryTrack.reset();
  Places.clear();
  FileList = DriveList = nullptr;
  SlotMode = false;
}

// Rescan is needed whenever the listing changes but Directory does not, such as on entering or
// leaving a library or after a deletion.
void TLibraryBrowser::ReadDirectory(bool Rescan, const TSlotRows& SlotRows) {
  if (!Scan || (Directory == ReadDirectoryName && !Rescan)) return;
  if (!Scan->StopScan()) {
    Dialog::ShowMessage("The directory reader thread couldn't suspended. Please try again!");
    return;
  }
  // The name is noted only once the scan has stopped, so a read refused above is tried again at
  // the next call.
  ReadDirectoryName = Directory;
  Scan->SlotsShown = SlotMode;
  if (SlotMode) {
    ListSlots(SlotRows);
    return;
  }
  struct stat Info {};
  // A file named as the folder lists nothing; a missing folder lists its way out.
  if (::stat(Directory.c_str(), &Info) == 0 && !S_ISDIR(Info.st_mode)) return;
  ListFolder(BrowserRows::WithSlash(Directory));
}

void TLibraryBrowser::ListFolder(const std::string& Folder) {
  // The lock is held from the first change to the last, so whoever takes it sees the directory,
  // the rows and the list box agree. The scan begins only when all of them belong to the new
  // folder.
  TRowGuard Guard(Scan->RowLock);
  DriveList->ItemIndex = BrowserRows::PlaceOf(Places, Folder);
  Scan->Directory = Folder;
  Scan->Rows = ReadFolder(Folder, Scan->Kinds());
  SortFolderRows(Scan->Rows);
  ShowRows();
  Scan->BeginScan();
}

void TLibraryBrowser::ListSlots(const TSlotRows& SlotRows) {
  TRowGuard Guard(Scan->RowLock);
  // Trailing slashes are removed so that the search names the folder itself: "/music/" becomes
  // "/music", while "/" stays.
  std::string Own = Directory;
  while (Own.size() > 1 && Own.back() == '/') Own.pop_back();
  QuvaUtils::TSearchRec Rec;
  if (QuvaUtils::FindFirst(Own, QuvaUtils::faDirectory, Rec) != 0) Rec = QuvaUtils::TSearchRec{};
  Rec.Attr = QuvaUtils::faDirectory;
  Scan->Rows.clear();
  Scan->Rows.push_back(EntryRow(Rec, "..", Own, Scan->Kinds()));
  if (SlotRows) SlotRows(Scan->Rows);
  // Row 0 is the way out and keeps the folder's own data; the slots start at row 1 and all take
  // the name, time and size of the library file.
  for (size_t I = 1; I < Scan->Rows.size(); ++I) {
    Scan->Rows[I].Item = LibraryFileName;
    Scan->Rows[I].FileTime = LibraryTime;
    Scan->Rows[I].FileSize = LibrarySize;
  }
  ShowRows();
}

// Callers hold RowLock, since the rows are read here without taking it.
void TLibraryBrowser::ShowRows() {
  FileList->Items.clear();
  for (const TBrowserRow& Row : Scan->Rows) FileList->Items.push_back(Row.Item);
  FileList->ItemIndex = FileList->TopIndex = 0;
  Scan->SelectedRow = 0;
}

// The index is checked against the scan's rows, and no lock is taken here, so callers that go on
// to use the row take RowLock first. ListedRow checks against the list box's items instead.
int32_t TLibraryBrowser::SelectedRow() const {
  if (!FileList || !Scan) return -1;
  const int32_t Row = FileList->ItemIndex;
  return Row >= 0 && size_t(Row) < Scan->Rows.size() ? Row : -1;
}

// A copy is returned, so it stays valid after the lock is released, even when the scan changes the
// row or a new listing replaces it.
TBrowserRow TLibraryBrowser::RowAt(int32_t Row) {
  if (!Scan) return {};
  TRowGuard Guard(Scan->RowLock);
  return Row >= 0 && size_t(Row) < Scan->Rows.size() ? Scan->Rows[size_t(Row)] : TBrowserRow{};
}

int32_t TLibraryBrowser::ListedRow() const {
  if (!FileList) return -1;
  const int32_t Index = FileList->ItemIndex;
  return Index >= 0 && size_t(Index) < FileList->Items.size() ? Index : -1;
}

int32_t TLibraryBrowser::TakeSelection(const TCustomControl* Sender) {
  if (!FileList || Sender != FileList) return -1;
  const int32_t Index = ListedRow();
  if (Index >= 0) Scan->SelectedRow = Index;
  return Index;
}

// Choosing a place refills the file list, so its selection change is reported although the user
// acted on the drive list.
void TLibraryBrowser::Enter(const TCustomControl* Sender, const TPageCalls& Calls) {
  if (!FileList) return;
  if (Sender == DriveList) {
    if (EnterDrive(Calls.SlotRows)) Calls.SelectionChange(FileList);
  } else if (Sender == FileList && Globals::Page == Calls.Page) {
    EnterSelected(Calls);
  }
  Globals::Redraw = true;
}

void TLibraryBrowser::EnterSelected(const TPageCalls& Calls) {
  const int32_t Index = ListedRow();
  if (Index < 0) return;
  // In slot mode the rows are not files, so the page is given the index itself, including 0 for
  // "..".
  if (SlotMode) {
    Calls.EnterSlot(Index);
    return;
  }
  if (Scan->Unchecked(Index)) return; // the scan has not told what it is yet
  // The row is copied because entering a folder or a library replaces the rows while Row.Item is
  // still in use.
  const TBrowserRow Row = RowAt(Index);
  switch (Row.FileType) {
  case DirCache::ftUNKNOWN:
    if (!Calls.EnterUnknown || !Calls.EnterUnknown(Row)) Dialog::ShowNotOpened(PathOf(Row.Item));
    break;
  case DirCache::ftDIRECTORY:
    EnterFolder(Row.Item, Calls.SlotRows);
    Calls.SelectionChange(FileList);
    break;
  case DirCache::ftLIBRARY:
    // The library lies in the directory already listed, so without Rescan the slots would not
    // replace the folder rows.
    if (OpenLibrary(Row.Item)) ReadDirectory(true, Calls.SlotRows);
    break;
  default: Calls.EnterFile(Row); break;
  }
}

void TLibraryBrowser::RedrawOnScan(int32_t Page) {
  if (Scan && Scan->TakeRedraw() && Globals::Page == Page) Globals::Redraw = true;
}

bool TLibraryBrowser::EnterDrive(const TSlotRows& SlotRows) {
  const int32_t I = DriveList ? DriveList->ItemIndex : -1;
  if (I < 0 || size_t(I) >= Places.size()) return false;
  Directory = Places[size_t(I)].Path;
  // Leaving a library for the place that contains it does not change Directory; the old mode
  // serves as Rescan so that the folder is listed again.
  const bool WasSlots = SlotMode;
  SlotMode = false;
  ReadDirectory(WasSlots, SlotRows);
  return true;
}

void TLibraryBrowser::EnterFolder(const std::string& Item, const TSlotRows& SlotRows) {
  Directory = BrowserRows::EnterFolder(Directory, Item);
  ReadDirectory(false, SlotRows);
}

void TLibraryBrowser::KeepLibraryFile(const std::string& Item) {
  LibraryFileName = Item;
  QuvaUtils::TSearchRec Rec;
  if (QuvaUtils::FindFirst(PathOf(Item), QuvaUtils::faArchive, Rec) != 0) Rec = QuvaUtils::TSearchRec{};
  LibraryTime = Rec.Time;
  LibrarySize = Rec.Size;
}

bool TLibraryBrowser::OpenLibrary(const std::string& Item) {
  // Name, time and size are kept for ListSlots, which stamps them on the slot rows.
  KeepLibraryFile(Item);
  const std::string Path = PathOf(Item);
  TQuvaStream Memory;
  TLoadResult Result = TLoadResult::NotAModule;
  bool HasFile = false;
  try {
    // The previous library is dropped before the new file is read. If the load then fails, the
    // track holds nothing of the old one, and SlotMode stays off so that the folder listing
    // remains.
    LibraryTrack->Clear();
    HasFile = ReadFile(Path, Memory);
    // As the program's load: the module's companions are looked for beside it.
    if (HasFile) Result = LoadModuleFile(*LibraryTrack, &Memory, Path);
  } catch (const std::bad_alloc&) {
    Result = TLoadResult::ShortOfMemory;
  }
  if (Result == TLoadResult::ShortOfMemory) {
    // A module that could not be had whole lends nothing: not even what it holds whole.
    Memory.Clear();
    LibraryTrack->Clear();
  }
  // Said as a load of the song says it: why it did not open (the scan took it for a
  // module), or what of it the library cannot lend because a song cannot hold it.
  Dialog::ShowLoadOutcome(Path, Result, *LibraryTrack, HasFile ? &Memory : nullptr);
  if (Result == TLoadResult::Loaded) SlotMode = true;
  return Result == TLoadResult::Loaded;
}

// The list box still shows the slots after this; a ReadDirectory with Rescan brings the folder
// back.
void TLibraryBrowser::CloseLibrary() {
  SlotMode = false;
  if (LibraryTrack) LibraryTrack->Clear();
}

// The path is copied under the lock and the question asked after its release. With no file
// selected the path passed on is empty.
bool TLibraryBrowser::AskDelete(const UnitWin32Core::TKeyEvent& Event, void (*OnAnswer)(bool Answer)) const {
  if (SlotMode || !Scan) return false;
  std::string Path;
  {
    TRowGuard Guard(Scan->RowLock);
    const int32_t Row = SelectedRow();
    // "\", ".." and the folders are asked nothing, whatever their paths name.
    if (Row >= 0 && Scan->Rows[size_t(Row)].FileType != DirCache::ftDIRECTORY)
      Path = PathOf(Scan->Rows[size_t(Row)].Item);
  }
  return BrowserInput::AskDelete(Event, Path, OnAnswer);
}

void TLibraryBrowser::DeleteSelected(const TSlotRows& SlotRows) {
  if (!Scan || SlotMode) return;
  TBrowserRow Selected;
  {
    TRowGuard Guard(Scan->RowLock);
    const int32_t Row = SelectedRow();
    if (Row < 0) return;
    Selected = Scan->Rows[size_t(Row)];
  }
  // The lock is released by now, so it is not held while the file is deleted or while
  // ReadDirectory stops the scan.
  const std::string Path = PathOf(Selected.Item);
  if (Selected.FileType == DirCache::ftDIRECTORY)
    BrowserInput::RefuseDelete(Path);
  else
    BrowserInput::DeleteFile(Path);
  ReadDirectory(true, SlotRows);
}

// The order of the tests matters. A selected row in the focused list takes 0 whatever its kind;
// without focus only an unknown file does, and other kinds keep their own colour. An Extra of
// ftUNKNOWN means that there is no extra kind.
int32_t TLibraryBrowser::NameColour(TFileType Type, bool Selected, bool Focused, const TKindColours& Kinds) {
  if (Selected && Focused) return 0;
  if (Selected && Type == DirCache::ftUNKNOWN) return 0;
  if (Type == DirCache::ftUNKNOWN) return 2;
  if (Type == DirCache::ftDIRECTORY) return 5;
  if (Type == DirCache::ftLIBRARY || Type == Kinds.Filled || (Kinds.Extra != DirCache::ftUNKNOWN && Type == Kinds.Extra))
    return 3;
  if (Type == Kinds.Empty) return 7;
  return 4;
}

void TLibraryBrowser::DrawFileLine(int32_t Index, int32_t X, int32_t Y, int32_t Foreground, int32_t Background,
                                   bool Selected, bool Focused, const TKindColours& Kinds) const {
  // The rule is drawn before the index test, so lines below the last row have it too.
  Globals::DrawChar(GlyphCodes::ColumnRule, 30, Y, Background, 2);
  if (Index < 0) return;
  const bool HasRow = Scan && size_t(Index) < Scan->Rows.size();
  const TBrowserRow None;
  const TBrowserRow& Row = HasRow ? Scan->Rows[size_t(Index)] : None;
  // Without a matching scan row the list box's text stands in for the title as well, and the
  // colour no longer depends on a kind.
  const std::string Item = size_t(Index) < FileList->Items.size() ? FileList->Items[size_t(Index)] : "";
  std::string Name = HasRow ? Row.Title : Item;
  if (Row.FileType == DirCache::ftDIRECTORY) Name = Bar(8, "Directory");
  else if (Row.FileType == DirCache::ftLIBRARY) Name = Bar(9, "Library");
  else if (Row.FileType == DirCache::ftSOUNDBANK) Name = Bar(8, "SoundBank");
  const int32_t Colour = !HasRow ? (Selected && Focused ? Foreground : 1)
                                 : NameColour(Row.FileType, Selected, Focused, Kinds);
  Globals::DrawTextClipped(Name, 25, X, Y, Colour, Background);
  Globals::DrawTextClipped(Item, 13, X + 26, Y, Colour, Background);
  // The first hex digit is dropped to fit the narrow number column: index 256 shows as 100.
  Globals::DrawText(QuvaUtils::WordToHex(uint16_t(Index)).substr(1), 1, Y, 0, 2);
}

} // namespace LibraryBrowser
