// The settings page's linked output lists as pure logic over a made-up catalogue: what
// the configured settings select, what a new pick keeps by its text, where a missing
// level empties the lists below it, and the resampling list's mapping.
#include <gtest/gtest.h>

#include "pages/settings/DeviceCascade.h"

namespace DeviceCascadeTest {

namespace {

using namespace DeviceCascade;

TSoundSampleRate Rate(int32_t Hz, std::vector<TSoundBit> Bits) { return {Hz, std::move(Bits)}; }
TSoundBit Depth(int32_t Bits, bool WithMono = true) {
  TSoundBit B{Bits, {}};
  if (WithMono) B.ChannelModes.push_back({1, "Mono"});
  B.ChannelModes.push_back({2, "Stereo"});
  return B;
}
TGUID Guid(uint8_t Last) {
  TGUID G;
  G.D4[7] = Last;
  return G;
}

// Two modes offer a device named "Speakers"; "USB" lacks 44100 Hz and 8 bits; the
// ring mode's devices are told apart by GUID, listed in another order than their
// indices; "Dead" offers no rate at all.
TSoundModes Catalogue() {
  const std::vector<TSoundSampleRate> Common = {Rate(22050, {Depth(8), Depth(16)}), Rate(44100, {Depth(8), Depth(16)})};
  return {
      {0, "None", {{0, "Primary", TGUID{}, {Rate(44100, {Depth(16)})}}}},
      {16,
       "WaveOut",
       {{0, "Speakers", TGUID{}, Common}, {1, "USB", TGUID{}, {Rate(48000, {Depth(16, false)}), Rate(96000, {Depth(16)})}}}},
      {17, "DirectSound", {{0, "Primary", Guid(1), Common}, {1, "Speakers", Guid(2), Common}, {2, "Dead", Guid(3), {}}}},
  };
}

TDeviceSettings Settings(int32_t Mode, int32_t Device, TGUID G, int32_t Rate, int32_t Bits, int32_t Channels) {
  return {Mode, Device, G, Rate, Bits, Channels};
}

std::array<int32_t, LevelCount> Selections(const TDeviceCascade& C) {
  std::array<int32_t, LevelCount> S{};
  for (int32_t L = 0; L < LevelCount; ++L) S[size_t(L)] = C.Lists[size_t(L)].Selection;
  return S;
}

class Cascade : public ::testing::Test {
protected:
  TSoundModes Modes = Catalogue();
  TDeviceCascade C{Modes};
};

TEST_F(Cascade, LoadSelectsTheConfiguredEntriesOrFallsBackToTheFirst) {
  struct TCase {
    const char* What;
    TDeviceSettings Settings;
    std::array<int32_t, LevelCount> Selected;
    bool DeviceOrRateGone;
  };
  const TCase Cases[] = {
      {"device by index", Settings(16, 1, TGUID{}, 96000, 16, 2), {1, 1, 1, 0, 1}, false},
      {"device by GUID", Settings(17, 0, Guid(2), 44100, 8, 1), {2, 1, 1, 0, 0}, false},
      {"mode 0 keeps its first device", Settings(0, 5, Guid(2), 44100, 16, 2), {0, 0, 0, 0, 1}, false},
      {"unknown mode: None", Settings(99, 1, TGUID{}, 44100, 16, 2), {0, 0, 0, 0, 1}, false},
      {"device gone", Settings(17, 0, Guid(9), 44100, 16, 2), {2, 0, 1, 1, 1}, true},
      {"rate gone", Settings(16, 1, TGUID{}, 44100, 16, 2), {1, 1, 0, 0, 0}, true},
      {"bits gone", Settings(16, 0, TGUID{}, 22050, 33, 2), {1, 0, 0, 0, 1}, false},
  };
  for (const TCase& Case : Cases) {
    C.Reset();
    const DeviceCascade::TLoadResult Result = C.Load(Case.Settings);
    EXPECT_EQ(Selections(C), Case.Selected) << Case.What;
    EXPECT_EQ(C.Remembered, Case.Selected) << Case.What;
    EXPECT_EQ(Result.DeviceOrRateGone(), Case.DeviceOrRateGone) << Case.What;
  }
  C.Reset();
  C.Load(Settings(17, 0, Guid(2), 44100, 16, 2));
  EXPECT_EQ(C.Lists[lvDevice].Items, (std::vector<std::string>{"Primary", "Speakers", "Dead"}));
  EXPECT_EQ(C.Lists[lvSampleRate].Items, (std::vector<std::string>{"22050 Hz", "44100 Hz"}));
  EXPECT_EQ(C.Lists[lvBits].Items, (std::vector<std::string>{"8", "16"}));
  EXPECT_EQ(C.Lists[lvChannels].Items, (std::vector<std::string>{"Mono", "Stereo"}));
}

TEST_F(Cascade, AnotherModeKeepsTheDeviceRateBitsAndChannelsByTheirTexts) {
  C.Load(Settings(16, 0, TGUID{}, 44100, 8, 2)); // Speakers, 44100 Hz, 8, Stereo
  C.Select(lvMode, 2);                           // DirectSound also has "Speakers", as its second device
  EXPECT_EQ(Selections(C), (std::array<int32_t, LevelCount>{2, 1, 1, 0, 1}));
  TDeviceSettings S;
  C.Apply(S);
  EXPECT_EQ(S.Mode, 17);
  EXPECT_EQ(S.Device, 1);
  EXPECT_EQ(S.DeviceGUID, Guid(2));
  EXPECT_EQ(S.SampleRate, 44100);
  EXPECT_EQ(S.Bits, 8);
  EXPECT_EQ(S.Channels, 2);
  // Back to WaveOut: the texts remembered on the way bring the same entries back.
  C.Select(lvMode, 1);
  EXPECT_EQ(Selections(C), (std::array<int32_t, LevelCount>{1, 0, 1, 0, 1}));
}

TEST_F(Cascade, ARateTheNewDeviceLacksFallsBackToItsFirstRateAndIsApplied) {
  C.Load(Settings(16, 0, TGUID{}, 44100, 8, 1)); // Speakers, 44100 Hz, 8 bits, Mono
  C.Select(lvDevice, 1);                         // USB: 48000 and 96000 Hz, 16 bits, Stereo at 48000
  EXPECT_EQ(C.Lists[lvSampleRate].Items, (std::vector<std::string>{"48000 Hz", "96000 Hz"}));
  EXPECT_EQ(Selections(C), (std::array<int32_t, LevelCount>{1, 1, 0, 0, 0}));
  TDeviceSettings S = Settings(16, 0, TGUID{}, 44100, 8, 1);
  C.Apply(S);
  EXPECT_EQ(S.Device, 1);
  EXPECT_EQ(S.SampleRate, 48000);
  EXPECT_EQ(S.Bits, 16);
  EXPECT_EQ(S.Channels, 2);
  // The remembered texts are the ones last chosen: back on Speakers, 44100 Hz is not
  // found again (48000 Hz was chosen last), but "Stereo" is.
  C.Select(lvDevice, 0);
  EXPECT_EQ(Selections(C), (std::array<int32_t, LevelCount>{1, 0, 0, 1, 1}));
}

TEST_F(Cascade, AnEmptyLevelEmptiesTheListsBelowAndAppliesOnlyTheLevelsAbove) {
  C.Load(Settings(17, 0, Guid(3), 44100, 16, 2)); // "Dead": no rates
  EXPECT_EQ(Selections(C), (std::array<int32_t, LevelCount>{2, 2, -1, -1, -1}));
  for (TLevel L : {lvSampleRate, lvBits, lvChannels}) EXPECT_TRUE(C.Lists[L].Items.empty()) << L;
  TDeviceSettings S = Settings(16, 0, TGUID{}, 11025, 8, 1);
  C.Apply(S);
  EXPECT_EQ(S.Mode, 17);
  EXPECT_EQ(S.DeviceGUID, Guid(3));
  EXPECT_EQ(S.SampleRate, 11025);
  EXPECT_EQ(S.Bits, 8);
  EXPECT_EQ(S.Channels, 1);
  // A selection beyond the end is brought back to the last item.
  C.Select(lvDevice, 7);
  EXPECT_EQ(Selections(C), (std::array<int32_t, LevelCount>{2, 2, -1, -1, -1}));
  C.Select(lvDevice, 1);
  EXPECT_EQ(Selections(C)[lvSampleRate], 0);
  EXPECT_FALSE(C.Lists[lvChannels].Items.empty());
}

TEST(Cascades, AnEmptyCatalogueSelectsAndAppliesNothing) {
  const TSoundModes None;
  TDeviceCascade C(None);
  const DeviceCascade::TLoadResult Result = C.Load(Settings(16, 0, TGUID{}, 44100, 16, 2));
  EXPECT_EQ(Selections(C), (std::array<int32_t, LevelCount>{-1, -1, -1, -1, -1}));
  EXPECT_FALSE(Result.DeviceOrRateGone());
  TDeviceSettings S = Settings(16, 3, TGUID{}, 44100, 16, 2);
  C.Apply(S);
  EXPECT_EQ(S.Mode, 16);
  EXPECT_EQ(S.Device, 3);
}

TEST(ResamplingList, IndicesAndSettingsMapBothWays) {
  struct TCase {
    int32_t Resampling, Points, Index;
  };
  const TCase Cases[] = {{0, 8, 0},     {3, 64, 3},    {11, 8, 11},  {12, 8, 12},
                         {12, 16, 13},  {12, 1024, 19}, {12, 48, 0}, {13, 8, 0}, {-1, 8, 0}};
  for (const TCase& Case : Cases)
    EXPECT_EQ(IndexOfResampling(Case.Resampling, Case.Points), Case.Index) << Case.Resampling << "/" << Case.Points;
  EXPECT_STREQ(ResamplingNames[0], "Nearest");
  EXPECT_STREQ(ResamplingNames[13], "SINC16");
  int32_t Resampling = -5, Points = 48;
  ResamplingOfIndex(5, Resampling, Points);
  EXPECT_EQ(Resampling, 5);
  EXPECT_EQ(Points, 48); // the points stay for the modes that do not use them
  ResamplingOfIndex(18, Resampling, Points);
  EXPECT_EQ(Resampling, 12);
  EXPECT_EQ(Points, 512);
  ResamplingOfIndex(-1, Resampling, Points);
  EXPECT_EQ(Resampling, 3);
}

} // namespace

} // namespace DeviceCascadeTest
