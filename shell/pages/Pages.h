// The pages of the program as one table: a record per page with its title, its routines
// and the few things the frame and the keys must know of it, indexed by the page numbers
// that Globals::Page holds. The shell reaches every page through this table and names
// pages by the enumeration below; the pages live in editors/ and pages/ and bring their
// records along (pages/PageList.cpp lists them).
//
// The frame does a page's chores: it owns the page's control list (made before the
// page's CreateControls, freed after its DestroyControls), writes the screen's title and
// Globals::LastDrawnPage, draws the list, and gives the list the keys and the mouse. A
// page brings only what it does beyond that: its drawing before and over the list, the
// keys it takes before the list and those the list leaves. Every switch of the current
// page goes through Show; Globals::Page is written nowhere else.
#pragma once
#include <cstdint>
#include <mutex>
#include <span>

#include "shell/core/SettingsTable.h"

class TCustomControlList;

namespace UnitWin32Core {
struct TKeyEvent;
}

namespace Pages {

// The page numbers of Globals::Page. Any other number is served by the module page's
// routines (pgLoadModule), though numbers above LastPage take no input.
enum TPageNumber : int32_t {
  pgEmpty = 0, // shown after a load
  pgInfo = 1,
  pgLoadModule = 2, // the start page
  pgSaveModule = 3, // served by the load page's routines
  pgPatternEditor = 4,
  pgInstrumentList = 5,
  pgSampleList = 6,
  pgMessageEditor = 7,
  pgHelp = 8,
  pgMIDIOutputConfiguration = 9,
  pgMIDIScreen = 10,
  pgOrderList = 11, // order list and channel settings
  pgPalette = 12,
  pgSettings = 13,
  pgVariables = 14, // song variables and directories
  pgSampleLibrary = 15,
  pgInstrumentLibrary = 16,
  pgAbout = 17,
  pgSampleEditor = 18, // a placeholder that no key or menu leads to
  pgSystemInfo = 19,
  pgModularEditor = 20,
};
constexpr int32_t LastPage = pgModularEditor;
constexpr int32_t PageCount = LastPage + 1;

// What a page's own key routine did with a key (TPageRecord::HandleKey).
enum class TKeyAnswer : uint8_t {
  PassOn,  // not the page's: the control list has it next
  Used,    // used: it goes no further
  NotUsed, // not used, and not passed on either: the shell has it as an unused key
};

// One page. A routine left empty is one the page does not have.
//
// Drawing (Pages::Draw), every drawn frame while the page is current:
//   1. Redirect: another page to show in its place is switched to (without its
//      Activate) and drawn instead.
//   2. The title (CurrentTitle, else Title) is written to Globals::CurrentPageInfo.
//   3. While the page's controls are made (between its CreateControls and its
//      DestroyControls), holding DrawLock's lock throughout: Draw, then the control
//      list and DrawOverList, unless Draw answered false (nothing to show).
//   4. Globals::LastDrawnPage := Globals::Page, unless KeepsLastDrawnPage; a page's
//      drawing still sees there the page drawn before it.
// Keys (Pages::HandleKey) and mouse events (Pages::HandleMouse) that no dialog or menu
// took, while the page is current and its controls are made:
//   1. BeforeInput.
//   2. The page's own routine: HandleKey (PassOn gives the key on; Used and NotUsed are
//      the answer), or HandleMouse (true: used, no further).
//   3. The control list, then AfterInput, whether the list used the event or not.
//   4. A key the list did not use goes to HandleKeyLeft, whose answer is the answer.
// Without any of these routines a page is its title, its control list and its chores.
struct TPageRecord {
  TPageNumber Number = pgEmpty;
  // The screen's title while the page is shown; CurrentTitle, where the page has it,
  // names the title instead (the order list names its view).
  const char* Title = "";
  const char* (*CurrentTitle)() = nullptr;
  // A page shown under a second number names the first, whose control list it shows
  // and whose routines make and free it (the save page: the load page); -1: none.
  int32_t ControlListOf = -1;
  // Start-up and shut-down, in CreateOrder and the reverse: the page's control list
  // (ControlList) exists before CreateControls and after DestroyControls.
  void (*CreateControls)() = nullptr;
  void (*DestroyControls)() = nullptr;
  // The page's keys in config.ini, as rows of the settings table: read with the
  // program's settings at start-up, before any page is made, and written with them by
  // each save (shut-down, the settings page's Save). The song variables page's "Save all
  // Preferences" also writes its own rows at once (Globals::SaveConfig (Rows)), leaving
  // every other key as it was. No page opens config.ini itself.
  std::span<const SettingsTable::TSetting> (*Settings)() = nullptr;

  // --- Drawing, in the order above.
  // The page to show in this one's place (the instrument list, for a song without
  // instruments: the sample list); the page's own number: none.
  TPageNumber (*Redirect)() = nullptr;
  // A lock held over the whole drawing (the browsers' row lock, under which their scan
  // threads write the rows the file lists draw).
  std::recursive_mutex* (*DrawLock)() = nullptr;
  // The page's own drawing, before its list; false: the page has nothing to show this
  // time (no song), and nothing more is drawn.
  bool (*Draw)() = nullptr;
  // What shows over the list (play marks, a block template's name).
  void (*DrawOverList)() = nullptr;

  // --- Input, in the order above.
  // The list takes up what it follows (the edit position, the current slot, the song).
  void (*BeforeInput)() = nullptr;
  // The page's own keys and mouse events, before its list.
  TKeyAnswer (*HandleKey)(const UnitWin32Core::TKeyEvent& Event) = nullptr;
  bool (*HandleMouse)(int32_t X, int32_t Y, int32_t Code) = nullptr;
  // The page takes up what the list changed.
  void (*AfterInput)() = nullptr;
  // A key the list left (the browsers' type-ahead, the libraries' note keys).
  bool (*HandleKeyLeft)(const UnitWin32Core::TKeyEvent& Event) = nullptr;

  // After a key or a menu entry switched to the page (Show).
  void (*Activate)() = nullptr;
  // Every frame, whatever page is shown.
  void (*Idle)() = nullptr;
  // The engine made its song, or a load or a clear replaced it: the page shows the new one.
  void (*SongChanged)() = nullptr;
  // A load gave the song its type (called under the engine locks).
  void (*SongFormatChanged)() = nullptr;
  // The page builds again what it shows of the settings, the song or the system.
  void (*Refresh)() = nullptr;
  // A load or a clear put the edit position back at the song's start: the page's
  // cursor and view go there too.
  void (*EditPositionReset)() = nullptr;
  // A file browser lists its directory again (Rescan: every file is identified again).
  void (*ReadDirectory)(bool Rescan) = nullptr;
  // Drawn in every frame: its view moves by itself.
  bool AlwaysRedraw = false;
  // Drawn again whenever the number of playing voices changes.
  bool ShowsVoices = false;
  // Covers the whole screen: drawn before the header, whose rows are cleared over it.
  bool DrawnBeforeHeader = false;
  // Leaves Globals::LastDrawnPage at the page shown before it (help and about).
  bool KeepsLastDrawnPage = false;
  // Another page sent the user to a position of the song (order position, row): the
  // page puts its cursor there.
  void (*ShowPosition)(int32_t Order, int32_t Row) = nullptr;
  // The slots that pattern cells name (samples, or instruments in instrument mode) took
  // other numbers: what the page keeps under the old numbers goes.
  void (*SlotsRenumbered)() = nullptr;
  // Another page sent the user to a sample slot (1..255): the page selects it.
  void (*ShowSample)(int32_t Slot) = nullptr;
  // The palette's colours changed: the page draws again what it keeps drawn in them.
  void (*PaletteChanged)() = nullptr;
};

// Every page of the program, one record each (pages/PageList.cpp).
std::span<const TPageRecord* const> ProgramPages();

// The table starts with ProgramPages. Register puts a record in the place of its
// number (kept by reference: the record must outlive its place) and returns the record
// it replaced; a number outside 0..LastPage changes nothing and returns nullptr.
const TPageRecord* Register(const TPageRecord& Record);
// The record of a page number (an empty one where none is registered).
const TPageRecord& Record(TPageNumber Page);
// The record whose routines serve a value of Globals::Page: its own for 0..LastPage,
// the load page's for any other number.
const TPageRecord& Served(int32_t Page);

// The pages in the order of their creation at start-up (their destruction at shut-down
// goes the other way): every page once, the save page being the load page.
constexpr int32_t DistinctPages = PageCount - 1;
extern const TPageNumber CreateOrder[DistinctPages];

// A page's control list, owned by the table (the save page's is the load page's); nil
// before the page's controls are made and after they are freed.
TCustomControlList* ControlList(TPageNumber Page);

// --- What the shell asks of the pages.

// How Show switches: with the page's Activate (the page keys, most menu entries), or
// without it, where the page is to come back as it was left (the help's Done, a menu
// entry that only switches, the page after a load or a save).
enum TActivation { WithActivate, WithoutActivate };
// Globals::Page := Page, then, WithActivate, the page's Activate.
void Show(TPageNumber Page, TActivation Activation = WithActivate);
void Activate(TPageNumber Page);
void Refresh(TPageNumber Page);
void ReadDirectory(TPageNumber Page, bool Rescan);

// Every page, in CreateOrder (the reverse for DestroyControls): its control list made,
// then its CreateControls; its DestroyControls, then its list freed.
void CreateControls();
void DestroyControls();
// The same for one page (a page whose list exists, or does not, is left alone).
void CreateControls(TPageNumber Page);
void DestroyControls(TPageNumber Page);
void Idle();
void SongChanged();
void SongFormatChanged();
void EditPositionReset();
void ReadDirectories(bool Rescan);
void ShowPosition(int32_t Order, int32_t Row);
void SlotsRenumbered();
void ShowSample(int32_t Slot);
void PaletteChanged();

// The current page's input, in the order above: numbers above LastPage, and pages whose
// controls are not made, take nothing (HandleKey then answers false).
bool HandleKey(const UnitWin32Core::TKeyEvent& Event);
bool HandleMouse(int32_t X, int32_t Y, int32_t Code);
// The current page's drawing, in the order above.
void Draw();

} // namespace Pages
