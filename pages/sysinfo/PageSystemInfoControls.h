// The system information page's named controls, for the page's own unit and its tests.
#pragma once

class TCustomFixedMemo;
class TCustomStatic;

namespace PageSystemInfo {

// Owned by the page's control list; all nil while the page has no controls.
struct TControls {
  TCustomStatic* Box = nullptr;
  TCustomFixedMemo* Memo = nullptr;
};
TControls& Controls();

} // namespace PageSystemInfo
