// The per-channel settings record of a song (pattern, drum and auxiliary channels), which the player turns into channel state.
#pragma once
#include <cstdint>
#include <string>

// Other names of the same fields. The model's "unnamed byte" is RoutingA and
// its "AdLib channel" (AdLibChannel) the second routing byte, which a channel
// keeps as RoutingB; its "trailing value" is PluginRouting. The player's "two
// int32 fields not read by the player" are Chorus and Reverb, and its "one
// byte not read by the player" is MixPlugin (a 32-bit field here, as the
// model gives it).
struct TEngineChannelSettings {
  std::string Name;          // the XM/IT extension chunk stores 20 characters of it
  int32_t Panning = 128;     // 0..256
  int32_t Chorus = 255;      // 255 = not set
  int32_t Reverb = 255;      // 255 = not set
  int32_t Volume = 64;       // 0..64
  int32_t MixPlugin = 0;     // plugin slot number of the extension chunk, 0 none; the player ignores it
  uint8_t RoutingA = 0;      // the unnamed byte; the channel takes it as its first routing byte
  uint8_t AdLibChannel = 0;  // 1..16 for the AdLib channels of an S3M file; the second routing byte
  bool Mute = false;
  bool Disabled = false;
  bool Surround = false;
  int32_t PluginRouting = 0; // the trailing value; the channel's plugin routing

  bool operator==(const TEngineChannelSettings&) const = default;
};
