// The settings page on the recorder with the shell's engine and a made-up output
// catalogue: its sections shown one at a time, the screen list's rows, what loading
// writes (only an output device or rate that is gone), the Sound lists and the MIDI
// import controls writing their settings (the latter into the song too), the
// low-latency panel's messages, the screen's "Apply now" and "Save settings now".
#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

#include "foundation/EngineFunctions.h"
#include "foundation/INI.h"
#include "foundation/QuvaGUIDTools.h"
#include "foundation/QuvaUtils.h"
#include "pages/settings/PageSettings.h"
#include "pages/settings/PageSettingsControls.h"
#include "platform/FakeAudioDriver.h"
#include "playback/output/EngineSoundCatalogue.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomListBox.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/SettingsTable.h"
#include "shell/screen/ScreenRecorder.h"
#include "shell/PageTestSupport.h"
#include "song/formats/FormatChecker.h"

namespace SettingsPageTest {

namespace {

// The reference is bound once, but its members must be read anew at each use: after the page's
// controls are destroyed and created again, a control pointer kept from before is stale.
PageSettings::TControls& Controls = PageSettings::Controls();

// This class id is the link between the catalogue's low-latency device and the driver that
// InstallFake registers. With no driver installed under it, the device can still be picked but has
// nothing behind it.
const char* const FakeClass = "{0BADF00D-0000-4000-8000-000000000001}";

// Each rate offers 16 bits in mono and stereo, so moving between these devices and rates changes
// only the rate, never the depth or the channel count.
TSoundSampleRate Rate(int32_t Hz) { return {Hz, {{16, {{1, "Mono"}, {2, "Stereo"}}}}}; }

// None, a wave mode of two devices (the second without 44100 Hz) and the low-latency
// mode with the fake driver installed below.
TSoundModes Catalogue() {
  TGUID Fake;
  QuvaGUIDTools::StringToGUID(FakeClass, Fake);
  // The mode numbers 0, 16 and 18 differ from the list positions 0, 1 and 2, so a test that picks
  // position 1 and reads back 16 proves that the number was written. Number 17 must stay out of
  // the catalogue, because the loading test uses it as a mode that is gone.
  return {{0, "None", {{0, "Primary", TGUID{}, {Rate(44100)}}}},
          {16, "WaveOut", {{0, "Speakers", TGUID{}, {Rate(22050), Rate(44100)}}, {1, "USB", TGUID{}, {Rate(48000)}}}},
          {18, "ASIO", {{0, "Fake", Fake, {Rate(48000)}}}}};
}

// A driver whose device has no control panel.
class TPanelless : public Platform::TFakeAudioDriver {
public:
  using TFakeAudioDriver::TFakeAudioDriver;
  // The page is expected to treat this answer like a missing low-latency device and to show the
  // "must select" message, not the initialization error.
  int32_t ControlPanel() override { return Platform::AudioNotPresent; }
};

// Each test starts from the Speakers device at 44100 Hz, 16 bits, stereo, with freshly created
// pages. Tests reach the page through Controls and the fixture's Click, Pick and Move, then
// compare the global settings or the recorded screen.
class SettingsPage : public PageTestSupport::TPageFixture {
protected:
  void SetUp() override {
    TPageFixture::SetUp();
    // The catalogue, the MIDI devices and the output settings go in before the pages are created,
    // since the new controls fill their lists and selections from them.
    SystemInfo::SoundModes = Catalogue();
    // Port B stands at position 1 but has device index 3, which lets a test tell the two apart.
    SystemInfo::MIDIDevices = {{0, "Port A"}, {3, "Port B"}};
    Globals::OutputMode = 16;
    Globals::OutputDevice = 0;
    Globals::SampleRate = 44100;
    Globals::Bits = 16;
    Globals::Channels = 2;
    CreatePagesOnTheBaseScreen();
    Globals::Page = Pages::pgSettings;
  }
  // The tests change process-wide state, so it is put back here before the base fixture goes down.
  // The driver is uninstalled after every test, including those that never installed one.
  void TearDown() override {
    Dialog::Done();
    MainCore::Steps::DestroyPages();
    SystemInfo::Clear();
    Platform::UninstallAudioDriver(FakeClass);
    EngineFunctions::KeyboardLayout = EngineFunctions::klQWERTY;
    Globals::Fullscreen = false;
    TPageFixture::TearDown();
  }
  // Gives the caption of the topmost dialog, or an empty text when none is open; comparing with ""
  // therefore checks that no message appeared.
  std::string Message() { return Dialog::Count > 0 ? Dialog::Stack[Dialog::Count - 1].Box->Caption : ""; }
  // The factory runs after this function has returned, so it captures WithPanel and Setup by
  // value. Failures is handed to the fake driver and selects the steps that are to fail, such as
  // Platform::fafInit.
  void InstallFake(bool WithPanel, uint32_t Failures = 0) {
    Platform::TFakeAudioDriverSetup Setup;
    Setup.Failures = Failures;
    Platform::InstallAudioDriver({FakeClass, "Fake", "", [=]() -> std::unique_ptr<Platform::TAudioDriver> {
                                    if (WithPanel) return std::make_unique<Platform::TFakeAudioDriver>(Setup);
                                    return std::make_unique<TPanelless>(Setup);
                                  }});
  }
};

TEST_F(SettingsPage, SectionsShowOneAtATimeWithTheirLabels) {
  DrawPage();
  EXPECT_EQ(Globals::CurrentPageInfo.Title, "Settings (Shift-F5)");
  struct TCase {
    int32_t Column, Row;
    std::string Text;
  };
  // Column and Row count character cells. A text with leading blanks, such as the one at 43,31,
  // also checks that the cells before the words are empty.
  const TCase Sound[] = {{37, 17, "Sound"},      {4, 19, "Mode"},        {34, 19, "Sample Rate"},
                         {4, 21, "None"},        {4, 22, "WaveOut"},     {17, 21, "Speakers"},
                         {34, 22, "44100 Hz"},   {53, 22, "Stereo"},     {63, 24, "PolyphaseFIR"},
                         {43, 31, "   Resampling LUT"}, {40, 33, "Max. channels to mix"},
                         {52, 44, "ASIO Panel"}, {5, 48, "Save settings now"}, {30, 48, "Reg. file extensions"}};
  for (const TCase& Case : Sound)
    EXPECT_EQ(Recorder.Text(Case.Column, Case.Row, int32_t(Case.Text.size())), Case.Text) << Case.Text;
  EXPECT_EQ(Recorder.Cell(37, 17).Foreground, 3);
  EXPECT_TRUE(Controls.DeviceLists[0]->Visible);
  EXPECT_FALSE(Controls.MIDIDevice->Visible);

  Click(Controls.SectionButtons[PageSettings::scMIDIImport]);
  DrawPage();
  EXPECT_FALSE(Controls.DeviceLists[0]->Visible);
  EXPECT_TRUE(Controls.ImportScan->Visible);
  const TCase Import[] = {{34, 17, "MIDI Import"}, {9, 19, "ScanMode"}, {18, 19, "Normal"}, {5, 48, "Save settings now"}};
  for (const TCase& Case : Import)
    EXPECT_EQ(Recorder.Text(Case.Column, Case.Row, int32_t(Case.Text.size())), Case.Text) << Case.Text;
  // The Sound section's "Mode" stood in columns 4 to 7 of this row. The new section's "ScanMode"
  // only begins at column 9, so anything left of the old label would show here.
  EXPECT_NE(Recorder.Text(4, 19, 4), "Mode");
  EXPECT_TRUE(Controls.SectionButtons[PageSettings::scMIDIImport]->Pressed);
  EXPECT_FALSE(Controls.SectionButtons[PageSettings::scSound]->Pressed);
}

TEST_F(SettingsPage, ScreenRowsLineUpWithTheHeadingSeparators) {
  const std::string Row = PageSettings::ScreenRatioRow(16, 10, 640, 400, 80, 50);
  // The widths add up as 8 for the ratio, 2 for a separator, 11 for the pixels, 2 for a separator
  // and 9 for the characters, 32 in all. The separators thus sit at offsets 8 and 21.
  EXPECT_EQ(Row, " 16 : 10\x84\x83 640 x  400\x84\x83 80 x  50");
  EXPECT_EQ(Row.size(), 32u);
  // A text longer than the width comes back whole; padding never cuts it.
  EXPECT_EQ(PageSettings::PadLeft("12345", 3), "12345");
  // The list's rows follow the ratio table, the chosen one selected.
  ASSERT_EQ(Controls.ScreenList->Items.size(), Globals::ScreenRatios.size());
  EXPECT_EQ(Controls.ScreenList->Items[size_t(Globals::ScreenRatioIndex)], Row);
  EXPECT_EQ(Controls.ScreenList->ItemIndex, Globals::ScreenRatioIndex);
  Click(Controls.SectionButtons[PageSettings::scScreen]);
  DrawPage();
  // Heading, frame junction and first row meet in the same two column pairs.
  const int32_t Glyphs[3][2] = {{0x92, 0x91}, {0x95, 0x93}, {0x84, 0x83}};
  // Rows 19, 20 and 21 are the heading, the frame junction and the first list row. The list's text
  // starts at column 4, so the separators at offsets 8 and 21 fall on columns 12 and 25, each two
  // cells wide.
  for (int32_t Row = 0; Row < 3; ++Row)
    for (int32_t Left : {12, 25})
      for (int32_t Half = 0; Half < 2; ++Half)
        EXPECT_EQ(Recorder.Cell(Left + Half, 19 + Row).Glyph, Glyphs[Row][Half]) << Left + Half << "," << 19 + Row;
}

TEST_F(SettingsPage, LoadingWritesOnlyAnOutputDeviceOrRateThatIsGone) {
  // Resampling 12 with 48 points shows "Nearest" and stays until a Sound list changes.
  Globals::Resampling = 12;
  Globals::ResamplingPoints = 48;
  Globals::OutputDevice = 1; // USB: no 44100 Hz
  // Refresh loads the settings into the controls. The resampler has no matching entry and only
  // shows the first one, while the lost rate is written back to the setting.
  PageSettings::Refresh();
  EXPECT_EQ(Controls.Resampling->ItemIndex, 0);
  EXPECT_EQ(Globals::Resampling, 12);
  EXPECT_EQ(Globals::ResamplingPoints, 48);
  EXPECT_EQ(Globals::SampleRate, 48000) << "the rate that is gone is replaced at once";
  EXPECT_EQ(Controls.DeviceLists[DeviceCascade::lvSampleRate]->Items, (std::vector<std::string>{"48000 Hz"}));

  // A configured mode the catalogue lacks shows "None" and changes nothing.
  Globals::OutputMode = 17;
  // No device here offers 96000 Hz, yet the rate must survive: with the mode itself missing,
  // loading may not replace anything below it.
  Globals::SampleRate = 96000;
  PageSettings::Refresh();
  EXPECT_EQ(Controls.DeviceLists[DeviceCascade::lvMode]->ItemIndex, 0);
  EXPECT_EQ(Globals::OutputMode, 17);
  EXPECT_EQ(Globals::SampleRate, 96000);

  // Picking a list writes the cascade and the resampler.
  Pick(Controls.DeviceLists[DeviceCascade::lvMode], 1);
  EXPECT_EQ(Globals::OutputMode, 16);
  EXPECT_EQ(Globals::OutputDevice, 0);
  // "None" offered only 44100 Hz, so that text was showing. In the Speakers list it is the second
  // entry after 22050 Hz; keeping the position instead of the text would have given 22050.
  EXPECT_EQ(Globals::SampleRate, 44100) << "the rate text shown before is kept";
  // A pick in any Sound list stores what all of them show, so the 12 that loading left alone is
  // now overwritten by the displayed entry.
  EXPECT_EQ(Globals::Resampling, 0) << "Nearest, as shown";
  Pick(Controls.Resampling, 17);
  // One list entry carries both the method and its points: entry 17 writes 12 with 256 points, and
  // entry 13, picked in the saving test, writes 12 with 16.
  EXPECT_EQ(Globals::Resampling, 12);
  EXPECT_EQ(Globals::ResamplingPoints, 256);
}

// The depths config.ini keeps: every number its "bits" key is read as.
std::vector<int32_t> DepthsConfigKeeps() {
  const SettingsTable::TSetting* Bits = nullptr;
  for (const SettingsTable::TSetting& Row : Globals::Settings())
    if (Row.Section == "audiodevice" && Row.Key == "bits") Bits = &Row;
  std::vector<int32_t> Kept;
  // Without the settings row the result is empty, and the caller's comparison fails instead of a
  // null pointer being read.
  if (Bits == nullptr) return Kept;
  TINI Ini(Globals::ConfigFileName(), TINI::ReadOnly);
  for (int32_t Depth = 1; Depth <= 128; ++Depth) {
    Ini.WriteInteger("audiodevice", "bits", Depth);
    Globals::Bits = 16;
    SettingsTable::Read(Ini, *Bits);
    // A refused number shows by Bits holding something else after the read. For 25, whether Bits
    // stays at 16 or takes a fallback, it is not 25 and is not counted.
    if (Globals::Bits == Depth) Kept.push_back(Depth);
  }
  return Kept;
}

// Every depth config.ini keeps (33, 65 and 81: float output) is one the Bits list
// offers when the output plays it, and it stays while the other Sound lists change.
TEST_F(SettingsPage, EveryDepthConfigKeepsStaysWhenAnotherSoundListChanges) {
  const std::vector<int32_t> Depths = DepthsConfigKeeps();
  // This is an assertion rather than an expectation because the rounds below are built from the
  // list.
  ASSERT_EQ(Depths, (std::vector<int32_t>{8, 16, 24, 32, 33, 65, 81}));
  TSoundCatalogueSources Sources;
  Sources.WaveOutCount = [] { return 2; };
  Sources.WaveOutCaps = [](int32_t D, std::string& Name, uint32_t& Formats) {
    Name = D == 0 ? "Speakers" : "USB";
    Formats = D == 0 ? 0xFFFF : 0xAA00; // USB: stereo 8 and 16 bits at 44100 and 48000 Hz
    return true;
  };
  Sources.WideDepths = {24, 32, 33};
  // The built catalogue takes the place of the one from SetUp. The controls made there still show
  // the old lists, which is why each round creates them again.
  SystemInfo::BuildSoundModes(Sources);
  // The Bits list's items and the one it shows selected.
  const auto BitsList = [] { return Controls.DeviceLists[DeviceCascade::lvBits]; };
  // A list with nothing selected gives an empty text, so a lost selection fails the comparison
  // instead of indexing with -1.
  const auto ShownDepth = [&] {
    const TCustomListBox* List = BitsList();
    return List->ItemIndex < 0 ? std::string() : List->Items[size_t(List->ItemIndex)];
  };
  struct TStep {
    const char* What;
    DeviceCascade::TLevel Level;
    int32_t Index;
  };
  // The steps build on each other, and each index is a position in the list as the step before
  // left it. After mono is chosen, the change to USB, which plays stereo only, forces the channel
  // list to change while the depth must hold.
  const TStep Steps[] = {{"another rate", DeviceCascade::lvSampleRate, 3},
                         {"mono", DeviceCascade::lvChannels, 0},
                         {"another device", DeviceCascade::lvDevice, 1},
                         {"the silent output", DeviceCascade::lvMode, 0},
                         {"back to the wave output", DeviceCascade::lvMode, 1}};
  for (int32_t Depth : Depths) {
    SCOPED_TRACE(Depth);
    Globals::OutputMode = 16;
    Globals::OutputDevice = 0;
    Globals::SampleRate = 44100;
    Globals::Bits = Depth;
    Globals::Channels = 2;
    // Creating the controls anew loads the settings assigned above, as opening the page with this
    // stored depth would. BitsList looks the control up at each call because the old list is gone
    // after this.
    Pages::DestroyControls(Pages::pgSettings);
    Pages::CreateControls(Pages::pgSettings);
    std::vector<std::string> Offered;
    for (int32_t Kept : Depths) Offered.push_back(std::to_string(Kept));
    EXPECT_EQ(BitsList()->Items, Offered);
    EXPECT_EQ(ShownDepth(), std::to_string(Depth));
    for (const TStep& Step : Steps) {
      Pick(Controls.DeviceLists[Step.Level], Step.Index);
      // The stored setting and the displayed entry are checked separately, since either could move
      // without the other.
      EXPECT_EQ(Globals::Bits, Depth) << Step.What;
      EXPECT_EQ(ShownDepth(), std::to_string(Depth)) << Step.What;
    }
    // Picking a resampler stores the device lists too, so the depth could be lost here just as in
    // the steps above.
    Pick(Controls.Resampling, 5);
    EXPECT_EQ(Globals::Bits, Depth);
  }
}

// The background channel count: config.ini keeps what the song can make, and the slider
// covers that range, so a stored count shows as it is and a step down from it goes down.
TEST_F(SettingsPage, NNAChannelSliderCoversEveryCountConfigKeeps) {
  const SettingsTable::TSetting& Row = Globals::Setting(Globals::siMaxNNAChannels);
  EXPECT_EQ(Row.Least, 1);
  EXPECT_EQ(Row.Most, TEngineTrack::MaxBackgroundChannels);
  TCustomThumbbar* Slider = Controls.MaxNNAChannels;
  // If the slider's range were narrower than the setting's, a stored count outside it could not be
  // shown, and a key press would step from the wrong value.
  EXPECT_EQ(Slider->Min, Row.Least);
  EXPECT_EQ(Slider->Max, Row.Most);
  TINI Ini(Globals::ConfigFileName(), TINI::ReadOnly);
  struct TCase {
    int32_t Stored, AfterLeft;
  };
  // Each case steps down by one from the stored count, as 8 gives 7 and 256 gives 255. A count of
  // 1 is already the least and stays.
  for (const TCase& Case : {TCase{1, 1}, {2, 1}, {8, 7}, {16, 15}, {256, 255}}) {
    SCOPED_TRACE(Case.Stored);
    Ini.WriteInteger("audio", "maxnnachannels", Case.Stored);
    SettingsTable::Read(Ini, Row);
    ASSERT_EQ(Globals::MaxNNAChannels, Case.Stored);
    PageSettings::Refresh();
    EXPECT_EQ(Slider->Value, Case.Stored);
    // The key goes straight to the slider, so neither focus nor the visible section matters.
    Slider->HandleKey(KeyEvents::Press(Keys::KeyLeft), true);
    EXPECT_EQ(Globals::MaxNNAChannels, Case.AfterLeft);
  }
}

TEST_F(SettingsPage, ImportControlsWriteTheSettingAndTheSong) {
  Click(Controls.SectionButtons[PageSettings::scMIDIImport]);
  Click(Controls.ImportScan);
  EXPECT_TRUE(Globals::MIDIImportScan);
  EXPECT_TRUE(Track().MIDIImportScan);
  Click(Controls.ImportFullConvert);
  EXPECT_TRUE(Globals::MIDIImportFullConvert);
  EXPECT_TRUE(Track().MIDIImportFullConvert);
  // The second click checks that switching off reaches the song as well, not only switching on.
  Click(Controls.ImportFullConvert);
  EXPECT_FALSE(Track().MIDIImportFullConvert);
  Move(Controls.ImportRowsPerBeat, 8);
  Move(Controls.ImportPatternRows, 96);
  EXPECT_EQ(Globals::MIDIImportRowsPerBeat, 8);
  EXPECT_EQ(Track().MIDIImportRowsPerBeat, 8);
  EXPECT_EQ(Globals::MIDIImportPatternSize, 96);
  EXPECT_EQ(Track().MIDIImportPatternSize, 96);
}

// Settings are no song data: writing them, even the import settings copied into the
// song, leaves the song unmodified.
TEST_F(SettingsPage, SettingsLeaveTheSongUnmodified) {
  // The flag is cleared after the page has been set up, so only the changes below can set it.
  Track().Modified = false;
  Move(Controls.BufferCount, 7);
  Click(Controls.SectionButtons[PageSettings::scMIDIImport]);
  Click(Controls.ImportFullConvert);
  Move(Controls.ImportRowsPerBeat, 12);
  Click(Controls.SectionButtons[PageSettings::scKeyboard]);
  Pick(Controls.Keyboard, 2);
  // These three checks prove that the controls did write; otherwise an unmodified song would mean
  // nothing.
  EXPECT_EQ(Globals::BufferCount, 7);
  EXPECT_EQ(Track().MIDIImportRowsPerBeat, 12);
  EXPECT_EQ(Globals::KeyboardType, 2);
  EXPECT_FALSE(Track().Modified);
}

TEST_F(SettingsPage, OtherControlsWriteTheirSettings) {
  Click(Controls.SectionButtons[PageSettings::scMIDIInput]);
  EXPECT_EQ(Controls.MIDIDevice->Items, (std::vector<std::string>{"Port A", "Port B"}));
  Pick(Controls.MIDIDevice, 1);
  EXPECT_EQ(Globals::MIDIInDevice, 3) << "the entry's device index, not its position";
  Pick(Controls.MIDIDevice, 5);
  EXPECT_EQ(Globals::MIDIInDevice, 3) << "a position outside the list changes nothing";
  Click(Controls.MIDIVelocity);
  EXPECT_TRUE(Globals::MIDIInRecordVelocity);
  Move(Controls.MIDIPitchBendDepth, 24);
  EXPECT_EQ(Globals::MIDIInPitchBendDepth, 24);
  Pick(Controls.Keyboard, 2);
  // The pick changes the layout in use as well as the stored type. TearDown sets the layout back
  // to QWERTY for the tests that follow.
  EXPECT_EQ(EngineFunctions::KeyboardLayout, EngineFunctions::klAZERTY);
  EXPECT_EQ(Globals::KeyboardType, 2);
  Click(Controls.SectionButtons[PageSettings::scFiles]);
  Click(Controls.SaveDirCache);
  Click(Controls.ScanZIPArchives);
  EXPECT_TRUE(Globals::DirCacheSave);
  // Archive scanning starts switched on, so the single click turns it off; the same holds for
  // dithering below.
  EXPECT_FALSE(FormatChecker::DoCheckZIP);
  Click(Controls.SectionButtons[PageSettings::scSound]);
  Click(Controls.Dithering);
  Move(Controls.MaxChannelsToMix, 400);
  EXPECT_FALSE(Globals::Dithering);
  EXPECT_EQ(Globals::MaxChannelsToMix, 400);
}

// Each bound control shows its own setting and no other: one setting changed at a time,
// only its control follows on the page's refresh.
TEST_F(SettingsPage, EachBoundControlShowsItsOwnSetting) {
  struct TCase {
    TCustomControl* Control;
    std::function<void()> Change;
  };
  // Setting is a reference, so the returned function refers to the global itself and stays valid
  // after Flip has returned. Add works the same way.
  const auto Flip = [](bool& Setting) { return [&Setting] { Setting = !Setting; }; };
  const auto Add = [](int32_t& Setting) { return [&Setting] { Setting += 3; }; };
  // Every change must give a value that differs from the current one and lies within the control's
  // range, or the check that its control moved fails.
  const TCase Cases[] = {
      {Controls.Dithering, Flip(Globals::Dithering)},
      {Controls.MIDIEnabled, Flip(Globals::MIDIInEnabled)},
      {Controls.MIDINoteOff, Flip(Globals::MIDIInRecordNoteOff)},
      {Controls.MIDIVelocity, Flip(Globals::MIDIInRecordVelocity)},
      {Controls.MIDIDelay, Flip(Globals::MIDIInRecordDelay)},
      {Controls.MIDIPitchBend, Flip(Globals::MIDIInRecordPitchBend)},
      {Controls.SaveDirCache, Flip(Globals::DirCacheSave)},
      {Controls.ScanZIPArchives, [] { FormatChecker::DoCheckZIP = !FormatChecker::DoCheckZIP; }},
      {Controls.ImportScan, Flip(Globals::MIDIImportScan)},
      {Controls.ImportFullConvert, Flip(Globals::MIDIImportFullConvert)},
      {Controls.BufferCount, Add(Globals::BufferCount)},
      {Controls.BufferLength, Add(Globals::BufferLength)},
      {Controls.ResamplingLUT, [] { Globals::ResamplingLUT = 1; }},
      {Controls.MaxNNAChannels, Add(Globals::MaxNNAChannels)},
      {Controls.MaxChannelsToMix, Add(Globals::MaxChannelsToMix)},
      {Controls.MIDIPitchBendDepth, Add(Globals::MIDIInPitchBendDepth)},
      {Controls.ImportRowsPerBeat, Add(Globals::MIDIImportRowsPerBeat)},
      {Controls.ImportPatternRows, Add(Globals::MIDIImportPatternSize)},
  };
  // Whatever is neither kind of toggle is taken for a thumbbar without a check, so a case with
  // another type of control needs its own branch here first.
  const auto Shown = [](TCustomControl* Control) {
    if (auto* Toggle = dynamic_cast<TCustomToggle*>(Control)) return Toggle->Checked ? 1 : 0;
    if (auto* Multi = dynamic_cast<TCustomMultiToggle*>(Control)) return Multi->Value;
    return static_cast<TCustomThumbbar*>(Control)->Value;
  };
  const auto ShownAll = [&] {
    std::vector<int32_t> All;
    for (const TCase& C : Cases) All.push_back(Shown(C.Control));
    return All;
  };
  // The controls are brought in line with the settings first, so that the first comparison sees
  // only the first change.
  PageSettings::Refresh();
  for (size_t I = 0; I < std::size(Cases); ++I) {
    SCOPED_TRACE(I);
    std::vector<int32_t> Expected = ShownAll();
    Cases[I].Change();
    PageSettings::Refresh();
    const std::vector<int32_t> Now = ShownAll();
    EXPECT_NE(Now[I], Expected[I]);
    // The changed control's new value is accepted, and the whole row is then compared, so a second
    // control that moved along is caught. Changes are not undone between rounds; each round takes
    // its own starting values.
    Expected[I] = Now[I];
    EXPECT_EQ(Now, Expected);
  }
  // The loop flipped this checker switch, which is not one of the page's Globals, so it is set
  // back on by hand.
  FormatChecker::DoCheckZIP = true;
}

TEST_F(SettingsPage, PanelButtonOpensOnlyALowLatencyDevicesPanel) {
  struct TCase {
    const char* What;
    int32_t Mode;
    bool Install, WithPanel;
    uint32_t Failures;
    const char* Message;
  };
  // Mode is a position in the mode list: 1 is the wave output, 2 the low-latency one. Only a
  // driver that is present but fails to start gives the initialization error; the other refusals
  // share one message.
  const TCase Cases[] = {
      {"wave device", 1, true, true, 0, "You must select an ASIO device first!"},
      {"driver not installed", 2, false, true, 0, "You must select an ASIO device first!"},
      {"device without a panel", 2, true, false, 0, "You must select an ASIO device first!"},
      {"driver fails to start", 2, true, true, Platform::fafInit, "Error at ASIO initialization!"},
      {"panel opened", 2, true, true, 0, ""},
  };
  for (const TCase& Case : Cases) {
    // The driver of the previous round would otherwise still be registered, and the case without a
    // driver would find one.
    Platform::UninstallAudioDriver(FakeClass);
    if (Case.Install) InstallFake(Case.WithPanel, Case.Failures);
    Pick(Controls.DeviceLists[DeviceCascade::lvMode], Case.Mode);
    Click(Controls.ASIOPanel);
    EXPECT_EQ(Message(), Case.Message) << Case.What;
    // Closing the dialogs and starting afresh keeps an old caption from being read in the next
    // round; the last case expects no message at all.
    Dialog::Done();
    Dialog::Init();
  }
}

TEST_F(SettingsPage, ScreenApplySelectsTheRatioAndResetsTheWindowUnlessFullscreen) {
  Click(Controls.SectionButtons[PageSettings::scScreen]);
  // Picks a ratio that differs from the current one whatever that is, which needs at least two
  // entries in the table.
  const int32_t Other = Globals::ScreenRatioIndex == 0 ? 1 : 0;
  Pick(Controls.ScreenList, Other);
  EXPECT_EQ(Globals::ScreenRatioIndex, Other);
  Globals::Fullscreen = true;
  // This size stands for the fullscreen window. Applying must change the base size but leave 1920
  // by 1080 alone and give no status message.
  Globals::ScreenSize = {1920, 1080};
  Click(Controls.ApplyScreen);
  EXPECT_EQ(Globals::BaseScreenSize.Width, Globals::ScreenRatios[size_t(Other)].PixelWidth);
  EXPECT_EQ(Globals::ScreenSize.Width, 1920);
  EXPECT_EQ(Globals::StatusMessage, "");
  Globals::Fullscreen = false;
  // The same button outside fullscreen now also sets the window to the base size of the ratio
  // applied before, and reports it.
  Click(Controls.ApplyScreen);
  EXPECT_EQ(Globals::ScreenSize.Width, Globals::BaseScreenSize.Width);
  EXPECT_EQ(Globals::ScreenSize.Height, Globals::BaseScreenSize.Height);
  EXPECT_EQ(Globals::StatusMessage, "Size reseted");
}

TEST_F(SettingsPage, SaveSettingsNowWritesConfigIni) {
  Pick(Controls.Resampling, 13);
  Click(Controls.SectionButtons[PageSettings::scMIDIInput]);
  Click(Controls.MIDIEnabled);
  EXPECT_FALSE(QuvaUtils::FileExists(Globals::ConfigFileName())) << "a change alone writes nothing";
  Click(Controls.SaveSettings);
  // The file is opened only after the save, so the values come from what was written. The
  // fallbacks -1, false and 0 all differ from the expected values, so a missing key fails the
  // test.
  TINI Ini(Globals::ConfigFileName());
  EXPECT_EQ(Ini.ReadInteger("audiodevice", "resampling", -1), 12);
  EXPECT_EQ(Ini.ReadInteger("audiodevice", "resamplingpoints", -1), 16);
  EXPECT_TRUE(Ini.ReadBool("midiin", "enabled", false));
  EXPECT_EQ(Ini.ReadInteger("global", "configured", 0), 1);
}

} // namespace

} // namespace SettingsPageTest
