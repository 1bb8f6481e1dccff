// The pattern editor's three dialogs. Each is a custom box on the dialog stack, which
// owns its controls and its record of them and frees both when the box closes.
#include "editors/pattern/PatternDialogs.h"

#include <memory>
#include <new>
#include <string>
#include <utility>

#include "editors/pattern/CustomPatternEditor.h"
#include "editors/pattern/PagePatternEditor.h"
#include "editors/pattern/PagePatternEditorControls.h"
#include "shell/Globals.h"
#include "shell/controls/ControlBuilder.h"
#include "shell/controls/CustomControls.h"
#include "shell/core/SongEdit.h"
#include "shell/screen/StatusLine.h"
#include "song/EnginePattern.h"
#include "song/EngineTrack.h"

namespace {

// Opens the custom box at its design position with its record, which names the
// controls as they are added; nullptr (and nothing opened) while any modal dialog is
// open.
template <class TState>
TState* OpenBox(int32_t X, int32_t Y, int32_t Width, int32_t Height, const std::string& Caption) {
  if (Dialog::Count > 0) return nullptr;
  auto Owned = std::make_unique<TState>();
  TState* State = Owned.get();
  // A box that does not open takes its record with it.
  TCustomControlList* List = Dialog::Open(X, Y, Width, Height, Caption, nullptr, std::move(Owned));
  if (List == nullptr) return nullptr;
  State->ControlList = List;
  return State;
}

// A box's slider answers Enter through Click (a change of its value answers nothing),
// starting at Value held within its range.
TCustomThumbbar* AddSlider(TControlBuilder& Build, TCells At, int32_t Min, int32_t Max, int32_t Value,
                           TControlNotify Click) {
  TCustomThumbbar* Bar = Build.Slider(At, Min, Max);
  Bar->OnChange = nullptr;
  Bar->Value = Value < Min ? Min : (Value > Max ? Max : Value);
  Bar->OnEnter = Click;
  return Bar;
}

// "OK" and "Cancel" below every box, both answering through the builder's callback;
// returns Cancel.
TCustomButton* AddButtons(TControlBuilder& Build) {
  Build.Button({29, 32, 9, 2}, "OK")->TextOffset = 4;
  TCustomButton* Cancel = Build.Button({40, 32, 11, 2}, "Cancel");
  Cancel->TextOffset = 3;
  return Cancel;
}

// Focuses the slider and centres the box that was just opened, the top one.
void Finish(TCustomControlList* List, TCustomThumbbar* Focus) {
  List->Focused = Focus;
  Dialog::TDialogEntry& Top = Dialog::Stack[Dialog::Count - 1];
  if (Top.ControlList.get() == List) Dialog::Center(Top);
  Globals::Redraw = true;
}

// The two "Volume Amplification %" boxes: Width x 11 cells at column X, row 25, a slider
// of 0..Max starting at Start at (BarX, 30) in an inset box, OK and Cancel answering
// through Click. Nothing while another dialog is open.
template <class TState>
TState* OpenPercentBox(int32_t X, int32_t Width, int32_t BarX, int32_t BarWidth, int32_t Max, int32_t Start,
                       TControlNotify Click) {
  TState* State = OpenBox<TState>(X, 25, Width, 11, "Volume Amplification %");
  if (State == nullptr) return nullptr;
  TControlBuilder Build(*State->ControlList, Click);
  Build.Box({BarX - 1, 29, BarWidth + 2, 3, 17, 0});
  State->PercentBar = AddSlider(Build, {BarX, 30, BarWidth}, 0, Max, Start, Click);
  State->CancelButton = AddButtons(Build);
  Finish(State->ControlList, State->PercentBar);
  return State;
}

// The answer given to a percent box on top of the stack through Sender: closes the
// box (freeing its controls and State) and tells whether it was OK, with the slider's
// value. Nothing happens and false comes back when the box is not on top.
template <class TState>
bool TakePercent(TCustomControl* Sender, bool& Cancelled, int32_t& Percent) {
  const TState* State = Dialog::TopState<TState>();
  if (State == nullptr) return false;
  Cancelled = Sender == State->CancelButton;
  Percent = State->PercentBar->Value;
  Dialog::CloseTop();
  return true;
}

} // namespace

// --- Set Pattern Length.

namespace DialogSetPatternLength {

namespace {

void Click(TCustomControl* Sender) {
  const TState* State = Dialog::TopState<TState>();
  if (State == nullptr) return;
  const bool Cancelled = Sender == State->CancelButton;
  const int32_t Length = State->LengthBar->Value, Start = State->StartBar->Value, End = State->EndBar->Value;
  Dialog::CloseTop();
  if (!Cancelled) Apply(Length, Start, End);
}

// The row count the length starts at: the current pattern's, or 64 for a pattern that
// is not there (a pattern of no rows gets the length a new pattern has).
int32_t CurrentRows() {
  const TEnginePattern* Current =
      Globals::Track != nullptr && Globals::CurrentPattern >= 0 && Globals::CurrentPattern < TEngineTrack::UsablePatterns
          ? Globals::Track->GetPattern(Globals::CurrentPattern)
          : nullptr;
  return Current != nullptr && Current->Rows > 0 ? Current->Rows : 64;
}

} // namespace

TState* Current() { return Dialog::OpenState<TState>(); }

void Show() {
  TState* State = OpenBox<TState>(15, 22, 51, 14, "Set Pattern Length");
  if (State == nullptr) return;
  static const TLabelRow Labels[] = {{19, 26, "Pattern Length"}, {20, 29, "Start Pattern"}, {22, 30, "End Pattern"}};
  static const TBoxRow Boxes[] = {{33, 25, 24, 3, 17, 0}, {33, 28, 28, 4, 17, 0}};
  TControlBuilder Build(*State->ControlList, &Click);
  Build.Labels(Labels);
  Build.Boxes(Boxes);
  State->LengthBar = AddSlider(Build, {34, 26, 22}, 1, 256, CurrentRows(), &Click);
  State->StartBar = AddSlider(Build, {34, 29, 26}, 0, 239, Globals::CurrentPattern, &Click);
  State->StartBar->HexValue = true;
  State->EndBar = AddSlider(Build, {34, 30, 26}, 0, 239, Globals::CurrentPattern, &Click);
  State->EndBar->HexValue = true;
  State->CancelButton = AddButtons(Build);
  Finish(State->ControlList, State->LengthBar);
}

bool Apply(int32_t Length, int32_t Start, int32_t End) {
  TEngineTrack* Track = Globals::Track;
  if (Track == nullptr) return false;
  if (Length < 1) Length = 1;
  if (Length > 256) Length = 256;
  if (Start > End) std::swap(Start, End);
  if (Start < 0) Start = 0;
  if (End > TEngineTrack::UsablePatterns - 1) End = TEngineTrack::UsablePatterns - 1;
  bool Changed = false, Failed = false;
  // Patterns resized before a failure are changes of the song all the same.
  SongEdit::EditSong([&] {
    for (int32_t Number = Start; Number <= End; Number++) {
      TEnginePattern* Pattern = Track->GetPattern(Number);
      if (Pattern == nullptr) continue;
      try {
        Pattern->Resize(Length, Pattern->Channels);
      } catch (const std::bad_alloc&) {
        // The patterns from here on stay as they are.
        Failed = true;
        break;
      }
      Changed = true;
      if (Number == Globals::CurrentPattern && Globals::CurrentRow >= Length) Globals::CurrentRow = Length - 1;
    }
    return Changed;
  });
  Globals::Redraw = true;
  return !Failed;
}

} // namespace DialogSetPatternLength

// --- Block volume amplification.

namespace DialogPatternEditorVolumeAmplification {

namespace {

void Click(TCustomControl* Sender) {
  bool Cancelled = false;
  int32_t Percent = 0;
  if (!TakePercent<TState>(Sender, Cancelled, Percent)) return;
  if (Cancelled || PagePatternEditor::Controls().Editor == nullptr) return;
  // The block operation takes the lock again inside (it nests) and keeps its own
  // undo entry and messages.
  SongEdit::EditSong([&] {
    PagePatternEditor::Controls().Editor->AmplifyBlockVolume(Percent);
    return true;
  });
  Globals::Redraw = true;
}

} // namespace

TState* Current() { return Dialog::OpenState<TState>(); }

void Show() { OpenPercentBox<TState>(22, 36, 26, 26, 200, 150, &Click); }

} // namespace DialogPatternEditorVolumeAmplification

// --- Fast volume amplification.

namespace DialogPatternEditorFastVolumeAmplification {

namespace {

void Click(TCustomControl* Sender) {
  bool Cancelled = false;
  int32_t Percent = 0;
  if (!TakePercent<TState>(Sender, Cancelled, Percent)) return;
  if (Cancelled) {
    OnDialogClose(false);
    return;
  }
  SongEdit::EditSong([&] {
    if (PagePatternEditor::Controls().Editor != nullptr) {
      PagePatternEditor::Controls().Editor->FastVolumeEnabled = true;
      PagePatternEditor::Controls().Editor->FastVolumePercent = Percent;
    }
    Globals::ShowStatusMessage("Alt-I / Alt-J fast volume changes enabled", 1000);
    return true;
  });
  Globals::Redraw = true;
}

} // namespace

TState* Current() { return Dialog::OpenState<TState>(); }

void Show() {
  if (OpenPercentBox<TState>(25, 30, 33, 10, 100, 67, &Click) == nullptr) return;
  Dialog::Stack[Dialog::Count - 1].ResultCallback = &OnDialogClose;
}

// Cancel calls this after closing the box; Escape through the dialog stack.
void OnDialogClose(bool Result) {
  if (!Result) Globals::ShowStatusMessage("Alt-I / Alt-J fast volume changes not enabled", 1000);
}

} // namespace DialogPatternEditorFastVolumeAmplification
