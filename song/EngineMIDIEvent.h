// Timed MIDI messages and lists of them, for the player, plugins, the MIDI output and the MIDI importer.
#pragma once
#include <cstdint>
#include <memory>

#include "foundation/QuvaClass.h"

// One timed MIDI message. The unit of Time is set by whoever fills the list:
// sample offsets inside a buffer, or milliseconds for the MIDI output.
class TEngineMIDIEvent final : public TQuvaClass {
public:
  TEngineMIDIEvent() = default;
  ~TEngineMIDIEvent() override = default;
  TEngineMIDIEvent(const TEngineMIDIEvent&) = delete;
  TEngineMIDIEvent& operator=(const TEngineMIDIEvent&) = delete;

  // Frees the system-exclusive block; time, status, data and length 0.
  void Clear();
  // Copies time, status and data bytes and makes an own copy of Source's block.
  void Assign(const TEngineMIDIEvent& Source);
  // Replaces the system-exclusive block by a copy of Length bytes (none for a
  // length of 0 or less or nil data).
  void SetSysEx(const uint8_t* Data, int32_t Length);

  int32_t Time = 0;
  uint8_t Status = 0; // e.g. 0xB0 + channel for a controller, 0xF0 system exclusive
  uint8_t Data1 = 0;
  uint8_t Data2 = 0;
  uint8_t Data3 = 0;
  std::unique_ptr<uint8_t[]> SysExData; // nil when there is no block
  int32_t SysExLength = 0;
};

// An owning list of events whose capacity grows one item at a time.
class TEngineMIDIEventList final : public TQuvaClassList {
public:
  TEngineMIDIEventList() {
    OwnsItems = true;
    GrowExtra = 1;
  }

  // A new empty event at the end; nil when the list is full.
  TEngineMIDIEvent* AddNew();
  // A new event with these values (Data3 0); nil when the list is full.
  TEngineMIDIEvent* Add(int32_t Time, uint8_t Status, uint8_t Data1, uint8_t Data2);
  using TQuvaClassList::Add;
  // Copies of Source's events in order, each Offset later (limited to 32 bits).
  void AddFrom(const TEngineMIDIEventList& Source, int32_t Offset);
  // Copies whose time is ((time + Offset) x 1000 + Rate div 2) div Rate in 64
  // bits, limited to 32 bits: sample positions at Rate per second to
  // milliseconds. A Rate of 0 gives -1.
  void AddFromScaled(const TEngineMIDIEventList& Source, int32_t Rate, int32_t Offset);
  // Orders the events by time; events with equal times keep their order.
  void SortByTime();
  // The event at Index; nil outside the list.
  TEngineMIDIEvent* Get(int32_t Index) const;
  // Stores Event at Index and hands back the event it replaces (the list does not
  // free it); outside the list nothing is stored and Event comes back.
  std::unique_ptr<TEngineMIDIEvent> Put(int32_t Index, std::unique_ptr<TEngineMIDIEvent> Event);
};
