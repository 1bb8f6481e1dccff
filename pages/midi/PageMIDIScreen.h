// Page 10, the MIDI screen: whether the song embeds its MIDI configuration in the file,
// and the button that leads to the MIDI output configuration page.
#pragma once
#include <cstdint>
#include <memory>

#include "shell/pages/Pages.h"
#include "shell/window/UnitWin32Core.h"

class TCustomButton;
class TCustomControl;
class TCustomControlList;
class TCustomToggle;

namespace PageMIDIScreen {

// The page's control list; nil before CreateControls and after DestroyControls.
extern std::unique_ptr<TCustomControlList> ControlList;
extern TCustomToggle* EmbedToggle;      // owned by ControlList
extern TCustomButton* ConfigureButton;  // owned by ControlList

// Start-up: the controls, the toggle focused.
void CreateControls();
void DestroyControls();
void Draw();
bool HandleKey(const UnitWin32Core::TKeyEvent& Event);
void HandleMouse(int32_t X, int32_t Y, int32_t Code);
// The toggle shows the song's embed flag.
void Refresh();
// The toggle writes the song's flag; the button switches to the configuration page.
void OnControlChange(TCustomControl* Sender);

extern const Pages::TPageRecord Record;

} // namespace PageMIDIScreen
