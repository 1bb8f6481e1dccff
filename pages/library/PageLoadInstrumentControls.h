// The instrument library's named controls, for the page's own unit and its tests.
#pragma once

class TCustomListBox;
class TCustomStatic;
using TCustomText = TCustomStatic;
using TCustomBox = TCustomStatic;

namespace PageLoadInstrument {

// Owned by the page's control list; all nil while the page has no controls.
struct TControls {
  TCustomBox *FileFrame = nullptr, *DriveFrame = nullptr;
  TCustomText* FreeSlots = nullptr;
  TCustomListBox* FileList = nullptr;
  TCustomListBox* DriveList = nullptr;
};
TControls& Controls();

} // namespace PageLoadInstrument
