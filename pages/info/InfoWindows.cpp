// The info page's windows: each draws into the rows the layout gives it, from the
// snapshot copy of the heard state and from the song.
#include "pages/info/InfoWindows.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "foundation/EngineFunctions.h"
#include "foundation/QuvaUtils.h"
#include "pages/info/InfoLayout.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/Globals.h"
#include "shell/core/SongEdit.h"
#include "shell/screen/GlyphCodes.h"
#include "shell/screen/ScreenDraw.h"

namespace InfoWindows {

namespace {

using TRecord = TEngineTrackMixerChannelSnapshot;
using QuvaUtils::ByteToHex;

// The bits of a voice record's flags.
constexpr uint8_t FlagSounding = 1, FlagReleased = 2, FlagFading = 4, FlagSurround = 8, FlagMuted = 16,
                  FlagDisabled = 32;

constexpr uint8_t FrameStyle = 17;
// Two hex digits fill columns 2 and 3, just left of the frames that start at column 4.
constexpr int32_t NumberColumn = 2;

// The records the voice-wide windows look through: the pattern channels' and the
// background voices', each naming the pattern channel it belongs to.
constexpr int32_t VoiceRecords = TEngineTrackMixerSnapshot::DrumBase;

// The drawing code tests this before it shows a record's level, note or volumes; a record without
// the bit is treated as an empty voice.
bool Sounding(const TRecord& Record) { return (Record.Flags & FlagSounding) != 0; }

// Both values are treated as running to 128: the sample window halves them for a bar of 64, the
// note dots divide them by 16 for eight levels.
int32_t ChannelLevel(const TRecord& Record, const TInfoView& View) {
  return View.UseVelocity ? Record.Meter : Record.Level;
}

// An inner area in colour 0 inside its frame.
void FramedArea(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  Globals::FillArea(Left + 1, Top + 1, Right - 1, Bottom - 1, 0);
  Globals::DrawFrame(Left, Top, Right, Bottom, FrameStyle, 2);
}

// The last row belongs to the frame. A window at row 10 with height 5 ends at row 14 and has rows
// 11 to 13 for its content.
int32_t BottomRow(const TWindowPlace& Place) { return Place.Row + Place.Height - 1; }

// Value in decimal, padded on the left with Pad to Width and cut to Width.
std::string Padded(int64_t Value, int32_t Width, char Pad) {
  std::string Text = std::to_string(Value);
  if (int32_t(Text.size()) < Width) Text.insert(0, size_t(Width) - Text.size(), Pad);
  // Cutting keeps the leading digits: 7 in width 3 with '0' gives "007", while 1234 gives "123".
  return Text.substr(0, size_t(Width));
}

// --- One channel per row (sample window, note dots, channel table).

// Calls Draw(row, channel) for the inner rows that have a pattern channel.
template <class TDraw>
void ForEachChannelRow(const TWindowPlace& Place, const TInfoView& View, TDraw Draw) {
  for (int32_t I = 0; I < Place.Height - 2; ++I) {
    const int32_t Channel = Place.FirstChannel + I;
    // Channels rise with the rows, so the first one past the song's count ends the loop. This also
    // keeps the callers' lookups in Silenced and in the channel records within the song's
    // channels.
    if (Channel >= View.ChannelCount) break;
    Draw(Place.Row + 1 + I, Channel);
  }
}

// The channel numbers left of the frames; a muted channel shows none unless highlighted.
void DrawChannelNumbers(const TWindowPlace& Place, const TInfoView& View) {
  ForEachChannelRow(Place, View, [&](int32_t Row, int32_t Channel) {
    const bool Silent = View.Silenced[size_t(Channel)];
    if (Channel == View.Highlighted)
      Globals::DrawText(ByteToHex(uint8_t(Channel)), NumberColumn, Row, Silent ? 6 : 3, 2);
    else if (!Silent)
      Globals::DrawText(ByteToHex(uint8_t(Channel)), NumberColumn, Row, Place.Selected ? 1 : 0, 2);
  });
}

// --- Type 0, the sample window.

std::string VoiceName(const TRecord& Record, const TInfoView& View) {
  // With instrument names on, a voice whose instrument is missing shows an empty name; it does not
  // fall back to the sample's name.
  const TEngineTrack& Track = *View.Track;
  if (Track.InstrumentMode && View.InstrumentNames) {
    const TEngineInstrument* Instrument = Track.GetInstrument(Record.InstrumentNumber);
    return Instrument != nullptr ? Instrument->Name : std::string();
  }
  const TEngineSample* Sample = Track.GetSample(Record.SampleNumber);
  return Sample != nullptr ? Sample->Name : std::string();
}

// "Surround", "Left" and "Right" at the ends, else a slider of the panning.
void DrawPanning(int32_t Row, const TRecord& Record, const TInfoView& View) {
  // Surround is tested first because it replaces the left-right position, whatever Panning holds.
  if ((Record.Flags & FlagSurround) != 0) {
    Globals::DrawText("Surround", 64, Row, 2, 0);
    return;
  }
  // Mirrors the position around 64, so that 0 and 128 change places when the outputs are reversed.
  const int32_t Panning = View.ReversedOutputs ? 128 - Record.Panning : Record.Panning;
  // Positions 0 and 1 count as fully left, 127 and 128 as fully right; 2 to 126 get the slider.
  // "Right" starts at column 68 so that it ends at the area's last inner column, 72.
  if (Panning / 2 == 0)
    Globals::DrawText("Left", 64, Row, 2, 0);
  else if ((Panning + 1) / 2 == 64)
    Globals::DrawText("Right", 68, Row, 2, 0);
  else
    Globals::DrawThumbbar(64, Row, 9, 0, 128, Panning, false, -1, 0, -1);
}

void DrawSampleRow(int32_t Row, int32_t Channel, const TInfoView& View) {
  const TRecord& Record = View.Snapshot->Channels[Channel];
  if (!Sounding(Record)) return;
  const bool Silent = View.Silenced[size_t(Channel)];
  // Halves the level rounding up and caps it at the bar's range: 100 gives 50, 127 and 128 both
  // give 64.
  const int32_t Level = std::min((ChannelLevel(Record, View) + 1) / 2, 64);
  Globals::DrawVUMeter(5, Row, 24, Level, Silent ? 1 : 5, Silent ? 2 : 4);

  // Sample 5 shows as "05", or as "05/03" when instrument 3 plays it in instrument mode.
  std::string Number = ByteToHex(uint8_t(Record.SampleNumber));
  if (View.Track->InstrumentMode && Record.InstrumentNumber >= 1 && Record.InstrumentNumber <= 255) {
    Number += '/';
    Number += ByteToHex(uint8_t(Record.InstrumentNumber));
  }
  // Two or five characters; the colon and the name move right by it and the name's width shrinks
  // by it. The name thus starts at column 34 or 37 but in both cases ends at 61, inside the frame
  // at 62.
  const int32_t Length = int32_t(Number.size());
  Globals::DrawTextClipped(Number, 30, 31, Row, 6, 0);
  // A silent note wins over a released or fading one, so a voice that is both shows colour 4.
  const int32_t ColonColour = Record.NoteVolume == 0                             ? 4
                              : (Record.Flags & (FlagReleased | FlagFading)) != 0 ? 7
                                                                                  : 6;
  Globals::DrawChar(':', 31 + Length, Row, ColonColour, 0);
  Globals::DrawTextClipped(VoiceName(Record, View), 30 - Length, 32 + Length, Row, 6, 0);

  if (View.Track->Stereo && !Silent) DrawPanning(Row, Record, View);
}

// The frames come first because FramedArea clears the inside, which would wipe rows already drawn.
// A song that is not stereo gets no panning area.
void DrawSamples(const TWindowPlace& Place, const TInfoView& View) {
  const int32_t Bottom = BottomRow(Place);
  FramedArea(4, Place.Row, 29, Bottom);
  FramedArea(30, Place.Row, 62, Bottom);
  if (View.Track->Stereo) FramedArea(63, Place.Row, 73, Bottom);
  DrawChannelNumbers(Place, View);
  ForEachChannelRow(Place, View, [&](int32_t Row, int32_t Channel) { DrawSampleRow(Row, Channel, View); });
}

// --- Types 1 to 7, the pattern windows.

struct TPatternType {
  int32_t Across;      // channels shown
  // Must equal the length of CellText for the type, in half characters for the half-width types.
  // Type 5 has a three-character note and a blank, so 4 columns; type 7 has the same text at half
  // width, so 2.
  int32_t Width;       // columns per channel
  int32_t FrameRight;  // the frame's right column (the left one is 4)
  int32_t HeaderFirst; // the header column of the first channel shown
  bool HalfWidth;      // cells in half-width characters
};
// Indexed by type minus wtPattern4, so the order is that of the window types, and Across has to
// agree with InfoLayout::ChannelsAcross, which decides how far the view scrolls.
constexpr TPatternType PatternTypes[] = {
    {4, 18, 77, 12, false}, {5, 14, 75, 5, false}, {10, 7, 75, 6, false}, {12, 6, 77, 7, false},
    {18, 4, 77, 6, false},  {24, 3, 77, 5, true},  {36, 2, 77, 5, true},
};

// Empty is passed apart from the value because the fields mark it differently: 0 for the
// instrument, NoPanning and NoFilter for those two.
std::string HexOrDots(uint8_t Value, bool Empty) { return Empty ? std::string("..") : ByteToHex(Value); }

// Effect and parameter in the song's notation.
std::string EffectText(const TEnginePatternNote& Cell, const TEngineTrack& Track) {
  const uint8_t Notation = Track.EffectNotation;
  std::string Effect;
  if (Cell.Effect == 0)
    Effect = "..";
  else if (Notation <= 1)
    Effect = std::string(".") + Track.GetEffectLetter(Cell.Effect);
  else if (Notation <= 3)
    Effect = TEngineTrack::GetEffectCode(Cell.Effect);
  // Notations 0 to 2 show the parameter's low byte, notation 3 all four digits, and higher ones
  // none. The parameter is added even without an effect, so an empty cell reads "..00".
  if (Notation <= 2) return Effect + ByteToHex(uint8_t(Cell.Parameter));
  if (Notation == 3) return Effect + QuvaUtils::WordToHex(Cell.Parameter);
  return Effect;
}

// What a cell shows in a pattern window of the type: note, then what fits of instrument,
// volume column, panning, filter and effect, then the blanks to the next channel.
std::string CellText(int32_t Type, const TEnginePatternNote& Cell, const TEngineTrack& Track) {
  std::string Text = EngineFunctions::NoteToText(Cell.Note);
  // Each type leaves as soon as its columns are full, so the order of these tests is the order in
  // which fields are dropped as the channels get narrower. Only type 1 reaches the panning and
  // filter.
  if (Type == 5 || Type == 7) return Text + " ";
  Text += HexOrDots(Cell.Instrument, Cell.Instrument == 0);
  if (Type == 3) return Text + "  ";
  if (Type == 4 || Type == 6) return Text + " ";
  const bool VolumeCommand = Cell.VolumeCommand != 0;
  // Command 1 shows as 'A', 2 as 'B' and so on. Without a command the volume is dotted out, even
  // if the cell holds one.
  Text += VolumeCommand ? char(64 + Cell.VolumeCommand) : '.';
  Text += HexOrDots(Cell.Volume, !VolumeCommand);
  if (Type == 1) {
    Text += HexOrDots(Cell.Panning, Cell.Panning == TEnginePatternNote::NoPanning);
    Text += HexOrDots(Cell.Filter, Cell.Filter == TEnginePatternNote::NoFilter);
  }
  return Text + EffectText(Cell, Track) + "  ";
}

void DrawPatternHeader(const TPatternType& Kind, const TWindowPlace& Place, const TInfoView& View, int32_t Shown) {
  for (int32_t K = 0; K < Shown; ++K) {
    const int32_t Channel = Place.FirstChannel + K;
    const bool Silent = View.Silenced[size_t(Channel)];
    // The highlighted channel keeps its own colours even when silent; for the others silence
    // outweighs the window being selected.
    const int32_t Colour = Channel == View.Highlighted ? (Silent ? 6 : 3) : Silent ? 1 : Place.Selected ? 2 : 0;
    Globals::DrawText(ByteToHex(uint8_t(Channel)), Kind.HeaderFirst + Kind.Width * K, Place.Row, Colour, 1);
  }
}

void DrawPatternRow(int32_t Type, const TPatternType& Kind, const TEnginePattern& Pattern, int32_t Line,
                    int32_t ScreenRow, const TWindowPlace& Place, const TInfoView& View, int32_t Shown) {
  // The row whose number matches the snapshot's gets a highlighted number and a background behind
  // its cells. Line is a row of the pattern, ScreenRow where it lands in the window.
  const bool PlayingRow = Line == View.Snapshot->Row;
  Globals::DrawText(ByteToHex(uint8_t(Line)), NumberColumn, ScreenRow, PlayingRow ? 1 : 0, 2);
  const int32_t Background = PlayingRow ? 14 : 0;
  for (int32_t K = 0; K < Shown; ++K) {
    // Column 5 is the first inside the frame. Half-width text is placed in half columns, hence the
    // doubling: the second channel of type 7 is at column 7, so at half column 14.
    const int32_t Column = 5 + K * Kind.Width;
    const std::string Text = CellText(Type, Pattern.GetNote(Line, Place.FirstChannel + K), *View.Track);
    if (Kind.HalfWidth)
      Globals::DrawHalfText(Text, 2 * Column, ScreenRow, 6, Background);
    else // the four-digit parameter of the full notation would reach into the frame
      Globals::DrawTextClipped(Text, Kind.FrameRight - Column, Column, ScreenRow, 6, Background);
  }
}

void DrawPattern(int32_t Type, const TWindowPlace& Place, const TInfoView& View) {
  // Type must be 1 to 7; DrawWindow makes sure of it by asking ChannelsAcross.
  const TPatternType& Kind = PatternTypes[Type - InfoLayout::wtPattern4];
  const int32_t Bottom = BottomRow(Place);
  FramedArea(4, Place.Row, Kind.FrameRight, Bottom);
  // Channels past the song's end are left blank: with 64 channels and 60 as the first, a window of
  // ten shows 4. A first channel beyond the count gives 0.
  const int32_t Shown = std::clamp(View.ChannelCount - Place.FirstChannel, 0, Kind.Across);
  DrawPatternHeader(Kind, Place, View, Shown);

  const TEngineTrackMixerSnapshot& Snapshot = *View.Snapshot;
  const TEnginePattern* Pattern =
      Snapshot.Pattern < TEngineTrack::UsablePatterns ? View.Track->GetPattern(Snapshot.Pattern) : nullptr;
  // The frame and the channel numbers stay; only the rows are left empty.
  if (Pattern == nullptr) return;
  const int32_t Playing = Snapshot.Row;
  // At most 50 rows on either side of the playing one are considered, so a window taller than that
  // stays blank further out.
  const int32_t First = std::max(Playing - 50, 0), Last = std::min(Playing + 50, Pattern->Rows - 1);
  for (int32_t Line = First; Line <= Last; ++Line) {
    // Holds the playing row in the middle while the pattern scrolls past. In a window at row 20
    // with 16 rows it sits at 28, with 7 rows above and 6 below it inside the frame.
    const int32_t ScreenRow = Place.Row + Place.Height / 2 + (Line - Playing);
    if (ScreenRow > Place.Row && ScreenRow < Bottom)
      DrawPatternRow(Type, Kind, *Pattern, Line, ScreenRow, Place, View, Shown);
  }
}

// --- Type 8, the global window.

void DrawGlobal(const TWindowPlace& Place, const TInfoView& View) {
  // Draws no frame and uses two rows whatever the window's height. The volume is halved rounding
  // up, so 128 shows as 64.
  const TEngineTrackMixerSnapshot& Snapshot = *View.Snapshot;
  const int32_t Colour = Place.Selected ? 3 : 0;
  Globals::DrawText("Active Channels: " + Globals::IntToStr(Snapshot.ActiveVoices) + " (" +
                        Globals::IntToStr(Snapshot.PeakVoices) + ")",
                    2, Place.Row, Colour, 2);
  Globals::DrawText("Global Volume: " + Globals::IntToStr((Snapshot.GlobalVolume + 1) / 2), 4, Place.Row + 1,
                    Colour, 2);
}

// --- Type 9, the note dots.

constexpr int32_t FirstDotNote = 31, DotNotes = 73; // notes 31 to 103 at columns 5 to 77
// The first of nine consecutive glyphs; the level, 0 to 8, is added to it.
constexpr uint8_t DotGlyph = GlyphCodes::NoteDot;

// Per pattern channel and note, the strongest voice's colour + 16 x level (0 none).
std::vector<uint8_t> NoteDots(const TInfoView& View) {
  std::vector<uint8_t> Dots(size_t(TEngineTrack::MaxChannels) * DotNotes, 0);
  // Background voices are included, and Record.Channel puts each in the row of the pattern channel
  // it belongs to. One channel can therefore show several notes at once.
  for (int32_t I = 0; I < VoiceRecords; ++I) {
    const TRecord& Record = View.Snapshot->Channels[I];
    const int32_t Column = int32_t(Record.Note) - FirstDotNote;
    // Notes outside 31 to 103 have no column and are skipped. Note 60 lands in column 29 of the
    // table, at screen column 34.
    if (!Sounding(Record) || Column < 0 || Column >= DotNotes) continue;
    // Rounds to the nearest sixteenth: 100 gives 6, 128 gives 8, and below 8 the level is 0.
    const int32_t Level = std::min((ChannelLevel(Record, View) + 8) / 16, 8);
    // A muted or disabled voice is colour 1; the others cycle through 2 to 5 by sample, so samples
    // 1 and 5 share colour 2.
    const int32_t Colour = (Record.Flags & (FlagMuted | FlagDisabled)) != 0 ? 1 : 2 + (Record.SampleNumber + 3) % 4;
    uint8_t& Dot = Dots[size_t(Record.Channel) * DotNotes + size_t(Column)];
    // With the level in the high part, the larger byte is the louder voice; at equal levels the
    // higher colour wins. The largest value, 5 + 128, fits the byte.
    Dot = std::max(Dot, uint8_t(Colour + 16 * Level));
  }
  return Dots;
}

void DrawNoteDots(const TWindowPlace& Place, const TInfoView& View) {
  FramedArea(4, Place.Row, 78, BottomRow(Place));
  DrawChannelNumbers(Place, View);
  // Built once for all channels before the rows are drawn, as a channel's voices may lie anywhere
  // among the records.
  const std::vector<uint8_t> Dots = NoteDots(View);
  ForEachChannelRow(Place, View, [&](int32_t Row, int32_t Channel) {
    for (int32_t Column = 0; Column < DotNotes; ++Column) {
      const uint8_t Dot = Dots[size_t(Channel) * DotNotes + size_t(Column)];
      // A sounding voice has a colour of at least 1, so 0 can only mean no voice. One at level 0
      // gets the same glyph as an empty place, but in its own colour.
      if (Dot == 0)
        Globals::DrawChar(DotGlyph, 5 + Column, Row, 6, 0);
      else
        Globals::DrawChar(uint8_t(DotGlyph + std::min(Dot / 16, 8)), 5 + Column, Row, Dot % 16, 0);
    }
  });
}

// --- Type 10, the channel table.

constexpr uint8_t ColumnRule = GlyphCodes::ColumnRule;

void DrawTableFrame(const TWindowPlace& Place, bool InstrumentMode) {
  const int32_t Bottom = BottomRow(Place);
  FramedArea(4, Place.Row, 30, Bottom);
  FramedArea(31, Place.Row, 57, Bottom);
  if (InstrumentMode) FramedArea(58, Place.Row, 66, Bottom);
  struct THeading {
    const char* Text;
    int32_t Column;
  };
  static constexpr THeading Headings[] = {{"Frequency", 6}, {"Position", 17}, {"Smp", 27}, {"FVI", 32},
                                          {"VI", 36},        {"CV", 39},       {"SV", 42},  {"VE", 45},
                                          {"Fde", 48},       {"Pn", 52},       {"PE", 55},  {"NNA", 59},
                                          {"Tot", 63}};
  // Headings are written over the top frame line, so they follow the frames. Columns from 58 on
  // belong to the third area, which exists in instrument mode only; the rules below use the same
  // limit.
  for (const THeading& Heading : Headings)
    if (InstrumentMode || Heading.Column < 58) Globals::DrawText(Heading.Text, Heading.Column, Place.Row, 2, 1);
  static constexpr int32_t Rules[] = {15, 26, 35, 38, 41, 44, 47, 51, 54, 62};
  for (int32_t Row = Place.Row + 1; Row < Bottom; ++Row)
    for (int32_t Column : Rules)
      if (InstrumentMode || Column < 58) Globals::DrawChar(ColumnRule, Column, Row, 2, 0);
}

// The sample's global volume, 64 for none.
int32_t SampleVolume(const TEngineTrack& Track, int32_t Number) {
  // Number 0 means that no sample is set, so the track is not asked for it.
  const TEngineSample* Sample = Number != 0 ? Track.GetSample(Number) : nullptr;
  return Sample != nullptr ? Sample->GlobalVolume : 64;
}

void DrawVoiceValues(int32_t Row, const TRecord& Record, const TInfoView& View) {
  // Frequency and position show together, for a voice with a frequency.
  if (Record.Frequency != 0) {
    Globals::DrawText(Padded(Record.Frequency, 10, ' '), 5, Row, 2, 0);
    Globals::DrawText(Padded(Record.Position, 10, ' '), 16, Row, 2, 0);
  }
  struct TValue {
    int32_t Column, Width, Value;
  };
  // Each width fills the gap between two rules, so the zero-padded digits overwrite the whole old
  // value. Note volume and panning are halved rounding up, which turns 128 into 64.
  const TValue Values[] = {{27, 3, Record.SampleNumber},
                           {32, 3, Record.Volume},
                           {36, 2, (Record.NoteVolume + 1) / 2},
                           {39, 2, Record.ChannelVolume},
                           {42, 2, SampleVolume(*View.Track, Record.SampleNumber)},
                           {45, 2, Record.ChannelVolume},
                           {48, 3, Record.FadeVolume},
                           {52, 2, (Record.Panning + 1) / 2},
                           {55, 2, Record.EnvPanning}};
  for (const TValue& Value : Values) Globals::DrawText(Padded(Value.Value, Value.Width, '0'), Value.Column, Row, 2, 0);
}

const char* NewNoteActionText(uint8_t Action) {
  static constexpr const char* Names[] = {"Cut", "Con", "Off", "Fde"};
  return Action < 4 ? Names[Action] : "---";
}

void DrawChannelTable(const TWindowPlace& Place, const TInfoView& View) {
  const bool InstrumentMode = View.Track->InstrumentMode;
  DrawTableFrame(Place, InstrumentMode);
  DrawChannelNumbers(Place, View);
  // Counts the sounding voices of each pattern channel, its own and those in the background, in
  // one pass before the rows are drawn.
  std::array<int32_t, TEngineTrack::MaxChannels> Voices{};
  for (int32_t I = 0; I < VoiceRecords; ++I)
    if (Sounding(View.Snapshot->Channels[I])) ++Voices[View.Snapshot->Channels[I].Channel];
  ForEachChannelRow(Place, View, [&](int32_t Row, int32_t Channel) {
    const TRecord& Record = View.Snapshot->Channels[Channel];
    if (Sounding(Record)) DrawVoiceValues(Row, Record, View);
    if (!InstrumentMode) return;
    const int32_t Count = Voices[size_t(Channel)];
    // The action still shows after the channel's own voice has ended, as long as a background
    // voice of that channel sounds. It is read from the channel's own record in either case.
    Globals::DrawText(Sounding(Record) || Count > 0 ? NewNoteActionText(Record.NewNoteAction) : "---", 59, Row, 2, 0);
    Globals::DrawText(Padded(Count, 3, '0'), 63, Row, 2, 0);
  });
}

// The windows that read the song's channel objects, under the engine lock.
template <class TDraw>
void Locked(TDraw Draw) {
  SongEdit::UnderEngineLock(Draw);
}

} // namespace

// A sample window 19 rows high shows 17 channels, the frame taking two. Types without channels
// report the largest integer, with which InfoLayout::FollowChannel never needs to scroll forward.
int32_t VisibleChannels(int32_t Type, int32_t Height) {
  if (Type == InfoLayout::wtSamples || Type == InfoLayout::wtNoteDots || Type == InfoLayout::wtChannelTable)
    return Height - 2;
  const int32_t Across = InfoLayout::ChannelsAcross(Type);
  return Across > 0 ? Across : std::numeric_limits<int32_t>::max();
}

// The entry to all the window drawing. The functions above use Track and Snapshot without testing
// them and rely on the check here. The note dots and the channel table run entirely under the
// engine lock, the other windows without it; an unknown type draws nothing.
void DrawWindow(int32_t Type, const TWindowPlace& Place, const TInfoView& View) {
  if (View.Track == nullptr || View.Snapshot == nullptr) return;
  if (Type == InfoLayout::wtSamples)
    DrawSamples(Place, View);
  else if (InfoLayout::ChannelsAcross(Type) > 0)
    DrawPattern(Type, Place, View);
  else if (Type == InfoLayout::wtGlobal)
    DrawGlobal(Place, View);
  else if (Type == InfoLayout::wtNoteDots)
    Locked([&] { DrawNoteDots(Place, View); });
  else if (Type == InfoLayout::wtChannelTable)
    Locked([&] { DrawChannelTable(Place, View); });
}

} // namespace InfoWindows
