// Page 13, the settings: six sections behind six exclusive buttons (sound output and
// mixer, MIDI input, MIDI import, keyboard, files, screen) whose controls write the
// shell's settings at once (the MIDI import ones into the current song too), the three
// "Apply now" buttons that make the output device, the MIDI input and the screen ratio
// take effect, and the buttons that save config.ini and register the file types.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "pages/settings/DeviceCascade.h"
#include "shell/pages/Pages.h"

class TCustomControl;

namespace PageSettings {

enum TSection : int32_t { scSound, scMIDIInput, scMIDIImport, scKeyboard, scFiles, scScreen };
constexpr int32_t SectionCount = 6;

// The Sound section's linked output lists over SystemInfo::SoundModes; its remembered
// positions and texts live for the whole run.
extern std::unique_ptr<DeviceCascade::TDeviceCascade> Cascade;

// Every control loaded from the settings without writing them, except that an output
// device or rate the catalogue no longer offers is replaced by the fallback at once.
void Refresh();
// Shows the section whose button is down and hides the others.
void UpdateSections();
void OnSectionClick(TCustomControl* Sender);
// The change callback of every other interactive control.
void OnControlChange(TCustomControl* Sender);
// The chosen catalogue entries and the resampler into the settings, under the engine lock.
void ApplyDeviceSelection();
// The chosen low-latency device's control panel, or the message why there is none.
void OpenASIOPanel();

// Text with blanks in front up to Width characters; a longer text as it is.
std::string PadLeft(const std::string& Text, int32_t Width);
// The screen list's row of a ratio entry: ratio, pixels and cells between two separators.
std::string ScreenRatioRow(int32_t RatioWidth, int32_t RatioHeight, int32_t PixelWidth, int32_t PixelHeight,
                           int32_t Columns, int32_t Rows);

// Made (before every other page): the controls, the Sound section shown, then Refresh.
extern const Pages::TPageRecord Record;

} // namespace PageSettings
