// The modular editor's state, mouse gestures, keys, popup menu and graph edits; its
// drawing is in CustomModularEditorDraw.cpp.
#include "editors/modular/CustomModularEditor.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "foundation/CPAL.h"
#include "plugins/EngineModularEdits.h"
#include "plugins/EngineModularManager.h"
#include "shell/Globals.h"
#include "shell/core/SongEdit.h"
#include "shell/screen/Font.h"
#include "shell/screen/GlyphCodes.h"
#include "shell/screen/ScreenState.h"
#include "song/EngineTrack.h"

namespace CustomModularEditor {

// Turns screen mouse events into editor gestures: a press picks a drag mode, repeated press events
// while the button is held advance it, and the release finishes it. The steps share the press
// point, the cursor point and the drag mode, so they must run in that order. Edits to the graph go
// through a host object that takes the locks and passes removals on. Held operator pointers are
// checked against the graph's generation before use and pruned after an edit made here. Hit tests
// read the bounds that the last Render stored in the operators.
TCustomModularEditor* MenuOwner = nullptr;

namespace {
// An item that leads on ends in the font's right arrow; 154 is its dotted rule.
std::string LeadsOn(const char* Text) { return Text + std::string(1, char(GlyphCodes::MenuArrow)) + " "; }
} // namespace

// Entries are addressed by position, counted from 0 with the two rules included, so inserting or
// moving one shifts the index that OnMenuItem receives.
const std::string MenuItems[MenuItemCount] = {
    LeadsOn("Channel         (C)"), LeadsOn("Drum Channel    (D)"), LeadsOn("Effect          (E)"),
    LeadsOn("Instrument      (I)"), LeadsOn("MIDI out device (M)"), "Ampifer         (P)  ",
    std::string(21, '\x9A'),      LeadsOn("Active mode        "), std::string(21, '\x9A'),
    "Delete          (Del)",    "Edit          (Enter)",    "Open              (O)",
};

// Position of "Delete" in MenuItems: six entries (0 to 5), a rule (6), "Active mode" (7), a second
// rule (8), then 9. Keep it in step with the table.
constexpr int32_t DeleteItem = 9;

// The callback receives only an index, so the editor to act on comes from MenuOwner, which must be
// set before the menu is opened.
void OnMenuItem(int32_t Index) {
  // Lowering the count takes the top menu off the popup stack; the test keeps the count from going
  // below zero.
  if (CustomPopupMenu::Count > 0) CustomPopupMenu::Count--;
  if (MenuOwner != nullptr && Index == DeleteItem) MenuOwner->DeleteSelected();
}

} // namespace CustomModularEditor

namespace {

// The graph edits' locks: the engine lock, then the MIDI output thread's (one edit at
// a time); the editor hears of every removal while they are held.
class TEditorGraphHost final : public TEngineModularEditHost {
public:
  explicit TEditorGraphHost(TCustomModularEditor& AEditor) : Editor(AEditor) {}
  // Emplacing constructs the lock object, which takes both locks. The locks do not nest: a second
  // call would first destroy the object already held.
  void LockGraph() override { Locks.emplace(); }
  void UnlockGraph() override { Locks.reset(); }
  void OperatorsRemoved() override { Editor.GraphChanged(); }

private:
  TCustomModularEditor& Editor;
  // Empty while unlocked. If an edit ends without UnlockGraph, destroying the host still releases
  // the locks.
  std::optional<SongEdit::TEngineAndMIDILock> Locks;
};

// A whole-pixel distance of a point from the origin of its coordinates.
double Distance(int32_t X, int32_t Y) { return std::hypot(double(X), double(Y)); }

// The nearest pixel, saturated far beyond any screen: a view panned without end still
// gives sizes and differences of pixels that fit in 32 bits.
int32_t Pixel(float Value) {
  // The limit is 16777216, so the difference of two saturated pixels is at most 33554432, well
  // inside 32 bits.
  constexpr double Far = double(1 << 24);
  // NaN has to be caught first, because clamp would pass it through and the conversion to an
  // integer would then have no defined result.
  const double Clamped = std::isnan(Value) ? 0.0 : std::clamp(double(Value), -Far, Far);
  return int32_t(std::lrint(Clamped));
}

} // namespace

TCustomModularEditor::TCustomModularEditor(TCustomControlList* AList, TEngineTrack* ASong)
    : TCustomControl(AList), Song(ASong) {
  WantsLeftRight = WantsUpDown = WantsHomeEnd = WantsPageKeys = WantsTab = true;
  Menu.Caption = " Modular Menu";
  Menu.ItemCount = CustomModularEditor::MenuItemCount;
  // Copies from a table built at program start, so an editor must not be constructed by another
  // file's static initialisation, which may run before the table exists.
  for (int32_t I = 0; I < CustomModularEditor::MenuItemCount; ++I) Menu.Items[I] = CustomModularEditor::MenuItems[I];
  Menu.OnSelect = CustomModularEditor::OnMenuItem;
}

TCustomModularEditor::~TCustomModularEditor() {
  // The open popup and the menu callback must not outlive the editor they belong to.
  if (CustomPopupMenu::Count > 0 && CustomPopupMenu::Stack[0] == &Menu) CustomPopupMenu::CloseAll();
  // Cleared only when it names this editor; another editor that has opened its menu since stays
  // the owner.
  if (CustomModularEditor::MenuOwner == this) CustomModularEditor::MenuOwner = nullptr;
}

// --- The operators held ----------------------------------------------------------

TEngineModularManager* TCustomModularEditor::Graph() const {
  return Song != nullptr ? Song->ModularManager.get() : nullptr;
}

// Has to run before a held operator is used. A different graph or a changed generation means the
// pointers may refer to freed operators, so all three are dropped without being looked at. A
// missing graph counts as generation 0.
void TCustomModularEditor::CheckGraph() {
  const TEngineModularManager* Now = Graph();
  const uint64_t Generation = Now != nullptr ? Now->GetGeneration() : 0;
  if (Now == KnownGraph && Generation == KnownGeneration) return;
  HitOperator = SelectedOperator = ConnectionSource = nullptr;
  KnownGraph = Now;
  KnownGeneration = Generation;
}

// Looks each pointer up in the graph instead of dropping all three, so operators that survived an
// edit made here stay held. Recording the new generation matters: without it the next CheckGraph
// would see a change and forget the survivors too.
void TCustomModularEditor::DropRemoved() {
  const TEngineModularManager* Now = Graph();
  for (TEngineModularOperator** Held : {&HitOperator, &SelectedOperator, &ConnectionSource})
    if (Now == nullptr || Now->IndexOf(*Held) < 0) *Held = nullptr;
  KnownGraph = Now;
  KnownGeneration = Now != nullptr ? Now->GetGeneration() : 0;
}

TEngineModularOperator* TCustomModularEditor::GetHitOperator() {
  CheckGraph();
  return HitOperator;
}

TEngineModularOperator* TCustomModularEditor::GetSelectedOperator() {
  CheckGraph();
  return SelectedOperator;
}

TEngineModularOperator* TCustomModularEditor::GetConnectionSource() {
  CheckGraph();
  return ConnectionSource;
}

void TCustomModularEditor::Select(TEngineModularOperator* Operator) {
  CheckGraph();
  const TEngineModularManager* Now = Graph();
  // An operator that is not in the graph is treated like nil and clears the selection.
  SelectedOperator = Now != nullptr && Now->IndexOf(Operator) >= 0 ? Operator : nullptr;
}

// --- Coordinates ------------------------------------------------------------------

int32_t TCustomModularEditor::ToScreenX(float GraphX) const { return Pixel((GraphX + ViewX) * Zoom + OriginX); }
int32_t TCustomModularEditor::ToScreenY(float GraphY) const { return Pixel((GraphY + ViewY) * Zoom + OriginY); }

// Inverse of ToScreenX apart from its rounding. With origin 100, zoom 2 and view 5, graph 10 goes
// to (10 + 5) * 2 + 100 = 130, and pixel 130 comes back as 30 / 2 - 5 = 10.
float TCustomModularEditor::ToGraphX(float PixelX) const { return (PixelX - OriginX) / Zoom - ViewX; }
float TCustomModularEditor::ToGraphY(float PixelY) const { return (PixelY - OriginY) / Zoom - ViewY; }
// For lengths only: neither the origin nor the pan takes part.
float TCustomModularEditor::ScaleToGraph(float Pixels) const { return Pixels / Zoom; }

TEngineModularOperator* TCustomModularEditor::OperatorAt(float Margin, float GraphX, float GraphY) {
  CheckGraph();
  const TEngineModularManager* Now = Graph();
  if (Now == nullptr) return nullptr;
  // Runs from the last operator to the first because later ones are drawn on top, so the first
  // match is the topmost.
  for (int32_t I = Now->GetCount() - 1; I >= 0; --I) {
    TEngineModularOperator* Op = Now->GetOperator(I);
    // A connection has a square only once it joins two operators and was drawn.
    if (auto* Edge = dynamic_cast<TEngineModularConnectionOperator*>(Op);
        Edge != nullptr && (Edge->GetSource() == nullptr || Edge->GetTarget() == nullptr))
      continue;
    // Margin is in graph units, not pixels: with a left bound of 100 and a margin of 6, a point at
    // 94 still hits.
    if (GraphX >= Op->BoundsLeft - Margin && GraphX <= Op->BoundsRight + Margin && GraphY >= Op->BoundsTop - Margin &&
        GraphY <= Op->BoundsBottom + Margin)
      return Op;
  }
  return nullptr;
}

// --- Zoom, pan and moves --------------------------------------------------------

void TCustomModularEditor::SetZoomSteps(int32_t Steps) {
  // The lower limit keeps Zoom at 0.5 or more, so the pixel-to-graph conversions do not divide by
  // zero.
  ZoomSteps = std::clamp(Steps, MinZoomSteps, MaxZoomSteps);
  Zoom = float(ZoomSteps) / 10000.0f;
}

// Away from the corner the distances are measured from zooms in: 64 steps a pixel,
// from the zoom of the last press.
void TCustomModularEditor::ZoomByDistance(int32_t X, int32_t Y, int32_t FromX, int32_t FromY) {
  // Computed from the zoom at the press, not the current one, so repeated events do not add up.
  // Going from (30, 40) to (60, 80) lengthens the distance from 50 to 100: 50 * 64 = 3200 steps,
  // so 10000 becomes 13200, zoom 1.32.
  const double Steps = std::trunc((Distance(X, Y) - Distance(FromX, FromY)) * 64.0) + ZoomAtPress;
  SetZoomSteps(int32_t(std::clamp(Steps, double(MinZoomSteps), double(MaxZoomSteps))));
}

void TCustomModularEditor::PanTo(int32_t X, int32_t Y) {
  // Dividing by Zoom keeps the graph under the pointer: 10 pixels at zoom 2 pan by 5 units.
  ViewX += float(X - PressX) / Zoom;
  ViewY += float(Y - PressY) / Zoom;
  // Moving the press point makes the next event add only its own distance.
  PressX = X;
  PressY = Y;
}

void TCustomModularEditor::MoveHitTo(float GraphX, float GraphY) {
  if (HitOperator == nullptr) return;
  // Adds the distance since the last event instead of placing the operator at the pointer, so the
  // spot where it was grabbed stays under the pointer.
  HitOperator->X += GraphX - PressGraphX;
  HitOperator->Y += GraphY - PressGraphY;
  PressGraphX = GraphX;
  PressGraphY = GraphY;
  if (Song != nullptr) Song->Modified = true;
}

// Converts with the pan and zoom in force now, so it runs before the gesture step that may change
// them.
void TCustomModularEditor::SetCursor(int32_t X, int32_t Y) {
  CursorX = X;
  CursorY = Y;
  CursorGraphX = ToGraphX(float(X));
  CursorGraphY = ToGraphY(float(Y));
}

// --- Mouse --------------------------------------------------------------------------

bool TCustomModularEditor::HandleMouse(int32_t X, int32_t Y, int32_t Code) {
  if (!Visible || !Enabled) return false;
  TCustomControl::HandleMouse(X, Y, Code);
  CheckGraph();
  const int32_t CW = FontMetrics::CharWidth, CH = FontMetrics::CharHeight;
  // The control's own position and size are in character cells, while the event's X and Y are
  // screen pixels.
  const int32_t Left = this->X * CW, Top = this->Y * CH;
  const bool Inside = X >= Left && X < (this->X + Width) * CW && Y >= Top && Y < (this->Y + Height) * CH;
  bool Used = false;
  // A gesture under way keeps receiving events after the pointer leaves the editor; otherwise a
  // release outside would leave it unfinished.
  if (Inside || ButtonHeld || DragMode == memZoom) {
    Globals::Redraw = true;
    Used = true;
    if ((CPAL::GetModifierState() & Keys::ModAlt) != 0 && !ButtonHeld && DragMode != memZoom) {
      // Alt zoom: presses and releases start no gesture meanwhile.
      if (!AltZoomActive) {
        AltAnchorX = X;
        AltAnchorY = Y;
        AltZoomActive = true;
      }
      AltCursorX = X;
      AltCursorY = Y;
      // The first Alt event only sets the anchor. These are screen pixels, so distances are
      // measured from the screen's corner, not the editor's.
      if (X != AltAnchorX || Y != AltAnchorY) ZoomByDistance(X, Y, AltAnchorX, AltAnchorY);
    } else {
      AltZoomActive = false;
      if (Keys::IsMousePress(Code)) {
        SetFocus();
        if (Width > 0) {
          // A press code that arrives while the button is already held is movement, not a new
          // press.
          if (ButtonHeld) {
            MouseMove(X - Left, Y - Top);
          } else {
            ButtonHeld = true;
            MouseDown(X - Left, Y - Top, Code);
          }
        }
        Changed();
      } else if (Keys::IsMouseRelease(Code)) {
        SetFocus();
        if (Width > 0) {
          MouseUp(X - Left, Y - Top);
          ButtonHeld = false;
        }
        Changed();
      }
    }
  }
  // The wheel depends on focus, not on the pointer's place. One step up from 10000 gives 10256,
  // zoom 1.0256.
  if (IsFocused() && Keys::IsMouseWheel(Code)) {
    SetZoomSteps(ZoomSteps + (Code == Keys::MouseWheelUp ? WheelZoomSteps : -WheelZoomSteps));
    Changed();
    Used = true;
  }
  return Used;
}

void TCustomModularEditor::MouseDown(int32_t X, int32_t Y, int32_t Button) {
  CheckGraph();
  ZoomAtPress = ZoomSteps;
  PressX = X;
  PressY = Y;
  PressGraphX = ToGraphX(float(X));
  PressGraphY = ToGraphY(float(Y));
  HitOperator = OperatorAt(0, PressGraphX, PressGraphY);
  switch (Button) {
  case Keys::MouseLeft:
    DragMode = HitOperator != nullptr ? memMove : memPan;
    SelectedOperator = HitOperator;
    // A left press on an operator leaves the connection source as it was; only empty space clears
    // it.
    if (HitOperator == nullptr) ConnectionSource = nullptr;
    break;
  case Keys::MouseMiddle:
  case Keys::MouseRight:
    DragMode = Button == Keys::MouseMiddle ? memZoom : memMenu;
    SelectedOperator = HitOperator;
    ConnectionSource = nullptr;
    break;
  default: break;
  }
}

// A right drag from an operator starts a connection from it; a drag that comes back
// to the press point, or a small one over nothing selected, opens no menu either.
void TCustomModularEditor::RightDrag() {
  const bool Moved = CursorX != PressX || CursorY != PressY;
  // With a selected operator one pixel of movement is enough. Otherwise the drag must exceed 16
  // pixels: (10, 12) is about 15.6 and does not count, (12, 12) is about 17 and does.
  if (Distance(CursorX - PressX, CursorY - PressY) > 16.0 || (Moved && SelectedOperator != nullptr)) {
    // Tested at the press point, since the pointer may already have left the operator where the
    // drag began.
    HitOperator = SelectedOperator = OperatorAt(0, PressGraphX, PressGraphY);
    DragMode = memNone;
    if (HitOperator == nullptr) return;
    StartConnection();
    // StartConnection reports success through ConnectState. On failure the mode stays memNone, so
    // the release does nothing.
    if (ConnectState == 1)
      DragMode = memConnect;
    else
      ConnectState = -1;
  } else {
    DragMode = memNone;
  }
}

void TCustomModularEditor::MouseMove(int32_t X, int32_t Y) {
  CheckGraph();
  SetCursor(X, Y);
  switch (DragMode) {
  case memPan: PanTo(X, Y); break;
  case memMenu: RightDrag(); break;
  case memZoom:
    if (X == PressX && Y == PressY)
      DragMode = memNone;
    else
      ZoomByDistance(X, Y, PressX, PressY);
    break;
  case memMove: MoveHitTo(CursorGraphX, CursorGraphY); break;
  case memConnect: // the drawing pass draws the rubber band to the cursor
  case memNone: break;
  }
}

void TCustomModularEditor::MouseUp(int32_t X, int32_t Y) {
  CheckGraph();
  SetCursor(X, Y);
  switch (DragMode) {
  case memPan: PanTo(X, Y); break;
  // Still in this mode only if no movement came in between, because RightDrag always leaves
  // memMenu.
  case memMenu: PopupAt(X, Y); break;
  case memConnect: FinishConnection(); break;
  case memMove: MoveHitTo(CursorGraphX, CursorGraphY); break;
  case memZoom:
  case memNone: break;
  }
  ConnectState = -1;
  DragMode = memNone;
}

// The menu opens at the screen pixel of the clicked cell.
void TCustomModularEditor::PopupAt(int32_t X, int32_t Y) {
  const int32_t CW = FontMetrics::CharWidth, CH = FontMetrics::CharHeight;
  if (CW <= 0 || CH <= 0) return;
  // Snaps to the cell grid: with 8-pixel cells and the editor at column 2, pixel 37 is in cell 4
  // and gives (4 + 2) * 8 = 48.
  Menu.X = (X / CW + this->X) * CW;
  Menu.Y = (Y / CH + this->Y) * CH;
  CustomModularEditor::MenuOwner = this;
  CustomPopupMenu::Popup(Menu);
}

// --- Graph edits ------------------------------------------------------------------

void TCustomModularEditor::StartConnection() {
  CheckGraph();
  ConnectionSource = SelectedOperator;
  ConnectState = -1;
  if (TEngineModularManager* Now = Graph()) {
    TEditorGraphHost Host(*this);
    if (TEngineModularConnectionOperator* New =
            EngineModularEdits::StartConnection(*Now, SelectedOperator, CursorGraphX, CursorGraphY, Host)) {
      // The new connection becomes the selection because FinishConnection takes the selected
      // operator as the connection to link.
      SelectedOperator = HitOperator = New;
      ConnectState = 1;
    }
  }
  Render();
}

void TCustomModularEditor::FinishConnection() {
  CheckGraph();
  // Found before the edit, from the cursor point that MouseUp has just set; nil over empty space.
  TEngineModularOperator* Target = OperatorAt(0, CursorGraphX, CursorGraphY);
  if (TEngineModularManager* Now = Graph()) {
    TEditorGraphHost Host(*this);
    switch (EngineModularEdits::FinishConnection(*Now, SelectedOperator, Target, Host)) {
    // The connection is gone, so its pointer is cleared here, and the source is then cleared as
    // for a successful link.
    case EngineModularEdits::TConnectionEnd::Removed: SelectedOperator = nullptr; [[fallthrough]];
    case EngineModularEdits::TConnectionEnd::Linked: ConnectionSource = nullptr; break;
    case EngineModularEdits::TConnectionEnd::NotAConnection:
    case EngineModularEdits::TConnectionEnd::Failed: break; // the operators still held are checked below
    }
  }
  DropRemoved();
  ConnectState = -1;
  // The selection moves to the operator under the release point, or to none over empty space.
  Select(Target);
  Render();
}

void TCustomModularEditor::DeleteSelected() {
  CheckGraph();
  TEngineModularManager* Now = Graph();
  if (Now == nullptr) return;
  TEditorGraphHost Host(*this);
  // A refused delete leaves the selection and the other held operators untouched.
  if (EngineModularEdits::DeleteOperator(*Now, SelectedOperator, Host) == EngineModularEdits::TDeleteResult::Refused)
    return;
  SelectedOperator = nullptr;
  DropRemoved();
}

// --- Keys -------------------------------------------------------------------------

void TCustomModularEditor::Changed() {
  if (OnChange != nullptr) OnChange(this);
}

void TCustomModularEditor::ChangeValue(int32_t NewValue) {
  // Taking the larger of Min and Max keeps the range valid for clamp even if Max is below Min.
  Value = std::clamp(NewValue, Min, std::max(Min, Max));
  Changed();
}

// The value keys of a control with a value; with this editor's range of 0 they are
// consumed and change nothing.
bool TCustomModularEditor::HandleValueKey(const Keys::TKeyEvent& Event) {
  const int32_t Modifiers = Event.Modifiers & Keys::ModCommand;
  const bool Plain = Modifiers == 0;
  const int32_t Key = Event.KeyCode;
  if (Key == Keys::KeyRight || Key == Keys::KeyLeft) {
    // The modifiers multiply: Ctrl with Shift steps by 8, and all three together by 2 * 4 * 8 =
    // 64.
    int32_t Step = 1;
    if (Modifiers & Keys::ModCtrl) Step *= 2;
    if (Modifiers & Keys::ModShift) Step *= 4;
    if (Modifiers & Keys::ModAlt) Step *= 8;
    ChangeValue(Key == Keys::KeyRight ? Value + Step : Value - Step);
    return true;
  }
  if (!Plain) return false;
  if (Key == '+' || Key == Keys::KeyKeypadPlus) ChangeValue(Value + 1);
  else if (Key == '-' || Key == Keys::KeyKeypadMinus) ChangeValue(Value - 1);
  else if (Key == Keys::KeyHome) ChangeValue(Min);
  else if (Key == Keys::KeyEnd) ChangeValue(Max);
  else
    return Keys::IsEnterKey(Key) || Key == Keys::KeySpace || (Key >= '0' && Key <= '9') ||
           (Key >= Keys::KeyKeypad0 && Key <= Keys::KeyKeypad0 + 9);
  return true;
}

bool TCustomModularEditor::HandleKey(const Keys::TKeyEvent& Event, bool Force) {
  if (!Visible || !Enabled) return false;
  const bool Result = TCustomControl::HandleKey(Event, Force);
  // Events from MIDI, and keys without focus or Force, get only the base control's answer.
  if (Event.FromMIDI || !(IsFocused() || Force)) return Result;
  CheckGraph();
  const bool Plain = (Event.Modifiers & Keys::ModCommand) == 0;
  switch (Event.KeyCode) {
  case Keys::KeyBackspace:
    if (!Plain) break;
    {
      size_t Longest = 0;
      for (const std::string& Item : CustomModularEditor::MenuItems) Longest = std::max(Longest, Item.size());
      // Centres the menu by its longest item: 21 characters of 8 pixels are 168, so a 640-pixel
      // screen gives 236.
      Menu.X = (Globals::ScreenWidth - int32_t(Longest) * FontMetrics::CharWidth) / 2;
      Menu.Y = (Globals::ScreenHeight - FontMetrics::CharHeight * CustomModularEditor::MenuItemCount) / 2;
      CustomModularEditor::MenuOwner = this;
      CustomPopupMenu::Popup(Menu);
    }
    return true;
  case Keys::KeyDelete:
    if (!Plain) break;
    DeleteSelected();
    return true;
  // Reported as unused even when the base control handled it.
  case Keys::KeyEscape: return false; // the key goes on
  default:
    if (HandleValueKey(Event)) return true;
    break;
  }
  return Result;
}
