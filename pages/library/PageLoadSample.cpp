// The sample library of page 15: its controls, previews and Enter.
#include "pages/library/PageLoadSample.h"
#include "pages/library/PageLoadSampleControls.h"

#include <mutex>

#include "foundation/QuvaStream.h"
#include "pages/library/LibraryBrowser.h"
#include "pages/library/LibraryPreview.h"
#include "pages/library/LibrarySlots.h"
#include "pages/samplelist/SampleWaveform.h"
#include "shell/Globals.h"
#include "shell/controls/CustomCanvas.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomListBox.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/dialogs/Dialog.h"
#include "shell/screen/Font.h"
#include "shell/screen/GlyphCodes.h"
#include "shell/screen/ScreenState.h"
#include "shell/screen/gl/Textures.h"
#include "song/EngineTrack.h"

using BrowserRows::TBrowserRow;

namespace PageLoadSample {

std::unique_ptr<TTexture> WaveTexture;
TPixelImage WaveImage;
TPixelRect WaveRect{0, 0, 248, 32};
uint8_t RecreateTexture = 1;
bool RedrawWaveform = true;

namespace {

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

TCustomText* ValueText(int32_t Row) { return CustomControls::CreateText(ControlList(), 64, Row, 13, "", 2, 0); }

// A display-only slider or toggle: not focusable, disabled.
template <class TControl>
TControl* Display(TControl* Control, int32_t Row, int32_t Width) {
  Control->X = 63;
  Control->Y = Row;
  Control->Width = Width;
  Control->Height = 1;
  Control->TabStop = false;
  Control->Enabled = false;
  return Control;
}

TCustomThumbbar* Slider(int32_t Row, int32_t Min, int32_t Max) {
  auto* Bar = Display(new TCustomThumbbar(ControlList()), Row, 9);
  Bar->Min = Min;
  Bar->Max = Max;
  return Bar;
}

void CreateFrames() {
  TCustomControlList* L = ControlList();
  struct TFrame {
    int32_t X, Y, Width, Height, Style, Fill;
  };
  const int32_t R = Globals::ScreenRows;
  const TFrame Frames[] = {{4, 12, 41, R - 13, 17, 0}, {45, 12, 10, 12, 17, 0}, {63, 12, 15, 12, 17, 0},
                           {45, 24, 33, 6, 1, 0},      {45, 30, 33, 25, 1, 2}, {62, 32, 11, 4, 1, 0},
                           {62, 36, 11, 4, 1, 0},      {62, 40, 11, 6, 1, 0},  {62, 46, 11, 4, 1, 0},
                           {62, 50, 14, 3, 1, 0}};
  for (const TFrame& F : Frames) {
    TCustomBox* Box = CustomControls::CreateBox(L, F.X, F.Y, F.Width, F.Height, F.Style, F.Fill);
    if (!C.FileFrame) C.FileFrame = Box;
  }
}

void CreateLists() {
  C.FileList = new TCustomListBox(ControlList());
  C.FileList->X = 5;
  C.FileList->Y = 13;
  C.FileList->Width = 39;
  C.FileList->Height = Globals::ScreenRows - 15;
  C.FileList->OnDrawItem = OnDrawFileItem;
  C.FileList->OnChange = OnSelectionChange;
  C.FileList->OnKey = OnFileListKey;
  C.FileList->OnEnter = OnFileListEnter;
  C.DriveList = new TCustomListBox(ControlList());
  C.DriveList->X = 46;
  C.DriveList->Y = 13;
  C.DriveList->Width = 8;
  C.DriveList->Height = 10;
  C.DriveList->OnEnter = OnFileListEnter;
  C.Waveform = new TCustomCanvas(ControlList());
  C.Waveform->X = 46;
  C.Waveform->Y = 25;
  C.Waveform->Width = 31;
  C.Waveform->Height = 4;
  C.Waveform->RepaintFlag = &RecreateTexture;
}

void CreateValues() {
  TCustomControlList* L = ControlList();
  struct TLabel {
    const char* Caption;
    int32_t X, Y;
  };
  static const TLabel Labels[] = {
      {"Filename", 55, 13},       {"Speed", 58, 14},         {"Loop", 59, 15},          {"LoopBeg", 56, 16},
      {"LoopEnd", 56, 17},        {"SusLoop", 56, 18},       {"SusLBeg", 56, 19},       {"SusLEnd", 56, 20},
      {"Quality", 56, 21},        {"Length", 57, 22},        {"Default Volume", 48, 33}, {"Global Volume", 49, 34},
      {"Pan Active", 52, 37},     {"Default Pan", 51, 38},   {"Vibrato Type", 50, 41},  {"Vibrato Speed", 49, 42},
      {"Vibrato Depth", 49, 43},  {"Vibrato Rate", 50, 44},  {"Relative Note", 49, 47}, {"FineTune", 54, 48},
      {"Resampling", 52, 51}};
  for (const TLabel& Label : Labels) CustomControls::CreateText(L, Label.X, Label.Y, 0, Label.Caption, 0, 2);
  TCustomText** Texts[] = {&C.FileName, &C.Speed,   &C.Loop,    &C.LoopBeg, &C.LoopEnd,
                           &C.SusLoop,  &C.SusLBeg, &C.SusLEnd, &C.Quality, &C.Length};
  for (int32_t I = 0; I < 10; ++I) *Texts[I] = ValueText(13 + I);
  C.DefaultVolume = Slider(33, 0, 64);
  C.GlobalVolume = Slider(34, 0, 64);
  C.PanActive = Display(new TCustomToggle(L), 37, 9);
  C.DefaultPan = Slider(38, 0, 64);
  C.VibratoType = Display(CustomControls::CreateText(L, 63, 41, 9, "", 2, 0), 41, 9);
  C.VibratoSpeed = Slider(42, 0, 64);
  C.VibratoDepth = Slider(43, 0, 32);
  C.VibratoRate = Slider(44, 0, 255);
  C.RelativeNote = Slider(47, -128, 127);
  C.FineTune = Slider(48, -128, 127);
  C.Resampling = Display(CustomControls::CreateText(L, 63, 51, 12, "", 2, 0), 51, 12);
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

// Directory mode: the row's file read into a sample of its own, when it is a sample
// file or the scan has passed every row.
void PreviewFile(const TBrowserRow& Row) {
  const bool Try = Row.FileType == DirCache::ftSAMPLE || !B.Scan->ScanPending;
  TQuvaStream Memory;
  TEngineSample Sample(0);
  if (Try && LibraryBrowser::ReadFile(B.PathOf(Row.Item), Memory) && Sample.LoadFromStream(Memory))
    ShowSampleInfo(&Sample);
  else
    ShowSampleInfo(nullptr);
}

// Enter on a sample file: loaded into the sample list's slot, which then shows it.
void LoadSampleFile(const std::string& Item) {
  const int32_t Slot = LibrarySlots::SampleTarget();
  if (Slot < 1 || Slot > 255) return;
  const std::string Path = B.PathOf(Item);
  TQuvaStream Memory;
  const bool Read = LibraryBrowser::ReadFile(Path, Memory);
  bool Loaded = false;
  {
    Globals::TSoundLock Lock;
    TEngineSample& Target = LibrarySlots::PrepareSample(*Globals::Track, Slot);
    Loaded = Read && Target.LoadFromStream(Memory);
    if (Loaded) {
      Target.Prepare(true);
      if (LibraryBrowser::IsWAVFile(Path)) Target.FileName = Item;
    }
    Globals::Track->Modified = true; // also a failed load: the slot was cleared
  }
  if (Loaded) LibrarySlots::ShowSampleList();
}

// Enter on a slot of the opened module: copied into the sample list's slot.
void CopyLibrarySample(int32_t Index) {
  const int32_t Slot = LibrarySlots::SampleTarget();
  const TEngineSample* Source = B.LibraryTrack->GetSample(Index);
  if (Slot < 1 || Slot > 255 || !Source) return;
  {
    Globals::TSoundLock Lock;
    TEngineSample& Target = LibrarySlots::PrepareSample(*Globals::Track, Slot);
    Target.Assign(Source);
    Target.Prepare(true);
    Globals::Track->Modified = true;
  }
  LibrarySlots::ShowSampleList();
}

// Enter on ".." of a slot listing: back to the folder, the preview emptied.
void CloseLibrary() {
  B.CloseLibrary();
  ShowSampleInfo(nullptr);
  List(true);
  OnSelectionChange(C.FileList);
}

void EnterFileRow() {
  const int32_t Index = C.FileList->ItemIndex;
  const TBrowserRow Row = B.RowAt(Index);
  if (Index < 0 || size_t(Index) >= C.FileList->Items.size()) return;
  if (B.SlotMode) {
    if (Index == 0) CloseLibrary();
    else CopyLibrarySample(Index);
    return;
  }
  if (B.Scan->Unchecked(Index)) return; // the scan has not told what it is yet
  switch (Row.FileType) {
  case DirCache::ftSAMPLE: LoadSampleFile(Row.Item); break;
  case DirCache::ftLIBRARY:
    if (B.OpenLibrary(Row.Item)) List(true);
    break;
  case DirCache::ftDIRECTORY:
    B.EnterFolder(Row.Item, SampleSlotRows);
    OnSelectionChange(C.FileList);
    break;
  case DirCache::ftUNKNOWN: Dialog::ShowInvalidModule(Row.Item); break;
  default: break;
  }
}

void CreateControls() {
  CreateFrames();
  CreateLists();
  CreateValues();
  ShowValues(nullptr);
  WaveTexture.reset();
  RecreateTexture = 1;
  RedrawWaveform = true;
  WaveRect = {0, 0, C.Waveform->Width * FontMetrics::CharWidth, C.Waveform->Height * FontMetrics::CharHeight};
  ControlList()->Focused = C.FileList;
  B.Create(LibraryBrowser::SampleFileKind, Globals::SamplesDirectory, C.FileList, C.DriveList);
}

void DestroyControls() {
  B.Destroy();
  WaveTexture.reset();
  C = TControls{};
}

// The scan thread writes the rows that the file list draws.
std::recursive_mutex* DrawLock() { return &B.Scan->RowLock; }

bool Draw() {
  UpdateWaveTexture();
  C.Waveform->Texture = WaveTexture.get();
  C.Waveform->SourceRect = {WaveRect.X, WaveRect.Y, WaveRect.Width, WaveRect.Height};
  C.FileFrame->Height = Globals::ScreenRows - 13;
  C.FileList->Height = Globals::ScreenRows - 15;
  return true;
}

// The playing voices' marks over the preview's waveform.
void DrawOverList() {
  if (Globals::Track)
    SampleWaveform::DrawPlayMarkers(Globals::Track->GetSample(PreviewSlot), PreviewSlot, *C.Waveform);
}

void Idle() {
  if (B.Scan && B.Scan->TakeRedraw() && Globals::Page == Pages::pgSampleLibrary) Globals::Redraw = true;
}

} // namespace

TControls& Controls() { return C; }
LibraryBrowser::TLibraryBrowser& Browser() { return B; }

bool PlayPreviewNote(int32_t Char) { return LibraryPreview::PlayNote(Char, LibraryPreview::SamplePreview); }

void UpdateWaveTexture() {
  SampleWaveform::MakeTexture(WaveTexture, WaveImage, WaveRect, RecreateTexture, RedrawWaveform);
  if (!RedrawWaveform) return;
  RedrawWaveform = false;
  if (Globals::Track) {
    Globals::TSoundLock Lock;
    LibrarySlots::PreviewSample(*Globals::Track, PreviewSlot);
  }
  RenderWaveform();
}

void RenderWaveform() {
  SampleWaveform::ShowSample(Globals::Track ? Globals::Track->GetSample(PreviewSlot) : nullptr, WaveTexture.get(),
                             WaveImage);
}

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

void OnSelectionChange(TCustomControl* Sender) {
  if (C.FileList == nullptr || Sender != C.FileList) return;
  const int32_t Index = C.FileList->ItemIndex;
  if (Index < 0 || size_t(Index) >= C.FileList->Items.size()) return;
  B.Scan->SelectedRow = Index;
  if (B.SlotMode)
    ShowSampleInfo(Index == 0 ? nullptr : B.LibraryTrack->GetSample(Index));
  else
    PreviewFile(B.RowAt(Index));
  Globals::Redraw = true;
}

void ShowSampleInfo(const TEngineSample* Sample) {
  if (C.FileName != nullptr) ShowValues(Sample);
  if (!Globals::Track) return;
  Globals::TSoundLock Lock;
  TEngineSample& Preview = LibrarySlots::PrepareSample(*Globals::Track, PreviewSlot);
  if (Sample) Preview.Assign(Sample);
  Preview.Prepare(true);
  RedrawWaveform = true;
}

void OnFileListEnter(TCustomControl* Sender) {
  if (C.FileList == nullptr) return;
  if (Sender == C.DriveList) {
    if (B.EnterDrive(SampleSlotRows)) OnSelectionChange(C.FileList);
  } else if (Sender == C.FileList && Globals::Page == Pages::pgSampleLibrary) {
    EnterFileRow();
  }
  Globals::Redraw = true;
}

bool OnFileListKey(TCustomControl*, const UnitWin32Core::TKeyEvent& Event, bool) {
  return B.AskDelete(Event, OnDeleteAnswer);
}

void OnDeleteAnswer(bool Answer) {
  if (Answer) B.DeleteSelected(SampleSlotRows);
}

void OnDrawFileItem(TCustomControl*, int32_t Index, int32_t X, int32_t Y, int32_t, int32_t, int32_t Foreground,
                    int32_t Background, bool Selected, bool Focused) {
  B.DrawFileLine(Index, X, Y, Foreground, Background, Selected, Focused, Kinds);
}

const Pages::TPageRecord Record = {.Number = Pages::pgSampleLibrary,
                                   .Title = "Sample Library (Ctrl-F3)",
                                   .CreateControls = CreateControls,
                                   .DestroyControls = DestroyControls,
                                   .DrawLock = DrawLock,
                                   .Draw = Draw,
                                   .DrawOverList = DrawOverList,
                                   .HandleKey = LibraryPreview::PageKey<LibraryPreview::SamplePreview>,
                                   .HandleKeyLeft = LibraryPreview::PageKeyLeft<LibraryPreview::SamplePreview>,
                                   .Idle = Idle,
                                   .ReadDirectory = ReadDirectory,
                                   .AlwaysRedraw = true,
                                   .ShowsVoices = true};

} // namespace PageLoadSample
