// Saved songs read back whole: songs built in code in the shapes that writers
// have lost data on, and the real fixture modules rewritten in their own format
// and played by libopenmpt beside their originals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ModuleFixtureSupport.h"
#include "OpenMPTOracle.h"
#include "TestSupport.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatMOD.h"
#include "song/formats/EngineFormatS3M.h"

namespace RoundTripTest {

namespace {

using namespace ModuleFixtures;

using TReader = bool (*)(TEngineTrack&, TQuvaStream&);
using TWriter = bool (*)(TEngineTrack&, TQuvaStream&);

// ---------------------------------------------------------------------------
// Songs built in code

// A song of the given type with two 64-row patterns in the order list, two
// samples and a note in every channel of the first row.
void StartSong(TEngineTrack& Song, TEngineTrackType Type, int32_t Channels) {
  Song.NewSong(Type);
  Song.SetChannelCount(Channels);
  for (int32_t P = 0; P < 2; ++P) {
    Song.Patterns[size_t(P)]->Resize(64, Channels);
    Song.Order->Put(P, uint16_t(P));
  }
  Song.UpdateOrderCount();
  PutSample(Song, 1, 200, 7);
  PutSample(Song, 2, 64, 7);
  for (int32_t C = 0; C < Channels; ++C) PutCell(Song, 0, 0, C, uint8_t(49 + C), uint8_t(1 + C % 2));
}

// Note fades (121..253) the conversion to MOD leaves in cells, beside real
// notes and with and without an effect of their own.
void FadesForMOD(TEngineTrack& Song) {
  StartSong(Song, ettXM, 4);
  PutCell(Song, 0, 4, 0, 130, 1);              // a fade alone: gains a cut command
  PutCell(Song, 0, 5, 1, 200, 2, 4, 0x34);     // a fade beside a vibrato
  PutCell(Song, 0, 6, 2, 253, 0);
  PutCell(Song, 0, 7, 2, 61, 2, 4, 0x34);      // a real note after it
  PutCell(Song, 1, 63, 3, 121, 1, 10, 0x0F);   // last row, with a volume slide
  PutCell(Song, 1, 62, 3, 96, 1);
}

// Muted channels, the last among them, each with notes.
void MutedLastChannelForS3M(TEngineTrack& Song) {
  StartSong(Song, ettS3M, 6);
  Song.ChannelSettings[5].Mute = true;
  Song.ChannelSettings[2].Mute = true;
  for (int32_t Row = 8; Row < 64; Row += 8) PutCell(Song, 1, Row, 5, uint8_t(40 + Row), 2);
  PutCell(Song, 1, 3, 2, 70, 1);
}

// Cells with a parameter but no command (the effect memory of the format's
// players takes it), with and without a note.
void LoneParametersForS3M(TEngineTrack& Song) {
  StartSong(Song, ettS3M, 4);
  PutCell(Song, 0, 1, 0, 0, 0, 0, 0x12);
  PutCell(Song, 0, 2, 1, 61, 1, 0, 0xFF);
  PutCell(Song, 1, 0, 3, 0, 0, 8, 0x44); // a vibrato before a lone parameter
  PutCell(Song, 1, 1, 3, 0, 0, 0, 0x01);
}

struct TBuiltCase {
  const char* Name;
  void (*Build)(TEngineTrack&);
  TWriter Writer;
  TReader Reader;
  // What a note-fade value of the built song reads back as.
  uint8_t FadeReadsAs;
  // The converted cell as the format stores it (MOD folds a volume into C).
  void (*AsStored)(const TEngineTrack&, TEnginePatternNote&);
};

void StoredAsMOD(const TEngineTrack& Song, TEnginePatternNote& Cell) {
  Song.EffectToMODXM(Cell, false);
  Song.EffectFromMODXM(Cell, false);
}
void StoredAsItIs(const TEngineTrack&, TEnginePatternNote&) {}

// Every cell of the built song (before the conversion the save makes) against
// the song read back: real notes and instruments whole, fades as the format
// keeps them; effects and parameters as the converted song holds them.
::testing::AssertionResult ReadsBackWhole(const TBuiltCase& Case, const TEngineTrack& Built,
                                          const TEngineTrack& Converted, const TEngineTrack& Back, int64_t& Notes) {
  if (Back.ChannelCount != Built.ChannelCount)
    return ::testing::AssertionFailure() << Back.ChannelCount << " channels read back of " << Built.ChannelCount;
  for (int32_t C = 0; C < Built.ChannelCount; ++C)
    if (Back.ChannelSettings[size_t(C)].Mute != Built.ChannelSettings[size_t(C)].Mute)
      return ::testing::AssertionFailure() << "mute of channel " << C;
  for (int32_t P = 0; P < 2; ++P)
    for (int32_t Row = 0; Row < 64; ++Row)
      for (int32_t C = 0; C < Built.ChannelCount; ++C) {
        const TEnginePatternNote Was = CellAt(Built, P, Row, C);
        TEnginePatternNote Then = CellAt(Converted, P, Row, C);
        Case.AsStored(Converted, Then);
        const TEnginePatternNote Got = CellAt(Back, P, Row, C);
        const bool Real = Was.Note >= TEnginePatternNote::NoteFirst && Was.Note <= TEnginePatternNote::NoteLast;
        const uint8_t Expected = Real ? Was.Note : Was.Note == 0 ? 0 : Case.FadeReadsAs;
        Notes += Real;
        if (Got.Note != Expected || Got.Instrument != Was.Instrument || Got.Effect != Then.Effect ||
            Got.Parameter != Then.Parameter)
          return ::testing::AssertionFailure()
                 << "pattern " << P << " row " << Row << " channel " << C << ": read back note " << int(Got.Note)
                 << " instrument " << int(Got.Instrument) << " effect " << Got.Effect << ":" << Got.Parameter
                 << ", expected " << int(Expected) << " " << int(Was.Instrument) << " " << Then.Effect << ":"
                 << Then.Parameter;
      }
  return ::testing::AssertionSuccess();
}

TEST(RoundTrip, BuiltSongsReadBackWithEveryNote) {
  const TBuiltCase Cases[] = {
      {"note fades saved as MOD", FadesForMOD, SaveMOD, LoadMOD, TEnginePatternNote::NoteNone, StoredAsMOD},
      {"muted last channel saved as S3M", MutedLastChannelForS3M, SaveS3M, LoadS3M, TEnginePatternNote::NoteCut,
       StoredAsItIs},
      {"parameters without a command saved as S3M", LoneParametersForS3M, SaveS3M, LoadS3M,
       TEnginePatternNote::NoteCut, StoredAsItIs},
  };
  for (const TBuiltCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TEngineTrack Built, Song, Back;
    Case.Build(Built);
    Case.Build(Song);
    const Bytes File = SaveWith(Case.Writer, Song);
    ASSERT_TRUE(LoadWith(Case.Reader, Back, File));
    int64_t Notes = 0;
    EXPECT_TRUE(ReadsBackWhole(Case, Built, Song, Back, Notes));
    EXPECT_GT(Notes, 4);
    // libopenmpt finds the same notes in the written file.
    if (OpenMPTOracle::Available()) {
      OpenMPTOracle::TModule Oracle;
      std::string Error;
      ASSERT_TRUE(OpenMPTOracle::Read(std::string(File.begin(), File.end()), Oracle, &Error)) << Error;
      EXPECT_EQ(Oracle.Channels, Back.ChannelCount);
      int64_t OracleNotes = 0;
      EXPECT_TRUE(SameCellsAsOracle(Back, Oracle, OracleNotes));
    }
  }
}

// ---------------------------------------------------------------------------
// Real modules rewritten in their own format, as libopenmpt plays them

constexpr int32_t RenderRate = 44100;
constexpr size_t RenderFrames = 4 * RenderRate;

struct TFormat {
  const char* Name;
  TReader Reader;
  TWriter Writer;
  // Makes the header fields of the rewrite that name the writing tracker (and
  // hold nothing of the song) equal to the original's.
  void (*SameTracker)(const Bytes& Original, Bytes& Rewrite);
};

// The MOD restart byte: a song that restarts at the top is written with 127;
// its original may hold 0 or another byte naming no position, which our reader
// takes alike but libopenmpt reads as a hint of the tracker that wrote it.
void MODRestartByte(const Bytes& Original, Bytes& Rewrite) {
  constexpr size_t SongLength = 950, Restart = 951;
  if (Original.size() < 1084 || Rewrite.size() < 1084) return;
  if (EngineFormatMOD::ChannelsFromId(Original.data() + 1080) < 1) return; // 15-sample originals: no such byte
  const bool TopInOriginal = Original[Restart] == 0 || Original[Restart] >= Original[SongLength];
  if (TopInOriginal && Rewrite[Restart] == 127) Rewrite[Restart] = Original[Restart];
}

// The S3M tracker version word selects libopenmpt's playback quirks.
void S3MTrackerVersion(const Bytes& Original, Bytes& Rewrite) {
  if (Original.size() >= 42 && Rewrite.size() >= 42) Put16(Rewrite, 40, Get16(Original, 40));
}

// MOD sample header fields of slot 1..31.
size_t MODSampleHeader(int32_t Slot) { return 20 + 30 * size_t(Slot - 1); }

// Real modules whose rewrite plays differently in libopenmpt, and why. Where
// the reason lies in a few bytes that hold no song data, Restore puts the
// original's bytes back into the rewrite, which then plays the same.
struct TException {
  const char* File;
  const char* Reason;
  void (*Restore)(const Bytes& Original, Bytes& Rewrite);
};
const TException Exceptions[] = {
    {"modules/real/lind.mod",
     "its id \"M&K!\" and finetune bytes with their unused high nibble set make libopenmpt play it as a "
     "NoiseTracker file; the rewrite has the id \"M.K.\" and clean finetune nibbles",
     [](const Bytes& Original, Bytes& Rewrite) {
       std::copy(Original.begin() + 1080, Original.begin() + 1084, Rewrite.begin() + 1080);
       for (int32_t Slot = 1; Slot <= 31; ++Slot) Rewrite[MODSampleHeader(Slot) + 24] = Original[MODSampleHeader(Slot) + 24];
     }},
    {"modules/real/ode2ptk.mod",
     "samples without a loop store a loop length of 0 words, which libopenmpt plays apart from the format's "
     "no-loop value of 1 word that the rewrite stores",
     [](const Bytes& Original, Bytes& Rewrite) {
       for (int32_t Slot = 1; Slot <= 31; ++Slot) {
         const size_t Loop = MODSampleHeader(Slot) + 26;
         if (Get16(Original, Loop + 2) == 0) std::copy(Original.begin() + Loop, Original.begin() + Loop + 4, Rewrite.begin() + Loop);
       }
     }},
    {"modules/real/ponylips.mod",
     "a 4-channel id on a file whose size fits 8 channels: our reader takes 8 channels, libopenmpt 4 (and so "
     "other patterns), and the rewrite names its 8 channels",
     nullptr},
    {"modules/real/lepeltheme.mod",
     "a 15-sample Soundtracker file with its tempo in the restart byte and Soundtracker's commands; the rewrite "
     "is a 31-sample file, which libopenmpt plays at 125 BPM with ProTracker's commands",
     nullptr},
    {"modules/real/data_jack.s3m",
     "the original has no pan table, so libopenmpt places its left and right channels at its own defaults; the "
     "rewrite's pan table holds the pannings our reader gives them (64 and 192)",
     [](const Bytes& Original, Bytes& Rewrite) { Rewrite[53] = Original[53]; }},
    {"modules/real/inside_out.s3m", "as data_jack.s3m: no pan table in the original",
     [](const Bytes& Original, Bytes& Rewrite) { Rewrite[53] = Original[53]; }},
};

// Whether two renderings hold the same frames; otherwise the first frame that
// differs and the largest difference.
::testing::AssertionResult SameRendering(const std::vector<float> (&A)[2], const std::vector<float> (&B)[2]) {
  if (A[0].size() != B[0].size())
    return ::testing::AssertionFailure() << A[0].size() << " frames against " << B[0].size();
  float Largest = 0;
  int64_t First = -1;
  for (int32_t Side = 0; Side < 2; ++Side)
    for (size_t I = 0; I < A[Side].size(); ++I) {
      const float D = std::fabs(A[Side][I] - B[Side][I]);
      if (D > 0 && (First < 0 || int64_t(I) < First)) First = int64_t(I);
      Largest = std::max(Largest, D);
    }
  if (First < 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "frames differ from frame " << First << " on (largest difference "
                                       << Largest << ")";
}

::testing::AssertionResult Render(const Bytes& File, std::vector<float> (&Out)[2]) {
  std::string Error;
  if (!OpenMPTOracle::RenderModule(std::string(File.begin(), File.end()), RenderRate, RenderFrames, Out[0], Out[1],
                                   &Error))
    return ::testing::AssertionFailure() << "libopenmpt: " << Error;
  if (Out[0].size() != RenderFrames) return ::testing::AssertionFailure() << "the song ended early";
  return ::testing::AssertionSuccess();
}

TEST(RoundTrip, RealModulesRewrittenPlayAsTheirOriginals) {
  OMBRI_REQUIRE_FIXTURES();
  OMBRI_REQUIRE_ORACLE(OpenMPTOracle::Available());
  const TFormat Formats[] = {
      {"MOD", LoadMOD, SaveMOD, MODRestartByte},
      {"S3M", LoadS3M, SaveS3M, S3MTrackerVersion},
  };
  int32_t Same = 0, Excepted = 0;
  for (const TFormat& Format : Formats)
    for (const std::string& File : FixtureModules({".mod", ".s3m", ".wow", ".ft", ".st26", ".sts"})) {
      if (File.rfind("modules/real/", 0) != 0) continue;
      const Bytes Original = ReadFixtureBytes(File);
      TEngineTrack Song;
      if (!LoadWith(Format.Reader, Song, Original)) continue;
      SCOPED_TRACE(std::string(Format.Name) + " " + File);
      Bytes Rewrite = SaveWith(Format.Writer, Song);
      Format.SameTracker(Original, Rewrite);

      std::vector<float> A[2], B[2];
      ASSERT_TRUE(Render(Original, A));
      ASSERT_TRUE(Render(Rewrite, B));
      const auto Listed = std::find_if(std::begin(Exceptions), std::end(Exceptions),
                                       [&](const TException& E) { return File == E.File; });
      if (Listed == std::end(Exceptions)) {
        EXPECT_TRUE(SameRendering(A, B));
        ++Same;
        continue;
      }
      ++Excepted;
      EXPECT_FALSE(SameRendering(A, B)) << "plays alike now, no longer an exception: " << Listed->Reason;
      std::printf("  %s rewrite of %s plays differently: %s\n", Format.Name, File.c_str(), Listed->Reason);
      if (Listed->Restore) {
        Listed->Restore(Original, Rewrite);
        ASSERT_TRUE(Render(Rewrite, B));
        EXPECT_TRUE(SameRendering(A, B)) << "with the original's bytes put back";
      }
    }
  std::printf("  %d rewrites play as their originals, %d are the exceptions listed\n", Same, Excepted);
  EXPECT_EQ(Excepted, int32_t(std::size(Exceptions)));
  EXPECT_GE(Same, 10);
}

} // namespace

}  // namespace RoundTripTest
