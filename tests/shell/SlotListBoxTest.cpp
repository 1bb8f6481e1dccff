// The sample and instrument lists on the recorder with a fake owner behind
// their callbacks: clear and delete with their questions (and a list freed
// while its question is open), name editing, the play key, the instrument
// list's two modes, the mouse, and the drawing of rows, markers and colours.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "shell/Globals.h"
#include "shell/KeyEvents.h"
#include "shell/controls/CustomSlotListBox.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/dialogs/Dialog.h"
#include "shell/dialogs/DialogsAndMenus.h"
#include "shell/screen/Font.h"
#include "shell/screen/MainCoreRender.h"
#include "shell/screen/ScreenRecorder.h"
#include "shell/window/UnitWin32Core.h"

namespace SlotListBoxTest {

namespace {

namespace SlotListTestSupport {

using UnitWin32Core::TKeyEvent;

// The fake owner: names, which slots hold something, and a log of calls.
std::array<std::string, 256> SlotNames;
std::array<bool, 256> SlotFilled;
std::vector<std::string> SlotCalls;
const TCustomControl* SlotSampleList = nullptr;
const TCustomControl* SlotInstrumentList = nullptr;
bool SlotPlayResult = true;

std::string SlotSender(const TCustomControl* Sender) {
  return Sender == SlotSampleList ? "S" : Sender == SlotInstrumentList ? "I" : "?";
}
void SlotGetName(TCustomControl*, int32_t Number, std::string& Name) { Name = SlotNames[size_t(Number & 255)]; }
void SlotSetName(TCustomControl*, int32_t Number, const std::string& Name) { SlotNames[size_t(Number & 255)] = Name; }
bool SlotHasData(TCustomControl*, int32_t Number) { return SlotFilled[size_t(Number & 255)]; }
bool SlotIsEmpty(TCustomControl*, int32_t Number) { return !SlotFilled[size_t(Number & 255)]; }
bool SlotClear(TCustomControl* Sender, int32_t Number) {
  SlotCalls.push_back("clear " + std::to_string(Number) + " " + SlotSender(Sender));
  return true;
}
bool SlotDelete(TCustomControl* Sender, int32_t Number) {
  SlotCalls.push_back("delete " + std::to_string(Number) + " " + SlotSender(Sender));
  return true;
}
bool SlotPlay(TCustomControl* Sender, int32_t Number, int32_t Char) {
  SlotCalls.push_back("play " + std::to_string(Number) + " " + std::to_string(Char) + " " + SlotSender(Sender));
  return SlotPlayResult;
}
void SlotChanged(TCustomControl*) { SlotCalls.push_back("C"); }
void SlotEntered(TCustomControl*) { SlotCalls.push_back("E"); }

void SlotWire(TCustomSlotListBox* List) {
  List->OnGetName = SlotGetName;
  List->OnSetName = SlotSetName;
  if (auto* Samples = dynamic_cast<TCustomSampleListBox*>(List)) Samples->OnHasData = SlotHasData;
  List->OnIsEmpty = SlotIsEmpty;
  List->OnClear = SlotClear;
  List->OnDelete = SlotDelete;
  List->OnPlayKey = SlotPlay;
  List->OnChange = SlotChanged;
  List->OnEnter = SlotEntered;
}

std::string SlotQuestion() {
  const Dialog::TDialogEntry& Top = Dialog::Stack[Dialog::Count - 1];
  return Top.Box ? Top.Box->Caption : "";
}

using TCalls = std::vector<std::string>;

} // namespace SlotListTestSupport

using namespace SlotListTestSupport;

// A sample list at (0, 10) of 36 x 12 cells (name cells 0..24, "Play" is
// cursor 25) and an instrument list at (40, 10) of 31 x 12 (last name cell 24).
class SlotList : public ::testing::Test {
protected:
  void SetUp() override {
    Globals::LoadFontBytes(nullptr, 0, 0);
    Globals::ScreenColumns = 80;
    Globals::ScreenRows = 50;
    Globals::Track = nullptr;
    DialogsAndMenus::Create();
    SlotNames.fill("");
    SlotFilled.fill(false);
    SlotCalls.clear();
    SlotPlayResult = true;
    Keys::SetClipboardText("");
    Samples = new TCustomSampleListBox(&L);
    Samples->X = 0;
    Samples->Y = 10;
    Samples->Width = 36;
    Samples->Height = 12;
    Instruments = new TCustomInstrumentListBox(&L);
    Instruments->X = 40;
    Instruments->Y = 10;
    Instruments->Width = 31;
    Instruments->Height = 12;
    SlotWire(Samples);
    SlotWire(Instruments);
    SlotSampleList = Samples;
    SlotInstrumentList = Instruments;
    L.Focused = Samples;
  }
  void TearDown() override {
    DialogsAndMenus::Destroy();
    MainCore::DrawMenusAndDialogs = nullptr;
    Keys::SetClipboardText("");
  }
  bool Key(int32_t Code, int32_t Modifiers = 0) { return L.HandleKey(KeyEvents::Key(Code, Modifiers)); }
  bool Type(int32_t Char, int32_t Modifiers = 0) { return L.HandleKey(KeyEvents::Typed(Char, Modifiers)); }
  void Draw() {
    Recorder.Clear();
    L.Draw();
  }
  // The middle of a cell, in pixels.
  static int32_t PX(int32_t Column) { return Column * 8 + 4; }
  static int32_t PY(int32_t Row) { return Row * 8 + 4; }

  Screen::TScreenRecorder Recorder{80, 50};
  Screen::TRecorderScope Scope{Recorder};
  TCustomControlList L;
  TCustomSampleListBox* Samples = nullptr;
  TCustomInstrumentListBox* Instruments = nullptr;
};

TEST_F(SlotList, ClearAndDeleteAskOnlyWhenTheSlotHoldsSomething) {
  enum TAnswer { None, No, Yes };
  struct TCase {
    const char* What;
    bool Instrument;
    int32_t Key, Row;
    bool Filled;
    TAnswer Answer;
    const char* Question;
    TCalls Calls;
  } Cases[] = {
      {"sample Insert on an empty slot", false, Keys::KeyInsert, 2, false, None, "", {"clear 3 S", "C"}},
      {"sample Insert, No", false, Keys::KeyInsert, 3, true, No, "Are you sure to clear this sample?", {}},
      {"sample Insert, Yes", false, Keys::KeyInsert, 3, true, Yes, "Are you sure to clear this sample?",
       {"clear 4 S", "C"}},
      {"sample Delete on an empty slot", false, Keys::KeyDelete, 2, false, None, "", {}},
      {"sample Delete on row 0, Yes", false, Keys::KeyDelete, 0, true, Yes, "Are you sure to delete this sample?",
       {"delete 1 S", "C"}},
      {"sample Delete, No", false, Keys::KeyDelete, 0, true, No, "Are you sure to delete this sample?", {}},
      {"instrument Insert on an empty slot", true, Keys::KeyInsert, 4, false, None, "", {"clear 5 I", "C"}},
      {"instrument Insert, Yes", true, Keys::KeyInsert, 4, true, Yes, "Are you sure to clear this instrument?",
       {"clear 5 I", "C"}},
      {"instrument Delete, Yes", true, Keys::KeyDelete, 254, true, Yes, "Are you sure to delete this instrument?",
       {"delete 255 I", "C"}},
      {"instrument Delete on an empty slot", true, Keys::KeyDelete, 6, false, None, "", {}},
  };
  for (const TCase& C : Cases) {
    TCustomSlotListBox* List = C.Instrument ? static_cast<TCustomSlotListBox*>(Instruments) : Samples;
    L.Focused = List;
    SlotFilled.fill(false);
    SlotFilled[size_t(C.Row + 1)] = C.Filled;
    List->ItemIndex = C.Row;
    Samples->Cursor = 25; // "Play"
    Instruments->Mode = 0;
    SlotCalls.clear();
    EXPECT_TRUE(Key(C.Key)) << C.What;
    if (C.Answer == None) {
      EXPECT_EQ(Dialog::Count, 0) << C.What;
    } else {
      ASSERT_EQ(Dialog::Count, 1) << C.What;
      EXPECT_EQ(SlotQuestion(), C.Question) << C.What;
      EXPECT_EQ(SlotCalls, TCalls{}) << C.What << ": nothing before the answer";
      Dialog::HandleKey(KeyEvents::Key(C.Answer == Yes ? Keys::KeyEnter : Keys::KeyEscape)); // Yes has the focus
      EXPECT_EQ(Dialog::Count, 0) << C.What;
    }
    EXPECT_EQ(SlotCalls, C.Calls) << C.What;
  }
}

TEST_F(SlotList, MissingCallbacksAskNothing) {
  SlotFilled[4] = true;
  Samples->ItemIndex = 3;
  Samples->Cursor = 25;
  // Without OnIsEmpty neither clear nor delete does anything.
  Samples->OnIsEmpty = nullptr;
  Key(Keys::KeyInsert);
  Key(Keys::KeyDelete);
  SlotFilled[4] = false;
  Key(Keys::KeyInsert);
  EXPECT_EQ(Dialog::Count, 0);
  EXPECT_EQ(SlotCalls, TCalls{});
  // Without OnClear or OnDelete a filled slot asks nothing.
  Samples->OnIsEmpty = SlotIsEmpty;
  Samples->OnClear = Samples->OnDelete = nullptr;
  SlotFilled[4] = true;
  Key(Keys::KeyInsert);
  Key(Keys::KeyDelete);
  EXPECT_EQ(Dialog::Count, 0);
}

TEST_F(SlotList, TheAnswerClearsTheSlotThatWasAsked) {
  SlotFilled[4] = true;
  Samples->ItemIndex = 3;
  Samples->Cursor = 25;
  Key(Keys::KeyInsert);
  ASSERT_EQ(Dialog::Count, 1);
  Samples->ItemIndex = 9; // the owner moves the selection meanwhile
  Dialog::HandleKey(KeyEvents::Key(Keys::KeyEnter));
  EXPECT_EQ(SlotCalls, (TCalls{"clear 4 S", "C"}));
}

// A list freed while its question is open gets no answer (run under the
// sanitizers too: a call into the freed list would be reported there).
TEST_F(SlotList, AListFreedDuringItsQuestionGetsNoAnswer) {
  SlotFilled[1] = SlotFilled[2] = true;
  Samples->ItemIndex = 0;
  Samples->Cursor = 25;
  Key(Keys::KeyDelete);
  L.Focused = Instruments;
  Instruments->ItemIndex = 1;
  Key(Keys::KeyInsert);
  ASSERT_EQ(Dialog::Count, 2);
  EXPECT_EQ(CustomControls::PendingSampleList, Samples);
  EXPECT_EQ(CustomControls::PendingInstrumentList, Instruments);

  L.Clear();
  EXPECT_EQ(CustomControls::PendingSampleList, nullptr);
  EXPECT_EQ(CustomControls::PendingInstrumentList, nullptr);
  Dialog::HandleKey(KeyEvents::Key(Keys::KeyEnter)); // Yes to the instrument's question
  Dialog::HandleKey(KeyEvents::Key(Keys::KeyEnter)); // Yes to the sample's
  EXPECT_EQ(Dialog::Count, 0);
  EXPECT_EQ(SlotCalls, TCalls{});
  // The answer routines alone do nothing either.
  CustomControls::ClearSampleConfirmed(true);
  CustomControls::DeleteInstrumentConfirmed(true);
  EXPECT_EQ(SlotCalls, TCalls{});
}

TEST_F(SlotList, TypingPadsTheNameUpToTheCursor) {
  SlotNames[1] = "xy";
  Samples->ItemIndex = 0;
  Samples->Cursor = 5;
  for (const char C : {'a', 'b', 'c'}) EXPECT_TRUE(Type(C));
  EXPECT_EQ(SlotNames[1], "xy   abc");
  EXPECT_EQ(Samples->Cursor, 8);
  EXPECT_EQ(SlotCalls, (TCalls{"C", "C", "C"}));

  // The same on the instrument list in name editing.
  L.Focused = Instruments;
  SlotNames[3] = "xy";
  Instruments->ItemIndex = 2;
  Instruments->Mode = 1;
  Instruments->Cursor = 5;
  for (const char C : {'a', 'b', 'c'}) Type(C);
  EXPECT_EQ(SlotNames[3], "xy   abc");

  // Refused characters change nothing (and call no OnChange); the code page's
  // letters are spelled out; the backslash key types character 221.
  L.Focused = Samples;
  SlotNames[1] = "";
  Samples->Cursor = 0;
  Samples->AllowedChars = CustomControls::CharRange('a', 'z');
  SlotCalls.clear();
  EXPECT_FALSE(Type('1'));
  EXPECT_EQ(SlotCalls, TCalls{});
  Samples->AllowedChars.reset();
  EXPECT_TRUE(Type(228));
  EXPECT_TRUE(Key('\\'));
  EXPECT_TRUE(Key(Keys::KeyKeypad0 + 4, Keys::ModNumLock));
  EXPECT_EQ(SlotNames[1], "ae\xDD" "4");
}

TEST_F(SlotList, NameOperations) {
  struct TCase {
    const char* What;
    int32_t Cursor, SelStart, SelEnd;
    TKeyEvent Event;
    const char* Name;
    int32_t NewCursor;
    const char* Clipboard;
    bool SelectionStays;
  } Cases[] = {
      {"Backspace", 5, -1, -1, KeyEvents::Key(Keys::KeyBackspace), "hell world", 4, "", false},
      {"Backspace at 0", 0, -1, -1, KeyEvents::Key(Keys::KeyBackspace), "hello world", 0, "", false},
      {"Backspace past the end", 14, -1, -1, KeyEvents::Key(Keys::KeyBackspace), "hello world", 13, "", false},
      {"Backspace on a selection", 9, 8, 6, KeyEvents::Key(Keys::KeyBackspace), "hello ld", 6, "", false},
      {"Delete", 0, -1, -1, KeyEvents::Key(Keys::KeyDelete), "ello world", 0, "", false},
      {"Delete on a selection", 7, 2, 4, KeyEvents::Key(Keys::KeyDelete), "he world", 2, "", false},
      {"Delete past the end", 20, 13, 15, KeyEvents::Key(Keys::KeyDelete), "hello world  ", 13, "", false},
      {"Cut", 4, 0, 4, KeyEvents::Key(Keys::KeyDelete, Keys::ModLeftShift), " world", 0, "hello", false},
      {"Copy pads the name", 14, 12, 14, KeyEvents::Key('c', Keys::ModLeftCtrl), "hello world    ", 14, "   ", true},
      {"Paste", 13, -1, -1, KeyEvents::Key('v', Keys::ModRightCtrl), "hello world  XY", 15, "XY", false},
      {"Paste over a selection", 4, 0, 4, KeyEvents::Key(Keys::KeyInsert, Keys::ModLeftShift), "XY world", 2, "XY",
       false},
  };
  for (const TCase& C : Cases) {
    SlotNames[1] = "hello world";
    Samples->ItemIndex = 0;
    Samples->Cursor = C.Cursor;
    Samples->SelStart = C.SelStart;
    Samples->SelEnd = C.SelEnd;
    Samples->SelRow = 0;
    Keys::SetClipboardText(std::string(C.Clipboard) == "XY" ? "XY" : "");
    SlotCalls.clear();
    EXPECT_TRUE(L.HandleKey(C.Event)) << C.What;
    EXPECT_EQ(SlotNames[1], C.Name) << C.What;
    EXPECT_EQ(Samples->Cursor, C.NewCursor) << C.What;
    EXPECT_EQ(Keys::GetClipboardText(), C.Clipboard) << C.What;
    EXPECT_EQ(Samples->SelStart >= 0, C.SelectionStays) << C.What;
    EXPECT_EQ(SlotCalls, TCalls{"C"}) << C.What;
  }

  // Shift+Right three times from 2 selects 2..5 on this row; a plain move
  // drops it, and so does moving to another row.
  SlotNames[1] = "hello world";
  SlotNames[2] = "row two";
  Samples->Cursor = 2;
  for (int32_t I = 0; I < 3; I++) Key(Keys::KeyRight, Keys::ModLeftShift);
  EXPECT_EQ(Samples->SelStart, 2);
  EXPECT_EQ(Samples->SelEnd, 5);
  EXPECT_EQ(Samples->SelRow, 0);
  Key(Keys::KeyHome, Keys::ModLeftShift);
  EXPECT_EQ(Samples->SelEnd, 0);
  Key(Keys::KeyEnd, Keys::ModRightShift);
  EXPECT_EQ(Samples->SelEnd, 24);
  Key(Keys::KeyLeft);
  EXPECT_EQ(Samples->SelStart, -1);
  Key(Keys::KeyRight, Keys::ModLeftShift);
  Key(Keys::KeyDown);
  Key(Keys::KeyDelete);
  EXPECT_EQ(Samples->SelStart, -1);
  EXPECT_EQ(SlotNames[1], "hello world");
  EXPECT_EQ(SlotNames[2], "row two") << "the selection of row 0 deletes nothing on row 1";
  // Right stops at "Play" (25), where Home and End move the row.
  Samples->Cursor = 24;
  Key(Keys::KeyRight);
  Key(Keys::KeyRight);
  EXPECT_EQ(Samples->Cursor, 25);
  Key(Keys::KeyEnd);
  EXPECT_EQ(Samples->ItemIndex, 254);
  Key(Keys::KeyHome);
  EXPECT_EQ(Samples->ItemIndex, 0);
  EXPECT_EQ(Samples->Cursor, 25);
}

TEST_F(SlotList, PlayKeysPlayOncePerPress) {
  Samples->ItemIndex = 6;
  Samples->Cursor = 25;
  EXPECT_TRUE(Type('q'));
  TKeyEvent Held = KeyEvents::Typed('q');
  Held.Repeat = true;
  EXPECT_FALSE(L.HandleKey(Held));
  EXPECT_FALSE(L.HandleKey(KeyEvents::Key('q' + Keys::KeyReleased)));
  EXPECT_FALSE(Type(228)) << "letters spelled out from the code page do not play";
  EXPECT_TRUE(Key(Keys::KeyKeypad0 + 2, Keys::ModNumLock));
  SlotPlayResult = false;
  EXPECT_FALSE(Type('w')) << "unhandled when the owner does not play it";
  EXPECT_EQ(SlotCalls, (TCalls{"play 7 113 S", "play 7 50 S", "play 7 119 S"}));
  EXPECT_EQ(SlotNames[7], "");

  // The instrument list plays in play mode; in name editing the key types.
  SlotPlayResult = true;
  SlotCalls.clear();
  L.Focused = Instruments;
  Instruments->ItemIndex = 9;
  EXPECT_TRUE(Type('Q', Keys::ModLeftShift));
  Instruments->Mode = 1;
  Type('q');
  EXPECT_EQ(SlotCalls, (TCalls{"play 10 81 I", "C"}));
  EXPECT_EQ(SlotNames[10], "q");
  // Events from MIDI are the owner's.
  TKeyEvent Midi = KeyEvents::Typed('z');
  Midi.FromMIDI = true;
  Instruments->Mode = 0;
  EXPECT_FALSE(L.HandleKey(Midi));
}

TEST_F(SlotList, InstrumentModes) {
  L.Focused = Instruments;
  Instruments->ItemIndex = 0;
  SlotNames[1] = "abc";
  // Space enters name editing, which claims Left and Right.
  EXPECT_TRUE(Key(Keys::KeySpace));
  EXPECT_EQ(Instruments->Mode, 1);
  EXPECT_EQ(Instruments->Cursor, 0);
  EXPECT_TRUE(Instruments->WantsLeftRight);
  // Right stops at the last cell (24), where a character replaces or appends.
  for (int32_t I = 0; I < 30; I++) Key(Keys::KeyRight);
  EXPECT_EQ(Instruments->Cursor, 24);
  Type('z');
  EXPECT_EQ(SlotNames[1], "abc" + std::string(21, ' ') + "z");
  EXPECT_EQ(Instruments->Cursor, 25);
  Type('y');
  EXPECT_EQ(SlotNames[1], "abc" + std::string(21, ' ') + "y");
  // Enter leaves name editing; then Enter enters, Escape is not the list's.
  SlotCalls.clear();
  EXPECT_TRUE(Key(Keys::KeyEnter));
  EXPECT_EQ(Instruments->Mode, 0);
  EXPECT_FALSE(Instruments->WantsLeftRight);
  EXPECT_TRUE(Key(Keys::KeyEnter));
  EXPECT_FALSE(Key(Keys::KeyEscape));
  EXPECT_EQ(SlotCalls, (TCalls{"C", "E"}));
  // In play mode Home and End move the row; in name editing the cursor.
  Key(Keys::KeyEnd);
  EXPECT_EQ(Instruments->ItemIndex, 254);
  Key(Keys::KeySpace);
  Instruments->Cursor = 7;
  Key(Keys::KeyHome);
  EXPECT_EQ(Instruments->Cursor, 0);
  EXPECT_EQ(Instruments->ItemIndex, 254);
  // Escape leaves name editing with the cursor at 0.
  Instruments->Cursor = 7;
  SlotCalls.clear();
  EXPECT_TRUE(Key(Keys::KeyEscape));
  EXPECT_EQ(Instruments->Mode, 0);
  EXPECT_EQ(Instruments->Cursor, 0);
  EXPECT_EQ(SlotCalls, TCalls{"C"});
}

TEST_F(SlotList, RightClickTogglesTheModeAndSelectsRowAndColumn) {
  L.Focused = Samples;
  // Row 3 of the list (screen row 13), name cell 7 (column 40 + 4 + 7).
  EXPECT_TRUE(L.HandleMouse(PX(51), PY(13), 3));
  EXPECT_EQ(L.Focused, Instruments);
  EXPECT_EQ(Instruments->Mode, 1);
  EXPECT_EQ(Instruments->ItemIndex, 2);
  EXPECT_EQ(Instruments->Cursor, 7);
  // Held and moved: the mode stays.
  EXPECT_TRUE(L.HandleMouse(PX(52), PY(13), 3));
  EXPECT_EQ(Instruments->Mode, 1);
  EXPECT_EQ(Instruments->Cursor, 8);
  L.HandleMouse(PX(52), PY(13), -3);
  L.HandleMouse(PX(52), PY(13), 0);
  // The next right press toggles back; right of the name cells the cursor
  // goes to the last cell.
  EXPECT_TRUE(L.HandleMouse(PX(69), PY(15), 3));
  EXPECT_EQ(Instruments->Mode, 0);
  EXPECT_EQ(Instruments->ItemIndex, 4);
  EXPECT_EQ(Instruments->Cursor, 24);
}

TEST_F(SlotList, MouseSelectsNameCharactersAndDoubleClicks) {
  L.Focused = nullptr;
  // A press on name cell 2 of row 1, dragged to cell 5: the selection 2..5.
  EXPECT_TRUE(L.HandleMouse(PX(6), PY(12), 1));
  EXPECT_EQ(L.Focused, Samples);
  EXPECT_EQ(Samples->ItemIndex, 1);
  L.HandleMouse(PX(9), PY(12), 1);
  EXPECT_EQ(Samples->SelStart, 2);
  EXPECT_EQ(Samples->SelEnd, 5);
  EXPECT_EQ(Samples->SelRow, 1);
  L.HandleMouse(PX(9), PY(12), -1);
  EXPECT_EQ(Samples->SelEnd, 5);
  EXPECT_FALSE(Samples->Dragging);
  // A click without a drag leaves no selection; a press outside drops one.
  L.HandleMouse(PX(7), PY(12), 1);
  L.HandleMouse(PX(7), PY(12), -1);
  EXPECT_EQ(Samples->SelStart, -1);
  Samples->SelStart = 1;
  Samples->SelEnd = 3;
  L.HandleMouse(PX(79), PY(2), 1);
  EXPECT_EQ(Samples->SelStart, -1);
  // "Play" (columns 30..33) sets the cursor 25.
  L.Focused = Samples;
  L.HandleMouse(PX(31), PY(14), 1);
  EXPECT_EQ(Samples->Cursor, 25);
  EXPECT_EQ(Samples->ItemIndex, 3);
  EXPECT_EQ(Samples->SelStart, -1);

  // Double clicks enter; on the instrument list only in play mode.
  SlotCalls.clear();
  L.HandleMouse(PX(31), PY(14), -1);
  L.HandleMouse(PX(31), PY(14), -1);
  EXPECT_EQ(SlotCalls, (TCalls{"C", "C", "E"}));
  Instruments->Mode = 1;
  SlotCalls.clear();
  L.HandleMouse(PX(45), PY(14), 1);
  L.HandleMouse(PX(45), PY(14), -1);
  L.HandleMouse(PX(45), PY(14), 1);
  L.HandleMouse(PX(45), PY(14), -1);
  EXPECT_EQ(SlotCalls, (TCalls{"C", "C", "C", "C"}));
  // The wheel on the focused list, within 0..254.
  Instruments->ItemIndex = 254;
  L.HandleMouse(0, 0, 4);
  EXPECT_EQ(Instruments->ItemIndex, 254);
  L.HandleMouse(0, 0, 5);
  EXPECT_EQ(Instruments->ItemIndex, 253);
}

TEST_F(SlotList, DrawsMarkersNumbersNamesAndPlayColumn) {
  Samples->RowMarks[1] = 1;
  Samples->RowMarks[2] = 2;
  Samples->RowMarks[3] = 3;
  Samples->RowMarks[4] = 9;
  Samples->HighlightRow = 2;
  SlotNames[1] = "kick";
  SlotNames[2] = "snare";
  SlotFilled[2] = true;
  Samples->ItemIndex = 1;
  Samples->Cursor = 2;
  Draw();
  struct TMark {
    int32_t Row;
    Screen::TCell Cell;
  } Marks[] = {{0, {0, 16, 16}}, {1, {193, 0, 2}}, {2, {193, 3, 2}}, {3, {195, 3, 2}}, {4, {0, 16, 16}}};
  for (const TMark& M : Marks) EXPECT_EQ(Recorder.Cell(0, 11 + M.Row), M.Cell) << M.Row;
  EXPECT_EQ(Recorder.Text(1, 11, 2), "01");
  EXPECT_EQ(Recorder.Cell(1, 12), (Screen::TCell{'0', 0, 2}));
  EXPECT_EQ(Recorder.Cell(2, 13), (Screen::TCell{'3', 3, 2})) << "the highlighted row's number";
  EXPECT_EQ(Recorder.Text(1, 20, 2), "0A") << "ten rows";
  EXPECT_EQ(Recorder.Text(1, 21, 2), "  ");
  // Names in colour 6; the selected focused row on 14 with the cursor cell.
  EXPECT_EQ(Recorder.Text(4, 11, 5), "kick ");
  EXPECT_EQ(Recorder.Cell(4, 11), (Screen::TCell{'k', 6, 0}));
  EXPECT_EQ(Recorder.Cell(4, 12), (Screen::TCell{'s', 6, 14}));
  EXPECT_EQ(Recorder.Cell(6, 12), (Screen::TCell{'a', 0, 3}));
  EXPECT_EQ(Recorder.Cell(29, 12), (Screen::TCell{168, 2, 14}));
  // "Play": 6 with data, 7 without; the frame sides at X + 3 and X + W - 2.
  EXPECT_EQ(Recorder.Text(30, 12, 4), "Play");
  EXPECT_EQ(Recorder.Cell(30, 12), (Screen::TCell{'P', 6, 14}));
  EXPECT_EQ(Recorder.Cell(30, 11), (Screen::TCell{'P', 7, 0}));
  EXPECT_NE(Recorder.Cell(3, 12).Glyph, 0);
  EXPECT_NE(Recorder.Cell(34, 12).Glyph, 0);
  EXPECT_EQ(Recorder.Cell(35, 12).Glyph, 0);

  // Unfocused: the row on 15; the cursor on "Play" shows it 0 on 3 (data) or 6.
  L.Focused = Instruments;
  Samples->Cursor = 25;
  Draw();
  EXPECT_EQ(Recorder.Cell(4, 12), (Screen::TCell{'s', 6, 15}));
  EXPECT_EQ(Recorder.Cell(30, 12), (Screen::TCell{'P', 0, 3}));
  Samples->ItemIndex = 0;
  Draw();
  EXPECT_EQ(Recorder.Cell(30, 11), (Screen::TCell{'P', 0, 6}));
  // A focused selection shows 3 on 8.
  L.Focused = Samples;
  Samples->Cursor = 0;
  Samples->SelRow = 0;
  Samples->SelStart = 1;
  Samples->SelEnd = 2;
  Draw();
  EXPECT_EQ(Recorder.Cell(5, 11), (Screen::TCell{'i', 3, 8}));
  EXPECT_EQ(Recorder.Cell(7, 11), (Screen::TCell{'k', 6, 14}));
}

TEST_F(SlotList, InstrumentRowColoursInBothModes) {
  SlotNames[1] = std::string(30, 'n');
  SlotNames[2] = "bass";
  Instruments->ItemIndex = 1;
  struct TCase {
    uint8_t Mode;
    bool Focused;
    Screen::TCell Selected;
  } Cases[] = {
      {0, true, {'b', 0, 3}}, {0, false, {'b', 6, 14}}, {1, true, {'b', 6, 14}}, {1, false, {'b', 6, 15}}};
  for (const TCase& C : Cases) {
    Instruments->Mode = C.Mode;
    Instruments->Cursor = 3;
    L.Focused = C.Focused ? static_cast<TCustomControl*>(Instruments) : Samples;
    Draw();
    EXPECT_EQ(Recorder.Cell(44, 12), C.Selected) << int(C.Mode) << C.Focused;
    EXPECT_EQ(Recorder.Cell(44, 11), (Screen::TCell{'n', 6, 0}));
    // Play mode shows W - 6 characters; name editing W - 7 cells and the cursor.
    EXPECT_EQ(Recorder.Cell(68, 11).Glyph, C.Mode == 0 ? 'n' : 0) << int(C.Mode);
    if (C.Mode == 1) {
      EXPECT_EQ(Recorder.Cell(47, 12), (Screen::TCell{'s', 0, 3}));
    }
  }
  EXPECT_TRUE(Instruments->WantsLeftRight) << "name editing claims Left and Right";
}

} // namespace

}  // namespace SlotListBoxTest
