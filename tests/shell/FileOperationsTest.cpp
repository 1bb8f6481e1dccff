// The pending file operations, performed as a frame does (progress box first): loads of
// modules, MIDI files, invalid and missing files; saves by type and name, in ZIP archives
// (read back with python3's zipfile), in the own XML form, refused for MT2 and failing
// on a full disk or into a folder that cannot be; and the clear.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/QuvaStream.h"
#include "foundation/QuvaZIP.h"
#include "shell/controls/CustomControls.h"
#include "foundation/EngineUtils.h"
#include "shell/core/MainCoreSteps.h"
#include "shell/core/PlayCommands.h"
#include "shell/core/SongEdit.h"
#include "shell/menus/MenuActions.h"
#include "shell/window/UnitWin32Core.h"
#include "song/EngineSample.h"
#include "song/formats/EngineFormatIT.h"
#include "song/formats/EngineFormatOXVF.h"
#include "song/formats/EngineFormatXM.h"
#include "song/formats/EngineLoad.h"
#include "tests/MemoryLimitGuard.h"
#include "tests/song/AllocationCounter.h"
#include "tests/TestSupport.h"
#include "tests/song/CraftedFiles.h"
#include "tests/song/SampleTestSupport.h"
#include "tests/shell/CoreTestSupport.h"

namespace FileOperationsTest {

namespace fs = std::filesystem;

namespace {

// What a save run in a child process left behind in it.
struct TSaveOutcome {
  bool Exited = false;
  bool Modified = false;
  std::string StatusMessage;
};

class FileOperations : public CoreTestSupport::TCoreFixture {
protected:
  // One frame's part: the progress box, then the operations.
  void RunPending() {
    MainCore::ShowPendingProgress();
    MainCore::ProcessPendingFileOperations();
  }
  void Load(const std::string& FileName) {
    Globals::LoadFileName = FileName;
    Globals::LoadPending = true;
    RunPending();
  }
  void Save(const std::string& FileName) {
    Globals::SaveFileName = FileName;
    Globals::SavePending = true;
    RunPending();
  }

  // A fixture module copied into the test's folder under a name of the test's choice.
  bool CopyFixture(const std::string& Relative, const std::string& Name) {
    const std::string From = std::string(OMBRI_FIXTURES_DIR) + "/" + Relative;
    if (!fs::exists(From)) return false;
    fs::copy_file(From, File(Name), fs::copy_options::overwrite_existing);
    fs::permissions(File(Name), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    return true;
  }
  // The song a file holds, as our loader reads it.
  static bool ReadSong(const std::string& FileName, TEngineTrack& Song) {
    const std::string Bytes = TestSupport::ReadFileBytes(FileName);
    TQuvaStream Stream;
    Stream.Write(Bytes.data(), int32_t(Bytes.size()));
    Stream.SetPosition(0);
    return LoadFromStream(Song, Stream);
  }
  // Reads ZIP files with python3's zipfile (one run for all, python starts slowly on a
  // busy machine): for each, "name: entry,entry" in the result, and the first entry's
  // bytes in name + ".entry".
  std::string ReadZips(const std::vector<std::string>& Zips) {
    return Python("import zipfile,sys\n"
                  "for n in sys.argv[1:]:\n"
                  "  z=zipfile.ZipFile(n); names=z.namelist(); print(n.split('/')[-1]+': '+','.join(names))\n"
                  "  open(n+'.entry','wb').write(z.read(names[0]))\n",
                  Zips);
  }
  // The test's own names only (no quotes in them).
  std::string Python(const std::string& Script, const std::vector<std::string>& Args) {
    const std::string Out = File("python.txt");
    std::string Command = "python3 -c \"" + Script + "\"";
    for (const std::string& Arg : Args) Command += " '" + Arg + "'";
    Command += " > '" + Out + "' 2>&1";
    EXPECT_EQ(std::system(Command.c_str()), 0) << TestSupport::ReadFileBytes(Out);
    return TestSupport::ReadFileBytes(Out);
  }
  bool TopDialogIs(int32_t Kind) { return Dialog::Count > 0 && Dialog::Stack[Dialog::Count - 1].Kind == Kind; }
  // Saves in a child process, where no file can grow when FullDisk, and reports the
  // song's mark and the status line the save left there (through a pipe).
  TSaveOutcome SaveInChild(const std::string& FileName, bool FullDisk) {
    int Pipe[2];
    TSaveOutcome Outcome;
    if (::pipe(Pipe) != 0) return Outcome;
    const pid_t Child = ::fork();
    if (Child == 0) {
      ::close(Pipe[0]);
      if (FullDisk) {
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of ending the process
        struct rlimit Limit {};
        if (::getrlimit(RLIMIT_FSIZE, &Limit) != 0) ::_exit(90);
        Limit.rlim_cur = 0;
        if (::setrlimit(RLIMIT_FSIZE, &Limit) != 0) ::_exit(91);
      }
      Save(FileName);
      const std::string Report = (Track().Modified ? "1" : "0") + Globals::StatusMessage;
      const bool Sent = ::write(Pipe[1], Report.data(), Report.size()) == ssize_t(Report.size());
      ::_exit(Sent ? 0 : 92);
    }
    ::close(Pipe[1]);
    std::string Report;
    char Buffer[256];
    for (ssize_t N; (N = ::read(Pipe[0], Buffer, sizeof(Buffer))) > 0;) Report.append(Buffer, size_t(N));
    ::close(Pipe[0]);
    int Status = 0;
    if (Child < 0 || ::waitpid(Child, &Status, 0) != Child) return Outcome;
    Outcome.Exited = WIFEXITED(Status) && WEXITSTATUS(Status) == 0 && !Report.empty();
    Outcome.Modified = !Report.empty() && Report[0] == '1';
    if (!Report.empty()) Outcome.StatusMessage = Report.substr(1);
    return Outcome;
  }
};

#define FILE_OPERATIONS_NEED_FIXTURE(Ok)                                            \
  do {                                                                               \
    if (!(Ok)) {                                                                     \
      if (TestSupport::InCI()) FAIL() << "the shared fixtures are missing";          \
      GTEST_SKIP() << "the shared fixtures are missing (" OMBRI_FIXTURES_DIR ")";    \
    }                                                                                \
  } while (0)

} // namespace

TEST_F(FileOperations, ImportedMIDIFileBecomesAnUnsavedOwnSong) {
  FILE_OPERATIONS_NEED_FIXTURE(CopyFixture("midi/openttd-openmsx/coconut_run2.mid", "tune.mid"));
  Load(File("tune.mid"));
  EXPECT_NE(Track().TrackType, ettNone);
  EXPECT_EQ(Globals::FileName, File("tune.OXV"));
  EXPECT_EQ(Track().FileName, File("tune.OXV"));
  EXPECT_TRUE(Track().Modified);
  EXPECT_EQ(Globals::Page, 0);
  EXPECT_EQ(Dialog::Count, 0); // the progress box closed, no message
  EXPECT_FALSE(Globals::LoadPending);
  EXPECT_TRUE(Globals::LoadFileName.empty());
}

// An MT2 keeps some samples in files beside it: the program's load tells the song where
// its file lies, also for a name given relative to the current folder (a command line's).
TEST_F(FileOperations, AnMT2FindsItsExternalSampleBesideIt) {
  const std::string KeptSamples = EngineUtils::SamplesDirectory;
  EngineUtils::SamplesDirectory.clear();
  fs::create_directory(File("songs"));
  fs::copy_file(TestSupport::TestDataDir() + "/modules/full.mt2", File("songs/tune.mt2"));
  const std::string Kick = SampleTestSupport::SmallWAVBytes();
  ASSERT_FALSE(Kick.empty());
  ASSERT_TRUE(TestSupport::WriteFileBytes(File("songs/kick.wav"), Kick));

  const fs::path Before = fs::current_path();
  for (const bool Relative : {false, true}) {
    SCOPED_TRACE(Relative ? "relative name" : "full path");
    if (Relative) fs::current_path(File("songs"));
    Load(Relative ? "tune.mt2" : File("songs/tune.mt2"));
    fs::current_path(Before);
    ASSERT_EQ(Track().TrackType, ettMT2);
    const TEngineSample* Sample = Track().GetSample(5);
    ASSERT_NE(Sample, nullptr);
    EXPECT_EQ(Sample->Name, "External");
    EXPECT_EQ(Sample->Length, 64u);
    EXPECT_EQ(Globals::FileName, File("songs/tune.mt2"));
    EXPECT_FALSE(Track().Modified);
  }
  EngineUtils::SamplesDirectory = KeptSamples;
}

// Ctrl+S after opening a DMF or an IMF file writes the own format beside it, under the
// own extension, and leaves the file the song came from as it was.
TEST_F(FileOperations, AnImportSavedInPlaceLeavesItsFileAndWritesTheOwnFormatBesideIt) {
  struct TCase {
    std::string From;
    const char* Name;
    const char* Own;
  } const Cases[] = {
      {TestSupport::TestDataDir() + "/modules/edge7.dmf", "edge7.dmf", "edge7.oxv"},
      {std::string(OMBRI_FIXTURES_DIR) + "/modules/real/astaris.imf", "astaris.imf", "astaris.oxv"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    FILE_OPERATIONS_NEED_FIXTURE(fs::exists(Case.From));
    fs::copy_file(Case.From, File(Case.Name));
    const std::string Original = TestSupport::ReadFileBytes(File(Case.Name));
    Load(File(Case.Name));
    ASSERT_EQ(Track().TrackType, ettOXV);
    EXPECT_EQ(Globals::FileName, File(Case.Own));
    EXPECT_TRUE(Track().Modified) << "not on the disk yet";
    EXPECT_TRUE(Track().SaveInPlace);
    const std::string Name = Track().Name;
    const int32_t Patterns = Track().PatternCount, Samples = Track().SampleCount;

    MenuActions::SaveCurrent();
    EXPECT_TRUE(Globals::SavePending) << "saved in place, not through the save page";
    RunPending();
    EXPECT_EQ(TestSupport::ReadFileBytes(File(Case.Name)), Original);
    EXPECT_EQ(TestSupport::ReadFileBytes(File(Case.Own)).substr(0, 4), "OXVF");
    EXPECT_FALSE(Track().Modified);
    EXPECT_EQ(Globals::FileName, File(Case.Own));

    // The own file reopens as the song; the next Ctrl+S goes to it again.
    Load(File(Case.Own));
    EXPECT_EQ(Track().TrackType, ettOXV);
    EXPECT_EQ(Track().Name, Name);
    EXPECT_EQ(Track().PatternCount, Patterns);
    EXPECT_EQ(Track().SampleCount, Samples);
    EXPECT_EQ(Globals::FileName, File(Case.Own));
    EXPECT_FALSE(Track().Modified);
  }
}

TEST_F(FileOperations, LoadingWhilePlayingStopsAndSwitchesTheNotesOff) {
  FILE_OPERATIONS_NEED_FIXTURE(CopyFixture("modules/quirks/bidi_sync.it", "a.it"));
  SongEdit::UnderEngineLock([&] {
    Globals::PlaySong();
  });
  Sound().MIDIResets = 0;
  Clock.Sleeps.clear();
  Globals::CurrentRow = 12;
  Load(File("a.it"));
  EXPECT_GE(Sound().MIDIResets, 1);
  EXPECT_NE(std::find(Clock.Sleeps.begin(), Clock.Sleeps.end(), 125), Clock.Sleeps.end());
  EXPECT_FALSE(Track().Playing); // the new song does not start by itself
  EXPECT_EQ(Track().TrackType, ettIT);
  EXPECT_EQ(Globals::FileName, File("a.it"));
  EXPECT_FALSE(Track().Modified);
  EXPECT_EQ(Globals::CurrentRow, 0);
  EXPECT_EQ(Globals::CurrentInstrument, 1);
}

// A dropped file or a second start's file replaces a song with unsaved edits only
// after the user agreed.
TEST_F(FileOperations, AHandedOverFileAsksBeforeItReplacesUnsavedEdits) {
  const auto Answer = [](int32_t Key) {
    UnitWin32Core::TKeyEvent E;
    E.Pressed = true;
    E.KeyCode = Key;
    MainCore::HandleKey(E);
    E.Pressed = false;
    E.KeyCode = Key | Keys::KeyReleased;
    MainCore::HandleKey(E);
  };
  Track().Modified = false;
  MainCore::Steps::RequestLoad(" /a/song.xm", "/a/song.xm");
  EXPECT_TRUE(Globals::LoadPending) << "a song without edits is replaced at once";
  EXPECT_EQ(Dialog::Count, 0);
  Globals::LoadPending = false;

  Track().Modified = true;
  for (const bool Proceed : {false, true}) {
    SCOPED_TRACE(Proceed ? "OK" : "Cancel");
    MainCore::Steps::RequestLoad("/b/song.it", "/b/song.it");
    EXPECT_FALSE(Globals::LoadPending);
    ASSERT_EQ(Dialog::Count, 1);
    EXPECT_TRUE(TopDialogIs(Dialog::dkOKCancel));
    EXPECT_EQ(Dialog::Stack[0].Box->Caption, "Current module not saved. Proceed?");
    Answer(Proceed ? Keys::KeyEnter : Keys::KeyEscape);
    EXPECT_EQ(Dialog::Count, 0);
    EXPECT_EQ(Globals::LoadPending, Proceed);
    EXPECT_EQ(Globals::LoadFileName, "/b/song.it");
    Globals::LoadPending = false;
  }
}

TEST_F(FileOperations, InvalidAndMissingFilesLeaveAnEmptySongWithoutAName) {
  ASSERT_TRUE(TestSupport::WriteFileBytes(File("junk.it"), std::string(300, 'j')));
  // A FIFO nobody writes to: opening it must not wait for a writer.
  ASSERT_EQ(mkfifo(File("pipe.it").c_str(), 0600), 0);
  for (const std::string& Name : {File("junk.it"), File("missing.it"), Dir, File("pipe.it"), std::string("/dev/null")}) {
    SCOPED_TRACE(Name);
    Globals::FileName = File("before.it");
    Globals::Page = 4;
    Load(Name);
    EXPECT_EQ(Track().TrackType, ettNone);
    EXPECT_TRUE(Globals::FileName.empty());
    EXPECT_EQ(Globals::Page, 4);
    ASSERT_EQ(Dialog::Count, 1); // the invalid-module message, not the progress box
    EXPECT_TRUE(TopDialogIs(Dialog::dkMessage));
    Dialog::CloseTop();
  }
  EXPECT_FALSE(fs::exists(File("missing.it"))) << "a load must never create the file";
  // With no file name, Ctrl+S goes to the save page.
  UnitWin32Core::TKeyEvent CtrlS;
  CtrlS.Pressed = true;
  CtrlS.KeyCode = 's';
  CtrlS.Modifiers = Keys::ModLeftCtrl;
  MainCore::HandleKey(CtrlS);
  EXPECT_EQ(Globals::Page, 3);
  EXPECT_FALSE(Globals::SavePending);
}

// A module some of whose memory cannot be had (its samples' data, their float copies,
// which the load builds) is refused whole and says so: nothing of it stays, nor its
// name, so that Ctrl+S asks for one instead of writing over the file, which is as it
// was. With the memory it loads, its float copies built.
TEST_F(FileOperations, AModuleWhoseMemoryCannotBeHadIsRefusedSayingSo) {
  FILE_OPERATIONS_NEED_FIXTURE(CopyFixture("modules/real/4th_Symmetriad.it", "big.it"));
  const std::string Module = TestSupport::ReadFileBytes(File("big.it"));
  {
    TQuvaZIP Zip;
    TQuvaStream Entry, Out;
    Entry.SetAsString(Module);
    ASSERT_TRUE(Zip.AddFile("big.it", Entry) && Zip.SaveToStream(Out));
    ASSERT_TRUE(TestSupport::WriteFileBytes(File("big.zip"), Out.GetAsString()));
  }
  const std::string Archive = TestSupport::ReadFileBytes(File("big.zip"));
  // The reader has every sample of this one within 20,000 bytes (an empty block is
  // 16,448), and its float copies need more: only the program's build of them fails.
  FILE_OPERATIONS_NEED_FIXTURE(CopyFixture("modules/real/another life.it", "life.it"));
  struct TCase {
    const char* Name;
    const char* File;
    uint64_t DataBytes, FloatBytes; // the largest blocks that can be had
  };
  const TCase Cases[] = {
      {"its sample data", "big.it", 1024, UINT64_MAX},
      {"its float copies", "life.it", UINT64_MAX, 20000},
      {"a module in a ZIP archive", "big.zip", 1024, UINT64_MAX},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Globals::FileName = File("before.it");
    Globals::Page = 4;
    {
      const TestSupport::TMemoryLimitGuard Limits({.DataBytes = Case.DataBytes, .FloatBytes = Case.FloatBytes});
      Load(File(Case.File));
    }
    EXPECT_EQ(Track().TrackType, ettNone);
    EXPECT_EQ(Track().GetSample(1), nullptr);
    EXPECT_TRUE(Globals::FileName.empty());
    EXPECT_TRUE(Track().FileName.empty());
    EXPECT_EQ(Globals::Page, 4);
    ASSERT_EQ(Dialog::Count, 1);
    EXPECT_EQ(Dialog::Stack[0].Box->Caption, std::string("Not enough memory to load \"") + Case.File + "\"!");
    Dialog::CloseTop();
    UnitWin32Core::TKeyEvent CtrlS;
    CtrlS.Pressed = true;
    CtrlS.KeyCode = 's';
    CtrlS.Modifiers = Keys::ModLeftCtrl;
    MainCore::HandleKey(CtrlS);
    EXPECT_EQ(Globals::Page, 3) << "the save page asks for a name";
    EXPECT_FALSE(Globals::SavePending);
  }
  EXPECT_EQ(TestSupport::ReadFileBytes(File("big.it")), Module);
  EXPECT_EQ(TestSupport::ReadFileBytes(File("big.zip")), Archive);
  for (const char* Name : {"big.it", "life.it"}) {
    SCOPED_TRACE(Name);
    Load(File(Name));
    EXPECT_EQ(Dialog::Count, 0);
    EXPECT_EQ(Track().TrackType, ettIT);
    EXPECT_EQ(Globals::FileName, File(Name));
    ASSERT_NE(Track().GetSample(1), nullptr);
    EXPECT_FALSE(Track().GetSample(1)->RenderCopiesPending());
  }
}

// A song of one sample in slot 1 (Frames frames of the given form), under
// instrument 1 where the format has instruments, in the bytes of Type's writer; with
// EQFXBytes bytes of equaliser settings when the writer keeps them.
std::string OneSampleSong(TEngineTrackType Type, uint32_t Frames, uint8_t Channels, uint8_t Bits, int32_t EQFXBytes = 0) {
  TEngineTrack Song;
  Song.NewSong(Type);
  auto& S = Song.Samples[1];
  S = std::make_unique<TEngineSample>(1);
  S->Name = "one";
  S->Bits = Bits;
  S->Channels = Channels;
  S->Length = Frames;
  EXPECT_TRUE(S->SetDataSize(Frames * Channels * (Bits / 8)));
  // 256 bytes of noise over and over: no sample compression shortens it, deflate does.
  uint32_t Noise = 1;
  std::vector<uint8_t> Period(256);
  for (uint8_t& Byte : Period) Byte = uint8_t((Noise = Noise * 1103515245u + 12345u) >> 24);
  for (uint32_t I = 0; I < S->DataSize; ++I) S->Data[I] = Period[I % 256];
  S->Prepare(true);
  if (Type != ettIT || EQFXBytes > 0) {
    Song.InstrumentMode = true;
    Song.Instruments[1] = std::make_unique<TEngineInstrument>(1);
    for (int32_t Key = 0; Key < TEngineInstrument::PlayableKeys; ++Key) {
      Song.Instruments[1]->NoteMap.Notes[Key] = uint8_t(Key + 1);
      Song.Instruments[1]->NoteMap.Samples[Key] = 1;
    }
  }
  if (EQFXBytes > 0) Song.EQFXData.SetAsString(std::string(size_t(EQFXBytes), '\x11'));
  TQuvaStream Out;
  EXPECT_TRUE(Type == ettIT ? SaveIT(Song, Out) : Type == ettXM ? SaveXM(Song, Out) : SaveOXVF(Song, Out));
  return Out.GetAsString();
}

// An own-format song whose routing graph's one record lists 40,000 inputs: reading it
// takes a list of 160 kB, when every other part of the song is small.
std::string SongWithALongGraphRecord() {
  const std::string Saved = OneSampleSong(ettOXV, 64, 1, 8);
  const auto LE32 = [](uint32_t V) { return std::string{char(V), char(V >> 8), char(V >> 16), char(V >> 24)}; };
  const auto Get32 = [&](size_t At) {
    uint32_t V = 0;
    for (int I = 3; I >= 0; --I) V = (V << 8) | uint8_t(Saved[At + size_t(I)]);
    return V;
  };
  std::string Record(1, '\x02'); // the final output
  Record += std::string(16, '\0') + LE32(1) + LE32(40000) + LE32(0) + std::string(4 * 40000, '\0');
  const std::string Graph = LE32(uint32_t(Record.size())) + Record;
  std::string Chunks;
  bool Replaced = false;
  for (size_t At = 8; At + 8 <= Saved.size();) {
    const std::string Id = Saved.substr(At, 4);
    const uint32_t Size = Get32(At + 4);
    const bool Graphs = Id == "MODU";
    Chunks += Id + LE32(Graphs ? uint32_t(Graph.size()) : Size) + (Graphs ? Graph : Saved.substr(At + 8, Size));
    Replaced = Replaced || Graphs;
    At += 8 + size_t(Size);
  }
  EXPECT_TRUE(Replaced) << "the song keeps its graph";
  return "OXVF" + LE32(uint32_t(Chunks.size() + 8)) + Chunks;
}

// Every place where a load can want memory fails the load as a whole, so that nothing
// of the file stays half read: each file loads with the memory, and without it the
// program's load says so, the dispatcher gives ShortOfMemory and an instrument file's
// load its flag. The limits make the one block of each row fail: the program's read of
// the file itself, the copy a stereo sample is de-interleaved into, a ZIP entry
// unpacked, an XM's extension chunk, the samples of the song an own instrument file
// carries, an RMID file's bank (which copies the file), an MT2's external sample and the
// routing graph of an own-format song.
TEST_F(FileOperations, EveryWantOfMemoryOfALoadFailsIt) {
  enum TOpen { Program, Dispatcher, InstrumentFile };
  struct TCase {
    const char* Name;
    std::string Bytes;
    TOpen Open;
    TestSupport::TMemoryLimits Limits;
    uint64_t NewBytes = UINT64_MAX; // the largest block operator new gives
  };
  const std::string Large = OneSampleSong(ettIT, 200000, 1, 8); // 200 kB, unpacked past 64 kB
  std::string Zipped;
  {
    TQuvaZIP Zip;
    TQuvaStream Entry, Out;
    Entry.SetAsString(Large);
    ASSERT_TRUE(Zip.AddFile("large.it", Entry) && Zip.SaveToStream(Out));
    Zipped = Out.GetAsString();
    ASSERT_LT(Zipped.size(), 65536u) << "the archive itself is read whole";
  }
  std::string Instrument = OneSampleSong(ettOXV, 4096, 1, 8);
  std::memcpy(Instrument.data(), "OXVI", 4);
  // An MT2 whose sample 5 is "ext\kick.wav", found beside the module: 100 kB of it.
  const std::string MT2 = TestSupport::ReadFileBytes(TestSupport::TestDataDir() + "/modules/full.mt2");
  ASSERT_FALSE(MT2.empty());
  {
    TEngineSample Kick(1);
    Kick.Bits = 8;
    Kick.Channels = 1;
    Kick.Length = 100000;
    ASSERT_TRUE(Kick.SetDataSize(100000));
    Kick.C5Speed = 22050;
    Kick.Prepare(true);
    TQuvaStream WAV;
    ASSERT_TRUE(Kick.SaveWAV(WAV));
    ASSERT_TRUE(TestSupport::WriteFileBytes(File("kick.wav"), WAV.GetAsString()));
  }
  // An RMID file whose bank holds a wave of 100 kB.
  std::string RMID;
  {
    MIDIImportBuilder::TTrack T;
    T.Program(0, 0, 0).On(0, 0, 60).On(480, 0, 62);
    RMID = SoundBankBuilder::RMID({CraftedFiles::DLSOfOneWave(1, 100000),
                                   SoundBankBuilder::Chunk("data", MIDIImportBuilder::File({T}, 24))});
  }
  const TCase Cases[] = {
      {"the file itself", Large, Program, {.StreamBytes = 65536}},
      {"a stereo sample's de-interleaving", OneSampleSong(ettIT, 2048, 2, 16), Program,
       {.DataBytes = 4096, .DataBlocksBeyond = 1}},
      {"a ZIP entry", Zipped, Program, {.StreamBytes = 65536}},
      {"an XM's extension chunk", OneSampleSong(ettXM, 64, 1, 8, 100000), Dispatcher, {.StreamBytes = 65536}},
      {"an own instrument file's samples", Instrument, InstrumentFile, {.DataBytes = 1024}},
      {"an RMID file's bank", RMID, Dispatcher, {.StreamBytes = 65536}},
      {"an MT2's external sample", MT2, Dispatcher, {.DataBytes = 65536}},
      {"the routing graph", SongWithALongGraphRecord(), Dispatcher, {}, 100000},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Name = File("song.bin");
    ASSERT_TRUE(TestSupport::WriteFileBytes(Name, Case.Bytes));
    for (const bool Limited : {true, false}) {
      SCOPED_TRACE(Limited ? "without the memory" : "with the memory");
      TQuvaStream Held; // what the program holds before a dispatcher's load
      Held.SetAsString(Case.Bytes);
      TEngineTrack Song;
      Song.SourceFileName = Name;
      TEngineInstrument Loaded(1);
      TLoadResult Result = TLoadResult::NotAModule;
      bool InstrumentLoaded = false;
      {
        const TestSupport::TMemoryLimitGuard Limits(Limited ? Case.Limits : TestSupport::TMemoryLimits{});
        AllocationCounter::TScope Counter;
        if (Limited) Counter.FailAbove(Case.NewBytes);
        switch (Case.Open) {
        case Program: Load(Name); break;
        case Dispatcher: Result = LoadModule(Song, &Held); break;
        case InstrumentFile: InstrumentLoaded = Loaded.LoadFromStream(Song, Held, 1); break;
        }
      }
      switch (Case.Open) {
      case Program:
        if (Limited) {
          ASSERT_EQ(Dialog::Count, 1);
          EXPECT_EQ(Dialog::Stack[0].Box->Caption, "Not enough memory to load \"song.bin\"!");
          EXPECT_EQ(Track().TrackType, ettNone);
          Dialog::CloseTop();
        } else {
          EXPECT_EQ(Dialog::Count, 0);
          EXPECT_NE(Track().TrackType, ettNone);
          ASSERT_NE(Track().GetSample(1), nullptr);
          EXPECT_GT(Track().GetSample(1)->Length, 0u);
        }
        break;
      case Dispatcher:
        EXPECT_EQ(Result, Limited ? TLoadResult::ShortOfMemory : TLoadResult::Loaded);
        break;
      case InstrumentFile:
        EXPECT_EQ(InstrumentLoaded, !Limited);
        EXPECT_EQ(Loaded.ShortOfMemory, Limited);
        break;
      }
    }
  }
}

TEST_F(FileOperations, SavesByTypeNameAndArchive) {
  FILE_OPERATIONS_NEED_FIXTURE(CopyFixture("modules/quirks/bidi_sync.it", "in.it") &&
                               CopyFixture("modules/quirks/bidi_sync.xm", "in.xm"));
  if (!TestSupport::HaveTool("python3")) return;
  Load(File("in.it"));
  ASSERT_EQ(Track().TrackType, ettIT);

  // No dot: the type's extension is added.
  Track().Modified = true;
  Globals::Page = 3;
  Save(File("song"));
  EXPECT_EQ(Globals::FileName, File("song.it"));
  ASSERT_TRUE(fs::exists(File("song.it")));
  EXPECT_FALSE(Track().Modified);
  EXPECT_TRUE(Track().SaveInPlace);
  EXPECT_EQ(Globals::Page, 0);
  EXPECT_EQ(Dialog::Count, 0);
  TEngineTrack Reloaded;
  ASSERT_TRUE(ReadSong(File("song.it"), Reloaded));
  EXPECT_EQ(Reloaded.TrackType, ettIT);
  EXPECT_EQ(Reloaded.Name, Track().Name);
  const std::string Plain = TestSupport::ReadFileBytes(File("song.it"));

  // ZIP names: the entry is the name without its last extension, or with the type's.
  for (const char* Name : {"song.zip", "song.itz", "x.it.zip"}) {
    Save(File(Name));
    TEngineTrack FromZip;
    EXPECT_TRUE(ReadSong(File(Name), FromZip)) << Name;
  }
  Load(File("in.xm"));
  ASSERT_EQ(Track().TrackType, ettXM);
  Save(File("a.xm.zip"));
  Save(File("b.zip"));
  Save(File("c.xmz"));
  EXPECT_EQ(ReadZips({File("song.zip"), File("song.itz"), File("x.it.zip"), File("a.xm.zip"), File("b.zip"),
                      File("c.xmz")}),
            "song.zip: song.it\nsong.itz: song.it\nx.it.zip: x.it\na.xm.zip: a.xm\nb.zip: b.xm\nc.xmz: c.xm\n");
  for (const char* Name : {"song.zip", "song.itz", "x.it.zip"})
    EXPECT_EQ(TestSupport::ReadFileBytes(File(Name) + ".entry"), Plain) << Name;
}

TEST_F(FileOperations, OwnSongsChooseTheChunkedOrTheXMLWriterByName) {
  Track().NewSong(ettOXV);
  Save(File("x.oxvxml"));
  const std::string XML = TestSupport::ReadFileBytes(File("x.oxvxml"));
  ASSERT_GE(XML.size(), 4u);
  EXPECT_EQ(XML.substr(0, 2), "PK");
  Save(File("x.oxv"));
  EXPECT_EQ(TestSupport::ReadFileBytes(File("x.oxv")).substr(0, 4), "OXVF");
  Save(File("y"));
  EXPECT_EQ(TestSupport::ReadFileBytes(File("y.oxv")).substr(0, 4), "OXVF");
  // The XML form is a ZIP archive of documents.
  if (!TestSupport::HaveTool("python3")) return;
  const std::string Names = ReadZips({File("x.oxvxml")});
  EXPECT_NE(Names.find("Index/channels.xml"), std::string::npos) << Names;
}

// The XML form is written for exchange only. Opening a song of that form says so,
// under any name, for the archive's general.xml holds the song's root element; an
// archive whose general.xml has another root is no module at all.
TEST_F(FileOperations, OpeningTheXMLFormSaysItIsWrittenForExchangeOnly) {
  Track().NewSong(ettOXV);
  Save(File("x.oxvxml"));
  fs::copy_file(File("x.oxvxml"), File("renamed.bin"));
  const auto Archive = [&](const std::string& Name, const std::string& Document) {
    TQuvaZIP Zip;
    TQuvaStream Entry, Out;
    Entry.SetAsString(Document);
    ASSERT_TRUE(Zip.AddFile("general.xml", Entry) && Zip.SaveToStream(Out));
    ASSERT_TRUE(TestSupport::WriteFileBytes(File(Name), Out.GetAsString()));
  };
  Archive("bare.zip", "<?xml version=\"1.0\"?>\n<general>\n  <name value=\"a\"/>\n</general>\n");
  Archive("other.oxvxml", "<?xml version=\"1.0\"?>\n<settings/>\n");
  struct TCase {
    const char* Name;
    const char* Message;
  };
  const TCase Cases[] = {
      {"x.oxvxml", "\"x.oxvxml\": this form is written for exchange and cannot be opened!"},
      {"renamed.bin", "\"renamed.bin\": this form is written for exchange and cannot be opened!"},
      {"bare.zip", "\"bare.zip\": this form is written for exchange and cannot be opened!"},
      {"other.oxvxml", "\"other.oxvxml\" is an invalid or corrupt module file!"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Load(File(C.Name));
    EXPECT_EQ(Track().TrackType, ettNone);
    ASSERT_EQ(Dialog::Count, 1);
    EXPECT_EQ(Dialog::Stack[0].Box->Caption, C.Message);
    Dialog::CloseTop();
  }
}

TEST_F(FileOperations, MT2SongsAreNotSaved) {
  Track().NewSong(ettOXV);
  Track().TrackType = ettMT2;
  Track().Modified = true;
  Globals::FileName = File("before.mt2");
  Save(File("m"));
  EXPECT_FALSE(fs::exists(File("m.mt2")));
  EXPECT_TRUE(Track().Modified);
  EXPECT_EQ(Globals::FileName, File("before.mt2"));
  ASSERT_EQ(Dialog::Count, 1);
  EXPECT_TRUE(TopDialogIs(Dialog::dkMessage));
  EXPECT_FALSE(Globals::SavePending);
}

// A save that cannot create its file (here: its folder is missing, which fails for every
// user) keeps the song marked modified and says so. The song keeps the name of its last
// good save, so that the next Ctrl+S goes there and not to the failed target.
TEST_F(FileOperations, AFailedSaveSaysSoAndKeepsTheModifiedMarkAndTheName) {
  Track().NewSong(ettOXV);
  Save(File("good"));
  ASSERT_EQ(Globals::FileName, File("good.oxv"));
  Track().Modified = true;
  const std::string Target = File("no-such-folder/song.oxv");
  Save(File("no-such-folder/song"));
  EXPECT_FALSE(fs::exists(Target));
  EXPECT_TRUE(Track().Modified);
  // Nothing was there to keep.
  EXPECT_EQ(Globals::StatusMessage, "Saving failed: song.oxv (the folder does not exist)");
  EXPECT_EQ(Dialog::Count, 0);
  EXPECT_EQ(Globals::FileName, File("good.oxv"));
  EXPECT_EQ(Track().FileName, File("good.oxv"));
  // The next save without a name (Ctrl+S) writes the last good file again.
  Save(Globals::FileName);
  EXPECT_FALSE(Track().Modified);
  EXPECT_EQ(Globals::FileName, File("good.oxv"));
}

// A write that fails half way (the process's file size limit, which holds for root as
// well) leaves the old file whole and no temporary file beside it.
TEST_F(FileOperations, AWriteFailingHalfWayKeepsTheOldFile) {
  const std::string Target = File("song.oxv");
  ASSERT_TRUE(TestSupport::WriteFileBytes(Target, "the old song"));
  Track().NewSong(ettOXV);
  Track().Modified = true;
  TestSupport::WithFileSizeLimit(64, [&] {
    Save(Target);
    return true;
  });
  EXPECT_EQ(TestSupport::ReadFileBytes(Target), "the old song");
  EXPECT_TRUE(Track().Modified);
  EXPECT_EQ(Globals::StatusMessage, "Saving failed, the old file is kept: song.oxv (the file grew too large)");
  int32_t Files = 0;
  for ([[maybe_unused]] const auto& Entry : fs::directory_iterator(Dir)) ++Files;
  EXPECT_EQ(Files, 1) << "no temporary file is left behind";
}

// A failed save, made so that it fails for root as well: a disk that takes no byte (a
// file size limit of 0, set in a child process so that nothing else of the tests is
// limited), a folder name that is a file, a folder that is not there, and, for a user
// other than root, a folder without write permission. A file that was there stays whole
// and the message says it is kept; where there was none it says only that saving failed;
// either way it gives the reason. No temporary file is left beside it, and the song
// stays marked as changed.
TEST_F(FileOperations, AFailedSaveSaysWhyAndWhetherAnOldFileIsKept) {
  struct TCase {
    const char* Name;
    std::string Folder;
    std::string Old;    // a file made first with the old bytes ("" for none)
    std::string Target; // the name saved to
    bool FullDisk;
    bool ReadOnlyFolder;
    std::string Message;
  };
  const TCase Cases[] = {
      {"full disk, old file", File("full"), File("full/song.oxv"), File("full/song.oxv"), true, false,
       "Saving failed, the old file is kept: song.oxv (the file grew too large)"},
      {"full disk, new file", File("full2"), "", File("full2/new.oxv"), true, false,
       "Saving failed: new.oxv (the file grew too large)"},
      {"a file where the folder should be", File("through"), File("through/song"), File("through/song/song.oxv"),
       false, false, "Saving failed: song.oxv (a part of the path is no folder)"},
      {"no folder", File("gone"), "", File("gone/none/new.oxv"), false, false,
       "Saving failed: new.oxv (the folder does not exist)"},
      {"read-only folder, old file", File("locked"), File("locked/song.oxv"), File("locked/song.oxv"), false, true,
       "Saving failed, the old file is kept: song.oxv (permission denied)"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    if (C.ReadOnlyFolder && ::geteuid() == 0) continue; // root writes into any folder
    fs::create_directories(C.Folder);
    if (!C.Old.empty()) {
      ASSERT_TRUE(TestSupport::WriteFileBytes(C.Old, "the old song"));
    }
    if (C.ReadOnlyFolder) fs::permissions(C.Folder, fs::perms::owner_write, fs::perm_options::remove);
    Track().NewSong(ettOXV);
    Track().Modified = true;
    const TSaveOutcome Outcome = SaveInChild(C.Target, C.FullDisk);
    if (C.ReadOnlyFolder) fs::permissions(C.Folder, fs::perms::owner_write, fs::perm_options::add);
    ASSERT_TRUE(Outcome.Exited);
    if (!C.Old.empty()) {
      EXPECT_EQ(TestSupport::ReadFileBytes(C.Old), "the old song");
    }
    EXPECT_TRUE(Outcome.Modified);
    EXPECT_EQ(Outcome.StatusMessage, C.Message);
    int32_t Files = 0;
    for ([[maybe_unused]] const auto& Entry : fs::directory_iterator(C.Folder)) ++Files;
    EXPECT_EQ(Files, C.Old.empty() ? 0 : 1) << "no temporary file is left behind";
  }
}

// The reasons of the failures that cannot be made here (a full or read-only disk).
TEST(SaveFailedMessage, NamesTheReasonAndKeepsTheOldFileWordingOnlyWhereAFileWasKept) {
  struct TCase {
    bool OldFileKept;
    int Error;
    const char* Message;
  };
  const TCase Cases[] = {
      {false, ENOSPC, "Saving failed: new.it (no space left on the disk)"},
      {true, ENOSPC, "Saving failed, the old file is kept: new.it (no space left on the disk)"},
      {false, EROFS, "Saving failed: new.it (the disk is read-only)"},
      {true, EACCES, "Saving failed, the old file is kept: new.it (permission denied)"},
      {true, 0, "Saving failed, the old file is kept: new.it"},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(MainCore::SaveFailedMessage("/some/folder/new.it", C.OldFileKept, C.Error), C.Message);
}

TEST_F(FileOperations, ClearLeavesAnUnnamedOwnSongAndTheOperationsRunInOrder) {
  Track().NewSong(ettIT);
  Globals::FileName = File("old.it");
  Track().SaveInPlace = true;
  Track().Modified = true;
  Globals::CurrentRow = 7;
  // A save and a clear asked for in one frame: two progress boxes, saved first.
  Globals::SaveFileName = File("first.it");
  Globals::SavePending = true;
  Globals::ClearPending = true;
  MainCore::ShowPendingProgress();
  EXPECT_EQ(Dialog::Count, 2);
  EXPECT_TRUE(TopDialogIs(Dialog::dkProgress));
  MainCore::ProcessPendingFileOperations();
  EXPECT_EQ(Dialog::Count, 0);
  EXPECT_TRUE(fs::exists(File("first.it")));
  EXPECT_FALSE(Globals::ClearPending);
  EXPECT_TRUE(Globals::FileName.empty());
  EXPECT_EQ(Track().TrackType, ettOXV);
  EXPECT_FALSE(Track().Modified);
  EXPECT_FALSE(Track().SaveInPlace);
  EXPECT_EQ(Globals::CurrentRow, 0);
}

// A user's dialog under the progress box stays when the box could not be opened.
TEST_F(FileOperations, OnlyTheProgressBoxIsClosed) {
  Dialog::ShowMessage("mine");
  Globals::ClearPending = true;
  MainCore::ProcessPendingFileOperations(); // no progress box was opened
  EXPECT_EQ(Dialog::Count, 1);
}

// Each operation closes the box it opened: another owner's progress box, opened over it
// in the meantime, stays.
TEST_F(FileOperations, EachOperationClosesItsOwnProgressBox) {
  Globals::ClearPending = true;
  MainCore::ShowPendingProgress();
  const Dialog::TDialogId Other = Dialog::ShowProgress("Loading...");
  MainCore::ProcessPendingFileOperations();
  EXPECT_EQ(Dialog::Count, 1);
  EXPECT_TRUE(Dialog::IsTop(Other));
}

// What replaces the song as a whole counts as another song; a save does not.
TEST_F(FileOperations, LoadsAndNewSongsMakeAnotherSong) {
  ASSERT_TRUE(TestSupport::WriteFileBytes(File("junk.it"), std::string(300, 'j')));
  Track().NewSong(ettIT);
  Save(File("song.it"));
  ASSERT_TRUE(fs::exists(File("song.it")));
  enum TOperation { Loaded, LoadFailed, Saved, NewSong };
  struct TCase {
    const char* Name;
    TOperation Operation;
    bool Another;
  };
  const TCase Cases[] = {{"load", Loaded, true},
                         {"failed load", LoadFailed, true},
                         {"save", Saved, false},
                         {"new song", NewSong, true}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const uint32_t Before = Track().Generation;
    switch (Case.Operation) {
    case Loaded: Load(File("song.it")); break;
    case LoadFailed: Load(File("junk.it")); break;
    case Saved: Save(File("again.it")); break;
    case NewSong:
      Globals::ClearPending = true;
      RunPending();
      break;
    }
    EXPECT_EQ(Track().Generation != Before, Case.Another);
    Dialog::Done();
  }
}

}  // namespace FileOperationsTest
