// The playback test cases of the shared fixtures rendered by us and by libopenmpt: the cases that sound the same as libopenmpt (level, silence and pitch, block by block) stay so.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "OpenMPTOracle.h"
#include "TestSupport.h"
#include "playback/SoundComparison.h"
#include "playback/TimelineSupport.h"

namespace PlaybackCasesOpenMPTTest {

namespace {

constexpr int32_t Rate = 44100;
constexpr double CapSeconds = 30.0;

// Both render with linear interpolation (our mode 1, libopenmpt's filter
// length 2): nearest-neighbour aliasing would move the zero crossings of
// quiet high notes. Both ramp volume changes their own way (over a millisecond
// or so), well inside a block.
constexpr int32_t OurMode = 1, TheirFilter = 2;

// The cases that sound the same as libopenmpt by SoundComparison::Compare.
// Each must stay so; a case that comes to sound the same is added here.
const std::set<std::string> SameAsLibopenmpt = {
#include "PlaybackCasesOpenMPTSame.inc"
};

// The cases libopenmpt plays at random (random waveforms, swing): found by
// two of its renders that differ, but two renders of a short song may draw
// the same values, so those found once are named here.
const std::set<std::string> PlayedAtRandom = {
    "it/GlobalVolume-Macro.it", "it/RandomPan.it", "it/RandomWaveform.it", "it/gxsmp.it",
    "it/gxsmp2.it",             "it/swing1.it",    "it/swing3.it",         "it/swing4.it",
    "it/swing5.it",             "it/tremolo.it",   "it/vibrato-oldfx.it",  "it/vibrato.it",
};

std::vector<std::string> Cases() {
  std::vector<std::string> Result;
  for (const char* Folder : {"it", "xm", "s3m", "mod"}) {
    const std::filesystem::path Dir =
        std::filesystem::path(TestSupport::FixturesDir()) / "modules/playback-cases" / Folder;
    std::vector<std::string> Names;
    std::error_code Error;
    for (const auto& Entry : std::filesystem::directory_iterator(Dir, Error)) {
      const std::string Name = Entry.path().filename().string();
      if (Entry.is_regular_file() && Name.rfind("00_", 0) != 0 && Name.rfind("01_", 0) != 0) Names.push_back(Name);
    }
    std::sort(Names.begin(), Names.end());
    for (const std::string& Name : Names) Result.push_back(std::string(Folder) + "/" + Name);
  }
  return Result;
}

struct TCase {
  std::string Name, Folder;
  bool Rendered = false;
  bool Random = false; // libopenmpt plays it differently every time
  SoundComparison::TFeatures Ours, Theirs;
};

double Median(std::vector<double> Values) {
  if (Values.empty()) return 0.0;
  std::nth_element(Values.begin(), Values.begin() + ptrdiff_t(Values.size() / 2), Values.end());
  return Values[Values.size() / 2];
}

// Every case played once to its end (at most CapSeconds) by both. The gain
// between the players is a mixing convention of each format: the median over
// a folder's cases of each case's median gain.
TEST(PlaybackCasesOpenMPT, CasesThatSoundAsLibopenmptStaySo) {
  OMBRI_REQUIRE_FIXTURES();
  OMBRI_REQUIRE_ORACLE(OpenMPTOracle::Available());
  const auto Start = std::chrono::steady_clock::now();
  const size_t Cap = size_t(CapSeconds * Rate);
  std::vector<TCase> All;
  for (const std::string& Name : Cases()) {
    TCase Case;
    Case.Name = Name;
    Case.Folder = Name.substr(0, Name.find('/'));
    All.push_back(std::move(Case));
  }
  ASSERT_FALSE(All.empty());
  // libopenmpt's renders on worker threads of their own while ours play here
  // one after another: our player's settings are the process's.
  std::vector<std::string> Errors(All.size());
  std::vector<char> TheyPlay(All.size(), 0);
  std::atomic<size_t> Next{0};
  std::vector<std::thread> Workers;
  const unsigned Threads = std::clamp(std::thread::hardware_concurrency(), 2u, 4u) - 1;
  for (unsigned W = 0; W < Threads; ++W)
    Workers.emplace_back([&] {
      for (size_t I = Next++; I < All.size(); I = Next++) {
        SoundComparison::TRender Theirs;
        const std::string Bytes =
            TestSupport::ReadFileBytes(TestSupport::FixturesDir() + "/modules/playback-cases/" + All[I].Name);
        TheyPlay[I] = OpenMPTOracle::RenderSongOnce(Bytes, Rate, Cap, TheirFilter, Theirs.Left, Theirs.Right,
                                                    &Errors[I]);
        if (!TheyPlay[I]) continue;
        All[I].Theirs = SoundComparison::Analyse(Theirs, Rate);
        // Random volume, panning or waveforms come out differently in each of
        // libopenmpt's renders: such a case has nothing to compare with.
        SoundComparison::TRender Again;
        OpenMPTOracle::RenderSongOnce(Bytes, Rate, Cap, TheirFilter, Again.Left, Again.Right);
        All[I].Random =
            PlayedAtRandom.count(All[I].Name) != 0 || Again.Left != Theirs.Left || Again.Right != Theirs.Right;
      }
    });
  std::vector<char> WePlay(All.size(), 0);
  for (size_t I = 0; I < All.size(); ++I) {
    auto Song = Timelines::LoadModule("modules/playback-cases/" + All[I].Name);
    if (!Song) continue;
    All[I].Ours = SoundComparison::Analyse(SoundComparison::RenderOurs(*Song, OurMode, Cap), Rate);
    WePlay[I] = 1;
  }
  for (std::thread& Worker : Workers) Worker.join();
  for (size_t I = 0; I < All.size(); ++I) {
    All[I].Rendered = WePlay[I] && TheyPlay[I];
    if (!All[I].Rendered)
      std::cout << "[ openmpt cases ] " << All[I].Name << ": " << (WePlay[I] ? "" : "our reader refuses it. ")
                << (TheyPlay[I] ? "" : "libopenmpt refuses it: " + Errors[I]) << "\n";
  }

  std::map<std::string, std::vector<double>> Gains;
  for (const TCase& Case : All)
    if (Case.Rendered && !Case.Random) Gains[Case.Folder].push_back(SoundComparison::MedianGain(Case.Ours, Case.Theirs));
  std::map<std::string, std::pair<int32_t, int32_t>> Folders; // same, all
  std::set<std::string> Same;
  for (const TCase& Case : All) {
    const double PlayerGain = Median(Gains[Case.Folder]);
    ++Folders[Case.Folder].second;
    const bool Listed = SameAsLibopenmpt.count(Case.Name) != 0;
    if (!Case.Rendered || Case.Random) {
      EXPECT_FALSE(Listed) << Case.Name << (Case.Random ? " plays at random in libopenmpt" : " was not rendered");
      if (Case.Random) std::cout << "[ openmpt cases ] " << Case.Name << " left out: libopenmpt plays it at random\n";
      continue;
    }
    const SoundComparison::TVerdict V = SoundComparison::Compare(Case.Ours, Case.Theirs, Rate, PlayerGain);
    if (V.Same) {
      ++Folders[Case.Folder].first;
      Same.insert(Case.Name);
    } else {
      std::cout << "[ openmpt cases ] " << Case.Name << " " << V.Describe() << "\n";
    }
    EXPECT_TRUE(V.Same || !Listed)
        << Case.Name << " no longer sounds as libopenmpt: " << V.Describe();
    if (V.Same && !Listed)
      std::cout << "[ openmpt cases ] " << Case.Name << " now sounds as libopenmpt (not yet in the list)\n";
  }
  for (const std::string& Name : SameAsLibopenmpt)
    EXPECT_TRUE(std::any_of(All.begin(), All.end(), [&](const TCase& C) { return C.Name == Name; }))
        << Name << " is listed but is not among the cases";
  int32_t SameCount = 0, Count = 0;
  for (const auto& [Folder, F] : Folders) {
    std::cout << "[ openmpt cases ] " << Folder << ": " << F.first << " of " << F.second
              << " sound as libopenmpt (gain " << Median(Gains[Folder]) << " dB)\n";
    SameCount += F.first;
    Count += F.second;
  }
  const auto Random = std::count_if(All.begin(), All.end(), [](const TCase& C) { return C.Random; });
  std::cout << "[ openmpt cases ] all: " << SameCount << " of " << Count << " (" << Random
            << " left out, played at random by libopenmpt) in "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count() << " s\n";
}

} // namespace

}  // namespace PlaybackCasesOpenMPTTest
