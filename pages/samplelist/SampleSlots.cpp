// Moving sample slots and renumbering what names them.
#include "pages/samplelist/SampleSlots.h"

#include "song/EngineInstrument.h"
#include "song/EnginePattern.h"
#include "song/EngineTrack.h"

namespace SampleSlots {

namespace {

constexpr int32_t LastSlot = 255;

// A slot without a sample object and one whose sample is empty both count as free, so Move may
// overwrite either.
bool HoldsSound(const TEngineTrack& Track, int32_t Slot) {
  const TEngineSample* Sample = Track.GetSample(Slot);
  return Sample != nullptr && !Sample->IsEmpty();
}

// The voices are stopped while the sample still exists, because reset() may destroy the object
// they play from.
void DropSlot(TEngineTrack& Track, int32_t Slot) {
  auto& Owned = Track.Samples[size_t(Slot)];
  if (!Owned) return;
  Track.StopSampleVoices(Owned.get());
  Owned.reset();
}

// The end that gets overwritten is dropped first, then the loop walks away from it, so each
// assignment lands in a slot already vacated. With Slot 253 and Delta 1: 255 is dropped, 254 goes
// to 255, 253 to 254, and 253 is left empty.
void ShiftSamples(TEngineTrack& Track, int32_t Slot, int32_t Delta) {
  auto& S = Track.Samples;
  if (Delta > 0) {
    DropSlot(Track, LastSlot);
    for (int32_t I = LastSlot; I > Slot; --I) S[size_t(I)] = std::move(S[size_t(I - 1)]);
  } else {
    DropSlot(Track, Slot);
    for (int32_t I = Slot; I < LastSlot; ++I) S[size_t(I)] = std::move(S[size_t(I + 1)]);
  }
}

// Runs after ShiftSamples: a moved sample already sits in its new slot while its Index still
// carries the old number.
void RenumberReferences(TEngineTrack& Track, int32_t Slot, int32_t Delta) {
  for (int32_t I = 1; I <= LastSlot; ++I) {
    if (TEngineSample* Sample = Track.GetSample(I))
      Sample->Index = uint32_t(Renumbered(int32_t(Sample->Index), Slot, Delta));
    if (TEngineInstrument* Instrument = Track.GetInstrument(I))
      for (uint16_t& Key : Instrument->NoteMap.Samples) Key = uint16_t(Renumbered(Key, Slot, Delta));
  }
  // In instrument mode the cells and drum channels name instruments, which stay.
  if (Track.InstrumentMode) return;
  for (uint16_t& Instrument : Track.DrumInstruments) Instrument = uint16_t(Renumbered(Instrument, Slot, Delta));
  for (int32_t P = 0; P < TEngineTrack::PatternObjects; ++P) {
    TEnginePattern* Pattern = Track.GetPattern(P);
    if (Pattern == nullptr) continue;
    for (int32_t Row = 0; Row < Pattern->Rows; ++Row)
      for (int32_t Channel = 0; Channel < Pattern->Channels; ++Channel) {
        // The cell is a copy, written back through SetNote only when its number changed.
        TEnginePatternNote Cell = Pattern->GetNote(Row, Channel);
        const int32_t Instrument = Renumbered(Cell.Instrument, Slot, Delta);
        if (Instrument == Cell.Instrument) continue;
        Cell.Instrument = uint8_t(Instrument);
        Pattern->SetNote(Row, Channel, Cell);
      }
  }
}

} // namespace

// With Slot 5 and Delta 1, 4 stays, 5 becomes 6, and 255 would be 256 and so becomes 0. A
// reference of 0 lies below every slot Move accepts and stays 0.
int32_t Renumbered(int32_t Reference, int32_t Slot, int32_t Delta) {
  if (Reference < Slot) return Reference;
  const int32_t Moved = Reference + Delta;
  return Moved >= 1 && Moved <= LastSlot ? Moved : 0;
}

bool Move(TEngineTrack& Track, int32_t Slot, int32_t Delta) {
  if (Slot < 1 || Slot > LastSlot || (Delta != 1 && Delta != -1)) return false;
  // Checked before anything changes, so a refused move leaves slots and references as they were.
  if (HoldsSound(Track, Delta > 0 ? LastSlot : Slot)) return false;
  ShiftSamples(Track, Slot, Delta);
  RenumberReferences(Track, Slot, Delta);
  return true;
}

} // namespace SampleSlots
