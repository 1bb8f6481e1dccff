// Rendering benchmark: modules rendered offline by our track mixer and by libopenmpt in the same run, real-time factors side by side, and optionally both renders as WAV files with their correlation.
//
// Usage: bench_render [module files or folders ...] [--seconds N] [--rounds N] [--block FRAMES]
//                     [--pin CPU] [--modes LIST] [--ours-only] [--one-thread] [--correlate] [--wav FOLDER]
//                     [--no-dense] [--load] [--load-only] [--plain-only]
// The modules default to every file of the fixtures' modules/real.
//   --seconds N   renders at most N seconds of each song (default: to its end)
//   --rounds N    timing rounds per module and mode (default 3); a figure is the
//                 best round (on a shared machine the minimum is the least noisy)
//   --block N     frames per block, for both (default 1024)
//   --pin CPU     the one-thread renders (ours and libopenmpt) run pinned to that
//                 processor; so does the rendering thread of the all-cores
//                 render, once its workers exist (they run on every processor),
//                 so that both renders' own thread meets the same processor
//                 and caches and the ratio measures what the workers add
//   --modes LIST  a comma-separated subset of 0,1,2,4 (default all four)
//   --ours-only   skips libopenmpt (for profiling our side alone)
//   --one-thread  skips the all-cores render (with --ours-only: one render of
//                 ours per round, for a profiler)
//   --load-only   with --ours-only and --one-thread: that one render per round
//                 is the program's loaded render (below), for a profiler
//   --plain-only  as --load-only, with the program's plain render (below), to
//                 set a profile of the loaded render against
//   --correlate   renders once more, untimed, keeping both, and prints the
//                 Pearson correlation of ours and libopenmpt's per channel
//   --wav FOLDER  as --correlate, and writes both renders there as 32-bit float
//                 WAV files (<module>.<mode>.ours.wav, <module>.<mode>.lib.wav)
//   --no-dense    leaves out the dense song built here (below)
//   --load        adds the program's real load: ours on one thread rendered as
//                 the program's output drives the mixer, once plain and once
//                 with snapshots and meters, and the share of the render's
//                 time the two take (below), and what the output conversion
//                 costs against the mixing
//
// Both render at 44100 Hz into interleaved stereo 32-bit float blocks, once
// through the song (no repetition), and each render of a module alternates
// between the two in every round. Our resampling modes 0, 1, 2 and 4 (nearest,
// linear, cubic spline, 8-tap FastSINC) face libopenmpt's interpolation filter
// lengths 1, 2, 4 and 8.
//
// Ours: the module is loaded by our dispatcher, put at its first order
// position to play once (no loops: it ends where it would start to repeat),
// and a TEngineTrackMixer with float output, 2 channels and the block length
// renders it with FillBuffer (render and conversion, as the audio output asks)
// until the song's SongEnded is set after a block or the cap is reached: our
// length is therefore whole blocks, up to a block past the end. The one-thread
// column creates the mixer with EngineTypes::ProcessorCount = 1 (no workers);
// the "all" column with the processor count of the machine. The FastSINC
// table is built before anything is timed.
// libopenmpt: openmpt_module_create_from_memory2, repeat count 0, the
// interpolation filter length, then openmpt_module_read_interleaved_float_stereo
// in blocks until it returns 0 or the cap is reached.
// Loading and mixer creation are outside the timed part.
//
// The dense song, built here and rendered by ours alone (last row, "dense
// 64 voices"): 64 channels, each starting its own note on row 0 with a long
// looped 16-bit sample of its own, so that 64 voices sound for the whole
// pattern (64 rows at speed 6, tempo 125: 7.7 s).
//
// The all-cores column renders with every processor; "all/1" is its RTF
// divided by the one-thread RTF of the same round set (the summary gives the
// smallest over the modules and the dense song's). The summary also gives
// both paired by round: the median over the rounds of the one-thread render's
// time divided by the all-cores render's time of the same round. Where the
// processors' speed drifts from second to second, the best rounds of the two
// renders may come from different moments; a round's two renders come from
// the same one. Under a row whose
// all-cores render shared master-mix calls with workers, a line gives the
// number of shared calls, the share of their estimated work that the
// rendering thread and each worker mixed, and the rendering thread's
// processor time against the one-thread render's (best rounds): evidence
// that does not count the time the thread waited for a processor, where
// wall time on a shared machine is noisy.
//
// The program's load (--load): a silent output (TEngineSound) opened with its
// default requests configures the mixer as the program's does (44100 Hz, 16
// bits, stereo, 75 ms blocks), and FillBuffer renders each block into the next
// of 4 device buffers in turn. "plain" renders without a block record and
// with the meters off; "load" with each buffer's block record (the snapshots)
// and MetersEnabled, OutputMetersEnabled and ChannelMetersEnabled set (the
// engine's default and the info page shown). Both on one thread, alternating
// in every round, each after 8 untimed blocks (which grow the snapshot pool
// as the program's long-lived mixer has it) and a restart of the song;
// "cost" is 1 - plain RTF / load RTF: the share of the loaded render's time
// that snapshots and meters take; "CPU" the same share of the rendering
// thread's processor time (best rounds), which leaves out the time the
// thread waited for a processor on a shared machine. Both convert into the
// program's default device format, 16-bit dithered; "conv" is the plain
// render's processor time in the conversion (ConvertOutput) against its time
// in the mixing (RenderBlock), best rounds, and the summary gives the largest
// such share over the songs of 4 channels or fewer.
//
// RTF is seconds of audio rendered per second of wall time (each side's own
// rendered length); "ratio" is our RTF / libopenmpt's, so above 1 means we are
// faster. A summary line per mode gives the geometric means of the ratios over
// the modules both render, and of the all-cores ratio over the songs of 16
// channels or more.
//
// Correlation: both renders are aligned at their first frame and cut to the
// shorter of the two lengths (ours runs up to a block past the song's end,
// libopenmpt stops at it, and the two disagree on the end of some songs);
// the Pearson coefficient is computed per channel over that common stretch.
// The overall levels differ (each player has its own mixing gain), which the
// coefficient ignores.
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/EngineTypes.h"
#include "foundation/EngineUtils.h"
#include "foundation/QuvaStream.h"
#include "playback/EngineResampling.h"
#include "playback/EngineTrackMixer.h"
#include "playback/EngineTrackMixerInstance.h"
#include "playback/fastsinc/EngineFASTSINC.h"
#include "playback/output/EngineSound.h"
#include "song/EnginePattern.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineLoad.h"
#include "tests/playback/TimelineSupport.h"

#if OMBRI_HAVE_OPENMPT
#include <libopenmpt/libopenmpt.h>
#endif

#ifndef OMBRI_FIXTURES_DIR
#define OMBRI_FIXTURES_DIR "../shared/fixtures"
#endif

namespace {

using TClock = std::chrono::steady_clock;
constexpr int32_t Rate = 44100;

struct TModeSet {
  int32_t Ours;    // our resampling mode
  int32_t Filter;  // libopenmpt's interpolation filter length
  const char* Name;
};
constexpr TModeSet Modes[] = {{0, 1, "nearest"}, {1, 2, "linear"}, {2, 4, "cubic"}, {4, 8, "8-tap"}};

struct TOptions {
  int64_t CapFrames = INT64_MAX;
  int32_t Rounds = 3;
  int32_t Block = 1024;
  int32_t PinCPU = -1;
  bool OursOnly = false;
  bool OneThread = false;
  bool Correlate = false;
  bool Dense = true;
  bool Load = false;
  bool LoadOnly = false;
  bool PlainOnly = false;
  std::string WavFolder;
  std::vector<int32_t> ModeIndexes{0, 1, 2, 3};
};

// One render: its length in frames, its wall time, and when kept, the
// interleaved stereo frames.
struct TRender {
  bool Done = false;
  int64_t Frames = 0;
  double Seconds = 0.0;
  // Ours: the rendering thread's processor time, the master-mix calls shared
  // with workers, and the estimated work (picoseconds) of their parts that
  // the rendering thread and the workers mixed.
  double CPUSeconds = 0.0;
  // The program's setups: the part of CPUSeconds spent converting the output.
  double ConvertCPUSeconds = 0.0;
  int64_t SharedCalls = 0;
  int64_t CallerWork = 0;
  std::vector<int64_t> WorkerWork;
  std::vector<float> Kept;
  double RTF() const { return Seconds > 0.0 ? double(Frames) / Rate / Seconds : 0.0; }
};

// ---------------------------------------------------------------------------
// Ours

double ThreadCPUSeconds() {
  timespec T{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return double(T.tv_sec) + double(T.tv_nsec) * 1e-9;
}

std::unique_ptr<TEngineTrack> LoadOurs(const std::vector<uint8_t>& Bytes) {
  auto Song = std::make_unique<TEngineTrack>();
  TQuvaStream Stream;
  Stream.SetAsString(std::string(Bytes.begin(), Bytes.end()));
  if (!LoadFromStream(*Song, &Stream)) return nullptr;
  return Song;
}

// The dense song (see the top): 64 channels, 64 voices sounding throughout.
std::unique_ptr<TEngineTrack> MakeDenseSong() {
  constexpr int32_t Channels = 64;
  constexpr uint32_t Length = 200000;
  auto Song = std::make_unique<TEngineTrack>();
  Song->NewSong(ettIT);
  Song->SetChannelCount(Channels);
  Song->InstrumentMode = false;
  Song->UpdateChannelFormats();
  for (int32_t I = 0; I < Song->ChannelCount; ++I) {
    Song->PatternChannels[size_t(I)]->Reset();
    Song->PatternChannels[size_t(I)]->ApplySettings(Song->ChannelSettings[size_t(I)]);
  }
  for (auto& Channel : Song->BackgroundChannels) Channel->Reset();
  TEnginePattern& Pattern = *Song->Patterns[0];
  if (Pattern.Rows == 0) Pattern.Resize(64, Song->ChannelCount);
  for (int32_t C = 0; C < Channels; ++C) {
    const int32_t Slot = C + 1;
    auto& Place = Song->Samples[size_t(Slot)];
    Place = std::make_unique<TEngineSample>(uint32_t(Slot));
    TEngineSample& S = *Place;
    S.Bits = 16;
    S.Channels = 1;
    if (!S.SetDataSize(Length * 2)) return nullptr;
    // A tone with some noise in it, different for every sample.
    uint32_t Noise = 12345u + uint32_t(C);
    const double Step = 0.01 + 0.0007 * C;
    for (uint32_t F = 0; F < Length; ++F) {
      Noise = Noise * 1664525u + 1013904223u;
      const double V = 0.6 * std::sin(F * Step) + 0.2 * (double(Noise >> 8) / double(1u << 24) - 0.5);
      const auto Q = static_cast<int16_t>(std::lround(V * 32767.0));
      S.Data[size_t(F) * 2] = uint8_t(Q & 0xFF);
      S.Data[size_t(F) * 2 + 1] = uint8_t((Q >> 8) & 0xFF);
    }
    S.Length = Length;
    S.Loop = true;
    S.LoopStart = 1000;
    S.LoopEnd = Length;
    S.C5Speed = 8363 + 311 * uint32_t(C);
    S.Volume = 256;
    S.GlobalVolume = 64;
    S.Prepare(true);
    TEnginePatternNote Cell;
    Cell.Note = uint8_t(40 + C % 36);
    Cell.Instrument = uint16_t(Slot);
    Pattern.SetNote(0, C, Cell);
  }
  return Song;
}

// The program's audio output in front of the mixer (--load): the silent
// output's Open gives the mixer the output's format and block length.
struct TProgramOutput {
  explicit TProgramOutput(TEngineTrackMixer& Mixer) : Sound(&Mixer) { Sound.Open(); }
  TEngineSound Sound;
  TEngineSoundBufferInfo Buffers[4];
};

// ---------------------------------------------------------------------------
// Processor affinity

cpu_set_t AllProcessors;

void PinTo(int32_t CPU) {
  if (CPU < 0) return;
  cpu_set_t One;
  CPU_ZERO(&One);
  CPU_SET(CPU, &One);
  pthread_setaffinity_np(pthread_self(), sizeof One, &One);
}

void Unpin(int32_t CPU) {
  if (CPU >= 0) pthread_setaffinity_np(pthread_self(), sizeof AllProcessors, &AllProcessors);
}

enum class TSetup { Bench, ProgramPlain, ProgramLoad };

// PinCPU >= 0: the rendering thread runs pinned to that processor while it
// renders (the workers, made before, keep every processor).
TRender RenderSong(std::unique_ptr<TEngineTrack> Song, int32_t Mode, int32_t Threads, const TOptions& Options,
                   bool Keep, TSetup Setup = TSetup::Bench, int32_t PinCPU = -1) {
  TRender R;
  if (!Song) return R;
  EngineTypes::ProcessorCount = Threads;
  TEngineTrackMixer Mixer(Song.get());
  Mixer.SampleRate = Rate;
  Mixer.FloatOutput = true;
  Mixer.Bits = 32;
  Mixer.OutputChannels = 2;
  Mixer.ResamplingMode = Mode;
  Mixer.ResamplingPoints = 8;
  Mixer.SetBufferLength(Options.Block);
  std::unique_ptr<TProgramOutput> Output;
  if (Setup != TSetup::Bench) {
    Mixer.Dithering = true; // the program's default
    Output = std::make_unique<TProgramOutput>(Mixer);
    const int32_t On = Setup == TSetup::ProgramLoad ? 1 : 0;
    Mixer.MetersEnabled = Mixer.OutputMetersEnabled = Mixer.ChannelMetersEnabled = On;
  }
  const bool Snapshots = Setup == TSetup::ProgramLoad;
  if (Output) {
    // The program's mixer lives for the whole run: its snapshot records are
    // pooled long before this song plays. A few blocks grow the pool (and
    // warm both program setups alike); the song then starts over.
    std::vector<uint8_t> Scratch(size_t(Mixer.GetBufferBytes()));
    Timelines::StartOnce(*Song);
    for (int32_t B = 0; B < 8; ++B) Mixer.FillBuffer(Scratch.data(), Snapshots ? &Output->Buffers[B % 4].Block : nullptr);
  }
  Timelines::StartOnce(*Song);
  const int32_t Block = Mixer.GetBufferLength();
  std::vector<uint8_t> Out(size_t(Mixer.GetBufferBytes()));
  int64_t Filled = 0;
  PinTo(PinCPU);
  const double CPUStart = ThreadCPUSeconds();
  const auto Start = TClock::now();
  while (R.Frames < Options.CapFrames) {
    if (Output) {
      // FillBuffer in its two steps, the conversion timed on its own.
      Mixer.RenderBlock(Snapshots ? &Output->Buffers[Filled++ % 4].Block : nullptr);
      const double ConvertStart = ThreadCPUSeconds();
      Mixer.ConvertOutput(Out.data(), Block);
      R.ConvertCPUSeconds += ThreadCPUSeconds() - ConvertStart;
    } else {
      Mixer.FillBuffer(Out.data(), nullptr);
    }
    const int64_t Take = std::min<int64_t>(Block, Options.CapFrames - R.Frames);
    if (Keep) {
      const float* F = reinterpret_cast<const float*>(Out.data());
      R.Kept.insert(R.Kept.end(), F, F + 2 * Take);
    }
    R.Frames += Take;
    if (Song->SongEnded) break;
  }
  R.Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
  R.CPUSeconds = ThreadCPUSeconds() - CPUStart;
  Unpin(PinCPU);
  R.SharedCalls = Mixer.SharedCalls;
  R.CallerWork = Mixer.CallerMixedCost;
  for (const auto& Worker : Mixer.Workers) R.WorkerWork.push_back(Worker->MixedCost);
  R.Done = true;
  // The snapshots the device buffers hold go back before the mixer goes.
  if (Output)
    for (auto& Buffer : Output->Buffers) Mixer.ReleaseBlockSnapshots(Buffer.Block);
  return R;
}

TRender RenderOurs(const std::vector<uint8_t>& Bytes, int32_t Mode, int32_t Threads, const TOptions& Options,
                   bool Keep, TSetup Setup = TSetup::Bench, int32_t PinCPU = -1) {
  return RenderSong(Bytes.empty() ? MakeDenseSong() : LoadOurs(Bytes), Mode, Threads, Options, Keep, Setup, PinCPU);
}

// ---------------------------------------------------------------------------
// libopenmpt

#if OMBRI_HAVE_OPENMPT
TRender RenderTheirs(const std::vector<uint8_t>& Bytes, int32_t Filter, const TOptions& Options, bool Keep) {
  TRender R;
  openmpt_module* Module = openmpt_module_create_from_memory2(Bytes.data(), Bytes.size(), &openmpt_log_func_silent,
                                                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!Module) return R;
  openmpt_module_set_repeat_count(Module, 0);
  openmpt_module_set_render_param(Module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, Filter);
  std::vector<float> Out(size_t(Options.Block) * 2);
  const auto Start = TClock::now();
  while (R.Frames < Options.CapFrames) {
    const size_t Want = size_t(std::min<int64_t>(Options.Block, Options.CapFrames - R.Frames));
    const size_t Got = openmpt_module_read_interleaved_float_stereo(Module, Rate, Want, Out.data());
    if (Got == 0) break;
    if (Keep) R.Kept.insert(R.Kept.end(), Out.data(), Out.data() + 2 * Got);
    R.Frames += int64_t(Got);
  }
  R.Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
  openmpt_module_destroy(Module);
  R.Done = true;
  return R;
}

int32_t TheirChannels(const std::vector<uint8_t>& Bytes) {
  openmpt_module* Module = openmpt_module_create_from_memory2(Bytes.data(), Bytes.size(), &openmpt_log_func_silent,
                                                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!Module) return 0;
  const int32_t Channels = openmpt_module_get_num_channels(Module);
  openmpt_module_destroy(Module);
  return Channels;
}
#endif

// ---------------------------------------------------------------------------
// WAV files, correlation

void Put32(std::ofstream& File, uint32_t V) {
  const char B[4] = {char(V), char(V >> 8), char(V >> 16), char(V >> 24)};
  File.write(B, 4);
}

void Put16(std::ofstream& File, uint16_t V) {
  const char B[2] = {char(V), char(V >> 8)};
  File.write(B, 2);
}

// 32-bit float stereo WAV (format tag 3).
bool WriteWav(const std::string& Path, const std::vector<float>& Frames) {
  std::ofstream File(Path, std::ios::binary);
  if (!File) return false;
  const uint32_t DataBytes = uint32_t(std::min<size_t>(Frames.size() * 4, 0xFFFFFF00u));
  File.write("RIFF", 4);
  Put32(File, 36 + DataBytes);
  File.write("WAVEfmt ", 8);
  Put32(File, 16);
  Put16(File, 3);
  Put16(File, 2);
  Put32(File, Rate);
  Put32(File, Rate * 8);
  Put16(File, 8);
  Put16(File, 32);
  File.write("data", 4);
  Put32(File, DataBytes);
  File.write(reinterpret_cast<const char*>(Frames.data()), DataBytes);
  return bool(File);
}

// Pearson correlation of channel Channel of two interleaved stereo renders
// over their common first Frames frames; NaN when either is constant there.
double Correlation(const std::vector<float>& A, const std::vector<float>& B, int64_t Frames, int32_t Channel) {
  long double SumA = 0, SumB = 0, SumAA = 0, SumBB = 0, SumAB = 0;
  for (int64_t I = 0; I < Frames; ++I) {
    const long double X = A[size_t(2 * I + Channel)], Y = B[size_t(2 * I + Channel)];
    SumA += X, SumB += Y, SumAA += X * X, SumBB += Y * Y, SumAB += X * Y;
  }
  const long double N = Frames;
  const long double Cov = SumAB - SumA * SumB / N;
  const long double VarA = SumAA - SumA * SumA / N, VarB = SumBB - SumB * SumB / N;
  if (Frames < 2 || VarA <= 0 || VarB <= 0) return NAN;
  return double(Cov / std::sqrt(VarA * VarB));
}

// ---------------------------------------------------------------------------

struct TRow {
  std::string Name;
  int32_t Channels = 0;
  bool Ours = false, Theirs = false;
  // Per mode: best RTF of ours on one thread, libopenmpt, ours on all cores,
  // and the lengths.
  double OursRTF[4] = {}, TheirsRTF[4] = {}, AllRTF[4] = {};
  // --load: the program's plain and loaded renders on one thread.
  double PlainRTF[4] = {}, LoadRTF[4] = {};
  // The same two renders' best processor times of the rendering thread.
  double PlainCPU[4] = {}, LoadCPU[4] = {};
  // The plain render's best processor times in the conversion and in the mixing.
  double ConvertCPU[4] = {}, MixCPU[4] = {};
  // all/1 paired by round: the median of the rounds' own ratios.
  double PairedAll[4] = {NAN, NAN, NAN, NAN};
  bool Dense = false;
  int64_t OursFrames[4] = {}, TheirsFrames[4] = {};
  double CorrelationLeft[4] = {NAN, NAN, NAN, NAN}, CorrelationRight[4] = {NAN, NAN, NAN, NAN};
};

void AddPaths(const std::filesystem::path& Where, std::vector<std::filesystem::path>& Paths) {
  std::error_code Error;
  if (std::filesystem::is_directory(Where, Error)) {
    std::vector<std::filesystem::path> Found;
    for (const auto& Entry : std::filesystem::directory_iterator(Where))
      if (Entry.is_regular_file()) Found.push_back(Entry.path());
    std::sort(Found.begin(), Found.end());
    Paths.insert(Paths.end(), Found.begin(), Found.end());
  } else if (std::filesystem::is_regular_file(Where, Error)) {
    Paths.push_back(Where);
  } else {
    std::printf("bench_render: %s is neither a file nor a folder; skipped\n", Where.string().c_str());
  }
}

} // namespace

int main(int argc, char** argv) {
  TOptions Options;
  std::vector<std::filesystem::path> Paths;
  bool PathsGiven = false;
  for (int I = 1; I < argc; ++I) {
    const std::string Arg = argv[I];
    if (Arg == "--seconds" && I + 1 < argc) Options.CapFrames = int64_t(std::atof(argv[++I]) * Rate);
    else if (Arg == "--rounds" && I + 1 < argc) Options.Rounds = std::max(1, std::atoi(argv[++I]));
    else if (Arg == "--block" && I + 1 < argc) Options.Block = std::clamp(std::atoi(argv[++I]), 1, 1 << 20);
    else if (Arg == "--pin" && I + 1 < argc) Options.PinCPU = std::atoi(argv[++I]);
    else if (Arg == "--ours-only") Options.OursOnly = true;
    else if (Arg == "--one-thread") Options.OneThread = true;
    else if (Arg == "--correlate") Options.Correlate = true;
    else if (Arg == "--wav" && I + 1 < argc) Options.WavFolder = argv[++I], Options.Correlate = true;
    else if (Arg == "--no-dense") Options.Dense = false;
    else if (Arg == "--load") Options.Load = true;
    else if (Arg == "--load-only") Options.LoadOnly = true;
    else if (Arg == "--plain-only") Options.PlainOnly = true;
    else if (Arg == "--modes" && I + 1 < argc) {
      Options.ModeIndexes.clear();
      for (const char* P = argv[++I]; *P;) {
        const int32_t Mode = std::atoi(P);
        for (int32_t M = 0; M < 4; ++M)
          if (Modes[M].Ours == Mode) Options.ModeIndexes.push_back(M);
        while (*P && *P != ',') ++P;
        if (*P) ++P;
      }
    } else if (Arg.starts_with("--")) {
      std::printf("bench_render: unknown option %s\n", Arg.c_str());
      return 1;
    } else {
      AddPaths(Arg, Paths);
      PathsGiven = true;
    }
  }
  if (!PathsGiven) {
    const std::string Folder = std::string(OMBRI_FIXTURES_DIR) + "/modules/real";
    std::error_code Error;
    if (!std::filesystem::is_directory(Folder, Error)) {
      std::printf("bench_render: no module folder %s (the fixtures are not here); nothing measured\n", Folder.c_str());
      return 0;
    }
    AddPaths(Folder, Paths);
  }
#if !OMBRI_HAVE_OPENMPT
  std::printf("bench_render: libopenmpt not found by pkg-config at configure time: its columns are skipped\n");
  Options.OursOnly = true;
#endif
  if (!Options.WavFolder.empty()) std::filesystem::create_directories(Options.WavFolder);
  pthread_getaffinity_np(pthread_self(), sizeof AllProcessors, &AllProcessors);
  const int32_t AllThreads = std::max(1, CPU_COUNT(&AllProcessors));

  // The processor check of the program's start-up (it selects the SSE kernels),
  // then the resampler tables, the 8-tap FastSINC one included, before any timing.
  EngineUtils::CheckCPU();
  EngineResampling::InitUnit();
  if (EngineResampling::FASTSINC) EngineResampling::FASTSINC->BuildTable(0);

  std::printf("rate %d Hz, stereo float, blocks of %d frames, best of %d rounds, %s, all cores = %d threads%s\n",
              Rate, Options.Block, Options.Rounds,
              Options.CapFrames == INT64_MAX ? "whole songs"
                                             : ("at most " + std::to_string(Options.CapFrames / Rate) + " s").c_str(),
              AllThreads, Options.PinCPU >= 0 ? (", one-thread renders and the all-cores rendering thread pinned to CPU " + std::to_string(Options.PinCPU)).c_str() : "");
  std::printf("%-26s %4s %-7s %9s %9s %6s %9s %6s %6s %9s %9s %7s %7s", "module", "chn", "mode", "ours RTF", "lib RTF",
              "ratio", "all RTF", "ratio", "all/1", "ours frm", "lib frm", "corr L", "corr R");
  if (Options.Load) std::printf(" %9s %9s %6s %6s %6s", "plain RTF", "load RTF", "cost", "CPU", "conv");
  std::printf("\n");

  std::vector<TRow> Rows;
  // An empty path stands for the dense song.
  if (Options.Dense) Paths.emplace_back();
  for (const auto& Path : Paths) {
    std::vector<uint8_t> Bytes;
    TRow Row;
    Row.Dense = Path.empty();
    if (!Row.Dense) {
      std::ifstream File(Path, std::ios::binary);
      Bytes.assign(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
    }
    Row.Name = Row.Dense ? "dense 64 voices" : Path.filename().string();
    {
      auto Song = Row.Dense ? MakeDenseSong() : LoadOurs(Bytes);
      Row.Ours = Song != nullptr;
      if (Song) Row.Channels = Song->ChannelCount;
    }
#if OMBRI_HAVE_OPENMPT
    if (!Options.OursOnly && !Row.Dense) {
      const int32_t Theirs = TheirChannels(Bytes);
      Row.Theirs = Theirs > 0;
      if (!Row.Ours) Row.Channels = Theirs;
    }
#endif
    if (!Row.Ours) {
      std::printf("%-26s %4d refused by ours%s\n", Row.Name.c_str(), Row.Channels,
                  Row.Theirs ? " (libopenmpt reads it; not compared)" : "");
      Rows.push_back(Row);
      continue;
    }
    for (const int32_t M : Options.ModeIndexes) {
      const TModeSet& Set = Modes[M];
      double BestOurs = 1e30, BestTheirs = 1e30, BestAll = 1e30, BestPlain = 1e30, BestLoad = 1e30;
      double BestPlainCPU = 1e30, BestLoadCPU = 1e30, BestConvertCPU = 1e30, BestMixCPU = 1e30;
      double OursCPU = 1e30;
      TRender BestAllRender;
      std::vector<double> Pairs;
      int64_t ProgramFrames = 0;
      for (int32_t Round = 0; Round < Options.Rounds; ++Round) {
        PinTo(Options.PinCPU);
        const bool Profile = Options.OursOnly && Options.OneThread;
        const TSetup Setup = Profile && Options.LoadOnly    ? TSetup::ProgramLoad
                             : Profile && Options.PlainOnly ? TSetup::ProgramPlain
                                                            : TSetup::Bench;
        const TRender Ours = RenderOurs(Bytes, Set.Ours, 1, Options, false, Setup);
        BestOurs = std::min(BestOurs, Ours.Seconds);
        OursCPU = std::min(OursCPU, Ours.CPUSeconds);
        Row.OursFrames[M] = Ours.Frames;
#if OMBRI_HAVE_OPENMPT
        if (Row.Theirs) {
          const TRender Theirs = RenderTheirs(Bytes, Set.Filter, Options, false);
          BestTheirs = std::min(BestTheirs, Theirs.Seconds);
          Row.TheirsFrames[M] = Theirs.Frames;
        }
#endif
        if (Options.Load) {
          const TRender Plain = RenderOurs(Bytes, Set.Ours, 1, Options, false, TSetup::ProgramPlain);
          const TRender Load = RenderOurs(Bytes, Set.Ours, 1, Options, false, TSetup::ProgramLoad);
          BestPlain = std::min(BestPlain, Plain.Seconds);
          BestLoad = std::min(BestLoad, Load.Seconds);
          BestPlainCPU = std::min(BestPlainCPU, Plain.CPUSeconds);
          BestConvertCPU = std::min(BestConvertCPU, Plain.ConvertCPUSeconds);
          BestMixCPU = std::min(BestMixCPU, Plain.CPUSeconds - Plain.ConvertCPUSeconds);
          BestLoadCPU = std::min(BestLoadCPU, Load.CPUSeconds);
          ProgramFrames = Plain.Frames;
        }
        Unpin(Options.PinCPU);
        if (Options.OneThread) continue;
        TRender All = RenderOurs(Bytes, Set.Ours, AllThreads, Options, false, TSetup::Bench, Options.PinCPU);
        if (Ours.Seconds > 0 && All.Seconds > 0) Pairs.push_back(Ours.Seconds / All.Seconds);
        if (All.Seconds < BestAll) BestAllRender = std::move(All);
        BestAll = std::min(BestAll, BestAllRender.Seconds);
      }
      if (!Pairs.empty()) {
        std::sort(Pairs.begin(), Pairs.end());
        const size_t Half = Pairs.size() / 2;
        Row.PairedAll[M] = Pairs.size() % 2 ? Pairs[Half] : (Pairs[Half - 1] + Pairs[Half]) / 2;
      }
      auto RTF = [](int64_t Frames, double Seconds) { return Seconds > 0 ? double(Frames) / Rate / Seconds : 0.0; };
      Row.OursRTF[M] = RTF(Row.OursFrames[M], BestOurs);
      Row.AllRTF[M] = RTF(Row.OursFrames[M], BestAll);
      Row.PlainRTF[M] = RTF(ProgramFrames, BestPlain);
      Row.LoadRTF[M] = RTF(ProgramFrames, BestLoad);
      Row.PlainCPU[M] = BestPlainCPU;
      Row.LoadCPU[M] = BestLoadCPU;
      Row.ConvertCPU[M] = BestConvertCPU;
      Row.MixCPU[M] = BestMixCPU;
      if (Row.Theirs) Row.TheirsRTF[M] = RTF(Row.TheirsFrames[M], BestTheirs);
#if OMBRI_HAVE_OPENMPT
      if (Options.Correlate && Row.Theirs) {
        const TRender Ours = RenderOurs(Bytes, Set.Ours, 1, Options, true);
        const TRender Theirs = RenderTheirs(Bytes, Set.Filter, Options, true);
        const int64_t Common = std::min(Ours.Frames, Theirs.Frames);
        Row.CorrelationLeft[M] = Correlation(Ours.Kept, Theirs.Kept, Common, 0);
        Row.CorrelationRight[M] = Correlation(Ours.Kept, Theirs.Kept, Common, 1);
        if (!Options.WavFolder.empty()) {
          const std::string Base = Options.WavFolder + "/" + Row.Name + "." + std::to_string(Set.Ours);
          if (!WriteWav(Base + ".ours.wav", Ours.Kept) || !WriteWav(Base + ".lib.wav", Theirs.Kept))
            std::printf("bench_render: could not write %s.*.wav\n", Base.c_str());
        }
      }
#endif
      auto Ratio = [&](double Ours) { return Row.Theirs && Row.TheirsRTF[M] > 0 ? Ours / Row.TheirsRTF[M] : NAN; };
      std::printf("%-26s %4d %-7s %9.1f %9.1f %6.2f %9.1f %6.2f %6.2f %9lld %9lld %7.4f %7.4f", Row.Name.c_str(),
                  Row.Channels, Set.Name, Row.OursRTF[M], Row.TheirsRTF[M], Ratio(Row.OursRTF[M]), Row.AllRTF[M],
                  Ratio(Row.AllRTF[M]), Row.OursRTF[M] > 0 ? Row.AllRTF[M] / Row.OursRTF[M] : NAN,
                  (long long)Row.OursFrames[M], (long long)Row.TheirsFrames[M], Row.CorrelationLeft[M],
                  Row.CorrelationRight[M]);
      if (Options.Load)
        std::printf(" %9.1f %9.1f %5.1f%% %5.1f%% %5.1f%%", Row.PlainRTF[M], Row.LoadRTF[M],
                    Row.LoadRTF[M] > 0 ? 100.0 * (1.0 - Row.LoadRTF[M] / Row.PlainRTF[M]) : NAN,
                    Row.LoadCPU[M] > 0 ? 100.0 * (1.0 - Row.PlainCPU[M] / Row.LoadCPU[M]) : NAN,
                    Row.MixCPU[M] > 0 ? 100.0 * Row.ConvertCPU[M] / Row.MixCPU[M] : NAN);
      std::printf("\n");
      // How the all-cores render shared the master mix (its best round), and
      // the rendering thread's processor time against the one-thread render's
      // (best rounds): the wall-time ratio with the time the rendering thread
      // waited for a processor left out.
      if (!Options.OneThread && BestAllRender.Done && BestAllRender.SharedCalls > 0) {
        int64_t Work = BestAllRender.CallerWork;
        for (const int64_t W : BestAllRender.WorkerWork) Work += W;
        std::printf("  %s: %lld shared calls; estimated work mixed by the rendering thread %.0f%%, by the workers",
                    Row.Name.c_str(), (long long)BestAllRender.SharedCalls,
                    Work > 0 ? 100.0 * double(BestAllRender.CallerWork) / double(Work) : 0.0);
        for (const int64_t W : BestAllRender.WorkerWork) std::printf(" %.0f%%", Work > 0 ? 100.0 * double(W) / double(Work) : 0.0);
        std::printf("; rendering thread CPU %.1f ms (all) against %.1f ms (one thread): %.2f\n",
                    1e3 * BestAllRender.CPUSeconds, 1e3 * OursCPU,
                    BestAllRender.CPUSeconds > 0 ? OursCPU / BestAllRender.CPUSeconds : NAN);
      }
      std::fflush(stdout);
    }
    Rows.push_back(Row);
  }

  std::printf("\nsummary per mode (geometric means over the modules both render; ratio = ours RTF / libopenmpt RTF)\n");
  for (const int32_t M : Options.ModeIndexes) {
    double LogOne = 0, LogAll = 0, LogWide = 0, LogOurs = 0;
    int32_t Both = 0, Wide = 0, OursCount = 0;
    for (const TRow& Row : Rows) {
      if (!Row.Ours || Row.Dense || Row.OursRTF[M] <= 0) continue;
      LogOurs += std::log(Row.OursRTF[M]);
      ++OursCount;
      if (!Row.Theirs || Row.TheirsRTF[M] <= 0) continue;
      LogOne += std::log(Row.OursRTF[M] / Row.TheirsRTF[M]);
      LogAll += std::log(Row.AllRTF[M] / Row.TheirsRTF[M]);
      ++Both;
      if (Row.Channels >= 16 && Row.AllRTF[M] > 0) {
        LogWide += std::log(Row.AllRTF[M] / Row.TheirsRTF[M]);
        ++Wide;
      }
    }
    std::printf("%-7s ours RTF %.1f (%d modules)", Modes[M].Name, OursCount ? std::exp(LogOurs / OursCount) : 0.0,
                OursCount);
    // All cores against one thread, and the program's load.
    double SmallestAll = INFINITY, DenseAll = NAN, LogCost = 0, LargestCost = -INFINITY, LogCPUCost = 0;
    double SmallestPaired = INFINITY, DensePaired = NAN;
    // The dearest conversion against the mixing of a song of 4 channels or fewer.
    double LargestConvert = -INFINITY;
    const char* LargestConvertName = "";
    const char* SmallestName = "";
    const char* SmallestPairedName = "";
    int32_t Loaded = 0;
    for (const TRow& Row : Rows) {
      if (!Row.Ours || Row.OursRTF[M] <= 0) continue;
      if (!Options.OneThread && Row.AllRTF[M] > 0) {
        const double Ratio = Row.AllRTF[M] / Row.OursRTF[M];
        if (Row.Dense) {
          DenseAll = Ratio, DensePaired = Row.PairedAll[M];
        } else {
          if (Ratio < SmallestAll) SmallestAll = Ratio, SmallestName = Row.Name.c_str();
          if (Row.PairedAll[M] < SmallestPaired) SmallestPaired = Row.PairedAll[M], SmallestPairedName = Row.Name.c_str();
        }
      }
      if (Options.Load && Row.LoadRTF[M] > 0 && Row.PlainRTF[M] > 0) {
        const double Cost = 1.0 - Row.LoadRTF[M] / Row.PlainRTF[M];
        LogCost += std::log(Row.PlainRTF[M] / Row.LoadRTF[M]);
        LogCPUCost += std::log(Row.LoadCPU[M] / Row.PlainCPU[M]);
        LargestCost = std::max(LargestCost, Cost);
        ++Loaded;
        if (!Row.Dense && Row.Channels <= 4 && Row.MixCPU[M] > 0 && Row.ConvertCPU[M] / Row.MixCPU[M] > LargestConvert)
          LargestConvert = Row.ConvertCPU[M] / Row.MixCPU[M], LargestConvertName = Row.Name.c_str();
      }
    }
    if (!Options.OneThread)
      std::printf(", all/1 smallest over the modules %.2f (%s), dense song %.2f (paired by round: %.2f (%s), %.2f)",
                  SmallestAll, SmallestName, DenseAll, SmallestPaired, SmallestPairedName, DensePaired);
    if (Loaded)
      std::printf(", snapshots and meters cost %.1f %% of the loaded render (mean), %.1f %% (largest), %.1f %% of its "
                  "processor time (mean)",
                  100.0 * (1.0 - std::exp(-LogCost / Loaded)), 100.0 * LargestCost,
                  100.0 * (1.0 - std::exp(-LogCPUCost / Loaded)));
    if (LargestConvert > -INFINITY)
      std::printf(", the 16-bit dithered conversion costs at most %.1f %% of the mixing of a song of 4 channels or "
                  "fewer (%s)",
                  100.0 * LargestConvert, LargestConvertName);
    if (Both)
      std::printf(", one-thread ratio %.2f, all-cores ratio %.2f (%d modules), all-cores ratio on %d songs of 16+ "
                  "channels %.2f",
                  std::exp(LogOne / Both), Options.OneThread ? NAN : std::exp(LogAll / Both), Both, Wide,
                  Wide ? std::exp(LogWide / Wide) : NAN);
    std::printf("\n");
  }
  EngineResampling::DoneUnit();
  return 0;
}
