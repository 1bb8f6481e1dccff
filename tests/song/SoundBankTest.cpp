// The sound bank reader: the SoundFont fixtures against their published counts and an independent chunk walk, and built DLS, RMID, XDLS and SoundFont files for the edge cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "SoundBankBuilder.h"
#include "TestSupport.h"
#include "foundation/QuvaStream.h"
#include "song/EngineSoundBank.h"

namespace SoundBankTest {

namespace {

using namespace SoundBankBuilder;

// Writing leaves the position at the end, so the stream is set back to 0 for the reader that
// follows.
void Fill(TQuvaStream& S, const std::string& Bytes) {
  S.Write(Bytes.data(), int32_t(Bytes.size()));
  S.Seek(0);
}

bool Load(TEngineInstrumentBank& Bank, const std::string& Bytes) {
  TQuvaStream S;
  Fill(S, Bytes);
  return Bank.LoadFromStream(S);
}

// Runs only the format check, which is static and needs no bank. Comparing it with Load shows
// where the two give different answers about the same bytes.
bool Check(const std::string& Bytes) {
  TQuvaStream S;
  Fill(S, Bytes);
  return TEngineInstrumentBank::CheckFormat(S);
}

// ---------------------------------------------------------------------------
// The fixtures

struct TBankFacts {
  std::string Name;
  // These stay 0 when the line lacks the matching text, so a changed wording in the table shows up
  // as a failed comparison.
  int64_t Presets = 0, Samples = 0, SampleBytes = 0;
  // Bank numbers as a SoundFont writes them, with 128 standing for the drum kits.
  std::set<uint32_t> Banks;
};

// Reads the table of expected facts into a map from file path to facts. The path is the text
// before the first tab; the rest is searched with patterns, so the order of the facts does not
// matter. A table that cannot be opened gives an empty map.
std::map<std::string, TBankFacts> ReadBankFacts() {
  std::map<std::string, TBankFacts> Result;
  std::ifstream In(TestSupport::FixturesDir() + "/expected/bank-facts.tsv");
  std::string Line;
  // The first line holds the column titles and is dropped.
  std::getline(In, Line);
  const std::regex Name("name \"([^\"]*)\""), Presets("presets (\\d+) \\(banks ([0-9,]+)\\)"),
      Samples("; samples (\\d+)"), Bytes("smpl bytes (\\d+)");
  while (std::getline(In, Line)) {
    const std::string File = Line.substr(0, Line.find('\t'));
    TBankFacts F;
    std::smatch M;
    if (std::regex_search(Line, M, Name)) F.Name = M[1];
    // A text such as "presets 3 (banks 0,128)" gives the count 3 and the set {0, 128}. M refers to
    // characters inside Line, and the bank list is copied into its own stream before M is used for
    // the next search.
    if (std::regex_search(Line, M, Presets)) {
      F.Presets = std::stoll(M[1]);
      std::stringstream List(M[2]);
      for (std::string B; std::getline(List, B, ',');) F.Banks.insert(uint32_t(std::stoul(B)));
    }
    if (std::regex_search(Line, M, Samples)) F.Samples = std::stoll(M[1]);
    if (std::regex_search(Line, M, Bytes)) F.SampleBytes = std::stoll(M[1]);
    Result[File] = F;
  }
  return Result;
}

TEST(SoundBankFixtures, LoadWithThePublishedCounts) {
  OMBRI_REQUIRE_FIXTURES();
  const auto Facts = ReadBankFacts();
  // An empty map would let the loop below pass without testing a single bank.
  ASSERT_EQ(Facts.size(), 3u);
  for (const auto& [File, F] : Facts) {
    SCOPED_TRACE(File);
    TQuvaFileStream Stream(TestSupport::FixturesDir() + "/" + File);
    // Nothing rewinds the stream between the check and the load, so the check has to leave it in a
    // state from which loading works.
    ASSERT_TRUE(TEngineInstrumentBank::CheckFormat(Stream));
    TEngineInstrumentBank Bank;
    ASSERT_TRUE(Bank.LoadFromStream(Stream));
    EXPECT_EQ(Bank.Kind, TEngineInstrumentBank::ebkSoundFont2);
    EXPECT_EQ(Bank.InfoTexts[0], F.Name);
    EXPECT_EQ(int64_t(Bank.Presets.size()), F.Presets);
    EXPECT_EQ(int64_t(Bank.SampleHeaders.size()), F.Samples + 1); // with the terminal record
    EXPECT_EQ(Bank.SampleDataSize, F.SampleBytes);
    std::set<uint32_t> Banks;
    // A kit is entered as 128, since the table lists kits under that number, while melodic presets
    // enter their own bank number.
    for (const auto& P : Bank.Presets) Banks.insert(P.IsDrumKit() ? 128 : P.BankNumber());
    EXPECT_EQ(Banks, F.Banks);
  }
}

// The regions of every preset and the bytes of every sample, against the
// chunk walk of tests/fixtures/banks/sf2_walk.py.
TEST(SoundBankFixtures, RegionsAndSampleBytesMatchAnIndependentChunkWalk) {
  OMBRI_REQUIRE_FIXTURES();
  OMBRI_REQUIRE_ORACLE(TestSupport::HaveTool("python3"));
  // One run of the walk over the three banks.
  const char* const Names[] = {"basic.sf2", "VintageDreamsWaves-v2.sf2", "TimGM6mb.sf2"};
  // The paths are put in single quotes so that the shell takes a path with spaces as one argument.
  std::string Command = "python3 '" + TestSupport::TestDataDir() + "/banks/sf2_walk.py'";
  for (const char* Name : Names) Command += " '" + TestSupport::FixturesDir() + "/banks/" + Name + "'";
  FILE* Pipe = popen(Command.c_str(), "r");
  ASSERT_NE(Pipe, nullptr);
  std::string All;
  char Buffer[65536];
  // The pipe is read to its end before pclose. Otherwise the script could block on a full pipe or
  // end with an error. A read of 0 bytes ends the loop.
  for (size_t Got; (Got = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0;) All.append(Buffer, Got);
  ASSERT_EQ(pclose(Pipe), 0);
  std::map<std::string, std::string> Walks; // path -> its lines
  {
    std::istringstream Lines(All);
    // Points to the text of the bank whose lines are being read. Adding further entries to a
    // std::map does not move the existing ones, so the pointer stays valid; lines ahead of the
    // first "file " line are dropped.
    std::string* Current = nullptr;
    for (std::string L; std::getline(Lines, L);) {
      if (L.rfind("file ", 0) == 0)
        Current = &Walks[L.substr(5)];
      else if (Current)
        *Current += L + "\n";
    }
  }
  for (const char* Name : Names) {
    SCOPED_TRACE(Name);
    const std::string Path = TestSupport::FixturesDir() + "/banks/" + Name;
    // Checked before the lookup below, because operator[] would add an empty entry for a path that
    // the script did not report, and the comparison would then run on no lines.
    ASSERT_TRUE(Walks.count(Path));
    const std::string& Output = Walks[Path];

    TQuvaFileStream Stream(Path);
    TEngineInstrumentBank Bank;
    ASSERT_TRUE(Bank.LoadFromStream(Stream));
    const std::string File = TestSupport::ReadFileBytes(Path);

    std::map<uint32_t, std::pair<int64_t, int64_t>> SampleAt; // header index -> offset, length
    std::istringstream Lines(Output);
    int32_t PresetLines = 0;
    // The output is read word by word. A line starting with "sample" has three numbers, index,
    // offset and length; a line of another kind is taken as a preset with index, bank, program and
    // region count. A new kind of line in the script needs a branch of its own here.
    for (std::string Kind; Lines >> Kind;) {
      if (Kind == "sample") {
        uint32_t Index;
        int64_t Offset, Length;
        Lines >> Index >> Offset >> Length;
        SampleAt[Index] = {Offset, Length};
      } else {
        uint32_t Index, BankNumber, Program, Regions;
        Lines >> Index >> BankNumber >> Program >> Regions;
        ASSERT_LT(Index, Bank.Presets.size());
        const auto& P = Bank.Presets[Index];
        EXPECT_EQ(P.Program, Program);
        // The walk gives the bank number from the file, where 128 and above means a kit. The
        // loaded preset keeps this as a separate property.
        EXPECT_EQ(P.IsDrumKit(), BankNumber >= 128);
        EXPECT_EQ(P.RegionCount, Regions) << "preset " << Index;
        ++PresetLines;
      }
    }
    // The loop checks only the presets that the walk lists. The equal count shows that the loader
    // has no more than those.
    EXPECT_EQ(PresetLines, int32_t(Bank.Presets.size()));

    // Every wave a region refers to extracts as the bytes the walk found.
    std::set<uint32_t> Checked;
    for (size_t P = 0; P < Bank.Presets.size(); ++P) {
      for (uint32_t R = 0; R < Bank.Presets[P].RegionCount; ++R) {
        const uint32_t Wave = Bank.Presets[P].Regions[R].Wave;
        // Wave numbers count from 1 and 0 means that the region has none. Regions often share a
        // wave, and insert reports false for one seen before, so its bytes are compared only once.
        if (Wave == 0 || !Checked.insert(Wave).second) continue;
        ASSERT_TRUE(SampleAt.count(Wave - 1)) << "wave " << Wave;
        // Wave N belongs to sample header N - 1, the index the walk prints.
        const auto [Offset, Length] = SampleAt[Wave - 1];
        TQuvaStream Out;
        ASSERT_TRUE(Bank.ExtractWave(int32_t(P), int32_t(R), Out));
        // The equal length must be certain before memcmp, which would otherwise read past the end
        // of the extracted data.
        ASSERT_EQ(Out.GetSize(), Length);
        EXPECT_EQ(0, std::memcmp(Out.GetData(), File.data() + Offset, size_t(Length))) << "wave " << Wave;
      }
    }
    // Guards against a bank whose regions all lost their waves, for which the loops above would
    // compare nothing.
    EXPECT_FALSE(Checked.empty());
  }
}

// ---------------------------------------------------------------------------
// Built DLS files

TDLSWave TestWave(size_t Frames = 64) {
  // No "wsmp" is asked for here, so tuning and loops in these tests come from the regions.
  TDLSWave W;
  W.Frames = Ramp(Frames);
  return W;
}

// Loads a bank with a melodic instrument and a drum kit, because the two keep their articulation
// in different places: the melodic one on the preset, the kit on each region. The waves are then
// extracted through preset and region indices.
TEST(SoundBankDLS, ReadsInstrumentsRegionsArticulationAndWaves) {
  TDLSInstrument Piano;
  Piano.Program = 5;
  Piano.Bank = 0x0102; // MSB 1, LSB 2
  Piano.Name = "Test Piano";
  TDLSRegion Low, High;
  Low.KeyLow = 0, Low.KeyHigh = 59, Low.Wave = 0;
  Low.Wsmp = true, Low.Unity = 48, Low.Fine = -7, Low.LoopStart = 4, Low.LoopLength = 16;
  Low.KeyGroup = 3, Low.SelfNonExclusive = true;
  High.KeyLow = 60, High.KeyHigh = 127, High.Wave = 1;
  Piano.Regions = {Low, High};
  // Sustain is in tenths of a percent with 16 fraction bits, so 65536000 = 1000 x 65536 is 100
  // percent. Pan has 512000 to a step around the centre 128, so -64 steps give 64.
  Piano.Art = {{0x020A, 65536000}, {0x0004, -64 * 512000}};
  TDLSInstrument Kit;
  Kit.Drum = true;
  Kit.Program = 0;
  TDLSRegion Snare;
  Snare.KeyLow = Snare.KeyHigh = 38, Snare.Wave = 1;
  Snare.Art = {{0x020A, 32768000}};
  Kit.Regions = {Snare};
  const std::string File = DLS({Piano, Kit}, {TestWave(), TestWave(100)});

  EXPECT_TRUE(Check(File));
  TEngineInstrumentBank Bank;
  ASSERT_TRUE(Load(Bank, File));
  EXPECT_EQ(Bank.Kind, TEngineInstrumentBank::ebkDLS);
  EXPECT_EQ(Bank.InfoTexts[0], "Test bank");
  ASSERT_EQ(Bank.Presets.size(), 2u);
  const auto& P = Bank.Presets[0];
  EXPECT_EQ(P.Name, "Test Piano");
  EXPECT_EQ(P.Program, 5u);
  EXPECT_EQ(P.BankNumber(), 1u * 128 + 2);
  EXPECT_FALSE(P.IsDrumKit());
  ASSERT_EQ(P.RegionCount, 2u);
  EXPECT_EQ(P.Regions[0].KeyHigh, 59);
  // Index 0 in the wave pool is stored as 1, since 0 is kept for a region without a wave.
  EXPECT_EQ(P.Regions[0].Wave, 1);
  EXPECT_EQ(P.Regions[0].UnityNote, 48);
  EXPECT_EQ(P.Regions[0].FineTune, -7);
  // 256 is the factor for unchanged volume.
  EXPECT_EQ(P.Regions[0].Gain, 256);
  // The low four bits carry the key group, 3 here, and the higher bits are flags.
  EXPECT_EQ(P.Regions[0].Flags, 0x10 | 0x40 | 0x80 | 3);
  EXPECT_EQ(P.Regions[0].LoopStart, 4u);
  // The file gives start 4 and length 16; the region keeps the end, 4 + 16 = 20.
  EXPECT_EQ(P.Regions[0].LoopEnd, 20u);
  EXPECT_EQ(P.Regions[1].KeyLow, 60);
  EXPECT_EQ(P.Regions[1].Wave, 2);
  const auto* Art = Bank.GetArticulation(P.Articulation);
  ASSERT_NE(Art, nullptr);
  EXPECT_EQ(Art->Sustain, 128); // 100 percent
  EXPECT_EQ(Art->Panning, 64);
  // A drum kit's articulation belongs to its region.
  const auto& K = Bank.Presets[1];
  EXPECT_TRUE(K.IsDrumKit());
  // 0 means no articulation, which is right for a kit as a whole.
  EXPECT_EQ(K.Articulation, 0u);
  const auto* KitArt = Bank.GetArticulation(K.Regions[0].Articulation);
  ASSERT_NE(KitArt, nullptr);
  EXPECT_EQ(KitArt->Sustain, 64);

  ASSERT_EQ(Bank.WaveOffsets.size(), 2u);
  TQuvaStream Wave;
  ASSERT_TRUE(Bank.ExtractWave(0, 1, Wave));
  // For a DLS bank the extracted wave is the complete wave list with its chunk headers, not only
  // the sample data, so it is compared with what the builder writes for the same wave.
  const std::string Expected = WaveList(TestWave(100));
  ASSERT_EQ(Wave.GetSize(), int32_t(Expected.size()));
  EXPECT_EQ(0, std::memcmp(Wave.GetData(), Expected.data(), Expected.size()));
  EXPECT_FALSE(Bank.ExtractWave(0, 2, Wave)); // no such region
  EXPECT_FALSE(Bank.ExtractWave(2, 0, Wave)); // no such preset
}

// The articulation connections, one table row per destination and scale.
TEST(SoundBankDLS, ArticulationConnections) {
  struct TCase {
    const char* What;
    TConnection Block;
    // Times are in ticks of 20 ms. The values a row does not aim at keep their defaults, 0 for the
    // times and 128 for sustain and panning, which also shows that a connection changes nothing
    // else.
    int32_t Attack, Decay, Release, Sustain, Panning;
  };
  // Times are given in time cents with 16 fraction bits, where 1200 cents double the time. For the
  // release, 78643200 = 1200 x 65536 means 2 s or 100 ticks; for the attack, 100000 less the shift
  // of 78743200 is -1200 cents, which is 0.5 s or 25 ticks.
  const TCase Cases[] = {
      {"sustain 100 percent", {0x020A, 65536000}, 0, 0, 0, 128, 128},
      {"sustain 50 percent", {0x020A, 32768000}, 0, 0, 0, 64, 128},
      {"sustain above 100 percent is ignored", {0x020A, 70000000}, 0, 0, 0, 128, 128},
      {"negative sustain is ignored", {0x020A, -5}, 0, 0, 0, 128, 128},
      // Decay of 1 s (0 time cents) gives 50 ticks of 20 ms.
      {"decay 1 s", {0x0207, 0}, 0, 50, 0, 128, 128},
      {"release 2 s", {0x0209, 78643200}, 0, 0, 100, 128, 128},
      {"release capped at 20 s", {0x0209, 0x7FFFFFFF}, 0, 0, 1000, 128, 128},
      {"release below 20 ms is 0", {0x0209, -600000000}, 0, 0, 0, 128, 128},
      {"no time", {0x0207, int32_t(0x80000000)}, 0, 0, 0, 128, 128},
      // The attack rule shifts the scale by 78743200 and takes at most 0 time
      // cents: 78743200 gives 1 s, every larger scale too.
      {"attack at the shift", {0x0206, 78743200}, 50, 0, 0, 128, 128},
      {"attack above the shift", {0x0206, 200000000}, 50, 0, 0, 128, 128},
      {"attack 0.5 s", {0x0206, 78743200 - 78643200}, 25, 0, 0, 128, 128},
      {"pan full left", {0x0004, -130 * 512000}, 0, 0, 0, 128, 0},
      {"pan centre", {0x0004, 0}, 0, 0, 0, 128, 128},
      {"pan right", {0x0004, 127 * 512000}, 0, 0, 0, 128, 255},
      {"pan a little right", {0x0004, 100 * 512000}, 0, 0, 0, 128, 228},
      {"a block with a source is not matched", {0x020A, 0, 1}, 0, 0, 0, 128, 128},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TDLSInstrument I;
    TDLSRegion R;
    I.Regions = {R};
    I.Art = {C.Block};
    TEngineInstrumentBank Bank;
    ASSERT_TRUE(Load(Bank, DLS({I}, {TestWave()})));
    const auto* A = Bank.GetArticulation(Bank.Presets.at(0).Articulation);
    // Even a connection that is ignored leaves an articulation behind, filled with the defaults.
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A->Attack, C.Attack);
    EXPECT_EQ(A->Decay, C.Decay);
    EXPECT_EQ(A->Release, C.Release);
    EXPECT_EQ(A->Sustain, C.Sustain);
    EXPECT_EQ(A->Panning, C.Panning);
  }
}

TEST(SoundBankDLS, WithoutPoolTableTheWavesAreFoundByWalkingThePool) {
  TDLSInstrument I;
  for (uint32_t W = 0; W < 5; ++W) {
    TDLSRegion R;
    R.KeyLow = R.KeyHigh = uint8_t(60 + W);
    R.Wave = W;
    I.Regions.push_back(R);
  }
  std::vector<TDLSWave> Waves;
  // Every wave has its own length, so the size of an extracted one tells which it is. The sixth
  // wave is not used by a region.
  for (size_t W = 0; W < 6; ++W) Waves.push_back(TestWave(10 + W));
  TEngineInstrumentBank Bank;
  // The last argument leaves out the pool table, so the loader has to find the offsets itself. The
  // regions name the waves 0 to 4, and five offsets are recorded although the pool holds six.
  ASSERT_TRUE(Load(Bank, DLS({I}, Waves, false)));
  EXPECT_EQ(Bank.WaveCount, 5u);
  ASSERT_EQ(Bank.WaveOffsets.size(), 5u);
  TQuvaStream Wave;
  ASSERT_TRUE(Bank.ExtractWave(0, 4, Wave));
  // Region 4 refers to wave 4, which was built with 10 + 4 = 14 frames.
  EXPECT_EQ(Wave.GetSize(), int32_t(WaveList(TestWave(14)).size()));
}

// Runs the format check and the load on the same bytes in different containers. The two may
// disagree: a small bank fails the check and loads, and a cut one passes the check and does not
// load.
TEST(SoundBankDLS, ContainersAndTheFormatCheck) {
  TDLSInstrument I;
  TDLSRegion R;
  I.Regions = {R};
  I.Name = "Inside";
  const std::string Bank = DLS({I}, {TestWave(200)});
  // The check refuses a DLS chunk below 256 bytes, so a smaller bank here would make the other
  // rows fail for the wrong reason.
  ASSERT_GE(Bank.size(), 256u);
  const std::string Midi = Chunk("data", "MThd" + std::string(10, '\0'));
  // Five bytes of content need a padding byte to keep the next chunk at an even offset. A walk
  // that adds only the stored size would miss the bank behind it.
  const std::string OddChunk = Chunk("odd ", "abcde"); // padded
  struct TCase {
    const char* What;
    std::string File;
    // Expected results of the format check and of the load, kept apart because neither follows
    // from the other.
    bool Checks, Loads;
  };
  const std::string Small = DLS({}, {});
  const TCase Cases[] = {
      {"plain DLS", Bank, true, true},
      {"MLS form", "RIFF" + Bank.substr(4, 4) + "MLS " + Bank.substr(12), true, true},
      {"RMID with DLS after the data", RMID({Midi, Bank}), true, true},
      {"RMID with DLS after a padded odd chunk", RMID({OddChunk, Midi, Bank}), true, true},
      {"RMID without DLS", RMID({Midi}), false, false},
      {"XDLS form after another form", XDLS(Bank), true, true},
      {"DLS chunk below 256 bytes", Small, false, true},
      {"RIFF WAVE", Riff("WAVE", std::string(300, '\0')), false, false},
      {"bank chunk running past the file", Bank.substr(0, Bank.size() - 1), true, false},
      {"too short", Bank.substr(0, 11), false, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(Check(C.File), C.Checks);
    TEngineInstrumentBank B;
    EXPECT_EQ(Load(B, C.File), C.Loads);
    // The small bank loads but has no instruments, so there is no name to compare.
    if (C.Loads && !B.Presets.empty()) {
      EXPECT_EQ(B.Presets[0].Name, "Inside");
    }
    if (!C.Loads) {
      // A failed load must leave neither presets nor wave data behind.
      EXPECT_TRUE(B.Presets.empty() && B.WavePool.GetSize() == 0);
    }
  }
}

// Counts and offsets beyond the file allocate nothing beyond what the file can hold.
TEST(SoundBankDLS, HugeCountsAreBoundedByTheFile) {
  // The instrument count claims over four billion entries and the pool table almost as many, while
  // the table has room for just two offsets, 0 and 12. Only those two are kept.
  std::string Body = Chunk("colh", U32(0xFFFFFFFF)) + Chunk("ptbl", U32(8) + U32(0xFFFFFFF0) + U32(0) + U32(12)) +
                     List("lins", "") + List("wvpl", "");
  const std::string File = Riff("DLS ", Body + std::string(300, '\0'));
  TEngineInstrumentBank Bank;
  ASSERT_TRUE(Load(Bank, File));
  EXPECT_LE(Bank.Presets.size(), File.size() / 32);
  EXPECT_EQ(Bank.WaveOffsets.size(), 2u);
  // A table offset outside the chunk gives no offsets.
  TEngineInstrumentBank Other;
  // The first field of the table says where its offsets begin. Here it points far behind the 12
  // bytes of the chunk, which costs the bank its offsets but does not make the load fail.
  ASSERT_TRUE(Load(Other, Riff("DLS ", Chunk("ptbl", U32(0x7FFFFFFF) + U32(4) + U32(0)))));
  EXPECT_TRUE(Other.WaveOffsets.empty());
}

TEST(SoundBankDLS, DeeplyNestedListsEndTheWalk) {
  std::string Nested = Chunk("INAM", "Deep");
  // Each turn wraps the previous result in one more list, so the name ends up 200 levels deep. The
  // walk has to stop at a limit of its own instead of following the nesting all the way, and the
  // instrument is still counted.
  for (int32_t I = 0; I < 200; ++I) Nested = List("lrgn", Nested);
  TEngineInstrumentBank Bank;
  ASSERT_TRUE(Load(Bank, Riff("DLS ", Chunk("colh", U32(1)) + List("lins", List("ins ", Nested)))));
  ASSERT_EQ(Bank.Presets.size(), 1u);
  EXPECT_EQ(Bank.Presets[0].Name, ""); // too deep to be reached
}

TEST(SoundBankDLS, AnEmptyRegionListIsARegionWithoutWave) {
  // The last region list holds no region chunk: it counts all the same, and it
  // exists, so whoever reads the counted regions stays inside the preset.
  TDLSRegion Region, Empty;
  Region.KeyLow = 10, Region.KeyHigh = 20, Region.Wave = 0;
  // Leaves out the region header and the link to a wave, so the list is written without either.
  Empty.Header = Empty.Link = false;
  TDLSInstrument Instrument;
  Instrument.Regions = {Region, Empty};
  TEngineInstrumentBank Bank;
  ASSERT_TRUE(Load(Bank, DLS({Instrument}, {TestWave()})));
  ASSERT_EQ(Bank.Presets.size(), 1u);
  const auto& P = Bank.Presets[0];
  ASSERT_EQ(P.RegionCount, 2u);
  // Only a lower bound, because RegionCount is the number to go by and the vector may hold more
  // entries.
  ASSERT_GE(P.Regions.size(), 2u);
  EXPECT_EQ(P.Regions[0].KeyLow, 10);
  EXPECT_EQ(P.Regions[0].Wave, 1);
  EXPECT_EQ(P.Regions[1].Wave, 0);
}

// ---------------------------------------------------------------------------
// Built SoundFont files

TSF2Sample Sample(const std::string& Name, size_t Frames = 40) {
  // The data starts at 1 and rises by 100 a frame, so frame 1 holds 101. The loop from 8 to 32
  // fits the default of 40 frames.
  TSF2Sample S;
  S.Name = Name;
  S.Data = Ramp(Frames, 1);
  S.LoopStart = 8;
  S.LoopEnd = 32;
  return S;
}

// The first preset covers zone ranges, pan, root key, loop modes, exclusive class and attenuation;
// the second is a kit in bank 128. The expected values show how generators of the preset zone and
// of the instrument zones end up in one set of regions and articulations.
TEST(SoundBankSoundFont, PresetsZonesAndGenerators) {
  TSF2Instrument Lead{"Lead", {}};
  // Amounts are unsigned 16-bit words, so a negative pan is cast and read back as signed. In the
  // later zones some generators follow the sample ID, and they still have to take effect.
  Lead.Zones = {{{sfgKeyRange, KeyRange(70, 20)}, {sfgPan, uint16_t(-500)}, {sfgSampleID, 0}},
                {{sfgPan, 500}, {sfgSampleID, 1}, {sfgSampleModes, 1}, {sfgOverridingRootKey, 72},
                 {sfgExclusiveClass, 0x15}, {sfgInitialAttenuation, 60}},
                {{sfgPan, 0}, {sfgSampleID, 1}, {sfgSampleModes, 3}, {sfgReleaseVolEnv, 0}}};
  TSF2Instrument Kit{"Kit", {{{sfgKeyRange, KeyRange(36, 36)}, {sfgSampleID, 2}}}};
  TSF2Preset Melodic{"Lead Preset", 81, 0, {{{sfgDecayVolEnv, uint16_t(-1200)}, {sfgInstrument, 0}}}};
  TSF2Preset Drums{"Drums", 0, 128, {{{sfgInstrument, 1}}}};
  const std::string File =
      SoundFont({Melodic, Drums}, {Lead, Kit}, {Sample("Left"), Sample("Right"), Sample("Kick", 20)});
  TEngineInstrumentBank Bank;
  ASSERT_TRUE(Load(Bank, File));
  EXPECT_EQ(Bank.Kind, TEngineInstrumentBank::ebkSoundFont2);
  EXPECT_EQ(Bank.InfoTexts[0], "Built");
  ASSERT_EQ(Bank.Presets.size(), 2u); // three "phdr" records
  const auto& P = Bank.Presets[0];
  EXPECT_EQ(P.Name, "Lead Preset");
  EXPECT_EQ(P.Program, 81u);
  ASSERT_EQ(P.RegionCount, 3u);
  const auto* Art = Bank.GetArticulation(P.Articulation);
  ASSERT_NE(Art, nullptr);
  EXPECT_EQ(Art->Decay, 25); // -1200 time cents: 0.5 s
  // Key range swapped when given high first; zones without one cover every key.
  EXPECT_EQ(P.Regions[0].KeyLow, 20);
  EXPECT_EQ(P.Regions[0].KeyHigh, 70);
  EXPECT_EQ(P.Regions[1].KeyLow, 0);
  EXPECT_EQ(P.Regions[1].KeyHigh, 127);
  EXPECT_EQ(P.Regions[0].Pan, -500);
  EXPECT_EQ(P.Regions[1].Pan, 500);
  EXPECT_EQ(P.Regions[0].Wave, 1);
  EXPECT_EQ(P.Regions[0].LoopStart, 8u);
  EXPECT_EQ(P.Regions[0].LoopEnd, 32u);
  // 255 says that the zone has no root key of its own.
  EXPECT_EQ(P.Regions[0].UnityNote, 255);
  EXPECT_EQ(P.Regions[1].UnityNote, 72);
  // Of the exclusive class 0x15 only the low four bits remain, which is the 5 in the flags.
  EXPECT_EQ(P.Regions[1].Flags, 0x10 | 0x40 | 0x5);
  EXPECT_EQ(P.Regions[2].Flags, 0x10 | 0x140);
  EXPECT_EQ(P.Regions[0].Gain, 256);
  // 60 centibels of attenuation: the rule scales the amount down by 10 first.
  EXPECT_EQ(P.Regions[1].Gain, 238);
  // The last pan of a melodic preset's zones sets the shared articulation.
  EXPECT_EQ(Art->Panning, 128);

  const auto& D = Bank.Presets[1];
  EXPECT_TRUE(D.IsDrumKit());
  ASSERT_EQ(D.RegionCount, 1u);
  EXPECT_NE(D.Regions[0].Articulation, 0);
  // A program of 256 accepts a kit of any program, just as the bank 0x4000 accepts any bank.
  EXPECT_EQ(Bank.FindPreset(true, 0x4000, 256, 36), 1);

  // Three samples and the terminal record, which is kept in the list.
  ASSERT_EQ(Bank.SampleHeaders.size(), 4u);
  EXPECT_EQ(Bank.SampleHeaders[2].Name, "Kick");
  EXPECT_EQ(Bank.SampleHeaders[2].ByteLength, 40u);
  TQuvaStream Wave;
  // A SoundFont wave is extracted as bare 16-bit samples without a header: 20 frames give 40
  // bytes, unlike the complete wave list of a DLS bank.
  ASSERT_TRUE(Bank.ExtractWave(1, 0, Wave));
  ASSERT_EQ(Wave.GetSize(), 40);
  // Puts the second frame together from its low and high byte, which gives the same result
  // whatever the byte order of the machine.
  EXPECT_EQ(int16_t(Wave.GetData()[2] | (Wave.GetData()[3] << 8)), 101);
}

TEST(SoundBankSoundFont, PanOfAZoneToArticulationPanning) {
  // The expected values follow 128 + Pan x 127 / 500, limited to 0 at the lower end: 250 gives 128
  // + 63 = 191, and -1000 would give -126 and becomes 0.
  const std::pair<int16_t, int32_t> Cases[] = {{0, 128}, {-500, 1}, {500, 255}, {250, 191}, {-1000, 0}};
  for (auto [Pan, Panning] : Cases) {
    SCOPED_TRACE(Pan);
    TSF2Instrument I{"I", {{{sfgPan, uint16_t(Pan)}, {sfgSampleID, 0}}}};
    TSF2Preset P{"P", 0, 0, {{{sfgInstrument, 0}}}};
    TEngineInstrumentBank Bank;
    ASSERT_TRUE(Load(Bank, SoundFont({P}, {I}, {Sample("S")})));
    const auto* Art = Bank.GetArticulation(Bank.Presets.at(0).Articulation);
    ASSERT_NE(Art, nullptr);
    EXPECT_EQ(Art->Panning, Panning);
  }
}

TEST(SoundBankSoundFont, DamagedRecordsGiveNoPresetsOrNoData) {
  TSF2Instrument I{"I", {{{sfgSampleID, 0}}}};
  TSF2Preset P{"P", 0, 0, {{{sfgInstrument, 0}}}};
  // The same bank object takes all the loads below, so each load also has to replace what the one
  // before it left.
  TEngineInstrumentBank Bank;
  // A "phdr" of only the terminal record holds no preset.
  ASSERT_TRUE(Load(Bank, SoundFont({P}, {I}, {Sample("S")}, 1)));
  EXPECT_TRUE(Bank.Presets.empty());
  // A sample whose end lies before its start plus 8 has no data.
  TSF2Sample Tiny = Sample("Tiny", 4);
  ASSERT_TRUE(Load(Bank, SoundFont({P}, {I}, {Tiny})));
  EXPECT_EQ(Bank.SampleHeaders.at(0).ByteLength, 0u);
  TQuvaStream Wave;
  // The region still names the wave, but without data there is nothing to extract and the call
  // reports failure.
  EXPECT_FALSE(Bank.ExtractWave(0, 0, Wave));
  // An instrument generator naming an instrument that does not exist gives no regions.
  TSF2Preset Lost{"Lost", 0, 0, {{{sfgInstrument, 7}}}};
  ASSERT_TRUE(Load(Bank, SoundFont({Lost}, {I}, {Sample("S")})));
  // The preset itself stays in the list, so the indices of the presets do not shift.
  EXPECT_EQ(Bank.Presets.at(0).RegionCount, 0u);
}

} // namespace

}  // namespace SoundBankTest
