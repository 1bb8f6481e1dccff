// The sample object: creation, clearing, copying, the emptiness test and the tuning conversions.
#include "song/EngineSample.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "foundation/EngineFunctions.h"

namespace {

// A C5Speed equal to this rate gives zero steps, so RelativeNote and FineTune are both 0. Twice
// the rate, 16726, gives 1536 steps: note 12, fine tune 0.
constexpr long double ReferenceSpeed = 8363.0L;
constexpr long double StepsPerOctave = 1536.0L; // 12 semitones of 128 steps

// Nearest integer with ties to even, whatever rounding mode the thread has.
long double RoundTiesToEven(long double X) {
  // The fraction is measured from the floor, so it is never negative and one test serves both
  // signs: 2.5 gives 2, 3.5 gives 4, and -2.5 has floor -3, which is odd, so it gives -2.
  const long double Floor = std::floor(X);
  const long double Fraction = X - Floor;
  if (Fraction > 0.5L) return Floor + 1.0L;
  if (Fraction < 0.5L) return Floor;
  return std::fmod(Floor, 2.0L) == 0.0L ? Floor : Floor + 1.0L;
}

// The / operator truncates toward zero, so a negative inexact quotient is lowered by one: -34 /
// 128 is 0 there but -1 here. B must not be 0.
int64_t FloorDiv(int64_t A, int64_t B) {
  int64_t Q = A / B;
  if ((A % B != 0) && ((A < 0) != (B < 0))) --Q;
  return Q;
}

bool IsBlankText(const std::string& S) {
  return EngineFunctions::TrimRight(EngineFunctions::CutAtNull(S)).empty();
}

} // namespace

TEngineSample::TEngineSample(uint32_t Index) : Index(Index) {
  // Both blocks are made here, where a failure throws, because Clear ignores the result of
  // SetDataSize and could not report that they are missing.
  Data = NewDataBlock(16);
  if (!RenderData.Allocate(0)) throw std::bad_alloc();
  Clear();
}

TEngineSample::~TEngineSample() = default;

void TEngineSample::Clear() {
  Length = 0;
  LoopStart = 0;
  LoopEnd = 0;
  SustainLoopStart = 0;
  SustainLoopEnd = 0;
  C5Speed = 8363;
  Panning = 0;
  Volume = 256;
  GlobalVolume = 64;
  RelativeNote = 0;
  FineTune = 0;
  VibratoType = 0;
  VibratoSpeed = 0;
  VibratoDepth = 0;
  VibratoRate = 0;
  Name.clear();
  FileName.clear();
  // Bits must be set before SetDataSize below, which sizes the float copies by it.
  Bits = 0;
  Channels = 0;
  Loop = false;
  LoopPingPong = false;
  SustainLoop = false;
  SustainLoopPingPong = false;
  LoopBackward = false;
  SustainLoopBackward = false;
  PanningActive = false;
  Float = false;
  ResamplingMethod = 0;
  ShortOfData = false;
  SetDataSize(0); // shrinking keeps the old blocks when no smaller ones can be had
  JumpPoints.assign(1, 0);
}

// Tuning, volume and loop settings don't count: a sample without frames or names is empty even if
// those were changed.
bool TEngineSample::IsEmpty() const {
  return Length == 0 && IsBlankText(Name) && IsBlankText(FileName);
}

bool TEngineSample::Assign(const TEngineSample* Source) {
  if (Source == nullptr) return true;
  if (Source == this) {
    Prepare(true);
    return true;
  }
  // Prepare runs after a failed copy too: CopyContent has then cleared the sample, and the old
  // loop copies still have to go. The result keeps the failure.
  const bool Copied = CopyContent(*Source);
  Prepare(true);
  return Copied;
}

void TEngineSample::SwapContent(TEngineSample& Source) {
  if (&Source == this) return;
  // Every field is a value or an owning pointer: exchanging them moves no data.
  // What the float copies were built from moves with them.
  using std::swap;
  swap(DataSize, Source.DataSize);
  swap(Data, Source.Data);
  swap(RenderData, Source.RenderData);
  swap(LoopRenderData, Source.LoopRenderData);
  swap(SustainRenderData, Source.SustainRenderData);
  swap(SustainLoopRenderData, Source.SustainLoopRenderData);
  swap(Length, Source.Length);
  swap(LoopStart, Source.LoopStart);
  swap(LoopEnd, Source.LoopEnd);
  swap(SustainLoopStart, Source.SustainLoopStart);
  swap(SustainLoopEnd, Source.SustainLoopEnd);
  swap(C5Speed, Source.C5Speed);
  swap(Panning, Source.Panning);
  swap(Volume, Source.Volume);
  swap(GlobalVolume, Source.GlobalVolume);
  swap(RelativeNote, Source.RelativeNote);
  swap(FineTune, Source.FineTune);
  swap(VibratoType, Source.VibratoType);
  swap(VibratoSpeed, Source.VibratoSpeed);
  swap(VibratoDepth, Source.VibratoDepth);
  swap(VibratoRate, Source.VibratoRate);
  swap(Name, Source.Name);
  swap(FileName, Source.FileName);
  swap(Bits, Source.Bits);
  swap(Channels, Source.Channels);
  swap(Loop, Source.Loop);
  swap(LoopPingPong, Source.LoopPingPong);
  swap(SustainLoop, Source.SustainLoop);
  swap(SustainLoopPingPong, Source.SustainLoopPingPong);
  swap(LoopBackward, Source.LoopBackward);
  swap(SustainLoopBackward, Source.SustainLoopBackward);
  swap(PanningActive, Source.PanningActive);
  swap(Float, Source.Float);
  swap(ResamplingMethod, Source.ResamplingMethod);
  swap(JumpPoints, Source.JumpPoints);
  // LastBuild names the data and float blocks by address. The swaps above keep those addresses, so
  // the record still matches its blocks in the other sample.
  swap(LastBuild, Source.LastBuild);
  swap(HasLastBuild, Source.HasLastBuild);
  swap(CopiesPending, Source.CopiesPending);
}

// For 1000 frames of 16-bit stereo, DataSize is 4000 and Values 2000: 4016 bytes of data, 6112
// floats or 24448 bytes, and 98352 bytes for the windows make 126816, plus Passing.
uint64_t TEngineSample::TFileNeeds::MemoryBytes() const {
  const uint64_t Padding = uint64_t(Channels == 1 ? TEngineSampleRenderBlock::Padding / 2
                                                  : TEngineSampleRenderBlock::Padding);
  // Each of the three loop copies is a window of a few thousand frames at most.
  const uint64_t Windows = 3 * (4 * TEngineSampleRenderBlock::WindowMargin + 2) * 2 * sizeof(float);
  return DataSize + 16 + (Values + Padding) * sizeof(float) + Windows + Passing;
}

bool TEngineSample::CopyContent(const TEngineSample& Source) {
  if (&Source == this) return true;
  // The format comes first because SetDataSize derives the room for float values from Bits.
  Bits = Source.Bits;
  Channels = Source.Channels;
  // On failure the old data would remain under the new Bits and Channels, so the sample is cleared
  // rather than left mixed.
  if (!SetDataSize(Source.DataSize)) {
    Clear();
    return false;
  }
  if (Source.Data) std::memcpy(Data.get(), Source.Data.get(), Source.DataSize);
  Length = Source.Length;
  LoopStart = Source.LoopStart;
  LoopEnd = Source.LoopEnd;
  SustainLoopStart = Source.SustainLoopStart;
  SustainLoopEnd = Source.SustainLoopEnd;
  C5Speed = Source.C5Speed;
  Panning = Source.Panning;
  Volume = Source.Volume;
  GlobalVolume = Source.GlobalVolume;
  RelativeNote = Source.RelativeNote;
  FineTune = Source.FineTune;
  VibratoType = Source.VibratoType;
  VibratoSpeed = Source.VibratoSpeed;
  VibratoDepth = Source.VibratoDepth;
  VibratoRate = Source.VibratoRate;
  Name = Source.Name;
  FileName = Source.FileName;
  Loop = Source.Loop;
  LoopPingPong = Source.LoopPingPong;
  SustainLoop = Source.SustainLoop;
  SustainLoopPingPong = Source.SustainLoopPingPong;
  LoopBackward = Source.LoopBackward;
  SustainLoopBackward = Source.SustainLoopBackward;
  PanningActive = Source.PanningActive;
  Float = Source.Float;
  ResamplingMethod = Source.ResamplingMethod;
  JumpPoints = Source.JumpPoints;
  return true;
}

void TEngineSample::SpeedToRelativeNote() {
  long double X = 0.0L;
  // A speed of 0 has no logarithm; X stays 0 and the result is that of 8363 Hz.
  if (C5Speed != 0) X = EngineFunctions::Log2(static_cast<long double>(C5Speed) / ReferenceSpeed);
  // |X| stays below 20 for any 32-bit speed, so T fits easily.
  const int64_t T = static_cast<int64_t>(RoundTiesToEven(X * StepsPerOctave));
  // Adding half a semitone before the floor picks the nearest note and keeps FineTune in -64..63.
  // For 8000 Hz, T is -98, so Note is -1 and FineTune 30.
  const int64_t Note = FloorDiv(T + 64, 128);
  FineTune = static_cast<int32_t>(T - 128 * Note);
  // Only the note is limited; FineTune was taken from the unlimited one. Speeds beyond 127
  // semitones therefore don't survive a conversion back.
  RelativeNote = static_cast<int32_t>(Note < -127 ? -127 : (Note > 127 ? 127 : Note));
}

uint32_t TEngineSample::RelativeNoteToSpeed() {
  // The sum is widened to 64 bits before multiplying, so extreme notes can't overflow.
  const long double Steps =
      static_cast<long double>(static_cast<int64_t>(RelativeNote) * 128 + FineTune);
  // Tuning is coarser than whole Hz, so a round trip can shift the speed: 8000 Hz becomes -98
  // steps, which gives 8001.
  const long double Speed =
      RoundTiesToEven(ReferenceSpeed * EngineFunctions::Power(2.0L, Steps / StepsPerOctave));
  // The range is checked before the cast, since converting a floating value that doesn't fit an
  // integer type is undefined.
  const long double Max = static_cast<long double>(std::numeric_limits<uint32_t>::max());
  if (!(Speed > 0.0L)) C5Speed = 0; // also NaN
  else if (Speed >= Max) C5Speed = std::numeric_limits<uint32_t>::max();
  else C5Speed = static_cast<uint32_t>(Speed);
  return C5Speed;
}
