// Tests with real VST 2.x plugins that nobody here wrote: every plugin of Debian's dpf-plugins-vst (/usr/lib/vst) and dragonfly-reverb-vst (/usr/lib/lxvst) loads, processes and keeps its state; an IT plays a synthesizer of them by plugin number at its notes' times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "foundation/QuvaStream.h"
#include "playback/EngineTrackMixer.h"
#include "playback/PlayerSongBuilder.h"
#include "playback/TimelineSupport.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "plugins/EnginePlugin.h"
#include "plugins/EngineVST.h"
#include "song/EngineInstrument.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatIT.h"
#include "song/formats/EngineLoad.h"

namespace RealVSTTest {

namespace {

constexpr int32_t Frames = 1300;
constexpr int32_t Rate = 44100;

std::vector<std::string> InstalledPlugins() {
  std::vector<std::string> Found;
  for (const char* Folder : {"/usr/lib/vst", "/usr/lib/lxvst"}) {
    std::error_code Error;
    for (std::filesystem::recursive_directory_iterator It(Folder, Error), End; !Error && It != End;
         It.increment(Error))
      if (It->is_regular_file() && It->path().extension() == ".so") Found.push_back(It->path().string());
  }
  std::sort(Found.begin(), Found.end());
  return Found;
}

bool IsReverb(const std::string& Path) {
  const std::string Name = std::filesystem::path(Path).filename().string();
  return Name.find("verb") != std::string::npos || Name.find("Dragonfly") != std::string::npos;
}

// Runs Blocks blocks of 1300 frames: a 440 Hz tone, or one impulse at the
// start for a reverb; an instrument gets a note at the start. Returns the left
// channel followed by the right channel of every block.
std::vector<float> Render(TEnginePlugin& Slot, bool Impulse, int32_t Blocks) {
  std::vector<float> Result;
  std::vector<float> InL(Frames), InR(Frames), OutL(Frames), OutR(Frames);
  float* In[2] = {InL.data(), InR.data()};
  float* Out[2] = {OutL.data(), OutR.data()};
  if (Slot.IsInstrument) Slot.MIDIEvents.Add(0, 0x90, 57, 110);
  for (int32_t B = 0; B < Blocks; ++B) {
    for (int32_t I = 0; I < Frames; ++I) {
      const int64_t N = int64_t(B) * Frames + I;
      const float Tone = 0.5f * float(std::sin(2.0 * M_PI * 440.0 * double(N) / Rate));
      InL[size_t(I)] = Impulse ? (N == 0 ? 1.0f : 0.0f) : Tone;
      InR[size_t(I)] = Impulse ? (N == 0 ? 1.0f : 0.0f) : 0.5f * Tone;
    }
    Slot.Process(In, Out, Frames, Rate, 1, 125, 0, 2);
    Result.insert(Result.end(), OutL.begin(), OutL.end());
    Result.insert(Result.end(), OutR.begin(), OutR.end());
  }
  return Result;
}

double Energy(const std::vector<float>& Samples, size_t From, size_t To) {
  double Sum = 0.0;
  for (size_t I = From; I < To && I < Samples.size(); ++I) Sum += double(Samples[I]) * Samples[I];
  return Sum;
}

double MaxDifference(const std::vector<float>& A, const std::vector<float>& B) {
  double Difference = 0.0;
  for (size_t I = 0; I < A.size() && I < B.size(); ++I)
    Difference = std::max(Difference, double(std::fabs(A[I] - B[I])));
  return Difference;
}

TEST(RealVST, DebianPluginsLoadProcessAndKeepTheirState) {
  const std::vector<std::string> Plugins = InstalledPlugins();
  OMBRI_REQUIRE_ORACLE(TestSupport::HaveOracle(
      !Plugins.empty(), "no VST plugins in /usr/lib/vst or /usr/lib/lxvst (dpf-plugins-vst and dragonfly-reverb-vst)"));
  for (const std::string& Path : Plugins) {
    SCOPED_TRACE(Path);
    TEnginePlugin Slot;
    ASSERT_TRUE(Slot.LoadFromFile(Path));
    ASSERT_EQ(Slot.Kind, TEnginePlugin::KindVST);
    EXPECT_FALSE(Slot.DisplayName.empty());
    EXPECT_EQ(Slot.ParameterCount, Slot.VST->NumParams);
    EXPECT_GE(Slot.VST->NumPrograms, 0);
    EXPECT_EQ(Slot.VST->ProgramNames.size(), size_t(Slot.VST->NumPrograms));
    std::printf("  %-40s \"%s\": %d parameters, %d programs, %d in, %d out%s%s\n",
                std::filesystem::path(Path).filename().c_str(), Slot.DisplayName.c_str(), Slot.ParameterCount,
                Slot.VST->NumPrograms, Slot.VST->NumInputs, Slot.VST->NumOutputs,
                Slot.VST->UsesProgramChunks() ? ", chunks" : "", Slot.IsInstrument ? ", instrument" : "");

    // A state different from the defaults: every parameter nudged towards the
    // middle, then saved.
    std::vector<float> Values;
    for (int32_t P = 0; P < Slot.ParameterCount; ++P) {
      Values.push_back(0.75f * Slot.GetParameter(P) + 0.125f);
      Slot.SetParameter(P, Values.back());
    }
    TQuvaStream State;
    Slot.SaveState(&State);
    ASSERT_GT(State.GetSize(), 0);

    const bool Reverb = IsReverb(Path);
    const int32_t Blocks = Reverb ? 68 : 1; // two seconds of tail
    const std::vector<float> Out = Render(Slot, Reverb, Blocks);
    ASSERT_TRUE(std::all_of(Out.begin(), Out.end(), [](float V) { return std::isfinite(V); }));
    EXPECT_GT(Energy(Out, 0, Out.size()), 1e-6);
    if (Reverb) {
      // A tail after the impulse that decays: the left channel's first half
      // second (after the first block) holds more than its last.
      const size_t Second = size_t(Rate);
      std::vector<float> Left;
      for (int32_t B = 0; B < Blocks; ++B)
        Left.insert(Left.end(), Out.begin() + B * 2 * Frames, Out.begin() + B * 2 * Frames + Frames);
      const double Early = Energy(Left, size_t(Frames), Second / 2);
      const double Late = Energy(Left, Left.size() - Second / 2, Left.size());
      EXPECT_GT(Early, 1e-6);
      EXPECT_LT(Late, Early);
    }

    // The same state in a fresh instance of the plugin gives the same output
    // as the instance it came from gave when it was fresh.
    TEnginePlugin Restored;
    ASSERT_TRUE(Restored.LoadFromFile(Path));
    State.Seek(0);
    Restored.LoadState(&State);
    for (int32_t P = 0; P < Slot.ParameterCount; ++P) EXPECT_NEAR(Restored.GetParameter(P), Slot.GetParameter(P), 1e-6);
    const std::vector<float> Again = Render(Restored, Reverb, Blocks);

    // Some plugins are not deterministic (a noise burst, random modulation):
    // a second instance given the same values directly shows which. Those are
    // compared by their energy.
    TEnginePlugin Control;
    ASSERT_TRUE(Control.LoadFromFile(Path));
    for (int32_t P = 0; P < Slot.ParameterCount; ++P) Control.SetParameter(P, Values[size_t(P)]);
    const std::vector<float> Twin = Render(Control, Reverb, Blocks);
    if (MaxDifference(Out, Twin) < 1e-5) {
      EXPECT_LT(MaxDifference(Out, Again), 1e-5);
    } else {
      std::printf("    not deterministic: compared by energy\n");
      // The bound comes from how far the twin's energy strayed.
      const double Expected = Energy(Out, 0, Out.size());
      const double Spread = std::fabs(Energy(Twin, 0, Twin.size()) - Expected);
      EXPECT_NEAR(Energy(Again, 0, Again.size()), Expected, std::max(0.5 * Expected, 3.0 * Spread));
    }
  }
}

// The onsets (ms) of Left rendered at Rate: windows of 44 frames (a
// millisecond) whose peak reaches a tenth of the loudest, after at least 20
// windows below it.
std::vector<int32_t> Onsets(const std::vector<float>& Left) {
  const size_t Window = size_t(Rate / 1000);
  std::vector<float> Peaks;
  for (size_t At = 0; At + Window <= Left.size(); At += Window) {
    float Peak = 0.0f;
    for (size_t I = At; I < At + Window; ++I) Peak = std::max(Peak, std::fabs(Left[I]));
    Peaks.push_back(Peak);
  }
  const float Loudest = Peaks.empty() ? 0.0f : *std::max_element(Peaks.begin(), Peaks.end());
  std::vector<int32_t> Found;
  int32_t Quiet = 20;
  for (size_t Ms = 0; Ms < Peaks.size(); ++Ms) {
    if (Loudest > 0.0f && Peaks[Ms] >= 0.1f * Loudest) {
      if (Quiet >= 20) Found.push_back(int32_t(int64_t(Ms * Window) * 1000 / Rate));
      Quiet = 0;
    } else {
      ++Quiet;
    }
  }
  return Found;
}

// An IT whose instrument plays a synthesizer by its plugin number (MIDI
// channel byte 129), with C-5 on rows 0, 8, 16 and 24 (0, 960, 1920 and 2880
// ms) and a note-off four rows after each, saved and loaded through the load
// dispatcher and rendered through the mixer and the graph: the synthesizer
// sounds each note from its row, and is quiet between them. Nekobi and Kars.
TEST(RealVST, AnITPlaysASynthByPluginNumberAtTheNotesTimes) {
  const std::string Paths[] = {"/usr/lib/vst/Nekobi-vst.so", "/usr/lib/vst/Kars-vst.so"};
  OMBRI_REQUIRE_ORACLE(TestSupport::HaveOracle(std::filesystem::exists(Paths[0]) && std::filesystem::exists(Paths[1]),
                                               "Nekobi or Kars (dpf-plugins-vst) is not installed"));
  for (const std::string& Path : Paths) {
    SCOPED_TRACE(Path);
    TQuvaStream File;
    {
      auto Song = PlayerSongs::MakeSong(ettIT, 1, true);
      TEngineInstrument& Instrument = PlayerSongs::AddInstrument(*Song, 1);
      Instrument.MIDIChannel = 129; // plugin 0
      Instrument.MIDIProgram = 0;
      for (int32_t Note = 0; Note < 4; ++Note) {
        PlayerSongs::PutCell(*Song, 0, 8 * Note, 0, PlayerSongs::Cell(61, 1));
        PlayerSongs::PutCell(*Song, 0, 8 * Note + 4, 0, PlayerSongs::Cell(TEnginePatternNote::NoteOff, 0));
      }
      auto Created = std::make_unique<TEngineModularInstrumentOperator>(Song.get());
      TEngineModularInstrumentOperator* Synth = Created.get();
      ASSERT_GE(Song->ModularManager->AddOperator(std::move(Created)), 0);
      ASSERT_TRUE(Synth->Plugin->LoadFromFile(Path));
      ASSERT_TRUE(Synth->ConnectTo(Song->ModularManager->FinalOut));
      ASSERT_TRUE(SaveIT(*Song, File));
    }
    File.Seek(0);
    TEngineTrack Song;
    ASSERT_EQ(LoadModule(Song, &File), TLoadResult::Loaded);
    ASSERT_EQ(Song.TrackType, ettIT);
    ASSERT_EQ(Song.GetInstrument(1)->MIDIChannel, 129);
    TEngineModularPluginOperator* Synth = Song.ModularManager->FindPluginOperatorByNumber(0);
    ASSERT_TRUE(Synth != nullptr && Synth->Plugin->Loaded) << "the file's plugin was found again";

    TEngineTrackMixer Mixer(&Song);
    Mixer.SetBufferLength(1024);
    Timelines::StartOnce(Song);
    std::vector<float> Left;
    while (Left.size() < size_t(Rate) * 4) {
      Mixer.RenderBlock(nullptr);
      Left.insert(Left.end(), Mixer.Buffers[0].begin(), Mixer.Buffers[0].begin() + 1024);
    }
    ASSERT_TRUE(std::all_of(Left.begin(), Left.end(), [](float V) { return std::isfinite(V); }));
    const std::vector<int32_t> Found = Onsets(Left);
    std::printf("  %s onsets (ms):", std::filesystem::path(Path).filename().c_str());
    for (int32_t Ms : Found) std::printf(" %d", Ms);
    std::printf("\n");
    EXPECT_EQ(Found.size(), 4u);
    for (int32_t Note = 0; Note < 4 && Found.size() == 4; ++Note) {
      SCOPED_TRACE(Note);
      EXPECT_GE(Found[size_t(Note)], 960 * Note - 1); // the window that holds the note's first frame
      EXPECT_LE(Found[size_t(Note)], 960 * Note + 15);
    }
  }
}

} // namespace

}  // namespace RealVSTTest
