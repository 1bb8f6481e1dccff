// Graph operators: their buffers and delay lines, link lists, connect rules and per-kind set-up.
#include "plugins/EngineModular.h"

#include <algorithm>
#include <unordered_set>

#include "foundation/EngineTypes.h"
#include "playback/EngineClickRemoval.h"
#include "playback/EngineMIDIManager.h"
#include "playback/EngineTrackMixerInstance.h"
#include "playback/output/EngineMIDIOutput.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineTrack.h"

// ---------------------------------------------------------------------------
// Buffers and delay lines

void TEngineModularBuffers::Allocate(int32_t NewFrames, int32_t NewChannels) {
  NewFrames = std::max<int32_t>(NewFrames, 0);
  NewChannels = std::max<int32_t>(NewChannels, 0);
  Data.resize(static_cast<size_t>(NewChannels));
  // Each call rewrites every sample with zero, even when the sizes are unchanged, so no audio
  // survives an Allocate.
  for (auto& Channel : Data) Channel.assign(static_cast<size_t>(NewFrames), 0.0f);
  // The table is rebuilt after the channels are sized, because assign can move their storage.
  // Pointers taken from Get before this call must not be used afterwards.
  Pointers.resize(Data.size());
  for (size_t C = 0; C < Data.size(); ++C) Pointers[C] = Data[C].data();
  Frames = NewFrames;
  Channels = NewChannels;
}

void TEngineModularBuffers::Free() {
  Data.clear();
  Pointers.clear();
  Frames = 0;
  Channels = 0;
}

void TEngineModularBuffers::Zero(int32_t Count) {
  // Count is cut to Frames, which matches the length of each channel vector; a zero or negative
  // Count leaves the buffers as they are.
  Count = std::min(Count, Frames);
  if (Count <= 0) return;
  for (auto& Channel : Data) std::fill(Channel.begin(), Channel.begin() + Count, 0.0f);
}

void TEngineModularDelayLine::SetLength(int32_t NewLength, int32_t NewChannels) {
  // MaxLength is itself a power of two, so clamping before the rounding below keeps the rounded
  // length within the limit and the shift from overflowing.
  NewLength = std::clamp<int32_t>(NewLength, 0, MaxLength);
  NewChannels = std::max<int32_t>(NewChannels, 0);
  if (NewLength > 0) {
    // Rounds up by doubling: 1000 becomes 1024, while 1024 stays 1024. The wrap by Mask works only
    // for such lengths.
    int32_t Power = 1;
    while (Power < NewLength) Power <<= 1;
    NewLength = Power;
  }
  // The comparison uses the rounded length, so asking for 1000 on a ring of 1024 with the same
  // channels keeps the delayed audio.
  if (NewLength == Length && NewChannels == Channels) return;
  Lines.clear();
  if (NewLength != 0 || NewChannels != 0)
    Lines.assign(static_cast<size_t>(NewChannels), std::vector<float>(static_cast<size_t>(NewLength), 0.0f));
  Length = NewLength;
  Channels = NewChannels;
  if (Length > 0) {
    Mask = Length - 1;
    // Brings the old position inside the new lines: 1500 in a ring cut to 1024 becomes 1500 & 1023
    // = 476.
    Position = Position < 0 ? 0 : (Position & Mask);
  } else {
    Mask = 0;
    Position = 0;
  }
}

// ---------------------------------------------------------------------------
// Link lists

TEngineModularOperatorConnection* TEngineModularOperatorConnectionList::Get(int32_t Index) const {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  return Items[static_cast<size_t>(Index)].get();
}

TEngineModularOperatorConnection* TEngineModularOperatorConnectionList::Add(
    TEngineModularOperator* Operator, TEngineModularConnectionOperator* Connection) {
  if (GetCount() >= MaxCount) return nullptr;
  auto Link = std::make_unique<TEngineModularOperatorConnection>();
  Link->Operator = Operator;
  Link->Connection = Connection;
  Link->IsInput = IsInput;
  Items.push_back(std::move(Link));
  // Each link has its own heap allocation, so the returned pointer stays valid while the vector
  // grows, until that link is deleted.
  return Items.back().get();
}

TEngineModularOperatorConnection* TEngineModularOperatorConnectionList::AddPlaceholder(int32_t OperatorIndex) {
  // The link has a nil operator until the index is resolved, so IndexOfOperator and
  // RemoveOperator, which turn nil away, cannot match it.
  TEngineModularOperatorConnection* Link = Add(nullptr, nullptr);
  if (Link != nullptr) Link->OperatorIndex = OperatorIndex;
  return Link;
}

void TEngineModularOperatorConnectionList::Delete(int32_t Index) {
  if (Index < 0 || Index >= GetCount()) return;
  // Later links move down by one, so indexes past this one change.
  Items.erase(Items.begin() + Index);
}

void TEngineModularOperatorConnectionList::Clear() { Items.clear(); }

int32_t TEngineModularOperatorConnectionList::IndexOfOperator(const TEngineModularOperator* Operator) const {
  if (Operator == nullptr) return -1;
  for (size_t I = 0; I < Items.size(); ++I)
    if (Items[I]->Operator == Operator) return static_cast<int32_t>(I);
  return -1;
}

int32_t TEngineModularOperatorConnectionList::RemoveOperator(const TEngineModularOperator* Operator) {
  if (Operator == nullptr) return 0;
  size_t Before = Items.size();
  std::erase_if(Items, [Operator](const auto& Link) { return Link->Operator == Operator; });
  return static_cast<int32_t>(Before - Items.size());
}

// ---------------------------------------------------------------------------
// Factory by stored type code

std::unique_ptr<TEngineModularOperator> EngineModular::CreateOperator(uint8_t TypeCode, TEngineTrack* Track) {
  switch (TypeCode) {
  case TypeConnection: return std::make_unique<TEngineModularConnectionOperator>(Track);
  case TypeFinalOut: return std::make_unique<TEngineModularFinalOutOperator>(Track);
  case TypeMaster: return std::make_unique<TEngineModularMasterOperator>(Track);
  case TypeChannel: return std::make_unique<TEngineModularChannelOperator>(Track);
  case TypeEffect: return std::make_unique<TEngineModularEffectOperator>(Track);
  case TypeInstrument: return std::make_unique<TEngineModularInstrumentOperator>(Track);
  case TypeAmpifer: return std::make_unique<TEngineModularAmpiferOperator>(Track);
  case TypeMIDIOutDevice: return std::make_unique<TEngineModularMIDIOutDeviceOperator>(Track);
  case TypeInternalEffect: return std::make_unique<TEngineModularInternalEffectOperator>(Track);
  case TypeInternalInstrument: return std::make_unique<TEngineModularInternalInstrumentOperator>(Track);
  // TypeUnknown ends here too, so a caller must handle nil. A created operator has no Manager yet,
  // and CanConnectTo refuses it until it has one.
  default: return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Base operator

TEngineModularOperator::TEngineModularOperator(TEngineTrack* Song)
    : ClickRemoval(std::make_unique<TEngineClickRemoval>(Song)), Track(Song) {
  // A second processor means a second caller of Process in the same block.
  if (EngineTypes::ProcessorCount >= 2) Lock = std::make_unique<TEngineCriticalSection>();
}

TEngineModularOperator::~TEngineModularOperator() = default;

// Marks a block as due. BeginProcess uses the mark up, so a source pulled by several targets does
// its work once per Invalidate.
void TEngineModularOperator::Invalidate() { Pending = true; }

void TEngineModularOperator::InvalidateAndClear(int32_t FrameCount) {
  Invalidate();
  ClearBuffers(FrameCount);
}

void TEngineModularOperator::ClearBuffers(int32_t FrameCount) { OutputBuffers.Zero(FrameCount); }

void TEngineModularOperator::Reset() {
  Invalidate();
  InvalidateAndClear(Frames);
  // Note-offs for every note the manager holds as sounding.
  std::lock_guard<std::mutex> Guard(MIDILock);
  // The manager's note-offs go to MIDIEvents, which other threads may append to, so the lock is
  // held across the call.
  if (MIDIManager) MIDIManager->AllNotesOff();
}

void TEngineModularOperator::Clear() {
  // Only this operator's own lists are emptied. Links that other operators hold to it remain and
  // must be removed on their side.
  Inputs.Clear();
  Outputs.Clear();
  // The call is virtual, so a derived Reset runs here, before the rest of the derived Clear.
  Reset();
}

bool TEngineModularOperator::BeginProcess() {
  // When the result is true the lock stays held until EndProcess. A second thread therefore waits
  // here until the output is finished, then finds Pending false and can read the buffers. When the
  // result is false the lock is already released and EndProcess must not be called.
  if (Lock) Lock->Enter();
  if (!Pending) {
    if (Lock) Lock->Leave();
    return false;
  }
  Pending = false;
  return true;
}

void TEngineModularOperator::EndProcess() {
  if (Lock) Lock->Leave();
}

bool TEngineModularOperator::Process(int32_t FrameCount) {
  (void)FrameCount;
  // False means that this block was already handled, not that anything failed.
  if (!BeginProcess()) return false;
  EndProcess();
  return true;
}

void TEngineModularOperator::SetOutputDelayLength(int32_t Length, int32_t DelayChannels) {
  OutputDelay.SetLength(Length, DelayChannels);
}

void TEngineModularOperator::SetInputDelayLength(int32_t Length, int32_t DelayChannels) {
  InputDelay.SetLength(Length, DelayChannels);
}

void TEngineModularOperator::SetBufferSize(int32_t FrameCount, int32_t ChannelCount) {
  FrameCount = std::max<int32_t>(FrameCount, 0);
  ChannelCount = std::max<int32_t>(ChannelCount, 0);
  // Buffers are replaced only on a real change, so a repeated call with the same sizes keeps their
  // contents.
  if (FrameCount != Frames || ChannelCount != Channels) {
    OutputBuffers.Allocate(FrameCount, ChannelCount);
    RenderBuffers.Allocate(FrameCount, ChannelCount);
    Frames = FrameCount;
    Channels = ChannelCount;
  }
  if (Manager != nullptr) {
    // The delay lines are sized on every call, because the manager's length can change while the
    // block size does not. SetLength returns early when nothing differs.
    SetOutputDelayLength(Manager->GetDelayLineLength(), ChannelCount);
    SetInputDelayLength(Manager->GetDelayLineLength(), ChannelCount);
  }
}

void TEngineModularOperator::SetSampleRate(int32_t Rate) { SampleRate = Rate; }

bool TEngineModularOperator::SetPosition(int64_t NewPosition) {
  Position = NewPosition;
  return true;
}

bool TEngineModularOperator::HasOutputTo(const TEngineModularOperator* Target) const {
  return Outputs.Contains(Target);
}

bool TEngineModularOperator::CanConnectTo(const TEngineModularOperator* Target) const {
  if (Target == nullptr || Target == this) return false;
  // Both ends must be operators of the same graph: the edge joins that graph,
  // and a link to an operator outside it would outlive that operator.
  if (Manager == nullptr || Target->Manager != Manager) return false;
  // An edge has exactly one link on each side.
  if (dynamic_cast<const TEngineModularConnectionOperator*>(this) != nullptr ||
      dynamic_cast<const TEngineModularConnectionOperator*>(Target) != nullptr)
    return false;
  // Both lists on both ends are checked, so a duplicate link, a direct link back and a link
  // recorded on one side only are all refused.
  if (Outputs.Contains(Target) || Inputs.Contains(Target) || Target->Inputs.Contains(this) ||
      Target->Outputs.Contains(this))
    return false;
  // A channel operator is a source and takes no input; the final output is the sink and feeds
  // nothing.
  if (dynamic_cast<const TEngineModularChannelOperator*>(Target) != nullptr) return false;
  if (dynamic_cast<const TEngineModularFinalOutOperator*>(this) != nullptr) return false;

  // The link closes a cycle when this operator lies downstream of the target.
  std::unordered_set<const TEngineModularOperator*> Visited{this};
  std::vector<const TEngineModularOperator*> Stack{Target};
  Visited.insert(Target);
  // Walks everything downstream of Target with an explicit stack. With A to B to C in place,
  // connecting C to A starts at A, reaches B, then finds C as B's target and refuses.
  while (!Stack.empty()) {
    const TEngineModularOperator* Op = Stack.back();
    Stack.pop_back();
    for (int32_t I = 0; I < Op->Outputs.GetCount(); ++I) {
      const TEngineModularOperator* Next = Op->Outputs.Get(I)->Operator;
      if (Next == this) return false;
      // Nil operators are unresolved placeholders. The insert succeeds only on the first visit, so
      // branches that meet again are walked once and the loop ends.
      if (Next != nullptr && Visited.insert(Next).second) Stack.push_back(Next);
    }
  }
  return true;
}

bool TEngineModularOperator::ConnectTo(TEngineModularOperator* Target) {
  if (!CanConnectTo(Target)) return false;
  auto Edge = std::make_unique<TEngineModularConnectionOperator>(Track);
  TEngineModularConnectionOperator* EdgeP = Edge.get();
  // The output link is made without its edge pointer; of the two links, only the target's input
  // link receives EdgeP here.
  if (Outputs.Add(Target) == nullptr) return false;
  EdgeP->SetSource(this);
  EdgeP->SetTarget(Target);
  if (Target->Inputs.Add(this, EdgeP) == nullptr) {
    // The link was appended just now, so it is the last one, and removing it restores the list as
    // it was.
    Outputs.Delete(Outputs.GetCount() - 1);
    return false;
  }
  // CanConnectTo has refused a nil Manager, so it can be used here. Ownership of the edge passes
  // to the manager with this call.
  if (Manager->AddOperator(std::move(Edge)) < 0) {
    // The list is full and the edge is gone: take both links back.
    Outputs.Delete(Outputs.GetCount() - 1);
    // This link holds EdgeP, which no longer points to a live edge, so it must not stay in the
    // list.
    Target->Inputs.Delete(Target->Inputs.GetCount() - 1);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Edge

TEngineModularOperator* TEngineModularConnectionOperator::GetSource() const {
  // Nil before SetSource, and also while the link is still a placeholder from graph reading.
  TEngineModularOperatorConnection* Link = Inputs.Get(0);
  return Link != nullptr ? Link->Operator : nullptr;
}

TEngineModularOperator* TEngineModularConnectionOperator::GetTarget() const {
  TEngineModularOperatorConnection* Link = Outputs.Get(0);
  return Link != nullptr ? Link->Operator : nullptr;
}

static void SetSingleLink(TEngineModularOperatorConnectionList& List, TEngineModularOperator* Operator) {
  if (Operator == nullptr) {
    List.Clear();
    return;
  }
  if (TEngineModularOperatorConnection* Link = List.Get(0)) {
    // Entry 0 is changed in place instead of a second link being appended. A resolved placeholder
    // loses its index, which has no meaning once the operator is known.
    Link->Operator = Operator;
    Link->OperatorIndex = -1;
  } else {
    List.Add(Operator);
  }
}

// Changes the edge's own side only; the source's Outputs list is filled separately by ConnectTo.
void TEngineModularConnectionOperator::SetSource(TEngineModularOperator* Source) { SetSingleLink(Inputs, Source); }

void TEngineModularConnectionOperator::SetTarget(TEngineModularOperator* Target) { SetSingleLink(Outputs, Target); }

// An edge carries no audio: its block is the common frame alone.
bool TEngineModularConnectionOperator::Process(int32_t FrameCount) {
  return TEngineModularOperator::Process(FrameCount);
}

// Deliberately skips the base version: Frames and Channels stay 0, so an edge has no buffers or
// delay lines and the clearing in Reset does nothing.
void TEngineModularConnectionOperator::SetBufferSize(int32_t FrameCount, int32_t ChannelCount) {
  (void)FrameCount;
  (void)ChannelCount;
}

// ---------------------------------------------------------------------------
// Fixed operators and sources

TEngineModularFinalOutOperator::TEngineModularFinalOutOperator(TEngineTrack* Song) : TEngineModularOperator(Song) {
  // With the default box of 96 by 32 this gives X = -120 and Y = -16: the box ends 24 units left
  // of the origin and is centred on it vertically.
  X = -(Width + 24.0f);
  Y = -Height / 2.0f;
}

TEngineModularMasterOperator::TEngineModularMasterOperator(TEngineTrack* Song) : TEngineModularOperator(Song) {
  X = 24.0f;
  Y = -Height / 2.0f;
}

TEngineModularChannelOperator::TEngineModularChannelOperator(TEngineTrack* Song) : TEngineModularOperator(Song) {}

TEngineModularChannelOperator::~TEngineModularChannelOperator() = default;

void TEngineModularChannelOperator::Clear() {
  TEngineModularOperator::Clear();
  ChannelIndex = -1;
  ChannelKind = -1;
}

void TEngineModularChannelOperator::Reset() {
  TEngineModularOperator::Reset();
  // The mixer instance's reset joins with the mixer.
}

void TEngineModularChannelOperator::SetBufferSize(int32_t FrameCount, int32_t ChannelCount) {
  // Must come first, since the steps below use the clamped Frames that it stores.
  TEngineModularOperator::SetBufferSize(FrameCount, ChannelCount);
  // The routine set is made and sized here, off the audio path.
  if (Frames > 0 && !MixerInstance)
    MixerInstance = std::make_unique<TEngineTrackMixerInstance>(Track != nullptr ? Track->Mixer : nullptr);
  if (MixerInstance && MixerInstance->GetBufferLength() != Frames) MixerInstance->SetBufferLength(Frames);
  // Read back from the instance, so it tells the length the mixer buffers really have; -1 means
  // there is no instance.
  MixerFrames = MixerInstance ? MixerInstance->GetBufferLength() : -1;
}

// ---------------------------------------------------------------------------
// Plugin operators

static void PluginMIDIOutput(void* Context, TEngineMIDIEvent* Event) {
  static_cast<TEngineModularPluginOperator*>(Context)->AddOutputEvent(Event);
}

TEngineModularPluginOperator::TEngineModularPluginOperator(TEngineTrack* Song)
    : TEngineModularOperator(Song), PluginMIDIOut(std::make_unique<TEngineMIDIEventList>()),
      Plugin(std::make_unique<TEnginePlugin>()) {
  Plugin->Track = Song;
  Plugin->OnMIDIOutput = &PluginMIDIOutput;
  // The callback gets this operator back through the context pointer, so the operator must stay at
  // its address as long as the plugin can send MIDI.
  Plugin->OnMIDIOutputContext = this;
}

TEngineModularPluginOperator::~TEngineModularPluginOperator() = default;

void TEngineModularPluginOperator::Clear() {
  TEngineModularOperator::Clear();
  // Unloading comes last, because the base Clear runs the virtual Reset, which still calls the
  // plugin.
  Plugin->Unload();
}

void TEngineModularPluginOperator::Reset() {
  TEngineModularOperator::Reset();
  int32_t ManagerTempo = Manager != nullptr ? Manager->Tempo : 0;
  int32_t ManagerFraction = Manager != nullptr ? Manager->TempoFraction : 0;
  Plugin->Reset(SampleRate, Frames, ManagerTempo, ManagerFraction, Channels);
  // A one-time request: it is taken back here and passed on as the manager's Dirty mark. Without a
  // manager it is dropped.
  if (Plugin->Reconfigure) {
    Plugin->Reconfigure = false;
    if (Manager != nullptr) Manager->Dirty = true;
  }
}

void TEngineModularPluginOperator::SetBufferSize(int32_t FrameCount, int32_t ChannelCount) {
  TEngineModularOperator::SetBufferSize(FrameCount, ChannelCount);
  // The base clamps only its own copies, so the sizes are clamped again for the plugin.
  FrameCount = std::max<int32_t>(FrameCount, 0);
  ChannelCount = std::max<int32_t>(ChannelCount, 0);
  // Compared with PluginBuffers, because the base call has already moved Frames and Channels to
  // the new sizes and would show no change.
  if (FrameCount != PluginBuffers.Frames || ChannelCount != PluginBuffers.Channels) {
    if (Plugin->Loaded)
      Plugin->Configure(Plugin->SampleRate, FrameCount, Plugin->Tempo, Plugin->TempoFraction, ChannelCount);
    PluginBuffers.Allocate(FrameCount, ChannelCount);
  }
}

void TEngineModularPluginOperator::SetSampleRate(int32_t Rate) {
  // The rate is stored even when no plugin is loaded, and a later Reset hands it to the slot.
  TEngineModularOperator::SetSampleRate(Rate);
  // A VST plugin is switched off, given the rate and switched on again (with
  // the VST host); a QVX plugin gets the rate at once.
  if (Plugin->Loaded && Rate != Plugin->SampleRate) Plugin->ChangeSampleRate(Rate);
}

// ---------------------------------------------------------------------------
// MIDI output device operator

TEngineModularMIDIOutDeviceOperator::TEngineModularMIDIOutDeviceOperator(TEngineTrack* Song)
    : TEngineModularPluginOperator(Song), Output(std::make_unique<TEngineMIDIOutput>()),
      BlockEvents(std::make_unique<TEngineMIDIEventList>()), PendingEvents(std::make_unique<TEngineMIDIEventList>()) {
  Bypass = true;
}

TEngineModularMIDIOutDeviceOperator::~TEngineModularMIDIOutDeviceOperator() {
  // The MIDI output thread sends under this lock, so the device cannot be closed in the middle of
  // a send.
  Output->Lock.Enter();
  if (!Output->IsClosed()) Output->Close();
  Output->Lock.Leave();
}

void TEngineModularMIDIOutDeviceOperator::Clear() {
  TEngineModularPluginOperator::Clear();
  Output->Lock.Enter();
  BlockEvents->Clear();
  PendingEvents->Clear();
  Output->Lock.Leave();
  OpenDevice();
}

void TEngineModularMIDIOutDeviceOperator::Reset() {
  TEngineModularPluginOperator::Reset();
  OpenDevice();
  {
    std::lock_guard<std::mutex> Guard(MIDILock);
    if (MIDIManager) MIDIManager->AllNotesOff();
    // Emptied after the manager's note-offs, which land in this list. They are dropped here, and
    // the device is silenced directly by AllNotesOff below.
    MIDIEvents.Clear();
  }
  Output->Lock.Enter();
  BlockEvents->Clear();
  PendingEvents->Clear();
  Output->Lock.Leave();
  // Sent once the queues are empty, so no note-on queued earlier can follow it.
  AllNotesOff();
}

bool TEngineModularMIDIOutDeviceOperator::IsDeviceOpen() const { return !Output->IsClosed(); }

void TEngineModularMIDIOutDeviceOperator::OpenDevice() {
  const int32_t Count = EngineMIDIOutput::GetDeviceCount();
  // With no device at all nothing is changed, neither the names nor the output, and the mapper is
  // not tried.
  if (Count == 0) return;
  Output->Lock.Enter();
  // An open device that is already the chosen one is left alone, so the repeated calls from Clear
  // and Reset do not interrupt it.
  if (Output->IsClosed() || Output->GetDevice() != Device) {
    if (Device >= 0 && Device < Count)
      DeviceName = EngineMIDIOutput::DeviceNames[size_t(Device)];
    else if (Device == -1)
      DeviceName = "MIDI mapper";
    else
      DeviceName.clear();
    // Reached for an index out of range and for a device that reports an empty name. Device 2 in a
    // system with two devices shows as "MIDI out nr. 2" and its DeviceName becomes "2".
    if (DeviceName.empty()) {
      Plugin->DisplayName = "MIDI out nr. " + std::to_string(Device);
      DeviceName = std::to_string(Device);
    } else {
      Plugin->DisplayName = "MIDI out device: " + DeviceName;
    }
    // Waiting events were meant for the earlier device and must not reach the new one.
    BlockEvents->Clear();
    PendingEvents->Clear();
    if (!Output->IsClosed()) Output->Close();
    {
      // MIDILock is taken inside the device's lock here. Code that needs both must keep this
      // order, or two threads could block each other.
      std::lock_guard<std::mutex> Guard(MIDILock);
      if (MIDIManager) MIDIManager->AllNotesOff();
    }
    // A device the system does not have stays closed rather than falling
    // back to the one chosen before.
    if (Output->SelectDevice(Device)) Output->Open();
  }
  Output->Lock.Leave();
}

bool TEngineModularMIDIOutDeviceOperator::QueueEvents() {
  Output->Lock.Enter();
  // With the device closed nothing would send the events, so they are discarded instead of piling
  // up.
  if (Output->IsClosed()) {
    BlockEvents->Clear();
    PendingEvents->Clear();
  } else {
    PendingEvents->AddFrom(*BlockEvents, 0);
    BlockEvents->Clear();
    // SendDueEvents stops at the first event that is not due, so the merged list has to be in time
    // order.
    PendingEvents->SortByTime();
  }
  Output->Lock.Leave();
  return false;
}

bool TEngineModularMIDIOutDeviceOperator::SendDueEvents(int64_t Time) {
  bool Sent = false;
  Output->Lock.Enter();
  if (!Output->IsClosed()) {
    // Counts the due events at the front. With times 10, 20 and 35 and Time 20, the first two are
    // sent and 35 stays queued.
    int32_t Count = 0;
    while (Count < PendingEvents->GetCount() && int64_t{PendingEvents->Get(Count)->Time} <= Time)
      Output->SendEvent(*PendingEvents->Get(Count++));
    if (Count > 0) {
      // Each deletion moves the rest down, so index 0 is the next sent event every time.
      for (int32_t I = 0; I < Count; ++I) PendingEvents->DeleteAndFree(0);
      Sent = true;
    }
  }
  Output->Lock.Leave();
  return Sent;
}

bool TEngineModularMIDIOutDeviceOperator::SendAllEvents() {
  bool Sent = false;
  Output->Lock.Enter();
  if (!Output->IsClosed()) {
    // Sends in list order without looking at the times, so events that are not yet due go out at
    // once.
    for (int32_t I = 0; I < PendingEvents->GetCount(); ++I) Output->SendEvent(*PendingEvents->Get(I));
    // Taken before Clear, after which the count would be 0.
    Sent = PendingEvents->GetCount() > 0;
    PendingEvents->Clear();
  }
  Output->Lock.Leave();
  return Sent;
}

bool TEngineModularMIDIOutDeviceOperator::AllNotesOff() {
  Output->Lock.Enter();
  const bool Open = !Output->IsClosed();
  // Controller 123 is MIDI's all-notes-off message, sent once per channel with status bytes 0xB0
  // to 0xBF. It goes straight to the device, past both event lists.
  if (Open)
    for (int32_t K = 0; K < 16; ++K) Output->SendShortMessage(uint8_t(0xB0 + K), 123, 0);
  Output->Lock.Leave();
  // Tells whether the device was open, not whether the messages arrived.
  return Open;
}
