// Placeholder: the undo list and block operations are being written.
#include "editors/pattern/CustomPatternEditor.h"

TCustomPatternEditorUndoList::~TCustomPatternEditorUndoList() { Clear(); }
void TCustomPatternEditorUndoList::Clear() {}
void TCustomPatternEditorUndoList::SetCapacity(int32_t) {}
void TCustomPatternEditorUndoList::SetCount(int32_t) {}
int32_t TCustomPatternEditorUndoList::Add(const TCustomPatternEditorUndoItem&) { return -1; }
void TCustomPatternEditorUndoList::Delete(int32_t) {}
void TCustomPatternEditorUndoList::GetItem(int32_t, TCustomPatternEditorUndoItem& Item) const { Item = {}; }
void TCustomPatternEditor::PushUndo() {}
void TCustomPatternEditor::RestoreUndo(int32_t) {}
void TCustomPatternEditor::Undo() {}
void TCustomPatternEditor::SwapBlock() {}
void TCustomPatternEditor::SetBlockInstrument() {}
void TCustomPatternEditor::SetBlockVolume() {}
void TCustomPatternEditor::SlideBlockVolume() {}
void TCustomPatternEditor::WipeBlockVolume() {}
void TCustomPatternEditor::WipeStrayVolumes() {}
void TCustomPatternEditor::AmplifyBlockVolume(int32_t) {}
void TCustomPatternEditor::SlideBlockEffect() {}
void TCustomPatternEditor::WipeBlockEffects() {}
void TCustomPatternEditor::TransposeBlock(int32_t) {}
void TCustomPatternEditor::CopyBlock() {}
void TCustomPatternEditor::CutBlock() {}
void TCustomPatternEditor::PasteBlock() {}
void TCustomPatternEditor::PasteTransposed(int32_t) {}
void TCustomPatternEditor::OverwriteBlock() {}
void TCustomPatternEditor::MixBlockRows() {}
void TCustomPatternEditor::MixBlockFields() {}
void TCustomPatternEditor::ClearUndo() {}
