// The pattern editor's three dialogs. Each is a custom box on the dialog stack: its
// controls belong to the stack, which frees them when the box closes, so the globals
// here only name them while the box is open.
#include "editors/pattern/PatternDialogs.h"

#include <new>
#include <string>
#include <utility>

#include "editors/pattern/CustomPatternEditor.h"
#include "editors/pattern/PagePatternEditor.h"
#include "shell/Globals.h"
#include "shell/controls/CustomControls.h"
#include "shell/dialogs/Dialog.h"
#include "shell/screen/StatusLine.h"
#include "song/EnginePattern.h"
#include "song/EngineTrack.h"

namespace {

// The box on top of the stack when it is the one with this control list.
Dialog::TDialogEntry* OpenEntry(TCustomControlList* List) {
  if (List == nullptr || Dialog::Count <= 0 || Dialog::Count > Dialog::MaxDialogs) return nullptr;
  Dialog::TDialogEntry& Top = Dialog::Stack[Dialog::Count - 1];
  return Top.Controls.get() == List ? &Top : nullptr;
}

// Whether the list still belongs to an open box anywhere on the stack (Escape and
// CloseTop free it without telling its owner).
bool StillOpen(const TCustomControlList* List) {
  if (List == nullptr) return false;
  const int32_t N = Dialog::Count < Dialog::MaxDialogs ? Dialog::Count : Dialog::MaxDialogs;
  for (int32_t I = 0; I < N; I++)
    if (Dialog::Stack[I].Controls.get() == List) return true;
  return false;
}

// The custom box at its design position; nil while any modal dialog is open. Closed
// tells the owner that the stack closed the box (Escape), so that it forgets the
// controls the stack frees.
TCustomControlList* OpenBox(int32_t X, int32_t Y, int32_t Width, int32_t Height, const std::string& Caption,
                            Dialog::TResultCallback Closed) {
  if (Dialog::Count > 0) return nullptr;
  return Dialog::Open(X, Y, Width, Height, Caption, Closed);
}

void AddText(TCustomControlList* List, const std::string& Caption, int32_t X, int32_t Y) {
  TCustomText* T = new TCustomText(List);
  T->Caption = Caption;
  T->X = X;
  T->Y = Y;
  T->Width = 0;
  T->Height = 1;
  T->TextColor = 0;
  T->BackColor = 2;
}

void AddBox(TCustomControlList* List, int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  TCustomBox* B = new TCustomBox(List);
  B->X = X;
  B->Y = Y;
  B->Width = Width;
  B->Height = Height;
  B->FrameStyle = 17;
  B->FillColor = 0;
}

TCustomThumbbar* AddThumbbar(TCustomControlList* List, int32_t X, int32_t Y, int32_t Width, int32_t Min,
                             int32_t Max, int32_t Value, TControlNotify OnEnter) {
  TCustomThumbbar* T = new TCustomThumbbar(List);
  T->X = X;
  T->Y = Y;
  T->Width = Width;
  T->Height = 1;
  T->Min = Min;
  T->Max = Max;
  T->Value = Value < Min ? Min : (Value > Max ? Max : Value);
  T->OnEnter = OnEnter;
  return T;
}

// "OK" and "Cancel" below every box, both answering through Click.
std::pair<TCustomButton*, TCustomButton*> AddButtons(TCustomControlList* List, TControlNotify Click) {
  TCustomButton* OK = CustomControls::CreateButton(List, 29, 32, 9, 2, "OK", Click, 4);
  TCustomButton* Cancel = CustomControls::CreateButton(List, 40, 32, 11, 2, "Cancel", Click, 3);
  return {OK, Cancel};
}

// Focuses the slider and centres the box that was just opened.
void Finish(TCustomControlList* List, TCustomThumbbar* Focus) {
  List->Focused = Focus;
  if (Dialog::TDialogEntry* E = OpenEntry(List)) Dialog::Center(*E);
  Globals::Redraw = true;
}

// The two "Volume Amplification %" boxes: Width x 11 cells at column X, row 25, a slider
// of 0..Max starting at Start at (BarX, 30) in an inset box, OK and Cancel answering
// through Click. Fills the owner's globals; false while another dialog is open.
bool OpenPercentBox(int32_t X, int32_t Width, int32_t BarX, int32_t BarWidth, int32_t Max, int32_t Start,
                    Dialog::TResultCallback Closed, TControlNotify Click, TCustomControlList*& List,
                    TCustomThumbbar*& Bar, TCustomButton*& Cancel) {
  TCustomControlList* Opened = OpenBox(X, 25, Width, 11, "Volume Amplification %", Closed);
  if (Opened == nullptr) return false;
  List = Opened;
  AddBox(List, BarX - 1, 29, BarWidth + 2, 3);
  Bar = AddThumbbar(List, BarX, 30, BarWidth, 0, Max, Start, Click);
  Cancel = AddButtons(List, Click).second;
  Finish(List, Bar);
  return true;
}

// The answer given to a percent box through Sender: closes the box (its controls are
// freed, so the owner's globals are cleared) and tells whether it was OK, with the
// slider's value. Nothing happens and false comes back when the box is not on top.
bool TakePercent(TCustomControl* Sender, TCustomControlList*& List, TCustomThumbbar*& Bar,
                 TCustomButton*& Cancel, bool& Cancelled, int32_t& Percent) {
  if (OpenEntry(List) == nullptr) return false;
  Cancelled = Sender == Cancel;
  Percent = Bar->Value;
  Dialog::CloseTop();
  List = nullptr;
  Bar = nullptr;
  Cancel = nullptr;
  return true;
}

} // namespace

// --- Set Pattern Length.

namespace DialogSetPatternLength {

TCustomControlList* ControlList = nullptr;
TCustomThumbbar* LengthBar = nullptr;
TCustomThumbbar* StartBar = nullptr;
TCustomThumbbar* EndBar = nullptr;

namespace {

TCustomButton* CancelButton = nullptr;

void Forget() {
  ControlList = nullptr;
  LengthBar = StartBar = EndBar = nullptr;
  CancelButton = nullptr;
}

void Click(TCustomControl* Sender) {
  if (OpenEntry(ControlList) == nullptr) return;
  const bool Cancelled = Sender == CancelButton;
  const int32_t Length = LengthBar->Value, Start = StartBar->Value, End = EndBar->Value;
  Dialog::CloseTop();
  Forget();
  if (!Cancelled) Apply(Length, Start, End);
}

void Closed(bool) { Forget(); }

} // namespace

void Init() { Forget(); }
void Done() { Forget(); }

void Show() {
  if (Dialog::Count > 0) return;
  TCustomControlList* List = OpenBox(15, 22, 51, 14, "Set Pattern Length", &Closed);
  if (List == nullptr) return;
  Forget();
  ControlList = List;
  int32_t Rows = 64;
  const TEnginePattern* Current =
      Globals::Track != nullptr && Globals::CurrentPattern >= 0 && Globals::CurrentPattern < TEngineTrack::UsablePatterns
          ? Globals::Track->GetPattern(Globals::CurrentPattern)
          : nullptr;
  // A pattern of no rows is not there yet: it gets the length a new pattern has.
  if (Current != nullptr && Current->Rows > 0) Rows = Current->Rows;
  AddText(List, "Pattern Length", 19, 26);
  AddText(List, "Start Pattern", 20, 29);
  AddText(List, "End Pattern", 22, 30);
  AddBox(List, 33, 25, 24, 3);
  AddBox(List, 33, 28, 28, 4);
  LengthBar = AddThumbbar(List, 34, 26, 22, 1, 256, Rows, &Click);
  StartBar = AddThumbbar(List, 34, 29, 26, 0, 239, Globals::CurrentPattern, &Click);
  StartBar->HexValue = true;
  EndBar = AddThumbbar(List, 34, 30, 26, 0, 239, Globals::CurrentPattern, &Click);
  EndBar->HexValue = true;
  CancelButton = AddButtons(List, &Click).second;
  Finish(List, LengthBar);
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
  Globals::LockSound();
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
  // Patterns resized before a failure are changes of the song all the same.
  if (Changed) Track->Modified = true;
  Globals::UnlockSound();
  Globals::Redraw = true;
  return !Failed;
}

} // namespace DialogSetPatternLength

// --- Block volume amplification.

namespace DialogPatternEditorVolumeAmplification {

TCustomControlList* ControlList = nullptr;
TCustomThumbbar* PercentBar = nullptr;

namespace {

TCustomButton* CancelButton = nullptr;

void Click(TCustomControl* Sender) {
  bool Cancelled = false;
  int32_t Percent = 0;
  if (!TakePercent(Sender, ControlList, PercentBar, CancelButton, Cancelled, Percent)) return;
  if (Cancelled || PagePatternEditor::Editor == nullptr) return;
  // The block operation takes the lock again inside (it nests) and keeps its own
  // undo entry and messages.
  Globals::LockSound();
  PagePatternEditor::Editor->AmplifyBlockVolume(Percent);
  if (Globals::Track != nullptr) Globals::Track->Modified = true;
  Globals::UnlockSound();
  Globals::Redraw = true;
}

// Escape: the stack freed the controls.
void Closed(bool) {
  ControlList = nullptr;
  PercentBar = nullptr;
  CancelButton = nullptr;
}

} // namespace

void Show() {
  if (Dialog::Count > 0) return;
  OpenPercentBox(22, 36, 26, 26, 200, 150, &Closed, &Click, ControlList, PercentBar, CancelButton);
}

} // namespace DialogPatternEditorVolumeAmplification

// --- Fast volume amplification.

namespace DialogPatternEditorFastVolumeAmplification {

TCustomControlList* ControlList = nullptr;
TCustomThumbbar* PercentBar = nullptr;

namespace {

TCustomButton* CancelButton = nullptr;

void Click(TCustomControl* Sender) {
  bool Cancelled = false;
  int32_t Percent = 0;
  if (!TakePercent(Sender, ControlList, PercentBar, CancelButton, Cancelled, Percent)) return;
  if (Cancelled) {
    OnDialogClose(false);
    return;
  }
  Globals::LockSound();
  if (PagePatternEditor::Editor != nullptr) {
    PagePatternEditor::Editor->FastVolumeEnabled = true;
    PagePatternEditor::Editor->FastVolumePercent = Percent;
  }
  Globals::ShowStatusMessage("Alt-I / Alt-J fast volume changes enabled", 1000);
  if (Globals::Track != nullptr) Globals::Track->Modified = true;
  Globals::UnlockSound();
  Globals::Redraw = true;
}

} // namespace

void Show() {
  if (Dialog::Count > 0) return;
  if (!OpenPercentBox(25, 30, 33, 10, 100, 67, nullptr, &Click, ControlList, PercentBar, CancelButton)) return;
  if (Dialog::TDialogEntry* E = OpenEntry(ControlList)) E->ResultCallback = &OnDialogClose;
}

void OnDialogClose(bool Result) {
  // The stack has closed the box (Escape) or Cancel did.
  if (!StillOpen(ControlList)) {
    ControlList = nullptr;
    PercentBar = nullptr;
    CancelButton = nullptr;
  }
  if (!Result) Globals::ShowStatusMessage("Alt-I / Alt-J fast volume changes not enabled", 1000);
}

} // namespace DialogPatternEditorFastVolumeAmplification
