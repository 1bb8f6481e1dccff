// The sample list's named controls, for the page's own files and its tests.
#pragma once
#include <array>

#include "shell/pages/Pages.h"

class TCustomEdit;
class TCustomMultiToggle;
class TCustomSampleListBox;
class TCustomStatic;
class TCustomThumbbar;
class TCustomToggle;
class TCustomToggleButton;
class TSampleWaveformView;

namespace PageSampleList {

// The controls by name, owned by the page's control list; all nil while the page has
// none.
struct TControls {
  TCustomSampleListBox* List = nullptr;
  std::array<TCustomStatic*, 19> Boxes{}; // boxes 1..19 at 0..18
  TCustomStatic *DefaultVolumeLabel = nullptr, *GlobalVolumeLabel = nullptr, *DefaultPanLabel = nullptr,
                *VibratoSpeedLabel = nullptr, *VibratoDepthLabel = nullptr, *FilenameLabel = nullptr,
                *SpeedLabel = nullptr, *LoopLabel = nullptr, *LoopBegLabel = nullptr, *LoopEndLabel = nullptr,
                *SusLoopLabel = nullptr, *SusLBegLabel = nullptr, *SusLEndLabel = nullptr,
                *QualityLabel = nullptr, *LengthLabel = nullptr, *VibratoWaveformLabel = nullptr,
                *VibratoRateLabel = nullptr, *FineTuneLabel = nullptr, *RelativeNoteLabel = nullptr,
                *ResamplingLabel = nullptr;
  TCustomStatic *Line = nullptr, *FormatText = nullptr, *LengthText = nullptr, *PanOnText = nullptr;
  TCustomThumbbar *DefaultVolume = nullptr, *GlobalVolume = nullptr, *DefaultPan = nullptr,
                  *VibratoSpeed = nullptr, *VibratoDepth = nullptr, *VibratoRate = nullptr, *FineTune = nullptr,
                  *RelativeNote = nullptr;
  TCustomToggle* PanSwitch = nullptr;
  TCustomEdit *Filename = nullptr, *Speed = nullptr, *LoopBeg = nullptr, *LoopEnd = nullptr,
              *SusLBeg = nullptr, *SusLEnd = nullptr;
  TCustomMultiToggle *Loop = nullptr, *SusLoop = nullptr, *Resampling = nullptr;
  std::array<TCustomToggleButton*, 5> Waveforms{}; // by vibrato waveform 0..4
  TSampleWaveformView* Canvas = nullptr; // the selected sample's waveform and play marks
};
TControls& Controls();

// The page's keys before its list (PageSampleListKeys.cpp): MIDI notes, the key rows and
// the preview channel; without a song no key is the page's or the list's.
Pages::TKeyAnswer HandleKey(const UnitWin32Core::TKeyEvent& Event);

} // namespace PageSampleList
