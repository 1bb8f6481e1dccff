// The module browser (pages 2 and 3) on the recorder with the shell's engine, over a
// folder of modules written by our own writers: the background recognition and the
// directory cache, the drawn rows and details, type-ahead, Enter on recognised,
// unrecognised and unexamined rows, the load and overwrite questions, masks and paths
// typed into the name field, folder moves, Delete, and a stop in the middle of a scan.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/QuvaStream.h"
#include "foundation/QuvaUtils.h"
#include "foundation/QuvaZIP.h"
#include "pages/browser/BrowserInput.h"
#include "pages/browser/DirCache.h"
#include "pages/loadsave/PageLoadSaveModule.h"
#include "pages/loadsave/PageLoadSaveModuleControls.h"
#include "pages/settings/PageSettings.h"
#include "pages/settings/PageSettingsControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/controls/CustomListBox.h"
#include "shell/screen/ScreenRecorder.h"
#include "shell/PageTestSupport.h"
#include "shell/KeyEvents.h"
#include "song/formats/EngineFormatIT.h"
#include "song/formats/EngineFormatMOD.h"
#include "song/formats/EngineFormatOXVF.h"
#include "song/formats/EngineFormatOXVXML.h"
#include "song/formats/EngineFormatS3M.h"
#include "song/formats/EngineFormatXM.h"
#include "song/formats/EngineLoad.h"
#include "song/formats/FormatChecker.h"
#include "tests/TestSupport.h"

namespace ModuleBrowserPageTest {

namespace {

namespace Page = PageLoadSaveModule;
Page::TControls& Controls = Page::Controls();
using KeyEvents::Typed;

using Strings = std::vector<std::string>;

// A module of Type titled Title, written by our writer of that type.
std::string ModuleBytes(TEngineTrackType Type, const std::string& Title) {
  TEngineTrack Song;
  Song.NewSong(Type);
  Song.Name = Title;
  TQuvaStream Stream;
  bool Written = false;
  switch (Type) {
  case ettMOD: Written = SaveMOD(Song, Stream); break;
  case ettS3M: Written = SaveS3M(Song, Stream); break;
  case ettXM: Written = SaveXM(Song, Stream); break;
  case ettIT: Written = SaveIT(Song, Stream); break;
  case ettOXV: Written = SaveOXVF(Song, Stream); break;
  default: break;
  }
  EXPECT_TRUE(Written) << Type;
  return std::string(reinterpret_cast<const char*>(Stream.GetData()), size_t(Stream.GetSize()));
}

class ModuleBrowser : public PageTestSupport::TPageFixture {
protected:
  void SetUp() override {
    TPageFixture::SetUp();
    DirCache::LoadFrom(File("no-dircache.dat"));
    Folder = File("mods");
    std::filesystem::create_directory(Folder);
    Globals::ModulesDirectory = Folder;
    CreatePagesOnTheBaseScreen();
  }
  void TearDown() override {
    Dialog::Done();
    MainCore::Steps::DestroyPages();
    DirCache::SaveTo(File("unused.dat"), false);
    TPageFixture::TearDown();
  }

  void Write(const std::string& Name, const std::string& Bytes) {
    ASSERT_TRUE(TestSupport::WriteFileBytes(Folder + "/" + Name, Bytes));
  }
  void WriteModule(const std::string& Name, TEngineTrackType Type, const std::string& Title) {
    Write(Name, ModuleBytes(Type, Title));
  }
  // Shows Page, lists the folder and waits for the check thread to pass every row.
  void Show(Pages::TPageNumber Number) {
    Pages::Show(Number);
    WaitForScan();
  }
  void WaitForScan() {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Page::Scan()->ScanPending && std::chrono::steady_clock::now() < Deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(Page::Scan()->ScanPending) << "the scan did not end within 30 s";
  }
  int32_t RowOf(const std::string& Name) {
    std::lock_guard<std::recursive_mutex> Guard(Page::Scan()->RowLock);
    for (size_t I = 0; I < Page::Scan()->Rows.size(); ++I)
      if (Page::Scan()->Rows[I].Item == Name) return int32_t(I);
    return -1;
  }
  BrowserRows::TBrowserRow Row(const std::string& Name) {
    std::lock_guard<std::recursive_mutex> Guard(Page::Scan()->RowLock);
    const int32_t I = RowOf(Name);
    return I < 0 ? BrowserRows::TBrowserRow{} : Page::Scan()->Rows[size_t(I)];
  }
  Strings Items() { return Controls.FileList->Items; }
  void Press(int32_t Code, int32_t Modifiers = 0) {
    Probed([&] { return MainCore::HandleKey(KeyEvents::Key(Code, Modifiers)); });
  }
  void Type(const std::string& Text) {
    for (char C : Text) Probed([&] { return MainCore::HandleKey(Typed(uint8_t(C))); });
  }
  // Replaces the text of an edit and presses Enter in it.
  void EnterText(TCustomEdit* Edit, const std::string& Text) {
    Edit->SetFocus();
    Edit->Text = Text;
    Edit->Cursor = int32_t(Text.size());
    Press(Keys::KeyEnter);
  }
  void Select(const std::string& Name) {
    Controls.FileList->SetFocus();
    Controls.FileList->ItemIndex = RowOf(Name);
    Page::Refresh();
  }
  std::string Question() { return Dialog::Count > 0 ? Dialog::Stack[Dialog::Count - 1].Box->Caption : ""; }
  void Answer(bool OK) {
    Dialog::TDialogEntry& Top = Dialog::Stack[Dialog::Count - 1];
    Dialog::ButtonClicked(OK ? Top.OKButton : Top.CancelButton);
  }

  std::string Folder;
};

// One module of each written type, a text file under a module name, a text file, case
// twins, a folder and a hidden module.
class ModuleFolder : public ModuleBrowser {
protected:
  void SetUp() override {
    ModuleBrowser::SetUp();
    WriteModule("a.mod", ettMOD, "Amiga Tune");
    WriteModule("b.s3m", ettS3M, "Scream");
    WriteModule("c.xm", ettXM, "Extended");
    WriteModule("d.it", ettIT, "Kestrel");
    WriteModule("e.oxv", ettOXV, "Own Format");
    WriteModule("Twin.it", ettIT, "upper twin");
    WriteModule("twin.IT", ettIT, "lower twin");
    WriteModule(".hidden.it", ettIT, "hidden");
    Write("NOTES.MOD", "these are no notes of a module");
    Write("notes.txt", "plain text");
    std::filesystem::create_directory(Folder + "/sub");
    std::filesystem::create_directory(Folder + "/kelp");
  }
};

TEST_F(ModuleFolder, TheScanRecognisesEveryModuleAndFillsTheCache) {
  Show(Pages::pgLoadModule);
  EXPECT_EQ(Items(), (Strings{"a.mod", "b.s3m", "c.xm", "d.it", "e.oxv", "NOTES.MOD", Items()[6], Items()[7]}));
  EXPECT_EQ(QuvaUtils::UpperCase(Items()[6]), "TWIN.IT");
  EXPECT_NE(Items()[6], Items()[7]);
  EXPECT_EQ(Controls.DirectoryList->Items, (Strings{"\\", "..", "kelp", "sub"}));
  struct TCase {
    std::string Name;
    TEngineTrackType Type;
    std::string Title;
  };
  const TCase Cases[] = {{"a.mod", ettMOD, "Amiga Tune"}, {"b.s3m", ettS3M, "Scream"},
                         {"c.xm", ettXM, "Extended"},     {"d.it", ettIT, "Kestrel"},
                         {"e.oxv", ettOXV, "Own Format"}, {"Twin.it", ettIT, "upper twin"},
                         {"twin.IT", ettIT, "lower twin"}};
  for (const TCase& Case : Cases) {
    const BrowserRows::TBrowserRow R = Row(Case.Name);
    EXPECT_EQ(R.SongType, Case.Type) << Case.Name;
    EXPECT_EQ(R.Title, Case.Title) << Case.Name;
    EXPECT_FALSE(R.FormatText.empty()) << Case.Name;
    const auto Cached = DirCache::Lookup(Folder + "/" + Case.Name, R.FileTime, R.FileSize);
    ASSERT_TRUE(Cached) << Case.Name;
    EXPECT_EQ(Cached->FileType, DirCache::ftLIBRARY);
    EXPECT_EQ(Cached->Name, Case.Title);
    EXPECT_EQ(Cached->SongType, Case.Type);
  }
  const BrowserRows::TBrowserRow Notes = Row("NOTES.MOD");
  EXPECT_EQ(Notes.SongType, 0);
  const auto Cached = DirCache::Lookup(Folder + "/NOTES.MOD", Notes.FileTime, Notes.FileSize);
  ASSERT_TRUE(Cached);
  EXPECT_EQ(Cached->FileType, DirCache::ftUNKNOWN);
  EXPECT_EQ(Cached->SongType, 0);

  // The details of the selected row; nothing known reads "Unknown" once the scan passed.
  Select("d.it");
  EXPECT_EQ(Controls.Format->Caption, Row("d.it").FormatText);
  EXPECT_EQ(Controls.Size->Caption, std::to_string(Row("d.it").FileSize) + " bytes");
  Select("NOTES.MOD");
  EXPECT_EQ(Controls.Format->Caption, "Unknown");
}

TEST_F(ModuleFolder, TheCheckThreadRedrawsItsPageOnly) {
  Show(Pages::pgLoadModule);
  Globals::Page = Pages::pgPatternEditor;
  Globals::Redraw = false;
  Probed([&] { return Pages::Idle(); });
  EXPECT_FALSE(Globals::Redraw);
  Globals::Page = Pages::pgSaveModule;
  Page::ReadDirectory(true);
  WaitForScan();
  Globals::Redraw = false;
  Probed([&] { return Pages::Idle(); });
  EXPECT_TRUE(Globals::Redraw);
}

TEST_F(ModuleFolder, RowsAreDrawnInTheirTypesColours) {
  Show(Pages::pgLoadModule);
  Select("b.s3m");
  Controls.DirectoryList->SetFocus(); // the file list's selection drawn without the focus
  DrawPage();
  EXPECT_EQ(Globals::CurrentPageInfo.Title, "Load Module (F9)");
  EXPECT_EQ(Globals::LastDrawnPage, Pages::pgLoadModule);
  struct TCase {
    std::string Name;
    int32_t Colour;
  };
  const TCase Cases[] = {{"a.mod", 2}, {"b.s3m", 5}, {"c.xm", 6}, {"d.it", 12}, {"e.oxv", 3}, {"NOTES.MOD", 7}};
  for (const TCase& Case : Cases) {
    const int32_t Screen = 13 + RowOf(Case.Name);
    EXPECT_EQ(Recorder.Text(1, Screen, int32_t(Case.Name.size())), Case.Name);
    EXPECT_EQ(Recorder.Cell(1, Screen).Foreground, Case.Colour) << Case.Name;
    EXPECT_EQ(Recorder.Cell(20, Screen).Glyph, 168) << Case.Name;
  }
  EXPECT_EQ(Recorder.Text(21, 16, 7), "Kestrel");
  EXPECT_EQ(Recorder.Cell(21, 16).Foreground, 3);
  // The page's labels and fields where the layout puts them at 80 x 50.
  EXPECT_EQ(Recorder.Text(44, 37, 6), "Search");
  EXPECT_EQ(Recorder.Text(44, 40, 6), "Format");
  EXPECT_EQ(Recorder.Text(46, 43, 4), "Time");
  EXPECT_EQ(Recorder.Text(2, 46, 8), "Filename");
  EXPECT_EQ(Recorder.Text(1, 47, 9), "Directory");
  EXPECT_EQ(Recorder.Text(51, 40, 4), Controls.Format->Caption.substr(0, 4));
  EXPECT_EQ(Recorder.Cell(51, 40).Foreground, 5);
  EXPECT_EQ(Recorder.Text(44, 15, 4), "kelp");
  EXPECT_EQ(Recorder.Text(69, 13, 1), "/");
  Globals::Page = Pages::pgSaveModule;
  DrawPage();
  EXPECT_EQ(Globals::CurrentPageInfo.Title, "Save Module (F10)");
}

TEST_F(ModuleFolder, ARescanListsKnownFilesAtOnceAndCtrlEForgetsThem) {
  Show(Pages::pgLoadModule);
  {
    // Listed again: the cache gives every module's type before the thread gets to it.
    Page::ReadDirectory(true);
    std::lock_guard<std::recursive_mutex> Guard(Page::Scan()->RowLock);
    EXPECT_EQ(Page::Scan()->Rows[size_t(RowOf("c.xm"))].SongType, ettXM);
    EXPECT_EQ(Page::Scan()->Rows[size_t(RowOf("c.xm"))].Title, "Extended");
  }
  WaitForScan();
  // Ctrl+E: the cache emptied and the folder listed with nothing examined yet.
  {
    std::lock_guard<std::recursive_mutex> Guard(Page::Scan()->RowLock);
    Press('e', Keys::ModLeftCtrl);
    EXPECT_EQ(DirCache::Count(), 0);
    for (const BrowserRows::TBrowserRow& R : Page::Scan()->Rows) EXPECT_EQ(R.SongType, 0) << R.Item;
    EXPECT_EQ(Page::UnknownText(""), "Unchecked");
  }
  WaitForScan();
  EXPECT_EQ(Row("c.xm").SongType, ettXM);
}

TEST_F(ModuleFolder, EnterRefusesAnUnrecognisedRowAndLoadsAModule) {
  Show(Pages::pgLoadModule);
  Select("NOTES.MOD");
  Press(Keys::KeyEnter);
  EXPECT_EQ(Question(), "\"NOTES.MOD\" is an invalid or corrupt module file!");
  EXPECT_FALSE(Globals::LoadPending);
  Dialog::CloseTop();
  // The XML form, which the program writes for exchange only, says so, told by its
  // content (here under a name the page lists).
  TEngineTrack Exchange;
  Exchange.NewSong(ettOXV);
  TQuvaStream XML;
  ASSERT_TRUE(SaveOXVXML(Exchange, XML));
  Write("exchange.zip", XML.GetAsString());
  Page::ReadDirectory(true);
  WaitForScan();
  Select("exchange.zip");
  Press(Keys::KeyEnter);
  EXPECT_EQ(Question(), "\"exchange.zip\": this form is written for exchange and cannot be opened!");
  EXPECT_FALSE(Globals::LoadPending);
  Dialog::CloseTop();
  // No song file and nothing changed: loaded at once.
  Select("c.xm");
  Press(Keys::KeyEnter);
  EXPECT_TRUE(Globals::LoadPending);
  EXPECT_EQ(Globals::LoadFileName, Folder + "/c.xm");
}

// The settings page's "Scan ZIP Archives" decides whether the check thread looks into a
// ZIP file: off, the archive's row stays an unknown file; on, it shows the module inside.
TEST_F(ModuleFolder, ScanZIPArchivesDecidesWhetherAZIPFileIsRecognised) {
  TQuvaZIP Zip;
  TQuvaStream Module, Archive;
  Module.SetAsString(ModuleBytes(ettIT, "Zipped"));
  ASSERT_TRUE(Zip.AddFile("inner.it", Module));
  ASSERT_TRUE(Zip.SaveToStream(Archive));
  Write("packed.zip", Archive.GetAsString());
  TCustomToggle* Toggle = PageSettings::Controls().ScanZIPArchives;
  ASSERT_TRUE(Toggle->Checked) << "on by default";

  struct TCase {
    bool Scan;
    int32_t SongType;
    std::string Title;
    int32_t Colour;
  };
  const TCase Cases[] = {{false, 0, "", 7}, {true, ettIT, "Zipped", 12}, {false, 0, "", 7}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Scan);
    Toggle->Checked = Case.Scan;
    Changed(Toggle);
    EXPECT_EQ(FormatChecker::DoCheckZIP, Case.Scan);
    DirCache::Clear(); // nothing known from the turn before
    Show(Pages::pgLoadModule);
    Page::ReadDirectory(true);
    WaitForScan();
    const BrowserRows::TBrowserRow R = Row("packed.zip");
    EXPECT_EQ(R.SongType, Case.SongType);
    EXPECT_EQ(R.Title, Case.Title);
    Select("packed.zip");
    EXPECT_EQ(Controls.Format->Caption, Case.Scan ? R.FormatText : "Unknown");
    Select("a.mod"); // the selected row of an unknown file is drawn in colour 0
    Controls.DirectoryList->SetFocus();
    DrawPage();
    const int32_t Screen = 13 + RowOf("packed.zip");
    EXPECT_EQ(Recorder.Text(1, Screen, 10), "packed.zip");
    EXPECT_EQ(Recorder.Cell(1, Screen).Foreground, Case.Colour);
  }
}

TEST_F(ModuleFolder, TheLoadAsksOverAChangedSongOrAnotherFile) {
  Show(Pages::pgLoadModule);
  struct TCase {
    std::string FileName;
    bool Modified;
    std::string Question;
  };
  const TCase Cases[] = {{"", true, "Current module not saved. Proceed?"},
                         {"song.it", true, "Current module not saved. Proceed?"},
                         {"song.it", false, "This operation will overwrite current module data. Proceed?"}};
  for (const TCase& Case : Cases) {
    Globals::FileName = Case.FileName;
    Track().Modified = Case.Modified;
    Select("d.it");
    Press(Keys::KeyEnter);
    EXPECT_EQ(Question(), Case.Question);
    EXPECT_FALSE(Globals::LoadPending);
    Answer(false);
    EXPECT_FALSE(Globals::LoadPending);
    EXPECT_TRUE(Globals::LoadFileName.empty());
    Press(Keys::KeyEnter);
    Answer(true);
    EXPECT_TRUE(Globals::LoadPending);
    EXPECT_EQ(Globals::LoadFileName, Folder + "/d.it");
    Globals::LoadPending = false;
  }
}

TEST_F(ModuleFolder, TypeAheadSelectsByNameOrTitleAndTheFolder) {
  Show(Pages::pgLoadModule);
  Controls.FileList->SetFocus();
  Type("ke");
  // d.it is titled Kestrel: the first row whose name or title begins with KE.
  EXPECT_EQ(Controls.FileList->ItemIndex, RowOf("d.it"));
  EXPECT_EQ(Controls.DirectoryList->Items[size_t(Controls.DirectoryList->ItemIndex)], "kelp");
  EXPECT_EQ(Controls.Search->Text, "ke");
  EXPECT_TRUE(Controls.FileList->IsFocused());
  // A wildcard is taken as it stands.
  Controls.Search->Text.clear();
  Type("*twin");
  EXPECT_EQ(Controls.FileList->ItemIndex, 6);
}

TEST_F(ModuleFolder, MasksAndPathsTypedIntoTheNameField) {
  Show(Pages::pgLoadModule);
  EnterText(Controls.FileName, "*.XM");
  EXPECT_EQ(Items(), Strings{"c.xm"});
  EXPECT_EQ(Page::Mask, "*.XM");
  EXPECT_FALSE(Globals::LoadPending);
  EXPECT_EQ(Dialog::Count, 0);
  // From the subfolder, a relative path lists its folder and loads the file there.
  EnterText(Controls.DirectoryEdit, Folder + "/sub");
  EXPECT_EQ(Page::Directory, Folder + "/sub/");
  EXPECT_TRUE(Items().empty());
  EnterText(Controls.FileName, "../c.xm");
  EXPECT_EQ(Page::Directory, Folder + "/sub/../");
  EXPECT_EQ(Controls.DirectoryEdit->Text, Folder + "/sub/../");
  EXPECT_EQ(Controls.FileName->Text, "c.xm");
  EXPECT_EQ(Items(), Strings{"c.xm"});
  EXPECT_TRUE(Globals::LoadPending);
  EXPECT_EQ(Globals::LoadFileName, Folder + "/sub/../c.xm");
  // An absolute path with a mask.
  EnterText(Controls.FileName, Folder + "/*.s3m");
  EXPECT_EQ(Page::Directory, Folder + "/");
  EXPECT_EQ(Items(), Strings{"b.s3m"});
}

TEST_F(ModuleFolder, TheDirectoryAndDriveListsMoveBetweenFolders) {
  Show(Pages::pgLoadModule);
  const auto EnterEntry = [this](TCustomListBox* List, const std::string& Entry) {
    List->SetFocus();
    const auto At = std::find(List->Items.begin(), List->Items.end(), Entry);
    ASSERT_NE(At, List->Items.end()) << Entry;
    List->ItemIndex = int32_t(At - List->Items.begin());
    Press(Keys::KeyEnter);
  };
  EnterEntry(Controls.DirectoryList, "sub");
  EXPECT_EQ(Page::Directory, Folder + "/sub/");
  EnterEntry(Controls.DirectoryList, "..");
  EXPECT_EQ(Page::Directory, Folder + "/");
  EXPECT_EQ(Items().size(), 8u);
  EnterEntry(Controls.DirectoryList, "\\");
  EXPECT_EQ(Page::Directory, "/");
  EXPECT_TRUE(Controls.DirectoryList->Items.empty() || Controls.DirectoryList->Items.front() != "\\");
  EXPECT_EQ(Controls.DriveList->ItemIndex, 0);
  EnterText(Controls.DirectoryEdit, Folder);
  EnterEntry(Controls.DriveList, "/");
  EXPECT_EQ(Page::Directory, "/");
}

TEST_F(ModuleFolder, DeleteAsksAndRemovesTheFile) {
  Show(Pages::pgLoadModule);
  Select("a.mod");
  Press(Keys::KeyDelete);
  EXPECT_EQ(Question(), "Delete file?");
  Answer(false);
  EXPECT_TRUE(std::filesystem::exists(Folder + "/a.mod"));
  Press(Keys::KeyDelete, Keys::ModLeftShift);
  EXPECT_EQ(Dialog::Count, 0);
  Press(Keys::KeyDelete);
  Answer(true);
  EXPECT_FALSE(std::filesystem::exists(Folder + "/a.mod"));
  EXPECT_EQ(RowOf("a.mod"), -1);
  EXPECT_EQ(Items().front(), "b.s3m");
}

// A delete that fails says why on the status line, and the row stays. Ways that stop
// root as well, between the question and OK: a folder with something in it where the
// file was (no file: never deleted), a file gone already; and for other users a folder
// they may not write.
TEST_F(ModuleFolder, AFailedDeleteSaysWhy) {
  struct TCase {
    const char* Name;
    void (*Break)(const std::string& Path);
    int Error; // 0: refused as no file
  };
  const TCase Cases[] = {
      {"a full folder in its place",
       [](const std::string& Path) {
         std::filesystem::remove(Path);
         std::filesystem::create_directories(Path + "/inside");
       },
       0},
      {"gone already", [](const std::string& Path) { std::filesystem::remove(Path); }, ENOENT},
      {"a folder that may not be written",
       [](const std::string& Path) { ::chmod(Path.substr(0, Path.rfind('/')).c_str(), 0555); }, EACCES},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    if (C.Error == EACCES && ::geteuid() == 0) {
      std::printf("note: %s is not checked as root, whom permissions do not stop\n", C.Name);
      continue;
    }
    Show(Pages::pgLoadModule);
    Page::ReadDirectory(true); // the listing as the last case left the folder
    WaitForScan();
    Select("a.mod");
    ASSERT_EQ(Controls.FileList->ItemIndex, RowOf("a.mod"));
    Globals::StatusMessage.clear();
    Press(Keys::KeyDelete);
    ASSERT_EQ(Question(), "Delete file?");
    C.Break(Folder + "/a.mod");
    Answer(true);
    ::chmod(Folder.c_str(), 0755);
    if (C.Error == 0) {
      EXPECT_EQ(Globals::StatusMessage, BrowserInput::DeleteRefusedMessage(Folder + "/a.mod"));
      EXPECT_TRUE(std::filesystem::exists(Folder + "/a.mod/inside"));
    } else {
      EXPECT_EQ(Globals::StatusMessage, BrowserInput::DeleteFailedMessage(Folder + "/a.mod", C.Error));
      EXPECT_EQ(Globals::StatusMessage.find(std::strerror(C.Error)), 17u) << Globals::StatusMessage;
    }
    std::filesystem::remove_all(Folder + "/a.mod");
    WriteModule("a.mod", ettMOD, "Amiga Tune");
  }
}

TEST_F(ModuleFolder, SavingOverAFileAsksFirst) {
  Show(Pages::pgSaveModule);
  Globals::FileName = Folder + "/song.it";
  Pages::Show(Pages::pgSaveModule);
  EXPECT_EQ(Controls.FileName->Text, "song.it");
  EXPECT_TRUE(Controls.FileName->IsFocused());
  EnterText(Controls.FileName, "d.it");
  EXPECT_EQ(Question(), "File already exists. Do you want to overwrite the existing file?");
  EXPECT_FALSE(Globals::SavePending);
  Answer(false);
  EXPECT_TRUE(Globals::SaveFileName.empty());
  EXPECT_FALSE(Globals::SavePending);
  // Enter on the file list asks the same.
  Select("c.xm");
  Press(Keys::KeyEnter);
  Answer(true);
  EXPECT_TRUE(Globals::SavePending);
  EXPECT_EQ(Globals::SaveFileName, Folder + "/c.xm");
  Globals::SavePending = false;
  // A new name is saved at once.
  EnterText(Controls.FileName, "new.xm");
  EXPECT_EQ(Dialog::Count, 0);
  EXPECT_TRUE(Globals::SavePending);
  EXPECT_EQ(Globals::SaveFileName, Folder + "/new.xm");
}

// The question is about the file the save writes: the name with the extension the
// save adds. An IT song; "song.it" and "tune.xm" exist, and a folder "kelp".
TEST_F(ModuleFolder, TheOverwriteQuestionIsAboutTheFileTheSaveWrites) {
  struct TCase {
    const char* Typed;
    const char* Target; // what the save writes
    bool Asks;
  };
  const TCase Cases[] = {
      {"song", "song.it", true},     // a bare name: its .it exists
      {"fresh", "fresh.it", false},  // a bare name whose .it does not exist
      {"song.it", "song.it", true},  // the type's own extension
      {"kelp", "kelp.it", false},    // a folder's name: kelp.it is written, the folder is not asked about
      {"kelp2", "kelp2.it", true},   // a folder's name whose .it exists
      {"tune.xm", "tune.xm", true},  // another type's extension is kept
      {"other.xm", "other.xm", false},
  };
  WriteModule("song.it", ettIT, "the old song");
  WriteModule("tune.xm", ettXM, "the old tune");
  std::filesystem::create_directory(Folder + "/kelp2");
  WriteModule("kelp2.it", ettIT, "beside the folder");
  Track().NewSong(ettIT);
  Track().Name = "the new song";
  Globals::FileName = Folder + "/d.it";
  Show(Pages::pgSaveModule);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Typed);
    Globals::SavePending = false;
    EnterText(Controls.FileName, C.Typed);
    const std::string Target = Folder + "/" + C.Target;
    EXPECT_EQ(Globals::SaveFileName, Target);
    if (C.Asks) {
      EXPECT_EQ(Question(), "File already exists. Do you want to overwrite the existing file?");
      EXPECT_FALSE(Globals::SavePending);
      Answer(false);
      EXPECT_TRUE(Globals::SaveFileName.empty());
      EXPECT_FALSE(Globals::SavePending);
    } else {
      EXPECT_EQ(Dialog::Count, 0);
      EXPECT_TRUE(Globals::SavePending);
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(Folder + "/kelp"));
  // The target of a yes is the one asked about.
  EnterText(Controls.FileName, "song");
  Answer(true);
  MainCore::ProcessPendingFileOperations();
  EXPECT_EQ(Globals::FileName, Folder + "/song.it");
  EXPECT_FALSE(std::filesystem::exists(Folder + "/song"));
  TEngineTrack Saved;
  TQuvaStream Stream;
  const std::string Bytes = TestSupport::ReadFileBytes(Folder + "/song.it");
  Stream.Write(Bytes.data(), int32_t(Bytes.size()));
  Stream.SetPosition(0);
  ASSERT_TRUE(LoadFromStream(Saved, Stream));
  EXPECT_EQ(Saved.Name, "the new song");
}

TEST_F(ModuleBrowser, ASaveMakesTheBrowsersCheckItsTargetAgain) {
  // The targets' entries as a listing in the same two seconds would find them again.
  const std::string Named = Folder + "/named.it", Bare = Folder + "/bare";
  for (const std::string& Path : {Named, Bare + ".oxv", Folder + "/old.it"})
    DirCache::Store(Path, DirCache::TDirCacheEntry{.Name = "cached", .FileSize = 10, .FileTime = 20});
  Globals::FileName = Folder + "/old.it";
  for (const std::string& Target : {Named, Bare}) {
    Globals::SaveFileName = Target;
    Globals::SavePending = true;
    MainCore::ProcessPendingFileOperations();
  }
  ASSERT_TRUE(std::filesystem::exists(Bare + ".oxv"));
  EXPECT_FALSE(DirCache::Lookup(Named, 20, 10));
  EXPECT_FALSE(DirCache::Lookup(Bare + ".oxv", 20, 10));
  EXPECT_TRUE(DirCache::Lookup(Folder + "/old.it", 20, 10));
}

// Files of more than 4 GiB, sparse (they cost no disk): the details show their whole
// sizes, the cache keeps them, and Enter refuses them as it refuses any file that is no
// module, a listing taken from the cache included.
TEST_F(ModuleBrowser, FilesOfMoreThan4GiBShowTheirWholeSizes) {
  const int64_t Over4GiB = (int64_t(4) << 30) + (100 << 20), FiveGiB = int64_t(5) << 30;
  for (const auto& [Name, Size] : {std::pair<std::string, int64_t>{"g41.it", Over4GiB}, {"g5.mod", FiveGiB}}) {
    const int Handle = ::open((Folder + "/" + Name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(Handle, 0) << Name;
    EXPECT_EQ(::ftruncate(Handle, Size), 0) << Name;
    ::close(Handle);
  }
  struct TCase {
    std::string Name;
    int64_t Size;
    std::string Shown;
  };
  const TCase Cases[] = {{"g41.it", Over4GiB, "4399824896 bytes"}, {"g5.mod", FiveGiB, "5368709120 bytes"}};
  Show(Pages::pgLoadModule);
  for (const bool FromCache : {false, true}) {
    if (FromCache) {
      Page::ReadDirectory(true);
      WaitForScan();
    }
    for (const TCase& Case : Cases) {
      SCOPED_TRACE(Case.Name + (FromCache ? " listed from the cache" : ""));
      const BrowserRows::TBrowserRow R = Row(Case.Name);
      EXPECT_EQ(R.FileSize, Case.Size);
      ASSERT_TRUE(DirCache::Lookup(Folder + "/" + Case.Name, R.FileTime, Case.Size));
      Select(Case.Name);
      DrawPage();
      EXPECT_EQ(Controls.Size->Caption, Case.Shown);
      EXPECT_EQ(Recorder.Text(51, 41, 16), Case.Shown);
      Press(Keys::KeyEnter);
      EXPECT_EQ(Question(), "\"" + Case.Name + "\" is an invalid or corrupt module file!");
      EXPECT_FALSE(Globals::LoadPending);
      Dialog::CloseTop();
    }
  }
}

// Many files the recogniser must open: the scan runs long enough to be caught in its middle.
class LongFolder : public ModuleBrowser {
protected:
  void SetUp() override {
    ModuleBrowser::SetUp();
    for (int32_t I = 0; I < 400; ++I) Write("junk" + std::to_string(1000 + I) + ".mod", std::string(64, char(I)));
    Write("last.it", ModuleBytes(ettIT, "the last"));
  }
};

TEST_F(LongFolder, EnterOnARowTheScanHasNotReachedLoadsIt) {
  Pages::Show(Pages::pgLoadModule);
  Page::Scan()->StopScan();
  DirCache::Clear();
  Page::ReadDirectory(true);
  // While the test holds the rows the thread cannot pass another one.
  std::lock_guard<std::recursive_mutex> Guard(Page::Scan()->RowLock);
  Select("junk1399.mod");
  ASSERT_TRUE(Page::Scan()->Unchecked(Controls.FileList->ItemIndex));
  EXPECT_EQ(Controls.Format->Caption, "Unchecked");
  Press(Keys::KeyEnter);
  EXPECT_EQ(Dialog::Count, 0);
  EXPECT_TRUE(Globals::LoadPending);
  EXPECT_EQ(Globals::LoadFileName, Folder + "/junk1399.mod");
}

TEST_F(LongFolder, AScanIsStoppedInItsMiddleForAnotherFolder) {
  std::filesystem::create_directory(Folder + "/other");
  ASSERT_TRUE(TestSupport::WriteFileBytes(Folder + "/other/one.xm", ModuleBytes(ettXM, "one")));
  Pages::Show(Pages::pgLoadModule);
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Page::Scan()->NextIndex < 5 && std::chrono::steady_clock::now() < Deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(Page::Scan()->ScanPending) << "the scan ended before it could be stopped";
  const int32_t Passed = Page::Scan()->NextIndex;
  EnterText(Controls.DirectoryEdit, Folder + "/other");
  EXPECT_EQ(Dialog::Count, 0) << Question();
  EXPECT_EQ(Items(), Strings{"one.xm"});
  // The abandoned rows are in the cache as far as the thread came, not beyond.
  EXPECT_LT(DirCache::Count(), 401);
  EXPECT_GE(DirCache::Count(), Passed);
  WaitForScan();
  EXPECT_EQ(Row("one.xm").Title, "one");
  // Back to the long folder, and the pages freed while the scan runs.
  EnterText(Controls.DirectoryEdit, Folder);
  EXPECT_TRUE(Page::Scan()->ScanPending);
}

} // namespace

} // namespace ModuleBrowserPageTest
