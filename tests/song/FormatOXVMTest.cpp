// Tests of the reader of the older own chunked module format ("OXVM"), with files made by a small builder of that format.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "playback/EngineChannel.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatOXVF.h"
#include "song/formats/EngineLoad.h"

namespace FormatOXVMTest {

namespace {

// A chunk body assembled byte by byte, little-endian.
struct TBody {
  // May hold zero bytes, so it is always joined as a std::string with its own length and never
  // passed on as a C string.
  std::string Bytes;
  // Keeps only the low byte of V, which lets U16 and U32 pass shifted values without masking.
  // Returning the body itself makes a chain of calls write the fields in file order.
  TBody& U8(uint32_t V) {
    Bytes += char(uint8_t(V));
    return *this;
  }
  // Low byte first: U16(300) writes 0x2C and then 0x01.
  TBody& U16(uint32_t V) { return U8(V).U8(V >> 8); }
  TBody& U32(uint32_t V) { return U16(V).U16(V >> 16); }
  // One length byte and then the characters, without a closing zero. The text must stay within 255
  // characters, or the length byte would wrap while all characters were still written.
  TBody& Str(const std::string& S) {
    U8(uint32_t(S.size()));
    Bytes += S;
    return *this;
  }
  // Adds bytes with no length in front, for sample data and cell codes whose extent the reader
  // works out from other fields.
  TBody& Raw(const std::string& S) {
    Bytes += S;
    return *this;
  }
};

// The "INFO" chunk of the older form, with plain values to change per test.
struct TInfo {
  // The defaults describe a small valid song of one pattern and one channel, so a test sets just
  // the fields it is about. Widths here match the widths written by Body.
  uint16_t Flags = 0;
  uint8_t Speed = 6;
  uint8_t Tempo = 125;
  uint16_t Separation = 128;
  uint16_t GlobalVolume = 256;
  uint16_t MixingVolume = 48;
  uint16_t Restart = 0;
  uint16_t Patterns = 1;
  uint16_t Samples = 0;
  uint16_t Instruments = 0;
  uint16_t Channels = 1;
  uint16_t DrumChannels = 0;
  uint8_t Compression = 1;
  uint8_t Notation = 1;

  // The order and width of these 26 bytes are the format; moving one call shifts every later
  // field. The word 0x5555 between the two channel counts has no member, and no test looks for it
  // afterwards.
  TBody Body() const {
    TBody B;
    B.U16(Flags).U8(Speed).U8(Tempo).U16(Separation).U16(GlobalVolume).U16(MixingVolume).U16(Restart);
    B.U16(Patterns).U16(Samples).U16(Instruments).U16(Channels).U16(0x5555).U16(DrumChannels);
    B.U8(Compression).U8(Notation);
    return B;
  }
};

// An older-format file: the 8-byte header, the chunks, and "DONE" unless left out.
class TOlderFile {
public:
  // Id must be exactly four characters, because it is written without a length. The size that
  // follows counts the body alone, not the 8 bytes of id and size. Chunks land in the file in call
  // order, and the same id may be added repeatedly.
  TOlderFile& Chunk(const std::string& Id, const TBody& Body) {
    Chunks += Id;
    Chunks += TBody().U32(uint32_t(Body.Bytes.size())).Bytes;
    Chunks += Body.Bytes;
    return *this;
  }
  TOlderFile& Info(const TInfo& I) { return Chunk("INFO", I.Body()); }
  // The size in the header counts the whole file with its own 8 bytes: with no chunks but "DONE"
  // it is 8 + 8 = 16. "DONE" needs the explicit length 8, since a plain literal would end at its
  // first zero and lose the four size bytes. Magic must have at least four characters.
  std::string Bytes(bool WithDone = true, const char* Magic = "OXVM") const {
    std::string All = Chunks;
    if (WithDone) All += std::string("DONE\0\0\0\0", 8);
    return std::string(Magic, 4) + TBody().U32(uint32_t(All.size() + 8)).Bytes + All;
  }

private:
  std::string Chunks;
};

// Calls the format's reader directly, without the dispatcher, so a test sees the reader's own
// result and what it leaves in Track when it fails.
bool Load(TEngineTrack& Track, const std::string& Bytes) {
  TQuvaStream Stream;
  Stream.SetAsString(Bytes);
  Stream.Seek(0);
  return LoadOXVM(Track, Stream);
}

// "SMPL" with byte index; Data is appended as it is (with the resampling byte).
TBody SampleChunk(uint32_t Index, uint32_t StoredSize, uint32_t Length, uint8_t Channels, uint8_t Bits,
                  const std::string& Data = "", bool WideIndex = false) {
  TBody B;
  // The reader takes the index as one byte or two depending on the sample count in "INFO", so
  // WideIndex has to agree with TInfo::Samples. A mismatch would shift every field after it by one
  // byte.
  if (WideIndex)
    B.U16(Index);
  else
    B.U8(Index);
  // StoredSize and Length are independent so that tests can make them contradict each other.
  // StoredSize is in bytes, Length in frames.
  B.Str("smp").Str("smp.wav").U8(0).U32(StoredSize).U32(Length).U32(0).U32(0).U32(0).U32(0).U32(0);
  B.U16(0).U16(256).U16(64).U8(0).U8(0).U8(0).U8(0).U8(Channels).U8(Bits);
  // The resampling byte is the last one of Data and is not part of StoredSize: four 8-bit frames
  // with method 2 are StoredSize 4 and five bytes of Data.
  return B.Raw(Data);
}

using TPoints = std::vector<std::pair<uint8_t, uint8_t>>; // (row, value)

// Older automation record.
TBody& Automation(TBody& B, uint8_t Kind, const TPoints& Points) {
  // All rows come first and then all values, not pairs. Kind 0 with (0, 0) and (4, 200) gives 02
  // 00, 00, 00 04, 00 C8. An envelope without points still takes three bytes, and it must be
  // written, because the reader finds envelopes by their position.
  B.U16(uint32_t(Points.size())).U8(Kind);
  for (const auto& P : Points) B.U8(P.first);
  for (const auto& P : Points) B.U8(P.second);
  return B;
}

} // namespace

// ---------------------------------------------------------------------------
// Files that do not load

struct TRefusedCase {
  // Shown by SCOPED_TRACE, so a failed check names its case.
  const char* What;
  std::string Bytes;
  bool ClearedAtOnce; // a refused sample; other failures leave clearing to the dispatcher
};

// Checks that damaged or foreign files are turned down, and that a bad sample also wipes what was
// read before it. Each sample case breaks one thing and keeps the rest consistent, so that a
// refusal has a single cause.
TEST(OXVMFormat, RefusedFiles) {
  TInfo Info;
  Info.Samples = 1;
  // The name and the 7 channels are read before the bad sample. They serve as traces that would
  // show up below if the track were not cleared.
  Info.Channels = 7;
  const auto WithSample = [&](const TBody& Smpl) {
    return TOlderFile().Chunk("NAME", TBody().Str("kept?")).Info(Info).Chunk("SMPL", Smpl).Bytes();
  };
  // Sizes are frames x channels x bytes per value, and Data has one byte more for the resampling
  // method. "Stored size one short" needs 10 x 1 x 2 = 20 and states 19 although 21 bytes are
  // there; "data beyond the chunk" needs 10 and has 9. With three channels the 30 bytes do add up,
  // so the channel count alone is at fault.
  const TRefusedCase Cases[] = {
      {"no DONE", TOlderFile().Chunk("NAME", TBody().Str("kept?")).Info(Info).Bytes(false), false},
      {"current magic", TOlderFile().Chunk("NAME", TBody().Str("kept?")).Info(Info).Bytes(true, "OXVF"), false},
      {"short header", std::string("OXVM\x10\0", 6), false},
      {"stored size 0 for 10 frames", WithSample(SampleChunk(1, 0, 10, 1, 8, std::string(11, '\x7F'))), true},
      {"stored size one short", WithSample(SampleChunk(1, 19, 10, 1, 16, std::string(21, '\x7F'))), true},
      {"data beyond the chunk", WithSample(SampleChunk(1, 10, 10, 1, 8, std::string(9, '\x7F'))), true},
      {"three channels", WithSample(SampleChunk(1, 30, 10, 3, 8, std::string(31, '\x7F'))), true},
      {"12 bits", WithSample(SampleChunk(1, 20, 10, 1, 12, std::string(21, '\x7F'))), true},
      // 2^30 stereo 32-bit frames are 2^33 bytes: 0 if counted in 32 bits.
      {"size beyond 32 bits", WithSample(SampleChunk(1, 0xFFFFFFFF, 0x40000000, 2, 32, std::string(64, '\x7F'))), true},
  };
  for (const TRefusedCase& C : Cases) {
    SCOPED_TRACE(C.What);
    // A new track for each case, so nothing left by one refusal can hide or fake the result of the
    // next.
    TEngineTrack Track;
    EXPECT_FALSE(Load(Track, C.Bytes));
    if (!C.ClearedAtOnce) continue;
    EXPECT_EQ("", Track.Name);
    // Compared with a fresh track instead of a fixed number, so the check holds whatever the
    // default channel count is.
    EXPECT_EQ(TEngineTrack().ChannelCount, Track.ChannelCount);
    EXPECT_EQ(nullptr, Track.GetSample(1));
  }
}

// An empty sample ends after its bits byte. The stray 5 after sample 2 must therefore not become
// its resampling method, while sample 1, which has frames, does take its trailing 2.
TEST(OXVMFormat, SampleWithoutFramesReadsNoData) {
  TInfo Info;
  Info.Samples = 2;
  // Channels and bits of 0 are what an empty sample has; nothing follows them.
  const std::string Bytes = TOlderFile()
                                .Info(Info)
                                .Chunk("SMPL", SampleChunk(2, 0, 0, 0, 0, "\x05"))
                                .Chunk("SMPL", SampleChunk(0, 0, 0, 0, 0))
                                .Chunk("SMPL", SampleChunk(1, 4, 4, 1, 8, "\x01\x02\x03\x04\x02"))
                                .Bytes();
  TEngineTrack Track;
  // The chunk for index 0 does not make the load fail, and samples may come out of order: 2 is
  // stored before 1.
  ASSERT_TRUE(Load(Track, Bytes));
  ASSERT_NE(nullptr, Track.GetSample(2));
  EXPECT_EQ("smp", Track.GetSample(2)->Name);
  EXPECT_EQ(0u, Track.GetSample(2)->DataSize);
  EXPECT_EQ(0, Track.GetSample(2)->ResamplingMethod);
  ASSERT_NE(nullptr, Track.GetSample(1));
  EXPECT_EQ(4u, Track.GetSample(1)->Length);
  EXPECT_EQ(4, Track.GetSample(1)->Data[3]);
  EXPECT_EQ(2, Track.GetSample(1)->ResamplingMethod);
  // No field of the chunk holds 8363; the speed fields written by SampleChunk are all 0, so this
  // value is filled in on loading.
  EXPECT_EQ(8363u, Track.GetSample(1)->C5Speed);
}

// Gives "INFO" values that are too large or misleading and checks which are cut, limited, ignored
// or kept.
TEST(OXVMFormat, InfoSettings) {
  TInfo Info;
  // The first five bits should come back as the five settings expected to be true. The last two
  // are bits 13 and 15, which must not be taken over under the meaning they have elsewhere.
  Info.Flags = 0x0001 | 0x0004 | 0x0008 | 0x0080 | 0x0800 | 0x2000 | 0x8000;
  Info.Tempo = 140;
  Info.Separation = 0x1A0;
  Info.Patterns = 300;
  Info.Samples = 300;
  Info.Instruments = 999;
  Info.Channels = 300;
  Info.DrumChannels = 3;
  Info.Compression = 5;
  Info.Notation = 3;
  // 300 stored samples make the indices 16-bit: slot 0x102 is out of range,
  // slot 7 is read.
  const std::string Bytes = TOlderFile()
                                .Info(Info)
                                .Chunk("SMPL", SampleChunk(0x102, 0, 0, 0, 0, "", true))
                                .Chunk("SMPL", SampleChunk(7, 1, 1, 1, 8, "\x09\x00", true))
                                .Bytes();
  TEngineTrack Track;
  ASSERT_TRUE(Load(Track, Bytes));
  EXPECT_EQ(ettOXV, Track.TrackType);
  EXPECT_TRUE(Track.Stereo);
  EXPECT_TRUE(Track.InstrumentMode);
  EXPECT_TRUE(Track.LinearSlides);
  EXPECT_TRUE(Track.EmbeddedMIDIConfiguration);
  EXPECT_TRUE(Track.OriginalITFilter);
  EXPECT_FALSE(Track.OldEffects);
  // Bits 13 and 15 mean something else here.
  EXPECT_FALSE(Track.ResetFilterOnNote);
  EXPECT_FALSE(Track.PatternsPacked);
  EXPECT_EQ(140, Track.InitialTempo);
  // 0x1A0 does not fit a byte and is expected as its low byte 0xA0, not as a limit value.
  EXPECT_EQ(0xA0, Track.StereoSeparation);
  // The header's pattern, sample and instrument counts (300, 300, 999) are
  // not taken: the song counts what it holds.
  EXPECT_EQ(0, Track.PatternCount);
  // The count is the highest used slot, not the number of samples: slot 7 is the one sample read,
  // and slots 1 to 6 are empty.
  EXPECT_EQ(7, Track.SampleCount);
  EXPECT_EQ(0, Track.InstrumentCount);
  // Limited rather than wrapped: 300 cut to a byte would be 44.
  EXPECT_EQ(256, Track.ChannelCount);
  EXPECT_EQ(3, Track.DrumChannelCount);
  // The stored 5 is reduced to 1, whereas the notation 3 below is kept as it is.
  EXPECT_EQ(1, Track.PatternCompression);
  EXPECT_EQ(3, Track.EffectNotation);
  // TInfo has no fields for these tempo, beat and period limits; they are fixed values that the
  // reader has to set for this format.
  EXPECT_EQ(1, Track.MinBPM);
  EXPECT_EQ(255, Track.MaxBPM);
  EXPECT_EQ(0, Track.RowsPerBeat);
  EXPECT_EQ(8, Track.MinPeriod);
  EXPECT_EQ(61440, Track.MaxPeriod);
  // 0x102 cut to a byte would be slot 2, so an empty slot 2 shows that the index was dropped and
  // not wrapped.
  EXPECT_EQ(nullptr, Track.GetSample(0x102 & 0xFF));
  ASSERT_NE(nullptr, Track.GetSample(7));
  EXPECT_EQ(9, Track.GetSample(7)->Data[0]);
}

TEST(OXVMFormat, ManyDrumChannelsAndRepeatedInfoCostLittle) {
  // 256 drum channels made up front with all their patterns and envelopes
  // took 293 MB; 100 "INFO" chunks took it 100 times. Only the first counts.
  TInfo Info;
  Info.Channels = 256;
  Info.DrumChannels = 256;
  TOlderFile File;
  // The first chunk has 256 channels and tempo 125. The later ones have tempo 90 and switch
  // between 1 and 256 channels, ending with 1, so neither the last chunk nor any other later one
  // could give the values expected below.
  for (int i = 0; i < 100; ++i) {
    File.Info(Info);
    Info.Channels = 1 + 255 * (i % 2);
    Info.Tempo = 90;
  }
  TEngineTrack Track;
  TQuvaStream Stream;
  Stream.SetAsString(File.Bytes());
  // Opened after the file and the stream have been built, so that their memory does not count
  // towards the limit of 1 MiB.
  AllocationCounter::TScope Count;
  ASSERT_TRUE(LoadOXVM(Track, Stream));
  EXPECT_LT(Count.Bytes(), uint64_t(1) << 20);
  EXPECT_EQ(256, Track.ChannelCount);
  EXPECT_EQ(256, Track.DrumChannelCount);
  EXPECT_EQ(125, Track.InitialTempo);
}

// ---------------------------------------------------------------------------
// Older cell coding

namespace {

// Volume, panning and filter keep the defaults of a new cell, so Cell(0) stands for an empty one.
// Tests that need those fields set them on the result.
TEnginePatternNote Cell(uint8_t Note, uint8_t Instrument = 0, uint16_t Effect = 0, uint16_t Parameter = 0) {
  TEnginePatternNote N;
  N.Note = Note;
  N.Instrument = Instrument;
  N.Effect = Effect;
  N.Parameter = Parameter;
  return N;
}

// Loads a one-channel song whose pattern 0 has Rows rows coded by Cells.
TEnginePattern& LoadCells(TEngineTrack& Track, uint16_t Rows, const TBody& Cells, uint16_t Flags = 0) {
  TInfo Info;
  Info.Flags = Flags;
  const std::string Bytes =
      TOlderFile().Info(Info).Chunk("PATT", TBody().U8(0).Str("pat").U16(Rows).Raw(Cells.Bytes)).Bytes();
  // EXPECT and not ASSERT, because ASSERT can only be used in functions returning void. The
  // returned reference leads into Track, which therefore has to outlive it.
  EXPECT_TRUE(Load(Track, Bytes));
  return *Track.GetPattern(0);
}

} // namespace

TEST(OXVMCells, CopyRunTakesEarlierRowsOfTheChannel) {
  // A first byte with bit 0x80 copies: the low bits count the rows, and the next byte says how far
  // back they lie. 0x83, 4 at row 10 copies three rows starting at 10 - 4 = 6, whose note is 7.
  // Without bit 0x80 the bits announce fields: 0x01 note, 0x02 instrument, 0x04 volume command and
  // volume, 0x08 panning, 0x10 filter, 0x20 effect and parameter. 0x40 adds a repeat count at the
  // end.
  TBody Cells;
  for (uint32_t r = 0; r < 10; ++r) Cells.U8(0x01).U8(r + 1);
  Cells.U8(0x83).U8(4); // rows 10..12 from rows 6..8
  TEngineTrack Track;
  TEnginePattern& Pattern = LoadCells(Track, 16, Cells);
  EXPECT_EQ("pat", Pattern.Name);
  ASSERT_EQ(16, Pattern.Rows);
  EXPECT_EQ(Cell(7), Pattern.GetNote(10, 0));
  EXPECT_EQ(Cell(8), Pattern.GetNote(11, 0));
  EXPECT_EQ(Cell(9), Pattern.GetNote(12, 0));
  // The body ends: the last cell taken goes on.
  EXPECT_EQ(Cell(9), Pattern.GetNote(15, 0));
}

// A body that ends inside the first channel: its last cell fills the
// channel, and the channels after it start empty, without a column.
TEST(OXVMCells, ABodyEndingInAChannelFillsOnlyThatChannel) {
  for (const bool LastEmpty : {false, true}) {
    TInfo Info;
    Info.Channels = 3;
    TBody Cells;
    Cells.U8(0x01).U8(7);
    // 0x80 is a copy of no rows: it has no distance byte and stands for one empty cell. Here that
    // empty cell is the last one taken, so rows 1 to 4 must be empty instead of repeating note 7.
    if (LastEmpty) Cells.U8(0x80);
    TEngineTrack Track;
    ASSERT_TRUE(Load(Track, TOlderFile().Info(Info).Chunk("PATT", TBody().U8(0).Str("").U16(5).Raw(Cells.Bytes)).Bytes()));
    const TEnginePattern& Pattern = *Track.GetPattern(0);
    EXPECT_EQ(Cell(7), Pattern.GetNote(0, 0));
    for (int32_t r = 1; r < 5; ++r) EXPECT_EQ(LastEmpty ? Cell(0) : Cell(7), Pattern.GetNote(r, 0)) << r;
    // A missing column, not a column of empty cells, is what an unreached channel has.
    EXPECT_EQ(nullptr, Pattern.GetColumn(1));
    EXPECT_EQ(nullptr, Pattern.GetColumn(2));
  }
}

// Fields not announced keep their value from the row above. That is why the empty row 3 matters:
// row 4 sets instrument 5 and has no note to inherit, and row 5 still carries that instrument.
TEST(OXVMCells, RepeatsEmptyCellsAndPartialChanges) {
  TBody Cells;
  Cells.U8(0x43).U8(49).U8(3).U8(3);      // note 49, instrument 3 on rows 0..2
  Cells.U8(0x80);                         // row 3 empty
  Cells.U8(0x40).U8(0);                   // a repeat of no rows stores nothing
  Cells.U8(0x02).U8(5);                   // row 4: instrument 5, the note stays empty
  Cells.U8(0x1C).U8(1).U8(40).U8(7).U8(8); // row 5: volume, panning and filter
  // The distance is taken in a byte: row 6 - 7 gives 255, which lies outside the 9 rows and so
  // yields an empty cell. Rows 7 and 8 then reach rows 0 and 1.
  Cells.U8(0x83).U8(7);                   // copies rows 255, 0 and 1: empty, then rows 0 and 1
  TEngineTrack Track;
  TEnginePattern& Pattern = LoadCells(Track, 9, Cells);
  for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(Cell(49, 3), Pattern.GetNote(r, 0)) << r;
  EXPECT_EQ(Cell(0), Pattern.GetNote(3, 0));
  EXPECT_EQ(Cell(0, 5), Pattern.GetNote(4, 0));
  TEnginePatternNote Row5 = Cell(0, 5);
  Row5.VolumeCommand = 1;
  Row5.Volume = 40;
  Row5.Panning = 7;
  Row5.Filter = 8;
  EXPECT_EQ(Row5, Pattern.GetNote(5, 0));
  EXPECT_EQ(Cell(0), Pattern.GetNote(6, 0));
  EXPECT_EQ(Cell(49, 3), Pattern.GetNote(7, 0));
  EXPECT_EQ(Cell(49, 3), Pattern.GetNote(8, 0));
}

// Old files store the effect as one byte that is translated to today's code; flag 0x8000 means a
// 16-bit code taken unchanged. Byte 50 is the telling case: it becomes 28, and translating again
// would turn it into 27, as the second case shows. So translation belongs to reading the byte, not
// to storing the cell.
TEST(OXVMCells, EffectNumbering) {
  struct TCase {
    const char* What;
    uint16_t Flags;
    // One byte in the old numbering, two in the internal one; a wrong width would make the
    // parameter be read from the wrong place.
    TBody Effect;
    uint16_t Expected;
  };
  const TCase Cases[] = {
      {"old numbering, byte 50", 0, TBody().U8(50), 28},
      {"old numbering, byte 28", 0, TBody().U8(28), 27},
      {"old numbering, byte 99", 0, TBody().U8(99), 0},
      {"internal numbering, word", 0x8000, TBody().U16(28), 28},
      {"internal numbering, plugin code", 0x8000, TBody().U16(700), 700},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TBody Cells;
    Cells.U8(0x20).Raw(C.Effect.Bytes).U8(0x34); // row 0: the effect
    Cells.U8(0x01).U8(60);                       // row 1: inherits it
    Cells.U8(0x82).U8(2);                        // rows 2..3: copies of rows 0..1
    TEngineTrack Track;
    TEnginePattern& Pattern = LoadCells(Track, 4, Cells, C.Flags);
    const uint16_t Parameter = 0x34;
    // For byte 99, which has no counterpart, the effect becomes 0 but the parameter 0x34 stays.
    EXPECT_EQ(Cell(0, 0, C.Expected, Parameter), Pattern.GetNote(0, 0));
    // Inherited and copied effects are not translated a second time.
    EXPECT_EQ(Cell(60, 0, C.Expected, Parameter), Pattern.GetNote(1, 0));
    EXPECT_EQ(Cell(0, 0, C.Expected, Parameter), Pattern.GetNote(2, 0));
    EXPECT_EQ(Cell(60, 0, C.Expected, Parameter), Pattern.GetNote(3, 0));
  }
}

TEST(OXVMCells, PatternIndexAndSizeLimits) {
  TInfo Info;
  Info.Channels = 256;
  // A pattern number outside the usable ones is ignored.
  TEngineTrack Track;
  // The load still succeeds, so a pattern that cannot be used is skipped without giving up the
  // rest of the song.
  ASSERT_TRUE(Load(Track, TOlderFile().Info(Info).Chunk("PATT", TBody().U8(240).Str("x").U16(8).U8(0)).Bytes()));
  EXPECT_EQ("", Track.GetPattern(240)->Name);
  EXPECT_EQ(0, Track.GetPattern(240)->Rows);
  // A few bytes cannot describe 65535 rows of 256 channels (167 MB of cells).
  const TBody Huge = TBody().U8(3).Str("").U16(65535).U8(0x40).U8(255);
  ASSERT_TRUE(Load(Track, TOlderFile().Info(Info).Chunk("PATT", Huge).Bytes()));
  // The pattern is kept in a smaller form instead of being refused. The product, 16776960, fits an
  // int.
  EXPECT_LT(Track.GetPattern(3)->GetCellCount(), 65535 * 256);
  EXPECT_GT(Track.GetPattern(3)->Rows, 0);
}

// ---------------------------------------------------------------------------
// Automation

TEST(OXVMAutomation, PointsInterpolateWithTheEnvelopesKind) {
  struct TCase {
    uint8_t Kind;
    float AtRow2;
  };
  // Between (0, 0) and (4, 200), kind 0 holds the value 0 until the next point, while kind 1 runs
  // in a straight line: 200 x 2 / 4 = 100 at row 2.
  for (const TCase& C : {TCase{0, 0.0f}, TCase{1, 100.0f}}) {
    SCOPED_TRACE(int(C.Kind));
    TBody Paau;
    Paau.U8(0);
    Automation(Paau, C.Kind, {{0, 0}, {4, 200}});
    // The master volume comes first and then five envelopes for every channel. With one channel
    // these five are required even though they are empty.
    for (int e = 0; e < 5; ++e) Automation(Paau, 1, {});
    TEngineTrack Track;
    ASSERT_TRUE(Load(Track, TOlderFile().Info(TInfo()).Chunk("PAAU", Paau).Bytes()));
    const TEngineAutomationEnvelope& Master = Track.GetPattern(0)->MasterVolumeAutomation;
    ASSERT_EQ(2, Master.Count);
    // This form stores one kind per envelope and none per point. The kind goes to DefaultKind, and
    // the points refer to it through aikDefault.
    EXPECT_EQ(C.Kind, Master.DefaultKind);
    EXPECT_EQ(TEngineAutomationEnvelope::aikDefault, Master.Kinds[0]);
    EXPECT_EQ(TEngineAutomationEnvelope::aikDefault, Master.Kinds[1]);
    EXPECT_FLOAT_EQ(C.AtRow2, EngineAutomationEnvelope::Evaluate(&Master, 2, 0, false, 6));
  }
}

// ---------------------------------------------------------------------------
// A whole file

TEST(OXVMFormat, WholeFileLoadsThroughTheDispatcher) {
  TInfo Info;
  Info.Flags = 0x0004; // instrument mode, old effect numbering
  // Counts the header gets wrong: the song counts 2 patterns, 2 samples, 1 instrument.
  Info.Patterns = 0;
  Info.Samples = 9;
  Info.Instruments = 0;
  Info.Channels = 2;
  Info.DrumChannels = 2;
  Info.Speed = 5;
  Info.Notation = 2;

  // Name, panning, volume and flags for each channel. 0x01 is expected back as surround, and 0x06
  // as mute together with disabled.
  TBody Chns;
  Chns.Str("left").U16(32).U16(60).U8(0x01).Str("right").U16(224).U16(50).U8(0x06);

  TBody Patt0;
  Patt0.U8(0).Str("intro").U16(4);
  Patt0.U8(0x43).U8(49).U8(1).U8(4);        // channel 0: note 49 instrument 1 on all 4 rows
  Patt0.U8(0x20).U8(1).U8(3).U8(0x40).U8(3); // channel 1: speed 3, then 3 rows without changes
  TBody Patt1;
  // Channels follow one another, each with all its rows. Channel 0 has note 61 with volume command
  // 1 and volume 32, then an empty row; the last two 0x80 are the two rows of channel 1.
  Patt1.U8(1).Str("").U16(2).U8(0x05).U8(61).U8(1).U8(32).U8(0x80).U8(0x80).U8(0x80);

  TBody Paau;
  Paau.U8(1);
  Automation(Paau, 1, {{0, 10}});
  // Two channels with five envelopes each. Number 7 is channel 7 / 5 = 1, envelope 7 % 5 = 2,
  // which is read back as pitch.
  for (int e = 0; e < 10; ++e) Automation(Paau, 2, e == 7 ? TPoints{{1, 99}} : TPoints{});

  std::string Stereo;
  // Six values from -3000 to 2000 form three stereo frames. Negative ones go through uint32_t, and
  // the cut to 16 bits leaves their two's complement form.
  for (int i = 0; i < 6; ++i) Stereo += TBody().U16(uint32_t(i * 1000 - 3000)).Bytes;
  // The length 9 is needed because the data begins with a zero, at which a plain literal would
  // end.
  TBody Smpl1 = SampleChunk(1, 8, 8, 1, 8, std::string("\x00\x10\x20\x30\x40\x30\x20\x10\x03", 9));
  // Three frames x 2 channels x 2 bytes are 12 bytes. The stated size of 24 is larger and is
  // accepted, and the method byte is found right after the 12 bytes, so the frames decide how much
  // is read.
  TBody Smpl2 = SampleChunk(2, 24, 3, 2, 16, Stereo + "\x01");

  TBody Inst;
  Inst.U8(1).Str("lead").Str("lead.oxi").U8(3).U8(1).U8(2).U16(96).U16(300).U8(1).U16(64);
  Inst.U8(0x90).U8(0x85).U8(2).U8(5).U16(0x0102).U8(40);
  // Pairs of note and sample for notes 1 to 120. The change from sample 1 to 2 lies at note 60, so
  // checking 59 and 60 would reveal a map shifted by one.
  for (uint32_t k = 1; k <= 120; ++k) Inst.U8(k).U8(k < 60 ? 1 : 2);
  Inst.U8(0x07).U8(17).U32(5); // pitch as filter, filter type 17, operator 5
  // Volume envelope: LFO and kind bytes; the others plain.
  Inst.U8(0x31).U16(3).U16(0).U16(2).U16(1).U16(1).U16(0x1FF).U8(50).U8(0xF8);
  // Present because the envelope's flags are 0x31; the four envelopes with flags 0x01 go straight
  // from the separation byte to their ticks. 0xFE is a signed offset of -2, and the last byte is
  // the kind.
  Inst.U8(2).U8(3).U8(4).U8(5).U8(0xFE).U8(3);
  // All ticks as words, then all values as bytes, in the same split order as automation points.
  Inst.U16(0).U16(10).U16(20).U8(64).U8(32).U8(0);
  for (int e = 0; e < 4; ++e) Inst.U8(0x01).U16(1).U16(0).U16(0).U16(0).U16(0).U16(0).U8(60).U8(0).U16(7).U8(33);
  Inst.U8(12).U8(100);

  TBody Dpau;
  Dpau.U8(0).U8(1);
  // Drum automation has no master envelope: the five envelopes start at once, and number 1 is
  // panning.
  for (int e = 0; e < 5; ++e) Automation(Dpau, 3, e == 1 ? TPoints{{2, 77}} : TPoints{});

  TBody Drci;
  Drci.Str("kick").U16(100).U16(64).U8(0x02).Str("snare").U16(150).U16(40).U8(0);

  TBody Mcau;
  // Holds one automation with two envelopes. The plugin number is signed, and -1 is stored as
  // 0xFFFFFFFF.
  Mcau.U32(1).Str("cutoff").U8(4).U8(74).U32(uint32_t(-1)).U32(2);
  Automation(Mcau, 1, {});
  Automation(Mcau, 4, {{0, 1}, {8, 127}});

  const std::string Bytes = TOlderFile()
                                .Chunk("NAME", TBody().Str("older song"))
                                .Chunk("AUTH", TBody().Str("someone"))
                                .Info(Info)
                                .Chunk("PAED", TBody().U8(3).U8(12))
                                .Chunk("CHNS", Chns)
                                .Chunk("PORD", TBody().U8(3).U8(0).U8(1).U8(0).U8(255))
                                .Chunk("PATT", Patt0)
                                .Chunk("PATT", Patt1)
                                .Chunk("PAAU", Paau)
                                .Chunk("SMPL", Smpl1)
                                .Chunk("SMPL", Smpl2)
                                .Chunk("INST", Inst)
                                .Chunk("DRIN", TBody().U8(1).U8(9))
                                .Chunk("DRCI", Drci)
                                .Chunk("DPNA", TBody().U8(0).Str("groove"))
                                .Chunk("DPCH", TBody().U8(0).U8(1).U16(1).U8(4).U8(48).U8(0).U8(100).U8(255))
                                .Chunk("DPAU", Dpau)
                                .Chunk("DPOR", TBody().U8(1).U8(0).U8(0))
                                .Chunk("MCAU", Mcau)
                                .Bytes();
  TEngineTrack Track;
  TQuvaStream Stream;
  Stream.SetAsString(Bytes);
  ASSERT_TRUE(LoadOXVM(Track, Stream));
  // Loads the same stream into the same track again, now with the format found by the dispatcher.
  // The checks below therefore see the second load, and counts such as the single controller
  // automation also show that nothing of the first is left over.
  ASSERT_TRUE(LoadFromStream(Track, Stream));
  EXPECT_EQ(ettOXV, Track.TrackType);
  EXPECT_EQ("older song", Track.Name);
  EXPECT_EQ("someone", Track.Author);
  EXPECT_EQ(5, Track.InitialSpeed);
  EXPECT_TRUE(Track.InstrumentMode);
  EXPECT_EQ(2, Track.EffectNotation);
  // Comes from the patterns stored, not from the 0 in the header; likewise 2 samples against 9 and
  // 1 instrument against 0.
  EXPECT_EQ(2, Track.PatternCount);
  EXPECT_EQ(2, Track.SampleCount);
  EXPECT_EQ(1, Track.InstrumentCount);
  EXPECT_EQ(3, Track.HighlightBeat);
  EXPECT_EQ(12, Track.HighlightMeasure);

  // ASSERT, because the settings are indexed next and a smaller count would make those reads
  // meaningless.
  ASSERT_EQ(2, Track.ChannelCount);
  EXPECT_EQ("left", Track.ChannelSettings[0].Name);
  EXPECT_EQ(32, Track.ChannelSettings[0].Panning);
  EXPECT_TRUE(Track.ChannelSettings[0].Surround);
  EXPECT_EQ("right", Track.ChannelSettings[1].Name);
  EXPECT_EQ(50, Track.ChannelSettings[1].Volume);
  EXPECT_TRUE(Track.ChannelSettings[1].Mute);
  EXPECT_TRUE(Track.ChannelSettings[1].Disabled);

  // The closing 255 of the order list is not counted as an order.
  EXPECT_EQ(3, Track.OrderCount);
  EXPECT_EQ(1, Track.Order->Get(1));
  EXPECT_EQ(0, Track.Order->Get(2));

  const TEnginePattern& P0 = *Track.GetPattern(0);
  EXPECT_EQ("intro", P0.Name);
  ASSERT_EQ(4, P0.Rows);
  TEnginePatternNote Lead = Cell(49, 1);
  for (int32_t r = 0; r < 4; ++r) EXPECT_EQ(Lead, P0.GetNote(r, 0)) << r;
  const TEnginePatternNote Speed = Cell(0, 0, 1, 3);
  // Rows 1 to 3 come from 0x40 with count 3 and no fields, which repeats the cell above with its
  // effect and parameter.
  for (int32_t r = 0; r < 4; ++r) EXPECT_EQ(Speed, P0.GetNote(r, 1)) << r;
  const TEnginePattern& P1 = *Track.GetPattern(1);
  TEnginePatternNote Loud = Cell(61);
  Loud.VolumeCommand = 1;
  Loud.Volume = 32;
  EXPECT_EQ(Loud, P1.GetNote(0, 0));
  EXPECT_EQ(Cell(0), P1.GetNote(1, 0));

  const TEnginePattern& A = *Track.GetPattern(1);
  EXPECT_EQ(1, A.MasterVolumeAutomation.Count);
  EXPECT_EQ(10, A.MasterVolumeAutomation.Values[0]);
  ASSERT_EQ(2u, A.ChannelAutomations.size());
  const TEngineAutomationEnvelope& Pitch = A.ChannelAutomations[1].Envelopes[TEnginePatternChannelAutomation::pcaPitch];
  ASSERT_EQ(1, Pitch.Count);
  EXPECT_EQ(99, Pitch.Values[0]);
  EXPECT_EQ(2, Pitch.DefaultKind);

  const TEngineSample* S1 = Track.GetSample(1);
  ASSERT_NE(nullptr, S1);
  EXPECT_EQ(8u, S1->Length);
  EXPECT_EQ(0x40, S1->Data[4]);
  EXPECT_EQ(3, S1->ResamplingMethod);
  EXPECT_EQ("smp.wav", S1->FileName);
  const TEngineSample* S2 = Track.GetSample(2);
  ASSERT_NE(nullptr, S2);
  EXPECT_EQ(3u, S2->Length);
  EXPECT_EQ(2, S2->Channels);
  EXPECT_EQ(16, S2->Bits);
  EXPECT_EQ(1, S2->ResamplingMethod);
  EXPECT_EQ(0, std::memcmp(S2->Data.get(), Stereo.data(), 12));
  // The float copy the mixer reads is built when the song is to be played.
  EXPECT_TRUE(S2->RenderCopiesPending());
  ASSERT_TRUE(Track.PrepareRenderCopies());
  // The signs follow the stored values: -3000 at index 0, 3 x 1000 - 3000 = 0 at index 3, and 1000
  // at index 4.
  EXPECT_LT(S2->RenderData[0], 0.0f);
  EXPECT_EQ(0.0f, S2->RenderData[3]);
  EXPECT_GT(S2->RenderData[4], 0.0f);

  const TEngineInstrument* I = Track.GetInstrument(1);
  ASSERT_NE(nullptr, I);
  EXPECT_EQ("lead", I->Name);
  EXPECT_EQ(300, I->FadeOut);
  EXPECT_EQ(0x0102, I->MIDIBank);
  EXPECT_EQ(1, I->NoteMap.GetSample(59));
  EXPECT_EQ(2, I->NoteMap.GetSample(60));
  EXPECT_TRUE(I->PitchEnvelopeAsFilter);
  EXPECT_EQ(17, I->FilterType);
  EXPECT_EQ(5, I->PluginOperator);
  const TEngineEnvelope& V = I->VolumeEnvelope;
  EXPECT_TRUE(V.Enabled);
  EXPECT_EQ(3, V.Count);
  EXPECT_EQ(20, V.Ticks[2]);
  EXPECT_EQ(32, V.Values[1]);
  // The stored word 0x1FF is too large for the range and is expected as 0xFF.
  EXPECT_EQ(0xFF, V.Swing);
  EXPECT_EQ(50, V.PitchPanCenter);
  // The byte 0xF8 read as signed; taken as unsigned it would be 248.
  EXPECT_EQ(-8, V.PitchPanSeparation);
  EXPECT_EQ(5, V.LFOSweep);
  EXPECT_EQ(-2, V.LFOOffset);
  EXPECT_EQ(3, V.DefaultKind);
  EXPECT_EQ(TEngineEnvelope::eikDefault, V.Kinds[0]);
  const TEngineEnvelope& F = I->FilterResonanceEnvelope;
  EXPECT_EQ(1, F.Count);
  EXPECT_EQ(33, F.Values[0]);
  // Without the LFO and kind bytes the envelope must get defaults, here no depth and linear, and
  // not keep values from the volume envelope read before it.
  EXPECT_EQ(0, F.LFODepth);
  EXPECT_EQ(TEngineEnvelope::eikLinear, F.DefaultKind);
  EXPECT_EQ(12, I->PitchRangeSemitones);
  EXPECT_EQ(100, I->PitchRangeCents);
  // Not stored in this form: what Clear gives.
  EXPECT_EQ(0, I->FilterCutoffGlide);
  EXPECT_EQ(64, I->SpareSetting);

  ASSERT_EQ(2, Track.DrumChannelCount);
  EXPECT_EQ(1, Track.DrumInstruments[0]);
  EXPECT_EQ(9, Track.DrumInstruments[1]);
  EXPECT_EQ("kick", Track.DrumChannelSettings[0].Name);
  EXPECT_TRUE(Track.DrumChannelSettings[0].Mute);
  EXPECT_EQ(150, Track.DrumChannelSettings[1].Panning);
  EXPECT_EQ("groove", Track.DrumPatternNames[0]);
  const TEngineDrumCell Hit{48, 0, 100, 255};
  // The arguments are channel, pattern and row, while the chunk stores pattern 0 before channel 1.
  EXPECT_EQ(Hit, Track.GetDrumCell(1, 0, 4));
  ASSERT_NE(nullptr, Track.GetDrumAutomation(1, 0));
  const TEngineAutomationEnvelope& DrumPan =
      Track.GetDrumAutomation(1, 0)->Envelopes[TEnginePatternChannelAutomation::pcaPanning];
  ASSERT_EQ(1, DrumPan.Count);
  EXPECT_EQ(77, DrumPan.Values[0]);
  EXPECT_EQ(3, DrumPan.DefaultKind);
  EXPECT_EQ(0, Track.DrumOrder->Get(1));

  ASSERT_EQ(1, Track.MIDIControllerAutomations->GetCount());
  const TEngineMIDIControllerAutomation* M = Track.MIDIControllerAutomations->Get(0);
  EXPECT_EQ("cutoff", M->Name);
  EXPECT_EQ(74, M->Controller);
  EXPECT_EQ(-1, M->PluginNumber);
  // The empty first envelope must still take its place, so that the two points land in the second
  // one.
  EXPECT_EQ(0, M->Envelopes[0].Count);
  ASSERT_EQ(2, M->Envelopes[1].Count);
  EXPECT_EQ(127, M->Envelopes[1].Values[1]);
  EXPECT_EQ(TEngineAutomationEnvelope::aikDefault, M->Envelopes[1].Kinds[1]);
}

}  // namespace FormatOXVMTest
