// Voice mixing: the graph's two render callbacks, one voice through its routine chain segment by segment, loop boundaries, and the voice peaks.
#include <algorithm>
#include <cmath>

#include <xmmintrin.h>

#include "foundation/EngineTypes.h"
#include "playback/EngineChannel.h"
#include "playback/EngineClickRemoval.h"
#include "playback/EngineTrackMixer.h"
#include "playback/EngineTrackMixerInstance.h"
#include "playback/fastsinc/EngineTrackMixerResamplerFastSINC.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"

namespace {

// The upper 32 bits hold whole frames and the lower 32 the fraction: 1.5 frames is 0x180000000,
// and a shift right by 32 gives the frame index.
constexpr int64_t One = int64_t(1) << 32; // one frame in 32.32

// The float values the resamplers read for the voice's next Count frames, or
// nil when the render copy does not hold the whole sample (it was not prepared
// for it). The sample lowers Count to the frames it serves from one block.
const float* SourceOf(const TEngineChannel& Voice, int32_t& Count) {
  // MixSample is dereferenced unchecked; MixVoice calls this only where it has tested the pointer.
  const TEngineSample& Sample = *Voice.MixSample;
  const TEngineSampleRenderBlock* Copy = &Sample.RenderData;
  // The order is a priority: the copy for after the sustain loop, then the loop copy, then the
  // sustain copy. A flag whose copy does not exist falls through, in the end to the plain render
  // data.
  if (Voice.UsePostSustainCopy && Sample.SustainLoopRenderData) Copy = &Sample.SustainLoopRenderData;
  else if (Voice.UseLoopCopy && Sample.LoopRenderData) Copy = &Sample.LoopRenderData;
  else if (Voice.SustainLoopOn && Sample.SustainRenderData) Copy = &Sample.SustainRenderData;
  // Count is passed on by reference, so after this call the caller must mix, advance and subtract
  // the lowered value, not the one it asked for.
  return Sample.RenderSource(*Copy, Voice.Position, Voice.Increment, Count);
}

} // namespace

// ---------------------------------------------------------------------------
// The graph's callbacks

void TEngineTrackMixer::MasterRenderCallback(void* Context, float* const* Buffers, TEngineClickRemoval* ClickRemoval,
                                             int32_t Frames) {
  // The cast from void* is unchecked, so the Context registered with this callback must be a
  // TEngineTrackMixer pointer.
  static_cast<TEngineTrackMixer*>(Context)->MixChannels(Buffers, ClickRemoval, Frames);
}

void TEngineTrackMixer::ChannelRenderCallback(void* Context, TEngineChannel* Channel, float* const* Buffers,
                                              int32_t Frames, TEngineClickRemoval* ClickRemoval,
                                              TEngineTrackMixerInstance* MixerInstance) {
  static_cast<TEngineTrackMixer*>(Context)->MixChannelTree(Channel, Buffers, Frames, ClickRemoval, MixerInstance);
}

void TEngineTrackMixer::MixChannels(float* const* Buffers, TEngineClickRemoval* ClickRemoval, int32_t Frames) {
  if (Track == nullptr || Frames <= 0 || !Instance) return;
  // This runs before any voice is mixed, so a voice that ends later in this call is not covered by
  // it; MixVoice passes AddChannel the rest of the buffer for that.
  if (ClickRemoval != nullptr) ClickRemoval->Process(Buffers[0], Buffers[1], Frames);

  // The voices of this tick that no channel operator renders. The list grows
  // only when the song's voice list has grown.
  const std::vector<TEngineChannel*>& Voices = Track->Voices;
  if (WorkList.size() < Voices.size()) WorkList.resize(Voices.size());
  // The channels that channel operators render, gathered once per call (past
  // a few hundred operators each voice asks the graph itself).
  const TEngineModularManager* Graph = Track->ModularManager.get();
  constexpr int32_t GatheredMax = 256;
  const TEngineChannel* Gathered[GatheredMax];
  int32_t GatheredCount = 0;
  if (Graph != nullptr)
    Graph->ForEachOperatorOf<TEngineModularChannelOperator>([&](TEngineModularChannelOperator& Operator) {
      // The count can reach 257 but only 256 entries are stored. The value 257 just marks that the
      // array was too small, which sends HasOperator to the graph instead of an incomplete list.
      if (Operator.Channel != nullptr && GatheredCount <= GatheredMax) {
        if (GatheredCount < GatheredMax) Gathered[GatheredCount] = Operator.Channel;
        ++GatheredCount;
      }
    });
  auto HasOperator = [&](const TEngineChannel* Channel) {
    if (Channel == nullptr || GatheredCount == 0) return false;
    // Graph cannot be null here: without a graph nothing is gathered, and the zero count has
    // already returned false.
    if (GatheredCount > GatheredMax) return Graph->HasChannelOperator(Channel);
    return std::find(Gathered, Gathered + GatheredCount, Channel) != Gathered + GatheredCount;
  };
  // The clamp keeps the index inside both Voices and WorkList, even if the active count is
  // negative or larger than the list.
  const int32_t Active = std::clamp<int32_t>(Track->ActiveVoiceCount, 0, static_cast<int32_t>(Voices.size()));
  int32_t Count = 0;
  for (int32_t I = 0; I < Active; ++I) {
    TEngineChannel* Voice = Voices[static_cast<size_t>(I)];
    if (Voice == nullptr) continue;
    // Written only when it changes: the voice's line may be in a worker's
    // cache.
    if (const bool Routed = HasOperator(Voice) || HasOperator(Voice->Parent); Routed != Voice->Routed)
      Voice->Routed = Routed;
    // A voice is left out when it or its parent has an operator, because MixChannelTree mixes a
    // channel together with its children. Listing it here as well would sound it twice.
    if (!Voice->Routed) WorkList[static_cast<size_t>(Count++)] = Voice;
  }
  WorkListLength = Count;
  WorkCount.store(Count, std::memory_order_relaxed);

  // A call worth sharing is cut into parts before any thread starts, so the
  // sums do not depend on which thread mixes what (PlanWorkParts).
  const int32_t Parts = PlanWorkParts(Frames);
  // With a single part this thread drains the list itself through the mixer's own instance.
  // NextWorkChannel takes from the end, so a list A, B, C is mixed as C, B, A.
  if (Parts <= 1) {
    while (TEngineChannel* Voice = NextWorkChannel()) MixChannel(*Instance, ClickRemoval, Buffers, Frames, *Voice);
    return;
  }
  // With the count at zero NextWorkChannel returns null, so no voice is handed out singly while
  // the parts are being mixed.
  WorkCount.store(0, std::memory_order_relaxed);
  MixShared(Parts, Buffers, Frames, ClickRemoval);
}

void TEngineTrackMixer::MixChannelTree(TEngineChannel* Channel, float* const* Buffers, int32_t Frames,
                                       TEngineClickRemoval* ClickRemoval, TEngineTrackMixerInstance* MixerInstance) {
  // Renders one operator's channel and then its child voices, one after another through the
  // caller's instance, whose work buffers and routines they share.
  if (Channel == nullptr || MixerInstance == nullptr || Frames <= 0) return;
  if (ClickRemoval != nullptr) ClickRemoval->Process(Buffers[0], Buffers[1], Frames);
  MixChannel(*MixerInstance, ClickRemoval, Buffers, Frames, *Channel);
  if (Track == nullptr) return;
  const std::vector<TEngineChannel*>& Voices = Track->Voices;
  const int32_t Active = std::clamp<int32_t>(Track->ActiveVoiceCount, 0, static_cast<int32_t>(Voices.size()));
  for (int32_t I = 0; I < Active; ++I) {
    TEngineChannel* Voice = Voices[static_cast<size_t>(I)];
    // Only direct children match; a voice whose parent is itself a child of Channel is not picked
    // up here.
    if (Voice != nullptr && Voice->Parent == Channel) MixChannel(*MixerInstance, ClickRemoval, Buffers, Frames, *Voice);
  }
}

TEngineChannel* TEngineTrackMixer::NextWorkChannel() {
  // Claims one list entry without a lock. A failed exchange reloads Count and the loop tries
  // again, so two threads never get the same index: from 3, the winner stores 2 and takes entry 2.
  // Relaxed order protects only the claim itself; the list's contents must already be visible to
  // the thread by other means.
  int32_t Count = WorkCount.load(std::memory_order_relaxed);
  while (Count > 0) {
    if (WorkCount.compare_exchange_weak(Count, Count - 1, std::memory_order_relaxed))
      return WorkList[static_cast<size_t>(Count - 1)];
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Choices

bool TEngineTrackMixer::IsSoloExcluded(const TEngineChannel& Voice) const {
  // A negative SoloChannel means that no channel is soloed.
  if (SoloChannel < 0) return false;
  const TEngineChannel& Owner = Voice.Parent != nullptr ? *Voice.Parent : Voice;
  // A child voice is judged by its parent's index, so it stays audible along with the soloed
  // channel it came from.
  return Owner.Index != SoloChannel;
}

int32_t TEngineTrackMixer::ResamplingModeFor(const TEngineChannel& Voice) const {
  int32_t Mode = ResamplingMode;
  if (Track != nullptr && Track->Behaviours().SampleResamplingModes && Voice.MixSample != nullptr) {
    const int32_t Own = Voice.MixSample->ResamplingMethod;
    // The sample's own setting is one higher than the mode: 3 selects mode 2. Values outside 1 to
    // 12 keep the mixer's mode.
    if (Own >= 1 && Own <= 12) Mode = Own - 1;
  }
  // MixVoice gives up on a voice with mode -1 before touching its position. This test comes before
  // the one for a whole-frame step, so an invalid mode is refused at that step too.
  if (Mode < 0 || Mode >= EngineResampling::ResamplingModeCount) return -1;
  if (EngineResampling::StepMagnitude(Voice.Increment) == EngineResampling::OneFrame) return 0;
  return Mode;
}

void TEngineTrackMixer::RequestMissingTable(int32_t Kind) {
  TEngineFASTSINC* Tables = EngineResampling::FASTSINC.get();
  if (Tables == nullptr || Tables->Table(Kind) != nullptr) return;
  // One bit per table kind: kind 2 uses bit value 4. fetch_or returns the old bits, so among
  // threads that miss the same table only the first to set the bit calls RequestTable.
  // PrepareResampler clears the bits.
  const uint32_t Bit = 1u << Kind;
  if ((RequestedTables.fetch_or(Bit, std::memory_order_relaxed) & Bit) == 0) Tables->RequestTable(Kind);
}

void TEngineTrackMixer::PrepareResampler(bool Wait) {
  TEngineFASTSINC* Tables = EngineResampling::FASTSINC.get();
  if (Tables == nullptr) return;
  // Marking kinds first means that several samples sharing one kind lead to a single build or
  // request.
  bool Wanted[TEngineFASTSINC::KindCount] = {};
  auto Want = [&Wanted](int32_t Mode) {
    const int32_t Kind = EngineFASTSINC::KindOfMode(Mode);
    if (Kind >= 0) Wanted[Kind] = true;
  };
  Want(ResamplingMode);
  if (Track != nullptr && Track->Behaviours().SampleResamplingModes) {
    // The range and the minus one must match ResamplingModeFor, or a table would be prepared for a
    // mode the voices do not use.
    for (const auto& Sample : Track->Samples)
      if (Sample && Sample->ResamplingMethod >= 1 && Sample->ResamplingMethod <= 12) Want(Sample->ResamplingMethod - 1);
  }
  for (int32_t Kind = 0; Kind < TEngineFASTSINC::KindCount; ++Kind) {
    if (!Wanted[Kind]) continue;
    // With Wait the tables are built through BuildTable within this call; otherwise they are only
    // requested.
    if (Wait) Tables->BuildTable(Kind);
    else Tables->RequestTable(Kind);
  }
  // Clearing the bits lets RequestMissingTable ask again for a table that is still absent when a
  // voice needs it.
  RequestedTables.store(0, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// One voice

void TEngineTrackMixer::MixChannel(TEngineTrackMixerInstance& MixerInstance, TEngineClickRemoval* ClickRemoval,
                                   float* const* Buffers, int32_t Frames, TEngineChannel& Voice) {
  // The count changes during this voice only through other threads, whose
  // voices race with it for the cap anyway.
  const bool UnderCap = MixedVoices.load(std::memory_order_relaxed) < MaxChannelsToMix;
  // MixVoice is called even over the cap, since a voice that is not heard must still move through
  // its sample. It also returns true for a muted voice, so that voice counts towards the cap.
  if (MixVoice(MixerInstance, ClickRemoval, Buffers, Frames, Voice, UnderCap))
    MixedVoices.fetch_add(1, std::memory_order_relaxed);
}

bool TEngineTrackMixer::MixVoice(TEngineTrackMixerInstance& MixerInstance, TEngineClickRemoval* ClickRemoval,
                                 float* const* Buffers, int32_t Frames, TEngineChannel& Voice, bool UnderCap) {
  // The peaks are zeroed before the early returns, so a voice that is skipped does not keep
  // showing the level of an earlier call.
  Voice.MarkSnapshotStale();
  Voice.MixPeakLeft = 0.0f;
  Voice.MixPeakRight = 0.0f;
  if (Voice.Gapped || Voice.MixSample == nullptr) return false;
  const int32_t Mode = ResamplingModeFor(Voice);
  const uint8_t SampleChannels = Voice.MixSample->Channels;
  if (Mode < 0 || (SampleChannels != 1 && SampleChannels != 2)) return false;
  const bool Stereo = SampleChannels == 2;
  const bool SSE = EngineTypes::CPUSSE;

  // The routine chain. A resampler that does not exist (a FastSINC one
  // without the resampler unit) leaves the voice unheard.
  TEngineTrackMixerResampler* Resampler = MixerInstance.ResamplerOfMode(Mode);
  // The routine is chosen once per call, by processor support and channel count, so the segment
  // loop does not repeat the choice.
  void (TEngineTrackMixerResampler::*Resample)(int32_t) =
      SSE ? (Stereo ? &TEngineTrackMixerResampler::ResampleStereoSSE : &TEngineTrackMixerResampler::ResampleMonoSSE)
          : (Stereo ? &TEngineTrackMixerResampler::ResampleStereo : &TEngineTrackMixerResampler::ResampleMono);
  if (Resampler != nullptr) {
    // The instance's routines are pointed at this voice, so one instance can serve only one voice
    // at a time; threads that mix at once need an instance each.
    Resampler->Voice = &Voice;
    Resampler->TableMode = ResamplingTableMode;
    if (Resampler == MixerInstance.Sinc) MixerInstance.Sinc->TapCount = ResamplingPoints;
    else if (const int32_t Kind = EngineFASTSINC::KindOfMode(Mode); Kind >= 0) RequestMissingTable(Kind);
  }
  TEngineTrackMixerFilter* Filter = nullptr;
  // Types other than 0, 1 and 16 to 22 leave Filter null, and the voice then plays unfiltered even
  // though its filter is running.
  if (Voice.FilterRunning) {
    if (Voice.FilterType == 0) Filter = &MixerInstance.FilterLowPass;
    else if (Voice.FilterType == 1) Filter = &MixerInstance.FilterHighPass;
    else if (Voice.FilterType >= 16 && Voice.FilterType <= 22) Filter = &MixerInstance.FilterBiquad;
  }
  if (Filter != nullptr) Filter->Voice = &Voice;
  void (TEngineTrackMixerFilter::*FilterProc)(int32_t) =
      SSE ? &TEngineTrackMixerFilter::ProcessSSE : &TEngineTrackMixerFilter::Process;
  // Both amplifiers get the voice because a ramp may end in the middle of the call, after which
  // the loop switches to the one without ramping.
  MixerInstance.AmplifierNoRamping.Voice = &Voice;
  MixerInstance.AmplifierRamping.Voice = &Voice;
  TEngineTrackMixerAmplifier* Amplifier =
      Voice.Audible ? static_cast<TEngineTrackMixerAmplifier*>(&MixerInstance.AmplifierRamping)
                    : static_cast<TEngineTrackMixerAmplifier*>(&MixerInstance.AmplifierNoRamping);
  void (TEngineTrackMixerAmplifier::*Amplify)(int32_t) =
      SSE ? &TEngineTrackMixerAmplifier::ProcessSSE : &TEngineTrackMixerAmplifier::Process;
  TEngineTrackMixerMixer& Mix = MixerInstance.Mix;
  Mix.Voice = &Voice;
  // A null Peak means no metering; it also tells the fused pass not to gather peaks.
  const EngineTrackMixer::TPeakProc Peak =
      MetersEnabled && ChannelMetersEnabled
          ? (SSE ? &EngineTrackMixer::MeasureChannelPeakSSE : &EngineTrackMixer::MeasureChannelPeak)
          : nullptr;
  MixerInstance.CurrentVoice = &Voice;
  const TEngineMixerWorkBuffers& Work = MixerInstance.Work;
  const int32_t WorkFrames = MixerInstance.GetBufferLength();
  // The SSE resampler, filter, amplifier, mix routine and voice peaks run as
  // one pass.
  const bool Fusable = SSE;
  const TEngineMixTarget::TFilter FusedFilter =
      Filter == &MixerInstance.FilterLowPass    ? TEngineMixTarget::LowPass
      : Filter == &MixerInstance.FilterHighPass ? TEngineMixTarget::HighPass
      : Filter == &MixerInstance.FilterBiquad   ? TEngineMixTarget::Biquad
                                                : TEngineMixTarget::NoFilter;

  // What stays the same for the whole call: whether the voice may be heard
  // at all (its switches, the solo selectors, a resampler to play it).
  bool Playable = UnderCap && Resampler != nullptr && WorkFrames > 0 && !Voice.Muted && !Voice.Disabled &&
                  !IsSoloExcluded(Voice);
  // Another sample being soloed silences this voice, but its position still advances. An empty
  // slot silences nobody.
  if (Playable && Track != nullptr && SoloSample >= 1 && SoloSample <= 511) {
    const TEngineSample* Solo = Track->Samples[static_cast<size_t>(SoloSample)].get();
    if (Solo != nullptr && Solo != Voice.MixSample) Playable = false;
  }
  // At a gain of exactly 1 on both sides with no ramp pending, the amplifier would change nothing
  // and is skipped.
  bool NeedsAmplifier = Voice.RampSamples != 0 || Voice.CurrentGainLeft != 1.0f || Voice.CurrentGainRight != 1.0f;

  float* Left = Buffers[0];
  float* Right = Buffers[1];
  int32_t Remaining = Frames;
  // Each turn handles one stretch with a single direction and gain mode. With 512 frames, 100 of
  // them left in the ramp and no other limit in the way, the turns are 100 ramped frames and then
  // 412 at the target gain.
  while (Remaining > 0) {
    // A segment never runs past the end of a ramp, nor past the work buffers
    // (nor, below, out of the block of a window loop copy it reads).
    int32_t Wanted = Voice.RampSamples >= 1 && Voice.RampSamples < Remaining ? Voice.RampSamples : Remaining;
    // Without this test an empty work buffer would make Wanted 0, PrepareLoopSegment would return
    // 0, and the voice would be ended instead of just passing unheard.
    if (WorkFrames > 0) Wanted = std::min(Wanted, WorkFrames);
    // This may fold the position back into the loop and turn the direction, so it has to run
    // before the source is looked up.
    int32_t Count = PrepareLoopSegment(Voice, Wanted);
    if (Count < 1) {
      // The voice has ended: its last level fades out instead of clicking.
      if (ClickRemoval != nullptr) ClickRemoval->AddChannel(Voice, Left, Remaining, Right);
      // The click levels are cleared only after AddChannel has been given the voice. The null
      // sample then makes later calls return at once.
      Voice.ClickLeft = 0.0f;
      Voice.ClickRight = 0.0f;
      Voice.MixSample = nullptr;
      Voice.EndPosition = 0;
      Voice.Position = 0;
      Voice.CurrentGainLeft = 0.0f;
      Voice.CurrentGainRight = 0.0f;
      Voice.RampSamples = 0;
      Voice.PlayingBackward = false;
      break;
    }
    if (Voice.MixSample != nullptr) {
      const float* Source = nullptr;
      // At zero gain with no ramp pending there is nothing to hear, so the source is not even
      // looked up.
      if (Playable && (Voice.CurrentGainLeft != 0.0f || Voice.CurrentGainRight != 0.0f || Voice.RampSamples != 0))
        Source = SourceOf(Voice, Count);
      if (Source != nullptr) {
        Voice.MixSource = Source;
        TEngineMixTarget Target;
        bool Fused = false;
        if (Fusable) {
          Target.Left = Left;
          Target.Right = Right;
          Target.Filter = FusedFilter;
          Target.Peaks = Peak != nullptr;
          Target.Gain = !NeedsAmplifier ? TEngineMixTarget::Unity
                        : Amplifier == &MixerInstance.AmplifierRamping ? TEngineMixTarget::Ramp
                                                                       : TEngineMixTarget::Constant;
          // Resampler is not null here, because a source is only fetched for a playable voice. A
          // false result means that the fused pass did not do the work, and the separate routines
          // below do it.
          Fused = Stereo ? Resampler->MixStereoSSE(Count, Target) : Resampler->MixMonoSSE(Count, Target);
        }
        if (Fused) {
          Voice.ClickLeft = Target.LastLeft;
          Voice.ClickRight = Target.LastRight;
          if (Peak != nullptr) {
            Voice.MixPeakLeft = Target.PeakLeft;
            Voice.MixPeakRight = Target.PeakRight;
          }
        } else {
          (Resampler->*Resample)(Count);
          if (Filter != nullptr) (Filter->*FilterProc)(Count);
          if (NeedsAmplifier) (Amplifier->*Amplify)(Count);
          if (SSE) Mix.MixSSE(Count, Left, Right);
          else Mix.Mix(Count, Left, Right);
          if (Peak != nullptr) Peak(Work, Voice, Count);
          // The last output frame is kept as the level to fade from, should the voice end at the
          // start of the next segment.
          Voice.ClickLeft = Work.Left[Count - 1];
          Voice.ClickRight = Work.Right[Count - 1];
        }
      } else {
        // No resampler runs here, so the position is moved by hand and the voice is in the right
        // place when it is heard again. The unsigned product wraps for a negative increment and
        // still subtracts: from frame 5, three frames at minus one give frame 2.
        Voice.Position += static_cast<uint64_t>(Voice.Increment) * static_cast<uint64_t>(Count);
        Voice.ClickLeft = 0.0f;
        Voice.ClickRight = 0.0f;
      }
    }
    if (Voice.RampSamples != 0) {
      // Wanted was limited to the ramp's length, so a positive RampSamples never drops below zero
      // here.
      Voice.RampSamples -= Count;
      if (Voice.RampSamples <= 0) {
        // The ramp is over: its targets hold from here on.
        Amplifier = &MixerInstance.AmplifierNoRamping;
        Voice.RampSamples = 0;
        // Setting the exact targets removes any rounding the steps have gathered, so the
        // comparisons with 1 and 0 below are reliable.
        Voice.CurrentGainLeft = Voice.TargetGainLeft;
        Voice.CurrentGainRight = Voice.TargetGainRight;
        Voice.GainStepLeft = 0.0f;
        Voice.GainStepRight = 0.0f;
        NeedsAmplifier = Voice.CurrentGainLeft != 1.0f || Voice.CurrentGainRight != 1.0f;
        if (Voice.Fading && Voice.FadeVolume == 0 && Voice.CurrentGainLeft == 0.0f && Voice.CurrentGainRight == 0.0f) {
          // A finished fade-out ends the voice. If frames remain, the zero EndPosition makes
          // PrepareLoopSegment return 0 and the ending branch above clears the rest.
          Voice.EndPosition = 0;
          Voice.MixSample = nullptr;
        }
      }
    }
    Left += Count;
    Right += Count;
    Remaining -= Count;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Loop boundaries

int32_t TEngineTrackMixer::PrepareLoopSegment(TEngineVoiceMix& Voice, int32_t Wanted) {
  // Works in two stages: it first brings position and direction back within the bounds, then
  // counts how many frames can be played before the next boundary. Zero means that the voice is
  // over; an EndPosition or Increment of zero counts as that too.
  if (Wanted < 1 || Voice.EndPosition == 0 || Voice.Increment == 0) return 0;
  // 32.32 values, held in 128 bits so that no reflection or sum can overflow.
  using TWide = __int128;
  const TWide E = Voice.EndPosition;
  const TWide S = Voice.LoopOn ? Voice.LoopStart : 0;
  const TWide End = E * One;
  const TWide Start = S * One;
  // Position is stored unsigned, but backward play can step below zero; the signed cast restores
  // such a value.
  TWide P = static_cast<int64_t>(Voice.Position);
  TWide I = Voice.Increment;
  const bool PingPong = Voice.LoopOn && Voice.LoopPingPong;
  // Ping-pong wins when both flags are set.
  const bool Reverse = Voice.LoopOn && !PingPong && Voice.LoopReverse;
  auto Store = [&Voice, &P, &I] {
    Voice.Position = static_cast<uint64_t>(static_cast<int64_t>(std::clamp<TWide>(P, INT64_MIN, INT64_MAX)));
    // The lower limit is -INT64_MAX rather than INT64_MIN, so the stored increment can always be
    // negated.
    Voice.Increment = static_cast<int64_t>(std::clamp<TWide>(I, -INT64_MAX, INT64_MAX));
  };
  auto Fraction = [](TWide X) { return X & 0xFFFFFFFF; };

  if (P < Start && I < 0) {
    if (PingPong) {
      Voice.UseLoopCopy = true;
      // Reflects the overshoot at the start: in a loop from 10 to 20, position 9.25 becomes 10.75.
      // A reflection reaching the middle, such as 2 to 18, is replaced by the start itself.
      P = 2 * Start - P;
      if (P < Start || P >= (End + Start) / 2) P = Start;
      I = -I;
      Voice.PlayingBackward = false;
      if (P >= End) {
        P = End;
        Store();
        return 0;
      }
    } else if (Reverse) {
      Voice.UseLoopCopy = true;
      // A reverse loop carries the overshoot over to the end: in a loop from 10 to 20, 9.25
      // becomes 19.25 and play goes on backward.
      P = End - (Start - P);
      if (P >= End) P = End;
    } else if (Voice.LoopOn) {
      Voice.UseLoopCopy = true;
      P = End - (Start - P);
      if (P >= End) P = End;
      I = -I;
      Voice.PlayingBackward = false;
    } else {
      P = End;
      Store();
      return 0;
    }
  } else if (P >= End) {
    if (!Voice.LoopOn) {
      Store();
      return 0;
    }
    // From the first wrap on, SourceOf prefers the loop copy, if the sample has one.
    Voice.UseLoopCopy = true;
    if (Reverse) {
      // Backward from the loop's last frame.
      P = End - One + Fraction(P);
      if (I > 0) I = -I;
    } else if (PingPong) {
      P = 2 * End - P;
      // Position 20.25 with the end at 20 reflects to 19.75. Exactly 20 reflects onto itself,
      // which is not below the end, so it becomes 19, the last frame.
      if (P <= Start || P >= End) P = End - One + Fraction(P);
      if (I > 0) I = -I;
      Voice.PlayingBackward = true;
    } else {
      // Subtracting the loop length keeps the fraction: in a loop from 10 to 20, 20.25 becomes
      // 10.25.
      P -= End - Start;
      if (P < Start) P = Start;
      if (I < 0) I = -I;
    }
  }
  // A reverse loop plays backward as soon as the voice is inside it.
  if (Reverse && P >= Start && I > 0) I = -I;
  Store();

  // A position before the loop start is fine while the voice moves forward from zero or later,
  // since it is still on its way to the loop.
  if ((P < Start && (P < 0 || I < 0)) || P < 0 || P >= End) return 0;
  // The loop or end point may lie beyond the sample's data, so the frame index is also checked
  // against the length.
  if (Voice.MixSample != nullptr && (P >> 32) >= Voice.MixSample->Length) return 0;

  // The quotients below, in 64 bits whenever the operands fit (always, for
  // real positions): the same truncated quotient without a 128-bit division.
  auto Divide = [](TWide A, TWide B) -> TWide {
    if (A >= INT64_MIN && A <= INT64_MAX && B > 0 && B <= INT64_MAX)
      return static_cast<int64_t>(A) / static_cast<int64_t>(B);
    return A / B;
  };
  const TWide Step = I < 0 ? -I : I;
  // Limits how far one segment travels through the source: a step of 1.5 gives 16384 / 2 = 8192
  // frames. At least 2 are allowed however large the step.
  const TWide Cap = std::max<TWide>(Divide(16384, (Step >> 32) + 1), 2);
  const TWide K = std::min<TWide>(Wanted, Cap);
  TWide R = Wanted;
  if (I > 0) {
    // Forward towards the end, or towards the start of a reverse loop the
    // voice has not entered yet.
    const TWide Boundary = Reverse && P < Start ? Start : End;
    // Only if the last of K frames would reach the boundary is the exact count worked out. From 18
    // to 20 at step 0.75 it is 3: 18, 18.75 and 19.5. The minus one leaves out a position exactly
    // on the boundary, so step 1 gives 2 frames.
    if (((P + (K - 1) * I) >> 32) >= (Boundary >> 32)) R = Divide((Boundary - P) - 1, I) + 1;
  } else {
    // Backward from 12 to a start of 10 at step 1 this gives 2 frames, 12 and 11. Frame 10 follows
    // as a segment of its own, where the quotient truncates to 0 and R is 1.
    if (((P - (K - 1) * Step) >> 32) < S) R = Divide((P - Start) - 1, Step) + 1;
  }
  // At least one frame is returned once the position is valid, so the loop in MixVoice always
  // makes progress.
  return R <= 1 ? 1 : static_cast<int32_t>(std::min(K, R));
}

// ---------------------------------------------------------------------------
// Voice peaks and buffers

void EngineTrackMixer::MeasureChannelPeak(const TEngineMixerWorkBuffers& Work, TEngineVoiceMix& Voice,
                                          int32_t Frames) {
  float Left = 0.0f;
  float Right = 0.0f;
  for (int32_t I = 0; I < Frames; ++I) {
    Left = std::max(Left, std::fabs(Work.Left[I]));
    Right = std::max(Right, std::fabs(Work.Right[I]));
  }
  Voice.MixPeakLeft = Left;
  Voice.MixPeakRight = Right;
}

void EngineTrackMixer::MeasureChannelPeakSSE(const TEngineMixerWorkBuffers& Work, TEngineVoiceMix& Voice,
                                             int32_t Frames) {
  // The mask clears only the sign bit, which gives the absolute value of a float without a branch.
  const __m128 Magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  __m128 Left = _mm_setzero_ps();
  __m128 Right = _mm_setzero_ps();
  int32_t I = 0;
  for (; I + 4 <= Frames; I += 4) {
    Left = _mm_max_ps(Left, _mm_and_ps(_mm_loadu_ps(Work.Left + I), Magnitude));
    Right = _mm_max_ps(Right, _mm_and_ps(_mm_loadu_ps(Work.Right + I), Magnitude));
  }
  // Handles the last one to three frames. _mm_max_ss changes only the lowest lane, so the maxima
  // already in the other three survive.
  for (; I < Frames; ++I) {
    Left = _mm_max_ss(Left, _mm_and_ps(_mm_load_ss(Work.Left + I), Magnitude));
    Right = _mm_max_ss(Right, _mm_and_ps(_mm_load_ss(Work.Right + I), Magnitude));
  }
  // The largest of the four lanes.
  Left = _mm_max_ps(Left, _mm_movehl_ps(Left, Left));
  // The line above folded the upper two lanes onto the lower two, and this compares those: lanes
  // 1, 4, 2, 3 become 2, 4 and then 4.
  Left = _mm_max_ss(Left, _mm_shuffle_ps(Left, Left, 1));
  Right = _mm_max_ps(Right, _mm_movehl_ps(Right, Right));
  Right = _mm_max_ss(Right, _mm_shuffle_ps(Right, Right, 1));
  Voice.MixPeakLeft = _mm_cvtss_f32(Left);
  Voice.MixPeakRight = _mm_cvtss_f32(Right);
}

// Has the same parameters as the measuring routines but leaves the voice's peaks as they are.
void EngineTrackMixer::SkipChannelPeak(const TEngineMixerWorkBuffers&, TEngineVoiceMix&, int32_t) {}

void EngineTrackMixer::AddBuffer(const float* Source, float* Destination, int32_t Count) {
  // Adds to what Destination already holds, so the buffer must have been filled or cleared
  // beforehand. A Count of zero or less changes nothing.
  for (int32_t I = 0; I < Count; ++I) Destination[I] += Source[I];
}
