// The settings page's named controls, for the page's own unit and its tests.
#pragma once
#include <array>
#include <vector>

#include "pages/settings/PageSettings.h"

class TCustomButton;
class TCustomListBox;
class TCustomMultiToggle;
class TCustomThumbbar;
class TCustomToggle;
class TCustomToggleButton;

namespace PageSettings {

// The interactive controls, owned by the page's control list; all nil while the page
// has no controls.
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

TControls& Controls();

} // namespace PageSettings
