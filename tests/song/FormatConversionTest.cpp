// Tests of a song converted to another type as the song variables page does it: written in its own type, loaded through the load dispatcher, converted, written in the new type, and played by libopenmpt as it played before.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OpenMPTOracle.h"
#include "TestSupport.h"
#include "foundation/QuvaStream.h"
#include "song/EngineEffects.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineLoad.h"
#include "song/ModuleFixtureSupport.h"

namespace FormatConversionTest {

namespace {

// libopenmpt's command numbers, as its reader gives them in every format.
enum : uint8_t {
  OmVibrato = 5,
  OmPanning = 9,
  OmVolumeSlide = 11,
  OmPatternBreak = 14,
  OmSpeed = 16,
  OmTempo = 17,
  OmMODExtended = 19,
  OmS3MExtended = 20,
};

constexpr double RowSeconds = 6 * 2.5 / 125; // a row at speed 6, tempo 125
constexpr int32_t Rate = 48000;
constexpr int32_t SquareFrames = 64; // one period of the test samples' wave

using ModuleFixtures::WriterOf;

// A song of Type with Channels channels and the looped square-wave sample 1,
// made through the converter from an empty MOD as a new song of the type is.
void StartSong(TEngineTrack& Song, TEngineTrackType Type, int32_t Channels = 4) {
  Song.TrackType = ettMOD;
  Song.SetChannelCount(Channels);
  auto& Place = Song.Samples[1];
  Place = std::make_unique<TEngineSample>(1u);
  Place->Name = "square";
  Place->Bits = 8;
  Place->Channels = 1;
  const uint32_t Length = SquareFrames * 16;
  EXPECT_TRUE(Place->SetDataSize(Length));
  for (uint32_t I = 0; I < Length; ++I) Place->Data[I] = I % SquareFrames < SquareFrames / 2 ? 64 : 192;
  Place->Length = Length;
  Place->Loop = true;
  Place->LoopStart = 0;
  Place->LoopEnd = Length;
  Place->Volume = 256;
  Place->Prepare(true);
  Song.SetFormat(Type);
}

using ModuleFixtures::PutCell;

void Orders(TEngineTrack& Song, std::initializer_list<uint16_t> Entries) {
  int32_t Position = 0;
  for (const uint16_t Entry : Entries) Song.Order->Put(Position++, Entry);
  Song.UpdateUsageCounts();
}

// The file the song's own type writes.
std::string Written(TEngineTrack& Song) {
  TQuvaStream Stream;
  EXPECT_TRUE(WriterOf(Song.TrackType)(Song, Stream)) << TEngineTrack::GetTrackTypeName(Song.TrackType);
  return Stream.GetAsString();
}

// File opened as the program opens its song, converted to Target as the
// song variables page's type buttons do, and written in Target.
std::string Converted(const std::string& File, TEngineTrackType From, TEngineTrackType Target) {
  TEngineTrack Song;
  Song.IsMainSong = true;
  TQuvaStream Stream;
  Stream.SetAsString(File);
  Stream.Seek(0);
  EXPECT_TRUE(LoadFromStream(Song, Stream));
  EXPECT_EQ(Song.TrackType, From);
  Song.SetFormat(Target);
  EXPECT_EQ(Song.TrackType, Target);
  return Written(Song);
}

// The frequency of the wave libopenmpt renders of File between From and To
// seconds, from its rising zero crossings (interpolated between frames).
double RenderedFrequency(const std::string& File, double From, double To) {
  std::vector<float> Left, Right;
  std::string Error;
  EXPECT_TRUE(OpenMPTOracle::RenderModule(File, Rate, size_t(To * Rate), Left, Right, &Error)) << Error;
  double First = -1, Last = -1;
  int32_t Crossings = 0;
  for (size_t I = size_t(From * Rate) + 1; I < Left.size(); ++I) {
    const double A = Left[I - 1] + Right[I - 1], B = Left[I] + Right[I];
    if (A >= 0 || B < 0) continue;
    const double At = double(I - 1) + A / (A - B);
    if (First < 0) First = At;
    Last = At;
    ++Crossings;
  }
  if (Crossings < 3) return 0;
  return (Crossings - 1) * double(Rate) / (Last - First);
}

const OpenMPTOracle::TCell& CellOf(const OpenMPTOracle::TModule& Module, int32_t Pattern, int32_t Row,
                                   int32_t Channel) {
  const OpenMPTOracle::TPattern& P = Module.Patterns.at(size_t(Pattern));
  return P.Cells.at(size_t(Row * Module.Channels + Channel));
}

struct TCase {
  const char* What;
  TEngineTrackType Source;
  std::vector<TEngineTrackType> Targets; // converted and written in turn
  std::function<void(TEngineTrack&)> Build;
  double Seconds; // as libopenmpt plays the converted file
  std::function<void(const OpenMPTOracle::TModule&)> Cells;
  bool Pitch = false;         // the first second sounds at the source's pitch
  double SourceSeconds = -1;  // the source's length where it differs by a loss of the target
};

// A pattern break at Row of pattern 0: the song plays Row + 1 rows.
void EndAt(TEngineTrack& Song, int32_t Row) { PutCell(Song, 0, Row, 3, 0, 0, fxPatternBreak, 0); }

// A 20-row pattern whose loop (from row 0) ends on its last row, then an
// 8-row pattern: 48 rows.
void LoopEndingAShortPattern(TEngineTrack& S) {
  S.Patterns[0]->Resize(20, 4);
  S.Patterns[1]->Resize(8, 4);
  PutCell(S, 0, 0, 0, 61, 1, fxMODExtended, 0x60);
  PutCell(S, 0, 19, 0, 0, 0, fxMODExtended, 0x61);
  PutCell(S, 1, 0, 0, 61, 1);
  Orders(S, {0, 1});
}

} // namespace

// Each item is a song made here in its source type; every row is a fault a
// conversion had, for one target.
TEST(FormatConversion, ConvertedSongsPlayAsBefore) {
  OMBRI_REQUIRE_ORACLE(OpenMPTOracle::Available());
  const TCase Cases[] = {
      // MOD has no volume column: an effect in the cell stays, its volume is lost.
      {"speed beside a volume, to MOD", ettS3M, {ettMOD},
       [](TEngineTrack& S) { PutCell(S, 0, 0, 0, 61, 1, fxSpeed, 3, vcVolume, 0x40); Orders(S, {0}); },
       64 * RowSeconds / 2,
       [](const OpenMPTOracle::TModule& M) {
         EXPECT_EQ(CellOf(M, 0, 0, 0).Effect, OmSpeed);
         EXPECT_EQ(CellOf(M, 0, 0, 0).Parameter, 3);
       }},
      {"note cut beside a break, to MOD", ettS3M, {ettMOD},
       [](TEngineTrack& S) {
         PutCell(S, 0, 0, 0, 61, 1);
         PutCell(S, 0, 15, 0, TEnginePatternNote::NoteCut, 0, fxPatternBreak, 0);
         Orders(S, {0});
       },
       16 * RowSeconds,
       [](const OpenMPTOracle::TModule& M) { EXPECT_EQ(CellOf(M, 0, 15, 0).Effect, OmPatternBreak); }},
      // MOD's samples have no relative note and 16 finetunes: the notes move.
      {"a 22050 Hz sample, S3M to MOD", ettS3M, {ettMOD},
       [](TEngineTrack& S) {
         S.Samples[1]->C5Speed = 22050;
         PutCell(S, 0, 0, 0, 61, 1);
         PutCell(S, 0, 32, 0, 61, 0); // the channel's sample
         PutCell(S, 1, 0, 0, 49, 0);  // still, a position later
         Orders(S, {0, 1});
       },
       128 * RowSeconds,
       [](const OpenMPTOracle::TModule& M) {
         EXPECT_EQ(CellOf(M, 0, 0, 0).Note, 61 + 17);
         EXPECT_EQ(CellOf(M, 0, 32, 0).Note, 61 + 17);
         EXPECT_EQ(CellOf(M, 1, 0, 0).Note, 49 + 17);
       },
       true},
      {"a 22050 Hz sample, IT to MOD", ettIT, {ettMOD},
       [](TEngineTrack& S) {
         S.Samples[1]->C5Speed = 22050;
         PutCell(S, 0, 0, 0, 61, 1);
         Orders(S, {0});
       },
       64 * RowSeconds, [](const OpenMPTOracle::TModule& M) { EXPECT_EQ(CellOf(M, 0, 0, 0).Note, 61 + 17); },
       true},
      {"a sample 7 semitones up, XM to MOD", ettXM, {ettMOD},
       [](TEngineTrack& S) {
         S.Samples[1]->RelativeNote = 7;
         S.Samples[1]->FineTune = 36;
         S.Samples[1]->RelativeNoteToSpeed();
         PutCell(S, 0, 0, 0, 61, 1);
         Orders(S, {0});
       },
       64 * RowSeconds, [](const OpenMPTOracle::TModule& M) { EXPECT_EQ(CellOf(M, 0, 0, 0).Note, 61 + 7); }, true},
      {"a 22050 Hz sample, S3M to XM", ettS3M, {ettXM},
       [](TEngineTrack& S) {
         S.Samples[1]->C5Speed = 22050;
         PutCell(S, 0, 0, 0, 61, 1);
         Orders(S, {0});
       },
       64 * RowSeconds, [](const OpenMPTOracle::TModule& M) { EXPECT_EQ(CellOf(M, 0, 0, 0).Note, 61); }, true},
      {"a 22050 Hz sample, S3M to XM to MOD", ettS3M, {ettXM, ettMOD},
       [](TEngineTrack& S) {
         S.Samples[1]->C5Speed = 22050;
         PutCell(S, 0, 0, 0, 61, 1);
         Orders(S, {0});
       },
       64 * RowSeconds, [](const OpenMPTOracle::TModule& M) { EXPECT_EQ(CellOf(M, 0, 0, 0).Note, 61 + 17); }, true},
      // F 20 and up are tempos in XM and MOD.
      {"speed 40, to XM", ettS3M, {ettXM},
       [](TEngineTrack& S) { PutCell(S, 0, 0, 0, 61, 1, fxSpeed, 40); EndAt(S, 7); Orders(S, {0}); },
       8 * 31 * 2.5 / 125,
       [](const OpenMPTOracle::TModule& M) {
         EXPECT_EQ(CellOf(M, 0, 0, 0).Effect, OmSpeed);
         EXPECT_EQ(CellOf(M, 0, 0, 0).Parameter, 0x1F);
       },
       false, 8 * 40 * 2.5 / 125}, // 31 is the fastest speed XM holds
      {"speed 40, to MOD", ettIT, {ettMOD},
       [](TEngineTrack& S) { PutCell(S, 0, 0, 0, 61, 1, fxSpeed, 40); EndAt(S, 7); Orders(S, {0}); },
       8 * 31 * 2.5 / 125,
       [](const OpenMPTOracle::TModule& M) { EXPECT_EQ(CellOf(M, 0, 0, 0).Parameter, 0x1F); }, false,
       8 * 40 * 2.5 / 125},
      // F 20 is tempo 32 in MOD and XM: it stays a tempo in every type.
      {"F20, MOD to S3M", ettMOD, {ettS3M},
       [](TEngineTrack& S) { PutCell(S, 0, 0, 0, 61, 1, fxSpeedTempo, 0x20); EndAt(S, 7); Orders(S, {0}); },
       8 * 6 * 2.5 / 32,
       [](const OpenMPTOracle::TModule& M) {
         EXPECT_EQ(CellOf(M, 0, 0, 0).Effect, OmTempo);
         EXPECT_EQ(CellOf(M, 0, 0, 0).Parameter, 0x20);
       }},
      {"F20, XM to IT", ettXM, {ettIT},
       [](TEngineTrack& S) { PutCell(S, 0, 0, 0, 61, 1, fxSpeedTempo, 0x20); EndAt(S, 7); Orders(S, {0}); },
       8 * 6 * 2.5 / 32, [](const OpenMPTOracle::TModule& M) { EXPECT_EQ(CellOf(M, 0, 0, 0).Effect, OmTempo); }},
      {"F20, XM to the own type and back", ettXM, {ettOXV, ettXM},
       [](TEngineTrack& S) { PutCell(S, 0, 0, 0, 61, 1, fxSpeedTempo, 0x20); EndAt(S, 7); Orders(S, {0}); },
       8 * 6 * 2.5 / 32,
       [](const OpenMPTOracle::TModule& M) {
         EXPECT_EQ(CellOf(M, 0, 0, 0).Effect, OmTempo);
         EXPECT_EQ(CellOf(M, 0, 0, 0).Parameter, 0x20);
       }},
      // Panning in the target's scale: S3M's 0..0x80 is XM's 0..0xFF.
      {"X20, S3M to XM", ettS3M, {ettXM},
       [](TEngineTrack& S) { PutCell(S, 0, 0, 0, 61, 1, fxPanning, 0x20); Orders(S, {0}); }, 64 * RowSeconds,
       [](const OpenMPTOracle::TModule& M) {
         EXPECT_EQ(CellOf(M, 0, 0, 0).Effect, OmPanning);
         EXPECT_EQ(CellOf(M, 0, 0, 0).Parameter, 0x40);
       }},
      {"840, MOD to XM", ettMOD, {ettXM},
       [](TEngineTrack& S) { PutCell(S, 0, 0, 0, 61, 1, fxPanning, 0x40); Orders(S, {0}); }, 64 * RowSeconds,
       [](const OpenMPTOracle::TModule& M) { EXPECT_EQ(CellOf(M, 0, 0, 0).Parameter, 0x80); }},
      {"X20, S3M to the own type and back", ettS3M, {ettOXV, ettS3M},
       [](TEngineTrack& S) { PutCell(S, 0, 0, 0, 61, 1, fxPanning, 0x20); Orders(S, {0}); }, 64 * RowSeconds,
       [](const OpenMPTOracle::TModule& M) {
         EXPECT_EQ(CellOf(M, 0, 0, 0).Effect, OmPanning);
         EXPECT_EQ(CellOf(M, 0, 0, 0).Parameter, 0x20);
       }},
      // Fine volume slides stay fine: EAx and EBx.
      {"D2F and DF2, S3M to XM", ettS3M, {ettXM},
       [](TEngineTrack& S) {
         PutCell(S, 0, 0, 0, 61, 1, fxVolumeSlide, 0x2F);
         PutCell(S, 0, 1, 0, 0, 0, fxVolumeSlide, 0xF2);
         Orders(S, {0});
       },
       64 * RowSeconds,
       [](const OpenMPTOracle::TModule& M) {
         EXPECT_EQ(CellOf(M, 0, 0, 0).Effect, OmMODExtended);
         EXPECT_EQ(CellOf(M, 0, 0, 0).Parameter, 0xA2);
         EXPECT_EQ(CellOf(M, 0, 1, 0).Effect, OmMODExtended);
         EXPECT_EQ(CellOf(M, 0, 1, 0).Parameter, 0xB2);
       }},
      {"D2F, IT to MOD", ettIT, {ettMOD},
       [](TEngineTrack& S) { PutCell(S, 0, 0, 0, 61, 1, fxVolumeSlide, 0x2F); Orders(S, {0}); }, 64 * RowSeconds,
       [](const OpenMPTOracle::TModule& M) {
         EXPECT_EQ(CellOf(M, 0, 0, 0).Effect, OmMODExtended);
         EXPECT_EQ(CellOf(M, 0, 0, 0).Parameter, 0xA2);
       }},
      // IT without old effects swings a vibrato half as far as XM.
      {"vibrato 448, XM to IT", ettXM, {ettIT},
       [](TEngineTrack& S) {
         PutCell(S, 0, 0, 0, 61, 1, fxVibrato, 0x48);
         PutCell(S, 0, 1, 0, 0, 0, fxVibrato, 0x43, vcVibrato, 3);
         Orders(S, {0});
       },
       64 * RowSeconds,
       [](const OpenMPTOracle::TModule& M) {
         EXPECT_EQ(CellOf(M, 0, 0, 0).Effect, OmVibrato);
         EXPECT_EQ(CellOf(M, 0, 0, 0).Parameter, 0x4F); // 16 is beyond the largest depth
         EXPECT_EQ(CellOf(M, 0, 1, 0).Parameter, 0x46);
         EXPECT_NE(CellOf(M, 0, 1, 0).VolumeEffect, 0);
         EXPECT_EQ(CellOf(M, 0, 1, 0).Volume, 6);
       }},
      // MOD has no skip or end entries in its order table.
      {"orders with +++ and ---, to MOD", ettS3M, {ettMOD},
       [](TEngineTrack& S) {
         PutCell(S, 0, 0, 0, 61, 1);
         PutCell(S, 1, 0, 0, 61, 1);
         PutCell(S, 2, 0, 0, 61, 1);
         Orders(S, {0, 254, 1, 255, 2});
       },
       128 * RowSeconds, [](const OpenMPTOracle::TModule& M) { EXPECT_EQ(M.Orders, (std::vector<int32_t>{0, 1})); }},
      // A short pattern grows to 64 rows; its last row ends a loop, so the
      // break that keeps its length goes on the row after, which plays once
      // more after the loop as a full last row's does.
      {"a loop ending a 20-row pattern, XM to S3M", ettXM, {ettS3M},
       LoopEndingAShortPattern,
       49 * RowSeconds,
       [](const OpenMPTOracle::TModule& M) {
         EXPECT_EQ(CellOf(M, 0, 19, 0).Effect, OmS3MExtended);
         for (int32_t Channel = 0; Channel < M.Channels; ++Channel)
           EXPECT_NE(CellOf(M, 0, 19, Channel).Effect, OmPatternBreak) << Channel;
         EXPECT_EQ(CellOf(M, 0, 20, 0).Effect, OmPatternBreak);
       },
       false, 48 * RowSeconds},
      {"a loop ending a 20-row pattern, XM to MOD", ettXM, {ettMOD},
       LoopEndingAShortPattern,
       49 * RowSeconds,
       [](const OpenMPTOracle::TModule& M) {
         for (int32_t Channel = 0; Channel < M.Channels; ++Channel)
           EXPECT_NE(CellOf(M, 0, 19, Channel).Effect, OmPatternBreak) << Channel;
         EXPECT_EQ(CellOf(M, 0, 20, 0).Effect, OmPatternBreak);
       },
       false, 48 * RowSeconds},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TEngineTrack Song;
    StartSong(Song, C.Source);
    C.Build(Song);
    const std::string Source = Written(Song);
    std::string File = Source;
    TEngineTrackType Type = C.Source;
    for (const TEngineTrackType Target : C.Targets) {
      File = Converted(File, Type, Target);
      Type = Target;
    }
    std::string Error;
    EXPECT_NEAR(OpenMPTOracle::Duration(Source, &Error), C.SourceSeconds < 0 ? C.Seconds : C.SourceSeconds, 1e-3)
        << Error;
    EXPECT_NEAR(OpenMPTOracle::Duration(File, &Error), C.Seconds, 1e-3) << Error;
    OpenMPTOracle::TModule Read;
    ASSERT_TRUE(OpenMPTOracle::Read(File, Read, &Error)) << Error;
    C.Cells(Read);
    if (C.Pitch) {
      const double Before = RenderedFrequency(Source, 0.1, 1.0);
      const double After = RenderedFrequency(File, 0.1, 1.0);
      EXPECT_GT(Before, 100.0);
      // libopenmpt plays a MOD's C-5 (period 428) at the Amiga's 8287 Hz,
      // not at 8363 Hz: that much lower is the same tuning.
      const double Reference = Type == ettMOD ? 3546895.0 / 428 / 8363 : 1.0;
      // Within a sixteenth of a semitone: the finetunes are eighths.
      EXPECT_NEAR(std::log2(After / Before / Reference) * 12, 0.0, 1.0 / 16)
          << Before << " Hz became " << After << " Hz";
    }
  }
}

} // namespace FormatConversionTest
