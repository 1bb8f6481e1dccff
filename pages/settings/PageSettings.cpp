// The settings page: its sections and controls, the Sound section's linked lists, and
// what each control writes or applies.
#include "pages/settings/PageSettings.h"
#include "pages/settings/PageSettingsControls.h"

#include "foundation/EngineFunctions.h"
#include "foundation/QuvaGUIDTools.h"
#include "pages/settings/RegExt.h"
#include "platform/AudioDriver.h"
#include "playback/output/EngineSoundCatalogue.h"
#include "playback/output/OutputModes.h"
#include "shell/Globals.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomListBox.h"
#include "shell/controls/FieldBindings.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/MainCore.h"
#include "shell/core/SettingsTable.h"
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

// The section whose controls are being made.
int32_t Building = scSound;

// --- Building the controls.

// A control of the section being built, changing its setting through OnControlChange.
template <class TControl>
TControl* Make(int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  auto* Control = new TControl(ControlList());
  Control->X = X;
  Control->Y = Y;
  Control->Width = Width;
  Control->Height = Height;
  Control->OnChange = OnControlChange;
  C.Sections[size_t(Building)].push_back(Control);
  return Control;
}

TCustomListBox* MakeList(int32_t X, int32_t Y, int32_t Width, int32_t Height, std::vector<std::string> Items = {}) {
  auto* List = Make<TCustomListBox>(X, Y, Width, Height);
  List->Items = std::move(Items);
  return List;
}

TCustomToggle* MakeToggle(int32_t X, int32_t Y, int32_t Width) { return Make<TCustomToggle>(X, Y, Width, 1); }

TCustomThumbbar* MakeThumbbar(int32_t X, int32_t Y, int32_t Width, int32_t Min, int32_t Max) {
  auto* Bar = Make<TCustomThumbbar>(X, Y, Width, 1);
  Bar->Min = Min;
  Bar->Max = Max;
  return Bar;
}

TCustomButton* MakeButton(int32_t X, int32_t Y, int32_t Width, const char* Caption) {
  TCustomButton* Button = CustomControls::CreateButton(ControlList(), X, Y, Width, 2, Caption, OnControlChange);
  C.Sections[size_t(Building)].push_back(Button);
  return Button;
}

// Labels and inner boxes of the section being built.
void Label(int32_t X, int32_t Y, const char* Text) {
  C.Sections[size_t(Building)].push_back(CustomControls::CreateText(ControlList(), X, Y, 55, Text, 0, 2));
}
void Box(int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  C.Sections[size_t(Building)].push_back(CustomControls::CreateBox(ControlList(), X, Y, Width, Height, 17, 0));
}
void Row(int32_t X, int32_t Y, const std::string& Text) {
  C.Sections[size_t(Building)].push_back(CustomControls::CreateText(ControlList(), X, Y, 76, Text, 1, 2));
}

// Every section starts with its frame and its centred heading.
void BeginSection(TSection Section, const std::string& Heading) {
  Building = Section;
  C.Sections[size_t(Section)].push_back(CustomControls::CreateBox(ControlList(), 1, 15, 78, 32, 17, 2));
  C.Sections[size_t(Section)].push_back(CustomControls::CreateText(
      ControlList(), 1 + (78 - int32_t(Heading.size())) / 2, 17, 55, Heading, 3, 2));
}

void CreateSectionButtons() {
  struct TButton {
    const char* Caption;
    int32_t X, Width;
  };
  static const TButton Buttons[SectionCount] = {{"Sound", 1, 8},    {"MIDI Input", 10, 13}, {"MIDI Import", 24, 14},
                                                {"Keyboard", 39, 11}, {"Files", 51, 8},     {"Screen", 60, 9}};
  for (int32_t S = 0; S < SectionCount; ++S) {
    auto* Button = new TCustomToggleButton(ControlList());
    Button->X = Buttons[S].X;
    Button->Y = 12;
    Button->Width = Buttons[S].Width;
    Button->Height = 2;
    Button->Caption = Buttons[S].Caption;
    Button->Group = 1;
    Button->OnChange = OnSectionClick;
    C.SectionButtons[size_t(S)] = Button;
  }
  C.SectionButtons[scSound]->Pressed = true;
}

void CreateSoundSection() {
  BeginSection(scSound, "Sound");
  struct TColumn {
    const char* Caption;
    int32_t X, Width;
  };
  static const TColumn Columns[DeviceCascade::LevelCount] = {
      {"Mode", 4, 11}, {"Device", 17, 15}, {"Sample Rate", 34, 11}, {"Bits", 47, 4}, {"Channels", 53, 8}};
  for (size_t L = 0; L < C.DeviceLists.size(); ++L) {
    Label(Columns[L].X, 19, Columns[L].Caption);
    Box(Columns[L].X - 1, 20, Columns[L].Width + 2, 10);
    C.DeviceLists[L] = MakeList(Columns[L].X, 21, Columns[L].Width, 8);
  }
  Label(63, 19, "Resampling");
  Box(62, 20, 15, 10);
  C.Resampling = MakeList(63, 21, 13, 8, {DeviceCascade::ResamplingNames.begin(), DeviceCascade::ResamplingNames.end()});
  Label(13, 31, "Dithering");
  Label(5, 32, "Number of buffers");
  Label(4, 33, "Buffer length (ms)");
  Box(22, 30, 10, 5);
  C.Dithering = MakeToggle(23, 31, 8);
  C.BufferCount = MakeThumbbar(23, 32, 8, 1, 16);
  C.BufferLength = MakeThumbbar(23, 33, 8, 1, 250);
  Label(43, 31, "   Resampling LUT");
  Label(43, 32, "Max. NNA channels");
  Label(40, 33, "Max. channels to mix");
  Box(60, 30, 10, 5);
  C.ResamplingLUT = MakeThumbbar(61, 31, 8, 0, 2);
  C.MaxNNAChannels = MakeThumbbar(61, 32, 8, 16, 256);
  C.MaxChannelsToMix = MakeThumbbar(61, 33, 8, 16, 512);
  // The low-latency output's panel, named as the Mode list names that output.
  const std::string PanelCaption = std::string(OutputModes::NameOf(OutputModes::omASIO)) + " Panel";
  C.ASIOPanel = MakeButton(50, 43, 13, PanelCaption.c_str());
  C.ApplySound = MakeButton(64, 43, 12, "Apply now");
}

void CreateMIDIInputSection() {
  BeginSection(scMIDIInput, "MIDI Input");
  Label(4, 19, "Device");
  Box(3, 20, 74, 6);
  std::vector<std::string> Names;
  for (const TMIDIDevice& Device : SystemInfo::MIDIDevices) Names.push_back(Device.Name);
  C.MIDIDevice = MakeList(4, 21, 72, 4, std::move(Names));
  Box(20, 26, 53, 8);
  Label(13, 27, "Enabled");
  Label(12, 28, "Note Off");
  Label(12, 29, "Velocity");
  Label(15, 30, "Delay");
  Label(10, 31, "Pitch Bend");
  Label(4, 32, "Pitch Bend Depth");
  C.MIDIEnabled = MakeToggle(21, 27, 51);
  C.MIDINoteOff = MakeToggle(21, 28, 51);
  C.MIDIVelocity = MakeToggle(21, 29, 51);
  C.MIDIDelay = MakeToggle(21, 30, 51);
  C.MIDIPitchBend = MakeToggle(21, 31, 51);
  C.MIDIPitchBendDepth = MakeThumbbar(21, 32, 51, 1, 256);
  C.ApplyMIDI = MakeButton(64, 43, 12, "Apply now");
}

void CreateMIDIImportSection() {
  BeginSection(scMIDIImport, "MIDI Import");
  Box(17, 18, 16, 6);
  Label(9, 19, "ScanMode");
  Label(5, 20, "Full convert");
  Label(4, 21, "Rows per beat");
  Label(5, 22, "Pattern rows");
  C.ImportScan = Make<TCustomMultiToggle>(18, 19, 14, 1);
  C.ImportScan->Min = 0;
  C.ImportScan->Max = 1;
  C.ImportScan->Items = {"Normal", "Exact"};
  C.ImportFullConvert = MakeToggle(18, 20, 14);
  C.ImportRowsPerBeat = MakeThumbbar(18, 21, 14, 0, 256);
  C.ImportPatternRows = MakeThumbbar(18, 22, 14, 0, 256);
}

void CreateKeyboardAndFilesSections() {
  BeginSection(scKeyboard, "Keyboard");
  Box(3, 18, 74, 27);
  C.Keyboard = MakeList(4, 19, 72, 25, {"QWERTY", "QWERTZ", "AZERTY"});
  BeginSection(scFiles, "Files");
  Label(6, 19, "Save Dir Cache");
  Label(4, 20, "Scan ZIP Archives");
  Box(20, 18, 5, 4);
  C.SaveDirCache = MakeToggle(21, 19, 3);
  C.ScanZIPArchives = MakeToggle(21, 20, 3);
}

void CreateScreenSection() {
  BeginSection(scScreen, "Screen");
  // Two vertical separators run through the heading, the frame and every row, in
  // columns 12-13 and 25-26, drawn by the font's line glyphs.
  Row(6, 19, "Ratio \x92\x91 Resolution\x92\x91Text mode resolution");
  Box(3, 20, 74, 23);
  Row(12, 20, "\x95\x93" + std::string(11, '\x94') + "\x95\x93");
  std::vector<std::string> Rows;
  for (const TScreenRatio& R : Globals::ScreenRatios)
    Rows.push_back(ScreenRatioRow(R.RatioWidth, R.RatioHeight, R.PixelWidth, R.PixelHeight, R.Columns, R.Rows));
  C.ScreenList = MakeList(4, 21, 72, 21, std::move(Rows));
  C.ScreenList->ItemIndex = Globals::ScreenRatioIndex;
  C.ApplyScreen = MakeButton(64, 43, 12, "Apply now");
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

// The controls that show one settings row each and change nothing else (the MIDI
// import's are copied into the song as well).
struct TBinding {
  TCustomControl* Control;
  Globals::TSettingId Setting;
};
std::array<TBinding, 18> Bindings() {
  return {{{C.Dithering, Globals::siDithering},
           {C.MIDIEnabled, Globals::siMIDIInEnabled},
           {C.MIDINoteOff, Globals::siMIDIInRecordNoteOff},
           {C.MIDIVelocity, Globals::siMIDIInRecordVelocity},
           {C.MIDIDelay, Globals::siMIDIInRecordDelay},
           {C.MIDIPitchBend, Globals::siMIDIInRecordPitchBend},
           {C.SaveDirCache, Globals::siDirCacheSave},
           // The recogniser's own switch: the browsers' check threads read it.
           {C.ScanZIPArchives, Globals::siDoCheckZIP},
           {C.BufferCount, Globals::siBufferCount},
           {C.BufferLength, Globals::siBufferLength},
           {C.ResamplingLUT, Globals::siResamplingLUT},
           {C.MaxNNAChannels, Globals::siMaxNNAChannels},
           {C.MaxChannelsToMix, Globals::siMaxChannelsToMix},
           {C.MIDIPitchBendDepth, Globals::siMIDIInPitchBendDepth},
           {C.ImportScan, Globals::siMIDIImportScan},
           {C.ImportFullConvert, Globals::siMIDIImportFullConvert},
           {C.ImportRowsPerBeat, Globals::siMIDIImportRowsPerBeat},
           {C.ImportPatternRows, Globals::siMIDIImportPatternSize}}};
}

// The MIDI import settings, copied into the current song as well: its importer reads them.
void CopyImportSettingsToSong() {
  if (Globals::Track == nullptr) return;
  TEngineTrack& Track = *Globals::Track;
  Globals::LockSound();
  Track.MIDIImportScan = Globals::MIDIImportScan;
  Track.MIDIImportFullConvert = Globals::MIDIImportFullConvert;
  Track.MIDIImportRowsPerBeat = Globals::MIDIImportRowsPerBeat;
  Track.MIDIImportPatternSize = Globals::MIDIImportPatternSize;
  Globals::UnlockSound();
}

bool ChangeBoundSetting(TCustomControl* Sender) {
  for (const TBinding& Binding : Bindings())
    if (Sender == Binding.Control) {
      const int32_t Value = FieldBindings::Number(FieldBindings::ValueOf(*Binding.Control));
      SettingsTable::SetValue(Globals::Setting(Binding.Setting), Value);
      if (Sender == C.ImportScan || Sender == C.ImportFullConvert || Sender == C.ImportRowsPerBeat ||
          Sender == C.ImportPatternRows)
        CopyImportSettingsToSong();
      return true;
    }
  return false;
}

bool ChangeSetting(TCustomControl* Sender) {
  if (ChangeBoundSetting(Sender)) return true;
  if (Sender == C.MIDIDevice) {
    const int32_t I = C.MIDIDevice->ItemIndex;
    if (I >= 0 && size_t(I) < SystemInfo::MIDIDevices.size()) Globals::MIDIInDevice = SystemInfo::MIDIDevices[size_t(I)].Index;
  } else if (Sender == C.Keyboard) {
    EngineFunctions::KeyboardLayout = Globals::KeyboardType = C.Keyboard->ItemIndex;
  } else if (Sender == C.ScreenList) {
    Globals::ScreenRatioIndex = C.ScreenList->ItemIndex;
  } else {
    return false;
  }
  return true;
}

// The chosen ratio now; the window, unless it fills the screen, takes its base size.
void ApplyScreenRatio() {
  const int32_t I = Globals::ScreenRatioIndex;
  if (I < 0 || size_t(I) >= Globals::ScreenRatios.size()) return;
  const TScreenRatio& R = Globals::ScreenRatios[size_t(I)];
  Globals::SelectScreenRatio(R.RatioWidth, R.RatioHeight);
  if (Globals::Fullscreen) return;
  Globals::ScreenSize = Globals::BaseScreenSize;
  UnitWin32Core::ResetWindowSize();
  Globals::ShowStatusMessage("Size reseted", 1000);
}

bool PressButton(TCustomControl* Sender) {
  if (Sender == C.ASIOPanel) {
    OpenASIOPanel();
  } else if (Sender == C.ApplySound) {
    MainCore::ReinitSound(false);
  } else if (Sender == C.ApplyMIDI) {
    Globals::LockSound();
    UnitWin32Core::CloseMIDIInput();
    UnitWin32Core::OpenMIDIInput();
    Globals::UnlockSound();
  } else if (Sender == C.ApplyScreen) {
    ApplyScreenRatio();
  } else if (Sender == C.SaveSettings) {
    Globals::SaveConfig();
  } else if (Sender == C.RegisterExtensions) {
    RegExt::RegisterFileExtensions();
  } else {
    return false;
  }
  return true;
}

// The selection of a list: the first item whose entry Matches, else the first item.
template <class TEntries, class TMatch>
void SelectFirst(TCustomListBox* List, const TEntries& Entries, TMatch Matches) {
  List->ItemIndex = 0;
  for (size_t I = 0; I < Entries.size(); ++I)
    if (Matches(Entries[I])) {
      List->ItemIndex = int32_t(I);
      break;
    }
}

void RefreshSound() {
  if (Cascade->Load(DeviceSettings()).DeviceOrRateGone()) {
    // A device or rate that is gone is replaced by what the lists fell back to.
    Globals::LockSound();
    StoreChosenDevice();
    Globals::UnlockSound();
  }
  ShowCascade();
  C.Resampling->ItemIndex = DeviceCascade::IndexOfResampling(Globals::Resampling, Globals::ResamplingPoints);
  ListBoxDetail::ScrollIntoView(C.Resampling->TopIndex, C.Resampling->ItemIndex, C.Resampling->Height);
}

void RefreshOthers() {
  for (const TBinding& Binding : Bindings())
    FieldBindings::Show(*Binding.Control, SettingsTable::Value(Globals::Setting(Binding.Setting)));
  SelectFirst(C.MIDIDevice, SystemInfo::MIDIDevices,
              [](const TMIDIDevice& Device) { return Device.Index == Globals::MIDIInDevice; });
  C.Keyboard->ItemIndex = EngineFunctions::KeyboardLayout;
  C.ScreenList->ItemIndex = Globals::ScreenRatioIndex;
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
  CreateSoundSection();
  CreateMIDIInputSection();
  CreateMIDIImportSection();
  CreateKeyboardAndFilesSections();
  CreateScreenSection();
  // Below the sections' frames, whichever section shows.
  C.SaveSettings =
      CustomControls::CreateButton(ControlList(), 1, 47, 25, 2, "Save settings now", OnControlChange, 4);
  C.RegisterExtensions =
      CustomControls::CreateButton(ControlList(), 27, 47, 25, 2, "Reg. file extensions", OnControlChange, 3);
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
  Globals::LockSound();
  StoreChosenDevice();
  DeviceCascade::ResamplingOfIndex(C.Resampling->ItemIndex, Globals::Resampling, Globals::ResamplingPoints);
  Globals::UnlockSound();
}

void OpenASIOPanel() {
  // The low-latency output (a JACK client here) opens its device's panel; a device
  // without one is answered like a device of another mode.
  bool Opened = false, Failed = false;
  Globals::LockSound();
  const TSoundDevice* Device = Cascade->ChosenDevice();
  if (Cascade->Valid(DeviceCascade::lvChannels) && Cascade->ChosenModeId() == OutputModes::omASIO && Device != nullptr) {
    if (auto Driver = Platform::CreateAudioDriver(QuvaGUIDTools::GUIDToString(Device->GUID))) {
      if (Driver->Init(nullptr) == 1)
        Opened = Driver->ControlPanel() == Platform::AudioOK;
      else
        Failed = true;
    }
  }
  Globals::UnlockSound();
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
