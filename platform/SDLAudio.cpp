// What the SDL2-backed sound devices share.
#include "platform/SDLAudio.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <mutex>

namespace Platform::SDLAudio {

namespace {
// Counts the users of SDL's audio subsystem and translates sample formats for them. The first
// Acquire starts the subsystem and the last Release stops it; Guard covers the count and those SDL
// calls together, so a start and a stop cannot overlap. A successful Acquire needs one Release, as
// in PlaybackDeviceNames, which holds a reference just while it asks.
std::mutex Guard;
int32_t References = 0;
} // namespace

bool Acquire() {
  std::lock_guard<std::mutex> L(Guard);
  if (References == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  ++References;
  return true;
}

void Release() {
  std::lock_guard<std::mutex> L(Guard);
  if (References <= 0) return;
  if (--References == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::vector<std::string> PlaybackDeviceNames() {
  std::vector<std::string> Names;
  if (!Acquire()) return Names;
  const int Count = SDL_GetNumAudioDevices(0);
  for (int I = 0; I < Count; ++I) {
    const char* Name = SDL_GetAudioDeviceName(I, 0);
    Names.emplace_back(Name != nullptr ? Name : "");
  }
  Release();
  return Names;
}

bool SampleFormatFor(const TWaveFormat& Format, uint16_t& SDLFormat, bool& Widen24) {
  Widen24 = false;
  if (Format.Channels < 1 || Format.Channels > 2 || Format.SamplesPerSec == 0) return false;
  // Frames have to be packed: stereo 24-bit needs 2 * 24 / 8 = 6 bytes, and a padded 8 is refused.
  if (Format.BlockAlign != Format.Channels * Format.BitsPerSample / 8) return false;
  if (Format.FormatTag == wfFloat) {
    if (Format.BitsPerSample != 32) return false;
    SDLFormat = AUDIO_F32LSB;
    return true;
  }
  if (Format.FormatTag != wfPCM) return false;
  switch (Format.BitsPerSample) {
  case 8: SDLFormat = AUDIO_U8; return true;
  case 16: SDLFormat = AUDIO_S16LSB; return true;
  case 24: SDLFormat = AUDIO_S32LSB; Widen24 = true; return true;
  case 32: SDLFormat = AUDIO_S32LSB; return true;
  default: return false;
  }
}

uint16_t PeriodOf(uint32_t PeriodFrames) {
  return static_cast<uint16_t>(PeriodFrames == 0 ? 1024 : std::min<uint32_t>(PeriodFrames, 32768));
}

void Widen24(const uint8_t* Source, uint32_t Count, uint8_t* Destination) {
  for (uint32_t I = 0; I < Count; ++I, Source += 3, Destination += 4) {
    // The sample moves to the top three bytes, which keeps its sign and loudness: 56 34 12 becomes
    // 00 56 34 12, that is, 0x123456 becomes 0x12345600.
    Destination[0] = 0;
    Destination[1] = Source[0];
    Destination[2] = Source[1];
    Destination[3] = Source[2];
  }
}

} // namespace Platform::SDLAudio
