// The catalogue of what the machine offers for sound output and MIDI input:
// output modes, their devices, rates, depths and channel counts, and the MIDI
// input devices; built once at start-up for the settings page.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/QuvaGUIDTools.h"
#include "platform/AudioDriver.h"

struct TSoundChannel {
  int32_t Channels = 0; // 1 or 2
  std::string Name;     // "Mono" or "Stereo"
};
struct TSoundBit {
  int32_t Bits = 0;
  std::vector<TSoundChannel> ChannelModes;
};
struct TSoundSampleRate {
  int32_t Rate = 0;
  std::vector<TSoundBit> BitDepths;
};
struct TSoundDevice {
  int32_t Index = 0;
  std::string Name;
  TGUID GUID;
  std::vector<TSoundSampleRate> SampleRates;
};
struct TSoundMode {
  int32_t Mode = 0; // OutputModes: 0 none, 16 waveOut, 17 DirectSound, 18 ASIO
  std::string Name;
  std::vector<TSoundDevice> Devices;
};
using TSoundModes = std::vector<TSoundMode>;
struct TMIDIDevice {
  int32_t Index = 0;
  std::string Name;
};
using TMIDIDevices = std::vector<TMIDIDevice>;
struct TAsioDriverInfo {
  TGUID Class;
  std::string Name; // at most 512 characters
  std::string Path; // at most 512 characters
};

// Where the catalogue asks. Every member may be empty: that part of the
// machine then offers nothing.
struct TSoundCatalogueSources {
  // waveOut-like devices: their number, and of device d the product name and
  // the format bits of its caps (false when the caps cannot be read).
  std::function<int32_t()> WaveOutCount;
  std::function<bool(int32_t Device, std::string& Name, uint32_t& Formats)> WaveOutCaps;
  // DirectSound-like devices: calls Visit for each device (a nil GUID is the
  // primary driver) until it answers false; and the caps of one device: its
  // secondary rate range and flags (false when it cannot be created or read).
  std::function<void(const std::function<bool(const TGUID* Guid, const std::string& Description)>& Visit)>
      DirectSoundEnumerate;
  std::function<bool(const TGUID& Guid, uint32_t& MinRate, uint32_t& MaxRate, uint32_t& Flags)> DirectSoundCaps;
  // The installed low-latency drivers, and a new driver of a class (or none).
  std::function<std::vector<TAsioDriverInfo>()> AsioDrivers;
  std::function<std::unique_ptr<Platform::TAudioDriver>(const TGUID& Class)> AsioOpen;
  // The depths above 16 bits that the waveOut-like and DirectSound-like
  // devices play wherever they play 16 bits (24, 32, and 33 for 32-bit
  // float, which brings the other float depths with it); none: 8 and 16 bits
  // only, as their caps tell.
  std::vector<int32_t> WideDepths;
  // MIDI input devices: their number, and of device d its name (false when
  // its caps cannot be read).
  std::function<int32_t()> MIDIInputCount;
  std::function<bool(int32_t Device, std::string& Name)> MIDIInputName;
};

namespace SystemInfo {

constexpr int32_t StandardRates[7] = {8000, 11025, 22050, 44100, 48000, 88200, 96000};

// Every depth the program writes and config.ini keeps. The silent output and the
// low-latency output, whose driver decides the format itself, list them all, so
// that a depth chosen for another output is kept while they are chosen.
constexpr int32_t OutputDepths[7] = {8, 16, 24, 32, 33, 65, 81};
// The float depths (32, 64 and 80 bits asked for; the mixer writes 32-bit floats for
// each): an output that plays one plays them all.
constexpr int32_t FloatDepths[3] = {33, 65, 81};
constexpr bool IsFloatDepth(int32_t Bits) {
  for (int32_t Float : FloatDepths)
    if (Bits == Float) return true;
  return false;
}
constexpr bool IsOutputDepth(int32_t Bits) {
  for (int32_t Depth : OutputDepths)
    if (Bits == Depth) return true;
  return false;
}

// DirectSound caps flags the rates follow.
constexpr uint32_t dscPrimaryMono = 1, dscPrimaryStereo = 2, dscPrimary8Bit = 4, dscPrimary16Bit = 8;

inline TSoundModes SoundModes;
inline TMIDIDevices MIDIDevices;
inline std::vector<TAsioDriverInfo> AsioDrivers;

// The sources of this machine: the SDL2 layers' waveOut-like and
// DirectSound-like devices (with the wide depths the SDL2 layer plays), the
// installed low-latency drivers (the JACK driver among them) and the ALSA
// sequencer's MIDI inputs.
TSoundCatalogueSources MachineSources();

// Empties the catalogue, adds mode 0 "None" with its default device, then the
// device lists. No source's failure stops it: a part that fails offers what it
// listed so far.
void BuildSoundModes(const TSoundCatalogueSources& Sources, void* WindowHandle = nullptr);
inline void BuildSoundModes() { BuildSoundModes(MachineSources()); }
// Gives mode ModeIndex its one device "Primary" with the six default rates, each
// with every depth of OutputDepths.
void AddDefaultDevice(int32_t ModeIndex);
void BuildDeviceLists(const TSoundCatalogueSources& Sources, void* WindowHandle = nullptr);
// Adds one DirectSound-like device to the last mode; always answers true.
bool DirectSoundEnumCallback(const TGUID* Guid, const std::string& Description, const std::string& Module,
                             void* Context);
// The rate after R in the walk over the standard rates: the smallest standard
// rate above R when it is below 2R, otherwise 2R (unsigned).
uint32_t NextRate(uint32_t R);
// Empties all three lists (program end).
void Clear();

} // namespace SystemInfo
