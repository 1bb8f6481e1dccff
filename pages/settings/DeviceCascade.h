// The five linked lists of the settings page's Sound section (mode, device, sample rate,
// bits, channels) over the output catalogue, kept apart from the controls: each list's
// items and selection, the catalogue positions last chosen and the item texts last
// chosen. When a list higher up changes, every list below is filled again and keeps the
// previously chosen text where the new entry offers it, else falls back to its first item.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "playback/output/EngineSoundCatalogue.h"

namespace DeviceCascade {

enum TLevel : int32_t { lvMode, lvDevice, lvSampleRate, lvBits, lvChannels };
constexpr int32_t LevelCount = 5;

// The output settings the lists stand for.
struct TDeviceSettings {
  int32_t Mode = 0;
  int32_t Device = 0;
  TGUID DeviceGUID;
  int32_t SampleRate = 0;
  int32_t Bits = 0;
  int32_t Channels = 0;
};

// What Load had to give up: the levels whose configured value the catalogue lacks.
struct TLoadResult {
  std::array<bool, LevelCount> FellBack{};
  // The mode is there but its configured device or rate is gone.
  bool DeviceOrRateGone() const { return !FellBack[lvMode] && (FellBack[lvDevice] || FellBack[lvSampleRate]); }
};

class TDeviceCascade {
public:
  struct TList {
    std::vector<std::string> Items;
    int32_t Selection = 0; // -1: none
  };

  // The catalogue must outlive the cascade.
  explicit TDeviceCascade(const TSoundModes& Catalogue);

  // The mode list filled with the catalogue's mode names; nothing remembered.
  void Reset();
  // Selects the entries of Settings level by level (DirectSound-like and low-latency
  // devices by GUID, the others by index; a value the catalogue lacks selects the
  // level's first item) and fills every list below the mode list.
  TLoadResult Load(const TDeviceSettings& Settings);
  // The user picked another item of the list of Level: the lists below are filled again.
  void Select(TLevel Level, int32_t Index);
  // The settings of the chosen entries, level by level while every level above is valid.
  void Apply(TDeviceSettings& Settings) const;

  // The links of the chain, each filling the list below its parent and running the
  // next one; StoreDeviceSelection ends the chain.
  void FillDeviceList() { FillChild(lvDevice); }
  void FillSampleRateList() { FillChild(lvSampleRate); }
  void FillBitsList() { FillChild(lvBits); }
  void FillChannelList() { FillChild(lvChannels); }
  void StoreDeviceSelection();

  // Whether the remembered positions of the levels 0..Depth all lie in the catalogue.
  bool Valid(int32_t Depth) const;
  // The chosen mode's id, or -1 while no mode is validly chosen.
  int32_t ChosenModeId() const;
  // The chosen device, or nullptr while mode and device are not validly chosen.
  const TSoundDevice* ChosenDevice() const;

  std::array<TList, LevelCount> Lists;
  std::array<int32_t, LevelCount> Remembered{};
  std::array<std::string, LevelCount> RememberedText; // nothing is kept for the mode

private:
  void FillChild(int32_t Child);
  void RunNext(int32_t Child);
  void ClampSelection(int32_t Level);
  void Forget(int32_t From);
  // The item texts of level Level's catalogue entries under the remembered parents.
  std::vector<std::string> ItemsOf(int32_t Level) const;
  // The number of entries at Level under the remembered positions of the levels above.
  size_t EntryCount(int32_t Level) const;
  // Selects the first item of Level whose entry Matches; false when none does.
  template <class TMatch>
  bool SelectFirst(int32_t Level, TMatch Matches);

  const TSoundModes& Modes;
};

// The resampling list: its 20 names, the setting an index stands for, and the index
// that shows a setting (0, "Nearest", for a pair the list does not hold).
constexpr int32_t ResamplingEntries = 20;
extern const std::array<const char*, ResamplingEntries> ResamplingNames;
void ResamplingOfIndex(int32_t Index, int32_t& Resampling, int32_t& Points);
int32_t IndexOfResampling(int32_t Resampling, int32_t Points);

} // namespace DeviceCascade
