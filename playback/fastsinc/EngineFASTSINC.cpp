// The FastSINC coefficient tables: the Kaiser-windowed sinc rows, the parallel build and the background builder.
#include "playback/fastsinc/EngineFASTSINC.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/EngineUtils.h"
#include "playback/EngineResampling.h"

namespace EngineFASTSINC {

namespace {
constexpr double Pi = 3.14159265358979323846;
}

double KaiserBeta() {
  // 16 bits of stop-band attenuation, as the other windowed sincs.
  return static_cast<double>(EngineResampling::KaiserBeta(EngineResampling::SincAttenuation()));
}

double BesselI0(double X) { return EngineResampling::BesselI0Series(X, 1e-12); }

// Window points at the row of PhaseFrom, not of phase 0, so separate phase ranges can be filled
// side by side into one array. Each row holds Taps values.
void ComputeWindow(int32_t Taps, int32_t PhaseFrom, int32_t PhaseTo, double* Window) {
  const double Beta = KaiserBeta();
  const double I0Beta = BesselI0(Beta);
  const double Half = Taps / 2;
  for (int32_t P = PhaseFrom; P < PhaseTo; ++P) {
    // F runs from -0.5 up to just below 0.5. With 8 taps, F = -0.5 puts the taps at -3.5 to 3.5
    // and F = 0 puts them at -4 to 3, where tap 4 lies on the point.
    const float F = static_cast<float>(P) / static_cast<float>(TEngineFASTSINC::Phases) - 0.5f;
    double* Row = Window + static_cast<size_t>(P - PhaseFrom) * Taps;
    for (int32_t J = 0; J < Taps; ++J) {
      const double W = J - static_cast<double>(F) - Half;  // the tap's distance from the point
      const double R = W / Half;
      // At or beyond the window's edge the weight is 0, which also keeps the square root's
      // argument positive. With 8 taps and F = 0, tap 0 has R = -1 and gets 0.
      Row[J] = std::fabs(R) >= 1.0 ? 0.0 : BesselI0(Beta * std::sqrt(1.0 - R * R)) / I0Beta;
    }
  }
}

// WindowRow must be the ComputeWindow row of the same Taps and Phase. The returned sum is the one
// before scaling, and 0 also when Taps is refused, in which case Out is left untouched.
double ComputeRow(int32_t Taps, int32_t Band, int32_t Phase, const double* WindowRow, float* Out) {
  if (Taps < 1 || Taps > 1024) return 0.0;  // no kind has other rows
  // Each band lowers the cut-off by a twelfth of an octave: band 0 gives 1, band 12 gives 0.5.
  const double Cutoff = Band == 0 ? 1.0 : std::exp2(-Band / 12.0);
  const float F = static_cast<float>(Phase) / static_cast<float>(TEngineFASTSINC::Phases) - 0.5f;
  const double Half = Taps / 2;
  // The taps lie one frame apart, so sin(pi w c) steps by the angle pi c from
  // tap to tap: a rotation, taken afresh from sin and cos every 16 taps (its
  // error stays near 1e-15, far below single rounding).
  const double StepSin = std::sin(Pi * Cutoff), StepCos = std::cos(Pi * Cutoff);
  double Sin = 0.0, Cos = 1.0;
  // The fixed size relies on the limit of 1024 taps checked at the top.
  double Raw[1024];
  double Sum = 0.0;
  for (int32_t J = 0; J < Taps; ++J) {
    const double W = J - static_cast<double>(F) - Half;
    if (J % 16 == 0) {
      Sin = std::sin(Pi * W * Cutoff);
      Cos = std::cos(Pi * W * Cutoff);
    }
    // A tap outside the window stays exactly 0. On the point itself the quotient would be 0 / 0,
    // so its limit, the cut-off, is used.
    double S = 0.0;
    if (WindowRow[J] != 0.0)
      S = (std::fabs(W) >= static_cast<double>(1e-12f) ? Sin / (Pi * W) : Cutoff) * WindowRow[J];
    Raw[J] = S;
    Sum += S;
    // The new sine is held back because the cosine step still needs the old one.
    const double Next = Sin * StepCos + Cos * StepSin;
    Cos = Cos * StepCos - Sin * StepSin;
    Sin = Next;
  }
  // Few taps cannot hold the low cut-offs of the high bands: there the raw row
  // sums to well below 1 and a band change would change the level. Every row is
  // scaled to unity gain at DC instead.
  const bool Scale = Sum > 0.0 && std::isfinite(Sum);
  // A sum that is zero, negative or not finite cannot serve as divisor, so such a row is stored
  // unscaled.
  for (int32_t J = 0; J < Taps; ++J)
    Out[J] = static_cast<float>(Scale ? Raw[J] / Sum : Raw[J]);
  return Sum;
}

} // namespace EngineFASTSINC

namespace {

enum class TBuildResult { Built, NoMemory, Stopped };

// Runs Work(0 .. Units - 1) on Threads threads (the caller included), each
// thread taking the next unit, until all are done or Stop is set.
template <class TWork>
void RunParallel(int32_t Units, int32_t Threads, const std::atomic<bool>& Stop, TWork Work) {
  // The shared counter hands out each unit once. Relaxed order is enough because the results are
  // only read after the joins.
  std::atomic<int32_t> Next{0};
  auto Loop = [&] {
    for (;;) {
      const int32_t Unit = Next.fetch_add(1, std::memory_order_relaxed);
      if (Unit >= Units || Stop.load(std::memory_order_relaxed)) return;
      Work(Unit);
    }
  };
  std::vector<std::thread> Helpers;
  // Counting starts at 1 because the caller is the first thread, and no more threads are started
  // than there are units.
  for (int32_t I = 1; I < Threads && I < Units; ++I) {
    try {
      Helpers.emplace_back(Loop);
    } catch (const std::system_error&) {
      break;  // fewer threads do the same work
    }
  }
  Loop();
  // The helpers use this call's local variables by reference, so they must end before it returns.
  // The joins also make one pass's results visible to the next.
  for (std::thread& T : Helpers) T.join();
}

// Works in two passes: the window rows depend only on the phase, so they are computed once and
// then shared by every band. Block must hold TableBytes(Kind) bytes.
TBuildResult BuildInto(int32_t Kind, float* Block, int32_t Threads, const std::atomic<bool>& Stop) {
  const int32_t Taps = TEngineFASTSINC::Taps(Kind);
  const int32_t Bands = TEngineFASTSINC::Bands(Kind);
  constexpr int32_t Phases = TEngineFASTSINC::Phases;
  constexpr int32_t Chunk = 256;  // phases per unit of work
  // Phases has to be a multiple of Chunk, or the last phases would never be computed.
  constexpr int32_t Chunks = Phases / Chunk;
  std::unique_ptr<double[]> Window(new (std::nothrow) double[static_cast<size_t>(Phases) * Taps]);
  if (!Window) return TBuildResult::NoMemory;
  RunParallel(Chunks, Threads, Stop, [&](int32_t Unit) {
    EngineFASTSINC::ComputeWindow(Taps, Unit * Chunk, (Unit + 1) * Chunk,
                                  Window.get() + static_cast<size_t>(Unit) * Chunk * Taps);
  });
  // Units run through all chunks of one band before the next: unit Chunks is band 1, phases 0 to
  // 255.
  RunParallel(Bands * Chunks, Threads, Stop, [&](int32_t Unit) {
    const int32_t Band = Unit / Chunks;
    for (int32_t P = (Unit % Chunks) * Chunk, End = P + Chunk; P < End; ++P) {
      const size_t Row = static_cast<size_t>(Band) * Phases + P;
      EngineFASTSINC::ComputeRow(Taps, Band, P, Window.get() + static_cast<size_t>(P) * Taps,
                                 Block + Row * Taps);
    }
  });
  // A stop may have left units undone, so the block then counts as incomplete.
  return Stop.load() ? TBuildResult::Stopped : TBuildResult::Built;
}

} // namespace

size_t TEngineFASTSINC::TableBytes(int32_t Kind) {
  return static_cast<size_t>(Bands(Kind)) * Phases * Taps(Kind) * sizeof(float);
}

int32_t TEngineFASTSINC::KindOfTaps(int32_t Taps) {
  for (int32_t Kind = 0; Kind < KindCount; ++Kind)
    if (TEngineFASTSINC::Taps(Kind) == Taps) return Kind;
  return -1;
}

TEngineFASTSINC::TEngineFASTSINC() = default;

TEngineFASTSINC::~TEngineFASTSINC() {
  {
    // Setting the flag under the lock keeps the builder from missing the wake-up between its test
    // and its sleep. The blocks are freed only after it has been joined.
    std::lock_guard<std::mutex> L(Lock);
    Stopping = true;
  }
  Changed.notify_all();
  if (Builder.joinable()) Builder.join();
  for (TSlot& Slot : Slots) EngineUtils::AlignedFreeMem(Slot.Block);
}

bool TEngineFASTSINC::BuildTable(int32_t Kind, int32_t Threads) {
  if (Kind < 0 || Kind >= KindCount) return false;
  TSlot& Slot = Slots[Kind];
  std::unique_lock<std::mutex> L(Lock);
  // Another thread may be building this kind. Its result is used if it succeeded, otherwise this
  // call tries again.
  Changed.wait(L, [&] { return Slot.Status != TState::Building; });
  if (Slot.Status == TState::Built) return true;
  // Marking the slot claims it, so the long computation can run without the lock while other calls
  // go on.
  Slot.Status = TState::Building;
  const size_t Bytes = TableBytes(Kind);
  // The limit applies to this one table, not to the total of all tables.
  const bool Fits = Bytes <= MemoryLimit;
  L.unlock();

  // hardware_concurrency may return 0, hence the minimum of 1.
  if (Threads <= 0) Threads = std::max(1, static_cast<int32_t>(std::thread::hardware_concurrency()));
  const auto Start = std::chrono::steady_clock::now();
  void* Block = nullptr;
  if (Fits) EngineUtils::AlignedGetMem(Block, Bytes, 64);
  TBuildResult Result = TBuildResult::NoMemory;
  if (Block) Result = BuildInto(Kind, static_cast<float*>(Block), Threads, Stopping);
  const auto Millis = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - Start).count();

  L.lock();
  if (Result == TBuildResult::Built) {
    Slot.Block = Block;
    const float* First = static_cast<const float*>(Block);
    for (int32_t Band = 0; Band < Bands(Kind); ++Band)
      Slot.Rows.Bands[Band] = First + static_cast<size_t>(Band) * Phases * Taps(Kind);
    Slot.Status = TState::Built;
    // The row pointers must be complete before this store, since Table reads them without the
    // lock.
    Slot.Ready.store(&Slot.Rows, std::memory_order_release);
    EngineUtils::Log("FastSINC: table of " + std::to_string(Taps(Kind)) + " taps built in " +
                     std::to_string(Millis) + " ms on " + std::to_string(Threads) + " threads");
  } else {
    EngineUtils::AlignedFreeMem(Block);
    // Both outcomes let RequestTable queue the kind again.
    Slot.Status = Result == TBuildResult::Stopped ? TState::Missing : TState::Failed;
    if (Result == TBuildResult::NoMemory)
      EngineUtils::Log("FastSINC: no memory for the table of " + std::to_string(Taps(Kind)) +
                       " taps (" + std::to_string(Bytes >> 20) +
                       " MiB); its voices play through the 8-tap table");
  }
  L.unlock();
  Changed.notify_all();
  return Result == TBuildResult::Built;
}

void TEngineFASTSINC::RequestTable(int32_t Kind) {
  if (Kind < 0 || Kind >= KindCount) return;
  {
    std::lock_guard<std::mutex> L(Lock);
    if (Stopping) return;
    // Kind 0 goes first, as the fallback for the others. On a fresh object a request for kind 2
    // queues 0 and 2, and repeating it adds nothing.
    for (int32_t K : {0, Kind}) {
      TState& Status = Slots[K].Status;
      if (Status != TState::Missing && Status != TState::Failed) continue;
      Status = TState::Queued;
      Queue.push_back(K);
    }
    if (Queue.empty()) return;
    if (!Builder.joinable()) {
      try {
        Builder = std::thread([this] { BuilderLoop(); });
      } catch (const std::system_error&) {
        // Going back to Missing lets a later request try again instead of waiting for a thread
        // that does not exist.
        for (int32_t K : Queue) Slots[K].Status = TState::Missing;
        Queue.clear();
        EngineUtils::Log("FastSINC: the table builder thread could not be started");
        return;
      }
    }
  }
  Changed.notify_all();
}

void TEngineFASTSINC::BuilderLoop() {
  std::unique_lock<std::mutex> L(Lock);
  for (;;) {
    Changed.wait(L, [&] { return Stopping || !Queue.empty(); });
    if (Stopping) return;
    const int32_t Kind = Queue.front();
    Queue.pop_front();
    // Set before the lock is released, so WaitForRequests does not take the empty queue for
    // finished work. The lock must be free because BuildTable takes it itself.
    Busy = true;
    L.unlock();
    BuildTable(Kind);
    L.lock();
    Busy = false;
    Changed.notify_all();
  }
}

// Returns also on shutdown and after failed builds, so callers must check Table or State for the
// outcome.
void TEngineFASTSINC::WaitForRequests() {
  std::unique_lock<std::mutex> L(Lock);
  Changed.wait(L, [&] { return Stopping || (Queue.empty() && !Busy); });
}

// Takes no lock: the acquire load pairs with the release store that publishes the rows. Null means
// the table is not ready.
const TFastSINCTable* TEngineFASTSINC::Table(int32_t Kind) const {
  if (Kind < 0 || Kind >= KindCount) return nullptr;
  return Slots[Kind].Ready.load(std::memory_order_acquire);
}

TEngineFASTSINC::TState TEngineFASTSINC::State(int32_t Kind) const {
  if (Kind < 0 || Kind >= KindCount) return TState::Missing;
  std::lock_guard<std::mutex> L(Lock);
  return Slots[Kind].Status;
}

size_t TEngineFASTSINC::AllocatedBytes() const {
  std::lock_guard<std::mutex> L(Lock);
  size_t Total = 0;
  for (int32_t Kind = 0; Kind < KindCount; ++Kind)
    if (Slots[Kind].Block) Total += TableBytes(Kind);
  return Total;
}

// Affects only builds that start later; tables already built stay.
void TEngineFASTSINC::SetMemoryLimit(size_t Bytes) {
  std::lock_guard<std::mutex> L(Lock);
  MemoryLimit = Bytes;
}

// Only the pointers are copied, so the caller keeps ownership and the rows must outlive their use
// here. BandRows needs Bands(Kind) entries.
void TEngineFASTSINC::InstallTable(int32_t Kind, const float* const* BandRows) {
  if (Kind < 0 || Kind >= KindCount) return;
  std::lock_guard<std::mutex> L(Lock);
  TSlot& Slot = Slots[Kind];
  // A kind that is queued or being built is left to the builder, and the call then changes
  // nothing.
  if (Slot.Status == TState::Queued || Slot.Status == TState::Building) return;
  Slot.Ready.store(nullptr, std::memory_order_release);
  EngineUtils::AlignedFreeMem(Slot.Block);
  Slot.Rows = TFastSINCTable{};
  for (int32_t Band = 0; Band < Bands(Kind); ++Band) Slot.Rows.Bands[Band] = BandRows[Band];
  Slot.Status = TState::Built;
  Slot.Ready.store(&Slot.Rows, std::memory_order_release);
}
