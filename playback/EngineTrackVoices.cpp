// The per-tick voice update: volume, pitch and panning of a voice into its final gains and 32.32 increment, and the tick's voice list.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "foundation/EngineFunctions.h"
#include "playback/EngineChannel.h"
#include "playback/EngineVoiceEnvelopes.h"
#include "playback/EngineWaveforms.h"
#include "song/EnginePeriodTables.h"
#include "song/EngineTrack.h"

namespace {

using namespace EngineVoiceEnvelopes;

// XM's arpeggio steps by the tick counter: 0 base note, 1 first step, any
// other value the second step (the long tail is what XM songs at speeds above
// 16 are written for).
constexpr uint8_t XMArpeggioSteps[48] = {
    0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0,   //
    0, 24, 49, 74, 97, 120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253, //
    255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97, 74, 49, 24};

// The cap UpdatePitch puts on a voice's step: 255 sample frames per output frame, in 32.32.
constexpr int64_t MaxIncrement = int64_t{255} << 32;

// Factor is a 16.16 multiplier, so 65536 leaves the period as it is.
int64_t ScalePeriod(int64_t Period, int32_t Factor) { return EngineFunctions::MulDiv64(Period, Factor, 65536); }

// Scales a period by an envelope-style amount: down the pitch table for
// positive amounts (a higher pitch), up for negative ones.
int64_t ScaleByAmount(int64_t Period, int32_t Amount) {
  if (Amount >= 0) return ScalePeriod(Period, EngineConstants::LinearSlideDownTable[std::min(Amount, 255)]);
  return ScalePeriod(Period, EngineConstants::LinearSlideUpTable[std::min(-Amount, 255)]);
}

// The period change of Units 1/768-octave steps up (Units >= 0, from the up
// tables) or down.
int64_t PeriodChange(int64_t Period, int32_t Units) {
  // Units splits into quarters: the coarse table takes E >> 2 and the fine table the remaining E &
  // 3. For 13 units that is coarse entry 3 and fine entry 1. Both changes are measured from the
  // original period and added, not compounded. The result is positive for Units >= 0, so a caller
  // that wants a higher pitch subtracts it.
  const bool Up = Units >= 0;
  const int32_t E = std::abs(Units);
  const auto& Coarse = Up ? EngineConstants::LinearSlideUpTable : EngineConstants::LinearSlideDownTable;
  const auto& Fine = Up ? EngineConstants::FineLinearSlideUpTable : EngineConstants::FineLinearSlideDownTable;
  int64_t Change = ScalePeriod(Period, Coarse[std::min(E >> 2, 255)]) - Period;
  if ((E & 3) != 0) Change += ScalePeriod(Period, Fine[E & 3]) - Period;
  return Change;
}

// The upper bound is 256 inclusive: full level for a volume, hard right for a panning, with 128
// the centre.
int32_t Clamp256(int64_t Value) { return static_cast<int32_t>(std::clamp<int64_t>(Value, 0, 256)); }

int32_t RoundToInt(float X) { return static_cast<int32_t>(EngineFunctions::RoundSingle(X)); }

// Lowers a meter by one full level per tick.
void LowerMeter(float& Meter) { Meter = Meter > 1.0f ? Meter - 1.0f : 0.0f; }

// A meter holding a level above full scale shows the new level; otherwise it
// rises to it. AtFull also replaces a meter at exactly full scale.
void RaiseMeter(float& Meter, float Level, bool AtFull) {
  // A meter above 1 takes the new level even when that is lower: 1.4 with a level of 0.3 becomes
  // 0.3.
  if (Meter > 1.0f || (AtFull && Meter == 1.0f) || Meter < Level) Meter = Level;
}

// Tremor: the on and off phases of the tremor parameter. XM and the IT family
// keep a state byte (bit 7 running, bit 6 in the off phase, the low bits
// counting down); the other types count ticks through one on-off cycle.
bool TremorSilences(TEngineTrack& Song, TEngineChannel& Voice) {
  // The rules come from the voice's own song type, not from the song it plays in.
  const TEngineTrackBehaviours& B = EngineTrackBehaviours::Of(Voice.SongType);
  const int32_t On = Voice.TremorParameter >> 4;
  const int32_t Off = Voice.TremorParameter & 15;
  uint8_t& State = Voice.TremorState;
  if (B.TremorCountsDown) {
    const bool Steps = B.TremorPausesOnRowStart ? !Song.IsRowStartTick : true;
    if ((State & 0x80) != 0 && Steps) {
      // Bit 5 has to go first, because the two phase changes below compare the whole byte with
      // 0x80 and 0xC0. With On = 2 and Off = 1 the byte then runs C2, C1, C0 (sounding), 81, 80
      // (silent) and back to C2, so each phase lasts one tick more than its nibble.
      State &= static_cast<uint8_t>(~0x20);
      if (State == 0x80) State = static_cast<uint8_t>(0xC0 | On);
      else if (State == 0xC0) State = static_cast<uint8_t>(0x80 | Off);
      else --State;
    }
    // HardStart makes UpdateGains use the short ramp, so the switch between the phases isn't
    // smeared over the tick.
    if (B.TremorCutsHard) Voice.HardStart = true;
    // Bit 5 marks a count that a note or an instrument number has just
    // restarted: the voice sounds until the first step.
    return (State & 0xE0) == 0x80;
  }
  // The cycle has the same lengths as the countdown above: with On = 2 and Off = 1, counts 0 to 2
  // sound and 3 to 4 are silent. The wrap check also catches a count left over from a longer cycle
  // when the parameter has changed.
  const int32_t Total = On + Off + 2;
  if (State >= Total) State = 0;
  const bool Silent = State >= On + 1;
  ++State;
  Voice.HardStart = true;
  return Silent;
}

// The panning a tick starts from: the channel's panning with its swing, and
// the automation's offset.
int32_t StartPanning(const TEngineChannel& Voice) {
  // Without a swing there is nothing to divide (the idle check runs this for
  // every voice on every tick).
  const int64_t Swing = Voice.PanningSwing == 0 ? 0 : int64_t{Voice.PanningSwing} * Voice.Panning / 128;
  // The swing is proportional to the panning: 128 with a swing of 64 gives 192, while a voice at 0
  // doesn't move. An AutoPanning of 128 is neutral, and a negative one means there is none.
  int32_t Panning = Clamp256(int64_t{Voice.Panning} + Swing);
  if (Voice.AutoPanning >= 0) Panning += Voice.AutoPanning - 128;
  return Panning;
}

// Compares the bits because -0.0f == 0.0f holds: a gain of -0.0f would still be rewritten by an
// update, so it must not count as settled.
bool IsPositiveZero(float X) { return std::bit_cast<uint32_t>(X) == 0; }

// Whether the update of a voice that plays nothing would leave it exactly as
// it is: the update of an idle voice only clears what this checks is clear
// (and advances the envelopes of an instrument, where they do not run ahead
// of the note), so a voice that has settled is skipped. Most background
// voices, and many channels of a song with many, sit idle most of the time.
bool IdleVoiceSettled(const TEngineChannel& V) {
  // These conditions mirror what UpdateChannel writes to a voice without a sample end. If that
  // path gains another field to clear, it needs a test here too, or a skipped voice keeps the old
  // value. The fading clause covers the click values that EndFadedVoice clears, and the instrument
  // clause covers envelopes that advance even while nothing plays.
  return V.EndPosition == 0 && V.Increment == 0 && V.RampSamples == 0 && !V.Audible && !V.Gapped &&
         V.MixSample == nullptr && IsPositiveZero(V.FinalVolume) && IsPositiveZero(V.CurrentGainLeft) &&
         IsPositiveZero(V.CurrentGainRight) && IsPositiveZero(V.TargetGainLeft) &&
         IsPositiveZero(V.TargetGainRight) && IsPositiveZero(V.PeakMono) && IsPositiveZero(V.PeakLeft) &&
         IsPositiveZero(V.PeakRight) && IsPositiveZero(V.MixPeakLeft) && IsPositiveZero(V.MixPeakRight) &&
         V.EnvCutoffFactor == 256.0f && IsPositiveZero(V.EnvResonanceOffset) &&
         V.FinalPanning == StartPanning(V) &&
         (!V.Fading || V.FadeVolume != 0 || (IsPositiveZero(V.ClickLeft) && IsPositiveZero(V.ClickRight))) &&
         (V.VoiceInstrument == nullptr || RunsAhead(V.SongType));
}

} // namespace

// A xorshift generator returning -64 to 63. The seed must not be 0, since the shifts would keep it
// there. Each call moves the shared seed, so the order in which voices draw numbers affects what
// the later ones get.
int32_t TEngineTrack::Random() {
  RandomSeed ^= RandomSeed << 13;
  RandomSeed ^= RandomSeed >> 17;
  RandomSeed ^= RandomSeed << 5;
  return static_cast<int32_t>((RandomSeed >> 24) & 127) - 64;
}

namespace {

// Wave 0 sine, 1 ramp, 2 square, 3 random of the 256-entry tables.
int32_t Wave256(TEngineTrack& Song, uint8_t Wave, int32_t Position) {
  // Wave 3 ignores the position and advances the song's random seed, so evaluating the wave an
  // extra time changes the playback that follows.
  switch (Wave & 3) {
  case 1: return EngineWaveforms::Ramp256[Position & 255];
  case 2: return EngineWaveforms::Square256[Position & 255];
  case 3: return Song.Random();
  default: return EngineWaveforms::Sine256[Position & 255];
  }
}

int32_t Wave64(uint8_t Wave, int32_t Position) { return EngineWaveforms::Table64[Wave & 3][Position & 63]; }

} // namespace

// Brings one voice up to date for the tick and lists it for mixing. False means only that the
// voice list was full; skipped and deactivated voices return true. The order matters:
// StartVoiceTick clears the results, UpdateVolume sets FinalVolume before UpdatePitch may cut it,
// and UpdateGains needs the finished volume, panning and increment.
bool TEngineTrack::UpdateChannel(TEngineChannel* Voice, bool Background) {
  if (Voice == nullptr || Voice->Disabled) return true;
  TEngineChannel& V = *Voice;
  // Tested before the snapshot is marked stale, so settled voices cause no snapshot work.
  if (IdleVoiceSettled(V)) return true;
  V.MarkSnapshotStale();
  EndFadedVoice(V);
  if (SkipSilentBackground(V, Background)) return true;
  const int32_t Volume = StartVoiceTick(V);
  bool FilterChanged = false;
  const bool Ahead = RunsAhead(V.SongType);
  // A voice without a period or a sample end keeps the zeros from StartVoiceTick; UpdateGains then
  // leaves MixSample null and the voice is deactivated below.
  if (V.Period != 0 && V.EndPosition != 0) {
    // Types that run ahead evaluate the envelopes after this tick's advance, the others before it.
    // The late call below also runs for a voice that isn't playing.
    if (Ahead) AdvanceEnvelopes(V, Background);
    UpdateVolume(V, Volume);
    UpdatePitch(V, FilterChanged);
    FilterChanged |= UpdateResonanceEnvelope(V);
    FilterChanged |= UpdateCutoffEnvelope(V);
  }
  if (!Ahead) AdvanceEnvelopes(V, Background);
  CheckLoopLength(V);
  // Sounding now or about to sound: UpdateGains ramps only such a voice. It must be worked out
  // while the current gains still hold the previous tick's end.
  V.Audible = V.FinalVolume != 0.0f || V.CurrentGainLeft != 0.0f || V.CurrentGainRight != 0.0f;
  LowerMeter(V.PeakMono);
  LowerMeter(V.PeakRight);
  LowerMeter(V.PeakLeft);
  UpdateGains(V);
  if (V.MixSample != nullptr) {
    UpdateVoiceFilter(V, FilterChanged);
    return AddVoice(V);
  }
  DeactivateVoice(V);
  return true;
}

// Updates the background voices whose bit in BackgroundAwake is set, in index order. It stops with
// false once the voice list is full, and the voices not reached stay awake for the next tick.
bool TEngineTrack::UpdateBackgroundChannels() {
  const size_t Count = BackgroundChannels.size();
  // One bit per channel, 64 to a word. Channels beyond the bit set can't sleep and are updated by
  // the last loop on every tick.
  const size_t Tracked = std::min(Count, BackgroundAwake.size() * 64);
  for (size_t Word = 0; Word * 64 < Tracked; ++Word) {
    // The loop works on a copy, so clearing a bit in BackgroundAwake doesn't disturb it. A voice
    // of this word that is woken meanwhile waits for the next call.
    uint64_t Bits = BackgroundAwake[Word];
    while (Bits != 0) {
      const size_t I = Word * 64 + static_cast<size_t>(std::countr_zero(Bits));
      // Removes the lowest set bit, the one just taken: 1100 becomes 1000 in binary.
      Bits &= Bits - 1;
      // The last word can have bits set beyond the channels; as bits come in rising order, the
      // rest of the word can be dropped.
      if (I >= Tracked) break;
      TEngineChannel* Voice = BackgroundChannels[I].get();
      // A settled voice sleeps until something wakes it: until then nothing
      // writes to it, so it stays settled and its update would change nothing.
      if (Voice != nullptr && !Voice->Disabled && IdleVoiceSettled(*Voice)) {
        BackgroundAwake[Word] &= ~(uint64_t{1} << (I % 64));
        continue;
      }
      if (!UpdateChannel(Voice, true)) return false;
    }
  }
  for (size_t I = Tracked; I < Count; ++I)
    if (!UpdateChannel(BackgroundChannels[I].get(), true)) return false;
  return true;
}

// Code that changes a sleeping background voice has to wake it, or UpdateBackgroundChannels passes
// it over. Finding the slot is a linear search; a voice that isn't among the tracked channels is
// ignored.
void TEngineTrack::WakeBackgroundVoice(const TEngineChannel* Voice) {
  const size_t Tracked = std::min(BackgroundChannels.size(), BackgroundAwake.size() * 64);
  for (size_t I = 0; I < Tracked; ++I)
    if (BackgroundChannels[I].get() == Voice) {
      WakeBackgroundSlot(I);
      return;
    }
}

void TEngineTrack::EndFadedVoice(TEngineChannel& Voice) {
  // A fade that has reached 0 still has to ramp its gains down. Ending the voice before both are 0
  // would cut off that ramp.
  if (!Voice.Fading || Voice.FadeVolume != 0 || Voice.CurrentGainLeft != 0.0f || Voice.CurrentGainRight != 0.0f) return;
  Voice.Gapped = false;
  Voice.EndPosition = 0;
  Voice.ClickLeft = 0.0f;
  Voice.ClickRight = 0.0f;
}

// Leaves out a muted background voice that has no sample to play, clearing its meters because the
// steps that lower them won't run. One that still has a sample end goes through the full update.
bool TEngineTrack::SkipSilentBackground(TEngineChannel& Voice, bool Background) {
  if (!Background || Voice.EndPosition != 0) return false;
  if (!Voice.Muted && !Voice.Disabled && !IsSoloMuted(Voice)) return false;
  Voice.PeakMono = Voice.PeakLeft = Voice.PeakRight = 0.0f;
  Voice.MixPeakLeft = Voice.MixPeakRight = 0.0f;
  return true;
}

// Resets the per-tick results and returns the base volume, 0 to 256. Automation scales it with 255
// as full: 128 on a note volume of 200 gives 100.
int32_t TEngineTrack::StartVoiceTick(TEngineChannel& Voice) {
  Voice.Increment = 0;
  Voice.FinalVolume = 0.0f;
  Voice.RampSamples = 0;
  Voice.EnvCutoffFactor = 256.0f;
  Voice.EnvResonanceOffset = 0.0f;
  Voice.FinalPanning = StartPanning(Voice);
  int32_t Volume = std::clamp(Voice.NoteVolume, 0, 256);
  if (Voice.AutoVolume >= 0) Volume = Voice.AutoVolume * Volume / 255;
  return Volume;
}

// Takes the volume through tremolo, tremor, key scaling, envelope and fade to FinalVolume, and
// settles FinalPanning on the way. The volume runs from 0 to 256 at first and from 0 to 16384
// after the multiplication by 64.
void TEngineTrack::UpdateVolume(TEngineChannel& Voice, int32_t Volume) {
  const TEngineTrackBehaviours& B = EngineTrackBehaviours::Of(Voice.SongType);
  int64_t V = Volume;
  // Tremolo.
  if (Voice.TremoloActive && V > 0) {
    // Fine positions count 256 to a cycle and advance by four times the speed, so both kinds take
    // equally long per cycle. A voice at volume 0 skips the tremolo and keeps its position.
    if (B.FineOscillators) {
      V += (Wave256(*this, Voice.TremoloWave, Voice.TremoloPos) * Voice.TremoloDepth) >> 5;
      if (!(IsRowStartTick && OldEffects)) Voice.TremoloPos = (Voice.TremoloPos + 4 * Voice.TremoloSpeed) & 255;
    } else {
      V += (Wave64(Voice.TremoloWave, Voice.TremoloPos) * Voice.TremoloDepth) >> (B.TremoloDepthDoubled ? 5 : 6);
      const bool Advances = !IsRowStartTick || (B.TremoloAdvancesOnRowStart && !OldEffects);
      if (Advances) Voice.TremoloPos = (Voice.TremoloPos + Voice.TremoloSpeed) & 63;
    }
  }
  if (Voice.ActiveEffect == fxTremor) {
    if (TremorSilences(*this, Voice)) V = 0;
  } else if (B.TremorSilenceHolds && (Voice.TremorState & 0xE0) == 0x80) {
    V = 0; // the last tremor ended in its off phase, and no row has set the volume since
  }
  const TEngineInstrument* Instrument = Voice.VoiceInstrument;
  // The test for V != 0 keeps a positive key offset from making a silent voice, such as one in its
  // tremor off phase, audible again.
  if (B.VolumeKeyScaling && Instrument != nullptr && Instrument->VolumeEnvelope.PitchPanSeparation != 0 && V != 0 &&
      Voice.Note != 0)
    V = Clamp256(V + KeyScale(Voice, Instrument->VolumeEnvelope));
  V = int64_t{Clamp256(V)} * 64;

  if (Instrument != nullptr) {
    float X = 0.0f;
    const bool VolumeOn = Evaluate(Voice, evVolume, 0, X);
    const bool VolumeModulated = ModulatorOn(Voice, evVolume);
    const int32_t VolumeModulator = Voice.EnvelopeModulators[evVolume].Value;
    if (VolumeOn || VolumeModulated) {
      int64_t D;
      if (VolumeOn) {
        // An envelope value of 64 becomes the full factor 256, and 32 becomes 128. A modulator
        // scales that in proportion: 128 with a modulator of 64 gives 160.
        D = RoundToInt(4.0f * X);
        if (VolumeModulated) D += D * VolumeModulator / 256;
      } else {
        // Without an envelope the modulator swings around half volume: 0 gives 128, 256 gives 256
        // and -256 gives 0.
        D = VolumeModulator * 128 / 256 + 128;
      }
      Voice.EnvVolumeFactor = Clamp256(D);
      V = (Voice.EnvVolumeFactor * V) >> 8;
    }
    Voice.EnvPanningValue = 32;
    const bool PanningOn = Evaluate(Voice, evPanning, 32, X);
    const bool PanningModulated = ModulatorOn(Voice, evPanning);
    if (PanningOn || PanningModulated) {
      // Starts from the channel's panning, so the result replaces the FinalPanning of
      // StartVoiceTick, including its swing and automation offset.
      int64_t C = Voice.Panning;
      if (PanningOn) {
        const int32_t E = std::clamp(RoundToInt(X), 0, 64);
        Voice.EnvPanningValue = E;
        // The envelope moves the panning by a share of the distance to the nearer edge, so it
        // can't pass that edge. At 192 the distance is 64, and a value of 48 adds 64 * 16 / 32 =
        // 32, giving 224.
        C += (C < 128 ? C : 256 - C) * (E - 32) / 32;
      }
      if (PanningModulated) C += (C < 128 ? C : 256 - C) * Voice.EnvelopeModulators[evPanning].Value / 256;
      Voice.FinalPanning = Clamp256(C);
    }
    // Fade-out.
    if (Voice.FadeVolume == 0) {
      V = 0;
    } else if (Voice.Fading && Instrument->FadeOut > 0) {
      // The fade is lowered before it is applied, by twice FadeOut a tick and with 65536 as full:
      // a FadeOut of 1024 takes 32 ticks from there. With a FadeOut of 0 the voice holds its
      // volume.
      Voice.FadeVolume = static_cast<int32_t>(std::max<int64_t>(int64_t{Voice.FadeVolume} - 2 * int64_t{Instrument->FadeOut}, 0));
      V = (V * Voice.FadeVolume) >> 16;
    }
    if (B.PanningKeyScaling && Instrument->PanningEnvelope.PitchPanSeparation != 0 && Voice.FinalPanning != 0 &&
        Voice.Note != 0)
      Voice.FinalPanning = Clamp256(int64_t{Voice.FinalPanning} + KeyScale(Voice, Instrument->PanningEnvelope));
  } else {
    // Without an instrument there is no fade rate, so a fading voice goes silent on this tick.
    if (Voice.Fading) {
      Voice.FadeVolume = 0;
      V = 0;
    }
    Voice.EnvVolumeFactor = 255;
    Voice.EnvPanningValue = 32;
  }

  if (V != 0) {
    float A = Voice.SampleVolume;
    // The swing is relative to the sample volume: -64 halves it, and the clamp keeps the result
    // within 0 to 1.
    if (B.VolumeSwing) A = std::clamp(A + A * static_cast<float>(Voice.VolumeSwing) / 128.0f, 0.0f, 1.0f);
    // A channel volume of 64 and a V of 16384 are both full scale, so 64, 8192 and a sample volume
    // of 1 give 0.5.
    Voice.FinalVolume = Voice.ChannelVolume / 64.0f * static_cast<float>(V) / 16384.0f * A;
  }

  if (Voice.PanbrelloActive) {
    int64_t Panning = Voice.FinalPanning;
    if (B.FinePanbrello) {
      const int32_t W = Wave256(*this, Voice.PanbrelloWave, Voice.PanbrelloPos & 255);
      Panning += (W * Voice.PanbrelloDepth + 2) >> 3;
    } else {
      // Four positions share one entry of the 64-entry table, and the added 16 starts the wave
      // four entries in.
      const int32_t W = Wave64(Voice.PanbrelloWave, (Voice.PanbrelloPos + 16) >> 2);
      Panning += (W * Voice.PanbrelloDepth + 2) >> 4;
    }
    // Both tables read only the low byte of the position.
    Voice.PanbrelloPos = (Voice.PanbrelloPos + Voice.PanbrelloSpeed) & 255;
    Voice.FinalPanning = Clamp256(Panning);
  }
  // Comes last so that it overrides the envelope, key scaling and panbrello.
  if (Voice.Surround && B.SurroundCentresPanning) Voice.FinalPanning = 128;
}

// Works on a copy of the period, so arpeggio, envelopes and vibrato last one tick and slides go on
// from the stored value. A larger period is a lower pitch. The result is the non-negative
// Increment; UpdateGains gives it the direction.
void TEngineTrack::UpdatePitch(TEngineChannel& Voice, bool& FilterChanged) {
  const TEngineTrackBehaviours& B = EngineTrackBehaviours::Of(Voice.SongType);
  const bool FloorOnOutputOnly = B.PeriodFloorOnOutputOnly && !AmigaLimits;
  // Raising the stored period makes later slides start from the floor. Otherwise it may run below
  // the floor, and only the value used for output is limited further down.
  if (!FloorOnOutputOnly) Voice.Period = std::max(Voice.Period, MinPeriod);
  int64_t P = Voice.Period;
  auto PeriodOf = [&](int32_t Note) { return int64_t{GetPeriod(Note, Voice.Finetune, Voice.C5Speed)}; };

  if (Voice.TonePortaActive && Voice.Glissando)
    P = PeriodOf(PeriodToNote(static_cast<int32_t>(std::clamp<int64_t>(P, 0, INT32_MAX))));

  if (Voice.ActiveEffect == fxArpeggio) {
    // The parameter's two nibbles are semitone steps: 0x47 gives 0, 4 and 7.
    const int32_t Steps[3] = {0, Voice.EffectMemory[TEngineChannel::MemoryArpeggio] >> 4,
                                Voice.EffectMemory[TEngineChannel::MemoryArpeggio] & 15};
    if (B.ArpeggioXMTable) {
      // The steps go from the note nearest the current, slid period; the base
      // step keeps the slid period itself.
      const uint8_t Index = IsRowStartTick ? 0 : XMArpeggioSteps[std::clamp(TickCounter, 0, 47)];
      if (Index != 0) {
        int32_t Base = 1;
        for (int64_t Here = PeriodOf(Base); Base < 109; ++Base) {
          const int64_t Next = PeriodOf(Base + 1);
          // Periods fall as notes rise, so the search stops at the first note whose midpoint with
          // the next isn't above P. Doubling P avoids rounding that midpoint: between 440 and 416,
          // a P of 428 still belongs to the lower note.
          if (2 * P >= Here + Next) break;
          Here = Next;
        }
        P = PeriodOf(std::min(Base + Steps[Index == 1 ? 1 : 2], 109));
      }
    } else if (B.FineOscillators) {
      // The step is added to the slid period, so slides stay in effect.
      P += PeriodOf(Voice.Note + Steps[RowTick % 3]) - PeriodOf(Voice.Note);
    } else {
      const int32_t Tick = B.ArpeggioByRowTick ? RowTick : TickCounter;
      // The double remainder maps a negative tick into the range too: -1 gives step 2. The note's
      // own period replaces P here, so a slide isn't heard while the arpeggio runs.
      P = PeriodOf(Voice.Note + Steps[((Tick % 3) + 3) % 3]);
    }
  }
  // Applied before envelope and vibrato, which can therefore still carry the pitch past these
  // limits.
  if (AmigaLimits) P = std::clamp<int64_t>(P, 452, 3424);

  const TEngineInstrument* Instrument = Voice.VoiceInstrument;
  if (Instrument != nullptr) {
    int32_t D = 0;
    // The same envelope drives either the filter or the pitch. FilterChanged tells UpdateChannel
    // to pass the change on to UpdateVoiceFilter.
    if (EnvelopeFactor(Voice, evPitch, 32, D)) {
      if (Instrument->PitchEnvelopeAsFilter) {
        ScaleFilterCutoff(Voice, D);
        FilterChanged = true;
      } else {
        P = ScaleByAmount(P, D);
      }
    }
  }
  if (Voice.AutoPitch >= 0)
    P = ScaleByAmount(P, static_cast<int32_t>(std::min<int64_t>(2 * int64_t{Voice.AutoPitch} - 256, 256)));

  if (Voice.VibratoActive) {
    if (!B.FineOscillators) {
      int32_t W = Wave64(Voice.VibratoWave, Voice.VibratoPos);
      if (B.VibratoRampInverted && (Voice.VibratoWave & 3) == 1) W = -W;
      P += W * Voice.VibratoDepth / 64;
      if (!IsNewRow) Voice.VibratoPos = (Voice.VibratoPos + Voice.VibratoSpeed) & 63;
    } else {
      const int32_t W = Wave256(*this, Voice.VibratoWave, Voice.VibratoPos);
      // F is subtracted below, so a positive wave raises the pitch; the old effects turn the wave
      // over and double its depth. With linear slides F counts 1/768-octave steps instead of
      // period units.
      int64_t F = OldEffects ? (-W * Voice.VibratoDepth) >> 5 : (W * Voice.VibratoDepth) >> 6;
      if (LinearSlides) F = PeriodChange(P, static_cast<int32_t>(F));
      P -= F;
      if (!(IsNewRow && OldEffects)) Voice.VibratoPos = (Voice.VibratoPos + 4 * Voice.VibratoSpeed) & 255;
    }
  }

  const TEngineSample* Sample = Voice.Sample;
  if (Sample != nullptr && Sample->VibratoDepth != 0) {
    const int32_t Full = Sample->VibratoDepth * 256;
    if (B.AutoVibratoSweepsUp) {
      // The depth grows by VibratoRate a tick, in 1/256 units: for a VibratoDepth of 16 and a rate
      // of 128 it is full after 32 ticks.
      Voice.AutoVibratoDepth = std::min(Voice.AutoVibratoDepth + Sample->VibratoRate, Full);
      const int32_t Pos = Voice.AutoVibratoPos & 255;
      int32_t W;
      switch (Sample->VibratoType) {
      case 1: W = EngineWaveforms::Square256[Pos]; break;
      case 2: W = -EngineWaveforms::Ramp256[Pos]; break;
      case 3: W = EngineWaveforms::Ramp256[Pos]; break;
      case 4: W = Random(); break;
      default: W = EngineWaveforms::Sine256[Pos]; break;
      }
      Voice.AutoVibratoPos = (Voice.AutoVibratoPos + Sample->VibratoSpeed) & 255;
      const int32_t R = (((Voice.AutoVibratoDepth >> 8) & 255) * W) >> 6;
      P -= PeriodChange(P, R);
    } else {
      const int32_t Sweep = Sample->VibratoRate;
      auto StepTick = [&] {
        if (!Voice.KeyOff && Voice.AutoVibratoTick < Sweep) ++Voice.AutoVibratoTick;
      };
      StepTick();
      // The sweep counter steps before and after this line, so it gains two a tick. With a sweep
      // of 4 the depth is 1/4, 3/4 and then full. A key-off freezes the counter, and a sweep of 0
      // gives full depth without dividing.
      const int32_t Depth = Sweep == 0 ? Full : std::min(Voice.AutoVibratoTick * Full / Sweep, Full);
      StepTick();
      int32_t Pos = Voice.AutoVibratoPos & 255;
      // Reads the position as a signed byte, so 200 becomes -56; halved, it forms a ramp that
      // jumps at position 128.
      const int32_t Signed = static_cast<int8_t>(static_cast<uint8_t>(Pos));
      int32_t W;
      switch (Sample->VibratoType) {
      case 1: W = (Pos & 0x80) != 0 ? 64 : -64; break;
      case 2: W = -Signed / 2; break;
      case 3: W = Signed / 2; break; // -(-position) / 2
      case 4:
        W = EngineWaveforms::Noise64[Pos & 63];
        // Noise moves one entry on by itself, so it changes even at a vibrato speed of 0.
        ++Pos;
        break;
      default: W = EngineWaveforms::NegativeSine256[Pos]; break;
      }
      Voice.AutoVibratoPos = (Pos + Sample->VibratoSpeed) & 255;
      P += ((Depth / 256) * W) >> 6;
    }
  }

  P += int64_t{Voice.PitchSwing} * P / 128;
  if (B.PitchKeyScaling && Instrument != nullptr && Instrument->PitchEnvelope.PitchPanSeparation != 0 && P != 0 &&
      Voice.Note != 0) {
    // Limited to one whole period either way; a P brought down to 0 is caught by the floor below.
    const int32_t K = std::clamp(KeyScale(Voice, Instrument->PitchEnvelope), -256, 256);
    P += P * K / 256;
  }

  // Below the floor the voice plays on at the floor.
  if (P <= MinPeriod) {
    P = MinPeriod;
  } else if (P > MaxPeriod) {
    const bool Cut = B.PeriodCeilingCuts || P > 0xFFFFF;
    P = MaxPeriod;
    if (Cut) {
      // Marks the voice as fully faded, so EndFadedVoice ends it on a later tick once its gains
      // are 0. FinalVolume needs clearing as well because UpdateVolume has already set it.
      Voice.Fading = true;
      Voice.FadeVolume = 0;
      Voice.FinalVolume = 0.0f;
    }
  }

  const int32_t Frequency = GetFrequency(static_cast<int32_t>(P), Voice.C5Speed, 0);
  Voice.Frequency = Frequency;
  const int64_t Rate = std::max(MixingRate, 1);
  // A frequency of 22050 at a rate of 44100 gives 0.5, or 0x80000000. The multiplication by
  // PitchFactor, where 128 is neutral, could overflow 64 bits.
  __int128 Increment = (static_cast<__int128>(Frequency) << 32) / Rate;
  if (PitchFactor != 128) Increment = Increment * PitchFactor / 128;
  Voice.Increment = static_cast<int64_t>(std::clamp<__int128>(Increment, 0, MaxIncrement));
}

void TEngineTrack::CheckLoopLength(TEngineChannel& Voice) {
  if (Voice.Increment == 0) return;
  const int64_t Loop = int64_t{Voice.LoopEnd} - int64_t{Voice.LoopStart};
  const int64_t Whole = std::abs(Voice.Increment / (int64_t{1} << 32));
  // Switches off a loop that one step could jump over: at an increment of 3.5 the whole part is 3,
  // so loops of up to 4 frames go.
  if (Loop <= Whole + 1) Voice.LoopOn = false;
}

void TEngineTrack::UpdateGains(TEngineChannel& Voice) {
  Voice.TargetGainLeft = 0.0f;
  Voice.TargetGainRight = 0.0f;
  const bool Mixed = Voice.PlaySample != nullptr && Voice.EndPosition > 0 && Voice.Increment != 0;
  // MixSample is the decision UpdateChannel reads next: null deactivates the voice, anything else
  // puts it on the voice list.
  Voice.MixSample = Mixed ? Voice.PlaySample : nullptr;
  if (!Mixed) return;

  const float Level = std::min(Voice.FinalVolume, 1.0f);
  const float Right = static_cast<float>(Voice.FinalPanning) / 256.0f;
  RaiseMeter(Voice.PeakMono, Level, true);
  RaiseMeter(Voice.PeakRight, Level * Right, false);
  RaiseMeter(Voice.PeakLeft, Level * (1.0f - Right), false);

  if (Stereo) {
    // The weight of the left side, with StereoSeparation scaling the distance from the centre.
    // Panning 192 at a separation of 128 gives 64, so left gets 0.25 and right 0.75; at a
    // separation of 0 both get half.
    const int32_t Weight = Clamp256(128 - (int64_t{Voice.FinalPanning} - 128) * StereoSeparation / 128);
    const float W = static_cast<float>(Weight) / 256.0f;
    Voice.TargetGainLeft = Voice.FinalVolume * W;
    Voice.TargetGainRight = Voice.FinalVolume * (1.0f - W);
  } else {
    Voice.TargetGainLeft = Voice.FinalVolume * 0.5f;
    Voice.TargetGainRight = Voice.FinalVolume * 0.5f;
  }
  // The cap has to precede the sign changes, since a minimum with 1 wouldn't limit a negative
  // gain.
  Voice.TargetGainLeft = std::min(Voice.TargetGainLeft, 1.0f);
  Voice.TargetGainRight = std::min(Voice.TargetGainRight, 1.0f);

  Voice.GainStepLeft = 0.0f;
  Voice.GainStepRight = 0.0f;
  // Surround and polarity bit 0 both turn the left side over, so together they cancel out.
  if (Voice.Surround) Voice.TargetGainLeft = -Voice.TargetGainLeft;
  if ((Voice.PanningPolarity & 1) != 0) Voice.TargetGainLeft = -Voice.TargetGainLeft;
  if ((Voice.PanningPolarity & 2) != 0) Voice.TargetGainRight = -Voice.TargetGainRight;
  // UpdatePitch computes a fresh non-negative increment each tick it is used here, so the sign
  // doesn't flip back and forth.
  if (Voice.PlayingBackward) Voice.Increment = -Voice.Increment;

  const bool Changes = Voice.TargetGainLeft != Voice.CurrentGainLeft || Voice.TargetGainRight != Voice.CurrentGainRight;
  if (Voice.Audible && Changes) {
    // Fading in from silence or out to it uses RampLength. With a RampLength of 64, a sounding
    // voice takes 882 frames for a tick of 882, and at most 2048 for a longer one.
    int64_t Length = RampLength;
    const bool Sounding = Voice.CurrentGainLeft != 0.0f || Voice.CurrentGainRight != 0.0f;
    const bool Heard = Voice.TargetGainLeft != 0.0f || Voice.TargetGainRight != 0.0f;
    // A change of an already sounding voice spreads over the tick.
    if (!Voice.HardStart && Sounding && Heard) Length = std::max<int64_t>(std::min<int64_t>(SamplesPerTick, 2048), RampLength);
    Length = std::max<int64_t>(Length, 1);
    Voice.GainStepLeft = (Voice.TargetGainLeft - Voice.CurrentGainLeft) / static_cast<float>(Length);
    Voice.GainStepRight = (Voice.TargetGainRight - Voice.CurrentGainRight) / static_cast<float>(Length);
    if (Voice.GainStepLeft != 0.0f || Voice.GainStepRight != 0.0f) {
      Voice.RampSamples = static_cast<int32_t>(Length);
      // Leaves Audible set and the current gains at their old values, as the starting point of the
      // ramp.
      return;
    }
  }
  // Nothing to ramp: the gains take their targets at once.
  Voice.Audible = false;
  Voice.CurrentGainLeft = Voice.TargetGainLeft;
  Voice.CurrentGainRight = Voice.TargetGainRight;
}

// Voices holds plain pointers, filled from the front up to ActiveVoiceCount. A voice refused here
// keeps its computed state but isn't listed.
bool TEngineTrack::AddVoice(TEngineChannel& Voice) {
  if (ActiveVoiceCount >= static_cast<int32_t>(Voices.size())) return false;
  Voices[ActiveVoiceCount++] = &Voice;
  PeakVoiceCount = std::max(PeakVoiceCount, ActiveVoiceCount);
  return true;
}

void TEngineTrack::DeactivateVoice(TEngineChannel& Voice) {
  // Only meters still above 1 are cleared here; a smaller remainder falls to 0 at the next
  // LowerMeter, and until then the voice doesn't count as settled.
  for (float* Meter : {&Voice.PeakMono, &Voice.PeakRight, &Voice.PeakLeft})
    if (*Meter > 1.0f) *Meter = 0.0f;
  Voice.MixPeakLeft = Voice.MixPeakRight = 0.0f;
  Voice.CurrentGainLeft = Voice.CurrentGainRight = 0.0f;
  Voice.EndPosition = 0;
  Voice.Gapped = false;
}
