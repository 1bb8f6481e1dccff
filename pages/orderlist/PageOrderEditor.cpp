// The order list page: its controls, the order list box's callbacks, the page keys and
// the marks of the playing and the restart position.
#include "pages/orderlist/PageOrderEditor.h"

#include "foundation/QuvaUtils.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/Globals.h"
#include "shell/controls/CustomListBox.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenState.h"
#include "shell/screen/StatusLine.h"
#include "song/EngineTrack.h"

namespace PageOrderEditor {

std::unique_ptr<TCustomControlList> ControlList;
TCustomOrderListBox* OrderList = nullptr;
TCustomBox* Box = nullptr;
TCustomText* Title = nullptr;
TCustomLine* Line = nullptr;
bool DrumView = false;

namespace {

constexpr int32_t LastPosition = TCustomOrderListBox::LastPosition;

// The audio thread's player reads the order lists, the restart position and its own
// position fields while it plays: every write to them holds the engine lock, also when
// growing a pattern throws.
using TEngineLock = Globals::TSoundLock;

// The list the page edits, when the callback comes from the page's own list.
TEnginePatternOrder* EditedOrder(const TCustomControl* List) {
  if (List == nullptr || List != OrderList || Globals::Track == nullptr) return nullptr;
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
  if (FontMetrics::CharHeight <= 0) return OrderList->Height;
  return Globals::ScreenHeight / FontMetrics::CharHeight - 13;
}

// Ctrl+F7: the edit order plays next. A stopped player is set up at it without starting;
// a playing one goes there when its current pattern ends.
void PlayOrderNext() {
  TEngineTrack& Track = *Globals::Track;
  {
    TEngineLock Lock;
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
  }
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
  TEngineLock Lock;
  Order->Put(Position, uint16_t(Value));
  Globals::Track->Modified = true;
  Globals::Track->UpdatePatternUsage();
}

void OnOrderEdit(TCustomControl* List, int32_t Position, bool Insert, bool Delete, bool SetRestart) {
  TEnginePatternOrder* Order = EditedOrder(List);
  if (Order == nullptr || !ValidPosition(Position)) return;
  TEngineTrack& Track = *Globals::Track;
  TEngineLock Lock;
  Track.UpdatePatternUsage();
  if (Insert) InsertEmpty(*Order, Position);
  if (Delete) Remove(*Order, Position);
  // The restart position belongs to the order list, also when set from the drum view.
  if (SetRestart) Track.RestartPosition = Position;
  if (Insert || Delete || SetRestart) Track.Modified = true;
  Track.UpdatePatternUsage();
}

void OnOrderSelect(TCustomControl* List) {
  if (List == nullptr || List != OrderList || !ValidPosition(OrderList->ItemIndex)) return;
  Globals::CurrentOrder = OrderList->ItemIndex;
  Globals::Redraw = true;
}

// --- The page ------------------------------------------------------------------

void CreateControls() {
  ControlList = std::make_unique<TCustomControlList>();
  OrderList = new TCustomOrderListBox(ControlList.get());
  OrderList->X = 2;
  OrderList->Y = 12;
  OrderList->Width = 19;
  OrderList->Height = 47;
  OrderList->OnGetOrder = OnGetOrderValue;
  OrderList->OnGetOrderName = OnGetOrderName;
  OrderList->OnSetOrder = OnSetOrderValue;
  OrderList->OnOrderEdit = OnOrderEdit;
  OrderList->OnChange = OnOrderSelect;
  Box = CustomControls::CreateBox(ControlList.get(), 22, 12, 57, 47, 17, 2);
  Title = CustomControls::CreateText(ControlList.get(), 23, 14, 55, "", 3, 2);
  Line = CustomControls::CreateLine(ControlList.get(), 23, 16, 55, 129, 1, 2);
  ControlList->Focused = OrderList;
  DrumView = false;
}

void DestroyControls() {
  OrderList = nullptr;
  Box = Title = Line = nullptr;
  ControlList.reset();
}

void Refresh() {
  if (OrderList == nullptr) return;
  OrderList->TopIndex = 0;
  OrderList->ItemIndex = 0;
  OrderList->Cursor = 0;
  Globals::Redraw = true;
}

// The list's cursor on the order position, in sight.
void ShowPosition(int32_t Order, int32_t) {
  if (OrderList == nullptr) return;
  OrderList->ItemIndex = Order;
  ListBoxDetail::ScrollIntoView(OrderList->TopIndex, OrderList->ItemIndex, OrderList->Height);
}

bool HandleKey(const UnitWin32Core::TKeyEvent& Event) {
  if (ControlList == nullptr) return false;
  if (Event.FromMIDI) return ControlList->HandleKey(Event);
  const int32_t Modifiers = Event.Modifiers & Keys::ModCommand;
  if (Event.KeyCode == Keys::KeyF1 + 6 && Modifiers != 0 && (Modifiers & ~Keys::ModCtrl) == 0) {
    PlayOrderNext();
    return true;
  }
  if (Event.KeyCode == Keys::KeyF1 + 10 && Modifiers == 0) {
    DrumView = !DrumView;
    Globals::Redraw = true;
    return false;
  }
  return ControlList->HandleKey(Event);
}

bool HandleMouse(int32_t X, int32_t Y, int32_t Code) {
  return ControlList != nullptr && ControlList->HandleMouse(X, Y, Code);
}

void Draw() {
  Globals::CurrentPageInfo.Title =
      DrumView ? "Drum Order List and Drum Channel Settings (F11)" : "Order List and Channel Settings (F11)";
  Globals::LastDrawnPage = Globals::Page;
  if (ControlList == nullptr) return;
  Title->Caption = DrumView ? "Drum Channel Settings" : "Channel Settings";
  Title->Indent = (Title->Width - int32_t(Title->Caption.size())) / 2;

  // The marks name positions of the order list in both views.
  const TEngineTrack* Track = Globals::Track;
  const bool Marked = Track != nullptr && Track->Playing && !Track->PatternMode;
  OrderList->HighlightRow = Marked ? Globals::MixerSnapshot.Order : -1;
  OrderList->MarkRow = Track != nullptr ? Track->RestartPosition : -1;

  OrderList->Height = Box->Height = PageHeight();
  ControlList->Draw();
}

const Pages::TPageRecord Record = {
    .Number = Pages::pgOrderList,
    .Title = "Order List and Channel Settings (F11)",
    .CreateControls = CreateControls,
    .DestroyControls = DestroyControls,
    .Draw = Draw,
    .HandleKey = HandleKey,
    .HandleMouse = [](int32_t X, int32_t Y, int32_t Code) { HandleMouse(X, Y, Code); },
    .SongChanged = Refresh,
    .Refresh = Refresh,
    .ShowPosition = ShowPosition,
};

} // namespace PageOrderEditor
