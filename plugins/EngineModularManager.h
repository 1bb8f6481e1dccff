// A song's routing graph: the operator list with its shared engine parameters, editing rules and process threads.
//
// What the stored forms read and write (plugins/EngineModularPersistence.cpp):
// - every operator: X, Y, Width, Height, State, the Inputs and Outputs link lists
//   (a link names the operator at the other end; while a graph is read a link is
//   a placeholder holding OperatorIndex, see AddPlaceholder), DelayEnabled and
//   DelayMilliseconds (the delay stream);
// - TEngineModularChannelOperator: ChannelIndex and ChannelKind (written through
//   CallChannelToIndex, read back into the pair and Channel = CallIndexToChannel);
// - TEngineModularPluginOperator and its subclasses: PluginNumber, ShowNumber and
//   the slot's identity and state: Plugin->UniqueID for the internal classes,
//   Plugin->FileName for the others (kept exactly as stored), and the state bytes
//   through Plugin->SaveState / Plugin->LoadState (an unloaded slot writes back
//   the bytes it was given). An unloaded slot's UniqueID and FileName are set by
//   the reader after its load attempt, so that they survive it;
// - TEngineModularMIDIOutDeviceOperator: Device, PluginNumber, ShowNumber
//   (DeviceName is derived when the device opens);
// - TEngineModularAmpiferOperator: Gain.
// A connection that does not join two operators yet (the one a right drag in the
// modular editor holds until its release) is left out of every stored form.
// The reader empties the list with DeleteOperators (no default graph), adds the
// operators with AddOperator and then sets the stored plugin number, sets
// FinalOut and Master itself, resolves the placeholders and calls
// RelinkConnections.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/EngineList.h"
#include "foundation/EngineThread.h"
#include "playback/EngineChannel.h"
#include "plugins/EngineModular.h"

class TQuvaStream;
class TQuvaXMLTag;
class TQuvaZIP;
class TEngineTrack;
class TEngineChannel;
class TEngineClickRemoval;
class TEngineTrackMixerInstance;
class TEngineModularManagerOperatorList;

// Adds the tracker's mix of every channel without a channel operator.
using TEngineModularMasterRender = void (*)(void* Context, float* const* Buffers, TEngineClickRemoval* ClickRemoval,
                                            int32_t Frames);
// Adds one channel with its background voices.
using TEngineModularChannelRender = void (*)(void* Context, TEngineChannel* Channel, float* const* Buffers,
                                             int32_t Frames, TEngineClickRemoval* ClickRemoval,
                                             TEngineTrackMixerInstance* MixerInstance);
// Channel object -> index and kind (0 pattern, 1 drum); -1 and -1 for an unknown channel.
using TEngineModularChannelToIndex = void (*)(void* Context, TEngineChannel* Channel, int32_t& Index, int32_t& Kind);
// Index and kind -> channel object, or nil.
using TEngineModularIndexToChannel = TEngineChannel* (*)(void* Context, int32_t Index, int32_t Kind);

// One worker that processes a share of an operator's inputs per block.
class TEngineModularProcessThread : public TEngineThread {
public:
  explicit TEngineModularProcessThread(TEngineModularManagerOperatorList* Owner);
  ~TEngineModularProcessThread() override;

  // Sizes the output buffers (the delay line is sized by the latency update).
  void SetBufferFormat(int32_t Frames, int32_t Channels);
  // Processes Operators into the output buffers and the delay line.
  void ProcessBlock();

  TEngineEventPtr StartEvent;
  TEngineEventPtr DoneEvent;
  TEngineModularList<TEngineModularOperator> Operators;
  TEngineModularManagerOperatorList* Manager = nullptr;
  int32_t BlockFrames = 0;
  int32_t ParentDelayPosition = 0;
  int32_t ParentDelayMask = 0;
  bool DelayCleared = false;
  bool HasOutput = false;
  int64_t ReferenceOffset = 0;
  TEngineModularDelayLine Delay;
  TEngineModularBuffers OutputBuffers;
  int32_t SampleRate = 0;

protected:
  void Execute() override;
  void WakeUp() override;
};

class TEngineModularManagerOperatorList {
public:
  static constexpr int32_t MaxCount = 536870910;

  explicit TEngineModularManagerOperatorList(TEngineTrack* Song);
  virtual ~TEngineModularManagerOperatorList();
  TEngineModularManagerOperatorList(const TEngineModularManagerOperatorList&) = delete;
  TEngineModularManagerOperatorList& operator=(const TEngineModularManagerOperatorList&) = delete;

  // Empties the list (freeing what it holds) and every thread's operator list.
  virtual void Clear();
  // Consumes Dirty.
  virtual void Update();

  // Frees every operator and leaves the list empty; no default graph.
  void DeleteOperators();

  int32_t GetCount() const { return static_cast<int32_t>(Operators.size()); }
  TEngineModularOperator* GetOperator(int32_t Index) const;
  int32_t IndexOf(const TEngineModularOperator* Operator) const;

  // The operators of one kind T (a class of operator, with its subclasses):
  // Visit(T&) for every T in list order; Visit adds and removes no operator.
  template <typename T, typename TVisit>
  void ForEachOperatorOf(TVisit&& Visit) const {
    for (const auto& Operator : Operators)
      if (auto* Typed = dynamic_cast<T*>(Operator.get())) Visit(*Typed);
  }
  // The first T for which Test(const T&) holds, or nil.
  template <typename T, typename TTest>
  T* FindOperatorOf(TTest&& Test) const {
    for (const auto& Operator : Operators)
      if (auto* Typed = dynamic_cast<T*>(Operator.get()); Typed && Test(static_cast<const T&>(*Typed))) return Typed;
    return nullptr;
  }

  // Appends the operator and gives it the manager, sample rate, buffer size and
  // (plugin kinds) the lowest free plugin number; its index, or -1 (the
  // operator is freed) when the list is full.
  int32_t AddOperator(std::unique_ptr<TEngineModularOperator> Operator);
  void AssignPluginNumber(TEngineModularOperator* Operator);
  // Removes the operator with its links and the edges attached to it and frees
  // it; its former index, or -1 (nothing changes) when it is not in the list.
  int32_t RemoveOperator(TEngineModularOperator* Operator);
  // The same removal, but the operators taken out of the list (the operator and
  // the edges attached to it) are appended to Removed instead of being freed, so
  // that a caller holding the engine lock frees them after giving it back (a
  // plugin's unload can take long). Removed's room is made before the graph
  // changes: when that fails the graph is unchanged.
  int32_t RemoveOperator(TEngineModularOperator* Operator, std::vector<std::unique_ptr<TEngineModularOperator>>& Removed);
  void RelinkConnections();

  TEngineModularPluginOperator* FindPluginOperatorByNumber(int32_t Number) const;
  TEnginePlugin* FindPluginByNumber(int32_t Number) const;
  TEngineModularPluginOperator* FindPluginOperator(const TEnginePlugin* Plugin) const;
  int32_t GetPluginNumber(const TEnginePlugin* Plugin) const;
  TEngineModularChannelOperator* FindChannelOperator(const TEngineChannel* Channel) const;
  // True when a channel operator renders the channel. (A background voice is
  // matched through its parent channel by the mixer, which knows voices.)
  bool HasChannelOperator(const TEngineChannel* Channel) const;

  void SetSampleRate(int32_t Rate);
  void SetBufferSize(int32_t Frames, int32_t ChannelCount);
  void ResetOperators();
  void InvalidateAll();
  void InvalidateAndClearAll(int32_t Frames);
  bool SetPosition(int64_t NewPosition);
  void IdlePlugins();
  bool QueueMIDIOut();
  bool SendDueMIDIOut(int64_t Time);
  bool SendAllMIDIOut();
  bool MIDIOutAllNotesOff();

  TEngineTrack* Track = nullptr;
  std::vector<TEngineThreadPtr<TEngineModularProcessThread>> ProcessThreads;

  TEngineModularMasterRender MasterRender = nullptr;
  void* MasterRenderContext = nullptr;
  TEngineModularChannelRender ChannelRender = nullptr;
  void* ChannelRenderContext = nullptr;

  int32_t SampleRate = 44100;
  int32_t BlockSize = 2048;
  int32_t Channels = 2;
  int32_t Tempo = 125;
  int32_t TempoFraction = 0;
  int32_t GraphDelay = 0;
  bool Dirty = false;

  // Changes whenever an operator of the list is freed, and no two lists ever share
  // a value: whoever keeps operator pointers taken at one value may use them only
  // while the list still shows it (the modular editor's selection).
  uint64_t GetGeneration() const { return Generation; }

  // The length every delay line is sized to: the graph delay plus a block,
  // so that a block written Delay samples ahead never wraps onto the samples
  // still to be read; 0 without a graph delay.
  int32_t GetDelayLineLength() const;

protected:
  // Called before an operator of the list is freed, so that derived classes drop
  // their references to it.
  virtual void OperatorFreed(TEngineModularOperator* Operator);

  std::vector<std::unique_ptr<TEngineModularOperator>> Operators;

private:
  uint64_t Generation = 0;
  void NewGeneration();
  int32_t RemoveOne(TEngineModularOperator* Operator, bool WithEdges,
                    std::vector<std::unique_ptr<TEngineModularOperator>>* Removed);
  void ForgetScheduled(TEngineModularOperator* Operator);
};

// The default graph's operators, linked and sized for one manager but in no list yet.
struct TEngineModularDefaultGraph {
  std::unique_ptr<TEngineModularOperator> FinalOut;
  std::unique_ptr<TEngineModularOperator> Master;
  std::unique_ptr<TEngineModularOperator> Edge;
};

class TEngineModularManager : public TEngineModularManagerOperatorList {
public:
  // The song passes KeepBuffers false. The result holds the default graph.
  TEngineModularManager(TEngineTrack* Song, bool KeepBuffersFlag);
  ~TEngineModularManager() override;

  // Empties the list and builds the default graph: FinalOut, Master and the
  // edge Master -> FinalOut.
  void Clear() override;
  // Rebuilds the schedule and the latencies when Dirty.
  void Update() override;
  // Frees every operator and builds the default graph again.
  void FreeOperators();
  // The default graph, built aside with all the memory it takes (and the list's
  // room for it): FreeOperators(Graph) then puts it in place without allocating,
  // so that a caller can do all that may fail before the old graph goes.
  TEngineModularDefaultGraph BuildDefaultGraph();
  void FreeOperators(TEngineModularDefaultGraph&& Graph);

  // Renders one block into FinalOut's output buffers, then processes every
  // operator that does not reach it; the final output's Process result
  // (false without a final output).
  bool ProcessBlock(int32_t Frames);
  // Spreads the operator's inputs over the free process threads, recursively.
  void ScheduleOperator(TEngineModularOperator* Operator);
  // Delay compensation: input offsets, output latencies, the graph delay and
  // the delay lines sized to it.
  void UpdateLatencies();

  // The channel-mapping routines, or -1, -1 / nil while they are not set.
  void CallChannelToIndex(TEngineChannel* Channel, int32_t& Index, int32_t& Kind) const;
  TEngineChannel* CallIndexToChannel(int32_t Index, int32_t Kind) const;

  // The most plugin libraries a stored graph makes: as many as a song has plugin
  // slots (an XM or IT file's plugin blobs). Each costs what its library takes,
  // so a file naming more gets no more; the records beyond are dropped.
  static constexpr int32_t MaxStoredPlugins = 100;

  // Stored forms (EngineModularPersistence.cpp). The readers return false when
  // the data was damaged and the read stopped early; the graph is valid either way.
  // A graph that cannot have its memory is freed whole, and LoadFromStream throws
  // std::bad_alloc (the song it belongs to fails its load).
  void SaveToStream(TQuvaStream& Stream);
  bool LoadFromStream(TQuvaStream& Stream);
  void SaveDelaysToStream(TQuvaStream& Stream);
  bool LoadDelaysFromStream(TQuvaStream& Stream);
  void SaveToXML(TQuvaXMLTag& Tag, TQuvaZIP& Archive);

  TEngineModularFinalOutOperator* FinalOut = nullptr;
  TEngineModularMasterOperator* Master = nullptr;
  bool KeepBuffers = false;

  TEngineModularChannelToIndex ChannelToIndex = nullptr;
  void* ChannelToIndexContext = nullptr;
  TEngineModularIndexToChannel IndexToChannel = nullptr;
  void* IndexToChannelContext = nullptr;

protected:
  void OperatorFreed(TEngineModularOperator* Operator) override;

private:
  int32_t NextFreeThread = 0; // the schedule's next unassigned process thread
};
