// The global key dispatch as one table: a key with its modifiers on a page, under an open
// dialog or menu, and what receives it; then MIDI input, the mouse switch and the Ctrl
// gestures of the mouse.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Keyboard.h"
#include "playback/EngineChannel.h"
#include "shell/pages/PageHooks.h"
#include "shell/window/UnitWin32Core.h"
#include "tests/shell/CoreTestSupport.h"

namespace HotkeyTest {

namespace {

using namespace UnitWin32Core;

// What the recording page got.
struct THotkeyPageLog {
  std::vector<TKeyEvent> Keys;
  std::vector<std::array<int32_t, 3>> Mice;
  bool Uses = false; // the page's answer
};
THotkeyPageLog HotkeyPage;

bool HotkeyPageKey(const TKeyEvent& Event) {
  HotkeyPage.Keys.push_back(Event);
  return HotkeyPage.Uses;
}
void HotkeyPageMouse(int32_t X, int32_t Y, int32_t Code) { HotkeyPage.Mice.push_back({X, Y, Code}); }

int32_t HotkeyModifiers = 0;
int32_t HotkeyModifierState() { return HotkeyModifiers; }

TKeyEvent HotkeyEvent(int32_t Key, int32_t Mods) {
  TKeyEvent E;
  E.Pressed = (Key & KeyReleased) == 0;
  E.KeyCode = Key;
  E.Modifiers = Mods;
  return E;
}

class Hotkey : public CoreTestSupport::TCoreFixture {
protected:
  void SetUp() override {
    TCoreFixture::SetUp();
    HotkeyPage = {};
    for (int32_t Page = 1; Page <= 20; ++Page) MainCore::SetPageInput(Page, HotkeyPageKey, HotkeyPageMouse);
    Platform::SetModifierStateProvider(HotkeyModifierState);
    HotkeyModifiers = 0;
  }
  void TearDown() override {
    Platform::SetModifierStateProvider(nullptr);
    TCoreFixture::TearDown();
  }
};

constexpr int32_t Shift = ModLeftShift, Ctrl = ModLeftCtrl, Alt = ModLeftAlt, NumLock = ModNumLock;

enum THotkeyState { hsNone, hsDialog, hsMenu, hsTopMenu };

struct THotkeyCase {
  const char* Name;
  int32_t Key;
  int32_t Mods;
  int32_t Page;
  THotkeyState State;
  bool PageUses;             // the page's answer when it gets the key
  std::function<void()> Arrange; // song or edit state before the key
  int32_t PageCalls;         // how often the page got the key
  int32_t PageAfter;
  int32_t DialogsAfter;
  int32_t MenusAfter;        // old-style menus open afterwards
  const char* Status;        // the status text shown, "" for none
  std::function<void()> Check; // further effects
};

} // namespace

TEST_F(Hotkey, TheDispatchTable) {
  TEngineTrack& T = Track();
  const std::vector<THotkeyCase> Cases = {
      // Served before dialogs and menus.
      {"Ctrl+Q under a dialog asks to quit", 'q', Ctrl, 4, hsDialog, false, nullptr, 0, 4, 2, 0, "", nullptr},
      {"Ctrl+Q with nothing open", 'q', Ctrl | NumLock, 4, hsNone, false, nullptr, 0, 4, 1, 0, "", nullptr},
      {"Ctrl+D under a menu switches full screen", 'd', Ctrl, 4, hsMenu, false, nullptr, 0, 4, 0, 1, "",
       [] { EXPECT_TRUE(Globals::Fullscreen); }},
      {"Alt+Enter under a dialog switches full screen", KeyEnter, Alt, 4, hsDialog, false, nullptr, 0, 4, 1, 0, "",
       [] { EXPECT_TRUE(Globals::Fullscreen); }},
      {"Alt+keypad Enter does the same", KeyKeypadEnter, Alt, 4, hsNone, false, nullptr, 0, 4, 0, 0, "",
       [] { EXPECT_TRUE(Globals::Fullscreen); }},
      {"Ctrl+M switches the mouse off", 'm', Ctrl, 4, hsNone, false, nullptr, 0, 4, 0, 0, "",
       [] { EXPECT_FALSE(Globals::MouseActive); }},
      // Dialogs and menus take every other key.
      {"F2 under a dialog", KeyF1 + 1, 0, 1, hsDialog, false, nullptr, 0, 1, 1, 0, "", nullptr},
      {"Escape closes the message", KeyEscape, 0, 1, hsDialog, false, nullptr, 0, 1, 0, 0, "", nullptr},
      {"F2 under the main menu", KeyF1 + 1, 0, 1, hsMenu, false, nullptr, 0, 1, 0, 1, "", nullptr},
      {"F2 under the top bar", KeyF1 + 1, 0, 1, hsTopMenu, false, nullptr, 0, 1, 0, 0, "",
       [] { EXPECT_TRUE(CustomTopMenu::BarOpen); }},
      // Page switches, and the page's own meaning of a switch to itself.
      {"F2 switches to the pattern editor", KeyF1 + 1, 0, 1, hsNone, false, nullptr, 0, 4, 0, 0, "", nullptr},
      {"F2 on the pattern editor reaches it", KeyF1 + 1, 0, 4, hsNone, true, nullptr, 1, 4, 0, 0, "", nullptr},
      {"Ctrl+F1 about", KeyF1, Ctrl, 1, hsNone, false, nullptr, 0, 17, 0, 0, "", nullptr},
      {"Shift+F1 MIDI screen", KeyF1, Shift, 1, hsNone, false, nullptr, 0, 10, 0, 0, "", nullptr},
      {"Shift+F5 settings", KeyF1 + 4, Shift, 1, hsNone, false, nullptr, 0, 13, 0, 0, "", nullptr},
      {"F9 load page", KeyF1 + 8, 0, 1, hsNone, false, nullptr, 0, 2, 0, 0, "", nullptr},
      {"Shift+F9 message editor", KeyF1 + 8, Shift, 1, hsNone, false, nullptr, 0, 7, 0, 0, "", nullptr},
      {"F10 save page", KeyF1 + 9, 0, 1, hsNone, false, nullptr, 0, 3, 0, 0, "", nullptr},
      {"F12 song variables", KeyF1 + 11, 0, 1, hsNone, false, nullptr, 0, 14, 0, 0, "", nullptr},
      {"Ctrl+F12 palette", KeyF1 + 11, Ctrl, 1, hsNone, false, nullptr, 0, 12, 0, 0, "", nullptr},
      {"Ctrl+F11 system information, also from itself", KeyF1 + 10, Ctrl, 19, hsNone, false, nullptr, 0, 19, 0, 0,
       "", nullptr},
      {"F11 order list with the drum view off", KeyF1 + 10, 0, 4, hsNone, false,
       [] { PageOrderEditor::DrumView = true; }, 0, 11, 0, 0, "", [] { EXPECT_FALSE(PageOrderEditor::DrumView); }},
      {"F11 on the order list reaches it", KeyF1 + 10, 0, 11, hsNone, true, nullptr, 1, 11, 0, 0, "", nullptr},
      {"F3 sample list clears its view flag", KeyF1 + 2, 0, 1, hsNone, false,
       [] { Globals::SampleListViewFlag = true; }, 0, 6, 0, 0, "", [] { EXPECT_FALSE(Globals::SampleListViewFlag); }},
      {"F3 on the sample list toggles its view flag", KeyF1 + 2, 0, 6, hsNone, false,
       [] { Globals::SampleListViewFlag = false; }, 0, 6, 0, 0, "", [] { EXPECT_TRUE(Globals::SampleListViewFlag); }},
      {"F5 info page and play", KeyF1 + 4, 0, 4, hsNone, false, nullptr, 0, 1, 0, 0, "",
       [&T] { EXPECT_TRUE(T.Playing); }},
      {"F8 stops", KeyF1 + 7, 0, 4, hsNone, false, [&T] { T.Playing = true; }, 0, 4, 0, 0, "",
       [&T, this] {
         EXPECT_FALSE(T.Playing);
         EXPECT_EQ(Sound().MIDIResets, 1);
       }},
      {"Ctrl+S without a file name opens the save page", 's', Ctrl, 4, hsNone, false, nullptr, 0, 3, 0, 0, "",
       [] { EXPECT_FALSE(Globals::SavePending); }},
      {"Ctrl+S with a saved file saves next frame", 's', Ctrl, 4, hsNone, false,
       [&T] {
         Globals::FileName = "/tmp/x.it";
         T.SaveInPlace = true;
       },
       0, 4, 0, 0, "",
       [] {
         EXPECT_TRUE(Globals::SavePending);
         EXPECT_EQ(Globals::SaveFileName, "/tmp/x.it");
       }},
      // Values under the lock, with their status texts.
      {"Alt+keypad* at 255", KeyKeypadMultiply, Alt, 4, hsNone, false, [&T] { T.GlobalVolume = 255; }, 0, 4, 0, 0,
       "Global volume set to 128", [&T] { EXPECT_EQ(T.GlobalVolume, 256); }},
      {"Alt+keypad/ at 1", KeyKeypadDivide, Alt, 4, hsNone, false, [&T] { T.GlobalVolume = 1; }, 0, 4, 0, 0,
       "Global volume set to 0", [&T] { EXPECT_EQ(T.GlobalVolume, 0); }},
      {"Ctrl+keypad/ at speed 1", KeyKeypadDivide, Ctrl, 4, hsNone, false, [&T] { T.Speed = 1; }, 0, 4, 0, 0,
       "Speed set to 1 frames per row", [&T] { EXPECT_EQ(T.Speed, 1); }},
      {"Ctrl+keypad* at speed 255", KeyKeypadMultiply, Ctrl, 4, hsNone, false, [&T] { T.Speed = 255; }, 0, 4, 0, 0,
       "Speed set to 255 frames per row", nullptr},
      {"Alt+F5 with 4 channels does nothing", KeyF1 + 4, Alt, 4, hsNone, false, [&T] { T.SetChannelCount(4); }, 0,
       4, 0, 0, "",
       [&T] {
         EXPECT_FALSE(T.Modified);
         for (const auto& S : T.ChannelSettings) EXPECT_FALSE(S.Mute);
       }},
      {"Alt+F1 mutes channel 1 and marks the song modified", KeyF1, Alt, 4, hsNone, false,
       [&T] { T.SetChannelCount(4); }, 0, 4, 0, 0, "",
       [&T] {
         EXPECT_TRUE(T.Modified);
         EXPECT_TRUE(T.ChannelSettings[0].Mute);
         EXPECT_TRUE(T.PatternChannels[0]->Muted);
       }},
      {"Ctrl+Shift+A", 'a', Ctrl | Shift, 4, hsNone, false, [] { Globals::ZoomTarget = 0.5f; }, 0, 4, 0, 0,
       "Zoom factor reseted", [] { EXPECT_EQ(Globals::ZoomTarget, 0.0f); }},
      {"Ctrl+Shift+X", 'x', Ctrl | Shift, 4, hsNone, false, [] { Globals::AutoRotation = true; }, 0, 4, 0, 0,
       "3D rotation reseted",
       [] {
         EXPECT_TRUE(Globals::RotationReset);
         EXPECT_FALSE(Globals::AutoRotation);
       }},
      {"Ctrl+Shift+E", 'e', Ctrl | Shift, 4, hsNone, false, [] { Globals::StartEndEffects = false; }, 0, 4, 0, 0,
       "Start end effects are now enabled", nullptr},
      {"Ctrl+Shift+S", 's', Ctrl | Shift, 4, hsNone, false, [] { Globals::ScreenSize = {1000, 700}; }, 0, 4, 0, 0,
       "Size reseted", [] { EXPECT_EQ(Globals::ScreenSize, Globals::BaseScreenSize); }},
      {"Ctrl+P song length", 'p', Ctrl, 4, hsNone, false, nullptr, 0, 4, 1, 0, "", nullptr},
      {"Ctrl+G samples reloaded", 'g', Ctrl, 4, hsNone, false, nullptr, 0, 4, 1, 0, "", nullptr},
      // Keys the page leaves unused come back.
      {"keypad/ at octave 0 wraps to 9", KeyKeypadDivide, 0, 4, hsNone, false,
       [] { Globals::CurrentOctave = 0; }, 1, 4, 0, 0, "", [] { EXPECT_EQ(Globals::CurrentOctave, 9); }},
      {"keypad/ the page uses", KeyKeypadDivide, 0, 4, hsNone, true, [] { Globals::CurrentOctave = 0; }, 1, 4, 0, 0,
       "", [] { EXPECT_EQ(Globals::CurrentOctave, 0); }},
      {"Shift+keypad* at instrument 255 wraps to 0", KeyKeypadMultiply, Shift, 4, hsNone, false,
       [] { Globals::CurrentInstrument = 255; }, 1, 4, 0, 0, "", [] { EXPECT_EQ(Globals::CurrentInstrument, 0); }},
      {"Escape opens the main menu", KeyEscape, 0, 4, hsNone, false, nullptr, 1, 4, 0, 1, "", nullptr},
      {"Escape the page uses", KeyEscape, 0, 4, hsNone, true, nullptr, 1, 4, 0, 0, "", nullptr},
      {"Shift+Escape opens the top bar", KeyEscape, Shift, 4, hsNone, false, nullptr, 1, 4, 0, 0, "",
       [] { EXPECT_TRUE(CustomTopMenu::BarOpen); }},
      // Releases and unknown keys go to the page; pages 0 and 18 take nothing; page 3
      // and unknown numbers are served by the load/save page's routines.
      {"F2 released", KeyF1 + 1 + KeyReleased, 0, 1, hsNone, false, nullptr, 1, 1, 0, 0, "", nullptr},
      {"a key on the empty page", 'x', 0, 0, hsNone, false, nullptr, 0, 0, 0, 0, "", nullptr},
      {"a key on the placeholder page", 'x', 0, 18, hsNone, false, nullptr, 0, 18, 0, 0, "", nullptr},
      {"a key on page 21", 'x', 0, 21, hsNone, false, nullptr, 0, 21, 0, 0, "", nullptr},
  };
  for (const THotkeyCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A fresh state for every row.
    CloseMenus();
    while (Dialog::Count > 0) Dialog::CloseTop();
    Globals::Fullscreen = false;
    Globals::MouseActive = true;
    Globals::FileName.clear();
    Globals::SavePending = false;
    Globals::InitStatusMessage();
    T.NewSong(ettIT);
    T.Playing = false;
    T.Modified = false;
    Sound().MIDIResets = 0;
    HotkeyPage = {};
    HotkeyPage.Uses = C.PageUses;
    Globals::Page = C.Page;
    if (C.Arrange) C.Arrange();
    switch (C.State) {
    case hsDialog: Dialog::ShowMessage("Hello"); break;
    case hsMenu: CustomMenu::OpenMainMenu(); break;
    case hsTopMenu: CustomTopMenu::Open(); break;
    case hsNone: break;
    }
    Globals::Redraw = false;

    MainCore::HandleKey(HotkeyEvent(C.Key, C.Mods));

    EXPECT_TRUE(Globals::Redraw);
    EXPECT_EQ(int32_t(HotkeyPage.Keys.size()), C.PageCalls);
    EXPECT_EQ(Globals::Page, C.PageAfter);
    EXPECT_EQ(Dialog::Count, C.DialogsAfter);
    EXPECT_EQ(CustomMenu::Count, C.MenusAfter);
    EXPECT_EQ(Globals::StatusMessage, C.Status);
    if (C.Check) C.Check();
  }
  Globals::Fullscreen = false;
}

// MIDI input reaches the page directly, under a dialog too, as key events from MIDI.
TEST_F(Hotkey, MIDIInputBecomesKeyEventsForThePage) {
  struct TMIDICase {
    uint8_t Status, Data1, Data2;
    bool RecordVelocity, RecordPitchBend;
    bool Reaches;
    bool Pressed;
    int32_t MIDIStatus, Channel, Note, Velocity;
  };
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
  Dialog::ShowMessage("Open");
  Globals::Page = 4;
  for (const TMIDICase& C : Cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(C.Status) << " " << int(C.Data1) << " " << int(C.Data2));
    HotkeyPage = {};
    Globals::MIDIInRecordVelocity = C.RecordVelocity;
    Globals::MIDIInRecordPitchBend = C.RecordPitchBend;
    MainCore::HandleMIDIInput(C.Status, C.Data1, C.Data2);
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
  TKeyEvent FromMIDI = HotkeyEvent(KeyKeypadDivide, 0);
  FromMIDI.FromMIDI = true;
  Globals::CurrentOctave = 4;
  MainCore::HandleKey(FromMIDI);
  EXPECT_EQ(Globals::CurrentOctave, 4);
  EXPECT_EQ(HotkeyPage.Keys.size(), 1u);
}

// The mouse: window pixels to logical pixels, button changes, the Ctrl gestures on the
// view, Ctrl+M, and the order dialog, menu, page.
TEST_F(Hotkey, MouseEventsAndTheirGestures) {
  Globals::Page = 4;
  Globals::ScreenWidth = 640;
  Globals::ScreenHeight = 400;
  Globals::ViewSize = {1280, 800};
  Globals::ViewportX = 0;
  Globals::ViewportY = 0;
  Globals::MouseX = Globals::MouseY = -1;
  Globals::MouseButton = 0;

  MainCore::MouseMoved(200, 100);
  EXPECT_EQ(Globals::MouseX, 100);
  EXPECT_EQ(Globals::MouseY, 50);
  ASSERT_EQ(HotkeyPage.Mice.size(), 1u);
  EXPECT_EQ(HotkeyPage.Mice[0], (std::array<int32_t, 3>{100, 50, 0}));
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
  EXPECT_EQ(HotkeyPage.Mice.size(), 5u);

  // Ctrl+wheel zooms in steps of 0.1 within 0..1; the page does not scroll.
  HotkeyPage = {};
  HotkeyModifiers = ModLeftCtrl;
  Globals::ZoomTarget = 0.0f;
  for (int32_t I = 0; I < 12; ++I) MainCore::HandleMouse(100, 50, 4);
  EXPECT_FLOAT_EQ(Globals::ZoomTarget, 1.0f);
  MainCore::HandleMouse(100, 50, 5);
  EXPECT_NEAR(Globals::ZoomTarget, 0.9f, 1e-6);
  for (int32_t I = 0; I < 12; ++I) MainCore::HandleMouse(100, 50, 5);
  EXPECT_EQ(Globals::ZoomTarget, 0.0f);
  EXPECT_TRUE(HotkeyPage.Mice.empty());
  // Ctrl+left drag turns the view by the pixels moved since the last event.
  Globals::RotationX = Globals::RotationY = 0.0f;
  Globals::RotationReset = true;
  MainCore::HandleMouse(100, 50, 0);
  MainCore::HandleMouse(130, 40, 1);
  EXPECT_FLOAT_EQ(Globals::RotationX, 30.0f);
  EXPECT_FLOAT_EQ(Globals::RotationY, -10.0f);
  EXPECT_FALSE(Globals::RotationReset);
  MainCore::HandleMouse(130, 40, 3);
  EXPECT_TRUE(Globals::RotationReset);
  MainCore::HandleMouse(130, 40, 2);
  HotkeyModifiers = 0;
  EXPECT_EQ(HotkeyPage.Mice.size(), 1u); // only the move without a button

  // With the mouse off nothing reaches a page; Ctrl+M on sends a move with code 0.
  HotkeyPage = {};
  MainCore::HandleKey(HotkeyEvent('m', Ctrl));
  EXPECT_FALSE(Globals::MouseActive);
  MainCore::HandleMouse(10, 10, 1);
  MainCore::HandleMouse(10, 10, 4);
  EXPECT_TRUE(HotkeyPage.Mice.empty());
  MainCore::HandleKey(HotkeyEvent('m', Ctrl));
  EXPECT_TRUE(Globals::MouseActive);
  ASSERT_EQ(HotkeyPage.Mice.size(), 1u);
  EXPECT_EQ(HotkeyPage.Mice[0][2], 0);

  // An open dialog takes the mouse from the page.
  HotkeyPage = {};
  Dialog::ShowMessage("Open");
  MainCore::HandleMouse(5, 5, 1);
  EXPECT_TRUE(HotkeyPage.Mice.empty());
  Dialog::CloseTop();
  // No view yet: window moves are ignored.
  Globals::ViewSize = {0, 0};
  MainCore::MouseMoved(400, 400);
  EXPECT_TRUE(HotkeyPage.Mice.empty());
}

}  // namespace HotkeyTest
