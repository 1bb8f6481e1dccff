// Tests of the plugin cache: the file's byte layout, refusals, truncation, the string-length guard and the name index.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "foundation/QuvaStream.h"
#include "plugins/EnginePluginList.h"

namespace EnginePluginListTest {

namespace {

// Builds images of the plugin cache byte by byte and checks what TEnginePluginList makes of them.
// TBytes appends fields and returns itself, so calls chain in file order; Header and Entry compose
// whole images, and Load hands them to a list through a memory stream. A failed load keeps the
// entries it reached, and their Valid flag decides whether the next save writes them. TwoEntries
// is the shared sample that the tests cut, extend and load again.
struct TBytes {
  std::string S;
  TBytes& Raw(const std::string& T) {
    S += T;
    return *this;
  }
  TBytes& U8(uint8_t V) {
    S.push_back(char(V));
    return *this;
  }
  // Lowest byte first, so -2 becomes FE FF FF FF. The cast to uint32_t makes the shift of a
  // negative value plain bit movement.
  TBytes& I32(int32_t V) {
    for (int I = 0; I < 4; ++I) U8(uint8_t(uint32_t(V) >> (8 * I)));
    return *this;
  }
  TBytes& Str(const std::string& T) { return I32(int32_t(T.size())).Raw(T); }
  TBytes& Entry(const std::string& File, int32_t V1, int32_t V2, uint8_t Flag, int32_t V3, const std::string& T1,
                const std::string& T2) {
    return Str(File).I32(V1).I32(V2).U8(Flag).I32(V3).Str(T1).Str(T2);
  }
};

std::string Header(int32_t Version, int32_t Count) { return TBytes().Raw("QVXC").I32(Version).I32(Count).S; }

bool Load(TEnginePluginList& List, const std::string& Bytes) {
  TQuvaStream S;
  S.SetAsString(Bytes);
  S.Seek(0);
  return List.LoadFromStream(&S);
}

// 98 bytes: a header of 12, then entries of 25 + 17 + 5 = 47 and 25 + 5 + 9 = 39. The fixed 25 are
// three string lengths, three integers and a byte. Each entry has one empty text, so zero lengths
// are read too.
const std::string TwoEntries = Header(1, 2) + TBytes()
                                                  .Entry("/usr/lib/vst/A.so", 7, -2, 1, 9, "Alpha", "")
                                                  .Entry("B.dll", -1, -1, 0, 0, "", "Beta text")
                                                  .S;

TEST(EnginePluginList, ReadsTheLayoutAndRefusesOthers) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    bool Result;
    int32_t Entries;
  };
  // A bad length still leaves its entry in the list, hence 1, while a third entry with no bytes at
  // all adds none, hence 2. The name of length 0x7FFFFFF0 would start at offset 16, and their sum,
  // 0x80000000, is one more than a signed 32-bit integer holds.
  const TCase Cases[] = {
      {"count 0", Header(1, 0), true, 0},
      {"two entries", TwoEntries, true, 2},
      {"version 2", Header(2, 0), false, 0},
      {"another magic", TBytes().Raw("QVXD").I32(1).I32(0).S, false, 0},
      {"empty", "", false, 0},
      {"no count", TBytes().Raw("QVXC").I32(1).S, false, 0},
      {"count beyond the entries", Header(1, 3) + TwoEntries.substr(12), false, 2},
      {"negative file name length", Header(1, 1) + TBytes().I32(-1).S, false, 1},
      {"file name length beyond the data", Header(1, 1) + TBytes().I32(0x7FFFFFF0).Raw("abc").S, false, 1},
      {"text length beyond the data",
       Header(1, 1) + TBytes().Str("x").I32(0).I32(0).U8(0).I32(0).I32(0x40000000).S, false, 1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEnginePluginList List;
    EXPECT_EQ(Load(List, C.Bytes), C.Result);
    EXPECT_EQ(List.GetCount(), C.Entries);
  }

  TEnginePluginList List;
  ASSERT_TRUE(Load(List, TwoEntries));
  const TEnginePluginListItem* A = List.GetItem(0);
  EXPECT_EQ(A->FileName, "/usr/lib/vst/A.so");
  EXPECT_EQ(A->Value1, 7);
  EXPECT_EQ(A->Value2, -2);
  EXPECT_EQ(A->Flag, 1);
  EXPECT_EQ(A->Value3, 9);
  EXPECT_EQ(A->Text1, "Alpha");
  EXPECT_TRUE(A->Valid); // read whole: the next save keeps it
  EXPECT_EQ(List.GetItem(1)->Text2, "Beta text");
  EXPECT_EQ(List.GetItem(2), nullptr);
  // Loading appends.
  ASSERT_TRUE(Load(List, TwoEntries));
  EXPECT_EQ(List.GetCount(), 4);
}

TEST(EnginePluginList, EveryTruncationKeepsWhatWasRead) {
  for (size_t Length = 0; Length < TwoEntries.size(); ++Length) {
    SCOPED_TRACE(Length);
    TEnginePluginList List;
    EXPECT_FALSE(Load(List, TwoEntries.substr(0, Length)));
    EXPECT_LE(List.GetCount(), 2);
    // Lengths 95 to 97 cut into the last three letters of the final text, long after the second
    // file name was read.
    if (Length > TwoEntries.size() - 4) {
      ASSERT_EQ(List.GetCount(), 2);
      EXPECT_EQ(List.GetItem(1)->FileName, "B.dll");
    }
  }
}

TEST(EnginePluginList, SavingKeepsOnlyValidEntriesInTheLayout) {
  // Entries read from the cache stay in it: a load then a save writes them back.
  TEnginePluginList List;
  const std::string ThreeEntries =
      Header(1, 3) + TwoEntries.substr(12) + TBytes().Entry("C.so", 0, 0, 0, 0, "", "").S;
  ASSERT_TRUE(Load(List, ThreeEntries));
  ASSERT_EQ(List.GetCount(), 3);
  TQuvaStream Out;
  ASSERT_TRUE(List.SaveToStream(&Out));
  EXPECT_EQ(Out.GetAsString(), ThreeEntries);

  // An entry not marked valid (made during the run, or cut short in the file) is dropped.
  List.Clear();
  ASSERT_TRUE(Load(List, TwoEntries));
  List.GetItem(0)->Valid = false;
  // A new entry starts out not valid, so it is dropped along with the first one and the written
  // count is 1, not 3.
  List.AddItem()->FileName = "never checked.so";
  Out.Clear();
  ASSERT_TRUE(List.SaveToStream(&Out));
  EXPECT_EQ(Out.GetAsString(), Header(1, 1) + TBytes().Entry("B.dll", -1, -1, 0, 0, "", "Beta text").S);
  TEnginePluginList Cut;
  EXPECT_FALSE(Load(Cut, TwoEntries.substr(0, TwoEntries.size() - 2)));
  ASSERT_EQ(Cut.GetCount(), 2);
  Out.Clear();
  ASSERT_TRUE(Cut.SaveToStream(&Out));
  // Saving also removes the dropped entries from the list itself, so indexes shift; that is why
  // List holds B.dll at 0 further down.
  EXPECT_EQ(Cut.GetCount(), 1);

  // Through a file, and a missing file.
  TestSupport::TempDir Tmp;
  ASSERT_TRUE(List.SaveToFile(Tmp.File("plugincache.dat")));
  TEnginePluginList Back;
  EXPECT_TRUE(Back.LoadFromFile(Tmp.File("plugincache.dat")));
  EXPECT_EQ(Back.GetItem(0)->FileName, "B.dll");
  EXPECT_FALSE(Back.LoadFromFile(Tmp.File("absent.dat")));

  // A disk that takes nothing more leaves the old cache whole.
  TEnginePluginList Many;
  ASSERT_TRUE(Load(Many, ThreeEntries));
  const std::string Before = TestSupport::ReadFileBytes(Tmp.File("plugincache.dat"));
  // The image needs 127 bytes, so a limit of 16 must make the write fail; the old bytes survive
  // that only if they are not overwritten in place.
  EXPECT_FALSE(TestSupport::WithFileSizeLimit(16, [&] { return Many.SaveToFile(Tmp.File("plugincache.dat")); }));
  EXPECT_EQ(TestSupport::ReadFileBytes(Tmp.File("plugincache.dat")), Before);
}

TEST(EnginePluginList, NamesDifferingInCaseShareAKeyAndTheLaterWins) {
  TEnginePluginList List;
  List.AddItem()->FileName = "/x/Reverb.so";
  List.AddItem()->FileName = "/X/REVERB.SO";
  List.AddItem()->FileName = "/x/Other.so";
  // The names are assigned after AddItem returns, so the index has to be built afterwards.
  List.RebuildIndex();
  EXPECT_EQ(List.IndexOf("/x/reverb.so"), 1);
  EXPECT_EQ(List.IndexOf("/x/OTHER.so"), 2);
  EXPECT_EQ(List.IndexOf("/x/none.so"), -1);
  List.GetItem(2)->Valid = true;
  // Pack drops the two entries without Valid and renews the index by itself: Other.so moves from 2
  // to 0.
  List.Pack();
  EXPECT_EQ(List.GetCount(), 1);
  EXPECT_EQ(List.IndexOf("/x/other.so"), 0);
  EXPECT_EQ(List.IndexOf("/x/reverb.so"), -1);
}

} // namespace

}  // namespace EnginePluginListTest
