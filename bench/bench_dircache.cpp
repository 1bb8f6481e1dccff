// Module browser benchmark: a folder of many small modules listed and recognised by the real load page and its check thread, against `ls -l` on the same folder, with the longest wait of the interface thread meanwhile.
//
// Usage: bench_dircache [--files N] [--folder PATH]
//
// Writes N (default 50,000) small modules (MOD, XM, IT and S3M files of our own
// writers, one pattern each) into a new folder under the temporary folder (or
// into PATH, which is kept), then, with the shell's engine set up as the tests
// set it up (no window, a silent output):
//   ls -l           `ls -l` on the folder, wall time and the child's CPU;
//   recognise only  FormatChecker::GetModuleInfo on every file in one loop,
//                   the recogniser's own cost;
//   first listing   the load page shown with an empty directory cache: the
//                   listing the interface thread does at once (wall);
//   recognition     the page's check thread through the whole folder: wall
//                   time, the process's CPU and the interface thread's CPU,
//                   while the interface thread runs frames (a Down key and a
//                   draw every 5 ms); "longest key" is the longest such frame,
//                   what a key pressed meanwhile waits at most;
//   return          the folder listed again, as on coming back into it: the
//                   listing with every file cached;
//   saved cache     the cache written to its file and read again, as at the
//                   next start (read time), then the folder listed again.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/QuvaStream.h"
#include "pages/browser/BrowserScan.h"
#include "pages/browser/DirCache.h"
#include "pages/browser/ReadOnlyFileStream.h"
#include "pages/loadsave/PageLoadSaveModule.h"
#include "playback/output/EngineSound.h"
#include "shell/core/MainCoreSteps.h"
#include "shell/pages/Pages.h"
#include "shell/screen/ScreenRecorder.h"
#include "shell/window/UnitWin32Core.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatIT.h"
#include "song/formats/EngineFormatMOD.h"
#include "song/formats/EngineFormatS3M.h"
#include "song/formats/EngineFormatXM.h"
#include "song/formats/FormatChecker.h"
#include "tests/shell/HeadlessShell.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration D) { return std::chrono::duration<double>(D).count(); }

double CPUSeconds(const timeval& User, const timeval& System) {
  return double(User.tv_sec + System.tv_sec) + double(User.tv_usec + System.tv_usec) / 1e6;
}

double ProcessCPU() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  return CPUSeconds(Usage.ru_utime, Usage.ru_stime);
}

double ChildrenCPU() {
  rusage Usage{};
  getrusage(RUSAGE_CHILDREN, &Usage);
  return CPUSeconds(Usage.ru_utime, Usage.ru_stime);
}

double ThreadCPU() {
  timespec T{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return double(T.tv_sec) + double(T.tv_nsec) / 1e9;
}

// Wall time and the process's CPU over a stretch of work.
struct TSpan {
  Clock::time_point Wall = Clock::now();
  double CPU = ProcessCPU();
  double Thread = ThreadCPU();
  double WallSeconds() const { return Seconds(Clock::now() - Wall); }
  double CPUSeconds() const { return ProcessCPU() - CPU; }
  double ThreadSeconds() const { return ThreadCPU() - Thread; }
};

// One small module of each kind our writers make, titled after its kind.
std::vector<std::pair<std::string, std::string>> SmallModules() {
  struct TKind {
    TEngineTrackType Type;
    const char* Extension;
    bool (*Save)(TEngineTrack&, TQuvaStream&);
  };
  const TKind Kinds[] = {{ettMOD, ".mod", SaveMOD}, {ettXM, ".xm", SaveXM}, {ettIT, ".it", SaveIT},
                         {ettS3M, ".s3m", SaveS3M}};
  std::vector<std::pair<std::string, std::string>> Modules;
  for (const TKind& K : Kinds) {
    TEngineTrack Song;
    Song.NewSong(K.Type);
    Song.Name = std::string("Bench ") + (K.Extension + 1);
    TQuvaStream Stream;
    if (!K.Save(Song, Stream)) {
      std::fprintf(stderr, "writing a %s failed\n", K.Extension);
      std::exit(1);
    }
    Modules.emplace_back(K.Extension, std::string(reinterpret_cast<const char*>(Stream.GetData()),
                                                  size_t(Stream.GetSize())));
  }
  return Modules;
}

void WriteFolder(const std::string& Folder, int32_t Count) {
  std::filesystem::create_directories(Folder);
  const auto Modules = SmallModules();
  for (int32_t I = 0; I < Count; ++I) {
    const auto& [Extension, Bytes] = Modules[size_t(I) % Modules.size()];
    char Name[32];
    std::snprintf(Name, sizeof Name, "/song%06d", I);
    FILE* F = std::fopen((Folder + Name + Extension).c_str(), "wb");
    if (F == nullptr || std::fwrite(Bytes.data(), 1, Bytes.size(), F) != Bytes.size() || std::fclose(F) != 0) {
      std::fprintf(stderr, "cannot write into %s\n", Folder.c_str());
      std::exit(1);
    }
  }
}

// The shell's engine without a window, as the tests set it up, with the module
// browser in Modules and the other browsers in an empty folder.
void SetUpShell(const std::string& ProgramDirectory, const std::string& Modules, const std::string& Empty) {
  Globals::ProgramDirectory = ProgramDirectory + "/";
  HeadlessShell::CreateEngine(nullptr,
                              [](int32_t, TEngineTrackMixer* Mixer) -> std::unique_ptr<TEngineSound> {
                                return std::make_unique<TEngineSound>(Mixer);
                              });
  Globals::ModulesDirectory = Modules;
  Globals::SamplesDirectory = Empty;
  Globals::InstrumentsDirectory = Empty;
  HeadlessShell::CreatePagesOnTheBaseScreen();
}

void TearDownShell() {
  MainCore::Steps::DestroyPages();
  HeadlessShell::DestroyEngine();
}

// Shows the load page, or lists its folder again (as on coming back into it); the
// wall time of the listing the interface thread does.
double ShowLoadPage() {
  const Clock::time_point Start = Clock::now();
  Pages::Show(Pages::pgLoadModule);
  return Seconds(Clock::now() - Start);
}
double ListAgain() {
  const Clock::time_point Start = Clock::now();
  PageLoadSaveModule::ReadDirectory(true);
  return Seconds(Clock::now() - Start);
}

UnitWin32Core::TKeyEvent DownKey() {
  UnitWin32Core::TKeyEvent E;
  E.Pressed = true;
  E.KeyCode = Keys::KeyDown;
  return E;
}

struct TScanFigures {
  double Wall = 0, CPU = 0, InterfaceCPU = 0, LongestFrame = 0;
  int32_t Frames = 0;
  int32_t Recognised = 0;
};

// Frames of the interface thread (a key and a draw every 5 ms) until the page's
// check thread has passed every row.
TScanFigures RunFramesUntilScanned(Screen::TScreenRecorder& Recorder) {
  TBrowserScan& Scan = *PageLoadSaveModule::Scan();
  TScanFigures F;
  const TSpan Span;
  while (Scan.ScanPending) {
    const Clock::time_point Start = Clock::now();
    Recorder.Clear();
    MainCore::HandleKey(DownKey());
    Pages::Draw();
    F.LongestFrame = std::max(F.LongestFrame, Seconds(Clock::now() - Start));
    ++F.Frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  F.Wall = Span.WallSeconds();
  F.CPU = Span.CPUSeconds();
  F.InterfaceCPU = Span.ThreadSeconds();
  std::lock_guard<std::recursive_mutex> Guard(Scan.RowLock);
  for (const auto& Row : Scan.Rows) F.Recognised += Row.SongType != 0;
  return F;
}

} // namespace

int main(int argc, char** argv) {
  int32_t Files = 50000;
  std::string Folder;
  for (int I = 1; I < argc; ++I) {
    if (!std::strcmp(argv[I], "--files") && I + 1 < argc) Files = std::max(1, std::atoi(argv[++I]));
    else if (!std::strcmp(argv[I], "--folder") && I + 1 < argc) Folder = argv[++I];
    else {
      std::fprintf(stderr, "usage: %s [--files N] [--folder PATH]\n", argv[0]);
      return 2;
    }
  }
  char Template[] = "/tmp/ombri-bench-dircache-XXXXXX";
  if (mkdtemp(Template) == nullptr) return 1;
  const std::string Work = Template;
  if (Folder.empty()) Folder = Work + "/mods";
  std::printf("writing %d modules into %s\n", Files, Folder.c_str());
  WriteFolder(Folder, Files);
  std::filesystem::create_directories(Work + "/empty");

  const std::string List = "ls -l '" + Folder + "' > /dev/null";
  const double ChildBefore = ChildrenCPU();
  const TSpan LsSpan;
  if (std::system(List.c_str()) != 0) std::fprintf(stderr, "ls -l failed\n");
  const double LsWall = LsSpan.WallSeconds(), LsCPU = ChildrenCPU() - ChildBefore;

  // The recogniser alone, over every file.
  int32_t Known = 0;
  const TSpan RecogniseSpan;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder)) {
    TReadOnlyFileStream File(Entry.path().string());
    uint8_t Kind = 0;
    std::string Text, Title;
    FormatChecker::GetModuleInfo(File, Kind, Text, Title);
    Known += Kind != 0;
  }
  const double RecogniseWall = RecogniseSpan.WallSeconds(), RecogniseCPU = RecogniseSpan.CPUSeconds();

  SetUpShell(Work, Folder, Work + "/empty");
  DirCache::LoadFrom(Work + "/none.dat");
  Screen::TScreenRecorder Recorder{80, 50};
  Screen::TRecorderScope Scope{Recorder};

  const double FirstListing = ShowLoadPage();
  const TScanFigures Scan = RunFramesUntilScanned(Recorder);

  const double ReturnListing = ListAgain();
  const TScanFigures ReturnScan = RunFramesUntilScanned(Recorder);

  const std::string CacheFile = Work + "/dircache.dat";
  DirCache::SaveTo(CacheFile, true);
  const TSpan LoadSpan;
  DirCache::LoadFrom(CacheFile);
  const double CacheRead = LoadSpan.WallSeconds();
  const double SavedListing = ListAgain();
  const TScanFigures SavedScan = RunFramesUntilScanned(Recorder);
  const auto CacheBytes = std::filesystem::file_size(CacheFile);

  std::printf("\n%d files\n", Files);
  std::printf("%-34s %9s %9s\n", "", "wall s", "CPU s");
  std::printf("%-34s %9.3f %9.3f\n", "ls -l", LsWall, LsCPU);
  std::printf("%-34s %9.3f %9.3f   (%d recognised)\n", "recognise only (one loop)", RecogniseWall, RecogniseCPU,
              Known);
  std::printf("%-34s %9.3f\n", "first listing (interface thread)", FirstListing);
  std::printf("%-34s %9.3f %9.3f   (interface thread %.3f s CPU; %d of %d recognised)\n",
              "recognition by the check thread", Scan.Wall, Scan.CPU, Scan.InterfaceCPU, Scan.Recognised, Files);
  std::printf("%-34s %9.3f   (%d frames)\n", "  longest key + draw meanwhile", Scan.LongestFrame, Scan.Frames);
  std::printf("%-34s %9.3f\n", "return to the folder: listing", ReturnListing);
  std::printf("%-34s %9.3f %9.3f   (longest key + draw %.3f s)\n", "  then the pass over cached rows",
              ReturnScan.Wall, ReturnScan.CPU, ReturnScan.LongestFrame);
  std::printf("%-34s %9.3f   (%llu bytes)\n", "saved cache read at start", CacheRead,
              static_cast<unsigned long long>(CacheBytes));
  std::printf("%-34s %9.3f\n", "  then the folder listed again", SavedListing);
  std::printf("%-34s %9.3f %9.3f   (longest key + draw %.3f s)\n", "  then the pass over cached rows",
              SavedScan.Wall, SavedScan.CPU, SavedScan.LongestFrame);
  std::printf("ratios to ls -l (wall): recognition %.1f x, first listing %.1f x, return listing %.1f x\n",
              Scan.Wall / std::max(LsWall, 1e-6), FirstListing / std::max(LsWall, 1e-6),
              ReturnListing / std::max(LsWall, 1e-6));

  TearDownShell();
  DirCache::SaveTo(CacheFile, false);
  // A folder given on the command line lies outside Work and stays.
  std::error_code Ignored;
  std::filesystem::remove_all(Work, Ignored);
  return 0;
}
