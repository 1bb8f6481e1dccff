#include "editors/pattern/PagePatternEditor.h"
#include "editors/pattern/PagePatternEditorControls.h"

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

namespace {

TControls C;

// The names of template modes 1..6.
const char* const TemplateNames[] = {"Overwrite",  "Pattern data procedence", "Clipboard data procedence",
                                     "Notes only", "Mask",                    "Mask Overwrite"};

// The edit position into the editor, and back.
void TakeEditPosition() {
  C.Editor->Model.CursorPattern = Globals::CurrentPattern;
  C.Editor->Model.CursorRow = Globals::CurrentRow;
}

void GiveEditPosition() {
  Globals::CurrentPattern = C.Editor->Model.CursorPattern;
  Globals::CurrentRow = C.Editor->Model.CursorRow;
}

// The song and the heard snapshot both say the song plays.
bool Playing() {
  return Globals::Track != nullptr && Globals::Track->Playing && Globals::MixerSnapshot.Playing != 0;
}

void CreateControls() {
  TCustomControlList* List = Pages::ControlList(Pages::pgPatternEditor);
  C.Editor = new TCustomPatternEditor(List, Globals::Track);
  C.Editor->X = 1;
  C.Editor->Y = 14;
  C.Editor->Width = 77;
  C.Editor->Height = 45;
  List->Focused = C.Editor;
}

void DestroyControls() { C = TControls{}; }

// Keys and mouse: the editor focused at the edit position, which follows it back.
void BeforeInput() {
  C.Editor->SetFocus();
  TakeEditPosition();
}

void AfterInput() { GiveEditPosition(); }

void Idle() {
  if (C.Editor == nullptr || !C.Editor->Model.MIDIRecordingActive) return;
  if (Globals::Track != nullptr && Globals::Track->Playing) return;
  C.Editor->Model.MIDIRecordingActive = false;
  C.Editor->Model.PitchBendBase.fill(0);
  C.Editor->Model.ResetRecordedNotes();
  Globals::Redraw = true;
}

// The editor at the edit position, or following the playing one, sized to the screen.
bool Draw() {
  TakeEditPosition();
  TPatternEditorModel& Model = C.Editor->Model;
  if ((Model.PlaybackTracing || Model.MIDIRecordingActive) && Playing()) {
    const TEngineTrackMixerSnapshot& Snapshot = Globals::MixerSnapshot;
    if (Model.CursorPattern != Snapshot.Pattern) Model.ViewTopRow = 0;
    // A pattern played on its own in a loop stands for no order position.
    if (!Globals::Track->PatternMode) Model.GotoOrderRow(Snapshot.Order, Snapshot.Row);
    Model.CursorPattern = Snapshot.Pattern;
    Model.CursorRow = Snapshot.Row;
  }

  C.Editor->SetFocus();
  if (FontMetrics::CharWidth > 0 && FontMetrics::CharHeight > 0) {
    C.Editor->Width = Globals::ScreenWidth / FontMetrics::CharWidth - C.Editor->X - 2;
    C.Editor->Height = Globals::ScreenHeight / FontMetrics::CharHeight - C.Editor->Y - 1;
  }
  return true;
}

// After the editor: the edit position follows it, and a block template's name shows.
void DrawOverList() {
  GiveEditPosition();
  auto* Shown = dynamic_cast<TCustomPatternEditor*>(Pages::ControlList(Pages::pgPatternEditor)->Focused);
  if (Shown == nullptr) Shown = C.Editor;
  if (Shown->Model.TemplateMode >= 1 && Shown->Model.TemplateMode <= 6)
    Globals::DrawTextClipped(std::string("Template, ") + TemplateNames[Shown->Model.TemplateMode - 1], 78, 2, 12, 3, 2);
}

// The editor's undo entries and recorded notes name the old song's patterns.
void SongChanged() {
  SetSong();
  if (C.Editor != nullptr) C.Editor->SongReplaced();
}

void SongFormatChanged() {
  if (C.Editor != nullptr) C.Editor->SongFormatChanged();
}

void ShowPosition(int32_t Order, int32_t Row) {
  if (C.Editor != nullptr) C.Editor->Model.GotoOrderRow(Order, Row);
}

// The undo entries hold the old numbers: they go.
void SlotsRenumbered() {
  if (C.Editor != nullptr) C.Editor->Model.UndoList.Clear();
}

// A loaded or cleared song is edited from its start.
void EditPositionReset() {
  if (C.Editor == nullptr) return;
  TPatternEditorModel& Model = C.Editor->Model;
  Model.CursorChannel = Model.CursorColumn = 0;
  Model.FirstChannel = Model.ViewTopRow = 0;
}

} // namespace

TControls& Controls() { return C; }

void SetSong() {
  if (C.Editor != nullptr) C.Editor->Model.Track = Globals::Track;
}

const Pages::TPageRecord Record = {.Number = Pages::pgPatternEditor,
                                   .Title = "Pattern Editor (F2)",
                                   .CreateControls = CreateControls,
                                   .DestroyControls = DestroyControls,
                                   .Draw = Draw,
                                   .DrawOverList = DrawOverList,
                                   .BeforeInput = BeforeInput,
                                   .AfterInput = AfterInput,
                                   .Idle = Idle,
                                   .SongChanged = SongChanged,
                                   .SongFormatChanged = SongFormatChanged,
                                   .EditPositionReset = EditPositionReset,
                                   .ShowPosition = ShowPosition,
                                   .SlotsRenumbered = SlotsRenumbered};

} // namespace PagePatternEditor
