// The instrument library of page 16: its controls, its three listings, previews and Enter.
#include "pages/library/PageLoadInstrument.h"
#include "pages/library/PageLoadInstrumentControls.h"

#include <mutex>
#include <new>

#include "foundation/EngineFunctionsText.h"
#include "foundation/QuvaStream.h"
#include "pages/library/LibraryLoad.h"
#include "pages/library/LibraryPreview.h"
#include "pages/library/LibrarySlots.h"
#include "shell/Globals.h"
#include "shell/controls/ControlBuilder.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomListBox.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/SongEdit.h"
#include "shell/dialogs/Dialog.h"
#include "shell/screen/GlyphCodes.h"
#include "shell/screen/ScreenDraw.h"
#include "shell/screen/ScreenState.h"
#include "shell/screen/StatusLine.h"
#include "song/EngineInstrumentCopy.h"
#include "song/EngineSoundBank.h"
#include "song/EngineTrack.h"

using BrowserRows::TBrowserRow;

namespace PageLoadInstrument {

bool BankMode = false;

namespace {

// The lists' callbacks.
void OnSelectionChange(TCustomControl* Sender);
void OnFileListEnter(TCustomControl* Sender);
void OnDrawFileItem(TCustomControl* Sender, int32_t Index, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                    int32_t Foreground, int32_t Background, bool Selected, bool Focused);

TControls C;
LibraryBrowser::TLibraryBrowser B;
std::unique_ptr<TEngineInstrumentBank> BankOwner;

const LibraryBrowser::TKindColours Kinds = {DirCache::ftINSTRUMENT, DirCache::ftINSTRUMENTUNKNOWN,
                                            DirCache::ftSOUNDBANK};

// The library song's scratch instrument freed with the samples only it used.
void FreeScratch() {
  TEngineTrack& Library = *B.LibraryTrack;
  if (TEngineInstrument* Scratch = Library.GetInstrument(ScratchSlot)) Scratch->FreeUnsharedSamples(Library);
  Library.Instruments[ScratchSlot].reset();
}

// An instrument's row: its name, how many samples it uses and their size.
TBrowserRow InstrumentRow(const TEngineInstrument* Instrument) {
  TBrowserRow Row;
  Row.FileType = Instrument ? DirCache::ftINSTRUMENT : DirCache::ftINSTRUMENTUNKNOWN;
  if (Instrument) {
    Row.Title = Instrument->Name;
    Row.InfoText = SamplesText(Instrument->CountSamples(*B.LibraryTrack));
    Row.SizeText = BrowserRows::ColumnSizeText(Instrument->GetSamplesSize(*B.LibraryTrack));
  }
  return Row;
}

// Preset Index built into the scratch slot (with its samples); nil when it has no
// regions or does not build, with OutOfMemory set when the memory for it ran out.
TEngineInstrument* BuildPreset(int32_t Index, bool* OutOfMemory = nullptr) {
  FreeScratch();
  if (OutOfMemory) *OutOfMemory = false;
  if (Index < 0 || size_t(Index) >= BankOwner->Presets.size() || BankOwner->Presets[size_t(Index)].RegionCount == 0)
    return nullptr;
  try {
    BankOwner->CreateInstrument(*B.LibraryTrack, ScratchSlot, true, 0, Index);
  } catch (const std::bad_alloc&) {
    FreeScratch();
    if (OutOfMemory) *OutOfMemory = true;
    return nullptr;
  }
  return B.LibraryTrack->GetInstrument(ScratchSlot);
}

void SlotRows(BrowserRows::TRows& Rows) {
  if (BankMode) {
    for (size_t I = 0; I < BankOwner->Presets.size(); ++I) {
      TBrowserRow Row = InstrumentRow(BuildPreset(int32_t(I)));
      if (Row.FileType == DirCache::ftINSTRUMENT) Row.Title = BankOwner->Presets[I].Name;
      Rows.push_back(std::move(Row));
      FreeScratch();
    }
    return;
  }
  for (int32_t Slot = 1; Slot <= 255; ++Slot) Rows.push_back(InstrumentRow(B.LibraryTrack->GetInstrument(Slot)));
}

void List(bool Rescan) { B.ReadDirectory(Rescan, SlotRows); }


// The heights that follow the screen's rows.
void Layout() {
  const int32_t R = Globals::ScreenRows;
  C.FileFrame->Height = R - 13;
  C.FileList->Height = R - 15;
  C.DriveFrame->Height = R - 16;
  C.DriveList->Height = R - 18;
}

// The instrument file whose start File holds read into the scratch slot (an own
// instrument file's chunks from the whole file); nil when it does not load. Throws
// std::bad_alloc when it did not load for want of memory.
TEngineInstrument* LoadScratch(LibraryBrowser::TFileStart& File) {
  FreeScratch();
  auto& Scratch = B.LibraryTrack->Instruments[ScratchSlot];
  Scratch = std::make_unique<TEngineInstrument>(uint32_t(ScratchSlot));
  if (Scratch->LoadFromStream(*B.LibraryTrack, File, ScratchSlot, &File.WholeFile())) return Scratch.get();
  if (Scratch->ShortOfMemory) throw std::bad_alloc();
  return nullptr;
}

// The preview takes the scratch slot's instrument and samples, which are given up.
void Preview(TEngineInstrument* Built) {
  SetPreviewInstrument(Built, true);
  FreeScratch();
}

// Directory mode: the start of the row's file (PreviewBytes at most; an own instrument
// file's instrument and settings wherever they lie) built into the scratch slot and
// previewed, when it is an instrument file or the scan has passed every
// row. A file too large to read, or memory that runs out, says so on the status line.
void PreviewFile(const TBrowserRow& Row) {
  if (Row.FileType != DirCache::ftINSTRUMENT && B.Scan->ScanPending) {
    Preview(nullptr);
    return;
  }
  LibraryBrowser::TFileStart File(B.PathOf(Row.Item), LibraryBrowser::PreviewBytes);
  try {
    Preview(LoadScratch(File));
  } catch (const std::bad_alloc&) {
    Preview(nullptr);
    LibraryBrowser::ShowPreviewOutOfMemory(Row.Item);
  }
  if (File.TooLarge()) Globals::ShowStatusMessage("\"" + Row.Item + "\" is too large to preview", 2000);
}

// Bank mode: preset Index built and previewed; a want of memory says so.
void PreviewPreset(int32_t Index) {
  bool OutOfMemory = false;
  Preview(BuildPreset(Index, &OutOfMemory));
  if (OutOfMemory) LibraryBrowser::ShowPreviewOutOfMemory(BankOwner->Presets[size_t(Index)].Name);
}

// Ends library or bank mode: the library emptied, the preview instrument cleared.
void CloseLibrary() {
  B.CloseLibrary();
  BankMode = false;
  BankOwner->Clear();
  SetPreviewInstrument(nullptr, false);
  List(true);
  OnSelectionChange(C.FileList);
}

// Instrument Slot of the song becomes what Build makes of a copy for it (false when the
// memory ran out or there was nothing to build): built before the engine lock, put in
// under it by exchanges alone, and the slot's old content freed after it. A build that
// fails leaves the slot and the song's samples as they were and says so. The instrument
// list then shows the slot.
template <class TBuild>
void FillTarget(const std::string& Item, int32_t Slot, TBuild Build) {
  if (Slot < 1 || Slot > 255 || !Globals::Track) return;
  TEngineInstrumentCopy Copy;
  bool Built = false, Memory = true;
  try {
    Built = Build(Copy, Slot, Memory);
  } catch (const std::bad_alloc&) {
    Built = false;
    Memory = true;
  }
  if (!Built) {
    LibraryBrowser::ShowLoadFailure(Item, Memory);
    return;
  }
  // A bank's preset is a new instrument; a copy keeps the slot's routing-graph link.
  const bool KeepLink = !BankMode;
  SongEdit::EditSong([&] {
    Copy.PutInto(*Globals::Track, KeepLink);
    return true;
  });
  LibrarySlots::ShowInstrumentList();
}

// A row's name in the messages: the slot's instrument or preset name, else its number.
std::string SlotItem(int32_t Index, const std::string& Name) {
  return EngineFunctions::TrimRight(EngineFunctions::CutAtNull(Name)).empty() ? "Instrument " + std::to_string(Index)
                                                                                : Name;
}

void EnterSlotRow(int32_t Index) {
  if (Index == 0) {
    CloseLibrary();
  } else if (BankMode) {
    if (size_t(Index) > BankOwner->Presets.size()) return;
    FillTarget(SlotItem(Index, BankOwner->Presets[size_t(Index - 1)].Name), LibrarySlots::InstrumentTarget(),
               [Index](TEngineInstrumentCopy& Copy, int32_t Slot, bool& Memory) {
                 // Built in the library song as the song's own type would have it.
                 TEngineTrack& Library = *B.LibraryTrack;
                 const auto Type = Library.TrackType;
                 Library.TrackType = Globals::Track->TrackType;
                 TEngineInstrument* Preset = BuildPreset(Index - 1, &Memory);
                 Library.TrackType = Type;
                 Memory = Memory || Preset != nullptr;
                 const bool Built = Preset && Copy.BuildTaking(*Preset, Library, *Globals::Track, Slot, 1);
                 FreeScratch();
                 return Built;
               });
  } else if (const TEngineInstrument* Source = B.LibraryTrack->GetInstrument(Index)) {
    FillTarget(SlotItem(Index, Source->Name), LibrarySlots::InstrumentTarget(),
               [Source](TEngineInstrumentCopy& Copy, int32_t Slot, bool&) {
                 return Copy.Build(Source, *B.LibraryTrack, *Globals::Track, Slot, 1);
               });
  }
}

// An instrument file being read for a slot of the song as it was at Enter.
std::unique_ptr<LibraryLoad::TPendingLoad<LibraryLoad::TInstrumentLoad>> Pending;

// Enter on an instrument file: read with its samples into a song of its own behind a
// progress box while frames go on (FinishLoad takes it), so that the slot stays as it
// was until the instrument is there.
void LoadInstrumentFile(const std::string& Item) {
  const int32_t Slot = LibrarySlots::InstrumentTarget();
  if (Slot < 1 || Slot > 255 || Pending || !Globals::Track) return;
  LibraryLoad::Begin(Pending, Item, B.PathOf(Item), Slot, Globals::Track->Generation);
}

// Every frame while a load runs: once it is over, the instrument and its samples take
// the slot's place, or the failure is told (a file cut before its sample data is
// refused). A song loaded or made new meanwhile gets nothing.
void FinishLoad() {
  if (!Pending || !LibraryLoad::Ended(Pending->Load.Done(), Pending->Box)) return;
  const auto Done = std::move(Pending);
  TEngineTrack* Loaded = Done->Load.Song.get();
  if (!Loaded || !Globals::Track) {
    if (Done->Load.TooLarge)
      Dialog::ShowTooLargeForASample(Done->Item);
    else
      LibraryBrowser::ShowLoadFailure(Done->Item, Done->Load.OutOfMemory);
    return;
  }
  if (!LibraryLoad::SameSong(Done->Song, "Instrument")) return;
  FillTarget(Done->Item, Done->Slot, [Loaded](TEngineInstrumentCopy& Copy, int32_t Slot, bool&) {
    return Copy.BuildTaking(*Loaded->Instruments[1], *Loaded, *Globals::Track, Slot, 1);
  });
}

// Enter on a bank: the whole file is its wave pool. A bank that does not open says why
// (its memory, or a file that is no bank after all) and the folder's listing stays.
void OpenBank(const std::string& Item) {
  B.KeepLibraryFile(Item);
  bool Loaded = false, Memory = false;
  try {
    TQuvaStream File;
    Loaded = LibraryBrowser::ReadFile(B.PathOf(Item), File) && BankOwner->LoadFromStream(File);
    Memory = !Loaded && BankOwner->ShortOfMemory;
  } catch (const std::bad_alloc&) {
    Memory = true;
  }
  if (!Loaded) {
    BankOwner->Clear();
    LibraryBrowser::ShowLoadFailure(Item, Memory);
    return;
  }
  B.SlotMode = BankMode = true;
  List(true);
}

void EnterFile(const TBrowserRow& Row) {
  if (Row.FileType == DirCache::ftINSTRUMENT) LoadInstrumentFile(Row.Item);
  else if (Row.FileType == DirCache::ftSOUNDBANK) OpenBank(Row.Item);
}

const LibraryBrowser::TLibraryBrowser::TPageCalls Calls = {
    .Page = Pages::pgInstrumentLibrary,
    .SlotRows = SlotRows,
    .SelectionChange = OnSelectionChange,
    .EnterSlot = EnterSlotRow,
    .EnterFile = EnterFile};

void CreateControls() {
  BankMode = false;
  TCustomControlList* L = Pages::ControlList(Pages::pgInstrumentLibrary);
  TControlBuilder Make(*L, OnSelectionChange);
  C.FileFrame = Make.Box({4, 12, 59, 0, 17, 0});
  C.DriveFrame = Make.Box({63, 15, 10, 0, 17, 0});
  static const TLabelRow Labels[] = {{64, 13, "Available"}, {64, 14, "Samples: "}};
  Make.Labels(Labels);
  C.FreeSlots = Make.Label({73, 14, "000"});
  C.FileList = Make.ListBox({5, 13, 57});
  C.FileList->OnDrawItem = OnDrawFileItem;
  C.FileList->OnKey = OnFileListKey;
  C.DriveList = Make.ListBox({64, 16, 8});
  C.FileList->OnEnter = C.DriveList->OnEnter = OnFileListEnter;
  Layout();
  L->Focused = C.FileList;
  BankOwner = std::make_unique<TEngineInstrumentBank>();
  B.Create(LibraryBrowser::InstrumentFileKind, Globals::InstrumentsDirectory, C.FileList, C.DriveList);
}

void DestroyControls() {
  // A load still reading stops at its next block and leaves the song as it is.
  if (Pending) Dialog::Close(Pending->Box);
  Pending.reset();
  B.Destroy();
  BankOwner.reset();
  BankMode = false;
  C = TControls{};
}

// The scan thread writes the rows that the file list draws.
std::recursive_mutex* DrawLock() { return &B.Scan->RowLock; }

bool Draw() {
  int32_t Used = 0;
  if (Globals::Track)
    for (int32_t Slot = 1; Slot <= 255; ++Slot)
      if (const TEngineSample* Sample = Globals::Track->GetSample(Slot); Sample && !Sample->IsEmpty()) ++Used;
  C.FreeSlots->Caption = std::to_string(255 - Used);
  Layout();
  return true;
}

void Idle() {
  B.RedrawOnScan(Pages::pgInstrumentLibrary);
  FinishLoad();
}

} // namespace

TControls& Controls() { return C; }
LibraryBrowser::TLibraryBrowser& Browser() { return B; }
TEngineInstrumentBank* Bank() { return BankOwner.get(); }

bool PlayPreviewNote(int32_t Char) { return LibraryPreview::PlayNote(Char, LibraryPreview::InstrumentPreview); }

void ReadDirectory(bool Rescan) {
  if (C.FileList != nullptr) List(Rescan);
}

std::string SamplesText(int32_t Count) { return Count == 1 ? "1 Sample" : std::to_string(Count) + " Samples"; }

namespace {

void OnSelectionChange(TCustomControl* Sender) {
  const int32_t Index = B.TakeSelection(Sender);
  if (Index < 0) return;
  if (B.SlotMode && Index == 0)
    SetPreviewInstrument(nullptr, false);
  else if (BankMode)
    PreviewPreset(Index - 1);
  else if (B.SlotMode)
    SetPreviewInstrument(B.LibraryTrack->GetInstrument(Index), false);
  else
    PreviewFile(B.RowAt(Index));
  Globals::Redraw = true;
}

} // namespace

void SetPreviewInstrument(TEngineInstrument* Instrument, bool Take) {
  if (!Globals::Track) return;
  // Built before the lock is taken; the old preview is freed after it.
  TEngineInstrumentCopy Copy;
  TEngineTrack& Library = *B.LibraryTrack;
  TEngineTrack& Song = *Globals::Track;
  const bool Built = Take && Instrument ? Copy.BuildTaking(*Instrument, Library, Song, PreviewSlot, PreviewSlot)
                                        : Copy.Build(Instrument, Library, Song, PreviewSlot, PreviewSlot);
  if (!Built) {
    Copy.Build(nullptr, Library, Song, PreviewSlot, PreviewSlot);
    LibraryBrowser::ShowPreviewOutOfMemory(Instrument->Name);
  }
  SongEdit::UnderEngineLock([&] { Copy.PutInto(Song, false); });
}

namespace {

void OnDeleteAnswer(bool Answer) {
  if (Answer) B.DeleteSelected(SlotRows);
}

} // namespace

bool OnFileListKey(TCustomControl*, const UnitWin32Core::TKeyEvent& Event, bool) {
  return B.AskDelete(Event, OnDeleteAnswer);
}

namespace {

void OnFileListEnter(TCustomControl* Sender) {
  if (C.FileList != nullptr && Sender == C.DriveList) BankMode = false; // the drive's folder replaces the bank
  B.Enter(Sender, Calls);
}

// The shared line, then the information and size columns.
void OnDrawFileItem(TCustomControl*, int32_t Index, int32_t X, int32_t Y, int32_t, int32_t, int32_t Foreground,
                    int32_t Background, bool Selected, bool Focused) {
  B.DrawFileLine(Index, X, Y, Foreground, Background, Selected, Focused, Kinds);
  Globals::DrawChar(GlyphCodes::ColumnRule, 44, Y, Background, 2);
  Globals::DrawChar(GlyphCodes::ColumnRule, 55, Y, Background, 2);
  if (Index < 0 || size_t(Index) >= B.Scan->Rows.size()) return;
  const TBrowserRow& Row = B.Scan->Rows[size_t(Index)];
  const int32_t Colour = LibraryBrowser::TLibraryBrowser::NameColour(Row.FileType, Selected, Focused, Kinds);
  const std::string Info = Row.FileType == DirCache::ftLIBRARY     ? LibraryBrowser::Bar(2, "Module")
                           : Row.FileType == DirCache::ftSOUNDBANK ? LibraryBrowser::Bar(3, "Bank")
                                                                   : Row.InfoText;
  Globals::DrawTextClipped(Info, 12, 45, Y, Colour, Background);
  if (Row.FileType == DirCache::ftDIRECTORY) return;
  const std::string Size = B.SlotMode ? Row.SizeText : BrowserRows::ColumnSizeText(uint64_t(Row.FileSize));
  Globals::DrawTextClipped(Size, 6, 56, Y, Colour, Background);
}

} // namespace

const Pages::TPageRecord Record = {.Number = Pages::pgInstrumentLibrary,
                                   .Title = "Instrument Library (Ctrl-F4)",
                                   .CreateControls = CreateControls,
                                   .DestroyControls = DestroyControls,
                                   .DrawLock = DrawLock,
                                   .Draw = Draw,
                                   .HandleKey = LibraryPreview::PageKey<LibraryPreview::InstrumentPreview>,
                                   .HandleKeyLeft = LibraryPreview::PageKeyLeft<LibraryPreview::InstrumentPreview>,
                                   .Idle = Idle,
                                   .ReadDirectory = ReadDirectory};

} // namespace PageLoadInstrument
