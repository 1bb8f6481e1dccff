// Bank presets to song instruments: preset lookup, drum names and key maps, tuning and loops of the samples, stereo pairs, the sample limits and the volume envelopes built from articulations; and the default bank's search at start-up.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "SoundBankBuilder.h"
#include "TestSupport.h"
#include "foundation/EngineUtils.h"
#include "foundation/QuvaStream.h"
#include "song/EngineSoundBank.h"
#include "song/EngineTrack.h"

namespace SoundBankInstrumentsTest {

namespace {

using namespace SoundBankBuilder;

// Puts the bytes of a built file into a memory stream and loads the bank from it. The write leaves
// the position behind the last byte, so the seek back to 0 has to come before the load.
bool Load(TEngineInstrumentBank& Bank, const std::string& Bytes) {
  TQuvaStream S;
  S.Write(Bytes.data(), int32_t(Bytes.size()));
  S.Seek(0);
  return Bank.LoadFromStream(S);
}

// A wave at 8363 Hz (relative note 0) whose "wsmp" gives unity note 60.
TDLSWave Wave(size_t Frames = 200, uint32_t Rate = 8363) {
  TDLSWave W;
  W.Frames = Ramp(Frames);
  W.Rate = Rate;
  W.Wsmp = true;
  return W;
}

// Both key bounds belong to the region. WaveIndex counts the waves of the builder's list from 0,
// while a loaded region stores that number plus 1 and keeps 0 for no wave.
TDLSRegion Region(uint8_t Low, uint8_t High, uint32_t WaveIndex) {
  TDLSRegion R;
  R.KeyLow = Low;
  R.KeyHigh = High;
  R.Wave = WaveIndex;
  return R;
}

// Two kits (the first without key 36), a piano in bank 0 and one in bank 5.
std::string LookupBank() {
  // The order in the DLS call fixes the preset indices the tests expect: Kit A is 0, Kit B 1, the
  // piano of bank 5 is 2 and the piano of bank 0 is 3. Piano5 stands before Piano so that a search
  // in any bank and one in bank 0 end at different presets.
  TDLSInstrument KitA, KitB, Piano, Piano5;
  KitA.Drum = KitB.Drum = true;
  KitA.Name = "Kit A";
  KitA.Regions = {Region(38, 40, 0)};
  KitB.Name = "Kit B";
  KitB.Program = 8;
  // Key 37 falls into the gap between the first two regions, and key 90 is one without a drum
  // name. Both cases are used below, so changing these ranges changes what the tests cover.
  KitB.Regions = {Region(35, 36, 0), Region(38, 38, 1), Region(90, 90, 0)};
  Piano5.Name = "Piano bank 5";
  Piano5.Bank = 5;
  Piano5.Regions = {Region(0, 127, 0)};
  Piano.Name = "Piano";
  Piano.Regions = {Region(0, 127, 0)};
  return DLS({KitA, KitB, Piano5, Piano}, {Wave(), Wave(300)});
}

TEST(SoundBankInstruments, FindPresetAndRegion) {
  TEngineInstrumentBank Bank;
  ASSERT_TRUE(Load(Bank, LookupBank()));
  struct TCase {
    const char* What;
    bool Drum;
    uint32_t BankNumber, Program, Key;
    // Index of the preset, or -1 for none. A bank of 0x4000 and a program of 255 match whatever
    // the preset has, and key 0 accepts a kit without looking at its regions. The melodic rows
    // pass key 255, which lies outside the pianos' 0 to 127 and still finds them.
    int32_t Found;
  } const Cases[] = {
      {"a kit holding key 36 skips the one that does not", true, 0, 255, 36, 1},
      {"key 38 is in the first kit", true, 0, 255, 38, 0},
      {"key 0 is any key", true, 0, 255, 0, 0},
      {"a kit of program 8", true, 0x4000, 8, 38, 1},
      {"no kit holds key 50", true, 0x4000, 255, 50, -1},
      {"the exact bank", false, 0, 0, 255, 3},
      {"any bank gives the first of the program", false, 0x4000, 0, 255, 2},
      {"bank 5", false, 5, 0, 255, 2},
      {"no preset in bank 6", false, 6, 0, 255, -1},
      {"melodic presets are not kits", true, 5, 255, 0, -1},
  };
  for (const TCase& C : Cases) EXPECT_EQ(Bank.FindPreset(C.Drum, C.BankNumber, C.Program, C.Key), C.Found) << C.What;
  // The result is an index within preset 1, where key 38 is the second region. Because 0 stands
  // both for the first region and for no match, a caller who needs to tell them apart must compare
  // the key range.
  EXPECT_EQ(Bank.FindRegion(1, 38), 1u);
  EXPECT_EQ(Bank.FindRegion(1, 37), 0u); // none: 0
  EXPECT_EQ(Bank.FindRegion(9, 38), 0u);
}

// With false as third argument CreateInstrument builds an instrument from a single region of the
// preset, here into slot 3. The song type decides how the drum gets its pitch: through the note
// map, or through the sample's relative note in an XM song.
TEST(SoundBankInstruments, SingleDrumRegionsPerSongType) {
  TEngineInstrumentBank Bank;
  ASSERT_TRUE(Load(Bank, LookupBank()));
  struct TCase {
    const char* What;
    TEngineTrackType Type;
    int32_t Region;
    const char* Name;
    // The XM row expects 38 - 60 = -22: the note map stays one to one there, so the sample itself
    // is shifted to make C-5 sound like key 38.
    int32_t RelativeNote;
    bool EdgeKeys; // keys outside the region play its edge notes
  } const Cases[] = {
      {"snare in an IT song", ettIT, 1, "Acoustic Snare", 0, true},
      {"snare in an XM song", ettXM, 1, "Acoustic Snare", 38 - 60, false},
      {"key 90 has no name", ettOXV, 2, "", 0, true},
      {"a song without type", ettNone, 0, "Acoustic Bass Drum", 0, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TEngineTrack Song;
    // The type has to be set before CreateInstrument, which reads it to choose between the two
    // ways of mapping keys.
    Song.TrackType = C.Type;
    ASSERT_TRUE(Bank.CreateInstrument(Song, 3, false, C.Region, 1));
    const TEngineInstrument& I = *Song.Instruments[3];
    EXPECT_EQ(I.Name, C.Name);
    EXPECT_EQ(I.MIDIChannel, 10);
    EXPECT_EQ(I.DuplicateCheckType, TEngineInstrument::edctSample);
    EXPECT_EQ(I.NewNoteAction, TEngineInstrument::ennaNoteOff);
    const auto& R = Bank.Presets[1].Regions[size_t(C.Region)];
    // Map entries are notes counted from 1, so key K is stored as K + 1. For the snare, whose
    // region is only key 38, both ends of the map hold 39 in an IT song, but 1 and 128 in an XM
    // song.
    EXPECT_EQ(I.NoteMap.Notes[0], C.EdgeKeys ? R.KeyLow + 1 : 1);
    EXPECT_EQ(I.NoteMap.Notes[127], C.EdgeKeys ? R.KeyHigh + 1 : 128);
    EXPECT_EQ(I.NoteMap.Notes[R.KeyLow], R.KeyLow + 1);
    // Sample slots count from 1, so a 0 here would mean that the key has no sample. The check
    // comes before the slot is used as an index.
    const uint16_t Slot = I.NoteMap.Samples[60];
    ASSERT_GE(Slot, 1);
    const TEngineSample& S = *Song.Samples[Slot];
    // The wave is at 8363 Hz with unity note 60: C-5 plays key 60 + Transpose.
    EXPECT_EQ(S.RelativeNote, C.RelativeNote);
    EXPECT_EQ(S.FineTune, 0);
    // No articulation: a kit gets the short default envelope.
    EXPECT_TRUE(I.VolumeEnvelope.Enabled);
    EXPECT_EQ(I.VolumeEnvelope.Count, 4);
    EXPECT_EQ(I.VolumeEnvelope.Ticks[3], 20);
    EXPECT_EQ(I.VolumeEnvelope.DefaultKind, TEngineEnvelope::eikHermite);
  }
  // Preset 1 has the regions 0 to 2 and the bank the presets 0 to 3, so both calls go exactly one
  // past the end. They must report failure and not read beyond the lists.
  TEngineTrack Song;
  EXPECT_FALSE(Bank.CreateInstrument(Song, 3, false, 3, 1)); // no fourth region
  EXPECT_FALSE(Bank.CreateInstrument(Song, 3, true, 0, 4));  // no fifth preset
}

TEST(SoundBankInstruments, SamplesTunedAndLoopedFromRegionsAndWaves) {
  TDLSWave Looped = Wave(400, 16726); // twice 8363: an octave up
  Looped.Wsmp = true;
  Looped.Unity = 72;
  Looped.LoopStart = 10;
  Looped.LoopLength = 100;
  // The lower half of the keyboard brings its own tuning and loop, which take precedence over
  // those of the wave. The upper half has none and falls back to the wave's.
  TDLSRegion Own = Region(0, 59, 0);
  Own.Wsmp = true;
  Own.Unity = 48;
  Own.Fine = 50;
  Own.LoopStart = 20;
  Own.LoopLength = 30;
  TDLSInstrument I;
  I.Name = "Tuned";
  I.Program = 9;
  // The high byte is the MSB and counts 128 each, so 0x0100 becomes MIDI bank 1 x 128 + 0 = 128.
  I.Bank = 0x0100;
  I.Regions = {Own, Region(60, 127, 0)};
  TEngineInstrumentBank Bank;
  ASSERT_TRUE(Load(Bank, DLS({I}, {Looped})));
  TEngineTrack Song;
  Song.TrackType = ettIT;
  ASSERT_TRUE(Bank.CreateInstrument(Song, 1, true, 0, 0));
  const TEngineInstrument& Ins = *Song.Instruments[1];
  EXPECT_EQ(Ins.Name, "Tuned");
  EXPECT_EQ(Ins.MIDIProgram, 9);
  EXPECT_EQ(Ins.MIDIBank, 128);
  EXPECT_EQ(Ins.MIDIChannel, 0);
  EXPECT_EQ(Ins.DuplicateCheckType, TEngineInstrument::edctNote);
  // One key from each of the two regions, which meet between 59 and 60.
  const uint16_t Low = Ins.NoteMap.Samples[10], High = Ins.NoteMap.Samples[100];
  ASSERT_GE(Low, 1);
  ASSERT_GE(High, 1);
  ASSERT_NE(Low, High); // same wave, different loops and keys
  // The region's own tuning and loop: unity 48 plus 50 cents.
  const TEngineSample& A = *Song.Samples[Low];
  EXPECT_EQ(A.Name, "Tuned");
  EXPECT_TRUE(A.Loop);
  EXPECT_EQ(A.LoopStart, 20u);
  // A DLS loop is stored as start and length, a sample's loop as start and end: 20 + 30 = 50 here,
  // and 10 + 100 = 110 for the wave's own loop below.
  EXPECT_EQ(A.LoopEnd, 50u);
  // Tuning is compared as one number with 128 steps to the semitone. The doubled rate adds 12
  // semitones, unity 48 another 60 - 48 = 12, and 50 cents are half a semitone or 64 steps. For
  // the other sample unity 72 takes 12 away again and leaves 0.
  EXPECT_EQ(A.RelativeNote * 128 + A.FineTune, (12 + 12) * 128 + 64);
  // The wave's "wsmp": unity 72 and its loop.
  const TEngineSample& B = *Song.Samples[High];
  EXPECT_TRUE(B.Loop);
  EXPECT_EQ(B.LoopStart, 10u);
  EXPECT_EQ(B.LoopEnd, 110u);
  EXPECT_EQ(B.RelativeNote * 128 + B.FineTune, (12 - 12) * 128);
  EXPECT_EQ(B.GlobalVolume, 64);
}

TEST(SoundBankInstruments, SampleLimitsPerSongType) {
  TDLSInstrument Wide;
  std::vector<TDLSWave> Waves;
  for (uint32_t R = 0; R < 40; ++R) {
    // Forty regions of three keys each, from 0 to 2 up to 117 to 119, every one with a wave of its
    // own. That is more than either song type takes.
    Wide.Regions.push_back(Region(uint8_t(R * 3), uint8_t(R * 3 + 2), R));
    Waves.push_back(Wave(20 + R));
  }
  TEngineInstrumentBank Bank;
  ASSERT_TRUE(Load(Bank, DLS({Wide}, Waves)));
  for (const auto& [Type, Limit] : {std::pair{ettXM, 16}, std::pair{ettIT, 32}}) {
    TEngineTrack Song;
    Song.TrackType = Type;
    ASSERT_TRUE(Bank.CreateInstrument(Song, 1, true, 0, 0));
    // The key (Limit - 1) * 3 is the lowest one of the last region that still got a sample: 45 for
    // a limit of 16 and 93 for 32. Key 119 belongs to the fortieth region, past both limits.
    EXPECT_EQ(Song.Instruments[1]->CountSamples(Song), Limit) << TEngineTrack::GetTrackTypeName(Type);
    // Regions past the limit play the last sample made.
    EXPECT_EQ(Song.Instruments[1]->NoteMap.Samples[119], Song.Instruments[1]->NoteMap.Samples[(Limit - 1) * 3]);
  }
  // Instrument slot 260 takes its samples from slot 261 on.
  TEngineTrack Song;
  ASSERT_TRUE(Bank.CreateInstrument(Song, 260, true, 0, 0));
  EXPECT_EQ(Song.Instruments[260]->NoteMap.Samples[0], 261);
}

TEST(SoundBankInstruments, SoundFontStereoPairs) {
  // The left channel counts up from 1 and the right one down from -1, so the sign of a value tells
  // its channel and its size tells the frame.
  TSF2Sample Left{"L", Ramp(100, 1, 1)}, Right{"R", Ramp(100, -1, -1)};
  Left.LoopStart = Right.LoopStart = 10;
  Left.LoopEnd = Right.LoopEnd = 90;
  // The right zone comes first in the file; the lower pan amount is the left channel.
  TSF2Instrument I{"Pair",
                   {{{sfgPan, 500}, {sfgSampleID, 1}, {sfgSampleModes, 1}},
                    {{sfgPan, uint16_t(-500)}, {sfgSampleID, 0}, {sfgSampleModes, 1}}}};
  TSF2Preset P{"Stereo", 3, 0, {{{sfgInstrument, 0}}}};
  TEngineInstrumentBank Bank;
  ASSERT_TRUE(Load(Bank, SoundFont({P}, {I}, {Left, Right})));
  TEngineTrack Song;
  Song.TrackType = ettXM;
  ASSERT_TRUE(Bank.CreateInstrument(Song, 1, true, 0, 0));
  // The two zones become one sample with two channels instead of two samples.
  EXPECT_EQ(Song.Instruments[1]->CountSamples(Song), 1);
  const TEngineSample& S = *Song.Samples[Song.Instruments[1]->NoteMap.Samples[60]];
  EXPECT_EQ(S.Channels, 2);
  EXPECT_EQ(S.Length, 100u);
  EXPECT_EQ(S.C5Speed > 0, true);
  // The 16-bit data is interleaved: frame F has its left value at 2 * F and its right one at 2 * F
  // + 1. V[21] is therefore the right value of frame 10, -1 - 10 = -11.
  const auto* V = reinterpret_cast<const int16_t*>(S.Data.get());
  EXPECT_EQ(V[0], 1);   // left of frame 0
  EXPECT_EQ(V[1], -1);  // right of frame 0
  EXPECT_EQ(V[21], -11);
  EXPECT_TRUE(S.Loop);
  EXPECT_EQ(S.LoopStart, 10u);
  EXPECT_EQ(S.LoopEnd, 90u);
  EXPECT_TRUE(S.PanningActive); // an XM song pans from the articulation
}

TEST(SoundBankInstruments, VolumeEnvelopesFromArticulations) {
  TDLSInstrument I;
  I.Regions = {Region(0, 127, 0)};
  // This connection is here only to give the bank one articulation that the preset points to. Each
  // case then overwrites it in place, which allows values to be set directly in ticks.
  I.Art = {{0x020A, 65536000}};
  TEngineInstrumentBank Bank;
  ASSERT_TRUE(Load(Bank, DLS({I}, {Wave()})));
  ASSERT_EQ(Bank.Articulations.size(), 1u);
  struct TCase {
    const char* What;
    // In order: attack, decay and release in ticks of 20 ms, sustain from 0 to 128, and panning.
    // Sustain is halved for the envelope, whose values end at 64.
    TEngineInstrumentBankArticulation Art;
    bool Enabled;
    // For the second case, level 32 lies 60 centibels below 64, and 1200 x 60 / 960 = 75 ticks
    // after the point at tick 1 gives tick 76.
    std::vector<std::pair<int32_t, int32_t>> Points; // tick, value
    // Index of the point at which the envelope holds, not a tick. The loop starts and ends at this
    // same point.
    int32_t Sustain;
  } const Cases[] = {
      {"slow everything, no sustain: no envelope", {0, 1200, 1200, 0, 128}, false, {}, 0},
      {"sustain 64 falls towards 32 and holds",
       {0, 1200, 0, 64, 128},
       true,
       // Levels 62, 60, 56, 48 at D x their attenuation in centibels / 960, then the sustain level.
       {{0, 64}, {1, 64}, {3, 62}, {7, 60}, {14, 56}, {31, 48}, {76, 32}, {77, 0}},
       6},
      {"attack, full sustain and release",
       {10, 0, 50, 128, 128},
       true,
       // 64 / (10 / 2 + 2) + 8 at the start; the release steps 25, 13, 7, 4 (49 falls too close to the start).
       {{0, 17}, {10, 64}, {14, 25}, {17, 13}, {20, 7}, {22, 4}, {60, 0}},
       1},
      {"no sustain and a release", {0, 10, 10, 0, 128}, true, {{0, 64}, {1, 64}, {1, 64}, {3, 7}, {11, 0}}, 2},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    Bank.Articulations[0] = C.Art;
    TEngineTrack Song;
    ASSERT_TRUE(Bank.CreateInstrument(Song, 1, true, 0, 0));
    const TEngineEnvelope& E = Song.Instruments[1]->VolumeEnvelope;
    EXPECT_EQ(E.Enabled, C.Enabled);
    // Without an envelope the instrument is still created, but there are no points or sustain to
    // compare.
    if (!C.Enabled) continue;
    std::vector<std::pair<int32_t, int32_t>> Points;
    for (int32_t P = 0; P < E.Count; ++P) Points.push_back({E.Ticks[P], E.Values[P]});
    EXPECT_EQ(Points, C.Points);
    EXPECT_TRUE(E.SustainLoop);
    EXPECT_EQ(E.SustainStart, C.Sustain);
    EXPECT_EQ(E.SustainEnd, C.Sustain);
  }
}

// ---------------------------------------------------------------------------
// The default bank at start-up

TEST(SoundBankDefault, SearchedInTheCurrentDirectoryFirst) {
  TestSupport::TempDir Dir;
  // The working directory belongs to the whole process, so the old one is kept and put back at the
  // end.
  const auto Previous = std::filesystem::current_path();
  std::filesystem::current_path(Dir.Path());
  TDLSInstrument I;
  I.Name = "From DLS";
  I.Regions = {Region(0, 127, 0)};
  const std::string Sf2 = SoundFont({{"From SF2", 0, 0, {{{sfgInstrument, 0}}}}}, {{"I", {{{sfgSampleID, 0}}}}},
                                    {{"S", Ramp(50)}});

  // Nothing there (and nothing beside the test program): no bank.
  EngineUtils::LoadDefaultGMBank();
  // A bank beside the test program is a valid result of the search too, so the null check applies
  // only where neither file is there.
  const bool BesideProgram = std::filesystem::exists(EngineUtils::ExecutableDirectory() + "GM.DLS") ||
                             std::filesystem::exists(EngineUtils::ExecutableDirectory() + "GM.SF2");
  if (!BesideProgram) {
    EXPECT_EQ(EngineSoundBank::DefaultGMBank(), nullptr);
  }

  ASSERT_TRUE(TestSupport::WriteFileBytes(Dir.File("GM.SF2"), Sf2));
  EngineUtils::LoadDefaultGMBank();
  ASSERT_NE(EngineSoundBank::DefaultGMBank(), nullptr);
  EXPECT_EQ(EngineSoundBank::DefaultGMBank()->Presets.at(0).Name, "From SF2");
  EXPECT_EQ(EngineUtils::GMBankFileName, std::filesystem::current_path().string() + "/GM.SF2");

  // GM.SF2 stays in place, so this load shows that GM.DLS is preferred when both exist.
  ASSERT_TRUE(TestSupport::WriteFileBytes(Dir.File("GM.DLS"), DLS({I}, {Wave()})));
  EngineUtils::LoadDefaultGMBank();
  ASSERT_NE(EngineSoundBank::DefaultGMBank(), nullptr);
  EXPECT_EQ(EngineSoundBank::DefaultGMBank()->Presets.at(0).Name, "From DLS");

  // A file that is no bank still gives a bank: an empty one.
  ASSERT_TRUE(TestSupport::WriteFileBytes(Dir.File("GM.DLS"), "not a bank at all"));
  EngineUtils::LoadDefaultGMBank();
  ASSERT_NE(EngineSoundBank::DefaultGMBank(), nullptr);
  // GM.SF2 is still a good bank at this point, yet it is not used: the search ends at the first
  // file that exists, whether or not it can be read as a bank.
  EXPECT_TRUE(EngineSoundBank::DefaultGMBank()->Presets.empty());

  const auto Candidates = EngineUtils::DefaultGMBankCandidates();
  // The current directory gives two names, which are there even when the program's directory is
  // unknown. With that directory the list grows to six.
  ASSERT_GE(Candidates.size(), 2u);
  EXPECT_EQ(Candidates[0], std::filesystem::current_path().string() + "/GM.DLS");
  EXPECT_EQ(Candidates[1], std::filesystem::current_path().string() + "/GM.SF2");
  if (!EngineUtils::ExecutableDirectory().empty()) {
    ASSERT_EQ(Candidates.size(), 6u);
    EXPECT_EQ(Candidates[2], EngineUtils::ExecutableDirectory() + "GM.DLS");
    EXPECT_EQ(Candidates[5], EngineUtils::ExecutableDirectory() + "Instruments/GM.SF2");
  }
  // The default bank is shared by the process, so it is released here and does not reach tests
  // that run later.
  EngineSoundBank::FreeDefaultGMBank();
  EXPECT_EQ(EngineSoundBank::DefaultGMBank(), nullptr);
  std::filesystem::current_path(Previous);
}

} // namespace

}  // namespace SoundBankInstrumentsTest
