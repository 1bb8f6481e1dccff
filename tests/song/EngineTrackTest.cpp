// Tests of the song object: the defaults of a new song, type names, the player's helpers and the plugin-event queue.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "playback/EngineChannel.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineTrack.h"

namespace EngineTrackTest {

namespace {

// One row of a defaults table. Both values are int64_t so that counts, flags and enum values fit
// the same list. Container sizes need a cast in the rows, because braces do not allow the
// narrowing from size_t.
struct TField {
  const char* Name;
  int64_t Actual;
  int64_t Expected;
};

void ExpectFields(const std::vector<TField>& Fields) {
  // EXPECT lets the loop go on after a mismatch, so one run names each field that is wrong.
  for (const TField& Field : Fields) EXPECT_EQ(Field.Actual, Field.Expected) << Field.Name;
}

TEST(EngineTrack, NewSongObjectHasTheDefaultsOfAClearedSong) {
  TEngineTrack Song;
  // The playing values Speed, Tempo and GlobalVolume start equal to their Initial counterparts.
  // OrderCount is 0 here although the order is empty, since the 256 for an empty list appears only
  // after UpdateOrderCount has run.
  ExpectFields({
      {"ChannelCount", Song.ChannelCount, 4},
      {"ChannelSettings", static_cast<int64_t>(Song.ChannelSettings.size()), 4},
      {"PatternChannels", static_cast<int64_t>(Song.PatternChannels.size()), 4},
      {"BackgroundChannelCount", Song.BackgroundChannelCount, 128},
      {"BackgroundChannels", static_cast<int64_t>(Song.BackgroundChannels.size()), 128},
      {"VoiceCount", Song.VoiceCount, 256},
      {"Voices", static_cast<int64_t>(Song.Voices.size()), 256},
      {"DrumChannelCount", Song.DrumChannelCount, 0},
      {"AuxChannelCount", Song.AuxChannelCount, 0},
      {"TrackType", Song.TrackType, ettNone},
      {"EffectNotation", Song.EffectNotation, 1},
      {"InitialSpeed", Song.InitialSpeed, 6},
      {"InitialTempo", Song.InitialTempo, 125},
      {"InitialTempoFraction", Song.InitialTempoFraction, 0},
      {"InitialGlobalVolume", Song.InitialGlobalVolume, 256},
      {"Speed", Song.Speed, 6},
      {"Tempo", Song.Tempo, 125},
      {"GlobalVolume", Song.GlobalVolume, 256},
      {"MixingVolume", Song.MixingVolume, 48},
      {"StereoSeparation", Song.StereoSeparation, 128},
      {"MinBPM", Song.MinBPM, 1},
      {"MaxBPM", Song.MaxBPM, 255},
      {"MinPeriod", Song.MinPeriod, 16},
      {"MaxPeriod", Song.MaxPeriod, 32767},
      {"RowsPerBeat", Song.RowsPerBeat, 0},
      {"RandomSeed", Song.RandomSeed, 0x1234ABCD},
      {"MixingRate", Song.MixingRate, 44100},
      {"HighlightBeat", Song.HighlightBeat, 4},
      {"HighlightMeasure", Song.HighlightMeasure, 16},
      {"PatternCompression", Song.PatternCompression, 1},
      {"PatternsPacked", Song.PatternsPacked, false},
      {"AutomationSeparateVolume", Song.AutomationSeparateVolume, true},
      {"ResetFilterOnNote", Song.ResetFilterOnNote, false},
      {"PlayResetFilterOnNote", Song.PlayResetFilterOnNote, true},
      {"InstrumentMode", Song.InstrumentMode, false},
      {"Stereo", Song.Stereo, false},
      {"LoadPlugins", Song.LoadPlugins, true},
      {"MIDIImportFullConvert", Song.MIDIImportFullConvert, true},
      {"MIDIImportScan", Song.MIDIImportScan, false},
      {"SaveInPlace", Song.SaveInPlace, false},
      {"Modified", Song.Modified, false},
      {"IsMainSong", Song.IsMainSong, false},
      {"SoloChannel", Song.SoloChannel, -1},
      {"LoopCount", Song.LoopCount, -1},
      {"OrderCount", Song.OrderCount, 0},
      {"SampleCount", Song.SampleCount, 0},
  });

  for (int32_t Position = 0; Position < TEnginePatternOrder::EntryCount; ++Position) {
    // ASSERT ends the test at the first wrong entry, which avoids a flood of messages from one bad
    // fill.
    ASSERT_EQ(Song.Order->Get(Position), 255) << Position;
    ASSERT_EQ(Song.DrumOrder->Get(Position), 255) << Position;
  }
  // Slot 0 has an object from the start, while the other slots stay null until something is put in
  // them. Code that walks the slots therefore has to test for null.
  ASSERT_NE(Song.Samples[0], nullptr);
  ASSERT_NE(Song.Instruments[0], nullptr);
  for (int32_t Slot = 1; Slot < TEngineTrack::SlotCount; ++Slot) {
    EXPECT_EQ(Song.Samples[Slot], nullptr) << Slot;
    EXPECT_EQ(Song.Instruments[Slot], nullptr) << Slot;
  }
  for (int32_t Number = 0; Number < TEngineTrack::PatternObjects; ++Number) {
    // Unlike samples, patterns exist as objects from the beginning. An unused pattern is one with
    // 0 rows, not a null pointer.
    ASSERT_NE(Song.Patterns[Number], nullptr);
    EXPECT_EQ(Song.Patterns[Number]->Number, Number);
    EXPECT_EQ(Song.Patterns[Number]->Rows, 0);
  }
  for (const TEngineChannelSettings& Settings : Song.ChannelSettings) EXPECT_EQ(Settings, TEngineChannelSettings());

  // Channel objects carry their kind and index.
  for (int32_t I = 0; I < 4; ++I) {
    EXPECT_EQ(Song.PatternChannels[I]->Index, I);
    EXPECT_EQ(Song.PatternChannels[I]->Kind, TEngineChannel::KindPattern);
    EXPECT_FALSE(Song.PatternChannels[I]->IsBackground);
  }
  // Background channels have no place of their own in the pattern, which the index -1 expresses.
  // The preview channel below uses 0, so an index identifies a channel only together with its
  // Kind.
  EXPECT_EQ(Song.BackgroundChannels[0]->Index, -1);
  EXPECT_TRUE(Song.BackgroundChannels[0]->IsBackground);
  EXPECT_EQ(Song.BackgroundChannels[0]->Kind, TEngineChannel::KindBackground);
  EXPECT_EQ(Song.PreviewChannel->Kind, TEngineChannel::KindPreview);
  EXPECT_EQ(Song.PreviewChannel->Index, 0);

  // The routing graph: default form, the song's callbacks, 44100 Hz, tempo 125.0.
  ASSERT_NE(Song.ModularManager, nullptr);
  // A new song already has three operators in its graph before any effect is added.
  EXPECT_EQ(Song.ModularManager->GetCount(), 3);
  EXPECT_NE(Song.ModularManager->FinalOut, nullptr);
  EXPECT_NE(Song.ModularManager->Master, nullptr);
  EXPECT_EQ(Song.ModularManager->SampleRate, 44100);
  EXPECT_EQ(Song.ModularManager->Tempo, 125);
  EXPECT_EQ(Song.ModularManager->TempoFraction, 0);
  int32_t Index = 0, Kind = 0;
  // The graph reaches channels through callbacks of the song. This one turns a channel pointer
  // into an index and a kind through its reference parameters, and the call below goes the other
  // way, from index 3 and kind 0 back to the pointer.
  Song.ModularManager->CallChannelToIndex(Song.PatternChannels[2].get(), Index, Kind);
  EXPECT_EQ(Index, 2);
  EXPECT_EQ(Kind, 0);
  EXPECT_EQ(Song.ModularManager->CallIndexToChannel(3, 0), Song.PatternChannels[3].get());

  // The MIDI macros have their defaults.
  EXPECT_EQ(Song.MIDIConfiguration.GetMacro(TEngineMIDIConfiguration::mcNoteOn), "9c n v");
}

// Each type in the table belongs to one family at most, and ettNone and ettOXV belong to none. The
// three checks are separate functions, so each row states all three answers.
TEST(EngineTrack, TypeNamesAndFamilies) {
  struct TCase {
    TEngineTrackType Type;
    const char* Name;
    bool MODXM, S3MIT, Foreign;
  };
  const TCase Cases[] = {
      {ettNone, "ettNone", false, false, false}, {ettMOD, "ettMOD", true, false, false},
      {ettS3M, "ettS3M", false, true, false},    {ettXM, "ettXM", true, false, false},
      {ettIT, "ettIT", false, true, false},      {ettMT2, "ettMT2", true, false, false},
      {ettOXV, "ettOXV", false, false, false},   {ettQMM, "ettQMM", false, true, false},
      {ettMTM, "ettMTM", false, false, true},    {ett669, "ett669", false, false, true},
      {ettOKT, "ettOKT", false, false, true},    {ettAMF0, "ettAMF0", false, false, true},
  };
  for (const TCase& Case : Cases) {
    EXPECT_STREQ(TEngineTrack::GetTrackTypeName(Case.Type), Case.Name);
    EXPECT_EQ(TEngineTrack::IsMODXMFamily(Case.Type), Case.MODXM) << Case.Name;
    EXPECT_EQ(TEngineTrack::IsS3MITFamily(Case.Type), Case.S3MIT) << Case.Name;
    EXPECT_EQ(TEngineTrack::IsForeignType(Case.Type), Case.Foreign) << Case.Name;
  }
  // A number without a name gives an empty string and not null, so the result can be printed
  // directly.
  EXPECT_STREQ(TEngineTrack::GetTrackTypeName(24), "");
}

// Shifting by the full width of a type or more is undefined in C++, so both helpers reduce the
// shift to its low five bits first. They differ in rounding: -7 / 2 is -3.5, which the shift takes
// down to -4 and the division takes up to -3.
TEST(EngineTrack, ArithmeticHelpersUseTheLowFiveShiftBits) {
  EXPECT_EQ(TEngineTrack::ShiftRightSigned(-7, 1), -4);   // floor, as a shift does
  EXPECT_EQ(TEngineTrack::ShiftRightSigned(-7, 33), -4);  // 33 and 31 = 1
  // 32 and 31 = 0, so the value comes back unchanged.
  EXPECT_EQ(TEngineTrack::ShiftRightSigned(256, 32), 256);
  EXPECT_EQ(TEngineTrack::DivideByPowerOfTwo(-7, 1), -3); // truncates towards zero
  EXPECT_EQ(TEngineTrack::DivideByPowerOfTwo(-7, 33), -3);
  // The largest shift on the smallest number: -2^63 / 2^31 = -2^32, which only works if the
  // divisor is built in 64 bits.
  EXPECT_EQ(TEngineTrack::DivideByPowerOfTwo(std::numeric_limits<int64_t>::min(), 31),
            std::numeric_limits<int64_t>::min() / (int64_t{1} << 31));
}

// Tempo and fraction are compared as one number, tempo * 65536 + fraction. For 31.5 that is 31 *
// 65536 + 32768 = 2064384, below the minimum 32 * 65536 = 2097152, so both parts are replaced by
// those of the limit. A tempo of 65535 becomes 4294901760, which no longer fits in 32 signed bits.
TEST(EngineTrack, ClampTempoWorksOnSixteenDotSixteenValuesInSixtyFourBits) {
  struct TCase {
    int32_t MinBPM, MinFraction, MaxBPM, MaxFraction;
    int32_t Tempo, Fraction;
    int32_t ExpectedTempo, ExpectedFraction;
  };
  const TCase Cases[] = {
      {1, 0, 255, 0, 300, 0, 255, 0},             // above the maximum
      {32, 0, 255, 0, 31, 0x8000, 32, 0},         // 31.5 below a minimum of 32.0
      {1, 0, 255, 0, 125, 0x4000, 125, 0x4000},   // inside: unchanged
      {1, 0, 65535, 0, 65535, 0, 65535, 0},       // the largest tempo does not overflow
      {1, 0, 65535, 0, 70000, 0, 65535, 0},
      {1, 0, 65535, 0xFFFF, 65535, 0xFFFF, 65535, 0xFFFF},
      {1, 0, 255, 0, 100, 0x12345, 100, 0x2345},  // only the low 16 bits of the fraction count
      {1, 0, 255, 0, -5, 0, 1, 0},                // negative tempos meet the minimum
      {1, 0, 255, 0x8000, 255, 0xFFFF, 255, 0x8000},
  };
  // One song serves all the cases, which works because each case sets all four limits again.
  TEngineTrack Song;
  for (const TCase& Case : Cases) {
    Song.MinBPM = Case.MinBPM;
    Song.MinBPMFraction = Case.MinFraction;
    Song.MaxBPM = Case.MaxBPM;
    Song.MaxBPMFraction = Case.MaxFraction;
    // ClampTempo changes its arguments in place, so it gets copies and the table row stays intact
    // for the comparison and the message.
    int32_t Tempo = Case.Tempo, Fraction = Case.Fraction;
    Song.ClampTempo(Tempo, Fraction);
    EXPECT_EQ(Tempo, Case.ExpectedTempo) << Case.Tempo << "." << Case.Fraction;
    EXPECT_EQ(Fraction, Case.ExpectedFraction) << Case.Tempo << "." << Case.Fraction;
  }
}

// The factor is 1 - (44100 / rate) * 0.008. At 44100 this is 0.992, and at 22050 the ratio is 2,
// giving 0.984: fewer samples per second need a stronger decay per sample. A rate of 0 is stored
// as 1, which keeps the division defined.
TEST(EngineTrack, MixingRateSetsTheDecayFactorAndIsNeverZero) {
  TEngineTrack Song;
  EXPECT_DOUBLE_EQ(Song.DecayFactor, 0.992);
  Song.SetMixingRate(22050);
  EXPECT_EQ(Song.MixingRate, 22050);
  EXPECT_DOUBLE_EQ(Song.DecayFactor, 1.0 - 2.0 * 0.008);
  Song.SetMixingRate(0);
  EXPECT_EQ(Song.MixingRate, 1);
  // Returning to 44100 restores the exact first value, so the factor comes from the rate alone and
  // not from the factor before it.
  Song.SetMixingRate(44100);
  EXPECT_DOUBLE_EQ(Song.DecayFactor, 0.992);
}

// Numbers outside the range give null instead of touching memory beyond the arrays. Callers may
// pass a number unchecked but must check the pointer they get.
TEST(EngineTrack, SlotAndPatternAccessorsRejectOutOfRangeNumbers) {
  TEngineTrack Song;
  EXPECT_EQ(Song.GetSample(0), Song.Samples[0].get());
  EXPECT_EQ(Song.GetSample(-1), nullptr);
  EXPECT_EQ(Song.GetSample(513), nullptr);
  EXPECT_EQ(Song.GetInstrument(513), nullptr);
  EXPECT_EQ(Song.GetPattern(240), Song.Patterns[240].get());
  // 240 is the last pattern number that can be reached and 241 the first that is refused.
  EXPECT_EQ(Song.GetPattern(241), nullptr);
  // Drum cells: written and read back inside the drum part, ignored outside it.
  const TEngineDrumCell Hit{36, 1, 2, 3};
  // The channel number is checked against the current drum channel count, so this write is dropped
  // without an error.
  Song.SetDrumCell(0, 0, 0, Hit); // no drum channels
  EXPECT_EQ(Song.GetDrumCell(0, 0, 0), TEngineDrumCell());
  Song.SetDrumChannelCount(1);
  // Only the first pair is inside the drum part. The others step just past one limit each: pattern
  // 241, row 256, pattern -1 and row -1.
  for (const auto& [Pattern, Row] : {std::pair{240, 255}, {241, 0}, {0, 256}, {-1, 0}, {0, -1}})
    Song.SetDrumCell(0, Pattern, Row, Hit);
  Song.SetDrumCell(1, 0, 0, Hit);
  EXPECT_EQ(Song.GetDrumCell(0, 240, 255), Hit);
  // The row next to the written one still has the default cell, so the write hit exactly one row.
  EXPECT_EQ(Song.GetDrumCell(0, 240, 254), TEngineDrumCell());
  EXPECT_EQ(Song.GetDrumCell(1, 0, 0), TEngineDrumCell());
  // Refused writes must not create a drum pattern either.
  EXPECT_EQ(Song.GetDrumPattern(0, 0), nullptr); // nothing landed in pattern 0
  // The automation is bounded by the same channel and pattern limits as the cells.
  EXPECT_NE(Song.EditDrumAutomation(0, 240), nullptr);
  EXPECT_EQ(Song.EditDrumAutomation(0, 241), nullptr);
  EXPECT_EQ(Song.EditDrumAutomation(1, 0), nullptr);
}

// ---------------------------------------------------------------------------
// Channels

TEST(EngineChannel, SettingsResetAndCut) {
  TEngineChannel Channel(7, false, TEngineChannel::KindPattern);
  EXPECT_EQ(Channel.Index, 7);
  EXPECT_EQ(Channel.Cutoff, 127.0f);
  EXPECT_EQ(Channel.LastNote, 9);
  EXPECT_EQ(Channel.Cell.Panning, 255);
  EXPECT_EQ(Channel.AutoVolume, -1);

  TEngineChannelSettings Settings;
  Settings.Volume = 40;
  Settings.Panning = 200;
  Settings.Surround = true;
  Settings.Mute = true;
  Settings.RoutingA = 3;
  Settings.AdLibChannel = 9;
  Settings.PluginRouting = 11;
  // Both filter values are moved off their idle state first, so the checks can tell that
  // ApplySettings puts them back to 127 and 256.
  Channel.Cutoff = 20.0f;
  Channel.EnvCutoffFactor = 3.0f;
  Channel.ApplySettings(Settings);
  // The one Volume setting feeds two fields: ChannelVolume as a float and NoteVolume as an
  // integer.
  EXPECT_EQ(Channel.ChannelVolume, 40.0f);
  EXPECT_EQ(Channel.NoteVolume, 40);
  EXPECT_EQ(Channel.Panning, 200);
  EXPECT_TRUE(Channel.Surround);
  EXPECT_TRUE(Channel.Muted);
  EXPECT_EQ(Channel.RoutingA, 3);
  // AdLibChannel from the settings arrives in RoutingB, although the names do not suggest a link.
  EXPECT_EQ(Channel.RoutingB, 9);
  EXPECT_EQ(Channel.PluginRouting, 11);
  EXPECT_EQ(Channel.Cutoff, 127.0f);
  EXPECT_EQ(Channel.EnvCutoffFactor, 256.0f);

  // A cut does not drop the sample at once but starts a fade towards volume 0. The argument
  // decides only about HardStart, which the second call adds to the fade.
  Channel.Cut(false);
  EXPECT_TRUE(Channel.Fading);
  EXPECT_EQ(Channel.FadeVolume, 0);
  EXPECT_FALSE(Channel.HardStart);
  Channel.Cut(true);
  EXPECT_TRUE(Channel.HardStart);

  // Reset keeps identity and the graph binding, sets everything else idle.
  TEngineSample Sample(1);
  Channel.Sample = &Sample;
  Channel.Position = 12345;
  Channel.Routed = true;
  // SongType survives Reset and is its input: ITModeFlag is worked out from it there. After a
  // change of type the channel has to be reset before the flag is right, as the switch to ettXM
  // below shows.
  Channel.SongType = ettIT;
  Channel.Reset();
  EXPECT_EQ(Channel.Index, 7);
  EXPECT_TRUE(Channel.Routed);
  EXPECT_EQ(Channel.Sample, nullptr);
  EXPECT_EQ(Channel.Position, 0u);
  // The mute came from the settings, and Reset does not apply them again. A caller that wants them
  // back has to call ApplySettings afterwards.
  EXPECT_FALSE(Channel.Muted);
  EXPECT_FALSE(Channel.Fading);
  EXPECT_TRUE(Channel.ITModeFlag);
  Channel.SongType = ettXM;
  Channel.Reset();
  EXPECT_FALSE(Channel.ITModeFlag);
}

// A channel can refer to a sample through Sample or PlaySample, and a match in either one has to
// stop it. This must happen before a sample is freed, as the channels keep plain pointers.
TEST(EngineTrack, StopSampleVoicesSilencesOnlyTheChannelsOfThatSample) {
  TEngineTrack Song;
  TEngineSample A(1), B(2);
  Song.ChannelSettings[1].Volume = 33;
  Song.PatternChannels[0]->Sample = &B;
  Song.PatternChannels[1]->Sample = &A;
  // A value different from the setting of 33 shows whether the settings really are applied again
  // after the stop.
  Song.PatternChannels[1]->ChannelVolume = 5.0f;
  Song.BackgroundChannels[4]->PlaySample = &A;
  Song.BackgroundChannels[5]->Sample = &B;
  Song.PreviewChannel->Sample = &B; // the preview channel stops whatever it plays

  Song.StopSampleVoices(&A);
  EXPECT_EQ(Song.PatternChannels[0]->Sample, &B);
  EXPECT_EQ(Song.PatternChannels[1]->Sample, nullptr);
  EXPECT_EQ(Song.PatternChannels[1]->ChannelVolume, 33.0f); // settings applied again
  EXPECT_EQ(Song.BackgroundChannels[4]->PlaySample, nullptr);
  EXPECT_EQ(Song.BackgroundChannels[5]->Sample, &B);
  EXPECT_EQ(Song.PreviewChannel->Sample, nullptr);

  TEngineInstrument I1(1);
  Song.PatternChannels[2]->Instrument = &I1;
  Song.BackgroundChannels[0]->VoiceInstrument = &I1;
  // Instruments are matched through two fields as well, Instrument and VoiceInstrument.
  Song.StopInstrumentVoices(&I1);
  EXPECT_EQ(Song.PatternChannels[2]->Instrument, nullptr);
  EXPECT_EQ(Song.BackgroundChannels[0]->VoiceInstrument, nullptr);
  // Channel 0 plays without this instrument, so it keeps its sample through both stops.
  EXPECT_EQ(Song.PatternChannels[0]->Sample, &B);
}

// ---------------------------------------------------------------------------
// The plugin-event queue

TEngineModularEffectOperator* AddEffect(TEngineTrack& Song) {
  auto Operator = std::make_unique<TEngineModularEffectOperator>(&Song);
  // The manager takes ownership in the next step and leaves Operator null, so the pointer is saved
  // first. It stays good as long as the operator remains in the graph.
  auto* Raw = Operator.get();
  Song.ModularManager->AddOperator(std::move(Operator));
  return Raw;
}

// Events form a list sorted by due time, which is the InputOffset of the operator when the event
// is queued. Nodes move between this list and a free list instead of being allocated for each
// event.
TEST(EngineTrack, PluginEventsQueueByDueTimeAndRecycleTheirNodes) {
  TEngineTrack Song;
  auto* Now = AddEffect(Song);
  auto* Late = AddEffect(Song);
  auto* Early = AddEffect(Song);
  Late->InputOffset = 100;
  Early->InputOffset = 50;

  // An empty queue reports the largest possible time, so a caller can take the minimum with its
  // own next stop without a special case.
  EXPECT_EQ(Song.GetNextPluginEventTime(), std::numeric_limits<int64_t>::max());
  Song.QueuePluginParameter(Now, 0, 0.5f); // no delay: applied at once, not queued
  EXPECT_EQ(Song.PluginEventQueue, nullptr);

  Song.QueuePluginParameter(Late, 1, 0.1f);
  // Queued second but due at 50, this event has to go in front of the one due at 100.
  Song.QueuePluginParameter(Early, 2, 0.2f);
  Song.QueuePluginParameter(Late, 1, 0.3f); // same parameter, same delay: after the first
  EXPECT_EQ(TEngineTrack::CountEventNodes(Song.PluginEventQueue), 3);
  EXPECT_EQ(Song.GetNextPluginEventTime(), 50);

  // Moving time on by 50 lowers the due times from 50, 100, 100 to 0, 50, 50. The order does not
  // change, so no sorting is needed.
  Song.ShiftPluginEventTimes(50);
  EXPECT_EQ(Song.GetNextPluginEventTime(), 0);
  TEngineModularPluginOperator* Operator = nullptr;
  int32_t Parameter = -1;
  float Value = 0.0f;
  // ASSERT is used because a failed pop would leave the three output variables without a result to
  // check.
  ASSERT_TRUE(Song.PopPluginEvent(Operator, Parameter, Value));
  EXPECT_EQ(Operator, Early);
  EXPECT_EQ(Parameter, 2);
  EXPECT_EQ(Song.GetNextPluginEventTime(), 50);
  ASSERT_TRUE(Song.PopPluginEvent(Operator, Parameter, Value));
  // The two events for the same parameter must leave in the order they came, or the older value
  // would win in the end.
  EXPECT_EQ(Value, 0.1f);
  ASSERT_TRUE(Song.PopPluginEvent(Operator, Parameter, Value));
  EXPECT_EQ(Value, 0.3f);
  EXPECT_FALSE(Song.PopPluginEvent(Operator, Parameter, Value));
  // Each pop put its node on the free list, so the three nodes made so far are all there.
  EXPECT_EQ(TEngineTrack::CountEventNodes(Song.PluginEventFreeList), 3);

  // Nodes come back from the free list; clearing moves the queue onto it.
  Song.QueuePluginParameter(Late, 1, 0.4f);
  Song.QueuePluginParameter(Late, 1, 0.5f);
  // The two new events took two of the three free nodes, so the storage did not grow.
  EXPECT_EQ(Song.PluginEventNodes.size(), 3u);
  Song.ClearPluginEventQueue();
  EXPECT_EQ(Song.PluginEventQueue, nullptr);
  // Two queued nodes join the one that stayed free, giving three again.
  EXPECT_EQ(TEngineTrack::CountEventNodes(Song.PluginEventFreeList), 3);

  // Clearing the song clears the queue first.
  Song.QueuePluginParameter(Late, 1, 0.6f);
  // Queued events hold plain operator pointers, so none may outlast a clearing of the song. Late
  // is not used after this call.
  Song.Clear();
  EXPECT_EQ(Song.PluginEventQueue, nullptr);
}

} // namespace

}  // namespace EngineTrackTest
