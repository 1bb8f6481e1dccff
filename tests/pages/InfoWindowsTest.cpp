// The info page's windows on the recorder, drawn from a snapshot made here: one golden
// cell dump per window type (tests/fixtures/info/, written anew with
// OMBRI_UPDATE_GOLDEN=1), and the rules the dumps do not spell out: the note-dot
// range and the strongest voice of a dot, the velocity bars of a snapshot without
// peaks, instrument names, and a pattern number no pattern can have.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "pages/InfoPageFixture.h"
#include "pages/info/InfoLayout.h"
#include "pages/info/PageInfo.h"
#include "song/EngineInstrument.h"
#include "song/EngineSample.h"
#include "tests/TestSupport.h"

namespace InfoWindowsTest {

namespace {

using Screen::TRecordKind;
using TRecord = TEngineTrackMixerChannelSnapshot;

constexpr int32_t WindowRow = 12, WindowHeight = 10;

// A glyph as one character of a dump: text as it is, the frame and other line glyphs
// as '#', the column rule as '|', the level-bar glyphs 174..182 as '0'..'8' and the
// note-dot glyphs 193..201 as 'a'..'i'.
char GlyphChar(uint8_t Glyph) {
  if (Glyph == 0) return ' ';
  if (Glyph >= 32 && Glyph < 127) return char(Glyph);
  if (Glyph == 168) return '|';
  if (Glyph >= 174 && Glyph <= 182) return char('0' + Glyph - 174);
  if (Glyph >= 193 && Glyph <= 201) return char('a' + Glyph - 193);
  return '#';
}
char ColourChar(int32_t Colour) { return Colour >= 0 && Colour < 16 ? "0123456789ABCDEF"[Colour] : '.'; }

class InfoWindows : public InfoPageFixture::TInfoPageFixture {
protected:
  void SetUp() override {
    TInfoPageFixture::SetUp();
    BuildSong();
    BuildSnapshot();
    PageInfo::HighlightedChannel = 1;
  }

  // Six channels in instrument mode and stereo: three named samples (the second at
  // global volume 40), two instruments, and pattern 0 of 16 rows with a few cells
  // around row 5.
  void BuildSong() {
    TEngineTrack& T = Track();
    T.InstrumentMode = true;
    T.Stereo = true;
    T.EffectNotation = 1;
    const char* const SampleNames[] = {"Kick drum", "Snare", "Bass line longer than its column is wide"};
    for (uint32_t S = 1; S <= 3; ++S) {
      T.Samples[S] = std::make_unique<TEngineSample>(S);
      T.Samples[S]->Name = SampleNames[S - 1];
    }
    T.Samples[2]->GlobalVolume = 40;
    T.Instruments[1] = std::make_unique<TEngineInstrument>(1u);
    T.Instruments[1]->Name = "Drums";
    T.Instruments[2] = std::make_unique<TEngineInstrument>(2u);
    T.Instruments[2]->Name = "Bass";
    TEnginePattern& P = *T.GetPattern(0);
    P.Resize(16, 6);
    TEnginePatternNote Full;
    Full.Note = 61; // C-5
    Full.Instrument = 1;
    Full.VolumeCommand = 1;
    Full.Volume = 0x20;
    Full.Panning = 0x40;
    Full.Filter = 0x7F;
    Full.Effect = 4;
    Full.Parameter = 0x1234;
    P.SetNote(4, 0, Full);
    TEnginePatternNote Cell;
    Cell.Note = 49;
    Cell.Instrument = 2;
    P.SetNote(5, 0, Cell);
    Cell = {};
    Cell.Note = TEnginePatternNote::NoteOff;
    P.SetNote(5, 1, Cell);
    Cell.Note = TEnginePatternNote::NoteCut;
    P.SetNote(6, 2, Cell);
    Cell = {};
    Cell.Note = 73;
    Cell.Effect = 19;
    Cell.Parameter = 0x80;
    P.SetNote(5, 5, Cell);
    T.PatternChannels[3]->Muted = true;
  }

  TRecord& Voice(int32_t Index, uint8_t Flags, uint16_t Sample, uint16_t Instrument, uint16_t Note) {
    TRecord& R = Globals::MixerSnapshot.Channels[Index];
    R.Flags = Flags;
    R.Channel = uint8_t(Index % 256);
    R.SampleNumber = Sample;
    R.InstrumentNumber = Instrument;
    R.Note = Note;
    return R;
  }

  // Pattern 0 heard at row 5; voices on channels 0, 1, 2, 3 (muted) and 5, two
  // background voices of channels 0 and 2.
  void BuildSnapshot() {
    TEngineTrackMixerSnapshot& S = Globals::MixerSnapshot;
    S.Playing = 1;
    S.Order = 0;
    S.Pattern = 0;
    S.Row = 5;
    S.ActiveVoices = 5;
    S.PeakVoices = 9;
    S.GlobalVolume = 255;
    S.ChannelMeters = 1;
    TRecord& A = Voice(0, 1, 1, 1, 61);
    A.Level = 100;
    A.Meter = 30;
    A.Panning = 0;
    A.Volume = 128;
    A.ChannelVolume = 64;
    A.NoteVolume = 127;
    A.FadeVolume = 512;
    A.EnvPanning = 32;
    A.Position = 12345;
    A.Frequency = 44100;
    A.NewNoteAction = 1;
    TRecord& B = Voice(1, 1 | 2, 2, 2, 40);
    B.Level = 40;
    B.Panning = 128;
    B.NoteVolume = 0;
    B.Position = 999;
    B.NewNoteAction = 3;
    TRecord& C = Voice(2, 1 | 8, 3, 0, 103);
    C.Level = 140;
    C.NewNoteAction = 2;
    TRecord& D = Voice(3, 1 | 16, 1, 1, 31);
    D.Level = 60;
    D.Panning = 64;
    D.NoteVolume = 50;
    TRecord& F = Voice(5, 1 | 4, 2, 2, 30);
    F.Level = 20;
    F.Panning = 100;
    F.NoteVolume = 90;
    F.NewNoteAction = 7;
    TRecord& G = Voice(TEngineTrackMixerSnapshot::BackgroundBase, 1, 3, 1, 61);
    G.Channel = 0;
    G.Level = 250;
    TRecord& H = Voice(TEngineTrackMixerSnapshot::BackgroundBase + 1, 1 | 16, 1, 1, 50);
    H.Channel = 2;
    H.Level = 80;
  }

  // One window of the type filling rows WindowRow.. of the page, selected.
  void ShowOnly(int32_t Type, int32_t Height = WindowHeight) {
    PageInfo::Layout.WindowCount = 1;
    PageInfo::Layout.SelectedWindow = 0;
    PageInfo::Layout.Windows[0] = {.Type = Type, .Height = Height};
    DrawPage();
  }

  // Per row of the window: its glyphs, foreground and background colours; then the
  // half-width glyphs of the log, by half column, for each row that has any.
  std::string Dump(int32_t Height) const {
    std::ostringstream Out;
    for (int32_t Row = WindowRow; Row < WindowRow + Height; ++Row) {
      std::string Text, Foreground, Background;
      for (int32_t Column = 0; Column < Recorder.Columns(); ++Column) {
        const Screen::TCell Cell = Recorder.Cell(Column, Row);
        Text += GlyphChar(Cell.Glyph);
        Foreground += ColourChar(Cell.Foreground);
        Background += ColourChar(Cell.Background);
      }
      Out << "row " << Row << "\n" << Text << "\n" << Foreground << "\n" << Background << "\n";
    }
    for (int32_t Row = WindowRow; Row < WindowRow + Height; ++Row) {
      std::string Text(160, ' '), Foreground(160, '.'), Background(160, '.');
      bool Any = false;
      for (const Screen::TRecord& R : Recorder.Log()) {
        const int32_t Half = int32_t(R.X1) / 4;
        if (R.Kind != TRecordKind::Char || R.Form != Screen::TCharForm::Half || int32_t(R.Y1) / 8 != Row ||
            Half < 0 || Half >= 160)
          continue;
        Text[size_t(Half)] = GlyphChar(R.Char);
        Foreground[size_t(Half)] = ColourChar(R.Colour);
        Background[size_t(Half)] = ColourChar(R.Background);
        Any = true;
      }
      if (Any) Out << "half row " << Row << "\n" << Text << "\n" << Foreground << "\n" << Background << "\n";
    }
    return Out.str();
  }

  static std::string GoldenFile(int32_t Type) {
    return std::string(OMBRI_TEST_DATA_DIR) + "/info/window-type-" + std::to_string(Type) + ".txt";
  }
};

TEST_F(InfoWindows, EachWindowTypeMatchesItsGoldenDump) {
  const bool Update = std::getenv("OMBRI_UPDATE_GOLDEN") != nullptr;
  for (int32_t Type = 0; Type <= InfoLayout::LastType; ++Type) {
    SCOPED_TRACE("window type " + std::to_string(Type));
    const int32_t Height = Type == InfoLayout::wtGlobal ? 3 : WindowHeight;
    ShowOnly(Type, Height);
    const std::string Got = Dump(Height);
    if (Update) {
      std::ofstream(GoldenFile(Type), std::ios::binary) << Got;
      continue;
    }
    const std::string Want = TestSupport::ReadFileBytes(GoldenFile(Type));
    ASSERT_FALSE(Want.empty()) << "no golden file " << GoldenFile(Type);
    EXPECT_EQ(Got, Want);
  }
}

TEST_F(InfoWindows, NoteDotsCoverNotes31To103AndKeepTheStrongestVoice) {
  ShowOnly(InfoLayout::wtNoteDots);
  const int32_t Row0 = WindowRow + 1;
  auto Dot = [&](int32_t Channel, int32_t Note) { return Recorder.Cell(5 + Note - 31, Row0 + Channel); };
  // Channel 3's note 31 stands in the first column, channel 2's note 103 in the last,
  // channel 5's note 30 nowhere.
  EXPECT_EQ(Dot(3, 31).Glyph, 193 + (60 + 8) / 16);
  EXPECT_EQ(Dot(3, 31).Foreground, 1); // a muted voice
  EXPECT_EQ(Dot(2, 103).Glyph, 193 + 8);
  EXPECT_EQ(Dot(2, 103).Foreground, 2 + (3 + 3) % 4);
  for (int32_t Column = 5; Column <= 77; ++Column) {
    EXPECT_EQ(Recorder.Cell(Column, Row0 + 5).Glyph, 193) << Column;
    EXPECT_EQ(Recorder.Cell(Column, Row0 + 5).Foreground, 6) << Column;
  }
  // Channel 0's note 61: its own voice (level 6, colour 2) and a louder background voice
  // of it (level 8, colour 4).
  EXPECT_EQ(Dot(0, 61).Glyph, 193 + 8);
  EXPECT_EQ(Dot(0, 61).Foreground, 4);
  EXPECT_EQ(Dot(2, 50).Foreground, 1); // a background voice of channel 2
}

TEST_F(InfoWindows, BarsShowTheVelocityWhenNoPeaksWereMeasured) {
  // Channel 0: peak level 100 fills the bar, velocity 30 a few cells of it.
  auto BarCells = [&] {
    int32_t Cells = 0;
    for (int32_t Column = 5; Column <= 28; ++Column)
      if (Recorder.Cell(Column, WindowRow + 1).Glyph >= 174) ++Cells;
    return Cells;
  };
  ShowOnly(InfoLayout::wtSamples);
  const int32_t Peaks = BarCells();
  Globals::MixerSnapshot.ChannelMeters = 0;
  ShowOnly(InfoLayout::wtSamples);
  const int32_t Unmeasured = BarCells();
  Globals::MixerSnapshot.ChannelMeters = 1;
  PageInfo::VelocityMode = true;
  ShowOnly(InfoLayout::wtSamples);
  EXPECT_EQ(BarCells(), Unmeasured);
  EXPECT_LT(Unmeasured, Peaks);
  EXPECT_EQ(Unmeasured, 6); // 24 x 15 / 24 = 15 steps: one full group, then part of one
}

TEST_F(InfoWindows, InstrumentNamesInPlaceOfSampleNames) {
  PageInfo::ShowInstrumentNames = true;
  ShowOnly(InfoLayout::wtSamples);
  EXPECT_EQ(Recorder.Text(31, WindowRow + 1, 12), "01/01:Drums ");
  EXPECT_EQ(Recorder.Text(31, WindowRow + 3, 12), "03:         "); // no instrument: no name
  Track().InstrumentMode = false;
  ShowOnly(InfoLayout::wtSamples);
  EXPECT_EQ(Recorder.Text(31, WindowRow + 1, 12), "01:Kick drum");
}

TEST_F(InfoWindows, APatternNumberBeyondThePatternsShowsOnlyTheHeaders) {
  Globals::MixerSnapshot.Pattern = 240;
  ShowOnly(2);
  EXPECT_EQ(Recorder.Text(5, WindowRow, 2), "00");
  for (int32_t Row = WindowRow + 1; Row < WindowRow + WindowHeight - 1; ++Row) {
    EXPECT_EQ(Recorder.Cell(2, Row).Foreground, 16) << Row; // no row number
    EXPECT_EQ(Recorder.Text(5, Row, 70), std::string(70, ' ')) << Row;
  }
}

} // namespace

} // namespace InfoWindowsTest
