// MIDI import: notes, pedals, pitch bends and controllers of the 16 MIDI channels placed as cells of up to 256 pattern columns, and the General MIDI instruments they play.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "foundation/EngineFunctions.h"
#include "song/EngineSoundBank.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatMIDIImport.h"

namespace EngineFormatMIDI {

namespace {

// Volume-column commands the conversion writes.
constexpr uint8_t VolumeSet = 1, VolumePanning = 2, VolumeVibrato = 8, VolumePortaUp = 12, VolumePortaDown = 13;
constexpr int32_t DrumChannel = 9;
constexpr int32_t Keys = TEngineInstrument::PlayableKeys; // keys 0..119 have notes

bool IsNoteStart(uint8_t Note) { return Note >= 1 && Note <= 120; }

} // namespace

void TMIDIImportChannelState::ResetControllers() {
  Bend = PreviousBend = 8192;
  BendRange = 2;
  BendRangeCents = 0;
  RPN = DataEntry = PortamentoTime = Modulation = 0;
  Volume = 100;
  Panning = 64;
  Expression = 127;
  Sustain = Portamento = Sostenuto = Soft = Legato = false;
}

[[gnu::flatten]] void TMIDIImport::ConvertEvents() {
  // Events of one tick share their place in the grid.
  TPosition Position;
  int64_t PositionTime = -1;
  File.Events.ForEach([&](const TMIDIFileEvent& E) {
    if (E.Time != PositionTime) { // times are never negative
      Position = PositionOf(E);
      PositionTime = E.Time;
    }
    CurrentRow = Position.Row;
    SubTick = Position.SubTick;
    CurrentTick = Position.Tick;
    CurrentChannel = E.Status & 0x0F;
    CurrentTrack = E.Track;
    if (CurrentRow != LastRow) {
      FlushRow();
      if (PedalMayHold && PedalLifted) ReleasePedalNotes();
    }
    TMIDIImportChannelState& Ch = Channels[CurrentChannel];
    // Channel messages by their kind (one switch for the status: the
    // instrumented builds pay for every test).
    switch (E.Status >> 4) {
    case 0x8: NoteOff(CurrentChannel, E.Data1 & 0x7F, false, false); break;
    case 0x9: NoteOn(E); break;
    case 0xA:
      if (!Full) {
        const int32_t Column = Ch.KeyColumn[E.Data1 & 0x7F];
        if (Column >= 0 && Columns[Column].Active) SetPressureVolume(Column, E.Data2 & 0x7F);
      }
      break;
    case 0xB: Controller(E); break;
    case 0xC: Ch.Program = E.Data1; break;
    case 0xD:
      if (!Full) {
        for (int32_t Key = Ch.NextHeldKey(0); Key < Keys; Key = Ch.NextHeldKey(Key + 1)) {
          const int32_t Column = Ch.KeyColumn[Key];
          if (Columns[Column].Active) SetPressureVolume(Column, E.Data1 & 0x7F);
        }
      }
      break;
    case 0xE:
      Ch.Bend = std::clamp((E.Data1 & 127) + E.Data2 * 128, 0, 16384);
      BendsMoved = BendEvents = true;
      break;
    default: break;
    }
    if (PedalMayHold && PedalLifted) ReleasePedalNotes();
  });
  if (!File.Events.empty()) {
    const TMIDIFileEvent& Last = File.Events.back();
    Position = PositionOf(Last);
    LastRow = Position.Row;
    LastTick = Position.Tick;
    ReleasePedalNotes();
    FlushRow();
    CurrentRow = Position.Row + 1;
    CurrentChannel = Last.Status & 0x0F;
    AllSoundOff();
  }
  // The song's channels are made afresh for the columns used (also when the
  // count stays: a count of one more first), and a column is named after the
  // track of its first note.
  const int32_t Count = HighestColumn + 1;
  if (int32_t(Song.ChannelSettings.size()) == Count)
    Song.SetChannelCount(Count < TEngineTrack::MaxChannels ? Count + 1 : Count - 1);
  Song.SetChannelCount(Count);
  ColumnCount = Song.ChannelCount;
  // Every pattern made gets the song's channel count, also when that stays
  // 256 (a pattern that has it already keeps its columns as they are); the
  // ones without a cell get their grid now. The song's new count gave the
  // patterns of the order theirs already.
  for (int32_t I = 0; I < PatternsReady; ++I) {
    TEnginePattern& Pattern = *Song.Patterns[size_t(I)];
    if (Unsized[size_t(I)])
      Pattern.Resize(PatternSize, Count);
    else if (Pattern.Rows > 0 && Pattern.Channels != Count)
      Pattern.Resize(Pattern.Rows, Count);
  }
  Unsized = {};
  SizeOnCreation = true;
  for (int32_t Q = 0; Q < Count && Q < int32_t(Song.ChannelSettings.size()); ++Q) {
    const int32_t Track = Columns[Q].Track;
    if (Track >= 0 && Track < int32_t(File.TrackNames.size())) Song.ChannelSettings[size_t(Q)].Name = File.TrackNames[size_t(Track)];
  }
}

void TMIDIImport::NoteOff(int32_t Channel, int32_t Key, bool Forced, bool Cut) {
  TMIDIImportChannelState& Ch = Channels[Channel];
  const int32_t Column = Ch.KeyColumn[Key];
  if (Column < 0) return;
  TMIDIImportColumnState& C = Columns[Column];
  if (!Forced && Ch.Sustain) {
    C.Sustained = true;
    PedalMayHold = true;
    return;
  }
  if (!Forced && C.SostenutoHeld && Ch.Sostenuto) return;
  Ch.UnmapKey(Key);
  C.Active = false;
  ActiveColumns.Remove(Column);
  int64_t Row = CurrentRow;
  TEnginePatternNote Cell = GetCell(Row, Column);
  if (IsNoteStart(Cell.Note)) Cell = GetCell(++Row, Column);
  Cell.Note = Cut ? TEnginePatternNote::NoteCut : TEnginePatternNote::NoteOff;
  if (Cell.VolumeCommand == VolumeSet) Cell.VolumeCommand = Cell.Volume = 0;
  PutCell(Row, Column, Cell);
}

// A key without a column has no note to end.
void TMIDIImport::AllSoundOff() {
  const TMIDIImportChannelState& Ch = Channels[CurrentChannel];
  for (int32_t Key = Ch.NextHeldKey(0); Key < Keys; Key = Ch.NextHeldKey(Key + 1)) NoteOff(CurrentChannel, Key, true, true);
}

void TMIDIImport::AllNotesOff() {
  const TMIDIImportChannelState& Ch = Channels[CurrentChannel];
  for (int32_t Key = Ch.NextHeldKey(0); Key < Keys; Key = Ch.NextHeldKey(Key + 1)) NoteOff(CurrentChannel, Key, true, false);
}

void TMIDIImport::NoteOn(const TMIDIFileEvent& E) {
  const int32_t Key = E.Data1 & 0x7F, Velocity = E.Data2 & 0x7F;
  TMIDIImportChannelState& Ch = Channels[CurrentChannel];
  if (Ch.KeyColumn[Key] >= 0) NoteOff(CurrentChannel, Key, true, false);
  ++NoteStarts;
  const int32_t Q = FindColumn();
  if (Q < 0) return;
  HighestColumn = std::max(HighestColumn, Q);
  // The key below 120 that still named the column lets go of it; the key's own
  // column is none since the note-off above.
  if (const int32_t Previous = Ch.ColumnKey[Q]; Previous >= 0) Ch.UnmapKey(Previous);
  Ch.MapKey(Key, Q);
  TMIDIImportColumnState& C = Columns[Q];
  C.Active = true;
  ActiveColumns.Add(Q);
  C.Key = Key;
  C.Stamp = NoteStarts;
  MakeNewest(Q);
  C.BendAtFlush = Ch.Bend;
  C.Sustained = C.SostenutoHeld = C.PortamentoOn = false;
  ColumnsOf[C.Channel + 1].Remove(Q);
  ColumnsOf[CurrentChannel + 1].Add(Q);
  C.Channel = CurrentChannel;
  if (C.Track < 0) C.Track = CurrentTrack; // names the channel (ConvertEvents)

  TEnginePatternNote Cell = GetCell(CurrentRow, Q);
  int32_t Note = Key + 1;
  if (Full || CurrentChannel != DrumChannel)
    Note += int32_t((int64_t(Ch.Bend) - 8192) * (Ch.BendRange * 128 + Ch.BendRangeCents) / 1048576);
  Cell.Note = uint8_t(Note);
  Cell.VolumeCommand = VolumeSet;
  int32_t Volume;
  if (Full)
    Volume = Ch.Soft ? int32_t((EngineFunctions::MIDIVolumeToGain(uint32_t(Velocity + 1) / 2) + 1) / 1024)
                     : int32_t((EngineFunctions::MIDIVolumeToGain(uint32_t(Velocity)) + 32) / 1024);
  else
    Volume = (Velocity + 1) / 2;
  Cell.Volume = uint8_t(std::clamp(Volume, 1, 64));
  Cell.Instrument = uint8_t(MapMIDIInstrument(Ch.Program, Ch.Bank, Key));
  if (SubTick != 0) {
    Cell.Effect = fxS3MExtended;
    Cell.Parameter = uint16_t(0xD0 | SubTick);
  } else if (Full && Ch.Legato) {
    Cell.Effect = fxTonePorta;
    Cell.Parameter = 255;
  } else if (Full && Ch.Portamento) {
    Cell.Effect = fxTonePorta;
    Cell.Parameter = uint16_t(Ch.PortamentoTime);
    C.PortamentoOn = true;
    C.PortamentoRow = CurrentRow;
  }
  if (!PutCell(CurrentRow, Q, Cell)) ++NotesLeftOut;
  MixMoved = MixMoved || MixDiffers(C);
}

void TMIDIImport::MakeNewest(int32_t Column) {
  if (Column == NewestColumn) return;
  const int32_t Older = OlderColumn[Column], Newer = NewerColumn[Column];
  if (Older >= 0)
    NewerColumn[Older] = int16_t(Newer);
  else
    OldestColumn = Newer;
  OlderColumn[Newer] = int16_t(Older);
  OlderColumn[Column] = int16_t(NewestColumn);
  NewerColumn[Column] = -1;
  NewerColumn[NewestColumn] = int16_t(Column);
  NewestColumn = Column;
}

int32_t TMIDIImport::FindColumn() {
  const int32_t Ch = CurrentChannel, Tr = CurrentTrack;
  const TMIDIImportChannelState& State = Channels[Ch];
  // A row where every column starts a note has no free column, and no test
  // below passes (FullRow).
  if (CurrentRow == FullRow) return OldestColumn;
  // The row is reached once for all 256 columns; a column is free unless its
  // cell in the row starts a note (a column outside the pattern reads as an
  // empty cell, as GetCell has it). Asked only of the columns the other tests pass.
  int32_t PatternNumber = -1, PatternRow = 0;
  const TEnginePattern* Pattern = PrepareCellAccess(CurrentRow, PatternNumber, PatternRow);
  const int32_t Stored =
      Pattern && PatternRow >= 0 && PatternRow < Pattern->Rows ? std::clamp(Pattern->Channels, 0, 256) : 0;
  const auto Free = [&](int32_t I) {
    if (I >= Stored) return true;
    const TEnginePatternNote* Column = Pattern->GetColumn(I);
    return !Column || !IsNoteStart(Column[PatternRow].Note);
  };
  const auto ChannelFits = [&](const TMIDIImportColumnState& C) { return C.Channel == -1 || C.Channel == Ch; };
  const auto TrackFits = [&](const TMIDIImportColumnState& C) { return C.Track == -1 || C.Track == Tr; };
  // The lowest column that fits: only the unused columns and the channel's own
  // can, walked in order; a column that holds a note only when the channel is
  // legato or mono.
  const TColumnSet& Unused = ColumnsOf[0];
  const TColumnSet& Own = ColumnsOf[Ch + 1];
  const uint64_t ActiveMask = State.Legato || !State.Poly ? 0 : ~uint64_t(0);
  for (int32_t Word = 0; Word < 4; ++Word) {
    for (uint64_t Bits = (Unused.Bits[Word] | Own.Bits[Word]) & ~(ActiveColumns.Bits[Word] & ActiveMask); Bits != 0;
         Bits &= Bits - 1) {
      const int32_t I = Word * 64 + std::countr_zero(Bits);
      if (TrackFits(Columns[I]) && Free(I)) return I;
    }
  }
  // The column of the oldest note start that passes Test: the first in age
  // order (the unused ones first, by number).
  const auto Oldest = [&](auto Test) {
    for (int32_t I = OldestColumn; I >= 0; I = NewerColumn[I])
      if (Test(I, Columns[I])) return I;
    return -1;
  };
  int32_t Q = Oldest([&](int32_t I, const TMIDIImportColumnState& C) {
    return ChannelFits(C) && TrackFits(C) && Free(I);
  });
  if (Q < 0) Q = Oldest([&](int32_t I, const TMIDIImportColumnState& C) { return ChannelFits(C) && Free(I); });
  if (Q < 0) Q = Oldest([&](int32_t I, const TMIDIImportColumnState&) { return Free(I); });
  if (Q < 0) {
    FullRow = CurrentRow;
    Q = OldestColumn;
  }
  return Q;
}

void TMIDIImport::Controller(const TMIDIFileEvent& E) {
  TMIDIImportChannelState& Ch = Channels[CurrentChannel];
  const int32_t Number = E.Data1 & 0x7F, Value = E.Data2 & 0x7F;
  const auto High = [&](int32_t& Field) { Field = (Field & 0x7F) | (Value << 7); };
  const auto Low = [&](int32_t& Field) { Field = (Field & ~0x7F) | Value; };
  switch (Number) {
  case 0: High(Ch.Bank); break;
  case 32: Low(Ch.Bank); break;
  case 6:
  case 38:
    if (Number == 6)
      High(Ch.DataEntry);
    else
      Low(Ch.DataEntry);
    if (Ch.RPN == 0) {
      Ch.BendRange = Ch.DataEntry / 128;
      Ch.BendRangeCents = Ch.DataEntry & 127;
    }
    break;
  case 100: Low(Ch.RPN); break;
  case 101: High(Ch.RPN); break;
  case 120: AllSoundOff(); break;
  case 121:
    for (auto& Channel : Channels) Channel.ResetControllers();
    BendsMoved = BendEvents = MixMoved = PedalLifted = true;
    Modulated = 0;
    break;
  case 123:
  case 124:
  case 125: AllNotesOff(); break;
  case 126:
    AllNotesOff();
    Ch.Poly = false;
    break;
  case 127:
    AllNotesOff();
    Ch.Poly = true;
    break;
  default: break;
  }
  if (!Full) return;
  const bool On = (Value & 64) != 0;
  switch (Number) {
  case 1:
  case 33:
    if (Number == 1)
      High(Ch.Modulation);
    else
      Low(Ch.Modulation);
    if (Ch.Modulation != 0)
      Modulated |= uint16_t(1u << CurrentChannel);
    else
      Modulated &= uint16_t(~(1u << CurrentChannel));
    break;
  case 5: High(Ch.PortamentoTime); break;
  case 37: Low(Ch.PortamentoTime); break;
  case 7: Ch.Volume = Value; break;
  case 8: Ch.Balance = Value; break;
  case 10: Ch.Panning = Value; break;
  case 11: Ch.Expression = Value; break;
  case 64: Ch.Sustain = On; break;
  case 65: Ch.Portamento = On; break;
  case 67: Ch.Soft = On; break;
  case 68: Ch.Legato = On; break;
  case 66:
    if (On && !Ch.Sostenuto) {
      for (int32_t Key = Ch.NextHeldKey(0); Key < Keys; Key = Ch.NextHeldKey(Key + 1)) {
        const int32_t Column = Ch.KeyColumn[Key];
        if (Columns[Column].Active) {
          Columns[Column].SostenutoHeld = true;
          PedalMayHold = true;
        }
      }
    }
    Ch.Sostenuto = On;
    break;
  default: break;
  }
  if (Number == 7 || Number == 8 || Number == 10 || Number == 11 || Number == 65) MixMoved = true;
  if (Number == 64 || Number == 66) PedalLifted = true;
}

bool TMIDIImport::MixDiffers(const TMIDIImportColumnState& C) const {
  if (C.Channel < 0 || C.Channel > 15) return false;
  const TMIDIImportChannelState& Ch = Channels[C.Channel];
  return C.LastVolume != Ch.Volume || C.LastExpression != Ch.Expression || C.LastBalance != Ch.Balance ||
         C.LastPanning != Ch.Panning || (C.PortamentoOn && Ch.Portamento);
}

void TMIDIImport::SetPressureVolume(int32_t Column, int32_t Pressure) {
  for (int64_t Row = CurrentRow; Row <= CurrentRow + 1; ++Row) {
    TEnginePatternNote Cell = GetCell(Row, Column);
    if (Cell.VolumeCommand == 0 || (Cell.Note == 0 && Cell.VolumeCommand == VolumeSet)) {
      Cell.VolumeCommand = VolumeSet;
      Cell.Volume = uint8_t(std::max((Pressure + 1) / 2, 1));
      PutCell(Row, Column, Cell);
      return;
    }
  }
}

void TMIDIImport::ReleasePedalNote(TMIDIImportColumnState& C) {
  if (!C.Active || C.Channel < 0) return;
  const TMIDIImportChannelState& Ch = Channels[C.Channel];
  if ((C.Sustained && !Ch.Sustain) || (C.SostenutoHeld && !Ch.Sostenuto)) {
    C.Sustained = C.SostenutoHeld = false;
    NoteOff(C.Channel, C.Key, true, false);
  }
}

void TMIDIImport::ReleasePedalNotes() {
  // Runs after every event: the walk of all columns only while a pedal may
  // hold one and after a pedal went up. A walk leaves no column to release.
  if (!PedalMayHold || !PedalLifted) return;
  bool Held = false;
  for (int32_t I = 0; I <= HighestColumn; ++I) {
    TMIDIImportColumnState& C = Columns[I];
    ReleasePedalNote(C);
    Held = Held || C.Sustained || C.SostenutoHeld;
  }
  PedalMayHold = Held;
  PedalLifted = false;
}

bool TMIDIImport::Slide(TEnginePatternNote& Cell, int32_t Amount, bool Shift) {
  const int32_t Magnitude = std::abs(Amount);
  const uint16_t Effect = Amount > 0 ? fxPortaUp : fxPortaDown;
  const uint8_t Command = Amount > 0 ? VolumePortaUp : VolumePortaDown;
  if (Cell.Effect == fxNone || Cell.Effect == Effect) {
    Cell.Parameter = uint16_t(Cell.Effect == fxNone ? Magnitude : Cell.Parameter + Magnitude);
    Cell.Effect = Effect;
    return true;
  }
  const int32_t Value = Shift ? Magnitude >> 2 : Magnitude;
  if (Cell.VolumeCommand == 0) {
    if (Shift && Value == 0) return false;
    Cell.VolumeCommand = Command;
    Cell.Volume = uint8_t(Value);
    return true;
  }
  if (Cell.VolumeCommand == Command) {
    Cell.Volume = uint8_t(Cell.Volume + Value);
    return true;
  }
  return false;
}

void TMIDIImport::FlushRow() {
  // Only the columns up to the highest a note took were ever given a channel.
  const int64_t Dt = LastTick - PreviousTick;
  if (Full && BendsMoved) {
    const auto SlideBend = [&](int32_t I, TMIDIImportColumnState& C, const TMIDIImportChannelState& Ch) {
      const int64_t D = Ch.Bend - C.BendAtFlush;
      if (D == 0) return;
      int64_t N = Dt - 1;
      if (N < 1 && Song.InitialSpeed == 1) N = 1;
      if (N < 0) N = 0;
      const int64_t T = N * 65536;
      if (T == 0) return;
      const int64_t R = Ch.BendRange * 128 + Ch.BendRangeCents;
      int64_t Amount = D > 0 ? (D * R + T / 2) / T : -(((-D) * R - T / 2) / T);
      Amount = std::clamp<int64_t>(Amount, -128, 128);
      if (Amount == 0) return;
      TEnginePatternNote Cell = GetCell(LastRow, I);
      if (Slide(Cell, int32_t(Amount), true)) C.BendAtFlush = Ch.Bend;
      PutCell(LastRow, I, Cell);
    };
    bool Moving = false;
    for (int32_t I = 0; I <= HighestColumn; ++I) {
      TMIDIImportColumnState& C = Columns[I];
      if (C.Channel < 0) continue;
      const TMIDIImportChannelState& Ch = Channels[C.Channel];
      SlideBend(I, C, Ch);
      Moving = Moving || Ch.Bend != C.BendAtFlush;
    }
    BendsMoved = Moving;
  } else if (!Full && BendEvents) {
    for (TMIDIImportChannelState& Ch : Channels) {
      const int64_t D = Ch.Bend - Ch.PreviousBend;
      if (D == 0 || Dt == 0) continue;
      int64_t Rate = D / Dt;
      if (D > 0) Rate = std::max<int64_t>(Rate, 1);
      if (D < 0) Rate = std::min<int64_t>(Rate, -1);
      Rate = std::clamp<int64_t>(Rate, -65535, 65535);
      for (int32_t Key = Ch.NextHeldKey(0); Key < Keys; Key = Ch.NextHeldKey(Key + 1)) {
        const int32_t Column = Ch.KeyColumn[Key];
        TEnginePatternNote Cell = GetCell(LastRow, Column);
        const bool Took = Slide(Cell, int32_t(Rate), false);
        PutCell(LastRow, Column, Cell);
        if (Took) break;
      }
    }
  }
  if (Full && MixMoved) {
    bool Differs = false;
    for (int32_t I = 0; I <= HighestColumn; ++I) {
      TMIDIImportColumnState& C = Columns[I];
      if (C.Channel < 0 || C.Channel > 15) continue;
      const TMIDIImportChannelState& Ch = Channels[C.Channel];
      const bool VolumeChanged = C.LastVolume != Ch.Volume || C.LastExpression != Ch.Expression;
      const bool PanningChanged = C.LastBalance != Ch.Balance || C.LastPanning != Ch.Panning;
      const bool Portamento = C.PortamentoOn && Ch.Portamento;
      if (!VolumeChanged && !PanningChanged && !Portamento) continue;
      TEnginePatternNote Cell = GetCell(LastRow, I);
      if (VolumeChanged && (Cell.Effect == fxNone || Cell.Effect == fxChannelVolume)) {
        const int64_t V = EngineFunctions::MulDiv64(EngineFunctions::MIDIVolumeToGain(uint32_t(Ch.Volume)),
                                                    EngineFunctions::MIDIVolumeToGain(uint32_t(Ch.Expression)),
                                                    int64_t(1) << 26);
        Cell.Effect = fxChannelVolume;
        Cell.Parameter = uint16_t(std::clamp<int64_t>(V, 0, 64));
        C.LastVolume = Ch.Volume;
        C.LastExpression = Ch.Expression;
      }
      if (PanningChanged) {
        const int32_t V = std::clamp(((Ch.Panning - 64) * Ch.Balance / 64 + 64) * 2, 0, 255);
        bool Applied = true;
        if (Cell.Effect == fxNone || Cell.Effect == fxPanning) {
          Cell.Effect = fxPanning;
          Cell.Parameter = uint16_t(V);
        } else if (Cell.VolumeCommand == 0 || Cell.VolumeCommand == VolumePanning) {
          Cell.VolumeCommand = VolumePanning;
          Cell.Volume = uint8_t(V >> 2);
        } else {
          Applied = false;
        }
        if (Applied) {
          C.LastBalance = Ch.Balance;
          C.LastPanning = Ch.Panning;
        }
      }
      if (Portamento && (Cell.Effect == fxNone || Cell.Effect == fxTonePorta)) {
        Cell.Effect = fxTonePorta;
        if (LastRow != C.PortamentoRow) Cell.Parameter = 0;
      }
      PutCell(LastRow, I, Cell);
      Differs = Differs || MixDiffers(C);
    }
    MixMoved = Differs;
  }
  // Without a bend event since the last row every channel's bend is its
  // previous one already.
  if (BendEvents) {
    for (TMIDIImportChannelState& Ch : Channels) Ch.PreviousBend = Ch.Bend;
    BendEvents = false;
  }
  // Only a column a pedal holds can be released: without one the walk of
  // every channel's keys would change nothing.
  if (PedalMayHold && PedalLifted) {
    for (TMIDIImportChannelState& Ch : Channels)
      for (int32_t Key = Ch.NextHeldKey(0); Key < Keys; Key = Ch.NextHeldKey(Key + 1))
        ReleasePedalNote(Columns[Ch.KeyColumn[Key]]);
  }
  if (Full) {
    for (uint32_t Bits = Modulated; Bits != 0; Bits &= Bits - 1) {
      TMIDIImportChannelState& Ch = Channels[std::countr_zero(Bits)];
      const uint16_t Depth = uint16_t(Ch.Modulation * 15 / 16383);
      for (int32_t Key = Ch.NextHeldKey(0); Key < Keys; Key = Ch.NextHeldKey(Key + 1)) {
        const int32_t Column = Ch.KeyColumn[Key];
        TEnginePatternNote Cell = GetCell(LastRow, Column);
        if (Cell.Effect == fxNone || Cell.Effect == fxVibrato) {
          Cell.Effect = fxVibrato;
          Cell.Parameter = Depth;
        } else if (Cell.VolumeCommand == 0 || Cell.VolumeCommand == VolumeVibrato) {
          Cell.VolumeCommand = VolumeVibrato;
          Cell.Volume = uint8_t(Depth);
        } else {
          continue;
        }
        PutCell(LastRow, Column, Cell);
      }
    }
  }
  PreviousTick = LastTick;
  LastRow = CurrentRow;
  LastTick = CurrentTick;
}

// ---------------------------------------------------------------------------
// General MIDI instruments

int64_t TMIDIImport::BankFrameLimit() const {
  // Every byte of the banks pays for 8 frames, beyond the free 2 million.
  int64_t Bytes = 0;
  for (const TEngineInstrumentBank* B : {Bank, EngineSoundBank::DefaultGMBank()})
    if (B) Bytes += B->WavePool.GetSize();
  return (int64_t(1) << 21) + 8 * Bytes;
}

int32_t TMIDIImport::MapMIDIInstrument(int32_t Program, int32_t BankNumber, int32_t Key) {
  if (Program < 0 || Program >= 128) return 0;
  const int32_t Ch = CurrentChannel;
  const uint16_t Bank14 = uint16_t(BankNumber & 0x3FFF);
  // The answer of an earlier walk stands while no instrument was made since.
  // Only the full conversion's drum channel matches instruments by key.
  TInstrumentLookup* Lookup = nullptr;
  if (Ch >= 0 && Ch < 16 && Key >= 0 && Key < 128)
    Lookup = Full && Ch == DrumChannel ? &DrumLookups[Key] : &Lookups[Ch];
  if (Lookup && Lookup->Program == Program && Lookup->Bank == Bank14 && (Lookup->Below || Lookup->Made == InstrumentsMade))
    return Lookup->Slot;
  const auto Remember = [&](int32_t Slot) {
    if (Lookup) *Lookup = {Program, Bank14, Slot > 0 && Slot < FreeFrom, Slot, InstrumentsMade};
    return Slot;
  };
  const std::unique_ptr<TEngineInstrument>* Slots = Song.Instruments.data();
  if (!InstrumentSlotsKnown) {
    for (int32_t Slot = 1; Slot <= 255; ++Slot)
      if (Slots[Slot]) InstrumentSlots.Add(Slot);
    InstrumentSlotsKnown = true;
  }
  // Slots 1..255 in order, those without an instrument object left out.
  for (int32_t Word = 0; Word < 4; ++Word) {
    for (uint64_t Bits = InstrumentSlots.Bits[Word]; Bits != 0; Bits &= Bits - 1) {
      const int32_t Slot = Word * 64 + std::countr_zero(Bits);
      const TEngineInstrument* I = Slots[Slot].get();
      if (!I || I->MIDIProgram != Program || (I->MIDIBank & 0x3FFF) != Bank14) continue;
      bool Fits;
      if (Full && Ch == DrumChannel)
        Fits = I->MIDIDrumKey == Key && I->MIDIChannel == 10;
      else if (Full)
        Fits = I->MIDIChannel != 10;
      else
        Fits = I->MIDIChannel == Ch + 1;
      if (Fits) return Remember(Slot);
    }
  }
  // The slots below FreeFrom hold instruments that are not empty: either this
  // import made them, or an earlier walk found them so, and nothing empties one.
  int32_t Slot = FreeFrom;
  for (; Slot <= 255; ++Slot)
    if (!Song.Instruments[size_t(Slot)] || Song.Instruments[size_t(Slot)]->IsEmpty(Song)) break;
  FreeFrom = Slot;
  if (Slot > 255) {
    ++InstrumentsLeftOut; // once for each instrument asked for: Remember keeps the answer
    return Remember(0);
  }
  // Whatever follows, the slot holds an instrument that is not empty and that
  // earlier walks did not see.
  ++InstrumentsMade;
  FreeFrom = Slot + 1;
  auto& Instrument = Song.Instruments[size_t(Slot)];
  if (!Instrument) Instrument = std::make_unique<TEngineInstrument>(uint32_t(Slot));
  InstrumentSlots.Add(Slot);
  Instrument->Clear();
  // "(<channel in hex>) " in the simple conversion, then the program's name,
  // put together in the instrument's own string.
  std::string& Name = Instrument->Name;
  Name.clear();
  if (!Full) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    const char Prefix[] = {'(', Digits[(Ch >> 4) & 15], Digits[Ch & 15], ')', ' '};
    Name.append(Prefix, sizeof Prefix);
  }
  Name.append(Ch == DrumChannel ? "Drums" : GMProgramNames[Program]);
  const uint8_t DrumKey = Ch == DrumChannel ? uint8_t(Key) : 255;
  Instrument->MIDIDrumKey = DrumKey;
  if (Full && BankFrames <= BankFrameLimit()) {
    const TEngineInstrumentBank* Banks[2] = {Bank, EngineSoundBank::DefaultGMBank()};
    const bool Drum = Ch == DrumChannel;
    const uint32_t WantedProgram = Drum ? 255 : uint32_t(Program), WantedKey = Drum ? uint32_t(Key) : 255;
    for (const TEngineInstrumentBank* B : Banks) {
      if (!B) continue;
      int32_t Preset = B->FindPreset(Drum, Bank14, WantedProgram, WantedKey);
      if (Preset < 0) Preset = B->FindPreset(Drum, 0xFFFF, WantedProgram, WantedKey);
      if (Preset < 0) continue;
      const int32_t Region = Drum ? int32_t(B->FindRegion(Preset, uint32_t(Key))) : 0;
      if (B->CreateInstrument(Song, Slot, false, Region, Preset)) break;
    }
    // The samples of a new instrument are its own.
    std::array<bool, TEngineTrack::SlotCount> Counted{};
    for (const uint16_t Sample : Instrument->NoteMap.Samples) {
      if (Sample == 0 || Sample >= Counted.size() || Counted[Sample]) continue;
      Counted[Sample] = true;
      if (const TEngineSample* S = Song.GetSample(Sample))
        BankFrames += int64_t(S->Length) * std::max<int64_t>(S->Channels, 1);
    }
  }
  Instrument->MIDIProgram = uint8_t(Program);
  Instrument->MIDIBank = Bank14;
  Instrument->MIDIDrumKey = DrumKey;
  Instrument->MIDIChannel = uint8_t(Ch + 1);
  Instrument->PluginOperator = Full ? -1 : 0;
  return Slot;
}

const char* const GMProgramNames[128] = {
    "Acoustic Grand Piano", "Bright Acoustic Piano", "Electric Grand Piano", "Honky-tonk Piano",
    "Electric Piano 1", "Electric Piano 2", "Harpsichord", "Clavi", "Celesta", "Glockenspiel", "Music Box",
    "Vibraphone", "Marimba", "Xylophone", "Tubular Bells", "Dulcimer", "Drawbar Organ", "Percussive Organ",
    "Rock Organ", "Church Organ", "Reed Organ", "Accordion", "Harmonica", "Tango Accordion",
    "Acoustic Guitar (nylon)", "Acoustic Guitar (steel)", "Electric Guitar (jazz)", "Electric Guitar (clean)",
    "Electric Guitar (muted)", "Overdriven Guitar", "Distortion Guitar", "Guitar harmonics", "Acoustic Bass",
    "Electric Bass (finger)", "Electric Bass (pick)", "Fretless Bass", "Slap Bass 1", "Slap Bass 2",
    "Synth Bass 1", "Synth Bass 2", "Violin", "Viola", "Cello", "Contrabass", "Tremolo Strings",
    "Pizzicato Strings", "Orchestral Harp", "Timpani", "String Ensemble 1", "String Ensemble 2",
    "SynthStrings 1", "SynthStrings 2", "Choir Aahs", "Voice Oohs", "Synth Voice", "Orchestra Hit", "Trumpet",
    "Trombone", "Tuba", "Muted Trumpet", "French Horn", "Brass Section", "SynthBrass 1", "SynthBrass 2",
    "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax", "Oboe", "English Horn", "Bassoon", "Clarinet",
    "Piccolo", "Flute", "Recorder", "Pan Flute", "Blown Bottle", "Shakuhachi", "Whistle", "Ocarina",
    "Lead 1 (square)", "Lead 2 (sawtooth)", "Lead 3 (calliope)", "Lead 4 (chiff)", "Lead 5 (charang)",
    "Lead 6 (voice)", "Lead 7 (fifths)", "Lead 8 (bass + lead)", "Pad 1 (new age)", "Pad 2 (warm)",
    "Pad 3 (polysynth)", "Pad 4 (choir)", "Pad 5 (bowed)", "Pad 6 (metallic)", "Pad 7 (halo)", "Pad 8 (sweep)",
    "FX 1 (rain)", "FX 2 (soundtrack)", "FX 3 (crystal)", "FX 4 (atmosphere)", "FX 5 (brightness)",
    "FX 6 (goblins)", "FX 7 (echoes)", "FX 8 (sci-fi)", "Sitar", "Banjo", "Shamisen", "Koto", "Kalimba",
    "Bag pipe", "Fiddle", "Shanai", "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock", "Taiko Drum",
    "Melodic Tom", "Synth Drum", "Reverse Cymbal", "Guitar Fret Noise", "Breath Noise", "Seashore",
    "Bird Tweet", "Telephone Ring", "Helicopter", "Applause", "Gunshot"};

} // namespace EngineFormatMIDI
