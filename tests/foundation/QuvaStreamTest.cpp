// Tests of the memory and file streams: growth, positioning, values, strings, copies and files.
#include "foundation/QuvaStream.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "TestSupport.h"

namespace QuvaStreamTest {

namespace {

// Checks a growing memory stream and the file stream derived from it against the same reading,
// writing and seeking rules. Both keep one position that reads, writes and copies move. The main
// difference is the end: positioning past it extends a memory stream with zeros, while a file
// stream refuses. Failures are reported through returned counts and positions, so the tests
// compare those as well as the bytes. Bytes and Pattern supply the contents, and tables of cases
// drive the seek, value and string tests.
std::string Bytes(std::initializer_list<int> Values) {
  std::string s;
  for (int v : Values) s.push_back(static_cast<char>(v));
  return s;
}

// The factor 7 is odd, so the values repeat only after 256 bytes and a block copied to a slightly
// wrong place would show.
std::string Pattern(size_t Length) {
  std::string s(Length, '\0');
  for (size_t i = 0; i < Length; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return s;
}

// Records the count of bytes each Read delivered.
class TRecordingStream : public TQuvaStream {
public:
  std::vector<int32_t> Reads;
  int32_t Read(void* Buffer, int32_t Count) override {
    // The delivered count is kept, not the requested one, so a short last block appears with its
    // real length.
    const int32_t got = TQuvaStream::Read(Buffer, Count);
    Reads.push_back(got);
    return got;
  }
};

TEST(QuvaStream, GrowsInSteps_AndKeepsTheTailZero) {
  TQuvaStream s;
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.GetCapacity(), 0);
  EXPECT_EQ(s.GetData(), nullptr);

  EXPECT_EQ(s.WriteByte(0xAA), 1);
  EXPECT_EQ(s.GetCapacity(), 65536);
  // With the byte before the loop this makes 65537 bytes, one more than the first 64 KiB step
  // holds, so the last write forces the second step.
  for (int i = 1; i < 65537; ++i) ASSERT_EQ(s.WriteByte(static_cast<uint8_t>(i)), 1);
  EXPECT_EQ(s.GetSize(), 65537);
  EXPECT_EQ(s.GetCapacity(), 131072);
  EXPECT_EQ(s.GetData()[0], 0xAA);
  EXPECT_EQ(s.GetData()[65536], static_cast<uint8_t>(65536));
  for (int i = 65537; i < 131072; ++i) ASSERT_EQ(s.GetData()[i], 0) << i;

  s.Clear();
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.GetPosition(), 0);
  EXPECT_EQ(s.GetCapacity(), 0);
  EXPECT_EQ(s.GetData(), nullptr);
}

// Every capacity change may copy the whole buffer: writing a large stream piece
// by piece must change it a logarithmic number of times (in 64 KiB steps it
// would be 512 times for 32 MiB).
TEST(QuvaStream, LargeWritesReallocateRarely) {
  TQuvaStream s;
  const std::string block = Pattern(TQuvaStream::CopyBlockSize);
  std::vector<int32_t> capacities;
  for (int32_t written = 0; written < (32 << 20); written += TQuvaStream::CopyBlockSize) {
    ASSERT_EQ(s.Write(block.data(), TQuvaStream::CopyBlockSize), TQuvaStream::CopyBlockSize);
    // Only a changed capacity is added, so the length of the list is the number of allocations.
    if (capacities.empty() || capacities.back() != s.GetCapacity()) capacities.push_back(s.GetCapacity());
  }
  ASSERT_GE(capacities.size(), 2u);
  EXPECT_EQ(capacities[0], 65536);
  EXPECT_EQ(capacities[1], 131072);
  EXPECT_LE(capacities.size(), 16u);
  for (int32_t c : capacities) EXPECT_EQ(c % 65536, 0) << c;
  // Growth may leave spare room of about half the size plus one step: at most 48 MiB and 64 KiB
  // for 32 MiB written.
  EXPECT_LE(s.GetCapacity(), (32 << 20) / 2 * 3 + 65536);
  for (int32_t i = s.GetSize(); i < s.GetCapacity(); ++i) ASSERT_EQ(s.GetData()[i], 0) << i;
}

// Reserving gives room in whole steps and moves nothing else: the size, the
// position and the bytes stay, the tail stays zero, and writes up to the room
// keep the buffer where it is. A file stream has no buffer to reserve.
TEST(QuvaStream, ReserveGivesRoomOnly) {
  TQuvaStream s;
  s.SetAsString("abc");
  s.Seek(1);
  s.Reserve(200000);
  // 200000 is rounded up to whole steps of 65536, which takes four of them.
  EXPECT_EQ(s.GetCapacity(), 262144);
  EXPECT_EQ(s.GetSize(), 3);
  EXPECT_EQ(s.GetPosition(), 1);
  EXPECT_EQ(s.GetAsString(), "abc");
  for (int32_t i = 3; i < s.GetCapacity(); ++i) ASSERT_EQ(s.GetData()[i], 0) << i;
  const uint8_t* Buffer = s.GetData();
  // Written from position 3, these 199997 bytes end exactly at the 200000 reserved, so no
  // reallocation is allowed and the pointer must stay the same.
  const std::string block = Pattern(200000 - 3);
  s.Seek(3);
  ASSERT_EQ(s.Write(block.data(), int32_t(block.size())), int32_t(block.size()));
  EXPECT_EQ(s.GetData(), Buffer);
  s.Reserve(1000); // less than there is: nothing
  // Widened before the addition, so that the sum is not computed in 32 bits.
  s.Reserve(int64_t(TQuvaStream::MaxSize) + 1); // beyond any stream: nothing
  EXPECT_EQ(s.GetCapacity(), 262144);
  EXPECT_EQ(s.GetSize(), 200000);

  TestSupport::TempDir dir;
  TQuvaFileStream f(dir.File("reserve.bin"));
  f.Reserve(65536);
  EXPECT_EQ(f.GetCapacity(), 0);
  EXPECT_EQ(f.GetSize(), 0);
}

// Emptying keeps the buffer for the next writes: the stream reads as empty,
// and what it held reads as zero, as fresh memory would.
TEST(QuvaStream, EmptyKeepsTheBufferZeroed) {
  TQuvaStream s;
  const std::string block = Pattern(100000);
  ASSERT_EQ(s.Write(block.data(), int32_t(block.size())), int32_t(block.size()));
  // A position other than 0 and the end shows that Empty resets it.
  s.Seek(5);
  const uint8_t* Buffer = s.GetData();
  const int32_t Capacity = s.GetCapacity();
  s.Empty();
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.GetPosition(), 0);
  EXPECT_EQ(s.GetData(), Buffer);
  EXPECT_EQ(s.GetCapacity(), Capacity);
  // The whole capacity is checked, not just the old size: a later move past the end exposes these
  // bytes, and they must read as zeros.
  for (int32_t i = 0; i < Capacity; ++i) ASSERT_EQ(s.GetData()[i], 0) << i;
  EXPECT_EQ(s.ReadByte(), 0);
  EXPECT_EQ(s.GetPosition(), 0);
  ASSERT_EQ(s.Write("abc", 3), 3);
  EXPECT_EQ(s.GetAsString(), "abc");
  EXPECT_EQ(s.GetData(), Buffer);

  TQuvaStream never;
  // Emptying a stream that never had a buffer must not allocate one.
  never.Empty();
  EXPECT_EQ(never.GetData(), nullptr);
  EXPECT_EQ(never.GetSize(), 0);
}

// The largest stream: positioning exactly at the limit grows it there (fresh
// zeroed memory, not touched), one byte more does not fit.
TEST(QuvaStream, ExactlyAtTheSizeLimit) {
  TQuvaStream s;
  s.SetAsString("abc");
  EXPECT_EQ(s.SetPosition(TQuvaStream::MaxSize), TQuvaStream::MaxSize);
  EXPECT_EQ(s.GetSize(), TQuvaStream::MaxSize);
  EXPECT_EQ(s.GetCapacity(), TQuvaStream::MaxSize);
  const char byte = 'z';
  EXPECT_EQ(s.Write(&byte, 1), 0);
  EXPECT_EQ(s.GetPosition(), TQuvaStream::MaxSize);
  // From the end, a positive offset counts backwards, so 1 lands on the last byte.
  EXPECT_EQ(s.SeekFrom(1, 2), TQuvaStream::MaxSize - 1);
  // Overwriting the last byte needs no growth, so a full stream still accepts it.
  EXPECT_EQ(s.Write(&byte, 1), 1);
  EXPECT_EQ(s.GetSize(), TQuvaStream::MaxSize);
  EXPECT_EQ(s.GetData()[0], 'a');
  EXPECT_EQ(s.GetData()[TQuvaStream::MaxSize - 2], 0);
  EXPECT_EQ(s.GetData()[TQuvaStream::MaxSize - 1], 'z');
}

TEST(QuvaStream, SetPosition_ClampsNegative_AndExtendsWithZeros) {
  TQuvaStream s;
  s.SetAsString("0123456789");
  EXPECT_EQ(s.SetPosition(-5), 0);
  EXPECT_EQ(s.SetPosition(20), 20);
  EXPECT_EQ(s.GetSize(), 20);
  char buf[16];
  // The filler differs from zero, so the zeros found below must come from the stream.
  std::memset(buf, 'x', sizeof buf);
  // The stream ends at 20, so only 10 of the 16 bytes asked for are delivered. ReadAt leaves the
  // position alone, as the check after it shows.
  EXPECT_EQ(s.ReadAt(10, buf, 16), 10);
  EXPECT_EQ(std::string(buf, 10), std::string(10, '\0'));
  EXPECT_EQ(s.GetPosition(), 20);
  EXPECT_EQ(s.ReadAt(-1, buf, 1), 0);
}

TEST(QuvaStream, ReadOfNothing_LeavesPosition) {
  TQuvaStream s;
  s.SetAsString("abcd");
  s.Seek(1);
  char buf[4];
  // INT32_MIN is the extreme case, as its negation does not fit into 32 bits.
  for (int32_t count : {0, -1, INT32_MIN}) {
    EXPECT_EQ(s.Read(buf, count), 0) << count;
    EXPECT_EQ(s.GetPosition(), 1) << count;
  }
  EXPECT_EQ(s.Read(nullptr, 2), 0);
  // From position 1 three of the four bytes remain, so the count is cut to 3 and not refused.
  EXPECT_EQ(s.Read(buf, 100), 3);
  EXPECT_EQ(s.Read(buf, 1), 0); // at the end
  EXPECT_EQ(s.GetPosition(), 4);
}

// Growth that would pass the 32-bit limits fails without touching the stream.
TEST(QuvaStream, GrowthBeyondTheLimit_FailsCleanly) {
  TQuvaStream s;
  s.SetAsString("abc");
  // Position 1 is neither the start nor the end, so the 1 returned by the failing calls below
  // proves that they left it there.
  s.Seek(1);
  char byte = 'z';
  // Position 1 plus INT32_MAX overflows 32 bits. The count must be refused before any byte is
  // copied, since the source is a single char.
  EXPECT_EQ(s.Write(&byte, INT32_MAX), 0);
  EXPECT_EQ(s.GetSize(), 3);
  EXPECT_EQ(s.SetPosition(INT32_MAX), 1);
  EXPECT_EQ(s.SetPosition(TQuvaStream::MaxSize + 1), 1);
  EXPECT_EQ(s.SeekFrom(INT32_MAX, 1), 1);
  EXPECT_EQ(s.SeekFrom(INT32_MIN, 2), 1); // 3 + 2^31 does not fit
  EXPECT_EQ(s.GetSize(), 3);
  EXPECT_EQ(s.GetCapacity(), 65536);
  EXPECT_EQ(s.GetAsString(), "abc");
}

TEST(QuvaStream, WriteFromItsOwnBuffer_SurvivesReallocation) {
  TQuvaStream s;
  const std::string data = Pattern(65536);
  s.SetAsString(data);
  // The stream is full and stands at its end, so this write has to enlarge the very buffer it
  // reads from. The source bytes must survive that move.
  EXPECT_EQ(s.Write(s.GetData(), 65536), 65536);
  EXPECT_EQ(s.GetAsString(), data + data);
}

// A part of the stream written over itself, forwards and backwards.
TEST(QuvaStream, WriteFromItsOwnBuffer_Overlapping) {
  struct TCase {
    int32_t From, To, Count;
    const char* Expected;
  };
  // The source must be read as it was before the write. In the first case abcde goes over cdefg
  // and gives ababcdeh; a plain forward copy would repeat ab instead. The last case also grows the
  // stream, from 8 to 10 bytes.
  for (const TCase& C : {TCase{0, 2, 5, "ababcdeh"}, TCase{3, 1, 5, "adefghgh"}, TCase{4, 6, 4, "abcdefefgh"}}) {
    TQuvaStream s;
    s.SetAsString("abcdefgh");
    s.Seek(C.To);
    EXPECT_EQ(s.Write(s.GetData() + C.From, C.Count), C.Count);
    EXPECT_EQ(s.GetAsString(), C.Expected) << C.From << " -> " << C.To;
  }
}

// One seek, applied to both kinds of stream. Origin 0 counts from the start, 1 from the current
// position and 2 backwards from the end; other values act as 0.
struct SeekCase {
  const char* Name;
  int32_t Start, Offset, Origin;
  int32_t MemoryResult, MemorySize; // memory stream of 10 bytes
  int32_t FileResult;               // file stream of 10 bytes
};
// GoogleTest finds this by the argument's type and prints the name in place of the raw bytes of
// the case.
void PrintTo(const SeekCase& C, std::ostream* Out) { *Out << C.Name; }

class QuvaStreamSeekFrom : public ::testing::TestWithParam<SeekCase> {};

TEST_P(QuvaStreamSeekFrom, OnMemoryAndFile) {
  const SeekCase& c = GetParam();
  TQuvaStream memory;
  memory.SetAsString(Pattern(10));
  memory.Seek(c.Start);
  EXPECT_EQ(memory.SeekFrom(c.Offset, c.Origin), c.MemoryResult);
  EXPECT_EQ(memory.GetSize(), c.MemorySize);

  TestSupport::TempDir dir;
  ASSERT_TRUE(TestSupport::WriteFileBytes(dir.File("f"), Pattern(10)));
  TQuvaFileStream file(dir.File("f"));
  ASSERT_TRUE(file.HasFile());
  EXPECT_EQ(file.Seek(c.Start), c.Start);
  EXPECT_EQ(file.SeekFrom(c.Offset, c.Origin), c.FileResult);
  // No seek may change the file's length, even where the memory stream grew to 14.
  EXPECT_EQ(file.GetSize(), 10);
}

// An offset of -4 from the end asks for 10 + 4 = 14: the memory stream extends to it, while the
// file keeps its position, 0 or 3. In BackBeforeStart 3 - 5 is negative, and both kinds return 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuvaStreamSeekFrom,
    ::testing::Values(SeekCase{"BackFromEnd", 0, 4, 2, 6, 10, 6},
                      SeekCase{"PastEndFromEnd", 0, -4, 2, 14, 14, 0},
                      SeekCase{"PastEndKeepsFilePosition", 3, -4, 2, 14, 14, 3},
                      SeekCase{"FromCurrent", 3, 2, 1, 5, 10, 5},
                      SeekCase{"BackBeforeStart", 3, -5, 1, 0, 10, 0},
                      SeekCase{"FromStart", 7, 2, 0, 2, 10, 2},
                      SeekCase{"UnknownOriginIsStart", 7, 4, 9, 4, 10, 4},
                      SeekCase{"ToTheEnd", 0, 10, 0, 10, 10, 10}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A stored byte sequence and the number expected from it. Expected has 64 bits so that one field
// serves every width.
struct ValueCase {
  const char* Name;
  std::string Input;
  int Width; // 1, 2, 4 or 8 bytes
  uint64_t Expected;
  int32_t PositionAfter;
};
void PrintTo(const ValueCase& C, std::ostream* Out) { *Out << C.Name; }

class QuvaStreamValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(QuvaStreamValues, ReadLittleEndian_PartialValuesFromShortData) {
  const ValueCase& c = GetParam();
  TQuvaStream s;
  s.SetAsString(c.Input);
  // SetAsString leaves the position at the end, so reading has to start with a rewind.
  s.Seek(0);
  uint64_t value = 0;
  switch (c.Width) {
    case 1: value = s.ReadByte(); break;
    case 2: value = s.ReadWord(); break;
    case 4: value = s.ReadDWord(); break;
    default: value = s.ReadQWord(); break;
  }
  EXPECT_EQ(value, c.Expected);
  EXPECT_EQ(s.GetPosition(), c.PositionAfter);
}

// Missing high bytes count as zero and the position moves only over bytes that exist: 1, 2, 3 read
// as a DWord give 0x030201 and position 3. QWordHalves pins the order of the two halves, and
// QWordHighBit that the top bit survives.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuvaStreamValues,
    ::testing::Values(ValueCase{"ByteAtEnd", "", 1, 0, 0},
                      ValueCase{"Byte", Bytes({0xFE, 1}), 1, 0xFE, 1},
                      ValueCase{"Word", Bytes({0x34, 0x12, 9}), 2, 0x1234, 2},
                      ValueCase{"WordOneByteLeft", Bytes({0x7F}), 2, 0x7F, 1},
                      ValueCase{"DWord", Bytes({0x78, 0x56, 0x34, 0x12}), 4, 0x12345678, 4},
                      ValueCase{"DWordThreeBytes", Bytes({1, 2, 3}), 4, 0x030201, 3},
                      ValueCase{"QWordHalves", Bytes({1, 0, 0, 0, 2, 0, 0, 0}), 8, 0x0000000200000001ULL, 8},
                      ValueCase{"QWordHighBit", Bytes({0, 0, 0, 0, 0, 0, 0, 0x80}), 8, 0x8000000000000000ULL, 8},
                      ValueCase{"QWordFiveBytes", Bytes({1, 2, 3, 4, 5}), 8, 0x0504030201ULL, 5}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(QuvaStream, WritesValuesLowByteFirst) {
  TQuvaStream s;
  EXPECT_EQ(s.WriteByte(0x01), 1);
  EXPECT_EQ(s.WriteWord(0x0302), 2);
  EXPECT_EQ(s.WriteDWord(0x07060504), 4);
  EXPECT_EQ(s.WriteQWord(0x0F0E0D0C0B0A0908ULL), 8);
  // Counts of zero or less write nothing, so the three bytes at the end of the expected text come
  // from the last fill alone.
  EXPECT_EQ(s.FillBytes(0xEE, 0), 0);
  EXPECT_EQ(s.FillBytes(0xEE, -3), 0);
  EXPECT_EQ(s.FillBytes(0xEE, 3), 3);
  EXPECT_EQ(s.GetAsString(), Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xEE, 0xEE, 0xEE}));

  TQuvaStream big;
  // Longer than two copy blocks of 4096, so a fill that works in pieces must also get the
  // remainder right.
  EXPECT_EQ(big.FillBytes(0x5A, 10000), 10000);
  EXPECT_EQ(big.GetAsString(), std::string(10000, 'Z'));
}

TEST(QuvaStream, WriteString_LengthThenBytes) {
  TQuvaStream s;
  // The returned count includes the four length bytes: 4 + 3. An empty string still stores its
  // length.
  EXPECT_EQ(s.WriteString("abc"), 7);
  EXPECT_EQ(s.WriteString(""), 4);
  EXPECT_EQ(s.GetAsString(), Bytes({3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0}));
}

// Stored holds a 32-bit length, low byte first, and then the text, and may be damaged on purpose.
struct StringCase {
  const char* Name;
  std::string Stored;
  std::string Expected;
  int32_t PositionAfter;
};
void PrintTo(const StringCase& C, std::ostream* Out) { *Out << C.Name; }

class QuvaStreamReadString : public ::testing::TestWithParam<StringCase> {};

TEST_P(QuvaStreamReadString, BoundedByWhatRemains) {
  const StringCase& c = GetParam();
  TQuvaStream s;
  s.SetAsString(c.Stored);
  s.Seek(0);
  // Old content shows that a string without readable bytes comes back empty, not unchanged.
  std::string out = "previous";
  s.ReadString(out);
  EXPECT_EQ(out, c.Expected);
  EXPECT_EQ(s.GetPosition(), c.PositionAfter);
  // A stored length beyond the end must not make the stream grow.
  EXPECT_EQ(s.GetSize(), static_cast<int32_t>(c.Stored.size()));
}

// A length is cut to the bytes left, so 10 with two bytes behind it gives "ab", and 0x7FFFFFFF
// gives "x". All bits set means -1 and gives an empty text without consuming the 'a'. In
// ShortLength even the length is incomplete, and the position stops at 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuvaStreamReadString,
    ::testing::Values(StringCase{"Plain", Bytes({3, 0, 0, 0, 'a', 'b', 'c', 'd'}), "abc", 7},
                      StringCase{"Zero", Bytes({0, 0, 0, 0, 'a'}), "", 4},
                      StringCase{"MinusOne", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 'a'}), "", 4},
                      StringCase{"LongerThanLeft", Bytes({10, 0, 0, 0, 'a', 'b'}), "ab", 6},
                      StringCase{"HugeLength", Bytes({0xFF, 0xFF, 0xFF, 0x7F, 'x'}), "x", 5},
                      StringCase{"NothingLeft", Bytes({5, 0, 0, 0}), "", 4},
                      StringCase{"ShortLength", Bytes({5, 0}), "", 2}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(QuvaStream, AssignCopiesInBlocks) {
  TRecordingStream empty;
  TQuvaStream target;
  target.SetAsString("old");
  // Copying an empty source still replaces the target: "old" must be gone although the result is
  // 0.
  EXPECT_EQ(target.Assign(empty), 0);
  EXPECT_EQ(target.GetSize(), 0);

  TRecordingStream source;
  const std::string data = Pattern(10000);
  source.SetAsString(data);
  // Drops anything recorded so far, so that the list holds the reads of Assign alone.
  source.Reads.clear();
  EXPECT_EQ(target.Assign(source), 10000);
  // 4096 + 4096 + 1808 makes 10000. The exact list also rules out a further read that would
  // deliver nothing.
  EXPECT_EQ(source.Reads, (std::vector<int32_t>{4096, 4096, 1808}));
  EXPECT_EQ(target.GetPosition(), 10000);
  EXPECT_EQ(target.GetAsString(), data);
}

TEST(QuvaStream, AppendAndCopyFrom_WriteAtTheCurrentPosition) {
  TQuvaStream source;
  source.SetAsString("HELLO");
  TQuvaStream target;
  target.SetAsString("0123456789");
  target.Seek(8);
  source.Seek(3);
  // Written at 8, HELLO replaces the last two digits and extends the target by three bytes to 13.
  EXPECT_EQ(target.Append(source), 5); // from the start of the source
  EXPECT_EQ(target.GetAsString(), "01234567HELLO");

  source.Seek(1);
  target.Seek(2);
  EXPECT_EQ(target.CopyFrom(source, 0), 0);
  EXPECT_EQ(target.CopyFrom(source, -1), 0);
  // Unlike Append, this starts at the source's own position: ELL goes to target offsets 2 to 4,
  // and both positions move by 3.
  EXPECT_EQ(target.CopyFrom(source, 3), 3);
  EXPECT_EQ(target.GetPosition(), 5);
  EXPECT_EQ(source.GetPosition(), 4);
  EXPECT_EQ(target.CopyFrom(source, 100), 1); // only what the source has
  EXPECT_EQ(target.GetAsString(), "01ELLO67HELLO");
}

TEST(QuvaStream, GetAndSetAsString) {
  TQuvaStream s;
  EXPECT_EQ(s.GetAsString(), "");
  const std::string text = Bytes({'a', 0, 0xFF, 'b'});
  s.SetAsString(text);
  EXPECT_EQ(s.GetPosition(), 4);
  s.Seek(2);
  // The whole text is returned from any position, and the stream is left at its end, as the next
  // check shows.
  EXPECT_EQ(s.GetAsString(), text);
  EXPECT_EQ(s.GetPosition(), 4);
  s.SetAsString("");
  EXPECT_EQ(s.GetSize(), 0);
}

// ---------------------------------------------------------------------------
// File stream

TEST(QuvaFileStream, CreateMakesAMissingFileEmpty) {
  TestSupport::TempDir dir;
  const std::string name = dir.File("new.bin");
  {
    TQuvaFileStream f(name);
    EXPECT_TRUE(f.HasFile());
    EXPECT_EQ(f.GetSize(), 0);
    // Nothing can be read from the new file, and a failed read gives 0 like a stored zero byte
    // would.
    EXPECT_EQ(f.ReadByte(), 0);
  }
  struct stat info;
  ASSERT_EQ(::stat(name.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
}

TEST(QuvaFileStream, WholeFileRoundTrip) {
  TestSupport::TempDir dir;
  const std::string name = dir.File("song.bin");
  const std::string data = Pattern(10000);
  TQuvaStream memory;
  memory.SetAsString(data);
  {
    auto out = TQuvaFileStream::CreateNew(name);
    ASSERT_TRUE(out->HasFile());
    EXPECT_EQ(out->Assign(memory), 10000);
    EXPECT_EQ(out->GetSize(), 10000);
    EXPECT_EQ(out->ReadByte(), 0); // opened for writing only
  }
  EXPECT_EQ(TestSupport::ReadFileBytes(name), data);

  TQuvaFileStream in(name);
  TQuvaStream loaded;
  EXPECT_EQ(loaded.Assign(in), 10000);
  EXPECT_EQ(loaded.GetAsString(), data);
  EXPECT_EQ(in.SetPosition(2), 2);
  // The position is 2, so the word is made of bytes 2 and 3, low byte first. The casts keep a
  // negative char from spreading its sign bits.
  EXPECT_EQ(in.ReadWord(), (static_cast<uint8_t>(data[3]) << 8) | static_cast<uint8_t>(data[2]));
  EXPECT_EQ(in.Write("x", 1), 0); // opened for reading only
  EXPECT_EQ(in.SetPosition(-1), 0);
  EXPECT_EQ(in.GetPosition(), 4);   // a negative target fails and leaves the position
  // One byte past the end is refused and the current position, 4, is returned; the end itself,
  // 10000, is still valid.
  EXPECT_EQ(in.SetPosition(10001), 4);
  EXPECT_EQ(in.SetPosition(10000), 10000);
  EXPECT_EQ(in.GetSize(), 10000);

  {
    TQuvaFileStream stack(TQuvaFileStream::CreateNewTag{}, name); // truncates
    EXPECT_EQ(stack.WriteString("ab"), 6);
  }
  EXPECT_EQ(TestSupport::ReadFileBytes(name), Bytes({2, 0, 0, 0, 'a', 'b'}));
}

TEST(QuvaFileStream, UnreadableFileIsNeverTruncated) {
  TestSupport::TempDir dir;
  const std::string name = dir.File("locked.bin");
  ASSERT_TRUE(TestSupport::WriteFileBytes(name, "keep me"));
  // Without permissions the file exists but does not open. The constructor creates missing files,
  // so it must not mistake this one for missing and empty it.
  ASSERT_EQ(::chmod(name.c_str(), 0), 0);
  {
    TQuvaFileStream f(name);
    if (::geteuid() != 0) { // root reads it anyway
      EXPECT_FALSE(f.HasFile());
      EXPECT_EQ(f.GetSize(), 0);
      EXPECT_EQ(f.GetPosition(), 0);
      EXPECT_EQ(f.Seek(3), 0);
      EXPECT_EQ(f.ReadByte(), 0);
      EXPECT_EQ(f.WriteByte(1), 0);
    }
  }
  // Permission has to come back before the contents can be read and compared.
  ASSERT_EQ(::chmod(name.c_str(), 0600), 0);
  EXPECT_EQ(TestSupport::ReadFileBytes(name), "keep me");
}

TEST(QuvaFileStream, WithoutAFile_CopiesReportNothing) {
  TestSupport::TempDir dir;
  TQuvaStream memory;
  memory.SetAsString("0123456789");
  // A failed write must not be reported as a copied file.
  auto missingDir = TQuvaFileStream::CreateNew(dir.File("no/such/dir.bin"));
  EXPECT_FALSE(missingDir->HasFile());
  EXPECT_EQ(missingDir->Assign(memory), 0);
  EXPECT_EQ(missingDir->Append(memory), 0);

  ASSERT_TRUE(TestSupport::WriteFileBytes(dir.File("ro.bin"), "abc"));
  TQuvaFileStream readOnly(dir.File("ro.bin"));
  ASSERT_TRUE(readOnly.HasFile());
  // The stream has a file but may only read it, so the copy must report 0 and leave the old
  // contents in place.
  EXPECT_EQ(readOnly.Assign(memory), 0);
  EXPECT_EQ(TestSupport::ReadFileBytes(dir.File("ro.bin")), "abc");

  TQuvaStream target;
  TQuvaFileStream missing(dir.File("no/such/file"));
  EXPECT_FALSE(missing.HasFile());
  EXPECT_EQ(target.Assign(missing), 0);
}

TEST(QuvaFileStream, OnlyRegularFilesAreOpened) {
  TestSupport::TempDir dir;
  // A directory can be opened for reading on POSIX systems, so a successful open alone does not
  // prove that there is a file.
  TQuvaFileStream directory(dir.Path());
  EXPECT_FALSE(directory.HasFile());
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TQuvaFileStream pipe(fifo); // must not wait for a writer
  EXPECT_FALSE(pipe.HasFile());
}

TEST(QuvaFileStream, SizeBeyond32BitsReadsAsError) {
  TestSupport::TempDir dir;
  const std::string name = dir.File("huge.bin");
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // 3 GiB is 3221225472 bytes, above the INT32_MAX of 2147483647. Extending with ftruncate usually
  // leaves a hole, so hardly any disk space is used.
  const bool sparse = ::ftruncate(fd, 3LL << 30) == 0;
  ::close(fd);
  if (!sparse) GTEST_SKIP() << "no sparse 3 GiB file possible here";
  TQuvaFileStream f(name);
  // The size is given as 0 rather than wrapped to a negative number, and Assign then copies
  // nothing instead of a part.
  EXPECT_EQ(f.GetSize(), 0);
  TQuvaStream memory;
  EXPECT_EQ(memory.Assign(f), 0);
}

} // namespace

}  // namespace QuvaStreamTest
