// The voice's own operations: key-off with and without loops, sustain loops and instruments, release by new-note action, copies into background channels, stop, loop switches, envelope restarts and the idle values of a reset.
#include <gtest/gtest.h>

#include "playback/EngineChannel.h"
#include "playback/PlayerSongBuilder.h"
#include "song/EngineInstrument.h"
#include "song/EngineSample.h"

namespace EngineChannelTest {

namespace {

using namespace PlayerSongs;

// Positions are 32.32 fixed point, with the whole frame in the upper half. The cast has to come
// before the shift, because shifting a 32-bit value by 32 is undefined.
constexpr uint64_t Frames(uint32_t F) { return uint64_t(F) << 32; }

// A voice in the middle of Sample, its sustain loop (if any) held, as a note
// start leaves it.
void StartVoice(TEngineChannel& V, TEngineSample& Sample, TEngineInstrument* Instrument, uint32_t At) {
  V.Sample = V.PlaySample = &Sample;
  V.VoiceInstrument = Instrument;
  // Has to run before the loop switches are read below. The true also clears the playing direction
  // and the loop copy flags, so a test that wants them set must do so after StartVoice.
  V.TakeSampleLoops(&Sample, true);
  V.EndPosition = Sample.Length;
  V.LoopStart = Sample.LoopStart;
  V.LoopEnd = Sample.LoopEnd;
  // A held sustain loop takes precedence over the normal one. LoopOn goes on even if the sample
  // has no normal loop, which is why a key-off must work out the loop again from the sample.
  if (V.SustainLoopOn) {
    V.LoopOn = true;
    V.LoopStart = Sample.SustainLoopStart;
    V.LoopEnd = Sample.SustainLoopEnd;
  }
  // Playback ends at whichever comes first, the sample's end or the loop's: of 100 frames with a
  // sustain loop to 30 the voice sees 30. This needs the LoopEnd chosen above.
  if (V.LoopOn) V.EndPosition = std::min(V.EndPosition, V.LoopEnd);
  // Adds half a frame, so that a test can see whether an operation keeps the fraction of the
  // position.
  V.Position = Frames(At) + 0x8000'0000u;
  // The full fade volume. Tests compare against it to tell a fade that has just begun from a cut,
  // which leaves 0.
  V.FadeVolume = 65536;
}

// The first key-off swaps the held sustain loop for the normal loop, or for the whole sample if
// there is none. Without a sustain loop, or when the key is already off, the loop stays as it was.
TEST(EngineChannel, KeyOffLeavesAHeldSustainLoopForTheNormalLoopOrTheEnd) {
  struct TCase {
    const char* Name;
    // Released means that the key was already off before the call under test.
    bool Sustain, Loop, LoopPingPong, Released;
    uint32_t At;
    // Expected afterwards.
    bool LoopOn, SustainOn, Copies, Backward;
    // NewAt counts whole frames. A position beyond the new loop's end is folded back into it: 75
    // lies 35 frames after the start at 40, and 35 modulo the length of 20 is 15, which gives 55.
    uint32_t End, LoopStart, LoopEnd, NewAt;
  };
  // Sample of 100 frames; sustain loop 10..30, normal loop 40..60.
  const TCase Cases[] = {
      {"sustain to loop", true, true, false, false, 20, true, false, true, false, 60, 40, 60, 20},
      {"sustain to ping-pong loop keeps direction", true, true, true, false, 20, true, false, true, true, 60, 40,
       60, 20},
      {"sustain to loop, past its end folds back", true, true, false, false, 75, true, false, true, false, 60, 40,
       60, 55},
      {"sustain without loop plays to the end", true, false, false, false, 20, false, false, false, false, 100, 0,
       100, 20},
      {"loop alone is left as it is", false, true, false, false, 50, true, false, false, true, 60, 40, 60, 50},
      {"a second key-off changes nothing", true, true, false, true, 20, true, true, false, true, 30, 10, 30, 20},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Song = MakeSong(ettIT, 1);
    TSampleSetup Setup;
    Setup.Length = 100;
    // The loop points are the same in all cases; only the switches decide which loops the sample
    // has.
    Setup.SustainLoop = C.Sustain;
    Setup.SustainLoopStart = 10;
    Setup.SustainLoopEnd = 30;
    Setup.Loop = C.Loop;
    Setup.LoopStart = 40;
    Setup.LoopEnd = 60;
    Setup.LoopPingPong = C.LoopPingPong;
    TEngineSample& S = AddSample(*Song, 1, Setup);
    TEngineChannel V(0, false, TEngineChannel::KindPattern);
    StartVoice(V, S, nullptr, C.At);
    V.KeyOff = C.Released;
    // Set after StartVoice, which clears it. Starting backwards shows where a key-off turns the
    // voice forwards: when it leaves the sustain loop for a forward loop or for the sample's end,
    // but not for a ping-pong loop.
    V.PlayingBackward = true;
    EXPECT_FALSE(V.ApplyKeyOff()); // no instrument: never a fade
    EXPECT_TRUE(V.KeyOff);
    EXPECT_FALSE(V.Fading);
    EXPECT_EQ(V.LoopOn, C.LoopOn);
    EXPECT_EQ(V.SustainLoopOn, C.SustainOn);
    // Both copy flags are expected to be equal: on after the change from sustain loop to normal
    // loop, off when the voice runs to the end or when nothing changes.
    EXPECT_EQ(V.UseLoopCopy, C.Copies);
    EXPECT_EQ(V.UsePostSustainCopy, C.Copies);
    EXPECT_EQ(V.PlayingBackward, C.Backward);
    EXPECT_EQ(V.EndPosition, C.End);
    EXPECT_EQ(V.LoopStart, C.LoopStart);
    EXPECT_EQ(V.LoopEnd, C.LoopEnd);
    EXPECT_EQ(V.Position, Frames(C.NewAt) + 0x8000'0000u); // the fraction is kept
  }
}

// The return value and the Fading flag are checked apart because they can differ: a voice that has
// ended reports its first release with true yet starts no fade.
TEST(EngineChannel, KeyOffDecidesTheFadeByInstrumentAndSongType) {
  struct TCase {
    const char* Name;
    TEngineTrackType Type;
    bool HasInstrument, VolumeEnvelope, EnvelopeLoops;
    int32_t FadeOut;
    // Ended is a voice with nothing left to play, WasReleased one whose key was off before.
    // Together they make the result false, as nothing new happens.
    bool Ended, WasReleased;
    bool Result, Fading;
  };
  // With a volume envelope, IT needs both an envelope loop and a fade-out speed to fade, while XM
  // and MT2 need only the speed. With an instrument whose envelope is off, the note fades even at
  // speed 0.
  const TCase Cases[] = {
      {"no instrument", ettIT, false, false, false, 0, false, false, false, false},
      {"volume envelope off fades", ettIT, true, false, false, 0, false, false, true, true},
      {"IT envelope without loop holds", ettIT, true, true, false, 256, false, false, false, false},
      {"IT looping envelope fades", ettIT, true, true, true, 256, false, false, true, true},
      {"IT looping envelope without fade-out holds", ettIT, true, true, true, 0, false, false, false, false},
      {"XM fades with a fade-out speed", ettXM, true, true, false, 256, false, false, true, true},
      {"XM without fade-out speed holds", ettXM, true, true, false, 0, false, false, false, false},
      {"MT2 fades with a fade-out speed", ettMT2, true, true, false, 16, false, false, true, true},
      {"ended voice: first release", ettXM, true, true, false, 256, true, false, true, false},
      {"ended voice: released again", ettXM, true, true, false, 256, true, true, false, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Song = MakeSong(C.Type, 1);
    TEngineSample& S = AddSample(*Song, 1);
    TInstrumentSetup Setup;
    // The envelope counts as present only when it is given points; the cases without one keep the
    // setup's default.
    if (C.VolumeEnvelope) Setup.Volume.Points = {{0, 64}, {10, 32}};
    // Start and end on the same point already make a loop, so the single point 0 is enough for the
    // IT rule.
    if (C.EnvelopeLoops) Setup.Volume.LoopStart = Setup.Volume.LoopEnd = 0;
    Setup.FadeOut = C.FadeOut;
    TEngineInstrument& I = AddInstrument(*Song, 1, Setup);
    // A channel of the song rather than a loose one, because the rule depends on the song type the
    // voice carries.
    TEngineChannel& V = *Song->PatternChannels[0];
    // The instrument is in the song in every case. What counts is whether the voice refers to it.
    StartVoice(V, S, C.HasInstrument ? &I : nullptr, 5);
    V.KeyOff = C.WasReleased;
    // Must follow StartVoice, which sets the end to the sample's length.
    if (C.Ended) V.EndPosition = 0;
    EXPECT_EQ(V.ApplyKeyOff(), C.Result);
    EXPECT_EQ(V.Fading, C.Fading);
    EXPECT_TRUE(V.KeyOff);
    EXPECT_EQ(V.FadeVolume, 65536); // a key-off starts a fade, it does not cut
  }
}

// Release ends a voice in one of three ways, and whichever it takes, the active macro and the MIDI
// note state are cleared.
TEST(EngineChannel, ReleaseFollowsTheNewNoteAction) {
  // Fade sets Fading and keeps the volume at full. KeyOffOnly sets KeyOff without a fade. HardCut
  // sets Fading and HardStart with the fade volume already at 0.
  enum TOutcome { Fade, KeyOffOnly, HardCut };
  struct TCase {
    const char* Name;
    bool Background, HasInstrument;
    uint8_t Action;
    int32_t FadeOut;
    TOutcome Outcome;
  };
  // A fade needs a speed, so note fade with a fade-out of 0 becomes a cut. Continue cuts as well,
  // and so does a voice without instrument or one in the background, even though its instrument
  // asks for note off.
  const TCase Cases[] = {
      {"note fade with fade-out", false, true, TEngineInstrument::ennaNoteFade, 128, Fade},
      {"note fade without fade-out cuts", false, true, TEngineInstrument::ennaNoteFade, 0, HardCut},
      {"note off", false, true, TEngineInstrument::ennaNoteOff, 0, KeyOffOnly},
      {"note cut", false, true, TEngineInstrument::ennaNoteCut, 128, HardCut},
      {"continue cuts", false, true, TEngineInstrument::ennaContinue, 128, HardCut},
      {"no instrument cuts", false, false, TEngineInstrument::ennaNoteOff, 0, HardCut},
      {"background always cuts", true, true, TEngineInstrument::ennaNoteOff, 0, HardCut},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Song = MakeSong(ettIT, 1);
    TEngineSample& S = AddSample(*Song, 1);
    TInstrumentSetup Setup;
    // Points without a loop are needed for the note off case: with no volume envelope a key-off
    // starts a fade itself, and the outcome would no longer be a plain key-off.
    Setup.Volume.Points = {{0, 64}, {10, 32}};
    Setup.NewNoteAction = C.Action;
    Setup.FadeOut = C.FadeOut;
    TEngineInstrument& I = AddInstrument(*Song, 1, Setup);
    TEngineChannel V(C.Background ? -1 : 0, C.Background, C.Background ? 2 : 0);
    StartVoice(V, S, C.HasInstrument ? &I : nullptr, 5);
    // Values other than 0, so that clearing them can be seen.
    V.ActiveMacro = 7;
    V.MIDINoteState[0] = V.MIDINoteState[1] = 3;
    V.Release();
    EXPECT_EQ(V.ActiveMacro, 0);
    EXPECT_EQ(V.MIDINoteState[0] + V.MIDINoteState[1], 0);
    // A hard cut counts as fading too; only the fade volume below tells it from a real fade.
    EXPECT_EQ(V.Fading, C.Outcome != KeyOffOnly);
    EXPECT_EQ(V.KeyOff, C.Outcome == KeyOffOnly);
    EXPECT_EQ(V.HardStart, C.Outcome == HardCut);
    EXPECT_EQ(V.FadeVolume, C.Outcome == HardCut ? 0 : 65536);
  }
}

// The same target is filled twice. Assign copies the voice but leaves the target its kind and song
// type; AssignFromParent then copies again, links the source and drops the switches that belong to
// the source's row.
TEST(EngineChannel, AssignCopiesTheVoiceButNotItsKindAndAssignFromParentDetachesIt) {
  auto Song = MakeSong(ettIT, 2);
  TEngineSample& S = AddSample(*Song, 1, {.Length = 80, .Loop = true, .LoopStart = 8, .LoopEnd = 40});
  TEngineChannel& Source = *Song->PatternChannels[1];
  StartVoice(Source, S, nullptr, 12);
  // These lie away from a fresh voice's state, so the comparison of Mix() would notice a copy that
  // left the mixing values out.
  Source.Increment = -3;
  Source.CurrentGainLeft = 0.25f;
  Source.Muted = Source.Disabled = true;
  Source.VibratoActive = Source.TremoloActive = Source.PanbrelloActive = Source.TonePortaActive = true;
  Source.Glissando = true;
  Source.ActiveEffect = 9;
  Source.NoteVolume = 200;
  Source.Cell.Note = 61;
  Source.EffectMemory[3] = 0x42;
  Source.SongType = ettXM; // a stale copy of another song type: the target keeps its own

  TEngineChannel& Copy = *Song->BackgroundChannels[3];
  Copy.Assign(Source);
  EXPECT_TRUE(Copy.Mix() == Source.Mix());
  EXPECT_TRUE(Copy.IsBackground);
  EXPECT_EQ(Copy.Kind, TEngineChannel::KindBackground);
  EXPECT_EQ(Copy.SongType, ettIT);
  // The number comes from the source, pattern channel 1, and not from the target's own place 3 in
  // the list of background channels.
  EXPECT_EQ(Copy.Index, 1);
  EXPECT_EQ(Copy.Sample, &S);
  EXPECT_EQ(Copy.NoteVolume, 200);
  EXPECT_EQ(Copy.Cell.Note, 61);
  EXPECT_EQ(Copy.EffectMemory[3], 0x42);
  EXPECT_TRUE(Copy.Muted && Copy.VibratoActive && Copy.ActiveEffect == 9);
  EXPECT_EQ(Copy.Parent, nullptr);

  Copy.AssignFromParent(Source);
  EXPECT_TRUE(Copy.Mix() == Source.Mix());
  // Parent points at the source itself, so the source must outlive the link.
  EXPECT_EQ(Copy.Parent, &Source);
  // Both were true on the source, so false here means that they were cleared after copying.
  EXPECT_FALSE(Copy.Muted || Copy.Disabled);
  EXPECT_FALSE(Copy.VibratoActive || Copy.TremoloActive || Copy.PanbrelloActive || Copy.TonePortaActive);
  EXPECT_EQ(Copy.ActiveEffect, 0);
  EXPECT_TRUE(Copy.Glissando); // only the row's four oscillator switches go
  // The switches are cleared on the copy alone; the source still needs them for the row it is
  // playing.
  EXPECT_TRUE(Source.Muted && Source.VibratoActive && Source.ActiveEffect == 9);
}

// Stop silences the voice through a fade that is already at 0 instead of taking its sample away,
// and puts back what the note had changed around it.
TEST(EngineChannel, StopCutsHardAndPutsTheNotesExtrasBack) {
  auto Song = MakeSong(ettIT, 1);
  TEngineSample& S = AddSample(*Song, 1);
  TEngineChannel& V = *Song->PatternChannels[0];
  StartVoice(V, S, nullptr, 7);
  // From here on each field gets a value other than the one Stop should leave, for instance 100
  // against a neutral cut-off factor of 256.
  V.EnvCutoffFactor = 100.0f;
  V.EnvResonanceOffset = 5.0f;
  V.ActiveMacro = 3;
  V.PortaTarget = 1712;
  V.FilterType = 17;
  V.VolumeSwing = V.PanningSwing = V.PitchSwing = V.CutoffSwing = V.ResonanceSwing = 9;
  V.MIDINoteState[0] = V.MIDINoteState[1] = 1;
  // The same value in every slot shows which ones Stop clears: the three MIDI slots go to 0, slot
  // 0 keeps its 5.
  for (uint8_t& Byte : V.EffectMemory) Byte = 5;
  V.HasPendingCell = true;
  V.PendingCell.Note = 50;
  V.PendingCell.Panning = 10;
  V.Stop();
  EXPECT_TRUE(V.HardStart && V.Fading);
  EXPECT_EQ(V.FadeVolume, 0);
  EXPECT_EQ(V.EnvCutoffFactor, 256.0f);
  EXPECT_EQ(V.EnvResonanceOffset, 0.0f);
  EXPECT_EQ(V.ActiveMacro, 0);
  EXPECT_EQ(V.PortaTarget, 0);
  EXPECT_EQ(V.FilterType, 0);
  // Joining the five with OR gives 0 only if each of them is 0.
  EXPECT_EQ(V.VolumeSwing | V.PanningSwing | V.PitchSwing | V.CutoffSwing | V.ResonanceSwing, 0);
  EXPECT_EQ(V.MIDINoteState[0] | V.MIDINoteState[1], 0);
  EXPECT_EQ(V.EffectMemory[TEngineChannel::MemoryMIDIVelocity] | V.EffectMemory[TEngineChannel::MemoryMIDIPortamento] |
                V.EffectMemory[TEngineChannel::MemoryMIDIRetrigger],
            0);
  EXPECT_EQ(V.EffectMemory[0], 5); // the commands' own memories stay
  EXPECT_FALSE(V.HasPendingCell);
  EXPECT_TRUE(V.PendingCell == TEngineChannelCell());
  // The idle panning of a cell is 255, not 0, so filling the cell with zeros would not reset it.
  EXPECT_EQ(V.PendingCell.Panning, 255);
  // The note's position and sample stay: the fade ends it.
  EXPECT_EQ(V.Sample, &S);
  EXPECT_EQ(V.Position, Frames(7) + 0x8000'0000u);
}

// The first argument supplies the sample's switches, the second decides whether the playing
// direction and the two copy flags are cleared as well.
TEST(EngineChannel, TakeSampleLoopsCopiesTheSevenSwitches) {
  auto Song = MakeSong(ettIT, 1);
  TEngineSample& S = AddSample(*Song, 1,
                               {.Length = 100, .Loop = true, .LoopStart = 10, .LoopEnd = 50, .LoopPingPong = true,
                                .SustainLoop = true, .SustainLoopStart = 20, .SustainLoopEnd = 30,
                                .PanningActive = true});
  // Differs from the ping-pong switch, which stays off here, so the two cannot be mixed up
  // unnoticed.
  S.SustainLoopBackward = true;
  TEngineChannel V(0, false, 0);
  // Set in advance because the call with false must leave all three alone, while the later call
  // with true must clear them.
  V.PlayingBackward = V.UseLoopCopy = V.UsePostSustainCopy = true;
  V.TakeSampleLoops(&S, false);
  EXPECT_TRUE(V.LoopOn && V.LoopPingPong && V.SustainLoopOn && V.SamplePanning && V.SustainReverse);
  // The two switches the sample has off must come out off, which shows that each one is copied
  // from its own source.
  EXPECT_FALSE(V.SustainPingPong || V.LoopReverse);
  EXPECT_TRUE(V.PlayingBackward && V.UseLoopCopy && V.UsePostSustainCopy);
  // Without a sample all seven switches go off, so a voice cannot keep the loop of a sample it no
  // longer has.
  V.TakeSampleLoops(nullptr, true);
  EXPECT_FALSE(V.LoopOn || V.LoopPingPong || V.SustainLoopOn || V.SustainPingPong || V.LoopReverse ||
               V.SustainReverse || V.SamplePanning);
  EXPECT_FALSE(V.PlayingBackward || V.UseLoopCopy || V.UsePostSustainCopy);
}

// Force restarts all five envelopes. Otherwise the instrument's carry flags decide, and without an
// instrument nothing restarts.
TEST(EngineChannel, ResetEnvelopesRestartsThoseThatDoNotCarryOrAllWhenForced) {
  auto Song = MakeSong(ettIT, 1);
  TInstrumentSetup Setup;
  Setup.Panning.Carry = true;
  Setup.Cutoff.Carry = true;
  TEngineInstrument& I = AddInstrument(*Song, 1, Setup);
  // Puts every envelope in the middle of its course, so that a restart to 0 differs from an
  // envelope left alone at 40.
  auto Dirty = [](TEngineChannel& V) {
    for (int32_t* Pos : {&V.VolumeEnvPos, &V.PanningEnvPos, &V.PitchEnvPos, &V.CutoffEnvPos, &V.ResonanceEnvPos})
      *Pos = 40;
    // The three numbers are DepthRamp, Position and Value, in the order of the checks below.
    for (auto& M : V.EnvelopeModulators) M = {7, 8, 9};
  };
  struct TCase {
    const char* Name;
    bool Force, WithInstrument;
    // The order is volume, panning, pitch, cut-off, resonance. Positions below and the voice's
    // modulators must follow it, since one index serves all three. Carry on panning and cut-off
    // thus shows as false at 1 and 3.
    bool Restarted[5];
  };
  const TCase Cases[] = {
      {"forced", true, true, {true, true, true, true, true}},
      {"forced without instrument", true, false, {true, true, true, true, true}},
      {"carry keeps panning and cut-off", false, true, {true, false, true, false, true}},
      {"nothing without instrument", false, false, {false, false, false, false, false}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEngineChannel V(0, false, 0);
    Dirty(V);
    V.ResetEnvelopes(C.Force, C.WithInstrument ? &I : nullptr);
    const int32_t Positions[5] = {V.VolumeEnvPos, V.PanningEnvPos, V.PitchEnvPos, V.CutoffEnvPos,
                                  V.ResonanceEnvPos};
    for (int32_t E = 0; E < 5; ++E) {
      SCOPED_TRACE(E);
      EXPECT_EQ(Positions[E], C.Restarted[E] ? 0 : 40);
      EXPECT_EQ(V.EnvelopeModulators[E].DepthRamp, C.Restarted[E] ? 0 : 7);
      EXPECT_EQ(V.EnvelopeModulators[E].Position, C.Restarted[E] ? 0 : 8);
      EXPECT_EQ(V.EnvelopeModulators[E].Value, 9); // the value is the tick's to compute
    }
  }
}

// ForgetNote removes every pointer to the song's samples and instruments along with the position,
// cell and envelope positions, but it is no full reset.
TEST(EngineChannel, ForgetNoteClearsTheNotesReferencesAndKeepsTheRest) {
  auto Song = MakeSong(ettXM, 1);
  TEngineSample& S = AddSample(*Song, 1, {.Length = 50, .Loop = true, .LoopStart = 0, .LoopEnd = 50});
  TEngineInstrument& I = AddInstrument(*Song, 1);
  TEngineChannel& V = *Song->PatternChannels[0];
  StartVoice(V, S, &I, 20);
  // Instrument is separate from the VoiceInstrument that StartVoice sets, so each needs its own
  // check for null.
  V.Instrument = &I;
  V.MixSample = &S;
  V.MixSource = &S;
  V.EffectMemory[TEngineChannel::MemoryRetrigger] = 5;
  V.VolumeEnvPos = V.PanningEnvPos = V.PitchEnvPos = V.CutoffEnvPos = V.ResonanceEnvPos = 9;
  V.Cell.Note = 70;
  V.NoteVolume = 100;
  V.Panning = 30;
  V.Period = 400;
  V.Muted = true;

  V.ForgetNote();
  EXPECT_EQ(V.Position, 0u);
  EXPECT_EQ(V.MixSample, nullptr);
  EXPECT_EQ(V.MixSource, nullptr);
  EXPECT_EQ(V.Sample, nullptr);
  EXPECT_EQ(V.PlaySample, nullptr);
  EXPECT_EQ(V.Instrument, nullptr);
  EXPECT_EQ(V.VoiceInstrument, nullptr);
  EXPECT_EQ(V.EffectMemory[TEngineChannel::MemoryRetrigger], 0);
  EXPECT_EQ(V.VolumeEnvPos + V.PanningEnvPos + V.PitchEnvPos + V.CutoffEnvPos + V.ResonanceEnvPos, 0);
  EXPECT_EQ(V.Cell, TEngineChannelCell());
  // The rest of the voice is left as it was.
  EXPECT_EQ(V.EndPosition, 50u);
  // LoopOn and the end position remain although the sample is gone, so neither can tell whether
  // the voice still has something to play.
  EXPECT_TRUE(V.LoopOn);
  EXPECT_EQ(V.NoteVolume, 100);
  EXPECT_EQ(V.Panning, 30);
  EXPECT_EQ(V.Period, 400);
  EXPECT_TRUE(V.Muted);
}

// Every field is first moved off its idle value, because several of those are not 0 and a voice
// merely filled with zeros would fail.
TEST(EngineChannel, ResetLeavesEveryIdleValue) {
  // Two types are needed because ITModeFlag goes back to a value that depends on the song type.
  for (TEngineTrackType Type : {ettIT, ettXM}) {
    SCOPED_TRACE(TEngineTrack::GetTrackTypeName(Type));
    auto Song = MakeSong(Type, 1);
    TEngineSample& S = AddSample(*Song, 1, {.Length = 50, .Loop = true, .LoopStart = 0, .LoopEnd = 50});
    TEngineInstrument& I = AddInstrument(*Song, 1);
    // A background channel, so that the test can show its kind surviving the reset.
    TEngineChannel& V = *Song->BackgroundChannels[0];
    StartVoice(V, S, &I, 20);
    // Gives the voice a parent, which Reset must unlink.
    V.AssignFromParent(*Song->PatternChannels[0]);
    V.Instrument = &I;
    V.Cell.Note = 70;
    V.Cell.Panning = 3;
    V.AutoVolume = V.AutoCutoff = 12;
    V.PendingPanning = V.PendingCutoff = V.PendingResonance = 4;
    V.LastNote = V.LastPlayedNote = 50;
    // Entry 3 is the one whose idle value is 1, so it starts from 0 while entry 0 starts from 6.
    V.MIDIChannelState[3] = 0;
    V.MIDIChannelState[0] = 6;
    V.Cutoff = V.TargetCutoff = 20.0f;
    V.Resonance = 30.0f;
    V.EnvCutoffFactor = 10.0f;
    V.EnvVolumeFactor = 3;
    V.EnvPanningValue = 60;
    V.Muted = V.Disabled = V.Surround = true;
    V.EffectMemory[7] = 1;
    V.VolumeEnvPos = 9;
    // The opposite of what the type calls for: false for IT, true for XM. Reset has to correct it
    // in both runs.
    V.ITModeFlag = Type != ettIT;

    V.Reset();
    EXPECT_TRUE(V.Mix() == TEngineVoiceMix());
    EXPECT_TRUE(V.IsBackground);
    EXPECT_EQ(V.Kind, TEngineChannel::KindBackground);
    EXPECT_EQ(V.Index, 0); // the copy's number stays until the next copy
    EXPECT_EQ(V.Parent, nullptr);
    EXPECT_EQ(V.Sample, nullptr);
    EXPECT_EQ(V.PlaySample, nullptr);
    EXPECT_EQ(V.Instrument, nullptr);
    EXPECT_EQ(V.VoiceInstrument, nullptr);
    EXPECT_TRUE(V.Cell == TEngineChannelCell());
    EXPECT_EQ(V.Cell.Panning, 255);
    EXPECT_EQ(V.Cell.Filter, 255);
    EXPECT_EQ(V.AutoVolume, -1);
    EXPECT_EQ(V.AutoCutoff, -1);
    // An AND of the three gives -1 only if each is -1, since that value has every bit set.
    EXPECT_EQ(V.PendingPanning & V.PendingCutoff & V.PendingResonance, -1);
    EXPECT_EQ(V.LastNote, 9);
    EXPECT_EQ(V.LastPlayedNote, 9);
    EXPECT_EQ(V.MIDIChannelState[0], 0);
    EXPECT_EQ(V.MIDIChannelState[1], 0);
    EXPECT_EQ(V.MIDIChannelState[2], 0);
    EXPECT_EQ(V.MIDIChannelState[3], 1);
    EXPECT_EQ(V.Cutoff, 127.0f);
    EXPECT_EQ(V.TargetCutoff, 127.0f);
    EXPECT_EQ(V.Resonance, 0.0f);
    EXPECT_EQ(V.EnvCutoffFactor, 256.0f);
    EXPECT_EQ(V.EnvVolumeFactor, 255);
    EXPECT_EQ(V.EnvPanningValue, 32);
    EXPECT_FALSE(V.Muted || V.Disabled || V.Surround || V.KeyOff || V.Fading);
    EXPECT_EQ(V.EffectMemory[7], 0);
    EXPECT_EQ(V.VolumeEnvPos, 0);
    // An idle voice has a fade volume of 0, unlike a started note with its 65536.
    EXPECT_EQ(V.FadeVolume, 0);
    EXPECT_EQ(V.NoteVolume, 0);
    EXPECT_EQ(V.SongType, Type);
    EXPECT_EQ(V.ITModeFlag, Type == ettIT);
  }
}

} // namespace

}  // namespace EngineChannelTest
