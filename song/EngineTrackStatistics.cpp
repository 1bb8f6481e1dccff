// Derived numbers of the song (order length, used patterns and slots) and the clean-up of empty slots and stale plugin references.
#include <algorithm>
#include <array>

#include "plugins/EngineModularManager.h"
#include "song/EngineTrack.h"

namespace {

// Positions 0..255 are the playable part of an order list.
constexpr int32_t PlayablePositions = 256;
constexpr int32_t CountedSlots = 256; // slots 1..255 are reachable from pattern cells

} // namespace

void TEngineTrack::UpdateOrderCount() {
  OrderCount = PlayablePositions;
  for (int32_t Position = PlayablePositions - 1; Position >= 0; --Position)
    if (Order->Get(Position) != TEnginePatternOrder::Empty) {
      OrderCount = Position + 1;
      break;
    }
  OrderLength = PlayablePositions;
  for (int32_t Position = 0; Position < PlayablePositions; ++Position)
    if (Order->Get(Position) == TEnginePatternOrder::Empty) {
      OrderLength = Position;
      break;
    }
}

int32_t TEngineTrack::GetLastUsedPattern() const {
  // One pass over the order list rather than a search of it per pattern.
  std::array<bool, 256> InOrder{};
  for (int32_t Position = 0; Position < PlayablePositions; ++Position) {
    const uint16_t Entry = Order->Get(Position);
    if (Entry < InOrder.size()) InOrder[Entry] = true;
  }
  for (int32_t Number = UsablePatterns - 1; Number >= 0; --Number)
    if (InOrder[static_cast<size_t>(Number)] || !Patterns[Number]->IsEmpty()) return Number;
  return -1;
}

void TEngineTrack::ShrinkUnusedPatterns() {
  for (int32_t Number = 0; Number < UsablePatterns; ++Number) {
    TEnginePattern& Pattern = *Patterns[Number];
    if (Pattern.Rows == 64 && Pattern.IsEmpty() && !Order->Contains(static_cast<uint8_t>(Number)))
      Pattern.Resize(0, Pattern.Channels);
  }
}

void TEngineTrack::UpdatePatternUsage() {
  for (int32_t Number = 0; Number < UsablePatterns; ++Number) {
    TEnginePattern& Pattern = *Patterns[Number];
    if (Pattern.Rows == 0 && Order->Contains(static_cast<uint8_t>(Number)))
      // A pattern that never had a size takes the song's channels, so that it has cells.
      Pattern.Resize(64, Pattern.Channels > 0 ? Pattern.Channels : ChannelCount);
  }
  ShrinkUnusedPatterns();

  LastUsedPattern = 0;
  for (int32_t Number = UsablePatterns - 1; Number >= 0; --Number) {
    const TEnginePattern& Pattern = *Patterns[Number];
    if (Pattern.Rows > 0 && (Order->Contains(static_cast<uint8_t>(Number)) || !Pattern.IsEmpty())) {
      LastUsedPattern = Number;
      break;
    }
  }

  LastOrderPosition = PlayablePositions - 1;
  for (int32_t Position = 0; Position < PlayablePositions; ++Position)
    if (Order->Get(Position) == TEnginePatternOrder::Empty) {
      LastOrderPosition = std::max(Position - 1, 0);
      break;
    }
}

bool TEngineTrack::IsSampleSlotUsed(int32_t Slot) const {
  if (Slot < 1 || Slot >= CountedSlots || !Samples[Slot]) return false;
  const TEngineSample& Sample = *Samples[Slot];
  return Sample.Length > 0 || !Sample.Name.empty() || !Sample.FileName.empty();
}

bool TEngineTrack::IsInstrumentSlotUsed(int32_t Slot) const {
  if (Slot < 1 || Slot >= CountedSlots || !Instruments[Slot]) return false;
  const TEngineInstrument& Instrument = *Instruments[Slot];
  for (int32_t Key = 1; Key <= TEngineNoteMapper::KeyCount; ++Key) {
    const int32_t Sample = Instrument.NoteMap.GetSample(Key);
    if (Sample >= 1 && Sample < CountedSlots && IsSampleSlotUsed(Sample)) return true;
  }
  if (!Instrument.Name.empty() || !Instrument.FileName.empty()) return true;
  if (Instrument.MIDIChannel >= 1 && Instrument.MIDIChannel <= 230) return true;
  if (Instrument.MIDIProgram < 128) return true;
  if ((Instrument.MIDIBank & 0xC000) == 0) return true;
  if (Instrument.MIDIDrumKey < 128) return true;
  if (Instrument.PitchRangeSemitones < 128 || Instrument.PitchRangeCents < 128) return true;
  return ModularManager && ModularManager->FindPluginByNumber(Instrument.PluginOperator) != nullptr;
}

void TEngineTrack::UpdateUsageCounts() {
  UpdateOrderCount();
  PatternCount = GetLastUsedPattern() + 1;
  InstrumentCount = 0;
  SampleCount = 0;
  for (int32_t Slot = CountedSlots - 1; Slot >= 1; --Slot)
    if (IsInstrumentSlotUsed(Slot)) {
      InstrumentCount = Slot;
      break;
    }
  for (int32_t Slot = CountedSlots - 1; Slot >= 1; --Slot)
    if (IsSampleSlotUsed(Slot)) {
      SampleCount = Slot;
      break;
    }
}

void TEngineTrack::FreeEmptySlots(int32_t LastSlot) {
  LastSlot = std::min(LastSlot, SlotCount - 1);
  // Instruments first: whether one is empty depends on the samples it maps.
  for (int32_t Slot = 1; Slot <= LastSlot; ++Slot)
    if (Instruments[Slot] && Instruments[Slot]->IsEmpty(*this)) FreeInstrumentSlot(Slot);
  for (int32_t Slot = 1; Slot <= LastSlot; ++Slot)
    if (Samples[Slot] && Samples[Slot]->IsEmpty()) FreeSampleSlot(Slot);
}

void TEngineTrack::RemoveEmptySlots() {
  // Only the order count, and only when some position holds an entry.
  for (int32_t Position = PlayablePositions - 1; Position >= 0; --Position)
    if (Order->Get(Position) != TEnginePatternOrder::Empty) {
      OrderCount = Position + 1;
      break;
    }
  PatternCount = GetLastUsedPattern() + 1;

  // Instruments first: whether one is in use depends on the samples it maps.
  for (int32_t Slot = 1; Slot < CountedSlots; ++Slot)
    if (Instruments[Slot] && !IsInstrumentSlotUsed(Slot)) FreeInstrumentSlot(Slot);
  for (int32_t Slot = 1; Slot < CountedSlots; ++Slot)
    if (Samples[Slot] && !IsSampleSlotUsed(Slot)) FreeSampleSlot(Slot);

  InstrumentCount = 0;
  SampleCount = 0;
  for (int32_t Slot = CountedSlots - 1; Slot >= 1; --Slot)
    if (Instruments[Slot]) {
      InstrumentCount = Slot;
      break;
    }
  for (int32_t Slot = CountedSlots - 1; Slot >= 1; --Slot)
    if (Samples[Slot]) {
      SampleCount = Slot;
      break;
    }
  UpdateChannelFormats();
}

bool TEngineTrack::IsOperatorValid(const TEnginePlugin* Plugin) const {
  return Plugin != nullptr && ModularManager && ModularManager->FindPluginOperator(Plugin) != nullptr;
}

void TEngineTrack::RemoveDanglingPluginReferences() {
  if (!ModularManager) return;
  const TEngineModularManager& Graph = *ModularManager;

  // Queued events. An event's operator may itself be gone from the graph, so it
  // is looked up by address before its plugin is read.
  TEngineTrackPluginEvent** Link = &PluginEventQueue;
  while (*Link != nullptr) {
    TEngineTrackPluginEvent* Event = *Link;
    bool Valid = true;
    if (Event->Operator != nullptr)
      Valid = Graph.IndexOf(Event->Operator) >= 0 && IsOperatorValid(Event->Operator->Plugin.get());
    if (Valid) {
      Link = &Event->Next;
    } else {
      *Link = Event->Next;
      Event->Next = PluginEventFreeList;
      PluginEventFreeList = Event;
    }
  }

  for (int32_t I = PluginAutomations->GetCount() - 1; I >= 0; --I)
    if (!IsOperatorValid(PluginAutomations->Get(I)->Plugin)) PluginAutomations->DeleteAndFree(I);

  for (int32_t I = PluginEffects->GetCount() - 1; I >= 0; --I) {
    TEnginePluginEffect* Effect = PluginEffects->Get(I);
    if (!IsOperatorValid(Effect->Plugin)) PluginEffects->Remove(Effect);
  }

  for (int32_t I = MIDIControllerAutomations->GetCount() - 1; I >= 0; --I) {
    const TEngineMIDIControllerAutomation* Automation = MIDIControllerAutomations->Get(I);
    if (Automation->PluginNumber >= 0 && Graph.FindPluginOperatorByNumber(Automation->PluginNumber) == nullptr)
      MIDIControllerAutomations->DeleteAndFree(I);
  }

  for (int32_t Slot = 1; Slot < SlotCount - 1; ++Slot)
    if (Instruments[Slot] && Graph.FindPluginOperatorByNumber(Instruments[Slot]->PluginOperator) == nullptr)
      Instruments[Slot]->PluginOperator = -1;

  // The last save's blob numbering must not keep operators the graph freed.
  for (auto& Operator : BlobPluginOperators)
    if (Operator != nullptr && Graph.IndexOf(Operator) < 0) Operator = nullptr;
}
