// Every broken file of the crash corpus, and every packed module, through the load dispatcher and the recogniser: each loads into a sane song or fails cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "foundation/QuvaStream.h"
#include "playback/EngineChannel.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineLoad.h"
#include "song/formats/FormatChecker.h"

namespace MalformedFilesTest {

namespace {

// Each file's bytes reach Check as a string. Check loads them into a fresh song and picks one of
// two fault lists by the outcome: LoadedSongFaults for an accepted file, FailedSongFaults for a
// refused one. Both return text that is empty when nothing is wrong, so one expectation reports
// all the faults found. Check then runs GetModuleInfo over a second stream of the same bytes and
// returns both results. The first test holds them against the table from Expectations and the
// exceptions in RefusedByOurRules, the second demands refusal.
struct TBytes : TQuvaStream {
  explicit TBytes(const std::string& Bytes) { SetAsString(Bytes); }
};

// What every song that LoadFromStream accepted must look like; empty when it does.
std::string LoadedSongFaults(const TEngineTrack& Song) {
  std::ostringstream Faults;
  if (Song.TrackType == ettNone) Faults << "no type; ";
  // The clamp keeps a wild OrderCount from driving Get past the order table; a negative count
  // simply means no positions to look at.
  const int32_t Positions = std::clamp(Song.OrderCount, 0, TEnginePatternOrder::EntryCount);
  for (int32_t Position = 0; Position < Positions; ++Position) {
    const uint16_t Entry = Song.Order->Get(Position);
    // Entries from UsablePatterns up are skipped. That test has to come first, because the entry
    // is then used as an index into Patterns.
    if (Entry < TEngineTrack::UsablePatterns && Song.Patterns[Entry]->Rows <= 0)
      Faults << "order " << Position << " names pattern " << Entry << " without rows; ";
  }
  if (int32_t(Song.ChannelSettings.size()) != Song.ChannelCount ||
      int32_t(Song.PatternChannels.size()) != Song.ChannelCount)
    Faults << "channel arrays differ from the channel count; ";
  for (const TEngineChannelSettings& S : Song.ChannelSettings)
    if (S.Volume < 0 || S.Volume > 64 || S.Panning < 0 || S.Panning > 256) {
      Faults << "channel settings out of range; ";
      break;
    }
  if (Song.MixingVolume < 0 || Song.MixingVolume > 128) Faults << "mixing volume " << Song.MixingVolume << "; ";
  if (Song.InitialTempo < 1) Faults << "tempo " << Song.InitialTempo << "; ";
  // Zero passes whatever the order holds. Another restart position must lie in 1 to 255 and lead
  // to a usable pattern; the range is tested first so that Get sees only positions inside it.
  if (Song.RestartPosition < 0 || Song.RestartPosition > 255 ||
      Song.Order->Get(Song.RestartPosition) >= TEngineTrack::UsablePatterns)
    if (Song.RestartPosition != 0) Faults << "restart position " << Song.RestartPosition << "; ";
  // LoopEnd is exclusive: with a Length of 100 an end of 100 passes and 101 is a fault.
  for (int32_t Slot = 0; Slot < TEngineTrack::SlotCount - 1; ++Slot)
    if (const TEngineSample* S = Song.GetSample(Slot); S && S->Loop && (S->LoopEnd > S->Length || S->LoopStart > S->LoopEnd))
      Faults << "sample " << Slot << " loop outside its data; ";
  if (Song.Modified) Faults << "modified; ";
  return Faults.str();
}

// A refused load must leave the song looking empty, with nothing of a half-read file in it. The
// slot search stops at the first filled slot, which is enough to fail.
std::string FailedSongFaults(const TEngineTrack& Song) {
  std::ostringstream Faults;
  if (Song.TrackType != ettNone) Faults << "has a type; ";
  if (Song.EffectNotation != 1) Faults << "notation " << int(Song.EffectNotation) << "; ";
  if (!Song.Name.empty()) Faults << "name \"" << Song.Name << "\"; ";
  for (int32_t Slot = 1; Slot < TEngineTrack::SlotCount; ++Slot)
    if (Song.GetSample(Slot) || Song.GetInstrument(Slot)) {
      Faults << "slot " << Slot << " filled; ";
      break;
    }
  return Faults.str();
}

// Kind is the number GetModuleInfo wrote; 0 stands for a file it did not recognise.
struct TOutcome {
  bool Loaded = false;
  uint8_t Kind = 0;
};

TOutcome Check(const std::string& Label, const std::string& Bytes) {
  TOutcome Out;
  TEngineTrack Song;
  {
    // The stream ends with this block, so the song is inspected after its source is gone.
    TBytes Stream(Bytes);
    Out.Loaded = LoadFromStream(Song, Stream);
  }
  const std::string Faults = Out.Loaded ? LoadedSongFaults(Song) : FailedSongFaults(Song);
  EXPECT_EQ(Faults, "") << Label << (Out.Loaded ? " (loaded)" : " (refused)");

  TBytes Stream(Bytes);
  // Both start non-empty so that the check for kind 0 proves the recogniser cleared them, not just
  // that it left them alone.
  std::string Text = "x", Title = "x";
  FormatChecker::GetModuleInfo(Stream, Out.Kind, Text, Title);
  static const std::set<int> Kinds = {0, 1, 2, 3, 4, 5, 6, 8, 11, 13, 14};
  EXPECT_TRUE(Kinds.count(Out.Kind)) << Label << " kind " << int(Out.Kind);
  if (Out.Kind == 0) {
    EXPECT_TRUE(Text.empty() && Title.empty()) << Label;
  }
  // Recognising a file must leave the stream's length as it was.
  EXPECT_EQ(Stream.GetSize(), int32_t(Bytes.size())) << Label;
  return Out;
}

// The cast to unsigned char matters: tolower is undefined for the negative values that bytes above
// 127 have where char is signed.
std::string Lower(std::string S) {
  for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

// The expectation column of the crash corpus' table, by file.
std::map<std::string, std::string> Expectations() {
  std::map<std::string, std::string> Result;
  std::istringstream In(TestSupport::ReadFileBytes(TestSupport::FixturesDir() +
                                                   "/expected/malformed-expectations.tsv"));
  std::string Line;
  // The first line holds the column titles and is dropped.
  std::getline(In, Line);
  while (std::getline(In, Line)) {
    const size_t First = Line.find('\t');
    const size_t Second = Line.find('\t', First + 1);
    const size_t Third = Line.find('\t', Second + 1);
    if (Third == std::string::npos) continue;
    // The key is the first column and the value the third. For the fields a, b, c, d the tabs
    // stand at 1, 3 and 5, so the value is the one character at 4, "c".
    Result[Line.substr(0, First)] = Line.substr(Second + 1, Third - Second - 1);
  }
  return Result;
}

// Files of these formats that a careful reader keeps but that the rules of
// our readers refuse, each with the rule.
const std::map<std::string, const char*> RefusedByOurRules = {
    {"malformed/play_hmn_bad_loop_index.mod", "id FEST is no MOD id, and the size is not the 15-sample form's"},
    {"malformed/play_hmn_bad_megaarp.mod", "id FEST is no MOD id, and the size is not the 15-sample form's"},
    {"malformed/load_chip_shift_base_finetune.mod", "a Chiptracker file: no id, not the 15-sample size"},
    {"malformed/play_mod_bad_invloop.mod", "its sample lengths pass the end of the file: not the exact size"},
    {"malformed/play_stm_bad_note_toneporta.stm", "its only pattern is cut short"},
};

TEST(MalformedFilesTest, EveryBrokenFileLoadsOrFailsCleanly) {
  OMBRI_REQUIRE_FIXTURES();
  const std::string Root = TestSupport::FixturesDir();
  const std::map<std::string, std::string> Expected = Expectations();
  int32_t Files = 0;
  std::vector<std::string> Compared;
  for (const auto& Entry : std::filesystem::directory_iterator(Root + "/malformed")) {
    if (!Entry.is_regular_file()) continue;
    ++Files;
    // The prefix makes the name match the keys of the table and of RefusedByOurRules.
    const std::string Relative = "malformed/" + Entry.path().filename().string();
    const TOutcome Out = Check(Relative, TestSupport::ReadFileBytes(Entry.path().string()));

    // Broken files of the formats read here whose table entry says a careful
    // reader keeps them: the song survives. (Files it says a careful reader
    // rejects may load here; the rule is only that nothing breaks.)
    const std::string Name = Lower(Entry.path().filename().string());
    static const char* const Extensions[] = {".mod", ".s3m", ".669", ".stm", ".mtm", ".okt"};
    const bool OurFormat = std::any_of(std::begin(Extensions), std::end(Extensions),
                                       [&](const char* E) { return Name.ends_with(E); });
    const auto It = Expected.find(Relative);
    if (OurFormat && It != Expected.end() && It->second.starts_with("loads")) {
      Compared.push_back(Relative);
      const auto Refused = RefusedByOurRules.find(Relative);
      // This works both ways: a file listed in RefusedByOurRules that starts to load fails here
      // too, so its entry must then be removed.
      EXPECT_EQ(Out.Loaded, Refused == RefusedByOurRules.end())
          << Relative << ": " << It->second << (Refused == RefusedByOurRules.end() ? "" : Refused->second);
    }
  }
  // Catches a file added without a table row, or a row whose file is gone.
  EXPECT_EQ(Files, int32_t(Expected.size()));
  // Pins how many files were really compared. Without it, a table whose wording no longer starts
  // with "loads" would let the loop pass without testing anything.
  EXPECT_EQ(Compared.size(), 9u);
}

TEST(MalformedFilesTest, PackedModulesAreRefusedCleanly) {
  OMBRI_REQUIRE_FIXTURES();
  int32_t Files = 0;
  for (const auto& Entry :
       std::filesystem::directory_iterator(TestSupport::FixturesDir() + "/modules/packed")) {
    if (!Entry.is_regular_file()) continue;
    ++Files;
    const TOutcome Out = Check(Entry.path().filename().string(), TestSupport::ReadFileBytes(Entry.path().string()));
    EXPECT_FALSE(Out.Loaded) << Entry.path().filename();
    // Kind 0 also makes Check demand an empty text and title.
    EXPECT_EQ(Out.Kind, 0) << Entry.path().filename();
  }
  // An empty directory would otherwise pass, as the loop would never run.
  EXPECT_GT(Files, 0);
}

} // namespace

}  // namespace MalformedFilesTest
