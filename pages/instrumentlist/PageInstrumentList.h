// Page 5, the instrument list: the song's 255 instrument slots beside seven tabs of the
// selected instrument (General with its note-sample map, new-note action, duplicate
// check and file name; the volume, panning, pitch, cut-off and resonance envelopes; and
// MIDI). Note keys on the list and Space in the envelope editor play the instrument on
// the preview channel. Songs whose type has no instruments see the sample list instead.
#pragma once
#include <cstdint>
#include <string>

#include "shell/pages/Pages.h"

class TCustomControl;
class TEngineEnvelope;
class TEngineInstrument;

namespace PageInstrumentList {

// The tabs, in the order of their buttons.
enum TTab : int32_t { tabGeneral, tabVolume, tabPanning, tabPitch, tabCutOff, tabResonance, tabMIDI };
constexpr int32_t TabCount = tabMIDI + 1;

// The tab shown, the tab for which the editor was last reset (-1 none) and the slot whose
// values the controls show (-1 none).
extern int32_t Tab;
extern int32_t ShownTab;
extern int32_t ShownInstrument;

// Gives the selected instrument (made in an empty slot) and the tab's envelope to the
// controls and, when the slot changed or Force is set, loads the tab's values.
void Refresh(bool Force);
// The slot the list selects (its selection + 1).
int32_t SelectedSlot();
// The song was replaced or changed its type: the controls let go of its instruments and
// load them again at their next refresh.
void SongChanged();

// In instrument mode the list selects Globals::CurrentInstrument (a slot above 0), and
// after a key or a click Globals::CurrentInstrument names the list's slot.
void FollowCurrentInstrument();
void MakeCurrentInstrument();
// The list's play marks from the voices of Globals::MixerSnapshot: every mark left by an
// earlier frame becomes 1, an instrument a voice sounds 2, 3 with a new row event.
void MarkPlayingInstruments();

// The envelope of a tab (nil on General and MIDI).
TEngineEnvelope* TabEnvelope(TEngineInstrument& Instrument, int32_t ATab);

// The list's callbacks; a sender other than InstrumentList, or a slot outside 1..255,
// does nothing (false or an empty name).
void OnGetInstrumentName(TCustomControl* List, int32_t Slot, std::string& Name);
void OnSetInstrumentName(TCustomControl* List, int32_t Slot, const std::string& Name);
bool OnIsInstrumentEmpty(TCustomControl* List, int32_t Slot);
bool OnClearInstrument(TCustomControl* List, int32_t Slot);
bool OnDeleteInstrument(TCustomControl* List, int32_t Slot);
// A note key typed on the list (Character) or Space in the envelope editor (233 pressed,
// 234 released): the selected instrument plays on the preview channel.
bool OnPlayNoteKey(TCustomControl* Control, int32_t Index, int32_t Character);

// The change callback of every interactive control, and the Enter callback of the list
// and the note-sample table.
void OnControlChange(TCustomControl* Sender);
void OnEnter(TCustomControl* Sender);

// Made: every control (the list focused, the General tab; the list's Up and Down move
// to the nearest control above or below). A song whose type has no instruments is shown
// the sample list instead. Drawn: the values loaded again when the page comes back from
// another, the selected slot following the current instrument, the voices' marks on
// the list. Before every key and mouse event the list takes up the current instrument,
// after the list the current instrument follows it; its keys before the list: MIDI
// notes, Alt+N and the preview channel's keys.
extern const Pages::TPageRecord Record;

} // namespace PageInstrumentList
