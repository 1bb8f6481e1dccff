// Randomly damaged copies of the built MT2 and DMF files and of the small IMF fixtures: the load dispatcher loads a sound song or refuses with a cleared one, within a bounded amount of memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "ModuleFixtureSupport.h"
#include "TestSupport.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineLoad.h"

namespace FormatMT2IMFDMFDamageTest {

namespace {

using namespace ModuleFixtures;

// One damage of a few kinds: bytes changed, a field made huge, the file cut.
void Damage(Bytes& File, std::mt19937& Random) {
  auto At = [&](size_t Margin) { return size_t(Random() % (File.size() - Margin)); };
  switch (Random() % 4) {
  case 0:
    for (uint32_t I = 1 + Random() % 8; I > 0; --I) File[At(0)] = uint8_t(Random());
    break;
  case 1: Put32(File, At(4), Random() % 2 ? 0xFFFFFFFFu : 0x7FFFFFF0u); break;
  case 2: Put16(File, At(2), uint16_t(0xFFFF - Random() % 8)); break;
  default: File.resize(66 + Random() % (File.size() - 66)); break;
  }
}

void ExpectSound(const TEngineTrack& Song, bool Loaded) {
  if (!Loaded) {
    EXPECT_EQ(Song.TrackType, ettNone);
    for (int32_t Slot = 1; Slot < TEngineTrack::SlotCount; ++Slot) EXPECT_FALSE(Song.GetSample(Slot));
    return;
  }
  EXPECT_NE(Song.TrackType, ettNone);
  EXPECT_EQ(int32_t(Song.ChannelSettings.size()), Song.ChannelCount);
  EXPECT_LE(Song.OrderCount, 257);
  for (int32_t Slot = 1; Slot < TEngineTrack::SlotCount; ++Slot)
    if (const TEngineSample* S = Song.GetSample(Slot)) {
      EXPECT_LE(uint64_t(S->Length) * S->Channels * (S->Bits / 8), S->DataSize) << "sample " << Slot;
    }
}

TEST(FormatMT2IMFDMFDamage, DamagedFilesLoadSoundlyOrAreRefused) {
  std::vector<Bytes> Files;
  for (const char* Name : {"full.mt2", "old.mt2", "edge8.dmf", "edge7.dmf"}) {
    const std::string Text = TestSupport::ReadFileBytes(TestSupport::TestDataDir() + "/modules/" + Name);
    ASSERT_FALSE(Text.empty()) << Name;
    Files.emplace_back(Text.begin(), Text.end());
  }
  if (!TestSupport::FixturesDir().empty())
    for (const std::string& Path : FixtureModules({".imf"}))
      if (Bytes File = ReadFixtureBytes(Path); File.size() < 20000) Files.push_back(File);

  std::mt19937 Random(20261215);
  int32_t Loaded = 0, Refused = 0;
  for (const Bytes& Original : Files)
    for (int32_t Copy = 0; Copy < 80; ++Copy) {
      Bytes File = Original;
      Damage(File, Random);
      TQuvaStream Stream;
      Fill(Stream, File);
      TEngineTrack Song;
      Song.IsMainSong = Copy % 2 == 0;
      AllocationCounter::TScope Counter;
      const bool Accepted = LoadFromStream(Song, Stream);
      EXPECT_LT(Counter.PeakBytes(), uint64_t(256) << 20) << "copy " << Copy;
      ExpectSound(Song, Accepted);
      EXPECT_EQ(Stream.GetSize(), int32_t(File.size()));
      (Accepted ? Loaded : Refused) += 1;
    }
  // Both outcomes occur: the damage is neither always fatal nor always harmless.
  EXPECT_GT(Loaded, 50);
  EXPECT_GT(Refused, 50);
}

} // namespace

}  // namespace FormatMT2IMFDMFDamageTest
