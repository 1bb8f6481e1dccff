// Tests of the bounded byte cursor: short reads, chunk windows, byte orders and streams that must not grow.
#include "foundation/QuvaByteCursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/StopCheck.h"

namespace QuvaByteCursorTest {

namespace {

// Builds small streams byte by byte and reads them through cursors, which see a fixed window of a
// stream. Reads past a window must deliver what is there, fill the rest with zeros and set Short,
// while the stream keeps its size. Chunks are cursors cut from a parent, which moves past them,
// and records are read by the same rules through FromBytes. The last test repeats the short read
// on a real file.
void Fill(TQuvaStream& S, std::initializer_list<int> Values) {
  for (int V : Values) S.WriteByte(static_cast<uint8_t>(V));
}

TEST(QuvaByteCursor, DecodesBothByteOrders) {
  TQuvaStream S;
  Fill(S, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0});
  TQuvaByteCursor C(S);
  // Each read moves the cursor: LE16 takes 12 34 as 0x3412, then BE16 takes 56 78 as 0x5678.
  EXPECT_EQ(C.LE16(), 0x3412);
  EXPECT_EQ(C.BE16(), 0x5678);
  C.Seek(0);
  EXPECT_EQ(C.LE32(), 0x78563412u);
  EXPECT_EQ(C.BE32(), 0x9ABCDEF0u);
  C.Seek(0);
  EXPECT_EQ(C.LE64(), 0xF0DEBC9A78563412ull);
  EXPECT_FALSE(C.Short());

  uint8_t Out[8] = {};
  QuvaBytes::PutLE32(Out, 0x78563412u);
  QuvaBytes::PutBE32(Out + 4, 0x9ABCDEF0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Out), 8), S.GetAsString());
}

TEST(QuvaByteCursor, ShortReadZeroFillsAndNeverGrowsTheStream) {
  TQuvaStream S;
  Fill(S, {1, 2, 3});
  TQuvaByteCursor C(S);
  // The nines show that the missing bytes are really overwritten with zeros, not just left alone.
  uint8_t Buffer[5] = {9, 9, 9, 9, 9};
  EXPECT_FALSE(C.Read(Buffer, 5));
  EXPECT_EQ(Buffer[0], 1);
  EXPECT_EQ(Buffer[2], 3);
  EXPECT_EQ(Buffer[3], 0);
  EXPECT_EQ(Buffer[4], 0);
  EXPECT_TRUE(C.Short());
  EXPECT_TRUE(C.AtEnd());
  EXPECT_EQ(C.LE16(), 0); // past the end: zeros
  EXPECT_FALSE(C.Skip(1));
  // Position 3 is the last valid one here. SetPosition on the stream itself would grow it to 4
  // instead.
  EXPECT_FALSE(C.Seek(4));
  EXPECT_EQ(S.GetSize(), 3);

  // A window asked beyond the stream is cut and says so.
  TQuvaByteCursor Far(S, 2, 100);
  // Of the three bytes only the one at offset 2 lies in the window; Declared still tells the 100
  // that were asked for.
  EXPECT_EQ(Far.Size(), 1);
  EXPECT_EQ(Far.Declared(), 100);
  EXPECT_TRUE(Far.IsCut());
  TQuvaByteCursor Beyond(S, 50, 4);
  EXPECT_EQ(Beyond.Size(), 0);
  EXPECT_EQ(Beyond.U8(), 0);
  EXPECT_EQ(S.GetSize(), 3);
}

// The zeros after a short read of a load that was stopped (the stream's stop check)
// cover one block at most: a stopped load makes no pass over a large buffer it will not
// use.
TEST(QuvaByteCursor, AStoppedLoadFillsOneBlockAfterAShortReadAtMost) {
  // Refuses at the first question and counts the questions, so the test sees how soon the filling
  // gives up.
  struct TStopped final : StopCheck::TCheck {
    bool GoOn(StopCheck::TStage, int64_t) override {
      ++Asked;
      return false;
    }
    int32_t Asked = 0;
  };
  TQuvaStream S;
  Fill(S, {1, 2, 3});
  constexpr int64_t Block = StopCheck::BlockBytes;
  // Three blocks leave room to tell a fill that stops after one block from a full one; 0xAA marks
  // bytes never written.
  std::vector<uint8_t> Buffer(3 * Block, 0xAA);
  for (const bool Stopped : {false, true}) {
    SCOPED_TRACE(Stopped ? "stopped" : "going on");
    std::fill(Buffer.begin(), Buffer.end(), 0xAA);
    TStopped Check;
    S.Stop = Stopped ? &Check : nullptr;
    TQuvaByteCursor C(S);
    EXPECT_FALSE(C.Read(Buffer.data(), int64_t(Buffer.size())));
    EXPECT_EQ(Buffer[2], 3);
    EXPECT_EQ(Buffer[3], 0);
    // Three data bytes come first, so the first block of zeros covers indexes 3 to 2 + Block, and
    // 3 + Block is the first byte of the second.
    EXPECT_EQ(Buffer[2 + Block], 0) << "the first block is filled";
    EXPECT_EQ(Buffer[3 + Block], Stopped ? 0xAA : 0);
    EXPECT_EQ(Buffer.back(), Stopped ? 0xAA : 0);
    EXPECT_EQ(Check.Asked, Stopped ? 1 : 0);
  }
}

TEST(QuvaByteCursor, ChunksStayInsideTheirWindow) {
  TQuvaStream S;
  Fill(S, {4, 0, 0, 0, 10, 11, 12, 13, 99});
  TQuvaByteCursor File(S);
  // The length reads as 4, so the chunk covers stream offsets 4 to 7 and the parent goes on at 8.
  const uint32_t Length = File.LE32();
  TQuvaByteCursor Body = File.Chunk(Length);
  EXPECT_EQ(File.Position(), 8);
  EXPECT_EQ(File.U8(), 99);
  uint8_t Two[2];
  EXPECT_TRUE(Body.Read(Two, 2));
  // Counted from the start of the stream, not of the chunk: 4 + 2.
  EXPECT_EQ(Body.StreamPosition(), 6);
  EXPECT_EQ(Body.LE16(), 13 * 256 + 12);
  EXPECT_EQ(Body.U8(), 0) << "the byte after the chunk is not the chunk's";
  EXPECT_TRUE(Body.Short());

  // A chunk longer than its parent's rest keeps only the parent's bytes.
  TQuvaByteCursor Parent(S, 0, 6);
  Parent.Skip(4);
  // The parent's window ends at offset 6 and it stands at 4, so two of the ten bytes are left.
  TQuvaByteCursor Long = Parent.Chunk(10);
  EXPECT_EQ(Long.Size(), 2);
  EXPECT_TRUE(Long.IsCut());
  EXPECT_TRUE(Parent.AtEnd());

  uint8_t At[3];
  EXPECT_TRUE(File.ReadAt(4, At, 3));
  EXPECT_EQ(At[2], 12);
  EXPECT_FALSE(File.ReadAt(8, At, 2));
  EXPECT_EQ(At[0], 99);
  EXPECT_EQ(At[1], 0);
}

// A record as the format headers hold theirs: a word and a text field.
struct TTestRecord {
  // Must match the bytes FromBytes and ToBytes touch, here 2 for the word and 3 for the text.
  static constexpr int32_t ByteSize = 5;
  uint16_t Word = 0;
  uint8_t Text[3] = {};
  void FromBytes(const uint8_t* B) {
    Word = QuvaBytes::GetLE16(B);
    QuvaBytes::GetBytes(Text, B + 2);
  }
  void ToBytes(uint8_t* B) const {
    QuvaBytes::PutLE16(B, Word);
    QuvaBytes::PutBytes(B + 2, Text);
  }
};

TEST(QuvaByteCursor, RecordsReadWholeOrFromZeroFilledRest) {
  TQuvaStream S;
  Fill(S, {0x34, 0x12, 'a', 'b', 'c', 0x78, 0x56, 'x'});
  TQuvaByteCursor C(S);
  TTestRecord R;
  EXPECT_TRUE(C.ReadRecord(R));
  EXPECT_EQ(R.Word, 0x1234);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(R.Text), 3), "abc");
  EXPECT_EQ(C.Position(), 5);
  // Three bytes remain for a record of five: 78 56 fill the word, 'x' starts the text and two
  // zeros complete it.
  EXPECT_FALSE(C.ReadRecord(R));
  EXPECT_EQ(R.Word, 0x5678);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(R.Text), 3), std::string("x\0\0", 3));
  EXPECT_TRUE(C.Short());

  TQuvaByteCursor Again(S);
  EXPECT_TRUE(Again.ReadRecordAt(0, R));
  EXPECT_EQ(R.Word, 0x1234);
  EXPECT_EQ(Again.Position(), 0);
  EXPECT_FALSE(Again.ReadRecordAt(9, R)); // beyond the end: all zeros
  EXPECT_EQ(R.Word, 0);
  EXPECT_EQ(R.Text[0], 0);

  uint8_t Out[TTestRecord::ByteSize];
  TTestRecord Written;
  Written.Word = 0xBEEF;
  std::memcpy(Written.Text, "xyz", 3);
  Written.ToBytes(Out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Out), 5), "\xEF\xBE" "xyz");
  EXPECT_EQ(S.GetSize(), 8);
}

TEST(QuvaByteCursor, FileStreamIsNeverExtended) {
  char Name[] = "/tmp/ombri-cursor-XXXXXX";
  const int Handle = mkstemp(Name);
  ASSERT_GE(Handle, 0);
  ASSERT_EQ(write(Handle, "abc", 3), 3);
  close(Handle);
  {
    TQuvaFileStream F(Name);
    // The window starts at 'b' and declares ten bytes, but the file holds only two from there.
    TQuvaByteCursor C(F, 1, 10);
    char Buffer[4];
    EXPECT_FALSE(C.Read(Buffer, 4));
    EXPECT_EQ(std::string(Buffer, 2), "bc");
    EXPECT_EQ(Buffer[2], 0);
    EXPECT_EQ(F.GetSize(), 3);
  }
  std::remove(Name);
}

} // namespace

}  // namespace QuvaByteCursorTest
