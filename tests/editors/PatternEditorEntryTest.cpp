// Pattern editor value entry and MIDI recording on the real song and player: typed
// characters per column and song type, the listening keys, and MIDI notes, note offs
// and pitch bends played into and written onto the pattern channels.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editors/pattern/CustomPatternEditor.h"
#include "playback/EngineChannel.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/CoreTestSupport.h"
#include "song/EngineEffects.h"
#include "song/EnginePatternOrder.h"

namespace PatternEditorEntryTest {

using UnitWin32Core::TKeyEvent;

namespace {

constexpr int32_t Rows = 64;

class PatternEditorEntry : public CoreTestSupport::TCoreFixture {
protected:
  void SetUp() override {
    TCoreFixture::SetUp();
    UseSong(ettIT);
    List = std::make_unique<TCustomControlList>();
    Editor = new TCustomPatternEditor(List.get(), &Track());
    Editor->Model.ResetRecordedNotes();
    Globals::CurrentOctave = 4;
    Globals::CurrentInstrument = 0;
  }
  void TearDown() override {
    List.reset(); // the editor with its undo snapshots goes before the song
    Globals::MixerSnapshot = Globals::EmptyMixerSnapshot;
    Globals::ContinuousPatternView = Globals::CentraliseCursor = false;
    TCoreFixture::TearDown();
  }

  // A stopped song of Type with pattern 0 of 64 rows first in the order list.
  void UseSong(TEngineTrackType Type) {
    TEngineTrack& T = Track();
    T.NewSong(Type);
    T.SetChannelCount(8);
    T.Patterns[0]->Resize(Rows, T.ChannelCount);
    T.Speed = 6;
    T.TickCounter = 0;
    T.Playing = false;
    T.Modified = false;
    if (Editor != nullptr) Editor->Model.Track = &T;
  }

  void Key(int32_t Ch, int32_t Modifiers = 0) {
    TKeyEvent E;
    E.Pressed = true;
    E.Char = Ch;
    E.Modifiers = Modifiers;
    Editor->EnterValue(Ch, E);
  }
  void Keys(const std::string& Text) {
    for (char C : Text) Key(static_cast<uint8_t>(C));
  }
  bool MIDI(int32_t Status, int32_t Note, int32_t Velocity = 127, bool Active = true) {
    TKeyEvent E;
    E.Pressed = Status == 144;
    E.FromMIDI = true;
    E.MIDIStatus = Status;
    E.MIDINote = Note;
    E.MIDIVelocity = Velocity;
    return Editor->HandleMIDIEvent(E, Active);
  }
  void NoteOn(int32_t Note, int32_t Velocity = 127) { MIDI(144, Note, Velocity); }
  void NoteOff(int32_t Note) { MIDI(128, Note, 0); }

  TEnginePatternNote Cell(int32_t Row, int32_t Channel, int32_t Pattern = 0) {
    return Track().Patterns[size_t(Pattern)]->GetNote(Row, Channel);
  }
  void Put(int32_t Row, int32_t Channel, const TEnginePatternNote& C, int32_t Pattern = 0) {
    Track().Patterns[size_t(Pattern)]->SetNote(Row, Channel, C);
  }
  TEngineChannel& Channel(int32_t I) { return *Track().PatternChannels[size_t(I)]; }
  void ClearPending() {
    for (int32_t I = 0; I < Track().ChannelCount; ++I) Channel(I).HasPendingCell = false;
  }
  int32_t UndoCount() const { return Editor->Model.UndoList.Count(); }
  void PlaceCursor(int32_t Row, int32_t Column, int32_t Channel = 0) {
    Editor->Model.CursorRow = Row;
    Editor->Model.CursorColumn = Column;
    Editor->Model.CursorChannel = Channel;
  }

  std::unique_ptr<TCustomControlList> List;
  TCustomPatternEditor* Editor = nullptr; // owned by List
};

TEnginePatternNote MakeCell(uint8_t Note, uint8_t Instrument = 0) {
  TEnginePatternNote C;
  C.Note = Note;
  C.Instrument = Instrument;
  return C;
}

// A cell with every field set.
TEnginePatternNote FullCell() {
  TEnginePatternNote C;
  C.Note = 50;
  C.Instrument = 5;
  C.VolumeCommand = 1;
  C.Volume = 40;
  C.Panning = 0x20;
  C.Filter = 0x30;
  C.Effect = 8;
  C.Parameter = 0x44;
  return C;
}

// The song types whose special notes differ, with the values each stores.
struct TTypeNotes {
  const char* Name;
  TEngineTrackType Type;
  uint8_t Cut, Off, Fade; // what "1", backslash and Shift+backslash store
  uint8_t Beyond;         // what a note value 121..128 becomes
};
const TTypeNotes TypeNotes[] = {
    {"MOD", ettMOD, 0, 0, 0, 0},
    {"S3M", ettS3M, 254, 254, 254, 254},
    {"XM", ettXM, 255, 255, 255, 255},
    {"IT", ettIT, 254, 255, 253, 253},
    {"own type", ettOXV, 254, 255, 253, 253},
    {"MT2", ettMT2, 255, 255, 255, 255},
};

} // namespace

// ---------------------------------------------------------------------------
// Note column

TEST_F(PatternEditorEntry, NoteKeysFollowTheOctaveAndTheKeyboardRows) {
  // Z is C of the lower row, Q C one octave up, I C two octaves up; M is B of the lower row.
  struct TRowKey {
    char Key;
    int32_t OctaveOffset, Semitone;
  };
  const TRowKey RowKeys[] = {{'z', 0, 0}, {'m', 0, 11}, {'q', 1, 0}, {'i', 2, 0}};
  Globals::CurrentInstrument = 7;
  for (int32_t Octave = 0; Octave <= 7; ++Octave) {
    for (const TRowKey& R : RowKeys) {
      SCOPED_TRACE(std::string("octave ") + std::to_string(Octave) + " key " + R.Key);
      Globals::CurrentOctave = Octave;
      PlaceCursor(10, 0, 2);
      ClearPending();
      const int32_t Undo = UndoCount();
      Key(R.Key);
      const int32_t Want = (Octave + R.OctaveOffset) * 12 + R.Semitone + 1;
      EXPECT_EQ(Cell(10, 2).Note, Want);
      EXPECT_EQ(Cell(10, 2).Instrument, 7);
      EXPECT_EQ(UndoCount(), Undo + 1);
      EXPECT_EQ(Editor->Model.CursorRow, 11);
      EXPECT_TRUE(Channel(2).HasPendingCell);
      EXPECT_EQ(Channel(2).PendingCell.Note, Want);
      EXPECT_EQ(Channel(2).PendingCell.Instrument, 7);
    }
  }
  EXPECT_TRUE(Track().Modified);
}

TEST_F(PatternEditorEntry, UpperRowsAtOctaveNineGiveTheTypesSpecialNote) {
  for (const TTypeNotes& T : TypeNotes) {
    SCOPED_TRACE(T.Name);
    UseSong(T.Type);
    Globals::CurrentOctave = 9;
    PlaceCursor(0, 0);
    Key('q'); // C-10: 121
    PlaceCursor(1, 0);
    Key('i'); // C-11: 133
    PlaceCursor(2, 0);
    Key('m'); // B-9 still fits
    EXPECT_EQ(Cell(0, 0).Note, T.Beyond);
    EXPECT_EQ(Cell(1, 0).Note, T.Beyond);
    EXPECT_EQ(Cell(2, 0).Note, 120);
  }
}

TEST_F(PatternEditorEntry, NoteCutNoteOffAndNoteFadeKeysPerSongType) {
  constexpr int32_t Shift = Keys::ModLeftShift;
  for (const TTypeNotes& T : TypeNotes) {
    SCOPED_TRACE(T.Name);
    UseSong(T.Type);
    const TEnginePatternNote Start = MakeCell(49, 3);
    for (int32_t Row = 0; Row < 4; ++Row) Put(Row, 1, Start);
    PlaceCursor(0, 0, 1);
    Key('1');
    PlaceCursor(1, 0, 1);
    ClearPending();
    Key(8);
    EXPECT_TRUE(Channel(1).HasPendingCell); // the note off is heard
    EXPECT_EQ(Channel(1).PendingCell.Note, T.Off);
    EXPECT_EQ(Editor->Model.CursorRow, 2);
    PlaceCursor(2, 0, 1);
    Key(8, Shift);
    PlaceCursor(3, 0, 1);
    Key(8, Shift | Keys::ModLeftCtrl); // Ctrl takes the fade away
    EXPECT_EQ(Cell(0, 1).Note, T.Cut);
    EXPECT_EQ(Cell(1, 1).Note, T.Off);
    EXPECT_EQ(Cell(2, 1).Note, T.Fade);
    EXPECT_EQ(Cell(3, 1).Note, T.Off);
    EXPECT_EQ(Cell(0, 1).Instrument, 3); // "1" leaves the instrument alone
  }
}

TEST_F(PatternEditorEntry, CapsLockOnlyPlaysTheNote) {
  Put(5, 0, MakeCell(30, 2));
  Globals::CurrentInstrument = 9;
  PlaceCursor(5, 0);
  Key('z', Keys::ModCapsLock);
  EXPECT_EQ(Cell(5, 0), MakeCell(30, 2));
  EXPECT_EQ(UndoCount(), 0);
  EXPECT_EQ(Editor->Model.CursorRow, 5);
  EXPECT_FALSE(Track().Modified);
  ASSERT_TRUE(Channel(0).HasPendingCell);
  EXPECT_EQ(Channel(0).PendingCell.Note, 49);
  EXPECT_EQ(Channel(0).PendingCell.Instrument, 9);
  EXPECT_FALSE(Channel(0).NoInstrumentMode);
  // The stopped player takes the cell at its next tick.
  EXPECT_EQ(Track().TickCounter, Track().Speed);
}

TEST_F(PatternEditorEntry, OctaveDigitMovesTheNoteAndLeavesEmptyCellsAlone) {
  Put(0, 0, MakeCell(49 + 4)); // E-4
  PlaceCursor(0, 2);
  Key('7');
  EXPECT_EQ(Cell(0, 0).Note, 7 * 12 + 4 + 1);
  EXPECT_EQ(Editor->Model.CursorRow, 1);
  // An empty note stays empty, but the key still counts as an edit.
  Key('7');
  EXPECT_EQ(Cell(1, 0), TEnginePatternNote());
  EXPECT_EQ(UndoCount(), 2);
  EXPECT_EQ(Editor->Model.CursorRow, 2);
}

TEST_F(PatternEditorEntry, ListeningKeysPlayTheNextRowAndTheWholeRow) {
  for (int32_t C = 0; C < 3; ++C) {
    Put(20, C, MakeCell(uint8_t(40 + C), 1));
    Put(21, C, MakeCell(uint8_t(60 + C), 2));
  }
  // "4" plays the next row's cell of the cursor channel.
  PlaceCursor(20, 0, 1);
  Key('4');
  ASSERT_TRUE(Channel(1).HasPendingCell);
  EXPECT_EQ(Channel(1).PendingCell.Note, 61);
  EXPECT_FALSE(Channel(0).HasPendingCell);
  EXPECT_EQ(Editor->Model.CursorRow, 21);
  // On the last row there is nothing below: the empty cell plays.
  ClearPending();
  PlaceCursor(Rows - 1, 0, 1);
  Put(Rows - 1, 1, MakeCell(50));
  Key('4');
  ASSERT_TRUE(Channel(1).HasPendingCell);
  EXPECT_EQ(Channel(1).PendingCell.Note, 0);
  // "8" plays the cursor row on every channel.
  ClearPending();
  PlaceCursor(20, 0, 1);
  Key('8');
  for (int32_t C = 0; C < 3; ++C) {
    SCOPED_TRACE(C);
    ASSERT_TRUE(Channel(C).HasPendingCell);
    EXPECT_EQ(Channel(C).PendingCell.Note, 40 + C);
  }
  EXPECT_EQ(Editor->Model.CursorRow, 21);
  EXPECT_EQ(UndoCount(), 0);
  EXPECT_FALSE(Track().Modified);
}

TEST_F(PatternEditorEntry, TemplateModePastesTheClipboardTransposedToTheKey) {
  Editor->Model.TemplateMode = 1;
  Editor->Model.Clipboard.Width = 1;
  Editor->Model.Clipboard.Height = 2;
  Editor->Model.Clipboard.Cells = {MakeCell(61, 4), MakeCell(65, 4)};
  PlaceCursor(8, 0, 3);
  Key('w'); // D-5: two semitones above the clipboard's first note
  EXPECT_EQ(Cell(8, 3).Note, 63);
  EXPECT_EQ(Cell(9, 3).Note, 67);
  EXPECT_TRUE(Track().Modified);
  // With Caps Lock nothing is pasted.
  Track().Modified = false;
  PlaceCursor(20, 0, 3);
  Key('w', Keys::ModCapsLock);
  EXPECT_EQ(Cell(20, 3), TEnginePatternNote());
  EXPECT_FALSE(Track().Modified);
}

// ---------------------------------------------------------------------------
// The other columns

TEST_F(PatternEditorEntry, InstrumentDigitsSetTheCurrentInstrument) {
  PlaceCursor(3, 3);
  Key('1');
  EXPECT_EQ(Cell(3, 0).Instrument, 0x10);
  EXPECT_EQ(Globals::CurrentInstrument, 16);
  EXPECT_EQ(Editor->Model.CursorColumn, 4);
  EXPECT_EQ(Editor->Model.CursorRow, 3);
  Key('a');
  EXPECT_EQ(Cell(3, 0).Instrument, 0x1A);
  EXPECT_EQ(Globals::CurrentInstrument, 26);
  EXPECT_EQ(Editor->Model.CursorColumn, 3);
  EXPECT_EQ(Editor->Model.CursorRow, 4);
  EXPECT_EQ(UndoCount(), 2);
}

TEST_F(PatternEditorEntry, HexDigitsPerColumn) {
  struct TCase {
    const char* Name;
    int32_t Column;
    TEnginePatternNote Start;
    char Key;
    TEnginePatternNote Want;
    int32_t WantColumn, WantRowMove;
  };
  auto Volume = [](uint8_t Command, uint8_t Value) {
    TEnginePatternNote C;
    C.VolumeCommand = Command;
    C.Volume = Value;
    return C;
  };
  auto Panning = [](uint8_t Value) {
    TEnginePatternNote C;
    C.Panning = Value;
    return C;
  };
  auto Filter = [](uint8_t Value) {
    TEnginePatternNote C;
    C.Filter = Value;
    return C;
  };
  const TCase Cases[] = {
      {"volume high digit starts a volume command", 6, {}, '3', Volume(1, 0x30), 7, 0},
      {"volume low digit keeps the command", 7, Volume(2, 0x25), 'b', Volume(2, 0x2B), 6, 1},
      {"volume command letter", 5, {}, 'd', Volume(4, 0), 6, 0},
      {"panning from none", 8, {}, '8', Panning(0x80), 9, 0},
      {"panning low digit", 9, Panning(0x40), 'f', Panning(0x4F), 8, 1},
      {"panning low digit from none", 9, {}, '5', Panning(0x05), 8, 1},
      {"filter from none", 10, {}, 'c', Filter(0xC0), 11, 0},
      {"filter low digit", 11, Filter(0xC0), '7', Filter(0xC7), 10, 1},
      {"letter beyond F in panning", 8, {}, 'g', {}, 8, 0},
      {"digit in the volume command", 5, {}, '4', {}, 5, 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Put(30, 0, C.Start);
    PlaceCursor(30, C.Column);
    Key(C.Key);
    EXPECT_EQ(Cell(30, 0), C.Want);
    EXPECT_EQ(Editor->Model.CursorColumn, C.WantColumn);
    EXPECT_EQ(Editor->Model.CursorRow, 30 + C.WantRowMove);
  }
}

TEST_F(PatternEditorEntry, ParameterDigitsByNotation) {
  // Four digits in the full notation, the cursor coming back to 14 one row lower.
  Track().EffectNotation = EngineEffects::enFull;
  PlaceCursor(0, 14);
  const int32_t WantColumns[] = {15, 16, 17, 14};
  int32_t I = 0;
  for (char K : std::string("1a2f")) {
    Key(K);
    EXPECT_EQ(Editor->Model.CursorColumn, WantColumns[I++]);
  }
  EXPECT_EQ(Cell(0, 0).Parameter, 0x1A2F);
  EXPECT_EQ(Editor->Model.CursorRow, 1);
  // Two digits otherwise: the high byte stays.
  Track().EffectNotation = EngineEffects::enMODXM;
  TEnginePatternNote Start;
  Start.Parameter = 0x7700;
  Put(5, 0, Start);
  PlaceCursor(5, 16);
  Key('3');
  EXPECT_EQ(Editor->Model.CursorColumn, 17);
  Key('c');
  EXPECT_EQ(Cell(5, 0).Parameter, 0x773C);
  EXPECT_EQ(Editor->Model.CursorColumn, 16);
  EXPECT_EQ(Editor->Model.CursorRow, 6);
}

TEST_F(PatternEditorEntry, EffectLettersAndBase36Codes) {
  // One character per effect in the one-letter notations; one naming none clears it.
  struct TLetter {
    const char* Name;
    uint8_t Notation;
    char Key;
    uint16_t Want;
  };
  const TLetter Letters[] = {
      {"S3M/IT D", EngineEffects::enS3MIT, 'd', fxVolumeSlide},
      {"MOD/XM 1", EngineEffects::enMODXM, '1', fxPortaUp},
      {"S3M/IT 9 names none", EngineEffects::enS3MIT, '9', fxNone},
  };
  for (const TLetter& L : Letters) {
    SCOPED_TRACE(L.Name);
    Track().EffectNotation = L.Notation;
    TEnginePatternNote Start;
    Start.Effect = fxVibrato;
    Put(0, 0, Start);
    PlaceCursor(0, 13);
    Key(L.Key);
    EXPECT_EQ(Cell(0, 0).Effect, L.Want);
    EXPECT_EQ(Editor->Model.CursorColumn, 13);
    EXPECT_EQ(Editor->Model.CursorRow, 1);
  }

  // Two base-36 digits: "1" then "A" is 1 x 36 + 10.
  Track().EffectNotation = EngineEffects::enCompact;
  PlaceCursor(2, 12);
  Key('1');
  EXPECT_EQ(Editor->Model.CursorColumn, 13);
  Key('a');
  EXPECT_EQ(Cell(2, 0).Effect, 46);
  EXPECT_EQ(Editor->Model.CursorColumn, 12);
  EXPECT_EQ(Editor->Model.CursorRow, 3);

  // No digit is refused. A first digit whose code names no effect with the second
  // digit the cell had clears that digit; a second digit gives the code typed, an
  // effect or not (codes past 61 are plugin effects' codes).
  struct TCase {
    const char* Name;
    int32_t Notation, Column;
    uint16_t Start;
    char Key;
    uint16_t Want;
    int32_t WantColumn, WantRow;
  };
  const TCase Cases[] = {
      {"Z then Z, first digit", EngineEffects::enCompact, 12, 0, 'z', 35 * 36, 13, 40},
      {"Z after a loaded code Z0", EngineEffects::enFull, 13, 35 * 36, 'z', 1295, 12, 41},
      {"first digit 1 over effect 30", EngineEffects::enFull, 12, 30, '1', 36, 13, 40},
      {"second digit past 61", EngineEffects::enCompact, 13, 36, 'q', 62, 12, 41},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Track().EffectNotation = uint8_t(C.Notation);
    TEnginePatternNote Start;
    Start.Effect = C.Start;
    Start.Parameter = 0x12;
    Put(40, 0, Start);
    PlaceCursor(40, C.Column);
    const int32_t Undo = UndoCount();
    Key(C.Key);
    TEnginePatternNote Want = Start;
    Want.Effect = C.Want;
    EXPECT_EQ(Cell(40, 0), Want);
    EXPECT_EQ(UndoCount(), Undo + 1);
    EXPECT_EQ(Editor->Model.CursorColumn, C.WantColumn);
    EXPECT_EQ(Editor->Model.CursorRow, C.WantRow);
  }
  // The highest effect itself is taken: 1 x 36 + 25 = 61.
  Track().EffectNotation = EngineEffects::enCompact;
  PlaceCursor(41, 12);
  Keys("1p");
  EXPECT_EQ(Cell(41, 0).Effect, EngineConstants::EffectCount - 1);
}

TEST_F(PatternEditorEntry, SpaceCopiesTheFieldOfTheRowAbove) {
  const TEnginePatternNote Above = FullCell();
  struct TCase {
    const char* Name;
    int32_t Column;
    uint8_t Mask;
    TEnginePatternNote Want;
  };
  TEnginePatternNote NoteAndEffect;
  NoteAndEffect.Note = Above.Note;
  NoteAndEffect.Effect = Above.Effect;
  NoteAndEffect.Parameter = Above.Parameter;
  TEnginePatternNote VolumeOnly;
  VolumeOnly.VolumeCommand = Above.VolumeCommand;
  VolumeOnly.Volume = Above.Volume;
  TEnginePatternNote PanningOnly;
  PanningOnly.Panning = Above.Panning;
  const TCase Cases[] = {
      {"note column, full mask", 0, 63, Above},
      {"note column, note and effect", 0, 0x21, NoteAndEffect},
      {"volume column ignores the mask", 6, 0, VolumeOnly},
      {"panning", 9, 63, PanningOnly},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Put(9, 0, Above);
    Put(10, 0, TEnginePatternNote());
    Editor->Model.EditMask = C.Mask;
    PlaceCursor(10, C.Column);
    Key(0);
    EXPECT_EQ(Cell(10, 0), C.Want);
    EXPECT_EQ(Editor->Model.CursorRow, 11);
  }
  // A copied note fits the song's type: a fade value is the IT fade.
  Put(20, 0, MakeCell(200));
  PlaceCursor(21, 0);
  Key(0);
  EXPECT_EQ(Cell(21, 0).Note, 253);
  // Row 0 outside the continuous view copies onto itself: only the undo entry and the step.
  Editor->Model.EditMask = 63;
  Put(0, 0, Above);
  PlaceCursor(0, 0);
  const int32_t Undo = UndoCount();
  Key(0);
  EXPECT_EQ(Cell(0, 0), Above);
  EXPECT_EQ(UndoCount(), Undo + 1);
  EXPECT_EQ(Editor->Model.CursorRow, 1);
}

TEST_F(PatternEditorEntry, SpaceOnRowZeroOfTheContinuousViewCopiesFromThePreviousPattern) {
  TEngineTrack& T = Track();
  T.Patterns[3]->Resize(32, T.ChannelCount);
  T.Order->Put(0, 3);
  T.Order->Put(1, 0);
  T.UpdateOrderCount();
  Put(31, 0, MakeCell(77, 6), 3);
  Globals::ContinuousPatternView = Globals::CentraliseCursor = true;
  Globals::CurrentOrder = 1;
  PlaceCursor(0, 0);
  Key(0);
  EXPECT_EQ(Cell(0, 0), MakeCell(77, 6));
}

TEST_F(PatternEditorEntry, PeriodClearsTheFieldUnderTheCursor) {
  const TEnginePatternNote Full = FullCell();
  struct TCase {
    int32_t Column;
    void (*Clear)(TEnginePatternNote&);
  };
  const TCase Cases[] = {
      {0, [](TEnginePatternNote& C) { C.Note = 0; }},
      {2, [](TEnginePatternNote& C) { C.Note = 0; }},
      {4, [](TEnginePatternNote& C) { C.Instrument = 0; }},
      {5, [](TEnginePatternNote& C) { C.VolumeCommand = 0; }},
      {7, [](TEnginePatternNote& C) { C.Volume = 0; }},
      {8, [](TEnginePatternNote& C) { C.Panning = 255; }},
      {11, [](TEnginePatternNote& C) { C.Filter = 255; }},
      {12, [](TEnginePatternNote& C) { C.Effect = 0; }},
      {16, [](TEnginePatternNote& C) { C.Parameter = 0; }},
  };
  Track().EffectNotation = EngineEffects::enCompact;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Column);
    Put(10, 0, Full);
    PlaceCursor(10, C.Column);
    Key(32);
    TEnginePatternNote Want = Full;
    C.Clear(Want);
    EXPECT_EQ(Cell(10, 0), Want);
    EXPECT_EQ(Editor->Model.CursorRow, 11);
  }
}

TEST_F(PatternEditorEntry, CommaFlipsTheMaskBitOfTheColumn) {
  const std::pair<int32_t, uint8_t> Cases[] = {{0, 0x01}, {2, 0x01}, {3, 0x02}, {7, 0x04},
                                               {9, 0x08}, {10, 0x10}, {13, 0x20}, {17, 0x20}};
  for (const auto& [Column, Bit] : Cases) {
    SCOPED_TRACE(Column);
    Editor->Model.EditMask = 63;
    PlaceCursor(4, Column);
    Key(',');
    EXPECT_EQ(Editor->Model.EditMask, 63 ^ Bit);
    Key(',');
    EXPECT_EQ(Editor->Model.EditMask, 63);
    EXPECT_EQ(Editor->Model.CursorRow, 4);
  }
  EXPECT_EQ(UndoCount(), 0);
  EXPECT_FALSE(Track().Modified);
}

TEST_F(PatternEditorEntry, EnterPicksUpTheCellAndAngleBracketsWrapTheInstrument) {
  Put(12, 1, MakeCell(33, 8));
  PlaceCursor(12, 6, 1);
  Key(13);
  EXPECT_EQ(Editor->Model.LastCell, MakeCell(33, 8));
  EXPECT_EQ(UndoCount(), 0);
  EXPECT_EQ(Editor->Model.CursorRow, 12);

  Globals::CurrentInstrument = 0;
  Key('<');
  EXPECT_EQ(Globals::CurrentInstrument, 255);
  Key('>');
  EXPECT_EQ(Globals::CurrentInstrument, 0);
  Key('>');
  EXPECT_EQ(Globals::CurrentInstrument, 1);
  EXPECT_FALSE(Track().Modified);
}

// ---------------------------------------------------------------------------
// MIDI

class PatternEditorMIDIEntry : public PatternEditorEntry {
protected:
  void SetUp() override {
    PatternEditorEntry::SetUp();
    Globals::MIDIInRecord = true;
    Globals::MIDIInRecordVelocity = false;
    Globals::MIDIInRecordNoteOff = false;
    Globals::MIDIInRecordDelay = false;
    Globals::MIDIInRecordStart = 0;
    Globals::MIDIInPitchBendDepth = 12;
  }
};

TEST_F(PatternEditorMIDIEntry, NoteOnWritesTheNoteWithVelocityAsVolume) {
  Globals::MIDIInRecordVelocity = true;
  Globals::CurrentInstrument = 3;
  PlaceCursor(6, 0, 4);
  EXPECT_TRUE(MIDI(144, 60, 127));
  const TEnginePatternNote C = Cell(6, 4);
  EXPECT_EQ(C.Note, 61);
  EXPECT_EQ(C.Instrument, 3);
  EXPECT_EQ(C.VolumeCommand, 1);
  EXPECT_EQ(C.Volume, 64);
  EXPECT_EQ(UndoCount(), 1);
  EXPECT_TRUE(Track().Modified);
  ASSERT_TRUE(Channel(4).HasPendingCell);
  EXPECT_EQ(Channel(4).PendingCell.Note, 61);
  EXPECT_EQ(Channel(4).PendingCell.Volume, 64);
  // The cursor stays: during recording the page follows the playing row.
  EXPECT_EQ(Editor->Model.CursorRow, 6);

  MIDI(144, 40, 1); // velocity 1: volume 1
  EXPECT_EQ(Cell(6, 4).Volume, 1);
}

TEST_F(PatternEditorMIDIEntry, HighMIDINotesBecomeTheTypesSpecialNote) {
  for (const TTypeNotes& T : TypeNotes) {
    SCOPED_TRACE(T.Name);
    UseSong(T.Type);
    for (int32_t N = 119; N <= 127; ++N) {
      SCOPED_TRACE(N);
      PlaceCursor(N - 100, 0, 0);
      NoteOn(N);
      EXPECT_EQ(Cell(N - 100, 0).Note, N == 119 ? 120 : T.Beyond);
    }
  }
}

TEST_F(PatternEditorMIDIEntry, DelayRecordsTheHeardTick) {
  struct TCase {
    const char* Name;
    TEngineTrackType Type;
    uint8_t Tick;
    uint16_t WantEffect, WantParameter;
  };
  const TCase Cases[] = {
      {"XM tick 3", ettXM, 3, fxMODExtended, 0xD3},
      {"MOD tick 15", ettMOD, 15, fxMODExtended, 0xDF},
      {"IT tick 3", ettIT, 3, fxS3MExtended, 0xD3},
      {"S3M tick 1", ettS3M, 1, fxS3MExtended, 0xD1},
      {"tick 0 keeps the effect", ettIT, 0, fxVibrato, 0x11},
      {"tick 16 keeps the effect", ettXM, 16, fxVibrato, 0x11},
  };
  Globals::MIDIInRecordDelay = true;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    UseSong(C.Type);
    TEnginePatternNote Start;
    Start.Effect = fxVibrato;
    Start.Parameter = 0x11;
    Put(2, 0, Start);
    Globals::MixerSnapshot.Tick = C.Tick;
    PlaceCursor(2, 0, 0);
    NoteOn(48);
    EXPECT_EQ(Cell(2, 0).Note, 49);
    EXPECT_EQ(Cell(2, 0).Effect, C.WantEffect);
    EXPECT_EQ(Cell(2, 0).Parameter, C.WantParameter);
  }
}

TEST_F(PatternEditorMIDIEntry, SingleChannelNoteOffsDependOnTheRow) {
  PlaceCursor(4, 0, 1);
  NoteOn(60);
  NoteOn(64); // the same row: the second note replaces the first
  EXPECT_EQ(Cell(4, 1).Note, 65);
  NoteOff(60);
  NoteOff(64); // released on the row it was written on: no note off
  EXPECT_EQ(Cell(4, 1).Note, 65);
  EXPECT_EQ(UndoCount(), 2);

  NoteOn(67);
  Editor->Model.CursorRow = 7; // playback moved on
  ClearPending();
  NoteOff(67);
  EXPECT_EQ(Cell(7, 1).Note, 255);
  EXPECT_TRUE(Channel(1).HasPendingCell);
  EXPECT_EQ(Channel(1).PendingCell.Note, 255);
  // A second note off on that row is not written again.
  Put(7, 1, TEnginePatternNote());
  NoteOff(67);
  EXPECT_EQ(Cell(7, 1), TEnginePatternNote());
}

TEST_F(PatternEditorMIDIEntry, MultichannelChordFillsTheChannelsInOrder) {
  Globals::MIDIInRecordNoteOff = true;
  for (int32_t C : {2, 3, 5}) Editor->Model.RecordSlots[size_t(C)].Multichannel = true;
  PlaceCursor(10, 0, 0);
  NoteOn(60);
  NoteOn(64);
  NoteOn(67);
  EXPECT_EQ(Cell(10, 2).Note, 61);
  EXPECT_EQ(Cell(10, 3).Note, 65);
  EXPECT_EQ(Cell(10, 5).Note, 68);
  EXPECT_EQ(Cell(10, 0), TEnginePatternNote()); // the cursor channel takes no part
  // A fourth note while all three are held is neither written nor heard.
  ClearPending();
  const int32_t Undo = UndoCount();
  NoteOn(72);
  for (int32_t C = 0; C < Track().ChannelCount; ++C) EXPECT_FALSE(Channel(C).HasPendingCell) << C;
  EXPECT_EQ(Cell(10, 2).Note, 61);
  EXPECT_EQ(UndoCount(), Undo);

  // Next row: releasing the middle note writes its note off on its channel only, and
  // frees that channel for the next note.
  Editor->Model.CursorRow = 11;
  NoteOff(64);
  EXPECT_EQ(Cell(11, 3).Note, 255);
  EXPECT_EQ(Cell(11, 2), TEnginePatternNote());
  EXPECT_EQ(Cell(11, 5), TEnginePatternNote());
  Editor->Model.CursorRow = 12;
  NoteOn(71);
  EXPECT_EQ(Cell(12, 3).Note, 72);
  // Released on the row it was written on, a note writes nothing but frees its channel.
  NoteOff(71);
  EXPECT_EQ(Cell(12, 3).Note, 72);
  Editor->Model.CursorRow = 13;
  NoteOn(74);
  EXPECT_EQ(Cell(13, 3).Note, 75);
  EXPECT_EQ(Cell(13, 2), TEnginePatternNote()); // its note is still held
}

TEST_F(PatternEditorMIDIEntry, MultichannelWithoutNoteOffsTakesChannelsFreeOnTheRow) {
  for (int32_t C : {2, 3}) Editor->Model.RecordSlots[size_t(C)].Multichannel = true;
  PlaceCursor(10, 0, 0);
  NoteOn(60);
  NoteOn(64);
  NoteOn(67); // both channels were taken on this row
  EXPECT_EQ(Cell(10, 2).Note, 61);
  EXPECT_EQ(Cell(10, 3).Note, 65);
  // On the next row the first channel is free again, its note still held.
  Editor->Model.CursorRow = 11;
  NoteOn(72);
  EXPECT_EQ(Cell(11, 2).Note, 73);
  NoteOff(60); // without note-off recording nothing is written
  EXPECT_EQ(Cell(11, 3), TEnginePatternNote());
}

TEST_F(PatternEditorMIDIEntry, PitchBendWritesPortamentoFromTheBase) {
  Track().Speed = 6;
  PlaceCursor(3, 0, 1);
  NoteOn(60);
  Editor->Model.PitchBendBase[1] = 8192;
  MIDI(224, 16383, 0);
  EXPECT_EQ(Cell(3, 1).Effect, fxPortaUp);
  EXPECT_EQ(Cell(3, 1).Parameter, 35); // 8191 x 12 x 6 / 16384 = 35.99
  EXPECT_EQ(Editor->Model.PitchBendBase[1], 16383);
  MIDI(224, 8192, 0);
  EXPECT_EQ(Cell(3, 1).Effect, fxPortaDown);
  EXPECT_EQ(Cell(3, 1).Parameter, 35);
  EXPECT_EQ(Editor->Model.PitchBendBase[1], 16383);
  EXPECT_EQ(Cell(3, 1).Note, 61);

  // A bend that comes to nothing leaves the effect and its parameter.
  TEnginePatternNote Held;
  Held.Parameter = 0x21;
  Put(5, 1, Held);
  Editor->Model.CursorRow = 5;
  NoteOn(50);
  Editor->Model.PitchBendBase[1] = 8195;
  MIDI(224, 8195, 0);
  EXPECT_EQ(Cell(5, 1).Effect, 0);
  EXPECT_EQ(Cell(5, 1).Parameter, 0x21);
  Editor->Model.CursorRow = 3;

  // Other effects are left alone; a huge depth is limited to 127.
  Globals::MIDIInPitchBendDepth = 1 << 30;
  MIDI(224, 0, 0);
  EXPECT_EQ(Cell(3, 1).Parameter, 127);
  TEnginePatternNote Vibrato = Cell(3, 1);
  Vibrato.Effect = fxVibrato;
  Put(3, 1, Vibrato);
  MIDI(224, 16383, 0);
  EXPECT_EQ(Cell(3, 1), Vibrato);
}

TEST_F(PatternEditorMIDIEntry, WithoutRecordingNotesAreOnlyPlayed) {
  Globals::MIDIInRecord = false;
  PlaceCursor(3, 0, 2);
  NoteOn(60);
  EXPECT_EQ(Cell(3, 2), TEnginePatternNote());
  ASSERT_TRUE(Channel(2).HasPendingCell);
  EXPECT_EQ(Channel(2).PendingCell.Note, 61);
  NoteOff(60);
  EXPECT_EQ(Channel(2).PendingCell.Note, 255);
  // A pitch bend only moves the base.
  MIDI(224, 9000, 0);
  EXPECT_EQ(Editor->Model.PitchBendBase[2], 9000);
  EXPECT_EQ(Cell(3, 2), TEnginePatternNote());
  EXPECT_EQ(UndoCount(), 0);
  EXPECT_FALSE(Track().Modified);
}

TEST_F(PatternEditorMIDIEntry, TriggerStartsPlaybackFromTheCursor) {
  struct TCase {
    const char* Name;
    int32_t Trigger;
    int32_t Status, Value;
    bool WantPlaying, WantPatternMode, WantReset;
  };
  const TCase Cases[] = {
      {"no trigger", 0, 144, 60, false, false, false},
      {"a note starts the pattern", 1, 144, 60, true, true, true},
      {"a note starts the song", 2, 144, 60, true, false, true},
      {"a pitch bend starts without resetting", 1, 224, 8192, true, true, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Track().Playing = false;
    Track().PatternMode = false;
    Globals::MIDIInRecordStart = C.Trigger;
    Globals::CurrentPattern = 0;
    Globals::CurrentOrder = 0;
    Globals::CurrentRow = 16;
    Editor->Model.MIDIRecordingActive = false;
    Editor->Model.PitchBendBase[6] = 500;
    Editor->Model.RecordSlots[0] = {false, 3, 0, 40};
    Editor->Model.RecordSlots[6] = {false, 3, 0, 40};
    PlaceCursor(16, 0, 0);
    MIDI(C.Status, C.Value);
    EXPECT_EQ(Track().Playing, C.WantPlaying);
    EXPECT_EQ(Editor->Model.MIDIRecordingActive, C.WantPlaying);
    EXPECT_EQ(Track().PatternMode, C.WantPatternMode);
    // Channel 6 takes no part: only the reset reaches its slot and base.
    EXPECT_EQ(Editor->Model.RecordSlots[6].RecordNote, C.WantReset ? -1 : 40);
    EXPECT_EQ(Editor->Model.PitchBendBase[6], C.WantReset ? 0 : 500);
  }
  // The note that started playback is recorded.
  EXPECT_EQ(Cell(16, 0).Note, 61);
  // While playing the trigger does nothing more.
  Editor->Model.MIDIRecordingActive = false;
  NoteOn(62);
  EXPECT_FALSE(Editor->Model.MIDIRecordingActive);
}

TEST_F(PatternEditorMIDIEntry, InactiveEditorOnlyCountsPatternUsage) {
  PlaceCursor(3, 0, 0);
  EXPECT_TRUE(MIDI(144, 60, 127, false));
  EXPECT_EQ(Cell(3, 0), TEnginePatternNote());
  EXPECT_FALSE(Channel(0).HasPendingCell);
  EXPECT_EQ(UndoCount(), 0);
}

TEST_F(PatternEditorMIDIEntry, PreviewSkipsChannelsOutsideTheSongAndLeavesAPlayingSongsTicks) {
  Editor->PreviewCell(-1, MakeCell(50));
  Editor->PreviewCell(Track().ChannelCount, MakeCell(50));
  EXPECT_EQ(Track().TickCounter, 0);
  Track().Playing = true;
  Track().TickCounter = 2;
  Editor->PreviewCell(1, MakeCell(50, 4));
  EXPECT_EQ(Track().TickCounter, 2);
  ASSERT_TRUE(Channel(1).HasPendingCell);
  EXPECT_EQ(Channel(1).PendingCell.Instrument, 4);
  Track().Playing = false;
}

} // namespace PatternEditorEntryTest
