// One plugin slot of the routing graph: a single interface over a VST library, a QVX library or a built-in QVX plugin.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/QuvaStream.h"
#include "plugins/QVX.h"

class TEngineTrack;
class TEngineVST;
class TEngineQVX;
class TEngineMIDIManager;
class TEngineMIDIEvent;
// Receives the MIDI events a plugin sends; Context is the owning operator.
using TEnginePluginMIDIOutputHandler = void (*)(void* Context, TEngineMIDIEvent* Event);

struct TEnginePluginParameter {
  std::string Name;  // at most 255 characters
  std::string Label; // at most 255 characters
  int32_t Minimum = 0;
  int32_t Maximum = 0;
};

// The plugin hosts (VST, QVX) are separate units that are not part of this
// build yet. Until they are, a slot can never load: every load reports false
// and leaves the slot unloaded, and the slot behaves exactly as one whose
// library is missing: audio passes through, parameters read 0, and the state it
// was given is kept and written back unchanged.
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

  // Host objects of the VST and QVX units; they join with the plugin hosts and
  // stay nil until then.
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

  // The plugin's MIDI manager joins with the tracker-to-MIDI unit; nil until then.
  TEngineMIDIManager* MIDIManager = nullptr;

  TEnginePluginMIDIOutputHandler OnMIDIOutput = nullptr;
  void* OnMIDIOutputContext = nullptr;

private:
  void ClearForLoad();
};
