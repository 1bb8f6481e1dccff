// The song variables page on the recorder with the shell's engine: its labels and
// controls where they belong, the writes into the song (initial values always, running
// values only while stopped; the global volume doubled), the modified flag, the tempo
// limit of each type, the conversion questions and what a conversion leaves, and the
// directories with config.ini.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/INI.h"
#include "pages/help/PageHelp.h"
#include "pages/help/PageHelpControls.h"
#include "pages/variables/PageVariables.h"
#include "pages/variables/PageVariablesControls.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/MainCoreSteps.h"
#include "shell/menus/MenuActions.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenRecorder.h"
#include "shell/KeyEvents.h"
#include "shell/PageTestSupport.h"
#include "shell/core/MainCore.h"
#include "tests/OpenMPTOracle.h"

namespace VariablesPageTest {

namespace {

PageVariables::TControls& Controls = PageVariables::Controls();

class VariablesPage : public PageTestSupport::TPageFixture {
protected:
  void SetUp() override {
    TPageFixture::SetUp();
    CreatePagesOnTheBaseScreen();
    Globals::Page = Pages::pgVariables;
    UseSong(ettIT, "song.it");
  }
  void TearDown() override {
    Dialog::Done();
    MainCore::Steps::DestroyPages();
    TPageFixture::TearDown();
  }
  // A new song of Type named File, shown on the page, unmodified.
  void UseSong(TEngineTrackType Type, const std::string& File) {
    Track().NewSong(Type);
    Track().FileName = Globals::FileName = File;
    Track().SaveInPlace = true;
    Track().Playing = false;
    MainCore::Steps::SongChanged();
    Track().Modified = false;
  }
  TCustomToggleButton* TypeButton(TEngineTrackType Type) {
    for (size_t I = 0; I < PageVariables::ButtonTypes.size(); ++I)
      if (PageVariables::ButtonTypes[I] == Type) return Controls.Types[I];
    return nullptr;
  }
  // The type whose button shows pressed (ettNone for none, ettQMM for more than one).
  TEngineTrackType PressedType() {
    TEngineTrackType Found = ettNone;
    for (size_t I = 0; I < PageVariables::ButtonTypes.size(); ++I)
      if (Controls.Types[I]->Pressed) Found = Found == ettNone ? PageVariables::ButtonTypes[I] : ettQMM;
    return Found;
  }
  std::string Question() { return Dialog::Count > 0 ? Dialog::Stack[Dialog::Count - 1].Box->Caption : ""; }
  void Answer(bool Yes) {
    Dialog::TDialogEntry& Top = Dialog::Stack[Dialog::Count - 1];
    Dialog::ButtonClicked(Yes ? Top.YesButton : Top.NoButton);
  }
};

TEST_F(VariablesPage, LabelsAndControlsStandWhereTheyBelong) {
  Track().AutomationSeparateVolume = false;
  Track().PatternCompression = 2;
  PageVariables::Refresh();
  DrawPage();
  EXPECT_EQ(Globals::CurrentPageInfo.Title, "Song Variables & Directory Configuration (F12)");
  struct TCase {
    int32_t Column, Row;
    std::string Text;
  };
  const TCase Cases[] = {{33, 13, "Song Variables"},   {7, 16, "Song Name"},         {3, 19, "Initial Tempo"},
                         {55, 21, "(0=Original MOD Timing)"}, {6, 26, "Seperation"}, {0, 29, "Ext Filter Range"},
                         {39, 24, "Automation Volume"}, {38, 29, "Original IT Filter"}, {52, 33, "Type"},
                         {33, 41, " Directories "},   {1, 45, "Instruments"},       {57, 24, "Global Volume"},
                         {57, 25, "Best Compression"}, {57, 28, "S3M/IT"}};
  for (const TCase& Case : Cases)
    EXPECT_EQ(Recorder.Text(Case.Column, Case.Row, int32_t(Case.Text.size())), Case.Text) << Case.Text;
  EXPECT_EQ(Recorder.Cell(33, 13).Foreground, 3);
  EXPECT_EQ(Recorder.Cell(7, 16).Foreground, 0);
  EXPECT_EQ(Recorder.Cell(2, 41).Glyph, 154);
  // The type buttons in two rows of three, and the name edit focused at the start.
  EXPECT_EQ(Controls.Types[5]->X, 70);
  EXPECT_EQ(Controls.Types[5]->Y, 35);
  EXPECT_EQ(Controls.Types[5]->Caption, "MT2");
  EXPECT_TRUE(Controls.Name->IsFocused());
  EXPECT_EQ(Controls.SaveButton->Caption, "Save all Preferences");
}

TEST_F(VariablesPage, RefreshShowsTheSongWithoutMarkingIt) {
  Track().Name = "tune";
  Track().InitialGlobalVolume = 255;
  Track().InstrumentMode = true;
  Track().LinearSlides = false;
  PageVariables::Refresh();
  EXPECT_EQ(Controls.Name->Text, "tune");
  EXPECT_EQ(Controls.Name->Cursor, 4);
  EXPECT_EQ(Controls.GlobalVolume->Value, 127); // halved, towards zero
  EXPECT_TRUE(Controls.Instruments->Pressed);
  EXPECT_FALSE(Controls.Samples->Pressed);
  EXPECT_TRUE(Controls.Amiga->Pressed);
  EXPECT_EQ(PressedType(), ettIT);
  EXPECT_FALSE(Track().Modified);
}

TEST_F(VariablesPage, TempoLimitFollowsTheType) {
  const std::vector<std::pair<TEngineTrackType, int32_t>> Cases = {
      {ettMOD, 255}, {ettS3M, 255}, {ettXM, 255}, {ettIT, 255}, {ettMT2, 1024}, {ettOXV, 1024}};
  for (const auto& [Type, Max] : Cases) {
    UseSong(Type, "x");
    EXPECT_EQ(Controls.Tempo->Max, Max) << int(Type);
  }
  Move(Controls.Tempo, 1000);
  EXPECT_EQ(Track().InitialTempo, 1000);
  // Converted to IT, the slider is limited again at the refresh that follows.
  Click(TypeButton(ettIT));
  Answer(true);
  Answer(true);
  EXPECT_EQ(Track().TrackType, ettIT);
  EXPECT_EQ(Controls.Tempo->Max, 255);
}

TEST_F(VariablesPage, SlidersChangeTheRunningValuesOnlyWhileStopped) {
  struct TCase {
    TCustomThumbbar* Bar;
    int32_t TEngineTrack::*Initial;
    int32_t TEngineTrack::*Running;
    int32_t Factor; // the song holds the global volume doubled
  };
  const TCase Cases[] = {{Controls.Tempo, &TEngineTrack::InitialTempo, &TEngineTrack::Tempo, 1},
                         {Controls.Speed, &TEngineTrack::InitialSpeed, &TEngineTrack::Speed, 1},
                         {Controls.RowsPerBeat, &TEngineTrack::RowsPerBeat, &TEngineTrack::CurrentRowsPerBeat, 1},
                         {Controls.GlobalVolume, &TEngineTrack::InitialGlobalVolume, &TEngineTrack::GlobalVolume, 2}};
  for (const TCase& Case : Cases) {
    Track().Playing = false;
    Track().*Case.Running = 3;
    Move(Case.Bar, 100);
    EXPECT_EQ(Track().*Case.Initial, 100 * Case.Factor);
    EXPECT_EQ(Track().*Case.Running, 100 * Case.Factor);
    Track().Playing = true;
    Move(Case.Bar, 50);
    EXPECT_EQ(Track().*Case.Initial, 50 * Case.Factor);
    EXPECT_EQ(Track().*Case.Running, 100 * Case.Factor) << "a playing song keeps its running value";
  }
  Track().Playing = false;
  // 256 shows 128 and comes back as 256.
  Track().InitialGlobalVolume = 256;
  PageVariables::Refresh();
  EXPECT_EQ(Controls.GlobalVolume->Value, 128);
  Move(Controls.GlobalVolume, Controls.GlobalVolume->Value);
  EXPECT_EQ(Track().InitialGlobalVolume, 256);
}

TEST_F(VariablesPage, EveryEditMarksTheSongModified) {
  // The toggles stepped and the buttons pressed with the mouse.
  const std::vector<TCustomControl*> Clicked = {
      Controls.OldEffects, Controls.CompatibleGxx, Controls.ExtendedFilterRange, Controls.FastVolumeSlides,
      Controls.AutomationVolume, Controls.OriginalITFilter, Controls.Samples, Controls.Mono, Controls.Linear,
      Controls.Compression};
  for (TCustomControl* Control : Clicked) {
    Track().Modified = false;
    Click(Control);
    EXPECT_TRUE(Track().Modified) << Control->X << "," << Control->Y;
  }
  EXPECT_EQ(Track().OldEffects, Controls.OldEffects->Checked);
  EXPECT_EQ(Track().AutomationSeparateVolume, Controls.AutomationVolume->Checked);
  EXPECT_FALSE(Track().InstrumentMode);
  EXPECT_FALSE(Track().Stereo);
  EXPECT_TRUE(Track().LinearSlides);
  EXPECT_EQ(Track().PatternCompression, Controls.Compression->Value);

  const std::pair<TCustomThumbbar*, int32_t> Sliders[] = {
      {Controls.MixingVolume, 77}, {Controls.Separation, 64}, {Controls.Channels, 12}, {Controls.DrumChannels, 3}};
  for (const auto& [Bar, Value] : Sliders) {
    Track().Modified = false;
    Move(Bar, Value);
    EXPECT_TRUE(Track().Modified);
  }
  EXPECT_EQ(Track().MixingVolume, 77);
  EXPECT_EQ(Track().StereoSeparation, 64);
  EXPECT_EQ(Track().ChannelCount, 12);
  EXPECT_EQ(Track().DrumChannelCount, 3);

  Track().Modified = false;
  Controls.Name->Text = "renamed";
  Changed(Controls.Name);
  EXPECT_EQ(Track().Name, "renamed");
  EXPECT_TRUE(Track().Modified);
}

TEST_F(VariablesPage, AnEditThatKeepsTheValueLeavesTheSongUnmodified) {
  // A change that leaves its field as it was is no change of the song; the buttons of
  // a pair are the exception, a press marks the song as it always has.
  const std::vector<TCustomControl*> Unchanged = {Controls.Name, Controls.Tempo, Controls.MixingVolume,
                                                 Controls.OldEffects, Controls.Channels};
  for (TCustomControl* Control : Unchanged) {
    Control->OnChange(Control);
    EXPECT_FALSE(Track().Modified) << Control->X << "," << Control->Y;
  }
  Controls.Instruments->OnChange(Controls.Instruments);
  EXPECT_EQ(Track().InstrumentMode, true);
  EXPECT_TRUE(Track().Modified);
}

TEST_F(VariablesPage, NotationMarksTheSongOnlyWhenItDiffers) {
  Controls.Notation->Value = Track().EffectNotation;
  Changed(Controls.Notation);
  EXPECT_FALSE(Track().Modified);
  Controls.Notation->Value = (Track().EffectNotation + 1) % 4;
  Changed(Controls.Notation);
  EXPECT_TRUE(Track().Modified);
  EXPECT_EQ(Track().EffectNotation, Controls.Notation->Value);
}

// --- The conversion.

const char* const ConvertQuestion = "Are you sure, you want to convert into the selected trackformat?";
const char* const LossQuestion = "Warning: Some data may be lost! Continue?";

TEST_F(VariablesPage, ConversionAsksByTheTypesAndNoRestoresThePressedButton) {
  struct TCase {
    TEngineTrackType Source, Target;
    bool AsksTwice;
    const char* File;
    const char* Converted; // the file name after the conversion
  };
  const TCase Cases[] = {
      {ettIT, ettXM, true, "a.it", "a.xm"},   {ettMOD, ettIT, false, "b.mod", "b.it"},
      {ettXM, ettMOD, true, "c.xm", "c.mod"}, {ettS3M, ettMOD, true, "d.s3m", "d.mod"},
      {ettXM, ettS3M, true, "e.xm", "e.s3m"}, {ettOXV, ettIT, true, "f.oxv", "f.it"},
      {ettMT2, ettMOD, true, "g.mt2", "g.mod"}, {ettS3M, ettXM, false, "h.s3m", "h.xm"},
      {ettIT, ettOXV, false, "i.it", "i.oxv"}, {ettOXV, ettMT2, false, "j.oxv", "j.mt2"},
      {ettMT2, ettOXV, false, "k.mt2", "k.oxv"}, {ettXM, ettXM, false, "l.xm", "l.xm"},
      {ettS3M, ettS3M, false, "m", "m.s3m"}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.File) + " -> " + Case.Converted);
    const int32_t Questions = Case.AsksTwice ? 2 : 1;
    // No at each question in turn: the song stays, its button is pressed again.
    for (int32_t Refused = 0; Refused < Questions; ++Refused) {
      UseSong(Case.Source, Case.File);
      Click(TypeButton(Case.Target));
      EXPECT_EQ(PressedType(), Case.Target) << "the pressed button shows at once";
      for (int32_t Q = 0; Q < Refused; ++Q) Answer(true);
      EXPECT_EQ(Question(), Refused == 0 ? ConvertQuestion : LossQuestion);
      Answer(false);
      EXPECT_EQ(Dialog::Count, 0);
      EXPECT_EQ(Track().TrackType, Case.Source);
      EXPECT_EQ(PressedType(), Case.Source);
      EXPECT_EQ(Globals::FileName, Case.File);
      EXPECT_FALSE(Track().Modified);
    }
    // Yes to every question.
    UseSong(Case.Source, Case.File);
    Track().Playing = true;
    Click(TypeButton(Case.Target));
    EXPECT_EQ(Question(), ConvertQuestion);
    Answer(true);
    if (Case.AsksTwice) {
      EXPECT_EQ(Question(), LossQuestion);
      Answer(true);
    }
    EXPECT_EQ(Dialog::Count, 0);
    EXPECT_EQ(Track().TrackType, Case.Target);
    EXPECT_EQ(PressedType(), Case.Target);
    EXPECT_EQ(Globals::FileName, Case.Converted);
    EXPECT_EQ(Track().FileName, Case.Converted);
    EXPECT_FALSE(Track().SaveInPlace) << "the next quick save asks for a name";
    EXPECT_FALSE(Track().Playing);
    EXPECT_TRUE(Track().Modified);
  }
}

TEST_F(VariablesPage, DataLossTableCoversTheQMMType) {
  EXPECT_TRUE(PageVariables::DataMayBeLost(ettIT, ettQMM));
  EXPECT_TRUE(PageVariables::DataMayBeLost(ettQMM, ettOXV));
  EXPECT_FALSE(PageVariables::DataMayBeLost(ettQMM, ettQMM));
  EXPECT_FALSE(PageVariables::DataMayBeLost(ettMTM, ettMOD)); // a type without a rank loses nothing
}

std::string ReadFile(const std::string& Name) {
  std::ifstream In(Name, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

// One step for the user: after Yes, Ctrl+S leaves the old file alone and opens the save
// page, and the save under the new name writes the new type.
TEST_F(VariablesPage, AConvertedSongNeverOverwritesTheOldFile) {
  const std::string Old = Dir + "/tune.it";
  UseSong(ettIT, Old);
  Globals::SaveFileName = Old;
  Globals::SavePending = true;
  MainCore::ProcessPendingFileOperations();
  const std::string OldBytes = ReadFile(Old);
  ASSERT_EQ(OldBytes.substr(0, 4), "IMPM");

  Click(TypeButton(ettXM));
  Answer(true);
  Answer(true);
  MenuActions::SaveCurrent();
  EXPECT_EQ(Globals::Page, Pages::pgSaveModule);
  EXPECT_FALSE(Globals::SavePending);
  // The save page offers the converted name; saving there writes an XM file.
  Globals::SaveFileName = Globals::FileName;
  Globals::SavePending = true;
  MainCore::ProcessPendingFileOperations();
  EXPECT_EQ(ReadFile(Dir + "/tune.xm").substr(0, 17), "Extended Module: ");
  EXPECT_EQ(ReadFile(Old), OldBytes);
  EXPECT_FALSE(Track().Modified);
}

// Ctrl+S writes the song as its format holds it, and the page then shows what was
// written: a MOD plays at speed 6 and tempo 125, an XM with compatible Gxx.
TEST_F(VariablesPage, AQuickSaveShowsTheValuesTheFormatKept) {
  // Ctrl+S on the page, then the frame: drawn with the progress box, then the save.
  const auto QuickSave = [&] {
    DrawPage();
    Probed([] { return MainCore::HandleKey(KeyEvents::Press('s', Keys::ModLeftCtrl)); });
    ASSERT_TRUE(Globals::SavePending);
    DrawPage();
    MainCore::ShowPendingProgress();
    MainCore::ProcessPendingFileOperations();
    ASSERT_FALSE(Track().Modified) << "the song was saved";
    DrawPage();
  };

  UseSong(ettMOD, Dir + "/tune.mod");
  Move(Controls.Speed, 3);
  Move(Controls.Tempo, 200);
  ASSERT_EQ(Track().InitialSpeed, 3);
  QuickSave();
  EXPECT_EQ(Controls.Speed->Value, 6);
  EXPECT_EQ(Controls.Tempo->Value, 125);
  EXPECT_EQ(PressedType(), ettMOD);

  UseSong(ettXM, Dir + "/tune.xm");
  Controls.CompatibleGxx->Checked = false;
  Changed(Controls.CompatibleGxx);
  ASSERT_FALSE(Track().CompatibleGxx);
  QuickSave();
  EXPECT_TRUE(Controls.CompatibleGxx->Checked);
}

// The type buttons convert through the same path as the writers: an IT whose
// patterns are shorter than 64 rows, converted to S3M or MOD and saved, plays
// as long in libopenmpt as the IT saved before it.
TEST_F(VariablesPage, ConvertingShortPatternsToMODOrS3MKeepsTheSongsLength) {
  OMBRI_REQUIRE_ORACLE(OpenMPTOracle::Available());
  for (const TEngineTrackType Target : {ettS3M, ettMOD}) {
    SCOPED_TRACE(TEngineTrack::GetTrackTypeName(Target));
    const std::string Old = Dir + "/short.it";
    UseSong(ettIT, Old);
    Track().SetChannelCount(5);
    Track().InitialSpeed = 6; // what a MOD starts with
    Track().InitialTempo = 125;
    Track().Order->Clear();
    const int32_t Rows[] = {36, 48};
    for (int32_t Number = 0; Number < 2; ++Number) {
      Track().Patterns[Number]->Resize(Rows[Number], 5);
      TEnginePatternNote Cell;
      Cell.Note = 49;
      Track().Patterns[Number]->SetNote(0, Number, Cell);
      Track().Order->Put(Number, static_cast<uint16_t>(Number));
    }
    Track().UpdateUsageCounts();
    Globals::SaveFileName = Old;
    Globals::SavePending = true;
    MainCore::ProcessPendingFileOperations();

    Click(TypeButton(Target));
    Answer(true);
    Answer(true); // some data may be lost
    ASSERT_EQ(Track().TrackType, Target);
    Globals::SaveFileName = Globals::FileName;
    Globals::SavePending = true;
    MainCore::ProcessPendingFileOperations();

    std::string Error;
    const double Before = OpenMPTOracle::Duration(ReadFile(Old), &Error);
    const double After = OpenMPTOracle::Duration(ReadFile(Globals::FileName), &Error);
    EXPECT_NEAR(Before, (36 + 48) * 6 * 2.5 / 125, 1e-6) << Error;
    EXPECT_NEAR(After, Before, 1e-6) << Error;
    EXPECT_EQ(Track().ChannelCount, 5);
  }
}

// --- The directories.

TEST_F(VariablesPage, DirectoryEditsReachConfigOnlyThroughTheButton) {
  // The button writes the page's own keys alone: a setting changed since the file was
  // written stays as the file has it.
  Globals::SaveConfig();
  const bool StoredEffects = Globals::StartEndEffects;
  Globals::StartEndEffects = !StoredEffects;
  Controls.ModulesDirectory->Text = "/music/mods";
  Changed(Controls.ModulesDirectory);
  Controls.SamplesDirectory->Text = "not checked";
  Changed(Controls.SamplesDirectory);
  EXPECT_EQ(Globals::ModulesDirectory, "/music/mods");
  EXPECT_EQ(Globals::SamplesDirectory, "not checked");
  EXPECT_FALSE(Track().Modified) << "the directories are no part of the song";
  const std::string Config = Globals::ConfigFileName();
  EXPECT_EQ(ReadFile(Config).find("/music/mods"), std::string::npos);
  Click(Controls.SaveButton);
  {
    TINI Ini(Config);
    EXPECT_EQ(Ini.ReadString("directories", "modules", ""), "/music/mods");
    EXPECT_EQ(Ini.ReadString("directories", "samples", ""), "not checked");
    EXPECT_EQ(Ini.ReadString("directories", "instruments", ""), Globals::InstrumentsDirectory);
    EXPECT_EQ(Ini.ReadBool("global", "startendeffects", !StoredEffects), StoredEffects);
  }
  Globals::StartEndEffects = StoredEffects;
  // At the next start the settings read them back and the page shows them.
  MainCore::Steps::DestroyPages();
  Globals::SetDefaultDirectories();
  Globals::LoadConfig();
  MainCore::Steps::CreatePages();
  EXPECT_EQ(Globals::ModulesDirectory, "/music/mods");
  EXPECT_EQ(Controls.ModulesDirectory->Text, "/music/mods");
  EXPECT_EQ(Controls.ModulesDirectory->Cursor, int32_t(std::string("/music/mods").size()));
}

// The help page lists the pattern editor's effects in the song's notation: a notation
// changed here gives it a new text, though the page it was last built for is the same.
TEST_F(VariablesPage, ANewNotationRebuildsTheHelpText) {
  const auto PatternEditorHelp = [&] {
    Globals::Page = Pages::pgPatternEditor;
    DrawPage();
    Globals::Page = Pages::pgHelp;
    DrawPage();
    return PageHelp::Controls().Memo->Text;
  };
  Track().EffectNotation = 1;
  const std::string Before = PatternEditorHelp();
  Globals::Page = Pages::pgVariables;
  DrawPage();
  Controls.Notation->Value = 2;
  Changed(Controls.Notation);
  ASSERT_EQ(Track().EffectNotation, 2);
  const std::string After = PatternEditorHelp();
  EXPECT_NE(After, Before);
  PageHelp::RebuildText();
  EXPECT_EQ(PatternEditorHelp(), After) << "the text of the new notation";
}

} // namespace

} // namespace VariablesPageTest
