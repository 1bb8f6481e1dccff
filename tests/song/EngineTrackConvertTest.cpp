// Tests of converting songs between module types: splitting, sample depth, tempo rescaling, note values, tuning and instruments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "playback/EngineChannel.h"
#include "foundation/QuvaStream.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatIT.h"
#include "song/formats/EngineFormatMOD.h"
#include "song/formats/EngineFormatS3M.h"
#include "song/formats/EngineFormatXM.h"
#include "tests/MemoryLimitGuard.h"
#include "tests/OpenMPTOracle.h"

namespace EngineTrackConvertTest {

namespace {

// The fade is written as a plain number in cells. The note table below expects it to become 253 in
// IT and in the own type, and to stay 130 in QMM.
constexpr uint8_t Fade = 130;
constexpr uint8_t Cut = TEnginePatternNote::NoteCut;
constexpr uint8_t Off = TEnginePatternNote::NoteOff;

// Sets the type by assignment, not through SetFormat, so no conversion runs before the one a test
// wants to watch.
void MakeSong(TEngineTrack& Song, TEngineTrackType Type, int32_t Channels = 4) {
  Song.TrackType = Type;
  Song.SetChannelCount(Channels);
}

// Fills a slot with a sample of known bytes and returns a reference into the song, valid until
// that slot gets another sample. With Frames 0 the sample exists but has no data, which the tests
// use for slots that only need to be taken or to carry a name. The data takes Frames x Channels x
// Bits / 8 bytes, so 100 stereo frames of 24 bits take 600.
TEngineSample& PutSample(TEngineTrack& Song, int32_t Slot, uint32_t Frames, uint8_t Bits = 8, uint8_t Channels = 1,
                         bool Float = false) {
  auto& Place = Song.Samples[Slot];
  Place = std::make_unique<TEngineSample>(static_cast<uint32_t>(Slot));
  if (Frames > 0) {
    Place->Bits = Bits;
    Place->Channels = Channels;
    Place->Float = Float;
    EXPECT_TRUE(Place->SetDataSize(Frames * Channels * (Bits / 8)));
    for (uint32_t I = 0; I < Place->DataSize; ++I) Place->Data[I] = static_cast<uint8_t>(I * 7);
    if (Float) // keep the floats finite: small positive values
      for (uint32_t I = 0; I < Frames * Channels; ++I) {
        const float V = 0.25f;
        // Four bytes are written per value, so Float goes together with 32 bits; with fewer bits
        // the copies would run past the data.
        std::memcpy(Place->Data.get() + I * 4, &V, 4);
      }
    Place->Length = Frames;
    // Comes last, because the render copies are built from the data and the length set above.
    Place->Prepare(true);
  }
  return *Place;
}

// Replaces whatever the slot held. The tests keep the returned reference across a conversion and
// read the result through it, so they rely on the conversion editing the instrument where it is.
TEngineInstrument& PutInstrument(TEngineTrack& Song, int32_t Slot) {
  Song.Instruments[Slot] = std::make_unique<TEngineInstrument>(static_cast<uint32_t>(Slot));
  return *Song.Instruments[Slot];
}

// Leaves the instrument at its default; tests that need one set it on the cell afterwards. A
// volume is written as volume command 1 with the volume behind it.
TEnginePatternNote MakeCell(uint8_t Note, uint16_t Effect = 0, uint16_t Parameter = 0, uint8_t VolumeCommand = 0,
                            uint8_t Volume = 0) {
  TEnginePatternNote Cell;
  Cell.Note = Note;
  Cell.Effect = Effect;
  Cell.Parameter = Parameter;
  Cell.VolumeCommand = VolumeCommand;
  Cell.Volume = Volume;
  return Cell;
}

// A pattern whose cell of row r in channel 0 carries r in its volume column.
void FillNumberedRows(TEngineTrack& Song, int32_t Number, int32_t Rows) {
  // The row number is stored in a byte, so it names rows up to 255. The notes run from 1 to 120
  // and then start again.
  TEnginePattern& P = *Song.Patterns[Number];
  P.Resize(Rows, Song.ChannelCount);
  for (int32_t Row = 0; Row < Rows; ++Row)
    P.SetNote(Row, 0, MakeCell(static_cast<uint8_t>(1 + Row % 120), 0, 0, 1, static_cast<uint8_t>(Row)));
}

// -----------------------------------------------------------------------------
// Pattern splitting

TEST(EngineTrackConvert, SplitPatternPlacesPiecesAfterTheSourceAndEndsWithABreak) {
  // Splits a pattern of 150 rows at 64. Rows 64 to 127 and 128 to 149 become two new patterns,
  // while the order list makes room for them behind the source.
  TEngineTrack Song;
  MakeSong(Song, ettIT);
  FillNumberedRows(Song, 0, 150);
  FillNumberedRows(Song, 1, 64);
  TEnginePatternNote Last = Song.Patterns[0]->GetNote(149, 0);
  Last.Effect = 10; // channel 0 of the last row is taken: the break goes to channel 1
  Last.Parameter = 0x37;
  Song.Patterns[0]->SetNote(149, 0, Last);
  Song.Order->Put(0, 0);
  Song.Order->Put(1, 1);
  // The markers lie above the 240 pattern numbers, so they show how far entries move near the end
  // of the list without naming a pattern.
  const uint16_t Markers[] = {241, 242, 243, 244, 245, 246, 247}; // positions 250..256
  for (int32_t I = 0; I < 7; ++I) Song.Order->Put(250 + I, Markers[I]);

  Song.SplitPattern(0, 64);

  // The list 0, 1 becomes 0, 2, 3, 1. Number 1 is in use, so the pieces take the next two numbers,
  // and what followed the source follows its last piece.
  EXPECT_EQ(Song.Order->Get(0), 0);
  EXPECT_EQ(Song.Order->Get(1), 2);
  EXPECT_EQ(Song.Order->Get(2), 3);
  EXPECT_EQ(Song.Order->Get(3), 1);
  EXPECT_EQ(Song.Order->Get(4), 255);
  // Two insertions: what stood at 252 is now at 254, the old 253 and 254 are gone,
  // 255 and 256 are not touched.
  EXPECT_EQ(Song.Order->Get(252), 241);
  EXPECT_EQ(Song.Order->Get(253), 242);
  EXPECT_EQ(Song.Order->Get(254), 243);
  EXPECT_EQ(Song.Order->Get(255), 246);
  EXPECT_EQ(Song.Order->Get(256), 247);

  EXPECT_EQ(Song.Patterns[0]->Rows, 150); // resized only by the converter
  const TEnginePattern& First = *Song.Patterns[2];
  const TEnginePattern& Second = *Song.Patterns[3];
  // The last piece has 64 rows as well, although only 22 rows of the source are left for it.
  ASSERT_EQ(First.Rows, 64);
  ASSERT_EQ(Second.Rows, 64);
  EXPECT_EQ(First.Channels, 4);
  // Row r of the first piece is source row 64 + r, and row r of the second is 128 + r. The source
  // has 150 rows, so the second piece ends after 150 - 128 = 22 of them.
  for (int32_t Row = 0; Row < 64; ++Row) EXPECT_EQ(First.GetNote(Row, 0).Volume, 64 + Row);
  for (int32_t Row = 0; Row < 22; ++Row) EXPECT_EQ(Second.GetNote(Row, 0).Volume, 128 + Row);
  // From row 22 on the piece is padding. The break on row 21 is what keeps the song from playing
  // these empty rows.
  EXPECT_TRUE(Second.GetNote(22, 0).IsEmpty());
  // The effect copied from source row 149 must survive, so the break has to look for a channel
  // whose effect is free. Its parameter 0 leads to the first row of the next pattern.
  EXPECT_EQ(Second.GetNote(21, 0).Effect, 10);
  EXPECT_EQ(Second.GetNote(21, 1).Effect, 3);
  EXPECT_EQ(Second.GetNote(21, 1).Parameter, 0);
  for (int32_t Row = 0; Row < 64; ++Row) EXPECT_EQ(First.GetNote(Row, 1).Effect, 0); // full piece: no break
}

// Each case gives SplitPattern a reason to refuse. A refusal has to be complete: no order entry
// moves, the source keeps its rows and no piece is left behind in an unused pattern.
TEST(EngineTrackConvert, SplitPatternChangesNothingWithoutAFreePatternOrALongPattern) {
  struct TCase {
    const char* What;
    int32_t Position;
    uint16_t Entry;
    bool AllPatternsUsed;
  };
  const TCase Cases[] = {
      {"no free pattern number", 0, 0, true},
      {"entry 254", 0, 254, false},
      {"entry 250 names no pattern", 0, 250, false},
      {"position outside the list", 300, 0, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TEngineTrack Song;
    MakeSong(Song, ettIT);
    FillNumberedRows(Song, 0, 100);
    // Patterns 1 to 239 have no rows here, so an entry in the order list alone must be enough for
    // a number to count as taken. For position 300 the entry goes to position 0, so that the list
    // is valid and only the position asked for is wrong.
    if (C.AllPatternsUsed)
      for (int32_t P = 0; P < 240; ++P) Song.Order->Put(P, static_cast<uint16_t>(P));
    else
      Song.Order->Put(C.Position == 300 ? 0 : C.Position, C.Entry);
    // Takes 257 entries, one more than positions 0 to 255, so that a write just past them shows up
    // too.
    std::vector<uint16_t> Before;
    for (int32_t P = 0; P < 257; ++P) Before.push_back(Song.Order->Get(P));
    Song.SplitPattern(C.Position, 64);
    for (int32_t P = 0; P < 257; ++P) EXPECT_EQ(Song.Order->Get(P), Before[P]) << P;
    EXPECT_EQ(Song.Patterns[0]->Rows, 100);
    // A piece made before the refusal was noticed would show here as a pattern with rows.
    for (int32_t P = 1; P < 240; ++P) EXPECT_EQ(Song.Patterns[P]->Rows, 0) << P;
  }
}

// Pattern 0 is split first and takes number 2, then pattern 1 takes number 3, which gives the
// order 0, 2, 1, 3, 5. Pattern 5 needs no split but grows from 32 rows to 64.
TEST(EngineTrackConvert, ITToS3MCutsEveryPatternTo64Rows) {
  TEngineTrack Song;
  MakeSong(Song, ettIT);
  FillNumberedRows(Song, 0, 100);
  FillNumberedRows(Song, 1, 100);
  FillNumberedRows(Song, 5, 32);
  Song.Order->Put(0, 0);
  Song.Order->Put(1, 1);
  Song.Order->Put(2, 5);

  Song.ConvertToFormat(ettS3M);

  EXPECT_EQ(Song.TrackType, ettS3M);
  const uint16_t Expected[] = {0, 2, 1, 3, 5, 255};
  for (int32_t P = 0; P < 6; ++P) EXPECT_EQ(Song.Order->Get(P), Expected[P]) << P;
  // Sources are cut to 64 rows, while pieces and short patterns are filled up to 64, so the five
  // patterns end up with the same size.
  for (int32_t P : {0, 1, 2, 3, 5}) {
    EXPECT_EQ(Song.Patterns[P]->Rows, 64) << P;
    EXPECT_EQ(Song.Patterns[P]->Channels, 4) << P;
  }
  // Pieces of 36 rows: source rows 64..99, a break on their last row.
  EXPECT_EQ(Song.Patterns[2]->GetNote(35, 0).Volume, 99);
  EXPECT_EQ(Song.Patterns[2]->GetNote(35, 0).Effect, 3);
  EXPECT_EQ(Song.Patterns[3]->GetNote(0, 0).Volume, 64);
  EXPECT_EQ(Song.Patterns[3]->GetNote(35, 0).Effect, 3);
  // The cut keeps source rows 0 to 63 in place; row 64 is the first one to move to the piece.
  EXPECT_TRUE(Song.Patterns[0]->GetNote(63, 0).Volume == 63);
}

// MOD and S3M patterns have 64 rows. A shorter pattern, or the short last
// piece of a longer one, grows to them and still ends where it ended: the
// file libopenmpt plays lasts as long as the IT it came from. A last row
// that holds an effect in every channel keeps them all: the break goes on the
// first added row, which the pattern then plays as one row more.
TEST(EngineTrackConvert, ShortPatternsKeepTheirLengthInMODAndS3M) {
  // Durations and the patterns read back come from libopenmpt and not from this program's own
  // player, so the test needs that library.
  OMBRI_REQUIRE_ORACLE(OpenMPTOracle::Available());
  struct TCase {
    const char* What;
    int32_t Channels;
    std::vector<int32_t> Rows; // per pattern, played in this order
    bool FullLastRows;         // every channel of each pattern's last row holds an effect
    int32_t ChannelsAfter;
    // Counted for each pattern that is not a multiple of 64 rows, not once for the song.
    int32_t AddedRows; // rows per pattern the conversion adds to the playing time
  };
  const TCase Cases[] = {
      {"36 and 48 rows", 5, {36, 48, 36}, false, 5, 0},
      {"a long pattern's last piece", 4, {100, 20}, false, 4, 0},
      {"full last rows", 5, {36, 48}, true, 5, 1},
      {"full last rows in 32 channels", 32, {36, 48}, true, 32, 1},
  };
  // A tick lasts 2.5 / tempo seconds, so a row takes 6 x 2.5 / 125 = 0.12 seconds.
  const double RowSeconds = 6 * 2.5 / 125; // speed 6, tempo 125
  for (const TCase& C : Cases)
    for (const TEngineTrackType Target : {ettS3M, ettMOD}) {
      SCOPED_TRACE(std::string(C.What) + " to " + TEngineTrack::GetTrackTypeName(Target));
      // Builds the same song twice, because a writer converts the song it is given: one copy is
      // saved as IT for reference, the other is changed by the writer under test.
      const auto Build = [&C](TEngineTrack& Song) {
        MakeSong(Song, ettIT, C.Channels);
        PutSample(Song, 1, 2000);
        for (size_t Number = 0; Number < C.Rows.size(); ++Number) {
          TEnginePattern& P = *Song.Patterns[Number];
          P.Resize(C.Rows[Number], C.Channels);
          P.SetNote(0, 0, MakeCell(49));
          if (C.FullLastRows)
            for (int32_t Channel = 0; Channel < C.Channels; ++Channel)
              P.SetNote(P.Rows - 1, Channel, MakeCell(0, fxVibrato, 0x44));
          Song.Order->Put(static_cast<int32_t>(Number), static_cast<uint16_t>(Number));
        }
        Song.Patterns[0]->EditColumn(0)[0].Instrument = 1;
        // Patterns and order entries were put in directly, so the song's counts are brought up to
        // date before a writer uses them.
        Song.UpdateUsageCounts();
      };
      TEngineTrack Original, Converted;
      Build(Original);
      Build(Converted);
      TQuvaStream ITFile, File;
      ASSERT_TRUE(SaveIT(Original, ITFile));
      ASSERT_TRUE((Target == ettS3M ? SaveS3M : SaveMOD)(Converted, File));
      // A pattern of 100 rows leaves a piece of 36 and counts once; a multiple of 64 would leave
      // nothing to fill up and would not count.
      int32_t Grown = 0; // the patterns and pieces shorter than 64 rows
      for (const int32_t Rows : C.Rows) Grown += Rows % 64 != 0;

      std::string Error;
      const double Before = OpenMPTOracle::Duration(ITFile.GetAsString(), &Error);
      ASSERT_GT(Before, 0.0) << Error;
      const double After = OpenMPTOracle::Duration(File.GetAsString(), &Error);
      ASSERT_GT(After, 0.0) << Error;
      int32_t RowsPlayed = 0;
      for (const int32_t Rows : C.Rows) RowsPlayed += Rows;
      // Checks the reference first: 36 + 48 + 36 rows last 120 x 0.12 = 14.4 seconds, so a
      // difference found below comes from the conversion.
      EXPECT_NEAR(Before, RowsPlayed * RowSeconds, 1e-6);
      // With full last rows, two short patterns each play one added row, so the converted file
      // lasts 2 x 0.12 = 0.24 seconds longer. In the other cases the durations must be equal.
      EXPECT_NEAR(After, Before + Grown * C.AddedRows * RowSeconds, 1e-6);
      EXPECT_EQ(Converted.ChannelCount, C.ChannelsAfter);

      OpenMPTOracle::TModule Read;
      ASSERT_TRUE(OpenMPTOracle::Read(File.GetAsString(), Read, &Error)) << Error;
      EXPECT_EQ(Read.Channels, C.ChannelsAfter);
      if (C.FullLastRows) {
        // Every vibrato is still in its cell.
        for (size_t Number = 0; Number < C.Rows.size(); ++Number) {
          // The cases with full last rows have no pattern above 64 rows. Nothing is split there,
          // so a pattern has the same number in the file as in the source song.
          const OpenMPTOracle::TPattern& P = Read.Patterns[Number];
          ASSERT_EQ(P.Rows, 64);
          for (int32_t Channel = 0; Channel < C.Channels; ++Channel)
            EXPECT_NE(P.Cells[static_cast<size_t>((C.Rows[Number] - 1) * Read.Channels + Channel)].Effect, 0)
                << Number << " " << Channel;
        }
      }
    }
}

// A pattern whose row r names r in every cell: instrument 1 + r / 64, volume r % 64.
void FillRowIds(TEngineTrack& Song, int32_t Number, int32_t Rows) {
  // The row number is divided between two fields because the volume alone would repeat. Row 300
  // gets instrument 5 and volume 44, which read back as (5 - 1) x 64 + 44 = 300. The instrument is
  // at least 1, so an instrument of 0 marks a row that did not come from here.
  TEnginePattern& P = *Song.Patterns[Number];
  P.Resize(Rows, Song.ChannelCount);
  for (int32_t Row = 0; Row < Rows; ++Row)
    for (int32_t Channel = 0; Channel < Song.ChannelCount; ++Channel) {
      TEnginePatternNote Cell = MakeCell(static_cast<uint8_t>(13 + Row % 96), 0, 0, 1, static_cast<uint8_t>(Row % 64));
      Cell.Instrument = static_cast<uint8_t>(1 + Row / 64);
      P.SetNote(Row, Channel, Cell);
    }
}

// The rows of FillRowIds's pattern in the order the song plays them, read
// from every channel; -1 for a row whose channels disagree.
std::vector<int32_t> PlayedRowIds(const TEngineTrack& Song) {
  // Follows the order list up to its first empty entry and skips entries that name no pattern.
  // Pattern breaks are not followed; rows without content are left out by their missing instrument
  // instead.
  std::vector<int32_t> Ids;
  for (int32_t Position = 0; Position < 256; ++Position) {
    const uint16_t Entry = Song.Order->Get(Position);
    if (Entry == TEnginePatternOrder::Empty) break;
    if (Entry >= TEngineTrack::UsablePatterns) continue;
    const TEnginePattern& P = *Song.Patterns[Entry];
    for (int32_t Row = 0; Row < P.Rows; ++Row) {
      const TEnginePatternNote First = P.GetNote(Row, 0);
      // Leaves out the padding of a piece that was filled up to 64 rows, and the whole of the
      // short pattern the test puts around the split one.
      if (First.Instrument == 0) continue;
      int32_t Id = (First.Instrument - 1) * 64 + First.Volume;
      for (int32_t Channel = 1; Channel < Song.ChannelCount; ++Channel) {
        // Note, instrument and volume are compared, but not the effect: a conversion may add a
        // pattern break in one channel, and that must not count as a disagreement.
        const TEnginePatternNote Cell = P.GetNote(Row, Channel);
        if (Cell.Instrument != First.Instrument || Cell.Volume != First.Volume || Cell.Note != First.Note) Id = -1;
      }
      Ids.push_back(Id);
    }
  }
  return Ids;
}

// XM and IT hold at most 256 rows per pattern, MOD and S3M exactly 64: a
// longer pattern becomes pieces placed after it in the order list, all
// through the same splitting. Near the end of the order list a piece takes
// position 254 at the latest; a piece that finds no position is still made.
TEST(EngineTrackConvert, LongPatternsBecomePiecesInTheOrderList) {
  struct TCase {
    const char* What;
    TEngineTrackType Target;
    int32_t Rows, Position;
    // Rows of each pattern in the order list from the split position on, after the conversion.
    // Padding counts here, but not in RowsPlayed: for S3M, 100 rows give patterns of 64 and 64
    // rows of which 100 are played.
    std::vector<int32_t> PieceRows; // the source, then each placed piece
    int32_t RowsPlayed;
    int32_t UnplacedRows; // a piece outside the order list; 0 for none
  };
  // 600 rows at a limit of 256 give 256, 256 and 88. From order position 253 the source and the
  // first piece fill 253 and 254, so 512 rows are played and the piece of 88 has no position.
  const TCase Cases[] = {
      {"XM, 300 rows", ettXM, 300, 0, {256, 44}, 300, 0},
      {"IT, 600 rows", ettIT, 600, 0, {256, 256, 88}, 600, 0},
      {"XM, 256 rows stay whole", ettXM, 256, 0, {256}, 256, 0},
      {"IT, 257 rows", ettIT, 257, 0, {256, 1}, 257, 0},
      {"XM, split at order 253", ettXM, 300, 253, {256, 44}, 300, 0},
      {"IT, split at order 253, a second piece", ettIT, 600, 253, {256, 256}, 512, 88},
      {"S3M, split at order 253", ettS3M, 100, 253, {64, 64}, 100, 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TEngineTrack Song;
    // Starts from the own type, which can hold patterns longer than 256 rows, so that each target
    // in the table is a real change of type.
    MakeSong(Song, ettOXV);
    FillRowIds(Song, 0, C.Rows);
    Song.Patterns[1]->Resize(32, Song.ChannelCount);
    // The positions before the split one are filled with the short pattern, because an empty entry
    // would end the list there.
    for (int32_t Position = 0; Position < C.Position; ++Position) Song.Order->Put(Position, 1);
    Song.Order->Put(C.Position, 0);
    if (C.Position == 0) Song.Order->Put(1, 1);
    Song.UpdateUsageCounts();

    Song.ConvertToFormat(C.Target);

    ASSERT_EQ(Song.TrackType, C.Target);
    const size_t Pieces = C.PieceRows.size();
    for (size_t I = 0; I < Pieces; ++I) {
      const uint16_t Entry = Song.Order->Get(C.Position + static_cast<int32_t>(I));
      ASSERT_LT(Entry, 240) << I;
      // The source keeps number 0 and its place; a piece has to have a number of its own.
      EXPECT_EQ(Entry == 0, I == 0) << I;
      EXPECT_EQ(Song.Patterns[Entry]->Rows, C.PieceRows[I]) << I;
    }
    // What follows the pieces: the short pattern after position 0; at the end
    // of the list the position after 254 is not touched.
    EXPECT_EQ(Song.Order->Get(C.Position + static_cast<int32_t>(Pieces)), C.Position == 0 ? 1 : 255);
    std::vector<int32_t> Expected(static_cast<size_t>(C.RowsPlayed));
    for (int32_t Row = 0; Row < C.RowsPlayed; ++Row) Expected[static_cast<size_t>(Row)] = Row;
    // Comparing the complete list finds rows that are lost, doubled or out of order at the seams
    // between the pieces.
    EXPECT_EQ(PlayedRowIds(Song), Expected);
    if (C.UnplacedRows != 0) {
      // The rows no position plays stay in a pattern of their own.
      int32_t Found = -1;
      // Starts at 2, since 0 is the source and 1 the short pattern. Both the number of rows and
      // the absence from the order list are needed to tell the unplaced piece from the others.
      for (int32_t Number = 2; Number < 240; ++Number)
        if (Song.Patterns[Number]->Rows == C.UnplacedRows && !Song.Order->Contains(static_cast<uint8_t>(Number)))
          Found = Number;
      ASSERT_GE(Found, 0);
      const TEnginePatternNote First = Song.Patterns[Found]->GetNote(0, 0);
      // The unplaced piece has to begin where the played rows stop, at row 512 in the case above.
      EXPECT_EQ((First.Instrument - 1) * 64 + First.Volume, C.RowsPlayed);
    }
    // The counts follow the pieces.
    int32_t Used = 0;
    while (Used < 256 && Song.Order->Get(Used) != TEnginePatternOrder::Empty) ++Used;
    // The conversion has to renew the counts itself: the ones taken before it did not include the
    // pieces.
    EXPECT_EQ(Song.OrderCount, Used);
    for (int32_t Position = 0; Position < Used; ++Position) EXPECT_LT(Song.Order->Get(Position), Song.PatternCount);
  }
}

// -----------------------------------------------------------------------------
// Sample depth

TEST(EngineTrackConvert, SamplesGetADepthTheTargetStores) {
  // A source format and the format wanted after conversion. Some cases are stored as they are,
  // which shows that a conversion reduces only what the target cannot hold.
  struct TCase {
    TEngineTrackType From, To;
    uint8_t Bits, Channels;
    bool Float;
    uint8_t WantBits, WantChannels;
    bool WantFloat;
  };
  // MOD takes 8-bit mono, so stereo is mixed down to one channel even when the depth already fits.
  // XM, IT, S3M and MT2 take up to 16 bits without floats here, and 24 or 32 bits come down to 16.
  const TCase Cases[] = {
      {ettXM, ettMOD, 16, 2, false, 8, 1, false},
      {ettIT, ettMOD, 8, 2, false, 8, 1, false},
      {ettOXV, ettMOD, 32, 1, true, 8, 1, false},
      {ettOXV, ettXM, 32, 1, true, 16, 1, false},
      {ettOXV, ettIT, 24, 2, false, 16, 2, false},
      {ettOXV, ettS3M, 32, 2, false, 16, 2, false},
      {ettOXV, ettMT2, 24, 1, false, 16, 1, false},
      {ettIT, ettS3M, 16, 2, false, 16, 2, false}, // stored as it is
      {ettXM, ettIT, 8, 1, false, 8, 1, false},
      {ettOXV, ettOXV, 32, 2, true, 32, 2, true}, // the own type stores anything
      {ettOXV, ettQMM, 24, 2, false, 24, 2, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << int(C.From) << " -> " << int(C.To) << " bits " << int(C.Bits));
    TEngineTrack Song;
    MakeSong(Song, C.From);
    PutSample(Song, 1, 100, C.Bits, C.Channels, C.Float);
    Song.ConvertToFormat(C.To);
    ASSERT_NE(Song.Samples[1], nullptr);
    const TEngineSample& S = *Song.Samples[1];
    EXPECT_EQ(S.Bits, C.WantBits);
    EXPECT_EQ(S.Channels, C.WantChannels);
    EXPECT_EQ(S.Float, C.WantFloat);
    // Length counts frames and must not change with depth or channels, while DataSize counts
    // bytes: 24-bit stereo for IT goes from 600 bytes to 100 x 2 x 2 = 400.
    EXPECT_EQ(S.Length, 100u);
    EXPECT_EQ(S.DataSize, 100u * C.WantChannels * (C.WantBits / 8));
  }
}

// -----------------------------------------------------------------------------
// Rows-per-beat timing

struct TTempoSong {
  // Timing fields of a song, kept together so that a case can state them in one line. Fraction
  // counts 65536ths of a tempo step, so 0x8000 is one half.
  int32_t RowsPerBeat, Speed, Tempo, Fraction, MaxBPM;
};

// Writes the fields directly, so a case can start from values outside the range a target allows.
void SetTiming(TEngineTrack& Song, const TTempoSong& T) {
  Song.RowsPerBeat = T.RowsPerBeat;
  Song.InitialSpeed = T.Speed;
  Song.InitialTempo = T.Tempo;
  Song.InitialTempoFraction = T.Fraction;
  Song.MaxBPM = T.MaxBPM;
}

TEST(EngineTrackConvert, RowsPerBeatTimingBecomesClassicTempoOrSpeed) {
  struct TCase {
    const char* What;
    TEngineTrackType Target;
    TTempoSong Song;
    int32_t WantSpeed, WantTempo, WantRowsPerBeat;
  };
  // The classic tempo is tempo x speed x rows per beat / 24, rounded down: 125 x 6 x 3 / 24 =
  // 93.75 gives 93. When the result is above 255 and 24 can be divided by the rows per beat, the
  // tempo stays and the speed becomes 24 / rows, as in 24 / 4 = 6. With 5 rows that is not
  // possible, so 300 is cut to 255.
  const TCase Cases[] = {
      {"4 rows, speed 6, tempo 120: tempo 120", ettXM, {4, 6, 120, 0, 255}, 6, 120, 0},
      {"3 rows, speed 6, tempo 125: tempo 93", ettIT, {3, 6, 125, 0, 255}, 6, 93, 0},
      {"a fraction of one half rounds up", ettXM, {4, 6, 125, 0x8000, 255}, 6, 126, 0},
      {"a smaller fraction is dropped", ettXM, {4, 6, 125, 0x7FFF, 255}, 6, 125, 0},
      {"tempo 400 does not fit, 24 is a multiple of 4: speed 6", ettXM, {4, 12, 200, 0, 1024}, 6, 200, 0},
      {"tempo 300 does not fit, 24 no multiple of 5: tempo 255", ettS3M, {5, 6, 240, 0, 1024}, 6, 255, 0},
      {"tempo 400 beyond the bounds is limited to 255 first", ettIT, {4, 12, 200, 0, 255}, 12, 255, 0},
      {"MT2 keeps rows-per-beat timing", ettMT2, {4, 12, 200, 0, 1024}, 12, 200, 4},
      {"the own type keeps rows-per-beat timing", ettOXV, {4, 12, 200, 0, 1024}, 12, 200, 4},
      {"speed 0: nothing to rescale", ettXM, {4, 0, 200, 0, 1024}, 0, 200, 4},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TEngineTrack Song;
    MakeSong(Song, ettOXV);
    SetTiming(Song, C.Song);
    // Calls the timing step alone, so the results do not include the limits and flags that a whole
    // conversion sets as well.
    Song.ConvertRowsPerBeatTiming(C.Target);
    EXPECT_EQ(Song.InitialSpeed, C.WantSpeed);
    EXPECT_EQ(Song.InitialTempo, C.WantTempo);
    // A value of 0 means classic timing. It remains 4 for speed 0, where the step leaves the song
    // as it is.
    EXPECT_EQ(Song.RowsPerBeat, C.WantRowsPerBeat);
  }
}

// When the song's timing is rescaled, the commands inside the patterns have to follow, or the song
// would change pace at its first tempo or speed command. Which commands are scaled depends on
// whether the song's tempo or its speed was changed.
TEST(EngineTrackConvert, RowsPerBeatRescalesTempoCommandsInCells) {
  struct TCell {
    uint16_t Effect, Parameter, WantEffect, WantParameter;
  };
  struct TCase {
    const char* What;
    TEngineTrackType Target;
    TTempoSong Song;
    std::vector<TCell> Cells;
  };
  // With the tempo scaled by 18 / 24, a tempo of 200 becomes 150 and 0x40 becomes 48, while 0x21
  // would become 24 and is held at 33 so that it is still read as a tempo. With the speed changed
  // to 6, a speed of 3 becomes 12 x 6 x 24 / (3 x 4) = 144, and 200 gives 2.16, stored as 2.
  const TCase Cases[] = {
      {"tempo kept: tempo commands scaled by speed x rows / 24 (18 / 24)",
       ettIT,
       {3, 6, 125, 0, 255},
       {{20, 200, 20, 150},
        {20, 1, 20, 1},           // 0 after scaling: at least 1
        {60, 500, 20, 255},       // BPM becomes a tempo, at most 255
        {36, 0x40, 36, 48},       // combined command holding a tempo
        {36, 0x21, 36, 33},       // at least 33 for XM-like targets
        {36, 0x10, 36, 0x10},     // a speed: untouched
        {1, 3, 1, 3}}},
      {"the S3M family counts 0x20 as a tempo and keeps at least 32",
       ettS3M,
       {3, 6, 125, 0, 255},
       {{36, 0x20, 36, 32}, {36, 0x1F, 36, 0x1F}}},
      {"QMM keeps BPM commands", ettQMM, {3, 6, 125, 0, 255}, {{60, 500, 60, 500}, {20, 200, 20, 150}}},
      {"speed changed to 6: speed commands become 12 x 6 x 24 / (p x 4)",
       ettXM,
       {4, 12, 200, 0, 1024},
       {{1, 3, 1, 144},
        {1, 1, 1, 255},           // 432 is no speed: limited to the byte
        {1, 200, 1, 2},
        {1, 2048, 1, 1},          // 0 after scaling: at least 1
        {1, 0, 1, 0},             // no parameter: untouched
        {60, 300, 20, 255},       // BPM becomes a tempo limited to 255
        {36, 0x10, 36, 27},       // combined command holding a speed
        {36, 0x02, 36, 0x1F},     // at most 0x1F: XM reads F 20 as a tempo
        {36, 0x40, 36, 0x40},     // a tempo: untouched
        {20, 180, 20, 180}}},
      {"the S3M family limits combined speeds to 0x1F",
       ettS3M,
       {4, 12, 200, 0, 1024},
       {{36, 0x02, 36, 0x1F}, {36, 0x20, 36, 0x20}}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TEngineTrack Song;
    MakeSong(Song, ettOXV, 1);
    SetTiming(Song, C.Song);
    // Pattern 7 is not in the order list, so the rescaling has to go through the patterns
    // themselves and not only through those the song plays.
    TEnginePattern& P = *Song.Patterns[7];
    P.Resize(static_cast<int32_t>(C.Cells.size()), 1);
    for (size_t I = 0; I < C.Cells.size(); ++I)
      P.SetNote(static_cast<int32_t>(I), 0, MakeCell(0, C.Cells[I].Effect, C.Cells[I].Parameter));
    Song.ConvertRowsPerBeatTiming(C.Target);
    for (size_t I = 0; I < C.Cells.size(); ++I) {
      SCOPED_TRACE(I);
      EXPECT_EQ(P.GetNote(static_cast<int32_t>(I), 0).Effect, C.Cells[I].WantEffect);
      EXPECT_EQ(P.GetNote(static_cast<int32_t>(I), 0).Parameter, C.Cells[I].WantParameter);
    }
  }
}

TEST(EngineTrackConvert, WholeConversionAppliesTheTimingAndDropsTheFraction) {
  TEngineTrack Song;
  MakeSong(Song, ettOXV);
  SetTiming(Song, {4, 12, 200, 0x4000, 1024});
  Song.ConvertToFormat(ettXM);
  // The timing step has to run while the song still has its limit of 1024. Calculated tempo 400
  // then counts as too high and the speed becomes 6 at tempo 200. With XM's limit of 255 applied
  // first, the result would be speed 12 at tempo 255.
  EXPECT_EQ(Song.InitialSpeed, 6);
  EXPECT_EQ(Song.InitialTempo, 200);
  // 0x4000 is a quarter, which is below one half, so the fraction is dropped without raising the
  // tempo.
  EXPECT_EQ(Song.InitialTempoFraction, 0);
  EXPECT_EQ(Song.RowsPerBeat, 0);
  EXPECT_EQ(Song.MaxBPM, 255);

  // The other direction: a change to the own type keeps both the fraction and the rows-per-beat
  // timing, since it can store them.
  TEngineTrack Own;
  MakeSong(Own, ettIT);
  SetTiming(Own, {4, 12, 200, 0x4000, 1024});
  Own.ConvertToFormat(ettOXV);
  EXPECT_EQ(Own.InitialTempoFraction, 0x4000);
  EXPECT_EQ(Own.RowsPerBeat, 4);
}

// -----------------------------------------------------------------------------
// Note values

TEST(EngineTrackConvert, NoteFadeCutAndOffBecomeWhatTheTargetStores) {
  struct TCase {
    TEngineTrackType Target;
    uint8_t WantFade, WantCut, WantOff;
  };
  // Cells that hold an effect and a volume command. (MOD has no volume column:
  // its translation moves the volume into the effect, see the MOD rule test.)
  const TCase Cases[] = {
      {ettS3M, 254, 254, 254}, {ettXM, 255, 255, 255}, {ettIT, 253, 254, 255},
      {ettMT2, 255, 255, 255}, {ettOXV, 253, 254, 255}, {ettQMM, Fade, 255, 255},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(int(C.Target));
    TEngineTrack Song;
    // The song already has the target's type, so the special notes must be brought into form even
    // when the conversion changes no type.
    MakeSong(Song, C.Target, 3);
    TEnginePattern& P = *Song.Patterns[0];
    P.Resize(1, 3);
    const uint8_t Notes[] = {Fade, Cut, Off};
    // Effect and volume are both taken, so a target cannot express the cut through either of them
    // and has to choose a note value.
    for (int32_t Ch = 0; Ch < 3; ++Ch) P.SetNote(0, Ch, MakeCell(Notes[Ch], 4, 0x01, 1, 32));
    Song.ConvertToFormat(C.Target);
    EXPECT_EQ(P.GetNote(0, 0).Note, C.WantFade);
    EXPECT_EQ(P.GetNote(0, 1).Note, C.WantCut);
    EXPECT_EQ(P.GetNote(0, 2).Note, C.WantOff);
    for (int32_t Ch = 0; Ch < 3; ++Ch) {
      EXPECT_EQ(P.GetNote(0, Ch).Effect, 4);
      EXPECT_EQ(P.GetNote(0, Ch).Volume, 32);
    }
  }
}

// Follows one cell through a whole conversion, where the translation between the types and the
// rule for special notes both work on it. In these cells effect 34 with 0xC0 is the cut on the
// first tick, and effect 35 sets the volume.
TEST(EngineTrackConvert, MODRuleKeepsTheNoteThroughAnEffectOrAVolume) {
  struct TCase {
    const char* What;
    TEngineTrackType From, To;
    TEnginePatternNote Cell;
    TEnginePatternNote Want;
  };
  // With the effect free, a cut or fade can move there, and the note value may stay since the
  // effect does the work. With the effect taken, MOD has no place left, so the effect wins over
  // the cut and the volume.
  const TCase Cases[] = {
      {"IT fade to MOD without effect: E C0", ettIT, ettMOD, MakeCell(Fade), MakeCell(Fade, 34, 0xC0)},
      // MOD has no volume column: an effect stays, and the fade is lost.
      {"IT fade to MOD with an effect: the effect stays", ettIT, ettMOD, MakeCell(Fade, 4, 0x01),
       MakeCell(Cut, 4, 0x01)},
      {"IT fade to XM: note off", ettIT, ettXM, MakeCell(Fade), MakeCell(Off)},
      {"IT cut to XM without effect: E C0", ettIT, ettXM, MakeCell(Cut), MakeCell(Cut, 34, 0xC0)},
      {"IT off to MOD: E C0", ettIT, ettMOD, MakeCell(Off), MakeCell(Off, 34, 0xC0)},
      {"XM off to S3M: cut", ettXM, ettS3M, MakeCell(Off), MakeCell(Cut)},
      {"IT cut to MOD with an effect and a volume: the effect stays", ettIT, ettMOD,
       MakeCell(Cut, 4, 0x01, 1, 32), MakeCell(Cut, 4, 0x01)},
      {"IT cut to MOD with a break and a volume: the break stays", ettIT, ettMOD,
       MakeCell(Cut, fxPatternBreak, 0, 1, 32), MakeCell(Cut, fxPatternBreak, 0)},
      {"IT volume to MOD without an effect: C", ettIT, ettMOD, MakeCell(49, 0, 0, 1, 32), MakeCell(49, 35, 32)},
      {"XM off to IT stays", ettXM, ettIT, MakeCell(Off), MakeCell(Off)},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TEngineTrack Song;
    MakeSong(Song, C.From, 1);
    // 64 rows: a shorter pattern would also gain a pattern break in MOD and S3M.
    Song.Patterns[0]->Resize(64, 1);
    Song.Patterns[0]->SetNote(0, 0, C.Cell);
    Song.ConvertToFormat(C.To);
    // The whole cell is compared, so a stray volume or parameter left behind by the conversion
    // fails the case too.
    EXPECT_EQ(Song.Patterns[0]->GetNote(0, 0), C.Want);
  }
}

TEST(EngineTrackConvert, ConvertNoteToFormatFitsOneCellToTheSongType) {
  struct TCase {
    TEngineTrackType Type;
    TEnginePatternNote Cell;
    TEnginePatternNote Want;
  };
  // XM shows the order of choices. A cut beside an effect goes into the free volume column as
  // volume 0; when the volume column is taken as well, the note becomes an off.
  const TCase Cases[] = {
      {ettMOD, MakeCell(Cut), MakeCell(Cut, 34, 0xC0)},
      // MOD keeps no volume column: an effect stays, the off and the volume are lost.
      {ettMOD, MakeCell(Off, 4, 0x01), MakeCell(Cut, 4, 0x01)},
      {ettMOD, MakeCell(Off, 4, 0x01, 1, 9), MakeCell(Cut, 4, 0x01)},
      {ettXM, MakeCell(Cut, 4, 0x01), MakeCell(Cut, 4, 0x01, 1, 0)},
      {ettXM, MakeCell(Cut, 4, 0x01, 1, 9), MakeCell(Off, 4, 0x01, 1, 9)},
      {ettMT2, MakeCell(Cut, 4, 0x01, 1, 9), MakeCell(Off, 4, 0x01, 1, 9)},
      {ettXM, MakeCell(Off), MakeCell(Off)},
      {ettS3M, MakeCell(Off), MakeCell(Cut)},
      {ettS3M, MakeCell(Cut), MakeCell(Cut)},
      {ettIT, MakeCell(Cut), MakeCell(Cut)},
      {ettOXV, MakeCell(Cut), MakeCell(Cut)},
      {ettQMM, MakeCell(Cut), MakeCell(Off)},
      {ettMTM, MakeCell(Cut), MakeCell(Off)},
      {ettIT, MakeCell(Fade), MakeCell(Fade)},
      {ettMOD, MakeCell(Fade), MakeCell(Fade)},
      {ettOXV, MakeCell(0, 1000, 5), MakeCell(0, 1000, 5)}, // the own type keeps plugin effect codes
      {ettIT, MakeCell(0, 1000, 5), MakeCell(0, 0, 5)},     // the translators drop them
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << TEngineTrack::GetTrackTypeName(C.Type) << " note " << int(C.Cell.Note));
    TEngineTrack Song;
    MakeSong(Song, C.Type);
    TEnginePatternNote Cell = C.Cell;
    // Converts a single cell by the song's present type, without touching the patterns or the
    // type.
    Song.ConvertNoteToFormat(Cell);
    EXPECT_EQ(Cell.Note, C.Want.Note);
    EXPECT_EQ(Cell.Effect, C.Want.Effect);
    EXPECT_EQ(Cell.VolumeCommand, C.Want.VolumeCommand);
    EXPECT_EQ(Cell.Volume, C.Want.Volume);
    // A parameter without an effect has no meaning, so a leftover one is not compared.
    if (C.Want.Effect != 0) {
      EXPECT_EQ(Cell.Parameter, C.Want.Parameter);
    }
  }
}

// -----------------------------------------------------------------------------
// Tuning

// A MOD sample has no relative note and 16 finetunes of an eighth semitone:
// the notes a sample plays move by its whole semitones from 8363 Hz, the
// nearest finetune takes the rest. A note without a sample moves by the
// channel's last sample, through the order list.
TEST(EngineTrackConvert, ToMODMovesNotesBySampleTuning) {
  // A finetune of 128 is one semitone, so 1536 steps make an octave and double the speed: a
  // finetune of 0 gives 8363 Hz. The value is rounded to the nearest whole number.
  auto SpeedOf = [](int32_t FineTune) {
    return static_cast<uint32_t>(std::llround(8363.0L * std::pow(2.0L, FineTune / 1536.0L)));
  };
  struct TCase {
    TEngineTrackType From;
    uint32_t Speed;                    // S3M-like sources
    int32_t RelativeNote, FineTune;    // XM sources
    int32_t WantShift, WantFineTune;
  };
  // The whole semitones go to the notes and the rest to the nearest multiple of 16. 22050 Hz lies
  // 16.79 semitones above 8363 Hz: the notes move by 17, and the rest of -0.21 x 128 = -27.5
  // becomes -32. In the last XM case -3 - 70 / 128 = -3.55 gives a shift of -4 and a rest of 58,
  // which becomes 64.
  const TCase Cases[] = {
      {ettS3M, 8300, 0, 0, 0, -16},
      {ettS3M, 8363, 0, 0, 0, 0},
      {ettIT, 16726, 0, 0, 12, 0},
      {ettS3M, 22050, 0, 0, 17, -32}, // 16.79 semitones up
      {ettOXV, 4181, 0, 0, -12, 0},
      {ettS3M, 200000, 0, 0, 55, 0},  // C-5 + 55 lies above 120
      {ettXM, 0, 5, 40, 5, 48},
      {ettXM, 0, -3, -70, -4, 64},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Speed << " " << C.RelativeNote << " " << C.FineTune);
    TEngineTrack Song;
    MakeSong(Song, C.From, 2);
    TEngineSample& S = PutSample(Song, 1, 10);
    PutSample(Song, 2, 10); // 8363 Hz: its notes stay
    if (C.From == ettXM) {
      S.RelativeNote = C.RelativeNote;
      S.FineTune = C.FineTune;
      // For XM the relative note and finetune are the source, and the speed is derived from them
      // so that the two descriptions of the tuning agree.
      S.RelativeNoteToSpeed();
    } else {
      S.C5Speed = C.Speed;
      S.RelativeNote = 5; // not read for these types
    }
    // MOD patterns have 64 rows, so these sizes keep splitting and filling up out of the test.
    for (const int32_t Number : {0, 1}) Song.Patterns[Number]->Resize(64, 2);
    Song.Patterns[0]->SetNote(0, 0, MakeCell(61));
    Song.Patterns[0]->EditColumn(0)[0].Instrument = 1;
    // Names no instrument, so it can only be moved by remembering which sample the channel played
    // last.
    Song.Patterns[0]->SetNote(1, 0, MakeCell(50));   // the channel's sample 1
    Song.Patterns[1]->SetNote(0, 0, MakeCell(49));   // still sample 1, a position later
    Song.Patterns[0]->SetNote(0, 1, MakeCell(61));
    Song.Patterns[0]->EditColumn(1)[0].Instrument = 2;
    Song.Patterns[1]->SetNote(5, 1, MakeCell(52));   // sample 2
    Song.Order->Put(0, 0);
    Song.Order->Put(1, 1);
    Song.ConvertToFormat(ettMOD);
    const TEngineSample& Tuned = *Song.Samples[1];
    EXPECT_EQ(Tuned.FineTune, C.WantFineTune);
    // The semitones are now in the notes; a relative note left here as well would transpose the
    // sample twice.
    EXPECT_EQ(Tuned.RelativeNote, 0);
    EXPECT_EQ(Tuned.C5Speed, SpeedOf(C.WantFineTune));
    const auto Moved = [&C](int32_t Note) { return std::min(Note + C.WantShift, 120); };
    EXPECT_EQ(Song.Patterns[0]->GetNote(0, 0).Note, Moved(61));
    EXPECT_EQ(Song.Patterns[0]->GetNote(1, 0).Note, Moved(50));
    EXPECT_EQ(Song.Patterns[1]->GetNote(0, 0).Note, Moved(49));
    // Channel 1 plays sample 2, which needs no shift. Its notes must stay although channel 0
    // moves, so the last sample has to be remembered for each channel separately.
    EXPECT_EQ(Song.Patterns[0]->GetNote(0, 1).Note, 61);
    EXPECT_EQ(Song.Patterns[1]->GetNote(5, 1).Note, 52);
  }
}

// 16726 Hz is twice 8363 Hz, which is 12 semitones with no finetune left over. The speed stays in
// place, and the sample's own global volume goes to its full value of 64.
TEST(EngineTrackConvert, ToXMDerivesRelativeNoteFromSpeed) {
  TEngineTrack Song;
  MakeSong(Song, ettS3M);
  TEngineSample& S = PutSample(Song, 1, 10);
  S.C5Speed = 16726; // one octave up
  S.GlobalVolume = 20;
  Song.ConvertToFormat(ettXM);
  EXPECT_EQ(Song.Samples[1]->RelativeNote, 12);
  EXPECT_EQ(Song.Samples[1]->FineTune, 0);
  EXPECT_EQ(Song.Samples[1]->C5Speed, 16726u);
  EXPECT_EQ(Song.Samples[1]->GlobalVolume, 64);
}

// -----------------------------------------------------------------------------
// Instruments

TEST(EngineTrackConvert, ITToXMMakesKeyMapsPlainWithRetunedCopies) {
  TEngineTrack Song;
  MakeSong(Song, ettIT);
  Song.InstrumentMode = true;
  PutSample(Song, 1, 10);
  PutSample(Song, 2, 10);
  TEngineSample& Three = PutSample(Song, 3, 40);
  Three.Name = "three";
  Three.GlobalVolume = 32;
  Three.Panning = 10;
  TEngineSample& Two = *Song.Samples[2];
  Two.PanningActive = true;
  Two.Panning = 10;

  TEngineInstrument& I = PutInstrument(Song, 1);
  // The arrays are indexed by key minus 1: entry 60 is key 61, and note 73 is 12 semitones above
  // it. Key 70 playing note 58 is 12 semitones below.
  I.NoteMap.Samples[60] = 3; I.NoteMap.Notes[60] = 73; // C-5 plays C-6
  I.NoteMap.Samples[61] = 3; I.NoteMap.Notes[61] = 74; // the same shift: same copy
  I.NoteMap.Samples[69] = 3; I.NoteMap.Notes[69] = 58; // an octave down
  I.NoteMap.Samples[49] = 3;                            // its own note
  I.NoteMap.Samples[9] = 99; I.NoteMap.Notes[9] = 20;   // missing sample
  // These fields are set to values the conversion must reset or trim for XM, so that a skipped one
  // is noticed.
  I.GlobalVolume = 90;
  I.PanningActive = true;
  I.FilterCutoff = 0x85;
  I.FilterResonance = 0x90;
  I.PitchEnvelope.Count = 5;
  I.FilterCutoffEnvelope.Enabled = true;
  I.VolumeEnvelope.Carry = true;
  I.VolumeEnvelope.Swing = 30;
  I.VolumeEnvelope.Count = 4;
  I.PanningEnvelope.PitchPanCenter = 40;
  I.PanningEnvelope.PitchPanSeparation = -8;
  // A second instrument with the same sample and shift has to reuse the copy made for the first
  // one.
  TEngineInstrument& J = PutInstrument(Song, 2);
  J.NoteMap.Samples[60] = 3; J.NoteMap.Notes[60] = 73;

  Song.ConvertToFormat(ettXM);

  EXPECT_EQ(Song.TrackType, ettXM);
  ASSERT_NE(Song.Samples[4], nullptr);
  ASSERT_NE(Song.Samples[5], nullptr);
  // Two different shifts of one sample need exactly two copies, in the first free slots, 4 and 5.
  EXPECT_EQ(Song.Samples[6], nullptr);
  const TEngineSample& Up = *Song.Samples[4];
  EXPECT_EQ(Up.Index, 4u);
  EXPECT_EQ(Up.Name, "three");
  EXPECT_EQ(Up.RelativeNote, 12);
  // One octave up doubles the speed from 8363, in agreement with the relative note of 12.
  EXPECT_EQ(Up.C5Speed, 16726u);
  EXPECT_EQ(Up.Length, 40u);
  EXPECT_EQ(std::memcmp(Up.Data.get(), Song.Samples[3]->Data.get(), 40), 0);
  EXPECT_EQ(Song.Samples[5]->RelativeNote, -12);
  EXPECT_EQ(Song.Samples[3]->RelativeNote, 0); // the original keeps its tuning

  const int32_t Keys[] = {61, 62, 70, 50, 10};
  // Keys 61 and 62 share the copy tuned up, key 70 takes the one tuned down, and key 50 keeps
  // sample 3 as it plays its own note. Key 10 names a missing sample, so there is nothing to copy
  // and its entry stays.
  const uint16_t WantSamples[] = {4, 4, 5, 3, 99};
  for (int32_t K = 0; K < 5; ++K) {
    SCOPED_TRACE(Keys[K]);
    EXPECT_EQ(I.NoteMap.Samples[Keys[K] - 1], WantSamples[K]);
  }
  // Covers the whole map, including key 10, whose redirection is dropped even though no copy could
  // be made for it.
  for (int32_t Key = 1; Key <= 128; ++Key) EXPECT_EQ(I.NoteMap.GetNote(Key), Key);
  EXPECT_EQ(J.NoteMap.Samples[60], 4);

  EXPECT_EQ(I.GlobalVolume, 128);
  EXPECT_FALSE(I.PanningActive);
  // The highest bit is cleared and the value below it stays, so 0x85 becomes 0x05 and 0x90 becomes
  // 0x10.
  EXPECT_EQ(I.FilterCutoff, 0x05);
  EXPECT_EQ(I.FilterResonance, 0x10);
  EXPECT_EQ(I.PitchEnvelope.Count, 2);
  EXPECT_FALSE(I.FilterCutoffEnvelope.Enabled);
  EXPECT_EQ(I.VolumeEnvelope.Count, 4); // kept, only carry and swing go
  EXPECT_FALSE(I.VolumeEnvelope.Carry);
  EXPECT_EQ(I.VolumeEnvelope.Swing, 0);
  EXPECT_EQ(I.PanningEnvelope.PitchPanCenter, 60);
  EXPECT_EQ(I.PanningEnvelope.PitchPanSeparation, 0);

  EXPECT_EQ(Song.Samples[3]->GlobalVolume, 64);
  // Sample 2 has the same panning of 10 but with its own panning switched on, so it keeps the
  // value, while sample 3 goes to the centre.
  EXPECT_EQ(Song.Samples[3]->Panning, 128); // no panning of its own
  EXPECT_EQ(Song.Samples[2]->Panning, 10);
  EXPECT_FALSE(Song.SaveInPlace);
}

TEST(EngineTrackConvert, ITToXMKeepsTheSampleWhenNoSlotIsFree) {
  TEngineTrack Song;
  MakeSong(Song, ettIT);
  // Empty samples are enough to take the slots; only sample 3 has data, so that it would be worth
  // copying.
  for (int32_t Slot = 1; Slot <= 511; ++Slot) PutSample(Song, Slot, Slot == 3 ? 16 : 0);
  TEngineInstrument& I = PutInstrument(Song, 1);
  I.NoteMap.Samples[60] = 3;
  I.NoteMap.Notes[60] = 73;
  Song.ConvertToFormat(ettXM);
  // Without room for a tuned copy the key keeps its sample and goes back to its own note 61, so
  // the transposition is lost but the key still plays.
  EXPECT_EQ(I.NoteMap.Samples[60], 3);
  EXPECT_EQ(I.NoteMap.Notes[60], 61);
  EXPECT_EQ(Song.Samples[512], nullptr);
}

TEST(EngineTrackConvert, MODToXMOrITCreatesOneInstrumentPerSample) {
  for (TEngineTrackType Target : {ettXM, ettIT}) {
    SCOPED_TRACE(int(Target));
    TEngineTrack Song;
    MakeSong(Song, ettMOD);
    PutSample(Song, 1, 32).Name = "bass";
    PutSample(Song, 2, 0).Name = "comment";
    // PutSample does not count, so the number of samples the conversion goes through is set by
    // hand.
    Song.SampleCount = 2;
    Song.ConvertToFormat(Target);
    // Instruments are created for both targets, but only XM switches the song over to them.
    EXPECT_EQ(Song.InstrumentMode, Target == ettXM);
    EXPECT_EQ(Song.InstrumentCount, 2);
    ASSERT_NE(Song.Instruments[1], nullptr);
    ASSERT_NE(Song.Instruments[2], nullptr);
    EXPECT_EQ(Song.Instruments[3], nullptr);
    const TEngineInstrument& Bass = *Song.Instruments[1];
    EXPECT_EQ(Bass.Name, "bass");
    EXPECT_EQ(Bass.FadeOut, 65535);
    for (int32_t Key = 1; Key <= 128; ++Key) EXPECT_EQ(Bass.NoteMap.GetSample(Key), 1);
    const TEngineInstrument& Comment = *Song.Instruments[2];
    EXPECT_EQ(Comment.Name, "comment");
    // A sample without data still gets an instrument so that its name is kept, since such names
    // can carry a song's text.
    EXPECT_EQ(Comment.NoteMap.GetSample(60), 0); // no data: no key map
  }
}

TEST(EngineTrackConvert, XMToMODTurnsInstrumentCellsIntoSampleCells) {
  TEngineTrack Song;
  MakeSong(Song, ettXM, 1);
  Song.InstrumentMode = true;
  PutSample(Song, 7, 16);
  TEngineInstrument& I = PutInstrument(Song, 2);
  // Key 49 plays note 61 of sample 7, so a cell has to take over both the sample and the note from
  // the key map.
  I.NoteMap.Samples[48] = 7; I.NoteMap.Notes[48] = 61;  // key 49
  I.NoteMap.Samples[49] = 300;                           // key 50: a slot no cell can name
  TEnginePattern& P = *Song.Patterns[0];
  P.Resize(4, 1);
  auto WithInstrument = [](uint8_t Note, uint8_t Instrument) {
    TEnginePatternNote Cell = MakeCell(Note);
    Cell.Instrument = Instrument;
    return Cell;
  };
  P.SetNote(0, 0, WithInstrument(49, 2));
  P.SetNote(1, 0, WithInstrument(0, 2));  // no note: loses the instrument
  P.SetNote(2, 0, WithInstrument(49, 9)); // no such instrument: unchanged
  P.SetNote(3, 0, WithInstrument(50, 2));
  Song.ConvertToFormat(ettMOD);
  EXPECT_FALSE(Song.InstrumentMode);
  EXPECT_EQ(P.GetNote(0, 0).Note, 61);
  // The cell now names the sample itself, and its note is the one the key map gave for the key.
  EXPECT_EQ(P.GetNote(0, 0).Instrument, 7);
  EXPECT_EQ(P.GetNote(1, 0).Note, 0);
  EXPECT_EQ(P.GetNote(1, 0).Instrument, 0);
  EXPECT_EQ(P.GetNote(2, 0).Note, 49);
  EXPECT_EQ(P.GetNote(2, 0).Instrument, 9);
  EXPECT_EQ(P.GetNote(3, 0).Note, 50);
  // The instrument field of a cell is a byte here, so slot 300 is limited to 255 and not wrapped
  // to 44.
  EXPECT_EQ(P.GetNote(3, 0).Instrument, 255);
}

// -----------------------------------------------------------------------------
// Flags, limits and the type switch

TEST(EngineTrackConvert, TargetsSetTheirFlagsAndLimits) {
  struct TCase {
    TEngineTrackType Target;
    bool LinearSlides, ExtendedFilterRange, AmigaLimits, OldEffects, CompatibleGxx, OriginalITFilter,
        FastVolumeSlides;
    int32_t MinPeriod, MaxPeriod;
    uint8_t Notation;
    int32_t MaxBPM;
    uint8_t DefaultKind;
  };
  // Gives the full state for each target, so a flag that one conversion leaves over from the song
  // before it would be seen.
  const TCase Cases[] = {
      {ettMOD, false, false, true, false, true, false, false, 56, 13696, 0, 255, 1},
      {ettS3M, false, false, true, false, false, false, true, 64, 32767, 1, 255, 1},
      {ettXM, true, true, false, false, true, false, false, 27, 54784, 0, 255, 1},
      {ettIT, true, true, false, true, true, true, false, 8, 61440, 1, 255, 1},
      {ettMT2, true, true, true, false, false, false, false, 27, 54784, 3, 1000, 1},
      {ettOXV, true, true, false, true, true, true, true, 8, 61440, 3, 1024, 4},
      {ettQMM, false, false, true, false, false, false, false, 8, 61440, 1, 1024, 1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(int(C.Target));
    TEngineTrack Song;
    // The song starts as a type outside the table with the flags switched on, so each false in a
    // case shows that the conversion turned that flag off.
    MakeSong(Song, ettMTM);
    Song.LinearSlides = Song.ExtendedFilterRange = Song.AmigaLimits = Song.OldEffects = true;
    Song.CompatibleGxx = Song.OriginalITFilter = Song.FastVolumeSlides = true;
    Song.MinBPM = 2;
    Song.MaxBPM = 1024;
    Song.InitialSpeed = 3;
    Song.InitialTempo = 90;
    TEngineInstrument& Named = PutInstrument(Song, 5); // no sample 5: left alone by the type change
    Named.Name = "kept";
    Named.PitchEnvelope.DefaultKind = 4;
    Song.ConvertToFormat(C.Target);
    EXPECT_EQ(Song.TrackType, C.Target);
    EXPECT_EQ(Song.LinearSlides, C.LinearSlides);
    EXPECT_EQ(Song.ExtendedFilterRange, C.ExtendedFilterRange);
    EXPECT_EQ(Song.AmigaLimits, C.AmigaLimits);
    EXPECT_EQ(Song.OldEffects, C.OldEffects);
    EXPECT_EQ(Song.CompatibleGxx, C.CompatibleGxx);
    EXPECT_EQ(Song.OriginalITFilter, C.OriginalITFilter);
    EXPECT_EQ(Song.FastVolumeSlides, C.FastVolumeSlides);
    EXPECT_EQ(Song.MinPeriod, C.MinPeriod);
    EXPECT_EQ(Song.MaxPeriod, C.MaxPeriod);
    EXPECT_EQ(Song.EffectNotation, C.Notation);
    EXPECT_EQ(Song.MaxBPM, C.MaxBPM);
    // Targets with a limit of 1024 keep the song's lower bound of 2; the other ones set it to 1.
    EXPECT_EQ(Song.MinBPM, C.MaxBPM == 1024 ? 2 : 1);
    ASSERT_NE(Song.Instruments[5], nullptr);
    EXPECT_EQ(Song.Instruments[5]->PitchEnvelope.DefaultKind, C.DefaultKind);
    // MOD goes back to speed 6 and tempo 125, while the other targets keep the 3 and 90 of the
    // song.
    EXPECT_EQ(Song.InitialSpeed, C.Target == ettMOD ? 6 : 3);
    EXPECT_EQ(Song.InitialTempo, C.Target == ettMOD ? 125 : 90);
    // Each channel holds the song type itself, so both the pattern channels and the background
    // channels have to be told of the change.
    for (const auto& Channel : Song.PatternChannels) EXPECT_EQ(Channel->SongType, C.Target);
    for (const auto& Channel : Song.BackgroundChannels) EXPECT_EQ(Channel->SongType, C.Target);
  }
}

// An IT tempo of 32 (T20) converted to each type that reads F 20 its own way
// plays at that tempo (MT2, which takes F 20 as a speed, at 33), never at
// speed 32, by the player's own count.
TEST(EngineTrackConvert, ATempoOf32StaysATempoInEveryTarget) {
  for (const TEngineTrackType Target : {ettMOD, ettXM, ettMT2, ettS3M, ettOXV}) {
    SCOPED_TRACE(TEngineTrack::GetTrackTypeName(Target));
    TEngineTrack Song;
    MakeSong(Song, ettIT);
    PutSample(Song, 1, 2000);
    Song.Patterns[0]->Resize(8, 4);
    Song.Patterns[0]->SetNote(0, 0, MakeCell(49, fxTempo, 0x20));
    Song.Order->Put(0, 0);
    Song.UpdateUsageCounts();
    Song.SetFormat(Target);
    ASSERT_EQ(Song.TrackType, Target);
    const double Tempo = Target == ettMT2 ? 33 : 32;
    // 8 rows of 6 ticks at tempo 32 last 8 x 6 x 2.5 / 32 = 3.75 seconds, and about 3.64 at tempo
    // 33. Taken as speed 32 at tempo 125, the same rows would last 5.12 seconds, far outside the
    // tolerance.
    EXPECT_NEAR(double(Song.CalculateLength(-1, 1000)) / 1000.0, 8 * 6 * 2.5 / Tempo, 0.01);
  }
}

TEST(EngineTrackConvert, SetFormatKeepsSaveInPlaceOnlyForTheOwnType) {
  TEngineTrack Song;
  MakeSong(Song, ettIT);
  Song.SaveInPlace = true;
  Song.SetFormat(ettIT);
  EXPECT_TRUE(Song.SaveInPlace);
  EXPECT_EQ(Song.TrackType, ettIT);

  Song.SetFormat(ettXM);
  // A song of another type can no longer be written over its source in place, so the flag goes
  // with the change of type.
  EXPECT_FALSE(Song.SaveInPlace);
  EXPECT_EQ(Song.TrackType, ettXM);
  EXPECT_EQ(Song.PatternChannels[0]->SongType, ettXM);

  Song.SaveInPlace = true;
  Song.SetFormat(ettMTM); // no conversion target: only the flag and the channels
  // The flag is cleared even though the type could not be changed, so it does not show that a
  // conversion took place.
  EXPECT_FALSE(Song.SaveInPlace);
  EXPECT_EQ(Song.TrackType, ettXM);
  Song.ConvertToFormat(ettNone);
  EXPECT_EQ(Song.TrackType, ettXM);
  // 27 is the lower period limit of XM, so the refused target has not touched the limits either.
  EXPECT_EQ(Song.MinPeriod, 27);
}

// A conversion to the type a song already has must not work like a change of type: the redirected
// key keeps its note 73, no tuned copy appears in slot 2, and the speed of 8300 is not rounded to
// a finetune.
TEST(EngineTrackConvert, ConvertingToTheSameTypeKeepsInstrumentsAndTuning) {
  TEngineTrack Song;
  MakeSong(Song, ettIT);
  Song.InstrumentMode = true;
  Song.SaveInPlace = true;
  TEngineSample& S = PutSample(Song, 1, 8);
  S.C5Speed = 8300;
  TEngineInstrument& I = PutInstrument(Song, 1);
  I.NoteMap.Samples[60] = 1;
  I.NoteMap.Notes[60] = 73;
  Song.ConvertToFormat(ettIT);
  EXPECT_TRUE(Song.SaveInPlace);
  EXPECT_TRUE(Song.InstrumentMode);
  EXPECT_EQ(I.NoteMap.Notes[60], 73);
  EXPECT_EQ(Song.Samples[1]->C5Speed, 8300u);
  EXPECT_EQ(Song.Samples[2], nullptr);
}

// A writer whose song holds a sample it cannot store, and whose conversion of it finds
// no memory, fails rather than write the sample as silence; the sample keeps its form.
TEST(EngineTrackConvert, ASaveWhoseSampleCannotBeConvertedFails) {
  // One writer with a sample depth it has to convert, so that saving needs memory for new sample
  // data.
  struct TCase {
    const char* Name;
    bool (*Save)(TEngineTrack&, TQuvaStream&);
    uint8_t Bits, Channels;
  } const Cases[] = {{"MOD, 16-bit", SaveMOD, 16, 1},
                     {"S3M, 24-bit", SaveS3M, 24, 2},
                     {"XM, 32-bit", SaveXM, 32, 1},
                     {"IT, 24-bit", SaveIT, 24, 1}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The second run has no limit on data and must succeed, which shows that the failure in the
    // first comes from the memory and not from the song.
    for (const bool Short : {true, false}) {
      TEngineTrack Song;
      MakeSong(Song, ettOXV);
      // Made before the limit applies, so that only the writer meets it. Even as 8-bit mono the
      // converted data needs 4096 bytes, well above the 1024 allowed.
      const TEngineSample& S = PutSample(Song, 1, 4096, C.Bits, C.Channels);
      TQuvaStream Out;
      bool Saved;
      {
        // The guard lives only inside this block, so the checks below run without the limit.
        const TestSupport::TMemoryLimitGuard Limits({.DataBytes = Short ? 1024 : UINT64_MAX});
        Saved = C.Save(Song, Out);
      }
      EXPECT_EQ(Saved, !Short);
      // A successful save leaves the converted sample in the song, so its depth differs from the
      // case; after a failure it has to be the old one.
      EXPECT_EQ(S.Bits == C.Bits, Short) << "the sample keeps its form when the memory ran out";
      EXPECT_EQ(S.Length, 4096u);
    }
  }
}

} // namespace

}  // namespace EngineTrackConvertTest
