// The pattern editor page on the recorder with the shell's engine: its title and the
// grid's size, the edit position shared with the program, playback following, the
// template mode line, the end of MIDI recording when the song stops, the editor told of
// every new song, and the three dialogs (layout, start values, applying, Escape).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "editors/pattern/CustomPatternEditor.h"
#include "editors/pattern/PagePatternEditor.h"
#include "editors/pattern/PagePatternEditorControls.h"
#include "editors/pattern/PatternDialogs.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/controls/CustomControls.h"
#include "shell/core/MainCoreSteps.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenRecorder.h"
#include "shell/screen/ScreenState.h"
#include "shell/window/EventTranslation.h"
#include "shell/PageTestSupport.h"

namespace PatternEditorPageTest {

namespace {

using UnitWin32Core::TKeyEvent;

// The released bit inside Code decides Pressed, so a caller makes a release by passing Code |
// Keys::KeyReleased. KeyCode keeps that bit. A plain code such as Keys::KeyDown gives a press,
// with no modifiers and no character unless they are passed.
TKeyEvent PageKey(int32_t Code, int32_t Modifiers = 0, int32_t Char = 0) {
  TKeyEvent E;
  E.Pressed = (Code & Keys::KeyReleased) == 0;
  E.KeyCode = Code;
  E.Modifiers = Modifiers;
  E.Char = Char;
  return E;
}

// Note, instrument and volume command are the same in each cell made here, so two such cells
// differ by their volume alone. The tests use that volume as a mark to tell whether a cell stayed,
// moved, was cut off or was scaled.
TEnginePatternNote VolumeCell(uint8_t Volume) {
  TEnginePatternNote C;
  C.Note = 49;
  C.Instrument = 1;
  C.VolumeCommand = 1;
  C.Volume = Volume;
  return C;
}

// Runs the page with the shell's real steps. The tests share the program-wide Globals, the song
// behind Track() and the dialog stack. They set an edit position through Globals and read the
// result back there, while the channel, column, view and block live in the editor's model.
class PatternEditorPage : public PageTestSupport::TPageFixture {
protected:
  void SetUp() override {
    TPageFixture::SetUp();
    CreatePagesOnTheBaseScreen();
    // Comes after the pages are made, so that there is an editor to be told of the fixture's song.
    MainCore::Steps::SongChanged();
    // The Globals outlive a single test. A snapshot or edit position left by an earlier one could
    // make the first frame follow playback or start on another pattern, so they are cleared here
    // and the snapshot again in TearDown.
    Globals::MixerSnapshot = TEngineTrackMixerSnapshot{};
    Globals::CurrentPattern = Globals::CurrentRow = Globals::CurrentOrder = 0;
    Track().Playing = false;
    Track().PatternMode = false;
  }
  void TearDown() override {
    // Undoes SetUp from the top down: open dialogs go first, then the pages, and the base fixture
    // last.
    Dialog::Done();
    MainCore::Steps::DestroyPages();
    Globals::MixerSnapshot = TEngineTrackMixerSnapshot{};
    TPageFixture::TearDown();
  }
  // Looked up on each call and dereferenced without a check, so it may be used only between the
  // making of the pages in SetUp and DestroyPages in TearDown.
  TCustomPatternEditor& Editor() { return *PagePatternEditor::Controls().Editor; }
  TEnginePattern& Pattern(int32_t Number) { return *Track().GetPattern(Number); }
  // Patterns 0..Count-1 with Rows rows each.
  void MakePatterns(int32_t Count, int32_t Rows) {
    // Patterns from Count on are left as they are. Those below it get the song's present channel
    // count, so a change of that count has to come before this call.
    for (int32_t P = 0; P < Count; ++P) Pattern(P).Resize(Rows, Track().ChannelCount);
  }
  // One frame of the page alone, on the recorder.
  void DrawPage() { TPageFixture::DrawPage(Pages::pgPatternEditor); }
  // The dialog on top of the stack and its controls of a kind, in creation order.
  template <typename T> std::vector<T*> TopControls() {
    // The cast also accepts classes derived from T. With no dialog open the list is empty. The
    // pointers belong to the dialog's control list and must not be used once the dialog has
    // closed.
    std::vector<T*> Found;
    if (Dialog::Count <= 0) return Found;
    TCustomControlList* L = Dialog::Stack[Dialog::Count - 1].ControlList.get();
    for (int32_t I = 0; I < L->Count(); ++I)
      if (T* C = dynamic_cast<T*>(L->GetItem(I))) Found.push_back(C);
    return Found;
  }
  // Needs an exact match of the caption and gives nullptr when there is none, or when no dialog is
  // open. ClickDialogButton checks for that null itself, so the result can be passed straight on.
  TCustomButton* TopButton(const std::string& Caption) {
    for (TCustomButton* B : TopControls<TCustomButton>())
      if (B->Caption == Caption) return B;
    return nullptr;
  }
  // Presses a dialog button with the mouse as a user does.
  void ClickDialogButton(TCustomButton* Button) {
    // A failed ASSERT leaves only this helper, not the test that called it. The test records the
    // failure and goes on to its next expectation.
    ASSERT_NE(Button, nullptr);
    // Control positions count character cells of 8 pixels, and the 1 added puts the pointer inside
    // the button's first cell: the OK button at 28, 28 is clicked at pixel 225, 225. The position
    // is taken once, before the press, so the release does not read the button again.
    const int32_t X = Button->X * 8 + 1, Y = Button->Y * 8 + 1;
    Probed([&] { return Dialog::HandleMouse(X, Y, 1); });
    Probed([&] { return Dialog::HandleMouse(X, Y, -1); });
  }
};

TEST_F(PatternEditorPage, DrawSetsTitleAndSizesTheGridToTheScreen) {
  struct Case {
    int32_t ScreenWidth, ScreenHeight, Width, Height;
  };
  // The size follows the screen in cells, less 3 columns and 15 rows. 640 x 400 is 80 x 50 cells
  // and gives 77 x 35; 800 x 600 is 100 x 75 cells and gives 97 x 60.
  for (const Case& C : {Case{640, 400, 77, 35}, Case{800, 600, 97, 60}}) {
    SCOPED_TRACE(C.ScreenWidth);
    Globals::ScreenWidth = C.ScreenWidth;
    Globals::ScreenHeight = C.ScreenHeight;
    Globals::Page = 4;
    // Emptied in each pass, so that the title checked below can only come from this draw.
    Globals::CurrentPageInfo.Title.clear();
    DrawPage();
    EXPECT_EQ(Globals::CurrentPageInfo.Title, "Pattern Editor (F2)");
    EXPECT_EQ(Globals::LastDrawnPage, 4);
    EXPECT_EQ(Editor().X, 1);
    EXPECT_EQ(Editor().Y, 14);
    EXPECT_EQ(Editor().Width, C.Width);
    EXPECT_EQ(Editor().Height, C.Height);
    EXPECT_TRUE(Editor().IsFocused());
  }
}

// The key has to work on the position in Globals and write the result back there. From pattern 2,
// row 5, Down must give pattern 2, row 6; had the editor's stale copy been used, it would have
// been pattern 0, row 41.
TEST_F(PatternEditorPage, KeysOnPageFourMoveTheProgramWideEditPosition) {
  MakePatterns(3, 64);
  Globals::Page = 4;
  Globals::CurrentPattern = 2;
  Globals::CurrentRow = 5;
  // The editor's own copy is stale: the page brings it up to date before the key.
  Editor().Model.CursorPattern = 0;
  Editor().Model.CursorRow = 40;
  Probed([&] { return MainCore::HandleKey(PageKey(Keys::KeyDown)); });
  EXPECT_EQ(Globals::CurrentPattern, 2);
  EXPECT_EQ(Globals::CurrentRow, 6);
  // Another page's keys never reach the editor.
  Globals::Page = 1;
  // The same key that just moved the row from 5 to 6 would make it 7 if it still reached the
  // editor.
  Probed([&] { return MainCore::HandleKey(PageKey(Keys::KeyDown)); });
  EXPECT_EQ(Globals::CurrentRow, 6);
}

// The keypad as the window layer translates it, into the program's key dispatch: with
// Num Lock off each keypad key does what the key printed on it does, from the same
// place in the same pattern; with Num Lock on keypad 2 types the digit 2.
TEST_F(PatternEditorPage, KeypadKeysWithNumLockOffActAsThePrintedKeys) {
  MakePatterns(3, 64);
  Globals::Page = 4;
  UnitWin32Core::TWindowHandlers Handlers;
  Handlers.Key = [this](const TKeyEvent& E) { Probed([&] { MainCore::HandleKey(E); }); };
  UnitWin32Core::TEventSink Sink;
  Sink.Handlers = &Handlers;
  UnitWin32Core::TEventTranslator Translator;
  // Feeds one whole keystroke as SDL reports it: key down, then the typed text if there is any,
  // then key up. The closing Flush ends the keystroke, so nothing the translator may still hold
  // can run into the next one.
  const auto Tap = [&](SDL_Scancode S, uint16_t Mod, const char* Text = nullptr) {
    SDL_Event E{};
    E.type = SDL_KEYDOWN;
    E.key.keysym.scancode = S;
    E.key.keysym.sym = SDL_GetKeyFromScancode(S);
    E.key.keysym.mod = Mod;
    Translator.Feed(E, Sink);
    if (Text != nullptr) {
      SDL_Event T{};
      T.type = SDL_TEXTINPUT;
      // The text field of an SDL text event is a fixed array, so the copy is bounded by its size
      // and always ends in a zero.
      std::snprintf(T.text.text, sizeof(T.text.text), "%s", Text);
      Translator.Feed(T, Sink);
    }
    E.type = SDL_KEYUP;
    Translator.Feed(E, Sink);
    Translator.Flush(Sink);
  };
  // The same start every time: pattern 1, row 20, channel 2, a note on rows 19 to 21.
  using TPlace = std::tuple<int32_t, int32_t, int32_t, int32_t, std::vector<TEnginePatternNote>>;
  // Rewrites the whole column, since Insert and Delete may have shifted it in the case before. The
  // notes on rows 19, 20 and 21 carry their row number as volume, so a shift by one row shows in
  // the cells even where the cursor stays put. Pattern and row go through Globals because the page
  // copies them into the editor before a key.
  const auto Start = [&] {
    for (int32_t Row = 0; Row < 64; ++Row) Pattern(1).SetNote(Row, 2, Row >= 19 && Row <= 21 ? VolumeCell(uint8_t(Row)) : TEnginePatternNote{});
    Globals::CurrentPattern = 1;
    Globals::CurrentRow = 20;
    Editor().Model.CursorChannel = 2;
    Editor().Model.CursorColumn = 0;
  };
  // Takes the cursor and all 64 cells of channel 2 by value. One comparison then covers keys that
  // move the cursor as well as keys that change the notes.
  const auto Place = [&] {
    std::vector<TEnginePatternNote> Cells;
    for (int32_t Row = 0; Row < 64; ++Row) Cells.push_back(Pattern(1).GetNote(Row, 2));
    return TPlace{Globals::CurrentPattern, Globals::CurrentRow, Editor().Model.CursorChannel,
                  Editor().Model.CursorColumn, Cells};
  };
  // Keypad 5 is not listed, as it has no cursor or editing key printed on it to compare with.
  const struct {
    SDL_Scancode Keypad, Printed;
  } Cases[] = {
      {SDL_SCANCODE_KP_0, SDL_SCANCODE_INSERT}, {SDL_SCANCODE_KP_1, SDL_SCANCODE_END},
      {SDL_SCANCODE_KP_2, SDL_SCANCODE_DOWN},   {SDL_SCANCODE_KP_3, SDL_SCANCODE_PAGEDOWN},
      {SDL_SCANCODE_KP_4, SDL_SCANCODE_LEFT},   {SDL_SCANCODE_KP_6, SDL_SCANCODE_RIGHT},
      {SDL_SCANCODE_KP_7, SDL_SCANCODE_HOME},   {SDL_SCANCODE_KP_8, SDL_SCANCODE_UP},
      {SDL_SCANCODE_KP_9, SDL_SCANCODE_PAGEUP}, {SDL_SCANCODE_KP_PERIOD, SDL_SCANCODE_DELETE},
  };
  Start();
  const TPlace Untouched = Place();
  for (const auto& C : Cases) {
    SCOPED_TRACE(SDL_GetScancodeName(C.Keypad));
    Start();
    Tap(C.Printed, KMOD_NONE);
    const TPlace ByPrinted = Place();
    // Without this check the comparison below would also pass if both keys were simply ignored.
    EXPECT_NE(ByPrinted, Untouched) << "the printed key does something here";
    Start();
    Tap(C.Keypad, KMOD_NONE);
    EXPECT_EQ(Place(), ByPrinted);
  }

  // Keypad 2 twice moves two rows down; with Num Lock on it is a digit.
  Start();
  Tap(SDL_SCANCODE_KP_2, KMOD_NONE);
  Tap(SDL_SCANCODE_KP_2, KMOD_NONE);
  EXPECT_EQ(Globals::CurrentRow, 22);
  Start();
  // On the instrument column a digit is data entry, so the same keypad key can be seen to type
  // instead of moving the cursor.
  Editor().Model.CursorColumn = TPatternEditorModel::ColInstrument;
  Tap(SDL_SCANCODE_KP_2, KMOD_NUM, "2");
  // The cell starts with instrument 1, which is 01 in hex. The typed 2 replaces the high digit and
  // the low one stays, giving 0x21. The row checked next is still 20, so the key did not act as
  // Down as well.
  EXPECT_EQ(Pattern(1).GetNote(20, 2).Instrument, 0x21) << "the first digit of instrument 01 became 2";
  EXPECT_EQ(Globals::CurrentRow, 20);
}

TEST_F(PatternEditorPage, TracingFollowsThePlayingPosition) {
  MakePatterns(4, 64);
  // Order 7 plays pattern 3; the editor shows pattern 1 scrolled down.
  for (int32_t O = 0; O < 8; ++O) Track().Order->Put(O, uint16_t(O == 7 ? 3 : O % 3));
  struct Case {
    const char* Name;
    bool Tracing, PatternLoop, SongPlaying;
    int32_t Pattern, Row, Order;
  };
  // The snapshot is the same in all four cases: order 7, pattern 3, row 10. Only the tracing flag,
  // the pattern loop and the song's own playing state differ. Following needs both tracing and a
  // playing song; in a pattern loop the pattern and row are followed but the order stays at 2. The
  // last case has a snapshot that still says playing after the song has stopped, and it must not
  // move the cursor.
  const Case Cases[] = {
      {"song", true, false, true, 3, 10, 7},
      {"pattern loop: no order position", true, true, true, 3, 10, 2},
      {"tracing off", false, false, true, 1, 40, 2},
      {"song stopped, snapshot late", true, false, false, 1, 40, 2},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Globals::CurrentPattern = 1;
    Globals::CurrentRow = 40;
    Globals::CurrentOrder = 2;
    Editor().Model.ViewTopRow = 30;
    Editor().Model.PlaybackTracing = C.Tracing;
    Track().Playing = C.SongPlaying;
    Track().PatternMode = C.PatternLoop;
    Globals::MixerSnapshot.Playing = 1;
    Globals::MixerSnapshot.Order = 7;
    Globals::MixerSnapshot.Pattern = 3;
    Globals::MixerSnapshot.Row = 10;
    DrawPage();
    EXPECT_EQ(Globals::CurrentPattern, C.Pattern);
    EXPECT_EQ(Globals::CurrentRow, C.Row);
    EXPECT_EQ(Globals::CurrentOrder, C.Order);
    // Another pattern is shown from its top.
    if (C.Pattern == 3) {
      // The view was scrolled to row 30 of pattern 1 before the draw. Kept for pattern 3, it would
      // hide the playing row 10.
      EXPECT_EQ(Editor().Model.ViewTopRow, 0);
    }
  }
}

// The counterpart of the jump to another pattern: pattern 0 is shown before and after, so only the
// row follows to 12 and the view stays at row 4. Going back to the top on every followed row would
// make the grid jump while it plays.
TEST_F(PatternEditorPage, TracingWithinOnePatternKeepsTheView) {
  MakePatterns(1, 64);
  Track().Order->Put(0, 0);
  Editor().Model.PlaybackTracing = true;
  Editor().Model.ViewTopRow = 4;
  Track().Playing = true;
  Globals::MixerSnapshot.Playing = 1;
  Globals::MixerSnapshot.Row = 12;
  DrawPage();
  EXPECT_EQ(Globals::CurrentRow, 12);
  EXPECT_EQ(Editor().Model.ViewTopRow, 4);
}

TEST_F(PatternEditorPage, TemplateModeIsShownOnRowTwelve) {
  struct Case {
    int32_t Mode;
    const char* Text;
  };
  for (const Case& C : {Case{5, "Template, Mask"}, Case{6, "Template, Mask Overwrite"},
                        Case{2, "Template, Pattern data procedence"}, Case{0, ""}}) {
    SCOPED_TRACE(C.Mode);
    Editor().Model.TemplateMode = C.Mode;
    DrawPage();
    // substr throws when its start lies beyond the end of the string, and the row may hold fewer
    // than two characters when mode 0 draws no text. The start is therefore limited to the row's
    // length, which then yields an empty string.
    EXPECT_EQ(Recorder.RowText(12).substr(std::min<size_t>(2, Recorder.RowText(12).size())), C.Text);
    if (C.Mode != 0) {
      EXPECT_EQ(Recorder.Cell(2, 12).Foreground, 3);
      EXPECT_EQ(Recorder.Cell(2, 12).Background, 2);
    }
  }
}

// Page 1 is current throughout, so recording has to be ended by work that does not depend on the
// editor being shown. The idle step is called directly while the song plays; the stop goes through
// a whole DoFrame, which shows that the frame runs that step too.
TEST_F(PatternEditorPage, StoppedSongEndsMidiRecordingOnAnyPage) {
  Globals::Page = 1;
  Editor().Model.MIDIRecordingActive = true;
  Editor().Model.PitchBendBase[3] = 500;
  Editor().Model.RecordSlots[2] = {true, 7, 1, 60};
  // While the song plays, recording goes on.
  Track().Playing = true;
  Probed([&] { return MainCore::Steps::PatternEditorIdle(); });
  EXPECT_TRUE(Editor().Model.MIDIRecordingActive);

  Track().Playing = false;
  MainCore::DoFrame();
  EXPECT_FALSE(Editor().Model.MIDIRecordingActive);
  EXPECT_EQ(Editor().Model.PitchBendBase[3], 0);
  EXPECT_EQ(Editor().Model.RecordSlots[2].RecordRow, -1);
  EXPECT_EQ(Editor().Model.RecordSlots[2].RecordNote, -1);
  // Ending the recording clears the slot's row and note to -1, but the multichannel flag is kept
  // and must survive it.
  EXPECT_TRUE(Editor().Model.RecordSlots[2].Multichannel);
}

TEST_F(PatternEditorPage, LoadAndClearForgetTheOldSongsUndoAndRecording) {
  // A saved XM module to load; the own type's view differs from it.
  Track().NewSong(ettXM);
  Globals::SaveFileName = File("song.xm");
  Globals::SavePending = true;
  MainCore::ProcessPendingFileOperations();
  ASSERT_FALSE(Globals::SavePending);

  struct Case {
    const char* Name;
    bool Load;
    uint8_t Scheme;
  };
  for (const Case& C : {Case{"load", true, 2}, Case{"clear", false, 1}}) {
    SCOPED_TRACE(C.Name);
    MakePatterns(1, 64);
    Editor().Model.CursorPattern = 0;
    Editor().Model.PushUndo();
    // Two steps are stored so that an empty list afterwards means that all of them were dropped,
    // not just the newest.
    Editor().Model.PushUndo();
    ASSERT_EQ(Editor().Model.UndoList.Count(), 2);
    Editor().Model.RecordSlots[0] = {false, 3, 0, 50};
    if (C.Load) {
      Globals::LoadFileName = File("song.xm");
      Globals::LoadPending = true;
    } else {
      Globals::ClearPending = true;
    }
    MainCore::ShowPendingProgress();
    MainCore::ProcessPendingFileOperations();
    EXPECT_EQ(Editor().Model.UndoList.Count(), 0);
    EXPECT_EQ(Editor().Model.RecordSlots[0].RecordRow, -1);
    // The model holds its own pointer to the song. After a load or clear it has to be the one in
    // Globals, or the editor would go on working on another song than the rest of the program.
    EXPECT_EQ(Editor().Model.Track, Globals::Track);
    if (C.Load) {
      EXPECT_EQ(Editor().Model.ViewScheme, C.Scheme);
    }
  }
}

// A loaded or cleared song is edited from its start: the cursor on the first channel's
// note, the view back at the first channel and row, whatever the last song's view was,
// and whether or not the old cursor channel is still there.
TEST_F(PatternEditorPage, LoadAndClearPutTheCursorAndTheViewAtTheSongsStart) {
  // Modules of 16 and 4 channels to load.
  for (const auto& [Channels, Name] :
       {std::pair{16, "wide.xm"}, std::pair{16, "wide2.xm"}, std::pair{4, "narrow.xm"}}) {
    Track().NewSong(ettXM);
    Track().ChangeChannelCount(Channels);
    Globals::SaveFileName = File(Name);
    Globals::SavePending = true;
    MainCore::ProcessPendingFileOperations();
    ASSERT_FALSE(Track().Modified) << Name;
  }
  // Keys as the window layer gives them: each pressed and released.
  const auto Press = [&](int32_t Code, int32_t Times = 1, int32_t Char = 0) {
    // Each repeat is a press followed by its release. The release has the same code with the
    // released bit added, which PageKey turns into Pressed = false.
    for (int32_t I = 0; I < Times; ++I) {
      Probed([&] { return MainCore::HandleKey(PageKey(Code, 0, Char)); });
      Probed([&] { return MainCore::HandleKey(PageKey(Code | Keys::KeyReleased, 0, Char)); });
    }
  };
  // One frame's pending operation, its progress box drawn first.
  const auto RunPending = [&] {
    MainCore::ShowPendingProgress();
    MainCore::ProcessPendingFileOperations();
  };
  // The ASSERT inside this lambda ends only the lambda, so after a failed load the test still goes
  // on with whatever song is there.
  const auto LoadFile = [&](const char* Name) {
    Globals::LoadFileName = File(Name);
    Globals::LoadPending = true;
    RunPending();
    ASSERT_EQ(Track().TrackType, ettXM) << Name;
  };
  // The reference is kept across all loads and clears below. That works because they change the
  // song the editor shows, while the page and its editor stay.
  TPatternEditorModel& Model = Editor().Model;
  // The next song: a module of 4 or of 16 channels, or the old one cleared.
  for (const char* Next : {"narrow.xm", "wide2.xm", ""}) {
    SCOPED_TRACE(*Next != 0 ? Next : "clear");
    LoadFile("wide.xm");
    // F2, Tab to channel 0E (the view scrolls right), two columns on, 40 rows down.
    Press(Keys::KeyF1 + 1);
    ASSERT_EQ(Globals::Page, Pages::pgPatternEditor);
    DrawPage();
    Press(Keys::KeyTab, 14);
    Press(Keys::KeyRight, 2);
    Press(Keys::KeyDown, 40);
    DrawPage();
    // These four show that the old view really is away from the start; otherwise the zeros
    // expected after the load would prove nothing. Channel 14 still exists in the other 16-channel
    // module but not in the one with 4 channels, so both kinds of old cursor are covered.
    ASSERT_EQ(Model.CursorChannel, 14);
    ASSERT_GT(Model.CursorColumn, 0);
    ASSERT_GT(Model.FirstChannel, 0);
    ASSERT_GT(Model.ViewTopRow, 0);

    if (*Next != 0) {
      LoadFile(Next);
    } else {
      Globals::ClearPending = true;
      RunPending();
    }
    EXPECT_EQ(Model.CursorChannel, 0);
    EXPECT_EQ(Model.CursorColumn, 0);
    EXPECT_EQ(Model.FirstChannel, 0);
    EXPECT_EQ(Model.ViewTopRow, 0);

    // On F2 the grid starts at channel 00, and a note typed lands there, on row 0.
    Press(Keys::KeyF1 + 1);
    DrawPage();
    // Drawing fills the table with one entry for each screen column, and columns that belong to no
    // channel have a negative HitChannel. The first entry that is not negative is therefore the
    // leftmost channel on screen.
    const auto Shown = std::find_if(Editor().HitTable.begin(), Editor().HitTable.end(),
                                    [](const TPatternEditorHit& Hit) { return Hit.HitChannel >= 0; });
    ASSERT_NE(Shown, Editor().HitTable.end());
    EXPECT_EQ(Shown->HitChannel, 0);
    Press('q', 1, 'q');
    const TEnginePattern& Edited = Pattern(Globals::CurrentPattern);
    EXPECT_NE(Edited.GetNote(0, 0).Note, TEnginePatternNote::NoteNone);
    // Channel 3 is where the old cursor would end if it were only limited to a 4-channel song, and
    // channel 14 is where it would stay if it were not touched at all. Both must be empty on row
    // 0.
    EXPECT_TRUE(Edited.GetNote(0, 3).IsEmpty());
    EXPECT_TRUE(Edited.GetNote(0, 14).IsEmpty());
  }
}

// --- The dialogs.

// Which of the three dialogs a case opens.
using TShow = void (*)();
// Each dialog is opened by a free function without arguments, so a plain function pointer is
// enough to run the same checks over all three.
struct DialogCase {
  const char* Name;
  TShow Show;
};
const DialogCase AllDialogs[] = {
    {"length", DialogSetPatternLength::Show},
    {"block amplification", DialogPatternEditorVolumeAmplification::Show},
    {"fast volume", DialogPatternEditorFastVolumeAmplification::Show},
};

TEST_F(PatternEditorPage, DialogsDoNotOpenOverAnotherDialog) {
  for (const DialogCase& C : AllDialogs) {
    SCOPED_TRACE(C.Name);
    Dialog::ShowMessage("Busy");
    C.Show();
    EXPECT_EQ(Dialog::Count, 1);
    // The count alone would not notice a dialog that replaced the message, so the kind is checked
    // as well.
    EXPECT_EQ(Dialog::Stack[0].Kind, Dialog::dkMessage);
    Dialog::CloseTop();
    // A dialog of its own is not opened twice either.
    C.Show();
    C.Show();
    EXPECT_EQ(Dialog::Count, 1);
    EXPECT_EQ(Dialog::Stack[0].Kind, Dialog::dkCustom);
    Dialog::CloseTop();
  }
}

TEST_F(PatternEditorPage, LengthDialogIsLaidOutCentred) {
  Globals::CurrentPattern = 0x1A;
  // 48 rows differ from both the 64 a pattern without rows is given and the slider's limits, so
  // the value 48 can only have been read from this pattern.
  Pattern(0x1A).Resize(48, Track().ChannelCount);
  DialogSetPatternLength::Show();
  ASSERT_EQ(Dialog::Count, 1);
  const Dialog::TDialogEntry& E = Dialog::Stack[0];
  // 51 x 14 centred on 80 x 50: every control moves by (-1, -4).
  EXPECT_EQ(E.X, 14);
  // Half of the 80 - 51 = 29 spare columns is 14 after rounding down, and half of the 50 - 14 = 36
  // spare rows is 18.
  EXPECT_EQ(E.Y, 18);
  EXPECT_EQ(E.Box->Caption, "Set Pattern Length");

  const DialogSetPatternLength::TState* Open = DialogSetPatternLength::Current();
  ASSERT_NE(Open, nullptr);
  struct Bar {
    TCustomThumbbar* Control;
    int32_t X, Y, Width, Min, Max, Value;
    bool Hex;
  };
  // Both pattern sliders start on the current pattern, 0x1A, so OK without further changes resizes
  // that one alone. They show hex like the editor's pattern numbers, while the length is decimal
  // and cannot go below 1.
  for (const Bar& B : {Bar{Open->LengthBar, 33, 22, 22, 1, 256, 48, false},
                       Bar{Open->StartBar, 33, 25, 26, 0, 239, 0x1A, true},
                       Bar{Open->EndBar, 33, 26, 26, 0, 239, 0x1A, true}}) {
    ASSERT_NE(B.Control, nullptr);
    EXPECT_EQ(B.Control->X, B.X);
    EXPECT_EQ(B.Control->Y, B.Y);
    EXPECT_EQ(B.Control->Width, B.Width);
    EXPECT_EQ(B.Control->Min, B.Min);
    EXPECT_EQ(B.Control->Max, B.Max);
    EXPECT_EQ(B.Control->Value, B.Value);
    EXPECT_EQ(B.Control->HexValue, B.Hex);
  }
  EXPECT_EQ(Open->ControlList->Focused, Open->LengthBar);
  TCustomButton* OK = TopButton("OK");
  TCustomButton* Cancel = TopButton("Cancel");
  ASSERT_NE(OK, nullptr);
  ASSERT_NE(Cancel, nullptr);
  // Compared as one list, so that a failure prints all the numbers of the button together.
  EXPECT_EQ(std::vector<int32_t>({OK->X, OK->Y, OK->Width, OK->Height, OK->TextOffset}),
            std::vector<int32_t>({28, 28, 9, 2, 4}));
  EXPECT_EQ(std::vector<int32_t>({Cancel->X, Cancel->Y, Cancel->Width, Cancel->Height, Cancel->TextOffset}),
            std::vector<int32_t>({39, 28, 11, 2, 3}));
  // Other controls may share the box class, so only those with the frame style ssBox are
  // collected. They come in creation order, which the expected list relies on: the frame of the
  // length slider first, then the one around both pattern sliders.
  std::vector<std::vector<int32_t>> Boxes;
  for (TCustomBox* B : TopControls<TCustomBox>())
    if (B->Style == ssBox) Boxes.push_back({B->X, B->Y, B->Width, B->Height, B->FrameStyle, B->FillColor});
  EXPECT_EQ(Boxes, (std::vector<std::vector<int32_t>>{{32, 21, 24, 3, 17, 0}, {32, 24, 28, 4, 17, 0}}));

  // The labels are drawn 0 on 2 where they belong; the pattern numbers in hex.
  Recorder.Clear();
  Dialog::DrawAll();
  for (const auto& [Text, X, Y] : {std::tuple<std::string, int32_t, int32_t>{"Pattern Length", 18, 22},
                                   {"Start Pattern", 19, 25}, {"End Pattern", 21, 26}}) {
    EXPECT_EQ(Recorder.Text(X, Y, int32_t(Text.size())), Text);
    EXPECT_EQ(Recorder.Cell(X, Y).Foreground, 0);
    EXPECT_EQ(Recorder.Cell(X, Y).Background, 2);
  }
  // The number stands one column after the slider: X 33 plus Width 26 plus 1 is column 60. Pattern
  // 26 must read 1A there.
  EXPECT_EQ(Recorder.Text(33 + 26 + 1, 25, 2), "1A");
}

TEST_F(PatternEditorPage, LengthDialogStartsAt64ForAPatternWithoutRows) {
  Globals::CurrentPattern = 9;
  // The slider's lowest value is 1, so a row count of 0 could not be shown on it; 64 is offered in
  // its place.
  ASSERT_EQ(Pattern(9).Rows, 0);
  DialogSetPatternLength::Show();
  ASSERT_NE(DialogSetPatternLength::Current(), nullptr);
  EXPECT_EQ(DialogSetPatternLength::Current()->LengthBar->Value, 64);
}

TEST_F(PatternEditorPage, LengthDialogResizesTheRangeOfPatterns) {
  struct Case {
    const char* Name;
    int32_t Length, Start, End, CurrentPattern, CurrentRow;
    int32_t FirstResized, LastResized, RowAfter;
  };
  // Start and end may come in either order: 5 to 2 resizes patterns 2 to 5. The edit row is
  // limited only if its own pattern was shortened: row 40 becomes 31 in 32 rows, while in the last
  // case pattern 6 keeps its 64 rows and the row stays 40 although others now have 16.
  const Case Cases[] = {
      {"start above end, edit row cut off", 32, 5, 2, 3, 40, 2, 5, 31},
      {"longest pattern", 256, 1, 1, 1, 63, 1, 1, 63},
      {"current pattern outside the range", 16, 2, 3, 6, 40, 2, 3, 40},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    MakePatterns(8, 64);
    // One note on either side of the cut: with 32 or 16 rows left, row 10 is kept and row 50 falls
    // away.
    Pattern(2).SetNote(10, 1, VolumeCell(20));
    Pattern(2).SetNote(50, 1, VolumeCell(30));
    Track().Modified = false;
    Globals::CurrentPattern = C.CurrentPattern;
    Globals::CurrentRow = C.CurrentRow;
    DialogSetPatternLength::Show();
    ASSERT_NE(DialogSetPatternLength::Current(), nullptr);
    DialogSetPatternLength::Current()->LengthBar->Value = C.Length;
    DialogSetPatternLength::Current()->StartBar->Value = C.Start;
    DialogSetPatternLength::Current()->EndBar->Value = C.End;
    // Enter on the slider is OK.
    Probed([&] { return Dialog::HandleKey(PageKey(Keys::KeyEnter)); });
    EXPECT_EQ(Dialog::Count, 0);
    EXPECT_EQ(DialogSetPatternLength::Current(), nullptr);
    for (int32_t P = 0; P < 8; ++P)
      EXPECT_EQ(Pattern(P).Rows, P >= C.FirstResized && P <= C.LastResized ? C.Length : 64) << "pattern " << P;
    EXPECT_EQ(Pattern(2).GetNote(10, 1), VolumeCell(20));
    if (Pattern(2).Rows <= 50) {
      EXPECT_TRUE(Pattern(2).GetNote(49, 1).IsEmpty());
    }
    EXPECT_EQ(Globals::CurrentRow, C.RowAfter);
    EXPECT_TRUE(Track().Modified);
  }
}

TEST_F(PatternEditorPage, LengthDialogCancelAndEscapeChangeNothing) {
  MakePatterns(2, 64);
  Globals::CurrentRow = 40;
  for (int32_t Way = 0; Way < 2; ++Way) {
    SCOPED_TRACE(Way == 0 ? "Cancel" : "Escape");
    Track().Modified = false;
    DialogSetPatternLength::Show();
    ASSERT_NE(DialogSetPatternLength::Current(), nullptr);
    // Applied by mistake, 8 rows would show at once: the pattern would shrink and edit row 40
    // would no longer fit.
    DialogSetPatternLength::Current()->LengthBar->Value = 8;
    if (Way == 0)
      ClickDialogButton(TopButton("Cancel"));
    else
      Probed([&] { return Dialog::HandleKey(PageKey(Keys::KeyEscape)); });
    EXPECT_EQ(Dialog::Count, 0);
    EXPECT_EQ(DialogSetPatternLength::Current(), nullptr);
    EXPECT_EQ(Pattern(0).Rows, 64);
    EXPECT_EQ(Globals::CurrentRow, 40);
    EXPECT_FALSE(Track().Modified);
  }
}

TEST_F(PatternEditorPage, BlockAmplificationStartsAt150AndScalesTheBlock) {
  MakePatterns(1, 64);
  Pattern(0).SetNote(0, 0, VolumeCell(20));
  Pattern(0).SetNote(1, 0, VolumeCell(40));
  Editor().Model.BlockMarked = true;
  Editor().Model.BlockStartChannel = Editor().Model.BlockEndChannel = 0;
  Editor().Model.BlockStartRow = 0;
  Editor().Model.BlockEndRow = 1;

  DialogPatternEditorVolumeAmplification::Show();
  ASSERT_EQ(Dialog::Count, 1);
  const Dialog::TDialogEntry& E = Dialog::Stack[0];
  EXPECT_EQ(E.Box->Caption, "Volume Amplification %");
  EXPECT_EQ(std::vector<int32_t>({E.X, E.Y, E.Width, E.Height}), std::vector<int32_t>({22, 19, 36, 11}));
  ASSERT_NE(DialogPatternEditorVolumeAmplification::Current(), nullptr);
  TCustomThumbbar* Bar = DialogPatternEditorVolumeAmplification::Current()->PercentBar;
  ASSERT_NE(Bar, nullptr);
  EXPECT_EQ(std::vector<int32_t>({Bar->X, Bar->Y, Bar->Width, Bar->Min, Bar->Max, Bar->Value}),
            std::vector<int32_t>({26, 24, 26, 0, 200, 150}));
  // Cancelled with another value, it starts at 150 again.
  Bar->Value = 80;
  ClickDialogButton(TopButton("Cancel"));
  EXPECT_EQ(Pattern(0).GetNote(0, 0).Volume, 20);
  DialogPatternEditorVolumeAmplification::Show();
  ASSERT_NE(DialogPatternEditorVolumeAmplification::Current(), nullptr);
  EXPECT_EQ(DialogPatternEditorVolumeAmplification::Current()->PercentBar->Value, 150);

  Track().Modified = false;
  ClickDialogButton(TopButton("OK"));
  EXPECT_EQ(Dialog::Count, 0);
  // At 150 percent, 20 becomes 20 * 150 / 100 = 30 and 40 becomes 60. The block's end row is
  // inclusive, so both rows are scaled.
  EXPECT_EQ(Pattern(0).GetNote(0, 0).Volume, 30);
  EXPECT_EQ(Pattern(0).GetNote(1, 0).Volume, 60);
  EXPECT_TRUE(Track().Modified);
  // One undo step brings the volumes back.
  Editor().Model.Undo();
  EXPECT_EQ(Pattern(0).GetNote(1, 0).Volume, 40);
}

TEST_F(PatternEditorPage, FastVolumeEscapeAndCancelLeaveTheModeOff) {
  for (int32_t Way = 0; Way < 2; ++Way) {
    SCOPED_TRACE(Way == 0 ? "Escape" : "Cancel");
    // Resets the message in each pass, so that the second way out cannot pass on the text left by
    // the first.
    Globals::InitStatusMessage();
    DialogPatternEditorFastVolumeAmplification::Show();
    ASSERT_EQ(Dialog::Count, 1);
    if (Way == 0)
      Probed([&] { return Dialog::HandleKey(PageKey(Keys::KeyEscape)); });
    else
      ClickDialogButton(TopButton("Cancel"));
    EXPECT_EQ(Dialog::Count, 0);
    EXPECT_EQ(DialogPatternEditorFastVolumeAmplification::Current(), nullptr);
    EXPECT_EQ(Globals::StatusMessage, "Alt-I / Alt-J fast volume changes not enabled");
    EXPECT_EQ(Globals::StatusMessageDuration, 1000);
    EXPECT_FALSE(Editor().FastVolumeEnabled);
  }
}

TEST_F(PatternEditorPage, FastVolumeOkEnablesTheModeForAltIAndAltJ) {
  DialogPatternEditorFastVolumeAmplification::Show();
  ASSERT_EQ(Dialog::Count, 1);
  const Dialog::TDialogEntry& E = Dialog::Stack[0];
  EXPECT_EQ(std::vector<int32_t>({E.X, E.Y, E.Width, E.Height}), std::vector<int32_t>({25, 19, 30, 11}));
  ASSERT_NE(DialogPatternEditorFastVolumeAmplification::Current(), nullptr);
  TCustomThumbbar* Bar = DialogPatternEditorFastVolumeAmplification::Current()->PercentBar;
  ASSERT_NE(Bar, nullptr);
  EXPECT_EQ(std::vector<int32_t>({Bar->X, Bar->Y, Bar->Width, Bar->Min, Bar->Max, Bar->Value}),
            std::vector<int32_t>({33, 24, 10, 0, 100, 67}));
  Bar->Value = 50;
  Track().Modified = false;
  ClickDialogButton(TopButton("OK"));
  EXPECT_EQ(Dialog::Count, 0);
  EXPECT_TRUE(Editor().FastVolumeEnabled);
  EXPECT_EQ(Editor().FastVolumePercent, 50);
  EXPECT_EQ(Globals::StatusMessage, "Alt-I / Alt-J fast volume changes enabled");
  // No note was touched, yet the song counts as modified: turning on the fast volume mode is
  // itself a change.
  EXPECT_TRUE(Track().Modified);

  // Through the page: Alt-J halves the marked block's volumes, Alt-I takes them to
  // one and a half.
  MakePatterns(1, 64);
  Pattern(0).SetNote(0, 0, VolumeCell(40));
  Editor().Model.BlockMarked = true;
  Editor().Model.BlockStartChannel = Editor().Model.BlockEndChannel = 0;
  Editor().Model.BlockStartRow = Editor().Model.BlockEndRow = 0;
  Globals::Page = 4;
  Probed([&] { return MainCore::HandleKey(PageKey('j', Keys::ModLeftAlt, 'j')); });
  EXPECT_EQ(Pattern(0).GetNote(0, 0).Volume, 20);
  // The two keys are not inverses. With 50 percent set, Alt-J takes 40 to 20, and Alt-I then adds
  // half of the present value, giving 30 and not the 40 it started from.
  Probed([&] { return MainCore::HandleKey(PageKey('i', Keys::ModLeftAlt, 'i')); });
  EXPECT_EQ(Pattern(0).GetNote(0, 0).Volume, 30);
}

} // namespace

} // namespace PatternEditorPageTest
