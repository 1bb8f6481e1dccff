// Row processing: each channel's cell of the current row on every tick, the note delay, the note and instrument rules by song type, the immediate columns, and the hand-over to the effect and volume-column commands.
#include <algorithm>
#include <cstdlib>

#include "playback/EngineChannel.h"
#include "playback/EngineTrackEffects.h"
#include "playback/EngineTrackRow.h"
#include "playback/EngineTrackRowChannels.h"
#include "song/EngineEffects.h"
#include "song/EngineInstrument.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"

namespace {

// A muted S3M channel still strikes its notes, but runs no effects or
// columns: the S3M player skipped muted channels' effects.
bool IsMutedS3M(const TEngineTrack& Track, const TEngineChannel& Channel) {
  return Track.Behaviours().MutedChannelsRunNoEffects && Channel.Muted;
}

bool IsExtendedCommand(int32_t Effect) { return Effect == fxS3MExtended || Effect == fxMODExtended; }

// S3M/IT family: an extended command without parameter repeats the last one
// the channel was given.
void ApplyExtendedCommandMemory(TEngineChannel& Channel, int32_t Effect, int32_t& Parameter) {
  if (!IsExtendedCommand(Effect)) return;
  Parameter = EngineTrackEffects::Remember(Channel.EffectMemory[TEngineChannel::MemoryExtendedCommand], Parameter);
}

// An IT (or own-format) note delay that reaches the end of the row drops the
// note: only the instrument or sample the row names is taken over.
void TakeDroppedInstrument(const TEngineTrack& Track, TEngineChannel& Channel, int32_t Instrument) {
  if (Instrument == 0 || Instrument >= TEngineInstrument::MaxSlot) return;
  if (!Track.InstrumentMode || Track.InstrumentCount == 0)
    Channel.Sample = Track.GetSample(Instrument);
  else
    Channel.VoiceInstrument = Track.GetInstrument(Instrument);
}

// The tick on which the row's note part fires. False when the channel does
// nothing more on this tick (a delay past the row's end in IT and the own
// format, past the speed in XM).
bool TakeNoteDelay(const TEngineTrack& Track, TEngineChannel& Channel, int32_t Effect, TEngineChannelRow& Row) {
  const TEngineTrackBehaviours& B = Track.Behaviours();
  if (IsExtendedCommand(Effect) && (Row.Parameter >> 4) == 0xD) {
    int32_t Delay = Row.Parameter & 15;
    // SD0: never in S3M, one tick late in IT.
    if (Delay == 0) Delay = B.NoteDelayZeroNever ? 0xFFFF : (B.NoteDelayZeroIsOne ? 1 : 0);
    Row.NoteDelay = Delay;
    if (B.NoteDelayPastRowDropsNote && Delay != 0 && Delay >= Track.GetTicksPerRow()) {
      TakeDroppedInstrument(Track, Channel, Row.Instrument);
      return false;
    }
    if (B.NoteDelayPastSpeedSkipsRow && Delay >= Track.Speed) return false;
  } else if (Effect == fxOffsetDelay || Effect == fxDrumDelay) {
    Row.NoteDelay = Row.FullParameter & 0xFF;
  }
  return true;
}

// XM counts the delay over the pattern-delay repetitions; the others count it
// in each repetition, and the S3M/IT family strikes an undelayed note only on
// the row's first pass.
bool NoteFires(const TEngineTrack& Track, int32_t Delay) {
  if (Track.Behaviours().NoteDelayCountsOverRepetitions) return Track.TickCounter == Delay;
  if (Track.RowTick != Delay) return false;
  return !Track.Behaviours().UndelayedNoteOnFirstPassOnly || Delay != 0 || Track.IsNewRow;
}

// XM: a note that the sample's relative note moves outside the playable range
// is ignored, and K00 drops the row's note and instrument.
void CheckXMNoteRange(const TEngineTrack& Track, const TEngineChannel& Channel, int32_t Effect,
                      TEngineChannelRow& Row) {
  if (Row.Note >= 1 && Row.Note <= 119) {
    int32_t Relative = Channel.RelativeNote;
    if (Row.Instrument != 0 && !Row.Portamento) {
      int32_t SampleNumber = 0;
      if (Track.InstrumentMode) {
        const TEngineInstrument* Instrument =
            Row.Instrument <= Track.InstrumentCount ? Track.GetInstrument(Row.Instrument) : nullptr;
        if (Instrument != nullptr) SampleNumber = Instrument->NoteMap.GetSample(Row.Note);
      } else {
        SampleNumber = Row.Instrument;
      }
      const TEngineSample* Sample =
          SampleNumber >= 1 && SampleNumber <= Track.SampleCount ? Track.GetSample(SampleNumber) : nullptr;
      if (Sample != nullptr) Relative = Sample->RelativeNote;
    }
    const int32_t Sum = Row.Note + Relative;
    if (Sum < 12 || Sum > 131) Row.Note = 0;
  }
  if (Effect == fxKeyOff && Row.Parameter == 0) {
    Row.Note = 0;
    Row.Instrument = 0;
  }
}

// The working flags of one struck row.
struct TStrikeFlags {
  bool InstrumentOnly = false; // an instrument number without a note
  bool TakeDefaults = false;   // XM: the sample's default volume and panning
  bool KeepInstrument = false; // the instrument number survives an instrument-only row
};

// XM family note-off and XM delayed notes. A note-off on a voice without a
// volume envelope silences it at once (XM: unless the cell sets the volume); a
// delayed XM note counts as an instrument-only row that strikes the note.
void ApplyXMNoteRules(const TEngineTrack& Track, TEngineChannel& Channel, int32_t Effect, TEngineChannelRow& Row,
                      TStrikeFlags& Flags) {
  const TEngineTrackBehaviours& B = Track.Behaviours();
  const TEngineChannelCell& Cell = Channel.Cell;
  // XM: an instrument number, a set-volume value of the volume column or the
  // volume effect keeps the note sounding; other volume-column commands do not.
  const bool Bare =
      !B.NoteOffNeedsBareCell || (Cell.Instrument == 0 && Cell.VolumeCommand != vcVolume && Effect != fxVolume);
  const TEngineInstrument* Instrument = Channel.VoiceInstrument;
  if (Row.Note == 255 && Bare && (Instrument == nullptr || !Instrument->VolumeEnvelope.Enabled)) {
    Channel.NoteVolume = 0;
    Channel.HardStart = true;
    Row.Note = 0;
    Row.Instrument = 0;
    Flags.InstrumentOnly = false;
    return;
  }
  if (!B.DelayedNoteIsInstrumentOnly || Track.IsNewRow) return;
  Flags.InstrumentOnly = true;
  Row.Portamento = false;
  if (Row.Note == 0) Row.Note = int32_t(Channel.Note) - Channel.RelativeNote;
  if (Row.Note < 254) {
    Flags.TakeDefaults = false;
    Flags.KeepInstrument = true;
  } else {
    Row.Note = 0;
    Flags.TakeDefaults = true;
    Flags.KeepInstrument = false;
  }
}

// XM: an instrument number takes the default volume and panning of its sample
// (with a note, the note's instrument sets the panning).
void TakeSampleDefaults(const TEngineTrack& Track, TEngineChannel& Channel, const TEngineChannelRow& Row,
                        const TStrikeFlags& Flags) {
  TEngineSample* Sample = nullptr;
  if (Track.InstrumentMode)
    Sample = Channel.Sample;
  else if (Row.Instrument <= Track.SampleCount)
    Sample = Track.GetSample(Row.Instrument);
  if (Sample == nullptr) return;
  Channel.NoteVolume = Sample->Volume;
  if (Flags.TakeDefaults) {
    Channel.SamplePanning = Sample->PanningActive;
    if (Flags.InstrumentOnly && Track.Behaviours().InstrumentAloneSetsPanning) Channel.Panning = Sample->Panning;
    // The tremor counts its phases again from the start, as after a new note.
    if (Track.Behaviours().InstrumentTakesSampleDefaults) Channel.TremorState = 32;
  }
}

// MOD family and S3M: a sample number without a note sets the sample's default
// volume at once; the sample itself waits for the next note.
void TakeSampleVolume(const TEngineTrack& Track, TEngineChannel& Channel, int32_t Number) {
  const TEngineSample* Sample = Number <= Track.SampleCount ? Track.GetSample(Number) : nullptr;
  if (Sample != nullptr) Channel.NoteVolume = Sample->Volume;
}

// An instrument number alone: IT strikes the last note again when the number
// names another instrument (or sample); the XM family restarts envelopes and
// fade without a note.
void ApplyInstrumentOnly(const TEngineTrack& Track, TEngineChannel& Channel, TEngineChannelRow& Row,
                         const TStrikeFlags& Flags) {
  const TEngineTrackBehaviours& B = Track.Behaviours();
  if (B.InstrumentAloneRestrikes && Row.Instrument < TEngineInstrument::MaxSlot) {
    const bool Other = Track.InstrumentMode ? Track.GetInstrument(Row.Instrument) != Channel.VoiceInstrument
                                            : Track.GetSample(Row.Instrument) != Channel.PlaySample;
    if (Other) Row.Note = Channel.Note;
  }
  if (Track.InstrumentMode && B.XMFamily) {
    Channel.HardStart = true;
    Channel.VolumeEnvPos = Channel.PanningEnvPos = Channel.PitchEnvPos = 0;
    Channel.AutoVibratoTick = Channel.AutoVibratoDepth = Channel.AutoVibratoPos = 0;
    Channel.Fading = false;
    Channel.FadeVolume = 65536;
  }
  if (!Flags.KeepInstrument) Row.Instrument = 0;
}

// Instrument and note of the row onto the voice.
void TriggerNote(TEngineTrack& Track, TEngineChannel& Channel, TEngineChannelRow& Row) {
  const TEngineTrackBehaviours& B = Track.Behaviours();
  const bool XMFamily = B.XMFamily;
  if (Row.Instrument > 511 || Row.Note > 252) Row.Instrument = 0;
  if (Row.Note >= 1 && Row.Note <= 128) {
    Channel.Key = Channel.DisplayKey = uint8_t(Row.Note);
    if (!Row.Portamento) Track.ApplyNewNoteAction(Channel, Row.Instrument, Row.Note, false);
  }
  if (Row.Note != 0) {
    // Panning, cut-off and resonance set while no note sounded wait for one.
    if (Channel.PendingPanning >= 0) Channel.Panning = Channel.PendingPanning;
    if (Channel.PendingCutoff >= 0) Channel.TargetCutoff = float(Channel.PendingCutoff);
    if (Channel.PendingResonance >= 0) Channel.TargetResonance = float(Channel.PendingResonance);
    Channel.PendingPanning = Channel.PendingCutoff = Channel.PendingResonance = -1;
  }
  if (Row.Instrument != 0) {
    const TEngineSample* Before = Channel.Sample;
    Track.SetInstrument(Channel, Row.Instrument,
                        {.TonePortamento = Row.Portamento, .SetVolume = true, .ResetEnvelopes = true});
    Channel.PendingInstrument = 0;
    if (Channel.Sample != Before && Row.Note >= 1 && Row.Note <= 120) {
      // A new sample under a tone portamento: IT restarts it, the others strike it.
      if (B.NewSampleRestartsPosition)
        Channel.Position = 0;
      else if (B.NewSampleStrikesUnderPortamento)
        Row.Portamento = false;
    }
  }
  if (Row.Note == 0) return;
  if (Row.Instrument == 0 && Channel.PendingInstrument != 0 && Row.Note < 121) {
    Track.SetInstrument(Channel, Channel.PendingInstrument,
                        {.TonePortamento = Row.Portamento, .SetVolume = false, .ResetEnvelopes = !XMFamily});
    Channel.PendingInstrument = 0;
  }
  Track.NoteOn(Channel, Row.Note, {.TonePortamento = Row.Portamento, .ResetNoteState = !XMFamily});
  if (XMFamily && Row.Portamento && Row.Instrument != 0) {
    Channel.HardStart = true;
    Channel.ResetEnvelopes(true, nullptr);
    Channel.AutoVibratoTick = Channel.AutoVibratoDepth = Channel.AutoVibratoPos = 0;
  }
}

// The volume column's set-volume and set-panning act with the note.
void ApplyImmediateVolumeColumn(const TEngineTrack& Track, TEngineChannel& Channel, const TEngineChannelRow& Row) {
  if (Row.VolumeCommand == vcVolume) {
    Channel.NoteVolume = std::min<int32_t>(Row.VolumeValue, 64) * 4;
    Channel.HardStart = true;
  } else if (Row.VolumeCommand == vcPanning) {
    Channel.Surround = false;
    Channel.Panning = std::min<int32_t>(Row.VolumeValue, 64) * 4;
    Channel.HardStart = true;
    if (Track.Behaviours().PanningClearsSwing) Channel.PanningSwing = 0;
  }
}

// The note part of the row: instrument, note and the immediate columns.
void StrikeRow(TEngineTrack& Track, TEngineChannel& Channel, int32_t Effect, TEngineChannelRow& Row) {
  const TEngineTrackBehaviours& B = Track.Behaviours();
  Track.SendChannelMIDI(Channel, true);
  if (Row.Instrument != 0) Channel.PendingInstrument = uint16_t(Row.Instrument);
  if (B.ChecksNoteRange) CheckXMNoteRange(Track, Channel, Effect, Row);

  TStrikeFlags Flags;
  Flags.InstrumentOnly = Row.Note == 0 && Row.Instrument != 0;
  Flags.TakeDefaults = B.InstrumentTakesSampleDefaults && Row.Instrument != 0;
  Flags.KeepInstrument = B.InstrumentAloneKeepsNumber;
  if (B.NoteOffSilencesWithoutEnvelope) ApplyXMNoteRules(Track, Channel, Effect, Row, Flags);
  // A delayed XM note takes the sample's defaults only where the cell names an instrument.
  if (((Flags.InstrumentOnly && B.InstrumentTakesSampleDefaults) || Flags.TakeDefaults) && Row.Instrument != 0)
    TakeSampleDefaults(Track, Channel, Row, Flags);
  if (Flags.InstrumentOnly && B.SampleAloneSetsVolume) TakeSampleVolume(Track, Channel, Row.Instrument);
  if (Flags.InstrumentOnly) ApplyInstrumentOnly(Track, Channel, Row, Flags);

  TriggerNote(Track, Channel, Row);
  ApplyImmediateVolumeColumn(Track, Channel, Row);
  if (!IsMutedS3M(Track, Channel)) EngineTrack::ApplyNoteColumns(Track, Channel);
}

// S3M keeps one parameter memory for all its effects: every non-zero
// parameter becomes the memory of the slides, tremor, arpeggio, retrigger and
// the tremolo.
void ShareS3MMemory(TEngineChannel& Channel, int32_t Parameter) {
  const uint8_t Value = uint8_t(Parameter);
  if (Value == 0) return;
  Channel.EffectMemory[TEngineChannel::MemoryVolumeSlide] = Value;
  Channel.EffectMemory[TEngineChannel::MemoryPortamento] = Value;
  Channel.TremorParameter = Value;
  Channel.EffectMemory[TEngineChannel::MemoryArpeggio] = Value;
  Channel.EffectMemory[TEngineChannel::MemoryRetrigger] = Value;
  Channel.TremoloDepth = uint8_t((Value & 15) * 4);
  Channel.TremoloSpeed = uint8_t(Value >> 4);
}

// The row's effect, which the MIDI translation reads, from the row's first
// tick on. Tremor, arpeggio and retrigger drive the per-tick update and are
// left to their commands, which set them only when they take effect.
void TakeActiveEffect(TEngineChannel& Channel, int32_t Effect) {
  const bool SetByCommand = Effect == fxTremor || Effect == fxArpeggio || Effect == fxRetrigger;
  Channel.ActiveEffect = Effect <= 0xFF && !SetByCommand ? uint8_t(Effect) : 0;
}

// XM: a row that sets the volume (a volume command of the volume column, a
// volume effect, a volume slide or the tremolo) ends the silence a tremor left
// behind; the tremor effect starts its counter again.
void EndHeldTremorSilence(TEngineChannel& Channel, int32_t Effect) {
  const TEngineChannelCell& Cell = Channel.Cell;
  const int32_t Command = Cell.VolumeCommand;
  const int32_t Extended = (Cell.Parameter >> 4) & 15;
  const bool SetsVolume = Command == vcVolume || (Command >= vcSlideUp && Command <= vcFineDown) ||
                          Effect == fxVolume || Effect == fxVolumeSlide || Effect == fxVibratoVolumeSlide ||
                          Effect == fxTonePortaVolumeSlide || Effect == fxTremolo ||
                          (Effect == fxMODExtended && (Extended == 0xA || Extended == 0xB));
  if (SetsVolume) Channel.TremorState &= uint8_t(~0x80u);
}

// One channel's row on the current tick.
void ProcessChannelRow(TEngineTrack& Track, TEngineChannel* Voice) {
  if (Voice == nullptr || Voice->Disabled) return;
  TEngineChannel& Channel = *Voice;
  const TEngineTrackBehaviours& B = Track.Behaviours();
  const TEngineChannelCell& Cell = Channel.Cell;
  const int32_t Effect = Cell.Effect;

  TEngineChannelRow Row;
  Row.Note = Cell.Note;
  Row.Instrument = Cell.Instrument;
  Row.FullParameter = Cell.Parameter;
  Row.Parameter = Cell.Parameter & 0xFF;
  Row.VolumeCommand = Cell.VolumeCommand;
  Row.VolumeValue = Cell.Volume;
  Row.Portamento = Effect == fxTonePorta || Effect == fxTonePortaVolumeSlide || Cell.VolumeCommand == vcTonePorta;
  Channel.HardStart = false;
  if (Track.IsNewRow) {
    TakeActiveEffect(Channel, Effect);
    if (B.TremorSilenceHolds) EndHeldTremorSilence(Channel, Effect);
  }
  if (B.ExtendedCommandMemory) ApplyExtendedCommandMemory(Channel, Effect, Row.Parameter);

  const bool MutedS3M = IsMutedS3M(Track, Channel);
  if (!MutedS3M && !TakeNoteDelay(Track, Channel, Effect, Row)) return;
  if (NoteFires(Track, Row.NoteDelay)) StrikeRow(Track, Channel, Effect, Row);

  if (!MutedS3M) {
    // IT reads the effect column before the volume column, every other type after.
    if (B.EffectBeforeVolumeColumn) {
      // A pitch slide in both columns: the volume column's value goes into
      // the shared memory before the effect's, so the effect's wins, and the
      // volume column then slides at the memory's value as the effect does.
      const bool SlidePair = (Row.VolumeCommand == vcPortaUp || Row.VolumeCommand == vcPortaDown) &&
                             (Effect == fxPortaUp || Effect == fxPortaDown);
      if (SlidePair && Track.IsNewRow && Row.VolumeValue != 0)
        Channel.EffectMemory[TEngineChannel::MemoryPortamento] = uint8_t(Row.VolumeValue);
      EngineTrack::DispatchEffect(Track, Channel, Row);
      if (SlidePair) Row.VolumeValue = 0;
      EngineTrack::DispatchVolumeCommand(Track, Channel, Row);
    } else {
      EngineTrack::DispatchVolumeCommand(Track, Channel, Row);
      EngineTrack::DispatchEffect(Track, Channel, Row);
    }
    if (B.SharedParameterMemory) ShareS3MMemory(Channel, Row.Parameter);
  }
  Track.SendChannelMIDI(Channel, false);
}

// The cut-off and resonance of the filter effects' high bytes are 0..255.
float ToFilterValue(int32_t Byte) { return float(Byte) * 127.0f / 255.0f; }

// The filter effects that act with the note: glide lengths, a target with a
// glide, and the gain of the shelving and peaking kinds.
void ApplyRowFilterEffect(TEngineTrack& Track, TEngineChannel& Channel, int32_t Effect, int32_t Parameter) {
  const int32_t High = (Parameter >> 8) & 0xFF;
  const int32_t Low = Parameter & 0xFF;
  const bool Reset = !Channel.FilterRunning;
  switch (Effect) {
  case fxFilterCutoffGlide:
    Channel.CutoffGlideTicks = uint8_t(Low);
    if (Channel.FilterRunning) Track.UpdateFilter(Channel, Reset, false, false, false);
    break;
  case fxFilterResonanceGlide:
    Channel.ResonanceGlideTicks = uint8_t(Low);
    if (Channel.FilterRunning) Track.UpdateFilter(Channel, Reset, false, false, false);
    break;
  case fxFilterCutoffGlideResonanceGlide:
    Channel.CutoffGlideTicks = uint8_t(High);
    Channel.ResonanceGlideTicks = uint8_t(Low);
    if (Channel.FilterRunning) Track.UpdateFilter(Channel, Reset, false, false, false);
    break;
  case fxFilterCutoffResonanceGlide:
    Channel.TargetCutoff = ToFilterValue(High);
    Channel.ResonanceGlideTicks = uint8_t(Low);
    Track.UpdateFilter(Channel, Reset, true, false, false);
    break;
  case fxFilterResonanceCutoffGlide:
    Channel.TargetResonance = ToFilterValue(High);
    Channel.CutoffGlideTicks = uint8_t(Low);
    Track.UpdateFilter(Channel, Reset, false, true, false);
    break;
  case fxFilterGainPositive:
    Channel.FilterGain = Parameter;
    Track.UpdateFilter(Channel, Reset, false, false, false);
    break;
  case fxFilterGainNegative:
    Channel.FilterGain = -Parameter;
    Track.UpdateFilter(Channel, Reset, false, false, false);
    break;
  default:
    break;
  }
}

// The panning column: 255 none, bit 7 surround, else a position 0..127.
void ApplyPanningColumn(TEngineChannel& Channel, uint8_t Value) {
  if (Value == 255) return;
  if (Value & 0x80) {
    Channel.Surround = true;
  } else {
    Channel.Surround = false;
    Channel.Panning = (Value & 127) * 2;
  }
  Channel.HardStart = true;
}

// The filter column: 0..127 a cut-off, 128..143 a resonance. A large cut-off
// jump on a voice that is fading out waits for the per-tick update, so that
// the tail does not click.
void ApplyFilterColumn(TEngineTrack& Track, TEngineChannel& Channel, uint8_t Value) {
  if (Value < 128) {
    const float Before = Channel.TargetCutoff;
    Channel.TargetCutoff = float(Value);
    EngineTrack::CommitCutoffChange(Track, Channel, Before);
  } else if (Value < 144) {
    Channel.TargetResonance = float((Value - 128) * 16);
    Track.UpdateFilter(Channel, !Channel.FilterRunning, false, true, false);
  }
}

} // namespace

void EngineTrack::CommitCutoffChange(TEngineTrack& Track, TEngineChannel& Channel, float Before) {
  const bool Deferred = Channel.NoteVolume <= 0 && std::abs(Channel.TargetCutoff - Before) >= 16.0f &&
                        Channel.FilterRunning && Channel.CurrentGainLeft != 0.0f && Channel.CurrentGainRight != 0.0f;
  if (!Deferred) Track.UpdateFilter(Channel, !Channel.FilterRunning, true, false, false);
}

void EngineTrack::ApplyNoteColumns(TEngineTrack& Track, TEngineChannel& Channel) {
  ApplyRowFilterEffect(Track, Channel, Channel.Cell.Effect, Channel.Cell.Parameter);
  ApplyPanningColumn(Channel, Channel.Cell.Panning);
  ApplyFilterColumn(Track, Channel, Channel.Cell.Filter);
}

void TEngineTrack::ProcessRows() {
  EngineTrack::ForEachRowChannel(*this, [this](TEngineChannel* Channel) { ProcessChannelRow(*this, Channel); });
}
