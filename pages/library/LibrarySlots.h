// Where the libraries put what they load: the song slots the sample and instrument
// list pages have selected, the pages that then show them, and the sample slots made
// ready (created when missing, silenced) under the engine lock, what they held taken out
// to be freed after it.
#pragma once
#include <cstdint>

class TEngineSample;
class TEngineTrack;

namespace LibrarySlots {

// The sample list's and the instrument list's selected slots (1..255 when usable; 0
// without the lists).
int32_t SampleTarget();
int32_t InstrumentTarget();
// Switches to the sample list (the instrument list) and has it show the song again.
void ShowSampleList();
void ShowInstrumentList();

// Sample Slot of Song, created empty when missing (under the engine lock).
TEngineSample& PreviewSample(TEngineTrack& Song, int32_t Slot);
// Sample Slot of Song, created when missing, its voices stopped, takes Loaded's content
// and gives Loaded its own, so that the old data is freed with Loaded after the engine
// lock is released (under the engine lock).
void ReplaceSample(TEngineTrack& Song, int32_t Slot, TEngineSample& Loaded);

} // namespace LibrarySlots
