// The pattern grid on the recorder: the cells of every view scheme with their
// field colours, how many channels fit, which channel and cursor column every
// screen column shows, the row colours of block, playing row and cursor, the
// growth of an empty pattern, value bars, the automation curve, track views and
// the rows the continuous view borrows from the order list.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "editors/pattern/CustomPatternEditor.h"
#include "playback/EngineChannel.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/CoreTestSupport.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenRecorder.h"
#include "song/EngineAutomation.h"
#include "song/EnginePatternOrder.h"

namespace PatternEditorDrawTest {

namespace {

using Screen::TRecord;
using Screen::TRecordKind;

// The page's geometry: columns 1 to 77, header on row 13, 32 grid rows.
constexpr int32_t GridX = 1, GridY = 13, GridWidth = 77, GridHeight = 35;
constexpr int32_t FirstGridRow = GridY + 1;
constexpr int32_t MaskRow = GridY + GridHeight - 2;

// A cell with every field set, and the note-off cell.
TEnginePatternNote FullCell() {
  TEnginePatternNote C;
  C.Note = 61; // C-5
  C.Instrument = 0x1A;
  C.VolumeCommand = 1;
  C.Volume = 0x20;
  C.Panning = 0x40;
  C.Filter = 0x7F;
  C.Effect = 4;
  C.Parameter = 0x1234;
  return C;
}
TEnginePatternNote NoteOffCell() {
  TEnginePatternNote C;
  C.Note = TEnginePatternNote::NoteOff;
  return C;
}

char DrawGlyphChar(uint8_t Glyph) {
  if (Glyph >= 32 && Glyph < 127) return char(Glyph);
  switch (Glyph) {
    case 0: return ' ';
    case 168: return '|';
    case 169: return '+';
    case 170: return '_';
    case 171: return '-';
    default: return '#';
  }
}
char DrawColourChar(uint8_t Colour) { return Colour > 15 ? ' ' : "0123456789ABCDEF"[Colour]; }

class PatternDraw : public CoreTestSupport::TCoreFixture {
protected:
  void SetUp() override {
    TCoreFixture::SetUp();
    Globals::LoadFontBytes(nullptr, 0, 0);
    Globals::CentraliseCursor = Globals::HighlightCurrentRow = Globals::ContinuousPatternView = false;
    Track().SetChannelCount(4);
    Track().EffectNotation = 1;
    Track().HighlightBeat = 4;
    Track().HighlightMeasure = 16;
    Track().Playing = false;
    Globals::MixerSnapshot.Playing = 0;
    for (int32_t P = 0; P < 3; P++) Track().GetPattern(P)->Resize(64, 4);
    Track().Order->Clear();
    Globals::CurrentOrder = 0;
    Editor = new TCustomPatternEditor(&List, &Track()); // owned by the list
    Editor->X = GridX;
    Editor->Y = GridY;
    Editor->Width = GridWidth;
    Editor->Height = GridHeight;
    List.Focused = Editor;
  }
  void TearDown() override {
    Globals::CentraliseCursor = Globals::HighlightCurrentRow = Globals::ContinuousPatternView = false;
    Globals::MixerSnapshot.Playing = 0;
    TCoreFixture::TearDown();
  }

  void Draw() {
    Rec.Clear();
    Editor->Draw();
  }
  void Put(int32_t Pattern, int32_t Row, int32_t Channel, const TEnginePatternNote& Cell) {
    Track().GetPattern(Pattern)->SetNote(Row, Channel, Cell);
  }
  void PlayAt(int32_t Order, int32_t Pattern, int32_t Row) {
    Track().Playing = true;
    Globals::MixerSnapshot.Playing = 1;
    Globals::MixerSnapshot.Order = uint8_t(Order);
    Globals::MixerSnapshot.Pattern = uint8_t(Pattern);
    Globals::MixerSnapshot.Row = uint8_t(Row);
  }
  // Three lines: the glyphs, the foreground and the background colours of Length cells.
  std::string Dump(int32_t Column, int32_t Row, int32_t Length) const {
    std::string Text, Foreground, Background;
    for (int32_t C = Column; C < Column + Length; C++) {
      const Screen::TCell Cell = Rec.Cell(C, Row);
      Text += DrawGlyphChar(Cell.Glyph);
      Foreground += DrawColourChar(Cell.Foreground);
      Background += DrawColourChar(Cell.Background);
    }
    return Text + "\n" + Foreground + "\n" + Background + "\n";
  }
  std::vector<TRecord> Lines() const {
    std::vector<TRecord> Out;
    for (const TRecord& R : Rec.Log())
      if (R.Kind == TRecordKind::Line) Out.push_back(R);
    return Out;
  }

  Screen::TScreenRecorder Rec{80, 50};
  Screen::TRecorderScope Scope{Rec};
  TCustomControlList List;
  TCustomPatternEditor* Editor = nullptr;
};

// --- The cells of each scheme ---------------------------------------------

struct TGoldenCase {
  uint8_t Scheme;
  const char* Grid; // rows 0 to 2 from column 1 across two channels and their separators
};

// Row 0 is a major highlight, row 1 the cursor row (cursor on channel 1, note
// name), row 2 plain; fields alternate between colours 6 and 2.
const TGoldenCase GoldenCases[] = {
    {1,
     "00#C-51AA20407FD34|...............|\n"
     "00#66622666226622226662266622662222\n"
     "22#EEEEEEEEEEEEEEE0EEEEEEEEEEEEEEE0\n"
     "01#...............|===............|\n"
     "11#66622666226622220662266622662222\n"
     "22#11111111111111103111111111111110\n"
     "02#...............|...............|\n"
     "00#66622666226622226662266622662222\n"
     "22#00000000000000000000000000000000\n"},
    {2,
     "00#C-51AA20D34|...........|\n"
     "00#666226662222666226662222\n"
     "22#EEEEEEEEEEE0EEEEEEEEEEE0\n"
     "01#...........|===........|\n"
     "11#666226662222066226662222\n"
     "22#111111111110311111111110\n"
     "02#...........|...........|\n"
     "00#666226662222666226662222\n"
     "22#000000000000000000000000\n"},
    {3,
     "00#C-51A|.....|\n"
     "00#666222666222\n"
     "22#EEEEE0EEEEE0\n"
     "01#.....|===..|\n"
     "11#666222066222\n"
     "22#111110311110\n"
     "02#.....|.....|\n"
     "00#666222666222\n"
     "22#000000000000\n"},
    {4,
     "00#C-5|...|\n"
     "00#66626662\n"
     "22#EEE0EEE0\n"
     "01#...|===|\n"
     "11#66620662\n"
     "22#11103110\n"
     "02#...|...|\n"
     "00#66626662\n"
     "22#00000000\n"},
    {5,
     "00#C5|..|\n"
     "00#622622\n"
     "22#EE0EE0\n"
     "01#..|==|\n"
     "11#622022\n"
     "22#110310\n"
     "02#..|..|\n"
     "00#622622\n"
     "22#000000\n"},
};

TEST_F(PatternDraw, EachSchemeDrawsItsFieldsInAlternatingColours) {
  Globals::HighlightCurrentRow = true;
  Put(0, 0, 0, FullCell());
  Put(0, 1, 1, NoteOffCell());
  Editor->Model.CursorRow = 1;
  Editor->Model.CursorChannel = 1;
  for (const TGoldenCase& G : GoldenCases) {
    SCOPED_TRACE(int(G.Scheme));
    Editor->Model.ViewScheme = G.Scheme;
    Draw();
    const int32_t Length = 3 + 2 * (Editor->Model.SchemeWidth(G.Scheme) + 1);
    std::string Grid;
    for (int32_t Row = 0; Row < 3; Row++) Grid += Dump(GridX, FirstGridRow + Row, Length);
    // The frame's glyphs are the shell's: only where it stands matters here.
    for (size_t I = 0; I < Grid.size(); I += size_t(Length) + 1) Grid[I + 2] = '#';
    EXPECT_EQ(Grid, G.Grid);
  }
}

TEST_F(PatternDraw, EffectColumnsFollowTheNotation) {
  struct TCase {
    uint8_t Notation, Scheme;
    const char* Text;
  };
  const TCase Cases[] = {
      {0, 1, "C-51AA20407FA34"},    // MOD/XM letter of the same effect
      {1, 1, "C-51AA20407FD34"},    // S3M/IT letter, low byte of the parameter
      {2, 1, "C-51AA20407F0434"},   // two-digit code
      {3, 1, "C-51AA20407F041234"}, // two-digit code, four-digit parameter
      {3, 2, "C-51AA20041234"},
  };
  Put(0, 0, 0, FullCell());
  TEnginePatternNote EffectOnly;
  EffectOnly.Effect = 0;
  EffectOnly.Parameter = 0x05; // a parameter without an effect still shows
  Put(0, 1, 0, EffectOnly);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << int(C.Notation) << "/" << int(C.Scheme));
    Track().EffectNotation = C.Notation;
    Editor->Model.ViewScheme = C.Scheme;
    Draw();
    const int32_t W = Editor->Model.SchemeWidth(C.Scheme);
    EXPECT_EQ(Rec.Text(4, FirstGridRow, W), C.Text);
    const std::string Empty = Rec.Text(4, FirstGridRow + 1, W);
    EXPECT_EQ(Empty.substr(Empty.size() - 2), "05");
  }
}

// --- Channels that fit and the column map ------------------------------------

TEST_F(PatternDraw, SeventySevenColumnsShowFourWideChannelsAndFiveHeaders) {
  Track().SetChannelCount(8);
  Track().ChannelSettings[1].Name = "Bass";
  Track().ChannelSettings[2].Name = "  ";
  Editor->Model.ViewScheme = 1;
  Draw();
  EXPECT_EQ(Editor->VisibleChannels, 4);
  // Channel 4 starts at column 68 and is cut at column 77; the frame is at 78.
  // Each header takes its channel's columns; the frame's top edge shows between them.
  EXPECT_EQ(Rec.Text(4, GridY, 15), "      00       ");
  EXPECT_EQ(Rec.Text(20, GridY, 15), "   01: Bass    ");
  EXPECT_EQ(Rec.Text(36, GridY, 15), "      02       ");
  EXPECT_EQ(Rec.Text(52, GridY, 15), "      03       ");
  EXPECT_EQ(Rec.Text(68, GridY, 10), "      04  ");
  EXPECT_EQ(Rec.Text(68, FirstGridRow, 10), "..........");
  EXPECT_EQ(Editor->HitTable[77].HitChannel, 4);
  EXPECT_EQ(Editor->HitTable[78].HitChannel, -1);
  EXPECT_NE(Rec.Cell(78, FirstGridRow).Glyph, uint8_t('.'));

  // The view scrolls right just far enough to show the cursor channel, and back.
  Editor->Model.CursorChannel = 6;
  Draw();
  EXPECT_EQ(Editor->Model.FirstChannel, 3);
  EXPECT_EQ(Rec.Text(4, GridY, 15), "      03       ");
  Editor->Model.CursorChannel = 1;
  Draw();
  EXPECT_EQ(Editor->Model.FirstChannel, 1);
  // A cursor channel beyond the song is brought back to its last channel.
  Editor->Model.CursorChannel = 40;
  Draw();
  EXPECT_EQ(Editor->Model.CursorChannel, 7);
}

TEST_F(PatternDraw, HitTableMapsEveryScreenColumnToChannelAndCursorColumn) {
  struct TCase {
    uint8_t Scheme, Notation;
    std::vector<int32_t> Columns; // channel 0 from screen column 4
  };
  // The note's middle glyph belongs to the note name: column 1 is no cursor position.
  const std::vector<int32_t> Common = {0, 0, 2, 3, 4, 5, 6, 7};
  auto With = [&](std::vector<int32_t> Tail) {
    std::vector<int32_t> V = Common;
    V.insert(V.end(), Tail.begin(), Tail.end());
    return V;
  };
  const TCase Cases[] = {
      {1, 0, With({8, 9, 10, 11, 13, 16, 17})},
      {1, 1, With({8, 9, 10, 11, 13, 16, 17})},
      {1, 2, With({8, 9, 10, 11, 12, 13, 16, 17})},
      {1, 3, With({8, 9, 10, 11, 12, 13, 14, 15, 16, 17})},
      {2, 1, With({13, 16, 17})},
      {2, 2, With({12, 13, 16, 17})},
      {2, 3, With({12, 13, 14, 15, 16, 17})},
      {3, 1, {0, 0, 2, 3, 4}},
      {4, 3, {0, 0, 2}},
      {5, 1, {0, 2}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << int(C.Scheme) << "/" << int(C.Notation));
    Track().EffectNotation = C.Notation;
    Editor->Model.ViewScheme = C.Scheme;
    Draw();
    const int32_t W = int32_t(C.Columns.size());
    ASSERT_EQ(Editor->Model.SchemeWidth(C.Scheme), W);
    std::vector<int32_t> Channels, Columns;
    for (int32_t I = 0; I < W; I++) {
      Channels.push_back(Editor->HitTable[size_t(4 + I)].HitChannel);
      Columns.push_back(Editor->HitTable[size_t(4 + I)].HitColumn);
    }
    EXPECT_EQ(Columns, C.Columns);
    EXPECT_EQ(Channels, std::vector<int32_t>(size_t(W), 0));
    // Row numbers, frame and separator are no cell; the next channel follows.
    for (int32_t Column : {1, 2, 3, 4 + W}) EXPECT_EQ(Editor->HitTable[size_t(Column)].HitChannel, -1) << Column;
    EXPECT_EQ(Editor->HitTable[size_t(5 + W)].HitChannel, 1);
    EXPECT_EQ(Editor->HitTable[size_t(5 + W)].HitColumn, 0);
  }
}

// --- Row colours ---------------------------------------------------------------

TEST_F(PatternDraw, RowColoursFollowBlockThenPlayingRowThenCursorThenHighlights) {
  struct TCase {
    const char* What;
    bool HighlightCurrentRow;
    int32_t Row;     // channel 0, with the block on channel 0 rows 8 to 16
    int32_t A, Background;
  };
  const TCase Cases[] = {
      {"block on a highlighted row", true, 12, 3, 9},
      {"block on a major highlight", true, 16, 3, 9},
      {"block elsewhere", true, 9, 3, 8},
      {"playing row inside the block keeps the block", true, 10, 3, 8},
      {"playing row", true, 22, 0, 12},
      {"cursor row", true, 21, 6, 1},
      {"major highlight", true, 0, 6, 14},
      {"minor highlight", true, 4, 6, 15},
      {"plain row", true, 5, 6, 0},
      {"playing row, highlight off", false, 22, 6, 0},
      {"cursor row, highlight off", false, 21, 6, 0},
  };
  Editor->Model.BlockMarked = true;
  Editor->Model.BlockStartChannel = Editor->Model.BlockEndChannel = 0;
  Editor->Model.BlockStartRow = 16; // corners in either order
  Editor->Model.BlockEndRow = 8;
  Editor->Model.CursorRow = 21;
  Editor->Model.CursorChannel = 1;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    Globals::HighlightCurrentRow = C.HighlightCurrentRow;
    PlayAt(0, 0, C.Row == 10 ? 10 : 22);
    Draw();
    const int32_t Row = FirstGridRow + C.Row - Editor->Model.ViewTopRow;
    const Screen::TCell Note = Rec.Cell(4, Row), Instrument = Rec.Cell(7, Row);
    EXPECT_EQ(Note.Foreground, C.A);
    EXPECT_EQ(Note.Background, C.Background);
    EXPECT_EQ(Instrument.Foreground, C.A == 0 ? 1 : 2);
    EXPECT_EQ(Instrument.Background, C.Background);
  }
  // Channel 1 lies outside the block: its playing row is the playing row's colours.
  Globals::HighlightCurrentRow = true;
  PlayAt(0, 0, 10);
  Draw();
  EXPECT_EQ(Rec.Cell(20, FirstGridRow + 10 - Editor->Model.ViewTopRow).Background, 12);
}

TEST_F(PatternDraw, RowNumbersMarkThePlayingRowAndTheCursorRow) {
  Editor->Model.CursorRow = 5;
  PlayAt(0, 0, 3);
  Draw();
  auto Number = [&](int32_t Row) { return Dump(GridX, FirstGridRow + Row, 2); };
  EXPECT_EQ(Number(3), "03\n33\n22\n");
  EXPECT_EQ(Number(5), "05\n11\n22\n");
  EXPECT_EQ(Number(6), "06\n00\n22\n");
  PlayAt(0, 0, 5);
  Draw();
  EXPECT_EQ(Number(5), "05\n33\n11\n");
  // Another pattern playing marks no row here.
  PlayAt(0, 1, 3);
  Draw();
  EXPECT_EQ(Number(3), "03\n00\n22\n");
}

TEST_F(PatternDraw, CursorGlyphIsDrawnOnlyWhileFocused) {
  Put(0, 0, 0, FullCell());
  Editor->Model.CursorColumn = 6; // first digit of the volume value
  Draw();
  EXPECT_EQ(Rec.Cell(10, FirstGridRow), (Screen::TCell{'2', 0, 3}));
  List.Focused = nullptr;
  Draw();
  EXPECT_EQ(Rec.Cell(10, FirstGridRow), (Screen::TCell{'2', 6, 14}));
}

// --- The displayed pattern ---------------------------------------------------

TEST_F(PatternDraw, EmptyPatternIsGivenSixtyFourRows) {
  TEnginePattern* P = Track().GetPattern(2);
  P->Resize(0, 4);
  Editor->Model.CursorPattern = 2;
  Editor->Model.CursorRow = 63;
  Draw();
  EXPECT_EQ(P->Rows, 64);
  EXPECT_EQ(P->Channels, 4);
  // Scrolled so that row 63 is the last grid row.
  EXPECT_EQ(Editor->Model.ViewTopRow, 32);
  EXPECT_EQ(Rec.Text(GridX, FirstGridRow + 31, 2), "3F");
}

TEST_F(PatternDraw, PatternNumberOutsideTheSongDrawsFramesAndHeadersOnly) {
  Editor->Model.CursorPattern = 240;
  Draw();
  EXPECT_EQ(Editor->PlaceholderPattern->Rows, 0);
  EXPECT_EQ(Rec.Text(4, GridY, 15), "      00       ");
  EXPECT_EQ(Rec.Cell(GridX, FirstGridRow).Foreground, 16); // no row numbers
  EXPECT_EQ(Rec.Cell(4, FirstGridRow).Foreground, 16);     // no cells
}

TEST_F(PatternDraw, ChannelHeadersShowMutedAndDisabledChannels) {
  Track().ChannelSettings[1].Mute = true;
  Track().ChannelSettings[2].Disabled = true;
  Track().PatternChannels[3]->Muted = true; // muted while playing
  Draw();
  struct TCase {
    int32_t Channel, Foreground, Background;
  };
  for (const TCase& C : {TCase{0, 3, 1}, TCase{1, 0, 1}, TCase{2, 1, 0}, TCase{3, 0, 1}}) {
    const Screen::TCell Cell = Rec.Cell(4 + C.Channel * 16 + 6, GridY);
    EXPECT_EQ(Cell.Glyph, '0') << C.Channel;
    EXPECT_EQ(Cell.Foreground, C.Foreground) << C.Channel;
    EXPECT_EQ(Cell.Background, C.Background) << C.Channel;
  }
}

TEST_F(PatternDraw, ColumnsRightOfTheLastChannelAreBlank) {
  Track().SetChannelCount(2);
  Draw();
  // Channel 1 ends at 34 with its separator at 35; 36 to 77 are spaces on 0.
  EXPECT_EQ(Rec.Cell(35, FirstGridRow).Glyph, 168);
  for (int32_t Column : {36, 77}) EXPECT_EQ(Rec.Cell(Column, FirstGridRow), (Screen::TCell{32, 0, 0})) << Column;
}

// --- Value bars and the automation curve --------------------------------------

TEST_F(PatternDraw, EffectValueBarShowsAsManyDigitsAsTheParameterHas) {
  struct TCase {
    uint16_t Effect, Parameter;
    const char* Text; // centred in the 15 columns of channel 0
  };
  const TCase Cases[] = {
      {15, 0x0ABC, "0ABC"}, // a 16-bit parameter
      {4, 0x05, "05"},
      {43, 0x3, "3"},   // a nibble
      {900, 0x7, "7"},  // a plugin effect number past the effect table
  };
  Editor->Model.ValueViewMode = 6;
  Editor->Model.CursorRow = 1; // the cursor cell of row 1 is filled with colour 7
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    TEnginePatternNote Cell;
    Cell.Effect = C.Effect;
    Cell.Parameter = C.Parameter;
    Put(0, 2, 0, Cell);
    Draw();
    const std::string Text = C.Text;
    const int32_t Left = 4 + (15 - int32_t(Text.size())) / 2;
    EXPECT_EQ(Rec.Text(Left, FirstGridRow + 2, int32_t(Text.size())), Text);
    EXPECT_EQ(Rec.Cell(Left, FirstGridRow + 2).Foreground, 11);
    EXPECT_EQ(Rec.Cell(Left - 1, FirstGridRow + 2).Background, 0);
  }
  // An empty effect shows no bar; the cursor cell is filled.
  for (int32_t Column : {4, 11, 18}) EXPECT_EQ(Rec.Cell(Column, FirstGridRow + 3), (Screen::TCell{0, 16, 0}));
  EXPECT_EQ(Rec.Cell(8, FirstGridRow + 1), (Screen::TCell{0, 16, 7}));
  EXPECT_EQ(Rec.Cell(24, FirstGridRow + 1), (Screen::TCell{0, 16, 0}));
}

TEST_F(PatternDraw, ValueBarThumbFollowsTheValue) {
  Editor->Model.ValueViewMode = 2;
  TEnginePatternNote Low, High;
  Low.Instrument = 1;
  High.Instrument = 255;
  Put(0, 2, 0, Low);
  Put(0, 3, 0, High);
  Draw();
  // The thumb glyphs (155 to 162) stand at the left for a small value, at the right for the maximum.
  auto ThumbColumn = [&](int32_t Row) {
    for (int32_t C = 4; C < 19; C++)
      if (Rec.Cell(C, FirstGridRow + Row).Glyph >= 155 && Rec.Cell(C, FirstGridRow + Row).Glyph <= 162) return C;
    return -1;
  };
  EXPECT_EQ(ThumbColumn(2), 4);
  EXPECT_EQ(ThumbColumn(3), 18);
  EXPECT_EQ(Rec.Text(10, FirstGridRow + 3, 2), "FF");
}

TEST_F(PatternDraw, AutomationCurveDrawsOneSegmentPerKind) {
  Track().SetChannelCount(8); // channel 4 is cut at the control's right edge
  TEngineAutomationEnvelope* E = Editor->Model.GetAutomationEnvelope(0, 0);
  ASSERT_NE(E, nullptr);
  Editor->Model.ValueViewMode = 7;
  const float Cell = 15 * 8.0f; // channel 0: 15 columns of 8 pixels from x = 32
  auto X = [&](float Value) { return 32.0f + Value * Cell / 255.0f; };
  auto RowTop = [&](int32_t Row) { return float((FirstGridRow + Row) * 8); };
  // The segments of channel 0 on a row.
  auto LinesOfRow = [&](int32_t Row) {
    std::vector<TRecord> Out;
    for (const TRecord& R : Lines())
      if (R.Y1 >= RowTop(Row) && R.Y1 < RowTop(Row) + 8 && R.X1 <= 32.0f + Cell) Out.push_back(R);
    return Out;
  };

  // Step: a vertical line at the row's value.
  EngineAutomationEnvelope::SetPoint(E, 2, 51, TEngineAutomationEnvelope::aikStep);
  EngineAutomationEnvelope::SetPoint(E, 8, 204, TEngineAutomationEnvelope::aikStep);
  Draw();
  EXPECT_TRUE(LinesOfRow(1).empty()); // before the first point
  std::vector<TRecord> L = LinesOfRow(4);
  ASSERT_EQ(L.size(), 1u);
  EXPECT_FLOAT_EQ(L[0].X1, X(51));
  EXPECT_FLOAT_EQ(L[0].X2, X(51));
  EXPECT_FLOAT_EQ(L[0].Y1, RowTop(4));
  EXPECT_FLOAT_EQ(L[0].Y2, RowTop(4) + 8);
  EXPECT_EQ(L[0].Colour, 11);

  // Linear: from this row's value at the top to the next row's at the bottom.
  E->Zero();
  EngineAutomationEnvelope::SetPoint(E, 0, 0, TEngineAutomationEnvelope::aikLinear);
  EngineAutomationEnvelope::SetPoint(E, 4, 255, TEngineAutomationEnvelope::aikLinear);
  Draw();
  L = LinesOfRow(1);
  ASSERT_EQ(L.size(), 1u);
  EXPECT_FLOAT_EQ(L[0].X1, X(63.75f));
  EXPECT_FLOAT_EQ(L[0].X2, X(127.5f));
  // Channel 4 starts at x = 544 and is cut at the control's right edge, x = 624:
  // rows 0 and 1 fit, row 2 (604 to 634) is clipped, rows 3 on lie beyond it.
  int32_t Channel4 = 0;
  for (const TRecord& R : Lines()) {
    EXPECT_LE(std::max(R.X1, R.X2), float((GridX + GridWidth) * 8));
    if (R.X1 >= 544.0f) Channel4++;
  }
  EXPECT_EQ(Channel4, 3);

  // Cubic: one segment per pixel row, joined end to start, from this row's value to the next's.
  E->Zero();
  EngineAutomationEnvelope::SetPoint(E, 0, 0, TEngineAutomationEnvelope::aikCubic);
  EngineAutomationEnvelope::SetPoint(E, 4, 200, TEngineAutomationEnvelope::aikCubic);
  EngineAutomationEnvelope::SetPoint(E, 8, 40, TEngineAutomationEnvelope::aikCubic);
  Draw();
  L = LinesOfRow(5);
  ASSERT_EQ(L.size(), 8u);
  for (size_t I = 0; I < L.size(); I++) {
    EXPECT_FLOAT_EQ(L[I].Y1, RowTop(5) + float(I));
    EXPECT_FLOAT_EQ(L[I].Y2, RowTop(5) + float(I + 1));
    if (I > 0) {
      EXPECT_FLOAT_EQ(L[I].X1, L[I - 1].X2);
    }
  }
  EXPECT_FLOAT_EQ(L.front().X1, X(EngineAutomationEnvelope::Evaluate(E, 5, 0, false, 1)));
  EXPECT_FLOAT_EQ(L.back().X2, X(EngineAutomationEnvelope::Evaluate(E, 6, 0, false, 1)));
  EXPECT_GT(L.front().X1, L.back().X2); // falling from 200 towards 40
  // A point on the row also shows its value as a slider thumb.
  bool Thumb = false;
  for (int32_t C = 4; C < 19; C++) Thumb |= Rec.Cell(C, FirstGridRow + 4).Glyph >= 155 && Rec.Cell(C, FirstGridRow + 4).Glyph <= 162;
  EXPECT_TRUE(Thumb);
}

// --- Track views ----------------------------------------------------------------

TEST_F(PatternDraw, TrackViewBeyondTheChannelCountShowsTheLastChannel) {
  Editor->Model.TrackViews[0] = {3, 20};
  Put(0, 0, 3, FullCell());
  Draw();
  // Area: frame from column 1 to 7, the view at 2 to 6; the grid moves right by 8.
  EXPECT_EQ(Rec.Text(2, GridY, 5), " 03  ");
  EXPECT_EQ(Rec.Text(2, FirstGridRow, 5), "C-51A");
  EXPECT_EQ(Editor->HitTable[2].HitChannel, 3);
  EXPECT_EQ(Editor->HitTable[6].HitColumn, 4);
  EXPECT_EQ(Rec.Text(9, FirstGridRow, 2), "00");   // row numbers
  EXPECT_EQ(Rec.Text(12, GridY, 15), "      00       ");
  EXPECT_EQ(Editor->VisibleChannels, 4);             // 12, 28, 44, 60 fit before 78
  EXPECT_EQ(Editor->HitTable[12].HitChannel, 0);
}

TEST_F(PatternDraw, TrackViewsAreDividedAndMarkTheCursorChannel) {
  Editor->Model.TrackViews[0] = {4, 1};
  Editor->Model.TrackViews[1] = {5, 2};
  Editor->Model.CursorChannel = 2;
  Editor->Model.CursorColumn = 0;
  Draw();
  // View 1 at 2..4, division at 5, view 2 at 6..7, the area's frame at 8.
  EXPECT_EQ(Rec.Cell(5, FirstGridRow), (Screen::TCell{168, 2, 0}));
  EXPECT_EQ(Editor->HitTable[6].HitChannel, 2);
  EXPECT_EQ(Editor->HitTable[7].HitColumn, 2);
  EXPECT_NE(Rec.Cell(8, FirstGridRow).Glyph, 168);
  // The mask indicator lies under the view that shows the cursor channel.
  EXPECT_EQ(Rec.Text(6, MaskRow, 2), "\xA9\xA9");
  EXPECT_NE(Rec.Cell(2, MaskRow).Glyph, 169);
}

// --- Edit-mask indicator ---------------------------------------------------------

TEST_F(PatternDraw, MaskIndicatorShowsEveryFieldOnTheNoteAndOneFieldElsewhere) {
  struct TCase {
    uint8_t Scheme, Notation;
    int32_t CursorColumn;
    uint8_t Mask;
    const char* Glyphs; // '+' bit set, '-' bit clear, '_' filler
  };
  const TCase Cases[] = {
      {1, 1, 0, 0b101101, "+++--+++++--+++"},  // note, instr, volume, pan, filter, effect (3)
      {1, 3, 0, 0b111111, "++++++++++++++++++"},
      {2, 2, 0, 0b011011, "+++++-------"},
      {5, 1, 0, 0b000000, "--"},
      {1, 1, 2, 0b111110, "__-____________"},  // the octave
      {5, 1, 2, 0b000001, "_+"},
      {1, 1, 6, 0b000100, "_____+++_______"},  // the volume column
      {1, 3, 14, 0b100000, "____________++++++"},
      {2, 1, 13, 0b000000, "________---"},
      {1, 1, 10, 0b000000, "__________--___"}, // the filter
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << int(C.Scheme) << "/" << int(C.Notation) << " column " << C.CursorColumn);
    Track().EffectNotation = C.Notation;
    Editor->Model.ViewScheme = C.Scheme;
    Editor->Model.CursorColumn = C.CursorColumn;
    Editor->Model.EditMask = C.Mask;
    Draw();
    const std::string Expected = C.Glyphs;
    std::string Drawn;
    for (int32_t I = 0; I < int32_t(Expected.size()); I++) {
      const Screen::TCell Cell = Rec.Cell(4 + I, MaskRow);
      Drawn += DrawGlyphChar(Cell.Glyph);
      EXPECT_EQ(Cell.Foreground, 3);
      EXPECT_EQ(Cell.Background, 2);
    }
    EXPECT_EQ(Drawn, Expected);
  }
}

// --- The continuous view ---------------------------------------------------------

TEST_F(PatternDraw, ContinuousViewBorrowsRowsFromTheNeighbouringPatterns) {
  Globals::CentraliseCursor = Globals::ContinuousPatternView = true;
  Track().Order->Put(0, 1);
  Track().Order->Put(1, 0);
  Track().Order->Put(2, 254); // passed over
  Track().Order->Put(3, 2);
  Globals::CurrentOrder = 1;
  Put(1, 63, 0, FullCell());
  Put(2, 0, 0, NoteOffCell());
  Editor->Model.CursorRow = 0;
  Draw();
  // 32 grid rows: 16 above the cursor row.
  EXPECT_EQ(Editor->Model.ViewTopRow, -16);
  const int32_t Row0 = FirstGridRow + 16;
  EXPECT_EQ(Rec.Text(GridX, Row0, 2), "00");
  EXPECT_EQ(Rec.Text(4, Row0 - 1, 5), "C-51A"); // row 63 of pattern 1
  EXPECT_EQ(Rec.Cell(GridX, Row0 - 1).Foreground, 16); // no row number
  EXPECT_EQ(Rec.Cell(GridX + 1, Row0 - 1).Foreground, 16);
  // Row -16 is a major highlight by its continuous number.
  EXPECT_EQ(Rec.Cell(4, FirstGridRow).Background, 14);

  // Below the pattern, the next pattern's rows follow past the 254 entry.
  Editor->Model.CursorRow = 63;
  Draw();
  EXPECT_EQ(Rec.Text(4, FirstGridRow + 17, 3), "===");
  EXPECT_EQ(Rec.Cell(GridX, FirstGridRow + 17).Foreground, 16);

  // The playing row of a neighbouring pattern is found by its order and row.
  Globals::HighlightCurrentRow = true;
  PlayAt(3, 2, 0);
  Draw();
  EXPECT_EQ(Rec.Cell(4, FirstGridRow + 17).Background, 12);

  // With nothing before the first order position the rows above stay undrawn.
  Track().Playing = false;
  Globals::MixerSnapshot.Playing = 0;
  Globals::CurrentOrder = 0;
  Editor->Model.CursorPattern = 1;
  Editor->Model.CursorRow = 0;
  Draw();
  EXPECT_EQ(Rec.Cell(4, FirstGridRow + 15).Foreground, 16);
  EXPECT_EQ(Rec.Text(GridX, FirstGridRow + 16, 2), "00");
}

TEST_F(PatternDraw, CentredCursorStaysOnTheSeventeenthRowExceptDuringADrag) {
  Globals::CentraliseCursor = true;
  Editor->Model.CursorRow = 40;
  Draw();
  EXPECT_EQ(Editor->Model.ViewTopRow, 24);
  EXPECT_EQ(Rec.Text(GridX, FirstGridRow + 16, 2), "28");
  // Without the continuous view rows above row 0 are simply empty.
  Editor->Model.CursorRow = 3;
  Draw();
  EXPECT_EQ(Editor->Model.ViewTopRow, -13);
  EXPECT_EQ(Rec.Cell(4, FirstGridRow).Foreground, 16);
  EXPECT_EQ(Rec.Text(GridX, FirstGridRow + 13, 2), "00");
  Editor->MouseDragMode = 0;
  Editor->Model.CursorRow = 30;
  Draw();
  EXPECT_EQ(Editor->Model.ViewTopRow, -13);
}

} // namespace

} // namespace PatternEditorDrawTest
