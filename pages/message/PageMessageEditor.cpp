// The message editor page: its controls and the copy of the edited text into the song.
#include "pages/message/PageMessageEditor.h"
#include "pages/message/PageMessageEditorControls.h"

#include <string>

#include "pages/shared/FramedText.h"
#include "shell/Globals.h"
#include "shell/controls/ControlBuilder.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/core/SongEdit.h"
#include "shell/screen/ScreenState.h"
#include "song/EngineTrack.h"

namespace PageMessageEditor {

namespace {

TControls C;

void CreateControls() {
  TControlBuilder Build(*Pages::ControlList(Pages::pgMessageEditor), OnMessageChange);
  C.Memo = FramedText::Make<TCustomMemo>(Build, C.Box, 47);
  Build.List.Focused = nullptr;
}

void DestroyControls() { C = TControls{}; }

bool Draw() {
  FramedText::FitToScreen(*C.Box, *C.Memo);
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
  SongEdit::EditSong([&] {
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
