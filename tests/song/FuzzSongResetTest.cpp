// The fuzz targets' reused song: after any load and FuzzSong::Reset it is a newly created song again, and the next load into it gives what a load into a new song gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "MIDIImportBuilder.h"
#include "RichSong.h"
#include "SongEquality.h"
#include "TestSupport.h"
#include "foundation/QuvaStream.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatIT.h"
#include "song/formats/EngineFormatOXVF.h"
#include "song/formats/EngineLoad.h"
#include "tests/fuzz/FuzzSong.h"

namespace FuzzSongResetTest {

namespace {

struct TInput {
  std::string Name;
  std::string Bytes;
};

std::string Saved(bool (*Writer)(TEngineTrack&, TQuvaStream&), TEngineTrack& Song) {
  TQuvaStream Stream;
  EXPECT_TRUE(Writer(Song, Stream));
  return Stream.GetAsString();
}

// Files that leave behind what Clear keeps on purpose: macros, highlights,
// pattern packing, pattern 240; and the built modules of every reader.
std::vector<TInput> Inputs() {
  std::vector<TInput> Result;
  {
    TEngineTrack Song;
    RichSong::BuildRichSong(Song, 1);
    Result.push_back({"rich own-format song", Saved(&SaveOXVF, Song)});
  }
  {
    TEngineTrack Song;
    Song.NewSong(ettIT);
    Song.SetMIDIMacro(0, "F0F001");
    Song.EmbeddedMIDIConfiguration = true;
    Song.HighlightBeat = 3;
    Song.HighlightMeasure = 12;
    Result.push_back({"IT with its own macros", Saved(&SaveIT, Song)});
    // Cut inside its patterns: refused, after the reader has set the macros.
    const std::string Whole = Result.back().Bytes;
    Result.push_back({"IT cut after its macros", Whole.substr(0, Whole.size() - 40)});
  }
  Result.push_back({"nothing any reader takes", std::string(10, '\x7F')});
  {
    // A note far on: the import fills every pattern up to the last object.
    using namespace MIDIImportBuilder;
    const std::string Track = TTrack().On(0, 0, 60).Off(61440, 0, 60).Chunk();
    Result.push_back({"MIDI file up to pattern 240", Header(0, 1, 96) + Track});
  }
  for (const char* Name : {"full.mt2", "old.mt2", "edge7.dmf", "edge8.dmf"})
    Result.push_back({Name, TestSupport::ReadFileBytes(TestSupport::TestDataDir() + "/modules/" + Name)});
  // One real module of each common type, when the fixtures are there.
  const std::string Fixtures = TestSupport::FixturesDir();
  if (!Fixtures.empty()) {
    for (const char* Extension : {".it", ".xm", ".s3m", ".mod", ".mid"}) {
      std::vector<std::string> Found;
      for (const auto& Entry : std::filesystem::recursive_directory_iterator(Fixtures))
        if (Entry.is_regular_file() && Entry.path().extension() == Extension && Entry.file_size() < (1u << 20))
          Found.push_back(Entry.path().string());
      if (Found.empty()) continue;
      std::sort(Found.begin(), Found.end());
      Result.push_back({Found.front(), TestSupport::ReadFileBytes(Found.front())});
    }
  }
  return Result;
}

bool Load(TEngineTrack& Song, const std::string& Bytes, bool MainSong) {
  Song.IsMainSong = MainSong;
  TQuvaStream Stream;
  Stream.SetAsString(Bytes);
  return LoadFromStream(Song, Stream);
}

// What a reader or writer can see of a song beyond what the own format keeps.
::testing::AssertionResult SameSong(const TEngineTrack& Expected, const TEngineTrack& Actual) {
  if (::testing::AssertionResult Stored = SongEquality::SameSong(Expected, Actual); !Stored) return Stored;
  if (!(Expected.PlayState() == Actual.PlayState())) return ::testing::AssertionFailure() << "play state differs";
  if (!(Expected.MIDIConfiguration == Actual.MIDIConfiguration))
    return ::testing::AssertionFailure() << "MIDI macros differ";
  const TEnginePattern& A = *Expected.Patterns[TEngineTrack::PatternObjects - 1];
  const TEnginePattern& B = *Actual.Patterns[TEngineTrack::PatternObjects - 1];
  if (A.Rows != B.Rows || A.Channels != B.Channels || A.Name != B.Name || A.IsEmpty() != B.IsEmpty())
    return ::testing::AssertionFailure() << "pattern 240 differs";
  for (const auto& [What, Left, Right] : std::vector<std::tuple<const char*, int64_t, int64_t>>{
           {"highlight beat", Expected.HighlightBeat, Actual.HighlightBeat},
           {"highlight measure", Expected.HighlightMeasure, Actual.HighlightMeasure},
           {"packed patterns", Expected.PatternsPacked, Actual.PatternsPacked},
           {"pattern compression", Expected.PatternCompression, Actual.PatternCompression},
           {"main song", Expected.IsMainSong, Actual.IsMainSong},
           {"modified", Expected.Modified, Actual.Modified},
           {"mixing rate", Expected.MixingRate, Actual.MixingRate},
           {"voices", Expected.VoiceCount, Actual.VoiceCount},
           {"background channels", Expected.BackgroundChannelCount, Actual.BackgroundChannelCount},
           {"auxiliary channels", Expected.AuxChannelCount, Actual.AuxChannelCount},
           {"MIDI import grid", Expected.MIDIImportRowsPerBeat, Actual.MIDIImportRowsPerBeat},
           {"MIDI import conversion", Expected.MIDIImportFullConvert, Actual.MIDIImportFullConvert},
       })
    if (Left != Right) return ::testing::AssertionFailure() << What << ": " << Left << " against " << Right;
  return ::testing::AssertionSuccess();
}

TEST(FuzzSongReset, AReusedSongIsANewSongAgainAndLoadsLikeOne) {
  const std::vector<TInput> All = Inputs();
  const TEngineTrack Fresh;
  TEngineTrack Reused;
  for (size_t I = 0; I < All.size(); ++I) {
    SCOPED_TRACE(All[I].Name);
    // Every load follows the others' in the reused song.
    TEngineTrack New;
    const bool Loaded = Load(New, All[I].Bytes, I % 2 != 0);
    EXPECT_EQ(Load(Reused, All[I].Bytes, I % 2 != 0), Loaded);
    // The comparison covers the slots and patterns up to the counts a writer uses.
    New.UpdateUsageCounts();
    Reused.UpdateUsageCounts();
    EXPECT_TRUE(SameSong(New, Reused));
    FuzzSong::Reset(Reused);
    EXPECT_TRUE(SameSong(Fresh, Reused));
  }
}

TEST(FuzzSongReset, TheInputStreamHoldsEachInputAsANewStreamWould) {
  // Longer, shorter, equal, empty and longer again: every stream reads as one
  // that was only given the input, and is zero past it up to its capacity.
  std::vector<std::string> Sequence;
  for (const size_t Length : {70000u, 100u, 100u, 65536u, 0u, 3u, 200000u, 1u})
    Sequence.push_back(std::string(Length, char('a' + Length % 23)));
  for (const std::string& Input : Sequence) {
    SCOPED_TRACE(Input.size());
    TQuvaStream& Stream = FuzzSong::InputStream(reinterpret_cast<const uint8_t*>(Input.data()), Input.size(), 1);
    ASSERT_EQ(Stream.GetSize(), int32_t(Input.size()));
    EXPECT_EQ(Stream.GetPosition(), 0);
    ASSERT_GE(Stream.GetCapacity(), Stream.GetSize());
    if (Stream.GetCapacity() == 0) continue;
    const std::string Held(reinterpret_cast<const char*>(Stream.GetData()), size_t(Stream.GetCapacity()));
    EXPECT_EQ(Held.substr(0, Input.size()), Input);
    EXPECT_EQ(Held.find_first_not_of('\0', Input.size()), std::string::npos);
  }
}

} // namespace

}  // namespace FuzzSongResetTest
