// The settings page: its sections and controls, the Sound section's linked lists, and
// what each control writes or applies.
#include "pages/settings/PageSettings.h"
#include "pages/settings/PageSettingsControls.h"

#include <array>

#include "foundation/EngineFunctions.h"
#include "foundation/QuvaGUIDTools.h"
#include "pages/settings/RegExt.h"
#include "platform/AudioDriver.h"
#include "playback/output/EngineSoundCatalogue.h"
#include "playback/output/OutputModes.h"
#include "shell/Globals.h"
#include "shell/controls/ControlBuilder.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomListBox.h"
#include "shell/controls/FieldBindings.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/MainCore.h"
#include "shell/core/SettingsTable.h"
#include "shell/core/SongEdit.h"
#include "shell/dialogs/Dialog.h"
#include "shell/screen/ScreenRatios.h"
#include "shell/screen/ScreenState.h"
#include "shell/screen/StatusLine.h"
#include "song/EngineTrack.h"

namespace PageSettings {

using DeviceCascade::TDeviceCascade;

std::unique_ptr<TDeviceCascade> Cascade;

namespace {

TControls C;

TCustomControlList* ControlList() { return Pages::ControlList(Pages::pgSettings); }

// --- Building the controls.

// Labels of the sections are cut at 55 columns.
TCustomText* Label(TControlBuilder& Build, int32_t X, int32_t Y, const char* Text) {
  return Build.Label({X, Y, Text, 55});
}

// Every section starts with its frame and its centred heading; the controls made after
// it belong to it.
void BeginSection(TControlBuilder& Build, TSection Section, const std::string& Heading) {
  Build.Group = &C.Sections[size_t(Section)];
  Build.Box({1, 15, 78, 32, 17, 2});
  Build.Label({1 + (78 - int32_t(Heading.size())) / 2, 17, Heading.c_str(), 55, 3, 2});
}

void CreateSectionButtons() {
  struct TButton {
    const char* Caption;
    int32_t X, Width;
  };
  static const TButton Buttons[SectionCount] = {{"Sound", 1, 8},    {"MIDI Input", 10, 13}, {"MIDI Import", 24, 14},
                                                {"Keyboard", 39, 11}, {"Files", 51, 8},     {"Screen", 60, 9}};
  TControlBuilder Tabs(*ControlList(), OnSectionClick);
  for (int32_t S = 0; S < SectionCount; ++S)
    C.SectionButtons[size_t(S)] = Tabs.GroupButton({Buttons[S].X, 12, Buttons[S].Width, 2}, Buttons[S].Caption, 1);
  C.SectionButtons[scSound]->Pressed = true;
}

void CreateSoundSection(TControlBuilder& Build) {
  BeginSection(Build, scSound, "Sound");
  struct TColumn {
    const char* Caption;
    int32_t X, Width;
  };
  static const TColumn Columns[DeviceCascade::LevelCount] = {
      {"Mode", 4, 11}, {"Device", 17, 15}, {"Sample Rate", 34, 11}, {"Bits", 47, 4}, {"Channels", 53, 8}};
  for (size_t L = 0; L < C.DeviceLists.size(); ++L) {
    Label(Build, Columns[L].X, 19, Columns[L].Caption);
    Build.Box({Columns[L].X - 1, 20, Columns[L].Width + 2, 10, 17, 0});
    C.DeviceLists[L] = Build.ListBox({Columns[L].X, 21, Columns[L].Width, 8});
  }
  Label(Build, 63, 19, "Resampling");
  Build.Box({62, 20, 15, 10, 17, 0});
  C.Resampling =
      Build.ListBox({63, 21, 13, 8}, {DeviceCascade::ResamplingNames.begin(), DeviceCascade::ResamplingNames.end()});
  Label(Build, 13, 31, "Dithering");
  Label(Build, 5, 32, "Number of buffers");
  Label(Build, 4, 33, "Buffer length (ms)");
  Build.Box({22, 30, 10, 5, 17, 0});
  C.Dithering = Build.Toggle({23, 31, 8});
  C.BufferCount = Build.Slider({23, 32, 8}, 1, 16);
  C.BufferLength = Build.Slider({23, 33, 8}, 1, 250);
  Label(Build, 43, 31, "   Resampling LUT");
  Label(Build, 43, 32, "Max. NNA channels");
  Label(Build, 40, 33, "Max. channels to mix");
  Build.Box({60, 30, 10, 5, 17, 0});
  C.ResamplingLUT = Build.Slider({61, 31, 8}, 0, 2);
  // The range config.ini keeps the count in: every count the file may hold shows as it is.
  const SettingsTable::TSetting& NNARow = Globals::Setting(Globals::siMaxNNAChannels);
  C.MaxNNAChannels = Build.Slider({61, 32, 8}, NNARow.Least, NNARow.Most);
  C.MaxChannelsToMix = Build.Slider({61, 33, 8}, 16, 512);
  // The low-latency output's panel, named as the Mode list names that output.
  const std::string PanelCaption = std::string(OutputModes::NameOf(OutputModes::omASIO)) + " Panel";
  C.ASIOPanel = Build.Button({50, 43, 13, 2}, PanelCaption);
  C.ApplySound = Build.Button({64, 43, 12, 2}, "Apply now");
}

void CreateMIDIInputSection(TControlBuilder& Build) {
  BeginSection(Build, scMIDIInput, "MIDI Input");
  Label(Build, 4, 19, "Device");
  Build.Box({3, 20, 74, 6, 17, 0});
  std::vector<std::string> Names;
  for (const TMIDIDevice& Device : SystemInfo::MIDIDevices) Names.push_back(Device.Name);
  C.MIDIDevice = Build.ListBox({4, 21, 72, 4}, std::move(Names));
  Build.Box({20, 26, 53, 8, 17, 0});
  Label(Build, 13, 27, "Enabled");
  Label(Build, 12, 28, "Note Off");
  Label(Build, 12, 29, "Velocity");
  Label(Build, 15, 30, "Delay");
  Label(Build, 10, 31, "Pitch Bend");
  Label(Build, 4, 32, "Pitch Bend Depth");
  C.MIDIEnabled = Build.Toggle({21, 27, 51});
  C.MIDINoteOff = Build.Toggle({21, 28, 51});
  C.MIDIVelocity = Build.Toggle({21, 29, 51});
  C.MIDIDelay = Build.Toggle({21, 30, 51});
  C.MIDIPitchBend = Build.Toggle({21, 31, 51});
  C.MIDIPitchBendDepth = Build.Slider({21, 32, 51}, 1, 256);
  C.ApplyMIDI = Build.Button({64, 43, 12, 2}, "Apply now");
}

void CreateMIDIImportSection(TControlBuilder& Build) {
  BeginSection(Build, scMIDIImport, "MIDI Import");
  Build.Box({17, 18, 16, 6, 17, 0});
  Label(Build, 9, 19, "ScanMode");
  Label(Build, 5, 20, "Full convert");
  Label(Build, 4, 21, "Rows per beat");
  Label(Build, 5, 22, "Pattern rows");
  C.ImportScan = Build.Selector({18, 19, 14}, {"Normal", "Exact"});
  C.ImportFullConvert = Build.Toggle({18, 20, 14});
  C.ImportRowsPerBeat = Build.Slider({18, 21, 14}, 0, 256);
  C.ImportPatternRows = Build.Slider({18, 22, 14}, 0, 256);
}

void CreateKeyboardAndFilesSections(TControlBuilder& Build) {
  BeginSection(Build, scKeyboard, "Keyboard");
  Build.Box({3, 18, 74, 27, 17, 0});
  C.Keyboard = Build.ListBox({4, 19, 72, 25}, {"QWERTY", "QWERTZ", "AZERTY"});
  BeginSection(Build, scFiles, "Files");
  Label(Build, 6, 19, "Save Dir Cache");
  Label(Build, 4, 20, "Scan ZIP Archives");
  Build.Box({20, 18, 5, 4, 17, 0});
  C.SaveDirCache = Build.Toggle({21, 19, 3});
  C.ScanZIPArchives = Build.Toggle({21, 20, 3});
}

void CreateScreenSection(TControlBuilder& Build) {
  BeginSection(Build, scScreen, "Screen");
  // Two vertical separators run through the heading, the frame and every row, in
  // columns 12-13 and 25-26, drawn by the font's line glyphs.
  Build.Label({6, 19, "Ratio \x92\x91 Resolution\x92\x91Text mode resolution", 76, 1});
  Build.Box({3, 20, 74, 23, 17, 0});
  const std::string Crossing = "\x95\x93" + std::string(11, '\x94') + "\x95\x93";
  Build.Label({12, 20, Crossing.c_str(), 76, 1});
  std::vector<std::string> Rows;
  for (const TScreenRatio& R : Globals::ScreenRatios)
    Rows.push_back(ScreenRatioRow(R.RatioWidth, R.RatioHeight, R.PixelWidth, R.PixelHeight, R.Columns, R.Rows));
  C.ScreenList = Build.ListBox({4, 21, 72, 21}, std::move(Rows));
  C.ScreenList->ItemIndex = Globals::ScreenRatioIndex;
  C.ApplyScreen = Build.Button({64, 43, 12, 2}, "Apply now");
}

// --- The Sound section's lists.

// The cascade's items and selections shown by the five lists.
void ShowCascade() {
  for (size_t L = 0; L < C.DeviceLists.size(); ++L) {
    TCustomListBox* List = C.DeviceLists[L];
    List->Items = Cascade->Lists[L].Items;
    List->ItemIndex = Cascade->Lists[L].Selection;
    List->TopIndex = 0;
    ListBoxDetail::ScrollIntoView(List->TopIndex, List->ItemIndex, List->Height);
  }
}

DeviceCascade::TDeviceSettings DeviceSettings() {
  return {Globals::OutputMode, Globals::OutputDevice, Globals::OutputDeviceGUID,
          Globals::SampleRate, Globals::Bits,         Globals::Channels};
}

// The chosen catalogue entries into the output settings, under the engine lock.
void StoreChosenDevice() {
  DeviceCascade::TDeviceSettings S = DeviceSettings();
  Cascade->Apply(S);
  Globals::OutputMode = S.Mode;
  Globals::OutputDevice = S.Device;
  Globals::OutputDeviceGUID = S.DeviceGUID;
  Globals::SampleRate = S.SampleRate;
  Globals::Bits = S.Bits;
  Globals::Channels = S.Channels;
}

// A list of the cascade picked another item; false for the other controls.
bool ChangeDevice(TCustomControl* Sender) {
  for (size_t L = 0; L < C.DeviceLists.size(); ++L)
    if (Sender == C.DeviceLists[L]) {
      Cascade->Select(DeviceCascade::TLevel(L), C.DeviceLists[L]->ItemIndex);
      ShowCascade();
      ApplyDeviceSelection();
      return true;
    }
  if (Sender != C.Resampling) return false;
  ApplyDeviceSelection();
  return true;
}

// --- The other settings.

// The program's settings as the object of the page's rows: they live in the globals.
struct TProgramSettings {};

TProgramSettings* Settings() {
  static TProgramSettings Program;
  return &Program;
}

using TSettingRow = TFieldBinding<TProgramSettings>;

// The MIDI import settings are copied into the current song as well: its importer
// reads them (the rows write under the engine lock).
void CopyImportIntoSong() {
  if (Globals::Track == nullptr) return;
  TEngineTrack& Track = *Globals::Track;
  Track.MIDIImportScan = Globals::MIDIImportScan;
  Track.MIDIImportFullConvert = Globals::MIDIImportFullConvert;
  Track.MIDIImportRowsPerBeat = Globals::MIDIImportRowsPerBeat;
  Track.MIDIImportPatternSize = Globals::MIDIImportPatternSize;
}

// A control bound to a row of the settings table, which names the variable; the MIDI
// import's rows (CopiedIntoSong) are copied into the song as well.
template <Globals::TSettingId Id, bool CopiedIntoSong = false> TSettingRow TableRow(TCustomControl* Control) {
  return {Control,
          [](const TProgramSettings&) -> TBoundValue { return SettingsTable::Value(Globals::Setting(Id)); },
          [](TProgramSettings&, const TBoundValue& V) {
            SettingsTable::SetValue(Globals::Setting(Id), FieldBindings::Number(V));
            if constexpr (CopiedIntoSong) CopyImportIntoSong();
          }};
}

// The row of the MIDI device list: the device's row (the first when it is not listed);
// a row outside the list chooses nothing.
int32_t ListedMIDIDevice() {
  for (size_t I = 0; I < SystemInfo::MIDIDevices.size(); ++I)
    if (SystemInfo::MIDIDevices[I].Index == Globals::MIDIInDevice) return int32_t(I);
  return 0;
}

// Every setting the page shows, each in one row.
std::array<TSettingRow, 21> SettingRows() {
  return {{
      TableRow<Globals::siDithering>(C.Dithering),
      TableRow<Globals::siMIDIInEnabled>(C.MIDIEnabled),
      TableRow<Globals::siMIDIInRecordNoteOff>(C.MIDINoteOff),
      TableRow<Globals::siMIDIInRecordVelocity>(C.MIDIVelocity),
      TableRow<Globals::siMIDIInRecordDelay>(C.MIDIDelay),
      TableRow<Globals::siMIDIInRecordPitchBend>(C.MIDIPitchBend),
      TableRow<Globals::siDirCacheSave>(C.SaveDirCache),
      // The recogniser's own switch: the browsers' check threads read it.
      TableRow<Globals::siDoCheckZIP>(C.ScanZIPArchives),
      TableRow<Globals::siBufferCount>(C.BufferCount),
      TableRow<Globals::siBufferLength>(C.BufferLength),
      TableRow<Globals::siResamplingLUT>(C.ResamplingLUT),
      TableRow<Globals::siMaxNNAChannels>(C.MaxNNAChannels),
      TableRow<Globals::siMaxChannelsToMix>(C.MaxChannelsToMix),
      TableRow<Globals::siMIDIInPitchBendDepth>(C.MIDIPitchBendDepth),
      {C.ScreenList, [](const TProgramSettings&) -> TBoundValue { return Globals::ScreenRatioIndex; },
       [](TProgramSettings&, const TBoundValue& V) { Globals::ScreenRatioIndex = FieldBindings::Number(V); }},
      {C.MIDIDevice, [](const TProgramSettings&) -> TBoundValue { return ListedMIDIDevice(); },
       [](TProgramSettings&, const TBoundValue& V) {
         const int32_t I = FieldBindings::Number(V);
         if (I >= 0 && size_t(I) < SystemInfo::MIDIDevices.size())
           Globals::MIDIInDevice = SystemInfo::MIDIDevices[size_t(I)].Index;
       }},
      {C.Keyboard, [](const TProgramSettings&) -> TBoundValue { return EngineFunctions::KeyboardLayout; },
       [](TProgramSettings&, const TBoundValue& V) {
         EngineFunctions::KeyboardLayout = Globals::KeyboardType = FieldBindings::Number(V);
       }},
      TableRow<Globals::siMIDIImportScan, true>(C.ImportScan),
      TableRow<Globals::siMIDIImportFullConvert, true>(C.ImportFullConvert),
      TableRow<Globals::siMIDIImportRowsPerBeat, true>(C.ImportRowsPerBeat),
      TableRow<Globals::siMIDIImportPatternSize, true>(C.ImportPatternRows),
  }};
}

// A setting's control changed: its row writes it (settings are no song data).
bool ChangeSetting(TCustomControl* Sender) {
  const auto Rows = SettingRows();
  return FieldBindings::Apply<TProgramSettings>(Rows, Sender, Settings, false).Bound;
}

// The chosen ratio now; the window, unless it fills the screen, takes its base size.
void ApplyScreenRatio() {
  const int32_t I = Globals::ScreenRatioIndex;
  if (I < 0 || size_t(I) >= Globals::ScreenRatios.size()) return;
  const TScreenRatio& R = Globals::ScreenRatios[size_t(I)];
  Globals::SelectScreenRatio(R.RatioWidth, R.RatioHeight);
  if (Globals::Fullscreen) return;
  MainCore::ResetWindowSize();
}

bool PressButton(TCustomControl* Sender) {
  if (Sender == C.ASIOPanel) {
    OpenASIOPanel();
  } else if (Sender == C.ApplySound) {
    MainCore::ReinitSound(false);
  } else if (Sender == C.ApplyMIDI) {
    SongEdit::UnderEngineLock([] {
      UnitWin32Core::CloseMIDIInput();
      UnitWin32Core::OpenMIDIInput();
    });
  } else if (Sender == C.ApplyScreen) {
    ApplyScreenRatio();
  } else if (Sender == C.SaveSettings) {
    Globals::SaveConfig();
  } else if (Sender == C.RegisterExtensions) {
    if (!RegExt::RegisterFileExtensions())
      Dialog::ShowMessage("Program path is not UTF-8: file types cannot be registered.");
  } else {
    return false;
  }
  return true;
}

void RefreshSound() {
  if (Cascade->Load(DeviceSettings()).DeviceOrRateGone()) {
    // A device or rate that is gone is replaced by what the lists fell back to.
    SongEdit::UnderEngineLock(StoreChosenDevice);
  }
  ShowCascade();
  C.Resampling->ItemIndex = DeviceCascade::IndexOfResampling(Globals::Resampling, Globals::ResamplingPoints);
  ListBoxDetail::ScrollIntoView(C.Resampling->TopIndex, C.Resampling->ItemIndex, C.Resampling->Height);
}

void RefreshOthers() {
  const auto Rows = SettingRows();
  FieldBindings::ShowAll<TProgramSettings>(Rows, *Settings());
  ListBoxDetail::ScrollIntoView(C.ScreenList->TopIndex, C.ScreenList->ItemIndex, C.ScreenList->Height);
}

} // namespace

std::string PadLeft(const std::string& Text, int32_t Width) {
  return int32_t(Text.size()) >= Width ? Text : std::string(size_t(Width) - Text.size(), ' ') + Text;
}

std::string ScreenRatioRow(int32_t RatioWidth, int32_t RatioHeight, int32_t PixelWidth, int32_t PixelHeight,
                           int32_t Columns, int32_t Rows) {
  const auto Padded = [](int32_t Value, int32_t Width) { return PadLeft(std::to_string(Value), Width); };
  const char* const Separator = "\x84\x83";
  std::string Row = " ";
  Row.append(Padded(RatioWidth, 2)).append(" : ").append(Padded(RatioHeight, 2)).append(Separator);
  Row.append(Padded(PixelWidth, 4)).append(" x ").append(Padded(PixelHeight, 4)).append(Separator);
  return Row.append(Padded(Columns, 3)).append(" x ").append(Padded(Rows, 3));
}

namespace {

void CreateControls() {
  C = TControls{};
  Cascade = std::make_unique<TDeviceCascade>(SystemInfo::SoundModes);
  CreateSectionButtons();
  TControlBuilder Build(*ControlList(), OnControlChange);
  CreateSoundSection(Build);
  CreateMIDIInputSection(Build);
  CreateMIDIImportSection(Build);
  CreateKeyboardAndFilesSections(Build);
  CreateScreenSection(Build);
  // Below the sections' frames, whichever section shows.
  Build.Group = nullptr;
  C.SaveSettings = Build.Button({1, 47, 25, 2}, "Save settings now");
  C.SaveSettings->TextOffset = 4;
  C.RegisterExtensions = Build.Button({27, 47, 25, 2}, "Reg. file extensions");
  C.RegisterExtensions->TextOffset = 3;
  Refresh();
}

void DestroyControls() { C = TControls{}; }

} // namespace

TControls& Controls() { return C; }

void Refresh() {
  if (C.SaveSettings == nullptr) return;
  RefreshSound();
  RefreshOthers();
  UpdateSections();
  Globals::Redraw = true;
}

void UpdateSections() {
  for (size_t S = 0; S < C.Sections.size(); ++S) {
    const bool Shown = C.SectionButtons[S]->Pressed;
    for (TCustomControl* Control : C.Sections[S]) Control->Visible = Shown;
  }
}

void OnSectionClick(TCustomControl*) {
  UpdateSections();
  Globals::Redraw = true;
}

void OnControlChange(TCustomControl* Sender) {
  if (ChangeDevice(Sender) || ChangeSetting(Sender) || PressButton(Sender))
    Globals::Redraw = true;
}

void ApplyDeviceSelection() {
  SongEdit::UnderEngineLock([] {
    StoreChosenDevice();
    DeviceCascade::ResamplingOfIndex(C.Resampling->ItemIndex, Globals::Resampling, Globals::ResamplingPoints);
  });
}

void OpenASIOPanel() {
  // The low-latency output (a JACK client here) opens its device's panel; a device
  // without one is answered like a device of another mode.
  bool Opened = false, Failed = false;
  SongEdit::UnderEngineLock([&] {
    const TSoundDevice* Device = Cascade->ChosenDevice();
    if (!Cascade->Valid(DeviceCascade::lvChannels) || Cascade->ChosenModeId() != OutputModes::omASIO ||
        Device == nullptr)
      return;
    if (auto Driver = Platform::CreateAudioDriver(QuvaGUIDTools::GUIDToString(Device->GUID))) {
      if (Driver->Init(nullptr) == 1)
        Opened = Driver->ControlPanel() == Platform::AudioOK;
      else
        Failed = true;
    }
  });
  if (Failed)
    Dialog::ShowMessage("Error at ASIO initialization!");
  else if (!Opened)
    Dialog::ShowMessage("You must select an ASIO device first!");
}

const Pages::TPageRecord Record = {.Number = Pages::pgSettings,
                                   .Title = "Settings (Shift-F5)",
                                   .CreateControls = CreateControls,
                                   .DestroyControls = DestroyControls,
                                   .Refresh = Refresh};

} // namespace PageSettings
