// Where the libraries put what they load: the song slots the sample and instrument
// list pages have selected, the pages that then show them, and the slots made ready
// (created when missing, silenced) under the engine lock.
#pragma once
#include <cstdint>

class TEngineInstrument;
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

// Sample Slot of Song, created when missing, its voices stopped, cleared (under the
// engine lock).
TEngineSample& PrepareSample(TEngineTrack& Song, int32_t Slot);
// Sample Slot of Song, created empty when missing (under the engine lock).
TEngineSample& PreviewSample(TEngineTrack& Song, int32_t Slot);
// Instrument Slot of Song, created when missing, else with its unshared samples freed;
// its voices stopped (under the engine lock).
TEngineInstrument& PrepareInstrument(TEngineTrack& Song, int32_t Slot);

} // namespace LibrarySlots
