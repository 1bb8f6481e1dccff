// The sound output modes, as config.ini's "mode" numbers them, and the one name each is
// shown by wherever a user reads it: the settings page's Mode list and panel button
// (through the output catalogue) and the system report (through the output's API name).
#pragma once
#include <cstdint>

namespace OutputModes {

constexpr int32_t omNone = 0;        // the silent output
constexpr int32_t omWaveOut = 16;    // waveOut-like: SDL2 queued audio
constexpr int32_t omDirectSound = 17; // DirectSound-like ring: SDL2 audio callback
constexpr int32_t omASIO = 18;       // low latency: the JACK client

struct TOutputMode {
  int32_t Mode;
  const char* Name;
};

inline constexpr TOutputMode Names[] = {
    {omNone, "None"}, {omWaveOut, "WaveOut"}, {omDirectSound, "DirectSound"}, {omASIO, "ASIO"}};

// The name of Mode; "" for a number that is no output mode.
constexpr const char* NameOf(int32_t Mode) {
  for (const TOutputMode& Entry : Names)
    if (Entry.Mode == Mode) return Entry.Name;
  return "";
}

} // namespace OutputModes
