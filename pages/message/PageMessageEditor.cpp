// The message editor page: its controls and the copy of the edited text into the song.
#include "pages/message/PageMessageEditor.h"

#include <string>

#include "pages/help/PageHelp.h"
#include "shell/Globals.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/screen/ScreenState.h"
#include "song/EngineTrack.h"

namespace PageMessageEditor {

std::unique_ptr<TCustomControlList> ControlList;
TCustomBox* Box = nullptr;
TCustomMemo* Memo = nullptr;

void CreateControls() {
  ControlList = std::make_unique<TCustomControlList>();
  Box = CustomControls::CreateBox(ControlList.get(), 1, 12, 77, 47, 17, 0);
  Memo = new TCustomMemo(ControlList.get());
  PageHelp::FitInBox(*Box, *Memo, Box->Width, Box->Height);
  Memo->OnChange = OnMessageChange;
  ControlList->Focused = nullptr;
}

void DestroyControls() {
  Box = nullptr;
  Memo = nullptr;
  ControlList.reset();
}

void Refresh() {
  if (Memo == nullptr || Globals::Track == nullptr) return;
  Memo->Text = Globals::Track->Message;
  Globals::Redraw = true;
}

void Draw() {
  Globals::CurrentPageInfo.Title = "Message Editor (Shift-F9)";
  Globals::LastDrawnPage = Globals::Page;
  if (ControlList == nullptr) return;
  PageHelp::FitInBox(*Box, *Memo, PageHelp::ScreenColumns() - (Box->X + 1), PageHelp::ScreenRows() - (Box->Y + 1));
  ControlList->Draw();
}

bool HandleKey(const UnitWin32Core::TKeyEvent& Event) { return ControlList && ControlList->HandleKey(Event); }

bool HandleMouse(int32_t X, int32_t Y, int32_t Code) { return ControlList && ControlList->HandleMouse(X, Y, Code); }

void OnMessageChange(TCustomControl* Sender) {
  if (Sender == nullptr || Sender != Memo || Globals::Track == nullptr) return;
  // Copied before the lock and swapped in under it: nothing inside can fail and keep
  // the lock held.
  std::string Copy = Memo->Text;
  Globals::LockSound();
  Globals::Track->Message.swap(Copy);
  Globals::Track->Modified = true;
  Globals::UnlockSound();
  Globals::Redraw = true;
}

const Pages::TPageRecord Record = {
    .Number = Pages::pgMessageEditor,
    .Title = "Message Editor (Shift-F9)",
    .CreateControls = CreateControls,
    .DestroyControls = DestroyControls,
    .Draw = Draw,
    .HandleKey = HandleKey,
    .HandleMouse = [](int32_t X, int32_t Y, int32_t Code) { HandleMouse(X, Y, Code); },
    .SongChanged = Refresh,
    .Refresh = Refresh,
};

} // namespace PageMessageEditor
