// Shared helpers of the test programs.
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace TestSupport {

// The error_code overload makes a missing or unreadable path count as no directory instead of
// throwing. Callers see this as the empty string, which is what OMBRI_REQUIRE_FIXTURES tests for.
std::string FixturesDir() {
  std::error_code ec;
  return std::filesystem::is_directory(OMBRI_FIXTURES_DIR, ec) ? std::string(OMBRI_FIXTURES_DIR)
                                                               : std::string();
}

std::string TestDataDir() { return OMBRI_TEST_DATA_DIR; }

// An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the X's inside pattern itself, so
// path_ takes the finished name, and stays empty if no directory could be made.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/ombri-test-XXXXXX";
  if (mkdtemp(pattern.data())) path_ = pattern;
}

// A test may have taken permissions away, which would stop the removal, so the owner's rights are
// added back first. An empty path_ means nothing was created and nothing is removed.
TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  // Each entry gets its rights before the iterator moves on, and a directory is opened only by
  // that move, so locked folders can still be entered.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ec))
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened gives the empty string, the same as an empty file.
std::string ReadFileBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces what the file held. A failed open leaves the stream in a failed state, so the write
// does nothing and the result is false.
bool WriteFileBytes(const std::string& Path, const std::string& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  return static_cast<bool>(out);
}

namespace {

// Low byte first: 0x04034B50 in 4 bytes becomes 50 4B 03 04. With 2 bytes only the low 16 bits are
// kept, and Bytes must not exceed 4, the width of Value.
void PutLE(std::string& Out, uint32_t Value, int Bytes) {
  for (int I = 0; I < Bytes; ++I) Out.push_back(static_cast<char>(Value >> (8 * I)));
}

// A ZIP header record: the signature, then the fields in order with their widths.
std::string ZIPRecord(uint32_t Signature, std::initializer_list<std::pair<uint32_t, int>> Fields) {
  std::string Out;
  PutLE(Out, Signature, 4);
  for (const auto& [Value, Bytes] : Fields) PutLE(Out, Value, Bytes);
  return Out;
}

} // namespace

// Joins Count / Block copies of one flushed block and a finished tail. For 2,500,000 zeros that is
// two blocks of 1,048,576 and a tail of 402,848.
std::string DeflatedZeros(int64_t Count) {
  // A full flush ends each block on a byte with the history dropped, so every
  // block of zeros deflates to the same bytes: one is made and repeated.
  constexpr int64_t Block = 1 << 20;
  const std::vector<unsigned char> Zero(Block, 0);
  // Each call starts a new raw stream (the negative window bits leave out the zlib header), so a
  // piece refers to nothing before it and can be appended anywhere. Bytes may be at most Block,
  // the length of Zero. The output has room beyond deflateBound, so one deflate call takes
  // everything, flush marker included.
  const auto Deflated = [&](int64_t Bytes, int Flush) {
    z_stream Z{};
    if (deflateInit2(&Z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::string();
    std::string Out(deflateBound(&Z, uLong(Bytes)) + 64, '\0');
    Z.next_in = const_cast<unsigned char*>(Zero.data());
    Z.avail_in = uInt(Bytes);
    Z.next_out = reinterpret_cast<unsigned char*>(Out.data());
    Z.avail_out = uInt(Out.size());
    deflate(&Z, Flush);
    Out.resize(Out.size() - Z.avail_out);
    deflateEnd(&Z);
    return Out;
  };
  const std::string Whole = Deflated(Block, Z_FULL_FLUSH);
  std::string Raw;
  Raw.reserve(size_t(Whole.size() * (Count / Block) + 64));
  for (int64_t I = 0; I < Count / Block; ++I) Raw += Whole;
  // The tail is added even when it holds no zeros: flushed blocks are not marked as last, and only
  // Z_FINISH ends the stream.
  return Raw + Deflated(Count % Block, Z_FINISH);
}

// crc32_combine joins two sums knowing only the length of the second part, so a block is summed
// once however often it repeats. The tail, shorter than a block, is then summed on from the
// combined value. A Count of 0 gives 0.
uint32_t CrcOfZeros(int64_t Count) {
  constexpr int64_t Block = 1 << 20;
  const std::vector<unsigned char> Zero(Block, 0);
  const uLong BlockCRC = crc32(0, Zero.data(), Block);
  uLong CRC = crc32(0, nullptr, 0);
  for (int64_t I = 0; I < Count / Block; ++I) CRC = crc32_combine(CRC, BlockCRC, Block);
  return uint32_t(crc32(CRC, Zero.data(), uInt(Count % Block)));
}

// Sizes and CRC are computed first because they stand in the local header, ahead of the data. The
// same values must appear again in the central record.
bool WriteZIPOfZeros(const std::string& Path, const std::string& EntryName, uint32_t Zeros) {
  const std::string Data = DeflatedZeros(Zeros);
  const uint32_t CRC = CrcOfZeros(Zeros);
  const auto Compressed = uint32_t(Data.size());
  const auto NameLength = uint32_t(EntryName.size());
  const std::string Local = ZIPRecord(0x04034B50, {{20, 2}, {0, 2}, {8, 2}, {0, 2}, {0x21, 2}, {CRC, 4},
                                                   {Compressed, 4}, {Zeros, 4}, {NameLength, 2}, {0, 2}}) +
                            EntryName;
  const std::string Central =
      ZIPRecord(0x02014B50, {{20, 2}, {20, 2}, {0, 2}, {8, 2}, {0, 2}, {0x21, 2}, {CRC, 4}, {Compressed, 4},
                             {Zeros, 4}, {NameLength, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 4}, {0, 4}}) +
      EntryName;
  // The directory starts after the local header, the name and the data. A 5-byte name makes Local
  // 30 + 5 = 35 bytes, so with 1000 compressed bytes the offset is 1035.
  const std::string End = ZIPRecord(0x06054B50, {{0, 2}, {0, 2}, {1, 2}, {1, 2}, {uint32_t(Central.size()), 4},
                                                 {uint32_t(Local.size()) + Compressed, 4}, {0, 2}});
  return WriteFileBytes(Path, Local + Data + Central + End);
}

bool InCI() {
  const char* Value = std::getenv("CI");
  return Value && *Value;
}

// Outside a running test there is nothing to mark, so an absent oracle just gives false.
bool HaveOracle(bool Present, const std::string& Reason, TCallSite Where) {
  if (Present) return true;
  const ::testing::TestInfo* Test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!Test) return false;
  // Once per test: a check inside a loop over fixtures says it once.
  const ::testing::TestResult& Result = *Test->result();
  // Both messages below contain Reason, so an earlier report of this test is found by searching
  // its recorded results.
  for (int I = 0; I < Result.total_part_count(); ++I)
    if (std::string(Result.GetTestPartResult(I).message()).find(Reason) != std::string::npos) return false;
  // Must stay alive until the result is recorded, since it is what adds the caller's file and line
  // to the report.
  const ::testing::ScopedTrace Trace(Where.File, int(Where.Line), "the oracle is needed here");
  if (InCI()) {
    ADD_FAILURE() << Reason << " (CI is set: every outside oracle must be installed)";
  } else {
    // GTEST_SKIP returns from the function it stands in, without a value, so it needs a void
    // lambda here. The test itself runs on until its caller returns, as OMBRI_REQUIRE_ORACLE does.
    [&] { GTEST_SKIP() << Reason << "; the checks against it are skipped"; }();
  }
  return false;
}

// The shell's own lookup decides: any exit status but 0 counts as not installed.
bool HaveTool(const std::string& Name, TCallSite Where) {
  const bool Found = std::system(("command -v '" + Name + "' >/dev/null 2>&1").c_str()) == 0;
  return HaveOracle(Found, Name + " is not installed", Where);
}

// MD5 (RFC 1321), to compare decoded data with published sums.
std::string MD5Hex(const uint8_t* Message, size_t Size) {
  static const uint32_t K[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  // Left rotation per step. All values lie between 4 and 23, so neither shift in the rotation
  // reaches 32.
  static const int R[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  std::vector<uint8_t> M(Message, Message + Size);
  // Padding leaves exactly 8 bytes for the length in the last block. A message of 55 bytes fits
  // one block; one of 56 needs a second.
  M.push_back(0x80);
  while (M.size() % 64 != 56) M.push_back(0);
  const uint64_t BitLength = uint64_t(Size) * 8;
  for (int I = 0; I < 8; ++I) M.push_back(uint8_t(BitLength >> (8 * I)));
  uint32_t H[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  for (size_t Chunk = 0; Chunk < M.size(); Chunk += 64) {
    uint32_t W[16];
    for (int I = 0; I < 16; ++I)
      W[I] = uint32_t(M[Chunk + 4 * I]) | uint32_t(M[Chunk + 4 * I + 1]) << 8 |
             uint32_t(M[Chunk + 4 * I + 2]) << 16 | uint32_t(M[Chunk + 4 * I + 3]) << 24;
    uint32_t A = H[0], B = H[1], C = H[2], D = H[3];
    for (int I = 0; I < 64; ++I) {
      uint32_t F;
      int G;
      // G picks the message word in a different order each round: steps 16, 32 and 48 start at
      // words 1, 5 and 0.
      if (I < 16) F = (B & C) | (~B & D), G = I;
      else if (I < 32) F = (D & B) | (~D & C), G = (5 * I + 1) % 16;
      else if (I < 48) F = B ^ C ^ D, G = (3 * I + 5) % 16;
      else F = C ^ (B | ~D), G = (7 * I) % 16;
      // The old D is kept because it becomes A only after X has used the old A. Likewise C takes B
      // before B changes.
      const uint32_t T = D;
      D = C;
      C = B;
      const uint32_t X = A + F + K[I] + W[G];
      B = B + ((X << R[I]) | (X >> (32 - R[I])));
      A = T;
    }
    H[0] += A, H[1] += B, H[2] += C, H[3] += D;
  }
  std::string Hex;
  char Two[3];
  for (uint32_t Word : H)
    for (int I = 0; I < 4; ++I) {
      // Words are printed low byte first, so 0x67452301 would read 01234567.
      std::snprintf(Two, sizeof Two, "%02x", unsigned(Word >> (8 * I)) & 0xFF);
      Hex += Two;
    }
  return Hex;
}

// Ignoring SIGXFSZ matters because its default action ends the process; ignored, the write returns
// an error instead. If the old limit cannot be read, Action is not run.
bool WithFileSizeLimit(uint64_t Bytes, const std::function<bool()>& Action) {
  struct rlimit Old {};
  if (getrlimit(RLIMIT_FSIZE, &Old) != 0) {
    ADD_FAILURE() << "getrlimit failed";
    return false;
  }
  void (*OldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit Small = Old;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
  // without privileges.
  Small.rlim_cur = Bytes;
  const bool Limited = setrlimit(RLIMIT_FSIZE, &Small) == 0;
  EXPECT_TRUE(Limited) << "setrlimit failed";
  const bool Result = Action();
  // The limit goes back before the handler, so the small limit is never in force with the signal
  // active.
  setrlimit(RLIMIT_FSIZE, &Old);
  std::signal(SIGXFSZ, OldHandler);
  return Result;
}

} // namespace TestSupport
