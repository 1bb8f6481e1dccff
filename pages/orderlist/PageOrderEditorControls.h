// The order list page's named controls, for the page's own unit and its tests.
#pragma once
#include "shell/controls/CustomControls.h"

class TCustomOrderListBox;

namespace PageOrderEditor {

// Owned by the page's control list; all nil while the page has no controls.
struct TControls {
  TCustomOrderListBox* OrderList = nullptr;
  TCustomBox* Box = nullptr;
  TCustomText* FrameTitle = nullptr; // "Channel Settings" or "Drum Channel Settings"
  TCustomLine* Line = nullptr;
};
TControls& Controls();

} // namespace PageOrderEditor
