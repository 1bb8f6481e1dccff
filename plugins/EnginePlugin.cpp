// The plugin slot: loading a QVX plugin (built-in or library) or a VST 2.x library into a host, its parameter table, configuration, MIDI delivery, block processing and the stored state.
#include "plugins/EnginePlugin.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/EngineFunctions.h"
#include "foundation/QuvaUtils.h"
#include "plugins/EngineQVX.h"
#include "plugins/EngineVST.h"

namespace {

void CopyBuffers(float* const* Inputs, float* const* Outputs, int32_t Frames, int32_t Channels) {
  if (Inputs == nullptr || Outputs == nullptr || Frames <= 0) return;
  for (int32_t C = 0; C < Channels; ++C)
    if (Inputs[C] != nullptr && Outputs[C] != nullptr && Inputs[C] != Outputs[C])
      std::memmove(Outputs[C], Inputs[C], static_cast<size_t>(Frames) * sizeof(float));
}

void WriteFloat(TQuvaStream& Stream, float Value) { Stream.WriteDWord(std::bit_cast<uint32_t>(Value)); }

int32_t BytesLeft(const TQuvaStream& Stream) { return Stream.GetSize() - Stream.GetPosition(); }

// Skips an int32 length and that many bytes; false (stream left where the
// length could not be trusted) for a negative length or one beyond the data.
bool SkipLengthAndBytes(TQuvaStream& Stream) {
  if (BytesLeft(Stream) < 4) return false;
  const int32_t Length = static_cast<int32_t>(Stream.ReadDWord());
  if (Length < 0 || Length > BytesLeft(Stream)) return false;
  Stream.Seek(Stream.GetPosition() + Length);
  return true;
}

// The handler every host of a slot reports the plugin's MIDI to.
void ForwardMIDIOutput(void* Context, TEngineMIDIEvent* Event) {
  auto* Slot = static_cast<TEnginePlugin*>(Context);
  if (Slot->OnMIDIOutput != nullptr) Slot->OnMIDIOutput(Slot->OnMIDIOutputContext, Event);
}

// A host of one kind, its plugin's MIDI reported to the slot.
template <typename THost>
std::unique_ptr<THost> NewHost(TEnginePlugin& Slot) {
  auto Host = std::make_unique<THost>();
  Host->OnMIDIEvent = &ForwardMIDIOutput;
  Host->OnMIDIEventContext = &Slot;
  return Host;
}

// An exception inside a load gives false, with the slot unloaded.
template <typename TLoad>
bool LoadCatching(TEnginePlugin& Slot, TLoad&& Load) {
  try {
    return Load();
  } catch (...) {
    Slot.Unload();
    return false;
  }
}

} // namespace

// ---------------------------------------------------------------------------
// Block routines

namespace EnginePlugin {

void FlushInputs(float* const* Buffers, int32_t Frames, int32_t Channels) {
  for (int32_t C = 0; C < Channels; ++C) {
    float* B = Buffers[C];
    for (int32_t I = 0; I < Frames; ++I) {
      const uint32_t Exponent = std::bit_cast<uint32_t>(B[I]) & 0x7F800000u;
      if (Exponent == 0 || Exponent == 0x7F800000u) B[I] = 0.0f;
    }
  }
}

void FoldMonoInput(float* const* Inputs, int32_t Frames, int32_t Channels) {
  if (Channels < 2) return;
  float* L = Inputs[0];
  const float* R = Inputs[1];
  for (int32_t I = 0; I < Frames; ++I) L[I] = (L[I] + R[I]) * 0.5f;
}

void ZeroBuffers(float* const* Buffers, int32_t Frames, int32_t Channels) {
  if (Buffers == nullptr || Frames <= 0) return;
  for (int32_t C = 0; C < Channels; ++C)
    if (Buffers[C] != nullptr) std::fill(Buffers[C], Buffers[C] + Frames, 0.0f);
}

void CopyMonoOutput(float* const* Outputs, int32_t Frames, int32_t Channels) {
  if (Channels < 2 || Outputs[0] == Outputs[1]) return;
  std::memcpy(Outputs[1], Outputs[0], static_cast<size_t>(std::max(Frames, 0)) * sizeof(float));
}

void FlushOutputDenormals(float* const* Outputs, int32_t Frames, int32_t Channels) {
  // Without fast-math the compiler keeps both operations: (x + t) - t is not x
  // in floating point, and that difference is what removes denormals.
  const float Tiny = 1e-18f;
  for (int32_t C = 0; C < Channels; ++C) {
    float* B = Outputs[C];
    for (int32_t I = 0; I < Frames; ++I) B[I] = (B[I] + Tiny) - Tiny;
  }
}

void BlendWetDry(float& Ratio, float* const* Inputs, float* const* Outputs, int32_t Frames, int32_t Channels) {
  if (!(Ratio >= 0.0f)) Ratio = 0.0f; // negative or NaN
  if (Ratio > 1.0f) Ratio = 1.0f;
  const float Wet = 1.0f - Ratio;
  const float Dry = Ratio;
  for (int32_t C = 0; C < Channels; ++C) {
    const float* In = Inputs[C];
    float* Out = Outputs[C];
    for (int32_t I = 0; I < Frames; ++I) Out[I] = Out[I] * Wet + In[I] * Dry;
  }
}

} // namespace EnginePlugin

// ---------------------------------------------------------------------------
// The slot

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
  VST = nullptr;
  QVX = nullptr;
  Host.reset(); // closes a VST plugin, unloads a QVX instance
  Kind = KindNone;
  Loaded = false;
  IsInstrument = false;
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

void TEnginePlugin::TakeHost(std::unique_ptr<TEnginePluginHost> NewHost, uint8_t NewKind, const std::string& Path,
                             bool ReadsLatency) {
  Host = std::move(NewHost);
  FileName = Path;
  UniqueID = Host->GetUniqueID();
  DisplayName = Host->GetDisplayName();
  if (DisplayName.empty() && !Path.empty()) DisplayName = QuvaUtils::ExtractFileName(Path);
  Host->GetParameterTable(Parameters);
  ParameterCount = static_cast<int32_t>(Parameters.size());
  IsInstrument = Host->IsInstrumentPlugin();
  Kind = NewKind;
  Loaded = true;
  if (!ReadsLatency) return; // a built-in plugin never reports a delay
  PollLatency();
  Reconfigure = true;
}

bool TEnginePlugin::LoadVST(const std::string& Path) {
  ClearForLoad();
  std::unique_ptr<TEngineVST> Opened = NewHost<TEngineVST>(*this);
  Opened->SetFileName(Path);
  Opened->Open();
  if (!Opened->Opened || Opened->Effect == nullptr) return false; // the host closes what it got
  Opened->SetProgram(0);
  // The ID's bytes lowest first spell "Scop": the plugin mixes its input back in.
  if (static_cast<uint32_t>(Opened->Effect->uniqueID) == 0x706F6353u) WetDryEnabled = true;
  VSTInputs.assign(static_cast<size_t>(std::max(Opened->NumInputs, 0)), nullptr);
  VSTOutputs.assign(static_cast<size_t>(std::max(Opened->NumOutputs, 0)), nullptr);
  Opened->AllNotesOff();
  VST = Opened.get();
  TakeHost(std::move(Opened), KindVST, Path, true);
  return true;
}

bool TEnginePlugin::LoadQVXFrom(const std::string& Path, TQVXCreateFunction CreateFunction) {
  ClearForLoad();
  std::unique_ptr<TEngineQVX> Made = NewHost<TEngineQVX>(*this);
  Made->FileName = Path;
  Made->CreateFunction = Path.empty() ? CreateFunction : nullptr;
  if (!Made->Load()) return false;
  QVX = Made.get();
  TakeHost(std::move(Made), KindQVX, Path, !Path.empty());
  return true;
}

bool TEnginePlugin::LoadQVX(const std::string& Path) {
  if (Path.empty()) {
    ClearForLoad();
    return false;
  }
  return LoadQVXFrom(Path, nullptr);
}

bool TEnginePlugin::LoadQVXInternal(TQVXCreateFunction CreateFunction) {
  return LoadQVXFrom(std::string(), CreateFunction);
}

void TEnginePlugin::ForgetMIDI() {
  MIDIManager->Reset();
  MIDIEvents.Clear();
}

bool TEnginePlugin::LoadFromFile(const std::string& Path) {
  LatencyFraction = 0;
  LatencySamples = 0;
  const bool Ok = LoadCatching(*this, [&] { return LoadQVX(Path) || LoadVST(Path); });
  if (!Ok) DisplayName = Path;
  FileName = Path;
  ForgetMIDI();
  return Ok;
}

bool TEnginePlugin::LoadInternal(TQVXCreateFunction CreateFunction) {
  if (CreateFunction == nullptr) return false;
  const bool Ok = LoadCatching(*this, [&] { return LoadQVXInternal(CreateFunction); });
  if (!Ok) DisplayName.clear();
  FileName.clear();
  ForgetMIDI();
  return Ok;
}

// ---------------------------------------------------------------------------
// State

void TEnginePlugin::WriteWetDry(TQuvaStream& Stream) const {
  WriteFloat(Stream, WetDryRatio);
  Stream.WriteByte(WetDryEnabled ? 1 : 0);
}

void TEnginePlugin::SaveState(TQuvaStream* Stream) {
  if (Stream == nullptr) return;
  if (Host != nullptr) {
    Stream->WriteByte(Host->StateKind());
    Host->SaveState(Stream);
  } else if (RawState.GetSize() == 0) {
    // Not loaded: a plugin that failed to load writes back exactly what it was given.
    Stream->Append(LoadedState);
    return;
  } else {
    Stream->WriteByte(StateKindRaw);
    Stream->WriteDWord(static_cast<uint32_t>(RawState.GetSize()));
    Stream->Append(RawState);
  }
  WriteWetDry(*Stream);
}

void TEnginePlugin::LoadState(TQuvaStream* Stream) {
  if (Stream == nullptr) return;
  const int32_t Was = Stream->GetPosition();
  LoadedState.Assign(*Stream);
  Stream->Seek(Was);
  if (Host == nullptr) return; // the copy is what SaveState writes back

  if (BytesLeft(*Stream) < 1) return;
  const uint8_t StoredKind = Stream->ReadByte();
  if (!LoadPayload(StoredKind, *Stream) || BytesLeft(*Stream) < 5) return;
  WetDryRatio = std::bit_cast<float>(Stream->ReadDWord());
  WetDryEnabled = Stream->ReadByte() != 0;
}

// Another kind's payload is stepped over: its length is stored in front of
// it, or follows from the VST layout.
bool TEnginePlugin::LoadPayload(uint8_t StoredKind, TQuvaStream& Stream) {
  if (StoredKind == Host->StateKind()) return Host->LoadState(&Stream);
  switch (StoredKind) {
  case StateKindQVX:
    return SkipLengthAndBytes(Stream);
  case StateKindVST:
    return EngineVST::SkipState(Stream);
  case StateKindRaw:
    return Host->TakesRawState() ? LoadRawState(Stream) : SkipLengthAndBytes(Stream);
  default:
    // An unknown kind: where the ratio and flag follow is not known.
    return false;
  }
}

bool TEnginePlugin::LoadRawState(TQuvaStream& Stream) {
  if (BytesLeft(Stream) < 4) return false;
  const int32_t Length = static_cast<int32_t>(Stream.ReadDWord());
  if (Length < 0 || Length > BytesLeft(Stream)) return false;
  TQuvaStream Raw;
  Raw.CopyFrom(Stream, Length);
  Raw.Seek(0);
  SetStateFromStream(&Raw);
  return true;
}

void TEnginePlugin::SetStateFromStream(TQuvaStream* Stream) {
  if (Stream == nullptr) return;
  const int32_t Was = Stream->GetPosition();
  RawState.Assign(*Stream);
  Stream->Seek(Was);
  if (Host != nullptr) Host->SetRawState(RawState.GetData(), RawState.GetSize());
}

// ---------------------------------------------------------------------------
// Configuration

TEnginePluginSettings TEnginePlugin::Settings() const {
  return TEnginePluginSettings{SampleRate, BlockSize, Tempo, TempoFraction, Channels};
}

void TEnginePlugin::PollLatency() {
  const uint64_t Latency = static_cast<uint64_t>(Host->GetLatency());
  const uint32_t Fraction = static_cast<uint32_t>(Latency);
  const int32_t Whole = static_cast<int32_t>(static_cast<uint32_t>(Latency >> 32));
  if (Fraction != LatencyFraction || Whole != LatencySamples) {
    LatencyFraction = Fraction;
    LatencySamples = Whole;
    Reconfigure = true;
  }
}

void TEnginePlugin::Configure(int32_t Rate, int32_t Block, int32_t NewTempo, int32_t NewTempoFraction,
                              int32_t NewChannels) {
  if (Host == nullptr) return;
  const TEnginePluginSettings Wanted{Rate, Block, NewTempo, NewTempoFraction, NewChannels};
  const bool DelayMayChange = Host->Configure(Settings(), Wanted);
  SampleRate = Rate;
  BlockSize = Block;
  Tempo = NewTempo;
  TempoFraction = NewTempoFraction;
  Channels = NewChannels;
  if (DelayMayChange) PollLatency();
}

void TEnginePlugin::Reset(int32_t Rate, int32_t Block, int32_t NewTempo, int32_t NewTempoFraction,
                          int32_t NewChannels) {
  MIDIManager->AllNotesOff(); // note-offs for the notes it holds as sounding
  Position = 0;
  if (Host == nullptr) return;
  Host->Reset();
  Configure(Rate, Block, NewTempo, NewTempoFraction, NewChannels);
  PollLatency();
  Host->FlushMIDIEvents();
  Host->Idle();
}

void TEnginePlugin::ChangeSampleRate(int32_t Rate) {
  if (Host == nullptr) return;
  Host->ChangeSampleRate(Rate);
  SampleRate = Rate;
}

// ---------------------------------------------------------------------------
// MIDI, parameters, idle

bool TEnginePlugin::TakesMIDI() const { return Host != nullptr && Host->TakesMIDI(); }

void TEnginePlugin::SendMIDIEvent(TEngineMIDIEvent* Event) {
  if (Event != nullptr && Host != nullptr) Host->SendMIDIEvent(*Event);
}

void TEnginePlugin::DeliverMIDIEvents() {
  if (MIDIEvents.GetCount() == 0) return;
  MIDIEvents.SortByTime();
  for (int32_t I = 0; I < MIDIEvents.GetCount(); ++I) SendMIDIEvent(MIDIEvents.Get(I));
  MIDIEvents.Clear();
}

float TEnginePlugin::GetParameter(int32_t Index) { return Host != nullptr ? Host->GetParameter(Index) : 0.0f; }

void TEnginePlugin::SetParameter(int32_t Index, float Value) {
  if (Host != nullptr) Host->SetParameter(Index, Value); // not loaded: sets nothing
}

int32_t TEnginePlugin::GetParameterMIDI(int32_t Index) {
  // Halves go to the even neighbour (the default rounding mode).
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(GetParameter(Index)) * 127.0));
}

void TEnginePlugin::Idle() {
  if (Host != nullptr) Host->Idle();
}

// ---------------------------------------------------------------------------
// Processing

void TEnginePlugin::Process(float* const* Inputs, float* const* Outputs, int32_t Frames, int32_t Rate,
                            int32_t InputCount, int32_t NewTempo, int32_t NewTempoFraction, int32_t Chans) {
  if (Inputs == nullptr || Outputs == nullptr || Frames <= 0 || Chans <= 0) return;
  if (Host == nullptr) {
    CopyBuffers(Inputs, Outputs, Frames, Chans);
    return;
  }
  DeliverMIDIEvents();
  EnginePlugin::FlushInputs(Inputs, Frames, Chans);
  // The plugin was told the largest block it will see; a longer one (never
  // from the graph, which sizes the slot first) is announced.
  Configure(Rate, std::max(BlockSize, Frames), NewTempo, NewTempoFraction, Chans);
  const TEnginePluginBlock Block{Inputs, Outputs, Frames, Chans, Rate, InputCount};
  if (Host->ProcessBlock(*this, Block) && WetDryEnabled)
    EnginePlugin::BlendWetDry(WetDryRatio, Inputs, Outputs, Frames, Chans);
  EngineFunctions::SetSSEDenormalMode();
}
