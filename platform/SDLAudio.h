// What the SDL2-backed sound devices share: the audio subsystem's lifetime, the device names, the sample formats.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/WaveFormat.h"

namespace Platform::SDLAudio {

// Takes a reference on SDL's audio subsystem, started with the first; false
// (and no reference) when it cannot start.
bool Acquire();
void Release();

// Names of SDL's playback devices; none when audio cannot start.
std::vector<std::string> PlaybackDeviceNames();

// SDL's sample format for Format. Packed 24-bit samples have none: they are
// widened to 32 bits (Widen24 true). False for formats SDL cannot play
// (channels other than 1 or 2, other depths, a block align that does not fit).
bool SampleFormatFor(const TWaveFormat& Format, uint16_t& SDLFormat, bool& Widen24);

// SDL's buffer size in frames for a period asked of a device: the period, at
// most 32768; 0 (no wish) gives 1024.
uint16_t PeriodOf(uint32_t PeriodFrames);

// Count packed little-endian 24-bit samples to 32 bits (the low byte zero).
void Widen24(const uint8_t* Source, uint32_t Count, uint8_t* Destination);

} // namespace Platform::SDLAudio
