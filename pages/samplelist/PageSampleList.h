// Page 6, the sample list: the song's 255 sample slots in a list on the left and the
// selected sample's volumes, panning, speed, loops, vibrato, tuning and resampling on
// the right, with a picture of its waveform on which the playing voices' positions
// move. Note keys on the list (and MIDI notes) play the selected sample on a pattern
// channel; Alt+Insert and Alt+Delete move the slots after the selected one and
// renumber every reference to them. F3 on the page switches to the tuning view.
#pragma once
#include <cstdint>
#include <string>

#include "shell/pages/Pages.h"

class TCustomControl;
class TEngineSample;

namespace Globals {
// The page's view: set while the tuning controls stand in place of the parameter
// controls. F3 on the page toggles it; F3 from another page clears it.
extern bool SampleListViewFlag;
} // namespace Globals

namespace PageSampleList {

extern int32_t ShownSlot;       // the slot the controls show, -1 none
extern uint8_t ShownSongType;   // the type and view the visibility was set for
extern int32_t ShownView;

// The selected slot, 1..255 (the list's selection + 1); 0 without the controls.
int32_t SelectedSlot();
// Selects Slot (1..255) in the list; the controls follow at the next Refresh.
void SelectSlot(int32_t Slot);
// The selected slot's sample, nil for an empty slot.
TEngineSample* SelectedSample();

// Loads the controls from the selected sample when Force is set or the selection
// moved; RedrawWave draws the waveform again.
void Refresh(bool Force, bool RedrawWave);

// The list's callbacks; each ignores another sender and slots outside 1..255.
void OnGetSampleName(TCustomControl* List, int32_t Slot, std::string& Name);
void OnSetSampleName(TCustomControl* List, int32_t Slot, const std::string& Name);
bool OnHasSampleData(TCustomControl* List, int32_t Slot);
bool OnIsSampleEmpty(TCustomControl* List, int32_t Slot);
bool OnClearSample(TCustomControl* List, int32_t Slot);
bool OnDeleteSample(TCustomControl* List, int32_t Slot);
bool OnPlayNoteKey(TCustomControl* List, int32_t Slot, int32_t Char);
// The change callback of the list and every parameter control, and the Enter
// callback of the list, the loop selectors and the loop-bound edits.
void OnControlChange(TCustomControl* Sender);
void OnEnter(TCustomControl* Sender);

// Alt+Delete (Delta -1) and Alt+Insert (+1) on the selected slot.
void MoveSlots(int32_t Delta);

// Drawn: the selected slot followed from the current instrument, the controls loaded,
// the voices' marks on the list, then the play marks over the waveform. Before every key
// and mouse event the list takes up the current instrument; after the list, the current
// instrument follows the list (sample mode). Its keys before the list: MIDI notes, the
// name, loop, tuning and slot shortcuts and the preview channel; without a song the page
// takes no key. Another page's ShowSample selects that slot; a palette change draws the
// waveform again.
extern const Pages::TPageRecord Record;

} // namespace PageSampleList
