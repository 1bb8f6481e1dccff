// Loading benchmark: every real module of the fixtures loaded from memory by our dispatcher and by libopenmpt, time and peak heap side by side.
//
// Usage: bench_load [folder] [--min-time SECONDS] [--ours-only]
//        bench_load [folder] --sequence [--rounds N] [--keep-heap]
// (--ours-only skips libopenmpt, for profiling our side alone)
// The folder defaults to the fixtures' modules/real. Each module is loaded in
// rounds that alternate between the two readers; a reader's time is the best
// per-load time over the rounds (on a shared machine the minimum is the least
// noisy figure).
//
// --sequence loads the modules one after the other into one song, as the
// program does with every file it opens, so that each load frees a different
// song and builds its own memory afresh (the default mode reloads the same
// module into a song whose blocks the allocator has just handed back). A round
// loads every module once in name order; rounds of ours and rounds of
// libopenmpt alternate, and a module's time is its best load over the rounds.
// Our time holds freeing the previous module (TEngineTrack::Clear, with which
// every load begins) and the load; libopenmpt's holds create and destroy. Our
// peak heap is the highest live heap from the cleared song to the end of the
// load, less what the process held before the song was created (so it holds
// the empty song's own footprint, as libopenmpt's holds its module object);
// libopenmpt's is the highest live heap from create to destroy, less what was
// live before; both the highest over the rounds. "ready us" and "ready MiB"
// are the time TEngineTrack::PrepareRenderCopies takes after the load and
// what the song holds then: the float render copies the mixer reads, which the
// dispatcher leaves out and the program's load builds as its last step (where
// a copy that cannot be had refuses the song). libopenmpt has no such step:
// its load holds the sample data its mixer reads, so the last two ratio
// columns set load plus ready against its load ("+rdy") and what the song
// holds ready against its peak ("rdy/lib"). Most of the ready time is the
// first touch of the pages the copies take (page faults): glibc gives back
// the freed previous song's memory, so each module's copies land on fresh
// pages. --keep-heap tells glibc to keep freed memory (mallopt: no trimming,
// no separate mappings for big blocks), to show what a program that keeps its
// heap would see.
//
// Ours: LoadFromStream on a memory TQuvaStream into one reused song, which is
// how the program loads (the previous song is freed by the load). Its peak heap
// is measured over constructing a fresh song, loading and destroying it, so it
// holds the empty song's own footprint as libopenmpt's holds its module object.
// libopenmpt: openmpt_module_create_from_memory2 with the default settings
// (which scan the song for sub-songs) and a silent log, then
// openmpt_module_destroy. The "lib no-scan" column is the same load with
// load.skip_subsongs_init=1, for reference only.
//
// Heap: malloc, calloc, realloc, the aligned allocators and free are replaced
// below and forward to glibc; they count the usable size of every live block.
// C++ new goes through malloc, so this sees every heap byte of both libraries
// (libopenmpt's C and C++ code alike), but not memory that a library maps
// itself with mmap (libopenmpt imports malloc, calloc, free and operator new,
// and no mmap). Each module is loaded once before it is measured, so
// tables either side builds on first use are not in the figures.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/QuvaStream.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineLoad.h"

#if OMBRI_HAVE_OPENMPT
#include <libopenmpt/libopenmpt.h>
#endif

#ifndef OMBRI_FIXTURES_DIR
#define OMBRI_FIXTURES_DIR "../shared/fixtures"
#endif

// ---------------------------------------------------------------------------
// Heap counting. Sanitizer builds bring their own allocator: no counting there.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OMBRI_COUNT_HEAP 0
#else
#define OMBRI_COUNT_HEAP 1
#endif

namespace {
std::atomic<int64_t> LiveBytes{0};
std::atomic<int64_t> PeakBytes{0};

void Counted(void* P) {
  if (!P) return;
  const int64_t Size = int64_t(malloc_usable_size(P));
  const int64_t Now = LiveBytes.fetch_add(Size, std::memory_order_relaxed) + Size;
  int64_t Peak = PeakBytes.load(std::memory_order_relaxed);
  while (Now > Peak && !PeakBytes.compare_exchange_weak(Peak, Now, std::memory_order_relaxed)) {
  }
}

void Uncounted(void* P) {
  if (P) LiveBytes.fetch_sub(int64_t(malloc_usable_size(P)), std::memory_order_relaxed);
}
} // namespace

#if OMBRI_COUNT_HEAP
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t Size) {
  void* P = __libc_malloc(Size);
  Counted(P);
  return P;
}
void* calloc(size_t Count, size_t Size) {
  void* P = __libc_calloc(Count, Size);
  Counted(P);
  return P;
}
void* realloc(void* Old, size_t Size) {
  const int64_t Before = Old ? int64_t(malloc_usable_size(Old)) : 0;
  void* P = __libc_realloc(Old, Size);
  if (P || Size == 0) LiveBytes.fetch_sub(Before, std::memory_order_relaxed);
  Counted(P);
  return P;
}
void* memalign(size_t Alignment, size_t Size) {
  void* P = __libc_memalign(Alignment, Size);
  Counted(P);
  return P;
}
void* aligned_alloc(size_t Alignment, size_t Size) { return memalign(Alignment, Size); }
int posix_memalign(void** Out, size_t Alignment, size_t Size) {
  void* P = memalign(Alignment, Size);
  if (!P) return ENOMEM;
  *Out = P;
  return 0;
}
void* valloc(size_t Size) { return memalign(4096, Size); }
void* pvalloc(size_t Size) { return memalign(4096, (Size + 4095) & ~size_t(4095)); }
void free(void* P) {
  Uncounted(P);
  __libc_free(P);
}
} // extern "C"
#endif

namespace {

using TClock = std::chrono::steady_clock;

// Peak of the live heap above its level at the start, over Work.
template <typename F> int64_t PeakHeapOf(F&& Work) {
  const int64_t Base = LiveBytes.load();
  PeakBytes.store(Base);
  Work();
  return PeakBytes.load() - Base;
}

// Seconds per call of Work, Repeats calls in a row.
template <typename F> double TimePerCall(int32_t Repeats, F&& Work) {
  const auto Start = TClock::now();
  for (int32_t I = 0; I < Repeats; ++I) Work();
  return std::chrono::duration<double>(TClock::now() - Start).count() / Repeats;
}

struct TResult {
  std::string Name;
  size_t FileSize = 0;
  bool OursLoaded = false;
  bool TheirsLoaded = false;
  double Ours = 0, Theirs = 0, TheirsNoScan = 0; // seconds per load
  int64_t OursPeak = 0, TheirsPeak = 0;          // bytes
};

bool LoadOurs(TEngineTrack& Track, TQuvaStream& Stream) { return LoadFromStream(Track, &Stream); }

#if OMBRI_HAVE_OPENMPT
bool LoadTheirs(const std::vector<uint8_t>& Bytes, bool SkipScan) {
  const openmpt_module_initial_ctl NoScan[] = {{"load.skip_subsongs_init", "1"}, {nullptr, nullptr}};
  openmpt_module* Module =
      openmpt_module_create_from_memory2(Bytes.data(), Bytes.size(), &openmpt_log_func_silent, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, SkipScan ? NoScan : nullptr);
  if (!Module) return false;
  openmpt_module_destroy(Module);
  return true;
}
#endif

std::string MiB(int64_t Bytes) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "%.2f", double(Bytes) / (1024.0 * 1024.0));
  return Text;
}

// One module of the sequence mode with its figures.
struct TSequenceEntry {
  std::string Name;
  std::vector<uint8_t> Bytes;
  TQuvaStream Stream;
  bool OursLoaded = false;
  bool TheirsLoaded = false;
  double Ours = 1e30, Theirs = 1e30, Ready = 1e30; // seconds: best over the rounds
  int64_t OursPeak = 0, TheirsPeak = 0, ReadyHeld = 0; // bytes: highest over the rounds
};

// The sequence mode (see the top of this file).
void RunSequence(std::vector<TSequenceEntry>& Entries, int32_t Rounds) {
  // Everything the loads read is allocated before the song exists.
  const int64_t Outside = LiveBytes.load();
  TEngineTrack Track;
  // A first round of each reader builds the tables either side makes on first use.
  for (TSequenceEntry& E : Entries) {
    E.OursLoaded = LoadOurs(Track, E.Stream);
#if OMBRI_HAVE_OPENMPT
    E.TheirsLoaded = LoadTheirs(E.Bytes, false);
#endif
  }
  for (int32_t Round = 0; Round < Rounds; ++Round) {
    for (TSequenceEntry& E : Entries) {
      // The load begins by clearing the song; the peak is counted from the
      // cleared song on, so that it is this module's and not the previous one's.
      const auto Start = TClock::now();
      Track.Clear();
      PeakBytes.store(LiveBytes.load());
      LoadOurs(Track, E.Stream);
      E.Ours = std::min(E.Ours, std::chrono::duration<double>(TClock::now() - Start).count());
      E.OursPeak = std::max(E.OursPeak, PeakBytes.load() - Outside);
    }
    // The same loads (untimed), each followed by what starting the player adds.
    for (TSequenceEntry& E : Entries) {
      Track.Clear();
      LoadOurs(Track, E.Stream);
      const auto Start = TClock::now();
      Track.PrepareRenderCopies();
      E.Ready = std::min(E.Ready, std::chrono::duration<double>(TClock::now() - Start).count());
      E.ReadyHeld = std::max(E.ReadyHeld, LiveBytes.load() - Outside);
    }
#if OMBRI_HAVE_OPENMPT
    for (TSequenceEntry& E : Entries) {
      const int64_t Before = LiveBytes.load();
      PeakBytes.store(Before);
      const auto Start = TClock::now();
      LoadTheirs(E.Bytes, false);
      E.Theirs = std::min(E.Theirs, std::chrono::duration<double>(TClock::now() - Start).count());
      E.TheirsPeak = std::max(E.TheirsPeak, PeakBytes.load() - Before);
    }
#endif
  }

  std::printf("sequence mode: %zu files loaded in turn into one song, best of %d rounds\n", Entries.size(), Rounds);
  std::printf("%-26s %9s %9s %6s | %9s %9s %6s | %9s %9s | %6s %7s\n", "module", "ours us", "lib us", "ratio",
              "ours MiB", "lib MiB", "ratio", "ready us", "ready MiB", "+rdy", "rdy/lib");
  int32_t Both = 0, SlowerCount = 0, HeavierCount = 0, ReadySlower = 0, ReadyHeavier = 0;
  double WorstTime = 0, WorstHeap = 0, WorstReadyTime = 0, WorstReadyHeap = 0;
  for (const TSequenceEntry& E : Entries) {
    if (!E.OursLoaded || !E.TheirsLoaded) {
      std::printf("%-26s %s\n", E.Name.c_str(),
                  !E.OursLoaded && !E.TheirsLoaded ? "refused by both"
                  : !E.OursLoaded                   ? "refused by ours (not compared)"
                                                    : "libopenmpt refused or absent (ours only)");
      continue;
    }
    const double TimeRatio = E.Ours / E.Theirs;
    const double HeapRatio = double(E.OursPeak) / double(std::max<int64_t>(E.TheirsPeak, 1));
    const double ReadyTimeRatio = (E.Ours + E.Ready) / E.Theirs;
    const double ReadyHeapRatio = double(E.ReadyHeld) / double(std::max<int64_t>(E.TheirsPeak, 1));
    std::printf("%-26s %9.1f %9.1f %6.2f | %9s %9s %6.2f | %9.1f %9s | %6.2f %7.2f\n", E.Name.c_str(),
                E.Ours * 1e6, E.Theirs * 1e6, TimeRatio, MiB(E.OursPeak).c_str(), MiB(E.TheirsPeak).c_str(),
                HeapRatio, E.Ready * 1e6, MiB(E.ReadyHeld).c_str(), ReadyTimeRatio, ReadyHeapRatio);
    ReadySlower += ReadyTimeRatio > 1.0;
    ReadyHeavier += ReadyHeapRatio > 2.0;
    WorstReadyTime = std::max(WorstReadyTime, ReadyTimeRatio);
    WorstReadyHeap = std::max(WorstReadyHeap, ReadyHeapRatio);
    ++Both;
    SlowerCount += TimeRatio > 1.0;
    HeavierCount += HeapRatio > 2.0;
    WorstTime = std::max(WorstTime, TimeRatio);
    WorstHeap = std::max(WorstHeap, HeapRatio);
  }
  std::printf("%d modules both load: %d slower than libopenmpt (worst time ratio %.2f), %d above twice its peak "
              "heap (worst heap ratio %.2f)\n",
              Both, SlowerCount, WorstTime, HeavierCount, WorstHeap);
  std::printf("with the render copies built: %d slower than libopenmpt's load (worst %.2f), %d holding above twice "
              "its peak heap (worst %.2f)\n",
              ReadySlower, WorstReadyTime, ReadyHeavier, WorstReadyHeap);
}

} // namespace

int main(int argc, char** argv) {
  std::string Folder = std::string(OMBRI_FIXTURES_DIR) + "/modules/real";
  double MinTime = 0.25; // seconds of loading per reader and module
  [[maybe_unused]] bool OursOnly = false;
  bool Sequence = false;
  bool KeepHeap = false;
  int32_t Rounds = 20;
  for (int I = 1; I < argc; ++I) {
    if (std::strcmp(argv[I], "--min-time") == 0 && I + 1 < argc) MinTime = std::atof(argv[++I]);
    else if (std::strcmp(argv[I], "--ours-only") == 0) OursOnly = true;
    else if (std::strcmp(argv[I], "--sequence") == 0) Sequence = true;
    else if (std::strcmp(argv[I], "--rounds") == 0 && I + 1 < argc) Rounds = std::max(1, std::atoi(argv[++I]));
    else if (std::strcmp(argv[I], "--keep-heap") == 0) KeepHeap = true;
    else Folder = argv[I];
  }
  std::error_code Error;
  if (!std::filesystem::is_directory(Folder, Error)) {
    std::printf("bench_load: no module folder %s (the fixtures are not here); nothing measured\n", Folder.c_str());
    return 0;
  }
#if !OMBRI_HAVE_OPENMPT
  std::printf("bench_load: libopenmpt not found by pkg-config at configure time: its columns are skipped\n");
#endif
#if !OMBRI_COUNT_HEAP
  std::printf("bench_load: sanitizer build, heap not counted\n");
#endif

  std::vector<std::filesystem::path> Paths;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder))
    if (Entry.is_regular_file()) Paths.push_back(Entry.path());
  std::sort(Paths.begin(), Paths.end());

  if (KeepHeap) {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20); // the largest glibc takes
    std::printf("bench_load: glibc keeps freed memory (--keep-heap)\n");
  }
  if (Sequence) {
    std::vector<TSequenceEntry> Entries(Paths.size());
    for (size_t I = 0; I < Paths.size(); ++I) {
      std::ifstream File(Paths[I], std::ios::binary);
      Entries[I].Name = Paths[I].filename().string();
      Entries[I].Bytes.assign(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
      Entries[I].Stream.Write(Entries[I].Bytes.data(), int32_t(Entries[I].Bytes.size()));
    }
    RunSequence(Entries, Rounds);
    return 0;
  }

  TEngineTrack Track;
  std::vector<TResult> Results;
  for (const auto& Path : Paths) {
    std::ifstream File(Path, std::ios::binary);
    std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
    TQuvaStream Stream;
    Stream.Write(Bytes.data(), int32_t(Bytes.size()));

    TResult R;
    R.Name = Path.filename().string();
    R.FileSize = Bytes.size();
    R.OursLoaded = LoadOurs(Track, Stream); // warm-up
#if OMBRI_HAVE_OPENMPT
    if (!OursOnly) R.TheirsLoaded = LoadTheirs(Bytes, false);
#endif
    if (!R.OursLoaded && !R.TheirsLoaded) {
      Results.push_back(R);
      continue;
    }

    // Repeats per round so that a round takes about a tenth of MinTime.
    const double Once = TimePerCall(1, [&] { LoadOurs(Track, Stream); });
    const int32_t Repeats = std::clamp(int32_t(MinTime / 10 / std::max(Once, 1e-7)), 1, 100000);
    R.Ours = R.Theirs = R.TheirsNoScan = 1e30;
    for (int32_t Round = 0; Round < 10; ++Round) {
      R.Ours = std::min(R.Ours, TimePerCall(Repeats, [&] { LoadOurs(Track, Stream); }));
#if OMBRI_HAVE_OPENMPT
      if (OursOnly) continue;
      R.Theirs = std::min(R.Theirs, TimePerCall(Repeats, [&] { LoadTheirs(Bytes, false); }));
      R.TheirsNoScan = std::min(R.TheirsNoScan, TimePerCall(Repeats, [&] { LoadTheirs(Bytes, true); }));
#endif
    }
    R.OursPeak = PeakHeapOf([&] {
      TEngineTrack Fresh;
      LoadOurs(Fresh, Stream);
    });
#if OMBRI_HAVE_OPENMPT
    R.TheirsPeak = PeakHeapOf([&] { LoadTheirs(Bytes, false); });
#endif
    Results.push_back(R);
  }

  const int64_t EmptySong = PeakHeapOf([] { TEngineTrack Fresh; });
  std::printf("%-26s %10s %10s %6s %10s | %9s %9s %6s\n", "module", "ours us", "lib us", "ratio", "lib no-scan",
              "ours MiB", "lib MiB", "ratio");
  double SumOurs = 0, SumTheirs = 0, LogRatios = 0;
  int32_t Both = 0;
  const TResult* Largest = nullptr;
  for (const TResult& R : Results) {
    if (!R.OursLoaded || !R.TheirsLoaded) {
      std::printf("%-26s %s\n", R.Name.c_str(),
                  !R.OursLoaded && !R.TheirsLoaded ? "refused by both"
                  : !R.OursLoaded                   ? "refused by ours (not compared)"
                                                    : "libopenmpt refused or absent (ours only)");
      if (R.OursLoaded)
        std::printf("%-26s %10.1f %10s %6s %10s | %9s\n", "", R.Ours * 1e6, "-", "-", "-", MiB(R.OursPeak).c_str());
      continue;
    }
    std::printf("%-26s %10.1f %10.1f %6.2f %10.1f | %9s %9s %6.2f\n", R.Name.c_str(), R.Ours * 1e6, R.Theirs * 1e6,
                R.Ours / R.Theirs, R.TheirsNoScan * 1e6, MiB(R.OursPeak).c_str(), MiB(R.TheirsPeak).c_str(),
                double(R.OursPeak) / double(std::max<int64_t>(R.TheirsPeak, 1)));
    SumOurs += R.Ours;
    SumTheirs += R.Theirs;
    LogRatios += std::log(R.Ours / R.Theirs);
    ++Both;
    if (!Largest || R.FileSize > Largest->FileSize) Largest = &R;
  }
  if (Both > 0) {
    std::printf("overall (%d modules both load): ours %.1f us, lib %.1f us, ratio of totals %.2f, geometric mean "
                "of ratios %.2f\n",
                Both, SumOurs * 1e6, SumTheirs * 1e6, SumOurs / SumTheirs, std::exp(LogRatios / Both));
    std::printf("largest file both load: %s, ours %s MiB, lib %s MiB, ratio %.2f\n", Largest->Name.c_str(),
                MiB(Largest->OursPeak).c_str(), MiB(Largest->TheirsPeak).c_str(),
                double(Largest->OursPeak) / double(std::max<int64_t>(Largest->TheirsPeak, 1)));
  }
  std::printf("an empty song (construct and destroy) peaks at %s MiB of that\n", MiB(EmptySong).c_str());
  return 0;
}
