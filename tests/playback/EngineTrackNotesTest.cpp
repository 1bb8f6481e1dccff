// Note and instrument triggering and new-note actions, as scenarios over the song types: what the voice's fields hold after a row's instrument and note.
#include <gtest/gtest.h>

#include "foundation/EngineFunctions.h"
#include "playback/EngineChannel.h"
#include "playback/PlayerSongBuilder.h"
#include "song/EngineInstrument.h"
#include "song/EngineSample.h"

namespace EngineTrackNotesTest {

namespace {

using namespace PlayerSongs;

// What the row processing does with a cell's instrument and note (without its
// effects): the key, the new-note action, the instrument, the note.
void PlayRow(TEngineTrack& Song, int32_t Channel, uint8_t Note, uint8_t Instrument, bool Porta = false) {
  TEngineChannel& V = *Song.PatternChannels[size_t(Channel)];
  // A fresh cell keeps effects or values of the previous row from leaking into this one.
  V.Cell = TEngineChannelCell();
  V.Cell.Note = Note;
  V.Cell.Instrument = Instrument;
  // Only 1 to 128 are keys. Values above, such as 200, 254 and 255, skip the key and the new-note
  // action and go straight to NoteOn, which releases, fades or cuts.
  if (Note >= 1 && Note <= 128) {
    V.Key = V.DisplayKey = Note;
    // This comes before SetInstrument, so the old note moves out with its own instrument and
    // sample. Under tone portamento the sounding note goes on, so nothing is moved.
    if (!Porta) Song.ApplyNewNoteAction(V, Instrument, Note, false);
  }
  // The instrument is set before the note, so that NoteOn finds the row's instrument in place. A
  // row without an instrument number leaves volumes and envelopes as they are.
  if (Instrument != 0) Song.SetInstrument(V, Instrument, {.TonePortamento = Porta, .SetVolume = true, .ResetEnvelopes = true});
  const bool XMLike = Song.TrackType == ettXM || Song.TrackType == ettMT2;
  if (Note != 0) Song.NoteOn(V, Note, {.TonePortamento = Porta, .ResetNoteState = !XMLike});
}

// What the mixer and the per-tick update would have done since: the voice moves
// and sounds.
void Sound(TEngineChannel& V, uint32_t AtFrame = 4) {
  // Positions are fixed point with 32 fraction bits, so this increment moves one sample frame per
  // output frame. Some decisions depend on whether a voice moves, which a freshly struck one does
  // not yet do here.
  V.Increment = int64_t(1) << 32;
  V.Position = uint64_t(AtFrame) << 32;
  V.CurrentGainLeft = V.CurrentGainRight = 0.5f;
}

TEST(EngineTrackNotes, AnInstrumentAndNoteStartTheSampleByTheKeyMap) {
  for (TEngineTrackType Type : {ettXM, ettIT, ettMT2, ettOXV}) {
    SCOPED_TRACE(TEngineTrack::GetTrackTypeName(Type));
    auto Song = MakeSong(Type, 2);
    // Sample 1 differs from sample 2 in length, volume and loop, so reading the wrong one shows up
    // in the checks below.
    AddSample(*Song, 1, {.Length = 100, .Volume = 200, .GlobalVolume = 32});
    TEngineSample& Mapped = AddSample(*Song, 2,
                                      {.Length = 300, .Loop = true, .LoopStart = 50, .LoopEnd = 250, .Volume = 120,
                                       .GlobalVolume = 64, .PanningActive = true, .Panning = 40});
    TInstrumentSetup Setup;
    // Each entry gives the first and last key, the sample and a transposition. Note 61 falls into
    // the second range and so plays sample 2 twelve semitones lower, as note 49 where the type
    // applies the target note.
    Setup.Keys = {{1, 59, 1, 0}, {60, 128, 2, -12}};
    Setup.Volume.Points = {{0, 64}, {10, 0}};
    Setup.GlobalVolume = 64;
    Setup.NewNoteAction = TEngineInstrument::ennaNoteFade;
    TEngineInstrument& I = AddInstrument(*Song, 1, Setup);
    PlayRow(*Song, 0, 61, 1);
    const TEngineChannel& V = *Song->PatternChannels[0];
    EXPECT_EQ(V.Instrument, &I);
    EXPECT_EQ(V.VoiceInstrument, &I);
    EXPECT_EQ(V.Sample, &Mapped);
    EXPECT_EQ(V.PlaySample, &Mapped);
    EXPECT_EQ(V.NoteVolume, 120);
    EXPECT_FLOAT_EQ(V.SampleVolume, 0.5f);
    EXPECT_EQ(V.Panning, 40);
    // With a loop the end position is the loop's end, 250, not the sample length of 300.
    EXPECT_EQ(V.EndPosition, 250u);
    EXPECT_TRUE(V.LoopOn);
    EXPECT_EQ(V.LoopStart, 50u);
    EXPECT_EQ(V.Position, 0u);
    EXPECT_TRUE(V.VolumeEnvelopeOn);
    EXPECT_EQ(V.NewNoteAction, TEngineInstrument::ennaNoteFade);
    EXPECT_EQ(V.FadeVolume, 65536);
    EXPECT_FALSE(V.Fading || V.KeyOff);
    EXPECT_TRUE(V.HardStart);
    EXPECT_NE(V.Period, 0);
    EXPECT_EQ(V.Period, V.StruckPeriod);
    // IT-like songs play the key map's target note.
    EXPECT_EQ(V.Note, Type == ettIT || Type == ettOXV ? 49 : 61);
    // The key that was played is remembered, not the transposed note, so this is 61 even where
    // Note is 49.
    EXPECT_EQ(V.LastPlayedNote, 61);
  }
}

TEST(EngineTrackNotes, NoteValuesAboveTheKeysReleaseFadeOrCut) {
  // KeyOff is the release and Fading the running fade-out. A fade volume of 65536 is full and 0 is
  // silent. The same value 200 releases in XM but starts a fade in IT, and there only in
  // instrument mode.
  struct TCase {
    const char* Name;
    TEngineTrackType Type;
    bool InstrumentMode;
    uint8_t Note;
    bool KeyOff, Fading;
    int32_t NoteVolume, FadeVolume;
  };
  const TCase Cases[] = {
      {"S3M cut zeroes both volumes", ettS3M, false, 254, true, true, 0, 0},
      {"IT instrument-mode cut zeroes both", ettIT, true, 254, true, true, 0, 0},
      {"IT sample-mode cut keeps the note volume", ettIT, false, 254, true, true, 64, 0},
      {"XM note off releases", ettXM, true, 255, true, false, 64, 65536},
      {"XM note fade releases", ettXM, true, 200, true, false, 64, 65536},
      {"IT note fade fades without release", ettIT, true, 200, false, true, 64, 65536},
      {"IT sample-mode note fade does nothing", ettIT, false, 200, false, false, 64, 65536},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Song = MakeSong(C.Type, 1, C.InstrumentMode);
    AddSample(*Song, 1, {.Length = 100, .Volume = 64});
    TInstrumentSetup Setup;
    Setup.Volume.Points = {{0, 64}, {10, 32}};
    AddInstrument(*Song, 1, Setup);
    PlayRow(*Song, 0, 49, 1);
    TEngineChannel& V = *Song->PatternChannels[0];
    Sound(V);
    ASSERT_EQ(V.NoteVolume, 64);
    // The row has no instrument number, so nothing restores the volumes and the fields show the
    // effect of the note value alone.
    PlayRow(*Song, 0, C.Note, 0);
    EXPECT_EQ(V.KeyOff, C.KeyOff);
    EXPECT_EQ(V.Fading, C.Fading);
    EXPECT_EQ(V.NoteVolume, C.NoteVolume);
    EXPECT_EQ(V.FadeVolume, C.FadeVolume);
    EXPECT_EQ(V.LastNote, C.Type == ettIT ? 0 : C.Note);
  }
}

TEST(EngineTrackNotes, EdgeCasesOfTheTypes) {
  // IT in instrument mode: a key without sample leaves the channel without
  // voice instrument and silent; a MIDI instrument keeps it.
  for (uint8_t MIDIChannel : {0, 3}) {
    auto Song = MakeSong(ettIT, 1);
    AddSample(*Song, 1);
    TInstrumentSetup Setup;
    // Only keys 1 to 40 have a sample, so note 61 finds none.
    Setup.Keys = {{1, 40, 1, 0}};
    AddInstrument(*Song, 1, Setup).MIDIChannel = MIDIChannel;
    PlayRow(*Song, 0, 61, 1);
    const TEngineChannel& V = *Song->PatternChannels[0];
    EXPECT_EQ(V.VoiceInstrument != nullptr, MIDIChannel != 0);
    // An end position of 0 means that the voice has nothing to play, which later tests also use to
    // recognise an empty background channel.
    EXPECT_EQ(V.EndPosition, 0u);
  }
  // XM: another instrument under tone portamento keeps instrument, sample and
  // position; only the slide target moves.
  {
    auto Song = MakeSong(ettXM, 1);
    TEngineSample& First = AddSample(*Song, 1, {.Length = 100});
    AddSample(*Song, 2, {.Length = 100});
    TEngineInstrument& One = AddInstrument(*Song, 1);
    AddInstrument(*Song, 2);
    PlayRow(*Song, 0, 49, 1);
    TEngineChannel& V = *Song->PatternChannels[0];
    Sound(V, 30);
    // The last argument marks the row as tone portamento, so no new-note action runs and the voice
    // stays where it is, at frame 30.
    PlayRow(*Song, 0, 61, 2, true);
    EXPECT_EQ(V.VoiceInstrument, &One);
    EXPECT_EQ(V.Sample, &First);
    EXPECT_EQ(V.Position, uint64_t(30) << 32);
    EXPECT_EQ(V.Note, 61);
    // The struck period still belongs to note 49, while the slide target already belongs to 61.
    EXPECT_NE(V.PortaTarget, V.StruckPeriod);
  }
  // MOD: a new sample shorter than the position restarts at its loop start.
  {
    auto Song = MakeSong(ettMOD, 1, false);
    AddSample(*Song, 1, {.Length = 400});
    AddSample(*Song, 2, {.Length = 100, .Loop = true, .LoopStart = 20, .LoopEnd = 80});
    PlayRow(*Song, 0, 49, 1);
    TEngineChannel& V = *Song->PatternChannels[0];
    Sound(V, 300);
    // A row with an instrument but no note never calls NoteOn, so the sample change comes from
    // SetInstrument alone. Frame 300 lies beyond the new end at 80, so the position has to go back
    // to 20.
    PlayRow(*Song, 0, 0, 2);
    EXPECT_EQ(V.EndPosition, 80u);
    EXPECT_EQ(V.Position, uint64_t(20) << 32);
  }
  // Solo instrument 3: a note of instrument 5 acts as a note off.
  {
    auto Song = MakeSong(ettIT, 1);
    AddSample(*Song, 5);
    TInstrumentSetup Setup;
    Setup.Volume.Points = {{0, 64}, {10, 32}};
    AddInstrument(*Song, 5, Setup);
    PlayRow(*Song, 0, 49, 5);
    TEngineChannel& V = *Song->PatternChannels[0];
    Sound(V);
    Song->SoloInstrument = 3;
    // NoteOn is called directly because only its own solo check matters here. The note is refused,
    // so Note becomes 0 instead of 50 and the old sound is released.
    Song->NoteOn(V, 50, {.ResetNoteState = true});
    EXPECT_TRUE(V.KeyOff);
    EXPECT_EQ(V.Note, 0);
  }
  // XM: relative note +24 clamps note 120 to 131.
  {
    auto Song = MakeSong(ettXM, 1);
    AddSample(*Song, 1, {.RelativeNote = 24});
    AddInstrument(*Song, 1);
    // Unlimited, the result would be 120 + 24 = 144.
    PlayRow(*Song, 0, 120, 1);
    EXPECT_EQ(Song->PatternChannels[0]->Note, 131);
  }
}

TEST(EngineTrackNotes, TonePortamentoSlidesWithoutRestartingTheSample) {
  struct TCase {
    const char* Name;
    TEngineTrackType Type;
    bool WithInstrument;
    bool Moving;
    bool Restarted;
  };
  const TCase Cases[] = {
      {"IT without instrument", ettIT, false, true, false},
      {"IT with instrument", ettIT, true, true, false},
      {"IT on a voice that does not move strikes", ettIT, false, false, true},
      {"XM without instrument", ettXM, false, true, false},
      {"XM with instrument", ettXM, true, true, false},
      {"S3M with instrument", ettS3M, true, true, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Song = MakeSong(C.Type, 1, C.Type != ettS3M);
    AddSample(*Song, 1, {.Length = 100});
    AddInstrument(*Song, 1);
    PlayRow(*Song, 0, 49, 1);
    TEngineChannel& V = *Song->PatternChannels[0];
    Sound(V, 40);
    // An increment of 0 stands for a voice that is not playing. There is nothing to slide from, so
    // the note is struck in spite of the portamento.
    if (!C.Moving) V.Increment = 0;
    const int32_t Struck = V.StruckPeriod;
    PlayRow(*Song, 0, 61, C.WithInstrument ? 1 : 0, true);
    EXPECT_EQ(V.Position == 0, C.Restarted);
    // StruckPeriod changes only when a note is really struck. A slide leaves it and moves the
    // target, although Note is 61 in both cases.
    EXPECT_EQ(V.StruckPeriod != Struck, C.Restarted);
    EXPECT_EQ(V.Note, 61);
    EXPECT_EQ(V.EndPosition, 100u);
  }
}

TEST(EngineTrackNotes, SwingsComeFromTheSeededGenerator) {
  auto Song = MakeSong(ettIT, 1);
  AddSample(*Song, 1);
  TInstrumentSetup Setup;
  Setup.Volume.Swing = 50;
  Setup.Panning.Swing = 100;
  AddInstrument(*Song, 1, Setup);
  EngineFunctions::RandomSeed = 99;
  // The draws are repeated in the order the note makes them, volume first and panning second. Each
  // lies in -127 to 128. An extra draw before or between them would shift both expected values.
  const int32_t R1 = int32_t(EngineFunctions::RandomWord() & 255u) - 127;
  const int32_t R2 = int32_t(EngineFunctions::RandomWord() & 255u) - 127;
  // Seeding again makes the note draw the same two numbers.
  EngineFunctions::RandomSeed = 99;
  PlayRow(*Song, 0, 49, 1);
  const TEngineChannel& V = *Song->PatternChannels[0];
  // The swing is a percentage with integer division towards zero, so a draw of 51 at 50 gives 25.
  // Panning uses 100 and takes its draw unchanged.
  EXPECT_EQ(V.VolumeSwing, R1 * 50 / 100);
  EXPECT_EQ(V.PanningSwing, R2);
  EXPECT_EQ(V.PitchSwing, 0); // drawn in the own type only
}

// The new-note actions: the old note moves into a background channel.
TEST(EngineTrackNewNoteActions, TheOldNoteMovesOutAndTakesItsAction) {
  struct TCase {
    // A cut appears as Fading with a fade volume of 0, so the mixer can ramp the copy down. XM and
    // MOD cut whatever the instrument asks for, while IT and the own type follow its action.
    const char* Name;
    TEngineTrackType Type;
    bool InstrumentMode;
    uint8_t Action;
    bool Muted;
    bool Moves;
    bool KeyOff, Fading;
    int32_t FadeVolume;
  };
  const TCase Cases[] = {
      {"MOD cut with the ramp", ettMOD, false, 0, false, true, false, true, 0},
      {"MOD muted channel moves nothing", ettMOD, false, 0, true, false, false, false, 0},
      {"XM plain path cuts even with continue", ettXM, true, TEngineInstrument::ennaContinue, false, true, false,
       true, 0},
      {"IT continue", ettIT, true, TEngineInstrument::ennaContinue, false, true, false, false, 65536},
      {"IT note off", ettIT, true, TEngineInstrument::ennaNoteOff, false, true, true, false, 65536},
      {"IT note fade", ettIT, true, TEngineInstrument::ennaNoteFade, false, true, false, true, 65536},
      {"IT note cut", ettIT, true, TEngineInstrument::ennaNoteCut, false, true, false, true, 0},
      {"OXV continue", ettOXV, true, TEngineInstrument::ennaContinue, false, true, false, false, 65536},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Song = MakeSong(C.Type, 2, C.InstrumentMode);
    TEngineSample& S = AddSample(*Song, 1, {.Length = 100});
    TInstrumentSetup Setup;
    Setup.Volume.Points = {{0, 64}, {10, 32}};
    Setup.NewNoteAction = C.Action;
    AddInstrument(*Song, 1, Setup);
    PlayRow(*Song, 1, 49, 1);
    TEngineChannel& V = *Song->PatternChannels[1];
    Sound(V, 30);
    // The channel is muted only after the first note has sounded, so that there is an old note
    // that could move.
    V.Muted = C.Muted;
    PlayRow(*Song, 1, 49, 1);
    const TEngineChannel& Copy = *Song->BackgroundChannels[0];
    ASSERT_EQ(Copy.EndPosition != 0, C.Moves);
    // Without a move the background channel is still empty and its other fields have nothing to
    // check.
    if (!C.Moves) continue;
    EXPECT_EQ(Copy.Parent, &V);
    EXPECT_EQ(Copy.Index, 1);
    EXPECT_EQ(Copy.Sample, &S);
    EXPECT_EQ(Copy.Position, uint64_t(30) << 32);
    EXPECT_EQ(Copy.KeyOff, C.KeyOff);
    EXPECT_EQ(Copy.Fading, C.Fading);
    EXPECT_EQ(Copy.FadeVolume, C.FadeVolume);
    // One old note takes one background channel, so the second must still be empty.
    EXPECT_EQ(Song->BackgroundChannels[1]->EndPosition, 0u);
    // The channel itself strikes its new note.
    EXPECT_EQ(V.Position, 0u);
    EXPECT_EQ(V.EndPosition, 100u);
  }
}

TEST(EngineTrackNewNoteActions, ARetriggerTakesThePlainPath) {
  auto Song = MakeSong(ettIT, 1);
  AddSample(*Song, 1);
  TInstrumentSetup Setup;
  Setup.NewNoteAction = TEngineInstrument::ennaContinue;
  AddInstrument(*Song, 1, Setup);
  PlayRow(*Song, 0, 49, 1);
  TEngineChannel& V = *Song->PatternChannels[0];
  Sound(V);
  // The last argument marks a retrigger. The instrument asks for the note to continue, but a
  // retrigger cuts the copy anyway.
  Song->ApplyNewNoteAction(V, 0, 49, true);
  const TEngineChannel& Copy = *Song->BackgroundChannels[0];
  EXPECT_NE(Copy.EndPosition, 0u);
  EXPECT_TRUE(Copy.Fading && Copy.HardStart);
  EXPECT_EQ(Copy.FadeVolume, 0);
  // The channel itself is emptied and its gains set to 0, so the sound goes on only in the copy
  // and is not heard twice.
  EXPECT_EQ(V.EndPosition, 0u);
  EXPECT_EQ(V.CurrentGainLeft, 0.0f);
}

TEST(EngineTrackNewNoteActions, DuplicateCheckActsOnTheChannelAndItsCopies) {
  // The second note decides what counts as a duplicate. Note 50 differs from 49 for the note
  // check, but still uses the same sample and instrument and so triggers the other two.
  struct TCase {
    const char* Name;
    uint8_t CheckType, CheckAction;
    uint8_t SecondNote;
    bool Duplicate;
    bool Cut;
  };
  const TCase Cases[] = {
      {"note, cut", TEngineInstrument::edctNote, TEngineInstrument::edcaNoteCut, 49, true, true},
      {"note, other note", TEngineInstrument::edctNote, TEngineInstrument::edcaNoteCut, 50, false, false},
      {"sample, note off", TEngineInstrument::edctSample, TEngineInstrument::edcaNoteOff, 50, true, false},
      {"instrument, fade", TEngineInstrument::edctInstrument, TEngineInstrument::edcaNoteFade, 50, true, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Song = MakeSong(ettIT, 1);
    AddSample(*Song, 1);
    TInstrumentSetup Setup;
    Setup.Volume.Points = {{0, 64}, {10, 32}};
    Setup.NewNoteAction = TEngineInstrument::ennaContinue;
    Setup.DuplicateCheckType = C.CheckType;
    Setup.DuplicateCheckAction = C.CheckAction;
    AddInstrument(*Song, 1, Setup);
    TEngineChannel& V = *Song->PatternChannels[0];
    PlayRow(*Song, 0, 49, 1);
    Sound(V);
    // An earlier note of the channel sounding in the background.
    TEngineChannel& First = *Song->BackgroundChannels[0];
    // The copy is made by hand, so the check meets an older note in the background besides the one
    // on the channel itself.
    First.AssignFromParent(V);
    First.NoteVolume = 64;
    // HardStart is cleared first, so that finding it set afterwards proves that the cut did it.
    First.HardStart = false;
    PlayRow(*Song, 0, C.SecondNote, 1);
    EXPECT_EQ(First.Parent, &V);
    const bool Acted = First.KeyOff || First.Fading;
    EXPECT_EQ(Acted, C.Duplicate);
    EXPECT_EQ(First.NoteVolume == 0 && First.FadeVolume == 0 && First.HardStart, C.Cut);
  }
}

TEST(EngineTrackNewNoteActions, AFullPoolStealsTheQuietestVoice) {
  auto Song = MakeSong(ettIT, 1);
  Song->SetBackgroundChannelCount(4);
  AddSample(*Song, 1);
  TInstrumentSetup Setup;
  Setup.NewNoteAction = TEngineInstrument::ennaContinue;
  AddInstrument(*Song, 1, Setup);
  TEngineChannel& V = *Song->PatternChannels[0];
  // Five notes, 49 to 53, fill the pool of four: the first finds nothing to move out, each later
  // one pushes its predecessor out, and 53 stays on the channel.
  for (int32_t I = 0; I < 5; ++I) {
    PlayRow(*Song, 0, uint8_t(49 + I), 1);
    Sound(V);
  }
  for (int32_t I = 0; I < 4; ++I) EXPECT_EQ(Song->BackgroundChannels[size_t(I)]->Note, 49 + I);

  // All at full volume without fade: channel 0 is reused.
  PlayRow(*Song, 0, 60, 1);
  Sound(V);
  // The stolen channel now holds 53, the note that was on the channel when 60 arrived.
  EXPECT_EQ(Song->BackgroundChannels[0]->Note, 53);

  // A quieter one is taken first; among equals the one further into its envelope.
  Song->BackgroundChannels[2]->NoteVolume = 10;
  Song->BackgroundChannels[3]->NoteVolume = 10;
  // Channels 2 and 3 are equally quiet, so the envelope position decides. Channel 3 is further
  // along and takes note 60, while channel 2 keeps 51.
  Song->BackgroundChannels[3]->VolumeEnvPos = 5;
  PlayRow(*Song, 0, 61, 1);
  Sound(V);
  EXPECT_EQ(Song->BackgroundChannels[3]->Note, 60);
  EXPECT_EQ(Song->BackgroundChannels[2]->Note, 51);

  // A voice that faded to 0 is taken at once.
  Song->BackgroundChannels[1]->FadeVolume = 0;
  Song->BackgroundChannels[1]->Fading = true;
  PlayRow(*Song, 0, 62, 1);
  // Channel 1 at fade volume 0 goes before the quieter channel 2, whose note volume is 10.
  EXPECT_EQ(Song->BackgroundChannels[1]->Note, 61);

  // A channel whose own note faded out takes nothing from a full pool.
  Sound(V);
  V.FadeVolume = 0;
  // The null result means that the old note is simply dropped, since moving a silent one would
  // cost an audible voice its place.
  EXPECT_EQ(Song->AllocateBackgroundChannel(V), nullptr);
}

TEST(EngineTrackNewNoteActions, SoloMutesOtherChannelsAndTheirCopies) {
  auto Song = MakeSong(ettIT, 3);
  TEngineChannel& Two = *Song->PatternChannels[2];
  TEngineChannel& Copy = *Song->BackgroundChannels[7];
  Copy.AssignFromParent(Two);
  // As long as no channel is soloed, nothing counts as muted.
  EXPECT_FALSE(Song->IsSoloMuted(Copy));
  Song->SoloChannel = 2;
  EXPECT_FALSE(Song->IsSoloMuted(Two));
  // A copy is judged by the channel it came from, not by its own place 7 in the pool, so a soloed
  // channel keeps its trailing notes.
  EXPECT_FALSE(Song->IsSoloMuted(Copy));
  EXPECT_TRUE(Song->IsSoloMuted(*Song->PatternChannels[1]));
  Song->SoloChannel = 1;
  EXPECT_TRUE(Song->IsSoloMuted(Copy));
}

} // namespace

}  // namespace EngineTrackNotesTest
