// The player's pitch: notes to periods in the three period models, periods to frequencies and back, and period slides.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "foundation/EngineFunctions.h"
#include "playback/EngineChannel.h"
#include "song/EnginePeriodTables.h"
#include "song/EngineTrack.h"

namespace {

// Converts note numbers to periods, periods to frequencies and back to notes, and slides a
// channel's period. The track type's behaviours select one of three period models, and the song's
// linear-slide setting changes the formulas within two of them, so the conversions must agree on
// the same units. A larger period means a lower pitch, and period 0 means no pitch: slides leave
// it alone and its frequency is 0.
constexpr int64_t DefaultC5Speed = 8363;

int32_t SaturateToInt32(int64_t Value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(Value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A C5 speed of 0 (or a damaged negative one) plays as the standard 8363 Hz.
int64_t EffectiveC5Speed(int32_t C5Speed) { return C5Speed > 0 ? C5Speed : DefaultC5Speed; }

// XM model with Amiga slides: interpolates between the two XM table entries
// around the finetune, then moves down by octaves.
int32_t XMAmigaPeriod(int32_t Note, int32_t Finetune) {
  // Adding 15 makes the shift below round toward zero for negative values: finetune -20 gives -1,
  // not -2.
  const int32_t E = Finetune < 0 ? Finetune + 15 : Finetune;
  const int32_t Octave = (Note - 13) / 12;
  const int32_t G = ((Note - 13) % 12) * 8;
  const int32_t Index1 = std::clamp(G + (E >> 4) + 8, 0, 103);
  // A negative finetune blends toward the entry below, a positive one toward the entry above.
  // Finetune -20 mixes G + 7 with weight 12 and G + 6 with weight 4.
  const int32_t Index2 = std::clamp(G + (E >> 4) - 2 * (Finetune < 0 ? 1 : 0) + 9, 0, 103);
  const int32_t M = std::abs(Finetune) & 15;
  const int32_t Mixed = ((16 - M) * EngineConstants::XMPeriodTable[Index1] + M * EngineConstants::XMPeriodTable[Index2]) * 2;
  return Mixed >> Octave;
}

// The octave's periods in equal temperament: 1712 x 32 x 2^(-k/12), in units
// of 1/65536, rounded to the nearest.
constexpr int64_t EqualTemperedOctave[12] = {3590324224, 3388814809, 3198615249, 3019090770,
                                             2849642225, 2689704097, 2538742605, 2396253932,
                                             2261762533, 2134819556, 2015001341, 1901908006};

// The period of semitone K in octave Octave, rounded to the nearest unit.
int32_t EqualTemperedPeriod(int32_t Octave, int32_t K) {
  // The 16 removes the table's fraction and each octave halves the period: octave 5, semitone 0
  // gives 1712.
  const int32_t Shift = Octave + 16;
  return static_cast<int32_t>((EqualTemperedOctave[K] + (int64_t{1} << (Shift - 1))) >> Shift);
}

} // namespace

TEngineTrack::TPeriodModel TEngineTrack::GetPeriodModel(uint8_t Type) {
  const TEngineTrackBehaviours& B = EngineTrackBehaviours::Of(Type);
  // The Amiga flag wins when both flags are set.
  return B.AmigaPeriods ? pmAmiga : (B.XMPeriods ? pmXM : pmC5Speed);
}

int32_t TEngineTrack::GetPeriod(int32_t Note, int32_t Finetune, int32_t C5Speed) const {
  if (Note < 1 || Note > 240) return 0;
  const int32_t D = Note - 1;
  const int32_t Octave = D / 12;
  const int32_t K = D % 12;
  switch (GetPeriodModel(TrackType)) {
  case pmC5Speed: {
    if (LinearSlides && Behaviours().EqualTemperedLinearNotes) return EqualTemperedPeriod(Octave, K);
    const int64_t Scaled = int64_t{EngineConstants::OctavePeriods[K]} * 32;
    // C5Speed is left out of linear periods because GetFrequency applies it; the other branch
    // divides by it here, and GetFrequency then uses the default. It must count only once.
    if (LinearSlides) return static_cast<int32_t>(Scaled >> Octave);
    return SaturateToInt32(DefaultC5Speed * Scaled / (EffectiveC5Speed(C5Speed) << Octave));
  }
  case pmXM: {
    const int32_t N = std::max(Note, 13);
    // One semitone is 64 units, so note 61 without finetune gives 4608, which GetFrequency turns
    // into 8363 Hz.
    if (LinearSlides) return std::max((133 - N) * 64 - Finetune / 2, 1);
    return XMAmigaPeriod(N, Finetune);
  }
  case pmAmiga: break;
  }
  int32_t Row = std::clamp(Finetune / 16, -8, 7);
  // Rows 8 to 15 hold the negative finetunes: -16 gives row 15.
  if (Row < 0) Row += 16;
  if (Row == 0 && D >= 36 && D <= 107) return EngineConstants::AmigaPeriodTable[D - 36] * 4;
  return (EngineConstants::FinetunedOctavePeriods[Row][K] * 32) >> Octave;
}

int32_t TEngineTrack::GetFrequency(int32_t Period, int32_t C5Speed, int32_t PeriodFraction) const {
  if (Period <= 0) return 0;
  const int64_t P = Period;
  if (Behaviours().AmigaClock) {
    if (AmigaClock == 0) return static_cast<int32_t>(int64_t{141875784} / (P * 10));
    if (AmigaClock == 1) return static_cast<int32_t>(int64_t{143181810} / (P * 10));
    return 0;
  }
  if (GetPeriodModel(TrackType) == pmXM) {
    if (LinearSlides) {
      const double F = std::exp2(static_cast<double>(4608 - P) / 768.0) * 8363.0;
      return SaturateToInt32(EngineFunctions::RoundDouble(F));
    }
    return SaturateToInt32(DefaultC5Speed * 1712 / P);
  }
  const int64_t C5 = LinearSlides ? EffectiveC5Speed(C5Speed) : DefaultC5Speed;
  // The fraction counts 1/256 of a period unit, and 438272 is 1712 * 256, so period 1712 returns
  // C5 itself.
  const int64_t Divisor = P * 256 + PeriodFraction;
  if (Divisor <= 0) return 0;
  return SaturateToInt32(C5 * 438272 / Divisor);
}

int32_t TEngineTrack::PeriodToNote(int32_t Period) const {
  if (Period == 0) return 0;
  if (Behaviours().AmigaNoteTable) {
    const int32_t Q = Period / 4;
    const auto& Table = EngineConstants::AmigaPeriodTable;
    for (int32_t I = 0; I < 72; ++I) {
      if (Table[I] > Q) continue;
      // Picks the nearer neighbour; a tie goes to the higher note.
      if (I == 0 || Q - Table[I] <= Table[I - 1] - Q) return I + 37;
      return I + 36;
    }
    return 108;
  }
  for (int32_t Note = 1; Note <= 119; ++Note) {
    const int32_t P = GetPeriod(Note, 0, 0);
    // Periods fall as notes rise, so a period between two notes yields the higher one.
    if (P > 0 && P <= Period) return Note;
  }
  return 120;
}

void TEngineTrack::SlidePeriod(TEngineChannel& Channel, int32_t Amount) const {
  if (Channel.Period == 0) return;
  int64_t Period = Channel.Period;
  // XM linear periods are already logarithmic, so a plain addition suffices there; other linear
  // slides multiply by a 16.16 factor.
  if (LinearSlides && GetPeriodModel(TrackType) != pmXM) {
    const int64_t A = Amount;
    // Four units of Amount make one table step: 10 selects entry 2, and larger amounts stop at
    // entry 255.
    const int32_t Factor = A < 0 ? EngineConstants::LinearSlideDownTable[std::min<int64_t>(-A >> 2, 255)]
                                 : EngineConstants::LinearSlideUpTable[std::min<int64_t>(A >> 2, 255)];
    const int64_t Slid = EngineFunctions::MulDiv64Round(Period, Factor, 65536);
    // A step too small to change the period still moves it by one unit.
    Period = Slid != Period ? Slid : Period + (A < 0 ? -1 : (A > 0 ? 1 : 0));
  } else {
    Period += Amount;
  }
  if (Period < 1) {
    // Stopping at 1 keeps the period from becoming 0, which would block later slides.
    Period = 1;
    if (Behaviours().PeriodBottomFades || (Behaviours().PeriodFloorOnOutputOnly && !AmigaLimits)) {
      Channel.Fading = true;
      Channel.FadeVolume = 0;
    }
  }
  Channel.Period = SaturateToInt32(Period);
}
