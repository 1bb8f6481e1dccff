// The modular editor page: its one control, sized to the screen and handed the song
// before every call.
#include "editors/modular/PageModularEditor.h"
#include "editors/modular/PageModularEditorControls.h"

#include "editors/modular/CustomModularEditor.h"
#include "shell/Globals.h"
#include "shell/controls/CustomControls.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenState.h"

namespace PageModularEditor {

namespace {

TControls C;

// The song may have been replaced since the last call.
void TakeSong() { C.Editor->Song = Globals::Track; }

void CreateControls() {
  C.Editor = new TCustomModularEditor(Pages::ControlList(Pages::pgModularEditor), Globals::Track);
  C.Editor->X = 0;
  C.Editor->Y = 12;
  C.Editor->Width = 80;
  C.Editor->Height = 49;
}

void DestroyControls() { C = TControls{}; }

bool Draw() {
  TakeSong();
  if (FontMetrics::CharWidth <= 0 || FontMetrics::CharHeight <= 0) return false;
  C.Editor->Width = Globals::ScreenWidth / FontMetrics::CharWidth;
  C.Editor->Height = Globals::ScreenHeight / FontMetrics::CharHeight - 1;
  return true;
}

void Activate() {
  if (C.Editor == nullptr) return;
  TakeSong();
  Pages::ControlList(Pages::pgModularEditor)->Focused = C.Editor;
}

} // namespace

TControls& Controls() { return C; }

const Pages::TPageRecord Record = {
    .Number = Pages::pgModularEditor,
    .Title = "Modular Editor (Ctrl-F9)",
    .CreateControls = CreateControls,
    .DestroyControls = DestroyControls,
    .Draw = Draw,
    .BeforeInput = TakeSong,
    .Activate = Activate,
    .DrawnBeforeHeader = true,
};

} // namespace PageModularEditor
