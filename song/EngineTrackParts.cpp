// The song's operations on its MIDI macro configuration and on the cells and automation of its drum part.
#include "song/EngineTrack.h"

static_assert(std::tuple_size_v<TEngineDrumPattern> == TEngineTrack::DrumRows, "a drum pattern holds every drum row");

void TEngineTrack::SetDefaultMIDIConfiguration() { MIDIConfiguration.SetDefault(); }

void TEngineTrack::SetMIDIMacro(int32_t Slot, const std::string& Text) {
  MIDIConfiguration.SetMacro(Slot, Text);
}

// ---------------------------------------------------------------------------
// Drum part

namespace {

// Entry Pattern of a drum channel's list, nil while the list has no entries.
template <typename T>
T* DrumEntry(const std::vector<std::unique_ptr<T>>& List, int32_t Pattern) {
  return List.empty() ? nullptr : List[static_cast<size_t>(Pattern)].get();
}

// Entry Pattern of a drum channel's list for writing: the list gets its
// entries, and the entry its object, on first use.
template <typename T>
T& MakeDrumEntry(std::vector<std::unique_ptr<T>>& List, int32_t Pattern) {
  if (List.empty()) List.resize(TEngineTrack::PatternObjects);
  std::unique_ptr<T>& Entry = List[static_cast<size_t>(Pattern)];
  if (!Entry) Entry = std::make_unique<T>();
  return *Entry;
}

} // namespace

const TEngineDrumPattern* TEngineTrack::GetDrumPattern(int32_t Channel, int32_t Pattern) const {
  if (Channel < 0 || Channel >= static_cast<int32_t>(DrumPatterns.size())) return nullptr;
  if (Pattern < 0 || Pattern >= PatternObjects) return nullptr;
  return DrumEntry(DrumPatterns[static_cast<size_t>(Channel)], Pattern);
}

TEngineDrumCell TEngineTrack::GetDrumCell(int32_t Channel, int32_t Pattern, int32_t Row) const {
  const TEngineDrumPattern* Cells = GetDrumPattern(Channel, Pattern);
  return Cells && Row >= 0 && Row < DrumRows ? (*Cells)[static_cast<size_t>(Row)] : TEngineDrumCell();
}

void TEngineTrack::SetDrumCell(int32_t Channel, int32_t Pattern, int32_t Row, const TEngineDrumCell& Cell) {
  if (Channel < 0 || Channel >= static_cast<int32_t>(DrumPatterns.size())) return;
  if (Pattern < 0 || Pattern >= PatternObjects || Row < 0 || Row >= DrumRows) return;
  auto& List = DrumPatterns[static_cast<size_t>(Channel)];
  // An empty cell where no cells exist changes nothing.
  if (Cell == TEngineDrumCell() && !DrumEntry(List, Pattern)) return;
  MakeDrumEntry(List, Pattern)[static_cast<size_t>(Row)] = Cell;
}

const TEnginePatternChannelAutomation* TEngineTrack::GetDrumAutomation(int32_t Channel, int32_t Pattern) const {
  if (Channel < 0 || Channel >= static_cast<int32_t>(DrumPatternAutomations.size())) return nullptr;
  if (Pattern < 0 || Pattern >= PatternObjects) return nullptr;
  return DrumEntry(DrumPatternAutomations[static_cast<size_t>(Channel)], Pattern);
}

TEnginePatternChannelAutomation* TEngineTrack::EditDrumAutomation(int32_t Channel, int32_t Pattern) {
  if (Channel < 0 || Channel >= static_cast<int32_t>(DrumPatternAutomations.size())) return nullptr;
  if (Pattern < 0 || Pattern >= PatternObjects) return nullptr;
  return &MakeDrumEntry(DrumPatternAutomations[static_cast<size_t>(Channel)], Pattern);
}
