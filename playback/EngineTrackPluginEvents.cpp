// The timed plugin-parameter queue: changes wait until the operator's compensation delay has been rendered.
#include <limits>

#include "plugins/EngineModularManager.h"
#include "song/EngineTrack.h"

// Returns the queued nodes to the free list without applying their changes or freeing memory.
void TEngineTrack::ClearPluginEventQueue() {
  if (PluginEventQueue == nullptr) return;
  TEngineTrackPluginEvent* Last = PluginEventQueue;
  while (Last->Next != nullptr) Last = Last->Next;
  Last->Next = PluginEventFreeList;
  PluginEventFreeList = PluginEventQueue;
  PluginEventQueue = nullptr;
}

// Delay counts from now, and so does each queued Due once ShiftPluginEventTimes has run, so the
// two compare directly. After a shift by 100, events due at 100 and 250 stand at 0 and 150, and a
// new delay of 120 goes between them.
void TEngineTrack::QueuePluginParameter(TEngineModularPluginOperator* Operator, int32_t Parameter, float Value) {
  if (Operator == nullptr) return;
  const int64_t Delay = Operator->InputOffset;
  if (Delay == 0) {
    if (Operator->Plugin) Operator->Plugin->SetParameter(Parameter, Value);
    return;
  }
  TEngineTrackPluginEvent* Event = PluginEventFreeList;
  if (Event != nullptr) {
    PluginEventFreeList = Event->Next;
  } else {
    PluginEventNodes.push_back(std::make_unique<TEngineTrackPluginEvent>());
    Event = PluginEventNodes.back().get();
  }
  Event->Due = Delay;
  Event->Operator = Operator;
  Event->Parameter = Parameter;
  Event->Value = Value;

  // After the last event due no later, so that equal times keep their order.
  TEngineTrackPluginEvent** Link = &PluginEventQueue;
  while (*Link != nullptr && (*Link)->Due <= Delay) Link = &(*Link)->Next;
  Event->Next = *Link;
  *Link = Event;
}

// The largest 64-bit value stands for an empty queue, so it compares as later than a real delay.
int64_t TEngineTrack::GetNextPluginEventTime() const {
  return PluginEventQueue != nullptr ? PluginEventQueue->Due : std::numeric_limits<int64_t>::max();
}

bool TEngineTrack::PopPluginEvent(TEngineModularPluginOperator*& Operator, int32_t& Parameter, float& Value) {
  TEngineTrackPluginEvent* Event = PluginEventQueue;
  if (Event == nullptr) return false;
  PluginEventQueue = Event->Next;
  Operator = Event->Operator;
  Parameter = Event->Parameter;
  Value = Event->Value;
  // The queue head has already moved past this node, so its link can be reused for the free list.
  Event->Next = PluginEventFreeList;
  PluginEventFreeList = Event;
  return true;
}

void TEngineTrack::ShiftPluginEventTimes(int64_t Samples) {
  for (TEngineTrackPluginEvent* Event = PluginEventQueue; Event != nullptr; Event = Event->Next) Event->Due -= Samples;
}

// Works on either list; a null chain counts 0.
int32_t TEngineTrack::CountEventNodes(const TEngineTrackPluginEvent* Chain) {
  int32_t Count = 0;
  for (; Chain != nullptr; Chain = Chain->Next) ++Count;
  return Count;
}
