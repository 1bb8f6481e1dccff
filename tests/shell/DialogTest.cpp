// The modal dialogs on the recording screen, driven by scripted key events and mouse
// codes: the kinds' sizes and positions, their answers, the stack's limit, the exit
// question, callbacks that open the next dialog, and the ready-made messages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/Globals.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/MainCoreSteps.h"
#include "shell/dialogs/Dialog.h"
#include "shell/dialogs/DialogsAndMenus.h"
#include "shell/menus/CustomMenu.h"
#include "shell/menus/CustomPopupMenu.h"
#include "shell/menus/CustomTopMenu.h"
#include "shell/screen/Font.h"
#include "shell/screen/MainCoreRender.h"
#include "shell/screen/ScreenRecorder.h"
#include "shell/screen/ScreenState.h"
#include "song/EnginePattern.h"
#include "song/EngineTrack.h"

namespace DialogTest {

namespace {

namespace DialogTestSupport {

using UnitWin32Core::TKeyEvent;

// Builds one event as the window would send it. A press of '4' has KeyCode and Char both 52; its
// release has KeyCode 52 + Keys::KeyReleased, Pressed false and still Char 52. Codes from 256 up,
// and 127, carry no character.
TKeyEvent DialogKeyEvent(int32_t Code, int32_t Modifiers = 0, bool Released = false) {
  TKeyEvent E;
  E.Pressed = !Released;
  E.Modifiers = Modifiers;
  E.KeyCode = Released ? Code + Keys::KeyReleased : Code;
  E.Char = Code < 256 && Code != 127 ? Code : 0; // a release carries its press's character
  return E;
}

// Pressed and released, as the window sends it.
void DialogTap(int32_t Code, int32_t Modifiers = 0) {
  // The press may close the top dialog and its callback may open another, so the release can reach
  // a different dialog or an empty stack. Neither may take it as an answer.
  Dialog::HandleKey(DialogKeyEvent(Code, Modifiers));
  Dialog::HandleKey(DialogKeyEvent(Code, Modifiers, true));
}

void DialogType(const std::string& Text) {
  // The cast keeps bytes above 127 positive where char is signed; a negative code would not name a
  // key.
  for (char C : Text) DialogTap(uint8_t(C));
}

// A left click at the middle of a control.
void DialogClick(const TCustomControl* Control) {
  // The point is the middle of the control's top left cell: a button at cell (36, 25) is clicked
  // at pixel (292, 204). It is worked out once, as the click may free the control.
  const int32_t X = Control->X * 8 + 4, Y = Control->Y * 8 + 4;
  Dialog::HandleMouse(X, Y, 1);
  Dialog::HandleMouse(X, Y, -1);
  Dialog::HandleMouse(X, Y, 0);
}

// What the callbacks received, in order: "R1", "R0" for results, "T:" + text for texts.
std::vector<std::string> Answers;
void RecordResult(bool Result) { Answers.push_back(Result ? "R1" : "R0"); }
void RecordText(const std::string& Text) { Answers.push_back("T:" + Text); }
// Opens the next box whatever the answer was and records nothing itself, so an "R1" in Answers
// comes from the second box.
void OpenSecond(bool) { Dialog::ShowMessage("Second", &RecordResult); }
void AskAgain(const std::string& Text) { Dialog::AskYesNo("Again " + Text + "?", &RecordResult); }

// Needs at least one open dialog. The reference is to a place in the stack, not to a dialog: after
// a close or an open it may show another dialog or an empty entry, so tests call Top again.
const Dialog::TDialogEntry& Top() { return Dialog::Stack[Dialog::Count - 1]; }
// Unlike Top, this may be called with nothing open and then gives an empty text.
std::string TopCaption() { return Dialog::Count > 0 && Top().Box != nullptr ? Top().Box->Caption : ""; }

} // namespace DialogTestSupport

using namespace DialogTestSupport;
using Keys::KeyDown, Keys::KeyEnter, Keys::KeyEscape, Keys::KeyRight, Keys::KeySpace, Keys::KeyTab,
    Keys::ModLeftShift, Keys::ModRightCtrl;

class DialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    Globals::LoadFontBytes(nullptr, 0, 0);
    // 640 x 400 pixels of 8 x 8 cells make the 80 x 50 grid. The two pairs are set together
    // because centring reads one or the other, depending on ResizeMode.
    Globals::ScreenWidth = 640;
    Globals::ScreenHeight = 400;
    Globals::ScreenColumns = 80;
    Globals::ScreenRows = 50;
    Globals::ResizeMode = false;
    Globals::Terminated = false;
    Globals::ClosingEffect = false;
    Globals::StartEndEffects = false;
    Globals::Track = nullptr;
    Answers.clear();
    // Comes after the screen values, so that whatever is created finds them in place.
    MainCore::Steps::CreateDialogsAndMenus();
  }
  void TearDown() override {
    MainCore::Steps::DestroyDialogs();
    // This hook is a global as well; it is emptied so that it does not stay behind when the
    // dialogs are gone.
    MainCore::DrawMenusAndDialogs = nullptr;
    Globals::Terminated = false;
    Globals::ClosingEffect = false;
    Globals::StartEndEffects = false;
    Globals::ScreenColumns = 80;
    Globals::ScreenRows = 50;
    Globals::ResizeMode = false;
    Globals::ScreenWidth = 640;
    Globals::ScreenHeight = 400;
  }
  void Draw() {
    // Without the clear, text from an earlier drawing could satisfy a check. The scope covers the
    // drawing alone; the recorded cells stay readable afterwards.
    Recorder.Clear();
    Screen::TRecorderScope Scope(Recorder);
    Dialog::DrawAll();
  }

  Screen::TScreenRecorder Recorder{80, 50};
};

struct TPlace {
  int32_t X, Y, Width, Height;
};
void ExpectPlace(const TCustomControl* C, TPlace P, const char* What) {
  // On a null control the helper returns here instead of reading it, and the calling test goes on.
  // What names the control in the report, since the values alone would not tell which one is
  // wrong.
  ASSERT_NE(C, nullptr) << What;
  EXPECT_EQ(C->X, P.X) << What;
  EXPECT_EQ(C->Y, P.Y) << What;
  EXPECT_EQ(C->Width, P.Width) << What;
  EXPECT_EQ(C->Height, P.Height) << What;
}

TEST_F(DialogTest, MessageBoxIsSizedByItsTextAndCentred) {
  Dialog::ShowSamplesReloaded();
  ASSERT_EQ(Dialog::Count, 1);
  const Dialog::TDialogEntry& E = Top();
  EXPECT_EQ(E.Kind, Dialog::dkMessage);
  // W 29, columns 25..53; before centring row 25 with the button at (36, 29).
  EXPECT_EQ(E.Width, 29);
  EXPECT_EQ(E.Height, 8);
  EXPECT_EQ(E.X, 25);
  EXPECT_EQ(E.Y, 21);
  ExpectPlace(E.Box, {25, 21, 29, 8}, "box");
  ExpectPlace(E.OKButton, {36, 25, 7, 2}, "OK");
  EXPECT_EQ(E.OKButton->TextOffset, 3);
  EXPECT_EQ(E.ControlList->Focused, E.OKButton);
  EXPECT_EQ(E.YesButton, nullptr);
  EXPECT_EQ(E.Edit, nullptr);

  Draw();
  // The 16 characters start at 25 + (29 - 16) / 2 = 31. The button's caption is one row below its
  // top and TextOffset columns in: 36 + 3 = 39, row 26.
  EXPECT_EQ(Recorder.Text(31, 23, 16), "Samples reloaded"); // centred caption, row Y + 2
  EXPECT_EQ(Recorder.Text(39, 26, 2), "OK");
}

TEST_F(DialogTest, KindsTakeTheirWidthsAndLayouts) {
  // A 100-character text: W 78; the caption is wider than the box, which does not grow.
  Dialog::ShowMessage(std::string(100, 'x'), nullptr);
  EXPECT_EQ(Top().Width, 78);
  EXPECT_EQ(Top().X, 1);
  Dialog::CloseTop();

  Dialog::AskOKCancel("Exit Ombrivaster?", &RecordResult);
  // The text has 17 characters and the box is as wide as for the 16 of "Samples reloaded", so
  // short texts share a least width.
  EXPECT_EQ(Top().Width, 29);
  ExpectPlace(Top().OKButton, {29, 25, 9, 2}, "OK of OK/Cancel");
  ExpectPlace(Top().CancelButton, {40, 25, 9, 2}, "Cancel");
  EXPECT_EQ(Top().OKButton->TextOffset, 4);
  EXPECT_EQ(Top().CancelButton->TextOffset, 2);
  EXPECT_EQ(Top().ControlList->Focused, Top().OKButton);
  Dialog::CloseTop();

  Dialog::AskYesNo("Overwrite?", &RecordResult);
  // The pair keeps the outer edges of OK/Cancel, columns 29 to 48, though these buttons are
  // narrower; the gap between them takes up the difference.
  ExpectPlace(Top().YesButton, {29, 25, 8, 2}, "Yes");
  ExpectPlace(Top().NoButton, {42, 25, 7, 2}, "No");
  EXPECT_EQ(Top().ControlList->Focused, Top().YesButton);
  Dialog::CloseTop();

  // Input: W from the larger of prompt and field; 11 rows, centred from row 24 to 19.
  Dialog::InputValue("Name", "abc", 30, TCharSet(), &RecordText, &RecordResult);
  const Dialog::TDialogEntry& In = Top();
  EXPECT_EQ(In.Kind, Dialog::dkInput);
  // The box is centred at (80 - 39) / 2 = 20 and (50 - 11) / 2 = 19. The frame is the field's 30
  // columns plus one on each side, placed at 20 + (39 - 32) / 2 = 23, and the edit lies one cell
  // inside it.
  EXPECT_EQ(In.Width, 39);
  EXPECT_EQ(In.Height, 11);
  EXPECT_EQ(In.X, 20);
  EXPECT_EQ(In.Y, 19);
  ExpectPlace(In.FieldFrame, {23, 23, 32, 3}, "field frame");
  EXPECT_EQ(In.FieldFrame->FrameStyle, 1);
  EXPECT_EQ(In.FieldFrame->FillColor, 0);
  ExpectPlace(In.Edit, {24, 24, 30, 1}, "edit");
  EXPECT_EQ(In.Edit->Text, "abc");
  // The cursor stands after the given text and the field has the focus, so typing goes on from
  // "abc" without a click.
  EXPECT_EQ(In.Edit->Cursor, 3);
  ExpectPlace(In.OKButton, {36, 26, 7, 2}, "OK of input");
  EXPECT_EQ(In.ControlList->Focused, In.Edit);
  Dialog::CloseTop();
  Dialog::InputValue("A prompt longer than the field", "", 4, TCharSet(), &RecordText, &RecordResult);
  // The prompt has 30 characters and the field 4; the width is the same as for the short prompt
  // with a field of 30.
  EXPECT_EQ(Top().Width, 39);
  Dialog::CloseTop();

  Dialog::ShowProgress("Loading...");
  EXPECT_EQ(Top().Kind, Dialog::dkProgress);
  EXPECT_EQ(Top().Width, 29);
  EXPECT_EQ(Top().Height, 5);
  EXPECT_EQ(Top().Y, 22);
  EXPECT_EQ(Top().ControlList->Count(), 1) << "a progress box is its frame alone";
  Dialog::CloseTop();

  // A custom dialog stays where its caller put it.
  TCustomControlList* List = Dialog::Open(3, 4, 30, 12, "Custom", &RecordResult);
  ASSERT_NE(List, nullptr);
  EXPECT_EQ(Top().Kind, Dialog::dkCustom);
  // Centred, this box would be at (25, 19); its place is taken as given.
  ExpectPlace(Top().Box, {3, 4, 30, 12}, "custom box");
  Dialog::CloseTop();
  EXPECT_EQ(Dialog::Count, 0);
  EXPECT_TRUE(Answers.empty()) << "CloseTop calls nothing";
}

TEST_F(DialogTest, CentringFollowsTheLogicalScreen) {
  Globals::ScreenColumns = 100;
  Globals::ScreenRows = 60;
  Dialog::ShowSamplesReloaded();
  // (100 - 29) / 2 = 35 and (60 - 8) / 2 = 26; the button keeps its distance from the box, 11
  // columns and 4 rows.
  EXPECT_EQ(Top().X, 35);
  EXPECT_EQ(Top().Y, 26);
  ExpectPlace(Top().OKButton, {46, 30, 7, 2}, "OK");
  Dialog::CloseTop();
  // In resize mode the grid is the window's: 960 x 480 pixels of 8 x 8 cells.
  Globals::ResizeMode = true;
  Globals::ScreenWidth = 960;
  Globals::ScreenHeight = 480;
  Dialog::ShowSamplesReloaded();
  // 960 / 8 gives 120 columns and (120 - 29) / 2 = 45. ScreenColumns is still 100 and would give
  // 35, so the result shows which size was used.
  EXPECT_EQ(Top().X, 45);
  EXPECT_EQ(Top().Y, 26);
  Globals::ResizeMode = false;
}

// Each row: how a dialog is opened, the keys (or a click on a button) that answer it,
// and what the callbacks then received.
TEST_F(DialogTest, EveryKindAnswersAsItShould) {
  enum TOpen { Message, OKCancel, YesNo, Input, Progress };
  struct TCase {
    const char* Name;
    TOpen Open;
    std::vector<int32_t> Keys; // negative: that modifier set on Escape (see below)
    std::vector<std::string> Expected;
    // 1 where the keys must not close the dialog, as with Escape under a modifier or a progress
    // box.
    int32_t CountAfter;
  };
  // Negative, so that they cannot be mistaken for a key code in the table; the loop turns them
  // into Escape with the modifier.
  const int32_t ShiftEscape = -1, CtrlEscape = -2;
  // Escape counts as OK in a message, which has no other answer, and as a refusal elsewhere. In an
  // empty input field the two ways to confirm differ: Enter in the field delivers the empty text,
  // while the OK button closes the box and calls nothing.
  const TCase Cases[] = {
      {"message Escape", Message, {KeyEscape}, {"R1"}, 0},
      {"message Enter", Message, {KeyEnter}, {"R1"}, 0},
      {"message Shift+Escape", Message, {ShiftEscape}, {}, 1},
      {"OK/Cancel Escape", OKCancel, {KeyEscape}, {"R0"}, 0},
      {"OK/Cancel Enter", OKCancel, {KeyEnter}, {"R1"}, 0},
      {"OK/Cancel Space", OKCancel, {KeySpace}, {"R1"}, 0},
      {"OK/Cancel Tab Enter", OKCancel, {KeyTab, KeyEnter}, {"R0"}, 0},
      {"OK/Cancel Right Enter", OKCancel, {KeyRight, KeyEnter}, {"R0"}, 0},
      {"OK/Cancel Ctrl+Escape", OKCancel, {CtrlEscape}, {}, 1},
      {"Yes/No Enter", YesNo, {KeyEnter}, {"R1"}, 0},
      {"Yes/No Tab Enter", YesNo, {KeyTab, KeyEnter}, {"R0"}, 0},
      {"Yes/No Escape", YesNo, {KeyEscape}, {"R0"}, 0},
      {"input OK on empty field", Input, {KeyTab, KeyEnter}, {}, 0},
      {"input Enter in empty field", Input, {KeyEnter}, {"T:"}, 0},
      {"input Escape", Input, {KeyEscape}, {"R0"}, 0},
      {"input typed Enter", Input, {'4', '2', KeyEnter}, {"T:42"}, 0},
      {"input typed OK", Input, {'4', '2', KeyDown, KeyEnter}, {"T:42"}, 0},
      {"input refused letters", Input, {'a', '7', KeyEnter}, {"T:7"}, 0},
      {"progress Escape", Progress, {KeyEscape, KeyEnter}, {}, 1},
  };
  for (const TCase& C : Cases) {
    // Each row is compared with its own answers. A dialog left open by a row is closed at the end
    // of the loop by CloseTop, which calls no callback.
    Answers.clear();
    switch (C.Open) {
    case Message: Dialog::ShowMessage("Done", &RecordResult); break;
    case OKCancel: Dialog::AskOKCancel("Sure?", &RecordResult); break;
    case YesNo: Dialog::AskYesNo("Really?", &RecordResult); break;
    // The field takes digits alone; the row with 'a' and '7' relies on this and expects "T:7".
    case Input:
      Dialog::InputValue("Name", "", 30, CustomControls::CharRange('0', '9'), &RecordText, &RecordResult);
      break;
    case Progress: Dialog::ShowProgress("Saving...", &RecordResult); break;
    }
    for (int32_t Key : C.Keys) {
      if (Key == ShiftEscape) {
        DialogTap(KeyEscape, ModLeftShift);
      } else if (Key == CtrlEscape) {
        DialogTap(KeyEscape, ModRightCtrl);
      } else {
        DialogTap(Key);
      }
    }
    EXPECT_EQ(Answers, C.Expected) << C.Name;
    EXPECT_EQ(Dialog::Count, C.CountAfter) << C.Name;
    while (Dialog::Count > 0) Dialog::CloseTop();
  }
  // Answers was last cleared for the progress row, so this covers that row's keys and the CloseTop
  // that removed its box, although the box was given a callback.
  EXPECT_EQ(Answers.size(), 0u) << "closing a progress box calls nothing";
}

TEST_F(DialogTest, ButtonsAnswerToTheMouse) {
  Dialog::AskOKCancel("Sure?", &RecordResult);
  DialogClick(Top().CancelButton);
  Dialog::AskYesNo("Really?", &RecordResult);
  DialogClick(Top().YesButton);
  Dialog::InputValue("Name", "x", 10, TCharSet(), &RecordText, &RecordResult);
  DialogClick(Top().OKButton);
  // An input box reports through one callback or the other: confirmed text goes to RecordText, and
  // "R0" would mean that it was given up.
  EXPECT_EQ(Answers, (std::vector<std::string>{"R0", "R1", "T:x"}));
  EXPECT_EQ(Dialog::Count, 0);

  // A custom dialog's buttons that use ButtonClicked answer false; Escape too.
  TCustomControlList* List = Dialog::Open(10, 10, 30, 10, "Custom", &RecordResult);
  ASSERT_NE(List, nullptr);
  // ButtonClicked gives true for the OK and Yes buttons of the ready-made kinds. Apply is neither,
  // so its click closes the box with false.
  TCustomButton* Apply = CustomControls::CreateButton(List, 12, 14, 9, 2, "Apply", &Dialog::ButtonClicked, 2);
  DialogClick(Apply);
  Dialog::Open(10, 10, 30, 10, "Custom", &RecordResult);
  DialogTap(KeyEscape);
  EXPECT_EQ(Answers, (std::vector<std::string>{"R0", "R1", "T:x", "R0", "R0"}));
}

// A custom dialog's own record, counted while it lives.
int32_t LiveStates = 0;
// The count shows when the record is freed. The dialog deletes it through its base type, which
// works because the base's destructor is virtual, as the override here requires.
struct TCountedState : Dialog::TDialogState {
  TCountedState() { LiveStates++; }
  ~TCountedState() override { LiveStates--; }
  // A plain pointer to a button that belongs to the dialog's control list; the record does not
  // free it.
  TCustomButton* Close = nullptr;
};

// The click of a box's own button: it closes its box, then reads its record again.
bool RecordOutlivedClose = false;
void CloseOwnBox(TCustomControl*) {
  const TCountedState* State = Dialog::TopState<TCountedState>();
  // With another dialog on top the flag stays false, and the test that expects it true fails.
  if (State == nullptr) return;
  Dialog::CloseTop();
  // State is still read after its box has closed, which relies on the dialog code keeping the
  // record until the click is over. The count is tested first, so a freed record is not read.
  RecordOutlivedClose = LiveStates == 1 && State->Close != nullptr;
}

TEST_F(DialogTest, ACustomDialogsRecordLivesAsLongAsItsBox) {
  LiveStates = 0;
  auto Owned = std::make_unique<TCountedState>();
  // The pointer is taken before the move, which leaves Owned empty.
  TCountedState* State = Owned.get();
  TCustomControlList* List = Dialog::Open(10, 10, 30, 10, "Custom", &RecordResult, std::move(Owned));
  ASSERT_NE(List, nullptr);
  State->Close = CustomControls::CreateButton(List, 12, 14, 9, 2, "Close", &CloseOwnBox);
  EXPECT_EQ(Dialog::TopState<TCountedState>(), State);

  // Under another dialog it is still open, but no longer on top.
  Dialog::ShowMessage("Over it");
  // TopState looks at the top dialog alone and gives null when that has no record of this type;
  // OpenState finds the record further down the stack.
  EXPECT_EQ(Dialog::TopState<TCountedState>(), nullptr);
  EXPECT_EQ(Dialog::OpenState<TCountedState>(), State);
  DialogTap(KeyEscape);
  EXPECT_EQ(Dialog::TopState<TCountedState>(), State);

  // Its own button closes it: the record outlives the click, then goes with the box.
  RecordOutlivedClose = false;
  // DialogClick sends further mouse codes after the one that closes the box, so these reach an
  // empty stack.
  DialogClick(State->Close);
  EXPECT_TRUE(RecordOutlivedClose);
  EXPECT_EQ(Dialog::Count, 0);
  EXPECT_EQ(LiveStates, 0);
  EXPECT_EQ(Dialog::OpenState<TCountedState>(), nullptr);

  // Escape frees it too; so does a box that cannot open.
  Dialog::Open(10, 10, 30, 10, "Custom", &RecordResult, std::make_unique<TCountedState>());
  EXPECT_EQ(LiveStates, 1);
  DialogTap(KeyEscape);
  EXPECT_EQ(LiveStates, 0);
  for (int32_t I = 0; I < Dialog::MaxDialogs; I++) Dialog::ShowMessage("Full");
  // The record is handed over by the call itself, so it is freed even though no box takes it; the
  // caller has nothing to clean up.
  EXPECT_EQ(Dialog::Open(0, 0, 20, 5, "Ninth", nullptr, std::make_unique<TCountedState>()), nullptr);
  EXPECT_EQ(LiveStates, 0);
}

TEST_F(DialogTest, EditConfirmedFromAnotherSenderDeliversAnEmptyText) {
  Dialog::InputValue("Name", "kept", 10, TCharSet(), &RecordText, &RecordResult);
  // The field holds "kept", but the text is taken from the sender, and a button is not an edit.
  // The box still closes and the text callback still runs, with an empty text.
  Dialog::EditConfirmed(Top().OKButton);
  EXPECT_EQ(Answers, std::vector<std::string>{"T:"});
  EXPECT_EQ(Dialog::Count, 0);
  // With nothing open the answer routines do nothing.
  Dialog::EditConfirmed(nullptr);
  Dialog::ButtonClicked(nullptr);
  Dialog::CloseTop();
  DialogTap(KeyEscape);
  EXPECT_EQ(Answers.size(), 1u);
}

TEST_F(DialogTest, ANinthDialogIsNotOpened) {
  // Eight is the stack's limit. The numbered captions show afterwards that the refused dialogs
  // replaced none of these.
  for (int32_t I = 0; I < 8; I++) Dialog::ShowMessage("Message " + std::to_string(I), &RecordResult);
  ASSERT_EQ(Dialog::Count, 8);
  Dialog::ShowMessage("Ninth", &RecordResult);
  Dialog::AskYesNo("Ninth?", &RecordResult);
  Dialog::InputValue("Ninth", "", 10, TCharSet(), &RecordText, &RecordResult);
  Dialog::ShowProgress("Ninth...");
  EXPECT_EQ(Dialog::Open(0, 0, 20, 5, "Ninth", &RecordResult), nullptr);
  EXPECT_EQ(Dialog::Count, 8);
  EXPECT_EQ(TopCaption(), "Message 7");
  DialogTap(KeyEscape);
  EXPECT_EQ(Dialog::Count, 7);
  EXPECT_EQ(TopCaption(), "Message 6");
  // The single answer is that of "Message 7"; a refused dialog does not call its callback.
  EXPECT_EQ(Answers, std::vector<std::string>{"R1"});
}

// Each progress box is closed by its owner through the handle it got, wherever the box
// lies: the dialogs above it move down and the top one keeps the input.
TEST_F(DialogTest, AProgressBoxClosesByItsHandleWhereverItLies) {
  const Dialog::TDialogId Loading = Dialog::ShowProgress("Loading...");
  Dialog::ShowMessage("Mine", &RecordResult);
  const Dialog::TDialogId Saving = Dialog::ShowProgress("Saving...");
  // 0 is kept for "no box", so the handle of an open one must differ from it.
  ASSERT_NE(Loading, 0u);
  ASSERT_NE(Saving, 0u);
  EXPECT_NE(Loading, Saving);
  EXPECT_TRUE(Dialog::IsTop(Saving));
  EXPECT_TRUE(Dialog::IsOpen(Loading));
  EXPECT_FALSE(Dialog::IsTop(Loading));

  // Loading is at the bottom: "Mine" moves from place 1 to 0 and "Saving..." from 2 to 1. Handles
  // stay with their boxes, so Saving is still valid though its place changed.
  Dialog::Close(Loading);
  ASSERT_EQ(Dialog::Count, 2);
  EXPECT_FALSE(Dialog::IsOpen(Loading));
  EXPECT_EQ(Dialog::Stack[0].Box->Caption, "Mine");
  EXPECT_EQ(TopCaption(), "Saving...");
  EXPECT_TRUE(Dialog::IsTop(Saving));
  EXPECT_EQ(Dialog::Stack[2].Kind, 0) << "the place above the stack is empty";
  Dialog::Close(Loading); // closed already: nothing more closes
  EXPECT_EQ(Dialog::Count, 2);
  // Drawn after the move, to show that the box that changed places still has its controls.
  Draw();
  EXPECT_NE(Recorder.RowText(Top().Y + 2).find("Saving..."), std::string::npos);

  Dialog::Close(Saving);
  ASSERT_EQ(Dialog::Count, 1);
  DialogTap(KeyEscape);
  EXPECT_EQ(Answers, std::vector<std::string>{"R1"}) << "the message that moved down still answers";
  EXPECT_EQ(Dialog::Count, 0);

  // A box that could not be opened has no handle, and closing it closes nothing.
  for (int32_t I = 0; I < 8; I++) Dialog::ShowMessage("Message " + std::to_string(I));
  // A caller may pass the result on to Close unchecked: 0 matches no box, so the full stack stays
  // as it is.
  EXPECT_EQ(Dialog::ShowProgress("Ninth..."), 0u);
  Dialog::Close(0);
  EXPECT_EQ(Dialog::Count, 8);
}

TEST_F(DialogTest, ExitQuestionMakesRoomAndEndsTheProgram) {
  for (int32_t I = 0; I < 8; I++) Dialog::AskYesNo("Question " + std::to_string(I), &RecordResult);
  // The stack is full, so the top question, number 7, is closed to make room and the exit question
  // takes its place. The program can thus be left however many dialogs are open.
  Dialog::ConfirmExit();
  ASSERT_EQ(Dialog::Count, 8);
  EXPECT_EQ(Top().Kind, Dialog::dkOKCancel);
  EXPECT_EQ(TopCaption(), "Exit Ombrivaster?");
  EXPECT_EQ(Dialog::Stack[6].Box->Caption, "Question 6");
  EXPECT_TRUE(Answers.empty()) << "the closed question's callback is not called";

  // Focus starts on OK; one Tab moves it to Cancel.
  DialogTap(KeyTab);
  DialogTap(KeyEnter); // Cancel
  EXPECT_FALSE(Globals::Terminated);
  // 7 and not 8: the question that was closed to make room does not come back when the exit is
  // cancelled.
  EXPECT_EQ(Dialog::Count, 7);

  Dialog::ConfirmExit();
  DialogTap(KeyEnter);
  EXPECT_TRUE(Globals::Terminated);
  EXPECT_FALSE(Globals::ClosingEffect);

  // With start/end effects the closing animation runs and ends the program later.
  Globals::Terminated = false;
  Globals::StartEndEffects = true;
  // Starts away from 0, so that the check below shows that the answer restarts the animation's
  // clock.
  Globals::ClosingEffectElapsed = 500;
  Dialog::ConfirmExit();
  DialogTap(KeyEnter);
  EXPECT_FALSE(Globals::Terminated);
  EXPECT_TRUE(Globals::ClosingEffect);
  EXPECT_EQ(Globals::ClosingEffectElapsed, 0.0f);
}

TEST_F(DialogTest, CallbacksMayOpenTheNextDialog) {
  // By key on the button, by Escape, by mouse and by Enter in the field: the answer's
  // dialog is gone before its callback opens the next one in its place.
  Dialog::AskOKCancel("First?", &OpenSecond);
  // Enter opens "Second" on its press, and the release then goes to that box, which must stay
  // open.
  DialogTap(KeyEnter);
  ASSERT_EQ(Dialog::Count, 1);
  EXPECT_EQ(TopCaption(), "Second");
  DialogTap(KeyEscape);
  EXPECT_EQ(Dialog::Count, 0);

  Dialog::AskYesNo("First?", &OpenSecond);
  // Escape answers false, and OpenSecond opens its box for that answer too.
  DialogTap(KeyEscape);
  EXPECT_EQ(TopCaption(), "Second");
  DialogClick(Top().OKButton);
  EXPECT_EQ(Dialog::Count, 0);

  // The default TCharSet lets letters through, unlike the digit set used in the table above.
  Dialog::InputValue("Name", "", 10, TCharSet(), &AskAgain, &RecordResult);
  DialogType("Bob");
  DialogTap(KeyEnter);
  ASSERT_EQ(Dialog::Count, 1);
  EXPECT_EQ(TopCaption(), "Again Bob?");
  DialogTap(KeyEnter);
  // One entry for each second box: Escape and the click on OK in the two messages, then Enter on
  // Yes. The first boxes leave none, as their callbacks do not record.
  EXPECT_EQ(Answers, (std::vector<std::string>{"R1", "R1", "R1"}));
}

TEST_F(DialogTest, DialogsDrawBottomFirst) {
  Dialog::ShowMessage("Underneath the top dialog", nullptr);
  Dialog::AskYesNo("On top of the first one", nullptr);
  Draw();
  // Both captions are drawn on row 23, the lower one over columns 27 to 51 and this one over 28 to
  // 50, so whichever dialog is drawn last is the one that can be read.
  EXPECT_EQ(Recorder.Text(28, 23, 23), "On top of the first one");
  EXPECT_EQ(Recorder.Text(32, 26, 3), "Yes");
  Dialog::CloseTop();
  Draw();
  EXPECT_EQ(Recorder.Text(27, 23, 25), "Underneath the top dialog");
}

// Hours are not padded, while minutes and seconds take two digits: 3725 is 1 * 3600 + 2 * 60 + 5,
// shown as 1:02:05. A negative length is shown as zero.
TEST_F(DialogTest, SongLengthShowsHoursMinutesAndSeconds) {
  const struct {
    int64_t Seconds;
    const char* Text;
  } Cases[] = {{0, "0:00:00"}, {59, "0:00:59"}, {60, "0:01:00"}, {3599, "0:59:59"},
               {3725, "1:02:05"}, {36000, "10:00:00"}, {-5, "0:00:00"}};
  for (const auto& C : Cases) EXPECT_EQ(Dialog::FormatSongLength(C.Seconds), C.Text) << C.Seconds;

  // 64 rows at speed 6 and tempo 125 last 7.68 s: shown rounded to 8 s.
  TEngineTrack Song;
  Song.NewSong(ettMOD);
  Song.SetChannelCount(2);
  Song.Patterns[0]->Resize(64, 2);
  Song.Order->Put(0, 0);
  Song.UpdateOrderCount();
  // A tick at tempo 125 lasts 2.5 / 125 = 0.02 s, so 64 rows of 6 ticks last 64 * 6 * 20 = 7680
  // ms.
  ASSERT_EQ(Song.CalculateLength(-1, 1000), 7680u);
  Globals::Track = &Song;
  Dialog::ShowSongLength();
  // Song is local to this test, so the global must not go on pointing at it. The box already has
  // its text and needs the song no more.
  Globals::Track = nullptr;
  ASSERT_EQ(Dialog::Count, 1);
  EXPECT_EQ(Top().Kind, Dialog::dkMessage);
  EXPECT_EQ(TopCaption(), "0:00:08");
  EXPECT_EQ(Top().ResultCallback, nullptr);
}

TEST_F(DialogTest, ReadyMadeMessages) {
  Dialog::ShowInvalidModule("/home/user/music/broken.xm");
  // The messages show the file's name without its folders.
  EXPECT_EQ(TopCaption(), "\"broken.xm\" is an invalid or corrupt module file!");
  Dialog::ShowExchangeFormOnly("/home/user/music/song.oxvxml");
  EXPECT_EQ(TopCaption(), "\"song.oxvxml\": this form is written for exchange and cannot be opened!");
  Dialog::ShowSoundcardReinitialized();
  EXPECT_EQ(TopCaption(), "Soundcard reinitialized");
  // The messages were stacked without closing one another; each caption above was read while its
  // box was on top.
  EXPECT_EQ(Dialog::Count, 3);
  DialogTap(KeyEscape);
  DialogTap(KeyEscape);
  DialogTap(KeyEscape);
  EXPECT_EQ(Dialog::Count, 0);
}

TEST_F(DialogTest, DoneFreesWhatIsLeftAndInitEmptiesTheStack) {
  Dialog::ShowMessage("a", &RecordResult);
  Dialog::InputValue("b", "", 5, TCharSet(), &RecordText, &RecordResult);
  Dialog::Done();
  EXPECT_EQ(Dialog::Count, 0);
  // The loop runs over the whole array and not just up to Count, so a place that was in use and
  // not emptied is found. The callbacks of the two freed dialogs must not have run either.
  for (const Dialog::TDialogEntry& E : Dialog::Stack) {
    EXPECT_EQ(E.ControlList, nullptr);
    EXPECT_EQ(E.Kind, 0);
  }
  Dialog::Init();
  EXPECT_EQ(Dialog::Count, 0);
  EXPECT_TRUE(Answers.empty());
}

} // namespace

}  // namespace DialogTest
