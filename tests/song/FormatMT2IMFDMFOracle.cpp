// The MT2, IMF and DMF readers against libopenmpt: order lists, cells and slot counts.
#include "FormatMT2IMFDMFOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ModuleFixtureSupport.h"
#include "OpenMPTOracle.h"
#include "song/EngineTrack.h"

namespace ForeignOracle {

TDifferences IMFDifferences() {
  TDifferences D;
  D.EmptyPatternsGrow = true;
  D.HighNoteBytesAreNoteOff = true;
  return D;
}

TDifferences DMFDifferences() {
  TDifferences D;
  D.OracleChannelsBefore = 1;
  D.RepeatedPatternsCopied = true;
  D.CutsInAbsentTracks = true;
  D.NoteByte128IsNone = true;
  return D;
}

// The two arguments describe the file: the tests pass true, false for the packed full.mt2 with its
// drum part and false, true for the unpacked old.mt2. The 8 drum channels are left out of the cell
// comparison, not checked.
TDifferences MT2Differences(bool Drums, bool Unpacked) {
  TDifferences D;
  D.OracleChannelsAfter = Drums ? 8 : 0;
  D.UnpackedChannelMajor = Unpacked;
  D.InstrumentsBySlot = true;
  return D;
}

namespace {

// Compares our pattern Ours with libopenmpt's pattern Theirs; the result names
// the first difference. Notes counts our notes compared.
::testing::AssertionResult SamePattern(const TEngineTrack& Song, int32_t Ours, const OpenMPTOracle::TModule& Oracle,
                                       int32_t Theirs, const TDifferences& Differences, int64_t& Notes) {
  const TEnginePattern& Pattern = *Song.Patterns[size_t(Ours)];
  const OpenMPTOracle::TPattern& Other = Oracle.Patterns[size_t(Theirs)];
  // Must come before the row count check, which would fail such a pattern. Only notes are looked
  // at here, and Notes does not grow.
  if (Pattern.Rows == 0 && Differences.EmptyPatternsGrow) {
    for (const OpenMPTOracle::TCell& Cell : Other.Cells)
      if (Cell.Note != 0) return ::testing::AssertionFailure() << "pattern " << Ours << " has no rows";
    return ::testing::AssertionSuccess();
  }
  if (Pattern.Rows != Other.Rows)
    return ::testing::AssertionFailure() << "pattern " << Ours << " rows " << Pattern.Rows << ", libopenmpt "
                                         << Other.Rows;
  // Only the song's own pattern channels are compared: 12 channels there with 8 after leave 4.
  const int32_t Channels = Oracle.Channels - Differences.OracleChannelsBefore - Differences.OracleChannelsAfter;
  for (int32_t Row = 0; Row < Other.Rows; ++Row)
    for (int32_t C = 0; C < Channels; ++C) {
      int32_t TheirRow = Row, TheirChannel = C;
      if (Differences.UnpackedChannelMajor) {
        // Index counts cells channel by channel, then is split as if they lay row by row. With 8
        // rows and 4 channels, our row 5 of channel 1 is index 13, found there at row 3, channel
        // 1.
        const int32_t Index = C * Other.Rows + Row;
        TheirRow = Index / Channels;
        TheirChannel = Index % Channels;
      }
      // The stride is the full channel count there, extra channels included; the channels before
      // only shift the column.
      const OpenMPTOracle::TCell& Expected = Other.Cells[size_t(TheirRow) * size_t(Oracle.Channels) +
                                                         size_t(TheirChannel + Differences.OracleChannelsBefore)];
      const TEnginePatternNote Cell = Pattern.GetNote(Row, C);
      // Counted before the comparison, so cells excused below count too, as do note offs.
      Notes += Cell.Note != 0;
      if (ModuleFixtures::SameNote(Cell.Note, Expected.Note) && Cell.Instrument == Expected.Instrument) continue;
      if (Differences.HighNoteBytesAreNoteOff && Cell.Note > 120 && Expected.Note == 0 &&
          Cell.Instrument == Expected.Instrument)
        continue;
      if (Differences.NoteByte128IsNone && Cell.Note == 0 && Expected.Note == 128 &&
          Cell.Instrument == Expected.Instrument)
        continue;
      // The whole cell must be empty here, so a lost instrument or effect still fails.
      if (Differences.CutsInAbsentTracks && Cell.IsEmpty() && Expected.Note == TEnginePatternNote::NoteCut &&
          Expected.Instrument == 0)
        continue;
      return ::testing::AssertionFailure()
             << "pattern " << Ours << " row " << Row << " channel " << C << ": note " << int(Cell.Note)
             << " instrument " << int(Cell.Instrument) << ", libopenmpt " << int(Expected.Note) << " / "
             << int(Expected.Instrument) << " effect " << int(Expected.Effect);
    }
  return ::testing::AssertionSuccess();
}

} // namespace

int64_t PlayedLength(const std::string& FileBytes, int32_t Instrument, int32_t Rate, size_t MaxFrames) {
  std::vector<float> Left, Right;
  if (!OpenMPTOracle::RenderNote(FileBytes, Instrument, 61, Rate, MaxFrames, Left, Right)) return -1;
  int64_t First = -1, Tail = int64_t(Left.size()) - 1;
  // The search ends at the first non-zero frame, so silence before the note is not counted.
  for (size_t I = 0; I < Left.size() && First < 0; ++I)
    if (Left[I] != 0.0f) First = int64_t(I);
  // Silent output gives 0, distinct from the -1 of a failed rendering.
  if (First < 0) return 0;
  // From where the decay is still well above the output's resolution, back
  // to where the frames stop shrinking by one constant ratio.
  while (Tail > First + 1 && std::fabs(Left[size_t(Tail)]) < 1e-3f) --Tail;
  // The ratio of the last two loud frames stands for the decay; Tail then moves back while the
  // pair before it has the same ratio within 1e-3. Stopping at First + 1 keeps Tail - 2 from
  // falling before First.
  const double Ratio = double(Left[size_t(Tail)]) / Left[size_t(Tail - 1)];
  while (Tail > First + 1 && std::fabs(double(Left[size_t(Tail - 1)]) / Left[size_t(Tail - 2)] - Ratio) < 1e-3) --Tail;
  return Tail - First;
}

void ExpectAgreement(const TEngineTrack& Song, const std::string& FileBytes, const TDifferences& Differences) {
  if (!OpenMPTOracle::Available()) return;
  OpenMPTOracle::TModule Oracle;
  std::string Error;
  // A refusal ends the function here, so nothing below reads a half-filled Oracle.
  ASSERT_TRUE(OpenMPTOracle::Read(FileBytes, Oracle, &Error)) << Error;

  int64_t Notes = 0;
  // libopenmpt names "+++" 65534 and "---" 65535.
  for (int32_t Position = 0; Position < Song.OrderCount; ++Position) {
    const uint16_t Ours = Song.Order->Get(Position);
    // Their list may be shorter only where it stops at our 255 entry; the break reports a missing
    // tail once, not per position.
    if (Position >= int32_t(Oracle.Orders.size())) {
      EXPECT_TRUE(Differences.OrdersStopAtEnd && Ours == 255) << "order " << Position << " only here";
      break;
    }
    const int32_t Theirs = Oracle.Orders[size_t(Position)];
    const int32_t Expected = Ours == 254 ? 65534 : Ours == 255 ? 65535 : Ours;
    // A differing number is accepted if the cells agree. The bound on Theirs keeps the markers
    // 65534 and 65535 from being used as a pattern index.
    if (Theirs != Expected && Differences.RepeatedPatternsCopied && Ours < TEngineTrack::UsablePatterns &&
        Theirs < int32_t(Oracle.Patterns.size())) {
      EXPECT_TRUE(SamePattern(Song, Ours, Oracle, Theirs, Differences, Notes)) << "order " << Position;
      continue;
    }
    EXPECT_EQ(Theirs, Expected) << "order " << Position;
  }

  // Compares patterns under the same number, including ones the order list does not play.
  for (int32_t P = 0; P < Song.PatternCount && P < int32_t(Oracle.Patterns.size()) && P < 240; ++P)
    EXPECT_TRUE(SamePattern(Song, P, Oracle, P, Differences, Notes));
  int32_t LastInstrument = 0;
  // Gaps do not lower the result: with slots 1, 2, 4 and 5 to 12 in use, as in full.mt2, it is 12.
  for (int32_t Slot = 1; Slot < TEngineTrack::SlotCount; ++Slot)
    if (Song.GetInstrument(Slot)) LastInstrument = Slot;
  if (Differences.InstrumentsBySlot) {
    EXPECT_EQ(LastInstrument, Oracle.Instruments);
  } else if (Song.InstrumentMode) {
    EXPECT_EQ(Song.InstrumentCount, Oracle.Instruments);
  }
  int32_t LastSample = 0;
  for (int32_t Slot = 1; Slot < TEngineTrack::SlotCount; ++Slot)
    if (Song.GetSample(Slot)) LastSample = Slot;
  // Only an upper bound, since empty slots are freed here: full.mt2 loses its slot 6, leaving 5 as
  // the highest.
  EXPECT_LE(LastSample, Oracle.Samples);
  // Without this, a song whose patterns were all empty or skipped would pass with nothing
  // compared.
  EXPECT_GT(Notes, 0) << "the song has notes to compare";
}

} // namespace ForeignOracle
