// The track mixer object: creation, reset, block length and output format.
#include "playback/EngineTrackMixer.h"

#include <algorithm>

#include "foundation/EngineTypes.h"
#include "playback/EngineMIDIManager.h"
#include "playback/EngineTrackMixerInstance.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineTrack.h"

// The song gets the tracker-to-MIDI translation unless it was given another.
TEngineTrackMixer::TEngineTrackMixer(TEngineTrack* Track) : Track(Track) {
  // The routine set and the workers must exist before SetBufferLength below, because UpdateFormat
  // hands the block length on to each of them.
  Instance = std::make_unique<TEngineTrackMixerInstance>(this);
  MIDIManager = std::make_unique<TEngineMIDIManager>();
  if (Track != nullptr && Track->MIDITranslator == nullptr) Track->MIDITranslator = &EngineMIDIManager::Translator();
  BufferLength = DefaultBufferLength;
  // One worker fewer than there are processors, since the calling thread mixes parts of a shared
  // call itself.
  CreateWorkers(EngineTypes::ProcessorCount - 1);
  SetBufferLength(DefaultBufferLength);
  Reset();
  if (Track != nullptr) Track->SetMixingRate(SampleRate);
}

TEngineTrackMixer::~TEngineTrackMixer() {
  FreeSnapshotList(HeardSnapshots);
  FreeSnapshotList(PendingSnapshots);
  FreeSnapshotList(FreeSnapshots);
  HeardSnapshots = HeardSnapshotsTail = PendingSnapshots = PendingSnapshotsTail = FreeSnapshots = nullptr;
  StopWorkers();
  // The song's pointer is cleared only while it still names this mixer, so another mixer set there
  // stays in place.
  if (Track != nullptr && Track->Mixer == this) Track->Mixer = nullptr;
}

void TEngineTrackMixer::Reset() {
  TickFrames = 0;
  TickFramesLeft = 0;
  Tempo = 125;
  ResetGeneration.store(0, std::memory_order_relaxed);
  PeakLeft = 0.0f;
  PeakRight = 0.0f;
  ResetPosition();
}

// The generation is counted up last, with release order: a thread that acquires the new number
// also sees the position and the Rendered flag already cleared.
void TEngineTrackMixer::ResetPosition() {
  RenderedFrames.store(0, std::memory_order_release);
  Rendered.store(false, std::memory_order_release);
  ResetGeneration.fetch_add(1, std::memory_order_acq_rel);
}

void TEngineTrackMixer::SetBufferLength(int32_t Frames) {
  BufferLength = std::clamp(Frames, 1, MaxBufferLength);
  UpdateFormat();
}

int32_t TEngineTrackMixer::GetSampleBytes() const {
  if (FloatOutput) return 4;
  // Rounds up to whole bytes: 16 bits give (16 + 7) / 8 = 2, 24 bits give 31 / 8 = 3.
  return std::clamp((static_cast<int32_t>(Bits) + 7) / 8, 0, 4);
}

int32_t TEngineTrackMixer::BufferedChannels() const {
  // Never below two, because ConvertOutput reads buffers 0 and 1 even for mono output.
  return std::clamp(static_cast<int32_t>(InternalChannels), 2, MaxInternalChannels);
}

void TEngineTrackMixer::SizeChannelBuffers() {
  const int32_t Channels = BufferedChannels();
  for (int32_t I = 0; I < MaxInternalChannels; ++I) {
    std::vector<float>& Buffer = Buffers[static_cast<size_t>(I)];
    // Swapping with an empty vector gives the memory back, where clear would keep the capacity.
    if (I < Channels) Buffer.assign(static_cast<size_t>(BufferLength), 0.0f);
    else std::vector<float>().swap(Buffer);
  }
}

void TEngineTrackMixer::UpdateFormat() {
  // The conversion knows one float format: a configured 64- or 80-bit float
  // depth is served as 32-bit float, and no integer format is wider than 32.
  if (FloatOutput || Bits > 32) Bits = 32;
  // The limited count is written back so that the workers and the graph below get the number of
  // buffers really sized.
  InternalChannels = static_cast<uint8_t>(BufferedChannels());
  SizeChannelBuffers();
  VolumeRamp.assign(static_cast<size_t>(BufferLength), 0.0f);
  EngineFunctions::InitQuantizer(Bits, Dithering, Quantizer, 0.5f);
  // Needs Bits already settled above. With the defaults this is 8192 x 2 x 2 = 32768 bytes.
  OutputBytes = BufferLength * static_cast<int32_t>(OutputChannels) * GetSampleBytes();
  OutputData.assign(static_cast<size_t>(OutputBytes), 0);
  if (Instance) Instance->SetBufferLength(BufferLength);
  for (auto& Worker : Workers) Worker->SetBufferFormat(BufferLength, InternalChannels);
  if (Track == nullptr) return;
  Track->MixerBlockSize = BufferLength;
  if (Track->ModularManager) Track->ModularManager->SetBufferSize(BufferLength, InternalChannels);
}
