// Tests of saving a song whose patterns are longer than XM and IT hold: the written file plays every row, as this program's readers and libopenmpt read it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ModuleFixtureSupport.h"
#include "OpenMPTOracle.h"
#include "TestSupport.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatIT.h"
#include "song/formats/EngineFormatXM.h"

namespace LongPatternSaveTest {

namespace {

using namespace ModuleFixtures;

// What a cell of the built song holds, and what both formats keep of it.
struct TPlayed {
  uint8_t Note = 0, Instrument = 0, Volume = 0;
  bool operator==(const TPlayed&) const = default;
};

using TRows = std::vector<std::vector<TPlayed>>; // each played row, channel by channel

std::ostream& operator<<(std::ostream& Out, const TPlayed& Cell) {
  return Out << int(Cell.Note) << "/" << int(Cell.Instrument) << "/" << int(Cell.Volume);
}

// An own-type song of 4 channels playing pattern 0 (300 rows, a different
// note, instrument and volume on every row of channel 0 and on some rows of
// the others), then pattern 1 (64 rows), then pattern 0 again.
void BuildSong(TEngineTrack& Song) {
  Song.TrackType = ettOXV;
  Song.SetChannelCount(4);
  TEnginePattern& Long = *Song.Patterns[0];
  Long.Resize(300, 4);
  for (int32_t Row = 0; Row < 300; ++Row)
    for (int32_t Channel = 0; Channel < 4; ++Channel) {
      if (Channel != 0 && (Row + Channel) % 5 != 0) continue;
      TEnginePatternNote Cell;
      Cell.Note = uint8_t(13 + (Row + 7 * Channel) % 96);
      Cell.Instrument = uint8_t(1 + Row / 64);
      Cell.VolumeCommand = 1;
      Cell.Volume = uint8_t((Row + Channel) % 65);
      Long.SetNote(Row, Channel, Cell);
    }
  TEnginePattern& Short = *Song.Patterns[1];
  Short.Resize(64, 4);
  TEnginePatternNote Cell;
  Cell.Note = 61;
  Cell.Instrument = 9;
  Short.SetNote(10, 2, Cell);
  Song.Order->Put(0, 0);
  Song.Order->Put(1, 1);
  Song.Order->Put(2, 0);
  Song.UpdateUsageCounts();
}

TPlayed Played(const TEnginePatternNote& Cell) {
  return {Cell.Note, Cell.Instrument, Cell.VolumeCommand == 1 ? Cell.Volume : uint8_t(0)};
}

// The rows a song plays, through its order list up to the first empty position.
TRows PlayedRows(const TEngineTrack& Song) {
  TRows Rows;
  for (int32_t Position = 0; Position < 256; ++Position) {
    const uint16_t Entry = Song.Order->Get(Position);
    if (Entry == TEnginePatternOrder::Empty) break;
    if (Entry >= TEngineTrack::UsablePatterns) continue;
    const TEnginePattern& Pattern = *Song.Patterns[Entry];
    for (int32_t Row = 0; Row < Pattern.Rows; ++Row) {
      Rows.emplace_back();
      for (int32_t Channel = 0; Channel < Song.ChannelCount; ++Channel)
        Rows.back().push_back(Played(Pattern.GetNote(Row, Channel)));
    }
  }
  return Rows;
}

// The same as libopenmpt reads a file (volume-column command 1 is "volume" there too).
TRows PlayedRows(const OpenMPTOracle::TModule& Module) {
  TRows Rows;
  for (int32_t Order : Module.Orders) {
    const int32_t Entry = Order & 0xFF;
    if (Entry == 254) continue;
    if (Entry == 255 || Entry >= int32_t(Module.Patterns.size())) break;
    const OpenMPTOracle::TPattern& Pattern = Module.Patterns[size_t(Entry)];
    for (int32_t Row = 0; Row < Pattern.Rows; ++Row) {
      Rows.emplace_back();
      for (int32_t Channel = 0; Channel < Module.Channels; ++Channel) {
        const OpenMPTOracle::TCell& Cell = Pattern.Cells[size_t(Row) * size_t(Module.Channels) + size_t(Channel)];
        Rows.back().push_back({Cell.Note, Cell.Instrument, Cell.VolumeEffect == 1 ? Cell.Volume : uint8_t(0)});
      }
    }
  }
  return Rows;
}

// Where two row lists first differ.
::testing::AssertionResult SameRows(const TRows& Expected, const TRows& Got) {
  for (size_t Row = 0; Row < Expected.size() && Row < Got.size(); ++Row)
    if (Expected[Row] != Got[Row]) {
      auto Fail = ::testing::AssertionFailure() << "played row " << Row << ":";
      for (size_t C = 0; C < Expected[Row].size() && C < Got[Row].size(); ++C) {
        Fail << " " << Expected[Row][C];
        if (Expected[Row][C] != Got[Row][C]) Fail << " (got " << Got[Row][C] << ")";
      }
      return Fail;
    }
  if (Expected.size() != Got.size())
    return ::testing::AssertionFailure() << Got.size() << " rows played, expected " << Expected.size();
  return ::testing::AssertionSuccess();
}

struct TFormat {
  const char* Name;
  bool (*Save)(TEngineTrack&, TQuvaStream&);
  bool (*Load)(TEngineTrack&, TQuvaStream&);
};

const TFormat Formats[] = {{"xm", &SaveXM, &LoadXM}, {"it", &SaveIT, &LoadIT}};

// Saving cuts the 300-row pattern into pieces of at most 256 rows in the
// order list: the song in memory, the file read back and libopenmpt's
// reading of the file all play the rows the song played before.
TEST(LongPatternSave, EveryRowIsWrittenAndReadBack) {
  TEngineTrack Original;
  BuildSong(Original);
  const TRows Before = PlayedRows(Original);
  ASSERT_EQ(Before.size(), 664u);

  std::vector<Bytes> Files;
  for (const TFormat& Format : Formats) {
    SCOPED_TRACE(Format.Name);
    TEngineTrack Song;
    BuildSong(Song);
    Files.push_back(SaveWith(Format.Save, Song));
    EXPECT_TRUE(SameRows(Before, PlayedRows(Song))) << "the song in memory after saving";
    TEngineTrack Again;
    ASSERT_TRUE(LoadWith(Format.Load, Again, Files.back()));
    EXPECT_TRUE(SameRows(Before, PlayedRows(Again)));
    for (int32_t Number = 0; Number < Again.PatternCount; ++Number)
      EXPECT_LE(Again.Patterns[Number]->Rows, 256) << Number;
  }

  OMBRI_REQUIRE_ORACLE(OpenMPTOracle::Available());
  for (size_t I = 0; I < Files.size(); ++I) {
    SCOPED_TRACE(Formats[I].Name);
    OpenMPTOracle::TModule Module;
    std::string Error;
    ASSERT_TRUE(OpenMPTOracle::Read(std::string(Files[I].begin(), Files[I].end()), Module, &Error)) << Error;
    EXPECT_EQ(Module.Type, Formats[I].Name);
    EXPECT_TRUE(SameRows(Before, PlayedRows(Module)));
  }
}

} // namespace

}  // namespace LongPatternSaveTest
