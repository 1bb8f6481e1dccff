// The song variables page's named controls, for the page's own unit and its tests.
#pragma once
#include <array>

#include "pages/variables/PageVariables.h"

class TCustomButton;
class TCustomEdit;
class TCustomMultiToggle;
class TCustomThumbbar;
class TCustomToggle;
class TCustomToggleButton;

namespace PageVariables {

// The interactive controls, named by what they change; owned by the page's control
// list; all nil while the page has no controls.
struct TControls {
  TCustomEdit* Name = nullptr;
  TCustomThumbbar* Tempo = nullptr;
  TCustomThumbbar* Speed = nullptr;
  TCustomThumbbar* RowsPerBeat = nullptr;
  TCustomThumbbar* GlobalVolume = nullptr;
  TCustomThumbbar* MixingVolume = nullptr;
  TCustomThumbbar* Separation = nullptr;
  TCustomToggle* OldEffects = nullptr;
  TCustomToggle* CompatibleGxx = nullptr;
  TCustomToggle* ExtendedFilterRange = nullptr;
  TCustomToggle* FastVolumeSlides = nullptr;
  TCustomToggle* AutomationVolume = nullptr;
  TCustomMultiToggle* Compression = nullptr;
  TCustomThumbbar* Channels = nullptr;
  TCustomThumbbar* DrumChannels = nullptr;
  TCustomMultiToggle* Notation = nullptr;
  TCustomToggle* OriginalITFilter = nullptr;
  TCustomToggleButton *Instruments = nullptr, *Samples = nullptr;
  TCustomToggleButton *Stereo = nullptr, *Mono = nullptr;
  TCustomToggleButton *Linear = nullptr, *Amiga = nullptr;
  std::array<TCustomToggleButton*, ButtonTypes.size()> Types{};
  TCustomEdit* ModulesDirectory = nullptr;
  TCustomEdit* SamplesDirectory = nullptr;
  TCustomEdit* InstrumentsDirectory = nullptr;
  TCustomButton* SaveButton = nullptr;
};
TControls& Controls();

} // namespace PageVariables
