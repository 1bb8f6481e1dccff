// The modular editor page's named controls, for the page's own unit and its tests.
#pragma once

class TCustomModularEditor;

namespace PageModularEditor {

// Owned by the page's control list; nil while the page has no controls.
struct TControls {
  TCustomModularEditor* Editor = nullptr;
};
TControls& Controls();

} // namespace PageModularEditor
