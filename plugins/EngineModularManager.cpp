// The routing graph's operator list: default graph, adding and removing operators, lookups and broadcasts.
#include "plugins/EngineModularManager.h"

#include <algorithm>
#include <atomic>

#include <xmmintrin.h>

#include "foundation/EngineTypes.h"
#include "playback/EngineChannel.h"
#include "playback/EngineMIDIManager.h"

// ---------------------------------------------------------------------------
// Process threads

TEngineModularProcessThread::TEngineModularProcessThread(TEngineModularManagerOperatorList* Owner)
    : StartEvent(EngineThread::NewEvent()), DoneEvent(EngineThread::NewEvent()), Manager(Owner) {}

TEngineModularProcessThread::~TEngineModularProcessThread() {
  // The owner stops the thread first; this only covers an owner that did not.
  if (!HasEnded()) {
    Terminate();
    EngineThread::SignalEvent(StartEvent);
    TerminateAndWait();
  }
}

void TEngineModularProcessThread::SetBufferFormat(int32_t Frames, int32_t Channels) {
  if (Frames != OutputBuffers.Frames || Channels != OutputBuffers.Channels) OutputBuffers.Allocate(Frames, Channels);
  // The delay line follows the served operators' input delay lines, whose
  // length depends on the block size as well as the graph delay.
  if (Manager != nullptr) Delay.SetLength(Manager->GetDelayLineLength(), Channels);
}

void TEngineModularProcessThread::Execute() {
  // Mixing threads flush denormals to zero and treat denormal inputs as zero.
  _mm_setcsr(_mm_getcsr() | 0x8040u);
  for (;;) {
    EngineThread::WaitEvent(StartEvent);
    if (Terminated()) {
      EngineThread::SignalEvent(DoneEvent);
      return;
    }
    ProcessBlock();
    EngineThread::SignalEvent(DoneEvent);
  }
}

void TEngineModularProcessThread::WakeUp() {
  EngineThread::SignalEvent(StartEvent);
  TEngineThread::WakeUp();
}

// ---------------------------------------------------------------------------
// Operator list

namespace {
// One count for every list, so that a list made where a freed one lay starts at a
// value that one never had.
std::atomic<uint64_t> Generations{0};
} // namespace

void TEngineModularManagerOperatorList::NewGeneration() { Generation = ++Generations; }

TEngineModularManagerOperatorList::TEngineModularManagerOperatorList(TEngineTrack* Song) : Track(Song) {
  NewGeneration();
  int32_t Count = EngineTypes::ProcessorCount >= 2 ? EngineTypes::ProcessorCount - 1 : 0;
  for (int32_t I = 0; I < Count; ++I) {
    auto Thread = MakeEngineThread<TEngineModularProcessThread>(this);
    // A thread without buffers would drop the inputs it is given.
    Thread->SampleRate = SampleRate;
    Thread->SetBufferFormat(BlockSize, Channels);
    Thread->Resume();
    ProcessThreads.push_back(std::move(Thread));
  }
  Dirty = true;
}

TEngineModularManagerOperatorList::~TEngineModularManagerOperatorList() {
  DeleteOperators();
  for (auto& Thread : ProcessThreads) {
    Thread->Terminate();
    EngineThread::SignalEvent(Thread->StartEvent);
    Thread->TerminateHard();
  }
  ProcessThreads.clear();
}

void TEngineModularManagerOperatorList::OperatorFreed(TEngineModularOperator* Operator) { (void)Operator; }

void TEngineModularManagerOperatorList::DeleteOperators() {
  if (!Operators.empty()) NewGeneration();
  // Last to first, so that no operator outlives one that still links to it.
  while (!Operators.empty()) {
    OperatorFreed(Operators.back().get());
    Operators.pop_back();
  }
  for (auto& Thread : ProcessThreads) Thread->Operators.Clear();
}

// Operators in the list are owned by it: emptying the list frees them, since
// nothing else would.
void TEngineModularManagerOperatorList::Clear() { DeleteOperators(); }

void TEngineModularManagerOperatorList::Update() { Dirty = false; }

TEngineModularOperator* TEngineModularManagerOperatorList::GetOperator(int32_t Index) const {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  return Operators[static_cast<size_t>(Index)].get();
}

int32_t TEngineModularManagerOperatorList::IndexOf(const TEngineModularOperator* Operator) const {
  if (Operator == nullptr) return -1;
  for (size_t I = 0; I < Operators.size(); ++I)
    if (Operators[I].get() == Operator) return static_cast<int32_t>(I);
  return -1;
}

int32_t TEngineModularManagerOperatorList::AddOperator(std::unique_ptr<TEngineModularOperator> Operator) {
  if (!Operator || GetCount() >= MaxCount) return -1;
  TEngineModularOperator* Op = Operator.get();
  Operators.push_back(std::move(Operator));
  int32_t Index = GetCount() - 1;
  Op->Manager = this;
  // Only the operators the tracker's MIDI reaches through their own manager
  // get one (about 40 KB of note state): a plugin receives through its
  // plugin's manager, and the final output and the connections never do.
  const uint8_t Type = Op->GetTypeCode();
  if (!Op->MIDIManager && (Type == EngineModular::TypeMaster || Type == EngineModular::TypeChannel ||
                           Type == EngineModular::TypeMIDIOutDevice))
    Op->MIDIManager = std::make_unique<TEngineMIDIManager>(&Op->GetMIDIEvents());
  Op->SetSampleRate(SampleRate);
  Op->SetBufferSize(BlockSize, Channels);
  AssignPluginNumber(Op);
  Dirty = true;
  return Index;
}

void TEngineModularManagerOperatorList::AssignPluginNumber(TEngineModularOperator* Operator) {
  if (Operator == nullptr) return;
  Operator->Manager = this;
  auto* PluginOp = dynamic_cast<TEngineModularPluginOperator*>(Operator);
  if (PluginOp == nullptr) return;
  // The lowest free number is at most the number of other operators.
  std::vector<bool> Used(Operators.size() + 1, false);
  ForEachOperatorOf<TEngineModularPluginOperator>([&](const TEngineModularPluginOperator& Other) {
    if (&Other != PluginOp && Other.PluginNumber >= 0 && static_cast<size_t>(Other.PluginNumber) < Used.size())
      Used[static_cast<size_t>(Other.PluginNumber)] = true;
  });
  int32_t Number = 0;
  while (Used[static_cast<size_t>(Number)]) ++Number;
  PluginOp->PluginNumber = Number;
  PluginOp->Plugin->PluginNumber = Number;
}

// Schedule lists refer to operators without owning them; a freed operator must
// not stay in them until the next schedule update.
void TEngineModularManagerOperatorList::ForgetScheduled(TEngineModularOperator* Operator) {
  auto Purge = [Operator](TEngineModularList<TEngineModularOperator>& List) {
    for (int32_t I = List.GetCount() - 1; I >= 0; --I)
      if (List.GetItem(I) == Operator) List.Delete(I);
  };
  for (auto& Other : Operators) Purge(Other->LocalInputs);
  for (auto& Thread : ProcessThreads) Purge(Thread->Operators);
}

int32_t TEngineModularManagerOperatorList::RemoveOperator(TEngineModularOperator* Operator) {
  return RemoveOne(Operator, true, nullptr);
}

int32_t TEngineModularManagerOperatorList::RemoveOperator(TEngineModularOperator* Operator,
                                                          std::vector<std::unique_ptr<TEngineModularOperator>>& Removed) {
  if (IndexOf(Operator) < 0) return -1;
  size_t Count = 1;
  ForEachOperatorOf<TEngineModularConnectionOperator>([Operator, &Count](const TEngineModularConnectionOperator& Edge) {
    if (&Edge != Operator && (Edge.Inputs.Contains(Operator) || Edge.Outputs.Contains(Operator))) ++Count;
  });
  Removed.reserve(Removed.size() + Count);
  return RemoveOne(Operator, true, &Removed);
}

// The edges attached to the operator are removed without cascading further:
// only a damaged graph has edges linked to edges, and a chain of them must not
// turn into a recursion as deep as the chain.
int32_t TEngineModularManagerOperatorList::RemoveOne(TEngineModularOperator* Operator, bool WithEdges,
                                                     std::vector<std::unique_ptr<TEngineModularOperator>>* Removed) {
  if (IndexOf(Operator) < 0) return -1;

  if (auto* Edge = dynamic_cast<TEngineModularConnectionOperator*>(Operator)) {
    TEngineModularOperator* Source = Edge->GetSource();
    TEngineModularOperator* Target = Edge->GetTarget();
    if (Source != nullptr && Target != nullptr) {
      Source->Outputs.RemoveOperator(Target);
      Target->Inputs.RemoveOperator(Source);
    }
  }

  // Every edge attached to the operator goes with it.
  while (WithEdges) {
    TEngineModularConnectionOperator* Attached =
        FindOperatorOf<TEngineModularConnectionOperator>([Operator](const TEngineModularConnectionOperator& Edge) {
          return &Edge != Operator && (Edge.Inputs.Contains(Operator) || Edge.Outputs.Contains(Operator));
        });
    if (Attached == nullptr) break;
    RemoveOne(Attached, false, Removed);
  }

  for (auto& Other : Operators) {
    if (Other.get() == Operator) continue;
    // No link may outlive the operator it names (edges hold such links only in
    // a damaged graph, the attached ones are gone by now).
    Other->Inputs.RemoveOperator(Operator);
    Other->Outputs.RemoveOperator(Operator);
    for (auto* List : {&Other->Inputs, &Other->Outputs})
      for (int32_t I = 0; I < List->GetCount(); ++I)
        if (List->Get(I)->Connection == Operator) List->Get(I)->Connection = nullptr;
  }

  int32_t Index = IndexOf(Operator);
  NewGeneration();
  ForgetScheduled(Operator);
  OperatorFreed(Operator);
  // The room was made beforehand: this moves without allocating.
  if (Removed != nullptr) Removed->push_back(std::move(Operators[static_cast<size_t>(Index)]));
  Operators.erase(Operators.begin() + Index);
  Dirty = true;
  return Index;
}

void TEngineModularManagerOperatorList::RelinkConnections() {
  ForEachOperatorOf<TEngineModularConnectionOperator>([](TEngineModularConnectionOperator& Edge) {
    TEngineModularOperator* Source = Edge.GetSource();
    TEngineModularOperator* Target = Edge.GetTarget();
    if (Source == nullptr || Target == nullptr) return;
    for (int32_t I = 0; I < Source->Outputs.GetCount(); ++I)
      if (Source->Outputs.Get(I)->Operator == Target) Source->Outputs.Get(I)->Connection = &Edge;
    for (int32_t I = 0; I < Target->Inputs.GetCount(); ++I)
      if (Target->Inputs.Get(I)->Operator == Source) Target->Inputs.Get(I)->Connection = &Edge;
  });
}

// ---------------------------------------------------------------------------
// Lookups

TEngineModularPluginOperator* TEngineModularManagerOperatorList::FindPluginOperatorByNumber(int32_t Number) const {
  return FindOperatorOf<TEngineModularPluginOperator>(
      [Number](const TEngineModularPluginOperator& P) { return P.PluginNumber == Number; });
}

TEnginePlugin* TEngineModularManagerOperatorList::FindPluginByNumber(int32_t Number) const {
  TEngineModularPluginOperator* P = FindPluginOperatorByNumber(Number);
  return P != nullptr ? P->Plugin.get() : nullptr;
}

TEngineModularPluginOperator* TEngineModularManagerOperatorList::FindPluginOperator(const TEnginePlugin* Plugin) const {
  if (Plugin == nullptr) return nullptr;
  return FindOperatorOf<TEngineModularPluginOperator>(
      [Plugin](const TEngineModularPluginOperator& P) { return P.Plugin.get() == Plugin; });
}

int32_t TEngineModularManagerOperatorList::GetPluginNumber(const TEnginePlugin* Plugin) const {
  TEngineModularPluginOperator* P = FindPluginOperator(Plugin);
  return P != nullptr ? P->PluginNumber : -1;
}

TEngineModularChannelOperator* TEngineModularManagerOperatorList::FindChannelOperator(
    const TEngineChannel* Channel) const {
  if (Channel == nullptr) return nullptr;
  return FindOperatorOf<TEngineModularChannelOperator>(
      [Channel](const TEngineModularChannelOperator& C) { return C.Channel == Channel; });
}

bool TEngineModularManagerOperatorList::HasChannelOperator(const TEngineChannel* Channel) const {
  return FindChannelOperator(Channel) != nullptr;
}

// ---------------------------------------------------------------------------
// Engine parameters and broadcasts

void TEngineModularManagerOperatorList::SetSampleRate(int32_t Rate) {
  SampleRate = Rate;
  for (auto& Thread : ProcessThreads) Thread->SampleRate = Rate;
  for (auto& Op : Operators) Op->SetSampleRate(Rate);
}

void TEngineModularManagerOperatorList::SetBufferSize(int32_t Frames, int32_t ChannelCount) {
  BlockSize = Frames;
  Channels = ChannelCount;
  for (auto& Thread : ProcessThreads) Thread->SetBufferFormat(Frames, ChannelCount);
  for (auto& Op : Operators) Op->SetBufferSize(Frames, ChannelCount);
}

void TEngineModularManagerOperatorList::ResetOperators() {
  Dirty = true;
  for (auto& Op : Operators) Op->Reset();
}

void TEngineModularManagerOperatorList::InvalidateAll() {
  for (auto& Op : Operators) Op->Invalidate();
}

void TEngineModularManagerOperatorList::InvalidateAndClearAll(int32_t Frames) {
  for (auto& Op : Operators) Op->InvalidateAndClear(Frames);
}

bool TEngineModularManagerOperatorList::SetPosition(int64_t NewPosition) {
  for (auto& Op : Operators) Op->SetPosition(NewPosition);
  return !Operators.empty();
}

void TEngineModularManagerOperatorList::IdlePlugins() {
  ForEachOperatorOf<TEngineModularPluginOperator>([](TEngineModularPluginOperator& P) { P.Plugin->Idle(); });
}

// The MIDI output broadcasts ask every device, even after one has answered.
bool TEngineModularManagerOperatorList::QueueMIDIOut() {
  ForEachOperatorOf<TEngineModularMIDIOutDeviceOperator>([](TEngineModularMIDIOutDeviceOperator& M) { M.QueueEvents(); });
  return false;
}

bool TEngineModularManagerOperatorList::SendDueMIDIOut(int64_t Time) {
  bool Any = false;
  ForEachOperatorOf<TEngineModularMIDIOutDeviceOperator>(
      [&](TEngineModularMIDIOutDeviceOperator& M) { Any = M.SendDueEvents(Time) || Any; });
  return Any;
}

bool TEngineModularManagerOperatorList::SendAllMIDIOut() {
  bool Any = false;
  ForEachOperatorOf<TEngineModularMIDIOutDeviceOperator>(
      [&](TEngineModularMIDIOutDeviceOperator& M) { Any = M.SendAllEvents() || Any; });
  return Any;
}

bool TEngineModularManagerOperatorList::MIDIOutAllNotesOff() {
  bool Any = false;
  ForEachOperatorOf<TEngineModularMIDIOutDeviceOperator>(
      [&](TEngineModularMIDIOutDeviceOperator& M) { Any = M.AllNotesOff() || Any; });
  return Any;
}

// ---------------------------------------------------------------------------
// Manager

TEngineModularManager::TEngineModularManager(TEngineTrack* Song, bool KeepBuffersFlag)
    : TEngineModularManagerOperatorList(Song), KeepBuffers(KeepBuffersFlag) {
  Dirty = true;
  Clear();
}

TEngineModularManager::~TEngineModularManager() { DeleteOperators(); }

void TEngineModularManager::OperatorFreed(TEngineModularOperator* Operator) {
  if (Operator == FinalOut) FinalOut = nullptr;
  if (Operator == Master) Master = nullptr;
}

void TEngineModularManager::Clear() { FreeOperators(BuildDefaultGraph()); }

TEngineModularDefaultGraph TEngineModularManager::BuildDefaultGraph() {
  auto NewFinalOut = std::make_unique<TEngineModularFinalOutOperator>(Track);
  auto NewMaster = std::make_unique<TEngineModularMasterOperator>(Track);
  auto Edge = std::make_unique<TEngineModularConnectionOperator>(Track);
  Edge->SetSource(NewMaster.get());
  Edge->SetTarget(NewFinalOut.get());
  NewMaster->Outputs.Add(NewFinalOut.get(), Edge.get());
  NewFinalOut->Inputs.Add(NewMaster.get(), Edge.get());
  // What AddOperator would allocate, done here: it finds each of these done.
  NewMaster->MIDIManager = std::make_unique<TEngineMIDIManager>(&NewMaster->GetMIDIEvents());
  for (TEngineModularOperator* Op : {static_cast<TEngineModularOperator*>(NewFinalOut.get()),
                                     static_cast<TEngineModularOperator*>(NewMaster.get()),
                                     static_cast<TEngineModularOperator*>(Edge.get())}) {
    Op->Manager = this;
    Op->SetSampleRate(SampleRate);
    Op->SetBufferSize(BlockSize, Channels);
  }
  if (Operators.capacity() < 3) Operators.reserve(3);
  return {std::move(NewFinalOut), std::move(NewMaster), std::move(Edge)};
}

void TEngineModularManager::FreeOperators(TEngineModularDefaultGraph&& Graph) {
  TEngineModularManagerOperatorList::Clear();
  FinalOut = static_cast<TEngineModularFinalOutOperator*>(Graph.FinalOut.get());
  Master = static_cast<TEngineModularMasterOperator*>(Graph.Master.get());
  AddOperator(std::move(Graph.FinalOut));
  AddOperator(std::move(Graph.Master));
  AddOperator(std::move(Graph.Edge));
  Dirty = true;
}

void TEngineModularManager::FreeOperators() { Clear(); }

void TEngineModularManager::CallChannelToIndex(TEngineChannel* Channel, int32_t& Index, int32_t& Kind) const {
  Index = -1;
  Kind = -1;
  if (ChannelToIndex != nullptr) ChannelToIndex(ChannelToIndexContext, Channel, Index, Kind);
}

TEngineChannel* TEngineModularManager::CallIndexToChannel(int32_t Index, int32_t Kind) const {
  return IndexToChannel != nullptr ? IndexToChannel(IndexToChannelContext, Index, Kind) : nullptr;
}
