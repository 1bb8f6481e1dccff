// The message editor's named controls, for the page's own unit and its tests.
#pragma once

class TCustomMemo;
class TCustomStatic;

namespace PageMessageEditor {

// Owned by the page's control list; all nil while the page has no controls.
struct TControls {
  TCustomStatic* Box = nullptr;
  TCustomMemo* Memo = nullptr;
};
TControls& Controls();

} // namespace PageMessageEditor
