// The page table and the shell's calls through it.
#include "shell/pages/Pages.h"

#include <array>

#include "shell/Globals.h"
#include "shell/screen/ScreenState.h"

namespace Pages {

// The settings page is made first; the pages that write their sections of config.ini
// when they are freed do so after the settings were saved.
const TPageNumber CreateOrder[DistinctPages] = {
    pgSettings, pgVariables, pgEmpty, pgInfo, pgLoadModule,
    pgPatternEditor, pgInstrumentList, pgSampleList, pgMessageEditor, pgMIDIOutputConfiguration,
    pgMIDIScreen, pgHelp, pgOrderList, pgPalette, pgSampleLibrary,
    pgInstrumentLibrary, pgAbout, pgSampleEditor, pgSystemInfo, pgModularEditor,
};

const TPageNumber DestroyOrder[DistinctPages] = {
    pgSystemInfo, pgModularEditor, pgSampleEditor, pgAbout, pgVariables,
    pgSettings, pgSampleList, pgPatternEditor, pgPalette, pgOrderList,
    pgMIDIOutputConfiguration, pgMIDIScreen, pgMessageEditor, pgSampleLibrary, pgLoadModule,
    pgInstrumentLibrary, pgInstrumentList, pgInfo, pgHelp, pgEmpty,
};

namespace {

using TTable = std::array<const TPageRecord*, PageCount>;

// Built from the program's list at its first use, so that it is complete before any
// frame, key or test reads it.
TTable& Table() {
  static TTable Entries = [] {
    TTable Built{};
    for (const TPageRecord* Page : ProgramPages())
      if (Page != nullptr && Page->Number >= 0 && Page->Number <= LastPage) Built[size_t(Page->Number)] = Page;
    return Built;
  }();
  return Entries;
}

const TPageRecord Blank{};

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
  Place = &Page;
  return Previous;
}

const TPageRecord& Record(TPageNumber Page) {
  const TPageRecord* Found = Page >= 0 && Page <= LastPage ? Table()[size_t(Page)] : nullptr;
  return Found != nullptr ? *Found : Blank;
}

const TPageRecord& Served(int32_t Page) {
  return Record(Page >= 0 && Page <= LastPage ? TPageNumber(Page) : pgLoadModule);
}

void Show(TPageNumber Page) {
  Globals::Page = Page;
  Activate(Page);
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

void CreateControls() { Broadcast(CreateOrder, &TPageRecord::CreateControls); }
void DestroyControls() { Broadcast(DestroyOrder, &TPageRecord::DestroyControls); }
void Idle() { Broadcast(CreateOrder, &TPageRecord::Idle); }
void SongChanged() { Broadcast(CreateOrder, &TPageRecord::SongChanged); }
void SongFormatChanged() { Broadcast(CreateOrder, &TPageRecord::SongFormatChanged); }
void ReadDirectories(bool Rescan) { Broadcast(CreateOrder, &TPageRecord::ReadDirectory, Rescan); }
void ShowPosition(int32_t Order, int32_t Row) { Broadcast(CreateOrder, &TPageRecord::ShowPosition, Order, Row); }
void SlotsRenumbered() { Broadcast(CreateOrder, &TPageRecord::SlotsRenumbered); }

bool HandleKey(const UnitWin32Core::TKeyEvent& Event) {
  if (Globals::Page > LastPage) return false;
  const auto Call = Served(Globals::Page).HandleKey;
  return Call != nullptr && Call(Event);
}

void HandleMouse(int32_t X, int32_t Y, int32_t Code) {
  if (Globals::Page > LastPage) return;
  if (const auto Call = Served(Globals::Page).HandleMouse) Call(X, Y, Code);
}

void Draw() {
  const TPageRecord& Page = Served(Globals::Page);
  if (Page.Draw != nullptr) {
    Page.Draw();
    return;
  }
  Globals::CurrentPageInfo.Title = Page.Title;
  if (!Page.KeepsLastDrawnPage) Globals::LastDrawnPage = Globals::Page;
}

} // namespace Pages
