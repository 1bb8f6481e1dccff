// Tests of instruments: defaults, clearing, copying settings, emptiness, sample bookkeeping and copying between songs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "song/EngineInstrument.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"
#include "tests/MemoryLimitGuard.h"

namespace EngineInstrumentTest {

namespace {

// Puts a mono 8-bit sample of Frames frames (filled with Fill) into Slot.
TEngineSample& PutSample(TEngineTrack& Song, int32_t Slot, uint32_t Frames, uint8_t Fill = 0x11) {
  // Place refers to the song's own pointer, so assigning to it frees whatever sample the slot held
  // before.
  auto& Place = Song.Samples[Slot];
  Place = std::make_unique<TEngineSample>(static_cast<uint32_t>(Slot));
  // With no frames the sample exists but has no data, a state that several tests tell apart from
  // an empty slot.
  if (Frames > 0) {
    Place->Bits = 8;
    Place->Channels = 1;
    // One byte per frame is enough for mono 8-bit. EXPECT is used because ASSERT needs a function
    // that returns void.
    EXPECT_TRUE(Place->SetDataSize(Frames));
    std::memset(Place->Data.get(), Fill, Frames);
    Place->Length = Frames;
    Place->Prepare(true);
  }
  // The song keeps ownership; the reference is good until the slot is refilled or freed.
  return *Place;
}

// Replaces any instrument already in the slot. The song owns the new one, and its index is the
// slot number.
TEngineInstrument& PutInstrument(TEngineTrack& Song, int32_t Slot) {
  Song.Instruments[Slot] = std::make_unique<TEngineInstrument>(static_cast<uint32_t>(Slot));
  return *Song.Instruments[Slot];
}

// First and Last are keys counted from 1, both included, hence the - 1 for the array index.
void MapKeys(TEngineInstrument& Instrument, int32_t First, int32_t Last, uint16_t Sample) {
  for (int32_t Key = First; Key <= Last; ++Key) Instrument.NoteMap.Samples[Key - 1] = Sample;
}

// Shared by the tests of construction and of Clear, which holds both to the same state. The index
// and the default sample are left out because they depend on the slot.
void ExpectClearedSettings(const TEngineInstrument& I) {
  EXPECT_EQ(I.FadeOut, 0);
  EXPECT_EQ(I.GlobalVolume, 128);
  EXPECT_EQ(I.Panning, 0);
  EXPECT_FALSE(I.PanningActive);
  EXPECT_FALSE(I.PitchEnvelopeAsFilter);
  EXPECT_EQ(I.FilterType, 128);
  EXPECT_EQ(I.NewNoteAction, 0);
  EXPECT_EQ(I.DuplicateCheckType, 0);
  EXPECT_EQ(I.DuplicateCheckAction, 0);
  EXPECT_EQ(I.FilterCutoff, 0);
  EXPECT_EQ(I.FilterResonance, 0);
  EXPECT_EQ(I.FilterCutoffGlide, 0);
  EXPECT_EQ(I.FilterResonanceGlide, 0);
  EXPECT_EQ(I.SpareSetting, 64);
  EXPECT_EQ(I.MIDIBank, 0xC000);
  EXPECT_EQ(I.MIDIProgram, 255);
  EXPECT_EQ(I.MIDIChannel, 0);
  EXPECT_EQ(I.MIDIDrumKey, 255);
  EXPECT_EQ(I.PitchRangeSemitones, 255);
  EXPECT_EQ(I.PitchRangeCents, 255);
  EXPECT_TRUE(I.Name.empty());
  EXPECT_TRUE(I.FileName.empty());
  EXPECT_EQ(I.PluginOperator, -1);
  // The order follows the envelope kinds: position K must hold kind K + 1, and Levels lists the
  // resting values in the same order.
  const TEngineEnvelope* Envelopes[] = {&I.VolumeEnvelope, &I.PanningEnvelope, &I.PitchEnvelope,
                                        &I.FilterCutoffEnvelope, &I.FilterResonanceEnvelope};
  const uint8_t Levels[] = {64, 32, 32, 64, 0};
  for (int32_t K = 0; K < 5; ++K) {
    SCOPED_TRACE(K);
    EXPECT_EQ(Envelopes[K]->EnvelopeKind, K + 1);
    EXPECT_EQ(Envelopes[K]->Count, 2);
    EXPECT_EQ(Envelopes[K]->Ticks[1], 100);
    EXPECT_EQ(Envelopes[K]->Values[0], Levels[K]);
    EXPECT_FALSE(Envelopes[K]->Enabled);
  }
  // Reads the stored sample numbers directly, because GetSample would turn a leftover number that
  // is out of range into 0 and hide it.
  for (int32_t Key = 1; Key <= 128; ++Key) {
    EXPECT_EQ(I.NoteMap.Samples[Key - 1], 0);
    EXPECT_EQ(I.NoteMap.GetNote(Key), Key);
  }
}

TEST(EngineInstrument, NewInstrumentHasTheClearedValuesAndIsEmpty) {
  TEngineTrack Song;
  TEngineInstrument& I = PutInstrument(Song, 7);
  ExpectClearedSettings(I);
  EXPECT_EQ(I.Index, 7u);
  // The default sample comes from the instrument's index, although the keys themselves still point
  // to sample 0.
  EXPECT_EQ(I.NoteMap.DefaultSample, 7);
  EXPECT_TRUE(I.IsEmpty(Song));
}

// Slot 3 is used so that an index wrongly reset to 0 would show.
TEST(EngineInstrument, ClearResetsEverythingButIndex) {
  TEngineTrack Song;
  TEngineInstrument& I = PutInstrument(Song, 3);
  I.FadeOut = 1024;
  I.GlobalVolume = 40;
  I.PanningActive = true;
  I.FilterType = 17;
  I.NewNoteAction = 3;
  I.SpareSetting = 0x85;
  I.MIDIChannel = 10;
  I.MIDIBank = 5;
  I.Name = "lead";
  I.PluginOperator = 4;
  I.VolumeEnvelope.Count = 7;
  I.PanningEnvelope.PitchPanCenter = 30;
  I.NoteMap.Samples[59] = 9;
  I.NoteMap.Notes[59] = 72;
  I.Clear();
  ExpectClearedSettings(I);
  EXPECT_EQ(I.Index, 3u);
  // Checked separately, as the shared check does not look at the pitch-pan centre.
  EXPECT_EQ(I.PanningEnvelope.PitchPanCenter, 60);
}

// No song is needed: the keys are mapped by the instrument's own number, whether or not a sample
// exists there. The name shows that the other settings are cleared along the way.
TEST(EngineInstrument, ClearToOwnSampleMapsEveryKeyToTheOwnSlot) {
  TEngineInstrument I(12);
  I.Name = std::string(8, 'x');
  I.ClearToOwnSample();
  EXPECT_TRUE(I.Name.empty());
  for (int32_t Key = 1; Key <= 128; ++Key) {
    EXPECT_EQ(I.NoteMap.GetSample(Key), 12);
    EXPECT_EQ(I.NoteMap.GetNote(Key), Key);
  }
}

// What ties an instrument to its place stays with the target: its index, its plugin link and the
// default sample of its note map. The rest of the settings checked here come from the source.
TEST(EngineInstrument, AssignCopiesSettingsButNotIndexOrPluginLink) {
  TEngineInstrument Source(2);
  Source.FadeOut = 512;
  Source.GlobalVolume = 100;
  Source.Panning = 200;
  Source.PanningActive = true;
  Source.PitchEnvelopeAsFilter = true;
  Source.FilterType = 19;
  Source.NewNoteAction = 2;
  Source.DuplicateCheckType = 3;
  Source.DuplicateCheckAction = 1;
  Source.FilterCutoff = 0x90;
  Source.FilterResonance = 0x85;
  Source.FilterCutoffGlide = 0x81;
  Source.FilterResonanceGlide = 0x82;
  Source.SpareSetting = 0xC4;
  Source.MIDIBank = 0x0102;
  Source.MIDIProgram = 5;
  Source.MIDIChannel = 3;
  Source.MIDIDrumKey = 36;
  Source.PitchRangeSemitones = 12;
  Source.PitchRangeCents = 50;
  Source.Name = "pad";
  Source.FileName = "pad.xi";
  Source.PluginOperator = 9;
  Source.PitchEnvelope.Count = 3;
  Source.PitchEnvelope.Values[2] = 60;
  Source.VolumeEnvelope.Swing = 20;
  Source.NoteMap.Samples[0] = 4;
  Source.NoteMap.Notes[0] = 13;
  // Sample 600 would read as 0 through GetSample, so the check below looks at the array to see
  // that the number itself was copied.
  Source.NoteMap.Samples[127] = 600;

  TEngineInstrument Target(8);
  // Differs from both the cleared value -1 and the source's 9, so a reset and a copy would each be
  // noticed.
  Target.PluginOperator = 1;
  Target.Assign(Source);
  EXPECT_EQ(Target.Index, 8u);
  EXPECT_EQ(Target.PluginOperator, 1);
  EXPECT_EQ(Target.NoteMap.DefaultSample, 8);
  EXPECT_EQ(Target.FadeOut, 512);
  EXPECT_EQ(Target.GlobalVolume, 100);
  EXPECT_EQ(Target.Panning, 200);
  EXPECT_TRUE(Target.PanningActive);
  EXPECT_TRUE(Target.PitchEnvelopeAsFilter);
  EXPECT_EQ(Target.FilterType, 19);
  EXPECT_EQ(Target.NewNoteAction, 2);
  EXPECT_EQ(Target.DuplicateCheckType, 3);
  EXPECT_EQ(Target.DuplicateCheckAction, 1);
  EXPECT_EQ(Target.FilterCutoff, 0x90);
  EXPECT_EQ(Target.FilterResonance, 0x85);
  EXPECT_EQ(Target.FilterCutoffGlide, 0x81);
  EXPECT_EQ(Target.FilterResonanceGlide, 0x82);
  EXPECT_EQ(Target.SpareSetting, 0xC4);
  EXPECT_EQ(Target.MIDIBank, 0x0102);
  EXPECT_EQ(Target.MIDIProgram, 5);
  EXPECT_EQ(Target.MIDIChannel, 3);
  EXPECT_EQ(Target.MIDIDrumKey, 36);
  EXPECT_EQ(Target.PitchRangeSemitones, 12);
  EXPECT_EQ(Target.PitchRangeCents, 50);
  EXPECT_EQ(Target.Name, "pad");
  EXPECT_EQ(Target.FileName, "pad.xi");
  EXPECT_EQ(Target.PitchEnvelope.Count, 3);
  EXPECT_EQ(Target.PitchEnvelope.Values[2], 60);
  EXPECT_EQ(Target.PitchEnvelope.EnvelopeKind, 3);
  EXPECT_EQ(Target.VolumeEnvelope.Swing, 20);
  EXPECT_EQ(Target.NoteMap.Samples[0], 4);
  EXPECT_EQ(Target.NoteMap.Notes[0], 13);
  EXPECT_EQ(Target.NoteMap.Samples[127], 600); // copied as stored
}

// IsEmpty needs the song because a mapped key counts only if its sample has data or a name. Sound
// settings such as volumes and envelopes do not make an instrument count as used.
TEST(EngineInstrument, IsEmptyLooksAtNamesSamplesAndMIDIOnly) {
  TEngineTrack Song;
  PutSample(Song, 4, 100);     // data
  PutSample(Song, 5, 0);       // nothing at all
  PutSample(Song, 6, 0).Name = "named but silent";
  struct TCase {
    const char* What;
    // A plain function pointer takes only lambdas that capture nothing, so the cases name samples
    // by slot number instead of referring to Song.
    void (*Change)(TEngineInstrument&);
    bool Empty;
  };
  // In the case with empty or missing samples, key 1 points to slot 99, which holds nothing, and
  // the other keys to slot 5, which has no data. For the name of blanks, the length 7 is passed
  // explicitly, as the string would otherwise end at the zero byte; the letters after that byte
  // must not count.
  const TCase Cases[] = {
      {"fresh", [](TEngineInstrument&) {}, true},
      {"key 60 on a sample with data", [](TEngineInstrument& I) { I.NoteMap.Samples[59] = 4; }, false},
      {"key 128 on a sample with data", [](TEngineInstrument& I) { I.NoteMap.Samples[127] = 4; }, false},
      {"keys only on empty or missing samples", [](TEngineInstrument& I) { MapKeys(I, 1, 128, 5); I.NoteMap.Samples[0] = 99; }, true},
      {"key on a named sample without data", [](TEngineInstrument& I) { I.NoteMap.Samples[10] = 6; }, false},
      {"MIDI channel 1", [](TEngineInstrument& I) { I.MIDIChannel = 1; }, false},
      {"MIDI program 5", [](TEngineInstrument& I) { I.MIDIProgram = 5; }, false},
      {"MIDI program 128", [](TEngineInstrument& I) { I.MIDIProgram = 128; }, true},
      {"MIDI bank below 0xC000", [](TEngineInstrument& I) { I.MIDIBank = 0x8000; }, false},
      {"drum key 36", [](TEngineInstrument& I) { I.MIDIDrumKey = 36; }, false},
      {"pitch range cents 0", [](TEngineInstrument& I) { I.PitchRangeCents = 0; }, false},
      {"name of blanks before a zero byte", [](TEngineInstrument& I) { I.Name = std::string("   \0abc", 7); }, true},
      {"file name", [](TEngineInstrument& I) { I.FileName = "a.xi"; }, false},
      {"envelopes and volumes do not count",
       [](TEngineInstrument& I) { I.VolumeEnvelope.Enabled = true; I.GlobalVolume = 3; I.NewNoteAction = 3; }, true},
      {"plugin link does not count", [](TEngineInstrument& I) { I.PluginOperator = 2; }, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    // Each case starts from a fresh instrument, so that no earlier change can decide the result.
    TEngineInstrument I(1);
    C.Change(I);
    EXPECT_EQ(I.IsEmpty(Song), C.Empty);
  }
}

TEST(EngineInstrument, CountsAndSizesEachSampleOnceOverKeys1To120) {
  TEngineTrack Song;
  PutSample(Song, 5, 1000);
  PutSample(Song, 6, 300);
  PutSample(Song, 7, 0); // exists but empty: counted, no size
  TEngineInstrument I(1);
  MapKeys(I, 1, 120, 5);
  // 120 keys on one sample still count as one.
  EXPECT_EQ(I.CountSamples(Song), 1);
  // The expected size is read from the sample itself, so the test does not depend on how DataSize
  // relates to the number of frames.
  EXPECT_EQ(I.GetSamplesSize(Song), Song.Samples[5]->DataSize);

  MapKeys(I, 121, 128, 6); // beyond the playable keys: ignored
  EXPECT_EQ(I.CountSamples(Song), 1);
  I.NoteMap.Samples[0] = 7;
  I.NoteMap.Samples[1] = 40;  // missing sample
  I.NoteMap.Samples[2] = 700; // no sample number
  // Sample 7 raises the count from 1 to 2 although it has no data; the missing sample 40 and the
  // invalid number 700 add nothing.
  EXPECT_EQ(I.CountSamples(Song), 2);
  EXPECT_EQ(I.GetSamplesSize(Song), Song.Samples[5]->DataSize);
  I.NoteMap.Samples[3] = 6;
  EXPECT_EQ(I.CountSamples(Song), 3);
  // Sample 6 now counts because key 4 is a playable key; before, it was mapped only to keys above
  // 120.
  EXPECT_EQ(I.GetSamplesSize(Song), Song.Samples[5]->DataSize + Song.Samples[6]->DataSize);
}

// Keys 121 to 128 are ignored on both sides: they neither cause a sample to be freed nor protect
// one.
TEST(EngineInstrument, FreeUnsharedSamplesKeepsSamplesOtherInstrumentsPlay) {
  TEngineTrack Song;
  for (int32_t Slot : {2, 3, 4, 300}) PutSample(Song, Slot, 64);
  TEngineInstrument& Mine = PutInstrument(Song, 1);
  MapKeys(Mine, 1, 40, 2);
  MapKeys(Mine, 41, 80, 3);
  MapKeys(Mine, 81, 120, 300);
  Mine.NoteMap.Samples[125] = 4; // key 126 is not a playable key
  TEngineInstrument& Other = PutInstrument(Song, 9);
  Other.NoteMap.Samples[119] = 3;   // key 120: shares sample 3
  Other.NoteMap.Samples[120] = 2;   // key 121: not a playable key, shares nothing

  // Sample 2 goes, since the other instrument has it only on key 121. Sample 3 stays because of
  // that instrument's key 120. Sample 300 has no other user and goes. Sample 4 stays, as this
  // instrument has it only on key 126.
  Mine.FreeUnsharedSamples(Song);
  EXPECT_EQ(Song.Samples[2], nullptr);
  EXPECT_NE(Song.Samples[3], nullptr);
  EXPECT_EQ(Song.Samples[300], nullptr);
  EXPECT_NE(Song.Samples[4], nullptr);
  // Slot 0 was not filled by this test: a new song brings that sample along, and it must survive.
  EXPECT_NE(Song.Samples[0], nullptr);
}

// A sample that cannot be copied for want of memory fails the whole copy: neither the
// instrument nor the target song changes.
TEST(EngineInstrument, CopyFromThatRunsOutOfMemoryChangesNothing) {
  TEngineTrack SourceSong;
  // 4096 bytes of data are well over the limit of 1024 set below, so the copy of this sample has
  // to fail.
  PutSample(SourceSong, 3, 4096, 0x33);
  TEngineInstrument& Source = PutInstrument(SourceSong, 1);
  Source.Name = "copied";
  Source.NoteMap.Samples[59] = 3;
  TEngineTrack TargetSong;
  TEngineInstrument& Target = PutInstrument(TargetSong, 6);
  Target.Name = "mine";
  bool Copied;
  {
    // The limit lasts as long as this object, so the inner block confines it to the copy. Both
    // songs are built before it, and the checks run after it has ended.
    const TestSupport::TMemoryLimitGuard Limits({.DataBytes = 1024});
    Copied = Target.CopyFrom(Source, SourceSong, 1, TargetSong);
  }
  EXPECT_FALSE(Copied);
  EXPECT_EQ(Target.Name, "mine");
  EXPECT_EQ(Target.NoteMap.Samples[59], 0);
  // Starts at slot 1 because slot 0 is filled in a new song.
  for (int32_t Slot = 1; Slot <= TEngineInstrument::MaxSlot; ++Slot) EXPECT_EQ(TargetSong.Samples[Slot], nullptr);
}

// The copy numbers its samples anew for the target song, and a source sample used by several keys
// is copied once.
TEST(EngineInstrument, CopyFromPlacesSamplesFromStartSlotAndReusesCopies) {
  TEngineTrack SourceSong;
  TEngineSample& Three = PutSample(SourceSong, 3, 50, 0x33);
  Three.Name = "three";
  Three.C5Speed = 22050;
  PutSample(SourceSong, 4, 70, 0x44);
  TEngineInstrument& Source = PutInstrument(SourceSong, 1);
  Source.Name = "copied";
  Source.PluginOperator = 5;
  Source.NoteMap.Samples[59] = 3;  // key 60
  Source.NoteMap.Samples[60] = 4;  // key 61
  Source.NoteMap.Samples[61] = 3;  // key 62 reuses the first copy
  Source.NoteMap.Samples[62] = 20; // key 63: missing source sample
  Source.NoteMap.Samples[63] = 600; // key 64: no sample number
  Source.NoteMap.Samples[124] = 4;  // key 125 keeps its number

  TEngineTrack TargetSong;
  PutSample(TargetSong, 2, 10); // below StartSlot: never used
  TEngineInstrument& Target = PutInstrument(TargetSong, 6);
  // The keys are taken in rising order, starting from slot 10. Key 60 puts sample 3 in slot 10,
  // key 61 puts sample 4 in slot 11, key 62 finds sample 3 already copied and reuses 10, and key
  // 63 gets an empty sample in slot 12.
  Target.CopyFrom(Source, SourceSong, 10, TargetSong);

  EXPECT_EQ(Target.Name, "copied");
  // The source's link 5 is not carried over, since a plugin link belongs to its own song.
  EXPECT_EQ(Target.PluginOperator, -1);
  EXPECT_EQ(Target.Index, 6u);
  EXPECT_EQ(Target.NoteMap.Samples[59], 10);
  EXPECT_EQ(Target.NoteMap.Samples[60], 11);
  EXPECT_EQ(Target.NoteMap.Samples[61], 10);
  EXPECT_EQ(Target.NoteMap.Samples[62], 12); // a cleared sample in the next slot
  // The invalid number 600 becomes 0 here, whereas Assign would keep it as stored.
  EXPECT_EQ(Target.NoteMap.Samples[63], 0);
  // A renumbered key would show 11, the slot where sample 4 was placed for key 61.
  EXPECT_EQ(Target.NoteMap.Samples[124], 4);
  EXPECT_EQ(Target.NoteMap.Samples[0], 0);
  ASSERT_NE(TargetSong.Samples[10], nullptr);
  EXPECT_EQ(TargetSong.Samples[10]->Index, 10u);
  EXPECT_EQ(TargetSong.Samples[10]->Name, "three");
  EXPECT_EQ(TargetSong.Samples[10]->C5Speed, 22050u);
  EXPECT_EQ(TargetSong.Samples[10]->Length, 50u);
  // The last of the 50 bytes shows that the data was copied to its end.
  EXPECT_EQ(TargetSong.Samples[10]->Data[49], 0x33);
  ASSERT_NE(TargetSong.Samples[11], nullptr);
  EXPECT_EQ(TargetSong.Samples[11]->Data[0], 0x44);
  ASSERT_NE(TargetSong.Samples[12], nullptr);
  EXPECT_TRUE(TargetSong.Samples[12]->IsEmpty());
  // Three slots were enough: neither the reused sample nor the invalid number took another one.
  EXPECT_EQ(TargetSong.Samples[13], nullptr);
  EXPECT_EQ(TargetSong.Samples[2]->Length, 10u);
}

// Slots without a sample are preferred; when there are none, one whose sample has no data is taken
// over, even if it has a name. Slots with data are left alone.
TEST(EngineInstrument, CopyFromFallsBackToSilentSlotsThenToNoSample) {
  TEngineTrack SourceSong;
  PutSample(SourceSong, 1, 20, 0x55);
  PutSample(SourceSong, 2, 30, 0x66);
  TEngineInstrument& Source = PutInstrument(SourceSong, 1);
  Source.NoteMap.Samples[0] = 1;
  Source.NoteMap.Samples[1] = 2;

  // Every slot from 510 on holds something: 511 a named sample without frames.
  TEngineTrack TargetSong;
  PutSample(TargetSong, 510, 8);
  PutSample(TargetSong, 511, 0).Name = "placeholder";
  PutSample(TargetSong, 512, 8);
  TEngineInstrument& Target = PutInstrument(TargetSong, 1);
  // Starting at 510, the search finds no free slot, so the first sample replaces the silent one in
  // 511. That slot then holds data, and nothing remains for the second.
  Target.CopyFrom(Source, SourceSong, 510, TargetSong);
  EXPECT_EQ(Target.NoteMap.Samples[0], 511);
  EXPECT_EQ(TargetSong.Samples[511]->Data[0], 0x55);
  EXPECT_EQ(Target.NoteMap.Samples[1], 0); // no slot left
  // The sample in the last slot must keep its 8 frames: running out of slots costs the key its
  // sample, not the target song its data.
  EXPECT_EQ(TargetSong.Samples[512]->Length, 8u);
}

} // namespace

}  // namespace EngineInstrumentTest
