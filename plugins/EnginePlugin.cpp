// The plugin slot: identity, configuration values and stored state; loading waits for the plugin hosts.
#include "plugins/EnginePlugin.h"

#include <cmath>
#include <cstring>

TEnginePlugin::TEnginePlugin() = default;

TEnginePlugin::~TEnginePlugin() { Unload(); }

void TEnginePlugin::Unload() {
  VSTInputs.clear();
  VSTOutputs.clear();
  Position = 0;
  BlockSize = 0;
  SampleRate = 0;
  Channels = 0;
  Tempo = 0;
  TempoFraction = 0;
  ParameterCount = 0;
  Parameters.clear();
  UniqueID = 0;
  DisplayName.clear();
  FileName.clear();
  // A loaded slot would close its VST plugin or unload its QVX instance here;
  // without the hosts no slot is ever loaded.
  Kind = KindNone;
  Loaded = false;
}

// Step 1 of every library load.
void TEnginePlugin::ClearForLoad() {
  if (Loaded) Unload();
  UniqueID = 0;
  DisplayName.clear();
  FileName.clear();
  WetDryRatio = 0.0f;
  WetDryEnabled = false;
}

// The VST host is not part of this build: the library does not open.
bool TEnginePlugin::LoadVST(const std::string& Path) {
  (void)Path;
  ClearForLoad();
  return false;
}

// The QVX host is not part of this build: the library does not load.
bool TEnginePlugin::LoadQVX(const std::string& Path) {
  (void)Path;
  ClearForLoad();
  return false;
}

bool TEnginePlugin::LoadQVXInternal(TQVXCreateFunction CreateFunction) {
  (void)CreateFunction;
  ClearForLoad();
  return false;
}

bool TEnginePlugin::LoadFromFile(const std::string& Path) {
  LatencyFraction = 0;
  LatencySamples = 0;
  bool Ok = LoadQVX(Path);
  if (!Ok) Ok = LoadVST(Path);
  if (!Ok) DisplayName = Path;
  FileName = Path;
  // The MIDI manager's reset joins with the tracker-to-MIDI unit.
  return Ok;
}

bool TEnginePlugin::LoadInternal(TQVXCreateFunction CreateFunction) {
  if (CreateFunction == nullptr) return false;
  bool Ok = LoadQVXInternal(CreateFunction);
  if (!Ok) DisplayName.clear();
  FileName.clear();
  return Ok;
}

void TEnginePlugin::SaveState(TQuvaStream* Stream) {
  if (Stream == nullptr) return;
  // Only an unloaded slot exists without the hosts; it writes back what it was given.
  if (RawState.GetSize() == 0) {
    Stream->Append(LoadedState);
    return;
  }
  Stream->WriteByte(StateKindRaw);
  Stream->WriteDWord(static_cast<uint32_t>(RawState.GetSize()));
  Stream->Append(RawState);
  uint32_t Bits = 0;
  std::memcpy(&Bits, &WetDryRatio, sizeof(Bits));
  Stream->WriteDWord(Bits);
  Stream->WriteByte(WetDryEnabled ? 1 : 0);
}

void TEnginePlugin::LoadState(TQuvaStream* Stream) {
  if (Stream == nullptr) return;
  int32_t Was = Stream->GetPosition();
  LoadedState.Assign(*Stream);
  Stream->Seek(Was);
  // A loaded slot would now hand the payload to its plugin; without the hosts
  // the copy is what SaveState writes back.
}

void TEnginePlugin::SetStateFromStream(TQuvaStream* Stream) {
  if (Stream == nullptr) return;
  int32_t Was = Stream->GetPosition();
  RawState.Assign(*Stream);
  Stream->Seek(Was);
  // Parameter values or a bank chunk reach only a loaded plugin.
}

void TEnginePlugin::Configure(int32_t Rate, int32_t Block, int32_t NewTempo, int32_t NewTempoFraction,
                              int32_t NewChannels) {
  // Only a loaded plugin is configured.
  (void)Rate;
  (void)Block;
  (void)NewTempo;
  (void)NewTempoFraction;
  (void)NewChannels;
}

void TEnginePlugin::Reset(int32_t Rate, int32_t Block, int32_t NewTempo, int32_t NewTempoFraction,
                          int32_t NewChannels) {
  Position = 0;
  if (Loaded) Configure(Rate, Block, NewTempo, NewTempoFraction, NewChannels);
}

void TEnginePlugin::SendMIDIEvent(TEngineMIDIEvent* Event) {
  // Only a loaded plugin takes MIDI.
  (void)Event;
}

void TEnginePlugin::DeliverMIDIEvents() {
  // The slot's MIDI list joins with the tracker-to-MIDI unit; nothing is queued before.
}

float TEnginePlugin::GetParameter(int32_t Index) {
  (void)Index;
  return 0.0f; // not loaded
}

void TEnginePlugin::SetParameter(int32_t Index, float Value) {
  (void)Index;
  (void)Value; // not loaded: sets nothing
}

int32_t TEnginePlugin::GetParameterMIDI(int32_t Index) {
  // Halves go to the even neighbour (the default rounding mode).
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(GetParameter(Index)) * 127.0));
}

void TEnginePlugin::Idle() {}

void TEnginePlugin::Process(float* const* Inputs, float* const* Outputs, int32_t Frames, int32_t Rate,
                            int32_t InputCount, int32_t NewTempo, int32_t NewTempoFraction, int32_t Chans) {
  (void)Rate;
  (void)InputCount;
  (void)NewTempo;
  (void)NewTempoFraction;
  // Not loaded: the audio passes through.
  if (Inputs == nullptr || Outputs == nullptr || Frames <= 0) return;
  for (int32_t C = 0; C < Chans; ++C) {
    if (Inputs[C] != nullptr && Outputs[C] != nullptr && Inputs[C] != Outputs[C])
      std::memmove(Outputs[C], Inputs[C], static_cast<size_t>(Frames) * sizeof(float));
  }
}
