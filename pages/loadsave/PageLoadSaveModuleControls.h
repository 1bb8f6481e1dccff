// The module browser's named controls, for the page's own unit and its tests.
#pragma once

class TCustomEdit;
class TCustomListBox;
class TCustomStatic;
using TCustomText = TCustomStatic;
using TCustomBox = TCustomStatic;

namespace PageLoadSaveModule {

// The page's controls, owned by the page's control list; all nil while the page has none.
struct TControls {
  TCustomBox *FileFrame = nullptr, *DirectoryFrame = nullptr, *DriveFrame = nullptr;
  TCustomBox *SearchFrame = nullptr, *DetailsFrame = nullptr, *NameFrame = nullptr;
  TCustomText *SearchLabel = nullptr, *FormatLabel = nullptr, *SizeLabel = nullptr, *DateLabel = nullptr,
              *TimeLabel = nullptr, *FileNameLabel = nullptr, *DirectoryLabel = nullptr;
  TCustomText *Format = nullptr, *Size = nullptr, *Date = nullptr, *Time = nullptr;
  TCustomListBox* FileList = nullptr;
  TCustomListBox* DirectoryList = nullptr;
  TCustomListBox* DriveList = nullptr;
  TCustomEdit* Search = nullptr;
  TCustomEdit* FileName = nullptr;
  TCustomEdit* DirectoryEdit = nullptr;
};
TControls& Controls();

} // namespace PageLoadSaveModule
