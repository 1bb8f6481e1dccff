// A page record standing in the page table for a test's life: a test double registered
// in a page's place, or a program page with its drawing or its input replaced. The
// record it replaced comes back at the end.
#pragma once
#include "shell/Globals.h"
#include "shell/pages/Pages.h"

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

} // namespace PageTestSupport
