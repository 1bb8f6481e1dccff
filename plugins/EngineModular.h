// The operators of a song's routing graph: nodes, the edges between them and their link lists.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/EngineCriticalSection.h"
#include "foundation/EngineList.h"
#include "playback/EngineChannel.h"
#include "plugins/EnginePlugin.h"
#include "song/EngineMIDIEvent.h"

class TEngineTrack;
class TEngineChannel;
class TEngineClickRemoval;
class TEngineMIDIManager;
class TEngineMIDIEvent;
class TEngineMIDIEventList;
class TEngineMIDIOutput;
class TEngineTrackMixerInstance;

class TEngineModularOperator;
class TEngineModularConnectionOperator;
class TEngineModularManagerOperatorList;
class TEngineModularProcessThread;

// A TEngineList whose entries are all T*, never owned: the same list with Add,
// GetItem and IndexOf typed, so that no caller casts its entries.
template <typename T>
class TEngineModularList : public TEngineList {
public:
  int32_t Add(T* Item) { return TEngineList::Add(Item); } // the new index, -1 when the list is full
  T* GetItem(int32_t Index) const { return static_cast<T*>(TEngineList::GetItem(Index)); } // nil out of range
  int32_t IndexOf(const T* Item) const { return TEngineList::IndexOf(Item); }
};

// Per-channel float buffers of one length, with the pointer table that the
// render routines and plugins take.
struct TEngineModularBuffers {
  std::vector<std::vector<float>> Data;
  std::vector<float*> Pointers;
  int32_t Frames = 0;
  int32_t Channels = 0;

  // Channels zeroed buffers of Frames samples; negative sizes count as 0.
  void Allocate(int32_t NewFrames, int32_t NewChannels);
  void Free();
  // Zeroes the first Count samples (at most Frames) of every channel.
  void Zero(int32_t Count);
  bool Empty() const { return Channels == 0 || Frames == 0; }
  float* const* Get() const { return Pointers.data(); }
};

// A per-channel ring of a power-of-two length; positions wrap with Mask.
struct TEngineModularDelayLine {
  // Lengths above this are cut to it; a delay that long is already minutes of audio.
  static constexpr int32_t MaxLength = 1 << 24;

  std::vector<std::vector<float>> Lines;
  int32_t Position = 0;
  int32_t Length = 0; // 0 or a power of two
  int32_t Channels = 0;
  int32_t Mask = 0;

  // A positive length becomes the next power of two; unchanged sizes keep the
  // contents, other sizes give zeroed lines with the position kept modulo the
  // new length.
  void SetLength(int32_t NewLength, int32_t NewChannels);
};

// One link entry: the operator at the other end (the source in an input list,
// the target in an output list) and the edge operator that stands for the link.
class TEngineModularOperatorConnection {
public:
  TEngineModularOperator* Operator = nullptr;
  TEngineModularConnectionOperator* Connection = nullptr; // nil until relinked
  int32_t OperatorIndex = -1; // list index, used only while a graph is being read
  bool IsInput = false;
  bool Taken = false;         // schedule mark
  // A smooth MIDI macro's glide (start value and per-tick step, on the 0..127
  // scale) of a plugin parameter of this link's target, kept per link when
  // the macro reaches every plugin after a channel.
  float MacroGlideStart = 0.0f;
  float MacroGlideStep = 0.0f;
};

// The links of one side of an operator, in the order they were made.
class TEngineModularOperatorConnectionList {
public:
  static constexpr int32_t MaxCount = 536870910;

  explicit TEngineModularOperatorConnectionList(bool AsInput) : IsInput(AsInput) {}
  TEngineModularOperatorConnectionList(const TEngineModularOperatorConnectionList&) = delete;
  TEngineModularOperatorConnectionList& operator=(const TEngineModularOperatorConnectionList&) = delete;

  int32_t GetCount() const { return static_cast<int32_t>(Items.size()); }
  TEngineModularOperatorConnection* Get(int32_t Index) const; // nil out of range

  // Appends a link; nil when the list is full.
  TEngineModularOperatorConnection* Add(TEngineModularOperator* Operator,
                                        TEngineModularConnectionOperator* Connection = nullptr);
  // Appends a link that names its operator only by list index (graph reading).
  TEngineModularOperatorConnection* AddPlaceholder(int32_t OperatorIndex);
  void Delete(int32_t Index);
  void Clear();

  // The first link to Operator, or -1.
  int32_t IndexOfOperator(const TEngineModularOperator* Operator) const;
  bool Contains(const TEngineModularOperator* Operator) const { return IndexOfOperator(Operator) >= 0; }
  // Removes every link to Operator; the number removed.
  int32_t RemoveOperator(const TEngineModularOperator* Operator);

  const bool IsInput;

private:
  std::vector<std::unique_ptr<TEngineModularOperatorConnection>> Items;
};

// Type codes of the stored records.
namespace EngineModular {
inline constexpr uint8_t TypeUnknown = 0;
inline constexpr uint8_t TypeConnection = 1;
inline constexpr uint8_t TypeFinalOut = 2;
inline constexpr uint8_t TypeMaster = 3;
inline constexpr uint8_t TypeChannel = 4;
inline constexpr uint8_t TypeEffect = 5;
inline constexpr uint8_t TypeInstrument = 6;
inline constexpr uint8_t TypeAmpifer = 7;
inline constexpr uint8_t TypeMIDIOutDevice = 8;
inline constexpr uint8_t TypeInternalEffect = 9;
inline constexpr uint8_t TypeInternalInstrument = 10;

inline constexpr int32_t StateOff = 0;
inline constexpr int32_t StateOn = 1;
inline constexpr int32_t StateMute = 2;

// A new operator of the class stored under TypeCode (1..10); nil for any other code.
std::unique_ptr<TEngineModularOperator> CreateOperator(uint8_t TypeCode, TEngineTrack* Track);
} // namespace EngineModular

class TEngineModularOperator {
public:
  explicit TEngineModularOperator(TEngineTrack* Song);
  virtual ~TEngineModularOperator();
  TEngineModularOperator(const TEngineModularOperator&) = delete;
  TEngineModularOperator& operator=(const TEngineModularOperator&) = delete;

  // The record type code of the operator's class (0 for the abstract plugin classes).
  virtual uint8_t GetTypeCode() const { return EngineModular::TypeUnknown; }

  virtual void Clear();
  virtual void Reset();
  virtual void Invalidate();
  virtual void InvalidateAndClear(int32_t FrameCount);
  virtual void ClearBuffers(int32_t FrameCount);
  virtual bool Process(int32_t FrameCount);
  virtual void SetOutputDelayLength(int32_t Length, int32_t DelayChannels);
  virtual void SetInputDelayLength(int32_t Length, int32_t DelayChannels);
  virtual void SetBufferSize(int32_t FrameCount, int32_t ChannelCount);
  virtual void SetSampleRate(int32_t Rate);

  bool SetPosition(int64_t NewPosition);

  bool CanConnectTo(const TEngineModularOperator* Target) const;
  // True when the link was made; a refused link changes nothing.
  bool ConnectTo(TEngineModularOperator* Target);
  bool HasOutputTo(const TEngineModularOperator* Target) const;

  // Processing (the kinds' work, plugins/EngineModularProcess.cpp).
  // Processes every input and mixes it into the output buffers (directly, or
  // through the input delay line when it is early); the number of input links.
  int32_t PullInputs(int32_t FrameCount);
  // Appends copies of this block's MIDI to every target, shifted by the
  // targets' input offsets, and empties the list.
  void ForwardMIDI();
  // Adds the render buffers to the output buffers Delay samples late.
  void MixDelayedOutput(int32_t FrameCount, int32_t Delay);

  // The MIDI that reached this operator in the current block. It stands for
  // the event list of the operator's MIDI manager, which joins with the
  // tracker-to-MIDI unit; MIDILock guards appends from other threads.
  TEngineMIDIEventList& GetMIDIEvents() { return MIDIEvents; }

  TEngineModularList<TEngineModularOperator> LocalInputs;  // filled by the schedule
  TEngineModularList<TEngineModularProcessThread> Threads; // assigned by the schedule

  float X = 0.0f;
  float Y = 0.0f;
  float Width = 96.0f;
  float Height = 32.0f;
  // The box as the modular editor last drew it, in graph units, for its hit test
  // (not stored).
  float BoundsLeft = 0.0f;
  float BoundsTop = 0.0f;
  float BoundsRight = 0.0f;
  float BoundsBottom = 0.0f;
  int32_t State = EngineModular::StateOn;

  TEngineModularOperatorConnectionList Inputs{true};
  TEngineModularOperatorConnectionList Outputs{false};

  bool Scheduled = false;
  bool Marked = false;
  int32_t SubgraphSize = 0;
  bool Pending = false;

  TEngineModularDelayLine OutputDelay;
  TEngineModularDelayLine InputDelay;

  TEngineModularBuffers RenderBuffers;
  TEngineModularBuffers OutputBuffers;
  int32_t Frames = 0;
  int32_t SampleRate = 0;
  int32_t Channels = 0;

  std::unique_ptr<TEngineCriticalSection> Lock; // only with two or more processors

  // Tails of voices that end in this operator's mix (for the song).
  std::unique_ptr<TEngineClickRemoval> ClickRemoval;
  // The operator's MIDI manager: its events go to the list of GetMIDIEvents.
  // The list that adds a master, channel or MIDI output operator gives it one;
  // it stays nil elsewhere (the MIDI translation reaches operators through
  // their graph only).
  std::unique_ptr<TEngineMIDIManager> MIDIManager;

  TEngineModularManagerOperatorList* Manager = nullptr; // the owning manager, set by AddOperator
  int64_t Position = 0;

  int64_t OwnLatency = 0;
  int64_t InputOffset = 0;
  int64_t OutputLatency = 0;
  bool LatencyVisited = false;

  // Manual delay: milliseconds in 32.32 fixed point.
  bool DelayEnabled = false;
  int64_t DelayMilliseconds = 0;

  TEngineTrack* Track = nullptr;
  bool InputDelayPending = false;

protected:
  // The frame every kind shares, without the kind's work: true when this call
  // is the block's first.
  bool BeginProcess();
  void EndProcess();
  // The common end of a kind's work: mute empties the MIDI (else it is
  // forwarded when Forward is set) and zeroes the output when ZeroWhenMuted.
  void FinishWork(int32_t FrameCount, bool Forward, bool ZeroWhenMuted);
  // A source's own rendering: the render routine R(buffers) adds into the
  // output buffers at once, or into the render buffers delayed by
  // InputOffset + OwnLatency.
  template <typename TRender>
  void RenderSource(int32_t FrameCount, TRender&& R);
  // The frame count a block may use: at most what the buffers hold.
  int32_t BlockFrames(int32_t FrameCount) const;

  TEngineMIDIEventList MIDIEvents;
  std::mutex MIDILock;

private:
  bool MixInput(const TEngineModularOperator& Input, int32_t FrameCount, bool Copy);
};

// An edge: exactly one input link (the source) and one output link (the target).
class TEngineModularConnectionOperator : public TEngineModularOperator {
public:
  explicit TEngineModularConnectionOperator(TEngineTrack* Song) : TEngineModularOperator(Song) {}
  uint8_t GetTypeCode() const override { return EngineModular::TypeConnection; }
  bool Process(int32_t FrameCount) override;
  void SetBufferSize(int32_t FrameCount, int32_t ChannelCount) override;

  TEngineModularOperator* GetSource() const;
  TEngineModularOperator* GetTarget() const;
  void SetSource(TEngineModularOperator* Source);
  void SetTarget(TEngineModularOperator* Target);
};

// The graph's sink: its output buffers are the song's output.
class TEngineModularFinalOutOperator : public TEngineModularOperator {
public:
  explicit TEngineModularFinalOutOperator(TEngineTrack* Song);
  uint8_t GetTypeCode() const override { return EngineModular::TypeFinalOut; }
  bool Process(int32_t FrameCount) override;
};

// Source of the tracker's mix of every channel without a channel operator.
class TEngineModularMasterOperator : public TEngineModularOperator {
public:
  explicit TEngineModularMasterOperator(TEngineTrack* Song);
  uint8_t GetTypeCode() const override { return EngineModular::TypeMaster; }
  bool Process(int32_t FrameCount) override;
};

// Source of one tracker channel.
class TEngineModularChannelOperator : public TEngineModularOperator {
public:
  explicit TEngineModularChannelOperator(TEngineTrack* Song);
  ~TEngineModularChannelOperator() override;
  uint8_t GetTypeCode() const override { return EngineModular::TypeChannel; }
  void Clear() override;
  void Reset() override;
  bool Process(int32_t FrameCount) override;
  void SetBufferSize(int32_t FrameCount, int32_t ChannelCount) override;

  TEngineChannel* Channel = nullptr;
  int32_t ChannelIndex = -1;
  int32_t ChannelKind = -1; // 0 pattern channel, 1 drum channel
  int32_t MixerFrames = -1;
  // Its own routine set for the song's mixer, made by SetBufferSize with work
  // buffers of the operator's block; nil while the operator has no frames.
  std::unique_ptr<TEngineTrackMixerInstance> MixerInstance;
};

// Holds one plugin slot. The slot exists for the operator's whole life.
class TEngineModularPluginOperator : public TEngineModularOperator {
public:
  explicit TEngineModularPluginOperator(TEngineTrack* Song);
  ~TEngineModularPluginOperator() override;
  void Clear() override;
  void Reset() override;
  bool Process(int32_t FrameCount) override;
  void SetBufferSize(int32_t FrameCount, int32_t ChannelCount) override;
  void SetSampleRate(int32_t Rate) override;

  // Appends a copy of a MIDI event the plugin sent (nothing for nil).
  void AddOutputEvent(TEngineMIDIEvent* Event);

  // The MIDI the plugin sent during its block.
  std::unique_ptr<TEngineMIDIEventList> PluginMIDIOut;
  std::unique_ptr<TEnginePlugin> Plugin;
  bool Bypass = false;
  int32_t PluginNumber = 0;
  bool ShowNumber = false;
  TEngineModularBuffers PluginBuffers;
};

class TEngineModularEffectOperator : public TEngineModularPluginOperator {
public:
  explicit TEngineModularEffectOperator(TEngineTrack* Song) : TEngineModularPluginOperator(Song) {}
  uint8_t GetTypeCode() const override { return EngineModular::TypeEffect; }
};

class TEngineModularInstrumentOperator : public TEngineModularPluginOperator {
public:
  explicit TEngineModularInstrumentOperator(TEngineTrack* Song) : TEngineModularPluginOperator(Song) {}
  uint8_t GetTypeCode() const override { return EngineModular::TypeInstrument; }
};

// A built-in plugin, identified by its unique ID (the slot's UniqueID).
class TEngineModularInternalPluginOperator : public TEngineModularPluginOperator {
public:
  explicit TEngineModularInternalPluginOperator(TEngineTrack* Song) : TEngineModularPluginOperator(Song) {}
};

class TEngineModularInternalEffectOperator : public TEngineModularInternalPluginOperator {
public:
  explicit TEngineModularInternalEffectOperator(TEngineTrack* Song) : TEngineModularInternalPluginOperator(Song) {}
  uint8_t GetTypeCode() const override { return EngineModular::TypeInternalEffect; }
};

class TEngineModularInternalInstrumentOperator : public TEngineModularInternalPluginOperator {
public:
  explicit TEngineModularInternalInstrumentOperator(TEngineTrack* Song) : TEngineModularInternalPluginOperator(Song) {}
  uint8_t GetTypeCode() const override { return EngineModular::TypeInternalInstrument; }
};

// Sends the graph's MIDI to a MIDI output device. Process stamps each block's
// events with milliseconds of mixer position into BlockEvents; the mixer
// queues them (QueueEvents) and the MIDI output thread sends them when due.
// The lists and the device are guarded by the device's lock.
class TEngineModularMIDIOutDeviceOperator : public TEngineModularPluginOperator {
public:
  explicit TEngineModularMIDIOutDeviceOperator(TEngineTrack* Song);
  ~TEngineModularMIDIOutDeviceOperator() override;
  uint8_t GetTypeCode() const override { return EngineModular::TypeMIDIOutDevice; }
  void Clear() override;
  void Reset() override;
  bool Process(int32_t FrameCount) override;

  bool IsDeviceOpen() const;
  void OpenDevice();
  bool QueueEvents();
  bool SendDueEvents(int64_t Time);
  bool SendAllEvents();
  bool AllNotesOff();

  std::unique_ptr<TEngineMIDIOutput> Output;
  std::unique_ptr<TEngineMIDIEventList> BlockEvents;
  std::unique_ptr<TEngineMIDIEventList> PendingEvents;
  int32_t Device = -1; // -1 the MIDI mapper
  std::string DeviceName;
};

// Gain stage.
class TEngineModularAmpiferOperator : public TEngineModularOperator {
public:
  explicit TEngineModularAmpiferOperator(TEngineTrack* Song) : TEngineModularOperator(Song) {}
  uint8_t GetTypeCode() const override { return EngineModular::TypeAmpifer; }
  bool Process(int32_t FrameCount) override;

  float Gain = 1.0f;
};
