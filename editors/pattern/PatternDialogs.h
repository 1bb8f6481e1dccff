// The three small modal dialogs of the pattern editor page: the pattern length of a
// range of patterns, the block volume amplification, and the fast volume setting of
// Alt-I / Alt-J. Each opens a custom dialog on the shell's dialog stack (nothing while
// any modal dialog is open), applies its values under the engine lock when OK or Enter
// on a thumbbar closes it, and marks the song modified.
#pragma once
#include <cstdint>

#include "shell/dialogs/Dialog.h"

class TCustomControlList;
class TCustomThumbbar;
class TCustomButton;

namespace DialogSetPatternLength {
// The open dialog's controls. The dialog stack owns this record with the box and frees
// both when the box closes.
struct TState : Dialog::TDialogState {
  TCustomControlList* ControlList = nullptr;
  TCustomThumbbar* LengthBar = nullptr;
  TCustomThumbbar* StartBar = nullptr;
  TCustomThumbbar* EndBar = nullptr;
  TCustomButton* CancelButton = nullptr;
};
// The open dialog; nullptr while it is closed.
TState* Current();
// Opens "Set Pattern Length" for Globals::CurrentPattern.
void Show();
// Resizes patterns Start..End (either order) to Length rows under the engine lock;
// the edit row moves inside the current pattern when it was cut off. False when a
// resize failed (the patterns resized before it still mark the song modified). Used
// by the dialog's OK.
bool Apply(int32_t Length, int32_t Start, int32_t End);
} // namespace DialogSetPatternLength

// The controls of an open "Volume Amplification %" box, owned with the box by the
// dialog stack.
struct TPercentDialogState : Dialog::TDialogState {
  TCustomControlList* ControlList = nullptr;
  TCustomThumbbar* PercentBar = nullptr;
  TCustomButton* CancelButton = nullptr;
};

namespace DialogPatternEditorVolumeAmplification {
struct TState : TPercentDialogState {};
// The open dialog; nullptr while it is closed.
TState* Current();
// Opens the block "Volume Amplification %" dialog, starting at 150.
void Show();
} // namespace DialogPatternEditorVolumeAmplification

namespace DialogPatternEditorFastVolumeAmplification {
struct TState : TPercentDialogState {};
// The open dialog; nullptr while it is closed.
TState* Current();
// Opens the fast volume "Volume Amplification %" dialog, starting at 67.
void Show();
// The dialog's result callback: false (Cancel or Escape) reports that the fast volume
// changes stay off.
void OnDialogClose(bool Result);
} // namespace DialogPatternEditorFastVolumeAmplification
