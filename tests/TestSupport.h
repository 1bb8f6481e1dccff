// Shared helpers of the test programs: fixture folders, scratch directories and
// the outside programs and libraries the tests check against.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace TestSupport {

// The file and line of a helper's caller, taken as a defaulted argument
// (`TCallSite Where = TCallSite::Current()`). std::source_location does the
// same, but clang 14 cannot build it over GCC's standard library.
struct TCallSite {
  const char* File = "";
  unsigned Line = 0;
  static constexpr TCallSite Current(const char* File = __builtin_FILE(), unsigned Line = __builtin_LINE()) {
    return {File, Line};
  }
};

// ../shared/fixtures beside the project; empty when that folder is absent.
std::string FixturesDir();

// tests/fixtures of this project (small files made for these tests).
std::string TestDataDir();

// A fresh empty directory under the system's temporary folder, removed when the
// object goes away.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& Name) const { return path_ + "/" + Name; }

private:
  std::string path_;
};

std::string ReadFileBytes(const std::string& Path);

// Lower-case hex MD5 of a byte block (for the published sums of the fixtures).
std::string MD5Hex(const uint8_t* Message, size_t Size);
bool WriteFileBytes(const std::string& Path, const std::string& Bytes);

// Raw deflate data of Count zero bytes (about a thousandth of Count), made in a
// moment and without the zeros in memory; their CRC-32.
std::string DeflatedZeros(int64_t Count);
uint32_t CrcOfZeros(int64_t Count);
// Writes a ZIP archive of one deflated entry, EntryName, holding Zeros zero
// bytes. False when the file cannot be written.
bool WriteZIPOfZeros(const std::string& Path, const std::string& EntryName, uint32_t Zeros);

// Runs Action with the process's file size limit at Bytes (SIGXFSZ ignored), so that
// writing past it fails as on a full disk, also for root; the limit and the signal's
// handling are put back afterwards. Action's result.
bool WithFileSizeLimit(uint64_t Bytes, const std::function<bool()>& Action);

// True when the environment variable CI is set and not empty.
bool InCI();

// Whether an outside oracle (libopenmpt, libxmp, unzip, sox, ...) is there to
// check against. When it is not, the current test is marked skipped with
// Reason (once per test and reason), or failed when running under CI, where
// every oracle must be installed; the caller then leaves out only the checks
// that need it. Never a silent pass. The report names the caller's line.
bool HaveOracle(bool Present, const std::string& Reason,
                TCallSite Where = TCallSite::Current());

// HaveOracle for a program looked up on the PATH.
bool HaveTool(const std::string& Name, TCallSite Where = TCallSite::Current());

} // namespace TestSupport

// Leaves the current test when Have, an oracle check that says why it is
// missing (OpenMPTOracle::Available(), TestSupport::HaveTool("sox"), ...),
// finds the oracle absent: the test then shows as skipped, or failed under CI.
#define OMBRI_REQUIRE_ORACLE(Have) \
  do {                             \
    if (!(Have)) return;           \
  } while (0)

// Skips the current test when the shared fixtures are not there.
#define OMBRI_REQUIRE_FIXTURES()                                                     \
  do {                                                                               \
    if (TestSupport::FixturesDir().empty())                                          \
      GTEST_SKIP() << "../shared/fixtures is absent; real-world data tests skipped"; \
  } while (0)
