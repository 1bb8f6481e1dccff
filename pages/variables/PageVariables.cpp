/*
 * Lets the user edit the current song's settings and the three browser directories, and convert
 * the song to another module type. Field binding rows tie a control to a getter and a setter:
 * Refresh runs them towards the controls, and OnControlChange runs the row of the changed control
 * towards the song or the directory. A control without a song row is tried as a type button, then
 * as a directory edit, then as the save button. A type button starts a chain of questions that
 * shares TargetFormat and ends in ConvertSong or in a Refresh that restores the buttons. Rows hold
 * the pointers in C, so the controls must exist before rows are built.
 */
#include "pages/variables/PageVariables.h"
#include "pages/variables/PageVariablesControls.h"

#include <array>
#include <exception>
#include <span>
#include <type_traits>
#include <vector>

#include "shell/Globals.h"
#include "shell/controls/ControlBuilder.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/controls/FieldBindingRows.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/MainCore.h"
#include "shell/core/SettingsTable.h"
#include "shell/core/SongEdit.h"
#include "shell/dialogs/Dialog.h"
#include "shell/pages/Pages.h"
#include "shell/screen/ScreenState.h"

namespace PageVariables {

// Refresh sets it back to the song's own type, so a refused conversion leaves no old target
// behind.
TEngineTrackType TargetFormat = ettNone;

namespace {

// Filled by the Create functions and nulled as a whole by DestroyControls; Refresh takes a null
// Name to mean that none of the controls exist.
TControls C;

TCustomControlList* ControlList() { return Pages::ControlList(Pages::pgVariables); }

// --- Building the controls.

constexpr TLabelRow Labels[] = {
    {33, 13, "Song Variables", 0, 3},
    {7, 16, "Song Name"},         {3, 19, "Initial Tempo"},     {3, 20, "Initial Speed"},
    {5, 21, "Initial RPB"},       {55, 21, "(0=Original MOD Timing)"},
    {3, 24, "Global Volume"},     {3, 25, "Mixing Volume"},     {6, 26, "Seperation"},
    {5, 27, "Old Effects"},       {2, 28, "Compatible Gxx"},    {0, 29, "Ext Filter Range"},
    {1, 30, "Fast Vol Slides"},   {39, 24, "Automation Volume"}, {49, 25, "Pattern"},
    {48, 26, "Channels"},         {43, 27, "Drum Channels"},    {41, 28, "Effect Notation"},
    {38, 29, "Original IT Filter"}, {9, 33, "Control"},         {8, 36, "Playback"},
    {4, 39, "Pitch Slides"},      {52, 33, "Type"}};
constexpr TLabelRow DirectoryLabels[] = {
    {33, 41, " Directories ", 0, 3}, {5, 43, "Modules"}, {5, 44, "Samples"}, {1, 45, "Instruments"}};
constexpr TBoxRow Boxes[] = {
    {16, 15, 28, 3, 1, 0}, {16, 18, 35, 5, 1, 0}, {16, 23, 19, 9, 1, 0}, {56, 23, 19, 9, 1, 0}, {12, 42, 67, 5, 17, 0}};

void CreateStatics(TControlBuilder& Make) {
  Make.Labels(Labels);
  // The " Directories " heading shares row 41 with this line and is made after it, from a table of
  // its own; keep that order when adding labels.
  CustomControls::CreateLine(&Make.List, 1, 41, 78, 154, 1, 2);
  Make.Labels(DirectoryLabels);
  Make.Boxes(Boxes);
}

// The start values given here last only while there is no song: CreateControls ends with a
// Refresh, which loads the song's values over them.
void CreateSongControls(TControlBuilder& Make) {
  C.Name = Make.Edit({17, 16, 26});
  C.Tempo = Make.Slider({17, 19, 33}, 0, 255, 125);
  C.Speed = Make.Slider({17, 20, 33}, 0, 255, 6);
  C.RowsPerBeat = Make.Slider({17, 21, 33}, 0, 255, 6);
  // Runs to 128 although the song's field goes in steps of two; SongRows binds it with a scale of
  // 2, so 128 here stands for 256 in the song.
  C.GlobalVolume = Make.Slider({17, 24, 17}, 0, 128, 128);
  C.MixingVolume = Make.Slider({17, 25, 17}, 0, 128, 128);
  C.Separation = Make.Slider({17, 26, 17}, 0, 128, 128);
  C.OldEffects = Make.Toggle({17, 27, 17});
  C.CompatibleGxx = Make.Toggle({17, 28, 17});
  C.ExtendedFilterRange = Make.Toggle({17, 29, 17});
  C.FastVolumeSlides = Make.Toggle({17, 30, 17});
  C.AutomationVolume = Make.Toggle({57, 24, 17}, "Seperaty Volume", "Global Volume");
  C.Compression =
      Make.Selector({57, 25, 17}, {"Fast Compression", "Good Compression", "Best Compression"}, 2);
  C.Channels = Make.Slider({57, 26, 17}, 1, 255, 4);
  C.DrumChannels = Make.Slider({57, 27, 17}, 0, 255, 0);
  C.Notation = Make.Selector({57, 28, 17}, {"MOD/XM", "S3M/IT", "OXV Compact", "OXV"}, 2);
  C.OriginalITFilter = Make.Toggle({57, 29, 17});
  // The last argument is the group: the two buttons of a pair share a number, 0 to 2, and the type
  // buttons share 3.
  C.Instruments = Make.GroupButton({16, 32, 14, 2}, "Instruments", 0);
  C.Samples = Make.GroupButton({31, 32, 10, 2}, "Samples", 0);
  C.Stereo = Make.GroupButton({16, 35, 14, 2}, "Stereo", 1);
  C.Mono = Make.GroupButton({31, 35, 10, 2}, "Mono", 1);
  C.Linear = Make.GroupButton({16, 38, 14, 2}, "Linear", 2);
  C.Amiga = Make.GroupButton({31, 38, 10, 2}, "Amiga", 2);
  static const char* const TypeNames[] = {"MOD", "S3M", "XM", "IT", "OXV", "MT2"};
  // Three buttons to a row, 7 columns and 3 rows apart: index 4, "OXV", lands at column 56 + 7 x 1
  // = 63 and row 32 + 3 x 1 = 35. TypeNames must keep the order of ButtonTypes, since the index
  // alone joins a caption to its type.
  for (size_t I = 0; I < ButtonTypes.size(); ++I)
    C.Types[I] = Make.GroupButton({56 + 7 * int32_t(I % 3), 32 + 3 * int32_t(I / 3), 6, 2}, TypeNames[I], 3);
}

void CreateDirectoryControls(TControlBuilder& Make) {
  C.ModulesDirectory = Make.Edit({13, 43, 65});
  C.SamplesDirectory = Make.Edit({13, 44, 65});
  C.InstrumentsDirectory = Make.Edit({13, 45, 65});
  C.SaveButton = Make.Button({27, 47, 23, 2}, "Save all Preferences");
}

// The three directories of config.ini, each keeping its current value as the default.
std::span<const SettingsTable::TSetting> DirectorySettings() {
  // Static, because the returned span only points at the rows and they must outlive the call.
  static const std::array<SettingsTable::TSetting, 3> Rows = {{
      {.Section = "directories", .Key = "modules", .Variable = &Globals::ModulesDirectory},
      {.Section = "directories", .Key = "samples", .Variable = &Globals::SamplesDirectory},
      {.Section = "directories", .Key = "instruments", .Variable = &Globals::InstrumentsDirectory},
  }};
  return Rows;
}

// --- The song's fields.

using TSongRow = TFieldBinding<TEngineTrack>;

// Refresh flags of the rows.
constexpr uint32_t RebuildHelp = 1; // the help page lists the effects in the song's notation
constexpr uint32_t MarkAlways = 2;  // a press marks the song modified also when nothing changed

// A timing or volume slider: the initial value always, the running one only while the
// song is stopped (a playing song keeps what it plays at). Scale: the slider's step.
template <auto Initial, auto Running, int32_t Scale = 1> TSongRow TimingRow(TCustomControl* Control) {
  // The division rounds down: with a scale of 2, a stored 129 shows as 64, and setting 64 stores
  // 128.
  return {Control, [](const TEngineTrack& Track) -> TBoundValue { return int32_t(Track.*Initial / Scale); },
          [](TEngineTrack& Track, const TBoundValue& Value) {
            const int32_t Number = FieldBindings::Number(Value) * Scale;
            Track.*Initial = Number;
            // Tested at the moment of the change, so a tempo moved during playback reaches only
            // the initial value, while the same move in a stopped song sets both.
            if (!Track.Playing) Track.*Running = Number;
          }};
}

// The song's controls, each with its field.
std::vector<TSongRow> SongRows() {
  using FieldBindings::ChoiceRow;
  using FieldBindings::NumberRow;
  // Built anew on each call, because the rows copy the control pointers out of C; a table kept
  // from an earlier call would point at the controls of a page since destroyed.
  return {
      {C.Name, [](const TEngineTrack& Track) -> TBoundValue { return Track.Name; },
       [](TEngineTrack& Track, const TBoundValue& Value) { Track.Name = FieldBindings::Text(Value); }},
      TimingRow<&TEngineTrack::InitialTempo, &TEngineTrack::Tempo>(C.Tempo),
      TimingRow<&TEngineTrack::InitialSpeed, &TEngineTrack::Speed>(C.Speed),
      TimingRow<&TEngineTrack::RowsPerBeat, &TEngineTrack::CurrentRowsPerBeat>(C.RowsPerBeat),
      TimingRow<&TEngineTrack::InitialGlobalVolume, &TEngineTrack::GlobalVolume, 2>(C.GlobalVolume),
      NumberRow<&TEngineTrack::MixingVolume>(C.MixingVolume),
      NumberRow<&TEngineTrack::StereoSeparation>(C.Separation),
      NumberRow<&TEngineTrack::OldEffects>(C.OldEffects),
      NumberRow<&TEngineTrack::CompatibleGxx>(C.CompatibleGxx),
      NumberRow<&TEngineTrack::ExtendedFilterRange>(C.ExtendedFilterRange),
      NumberRow<&TEngineTrack::FastVolumeSlides>(C.FastVolumeSlides),
      NumberRow<&TEngineTrack::AutomationSeparateVolume>(C.AutomationVolume),
      NumberRow<&TEngineTrack::PatternCompression>(C.Compression),
      {C.Channels, [](const TEngineTrack& Track) -> TBoundValue { return int32_t(Track.ChannelCount); },
       [](TEngineTrack& Track, const TBoundValue& Value) { Track.ChangeChannelCount(FieldBindings::Number(Value)); }},
      {C.DrumChannels, [](const TEngineTrack& Track) -> TBoundValue { return int32_t(Track.DrumChannelCount); },
       [](TEngineTrack& Track, const TBoundValue& Value) {
         // Both channel counts go through methods of the song, not through a plain write to the
         // field as in the NumberRow entries.
         Track.SetDrumChannelCount(FieldBindings::Number(Value));
       }},
      NumberRow<&TEngineTrack::EffectNotation>(C.Notation, RebuildHelp),
      NumberRow<&TEngineTrack::OriginalITFilter>(C.OriginalITFilter),
      ChoiceRow<&TEngineTrack::InstrumentMode, true>(C.Instruments, MarkAlways),
      ChoiceRow<&TEngineTrack::InstrumentMode, false>(C.Samples, MarkAlways),
      ChoiceRow<&TEngineTrack::Stereo, true>(C.Stereo, MarkAlways),
      ChoiceRow<&TEngineTrack::Stereo, false>(C.Mono, MarkAlways),
      ChoiceRow<&TEngineTrack::LinearSlides, true>(C.Linear, MarkAlways),
      ChoiceRow<&TEngineTrack::LinearSlides, false>(C.Amiga, MarkAlways),
  };
}

TEngineTrack* EditedSong() { return Globals::Track; }

void RefreshSong(const TEngineTrack& Track) {
  // Set before the values are shown, so that a tempo of 300 in an OXV song meets the limit of 1024
  // and not the 255 left from creation or from a song of another type.
  C.Tempo->Max = Track.TrackType == ettMT2 || Track.TrackType == ettOXV ? 1024 : 255;
  FieldBindings::ShowAll<TEngineTrack>(SongRows(), Track);
  // Each button is set, not just the matching one, so a type without a button leaves all six
  // released.
  for (size_t I = 0; I < ButtonTypes.size(); ++I) C.Types[I]->Pressed = ButtonTypes[I] == Track.TrackType;
}

// --- Changes.

// The directories of config.ini, kept in the shell: the rows' object stands for them.
struct TDirectories {};
using TDirectoryRow = TFieldBinding<TDirectories>;

// The string's address is a template argument, so the two lambdas need no capture and each
// directory gets its own pair.
template <std::string* Directory> TDirectoryRow DirectoryRow(TCustomControl* Control) {
  return {Control, [](const TDirectories&) -> TBoundValue { return *Directory; },
          [](TDirectories&, const TBoundValue& Value) { *Directory = FieldBindings::Text(Value); }};
}

std::vector<TDirectoryRow> DirectoryRows() {
  return {DirectoryRow<&Globals::ModulesDirectory>(C.ModulesDirectory),
          DirectoryRow<&Globals::SamplesDirectory>(C.SamplesDirectory),
          DirectoryRow<&Globals::InstrumentsDirectory>(C.InstrumentsDirectory)};
}

TDirectories* Directories() {
  // Carries no data; it only gives the binding functions an object to pass, and the getters and
  // setters ignore it and use the strings in Globals.
  static TDirectories Shell;
  return &Shell;
}

// An edit changes only the string in Globals; on this path config.ini is written when the save
// button is pressed. Returns false for a control that is neither, so OnControlChange asks for no
// redraw.
bool ChangeDirectory(TCustomControl* Sender) {
  if (FieldBindings::Apply<TDirectories>(DirectoryRows(), Sender, Directories, false).Bound) return true;
  if (Sender != C.SaveButton) return false;
  SaveDirectories();
  return true;
}

bool PressType(TCustomControl* Sender) {
  for (size_t I = 0; I < ButtonTypes.size(); ++I)
    if (Sender == C.Types[I]) {
      // Only asks: the song keeps its type until the answer arrives, yet the press counts as
      // handled.
      AskConvert(ButtonTypes[I]);
      return true;
    }
  return false;
}

// A change of the song by one of its controls; false for the other controls.
bool ChangeSongControl(TCustomControl* Sender) {
  // Without a song the control is passed on, so the directory edits and the save button still
  // work.
  if (Globals::Track == nullptr) return false;
  const FieldBindings::TApplied Applied = FieldBindings::Apply<TEngineTrack>(SongRows(), Sender, EditedSong);
  if (Applied.Refresh & RebuildHelp) Pages::Refresh(Pages::pgHelp);
  // Pressing "Stereo" in a song that is already stereo changes no field; the empty edit, which
  // reports success, marks the song modified all the same.
  if ((Applied.Refresh & MarkAlways) && !Applied.Changed) SongEdit::EditSong([] { return true; });
  // PressType is reached only for a control that no row binds, so a song field can't start a
  // conversion.
  return Applied.Bound || PressType(Sender);
}

// The file name of the song, in the shell and in the song, with the type's extension.
void RenameForType(TEngineTrack& Track) {
  // Reads the song's current type, so it must run after SetFormat. A type without an extension
  // leaves both names as they are.
  const std::string Extension = MainCore::TypeExtension(Track.TrackType);
  if (Extension.empty()) return;
  // An empty name stays empty; otherwise a song that was never named would end up with a name made
  // of the extension alone.
  if (!Globals::FileName.empty()) Globals::FileName = Globals::ChangeFileExt(Globals::FileName, Extension);
  if (!Track.FileName.empty()) Track.FileName = Globals::ChangeFileExt(Track.FileName, Extension);
}

} // namespace

namespace {

void CreateControls() {
  TControlBuilder Make(*ControlList(), OnControlChange);
  CreateStatics(Make);
  CreateSongControls(Make);
  CreateDirectoryControls(Make);
  ControlList()->Focused = C.Name;
  // Comes last, since it writes to controls from all three groups, the directory edits included.
  Refresh();
}

void DestroyControls() { C = TControls{}; }

} // namespace

TControls& Controls() { return C; }

void Refresh() {
  // Refresh also serves as the page's SongChanged handler, so it has to cope with being called
  // while the controls don't exist.
  if (C.Name == nullptr) return;
  if (Globals::Track != nullptr) {
    RefreshSong(*Globals::Track);
    TargetFormat = Globals::Track->TrackType;
  }
  // Outside the song test: the directories belong to the shell and are shown without a song too.
  FieldBindings::ShowAll<TDirectories>(DirectoryRows(), *Directories());
  Globals::Redraw = true;
}

void OnControlChange(TCustomControl* Sender) {
  // The second call is made only when the first returns false, so a control is handled once.
  if (ChangeSongControl(Sender) || ChangeDirectory(Sender)) Globals::Redraw = true;
}

void SaveDirectories() { Globals::SaveConfig(DirectorySettings()); }

void AskConvert(TEngineTrackType Format) {
  // Set before the question, because the answer callback receives nothing but yes or no and finds
  // the type here.
  TargetFormat = Format;
  Dialog::AskYesNo("Are you sure, you want to convert into the selected trackformat?", OnConvertAnswer);
}

void OnConvertAnswer(bool Answer) {
  if (!Answer || Globals::Track == nullptr) {
    // The press may have left the wrong type button down; Refresh presses the one of the song's
    // real type again.
    Refresh();
  } else if (DataMayBeLost(Globals::Track->TrackType, TargetFormat)) {
    // Nothing is converted yet: the conversion now waits for OnDataLossAnswer, with TargetFormat
    // still holding the type.
    Dialog::AskYesNo("Warning: Some data may be lost! Continue?", OnDataLossAnswer);
  } else {
    ConvertSong();
  }
  Globals::Redraw = true;
}

void OnDataLossAnswer(bool Answer) {
  // The song is looked up and tested again, since this answer arrives in a later call than the
  // first one.
  if (Answer && Globals::Track != nullptr)
    ConvertSong();
  else
    Refresh();
  Globals::Redraw = true;
}

// Requires a song: the pointer is used without a test, and both answer handlers check it before
// they call.
void ConvertSong() {
  TEngineTrack& Track = *Globals::Track;
  const bool Converted = SongEdit::EditSong([&Track] {
    // Playback ends before SetFormat changes the song, so the format never changes under a song
    // that is still playing.
    Track.Stop();
    Track.Playing = false;
    try {
      Track.SetFormat(TargetFormat);
      RenameForType(Track);
      Track.SaveInPlace = false;
      Pages::SongFormatChanged();
    } catch (const std::exception&) {
      // A failure leaves the edit as a false result instead of an exception, and Converted then
      // brings up the message.
      return false;
    }
    return true;
  });
  // Shown after EditSong has returned, so the dialog isn't opened from inside the edit.
  if (!Converted) Dialog::ShowMessage("Internal critical error! Save your work, and restart Ombrivaster!");
  // Runs after success and failure alike, so the type buttons, the tempo limit and TargetFormat
  // follow the type the song really has now.
  Refresh();
}

bool DataMayBeLost(TEngineTrackType From, TEngineTrackType To) {
  // True when just one side is ettQMM. If both are, the test passes on to the ranks, where ettQMM
  // counts 0 and the result is false.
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
    // Rank 0 means not ranked; the tests for a rank above 0 keep such a type from raising the
    // question.
    default: return 0;
    }
  };
  // Only a step down asks: IT to XM is 4 to 3 and gives true, XM to IT gives false, and OXV to MT2
  // is 5 to 5 and gives false.
  return Rank(From) > 0 && Rank(To) > 0 && Rank(To) < Rank(From) && Rank(To) <= 4;
}

// SongChanged and Refresh share one function, so a newly loaded song and a plain refresh both
// reload every control.
const Pages::TPageRecord Record = {.Number = Pages::pgVariables,
                                   .Title = "Song Variables & Directory Configuration (F12)",
                                   .CreateControls = CreateControls,
                                   .DestroyControls = DestroyControls,
                                   .Settings = DirectorySettings,
                                   .SongChanged = Refresh,
                                   .Refresh = Refresh};

} // namespace PageVariables
