// Timed MIDI messages and lists of them, for the player, plugins, the MIDI output and the MIDI importer.
#include "song/EngineMIDIEvent.h"

#include <algorithm>
#include <limits>

#include "foundation/EngineFunctions.h"

namespace {

int32_t ClampTime(int64_t T) {
  return static_cast<int32_t>(std::clamp<int64_t>(T, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

} // namespace

void TEngineMIDIEvent::Clear() {
  SysExData.reset();
  SysExLength = 0;
  Time = 0;
  Status = 0;
  Data1 = 0;
  Data2 = 0;
  Data3 = 0;
}

void TEngineMIDIEvent::SetSysEx(const uint8_t* Data, int32_t Length) {
  if (Data == nullptr || Length <= 0) {
    SysExData.reset();
    SysExLength = 0;
    return;
  }
  // Copied before the old block goes, so Data may point into it.
  auto block = std::make_unique<uint8_t[]>(static_cast<size_t>(Length));
  std::copy_n(Data, Length, block.get());
  SysExData = std::move(block);
  SysExLength = Length;
}

void TEngineMIDIEvent::Assign(const TEngineMIDIEvent& Source) {
  if (&Source == this) return;
  Time = Source.Time;
  Status = Source.Status;
  Data1 = Source.Data1;
  Data2 = Source.Data2;
  Data3 = Source.Data3;
  SetSysEx(Source.SysExData.get(), Source.SysExLength);
}

TEngineMIDIEvent* TEngineMIDIEventList::AddNew() {
  auto event = std::make_unique<TEngineMIDIEvent>();
  TEngineMIDIEvent* raw = event.get();
  return TQuvaClassList::Add(std::move(event)) >= 0 ? raw : nullptr;
}

TEngineMIDIEvent* TEngineMIDIEventList::Add(int32_t Time, uint8_t Status, uint8_t Data1,
                                            uint8_t Data2) {
  TEngineMIDIEvent* event = AddNew();
  if (event != nullptr) {
    event->Time = Time;
    event->Status = Status;
    event->Data1 = Data1;
    event->Data2 = Data2;
  }
  return event;
}

void TEngineMIDIEventList::AddFrom(const TEngineMIDIEventList& Source, int32_t Offset) {
  // Walked by count taken first, so a list may append a copy of itself.
  const int32_t count = Source.GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const TEngineMIDIEvent* from = Source.Get(i);
    if (from == nullptr) continue;
    TEngineMIDIEvent* to = AddNew();
    if (to == nullptr) return;
    to->Assign(*from);
    to->Time = ClampTime(static_cast<int64_t>(from->Time) + Offset);
  }
}

void TEngineMIDIEventList::AddFromScaled(const TEngineMIDIEventList& Source, int32_t Rate,
                                         int32_t Offset) {
  const int32_t count = Source.GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const TEngineMIDIEvent* from = Source.Get(i);
    if (from == nullptr) continue;
    TEngineMIDIEvent* to = AddNew();
    if (to == nullptr) return;
    to->Assign(*from);
    to->Time = ClampTime(
        EngineFunctions::MulDiv64Round(static_cast<int64_t>(from->Time) + Offset, 1000, Rate));
  }
}

void TEngineMIDIEventList::SortByTime() {
  TQuvaClass** items = GetItems();
  if (items == nullptr || GetCount() < 2) return;
  // An entry that is no event (nil) sorts as time 0, as an empty event would.
  auto timeOf = [](const TQuvaClass* Item) {
    const auto* e = dynamic_cast<const TEngineMIDIEvent*>(Item);
    return e != nullptr ? e->Time : 0;
  };
  std::stable_sort(items, items + GetCount(), [&](const TQuvaClass* A, const TQuvaClass* B) {
    return timeOf(A) < timeOf(B);
  });
}

TEngineMIDIEvent* TEngineMIDIEventList::Get(int32_t Index) const {
  return dynamic_cast<TEngineMIDIEvent*>(GetItem(Index));
}

std::unique_ptr<TEngineMIDIEvent> TEngineMIDIEventList::Put(int32_t Index,
                                                           std::unique_ptr<TEngineMIDIEvent> Event) {
  if (Index < 0 || Index >= GetCount()) return Event;
  TQuvaClass* old = GetItem(Index);
  SetItem(Index, Event.release());
  auto* replaced = dynamic_cast<TEngineMIDIEvent*>(old);
  // An entry of another class cannot be handed back as an event; the list
  // owned it, so it is freed here rather than lost.
  if (replaced == nullptr) {
    std::unique_ptr<TQuvaClass> drop(old);
  }
  return std::unique_ptr<TEngineMIDIEvent>(replaced);
}
