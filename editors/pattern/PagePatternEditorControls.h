// The pattern editor page's named controls, for the pattern editor's own units (its
// dialogs) and its tests.
#pragma once

class TCustomPatternEditor;

namespace PagePatternEditor {

// Owned by the page's control list; nil while the page has no controls.
struct TControls {
  TCustomPatternEditor* Editor = nullptr;
};
TControls& Controls();

} // namespace PagePatternEditor
