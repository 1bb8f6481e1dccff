// Note and instrument triggering: the instrument and sample a channel plays, its volumes, panning, loops, envelope and filter start values, and the note values (played notes, note fade, cut and off).
#include <algorithm>

#include "foundation/EngineFunctions.h"
#include "playback/EngineChannel.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineInstrument.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"

namespace {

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

// ---------------------------------------------------------------------------
// The steps of SetInstrument

// The instrument and sample a SetInstrument call settles on.
struct TInstrumentChoice {
  TEngineInstrument* Instrument = nullptr;
  TEngineSample* Sample = nullptr;
  int32_t VolumeFallback = 255; // the note volume without a sample, used when 64 or less
  bool Changed = false;         // another instrument than the voice's (IT-like: or a voice at rest)
};

// The instrument of number Number in instrument mode; nil outside it and while
// another instrument is the solo one.
TEngineInstrument* InstrumentOfNumber(const TEngineTrack& Song, int32_t Number) {
  if (Song.InstrumentMode && Song.Behaviours().UsesInstruments &&
      !(Song.SoloInstrument > 0 && Song.SoloInstrument != Number))
    return Song.GetInstrument(Number);
  return nullptr;
}

// The sample for the voice's key: through the instrument's key map, else the
// sample of the same number; a MIDI or plugin instrument without one gets the
// fallback volume 64. False when SetInstrument ends here.
bool ChooseSample(const TEngineTrack& Song, TEngineChannel& V, int32_t Number, bool Porta, TInstrumentChoice& C) {
  const TEngineTrackBehaviours& B = Song.Behaviours();
  TEngineSample* const Fallback = Song.GetSample(Number);
  const int32_t K = V.Key;
  if (V.NoInstrumentMode) {
    C.Instrument = nullptr;
    C.Sample = Fallback;
  } else if (C.Instrument == nullptr || K == 0 || K > 128) {
    if (Song.InstrumentMode && B.InstrumentWithoutSampleIsSilent) {
      if (K > 253) return false;
      if (B.ITLike && (C.Instrument == nullptr || DrivesMIDI(C.Instrument))) {
        V.VoiceInstrument = nullptr;
        V.PendingInstrument = 0;
        return false;
      }
      C.Sample = nullptr;
    } else {
      C.Sample = Fallback;
    }
  } else if (Porta && B.TonePortamentoKeepsSample && C.Instrument == V.VoiceInstrument && V.Sample != nullptr &&
             V.Sample->DataSize > 0) {
    C.Sample = V.Sample; // the slide keeps its sample
  } else {
    const TEngineInstrument* const Chosen = C.Instrument;
    const uint16_t Slot = Chosen->NoteMap.GetSample(K);
    if (Slot == 0 && B.ITLike && !DrivesMIDI(Chosen)) {
      V.VoiceInstrument = nullptr;
      return false;
    }
    if (Chosen->NoteMap.GetNote(K) > 253) return false;
    ClearSustainLoop(V);
    if (Slot >= 1 && Slot < TEngineInstrument::MaxSlot) {
      C.Sample = Song.GetSample(Slot);
    } else if (DrivesMIDI(Chosen) || (B.PluginInstruments && Song.ModularManager &&
                                      Song.ModularManager->FindPluginOperatorByNumber(Chosen->PluginOperator))) {
      C.VolumeFallback = 64;
    }
  }
  if (B.NoSamples) C.Sample = nullptr;
  return true;
}

// The voice takes the choice (under tone portamento XM keeps its instrument,
// and the XM family changes only the volume for another sample of the same
// instrument), with the note volume and the new-note action. False when only
// the volume changes.
bool TakeInstrument(const TEngineTrack& Song, TEngineChannel& V, const TEngineTrack::TSetInstrumentFlags& Flags,
                    TInstrumentChoice& C) {
  const TEngineTrackBehaviours& B = Song.Behaviours();
  const bool Porta = Flags.TonePortamento;
  C.Changed = C.Instrument != V.VoiceInstrument || (B.ITLike && V.Increment == 0);
  const bool VolumeOnly =
      Porta && B.PortamentoChangesVolumeOnly && C.Instrument == V.VoiceInstrument && C.Sample != V.Sample;
  if (B.PortamentoKeepsInstrument && Porta && C.Instrument != V.VoiceInstrument) {
    C.Instrument = V.VoiceInstrument;
    C.Sample = V.Sample;
    C.Changed = false;
  } else {
    V.VoiceInstrument = C.Instrument;
  }
  const TEngineSample* const S = C.Sample;
  if (Flags.SetVolume) V.NoteVolume = S != nullptr ? S->Volume : (C.VolumeFallback <= 64 ? C.VolumeFallback : 0);
  if (VolumeOnly) return false;
  V.PendingInstrument = 0;

  const TEngineInstrument* const Chosen = C.Instrument;
  if (!B.ITLike && Chosen != nullptr && (S != nullptr || DrivesMIDI(Chosen))) V.NewNoteAction = Chosen->NewNoteAction;
  return true;
}

// The sample and instrument global volumes and the panning they give.
void TakeVolumesAndPanning(const TEngineTrack& Song, TEngineChannel& V, const TInstrumentChoice& C) {
  const TEngineSample* const S = C.Sample;
  const TEngineInstrument* const Chosen = C.Instrument;
  auto SetPanning = [&](int32_t Panning) {
    V.Panning = Panning;
    if (Song.Behaviours().PanningClearsSurround && !Song.QuadSurround) V.Surround = false;
  };
  if (S != nullptr && Chosen != nullptr) {
    V.SampleVolume = float(S->GlobalVolume) / 64.0f * (float(Chosen->GlobalVolume) / 128.0f);
    if (Chosen->PanningActive) SetPanning(Chosen->Panning);
  } else if (S != nullptr) {
    V.SampleVolume = float(S->GlobalVolume) / 64.0f;
  }
  if (S != nullptr && (S->PanningActive || Song.Behaviours().SamplePanningAlways)) SetPanning(S->Panning);
  if (S == nullptr && DrivesMIDI(Chosen)) V.SampleVolume = float(Chosen->GlobalVolume) / 128.0f;
}

// The envelope restarts an instrument number asks for.
void RestartInstrumentEnvelopes(const TEngineTrack& Song, TEngineChannel& V, bool Porta, const TInstrumentChoice& C) {
  const TEngineTrackBehaviours& B = Song.Behaviours();
  const TEngineInstrument* const Chosen = C.Instrument;
  const bool CellInstrument = V.Cell.Instrument != 0;
  bool Restart;
  bool Force;
  if (B.ITEnvelopeRestart) {
    Restart = V.EndPosition == 0 || (CellInstrument && Porta && Song.CompatibleGxx) ||
              (CellInstrument && !Porta && Song.OldEffects && (V.Fading || V.KeyOff));
    Force = C.Changed || V.KeyOff;
  } else {
    const bool FadedOut = V.Fading && V.FadeVolume == 0;
    Restart = !(Porta && B.PortamentoKeepsEnvelopes && !Song.CompatibleGxx && V.EndPosition != 0 && !FadedOut);
    Force = !B.ITLike || C.Changed || Chosen == nullptr || V.Fading || V.KeyOff;
  }
  if (Restart) {
    V.HardStart = true;
    V.ResetEnvelopes(Force, Chosen);
    if (!B.ITLike) RestartAutoVibrato(V);
  } else if (Chosen != nullptr && !Chosen->VolumeEnvelope.Enabled) {
    if (B.ITLike) {
      V.VolumeEnvPos = 0;
      V.EnvelopeModulators[0].DepthRamp = 0;
      V.EnvelopeModulators[0].Position = 0;
    } else {
      V.ResetEnvelopes(true, Chosen);
    }
  }
}

// The note's switches: loops, and for a new sample or instrument the envelope
// switches, filter kind and initial filter values. False when a tone
// portamento on the same sample leaves a sounding note alone.
bool TakeNoteSwitches(const TEngineTrack& Song, TEngineChannel& V, bool Porta, const TInstrumentChoice& C) {
  const TEngineTrackBehaviours& B = Song.Behaviours();
  TEngineSample* const S = C.Sample;
  const TEngineInstrument* const Chosen = C.Instrument;
  if (Porta && S == V.Sample) {
    if (B.PortamentoKeepsSoundingNote && V.EndPosition != 0) return false;
    V.Fading = false;
    V.KeyOff = false;
    V.TakeSampleLoops(S, false);
    return true;
  }
  V.Fading = false;
  V.KeyOff = false;
  V.VolumeEnvelopeOn = V.PanningEnvelopeOn = V.PitchEnvelopeOn = V.CutoffEnvelopeOn = V.ResonanceEnvelopeOn = false;
  V.EnvCutoffFactor = 256.0f;
  V.EnvResonanceOffset = 0.0f;
  V.TakeSampleLoops(S, S != V.Sample || C.Changed);
  if (Chosen != nullptr) {
    V.VolumeEnvelopeOn = Chosen->VolumeEnvelope.Enabled;
    V.PanningEnvelopeOn = Chosen->PanningEnvelope.Enabled;
    if (B.PitchEnvelopes) V.PitchEnvelopeOn = Chosen->PitchEnvelope.Enabled;
    if (B.CutoffEnvelopes) V.CutoffEnvelopeOn = Chosen->FilterCutoffEnvelope.Enabled;
    if (B.ResonanceEnvelopesAndFilterKinds) {
      V.ResonanceEnvelopeOn = Chosen->FilterResonanceEnvelope.Enabled;
      if ((Chosen->FilterType & 0x80) == 0) V.FilterType = Chosen->FilterType;
    }
    if (B.InstrumentFilters) {
      const bool FilterEnvelope = (V.PitchEnvelopeOn && Chosen->PitchEnvelopeAsFilter) || V.CutoffEnvelopeOn;
      if (B.FilterEnvelopeOpensClosedCutoff && FilterEnvelope && Song.PlayResetFilterOnNote && V.TargetCutoff == 0.0f)
        V.TargetCutoff = 127.0f;
      ApplyInitialFilter(V, *Chosen);
    }
  }
  ClearSwings(V);
  return true;
}

// The voice takes the sample: bounds, loops, tuning, and a position past the
// new end moved back.
void TakeSample(const TEngineTrack& Song, TEngineChannel& V, TEngineSample* S) {
  const TEngineTrackBehaviours& B = Song.Behaviours();
  if (S == nullptr) {
    V.Sample = V.PlaySample = nullptr;
    V.EndPosition = 0;
    return;
  }
  V.Sample = V.PlaySample = S;
  V.EndPosition = S->Length;
  V.LoopStart = S->LoopStart;
  V.LoopEnd = S->LoopEnd;
  V.Gapped = false;
  V.C5Speed = int32_t(std::min<uint32_t>(S->C5Speed, INT32_MAX));
  V.RelativeNote = S->RelativeNote;
  V.Finetune = S->FineTune;
  if (B.ITLike) RestartAutoVibrato(V);
  if (!B.InstrumentKeepsPortaTarget) V.PortaTarget = 0;
  TakeActiveLoop(V, *S);
  if (FrameOf(V.Position) >= V.EndPosition) {
    if (B.PastEndToLoopStart) V.Position = uint64_t(V.LoopStart) << 32;
    else if (B.ITLike) V.Position = 0;
  }
}

// ---------------------------------------------------------------------------
// The steps of NoteOn

// A played note through the voice's instrument: the key map's sample and, in
// IT-like songs, its note; while another instrument is the solo one the note
// becomes a note off. False when an IT instrument maps no sample and drives no
// MIDI: the note is dropped.
bool MapNote(const TEngineTrack& Song, TEngineChannel& V, int32_t& N, TEngineSample*& S, TEngineInstrument*& I) {
  const TEngineTrackBehaviours& B = Song.Behaviours();
  if (I == nullptr || N > 120) return true;
  const uint16_t Slot = I->NoteMap.GetSample(N);
  if (Slot >= 1 && Slot < TEngineInstrument::MaxSlot) {
    S = Song.GetSample(Slot);
  } else if (B.NoteNeedsMappedSample && !DrivesMIDI(I)) {
    return false;
  }
  if (B.ITLike) N = I->NoteMap.GetNote(N);
  if (Song.SoloInstrument > 0 && Song.SoloInstrument != int32_t(I->Index)) {
    N = 255;
    S = nullptr;
    I = nullptr;
  }
  ClearSustainLoop(V);
  return true;
}

// A note fade (121..253), cut (254) or off (255).
void EndNote(const TEngineTrack& Song, TEngineChannel& V, int32_t N) {
  const TEngineTrackBehaviours& B = Song.Behaviours();
  if (N <= 253) {
    if (!B.ITLike) V.ApplyKeyOff();
    else if (Song.InstrumentMode) V.Fading = true;
  } else if (N == 254) {
    V.ApplyKeyOff();
    V.Cut(true);
    if (Song.InstrumentMode || !B.ITLike) V.NoteVolume = 0;
    V.FadeVolume = 0;
  } else {
    V.ApplyKeyOff();
  }
  if (B.NoteEndClearsNote) {
    V.Note = 0;
    V.LastNote = 0;
    V.Key = 0;
    V.NoteSlideNote = 0;
  }
}

// The note value a played note sounds at, with the sample's tuning. A tone
// portamento from a voice at rest may end here (Porta cleared).
int32_t TakeNoteValue(const TEngineTrack& Song, TEngineChannel& V, int32_t N, const TEngineSample* S, bool& Porta) {
  const TEngineTrackBehaviours& B = Song.Behaviours();
  if (!Porta && S != nullptr) {
    if (B.NoteTakesSampleTuning) {
      V.RelativeNote = S->RelativeNote;
      V.Finetune = S->FineTune;
    }
    if (B.NoteTakesC5Speed) V.C5Speed = int32_t(std::min<uint32_t>(S->C5Speed, INT32_MAX));
  }
  if (Porta && V.Increment == 0) {
    if (B.PortamentoFromSilenceResetsPeriod) V.Period = 0;
    if (B.PortamentoFromSilenceStrikes) Porta = false;
  }
  if (B.NoteRangeRelative) return std::clamp(N + V.RelativeNote, 12, 131);
  return std::clamp(N, 1, 132);
}

// The note strikes the sample from its start: bounds, loops and the
// oscillators' positions.
void StartSample(const TEngineTrack& Song, TEngineChannel& V, TEngineSample* S) {
  const TEngineTrackBehaviours& B = Song.Behaviours();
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
  if (V.VibratoWave < 4) V.VibratoPos = B.ITLike && !Song.OldEffects ? 16 : 0;
  if (!B.NoteKeepsTremoloPosition && V.TremoloWave < 4) V.TremoloPos = 0;
  if (FrameOf(V.Position) >= V.EndPosition)
    V.Position = (uint64_t(V.LoopStart) << 32) | (V.Position & 0xFFFFFFFFu);
}

// The fade starts again, and the envelopes of an IT-like note that had faded
// out, unless a tone portamento carries the sounding note on.
void RestartFade(const TEngineTrack& Song, TEngineChannel& V, bool Porta, const TEngineInstrument* I) {
  const TEngineTrackBehaviours& B = Song.Behaviours();
  const bool CellInstrument = V.Cell.Instrument != 0;
  const bool FadedOut = V.Fading && V.FadeVolume == 0;
  if (Porta && B.ITLike && !FadedOut && !(CellInstrument && Song.CompatibleGxx)) return;
  if (B.ITLike && FadedOut) {
    V.ResetEnvelopes(true, I);
    if (B.FadedNoteRestartsAutoVibrato) RestartAutoVibrato(V);
    V.Fading = false;
    V.FadeVolume = 65536;
  }
  if (!(Porta && Song.CompatibleGxx && !CellInstrument) && (!B.FadeRestartsOnlyWithInstrument || CellInstrument)) {
    V.Fading = false;
    V.FadeVolume = 65536;
  }
}

// A struck note's fresh state: swings drawn, the instrument's new-note action
// (IT-like), envelopes and auto-vibrato restarted.
void RestartNoteState(const TEngineTrack& Song, TEngineChannel& V, const TEngineInstrument* I) {
  const TEngineTrackBehaviours& B = Song.Behaviours();
  ClearSwings(V);
  if (I == nullptr) return;
  if (B.ITLike) V.NewNoteAction = I->NewNoteAction;
  V.ResetEnvelopes(false, I);
  if (B.ITLike) {
    V.VolumeSwing = DrawSwing(I->VolumeEnvelope.Swing);
    V.PanningSwing = DrawSwing(I->PanningEnvelope.Swing);
    if (B.FilterAndPitchSwings) {
      V.PitchSwing = DrawSwing(I->PitchEnvelope.Swing);
      V.CutoffSwing = DrawSwing(I->FilterCutoffEnvelope.Swing);
      V.ResonanceSwing = DrawSwing(I->FilterResonanceEnvelope.Swing);
    }
  }
  RestartAutoVibrato(V);
  if (B.NoteResetsVibratoPosition) V.VibratoPos = 0;
}

// The instrument's initial filter values, and the filter recomputed when they
// or the song's filter reset ask for it.
void StartInstrumentFilter(TEngineTrack& Song, TEngineChannel& V, const TEngineInstrument& I) {
  const bool CutoffGiven = (I.FilterCutoff & 0x80) != 0;
  const bool ResonanceGiven = (I.FilterResonance & 0x80) != 0;
  ApplyInitialFilter(V, I);
  const bool GlobalFilter = Song.PlayResetFilterOnNote;
  bool Recompute = (GlobalFilter && !Song.LocalFilters) || CutoffGiven ||
                   (ResonanceGiven && (V.FilterRunning || GlobalFilter));
  if (GlobalFilter && V.TargetResonance == 0.0f &&
      (((V.FilterType == 0 || V.FilterType == 16) && V.TargetCutoff == 127.0f) ||
       ((V.FilterType == 1 || V.FilterType == 17) && V.TargetCutoff == 0.0f)))
    Recompute = false;
  // A restart without a glide step; the instrument's own values glide in.
  if (Recompute) Song.UpdateFilter(V, true, CutoffGiven, ResonanceGiven, false);
}

} // namespace

bool TEngineTrack::SetInstrument(TEngineChannel& V, int32_t Number, const TSetInstrumentFlags& Flags) {
  if (Number < 1 || Number >= TEngineInstrument::MaxSlot) return true;
  const bool Porta = Flags.TonePortamento;
  TInstrumentChoice C;
  C.Instrument = InstrumentOfNumber(*this, Number);
  if (Behaviours().InstrumentNeedsKey && V.Key == 0) return true;
  V.Instrument = C.Instrument;
  if (!ChooseSample(*this, V, Number, Porta, C)) return true;
  if (!TakeInstrument(*this, V, Flags, C)) return true;
  TakeVolumesAndPanning(*this, V, C);
  if (Flags.ResetEnvelopes) RestartInstrumentEnvelopes(*this, V, Porta, C);
  if (C.Sample == nullptr && !DrivesMIDI(C.Instrument)) {
    V.VoiceInstrument = nullptr;
    V.SampleVolume = 0.0f;
    return true;
  }
  if (!TakeNoteSwitches(*this, V, Porta, C)) return true;
  TakeSample(*this, V, C.Sample);
  return true;
}

void TEngineTrack::NoteOn(TEngineChannel& V, int32_t Note, const TNoteOnFlags& Flags) {
  if (Note < 1 || Note > 255) return;
  const TEngineTrackBehaviours& B = Behaviours();
  int32_t N = Note;
  V.LastNote = uint8_t(N);
  if (N <= 120) V.LastPlayedNote = uint8_t(N);
  TEngineSample* S = V.Sample;
  TEngineInstrument* I = V.VoiceInstrument;
  if (!MapNote(*this, V, N, S, I)) return;
  if (N >= 121) {
    EndNote(*this, V, N);
    return;
  }

  bool Porta = Flags.TonePortamento;
  N = TakeNoteValue(*this, V, N, S, Porta);
  V.Note = uint8_t(N);
  V.NoteSlideNote = N;
  if (!(Porta && !B.PortamentoClearsPendingInstrument)) V.PendingInstrument = 0;

  const int32_t P = GetPeriod(N, V.Finetune, V.C5Speed);
  if (S == nullptr) return;
  if (P == 0) {
    Porta = false;
  } else {
    if (!(Porta && V.Period != 0)) {
      V.Period = P;
      V.StruckPeriod = P;
    }
    if (Porta || !B.NoteSetsPortaTargetOnlyWithPortamento) V.PortaTarget = P;
  }
  if (!Porta || (V.EndPosition == 0 && !B.PortamentoKeepsEndedNote)) StartSample(*this, V, S);

  RestartFade(*this, V, Porta, I);
  const bool CellInstrument = V.Cell.Instrument != 0;
  if (!(Porta && B.ITLike) || (CellInstrument && CompatibleGxx)) V.KeyOff = false;
  if (Porta) return;

  V.PeakMono = V.PeakLeft = V.PeakRight = 1.0f;
  V.HardStart = true;
  if (PlayResetFilterOnNote || LocalFilters) V.FilterRunning = false;
  if (!B.NoteKeepsRetriggerAndTremor) {
    if (B.NoteStartsTremorOn) {
      V.TremorState = 32;
    } else {
      V.RetrigCount = 0;
      V.TremorState = 0;
    }
  }
  if (Flags.ResetNoteState) RestartNoteState(*this, V, I);
  V.CurrentGainLeft = V.CurrentGainRight = 0.0f;
  if (I != nullptr)
    StartInstrumentFilter(*this, V, *I);
  else
    ClearSwings(V);
}
