// Songs with MIDI instruments and controller automation played through the mixer, the routing graph's MIDI-out operator and the MIDI output thread onto a fake device.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "FakeMIDISystem.h"
#include "PlayerSongBuilder.h"
#include "TimelineSupport.h"
#include "playback/EngineTrackMixer.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "playback/output/EngineMIDIOutputThread.h"
#include "playback/output/EngineSound.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "plugins/EnginePlugin.h"
#include "plugins/EngineQVX.h"
#include "song/EngineEffects.h"
#include "song/EngineInstrument.h"
#include "song/formats/EngineFormatMT2.h"

namespace MIDIOutTest {

namespace {

using Bytes = std::vector<std::vector<uint8_t>>;
using PlayerSongs::Cell;

// Ticks of 882 frames at 44100 Hz (tempo 125), six to a row: a row is 120 ms.
constexpr int32_t RowFrames = 6 * 882;
constexpr int32_t RowMs = 120;

// A two-channel XM song whose instrument 1 plays MIDI channel 1 with program
// 5, its graph's master feeding a MIDI-out operator on the fake's device 0.
struct TMIDISong {
  explicit TMIDISong(uint8_t NewNoteAction = TEngineInstrument::ennaNoteCut) {
    Song = PlayerSongs::MakeSong(ettXM, 2, true);
    Song->MIDIConfiguration = TEngineMIDIConfiguration{}; // plain messages
    PlayerSongs::AddSample(*Song, 1);
    PlayerSongs::TInstrumentSetup Setup;
    Setup.NewNoteAction = NewNoteAction;
    TEngineInstrument& Instrument = PlayerSongs::AddInstrument(*Song, 1, Setup);
    Instrument.MIDIChannel = 1;
    Instrument.MIDIProgram = 5;
    TEngineModularManager& Graph = *Song->ModularManager;
    auto Created = std::make_unique<TEngineModularMIDIOutDeviceOperator>(Song.get());
    Out = Created.get();
    EXPECT_GE(Graph.AddOperator(std::move(Created)), 0);
    EXPECT_TRUE(Graph.Master->ConnectTo(Out));
    Out->Device = 0;
    Out->OpenDevice();
    EXPECT_TRUE(Out->IsDeviceOpen());
  }
  void Put(int32_t Row, int32_t Channel, const TEnginePatternNote& Note) {
    PlayerSongs::PutCell(*Song, 0, Row, Channel, Note);
  }
  // The mixer is made after the graph, and the song starts after the mixer
  // sized the graph, as the program does.
  void Start() {
    Mixer = std::make_unique<TEngineTrackMixer>(Song.get());
    Mixer->SetBufferLength(1024);
    Timelines::StartOnce(*Song);
    MIDI.System.Sent.clear(); // the start's all-notes-off
  }
  // Whole blocks of 1024 frames that end within the rows.
  void RenderRows(int32_t Rows) {
    for (int64_t Frames = 1024; Frames <= int64_t{Rows} * RowFrames; Frames += 1024) Mixer->RenderBlock(nullptr);
  }
  // Everything rendered so far, sent at once.
  Bytes Played() {
    Song->ModularManager->SendAllMIDIOut();
    return MIDI.Bytes();
  }

  TInstalledFakeMIDI MIDI;
  std::unique_ptr<TEngineTrack> Song;
  TEngineModularMIDIOutDeviceOperator* Out = nullptr;
  std::unique_ptr<TEngineTrackMixer> Mixer;
};

TEnginePatternNote Volume(uint8_t Value) { return Cell(0, 0, 0, 0, vcVolume, Value); }

// An output whose heard snapshot and song position the test sets.
class TScriptedSound : public TEngineSound {
public:
  TScriptedSound() : Heard(std::make_unique<TEngineTrackMixerSnapshot>()) { SampleRate = 44100; }
  TEngineTrackMixerSnapshot* GetCurrentSnapshot() override {
    if (Throw) throw std::runtime_error("no snapshot");
    return HasHeard ? Heard.get() : nullptr;
  }
  int32_t GetSongPosition() override { return Position; }
  std::unique_ptr<TEngineTrackMixerSnapshot> Heard;
  bool HasHeard = false;
  bool Throw = false;
  int32_t Position = 0;
};

Bytes AllNotesOff() {
  Bytes B;
  for (uint8_t K = 0; K < 16; ++K) B.push_back({uint8_t(0xB0 + K), 123, 0});
  return B;
}

} // namespace

TEST(MIDIOut, ASongsNotesVolumesAndControllersReachTheDevice) {
  for (const bool Continue : {false, true}) {
    SCOPED_TRACE(Continue ? "continue" : "cut");
    TMIDISong S(Continue ? TEngineInstrument::ennaContinue : TEngineInstrument::ennaNoteCut);
    S.Put(0, 0, Cell(61, 1));
    S.Put(1, 0, Cell(63, 1));
    S.Put(2, 0, Volume(32)); // aftertouch for the sounding notes
    S.Put(3, 0, Volume(0));  // ends them
    TEnginePatternNote WithControllers = Cell(65, 1);
    WithControllers.Panning = 7;
    WithControllers.Filter = 100;
    S.Put(4, 0, WithControllers);
    S.Start();
    S.RenderRows(5);
    const Bytes Expected =
        Continue ? Bytes{{0xC0, 5}, {0xE0, 0, 64}, {0x90, 60, 127},                  // row 0
                         {0xE0, 0, 64}, {0x90, 62, 127},                             // row 1: both sound
                         {0xA0, 60, 63}, {0xA0, 62, 63},                             // row 2
                         {0x80, 60, 0}, {0x80, 62, 0},                               // row 3
                         {0xE0, 0, 64}, {0x90, 64, 127}, {0xB0, 7, 100}}             // row 4
                 : Bytes{{0xC0, 5}, {0xE0, 0, 64}, {0x90, 60, 127},                  // row 0
                         {0x80, 60, 0}, {0xE0, 0, 64}, {0x90, 62, 127},              // row 1: cut first
                         {0xA0, 62, 63},                                             // row 2
                         {0x80, 62, 0},                                              // row 3
                         {0xE0, 0, 64}, {0x90, 64, 127}, {0xB0, 7, 100}};            // row 4
    EXPECT_EQ(S.Played(), Expected);
  }
}

// The effect column on the row after a note (C-5, MIDI note 60): what the
// effect adds to the device's bytes during that row.
TEST(MIDIOut, EffectsOfTheRowAfterTheNote) {
  const Bytes Retrigger = {{0x80, 60, 0}, {0xE0, 0, 64}, {0x90, 60, 127}};
  struct TCase {
    const char* Name;
    uint16_t Effect, Parameter;
    Bytes Expected;
  };
  const TCase Cases[] = {
      {"sendmidicc", fxSendMIDICC, 0x0740, {{0xB0, 7, 0x40}}},
      // The macro goes on tick 0, whose two calls both expand it.
      {"midimacro SF0", fxMIDIMacro, 0x20, {{0xF0, 0xF0, 0x00, 0x20, 0xF7}, {0xF0, 0xF0, 0x00, 0x20, 0xF7}}},
      {"note cut on tick 2", fxMODExtended, 0xC2, {{0x80, 60, 0}}},
      // Portamento bends on every call: twice on tick 0, once on ticks 1..5.
      {"portaup",
       fxPortaUp,
       0x10,
       {{0xE0, 16, 64}, {0xE0, 32, 64}, {0xE0, 48, 64}, {0xE0, 64, 64}, {0xE0, 80, 64}, {0xE0, 96, 64},
        {0xE0, 112, 64}}},
      // Every second call after the first: on ticks 1, 3 and 5.
      {"retrig 2", fxRetrigger, 0x02, [&] {
         Bytes B;
         for (int32_t I = 0; I < 3; ++I) B.insert(B.end(), Retrigger.begin(), Retrigger.end());
         return B;
       }()},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TMIDISong S;
    S.Song->MIDIConfiguration.SetMacro(TEngineMIDIConfiguration::mcParametered, "F0F000z");
    S.Put(0, 0, Cell(61, 1));
    S.Put(1, 0, Cell(0, 0, C.Effect, C.Parameter));
    S.Start();
    S.RenderRows(2);
    Bytes Expected = {{0xC0, 5}, {0xE0, 0, 64}, {0x90, 60, 127}};
    Expected.insert(Expected.end(), C.Expected.begin(), C.Expected.end());
    EXPECT_EQ(S.Played(), Expected);
  }
}

TEST(MIDIOut, SoloOnAnotherChannelEndsTheNotesAndStartsNoNewOnes) {
  TMIDISong S;
  S.Put(0, 0, Cell(61, 1));
  S.Put(1, 0, Cell(63, 1));
  S.Start();
  S.RenderRows(1);
  ASSERT_EQ(S.MIDI.System.Sent.size(), 0u) << "nothing sent before the queue is flushed";
  S.Mixer->SoloChannel = 1; // the mixer hands it to the player
  S.RenderRows(2);
  EXPECT_EQ(S.Played(), (Bytes{{0xC0, 5}, {0xE0, 0, 64}, {0x90, 60, 127}, {0x80, 60, 0}}));
}

TEST(MIDIOut, TheImportedMT2GraphsDeviceSendsTheSong) {
  TInstalledFakeMIDI MIDI;
  auto Song = PlayerSongs::MakeSong(ettXM, 1, true);
  Song->MIDIConfiguration = TEngineMIDIConfiguration{};
  PlayerSongs::AddSample(*Song, 1);
  PlayerSongs::AddInstrument(*Song, 1).MIDIChannel = 3;
  Song->GetInstrument(1)->MIDIProgram = 0;
  PlayerSongs::PutCell(*Song, 0, 0, 0, Cell(61, 1));
  EngineFormatMT2::BuildRouting(*Song, {});
  auto* Device = Song->ModularManager->FindOperatorOf<TEngineModularMIDIOutDeviceOperator>(
      [](const TEngineModularMIDIOutDeviceOperator&) { return true; });
  ASSERT_TRUE(Device);
  TEngineTrackMixer Mixer(Song.get());
  Mixer.SetBufferLength(1024);
  Timelines::StartOnce(*Song);
  Song->ModularManager->ResetOperators(); // as a play command does: the device opens
  EXPECT_EQ(Device->Plugin->DisplayName, "MIDI out device: MIDI mapper");
  MIDI.System.Sent.clear(); // the reset's all-notes-off
  Mixer.RenderBlock(nullptr);
  Song->ModularManager->SendAllMIDIOut();
  EXPECT_EQ(MIDI.Bytes(), (Bytes{{0xC2, 0}, {0xE2, 0, 64}, {0x92, 60, 127}}));
}

// Controller 74 automated in steps at rows 0, 4, 8 and 12, with a note on each
// of those rows: the device gets each controller change at its row's song
// time, with the row's note, when the queue is sent on the device's clock.
TEST(MIDIOut, ControllerAutomationLeavesWithItsRowsNotes) {
  TMIDISong S(TEngineInstrument::ennaContinue);
  TEngineMIDIControllerAutomation* Automation = S.Song->MIDIControllerAutomations->AddNew();
  Automation->Channel = 0;
  Automation->Controller = 74;
  for (int32_t Step = 0; Step < 4; ++Step) {
    ASSERT_GE(EngineAutomationEnvelope::SetPoint(&Automation->Envelopes[0], 4 * Step, 20 + 40 * Step,
                                                 TEngineAutomationEnvelope::aikStep),
              0);
    S.Put(4 * Step, 0, Cell(uint8_t(61 + Step), 1));
  }
  S.Start();
  S.RenderRows(13);
  for (int64_t Now = 0; Now <= 2000; Now += 10) {
    S.MIDI.System.Advance(Now - S.MIDI.System.Now());
    S.Song->ModularManager->SendDueMIDIOut(Now);
  }
  std::vector<std::pair<int64_t, int32_t>> Controllers, Notes; // (time sent, value or note)
  for (const auto& M : S.MIDI.System.Sent) {
    if (M.Bytes[0] == 0xB0 && M.Bytes[1] == 74) Controllers.emplace_back(M.Time, M.Bytes[2]);
    if (M.Bytes[0] == 0x90) Notes.emplace_back(M.Time, M.Bytes[1]);
  }
  const int64_t Rows4 = 4 * RowMs;
  EXPECT_EQ(Controllers, (std::vector<std::pair<int64_t, int32_t>>{{0, 10}, {Rows4, 30}, {2 * Rows4, 50}, {3 * Rows4, 70}}));
  EXPECT_EQ(Notes, (std::vector<std::pair<int64_t, int32_t>>{{0, 60}, {Rows4, 61}, {2 * Rows4, 62}, {3 * Rows4, 63}}));
}

// An instrument whose MIDI channel byte names plugin 0 plays the built-in
// TB303 through the plugin's MIDI manager: the song has no sample, so any
// sound is the synthesizer's.
TEST(MIDIOut, AnInstrumentOnAPluginNumberPlaysTheBuiltInSynth) {
  const bool OwnHost = !EngineQVX::HostInitialized();
  if (OwnHost) EngineQVX::InitializeHost();
  for (const uint8_t MIDIChannel : {uint8_t(0), uint8_t(129)}) {
    SCOPED_TRACE(int(MIDIChannel));
    auto Song = PlayerSongs::MakeSong(ettXM, 1, true);
    TEngineInstrument& Instrument = PlayerSongs::AddInstrument(*Song, 1);
    Instrument.MIDIChannel = MIDIChannel;
    Instrument.MIDIProgram = 0; // without a program the channel only ends notes
    PlayerSongs::PutCell(*Song, 0, 0, 0, Cell(49, 1));
    auto Created = std::make_unique<TEngineModularInternalInstrumentOperator>(Song.get());
    TEngineModularInternalInstrumentOperator* Synth = Created.get();
    ASSERT_GE(Song->ModularManager->AddOperator(std::move(Created)), 0);
    ASSERT_EQ(Synth->PluginNumber, 0);
    ASSERT_TRUE(Synth->Plugin->LoadInternal(EngineQVX::FindCreateFunction(QVXFourCC("T303"))));
    ASSERT_TRUE(Synth->ConnectTo(Song->ModularManager->FinalOut));
    TEngineTrackMixer Mixer(Song.get());
    Mixer.SetBufferLength(1024);
    Timelines::StartOnce(*Song);
    double Energy = 0.0;
    for (int32_t Block = 0; Block < 8; ++Block) {
      Mixer.RenderBlock(nullptr);
      for (int32_t I = 0; I < 1024; ++I) Energy += double(Mixer.Buffers[0][size_t(I)]) * Mixer.Buffers[0][size_t(I)];
    }
    if (MIDIChannel == 0) EXPECT_LT(Energy, 1e-6) << "no MIDI instrument: the synthesizer stays silent";
    else EXPECT_GT(Energy, 1.0) << "the note reached the synthesizer";
  }
  if (OwnHost) EngineQVX::DeinitializeHost();
}

// The heard position drives the sending: each note-on leaves in the first
// 10 ms pass at which the heard position (plus the latency) reaches its row.
TEST(MIDIOutputThread, NotesLeaveWhenTheirRowIsHeard) {
  TMIDISong S(TEngineInstrument::ennaContinue);
  for (int32_t Row = 0; Row < 4; ++Row) S.Put(Row, 0, Cell(uint8_t(61 + 2 * Row), 1));
  S.Start();
  TScriptedSound Sound;
  TEngineMIDIOutputThread Thread(S.Song.get(), &Sound, S.Mixer.get());
  Thread.LatencyOffset = 30;
  Thread.BeginTiming(0);
  S.MIDI.System.Sent.clear();

  // Two requests before a pass: one reset, silencing as the later one asks.
  const int32_t Generation = S.Mixer->ResetGeneration;
  Thread.RequestResync();
  Thread.RequestAllNotesOff();
  EXPECT_TRUE(Thread.RunPass(0)) << "the reset waits for its sound: passes every period";
  EXPECT_EQ(S.Mixer->ResetGeneration, Generation + 1);
  EXPECT_EQ(S.MIDI.Bytes(), AllNotesOff()) << "controller 123 on every channel, before anything else";
  EXPECT_TRUE(Thread.RunPass(0));
  EXPECT_EQ(S.Mixer->ResetGeneration, Generation + 1) << "one reset";

  S.RenderRows(5);
  // The output still plays audio of the old generation: nothing is sent.
  Sound.HasHeard = true;
  Sound.Heard->ResetGeneration = Generation;
  for (int64_t Now = 10; Now <= 40; Now += 10) EXPECT_TRUE(Thread.RunPass(Now));
  EXPECT_TRUE(Thread.IsWaitingForSync());
  EXPECT_FALSE(Thread.IsResting());
  EXPECT_EQ(S.MIDI.System.Sent.size(), 16u);

  // At 50 ms the output plays the new generation, 441 frames (10 ms) in.
  Sound.Heard->ResetGeneration = Generation + 1;
  Sound.Position = 441;
  EXPECT_TRUE(Thread.RunPass(50)) << "events are waiting";
  EXPECT_FALSE(Thread.IsWaitingForSync());
  EXPECT_EQ(Thread.GetPositionOffset(), 10);
  bool Due = true;
  for (int64_t Now = 60; Now <= 600; Now += 10) {
    S.MIDI.System.Advance(Now - S.MIDI.System.Now());
    Due = Thread.RunPass(Now);
  }
  // Everything rendered is sent: the thread rests until something wakes it.
  EXPECT_FALSE(Due);
  EXPECT_TRUE(Thread.IsResting());
  std::vector<int64_t> NoteOnTimes;
  for (const auto& M : S.MIDI.System.Sent)
    if (M.Bytes[0] == 0x90) NoteOnTimes.push_back(M.Time);
  ASSERT_EQ(NoteOnTimes.size(), 4u);
  for (int32_t Row = 0; Row < 4; ++Row) {
    SCOPED_TRACE(Row);
    // Heard at 50 + (row time - 10); sent the latency later, within a pass.
    const int64_t Due = 50 + (Row * RowMs - 10) + 30;
    EXPECT_GE(NoteOnTimes[size_t(Row)], Due);
    EXPECT_LT(NoteOnTimes[size_t(Row)], Due + 10);
  }
}

// A running thread with nothing to send rests: no pass until a request, or a
// mixed buffer that left events to send, wakes it; a buffer without events
// leaves it resting. (Conditions are awaited, not times.)
TEST(MIDIOutputThread, AThreadWithNothingToSendRestsUntilWoken) {
  TMIDISong S(TEngineInstrument::ennaContinue);
  S.Put(0, 0, Cell(61, 1));
  S.Start();
  TScriptedSound Sound;
  TEngineMIDIOutputThread Thread(S.Song.get(), &Sound, S.Mixer.get());
  Sound.MIDIOutputThread = &Thread;
  const auto WaitFor = [](const std::function<bool()>& Condition) {
    for (int32_t I = 0; I < 1000 && !Condition(); ++I) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Condition();
  };
  const auto Locked = [&](const std::function<bool()>& Condition) {
    return [&, Condition] {
      Sound.Lock();
      const bool Holds = Condition();
      Sound.Unlock();
      return Holds;
    };
  };
  const auto Resting = Locked([&] { return Thread.IsResting(); });
  const auto LastSent = [&](const std::vector<uint8_t>& Message) {
    return Locked([&, Message] {
      const Bytes Sent = S.MIDI.Bytes();
      return !Sent.empty() && Sent.back() == Message;
    });
  };
  S.Mixer->RenderBlock(nullptr); // the first row's note is queued
  Thread.Resume();
  ASSERT_TRUE(WaitFor(LastSent({0x90, 60, 127})));
  ASSERT_TRUE(WaitFor(Resting));
  // A buffer of silence queues nothing: the thread keeps resting.
  Sound.Lock();
  Sound.AfterMix(1024);
  EXPECT_TRUE(Thread.IsResting());
  // A note put in and rendered wakes it; it sends the note and rests again.
  S.Put(4, 1, Cell(64, 1));
  S.RenderRows(5);
  Sound.AfterMix(1024);
  Sound.Unlock();
  EXPECT_TRUE(WaitFor(LastSent({0x90, 63, 127})));
  EXPECT_TRUE(WaitFor(Resting));
  // A request wakes it for its reset.
  Sound.ResetMIDIOutput();
  EXPECT_TRUE(WaitFor(LastSent({0xBF, 123, 0})));
  Thread.Stop();
}

// A pass that throws is skipped with both locks released; the next one runs.
TEST(MIDIOutputThread, APassThatThrowsIsSkipped) {
  TMIDISong S;
  S.Start();
  TScriptedSound Sound;
  TEngineMIDIOutputThread Thread(S.Song.get(), &Sound, S.Mixer.get());
  Thread.BeginTiming(0);
  Thread.RequestResync();
  Thread.RunPass(0);
  Sound.HasHeard = true;
  Sound.Heard->ResetGeneration = S.Mixer->ResetGeneration;
  Sound.Throw = true;
  EXPECT_NO_THROW(Thread.RunPass(10));
  EXPECT_EQ(Sound.GetLockCount(), 0);
  EXPECT_TRUE(Thread.IsWaitingForSync());
  Sound.Throw = false;
  Thread.RunPass(20);
  EXPECT_FALSE(Thread.IsWaitingForSync());
}

TEST(MIDIOutputThread, WithoutAnOutputTimingStartsOnceTheMixerRendered) {
  TMIDISong S;
  S.Put(0, 0, Cell(61, 1));
  S.Start();
  TEngineMIDIOutputThread Thread(S.Song.get(), nullptr, S.Mixer.get());
  Thread.BeginTiming(0);
  Thread.RequestResync();
  Thread.RunPass(0);
  S.MIDI.System.Sent.clear();
  Thread.RunPass(10);
  EXPECT_TRUE(Thread.IsWaitingForSync());
  S.Mixer->RenderBlock(nullptr);
  Thread.RunPass(20);
  EXPECT_FALSE(Thread.IsWaitingForSync());
  Thread.RunPass(30);
  EXPECT_EQ(S.MIDI.Bytes(), (Bytes{{0xC0, 5}, {0xE0, 0, 64}, {0x90, 60, 127}}));
}

// Creation's pending reset counts as done when the loop starts; a request
// made after creation does not.
TEST(MIDIOutputThread, ARequestBeforeTheLoopStartsIsKept) {
  TMIDISong S;
  S.Start();
  TEngineMIDIOutputThread Quiet(S.Song.get(), nullptr, S.Mixer.get());
  EXPECT_TRUE(Quiet.IsResetPending());
  Quiet.BeginTiming(0);
  EXPECT_FALSE(Quiet.IsResetPending());
  TEngineMIDIOutputThread Asked(S.Song.get(), nullptr, S.Mixer.get());
  Asked.RequestAllNotesOff();
  Asked.BeginTiming(0);
  EXPECT_TRUE(Asked.IsResetPending());
}

// The real thread, resumed and stopped: it performs a request on its own.
TEST(MIDIOutputThread, RunsAndStops) {
  TMIDISong S;
  S.Start();
  TEngineMIDIOutputThread Thread(S.Song.get(), nullptr, S.Mixer.get());
  const int32_t Generation = S.Mixer->ResetGeneration;
  Thread.Resume();
  Thread.RequestAllNotesOff(); // kept even when the loop has not started yet
  for (int32_t Wait = 0; Wait < 2000 && S.Mixer->ResetGeneration == Generation; ++Wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Thread.Stop();
  EXPECT_TRUE(Thread.HasEnded());
  EXPECT_EQ(S.Mixer->ResetGeneration, Generation + 1);
}

}  // namespace MIDIOutTest
