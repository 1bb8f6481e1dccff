// The sample library's named controls, for the page's own unit and its tests.
#pragma once

class TCustomListBox;
class TCustomStatic;
class TCustomThumbbar;
class TCustomToggle;
class TSampleWaveformView;
using TCustomText = TCustomStatic;
using TCustomBox = TCustomStatic;

namespace PageLoadSample {

// The page's controls, owned by the page's control list; all nil while the page has none.
struct TControls {
  TCustomBox* FileFrame = nullptr;
  TCustomListBox* FileList = nullptr;
  TCustomListBox* DriveList = nullptr;
  TSampleWaveformView* Waveform = nullptr; // the preview slot's waveform and play marks
  // The values beside the labels "Filename" to "Length".
  TCustomText *FileName = nullptr, *Speed = nullptr, *Loop = nullptr, *LoopBeg = nullptr, *LoopEnd = nullptr,
              *SusLoop = nullptr, *SusLBeg = nullptr, *SusLEnd = nullptr, *Quality = nullptr, *Length = nullptr;
  TCustomThumbbar *DefaultVolume = nullptr, *GlobalVolume = nullptr, *DefaultPan = nullptr;
  TCustomThumbbar *VibratoSpeed = nullptr, *VibratoDepth = nullptr, *VibratoRate = nullptr;
  TCustomThumbbar *RelativeNote = nullptr, *FineTune = nullptr;
  TCustomToggle* PanActive = nullptr;
  TCustomText *VibratoType = nullptr, *Resampling = nullptr;
};
TControls& Controls();

} // namespace PageLoadSample
