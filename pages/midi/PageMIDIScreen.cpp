// The MIDI screen: the embed toggle written into the song under the engine lock, and the
// way on to the macro editor.
#include "pages/midi/PageMIDIScreen.h"
#include "pages/midi/PageMIDIScreenControls.h"

#include "shell/Globals.h"
#include "shell/controls/CustomControls.h"
#include "shell/screen/ScreenState.h"
#include "song/EngineTrack.h"

namespace PageMIDIScreen {

namespace {

TControls C;

void CreateControls() {
  TCustomControlList* L = Pages::ControlList(Pages::pgMIDIScreen);
  CustomControls::CreateBox(L, 24, 30, 28, 3, 17, 0);
  CustomControls::CreateText(L, 9, 31, 0, "Embed MIDI data", 0, 2);
  C.EmbedToggle = new TCustomToggle(L);
  C.EmbedToggle->X = 25;
  C.EmbedToggle->Y = 31;
  C.EmbedToggle->Width = 17;
  C.EmbedToggle->Height = 1;
  C.EmbedToggle->OnChange = OnControlChange;
  C.ConfigureButton =
      CustomControls::CreateButton(L, 2, 34, 30, 2, "MIDI Output Configuration", OnControlChange, 3);
  L->Focused = C.EmbedToggle;
}

void DestroyControls() { C = TControls{}; }

} // namespace

TControls& Controls() { return C; }

void Refresh() {
  if (C.EmbedToggle == nullptr || Globals::Track == nullptr) return;
  C.EmbedToggle->Checked = Globals::Track->EmbeddedMIDIConfiguration;
  Globals::Redraw = true;
}

void OnControlChange(TCustomControl* Sender) {
  if (Sender == C.EmbedToggle && Globals::Track != nullptr) {
    Globals::LockSound();
    Globals::Track->EmbeddedMIDIConfiguration = C.EmbedToggle->Checked;
    Globals::Track->Modified = true;
    Globals::UnlockSound();
  } else if (Sender == C.ConfigureButton) {
    C.ConfigureButton->Pressed = false;
    Pages::Show(Pages::pgMIDIOutputConfiguration);
  }
  Globals::Redraw = true;
}

const Pages::TPageRecord Record = {.Number = Pages::pgMIDIScreen,
                                   .Title = "MIDI Screen (Shift-F1)",
                                   .CreateControls = CreateControls,
                                   .DestroyControls = DestroyControls,
                                   .SongChanged = Refresh,
                                   .Refresh = Refresh};

} // namespace PageMIDIScreen
