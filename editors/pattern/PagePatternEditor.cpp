#include "editors/pattern/PagePatternEditor.h"

#include <string>

#include "editors/pattern/CustomPatternEditor.h"
#include "editors/pattern/PatternDialogs.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/Globals.h"
#include "shell/controls/CustomControls.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenDraw.h"
#include "shell/screen/ScreenState.h"
#include "song/EngineTrack.h"

namespace PagePatternEditor {

std::unique_ptr<TCustomControlList> ControlList;
TCustomPatternEditor* Editor = nullptr;

namespace {

// The names of template modes 1..6.
const char* const TemplateNames[] = {"Overwrite",  "Pattern data procedence", "Clipboard data procedence",
                                     "Notes only", "Mask",                    "Mask Overwrite"};

// The edit position into the editor, and back.
void TakeEditPosition() {
  Editor->Model.CursorPattern = Globals::CurrentPattern;
  Editor->Model.CursorRow = Globals::CurrentRow;
}

void GiveEditPosition() {
  Globals::CurrentPattern = Editor->Model.CursorPattern;
  Globals::CurrentRow = Editor->Model.CursorRow;
}

// The song and the heard snapshot both say the song plays.
bool Playing() {
  return Globals::Track != nullptr && Globals::Track->Playing && Globals::MixerSnapshot.Playing != 0;
}

} // namespace

void CreateControls() {
  ControlList = std::make_unique<TCustomControlList>();
  Editor = new TCustomPatternEditor(ControlList.get(), Globals::Track);
  Editor->X = 1;
  Editor->Y = 14;
  Editor->Width = 77;
  Editor->Height = 45;
  ControlList->Focused = Editor;
}

void SetSong() {
  if (Editor != nullptr) Editor->Model.Track = Globals::Track;
}

void DestroyControls() {
  Editor = nullptr;
  ControlList.reset();
}

bool HandleKey(const UnitWin32Core::TKeyEvent& Event) {
  if (Editor == nullptr) return false;
  Editor->SetFocus();
  TakeEditPosition();
  const bool Used = ControlList->HandleKey(Event);
  GiveEditPosition();
  return Used;
}

void HandleMouse(int32_t X, int32_t Y, int32_t Code) {
  if (Editor == nullptr) return;
  Editor->SetFocus();
  TakeEditPosition();
  ControlList->HandleMouse(X, Y, Code);
  GiveEditPosition();
}

void Idle() {
  if (Editor == nullptr || !Editor->Model.MIDIRecordingActive) return;
  if (Globals::Track != nullptr && Globals::Track->Playing) return;
  Editor->Model.MIDIRecordingActive = false;
  Editor->Model.PitchBendBase.fill(0);
  Editor->Model.ResetRecordedNotes();
  Globals::Redraw = true;
}

void Draw() {
  Globals::CurrentPageInfo.Title = "Pattern Editor (F2)";
  Globals::LastDrawnPage = Globals::Page;
  if (Editor == nullptr) return;
  TakeEditPosition();

  if ((Editor->Model.PlaybackTracing || Editor->Model.MIDIRecordingActive) && Playing()) {
    const TEngineTrackMixerSnapshot& Snapshot = Globals::MixerSnapshot;
    if (Editor->Model.CursorPattern != Snapshot.Pattern) Editor->Model.ViewTopRow = 0;
    // A pattern played on its own in a loop stands for no order position.
    if (!Globals::Track->PatternMode) Editor->Model.GotoOrderRow(Snapshot.Order, Snapshot.Row);
    Editor->Model.CursorPattern = Snapshot.Pattern;
    Editor->Model.CursorRow = Snapshot.Row;
  }

  Editor->SetFocus();
  if (FontMetrics::CharWidth > 0 && FontMetrics::CharHeight > 0) {
    Editor->Width = Globals::ScreenWidth / FontMetrics::CharWidth - Editor->X - 2;
    Editor->Height = Globals::ScreenHeight / FontMetrics::CharHeight - Editor->Y - 1;
  }
  ControlList->Draw();
  GiveEditPosition();

  TCustomPatternEditor* Shown = dynamic_cast<TCustomPatternEditor*>(ControlList->Focused);
  if (Shown == nullptr) Shown = Editor;
  if (Shown->Model.TemplateMode >= 1 && Shown->Model.TemplateMode <= 6)
    Globals::DrawTextClipped(std::string("Template, ") + TemplateNames[Shown->Model.TemplateMode - 1], 78, 2, 12, 3, 2);
}

namespace {

// The editor's undo entries and recorded notes name the old song's patterns.
void SongChanged() {
  SetSong();
  if (Editor != nullptr) Editor->SongReplaced();
}

void SongFormatChanged() {
  if (Editor != nullptr) Editor->SongFormatChanged();
}

void ShowPosition(int32_t Order, int32_t Row) {
  if (Editor != nullptr) Editor->Model.GotoOrderRow(Order, Row);
}

// The undo entries hold the old numbers: they go.
void SlotsRenumbered() {
  if (Editor != nullptr) Editor->Model.UndoList.Clear();
}

} // namespace

const Pages::TPageRecord Record = {.Number = Pages::pgPatternEditor,
                                   .Title = "Pattern Editor (F2)",
                                   .CreateControls = CreateControls,
                                   .DestroyControls = DestroyControls,
                                   .Draw = Draw,
                                   .HandleKey = HandleKey,
                                   .HandleMouse = HandleMouse,
                                   .Idle = Idle,
                                   .SongChanged = SongChanged,
                                   .SongFormatChanged = SongFormatChanged,
                                   .ShowPosition = ShowPosition,
                                   .SlotsRenumbered = SlotsRenumbered};

} // namespace PagePatternEditor
