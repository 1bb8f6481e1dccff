// Shared pieces of the FastSINC tests: synthetic and partly real tables, a source and a voice to resample, the flush-to-zero fixture and the sine check.
#pragma once
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <algorithm>
#include <memory>
#include <vector>

#include "playback/fastsinc/EngineFASTSINC.h"
#include "playback/fastsinc/EngineTrackMixerResamplerFastSINC.h"

namespace FastSINCTest {

inline constexpr int64_t One = int64_t(1) << 32;
inline int64_t Fixed(double X) { return static_cast<int64_t>(std::llround(X * 4294967296.0)); }

struct TFree {
  void operator()(float* P) const { std::free(P); }
};
using TBlock = std::unique_ptr<float, TFree>;

inline TBlock NewBlock(size_t Floats) {
  return TBlock(static_cast<float*>(std::aligned_alloc(64, (Floats * sizeof(float) + 63) / 64 * 64)));
}

// A table whose bands read Distinct blocks of 4096 rows in turn (band b reads
// block b mod Distinct) of random coefficients up to 2/Taps in magnitude. The
// rows are copied from a pool of random values at scattered offsets, which is
// quick also in the instrumented builds.
struct TSyntheticTable {
  std::vector<TBlock> Blocks;
  const float* Bands[128] = {};

  TSyntheticTable(int32_t Kind, int32_t Distinct, uint32_t Seed) {
    const int32_t Taps = TEngineFASTSINC::Taps(Kind);
    constexpr uint32_t PoolSize = 1u << 16;
    std::vector<float> Pool(PoolSize + Taps);
    uint32_t State = Seed * 2654435761u + 1u;
    for (float& V : Pool) {
      State ^= State << 13, State ^= State >> 17, State ^= State << 5;
      V = (static_cast<float>(State >> 8) * (1.0f / 16777216.0f) - 0.5f) * (4.0f / Taps);
    }
    for (int32_t D = 0; D < Distinct; ++D) {
      Blocks.push_back(NewBlock(static_cast<size_t>(TEngineFASTSINC::Phases) * Taps));
      for (uint32_t P = 0; P < TEngineFASTSINC::Phases; ++P) {
        const uint32_t Offset = (P * 2654435761u + static_cast<uint32_t>(D) * 40503u) % PoolSize;
        std::memcpy(Blocks.back().get() + static_cast<size_t>(P) * Taps, Pool.data() + Offset, Taps * sizeof(float));
      }
    }
    for (int32_t B = 0; B < TEngineFASTSINC::Bands(Kind); ++B) Bands[B] = Blocks[B % Distinct].get();
  }
};

// The real rows of the listed bands (every other band reads the first one).
struct TPartialTable {
  std::vector<TBlock> Blocks;
  const float* Bands[128] = {};

  TPartialTable(int32_t Kind, std::initializer_list<int32_t> RealBands) {
    const int32_t Taps = TEngineFASTSINC::Taps(Kind);
    const int32_t Phases = TEngineFASTSINC::Phases;
    std::vector<double> Window(static_cast<size_t>(Phases) * Taps);
    EngineFASTSINC::ComputeWindow(Taps, 0, Phases, Window.data());
    for (int32_t Band : RealBands) {
      Blocks.push_back(NewBlock(static_cast<size_t>(Phases) * Taps));
      for (int32_t P = 0; P < Phases; ++P)
        EngineFASTSINC::ComputeRow(Taps, Band, P, Window.data() + static_cast<size_t>(P) * Taps,
                                   Blocks.back().get() + static_cast<size_t>(P) * Taps);
      Bands[Band] = Blocks.back().get();
    }
    for (const float*& B : Bands)
      if (!B) B = Blocks.front().get();
  }
};

// Source frames First .. First + Frames - 1 of one or two channels, interleaved.
struct TSource {
  int32_t Channels;
  int32_t First;
  std::vector<float> Data;

  TSource(int32_t AChannels, int32_t AFirst, int32_t Frames)
      : Channels(AChannels), First(AFirst), Data(static_cast<size_t>(Frames) * AChannels) {}
  float& At(int32_t Frame, int32_t Channel) {
    return Data[static_cast<size_t>(Frame - First) * Channels + Channel];
  }
  const float* Frame0() const { return Data.data() - static_cast<ptrdiff_t>(First) * Channels; }
};

// One resampler call's voice and work buffers; the buffers start as NaN so a
// frame that is not written shows.
struct TRun {
  TEngineVoiceMix Voice;
  std::vector<float> Left, Right;
  TEngineMixerWorkBuffers Work;

  TRun(const TSource& Source, uint64_t Position, int64_t Increment, int32_t Frames)
      : Left(Frames + 1, std::nanf("")), Right(Frames + 1, std::nanf("")) {
    Voice.MixSource = Source.Frame0();
    Voice.Position = Position;
    Voice.Increment = Increment;
    Work.Left = Left.data();
    Work.Right = Right.data();
  }
  void Attach(TEngineTrackMixerResampler& R, int32_t TableMode) {
    R.Voice = &Voice;
    R.Work = &Work;
    R.TableMode = TableMode;
  }
};

// Flush-to-zero and denormals-are-zero, as every mixing thread runs, restored
// afterwards.
class TDenormalModeTest : public ::testing::Test {
protected:
  void SetUp() override {
    Saved = _mm_getcsr();
    _mm_setcsr(Saved | 0x8040u);
  }
  void TearDown() override { _mm_setcsr(Saved); }

private:
  unsigned Saved = 0;
};

inline bool SameBits(float A, float B) { return std::memcmp(&A, &B, sizeof A) == 0; }

// The sine check. A source x(n) = A sin(w n + phi) through a kernel should give
// x(t - 0.5) at position t (the tables' rows interpolate at index + phase/4096
// - 0.5). The bound on the error, derived per band from the rows themselves:
// - the filter: a row (taps at distances d_j from its point) turns a complex
//   exponential e^{iwt} into e^{iwt} sum_j c_j e^{iw d_j}, so a sine of
//   amplitude A is off by at most A E with E = max over the phases' rows of
//   |sum_j c_j e^{iw d_j} - 1|;
// - the phase: the nearest phase reads the point up to 1/4096 frame early (at
//   most A w / 4096); the blend of two phases 1/4096 apart adds the linear
//   interpolation error of a sine, A w^2 / (8 4096^2);
// - the band crossfade mixes two such values with factors that sum to 1 within
//   2^-23, so it keeps the larger bound of its bands;
// - single-precision rounding: at most (Taps + 8) 2^-24 A sum_j |c_j|.
struct TBandError {
  double E = 0.0;
  double AbsSum = 0.0;
};

inline TBandError BandError(const TFastSINCTable& Table, int32_t Kind, int32_t Band, double Omega) {
  const int32_t Taps = TEngineFASTSINC::Taps(Kind);
  TBandError R;
  for (int32_t P = 0; P < TEngineFASTSINC::Phases; ++P) {
    const float* Row = Table.Bands[Band] + static_cast<size_t>(P) * Taps;
    std::complex<double> H = 0.0;
    double Abs = 0.0;
    for (int32_t J = 0; J < Taps; ++J) {
      const double D = J - Taps / 2 - P / 4096.0 + 0.5;
      H += static_cast<double>(Row[J]) * std::polar(1.0, Omega * D);
      Abs += std::fabs(Row[J]);
    }
    R.E = std::max(R.E, std::abs(H - 1.0));
    R.AbsSum = std::max(R.AbsSum, Abs);
  }
  return R;
}

inline constexpr double SineAmplitude = 0.5;
inline constexpr double SineOmega = 2.0 * 3.14159265358979323846 * 0.02;  // 0.02 cycles per frame

// The bound of a kernel from the errors of its band (both bands of a crossfade).
inline double SineBound(int32_t Kind, TFastSINCKernel Kernel, const TBandError& Lower, const TBandError& Upper) {
  const double A = SineAmplitude, Omega = SineOmega;
  const int32_t Taps = TEngineFASTSINC::Taps(Kind);
  const double Phase = Kernel == TFastSINCKernel::NearestPhase ? Omega / 4096.0
                                                               : Omega * Omega / (8.0 * 4096.0 * 4096.0);
  double Bound = 0.0;
  for (const TBandError* E : {&Lower, &Upper})
    Bound = std::max(Bound, A * (E->E + Phase) * (1.0 + 0x1p-23) + (Taps + 8) * 0x1p-24 * A * E->AbsSum);
  return Bound;
}

// Runs a sine (left) and a cosine (right) through one slot of R and returns
// the largest error against the ideal signal at position - 0.5.
inline double SineError(TEngineTrackMixerResampler& R, int32_t Kind, int32_t Channels, bool SSE,
                        int32_t TableMode, int64_t Increment) {
  constexpr double A = SineAmplitude, Omega = SineOmega, Phi = 0.3, Quarter = 1.5707963267948966;
  constexpr int32_t Frames = 48;
  const int32_t Taps = TEngineFASTSINC::Taps(Kind);
  const uint64_t Start = (uint64_t(200) << 32) + 0x12345678u;
  TSource Source(Channels, 200 - Taps - 80, 2 * Taps + 200);  // |Increment| up to 1.5
  for (int32_t F = Source.First; F < Source.First + static_cast<int32_t>(Source.Data.size()) / Channels; ++F)
    for (int32_t C = 0; C < Channels; ++C) Source.At(F, C) = static_cast<float>(A * std::sin(Omega * F + Phi + C * Quarter));
  TRun Run(Source, Start, Increment, Frames);
  Run.Attach(R, TableMode);
  if (SSE)
    Channels == 1 ? R.ResampleMonoSSE(Frames) : R.ResampleStereoSSE(Frames);
  else
    Channels == 1 ? R.ResampleMono(Frames) : R.ResampleStereo(Frames);
  double Error = 0.0;
  for (int32_t I = 0; I < Frames; ++I) {
    const long double T = static_cast<long double>(Start + static_cast<uint64_t>(Increment) * I) / 4294967296.0L;
    for (int32_t C = 0; C < Channels; ++C) {
      const double Ideal = A * std::sin(Omega * static_cast<double>(T - 0.5L) + Phi + C * Quarter);
      Error = std::max(Error, std::fabs((C == 0 ? Run.Left : Run.Right)[I] - Ideal));
    }
  }
  return Error;
}

} // namespace FastSINCTest
