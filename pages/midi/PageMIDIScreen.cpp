// The MIDI screen: the embed toggle bound to the song, and the
// way on to the macro editor.
#include "pages/midi/PageMIDIScreen.h"
#include "pages/midi/PageMIDIScreenControls.h"

#include <array>

#include "shell/Globals.h"
#include "shell/controls/ControlBuilder.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/FieldBindings.h"
#include "shell/screen/ScreenState.h"
#include "song/EngineTrack.h"

namespace PageMIDIScreen {

namespace {

// Shows one flag of the song as a toggle and offers a button leading to the macro page. The flag
// passes both ways through a single binding row: Refresh uses its reader to set the toggle from
// the song, and OnControlChange uses its writer to store the toggle's value. The button is handled
// apart, as it changes the page and not the song.
TControls C;

// Handed to Apply as a function, so the track is looked up at the time of the edit.
TEngineTrack* Song() { return Globals::Track; }

// The embed toggle, the song's one field on this page.
std::array<TFieldBinding<TEngineTrack>, 1> Bindings() {
  // Built anew on each call because the row holds the toggle's current pointer, which changes
  // whenever the controls are made or destroyed.
  return {{{C.EmbedToggle,
            [](const TEngineTrack& T) -> TBoundValue { return int32_t(T.EmbeddedMIDIConfiguration); },
            [](TEngineTrack& T, const TBoundValue& V) {
              T.EmbeddedMIDIConfiguration = FieldBindings::Number(V) != 0;
            }}}};
}

void CreateControls() {
  TControlBuilder Build(*Pages::ControlList(Pages::pgMIDIScreen), OnControlChange);
  Build.Box({24, 30, 28, 3, 17, 0});
  Build.Label({9, 31, "Embed MIDI data"});
  C.EmbedToggle = Build.Toggle({25, 31, 17});
  C.ConfigureButton = Build.Button({2, 34, 30, 2}, "MIDI Output Configuration");
  C.ConfigureButton->TextOffset = 3;
  Build.List.Focused = C.EmbedToggle;
}

void DestroyControls() { C = TControls{}; }

} // namespace

TControls& Controls() { return C; }

void Refresh() {
  // Either can be missing: the toggle while the page has no controls, the track while no song
  // exists.
  if (C.EmbedToggle == nullptr || Globals::Track == nullptr) return;
  const auto Rows = Bindings();
  FieldBindings::ShowAll<TEngineTrack>(Rows, *Globals::Track);
  Globals::Redraw = true;
}

void OnControlChange(TCustomControl* Sender) {
  if (Sender == C.ConfigureButton) {
    // Released by hand before the page changes, as nothing else here clears the pressed state.
    C.ConfigureButton->Pressed = false;
    Pages::Show(Pages::pgMIDIOutputConfiguration);
  } else {
    const auto Rows = Bindings();
    FieldBindings::Apply<TEngineTrack>(Rows, Sender, Song);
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
