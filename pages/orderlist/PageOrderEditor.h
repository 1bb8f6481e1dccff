// Page 11, the order list and channel settings: the song's order list in an order-list
// box beside an empty "Channel Settings" frame. F11 on the page switches the list to the
// drum order list and back; the list's cursor is the program-wide edit order, and
// Ctrl+F7 makes it the order position that plays next.
#pragma once
#include <cstdint>
#include <string>

#include "shell/pages/Pages.h"

class TCustomControl;

namespace PageOrderEditor {

// The list edits the drum order list instead of the order list. F11 from another page
// switches to the page with it off.
extern bool DrumView;

// After a load, a new song or a clear: the list back at its first position.
void Refresh();

// The order list box's callbacks: on the drum order list in the drum view, else on the
// order list; a sender other than OrderList, or a position outside 0..255, is ignored
// (255 and an empty name are the answers then).
int32_t OnGetOrderValue(TCustomControl* List, int32_t Position);
void OnGetOrderName(TCustomControl* List, int32_t Position, std::string& Name);
void OnSetOrderValue(TCustomControl* List, int32_t Position, int32_t Value);
void OnOrderEdit(TCustomControl* List, int32_t Position, bool Insert, bool Delete, bool SetRestart);
// The list's cursor moved or an entry changed: the cursor is the edit order.
void OnOrderSelect(TCustomControl* List);

// Made: the list, the frame, its title and separator; the list focused, the drum view
// off. Its keys before the list: Ctrl+F7 plays the cursor's order next; F11 toggles the
// drum view and goes no further, answered as unused.
extern const Pages::TPageRecord Record;

} // namespace PageOrderEditor
