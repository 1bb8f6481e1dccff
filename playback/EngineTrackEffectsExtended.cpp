// The extended MOD and S3M commands and the channel commands about the note itself: retrigger, note cut, gapper, tremor, sample offsets, key off, envelope positions, filter effects, jump points, reverse playback, sound control and the MIDI macro effects.
#include <algorithm>

#include "playback/EngineChannel.h"
#include "playback/EngineTrackEffects.h"
#include "playback/EngineTrackRow.h"
#include "song/EngineEffects.h"
#include "song/EngineInstrument.h"
#include "song/EnginePeriodTables.h"
#include "song/EngineSample.h"

using namespace EngineTrackEffects;

namespace {

// The C5 speeds of the finetune commands, by the parameter's nibble (8 = no
// finetune).
int32_t FinetuneSpeed(int32_t Nibble) { return int32_t(EngineConstants::FineTuneSpeedTable[Nibble & 15]); }

// A nibble as a signed value: 0..7, then -8..-1.
int32_t SignedNibble(int32_t Nibble) { return Nibble < 8 ? Nibble : Nibble - 16; }

// E5x and S2x: the sample tuning of the voice, and its period for the new
// tuning (E5x for a sounding voice, S2x for a silent one).
void SetFinetune(TEngineTrack& Track, TEngineChannel& Channel, int32_t Nibble, int32_t Finetune, bool WhenSounding) {
  // Both tuning fields are stored whatever the voice is doing; only the period below depends on
  // whether it sounds.
  Channel.C5Speed = FinetuneSpeed(Nibble);
  Channel.Finetune = Finetune;
  // A period of 0 counts as silent. With WhenSounding true the period is recalculated only if it
  // is not 0, with false only if it is 0.
  if ((Channel.Period != 0) == WhenSounding)
    Channel.Period = Track.GetPeriod(Channel.Note, Channel.Finetune, Channel.C5Speed);
}

// S3x, S4x, S5x: IT takes waveforms 0..3 only.
uint8_t S3MWaveform(const TEngineTrackBehaviours& B, int32_t Nibble) {
  // Waveforms 4 and above become 0 here, whereas the other formats keep the low three bits, so
  // that 9 becomes 1.
  if (B.OscillatorWaveformsFourOnly) return uint8_t(Nibble < 4 ? Nibble : 0);
  return uint8_t(Nibble & 7);
}

// S70..S72 act on the background voices this channel left behind.
void ActOnBackgroundVoices(TEngineTrack& Track, TEngineChannel& Channel, int32_t Action) {
  for (size_t Slot = 0; Slot < Track.BackgroundChannels.size(); ++Slot) {
    TEngineChannel* Voice = Track.BackgroundChannels[Slot].get();
    // The background slots are shared by all channels, so a voice is touched only if its parent is
    // this very channel.
    if (Voice == nullptr || Voice->Parent != &Channel) continue;
    Voice->MarkSnapshotStale();
    // Action 0 fades from a volume of 0, which silences the voice, 1 releases its key, and 2
    // starts the fade from the volume it has.
    switch (Action) {
    case 0:
      Voice->Fading = true;
      Voice->FadeVolume = 0;
      break;
    case 1: Voice->ApplyKeyOff(); break;
    default: Voice->Fading = true; break;
    }
    Track.WakeBackgroundSlot(Slot);
  }
}

// S7x: background voices, the new-note action and the envelope switches.
void InstrumentControl(TEngineTrack& Track, TEngineChannel& Channel, int32_t Y) {
  switch (Y) {
  case 0: case 1: case 2: ActOnBackgroundVoices(Track, Channel, Y); break;
  // Values 3..6 map onto the actions 0..3.
  case 3: case 4: case 5: case 6: Channel.NewNoteAction = uint8_t(Y - 3); break;
  // From here to 14 the values come in pairs, the odd one switching an envelope off and the even
  // one switching it on.
  case 7: case 8: Channel.VolumeEnvelopeOn = Y == 8; break;
  case 9: case 10: Channel.PanningEnvelopeOn = Y == 10; break;
  case 11: case 12: Channel.PitchEnvelopeOn = Y == 12; break;
  case 13: case 14: Channel.CutoffEnvelopeOn = Y == 14; break;
  default: Channel.ResonanceEnvelopeOn = false; break; // S7F; nothing switches it back on
  }
}

// SAx: the high offset, which outside IT also moves a note of this row.
void HighOffset(TEngineTrack& Track, TEngineChannel& Channel, int32_t Y) {
  // The value is kept even if the position does not move now, because SampleOffset adds it to each
  // later offset. With y = 2 that is 131072 frames.
  Channel.EffectMemory[TEngineChannel::MemoryHighOffset] = uint8_t(Y);
  const uint64_t Frame = uint64_t(Y) * 65536;
  // Positions hold the frame in the upper 32 bits and the fraction in the lower 32. Only the frame
  // is replaced, and only by one before the end of the sample.
  if (!Track.Behaviours().HighOffsetWaitsForOffset && IsPlayedNote(Channel.Cell.Note) && Frame < Channel.EndPosition)
    Channel.Position = (Frame << 32) | (Channel.Position & 0xFFFFFFFFu);
}

// ---------------------------------------------------------------------------
// Retrigger

// The retrigger's volume change by x (0..256 scale).
int32_t RetriggerVolume(int32_t Volume, int32_t X) {
  // The entries for 6, 7, 14 and 15 are not used, as those scale the volume in the cases below:
  // with x = 6 a volume of 160 becomes 100. With x = 2 a volume of 100 becomes 92.
  static constexpr int32_t Steps[16] = {0, -4, -8, -16, -32, -64, 0, 0, 0, 4, 8, 16, 32, 64, 0, 0};
  switch (X) {
  case 6: Volume = (Volume * 10) >> 4; break;
  case 7: Volume = (Volume * 8) >> 4; break;
  case 14: Volume = (Volume * 24) >> 4; break;
  case 15: Volume = (Volume * 32) >> 4; break;
  default: Volume += Steps[X & 15]; break;
  }
  // Both the steps and the factors can leave the range, for example 200 doubled to 400, which is
  // held at 256.
  return std::clamp(Volume, 0, 256);
}

// What the counting of a retrigger decided on this tick.
struct TRetriggerCount {
  // A working copy of the channel's RetrigCount, which Retrigger writes back at the end.
  int32_t Count = 0;
  bool Fire = false;
  bool CountAfterFiring = false; // XM's retrigger effect counts on after a firing reset it
};

// Decides by one of four counting rules whether this tick strikes, without changing the channel.
// The tests are ordered: IT counting wins over XM, XM over S3M, and the last branch serves all
// others.
TRetriggerCount CountRetrigger(const TEngineTrack& Track, const TEngineChannel& Channel, int32_t Y, bool XMRetrig) {
  const TEngineTrackBehaviours& B = Track.Behaviours();
  const TEngineChannelCell& Cell = Channel.Cell;
  const bool NewRow = Track.IsNewRow;
  TRetriggerCount R{Channel.RetrigCount};
  if (B.RetriggerCountsLikeIT) {
    // A row with something in its note field loads the counter and does not fire on that tick.
    // With y = 3 the next three calls count 2, 1, 0, and the third one fires and loads 3 again.
    if (NewRow && Cell.Note != 0) {
      R.Count = Y;
    } else {
      if (R.Count > 0) --R.Count;
      if (R.Count == 0) {
        R.Fire = true;
        R.Count = Y;
      }
    }
  } else if (B.RetriggerCountsLikeXM && XMRetrig) {
    // An instrument without a note starts the count at 1; a played note counts its own tick.
    if (NewRow && Cell.Note == 0 && Cell.Instrument != 0) R.Count = 1;
    else if (NewRow && IsPlayedNote(Cell.Note)) ++R.Count;
    // On the new-row tick a note in the cell is struck by the row itself, so the retrigger may
    // fire there only if the cell has none.
    R.Fire = Y <= R.Count && (!NewRow || Cell.Note == 0);
    R.CountAfterFiring = true;
  } else if (B.RetriggerCountsLikeS3M) {
    // The count is tested before it is raised, and a count of 0 does not fire. The lower bound of
    // 1 keeps a y of 0 from dividing by zero.
    R.Fire = R.Count != 0 && R.Count % std::max(Y, 1) == 0;
    ++R.Count;
  } else {
    int32_t Ticks = Y;
    // A set volume in the volume column makes the interval one tick longer if the parameter also
    // has a volume change.
    if (XMRetrig && Cell.VolumeCommand == vcVolume && (Cell.Parameter & 0xF0) != 0) ++Ticks;
    if (!NewRow || XMRetrig) {
      Ticks = std::max(Ticks, 1);
      // The form without the XM flag also fires on the ticks that are multiples of the interval,
      // whatever the running count is.
      if (!XMRetrig && Track.Speed != 0 && Track.TickCounter % Ticks == 0) R.Fire = true;
      ++R.Count;
    } else if (B.RetriggerResetsCountOnRow) {
      R.Count = 0;
    }
    // The second way to fire is the running count reaching the interval. On a new row only the XM
    // form can do so, and only without a note in the cell.
    if (Ticks <= R.Count && (!NewRow || (XMRetrig && Cell.Note == 0))) R.Fire = true;
  }
  return R;
}

// Strikes the channel's key again.
void FireRetrigger(TEngineTrack& Track, TEngineChannel& Channel, int32_t X, bool XMRetrig, TRetriggerCount& R) {
  const TEngineTrackBehaviours& B = Track.Behaviours();
  const TEngineChannelCell& Cell = Channel.Cell;
  // Marks the extended MOD command in the XM family, which reloads the cell's instrument and
  // resets the note state.
  const bool E9x = B.XMFamily && !XMRetrig;
  // Saved before the note is struck, because NoteOn can set another period; it is put back further
  // down for a cell without a note.
  const int32_t HeldPeriod = Channel.Period;
  if (X != 0 && !(B.RetriggerVolumeColumnWins && Cell.VolumeCommand == vcVolume)) {
    Channel.NoteVolume = RetriggerVolume(Channel.NoteVolume, X);
    Channel.HardStart = true;
  }
  const int32_t Key = Channel.Key;
  // This has to come before NoteOn, while the channel still holds the voice that the new-note
  // action deals with.
  if (IsPlayedNote(Key) && Channel.EndPosition != 0) Track.ApplyNewNoteAction(Channel, 0, Key, true);
  if (E9x && Cell.Instrument != 0)
    Track.SetInstrument(Channel, Cell.Instrument,
                        {.TonePortamento = false, .SetVolume = true, .ResetEnvelopes = false});
  // Where only the position is to be reset, the note is struck as a tone portamento and the
  // position is set to 0 by hand at the end.
  Track.NoteOn(Channel, Key, {.TonePortamento = B.RetriggerResetsPositionOnly, .ResetNoteState = E9x});
  EngineTrack::ApplyNoteColumns(Track, Channel);
  if (B.RetriggerKeepsPeriod && Cell.Note == 0) Channel.Period = HeldPeriod;
  if (!B.RetriggerKeepsCount) R.Count = 0;
  if (B.RetriggerResetsPositionOnly) Channel.Position = 0;
}

} // namespace

// Serves both the retrigger effect, which may set bit 8, and E9x, which passes only its nibble.
// CountRetrigger decides, FireRetrigger strikes, and the count is stored last.
void TEngineTrack::Retrigger(TEngineChannel& Channel, int32_t Parameter) {
  const TEngineTrackBehaviours& B = Behaviours();
  if (Parameter == 0 && B.E90RetriggersOnce) {
    // XM's E90 takes no memory: it strikes the note again once, on the row's
    // first tick (a note in the cell is struck then anyway).
    if (TickCounter == 0 && !IsPlayedNote(Channel.Cell.Note)) {
      TRetriggerCount R{Channel.RetrigCount};
      FireRetrigger(*this, Channel, 0, false, R);
      Channel.RetrigCount = uint8_t(R.Count);
    }
    return;
  }
  // IT counting has no XM form, so the flag is dropped there.
  bool XMRetrig = (Parameter & 0x100) != 0 && !B.RetriggerCountsLikeIT;
  int32_t P = Parameter & 0xFF;
  uint8_t& Memory = Channel.EffectMemory[TEngineChannel::MemoryRetrigger];
  // Each nibble that is 0 is filled from the memory on its own: 0x03 after 0x52 becomes 0x53,
  // which is then stored as the new memory.
  if (B.RetriggerNibbleMemory) {
    if ((P & 0xF0) == 0) P |= Memory & 0xF0;
    if ((P & 0x0F) == 0) P |= Memory & 0x0F;
  }
  P = Remember(Memory, P);
  Channel.ActiveEffect = fxRetrigger;
  TRetriggerCount R = CountRetrigger(*this, Channel, P & 15, XMRetrig);
  if (R.Fire && !(B.RetriggerNeedsSoundingNote && Channel.EndPosition == 0))
    FireRetrigger(*this, Channel, P >> 4, XMRetrig, R);
  // After a firing the count goes on from 1, not 0. With y = 3 the following ticks see 1, 2 and 3,
  // so it fires every third tick.
  if (R.CountAfterFiring) {
    if (R.Fire) R.Count = 0;
    ++R.Count;
  }
  // The count is written back after the strike, which clears the counter of
  // every type but IT.
  Channel.RetrigCount = uint8_t(R.Count);
}

// ---------------------------------------------------------------------------
// Note cut, gapper, tremor

void TEngineTrack::NoteCutEffect(TEngineChannel& Channel, int32_t Parameter) {
  int32_t Tick = Parameter & 15;
  if (Tick == 0 && Behaviours().NoteCutZeroNever) return; // SC0 never cuts
  if (Tick == 0 && Behaviours().NoteCutZeroIsOne) Tick = 1;
  // The cut needs the exact tick, so a value beyond the row's last tick does not cut.
  if (TickCounter != Tick) return;
  Channel.NoteVolume = 0;
  Channel.HardStart = true;
  // Some song types also release the key and cut the voice; the others only bring the volume to 0,
  // so that a later volume can make the note heard again.
  if (Behaviours().NoteCutReleases) {
    Channel.ApplyKeyOff();
    Channel.Cut(true);
  }
}

void TEngineTrack::Gapper(TEngineChannel& Channel, int32_t Parameter) {
  const int32_t P = Remember(Channel.GapperParam, Parameter);
  const int32_t X = P >> 4;
  const int32_t Y = P & 15;
  // With 0x23 the channel is gapped on tick 2 and opened on tick 5. If x + y lies beyond the row,
  // or y is 0, this command does not open it again on that row.
  if (X > 0 && TickCounter == X) Channel.Gapped = true;
  if (Y > 0 && TickCounter == X + Y) Channel.Gapped = false;
}

void EngineTrackEffects::Tremor(TEngineTrack& Track, TEngineChannel& Channel, int32_t Parameter) {
  int32_t P = Parameter;
  Channel.ActiveEffect = fxTremor;
  if (Track.Behaviours().TremorCountsFromOne && !Track.OldEffects) {
    // Without old effects the on and off times count from 1.
    if (P != 0) {
      // Each nibble is lowered separately and one that is 0 stays so, which avoids a borrow: 0x32
      // becomes 0x21 and 0x30 becomes 0x20.
      if ((P & 0xF0) != 0) P -= 0x10;
      if ((P & 0x0F) != 0) P -= 1;
    }
    Channel.TremorState |= 0x80;
  }
  if (Track.Behaviours().TremorEffectStartsTremor) Channel.TremorState |= 0x80;
  // A parameter of 0 keeps the on and off times stored earlier.
  if (P != 0) Channel.TremorParameter = uint8_t(P);
}

// ---------------------------------------------------------------------------
// Sample position

void EngineTrackEffects::SampleOffset(TEngineTrack& Track, TEngineChannel& Channel, const TEngineChannelRow& Row,
                                      int32_t Value) {
  const TEngineTrackBehaviours& B = Track.Behaviours();
  // This comes before the memory is touched, so an ignored offset is not remembered either.
  if (B.OffsetIgnoredUnderPortamento && Row.Portamento) return;
  uint16_t V = uint16_t(Value);
  if (V == 0) V = Channel.GetMemoryWord(TEngineChannel::MemoryOffset);
  else Channel.SetMemoryWord(TEngineChannel::MemoryOffset, V);
  // A value of 0x0120 is 288 * 256 = 73728 frames; a stored high offset of 1 adds 65536 and makes
  // it 139264. The 64-bit arithmetic leaves room for the sum.
  const uint64_t Offset = uint64_t(V) * 256 + uint64_t(Channel.EffectMemory[TEngineChannel::MemoryHighOffset]) * 65536;
  const uint64_t End = Channel.EndPosition;
  // Without a played note the voice goes on, and only some song types move it, and then only to a
  // frame before its end.
  if (!IsPlayedNote(Channel.Cell.Note)) {
    if (B.OffsetWithoutNoteMoves && Offset < End) Channel.Position = Offset << 32;
    return;
  }
  uint64_t Frame = Offset;
  if (Offset >= End) {
    // The first rule that applies wins. If the song type has the last one, OffsetPastEndKept, the
    // offset is used as it is.
    if (B.OffsetPastEndSilences) {
      Channel.NoteVolume = 0;
      Channel.HardStart = true;
      Channel.Period = 0;
    } else if (B.OffsetPastEndToStartOrEnd) {
      Frame = Track.OldEffects ? End : 0;
    } else if (!B.OffsetPastEndKept) {
      // With old effects the voice starts two frames before the end, provided the sample has at
      // least 5; otherwise it starts at the loop start.
      Frame = Track.OldEffects && End >= 5 ? End - 2 : Channel.LoopStart;
    }
  }
  Channel.Position = Frame << 32;
}

void EngineTrackEffects::JumpPoint(TEngineChannel& Channel, int32_t Parameter) {
  const TEngineSample* Sample = Channel.Sample;
  // A parameter without an entry in the sample's list leaves the position alone, as does a voice
  // without a sample or length.
  if (Sample == nullptr || Channel.EndPosition == 0 || Parameter < 0 || size_t(Parameter) >= Sample->JumpPoints.size())
    return;
  const int32_t Point = Sample->JumpPoints[size_t(Parameter)];
  // An entry may be negative or lie past the end, so it is checked before it becomes a frame.
  if (Point >= 0 && uint32_t(Point) < Channel.EndPosition) Channel.Position = uint64_t(Point) << 32;
}

void EngineTrackEffects::ReversePlayback(TEngineChannel& Channel, bool FlipLoop) {
  // A voice still in its first frame would have nothing left to play backward, so without a loop
  // it starts from the end: a length of 1000 puts it in frame 999 with the highest fraction.
  if (Channel.Position < (uint64_t{1} << 32) && Channel.EndPosition != 0 && !Channel.LoopOn)
    Channel.Position = (uint64_t(Channel.EndPosition - 1) << 32) | 0xFFFFFFFFu;
  Channel.PlayingBackward = true;
  // This toggles, so a second call with FlipLoop turns a one-way loop back. Ping-pong loops are
  // left as they are.
  if (FlipLoop && Channel.LoopOn && !Channel.LoopPingPong) Channel.LoopReverse = !Channel.LoopReverse;
}

// ---------------------------------------------------------------------------
// Key off, envelopes, filters, macros

void EngineTrackEffects::KeyOff(TEngineTrack& Track, TEngineChannel& Channel, int32_t Parameter) {
  // Song types that do not wait release the key on the new-row tick and take no notice of the
  // parameter.
  if (!Track.Behaviours().KeyOffEffectWaitsForTick) {
    if (Track.IsNewRow) Channel.ApplyKeyOff();
    return;
  }
  if (Track.TickCounter != Parameter) return;
  const TEngineInstrument* Instrument = Channel.VoiceInstrument;
  if (Instrument == nullptr || !Instrument->VolumeEnvelope.Enabled) {
    // Without an enabled volume envelope the release alone is not relied on to end the note. It is
    // silenced at once, or only faded if the key off is on tick 0 and the cell has an instrument
    // or a volume command.
    if (Parameter == 0 && (Channel.Cell.Instrument != 0 || Channel.Cell.VolumeCommand != 0)) {
      Channel.Fading = true;
    } else {
      Channel.NoteVolume = 0;
      Channel.HardStart = true;
    }
  }
  Channel.ApplyKeyOff();
}

void EngineTrackEffects::SetEnvelopePosition(TEngineTrack& Track, TEngineChannel& Channel, int32_t Parameter) {
  Channel.VolumeEnvPos = Parameter;
  if (!Track.Behaviours().EnvelopePositionVolumeOnly)
    Channel.PanningEnvPos = Channel.PitchEnvPos = Channel.CutoffEnvPos = Channel.ResonanceEnvPos = Parameter;
  const TEngineInstrument* Instrument = Channel.VoiceInstrument;
  // What follows concerns only the panning envelope, and only if it is on and the voice has an
  // instrument.
  if (!Channel.PanningEnvelopeOn || Instrument == nullptr) return;
  const TEngineEnvelope& Panning = Instrument->PanningEnvelope;
  // A position past the envelope's last point switches the panning envelope off: with the last
  // point at tick 64, 65 does so and 64 does not.
  if (Panning.Count > 0 && Panning.Ticks[Panning.Count - 1] < Parameter) Channel.PanningEnvelopeOn = false;
}

void EngineTrackEffects::SetFilterMode(TEngineTrack& Track, TEngineChannel& Channel, int32_t Parameter) {
  switch (Parameter) {
  case 0xF0: Channel.FilterRunning = false; return;
  case 0xF1: Channel.FilterRunning = true; return;
  // This and the next case change the whole track, not just the channel.
  case 0xF2: Track.PlayResetFilterOnNote = false; return; // the global filter mode
  case 0xF3: Track.PlayResetFilterOnNote = true; return;
  default: break;
  }
  // The remaining values 0xF4..0xFF are no filter types and change nothing.
  if ((Parameter & 0xF0) == 0xF0) return;
  Channel.FilterType = Parameter;
  Track.UpdateFilter(Channel, !Channel.FilterRunning, false, false, false);
}

void EngineTrackEffects::FilterEffect(TEngineTrack& Track, TEngineChannel& Channel, uint16_t Effect,
                                      int32_t FullParameter) {
  // A byte 0..255 as a cut-off or resonance 0..127.
  const auto Level = [](int32_t Byte) { return float(double(Byte) * 127.0 / 255.0); };
  const int32_t High = (FullParameter >> 8) & 255;
  const int32_t Low = FullParameter & 255;
  // These tell UpdateFilter which of the two targets this effect has set.
  bool Cutoff = true;
  bool Resonance = true;
  switch (Effect) {
  case fxFilterCutoffResonance:
    Channel.TargetCutoff = Level(High);
    Channel.TargetResonance = Level(Low);
    break;
  case fxFilterCutoffCutoffGlide:
    Channel.TargetCutoff = Level(High);
    Channel.CutoffGlideTicks = uint8_t(Low);
    // The low byte was a glide length here, so the resonance target stays as it was.
    Resonance = false;
    break;
  case fxFilterResonanceResonanceGlide:
    Channel.TargetResonance = Level(High);
    Channel.ResonanceGlideTicks = uint8_t(Low);
    Cutoff = false;
    break;
  default: // one nibble each: cut-off, resonance, their glide lengths
    // A nibble is scaled by 16, so the highest level is 240 * 127 / 255, about 119.5. A parameter
    // of 0x8F24 gives a cut-off of about 63.7, a resonance of 119.5 and glides of 2 and 4 ticks.
    Channel.TargetCutoff = Level(((FullParameter >> 12) & 15) * 16);
    Channel.TargetResonance = Level(((FullParameter >> 8) & 15) * 16);
    Channel.CutoffGlideTicks = uint8_t((FullParameter >> 4) & 15);
    Channel.ResonanceGlideTicks = uint8_t(FullParameter & 15);
    break;
  }
  Track.UpdateFilter(Channel, !Channel.FilterRunning, Cutoff, Resonance, false);
}

void EngineTrackEffects::MIDIMacro(TEngineTrack& Track, TEngineChannel& Channel, int32_t Parameter, bool Smooth) {
  const auto& Macros = Track.MIDIConfiguration.Macros;
  // Below 0x80 the channel's active macro runs with the parameter as its value; from 0x80 on the
  // parameter picks a fixed macro, so 0x85 runs number 5 with a value of 0.
  if (Parameter < 0x80)
    Track.ExecuteMIDIMacro(Channel, Macros[TEngineMIDIConfiguration::mcParametered + (Channel.ActiveMacro & 15)],
                           Parameter & 0x7F, Smooth);
  else
    Track.ExecuteMIDIMacro(Channel, Macros[TEngineMIDIConfiguration::mcFixed + (Parameter & 0x7F)], 0, Smooth);
}

// ---------------------------------------------------------------------------
// Extended commands

void TEngineTrack::ExtendedMODCommand(TEngineChannel& Channel, int32_t Parameter) {
  // Both commands of this kind are called on every tick, so the cases meant for the row's start
  // test IsNewRow themselves.
  const TEngineTrackBehaviours& B = Behaviours();
  const int32_t X = (Parameter >> 4) & 15;
  const int32_t Y = Parameter & 15;
  // E1x, E2x, EAx and EBx without a value take their memories in XM songs only.
  const bool Slides = Y != 0 || B.FineSlideZeroTakesMemory;
  switch (X) {
  case 0x1: if (Slides) FinePortamentoUp(Channel, Y); break;
  case 0x2: if (Slides) FinePortamentoDown(Channel, Y); break;
  case 0x3: Channel.Glissando = Y != 0; break;
  case 0x4: Channel.VibratoWave = uint8_t(Y & 7); break;
  case 0x5:
    // For y = 9 the unsigned form gives 18 and the signed one -7 * 16 = -112.
    if (IsNewRow) SetFinetune(*this, Channel, Y, B.UnsignedFinetuneNibble ? Y * 2 : SignedNibble(Y) * 16, true);
    break;
  case 0x7: Channel.TremoloWave = uint8_t(Y & 7); break;
  case 0x8: if (IsNewRow) SetPanningNibble(*this, Channel, Y, false); break;
  // Without bit 8, Retrigger takes this as the E9x form, and y = 0 can reach its E90 branch.
  case 0x9: Retrigger(Channel, Y); break;
  case 0xA: if (Slides) FineVolumeSlideUp(Channel, Y, false); break;
  case 0xB: if (Slides) FineVolumeSlideDown(Channel, Y, false); break;
  case 0xC: NoteCutEffect(Channel, Y); break;
  case 0xF:
    // Depending on the song type EFx picks the macro that MIDIMacro runs below 0x80, or turns the
    // playback around.
    if (!B.EFxInvertsLoop) Channel.ActiveMacro = uint8_t(Y);
    else if (IsNewRow) ReversePlayback(Channel, true);
    break;
  default: break; // E0x; E6x and EEx are song-level, EDx the note delay
  }
}

void TEngineTrack::ExtendedS3MCommand(TEngineChannel& Channel, int32_t Parameter) {
  const TEngineTrackBehaviours& B = Behaviours();
  const int32_t X = (Parameter >> 4) & 15;
  const int32_t Y = Parameter & 15;
  switch (X) {
  case 0x1: Channel.Glissando = Y != 0; break;
  case 0x2: if (IsNewRow) SetFinetune(*this, Channel, Y, SignedNibble(Y) * 16, false); break;
  case 0x3: Channel.VibratoWave = S3MWaveform(B, Y); break;
  case 0x4: Channel.TremoloWave = S3MWaveform(B, Y); break;
  case 0x5: Channel.PanbrelloWave = S3MWaveform(B, Y); break;
  case 0x7: if (IsNewRow) InstrumentControl(*this, Channel, Y); break;
  case 0x8: if (IsNewRow) SetPanningNibble(*this, Channel, Y, true); break;
  // SoundControlCommand tests for the new row itself.
  case 0x9: SoundControlCommand(Channel, Y); break;
  case 0xA: if (IsNewRow) HighOffset(*this, Channel, Y); break;
  case 0xC: NoteCutEffect(Channel, Y); break;
  case 0xF: if (B.SFxSetsMacro) Channel.ActiveMacro = uint8_t(Y); break;
  default: break; // S0x; S6x, SBx and SEx are song-level, SDx the note delay
  }
}

void TEngineTrack::SoundControlCommand(TEngineChannel& Channel, int32_t Parameter) {
  if (!IsNewRow) return;
  switch (Parameter & 15) {
  case 0x0: Channel.Surround = false; break;
  case 0x1:
    Channel.Surround = true;
    // Surround also moves the panning to 128; switching it off again does not bring the old
    // panning back.
    Channel.Panning = 128;
    break;
  case 0x8:
  case 0x9:
    Channel.ReverbOn = (Parameter & 15) == 0x9;
    // Both flags are written together, so exactly one of them is set after either command.
    Channel.ReverbOff = !Channel.ReverbOn;
    break;
  // Quad surround and the local filters on the next line belong to the track and so affect more
  // than this channel.
  case 0xA: case 0xB: QuadSurround = (Parameter & 15) == 0xB; break;
  case 0xC: case 0xD: LocalFilters = (Parameter & 15) == 0xD; break;
  case 0xE: Channel.PlayingBackward = false; break;
  // Unlike the reverse effect, this leaves the direction of a one-way loop alone.
  case 0xF: ReversePlayback(Channel, false); break;
  default: break;
  }
}
