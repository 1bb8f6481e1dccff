// Rows from the directory cache against fresh ones: a library lists a folder the same
// whether it examined its files itself or a browser's saved cache tells it what they
// are, whichever browser wrote that cache.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "pages/browser/DirCache.h"
#include "pages/library/LibraryBrowser.h"
#include "pages/library/PageLoadInstrument.h"
#include "pages/library/PageLoadSample.h"
#include "pages/loadsave/PageLoadSaveModule.h"
#include "shell/PageTestSupport.h"
#include "song/formats/EngineFormatIT.h"
#include "tests/TestSupport.h"

namespace BrowserRows {

// Every field, so that a failed comparison says which one differs.
void PrintTo(const TBrowserRow& Row, std::ostream* Out) {
  *Out << "{" << Row.Item << ", time " << Row.FileTime << ", size " << Row.FileSize << ", song type "
       << int32_t(Row.SongType) << ", kind " << int32_t(Row.FileType) << ", format \"" << Row.FormatText
       << "\", title \"" << Row.Title << "\", \"" << Row.SizeText << "\", \"" << Row.DateText << "\", \""
       << Row.TimeText << "\", info \"" << Row.InfoText << "\"}";
}

} // namespace BrowserRows

namespace BrowserCacheRowsTest {

namespace {

using BrowserRows::TBrowserRow;
using BrowserRows::TRows;

// An IT module titled "Kit".
std::string ModuleBytes() {
  TEngineTrack Song;
  Song.NewSong(ettIT);
  Song.Name = "Kit";
  TQuvaStream Out;
  EXPECT_TRUE(SaveIT(Song, Out));
  return Out.GetAsString();
}

// A WAV file of 16 silent 8-bit frames.
std::string WAVBytes() {
  const auto U32 = [](uint32_t V) { return std::string{char(V), char(V >> 8), char(V >> 16), char(V >> 24)}; };
  const std::string Format =
      std::string("\x01\x00\x01\x00", 4) + U32(8000) + U32(8000) + std::string("\x01\x00\x08\x00", 4);
  return "RIFF" + U32(36 + 16) + "WAVEfmt " + U32(16) + Format + "data" + U32(16) + std::string(16, '\x80');
}

// A folder with a file the module browser lists but cannot read (4 KiB of zeros under a
// module's name), a module, a sample file and an instrument file (each a kind only one
// library tells) and a subfolder; every browser starts in it.
class BrowserCacheRows : public PageTestSupport::TPageFixture {
protected:
  void SetUp() override {
    TPageFixture::SetUp();
    DirCache::LoadFrom(File("no-dircache.dat"));
    // Below a folder of its own, so that ".." keeps its time while the cache files
    // beside it come and go.
    Folder = File("top/lib");
    std::filesystem::create_directories(Folder);
    ASSERT_TRUE(TestSupport::WriteFileBytes(Folder + "/zeros.it", std::string(4096, '\0')));
    ASSERT_TRUE(TestSupport::WriteFileBytes(Folder + "/kit.it", ModuleBytes()));
    ASSERT_TRUE(TestSupport::WriteFileBytes(Folder + "/a.wav", WAVBytes()));
    ASSERT_TRUE(TestSupport::WriteFileBytes(Folder + "/b.iti", "IMPI" + std::string(550, '\0')));
    std::filesystem::create_directory(Folder + "/Sub");
    Globals::ModulesDirectory = Globals::SamplesDirectory = Globals::InstrumentsDirectory = Folder;
    CreatePagesOnTheBaseScreen();
  }
  void TearDown() override {
    MainCore::Steps::DestroyPages();
    DirCache::SaveTo(File("unused.dat"), false);
    TPageFixture::TearDown();
  }

  static TBrowserScan& ScanOf(Pages::TPageNumber Page) {
    if (Page == Pages::pgLoadModule) return *PageLoadSaveModule::Scan();
    return *(Page == Pages::pgSampleLibrary ? PageLoadSample::Browser() : PageLoadInstrument::Browser()).Scan;
  }
  // Shows the page, lists its folder again and waits for the check thread to pass every
  // row; its rows then.
  TRows Scanned(Pages::TPageNumber Page) {
    Pages::Show(Page);
    Pages::ReadDirectory(Page, true);
    TBrowserScan& Scan = ScanOf(Page);
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Scan.ScanPending && std::chrono::steady_clock::now() < Deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(Scan.ScanPending) << "the scan did not end within 30 s";
    std::lock_guard<std::recursive_mutex> Guard(Scan.RowLock);
    return Scan.Rows;
  }

  std::string Folder;
};

// Each library's fresh rows, on an empty cache, against its rows on the next start after
// a browser filled the cache and saved it: as the listing builds them from the cache,
// before any file is examined, and once its check thread has passed them. A kind only
// the other library tells reads as unknown, as it does in a fresh listing.
TEST_F(BrowserCacheRows, ALibraryRowFromTheCacheReadsAsAFreshOne) {
  const std::string CacheFile = File("dircache.dat");
  for (const Pages::TPageNumber Reader : {Pages::pgSampleLibrary, Pages::pgInstrumentLibrary}) {
    DirCache::LoadFrom(File("no-dircache.dat"));
    const TRows Fresh = Scanned(Reader);
    ASSERT_EQ(Fresh.size(), 7u); // "\", "..", Sub, a.wav, b.iti, kit.it, zeros.it
    EXPECT_EQ(Fresh[3].FileType, Reader == Pages::pgSampleLibrary ? DirCache::ftSAMPLE : DirCache::ftUNKNOWN);
    EXPECT_EQ(Fresh[4].FileType, Reader == Pages::pgSampleLibrary ? DirCache::ftUNKNOWN : DirCache::ftINSTRUMENT);
    for (const Pages::TPageNumber Writer : {Pages::pgLoadModule, Pages::pgSampleLibrary, Pages::pgInstrumentLibrary}) {
      SCOPED_TRACE("read by page " + std::to_string(Reader) + ", written by page " + std::to_string(Writer));
      DirCache::LoadFrom(File("no-dircache.dat"));
      Scanned(Writer);
      std::filesystem::remove(CacheFile);
      DirCache::SaveTo(CacheFile, true);
      DirCache::LoadFrom(CacheFile);
      ASSERT_GE(DirCache::Count(), 2) << "zeros.it and kit.it are in the saved cache";

      const LibraryBrowser::TRecognise Kinds =
          Reader == Pages::pgSampleLibrary ? LibraryBrowser::SampleFileKind : LibraryBrowser::InstrumentFileKind;
      TRows Listed = LibraryBrowser::ReadFolder(Folder, Kinds);
      LibraryBrowser::SortFolderRows(Listed);
      const TRows Checked = Scanned(Reader);
      for (size_t I = 0; I < Fresh.size(); ++I) {
        SCOPED_TRACE(Fresh[I].Item);
        // A row listed as of unknown kind is examined by the check thread; until then it
        // shows the rest as the fresh row does.
        TBrowserRow Expected = Fresh[I];
        if (Listed.at(I).FileType == DirCache::ftUNKNOWN) Expected.FileType = DirCache::ftUNKNOWN;
        EXPECT_EQ(Listed.at(I), Expected) << "listed from the cache";
        EXPECT_EQ(Checked.at(I), Fresh[I]) << "after the check";
      }
      EXPECT_EQ(Fresh[6].Title, "zeros.it");
    }
  }
}

} // namespace

} // namespace BrowserCacheRowsTest
