// Pattern automation and plugin-effect columns: envelopes into the global and channel values, plugin parameters and MIDI controller changes; effect codes bound to plugin parameters.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "playback/EngineChannel.h"
#include "playback/PlayerSongBuilder.h"
#include "playback/RowsTickDriver.h"
#include "plugins/EngineModularManager.h"

namespace AutomationTest {

namespace {

using namespace PlayerSongs;
using TBlock = TEnginePatternChannelAutomation;
using TEvents = std::vector<std::tuple<TEngineModularPluginOperator*, int32_t, float>>;

// Puts envelope points into a song, places the song on a row and tick, runs the automation for
// that tick and looks at where the values went. They can end up in channel and song fields, in a
// queue of plugin parameter events, or in controller messages caught by a recording MIDI
// translator. Envelope values run from 0 to 255 and are scaled to suit each target. The position
// has to be set before the automation runs, and the queue and the recorded messages keep growing
// until a test drains or clears them.
struct TAutomationSong {
  explicit TAutomationSong(TEngineTrackType Type = ettOXV, int32_t Channels = 2) {
    Song = MakeSong(Type, Channels, true);
    Song->AutomationSeparateVolume = false;
    Song->Speed = 6;
    Song->MIDITranslator = &MIDI;
    At(0, 0);
  }
  // The song holds only the address of MIDI, so it is unhooked before the members are torn down.
  // That stored address is also why this object must not be copied or moved.
  ~TAutomationSong() { Song->MIDITranslator = nullptr; }
  // The play position: row and tick of pattern 0.
  void At(int32_t Row, int32_t Tick) {
    Song->CurrentPattern = 0;
    Song->CurrentRow = Row;
    RowsDriver::SetTick(*Song, Tick);
  }
  // Gives direct access to the envelope inside pattern 0, so a point added through the reference
  // is seen by the next ProcessAutomation. The channel index is not checked.
  TEngineAutomationEnvelope& ChannelEnvelope(int32_t Channel, int32_t Kind) {
    return Song->Patterns[0]->ChannelAutomations[size_t(Channel)].Envelopes[Kind];
  }
  TEngineChannel& Channel(int32_t Index = 0) { return *Song->PatternChannels[size_t(Index)]; }
  // A plugin operator whose changes wait in the queue.
  TEngineModularPluginOperator* AddPlugin() {
    auto Operator = std::make_unique<TEngineModularEffectOperator>(Song.get());
    TEngineModularPluginOperator* Raw = Operator.get();
    // Raw is taken before the move, which empties the unique_ptr. From here the song's manager
    // owns the operator, and Raw is valid only as long as it stays there.
    EXPECT_GE(Song->ModularManager->AddOperator(std::move(Operator)), 0);
    Raw->InputOffset = 100;
    return Raw;
  }
  // Empties the queue as it reads, in the order the events are popped. A second call returns only
  // what was queued since the first.
  TEvents Queued() {
    TEvents Events;
    TEngineModularPluginOperator* Operator;
    int32_t Parameter;
    float Value;
    while (Song->PopPluginEvent(Operator, Parameter, Value)) Events.emplace_back(Operator, Parameter, Value);
    return Events;
  }

  // Declared before Song and therefore destroyed after it, since members go in reverse order.
  RowsDriver::TRecordingTranslator MIDI;
  std::unique_ptr<TEngineTrack> Song;
};

// Kind governs the stretch from this point to the next one: a step holds the value, linear runs
// towards the next point. A point set on a row that already has one takes its place. A failed
// assertion leaves only this helper, and the calling test goes on.
void Point(TEngineAutomationEnvelope& Envelope, int32_t Row, int32_t Value,
           int32_t Kind = TEngineAutomationEnvelope::aikStep) {
  ASSERT_GE(EngineAutomationEnvelope::SetPoint(&Envelope, Row, Value, Kind), 0);
}

TEST(Automation, VolumeEnvelopesSetTheGlobalAndChannelVolumes) {
  struct TCase {
    const char* Name;
    int32_t Value;
    bool Drum, Separate;
    float ChannelVolume;
    int32_t AutoVolume;
  };
  // 128 of 255 is 32.125 on the 0..64 scale. Pattern channels cut that to 32, drum channels keep
  // the fraction. With separate volumes the raw 128 goes to AutoVolume and ChannelVolume keeps its
  // 50; an AutoVolume of -1 means that no value was set.
  const TCase Cases[] = {
      {"full", 255, false, false, 64.0f, -1},
      {"pattern channels take whole steps", 128, false, false, 32.0f, -1},
      {"drum channels take the exact value", 128, true, false, 128.0f * 64.0f / 255.0f, -1},
      {"kept apart for the voice update", 128, false, true, 50.0f, 128},
      {"kept apart on a drum channel", 128, true, true, 50.0f, 128},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TAutomationSong S;
    S.Song->AutomationSeparateVolume = C.Separate;
    // The drum channel has to exist before the reference to it is taken on the next line.
    S.Song->SetDrumChannelCount(1);
    TEngineChannel& V = C.Drum ? *S.Song->DrumChannels[0] : S.Channel();
    V.ChannelVolume = 50.0f;
    Point(C.Drum ? S.Song->EditDrumAutomation(0, 0)->Envelopes[TBlock::pcaVolume]
                 : S.ChannelEnvelope(0, TBlock::pcaVolume),
          0, C.Value);
    S.Song->ProcessAutomation();
    EXPECT_FLOAT_EQ(V.ChannelVolume, C.ChannelVolume);
    EXPECT_EQ(V.AutoVolume, C.AutoVolume);
  }
  TAutomationSong S;
  // The global volume takes the envelope's value as it is, without the scaling to 64 that channel
  // volumes get.
  Point(S.Song->Patterns[0]->MasterVolumeAutomation, 0, 255);
  S.Song->ProcessAutomation();
  EXPECT_EQ(S.Song->GlobalVolume, 255);
}

TEST(Automation, ChannelEnvelopesFillTheAutomationValues) {
  TAutomationSong S;
  Point(S.ChannelEnvelope(1, TBlock::pcaPanning), 0, 10);
  Point(S.ChannelEnvelope(1, TBlock::pcaPitch), 0, 20);
  Point(S.ChannelEnvelope(1, TBlock::pcaFilterCutoff), 0, 30);
  Point(S.ChannelEnvelope(1, TBlock::pcaFilterResonance), 4, 40);
  // Linear from row 2 to row 3: half way on tick 3 is 127.5, rounded up.
  Point(S.ChannelEnvelope(0, TBlock::pcaPanning), 2, 0, TEngineAutomationEnvelope::aikLinear);
  Point(S.ChannelEnvelope(0, TBlock::pcaPanning), 3, 255);
  TEngineChannel& V = S.Channel(1);
  // A marker value: on row 2 the resonance envelope has not begun, and the test must tell "left
  // alone" from "set to a default".
  V.AutoResonance = 77;
  // Tick 3 of 6 is half way through row 2. The single points on row 0 are steps, so their values
  // still hold here.
  S.At(2, 3);
  S.Song->ProcessAutomation();
  EXPECT_EQ(V.AutoPanning, 10);
  EXPECT_EQ(V.AutoPitch, 20);
  EXPECT_EQ(V.AutoCutoff, 30);
  EXPECT_EQ(V.AutoResonance, 77); // before the envelope's first point: left alone
  EXPECT_EQ(V.AutoVolume, -1);
  EXPECT_EQ(S.Channel(0).AutoPanning, 128);
  // A point applies from its own row on, so row 4 is the first to give 40.
  S.At(4, 0);
  S.Song->ProcessAutomation();
  EXPECT_EQ(V.AutoResonance, 40);
}

TEST(Automation, NothingIsReadOutsideThePatternOrOnSkippedChannels) {
  struct TCase {
    const char* Name;
    TEngineTrackType Type;
    std::function<void(TAutomationSong&)> Setup;
    bool Read;
  };
  // Muting depends on the song type: a muted S3M channel is skipped, a muted IT channel is still
  // read. The other cases each take away one thing the automation needs, and AutoPanning then
  // keeps its -1.
  const TCase Cases[] = {
      {"a plain channel", ettS3M, [](TAutomationSong&) {}, true},
      {"a disabled channel", ettIT, [](TAutomationSong& S) { S.Channel().Disabled = true; }, false},
      {"a muted S3M channel", ettS3M, [](TAutomationSong& S) { S.Channel().Muted = true; }, false},
      {"a muted IT channel", ettIT, [](TAutomationSong& S) { S.Channel().Muted = true; }, true},
      {"no usable pattern", ettIT, [](TAutomationSong& S) { S.Song->CurrentPattern = 240; }, false},
      {"past the pattern's rows", ettIT, [](TAutomationSong& S) { S.Song->CurrentRow = 64; }, false},
      {"a pattern without cells", ettIT, [](TAutomationSong& S) { S.Song->Patterns[0]->Resize(0, 2); }, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TAutomationSong S(C.Type);
    Point(S.ChannelEnvelope(0, TBlock::pcaPanning), 0, 99);
    Point(S.Song->Patterns[0]->MasterVolumeAutomation, 0, 99);
    // Runs after the points are placed, because some cases move the song off the pattern or empty
    // it.
    C.Setup(S);
    S.Song->ProcessAutomation();
    EXPECT_EQ(S.Channel().AutoPanning, C.Read ? 99 : -1);
  }
}

TEST(Automation, PluginAutomationsQueueTheirParameterEveryTick) {
  TAutomationSong S;
  TEngineModularPluginOperator* Operator = S.AddPlugin();
  TEnginePluginAutomation* A = S.Song->PluginAutomations->AddNew();
  A->Operator = Operator;
  A->Parameter = 7;
  Point(A->Envelopes[0], 0, 51);
  TEnginePluginAutomation* Inactive = S.Song->PluginAutomations->AddNew();
  // This automation has a value but no operator to send it to, so it must add nothing to the
  // queue.
  Point(Inactive->Envelopes[0], 0, 51);
  for (int32_t Tick = 0; Tick < 2; ++Tick) {
    S.At(0, Tick);
    S.Song->ProcessAutomation();
  }
  // The second tick queues the same 0.2 again: plugin parameters are sent on every tick, unlike
  // the MIDI controllers below, which skip repeats.
  EXPECT_EQ(S.Queued(), (TEvents{{Operator, 7, 51.0f / 255.0f}, {Operator, 7, 51.0f / 255.0f}}));

  // Linear from 0 to 255 over four rows of six ticks: 255 x tick / 24, that is
  // 0, 10.625, 21.25, 31.875, 42.5, 53.125, each rounded to the nearest whole
  // value (a half up).
  Point(A->Envelopes[0], 0, 0, TEngineAutomationEnvelope::aikLinear);
  Point(A->Envelopes[0], 4, 255);
  const int32_t Rounded[] = {0, 11, 21, 32, 43, 53};
  TEvents Expected;
  for (int32_t Tick = 0; Tick < 6; ++Tick) {
    S.At(0, Tick);
    S.Song->ProcessAutomation();
    // The envelope is rounded before it is scaled, so tick 4 gives 43 / 255 and not 42.5 / 255.
    // The events are compared exactly, which makes that difference visible.
    Expected.emplace_back(Operator, 7, float(Rounded[Tick]) / 255.0f);
  }
  EXPECT_EQ(S.Queued(), Expected);
}

TEST(Automation, MIDIControllersSendOnlyChanges) {
  TAutomationSong S;
  TEngineMIDIControllerAutomation* A = S.Song->MIDIControllerAutomations->AddNew();
  // The channel goes into the low half of the status byte: 0xB0 with 3 gives 0xB3.
  A->Channel = 3;
  A->Controller = 74;
  Point(A->Envelopes[0], 0, 100);
  Point(A->Envelopes[0], 1, 254);
  Point(A->Envelopes[0], 2, 255);
  Point(A->Envelopes[0], 3, 0);
  TEngineModularOperator* Master = S.Song->ModularManager->Master;
  // A position other than zero shows that the message time does not include it.
  Master->Position = 4096;
  // Plays all six ticks of a row. The automation runs on each of them, yet a row with a new value
  // may send it only once.
  auto RunRow = [&](int32_t Row) {
    for (int32_t Tick = 0; Tick < 6; ++Tick) {
      S.At(Row, Tick);
      S.Song->ProcessAutomation();
    }
  };
  std::vector<int32_t> Values;
  // Checks every message recorded so far and collects the values, but does not clear the
  // recording; the caller does that.
  auto Sent = [&]() {
    Values.clear();
    for (const auto& C : S.MIDI.Controllers) {
      EXPECT_EQ(C.Receiver, Master);
      EXPECT_EQ(C.Time, 0) << "at the start of the block the tick begins, wherever the block lies";
      EXPECT_EQ(C.Status, 0xB3);
      EXPECT_EQ(C.Controller, 74);
      Values.push_back(C.Value);
    }
    return Values;
  };
  for (int32_t Row = 0; Row < 4; ++Row) RunRow(Row);
  // Controller values are half the envelope's, rounded down: 100 gives 50, while 254 and 255 both
  // give 127. The second 127 is still sent, because a change is judged on the envelope value and
  // not on the halved one.
  EXPECT_EQ(Sent(), (std::vector<int32_t>{50, 127, 127, 0}));
  // After a reset the value goes out again.
  S.MIDI.Controllers.clear();
  // Row 3 holds the 0 that was sent last, so nothing goes out until ResetMIDI makes the song
  // forget it.
  RunRow(3);
  EXPECT_TRUE(S.MIDI.Controllers.empty());
  S.Song->ResetMIDI();
  RunRow(3);
  EXPECT_EQ(Sent(), (std::vector<int32_t>{0}));
}

TEST(Automation, AControllerForAPluginNeedsTheLoadedPlugin) {
  TAutomationSong S;
  TEngineModularPluginOperator* Operator = S.AddPlugin();
  Operator->Position = 512;
  TEngineMIDIControllerAutomation* A = S.Song->MIDIControllerAutomations->AddNew();
  A->PluginNumber = Operator->PluginNumber;
  Point(A->Envelopes[0], 0, 9);
  Point(A->Envelopes[0], 1, 20);
  S.Song->ProcessAutomation();
  EXPECT_TRUE(S.MIDI.Controllers.empty());
  // The value is remembered although nobody received it. A plugin that is loaded afterwards
  // therefore gets its first message at the next change, here 20 on row 1.
  EXPECT_EQ(A->LastValue, 9);
  Operator->Plugin->Loaded = true; // as a loaded plugin would be
  S.At(1, 0);
  S.Song->ProcessAutomation();
  // Put back before the assertions, since a failing ASSERT returns at once and the song would be
  // destroyed with an operator that claims a plugin it does not have.
  Operator->Plugin->Loaded = false;
  ASSERT_EQ(S.MIDI.Controllers.size(), 1u);
  EXPECT_EQ(S.MIDI.Controllers[0].Receiver, Operator);
  EXPECT_EQ(S.MIDI.Controllers[0].Time, 0);
  // The envelope's 20 halved.
  EXPECT_EQ(S.MIDI.Controllers[0].Value, 10);
}

TEST(Automation, PluginEffectsQueueTheirTargetOrGlideToIt) {
  struct TCase {
    const char* Name;
    TEngineTrackType Type;
    uint16_t Effect;
    bool Smooth, Muted;
    std::vector<float> Values; // x 255, one per tick
  };
  // The parameter 0x123C gives the target 60 from its low byte, 0x3C. A smooth effect starts at 0
  // and adds 60 / 6 = 10 on each tick, so it arrives on the last one.
  const TCase Cases[] = {
      {"at once, on every tick", ettOXV, 900, false, false, {60, 60, 60, 60, 60, 60}},
      {"in six equal steps", ettOXV, 900, true, false, {10, 20, 30, 40, 50, 60}},
      {"together with the built-in effect of its code", ettIT, fxVolume, false, false, {60, 60, 60, 60, 60, 60}},
      {"a muted S3M channel", ettS3M, 900, false, true, {}},
      {"a muted IT channel", ettIT, 900, false, true, {60, 60, 60, 60, 60, 60}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TAutomationSong S(C.Type);
    TEngineModularPluginOperator* Operator = S.AddPlugin();
    TEnginePluginEffect* E = S.Song->PluginEffects->AddNew();
    E->Code = C.Effect;
    E->Operator = Operator;
    E->Parameter = 4;
    E->Smooth = C.Smooth;
    // A neighbour bound to the next effect code. If it answered too, there would be extra events,
    // and the parameter check or the count would fail.
    TEnginePluginEffect* Other = S.Song->PluginEffects->AddNew();
    Other->Code = C.Effect + 1;
    Other->Operator = Operator;
    // The codes were assigned after AddNew, so the lookup by code has to be rebuilt before the row
    // is played.
    S.Song->PluginEffects->RebuildIndex();
    S.Channel().Muted = C.Muted;
    std::vector<float> Values;
    // The callback drains the queue on every tick, which keeps the values in tick order.
    RowsDriver::PlayRow(*S.Song, {{&S.Channel(), RowsDriver::Cell(0, 0, C.Effect, 0x123C)}}, [&](int32_t) {
      for (const auto& [Op, Parameter, Value] : S.Queued()) {
        EXPECT_EQ(Op, Operator);
        EXPECT_EQ(Parameter, 4);
        Values.push_back(Value * 255.0f);
      }
    });
    ASSERT_EQ(Values.size(), C.Values.size());
    for (size_t I = 0; I < Values.size(); ++I) EXPECT_NEAR(Values[I], C.Values[I], 1e-3f);
  }
}

// An own-format song with a channel volume envelope and a plugin parameter
// automation: the channel volume and the value handed to the plugin at the
// start of each row.
TEST(Automation, AnOwnFormatSongShowsItsAutomationRowByRow) {
  TAutomationSong S(ettOXV, 1);
  TEngineModularPluginOperator* Operator = S.AddPlugin();
  TEnginePluginAutomation* A = S.Song->PluginAutomations->AddNew();
  A->Operator = Operator;
  A->Parameter = 2;
  // Volume: up from silence over four rows, then held. Plugin: stepped values
  // from row 1 on, a linear fall from row 3 to row 5.
  Point(S.ChannelEnvelope(0, TBlock::pcaVolume), 0, 0, TEngineAutomationEnvelope::aikLinear);
  Point(S.ChannelEnvelope(0, TBlock::pcaVolume), 4, 255);
  Point(A->Envelopes[0], 1, 51);
  Point(A->Envelopes[0], 2, 204);
  // A linear stretch of two rows: row 4 lies half way from 204 to 102, at 153. Row 2 is a step and
  // simply holds its 204.
  Point(A->Envelopes[0], 3, 204, TEngineAutomationEnvelope::aikLinear);
  Point(A->Envelopes[0], 5, 102);
  struct TRow {
    float ChannelVolume;
    float PluginValue; // -1: nothing handed over
  };
  std::vector<TRow> Shown;
  for (int32_t Row = 0; Row < 6; ++Row) {
    // PlayRow is handed the cells only; the row the envelopes are read at is set here.
    S.Song->CurrentRow = Row;
    RowsDriver::PlayRow(*S.Song, {{&S.Channel(), RowsDriver::Cell(0)}}, [&](int32_t Tick) {
      // The queue is emptied on every tick, even those that are then ignored. Otherwise row 0
      // would leave no gap to see, and later rows would find old events among their own.
      const TEvents Events = S.Queued();
      if (Tick != 0) return;
      Shown.push_back({S.Channel().ChannelVolume, Events.empty() ? -1.0f : std::get<2>(Events.back()) * 255.0f});
    });
  }
  // The volume envelope gives 0, 63.75, 127.5, 191.25 and 255, rounded to 0,
  // 64, 128, 191 and 255, onto 0..64 in whole steps.
  const std::vector<TRow> Expected = {
      {0.0f, -1.0f}, {16.0f, 51.0f}, {32.0f, 204.0f}, {47.0f, 204.0f}, {64.0f, 153.0f}, {64.0f, 102.0f},
  };
  ASSERT_EQ(Shown.size(), Expected.size());
  for (size_t Row = 0; Row < Shown.size(); ++Row) {
    SCOPED_TRACE(Row);
    // Scaling to 0..64 cuts the fraction: 191 x 64 / 255 is 47.9 and becomes 47. The results are
    // whole numbers, so they can be compared exactly, while the plugin values went through a
    // division and need a tolerance.
    EXPECT_EQ(Shown[Row].ChannelVolume, Expected[Row].ChannelVolume);
    EXPECT_NEAR(Shown[Row].PluginValue, Expected[Row].PluginValue, 1e-3f);
  }
}

} // namespace

}  // namespace AutomationTest
