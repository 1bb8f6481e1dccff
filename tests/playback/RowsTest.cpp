// Row processing by song type: when a row's note part fires, the note and instrument rules, the immediate columns, the row-time filter effects and the per-type parameter memories.
#include <gtest/gtest.h>

#include <cstring>

#include "playback/EngineChannel.h"
#include "playback/EngineTrackRow.h"
#include "playback/PlayerSongBuilder.h"
#include "playback/RowsTickDriver.h"
#include "song/EngineInstrument.h"
#include "song/EngineSample.h"

namespace RowsTest {

namespace {

using namespace PlayerSongs;
using RowsDriver::Cell;
using RowsDriver::PlayRow;
using RowsDriver::TRecordingTranslator;

// A song of Type with two samples (or instruments on them in instrument mode)
// and a translation that records the player's MIDI calls.
struct TRowSong {
  // Sample 2 has volume 128 while sample 1 keeps the default, which plays as 256, so a test can
  // tell from NoteVolume whose volume was loaded. In instrument mode instrument 1 plays sample 1
  // and instrument 2 plays sample 2. The song only points at MIDI, which this struct owns.
  TRowSong(TEngineTrackType Type, bool InstrumentMode = false, int32_t Channels = 1) {
    Song = MakeSong(Type, Channels, InstrumentMode);
    AddSample(*Song, 1, {.Length = 1000});
    AddSample(*Song, 2, {.Length = 2000, .Volume = 128});
    if (InstrumentMode) {
      AddInstrument(*Song, 1);
      AddInstrument(*Song, 2);
    }
    Song->UpdateUsageCounts();
    Song->MIDITranslator = &MIDI;
  }
  // Detaches the translator before the members go. Song is declared after MIDI and is therefore
  // destroyed first.
  ~TRowSong() { Song->MIDITranslator = nullptr; }
  TEngineChannel& Channel(int32_t Index = 0) { return *Song->PatternChannels[size_t(Index)]; }
  // Plays one cell on the first channel, with the row run Passes times as under a pattern delay.
  // Channel state carries over from one Play to the next, and the tests of memories and pending
  // values build on that.
  void Play(const TEngineChannelCell& C, int32_t Passes = 1) { PlayRow(*Song, {{&Channel(), C}}, {}, Passes); }

  TRecordingTranslator MIDI;
  std::unique_ptr<TEngineTrack> Song;
};

// Notes count in semitones, so C5 + 12 is an octave higher. In a cell 0 means no note and 255 is
// the note-off; a Key of 0 means that no note was taken.
constexpr uint8_t C5 = 61;

TEST(Rows, TheNoteDelayChoosesTheTickTheNoteFiresOn) {
  struct TCase {
    const char* Name;
    TEngineTrackType Type;
    uint16_t Effect, Parameter;
    std::vector<int32_t> Strikes;
  };
  // A row lasts six ticks here, 0 to 5, and Strikes lists the ticks on which the note must sound.
  // The same SD0 gives three results by type: never in S3M, tick 1 in IT, tick 0 in the own
  // format. The offset delay 0x2004 waits for its low byte, 4 ticks.
  const TCase Cases[] = {
      {"no delay", ettS3M, fxNone, 0, {0}},
      {"S3M SD0 never strikes", ettS3M, fxS3MExtended, 0xD0, {}},
      {"S3M SD2", ettS3M, fxS3MExtended, 0xD2, {2}},
      {"IT SD0 is one tick late", ettIT, fxS3MExtended, 0xD0, {1}},
      {"IT SD5 on the row's last tick", ettIT, fxS3MExtended, 0xD5, {5}},
      {"own format SD0 strikes at once", ettOXV, fxS3MExtended, 0xD0, {0}},
      {"XM ED3", ettXM, fxMODExtended, 0xD3, {3}},
      {"MOD ED0 strikes at once", ettMOD, fxMODExtended, 0xD0, {0}},
      {"MOD ED4", ettMOD, fxMODExtended, 0xD4, {4}},
      {"another extended command delays nothing", ettXM, fxMODExtended, 0xC3, {0}},
      {"offset delay takes the low byte", ettOXV, fxOffsetDelay, 0x2004, {4}},
      {"the drum part's delay", ettMOD, fxDrumDelay, 3, {3}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRowSong S(C.Type);
    S.Play(Cell(C5, 1, C.Effect, C.Parameter));
    EXPECT_EQ(S.MIDI.StrikeTicks(S.Channel()), C.Strikes);
    // The closing MIDI call comes on every tick.
    EXPECT_EQ(S.MIDI.CallCount(S.Channel()), size_t(6) + C.Strikes.size());
    // Key and Period are written only when the note part fires, so a delay that never comes due
    // leaves both at 0.
    EXPECT_EQ(S.Channel().Key, C.Strikes.empty() ? 0 : C5);
    EXPECT_EQ(S.Channel().Period != 0, !C.Strikes.empty());
  }
}

TEST(Rows, ADelayPastTheRowDropsTheRowOnThatChannel) {
  // IT: only the instrument (or sample) pointer changes; no note, no column,
  // no MIDI. XM: the channel ignores the row altogether.
  for (bool InstrumentMode : {false, true}) {
    SCOPED_TRACE(InstrumentMode);
    TRowSong S(ettIT, InstrumentMode);
    // 100 is a marker: had the volume column run, its 10 would have made this 40.
    S.Channel().NoteVolume = 100;
    // A delay of 6 equals the row's length, so its tick never arrives; SD5 is the last one that
    // still strikes.
    S.Play(Cell(C5, 2, fxS3MExtended, 0xD6, vcVolume, 10));
    EXPECT_EQ(S.MIDI.CallCount(S.Channel()), 0u);
    EXPECT_EQ(S.Channel().Key, 0);
    EXPECT_EQ(S.Channel().NoteVolume, 100);
    if (InstrumentMode)
      EXPECT_EQ(S.Channel().VoiceInstrument, S.Song->GetInstrument(2));
    else
      EXPECT_EQ(S.Channel().Sample, S.Song->GetSample(2));
  }
  TRowSong X(ettXM);
  X.Channel().NoteVolume = 100;
  X.Play(Cell(C5, 2, fxMODExtended, 0xD6, vcVolume, 10));
  EXPECT_EQ(X.MIDI.CallCount(X.Channel()), 0u);
  EXPECT_EQ(X.Channel().Sample, nullptr);
  EXPECT_EQ(X.Channel().NoteVolume, 100);
  // Not even the instrument number is kept for a later note, unlike in IT above, where the pointer
  // has already moved.
  EXPECT_EQ(X.Channel().PendingInstrument, 0);
}

TEST(Rows, PatternDelayRepetitionsStrikeAgainOnlyOutsideTheS3MFamily) {
  struct TCase {
    TEngineTrackType Type;
    std::vector<int32_t> Strikes;
  };
  // Tick numbers run on through the repetition, so 6 is the first tick of the second pass. XM
  // stands with S3M and IT here and strikes only once.
  const TCase Cases[] = {
      {ettMOD, {0, 6}}, {ettMT2, {0, 6}}, {ettS3M, {0}}, {ettIT, {0}}, {ettXM, {0}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(TEngineTrack::GetTrackTypeName(C.Type));
    TRowSong S(C.Type);
    S.Play(Cell(C5, 1), 2);
    EXPECT_EQ(S.MIDI.StrikeTicks(S.Channel()), C.Strikes);
  }
}

TEST(Rows, TheS3MFamilyRemembersTheExtendedCommand) {
  // A parameterless S/E command repeats the channel's last one there (here a
  // note delay); MOD and XM take it as it stands.
  struct TCase {
    TEngineTrackType Type;
    uint16_t Effect;
    std::vector<int32_t> Strikes;
  };
  const TCase Cases[] = {
      {ettS3M, fxS3MExtended, {2}}, {ettIT, fxS3MExtended, {2}}, {ettMOD, fxMODExtended, {0}}, {ettXM, fxMODExtended, {0}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(TEngineTrack::GetTrackTypeName(C.Type));
    TRowSong S(C.Type);
    S.Play(Cell(C5, 1, C.Effect, 0xD2));
    // Drops the calls of the first row, so that the strikes checked below come from the second row
    // alone.
    S.MIDI.ChannelCalls.clear();
    // With parameter 0, S3M and IT fall back on the remembered 0xD2 and strike on tick 2. MOD and
    // XM see no delay and strike on tick 0.
    S.Play(Cell(C5, 1, C.Effect, 0));
    EXPECT_EQ(S.MIDI.StrikeTicks(S.Channel()), C.Strikes);
  }
}

TEST(Rows, XMNotesOutsideTheRangeOfTheirSampleAreIgnored) {
  struct TCase {
    int32_t RelativeNote;
    uint8_t Note;
    bool Struck;
  };
  // The sum of note and relative note decides, and the cases sit on both edges: 31 - 20 = 11 is
  // refused and 32 - 20 = 12 taken, 111 + 20 = 131 is taken and 112 + 20 = 132 refused.
  const TCase Cases[] = {{-20, 31, false}, {-20, 32, true}, {20, 111, true}, {20, 112, false}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.RelativeNote << " " << int(C.Note));
    TRowSong S(ettXM);
    AddSample(*S.Song, 3, {.Length = 1000, .RelativeNote = C.RelativeNote});
    S.Song->UpdateUsageCounts();
    S.Play(Cell(C.Note, 3));
    EXPECT_EQ(S.Channel().Key, C.Struck ? C.Note : 0);
    EXPECT_EQ(S.Channel().Period != 0, C.Struck);
  }
  // Without an instrument the voice's own relative note counts.
  TRowSong S(ettXM);
  // 100 + 40 = 140 is above the highest accepted sum of 131. The cell names no sample, so the
  // value already in the voice is what makes the note fail.
  S.Channel().RelativeNote = 40;
  S.Play(Cell(100, 0));
  EXPECT_EQ(S.Channel().Key, 0);
  // K00 drops note and instrument.
  TRowSong K(ettXM);
  K.Play(Cell(C5, 1, fxKeyOff, 0));
  EXPECT_EQ(K.Channel().Key, 0);
  EXPECT_EQ(K.Channel().Sample, nullptr);
}

TEST(Rows, XMNoteOffSilencesAVoiceWithoutVolumeEnvelopeAtOnce) {
  struct TCase {
    const char* Name;
    TEngineTrackType Type;
    bool Envelope;
    TEngineChannelCell Off;
    bool Silenced;
  };
  // In XM the immediate cut needs all three: no volume envelope, no instrument and no volume in
  // the cell. MT2 cuts even when an instrument stands beside the note-off.
  const TCase Cases[] = {
      {"bare note-off, no envelope", ettXM, false, Cell(255), true},
      {"bare note-off, envelope", ettXM, true, Cell(255), false},
      {"XM note-off with an instrument", ettXM, false, Cell(255, 1), false},
      {"XM note-off with a volume", ettXM, false, Cell(255, 0, 0, 0, vcVolume, 20), false},
      {"MT2 note-off with an instrument", ettMT2, false, Cell(255, 1), true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRowSong S(C.Type, true);
    // The envelope stays at 64 from tick 0 to 100, so it cannot bring the voice to silence by
    // itself.
    if (C.Envelope) SetEnvelope(S.Song->GetInstrument(1)->VolumeEnvelope, {.Points = {{0, 64}, {100, 64}}});
    S.Play(Cell(C5, 1));
    // The note must sound at full volume first, or a NoteVolume of 0 after the note-off would
    // prove nothing.
    ASSERT_EQ(S.Channel().NoteVolume, 256);
    S.Play(C.Off);
    EXPECT_EQ(S.Channel().NoteVolume == 0, C.Silenced);
    // Whatever is left of the note is released.
    EXPECT_EQ(S.Channel().KeyOff, !C.Silenced);
  }
}

TEST(Rows, AnInstrumentAloneRestrikesInITAndRestartsEnvelopesInXM) {
  for (uint16_t Second : {1, 2}) {
    SCOPED_TRACE(Second);
    TRowSong S(ettIT, true);
    S.Play(Cell(C5, 1));
    // Position is 32.32 fixed point, so this is frame 300. The driven ticks do not move it, and a
    // later 0 can only come from a new strike.
    S.Channel().Position = uint64_t(300) << 32;
    S.MIDI.ChannelCalls.clear();
    S.Play(Cell(0, Second));
    // Another instrument strikes the last note again; the same one does not.
    EXPECT_EQ(S.Channel().Sample, S.Song->GetSample(Second));
    EXPECT_EQ(S.Channel().Position >> 32, Second == 2 ? 0u : 300u);
  }
  TRowSong X(ettXM, true);
  X.Play(Cell(C5, 1));
  TEngineChannel& V = X.Channel();
  V.Position = uint64_t(300) << 32;
  // These values all differ from what a restart writes, so each check below fails if its field is
  // left alone.
  V.VolumeEnvPos = 20;
  V.AutoVibratoPos = 7;
  V.Fading = true;
  V.FadeVolume = 1000;
  V.NoteVolume = 12;
  X.Play(Cell(0, 2));
  // The voice goes on with sample and instrument 1 from frame 300; number 2 is merely noted in
  // PendingInstrument. The volume therefore returns to sample 1's 256, not to sample 2's 128.
  EXPECT_EQ(V.Sample, X.Song->GetSample(1));
  EXPECT_EQ(V.VoiceInstrument, X.Song->GetInstrument(1));
  EXPECT_EQ(V.Position >> 32, 300u);
  EXPECT_EQ(V.VolumeEnvPos, 0);
  EXPECT_EQ(V.AutoVibratoPos, 0);
  EXPECT_FALSE(V.Fading);
  EXPECT_EQ(V.FadeVolume, 65536);
  EXPECT_EQ(V.NoteVolume, 256); // the sounding sample's default volume
  EXPECT_EQ(V.PendingInstrument, 2);
}

TEST(Rows, AnXMNoteDelayWithoutNoteStrikesTheSoundingNoteAgain) {
  TRowSong S(ettXM, true);
  S.Play(Cell(C5, 1));
  S.Channel().Position = uint64_t(300) << 32;
  S.MIDI.ChannelCalls.clear();
  // The cell holds neither note nor instrument, so the delay alone causes the strike on tick 3,
  // with the key still held by the channel and the sample restarted from frame 0.
  S.Play(Cell(0, 0, fxMODExtended, 0xD3));
  EXPECT_EQ(S.MIDI.StrikeTicks(S.Channel()), std::vector<int32_t>{3});
  EXPECT_EQ(S.Channel().Key, C5);
  EXPECT_EQ(S.Channel().Position, 0u);
}

TEST(Rows, AnInstrumentWithoutNoteWaitsForTheNextNote) {
  // MOD: the number is remembered; the next note takes its sample but keeps
  // the volume it has.
  TRowSong S(ettMOD);
  TEngineChannel& V = S.Channel();
  S.Play(Cell(C5, 1));
  S.Play(Cell(0, 2));
  EXPECT_EQ(V.Sample, S.Song->GetSample(1));
  EXPECT_EQ(V.PendingInstrument, 2);
  // Set by hand to a value that neither sample has (256 and 128), so the check after the next note
  // shows that the note loads no volume.
  V.NoteVolume = 100;
  // The cell has no instrument number, so sample 2 can only come from PendingInstrument, which is
  // used up and returns to 0.
  S.Play(Cell(C5));
  EXPECT_EQ(V.Sample, S.Song->GetSample(2));
  EXPECT_EQ(V.NoteVolume, 100);
  EXPECT_EQ(V.PendingInstrument, 0);
}

TEST(Rows, AMODOrS3MSampleNumberWithoutNoteSetsItsVolumeAtOnce) {
  // The volume is the named sample's at once; the sample waits for a note.
  for (TEngineTrackType Type : {ettMOD, ettS3M}) {
    SCOPED_TRACE(TEngineTrack::GetTrackTypeName(Type));
    TRowSong S(Type);
    TEngineChannel& V = S.Channel();
    // The volume column counts to 64 and NoteVolume to 256, so 10 becomes 40. That start differs
    // from both samples' volumes, and the 128 below must then be sample 2's.
    S.Play(Cell(C5, 1, fxNone, 0, vcVolume, 10));
    ASSERT_EQ(V.NoteVolume, 40);
    S.Play(Cell(0, 2));
    EXPECT_EQ(V.NoteVolume, 128);
    EXPECT_EQ(V.Sample, S.Song->GetSample(1));
    EXPECT_EQ(V.PendingInstrument, 2);
  }
}

TEST(Rows, ANewSampleUnderATonePortamentoIsStruckInTheS3MFamily) {
  // S3M strikes the new sample; MOD slides towards the note with it.
  for (TEngineTrackType Type : {ettS3M, ettMOD}) {
    SCOPED_TRACE(TEngineTrack::GetTrackTypeName(Type));
    TRowSong S(Type);
    S.Play(Cell(C5, 1));
    const int32_t Before = S.Channel().Period;
    // Parameter 0 on a channel without an earlier portamento gives the slide no speed. MOD
    // therefore keeps its old period throughout the row, whereas the S3M strike moves it to the
    // new note at once. Both types change to sample 2.
    S.Play(Cell(C5 + 12, 2, fxTonePorta, 0));
    EXPECT_EQ(S.Channel().Sample, S.Song->GetSample(2));
    EXPECT_EQ(S.Channel().Period == Before, Type == ettMOD);
  }
}

TEST(Rows, AMutedS3MChannelStrikesNotesButRunsNoColumnsOrMemories) {
  for (bool Muted : {false, true}) {
    SCOPED_TRACE(Muted);
    TRowSong S(ettS3M);
    TEngineChannel& V = S.Channel();
    V.Muted = Muted;
    // Starts away from the column's 0, so that a column that ran can be told from one that was
    // skipped.
    V.Panning = 128;
    TEngineChannelCell C = Cell(C5, 1, fxVolumeSlide, 0x23);
    C.Panning = 0;
    C.Filter = 40;
    S.Play(C);
    EXPECT_EQ(V.Key, C5);
    EXPECT_EQ(V.Panning, Muted ? 128 : 0);
    EXPECT_EQ(V.TargetCutoff, Muted ? 127.0f : 40.0f);
    // S3M's one memory for all effects.
    EXPECT_EQ(V.TremorParameter, Muted ? 0 : 0x23);
    EXPECT_EQ(V.EffectMemory[0], Muted ? 0 : 0x23); // the arpeggio memory
    // 0x23 is split as a tremolo parameter: the low digit 3 x 4 gives depth 12 and the high digit
    // gives speed 2. The row held only a volume slide, so these values show the shared memory at
    // work.
    EXPECT_EQ(V.TremoloDepth, Muted ? 0 : 12);
    EXPECT_EQ(V.TremoloSpeed, Muted ? 0 : 2);
  }
  // Other types keep their memories apart.
  TRowSong I(ettIT);
  I.Play(Cell(C5, 1, fxVolumeSlide, 0x23));
  EXPECT_EQ(I.Channel().TremorParameter, 0);
  EXPECT_EQ(I.Channel().TremoloDepth, 0);
}

TEST(Rows, TheImmediateColumnsActWithTheNotePart) {
  struct TCase {
    const char* Name;
    TEngineTrackType Type;
    TEngineChannelCell Cell;
    int32_t NoteVolume, Panning;
    bool Surround;
    float TargetCutoff, TargetResonance;
  };
  // Fills the two columns that these cases set apart from the volume column; 255 leaves the filter
  // or panning column empty.
  auto With = [](TEngineChannelCell C, uint8_t Panning, uint8_t Filter) {
    C.Panning = Panning;
    C.Filter = Filter;
    return C;
  };
  // The scales differ by column: volume and panning in the volume column are multiplied by 4 (16
  // gives 64), the panning column by 2 (0x7F gives 254), and a filter cut-off is taken as it is.
  // Panning 0x80 is no position but switches surround on and leaves Panning alone.
  const TCase Cases[] = {
      {"set volume, limited to 64", ettMOD, Cell(0, 0, 0, 0, vcVolume, 70), 256, 128, false, 127, 0},
      {"set volume", ettMOD, Cell(0, 0, 0, 0, vcVolume, 10), 40, 128, false, 127, 0},
      {"set panning", ettXM, Cell(0, 0, 0, 0, vcPanning, 16), 64, 64, false, 127, 0},
      {"panning column position", ettIT, With(Cell(0), 0x40, 255), 64, 128, false, 127, 0},
      {"panning column right", ettIT, With(Cell(0), 0x7F, 255), 64, 254, false, 127, 0},
      {"panning column surround", ettIT, With(Cell(0), 0x80, 255), 64, 128, true, 127, 0},
      {"filter column cut-off", ettOXV, With(Cell(0), 255, 64), 64, 128, false, 64, 0},
      {"filter column resonance", ettOXV, With(Cell(0), 255, 130), 64, 128, false, 127, 32},
      {"filter column above the resonances", ettOXV, With(Cell(0), 255, 150), 64, 128, false, 127, 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRowSong S(C.Type);
    TEngineChannel& V = S.Channel();
    // The fields get fixed values before the row, so a case also shows that the columns it does
    // not use leave the others untouched.
    V.NoteVolume = 64;
    V.Panning = 128;
    V.Surround = false;
    S.Play(C.Cell);
    EXPECT_EQ(V.NoteVolume, C.NoteVolume);
    EXPECT_EQ(V.Panning, C.Panning);
    EXPECT_EQ(V.Surround, C.Surround);
    EXPECT_EQ(V.TargetCutoff, C.TargetCutoff);
    EXPECT_EQ(V.TargetResonance, C.TargetResonance);
    // Filter values below 144 start the filter, cut-offs and resonances alike. From 144 up, the
    // empty 255 included, the column does nothing.
    EXPECT_EQ(V.FilterRunning, C.Cell.Filter < 144);
  }
  // IT's set-panning also drops the panning swing.
  TRowSong S(ettIT);
  S.Channel().PanningSwing = 9;
  S.Play(Cell(0, 0, 0, 0, vcPanning, 16));
  EXPECT_EQ(S.Channel().PanningSwing, 0);
}

TEST(Rows, ANoteTakesThePendingPanningAndFilterValues) {
  TRowSong S(ettOXV);
  TEngineChannel& V = S.Channel();
  S.Play(Cell(C5, 1));
  V.PendingPanning = 40;
  V.PendingCutoff = 50;
  V.PendingResonance = 60;
  // The volume column gives the row something to do, yet only a note may collect the pending
  // values.
  S.Play(Cell(0, 0, fxNone, 0, vcVolume, 10)); // no note: they wait
  EXPECT_EQ(V.PendingPanning, 40);
  S.Play(Cell(C5));
  EXPECT_EQ(V.Panning, 40);
  EXPECT_EQ(V.TargetCutoff, 50.0f);
  EXPECT_EQ(V.TargetResonance, 60.0f);
  // -1 marks an empty slot. Resetting it keeps a later note from taking the same values again.
  EXPECT_EQ(V.PendingPanning, -1);
  EXPECT_EQ(V.PendingCutoff, -1);
  EXPECT_EQ(V.PendingResonance, -1);
}

TEST(Rows, AFilterColumnJumpOnAFadingVoiceWaits) {
  struct TCase {
    const char* Name;
    int32_t NoteVolume;
    uint8_t Filter;
    float Gain;
    bool Applied;
  };
  // The filter starts at 127, so 64 is a jump of 63 and 120 one of only 7. A large jump is held
  // back just while the note volume is 0 and the gain has not yet reached 0, that is, while the
  // voice is still fading out.
  const TCase Cases[] = {
      {"silent voice, large jump", 0, 64, 0.5f, false},
      {"silent voice, small jump", 0, 120, 0.5f, true},
      {"audible voice", 10, 64, 0.5f, true},
      {"silent voice already at zero gain", 0, 64, 0.0f, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRowSong S(ettIT);
    TEngineChannel& V = S.Channel();
    // Sets the filter running at its open cut-off of 127, the value from which the jumps are
    // measured.
    S.Song->UpdateFilter(V, true, false, false, false);
    V.NoteVolume = C.NoteVolume;
    V.CurrentGainLeft = V.CurrentGainRight = C.Gain;
    // The cell is written straight into the voice, because ApplyNoteColumns is called without the
    // row driver. No tick follows that could move Cutoff afterwards.
    V.Cell = Cell(0);
    V.Cell.Filter = C.Filter;
    EngineTrack::ApplyNoteColumns(*S.Song, V);
    EXPECT_EQ(V.TargetCutoff, float(C.Filter));
    // The target changes in every case; waiting affects only the cut-off that is in use.
    EXPECT_EQ(V.Cutoff, C.Applied ? float(C.Filter) : 127.0f);
  }
}

TEST(Rows, TheRowTimeFilterEffectsSetGlidesTargetsAndGain) {
  struct TCase {
    const char* Name;
    uint16_t Effect, Parameter;
    bool Running; // the filter ran before
    int32_t CutoffTicks, ResonanceTicks, Gain;
    float TargetCutoff, TargetResonance;
    bool RunningAfter;
  };
  // The high parameter byte runs to 255 and the cut-off to 127, so 0x80 becomes 128 x 127 / 255 =
  // 63.75.
  const float Half = 128.0f * 127.0f / 255.0f;
  // Glide lengths are single bytes: 0x0810 gives 8 ticks for the cut-off and 16 for the resonance.
  // A glide length alone leaves a stopped filter off, while a new target or a gain switches it on.
  const TCase Cases[] = {
      {"cut-off glide, filter off", fxFilterCutoffGlide, 0x0310, false, 16, 0, 0, 127, 0, false},
      {"cut-off glide, filter on", fxFilterCutoffGlide, 0x0310, true, 16, 0, 0, 127, 0, true},
      {"resonance glide", fxFilterResonanceGlide, 0x0005, false, 0, 5, 0, 127, 0, false},
      {"both glides", fxFilterCutoffGlideResonanceGlide, 0x0810, true, 8, 16, 0, 127, 0, true},
      {"cut-off with resonance glide", fxFilterCutoffResonanceGlide, 0x8005, false, 0, 5, 0, Half, 0, true},
      {"resonance with cut-off glide", fxFilterResonanceCutoffGlide, 0xFF03, false, 3, 0, 0, 127, 127, true},
      {"gain up", fxFilterGainPositive, 12, false, 0, 0, 12, 127, 0, true},
      {"gain down", fxFilterGainNegative, 12, false, 0, 0, -12, 127, 0, true},
      {"a filter effect that waits for its row", fxFilterCutoffCutoffGlide, 0x8005, false, 0, 0, 0, 127, 0, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRowSong S(ettOXV);
    TEngineChannel& V = S.Channel();
    if (C.Running) S.Song->UpdateFilter(V, true, false, false, false);
    V.Cell = Cell(0, 0, C.Effect, C.Parameter);
    EngineTrack::ApplyNoteColumns(*S.Song, V);
    EXPECT_EQ(V.CutoffGlideTicks, C.CutoffTicks);
    EXPECT_EQ(V.ResonanceGlideTicks, C.ResonanceTicks);
    EXPECT_EQ(V.FilterGain, C.Gain);
    EXPECT_FLOAT_EQ(V.TargetCutoff, C.TargetCutoff);
    EXPECT_FLOAT_EQ(V.TargetResonance, C.TargetResonance);
    EXPECT_EQ(V.FilterRunning, C.RunningAfter);
  }
}

TEST(Rows, EveryKindOfChannelIsReadInOrderAndDisabledOnesAreSkipped) {
  TRowSong S(ettMOD, false, 3);
  TEngineTrack& Song = *S.Song;
  Song.SetDrumChannelCount(1);
  Song.DrumChannels[0]->Reset();
  S.Channel(1).Disabled = true;
  TEngineChannel Voice(0, false, TEngineChannel::KindPattern);
  TEnginePolyphonicTrack Poly;
  // The voice sits at a slot behind empty ones, so the reader has to pass over the gaps to find
  // it.
  Poly.Channels[TEnginePolyphonicTrack::FirstVoice + 3] = &Voice;
  ASSERT_GE(Song.PolyphonicTracks->Add(&Poly), 0);
  TEngineChannel& Preview = *Song.PreviewChannel;
  PlayRow(Song, {{&S.Channel(0), Cell(C5, 1)},
                 {&S.Channel(1), Cell(C5, 1)},
                 {&S.Channel(2), Cell(C5, 1)},
                 {Song.DrumChannels[0].get(), Cell(C5, 1)},
                 {&Voice, Cell(C5, 1)},
                 {&Preview, Cell(C5, 1)}});
  // The list holds the address of the local Poly, which is destroyed before the song is, so it
  // must be emptied before this scope ends.
  Song.PolyphonicTracks->Clear();
  std::vector<const TEngineChannel*> Order;
  for (const auto& Call : S.MIDI.ChannelCalls)
    if (Call.BeforeNote) Order.push_back(Call.Channel);
  const std::vector<const TEngineChannel*> Expected = {&S.Channel(0), &S.Channel(2), Song.DrumChannels[0].get(),
                                                       &Voice, &Preview};
  EXPECT_EQ(Order, Expected);
  EXPECT_EQ(S.Channel(1).Key, 0);
}

TEST(Rows, TheRowsEffectIsTheVoicesActiveEffect) {
  TRowSong S(ettXM);
  S.Play(Cell(C5, 1, fxVolume, 20));
  EXPECT_EQ(S.Channel().ActiveEffect, fxVolume);
  S.Play(Cell(0, 0, fxDrumDelay, 2));
  // The volume effect of the row before does not linger: a row whose effect only delays the note
  // leaves 0.
  EXPECT_EQ(S.Channel().ActiveEffect, 0);
  // The commands that drive the per-tick update set their own when they act.
  S.Channel().ActiveEffect = fxVolume;
  // ActiveEffect was put back to fxVolume by hand, so any other value now was written while this
  // row was played.
  S.Play(Cell(0, 0, fxArpeggio, 0));
  EXPECT_NE(S.Channel().ActiveEffect, fxVolume);
}

} // namespace

}  // namespace RowsTest
