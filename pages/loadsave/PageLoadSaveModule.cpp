// The module browser of pages 2 and 3: its controls, its listing, its callbacks and the
// check thread's idea of examining a module (the module recogniser).
#include "pages/loadsave/PageLoadSaveModule.h"
#include "pages/loadsave/PageLoadSaveModuleControls.h"

#include <sys/stat.h>

#include <initializer_list>
#include <mutex>

#include "foundation/QuvaUtils.h"
#include "pages/browser/BrowserInput.h"
#include "pages/browser/ReadOnlyFileStream.h"
#include "shell/Globals.h"
#include "shell/controls/ControlBuilder.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/controls/CustomListBox.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/MainCore.h"
#include "shell/dialogs/Dialog.h"
#include "shell/screen/GlyphCodes.h"
#include "shell/screen/ScreenDraw.h"
#include "shell/screen/ScreenState.h"
#include "song/EngineTrack.h"
#include "song/formats/FormatChecker.h"

using BrowserRows::TBrowserRow;

namespace PageLoadSaveModule {

const char* const DefaultMask =
    "*.MOD, *.S3M, *.XM, *.IT, *.OXV, *.MT2, *.IMF, *.DMF, *.STM, *.669, *.OKT, *.MTM, *.WOW, *.MID, *.MIDI, *.RMI, "
    "*.MODZ, *.S3MZ, *.XMZ, *.ITZ, *.OXVZ, *.MT2Z, *.IMFZ, *.DMFZ, *.STMZ, *.669Z, *.OKTZ, *.MTMZ, *.WOWZ, *.MIDZ, "
    "*.MIDIZ, *.RMIZ, *.ZIP";

std::string Directory;
std::string NameText;
std::string Mask;
std::string ReadDirectoryName;
std::string ReadMask;

namespace {

TControls C;

TCustomControlList* ControlList() { return Pages::ControlList(Pages::pgLoadModule); }

// What a row of the module browser shows of what is known of its file: the module type,
// the format text and the module's title. A file that is no module has no title,
// whatever name an older cache record holds for it.
void TakeKnown(TBrowserRow& Row, const DirCache::TDirCacheEntry& Known) {
  Row.SongType = Known.SongType;
  Row.FormatText = Known.FormatText;
  Row.Title = Known.SongType != 0 ? Known.Name : std::string();
}

// The module browser's idea of a row: a module is examined until its type is known;
// the cache keeps the kind another browser gave the file.
class TModuleScan : public TBrowserScan {
public:
  ~TModuleScan() override { Finish(); }

protected:
  bool NeedsExamining(const TBrowserRow& Row) const override { return Row.SongType == 0; }
  void Examine(TBrowserRow& Row, const std::string& Path) override {
    TReadOnlyFileStream File(Path);
    FormatChecker::GetModuleInfo(File, Row.SongType, Row.FormatText, Row.Title);
  }
  DirCache::TDirCacheEntry CacheEntry(const TBrowserRow& Row,
                                      const std::optional<DirCache::TDirCacheEntry>& Previous) const override {
    DirCache::TDirCacheEntry E;
    E.Valid = true;
    E.FormatText = Row.FormatText;
    E.Name = Row.Title;
    E.SongType = Row.SongType;
    E.FileSize = Row.FileSize;
    E.FileTime = Row.FileTime;
    E.FileType = Previous ? Previous->FileType : Row.SongType != 0 ? DirCache::ftLIBRARY : DirCache::ftUNKNOWN;
    return E;
  }
  void TakeKnown(TBrowserRow& Row, const DirCache::TDirCacheEntry& Known) const override {
    ::PageLoadSaveModule::TakeKnown(Row, Known);
  }
};

std::unique_ptr<TModuleScan> ScanOwner;
std::vector<BrowserRows::TPlace> PlaceList;

using TRowGuard = std::lock_guard<std::recursive_mutex>;

bool IsSavePage() { return Globals::Page == Pages::pgSaveModule; }

// The controls in the order Tab moves through them; their places come from Layout.
void CreateTheControls() {
  TControlBuilder Build(*ControlList(), OnControlChange);
  for (TCustomBox** Frame : {&C.FileFrame, &C.DirectoryFrame, &C.DriveFrame, &C.SearchFrame, &C.DetailsFrame,
                             &C.NameFrame})
    *Frame = Build.Box({0, 0, 0, 0, 17, 0});
  C.SearchLabel = Build.Label({0, 0, "Search"});
  C.FormatLabel = Build.Label({0, 0, "Format"});
  C.SizeLabel = Build.Label({0, 0, "Size"});
  C.DateLabel = Build.Label({0, 0, "Date"});
  C.TimeLabel = Build.Label({0, 0, "Time"});
  for (TCustomText** Detail : {&C.Format, &C.Size, &C.Date, &C.Time}) *Detail = Build.Label({0, 0, "", 26, 5, 0});
  C.FileNameLabel = Build.Label({0, 0, "Filename"});
  C.DirectoryLabel = Build.Label({0, 0, "Directory"});
  C.FileList = Build.ListBox({0, 0, 0});
  C.FileList->OnDrawItem = OnDrawFileItem;
  C.FileList->OnKey = OnFileListKey;
  C.DirectoryList = Build.ListBox({0, 0, 22});
  C.DriveList = Build.ListBox({0, 0, 8});
  PlaceList = BrowserRows::UserPlaces(C.DriveList->Width);
  for (const BrowserRows::TPlace& Place : PlaceList) C.DriveList->Items.push_back(Place.Name);
  C.Search = Build.Edit({0, 0, 26});
  C.FileName = Build.Edit({0, 0, 0});
  C.DirectoryEdit = Build.Edit({0, 0, 0});
  for (TCustomControl* Entered : std::initializer_list<TCustomControl*>{
           C.FileList, C.DirectoryList, C.DriveList, C.Search, C.FileName, C.DirectoryEdit})
    Entered->OnEnter = OnEnter;
}

// Places and sizes by the screen's columns (Cols) and rows (Rows): the page follows the
// screen size.
void Layout() {
  const int32_t Cols = Globals::ScreenColumns, Rows = Globals::ScreenRows;
  const TPlacement Table[] = {
      {C.FileFrame, {0, 12, Cols - 38, Rows - 17}},      {C.DirectoryFrame, {Cols - 37, 12, 24, Rows - 27}},
      {C.DriveFrame, {Cols - 12, 12, 10, Rows - 27}},    {C.SearchFrame, {Cols - 30, Rows - 14, 28, 3}},
      {C.DetailsFrame, {Cols - 30, Rows - 11, 28, 6}},   {C.NameFrame, {10, Rows - 5, Cols - 12, 4}},
      {C.SearchLabel, {Cols - 36, Rows - 13, 0, 1}},     {C.FormatLabel, {Cols - 36, Rows - 10, 0, 1}},
      {C.SizeLabel, {Cols - 34, Rows - 9, 0, 1}},        {C.DateLabel, {Cols - 34, Rows - 8, 0, 1}},
      {C.TimeLabel, {Cols - 34, Rows - 7, 0, 1}},        {C.Format, {Cols - 29, Rows - 10, 26, 1}},
      {C.Size, {Cols - 29, Rows - 9, 26, 1}},            {C.Date, {Cols - 29, Rows - 8, 26, 1}},
      {C.Time, {Cols - 29, Rows - 7, 26, 1}},            {C.FileNameLabel, {2, Rows - 4, 0, 1}},
      {C.DirectoryLabel, {1, Rows - 3, 0, 1}},           {C.FileList, {1, 13, Cols - 40, Rows - 19}},
      {C.DirectoryList, {Cols - 36, 13, 22, Rows - 29}}, {C.DriveList, {Cols - 11, 13, 8, Rows - 29}},
      {C.Search, {Cols - 29, Rows - 13, 26, 1}},         {C.FileName, {11, Rows - 4, Cols - 14, 1}},
      {C.DirectoryEdit, {11, Rows - 3, Cols - 14, 1}},
  };
  SetCells(Table);
}

// The selected row of the file list, or -1 (under the row lock).
int32_t SelectedRow() {
  const int32_t Row = C.FileList->ItemIndex;
  return Row >= 0 && size_t(Row) < ScanOwner->Rows.size() ? Row : -1;
}

std::string SelectedPath() {
  TRowGuard Guard(ScanOwner->RowLock);
  const int32_t Row = SelectedRow();
  return Row < 0 ? std::string() : BrowserRows::WithSlash(Directory) + ScanOwner->Rows[size_t(Row)].Item;
}

// Step 2 of a listing: a path in the name text moves the folder (an absolute one
// replaces it, a relative one is appended); the text keeps the file name.
void TakePathFromName() {
  const size_t Slash = NameText.rfind('/');
  if (Slash == std::string::npos) return;
  const std::string Path = NameText.substr(0, Slash + 1);
  Directory = Path[0] == '/' ? Path : BrowserRows::WithSlash(Directory) + Path;
  NameText = NameText.substr(Slash + 1);
}

// The rows of the folder, with what the cache knows of each, sorted.
BrowserRows::TRows ReadRows(const std::string& Folder) {
  BrowserRows::TRows Rows = BrowserRows::ListFiles(Folder, BrowserRows::SplitMasks(Mask));
  for (TBrowserRow& Row : Rows) {
    if (const auto Known = DirCache::Lookup(Folder + Row.Item, Row.FileTime, Row.FileSize)) TakeKnown(Row, *Known);
    BrowserRows::FillTexts(Row);
  }
  BrowserRows::SortRows(Rows);
  return Rows;
}

// Steps 6 to 11 of a listing, under the row lock: the rows and lists rebuilt, the edits
// filled, the first entries selected and a new scan begun.
void Relist() {
  ReadDirectoryName = Directory;
  ReadMask = Mask;
  const std::string Folder = BrowserRows::WithSlash(Directory);
  TBrowserScan& S = *ScanOwner;
  TRowGuard Guard(S.RowLock);
  C.DriveList->ItemIndex = BrowserRows::PlaceOf(PlaceList, Folder);
  S.Directory = Folder;
  S.Rows = ReadRows(Folder);
  C.FileList->Items.clear();
  for (const TBrowserRow& Row : S.Rows) C.FileList->Items.push_back(Row.Item);
  C.DirectoryList->Items = BrowserRows::ListFolders(Folder);
  C.FileName->SetText(NameText);
  C.DirectoryEdit->SetText(Directory);
  C.FileList->ItemIndex = C.FileList->TopIndex = 0;
  C.DirectoryList->ItemIndex = C.DirectoryList->TopIndex = 0;
  S.SelectedRow = 0;
  S.BeginScan();
}

// Type-ahead: the first file whose name or title, and the first folder whose name,
// matches the search text (a plain text matches what begins with it).
void Search() {
  const std::string Mask = BrowserInput::SearchMask(C.Search->Text);
  if (Mask.empty()) return;
  {
    TRowGuard Guard(ScanOwner->RowLock);
    const int32_t Row = BrowserInput::FindRow(ScanOwner->Rows, Mask, true);
    if (Row >= 0) C.FileList->ItemIndex = Row;
  }
  const int32_t Folder = BrowserInput::FindName(C.DirectoryList->Items, Mask);
  if (Folder >= 0) C.DirectoryList->ItemIndex = Folder;
  Refresh();
}

// Enter on the file list of page 2: a row the scan passed without recognising it is
// refused; one it has not reached yet is taken unexamined.
void EnterFileRow() {
  std::string Path, Name;
  bool Invalid = false;
  {
    TRowGuard Guard(ScanOwner->RowLock);
    const int32_t Row = SelectedRow();
    if (Row < 0) return;
    const TBrowserRow& R = ScanOwner->Rows[size_t(Row)];
    Name = R.Item;
    Path = BrowserRows::WithSlash(Directory) + Name;
    Invalid = !ScanOwner->Unchecked(Row) && R.SongType == 0;
  }
  if (Invalid)
    Dialog::ShowNotOpened(Path);
  else
    RequestLoadOrSave(Path);
}

void EnterFolderList(TCustomListBox* List) {
  const int32_t I = List->ItemIndex;
  if (I < 0 || size_t(I) >= List->Items.size()) return;
  if (List == C.DriveList)
    Directory = PlaceList[size_t(I)].Path;
  else
    Directory = BrowserRows::EnterFolder(Directory, List->Items[size_t(I)]);
  ReadDirectory(false);
}

void CreateControls() {
  ScanOwner = std::make_unique<TModuleScan>();
  CreateTheControls();
  Layout();
  Mask = NameText = DefaultMask;
  Directory = Globals::ModulesDirectory;
  ReadDirectoryName.clear();
  ReadMask.clear();
  ControlList()->Focused = C.FileList;
  ScanOwner->Start();
}

void DestroyControls() {
  if (ScanOwner) ScanOwner->Finish();
  C = TControls{};
  // A check thread stuck in a file still works on its scan: that stays allocated.
  if (ScanOwner && ScanOwner->Abandoned())
    static_cast<void>(ScanOwner.release());
  ScanOwner.reset();
  PlaceList.clear();
}

// The scan thread writes the rows that the file list draws.
std::recursive_mutex* DrawLock() { return &ScanOwner->RowLock; }

bool Draw() {
  if (ScanOwner->DetailsChanged.exchange(false)) Refresh();
  Layout();
  return true;
}

// Type-ahead: what the lists leave goes to the search field.
bool HandleKeyLeft(const UnitWin32Core::TKeyEvent& Event) {
  return BrowserInput::TypeAhead(*ControlList(), *C.Search, Event, {C.FileList, C.DirectoryList});
}

void Idle() {
  if (ScanOwner && ScanOwner->TakeRedraw() &&
      (Globals::Page == Pages::pgLoadModule || Globals::Page == Pages::pgSaveModule))
    Globals::Redraw = true;
}

} // namespace

TControls& Controls() { return C; }
TBrowserScan* Scan() { return ScanOwner.get(); }
const std::vector<BrowserRows::TPlace>& DrivePlaces() { return PlaceList; }

void Activate() {
  if (C.FileList == nullptr) return;
  NameText = IsSavePage() ? QuvaUtils::ExtractFileName(Globals::FileName) : Mask;
  C.FileName->SetText(NameText);
  ControlList()->Focused = IsSavePage() ? static_cast<TCustomControl*>(C.FileName) : C.FileList;
  ReadDirectory(false);
  Globals::Redraw = true;
}

void Refresh() {
  if (C.FileList == nullptr) return;
  TRowGuard Guard(ScanOwner->RowLock);
  const int32_t Row = SelectedRow();
  ScanOwner->SelectedRow = Row;
  const TBrowserRow None;
  const TBrowserRow& R = Row >= 0 ? ScanOwner->Rows[size_t(Row)] : None;
  C.Format->Caption = UnknownText(R.FormatText);
  C.Size->Caption = UnknownText(R.SizeText);
  C.Date->Caption = UnknownText(R.DateText);
  C.Time->Caption = UnknownText(R.TimeText);
  Globals::Redraw = true;
}

std::string UnknownText(const std::string& Text) {
  if (!QuvaUtils::Trim(Text).empty()) return Text;
  return ScanOwner && C.FileList && ScanOwner->Unchecked(C.FileList->ItemIndex) ? "Unchecked" : "Unknown";
}

void ReadDirectory(bool Rescan) {
  if (C.FileList == nullptr) return;
  ScanOwner->DetailsChanged = false;
  TakePathFromName();
  if (BrowserRows::HasWildcard(NameText)) Mask = NameText;
  if (Directory != ReadDirectoryName || Mask != ReadMask || Rescan) {
    if (!ScanOwner->StopScan()) {
      Dialog::ShowMessage("The directory reader thread couldn't suspended. Please try again!");
      Directory = C.DirectoryEdit->Text;
      NameText = C.FileName->Text;
      return;
    }
    Relist();
  }
  Refresh();
}

void RequestLoadOrSave(const std::string& Path) {
  if (IsSavePage()) {
    if (QuvaUtils::Trim(Path).empty()) return;
    // The question is about the file the save writes, its extension added; a folder is
    // never replaced (the save refuses it and says so), so it is not asked about.
    Globals::SaveFileName = MainCore::SaveTarget(Path, Globals::Track != nullptr ? Globals::Track->TrackType : 0);
    const char* Target = Globals::SaveFileName.c_str();
    struct stat Link {}, Info {};
    const bool IsFolder = ::stat(Target, &Info) == 0 && S_ISDIR(Info.st_mode);
    if (::lstat(Target, &Link) == 0 && !IsFolder)
      Dialog::AskOKCancel("File already exists. Do you want to overwrite the existing file?", OnOverwriteAnswer);
    else
      Globals::SavePending = true;
    return;
  }
  Globals::LoadFileName = Path;
  const bool Modified = Globals::Track != nullptr && Globals::Track->Modified;
  if (QuvaUtils::Trim(Globals::FileName).empty() && !Modified)
    Globals::LoadPending = !Path.empty();
  else if (Modified)
    Dialog::AskOKCancel("Current module not saved. Proceed?", OnLoadAnswer);
  else
    Dialog::AskOKCancel("This operation will overwrite current module data. Proceed?", OnLoadAnswer);
}

void OnLoadAnswer(bool Answer) {
  if (Answer) {
    Globals::LoadPending = !Globals::LoadFileName.empty();
  } else {
    Globals::LoadFileName.clear();
    Globals::LoadPending = false;
  }
  Globals::Redraw = true;
}

void OnOverwriteAnswer(bool Answer) {
  if (Answer) {
    Globals::SavePending = !Globals::SaveFileName.empty();
  } else {
    Globals::SaveFileName.clear();
    Globals::SavePending = false;
  }
  Globals::Redraw = true;
}

void OnDeleteAnswer(bool Answer) {
  if (!Answer || C.FileList == nullptr) return;
  const std::string Path = SelectedPath();
  if (Path.empty()) return;
  BrowserInput::DeleteFile(Path);
  ReadDirectory(true);
}

void OnControlChange(TCustomControl* Sender) {
  if (Sender == C.Search)
    Search();
  else if (Sender == C.FileName)
    NameText = C.FileName->Text;
  else if (Sender == C.DirectoryEdit)
    Directory = C.DirectoryEdit->Text;
  else if (Sender == C.FileList)
    Refresh();
  Globals::Redraw = true;
}

void OnEnter(TCustomControl* Sender) {
  if (Sender == C.FileName) {
    NameText = C.FileName->Text;
    ReadDirectory(false);
    // A mask only changes the listing; a name is loaded or saved.
    if (!BrowserRows::HasWildcard(NameText) && !QuvaUtils::Trim(NameText).empty())
      RequestLoadOrSave(BrowserRows::WithSlash(Directory) + NameText);
  } else if (Sender == C.DirectoryEdit) {
    Directory = BrowserRows::WithSlash(C.DirectoryEdit->Text);
    ReadDirectory(false);
  } else if (Sender == C.FileList) {
    if (!IsSavePage()) {
      EnterFileRow();
    } else {
      const std::string Path = SelectedPath();
      if (!Path.empty()) RequestLoadOrSave(Path);
    }
  } else if (Sender == C.DirectoryList || Sender == C.DriveList) {
    EnterFolderList(static_cast<TCustomListBox*>(Sender));
  }
  Globals::Redraw = true;
}

bool OnFileListKey(TCustomControl*, const UnitWin32Core::TKeyEvent& Event, bool) {
  return BrowserInput::AskDelete(Event, SelectedPath(), OnDeleteAnswer);
}

int32_t SongTypeColor(uint8_t SongType) {
  switch (SongType) {
  case ettNone: return 7;
  case ettMOD: return 2;
  case ettS3M: return 5;
  case ettXM: return 6;
  case ettIT: return 12;
  case ettOXV: return 3;
  default: return 4;
  }
}

// One line of the file list (drawn under the row lock): the name in its type's colour,
// the separator in the middle, the title.
void OnDrawFileItem(TCustomControl*, int32_t Index, int32_t X, int32_t Y, int32_t Width, int32_t, int32_t Foreground,
                    int32_t Background, bool Selected, bool Focused) {
  // The separator stands in screen column Half, between the name (up to Half-1
  // characters from X) and the title (from X+Half).
  const int32_t Half = Width / 2;
  Globals::DrawChar(GlyphCodes::ColumnRule, Half, Y, Background, 2);
  if (Index < 0) return;
  const BrowserRows::TRows& Rows = ScanOwner->Rows;
  const bool HasRow = size_t(Index) < Rows.size();
  const bool Highlit = Selected && Focused;
  int32_t NameColor = Highlit ? Foreground : 1;
  if (HasRow) {
    const uint8_t Type = Rows[size_t(Index)].SongType;
    NameColor = Highlit ? 0 : Selected && Type == 0 ? 0 : SongTypeColor(Type);
  }
  const std::string& Name = Index < int32_t(C.FileList->Items.size()) ? C.FileList->Items[size_t(Index)] : "";
  Globals::DrawTextClipped(Name, Half - 1, X, Y, NameColor, Background);
  if (HasRow)
    Globals::DrawTextClipped(Rows[size_t(Index)].Title, Width - Half, X + Half, Y, Highlit ? Foreground : 3,
                             Background);
}

const Pages::TPageRecord LoadRecord = {.Number = Pages::pgLoadModule,
                                       .Title = "Load Module (F9)",
                                       .CreateControls = CreateControls,
                                       .DestroyControls = DestroyControls,
                                       .DrawLock = DrawLock,
                                       .Draw = Draw,
                                       .HandleKeyLeft = HandleKeyLeft,
                                       .Activate = Activate,
                                       .Idle = Idle,
                                       .Refresh = Refresh,
                                       .ReadDirectory = ReadDirectory};
// The same page under its second number; made, freed and listed as page 2.
const Pages::TPageRecord SaveRecord = {.Number = Pages::pgSaveModule,
                                       .Title = "Save Module (F10)",
                                       .ControlListOf = Pages::pgLoadModule,
                                       .DrawLock = DrawLock,
                                       .Draw = Draw,
                                       .HandleKeyLeft = HandleKeyLeft,
                                       .Activate = Activate};

} // namespace PageLoadSaveModule
