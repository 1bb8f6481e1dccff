// Page 9, the MIDI output configuration: the song's MIDI macros in one text field each,
// the 9 global macros, the 16 SFx macros and a window of 7 rows over the 128 Zxx macros
// that scrolls as the focus walks past its ends or by pages.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "shell/pages/Pages.h"
#include "shell/window/UnitWin32Core.h"

class TCustomControl;
class TCustomControlList;
class TCustomEdit;
class TCustomStatic;

namespace PageMIDIOutputConfiguration {

inline constexpr int32_t ZxxRows = 7;
// The last scroll position: the rows then show ZF9 to ZFF.
inline constexpr int32_t MaxScroll = 128 - ZxxRows;

// The page's control list; nil before CreateControls and after DestroyControls.
extern std::unique_ptr<TCustomControlList> ControlList;
// The text fields, owned by ControlList.
extern std::array<TCustomEdit*, 9> GlobalEdits;
extern std::array<TCustomEdit*, 16> SFxEdits;
extern std::array<TCustomEdit*, ZxxRows> ZxxEdits;
extern std::array<TCustomStatic*, ZxxRows> ZxxLabels;
// The Zxx macro (0..127) the first Zxx row shows: 0..MaxScroll.
extern int32_t Scroll;

// Start-up: the controls at scroll 0, "MIDI Start" focused.
void CreateControls();
void DestroyControls();
void Draw();
// The keys that scroll the Zxx rows; every other key goes to the controls.
bool HandleKey(const UnitWin32Core::TKeyEvent& Event);
void HandleMouse(int32_t X, int32_t Y, int32_t Code);
// Every field loaded from the song's macros, the Zxx rows labelled by the scroll.
void Refresh();
// A field's text written into its macro slot of the song.
void OnMacroChange(TCustomControl* Sender);
// The slot of the song's macro block a field edits; -1 for other controls.
int32_t SlotOf(const TCustomControl* Control);

extern const Pages::TPageRecord Record;

} // namespace PageMIDIOutputConfiguration
