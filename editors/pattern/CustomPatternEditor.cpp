// The pattern grid widget: its start values, the model's host in the shell, and the
// calls of the page and the dialogs that reach the model through it.
#include "editors/pattern/CustomPatternEditor.h"

#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/dialogs/Dialog.h"

// Ties the pattern editor's model to the shell. The host reads and writes the shell's globals
// directly and keeps no copy, so the edit order is the program's current order, while the heard
// position comes from the mixer snapshot. The widget passes song changes on to the model and shows
// the notices it returns.
bool TShellPatternEditorHost::ContinuousView() const {
  return Globals::ContinuousPatternView && Globals::CentraliseCursor;
}

int32_t TShellPatternEditorHost::EditOrder() const { return Globals::CurrentOrder; }

void TShellPatternEditorHost::SetEditOrder(int32_t Order) { Globals::CurrentOrder = Order; }

bool TShellPatternEditorHost::HeardPlaying() const { return Globals::MixerSnapshot.Playing; }

int32_t TShellPatternEditorHost::HeardOrder() const { return Globals::MixerSnapshot.Order; }

void TShellPatternEditorHost::LockEngine() { Globals::LockSound(); }

void TShellPatternEditorHost::UnlockEngine() { Globals::UnlockSound(); }

// Host is declared before Model in the class and is therefore constructed first; keep that order,
// as Model receives it here.
TCustomPatternEditor::TCustomPatternEditor(TCustomControlList* ControlList, TEngineTrack* Song)
    : TCustomControl(ControlList), Model(Song, Host), HitTable(32768),
      PlaceholderPattern(std::make_unique<TEnginePattern>(-1, nullptr)) {
  PlaceholderPattern->Resize(0, 1);
  WantsLeftRight = WantsUpDown = WantsHomeEnd = WantsPageKeys = WantsTab = true;
}

void TCustomPatternEditor::Report(TPatternEditorNotice Notice) {
  // None stands for nothing to tell, so callers can pass every result through without testing it.
  if (Notice != TPatternEditorNotice::None) Dialog::ShowMessage(PatternEditorModel::NoticeText(Notice));
}

void TCustomPatternEditor::AmplifyBlockVolume(int32_t Percent) { Report(Model.AmplifyBlockVolume(Percent)); }

void TCustomPatternEditor::SongReplaced() { Model.SongReplaced(); }

void TCustomPatternEditor::SongFormatChanged() { Model.SongFormatChanged(); }

void TCustomPatternEditor::Changed() {
  if (OnChange) OnChange(this);
}

void TCustomPatternEditor::Entered() {
  if (OnEnter) OnEnter(this);
}
