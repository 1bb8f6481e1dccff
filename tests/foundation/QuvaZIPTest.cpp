// Tests of the ZIP container: names, CRC-32, writing, reading, extraction results, and archives of other tools.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "foundation/QuvaZIP.h"

namespace QuvaZIPTest {

using namespace QuvaZIP;

namespace {

// Reads low byte first, as ZIP stores its numbers. The casts to uint8_t matter where char is
// signed: a byte of 0xFF would otherwise become -1 and set all the upper bits. The caller has to
// keep At + 1 within the string.
uint16_t Get16(const std::string& S, size_t At) {
  return static_cast<uint16_t>(uint8_t(S[At]) | (uint8_t(S[At + 1]) << 8));
}
uint32_t Get32(const std::string& S, size_t At) { return Get16(S, At) | (uint32_t(Get16(S, At + 2)) << 16); }
// Writes the low 16 bits, low byte first, and drops the rest: 0x1234 becomes 34 12.
void Put16(std::string& S, uint32_t V) {
  S.push_back(static_cast<char>(V));
  S.push_back(static_cast<char>(V >> 8));
}
void Put32(std::string& S, uint32_t V) {
  Put16(S, V & 0xFFFF);
  Put16(S, V >> 16);
}

uint32_t Crc(const std::string& Data) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(Data.data()), static_cast<uInt>(Data.size())));
}

// Reference data in the form a ZIP entry holds: window bits of -15 mean no zlib header or trailer.
// The buffer has the size of deflateBound, so one Z_FINISH call completes the stream.
std::string RawDeflate(const std::string& Data, int Level = 6) {
  z_stream z{};
  deflateInit2(&z, Level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, Data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
  z.avail_in = static_cast<uInt>(Data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Unpacks in pieces of up to 64 KiB until zlib reports something other than Z_OK. Only
// Z_STREAM_END counts as success; a broken or truncated stream gives a marker text that does not
// equal the expected content, so the comparison fails visibly.
std::string RawInflate(const std::string& Raw) {
  z_stream z{};
  inflateInit2(&z, -15);
  std::string out;
  char buffer[65536];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Raw.data()));
  z.avail_in = static_cast<uInt>(Raw.size());
  int status;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof(buffer);
    status = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof(buffer) - z.avail_out);
  } while (status == Z_OK);
  inflateEnd(&z);
  return status == Z_STREAM_END ? out : std::string("<inflate failed>");
}

// A local header, the name, an extra field and the data.
struct TLocal {
  // The fields are written out as they stand and are not derived from Data, so a test can make the
  // header contradict the content.
  std::string Name;
  uint16_t Method = 0;
  uint16_t Flags = 0;
  uint32_t CRC = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  std::string Data;
  std::string Extra;
  uint16_t Time = 0, Date = 0;

  // Lays out the 30 fixed bytes of the header, then name, extra field and data. The lengths of
  // name and extra field come from the strings themselves; the CRC and both sizes are whatever the
  // fields say. Tests rely on the offsets, such as flags at 6, method at 8 and name length at 26.
  std::string Bytes() const {
    std::string s = "PK\x03\x04";
    Put16(s, 20);
    Put16(s, Flags);
    Put16(s, Method);
    Put16(s, Time);
    Put16(s, Date);
    Put32(s, CRC);
    Put32(s, CompressedSize);
    Put32(s, UncompressedSize);
    Put16(s, static_cast<uint32_t>(Name.size()));
    Put16(s, static_cast<uint32_t>(Extra.size()));
    return s + Name + Extra + Data;
  }
};

// Builds a consistent entry with method 0, where both sizes equal the content's length. Tests
// start from it and then spoil single fields.
TLocal Stored(const std::string& Name, const std::string& Content) {
  TLocal l;
  l.Name = Name;
  l.CRC = Crc(Content);
  l.CompressedSize = l.UncompressedSize = static_cast<uint32_t>(Content.size());
  l.Data = Content;
  return l;
}

// Keeps the CRC and uncompressed size that Stored computed, since both describe the content and
// not the packed bytes; only method, data and compressed size change.
TLocal Deflated(const std::string& Name, const std::string& Content) {
  TLocal l = Stored(Name, Content);
  l.Method = 8;
  l.Data = RawDeflate(Content);
  l.CompressedSize = static_cast<uint32_t>(l.Data.size());
  return l;
}

// Rewinds after filling, so the code under test starts at the first byte.
void SetStream(TQuvaStream& S, const std::string& Bytes) {
  S.SetAsString(Bytes);
  S.Seek(0);
}

// A memory stream that remembers the size of every write.
class TCountingStream : public TQuvaStream {
public:
  // Notes the size and still stores the data, so that both the block sizes and the content can be
  // checked.
  int32_t Write(const void* Buffer, int32_t Count) override {
    Writes.push_back(Count);
    return TQuvaStream::Write(Buffer, Count);
  }
  std::vector<int32_t> Writes;
};

// Takes every write and keeps only the count: room for huge outputs.
class TDiscardStream : public TQuvaStream {
public:
  // Reports all bytes as written, so the writer sees no failure, while the stream itself stays
  // empty. Tests must therefore look at Total and not at the stream's size.
  int32_t Write(const void*, int32_t Count) override {
    Total += Count;
    return Count;
  }
  int64_t Total = 0;
};

// Of every 97 bytes the first 60 cycle through 'a' to 'g' and the other 37 are random. The data
// thus compresses, yet not to almost nothing, and equal arguments give equal data.
std::string Pattern(size_t Size, uint32_t Seed) {
  std::mt19937 rng(Seed);
  std::string s(Size, '\0');
  for (size_t i = 0; i < Size; ++i) s[i] = static_cast<char>(i % 97 < 60 ? 'a' + i % 7 : rng());
  return s;
}

using TestSupport::HaveTool;

// Runs a shell command; its exit status and standard output.
std::pair<int, std::string> RunCommand(const std::string& Command) {
  // Only standard output is captured; callers that want error messages in the text add 2>&1 to the
  // command. The output is appended by count, so zero bytes in extracted files survive.
  std::string out;
  FILE* pipe = popen(Command.c_str(), "r");
  if (!pipe) return {-1, out};
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, got);
  const int status = pclose(pipe);
  // A command that did not exit normally, for instance one ended by a signal, is reported as -1,
  // like a pipe that could not be opened.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Loads every entry with its content and returns name to content. The result of LoadFromStream is
// not looked at: an entry that is missing or failed shows up as a difference in the map the caller
// compares.
std::map<std::string, std::string> LoadAll(const std::string& Bytes) {
  TQuvaStream stream;
  SetStream(stream, Bytes);
  TQuvaZIP zip;
  zip.LoadFromStream(stream, "", true, true);
  std::map<std::string, std::string> result;
  for (int32_t i = 0; i < zip.Files.GetCount(); ++i)
    result[zip.Files.GetItem(i)->Name] = zip.Files.GetItem(i)->Content->GetAsString();
  return result;
}

// Data followed by four bytes chosen so that the whole has the CRC-32 Target.
std::string WithCRC(const std::string& Data, uint32_t Target) {
  uint8_t inverse[256];
  // The top bytes of the 256 table entries are all different, so the top byte of a CRC register
  // tells which entry was mixed in last. This makes each step reversible.
  for (int i = 0; i < 256; ++i) inverse[CRC32Table[i] >> 24] = static_cast<uint8_t>(i);
  // Run the register back from the wanted end over four unknown bytes; what
  // remains differs from the register after Data by exactly those bytes.
  uint32_t back = ~Target;
  // A forward step shifts the register right by 8 and XORs in the entry picked by its low byte and
  // the data byte. Going back, the top byte gives that index, the entry is removed, and the index
  // becomes the low byte again, still mixed with the unknown data byte.
  for (int i = 0; i < 4; ++i) {
    const uint8_t index = inverse[back >> 24];
    back = ((back ^ CRC32Table[index]) << 8) | index;
  }
  // Crc returns the inverted register, so ~ gives back the register itself. Put32 then writes the
  // difference low byte first, the order in which a CRC takes in its bytes.
  const uint32_t bytes = back ^ ~Crc(Data);
  std::string out = Data;
  Put32(out, bytes);
  return out;
}

// The low half goes first, which keeps the whole value in little-endian order.
void Put64(std::string& S, uint64_t V) {
  Put32(S, static_cast<uint32_t>(V));
  Put32(S, static_cast<uint32_t>(V >> 32));
}

// A ZIP64 extra field (id 1) with the given 64-bit values in order.
std::string Zip64Extra(std::initializer_list<uint64_t> Values) {
  // Two values give 20 bytes: the id 1, the length 16 and two 8-byte numbers. The length counts
  // the values only, not the four bytes before them.
  std::string s;
  Put16(s, 1);
  Put16(s, static_cast<uint32_t>(Values.size() * 8));
  for (uint64_t v : Values) Put64(s, v);
  return s;
}

// One entry of a whole archive: its local part, what follows its data (a data
// descriptor) and what its central record says.
struct TPiece {
  // The central CRC and sizes are kept apart from those in Local, so the two records can disagree,
  // as they do when the local header leaves its sizes to a descriptor.
  TLocal Local;
  std::string Trailer;
  uint32_t CRC = 0, CompressedSize = 0, UncompressedSize = 0;
  std::string CentralExtra;
};

// The entries, their central directory and the end record.
std::string Archive(const std::vector<TPiece>& Pieces) {
  // The directory is collected beside the entries because it has to follow the last of them, while
  // each record needs its entry's offset.
  std::string out, directory;
  for (const TPiece& p : Pieces) {
    // Taken before the entry is appended, so it is where the local header begins.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    out += p.Local.Bytes() + p.Trailer;
    std::string c = "PK\x01\x02";
    Put16(c, 20);
    Put16(c, 20);
    Put16(c, p.Local.Flags);
    Put16(c, p.Local.Method);
    // Time and date in one go, both 0.
    Put32(c, 0);
    Put32(c, p.CRC);
    Put32(c, p.CompressedSize);
    Put32(c, p.UncompressedSize);
    Put16(c, static_cast<uint32_t>(p.Local.Name.size()));
    Put16(c, static_cast<uint32_t>(p.CentralExtra.size()));
    // Comment length and disk number, followed by the internal and external attributes. The offset
    // written last comes to stand at byte 42 of the record.
    Put32(c, 0);
    Put16(c, 0);
    Put32(c, 0);
    Put32(c, offset);
    directory += c + p.Local.Name + p.CentralExtra;
  }
  const uint32_t directoryAt = static_cast<uint32_t>(out.size());
  out += directory;
  out += "PK\x05\x06";
  // Both disk numbers. With the comment length of 0 at the end, the end record is 22 bytes long.
  Put32(out, 0);
  Put16(out, static_cast<uint32_t>(Pieces.size()));
  Put16(out, static_cast<uint32_t>(Pieces.size()));
  Put32(out, static_cast<uint32_t>(directory.size()));
  Put32(out, directoryAt);
  Put16(out, 0);
  return out;
}

// Copies CRC and sizes from the local header into the central record at the time of the call. A
// test that changes Local afterwards leaves the central values as they were, which several cases
// depend on.
TPiece Plain(const TLocal& L) {
  TPiece p;
  p.Local = L;
  p.CRC = L.CRC;
  p.CompressedSize = L.CompressedSize;
  p.UncompressedSize = L.UncompressedSize;
  return p;
}

using TestSupport::CrcOfZeros;
using TestSupport::DeflatedZeros;

} // namespace

// ---------------------------------------------------------------------------
// CRC-32 and names

TEST(QuvaZIP, CRC32MatchesTheStandardCheckValue) {
  // "123456789" is the customary check input and 0xCBF43926 its known CRC-32. The update with
  // length 0 in between must leave the register unchanged even though it is given a non-empty
  // string.
  uint32_t r;
  CRC32Init(r);
  CRC32Update(r, "123456789", 9);
  CRC32Update(r, "ignored", 0);
  CRC32Final(r);
  EXPECT_EQ(r, 0xCBF43926u);

  const std::string data = Pattern(10000, 1);
  TQuvaStream s;
  SetStream(s, data);
  CRC32Init(r);
  // The stream variant has to reach the same value as zlib over the same 10000 bytes, starting
  // from the rewound stream.
  CRC32UpdateFromStream(r, s, static_cast<int32_t>(data.size()));
  CRC32Final(r);
  EXPECT_EQ(r, Crc(data));
}

// Tries eight successive start addresses and, for each, every length that fits into the 64 bytes,
// including 0, so that an error in handling a few bytes at the start or the end of a block cannot
// hide.
TEST(QuvaZIP, CRC32AgreesWithZlibAtEveryLengthAndAlignment) {
  const std::string data = Pattern(64, 3);
  for (size_t offset = 0; offset < 8; ++offset)
    for (size_t length = 0; offset + length <= data.size(); ++length) {
      uint32_t r;
      CRC32Init(r);
      CRC32Update(r, data.data() + offset, static_cast<int32_t>(length));
      CRC32Final(r);
      ASSERT_EQ(r, Crc(data.substr(offset, length))) << offset << " " << length;
    }
}

// Lookup ignores case, the kind of slash and blanks around the name, so the second AddFile meets
// the first entry. It replaces the content only: the spelling of the first call and its level 5
// stay. A name that is blank throughout is refused, and an index past the end gives null.
TEST(QuvaZIP, NamesAreNormalisedForLookupButKeptForWriting) {
  TQuvaZIP zip;
  TQuvaStream first, second, got;
  SetStream(first, "first");
  SetStream(second, "second");
  ASSERT_TRUE(zip.AddFile("Data\\Song.XML", first, 5));
  ASSERT_TRUE(zip.AddFile("data/SONG.xml", second, 0));
  ASSERT_EQ(zip.Files.GetCount(), 1);
  const TQuvaZIPFile* entry = zip.Files.GetItem(0);
  EXPECT_EQ(entry->Name, "Data/Song.XML");
  EXPECT_EQ(entry->Level, 5);
  ASSERT_TRUE(zip.GetFile(" data/song.xml", got));
  EXPECT_EQ(got.GetAsString(), "second");
  EXPECT_TRUE(zip.GetFile("DATA\\song.xml\t", got));
  EXPECT_FALSE(zip.GetFile("data/song.xm", got));
  EXPECT_FALSE(zip.AddFile("  ", first, 10)); // nothing to find it by
  EXPECT_EQ(zip.Files.GetItem(5), nullptr);
}

// The names must differ, as an equal name would replace an entry and not grow the list.
TEST(QuvaZIP, FileListCapacityGrowsInSteps) {
  TQuvaZIP zip;
  TQuvaStream content;
  std::vector<int32_t> capacities;
  for (int i = 0; i < 100; ++i) {
    std::string name = "f";
    name += std::to_string(i);
    zip.AddFile(name, content);
    if (capacities.empty() || capacities.back() != zip.Files.GetCapacity())
      capacities.push_back(zip.Files.GetCapacity());
  }
  // The steps are 4 up to a capacity of 12, then 16 up to 76, then a quarter of the capacity
  // rounded down: 76 + 19 = 95 and 95 + 23 = 118. A capacity of 118 holds the hundred files, so no
  // further step appears.
  EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
  zip.Clear();
  EXPECT_EQ(zip.Files.GetCount(), 0);
  TQuvaStream got;
  EXPECT_FALSE(zip.GetFile("f1", got));
}

// ---------------------------------------------------------------------------
// Writing

TEST(QuvaZIP, SavingNothingLeavesTheStreamAlone) {
  // An empty archive is reported by a false result, and the target must not be cleared or written
  // to before that is known.
  TQuvaZIP zip;
  TQuvaStream out;
  SetStream(out, "keep me");
  EXPECT_FALSE(zip.SaveToStream(out));
  EXPECT_EQ(out.GetAsString(), "keep me");
}

// Walks the saved bytes from front to back with a running offset, so any extra or missing byte
// makes the next signature check fail. The three entries cover empty content, the highest level
// and level 0.
TEST(QuvaZIP, SavedLayoutPerLevel) {
  const std::string text = Pattern(5000, 2);
  TQuvaZIP zip;
  TQuvaStream empty, content;
  SetStream(content, text);
  zip.AddFile("empty.bin", empty, 10);
  zip.AddFile("deflated.txt", content, 10);
  zip.AddFile("stored.txt", content, 0);
  TQuvaStream out;
  ASSERT_TRUE(zip.SaveToStream(out));
  const std::string a = out.GetAsString();

  // empty entry: stored, sizes and CRC 0, time and date 0
  size_t at = 0;
  ASSERT_EQ(Get32(a, at), 0x04034B50u);
  EXPECT_EQ(Get16(a, at + 4), 10);
  EXPECT_EQ(Get16(a, at + 6), 0);
  EXPECT_EQ(Get16(a, at + 8), 0);
  // Time and date read as one 32-bit number.
  EXPECT_EQ(Get32(a, at + 10), 0u);
  EXPECT_EQ(Get32(a, at + 14), 0u);
  EXPECT_EQ(Get32(a, at + 18), 0u);
  EXPECT_EQ(Get32(a, at + 22), 0u);
  // 30 bytes of fixed header and the 9 letters of "empty.bin"; an empty entry has no data.
  at += 30 + 9;

  // level 10: method 8, flags 2, raw deflate data
  ASSERT_EQ(Get32(a, at), 0x04034B50u);
  const size_t second = at;
  EXPECT_EQ(Get16(a, at + 4), 10);
  EXPECT_EQ(Get16(a, at + 6), 2);
  EXPECT_EQ(Get16(a, at + 8), 8);
  EXPECT_EQ(Get32(a, at + 14), Crc(text));
  const uint32_t csize = Get32(a, at + 18);
  EXPECT_EQ(Get32(a, at + 22), text.size());
  EXPECT_EQ(RawInflate(a.substr(at + 30 + 12, csize)), text);
  // Stronger than the round trip above: the packed bytes must equal those of zlib at level 9 with
  // the same window and memory settings, so a change of these settings in the writer fails here.
  EXPECT_EQ(a.substr(at + 30 + 12, csize), RawDeflate(text, 9)); // zlib level 9
  at += 30 + 12 + csize;

  // level 0: stored content
  ASSERT_EQ(Get32(a, at), 0x04034B50u);
  const size_t third = at;
  EXPECT_EQ(Get16(a, at + 8), 0);
  EXPECT_EQ(a.substr(at + 30, 10), "stored.txt");
  EXPECT_EQ(a.substr(at + 40, text.size()), text);
  at += 40 + text.size();

  // central directory right after, then the end record closing the archive
  const size_t directory = at;
  const size_t offsets[] = {0, second, third};
  for (size_t offset : offsets) {
    ASSERT_EQ(Get32(a, at), 0x02014B50u);
    EXPECT_EQ(Get16(a, at + 4), 10);
    // The external attributes, where 32 is the DOS archive bit.
    EXPECT_EQ(Get32(a, at + 38), 32u);
    EXPECT_EQ(Get32(a, at + 42), offset);
    // Steps over the 46 fixed bytes and the name. This also checks that the records carry no extra
    // field or comment, since either would push the next signature away from the expected place.
    at += 46 + Get16(a, at + 28);
  }
  // The end record takes 22 bytes without a comment, so nothing may follow it.
  ASSERT_EQ(a.size(), at + 22);
  EXPECT_EQ(Get32(a, at), 0x06054B50u);
  EXPECT_EQ(Get16(a, at + 8), 3);
  EXPECT_EQ(Get16(a, at + 10), 3);
  EXPECT_EQ(Get32(a, at + 12), at - directory);
  EXPECT_EQ(Get32(a, at + 16), directory);
  // Saving also notes each entry's offset in the file list, here that of the third local header.
  EXPECT_EQ(zip.Files.GetItem(2)->HeaderOffset, static_cast<int32_t>(third));
}

TEST(QuvaZIP, LoadedEntriesKeepTimeAndDateButNotTheirExtraField) {
  TLocal l = Stored("a.txt", "alpha");
  l.Time = 0x1234;
  l.Date = 0x5678;
  // An extra field with a 5-byte body. Its length is given explicitly because the body contains
  // zero bytes.
  l.Extra = std::string("UT\x05\x00\x01\x00\x00\x00\x00", 9);
  TQuvaStream in, out;
  SetStream(in, l.Bytes());
  // The input is a bare local entry without a central directory, which is enough for loading.
  TQuvaZIP zip;
  ASSERT_TRUE(zip.LoadFromStream(in));
  ASSERT_TRUE(zip.SaveToStream(out));
  const std::string a = out.GetAsString();
  EXPECT_EQ(Get16(a, 10), 0x1234);
  EXPECT_EQ(Get16(a, 12), 0x5678);
  EXPECT_EQ(Get16(a, 28), 0); // extra length
  // Goes from the end record, 22 bytes before the end, to the directory offset in its byte 16.
  // Both records must repeat the loaded time and date.
  const size_t central = Get32(a, a.size() - 22 + 16);
  EXPECT_EQ(Get16(a, central + 12), 0x1234);
  EXPECT_EQ(Get16(a, central + 14), 0x5678);
  EXPECT_EQ(LoadAll(a).at("a.txt"), "alpha");
}

// ---------------------------------------------------------------------------
// Reading

TEST(QuvaZIP, ListingSkipsDirectoriesAndStopsAtTheCentralDirectory) {
  // The second directory entry ends in a backslash and even holds a byte of data; it has to be
  // skipped by its name while the walk still finds the entry behind it.
  std::string bytes = Stored("a.txt", "aaa").Bytes() + Stored("dir/", "").Bytes() + Stored("dos\\dir\\", "x").Bytes() +
                      Deflated("B.TXT", "bbbb").Bytes();
  // Meeting a central record's signature ends the walk, so the valid entry after it must not be
  // listed.
  bytes += "PK\x01\x02" + std::string(60, '\0');
  bytes += Stored("after.txt", "never reached").Bytes();
  TQuvaStream stream;
  SetStream(stream, bytes);
  TQuvaZIP zip;
  // With false as the last argument the list gets names and headers while the contents stay empty.
  ASSERT_TRUE(zip.LoadFromStream(stream, "", false));
  ASSERT_EQ(zip.Files.GetCount(), 2);
  EXPECT_EQ(zip.Files.GetItem(0)->Name, "a.txt");
  EXPECT_EQ(zip.Files.GetItem(1)->Name, "B.TXT");
  EXPECT_EQ(zip.Files.GetItem(1)->Content->GetSize(), 0);
  EXPECT_EQ(zip.Files.GetItem(1)->Header.Method, 8);

  // The same stream is loaded again without rewinding, so a load must not depend on where the last
  // one stopped. The given name is matched like a lookup, and each load replaces the list, even
  // one that finds nothing.
  ASSERT_TRUE(zip.LoadFromStream(stream, " b.txt", true));
  ASSERT_EQ(zip.Files.GetCount(), 1);
  EXPECT_EQ(zip.Files.GetItem(0)->Content->GetAsString(), "bbbb");
  EXPECT_FALSE(zip.LoadFromStream(stream, "Song.MOD", true));
  EXPECT_EQ(zip.Files.GetCount(), 0);
}

// Stored data goes through the same 32 KiB steps as unpacked data: 3 × 32768 = 98304, which leaves
// 1696 of the 100000 bytes.
TEST(QuvaZIP, StoredEntryIsCopiedInWindowBlocks) {
  const std::string data = Pattern(100000, 3);
  TQuvaStream source;
  SetStream(source, Stored("big", data).Bytes());
  TCountingStream target;
  ASSERT_EQ(ExtractEntry(source, target, 0), ZIPOk);
  EXPECT_EQ(target.Writes, (std::vector<int32_t>{32768, 32768, 32768, 1696}));
  EXPECT_EQ(target.GetAsString(), data);
}

TEST(QuvaZIP, ExtractionResultCodes) {
  TLocal encrypted = Deflated("e", "secret");
  encrypted.Flags = 1;
  TLocal method9 = Stored("m", "x");
  method9.Method = 9;
  // Copied after the method was changed, so this entry has both faults. The expected
  // ZIPErrorMethod fixes the order of the checks: the method comes before the encryption flag.
  TLocal method9Encrypted = method9;
  method9Encrypted.Flags = 1;
  TLocal badCRC = Deflated("c", "content");
  badCRC.CRC ^= 1;
  TLocal shortStored = Stored("s", "0123456789");
  // The header still states ten bytes while four are present.
  shortStored.Data.resize(4);
  TLocal huge = Stored("h", "x");
  // Only the stated size exceeds the cap; the data is one byte, so the refusal has to come from
  // the header.
  huge.UncompressedSize = static_cast<uint32_t>(MaxExtractSize + 1);
  TLocal garbage = Deflated("g", "ok");
  // The low three bits of 0x07 are all set: last block, type 3, which does not exist.
  garbage.Data = std::string("\x07\xFF\xFF\xFF", 4); // block type 3

  struct TCase {
    const char* What;
    std::string Bytes;
    int32_t Offset;
    int32_t Result;
  };
  const std::vector<TCase> cases = {
      {"encrypted deflate", encrypted.Bytes(), 0, ZIPErrorEncrypted},
      {"method 9", method9.Bytes(), 0, ZIPErrorMethod},
      {"method 9 encrypted", method9Encrypted.Bytes(), 0, ZIPErrorMethod},
      {"CRC differs", badCRC.Bytes(), 0, ZIPErrorCRC},
      {"stored data cut short", shortStored.Bytes(), 0, ZIPErrorRead},
      {"invalid deflate data", garbage.Bytes(), 0, ZIPErrorData},
      {"stated size above the cap", huge.Bytes(), 0, ZIPErrorTooLarge},
      {"empty source", std::string(), 0, ZIPErrorEmpty},
      {"short header", Stored("a", "b").Bytes().substr(0, 20), 0, ZIPErrorData},
      {"wrong signature", "PK\x01\x02" + std::string(40, '\0'), 0, ZIPErrorData},
      {"offset past the end", Stored("a", "b").Bytes(), 1000, ZIPErrorRead},
  };
  for (const TCase& c : cases) {
    TQuvaStream source, target;
    SetStream(source, c.Bytes);
    // The target starts with content of its own, so the size check below shows that every failure
    // leaves it empty, including those found before any data is read. The source has to keep its
    // size too, even with an offset far past its end.
    SetStream(target, "old contents");
    const int32_t size = source.GetSize();
    EXPECT_EQ(ExtractEntry(source, target, c.Offset), c.Result) << c.What;
    EXPECT_EQ(target.GetSize(), 0) << c.What;
    EXPECT_EQ(source.GetSize(), size) << c.What;
  }

  // A failed entry is still taken, with empty content.
  TQuvaStream stream;
  // The damaged entry comes first so that the test also shows the walk going on to the one behind
  // it.
  SetStream(stream, badCRC.Bytes() + Stored("next", "n").Bytes());
  TQuvaZIP zip;
  ASSERT_TRUE(zip.LoadFromStream(stream));
  ASSERT_EQ(zip.Files.GetCount(), 2);
  EXPECT_EQ(zip.Files.GetItem(0)->Content->GetSize(), 0);
  EXPECT_EQ(zip.Files.GetItem(1)->Content->GetAsString(), "n");
}

// A target that held a longer entry holds the next entry alone, and nothing
// after a failed one.
TEST(QuvaZIP, ATargetHoldsOnlyTheLastEntry) {
  // The first entry is much longer than the second, so a target that was overwritten but not
  // shortened would show a tail of the long one.
  const std::string longData = Pattern(300000, 5);
  const std::string shortData = Pattern(1000, 7);
  TLocal badCRC = Deflated("bad", shortData);
  badCRC.CRC ^= 1;
  TQuvaStream longSource, shortSource, badSource, target;
  SetStream(longSource, Deflated("long", longData).Bytes());
  SetStream(shortSource, Stored("short", shortData).Bytes());
  SetStream(badSource, badCRC.Bytes());

  ASSERT_EQ(ExtractEntry(longSource, target, 0), ZIPOk);
  EXPECT_EQ(target.GetAsString(), longData);
  ASSERT_EQ(ExtractEntry(shortSource, target, 0), ZIPOk);
  EXPECT_EQ(target.GetAsString(), shortData);

  // Fills the target again, so that the failing call has something to clear.
  ASSERT_EQ(ExtractEntry(longSource, target, 0), ZIPOk);
  EXPECT_EQ(ExtractEntry(badSource, target, 0), ZIPErrorCRC);
  EXPECT_EQ(target.GetSize(), 0);
}

TEST(QuvaZIP, DataDescriptorWithoutCentralDirectory) {
  // Flag bit 3, sizes 0 in the header, the CRC after the deflate data with or
  // without the descriptor signature.
  const std::string content = Pattern(3000, 4);
  const std::string raw = RawDeflate(content);
  std::string crc;
  Put32(crc, Crc(content));
  std::string wrongCrc;
  // A single flipped bit, enough to make the CRC differ.
  Put32(wrongCrc, Crc(content) ^ 0x100);
  std::string sizes;
  Put32(sizes, static_cast<uint32_t>(raw.size()));
  Put32(sizes, static_cast<uint32_t>(content.size()));
  struct TCase {
    const char* What;
    std::string Trailer;
    int32_t Result;
  };
  const std::vector<TCase> cases = {
      {"plain CRC", crc + sizes, ZIPOk},
      {"with signature", "PK\x07\x08" + crc + sizes, ZIPOk},
      {"wrong CRC", "PK\x07\x08" + wrongCrc + sizes, ZIPErrorCRC},
      {"nothing after the data", "", ZIPErrorRead},
  };
  for (const TCase& c : cases) {
    TLocal l;
    l.Name = "dd";
    l.Method = 8;
    l.Flags = 8;
    // The header states no sizes, so the end of the data is known only from the deflate stream
    // itself, and the CRC is read from the bytes right after it. With no trailer there is nothing
    // to read, hence ZIPErrorRead and not ZIPErrorCRC.
    l.Data = raw + c.Trailer;
    TQuvaStream source, target;
    SetStream(source, l.Bytes());
    EXPECT_EQ(ExtractEntry(source, target, 0), c.Result) << c.What;
    if (c.Result == ZIPOk) {
      EXPECT_EQ(target.GetAsString(), content) << c.What;
    }
  }
  // Stored data with its size only after it cannot be delimited without the directory.
  TLocal stored;
  // Stored data has no end mark of its own, unlike a deflate stream, so its length cannot be found
  // from the bytes.
  stored.Name = "s";
  stored.Flags = 8;
  stored.Data = content + "PK\x07\x08" + crc + sizes;
  TQuvaStream source, target;
  SetStream(source, stored.Bytes());
  EXPECT_EQ(ExtractEntry(source, target, 0), ZIPErrorRead);
}

// What make_fixtures.py writes into the archives of tests/fixtures/zip.
std::map<std::string, std::map<std::string, std::string>> PipeFixtures() {
  // The contents must stay byte for byte the same as those the script writes; a change in one
  // place needs the same change in the other and new archives.
  std::string readme, song, last, first, second, third;
  for (int i = 0; i < 40; ++i) readme += "stored through a pipe\n";
  for (int i = 0; i < 20000; ++i) song.push_back(static_cast<char>((i * 7) & 0xFF));
  for (int i = 0; i < 500; ++i) song += "M.K.";
  for (int i = 0; i < 300; ++i) last += "the walk has to get here ";
  for (int i = 0; i < 30; ++i) first += "zip64 through a pipe\n";
  for (int i = 0; i < 5000; ++i) second.push_back(static_cast<char>((i * 13) & 0xFF));
  for (int i = 0; i < 100; ++i) second += "M.K.";
  for (int i = 0; i < 200; ++i) third += "past two wide descriptors ";
  return {{"pipe.zip", {{"readme.txt", readme}, {"folder/song.mod", song}, {"last.txt", last}}},
          {"zip64-pipe.zip", {{"first.txt", first}, {"second.mod", second}, {"third.txt", third}}}};
}

// An archive written to a pipe leaves the sizes to data descriptors and the
// central directory; every file entry must come out, not only the first. With
// ZIP64 local headers the descriptors hold 8-byte sizes although the central
// records, with small sizes, carry no ZIP64 field.
TEST(QuvaZIP, ReadsArchivesWrittenToAPipe) {
  for (const auto& [archive, expected] : PipeFixtures()) {
    const std::string bytes = TestSupport::ReadFileBytes(TestSupport::TestDataDir() + "/zip/" + archive);
    ASSERT_FALSE(bytes.empty()) << archive;
    // Bit 3 of the flags says that a data descriptor follows. The check makes sure that the
    // fixture really has one, as the comparison below would pass just as well for an ordinary
    // archive.
    EXPECT_EQ(Get16(bytes, 6) & 8, 8) << archive;
    EXPECT_EQ(LoadAll(bytes), expected) << archive;
  }
}

TEST(QuvaZIP, PipeArchivesReadAsUnzipReadsThem) {
  OMBRI_REQUIRE_ORACLE(HaveTool("unzip"));
  for (const auto& [archive, expected] : PipeFixtures()) {
    const std::string path = TestSupport::TestDataDir() + "/zip/" + archive;
    // The -Z1 option prints one name per line. Error output is merged in here so that a failure
    // shows its reason.
    const auto [status, listing] = RunCommand("unzip -Z1 '" + path + "' 2>&1");
    ASSERT_EQ(status, 0) << listing;
    const auto ours = LoadAll(TestSupport::ReadFileBytes(path));
    std::map<std::string, std::string> theirs;
    std::istringstream names(listing);
    for (std::string name; std::getline(names, name);) {
      if (name.empty() || name.back() == '/') continue;
      // The -p option writes the bare content to standard output. Error output is left out on
      // purpose, as it would mix with the data.
      const auto [extracted, data] = RunCommand("unzip -p '" + path + "' '" + name + "'");
      EXPECT_EQ(extracted, 0) << archive << " " << name;
      theirs[name] = data;
    }
    EXPECT_EQ(ours, theirs) << archive;
  }
}

// Where an entry's data descriptor ends decides where the walk looks for the
// next entry: the first entry (deflated, sizes in its descriptor and the
// central directory) must be followed by the second.
TEST(QuvaZIP, DataDescriptorLayoutsLeadToTheNextEntry) {
  const std::string content = Pattern(3000, 21);
  // Deflated, so that the two sizes differ and their order matters.
  const auto described = [](const std::string& Content) {
    // Plain has to come first: it saves the true CRC and sizes for the central record and the
    // descriptor before they are zeroed in the local header.
    TPiece p = Plain(Deflated("first.bin", Content));
    p.Local.Flags = 8;
    p.Local.CRC = p.Local.CompressedSize = p.Local.UncompressedSize = 0;
    return p;
  };
  // A descriptor with 4-byte sizes, 12 bytes in all without a signature.
  const auto narrow = [](const TPiece& P) {
    std::string d;
    Put32(d, P.CRC);
    Put32(d, P.CompressedSize);
    Put32(d, P.UncompressedSize);
    return d;
  };
  // The ZIP64 form with 8-byte sizes, 20 bytes without a signature. Reading it as the narrow form
  // would put the next entry 8 bytes too early.
  const auto wide = [](const TPiece& P) {
    std::string d;
    Put32(d, P.CRC);
    Put64(d, P.CompressedSize);
    Put64(d, P.UncompressedSize);
    return d;
  };
  struct TCase {
    const char* What;
    TPiece First;
  };
  std::vector<TCase> cases;
  {
    TPiece p = described(content);
    p.Trailer = "PK\x07\x08" + narrow(p);
    cases.push_back({"8-byte sizes after a signature", p});
    p.Trailer = narrow(p);
    cases.push_back({"8-byte sizes without a signature", p});
  }
  {
    // A CRC that reads like the signature: the bytes after it decide.
    const std::string forged = WithCRC(content, 0x08074B50);
    TPiece p = described(forged);
    ASSERT_EQ(p.CRC, 0x08074B50u);
    // The descriptor now starts with the bytes of the signature although it has none. A reader
    // that goes by these four bytes alone would take the compressed size for the CRC and end up 4
    // bytes too far.
    p.Trailer = narrow(p);
    cases.push_back({"CRC equal to the signature, no signature", p});
    p.Trailer = "PK\x07\x08" + narrow(p);
    cases.push_back({"CRC equal to the signature after a signature", p});
  }
  {
    // The central record gives both sizes in its ZIP64 field, uncompressed first.
    TPiece p = described(content);
    p.CentralExtra = Zip64Extra({p.UncompressedSize, p.CompressedSize});
    // Must be built before the next line, because wide reads the sizes that are then overwritten.
    p.Trailer = "PK\x07\x08" + wide(p);
    // All bits set means that the real value is in the ZIP64 field.
    p.CompressedSize = p.UncompressedSize = 0xFFFFFFFF;
    cases.push_back({"16-byte sizes, ZIP64 field in the central record", p});
  }
  {
    // Only the local header says ZIP64 (zeros in its field, as a writer that
    // cannot seek back leaves them).
    TPiece p = described(content);
    // The marker and the field of zeros tell only that the descriptor is wide. The sizes
    // themselves come from the central record, which is an ordinary one here.
    p.Local.CompressedSize = p.Local.UncompressedSize = 0xFFFFFFFF;
    p.Local.Extra = Zip64Extra({0, 0});
    p.Trailer = wide(p);
    cases.push_back({"16-byte sizes, ZIP64 field in the local header only", p});
  }
  {
    // No descriptor: the local header's ZIP64 field gives the sizes, uncompressed first.
    TPiece p = Plain(Deflated("first.bin", content));
    // Uses the central values that Plain saved; the local sizes are replaced by the marker on the
    // next line.
    p.Local.Extra = Zip64Extra({p.UncompressedSize, p.CompressedSize});
    p.Local.CompressedSize = p.Local.UncompressedSize = 0xFFFFFFFF;
    cases.push_back({"ZIP64 sizes in the local header", p});
  }
  for (const TCase& c : cases) {
    // Unpacked with zlib, because one of the cases uses the content with the forged CRC.
    const std::string firstContent = RawInflate(c.First.Local.Data);
    const std::string bytes = Archive({c.First, Plain(Stored("second.txt", "the next entry"))});
    const std::map<std::string, std::string> expected = {{"first.bin", firstContent},
                                                         {"second.txt", "the next entry"}};
    EXPECT_EQ(LoadAll(bytes), expected) << c.What;
    // Without the central directory the CRC is read after the data, signature or not.
    if (c.First.Local.Flags & 8) {
      TQuvaStream source, target;
      // Only the first entry and its descriptor, with no directory to consult, so the end of the
      // data and the CRC must be found from the stream alone.
      SetStream(source, c.First.Local.Bytes() + c.First.Trailer);
      EXPECT_EQ(ExtractEntry(source, target, 0), ZIPOk) << c.What;
      EXPECT_EQ(target.GetAsString(), firstContent) << c.What;
    }
  }
}

// Each input makes some read or seek aim past the end: a size of 1000000 for three bytes, alone
// and after a good entry, a name longer than the archive, and data cut off after its first byte.
TEST(QuvaZIP, NeverGrowsTheArchiveStream) {
  // Sizes that point past the end: the entry fails, the walk ends, the stream
  // keeps its size.
  TLocal pastEnd = Stored("a", "abc");
  pastEnd.CompressedSize = pastEnd.UncompressedSize = 1000000;
  TLocal nameTooLong = Stored("b", "abc");
  std::string cutName = nameTooLong.Bytes();
  // Byte 26 is the low byte of the name length, which goes from 1 to 255.
  cutName[26] = '\xFF';
  const std::string inputs[] = {pastEnd.Bytes(), Stored("ok", "fine").Bytes() + pastEnd.Bytes(), cutName,
                                Stored("ok", "fine").Bytes().substr(0, 33)};
  for (const std::string& bytes : inputs) {
    TQuvaStream stream;
    SetStream(stream, bytes);
    TQuvaZIP zip;
    // The result is not checked, as some of the inputs still contain a usable entry.
    zip.LoadFromStream(stream);
    EXPECT_EQ(stream.GetSize(), static_cast<int32_t>(bytes.size()));
    for (int32_t i = 0; i < zip.Files.GetCount(); ++i)
      if (zip.Files.GetItem(i)->Name == "a") {
        EXPECT_EQ(zip.Files.GetItem(i)->Content->GetSize(), 0);
      }
    TQuvaStream target;
    // An offset 100 bytes past the end must not enlarge the source either.
    ExtractEntry(stream, target, static_cast<int32_t>(bytes.size()) + 100);
    EXPECT_EQ(stream.GetSize(), static_cast<int32_t>(bytes.size()));
  }
}

TEST(QuvaZIP, DecodingStopsAtTheStatedSize) {
  // The header claims 1000 bytes; the stream holds 4 MiB.
  const std::string content(4 << 20, 'z');
  TLocal l = Deflated("claims-small", content);
  // The CRC still belongs to the full 4 MiB, so the first 1000 bytes cannot match it and the entry
  // fails with ZIPErrorCRC.
  l.UncompressedSize = 1000;
  TQuvaStream source;
  SetStream(source, l.Bytes());
  TCountingStream target;
  EXPECT_EQ(ExtractEntry(source, target, 0), ZIPErrorCRC);
  int64_t written = 0;
  for (int32_t w : target.Writes) written += w;
  // Counted over the writes, because the target is emptied after the failure and its size no
  // longer tells how much was unpacked.
  EXPECT_EQ(written, 1000);
  EXPECT_EQ(target.GetSize(), 0);
}

TEST(QuvaZIP, ExtractionWithoutStatedSizeIsCapped) {
  // Flag bit 3 and no central directory: only the cap limits the output.
  // 64 KiB more zeros than the cap.
  TLocal l;
  l.Name = "bomb";
  l.Method = 8;
  l.Flags = 8;
  // The zeros stand where the descriptor would be, so there is input left after the stream and the
  // failure cannot come from a missing CRC.
  l.Data = DeflatedZeros(MaxExtractSize + 65536) + std::string(12, '\0');
  TQuvaStream source;
  SetStream(source, l.Bytes());
  TDiscardStream target;
  EXPECT_EQ(ExtractEntry(source, target, 0), ZIPErrorTooLarge);
  // Output stops exactly at the cap; of the 65536 bytes beyond it none reaches the target. The
  // discarding stream spares the test the memory for them.
  EXPECT_EQ(target.Total, MaxExtractSize);
}

// Exactly the cap still extracts, with or without a stated size; a smaller
// allowance stops the same entry after that many bytes of work.
TEST(QuvaZIP, EntryOfExactlyTheCap) {
  const std::string raw = DeflatedZeros(MaxExtractSize);
  std::string crc;
  Put32(crc, CrcOfZeros(MaxExtractSize));
  TLocal sized;
  sized.Name = "cap";
  sized.Method = 8;
  sized.Data = raw;
  sized.CRC = Get32(crc, 0);
  sized.CompressedSize = static_cast<uint32_t>(raw.size());
  sized.UncompressedSize = static_cast<uint32_t>(MaxExtractSize);
  // Copied once the sized entry is complete, then stripped of what the header states. Its trailer
  // is the bare CRC, which is all that extraction without a directory needs.
  TLocal unsized = sized;
  unsized.Flags = 8;
  unsized.CRC = unsized.CompressedSize = unsized.UncompressedSize = 0;
  unsized.Data = raw + crc;
  struct TCase {
    const char* What;
    const TLocal& Entry;
    int64_t Limit;
    int32_t Result;
    int64_t Unpacked;
  };
  // The limit itself is allowed and one byte more is not. With a stated size the refusal comes
  // before any unpacking, so 0 bytes are counted; without one it comes only after 1 MiB has been
  // written.
  const TCase cases[] = {
      {"stated size of the cap", sized, MaxExtractSize, ZIPOk, MaxExtractSize},
      {"cap reached without a stated size", unsized, MaxExtractSize, ZIPOk, MaxExtractSize},
      {"stated size above the allowance: no work", sized, MaxExtractSize - 1, ZIPErrorTooLarge, 0},
      {"no stated size: work up to the allowance", unsized, 1 << 20, ZIPErrorTooLarge, 1 << 20},
  };
  for (const TCase& c : cases) {
    TQuvaStream source;
    SetStream(source, c.Entry.Bytes());
    TDiscardStream target;
    TQuvaZIPExtractor extractor(source);
    EXPECT_EQ(extractor.Extract(target, 0, c.Limit), c.Result) << c.What;
    // The extractor's own count must agree with what reached the target, for failed entries too,
    // so that a caller can charge the work against an allowance.
    EXPECT_EQ(extractor.GetLastUnpacked(), c.Unpacked) << c.What;
    EXPECT_EQ(target.Total, c.Unpacked) << c.What;
  }
}

// A head stream decodes an entry only as far as it is read, within its
// longest head, and reports the entry's whole size all the same.
TEST(QuvaZIP, HeadStreamDecodesOnlyAsFarAsItIsRead) {
  const std::string content = Pattern(300000, 7);
  // Shorter than the 300000 bytes of content, so that the size reported and the part that can be
  // read differ.
  constexpr int64_t MaxHead = 200000;
  TLocal unsized = Deflated("unsized", content);
  unsized.Flags = 8;
  unsized.CRC = unsized.CompressedSize = unsized.UncompressedSize = 0;
  unsized.Data += std::string(12, '\0');
  struct TCase {
    const char* What;
    TLocal Entry;
    int32_t Size; // what the stream reports
  };
  const TCase cases[] = {
      {"stored", Stored("s", content), 300000},
      {"deflated", Deflated("d", content), 300000},
      {"no stated size: the longest head", unsized, int32_t(MaxHead)},
  };
  for (const TCase& c : cases) {
    TQuvaStream source;
    SetStream(source, c.Entry.Bytes());
    TQuvaZIPExtractor extractor(source);
    int64_t unpacked = 0;
    TQuvaZIPHeadStream head(extractor, 0, MaxHead, MaxExtractSize, unpacked);
    ASSERT_EQ(head.Open(), ZIPOk) << c.What;
    EXPECT_EQ(head.GetSize(), c.Size) << c.What;
    // After Open a stated size keeps the decoded part within FirstHead. Without one the whole
    // longest head may be decoded, since the size to report is not known otherwise.
    EXPECT_LE(head.HeadSize(), std::max<int64_t>(TQuvaZIPHeadStream::FirstHead, c.Size == MaxHead ? MaxHead : 0))
        << c.What;
    char bytes[100];
    // Reads from the middle, which makes the head grow if it does not reach that far yet.
    ASSERT_EQ(head.ReadAt(100000, bytes, 100), 100) << c.What;
    EXPECT_EQ(std::string(bytes, 100), content.substr(100000, 100)) << c.What;
    EXPECT_LE(head.HeadSize(), MaxHead) << c.What;
    // Past the longest head nothing is read, as past the end of a file.
    EXPECT_EQ(head.ReadAt(int32_t(MaxHead) + 10, bytes, 10), 0) << c.What;
    ASSERT_EQ(head.SetPosition(150000), 150000) << c.What;
    ASSERT_EQ(head.Read(bytes, 100), 100) << c.What;
    EXPECT_EQ(std::string(bytes, 100), content.substr(150000, 100)) << c.What;
    // The stream is for reading only and says so by writing 0 bytes.
    EXPECT_EQ(head.Write("x", 1), 0) << c.What;
    // The counter covers Open and all reads together, so growing the head step by step may cost at
    // most 400000 unpacked bytes.
    EXPECT_LE(unpacked, 2 * MaxHead) << c.What;
  }

  // An entry decoded whole is checked as Extract checks it; a cut one cannot be.
  TLocal damaged = Deflated("damaged", content);
  // This entry is longer than the longest head and is never decoded whole, so its wrong CRC goes
  // unnoticed and Open succeeds. The small one of 1000 bytes is decoded completely and must fail.
  damaged.CRC ^= 1;
  TLocal small = Deflated("small", content.substr(0, 1000));
  small.CRC ^= 1;
  for (const auto& [entry, result] : {std::pair{damaged, ZIPOk}, std::pair{small, ZIPErrorCRC}}) {
    TQuvaStream source;
    SetStream(source, entry.Bytes());
    TQuvaZIPExtractor extractor(source);
    int64_t unpacked = 0;
    TQuvaZIPHeadStream head(extractor, 0, MaxHead, MaxExtractSize, unpacked);
    EXPECT_EQ(head.Open(), result) << entry.Name;
  }
  // A stated size above the allowance is refused before any work.
  TQuvaStream source;
  SetStream(source, Deflated("big", content).Bytes());
  TQuvaZIPExtractor extractor(source);
  int64_t unpacked = 0;
  // The allowance is one byte below the entry's 300000.
  TQuvaZIPHeadStream head(extractor, 0, MaxHead, 299999, unpacked);
  EXPECT_EQ(head.Open(), ZIPErrorTooLarge);
  EXPECT_EQ(unpacked, 0);
  EXPECT_EQ(head.GetSize(), 0);
}

TEST(QuvaZIP, RoundTripOfEveryWrittenMethod) {
  TQuvaZIP zip;
  std::map<std::string, std::string> expected;
  // Levels 0 and 1 and the lowest and highest of the deflate levels, each with empty, one-byte and
  // longer content that exceeds the 32 KiB window twice.
  const int32_t levels[] = {0, 1, 2, 5, 10};
  for (int32_t level : levels)
    for (size_t size : {size_t(0), size_t(1), size_t(70000)}) {
      std::string name = "L";
      name += std::to_string(level) + "/" + std::to_string(size);
      const std::string data = Pattern(size, static_cast<uint32_t>(level * 100 + size));
      TQuvaStream content;
      SetStream(content, data);
      zip.AddFile(name, content, level);
      expected[name] = data;
    }
  TQuvaStream out;
  ASSERT_TRUE(zip.SaveToStream(out));
  for (int32_t i = 0; i < zip.Files.GetCount(); ++i) {
    const TQuvaZIPFile& e = *zip.Files.GetItem(i);
    // Empty content is stored whatever its level. Otherwise level 0 stores, level 1 gives method
    // 1, and from level 2 on it is deflate (8).
    const int expectedMethod = e.Content->GetSize() == 0 ? 0 : e.Level >= 2 ? 8 : e.Level == 1 ? 1 : 0;
    EXPECT_EQ(e.Header.Method, expectedMethod) << e.Name;
  }
  EXPECT_EQ(LoadAll(out.GetAsString()), expected);
}

// ---------------------------------------------------------------------------
// Other tools as oracles

TEST(QuvaZIP, WrittenArchivesPassUnzipAndPython) {
  const bool haveUnzip = HaveTool("unzip"), havePython = HaveTool("python3");
  OMBRI_REQUIRE_ORACLE(haveUnzip || havePython);
  TestSupport::TempDir dir;
  TQuvaZIP zip;
  std::ostringstream expected;
  int n = 0;
  for (int32_t level : {0, 1, 2, 4, 7, 10})
    for (size_t size : {size_t(0), size_t(10), size_t(40000), size_t(200000)}) {
      // The backslash is deliberate: the other tools must see the name with a forward slash, and
      // ToForwardSlashes gives the same form for the expected text.
      const std::string name = "dir\\level" + std::to_string(level) + "_" + std::to_string(size) + ".bin";
      const std::string data = Pattern(size, static_cast<uint32_t>(++n));
      TQuvaStream content;
      SetStream(content, data);
      zip.AddFile(name, content, level);
      // zipfile cannot read shrunk entries (empty ones are stored); unzip checks those.
      if (level != 1 || size == 0)
        expected << QuvaZIP::ToForwardSlashes(name) << " " << size << " " << Crc(data) << "\n";
    }
  TQuvaStream out;
  ASSERT_TRUE(zip.SaveToStream(out));
  const std::string path = dir.File("written.zip");
  ASSERT_TRUE(TestSupport::WriteFileBytes(path, out.GetAsString()));

  if (haveUnzip) {
    // With -t, unzip unpacks every entry and compares its CRC, which covers the entries that
    // Python has to leave out.
    const auto [status, text] = RunCommand("unzip -t '" + path + "' 2>&1");
    EXPECT_EQ(status, 0) << text;
  }
  if (havePython) {
    // Prints name, size and CRC in the order of the directory, which is the order in which the
    // entries were added, so the text can be compared as a whole. Entries of method 1 are skipped
    // just as they are in the expected text.
    const auto [status, text] = RunCommand(
        "python3 -c \"import sys, zipfile, zlib\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "for i in z.infolist():\n"
        "    if i.compress_type == 1: continue\n"
        "    d = z.read(i)\n"
        "    print(i.filename, len(d), zlib.crc32(d))\" '" +
        path + "' 2>&1");
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(text, expected.str());
  }
}

TEST(QuvaZIP, ReadsArchivesOfZipAndPython) {
  const bool haveZip = HaveTool("zip"), havePython = HaveTool("python3");
  OMBRI_REQUIRE_ORACLE(haveZip || havePython);
  TestSupport::TempDir dir;
  std::map<std::string, std::string> files = {{"song.mod", Pattern(90000, 7)},
                                              {"sub/notes.txt", std::string(5000, 'n') + "end"},
                                              {"empty.dat", ""},
                                              {"one.bin", Pattern(1, 8)}};
  std::mt19937 rng(10);
  std::string noise(50000, '\0');
  for (auto& c : noise) c = static_cast<char>(rng());
  // Random bytes that do not compress, beside text, an empty file, a single byte and a file in a
  // subfolder.
  files["noise.bin"] = noise;
  // The folders have to exist before the files are written into them.
  std::filesystem::create_directories(dir.File("in/sub"));
  for (const auto& [name, data] : files) ASSERT_TRUE(TestSupport::WriteFileBytes(dir.File("in/" + name), data));

  std::vector<std::pair<std::string, std::string>> commands;
  if (haveZip) {
    commands.push_back({"zip -0", "cd '" + dir.File("in") + "' && zip -q -r -0 ../z0.zip . && cd .."});
    commands.push_back({"zip -9", "cd '" + dir.File("in") + "' && zip -q -r -9 ../z9.zip ."});
  }
  if (havePython) {
    // The arguments are the input folder, the output path or '-' for standard output, and the
    // method number, 0 or 8. The names are made relative to the input folder so that they equal
    // the keys of files.
    const std::string script =
        "import os, sys, zipfile\n"
        "os.chdir(sys.argv[1])\n"
        "out = sys.stdout.buffer if sys.argv[2] == '-' else open(sys.argv[2], 'wb')\n"
        "with zipfile.ZipFile(out, 'w', compression=int(sys.argv[3])) as z:\n"
        "    for root, dirs, names in os.walk('.'):\n"
        "        for n in sorted(names):\n"
        "            z.write(os.path.join(root, n), os.path.relpath(os.path.join(root, n)))\n";
    TestSupport::WriteFileBytes(dir.File("write.py"), script);
    const std::string py = "python3 '" + dir.File("write.py") + "' '" + dir.File("in") + "' ";
    commands.push_back({"python stored", py + "'" + dir.File("p0.zip") + "' 0"});
    commands.push_back({"python deflated", py + "'" + dir.File("p8.zip") + "' 8"});
    // Through a pipe the writer cannot seek back: data descriptors follow every entry.
    commands.push_back({"python pipe stored", py + "- 0 | cat > '" + dir.File("pp0.zip") + "'"});
    commands.push_back({"python pipe deflated", py + "- 8 | cat > '" + dir.File("pp8.zip") + "'"});
  }
  // Keyed by the labels used above; a new command needs an entry here as well, or at() throws.
  const std::map<std::string, std::string> outputs = {
      {"zip -0", "z0.zip"},         {"zip -9", "z9.zip"},
      {"python stored", "p0.zip"},  {"python deflated", "p8.zip"},
      {"python pipe stored", "pp0.zip"}, {"python pipe deflated", "pp8.zip"}};
  for (const auto& [what, command] : commands) {
    const auto [status, text] = RunCommand(command + " 2>&1");
    ASSERT_EQ(status, 0) << what << ": " << text;
    const std::string bytes = TestSupport::ReadFileBytes(dir.File(outputs.at(what)));
    // Makes sure that the pipe really led to data descriptors; without this check the case could
    // pass while testing an ordinary archive.
    if (what.find("pipe") != std::string::npos) {
      EXPECT_EQ(Get16(bytes, 6) & 8, 8) << what;
    }
    EXPECT_EQ(LoadAll(bytes), files) << what;
  }
}

// ---------------------------------------------------------------------------
// Real-world archives and damaged files

TEST(QuvaZIP, RealArchivesListAndExtractAsExpected) {
  OMBRI_REQUIRE_FIXTURES();
  const std::string base = TestSupport::FixturesDir() + "/";
  std::ifstream tsv(base + "expected/archives.tsv");
  ASSERT_TRUE(tsv);
  std::string line;
  // Skips the heading line.
  std::getline(tsv, line);
  // archive -> key -> (size, crc) of the last member with that key: members
  // whose names differ only in case share one entry, the later content wins.
  std::map<std::string, std::map<std::string, std::pair<int64_t, uint32_t>>> expected;
  std::map<std::string, std::vector<std::string>> firstNames;
  while (std::getline(tsv, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t')) f.push_back(field);
    // Columns 0, 1, 3 and 4 are used: archive, member name, size and the CRC in hex.
    ASSERT_GE(f.size(), 5u);
    const std::string key = NormalizeName(f[1]);
    // Must run before the assignment below, which creates the key. The first spelling of a name is
    // kept in firstNames, in order of appearance, while size and CRC are overwritten by later
    // members.
    if (!expected[f[0]].count(key)) firstNames[f[0]].push_back(f[1]);
    expected[f[0]][key] = {std::stoll(f[3]), static_cast<uint32_t>(std::stoul(f[4], nullptr, 16))};
  }
  // Guards against a shortened list, with which the loop would pass after checking fewer archives.
  ASSERT_EQ(expected.size(), 6u);
  for (const auto& [archive, members] : expected) {
    TQuvaFileStream stream(base + archive);
    ASSERT_TRUE(stream.HasFile()) << archive;
    const int32_t size = stream.GetSize();
    TQuvaZIP zip;
    ASSERT_TRUE(zip.LoadFromStream(stream)) << archive;
    EXPECT_EQ(stream.GetSize(), size);
    ASSERT_EQ(zip.Files.GetCount(), static_cast<int32_t>(members.size())) << archive;
    for (int32_t i = 0; i < zip.Files.GetCount(); ++i) {
      const TQuvaZIPFile* e = zip.Files.GetItem(i);
      // Checks order as well as spelling: the entries are listed in the order in which each key
      // first appeared.
      EXPECT_EQ(e->Name, firstNames[archive][static_cast<size_t>(i)]) << archive;
      const auto& [expectedSize, expectedCrc] = members.at(e->Key);
      const std::string data = e->Content->GetAsString();
      EXPECT_EQ(static_cast<int64_t>(data.size()), expectedSize) << archive << " " << e->Name;
      EXPECT_EQ(Crc(data), expectedCrc) << archive << " " << e->Name;
    }
  }
  // The load dispatcher's way: list, then take one entry by name.
  TQuvaFileStream stream(base + "archives/zipdata2");
  TQuvaZIP zip;
  ASSERT_TRUE(zip.LoadFromStream(stream, "", false));
  // Listing alone must not unpack anything; the second load then brings just the one entry with
  // its content.
  EXPECT_EQ(zip.Files.GetItem(0)->Content->GetSize(), 0);
  ASSERT_TRUE(zip.LoadFromStream(stream, "MOD.OK", true));
  ASSERT_EQ(zip.Files.GetCount(), 1);
  EXPECT_EQ(Crc(zip.Files.GetItem(0)->Content->GetAsString()), 0x594936d8u);
}

TEST(QuvaZIP, DamagedInputFailsCleanly) {
  OMBRI_REQUIRE_FIXTURES();
  std::vector<std::string> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(TestSupport::FixturesDir() + "/malformed"))
    inputs.push_back(TestSupport::ReadFileBytes(entry.path().string()));
  // Real archives cut at many points and with flipped bytes.
  for (const auto& entry : std::filesystem::directory_iterator(TestSupport::FixturesDir() + "/archives")) {
    const std::string bytes = TestSupport::ReadFileBytes(entry.path().string());
    // The cuts lie close together at first and spread out later: 1, 8, 19, 35, 59 and so on. Most
    // of them thus fall near the first header, where the parsing happens.
    for (size_t cut = 1; cut < bytes.size() && cut < 4000; cut = cut * 3 / 2 + 7) inputs.push_back(bytes.substr(0, cut));
    // Seeded anew for each archive, so the damage to one does not depend on which archives came
    // before it.
    std::mt19937 rng(11);
    for (int i = 0; i < 8; ++i) {
      // Damage is limited to the first 20000 bytes, so that the four random bytes of each copy
      // fall into a small range and the copies stay short.
      std::string damaged = bytes.substr(0, std::min<size_t>(bytes.size(), 20000));
      for (int k = 0; k < 4; ++k) damaged[rng() % damaged.size()] = static_cast<char>(rng());
      inputs.push_back(damaged);
    }
  }
  for (const std::string& bytes : inputs) {
    TQuvaStream stream;
    SetStream(stream, bytes);
    TQuvaZIP zip;
    // The result is ignored, because a damaged archive may still yield entries. What counts is
    // that loading returns, leaves the stream at its size and keeps each content within the cap.
    zip.LoadFromStream(stream);
    EXPECT_EQ(stream.GetSize(), static_cast<int32_t>(bytes.size()));
    for (int32_t i = 0; i < zip.Files.GetCount(); ++i) EXPECT_LE(zip.Files.GetItem(i)->Content->GetSize(), MaxExtractSize);
  }
}

}  // namespace QuvaZIPTest
