// The order list page: its controls, the order list box's callbacks, the page keys and
// the marks of the playing and the restart position.
#include "pages/orderlist/PageOrderEditor.h"
#include "pages/orderlist/PageOrderEditorControls.h"

#include "foundation/QuvaUtils.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/Globals.h"
#include "shell/controls/ControlBuilder.h"
#include "shell/controls/CustomListBox.h"
#include "shell/core/SongEdit.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenState.h"
#include "shell/screen/StatusLine.h"
#include "song/EngineTrack.h"

namespace PageOrderEditor {

bool DrumView = false;

namespace {

TControls C;

constexpr int32_t LastPosition = TCustomOrderListBox::LastPosition;

// The list the page edits, when the callback comes from the page's own list.
TEnginePatternOrder* EditedOrder(const TCustomControl* List) {
  if (List == nullptr || List != C.OrderList || Globals::Track == nullptr) return nullptr;
  return DrumView ? Globals::Track->DrumOrder.get() : Globals::Track->Order.get();
}

bool ValidPosition(int32_t Position) { return Position >= 0 && Position <= LastPosition; }

// Every entry from Position on one place later; the last one drops off the list.
void InsertEmpty(TEnginePatternOrder& Order, int32_t Position) {
  for (int32_t I = LastPosition - 1; I >= Position; --I) Order.Put(I + 1, Order.Get(I));
  Order.Put(Position, TEnginePatternOrder::Empty);
}

// Every entry after Position one place earlier; the last position becomes empty.
void Remove(TEnginePatternOrder& Order, int32_t Position) {
  for (int32_t I = Position + 1; I <= LastPosition; ++I) Order.Put(I - 1, Order.Get(I));
  Order.Put(LastPosition, TEnginePatternOrder::Empty);
}

// The rows left for list and frame below the header and above the bottom line.
int32_t PageHeight() {
  if (FontMetrics::CharHeight <= 0) return C.OrderList->Height;
  return Globals::ScreenHeight / FontMetrics::CharHeight - 13;
}

// Ctrl+F7: the edit order plays next. A stopped player is set up at it without starting;
// a playing one goes there when its current pattern ends.
void PlayOrderNext() {
  TEngineTrack& Track = *Globals::Track;
  // The player reads its position fields while it plays.
  SongEdit::UnderEngineLock([&] {
    if (!Track.Playing) {
      Track.UpdatePatternUsage();
      Track.Stop();
      Track.ResetToStart();
      Track.CurrentPattern = Globals::CurrentPattern;
      Track.NextRow = 0;
      Track.NextOrder = Globals::CurrentOrder;
    } else {
      Track.QueuedOrder = Globals::CurrentOrder;
    }
    Track.PatternMode = false;
  });
  Globals::ShowStatusMessage("Playing order " + QuvaUtils::ByteToHex(uint8_t(Globals::CurrentOrder)) + " next",
                             1000);
  Globals::Redraw = true;
}

} // namespace

// --- The order list box's callbacks ------------------------------------------

int32_t OnGetOrderValue(TCustomControl* List, int32_t Position) {
  const TEnginePatternOrder* Order = EditedOrder(List);
  if (Order == nullptr || !ValidPosition(Position)) return TEnginePatternOrder::Empty;
  return Order->Get(Position);
}

void OnGetOrderName(TCustomControl* List, int32_t Position, std::string& Name) {
  Name.clear();
  const TEnginePatternOrder* Order = EditedOrder(List);
  if (Order == nullptr || !ValidPosition(Position)) return;
  const int32_t Entry = Order->Get(Position);
  if (Entry >= TEngineTrack::UsablePatterns) return;
  if (DrumView) {
    Name = Globals::Track->DrumPatternNames[size_t(Entry)];
  } else if (const TEnginePattern* Pattern = Globals::Track->GetPattern(Entry)) {
    Name = Pattern->Name;
  }
}

void OnSetOrderValue(TCustomControl* List, int32_t Position, int32_t Value) {
  TEnginePatternOrder* Order = EditedOrder(List);
  if (Order == nullptr || !ValidPosition(Position)) return;
  SongEdit::EditSong([&] {
    Order->Put(Position, uint16_t(Value));
    Globals::Track->UpdatePatternUsage();
    return true;
  });
}

void OnOrderEdit(TCustomControl* List, int32_t Position, bool Insert, bool Delete, bool SetRestart) {
  TEnginePatternOrder* Order = EditedOrder(List);
  if (Order == nullptr || !ValidPosition(Position)) return;
  TEngineTrack& Track = *Globals::Track;
  SongEdit::EditSong([&] {
    Track.UpdatePatternUsage();
    if (Insert) InsertEmpty(*Order, Position);
    if (Delete) Remove(*Order, Position);
    // The restart position belongs to the order list, also when set from the drum view.
    if (SetRestart) Track.RestartPosition = Position;
    Track.UpdatePatternUsage();
    return Insert || Delete || SetRestart;
  });
}

void OnOrderSelect(TCustomControl* List) {
  if (List == nullptr || List != C.OrderList || !ValidPosition(C.OrderList->ItemIndex)) return;
  Globals::CurrentOrder = C.OrderList->ItemIndex;
  Globals::Redraw = true;
}

// --- The page ------------------------------------------------------------------

namespace {

void CreateControls() {
  TCustomControlList* List = Pages::ControlList(Pages::pgOrderList);
  TControlBuilder Make(*List, OnOrderSelect);
  C.OrderList = Make.Place(new TCustomOrderListBox(List), {2, 12, 19, 47});
  C.OrderList->OnGetOrder = OnGetOrderValue;
  C.OrderList->OnGetOrderName = OnGetOrderName;
  C.OrderList->OnSetOrder = OnSetOrderValue;
  C.OrderList->OnOrderEdit = OnOrderEdit;
  C.Box = Make.Box({22, 12, 57, 47, 17, 2});
  C.FrameTitle = Make.Label({23, 14, "", 55, 3, 2});
  C.Line = CustomControls::CreateLine(List, 23, 16, 55, 129, 1, 2);
  List->Focused = C.OrderList;
  DrumView = false;
}

void DestroyControls() { C = TControls{}; }

// The list's cursor on the order position, in sight.
void ShowPosition(int32_t Order, int32_t) {
  if (C.OrderList == nullptr) return;
  C.OrderList->ItemIndex = Order;
  ListBoxDetail::ScrollIntoView(C.OrderList->TopIndex, C.OrderList->ItemIndex, C.OrderList->Height);
}

Pages::TKeyAnswer HandleKey(const UnitWin32Core::TKeyEvent& Event) {
  if (Event.FromMIDI) return Pages::TKeyAnswer::PassOn;
  const int32_t Modifiers = Event.Modifiers & Keys::ModCommand;
  if (Event.KeyCode == Keys::KeyF1 + 6 && Modifiers != 0 && (Modifiers & ~Keys::ModCtrl) == 0) {
    PlayOrderNext();
    return Pages::TKeyAnswer::Used;
  }
  if (Event.KeyCode == Keys::KeyF1 + 10 && Modifiers == 0) {
    DrumView = !DrumView;
    Globals::Redraw = true;
    return Pages::TKeyAnswer::NotUsed;
  }
  return Pages::TKeyAnswer::PassOn;
}

const char* CurrentTitle() {
  return DrumView ? "Drum Order List and Drum Channel Settings (F11)" : "Order List and Channel Settings (F11)";
}

bool Draw() {
  C.FrameTitle->Caption = DrumView ? "Drum Channel Settings" : "Channel Settings";
  C.FrameTitle->Indent = (C.FrameTitle->Width - int32_t(C.FrameTitle->Caption.size())) / 2;

  // The marks name positions of the order list in both views.
  const TEngineTrack* Track = Globals::Track;
  const bool Marked = Track != nullptr && Track->Playing && !Track->PatternMode;
  C.OrderList->HighlightRow = Marked ? Globals::MixerSnapshot.Order : -1;
  C.OrderList->MarkRow = Track != nullptr ? Track->RestartPosition : -1;

  C.OrderList->Height = C.Box->Height = PageHeight();
  return true;
}

} // namespace

TControls& Controls() { return C; }

void Refresh() {
  if (C.OrderList == nullptr) return;
  C.OrderList->TopIndex = 0;
  C.OrderList->ItemIndex = 0;
  C.OrderList->Cursor = 0;
  Globals::Redraw = true;
}

const Pages::TPageRecord Record = {
    .Number = Pages::pgOrderList,
    .Title = "Order List and Channel Settings (F11)",
    .CurrentTitle = CurrentTitle,
    .CreateControls = CreateControls,
    .DestroyControls = DestroyControls,
    .Draw = Draw,
    .HandleKey = HandleKey,
    .SongChanged = Refresh,
    .Refresh = Refresh,
    .ShowPosition = ShowPosition,
};

} // namespace PageOrderEditor
