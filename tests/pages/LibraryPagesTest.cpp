// The sample and instrument libraries (pages 15 and 16) on the recorder with the shell's
// engine, over a folder of WAV files of each depth written by our writer, sample and
// instrument files of the test data, a DLS bank, an IT module with samples and
// instruments, a text file, a subfolder and a dot file: what the scan tells of each
// file, the rows' order and colours, previews into the song's preview slots, Enter
// into the list pages' slots, a module's slots and a bank's presets and the way back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define OMBRI_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OMBRI_TEST_ASAN 1
#endif
#endif
#ifndef OMBRI_TEST_ASAN
#define OMBRI_TEST_ASAN 0
#endif
#if OMBRI_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/EngineUtils.h"
#include "foundation/QuvaStream.h"
#include "pages/browser/DirCache.h"
#include "pages/browser/ReadOnlyFileStream.h"
#include "pages/library/PageLoadInstrument.h"
#include "pages/library/LibraryLoad.h"
#include "pages/library/LibrarySlots.h"
#include "pages/library/PageLoadSample.h"
#include "pages/library/PageLoadSampleControls.h"
#include "pages/newsong/DialogNewSong.h"
#include "pages/samplelist/PageSampleList.h"
#include "pages/shared/SampleWaveform.h"
#include "playback/EngineChannel.h"
#include "shell/core/NotePreview.h"
#include "shell/core/SongEdit.h"
#include "shell/screen/GlyphCodes.h"
#include "shell/screen/Palette.h"
#include "shell/screen/gl/Textures.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomCanvas.h"
#include "shell/controls/CustomListBox.h"
#include "shell/screen/ScreenRecorder.h"
#include "shell/PageTestSupport.h"
#include "shell/KeyEvents.h"
#include "song/formats/EngineFormatIT.h"
#include "song/formats/EngineFormatOXVF.h"
#include "song/formats/EngineFormatOXVXML.h"
#include "song/SoundBankBuilder.h"
#include "tests/AddressSpaceLimit.h"
#include "tests/MemoryLimitGuard.h"
#include "tests/song/CraftedFiles.h"
#include "tests/TestSupport.h"

namespace LibraryPagesTest {

namespace {

using DirCache::TFileType;
using KeyEvents::Typed;
using LibraryBrowser::TLibraryBrowser;
using TestSupport::TMemoryLimitGuard;

// A WAV file of one depth written by our writer: 64 frames of a ramp.
std::string WAVBytes(uint8_t Bits, uint8_t Channels, bool Float) {
  TEngineSample S(1);
  S.Bits = Bits;
  S.Channels = Channels;
  S.Float = Float;
  S.Length = 64;
  EXPECT_TRUE(S.SetDataSize(64u * Channels * (Bits / 8)));
  for (uint32_t I = 0; I < S.DataSize; ++I) S.Data[I] = uint8_t(I * 7);
  if (Float)
    for (uint32_t I = 0; I < S.DataSize; I += 4) std::memcpy(&S.Data[I], "\0\0\0\x3e", 4); // 0.125
  S.C5Speed = 22050;
  S.Loop = true;
  S.LoopStart = 8;
  S.LoopEnd = 60;
  S.Prepare(true);
  TQuvaStream Out;
  EXPECT_TRUE(S.SaveWAV(Out));
  return Out.GetAsString();
}

// An IT module with samples 2 ("Kick") and 5 ("Snare"), and instrument 3 ("Drums")
// that plays both.
std::string ModuleWithSlots() {
  TEngineTrack Song;
  Song.NewSong(ettIT);
  Song.Name = "Kit";
  for (const auto& [Slot, Name] : {std::pair{2, "Kick"}, std::pair{5, "Snare"}}) {
    auto& S = Song.Samples[size_t(Slot)];
    S = std::make_unique<TEngineSample>(uint32_t(Slot));
    S->Name = Name;
    S->Bits = 8;
    S->Channels = 1;
    S->Length = 2048;
    EXPECT_TRUE(S->SetDataSize(2048));
    S->VibratoType = Slot == 2 ? 1 : 3; // square, ramp up
    S->Prepare(true);
  }
  Song.InstrumentMode = true;
  Song.Instruments[3] = std::make_unique<TEngineInstrument>(3);
  TEngineInstrument& Drums = *Song.Instruments[3];
  Drums.Name = "Drums";
  for (int32_t Key = 1; Key <= 120; ++Key) {
    Drums.NoteMap.Samples[Key - 1] = uint16_t(Key < 60 ? 2 : 5);
    Drums.NoteMap.Notes[Key - 1] = uint8_t(Key);
  }
  TQuvaStream Out;
  EXPECT_TRUE(SaveIT(Song, Out));
  return Out.GetAsString();
}

// A DLS bank: "Pad" with one region of a 4096-frame wave, "Silent" without regions.
std::string BankBytes() {
  using namespace SoundBankBuilder;
  TDLSInstrument Pad;
  Pad.Name = "Pad";
  Pad.Regions.push_back(TDLSRegion{});
  TDLSInstrument Silent;
  Silent.Name = "Silent";
  Silent.Program = 1;
  TDLSWave Wave;
  Wave.Frames.assign(4096, 1000);
  return DLS({Pad, Silent}, {Wave});
}

class Libraries : public PageTestSupport::TPageFixture {
protected:
  void SetUp() override {
    TPageFixture::SetUp();
    DirCache::LoadFrom(File("no-dircache.dat"));
    Folder = File("lib");
    std::filesystem::create_directory(Folder);
    Write("w8.wav", WAVBytes(8, 1, false));
    Write("w16.wav", WAVBytes(16, 1, false));
    Write("w16s.wav", WAVBytes(16, 2, false));
    Write("w24.wav", WAVBytes(24, 1, false));
    Write("w32.wav", WAVBytes(32, 1, false));
    Write("wf.wav", WAVBytes(32, 1, true));
    Write(".hidden.wav", WAVBytes(8, 1, false));
    Write("kit.it", ModuleWithSlots());
    Write("bank.dls", BankBytes());
    Write("notes.txt", "plain text");
    for (const char* Name : {"stereo16.its", "purple.s3i", "anotherlife1.iti", "lucifer1.xi"})
      Write(Name, TestSupport::ReadFileBytes(TestSupport::TestDataDir() + "/instruments/" + Name));
    std::filesystem::create_directory(Folder + "/Sub");
    Globals::SamplesDirectory = Globals::InstrumentsDirectory = Folder;
    CreatePagesOnTheBaseScreen();
  }
  void TearDown() override {
    Dialog::Done();
    MainCore::Steps::DestroyPages();
    DirCache::SaveTo(File("unused.dat"), false);
    TPageFixture::TearDown();
  }

  void Write(const std::string& Name, const std::string& Bytes) {
    ASSERT_TRUE(TestSupport::WriteFileBytes(Folder + "/" + Name, Bytes));
  }
  // Shows the page, lists its folder and waits for the check thread to pass every row.
  void Show(Pages::TPageNumber Number) {
    Page = Number;
    Pages::Show(Number);
    Pages::ReadDirectory(Number, true);
    WaitForScan();
  }
  TLibraryBrowser& B() {
    return Page == Pages::pgSampleLibrary ? PageLoadSample::Browser() : PageLoadInstrument::Browser();
  }
  TCustomListBox* FileList() { return B().FileList; }
  void WaitForScan() {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (B().Scan->ScanPending && std::chrono::steady_clock::now() < Deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(B().Scan->ScanPending) << "the scan did not end within 30 s";
  }
  int32_t RowOf(const std::string& Name) {
    std::lock_guard<std::recursive_mutex> Guard(B().Scan->RowLock);
    for (size_t I = 0; I < B().Scan->Rows.size(); ++I)
      if (B().Scan->Rows[I].Item == Name) return int32_t(I);
    return -1;
  }
  BrowserRows::TBrowserRow Row(const std::string& Name) { return B().RowAt(RowOf(Name)); }
  // Selects a row as the arrow keys do (its preview follows).
  void Select(int32_t Index) {
    FileList()->SetFocus();
    Pick(FileList(), Index);
  }
  void Enter(const std::string& Name) {
    Select(RowOf(Name));
    Probed([&] { return MainCore::HandleKey(KeyEvents::Key(Keys::KeyEnter)); });
  }
  void EnterRow(int32_t Index) {
    Select(Index);
    Probed([&] { return MainCore::HandleKey(KeyEvents::Key(Keys::KeyEnter)); });
  }
  bool Loading() const { return Dialog::Count > 0 && Dialog::Stack[Dialog::Count - 1].Kind == Dialog::dkProgress; }
  // Runs the pages' frame work until the library's load behind its progress box
  // has ended.
  void FinishLoad() {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Loading() && std::chrono::steady_clock::now() < Deadline) {
      Probed([&] { Pages::Idle(); });
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(Loading()) << "the load did not end within 60 s";
  }
  std::string Message() { return Dialog::Count > 0 ? Dialog::Stack[Dialog::Count - 1].Box->Caption : ""; }
  // The sample list's slot 7 holding w8.wav (64 frames), the song unchanged and the
  // library shown again: what a refused or failed load must leave as it is.
  void LoadW8IntoSlot7() {
    Show(Pages::pgSampleLibrary);
    Globals::CurrentInstrument = 7;
    PageSampleList::SelectSlot(7);
    ASSERT_EQ(LibrarySlots::SampleTarget(), 7);
    Enter("w8.wav");
    FinishLoad();
    ASSERT_NE(Track().GetSample(7), nullptr);
    ASSERT_EQ(Track().GetSample(7)->Length, 64u);
    Track().Modified = false;
    Globals::Page = Pages::pgSampleLibrary;
  }

  // Instrument Slot of the song, named Name, plays sample 9 on every key.
  void PutInstrumentOn9(int32_t Slot, const std::string& Name = "") {
    SongEdit::UnderEngineLock([&] {
      auto& I = Track().Instruments[size_t(Slot)];
      I = std::make_unique<TEngineInstrument>(uint32_t(Slot));
      I->Name = Name;
      for (int32_t Key = 1; Key <= 120; ++Key) I->NoteMap.Samples[Key - 1] = 9;
    });
  }

  std::string Folder;
  Pages::TPageNumber Page = Pages::pgSampleLibrary;
};

struct TKindCase {
  const char* Name;
  TFileType Sample, Instrument; // what each library makes of the file
};
const TKindCase KindCases[] = {
    {"w8.wav", DirCache::ftSAMPLE, DirCache::ftUNKNOWN},
    {"w16.wav", DirCache::ftSAMPLE, DirCache::ftUNKNOWN},
    {"w16s.wav", DirCache::ftSAMPLE, DirCache::ftUNKNOWN},
    {"w24.wav", DirCache::ftSAMPLE, DirCache::ftUNKNOWN},
    {"w32.wav", DirCache::ftSAMPLE, DirCache::ftUNKNOWN},
    {"wf.wav", DirCache::ftSAMPLE, DirCache::ftUNKNOWN},
    {"stereo16.its", DirCache::ftSAMPLE, DirCache::ftUNKNOWN},
    {"purple.s3i", DirCache::ftSAMPLE, DirCache::ftUNKNOWN},
    {"anotherlife1.iti", DirCache::ftUNKNOWN, DirCache::ftINSTRUMENT},
    {"lucifer1.xi", DirCache::ftUNKNOWN, DirCache::ftINSTRUMENT},
    {"bank.dls", DirCache::ftUNKNOWN, DirCache::ftSOUNDBANK},
    {"kit.it", DirCache::ftLIBRARY, DirCache::ftLIBRARY},
    {"notes.txt", DirCache::ftUNKNOWN, DirCache::ftUNKNOWN},
    {"Sub", DirCache::ftDIRECTORY, DirCache::ftDIRECTORY},
};

TEST_F(Libraries, EachLibraryTellsItsKindsOfFiles) {
  for (Pages::TPageNumber Number : {Pages::pgSampleLibrary, Pages::pgInstrumentLibrary}) {
    SCOPED_TRACE(Number);
    // Both libraries on one cache: a kind only the other library tells reads as unknown.
    Show(Number);
    for (const TKindCase& Case : KindCases)
      EXPECT_EQ(Row(Case.Name).FileType, Number == Pages::pgSampleLibrary ? Case.Sample : Case.Instrument)
          << Case.Name;
    EXPECT_EQ(Row("kit.it").Title, "Kit");
    EXPECT_EQ(Row("w16.wav").Title, "w16.wav");
    EXPECT_EQ(RowOf(".hidden.wav"), -1);
    const auto Known = DirCache::Lookup(Folder + "/kit.it", Row("kit.it").FileTime, Row("kit.it").FileSize);
    ASSERT_TRUE(Known.has_value());
    EXPECT_EQ(Known->FileType, DirCache::ftLIBRARY);
    EXPECT_EQ(Known->SongType, ettIT);
  }
}

TEST_F(Libraries, NavigationRowsFolderAndFilesAreSortedInTheirGroups) {
  Write("Alpha.wav", WAVBytes(8, 1, false));
  std::filesystem::create_directory(Folder + "/zeta");
  Show(Pages::pgSampleLibrary);
  const std::vector<std::string> Items = FileList()->Items;
  ASSERT_GE(Items.size(), 5u);
  EXPECT_EQ((std::vector<std::string>(Items.begin(), Items.begin() + 5)),
            (std::vector<std::string>{"\\", "..", "Sub", "zeta", "Alpha.wav"}));
  EXPECT_EQ(Items.back(), "wf.wav");
  // ".." leads to the parent, "\" to the root, which has no navigation rows.
  Enter("..");
  EXPECT_EQ(B().Directory, BrowserRows::WithSlash(File("")));
  WaitForScan();
  Enter("\\");
  EXPECT_EQ(B().Directory, "/");
  ASSERT_FALSE(FileList()->Items.empty());
  EXPECT_NE(FileList()->Items[0], "\\");
}

TEST_F(Libraries, SampleRowsAreDrawnInTheirKindsColours) {
  Show(Pages::pgSampleLibrary);
  Select(RowOf("notes.txt"));
  DrawPage();
  EXPECT_EQ(Globals::CurrentPageInfo.Title, "Sample Library (Ctrl-F3)");
  struct TCase {
    const char* Item;
    std::string Name;
    int32_t Colour;
  };
  const TCase Cases[] = {{"Sub", LibraryBrowser::Bar(8, "Directory"), 5},
                         {"kit.it", LibraryBrowser::Bar(9, "Library"), 3},
                         {"w16.wav", "w16.wav", 3},
                         {"notes.txt", "notes.txt", 0}}; // selected, focused
  for (const TCase& Case : Cases) {
    const int32_t Screen = 13 + RowOf(Case.Item);
    EXPECT_EQ(Recorder.Text(5, Screen, int32_t(Case.Name.size())), Case.Name) << Case.Item;
    EXPECT_EQ(Recorder.Cell(5, Screen).Foreground, Case.Colour) << Case.Item;
    EXPECT_EQ(Recorder.Cell(30, Screen).Glyph, 168);
    EXPECT_EQ(Recorder.Text(31, Screen, int32_t(std::strlen(Case.Item))), Case.Item);
    EXPECT_EQ(Recorder.Text(1, Screen, 3), QuvaUtils::WordToHex(uint16_t(RowOf(Case.Item))).substr(1));
  }
  EXPECT_EQ(Recorder.Text(55, 13, 8), "Filename");
  EXPECT_EQ(Recorder.Text(48, 33, 14), "Default Volume");
}

TEST_F(Libraries, APreviewShowsTheSampleAndFillsSlot257WithoutChangingTheSong) {
  Show(Pages::pgSampleLibrary);
  struct TCase {
    const char* Item;
    std::string Quality;
  };
  const TCase Cases[] = {{"w8.wav", "8 Bit Mono"},      {"w16.wav", "16 Bit Mono"}, {"w16s.wav", "16 Bit Stereo"},
                         {"w24.wav", "24 Bit Mono"},     {"w32.wav", "32 Bit Mono"}, {"wf.wav", "IEEE 32 Bit Mono"},
                         {"stereo16.its", "16 Bit Stereo"}, {"notes.txt", "No sample"}};
  for (const TCase& Case : Cases) {
    Select(RowOf(Case.Item));
    EXPECT_EQ(PageLoadSample::Controls().Quality->Caption, Case.Quality) << Case.Item;
  }
  Select(RowOf("w16.wav"));
  const auto& C = PageLoadSample::Controls();
  EXPECT_EQ(C.Speed->Caption, "22050");
  EXPECT_EQ(C.Loop->Caption, "On Forwards");
  EXPECT_EQ(C.LoopBeg->Caption, "8");
  EXPECT_EQ(C.LoopEnd->Caption, "60");
  EXPECT_EQ(C.SusLoop->Caption, "Off");
  const TEngineSample* Preview = Track().GetSample(PageLoadSample::PreviewSlot);
  ASSERT_NE(Preview, nullptr);
  EXPECT_EQ(Preview->Length, 64u);
  EXPECT_EQ(Preview->Bits, 16);
  EXPECT_FALSE(Track().Modified);
  // A row that holds no sample empties the preview slot.
  Select(RowOf("notes.txt"));
  EXPECT_EQ(Track().GetSample(PageLoadSample::PreviewSlot)->Length, 0u);
}

TEST_F(Libraries, ThePreviewsWaveformReachesTheCanvas) {
  Show(Pages::pgSampleLibrary);
  const uint32_t Wave = Globals::PackedPaletteColor(13);
  const auto WavePixels = [Wave] {
    int32_t Count = 0;
    const TSampleWaveformView& View = *PageLoadSample::Controls().Waveform;
    for (int32_t Y = 0; Y < View.Picture().Height; ++Y)
      for (int32_t X = 0; X < View.Picture().Width; ++X) Count += View.Texture->GetPixel(X, Y) == Wave;
    return Count;
  };
  Select(RowOf("w16.wav"));
  DrawPage();
  ASSERT_NE(PageLoadSample::Controls().Waveform->Texture, nullptr);
  EXPECT_EQ(PageLoadSample::Controls().Waveform->Picture().Width, 248);
  EXPECT_EQ(PageLoadSample::Controls().Waveform->Picture().Height, 32);
  EXPECT_GT(WavePixels(), 0);
  Select(RowOf("notes.txt"));
  DrawPage();
  EXPECT_EQ(WavePixels(), 0);
}

// A new colour of the wave (the palette page's notice) reaches the preview's picture
// without another row being chosen.
TEST_F(Libraries, ThePreviewsWaveformTakesANewPalette) {
  Show(Pages::pgSampleLibrary);
  Select(RowOf("w16.wav"));
  DrawPage();
  const auto Pixels = [](uint32_t Colour) {
    int32_t Count = 0;
    const TSampleWaveformView& View = *PageLoadSample::Controls().Waveform;
    for (int32_t Y = 0; Y < View.Picture().Height; ++Y)
      for (int32_t X = 0; X < View.Picture().Width; ++X) Count += View.Texture->GetPixel(X, Y) == Colour;
    return Count;
  };
  const uint32_t Before = Globals::PackedPaletteColor(13);
  ASSERT_GT(Pixels(Before), 0);
  const Globals::TPalette Kept = Globals::Palette;
  Globals::Palette[13].Red = uint8_t((Globals::Palette[13].Red + 32) % 64);
  Globals::ApplyPalette();
  Pages::PaletteChanged();
  const uint32_t After = Globals::PackedPaletteColor(13);
  ASSERT_NE(After, Before);
  DrawPage();
  EXPECT_EQ(Pixels(Before), 0);
  EXPECT_GT(Pixels(After), 0);
  Globals::Palette = Kept;
  Globals::ApplyPalette();
}

// The note keys the file list leaves and MIDI notes play the preview slot on the preview
// channel: a sample directly, cut on release; an instrument, released with a note off.
TEST_F(Libraries, NoteKeysAndMIDINotesPlayThePreviewSlot) {
  Globals::CurrentOctave = 4;
  Globals::PreviewChannel = 2;
  const auto MIDI = [](int32_t Status) {
    Keys::TKeyEvent E;
    E.FromMIDI = E.Pressed = true;
    E.MIDIStatus = Status;
    E.MIDINote = 60;
    E.MIDIVelocity = 100;
    return E;
  };
  struct TCase {
    const char* Name;
    Keys::TKeyEvent Event;
    uint8_t SampleNote;
    uint16_t SampleNumber;
    uint8_t InstrumentNote;
    uint16_t InstrumentNumber;
  };
  const TCase Cases[] = {
      {"Q: C an octave up", Typed('q'), 61, 257, 61, 260},
      {"1: the cut key", Typed('1'), 254, 257, 254, 0},
      {"MIDI note on", MIDI(0x90), 61, 257, 61, 260},
      {"MIDI note off of the preview channel's note", MIDI(0x80), 254, 257, 255, 260},
  };
  for (const auto& [Number, Item] : {std::pair{Pages::pgSampleLibrary, "w16.wav"},
                                     std::pair{Pages::pgInstrumentLibrary, "lucifer1.xi"}}) {
    Show(Number);
    Select(RowOf(Item));
    const bool Samples = Number == Pages::pgSampleLibrary;
    TEngineChannel& Channel = *Track().PatternChannels[2];
    for (const TCase& Case : Cases) {
      SCOPED_TRACE(std::string(Item) + ": " + Case.Name);
      Channel.HasPendingCell = false;
      Channel.Note = 61; // what the channel plays, for the release
      EXPECT_TRUE(Key(Case.Event));
      ASSERT_TRUE(Channel.HasPendingCell);
      EXPECT_EQ(int(Channel.PendingCell.Note), int(Samples ? Case.SampleNote : Case.InstrumentNote));
      EXPECT_EQ(Channel.PendingCell.Instrument, Samples ? Case.SampleNumber : Case.InstrumentNumber);
      EXPECT_EQ(Channel.NoInstrumentMode, Samples);
    }
  }
  EXPECT_FALSE(Track().Modified);
  // Without a valid preview channel nothing plays.
  Globals::PreviewChannel = Track().ChannelCount;
  EXPECT_FALSE(PageLoadInstrument::PlayPreviewNote('q'));
}

TEST(SampleLibraryTexts, LoopModesAndResampling) {
  struct TCase {
    bool On, PingPong, Backwards;
    const char* Text;
  };
  const TCase Cases[] = {{false, false, false, "Off"},          {true, false, false, "On Forwards"},
                         {true, true, false, "On Ping Pong"},   {true, false, true, "On Backwards"},
                         {true, true, true, "Off"},             {false, true, true, "Off"}};
  for (const TCase& C : Cases) EXPECT_EQ(PageLoadSample::LoopModeText(C.On, C.PingPong, C.Backwards), C.Text);
  EXPECT_EQ(PageLoadSample::ResamplingText(0), "Default");
  EXPECT_EQ(PageLoadSample::ResamplingText(12), "Fast SINC 1024");
  EXPECT_EQ(PageLoadSample::ResamplingText(13), "");
}

TEST_F(Libraries, EnterLoadsASampleFileIntoTheSampleListsSlot) {
  Show(Pages::pgSampleLibrary);
  Globals::CurrentInstrument = 7;
  PageSampleList::SelectSlot(7);
  const int32_t Slot = LibrarySlots::SampleTarget();
  ASSERT_EQ(Slot, 7);
  Enter("w24.wav");
  // The file is read behind a progress box; the slot changes when it is there.
  EXPECT_TRUE(Loading());
  EXPECT_EQ(Track().GetSample(Slot), nullptr);
  FinishLoad();
  const TEngineSample* Loaded = Track().GetSample(Slot);
  ASSERT_NE(Loaded, nullptr);
  EXPECT_EQ(Loaded->Bits, 24);
  EXPECT_EQ(Loaded->Length, 64u);
  EXPECT_EQ(Loaded->FileName, "w24.wav");
  EXPECT_EQ(Loaded->Index, uint32_t(Slot));
  EXPECT_TRUE(Loaded->RenderCopiesCurrent()) << "the slot takes the prepared sample as it is";
  EXPECT_EQ(Track().GetSample(1), nullptr);
  EXPECT_TRUE(Track().Modified);
  EXPECT_EQ(Globals::Page, Pages::pgSampleList);
  EXPECT_EQ(PageSampleList::SelectedSlot(), 7);
}

TEST_F(Libraries, EnterOnAnUnknownFileSaysItIsNoModule) {
  Show(Pages::pgSampleLibrary);
  Enter("notes.txt");
  EXPECT_EQ(Message(), "\"notes.txt\" is an invalid or corrupt module file!");
  EXPECT_FALSE(Track().Modified);
}

// The song archive of the XML form is written for exchange only, which both libraries say.
TEST_F(Libraries, EnterOnTheXMLFormSaysItIsWrittenForExchangeOnly) {
  TEngineTrack Song;
  Song.NewSong(ettOXV);
  TQuvaStream Out;
  ASSERT_TRUE(SaveOXVXML(Song, Out));
  Write("song.oxvxml", Out.GetAsString());
  for (const Pages::TPageNumber Number : {Pages::pgSampleLibrary, Pages::pgInstrumentLibrary}) {
    SCOPED_TRACE(Number);
    Show(Number);
    Enter("song.oxvxml");
    EXPECT_EQ(Message(), "\"song.oxvxml\": this form is written for exchange and cannot be opened!");
    Dialog::Done();
  }
  EXPECT_FALSE(Track().Modified);
}

TEST_F(Libraries, AModuleOpensAsLibraryOfItsSamplesAndDotDotReturns) {
  Show(Pages::pgSampleLibrary);
  Enter("kit.it");
  ASSERT_TRUE(B().SlotMode);
  ASSERT_EQ(FileList()->Items.size(), 256u);
  EXPECT_EQ(FileList()->Items[0], "..");
  EXPECT_EQ(FileList()->Items[2], "kit.it");
  EXPECT_EQ(B().RowAt(2).FileType, DirCache::ftSAMPLE);
  EXPECT_EQ(B().RowAt(2).Title, "Kick");
  EXPECT_EQ(B().RowAt(3).FileType, DirCache::ftSAMPLEUNKNOWN);
  DrawPage();
  EXPECT_EQ(Recorder.Cell(31, 13 + 3).Foreground, 7) << "an empty slot";
  EXPECT_EQ(Recorder.Text(5, 13 + 2, 4), "Kick");
  // Delete is no question here.
  Select(2);
  EXPECT_FALSE(PageLoadSample::OnFileListKey(FileList(), KeyEvents::Key(Keys::KeyDelete), true));
  // A slot previews and copies into the song.
  EXPECT_EQ(Track().GetSample(PageLoadSample::PreviewSlot)->Length, 2048u);
  EXPECT_FALSE(Track().Modified);
  EnterRow(5);
  const int32_t Slot = LibrarySlots::SampleTarget();
  ASSERT_NE(Track().GetSample(Slot), nullptr);
  EXPECT_EQ(Track().GetSample(Slot)->Name, "Snare");
  EXPECT_TRUE(Track().Modified);
  Globals::Page = Pages::pgSampleLibrary;
  EnterRow(0);
  EXPECT_FALSE(B().SlotMode);
  WaitForScan();
  EXPECT_EQ(Row("kit.it").FileType, DirCache::ftLIBRARY);
  EXPECT_EQ(B().LibraryTrack->GetSample(2), nullptr) << "the library song is cleared";
}


// A module opened as a library finds what it keeps beside its file, as the program's
// load does: an MT2's external sample, with the Samples folder holding none.
TEST_F(Libraries, AnMT2LibraryFindsItsExternalSampleBesideIt) {
  const std::string KeptSamples = EngineUtils::SamplesDirectory;
  EngineUtils::SamplesDirectory.clear();
  Write("Sub/tune.mt2", TestSupport::ReadFileBytes(TestSupport::TestDataDir() + "/modules/full.mt2"));
  Write("Sub/kick.wav", WAVBytes(8, 1, false));
  Show(Pages::pgSampleLibrary);
  Enter("Sub");
  WaitForScan();
  Enter("tune.mt2");
  EngineUtils::SamplesDirectory = KeptSamples;
  ASSERT_TRUE(B().SlotMode);
  const TEngineSample* Sample = B().LibraryTrack->GetSample(5);
  ASSERT_NE(Sample, nullptr);
  EXPECT_EQ(Sample->Name, "External");
  EXPECT_EQ(Sample->Length, 64u);
}

// A module's sample that cannot be copied for want of memory leaves the sample list's
// slot as it was and the song unchanged, and the memory message shows.
TEST_F(Libraries, AModulesSampleThatCannotBeCopiedLeavesTheSlotAsItWas) {
  LoadW8IntoSlot7();
  const TEngineSample& Kept = *Track().GetSample(7);
  const std::string Name = Kept.Name;
  const std::string Bytes(reinterpret_cast<const char*>(Kept.Data.get()), Kept.DataSize);
  Enter("kit.it");
  ASSERT_TRUE(B().SlotMode);
  {
    const TMemoryLimitGuard Limit({.DataBytes = 1024}); // below Snare's 2048 bytes
    EnterRow(5);
  }
  EXPECT_EQ(Message(), "Not enough memory to load \"kit.it\"!");
  EXPECT_EQ(Globals::Page, Pages::pgSampleLibrary);
  EXPECT_FALSE(Track().Modified);
  const TEngineSample* Slot = Track().GetSample(7);
  ASSERT_NE(Slot, nullptr);
  EXPECT_EQ(Slot->Name, Name);
  EXPECT_EQ(Slot->FileName, "w8.wav");
  EXPECT_EQ(Slot->Length, 64u);
  ASSERT_TRUE(Slot->Data);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Slot->Data.get()), Slot->DataSize), Bytes);
}

// The vibrato waveform shows as the sample list's buttons show it: a square wave for 1,
// the rising ramp for 3 (the ramp down, 2, becomes 3 in an IT module).
TEST_F(Libraries, ASamplesVibratoWaveformShowsItsPicture) {
  Show(Pages::pgSampleLibrary);
  Enter("kit.it");
  ASSERT_TRUE(B().SlotMode);
  const auto& C = PageLoadSample::Controls();
  Select(2);
  EXPECT_EQ(C.VibratoType->Caption, GlyphCodes::SquareCaption);
  EXPECT_FALSE(C.VibratoType->Mirrored);
  Select(5);
  EXPECT_EQ(C.VibratoType->Caption, GlyphCodes::RampUpCaption);
  EXPECT_FALSE(C.VibratoType->Mirrored);
}

TEST_F(Libraries, InstrumentRowsShowTheirInformationAndSize) {
  Show(Pages::pgInstrumentLibrary);
  DrawPage();
  EXPECT_EQ(Globals::CurrentPageInfo.Title, "Instrument Library (Ctrl-F4)");
  const int32_t Bank = 13 + RowOf("bank.dls"), Module = 13 + RowOf("kit.it"), XI = 13 + RowOf("lucifer1.xi");
  EXPECT_EQ(Recorder.Text(5, Bank, 25), LibraryBrowser::Bar(8, "SoundBank"));
  EXPECT_EQ(Recorder.Text(45, Bank, 10), LibraryBrowser::Bar(3, "Bank"));
  EXPECT_EQ(Recorder.Text(45, Module, 10), LibraryBrowser::Bar(2, "Module"));
  EXPECT_EQ(Recorder.Cell(5, XI).Foreground, 3);
  for (int32_t Column : {30, 44, 55}) EXPECT_EQ(Recorder.Cell(Column, XI).Glyph, 168) << Column;
  EXPECT_EQ(Recorder.Text(56, XI, 2), "6k");
  EXPECT_EQ(Recorder.Text(64, 14, 9), "Samples: ");
  EXPECT_EQ(Recorder.Text(73, 14, 3), "255");
}

TEST_F(Libraries, AnInstrumentFilePreviewsIntoSlot260AndLoadsIntoTheInstrumentListsSlot) {
  Show(Pages::pgInstrumentLibrary);
  Select(RowOf("anotherlife1.iti"));
  const TEngineInstrument* Preview = Track().GetInstrument(PageLoadInstrument::PreviewSlot);
  ASSERT_NE(Preview, nullptr);
  EXPECT_EQ(Preview->CountSamples(Track()), 3);
  for (int32_t Slot = 1; Slot <= 255; ++Slot) EXPECT_EQ(Track().GetSample(Slot), nullptr) << Slot;
  EXPECT_FALSE(Track().Modified);
  Probed([&] { return MainCore::HandleKey(KeyEvents::Key(Keys::KeyEnter)); });
  FinishLoad();
  const int32_t Slot = LibrarySlots::InstrumentTarget();
  ASSERT_NE(Track().GetInstrument(Slot), nullptr);
  EXPECT_EQ(Track().GetInstrument(Slot)->CountSamples(Track()), 3);
  EXPECT_NE(Track().GetSample(1), nullptr) << "its samples from slot 1 on";
  EXPECT_TRUE(Track().Modified);
  EXPECT_EQ(Globals::Page, Pages::pgInstrumentList);
  // The song's free sample slots.
  Globals::Page = Pages::pgInstrumentLibrary;
  DrawPage();
  EXPECT_EQ(Recorder.Text(73, 14, 3), "252");
}

TEST_F(Libraries, ABankListsItsPresetsAndBuildsOneIntoTheSong) {
  Show(Pages::pgInstrumentLibrary);
  Enter("bank.dls");
  ASSERT_TRUE(PageLoadInstrument::BankMode);
  ASSERT_EQ(FileList()->Items.size(), 3u);
  EXPECT_EQ(B().RowAt(1).Title, "Pad");
  EXPECT_EQ(B().RowAt(1).InfoText, "1 Sample");
  EXPECT_EQ(B().RowAt(1).SizeText, "8k");
  EXPECT_EQ(B().RowAt(2).FileType, DirCache::ftINSTRUMENTUNKNOWN);
  DrawPage();
  EXPECT_EQ(Recorder.Cell(31, 13 + 2).Foreground, 7) << "a preset without regions";
  EXPECT_EQ(Recorder.Text(45, 13 + 1, 8), "1 Sample");
  EnterRow(1);
  const int32_t Slot = LibrarySlots::InstrumentTarget();
  ASSERT_NE(Track().GetInstrument(Slot), nullptr);
  EXPECT_EQ(Track().GetInstrument(Slot)->CountSamples(Track()), 1);
  EXPECT_TRUE(Track().Modified);
  Globals::Page = Pages::pgInstrumentLibrary;
  EnterRow(0);
  EXPECT_FALSE(PageLoadInstrument::BankMode);
  EXPECT_FALSE(B().SlotMode);
}

TEST_F(Libraries, AModuleOpensAsLibraryOfItsInstruments) {
  Show(Pages::pgInstrumentLibrary);
  Enter("kit.it");
  ASSERT_EQ(FileList()->Items.size(), 256u);
  EXPECT_EQ(B().RowAt(3).FileType, DirCache::ftINSTRUMENT);
  EXPECT_EQ(B().RowAt(3).Title, "Drums");
  EXPECT_EQ(B().RowAt(3).InfoText, "2 Samples");
  EXPECT_EQ(B().RowAt(3).SizeText, "4k");
  Select(3);
  ASSERT_NE(Track().GetInstrument(PageLoadInstrument::PreviewSlot), nullptr);
  EXPECT_EQ(Track().GetInstrument(PageLoadInstrument::PreviewSlot)->CountSamples(Track()), 2);
  EXPECT_FALSE(Track().Modified);
  // A place of the drive list leaves the module for its folder.
  B().DriveList->SetFocus();
  B().DriveList->ItemIndex = 0;
  Probed([&] { return MainCore::HandleKey(KeyEvents::Key(Keys::KeyEnter)); });
  EXPECT_FALSE(B().SlotMode);
  EXPECT_EQ(B().Directory, "/");
  EXPECT_EQ(B().RowAt(0).FileType, DirCache::ftDIRECTORY);
}

// --- Large files: a 1.9 GB recording, a 1.9 GB file of no kind and files of more than
// 2 GiB and of more than 4 GiB, all sparse (they cost no disk) and made here.

constexpr int64_t LargeSize = 1'900'000'000;
constexpr int64_t HugeSize = 2'200'000'000;
constexpr int64_t Over4GiB = (int64_t(4) << 30) + (100 << 20); // its low 32 bits: 100 MiB

// The header of a 44100 Hz WAV file (16-bit stereo unless Channels and Bits say) whose
// data chunk fills Size bytes.
std::string LongWAVHead(int64_t Size, uint16_t Channels = 2, uint16_t Bits = 16) {
  const auto U32 = [](uint32_t V) { return std::string{char(V), char(V >> 8), char(V >> 16), char(V >> 24)}; };
  const uint32_t FrameBytes = uint32_t(Bits / 8 * Channels);
  const std::string Format = std::string("\1\0", 2) + char(Channels) + '\0' + U32(44100) + U32(44100 * FrameBytes) +
                             char(FrameBytes) + '\0' + char(Bits) + '\0';
  return "RIFF" + U32(uint32_t(Size - 8)) + "WAVEfmt " + U32(16) + Format + "data" + U32(uint32_t(Size - 44));
}

// A file of Size bytes that begins with Head; the rest is a hole that reads as zeros.
void WriteSparse(const std::string& Path, const std::string& Head, int64_t Size) {
  const int Handle = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(Handle, 0) << Path;
  EXPECT_EQ(::write(Handle, Head.data(), Head.size()), ssize_t(Head.size()));
  EXPECT_EQ(::ftruncate(Handle, Size), 0);
  ::close(Handle);
}

// The bytes this process has read from files so far (every thread's reads); -1 unknown.
int64_t BytesRead() {
  std::ifstream In("/proc/self/io");
  std::string Name;
  int64_t Value = 0;
  while (In >> Name >> Value)
    if (Name == "rchar:") return Value;
  return -1;
}

class LargeFiles : public Libraries {
protected:
  void SetUp() override {
    Libraries::SetUp();
    WriteSparse(Folder + "/long.wav", LongWAVHead(LargeSize), LargeSize);
    WriteSparse(Folder + "/plain.bin", "", LargeSize);
    WriteSparse(Folder + "/huge.wav", LongWAVHead(LargeSize), HugeSize);
    WriteSparse(Folder + "/g41.wav", LongWAVHead(LargeSize), Over4GiB);
  }
};

// Each move over a large file reads its headers and at most the start of its sample data
// (with some room for the other reads of the process), and the sample library shows
// what it read.
TEST_F(LargeFiles, MovingOverThemReadsNoMoreThanTheirStart) {
  if (BytesRead() < 0) GTEST_SKIP() << "no /proc/self/io";
  const int64_t Room = 256 << 10;
  struct TCase {
    Pages::TPageNumber Page;
    const char* Item;
    int64_t MostRead;
    const char* Quality; // the sample library's quality field
    uint32_t Length;     // the sample library's preview, frames
  };
  const uint32_t StartFrames = uint32_t(LibraryBrowser::PreviewBytes - 44) / 4;
  const TCase Cases[] = {
      {Pages::pgSampleLibrary, "long.wav", LibraryBrowser::PreviewBytes + Room, "16 Bit Stereo", StartFrames},
      {Pages::pgSampleLibrary, "plain.bin", Room, "No sample", 0},
      {Pages::pgSampleLibrary, "huge.wav", Room, "Too large", 0},
      {Pages::pgInstrumentLibrary, "long.wav", LibraryBrowser::PreviewBytes + Room, "", 0},
      {Pages::pgInstrumentLibrary, "plain.bin", LibraryBrowser::PreviewBytes + Room, "", 0},
  };
  std::optional<Pages::TPageNumber> Shown;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Item) + " on page " + std::to_string(Case.Page));
    if (Shown != Case.Page) Show(*(Shown = Case.Page));
    ASSERT_GE(RowOf(Case.Item), 0);
    Select(0);
    const int64_t Before = BytesRead();
    Select(RowOf(Case.Item));
    EXPECT_LE(BytesRead() - Before, Case.MostRead);
    if (Case.Page == Pages::pgSampleLibrary) {
      EXPECT_EQ(PageLoadSample::Controls().Quality->Caption, Case.Quality);
      EXPECT_EQ(Track().GetSample(PageLoadSample::PreviewSlot)->Length, Case.Length);
    } else {
      EXPECT_EQ(Track().GetInstrument(PageLoadInstrument::PreviewSlot)->CountSamples(Track()), 0);
    }
  }
  EXPECT_FALSE(Track().Modified);
}

// A 16-bit mono WAV file of Frames frames at 44100 Hz by our writer, whose loops, name
// and settings it writes after the data: loop 1000..200000, sustain loop 500..900, named
// "Sixty", global volume 40.
std::string LoopedWAV(uint32_t Frames) {
  TEngineSample S(1);
  S.Bits = 16;
  S.Channels = 1;
  S.Length = Frames;
  EXPECT_TRUE(S.SetDataSize(Frames * 2));
  for (uint32_t I = 0; I < S.DataSize; ++I) S.Data[I] = uint8_t(I * 13);
  S.C5Speed = 44100;
  S.Loop = S.SustainLoop = true;
  S.LoopStart = 1000;
  S.LoopEnd = 200000;
  S.SustainLoopStart = 500;
  S.SustainLoopEnd = 900;
  S.Name = "Sixty";
  S.GlobalVolume = 40;
  TQuvaStream Out;
  EXPECT_TRUE(S.SaveWAV(Out));
  return Out.GetAsString();
}

// The sample library's preview of a WAV file reads at most the start of its data, but
// its loops and settings wherever they lie: after a data chunk longer than that start,
// and across its end. The preview slot plays the loop.
TEST_F(Libraries, APreviewShowsTheLoopsOfAWAVFileWhateverItsLength) {
  const uint32_t StartFrames = uint32_t(LibraryBrowser::PreviewBytes - 44) / 2;
  struct TCase {
    const char* Item;
    uint32_t Frames;
  };
  const TCase Cases[] = {
      {"s10.wav", 441000},                                            // within the start
      {"s60.wav", 2646000},                                           // 5.3 MB: its loops far after the start
      {"across.wav", uint32_t(LibraryBrowser::PreviewBytes - 64) / 2}, // its loops across the start's end
  };
  for (const TCase& Case : Cases) Write(Case.Item, LoopedWAV(Case.Frames));
  Show(Pages::pgSampleLibrary);
  const auto& C = PageLoadSample::Controls();
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Item);
    Select(0);
    const int64_t Before = BytesRead();
    Select(RowOf(Case.Item));
    if (Before >= 0) EXPECT_LE(BytesRead() - Before, LibraryBrowser::PreviewBytes + (256 << 10)) << "bytes read";
    EXPECT_EQ(C.Quality->Caption, "16 Bit Mono");
    EXPECT_EQ(C.Loop->Caption, "On Forwards");
    EXPECT_EQ(C.LoopBeg->Caption, "1000");
    EXPECT_EQ(C.LoopEnd->Caption, "200000");
    EXPECT_EQ(C.SusLoop->Caption, "On Forwards");
    EXPECT_EQ(C.SusLBeg->Caption, "500");
    EXPECT_EQ(C.SusLEnd->Caption, "900");
    EXPECT_EQ(C.GlobalVolume->Value, 40);
    const TEngineSample* Preview = Track().GetSample(PageLoadSample::PreviewSlot);
    ASSERT_NE(Preview, nullptr);
    EXPECT_EQ(Preview->Length, std::min(Case.Frames, StartFrames));
    EXPECT_EQ(Preview->Name, "Sixty");
    EXPECT_TRUE(Preview->Loop);
    EXPECT_EQ(Preview->LoopStart, 1000u);
    EXPECT_EQ(Preview->LoopEnd, 200000u);
  }
  EXPECT_FALSE(Track().Modified);
}

// An instrument file of one looped 8-bit mono sample of Frames frames (loop 1000..200000)
// in each format's layout, and where its data starts: the own file by our writer, whose
// instrument chunk follows the sample data, and an XI and an IT instrument file, whose
// headers come before it.
struct TInstrumentFile {
  std::string Bytes;
  size_t DataStart = 0;
};

TInstrumentFile OwnInstrumentFile(uint32_t Frames) {
  TEngineTrack Song;
  Song.InstrumentMode = true;
  Song.Instruments[1] = std::make_unique<TEngineInstrument>(1);
  TEngineInstrument& I = *Song.Instruments[1];
  I.Name = "Organ";
  I.FadeOut = 512;
  for (int32_t K = 0; K < TEngineInstrument::PlayableKeys; ++K) I.NoteMap.Samples[K] = 1;
  Song.Samples[1] = std::make_unique<TEngineSample>(1);
  TEngineSample& S = *Song.Samples[1];
  S.Bits = 8;
  S.Channels = 1;
  S.Length = Frames;
  EXPECT_TRUE(S.SetDataSize(Frames));
  for (uint32_t K = 0; K < Frames; ++K) S.Data[K] = uint8_t(K * 13 + 1);
  S.Loop = true;
  S.LoopStart = 1000;
  S.LoopEnd = 200000;
  S.Prepare(true);
  TQuvaStream Out;
  EXPECT_TRUE(SaveOXVF(Song, Out));
  std::string Bytes = Out.GetAsString();
  std::memcpy(Bytes.data(), "OXVI", 4);
  return {Bytes, Bytes.find("SADA") + 10};
}

TInstrumentFile XIFile(uint32_t Frames) {
  using namespace CraftedFiles;
  std::string F = "Extended Instrument: " + std::string("Organ").append(17, '\0') + "\x1A" +
                  std::string(20, ' ') + U16(0x102);
  std::string Block(232, '\0');
  Block.replace(230, 2, U16(1));
  std::string H = U32(Frames) + U32(1000) + U32(199000) + U8(64) + U8(0) + U8(1) + U8(128) + U8(0) + U8(0);
  H.append(22, '\0');
  F += Block + H;
  const size_t DataStart = F.size();
  return {F + std::string(Frames, '\1'), DataStart};
}

TInstrumentFile ITIFile(uint32_t Frames) {
  using namespace CraftedFiles;
  std::string F(554, '\0');
  F.replace(0, 4, "IMPI");
  F.replace(0x20, 5, "Organ");
  F[0x18] = char(128);
  F[0x1E] = 1;
  for (int32_t K = 0; K < 120; ++K) {
    F[0x40 + 2 * K] = char(K);
    F[0x41 + 2 * K] = 1;
  }
  std::string H = "IMPS" + std::string(13, '\0') + U8(64) + U8(0x11) + U8(64);
  H.append(26, '\0');
  H += U8(1) + U8(32) + U32(Frames) + U32(1000) + U32(200000) + U32(8363) + U32(0) + U32(0) +
       U32(uint32_t(F.size() + 80)) + U32(0);
  F += H;
  const size_t DataStart = F.size();
  return {F + std::string(Frames, '\1'), DataStart};
}

// The instrument library's preview of an instrument file reads at most the start of its
// sample data, but the instrument and its sample's settings wherever they lie: the own
// file keeps its instrument after the data. The preview slot plays the loop.
TEST_F(Libraries, APreviewShowsTheInstrumentAndLoopsOfAnInstrumentFileWhateverItsLength) {
  const uint32_t Large = 5'000'000; // its data passes the bounded read
  // Its data ends within the bounded read, its instrument past it.
  const uint32_t Edge = uint32_t(LibraryBrowser::PreviewBytes - OwnInstrumentFile(1).DataStart - 16);
  struct TCase {
    const char* Item;
    TInstrumentFile File;
    uint32_t Frames;
  };
  const TCase Cases[] = {
      {"small.oxi", OwnInstrumentFile(300000), 300000},
      {"edge.oxi", OwnInstrumentFile(Edge), Edge},
      {"large.oxi", OwnInstrumentFile(Large), Large},
      {"large.xi", XIFile(Large), Large},
      {"large.iti", ITIFile(Large), Large},
  };
  for (const TCase& Case : Cases) Write(Case.Item, Case.File.Bytes);
  Show(Pages::pgInstrumentLibrary);
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Item);
    Select(0);
    const int64_t Before = BytesRead();
    Select(RowOf(Case.Item));
    if (Before >= 0) {
      EXPECT_LE(BytesRead() - Before, LibraryBrowser::PreviewBytes + (256 << 10)) << "bytes read";
    }
    const TEngineInstrument* Preview = Track().GetInstrument(PageLoadInstrument::PreviewSlot);
    ASSERT_NE(Preview, nullptr);
    EXPECT_EQ(Preview->Name, "Organ");
    ASSERT_EQ(Preview->CountSamples(Track()), 1);
    const TEngineSample* S = Track().GetSample(Preview->NoteMap.GetSample(60));
    ASSERT_NE(S, nullptr);
    const size_t Held = size_t(LibraryBrowser::PreviewBytes) - Case.File.DataStart;
    EXPECT_EQ(S->Length, std::min<size_t>(Case.Frames, Held));
    EXPECT_TRUE(S->Loop);
    EXPECT_EQ(S->LoopStart, 1000u);
    EXPECT_EQ(S->LoopEnd, 200000u);
  }
  EXPECT_FALSE(Track().Modified);
}

// The instrument library's size column shows every size within its six cells with a
// unit: a 150 MB file and a 1.5 GB one no longer both read "146484", past 2 GB the size
// stays a size, and past 4 GiB it is the whole size.
TEST_F(LargeFiles, TheSizeColumnShowsLargerFilesLarger) {
  WriteSparse(Folder + "/mid.bin", "", 150'000'000);
  WriteSparse(Folder + "/big.bin", "", 1'500'000'000);
  WriteSparse(Folder + "/g5.bin", "", int64_t(5) << 30);
  Show(Pages::pgInstrumentLibrary);
  DrawPage();
  struct TCase {
    const char* Item;
    std::string Shown; // the six cells
  };
  const TCase Cases[] = {{"notes.txt", "0k    "},
                         {"mid.bin", "143M  "},
                         {"big.bin", "1430M "},
                         {"long.wav", "1811M "},
                         {"huge.wav", "2098M "},
                         {"g41.wav", "4196M "},
                         {"g5.bin", "5120M "}};
  for (const TCase& Case : Cases) {
    const int32_t Y = 13 + RowOf(Case.Item);
    ASSERT_GE(Y, 13) << Case.Item;
    EXPECT_EQ(Recorder.Text(56, Y, 6), Case.Shown) << Case.Item;
  }
}

// A figure of /proc/self/status in kB (VmHWM: the peak resident memory); -1 unknown.
int64_t StatusKB(const std::string& Name) {
  std::ifstream Status("/proc/self/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.rfind(Name + ":", 0) == 0) return std::stoll(Line.substr(Name.size() + 1));
  return -1;
}

// The sample list's slot 7 holding w8.wav (LoadW8IntoSlot7).
class LargeLoads : public LargeFiles {
protected:
  void SetUp() override {
    LargeFiles::SetUp();
    // 1.9 GB of 16-bit mono: 5.3 GB once loaded with its float copy.
    WriteSparse(Folder + "/mono19.wav", LongWAVHead(LargeSize, 1), LargeSize);
    // Under 2 GiB, but more sample data than a sample holds.
    const int64_t OverSize = int64_t(TEngineSample::MaxDataSize) + 0x8000;
    WriteSparse(Folder + "/over.wav", LongWAVHead(OverSize, 1), OverSize);
    LoadW8IntoSlot7();
  }
  void TearDown() override {
    LibraryLoad::MemoryProbe = LibraryLoad::AvailableMemory;
    LargeFiles::TearDown();
  }
  void ExpectSlotAsItWas() {
    EXPECT_EQ(Globals::Page, Pages::pgSampleLibrary);
    ASSERT_NE(Track().GetSample(7), nullptr);
    EXPECT_EQ(Track().GetSample(7)->Length, 64u);
    EXPECT_EQ(Track().GetSample(7)->Bits, 8);
    EXPECT_EQ(Track().GetSample(7)->FileName, "w8.wav");
    EXPECT_FALSE(Track().Modified);
  }
};

// What the song cannot hold is refused at once, before the file is read, with a message
// that says why; the slot keeps its sample. The memory figure is the one "ulimit -v
// 4000000" leaves (4 GB).
TEST_F(LargeLoads, WhatTheSongCannotHoldIsRefusedBeforeItIsRead) {
  if (BytesRead() < 0 || StatusKB("VmHWM") < 0) GTEST_SKIP() << "no /proc/self/io or /proc/self/status";
  LibraryLoad::MemoryProbe = [] { return uint64_t(4'000'000) * 1024; };
  struct TCase {
    const char* Item;
    std::string Message;
  };
  const TCase Cases[] = {
      {"mono19.wav", "Not enough memory for \"mono19.wav\": it needs 5.3 GB, 3.8 GB free!"},
      {"over.wav", "\"over.wav\" is too long for a sample (2.0 GB at most)!"},
      {"huge.wav", "\"huge.wav\" is too long for a sample (2.0 GB at most)!"},
      {"g41.wav", "\"g41.wav\" is too long for a sample (2.0 GB at most)!"},
  };
  const int64_t PeakBefore = StatusKB("VmHWM");
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Item);
    Select(RowOf(Case.Item));
    const int64_t ReadBefore = BytesRead();
    const auto Start = std::chrono::steady_clock::now();
    Probed([&] { return MainCore::HandleKey(KeyEvents::Key(Keys::KeyEnter)); });
    const auto Took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start);
    std::printf("%s answered in %lld ms\n", Case.Item, static_cast<long long>(Took.count()));
    EXPECT_LT(Took.count(), 2000);
    // Enter previews the row again (its start) and reads nothing more of it.
    EXPECT_LE(BytesRead() - ReadBefore, LibraryBrowser::PreviewBytes + (256 << 10)) << "bytes read";
    EXPECT_FALSE(Loading());
    EXPECT_EQ(Message(), Case.Message);
    ExpectSlotAsItWas();
    Dialog::Done();
  }
  // The previews of the rows' starts take some (more under a sanitizer, which keeps what
  // was freed for a while); reading any of the recordings would take gigabytes.
  EXPECT_LT(StatusKB("VmHWM") - PeakBefore, 400 * 1024) << "growth of the peak resident memory in kB";
}

// Loading a recording larger than the memory the process may have (an address space
// limit): refused before it is read when the limit is known, and when the figure is not
// to be had the load that runs out of memory says so as well. Either way the slot keeps
// its sample, and a small file then loads.
TEST_F(LargeLoads, ALoadBeyondTheAddressSpaceLimitSaysThereIsNotEnoughMemory) {
  if (!AddressSpaceLimit::Suits) GTEST_SKIP() << "an address space limit does not suit a sanitizer's shadow memory";
  struct TCase {
    const char* Name;
    uint64_t (*Probe)();
    std::string MessageStart;
    bool Read; // the file was read before the load failed
  };
  const TCase Cases[] = {
      {"the limit is known", LibraryLoad::AvailableMemory, "Not enough memory for \"long.wav\": it needs 5.3 GB, ",
       false},
      {"the figure is not to be had", [] { return UINT64_MAX; }, "Not enough memory to load \"long.wav\"!", true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    LibraryLoad::MemoryProbe = Case.Probe;
    {
      // Room for the process as it is and 512 MB more: not for 1.9 GB of sample data.
      const AddressSpaceLimit::TScope Limit(uint64_t(512) << 20);
      ASSERT_TRUE(Limit.Set());
      Enter("long.wav");
      EXPECT_EQ(Loading(), Case.Read);
      FinishLoad();
    }

    EXPECT_EQ(Message().rfind(Case.MessageStart, 0), 0u) << Message();
    ExpectSlotAsItWas();
    Dialog::Done();
  }
  LibraryLoad::MemoryProbe = LibraryLoad::AvailableMemory;
  Enter("w16.wav");
  FinishLoad();
  EXPECT_EQ(Track().GetSample(7)->Bits, 16);
}

// What the song's slots 1..255 hold: each sample's name, file name and length.
std::vector<std::string> SampleSlots(const TEngineTrack& Song) {
  std::vector<std::string> Slots;
  for (int32_t Slot = 1; Slot <= 255; ++Slot) {
    const TEngineSample* S = Song.GetSample(Slot);
    Slots.push_back(S ? S->Name + "|" + S->FileName + "|" + std::to_string(S->Length) : "-");
  }
  return Slots;
}

// What the song's instrument slots 1..255 hold: each one's name and its sample on C-5.
std::vector<std::string> InstrumentSlots(const TEngineTrack& Song) {
  std::vector<std::string> Slots;
  for (int32_t Slot = 1; Slot <= 255; ++Slot) {
    const TEngineInstrument* I = Song.GetInstrument(Slot);
    Slots.push_back(I ? I->Name + "|" + std::to_string(I->NoteMap.GetSample(60)) : "-");
  }
  return Slots;
}

// A sample of Size bytes of 8-bit data named Name in Slot, put there under the engine
// lock (by this thread, so that an allocation counter sees its data).
void PutSample(TEngineTrack& Song, int32_t Slot, const std::string& Name, uint32_t Size) {
  SongEdit::UnderEngineLock([&] {
    auto& S = Song.Samples[size_t(Slot)];
    S = std::make_unique<TEngineSample>(uint32_t(Slot));
    S->Name = Name;
    S->Bits = 8;
    S->Channels = 1;
    S->Length = Size;
    EXPECT_TRUE(S->SetDataSize(Size));
  });
}

// The bytes the heap holds for the whole program, every thread's allocations and every
// way of asking (new, malloc, calloc): the sanitizer's heap in a sanitizer build.
uint64_t HeapInUse() {
#if OMBRI_TEST_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 Info = ::mallinfo2();
  return uint64_t(Info.uordblks) + uint64_t(Info.hblkhd);
#endif
}

// A load puts the slot's old content out of the song under the engine lock and frees it
// after: the audio thread, which waits for the lock, never waits for megabytes to be
// given back. The sample library's file and module slot loads, the instrument library's
// instrument file load (whose instrument played a sample of its own).
TEST_F(Libraries, ALoadFreesTheSlotsOldContentAfterTheEngineLock) {
  constexpr uint32_t OldSize = 4 << 20;
  enum TLoad { SampleFile, ModuleSample, InstrumentFile };
  struct TCase {
    const char* Name;
    Pages::TPageNumber Page;
    TLoad Load;
  };
  const TCase Cases[] = {{"a sample file", Pages::pgSampleLibrary, SampleFile},
                         {"a module's sample", Pages::pgSampleLibrary, ModuleSample},
                         {"an instrument file", Pages::pgInstrumentLibrary, InstrumentFile}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Show(Case.Page);
    if (Case.Page == Pages::pgSampleLibrary) {
      Globals::CurrentInstrument = 7;
      PageSampleList::SelectSlot(7);
      ASSERT_EQ(LibrarySlots::SampleTarget(), 7);
      PutSample(Track(), 7, "old", OldSize);
    } else {
      const int32_t Slot = LibrarySlots::InstrumentTarget();
      ASSERT_GE(Slot, 1);
      PutSample(Track(), 9, "old", OldSize);
      PutInstrumentOn9(Slot);
    }
    Sound().HeapInUse = HeapInUse;
    Sound().LargestFreeUnderLock = 0;
    const uint64_t HeldBefore = HeapInUse();
    switch (Case.Load) {
    case SampleFile:
      Enter("w16.wav");
      FinishLoad();
      break;
    case ModuleSample:
      Enter("kit.it");
      EnterRow(2);
      break;
    case InstrumentFile:
      Enter("anotherlife1.iti");
      FinishLoad();
      break;
    }
    Sound().HeapInUse = nullptr;
    EXPECT_LT(Sound().LargestFreeUnderLock, 256u << 10) << "bytes freed in one hold of the engine lock";
    // The old content (4 MB of data and its float copies) is gone; what came in is smaller.
    EXPECT_LT(HeapInUse() + OldSize, HeldBefore) << "the old content was freed";
    EXPECT_TRUE(Track().Modified);
  }
}

// The headers of an IT instrument file of one 8-bit sample of Length bytes that every key
// plays, its data following them.
std::string ITIHead(uint32_t Length) {
  std::string File(554 + 80, '\0');
  const auto Put = [&File](size_t At, const std::string& Bytes) { File.replace(At, Bytes.size(), Bytes); };
  const auto U32 = [](uint32_t V) { return std::string{char(V), char(V >> 8), char(V >> 16), char(V >> 24)}; };
  Put(0, "IMPI");
  Put(0x20, "big instrument");
  File[0x18] = char(128); // global volume
  File[0x1E] = 1;         // samples
  for (int32_t Key = 0; Key < 120; ++Key) {
    File[size_t(0x40 + 2 * Key)] = char(Key);
    File[size_t(0x41 + 2 * Key)] = 1;
  }
  Put(554, "IMPS");
  File[554 + 0x11] = 64; // global volume
  File[554 + 0x12] = 1;  // data present, 8-bit
  File[554 + 0x13] = 64; // volume
  File[554 + 0x2E] = 1;  // signed
  Put(554 + 0x30, U32(Length));
  Put(554 + 0x3C, U32(8363));
  Put(554 + 0x48, U32(554 + 80));
  return File;
}

std::string ITIWithOneSample(uint32_t Length) { return ITIHead(Length) + std::string(Length, '\x11'); }

// An instrument of 20 MB of samples reaches the instrument list's slot, or the preview
// slot, from each of the library's four sources: built before the engine lock, so that
// a hold of the lock neither allocates nor frees more than a few records, and the slot's
// old instrument with its 4 MB sample freed after it.
TEST_F(Libraries, AnInstrumentIsBuiltBeforeTheEngineLockFromEverySource) {
  constexpr uint32_t Big = 20 << 20, OldSize = 4 << 20;
  Write("big.iti", ITIWithOneSample(Big));
  {
    TEngineTrack Song;
    Song.NewSong(ettIT);
    Song.InstrumentMode = true;
    PutSample(Song, 1, "big", Big);
    Song.Instruments[1] = std::make_unique<TEngineInstrument>(1);
    Song.Instruments[1]->Name = "Big";
    for (int32_t Key = 1; Key <= 120; ++Key) Song.Instruments[1]->NoteMap.Samples[Key - 1] = 1;
    TQuvaStream Out;
    ASSERT_TRUE(SaveIT(Song, Out));
    Write("big.it", Out.GetAsString());
  }
  {
    using namespace SoundBankBuilder;
    TDLSInstrument Pad;
    Pad.Name = "Big pad";
    Pad.Regions.push_back(TDLSRegion{});
    TDLSWave Wave;
    Wave.Frames.assign(Big / 2, 1000);
    Write("big.dls", DLS({Pad}, {Wave}));
  }
  enum TSource { File, ModuleInstrument, BankPreset, Preview };
  const std::pair<const char*, TSource> Cases[] = {{"an instrument file", File},
                                                   {"a module's instrument", ModuleInstrument},
                                                   {"a bank's preset", BankPreset},
                                                   {"the preview", Preview}};
  for (const auto& [Name, Source] : Cases) {
    SCOPED_TRACE(Name);
    Show(Pages::pgInstrumentLibrary);
    const int32_t Slot = Source == Preview ? PageLoadInstrument::PreviewSlot : LibrarySlots::InstrumentTarget();
    ASSERT_GE(Slot, 1);
    // The slot's old instrument plays a 4 MB sample of its own.
    PutSample(Track(), 9, "old", OldSize);
    PutInstrumentOn9(Slot);
    Track().Modified = false;
    Sound().HeapInUse = HeapInUse;
    Sound().LargestFreeUnderLock = Sound().LargestGrowthUnderLock = 0;
    switch (Source) {
    case File:
      Enter("big.iti");
      FinishLoad();
      break;
    case ModuleInstrument:
      Enter("big.it");
      EnterRow(1);
      break;
    case BankPreset:
      Enter("big.dls");
      EnterRow(1);
      break;
    case Preview:
      Enter("big.it");
      Select(1);
      break;
    }
    Sound().HeapInUse = nullptr;
    EXPECT_LT(Sound().LargestFreeUnderLock, 256u << 10) << "bytes freed in one hold of the engine lock";
    EXPECT_LT(Sound().LargestGrowthUnderLock, 256u << 10) << "bytes allocated in one hold of the engine lock";
    const TEngineInstrument* Built = Track().GetInstrument(Slot);
    ASSERT_NE(Built, nullptr);
    EXPECT_EQ(Built->CountSamples(Track()), 1);
    EXPECT_EQ(Built->GetSamplesSize(Track()), Big);
    EXPECT_EQ(Track().GetSample(9), nullptr) << "the old instrument's sample was taken out";
    EXPECT_EQ(Track().Modified, Source != Preview);
    // Back to the folder, the next case's song afresh.
    Globals::Page = Pages::pgInstrumentLibrary;
    if (B().SlotMode) EnterRow(0);
    Dialog::Done();
    SongEdit::UnderEngineLock([&] { Track().NewSong(ettIT); });
  }
}

// An instrument that cannot be built, from a bank's preset without regions or for want
// of memory for a sample's copy, or an instrument file whose sample cannot have its
// memory, leaves the instrument list's slot and the song's samples as they were, and
// says so.
TEST_F(Libraries, AnInstrumentThatCannotBeBuiltLeavesTheSlotAsItWas) {
  struct TCase {
    const char* Library; // or the instrument file
    int32_t Row;         // -1: the file itself, loaded behind its box
    TestSupport::TMemoryLimits Limits;
    const char* Message;
  } const Cases[] = {
      {"bank.dls", 2, {}, "\"Silent\" could not be loaded!"}, // no regions
      {"bank.dls", 1, {.DataBytes = 1024}, "Not enough memory to load \"Pad\"!"},
      {"kit.it", 3, {.DataBytes = 1024}, "Not enough memory to load \"Drums\"!"},
      {"anotherlife1.iti", -1, {.DataBytes = 1024}, "Not enough memory to load \"anotherlife1.iti\"!"},
      {"lucifer1.xi", -1, {.HeldBytes = 100}, "\"lucifer1.xi\" holds a sample too long to load (2047 MB at most)!"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Library) + " row " + std::to_string(Case.Row));
    Show(Pages::pgInstrumentLibrary);
    const int32_t Slot = LibrarySlots::InstrumentTarget();
    ASSERT_GE(Slot, 1);
    PutSample(Track(), 9, "mine", 4096);
    PutInstrumentOn9(Slot, "Mine");
    Track().Modified = false;
    if (Case.Row < 0) {
      const TMemoryLimitGuard Limit(Case.Limits);
      Enter(Case.Library);
      FinishLoad();
    } else {
      Enter(Case.Library);
      ASSERT_TRUE(B().SlotMode);
      const TMemoryLimitGuard Limit(Case.Limits);
      EnterRow(Case.Row);
    }
    EXPECT_EQ(Message(), Case.Message);
    const TEngineInstrument* Kept = Track().GetInstrument(Slot);
    ASSERT_NE(Kept, nullptr);
    EXPECT_EQ(Kept->Name, "Mine");
    EXPECT_EQ(Kept->NoteMap.GetSample(60), 9);
    ASSERT_NE(Track().GetSample(9), nullptr);
    EXPECT_EQ(Track().GetSample(9)->Length, 4096u);
    for (int32_t Other = 1; Other <= 255; ++Other)
      if (Other != 9) EXPECT_EQ(Track().GetSample(Other), nullptr) << "sample " << Other;
    EXPECT_FALSE(Track().Modified);
    EXPECT_EQ(Globals::Page, Pages::pgInstrumentLibrary);
    Dialog::Done();
    if (Case.Row >= 0) EnterRow(0);
  }
}

// A library that does not open says why, in the words a load of the song uses, and the
// page stays in the folder's listing: a module that cannot have the memory for its
// samples, one holding more for a sample than a sample holds (the limit lowered below
// its samples), one the scan lists as a module but the loader refuses (in both libraries), and
// a sound bank whose wave pool cannot be had under an address space limit of room for
// the file's read alone. Nothing of the file reaches the library or the song, whose
// slots stay as they were. With the memory the module opens.
TEST_F(Libraries, ALibraryThatDoesNotOpenSaysWhy) {
  const std::string Kit = ModuleWithSlots();
  Write("cut.it", Kit.substr(0, Kit.size() / 5));
  // A SoundFont whose sample data fills 256 MB, sparse on the disk.
  constexpr uint32_t PoolBytes = 256u << 20;
  const auto LE32 = [](uint32_t V) { return std::string{char(V), char(V >> 8), char(V >> 16), char(V >> 24)}; };
  WriteSparse(Folder + "/big.sf2",
              "RIFF" + LE32(PoolBytes + 20) + "sfbk" + "LIST" + LE32(PoolBytes + 12) + "sdta" + "smpl" +
                  LE32(PoolBytes),
              int64_t(PoolBytes) + 28);
  LoadW8IntoSlot7();
  struct TCase {
    const char* Item;
    Pages::TPageNumber Page;
    TestSupport::TMemoryLimits Limits;
    bool AddressLimit; // room for the process as it is and 400 MB more
    std::string Message;
  };
  const std::string Invalid = "\"cut.it\" is an invalid or corrupt module file!";
  const std::string TooLarge = "\"kit.it\" holds a sample too long to load (2047 MB at most)!";
  const TCase Cases[] = {
      {"kit.it", Pages::pgSampleLibrary, {.DataBytes = 1024}, false, "Not enough memory to load \"kit.it\"!"},
      {"kit.it", Pages::pgInstrumentLibrary, {.DataBytes = 1024}, false, "Not enough memory to load \"kit.it\"!"},
      {"kit.it", Pages::pgSampleLibrary, {.HeldBytes = 1024}, false, TooLarge},
      {"kit.it", Pages::pgInstrumentLibrary, {.HeldBytes = 1024}, false, TooLarge},
      {"cut.it", Pages::pgSampleLibrary, {}, false, Invalid},
      {"cut.it", Pages::pgInstrumentLibrary, {}, false, Invalid},
      {"big.sf2", Pages::pgInstrumentLibrary, {}, true, "Not enough memory to load \"big.sf2\"!"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Item) + " on page " + std::to_string(Case.Page));
    if (Case.AddressLimit && !AddressSpaceLimit::Suits) {
      std::printf("skipped: an address space limit does not suit a sanitizer's shadow memory\n");
      continue;
    }
    Show(Case.Page);
    ASSERT_EQ(Row(Case.Item).FileType,
              std::string(Case.Item) == "big.sf2" ? DirCache::ftSOUNDBANK : DirCache::ftLIBRARY);
    {
      const TestSupport::TMemoryLimitGuard Limits(Case.Limits);
      std::optional<AddressSpaceLimit::TScope> Limit;
      if (Case.AddressLimit) {
        Limit.emplace(uint64_t(400) << 20);
        ASSERT_TRUE(Limit->Set());
      }
      Enter(Case.Item);
    }
    EXPECT_EQ(Message(), Case.Message);
    EXPECT_FALSE(B().SlotMode);
    EXPECT_FALSE(PageLoadInstrument::BankMode);
    EXPECT_EQ(Globals::Page, Case.Page);
    EXPECT_EQ(FileList()->Items[size_t(RowOf(Case.Item))], Case.Item);
    EXPECT_NE(RowOf("w8.wav"), -1) << "the folder's listing";
    for (int32_t Slot = 1; Slot <= 255; ++Slot) {
      EXPECT_EQ(B().LibraryTrack->GetSample(Slot), nullptr) << "sample " << Slot;
      EXPECT_EQ(B().LibraryTrack->GetInstrument(Slot), nullptr) << "instrument " << Slot;
    }
    Dialog::Done();
    if (std::string(Case.Item) == "kit.it") {
      Enter("kit.it");
      EXPECT_TRUE(B().SlotMode) << "with the memory it opens";
      EnterRow(0);
    }
  }
  EXPECT_FALSE(Track().Modified);
  const TEngineSample* Slot = Track().GetSample(7);
  ASSERT_NE(Slot, nullptr);
  EXPECT_EQ(Slot->FileName, "w8.wav");
  EXPECT_EQ(Slot->Length, 64u);
  EXPECT_EQ(Track().GetInstrument(1), nullptr);
}

// A module that holds more than a song can opens as a library with what fits, and says
// what it left out, as a load of the song does.
TEST_F(Libraries, ALibraryThatKeptOnlyPartOfItsFileSaysWhatItLeftOut) {
  Write("many.xm", CraftedFiles::XMOfPatterns(250, 240, 100, false));
  for (const Pages::TPageNumber Page : {Pages::pgSampleLibrary, Pages::pgInstrumentLibrary}) {
    SCOPED_TRACE(Page);
    Show(Page);
    ASSERT_EQ(Row("many.xm").FileType, DirCache::ftLIBRARY);
    Enter("many.xm");
    EXPECT_EQ(Message(), "\"many.xm\" was loaded without 10 patterns beyond pattern 239.");
    EXPECT_TRUE(B().SlotMode);
    ASSERT_NE(B().LibraryTrack->GetSample(1), nullptr);
    EXPECT_EQ(B().LibraryTrack->GetSample(1)->Length, 100u);
    Dialog::Done();
    B().CloseLibrary();
  }
}

// A load whose body ends in an exception other than a want of memory (which the body
// tells itself) ends with nothing loaded instead of taking the program with it.
TEST(LibraryLoadThread, AnExceptionEndsTheLoadWithNothingLoaded) {
  std::atomic<bool> Reached{false};
  LibraryLoad::TLoadThread Load("throwing-load", [&](LibraryLoad::TLoadThread&) {
    Reached = true;
    throw std::runtime_error("a reader's own failure");
  });
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!Load.Done() && std::chrono::steady_clock::now() < Deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(Load.Done());
  EXPECT_TRUE(Reached);
}

// The sample library with a test's hold on its load's thread (no timing: the thread
// reads a block only when the test lets it), the sample list's slot 2 the target.
class HeldLoads : public Libraries {
protected:
  void SetUp() override {
    Libraries::SetUp();
    LibraryLoad::ReadGate = &Gate;
    Show(Pages::pgSampleLibrary);
    Globals::CurrentInstrument = 2;
    PageSampleList::SelectSlot(2);
    ASSERT_EQ(LibrarySlots::SampleTarget(), 2);
  }
  void TearDown() override {
    Libraries::TearDown(); // stops a load still held
    LibraryLoad::ReadGate = nullptr;
    LibraryLoad::MemoryProbe = LibraryLoad::AvailableMemory;
    DialogNewSong::ClearSamples = true;
  }
  // Enter on Item: the load's box is up, its thread waits at the gate before its first
  // block. The box's handle.
  Dialog::TDialogId EnterHeld(const std::string& Item, Pages::TPageNumber Library = Pages::pgSampleLibrary) {
    Gate.Hold();
    Globals::Page = Library;
    Enter(Item);
    EXPECT_TRUE(Loading());
    EXPECT_TRUE(Gate.WaitForArrival(1));
    return Dialog::Count > 0 ? Dialog::Stack[Dialog::Count - 1].Id : 0;
  }
  // One frame's work on the file operations: their boxes, the pages' idle work (where
  // the sample load ends), the operations.
  void RunFrame() {
    MainCore::ShowPendingProgress();
    Probed([] { Pages::Idle(); });
    MainCore::ProcessPendingFileOperations();
  }
  // Lets the load read to its end and runs frames until its box has closed.
  void ReleaseAndFinish() {
    Gate.Open();
    FinishLoad();
  }
  // What = "Sample" or "Instrument".
  void ExpectDropped(const std::string& What = "Sample") {
    EXPECT_EQ(Dialog::Count, 0) << "every box was closed";
    EXPECT_FALSE(Track().Modified);
    EXPECT_EQ(Globals::StatusMessage, What + " load dropped: the song changed");
    EXPECT_NE(Globals::Page, Pages::pgSampleList);
    EXPECT_NE(Globals::Page, Pages::pgInstrumentList);
  }

  LibraryLoad::TReadGate Gate;
};

// Held loads of a sparse 64 MiB mono WAV file of the song's slot 2 ("Kick") that the
// test quits during a stage of the load (StopCheck::TStage), once two blocks of that
// stage have passed and the third waits: no block of any stage is let through after the
// stop, and the thread touches no more memory before it ends than a few blocks' worth,
// far from the pass over the rest that the stage would make (UnusedPages: the unbuilt
// float copy, or the zeros after a short read). The song keeps its slots. Under the
// address sanitizer, freeing the load's blocks (FreedBytes) marks their shadow, an
// eighth of their size, which the thread touches too.
class HeldLoadsOfLargeSamples : public HeldLoads {
protected:
  static constexpr int64_t DataSize = int64_t(64) << 20;
  static constexpr int64_t PageSize = 4096;

  void QuitDuring(uint16_t Bits, StopCheck::TStage Stage, int64_t UnusedPages, int64_t FreedBytes) {
    LibraryLoad::MemoryProbe = [] { return uint64_t(1) << 40; };
    WriteSparse(Folder + "/rec.wav", LongWAVHead(DataSize + 44, 1, Bits), DataSize + 44);
    Show(Pages::pgSampleLibrary);
    QuitDuring("rec.wav", Pages::pgSampleLibrary, Stage, UnusedPages, FreedBytes);
  }
  // The same for File on the page Library (shown).
  void QuitDuring(const std::string& File, Pages::TPageNumber Library, StopCheck::TStage Stage, int64_t UnusedPages,
                  int64_t FreedBytes) {
    PutSample(Track(), 2, "Kick", 64);
    SongEdit::UnderEngineLock([&] { Track().Modified = false; });
    const TEngineSample* Kick = Track().GetSample(2);
    const std::vector<std::string> Before = SampleSlots(Track());
    const int32_t Instrument = LibrarySlots::InstrumentTarget();
    const TEngineInstrument* Kept = Track().GetInstrument(Instrument);
    EnterHeld(File, Library);
    int32_t Arrival = 1;
    while (Gate.ArrivedStage() != Stage || Gate.PassedBytes(Stage) < 2 * StopCheck::BlockBytes) {
      Gate.Pass();
      ASSERT_TRUE(Gate.WaitForArrival(++Arrival)) << "the load ended before the third block of its stage";
    }
    const int64_t Passed = Gate.PassedBytes();
    MainCore::Steps::DestroyPages();
    EXPECT_TRUE(Gate.WaitForEnd());
    EXPECT_EQ(Gate.PassedBytes(), Passed) << "no block of any stage was let through after the stop";
    EXPECT_EQ(Gate.Expired(), 0) << "the stop let the thread go at once";
    const int64_t Faults = Gate.FaultsAfterLastArrival();
    const int64_t Shadow = OMBRI_TEST_ASAN ? FreedBytes / 8 / PageSize : 0;
    EXPECT_LT(Faults, UnusedPages / 16 + Shadow)
        << "pages the thread first touched after the stop; a pass: " << UnusedPages << ", shadow: " << Shadow;
    std::printf("pages first touched after the stop: %lld (a pass over the rest: %lld)\n", (long long)Faults,
                (long long)UnusedPages);
    EXPECT_EQ(Dialog::Count, 0);
    EXPECT_EQ(SampleSlots(Track()), Before);
    EXPECT_EQ(Track().GetSample(2), Kick) << "the slot keeps its sample";
    EXPECT_EQ(Track().GetInstrument(Instrument), Kept) << "the instrument slot stays as it was";
    EXPECT_FALSE(Track().Modified);
  }
};

// A module handed over by a second start, or dropped on the window, while a sample or
// instrument file is read for a slot: the module loads at once (or once "Proceed?" is
// answered), and what was read for the song it replaced goes into no song. The library's
// load waits while a box is over its own and then closes its own; the module load closes
// its own.
TEST_F(HeldLoads, AModuleLoadedDuringASampleOrInstrumentLoadKeepsItsSlots) {
  struct TCase {
    const char* Name;
    bool Modified;      // the song had changes: the user is asked first
    bool ReadEndsFirst; // the read ends before the module loads
  };
  const TCase Cases[] = {
      {"a second start hands a module over", false, false},
      {"a file dropped on a changed song, Proceed answered", true, true},
  };
  struct TLibrary {
    Pages::TPageNumber Page;
    const char* Item;
    const char* What;
  };
  const TLibrary Libraries[] = {{Pages::pgSampleLibrary, "w24.wav", "Sample"},
                                {Pages::pgInstrumentLibrary, "anotherlife1.iti", "Instrument"}};
  for (const TLibrary& Library : Libraries)
    for (const TCase& Case : Cases) {
      SCOPED_TRACE(std::string(Library.What) + ": " + Case.Name);
      if (Library.Page != Pages::pgSampleLibrary) Show(Library.Page);
      const Dialog::TDialogId LoadBox = EnterHeld(Library.Item, Library.Page);
      SongEdit::UnderEngineLock([&] { Track().Modified = Case.Modified; });
      MainCore::Steps::RequestLoad(Folder + "/kit.it", Folder + "/kit.it");
      if (Case.ReadEndsFirst) {
        Gate.Open();
        ASSERT_TRUE(Gate.WaitForEnd());
      }
      if (Case.Modified) {
        ASSERT_EQ(Message(), "Current module not saved. Proceed?");
        Probed([] { Pages::Idle(); });
        EXPECT_TRUE(Dialog::IsOpen(LoadBox)) << "the library's load waits for the question";
        Probed([&] { return MainCore::HandleKey(KeyEvents::Key(Keys::KeyEnter)); });
      }
      MainCore::ShowPendingProgress();
      ASSERT_EQ(Dialog::Count, 2);
      Probed([] { Pages::Idle(); });
      EXPECT_EQ(Dialog::Count, 2) << "the library's load closed no box but its own";
      MainCore::ProcessPendingFileOperations();
      ASSERT_EQ(Dialog::Count, 1);
      EXPECT_TRUE(Dialog::IsTop(LoadBox)) << "the module load closed its own box";
      ASSERT_NE(Track().GetSample(2), nullptr);
      ASSERT_EQ(Track().GetSample(2)->Name, "Kick");
      const std::vector<std::string> Loaded = SampleSlots(Track()), Instruments = InstrumentSlots(Track());
      ReleaseAndFinish();
      EXPECT_EQ(SampleSlots(Track()), Loaded);
      EXPECT_EQ(InstrumentSlots(Track()), Instruments);
      ExpectDropped(Library.What);
    }
}

// A new song made while a sample file is read for slot 2, keeping the old samples or
// not: the sample goes into no song.
TEST_F(HeldLoads, ANewSongDuringASampleLoadKeepsItsSlots) {
  for (const bool KeepSamples : {true, false}) {
    SCOPED_TRACE(KeepSamples ? "samples kept" : "samples cleared");
    PutSample(Track(), 2, "Kick", 64);
    EnterHeld("w24.wav");
    DialogNewSong::ClearSamples = !KeepSamples;
    Globals::ClearPending = true; // what OK in the new song dialog asks for
    RunFrame();
    EXPECT_EQ(Dialog::Count, 1);
    const TEngineSample* Kept = Track().GetSample(2);
    EXPECT_EQ(Kept != nullptr && Kept->Name == "Kick", KeepSamples);
    const std::vector<std::string> Cleared = SampleSlots(Track());
    ReleaseAndFinish();
    EXPECT_EQ(SampleSlots(Track()), Cleared);
    ExpectDropped();
  }
}

// Quitting while a recording is read (Ctrl+Q, the window closed and SIGTERM all end the
// main loop, after which the pages go): the read stops at its next block instead of
// reading the rest, the song keeps its slots and the load's box goes with it.
TEST_F(HeldLoads, QuittingStopsTheReadAtItsNextBlock) {
  constexpr int64_t Size = 8 << 20;
  WriteSparse(Folder + "/rec.wav", LongWAVHead(Size), Size);
  Show(Pages::pgSampleLibrary);
  PutSample(Track(), 2, "Kick", 64);
  SongEdit::UnderEngineLock([&] { Track().Modified = false; });
  const std::vector<std::string> Before = SampleSlots(Track());
  EnterHeld("rec.wav");
  // Into the sample data, a block at a time.
  for (int32_t Arrival = 2; Gate.PassedBytes() < 2 * LibraryLoad::ReadBlockSize && Arrival < 100; ++Arrival) {
    Gate.Pass();
    ASSERT_TRUE(Gate.WaitForArrival(Arrival));
  }
  const int64_t Read = Gate.PassedBytes();
  ASSERT_LT(Read, Size / 2);
  MainCore::Steps::DestroyPages();
  EXPECT_EQ(Gate.PassedBytes(), Read) << "no block was read after the stop";
  EXPECT_EQ(Gate.Expired(), 0) << "the stop let the thread go at once";
  EXPECT_EQ(Dialog::Count, 0);
  EXPECT_EQ(SampleSlots(Track()), Before);
  EXPECT_FALSE(Track().Modified);
}

// Quitting during a later stage of a large sample's load (its decoding, its float copy)
// stops that stage at its next block as it stops the read (HeldLoadsOfLargeSamples).
TEST_F(HeldLoadsOfLargeSamples, QuittingStopsTheFloatCopyAtItsNextBlock) {
  // The float copy of 64 MiB of 8-bit data takes 256 MiB.
  QuitDuring(8, StopCheck::TStage::Build, (4 * DataSize - 2 * StopCheck::BlockBytes) / PageSize, 5 * DataSize);
}

// An instrument file's load stops as a sample file's does: here in the float copy of its
// 64 MiB sample.
TEST_F(HeldLoadsOfLargeSamples, QuittingStopsAnInstrumentsFloatCopyAtItsNextBlock) {
  WriteSparse(Folder + "/rec.iti", ITIHead(uint32_t(DataSize)), 554 + 80 + DataSize);
  Show(Pages::pgInstrumentLibrary);
  QuitDuring("rec.iti", Pages::pgInstrumentLibrary, StopCheck::TStage::Build,
             (4 * DataSize - 2 * StopCheck::BlockBytes) / PageSize, 5 * DataSize);
}

TEST_F(HeldLoadsOfLargeSamples, QuittingStopsA24BitReadWithoutFillingTheRest) {
  QuitDuring(24, StopCheck::TStage::Read, (DataSize - 2 * StopCheck::BlockBytes) / PageSize, DataSize);
}

} // namespace

// Sample and instrument files that end before the data their headers promise are
// refused as files that cannot be read: the message shows and the list's slot keeps
// what it held. (Reads that end or fail while a file is read are told the same way;
// the song's tests cut their streams so.)
TEST_F(Libraries, FilesThatEndBeforeTheirSampleDataLeaveTheSlotAsItWas) {
  const auto Fixture = [](const char* Name) {
    return TestSupport::ReadFileBytes(TestSupport::TestDataDir() + "/instruments/" + Name);
  };
  const auto Cut = [&](const char* Name, const std::string& Bytes, size_t Kept) {
    ASSERT_LT(Kept, Bytes.size());
    Write(Name, Bytes.substr(0, Kept));
  };
  Cut("cut.wav", WAVBytes(16, 1, false), 44 + 64);
  Cut("cut.its", Fixture("stereo16.its"), 200);
  Cut("cut.s3i", Fixture("stereo16.s3i"), 400);
  const std::string XI = Fixture("lucifer1.xi"), ITI = Fixture("anotherlife1.iti");
  Cut("cut.xi", XI, XI.size() - 1000);
  Cut("cut.iti", ITI, ITI.size() - 1000);

  LoadW8IntoSlot7();
  for (const std::string Item : {"cut.wav", "cut.its", "cut.s3i"}) {
    SCOPED_TRACE(Item);
    Globals::Page = Pages::pgSampleLibrary;
    Enter(Item);
    FinishLoad();
    EXPECT_EQ(Message(), "\"" + Item + "\" could not be loaded!");
    EXPECT_EQ(Globals::Page, Pages::pgSampleLibrary);
    ASSERT_NE(Track().GetSample(7), nullptr);
    EXPECT_EQ(Track().GetSample(7)->FileName, "w8.wav");
    EXPECT_EQ(Track().GetSample(7)->Length, 64u);
    EXPECT_FALSE(Track().Modified);
    Dialog::Done();
  }

  Show(Pages::pgInstrumentLibrary);
  const int32_t Slot = LibrarySlots::InstrumentTarget();
  ASSERT_GE(Slot, 1);
  Track().Instruments[size_t(Slot)] = std::make_unique<TEngineInstrument>(uint32_t(Slot));
  Track().Instruments[size_t(Slot)]->Name = "kept";
  for (const std::string Item : {"cut.xi", "cut.iti"}) {
    SCOPED_TRACE(Item);
    Enter(Item);
    FinishLoad();
    EXPECT_EQ(Message(), "\"" + Item + "\" could not be loaded!");
    EXPECT_EQ(Globals::Page, Pages::pgInstrumentLibrary);
    ASSERT_NE(Track().GetInstrument(Slot), nullptr);
    EXPECT_EQ(Track().GetInstrument(Slot)->Name, "kept");
    for (int32_t Sample = 1; Sample <= 255; ++Sample) {
      if (Sample == 7) continue;
      EXPECT_EQ(Track().GetSample(Sample), nullptr) << Sample;
    }
    EXPECT_FALSE(Track().Modified);
    Dialog::Done();
  }
}

// The library's stream over a file that shrinks once it is open (a copy still being
// written, a share that goes away): reads past the new end bring nothing, and the
// sample read through it tells that its data came up short.
TEST_F(Libraries, AFileCutWhileItIsReadLeavesItsSampleShortOfData) {
  const std::string Path = File("recording.wav");
  std::string Data(2000, '\0');
  for (size_t I = 0; I < Data.size(); ++I) Data[I] = char(I * 7 + 1);
  ASSERT_TRUE(TestSupport::WriteFileBytes(Path, LongWAVHead(44 + 2000, 1) + Data));
  TReadOnlyFileStream Stream(Path);
  ASSERT_EQ(Stream.GetSize(), 44 + 2000);
  ASSERT_EQ(::truncate(Path.c_str(), 44 + 1000), 0);
  TEngineSample Sample(1);
  EXPECT_TRUE(Sample.LoadFromStream(Stream)) << "the reader pads what did not arrive";
  EXPECT_EQ(Sample.Length, 1000u);
  EXPECT_TRUE(Sample.ShortOfData);
  EXPECT_EQ(std::memcmp(Sample.Data.get(), Data.data(), 1000), 0);
  EXPECT_EQ(Sample.Data[1000], 0);
}

} // namespace LibraryPagesTest
