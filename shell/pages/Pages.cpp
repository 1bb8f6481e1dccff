// The page table and the shell's calls through it.
#include "shell/pages/Pages.h"

#include <array>
#include <iterator>
#include <memory>

#include "shell/Globals.h"
#include "shell/controls/CustomControls.h"
#include "shell/screen/ScreenState.h"

namespace Pages {

// Looks pages up by number in one table of records and passes drawing, input and program events on
// to the routines each record has. CreateControls must run before a page takes input or draws its
// content, since both need its control list. Input goes through BeforeInput, the page's own
// handler, the list and AfterInput in turn, ending early when the page's handler is done with it.
// Program events go to the pages in this order, which also makes the control lists; destroying
// runs backwards.
const TPageNumber CreateOrder[DistinctPages] = {
    pgSettings, pgVariables, pgEmpty, pgInfo, pgLoadModule,
    pgPatternEditor, pgInstrumentList, pgSampleList, pgMessageEditor, pgMIDIOutputConfiguration,
    pgMIDIScreen, pgHelp, pgOrderList, pgPalette, pgSampleLibrary,
    pgInstrumentLibrary, pgAbout, pgSampleEditor, pgSystemInfo, pgModularEditor,
};

namespace {

using TTable = std::array<const TPageRecord*, PageCount>;

// Built from the program's list at its first use, so that it is complete before any
// frame, key or test reads it.
TTable& Table() {
  static TTable Entries = [] {
    TTable Built{};
    // Null records and numbers outside the table are skipped, and of two with the same number the
    // later one stays. ProgramPages must not call back into this table, whose static is still
    // being initialised.
    for (const TPageRecord* Page : ProgramPages())
      if (Page != nullptr && Page->Number >= 0 && Page->Number <= LastPage) Built[size_t(Page->Number)] = Page;
    return Built;
  }();
  return Entries;
}

// Stands in for a number without a record, so Record can return a reference and callers test just
// the routine they want.
const TPageRecord Blank{};

// The control lists by page number; the save page's place stays empty.
std::array<std::unique_ptr<TCustomControlList>, PageCount> Lists;

// The number whose list a page shows.
TPageNumber ListOwner(TPageNumber Page) {
  const int32_t Owner = Record(Page).ControlListOf;
  return Owner >= 0 && Owner <= LastPage ? TPageNumber(Owner) : Page;
}

// Calls a routine of every page that has it, in Order.
template <typename... TArgs>
void Broadcast(const TPageNumber (&Order)[DistinctPages], void (*TPageRecord::*Routine)(TArgs...),
               TArgs... Args) {
  for (TPageNumber Page : Order)
    if (const auto Call = Record(Page).*Routine) Call(Args...);
}

} // namespace

const TPageRecord* Register(const TPageRecord& Page) {
  if (Page.Number < 0 || Page.Number > LastPage) return nullptr;
  const TPageRecord*& Place = Table()[size_t(Page.Number)];
  const TPageRecord* Previous = Place;
  // Keeps the address, so the record must live as long as it is registered. The returned one lets
  // a caller put it back; null means an empty place or a refused number.
  Place = &Page;
  return Previous;
}

const TPageRecord& Record(TPageNumber Page) {
  const TPageRecord* Found = Page >= 0 && Page <= LastPage ? Table()[size_t(Page)] : nullptr;
  return Found != nullptr ? *Found : Blank;
}

const TPageRecord& Served(int32_t Page) {
  // A number off the table is served by the load page, while one inside it without a record gets
  // the blank.
  return Record(Page >= 0 && Page <= LastPage ? TPageNumber(Page) : pgLoadModule);
}

TCustomControlList* ControlList(TPageNumber Page) {
  if (Page < 0 || Page > LastPage) return nullptr;
  return Lists[size_t(ListOwner(Page))].get();
}

void Show(TPageNumber Page, TActivation Activation) {
  // Set first, so the page's Activate already finds itself current.
  Globals::Page = Page;
  if (Activation == WithActivate) Activate(Page);
}

void Activate(TPageNumber Page) {
  if (const auto Call = Record(Page).Activate) Call();
}

void Refresh(TPageNumber Page) {
  if (const auto Call = Record(Page).Refresh) Call();
}

void ReadDirectory(TPageNumber Page, bool Rescan) {
  if (const auto Call = Record(Page).ReadDirectory) Call(Rescan);
}

void CreateControls() {
  for (TPageNumber Page : CreateOrder) CreateControls(Page);
}

void DestroyControls() {
  for (auto Page = std::rbegin(CreateOrder); Page != std::rend(CreateOrder); ++Page) DestroyControls(*Page);
}

void CreateControls(TPageNumber Page) {
  // A page that borrows another's list has nothing to make, and a second call for a made page does
  // nothing.
  if (Page < 0 || Page > LastPage || ListOwner(Page) != Page || Lists[size_t(Page)]) return;
  // Made before the page's routine, which can then reach it through ControlList; destroying keeps
  // the list until the routine is done.
  Lists[size_t(Page)] = std::make_unique<TCustomControlList>();
  if (const auto Call = Record(Page).CreateControls) Call();
}

void DestroyControls(TPageNumber Page) {
  if (Page < 0 || Page > LastPage || ListOwner(Page) != Page || !Lists[size_t(Page)]) return;
  if (const auto Call = Record(Page).DestroyControls) Call();
  Lists[size_t(Page)].reset();
}

void Idle() { Broadcast(CreateOrder, &TPageRecord::Idle); }
void SongChanged() { Broadcast(CreateOrder, &TPageRecord::SongChanged); }
void SongFormatChanged() { Broadcast(CreateOrder, &TPageRecord::SongFormatChanged); }
void EditPositionReset() { Broadcast(CreateOrder, &TPageRecord::EditPositionReset); }
void ReadDirectories(bool Rescan) { Broadcast(CreateOrder, &TPageRecord::ReadDirectory, Rescan); }
void ShowPosition(int32_t Order, int32_t Row) { Broadcast(CreateOrder, &TPageRecord::ShowPosition, Order, Row); }
void SlotsRenumbered() { Broadcast(CreateOrder, &TPageRecord::SlotsRenumbered); }
void ShowSample(int32_t Slot) { Broadcast(CreateOrder, &TPageRecord::ShowSample, Slot); }
void PaletteChanged() { Broadcast(CreateOrder, &TPageRecord::PaletteChanged); }

namespace {

// The record serving Globals::Page when that page takes input: a page up to LastPage
// whose controls are made.
const TPageRecord* TakingInput() {
  // Needed because Served would answer such a number with the load page, which would then get its
  // input.
  if (Globals::Page > LastPage) return nullptr;
  const TPageRecord& Page = Served(Globals::Page);
  return ControlList(Page.Number) != nullptr ? &Page : nullptr;
}

} // namespace

bool HandleKey(const UnitWin32Core::TKeyEvent& Event) {
  const TPageRecord* Current = TakingInput();
  if (Current == nullptr) return false;
  const TPageRecord& Page = *Current;
  if (Page.BeforeInput != nullptr) Page.BeforeInput();
  if (Page.HandleKey != nullptr) {
    const TKeyAnswer Answer = Page.HandleKey(Event);
    // Any answer but PassOn ends here, and then neither the list nor AfterInput runs.
    if (Answer != TKeyAnswer::PassOn) return Answer == TKeyAnswer::Used;
  }
  TCustomControlList* List = ControlList(Page.Number); // as the page's routines left it
  const bool Used = List != nullptr && List->HandleKey(Event);
  if (Page.AfterInput != nullptr) Page.AfterInput();
  if (Used || Page.HandleKeyLeft == nullptr) return Used;
  return Page.HandleKeyLeft(Event);
}

bool HandleMouse(int32_t X, int32_t Y, int32_t Code) {
  const TPageRecord* Current = TakingInput();
  if (Current == nullptr) return false;
  const TPageRecord& Page = *Current;
  if (Page.BeforeInput != nullptr) Page.BeforeInput();
  if (Page.HandleMouse != nullptr && Page.HandleMouse(X, Y, Code)) return true;
  TCustomControlList* List = ControlList(Page.Number); // as the page's routines left it
  const bool Used = List != nullptr && List->HandleMouse(X, Y, Code);
  if (Page.AfterInput != nullptr) Page.AfterInput();
  return Used;
}

namespace {

// Step 3 of the drawing: the page's own, then its list and what shows over it, unless
// the page has nothing to show this time.
void DrawPageAndList(const TPageRecord& Page) {
  if (Page.Draw != nullptr && !Page.Draw()) return;
  if (TCustomControlList* List = ControlList(Page.Number)) List->Draw();
  if (Page.DrawOverList != nullptr) Page.DrawOverList();
}

} // namespace

void Draw() {
  const TPageRecord* Page = &Served(Globals::Page);
  if (Page->Redirect != nullptr) {
    const TPageNumber Instead = Page->Redirect();
    // Followed once: the new page's own Redirect is not asked in this draw.
    if (Instead != Page->Number) {
      Show(Instead, WithoutActivate);
      Page = &Served(Globals::Page);
    }
  }
  Globals::CurrentPageInfo.Title = Page->CurrentTitle != nullptr ? Page->CurrentTitle() : Page->Title;
  if (ControlList(Page->Number) != nullptr) {
    // No routine and a null mutex both mean drawing unlocked. Otherwise the lock covers the page,
    // its list and what lies over it; being recursive, it may be taken again by those routines on
    // this thread.
    if (std::recursive_mutex* Lock = Page->DrawLock != nullptr ? Page->DrawLock() : nullptr) {
      const std::lock_guard<std::recursive_mutex> Guard(*Lock);
      DrawPageAndList(*Page);
    } else {
      DrawPageAndList(*Page);
    }
  }
  // A page with this flag leaves the number of the page drawn before it in place.
  if (!Page->KeepsLastDrawnPage) Globals::LastDrawnPage = Globals::Page;
}

} // namespace Pages
