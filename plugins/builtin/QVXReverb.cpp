// "Reverb": channel pairs through a pre-delay line per side, a chain of allpass stages whose right side runs slightly longer, and a low-pass; an odd last channel runs alone on the left settings.
#include "plugins/builtin/QVXReverb.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "plugins/builtin/QVXPlugin.h"

namespace QVXReverb {
namespace {

using namespace QVXPlugin;

// Delays each channel pair, smears it through a chain of allpass stages, smooths the result and
// mixes it with the dry input. SetSampleRate and SetBufferSize lead to Configure, which allocates
// the lines; Process then clears them if Reset asked for it, computes positions for blocks marked
// as not initialised, and hands the samples to RunPair or RunAlone. Parameter changes and Reset
// merely set flags, which the next Process call acts on. While the lines do not match the current
// rate and channel count, the input is copied through.
constexpr TPluginInfo Identity{"Reverb", QVXFourCC("REVE"), QVXFlagEffect, 8, 32};
constexpr TParameterSpec Table[] = {
    {"Wet", "%", 0, 1000},       {"Dry", "%", 0, 1000},
    {"Predelay", "ms", 1, 32768}, {"Comb filter separation", "ms", 16, 512},
    {"Room size", "%", 1, 640},  {"FeedBack", "%", 1, 1024},
    {"Absortion", "Hz", 1, 22050}, {"Allpass #", "allpass filters", 1, 16},
};

constexpr int32_t Stages = 16;
// Channels from 64 on have no block and are copied unchanged.
constexpr int32_t Pairs = 32; // channels 0 to 63

// This is the stored chunk itself, so the order, types and size of the fields are a file format.
// Delays and counts are kept in their own units, and GetParameter and SetParameter convert them to
// and from 0 to 1.
struct TParameters {
  float Wet = 0.5f;
  float Dry = 0.5f;
  int32_t Predelay = 929;          // ms, left side
  int32_t Separation = 126;        // extra ms of the right side
  int32_t RoomSize = 175;          // stage delay step in samples
  float FeedBack = 0.9775390625f;  // the allpass coefficient
  float Absortion = std::bit_cast<float>(0x3EA3E8DFu);
  int32_t Allpass = 16;            // stages in use
};
// Has to equal the ChunkSize in Identity, because the chunk routines copy up to that many bytes
// from and to this struct.
static_assert(sizeof(TParameters) == 32);

// Write and read positions of one line, left and right.
struct TPositions {
  int32_t WriteLeft = 0, WriteRight = 0, ReadLeft = 0, ReadRight = 0;
  // Has to run before the positions are used, since Advance may leave one of them equal to U, just
  // past the end.
  void Wrap(int32_t U) {
    if (WriteLeft >= U) WriteLeft = 0;
    if (WriteRight >= U) WriteRight = 0;
    if (ReadLeft >= U) ReadLeft = 0;
    if (ReadRight >= U) ReadRight = 0;
  }
  void Advance() { ++WriteLeft, ++WriteRight, ++ReadLeft, ++ReadRight; }
};

// The lines and positions of channels 2q and 2q + 1.
struct TPairBlock {
  // Frame i keeps its left sample at 2·i and its right one at 2·i + 1, hence the allocation of 2·U
  // floats.
  TFloatBuffer Stage[Stages]; // U frames of (left, right)
  TPositions StagePositions[Stages];
  float LowPassLeft = 0.0f, LowPassRight = 0.0f;
  TFloatBuffer PreDelayLeft, PreDelayRight; // U samples each
  TPositions PreDelay;
  // Tells whether the positions fit the parameters; it says nothing about the lines being
  // allocated.
  bool Initialised = false;

  void Free() {
    for (TFloatBuffer& Line : Stage) Line.Free();
    PreDelayLeft.Free();
    PreDelayRight.Free();
    Initialised = false;
  }
  // Stops allocating at the first failure and keeps what it already got; Configure frees it.
  bool Allocate(int64_t U) {
    bool Ok = PreDelayLeft.Allocate(U) && PreDelayRight.Allocate(U);
    for (TFloatBuffer& Line : Stage) Ok = Ok && Line.Allocate(2 * U);
    Initialised = false;
    return Ok;
  }
  void Zero() {
    for (TFloatBuffer& Line : Stage) Line.Zero();
    PreDelayLeft.Zero();
    PreDelayRight.Zero();
    Initialised = false;
  }
};

// A position U - 4 - Delay (computed in 64 bits), kept inside the line.
int32_t Inside(int64_t Position, int64_t U) { return static_cast<int32_t>(std::clamp<int64_t>(Position, 0, U - 1)); }

class TReverb final : public TPlugin {
public:
  // The base class gets the address of P before P is initialised, which is fine as long as its
  // constructor only stores it.
  TReverb() : TPlugin(Identity, &P, Table) {}

  std::string ParameterDisplay(int32_t Index) const override {
    switch (Index) {
    case 0: return FixedText(100.0L * P.Wet, 1);
    case 1: return FixedText(100.0L * P.Dry, 1);
    case 2: return IntegerText(P.Predelay);
    case 3: return IntegerText(P.Separation);
    case 4: return FixedText(100.0L * (P.RoomSize - 1.0L) / 639.0L, 1);
    case 5: return FixedText(100.0L * P.FeedBack, 1);
    case 6: return FixedText(22050.0L * P.Absortion, 1);
    default: return IntegerText(P.Allpass);
    }
  }
  float GetParameter(int32_t Index) const override {
    switch (Index) {
    case 0: return P.Wet;
    case 1: return P.Dry;
    // The inverse of SetParameter up to rounding: 929 ms reads back as 928 / 32767, about 0.0283.
    case 2: return static_cast<float>((P.Predelay - 1.0L) / 32767.0L);
    case 3: return static_cast<float>((P.Separation - 16.0L) / 496.0L);
    case 4: return static_cast<float>((P.RoomSize - 1.0L) / 639.0L);
    case 5: return P.FeedBack;
    case 6: return P.Absortion;
    default: return static_cast<float>((P.Allpass - 1.0L) / 15.0L);
    }
  }
  // Cases that return change a factor that the next block simply picks up; cases that break change
  // the delays or the number of stages and need new positions.
  void SetParameter(int32_t Index, float X) override {
    switch (Index) {
    case 0: P.Wet = X; return;
    case 1: P.Dry = X; return;
    case 2: P.Predelay = Round32(32767.0L * X + 1.0L); break;
    case 3: P.Separation = Round32(496.0L * X + 16.0L); break;
    case 4: P.RoomSize = Round32(639.0L * X + 1.0L); break;
    case 5: P.FeedBack = X; return;
    case 6: P.Absortion = X; return;
    // An X of 0.5 gives 8.5, rounded to the even 8. New positions are needed here too, because
    // stages that were not in use may have none yet.
    default: P.Allpass = Round32(15.0L * X + 1.0L); break;
    }
    // A changed delay: positions are computed again at the next block, the lines stay.
    for (int32_t Q = 0; Q < PairsInUse(ChannelCount); ++Q) Blocks[Q].Initialised = false;
  }

  void Reset() override {
    for (int32_t Q = 0; Q < PairsInUse(ChannelCount); ++Q) Blocks[Q].Initialised = false;
    // The lines are cleared in the next Process call, so several resets in a row cost one
    // clearing.
    ClearRequest = true;
  }
  void SetSampleRate(int32_t Rate) override {
    SampleRate = Rate;
    // The two setters may come in either order: with the rate or the channel count still 0,
    // Configure allocates nothing, and the second call provides the lines.
    Configure();
  }
  void SetBufferSize(int32_t, int32_t Channels) override {
    ChannelCount = Channels;
    Configure();
  }

  void Process(float** Inputs, float** Outputs, int32_t Frames, int32_t Channels) override {
    if (ChannelCount != ConfiguredCount || SampleRate != ConfiguredRate) {
      return CopyThrough(Inputs, Outputs, Frames, 0, Channels); // the lines could not be had
    }
    const int64_t U = 2 * static_cast<int64_t>(SampleRate);
    if (U <= 0) return;
    const int32_t InUse = PairsInUse(ChannelCount);
    if (ClearRequest) {
      ClearRequest = false;
      for (int32_t Q = 0; Q < InUse; ++Q) Blocks[Q].Zero();
    }
    const auto G = static_cast<float>(static_cast<long double>(P.Absortion) * 0.5L * (SampleRate / 44100.0L));
    // The stored count can hold any integer after SetChunk, and it bounds the loops over the stage
    // arrays.
    const int32_t S = std::clamp(P.Allpass, 0, Stages);
    for (int32_t L = 0; L < Channels; L += 2) {
      const int32_t Q = L / 2;
      if (Q >= InUse) {
        // Copies all remaining channels at once, which is why the loop ends here.
        CopyThrough(Inputs, Outputs, Frames, L, Channels);
        break;
      }
      TPairBlock& Block = Blocks[Q];
      if (!Block.Initialised) Initialise(Block, U, S);
      if (L + 1 < Channels) {
        RunPair(Block, static_cast<int32_t>(U), S, G, Inputs[L], Inputs[L + 1], Outputs[L], Outputs[L + 1], Frames);
      } else {
        // The last channel of an odd count has no right partner.
        RunAlone(Block, static_cast<int32_t>(U), S, G, Inputs[L], Outputs[L], Frames);
      }
    }
  }

private:
  // Rounded up, so 3 channels need 2 blocks.
  static int32_t PairsInUse(int32_t Channels) { return std::clamp((Channels + 1) / 2, 0, Pairs); }

  // The lines follow the channel count and the rate here, not on the audio path:
  // sixteen stage lines per pair whatever "Allpass #" is, so that changing it
  // takes no memory.
  void Configure() {
    // Repeating the same settings keeps the lines and the sound still in them.
    if (ChannelCount == ConfiguredCount && SampleRate == ConfiguredRate) return;
    for (TPairBlock& Block : Blocks) Block.Free();
    // Stays at -1 if an allocation below fails, so that Process sees a mismatch and copies the
    // input through.
    ConfiguredCount = -1;
    ConfiguredRate = -1;
    const int64_t U = 2 * static_cast<int64_t>(SampleRate);
    // Positions are 32-bit, so U has to fit. A block takes 34·U floats, about 12 MB at 44100 Hz.
    if (U > 0 && U <= INT32_MAX) {
      bool Ok = true;
      for (int32_t Q = 0; Q < PairsInUse(ChannelCount) && Ok; ++Q) Ok = Blocks[Q].Allocate(U);
      if (!Ok) {
        for (TPairBlock& Block : Blocks) Block.Free();
        LogAllocationFailure(Identity, "the reverb lines");
        return;
      }
    } else if (U > INT32_MAX) {
      LogAllocationFailure(Identity, "the reverb lines");
      return;
    }
    ConfiguredCount = ChannelCount;
    ConfiguredRate = SampleRate;
  }

  // Pre-delay and stage positions from the parameters, in 64-bit products and
  // kept inside the line.
  void Initialise(TPairBlock& Block, int64_t U, int32_t S) const {
    const int64_t R = SampleRate;
    const int64_t Start = U - 4;
    Block.PreDelay.WriteLeft = Block.PreDelay.WriteRight = Inside(Start, U);
    // With the default 929 ms at 44100 Hz the delay is 40968 samples, so reading starts at 88196 -
    // 40968 = 47228.
    Block.PreDelay.ReadLeft = Inside(Start - static_cast<int64_t>(P.Predelay) * R / 1000, U);
    Block.PreDelay.ReadRight =
        Inside(Start - (static_cast<int64_t>(P.Predelay) + P.Separation) * R / 1000, U);
    for (int32_t M = 0; M < S; ++M) {
      TPositions& Pos = Block.StagePositions[M];
      // The square keeps the delays from being plain multiples of RoomSize: with 175 they are 175,
      // 351 and so on up to 3025 for the sixteenth stage, whose right side is 19 samples longer.
      const int64_t D = static_cast<int64_t>(P.RoomSize) * (M + 1) + static_cast<int64_t>(M) * M;
      Pos.WriteLeft = Pos.WriteRight = Inside(Start, U);
      Pos.ReadLeft = Inside(Start - D, U);
      Pos.ReadRight = Inside(Start - (D + Trunc(1.3L * M)), U);
    }
    Block.Initialised = true;
  }

  // Both inputs of a frame are read before either output is written, so the outputs may share the
  // input buffers.
  void RunPair(TPairBlock& Block, int32_t U, int32_t S, float G, const float* InL, const float* InR, float* OutL,
               float* OutR, int32_t Frames) const {
    const long double Fb = P.FeedBack;
    float* PreL = Block.PreDelayLeft.Get();
    float* PreR = Block.PreDelayRight.Get();
    TPositions& Pre = Block.PreDelay;
    for (int32_t I = 0; I < Frames; ++I) {
      const float XL = InL[I];
      const float XR = InR[I];
      Pre.Wrap(U);
      PreL[Pre.WriteLeft] = XL;
      PreR[Pre.WriteRight] = XR;
      float A = PreL[Pre.ReadLeft];
      float B = PreR[Pre.ReadRight];
      Pre.Advance();
      for (int32_t M = 0; M < S; ++M) {
        float* Line = Block.Stage[M].Get();
        TPositions& Pos = Block.StagePositions[M];
        Pos.Wrap(U);
        // One allpass stage: the output is the delayed value minus Fb times the input, and the
        // line then stores the input plus Fb times that output. The output therefore has to be
        // computed first. Guard24 keeps a fading tail out of the slow denormal range.
        const float YL = Guard24(-Fb * A + Line[2 * static_cast<int64_t>(Pos.ReadLeft)]);
        // The index is doubled in 64 bits because twice a position can exceed 32 bits.
        Line[2 * static_cast<int64_t>(Pos.WriteLeft)] = Guard24(YL * Fb + A);
        const float YR = Guard24(-Fb * B + Line[2 * static_cast<int64_t>(Pos.ReadRight) + 1]);
        Line[2 * static_cast<int64_t>(Pos.WriteRight) + 1] = Guard24(YR * Fb + B);
        Pos.Advance();
        // Each stage feeds the next, so after the loop A and B hold the output of the last one.
        A = YL;
        B = YR;
      }
      // Moves the stored value by the fraction G toward the new one: with G at 0.25 and a constant
      // input of 1 it goes from 0 to 0.25, then 0.4375. The value carries over to the next block.
      Block.LowPassLeft = Guard24((static_cast<long double>(A) - Block.LowPassLeft) * G + Block.LowPassLeft);
      Block.LowPassRight = Guard24((static_cast<long double>(B) - Block.LowPassRight) * G + Block.LowPassRight);
      OutL[I] = static_cast<float>(static_cast<long double>(XL) * P.Dry + static_cast<long double>(Block.LowPassLeft) * P.Wet);
      OutR[I] = static_cast<float>(static_cast<long double>(XR) * P.Dry + static_cast<long double>(Block.LowPassRight) * P.Wet);
    }
  }

  // The same steps as the left half of RunPair, so a change to the filter has to be made in both.
  // The right positions and right samples stay untouched.
  void RunAlone(TPairBlock& Block, int32_t U, int32_t S, float G, const float* In, float* Out, int32_t Frames) const {
    const long double Fb = P.FeedBack;
    float* Pre = Block.PreDelayLeft.Get();
    TPositions& PrePos = Block.PreDelay;
    for (int32_t I = 0; I < Frames; ++I) {
      const float X = In[I];
      // Wrapped just before use, because the increments below may leave a position equal to U.
      if (PrePos.WriteLeft >= U) PrePos.WriteLeft = 0;
      if (PrePos.ReadLeft >= U) PrePos.ReadLeft = 0;
      Pre[PrePos.WriteLeft++] = X;
      float A = Pre[PrePos.ReadLeft++];
      for (int32_t M = 0; M < S; ++M) {
        float* Line = Block.Stage[M].Get();
        TPositions& Pos = Block.StagePositions[M];
        if (Pos.WriteLeft >= U) Pos.WriteLeft = 0;
        if (Pos.ReadLeft >= U) Pos.ReadLeft = 0;
        const float Y = Guard24(-Fb * A + Line[2 * static_cast<int64_t>(Pos.ReadLeft++)]);
        Line[2 * static_cast<int64_t>(Pos.WriteLeft++)] = Guard24(Y * Fb + A);
        A = Y;
      }
      Block.LowPassLeft = Guard24((static_cast<long double>(A) - Block.LowPassLeft) * G + Block.LowPassLeft);
      Out[I] = static_cast<float>(static_cast<long double>(X) * P.Dry + static_cast<long double>(Block.LowPassLeft) * P.Wet);
    }
  }

  TParameters P;
  TPairBlock Blocks[Pairs];
  int32_t ChannelCount = 0;
  int32_t SampleRate = 0;
  // The channel count and rate the lines were allocated for; -1 means that there are none.
  int32_t ConfiguredCount = -1;
  int32_t ConfiguredRate = -1;
  bool ClearRequest = false;
};

} // namespace

TQVXInstance* CreateInstance() { return Create<TReverb>(); }

} // namespace QVXReverb
