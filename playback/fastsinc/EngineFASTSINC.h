// The coefficient tables of the table-driven windowed-sinc resamplers: one Kaiser-windowed sinc table per tap count, built off the audio thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

// A built table as the kernels read it: the first row of every band. Rows of
// one band follow each other, Taps floats apart, one per phase; every row
// starts on a 16-byte boundary.
struct TFastSINCTable {
  const float* Bands[128] = {};
};

// The eight tables, kind k for 8 << k taps (8 .. 1024): Bands(k) bands x 4096
// phases x Taps(k) single floats, [band][phase][tap]. Row (b, p) weights the
// frames index - Taps/2 .. index + Taps/2 - 1 for the point index + p/4096 - 0.5,
// with a cut-off of 2^(-b/12) times the source's Nyquist frequency; each row is
// scaled so that its coefficients sum to 1.
//
// A table is never built on a mixing thread. RequestTable queues a kind for the
// background builder (the 8-tap table first, since a voice of a kind whose table
// is not ready plays through the 8-tap kernel); BuildTable builds on the calling
// thread. Either spreads the work over the cores. Table() hands a kernel a table
// only once it is complete (release/acquire), and two builds of one kind never
// run at the same time. A table whose memory cannot be had is logged and stays
// missing; a later request tries again.
class TEngineFASTSINC {
public:
  static constexpr int32_t KindCount = 8;
  static constexpr int32_t Phases = 4096;

  enum class TState : int32_t { Missing, Queued, Building, Built, Failed };

  static int32_t Taps(int32_t Kind) { return 8 << Kind; }
  static int32_t Bands(int32_t Kind) { return Kind == 6 ? 84 : Kind == 7 ? 64 : 128; }
  static size_t TableBytes(int32_t Kind);
  static int32_t KindOfTaps(int32_t Taps);  // -1 for a tap count of no kind

  TEngineFASTSINC();
  ~TEngineFASTSINC();  // stops a running build (its table is dropped) and frees every table
  TEngineFASTSINC(const TEngineFASTSINC&) = delete;
  TEngineFASTSINC& operator=(const TEngineFASTSINC&) = delete;

  // Builds the table of Kind unless it exists, with Threads threads (0: one per
  // core); waits when another thread is building it. True when the table is
  // built afterwards; false for a kind outside 0..7 or when the memory cannot be
  // had (logged). Never call it on a mixing thread.
  bool BuildTable(int32_t Kind, int32_t Threads = 0);

  // Queues the 8-tap table and the table of Kind for the background builder and
  // returns at once. Nothing for a kind outside 0..7 or a table that is built,
  // queued or being built.
  void RequestTable(int32_t Kind);
  // Waits until the background builder has nothing left to do.
  void WaitForRequests();

  // The table of Kind once it is completely built, else nullptr. Any thread.
  const TFastSINCTable* Table(int32_t Kind) const;
  TState State(int32_t Kind) const;
  size_t AllocatedBytes() const;  // the bytes of all built tables

  // Tables above this many bytes count as an allocation that failed.
  void SetMemoryLimit(size_t Bytes);

  // Makes Kind read the given band rows (Bands(Kind) pointers, each to 4096 rows
  // of Taps(Kind) floats, 16-byte aligned) as its built table; the caller keeps
  // them alive and nothing is freed. For tests and benchmarks that need a kernel
  // without building a real table. Nothing while the kind is queued or building.
  void InstallTable(int32_t Kind, const float* const* BandRows);

private:
  struct TSlot {
    void* Block = nullptr;  // owned, from EngineUtils::AlignedGetMem
    TFastSINCTable Rows;
    std::atomic<const TFastSINCTable*> Ready{nullptr};
    TState Status = TState::Missing;
  };

  void BuilderLoop();

  TSlot Slots[KindCount];
  mutable std::mutex Lock;  // guards Status, Block, Queue, MemoryLimit, Busy
  std::condition_variable Changed;
  std::deque<int32_t> Queue;
  bool Busy = false;  // the builder works on a kind
  size_t MemoryLimit = SIZE_MAX;
  std::atomic<bool> Stopping{false};
  std::thread Builder;
};

namespace EngineFASTSINC {

// The Kaiser window's parameter for 96.33 dB (16 bits) of attenuation: 9.65678.
double KaiserBeta();

// The modified Bessel function of the first kind, order 0, by its power series,
// summed until a term falls below 1e-12 of the sum.
double BesselI0(double X);

// The Kaiser window of the rows of phases PhaseFrom .. PhaseTo - 1 for Taps
// taps, one row of Taps doubles per phase, into Window.
void ComputeWindow(int32_t Taps, int32_t PhaseFrom, int32_t PhaseTo, double* Window);

// One table row: the windowed sinc of Band and Phase from the phase's window
// row, scaled in double to sum to 1 and rounded to single floats into Out.
// Returns the sum before the scaling.
double ComputeRow(int32_t Taps, int32_t Band, int32_t Phase, const double* WindowRow, float* Out);

} // namespace EngineFASTSINC
