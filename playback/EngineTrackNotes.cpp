// Note and instrument triggering: the instrument and sample a channel plays, its volumes, panning, loops, envelope and filter start values, and the note values (played notes, note fade, cut and off).
#include <algorithm>

#include "foundation/EngineFunctions.h"
#include "playback/EngineChannel.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineInstrument.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"

namespace {

bool IsITLike(uint8_t Type) { return Type == ettIT || Type == ettOXV; }

// ettS3M, ettIT, ettOXV and ettQMM.
bool IsS3MFamily(uint8_t Type) { return Type == ettS3M || Type == ettIT || Type == ettOXV || Type == ettQMM; }

bool DrivesMIDI(const TEngineInstrument* Instrument) { return Instrument != nullptr && Instrument->MIDIChannel != 0; }

// The period of a note for the channel's tuning.
void RestartAutoVibrato(TEngineChannel& Channel) {
  Channel.AutoVibratoTick = 0;
  Channel.AutoVibratoDepth = 0;
  Channel.AutoVibratoPos = 0;
}

void ClearSwings(TEngineChannel& Channel) {
  Channel.VolumeSwing = Channel.PanningSwing = Channel.PitchSwing = Channel.CutoffSwing = Channel.ResonanceSwing = 0;
}

// A random variation of Percent percent: (r and 255) - 127 scaled.
int32_t DrawSwing(uint8_t Percent) {
  const int32_t R = int32_t(EngineFunctions::RandomWord() & 255u) - 127;
  return R * int32_t(Percent) / 100;
}

void ClearSustainLoop(TEngineChannel& Channel) {
  Channel.SustainLoopOn = false;
  Channel.SustainPingPong = false;
  Channel.SustainReverse = false;
}

// The instrument's initial filter values whose bit 7 is set, and the filter
// gain (bits 0..6 minus 64).
void ApplyInitialFilter(TEngineChannel& Channel, const TEngineInstrument& Instrument) {
  if (Instrument.FilterCutoff & 0x80) Channel.TargetCutoff = float(Instrument.FilterCutoff & 0x7F);
  if (Instrument.FilterResonance & 0x80) Channel.TargetResonance = float(Instrument.FilterResonance & 0x7F);
  if (Instrument.FilterCutoffGlide & 0x80) Channel.CutoffGlideTicks = Instrument.FilterCutoffGlide & 0x7F;
  if (Instrument.FilterResonanceGlide & 0x80) Channel.ResonanceGlideTicks = Instrument.FilterResonanceGlide & 0x7F;
  if (Instrument.SpareSetting & 0x80) Channel.FilterGain = int32_t(Instrument.SpareSetting & 0x7F) - 64;
}

// The active loop of a note that starts or changes sample: the sustain loop
// while it is on, else the normal loop; the end lowered to the loop's end.
void TakeActiveLoop(TEngineChannel& Channel, const TEngineSample& Sample) {
  if (Channel.SustainLoopOn) {
    Channel.LoopOn = true;
    Channel.LoopPingPong = Channel.SustainPingPong;
    Channel.LoopReverse = Channel.SustainReverse;
    Channel.LoopStart = Sample.SustainLoopStart;
    Channel.LoopEnd = Sample.SustainLoopEnd;
  }
  if (Channel.LoopOn && Channel.LoopEnd < Channel.EndPosition) Channel.EndPosition = Channel.LoopEnd;
}

uint32_t FrameOf(uint64_t Position) { return uint32_t(Position >> 32); }

} // namespace

bool TEngineTrack::SetInstrument(TEngineChannel& V, int32_t Number, const TSetInstrumentFlags& Flags) {
  if (Number < 1 || Number >= TEngineInstrument::MaxSlot) return true;
  const uint8_t Type = TrackType;
  const bool ITLike = IsITLike(Type);
  const bool Porta = Flags.TonePortamento;

  // The instrument, the fallback sample and the key.
  TEngineInstrument* Chosen = nullptr;
  if (InstrumentMode && Type >= ettXM && Type <= ettQMM && !(SoloInstrument > 0 && SoloInstrument != Number))
    Chosen = GetInstrument(Number);
  TEngineSample* const Fallback = GetSample(Number);
  const int32_t K = V.Key;
  if (Type == ettIT && K == 0) return true;
  V.Instrument = Chosen;

  // The sample and the volume for a note without one.
  TEngineSample* S = nullptr;
  int32_t VolumeFallback = 255;
  if (V.NoInstrumentMode) {
    Chosen = nullptr;
    S = Fallback;
  } else if (Chosen == nullptr || K == 0 || K > 128) {
    if (InstrumentMode && Type >= ettXM && Type <= ettOXV) {
      if (K > 253) return true;
      if (ITLike && (Chosen == nullptr || DrivesMIDI(Chosen))) {
        V.VoiceInstrument = nullptr;
        V.PendingInstrument = 0;
        return true;
      }
      S = nullptr;
    } else {
      S = Fallback;
    }
  } else if (Porta && Type == ettOXV && Chosen == V.VoiceInstrument && V.Sample != nullptr &&
             V.Sample->DataSize > 0) {
    S = V.Sample; // the slide keeps its sample
  } else {
    const uint16_t Slot = Chosen->NoteMap.GetSample(K);
    if (Slot == 0 && ITLike && !DrivesMIDI(Chosen)) {
      V.VoiceInstrument = nullptr;
      return true;
    }
    if (Chosen->NoteMap.GetNote(K) > 253) return true;
    ClearSustainLoop(V);
    if (Slot >= 1 && Slot < TEngineInstrument::MaxSlot) {
      S = GetSample(Slot);
    } else if (DrivesMIDI(Chosen) ||
               (Type == ettOXV && ModularManager && ModularManager->FindPluginOperatorByNumber(Chosen->PluginOperator))) {
      VolumeFallback = 64;
    }
  }
  if (Type == ettQMM) S = nullptr;

  bool Changed = Chosen != V.VoiceInstrument || (ITLike && V.Increment == 0);
  const bool VolumeOnly = Porta && (Type == ettXM || Type == ettMT2) && Chosen == V.VoiceInstrument && S != V.Sample;
  if (Type == ettXM && Porta && Chosen != V.VoiceInstrument) {
    Chosen = V.VoiceInstrument;
    S = V.Sample;
    Changed = false;
  } else {
    V.VoiceInstrument = Chosen;
  }
  if (Flags.SetVolume) V.NoteVolume = S != nullptr ? S->Volume : (VolumeFallback <= 64 ? VolumeFallback : 0);
  if (VolumeOnly) return true;
  V.PendingInstrument = 0;

  if (!ITLike && Chosen != nullptr && (S != nullptr || DrivesMIDI(Chosen))) V.NewNoteAction = Chosen->NewNoteAction;

  // Volumes and panning.
  auto SetPanning = [&](int32_t Panning) {
    V.Panning = Panning;
    if (Type == ettIT && !QuadSurround) V.Surround = false;
  };
  if (S != nullptr && Chosen != nullptr) {
    V.SampleVolume = float(S->GlobalVolume) / 64.0f * (float(Chosen->GlobalVolume) / 128.0f);
    if (Chosen->PanningActive) SetPanning(Chosen->Panning);
  } else if (S != nullptr) {
    V.SampleVolume = float(S->GlobalVolume) / 64.0f;
  }
  if (S != nullptr && (S->PanningActive || Type == ettXM)) SetPanning(S->Panning);
  if (S == nullptr && DrivesMIDI(Chosen)) V.SampleVolume = float(Chosen->GlobalVolume) / 128.0f;

  // Envelope restarts.
  if (Flags.ResetEnvelopes) {
    const bool CellInstrument = V.Cell.Instrument != 0;
    bool Restart;
    bool Force;
    if (Type == ettIT) {
      Restart = V.EndPosition == 0 || (CellInstrument && Porta && CompatibleGxx) ||
                (CellInstrument && !Porta && OldEffects && (V.Fading || V.KeyOff));
      Force = Changed || V.KeyOff;
    } else {
      const bool FadedOut = V.Fading && V.FadeVolume == 0;
      Restart = !(Porta && Type == ettOXV && !CompatibleGxx && V.EndPosition != 0 && !FadedOut);
      Force = !ITLike || Changed || Chosen == nullptr || V.Fading || V.KeyOff;
    }
    if (Restart) {
      V.HardStart = true;
      V.ResetEnvelopes(Force, Chosen);
      if (!ITLike) RestartAutoVibrato(V);
    } else if (Chosen != nullptr && !Chosen->VolumeEnvelope.Enabled) {
      if (ITLike) {
        V.VolumeEnvPos = 0;
        V.EnvelopeModulators[0].DepthRamp = 0;
        V.EnvelopeModulators[0].Position = 0;
      } else {
        V.ResetEnvelopes(true, Chosen);
      }
    }
  }

  if (S == nullptr && !DrivesMIDI(Chosen)) {
    V.VoiceInstrument = nullptr;
    V.SampleVolume = 0.0f;
    return true;
  }

  if (Porta && S == V.Sample) {
    if ((Type == ettS3M || ITLike) && V.EndPosition != 0) return true;
    V.Fading = false;
    V.KeyOff = false;
    V.TakeSampleLoops(S, false);
  } else {
    V.Fading = false;
    V.KeyOff = false;
    V.VolumeEnvelopeOn = V.PanningEnvelopeOn = V.PitchEnvelopeOn = V.CutoffEnvelopeOn = V.ResonanceEnvelopeOn = false;
    V.EnvCutoffFactor = 256.0f;
    V.EnvResonanceOffset = 0.0f;
    V.TakeSampleLoops(S, S != V.Sample || Changed);
    if (Chosen != nullptr) {
      V.VolumeEnvelopeOn = Chosen->VolumeEnvelope.Enabled;
      V.PanningEnvelopeOn = Chosen->PanningEnvelope.Enabled;
      if (Type == ettIT || Type == ettMT2 || Type == ettOXV) V.PitchEnvelopeOn = Chosen->PitchEnvelope.Enabled;
      if (Type == ettMT2 || Type == ettOXV) V.CutoffEnvelopeOn = Chosen->FilterCutoffEnvelope.Enabled;
      if (Type == ettOXV) {
        V.ResonanceEnvelopeOn = Chosen->FilterResonanceEnvelope.Enabled;
        if ((Chosen->FilterType & 0x80) == 0) V.FilterType = Chosen->FilterType;
      }
      if (Type >= ettIT && Type <= ettQMM) {
        if (Type <= ettOXV && ((V.PitchEnvelopeOn && Chosen->PitchEnvelopeAsFilter) || V.CutoffEnvelopeOn) &&
            PlayResetFilterOnNote && !ITLike && V.TargetCutoff == 0.0f)
          V.TargetCutoff = 127.0f;
        ApplyInitialFilter(V, *Chosen);
      }
    }
    ClearSwings(V);
  }

  if (S == nullptr) {
    V.Sample = V.PlaySample = nullptr;
    V.EndPosition = 0;
    return true;
  }
  V.Sample = V.PlaySample = S;
  V.EndPosition = S->Length;
  V.LoopStart = S->LoopStart;
  V.LoopEnd = S->LoopEnd;
  V.Gapped = false;
  V.C5Speed = int32_t(std::min<uint32_t>(S->C5Speed, INT32_MAX));
  V.RelativeNote = S->RelativeNote;
  V.Finetune = S->FineTune;
  if (ITLike) RestartAutoVibrato(V);
  if (Type != ettXM) V.PortaTarget = 0;
  TakeActiveLoop(V, *S);
  if (FrameOf(V.Position) >= V.EndPosition) {
    if (Type == ettMOD) V.Position = uint64_t(V.LoopStart) << 32;
    else if (ITLike) V.Position = 0;
  }
  return true;
}

void TEngineTrack::NoteOn(TEngineChannel& V, int32_t Note, const TNoteOnFlags& Flags) {
  if (Note < 1 || Note > 255) return;
  const uint8_t Type = TrackType;
  const bool ITLike = IsITLike(Type);
  int32_t N = Note;
  V.LastNote = uint8_t(N);
  if (N <= 120) V.LastPlayedNote = uint8_t(N);
  TEngineSample* S = V.Sample;
  TEngineInstrument* I = V.VoiceInstrument;

  if (I != nullptr && N <= 120) {
    const uint16_t Slot = I->NoteMap.GetSample(N);
    if (Slot >= 1 && Slot < TEngineInstrument::MaxSlot) {
      S = GetSample(Slot);
    } else if (Type == ettIT && !DrivesMIDI(I)) {
      return;
    }
    if (ITLike) N = I->NoteMap.GetNote(N);
    if (SoloInstrument > 0 && SoloInstrument != int32_t(I->Index)) {
      N = 255;
      S = nullptr;
      I = nullptr;
    }
    ClearSustainLoop(V);
  }

  if (N >= 121) {
    if (N <= 253) {
      if (!ITLike) V.ApplyKeyOff();
      else if (InstrumentMode) V.Fading = true;
    } else if (N == 254) {
      V.ApplyKeyOff();
      V.Cut(true);
      if (InstrumentMode || !ITLike) V.NoteVolume = 0;
      V.FadeVolume = 0;
    } else {
      V.ApplyKeyOff();
    }
    if (Type == ettIT) {
      V.Note = 0;
      V.LastNote = 0;
      V.Key = 0;
      V.NoteSlideNote = 0;
    }
    return;
  }

  bool Porta = Flags.TonePortamento;
  if (!Porta && S != nullptr) {
    if (Type == ettXM || Type == ettMT2 || Type == ettMED) {
      V.RelativeNote = S->RelativeNote;
      V.Finetune = S->FineTune;
    }
    if (Type == ettIT) V.C5Speed = int32_t(std::min<uint32_t>(S->C5Speed, INT32_MAX));
  }
  if (Porta && V.Increment == 0) {
    if (Type == ettXM) V.Period = 0;
    if (Type == ettIT) Porta = false;
  }
  if (Type == ettMOD || Type == ettXM || Type == ettMT2 || Type == ettMED)
    N = std::clamp(N + V.RelativeNote, 12, 131);
  else
    N = std::clamp(N, 1, 132);
  V.Note = uint8_t(N);
  V.NoteSlideNote = N;
  if (!(Porta && !IsS3MFamily(Type))) V.PendingInstrument = 0;

  const int32_t P = GetPeriod(N, V.Finetune, V.C5Speed);
  if (S == nullptr) return;
  if (P == 0) {
    Porta = false;
  } else {
    if (!(Porta && V.Period != 0)) {
      V.Period = P;
      V.StruckPeriod = P;
    }
    if (Porta || Type != ettXM) V.PortaTarget = P;
  }
  if (!Porta || (V.EndPosition == 0 && Type != ettS3M)) {
    V.Sample = V.PlaySample = S;
    V.Finetune = S->FineTune;
    V.EndPosition = S->Length;
    V.Gapped = false;
    V.LoopStart = 0;
    V.LoopEnd = S->Length;
    V.TakeSampleLoops(S, true);
    if (!V.SustainLoopOn && V.LoopOn) {
      V.LoopStart = S->LoopStart;
      V.LoopEnd = S->LoopEnd;
    }
    TakeActiveLoop(V, *S);
    V.Position = 0;
    if (V.VibratoWave < 4) V.VibratoPos = ITLike && !OldEffects ? 16 : 0;
    if (Type != ettIT && V.TremoloWave < 4) V.TremoloPos = 0;
    if (FrameOf(V.Position) >= V.EndPosition)
      V.Position = (uint64_t(V.LoopStart) << 32) | (V.Position & 0xFFFFFFFFu);
  }

  // The fade restarts.
  const bool CellInstrument = V.Cell.Instrument != 0;
  const bool FadedOut = V.Fading && V.FadeVolume == 0;
  if (!(Porta && ITLike && !FadedOut && !(CellInstrument && CompatibleGxx))) {
    if (ITLike && FadedOut) {
      V.ResetEnvelopes(true, I);
      if (Type == ettOXV) RestartAutoVibrato(V);
      V.Fading = false;
      V.FadeVolume = 65536;
    }
    if (!(Porta && CompatibleGxx && !CellInstrument) &&
        (!(Type == ettXM || Type == ettMT2) || CellInstrument)) {
      V.Fading = false;
      V.FadeVolume = 65536;
    }
  }
  if (!(Porta && ITLike) || (CellInstrument && CompatibleGxx)) V.KeyOff = false;
  if (Porta) return;

  V.PeakMono = V.PeakLeft = V.PeakRight = 1.0f;
  V.HardStart = true;
  if (PlayResetFilterOnNote || LocalFilters) V.FilterRunning = false;
  if (Type != ettIT) {
    if (Type == ettXM) {
      V.TremorState = 32;
    } else {
      V.RetrigCount = 0;
      V.TremorState = 0;
    }
  }

  if (Flags.ResetNoteState) {
    ClearSwings(V);
    if (I != nullptr) {
      if (ITLike) V.NewNoteAction = I->NewNoteAction;
      V.ResetEnvelopes(false, I);
      if (ITLike) {
        V.VolumeSwing = DrawSwing(I->VolumeEnvelope.Swing);
        V.PanningSwing = DrawSwing(I->PanningEnvelope.Swing);
        if (Type == ettOXV) {
          V.PitchSwing = DrawSwing(I->PitchEnvelope.Swing);
          V.CutoffSwing = DrawSwing(I->FilterCutoffEnvelope.Swing);
          V.ResonanceSwing = DrawSwing(I->FilterResonanceEnvelope.Swing);
        }
      }
      RestartAutoVibrato(V);
      if (Type == ettIT) V.VibratoPos = 0;
    }
  }

  V.CurrentGainLeft = V.CurrentGainRight = 0.0f;

  if (I != nullptr) {
    const bool CutoffGiven = (I->FilterCutoff & 0x80) != 0;
    const bool ResonanceGiven = (I->FilterResonance & 0x80) != 0;
    ApplyInitialFilter(V, *I);
    const bool GlobalFilter = PlayResetFilterOnNote;
    bool Recompute = (GlobalFilter && !LocalFilters) || CutoffGiven ||
                     (ResonanceGiven && (V.FilterRunning || GlobalFilter));
    if (GlobalFilter && V.TargetResonance == 0.0f &&
        (((V.FilterType == 0 || V.FilterType == 16) && V.TargetCutoff == 127.0f) ||
         ((V.FilterType == 1 || V.FilterType == 17) && V.TargetCutoff == 0.0f)))
      Recompute = false;
    // A restart without a glide step; the instrument's own values glide in.
    if (Recompute) UpdateFilter(V, true, CutoffGiven, ResonanceGiven, false);
  } else {
    ClearSwings(V);
  }
}
