// The plugin preset effect (selectpluginpreset) while a song plays: the VST plugin with the channel's selected plugin number switches program on the command's row, and nothing is asked of a slot that is empty, holds a built-in, or of a program beyond the plugin's.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <memory>
#include <string>
#include <vector>

#include "QVXTestPlugins.h"
#include "playback/PlayerSongBuilder.h"
#include "playback/TimelineSupport.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "plugins/EnginePlugin.h"
#include "plugins/EngineQVX.h"
#include "plugins/EngineVST.h"
#include "plugins/fixtures/VSTFixture.h"
#include "song/EngineEffects.h"
#include "song/EngineTrack.h"

namespace PluginPresetEffectTest {

namespace {

// The fixture library held open by the test, so that its record of dispatcher
// calls stays readable; the record starts empty.
struct TFixtureLibrary {
  TFixtureLibrary() {
    Handle = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (Handle == nullptr) return;
    if (auto Get = reinterpret_cast<TVSTFixtureStatsFunction>(dlsym(Handle, "VSTFixtureStats"))) Stats = Get();
    if (Stats != nullptr) *Stats = TVSTFixtureStats();
  }
  ~TFixtureLibrary() {
    if (Handle != nullptr) dlclose(Handle);
  }
  // The program values of the effSetProgram calls from call number From on.
  std::vector<int64_t> ProgramsSetSince(int32_t From) const {
    std::vector<int64_t> Values;
    for (int32_t I = From; I < Stats->CallCount && I < TVSTFixtureStats::MaxCalls; ++I)
      if (Stats->Calls[I].Opcode == VST::effSetProgram) Values.push_back(Stats->Calls[I].Value);
    return Values;
  }
  // The fixture has three programs.
  const std::string Path = std::string(OMBRI_VST_FIXTURE_DIR) + "/vst_fixture.so";
  void* Handle = nullptr;
  TVSTFixtureStats* Stats = nullptr;
};

template <class T>
T* AddOperator(TEngineTrack& Song) {
  auto Created = std::make_unique<T>(&Song);
  T* Op = Created.get();
  EXPECT_GE(Song.ModularManager->AddOperator(std::move(Created)), 0);
  return Op;
}

// A song whose graph holds, by plugin number: 0 the fixture VST, 1 a built-in
// plugin, 2 an effect slot whose library did not load. Channel 0 selects the
// plugin on row 0 and gives the preset command on row 1.
struct TPresetSong {
  explicit TPresetSong(int32_t Selected, int32_t Program) {
    EngineQVX::InitializeHost();
    Song = PlayerSongs::MakeSong(ettOXV, 1, false);
    VST = AddOperator<TEngineModularEffectOperator>(*Song);
    EXPECT_TRUE(VST->Plugin->LoadFromFile(Library.Path));
    BuiltIn = AddOperator<TEngineModularInternalEffectOperator>(*Song);
    EXPECT_TRUE(BuiltIn->Plugin->LoadInternal(&QVXTestPlugins::CreateGain));
    Empty = AddOperator<TEngineModularEffectOperator>(*Song);
    EXPECT_FALSE(Empty->Plugin->LoadFromFile(std::string(OMBRI_VST_FIXTURE_DIR) + "/vst_absent.so"));
    EXPECT_EQ(std::vector<int32_t>({VST->PluginNumber, BuiltIn->PluginNumber, Empty->PluginNumber}),
              std::vector<int32_t>({0, 1, 2}));
    PlayerSongs::PutCell(*Song, 0, 0, 0, PlayerSongs::Cell(0, 0, fxSelectPlugin, uint16_t(Selected)));
    PlayerSongs::PutCell(*Song, 0, 1, 0, PlayerSongs::Cell(0, 0, fxSelectPluginPreset, uint16_t(Program)));
  }
  ~TPresetSong() {
    Song.reset();
    EngineQVX::DeinitializeHost();
  }
  TFixtureLibrary Library;
  std::unique_ptr<TEngineTrack> Song;
  TEngineModularEffectOperator* VST = nullptr;
  TEngineModularInternalEffectOperator* BuiltIn = nullptr;
  TEngineModularEffectOperator* Empty = nullptr;
};

// The fixture's program on each tick of the song's first three rows.
struct TTickProgram {
  int32_t Row = 0;
  bool NewRow = false;
  int32_t Program = 0;
};
std::vector<TTickProgram> PlayThreeRows(TPresetSong& S) {
  Timelines::StartOnce(*S.Song);
  std::vector<TTickProgram> Ticks;
  for (int32_t I = 0; I < 200; ++I) {
    S.Song->Tick();
    if (S.Song->SongEnded || S.Song->CurrentRow > 2) break;
    Ticks.push_back({S.Song->CurrentRow, S.Song->IsNewRow, S.VST->Plugin->VST->GetProgram()});
  }
  return Ticks;
}

TEST(PluginPresetEffect, TheSelectedVSTPluginTakesTheProgramOnTheCommandsRow) {
  TPresetSong S(0, 2);
  ASSERT_NE(S.Library.Stats, nullptr);
  ASSERT_EQ(S.VST->Plugin->VST->NumPrograms, 3);
  const int32_t Before = S.Library.Stats->CallCount;
  const std::vector<TTickProgram> Ticks = PlayThreeRows(S);
  ASSERT_GT(Ticks.size(), 6u);
  bool SawRow1 = false;
  for (const TTickProgram& T : Ticks) {
    SCOPED_TRACE(testing::Message() << "row " << T.Row);
    // Row 0 plays program 0; row 1 has program 2 from its first tick.
    EXPECT_EQ(T.Program, T.Row >= 1 ? 2 : 0);
    if (T.Row == 1 && T.NewRow) SawRow1 = true;
  }
  EXPECT_TRUE(SawRow1);
  // One call, on the new row only, not on every tick of it.
  EXPECT_EQ(S.Library.ProgramsSetSince(Before), std::vector<int64_t>{2});
  // The program's own state now stores the new program.
  EXPECT_EQ(S.VST->Plugin->VST->GetProgram(), 2);
}

TEST(PluginPresetEffect, NothingHappensWithoutAVSTPluginOrForAProgramItLacks) {
  struct TCase {
    const char* What;
    int32_t Selected, Program;
  };
  const TCase Cases[] = {
      {"a program beyond the plugin's three", 0, 3},
      {"the highest parameter", 0, 255},
      {"a built-in plugin", 1, 1},
      {"a slot whose plugin did not load", 2, 1},
      {"a number no slot has", 7, 1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TPresetSong S(C.Selected, C.Program);
    ASSERT_NE(S.Library.Stats, nullptr);
    const float Gain = S.BuiltIn->Plugin->GetParameter(0);
    const int32_t Before = S.Library.Stats->CallCount;
    for (const TTickProgram& T : PlayThreeRows(S)) EXPECT_EQ(T.Program, 0);
    EXPECT_TRUE(S.Library.ProgramsSetSince(Before).empty());
    EXPECT_EQ(S.BuiltIn->Plugin->GetParameter(0), Gain);
    EXPECT_FALSE(S.Empty->Plugin->Loaded);
  }
}

} // namespace

} // namespace PluginPresetEffectTest
