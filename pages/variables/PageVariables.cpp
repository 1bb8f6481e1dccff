#include "pages/variables/PageVariables.h"
#include "pages/variables/PageVariablesControls.h"

#include <array>
#include <exception>

#include "foundation/INI.h"
#include "foundation/QuvaUtils.h"
#include "pages/help/PageHelp.h"
#include "shell/Globals.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/MainCore.h"
#include "shell/core/SettingsTable.h"
#include "shell/dialogs/Dialog.h"
#include "shell/screen/ScreenState.h"

namespace PageVariables {

TEngineTrackType TargetFormat = ettNone;

namespace {

TControls C;

TCustomControlList* ControlList() { return Pages::ControlList(Pages::pgVariables); }

// --- Building the controls.

void Place(TCustomControl* Control, int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  Control->X = X;
  Control->Y = Y;
  Control->Width = Width;
  Control->Height = Height;
  Control->OnChange = OnControlChange;
}

TCustomEdit* MakeEdit(int32_t X, int32_t Y, int32_t Width) {
  auto* Edit = new TCustomEdit(ControlList());
  Place(Edit, X, Y, Width, 1);
  return Edit;
}

TCustomThumbbar* MakeThumbbar(int32_t X, int32_t Y, int32_t Width, int32_t Min, int32_t Max, int32_t Value) {
  auto* Bar = new TCustomThumbbar(ControlList());
  Place(Bar, X, Y, Width, 1);
  Bar->Min = Min;
  Bar->Max = Max;
  Bar->Value = Value;
  return Bar;
}

TCustomToggle* MakeToggle(int32_t X, int32_t Y, const char* OnText = "On", const char* OffText = "Off") {
  auto* Toggle = new TCustomToggle(ControlList());
  Place(Toggle, X, Y, 17, 1);
  Toggle->OnText = OnText;
  Toggle->OffText = OffText;
  return Toggle;
}

TCustomMultiToggle* MakeMultiToggle(int32_t X, int32_t Y, std::vector<std::string> Items, int32_t Value) {
  auto* Toggle = new TCustomMultiToggle(ControlList());
  Place(Toggle, X, Y, 17, 1);
  Toggle->Min = 0;
  Toggle->Max = int32_t(Items.size()) - 1;
  Toggle->Items = std::move(Items);
  Toggle->Value = Value;
  return Toggle;
}

TCustomToggleButton* MakeToggleButton(int32_t X, int32_t Y, int32_t Width, const char* Caption, int32_t Group) {
  auto* Button = new TCustomToggleButton(ControlList());
  Place(Button, X, Y, Width, 2);
  Button->Caption = Caption;
  Button->Group = Group;
  return Button;
}

void CreateStatics() {
  TCustomControlList* L = ControlList();
  struct TLabel {
    const char* Text;
    int32_t X, Y;
  };
  static const TLabel Labels[] = {
      {"Song Name", 7, 16},       {"Initial Tempo", 3, 19},    {"Initial Speed", 3, 20},
      {"Initial RPB", 5, 21},     {"(0=Original MOD Timing)", 55, 21},
      {"Global Volume", 3, 24},   {"Mixing Volume", 3, 25},    {"Seperation", 6, 26},
      {"Old Effects", 5, 27},     {"Compatible Gxx", 2, 28},   {"Ext Filter Range", 0, 29},
      {"Fast Vol Slides", 1, 30}, {"Automation Volume", 39, 24}, {"Pattern", 49, 25},
      {"Channels", 48, 26},       {"Drum Channels", 43, 27},   {"Effect Notation", 41, 28},
      {"Original IT Filter", 38, 29}, {"Control", 9, 33},      {"Playback", 8, 36},
      {"Pitch Slides", 4, 39},    {"Type", 52, 33}};
  CustomControls::CreateText(L, 33, 13, 0, "Song Variables", 3, 2);
  for (const TLabel& Label : Labels) CustomControls::CreateText(L, Label.X, Label.Y, 0, Label.Text, 0, 2);
  CustomControls::CreateLine(L, 1, 41, 78, 154, 1, 2);
  CustomControls::CreateText(L, 33, 41, 0, " Directories ", 3, 2);
  CustomControls::CreateText(L, 5, 43, 0, "Modules", 0, 2);
  CustomControls::CreateText(L, 5, 44, 0, "Samples", 0, 2);
  CustomControls::CreateText(L, 1, 45, 0, "Instruments", 0, 2);
  CustomControls::CreateBox(L, 16, 15, 28, 3, 1, 0);
  CustomControls::CreateBox(L, 16, 18, 35, 5, 1, 0);
  CustomControls::CreateBox(L, 16, 23, 19, 9, 1, 0);
  CustomControls::CreateBox(L, 56, 23, 19, 9, 1, 0);
  CustomControls::CreateBox(L, 12, 42, 67, 5, 17, 0);
}

void CreateSongControls() {
  C.Name = MakeEdit(17, 16, 26);
  C.Tempo = MakeThumbbar(17, 19, 33, 0, 255, 125);
  C.Speed = MakeThumbbar(17, 20, 33, 0, 255, 6);
  C.RowsPerBeat = MakeThumbbar(17, 21, 33, 0, 255, 6);
  C.GlobalVolume = MakeThumbbar(17, 24, 17, 0, 128, 128);
  C.MixingVolume = MakeThumbbar(17, 25, 17, 0, 128, 128);
  C.Separation = MakeThumbbar(17, 26, 17, 0, 128, 128);
  C.OldEffects = MakeToggle(17, 27);
  C.CompatibleGxx = MakeToggle(17, 28);
  C.ExtendedFilterRange = MakeToggle(17, 29);
  C.FastVolumeSlides = MakeToggle(17, 30);
  C.AutomationVolume = MakeToggle(57, 24, "Seperaty Volume", "Global Volume");
  C.Compression = MakeMultiToggle(57, 25, {"Fast Compression", "Good Compression", "Best Compression"}, 2);
  C.Channels = MakeThumbbar(57, 26, 17, 1, 255, 4);
  C.DrumChannels = MakeThumbbar(57, 27, 17, 0, 255, 0);
  C.Notation = MakeMultiToggle(57, 28, {"MOD/XM", "S3M/IT", "OXV Compact", "OXV"}, 2);
  C.OriginalITFilter = MakeToggle(57, 29);
  C.Instruments = MakeToggleButton(16, 32, 14, "Instruments", 0);
  C.Samples = MakeToggleButton(31, 32, 10, "Samples", 0);
  C.Stereo = MakeToggleButton(16, 35, 14, "Stereo", 1);
  C.Mono = MakeToggleButton(31, 35, 10, "Mono", 1);
  C.Linear = MakeToggleButton(16, 38, 14, "Linear", 2);
  C.Amiga = MakeToggleButton(31, 38, 10, "Amiga", 2);
  static const char* const TypeNames[] = {"MOD", "S3M", "XM", "IT", "OXV", "MT2"};
  for (size_t I = 0; I < ButtonTypes.size(); ++I)
    C.Types[I] = MakeToggleButton(56 + 7 * int32_t(I % 3), 32 + 3 * int32_t(I / 3), 6, TypeNames[I], 3);
}

void CreateDirectoryControls() {
  C.ModulesDirectory = MakeEdit(13, 43, 65);
  C.SamplesDirectory = MakeEdit(13, 44, 65);
  C.InstrumentsDirectory = MakeEdit(13, 45, 65);
  C.SaveButton = CustomControls::CreateButton(ControlList(), 27, 47, 23, 2, "Save all Preferences",
                                              OnControlChange);
}

// The three directories of config.ini, each keeping its current value as the default.
const std::array<SettingsTable::TSetting, 3>& DirectorySettings() {
  static const std::array<SettingsTable::TSetting, 3> Rows = {{
      {.Section = "directories", .Key = "modules", .Variable = &Globals::ModulesDirectory},
      {.Section = "directories", .Key = "samples", .Variable = &Globals::SamplesDirectory},
      {.Section = "directories", .Key = "instruments", .Variable = &Globals::InstrumentsDirectory},
  }};
  return Rows;
}

void LoadDirectories() {
  const std::string Name = Globals::ConfigFileName();
  if (!QuvaUtils::FileExists(Name)) return; // reading must not create the file
  SettingsTable::Read(TINI(Name), DirectorySettings());
}

// --- Refreshing.

void ShowText(TCustomEdit* Edit, const std::string& Text) {
  Edit->Text = Text;
  Edit->Cursor = int32_t(Text.size());
  Edit->ScrollX = 0;
  Edit->SelStart = Edit->SelEnd = -1;
}

void ShowPair(TCustomToggleButton* On, TCustomToggleButton* Off, bool Flag) {
  On->Pressed = Flag;
  Off->Pressed = !Flag;
}

void RefreshSong(const TEngineTrack& Track) {
  ShowText(C.Name, Track.Name);
  C.Tempo->Max = Track.TrackType == ettMT2 || Track.TrackType == ettOXV ? 1024 : 255;
  C.Tempo->Value = Track.InitialTempo;
  C.Speed->Value = Track.InitialSpeed;
  C.RowsPerBeat->Value = Track.RowsPerBeat;
  C.GlobalVolume->Value = Track.InitialGlobalVolume / 2;
  C.MixingVolume->Value = Track.MixingVolume;
  C.Separation->Value = Track.StereoSeparation;
  C.OldEffects->Checked = Track.OldEffects;
  C.CompatibleGxx->Checked = Track.CompatibleGxx;
  C.ExtendedFilterRange->Checked = Track.ExtendedFilterRange;
  C.FastVolumeSlides->Checked = Track.FastVolumeSlides;
  C.AutomationVolume->Checked = Track.AutomationSeparateVolume;
  C.Compression->Value = Track.PatternCompression;
  C.Channels->Value = Track.ChannelCount;
  C.DrumChannels->Value = Track.DrumChannelCount;
  C.Notation->Value = Track.EffectNotation;
  C.OriginalITFilter->Checked = Track.OriginalITFilter;
  ShowPair(C.Instruments, C.Samples, Track.InstrumentMode);
  ShowPair(C.Stereo, C.Mono, Track.Stereo);
  ShowPair(C.Linear, C.Amiga, Track.LinearSlides);
  for (size_t I = 0; I < ButtonTypes.size(); ++I) C.Types[I]->Pressed = ButtonTypes[I] == Track.TrackType;
}

// --- Changes.

// Runs Change on the song under the engine lock and marks the song modified.
template <class TChange>
void ChangeSong(TChange Change) {
  TEngineTrack& Track = *Globals::Track;
  Globals::LockSound();
  Change(Track);
  Track.Modified = true;
  Globals::UnlockSound();
}

// A timing or volume slider: the initial value always, the running one only while
// the song is stopped (a playing song keeps what it plays at).
void ChangeTiming(TCustomControl* Sender) {
  ChangeSong([Sender](TEngineTrack& Track) {
    const bool Stopped = !Track.Playing;
    if (Sender == C.Tempo) {
      Track.InitialTempo = C.Tempo->Value;
      if (Stopped) Track.Tempo = C.Tempo->Value;
    } else if (Sender == C.Speed) {
      Track.InitialSpeed = C.Speed->Value;
      if (Stopped) Track.Speed = C.Speed->Value;
    } else if (Sender == C.RowsPerBeat) {
      Track.RowsPerBeat = C.RowsPerBeat->Value;
      if (Stopped) Track.CurrentRowsPerBeat = C.RowsPerBeat->Value;
    } else {
      Track.InitialGlobalVolume = C.GlobalVolume->Value * 2;
      if (Stopped) Track.GlobalVolume = C.GlobalVolume->Value * 2;
    }
  });
}

// The song's own flags and values that a control writes as it stands; false when
// Sender is none of them.
bool ChangeField(TCustomControl* Sender) {
  struct TFlag {
    TCustomToggle* Control;
    bool TEngineTrack::*Field;
  };
  const TFlag Flags[] = {{C.OldEffects, &TEngineTrack::OldEffects},
                         {C.CompatibleGxx, &TEngineTrack::CompatibleGxx},
                         {C.ExtendedFilterRange, &TEngineTrack::ExtendedFilterRange},
                         {C.FastVolumeSlides, &TEngineTrack::FastVolumeSlides},
                         {C.AutomationVolume, &TEngineTrack::AutomationSeparateVolume},
                         {C.OriginalITFilter, &TEngineTrack::OriginalITFilter}};
  for (const TFlag& Flag : Flags)
    if (Sender == Flag.Control) {
      ChangeSong([&Flag](TEngineTrack& Track) { Track.*Flag.Field = Flag.Control->Checked; });
      return true;
    }
  struct TButton {
    TCustomToggleButton* Control;
    bool TEngineTrack::*Field;
    bool Value;
  };
  const TButton Buttons[] = {{C.Instruments, &TEngineTrack::InstrumentMode, true},
                             {C.Samples, &TEngineTrack::InstrumentMode, false},
                             {C.Stereo, &TEngineTrack::Stereo, true},
                             {C.Mono, &TEngineTrack::Stereo, false},
                             {C.Linear, &TEngineTrack::LinearSlides, true},
                             {C.Amiga, &TEngineTrack::LinearSlides, false}};
  for (const TButton& Button : Buttons)
    if (Sender == Button.Control) {
      ChangeSong([&Button](TEngineTrack& Track) { Track.*Button.Field = Button.Value; });
      return true;
    }
  return false;
}

// The notation changes the song only when it differs; the help page then lists the
// effects in the new notation.
void ChangeNotation() {
  const uint8_t Notation = uint8_t(C.Notation->Value);
  if (Globals::Track->EffectNotation != Notation)
    ChangeSong([Notation](TEngineTrack& Track) { Track.EffectNotation = Notation; });
  PageHelp::RebuildText();
}

// The controls that change more than one field or call the song's own routines.
bool ChangeOther(TCustomControl* Sender) {
  if (Sender == C.Name) {
    ChangeSong([](TEngineTrack& Track) { Track.Name = C.Name->Text; });
  } else if (Sender == C.MixingVolume) {
    ChangeSong([](TEngineTrack& Track) { Track.MixingVolume = C.MixingVolume->Value; });
  } else if (Sender == C.Separation) {
    ChangeSong([](TEngineTrack& Track) { Track.StereoSeparation = uint8_t(C.Separation->Value); });
  } else if (Sender == C.Compression) {
    ChangeSong([](TEngineTrack& Track) { Track.PatternCompression = uint8_t(C.Compression->Value); });
  } else if (Sender == C.Channels) {
    ChangeSong([](TEngineTrack& Track) { Track.ChangeChannelCount(C.Channels->Value); });
  } else if (Sender == C.DrumChannels) {
    ChangeSong([](TEngineTrack& Track) { Track.SetDrumChannelCount(C.DrumChannels->Value); });
  } else if (Sender == C.Notation) {
    ChangeNotation();
  } else {
    return false;
  }
  return true;
}

bool ChangeDirectory(TCustomControl* Sender) {
  if (Sender == C.ModulesDirectory) {
    Globals::ModulesDirectory = C.ModulesDirectory->Text;
  } else if (Sender == C.SamplesDirectory) {
    Globals::SamplesDirectory = C.SamplesDirectory->Text;
  } else if (Sender == C.InstrumentsDirectory) {
    Globals::InstrumentsDirectory = C.InstrumentsDirectory->Text;
  } else if (Sender == C.SaveButton) {
    SaveDirectories();
  } else {
    return false;
  }
  return true;
}

bool PressType(TCustomControl* Sender) {
  for (size_t I = 0; I < ButtonTypes.size(); ++I)
    if (Sender == C.Types[I]) {
      AskConvert(ButtonTypes[I]);
      return true;
    }
  return false;
}

// A change of the song by one of its controls; false for the other controls.
bool ChangeSongControl(TCustomControl* Sender) {
  if (Globals::Track == nullptr) return false;
  if (Sender == C.Tempo || Sender == C.Speed || Sender == C.RowsPerBeat || Sender == C.GlobalVolume) {
    ChangeTiming(Sender);
    return true;
  }
  return ChangeField(Sender) || ChangeOther(Sender) || PressType(Sender);
}

// The file name of the song, in the shell and in the song, with the type's extension.
void RenameForType(TEngineTrack& Track) {
  const std::string Extension = MainCore::TypeExtension(Track.TrackType);
  if (Extension.empty()) return;
  if (!Globals::FileName.empty()) Globals::FileName = Globals::ChangeFileExt(Globals::FileName, Extension);
  if (!Track.FileName.empty()) Track.FileName = Globals::ChangeFileExt(Track.FileName, Extension);
}

} // namespace

namespace {

void CreateControls() {
  LoadDirectories();
  CreateStatics();
  CreateSongControls();
  CreateDirectoryControls();
  ControlList()->Focused = C.Name;
  Refresh();
}

void DestroyControls() {
  C = TControls{};
  SaveDirectories();
}

} // namespace

TControls& Controls() { return C; }

void Refresh() {
  if (C.Name == nullptr) return;
  if (Globals::Track != nullptr) {
    RefreshSong(*Globals::Track);
    TargetFormat = Globals::Track->TrackType;
  }
  ShowText(C.ModulesDirectory, Globals::ModulesDirectory);
  ShowText(C.SamplesDirectory, Globals::SamplesDirectory);
  ShowText(C.InstrumentsDirectory, Globals::InstrumentsDirectory);
  Globals::Redraw = true;
}

void OnControlChange(TCustomControl* Sender) {
  if (ChangeSongControl(Sender) || ChangeDirectory(Sender)) Globals::Redraw = true;
}

void SaveDirectories() {
  TINI Ini(Globals::ConfigFileName());
  SettingsTable::Write(Ini, DirectorySettings());
}

void AskConvert(TEngineTrackType Format) {
  TargetFormat = Format;
  Dialog::AskYesNo("Are you sure, you want to convert into the selected trackformat?", OnConvertAnswer);
}

void OnConvertAnswer(bool Answer) {
  if (!Answer || Globals::Track == nullptr) {
    Refresh();
  } else if (DataMayBeLost(Globals::Track->TrackType, TargetFormat)) {
    Dialog::AskYesNo("Warning: Some data may be lost! Continue?", OnDataLossAnswer);
  } else {
    ConvertSong();
  }
  Globals::Redraw = true;
}

void OnDataLossAnswer(bool Answer) {
  if (Answer && Globals::Track != nullptr)
    ConvertSong();
  else
    Refresh();
  Globals::Redraw = true;
}

void ConvertSong() {
  TEngineTrack& Track = *Globals::Track;
  bool Failed = false;
  Globals::LockSound();
  Track.Stop();
  Track.Playing = false;
  try {
    Track.SetFormat(TargetFormat);
    RenameForType(Track);
    Track.SaveInPlace = false;
    Track.Modified = true;
    Pages::SongFormatChanged();
  } catch (const std::exception&) {
    Failed = true;
  }
  Globals::UnlockSound();
  if (Failed) Dialog::ShowMessage("Internal critical error! Save your work, and restart Ombrivaster!");
  Refresh();
}

bool DataMayBeLost(TEngineTrackType From, TEngineTrackType To) {
  if ((From == ettQMM) != (To == ettQMM)) return true;
  // The types ranked by what they can hold; the own format and MT2 hold the most.
  auto Rank = [](TEngineTrackType Type) {
    switch (Type) {
    case ettMOD: return 1;
    case ettS3M: return 2;
    case ettXM: return 3;
    case ettIT: return 4;
    case ettMT2:
    case ettOXV: return 5;
    default: return 0;
    }
  };
  return Rank(From) > 0 && Rank(To) > 0 && Rank(To) < Rank(From) && Rank(To) <= 4;
}

const Pages::TPageRecord Record = {.Number = Pages::pgVariables,
                                   .Title = "Song Variables & Directory Configuration (F12)",
                                   .CreateControls = CreateControls,
                                   .DestroyControls = DestroyControls,
                                   .SongChanged = Refresh,
                                   .Refresh = Refresh};

} // namespace PageVariables
