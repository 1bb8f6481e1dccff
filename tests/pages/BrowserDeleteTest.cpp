// Delete in the three file browsers (the sample and instrument libraries and the module
// browser) over a folder of the test's own: only a file or a link to one is asked about,
// and OK looks at the path again, so that no folder, link to a folder, dangling link or
// pipe is removed, whatever the row showed when it was listed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pages/browser/BrowserInput.h"
#include "pages/browser/BrowserScan.h"
#include "pages/browser/DirCache.h"
#include "pages/library/PageLoadInstrument.h"
#include "pages/library/PageLoadSample.h"
#include "pages/loadsave/PageLoadSaveModule.h"
#include "pages/loadsave/PageLoadSaveModuleControls.h"
#include "shell/PageTestSupport.h"
#include "shell/KeyEvents.h"
#include "shell/controls/CustomListBox.h"
#include "shell/core/MainCore.h"
#include "shell/dialogs/Dialog.h"
#include "tests/TestSupport.h"

namespace BrowserDeleteTest {

namespace {

using TLists = std::vector<TCustomListBox*>;

// One browser as the test drives it.
struct TBrowser {
  const char* Name;
  Pages::TPageNumber Page;
  TBrowserScan* (*Scan)();
  TCustomListBox* (*FileList)();
  TLists (*OtherLists)(); // the drive list, and the module browser's folder list
  bool FolderRows;        // folders and the navigation rows sit in its file list
};

const TBrowser Browsers[] = {
    {"sample library", Pages::pgSampleLibrary,
     [] { return static_cast<TBrowserScan*>(PageLoadSample::Browser().Scan.get()); },
     [] { return PageLoadSample::Browser().FileList; }, [] { return TLists{PageLoadSample::Browser().DriveList}; },
     true},
    {"instrument library", Pages::pgInstrumentLibrary,
     [] { return static_cast<TBrowserScan*>(PageLoadInstrument::Browser().Scan.get()); },
     [] { return PageLoadInstrument::Browser().FileList; },
     [] { return TLists{PageLoadInstrument::Browser().DriveList}; }, true},
    {"module browser", Pages::pgLoadModule, [] { return PageLoadSaveModule::Scan(); },
     [] { return PageLoadSaveModule::Controls().FileList; },
     [] { return TLists{PageLoadSaveModule::Controls().DriveList, PageLoadSaveModule::Controls().DirectoryList}; },
     false},
};

// The kind of entry at Path, the entry itself and not what a link names; 0 for none.
mode_t KindAt(const std::string& Path) {
  struct stat Info {};
  return ::lstat(Path.c_str(), &Info) == 0 ? Info.st_mode & S_IFMT : 0;
}

class BrowserDelete : public PageTestSupport::TPageFixture {
protected:
  void SetUp() override {
    TPageFixture::SetUp();
    DirCache::LoadFrom(File("no-dircache.dat"));
    Folder = File("lib");
    Outside = File("outside");
    Globals::SamplesDirectory = Globals::InstrumentsDirectory = Globals::ModulesDirectory = Folder;
    MakeFolder();
    CreatePagesOnTheBaseScreen();
  }
  void TearDown() override {
    Dialog::Done();
    MainCore::Steps::DestroyPages();
    DirCache::SaveTo(File("unused.dat"), false);
    TPageFixture::TearDown();
  }

  // The listed folder, made again: a file, a link to a file outside it, an empty folder,
  // a link to a folder outside it, and a file named "\" (the path the root row would
  // name if it were taken for a file). Outside holds the link's target file.
  void MakeFolder() {
    std::filesystem::remove_all(Folder);
    std::filesystem::remove_all(Outside);
    ASSERT_TRUE(std::filesystem::create_directory(Folder));
    ASSERT_TRUE(std::filesystem::create_directory(Outside));
    ASSERT_TRUE(TestSupport::WriteFileBytes(Outside + "/target.mod", "the target"));
    ASSERT_TRUE(TestSupport::WriteFileBytes(Folder + "/file.mod", "a file"));
    ASSERT_TRUE(TestSupport::WriteFileBytes(Folder + "/\\", "named as the root row"));
    ASSERT_EQ(::symlink((Outside + "/target.mod").c_str(), (Folder + "/link.mod").c_str()), 0);
    ASSERT_TRUE(std::filesystem::create_directory(Folder + "/empty"));
    ASSERT_EQ(::symlink(Outside.c_str(), (Folder + "/linked").c_str()), 0);
  }

  // Shows the browser, lists its folder again and waits for its check thread to pass
  // every row (it must not open what a test puts in place of a file afterwards).
  void Show(const TBrowser& B) {
    Pages::Show(B.Page);
    Pages::ReadDirectory(B.Page, true);
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (B.Scan()->ScanPending && std::chrono::steady_clock::now() < Deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(B.Scan()->ScanPending) << "the scan did not end within 30 s";
  }
  // The first row named Name, -1 for none.
  static int32_t RowOf(const TBrowser& B, const std::string& Name) {
    std::lock_guard<std::recursive_mutex> Guard(B.Scan()->RowLock);
    for (size_t I = 0; I < B.Scan()->Rows.size(); ++I)
      if (B.Scan()->Rows[I].Item == Name) return int32_t(I);
    return -1;
  }
  static DirCache::TFileType KindOf(const TBrowser& B, int32_t Row) {
    std::lock_guard<std::recursive_mutex> Guard(B.Scan()->RowLock);
    return B.Scan()->Rows.at(size_t(Row)).FileType;
  }
  void Select(TCustomListBox* List, int32_t Index) {
    List->SetFocus();
    Pick(List, Index);
  }
  void PressDelete() { Probed([&] { return MainCore::HandleKey(KeyEvents::Key(Keys::KeyDelete)); }); }
  static std::string Question() { return Dialog::Count > 0 ? Dialog::Stack[Dialog::Count - 1].Box->Caption : ""; }
  void Answer(bool OK) {
    Dialog::TDialogEntry& Top = Dialog::Stack[Dialog::Count - 1];
    Probed([&] { Dialog::ButtonClicked(OK ? Top.OKButton : Top.CancelButton); });
  }

  std::string Folder, Outside;
};

// Delete on each row: a file and a link to a file are asked about and go (the link's
// target stays); a folder, a link to a folder, ".." and the root row get no question,
// and neither does the drive list. Afterwards everything but those two is still there.
TEST_F(BrowserDelete, OnlyAFileOrALinkToOneIsAskedAboutAndRemoved) {
  struct TCase {
    const char* Row;
    bool Asks;
  };
  const TCase Cases[] = {{"file.mod", true}, {"link.mod", true}, {"empty", false},
                         {"linked", false},  {"..", false},      {"\\", false}};
  for (const TBrowser& B : Browsers) {
    SCOPED_TRACE(B.Name);
    MakeFolder();
    for (const TCase& Case : Cases) {
      SCOPED_TRACE(Case.Row);
      Show(B);
      const int32_t Row = RowOf(B, Case.Row); // the navigation row "\" comes before the file
      if (!B.FolderRows && !Case.Asks) {
        EXPECT_EQ(Row, -1) << "its file list holds only files";
        continue;
      }
      ASSERT_GE(Row, 0);
      EXPECT_EQ(KindOf(B, Row) == DirCache::ftDIRECTORY, !Case.Asks);
      Select(B.FileList(), Row);
      PressDelete();
      EXPECT_EQ(Question(), Case.Asks ? "Delete file?" : "");
      if (Dialog::Count > 0) Answer(true);
      EXPECT_EQ(Dialog::Count, 0);
      if (Case.Asks) {
        EXPECT_EQ(KindAt(Folder + "/" + Case.Row), 0u);
      }
      EXPECT_EQ(RowOf(B, Case.Row) >= 0, !Case.Asks) << "the listing is read again";
    }
    // The drive list on its first place ("/"), the folder list on "..".
    for (TCustomListBox* List : B.OtherLists()) {
      List->SetFocus();
      List->ItemIndex = List == B.OtherLists().front() ? 0 : 1;
      PressDelete();
      EXPECT_EQ(Dialog::Count, 0) << List->Items.at(size_t(List->ItemIndex));
      Dialog::Done();
    }
    EXPECT_EQ(KindAt(Folder + "/empty"), S_IFDIR);
    EXPECT_EQ(KindAt(Folder + "/linked"), S_IFLNK);
    EXPECT_EQ(KindAt(Folder + "/\\"), S_IFREG);
    EXPECT_EQ(KindAt(Outside + "/target.mod"), S_IFREG);
    EXPECT_EQ(KindAt(Folder), S_IFDIR);
  }
}

// A file that was asked about and then replaced before OK stays replaced: the path is
// looked at again when OK is pressed, the status line says it is no file, and the
// listing shows what is there now.
TEST_F(BrowserDelete, WhatReplacedTheFileBeforeOKStays) {
  struct TCase {
    const char* Name;
    void (*Replace)(const std::string& Path, const std::string& Outside);
    mode_t Kind;
    bool ListedAsFolder; // by a browser that lists folders
  };
  const TCase Cases[] = {
      {"an empty folder", [](const std::string& Path, const std::string&) { std::filesystem::create_directory(Path); },
       S_IFDIR, true},
      {"a link to a folder",
       [](const std::string& Path, const std::string& Outside) {
         ASSERT_EQ(::symlink(Outside.c_str(), Path.c_str()), 0);
       },
       S_IFLNK, true},
      {"a dangling link",
       [](const std::string& Path, const std::string& Outside) {
         ASSERT_EQ(::symlink((Outside + "/missing").c_str(), Path.c_str()), 0);
       },
       S_IFLNK, false},
      {"a pipe", [](const std::string& Path, const std::string&) { ASSERT_EQ(::mkfifo(Path.c_str(), 0644), 0); },
       S_IFIFO, false},
  };
  const std::string Path = Folder + "/swap.mod";
  for (const TBrowser& B : Browsers) {
    SCOPED_TRACE(B.Name);
    for (const TCase& Case : Cases) {
      SCOPED_TRACE(Case.Name);
      MakeFolder();
      ASSERT_TRUE(TestSupport::WriteFileBytes(Path, "a file for now"));
      Show(B);
      Select(B.FileList(), RowOf(B, "swap.mod"));
      PressDelete();
      ASSERT_EQ(Question(), "Delete file?");
      ASSERT_TRUE(std::filesystem::remove(Path));
      Case.Replace(Path, Outside);
      Globals::StatusMessage.clear();
      Answer(true);
      EXPECT_EQ(KindAt(Path), Case.Kind);
      EXPECT_EQ(KindAt(Outside + "/target.mod"), S_IFREG);
      EXPECT_EQ(Globals::StatusMessage, BrowserInput::DeleteRefusedMessage(Path));
      const int32_t Row = RowOf(B, "swap.mod");
      EXPECT_EQ(Row >= 0, B.FolderRows && Case.ListedAsFolder) << "the listing is read again";
      if (Row >= 0) {
        EXPECT_EQ(KindOf(B, Row), DirCache::ftDIRECTORY);
      }
    }
  }
}

} // namespace

} // namespace BrowserDeleteTest
