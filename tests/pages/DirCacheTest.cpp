// The directory cache: its file byte by byte, damaged files, stale entries and their
// reuse, the save setting, and the table's life between Load and Save.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "pages/browser/DirCache.h"
#include "shell/core/GlobalsConfig.h"
#include "tests/TestSupport.h"

namespace DirCacheTest {

namespace {

using DirCache::TDirCacheEntry;

constexpr int64_t FiveGiB = int64_t(5) << 30;

std::string LE32(uint32_t V) {
  return std::string{char(V & 0xFF), char((V >> 8) & 0xFF), char((V >> 16) & 0xFF), char(V >> 24)};
}

std::string LE64(uint64_t V) { return LE32(uint32_t(V)) + LE32(uint32_t(V >> 32)); }

// A 527-byte record as the file holds it, built here independently of the cache.
std::string Record(bool Valid, const std::string& Format, const std::string& Name, uint8_t FileType,
                   uint8_t SongType, int64_t Size, int32_t Time) {
  std::string R(527, '\0');
  R[0] = Valid ? 1 : 0;
  R[1] = char(Format.size());
  R.replace(2, Format.size(), Format);
  R[257] = char(Name.size());
  R.replace(258, Name.size(), Name);
  R[513] = char(FileType);
  R[514] = char(SongType);
  R.replace(515, 8, LE64(uint64_t(Size)));
  R.replace(523, 4, LE32(uint32_t(Time)));
  return R;
}

// A record of the earlier layout: 523 bytes, the size in 32 bits.
std::string Record523(const std::string& Name, int32_t Size, int32_t Time) {
  std::string R(523, '\0');
  R[0] = 1;
  R[257] = char(Name.size());
  R.replace(258, Name.size(), Name);
  R[513] = char(DirCache::ftINSTRUMENT);
  R.replace(515, 4, LE32(uint32_t(Size)));
  R.replace(519, 4, LE32(uint32_t(Time)));
  return R;
}

std::string Pair(const std::string& Path, const std::string& Rec) { return LE32(uint32_t(Path.size())) + Path + Rec; }

const std::string Header = std::string("OVDC") + LE32(527);

TDirCacheEntry Entry(const std::string& Name, int64_t Size, int32_t Time) {
  TDirCacheEntry E;
  E.FormatText = "Impulse Tracker 2.14";
  E.Name = Name;
  E.FileType = DirCache::ftLIBRARY;
  E.SongType = 4;
  E.FileSize = Size;
  E.FileTime = Time;
  return E;
}

class DirCacheFile : public ::testing::Test {
protected:
  void SetUp() override { DirCache::LoadFrom(Temp.File("missing.dat")); }
  void TearDown() override { DirCache::SaveTo(Temp.File("unused.dat"), false); }
  std::vector<std::string> Paths() {
    std::vector<std::string> List;
    for (int32_t I = 0; I < DirCache::Count(); ++I) List.push_back(DirCache::PathAt(I));
    return List;
  }
  TestSupport::TempDir Temp;
};

TEST_F(DirCacheFile, WritesEveryFieldAtItsPlaceAndReadsItBack) {
  DirCache::Store("/m/a.it", Entry("Alpha", 1234, 0x4A457BC3));
  DirCache::Store("/m/b.xm", Entry("Beta", -5, 7));
  DirCache::Store("/m/c.wav", Entry("Gamma", FiveGiB + 3, 9));
  const std::string File = Temp.File("dircache.dat");
  DirCache::SaveTo(File, true);
  const std::string Want = Header + Pair("/m/a.it", Record(true, "Impulse Tracker 2.14", "Alpha", 2, 4, 1234,
                                                           0x4A457BC3)) +
                           Pair("/m/b.xm", Record(true, "Impulse Tracker 2.14", "Beta", 2, 4, -5, 7)) +
                           Pair("/m/c.wav", Record(true, "Impulse Tracker 2.14", "Gamma", 2, 4, FiveGiB + 3, 9));
  EXPECT_EQ(TestSupport::ReadFileBytes(File), Want);
  // Saved: the table is gone and stays inactive.
  EXPECT_FALSE(DirCache::Active());
  DirCache::Store("/m/c.s3m", Entry("Gamma", 1, 1));
  EXPECT_FALSE(DirCache::Lookup("/m/a.it", 0x4A457BC3, 1234));

  DirCache::LoadFrom(File);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/m/a.it", "/m/b.xm", "/m/c.wav"}));
  const auto Found = DirCache::Lookup("/m/a.it", 0x4A457BC3, 1234);
  ASSERT_TRUE(Found);
  EXPECT_TRUE(Found->Valid);
  EXPECT_EQ(Found->FormatText, "Impulse Tracker 2.14");
  EXPECT_EQ(Found->Name, "Alpha");
  EXPECT_EQ(Found->FileType, DirCache::ftLIBRARY);
  EXPECT_EQ(Found->SongType, 4);
  ASSERT_TRUE(DirCache::Lookup("/m/b.xm", 7, -5));
  // The whole size, not its low 32 bits, tells whether the file changed.
  EXPECT_FALSE(DirCache::Lookup("/m/c.wav", 9, 3));
  DirCache::Store("/m/c.wav", Entry("Gamma", FiveGiB + 3, 9));
  EXPECT_EQ(DirCache::Lookup("/m/c.wav", 9, FiveGiB + 3)->Name, "Gamma");
}

TEST_F(DirCacheFile, DamagedFilesKeepTheirWholeEntriesOnly) {
  const std::string First = Pair("/a", Record(true, "F", "one", 2, 1, 10, 20));
  const std::string Second = Pair("/b", Record(true, "G", "two", 2, 2, 11, 21));
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::vector<std::string> Paths;
  };
  const TCase Cases[] = {
      {"whole", Header + First + Second, {"/a", "/b"}},
      {"cut inside the second record", Header + First + Second.substr(0, 200), {"/a"}},
      {"cut inside the second path", Header + First + Second.substr(0, 5), {"/a"}},
      {"record size 522", std::string("OVDC") + LE32(522) + First, {}},
      {"wrong magic", std::string("OVDX") + LE32(523) + First, {}},
      {"shorter than the header", "OVD", {}},
      {"path length 2^31-1", Header + First + LE32(0x7FFFFFFF) + std::string(600, 'x'), {"/a"}},
      {"negative path length", Header + First + LE32(0xFFFFFFF0u) + std::string(600, 'x'), {"/a"}},
      {"path length 4097", Header + First + Pair(std::string(4097, 'p'), Record(true, "", "", 0, 0, 0, 0)), {"/a"}},
  };
  for (const TCase& Case : Cases) {
    const std::string File = Temp.File("case.dat");
    ASSERT_TRUE(TestSupport::WriteFileBytes(File, Case.Bytes));
    DirCache::LoadFrom(File);
    EXPECT_TRUE(DirCache::Active()) << Case.Name;
    EXPECT_EQ(Paths(), Case.Paths) << Case.Name;
  }
  // The longest path there may be is read.
  const std::string Long = "/" + std::string(4095, 'p');
  ASSERT_TRUE(TestSupport::WriteFileBytes(Temp.File("long.dat"), Header + Pair(Long, Record(true, "", "", 0, 0, 1, 2))));
  DirCache::LoadFrom(Temp.File("long.dat"));
  EXPECT_TRUE(DirCache::Lookup(Long, 2, 1));
}

TEST_F(DirCacheFile, AChangedFileIsStaleAndItsPlaceIsReusedFirst) {
  DirCache::Store("/m/a.it", Entry("A", 100, 1));
  DirCache::Store("/m/b.it", Entry("B", 200, 2));
  DirCache::Store("/m/c.it", Entry("C", 300, 3));
  // Touched files: another time, another size. Each is reported as not cached from then on.
  EXPECT_FALSE(DirCache::Lookup("/m/c.it", 4, 300));
  EXPECT_FALSE(DirCache::Lookup("/m/b.it", 2, 201));
  EXPECT_FALSE(DirCache::Lookup("/m/b.it", 2, 200));
  EXPECT_TRUE(DirCache::Lookup("/m/a.it", 1, 100));
  // New paths take the stale places in table order before the table grows.
  DirCache::Store("/m/new1.it", Entry("N1", 1, 1));
  DirCache::Store("/m/new2.it", Entry("N2", 2, 2));
  DirCache::Store("/m/new3.it", Entry("N3", 3, 3));
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/m/a.it", "/m/new1.it", "/m/new2.it", "/m/new3.it"}));
  // Storing a known path replaces its entry in place.
  DirCache::Store("/m/a.it", Entry("A2", 100, 9));
  EXPECT_EQ(DirCache::Lookup("/m/a.it", 9, 100)->Name, "A2");
  EXPECT_EQ(DirCache::Count(), 4);
  // A save's target is checked again.
  DirCache::Invalidate("/m/new2.it");
  EXPECT_FALSE(DirCache::Lookup("/m/new2.it", 2, 2));
}

// A table of many entries, staled, reused and replaced in no particular order, finds
// each by its path, reuses stale places lowest first, and reads back from its file
// in the same order.
TEST_F(DirCacheFile, ManyEntriesAreFoundByPathThroughReuseAndReload) {
  constexpr int32_t Count = 20000;
  const auto Path = [](int32_t I) { return "/big/" + std::to_string(I) + ".it"; };
  for (int32_t I = 0; I < Count; ++I) DirCache::Store(Path(I), Entry("e" + std::to_string(I), I, 1));
  // Every seventh file changed, visited from the end backwards.
  std::vector<int32_t> Stale;
  for (int32_t I = Count - 1; I >= 0; --I)
    if (I % 7 == 3) {
      EXPECT_FALSE(DirCache::Lookup(Path(I), 1, I + 1));
      Stale.push_back(I);
    }
  std::sort(Stale.begin(), Stale.end());
  // Known paths are replaced in place; new ones fill the stale places lowest first.
  for (int32_t I = 0; I < Count; I += 5) DirCache::Store(Path(I), Entry("r" + std::to_string(I), I, 2));
  // Those replaced in place (every 35th) came back to life.
  std::erase_if(Stale, [](int32_t I) { return I % 5 == 0; });
  for (size_t K = 0; K < Stale.size(); ++K) DirCache::Store("/new/" + std::to_string(K), Entry("n", 1, 1));
  DirCache::Store("/new/last", Entry("n", 1, 1));
  const auto Check = [&](const char* When) {
    ASSERT_EQ(DirCache::Count(), Count + 1) << When;
    for (int32_t I = 0; I < Count; ++I) {
      const auto Found = DirCache::Lookup(Path(I), I % 5 == 0 ? 2 : 1, I);
      if (I % 7 == 3 && I % 5 != 0) {
        EXPECT_FALSE(Found) << When << " " << I; // its place went to a new path
        continue;
      }
      ASSERT_TRUE(Found) << When << " " << I;
      EXPECT_EQ(Found->Name, (I % 5 == 0 ? "r" : "e") + std::to_string(I)) << When;
    }
    for (size_t K = 0; K < Stale.size(); K += 97)
      EXPECT_EQ(DirCache::PathAt(Stale[K]), "/new/" + std::to_string(K)) << When;
    EXPECT_EQ(DirCache::PathAt(Count), "/new/last") << When;
  };
  Check("stored");
  const std::string File = Temp.File("big.dat");
  DirCache::SaveTo(File, true);
  DirCache::LoadFrom(File);
  Check("read back");
  DirCache::Clear();
  EXPECT_FALSE(DirCache::Lookup(Path(1), 1, 1));
  DirCache::Store(Path(1), Entry("again", 1, 1));
  EXPECT_EQ(DirCache::Lookup(Path(1), 1, 1)->Name, "again");
  EXPECT_EQ(DirCache::Count(), 1);
}

// A file that names a path twice: the first entry answers, and once its place is
// taken by another path, the second one does.
TEST_F(DirCacheFile, APathNamedTwiceInTheFileAnswersFromItsFirstEntry) {
  const std::string File = Temp.File("twice.dat");
  ASSERT_TRUE(TestSupport::WriteFileBytes(File, Header + Pair("/a", Record(true, "", "one", 0, 0, 1, 1)) +
                                                    Pair("/b", Record(true, "", "bee", 0, 0, 1, 1)) +
                                                    Pair("/a", Record(true, "", "two", 0, 0, 1, 1))));
  DirCache::LoadFrom(File);
  EXPECT_EQ(DirCache::Lookup("/a", 1, 1)->Name, "one");
  EXPECT_FALSE(DirCache::Lookup("/a", 1, 2));
  DirCache::Store("/c", Entry("sea", 1, 1));
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/c", "/b", "/a"}));
  EXPECT_EQ(DirCache::Lookup("/a", 1, 1)->Name, "two");
  EXPECT_EQ(DirCache::Lookup("/c", 1, 1)->Name, "sea");
}

TEST_F(DirCacheFile, PathsDifferingInCaseAreTwoEntries) {
  DirCache::Store("/m/Song.it", Entry("upper", 1, 1));
  DirCache::Store("/m/song.it", Entry("lower", 1, 1));
  EXPECT_EQ(DirCache::Count(), 2);
  EXPECT_EQ(DirCache::Lookup("/m/Song.it", 1, 1)->Name, "upper");
  EXPECT_EQ(DirCache::Lookup("/m/song.it", 1, 1)->Name, "lower");
  EXPECT_FALSE(DirCache::Lookup("/m/SONG.IT", 1, 1));
}

TEST_F(DirCacheFile, SavingOffLeavesTheFileAndEmptiesTheTable) {
  const std::string File = Temp.File("dircache.dat");
  const std::string Old = Header + Pair("/old", Record(true, "", "kept", 0, 0, 1, 1));
  ASSERT_TRUE(TestSupport::WriteFileBytes(File, Old));
  DirCache::LoadFrom(File);
  DirCache::Store("/new", Entry("N", 1, 1));
  DirCache::SaveTo(File, false);
  EXPECT_EQ(TestSupport::ReadFileBytes(File), Old);
  EXPECT_FALSE(DirCache::Active());
  EXPECT_EQ(DirCache::Count(), 0);
}

// A file of the earlier layout, whose sizes were cut to 32 bits: none of its entries is
// taken (a file of 4 GiB and 100 MiB would match its entry of 100 MiB), and the next
// save writes the file anew.
TEST_F(DirCacheFile, AFileOfTheEarlierLayoutIsRebuilt) {
  constexpr int64_t Size = (int64_t(4) << 30) + (100 << 20);
  const std::string File = Temp.File("dircache.dat");
  ASSERT_TRUE(TestSupport::WriteFileBytes(File, std::string("OVDC") + LE32(523) +
                                                    Pair("/i/big.wav", Record523("stale", int32_t(100 << 20), 5)) +
                                                    Pair("/i/small.xi", Record523("small", 700, 6))));
  DirCache::LoadFrom(File);
  EXPECT_TRUE(DirCache::Active());
  EXPECT_EQ(DirCache::Count(), 0);
  EXPECT_FALSE(DirCache::Lookup("/i/big.wav", 5, 100 << 20));
  EXPECT_FALSE(DirCache::Lookup("/i/small.xi", 6, 700));
  DirCache::Store("/i/big.wav", Entry("fresh", Size, 5));
  DirCache::SaveTo(File, true);
  EXPECT_EQ(TestSupport::ReadFileBytes(File),
            Header + Pair("/i/big.wav", Record(true, "Impulse Tracker 2.14", "fresh", 2, 4, Size, 5)));
  DirCache::LoadFrom(File);
  EXPECT_EQ(DirCache::Lookup("/i/big.wav", 5, Size)->Name, "fresh");
}

TEST_F(DirCacheFile, TheFileLivesBesideTheSettings) {
  const std::string OldProgramDirectory = Globals::ProgramDirectory;
  const bool OldSave = Globals::DirCacheSave;
  Globals::ProgramDirectory = Temp.Path() + "/";
  const std::string File = Temp.File("dircache.dat");
  EXPECT_EQ(DirCache::FileName(), File);
  // Off: nothing is written, not even an empty file.
  Globals::DirCacheSave = false;
  DirCache::Load();
  DirCache::Store("/m/a.it", Entry("A", 1, 2));
  DirCache::Save();
  EXPECT_FALSE(std::filesystem::exists(File));
  Globals::DirCacheSave = true;
  DirCache::Load();
  DirCache::Store("/m/a.it", Entry("A", 1, 2));
  DirCache::Save();
  DirCache::Load();
  EXPECT_EQ(DirCache::Lookup("/m/a.it", 2, 1)->Name, "A");
  Globals::ProgramDirectory = OldProgramDirectory;
  Globals::DirCacheSave = OldSave;
}

TEST_F(DirCacheFile, ClearEmptiesAndLongTextsAreCut) {
  TDirCacheEntry E = Entry(std::string(300, 'n'), 1, 1);
  E.FormatText = std::string(256, 'f');
  DirCache::Store("/x", E);
  const auto Found = DirCache::Lookup("/x", 1, 1);
  ASSERT_TRUE(Found);
  EXPECT_EQ(Found->Name, std::string(255, 'n'));
  EXPECT_EQ(Found->FormatText, std::string(255, 'f'));
  DirCache::Clear();
  EXPECT_EQ(DirCache::Count(), 0);
  EXPECT_TRUE(DirCache::Active());
}

} // namespace

} // namespace DirCacheTest
