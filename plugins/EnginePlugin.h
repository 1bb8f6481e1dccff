// One plugin slot of the routing graph: a single interface over a VST library, a QVX library or a built-in QVX plugin.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/QuvaStream.h"
#include "playback/EngineMIDIManager.h"
#include "plugins/EnginePluginHost.h"
#include "song/EngineMIDIEvent.h"

class TEngineTrack;
class TEngineMIDIManager;
class TEngineVST;
class TEngineQVX;
struct TQVXInstance;
// The form of a built-in plugin's create function (as plugins/QVX.h has it).
using TQVXCreateFunction = TQVXInstance* (*)();

// Receives the MIDI events a plugin sends; Context is the owning operator. The
// event belongs to the caller: the handler copies what it keeps.
using TEnginePluginMIDIOutputHandler = TEnginePluginHostMIDIHandler;

// A slot loads a built-in QVX plugin, a QVX library or a VST 2.x library, and
// holds its host while the plugin is loaded. A slot whose plugin did not load
// has no host: it passes audio through, reads parameters as 0, and keeps the
// state it was given to write it back unchanged.
class TEnginePlugin {
public:
  static constexpr uint8_t KindNone = 0;
  static constexpr uint8_t KindVST = 1;
  static constexpr uint8_t KindQVX = 2;

  // The first byte of a stored plugin state.
  static constexpr uint8_t StateKindQVX = 1;
  static constexpr uint8_t StateKindVST = 2;
  static constexpr uint8_t StateKindRaw = 255;

  TEnginePlugin();
  ~TEnginePlugin();
  TEnginePlugin(const TEnginePlugin&) = delete;
  TEnginePlugin& operator=(const TEnginePlugin&) = delete;

  void Unload();
  bool LoadFromFile(const std::string& Path);
  bool LoadInternal(TQVXCreateFunction CreateFunction);
  bool LoadVST(const std::string& Path);
  bool LoadQVX(const std::string& Path);
  bool LoadQVXInternal(TQVXCreateFunction CreateFunction);

  // The stored state form: kind byte, payload, float32 wet/dry ratio, uint8 enabled.
  void SaveState(TQuvaStream* Stream);
  void LoadState(TQuvaStream* Stream);
  void SetStateFromStream(TQuvaStream* Stream);

  void Configure(int32_t Rate, int32_t Block, int32_t NewTempo, int32_t NewTempoFraction, int32_t NewChannels);
  void Reset(int32_t Rate, int32_t Block, int32_t NewTempo, int32_t NewTempoFraction, int32_t NewChannels);

  void SendMIDIEvent(TEngineMIDIEvent* Event);
  void DeliverMIDIEvents();

  float GetParameter(int32_t Index);
  void SetParameter(int32_t Index, float Value);
  int32_t GetParameterMIDI(int32_t Index);

  void Idle();

  // True for a loaded plugin that takes the graph's MIDI (an instrument or a
  // plugin that receives MIDI).
  bool TakesMIDI() const;
  // A new sample rate for a loaded plugin, outside the audio path; stored.
  void ChangeSampleRate(int32_t Rate);

  // Inputs and outputs are arrays of Chans buffers of at least Frames samples.
  void Process(float* const* Inputs, float* const* Outputs, int32_t Frames, int32_t Rate, int32_t InputCount,
               int32_t NewTempo, int32_t NewTempoFraction, int32_t Chans);

  bool Loaded = false;
  bool IsInstrument = false;
  uint8_t Kind = KindNone;

  std::vector<float*> VSTInputs;
  std::vector<float*> VSTOutputs;

  int64_t Position = 0;
  int32_t BlockSize = 0;
  int32_t SampleRate = 0;
  int32_t Channels = 0;
  int32_t Tempo = 0;
  int32_t TempoFraction = 0;

  int32_t PluginNumber = 0;
  TEngineTrack* Track = nullptr;

  // The loaded plugin's host; nil while nothing is loaded.
  std::unique_ptr<TEnginePluginHost> Host;
  // The same host as its own kind, for the callers that need that kind's own
  // operations (importers, presets, tests); nil unless the host is of that kind.
  TEngineVST* VST = nullptr;
  TEngineQVX* QVX = nullptr;

  int32_t HostInputLatency = 0;
  int32_t HostOutputLatency = 0;
  uint32_t LatencyFraction = 0;
  int32_t LatencySamples = 0;
  bool Reconfigure = false;

  // Identity. An unloaded slot keeps what it was given (by a load attempt or
  // by the graph reader), so that saving the song writes it back.
  int32_t UniqueID = 0;
  std::string DisplayName;
  std::string FileName;

  float WetDryRatio = 0.0f;
  bool WetDryEnabled = false;

  int32_t ParameterCount = 0;
  std::vector<TEnginePluginParameter> Parameters;

  TQuvaStream RawState;
  TQuvaStream LoadedState;

  // The plugin's MIDI manager. MIDIEvents is its event list: the MIDI for
  // this plugin in the current block, delivered (sorted by time) at the start
  // of Process.
  std::unique_ptr<TEngineMIDIManager> MIDIManager = std::make_unique<TEngineMIDIManager>(&MIDIEvents);
  TEngineMIDIEventList MIDIEvents;

  TEnginePluginMIDIOutputHandler OnMIDIOutput = nullptr;
  void* OnMIDIOutputContext = nullptr;

private:
  void ClearForLoad();
  bool LoadQVXFrom(const std::string& Path, TQVXCreateFunction CreateFunction);
  // Takes over a host whose plugin has just loaded: identity, parameter table
  // and kind; a library's delay is read at once.
  void TakeHost(std::unique_ptr<TEnginePluginHost> NewHost, uint8_t NewKind, const std::string& Path,
                bool ReadsLatency);
  // Reads the plugin's delay; a change sets Reconfigure.
  void PollLatency();
  // What the plugin was told last.
  TEnginePluginSettings Settings() const;
  bool LoadPayload(uint8_t StoredKind, TQuvaStream& Stream);
  bool LoadRawState(TQuvaStream& Stream);
  void WriteWetDry(TQuvaStream& Stream) const;
  // A new plugin starts with no channel state and no queued events.
  void ForgetMIDI();
};

// The block routines of the wrapper's Process, shared by both plugin kinds.
// Buffers is an array of Channels buffers of at least Frames samples.
namespace EnginePlugin {

// Replaces zeros, denormals, infinities and NaN by +0 in every buffer.
void FlushInputs(float* const* Buffers, int32_t Frames, int32_t Channels);
// A plugin with one input in a graph of two or more channels hears
// (channel 0 + channel 1) / 2 in channel 0.
void FoldMonoInput(float* const* Inputs, int32_t Frames, int32_t Channels);
// A plugin with one output in a graph of two or more channels: channel 1
// becomes a copy of channel 0.
void CopyMonoOutput(float* const* Outputs, int32_t Frames, int32_t Channels);
// Zeroes every output buffer.
void ZeroBuffers(float* const* Buffers, int32_t Frames, int32_t Channels);
// Adds and subtracts 1e-18 to every output sample (rounds denormals away).
void FlushOutputDenormals(float* const* Outputs, int32_t Frames, int32_t Channels);
// Output = output x (1 - Ratio) + input x Ratio, with Ratio clamped to 0..1
// in place first (NaN counts as 0: the plugin's output stays).
void BlendWetDry(float& Ratio, float* const* Inputs, float* const* Outputs, int32_t Frames, int32_t Channels);

} // namespace EnginePlugin
