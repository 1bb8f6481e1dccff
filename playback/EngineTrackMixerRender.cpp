// The track mixer's render loop: a block cut into segments at ticks and due plugin events, the graph run over each, the global volume, gain and meters.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "foundation/EngineTypes.h"
#include "playback/EngineMIDIManager.h"
#include "playback/EngineTrackMixer.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineMIDIEvent.h"
#include "song/EngineTrack.h"

namespace {

// A tick shorter than this fraction of a frame is not worth another tick at
// the same boundary.
constexpr uint64_t SmallestTickFraction = uint64_t(1) << 16; // 2^-16 in 32.32

// Four sign-stripped bit patterns of floats: non-negative as signed
// integers, in the order of the floats they hold.
using TPatterns = int32_t __attribute__((vector_size(16)));

inline TPatterns Magnitudes(__m128 Values) {
  return reinterpret_cast<TPatterns>(_mm_castps_si128(Values)) & 0x7FFFFFFF;
}

// The larger of two sets of patterns, lane by lane: a comparison and a
// select with SSE2, one instruction where SSE4.1 has a signed maximum. The
// peak passes below are compiled for both (the Body routines are inlined
// into a plain and an SSE4.1 entry point).
inline TPatterns LargerPattern(TPatterns A, TPatterns B) { return A > B ? A : B; }

float LargestLane(TPatterns Lanes) {
  alignas(16) uint32_t Four[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(Four), reinterpret_cast<__m128i>(Lanes));
  return std::bit_cast<float>(std::max(std::max(Four[0], Four[1]), std::max(Four[2], Four[3])));
}

float LargerMagnitude(float Largest, float Value) {
  return std::bit_cast<float>(
      std::max(std::bit_cast<uint32_t>(Largest), std::bit_cast<uint32_t>(Value) & 0x7FFFFFFFu));
}

// The largest magnitude of Count values (compared as sign-stripped bit
// patterns, the order of non-negative floats), eight at a time in two
// independent sets of lanes. Product (I) gives the four values from I on
// (and, for a pass that writes, stores them).
template <typename TProduct, typename TOne>
[[gnu::always_inline]] inline float PeakBody(int32_t Count, TProduct Product, TOne One) {
  TPatterns Lanes0 = {0, 0, 0, 0};
  TPatterns Lanes1 = {0, 0, 0, 0};
  int32_t I = 0;
  for (; I + 8 <= Count; I += 8) {
    Lanes0 = LargerPattern(Magnitudes(Product(I)), Lanes0);
    Lanes1 = LargerPattern(Magnitudes(Product(I + 4)), Lanes1);
  }
  float Largest = LargestLane(LargerPattern(Lanes0, Lanes1));
  for (; I < Count; ++I) Largest = LargerMagnitude(Largest, One(I));
  return Largest;
}

[[gnu::always_inline]] inline float PeakOfBody(const float* Samples, int32_t Count) {
  return PeakBody(
      Count, [=](int32_t I) { return _mm_loadu_ps(Samples + I); }, [=](int32_t I) { return Samples[I]; });
}

// Destination[i] = Source[i] * Factors[i] (the products of MultiplyBuffersSSE),
// and the largest magnitude of the products as PeakOf measures it, in one pass.
[[gnu::always_inline]] inline float MultiplyBuffersPeakBody(float* Destination, const float* Source,
                                                            const float* Factors, int32_t Count) {
  return PeakBody(
      Count,
      [=](int32_t I) {
        const __m128 P = _mm_mul_ps(_mm_loadu_ps(Source + I), _mm_loadu_ps(Factors + I));
        _mm_storeu_ps(Destination + I, P);
        return P;
      },
      [=](int32_t I) { return Destination[I] = Source[I] * Factors[I]; });
}

// MultiplyBuffersPeakBody with every factor Factor.
[[gnu::always_inline]] inline float ScaleBufferPeakBody(float* Destination, const float* Source, float Factor,
                                                        int32_t Count) {
  const __m128 F = _mm_set1_ps(Factor);
  return PeakBody(
      Count,
      [=](int32_t I) {
        const __m128 P = _mm_mul_ps(_mm_loadu_ps(Source + I), F);
        _mm_storeu_ps(Destination + I, P);
        return P;
      },
      [=](int32_t I) { return Destination[I] = Source[I] * Factor; });
}

#define OMBRI_SSE41 __attribute__((target("sse4.1")))
OMBRI_SSE41 float PeakOf41(const float* Samples, int32_t Count) { return PeakOfBody(Samples, Count); }
OMBRI_SSE41 float MultiplyBuffersPeak41(float* Destination, const float* Source, const float* Factors,
                                        int32_t Count) {
  return MultiplyBuffersPeakBody(Destination, Source, Factors, Count);
}
OMBRI_SSE41 float ScaleBufferPeak41(float* Destination, const float* Source, float Factor, int32_t Count) {
  return ScaleBufferPeakBody(Destination, Source, Factor, Count);
}
#undef OMBRI_SSE41

const bool HasSSE41 = __builtin_cpu_supports("sse4.1");

float PeakOf(const float* Samples, int32_t Count) {
  return HasSSE41 ? PeakOf41(Samples, Count) : PeakOfBody(Samples, Count);
}

float MultiplyBuffersPeakSSE(float* Destination, const float* Source, const float* Factors, int32_t Count) {
  return HasSSE41 ? MultiplyBuffersPeak41(Destination, Source, Factors, Count)
                  : MultiplyBuffersPeakBody(Destination, Source, Factors, Count);
}

float ScaleBufferPeakSSE(float* Destination, const float* Source, float Factor, int32_t Count) {
  return HasSSE41 ? ScaleBufferPeak41(Destination, Source, Factor, Count)
                  : ScaleBufferPeakBody(Destination, Source, Factor, Count);
}

// Destination[i] = Source[i] * Factor, the products of MultiplyBuffers with
// every factor Factor.
void ScaleInto(float* Destination, const float* Source, float Factor, int32_t Count) {
  int32_t I = 0;
  if (EngineTypes::CPUSSE) {
    const __m128 F = _mm_set1_ps(Factor);
    for (; I + 8 <= Count; I += 8) {
      _mm_storeu_ps(Destination + I, _mm_mul_ps(_mm_loadu_ps(Source + I), F));
      _mm_storeu_ps(Destination + I + 4, _mm_mul_ps(_mm_loadu_ps(Source + I + 4), F));
    }
  }
  for (; I < Count; ++I) Destination[I] = Source[I] * Factor;
}

void ScaleBuffer(float* Buffer, int32_t Count, float Factor) {
  for (int32_t I = 0; I < Count; ++I) Buffer[I] = Buffer[I] * Factor + 1e-24f;
}

void MultiplyBuffers(float* Destination, const float* Source, const float* Factors, int32_t Count) {
  if (EngineTypes::CPUSSE) {
    EngineFunctions::MultiplyBuffersSSE(Destination, Source, Factors, Count);
    return;
  }
  for (int32_t I = 0; I < Count; ++I) Destination[I] = Source[I] * Factors[I];
}

} // namespace

bool TEngineTrackMixer::FillBuffer(uint8_t* Destination, TEngineTrackMixerBlockInfo* Block) {
  Render(BufferLength, Block);
  ConvertOutput(Destination, BufferLength);
  return true;
}

bool TEngineTrackMixer::RenderBlock(TEngineTrackMixerBlockInfo* Block) {
  Render(BufferLength, Block);
  return true;
}

void TEngineTrackMixer::Render(int32_t Count, TEngineTrackMixerBlockInfo* Block) {
  Count = std::clamp(Count, 0, BufferLength);
  EngineFunctions::SetSSEDenormalMode();
  InternalChannels = static_cast<uint8_t>(std::clamp(static_cast<int32_t>(InternalChannels), 2, MaxInternalChannels));
  const int32_t Channels = InternalChannels;
  // Only a change of InternalChannels from outside, without UpdateFormat,
  // leaves a buffer short.
  for (int32_t I = 0; I < Channels; ++I)
    if (Buffers[static_cast<size_t>(I)].size() < static_cast<size_t>(BufferLength))
      Buffers[static_cast<size_t>(I)].assign(static_cast<size_t>(BufferLength), 0.0f);
  float* Cursors[MaxInternalChannels] = {};
  for (int32_t I = 0; I < Channels; ++I) {
    Cursors[I] = Buffers[static_cast<size_t>(I)].data();
    std::memset(Cursors[I], 0, sizeof(float) * static_cast<size_t>(BufferLength));
  }
  // Without a song there is nothing to tick: the block is silence.
  if (Track == nullptr) {
    Rendered.store(true, std::memory_order_release);
    return;
  }

  TEngineTrack& Song = *Track;
  TEngineModularManager& Graph = *Song.ModularManager;
  Song.Mixer = this;
  Song.MixerBlockSize = BufferLength;
  Song.SetMixingRate(SampleRate);
  Graph.SetBufferSize(BufferLength, Channels);
  Graph.MasterRender = &TEngineTrackMixer::MasterRenderCallback;
  Graph.MasterRenderContext = this;
  Graph.ChannelRender = &TEngineTrackMixer::ChannelRenderCallback;
  Graph.ChannelRenderContext = this;
  if (Graph.SampleRate != SampleRate) Graph.SetSampleRate(SampleRate);
  Graph.Tempo = Song.Tempo;
  Graph.TempoFraction = Song.TempoFraction;

  float BlockPeakLeft = 0.0f;
  float BlockPeakRight = 0.0f;
  if (Block != nullptr) {
    ReleaseBlockSnapshots(*Block);
    Block->Playing = Song.Playing ? 1 : 0;
    Block->SongEnded = Song.SongEnded ? 1 : 0;
    RecordingBlock = true;
    BackgroundSweepDue = true;
    AddSnapshot(0);
  }
  MIDIManager->GetEvents().Clear();

  const float BlockGain = Gain * static_cast<float>(Song.MixingVolume) / 128.0f;
  // The SSE path folds the gain into the global volume factors of each
  // segment, saving a pass over every channel; the plain one scales after.
  const bool Scale = BlockGain != 1.0f && !EngineTypes::CPUSSE;
  SegmentGain = EngineTypes::CPUSSE ? BlockGain : 1.0f;
  const bool Meters = MetersEnabled != 0 && OutputMetersEnabled != 0;
  // On the SSE path the segment measures its output peaks as it writes them.
  SegmentPeaksWanted = Meters && !Scale && EngineTypes::CPUSSE;

  int32_t Position = 0;
  while (Position < Count) {
    Graph.SetPosition(RenderedFrames.load(std::memory_order_relaxed));
    if (TickFramesLeft == 0) {
      do {
        Graph.Tempo = Song.Tempo;
        Graph.TempoFraction = Song.TempoFraction;
        Graph.InvalidateAll();
        ProcessTick();
      } while (TickFramesLeft == 0 && Song.SamplesPerTickFraction >= SmallestTickFraction);
      // The song makes every tick at least a frame long; should one still be
      // empty, it lasts a frame rather than stalling the block.
      if (TickFramesLeft == 0) TickFramesLeft = 1;
      if (Graph.FinalOut != nullptr) Graph.FinalOut->GetMIDIEvents().Clear();
      if (Block != nullptr) AddSnapshot(Position);
    }
    const int32_t Frames = RenderSegment(Position, TickFramesLeft, Cursors, Count);
    if (Frames <= 0) break;
    if (Scale)
      for (int32_t I = 0; I < Channels; ++I) ScaleBuffer(Buffers[static_cast<size_t>(I)].data() + Position, Frames, BlockGain);
    PeakLeft = 0.0f;
    PeakRight = 0.0f;
    if (Meters) {
      PeakLeft = SegmentPeaksWanted ? SegmentPeaks[0] : PeakOf(Buffers[0].data() + Position, Frames);
      PeakRight = SegmentPeaksWanted ? SegmentPeaks[1] : PeakOf(Buffers[1].data() + Position, Frames);
      BlockPeakLeft = std::max(BlockPeakLeft, PeakLeft);
      BlockPeakRight = std::max(BlockPeakRight, PeakRight);
    }
    RenderedFrames.fetch_add(Frames, std::memory_order_acq_rel);
    Position += Frames;
  }

  if (Graph.FinalOut != nullptr) Graph.FinalOut->GetMIDIEvents().Clear();
  Graph.QueueMIDIOut();
  if (Block != nullptr) {
    if (Count >= 1) AddSnapshot(Count - 1);
    HandOverSnapshots(*Block, Count);
    Block->PeakLeft = BlockPeakLeft;
    Block->PeakRight = BlockPeakRight;
  }
  SegmentPeaksWanted = false;
  Rendered.store(true, std::memory_order_release);
}

void TEngineTrackMixer::ProcessTick() {
  if (Track == nullptr) return;
  TEngineTrack& Song = *Track;
  Song.MaxVoices = MaxChannelsToMix;
  Song.SoloChannel = SoloChannel;
  Song.SoloInstrument = SoloInstrument;
  Song.SoloSample = SoloSample;
  Song.Tick();
  Tempo = Song.Tempo;
  Song.UpdateSamplesPerTick();
  // Ticks last whole frames; the fractions carried add a frame whenever they
  // reach one.
  TickFraction += static_cast<int64_t>(Song.SamplesPerTickFraction & 0xFFFFFFFFu);
  TickFrames = Song.SamplesPerTick;
  if ((TickFraction >> 32) != 0) {
    TickFrames += TickFraction >> 32;
    TickFraction &= 0xFFFFFFFF;
  }
  TickFramesLeft = std::max<int64_t>(TickFrames, 0);
}

int32_t TEngineTrackMixer::RenderSegment(int32_t Position, int64_t Left, float** Cursors, int32_t Count) {
  int64_t Frames = std::min<int64_t>(Left, Position > Count ? 0 : Count - Position);
  if (Frames <= 0) return 0;
  TEngineTrack& Song = *Track;
  TEngineModularManager& Graph = *Song.ModularManager;

  // Events due now are set before the segment; the segment ends at the next.
  while (Song.GetNextPluginEventTime() <= 0) {
    TEngineModularPluginOperator* Operator = nullptr;
    int32_t Parameter = 0;
    float Value = 0.0f;
    if (!Song.PopPluginEvent(Operator, Parameter, Value)) break;
    if (Operator != nullptr && Operator->Plugin) Operator->Plugin->SetParameter(Parameter, Value);
  }
  Frames = std::min(Frames, Song.GetNextPluginEventTime());
  Song.ShiftPluginEventTimes(Frames);
  const int32_t N = static_cast<int32_t>(Frames);
  TickFramesLeft -= N;
  MixedVoices.store(0, std::memory_order_relaxed);

  Graph.ProcessBlock(N);

  // The global volume, one factor per frame, delayed as much as the graph
  // delays the sound.
  float Current = Song.GlobalVolumeCurrent;
  float Step = Song.GlobalVolumeStep;
  const float Target = Song.GlobalVolumeTarget;
  float* Ramp = VolumeRamp.data();
  // Without a ramp or a delay every frame has the same factor: the output
  // takes it as one number (the same products).
  const bool Steady = Latency <= 0 && Step == 0.0f;
  const float SteadyFactor = Current * SegmentGain;
  if (Steady) {
    std::fill(Ramp, Ramp + N, SteadyFactor);
  } else if (Latency <= 0) {
    for (int32_t I = 0; I < N; ++I) {
      if (Step != 0.0f) Current += Step;
      Ramp[I] = Current * SegmentGain;
    }
  } else {
    if (static_cast<int64_t>(VolumeDelayLine.size()) <= Latency) {
      const uint32_t Length = EngineFunctions::NextPowerOfTwo(
          static_cast<uint32_t>(std::min<int64_t>(Latency + 1, int64_t(1) << 30)));
      VolumeDelayLine.assign(Length, 0.0f);
      VolumeDelayPosition = 0;
      VolumeDelayMask = static_cast<int32_t>(Length - 1);
    }
    const int64_t Delay = Latency;
    for (int32_t I = 0; I < N; ++I) {
      if (Step != 0.0f) Current += Step;
      VolumeDelayLine[static_cast<size_t>((VolumeDelayPosition + Delay) & VolumeDelayMask)] = Current;
      Ramp[I] = VolumeDelayLine[static_cast<size_t>(VolumeDelayPosition & VolumeDelayMask)] * SegmentGain;
      VolumeDelayPosition = (VolumeDelayPosition + 1) & VolumeDelayMask;
    }
  }
  if (Current != 1.0f && Step != 0.0f) {
    const auto Bits = [](float X) { return std::bit_cast<int32_t>(X); };
    if ((Step > 0.0f && Bits(Current) > Bits(Target)) || (Step < 0.0f && Bits(Current) < Bits(Target))) {
      Current = Target;
      Step = 0.0f;
    }
  }
  Song.GlobalVolumeCurrent = Current;
  Song.GlobalVolumeStep = Step;
  Song.GlobalVolumeTarget = Target;

  // The graph's final output, times the global volume, into the block.
  const TEngineModularBuffers* Out = Graph.FinalOut != nullptr ? &Graph.FinalOut->OutputBuffers : nullptr;
  for (int32_t I = 0; I < InternalChannels; ++I) {
    const bool Source = Out != nullptr && I < Out->Channels && Out->Frames >= N;
    if (SegmentPeaksWanted && I < 2)
      SegmentPeaks[I] = !Source ? 0.0f
                        : Steady ? ScaleBufferPeakSSE(Cursors[I], Out->Get()[I], SteadyFactor, N)
                                 : MultiplyBuffersPeakSSE(Cursors[I], Out->Get()[I], Ramp, N);
    else if (Source && Steady)
      ScaleInto(Cursors[I], Out->Get()[I], SteadyFactor, N);
    else if (Source)
      MultiplyBuffers(Cursors[I], Out->Get()[I], Ramp, N);
    if (!Source) std::memset(Cursors[I], 0, sizeof(float) * static_cast<size_t>(N));
    Cursors[I] += N;
  }
  return N;
}
