// Periods and frequencies: notes to periods in the Amiga, XM and C5-speed models, frequencies, nearest notes, slides and the slide tables.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "playback/EngineChannel.h"
#include "song/EnginePeriodTables.h"
#include "song/EngineTrack.h"

namespace EngineTrackPeriodsTest {

namespace {

struct TSongKind {
  TEngineTrackType Type;
  bool Linear;
};

void SetKind(TEngineTrack& Song, TSongKind Kind) {
  Song.TrackType = Kind.Type;
  Song.LinearSlides = Kind.Linear;
}

struct TPeriodCase {
  TSongKind Kind;
  int32_t Note, Finetune, C5Speed, Period;
};

TEST(EngineTrackPeriods, NoteToPeriodInEveryModel) {
  const TPeriodCase Cases[] = {
      // C5-speed model without linear slides: the C5 speed divides.
      {{ettS3M, false}, 61, 0, 8363, 1712},
      {{ettS3M, false}, 61, 0, 0, 1712},     // C5 speed 0 plays as 8363
      {{ettS3M, false}, 61, 0, 16726, 856},
      {{ettS3M, false}, 73, 0, 8363, 856},
      // ... and with them, the C5 speed is left to the frequency.
      {{ettIT, true}, 61, 0, 16726, 1712},
      {{ettIT, true}, 1, 0, 8363, 54784},
      {{ettIT, true}, 240, 0, 8363, 0},      // shifted out completely
      // IT with linear slides is equal-tempered (1712 x 2^(-7/12) = 1142.6 for
      // G-5, rounded); its Amiga slides and the other types keep the octave table.
      {{ettIT, true}, 68, 0, 8363, 1143},
      {{ettIT, true}, 71, 0, 8363, 961},
      {{ettIT, true}, 80, 0, 8363, 571},
      {{ettIT, false}, 68, 0, 8363, 1140},
      {{ettOXV, true}, 68, 0, 8363, 1140},
      // XM model, linear: notes below 13 count as 13; the finetune halves.
      {{ettXM, true}, 61, 0, 0, 4608},
      {{ettXM, true}, 1, 0, 0, 7680},
      {{ettXM, true}, 13, 0, 0, 7680},
      {{ettXM, true}, 61, 127, 0, 4545},
      {{ettXM, true}, 61, -128, 0, 4672},
      {{ettXM, true}, 240, 0, 0, 1},         // never below 1
      // XM model, Amiga slides: between two entries of the XM table.
      {{ettXM, false}, 61, 0, 0, 1712},
      {{ettXM, false}, 61, 16, 0, 1700},
      {{ettXM, false}, 61, -16, 0, 1724},
      {{ettXM, false}, 61, 8, 0, 1706},
      {{ettXM, false}, 61, -8, 0, 1718},
      {{ettXM, false}, 13, 0, 0, 27392},
      {{ettXM, false}, 1, 0, 0, 27392},
      // Amiga model: the ProTracker table at finetune 0, else the finetuned octave.
      {{ettMOD, false}, 61, 0, 0, 1712},
      {{ettMOD, false}, 37, 0, 0, 6848},
      {{ettMOD, false}, 108, 0, 0, 112},
      {{ettMOD, false}, 109, 0, 0, 107},
      {{ettMOD, false}, 36, 0, 0, 7256},
      {{ettMOD, false}, 61, 16, 0, 1700},
      {{ettMOD, false}, 61, 127, 0, 1628},
      {{ettMOD, false}, 61, -1, 0, 1712},   // -1 / 16 is row 0
      {{ettMOD, false}, 61, -16, 0, 1724},
      {{ettMOD, false}, 61, -128, 0, 1814},
      {{ettNone, false}, 61, 0, 0, 1712},
      // Notes outside 1..240.
      {{ettMOD, false}, 0, 0, 0, 0},
      {{ettS3M, false}, 241, 0, 8363, 0},
      {{ettXM, true}, -5, 0, 0, 0},
  };
  TEngineTrack Song;
  for (const auto& C : Cases) {
    SetKind(Song, C.Kind);
    EXPECT_EQ(Song.GetPeriod(C.Note, C.Finetune, C.C5Speed), C.Period)
        << TEngineTrack::GetTrackTypeName(C.Kind.Type) << " linear " << C.Kind.Linear << " note " << C.Note
        << " finetune " << C.Finetune << " C5 " << C.C5Speed;
  }
}

struct TFrequencyCase {
  TSongKind Kind;
  uint8_t Clock;
  int32_t Period, C5Speed, Fraction, Frequency;
};

TEST(EngineTrackPeriods, PeriodToFrequency) {
  const TFrequencyCase Cases[] = {
      {{ettMOD, false}, 0, 1712, 0, 0, 8287},  // PAL
      {{ettMOD, false}, 1, 1712, 0, 0, 8363},  // NTSC
      {{ettMOD, false}, 2, 1712, 0, 0, 0},     // no such clock
      {{ettMDL, false}, 0, 1712, 8363, 0, 8287},
      {{ettS3M, false}, 0, 1712, 16726, 0, 8363}, // the C5 speed is in the period
      {{ettIT, true}, 0, 1712, 16726, 0, 16726},
      {{ettIT, true}, 0, 1712, 0, 0, 8363},
      {{ettIT, true}, 0, 1712, 8363, 128, 8360},
      {{ettNone, false}, 0, 1712, 0, 0, 8363},
      {{ettXM, true}, 0, 4608, 0, 0, 8363},
      {{ettXM, true}, 0, 3840, 0, 0, 16726},
      {{ettXM, true}, 0, 1, 0, 0, 534749},
      {{ettXM, false}, 0, 1712, 0, 0, 8363},
      {{ettXM, false}, 0, 856, 0, 0, 16726},
      {{ettS3M, false}, 0, 0, 8363, 0, 0},
      {{ettXM, true}, 0, 0, 0, 0, 0},
      {{ettMOD, false}, 0, -4, 0, 0, 0},
      {{ettIT, true}, 0, 1, 8363, -256, 0},   // a fraction that empties the divisor
  };
  TEngineTrack Song;
  for (const auto& C : Cases) {
    SetKind(Song, C.Kind);
    Song.AmigaClock = C.Clock;
    EXPECT_EQ(Song.GetFrequency(C.Period, C.C5Speed, C.Fraction), C.Frequency)
        << TEngineTrack::GetTrackTypeName(C.Kind.Type) << " period " << C.Period;
  }
}

struct TNoteCase {
  TSongKind Kind;
  int32_t Period, Note;
};

TEST(EngineTrackPeriods, PeriodToNearestNote) {
  const TNoteCase Cases[] = {
      {{ettMOD, false}, 1712, 61},   // exactly table[24] x 4
      {{ettMOD, false}, 1640, 62},   // 410 is nearer 404 than 428
      {{ettMOD, false}, 1700, 61},   // 425 is nearer 428
      {{ettMOD, false}, 1664, 62},   // 416: as close to both, the higher note wins
      {{ettMOD, false}, 100000, 37},
      {{ettMOD, false}, 4, 108},
      {{ettMOD, false}, 0, 0},
      {{ettS3M, false}, 1712, 61},
      {{ettS3M, false}, 1713, 61},
      {{ettS3M, false}, 1711, 62},
      {{ettS3M, false}, 1, 120},
      {{ettXM, true}, 4608, 61},
      {{ettXM, true}, 1000000, 1},
      {{ettXM, true}, -7, 120},
  };
  TEngineTrack Song;
  for (const auto& C : Cases) {
    SetKind(Song, C.Kind);
    EXPECT_EQ(Song.PeriodToNote(C.Period), C.Note) << TEngineTrack::GetTrackTypeName(C.Kind.Type) << " " << C.Period;
  }
}

// Every type's period range holds notes and frequencies the player can use.
TEST(EngineTrackPeriods, TypeLimitsStayPlayable) {
  TEngineTrack Song;
  SetKind(Song, {ettMOD, false});
  const auto MOD = TEngineTrack::GetTypeDefaults(ettMOD);
  EXPECT_EQ(Song.GetPeriod(120, 0, 0), MOD.MinPeriod);
  EXPECT_EQ(Song.GetPeriod(25, 0, 0), MOD.MaxPeriod);
  for (TSongKind Kind : {TSongKind{ettMOD, false}, TSongKind{ettS3M, false}, TSongKind{ettXM, true},
                         TSongKind{ettXM, false}, TSongKind{ettIT, true}, TSongKind{ettIT, false}}) {
    SetKind(Song, Kind);
    const auto D = TEngineTrack::GetTypeDefaults(Kind.Type);
    for (int32_t Period : {D.MinPeriod, D.MaxPeriod}) {
      const int32_t Note = Song.PeriodToNote(Period);
      EXPECT_GE(Note, 1);
      EXPECT_LE(Note, 120);
      EXPECT_GE(Song.GetFrequency(Period, 8363, 0), 0) << TEngineTrack::GetTrackTypeName(Kind.Type) << " " << Period;
    }
    EXPECT_GT(Song.GetFrequency(D.MinPeriod, 8363, 0), Song.GetFrequency(D.MaxPeriod, 8363, 0))
        << TEngineTrack::GetTrackTypeName(Kind.Type);
  }
}

struct TSlideCase {
  TSongKind Kind;
  int32_t Period, Amount, Result;
  bool Silenced;
};

TEST(EngineTrackPeriods, SlidePeriod) {
  const TSlideCase Cases[] = {
      {{ettIT, true}, 1712, -4, 1706, false},      // 1705.81 rounded half up
      {{ettS3M, true}, 1712, 4000, 4298, false},   // the factor index stops at 255
      {{ettIT, true}, 100, 1, 101, false},         // too small to change: one unit
      {{ettIT, true}, 100, -1, 99, false},
      {{ettIT, true}, 100, 0, 100, false},
      {{ettIT, true}, 1, -64, 1, true},            // slid past the top: silent
      {{ettOXV, true}, 1, -64, 1, true},
      {{ettS3M, true}, 1, -64, 1, true},           // an S3M note slid to period 0 stops
      {{ettS3M, false}, 10, -20, 1, true},
      {{ettS3M, false}, 10, -9, 1, false},         // period 1 still plays (at the floor)
      {{ettXM, true}, 4608, -16, 4592, false},     // XM linear periods slide by adding
      {{ettMOD, false}, 428, 8, 436, false},
      {{ettIT, true}, 0, 64, 0, false},            // no note: nothing moves
      {{ettS3M, false}, 5, INT_MIN, 1, true},
      {{ettS3M, false}, INT_MAX, INT_MAX, INT_MAX, false},
      {{ettIT, true}, INT_MAX, 1020, INT_MAX, false},
      {{ettIT, true}, 1712, INT_MIN, 682, false},  // down[255]
  };
  TEngineTrack Song;
  for (const auto& C : Cases) {
    SetKind(Song, C.Kind);
    TEngineChannel Voice(0, false, TEngineChannel::KindPattern);
    Voice.Period = C.Period;
    Voice.FadeVolume = 65536;
    Song.SlidePeriod(Voice, C.Amount);
    const auto Name = TEngineTrack::GetTrackTypeName(C.Kind.Type);
    EXPECT_EQ(Voice.Period, C.Result) << Name << " " << C.Period << " by " << C.Amount;
    EXPECT_EQ(Voice.Fading, C.Silenced) << Name;
    EXPECT_EQ(Voice.FadeVolume, C.Silenced ? 0 : 65536) << Name;
  }
  // With Amiga limits an S3M note stays at period 1.
  SetKind(Song, {ettS3M, false});
  Song.AmigaLimits = true;
  TEngineChannel Voice(0, false, TEngineChannel::KindPattern);
  Voice.Period = 10;
  Voice.FadeVolume = 65536;
  Song.SlidePeriod(Voice, -20);
  EXPECT_EQ(Voice.Period, 1);
  EXPECT_FALSE(Voice.Fading);
}

TEST(EngineTrackPeriods, SlideTables) {
  using namespace EngineConstants;
  for (int32_t I = 0; I < 256; ++I) {
    EXPECT_EQ(LinearSlideUpTable[I], static_cast<int32_t>(std::floor(65536.0L * std::exp2(I / 192.0L)))) << I;
    EXPECT_EQ(LinearSlideDownTable[I], static_cast<int32_t>(std::floor(65536.0L * std::exp2(-I / 192.0L)))) << I;
  }
  // The fine tables round, except three entries of the down table the
  // trackers have always used.
  for (int32_t I = 0; I < 16; ++I) {
    EXPECT_EQ(FineLinearSlideUpTable[I], std::lround(65536.0 * std::exp2(I / 768.0))) << I;
    const bool Kept = I == 0 || I == 11 || I == 15;
    EXPECT_EQ(FineLinearSlideDownTable[I] != std::lround(65536.0 * std::exp2(-I / 768.0)), Kept) << I;
  }
  EXPECT_EQ(FineLinearSlideDownTable[0], 65535);
  EXPECT_EQ(FineLinearSlideDownTable[15], 64645);
  // Row 0 of the finetuned octaves is the plain octave; finetune -8 is one semitone down.
  for (int32_t K = 0; K < 12; ++K) EXPECT_EQ(FinetunedOctavePeriods[0][K], OctavePeriods[K]);
  for (int32_t K = 1; K < 12; ++K) EXPECT_EQ(FinetunedOctavePeriods[8][K], OctavePeriods[K - 1]);
}

} // namespace

}  // namespace EngineTrackPeriodsTest
