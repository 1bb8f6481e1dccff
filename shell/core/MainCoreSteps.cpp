// The main core's steps that reach into the window, the screen and the pages.
#include "shell/core/MainCoreSteps.h"

namespace MainCore::Steps {

void ResetScreenUIState() {}

} // namespace MainCore::Steps
