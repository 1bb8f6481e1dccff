// The help page's named controls, for the page's own unit and its tests.
#pragma once

class TCustomButton;
class TCustomFixedMemo;
class TCustomStatic;

namespace PageHelp {

// Owned by the page's control list; all nil while the page has no controls.
struct TControls {
  TCustomStatic* Box = nullptr;
  TCustomFixedMemo* Memo = nullptr;
  TCustomButton* DoneButton = nullptr;
};
TControls& Controls();

} // namespace PageHelp
