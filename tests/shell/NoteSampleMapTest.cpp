// The instrument's note-sample map box: note, octave and sample entry at the
// key and column cursor, its navigation keys and mouse, its drawing on the
// recorder, and its writes to the song under the engine lock (a value that
// does not change takes no lock).
#include <gtest/gtest.h>

#include <memory>

#include "foundation/EngineFunctions.h"
#include "playback/output/EngineSound.h"
#include "shell/Globals.h"
#include "shell/controls/CustomInstrumentNoteSampleListBox.h"
#include "shell/core/SongEdit.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenRecorder.h"
#include "song/EngineInstrument.h"
#include "song/EngineTrack.h"

namespace NoteSampleMapTest {

namespace {

using UnitWin32Core::TKeyEvent;

TKeyEvent NoteSampleKey(int32_t Code, int32_t Char = 0, int32_t Modifiers = 0) {
  TKeyEvent E;
  E.Pressed = (Code & Keys::KeyReleased) == 0;
  E.KeyCode = Code;
  E.Char = Char;
  E.Modifiers = Modifiers;
  return E;
}

// A typed character: its key code is its lower-case letter, as the window sends it.
TKeyEvent NoteSampleTyped(char Char) {
  const int32_t Code = Char >= 'A' && Char <= 'Z' ? Char + 32 : Char;
  return NoteSampleKey(Code, uint8_t(Char));
}

// The silent output with a lock that counts how often it is taken.
class TNoteSampleLockSpy : public TEngineSound {
public:
  void Lock() override {
    Locks++;
    TEngineSound::Lock();
  }
  int32_t Locks = 0;
};

int32_t NoteSampleChanges, NoteSampleEnters;
void NoteSampleCountChange(TCustomControl*) { NoteSampleChanges++; }
void NoteSampleCountEnter(TCustomControl*) { NoteSampleEnters++; }

class NoteSampleMap : public ::testing::Test {
protected:
  void SetUp() override {
    Globals::LoadFontBytes(nullptr, 0, 0);
    OldSound = Globals::Sound;
    OldTrack = Globals::Track;
    OldOctave = Globals::CurrentOctave;
    OldLayout = EngineFunctions::KeyboardLayout;
    EngineFunctions::KeyboardLayout = EngineFunctions::klQWERTY;
    Globals::Sound = &Spy;
    Globals::Track = &Song;
    Globals::CurrentOctave = 4;
    NoteSampleChanges = NoteSampleEnters = 0;
    Box = new TCustomInstrumentNoteSampleListBox(&L);
    Box->X = 2;
    Box->Y = 4;
    Box->Width = 14;
    Box->Height = 12; // ten rows of keys
    Box->Instrument = &Instrument;
    Box->Host = &SongEdit::Host();
    Box->OnChange = NoteSampleCountChange;
    Box->OnEnter = NoteSampleCountEnter;
    L.Focused = Box;
  }
  void TearDown() override {
    Globals::Sound = OldSound;
    Globals::Track = OldTrack;
    Globals::CurrentOctave = OldOctave;
    EngineFunctions::KeyboardLayout = OldLayout;
  }
  // Key Key's entry set to Note and Sample; the box at that key and column.
  void At(int32_t Key, int32_t Cursor, uint8_t Note, uint16_t Sample) {
    Instrument.NoteMap.Notes[Key] = Note;
    Instrument.NoteMap.Samples[Key] = Sample;
    Box->ItemIndex = Key;
    Box->Cursor = Cursor;
    Song.Modified = false;
    Spy.Locks = 0;
  }

  Screen::TScreenRecorder Recorder{80, 50};
  Screen::TRecorderScope Scope{Recorder};
  TNoteSampleLockSpy Spy;
  TEngineTrack Song;
  TEngineInstrument Instrument{1};
  TCustomControlList L;
  TCustomInstrumentNoteSampleListBox* Box = nullptr;
  TEngineSound* OldSound = nullptr;
  TEngineTrack* OldTrack = nullptr;
  int32_t OldOctave = 4;
  int32_t OldLayout = 0;
};

} // namespace

TEST_F(NoteSampleMap, EntryAtEachColumnWritesUnderTheLock) {
  struct Case {
    const char* What;
    int32_t Key, Cursor;
    uint8_t Note;
    uint16_t Sample;
    TKeyEvent Event;
    uint8_t NewNote;
    uint16_t NewSample;
    int32_t NewIndex;
    bool Handled;
  } Cases[] = {
      {"C of the lower row at octave 4", 10, 0, 0, 3, NoteSampleTyped('z'), 49, 3, 10, true},
      {"upper row: octave 5", 10, 0, 0, 3, NoteSampleTyped('q'), 61, 3, 10, true},
      {"'1' is note cut", 10, 0, 49, 3, NoteSampleTyped('1'), 254, 3, 10, true},
      {"backslash is note fade", 10, 0, 49, 3, NoteSampleKey('\\', '\\'), 252, 3, 10, true},
      {"an unmapped key", 10, 0, 49, 3, NoteSampleTyped('a'), 49, 3, 10, false},
      {"'.' clears the note and moves on", 10, 0, 49, 3, NoteSampleTyped('.'), 0, 3, 11, true},
      {"octave digit on D#3", 10, 2, 40, 3, NoteSampleTyped('6'), 76, 3, 10, true},
      {"octave digit on no note", 10, 2, 0, 3, NoteSampleTyped('6'), 0, 3, 10, true},
      {"keypad digit with Num Lock", 10, 2, 40, 3, NoteSampleKey(Keys::KeyKeypad0 + 2, 0, Keys::ModNumLock), 28, 3, 10,
       true},
      {"keypad digit without Num Lock", 10, 2, 40, 3, NoteSampleKey(Keys::KeyKeypad0 + 2), 40, 3, 10, false},
      {"high sample digit", 10, 4, 49, 0x12, NoteSampleTyped('a'), 49, 0xA2, 10, true},
      {"low sample digit", 10, 5, 49, 0xA2, NoteSampleTyped('3'), 49, 0xA3, 10, true},
      {"a sample above 255 keeps its low byte", 10, 5, 49, 0x1A2, NoteSampleTyped('f'), 49, 0xAF, 10, true},
      {"not a hex digit", 10, 4, 49, 0x12, NoteSampleTyped('g'), 49, 0x12, 10, false},
      {"'.' clears the sample", 10, 5, 49, 0x12, NoteSampleKey(Keys::KeyKeypadPeriod), 49, 0, 11, true},
      {"column 1 takes nothing", 10, 1, 49, 3, NoteSampleTyped('z'), 49, 3, 10, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    At(C.Key, C.Cursor, C.Note, C.Sample);
    NoteSampleChanges = 0;
    EXPECT_EQ(L.HandleKey(C.Event), C.Handled);
    EXPECT_EQ(Instrument.NoteMap.Notes[C.Key], C.NewNote);
    EXPECT_EQ(Instrument.NoteMap.Samples[C.Key], C.NewSample);
    EXPECT_EQ(Box->ItemIndex, C.NewIndex);
    EXPECT_EQ(NoteSampleChanges, C.Handled ? 1 : 0);
    const bool Changed = C.NewNote != C.Note || C.NewSample != C.Sample;
    EXPECT_EQ(Song.Modified, Changed);
    EXPECT_EQ(Spy.Locks, Changed ? 1 : 0);
    EXPECT_EQ(Spy.GetLockCount(), 0);
  }
}

TEST_F(NoteSampleMap, SpaceCopiesThePreviousKeyAndAnUnchangedValueTakesNoLock) {
  // Space on key 0 keeps its note and moves on; on key 5 it copies key 4's.
  At(0, 0, 37, 1);
  EXPECT_TRUE(L.HandleKey(NoteSampleKey(Keys::KeySpace, ' ')));
  EXPECT_EQ(Instrument.NoteMap.Notes[0], 37);
  EXPECT_EQ(Box->ItemIndex, 1);
  EXPECT_EQ(Spy.Locks, 0);
  EXPECT_FALSE(Song.Modified);

  Instrument.NoteMap.Notes[4] = 52;
  At(5, 0, 60, 1);
  EXPECT_TRUE(L.HandleKey(NoteSampleKey(Keys::KeySpace, ' ')));
  EXPECT_EQ(Instrument.NoteMap.Notes[5], 52);
  EXPECT_EQ(Box->ItemIndex, 6);
  EXPECT_EQ(Spy.Locks, 1);
  EXPECT_TRUE(Song.Modified);

  // In the sample columns Space copies the sample.
  Instrument.NoteMap.Samples[6] = 9;
  At(7, 4, 60, 2);
  L.HandleKey(NoteSampleKey(Keys::KeySpace, ' '));
  EXPECT_EQ(Instrument.NoteMap.Samples[7], 9);

  // Typing what is stored already: handled, but no lock and no modified song.
  for (const auto& [Cursor, Typed] : {std::pair{0, 'z'}, std::pair{2, '4'}, std::pair{4, '0'}, std::pair{5, '1'}}) {
    SCOPED_TRACE(Cursor);
    At(3, Cursor, 49, 1);
    EXPECT_TRUE(L.HandleKey(NoteSampleTyped(Typed)));
    EXPECT_EQ(Instrument.NoteMap.Notes[3], 49);
    EXPECT_EQ(Instrument.NoteMap.Samples[3], 1);
    EXPECT_EQ(Spy.Locks, 0);
    EXPECT_FALSE(Song.Modified);
  }
}

// The upper keyboard rows at octave 9 would name notes past B-9, which are not
// notes: the entry stays.
TEST_F(NoteSampleMap, NotesPastTheLastOctaveAreRefused) {
  Globals::CurrentOctave = 9;
  At(3, 0, 49, 1);
  EXPECT_TRUE(L.HandleKey(NoteSampleTyped('m'))); // B of the lower row: B-9
  EXPECT_EQ(Instrument.NoteMap.Notes[3], 120);
  EXPECT_FALSE(L.HandleKey(NoteSampleTyped('q'))); // C one octave up
  EXPECT_EQ(Instrument.NoteMap.Notes[3], 120);
}

// A box its owner gave no host shows the map and writes nothing.
TEST_F(NoteSampleMap, WithoutAHostTheMapIsOnlyShown) {
  Box->Host = nullptr;
  for (const auto& [Cursor, Typed] : {std::pair{0, 'q'}, std::pair{5, '7'}, std::pair{4, '.'}}) {
    At(3, Cursor, 49, 1);
    EXPECT_FALSE(Box->EnterChar(uint8_t(Typed))) << Cursor;
    EXPECT_EQ(Instrument.NoteMap.Notes[3], 49);
    EXPECT_EQ(Instrument.NoteMap.Samples[3], 1);
    EXPECT_EQ(Spy.Locks, 0);
    EXPECT_FALSE(Song.Modified);
  }
}

TEST_F(NoteSampleMap, NavigationKeysStayWithinTheKeysAndColumns) {
  struct Case {
    int32_t Key, Cursor, Code, NewKey, NewCursor;
  } Cases[] = {
      {115, 0, Keys::KeyPageDown, 119, 0}, {30, 0, Keys::KeyPageDown, 42, 0}, {5, 0, Keys::KeyPageUp, 0, 0},
      {0, 0, Keys::KeyUp, 0, 0},           {119, 0, Keys::KeyDown, 119, 0},   {50, 0, Keys::KeyHome, 0, 0},
      {50, 0, Keys::KeyEnd, 119, 0},       {7, 0, Keys::KeyRight, 7, 2},      {7, 3, Keys::KeyRight, 7, 4},
      {7, 4, Keys::KeyRight, 7, 5},        {7, 5, Keys::KeyRight, 7, 0},      {7, 0, Keys::KeyLeft, 7, 5},
      {7, 5, Keys::KeyLeft, 7, 4},         {7, 4, Keys::KeyLeft, 7, 2},       {7, 3, Keys::KeyLeft, 7, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Key << " " << C.Cursor << " " << C.Code);
    At(C.Key, C.Cursor, 49, 1);
    NoteSampleChanges = 0;
    EXPECT_TRUE(L.HandleKey(NoteSampleKey(C.Code)));
    EXPECT_EQ(Box->ItemIndex, C.NewKey);
    EXPECT_EQ(Box->Cursor, C.NewCursor);
    EXPECT_EQ(NoteSampleChanges, 1);
  }
  // Enter reports the change, then Enter; Insert and Delete are left to the page;
  // nothing comes from MIDI.
  EXPECT_TRUE(L.HandleKey(NoteSampleKey(Keys::KeyEnter)));
  EXPECT_EQ(NoteSampleEnters, 1);
  EXPECT_FALSE(Box->HandleKey(NoteSampleKey(Keys::KeyInsert), false));
  EXPECT_FALSE(Box->HandleKey(NoteSampleKey(Keys::KeyDelete), false));
  TKeyEvent FromMIDI = NoteSampleTyped('z');
  FromMIDI.FromMIDI = true;
  At(3, 0, 0, 0);
  EXPECT_FALSE(Box->HandleKey(FromMIDI, false));
  EXPECT_EQ(Instrument.NoteMap.Notes[3], 0);
}

TEST_F(NoteSampleMap, DrawsKeysEntriesTheSelectionAndTheCursor) {
  Instrument.NoteMap.Notes[12] = 49;
  Instrument.NoteMap.Samples[12] = 0x1C;
  Box->ItemIndex = 12; // below the ten visible rows: the list scrolls
  Box->Cursor = 4;
  Box->Draw();
  EXPECT_EQ(Box->TopIndex, 3);
  const int32_t Row = Box->Y + 1 + 12 - 3;
  EXPECT_EQ(Recorder.Text(Box->X + 1, Row, 10), "C-1\xA8" "C-4 1C");
  EXPECT_EQ(Recorder.Cell(Box->X + 1, Row).Background, 14);
  EXPECT_EQ(Recorder.Cell(Box->X + 4, Row).Background, 0); // the separator glyph
  // The cursor's character drawn again in black on colour 3.
  EXPECT_EQ(Recorder.Cell(Box->X + 9, Row), (Screen::TCell{'1', 0, 3}));
  // An empty sample shows "..", rows other than the selected one on black.
  EXPECT_EQ(Recorder.Text(Box->X + 1, Row - 1, 10), "B-0\xA8" "B-0 ..");
  EXPECT_EQ(Recorder.Cell(Box->X + 1, Row - 1).Background, 0);
  EXPECT_EQ(Recorder.Text(Box->X + 1, Box->Y + 1, 3), "D#0");

  // Unfocused: no selection colour, no cursor.
  L.Focused = nullptr;
  Recorder.Clear();
  Box->Draw();
  EXPECT_EQ(Recorder.Cell(Box->X + 1, Row).Background, 0);
  EXPECT_EQ(Recorder.Cell(Box->X + 9, Row).Background, 0);

  // Without an instrument only the frame and its black inside.
  Box->Instrument = nullptr;
  Recorder.Clear();
  Box->Draw();
  EXPECT_EQ(Recorder.Text(Box->X + 1, Row, 10), "          ");
  EXPECT_EQ(Recorder.Cell(Box->X + 1, Row).Background, 0);
  EXPECT_FALSE(L.HandleKey(NoteSampleTyped('z')));
}

TEST_F(NoteSampleMap, MousePicksKeyAndColumnWheelsAndDoubleClicks) {
  const int32_t CW = FontMetrics::CharWidth, CH = FontMetrics::CharHeight;
  Box->TopIndex = 20;
  L.Focused = nullptr;
  struct Case {
    int32_t Column, RowOffset, Key, Cursor;
  } Cases[] = {{5, 0, 20, 0}, {6, 1, 21, 0}, {7, 2, 22, 2}, {8, 2, 22, 2}, {9, 3, 23, 4},
               {10, 4, 24, 5}, {13, 4, 24, 5}, {1, 5, 25, 5}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Column);
    EXPECT_TRUE(L.HandleMouse((Box->X + C.Column) * CW + 1, (Box->Y + 1 + C.RowOffset) * CH + 2, 1));
    EXPECT_EQ(L.Focused, Box);
    EXPECT_EQ(Box->ItemIndex, C.Key);
    EXPECT_EQ(Box->Cursor, C.Cursor);
  }
  // The frame's row keeps the key.
  L.HandleMouse((Box->X + 6) * CW, Box->Y * CH, 1);
  EXPECT_EQ(Box->ItemIndex, 25);

  // Two releases close together: Enter.
  const int32_t PX = (Box->X + 6) * CW, PY = (Box->Y + 2) * CH;
  L.HandleMouse(PX, PY, -1);
  L.HandleMouse(PX + 3, PY + 1, -1);
  EXPECT_EQ(NoteSampleEnters, 1);

  // The wheel moves by one key, not past the ends.
  Box->ItemIndex = 118;
  L.HandleMouse(0, 0, 4);
  L.HandleMouse(0, 0, 4);
  EXPECT_EQ(Box->ItemIndex, 119);
  L.HandleMouse(0, 0, 5);
  EXPECT_EQ(Box->ItemIndex, 118);
  // Outside the box nothing else is used.
  EXPECT_FALSE(L.HandleMouse(0, 0, 1));
}

}  // namespace NoteSampleMapTest
