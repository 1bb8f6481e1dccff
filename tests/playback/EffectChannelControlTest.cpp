// The commands that switch a channel's settings, per song type: S7x on background voices, new-note actions and envelopes, S9x sound control, waveforms, the filter effects, the filter mode, macro and plugin selection, and the volume column's wait for a note delay.
#include <gtest/gtest.h>

#include "playback/EffectTicks.h"
#include "playback/EngineChannel.h"

namespace EffectChannelControlTest {

namespace {

using namespace EffectTicks;

// Plays single rows on a small test song and reads back the settings that the row's command left
// in the channel or the song. The song type is part of nearly every case, since one parameter can
// be taken, altered or ignored depending on it. Where a test plays several commands on one bench,
// their effects build up and the order of the calls matters. The last test also calls the volume
// column's dispatcher directly, so that it can choose the tick itself.
TEST(EffectChannelControl, S70ToS72ActOnTheChannelsBackgroundVoicesOnly) {
  for (int32_t Y = 0; Y <= 2; ++Y) {
    SCOPED_TRACE(Y);
    TBench B(ettIT);
    TEngineChannel& Own = *B.Song->BackgroundChannels[0];
    TEngineChannel& Other = *B.Song->BackgroundChannels[1];
    Own.Parent = &B.Voice();
    Other.Parent = B.Song->PatternChannels[1].get();
    // Both voices get the same state, so Parent is the only thing that tells them apart.
    for (TEngineChannel* V : {&Own, &Other}) {
      V->EndPosition = 100;
      V->FadeVolume = 65536;
    }
    B.Play({.Effect = fxS3MExtended, .Parameter = uint16_t(0x70 + Y), .Ticks = 1});
    // S70 silences the voice at once and marks it as fading. S71 only releases the key. S72 starts
    // a fade, whose volume is still at its full 65536 after this one tick.
    EXPECT_EQ(Own.FadeVolume, Y == 0 ? 0 : 65536);
    EXPECT_EQ(Own.KeyOff, Y == 1);
    EXPECT_EQ(Own.Fading, Y != 1);
    EXPECT_FALSE(Other.Fading || Other.KeyOff);
    EXPECT_EQ(Other.FadeVolume, 65536);
  }
}

TEST(EffectChannelControl, S73ToS7FSetNewNoteActionsAndEnvelopeSwitches) {
  struct TCase {
    uint8_t Y;
    std::function<bool(const TEngineChannel&)> Holds;
  };
  const TCase Cases[] = {
      {0x3, [](const TEngineChannel& V) { return V.NewNoteAction == 0; }},
      {0x6, [](const TEngineChannel& V) { return V.NewNoteAction == 3; }},
      {0x7, [](const TEngineChannel& V) { return !V.VolumeEnvelopeOn; }},
      {0x8, [](const TEngineChannel& V) { return V.VolumeEnvelopeOn; }},
      {0x9, [](const TEngineChannel& V) { return !V.PanningEnvelopeOn; }},
      {0xA, [](const TEngineChannel& V) { return V.PanningEnvelopeOn; }},
      {0xB, [](const TEngineChannel& V) { return !V.PitchEnvelopeOn; }},
      {0xC, [](const TEngineChannel& V) { return V.PitchEnvelopeOn; }},
      {0xD, [](const TEngineChannel& V) { return !V.CutoffEnvelopeOn; }},
      {0xE, [](const TEngineChannel& V) { return V.CutoffEnvelopeOn; }},
      {0xF, [](const TEngineChannel& V) { return !V.ResonanceEnvelopeOn; }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(int(C.Y));
    TBench B(ettIT);
    TEngineChannel& V = B.Voice();
    // A marker that is neither of the two actions expected below, 0 for S73 and 3 for S76.
    V.NewNoteAction = 9;
    V.VolumeEnvelopeOn = V.PitchEnvelopeOn = V.CutoffEnvelopeOn = !(C.Y & 1);
    V.PanningEnvelopeOn = C.Y & 1;
    // Starts switched on, because S7F can only switch it off.
    V.ResonanceEnvelopeOn = true;
    B.Play({.Effect = fxS3MExtended, .Parameter = uint16_t(0x70 | C.Y), .Ticks = 1});
    EXPECT_TRUE(C.Holds(V));
  }
  // Nothing switches the resonance envelope back on.
  TBench B(ettIT);
  for (uint16_t Y = 0; Y < 16; ++Y) B.Play({.Effect = fxS3MExtended, .Parameter = uint16_t(0x70 | Y), .Ticks = 1});
  EXPECT_FALSE(B.Voice().ResonanceEnvelopeOn);
}

TEST(EffectChannelControl, SoundControlSwitches) {
  TBench B(ettIT);
  TEngineChannel& V = B.Voice();
  // All calls share one bench, so each command starts from what the previous ones left. Every
  // "off" command comes after its "on" partner and therefore has something to undo.
  const auto Play = [&](uint16_t Y) { B.Play({.Effect = fxS3MExtended, .Parameter = uint16_t(0x90 | Y), .Ticks = 1}); };
  Play(0x9);
  // Reverb is kept in two flags; each command sets one and clears the other.
  EXPECT_TRUE(V.ReverbOn && !V.ReverbOff);
  Play(0x8);
  EXPECT_TRUE(!V.ReverbOn && V.ReverbOff);
  Play(0xB);
  // Quad surround and local filters belong to the whole song, while reverb and surround belong to
  // the channel.
  EXPECT_TRUE(B.Song->QuadSurround);
  Play(0xA);
  EXPECT_FALSE(B.Song->QuadSurround);
  Play(0xD);
  EXPECT_TRUE(B.Song->LocalFilters);
  Play(0xC);
  EXPECT_FALSE(B.Song->LocalFilters);
  Play(0x1);
  EXPECT_TRUE(V.Surround);
  Play(0x0);
  EXPECT_FALSE(V.Surround);
  // Only on the row's first tick: a pattern-delay repetition changes nothing.
  B.Play({.Effect = fxS3MExtended, .Parameter = 0x91, .Ticks = 3, .NewRow = false});
  // S90 has just switched surround off, so S91 would show here if the repeated row carried it out.
  EXPECT_FALSE(V.Surround);
}

TEST(EffectChannelControl, WaveformsByType) {
  struct TCase {
    TEngineTrackType Type;
    uint16_t Effect;
    uint16_t Parameter;
    int32_t Oscillator; // 0 vibrato, 1 tremolo, 2 panbrello
    uint8_t Wave;
  };
  // The high digit picks the oscillator and the low digit the wave. S3x, S4x and S5x are vibrato,
  // tremolo and panbrello, while the MOD-style commands use 4x and 7x for the first two. IT turns
  // waves 4 and 5 into 0, whereas S3M keeps 5. In the MOD case the digit C is 12, which ends up as
  // wave 4.
  const TCase Cases[] = {
      {ettIT, fxS3MExtended, 0x32, 0, 2}, {ettIT, fxS3MExtended, 0x34, 0, 0}, {ettIT, fxS3MExtended, 0x35, 0, 0},
      {ettS3M, fxS3MExtended, 0x35, 0, 5},
      {ettIT, fxS3MExtended, 0x43, 1, 3}, {ettOXV, fxS3MExtended, 0x56, 2, 6}, {ettMOD, fxMODExtended, 0x4C, 0, 4},
      {ettXM, fxMODExtended, 0x76, 1, 6},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << TEngineTrack::GetTrackTypeName(C.Type) << " " << std::hex << C.Parameter);
    TBench B(C.Type);
    TEngineChannel& V = B.Voice();
    B.Play({.Effect = C.Effect, .Parameter = C.Parameter, .Ticks = 1});
    const uint8_t Waves[3] = {V.VibratoWave, V.TremoloWave, V.PanbrelloWave};
    EXPECT_EQ(Waves[C.Oscillator], C.Wave);
  }
}

TEST(EffectChannelControl, FilterEffectsSetTargetsAndGlides) {
  // Filter bytes of 0..255 are scaled to 0..127, so 128 becomes about 63.75.
  const float Half = 128.0f * 127.0f / 255.0f;
  struct TCase {
    uint16_t Effect;
    uint16_t Parameter;
    float Cutoff;
    float Resonance;
    uint8_t CutoffTicks;
    uint8_t ResonanceTicks;
  };
  // The first effect takes cutoff from the high byte and resonance from the low one. The next two
  // take a target from the high byte and its glide ticks from the low one. The last splits into
  // four digits: 0xF8A3 gives cutoff 0xF0 = 240, resonance 0x80 = 128, and glides of 10 and 3
  // ticks.
  const TCase Cases[] = {
      {fxFilterCutoffResonance, 0xFF80, 127.0f, Half, 0, 0},
      {fxFilterCutoffCutoffGlide, 0x8004, Half, 10.0f, 4, 0},
      {fxFilterResonanceResonanceGlide, 0x8006, 20.0f, Half, 0, 6},
      {fxFilterBothWithGlides, 0xF8A3, 240.0f * 127.0f / 255.0f, Half, 10, 3},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Effect);
    TBench B(ettOXV);
    TEngineChannel& V = B.Voice();
    // Effects that set one target must leave the other at these starting values.
    V.TargetCutoff = 20.0f;
    V.TargetResonance = 10.0f;
    B.Play({.Effect = C.Effect, .Parameter = C.Parameter, .Ticks = 1});
    EXPECT_FLOAT_EQ(V.TargetCutoff, C.Cutoff);
    EXPECT_FLOAT_EQ(V.TargetResonance, C.Resonance);
    // The glide counts are still whole after the row's first tick.
    EXPECT_EQ(V.CutoffGlideTicks, C.CutoffTicks);
    EXPECT_EQ(V.ResonanceGlideTicks, C.ResonanceTicks);
    EXPECT_TRUE(V.FilterRunning);
    if (C.Effect == fxFilterCutoffResonance) {
      EXPECT_FLOAT_EQ(V.Cutoff, 127.0f); // no glide: the filter is at its targets at once
      EXPECT_FLOAT_EQ(V.Resonance, Half);
    }
  }
}

TEST(EffectChannelControl, FilterModeSwitches) {
  TBench B(ettOXV);
  TEngineChannel& V = B.Voice();
  const auto Play = [&](uint16_t P) { B.Play({.Effect = fxSetFilterMode, .Parameter = P, .Ticks = 1}); };
  Play(0xF1);
  EXPECT_TRUE(V.FilterRunning);
  Play(0xF0);
  EXPECT_FALSE(V.FilterRunning);
  // Set by hand so that the switch to false by F2 can be seen.
  B.Song->PlayResetFilterOnNote = true;
  Play(0xF2);
  EXPECT_FALSE(B.Song->PlayResetFilterOnNote);
  Play(0xF3);
  EXPECT_TRUE(B.Song->PlayResetFilterOnNote);
  Play(0xF7); // other Fy: nothing
  EXPECT_EQ(V.FilterType, 0);
  // The filter was stopped by F0 above, and F7 must not start it again.
  EXPECT_FALSE(V.FilterRunning);
  // A value outside F0 to FF is stored whole as the filter type, and it also restarts the stopped
  // filter.
  Play(0x10);
  EXPECT_EQ(V.FilterType, 0x10);
  EXPECT_TRUE(V.FilterRunning); // recomputed for the new kind
}

TEST(EffectChannelControl, MacroAndPluginSelection) {
  struct TCase {
    TEngineTrackType Type;
    uint16_t Effect;
    uint16_t Parameter;
    uint8_t Macro;
  };
  // The low digit of 0xF3 selects macro 3. S3M ignores the command and stays on macro 0.
  const TCase Cases[] = {
      {ettIT, fxS3MExtended, 0xF3, 3}, {ettOXV, fxS3MExtended, 0xF3, 3}, {ettS3M, fxS3MExtended, 0xF3, 0},
      {ettXM, fxMODExtended, 0xF3, 3},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(TEngineTrack::GetTrackTypeName(C.Type));
    TBench B(C.Type);
    B.Play({.Effect = C.Effect, .Parameter = C.Parameter, .Ticks = 1});
    EXPECT_EQ(B.Voice().ActiveMacro, C.Macro);
  }
  TBench B(ettOXV);
  B.Play({.Effect = fxSelectPlugin, .Parameter = 7, .Ticks = 1});
  EXPECT_EQ(B.Voice().SelectedPlugin, 7);
}

// The volume column waits for the row's note delay; its value 0 does nothing in
// XM but for the vibrato, tone portamento and left pan slide.
TEST(EffectChannelControl, VolumeColumnWaitsForTheNoteDelay) {
  TBench B(ettIT);
  TEngineTrack& T = *B.Song;
  TEngineChannel& V = B.Voice();
  V.NoteVolume = 100;
  TEngineChannelRow Row;
  Row.VolumeCommand = vcSlideUp;
  Row.VolumeValue = 1;
  Row.NoteDelay = 3;
  // With both flags off, each pass counts as a later tick of the row, where a volume slide moves.
  T.IsRowStartTick = false;
  T.IsNewRow = false;
  for (int32_t Tick = 1; Tick <= 4; ++Tick) {
    // Both counters are set by hand, since no driver advances them here.
    T.TickCounter = T.RowTick = Tick;
    EngineTrack::DispatchVolumeCommand(T, V, Row);
  }
  // Ticks 1 and 2 come before the delay of 3 and change nothing. The slide value 1 adds 4 on each
  // of the two remaining ticks: 100 + 2 x 4 = 108.
  EXPECT_EQ(V.NoteVolume, 108); // ticks 3 and 4

  TBench XM(ettXM);
  // With a depth of 0 there is no vibrato to hear, so only the active flag can show that the
  // command was carried out.
  XM.Voice().VibratoDepth = 0;
  XM.Play({.VolumeCommand = vcVibrato, .Volume = 0, .Ticks = 1});
  EXPECT_TRUE(XM.Voice().VibratoActive);
  // Cleared first, so the flag checked below can only come from the tone portamento that follows.
  XM.Voice().TonePortaActive = false;
  XM.Play({.VolumeCommand = vcTonePorta, .Volume = 0, .Ticks = 1});
  EXPECT_TRUE(XM.Voice().TonePortaActive);
}

} // namespace

}  // namespace EffectChannelControlTest
