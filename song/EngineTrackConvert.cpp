// Converting a song in place to another module type, and fitting single cells and long patterns to the song's type.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "playback/EngineChannel.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineEffects.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatMOD.h"

namespace {

// Edit on every cell of the channels that hold cells (the others hold only
// empty cells); with AllChannels every channel gets its cells first.
template <typename TEdit> void EditCells(TEnginePattern& Pattern, bool AllChannels, TEdit Edit) {
  for (int32_t C = 0; C < Pattern.Channels; ++C) {
    if (!AllChannels && !Pattern.GetColumn(C)) continue;
    TEnginePatternNote* Column = Pattern.EditColumn(C);
    for (int32_t R = 0; R < Pattern.Rows; ++R) Edit(Column[R]);
  }
}

constexpr int32_t ConvertSlots = 512;   // the converter walks slots 0..511
constexpr int32_t OrderScan = 256;      // order positions 0..255
constexpr uint16_t ModExNoteCutNow = 0xC0; // E C0: cut the note on its first tick

// The most rows a pattern of a type can have in its files, and whether every
// pattern of the type has exactly that many; 0 rows for the types whose
// patterns the conversion does not cut.
struct TPatternRowLimit {
  int32_t Rows;
  bool Fixed;
};

TPatternRowLimit PatternRowLimit(TEngineTrackType Type) {
  switch (Type) {
  case ettMOD:
  case ettS3M: return {64, true};
  case ettXM:
  case ettIT: return {256, false};
  default: return {0, false};
  }
}

// A pattern that the conversion grew to the type's fixed row count, and the
// rows it had of its own.
struct TGrownPattern {
  int32_t Number;
  int32_t OwnRows;
};

std::vector<TGrownPattern> FitPatternsToRows(TEngineTrack& Song, TPatternRowLimit Limit);
void EndGrownPatterns(TEngineTrack& Song, const std::vector<TGrownPattern>& Grown);

bool IsXMLike(TEngineTrackType Type) {
  return Type == ettXM || Type == ettIT || Type == ettMT2 || Type == ettOXV;
}

int64_t FloorDivide(int64_t A, int64_t B) { return A / B - ((A % B != 0) && ((A < 0) != (B < 0))); }

int32_t Saturate32(__int128 Value) {
  if (Value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (Value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(Value);
}

// A parameter back into the 16-bit field of a cell.
uint16_t ToParameter(int32_t Value) { return static_cast<uint16_t>(std::clamp<int32_t>(Value, 0, 0xFFFF)); }

// The MOD way to keep a note cut, off or fade: an E C0 when the cell has no
// effect, else, in a type with a volume column, volume 0 when it has no volume
// command; otherwise the note becomes Fallback. An effect the cell has always
// stays: MOD keeps it and loses the cut.
void ApplyMODRule(TEnginePatternNote& Note, uint8_t Fallback, bool VolumeColumn) {
  if (Note.Effect == 0) {
    Note.Effect = fxMODExtended;
    Note.Parameter = ModExNoteCutNow;
  } else if (VolumeColumn && Note.VolumeCommand == 0) {
    Note.VolumeCommand = vcVolume;
    Note.Volume = 0;
  } else {
    Note.Note = Fallback;
  }
}

// The depth of a vibrato doubled, up to the largest depth the effect and the
// IT volume column hold.
void DoubleVibratoDepth(TEnginePatternNote& Cell) {
  constexpr uint8_t VolumeColumnDepths = 9;
  if (Cell.Effect == fxVibrato) {
    const uint16_t Depth = std::min<uint16_t>(2 * (Cell.Parameter & 0x0F), 15);
    Cell.Parameter = static_cast<uint16_t>((Cell.Parameter & 0xF0) | Depth);
  }
  if (Cell.VolumeCommand == vcVibrato)
    Cell.Volume = static_cast<uint8_t>(std::min<int32_t>(2 * Cell.Volume, VolumeColumnDepths));
}

// Note fade, cut and off values as Target stores them.
void ConvertNoteValue(TEnginePatternNote& Note, TEngineTrackType Target) {
  const uint8_t N = Note.Note;
  const bool Fade = N >= TEnginePatternNote::NoteFadeFirst && N < TEnginePatternNote::NoteCut;
  const bool Cut = N == TEnginePatternNote::NoteCut;
  const bool Off = N == TEnginePatternNote::NoteOff;
  if (!Fade && !Cut && !Off) return;
  switch (Target) {
  case ettMOD:
    ApplyMODRule(Note, TEnginePatternNote::NoteCut, false);
    break;
  case ettS3M:
    Note.Note = TEnginePatternNote::NoteCut;
    break;
  case ettXM:
  case ettMT2:
    if (Cut)
      ApplyMODRule(Note, TEnginePatternNote::NoteOff, true);
    else
      Note.Note = TEnginePatternNote::NoteOff;
    break;
  case ettIT:
  case ettOXV:
    if (Fade) Note.Note = TEnginePatternNote::NoteCut - 1;
    break;
  case ettQMM:
    if (!Fade) Note.Note = TEnginePatternNote::NoteOff;
    break;
  default:
    break;
  }
}

} // namespace

// -----------------------------------------------------------------------------
// The whole conversion

bool TEngineTrack::ConvertToFormat(TEngineTrackType Target) {
  // Only the seven types with their own rules are conversion targets.
  if (Target < ettMOD || Target > ettQMM) return true;
  const bool WasInstrumentMode = InstrumentMode;
  const TEngineTrackType Source = TrackType;
  const bool SamplesConverted = ConvertSampleFormats(Target);
  ConvertRowsPerBeatTiming(Target);
  if (Target != ettMT2 && Target != ettOXV) InitialTempoFraction = 0;
  if ((Target == ettMOD || Target == ettS3M || Target == ettMT2) && ModularManager) ModularManager->FreeOperators();
  std::vector<TGrownPattern> Grown;
  if (const TPatternRowLimit Limit = PatternRowLimit(Target); Limit.Rows > 0) Grown = FitPatternsToRows(*this, Limit);
  ConvertPatternCells(Target, Source);
  // The breaks go in once the cells hold what the target stores, so that they
  // take only effect columns the target leaves free.
  EndGrownPatterns(*this, Grown);
  ConvertFormatFlags(Target, WasInstrumentMode);
  if (TrackType != Target) {
    TRetunedSamples Retuned;
    ConvertTypeChange(Target, WasInstrumentMode, Retuned);
  }
  return SamplesConverted;
}

void TEngineTrack::SetFormat(TEngineTrackType Type) {
  SaveInPlace = Type == TrackType;
  if (Type >= ettMOD && Type <= ettQMM) ConvertToFormat(Type);
  UpdateChannelFormats();
}

void TEngineTrack::UpdateChannelFormats() {
  for (auto* List : {&PatternChannels, &BackgroundChannels, &DrumChannels, &AuxChannels})
    for (auto& Channel : *List)
      if (Channel) Channel->SongType = TrackType;
  WakeBackgroundVoices();
}

// -----------------------------------------------------------------------------
// The steps

bool TEngineTrack::ConvertSampleFormats(TEngineTrackType Target) {
  const bool To8BitMono = Target == ettMOD;
  const bool ToIntegerDepth = Target == ettS3M || Target == ettXM || Target == ettIT || Target == ettMT2;
  if (!To8BitMono && !ToIntegerDepth) return true;
  // MOD keeps 8-bit mono; the others 8- or 16-bit integers in one or two channels.
  const auto Stored = [To8BitMono](const TEngineSample& S) {
    if (To8BitMono) return S.Bits == 8 && S.Channels == 1 && !S.Float;
    return (S.Bits == 8 || S.Bits == 16) && !S.Float && (S.Channels == 1 || S.Channels == 2);
  };
  bool Converted = true;
  for (int32_t Slot = 0; Slot < ConvertSlots; ++Slot) {
    TEngineSample* Sample = Samples[Slot].get();
    if (!Sample || Stored(*Sample)) continue;
    StopSampleVoices(Sample);
    // Data of a form the conversion takes, which the conversion then left as it was:
    // its memory ran out.
    const bool Convertible = (Sample->Bits == 8 || Sample->Bits == 16 || Sample->Bits == 24 || Sample->Bits == 32) &&
                             (Sample->Channels == 1 || Sample->Channels == 2) && Sample->Length > 0 &&
                             Sample->DataSize > 0;
    if (To8BitMono)
      Sample->ConvertFormat(8, 1, false);
    else
      Sample->ConvertFormat(16, std::min<uint8_t>(Sample->Channels, 2), false);
    if (Convertible && !Stored(*Sample)) Converted = false;
  }
  return Converted;
}

void TEngineTrack::ConvertRowsPerBeatTiming(TEngineTrackType Target) {
  const int32_t R = RowsPerBeat;
  const int32_t S = InitialSpeed;
  // Negative values come from no reader and would give negative speeds.
  if (R <= 0 || S <= 0 || Target == ettMT2 || Target == ettOXV) return;
  const bool XMLike = IsXMLike(Target);
  const bool KeepBPM = Target == ettQMM;
  const int32_t SpeedLimit = XMLike ? 0x20 : 0x1F; // the last speed of a combined F command
  // XM reads F 20 as a tempo: a speed made there stays below it.
  const int32_t LastSpeed = Target == ettXM ? 0x1F : SpeedLimit;
  auto Clamp = [this](int32_t Value) {
    int32_t Fraction = 0;
    ClampTempo(Value, Fraction);
    return Value;
  };

  int32_t T = Saturate32(static_cast<__int128>(InitialTempo) * S * R / 24);
  int32_t Fraction = InitialTempoFraction;
  ClampTempo(T, Fraction);
  if (Fraction >= 0x8000 && T < std::numeric_limits<int32_t>::max()) ++T;
  Fraction = 0;
  ClampTempo(T, Fraction);

  if ((T >= 1 && T <= 255) || 24 % R != 0) {
    InitialTempo = std::clamp(T, 1, 255);
    InitialTempoFraction = 0;
    auto Scale = [&](uint16_t P) { return Saturate32(static_cast<__int128>(P) * S * R / 24); };
    for (int32_t Number = 0; Number < UsablePatterns; ++Number) {
      TEnginePattern& Pattern = *Patterns[Number];
      // Empty cells hold no tempo.
      EditCells(Pattern, false, [&](TEnginePatternNote& Cell) {
        if (Cell.Effect == fxTempo || (Cell.Effect == fxBPM && !KeepBPM)) {
          Cell.Effect = fxTempo;
          Cell.Parameter = ToParameter(Clamp(std::clamp(Scale(Cell.Parameter), 1, 255)));
        } else if (Cell.Effect == fxSpeedTempo && Cell.Parameter > SpeedLimit) {
          Cell.Parameter = ToParameter(std::clamp(Clamp(Scale(Cell.Parameter)), SpeedLimit + 1, 255));
        }
      });
    }
  } else {
    const int32_t NewSpeed = 24 / R;
    InitialSpeed = NewSpeed;
    auto Rescale = [&](uint16_t P) {
      return Saturate32(static_cast<__int128>(S) * NewSpeed * 24 / (static_cast<__int128>(P) * R));
    };
    for (int32_t Number = 0; Number < UsablePatterns; ++Number) {
      TEnginePattern& Pattern = *Patterns[Number];
      // Empty cells hold no speed or tempo.
      EditCells(Pattern, false, [&](TEnginePatternNote& Cell) {
        if (Cell.Effect == fxSpeed && Cell.Parameter != 0) {
          // A speed is a byte parameter: a result above 255 would lose its high byte.
          Cell.Parameter = ToParameter(std::clamp(Rescale(Cell.Parameter), 1, 255));
        } else if (Cell.Effect == fxBPM && !KeepBPM) {
          Cell.Effect = fxTempo;
          Cell.Parameter = ToParameter(Clamp(std::clamp<int32_t>(Cell.Parameter, 1, 255)));
        } else if (Cell.Effect == fxSpeedTempo && Cell.Parameter != 0 && Cell.Parameter <= SpeedLimit) {
          Cell.Parameter = ToParameter(std::clamp(Clamp(Rescale(Cell.Parameter)), 1, LastSpeed));
        }
      });
    }
  }
  RowsPerBeat = 0;
}

void TEngineTrack::ConvertPatternCells(TEngineTrackType Target, TEngineTrackType Source) {
  // The translators read TrackType, which still holds the type the cells were
  // written for.
  const TEngineTrackType Saved = TrackType;
  TrackType = Source;
  const bool ViaMODXM = Target == ettMOD || Target == ettXM || Target == ettMT2;
  const bool ViaS3MIT = Target == ettS3M || Target == ettIT || Target == ettQMM;
  const bool XMSemantics = Target == ettXM || Target == ettMT2;
  const bool ITSemantics = Target == ettIT || Target == ettQMM;
  const bool LimitTempo = Target != ettMT2 && Target != ettOXV;
  // IT without old effects swings a vibrato half as far as XM does.
  const bool DoubleVibrato = Source == ettXM && Target == ettIT && !OldEffects;
  const auto Convert = [&](TEnginePatternNote& Cell) {
    if (ViaMODXM) {
      // MT2 plays F 20 as a speed: its tempo 32 goes there as F 21, the nearest
      // tempo it reads.
      if (Target == ettMT2 && Cell.Effect == fxTempo && (Cell.Parameter & 0xFF) == 32) Cell.Parameter = 33;
      EffectToMODXM(Cell, XMSemantics);
      EffectFromMODXM(Cell, XMSemantics);
    } else if (ViaS3MIT) {
      EffectToS3MIT(Cell, ITSemantics);
      EffectFromS3MIT(Cell, ITSemantics);
    } else if (Target == ettOXV) {
      EngineEffects::EffectToOwnType(Cell, static_cast<uint8_t>(Source));
    }
    if (DoubleVibrato) DoubleVibratoDepth(Cell);
    if (LimitTempo) {
      if (Cell.Effect == fxTempo || Cell.Effect == fxBPM) {
        int32_t Tempo = Cell.Effect == fxBPM ? std::clamp<int32_t>(Cell.Parameter, 1, 255) : Cell.Parameter;
        int32_t Fraction = 0;
        ClampTempo(Tempo, Fraction);
        Cell.Effect = fxTempo;
        Cell.Parameter = ToParameter(Tempo);
      } else if (Cell.Effect == fxFractionalBPM) {
        Cell.Effect = 0;
        Cell.Parameter = 0;
      }
    }
    ConvertNoteValue(Cell, Target);
  };
  // Cells that are not stored are empty: they need storing only when an empty
  // cell converts to another.
  TEnginePatternNote EmptyConverted;
  Convert(EmptyConverted);
  const bool EmptyStays = EmptyConverted.IsEmpty();
  for (int32_t Number = 0; Number < UsablePatterns; ++Number) {
    TEnginePattern& Pattern = *Patterns[Number];
    if (!Pattern.HasCells()) continue;
    EditCells(Pattern, !EmptyStays, Convert);
  }
  TrackType = Saved;
}

void TEngineTrack::ConvertFormatFlags(TEngineTrackType Target, bool WasInstrumentMode) {
  (void)WasInstrumentMode; // the flags depend on the target alone
  if (Target == ettS3M || Target == ettIT)
    for (int32_t Slot = 0; Slot < SlotCount; ++Slot)
      if (Samples[Slot] && Samples[Slot]->VibratoType == 2) Samples[Slot]->VibratoType = 3;

  if (Target == ettMOD || Target == ettS3M) InstrumentMode = false;
  if (!IsXMLike(Target)) {
    LinearSlides = false;
    ExtendedFilterRange = false;
  }
  if (Target == ettXM || Target == ettIT || Target == ettOXV) AmigaLimits = false;
  if (Target != ettIT && Target != ettOXV) {
    OldEffects = false;
    CompatibleGxx = false;
    OriginalITFilter = false;
  }
  if (Target == ettMOD || Target == ettXM) CompatibleGxx = true;
  if (Target != ettS3M && Target != ettOXV) FastVolumeSlides = false;
  if (Target != ettOXV) {
    for (int32_t Slot = 0; Slot < ConvertSlots; ++Slot) {
      TEngineInstrument* Instrument = Instruments[Slot].get();
      if (!Instrument) continue;
      for (TEngineEnvelope* Envelope :
           {&Instrument->VolumeEnvelope, &Instrument->PanningEnvelope, &Instrument->PitchEnvelope,
            &Instrument->FilterCutoffEnvelope, &Instrument->FilterResonanceEnvelope})
        Envelope->DefaultKind = TEngineEnvelope::eikLinear;
    }
  }
  if (Target == ettMOD) {
    InitialSpeed = 6;
    InitialTempo = 125;
    InitialTempoFraction = 0;
  }
}

// -----------------------------------------------------------------------------
// A real change of type

namespace {

// Cells that address instruments become cells that address samples: the key
// map gives the note and the sample.
void InstrumentCellsToSamples(TEngineTrack& Song) {
  for (int32_t Number = 0; Number < TEngineTrack::UsablePatterns; ++Number) {
    TEnginePattern& Pattern = *Song.Patterns[Number];
    // Empty cells name no instrument.
    EditCells(Pattern, false, [&](TEnginePatternNote& Cell) {
      const TEngineInstrument* Instrument = Cell.Instrument != 0 ? Song.GetInstrument(Cell.Instrument) : nullptr;
      if (!Instrument) return;
      const int32_t Key = Cell.Note;
      Cell.Note = Instrument->NoteMap.GetNote(Key);
      // A cell holds instruments and samples 1..255 only.
      Cell.Instrument = static_cast<uint8_t>(std::min<uint16_t>(Instrument->NoteMap.GetSample(Key), 255));
    });
  }
}

// A MOD sample has no relative note and only the 16 finetunes of an eighth
// semitone around 8363 Hz at C-5. The sample keeps the finetune nearest to
// what its tuning lies beyond its nearest whole semitone; the semitones are
// returned for the notes to make up. ByRelativeNote takes the tuning from the
// relative note and finetune (XM), else from the C5 speed.
int32_t TuneForMOD(TEngineSample& Sample, bool ByRelativeNote) {
  if (!ByRelativeNote) Sample.SpeedToRelativeNote();
  const int64_t Steps = int64_t(Sample.RelativeNote) * 128 + Sample.FineTune; // in 1/128 semitones
  const int64_t Semitones = FloorDivide(Steps + 64, 128);
  const int64_t Rest = Steps - Semitones * 128; // -64..63
  Sample.FineTune = static_cast<int32_t>(FloorDivide(Rest + 8, 16) * 16);
  Sample.RelativeNote = 0;
  Sample.RelativeNoteToSpeed();
  return static_cast<int32_t>(std::clamp<int64_t>(Semitones, -255, 255));
}

// Every note moves by the semitones of the sample that plays it: the cell's
// sample, or the channel's last one where the cell names none. The channels'
// last samples follow the order list's patterns in play order; a pattern is
// moved where it first plays, and a pattern no position plays starts without
// a sample on every channel. Notes keep to 1..120; the writer fits them
// further to the format's range.
void MoveNotesBySamples(TEngineTrack& Song, const std::vector<int32_t>& Shift) {
  std::vector<bool> Moved(TEngineTrack::UsablePatterns, false);
  std::vector<uint8_t> Last;
  const auto Move = [&](int32_t Number) {
    if (Moved[size_t(Number)]) return;
    Moved[size_t(Number)] = true;
    TEnginePattern& Pattern = *Song.Patterns[Number];
    if (!Pattern.HasCells()) return;
    if (Last.size() < size_t(Pattern.Channels)) Last.resize(size_t(Pattern.Channels), 0);
    for (int32_t Row = 0; Row < Pattern.Rows; ++Row)
      for (int32_t Channel = 0; Channel < Pattern.Channels; ++Channel) {
        TEnginePatternNote Cell = Pattern.GetNote(Row, Channel);
        if (Cell.Instrument != 0) Last[size_t(Channel)] = Cell.Instrument;
        if (Cell.Note < TEnginePatternNote::NoteFirst || Cell.Note > TEnginePatternNote::NoteLast) continue;
        const int32_t By = Shift[Last[size_t(Channel)]];
        if (By == 0) continue;
        Cell.Note = static_cast<uint8_t>(std::clamp<int32_t>(Cell.Note + By, TEnginePatternNote::NoteFirst,
                                                             TEnginePatternNote::NoteLast));
        Pattern.SetNote(Row, Channel, Cell);
      }
  };
  for (int32_t Position = 0; Position < OrderScan; ++Position)
    if (const int32_t Entry = Song.Order->Get(Position); Entry < TEngineTrack::UsablePatterns) Move(Entry);
  for (int32_t Number = 0; Number < TEngineTrack::UsablePatterns; ++Number) {
    std::fill(Last.begin(), Last.end(), 0);
    Move(Number);
  }
}

// A copy of sample Slot pitched Shift semitones up, in the first free slot
// 1..511; 0 when no slot is free or the copy could not be made.
int32_t MakeRetunedCopy(TEngineTrack& Song, int32_t Slot, int32_t Shift) {
  for (int32_t Target = 1; Target < ConvertSlots; ++Target) {
    if (Song.Samples[Target]) continue;
    auto Copy = std::make_unique<TEngineSample>(static_cast<uint32_t>(Target));
    if (!Copy->Assign(Song.Samples[Slot].get())) return 0;
    Copy->SpeedToRelativeNote();
    Copy->RelativeNote = std::clamp(Copy->RelativeNote + Shift, -127, 127);
    Copy->RelativeNoteToSpeed();
    Song.Samples[Target] = std::move(Copy);
    return Target;
  }
  return 0;
}

// XM instruments have no pitch or filter envelopes, no carry, random variation,
// pitch-pan or initial filter, and each key plays its own note: notes moved by
// the key map become retuned copies of their samples.
void ReduceInstrumentsToXM(TEngineTrack& Song, TRetunedSamples& Retuned) {
  Retuned.assign(TEngineTrack::SlotCount, {});
  for (int32_t Slot = 0; Slot < ConvertSlots; ++Slot) {
    TEngineInstrument* Instrument = Song.Instruments[Slot].get();
    if (!Instrument) continue;
    Instrument->PitchEnvelope.Clear();
    Instrument->FilterCutoffEnvelope.Clear();
    Instrument->FilterResonanceEnvelope.Clear();
    Instrument->PanningActive = false;
    for (TEngineEnvelope* Envelope :
         {&Instrument->VolumeEnvelope, &Instrument->PanningEnvelope, &Instrument->PitchEnvelope,
          &Instrument->FilterCutoffEnvelope, &Instrument->FilterResonanceEnvelope}) {
      Envelope->Carry = false;
      Envelope->Swing = 0;
      Envelope->PitchPanCenter = 60;
      Envelope->PitchPanSeparation = 0;
    }
    Instrument->FilterCutoff &= 0x7F;
    Instrument->FilterResonance &= 0x7F;
    // XM stores no instrument volume and plays every instrument at full volume
    // (what the XM reader gives); 64 would halve the converted song's instruments.
    Instrument->GlobalVolume = 128;

    TEngineNoteMapper& Map = Instrument->NoteMap;
    for (int32_t Key = 1; Key <= TEngineNoteMapper::KeyCount; ++Key) {
      const int32_t Note = Map.Notes[Key - 1];
      const int32_t Sample = Map.GetSample(Key);
      if (Note != Key && Sample != 0 && Song.Samples[Sample]) {
        const int32_t Shift = Note - Key; // -128..254
        uint16_t& Copy = Retuned[Sample][Shift + 256];
        if (Copy == 0) Copy = static_cast<uint16_t>(MakeRetunedCopy(Song, Sample, Shift));
        if (Copy != 0) Map.Samples[Key - 1] = Copy;
      }
      Map.Notes[Key - 1] = static_cast<uint8_t>(Key);
    }
  }
}

// Songs without instruments get one instrument per sample that plays it.
void InstrumentsFromSamples(TEngineTrack& Song, TEngineTrackType Target) {
  Song.InstrumentMode = Target == ettXM;
  for (int32_t Slot = 0; Slot < ConvertSlots; ++Slot) {
    const TEngineSample* Sample = Song.Samples[Slot].get();
    if (!Sample) continue;
    auto& Place = Song.Instruments[Slot];
    if (!Place) Place = std::make_unique<TEngineInstrument>(static_cast<uint32_t>(Slot));
    Place->Clear();
    if (Sample->Length > 0) Place->ClearToOwnSample();
    Place->Name = Sample->Name;
    Place->FileName = Sample->FileName;
    Place->FadeOut = 65535;
    Place->NewNoteAction = 0;
    Place->DuplicateCheckType = 0;
    Place->DuplicateCheckAction = 0;
  }
  Song.InstrumentCount = Song.SampleCount;
}

} // namespace

void TEngineTrack::ConvertTypeChange(TEngineTrackType Target, bool WasInstrumentMode, TRetunedSamples& Retuned) {
  const TEngineTrackType Source = TrackType;
  SaveInPlace = false;
  if ((Target == ettMOD || Target == ettS3M) && (Source == ettXM || Source == ettMT2 || WasInstrumentMode))
    InstrumentCellsToSamples(*this);

  const bool TunedBySpeed = Source == ettS3M || Source == ettIT || Source == ettMT2 || Source == ettOXV ||
                            Source == ettQMM || Source == ettSTM || Source == ett669;
  const bool FromXMFamily = Source == ettXM || Source == ettMT2;
  const bool FromITFamily = Source == ettIT || Source == ettOXV;
  if (Target == ettMOD && (TunedBySpeed || FromXMFamily)) {
    // Cells address samples 1..255.
    std::vector<int32_t> Shift(256, 0);
    for (int32_t Slot = 0; Slot < SlotCount; ++Slot)
      if (TEngineSample* Sample = Samples[Slot].get()) {
        const int32_t By = TuneForMOD(*Sample, !TunedBySpeed);
        if (Slot < 256) Shift[size_t(Slot)] = By;
      }
    MoveNotesBySamples(*this, Shift);
  }
  for (auto& Sample : Samples) {
    if (!Sample) continue;
    if (TunedBySpeed && Target == ettXM) {
      Sample->SpeedToRelativeNote();
      Sample->RelativeNoteToSpeed();
      Sample->GlobalVolume = 64;
    }
    if (FromXMFamily && (Target == ettIT || Target == ettOXV)) Sample->PanningActive = true;
    if (FromITFamily && (Target == ettXM || Target == ettMT2) && !Sample->PanningActive) Sample->Panning = 128;
  }

  if ((Source == ettIT || Source == ettOXV || Source == ettQMM) && Target == ettXM)
    ReduceInstrumentsToXM(*this, Retuned);
  if ((Source == ettMOD || Source == ettS3M || IsForeignType(Source)) &&
      (Target == ettXM || Target == ettIT || Target == ettMT2 || Target == ettOXV || Target == ettQMM))
    InstrumentsFromSamples(*this, Target);

  // Only the seven editable types have defaults a conversion gives; another
  // target just takes the type.
  if (Target >= ettMOD && Target <= ettQMM)
    ApplyTypeDefaults(Target);
  else
    TrackType = Target;
  UpdateChannelFormats();
  Retuned.clear();
  Retuned.shrink_to_fit();
}

// -----------------------------------------------------------------------------
// Single cells and pattern splitting

void TEngineTrack::ConvertNoteToFormat(TEnginePatternNote& Note) const {
  if (IsMODXMFamily(TrackType)) {
    const bool XMSemantics = TrackType == ettXM || TrackType == ettMT2;
    EffectToMODXM(Note, XMSemantics);
    EffectFromMODXM(Note, XMSemantics);
  } else if (IsS3MITFamily(TrackType)) {
    const bool ITSemantics = TrackType == ettIT || TrackType == ettQMM;
    EffectToS3MIT(Note, ITSemantics);
    EffectFromS3MIT(Note, ITSemantics);
  }
  if (Note.Note == TEnginePatternNote::NoteCut) {
    if (TrackType == ettMOD)
      ApplyMODRule(Note, TEnginePatternNote::NoteCut, false);
    else if (TrackType == ettXM || TrackType == ettMT2)
      ApplyMODRule(Note, TEnginePatternNote::NoteOff, true);
    else if (TrackType != ettS3M && TrackType != ettIT && TrackType != ettOXV)
      Note.Note = TEnginePatternNote::NoteOff;
  } else if (Note.Note == TEnginePatternNote::NoteOff) {
    if (TrackType == ettMOD)
      ApplyMODRule(Note, TEnginePatternNote::NoteCut, false);
    else if (TrackType == ettS3M)
      Note.Note = TEnginePatternNote::NoteCut;
  }
}

namespace {

// The lowest pattern 0..239 that holds nothing and is not in the order list;
// -1 when there is none. Except is the pattern being split.
int32_t FindFreePattern(const TEngineTrack& Song, int32_t Except) {
  for (int32_t Number = 0; Number < TEngineTrack::UsablePatterns; ++Number) {
    const TEnginePattern& Pattern = *Song.Patterns[Number];
    if (Number == Except || Song.Order->Contains(static_cast<uint8_t>(Number))) continue;
    if (Pattern.Rows == 0 || Pattern.IsEmpty()) return Number;
  }
  return -1;
}

// The most channels a MOD or S3M file stores; a pattern break beyond them
// would be lost on saving.
constexpr int32_t FixedRowFileChannels = 32;

// True when a cell of Row already leaves the pattern there.
bool RowLeavesPattern(const TEnginePattern& Pattern, int32_t Row, int32_t Channels) {
  for (int32_t Channel = 0; Channel < Channels; ++Channel) {
    const uint16_t Effect = Pattern.GetNote(Row, Channel).Effect;
    if (Effect == fxPatternBreak || Effect == fxPositionJump) return true;
  }
  return false;
}

// True when a cell of Row ends a pattern loop (E6x or SBx with a count).
bool RowEndsLoop(const TEnginePattern& Pattern, int32_t Row, int32_t Channels) {
  for (int32_t Channel = 0; Channel < Channels; ++Channel) {
    const TEnginePatternNote Cell = Pattern.GetNote(Row, Channel);
    const uint8_t P = static_cast<uint8_t>(Cell.Parameter);
    if ((P & 0x0F) == 0) continue;
    if ((Cell.Effect == fxMODExtended && (P >> 4) == 6) || (Cell.Effect == fxS3MExtended && (P >> 4) == 0xB))
      return true;
  }
  return false;
}

// The first of the first Channels channels whose cell on Row has neither an
// effect nor a lone parameter (which feeds an S3M player's effect memory);
// -1 when there is none.
int32_t FreeEffectChannel(const TEnginePattern& Pattern, int32_t Row, int32_t Channels) {
  for (int32_t Channel = 0; Channel < std::min(Channels, Pattern.Channels); ++Channel) {
    const TEnginePatternNote Cell = Pattern.GetNote(Row, Channel);
    if (Cell.Effect == 0 && Cell.Parameter == 0) return Channel;
  }
  return -1;
}

// A pattern break to the next order position's first row in the cell of Row
// and Channel.
void PutPatternBreak(TEnginePattern& Pattern, int32_t Row, int32_t Channel) {
  TEnginePatternNote Cell = Pattern.GetNote(Row, Channel);
  Cell.Effect = fxPatternBreak;
  Cell.Parameter = 0;
  Pattern.SetNote(Row, Channel, Cell);
}

// Cuts the pattern at an order position into pieces of PieceRows rows placed
// after it in the order list; true when a piece was made. A short last piece
// jumps on with a pattern break, or, with TrimLastPiece, keeps just the rows
// it received.
bool SplitPatternPieces(TEngineTrack& Song, int32_t OrderPosition, int32_t PieceRows, bool TrimLastPiece) {
  if (OrderPosition < 0 || OrderPosition >= TEnginePatternOrder::EntryCount || PieceRows <= 0) return false;
  const int32_t Entry = Song.Order->Get(OrderPosition);
  if (Entry > TEngineTrack::UsablePatterns) return false; // 241..255 name no pattern
  const TEnginePattern& Source = *Song.Patterns[Entry];
  if (Source.Rows <= PieceRows) return false;

  TEnginePattern* Piece = nullptr;
  int32_t Filled = PieceRows; // a full piece asks for a new one at once
  for (int32_t Row = PieceRows; Row < Source.Rows; ++Row) {
    if (Filled == PieceRows) {
      const int32_t Number = FindFreePattern(Song, Entry);
      if (Number < 0) break;
      Piece = Song.Patterns[Number].get();
      Piece->Clear();
      Piece->Resize(PieceRows, Song.ChannelCount);
      // The last order entries move up one place; the one at 254 drops out.
      if (OrderPosition + 1 <= 254) {
        for (int32_t Position = 253; Position >= OrderPosition + 1; --Position)
          Song.Order->Put(Position + 1, Song.Order->Get(Position));
        Song.Order->Put(OrderPosition + 1, static_cast<uint16_t>(Number));
        ++OrderPosition;
      }
      Filled = 0;
    }
    for (int32_t Channel = 0; Channel < Source.Channels; ++Channel)
      Piece->SetNote(Filled, Channel, Source.GetNote(Row, Channel));
    ++Filled;
  }
  if (Piece && Filled > 0 && Filled < PieceRows) {
    if (TrimLastPiece) {
      Piece->Resize(Filled, Piece->Channels);
      return true;
    }
    // A short last piece jumps on to the next order position where it ends;
    // a row whose every channel holds an effect gets no break.
    if (const int32_t Channel = FreeEffectChannel(*Piece, Filled - 1, Piece->Channels); Channel >= 0)
      PutPatternBreak(*Piece, Filled - 1, Channel);
  }
  return Piece != nullptr;
}

// Fits the patterns to a type that holds at most Limit.Rows rows per pattern.
// Every pattern that order positions 0..255 play and that is longer is cut
// into pieces placed after it in the order list, so that the song still plays
// every row; then a longer pattern keeps its first Limit.Rows rows. For a type
// with fixed pattern sizes (MOD, S3M) every pattern, pieces included, gets
// exactly that many rows and the song's channels, and the clean-up that
// SplitPattern ends with runs; the patterns that grew, a split's short last
// piece among them, are returned with their own rows, for EndGrownPatterns.
// For the others (XM, IT) shorter patterns stay as they are, a short last
// piece has just the rows it holds, and the counts follow the new pieces.
std::vector<TGrownPattern> FitPatternsToRows(TEngineTrack& Song, TPatternRowLimit Limit) {
  bool Split = false;
  for (int32_t Position = 0; Position < OrderScan; ++Position)
    Split = SplitPatternPieces(Song, Position, Limit.Rows, true) || Split;
  if (Limit.Fixed) Song.RemoveEmptySlots();
  std::vector<TGrownPattern> Grown;
  for (int32_t Number = 0; Number < TEngineTrack::UsablePatterns; ++Number) {
    TEnginePattern& Pattern = *Song.Patterns[Number];
    if (Pattern.Rows <= 0 || Pattern.Channels <= 0) continue;
    if (Limit.Fixed) {
      // An empty pattern that no position plays stays unused.
      if (Pattern.Rows < Limit.Rows && (Song.Order->Contains(static_cast<uint8_t>(Number)) || !Pattern.IsEmpty()))
        Grown.push_back({Number, Pattern.Rows});
      Pattern.Resize(Limit.Rows, Song.ChannelCount);
    } else if (Pattern.Rows > Limit.Rows) {
      Pattern.Resize(Limit.Rows, Pattern.Channels);
    }
  }
  if (!Limit.Fixed && Split) {
    Song.UpdateOrderCount();
    Song.PatternCount = Song.GetLastUsedPattern() + 1;
  }
  return Grown;
}

// A pattern that grew to the type's fixed row count still ends where it
// ended: its last own row gets a pattern break unless a cell there already
// leaves the pattern. The break takes the first effect column that is free
// on that row. When every channel the file stores has an effect there, or
// the row ends a pattern loop, the break goes on the first added row instead:
// the pattern plays one silent row more, but keeps every effect of its own,
// its loop and the song its channels.
void EndGrownPatterns(TEngineTrack& Song, const std::vector<TGrownPattern>& Grown) {
  for (const TGrownPattern& Entry : Grown) {
    TEnginePattern& Pattern = *Song.Patterns[Entry.Number];
    const int32_t Row = Entry.OwnRows - 1;
    if (Row < 0 || Row + 1 >= Pattern.Rows) continue;
    if (RowLeavesPattern(Pattern, Row, std::min(Pattern.Channels, FixedRowFileChannels))) continue;
    // Beside a loop's end a break would race the loop's jump back.
    if (!RowEndsLoop(Pattern, Row, std::min(Pattern.Channels, FixedRowFileChannels)))
      if (const int32_t Channel = FreeEffectChannel(Pattern, Row, FixedRowFileChannels); Channel >= 0) {
        PutPatternBreak(Pattern, Row, Channel);
        continue;
      }
    PutPatternBreak(Pattern, Row + 1, 0);
  }
}

} // namespace

void TEngineTrack::SplitPattern(int32_t OrderPosition, int32_t PieceRows) {
  SplitPatternPieces(*this, OrderPosition, PieceRows, false);
  RemoveEmptySlots();
}
