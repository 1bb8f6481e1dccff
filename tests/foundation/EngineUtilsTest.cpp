// Tests of the engine log, the processor check, the start-up options, the data
// directories, the aligned blocks and the recursive file search.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include <xmmintrin.h>

#include "EngineTestSupport.h"
#include "TestSupport.h"
#include "foundation/EngineTypes.h"
#include "foundation/EngineUtils.h"
#include "platform/CpuInfo.h"
#include "platform/Process.h"

namespace EngineUtilsTest {

namespace {

namespace fs = std::filesystem;

// Checks the engine's utility services by what they leave behind: bytes in files, global flags and
// directory strings, block addresses and found paths. The fixture's tests work on shared globals,
// and the log and plugin cache files appear beside the overridden executable, so the base
// fixture's scratch folder keeps them apart. Options come from the command line set through
// Platform; the log reads its own option only on the first call after ResetLogState, so that line
// has to be set before anything logs. The aligned block and file search tests touch none of these
// globals and are plain tests.
class EngineUtilsTest : public EngineGlobalsTest {
protected:
  std::string LogText() const { return TestSupport::ReadFileBytes(Tmp.File("log.txt")); }
};

TEST_F(EngineUtilsTest, FirstLogCallReadsTheLogOptionAndEmptiesTheFile) {
  struct Case {
    std::vector<std::string> Args;
    bool Enabled;
  };
  // The option must match as a whole, dash included, in any letter case and at any position:
  // "-log=1" and "log" leave the log off.
  const Case Cases[] = {
      {{"-log"}, true},
      {{"song.it", "-LOG"}, true},
      {{"-log=1"}, false},
      {{"log"}, false},
      {{}, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Args.empty() ? std::string("(none)") : C.Args.back());
    // Old content in the file shows that the first call empties it even when logging is off.
    ASSERT_TRUE(TestSupport::WriteFileBytes(Tmp.File("log.txt"), "old run\r\n"));
    // Makes the next Log a first call again; otherwise the loop would keep the option read in the
    // previous case.
    EngineUtils::ResetLogState();
    Platform::SetCommandLine(C.Args);
    EngineUtils::Log("Initializing engine...");
    EngineUtils::Log("second");
    EXPECT_FALSE(EngineUtils::LogFirstCall);
    EXPECT_EQ(EngineUtils::LogEnabled, C.Enabled);
    // The old content never survives; without the option the file stays empty.
    EXPECT_TRUE(fs::exists(Tmp.File("log.txt")));
    EXPECT_EQ(LogText(), C.Enabled ? "Initializing engine...\r\nsecond\r\n" : "");
  }
}

TEST_F(EngineUtilsTest, LogIsCreatedAgainAfterDeletion) {
  Platform::SetCommandLine({"-log"});
  EngineUtils::Log("one");
  // On Linux a handle kept open would go on writing to the deleted file, so "two" can only appear
  // if Log opens the path anew.
  ASSERT_TRUE(fs::remove(Tmp.File("log.txt")));
  EngineUtils::Log("two");
  EXPECT_EQ(LogText(), "two\r\n");
}

TEST_F(EngineUtilsTest, LogInAnUnwritableFolderIsSilentlyLost) {
  // The folder does not exist and Log must not create it. The failed write does not switch
  // LogEnabled off either.
  Platform::SetExecutablePathOverride(Tmp.File("missing/ombrivaster"));
  Platform::SetCommandLine({"-log"});
  EngineUtils::Log("lost");
  EngineUtils::Log("lost too");
  EXPECT_FALSE(fs::exists(Tmp.File("missing")));
  EXPECT_TRUE(EngineUtils::LogEnabled);
}

TEST_F(EngineUtilsTest, CheckCpuOptions) {
  // All four flags start out true, so finding them false proves that the skipped check clears them
  // rather than leaving them alone.
  EngineTypes::CPUSSE = EngineTypes::CPUSSE2 = EngineTypes::CPUMMX = EngineTypes::CPUSSE3 = true;
  Platform::SetCommandLine({"-log", "-NOMULTICORE", "-nocpucheck"});
  EngineUtils::CheckCPU();
  EngineUtils::Log("marker");
  EXPECT_EQ(EngineTypes::ProcessorCount, 1);
  EXPECT_FALSE(EngineTypes::CPUMMX || EngineTypes::CPUSSE || EngineTypes::CPUSSE2 ||
               EngineTypes::CPUSSE3);
  EXPECT_EQ(LogText(), "marker\r\n"); // no processor lines

  // The next Log counts as a first call, which empties the file; that is why "marker" is missing
  // from the text expected below.
  EngineUtils::ResetLogState();
  Platform::SetCommandLine({"-log"});
  _mm_setcsr(0x1F80); // the default mode, so the check has something to switch on
  EngineUtils::CheckCPU();
  EXPECT_EQ(EngineTypes::ProcessorCount, Platform::ProcessorCount());
  EXPECT_EQ(LogText(), "Checking CPU... Running...\r\n                Done...\r\n");
#if defined(__x86_64__)
  // Every x86-64 processor has these, so the check must find them.
  EXPECT_TRUE(EngineTypes::CPUMMX && EngineTypes::CPUSSE && EngineTypes::CPUSSE2);
  // The comparison is with the full mask because one bit is set beforehand: 0x1F80 & 0x8840 is
  // 0x0800. The check itself has to add 0x8000 and 0x0040.
  EXPECT_EQ(_mm_getcsr() & 0x8840u, 0x8840u); // flush-to-zero, denormals-are-zero, underflow mask
#endif
}

TEST_F(EngineUtilsTest, EngineOptionsAndPluginCacheLog) {
  struct Case {
    std::vector<std::string> Args;
    bool Pdc;
    bool CacheLog;
  };
  // The cache log option is taken with '+', '-' or '/' in front, but PDC is not taken with '/'. A
  // bare word or a longer one such as "-plugincachelogs" does not count.
  const Case Cases[] = {
      {{"+plugincachelog"}, false, true},
      {{"-PLUGINCACHELOG"}, false, true},
      {{"/PluginCacheLog"}, false, true},
      {{"PLUGINCACHELOG"}, false, false},
      {{"-plugincachelogs"}, false, false},
      {{"-pdc"}, true, false},
      {{"-PDC", "/plugincachelog"}, true, true},
      {{"/pdc"}, false, false},
      {{}, false, false},
  };
  const std::string CacheLog = Tmp.File("plugincache.log");
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Args.empty() ? std::string("(none)") : C.Args.front());
    std::error_code Ec;
    // A file left by the previous case would make a case without the option fail.
    fs::remove(CacheLog, Ec);
    // Starts from the opposite of the expected value, so InitEngine has to write the flag in both
    // directions: without "-pdc" it must turn true into false.
    EngineTypes::PDCEnabled = !C.Pdc;
    Platform::SetCommandLine(C.Args);
    EngineUtils::InitEngine();
    EXPECT_EQ(EngineTypes::PDCEnabled, C.Pdc);
    EXPECT_EQ(fs::exists(CacheLog), C.CacheLog);
    if (C.CacheLog) {
      // Read before DoneEngine, so the opening line must already be in the file while the engine
      // is running.
      EXPECT_EQ(TestSupport::ReadFileBytes(CacheLog),
                "; Ombrivaster Plugin Cache Scan Protocol started...\r\n");
    }
    EngineUtils::DoneEngine();
  }
}

TEST_F(EngineUtilsTest, PluginCacheLogReplacesAnOldOne) {
  // The old file is longer than the new opening line, so writing over it without truncating would
  // leave a tail of 'x' characters.
  ASSERT_TRUE(TestSupport::WriteFileBytes(Tmp.File("plugincache.log"), std::string(500, 'x')));
  Platform::SetCommandLine({"-plugincachelog"});
  EngineUtils::InitEngine();
  EXPECT_EQ(TestSupport::ReadFileBytes(Tmp.File("plugincache.log")),
            "; Ombrivaster Plugin Cache Scan Protocol started...\r\n");
  EngineUtils::DoneEngine();
}

TEST_F(EngineUtilsTest, DataDirectoriesLieBesideTheExecutableAndAreClearedAtTheEnd) {
  // ':' and '\' are ordinary characters in Linux names and must not split the path.
  const std::string Bin = Tmp.Path() + "/odd:na\\me/";
  fs::create_directories(Bin);
  Platform::SetExecutablePathOverride(Bin + "ombri:vaster");
  Platform::SetCommandLine({"-log"});
  EngineUtils::InitUnit();
  // Only the executable's own name is cut off, at the last '/', and that slash stays. The other
  // paths are this string with a name appended, so they rely on it.
  EXPECT_EQ(EngineUtils::ProgramDirectory, Bin);
  EXPECT_EQ(EngineUtils::InstrumentsDirectory, Bin + "Instruments/");
  EXPECT_EQ(EngineUtils::SamplesDirectory, Bin + "Samples/");
  EXPECT_EQ(EngineUtils::TracksDirectory, Bin + "Tracks/");
  EXPECT_EQ(EngineUtils::PluginsDirectory, Bin + "Plugins/");
  EXPECT_EQ(EngineUtils::PluginCacheFileName, Bin + "plugincache.dat");
  EXPECT_EQ(EngineUtils::PluginCacheLogFileName, Bin + "plugincache.log");
  // Ends the unit before the log is read, so that the closing line is in it, and clears the
  // strings checked below.
  EngineUtils::DoneUnit();
  EXPECT_EQ(TestSupport::ReadFileBytes(Bin + "log.txt"),
            "Searching and loading default MIDI soundfount bank...\r\n"
            "Initializing engine...\r\nChecking CPU... Running...\r\n                Done...\r\n"
            "Deinitializing engine...\r\n");
  for (const std::string* S :
       {&EngineUtils::ProgramDirectory, &EngineUtils::InstrumentsDirectory,
        &EngineUtils::SamplesDirectory, &EngineUtils::TracksDirectory,
        &EngineUtils::PluginsDirectory, &EngineUtils::PluginCacheFileName,
        &EngineUtils::PluginCacheLogFileName})
    EXPECT_TRUE(S->empty());
}

TEST(EngineUtilsAlignedMem, BlocksAreAlignedAndWholeForManySizes) {
  // A size of 0 is a valid request too and must yield a block that is not null and can be freed.
  const size_t Sizes[] = {0, 1, 7, 15, 16, 17, 1000, 65537, size_t(1) << 20};
  const int32_t Alignments[] = {1, 3, 8, 16, 64, 4096};
  for (int32_t A : Alignments)
    for (size_t S : Sizes) {
      SCOPED_TRACE(std::to_string(S) + " at " + std::to_string(A));
      void* P = nullptr;
      EngineUtils::AlignedGetMem(P, S, A);
      ASSERT_NE(P, nullptr);
      // A remainder instead of a bit mask, because the alignment of 3 is not a power of two.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(P) % static_cast<uintptr_t>(A), 0u);
      if (S > 0) { // every byte is usable (the sanitizer build checks the bounds)
        auto* B = static_cast<unsigned char*>(P);
        B[0] = 1;
        B[S - 1] = 2;
        std::fill(B, B + S, 0xAB);
      }
      // The pointer is passed by reference and set to null, so a second free of the same variable
      // finds nothing to do.
      EngineUtils::AlignedFreeMem(P);
      EXPECT_EQ(P, nullptr);
    }
}

TEST(EngineUtilsAlignedMem, RefusedRequestsLeaveNull) {
  // Starts with some non-null address, so the first refusal must really store null. The address is
  // never freed.
  void* P = reinterpret_cast<void*>(&P);
  EngineUtils::AlignedGetMem(P, 64, 0);
  EXPECT_EQ(P, nullptr);
  EngineUtils::AlignedGetMem(P, 64, -16);
  EXPECT_EQ(P, nullptr);
  // SIZE_MAX - 8 + 16 wraps round to 7, and an unchecked sum would therefore allocate a tiny block
  // and report success.
  EngineUtils::AlignedGetMem(P, SIZE_MAX - 8, 16); // size + alignment overflows
  EXPECT_EQ(P, nullptr);
  EngineUtils::AlignedFreeMem(P); // nothing to free
  EXPECT_EQ(P, nullptr);
}

TEST(EngineUtilsFindFile, DepthFirstCaseInsensitiveWithoutLinkedFolders) {
  TestSupport::TempDir Tmp;
  const std::string Root = Tmp.File("Plugins");
  const std::string Outside = Tmp.File("outside");
  for (const char* D : {"Plugins/a/deep", "Plugins/b", "Plugins/.hidden", "outside"})
    fs::create_directories(Tmp.File(D));
  for (const char* F : {"Plugins/top.so", "Plugins/both.so", "Plugins/b/both.so",
                        "Plugins/a/deep/Synth.SO", "Plugins/.hidden/secret.so",
                        "outside/linked.so"})
    ASSERT_TRUE(TestSupport::WriteFileBytes(Tmp.File(F), "x"));
  // Both links lead to the same outside folder, one to the folder itself and one to the file in
  // it. So linked.so can be reached only through a linked folder, while filelink.so lies in a real
  // one.
  fs::create_directory_symlink(Outside, Root + "/link");
  fs::create_symlink(Outside + "/linked.so", Root + "/b/filelink.so");

  struct Case {
    std::string Dir, Name, Found;
  };
  // An empty Found means no result. A hit carries the name as it is spelled on disk, so "synth.so"
  // gives "Synth.SO", and a slash at the end of Dir is not doubled in the path.
  const Case Cases[] = {
      {Root, "top.so", Root + "/top.so"},
      {Root + "/", "TOP.SO", Root + "/top.so"},
      {Root, "synth.so", Root + "/a/deep/Synth.SO"},  // found in a subfolder, any case
      {Root, "both.so", Root + "/both.so"},           // a folder's own files come first
      {Root, "linked.so", ""},                        // the linked folder is not entered
      {Root, "filelink.so", Root + "/b/filelink.so"}, // a linked file is still a file
      {Root, "secret.so", ""},                        // hidden folders are skipped
      {Root, "deep", ""},                             // folders are not results
      {Root, "missing.so", ""},
      {Tmp.File("nowhere"), "top.so", ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Dir + " " + C.Name);
    EXPECT_EQ(EngineUtils::FindFileRecursive(C.Dir, "*.*", C.Name), C.Found);
  }
}

} // namespace

}  // namespace EngineUtilsTest
