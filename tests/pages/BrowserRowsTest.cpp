// The browsers' row machinery: mask lists, the sort (rows keep their own values), the
// size, date and time texts, folder listing and the folder moves, and the places of
// the drive list.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "foundation/QuvaUtils.h"
#include "pages/browser/BrowserRows.h"
#include "pages/loadsave/PageLoadSaveModule.h"
#include "tests/TestSupport.h"

namespace BrowserRowsTest {

namespace {

using namespace BrowserRows;
using Strings = std::vector<std::string>;

// Packs a moment into the DOS layout, date in the upper 16 bits and time in the lower. Years count
// from 1980 and seconds are halved, so an odd second is lost. 5 February 2015 at 12:00 gives date
// 35 << 9 | 2 << 5 | 5 = 0x4645 and time 0x6000, together 0x46456000. Nothing is range-checked,
// which lets the text cases below pass month 0 or 13.
int32_t DOSTime(int32_t Year, int32_t Month, int32_t Day, int32_t Hour, int32_t Minute, int32_t Second) {
  const uint32_t Date = uint32_t((Year - 1980) << 9 | Month << 5 | Day);
  const uint32_t Time = uint32_t(Hour << 11 | Minute << 5 | Second / 2);
  return int32_t(Date << 16 | Time);
}

TEST(BrowserMasks, ListsSplitAtCommasFirstThenSemicolons) {
  struct TCase {
    std::string List;
    Strings Masks;
  };
  // In the first case the comma wins and the semicolon stays inside the first mask; without a
  // comma the semicolon separates. Blanks and tabs around a mask are trimmed, empty pieces are
  // dropped, and masks come back upper-cased.
  const TCase Cases[] = {
      {"*.MOD;*.S3M,*.XM", {"*.MOD;*.S3M", "*.XM"}},
      {"*.mod; *.s3m", {"*.MOD", "*.S3M"}},
      {"  *.it ,\t*.xm ,", {"*.IT", "*.XM"}},
      {"", {}},
      {" , ;", {}},
  };
  for (const TCase& Case : Cases) EXPECT_EQ(SplitMasks(Case.List), Case.Masks) << Case.List;
  // An empty mask list matches no file, rather than every file.
  EXPECT_FALSE(MatchesMasks("song.it", SplitMasks("")));
}

TEST(BrowserMasks, TheDefaultListTakesBothCasesAndLeavesOtherFiles) {
  const Strings Masks = SplitMasks(PageLoadSaveModule::DefaultMask);
  // Pins the length of the default list, so adding or removing a mask means changing this number
  // too.
  EXPECT_EQ(Masks.size(), 33u);
  for (const char* Name : {"song.modz", "SONG.MODZ", "a.It", "b.xm", "tune.669", "x.zip", "z.midi"})
    EXPECT_TRUE(MatchesMasks(Name, Masks)) << Name;
  // A mask has to reach the end of the name, so "song.mod.bak" is no module, and "wav" lacks the
  // dot.
  for (const char* Name : {"song.txt", "song.mod.bak", "wav"}) EXPECT_FALSE(MatchesMasks(Name, Masks)) << Name;
  // Sets and negated sets, upper-cased on both sides.
  EXPECT_TRUE(MatchesMasks("s1.it", SplitMasks("s[0-9].it")));
  // Upper-casing the name alone would let this match, because "A" is not in the excluded set "a".
  EXPECT_FALSE(MatchesMasks("sa.it", SplitMasks("s[^a].it")));
  EXPECT_TRUE(HasWildcard("*.XM") && HasWildcard("a[") && !HasWildcard("../song.it"));
}

TEST(BrowserSort, RowsAreSortedByNameWithTheirOwnValues) {
  TRows Rows;
  // Each value follows from the letter: "a" (97) gives size 9700 and year 2000, "b" gives 9800 and
  // 2001. No two rows share a value, so one that strays to another row in the sort shows up.
  for (char C = 'a'; C <= 'j'; ++C) {
    TBrowserRow Row;
    Row.Item = std::string(1, C) + ".it";
    Row.FileSize = C * 100;
    Row.FileTime = DOSTime(2000 + (C - 'a'), 1, 1, 0, 0, 0);
    Row.SongType = uint8_t(C);
    Row.Title = std::string("title ") + C;
    // Comes after the size and time are set, since the texts are made from them.
    FillTexts(Row);
    Rows.push_back(Row);
  }
  // The fixed seed repeats the same shuffles on each run, so a failure can be reproduced.
  std::mt19937 Random(7);
  for (int Round = 0; Round < 20; ++Round) {
    TRows Shuffled = Rows;
    std::shuffle(Shuffled.begin(), Shuffled.end(), Random);
    SortRows(Shuffled);
    for (size_t I = 0; I < Rows.size(); ++I) {
      EXPECT_EQ(Shuffled[I].Item, Rows[I].Item);
      EXPECT_EQ(Shuffled[I].SizeText, Rows[I].SizeText);
      EXPECT_EQ(Shuffled[I].DateText, Rows[I].DateText);
      EXPECT_EQ(Shuffled[I].SongType, Rows[I].SongType);
      EXPECT_EQ(Shuffled[I].Title, Rows[I].Title);
    }
  }
  // Case does not order names; byte order of the upper-cased texts does.
  Strings Names = {"b", "_x", "A", "a2", "B1", "Zeta", "zed"};
  SortNames(Names);
  // "_" (0x5F) comes after "Z" (0x5A) but before "a" (0x61), so its last place shows that names
  // are compared in upper case, not lower.
  EXPECT_EQ(Names, (Strings{"A", "a2", "b", "B1", "zed", "Zeta", "_x"}));
  Strings Empty;
  SortNames(Empty);
  EXPECT_TRUE(Empty.empty());
}

TEST(BrowserTexts, SizeDateAndTime) {
  struct TCase {
    int32_t Time;
    std::string Date, Clock;
  };
  // The hour is shown modulo 12, so noon and midnight both read 00 and differ only in pm and am.
  // Second 9 reads 08 because it was packed as 4. A month outside 1 to 12 leaves the month name
  // and the weekday empty.
  const TCase Cases[] = {
      {DOSTime(2015, 2, 5, 12, 0, 0), "February 5, 2015 (Thursday)", "00:00:00pm"},
      {DOSTime(2015, 2, 5, 0, 0, 0), "February 5, 2015 (Thursday)", "00:00:00am"},
      {DOSTime(1980, 1, 1, 23, 59, 58), "January 1, 1980 (Tuesday)", "11:59:58pm"},
      {DOSTime(2000, 2, 29, 11, 7, 9), "February 29, 2000 (Tuesday)", "11:07:08am"},
      {DOSTime(2024, 12, 31, 13, 5, 6), "December 31, 2024 (Tuesday)", "01:05:06pm"},
      {DOSTime(2001, 13, 1, 0, 0, 0), " 1, 2001 ()", "00:00:00am"},
      {DOSTime(2001, 0, 1, 0, 0, 0), " 1, 2001 ()", "00:00:00am"},
  };
  for (const TCase& Case : Cases) {
    EXPECT_EQ(DateText(Case.Time), Case.Date);
    EXPECT_EQ(TimeText(Case.Time), Case.Clock);
  }
  EXPECT_EQ(SizeText(1234), "1234 bytes");
  EXPECT_EQ(SizeText(0), "0 bytes");
  // The value is above INT32_MAX (2147483647), so a 32-bit signed size would not hold it.
  EXPECT_EQ(SizeText(2'200'000'000), "2200000000 bytes") << "a file of 2 GiB or more";
}

// The libraries' size column: every size fits its six cells with a unit, and as sizes
// grow across the units' edges the text never reads smaller (unit first, then number).
TEST(BrowserTexts, ColumnSizesFitSixCellsAndKeepTheirOrder) {
  const std::string Units = "kMGTPE";
  // Turns "97M" into the pair {1, 97}. Pairs compare by unit first, so 97M ranks above 99999k,
  // which is {0, 99999}.
  const auto Reading = [&](const std::string& Text) {
    const size_t Unit = Units.find(Text.empty() ? '?' : Text.back());
    return std::pair{Unit, std::stoull(Text.substr(0, Text.size() - 1))};
  };
  const uint64_t KiB = 1024, MiB = KiB << 10, GiB = MiB << 10;
  struct TCase {
    uint64_t Bytes;
    const char* Shown; // nullptr: only width and order are checked
  };
  // Sizes are rounded down, and the next unit starts at 100000 of the smaller one, not at 1024:
  // 99999 KiB and 1023 bytes still read 99999k, while 100000 KiB are 97.6 MiB and read 97M. The
  // largest 64-bit size is just under 16384 PiB, so it stays in P.
  const TCase Cases[] = {
      {0, "0k"},
      {KiB - 1, "0k"},
      {KiB, "1k"},
      {99999 * KiB + KiB - 1, "99999k"},
      {100000 * KiB, "97M"},
      {150'000'000, "143M"},
      {1'500'000'000, "1430M"},
      {uint64_t(INT32_MAX), "2047M"},
      {uint64_t(UINT32_MAX), "4095M"},
      {99999 * MiB + MiB - 1, "99999M"},
      {100000 * MiB, "97G"},
      {100000 * GiB, "97T"},
      {UINT64_MAX, "16383P"},
  };
  std::vector<uint64_t> Sizes;
  for (const TCase& Case : Cases) {
    EXPECT_EQ(ColumnSizeText(Case.Bytes), Case.Shown) << Case.Bytes;
    Sizes.push_back(Case.Bytes);
  }
  // Sizes around every power of two and in steps of about 3 %, in order.
  for (int32_t Shift = 0; Shift < 64; ++Shift)
    for (int64_t Near : {-1, 0, 1}) Sizes.push_back((uint64_t(1) << Shift) + uint64_t(Near));
  // The bound keeps the last step, which adds a 32nd and one, from wrapping past UINT64_MAX to a
  // small size and looping on.
  for (uint64_t Size = 1; Size < UINT64_MAX / 33 * 32; Size += Size / 32 + 1) Sizes.push_back(Size);
  std::sort(Sizes.begin(), Sizes.end());
  // The pair for "0k", so the smallest size, 0, passes the first comparison.
  std::pair<size_t, unsigned long long> Last{0, 0};
  for (uint64_t Size : Sizes) {
    const std::string Text = ColumnSizeText(Size);
    ASSERT_LE(Text.size(), 6u) << Size;
    const auto Now = Reading(Text);
    // Checked before the order, because npos is the largest size_t and an unknown unit would pass
    // as a bigger size.
    ASSERT_NE(Now.first, std::string::npos) << Text;
    ASSERT_GE(Now, Last) << Size << " reads " << Text;
    Last = Now;
  }
}

TEST(BrowserFolders, MovesOfTheDirectoryList) {
  struct TCase {
    std::string From, Entry, To;
  };
  // The closing slash of the start folder is optional, and results end in one. ".." at the root
  // stays there. The relative "mods" has no parent in its text, so ".." is appended instead of
  // cutting a part off.
  const TCase Cases[] = {
      {"/home/u/mods/", "..", "/home/u/"}, {"/home/u/mods", "..", "/home/u/"}, {"/home/", "..", "/"},
      {"/", "..", "/"},                    {"/home/u/", "\\", "/"},            {"/home/u", "sub", "/home/u/sub/"},
      {"/", "etc", "/etc/"},               {"mods", "..", "mods/../"},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(EnterFolder(Case.From, Case.Entry), Case.To) << Case.From << " + " << Case.Entry;
}

TEST(BrowserFolders, ListingLeavesOutFoldersHiddenFilesAndOtherMasks) {
  TestSupport::TempDir Temp;
  // Each file holds its own name as content, which is where the size of 4 for b.it below comes
  // from.
  for (const char* Name : {"b.it", "A.xm", "song.modz", "SONG.MODZ", "notes.txt", ".hidden.it"})
    ASSERT_TRUE(TestSupport::WriteFileBytes(Temp.File(Name), Name));
  // "dir.it" fits a file mask, so only its being a folder keeps it out of the file rows.
  for (const char* Name : {"sub", "Alpha", ".git", "dir.it"}) std::filesystem::create_directory(Temp.File(Name));
  // A link to a folder is a folder; a link to a file or to nothing is not.
  std::filesystem::create_directory_symlink(Temp.File("sub"), Temp.File("linked"));
  std::filesystem::create_symlink(Temp.File("b.it"), Temp.File("file-link"));
  std::filesystem::create_symlink(Temp.File("gone"), Temp.File("dangling"));
  TRows Rows = ListFiles(Temp.Path(), SplitMasks(PageLoadSaveModule::DefaultMask));
  SortRows(Rows);
  Strings Names;
  for (const TBrowserRow& Row : Rows) Names.push_back(Row.Item);
  // The count of four needs a file system that tells case apart; otherwise the second case twin
  // would overwrite the first.
  ASSERT_EQ(Names.size(), 4u);
  EXPECT_EQ(Names[0], "A.xm");
  EXPECT_EQ(Names[1], "b.it");
  // The case twins are both there, in either order.
  EXPECT_EQ(QuvaUtils::UpperCase(Names[2]), "SONG.MODZ");
  EXPECT_EQ(QuvaUtils::UpperCase(Names[3]), "SONG.MODZ");
  EXPECT_NE(Names[2], Names[3]);
  EXPECT_EQ(Rows[1].FileSize, 4);
  // The navigation rows stay in front of the sorted names, and hidden ".git" is left out.
  EXPECT_EQ(ListFolders(Temp.Path()), (Strings{"\\", "..", "Alpha", "dir.it", "linked", "sub"}));
  // The root has no way up; a folder that cannot be read lists nothing.
  const Strings Root = ListFolders("/");
  EXPECT_TRUE(std::find(Root.begin(), Root.end(), "..") == Root.end());
  EXPECT_TRUE(ListFiles(Temp.File("missing"), SplitMasks("*")).empty());
  // The navigation rows remain even here, so the user can still leave the folder.
  EXPECT_EQ(ListFolders(Temp.File("missing")), (Strings{"\\", ".."}));
}

TEST(BrowserPlaces, RootHomeAndMountedVolumesByName) {
  TestSupport::TempDir Temp;
  const std::string Media = Temp.File("media"), Home = Temp.File("musician");
  for (const std::string& Dir : {Media, Media + "/USB-STICK-LONG", Media + "/cdrom", Home})
    std::filesystem::create_directory(Dir);
  // The 8 limits the shown name only: "USB-STICK-LONG" becomes "USB-STIC" while its path stays
  // whole. The missing second media folder adds no place. Volumes are sorted without regard to
  // case, as byte order would put "USB" before "cdrom".
  const std::vector<TPlace> List = Places(Home, {Media, Temp.File("nothing")}, 8);
  ASSERT_EQ(List.size(), 4u);
  EXPECT_EQ(List[0].Name, "/");
  EXPECT_EQ(List[1].Name, "musician");
  EXPECT_EQ(List[1].Path, Home + "/");
  EXPECT_EQ(List[2].Name, "cdrom");
  EXPECT_EQ(List[3].Name, "USB-STIC");
  EXPECT_EQ(List[3].Path, Media + "/USB-STICK-LONG/");
  // "/" contains this path as well, but the deeper place is chosen.
  EXPECT_EQ(PlaceOf(List, Media + "/cdrom/sub"), 2);
  // Home is found without the closing slash that its place's path carries.
  EXPECT_EQ(PlaceOf(List, Home), 1);
  // A path below no other place falls back to the root, index 0.
  EXPECT_EQ(PlaceOf(List, "/usr/share"), 0);
}

} // namespace

} // namespace BrowserRowsTest
