// Fuzz target for a VST plugin's stored states: the slot's state (its own VST layout
// or another kind's, stepped over), and the raw states of other trackers' files (a
// bank chunk or a list of values), given to the project's test plugins (one keeping
// its state in a chunk, one in parameters); no input may fault, and what a slot
// writes back reads back the same.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/QuvaStream.h"
#include "plugins/EnginePlugin.h"

namespace {

void Check(bool Condition) {
  if (!Condition) std::abort();
}

// The fixture plugins are opened once per process: opening a library per input
// would measure the loader.
TEnginePlugin* Slot(int32_t Which) {
  static const char* const Names[] = {"chunks", "bankchunks", "fixture", "wide"};
  static std::unique_ptr<TEnginePlugin> Slots[4];
  std::unique_ptr<TEnginePlugin>& S = Slots[Which];
  if (!S) {
    S = std::make_unique<TEnginePlugin>();
    Check(S->LoadVST(std::string(OMBRI_VST_FIXTURE_DIR) + "/vst_" + Names[Which] + ".so"));
  }
  return S.get();
}


} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1 || Size > (1u << 20)) return 0;
  TEnginePlugin& Plugin = *Slot(Data[0] & 3);
  const bool Raw = (Data[0] & 4) != 0;
  TQuvaStream Input;
  if (Size > 1) Input.Write(Data + 1, static_cast<int32_t>(Size - 1));
  Input.Seek(0);
  if (Raw)
    Plugin.SetStateFromStream(&Input);
  else
    Plugin.LoadState(&Input);

  // What the slot writes now, it reads back to the same bytes.
  TQuvaStream Saved;
  Plugin.SaveState(&Saved);
  Saved.Seek(0);
  Plugin.LoadState(&Saved);
  TQuvaStream Again;
  Plugin.SaveState(&Again);
  Check(Again.GetSize() == Saved.GetSize() &&
        std::equal(Saved.GetData(), Saved.GetData() + Saved.GetSize(), Again.GetData()));
  return 0;
}
