// The "New song" dialog (Ctrl+N): for each of seven parts of the song the user keeps it
// or clears it. OK asks first when the song has unsaved changes and then leaves the
// clearing to the main core's next frame, which calls ClearSong.
#pragma once
#include <cstdint>

#include "shell/dialogs/Dialog.h"

class TCustomControl;
class TCustomControlList;
class TCustomButton;
class TCustomToggleButton;

namespace DialogNewSong {

// The parts in the order of the dialog's rows (the toggle groups 0..6).
constexpr int32_t PartCount = 7;

// The choices, true = clear; they stay from one opening of the dialog to the next.
extern bool ClearPatterns;
extern bool ClearDrumPatterns;
extern bool ClearSamples;
extern bool ClearInstruments;
extern bool ClearOrderList;
extern bool ClearDrumOrderList;
extern bool ClearModular;

// The open dialog's controls, owned by its entry on the dialog stack.
class TState : public Dialog::TDialogState {
public:
  TCustomControlList* ControlList = nullptr;
  TCustomToggleButton* KeepButtons[PartCount] = {};
  TCustomToggleButton* ClearButtons[PartCount] = {};
  TCustomButton* OKButton = nullptr;
  TCustomButton* CancelButton = nullptr;
};

// The open dialog's record; nullptr while it is closed.
TState* Current();

// Start-up: every part cleared. Shut-down: nothing to free (the dialog stack frees an
// open dialog).
void Init();
void Done();
// Opens the dialog, unless any modal dialog is open.
void Show();
// Every button of the dialog.
void OnControlClick(TCustomControl* Sender);
// The answer to "Current module not saved. Proceed?": OK asks for the clear.
void OnProceedAnswer(bool Result);
// Stops the player and turns the song into a new song of the own type that keeps the
// parts the choices keep, under the engine lock and the MIDI output thread's lock.
// Afterwards Globals::FileName is empty. False when the clear failed: the song is then
// still marked modified, keeps its file name, and the status line says so.
bool ClearSong();

} // namespace DialogNewSong
