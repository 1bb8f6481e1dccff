// Sample buffers, loop validation, the padded float copies with loop continuations, loop snapping and format conversion.
#include "song/EngineSample.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "foundation/EngineFunctions.h"
#include "foundation/MemoryLimits.h"
#include "foundation/StopCheck.h"
#include "song/EngineTrack.h"

// ---------------------------------------------------------------------------
// Float blocks.

void TEngineSampleRenderBlock::TFree::operator()(float* P) const { std::free(P); }

bool TEngineSampleRenderBlock::Allocate(uint64_t ValueCount, bool Zeroed, int64_t Channels) {
  // The padding holds frames; a mono block needs half the floats.
  const uint64_t NewPad = Channels == 1 ? Padding / 2 : Padding;
  if (ValueCount > (std::numeric_limits<uint64_t>::max() >> 3) - Padding) return false;
  const uint64_t NewSize = ValueCount + NewPad;
  if (NewSize > std::numeric_limits<size_t>::max() / sizeof(float) || NewSize * sizeof(float) > ByteLimit)
    return false;
  void* Memory = Zeroed ? std::calloc(NewSize, sizeof(float)) : std::malloc(NewSize * sizeof(float));
  if (!Memory) return false;
  Block.reset(static_cast<float*>(Memory));
  Size = NewSize;
  First = Channels == 1 ? -Lead / 2 : -Lead;
  Pad = NewPad;
  Window = false;
  ChangedFrom = ChangedTo = 0;
  return true;
}

bool TEngineSampleRenderBlock::AllocateWindow(int64_t FirstIndex, int64_t EndIndex, int64_t ChangedFirst,
                                              int64_t ChangedEnd) {
  if (EndIndex <= FirstIndex) return false;
  const uint64_t NewSize = uint64_t(EndIndex) - uint64_t(FirstIndex);
  if (NewSize > std::numeric_limits<size_t>::max() / sizeof(float) || NewSize * sizeof(float) > ByteLimit)
    return false;
  void* Memory = std::malloc(NewSize * sizeof(float));
  if (!Memory) return false;
  Block.reset(static_cast<float*>(Memory));
  Size = NewSize;
  First = FirstIndex;
  Pad = Padding;
  Window = true;
  ChangedFrom = ChangedFirst;
  ChangedTo = ChangedEnd;
  return true;
}

float* TEngineSampleRenderBlock::Values() const {
  if (!Block) return nullptr;
  if (!Window) return Block.get() - First;
  // Value 0 of a window may lie outside the block: the address is computed
  // as an integer, and the mixer reads only through indices the block holds.
  return reinterpret_cast<float*>(reinterpret_cast<uintptr_t>(Block.get()) -
                                  static_cast<uintptr_t>(First) * sizeof(float));
}

bool TEngineSampleRenderBlock::Resize(uint64_t ValueCount, int64_t Channels) {
  TEngineSampleRenderBlock Fresh;
  if (!Fresh.Allocate(ValueCount, true, Channels)) return false;
  Fresh.CopyFrom(*this);
  *this = std::move(Fresh);
  return true;
}

void TEngineSampleRenderBlock::Free() {
  Block.reset();
  Size = 0;
  First = -Lead;
  Pad = Padding;
  Window = false;
  ChangedFrom = ChangedTo = 0;
}

void TEngineSampleRenderBlock::CopyFrom(const TEngineSampleRenderBlock& Source) {
  CopyRangeFrom(Source, std::numeric_limits<int64_t>::min() / 2, std::numeric_limits<int64_t>::max() / 2);
}

void TEngineSampleRenderBlock::CopyRangeFrom(const TEngineSampleRenderBlock& Source, int64_t From, int64_t To) {
  if (!Block || !Source.Block || &Source == this) return;
  From = std::max({From, FirstIndex(), Source.FirstIndex()});
  To = std::min({To, EndIndex(), Source.EndIndex()});
  if (From < To) std::memcpy(&(*this)[From], &Source[From], uint64_t(To - From) * sizeof(float));
}

namespace {

// Open TEngineSample::TRenderCopiesDeferral scopes of this thread.
thread_local int32_t DeferralDepth = 0;

constexpr int64_t PadFrames = 512;  // frames a resampler reads on either side
constexpr int64_t WalkSteps = 513;  // frames of a loop continuation

bool IsSupportedBits(uint32_t Bits) { return Bits == 8 || Bits == 16 || Bits == 24 || Bits == 32; }
bool IsSupportedChannels(uint32_t Channels) { return Channels == 1 || Channels == 2; }

// The largest magnitude a float sample keeps in the copies the mixer reads:
// 2^16, 96 dB above full scale, which no recording comes near while even the
// worst mix stays far from the largest float (2^128). From a sample value to
// the output, the resampling kernels add at most 1.5 (the sum of their
// weights' magnitudes), a voice's gains are at most 1, its filter at most
// 2^32 (the poles are kept strictly inside the unit circle in single
// precision, so resonance gives at most 2^24 and the filter gain another
// 10^(63/40) < 2^6), the voice list mixes at most 256 voices (with as many
// click-removal tails) and the song's and the output's gains add at most 2^4:
// 2^16 x 2^1 x 2^32 x 2^9 x 2^4 = 2^62, leaving the routing graph's effects
// a margin of 2^66. Integer samples stay within -1..1 anyway.
constexpr float MaxFloatSample = 65536.0f;

// Values the float blocks hold room for at a data size of Size bytes.
uint64_t ValueCountFor(uint64_t Size, uint32_t Bits) { return Bits >= 8 ? Size / (Bits / 8) : Size; }

// Raw value I as a float in -1..1 (Bits 8, 16, 24, 32; Float only with 32).
float RawToFloat(const uint8_t* Data, uint64_t I, uint32_t Bits, bool IsFloat) {
  switch (Bits) {
    case 8:
      return static_cast<float>(static_cast<int8_t>(Data[I])) / 128.0f;
    case 16: {
      int16_t V;
      std::memcpy(&V, Data + I * 2, 2);
      return static_cast<float>(V) / 32768.0f;
    }
    case 24: {
      const uint8_t* P = Data + I * 3;
      const uint32_t U = (uint32_t(P[0]) << 8) | (uint32_t(P[1]) << 16) | (uint32_t(P[2]) << 24);
      return static_cast<float>(static_cast<int32_t>(U)) / 2147483648.0f;
    }
    case 32: {
      if (IsFloat) {
        float F;
        std::memcpy(&F, Data + I * 4, 4);
        return F;
      }
      int32_t V;
      std::memcpy(&V, Data + I * 4, 4);
      return static_cast<float>(V) / 2147483648.0f;
    }
    default:
      return 0.0f;
  }
}

// The same value without the rounding of a float, for format conversion.
double RawToDouble(const uint8_t* Data, uint64_t I, uint32_t Bits, bool IsFloat) {
  if (Bits == 32 && !IsFloat) {
    int32_t V;
    std::memcpy(&V, Data + I * 4, 4);
    return static_cast<double>(V) / 2147483648.0;
  }
  return RawToFloat(Data, I, Bits, IsFloat);
}

int64_t RoundAndLimit(double X, int64_t Min, int64_t Max) {
  if (std::isnan(X)) return 0;
  if (X <= static_cast<double>(Min)) return Min;
  if (X >= static_cast<double>(Max)) return Max;
  return static_cast<int64_t>(std::nearbyint(X)); // the default mode rounds ties to even
}

void FloatToRaw(uint8_t* Data, uint64_t I, uint32_t Bits, bool IsFloat, double F) {
  constexpr int64_t Min32 = std::numeric_limits<int32_t>::min();
  constexpr int64_t Max32 = std::numeric_limits<int32_t>::max();
  switch (Bits) {
    case 8:
      Data[I] = static_cast<uint8_t>(RoundAndLimit(F * 128.0, -128, 127));
      break;
    case 16: {
      const int16_t V = static_cast<int16_t>(RoundAndLimit(F * 32768.0, -32768, 32767));
      std::memcpy(Data + I * 2, &V, 2);
      break;
    }
    case 24: {
      const uint32_t U = static_cast<uint32_t>(RoundAndLimit(F * 2147483648.0, Min32, Max32));
      Data[I * 3] = static_cast<uint8_t>(U >> 8);
      Data[I * 3 + 1] = static_cast<uint8_t>(U >> 16);
      Data[I * 3 + 2] = static_cast<uint8_t>(U >> 24);
      break;
    }
    case 32:
      if (IsFloat) {
        const float V = static_cast<float>(F);
        std::memcpy(Data + I * 4, &V, 4);
      } else {
        const int32_t V = static_cast<int32_t>(RoundAndLimit(F * 2147483648.0, Min32, Max32));
        std::memcpy(Data + I * 4, &V, 4);
      }
      break;
    default:
      break;
  }
}

// The float values built between two asks of the build's stop check.
constexpr uint64_t BuildBlockValues = uint64_t(StopCheck::BlockBytes) / sizeof(float);

// Fills Target's values from the raw data and pads both ends with the edge
// frames. A non-finite float sample becomes 0 so that it cannot poison the
// mixer's filters and ramps, and one beyond MaxFloatSample is held to it so
// that no mix of such samples overflows. Stop is asked before each block of
// values; false when the load was stopped, the rest of Target then left as it
// was.
bool BuildFloatCopy(const TEngineSample& S, const TEngineSampleRenderBlock& Target, StopCheck::TCheck* Stop) {
  const uint64_t Count = uint64_t(S.Length) * S.Channels;
  const bool IsFloat = S.Float && S.Bits == 32;
  float* V = Target.Values();
  const uint8_t* Raw = S.Data.get();
  for (uint64_t From = 0; From < Count; From += BuildBlockValues) {
    const uint64_t To = std::min(Count, From + BuildBlockValues);
    if (!StopCheck::GoOn(Stop, StopCheck::TStage::Build, int64_t((To - From) * sizeof(float)))) return false;
    // The common forms in loops of their own (integers are always finite); the
    // values are those RawToFloat gives.
    if (S.Bits == 8) {
      for (uint64_t I = From; I < To; ++I) V[I] = static_cast<float>(static_cast<int8_t>(Raw[I])) / 128.0f;
    } else if (S.Bits == 16) {
      for (uint64_t I = From; I < To; ++I) {
        int16_t Value;
        std::memcpy(&Value, Raw + I * 2, 2);
        V[I] = static_cast<float>(Value) / 32768.0f;
      }
    } else {
      for (uint64_t I = From; I < To; ++I) {
        const float F = RawToFloat(Raw, I, S.Bits, IsFloat);
        V[I] = std::isfinite(F) ? std::clamp(F, -MaxFloatSample, MaxFloatSample) : 0.0f;
      }
    }
  }
  if (S.Length == 0) return true;
  const int64_t C = S.Channels;
  const int64_t Last = int64_t(S.Length) - 1;
  for (int64_t Frame = 1; Frame <= PadFrames; ++Frame)
    for (int64_t Ch = 0; Ch < C; ++Ch) Target[-Frame * C + Ch] = V[Ch];
  for (int64_t Frame = Last + 1; Frame <= Last + 1 + PadFrames; ++Frame)
    for (int64_t Ch = 0; Ch < C; ++Ch) Target[Frame * C + Ch] = V[Last * C + Ch];
  return true;
}

enum class TLoopKind { Forward, Backward, PingPong };

TLoopKind KindOf(bool PingPong, bool Backward) {
  if (PingPong) return TLoopKind::PingPong;
  return Backward ? TLoopKind::Backward : TLoopKind::Forward;
}

// The read position of a walk over the loop [S, E).
struct TLoopWalker {
  TLoopKind Kind;
  int64_t S;
  int64_t E;
  int64_t P;
  bool Up;

  void Move() {
    switch (Kind) {
      case TLoopKind::Forward:
        if (++P >= E) P = S;
        break;
      case TLoopKind::Backward:
        if (--P < S) P = E - 1;
        break;
      case TLoopKind::PingPong:
        if (Up) {
          if (++P >= E) {
            P = E - 1;
            Up = false;
          }
        } else if (--P < S) {
          P = S + 1;
          Up = true;
        }
        break;
    }
  }
};

void CopyFrame(const TEngineSampleRenderBlock& Source, int64_t From,
               const TEngineSampleRenderBlock& Target, int64_t To, int64_t C) {
  for (int64_t Ch = 0; Ch < C; ++Ch) Target[To * C + Ch] = Source[From * C + Ch];
}

// Frames E, E + 1, ... of Target: how the loop goes on after its end.
void WalkForward(const TEngineSampleRenderBlock& Source, const TEngineSampleRenderBlock& Target,
                 int64_t S, int64_t E, TLoopKind Kind, int64_t C) {
  TLoopWalker W{Kind, S, E, Kind == TLoopKind::Forward ? S : E - 2, false};
  for (int64_t K = 0; K < WalkSteps; ++K) {
    CopyFrame(Source, W.P, Target, E + K, C);
    W.Move();
  }
}

// Frames S - 1, S - 2, ... of Target: the loop as a voice running backward into it sees it.
void WalkBackward(const TEngineSampleRenderBlock& Source, const TEngineSampleRenderBlock& Target,
                  int64_t S, int64_t E, TLoopKind Kind, int64_t C) {
  TLoopWalker W{Kind == TLoopKind::Forward   ? TLoopKind::Backward
                : Kind == TLoopKind::Backward ? TLoopKind::Forward
                                              : TLoopKind::PingPong,
                S, E, Kind == TLoopKind::Forward ? E - 1 : S + 1, true};
  for (int64_t K = 0; K < WalkSteps; ++K) {
    CopyFrame(Source, W.P, Target, S - 1 - K, C);
    W.Move();
  }
}

// Makes Block exist with the same size as RenderData (so that whole-block copies
// fit), or keeps the window block it is; false when the memory cannot be had.
// A new block is zero.
bool MatchRenderData(TEngineSampleRenderBlock& Block, const TEngineSampleRenderBlock& RenderData) {
  if (Block && (Block.IsWindow() || Block.BlockSize() == RenderData.BlockSize())) return true;
  return Block.Allocate(RenderData.ValueCapacity(), true, RenderData.PaddedChannels());
}

// Target becomes a block for ValueCount values that holds as much of Source's
// whole block as fits and zeros after it; false when the memory cannot be had.
bool AllocateCopy(TEngineSampleRenderBlock& Target, uint64_t ValueCount, const TEngineSampleRenderBlock& Source,
                  int64_t Channels) {
  if (!Target.Allocate(ValueCount, true, Channels)) return false;
  Target.CopyFrom(Source);
  return true;
}

enum class TCopy { Loop, Sustain, SustainLoop };

// The window of a loop copy (TEngineSampleRenderBlock) in frames: where the
// copy differs from RenderData (Changed), with the margins as far as the
// padded values reach (-513 .. Length + 512: the backward walk of a loop at 0
// writes frame -513).
struct TCopyWindow {
  int64_t ChangedFirst, ChangedEnd, First, End;
};

TCopyWindow WindowOf(const TEngineSample& S, TCopy Copy) {
  int64_t From = 0, To = 0;
  switch (Copy) {
    case TCopy::Loop: // the backward walk
      From = int64_t(S.LoopStart) - WalkSteps;
      To = S.LoopStart;
      break;
    case TCopy::Sustain: // the sustain loop's forward walk
      From = S.SustainLoopEnd;
      To = int64_t(S.SustainLoopEnd) + WalkSteps;
      break;
    case TCopy::SustainLoop: // both sustain walks, and no forward walk of the normal loop
      From = int64_t(S.SustainLoopStart) - WalkSteps;
      To = int64_t(S.SustainLoopEnd) + WalkSteps;
      if (S.Loop) {
        From = std::min<int64_t>(From, S.LoopEnd);
        To = std::max<int64_t>(To, int64_t(S.LoopEnd) + WalkSteps);
      }
      break;
  }
  constexpr int64_t Margin = TEngineSampleRenderBlock::WindowMargin;
  return {From, To, std::max(From - Margin, -PadFrames - 1), std::min(To + Margin, int64_t(S.Length) + PadFrames + 1)};
}

// Makes Block the window block of Copy (keeping one that is already); false
// when the memory cannot be had. Its values are left for the build.
bool MatchWindow(TEngineSampleRenderBlock& Block, const TEngineSample& S, TCopy Copy) {
  const TCopyWindow W = WindowOf(S, Copy);
  const int64_t C = S.Channels;
  if (Block && Block.IsWindow() && Block.FirstIndex() == W.First * C && Block.EndIndex() == W.End * C &&
      Block.ChangedFirst() == W.ChangedFirst * C && Block.ChangedEnd() == W.ChangedEnd * C)
    return true;
  return Block.AllocateWindow(W.First * C, W.End * C, W.ChangedFirst * C, W.ChangedEnd * C);
}

} // namespace

// ---------------------------------------------------------------------------
// Deferred render copies.

TEngineSample::TRenderCopiesDeferral::TRenderCopiesDeferral() { ++DeferralDepth; }

TEngineSample::TRenderCopiesDeferral::~TRenderCopiesDeferral() { --DeferralDepth; }

void TEngineSample::DeferRenderCopies() {
  RenderData.Free();
  LoopRenderData.Free();
  SustainRenderData.Free();
  SustainLoopRenderData.Free();
  CopiesPending = true;
  HasLastBuild = false;
}

bool TEngineSample::PrepareRenderCopies(StopCheck::TCheck* Stop) {
  if (!CopiesPending) return true;
  // Every block the build needs is had first, so that a failure changes
  // nothing (a failing Prepare (true) would switch loops off or empty the
  // sample). The loops are as the deferred Prepare left them.
  bool HasData = Length != 0 && DataSize != 0 && Data && IsSupportedBits(Bits) && IsSupportedChannels(Channels);
  const uint64_t Values = HasData ? ValueCountFor(DataSize, Bits) : 0;
  HasData = HasData && Values > 0;
  TEngineSampleRenderBlock Plain, LoopCopy, SustainCopy, SustainLoopCopy;
  // The plain block is zero wherever the build does not write, so that the
  // pages of it that nothing writes are never touched; the build writes all
  // of each window.
  bool Allocated = Plain.Allocate(Values, true, Channels);
  if (Allocated && HasData && Loop && LoopEnd != 0) Allocated = MatchWindow(LoopCopy, *this, TCopy::Loop);
  if (Allocated && HasData && SustainLoop && SustainLoopEnd != 0)
    Allocated = MatchWindow(SustainCopy, *this, TCopy::Sustain) &&
                MatchWindow(SustainLoopCopy, *this, TCopy::SustainLoop);
  if (!Allocated) return false;
  RenderData = std::move(Plain);
  LoopRenderData = std::move(LoopCopy);
  SustainRenderData = std::move(SustainCopy);
  SustainLoopRenderData = std::move(SustainLoopCopy);
  CopiesPending = false;
  PrepareAs(true, false, Stop);
  return !CopiesPending; // a stopped build leaves them due
}

bool TEngineTrack::PrepareRenderCopies() {
  bool AllBuilt = true;
  for (const std::unique_ptr<TEngineSample>& Sample : Samples)
    if (Sample && !Sample->PrepareRenderCopies()) AllBuilt = false;
  return AllBuilt;
}

// ---------------------------------------------------------------------------
// Buffers.

void TEngineSample::TFreeData::operator()(uint8_t* P) const { std::free(P); }

TEngineSample::TDataBlock TEngineSample::NewDataBlock(uint64_t Bytes) {
  bool Allowed = Bytes <= DataBlockLimit;
  if (!Allowed && MemoryLimits::DataBlocksBeyondLimit > 0) {
    --MemoryLimits::DataBlocksBeyondLimit;
    Allowed = true;
  }
  void* Memory = Allowed ? std::calloc(Bytes, 1) : nullptr;
  if (Memory == nullptr) throw std::bad_alloc();
  return TDataBlock(static_cast<uint8_t*>(Memory));
}

bool TEngineSample::SetDataSize(uint32_t Size) {
  if (DeferralDepth > 0 || CopiesPending) {
    // The raw data alone: the float copies are built when they are wanted.
    if (!(Data && Size == DataSize)) {
      TDataBlock NewData;
      try {
        NewData = NewDataBlock(uint64_t(Size) + 16);
      } catch (const std::bad_alloc&) {
        ShortOfMemory = true;
        return false;
      }
      if (Data) std::memcpy(NewData.get(), Data.get(), std::min(DataSize, Size));
      Data = std::move(NewData);
    } else {
      std::memset(Data.get() + Size, 0, 16);
    }
    DataSize = Size;
    DeferRenderCopies();
    return true;
  }
  const uint64_t Values = ValueCountFor(Size, Bits);
  TDataBlock NewData;
  TEngineSampleRenderBlock NewBlocks[4];
  TEngineSampleRenderBlock* Blocks[4] = {&RenderData, &LoopRenderData, &SustainRenderData,
                                         &SustainLoopRenderData};
  // Buffers of these sizes already: reallocating would keep every value, so
  // they stay (a fresh sample's Clear, for one). The 16 bytes past the data
  // are zero, as in a new buffer.
  bool SameSizes = Data && Size == DataSize && RenderData;
  for (int I = 0; I < 4 && SameSizes; ++I)
    SameSizes = !*Blocks[I] || (!Blocks[I]->IsWindow() && Blocks[I]->ValueCapacity() == Values &&
                                Blocks[I]->PaddedChannels() == (Channels == 1 ? 1 : 2));
  if (SameSizes) {
    std::memset(Data.get() + Size, 0, 16);
    HasLastBuild = false;
    return true;
  }
  bool Allocated = true;
  try {
    NewData = NewDataBlock(uint64_t(Size) + 16);
  } catch (const std::bad_alloc&) {
    Allocated = false;
  }
  for (int I = 0; I < 4 && Allocated; ++I) {
    if (I > 0 && !*Blocks[I]) continue; // no loop copy is created here
    if (!Blocks[I]->IsWindow()) {
      Allocated = AllocateCopy(NewBlocks[I], Values, *Blocks[I], Channels);
      continue;
    }
    // A window becomes the whole copy it stands for: RenderData's values
    // with the window's over them.
    Allocated = AllocateCopy(NewBlocks[I], Values, RenderData, Channels);
    if (Allocated) NewBlocks[I].CopyFrom(*Blocks[I]);
  }
  if (!Allocated) {
    // Shrinking can always keep the larger blocks it has.
    if (Size > DataSize || Values > RenderData.ValueCapacity()) {
      ShortOfMemory = true; // the data or one of its float copies
      return false;
    }
    std::memset(Data.get() + Size, 0, uint64_t(DataSize) + 16 - Size);
    DataSize = Size;
    HasLastBuild = false;
    return true;
  }
  if (Data) std::memcpy(NewData.get(), Data.get(), std::min(DataSize, Size));
  Data = std::move(NewData);
  for (int I = 0; I < 4; ++I)
    if (NewBlocks[I]) *Blocks[I] = std::move(NewBlocks[I]);
  DataSize = Size;
  HasLastBuild = false; // new data is written next
  return true;
}

// ---------------------------------------------------------------------------
// Validation and render copies.

TEngineSample::TBuildInputs TEngineSample::CurrentBuildInputs() const {
  return TBuildInputs{Data.get(),
                      {RenderData.Start(), LoopRenderData.Start(), SustainRenderData.Start(),
                       SustainLoopRenderData.Start()},
                      DataSize, Length, LoopStart, LoopEnd, SustainLoopStart, SustainLoopEnd,
                      Bits, Channels, Float, Loop, LoopPingPong, LoopBackward, SustainLoop,
                      SustainLoopPingPong, SustainLoopBackward};
}

bool TEngineSample::RenderCopiesCurrent() const {
  return HasLastBuild && LastBuild == CurrentBuildInputs();
}

const float* TEngineSample::RenderSource(const TEngineSampleRenderBlock& Copy, uint64_t Position, int64_t Increment,
                                         int32_t& Count) const {
  const TEngineSampleRenderBlock* Source = &Copy;
  if (Copy.IsWindow()) {
    // The frames the reads of this segment may start at: inside the window
    // with their reach, or (from RenderData) clear of the changed frames on
    // the side the voice is on. The margins of a window leave no frame that
    // is neither, unless the sample changed since the window was built.
    const int64_t C = Channels;
    if (C != 1 && C != 2) return nullptr;
    constexpr int64_t Reach = TEngineSampleRenderBlock::ReachFrames;
    const int64_t Frame = static_cast<int64_t>(Position) >> 32;
    int64_t Low = std::numeric_limits<int64_t>::min();
    int64_t High = std::numeric_limits<int64_t>::max();
    const int64_t InsideFirst = Copy.FirstIndex() / C + Reach;
    const int64_t InsideEnd = Copy.EndIndex() / C - Reach;
    if (Frame >= InsideFirst && Frame < InsideEnd) {
      Low = InsideFirst;
      High = InsideEnd;
    } else {
      Source = &RenderData;
      const int64_t ClearBelow = Copy.ChangedFirst() / C - Reach;
      const int64_t ClearFrom = Copy.ChangedEnd() / C + Reach;
      if (Frame < ClearBelow) High = ClearBelow;
      else if (Frame >= ClearFrom) Low = ClearFrom;
    }
    // The frames of the segment whose whole parts stay in Low .. High - 1, in
    // 128 bits so that nothing overflows (at least the first: it is inside).
    using TWide = __int128;
    constexpr TWide One = TWide(1) << 32;
    const TWide P = static_cast<int64_t>(Position);
    TWide Frames = Count;
    if (Increment > 0 && High != std::numeric_limits<int64_t>::max())
      Frames = (TWide(High) * One - P - 1) / Increment + 1;
    else if (Increment < 0 && Low != std::numeric_limits<int64_t>::min())
      Frames = (P - TWide(Low) * One) / -TWide(Increment) + 1;
    Count = static_cast<int32_t>(std::clamp<TWide>(Frames, 1, std::max(Count, 1)));
  }
  if (!Source->IsWindow() && Source->ValueCapacity() < uint64_t(Length) * Channels) return nullptr;
  return Source->Values();
}

void TEngineSample::Prepare(bool Convert, StopCheck::TCheck* Stop) {
  PrepareAs(Convert, Convert && DeferralDepth > 0, Stop);
}

void TEngineSample::PrepareAs(bool Convert, bool Defer, StopCheck::TCheck* Stop) {
  if (Defer) DeferRenderCopies();
  else if (Convert) CopiesPending = false;
  // Whether this call keeps float blocks: not while the copies are due.
  const bool Blocks = !CopiesPending;
  bool Built = true; // false when the load was stopped during the build
  bool HasData = Length != 0 && DataSize != 0 && Data;
  if (HasData && (!IsSupportedBits(Bits) || !IsSupportedChannels(Channels))) HasData = false;
  if (HasData) {
    // Never read more frames than the data holds, nor write past the float blocks.
    const uint64_t Frames = uint64_t(DataSize) / (uint64_t(Bits / 8) * Channels);
    if (Length > Frames) Length = static_cast<uint32_t>(Frames);
    HasData = Length != 0;
  }
  if (HasData && Blocks && RenderData.ValueCapacity() < uint64_t(Length) * Channels)
    HasData = RenderData.Resize(ValueCountFor(DataSize, Bits), Channels);

  if (HasData) {
    for (int32_t& Point : JumpPoints)
      if (Point >= 0 && uint32_t(Point) > Length) Point = -1;
    LoopEnd = std::min(LoopEnd, Length);
    if (LoopStart >= LoopEnd) {
      LoopStart = 0;
      LoopEnd = 0;
      Loop = false;
    }
    SustainLoopEnd = std::min(SustainLoopEnd, Length);
    if (SustainLoopStart >= SustainLoopEnd) {
      SustainLoopStart = 0;
      SustainLoopEnd = 0;
      SustainLoop = false;
    }
    // A copy that cannot be had switches its loop off rather than leave the
    // mixer a block that does not cover the loop. A build gives every loop
    // copy its window; without one a copy stays as it is or is created zero.
    const auto Match = [&](TEngineSampleRenderBlock& Block, TCopy Copy) {
      return Convert ? MatchWindow(Block, *this, Copy) : MatchRenderData(Block, RenderData);
    };
    if (Blocks && Loop && !Match(LoopRenderData, TCopy::Loop)) Loop = false;
    if (!Loop) LoopRenderData.Free();
    if (Blocks && SustainLoop &&
        !(Match(SustainRenderData, TCopy::Sustain) && Match(SustainLoopRenderData, TCopy::SustainLoop)))
      SustainLoop = false;
    if (!SustainLoop) {
      SustainRenderData.Free();
      SustainLoopRenderData.Free();
    }
    if (Convert && Blocks) {
      const int64_t C = Channels;
      const TLoopKind LoopKind = KindOf(LoopPingPong, LoopBackward);
      const TLoopKind SustainKind = KindOf(SustainLoopPingPong, SustainLoopBackward);
      // A window takes RenderData's values, then its loop's walks. The sustain
      // loop's continuation starts from the values before the normal loop's
      // forward walk is written into RenderData, the other two after it. A
      // window is far smaller than a block of the build: the stop check is
      // asked once before each.
      const auto FromRenderData = [&](TEngineSampleRenderBlock& Copy) {
        if (!StopCheck::GoOn(Stop, StopCheck::TStage::Build, int64_t(Copy.BlockSize() * sizeof(float))))
          return false;
        Copy.CopyRangeFrom(RenderData, Copy.FirstIndex(), Copy.EndIndex());
        return true;
      };
      Built = BuildFloatCopy(*this, RenderData, Stop);
      if (Built && SustainLoop) {
        Built = FromRenderData(SustainLoopRenderData);
        if (Built) {
          WalkForward(RenderData, SustainLoopRenderData, SustainLoopStart, SustainLoopEnd, SustainKind, C);
          WalkBackward(RenderData, SustainLoopRenderData, SustainLoopStart, SustainLoopEnd, SustainKind, C);
        }
      }
      if (Built && Loop) {
        WalkForward(RenderData, RenderData, LoopStart, LoopEnd, LoopKind, C);
        Built = FromRenderData(LoopRenderData);
        if (Built) WalkBackward(RenderData, LoopRenderData, LoopStart, LoopEnd, LoopKind, C);
      }
      if (Built && SustainLoop) {
        Built = FromRenderData(SustainRenderData);
        if (Built) WalkForward(RenderData, SustainRenderData, SustainLoopStart, SustainLoopEnd, SustainKind, C);
      }
    }
  } else {
    Length = 0;
    LoopStart = 0;
    LoopEnd = 0;
    SustainLoopStart = 0;
    SustainLoopEnd = 0;
    // A built sample always has its (empty) plain block.
    if (Blocks && !RenderData) RenderData.Allocate(0, true, Channels);
  }
  if (LoopEnd == 0) Loop = false;
  if (SustainLoopEnd == 0) SustainLoop = false;
  GlobalVolume = std::min<uint16_t>(GlobalVolume, 64);
  // A stopped build leaves no half-built copy: the copies are due again.
  if (!Built) DeferRenderCopies();
  if (Convert && Blocks && Built) {
    LastBuild = CurrentBuildInputs();
    HasLastBuild = true;
  }
}

// ---------------------------------------------------------------------------
// Loop snapping.

namespace {

// The snapping tests look at the padded float copy T, value Ch of each frame.
struct TSnapView {
  const float* T;
  int64_t C;

  double At(int64_t Frame, int64_t Ch) const { return T[Frame * C + Ch]; }

  bool FallingIn(int64_t M, int64_t Ch) const {
    double D1 = At(M + 1, Ch) - At(M, Ch);
    double D2 = At(M + 2, Ch) - At(M + 1, Ch);
    if (D1 == 0.0) D1 = D2 / 128.0;
    if (D2 == 0.0) D2 = D1 / 128.0;
    const double Span = At(M + 2, Ch) - At(M, Ch);
    return D1 >= -1.0 && D1 < 0.0 && D2 > -1.0 && D2 < 0.0 && Span >= -1.0 && Span <= 0.0;
  }

  bool Falling(int64_t M) const {
    for (int64_t Ch = 0; Ch < C; ++Ch)
      if (!FallingIn(M, Ch)) return false;
    return true;
  }

  bool MatchIn(int64_t K, int64_t I, int64_t Ch) const {
    if (std::fabs(At(K, Ch) - At(I, Ch)) > 0.05) return false;
    if (std::fabs(At(K + 1, Ch) - At(I + 1, Ch)) > 0.05) return false;
    double A = At(I + 1, Ch) - At(I, Ch);
    double B = At(K + 1, Ch) - At(K, Ch);
    if (A == 0.0) A = B / 128.0;
    if (B == 0.0) B = A / 128.0;
    return std::fabs(B - A) <= 0.05 && ((A > 0.0 && B > 0.0) || (A < 0.0 && B < 0.0));
  }

  bool Match(int64_t K, int64_t I) const {
    for (int64_t Ch = 0; Ch < C; ++Ch)
      if (!MatchIn(K, I, Ch)) return false;
    return true;
  }
};

// The end search of a non-ping-pong loop can step its reference frame back
// through the whole sample; past this many comparisons it gives up and leaves
// the loop as it was, so that a long sample cannot hang the editor.
constexpr uint64_t SnapSearchBudget = uint64_t(1) << 26;

void SnapPingPong(const TSnapView& V, int64_t Length, uint32_t& Start, uint32_t& End) {
  const int64_t S = Start;
  const int64_t E = End;
  int64_t NewStart = S;
  int64_t NewEnd = E;
  bool Found = false;
  if (E - 16 >= S) {
    for (int64_t M = S; M <= E - 16 && !Found; ++M)
      if (V.Falling(M)) NewStart = M, Found = true;
    for (int64_t M = S - 1; M >= 0 && !Found; --M)
      if (V.Falling(M)) NewStart = M, Found = true;
  }
  Found = false;
  for (int64_t M = E; M <= Length - 1 && !Found; ++M)
    if (V.Falling(M)) NewEnd = M, Found = true;
  if (!Found && E >= S + 16)
    for (int64_t M = E; M >= S + 16 && !Found; --M)
      if (V.Falling(M)) NewEnd = M, Found = true;
  // Points that no longer enclose anything would switch the loop off: keep the old ones.
  if (NewStart < NewEnd) {
    Start = static_cast<uint32_t>(NewStart);
    End = static_cast<uint32_t>(NewEnd);
  }
}

// An end at or below the loop start would switch the loop off, so the
// downward search stops above the start.
void SnapOther(const TSnapView& V, int64_t Length, uint32_t Start, uint32_t& End) {
  const int64_t E = End;
  uint64_t Work = 0;
  for (int64_t I = Start;; --I) {
    for (int64_t K = E; K <= Length - 1; ++K, ++Work)
      if (V.Match(K, I)) {
        End = static_cast<uint32_t>(K);
        return;
      }
    if (E >= I + 16)
      for (int64_t K = E; K >= std::max<int64_t>(I + 16, int64_t(Start) + 1); --K, ++Work)
        if (V.Match(K, I)) {
          End = static_cast<uint32_t>(K);
          return;
        }
    if (I == 0 || Work > SnapSearchBudget) return;
  }
}

} // namespace

void TEngineSample::AutoSnapLoops() {
  Prepare(false);
  if (Length == 0 || DataSize == 0 || !Data || !(Loop || SustainLoop)) return;
  TEngineSampleRenderBlock Work;
  if (!Work.Allocate(ValueCountFor(DataSize, Bits), true, Channels)) return;
  if (!BuildFloatCopy(*this, Work, nullptr)) return;
  const TSnapView View{Work.Values(), Channels};
  if (Loop) {
    if (LoopPingPong) SnapPingPong(View, Length, LoopStart, LoopEnd);
    else SnapOther(View, Length, LoopStart, LoopEnd);
  }
  if (SustainLoop) {
    if (SustainLoopPingPong) SnapPingPong(View, Length, SustainLoopStart, SustainLoopEnd);
    else SnapOther(View, Length, SustainLoopStart, SustainLoopEnd);
  }
  Work.Free();
  Prepare(true);
}

// ---------------------------------------------------------------------------
// Format conversion.

bool TEngineSample::ConvertFormat(uint8_t NewBits, uint8_t NewChannels, bool NewFloat) {
  if (NewBits == Bits && NewChannels == Channels && NewFloat == Float) return false;
  if (!IsSupportedBits(Bits) || !IsSupportedBits(NewBits) || !IsSupportedChannels(Channels) ||
      !IsSupportedChannels(NewChannels))
    return false;
  if (NewFloat && NewBits != 32) return false; // float values exist only as 32-bit singles
  const bool OldFloat = Float && Bits == 32;
  const uint64_t Frames = std::min<uint64_t>(Length, DataSize / (uint64_t(Bits / 8) * Channels));
  const uint64_t NewSize = Frames * NewChannels * (NewBits / 8);
  if (NewSize > std::numeric_limits<uint32_t>::max() - 16u) return false;

  TDataBlock Converted;
  try {
    Converted = NewDataBlock(NewSize + 16);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (uint64_t F = 0; F < Frames; ++F) {
    double Left = RawToDouble(Data.get(), F * Channels, Bits, OldFloat);
    double Right = Channels == 2 ? RawToDouble(Data.get(), F * Channels + 1, Bits, OldFloat) : Left;
    if (Channels == 2 && NewChannels == 1) Left = (Left + Right) * 0.5;
    FloatToRaw(Converted.get(), F * NewChannels, NewBits, NewFloat, Left);
    if (NewChannels == 2) FloatToRaw(Converted.get(), F * 2 + 1, NewBits, NewFloat, Right);
  }

  const uint8_t OldBits = Bits;
  const uint8_t OldChannels = Channels;
  const bool OldFloatFlag = Float;
  Bits = NewBits;
  Channels = NewChannels;
  Float = NewFloat;
  if (!SetDataSize(static_cast<uint32_t>(NewSize))) {
    Bits = OldBits;
    Channels = OldChannels;
    Float = OldFloatFlag;
    return false;
  }
  std::memcpy(Data.get(), Converted.get(), NewSize);
  Length = static_cast<uint32_t>(Frames);
  Prepare(true);
  return true;
}
