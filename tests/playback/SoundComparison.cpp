// Whether two renders of a song sound the same.
#include "playback/SoundComparison.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "foundation/EngineTypes.h"
#include "playback/EngineTrackMixer.h"
#include "playback/TimelineSupport.h"

namespace SoundComparison {

// ProcessorCount is global, so its old value is saved, set to 1 before the mixer is constructed,
// and put back only after the inner scope has destroyed the mixer. Song is played in place, so its
// play state has moved on when this returns.
TRender RenderOurs(TEngineTrack& Song, int32_t Mode, size_t MaxFrames) {
  const int32_t SavedProcessors = EngineTypes::ProcessorCount;
  EngineTypes::ProcessorCount = 1; // no mixing workers
  TRender Out;
  {
    TEngineTrackMixer Mixer(&Song);
    Mixer.SampleRate = 44100;
    Mixer.FloatOutput = true;
    Mixer.Bits = 32;
    Mixer.OutputChannels = 2;
    Mixer.ResamplingMode = Mode;
    Mixer.SetBufferLength(1024);
    Timelines::StartOnce(Song);
    // SongEnded is tested only between blocks, so the block in which the song ends is kept whole.
    // With MaxFrames 2500 the blocks are 1024, 1024 and 452 frames.
    while (Out.Left.size() < MaxFrames && !Song.SongEnded) {
      const size_t Count = std::min<size_t>(1024, MaxFrames - Out.Left.size());
      Mixer.Render(int32_t(Count), nullptr);
      Out.Left.insert(Out.Left.end(), Mixer.Buffers[0].begin(), Mixer.Buffers[0].begin() + ptrdiff_t(Count));
      Out.Right.insert(Out.Right.end(), Mixer.Buffers[1].begin(), Mixer.Buffers[1].begin() + ptrdiff_t(Count));
    }
  }
  EngineTypes::ProcessorCount = SavedProcessors;
  return Out;
}

namespace {

// Integer division drops a trailing partial block: 2000 samples at 882 frames a block give 2
// blocks, and the last 236 samples are ignored. BlockFrames must be positive.
std::vector<TBlock> Blocks(const std::vector<float>& Samples, int32_t BlockFrames) {
  std::vector<TBlock> Result(Samples.size() / size_t(BlockFrames));
  for (size_t B = 0; B < Result.size(); ++B) {
    const size_t Start = B * size_t(BlockFrames), End = Start + size_t(BlockFrames);
    double Sum = 0.0;
    for (size_t I = Start; I < End; ++I) Sum += double(Samples[I]) * Samples[I];
    const double RMS = std::sqrt(Sum / BlockFrames);
    // The floor keeps log10 away from zero for digital silence; an RMS of 0.1 gives -20 dB.
    Result[B].Db = RMS > 1e-10 ? 20.0 * std::log10(RMS) : -200.0;
    const double Hysteresis = 0.1 * RMS;
    int32_t Sign = 0, Upward = 0;
    size_t First = 0, Last = 0;
    for (size_t I = Start; I < End; ++I) {
      // A sample inside the band leaves Sign as it was, so noise around zero adds no crossings.
      // Sign starts at 0, so a block that begins positive does not count that as a crossing.
      const int32_t Now = Samples[I] > Hysteresis ? 1 : Samples[I] < -Hysteresis ? -1 : 0;
      if (Now == 1 && Sign == -1) {
        if (Upward++ == 0) First = I;
        Last = I;
      }
      if (Now != 0) Sign = Now;
    }
    // Crossings at frames 100, 200 and 300 give 2 / 200 = 0.01 per frame, 441 Hz at a rate of
    // 44100. Each crossing has its own frame, so the divisor is never zero here.
    Result[B].Crossings = Upward >= 3 ? double(Upward - 1) / double(Last - First) : 0.0;
  }
  return Result;
}

enum class TState { Quiet, Between, Loud };

// Both limits are inclusive at the lower end: by default -50 dB is Loud and -65 dB is Between. A
// block at -48 dB with a gain of 3 dB counts as -51, thus Between.
TState StateOf(const TBlock& Block, double GainDb, const TSettings& S) {
  const double Db = Block.Db - GainDb;
  return Db >= S.LoudDb ? TState::Loud : Db < S.QuietDb ? TState::Quiet : TState::Between;
}

} // namespace

TFeatures Analyse(const TRender& Render, int32_t Rate, const TSettings& S) {
  TFeatures F;
  F.Channels[0] = Blocks(Render.Left, S.BlockFrames);
  F.Channels[1] = Blocks(Render.Right, S.BlockFrames);
  F.Seconds = double(Render.Left.size()) / Rate;
  return F;
}

// Both channels share one list, and an even count takes the upper of the two middle values: 1, 2,
// 3, 4 gives 3.
double MedianGain(const TFeatures& Ours, const TFeatures& Theirs, const TSettings& S) {
  std::vector<double> Differences;
  for (int32_t C = 0; C < 2; ++C)
    for (size_t B = 0; B < std::min(Ours.Channels[C].size(), Theirs.Channels[C].size()); ++B)
      if (Ours.Channels[C][B].Db >= S.LoudDb && Theirs.Channels[C][B].Db >= S.LoudDb)
        Differences.push_back(Ours.Channels[C][B].Db - Theirs.Channels[C][B].Db);
  if (Differences.empty()) return 0.0;
  std::nth_element(Differences.begin(), Differences.begin() + ptrdiff_t(Differences.size() / 2), Differences.end());
  return Differences[Differences.size() / 2];
}

std::string TVerdict::Describe() const {
  std::ostringstream Out;
  Out.precision(3);
  Out << (Same ? "same" : "differs") << ": " << Disagreeing << " of " << Counted << " blocks disagree (silence "
      << SilenceMisses << " of which " << OursOnly << " sound only in ours, level " << LevelMisses << ", pitch "
      << PitchMisses << ")";
  if (FirstMissSeconds >= 0.0) Out << ", first at " << FirstMissSeconds << " s";
  Out << ", gain " << GainDb << " dB, " << OursSeconds << " s against " << TheirsSeconds << " s";
  return Out.str();
}

// Blocks are paired by index, so both sides must have been analysed with the BlockFrames and Rate
// given here. GainDb is only reported; the verdict rests on PlayerGainDb.
TVerdict Compare(const TFeatures& Ours, const TFeatures& Theirs, int32_t Rate, double PlayerGainDb,
                 const TSettings& S) {
  TVerdict V;
  V.OursSeconds = Ours.Seconds;
  V.TheirsSeconds = Theirs.Seconds;
  V.GainDb = MedianGain(Ours, Theirs, S);
  for (int32_t C = 0; C < 2; ++C) {
    const std::vector<TBlock>& Mine = Ours.Channels[C];
    const std::vector<TBlock>& Other = Theirs.Channels[C];
    const size_t Count = std::min(Mine.size(), Other.size());
    for (size_t B = 0; B < Count; ++B) {
      const TState Our = StateOf(Mine[B], PlayerGainDb, S), Their = StateOf(Other[B], 0.0, S);
      if (Our != TState::Loud && Their != TState::Loud) continue;
      ++V.Counted;
      // The best of the neighbours: 0 agrees, 1 pitch off, 2 level off, 3 silence.
      int32_t Best = 3;
      // Count is at least 1 inside this loop, so Count - 1 cannot wrap, and the test on B guards
      // the first block.
      for (size_t J = B == 0 ? 0 : B - 1; J <= std::min(Count - 1, B + 1); ++J) {
        const TState There = StateOf(Other[J], 0.0, S);
        int32_t Miss = 0;
        // This test must come before the one for silence, or a Quiet block beside a Between one
        // would count as a miss.
        if (Our != TState::Loud && There != TState::Loud) {
          Miss = 0;
        } else if (Our == TState::Quiet || There == TState::Quiet) {
          Miss = 3;
        } else {
          const double Level = std::fabs(Mine[B].Db - PlayerGainDb - Other[J].Db);
          const double A = Mine[B].Crossings, Z = Other[J].Crossings;
          // Requiring both pitches to be known keeps log2 finite. Crossings of 0.010 against 0.012
          // are about 0.26 octaves apart, just over the default tolerance.
          const bool Pitched = Our == TState::Loud && There == TState::Loud && A > 0.0 && Z > 0.0;
          const double Octaves = Pitched ? std::fabs(std::log2(A / Z)) : 0.0;
          Miss = Level > S.LevelToleranceDb ? 2 : Octaves > S.PitchTolerance ? 1 : 0;
        }
        Best = std::min(Best, Miss);
      }
      if (Best == 0) continue;
      ++V.Disagreeing;
      (Best == 3 ? V.SilenceMisses : Best == 2 ? V.LevelMisses : V.PitchMisses)++;
      if (Best == 3 && Our == TState::Loud) ++V.OursOnly;
      const double At = double(B) * S.BlockFrames / Rate;
      // The channels are walked one after the other, so the second can hold an earlier miss than
      // the first.
      if (V.FirstMissSeconds < 0.0 || At < V.FirstMissSeconds) V.FirstMissSeconds = At;
    }
  }
  // The larger allowance wins: by default 60 counted blocks allow 4 misses, 200 allow 10. With
  // nothing counted, the lengths alone decide.
  V.Same = std::fabs(V.OursSeconds - V.TheirsSeconds) <= S.LengthToleranceSeconds &&
           V.Disagreeing <= std::max(S.AllowedShare * V.Counted, double(S.AllowedBlocks));
  return V;
}

} // namespace SoundComparison
