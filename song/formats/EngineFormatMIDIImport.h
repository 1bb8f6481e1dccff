// The state of one MIDI import: the parsed file, the row grid, the 16 MIDI channels and the 256 pattern columns the notes are placed in.
#pragma once
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "song/EnginePattern.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatMIDI.h"

namespace EngineFormatMIDI {

// One MIDI channel as the conversion follows it.
struct TMIDIImportChannelState {
  // Plain arrays: the conversion walks them for every event and row.
  int32_t KeyColumn[128];  // pattern column of each key; -1 none
  int16_t ColumnKey[256];  // the key below 120 whose KeyColumn is the column; -1 none
  uint64_t HeldKeys[2] = {}; // bit k: KeyColumn[k] is a column
  int32_t Program = 0;
  int32_t Bank = 0;
  int32_t Bend = 8192;
  int32_t PreviousBend = 8192;
  int32_t BendRange = 2;
  int32_t BendRangeCents = 0;
  int32_t RPN = 0;
  int32_t DataEntry = 0;
  int32_t PortamentoTime = 0;
  int32_t Modulation = 0;
  int32_t Volume = 100;
  int32_t Balance = 64;
  int32_t Panning = 64;
  int32_t Expression = 127;
  bool Sustain = false, Portamento = false, Sostenuto = false, Soft = false, Legato = false;
  bool Poly = true;

  TMIDIImportChannelState() {
    // Every byte 0xFF is -1 in both maps: one fill each instead of a loop
    // that the instrumented builds pay for at every element.
    std::memset(KeyColumn, 0xFF, sizeof KeyColumn);
    std::memset(ColumnKey, 0xFF, sizeof ColumnKey);
  }
  // The only ways a key's column changes: both maps stay each other's inverse
  // for the keys below 120 (a key from 120 up shares its column with one below).
  [[gnu::always_inline]] void MapKey(int32_t Key, int32_t Column) {
    KeyColumn[Key] = Column;
    if (Key < 120) ColumnKey[Column] = int16_t(Key);
    HeldKeys[Key >> 6] |= uint64_t(1) << (Key & 63);
  }
  [[gnu::always_inline]] void UnmapKey(int32_t Key) {
    if (Key < 120 && KeyColumn[Key] >= 0) ColumnKey[KeyColumn[Key]] = -1;
    KeyColumn[Key] = -1;
    HeldKeys[Key >> 6] &= ~(uint64_t(1) << (Key & 63));
  }
  // The lowest key from From on that has a column, 128 when none: a walk of
  // the keys in order that asks again at every step sees every change the
  // steps make, as a walk over all keys would.
  [[gnu::always_inline]] int32_t NextHeldKey(int32_t From) const {
    for (int32_t Word = From >> 6; Word < 2; ++Word) {
      uint64_t Bits = HeldKeys[Word];
      if (Word == From >> 6) Bits &= ~uint64_t(0) << (From & 63);
      if (Bits != 0) return Word * 64 + std::countr_zero(Bits);
    }
    return 128;
  }
  // Controller 121: back to the start values except keys, program, bank, balance and Poly.
  void ResetControllers();
};

// One pattern column as a voice of the conversion.
struct TMIDIImportColumnState {
  bool Active = false;
  bool Sustained = false;
  bool SostenutoHeld = false;
  bool PortamentoOn = false;
  int64_t PortamentoRow = 0;
  int32_t Channel = -1; // of the latest note; -1 never used
  int32_t Track = -1;   // of the first note; -1 never used
  int32_t Key = -1;
  int32_t BendAtFlush = 8192;
  int32_t LastVolume = -1, LastExpression = -1, LastBalance = -1, LastPanning = -1;
  int64_t Stamp = 0; // the note-start count of the latest note
};

class TMIDIImport {
public:
  TMIDIImport(TEngineTrack& ASong, const TEngineInstrumentBank* ABank);
  // Parses the file (the song untouched); false when the stream holds no usable MIDI file.
  bool Read(TQuvaStream& Stream);
  // The import of the file read into the song, cleared since.
  void Run();

  // The instrument of a program, bank and key on the current channel (1..255, 0 none).
  int32_t MapMIDIInstrument(int32_t Program, int32_t Bank, int32_t Key);
  // The most sample frames the banks' instruments of one import may make; past
  // it, further instruments are made without the banks' samples.
  int64_t BankFrameLimit() const;

private:
  struct TPosition {
    int64_t Row = 0;
    int32_t SubTick = 0;
    int64_t Tick = 0; // Row x speed + SubTick
  };
  TPosition PositionOf(const TMIDIFileEvent& E) const;
  void ChooseGrid();
  void ApplyMetaEvents();
  void ConvertEvents();
  void WriteTempoChanges();
  void WriteControllerAutomations();

  // Cells by absolute row; the patterns up to the row's are made on the way.
  // The row's pattern (nil past the last one), its number (-1 then) and the
  // row in it. Most accesses ask for the row of the one before.
  [[gnu::always_inline]] TEnginePattern* PrepareCellAccess(int64_t Row, int32_t& PatternNumber, int32_t& PatternRow) {
    if (Row != AccessedRow) PlaceRow(Row);
    PatternNumber = AccessedPattern;
    PatternRow = AccessedPatternRow;
    return AccessedPatternObject;
  }
  void PlaceRow(int64_t Row);
  TEnginePatternNote GetCell(int64_t Row, int32_t Column);
  bool PutCell(int64_t Row, int32_t Column, const TEnginePatternNote& Cell);

  // The conversion's steps.
  void NoteOn(const TMIDIFileEvent& E);
  void NoteOff(int32_t Channel, int32_t Key, bool Forced, bool Cut);
  void AllSoundOff();
  void AllNotesOff();
  void Controller(const TMIDIFileEvent& E);
  void SetPressureVolume(int32_t Column, int32_t Pressure);
  int32_t FindColumn();
  // Puts the column at the end of the age order (its note is the newest).
  void MakeNewest(int32_t Column);
  void ReleasePedalNotes();
  void ReleasePedalNote(TMIDIImportColumnState& Column);
  // Whether FlushRow would write a volume, panning or portamento effect for the column.
  bool MixDiffers(const TMIDIImportColumnState& Column) const;
  void FlushRow();
  bool Slide(TEnginePatternNote& Cell, int32_t Amount, bool Shift);

  TEngineTrack& Song;
  const TEngineInstrumentBank* Bank;
  const bool Full;
  TMIDIFile File;

  // Events of the file that the passes after the conversion look for (ApplyMetaEvents).
  int64_t TempoEvents = 0, ControllerEvents = 0;
  int64_t NotesLeftOut = 0;       // note starts beyond the last pattern
  int64_t InstrumentsLeftOut = 0; // instruments asked for beyond slot 255
  int64_t Start = 0;
  int32_t RowsPerBeat = 1;
  int32_t Speed = 24;
  int32_t PatternSize = 16;
  int32_t PatternsReady = 0;

  TMIDIImportChannelState Channels[16];
  TMIDIImportColumnState Columns[256];
  // Columns by the channel of their latest note: entry 0 the unused ones (no
  // note yet), entry c + 1 MIDI channel c's.
  struct TColumnSet {
    uint64_t Bits[4] = {};
    void Add(int32_t Column) { Bits[Column >> 6] |= uint64_t(1) << (Column & 63); }
    void Remove(int32_t Column) { Bits[Column >> 6] &= ~(uint64_t(1) << (Column & 63)); }
  };
  TColumnSet ColumnsOf[17] = {{{~uint64_t(0), ~uint64_t(0), ~uint64_t(0), ~uint64_t(0)}}};
  // The columns whose Active is set: a note that takes only a column without
  // one skips them without a look at each.
  TColumnSet ActiveColumns;
  // The columns by the stamp of their latest note, oldest first (the unused
  // ones by number): a doubly linked list through the column numbers, -1 at
  // either end. A note's column takes the newest place.
  int16_t OlderColumn[256];
  int16_t NewerColumn[256];
  int32_t OldestColumn = 0, NewestColumn = 255;
  // Patterns made without their grid yet (PrepareCellAccess), and whether new
  // ones get it at once (after the conversion).
  std::array<bool, TEngineTrack::PatternObjects> Unsized{};
  bool SizeOnCreation = false;
  // The last row PrepareCellAccess placed, and where (pattern -1 and nil: none).
  int64_t AccessedRow = -1;
  int32_t AccessedPattern = -1, AccessedPatternRow = 0;
  TEnginePattern* AccessedPatternObject = nullptr;
  // False while no column is held by a pedal (none is Sustained or
  // SostenutoHeld): releasing pedal notes then has nothing to do.
  bool PedalMayHold = false;
  // Flags that say when a walk of the columns can find work. A pedal note is
  // released only after a pedal went up (controllers 64, 66, 121): a walk
  // releases all it can, and only such an event makes more. A bend slide and
  // the volume, panning and portamento effects are written while a column
  // differs from its channel: only a bend, controller or note makes that so,
  // and FlushRow keeps the flag set while some column still differs.
  bool PedalLifted = false;
  bool BendsMoved = false;
  // A bend event since the last row: only then can a channel's bend differ
  // from the one the last row left (the simple conversion's slides).
  bool BendEvents = false;
  // Bit c: MIDI channel c has a modulation other than 0 (vibrato in every row).
  uint16_t Modulated = 0;
  bool MixMoved = false;
  int64_t CurrentRow = 0;
  int64_t CurrentTick = 0;
  int32_t CurrentChannel = 0;
  int32_t CurrentTrack = 0;
  int32_t SubTick = 0;
  int64_t LastRow = 0;
  int64_t LastTick = 0;
  int64_t PreviousTick = -1;
  int32_t HighestColumn = 0; // no column above it has held a note
  // A row in which all 256 columns start a note (-1 none): a note of that row
  // finds no free column. Only a cell of the row written without a note start
  // can free one (PutCell); nothing else writes the row's cells.
  int64_t FullRow = -1;
  // The columns cells may go to: all while converting, the song's channels after.
  int32_t ColumnCount = 256;
  // Sample frames the banks' instruments made so far: many regions of one wave
  // become as many samples, so a small bank could ask for any amount.
  int64_t BankFrames = 0;
  int64_t NoteStarts = 0; // the stamp of the note being placed
  // What MapMIDIInstrument last answered for a channel (and for each key of the
  // full conversion's drum channel), valid while InstrumentsMade is Made, and
  // for good when Below: the slot lay below FreeFrom, and every instrument made
  // later takes a slot above it, where the walk never gets.
  struct TInstrumentLookup {
    int32_t Program = -1;
    uint16_t Bank = 0;
    bool Below = false;
    int32_t Slot = 0;
    uint32_t Made = 0;
  };
  TInstrumentLookup Lookups[16];
  TInstrumentLookup DrumLookups[128];
  uint32_t InstrumentsMade = 0; // instruments MapMIDIInstrument made
  int32_t FreeFrom = 1;         // no slot below it is free for a new instrument
  // The instrument slots that hold an instrument object, once the first walk
  // looked (only MapMIDIInstrument makes one during an import): a walk visits
  // those only.
  TColumnSet InstrumentSlots;
  bool InstrumentSlotsKnown = false;
};

} // namespace EngineFormatMIDI
