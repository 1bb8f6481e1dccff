// The "New song" dialog on the recorder with the shell's engine: its centred layout, the
// choices kept between openings, the question before a modified song is cleared, and
// the clear that the next frame runs with the parts the user kept.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pages/newsong/DialogNewSong.h"
#include "shell/controls/CustomControls.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/MainCore.h"
#include "shell/core/MainCoreSteps.h"
#include "shell/dialogs/Dialog.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenRecorder.h"
#include "shell/screen/ScreenState.h"
#include "shell/CoreTestSupport.h"
#include "song/AllocationCounter.h"
#include "song/EngineInstrument.h"
#include "song/EnginePattern.h"
#include "song/EngineSample.h"
#include "shell/window/UnitWin32Core.h"

namespace DialogNewSongTest {

namespace {

// These index KeepButtons and ClearButtons. Part G has its buttons at row 14 + 3 * G, so Samples
// has them at row 20 and Instruments at row 23.
constexpr int32_t Samples = 2, Instruments = 3; // the rows of those parts

class NewSongDialog : public CoreTestSupport::TCoreFixture {
protected:
  void SetUp() override {
    // The base fixture comes up first and goes down last, so the pages live wholly within its
    // lifetime.
    TCoreFixture::SetUp();
    CreatePagesOnTheBaseScreen();
    // The Keep and Clear choices outlive a closed dialog, and so a test as well. Init sets them to
    // Clear here, and TearDown calls it again so that one test's choices do not reach the next.
    DialogNewSong::Init();
  }
  void TearDown() override {
    // A test may end with a dialog still open, as the layout test does; it is freed before the
    // pages go.
    Dialog::Done();
    MainCore::Steps::DestroyPages();
    DialogNewSong::Init();
    TCoreFixture::TearDown();
  }
  // A saved song with a note in pattern 3 (played from order 0), sample 1 and
  // instrument 1.
  void FillSong(bool Modified) {
    TEngineTrack& T = Track();
    // The pattern gets its size first, so that row 5 exists when the note is set; channel 2 needs
    // a song of at least three channels.
    T.Patterns[3]->Resize(32, T.ChannelCount);
    TEnginePatternNote Note;
    Note.Note = 49;
    Note.Instrument = 1;
    T.Patterns[3]->SetNote(5, 2, Note);
    // Order 0 plays pattern 3 and not 0, so that the kept song differs from a fresh one, whose
    // order starts with pattern 0.
    T.Order->Put(0, 3);
    T.OrderCount = 1;
    T.Samples[1] = std::make_unique<TEngineSample>(1);
    T.Samples[1]->Name = "Kick";
    T.Instruments[1] = std::make_unique<TEngineInstrument>(1);
    T.Instruments[1]->Name = "Drums";
    T.FileName = Globals::FileName = File("song.it");
    // Set last, so that the flag holds what the test asked for whatever the calls above do to it.
    T.Modified = Modified;
  }
  void ExpectSongKept(bool Modified = true) {
    EXPECT_EQ(Track().Patterns[3]->GetNote(5, 2).Note, 49);
    EXPECT_EQ(Track().Order->Get(0), 3);
    // A failed ASSERT returns from this helper alone and the calling test goes on; here it keeps a
    // missing sample from being dereferenced.
    ASSERT_NE(Track().Samples[1], nullptr);
    EXPECT_EQ(Track().Samples[1]->Name, "Kick");
    EXPECT_EQ(Track().Modified, Modified);
    EXPECT_EQ(Globals::FileName, File("song.it"));
  }
  // What the main core does on the frames after an answer.
  void RunPendingFrame() {
    // An answer merely sets Globals::ClearPending; the song changes in the second of these two
    // calls. Tests that check the state between answer and clear must do so before calling this.
    MainCore::ShowPendingProgress();
    MainCore::ProcessPendingFileOperations();
  }
  DialogNewSong::TState& Open() {
    // Show gives no result, so the state is fetched through Current. Tests call Open again after a
    // close rather than go on using the earlier state.
    DialogNewSong::Show();
    DialogNewSong::TState* State = DialogNewSong::Current();
    EXPECT_NE(State, nullptr);
    return *State;
  }
  // A left click at a control's top left cell, as a user gives it.
  void Click(const TCustomControl* Control) {
    ASSERT_NE(Control, nullptr);
    // Cells are 8 x 8 pixels, and the 1 lands just inside the cell: OK at cell (29, 35) is clicked
    // at pixel (233, 281). The position is worked out before the press because the click may close
    // the dialog, after which Control must not be read.
    const int32_t X = Control->X * 8 + 1, Y = Control->Y * 8 + 1;
    Probed([&] { return Dialog::HandleMouse(X, Y, Keys::MouseLeft); });
    Probed([&] { return Dialog::HandleMouse(X, Y, Keys::MouseLeftReleased); });
  }

  // The 80 x 50 cells are the grid that the expected positions are worked out for. Scope refers to
  // Recorder, so it must be declared after it; it is then also destroyed first.
  Screen::TScreenRecorder Recorder{80, 50};
  Screen::TRecorderScope Scope{Recorder};
};

TEST_F(NewSongDialog, IsLaidOutCentredWithOKFocused) {
  DialogNewSong::TState& State = Open();
  ASSERT_EQ(Dialog::Count, 1);
  const Dialog::TDialogEntry& E = Dialog::Stack[0];
  // 44 x 29 centred on 80 x 50: every control moves up by 5 rows.
  EXPECT_EQ(E.X, 18);
  // (50 - 29) / 2 is 10.5, cut to 10; the column is (80 - 44) / 2 = 18.
  EXPECT_EQ(E.Y, 10);
  EXPECT_EQ(E.Width, 44);
  EXPECT_EQ(E.Height, 29);
  EXPECT_EQ(E.ControlList->Focused, State.OKButton);
  EXPECT_FALSE(E.ControlList->UpDownInListOrder);

  Recorder.Clear();
  Dialog::DrawAll();
  struct Label {
    const char* Text;
    int32_t X, Y, Foreground;
  };
  // The part labels are aligned to the right: each ends at column 33, just before the Keep buttons
  // at 34, as in 26 + 8 for "Patterns" and 19 + 15 for "Drum Order List". Their rows, 15 + 3 * G,
  // are the lower of the two rows that the buttons take.
  for (const Label& L : {Label{"New song", 36, 12, 3}, Label{"Patterns", 26, 15, 0}, Label{"Drum Patterns", 21, 18, 0},
                         Label{"Samples", 27, 21, 0}, Label{"Instruments", 23, 24, 0}, Label{"Order List", 24, 27, 0},
                         Label{"Drum Order List", 19, 30, 0}, Label{"Modular", 27, 33, 0}}) {
    SCOPED_TRACE(L.Text);
    EXPECT_EQ(Recorder.Text(L.X, L.Y, int32_t(std::string(L.Text).size())), L.Text);
    EXPECT_EQ(Recorder.Cell(L.X, L.Y).Foreground, L.Foreground);
    EXPECT_EQ(Recorder.Cell(L.X, L.Y).Background, 2);
  }
  struct Button {
    const TCustomButtonFace* Control;
    const char* Caption;
    int32_t X, Y, Width, TextOffset;
  };
  for (int32_t G = 0; G < DialogNewSong::PartCount; G++) {
    SCOPED_TRACE(G);
    // Keep covers columns 34 to 42 and Clear 44 to 53, which leaves one column free between them.
    for (const Button& B : {Button{State.KeepButtons[G], "Keep", 34, 14 + 3 * G, 9, 3},
                            Button{State.ClearButtons[G], "Clear", 44, 14 + 3 * G, 10, 3}}) {
      ASSERT_NE(B.Control, nullptr);
      EXPECT_EQ(B.Control->Caption, B.Caption);
      EXPECT_EQ(B.Control->X, B.X);
      EXPECT_EQ(B.Control->Y, B.Y);
      EXPECT_EQ(B.Control->Width, B.Width);
      EXPECT_EQ(B.Control->Height, 2);
      EXPECT_EQ(B.Control->TextOffset, B.TextOffset);
    }
    // At start-up every part is cleared.
    EXPECT_FALSE(State.KeepButtons[G]->Pressed);
    EXPECT_TRUE(State.ClearButtons[G]->Pressed);
  }
  for (const Button& B :
       {Button{State.OKButton, "OK", 29, 35, 9, 4}, Button{State.CancelButton, "Cancel", 40, 35, 11, 3}}) {
    SCOPED_TRACE(B.Caption);
    EXPECT_EQ(B.Control->Caption, B.Caption);
    EXPECT_EQ(B.Control->X, B.X);
    EXPECT_EQ(B.Control->Y, B.Y);
    EXPECT_EQ(B.Control->Width, B.Width);
    EXPECT_EQ(B.Control->TextOffset, B.TextOffset);
  }
}

TEST_F(NewSongDialog, DoesNotOpenOverAnotherDialog) {
  Dialog::ShowMessage("Busy");
  // Show gives up while another dialog is open. The two calls further down show that its own box
  // counts as well, so pressing the shortcut twice cannot stack it.
  DialogNewSong::Show();
  EXPECT_EQ(Dialog::Count, 1);
  EXPECT_EQ(DialogNewSong::Current(), nullptr);
  Dialog::CloseTop();
  DialogNewSong::Show();
  DialogNewSong::Show();
  EXPECT_EQ(Dialog::Count, 1);
}

TEST_F(NewSongDialog, ChoicesShowPressedAtTheNextOpeningEvenAfterCancel) {
  DialogNewSong::TState* State = &Open();
  Click(State->KeepButtons[Samples]);
  Click(State->KeepButtons[Instruments]);
  // A part switched back to Clear counts as Clear.
  Click(State->KeepButtons[0]);
  // Each part's two buttons work as a pair: pressing one releases the other, so the last click
  // decides.
  Click(State->ClearButtons[0]);
  EXPECT_TRUE(State->KeepButtons[Samples]->Pressed);
  EXPECT_FALSE(State->ClearButtons[Samples]->Pressed);
  // Cancel gives up the clear but not the choices, which were stored by the clicks themselves or
  // on closing.
  Click(State->CancelButton);
  EXPECT_EQ(Dialog::Count, 0);
  EXPECT_FALSE(Globals::ClearPending);

  State = &Open();
  for (int32_t G = 0; G < DialogNewSong::PartCount; G++) {
    SCOPED_TRACE(G);
    const bool Kept = G == Samples || G == Instruments;
    EXPECT_EQ(State->KeepButtons[G]->Pressed, Kept);
    EXPECT_EQ(State->ClearButtons[G]->Pressed, !Kept);
  }
  // The stored flags have the opposite sense to the Keep buttons: Keep pressed means that the
  // part's Clear flag is false.
  EXPECT_FALSE(DialogNewSong::ClearSamples);
  EXPECT_FALSE(DialogNewSong::ClearInstruments);
  EXPECT_TRUE(DialogNewSong::ClearPatterns);
}

TEST_F(NewSongDialog, CtrlNOpensItAndEscapeClosesItWithoutClearing) {
  FillSong(false);
  struct Case {
    const char* Name;
    int32_t Modifiers;
    bool Opens;
  };
  for (const Case& C : {Case{"Ctrl+N", Keys::ModLeftCtrl, true},
                        Case{"Ctrl+Shift+N", Keys::ModLeftCtrl | Keys::ModLeftShift, false},
                        Case{"Ctrl+Alt+N", Keys::ModLeftCtrl | Keys::ModLeftAlt, false}}) {
    SCOPED_TRACE(C.Name);
    Keys::TKeyEvent Press;
    Press.Pressed = true;
    // The key code is the same in the three cases, so the modifiers alone decide whether the
    // dialog opens.
    Press.KeyCode = 'n';
    Press.Modifiers = C.Modifiers;
    Probed([&] { return MainCore::HandleKey(Press); });
    EXPECT_EQ(DialogNewSong::Current() != nullptr, C.Opens);
    Keys::TKeyEvent Escape;
    Escape.Pressed = true;
    Escape.KeyCode = Keys::KeyEscape;
    // Where the dialog did not open, Escape meets an empty stack and changes nothing.
    Probed([&] { return Dialog::HandleKey(Escape); });
    EXPECT_EQ(Dialog::Count, 0);
  }
  // A clear would run on a later frame, so one is run here before the song is checked.
  RunPendingFrame();
  EXPECT_FALSE(Globals::ClearPending);
  ExpectSongKept(false);
}

TEST_F(NewSongDialog, UnmodifiedSongClearsOnTheNextFrameWithoutAQuestion) {
  FillSong(false);
  Click(Open().OKButton);
  EXPECT_EQ(Dialog::Count, 0);
  EXPECT_TRUE(Globals::ClearPending);
  RunPendingFrame();
  EXPECT_FALSE(Globals::ClearPending);
  EXPECT_EQ(Dialog::Count, 0);
  // A cleared pattern keeps its object and has 0 rows, whereas cleared sample and instrument slots
  // become null.
  EXPECT_EQ(Track().Patterns[3]->Rows, 0);
  EXPECT_EQ(Track().Samples[1], nullptr);
  EXPECT_EQ(Track().Instruments[1], nullptr);
  EXPECT_EQ(Track().TrackType, ettOXV);
  EXPECT_FALSE(Track().Modified);
  // The next quick save asks for a name.
  EXPECT_EQ(Globals::FileName, "");
  EXPECT_FALSE(Track().SaveInPlace);
}

TEST_F(NewSongDialog, ModifiedSongAsksFirstAndCancelKeepsEverything) {
  FillSong(true);
  Click(Open().OKButton);
  // The count is 1 and not 2: the "New song" box has closed before the question opens, so the
  // question is at the bottom of the stack.
  ASSERT_EQ(Dialog::Count, 1);
  EXPECT_EQ(Dialog::Stack[0].Kind, Dialog::dkOKCancel);
  Recorder.Clear();
  Dialog::DrawAll();
  bool Asked = false;
  for (int32_t Row = 0; Row < 50; Row++)
    Asked = Asked || Recorder.RowText(Row).find("Current module not saved. Proceed?") != std::string::npos;
  EXPECT_TRUE(Asked);
  EXPECT_FALSE(Globals::ClearPending);

  Click(Dialog::Stack[0].CancelButton);
  EXPECT_EQ(Dialog::Count, 0);
  RunPendingFrame();
  EXPECT_FALSE(Globals::ClearPending);
  ExpectSongKept();

  // OK in the question clears.
  Click(Open().OKButton);
  // Stack[0] is now the question, not the dialog whose OK was clicked just before.
  Click(Dialog::Stack[0].OKButton);
  EXPECT_TRUE(Globals::ClearPending);
  RunPendingFrame();
  EXPECT_EQ(Track().Samples[1], nullptr);
  EXPECT_FALSE(Track().Modified);
  EXPECT_EQ(Globals::FileName, "");
}

TEST_F(NewSongDialog, KeepingSamplesAndInstrumentsLeavesTheirSlotsAndOneEmptyPattern) {
  FillSong(false);
  DialogNewSong::TState& State = Open();
  Click(State.KeepButtons[Samples]);
  Click(State.KeepButtons[Instruments]);
  Click(State.OKButton);
  RunPendingFrame();

  ASSERT_NE(Track().Samples[1], nullptr);
  EXPECT_EQ(Track().Samples[1]->Name, "Kick");
  ASSERT_NE(Track().Instruments[1], nullptr);
  EXPECT_EQ(Track().Instruments[1]->Name, "Drums");
  // The order is reset along with the patterns, from pattern 3 to pattern 0, since neither part
  // was kept.
  EXPECT_EQ(Track().Order->Get(0), 0);
  EXPECT_EQ(Track().OrderCount, 1);
  // The size is asserted first because the loop reads 64 rows.
  ASSERT_EQ(Track().Patterns[0]->Rows, 64);
  for (int32_t Row = 0; Row < 64; Row++)
    for (int32_t Channel = 0; Channel < Track().ChannelCount; Channel++)
      ASSERT_EQ(Track().Patterns[0]->GetNote(Row, Channel).Note, 0) << Row << ":" << Channel;
  EXPECT_EQ(Track().Patterns[3]->Rows, 0);
  EXPECT_EQ(Globals::FileName, "");
}

// A clear that runs out of memory keeps the song, its name and its changed mark,
// and says so on the status line rather than reporting a new song.
TEST_F(NewSongDialog, ClearThatRunsOutOfMemoryKeepsTheSongAndSaysSo) {
  FillSong(true);
  Click(Open().OKButton);
  Click(Dialog::Stack[0].OKButton);
  ASSERT_TRUE(Globals::ClearPending);
  // Called before the failure is armed, so that its own allocations are not the ones that fail.
  MainCore::ShowPendingProgress();
  {
    // The first allocation of the clear itself fails.
    AllocationCounter::TScope Counted;
    // Allocations are counted from 0. The scope ends before the checks, which build strings and
    // need memory themselves.
    Counted.FailAllocation(0);
    MainCore::ProcessPendingFileOperations();
  }
  // The request is dropped on failure too, so the next frame does not try the clear again.
  EXPECT_FALSE(Globals::ClearPending);
  EXPECT_EQ(Dialog::Count, 0); // no fatal error
  EXPECT_EQ(Globals::StatusMessage, "Clearing the song failed");
  ExpectSongKept();
  EXPECT_EQ(Track().FileName, File("song.it"));
}

} // namespace

} // namespace DialogNewSongTest
