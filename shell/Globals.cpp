// The shell's shared state: the current audio output and the engine lock on it.
#include "shell/Globals.h"

#include "playback/output/EngineSound.h"

namespace Globals {

TEngineSound* Sound = nullptr;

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
