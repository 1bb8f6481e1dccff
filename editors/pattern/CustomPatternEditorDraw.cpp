// Painting the pattern grid: track views, row numbers, channel headers, cells
// with their field colours, block, playing row and cursor, value bars and the
// automation curve, separators and the edit-mask indicator.
#include <algorithm>
#include <string>
#include <vector>

#include "editors/pattern/CustomPatternEditor.h"
#include "foundation/EngineFunctions.h"
#include "playback/EngineChannel.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/screen/Font.h"
#include "shell/screen/GlyphCodes.h"
#include "shell/screen/ScreenDraw.h"
#include "song/EngineAutomation.h"
#include "song/EngineEffects.h"
#include "song/EngineTrack.h"

namespace {

constexpr uint8_t GlyphSeparator = GlyphCodes::ColumnRule;
constexpr uint8_t GlyphMaskSet = GlyphCodes::MaskSet;
constexpr uint8_t GlyphMaskFiller = GlyphCodes::MaskFiller;
constexpr uint8_t GlyphMaskClear = GlyphCodes::MaskClear;
constexpr uint8_t GlyphSpace = 32;
constexpr int32_t Transparent = 16;
constexpr uint8_t FrameHeavy = 17;
// The bounds test in DrawCellText uses this constant and not the table's own size, so HitTable
// must hold at least this many entries.
constexpr int32_t HitColumns = 32768;

// One grid row: the continuous row, the screen row it lands on and where its
// cells come from.
struct TGridRow {
  // Counted from the first row of the displayed pattern: negative above it, and Rows or more below
  // it. With 64 rows shown, 66 is row 2 of the next pattern if that one is long enough.
  int32_t Continuous = 0;
  int32_t ScreenRow = 0;
  TEnginePattern* Pattern = nullptr;
  int32_t PatternNumber = 0;
  int32_t PatternRow = 0;
  // Own rows carry the frame's anchor here, which can itself be -1; neighbour rows carry the order
  // position that LocateRow found.
  int32_t Order = -1;
  bool Own = false; // a row of the displayed pattern
};

// Both members are in pixels, not character columns. Each segment keeps its own clip rectangle
// because it is drawn only at the end of Draw, when ClipLeft and ClipRight may have moved on.
struct TCurveSegment {
  Globals::TLineF Line;
  Globals::TClipRect Clip;
};

// What one draw needs besides the editor's own fields.
struct TDrawFrame {
  // Holds references only, so it must not outlive the editor or the track; Draw builds a fresh one
  // on its stack for each paint.
  TDrawFrame(TCustomPatternEditor& AEditor, TEngineTrack& ATrack)
      : Editor(AEditor), Model(AEditor.Model), Track(ATrack) {}

  TCustomPatternEditor& Editor;
  TPatternEditorModel& Model;
  TEngineTrack& Track;
  int32_t Channels = 0;
  int32_t Notation = 0;
  bool Focused = false;
  bool Playing = false;
  // Order position of the displayed pattern. A negative value makes IsPlayingRow compare pattern
  // numbers instead of order positions.
  int32_t Anchor = -1;
  int32_t ClipLeft = 0;  // columns drawn, both bounds included
  int32_t ClipRight = 0;
  // CollectRows puts in only rows that have a pattern, so the drawing loops use Pattern without a
  // null test.
  std::vector<TGridRow> Rows;
  std::vector<TCurveSegment> Curves;

  bool InClip(int32_t Column) const { return Column >= ClipLeft && Column <= ClipRight; }
  void Glyph(uint8_t Char, int32_t Column, int32_t Row, int32_t Foreground, int32_t Background) const {
    if (InClip(Column)) Globals::DrawChar(Char, Column, Row, Foreground, Background);
  }
  // The column advances for clipped glyphs too, so text that is partly outside keeps its visible
  // part in the right place.
  void Text(const std::string& Text, int32_t Column, int32_t Row, int32_t Foreground, int32_t Background) const {
    for (size_t I = 0; I < Text.size(); I++)
      Glyph(uint8_t(Text[I]), Column + int32_t(I), Row, Foreground, Background);
  }
};

// A and B are the foregrounds of even and odd fields, which is how neighbouring fields stay apart
// without a gap between them.
struct TRowColours {
  int32_t A = 6, B = 2, Background = 0;
};

// One glyph of a cell: the character, its cursor column and which field it belongs to.
struct TCellGlyph {
  char Char = ' ';
  int32_t Column = 0;
  int32_t Field = 0;
};

// The column a click on the glyph puts the cursor in: the note's middle glyph
// (the sharp sign) belongs to the note name, as column 1 is no cursor position.
int32_t HitColumnOf(const TCellGlyph& G) { return G.Column == 1 ? TPatternEditorModel::ColNote : G.Column; }

// The caller decides what counts as empty because the marker differs by field: 0 for the
// instrument, but NoPanning and NoFilter for the other two, where 0 is a real value.
std::string HexOrDots(uint8_t Value, bool Empty) { return Empty ? std::string("..") : EngineFunctions::ByteToHex(Value); }

// The glyphs of a cell in a scheme, left to right. Hidden fields draw nothing
// but keep their column numbers, so a column means the same field in every scheme.
std::vector<TCellGlyph> CellGlyphs(const TEngineTrack& Track, const TEnginePatternNote& Cell, int32_t Scheme,
                                   int32_t Notation) {
  // The glyph count must agree with MaskFields. Scheme 2 with a one-letter effect gives 3 + 2 + 3
  // + 3 = 11 glyphs at columns 0 to 7, 13, 16 and 17, so the screen position and the cursor column
  // part ways after the volume.
  std::vector<TCellGlyph> Out;
  int32_t Field = 0;
  // The column list sets the number of glyphs: short text is filled with blanks and surplus text
  // is dropped. Each call closes one field, which moves the colour on to the other foreground.
  auto Add = [&](const std::string& Text, std::initializer_list<int32_t> Columns) {
    size_t I = 0;
    for (int32_t Column : Columns) Out.push_back({I < Text.size() ? Text[I++] : ' ', Column, Field});
    Field++;
  };
  const std::string Note = EngineFunctions::NoteToText(Cell.Note);
  // The two-glyph scheme leaves out the middle character but keeps columns 0 and 2. substr throws
  // when its start is past the end, so the note text needs at least two characters.
  if (Scheme == 5) {
    Add(Note.substr(0, 1), {0});
    Add(Note.substr(2, 1), {2});
    return Out;
  }
  Add(Note, {0, 1, 2});
  // Scheme 4 ends here with the note alone, and so does any number outside 1 to 5.
  if (Scheme < 1 || Scheme > 3) return Out;
  Add(HexOrDots(Cell.Instrument, Cell.Instrument == 0), {3, 4});
  if (Scheme == 3) return Out;
  Add(Cell.VolumeCommand == 0 ? std::string("...")
                              : EngineFunctions::EffectToChar(Cell.VolumeCommand) + EngineFunctions::ByteToHex(Cell.Volume),
      {5, 6, 7});
  // Only scheme 1 shows panning and filter. Scheme 2 skips columns 8 to 11 and goes straight on to
  // the effect.
  if (Scheme == 1) {
    Add(HexOrDots(Cell.Panning, Cell.Panning == TEnginePatternNote::NoPanning), {8, 9});
    Add(HexOrDots(Cell.Filter, Cell.Filter == TEnginePatternNote::NoFilter), {10, 11});
  }
  // The effect and its parameter make one field.
  const bool NoEffect = Cell.Effect == 0 && Cell.Parameter == 0;
  // Effect and Columns have to grow by the same number of characters, since the last loop picks
  // the character for a column by its index.
  std::string Effect;
  std::vector<int32_t> Columns;
  if (Notation == 2 || Notation == 3) {
    Effect = Cell.Effect == 0 ? std::string("..") : TEngineTrack::GetEffectCode(Cell.Effect);
    Columns = {12, 13};
  } else {
    // An effect that has no letter in this track shows the same dot as no effect, but its
    // parameter digits are still written.
    const char Letter = Cell.Effect == 0 ? '\0' : Track.GetEffectLetter(Cell.Effect);
    Effect = Letter == '\0' ? std::string(".") : std::string(1, Letter);
    Columns = {13};
  }
  if (Notation == 3) {
    Effect += NoEffect ? std::string("....") : EngineFunctions::WordToHex(Cell.Parameter);
    Columns.insert(Columns.end(), {14, 15, 16, 17});
  } else {
    // Only the low byte fits this notation, so 0x1234 shows as 34. Dots need both effect and
    // parameter to be 0; a parameter without an effect still shows its digits.
    Effect += HexOrDots(uint8_t(Cell.Parameter & 0xFF), NoEffect);
    Columns.insert(Columns.end(), {16, 17});
  }
  for (size_t I = 0; I < Columns.size(); I++) Out.push_back({Effect[I], Columns[I], Field});
  return Out;
}

bool ChannelMuted(const TEngineTrack& Track, int32_t Channel, bool (*Flag)(const TEngineChannelSettings&),
                  bool (*Playing)(const TEngineChannel&)) {
  // The flag may come from the saved channel settings or from the live pattern channel, and either
  // is enough. The caller's two functions choose which flag is tested, so DrawHeader uses this for
  // disabled channels as well. Channels outside both lists give false.
  if (Channel >= 0 && size_t(Channel) < Track.ChannelSettings.size() && Flag(Track.ChannelSettings[size_t(Channel)]))
    return true;
  return Channel >= 0 && size_t(Channel) < Track.PatternChannels.size() && Track.PatternChannels[size_t(Channel)] &&
         Playing(*Track.PatternChannels[size_t(Channel)]);
}

// "0A: Bass" centred in Width columns, cut when longer.
std::string HeaderText(const TEngineTrack& Track, int32_t Channel, int32_t Width) {
  std::string Text = EngineFunctions::ByteToHex(uint8_t(Channel));
  if (Channel >= 0 && size_t(Channel) < Track.ChannelSettings.size()) {
    const std::string& Name = Track.ChannelSettings[size_t(Channel)].Name;
    // Trimming only decides whether there is a name to show; the name itself is added with its
    // spaces.
    if (!Globals::Trim(Name).empty()) Text += ": " + Name;
  }
  // Has to come before the resize and the padding, where a negative width would turn into a huge
  // unsigned size.
  if (Width <= 0) return std::string();
  if (int32_t(Text.size()) > Width) Text.resize(size_t(Width));
  // An odd remainder goes to the right: "0A: Bass" in 11 columns gets one space before it and two
  // after. The result is exactly Width long, so it covers the frame's top edge over the whole
  // channel.
  const int32_t Left = (Width - int32_t(Text.size())) / 2;
  return std::string(size_t(Left), ' ') + Text + std::string(size_t(Width - Left - int32_t(Text.size())), ' ');
}

void DrawHeader(const TDrawFrame& F, int32_t Channel, int32_t Column, int32_t Row, int32_t Width) {
  int32_t Foreground = 3, Background = 1;
  // Mute is tested first, so a channel that is both muted and disabled gets the mute colours.
  if (ChannelMuted(F.Track, Channel, [](const TEngineChannelSettings& S) { return S.Mute; },
                   [](const TEngineChannel& C) { return C.Muted; })) {
    Foreground = 0;
    Background = 1;
  } else if (ChannelMuted(F.Track, Channel, [](const TEngineChannelSettings& S) { return S.Disabled; },
                          [](const TEngineChannel& C) { return C.Disabled; })) {
    Foreground = 1;
    Background = 0;
  }
  F.Text(HeaderText(F.Track, Channel, Width), Column, Row, Foreground, Background);
}

// A highlight of 0 switches it off and must be tested before the division. Negative rows work too,
// as -16 % 16 is 0, so the pattern of highlights carries on above row 0.
bool IsMultiple(int32_t Row, int32_t Highlight) { return Highlight != 0 && Row % Highlight == 0; }

bool IsPlayingRow(const TDrawFrame& F, const TGridRow& R) {
  const TEngineTrackMixerSnapshot& S = Globals::MixerSnapshot;
  if (!F.Playing) return false;
  // Without an anchor there is no order position to compare, so the displayed pattern counts as
  // playing wherever the song plays it.
  if (F.Anchor < 0) return S.Pattern == F.Model.CursorPattern && S.Row == R.Continuous;
  if (R.Own) return S.Order == F.Anchor && S.Row == R.Continuous;
  // A neighbour row is matched by its row inside its own pattern, since its continuous number is
  // offset from the one the mixer reports.
  return S.Order == R.Order && S.Row == R.PatternRow;
}

TRowColours RowColours(const TDrawFrame& F, const TGridRow& R, int32_t Channel) {
  const bool Highlighted =
      IsMultiple(R.Continuous, F.Track.HighlightMeasure) || IsMultiple(R.Continuous, F.Track.HighlightBeat);
  // The order of these tests is the precedence: block, playing row, cursor row, measure, beat. A
  // block row keeps a trace of the highlight by using background 9 instead of 8.
  if (F.Model.InBlock(Channel, R.Continuous)) return {3, 2, Highlighted ? 9 : 8};
  if (Globals::HighlightCurrentRow && IsPlayingRow(F, R)) return {0, 1, 12};
  if (Globals::HighlightCurrentRow && R.Continuous == F.Model.CursorRow) return {6, 2, 1};
  // Measure goes before beat because a row can be a multiple of both: with 16 and 4, row 16 takes
  // the measure colour and row 20 the beat colour.
  if (IsMultiple(R.Continuous, F.Track.HighlightMeasure)) return {6, 2, 14};
  if (IsMultiple(R.Continuous, F.Track.HighlightBeat)) return {6, 2, 15};
  return {6, 2, 0};
}

bool IsCursorCell(const TDrawFrame& F, const TGridRow& R, int32_t Channel) {
  // The test is by channel and not by screen position, so a channel shown in a track view and in
  // the main grid has its cursor in both.
  return R.Continuous == F.Model.CursorRow && Channel == F.Model.CursorChannel;
}

// Draws the cell's text from Column and returns the screen columns it took.
int32_t DrawCellText(TDrawFrame& F, const TEnginePatternNote& Cell, int32_t Scheme, int32_t Width, int32_t Column,
                     const TGridRow& R, int32_t Channel, const TRowColours& C) {
  const std::vector<TCellGlyph> Glyphs = CellGlyphs(F.Track, Cell, Scheme, F.Notation);
  const bool CursorHere = F.Focused && IsCursorCell(F, R, Channel);
  const int32_t Count = std::min<int32_t>(int32_t(Glyphs.size()), Width);
  for (int32_t I = 0; I < Count; I++) {
    const TCellGlyph& G = Glyphs[size_t(I)];
    const int32_t X = Column + I;
    if (!F.InClip(X)) continue;
    // The entry depends on the column alone, so each grid row writes the same value again. Columns
    // outside the clip bounds get no entry from this call.
    if (X >= 0 && X < HitColumns) F.Editor.HitTable[size_t(X)] = {Channel, HitColumnOf(G)};
    if (CursorHere && G.Column == F.Model.CursorColumn)
      Globals::DrawChar(uint8_t(G.Char), X, R.ScreenRow, 0, 3);
    else
      Globals::DrawChar(uint8_t(G.Char), X, R.ScreenRow, G.Field % 2 == 0 ? C.A : C.B, C.Background);
  }
  return Count;
}

// The cell's area cleared for a value bar or the automation curve.
void ClearCellArea(const TDrawFrame& F, int32_t Column, int32_t Width, int32_t Row, int32_t Colour) {
  // The cell's last column is Column + Width - 1, as FillArea is given both bounds here. A cell
  // wholly outside the clip bounds leaves Left greater than Right and is skipped.
  const int32_t Left = std::max(Column, F.ClipLeft), Right = std::min(Column + Width - 1, F.ClipRight);
  if (Left <= Right) Globals::FillArea(Left, Row, Right, Row, Colour);
}

std::string PaddedHex(int32_t Value, size_t Digits) {
  std::string Text = EngineFunctions::IntToHexSigned(Value);
  // Pads but never cuts: a value with more digits than asked for keeps them all.
  if (Text.size() < Digits) Text.insert(0, Digits - Text.size(), '0');
  return Text;
}

// Digits needed for the largest parameter the mask allows. Any other mask, 0 included, gets one
// digit.
size_t MaskDigits(uint16_t Mask) {
  switch (Mask) {
    case 0xFFFF: return 4;
    case 0x0FFF: return 3;
    case 0x00FF: return 2;
    default: return 1;
  }
}

// View modes 1 to 6: the field's value as a slider across the cell, with its text.
void DrawValueBar(TDrawFrame& F, const TEnginePatternNote& Cell, int32_t Width, int32_t Column, const TGridRow& R,
                  int32_t Channel, const TRowColours& C) {
  // Paints over the text that DrawCellText has just drawn, while the hit table entries made there
  // stay, so clicks work as in the text view. The cursor cell is marked even when the editor has
  // no focus.
  const bool Cursor = IsCursorCell(F, R, Channel);
  ClearCellArea(F, Column, Width, R.ScreenRow, Cursor ? 7 : C.Background);
  int32_t Value = 0, Maximum = 0;
  std::string Text;
  bool Shown = false;
  switch (F.Model.ValueViewMode) {
    case 1:
      Shown = Cell.Note >= TEnginePatternNote::NoteFirst && Cell.Note <= TEnginePatternNote::NoteLast;
      Value = Cell.Note, Maximum = 127, Text = EngineFunctions::NoteToText(Cell.Note);
      break;
    case 2:
      Shown = Cell.Instrument != 0;
      Value = Cell.Instrument, Maximum = 255, Text = PaddedHex(Value, 2);
      break;
    case 3:
      Shown = Cell.VolumeCommand != 0;
      // Volume commands 1 and 2 run to 64, so a volume of 64 fills the bar for them but only about
      // a quarter of it for the others.
      Value = Cell.Volume, Maximum = Cell.VolumeCommand == 1 || Cell.VolumeCommand == 2 ? 64 : 255;
      Text = PaddedHex(Value, 2);
      break;
    case 4:
      Shown = Cell.Panning != TEnginePatternNote::NoPanning;
      Value = Cell.Panning, Maximum = 127, Text = PaddedHex(Value, 2);
      break;
    case 5:
      Shown = Cell.Filter != TEnginePatternNote::NoFilter;
      Value = Cell.Filter, Maximum = 127, Text = PaddedHex(Value, 2);
      break;
    case 6: {
      Shown = Cell.Effect != 0;
      // The mask is 0 for effect numbers without a parameter or outside the effect table.
      const uint16_t Mask = TEngineTrack::GetEffectParameterMask(Cell.Effect);
      Value = Cell.Parameter, Maximum = Mask, Text = PaddedHex(Value, MaskDigits(Mask));
      break;
    }
    default: return;
  }
  // An empty field leaves the cell cleared, with no text and no bar, so it can be told from a
  // field whose value is 0.
  if (!Shown) return;
  F.Text(Text, Column + (Width - int32_t(Text.size())) / 2, R.ScreenRow, 11, Transparent);
  Globals::DrawThumbbar(Column, R.ScreenRow, Width, 0, Maximum, Value, false, Cursor ? 3 : 2, Transparent,
                        F.ClipRight + 1);
}

float EnvelopeValue(const TEngineAutomationEnvelope* Envelope, int32_t Row, int32_t Tick, int32_t TicksPerRow) {
  const float V = EngineAutomationEnvelope::Evaluate(Envelope, Row, Tick, false, TicksPerRow);
  // Keeps the value in the range that the automation view maps onto the cell's width.
  return std::clamp(V, 0.0f, 255.0f);
}

// View mode 7: the pattern's master-volume automation over the cell, value 0 at
// its left edge and 255 at its right edge.
void DrawAutomationCell(TDrawFrame& F, int32_t Width, int32_t Column, const TGridRow& R, int32_t Channel,
                        const TRowColours& C) {
  const bool Cursor = IsCursorCell(F, R, Channel);
  ClearCellArea(F, Column, Width, R.ScreenRow, Cursor ? 7 : C.Background);
  const TEngineAutomationEnvelope* E = F.Model.GetAutomationEnvelope(R.PatternNumber, Channel);
  // Rows before the first point show nothing. HasPoints must be tested before Rows[0] is read.
  if (E == nullptr || !E->HasPoints() || R.PatternRow < E->Rows[0]) return;
  const int32_t Count = std::min<int32_t>(E->Count, TEngineAutomationEnvelope::MaxPoints);
  // Stays at step when no point lies at or after this row, so past the last point the curve is a
  // vertical line at the evaluated value.
  uint8_t Kind = TEngineAutomationEnvelope::aikStep;
  int32_t PointOnRow = -1;
  for (int32_t I = 0; I < Count; I++)
    if (E->Rows[I] >= R.PatternRow) {
      // The first point at or after the row decides the shape, so a point's kind describes the
      // stretch that leads up to it. This relies on the points being sorted by row.
      Kind = E->Kinds[I] == TEngineAutomationEnvelope::aikDefault ? E->DefaultKind : E->Kinds[I];
      if (E->Rows[I] == R.PatternRow) PointOnRow = I;
      break;
    }
  const float CW = float(FontMetrics::CharWidth), CH = float(FontMetrics::CharHeight);
  const float Left = float(Column) * CW, PixelWidth = float(Width) * CW;
  const float Top = float(R.ScreenRow) * CH;
  // ClipRight is an included column, so its right pixel edge is that of the column after it. The
  // clip also stops the curve from running into the neighbouring channel.
  const Globals::TClipRect Clip{Left, Top, std::min(Left + PixelWidth, float(F.ClipRight + 1) * CW), Top + CH};
  // In a cell 110 pixels wide, the value 51 lands 51 * 110 / 255 = 22 pixels from the left edge.
  auto X = [&](float Value) { return Left + Value * PixelWidth / 255.0f; };
  auto Add = [&](float V1, float Y1, float V2, float Y2) { F.Curves.push_back({{X(V1), Y1, X(V2), Y2}, Clip}); };
  const float Here = EnvelopeValue(E, R.PatternRow, 0, 1);
  if (Kind == TEngineAutomationEnvelope::aikStep) {
    Add(Here, Top, Here, Top + CH);
  } else if (Kind == TEngineAutomationEnvelope::aikLinear) {
    // Ends at the next row's value on this row's bottom edge, which is where the next row's line
    // starts, so the pieces join.
    Add(Here, Top, EnvelopeValue(E, R.PatternRow + 1, 0, 1), Top + CH);
  } else {
    // Other kinds are drawn as one short segment per pixel line, with the row divided into as many
    // ticks as the character is high.
    const int32_t Steps = FontMetrics::CharHeight;
    for (int32_t I = 0; I < Steps; I++)
      Add(EnvelopeValue(E, R.PatternRow, I, Steps), Top + float(I), EnvelopeValue(E, R.PatternRow, I + 1, Steps),
          Top + float(I + 1));
  }
  if (PointOnRow >= 0)
    Globals::DrawThumbbar(Column, R.ScreenRow, Width, 0, 255, E->Values[PointOnRow], false, Cursor ? 3 : 2,
                          Transparent, F.ClipRight + 1);
}

// One channel column over every grid row: colours, cell text, then the view
// mode's bar or curve. Separator: the column of the separator glyph, -1 none.
void DrawChannelColumn(TDrawFrame& F, int32_t Scheme, int32_t Width, int32_t Column, int32_t Channel,
                       int32_t Separator) {
  for (const TGridRow& R : F.Rows) {
    const TEnginePatternNote Cell = R.Pattern->GetNote(R.PatternRow, Channel);
    const TRowColours C = RowColours(F, R, Channel);
    // Runs in all view modes, even when a bar or curve then covers the text, because this is where
    // the hit table is filled.
    DrawCellText(F, Cell, Scheme, Width, Column, R, Channel, C);
    if (F.Model.ValueViewMode >= 1 && F.Model.ValueViewMode <= 6)
      DrawValueBar(F, Cell, Width, Column, R, Channel, C);
    else if (F.Model.ValueViewMode == 7)
      DrawAutomationCell(F, Width, Column, R, Channel, C);
    if (Separator >= 0) F.Glyph(GlyphSeparator, Separator, R.ScreenRow, 2, 0);
  }
}

// The fields of the edit mask in cell order: bit, first column, glyphs, and
// whether the scheme shows it.
struct TMaskField {
  // Bit is the field's position in EditMask. Offset counts glyphs from the cell's left edge and is
  // not a cursor column: in scheme 2 the effect has offset 8, though its columns start at 12 or
  // 13.
  int32_t Bit;
  int32_t Offset;
  int32_t Glyphs;
};

std::vector<TMaskField> MaskFields(int32_t Scheme, int32_t Notation) {
  // Two code characters and four digits, two and two, or one letter and two digits; these must
  // match what CellGlyphs produces.
  const int32_t EffectGlyphs = Notation == 3 ? 6 : Notation == 2 ? 4 : 3;
  switch (Scheme) {
    case 1: return {{0, 0, 3}, {1, 3, 2}, {2, 5, 3}, {3, 8, 2}, {4, 10, 2}, {5, 12, EffectGlyphs}};
    case 2: return {{0, 0, 3}, {1, 3, 2}, {2, 5, 3}, {5, 8, EffectGlyphs}};
    case 3: return {{0, 0, 3}, {1, 3, 2}};
    case 4: return {{0, 0, 3}};
    case 5: return {{0, 0, 2}};
    default: return {};
  }
}

// The field bit of a cursor column.
int32_t ColumnBit(int32_t Column) {
  if (Column <= 2) return 0;
  if (Column <= 4) return 1;
  if (Column <= 7) return 2;
  if (Column <= 9) return 3;
  if (Column <= 11) return 4;
  return 5;
}

// Under the cursor channel on the frame's bottom edge: which fields the template
// and mask operations touch. On the note name it shows every field; elsewhere
// only the cursor's field.
void DrawMaskIndicator(const TDrawFrame& F, int32_t Column, int32_t Scheme, int32_t Width) {
  const TCustomPatternEditor& E = F.Editor;
  const TPatternEditorModel& M = F.Model;
  const int32_t Row = E.Y + E.Height - 2;
  auto Mark = [&](int32_t Bit, int32_t From, int32_t Count) {
    const uint8_t Glyph = (M.EditMask >> Bit) & 1 ? GlyphMaskSet : GlyphMaskClear;
    for (int32_t I = 0; I < Count; I++) Globals::DrawChar(Glyph, Column + From + I, Row, 3, 2);
  };
  const std::vector<TMaskField> Fields = MaskFields(Scheme, F.Notation);
  if (M.CursorColumn == TPatternEditorModel::ColNote) {
    for (const TMaskField& Field : Fields) Mark(Field.Bit, Field.Offset, Field.Glyphs);
    return;
  }
  // Fills the full width first, so that only the cursor's field stands out when it is marked
  // afterwards.
  for (int32_t I = 0; I < Width; I++) Globals::DrawChar(GlyphMaskFiller, Column + I, Row, 3, 2);
  const int32_t Bit = ColumnBit(M.CursorColumn);
  // Here the cursor is on the note's last glyph, not on the note name, so only that glyph is
  // marked: position 2 in the cell, or 1 in the two-glyph scheme.
  if (Bit == 0) {
    Mark(0, Scheme == 5 ? 1 : 2, 1);
    return;
  }
  // A field the scheme hides has nothing under it to mark.
  for (const TMaskField& Field : Fields)
    if (Field.Bit == Bit) Mark(Field.Bit, Field.Offset, Field.Glyphs);
}

// The rows of the grid, from ViewTopRow down: the displayed pattern's own rows,
// and in the continuous view the rows of its neighbours in the order list.
void CollectRows(TDrawFrame& F, TEnginePattern* Shown, int32_t GridRows) {
  const TCustomPatternEditor& E = F.Editor;
  const TPatternEditorModel& M = F.Model;
  for (int32_t I = 0; I < GridRows; I++) {
    TGridRow R;
    R.Continuous = M.ViewTopRow + I;
    // Row Y holds the headers. With Height - 3 grid rows the last one lands on Y + Height - 3,
    // just above the frame's bottom edge.
    R.ScreenRow = E.Y + 1 + I;
    if (R.Continuous >= 0 && R.Continuous < Shown->Rows) {
      R.Pattern = Shown;
      R.PatternNumber = M.CursorPattern;
      R.PatternRow = R.Continuous;
      R.Order = F.Anchor;
      R.Own = true;
    } else {
      TPatternEditorModel::TRowLocation Location;
      if (!M.LocateRow(R.Continuous, Location) || Location.Pattern == nullptr) {
        // A missing row above the pattern may still be followed by existing ones, so it is
        // skipped; a missing row below ends the list. With ViewTopRow at -8 and no earlier
        // pattern, row 0 lands on the ninth grid row.
        if (R.Continuous >= 0) break;
        continue;
      }
      R.Pattern = Location.Pattern;
      R.PatternNumber = Location.Pattern->Number;
      R.PatternRow = Location.Row;
      R.Order = Location.Order;
    }
    F.Rows.push_back(R);
  }
}

void DrawRowNumbers(const TDrawFrame& F, int32_t Column) {
  const TPatternEditorModel& M = F.Model;
  const TEngineTrackMixerSnapshot& S = Globals::MixerSnapshot;
  for (const TGridRow& R : F.Rows) {
    if (!R.Own) continue;
    int32_t Foreground = 0, Background = 2;
    // Compares the pattern and not the order position, so the number lights up wherever the song
    // plays this pattern, while the cells of an anchored row also need the right position.
    if (F.Playing && S.Pattern == M.CursorPattern && S.Row == R.Continuous) {
      Foreground = 3;
      Background = R.Continuous == M.CursorRow ? 1 : 2;
    } else if (R.Continuous == M.CursorRow) {
      Foreground = 1;
    }
    // Rows past 255 keep two digits so the frame beside them stays whole.
    Globals::DrawText(EngineFunctions::ByteToHex(uint8_t(R.Continuous & 0xFF)), Column, R.ScreenRow, Foreground,
                      Background);
  }
}

void DrawCurves(const TDrawFrame& F) {
  if (F.Curves.empty()) return;
  // The curve lies above the cells drawn so far.
  Globals::FlushSprites();
  Globals::BeginLines();
  for (const TCurveSegment& S : F.Curves) Globals::DrawClippedLine(S.Line, S.Clip, 11);
  Globals::EndLines();
}

} // namespace

// Settles the layout and scroll position first, then draws the track views, the main grid, the row
// numbers and last the curves. It also changes state that outlasts the paint: the cursor channel
// and column are clamped, ViewTopRow and FirstChannel follow the cursor, VisibleChannels is stored
// and HitTable is rebuilt. When hidden or without a track it returns before touching any of these.
void TCustomPatternEditor::Draw() {
  if (!Visible || Model.Track == nullptr) return;
  if (Model.ViewChannelTracking) Model.TrackViewsFollowCursor();
  std::fill(HitTable.begin(), HitTable.end(), TPatternEditorHit{});
  // Bounded by the number of track views as well, because the loop below indexes TrackViews up to
  // N.
  const int32_t N = std::clamp(Model.Track->ChannelCount, 0, int32_t(Model.TrackViews.size()));

  // The track views' area and frame.
  std::vector<int32_t> Views;
  // Width of the track view area, borders included. One view 11 wide gives 1 + 11 + 1 = 13
  // columns, with or without divisions, and 14 with the gap after it; row numbers then start at X
  // + 14, the frame at X + 16 and the cells at X + 17.
  int32_t TVW = 0;
  for (int32_t I = 0; I < N; I++) {
    if (Model.TrackViews[size_t(I)].Scheme == 0) continue;
    Views.push_back(I);
    if (TVW == 0) TVW = 1;
    TVW += Model.SchemeWidth(uint8_t(Model.TrackViews[size_t(I)].Scheme)) + (Model.TrackViewDivisions ? 1 : 0);
  }
  if (TVW != 0) {
    // With divisions, the last view's extra column already serves as the right border.
    if (!Model.TrackViewDivisions) TVW++;
    Globals::DrawFrame(X, Y, X + TVW - 1, Y + Height - 2, FrameHeavy, 2);
    TVW++;
  }
  Globals::DrawFrame(X + TVW + 2, Y, X + Width, Y + Height - 2, FrameHeavy, 2);

  TEnginePattern* Shown = Model.CursorPattern >= 0 && Model.CursorPattern < TEngineTrack::UsablePatterns
                              ? Model.Track->GetPattern(Model.CursorPattern)
                              : PlaceholderPattern.get();
  if (Shown == nullptr) return;
  Model.ClampCursorColumn();
  Model.CursorChannel = std::clamp(Model.CursorChannel, 0, std::max(N - 1, 0));
  // A pattern without rows is given some before CollectRows reads the count; the placeholder is
  // left as it is.
  if (Shown != PlaceholderPattern.get() && Shown->Rows == 0) Model.EnsureRows(Shown);

  const int32_t GridRows = Height - 3;
  if (Globals::CentraliseCursor) {
    // The top row may go negative here: cursor row 0 with 32 grid rows gives -16, which puts the
    // cursor in the middle. The view is recentred only while MouseDragMode is -1.
    if (MouseDragMode == -1) Model.ViewTopRow = Model.CursorRow - GridRows / 2;
  } else if (GridRows > 0) {
    if (Model.CursorRow < Model.ViewTopRow) Model.ViewTopRow = Model.CursorRow;
    // Scrolls just far enough: with 32 rows from 0 and the cursor on row 40 the top becomes 9, so
    // row 40 is the last one shown.
    if (Model.CursorRow - Model.ViewTopRow >= GridRows) Model.ViewTopRow = Model.CursorRow - GridRows + 1;
    Model.ViewTopRow = std::max(Model.ViewTopRow, 0);
  }

  const int32_t CW = Model.SchemeWidth(Model.ViewScheme);
  int32_t K = 0;
  // Counts the channels that fit whole, each with its separator column, and stops at 255.
  for (int32_t Column = X + TVW + 3; K < 255 && Column + CW < X + Width; Column += CW + 1) K++;
  VisibleChannels = K;
  if (Model.CursorChannel < Model.FirstChannel) Model.FirstChannel = Model.CursorChannel;
  // With four channels fitting from 0 and the cursor on channel 6, the first becomes 3 and the
  // cursor's channel is the rightmost whole one.
  if (Model.CursorChannel - Model.FirstChannel >= K) Model.FirstChannel = Model.CursorChannel - K + 1;
  Model.FirstChannel = std::max(Model.FirstChannel, 0);

  TDrawFrame F(*this, *Model.Track);
  F.Channels = N;
  F.Notation = Model.NotationMode();
  F.Focused = IsFocused();
  F.Playing = Model.SongPlaying();
  F.Anchor = Model.AnchorOrder();
  CollectRows(F, Shown, GridRows);

  // Track views, each with its own scheme and channel.
  F.ClipLeft = X;
  F.ClipRight = X + Width - 1;
  int32_t M = X + 1;
  for (size_t I = 0; I < Views.size(); I++) {
    const TPatternEditorTrackView& View = Model.TrackViews[size_t(Views[I])];
    const int32_t W = Model.SchemeWidth(uint8_t(View.Scheme));
    const int32_t Channel = std::clamp(View.Channel, 0, std::max(N - 1, 0));
    DrawHeader(F, Channel, M, Y, W);
    // The last view has the frame's border on its right and needs no separator.
    const bool Divided = Model.TrackViewDivisions && I + 1 < Views.size();
    DrawChannelColumn(F, View.Scheme, W, M, Channel, Divided ? M + W : -1);
    if (Channel == Model.CursorChannel) DrawMaskIndicator(F, M, View.Scheme, W);
    M += W + (Model.TrackViewDivisions ? 1 : 0);
  }

  // The main grid.
  F.ClipLeft = X + 3;
  F.ClipRight = X + Width - 1;
  const int32_t GridLeft = X + TVW + 3;
  int32_t Right = GridLeft; // first column after the last channel's separator
  // Goes one past the channels that fit, so a partly visible channel fills the right side and is
  // cut by the clip bounds.
  for (int32_t J = 0; J <= K && Model.FirstChannel + J < N; J++) {
    const int32_t Channel = Model.FirstChannel + J, Column = GridLeft + J * (CW + 1);
    DrawHeader(F, Channel, Column, Y, CW);
    DrawChannelColumn(F, Model.ViewScheme, CW, Column, Channel, Column + CW);
    Right = Column + CW + 1;
  }
  // Blanks what is right of the last channel, where an earlier paint may have left cells before
  // scrolling or a change of scheme.
  for (const TGridRow& R : F.Rows)
    for (int32_t Column = Right; Column <= F.ClipRight; Column++) F.Glyph(GlyphSpace, Column, R.ScreenRow, 0, 0);
  DrawRowNumbers(F, X + TVW);
  // The bound includes K to match the loop above, which also draws the partly visible channel.
  if (N > 0 && Model.CursorChannel >= Model.FirstChannel && Model.CursorChannel - Model.FirstChannel <= K)
    DrawMaskIndicator(F, GridLeft + (Model.CursorChannel - Model.FirstChannel) * (CW + 1), Model.ViewScheme, CW);
  // Comes last because the track views and the main grid have both added segments to the same
  // list.
  DrawCurves(F);
}
