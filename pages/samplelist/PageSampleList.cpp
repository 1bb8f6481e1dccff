// The sample list page: its controls and their visibility, loading them from the
// selected sample, the changes they make, the list's callbacks, the waveform and the
// play marks. The keys and note previews are in PageSampleListKeys.cpp.
#include "pages/samplelist/PageSampleList.h"
#include "pages/samplelist/PageSampleListControls.h"

#include <algorithm>
#include <vector>

#include "pages/samplelist/SampleEdits.h"
#include "pages/samplelist/SampleSelection.h"
#include "pages/samplelist/SampleWaveform.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/Globals.h"
#include "shell/controls/CustomCanvas.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/controls/CustomSlotListBox.h"
#include "shell/screen/Font.h"
#include "shell/screen/GlyphCodes.h"
#include "shell/screen/ScreenDraw.h"
#include "shell/screen/ScreenState.h"
#include "shell/screen/gl/Textures.h"
#include "song/EngineTrack.h"

namespace Globals {
bool SampleListViewFlag = false;
} // namespace Globals

namespace PageSampleList {

std::unique_ptr<TTexture> WaveTexture;
TPixelImage WaveImage;
TPixelRect WaveRect{0, 0, 176, 32};
uint8_t RecreateTexture = 1;
bool RedrawWaveform = true;
int32_t ShownSlot = -1;
uint8_t ShownSongType = 0;
int32_t ShownView = 65535;

namespace {

TControls C;

TCustomControlList* ControlList() { return Pages::ControlList(Pages::pgSampleList); }

// The audio thread plays the samples the page changes: every change holds the lock.
using TEngineLock = Globals::TSoundLock;
const std::vector<std::string> LoopModes = {"Off", "On Forwards", "On Ping Pong", "On Backwards"};
constexpr int32_t WaveformGroup = 0;

// --- Building the controls.

TCustomStatic* Label(int32_t X, int32_t Y, const char* Text) {
  return CustomControls::CreateText(ControlList(), X, Y, 0, Text, 0, 2);
}

void Place(TCustomControl* Control, int32_t X, int32_t Y, int32_t Width, int32_t Height = 1) {
  Control->X = X;
  Control->Y = Y;
  Control->Width = Width;
  Control->Height = Height;
  Control->OnChange = OnControlChange;
}

TCustomThumbbar* Slider(int32_t X, int32_t Y, int32_t Width, int32_t Min, int32_t Max) {
  auto* Bar = new TCustomThumbbar(ControlList());
  Place(Bar, X, Y, Width);
  Bar->Min = Min;
  Bar->Max = Max;
  return Bar;
}

TCustomEdit* Edit(int32_t X, int32_t Y, bool Digits) {
  auto* Field = new TCustomEdit(ControlList());
  Place(Field, X, Y, 13);
  if (Digits) Field->AllowedChars = CustomControls::CharRange('0', '9');
  return Field;
}

TCustomMultiToggle* Selector(int32_t X, int32_t Y, int32_t Width, const std::vector<std::string>& Items,
                             int32_t Max) {
  auto* Toggle = new TCustomMultiToggle(ControlList());
  Place(Toggle, X, Y, Width);
  Toggle->Items = Items;
  Toggle->Max = Max;
  return Toggle;
}

TCustomToggleButton* WaveButton(int32_t X, int32_t Y, int32_t Width, std::string Caption, int32_t Offset) {
  auto* Button = new TCustomToggleButton(ControlList());
  Place(Button, X, Y, Width, 2);
  Button->Caption = std::move(Caption);
  Button->TextOffset = Offset;
  Button->Group = WaveformGroup;
  return Button;
}

void CreateBoxes() {
  struct TBox {
    int32_t X, Y, W, H, Style, Fill;
  };
  static const TBox Boxes[19] = {
      {36, 12, 18, 7, 1, 2},  {37, 15, 11, 3, 1, 0}, {36, 19, 18, 7, 1, 2},  {37, 22, 11, 3, 1, 0},
      {36, 26, 18, 8, 1, 2},  {37, 29, 11, 4, 1, 0}, {36, 35, 18, 7, 1, 2},  {37, 38, 11, 3, 1, 0},
      {36, 42, 18, 7, 1, 2},  {37, 45, 11, 3, 1, 0}, {63, 12, 15, 13, 17, 0}, {54, 25, 24, 6, 1, 0},
      {54, 31, 24, 11, 1, 2}, {54, 42, 24, 7, 1, 2}, {55, 45, 18, 3, 1, 0},  {36, 12, 42, 6, 1, 2},
      {51, 13, 21, 4, 1, 0},  {36, 18, 42, 7, 1, 2}, {37, 21, 40, 3, 1, 0}};
  for (size_t I = 0; I < C.Boxes.size(); ++I) {
    const TBox& B = Boxes[I];
    C.Boxes[I] = CustomControls::CreateBox(ControlList(), B.X, B.Y, B.W, B.H, B.Style, B.Fill);
  }
}

void CreateLabels() {
  C.DefaultVolumeLabel = Label(38, 14, "Default Volume");
  C.GlobalVolumeLabel = Label(38, 21, "Global Volume");
  C.DefaultPanLabel = Label(38, 28, "Default Pan");
  C.VibratoSpeedLabel = Label(38, 37, "Vibrato Speed");
  C.VibratoDepthLabel = Label(38, 44, "Vibrato Depth");
  C.FilenameLabel = Label(55, 13, "Filename");
  C.SpeedLabel = Label(58, 14, "Speed");
  C.LoopLabel = Label(59, 15, "Loop");
  C.LoopBegLabel = Label(56, 16, "LoopBeg");
  C.LoopEndLabel = Label(56, 17, "LoopEnd");
  C.SusLoopLabel = Label(56, 18, "SusLoop");
  C.SusLBegLabel = Label(56, 19, "SusLBeg");
  C.SusLEndLabel = Label(56, 20, "SusLEnd");
  C.QualityLabel = Label(56, 22, "Quality");
  C.LengthLabel = Label(57, 23, "Length");
  C.VibratoWaveformLabel = Label(58, 33, "Vibrato Waveform");
  C.VibratoRateLabel = Label(60, 44, "Vibrato Rate");
  C.FineTuneLabel = Label(42, 14, "Fine Tune");
  C.RelativeNoteLabel = Label(38, 15, "Relative Note");
  C.ResamplingLabel = Label(52, 20, "Resampling");
  C.Line = CustomControls::CreateLine(ControlList(), 64, 21, 13, 154, 3, 0);
  C.FormatText = CustomControls::CreateText(ControlList(), 64, 22, 13, "", 2, 0);
  C.LengthText = CustomControls::CreateText(ControlList(), 64, 23, 13, "", 2, 0);
  C.PanOnText = CustomControls::CreateText(ControlList(), 38, 30, 9, "On", 2, 0);
}

void CreateList() {
  C.List = new TCustomSampleListBox(ControlList());
  C.List->X = 1;
  C.List->Y = 12;
  C.List->Width = 36;
  C.List->Height = 47;
  C.List->OnGetName = OnGetSampleName;
  C.List->OnSetName = OnSetSampleName;
  C.List->OnHasData = OnHasSampleData;
  C.List->OnIsEmpty = OnIsSampleEmpty;
  C.List->OnClear = OnClearSample;
  C.List->OnDelete = OnDeleteSample;
  C.List->OnPlayKey = OnPlayNoteKey;
  C.List->OnChange = OnControlChange;
  C.List->OnEnter = OnEnter;
}

void CreateParameterControls() {
  C.DefaultVolume = Slider(38, 16, 9, 0, 64);
  C.GlobalVolume = Slider(38, 23, 9, 0, 64);
  C.PanSwitch = new TCustomToggle(ControlList());
  Place(C.PanSwitch, 38, 30, 9);
  C.DefaultPan = Slider(38, 31, 9, 0, 64);
  C.VibratoSpeed = Slider(38, 39, 9, 0, 64);
  C.VibratoDepth = Slider(38, 46, 9, 0, 32);
  C.Filename = Edit(64, 13, false);
  C.Speed = Edit(64, 14, true);
  C.Loop = Selector(64, 15, 13, LoopModes, 3);
  C.LoopBeg = Edit(64, 16, true);
  C.LoopEnd = Edit(64, 17, true);
  C.SusLoop = Selector(64, 18, 13, LoopModes, 3);
  C.SusLBeg = Edit(64, 19, true);
  C.SusLEnd = Edit(64, 20, true);
  C.Waveforms[0] = WaveButton(56, 35, 9, GlyphCodes::SineCaption, 4);
  C.Waveforms[2] = WaveButton(67, 35, 3, GlyphCodes::RampDownMirroredCaption, 1);
  C.Waveforms[2]->Mirrored = true;
  C.Waveforms[3] = WaveButton(71, 35, 3, GlyphCodes::RampUpCaption, 1);
  C.Waveforms[1] = WaveButton(56, 38, 9, GlyphCodes::SquareCaption, 4);
  C.Waveforms[4] = WaveButton(66, 38, 9, "Random", 2);
  C.VibratoRate = Slider(56, 46, 16, 0, 255);
  C.FineTune = Slider(52, 14, 19, -128, 127);
  C.RelativeNote = Slider(52, 15, 19, -128, 127);
  C.Resampling = Selector(38, 22, 38,
                          {"Default", "Nearest", "Linear", "Cubic Spline", "Polyphase Fir", "Fast SINC 8",
                           "Fast SINC 16", "Fast SINC 32", "Fast SINC 64", "Fast SINC 128", "Fast SINC 256",
                           "Fast SINC 512", "Fast SINC 1024"},
                          5);
  for (TCustomControl* Loop : {static_cast<TCustomControl*>(C.Loop), static_cast<TCustomControl*>(C.SusLoop),
                               static_cast<TCustomControl*>(C.LoopBeg), static_cast<TCustomControl*>(C.LoopEnd),
                               static_cast<TCustomControl*>(C.SusLBeg), static_cast<TCustomControl*>(C.SusLEnd)})
    Loop->OnEnter = OnEnter;
  C.Canvas = new TCustomCanvas(ControlList());
  C.Canvas->X = 55;
  C.Canvas->Y = 26;
  C.Canvas->Width = 22;
  C.Canvas->Height = 4;
  C.Canvas->RepaintFlag = &RecreateTexture;
}

// --- Loading the controls.

void ShowText(TCustomEdit* Field, std::string Text) {
  Field->Cursor = int32_t(Text.size());
  Field->Text = std::move(Text);
  Field->ScrollX = 0;
  Field->SelStart = Field->SelEnd = -1;
}

void ShowWaveform(int32_t Waveform) {
  for (size_t I = 0; I < C.Waveforms.size(); ++I) C.Waveforms[I]->Pressed = int32_t(I) == Waveform;
}

std::string FormatName(const TEngineSample& S) {
  if (S.Length == 0) return "No sample";
  return std::string(S.Float ? "IEEE " : "") + std::to_string(S.Bits) + " Bit " +
         (S.Channels == 2 ? "Stereo" : "Mono");
}

void ShowSample(const TEngineSample& S) {
  C.DefaultVolume->Value = S.Volume / 4;
  C.GlobalVolume->Value = S.GlobalVolume;
  C.PanSwitch->Checked = S.PanningActive;
  C.DefaultPan->Value = S.Panning / 4;
  C.VibratoSpeed->Value = S.VibratoSpeed;
  C.VibratoDepth->Value = S.VibratoDepth;
  ShowText(C.Filename, S.FileName);
  ShowText(C.Speed, std::to_string(S.C5Speed));
  const int32_t Loop = SampleEdits::LoopMode(S.Loop, S.LoopPingPong, S.LoopBackward);
  if (Loop >= 0) C.Loop->Value = Loop;
  const int32_t Sustain = SampleEdits::LoopMode(S.SustainLoop, S.SustainLoopPingPong, S.SustainLoopBackward);
  if (Sustain >= 0) C.SusLoop->Value = Sustain;
  ShowText(C.LoopBeg, std::to_string(S.LoopStart));
  ShowText(C.LoopEnd, std::to_string(S.LoopEnd));
  ShowText(C.SusLBeg, std::to_string(S.SustainLoopStart));
  ShowText(C.SusLEnd, std::to_string(S.SustainLoopEnd));
  C.FormatText->Caption = FormatName(S);
  C.LengthText->Caption = std::to_string(S.Length);
  ShowWaveform(S.VibratoType);
  C.VibratoRate->Value = S.VibratoRate;
  C.FineTune->Value = S.FineTune;
  C.RelativeNote->Value = S.RelativeNote;
  C.Resampling->Value = S.ResamplingMethod;
}

void ShowNoSample() {
  C.DefaultVolume->Value = C.GlobalVolume->Value = 64;
  C.PanSwitch->Checked = false;
  C.DefaultPan->Value = C.VibratoSpeed->Value = C.VibratoDepth->Value = 0;
  ShowText(C.Filename, "");
  ShowText(C.Speed, "8363");
  C.Loop->Value = C.SusLoop->Value = 0;
  for (TCustomEdit* Bound : {C.LoopBeg, C.LoopEnd, C.SusLBeg, C.SusLEnd}) ShowText(Bound, "0");
  C.FormatText->Caption = "No sample";
  C.LengthText->Caption = std::to_string(0);
  ShowWaveform(0);
  C.VibratoRate->Value = C.FineTune->Value = C.RelativeNote->Value = C.Resampling->Value = 0;
}

// --- Visibility by song type and view.

bool TypeIn(uint8_t Type, std::initializer_list<TEngineTrackType> Types) {
  return std::find(Types.begin(), Types.end(), Type) != Types.end();
}

void Show(std::initializer_list<TCustomControl*> List, bool Visible) {
  for (TCustomControl* Control : List) Control->Visible = Visible;
}

void PlaceVibratoButtons(uint8_t Type) {
  TCustomToggleButton* Ramp = C.Waveforms[2];
  TCustomToggleButton* Down = C.Waveforms[3];
  if (Type == ettIT) {
    Ramp->X = 80;
    Ramp->Visible = Ramp->TabStop = false;
    Down->X = 66;
    Down->Width = 9;
    Down->TextOffset = 4;
  } else {
    Ramp->X = 67;
    Down->X = 71;
    Ramp->Width = Down->Width = 3;
    Ramp->TextOffset = Down->TextOffset = 1;
    Ramp->TabStop = Down->TabStop = true;
  }
}

void SetVisibility(uint8_t Type, int32_t View) {
  for (const auto& Control : ControlList()->Items) Control->Visible = false;
  C.List->Visible = true;
  const auto& B = C.Boxes;
  if (View != 0) {
    Show({B[15], B[16], C.FineTuneLabel, C.RelativeNoteLabel, C.FineTune, C.RelativeNote}, true);
    Show({B[17], B[18], C.ResamplingLabel, C.Resampling}, Type == ettOXV);
    return;
  }
  Show({B[0], B[1], B[10], B[11], C.DefaultVolumeLabel, C.SpeedLabel, C.LoopLabel, C.LoopBegLabel,
        C.LoopEndLabel, C.QualityLabel, C.LengthLabel, C.Line, C.FormatText, C.LengthText, C.DefaultVolume,
        C.Speed, C.Loop, C.LoopBeg, C.LoopEnd, C.Canvas},
       true);
  Show({C.FilenameLabel, C.Filename}, TypeIn(Type, {ettS3M, ettIT, ettOXV}));
  Show({B[2], B[3], C.GlobalVolumeLabel, C.GlobalVolume, C.SusLoopLabel, C.SusLBegLabel, C.SusLEndLabel,
        C.SusLoop, C.SusLBeg, C.SusLEnd, C.PanSwitch},
       TypeIn(Type, {ettIT, ettOXV}));
  Show({C.PanOnText}, TypeIn(Type, {ettXM, ettMT2}));
  const bool Vibrato = TypeIn(Type, {ettXM, ettIT, ettMT2, ettOXV});
  Show({B[4], B[5], B[6], B[7], B[8], B[9], B[12], B[13], B[14], C.DefaultPanLabel, C.VibratoSpeedLabel,
        C.VibratoDepthLabel, C.VibratoWaveformLabel, C.VibratoRateLabel, C.DefaultPan, C.VibratoSpeed,
        C.VibratoDepth, C.VibratoRate},
       Vibrato);
  for (TCustomToggleButton* Button : C.Waveforms) Button->Visible = Vibrato;
  const bool Rate = TypeIn(Type, {ettS3M, ettIT, ettOXV});
  C.VibratoRateLabel->Caption = Rate ? "Vibrato Rate" : "Vibrato Sweep";
  C.VibratoRateLabel->X = Rate ? 60 : 59;
  PlaceVibratoButtons(Type);
  if (Type == ettIT) C.Waveforms[2]->Visible = false;
}

void UpdateVisibility() {
  const uint8_t Type = Globals::Track != nullptr ? uint8_t(Globals::Track->TrackType) : 0;
  const int32_t View = Globals::SampleListViewFlag ? 1 : 0;
  if (Type == ShownSongType && View == ShownView) return;
  ShownSongType = Type;
  ShownView = View;
  SetVisibility(Type, View);
  // A hidden control keeps no focus: the list takes it.
  TCustomControlList* List = ControlList();
  if (List->Focused != nullptr && !List->Focused->Visible) List->Focused = C.List;
}

// --- Changes.

bool IsBoundEdit(const TCustomControl* Sender) {
  return Sender == C.LoopBeg || Sender == C.LoopEnd || Sender == C.SusLBeg || Sender == C.SusLEnd;
}

bool IsLoopSelector(const TCustomControl* Sender) { return Sender == C.Loop || Sender == C.SusLoop; }

// The sample of a slot 1..255, made when the slot is empty (an edit there makes it);
// nil outside. Under the engine lock.
TEngineSample* MadeSample(int32_t Slot) {
  if (Slot < 1 || Slot > 255 || Globals::Track == nullptr) return nullptr;
  auto& Owned = Globals::Track->Samples[size_t(Slot)];
  if (!Owned) Owned = std::make_unique<TEngineSample>(uint32_t(Slot));
  return Owned.get();
}

TEngineSample* SampleToChange() { return MadeSample(SelectedSlot()); }

SampleEdits::TBound Bound(const TCustomControl* Sender) {
  if (Sender == C.LoopBeg) return SampleEdits::TBound::LoopStart;
  if (Sender == C.LoopEnd) return SampleEdits::TBound::LoopEnd;
  if (Sender == C.SusLBeg) return SampleEdits::TBound::SustainStart;
  return SampleEdits::TBound::SustainEnd;
}

bool ApplyWaveformButton(TEngineSample& S, const TCustomControl* Sender) {
  for (size_t I = 0; I < C.Waveforms.size(); ++I)
    if (Sender == C.Waveforms[I]) {
      S.VibratoType = uint8_t(I);
      return true;
    }
  return false;
}

// Writes one control's value into the sample; false for a control that writes nothing.
bool ApplyControl(TEngineSample& S, TCustomControl* Sender) {
  if (Sender == C.DefaultVolume) S.Volume = uint16_t(C.DefaultVolume->Value * 4);
  else if (Sender == C.GlobalVolume) S.GlobalVolume = uint16_t(C.GlobalVolume->Value);
  else if (Sender == C.PanSwitch) S.PanningActive = C.PanSwitch->Checked;
  else if (Sender == C.DefaultPan) S.Panning = uint16_t(C.DefaultPan->Value * 4);
  else if (Sender == C.VibratoSpeed) S.VibratoSpeed = uint8_t(C.VibratoSpeed->Value);
  else if (Sender == C.VibratoDepth) S.VibratoDepth = uint8_t(C.VibratoDepth->Value);
  else if (Sender == C.VibratoRate) S.VibratoRate = uint8_t(C.VibratoRate->Value);
  else if (Sender == C.Filename) S.FileName = C.Filename->Text;
  else if (Sender == C.Speed) SampleEdits::SetSpeed(S, C.Speed->Text);
  else if (Sender == C.Loop) SampleEdits::SetLoopMode(S, C.Loop->Value, false);
  else if (Sender == C.SusLoop) SampleEdits::SetLoopMode(S, C.SusLoop->Value, true);
  else if (IsBoundEdit(Sender)) SampleEdits::SetBound(S, Bound(Sender), static_cast<TCustomEdit*>(Sender)->Text);
  else if (Sender == C.FineTune) SampleEdits::SetTuning(S, S.RelativeNote, C.FineTune->Value);
  else if (Sender == C.RelativeNote) SampleEdits::SetTuning(S, C.RelativeNote->Value, S.FineTune);
  else if (Sender == C.Resampling) S.ResamplingMethod = uint8_t(C.Resampling->Value);
  else return ApplyWaveformButton(S, Sender);
  return true;
}

void CreateControls() {
  C = TControls{};
  CreateBoxes();
  CreateLabels();
  CreateList();
  CreateParameterControls();
  ShownSlot = -1;
  ShownSongType = 0;
  ShownView = 65535;
  WaveTexture.reset();
  RecreateTexture = 1;
  RedrawWaveform = true;
  WaveRect = {0, 0, C.Canvas->Width * FontMetrics::CharWidth, C.Canvas->Height * FontMetrics::CharHeight};
  ControlList()->Focused = C.List;
}

void DestroyControls() {
  WaveTexture.reset();
  C = TControls{};
}

} // namespace

// --- The page.

TControls& Controls() { return C; }

int32_t SelectedSlot() { return C.List != nullptr ? C.List->ItemIndex + 1 : 0; }

void SelectSlot(int32_t Slot) {
  if (C.List != nullptr && Slot >= 1 && Slot <= 255) C.List->ItemIndex = Slot - 1;
}

TEngineSample* SelectedSample() {
  const int32_t Slot = SelectedSlot();
  if (Slot < 1 || Slot > 255 || Globals::Track == nullptr) return nullptr;
  return Globals::Track->GetSample(Slot);
}

void Refresh(bool Force, bool RedrawWave) {
  if (C.List == nullptr) return;
  const int32_t Slot = SelectedSlot();
  if (RedrawWave || Slot != ShownSlot) RedrawWaveform = true;
  if (!Force && Slot == ShownSlot) return;
  ShownSlot = Slot;
  if (Slot < 1 || Slot > 255) return;
  if (const TEngineSample* Sample = SelectedSample())
    ShowSample(*Sample);
  else
    ShowNoSample();
  Globals::Redraw = true;
}

void OnControlChange(TCustomControl* Sender) {
  if (C.List == nullptr || Sender == nullptr) return;
  if (Sender == C.List) {
    Refresh(false, false);
    return;
  }
  if (dynamic_cast<TCustomButton*>(Sender) != nullptr) return;
  {
    TEngineLock Lock;
    TEngineSample* Sample = SampleToChange();
    if (Sample == nullptr || !ApplyControl(*Sample, Sender)) return;
    Globals::Track->Modified = true;
  }
  Globals::Redraw = true;
  // A bound typed so far stays in its edit as typed.
  if (!IsBoundEdit(Sender)) Refresh(true, IsLoopSelector(Sender));
}

void OnEnter(TCustomControl* Sender) {
  const int32_t Slot = SelectedSlot();
  if (C.List == nullptr || Slot < 1 || Slot > 255) return;
  if (Sender == C.List) {
    Pages::Show(Pages::pgSampleLibrary);
    return;
  }
  if (!IsLoopSelector(Sender) && !IsBoundEdit(Sender)) return;
  {
    TEngineLock Lock;
    TEngineSample* Sample = SampleToChange();
    if (Sample == nullptr) return;
    ApplyControl(*Sample, Sender);
    Sample->Prepare(true);
    Globals::Track->Modified = true;
  }
  Refresh(true, true);
}

// --- The list's callbacks.

namespace {
// The slot a callback may act on: the page's own list and 1..255.
bool OwnSlot(const TCustomControl* List, int32_t Slot) {
  return List != nullptr && List == C.List && Slot >= 1 && Slot <= 255 && Globals::Track != nullptr;
}
} // namespace

void OnGetSampleName(TCustomControl* List, int32_t Slot, std::string& Name) {
  Name.clear();
  if (!OwnSlot(List, Slot)) return;
  if (const TEngineSample* Sample = Globals::Track->GetSample(Slot)) Name = Sample->Name;
}

void OnSetSampleName(TCustomControl* List, int32_t Slot, const std::string& Name) {
  if (!OwnSlot(List, Slot)) return;
  TEngineLock Lock;
  MadeSample(Slot)->Name = Name;
  Globals::Track->Modified = true;
}

bool OnHasSampleData(TCustomControl* List, int32_t Slot) {
  if (!OwnSlot(List, Slot)) return false;
  const TEngineSample* Sample = Globals::Track->GetSample(Slot);
  return Sample != nullptr && Sample->Data && Sample->Length > 0;
}

bool OnIsSampleEmpty(TCustomControl* List, int32_t Slot) {
  if (!OwnSlot(List, Slot)) return false;
  const TEngineSample* Sample = Globals::Track->GetSample(Slot);
  return Sample == nullptr || Sample->IsEmpty();
}

bool OnClearSample(TCustomControl* List, int32_t Slot) {
  if (!OwnSlot(List, Slot)) return false;
  bool Holds = false;
  {
    TEngineLock Lock;
    TEngineTrack& Track = *Globals::Track;
    if (TEngineSample* Sample = Track.GetSample(Slot)) {
      Track.StopSampleVoices(Sample);
      Sample->Clear();
      Sample->Prepare(true);
    }
    Holds = MadeSample(Slot) != nullptr;
    Track.Modified = true;
  }
  Refresh(true, true);
  return Holds;
}

bool OnDeleteSample(TCustomControl* List, int32_t Slot) {
  if (!OwnSlot(List, Slot)) return false;
  {
    TEngineLock Lock;
    TEngineTrack& Track = *Globals::Track;
    auto& Owned = Track.Samples[size_t(Slot)];
    if (Owned) Track.StopSampleVoices(Owned.get());
    Owned.reset();
    Track.Modified = true;
  }
  Refresh(true, true);
  return Globals::Track->GetSample(Slot) == nullptr;
}

// --- The waveform.

void UpdateWaveTexture() {
  SampleWaveform::MakeTexture(WaveTexture, WaveImage, WaveRect, RecreateTexture, RedrawWaveform);
  if (!RedrawWaveform) return;
  RedrawWaveform = false;
  RenderWaveform();
}

void RenderWaveform() { SampleWaveform::ShowSample(SelectedSample(), WaveTexture.get(), WaveImage); }

namespace {

void MarkPlayingSamples() {
  TEngineLock Lock;
  for (uint8_t& Mark : C.List->RowMarks)
    if (Mark != 0) Mark = 1;
  SampleWaveform::ForEachVoice([](const TEngineTrackMixerChannelSnapshot& Voice) {
    if (!SampleWaveform::Sounding(Voice) || Voice.SampleNumber < 1 || Voice.SampleNumber > 255) return;
    C.List->RowMarks[size_t(Voice.SampleNumber - 1)] = Voice.CellNote != 0 || Voice.CellInstrument != 0 ? 3 : 2;
  });
}

// Without a song the page shows its title alone.
bool Draw() {
  if (Globals::Track == nullptr) return false;
  Selection::FollowCurrentInstrument();
  UpdateWaveTexture();
  UpdateVisibility();
  MarkPlayingSamples();
  Refresh(false, false);
  if (RedrawWaveform) {
    RedrawWaveform = false;
    RenderWaveform();
  }
  C.Canvas->Texture = WaveTexture.get();
  C.Canvas->SourceRect = {WaveRect.X, WaveRect.Y, WaveRect.Width, WaveRect.Height};
  if (FontMetrics::CharHeight > 0) C.List->Height = Globals::ScreenHeight / FontMetrics::CharHeight - 13;
  return true;
}

// The playing voices' marks over the waveform, which the tuning view hides.
void DrawOverList() {
  if (!Globals::SampleListViewFlag) SampleWaveform::DrawPlayMarkers(SelectedSample(), SelectedSlot(), *C.Canvas);
}

} // namespace

const Pages::TPageRecord Record = {.Number = Pages::pgSampleList,
                                   .Title = "Sample List (F3)",
                                   .CreateControls = CreateControls,
                                   .DestroyControls = DestroyControls,
                                   .Draw = Draw,
                                   .DrawOverList = DrawOverList,
                                   .BeforeInput = Selection::FollowCurrentInstrument,
                                   .HandleKey = HandleKey,
                                   .AfterInput = Selection::SetCurrentInstrument,
                                   .SongChanged = [] { Refresh(true, true); },
                                   .Refresh = [] { Refresh(true, true); },
                                   .AlwaysRedraw = true,
                                   .ShowsVoices = true};

} // namespace PageSampleList
