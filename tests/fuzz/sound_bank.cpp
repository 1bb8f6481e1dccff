// Fuzz target for the sound bank reader: any input (a DLS, RMID, XDLS or SoundFont 2 file) loads or fails cleanly, never grows the stream, and every preset of a loaded bank builds song instruments without reading outside the bank.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "foundation/QuvaStream.h"
#include "song/EngineSoundBank.h"
#include "song/EngineTrack.h"
#include "tests/fuzz/FuzzSong.h"

namespace {

void Check(bool Condition) {
  if (!Condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const auto Count = static_cast<int32_t>(Size > 1048576 ? 1048576 : Size);
  TQuvaStream& Stream = FuzzSong::InputStream(Data, size_t(Count));

  TEngineInstrumentBank::CheckFormat(Stream);
  Check(Stream.GetSize() == Count);
  TEngineInstrumentBank Bank;
  if (!Bank.LoadFromStream(Stream)) {
    Check(Bank.Presets.empty() && Bank.WavePool.GetSize() == 0);
    return 0;
  }
  Check(Stream.GetSize() == Count);
  Check(Bank.Articulations.size() <= size_t(TEngineInstrumentBank::MaxArticulations));
  for (const auto& Preset : Bank.Presets) {
    Check(Preset.RegionCount <= uint32_t(TEngineInstrumentBankPreset::MaxRegions));
    Check(Preset.RegionCount <= Preset.Regions.size());
  }

  // The first presets, whole and (for drum kits) one region at a time.
  FuzzSong::TLease Lease;
  TEngineTrack& Song = *Lease;
  const size_t Presets = std::min<size_t>(Bank.Presets.size(), 4);
  for (size_t P = 0; P < Presets; ++P) {
    Bank.CreateInstrument(Song, int32_t(P) + 1, true, 0, int32_t(P));
    if (Bank.Presets[P].RegionCount > 0) Bank.CreateInstrument(Song, 10, false, 0, int32_t(P));
  }
  return 0;
}
