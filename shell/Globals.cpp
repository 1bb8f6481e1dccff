// The shell's shared state: the current audio output and the engine lock on it.
#include "shell/Globals.h"

#include "playback/EngineTrackMixerSnapshot.h"
#include "playback/output/EngineSound.h"
#include "shell/pages/Pages.h"

namespace Globals {

TEngineSound* Sound = nullptr;
TEngineTrack* Track = nullptr;
TEngineTrackMixer* TrackMixer = nullptr;
TEngineMIDIOutputThread* MIDIOutputThread = nullptr;

bool Terminated = false;
bool Redraw = false;
bool WindowExposed = false;
bool RedrawBurst = false;
uint64_t RedrawBurstStart = 0;
int32_t Page = Pages::pgLoadModule;
uint32_t TimeBase = 0;
uint32_t ElapsedTime = 0;
uint32_t PreviousElapsedTime = 0;
uint32_t FrameDelta = 0;
bool ShowFPS = false;
bool ShowSettingsAtStart = false;

int32_t ScreenWidth = 0;
int32_t ScreenHeight = 0;
int32_t ScreenColumns = 0;
int32_t ScreenRows = 0;

int32_t MouseX = 0;
int32_t MouseY = 0;
bool MouseActive = false;

int32_t MIDIImportRowsPerBeat = 0;
int32_t MIDIImportPatternSize = 0;
bool MIDIImportScan = false;
bool MIDIImportFullConvert = false;

void LockSound() {
  if (Sound != nullptr) Sound->Lock();
}

void UnlockSound() {
  if (Sound != nullptr) Sound->Unlock();
}

std::string IntToStr(int32_t Value) { return QuvaUtils::IntToStr(Value); }

} // namespace Globals

// --- screen: state the frame drawing reads and the core's settings and main loop write.
namespace Globals {
TEngineTrackMixerSnapshot MixerSnapshot{};
int32_t CurrentPattern = 0;
int32_t CurrentRow = 0;
int32_t CurrentOrder = 0;
int32_t CurrentInstrument = 0;
int32_t CurrentOctave = 4;
int32_t LastDrawnPage = -1;
bool ResizeMode = true;
bool BorderEnabled = true;
bool ClassicMode = true;
bool TextureInterpolation = false;
bool FBOTextureInterpolation = true;
} // namespace Globals

namespace CPAL {
int32_t ClientWidth = 640;
int32_t ClientHeight = 400;
} // namespace CPAL
