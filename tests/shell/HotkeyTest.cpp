// The global key dispatch as one table: a key with its modifiers on a page, under an open
// dialog or menu, and what receives it; then MIDI input, the mouse switch and the Ctrl
// gestures of the mouse.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pages/samplelist/PageSampleList.h"
#include "pages/orderlist/PageOrderEditor.h"
#include "platform/Keyboard.h"
#include "playback/EngineChannel.h"
#include "shell/window/UnitWin32Core.h"
#include "tests/shell/CoreTestSupport.h"
#include "tests/shell/PageTestSupport.h"

namespace HotkeyTest {

namespace {

using UnitWin32Core::TKeyEvent;
using Keys::KeyEnter, Keys::KeyEscape, Keys::KeyF1, Keys::KeyKeypadDivide, Keys::KeyKeypadEnter,
    Keys::KeyKeypadMultiply, Keys::KeyReleased, Keys::ModLeftAlt, Keys::ModLeftCtrl, Keys::ModLeftShift,
    Keys::ModNumLock;
using enum Pages::TPageNumber;

// What the recording page got.
struct THotkeyPageLog {
  // Kept in arrival order. The dispatch table checks how many there are, while the MIDI test also
  // reads the first one's fields.
  std::vector<TKeyEvent> Keys;
  // One entry per mouse call as X, Y, Code, with X and Y in logical pixels, so index 2 is the
  // button or wheel code.
  std::vector<std::array<int32_t, 3>> Mice;
  bool Uses = false; // the page's answer
};
// One log at namespace scope, because the two handlers below are plain functions with no object to
// write to. All recording pages share it, so a count shows that some page got the input but not
// which one. Assigning {} to it empties both lists and also puts Uses back to false.
THotkeyPageLog HotkeyPage;

// Records the event before answering, so a key the page declines is counted too. The answer
// decides what follows: after NotUsed the dispatch may give the key its fallback meaning, such as
// the octave step for keypad/ or the main menu for Escape.
Pages::TKeyAnswer HotkeyPageKey(const TKeyEvent& Event) {
  HotkeyPage.Keys.push_back(Event);
  return HotkeyPage.Uses ? Pages::TKeyAnswer::Used : Pages::TKeyAnswer::NotUsed;
}
bool HotkeyPageMouse(int32_t X, int32_t Y, int32_t Code) {
  HotkeyPage.Mice.push_back({X, Y, Code});
  return true;
}

// HandleMouse gets no modifiers as an argument, so the Ctrl gestures are driven by setting this
// value, which the provider below reports. Key events carry their own modifiers and leave this one
// alone.
int32_t HotkeyModifiers = 0;
int32_t HotkeyModifierState() { return HotkeyModifiers; }

// Builds a keyboard event. KeyReleased is a flag inside the key code: KeyF1 + 1 + KeyReleased
// gives Pressed = false, and the flag stays in KeyCode for the receiver to see.
TKeyEvent HotkeyEvent(int32_t Key, int32_t Mods) {
  TKeyEvent E;
  E.Pressed = (Key & KeyReleased) == 0;
  E.KeyCode = Key;
  E.Modifiers = Mods;
  return E;
}

// Every page records its input, but the empty page and the sample editor placeholder:
// they keep the program's records, which take no input.
class Hotkey : public CoreTestSupport::TCoreFixture {
protected:
  void SetUp() override {
    TCoreFixture::SetUp();
    HotkeyPage = {};
    // Counting from 1 leaves out page 0, the empty page; LastPage itself is included. A page added
    // before LastPage gets a recorder without a change here.
    for (int32_t Page = 1; Page <= Pages::LastPage; ++Page) {
      if (Page == pgSampleEditor) continue;
      RecordingPages.push_back(std::make_unique<PageTestSupport::TRegisteredPage>(
          PageTestSupport::WithInput(Pages::TPageNumber(Page), HotkeyPageKey, HotkeyPageMouse)));
    }
    Platform::SetModifierStateProvider(HotkeyModifierState);
    // Set for each test, since a test that stopped halfway through its Ctrl gestures would leave
    // Ctrl held for the next one.
    HotkeyModifiers = 0;
  }
  void TearDown() override {
    // Unhooks the provider and drops the recorders while the base fixture still stands, the
    // reverse of the order in SetUp.
    Platform::SetModifierStateProvider(nullptr);
    RecordingPages.clear();
    TCoreFixture::TearDown();
  }

  // Holds the registrations from SetUp until TearDown. They sit behind pointers, so when the
  // vector grows the registered objects keep their addresses.
  std::vector<std::unique_ptr<PageTestSupport::TRegisteredPage>> RecordingPages;
};

// Short names for the table. They are bits and combine with |, as in Ctrl | Shift; the left-hand
// keys stand for their modifiers throughout.
constexpr int32_t Shift = ModLeftShift, Ctrl = ModLeftCtrl, Alt = ModLeftAlt, NumLock = ModNumLock;

// What is opened just before the key is sent: nothing, a message dialog, the main menu or the top
// bar.
enum THotkeyState { hsNone, hsDialog, hsMenu, hsTopMenu };

// Marks a row whose key leaves the page as it was. It has to lie outside the page numbers, because
// 0 is a real page.
constexpr int32_t SamePage = -1;

// One row of the table. Rows use designated initializers, which must follow the order of
// declaration, so moving a field here breaks rows that name it. The defaults describe a key that
// reaches no page, opens nothing and shows no status text, and a row states just what differs.
struct THotkeyCase {
  const char* Name;
  int32_t Key;
  int32_t Mods = 0;
  int32_t Page = pgEmpty;
  THotkeyState State = hsNone;
  bool PageUses = false;                   // the page's answer when it gets the key
  // Runs after the common reset, so its values win, and before the dialog or menu of State is
  // opened.
  std::function<void()> Arrange = nullptr; // song or edit state before the key
  int32_t PageCalls = 0;                   // how often the page got the key
  int32_t PageAfter = SamePage;
  int32_t DialogsAfter = 0;
  // The top bar is not counted here: rows that leave it open expect 0 and look at
  // CustomTopMenu::BarOpen in Check.
  int32_t MenusAfter = 0;                // old-style menus open afterwards
  // Compared in each row, so a key that sets a status text unexpectedly fails even where the row
  // says nothing about it.
  const char* Status = "";               // the status text shown, "" for none
  std::function<void()> Check = nullptr; // further effects
};

} // namespace

TEST_F(Hotkey, TheDispatchTable) {
  // The rows' lambdas capture this by reference, and the loop starts a new song in the same object
  // for each row, so T has to remain valid for the whole test.
  TEngineTrack& T = Track();
  const std::vector<THotkeyCase> Cases = {
      // Served before dialogs and menus.
      {.Name = "Ctrl+Q under a dialog asks to quit", .Key = 'q', .Mods = Ctrl, .Page = pgPatternEditor,
       .State = hsDialog, .DialogsAfter = 2},
      {.Name = "Ctrl+Q with nothing open", .Key = 'q', .Mods = Ctrl | NumLock, .Page = pgPatternEditor,
       .DialogsAfter = 1},
      {.Name = "Ctrl+D under a menu switches full screen", .Key = 'd', .Mods = Ctrl, .Page = pgPatternEditor,
       .State = hsMenu, .MenusAfter = 1, .Check = [] { EXPECT_TRUE(Globals::Fullscreen); }},
      {.Name = "Alt+Enter under a dialog switches full screen", .Key = KeyEnter, .Mods = Alt,
       .Page = pgPatternEditor, .State = hsDialog, .DialogsAfter = 1,
       .Check = [] { EXPECT_TRUE(Globals::Fullscreen); }},
      {.Name = "Alt+keypad Enter does the same", .Key = KeyKeypadEnter, .Mods = Alt, .Page = pgPatternEditor,
       .Check = [] { EXPECT_TRUE(Globals::Fullscreen); }},
      {.Name = "Ctrl+M switches the mouse off", .Key = 'm', .Mods = Ctrl, .Page = pgPatternEditor,
       .Check = [] { EXPECT_FALSE(Globals::MouseActive); }},
      // Dialogs and menus take every other key.
      {.Name = "F2 under a dialog", .Key = KeyF1 + 1, .Page = pgInfo, .State = hsDialog, .DialogsAfter = 1},
      {.Name = "Escape closes the message", .Key = KeyEscape, .Page = pgInfo, .State = hsDialog},
      {.Name = "F2 under the main menu", .Key = KeyF1 + 1, .Page = pgInfo, .State = hsMenu, .MenusAfter = 1},
      {.Name = "F2 under the top bar", .Key = KeyF1 + 1, .Page = pgInfo, .State = hsTopMenu,
       .Check = [] { EXPECT_TRUE(CustomTopMenu::BarOpen); }},
      // Page switches, and the page's own meaning of a switch to itself.
      {.Name = "F2 switches to the pattern editor", .Key = KeyF1 + 1, .Page = pgInfo, .PageAfter = pgPatternEditor},
      {.Name = "F2 on the pattern editor reaches it", .Key = KeyF1 + 1, .Page = pgPatternEditor, .PageUses = true,
       .PageCalls = 1},
      {.Name = "Ctrl+F1 about", .Key = KeyF1, .Mods = Ctrl, .Page = pgInfo, .PageAfter = pgAbout},
      {.Name = "Shift+F1 MIDI screen", .Key = KeyF1, .Mods = Shift, .Page = pgInfo, .PageAfter = pgMIDIScreen},
      {.Name = "Shift+F5 settings", .Key = KeyF1 + 4, .Mods = Shift, .Page = pgInfo, .PageAfter = pgSettings},
      {.Name = "F9 load page", .Key = KeyF1 + 8, .Page = pgInfo, .PageAfter = pgLoadModule},
      {.Name = "Shift+F9 message editor", .Key = KeyF1 + 8, .Mods = Shift, .Page = pgInfo,
       .PageAfter = pgMessageEditor},
      {.Name = "F10 save page", .Key = KeyF1 + 9, .Page = pgInfo, .PageAfter = pgSaveModule},
      {.Name = "F12 song variables", .Key = KeyF1 + 11, .Page = pgInfo, .PageAfter = pgVariables},
      {.Name = "Ctrl+F12 palette", .Key = KeyF1 + 11, .Mods = Ctrl, .Page = pgInfo, .PageAfter = pgPalette},
      {.Name = "Ctrl+F11 system information, also from itself", .Key = KeyF1 + 10, .Mods = Ctrl,
       .Page = pgSystemInfo},
      {.Name = "F11 order list with the drum view off", .Key = KeyF1 + 10, .Page = pgPatternEditor,
       .Arrange = [] { PageOrderEditor::DrumView = true; }, .PageAfter = pgOrderList,
       .Check = [] { EXPECT_FALSE(PageOrderEditor::DrumView); }},
      {.Name = "F11 on the order list reaches it", .Key = KeyF1 + 10, .Page = pgOrderList, .PageUses = true,
       .PageCalls = 1},
      {.Name = "F3 sample list clears its view flag", .Key = KeyF1 + 2, .Page = pgInfo,
       .Arrange = [] { Globals::SampleListViewFlag = true; }, .PageAfter = pgSampleList,
       .Check = [] { EXPECT_FALSE(Globals::SampleListViewFlag); }},
      {.Name = "F3 on the sample list toggles its view flag", .Key = KeyF1 + 2, .Page = pgSampleList,
       .Arrange = [] { Globals::SampleListViewFlag = false; },
       .Check = [] { EXPECT_TRUE(Globals::SampleListViewFlag); }},
      {.Name = "F5 info page and play", .Key = KeyF1 + 4, .Page = pgPatternEditor, .PageAfter = pgInfo,
       .Check = [&T] { EXPECT_TRUE(T.Playing); }},
      {.Name = "F8 stops", .Key = KeyF1 + 7, .Page = pgPatternEditor, .Arrange = [&T] { T.Playing = true; },
       .Check =
           [&T, this] {
             EXPECT_FALSE(T.Playing);
             // The loop zeroes this counter before the row, so 1 means that the stop sent exactly
             // one MIDI reset.
             EXPECT_EQ(Sound().MIDIResets, 1);
           }},
      {.Name = "Ctrl+S without a file name opens the save page", .Key = 's', .Mods = Ctrl, .Page = pgPatternEditor,
       .PageAfter = pgSaveModule, .Check = [] { EXPECT_FALSE(Globals::SavePending); }},
      {.Name = "Ctrl+S with a saved file saves next frame", .Key = 's', .Mods = Ctrl, .Page = pgPatternEditor,
       .Arrange =
           [&T] {
             // The row needs both a file name and SaveInPlace. Arrange sets them after the loop
             // has cleared the name and called NewSong; set any earlier, the name would be lost.
             Globals::FileName = "/tmp/x.it";
             T.SaveInPlace = true;
           },
       .Check =
           [] {
             // Still true once the key has been handled: the key leaves a request together with
             // the name to save under, and the saving itself is left for later.
             EXPECT_TRUE(Globals::SavePending);
             EXPECT_EQ(Globals::SaveFileName, "/tmp/x.it");
           }},
      // Values under the lock, with their status texts.
      {.Name = "Alt+keypad* at 255", .Key = KeyKeypadMultiply, .Mods = Alt, .Page = pgPatternEditor,
       .Arrange = [&T] { T.GlobalVolume = 255; }, .Status = "Global volume set to 128",
       .Check = [&T] { EXPECT_EQ(T.GlobalVolume, 256); }},
      {.Name = "Alt+keypad/ at 1", .Key = KeyKeypadDivide, .Mods = Alt, .Page = pgPatternEditor,
       .Arrange = [&T] { T.GlobalVolume = 1; }, .Status = "Global volume set to 0",
       .Check = [&T] { EXPECT_EQ(T.GlobalVolume, 0); }},
      {.Name = "Ctrl+keypad/ at speed 1", .Key = KeyKeypadDivide, .Mods = Ctrl, .Page = pgPatternEditor,
       .Arrange = [&T] { T.Speed = 1; }, .Status = "Speed set to 1 frames per row",
       .Check = [&T] { EXPECT_EQ(T.Speed, 1); }},
      {.Name = "Ctrl+keypad* at speed 255", .Key = KeyKeypadMultiply, .Mods = Ctrl, .Page = pgPatternEditor,
       .Arrange = [&T] { T.Speed = 255; }, .Status = "Speed set to 255 frames per row"},
      {.Name = "Alt+F5 with 4 channels does nothing", .Key = KeyF1 + 4, .Mods = Alt, .Page = pgPatternEditor,
       .Arrange = [&T] { T.SetChannelCount(4); },
       .Check =
           [&T] {
             // Alt+F5 addresses channel 5, index 4, which is past the last of 4 channels. This
             // also relies on SetChannelCount leaving Modified clear, as it runs after the loop's
             // reset.
             EXPECT_FALSE(T.Modified);
             // Looks through all the settings and not just the first 4, so a mute written beyond
             // the channel count would show.
             for (const auto& S : T.ChannelSettings) EXPECT_FALSE(S.Mute);
           }},
      {.Name = "Alt+F1 mutes channel 1 and marks the song modified", .Key = KeyF1, .Mods = Alt,
       .Page = pgPatternEditor, .Arrange = [&T] { T.SetChannelCount(4); },
       .Check =
           [&T] {
             EXPECT_TRUE(T.Modified);
             // The mute is held in two places, the song's channel setting and the playing channel,
             // and the key has to change both.
             EXPECT_TRUE(T.ChannelSettings[0].Mute);
             EXPECT_TRUE(T.PatternChannels[0]->Muted);
           }},
      {.Name = "Ctrl+Shift+A", .Key = 'a', .Mods = Ctrl | Shift, .Page = pgPatternEditor,
       .Arrange = [] { Globals::ZoomTarget = 0.5f; }, .Status = "Zoom factor reseted",
       .Check = [] { EXPECT_EQ(Globals::ZoomTarget, 0.0f); }},
      {.Name = "Ctrl+Shift+X", .Key = 'x', .Mods = Ctrl | Shift, .Page = pgPatternEditor,
       .Arrange = [] { Globals::AutoRotation = true; }, .Status = "3D rotation reseted",
       .Check =
           [] {
             // RotationReset starts the return to the unturned view; automatic rotation has to end
             // with it, or the view would go on turning.
             EXPECT_TRUE(Globals::RotationReset);
             EXPECT_FALSE(Globals::AutoRotation);
           }},
      {.Name = "Ctrl+Shift+E", .Key = 'e', .Mods = Ctrl | Shift, .Page = pgPatternEditor,
       .Arrange = [] { Globals::StartEndEffects = false; }, .Status = "Start end effects are now enabled"},
      {.Name = "Ctrl+Shift+S", .Key = 's', .Mods = Ctrl | Shift, .Page = pgPatternEditor,
       .Arrange = [] { Globals::ScreenSize = {1000, 700}; }, .Status = "Size reseted",
       .Check = [] { EXPECT_EQ(Globals::ScreenSize, Globals::BaseScreenSize); }},
      {.Name = "Ctrl+P song length", .Key = 'p', .Mods = Ctrl, .Page = pgPatternEditor, .DialogsAfter = 1},
      {.Name = "Ctrl+G samples reloaded", .Key = 'g', .Mods = Ctrl, .Page = pgPatternEditor, .DialogsAfter = 1},
      // Keys the page leaves unused come back.
      {.Name = "keypad/ at octave 0 wraps to 9", .Key = KeyKeypadDivide, .Page = pgPatternEditor,
       .Arrange = [] { Globals::CurrentOctave = 0; }, .PageCalls = 1,
       .Check = [] { EXPECT_EQ(Globals::CurrentOctave, 9); }},
      {.Name = "keypad/ the page uses", .Key = KeyKeypadDivide, .Page = pgPatternEditor, .PageUses = true,
       .Arrange = [] { Globals::CurrentOctave = 0; }, .PageCalls = 1,
       .Check = [] { EXPECT_EQ(Globals::CurrentOctave, 0); }},
      {.Name = "Shift+keypad* at instrument 255 wraps to 0", .Key = KeyKeypadMultiply, .Mods = Shift,
       .Page = pgPatternEditor, .Arrange = [] { Globals::CurrentInstrument = 255; }, .PageCalls = 1,
       .Check = [] { EXPECT_EQ(Globals::CurrentInstrument, 0); }},
      {.Name = "Escape opens the main menu", .Key = KeyEscape, .Page = pgPatternEditor, .PageCalls = 1,
       .MenusAfter = 1},
      {.Name = "Escape the page uses", .Key = KeyEscape, .Page = pgPatternEditor, .PageUses = true, .PageCalls = 1},
      {.Name = "Shift+Escape opens the top bar", .Key = KeyEscape, .Mods = Shift, .Page = pgPatternEditor,
       .PageCalls = 1, .Check = [] { EXPECT_TRUE(CustomTopMenu::BarOpen); }},
      // Releases and unknown keys go to the page; pages 0 and 18 take nothing; page 3
      // and unknown numbers are served by the load/save page's routines.
      {.Name = "F2 released", .Key = KeyF1 + 1 + KeyReleased, .Page = pgInfo, .PageCalls = 1},
      {.Name = "a key on the empty page", .Key = 'x', .Page = pgEmpty},
      {.Name = "a key on the placeholder page", .Key = 'x', .Page = pgSampleEditor},
      {.Name = "a key on page 21", .Key = 'x', .Page = Pages::LastPage + 1},
  };
  // Rows share one engine and song, so each pass resets the state, arranges the row, sends one key
  // and compares. State that a new row changes and the reset below does not cover carries over
  // into later rows.
  for (const THotkeyCase& C : Cases) {
    // Adds the row's name to any failure below, as all rows fail at the same source lines.
    SCOPED_TRACE(C.Name);
    // A fresh state for every row.
    CloseMenus();
    while (Dialog::Count > 0) Dialog::CloseTop();
    // The full screen keys switch the current value, so the rows that expect true depend on
    // starting from false.
    Globals::Fullscreen = false;
    Globals::MouseActive = true;
    Globals::FileName.clear();
    Globals::SavePending = false;
    Globals::InitStatusMessage();
    T.NewSong(ettIT);
    // Cleared after NewSong, so that whatever it leaves in these two flags cannot count as an
    // effect of the key.
    T.Playing = false;
    T.Modified = false;
    Sound().MIDIResets = 0;
    HotkeyPage = {};
    // Has to follow the assignment of {}, which would set the answer back to false.
    HotkeyPage.Uses = C.PageUses;
    Globals::Page = C.Page;
    if (C.Arrange) C.Arrange();
    // Opened last, on top of the arranged state. The message opened here counts in DialogsAfter:
    // Ctrl+Q under a dialog gives 2, the message and the question, while Escape closes the message
    // and gives 0.
    switch (C.State) {
    case hsDialog: Dialog::ShowMessage("Hello"); break;
    case hsMenu: CustomMenu::OpenMainMenu(); break;
    case hsTopMenu: CustomTopMenu::Open(); break;
    case hsNone: break;
    }
    // Cleared right before the key, since the steps above may have set it; the check below then
    // sees the key's own request.
    Globals::Redraw = false;

    Probed([&] { return MainCore::HandleKey(HotkeyEvent(C.Key, C.Mods)); });

    // Expected of every row, including those whose key has no other effect.
    EXPECT_TRUE(Globals::Redraw);
    EXPECT_EQ(int32_t(HotkeyPage.Keys.size()), C.PageCalls);
    // For example, F2 on pgInfo names pgPatternEditor, while F2 under a dialog keeps SamePage and
    // so expects pgInfo again.
    EXPECT_EQ(Globals::Page, C.PageAfter == SamePage ? C.Page : C.PageAfter);
    EXPECT_EQ(Dialog::Count, C.DialogsAfter);
    EXPECT_EQ(CustomMenu::Count, C.MenusAfter);
    EXPECT_EQ(Globals::StatusMessage, C.Status);
    if (C.Check) C.Check();
  }
  // The loop resets before a row and not after it, so the flag is put back here for the tests that
  // follow.
  Globals::Fullscreen = false;
}

// MIDI input reaches the page directly, under a dialog too, as key events from MIDI.
TEST_F(Hotkey, MIDIInputBecomesKeyEventsForThePage) {
  // A raw three-byte message, the two recording settings, and the key event expected from it. When
  // Reaches is false the fields after it are not compared.
  struct TMIDICase {
    uint8_t Status, Data1, Data2;
    bool RecordVelocity, RecordPitchBend;
    bool Reaches;
    bool Pressed;
    // The status without its channel, and the channel from the low four bits: 0x93 gives 0x90 and
    // 3. For a pitch bend Note holds the 14-bit value, Data2 * 128 + Data1, so 0x7F, 0x7F gives
    // 16256 + 127 = 16383.
    int32_t MIDIStatus, Channel, Note, Velocity;
  };
  // With velocity recording off, notes get 127. The fourth row fixes the order: a note-on with
  // velocity 0 is first turned into a release and then given 127. The other way round it would
  // arrive as a pressed note.
  const TMIDICase Cases[] = {
      {0x93, 60, 100, true, false, true, true, 0x90, 3, 60, 100},
      {0x90, 60, 100, false, false, true, true, 0x90, 0, 60, 127},
      {0x90, 61, 0, true, false, true, false, 0x80, 0, 61, 0},   // velocity 0: a release
      {0x90, 61, 0, false, false, true, false, 0x80, 0, 61, 127},
      {0x8F, 62, 40, true, false, true, false, 0x80, 15, 62, 40},
      {0xE1, 0x00, 0x40, false, true, true, false, 0xE0, 1, 8192, 0},
      {0xE1, 0x7F, 0x7F, false, true, true, false, 0xE0, 1, 16383, 0},
      {0xE1, 0x00, 0x40, false, false, false, false, 0, 0, 0, 0}, // pitch bend not recorded
      {0xB0, 7, 100, true, true, false, false, 0, 0, 0, 0},       // controllers are dropped
  };
  // Stays open to the end of the test, so every event that reaches the page does so past a dialog.
  Dialog::ShowMessage("Open");
  Globals::Page = pgPatternEditor;
  for (const TMIDICase& C : Cases) {
    // The casts to int matter: streamed as they are, the uint8_t values would print as characters.
    SCOPED_TRACE(testing::Message() << std::hex << int(C.Status) << " " << int(C.Data1) << " " << int(C.Data2));
    HotkeyPage = {};
    Globals::MIDIInRecordVelocity = C.RecordVelocity;
    Globals::MIDIInRecordPitchBend = C.RecordPitchBend;
    MainCore::HandleMIDIInput(C.Status, C.Data1, C.Data2);
    // ASSERT and not EXPECT, because Keys[0] is read below and must exist.
    ASSERT_EQ(HotkeyPage.Keys.size(), C.Reaches ? 1u : 0u);
    if (!C.Reaches) continue;
    const TKeyEvent& E = HotkeyPage.Keys[0];
    EXPECT_TRUE(E.FromMIDI);
    EXPECT_EQ(E.Pressed, C.Pressed);
    EXPECT_EQ(E.MIDIStatus, C.MIDIStatus);
    EXPECT_EQ(E.MIDIChannel, C.Channel);
    EXPECT_EQ(E.MIDINote, C.Note);
    EXPECT_EQ(E.MIDIVelocity, C.Velocity);
  }
  EXPECT_EQ(Dialog::Count, 1); // the dialog saw none of it
  // A MIDI event the page leaves unused gets no Escape or keypad meaning.
  HotkeyPage = {};
  // The same key code from the keyboard would change the octave once the page declines it, as the
  // table shows. Here FromMIDI is the difference that has to prevent it.
  TKeyEvent FromMIDI = HotkeyEvent(KeyKeypadDivide, 0);
  FromMIDI.FromMIDI = true;
  Globals::CurrentOctave = 4;
  Probed([&] { return MainCore::HandleKey(FromMIDI); });
  EXPECT_EQ(Globals::CurrentOctave, 4);
  // The page did get the event, so the unchanged octave comes from the skipped fallback and not
  // from a lost key. The dialog is still open at this point.
  EXPECT_EQ(HotkeyPage.Keys.size(), 1u);
}

// The mouse: window pixels to logical pixels, button changes, the Ctrl gestures on the
// view, Ctrl+M, and the order dialog, menu, page.
TEST_F(Hotkey, MouseEventsAndTheirGestures) {
  Globals::Page = pgPatternEditor;
  Globals::ScreenWidth = 640;
  Globals::ScreenHeight = 400;
  // Twice the logical screen in both directions, so window positions are halved: (200, 100)
  // becomes (100, 50).
  Globals::ViewSize = {1280, 800};
  Globals::ViewportX = 0;
  Globals::ViewportY = 0;
  // A position no move can produce, so the first move below counts as a change wherever it lands.
  Globals::MouseX = Globals::MouseY = -1;
  Globals::MouseButton = 0;

  MainCore::MouseMoved(200, 100);
  EXPECT_EQ(Globals::MouseX, 100);
  EXPECT_EQ(Globals::MouseY, 50);
  ASSERT_EQ(HotkeyPage.Mice.size(), 1u);
  EXPECT_EQ(HotkeyPage.Mice[0], (std::array<int32_t, 3>{100, 50, 0}));
  // 201 / 2 and 101 / 2 round down to 100 and 50, the position already stored.
  MainCore::MouseMoved(201, 101); // the same logical pixel: nothing
  EXPECT_EQ(HotkeyPage.Mice.size(), 1u);
  MainCore::MouseButton(1);
  MainCore::MouseButton(1); // unchanged: nothing
  EXPECT_EQ(HotkeyPage.Mice.size(), 2u);
  EXPECT_EQ(HotkeyPage.Mice[1], (std::array<int32_t, 3>{100, 50, 1}));
  MainCore::MouseMoved(220, 100); // a move while held repeats the button's code
  EXPECT_EQ(HotkeyPage.Mice.back(), (std::array<int32_t, 3>{110, 50, 1}));
  MainCore::MouseButton(-1);
  MainCore::MouseButton(0);
  // One move, one press and one drag make three; the change to -1 and the change to 0 each add
  // another.
  EXPECT_EQ(HotkeyPage.Mice.size(), 5u);

  // Ctrl+wheel zooms in steps of 0.1 within 0..1; the page does not scroll.
  HotkeyPage = {};
  // From here the provider reports Ctrl for the mouse calls, until it is set back to 0 below.
  HotkeyModifiers = ModLeftCtrl;
  Globals::ZoomTarget = 0.0f;
  // Code 4 zooms in. Ten steps would reach 1.0, so the last two of the twelve show that the value
  // stops there.
  for (int32_t I = 0; I < 12; ++I) Probed([&] { return MainCore::HandleMouse(100, 50, 4); });
  EXPECT_FLOAT_EQ(Globals::ZoomTarget, 1.0f);
  Probed([&] { return MainCore::HandleMouse(100, 50, 5); });
  EXPECT_NEAR(Globals::ZoomTarget, 0.9f, 1e-6);
  // Nine steps lead from 0.9 down to 0. The extra ones have to end on exactly 0, which is why the
  // check below allows no tolerance.
  for (int32_t I = 0; I < 12; ++I) Probed([&] { return MainCore::HandleMouse(100, 50, 5); });
  EXPECT_EQ(Globals::ZoomTarget, 0.0f);
  EXPECT_TRUE(HotkeyPage.Mice.empty());
  // Ctrl+left drag turns the view by the pixels moved since the last event.
  Globals::RotationX = Globals::RotationY = 0.0f;
  // Set beforehand so that the drag has something to clear: turning the view by hand cancels a
  // reset under way.
  Globals::RotationReset = true;
  // A move without a button sets the starting point for the drag. From (100, 50) to (130, 40) is
  // 30 to the right and 10 up, hence 30 and -10.
  Probed([&] { return MainCore::HandleMouse(100, 50, 0); });
  Probed([&] { return MainCore::HandleMouse(130, 40, 1); });
  EXPECT_FLOAT_EQ(Globals::RotationX, 30.0f);
  EXPECT_FLOAT_EQ(Globals::RotationY, -10.0f);
  EXPECT_FALSE(Globals::RotationReset);
  // Code 3 with Ctrl asks for the rotation to be reset, undoing what the drag cleared.
  Probed([&] { return MainCore::HandleMouse(130, 40, 3); });
  EXPECT_TRUE(Globals::RotationReset);
  Probed([&] { return MainCore::HandleMouse(130, 40, 2); });
  HotkeyModifiers = 0;
  EXPECT_EQ(HotkeyPage.Mice.size(), 1u); // only the move without a button

  // With the mouse off nothing reaches a page; Ctrl+M on sends a move with code 0.
  HotkeyPage = {};
  // Ctrl comes with the key event here; the provider already reports no modifiers, so the mouse
  // calls below are plain ones and not gestures.
  Probed([&] { return MainCore::HandleKey(HotkeyEvent('m', Ctrl)); });
  EXPECT_FALSE(Globals::MouseActive);
  // Both a button and a wheel code are tried, as neither may get through while the mouse is off.
  Probed([&] { return MainCore::HandleMouse(10, 10, 1); });
  Probed([&] { return MainCore::HandleMouse(10, 10, 4); });
  EXPECT_TRUE(HotkeyPage.Mice.empty());
  Probed([&] { return MainCore::HandleKey(HotkeyEvent('m', Ctrl)); });
  EXPECT_TRUE(Globals::MouseActive);
  ASSERT_EQ(HotkeyPage.Mice.size(), 1u);
  EXPECT_EQ(HotkeyPage.Mice[0][2], 0);

  // An open dialog takes the mouse from the page.
  HotkeyPage = {};
  Dialog::ShowMessage("Open");
  Probed([&] { return MainCore::HandleMouse(5, 5, 1); });
  EXPECT_TRUE(HotkeyPage.Mice.empty());
  // Closed before the last step; left open, the dialog would keep the move from the page and hide
  // what the empty view does.
  Dialog::CloseTop();
  // No view yet: window moves are ignored.
  Globals::ViewSize = {0, 0};
  // A view of zero size gives no scale from window to logical pixels, so the position cannot be
  // converted and no event may follow.
  MainCore::MouseMoved(400, 400);
  EXPECT_TRUE(HotkeyPage.Mice.empty());
}

}  // namespace HotkeyTest
