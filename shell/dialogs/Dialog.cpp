// The modal dialog stack: the openers build each box from controls, the top box takes
// the input, and the answers pop the box before they call back, so that a callback may
// open the next dialog.
#include "shell/dialogs/Dialog.h"

#include <algorithm>
#include <vector>

#include "foundation/QuvaStream.h"
#include "pages/browser/ReadOnlyFileStream.h"
#include "shell/Globals.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/menus/CustomMenu.h"
#include "shell/menus/CustomPopupMenu.h"
#include "shell/menus/CustomTopMenu.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenState.h"
#include "shell/window/UnitWin32Core.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatOXVXML.h"
#include "song/formats/EngineLoad.h"

namespace Dialog {

// Keeps the open boxes in a fixed array, where the entry at Count - 1 gets the keys and the mouse.
// An opener fills the next free entry through Begin, adds its controls and calls Finish, which
// makes the entry count as open. Input goes down into the top entry's control list, whose buttons
// and field come back through ButtonClicked and EditConfirmed; these copy what they need, close
// the entry and then call back. Since that happens inside the list's own dispatch, closed lists
// are parked until the outermost input routine returns.
TDialogEntry Stack[MaxDialogs];
int32_t Count = 0;

TDialogState::~TDialogState() = default;

// Defined here, where the control list's type is complete, as its unique_ptr requires for
// deletion.
TDialogEntry::TDialogEntry() = default;
TDialogEntry::~TDialogEntry() = default;

void TDialogEntry::Reset() {
  Kind = 0;
  Id = 0;
  X = Y = Width = Height = 0;
  State.reset();
  ControlList.reset();
  // The plain pointers are cleared together with the list, so a reused entry never compares a
  // sender with a control of an earlier dialog.
  Box = nullptr;
  YesButton = NoButton = OKButton = CancelButton = nullptr;
  FieldFrame = nullptr;
  Edit = nullptr;
  ResultCallback = nullptr;
  TextCallback = nullptr;
}

namespace {

// A dialog closed by one of its own buttons or its field is still inside its control
// list's dispatch: its list and its state live on here until the outermost input
// routine returns.
struct TClosedBox {
  std::unique_ptr<TDialogState> State;
  std::unique_ptr<TCustomControlList> ControlList;
};
// Input routines now running, nested ones included. At 0 no control list is in the middle of a
// dispatch, so a closed one can be destroyed at once.
int32_t DispatchDepth = 0;
std::vector<TClosedBox> ClosedDuringDispatch;

// The handle the next opened dialog gets (never 0).
TDialogId LastId = 0;
// Skips 0 should the counter wrap, since ShowProgress returns 0 for a dialog that did not open.
TDialogId NextId() {
  if (++LastId == 0) ++LastId;
  return LastId;
}

// The place of dialog Id in the stack; -1 when it is not open.
int32_t IndexOf(TDialogId Id) {
  if (Id == 0) return -1;
  for (int32_t I = std::min(Count, MaxDialogs) - 1; I >= 0; I--)
    if (Stack[I].Id == Id) return I;
  return -1;
}

struct TDispatchScope {
  TDispatchScope() { DispatchDepth++; }
  ~TDispatchScope() {
    // A nested scope must not clear the parked lists: the outer routine may still be inside one of
    // them.
    if (--DispatchDepth == 0) ClosedDuringDispatch.clear();
  }
  TDispatchScope(const TDispatchScope&) = delete;
  TDispatchScope& operator=(const TDispatchScope&) = delete;
};

using Keys::ModAlt, Keys::ModCtrl, Keys::ModShift;

// Box width of a text: at least 20 characters, plus 9, at most 78.
int32_t BoxWidth(int32_t TextLength) { return std::min(std::max(TextLength, 20) + 9, 78); }

// Doubles as the bounds check for Stack[Count - 1], which the input routines and button handlers
// index right after it.
bool TopHasControls() { return Count >= 1 && Count <= MaxDialogs && Stack[Count - 1].ControlList != nullptr; }

// The next free entry with its control list and framed box, or nullptr when the stack
// is full. Opening a dialog closes every menu.
TDialogEntry* Begin(int32_t Kind, int32_t X, int32_t Y, int32_t Width, int32_t Height, const std::string& Caption,
                    TResultCallback Callback) {
  // Leaves before the menus are closed, so a refused dialog changes nothing on the screen.
  if (Count < 0 || Count >= MaxDialogs) return nullptr;
  CustomMenu::CloseAll();
  CustomTopMenu::CloseSubmenus();
  CustomPopupMenu::CloseAll();
  Globals::Redraw = true;
  // The entry lies just above the open ones and is not counted until Finish; a second Begin before
  // that would take the same place.
  TDialogEntry& E = Stack[Count];
  E.Reset();
  E.Kind = Kind;
  E.Id = NextId();
  E.X = X;
  E.Y = Y;
  E.Width = Width;
  E.Height = Height;
  E.ResultCallback = Callback;
  E.ControlList = std::make_unique<TCustomControlList>();
  E.ControlList->LeftRightMovesFocus = true;
  E.ControlList->UpDownMovesFocus = true;
  E.Box = CustomControls::CreateDialogBox(E.ControlList.get(), X, Y, Width, Height, Caption);
  return &E;
}

TCustomButton* AddButton(TDialogEntry& E, int32_t X, int32_t Y, int32_t Width, int32_t TextOffset,
                         const std::string& Caption) {
  // All these buttons report to ButtonClicked, which tells them apart by pointer, so the caller
  // must store the result in the entry's matching field.
  return CustomControls::CreateButton(E.ControlList.get(), X, Y, Width, 2, Caption, &ButtonClicked, TextOffset);
}

void Finish(TDialogEntry& E, bool Centre) {
  // Centring shifts the controls the list holds at this moment, so they must all be added before
  // this call.
  if (Centre) Center(E);
  Count++;
}

// A message, question or progress box: (80 - W) div 2, row 25, 8 rows (5 for progress).
TDialogEntry* BeginTextBox(int32_t Kind, const std::string& Text, int32_t Height, TResultCallback Callback) {
  // A text of 30 characters gives a box 39 wide at column 20; from 69 characters on the width
  // stays at 78.
  const int32_t W = BoxWidth(int32_t(Text.size()));
  return Begin(Kind, (80 - W) / 2, 25, W, Height, Text, Callback);
}

// Closes entry Index (below Count); the entries above it move down.
void CloseAt(int32_t Index) {
  if (Count > MaxDialogs) Count = MaxDialogs;
  TDialogEntry& E = Stack[Index];
  // The list being closed may be the one whose method is running. Moving the unique_ptr changes
  // its owner but not its address, so that method can return normally.
  if (DispatchDepth > 0 && (E.ControlList != nullptr || E.State != nullptr))
    ClosedDuringDispatch.push_back({std::move(E.State), std::move(E.ControlList)});
  E.Reset();
  // Closing entry 0 of three moves 1 to 0 and 2 to 1, then empties place 2. References to entries
  // from Index up no longer name the same dialog afterwards.
  for (int32_t I = Index; I + 1 < Count; I++) Stack[I] = std::move(Stack[I + 1]);
  Stack[Count - 1].Reset(); // the place the top one left: a closed entry is all empty
  Count--;
  Globals::Redraw = true;
}

// Pops the top entry and calls its result callback.
void Answer(bool Result) {
  // Copied first because closing clears the entry, and called last because a dialog opened by the
  // callback may take the same place.
  const TResultCallback Callback = Stack[Count - 1].ResultCallback;
  CloseTop();
  if (Callback != nullptr) Callback(Result);
}

} // namespace

void ShowMessage(const std::string& Text, TResultCallback Callback) {
  TDialogEntry* E = BeginTextBox(dkMessage, Text, 8, Callback);
  // With a full stack nothing is shown and the callback is not called, so no caller may count on
  // an answer; the other openers act alike.
  if (E == nullptr) return;
  // Laid out for a box at row 25, then shifted with it by Finish. A 16-character text gives a box
  // 29 wide at column 25 and the button at 25 + 11 = 36.
  E->OKButton = AddButton(*E, E->X + (E->Width - 7) / 2, 29, 7, 3, "OK");
  E->ControlList->Focused = E->OKButton;
  Finish(*E, true);
}

void AskOKCancel(const std::string& Text, TResultCallback Callback) {
  TDialogEntry* E = BeginTextBox(dkOKCancel, Text, 8, Callback);
  if (E == nullptr) return;
  // Fixed columns fit any text: the narrowest box covers columns 25 to 53, and the two buttons lie
  // within 29 to 48.
  E->OKButton = AddButton(*E, 29, 29, 9, 4, "OK");
  E->CancelButton = AddButton(*E, 40, 29, 9, 2, "Cancel");
  E->ControlList->Focused = E->OKButton;
  Finish(*E, true);
}

void AskYesNo(const std::string& Text, TResultCallback Callback) {
  TDialogEntry* E = BeginTextBox(dkYesNo, Text, 8, Callback);
  if (E == nullptr) return;
  E->YesButton = AddButton(*E, 29, 29, 8, 3, "Yes");
  E->NoButton = AddButton(*E, 42, 29, 7, 3, "No");
  E->ControlList->Focused = E->YesButton;
  Finish(*E, true);
}

void InputValue(const std::string& Prompt, const std::string& InitialText, int32_t FieldWidth,
                const TCharSet& AllowedChars, TTextCallback TextCallback, TResultCallback ResultCallback) {
  const int32_t F = std::max(FieldWidth, 0);
  // The wider of prompt and field sets the box width, so a short prompt still leaves room for a
  // long field.
  const int32_t W = BoxWidth(std::max(int32_t(Prompt.size()), F));
  TDialogEntry* E = Begin(dkInput, (80 - W) / 2, 24, W, 11, Prompt, ResultCallback);
  if (E == nullptr) return;
  E->TextCallback = TextCallback;
  // A field of 30 under a 10-character prompt gives a box 39 wide at column 20, the field at 20 +
  // 4 = 24 and its frame one cell further out, at 23.
  const int32_t FieldX = E->X + (W - F) / 2;
  E->FieldFrame = CustomControls::CreateBox(E->ControlList.get(), FieldX - 1, 28, F + 2, 3, 1, 0);
  E->Edit = new TCustomEdit(E->ControlList.get());
  E->Edit->X = FieldX;
  E->Edit->Y = 29;
  E->Edit->Width = F;
  E->Edit->Height = 1;
  E->Edit->Text = InitialText;
  E->Edit->Cursor = int32_t(InitialText.size());
  E->Edit->AllowedChars = AllowedChars;
  // Enter in the field and the OK button take separate paths, which treat an empty text
  // differently.
  E->Edit->OnEnter = &EditConfirmed;
  E->OKButton = AddButton(*E, E->X + (W - 7) / 2, 31, 7, 3, "OK");
  E->ControlList->Focused = E->Edit;
  Finish(*E, true);
}

TDialogId ShowProgress(const std::string& Text, TResultCallback Callback) {
  TDialogEntry* E = BeginTextBox(dkProgress, Text, 5, Callback);
  if (E == nullptr) return 0;
  Finish(*E, true);
  // The handle stays valid while other dialogs open above or close below, which a stack position
  // would not.
  return E->Id;
}

TCustomControlList* Open(int32_t X, int32_t Y, int32_t Width, int32_t Height, const std::string& Caption,
                         TResultCallback Callback, std::unique_ptr<TDialogState> State) {
  TDialogEntry* E = Begin(dkCustom, X, Y, Width, Height, Caption, Callback);
  // State is destroyed on this return, so the caller must not use pointers into it after getting
  // nullptr.
  if (E == nullptr) return nullptr;
  E->State = std::move(State);
  // Not centred: the given position stands, and the caller adds its controls to the returned list
  // in absolute cells.
  Finish(*E, false);
  return E->ControlList.get();
}

void CloseTop() {
  if (Count <= 0) return;
  if (Count > MaxDialogs) Count = MaxDialogs;
  // Closing is not answering: neither callback is called. Answer and the two control handlers do
  // that themselves.
  CloseAt(Count - 1);
}

bool IsOpen(TDialogId Id) { return IndexOf(Id) >= 0; }

bool IsTop(TDialogId Id) { return Id != 0 && Count >= 1 && Count <= MaxDialogs && Stack[Count - 1].Id == Id; }

void Close(TDialogId Id) {
  // A handle whose dialog has already gone finds nothing, so closing twice is harmless; a dialog
  // lying under others can be closed too.
  const int32_t Index = IndexOf(Id);
  if (Index >= 0) CloseAt(Index);
}

void HandleKey(const UnitWin32Core::TKeyEvent& Event) {
  if (!TopHasControls()) return;
  // Must stand before the list is called, so that a dialog closed by its own control is parked and
  // not destroyed under it.
  TDispatchScope Scope;
  if (Stack[Count - 1].ControlList->HandleKey(Event)) return;
  // The list may have closed the dialog without using the key.
  if (!TopHasControls()) return;
  // Escape counts only when held with no modifier and left unused by the controls.
  if (Event.KeyCode != Keys::KeyEscape || (Event.Modifiers & (ModShift | ModCtrl | ModAlt)) != 0) return;
  switch (Stack[Count - 1].Kind) {
  case dkMessage:
    // A message has a single answer, so Escape does the same as OK.
    Answer(true);
    break;
  case dkOKCancel:
  case dkYesNo:
  case dkInput:
  case dkCustom:
    // For an input box this calls ResultCallback with false; the text callback is not called.
    Answer(false);
    break;
  default: // a progress box stays until its owner closes it
    break;
  }
}

void HandleMouse(int32_t X, int32_t Y, int32_t Code) {
  if (!TopHasControls()) return;
  TDispatchScope Scope;
  // The call may close this dialog or open another, so nothing of the entry is used after it.
  Stack[Count - 1].ControlList->HandleMouse(X, Y, Code);
}

void DrawAll() {
  const int32_t N = std::min(Count, MaxDialogs);
  // From the bottom up, so that a later dialog covers the earlier ones.
  for (int32_t I = 0; I < N; I++)
    if (Stack[I].ControlList != nullptr) Stack[I].ControlList->Draw();
}

void Center(TDialogEntry& Entry) {
  // The logical screen's cells: in resize mode the grid grows with the window.
  int32_t Columns = Globals::ScreenColumns, Rows = Globals::ScreenRows;
  // The size checks prevent a division by zero before the font is known. A screen 1280 pixels wide
  // with 8-pixel characters gives 160 columns.
  if (Globals::ResizeMode && FontMetrics::CharWidth > 0 && FontMetrics::CharHeight > 0) {
    Columns = Globals::ScreenWidth / FontMetrics::CharWidth;
    Rows = Globals::ScreenHeight / FontMetrics::CharHeight;
  }
  if (Columns <= 0) Columns = 80;
  if (Rows <= 0) Rows = 50;
  // On 80 by 50 cells, a box 29 by 8 goes to column 25, row 21. Built at row 25, it moves by -4,
  // and its button goes from row 29 to row 25.
  const int32_t NewX = (Columns - Entry.Width) / 2;
  const int32_t NewY = (Rows - Entry.Height) / 2;
  const int32_t DX = NewX - Entry.X, DY = NewY - Entry.Y;
  if (Entry.ControlList != nullptr) {
    for (int32_t I = 0; I < Entry.ControlList->Count(); I++) {
      TCustomControl* C = Entry.ControlList->GetItem(I);
      if (C == nullptr) continue;
      // Controls hold screen cells, not offsets from the box, so each must move by the same
      // distance.
      C->X += DX;
      C->Y += DY;
    }
  }
  Entry.X = NewX;
  Entry.Y = NewY;
}

void ButtonClicked(TCustomControl* Sender) {
  if (!TopHasControls()) return;
  TDialogEntry& E = Stack[Count - 1];
  if (E.Kind == dkInput) {
    const bool Refused = Sender != nullptr && (Sender == E.NoButton || Sender == E.CancelButton);
    // Copied while the entry is still intact, since CloseTop resets what E refers to. A refusing
    // button gives an empty text.
    const std::string Text = (E.Edit != nullptr && !Refused) ? E.Edit->Text : std::string();
    const TTextCallback Callback = E.TextCallback;
    CloseTop();
    // An empty text closes the box without a call. ResultCallback is not used on this path; an
    // input box calls it on Escape.
    if (!Text.empty() && Callback != nullptr) Callback(Text);
    return;
  }
  // The null test comes first because buttons a dialog lacks are null too and would match a null
  // sender. Yes and OK give true, anything else false.
  const bool Result = Sender != nullptr && (Sender == E.YesButton || (Sender != E.NoButton && Sender == E.OKButton));
  Answer(Result);
}

void EditConfirmed(TCustomControl* Sender) {
  if (!TopHasControls()) return;
  TDialogEntry& E = Stack[Count - 1];
  // The comparison with E.Edit proves the sender's type, which makes the static_cast valid; the
  // null test keeps a missing field from matching a null sender.
  const std::string Text =
      (Sender != nullptr && Sender == E.Edit) ? static_cast<TCustomEdit*>(Sender)->Text : std::string();
  const TTextCallback Callback = E.TextCallback;
  CloseTop();
  // Enter on an empty field calls back with an empty text, unlike the OK button, so the callback
  // must be ready for one.
  if (Callback != nullptr) Callback(Text);
}

void Init() {
  for (TDialogEntry& E : Stack) E.Reset();
  Count = 0;
}

void Done() {
  for (TDialogEntry& E : Stack) E.Reset();
  Count = 0;
  // During a dispatch the parked lists are left to the outermost TDispatchScope.
  if (DispatchDepth == 0) ClosedDuringDispatch.clear();
}

// A full stack first loses its top dialog, without an answer to its callback, so that the question
// has a place to open.
void ConfirmExit() {
  while (Count > MaxDialogs - 1) CloseTop();
  AskOKCancel("Exit Ombrivaster?", &ExitConfirmed);
}

void ExitConfirmed(bool Result) {
  if (!Result) return;
  if (Globals::StartEndEffects) {
    // With effects on, Terminated is not set here; the closing effect is started from zero elapsed
    // time instead.
    Globals::ClosingEffect = true;
    Globals::ClosingEffectElapsed = 0.0f;
    Globals::Redraw = true;
  } else {
    Globals::Terminated = true;
  }
}

void ShowSoundcardReinitialized() { ShowMessage("Soundcard reinitialized", nullptr); }

void ShowSamplesReloaded() { ShowMessage("Samples reloaded", nullptr); }

std::string FormatSongLength(int64_t Seconds) {
  if (Seconds < 0) Seconds = 0;
  // Hours are neither padded nor limited: 3725 seconds give 1:02:05, and 360000 give 100:00:00.
  // Negative lengths count as 0.
  const int64_t Hours = Seconds / 3600;
  const int32_t Minutes = int32_t((Seconds / 60) % 60);
  const int32_t Secs = int32_t(Seconds % 60);
  return std::to_string(Hours) + ":" + Globals::IntToStrZeroPad(Minutes, 2) + ":" +
         Globals::IntToStrZeroPad(Secs, 2);
}

void ShowSongLength() {
  int64_t Seconds = 0;
  if (Globals::Track != nullptr) {
    // Milliseconds, rounded to whole seconds.
    const uint64_t Milliseconds = Globals::Track->CalculateLength(-1, 1000);
    // Adding 500 before the division rounds to the nearest second: 1499 ms give 1, 1500 give 2.
    // The limit keeps the cast to a signed number from turning negative.
    Seconds = int64_t(std::min<uint64_t>((Milliseconds + 500) / 1000, uint64_t(INT64_MAX)));
  }
  ShowMessage(FormatSongLength(Seconds), nullptr);
}

namespace {

// '"' + the name without its folder + '"'.
std::string QuotedName(const std::string& FileName) {
  return "\"" + UnitWin32Core::DisplayText(Globals::ExtractFileName(FileName)) + "\"";
}

// The quoted name + Rest.
void ShowAboutFile(const std::string& FileName, const char* Rest) { ShowMessage(QuotedName(FileName) + Rest, nullptr); }

} // namespace

void ShowInvalidModule(const std::string& FileName) {
  ShowAboutFile(FileName, " is an invalid or corrupt module file!");
}

std::string NotEnoughMemoryText(const std::string& Name) { return "Not enough memory to load \"" + Name + "\"!"; }

void ShowNotEnoughMemory(const std::string& FileName) {
  ShowMessage(NotEnoughMemoryText(UnitWin32Core::DisplayText(Globals::ExtractFileName(FileName))), nullptr);
}

void ShowExchangeFormOnly(const std::string& FileName) {
  ShowAboutFile(FileName, ": this form is written for exchange and cannot be opened!");
}

std::string TooLargeForASampleText(const std::string& FileName) {
  // The shift by 20 bits turns bytes into whole megabytes, so the text follows the limit if it
  // changes.
  return QuotedName(FileName) + " holds a sample too long to load (" +
         std::to_string(uint64_t(TEngineSample::MaxDataSize) >> 20) + " MB at most)!";
}

void ShowTooLargeForASample(const std::string& FileName) { ShowMessage(TooLargeForASampleText(FileName), nullptr); }

std::string LeftOutText(const std::string& FileName, const TEngineTrack& Track) {
  const std::vector<std::string>& Parts = Track.LeftOut;
  // An empty text means nothing was left out, and ShowLeftOut then opens no dialog.
  if (Parts.empty()) return std::string();
  std::string Text = QuotedName(FileName) + " was loaded without ";
  for (size_t I = 0; I < Parts.size(); ++I) {
    // The last separator is a word: three parts read "A, B and C", two read "A and B", and one
    // gets none.
    if (I > 0) Text += I + 1 == Parts.size() ? " and " : ", ";
    Text += Parts[I];
  }
  return Text + ".";
}

void ShowLeftOut(const std::string& FileName, const TEngineTrack& Track) {
  const std::string Text = LeftOutText(FileName, Track);
  if (!Text.empty()) ShowMessage(Text, nullptr);
}

void ShowLoadOutcome(const std::string& FileName, TLoadResult Result, const TEngineTrack& Track,
                     TQuvaStream* Content) {
  // A song loaded in full shows nothing. Content matters for NotAModule alone, where ShowNotOpened
  // looks into it to choose the message.
  switch (Result) {
  case TLoadResult::Loaded: ShowLeftOut(FileName, Track); break;
  case TLoadResult::ShortOfMemory: ShowNotEnoughMemory(FileName); break;
  case TLoadResult::SampleTooLarge: ShowTooLargeForASample(FileName); break;
  case TLoadResult::NotAModule: ShowNotOpened(FileName, Content); break;
  }
}

void ShowNotOpened(const std::string& FileName, TQuvaStream* Content) {
  bool Exchange = false;
  // A given stream is examined in place of the file, and FileName then serves just for the
  // message; without one the file is opened again for the check.
  if (Content != nullptr) {
    Exchange = EngineFormatOXVXML::IsSongArchive(*Content);
  } else {
    TReadOnlyFileStream File(FileName);
    Exchange = EngineFormatOXVXML::IsSongArchive(File);
  }
  if (Exchange) ShowExchangeFormOnly(FileName);
  else ShowInvalidModule(FileName);
}

} // namespace Dialog
