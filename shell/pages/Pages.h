// The pages of the program as one table: a record per page with its title, its routines
// and the few things the frame and the keys must know of it, indexed by the page numbers
// that Globals::Page holds. The shell reaches every page through this table and names
// pages by the enumeration below; the pages live in editors/ and pages/ and bring their
// records along (pages/PageList.cpp lists them).
#pragma once
#include <cstdint>
#include <span>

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

// One page. A routine left empty is one the page does not have.
struct TPageRecord {
  TPageNumber Number = pgEmpty;
  // Shown by the frame while the page has no draw routine of its own.
  const char* Title = "";
  // Start-up and shut-down, in the orders of CreateOrder and DestroyOrder.
  void (*CreateControls)() = nullptr;
  void (*DestroyControls)() = nullptr;
  // While the page is current: every drawn frame (setting Globals::CurrentPageInfo and
  // Globals::LastDrawnPage), and the keys (answering whether the key was used) and the
  // mouse events that no dialog or menu took.
  void (*Draw)() = nullptr;
  bool (*HandleKey)(const UnitWin32Core::TKeyEvent& Event) = nullptr;
  void (*HandleMouse)(int32_t X, int32_t Y, int32_t Code) = nullptr;
  // After a key or a menu entry switched to the page.
  void (*Activate)() = nullptr;
  // Every frame, whatever page is shown.
  void (*Idle)() = nullptr;
  // The engine made its song, or a load or a clear replaced it: the page shows the new one.
  void (*SongChanged)() = nullptr;
  // A load gave the song its type (called under the engine locks).
  void (*SongFormatChanged)() = nullptr;
  // The page builds again what it shows of the settings, the song or the system.
  void (*Refresh)() = nullptr;
  // A file browser lists its directory again (Rescan: every file is identified again).
  void (*ReadDirectory)(bool Rescan) = nullptr;
  // Drawn in every frame: its view moves by itself.
  bool AlwaysRedraw = false;
  // Drawn again whenever the number of playing voices changes.
  bool ShowsVoices = false;
  // Covers the whole screen: drawn before the header, whose rows are cleared over it.
  bool DrawnBeforeHeader = false;
  // Leaves Globals::LastDrawnPage at the page shown before it (help and about; the
  // title-only drawing keeps to this, a draw routine of the page's own does so itself).
  bool KeepsLastDrawnPage = false;
  // Another page sent the user to a position of the song (order position, row): the
  // page puts its cursor there.
  void (*ShowPosition)(int32_t Order, int32_t Row) = nullptr;
  // The slots that pattern cells name (samples, or instruments in instrument mode) took
  // other numbers: what the page keeps under the old numbers goes.
  void (*SlotsRenumbered)() = nullptr;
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

// The pages in the order of their creation at start-up and of their destruction at
// shut-down: every page once, the save page being the load page.
constexpr int32_t DistinctPages = PageCount - 1;
extern const TPageNumber CreateOrder[DistinctPages];
extern const TPageNumber DestroyOrder[DistinctPages];

// --- What the shell asks of the pages.

// Globals::Page := Page, then the page's Activate.
void Show(TPageNumber Page);
void Activate(TPageNumber Page);
void Refresh(TPageNumber Page);
void ReadDirectory(TPageNumber Page, bool Rescan);

// Every page, in CreateOrder (DestroyOrder for DestroyControls).
void CreateControls();
void DestroyControls();
void Idle();
void SongChanged();
void SongFormatChanged();
void ReadDirectories(bool Rescan);
void ShowPosition(int32_t Order, int32_t Row);
void SlotsRenumbered();

// The current page's input: pages without the routine, and numbers above LastPage,
// take nothing (HandleKey then answers false).
bool HandleKey(const UnitWin32Core::TKeyEvent& Event);
void HandleMouse(int32_t X, int32_t Y, int32_t Code);
// The current page's drawing: its draw routine, or its title alone.
void Draw();

} // namespace Pages
