// The platform base layer: clock, sleep, processor facts, keyboard state, command line.
#include <gtest/gtest.h>

#include "foundation/CPAL.h"
#include "platform/Clock.h"
#include "platform/CpuInfo.h"
#include "platform/Keyboard.h"
#include "platform/Process.h"
#include "platform/Threads.h"

namespace PlatformTest {

// Checks the small process-level services one by one: clock, processor facts, modifier keys,
// thread priority, command line and colour packing. The modifier provider and the command line
// outlive a single call, so the tests that set them put them back before they end.
TEST(PlatformClock, DelayAdvancesTheWrappingMillisecondClock) {
  const uint32_t start = CPAL::GetTicks();
  CPAL::Sleep(30);
  // With a start of 0xFFFFFFF0 and an end of 0x0000000E the difference is still 30.
  const uint32_t elapsed = CPAL::GetTicks() - start; // unsigned difference survives a wrap
  EXPECT_GE(elapsed, 29u);
  EXPECT_LT(elapsed, 5000u);
}

TEST(PlatformCpu, ReportsTheFeaturesEveryX86_64Has) {
  const Platform::TCpuFeatures f = Platform::ReadCpuFeatures();
#if defined(__x86_64__)
  // SSE and SSE2 belong to the x86-64 baseline, so these hold on any such processor; other targets
  // check just the count below.
  EXPECT_TRUE(f.Identified);
  EXPECT_TRUE(f.SSE);
  EXPECT_TRUE(f.SSE2);
#endif
  EXPECT_GE(Platform::ProcessorCount(), 1);
}

namespace {
// Any nonzero value would do, since zero is the answer without a provider.
int32_t FakeModifiers() { return 0x41; }
} // namespace

TEST(PlatformKeyboard, ModifierStateIsZeroWithoutAWindowAndForwardsOnceProvided) {
  EXPECT_EQ(CPAL::GetModifierState(), 0);
  Platform::SetModifierStateProvider(&FakeModifiers);
  EXPECT_EQ(CPAL::GetModifierState(), 0x41);
  Platform::SetModifierStateProvider(nullptr);
  EXPECT_EQ(CPAL::GetModifierState(), 0);
}

TEST(PlatformThreads, PriorityRequestsAreBestEffortAndRejectBadLevels) {
  // 7 and -1 fall outside the accepted levels, one on each side.
  EXPECT_FALSE(Platform::SetThreadPriority(pthread_self(), 7));
  EXPECT_FALSE(Platform::SetThreadPriority(pthread_self(), -1));
  EXPECT_TRUE(Platform::SetThreadPriority(pthread_self(), Platform::tplNormal));
}

TEST(PlatformProcess, CommandLineAndExecutablePath) {
  const char* argv[] = {"prog", "-log", "song.it"};
  Platform::SetCommandLine(3, argv);
  // The program name is dropped, so three entries leave two arguments and index 0 is the first
  // real one.
  ASSERT_EQ(Platform::CommandLineArgs().size(), 2u);
  EXPECT_EQ(Platform::CommandLineArgs()[0], "-log");
  // Depends on the test binary's own name or directory containing this text.
  EXPECT_NE(Platform::ExecutablePath().find("test_platform"), std::string::npos);
  Platform::SetExecutablePathOverride("/tmp/x/ombrivaster");
  EXPECT_EQ(Platform::ExecutablePath(), "/tmp/x/ombrivaster");
  Platform::SetExecutablePathOverride("");
  Platform::SetCommandLine(std::vector<std::string>{});
}

TEST(CPALColour, MakeRGBAPacksRedInTheLowestByte) {
  // Each later argument sits 8 bits higher, which puts alpha, 4, in the top byte.
  EXPECT_EQ(CPAL::MakeRGBA(1, 2, 3, 4), 0x04030201u);
}

}  // namespace PlatformTest
