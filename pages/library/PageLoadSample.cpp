// The sample library of page 15: its controls, previews and Enter.
#include "pages/library/PageLoadSample.h"
#include "pages/library/PageLoadSampleControls.h"

#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <span>

#include "foundation/QuvaStream.h"
#include "pages/library/LibraryBrowser.h"
#include "pages/library/LibraryLoad.h"
#include "pages/library/LibraryPreview.h"
#include "pages/library/LibrarySlots.h"
#include "pages/shared/SampleWaveform.h"
#include "shell/Globals.h"
#include "shell/controls/ControlBuilder.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomListBox.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/SongEdit.h"
#include "shell/dialogs/Dialog.h"
#include "shell/screen/Font.h"
#include "shell/screen/GlyphCodes.h"
#include "shell/screen/ScreenState.h"
#include "shell/screen/StatusLine.h"
#include "song/EngineTrack.h"

using BrowserRows::TBrowserRow;

namespace PageLoadSample {

namespace {

// The lists' callbacks.
void OnSelectionChange(TCustomControl* Sender);
void OnFileListEnter(TCustomControl* Sender);
void OnDrawFileItem(TCustomControl* Sender, int32_t Index, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                    int32_t Foreground, int32_t Background, bool Selected, bool Focused);

TControls C;
LibraryBrowser::TLibraryBrowser B;

TCustomControlList* ControlList() { return Pages::ControlList(Pages::pgSampleLibrary); }

const LibraryBrowser::TKindColours Kinds = {DirCache::ftSAMPLE, DirCache::ftSAMPLEUNKNOWN, DirCache::ftUNKNOWN};

// The samples of the opened module, slot by slot.
void SampleSlotRows(BrowserRows::TRows& Rows) {
  for (int32_t Slot = 1; Slot <= 255; ++Slot) {
    const TEngineSample* Sample = B.LibraryTrack->GetSample(Slot);
    TBrowserRow Row;
    Row.FileType = Sample ? DirCache::ftSAMPLE : DirCache::ftSAMPLEUNKNOWN;
    Row.Title = Sample ? Sample->Name : "";
    Rows.push_back(std::move(Row));
  }
}

void List(bool Rescan) { B.ReadDirectory(Rescan, SampleSlotRows); }

// A display-only slider or toggle: not focusable, disabled.
template <class TControl> TControl* Display(TControl* Control) {
  Control->TabStop = false;
  Control->Enabled = false;
  return Control;
}

TCustomThumbbar* Slider(TControlBuilder& Make, int32_t Row, int32_t Min, int32_t Max) {
  return Display(Make.Slider({63, Row, 9}, Min, Max));
}

void CreateFrames(TControlBuilder& Make) {
  const int32_t R = Globals::ScreenRows;
  const TBoxRow Frames[] = {{4, 12, 41, R - 13, 17, 0}, {45, 12, 10, 12, 17, 0}, {63, 12, 15, 12, 17, 0},
                            {45, 24, 33, 6, 1, 0},      {45, 30, 33, 25, 1, 2}, {62, 32, 11, 4, 1, 0},
                            {62, 36, 11, 4, 1, 0},      {62, 40, 11, 6, 1, 0},  {62, 46, 11, 4, 1, 0},
                            {62, 50, 14, 3, 1, 0}};
  C.FileFrame = Make.Box(Frames[0]);
  Make.Boxes(std::span(Frames).subspan(1));
}

// The preview slot, made empty when missing, before its waveform is drawn.
void MakePreviewSlot() {
  if (Globals::Track)
    SongEdit::UnderEngineLock([] { LibrarySlots::PreviewSample(*Globals::Track, PreviewSlot); });
}

void CreateLists(TControlBuilder& Make) {
  C.FileList = Make.ListBox({5, 13, 39, Globals::ScreenRows - 15});
  C.FileList->OnDrawItem = OnDrawFileItem;
  C.FileList->OnChange = OnSelectionChange;
  C.FileList->OnKey = OnFileListKey;
  C.FileList->OnEnter = OnFileListEnter;
  C.DriveList = Make.ListBox({46, 13, 8, 10});
  C.DriveList->OnEnter = OnFileListEnter;
  C.Waveform = new TSampleWaveformView(ControlList());
  C.Waveform->X = 46;
  C.Waveform->Y = 25;
  C.Waveform->Width = 31;
  C.Waveform->Height = 4;
  C.Waveform->Slot = [] { return PreviewSlot; };
  C.Waveform->BeforeRedraw = MakePreviewSlot;
}

void CreateValues(TControlBuilder& Make) {
  static const TLabelRow Labels[] = {
      {55, 13, "Filename"},       {58, 14, "Speed"},         {59, 15, "Loop"},          {56, 16, "LoopBeg"},
      {56, 17, "LoopEnd"},        {56, 18, "SusLoop"},       {56, 19, "SusLBeg"},       {56, 20, "SusLEnd"},
      {56, 21, "Quality"},        {57, 22, "Length"},        {48, 33, "Default Volume"}, {49, 34, "Global Volume"},
      {52, 37, "Pan Active"},     {51, 38, "Default Pan"},   {50, 41, "Vibrato Type"},  {49, 42, "Vibrato Speed"},
      {49, 43, "Vibrato Depth"},  {50, 44, "Vibrato Rate"},  {49, 47, "Relative Note"}, {54, 48, "FineTune"},
      {52, 51, "Resampling"}};
  Make.Labels(Labels);
  TCustomText** Texts[] = {&C.FileName, &C.Speed,   &C.Loop,    &C.LoopBeg, &C.LoopEnd,
                           &C.SusLoop,  &C.SusLBeg, &C.SusLEnd, &C.Quality, &C.Length};
  for (int32_t I = 0; I < 10; ++I) *Texts[I] = Make.Label({64, 13 + I, "", 13, 2, 0});
  C.DefaultVolume = Slider(Make, 33, 0, 64);
  C.GlobalVolume = Slider(Make, 34, 0, 64);
  C.PanActive = Display(Make.Place(new TCustomToggle(ControlList()), {63, 37, 9}));
  C.DefaultPan = Slider(Make, 38, 0, 64);
  C.VibratoType = Display(Make.Label({63, 41, "", 9, 2, 0}));
  C.VibratoSpeed = Slider(Make, 42, 0, 64);
  C.VibratoDepth = Slider(Make, 43, 0, 32);
  C.VibratoRate = Slider(Make, 44, 0, 255);
  C.RelativeNote = Slider(Make, 47, -128, 127);
  C.FineTune = Slider(Make, 48, -128, 127);
  C.Resampling = Display(Make.Label({63, 51, "", 12, 2, 0}));
}

// The vibrato waveform's picture, as the sample list's buttons show it: sine, square,
// ramp down (the ramp up mirrored), ramp up.
void ShowVibratoType(uint8_t Type) {
  static const char* const Glyphs[4] = {GlyphCodes::SineCaption, GlyphCodes::SquareCaption,
                                        GlyphCodes::RampDownMirroredCaption, GlyphCodes::RampUpCaption};
  C.VibratoType->Caption = Type < 4 ? Glyphs[Type] : Type == 4 ? "Random" : "";
  C.VibratoType->Mirrored = Type == 2;
}

void ShowValues(const TEngineSample* S) {
  const auto Number = [S](int64_t Value) { return S ? std::to_string(Value) : std::string(); };
  C.FileName->Caption = S ? S->FileName : "";
  C.Speed->Caption = Number(S ? S->C5Speed : 0);
  C.Loop->Caption = S ? LoopModeText(S->Loop, S->LoopPingPong, S->LoopBackward) : "";
  C.LoopBeg->Caption = Number(S ? S->LoopStart : 0);
  C.LoopEnd->Caption = Number(S ? S->LoopEnd : 0);
  C.SusLoop->Caption = S ? LoopModeText(S->SustainLoop, S->SustainLoopPingPong, S->SustainLoopBackward) : "";
  C.SusLBeg->Caption = Number(S ? S->SustainLoopStart : 0);
  C.SusLEnd->Caption = Number(S ? S->SustainLoopEnd : 0);
  C.Quality->Caption = QualityText(S);
  C.Length->Caption = Number(S ? S->Length : 0);
  C.DefaultVolume->Value = S ? S->Volume / 4 : 0;
  C.GlobalVolume->Value = S ? S->GlobalVolume : 0;
  C.PanActive->Checked = S && S->PanningActive;
  C.DefaultPan->Value = S ? S->Panning / 4 : 0;
  ShowVibratoType(S ? S->VibratoType : 255);
  C.VibratoSpeed->Value = S ? S->VibratoSpeed : 0;
  C.VibratoDepth->Value = S ? S->VibratoDepth : 0;
  C.VibratoRate->Value = S ? S->VibratoRate : 0;
  C.RelativeNote->Value = S ? S->RelativeNote : 0;
  C.FineTune->Value = S ? S->FineTune : 0;
  C.Resampling->Caption = S ? ResamplingText(S->ResamplingMethod) : "";
}

// Directory mode: the start of the row's file (PreviewBytes at most) read into a sample
// of its own, when it is a sample file or the scan has passed every row; a WAV file's
// loops and settings are read wherever they lie in the file. A file too
// large to read says so in place of its quality; running out of memory leaves the
// preview empty and says so on the status line.
void PreviewFile(const TBrowserRow& Row) {
  if (Row.FileType != DirCache::ftSAMPLE && B.Scan->ScanPending) {
    ShowSampleInfo(nullptr);
    return;
  }
  LibraryBrowser::TFileStart File(B.PathOf(Row.Item), LibraryBrowser::PreviewBytes);
  try {
    TEngineSample Sample(0);
    ShowSampleInfo(Sample.LoadFromStream(File, TEngineSample::TFileExtent::Start, &File.WholeFile()) ? &Sample
                                                                                                      : nullptr);
  } catch (const std::bad_alloc&) {
    ShowSampleInfo(nullptr);
    LibraryBrowser::ShowPreviewOutOfMemory(Row.Item);
  }
  if (File.TooLarge()) C.Quality->Caption = "Too large";
}

// A sample file being read for a slot of the song as it was at Enter.
std::unique_ptr<LibraryLoad::TPendingLoad<LibraryLoad::TSampleLoad>> Pending;

// Enter on a sample file: what the song cannot hold is refused at once, saying why;
// the rest is read into a sample of its own behind a progress box while frames go on
// (FinishLoad takes it), so that the slot stays as it was until the sample is there.
void LoadSampleFile(const std::string& Item) {
  const int32_t Slot = LibrarySlots::SampleTarget();
  if (Slot < 1 || Slot > 255 || Pending || !Globals::Track) return;
  const std::string Path = B.PathOf(Item);
  const LibraryLoad::TCheck Check = LibraryLoad::Check(Path, LibraryLoad::MemoryProbe());
  if (Check.Verdict == LibraryLoad::TVerdict::TooLong) {
    Dialog::ShowMessage(LibraryLoad::TooLongText(Item));
    return;
  }
  if (Check.Verdict == LibraryLoad::TVerdict::NoMemory) {
    Dialog::ShowMessage(LibraryLoad::NoMemoryText(Item, Check.Needed, Check.Available));
    return;
  }
  LibraryLoad::Begin(Pending, Item, Path, Slot, Globals::Track->Generation);
}

// Every frame while a load runs: once its thread is done and its progress box is on top
// again (a dialog opened over it is answered first), the box closes and the sample takes
// the slot's place, or the failure is told. A song loaded or made new meanwhile gets
// nothing: the sample was for the song it replaced.
void FinishLoad() {
  if (!Pending || !LibraryLoad::Ended(Pending->Load.Done(), Pending->Box)) return;
  const auto Done = std::move(Pending);
  std::unique_ptr<TEngineSample> Loaded = std::move(Done->Load.Sample);
  if (!Loaded || !Globals::Track) {
    LibraryBrowser::ShowLoadFailure(Done->Item, Done->Load.OutOfMemory);
    return;
  }
  if (!LibraryLoad::SameSong(Done->Song, "Sample")) return;
  // A WAV file names the slot it is loaded into.
  if (LibraryBrowser::IsWAVFile(Done->Path)) Loaded->FileName = Done->Item;
  SongEdit::EditSong([&] {
    LibrarySlots::ReplaceSample(*Globals::Track, Done->Slot, *Loaded);
    return true;
  });
  Loaded.reset(); // the slot's old content, freed outside the lock
  LibrarySlots::ShowSampleList();
}

// Enter on a slot of the opened module: copied into the sample list's slot. A copy
// that cannot be made for want of memory leaves the slot and the song as they were and
// says so, as a failed load of a file does.
void CopyLibrarySample(int32_t Index) {
  const int32_t Slot = LibrarySlots::SampleTarget();
  const TEngineSample* Source = B.LibraryTrack->GetSample(Index);
  if (Slot < 1 || Slot > 255 || !Source) return;
  // The copy is made before the lock is taken, the slot's old content freed after.
  TEngineSample Copy{uint32_t(Slot)};
  if (!Copy.Assign(Source)) {
    LibraryBrowser::ShowLoadFailure(B.LibraryFileName, true);
    return;
  }
  SongEdit::EditSong([&] {
    LibrarySlots::ReplaceSample(*Globals::Track, Slot, Copy);
    return true;
  });
  LibrarySlots::ShowSampleList();
}

// Enter on ".." of a slot listing: back to the folder, the preview emptied.
void CloseLibrary() {
  B.CloseLibrary();
  ShowSampleInfo(nullptr);
  List(true);
  OnSelectionChange(C.FileList);
}

// Enter on a slot listing's row: ".." closes the module, a slot is copied.
void EnterSlot(int32_t Index) {
  if (Index == 0) CloseLibrary();
  else CopyLibrarySample(Index);
}

void EnterFile(const TBrowserRow& Row) {
  if (Row.FileType == DirCache::ftSAMPLE) LoadSampleFile(Row.Item);
}

// A file of 2 GiB or more reads as empty, so the scan could not tell what it is: it is
// more than a sample holds, whatever it is.
bool EnterUnknown(const TBrowserRow& Row) {
  if (LibraryLoad::Check(B.PathOf(Row.Item), LibraryLoad::MemoryProbe()).Verdict != LibraryLoad::TVerdict::TooLong)
    return false;
  Dialog::ShowMessage(LibraryLoad::TooLongText(Row.Item));
  return true;
}

const LibraryBrowser::TLibraryBrowser::TPageCalls Calls = {
    .Page = Pages::pgSampleLibrary,
    .SlotRows = SampleSlotRows,
    .SelectionChange = OnSelectionChange,
    .EnterSlot = EnterSlot,
    .EnterFile = EnterFile,
    .EnterUnknown = EnterUnknown};

void CreateControls() {
  TControlBuilder Make(*ControlList(), nullptr);
  CreateFrames(Make);
  CreateLists(Make);
  CreateValues(Make);
  ShowValues(nullptr);
  ControlList()->Focused = C.FileList;
  B.Create(LibraryBrowser::SampleFileKind, Globals::SamplesDirectory, C.FileList, C.DriveList);
}

void DestroyControls() {
  // A load still reading stops at its next block and leaves the song as it is.
  if (Pending) Dialog::Close(Pending->Box);
  Pending.reset();
  B.Destroy();
  C = TControls{};
}

// The scan thread writes the rows that the file list draws.
std::recursive_mutex* DrawLock() { return &B.Scan->RowLock; }

bool Draw() {
  C.FileFrame->Height = Globals::ScreenRows - 13;
  C.FileList->Height = Globals::ScreenRows - 15;
  return true;
}

void Idle() {
  B.RedrawOnScan(Pages::pgSampleLibrary);
  FinishLoad();
}

} // namespace

TControls& Controls() { return C; }
LibraryBrowser::TLibraryBrowser& Browser() { return B; }

bool PlayPreviewNote(int32_t Char) { return LibraryPreview::PlayNote(Char, LibraryPreview::SamplePreview); }

void ReadDirectory(bool Rescan) {
  if (C.FileList != nullptr) List(Rescan);
}

std::string LoopModeText(bool On, bool PingPong, bool Backwards) {
  if (!On || (PingPong && Backwards)) return "Off";
  return PingPong ? "On Ping Pong" : Backwards ? "On Backwards" : "On Forwards";
}

std::string QualityText(const TEngineSample* Sample) {
  if (!Sample || Sample->DataSize == 0) return "No sample";
  return std::string(Sample->Float ? "IEEE " : "") + std::to_string(Sample->Bits) + " Bit " +
         (Sample->Channels == 2 ? "Stereo" : "Mono");
}

std::string ResamplingText(uint8_t Mode) {
  static const char* const Names[13] = {"Default",       "Nearest",      "Linear",        "Cubic Spline",
                                        "Polyphase Fir", "Fast SINC 8",  "Fast SINC 16",  "Fast SINC 32",
                                        "Fast SINC 64",  "Fast SINC 128", "Fast SINC 256", "Fast SINC 512",
                                        "Fast SINC 1024"};
  return Mode < 13 ? Names[Mode] : "";
}

namespace {

// Previews the file list's selected row.
void OnSelectionChange(TCustomControl* Sender) {
  const int32_t Index = B.TakeSelection(Sender);
  if (Index < 0) return;
  if (B.SlotMode)
    ShowSampleInfo(Index == 0 ? nullptr : B.LibraryTrack->GetSample(Index));
  else
    PreviewFile(B.RowAt(Index));
  Globals::Redraw = true;
}

} // namespace

void ShowSampleInfo(const TEngineSample* Sample) {
  if (C.FileName != nullptr) ShowValues(Sample);
  if (!Globals::Track) return;
  // Made before the lock is taken; the old preview is freed after.
  TEngineSample Preview{uint32_t(PreviewSlot)};
  if (Sample) Preview.Assign(Sample);
  Preview.Prepare(true);
  SongEdit::UnderEngineLock([&Preview] { LibrarySlots::ReplaceSample(*Globals::Track, PreviewSlot, Preview); });
  if (C.Waveform != nullptr) C.Waveform->Invalidate();
}

namespace {

// The waveform is kept drawn: a new palette draws it again in the new colours.
void InvalidateWaveform() {
  if (C.Waveform != nullptr) C.Waveform->Invalidate();
}

void OnDeleteAnswer(bool Answer) {
  if (Answer) B.DeleteSelected(SampleSlotRows);
}

} // namespace

bool OnFileListKey(TCustomControl*, const UnitWin32Core::TKeyEvent& Event, bool) {
  return B.AskDelete(Event, OnDeleteAnswer);
}

namespace {

void OnFileListEnter(TCustomControl* Sender) { B.Enter(Sender, Calls); }

void OnDrawFileItem(TCustomControl*, int32_t Index, int32_t X, int32_t Y, int32_t, int32_t, int32_t Foreground,
                    int32_t Background, bool Selected, bool Focused) {
  B.DrawFileLine(Index, X, Y, Foreground, Background, Selected, Focused, Kinds);
}

} // namespace

const Pages::TPageRecord Record = {.Number = Pages::pgSampleLibrary,
                                   .Title = "Sample Library (Ctrl-F3)",
                                   .CreateControls = CreateControls,
                                   .DestroyControls = DestroyControls,
                                   .DrawLock = DrawLock,
                                   .Draw = Draw,
                                   .HandleKey = LibraryPreview::PageKey<LibraryPreview::SamplePreview>,
                                   .HandleKeyLeft = LibraryPreview::PageKeyLeft<LibraryPreview::SamplePreview>,
                                   .Idle = Idle,
                                   .ReadDirectory = ReadDirectory,
                                   .AlwaysRedraw = true,
                                   .ShowsVoices = true,
                                   .PaletteChanged = InvalidateWaveform};

} // namespace PageLoadSample
