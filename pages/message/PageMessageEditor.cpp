// The message editor page: its controls and the copy of the edited text into the song.
#include "pages/message/PageMessageEditor.h"
#include "pages/message/PageMessageEditorControls.h"

#include <string>

#include "pages/help/PageHelp.h"
#include "shell/Globals.h"
#include "shell/controls/ControlBuilder.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/controls/FieldBindings.h"
#include "shell/screen/ScreenState.h"
#include "song/EngineTrack.h"

namespace PageMessageEditor {

namespace {

TControls C;

void CreateControls() {
  TControlBuilder Build(*Pages::ControlList(Pages::pgMessageEditor), OnMessageChange);
  C.Box = Build.Box({1, 12, 77, 47, 17, 0});
  C.Memo = Build.Place(new TCustomMemo(&Build.List), {});
  PageHelp::FitInBox(*C.Box, *C.Memo, C.Box->Width, C.Box->Height);
  Build.List.Focused = nullptr;
}

void DestroyControls() { C = TControls{}; }

bool Draw() {
  PageHelp::FitInBox(*C.Box, *C.Memo, PageHelp::ScreenColumns() - (C.Box->X + 1),
                     PageHelp::ScreenRows() - (C.Box->Y + 1));
  return true;
}

} // namespace

TControls& Controls() { return C; }

void Refresh() {
  if (C.Memo == nullptr || Globals::Track == nullptr) return;
  C.Memo->Text = Globals::Track->Message;
  Globals::Redraw = true;
}

void OnMessageChange(TCustomControl* Sender) {
  if (Sender == nullptr || Sender != C.Memo || Globals::Track == nullptr) return;
  // Copied before the lock and swapped in under it: nothing inside can fail and keep
  // the lock held.
  std::string Copy = C.Memo->Text;
  FieldBindings::EditSong([&] {
    Globals::Track->Message.swap(Copy);
    return Copy != Globals::Track->Message;
  });
  Globals::Redraw = true;
}

const Pages::TPageRecord Record = {
    .Number = Pages::pgMessageEditor,
    .Title = "Message Editor (Shift-F9)",
    .CreateControls = CreateControls,
    .DestroyControls = DestroyControls,
    .Draw = Draw,
    .SongChanged = Refresh,
    .Refresh = Refresh,
};

} // namespace PageMessageEditor
