// The plugin slot: loading a QVX plugin (built-in or library) or a VST 2.x library, its parameter table, configuration, MIDI delivery, block processing and the stored state.
#include "plugins/EnginePlugin.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/EngineFunctions.h"
#include "foundation/QuvaUtils.h"
#include "platform/Clock.h"
#include "song/EngineTrack.h"

namespace {

// Parameter names and labels are kept to this many characters.
constexpr int32_t MaxParameterText = 255;

void CopyBuffers(float* const* Inputs, float* const* Outputs, int32_t Frames, int32_t Channels) {
  if (Inputs == nullptr || Outputs == nullptr || Frames <= 0) return;
  for (int32_t C = 0; C < Channels; ++C)
    if (Inputs[C] != nullptr && Outputs[C] != nullptr && Inputs[C] != Outputs[C])
      std::memmove(Outputs[C], Inputs[C], static_cast<size_t>(Frames) * sizeof(float));
}

void ZeroBuffers(float* const* Buffers, int32_t Frames, int32_t Channels) {
  if (Buffers == nullptr || Frames <= 0) return;
  for (int32_t C = 0; C < Channels; ++C)
    if (Buffers[C] != nullptr) std::fill(Buffers[C], Buffers[C] + Frames, 0.0f);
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

TEnginePlugin::TEnginePlugin() : VST(std::make_unique<TEngineVST>()), QVX(std::make_unique<TEngineQVX>()) {}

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
  if (VST->Opened || VST->Effect != nullptr) VST->Close();
  QVX->Unload();
  Kind = KindNone;
  Loaded = false;
  IsInstrument = false;
}

// Step 1 of every library load.
void TEnginePlugin::ClearForLoad() {
  if (Loaded || QVX->Loaded || VST->Effect != nullptr) Unload();
  UniqueID = 0;
  DisplayName.clear();
  FileName.clear();
  WetDryRatio = 0.0f;
  WetDryEnabled = false;
}

bool TEnginePlugin::LoadVST(const std::string& Path) {
  ClearForLoad();
  VST->OnMIDIEvent = &TEnginePlugin::QVXMIDIOutput;
  VST->OnMIDIEventContext = this;
  VST->SetFileName(Path);
  VST->Open();
  if (!VST->Opened || VST->Effect == nullptr) {
    VST->Close();
    return false;
  }
  VST->SetProgram(0);
  FileName = Path;
  UniqueID = VST->Effect->uniqueID;
  DisplayName = QuvaUtils::Trim(VST->GetEffectName());
  if (DisplayName.empty()) DisplayName = QuvaUtils::Trim(VST->GetProductString());
  if (DisplayName.empty()) DisplayName = QuvaUtils::ExtractFileName(Path);
  // The ID's bytes lowest first spell "Scop": the plugin mixes its input back in.
  if (static_cast<uint32_t>(UniqueID) == 0x706F6353u) WetDryEnabled = true;

  VSTInputs.assign(static_cast<size_t>(std::max(VST->NumInputs, 0)), nullptr);
  VSTOutputs.assign(static_cast<size_t>(std::max(VST->NumOutputs, 0)), nullptr);
  ParameterCount = VST->ParameterCount;
  Parameters.assign(static_cast<size_t>(ParameterCount), TEnginePluginParameter());
  for (int32_t I = 0; I < ParameterCount; ++I) {
    const TEngineVSTParameter& From = VST->Parameters[static_cast<size_t>(I)];
    TEnginePluginParameter& P = Parameters[static_cast<size_t>(I)];
    P.Name = From.Name;
    P.Label = From.Label;
    P.Minimum = From.Minimum;
    P.Maximum = From.Maximum;
  }

  Loaded = true;
  IsInstrument = VST->IsSynth;
  Kind = KindVST;
  VST->AllNotesOff();
  LatencyFraction = 0;
  LatencySamples = VST->Effect->initialDelay;
  Reconfigure = true;
  return true;
}

bool TEnginePlugin::VSTOpen() const {
  return Loaded && Kind == KindVST && VST->Opened && VST->Effect != nullptr;
}

void TEnginePlugin::QVXMIDIOutput(void* Context, TEngineMIDIEvent* Event) {
  auto* Slot = static_cast<TEnginePlugin*>(Context);
  if (Slot->OnMIDIOutput != nullptr) Slot->OnMIDIOutput(Slot->OnMIDIOutputContext, Event);
}

bool TEnginePlugin::LoadQVXFrom(const std::string& Path, TQVXCreateFunction CreateFunction) {
  ClearForLoad();
  QVX->OnMIDIEvent = &TEnginePlugin::QVXMIDIOutput;
  QVX->OnMIDIEventContext = this;
  QVX->FileName = Path;
  QVX->CreateFunction = Path.empty() ? CreateFunction : nullptr;
  if (!QVX->Load()) return false;

  TQVXInstance* R = QVX->Instance;
  FileName = Path;
  UniqueID = R->GetUniqueID(R);
  DisplayName = QVX->GetName();
  if (DisplayName.empty() && !Path.empty()) DisplayName = QuvaUtils::ExtractFileName(Path);

  const int32_t Count = std::max(R->GetNumParameters(R), 0);
  Parameters.assign(static_cast<size_t>(Count), TEnginePluginParameter());
  ParameterCount = Count;
  for (int32_t I = 0; I < Count; ++I) {
    TEnginePluginParameter& P = Parameters[static_cast<size_t>(I)];
    P.Name = QVX->GetParameterName(I, MaxParameterText);
    P.Label = QVX->GetParameterLabel(I, MaxParameterText);
    R->GetParameterRange(R, I, &P.Minimum, &P.Maximum);
  }

  IsInstrument = QVX->IsInstrument;
  Loaded = true;
  Kind = KindQVX;
  if (!Path.empty()) {
    // A built-in plugin never reports a delay; a library's is read at once.
    const uint64_t Latency = static_cast<uint64_t>(R->Latency);
    LatencyFraction = static_cast<uint32_t>(Latency);
    LatencySamples = static_cast<int32_t>(static_cast<uint32_t>(Latency >> 32));
    Reconfigure = true;
  }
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

bool TEnginePlugin::LoadFromFile(const std::string& Path) {
  LatencyFraction = 0;
  LatencySamples = 0;
  bool Ok = false;
  try {
    Ok = LoadQVX(Path);
    if (!Ok) Ok = LoadVST(Path);
  } catch (...) {
    Unload();
    Ok = false;
  }
  if (!Ok) DisplayName = Path;
  FileName = Path;
  // A new plugin starts with no channel state and no queued events.
  MIDIManager->Reset();
  MIDIEvents.Clear();
  return Ok;
}

bool TEnginePlugin::LoadInternal(TQVXCreateFunction CreateFunction) {
  if (CreateFunction == nullptr) return false;
  bool Ok = false;
  try {
    Ok = LoadQVXInternal(CreateFunction);
  } catch (...) {
    Unload();
    Ok = false;
  }
  if (!Ok) DisplayName.clear();
  FileName.clear();
  MIDIManager->Reset();
  MIDIEvents.Clear();
  return Ok;
}

// ---------------------------------------------------------------------------
// State

void TEnginePlugin::SaveState(TQuvaStream* Stream) {
  if (Stream == nullptr) return;
  if (Loaded && Kind == KindQVX) {
    Stream->WriteByte(StateKindQVX);
    QVX->SaveChunk(Stream);
    WriteFloat(*Stream, WetDryRatio);
    Stream->WriteByte(WetDryEnabled ? 1 : 0);
    return;
  }
  if (Loaded && Kind == KindVST) {
    Stream->WriteByte(StateKindVST);
    VST->SaveState(Stream);
    WriteFloat(*Stream, WetDryRatio);
    Stream->WriteByte(WetDryEnabled ? 1 : 0);
    return;
  }
  // Not loaded: a plugin that failed to load writes back exactly what it was given.
  if (RawState.GetSize() == 0) {
    Stream->Append(LoadedState);
    return;
  }
  Stream->WriteByte(StateKindRaw);
  Stream->WriteDWord(static_cast<uint32_t>(RawState.GetSize()));
  Stream->Append(RawState);
  WriteFloat(*Stream, WetDryRatio);
  Stream->WriteByte(WetDryEnabled ? 1 : 0);
}

void TEnginePlugin::LoadState(TQuvaStream* Stream) {
  if (Stream == nullptr) return;
  const int32_t Was = Stream->GetPosition();
  LoadedState.Assign(*Stream);
  Stream->Seek(Was);
  if (!Loaded) return; // the copy is what SaveState writes back

  if (BytesLeft(*Stream) < 1) return;
  const uint8_t StoredKind = Stream->ReadByte();
  bool PayloadRead = false;
  switch (StoredKind) {
  case StateKindQVX:
    // Another kind's payload is stepped over; its length is stored in front.
    PayloadRead = Kind == KindQVX ? QVX->LoadChunk(Stream) : SkipLengthAndBytes(*Stream);
    break;
  case StateKindVST:
    // The layout gives its own length; an unloaded VST host object reads
    // past it without handing anything to a plugin.
    PayloadRead = Kind == KindVST ? VST->LoadState(Stream) : TEngineVST().LoadState(Stream);
    break;
  case StateKindRaw:
    // Raw parameter lists reach only VST plugins; a QVX plugin ignores them.
    if (Kind == KindVST) {
      if (BytesLeft(*Stream) < 4) break;
      const int32_t Length = static_cast<int32_t>(Stream->ReadDWord());
      if (Length < 0 || Length > BytesLeft(*Stream)) break;
      TQuvaStream Raw;
      Raw.CopyFrom(*Stream, Length);
      Raw.Seek(0);
      SetStateFromStream(&Raw);
      PayloadRead = true;
    } else {
      PayloadRead = SkipLengthAndBytes(*Stream);
    }
    break;
  default:
    // An unknown kind: where the ratio and flag follow is not known.
    break;
  }
  if (!PayloadRead || BytesLeft(*Stream) < 5) return;
  WetDryRatio = std::bit_cast<float>(Stream->ReadDWord());
  WetDryEnabled = Stream->ReadByte() != 0;
}

void TEnginePlugin::SetStateFromStream(TQuvaStream* Stream) {
  if (Stream == nullptr) return;
  const int32_t Was = Stream->GetPosition();
  RawState.Assign(*Stream);
  Stream->Seek(Was);
  // A bank chunk or a list of parameter values reaches only a VST plugin;
  // QVX plugins ignore the list.
  if (!VSTOpen()) return;
  const int32_t Size = RawState.GetSize();
  const uint8_t* Data = RawState.GetData();
  if (Size >= 4 && std::memcmp(Data, "NvEf", 4) == 0) {
    // "NvEf" marks a bank chunk; the plugin gets the chunk it wrote, after
    // the marker.
    if (VST->UsesProgramChunks() && Size > 4) VST->SetChunk(Data + 4, Size - 4, false);
    return;
  }
  const int64_t Count = ParameterCount;
  int64_t At = Size < 4 * Count + 4 ? 0 : 4;
  for (int32_t I = 0; I < ParameterCount && At + 4 <= Size; ++I, At += 4) {
    uint32_t Bits = 0;
    std::memcpy(&Bits, Data + At, 4);
    VST->SetParameter(I, std::bit_cast<float>(Bits));
  }
}

// ---------------------------------------------------------------------------
// Configuration

void TEnginePlugin::PollLatency() {
  if (Kind == KindVST) {
    const int32_t Delay = VST->Effect != nullptr ? VST->Effect->initialDelay : 0;
    if (Delay != LatencySamples || LatencyFraction != 0) {
      LatencyFraction = 0;
      LatencySamples = Delay;
      Reconfigure = true;
    }
    return;
  }
  const uint64_t Latency = static_cast<uint64_t>(QVX->Instance->Latency);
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
  if (VSTOpen()) {
    if (Rate != SampleRate || Block != BlockSize || NewChannels != Channels) {
      // The plugin keeps the block size it was opened with: sub-blocks never exceed it.
      VST->MainsChanged(false);
      if (Rate != SampleRate) {
        VST->SetSampleRate(Rate);
        SampleRate = Rate;
      }
      BlockSize = Block;
      Channels = NewChannels;
      VST->MainsChanged(true);
    }
    if (NewTempo != Tempo || NewTempoFraction != TempoFraction) {
      VST->SetTempo(NewTempo, NewTempoFraction);
      Tempo = NewTempo;
      TempoFraction = NewTempoFraction;
    }
    PollLatency();
    return;
  }
  if (!Loaded || Kind != KindQVX || !QVX->Loaded) return;
  if (Rate == SampleRate && Block == BlockSize && NewTempo == Tempo && NewTempoFraction == TempoFraction &&
      NewChannels == Channels)
    return;
  TQVXInstance* R = QVX->Instance;
  EngineQVX::SetDefaultFPUControl();
  if (Rate != SampleRate) {
    R->SetSampleRate(R, Rate);
    SampleRate = Rate;
  }
  if (Block != BlockSize || NewChannels != Channels) {
    R->SetBufferSize(R, Block, NewChannels);
    BlockSize = Block;
    Channels = NewChannels;
  }
  if (NewTempo != Tempo || NewTempoFraction != TempoFraction) {
    R->SetTempo(R, NewTempo, NewTempoFraction);
    Tempo = NewTempo;
    TempoFraction = NewTempoFraction;
  }
  PollLatency();
}

void TEnginePlugin::Reset(int32_t Rate, int32_t Block, int32_t NewTempo, int32_t NewTempoFraction,
                          int32_t NewChannels) {
  MIDIManager->AllNotesOff(); // note-offs for the notes it holds as sounding
  Position = 0;
  if (VSTOpen()) {
    Configure(Rate, Block, NewTempo, NewTempoFraction, NewChannels);
    VST->AllNotesOff();
    PollLatency();
    VST->FlushMIDIEvents();
    VST->Idle();
    return;
  }
  if (!Loaded || Kind != KindQVX || !QVX->Loaded) return;
  TQVXInstance* R = QVX->Instance;
  EngineQVX::SetDefaultFPUControl();
  R->Reset(R);
  Configure(Rate, Block, NewTempo, NewTempoFraction, NewChannels);
  PollLatency();
  QVX->Idle();
}

void TEnginePlugin::ChangeSampleRate(int32_t Rate) {
  if (!Loaded) return;
  if (Kind == KindQVX && QVX->Loaded) {
    EngineQVX::SetDefaultFPUControl();
    QVX->Instance->SetSampleRate(QVX->Instance, Rate);
  } else if (VSTOpen()) {
    VST->MainsChanged(false);
    VST->SetSampleRate(Rate);
    VST->MainsChanged(true);
  }
  SampleRate = Rate;
}

// ---------------------------------------------------------------------------
// MIDI, parameters, idle

bool TEnginePlugin::TakesMIDI() const {
  if (Loaded && Kind == KindVST) return VST->ReceivesMIDI || IsInstrument;
  return Loaded && Kind == KindQVX && (QVX->ReceivesMIDI || QVX->IsInstrument);
}

void TEnginePlugin::SendMIDIEvent(TEngineMIDIEvent* Event) {
  if (Event == nullptr || !Loaded) return;
  if (Kind == KindQVX) QVX->SendMIDIEvent(*Event);
  else if (Kind == KindVST) VST->QueueMIDIEvent(*Event);
}

void TEnginePlugin::DeliverMIDIEvents() {
  if (MIDIEvents.GetCount() == 0) return;
  MIDIEvents.SortByTime();
  for (int32_t I = 0; I < MIDIEvents.GetCount(); ++I) SendMIDIEvent(MIDIEvents.Get(I));
  MIDIEvents.Clear();
}

float TEnginePlugin::GetParameter(int32_t Index) {
  if (Kind == KindVST) return VSTOpen() ? VST->GetParameter(Index) : 0.0f;
  if (!Loaded || Kind != KindQVX) return 0.0f;
  float Value = 0.0f;
  QVX->Instance->GetParameter(QVX->Instance, Index, &Value);
  return Value;
}

void TEnginePlugin::SetParameter(int32_t Index, float Value) {
  if (Kind == KindVST) {
    if (VSTOpen()) VST->SetParameter(Index, Value);
    return;
  }
  if (!Loaded || Kind != KindQVX) return; // not loaded: sets nothing
  QVX->Instance->SetParameter(QVX->Instance, Index, Value);
}

int32_t TEnginePlugin::GetParameterMIDI(int32_t Index) {
  // Halves go to the even neighbour (the default rounding mode).
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(GetParameter(Index)) * 127.0));
}

void TEnginePlugin::Idle() {
  if (Loaded && Kind == KindQVX && QVX->WantsIdle) QVX->Idle();
  else if (VSTOpen()) VST->Idle();
}

// ---------------------------------------------------------------------------
// Processing

void TEnginePlugin::Process(float* const* Inputs, float* const* Outputs, int32_t Frames, int32_t Rate,
                            int32_t InputCount, int32_t NewTempo, int32_t NewTempoFraction, int32_t Chans) {
  if (Inputs == nullptr || Outputs == nullptr || Frames <= 0 || Chans <= 0) return;
  if (!Loaded) {
    CopyBuffers(Inputs, Outputs, Frames, Chans);
    return;
  }
  DeliverMIDIEvents();
  EnginePlugin::FlushInputs(Inputs, Frames, Chans);
  if (Kind == KindQVX) {
    if (!QVX->Loaded) {
      CopyBuffers(Inputs, Outputs, Frames, Chans);
    } else {
      // The plugin was told the largest block it will see; a longer one
      // (never from the graph, which sizes the slot first) is announced.
      Configure(Rate, std::max(BlockSize, Frames), NewTempo, NewTempoFraction, Chans);
      if (InputCount >= 1 || !QVX->NeedsInput) {
        TQVXInstance* R = QVX->Instance;
        EngineQVX::SetDefaultFPUControl();
        R->Process(R, const_cast<float**>(Inputs), const_cast<float**>(Outputs), Frames, Chans);
        if (WetDryEnabled) EnginePlugin::BlendWetDry(WetDryRatio, Inputs, Outputs, Frames, Chans);
      } else {
        ZeroBuffers(Outputs, Frames, Chans);
      }
    }
  } else if (!VSTOpen()) {
    CopyBuffers(Inputs, Outputs, Frames, Chans);
  } else {
    ProcessVST(Inputs, Outputs, Frames, Rate, InputCount, NewTempo, NewTempoFraction, Chans);
  }
  EngineFunctions::SetSSEDenormalMode();
}

void TEnginePlugin::FillTimeInfo(int32_t Rate) {
  VST::VstTimeInfo& T = VST->TimeInfo;
  double SongTempo = Tempo + TempoFraction / 65536.0;
  int32_t Numerator = 1;
  bool Playing = false;
  if (Track != nullptr) {
    SongTempo = Track->PlayState().Tempo + Track->PlayState().TempoFraction / 65536.0;
    const int32_t RowsPerBeat = Track->PlayState().CurrentRowsPerBeat;
    const int32_t RowsPerMeasure = Track->HighlightMeasure;
    if (RowsPerBeat > 0 && RowsPerBeat < RowsPerMeasure) Numerator = std::max(RowsPerMeasure / RowsPerBeat, 1);
    Playing = Track->PlayState().Playing;
  }
  const double Seconds = Rate > 0 ? static_cast<double>(Position) / Rate : 0.0;
  T.samplePos = static_cast<double>(Position);
  T.sampleRate = Rate;
  T.nanoSeconds = static_cast<double>(Platform::GetTicks()) * 1000000.0;
  T.tempo = SongTempo;
  T.ppqPos = Seconds * SongTempo / 60.0;
  T.barStartPos = 0.0;
  T.cycleStartPos = 0.0;
  T.cycleEndPos = 0.0;
  T.timeSigNumerator = Numerator;
  T.timeSigDenominator = 4;
  T.smpteFrameRate = VST::kVstSmpte25fps;
  T.smpteOffset = static_cast<int32_t>(std::clamp(std::round(Seconds * 25.0 * 80.0), -2147483648.0, 2147483647.0));
  T.samplesToNextClock = 0;
  T.flags = VST::kVstNanosValid | VST::kVstPpqPosValid | VST::kVstTempoValid | VST::kVstTimeSigValid;
  if (Playing) T.flags |= VST::kVstTransportPlaying;
  if (Position == 0) T.flags |= VST::kVstTransportChanged;
}

void TEnginePlugin::ProcessVST(float* const* Inputs, float* const* Outputs, int32_t Frames, int32_t Rate,
                               int32_t InputCount, int32_t NewTempo, int32_t NewTempoFraction, int32_t Chans) {
  Configure(Rate, std::max(BlockSize, Frames), NewTempo, NewTempoFraction, Chans);
  VST->HostInputLatency = HostInputLatency;
  VST->HostOutputLatency = HostOutputLatency;
  VST->FlushMIDIEvents();

  if (InputCount == 0 && (VST->Flags & TEngineVST::FlagNoSoundInStop) != 0) {
    ZeroBuffers(Outputs, Frames, Chans);
    return;
  }
  const int32_t Ins = static_cast<int32_t>(VSTInputs.size());
  const int32_t Outs = static_cast<int32_t>(VSTOutputs.size());
  if (Ins == 1) EnginePlugin::FoldMonoInput(Inputs, Frames, Chans);
  // A plugin that only accumulates adds onto whatever its buffers hold: all
  // of them start from silence. One that replaces gets the channels from its
  // last pin onward cleared.
  const bool Replaces = VST->CanReplace();
  const int32_t FirstCleared = Replaces ? std::max(Outs - 1, 0) : 0;
  for (int32_t C = FirstCleared; C < Chans; ++C) std::fill(Outputs[C], Outputs[C] + Frames, 0.0f);

  for (int32_t Done = 0; Done < Frames;) {
    const int32_t Length = std::min(Frames - Done, 512);
    for (int32_t K = 0; K < Ins; ++K) VSTInputs[static_cast<size_t>(K)] = Inputs[K % Chans] + Done;
    for (int32_t K = 0; K < Outs; ++K) VSTOutputs[static_cast<size_t>(K)] = Outputs[K % Chans] + Done;
    FillTimeInfo(Rate);
    if (Replaces) VST->ProcessReplacing(VSTInputs.data(), VSTOutputs.data(), Length);
    else VST->Process(VSTInputs.data(), VSTOutputs.data(), Length);
    Position += Length;
    Done += Length;
  }

  if (Outs == 1) EnginePlugin::CopyMonoOutput(Outputs, Frames, Chans);
  EnginePlugin::FlushOutputDenormals(Outputs, Frames, Chans);
  if (WetDryEnabled) EnginePlugin::BlendWetDry(WetDryRatio, Inputs, Outputs, Frames, Chans);
}
