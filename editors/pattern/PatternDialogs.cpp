#include "editors/pattern/PatternDialogs.h"

namespace DialogSetPatternLength {
TCustomControlList* ControlList = nullptr;
TCustomThumbbar* LengthBar = nullptr;
TCustomThumbbar* StartBar = nullptr;
TCustomThumbbar* EndBar = nullptr;
void Init() {}
void Done() {}
void Show() {}
bool Apply(int32_t, int32_t, int32_t) { return false; }
} // namespace DialogSetPatternLength

namespace DialogPatternEditorVolumeAmplification {
TCustomControlList* ControlList = nullptr;
TCustomThumbbar* PercentBar = nullptr;
void Show() {}
} // namespace DialogPatternEditorVolumeAmplification

namespace DialogPatternEditorFastVolumeAmplification {
TCustomControlList* ControlList = nullptr;
TCustomThumbbar* PercentBar = nullptr;
void Show() {}
void OnDialogClose(bool) {}
} // namespace DialogPatternEditorFastVolumeAmplification
