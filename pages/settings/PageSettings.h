// Page 13, the settings: six sections behind six exclusive buttons (sound output and
// mixer, MIDI input, MIDI import, keyboard, files, screen) whose controls write the
// shell's settings at once (the MIDI import ones into the current song too), the three
// "Apply now" buttons that make the output device, the MIDI input and the screen ratio
// take effect, and the buttons that save config.ini and register the file types.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pages/settings/DeviceCascade.h"
#include "shell/pages/Pages.h"
#include "shell/window/UnitWin32Core.h"

class TCustomButton;
class TCustomControl;
class TCustomControlList;
class TCustomListBox;
class TCustomMultiToggle;
class TCustomThumbbar;
class TCustomToggle;
class TCustomToggleButton;

namespace PageSettings {

enum TSection : int32_t { scSound, scMIDIInput, scMIDIImport, scKeyboard, scFiles, scScreen };
constexpr int32_t SectionCount = 6;

// The page's control list; nil before CreateControls and after DestroyControls.
extern std::unique_ptr<TCustomControlList> ControlList;
// The Sound section's linked output lists over SystemInfo::SoundModes; its remembered
// positions and texts live for the whole run.
extern std::unique_ptr<DeviceCascade::TDeviceCascade> Cascade;

// The interactive controls; owned by ControlList; all nil without the controls.
struct TControls {
  std::array<TCustomToggleButton*, SectionCount> SectionButtons{};
  // Every control of each section, shown while its button is down.
  std::array<std::vector<TCustomControl*>, SectionCount> Sections;
  TCustomButton* SaveSettings = nullptr;
  TCustomButton* RegisterExtensions = nullptr;
  // Sound: the cascade's lists by level, the resampler and the mixer.
  std::array<TCustomListBox*, DeviceCascade::LevelCount> DeviceLists{};
  TCustomListBox* Resampling = nullptr;
  TCustomToggle* Dithering = nullptr;
  TCustomThumbbar* BufferCount = nullptr;
  TCustomThumbbar* BufferLength = nullptr;
  TCustomThumbbar* ResamplingLUT = nullptr;
  TCustomThumbbar* MaxNNAChannels = nullptr;
  TCustomThumbbar* MaxChannelsToMix = nullptr;
  TCustomButton* ASIOPanel = nullptr;
  TCustomButton* ApplySound = nullptr;
  // MIDI Input.
  TCustomListBox* MIDIDevice = nullptr;
  TCustomToggle* MIDIEnabled = nullptr;
  TCustomToggle* MIDINoteOff = nullptr;
  TCustomToggle* MIDIVelocity = nullptr;
  TCustomToggle* MIDIDelay = nullptr;
  TCustomToggle* MIDIPitchBend = nullptr;
  TCustomThumbbar* MIDIPitchBendDepth = nullptr;
  TCustomButton* ApplyMIDI = nullptr;
  // MIDI Import.
  TCustomMultiToggle* ImportScan = nullptr;
  TCustomToggle* ImportFullConvert = nullptr;
  TCustomThumbbar* ImportRowsPerBeat = nullptr;
  TCustomThumbbar* ImportPatternRows = nullptr;
  // Keyboard, Files, Screen.
  TCustomListBox* Keyboard = nullptr;
  TCustomToggle* SaveDirCache = nullptr;
  TCustomToggle* ScanZIPArchives = nullptr;
  TCustomListBox* ScreenList = nullptr;
  TCustomButton* ApplyScreen = nullptr;
};

extern TControls Controls;

// Start-up (before every other page): the controls, the Sound section shown, then Refresh.
void CreateControls();
void DestroyControls();
void Draw();
bool HandleKey(const UnitWin32Core::TKeyEvent& Event);
void HandleMouse(int32_t X, int32_t Y, int32_t Code);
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

extern const Pages::TPageRecord Record;

} // namespace PageSettings
