// Placeholder: the model is being written.
#include "editors/pattern/CustomPatternEditor.h"

#include "song/EngineTrack.h"

TCustomPatternEditor::TCustomPatternEditor(TCustomControlList* ControlList, TEngineTrack* Song)
    : TCustomControl(ControlList), Track(Song), UndoList(std::make_unique<TCustomPatternEditorUndoList>()),
      HitTable(32768), PlaceholderPattern(std::make_unique<TEnginePattern>(-1, nullptr)) {
  PlaceholderPattern->Resize(0, 1);
  WantsLeftRight = WantsUpDown = WantsHomeEnd = WantsPageKeys = WantsTab = true;
}
TCustomPatternEditor::~TCustomPatternEditor() { ClearUndo(); }
uint8_t TCustomPatternEditor::SchemeFromKey(uint8_t) { return 0; }
void TCustomPatternEditor::AdjustNoteForFormat(TEnginePatternNote&) const {}
TEngineAutomationEnvelope* TCustomPatternEditor::GetAutomationEnvelope(int32_t, int32_t) const { return nullptr; }
void TCustomPatternEditor::AddToAutomationValue(int32_t, int32_t, int32_t, int32_t) {}
void TCustomPatternEditor::CompactTrackViews() {}
void TCustomPatternEditor::TrackViewsFollowCursor() {}
void TCustomPatternEditor::NextTrackView(bool) {}
int32_t TCustomPatternEditor::CurrentTrackView() { return 0; }
void TCustomPatternEditor::ResetRecordedNotes() {}
bool TCustomPatternEditor::MultiChannelActive() const { return false; }
int32_t TCustomPatternEditor::SchemeWidth(uint8_t) const { return 1; }
void TCustomPatternEditor::ClampCursorColumn() {}
void TCustomPatternEditor::NormalizeBlock() {}
bool TCustomPatternEditor::InBlock(int32_t, int32_t) const { return false; }
void TCustomPatternEditor::BeginShiftMark() {}
void TCustomPatternEditor::EndShiftMark() {}
void TCustomPatternEditor::UpdateShiftMark() {}
void TCustomPatternEditor::Unmark() {}
bool TCustomPatternEditor::MoveToRow(int32_t) { return false; }
bool TCustomPatternEditor::GetCell(int32_t, int32_t, TEnginePatternNote&) const { return false; }
bool TCustomPatternEditor::SetCell(int32_t, int32_t, const TEnginePatternNote&) { return false; }
int32_t TCustomPatternEditor::ClampRow(int32_t) const { return 0; }
int32_t TCustomPatternEditor::RowCount(bool) const { return 0; }
int32_t TCustomPatternEditor::RowDistance(int32_t, int32_t) const { return 0; }
void TCustomPatternEditor::GotoOrderRow(int32_t, int32_t) {}
void TCustomPatternEditor::SongFormatChanged() {}
void TCustomPatternEditor::SongReplaced() {}
int32_t TCustomPatternEditor::NotationMode() const { return 0; }
bool TCustomPatternEditor::ContinuousViewActive() { return false; }
bool TCustomPatternEditor::SongPlaying() const { return false; }
int32_t TCustomPatternEditor::AnchorOrder() const { return -1; }
TEnginePattern* TCustomPatternEditor::CurrentPatternObject() const { return nullptr; }
bool TCustomPatternEditor::LocateRow(int32_t, TRowLocation&) const { return false; }
void TCustomPatternEditor::EnsureRows(TEnginePattern*) {}
