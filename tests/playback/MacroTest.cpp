// The player's MIDI macro interpreter: macro texts into bytes and messages, the internal filter commands with their glides, and plugin parameters for the instrument's plugin or the plugins after the channel.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

#include "playback/EngineChannel.h"
#include "playback/PlayerSongBuilder.h"
#include "playback/RowsTickDriver.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineInstrument.h"

namespace MacroTest {

namespace {

using namespace PlayerSongs;

// A macro slot holding Text (at most 32 characters, zero-padded).
struct TMacro {
  explicit TMacro(const std::string& Text) { Config.SetMacro(TEngineMIDIConfiguration::mcFixed, Text); }
  const uint8_t (&Bytes() const)[TEngineMIDIConfiguration::MacroLength] {
    return Config.Macros[TEngineMIDIConfiguration::mcFixed];
  }
  TEngineMIDIConfiguration Config;
};

struct TMacroSong {
  TMacroSong() : Song(MakeSong(ettIT, 4, true)), Voice(*Song->PatternChannels[2]) {
    Song->Speed = 6;
    RowsDriver::SetTick(*Song, 0);
  }
  void Run(const std::string& Text, int32_t Value, bool Smooth = false) {
    Song->ExecuteMIDIMacro(Voice, TMacro(Text).Bytes(), Value, Smooth);
  }
  // The queued plugin-parameter changes, in order.
  std::vector<std::tuple<TEngineModularPluginOperator*, int32_t, float>> Queued() {
    std::vector<std::tuple<TEngineModularPluginOperator*, int32_t, float>> Events;
    TEngineModularPluginOperator* Operator;
    int32_t Parameter;
    float Value;
    while (Song->PopPluginEvent(Operator, Parameter, Value)) Events.emplace_back(Operator, Parameter, Value);
    return Events;
  }
  // A plugin operator of the routing graph whose changes wait in the queue.
  template <typename T = TEngineModularEffectOperator>
  T* AddPlugin() {
    auto Operator = std::make_unique<T>(Song.get());
    T* Raw = Operator.get();
    EXPECT_GE(Song->ModularManager->AddOperator(std::move(Operator)), 0);
    Raw->InputOffset = 100;
    return Raw;
  }

  std::unique_ptr<TEngineTrack> Song;
  TEngineChannel& Voice;
};

TEST(Macro, TextsBecomeInternalFilterCommands) {
  struct TCase {
    const char* Text;
    int32_t Value;
    float Cutoff, Resonance;
    int32_t FilterType;
  };
  const TCase Cases[] = {
      {"F0F000z", 0x40, 64, 0, 0},
      {"F0F000p", 0xC5, 0x45, 0, 0},         // the value's low 7 bits
      {"F0F00140", 0, 127, 64, 0},            // resonance
      {"F0F00210", 0, 127, 0, 1},             // high-pass
      {"F0F00220", 0, 127, 0, 0},             // no kind beyond 31
      {"F0F00080", 0, 127, 0, 0},             // a cut-off of 0x80 is none
      {"F0F00310", 0, 127, 0, 0},             // no command 3
      {"F0F0001", 0, 1, 0, 0},                // a lone nibble at the end
      {"F0F0001G", 0, 1, 0, 0},               // a lone nibble before a skipped character
      {"F0F0 00 33", 0, 0x33, 0, 0},          // spaces are skipped
      {"F0F00010F0F00150", 0, 16, 80, 0},     // two commands in one message
      {"9040F0F00020", 0, 32, 0, 0},          // a note message before it is left to MIDI
      {"F0F10020", 0, 127, 0, 0},             // only F0 F0 is internal
      {"zzzzzzzzzzzzzzzzzzzzzzzzF0F00033", 0x10, 0x33, 0, 0}, // 32 characters, no terminator
      {"F0zzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", 0x70, 127, 0, 0},  // the longest message
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    TMacroSong S;
    S.Run(C.Text, C.Value);
    EXPECT_EQ(S.Voice.TargetCutoff, C.Cutoff);
    EXPECT_EQ(S.Voice.TargetResonance, C.Resonance);
    EXPECT_EQ(S.Voice.FilterType, C.FilterType);
    // Every command that acted recomputed the filter.
    EXPECT_EQ(S.Voice.FilterRunning, C.Cutoff != 127 || C.Resonance != 0 || C.FilterType != 0);
  }
}

TEST(Macro, LettersStandForTheVoicesValues) {
  struct TCase {
    const char* Name;
    const char* Text;
    std::function<void(TEngineChannel&, TEngineInstrument&)> Setup;
    float Cutoff;
  };
  const TCase Cases[] = {
      {"note", "F0F000n", [](TEngineChannel& V, TEngineInstrument&) { V.Note = 50; }, 50},
      // The note volume 0..256 as the volume 0..64, doubled.
      {"volume doubled", "F0F000v", [](TEngineChannel& V, TEngineInstrument&) { V.NoteVolume = 80; }, 40},
      {"a part volume step dropped", "F0F000u", [](TEngineChannel& V, TEngineInstrument&) { V.NoteVolume = 103; }, 50},
      {"volume limited", "F0F000u", [](TEngineChannel& V, TEngineInstrument&) { V.NoteVolume = 256; }, 127},
      {"panning", "F0F000x", [](TEngineChannel& V, TEngineInstrument&) { V.Panning = 100; }, 100},
      {"panning limited", "F0F000x", [](TEngineChannel& V, TEngineInstrument&) { V.Panning = 200; }, 127},
      {"final panning", "F0F000y", [](TEngineChannel& V, TEngineInstrument&) { V.FinalPanning = 30; }, 30},
      {"bank high", "F0F000a", [](TEngineChannel&, TEngineInstrument& I) { I.MIDIBank = 0x0123; }, 2},
      {"bank low", "F0F000b", [](TEngineChannel&, TEngineInstrument& I) { I.MIDIBank = 0x0123; }, 0x23},
      {"MIDI channel", "F0F0000c", [](TEngineChannel&, TEngineInstrument& I) { I.MIDIChannel = 5; }, 4},
      {"no MIDI channel: the voice's", "F0F0000c", [](TEngineChannel&, TEngineInstrument& I) { I.MIDIChannel = 0; }, 2},
      {"no instrument", "F0F0000c", [](TEngineChannel& V, TEngineInstrument&) { V.Instrument = nullptr; }, 15},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TMacroSong S;
    TEngineInstrument& I = AddInstrument(*S.Song, 1);
    S.Voice.Instrument = S.Voice.VoiceInstrument = &I;
    C.Setup(S.Voice, I);
    S.Run(C.Text, 0);
    EXPECT_EQ(S.Voice.TargetCutoff, C.Cutoff);
  }
}

TEST(Macro, SmoothCommandsGlideOverTheRow) {
  TMacroSong S;
  S.Voice.TargetCutoff = 0;
  std::vector<float> Cutoffs, Resonances;
  for (int32_t Tick = 0; Tick < 6; ++Tick) {
    RowsDriver::SetTick(*S.Song, Tick);
    S.Run("F0F000z", 60, true);
    Cutoffs.push_back(S.Voice.TargetCutoff);
  }
  EXPECT_EQ(Cutoffs, (std::vector<float>{10, 20, 30, 40, 50, 60}));
  // Resonance steps are rounded to whole values.
  for (int32_t Tick = 0; Tick < 6; ++Tick) {
    RowsDriver::SetTick(*S.Song, Tick);
    S.Run("F0F001z", 10, true);
    Resonances.push_back(S.Voice.TargetResonance);
  }
  EXPECT_EQ(Resonances, (std::vector<float>{2, 3, 5, 7, 8, 10}));
}

TEST(Macro, ALargeCutoffJumpOnAFadingVoiceWaitsForTheTick) {
  TMacroSong S;
  S.Song->UpdateFilter(S.Voice, true, false, false, false);
  S.Voice.NoteVolume = 0;
  S.Voice.CurrentGainLeft = S.Voice.CurrentGainRight = 0.25f;
  S.Run("F0F000z", 64);
  EXPECT_EQ(S.Voice.TargetCutoff, 64.0f);
  EXPECT_EQ(S.Voice.Cutoff, 127.0f);
  S.Voice.NoteVolume = 4;
  S.Run("F0F000z", 64);
  EXPECT_EQ(S.Voice.Cutoff, 64.0f);
}

TEST(Macro, PluginParametersGoToTheInstrumentsPlugin) {
  TMacroSong S;
  S.AddPlugin();
  TEngineModularPluginOperator* Target = S.AddPlugin<TEngineModularInstrumentOperator>();
  TEngineInstrument& I = AddInstrument(*S.Song, 1);
  I.PluginOperator = Target->PluginNumber;
  S.Voice.Instrument = &I;
  S.Run("F0F083z", 0xC0);
  EXPECT_EQ(S.Queued(), (std::vector<std::tuple<TEngineModularPluginOperator*, int32_t, float>>{
                            {Target, 3, 64.0f / 127.0f}}));
  // Smoothly from the parameter's present value (0 for a slot without plugin).
  std::vector<float> Values;
  for (int32_t Tick = 0; Tick < 6; ++Tick) {
    RowsDriver::SetTick(*S.Song, Tick);
    S.Run("F0F083z", 60, true);
    for (const auto& Event : S.Queued()) Values.push_back(std::get<2>(Event) * 127.0f);
  }
  ASSERT_EQ(Values.size(), 6u);
  for (int32_t Tick = 0; Tick < 6; ++Tick) EXPECT_FLOAT_EQ(Values[size_t(Tick)], 10.0f * float(Tick + 1));
}

TEST(Macro, WithoutAnInstrumentPluginEveryPluginAfterTheChannelGetsTheParameter) {
  TMacroSong S;
  TEngineModularManager& Graph = *S.Song->ModularManager;
  auto Channel = std::make_unique<TEngineModularChannelOperator>(S.Song.get());
  Channel->Channel = &S.Voice;
  TEngineModularChannelOperator* ChannelOp = Channel.get();
  ASSERT_GE(Graph.AddOperator(std::move(Channel)), 0);
  TEngineModularPluginOperator* A = S.AddPlugin();
  TEngineModularPluginOperator* B = S.AddPlugin<TEngineModularInternalInstrumentOperator>();
  TEngineModularPluginOperator* Out = S.AddPlugin<TEngineModularMIDIOutDeviceOperator>();
  TEngineModularPluginOperator* Elsewhere = S.AddPlugin();
  ASSERT_TRUE(ChannelOp->ConnectTo(A));
  ASSERT_TRUE(ChannelOp->ConnectTo(Out));
  ASSERT_TRUE(ChannelOp->ConnectTo(B));
  ASSERT_TRUE(A->ConnectTo(Elsewhere));
  std::vector<std::pair<TEngineModularPluginOperator*, float>> Got;
  for (int32_t Tick = 0; Tick < 3; ++Tick) {
    S.Song->Speed = 3;
    RowsDriver::SetTick(*S.Song, Tick);
    S.Run("F0F085z", 30, true);
    for (const auto& Event : S.Queued()) {
      EXPECT_EQ(std::get<1>(Event), 5);
      Got.emplace_back(std::get<0>(Event), std::get<2>(Event) * 127.0f);
    }
  }
  // Each link glides on its own; the MIDI output and the plugin further down get nothing.
  const std::vector<std::pair<TEngineModularPluginOperator*, float>> Expected = {
      {A, 10.0f}, {B, 10.0f}, {A, 20.0f}, {B, 20.0f}, {A, 30.0f}, {B, 30.0f}};
  ASSERT_EQ(Got.size(), Expected.size());
  for (size_t I = 0; I < Got.size(); ++I) {
    EXPECT_EQ(Got[I].first, Expected[I].first);
    EXPECT_FLOAT_EQ(Got[I].second, Expected[I].second);
  }
  // A background voice reaches them through its parent's channel operator.
  TEngineChannel Background(-1, true, TEngineChannel::KindBackground);
  Background.Parent = &S.Voice;
  S.Song->ExecuteMIDIMacro(Background, TMacro("F0F085z").Bytes(), 127, false);
  EXPECT_EQ(S.Queued().size(), 2u);
}

} // namespace

}  // namespace MacroTest
