// The modular editor page: its one control, sized to the screen and handed the song
// before every call.
#include "editors/modular/PageModularEditor.h"

#include "editors/modular/CustomModularEditor.h"
#include "shell/Globals.h"
#include "shell/controls/CustomControls.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenState.h"

namespace PageModularEditor {

std::unique_ptr<TCustomControlList> ControlList;
TCustomModularEditor* Editor = nullptr;

namespace {
// The song may have been replaced since the last call.
bool Ready() {
  if (Editor == nullptr) return false;
  Editor->Song = Globals::Track;
  return true;
}
} // namespace

void CreateControls() {
  ControlList = std::make_unique<TCustomControlList>();
  Editor = new TCustomModularEditor(ControlList.get(), Globals::Track);
  Editor->X = 0;
  Editor->Y = 12;
  Editor->Width = 80;
  Editor->Height = 49;
}

void DestroyControls() {
  Editor = nullptr;
  ControlList.reset();
}

void Draw() {
  Globals::CurrentPageInfo.Title = "Modular Editor (Ctrl-F9)";
  Globals::LastDrawnPage = Globals::Page;
  if (!Ready() || FontMetrics::CharWidth <= 0 || FontMetrics::CharHeight <= 0) return;
  Editor->Width = Globals::ScreenWidth / FontMetrics::CharWidth;
  Editor->Height = Globals::ScreenHeight / FontMetrics::CharHeight - 1;
  ControlList->Draw();
}

bool HandleKey(const UnitWin32Core::TKeyEvent& Event) { return Ready() && ControlList->HandleKey(Event); }

bool HandleMouse(int32_t X, int32_t Y, int32_t Code) { return Ready() && ControlList->HandleMouse(X, Y, Code); }

void Activate() {
  if (!Ready()) return;
  ControlList->Focused = Editor;
}

const Pages::TPageRecord Record = {
    .Number = Pages::pgModularEditor,
    .Title = "Modular Editor (Ctrl-F9)",
    .CreateControls = CreateControls,
    .DestroyControls = DestroyControls,
    .Draw = Draw,
    .HandleKey = HandleKey,
    .HandleMouse = [](int32_t X, int32_t Y, int32_t Code) { HandleMouse(X, Y, Code); },
    .Activate = Activate,
    .DrawnBeforeHeader = true,
};

} // namespace PageModularEditor
