// The MT2, IMF and DMF readers against libopenmpt: order lists, cells and slot counts.
#include "FormatMT2IMFDMFOracle.h"

#include <gtest/gtest.h>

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

TDifferences DMFDifferences() { return {}; }

TDifferences MT2Differences() { return {}; }

void ExpectAgreement(const TEngineTrack& Song, const std::string& FileBytes, const TDifferences& Differences) {
  if (!OpenMPTOracle::Available()) return;
  OpenMPTOracle::TModule Oracle;
  std::string Error;
  ASSERT_TRUE(OpenMPTOracle::Read(FileBytes, Oracle, &Error)) << Error;

  // libopenmpt names "+++" 65534 and "---" 65535.
  for (int32_t Position = 0; Position < Song.OrderCount; ++Position) {
    const uint16_t Ours = Song.Order->Get(Position);
    if (Position >= int32_t(Oracle.Orders.size())) {
      EXPECT_TRUE(Differences.OrdersStopAtEnd && Ours == 255) << "order " << Position << " only here";
      break;
    }
    const int32_t Theirs = Oracle.Orders[size_t(Position)];
    const int32_t Expected = Ours == 254 ? 65534 : Ours == 255 ? 65535 : Ours;
    EXPECT_EQ(Theirs, Expected) << "order " << Position;
  }

  int64_t Notes = 0;
  for (int32_t P = 0; P < Song.PatternCount && P < int32_t(Oracle.Patterns.size()) && P < 240; ++P) {
    const TEnginePattern& Pattern = *Song.Patterns[size_t(P)];
    const OpenMPTOracle::TPattern& Theirs = Oracle.Patterns[size_t(P)];
    if (Pattern.Rows == 0 && Differences.EmptyPatternsGrow) {
      for (const OpenMPTOracle::TCell& Cell : Theirs.Cells) EXPECT_EQ(Cell.Note, 0) << "pattern " << P;
      continue;
    }
    ASSERT_EQ(Pattern.Rows, Theirs.Rows) << "pattern " << P;
    const int32_t Channels = Oracle.Channels - Differences.ExtraOracleChannels;
    for (int32_t Row = 0; Row < Theirs.Rows; ++Row)
      for (int32_t C = 0; C < Channels; ++C) {
        const OpenMPTOracle::TCell& Expected = Theirs.Cells[size_t(Row) * size_t(Oracle.Channels) + size_t(C)];
        const TEnginePatternNote Cell = Pattern.GetNote(Row, C);
        Notes += Cell.Note != 0;
        if (Differences.HighNoteBytesAreNoteOff && Cell.Note > 120 && Expected.Note == 0 &&
            Cell.Instrument == Expected.Instrument)
          continue;
        ASSERT_TRUE(ModuleFixtures::SameNote(Cell.Note, Expected.Note) && Cell.Instrument == Expected.Instrument)
            << "pattern " << P << " row " << Row << " channel " << C << ": note " << int(Cell.Note) << " instrument "
            << int(Cell.Instrument) << ", libopenmpt " << int(Expected.Note) << " / " << int(Expected.Instrument) << " effect "
            << int(Expected.Effect);
      }
  }
  if (Song.InstrumentMode && !Differences.InstrumentsUpToLastUsed)
    EXPECT_EQ(Song.InstrumentCount, Oracle.Instruments);
  int32_t LastSample = 0;
  for (int32_t Slot = 1; Slot < TEngineTrack::SlotCount; ++Slot)
    if (Song.GetSample(Slot)) LastSample = Slot;
  EXPECT_LE(LastSample, Oracle.Samples);
  EXPECT_GT(Notes, 0) << "the song has notes to compare";
}

} // namespace ForeignOracle
