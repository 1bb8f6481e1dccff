// A page record standing in the page table for a test's life: a test double registered
// in a page's place, or a program page with one routine replaced. The record it
// replaced comes back at the end.
#pragma once
#include "shell/pages/Pages.h"

namespace PageTestSupport {

class TRegisteredPage {
public:
  explicit TRegisteredPage(const Pages::TPageRecord& Page) : Record(Page), Previous(Pages::Register(Record)) {}
  ~TRegisteredPage() {
    if (Previous != nullptr) Pages::Register(*Previous);
  }
  TRegisteredPage(const TRegisteredPage&) = delete;
  TRegisteredPage& operator=(const TRegisteredPage&) = delete;

  // The copy in the table.
  const Pages::TPageRecord Record;

private:
  const Pages::TPageRecord* Previous;
};

// The program's record of a page with another draw routine.
inline Pages::TPageRecord WithDraw(Pages::TPageNumber Page, void (*Draw)()) {
  Pages::TPageRecord Changed = Pages::Record(Page);
  Changed.Draw = Draw;
  return Changed;
}

} // namespace PageTestSupport
