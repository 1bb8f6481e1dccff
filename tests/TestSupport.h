// Shared helpers of the test programs: fixture folders and scratch directories.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace TestSupport {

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

} // namespace TestSupport

// Skips the current test when the shared fixtures are not there.
#define OMBRI_REQUIRE_FIXTURES()                                                     \
  do {                                                                               \
    if (TestSupport::FixturesDir().empty())                                          \
      GTEST_SKIP() << "../shared/fixtures is absent; real-world data tests skipped"; \
  } while (0)
