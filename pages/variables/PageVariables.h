// Page 14, the song variables: the song's name, timing, volumes, flags, channel counts
// and notation, written straight into the song under the engine lock; the module type
// buttons that convert the song after one or two questions; and the three default
// browser directories with the button that saves them to config.ini.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "shell/pages/Pages.h"
#include "shell/window/UnitWin32Core.h"
#include "song/EngineTrack.h"

class TCustomButton;
class TCustomControl;
class TCustomControlList;
class TCustomEdit;
class TCustomMultiToggle;
class TCustomThumbbar;
class TCustomToggle;
class TCustomToggleButton;

namespace PageVariables {

// The page's control list; nil before CreateControls and after DestroyControls.
extern std::unique_ptr<TCustomControlList> ControlList;
// The module type a type button asked for, until the questions are answered.
extern TEngineTrackType TargetFormat;

// The module types of the type buttons, in the buttons' order.
inline constexpr std::array<TEngineTrackType, 6> ButtonTypes = {ettMOD, ettS3M, ettXM, ettIT, ettOXV, ettMT2};

// The interactive controls, named by what they change; owned by ControlList; all nil
// without the controls.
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

extern TControls Controls;

// Start-up: the directories from config.ini, then the controls (the name edit focused).
void CreateControls();
// Shut-down: the controls freed, then the directories saved.
void DestroyControls();
void Draw();
bool HandleKey(const UnitWin32Core::TKeyEvent& Event);
void HandleMouse(int32_t X, int32_t Y, int32_t Code);
// Every control loaded from the song and the directory settings; marks nothing modified.
void Refresh();

// The change callback of every interactive control.
void OnControlChange(TCustomControl* Sender);
// Writes the three directories into section "directories" of config.ini.
void SaveDirectories();
// A type button: asks whether to convert into Format.
void AskConvert(TEngineTrackType Format);
void OnConvertAnswer(bool Answer);
void OnDataLossAnswer(bool Answer);
// Stops the song and converts it into TargetFormat under the engine lock; the file
// name takes the new type's extension and the next quick save asks for a name.
void ConvertSong();

// Whether converting a song of type From into type To may lose data (the second question).
bool DataMayBeLost(TEngineTrackType From, TEngineTrackType To);

extern const Pages::TPageRecord Record;

} // namespace PageVariables
