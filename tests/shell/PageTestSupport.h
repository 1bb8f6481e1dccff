// What the page tests share: the fixture that draws the current page on a recorder and
// gives it keys, clicks and changes as the user does, each event watched by the engine
// lock's probe; and a page record standing in the page table for a test's life (a test
// double registered in a page's place, or a program page with its drawing or its input
// replaced), the record it replaced coming back at the end.
#pragma once
#include <cstdint>

#include "shell/CoreTestSupport.h"
#include "shell/Globals.h"
#include "shell/KeyEvents.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomListBox.h"
#include "shell/pages/Pages.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenRecorder.h"
#include "shell/window/UnitWin32Core.h"

namespace PageTestSupport {

class TRegisteredPage {
public:
  // The frame draws a page and gives it input only while its control list exists: where
  // the pages are not made, the stand-in has a bare list of its own for the test's life.
  explicit TRegisteredPage(const Pages::TPageRecord& Page) : Record(Page), Previous(Pages::Register(Record)) {
    if (Pages::ControlList(Record.Number) != nullptr) return;
    Pages::CreateControls(Record.Number);
    MadeList = Pages::ControlList(Record.Number) != nullptr;
  }
  ~TRegisteredPage() {
    if (MadeList) Pages::DestroyControls(Record.Number);
    if (Previous != nullptr) Pages::Register(*Previous);
  }
  TRegisteredPage(const TRegisteredPage&) = delete;
  TRegisteredPage& operator=(const TRegisteredPage&) = delete;

  // The copy in the table.
  const Pages::TPageRecord Record;

private:
  const Pages::TPageRecord* Previous;
  bool MadeList = false;
};

// The program's record of a page that makes and frees no controls of its own.
inline Pages::TPageRecord WithoutControls(Pages::TPageNumber Page) {
  Pages::TPageRecord Changed = Pages::Record(Page);
  Changed.CreateControls = nullptr;
  Changed.DestroyControls = nullptr;
  return Changed;
}

// The same with another drawing in place of the page's own (and nothing drawn over it,
// no other page shown instead, no lock held).
inline Pages::TPageRecord WithDraw(Pages::TPageNumber Page, bool (*Draw)()) {
  Pages::TPageRecord Changed = WithoutControls(Page);
  Changed.Redirect = nullptr;
  Changed.DrawLock = nullptr;
  Changed.Draw = Draw;
  Changed.DrawOverList = nullptr;
  return Changed;
}

// The same with other key and mouse routines in place of the page's own (and nothing
// before or after them).
inline Pages::TPageRecord WithInput(Pages::TPageNumber Page,
                                    Pages::TKeyAnswer (*HandleKey)(const UnitWin32Core::TKeyEvent& Event),
                                    bool (*HandleMouse)(int32_t X, int32_t Y, int32_t Code)) {
  Pages::TPageRecord Changed = WithoutControls(Page);
  Changed.BeforeInput = nullptr;
  Changed.HandleKey = HandleKey;
  Changed.HandleMouse = HandleMouse;
  Changed.AfterInput = nullptr;
  Changed.HandleKeyLeft = nullptr;
  return Changed;
}

// One drawing of Page by the frame, as the current page; Globals::Page comes back after.
inline void DrawAsCurrent(Pages::TPageNumber Page) {
  const int32_t Current = Globals::Page;
  Globals::Page = Page;
  Pages::Draw();
  Globals::Page = Current;
}

// The pages' test fixture: the shell's engine and a screen recorder of Columns x Rows
// cells that the pages draw on. Each helper is one event of the interface thread under
// Probed, so every page test also checks that the song changes only under the engine
// lock. Making and freeing the pages is the test's own (some write a config first).
class TPageFixture : public CoreTestSupport::TCoreFixture {
protected:
  explicit TPageFixture(int32_t Columns = 80, int32_t Rows = 50) : Recorder(Columns, Rows) {}

  // One frame of the current page (Pages::Draw), on a cleared recorder.
  void DrawPage() {
    Recorder.Clear();
    Probed([&] { return Pages::Draw(); });
  }
  // One frame of Page drawn as the current page; Globals::Page comes back after.
  void DrawPage(Pages::TPageNumber Page) {
    Recorder.Clear();
    Probed([&] { DrawAsCurrent(Page); });
  }
  // A key as the shell hands it to the current page (Pages::HandleKey: no global keys,
  // dialogs or menus).
  bool Key(const UnitWin32Core::TKeyEvent& Event) { return Probed([&] { return Pages::HandleKey(Event); }); }
  bool Key(int32_t Code, int32_t Modifiers = 0) { return Key(KeyEvents::Press(Code, Modifiers)); }
  // Inside the fixture Key names these: an answer passed where an event was meant (an
  // unqualified KeyEvents::Key) fails to compile instead of pressing key 0 or 1.
  bool Key(bool) = delete;
  // A left click on a control's first cell, pressed and released, as the mouse gives it.
  void Click(const TCustomControl* Control) {
    const int32_t X = Control->X * FontMetrics::CharWidth + 1, Y = Control->Y * FontMetrics::CharHeight + 1;
    Probed([&] { return Pages::HandleMouse(X, Y, Keys::MouseLeft); });
    Probed([&] { return Pages::HandleMouse(X, Y, Keys::MouseLeftReleased); });
  }
  // A control's change callback, as an edit by the user runs it.
  void Changed(TCustomControl* Control) {
    ASSERT_NE(Control->OnChange, nullptr) << "the control has no change callback";
    Probed([&] { Control->OnChange(Control); });
  }
  // A list's item picked by the user.
  void Pick(TCustomListBox* List, int32_t Index) {
    List->ItemIndex = Index;
    Changed(List);
  }
  // A slider moved to Value by the user.
  void Move(TCustomThumbbar* Bar, int32_t Value) {
    Bar->Value = Value;
    Changed(Bar);
  }

  Screen::TScreenRecorder Recorder;
  Screen::TRecorderScope Scope{Recorder};
};

} // namespace PageTestSupport
