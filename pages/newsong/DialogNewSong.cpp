// The "New song" dialog: a custom box of seven Keep/Clear pairs with OK and Cancel, and
// the clear that the main core runs on the frame after OK.
#include "pages/newsong/DialogNewSong.h"

#include <memory>
#include <string>
#include <utility>

#include "playback/output/EngineSound.h"
#include "shell/Globals.h"
#include "shell/controls/ControlBuilder.h"
#include "shell/controls/CustomControls.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/SongEdit.h"
#include "shell/screen/StatusLine.h"
#include "song/EngineTrack.h"

namespace DialogNewSong {

bool ClearPatterns = true;
bool ClearDrumPatterns = true;
bool ClearSamples = true;
bool ClearInstruments = true;
bool ClearOrderList = true;
bool ClearDrumOrderList = true;
bool ClearModular = true;

namespace {

// The choice of each row, in the order of the rows.
bool* const Choices[PartCount] = {&ClearPatterns,  &ClearDrumPatterns,  &ClearSamples, &ClearInstruments,
                                  &ClearOrderList, &ClearDrumOrderList, &ClearModular};

struct TLabel {
  const char* Text;
  int32_t X;
};
// The row labels, each one row below its pair of buttons.
constexpr TLabel Labels[PartCount] = {{"Patterns", 26},   {"Drum Patterns", 21},   {"Samples", 27}, {"Instruments", 23},
                                      {"Order List", 24}, {"Drum Order List", 19}, {"Modular", 27}};

void AddControls(TState& State) {
  TControlBuilder Build(*State.ControlList, &OnControlClick);
  Build.Label({36, 17, "New song", 0, 3});
  for (int32_t G = 0; G < PartCount; G++) Build.Label({Labels[G].X, 20 + 3 * G, Labels[G].Text});
  for (int32_t G = 0; G < PartCount; G++) {
    State.KeepButtons[G] = Build.GroupButton({34, 19 + 3 * G, 9, 2}, "Keep", G, 3);
    State.KeepButtons[G]->Pressed = !*Choices[G];
    State.ClearButtons[G] = Build.GroupButton({44, 19 + 3 * G, 10, 2}, "Clear", G, 3);
    State.ClearButtons[G]->Pressed = *Choices[G];
  }
  State.OKButton = Build.Button({29, 40, 9, 2}, "OK");
  State.OKButton->TextOffset = 4;
  State.CancelButton = Build.Button({29 + 9 + 2, 40, 11, 2}, "Cancel");
  State.CancelButton->TextOffset = 3;
  Build.List.Focused = State.OKButton;
  Build.List.UpDownInListOrder = false;
}

} // namespace

TState* Current() { return Dialog::OpenState<TState>(); }

void Init() {
  for (bool* Choice : Choices) *Choice = true;
}

void Done() {}

void Show() {
  if (Dialog::Count != 0) return;
  auto Owned = std::make_unique<TState>();
  TState* State = Owned.get();
  // A box that does not open takes its record with it.
  State->ControlList = Dialog::Open(18, 15, 44, 29, "", nullptr, std::move(Owned));
  if (State->ControlList == nullptr) return;
  AddControls(*State);
  Dialog::Center(Dialog::Stack[Dialog::Count - 1]);
  Globals::Redraw = true;
}

void OnControlClick(TCustomControl* Sender) {
  const TState* State = Dialog::TopState<TState>();
  if (State == nullptr) return;
  if (Sender == State->OKButton) {
    Dialog::CloseTop();
    if (Globals::Track != nullptr && Globals::Track->Modified)
      Dialog::AskOKCancel("Current module not saved. Proceed?", &OnProceedAnswer);
    else
      OnProceedAnswer(true);
    return;
  }
  if (Sender == State->CancelButton) {
    Dialog::CloseTop();
    return;
  }
  for (int32_t G = 0; G < PartCount; G++) {
    if (Sender == State->KeepButtons[G]) *Choices[G] = false;
    if (Sender == State->ClearButtons[G]) *Choices[G] = true;
  }
}

void OnProceedAnswer(bool Result) {
  if (!Result) return;
  Globals::ClearPending = true;
  Globals::Redraw = true;
}

bool ClearSong() {
  TEngineTrack& Track = *Globals::Track;
  bool Cleared = true;
  SongEdit::UnderEngineAndMIDILock([&] {
    try {
      if (Globals::Sound != nullptr) Globals::Sound->ResetMIDIOutput();
      Track.Stop();
      Track.Playing = false;
      Track.NewSongWithOptions(ClearPatterns, ClearDrumPatterns, ClearSamples, ClearInstruments, ClearOrderList,
                               ClearDrumOrderList, ClearModular, ettOXV);
    } catch (...) {
      Cleared = false;
    }
    // A song that did not become a new one is left as it was, name included, and
    // stays marked as changed, so that neither a quick save nor the exit question
    // takes it for an empty song.
    if (Cleared)
      Globals::FileName = Track.FileName;
    else
      Track.Modified = true;
  });
  if (!Cleared) Globals::ShowStatusMessage("Clearing the song failed", 2000);
  return Cleared;
}

} // namespace DialogNewSong
