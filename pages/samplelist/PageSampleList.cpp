// The sample list page: its controls and their visibility, the table that binds them
// to the selected sample's fields (shown from it, applied to it), the list's callbacks
// and the play marks. The keys and note previews are in PageSampleListKeys.cpp.
#include "pages/samplelist/PageSampleList.h"
#include "pages/samplelist/PageSampleListControls.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "pages/samplelist/SampleEdits.h"
#include "pages/samplelist/SampleSelection.h"
#include "pages/shared/SampleWaveform.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/Globals.h"
#include "shell/controls/ControlBuilder.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/controls/CustomSlotListBox.h"
#include "shell/controls/FieldBindingRows.h"
#include "shell/controls/FieldBindings.h"
#include "shell/core/SongEdit.h"
#include "shell/screen/Font.h"
#include "shell/screen/GlyphCodes.h"
#include "shell/screen/ScreenDraw.h"
#include "shell/screen/ScreenState.h"
#include "shell/screen/gl/Textures.h"
#include "song/EngineTrack.h"

namespace Globals {
// Keeps the sample page and the song in step in both directions. On each Draw the selection
// follows the current instrument, the visible controls are matched to the song type and this view
// flag, the play marks are renewed, and the fields are loaded again if another slot is selected. A
// change by the user runs the other way, from the control through its entry in Rows into the
// selected sample. ShownSlot, ShownSongType and ShownView remember what was last shown, so frames
// without a change skip that work. Controls must exist before Rows is filled, and Rows is emptied
// before their pointers are dropped.
bool SampleListViewFlag = false;
} // namespace Globals

namespace PageSampleList {

// The slot whose fields the controls show now. SelectedSlot answers 0 or a slot number, so -1
// makes the next Refresh load the fields.
int32_t ShownSlot = -1;
uint8_t ShownSongType = 0;
// UpdateVisibility only produces views 0 and 1, so 65535 makes its first call lay out the page,
// even if the song type happens to equal ShownSongType.
int32_t ShownView = 65535;

namespace {

// C.List doubles as the sign that the page has controls: while it is nil, SelectedSlot answers 0
// and Refresh, OnControlChange and OnEnter return at once.
TControls C;

TCustomControlList* ControlList() { return Pages::ControlList(Pages::pgSampleList); }

// The position in this list is the mode number that SetLoopMode receives and LoopMode returns, so
// the order must stay in step with those two functions. Both loop selectors share it.
const std::vector<std::string> LoopModes = {"Off", "On Forwards", "On Ping Pong", "On Backwards"};
constexpr int32_t WaveformGroup = 0;

// --- Building the controls.

constexpr TBoxRow Boxes[19] = {
    {36, 12, 18, 7, 1, 2},  {37, 15, 11, 3, 1, 0}, {36, 19, 18, 7, 1, 2},  {37, 22, 11, 3, 1, 0},
    {36, 26, 18, 8, 1, 2},  {37, 29, 11, 4, 1, 0}, {36, 35, 18, 7, 1, 2},  {37, 38, 11, 3, 1, 0},
    {36, 42, 18, 7, 1, 2},  {37, 45, 11, 3, 1, 0}, {63, 12, 15, 13, 17, 0}, {54, 25, 24, 6, 1, 0},
    {54, 31, 24, 11, 1, 2}, {54, 42, 24, 7, 1, 2}, {55, 45, 18, 3, 1, 0},  {36, 12, 42, 6, 1, 2},
    {51, 13, 21, 4, 1, 0},  {36, 18, 42, 7, 1, 2}, {37, 21, 40, 3, 1, 0}};

// SetVisibility picks the boxes by index: 0 to 14 belong to the normal view, 15 to 18 to the
// tuning view. A row inserted in the middle of the table would shift them all.
void CreateBoxes(TControlBuilder& Make) {
  // The loop counts the members of C.Boxes, so that array must not grow beyond the table's 19
  // rows.
  for (size_t I = 0; I < C.Boxes.size(); ++I) C.Boxes[I] = Make.Box(Boxes[I]);
}

void CreateLabels(TControlBuilder& Make) {
  // Each entry holds the address of a pointer in C, so the loop below can create the label and
  // store it under its name in one step.
  const std::pair<TCustomStatic**, TLabelRow> Labels[] = {
      {&C.DefaultVolumeLabel, {38, 14, "Default Volume"}}, {&C.GlobalVolumeLabel, {38, 21, "Global Volume"}},
      {&C.DefaultPanLabel, {38, 28, "Default Pan"}},       {&C.VibratoSpeedLabel, {38, 37, "Vibrato Speed"}},
      {&C.VibratoDepthLabel, {38, 44, "Vibrato Depth"}},   {&C.FilenameLabel, {55, 13, "Filename"}},
      {&C.SpeedLabel, {58, 14, "Speed"}},                  {&C.LoopLabel, {59, 15, "Loop"}},
      {&C.LoopBegLabel, {56, 16, "LoopBeg"}},              {&C.LoopEndLabel, {56, 17, "LoopEnd"}},
      {&C.SusLoopLabel, {56, 18, "SusLoop"}},              {&C.SusLBegLabel, {56, 19, "SusLBeg"}},
      {&C.SusLEndLabel, {56, 20, "SusLEnd"}},              {&C.QualityLabel, {56, 22, "Quality"}},
      {&C.LengthLabel, {57, 23, "Length"}},                {&C.VibratoWaveformLabel, {58, 33, "Vibrato Waveform"}},
      {&C.VibratoRateLabel, {60, 44, "Vibrato Rate"}},     {&C.FineTuneLabel, {42, 14, "Fine Tune"}},
      {&C.RelativeNoteLabel, {38, 15, "Relative Note"}},   {&C.ResamplingLabel, {52, 20, "Resampling"}}};
  for (const auto& [Named, Row] : Labels) *Named = Make.Label(Row);
  C.Line = CustomControls::CreateLine(ControlList(), 64, 21, 13, 154, 3, 0);
  // This text and LengthText start empty; their rows in BindFields have no write function and only
  // display the sample's format and length.
  C.FormatText = Make.Label({64, 22, "", 13, 2, 0});
  C.LengthText = Make.Label({64, 23, "", 13, 2, 0});
  // Stands at the same place as PanSwitch. SetVisibility shows this fixed text for XM and MT2 and
  // the switch for IT and OXV, so the two never appear together.
  C.PanOnText = Make.Label({38, 30, "On", 9, 2, 0});
}

void CreateList(TControlBuilder& Make) {
  C.List = Make.Place(new TCustomSampleListBox(ControlList()), {1, 12, 36, 47});
  C.List->OnGetName = OnGetSampleName;
  C.List->OnSetName = OnSetSampleName;
  C.List->OnHasData = OnHasSampleData;
  C.List->OnIsEmpty = OnIsSampleEmpty;
  C.List->OnClear = OnClearSample;
  C.List->OnDelete = OnDeleteSample;
  C.List->OnPlayKey = OnPlayNoteKey;
  C.List->OnEnter = OnEnter;
}

// The index in C.Waveforms is the VibratoType value that the button stands for. The buttons are
// created row by row as they stand on the screen, hence the order 0, 2, 3, 1, 4.
void CreateWaveformButtons(TControlBuilder& Make) {
  C.Waveforms[0] = Make.GroupButton({56, 35, 9, 2}, GlyphCodes::SineCaption, WaveformGroup, 4);
  C.Waveforms[2] = Make.GroupButton({67, 35, 3, 2}, GlyphCodes::RampDownMirroredCaption, WaveformGroup, 1);
  C.Waveforms[2]->Mirrored = true;
  C.Waveforms[3] = Make.GroupButton({71, 35, 3, 2}, GlyphCodes::RampUpCaption, WaveformGroup, 1);
  C.Waveforms[1] = Make.GroupButton({56, 38, 9, 2}, GlyphCodes::SquareCaption, WaveformGroup, 4);
  C.Waveforms[4] = Make.GroupButton({66, 38, 9, 2}, "Random", WaveformGroup, 2);
}

void CreateParameterControls(TControlBuilder& Make) {
  // The speed and loop bound fields accept digits only, so no sign or decimal point can be typed
  // into them.
  const TCharSet Digits = CustomControls::CharRange('0', '9');
  C.DefaultVolume = Make.Slider({38, 16, 9}, 0, 64);
  C.GlobalVolume = Make.Slider({38, 23, 9}, 0, 64);
  C.PanSwitch = Make.Place(new TCustomToggle(ControlList()), {38, 30, 9});
  C.DefaultPan = Make.Slider({38, 31, 9}, 0, 64);
  C.VibratoSpeed = Make.Slider({38, 39, 9}, 0, 64);
  C.VibratoDepth = Make.Slider({38, 46, 9}, 0, 32);
  C.Filename = Make.Edit({64, 13, 13});
  C.Speed = Make.Edit({64, 14, 13}, Digits);
  C.Loop = Make.Selector({64, 15, 13}, LoopModes);
  C.LoopBeg = Make.Edit({64, 16, 13}, Digits);
  C.LoopEnd = Make.Edit({64, 17, 13}, Digits);
  C.SusLoop = Make.Selector({64, 18, 13}, LoopModes);
  C.SusLBeg = Make.Edit({64, 19, 13}, Digits);
  C.SusLEnd = Make.Edit({64, 20, 13}, Digits);
  CreateWaveformButtons(Make);
  C.VibratoRate = Make.Slider({56, 46, 16}, 0, 255);
  C.FineTune = Make.Slider({52, 14, 19}, -128, 127);
  C.RelativeNote = Make.Slider({52, 15, 19}, -128, 127);
  C.Resampling = Make.Selector({38, 22, 38}, {"Default", "Nearest", "Linear", "Cubic Spline", "Polyphase Fir",
                                              "Fast SINC 8", "Fast SINC 16", "Fast SINC 32", "Fast SINC 64",
                                              "Fast SINC 128", "Fast SINC 256", "Fast SINC 512", "Fast SINC 1024"});
  C.Resampling->Max = 5; // the sinc lengths are named but not chosen here
  // These six are exactly the controls whose rows carry PreparedOnEnter. Callback and flag belong
  // together: OnEnter ignores a row without the flag, and the flag has no effect if Enter is not
  // reported. The casts give the list one common pointer type.
  for (TCustomControl* Loop : {static_cast<TCustomControl*>(C.Loop), static_cast<TCustomControl*>(C.SusLoop),
                               static_cast<TCustomControl*>(C.LoopBeg), static_cast<TCustomControl*>(C.LoopEnd),
                               static_cast<TCustomControl*>(C.SusLBeg), static_cast<TCustomControl*>(C.SusLEnd)})
    Loop->OnEnter = OnEnter;
  // The canvas is made without the builder, so its place and size are set by hand, inside box 11.
  C.Canvas = new TSampleWaveformView(ControlList());
  C.Canvas->X = 55;
  C.Canvas->Y = 26;
  C.Canvas->Width = 22;
  C.Canvas->Height = 4;
  // A function and not a number: the view asks for the selected slot itself, so a change of
  // selection only has to invalidate it.
  C.Canvas->Slot = SelectedSlot;
  // The tuning view hides the canvas and with it the play marks.
}

// --- The fields: each control's row shows its field of the selected sample and writes
// the control's value back.

using TRow = TFieldBinding<TEngineSample>;
using FieldBindings::Number;
using FieldBindings::NumberRow;
using FieldBindings::Text;

// What a row's change shows again: the waveform (its loops moved); nothing while a
// loop bound is typed (it stays as typed until Enter); Enter on the row applies the
// value again and prepares the sample.
enum : uint32_t { RedrawsWaveform = 1, KeepsTyped = 2, PreparedOnEnter = 4 };

// A float sample of 32 bits with two channels gives "IEEE 32 Bit Stereo", an integer one of 16
// bits with one channel "16 Bit Mono". The length is tested first, so a slot without data never
// shows a format.
std::string FormatName(const TEngineSample& S) {
  if (S.Length == 0) return "No sample";
  return std::string(S.Float ? "IEEE " : "") + std::to_string(S.Bits) + " Bit " +
         (S.Channels == 2 ? "Stereo" : "Mono");
}

// A loop selector leaves its control as it is for a combination it has no mode for.
TBoundValue ShownLoopMode(int32_t Mode) { return Mode >= 0 ? TBoundValue(Mode) : TBoundValue(); }

// Gives 1 for the one button whose number equals the sample's type and 0 for the others. A type
// above 4 leaves all five released.
template <uint8_t Waveform> TBoundValue ReadWaveform(const TEngineSample& S) {
  return int32_t(S.VibratoType == Waveform);
}
// The pressed button of the group chooses its waveform.
template <uint8_t Waveform> void WriteWaveform(TEngineSample& S, const TBoundValue& V) {
  // A released button writes nothing. Otherwise the button that lost the choice could overwrite
  // the type that the pressed one has set.
  if (Number(V) != 0) S.VibratoType = Waveform;
}

// Holds pointers to the controls, so it is valid only between BindFields and DestroyControls.
std::vector<TRow> Rows;

// Must run after all controls are created, since the rows copy the pointers held in C at this
// moment.
void BindFields() {
  using namespace SampleEdits;
  // A row is a control, a function that reads the field, one that writes it and the refresh flags.
  // Volume and panning are stored at four times the slider's scale, and the division drops the
  // rest: a volume of 130 shows as 32, and setting the slider to 32 stores 128. The stored value
  // therefore keeps its fine part until the user changes the slider. Fine tune and relative note
  // are set together, so each row passes the other's present value along.
  Rows = {
      {C.DefaultVolume, [](const TEngineSample& S) -> TBoundValue { return int32_t(S.Volume / 4); },
       [](TEngineSample& S, const TBoundValue& V) { S.Volume = uint16_t(Number(V) * 4); }},
      NumberRow<&TEngineSample::GlobalVolume>(C.GlobalVolume),
      NumberRow<&TEngineSample::PanningActive>(C.PanSwitch),
      {C.DefaultPan, [](const TEngineSample& S) -> TBoundValue { return int32_t(S.Panning / 4); },
       [](TEngineSample& S, const TBoundValue& V) { S.Panning = uint16_t(Number(V) * 4); }},
      NumberRow<&TEngineSample::VibratoSpeed>(C.VibratoSpeed),
      NumberRow<&TEngineSample::VibratoDepth>(C.VibratoDepth),
      NumberRow<&TEngineSample::VibratoRate>(C.VibratoRate),
      {C.Filename, [](const TEngineSample& S) -> TBoundValue { return S.FileName; },
       [](TEngineSample& S, const TBoundValue& V) { S.FileName = Text(V); }},
      {C.Speed, [](const TEngineSample& S) -> TBoundValue { return std::to_string(S.C5Speed); },
       [](TEngineSample& S, const TBoundValue& V) { SetSpeed(S, Text(V)); }},
      {C.Loop,
       [](const TEngineSample& S) { return ShownLoopMode(LoopMode(S.Loop, S.LoopPingPong, S.LoopBackward)); },
       [](TEngineSample& S, const TBoundValue& V) { SetLoopMode(S, Number(V), false); },
       RedrawsWaveform | PreparedOnEnter},
      {C.SusLoop,
       [](const TEngineSample& S) {
         return ShownLoopMode(LoopMode(S.SustainLoop, S.SustainLoopPingPong, S.SustainLoopBackward));
       },
       [](TEngineSample& S, const TBoundValue& V) { SetLoopMode(S, Number(V), true); },
       RedrawsWaveform | PreparedOnEnter},
      {C.LoopBeg, [](const TEngineSample& S) -> TBoundValue { return std::to_string(S.LoopStart); },
       [](TEngineSample& S, const TBoundValue& V) { SetBound(S, TBound::LoopStart, Text(V)); },
       KeepsTyped | PreparedOnEnter},
      {C.LoopEnd, [](const TEngineSample& S) -> TBoundValue { return std::to_string(S.LoopEnd); },
       [](TEngineSample& S, const TBoundValue& V) { SetBound(S, TBound::LoopEnd, Text(V)); },
       KeepsTyped | PreparedOnEnter},
      {C.SusLBeg, [](const TEngineSample& S) -> TBoundValue { return std::to_string(S.SustainLoopStart); },
       [](TEngineSample& S, const TBoundValue& V) { SetBound(S, TBound::SustainStart, Text(V)); },
       KeepsTyped | PreparedOnEnter},
      {C.SusLEnd, [](const TEngineSample& S) -> TBoundValue { return std::to_string(S.SustainLoopEnd); },
       [](TEngineSample& S, const TBoundValue& V) { SetBound(S, TBound::SustainEnd, Text(V)); },
       KeepsTyped | PreparedOnEnter},
      {C.FormatText, [](const TEngineSample& S) -> TBoundValue { return FormatName(S); }},
      {C.LengthText, [](const TEngineSample& S) -> TBoundValue { return std::to_string(S.Length); }},
      {C.Waveforms[0], ReadWaveform<0>, WriteWaveform<0>},
      {C.Waveforms[1], ReadWaveform<1>, WriteWaveform<1>},
      {C.Waveforms[2], ReadWaveform<2>, WriteWaveform<2>},
      {C.Waveforms[3], ReadWaveform<3>, WriteWaveform<3>},
      {C.Waveforms[4], ReadWaveform<4>, WriteWaveform<4>},
      {C.FineTune, [](const TEngineSample& S) -> TBoundValue { return int32_t(S.FineTune); },
       [](TEngineSample& S, const TBoundValue& V) { SetTuning(S, S.RelativeNote, Number(V)); }},
      {C.RelativeNote, [](const TEngineSample& S) -> TBoundValue { return int32_t(S.RelativeNote); },
       [](TEngineSample& S, const TBoundValue& V) { SetTuning(S, Number(V), S.FineTune); }},
      NumberRow<&TEngineSample::ResamplingMethod>(C.Resampling),
  };
}

// An empty slot shows what a new sample holds.
const TEngineSample& NoSample() {
  // Built once and never placed in the song: looking at an empty slot must not create a sample
  // there, only an edit does.
  static const TEngineSample Blank(0);
  return Blank;
}

// --- Visibility by song type and view.

bool TypeIn(uint8_t Type, std::initializer_list<TEngineTrackType> Types) {
  return std::find(Types.begin(), Types.end(), Type) != Types.end();
}

void Show(std::initializer_list<TCustomControl*> List, bool Visible) {
  for (TCustomControl* Control : List) Control->Visible = Visible;
}

// The controls outlive a change of song type, so each branch must set what the other one alters.
// For IT button 2 is moved away, hidden and taken out of the tab order, and button 3 widens to
// columns 66 to 74, flush with "Random" below it. The other branch puts both back as narrow
// buttons; their visibility comes from SetVisibility, which sets it before calling here.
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
  // Everything is hidden first, so a control that no line below names for this type and view stays
  // hidden. A new control needs its own entry here.
  for (const auto& Control : ControlList()->Items) Control->Visible = false;
  C.List->Visible = true;
  const auto& B = C.Boxes;
  // The tuning view shows only the tuning sliders and, for OXV songs, the resampling choice, and
  // shares nothing with the normal view but the list.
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
  // Has to come before PlaceVibratoButtons, which hides button 2 again for IT.
  for (TCustomToggleButton* Button : C.Waveforms) Button->Visible = Vibrato;
  // XM and MT2 songs call the same VibratoRate field a sweep. That caption is one character
  // longer, so it starts one column further left.
  const bool Rate = TypeIn(Type, {ettS3M, ettIT, ettOXV});
  C.VibratoRateLabel->Caption = Rate ? "Vibrato Rate" : "Vibrato Sweep";
  C.VibratoRateLabel->X = Rate ? 60 : 59;
  PlaceVibratoButtons(Type);
  if (Type == ettIT) C.Waveforms[2]->Visible = false;
}

void UpdateVisibility() {
  const uint8_t Type = Globals::Track != nullptr ? uint8_t(Globals::Track->TrackType) : 0;
  const int32_t View = Globals::SampleListViewFlag ? 1 : 0;
  // Draw calls this every frame; the layout is redone only when the song type or the view differs
  // from the last one.
  if (Type == ShownSongType && View == ShownView) return;
  ShownSongType = Type;
  ShownView = View;
  SetVisibility(Type, View);
  // A hidden control keeps no focus: the list takes it.
  TCustomControlList* List = ControlList();
  if (List->Focused != nullptr && !List->Focused->Visible) List->Focused = C.List;
}

// --- Changes.

// The sample of a slot 1..255, made when the slot is empty (an edit there makes it);
// nil outside. Under the engine lock.
TEngineSample* MadeSample(int32_t Slot) {
  // Slot 0 is refused although the array is indexed by slot number directly: the list's slots
  // begin at 1.
  if (Slot < 1 || Slot > 255 || Globals::Track == nullptr) return nullptr;
  auto& Owned = Globals::Track->Samples[size_t(Slot)];
  if (!Owned) Owned = std::make_unique<TEngineSample>(uint32_t(Slot));
  return Owned.get();
}

// Passed to Apply as a function, not as a ready pointer, so the sample is looked up, or made, as
// part of the edit.
TEngineSample* SampleToChange() { return MadeSample(SelectedSlot()); }

bool SlotSelected() {
  const int32_t Slot = SelectedSlot();
  return Globals::Track != nullptr && Slot >= 1 && Slot <= 255;
}

void CreateControls() {
  // Drops pointers from an earlier set of controls before new ones are stored.
  C = TControls{};
  TControlBuilder Make(*ControlList(), OnControlChange);
  CreateBoxes(Make);
  CreateLabels(Make);
  CreateList(Make);
  CreateParameterControls(Make);
  BindFields();
  // New controls show nothing yet. If the old values stayed and the same slot and type came up
  // again, the fields would remain unfilled and the layout would not be set.
  ShownSlot = -1;
  ShownSongType = 0;
  ShownView = 65535;
  ControlList()->Focused = C.List;
}

void DestroyControls() {
  // The rows point to the controls, so they go first.
  Rows.clear();
  C = TControls{};
}

} // namespace

// --- The page.

TControls& Controls() { return C; }

// List items count from 0 and slots from 1: item 0 is slot 1, item 254 is slot 255. The answer 0
// means there is no selected slot.
int32_t SelectedSlot() { return C.List != nullptr ? C.List->ItemIndex + 1 : 0; }

void SelectSlot(int32_t Slot) {
  // A slot outside the range leaves the selection as it is. Only the index moves here; the fields
  // follow with the next Refresh.
  if (C.List != nullptr && Slot >= 1 && Slot <= 255) C.List->ItemIndex = Slot - 1;
}

// Unlike SampleToChange this only looks: an empty slot gives nil and stays empty.
TEngineSample* SelectedSample() {
  const int32_t Slot = SelectedSlot();
  if (Slot < 1 || Slot > 255 || Globals::Track == nullptr) return nullptr;
  return Globals::Track->GetSample(Slot);
}

// Force loads the fields again even if the slot is the same, for when the sample itself has
// changed; RedrawWave does the same for the waveform. With both false, as in Draw, only a new slot
// causes any work.
void Refresh(bool Force, bool RedrawWave) {
  if (C.List == nullptr) return;
  const int32_t Slot = SelectedSlot();
  // Stands before the early return so that a change of palette, which calls with Force false,
  // redraws the waveform without overwriting a field the user is typing in.
  if (RedrawWave || Slot != ShownSlot) C.Canvas->Invalidate();
  if (!Force && Slot == ShownSlot) return;
  ShownSlot = Slot;
  if (Slot < 1 || Slot > 255) return;
  const TEngineSample* Sample = SelectedSample();
  // Loads every row, not just one, as a new slot changes all fields.
  FieldBindings::ShowAll<TEngineSample>(Rows, Sample != nullptr ? *Sample : NoSample());
  Globals::Redraw = true;
}

void OnControlChange(TCustomControl* Sender) {
  if (C.List == nullptr || Sender == nullptr) return;
  // The list reports a moved selection, which edits nothing and only needs the new slot's fields.
  if (Sender == C.List) {
    Refresh(false, false);
    return;
  }
  if (dynamic_cast<TCustomButton*>(Sender) != nullptr || !SlotSelected()) return;
  const FieldBindings::TApplied Applied = FieldBindings::Apply<TEngineSample>(Rows, Sender, SampleToChange);
  if (!Applied.Bound) return;
  Globals::Redraw = true;
  // Showing the stored value again lets the user see what the setter made of the input. For a loop
  // bound this would replace the text between two keystrokes, so it waits until OnEnter.
  if (!(Applied.Refresh & KeepsTyped)) Refresh(true, (Applied.Refresh & RedrawsWaveform) != 0);
}

// Enter on the list opens the sample library; on a loop control it completes the edit that typing
// began.
void OnEnter(TCustomControl* Sender) {
  if (C.List == nullptr || !SlotSelected()) return;
  if (Sender == C.List) {
    Pages::Show(Pages::pgSampleLibrary);
    return;
  }
  const TRow* Row = FieldBindings::Find<TEngineSample>(Rows, Sender);
  if (Row == nullptr || !(Row->Refresh & PreparedOnEnter)) return;
  const bool Applied = SongEdit::EditSong([Row] {
    TEngineSample* Sample = SampleToChange();
    if (Sample == nullptr) return false;
    // Reads the control again, so what is applied is the text as it stands when Enter is pressed.
    Row->Write(*Sample, FieldBindings::ValueOf(*Row->Control));
    // Follows the write because the preparation has to work with the new loop values.
    Sample->Prepare(true);
    return true;
  });
  // The typed text now gives way to the stored bounds, and the waveform is redrawn with the moved
  // loop.
  if (Applied) Refresh(true, true);
}

// --- The list's callbacks.

namespace {
// The slot a callback may act on: the page's own list and 1..255.
bool OwnSlot(const TCustomControl* List, int32_t Slot) {
  // Includes the test for a song, so the callbacks may use Globals::Track without testing it
  // again.
  return List != nullptr && List == C.List && Slot >= 1 && Slot <= 255 && Globals::Track != nullptr;
}
} // namespace

void OnGetSampleName(TCustomControl* List, int32_t Slot, std::string& Name) {
  // Cleared before any return, so the caller's string cannot keep the name of another row.
  Name.clear();
  if (!OwnSlot(List, Slot)) return;
  if (const TEngineSample* Sample = Globals::Track->GetSample(Slot)) Name = Sample->Name;
}

void OnSetSampleName(TCustomControl* List, int32_t Slot, const std::string& Name) {
  if (!OwnSlot(List, Slot)) return;
  SongEdit::EditSong([&] {
    // The result needs no test: OwnSlot has already checked the range and the song. Naming an
    // empty slot creates its sample.
    MadeSample(Slot)->Name = Name;
    return true;
  });
}

bool OnHasSampleData(TCustomControl* List, int32_t Slot) {
  if (!OwnSlot(List, Slot)) return false;
  const TEngineSample* Sample = Globals::Track->GetSample(Slot);
  // Both are required: a sample object may exist with just a name, or with a length of 0.
  return Sample != nullptr && Sample->Data && Sample->Length > 0;
}

bool OnIsSampleEmpty(TCustomControl* List, int32_t Slot) {
  if (!OwnSlot(List, Slot)) return false;
  const TEngineSample* Sample = Globals::Track->GetSample(Slot);
  // A slot without a sample object and one whose sample reports itself empty count the same.
  return Sample == nullptr || Sample->IsEmpty();
}

bool OnClearSample(TCustomControl* List, int32_t Slot) {
  if (!OwnSlot(List, Slot)) return false;
  bool Holds = false;
  SongEdit::EditSong([&] {
    TEngineTrack& Track = *Globals::Track;
    if (TEngineSample* Sample = Track.GetSample(Slot)) {
      // The voices stop before the data is cleared, so none goes on reading it.
      Track.StopSampleVoices(Sample);
      Sample->Clear();
      Sample->Prepare(true);
    }
    // The slot holds a sample object afterwards even if it had none before; this is what separates
    // clearing from deleting. Holds stays false if the edit does not get this far.
    Holds = MadeSample(Slot) != nullptr;
    return true;
  });
  Refresh(true, true);
  return Holds;
}

bool OnDeleteSample(TCustomControl* List, int32_t Slot) {
  if (!OwnSlot(List, Slot)) return false;
  SongEdit::EditSong([Slot] {
    TEngineTrack& Track = *Globals::Track;
    auto& Owned = Track.Samples[size_t(Slot)];
    // Must come before the reset: a voice still playing would otherwise refer to a sample that has
    // been destroyed.
    if (Owned) Track.StopSampleVoices(Owned.get());
    Owned.reset();
    return true;
  });
  Refresh(true, true);
  return Globals::Track->GetSample(Slot) == nullptr;
}

// --- The play marks.

namespace {

// A row's mark is 0 until its sample sounds, 2 while it sounds, 3 while the voice's cell also has
// a note or an instrument, and 1 once it has fallen silent. The lock keeps the voices from
// changing during the walk.
void MarkPlayingSamples() {
  SongEdit::UnderEngineLock([] {
    // Earlier marks first fall back to 1, then the voices sounding now raise theirs again. In the
    // other order the new marks would be lost.
    for (uint8_t& Mark : C.List->RowMarks)
      if (Mark != 0) Mark = 1;
    SampleWaveform::ForEachVoice([](const TEngineTrackMixerChannelSnapshot& Voice) {
      if (!SampleWaveform::Sounding(Voice) || Voice.SampleNumber < 1 || Voice.SampleNumber > 255) return;
      C.List->RowMarks[size_t(Voice.SampleNumber - 1)] = Voice.CellNote != 0 || Voice.CellInstrument != 0 ? 3 : 2;
    });
  });
}

// Without a song the page shows its title alone.
bool Draw() {
  if (Globals::Track == nullptr) return false;
  // Comes first because it may move the selection, which the Refresh below then notices as a new
  // slot.
  Selection::FollowCurrentInstrument();
  UpdateVisibility();
  MarkPlayingSamples();
  Refresh(false, false);
  // The rows that fit on the screen less 13 for the other lines: 960 pixels at 16 per character
  // give 60 - 13 = 47, the height the list is created with. The test avoids a division by zero
  // while no character height is set.
  if (FontMetrics::CharHeight > 0) C.List->Height = Globals::ScreenHeight / FontMetrics::CharHeight - 13;
  return true;
}

void ShowSample(int32_t Slot) {
  SelectSlot(Slot);
  Refresh(false, false);
}

// Another song's list is shown from its first slot, which is selected (in instrument
// mode the selection does not follow the current instrument, and a selection left
// further down would scroll the list there again).
void SongChanged() {
  if (C.List != nullptr) C.List->TopIndex = C.List->ItemIndex = 0;
  // Forced, since slot 1 of the new song has the same number as slot 1 of the old one and would
  // pass for already shown.
  Refresh(true, true);
}

} // namespace

// BeforeInput and AfterInput form a pair: the selection is brought in line with the current
// instrument before a key is handled, and the selection that results is handed back afterwards.
// PaletteChanged redraws only the waveform, while Refresh loads the fields as well.
const Pages::TPageRecord Record = {.Number = Pages::pgSampleList,
                                   .Title = "Sample List (F3)",
                                   .CreateControls = CreateControls,
                                   .DestroyControls = DestroyControls,
                                   .Draw = Draw,
                                   .BeforeInput = Selection::FollowCurrentInstrument,
                                   .HandleKey = HandleKey,
                                   .AfterInput = Selection::SetCurrentInstrument,
                                   .SongChanged = SongChanged,
                                   .Refresh = [] { Refresh(true, true); },
                                   .AlwaysRedraw = true,
                                   .ShowsVoices = true,
                                   .ShowSample = ShowSample,
                                   .PaletteChanged = [] { Refresh(false, true); }};

} // namespace PageSampleList
