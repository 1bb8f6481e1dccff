// The pitch effect commands tick by tick, per song type: portamento with its fine and extra-fine forms and memories, tone portamento, note slides, and the oscillator and arpeggio commands.
#include <gtest/gtest.h>

#include <cmath>

#include "playback/EffectTicks.h"
#include "playback/EngineChannel.h"

namespace EffectPitchTest {

namespace {

using namespace EffectTicks;

// Plays single rows on a test bench and compares the state of the voice with worked-out numbers. A
// TPeriodCase is one line of the PeriodCases table: the EffectPeriods test takes the song type,
// slide mode and start period from it, lets Before prepare the voice, plays Row and collects the
// period in the tick callback. The tests after it cover what a list of periods can't show, such as
// effect memories, oscillator values and finetunes. Where a test plays a row only to fill a
// memory, it sets the period afterwards, so that this row has no part in the result.
struct TPeriodCase {
  const char* Name;
  TEngineTrackType Type;
  bool LinearSlides;
  TRow Row;
  int32_t Start;
  // Only as many ticks as there are entries get compared, so a short list checks the start of a
  // longer row. A row that plays fewer ticks than the list has entries fails.
  std::vector<int32_t> Expected; // Period after each tick
  // Runs after Period is set and just before the row plays, which makes it the place to seed
  // memories, targets and speeds. Left empty, it is skipped.
  std::function<void(TEngineChannel&)> Before = {};
};

// Value is the raw parameter, not the period change: the 5 of the XM 200 case makes the period
// move by 20 per tick.
void Memory(TEngineChannel& V, int32_t Slot, uint8_t Value) { V.EffectMemory[Slot] = Value; }

// The factor of one step of a 1/16-semitone linear slide towards a higher
// pitch, from its definition.
int32_t Up16(int32_t Period, int32_t Steps) {
  // For 4 steps this is floor(65536 * 2^(-4/192)) = 64596. The factor is cut to a whole number
  // before the multiplication, so a slide worked out in floating point alone could end one period
  // off.
  const int64_t Factor = int64_t(std::floor(65536.0 * std::exp2(-Steps / 192.0)));
  // Adding half the divisor rounds to the nearest period: 1712 * 64596 / 65536 is 1687.45 and
  // gives 1687, and another 4 steps give 1663. The 64-bit product keeps periods above about 32768
  // from overflowing.
  return int32_t((Period * Factor + 32768) / 65536);
}

// A smaller period is a higher pitch. Ordinary slides move by four times the parameter on the
// ticks after the first, fine ones do so once on the first tick, and extra-fine ones move once by
// the parameter itself. In linear mode FF1 turns 1712 into 1705.83, rounded to 1706, but 100 into
// 99.64, which would round back to 100, so 99 shows the forced move by one. Each linear step
// starts from the rounded result of the tick before, hence the nested Up16 calls.
const TPeriodCase PeriodCases[] = {
    {"MOD 102 slides up by 8 after the first tick", ettMOD, false, {.Effect = fxPortaUp, .Parameter = 0x02}, 1712,
     {1712, 1704, 1696, 1688, 1680, 1672}},
    {"MOD 100 does not take the memory", ettMOD, false, {.Effect = fxPortaUp, .Parameter = 0}, 1712,
     {1712, 1712, 1712, 1712, 1712, 1712}, [](TEngineChannel& V) { Memory(V, TEngineChannel::MemoryPortamento, 5); }},
    {"XM 200 takes the memory", ettXM, false, {.Effect = fxPortaDown, .Parameter = 0}, 1712,
     {1712, 1732, 1752, 1772, 1792, 1812}, [](TEngineChannel& V) { Memory(V, TEngineChannel::MemoryPortamento, 5); }},
    {"S3M FF2 is a fine slide on the first tick", ettS3M, false, {.Effect = fxPortaUp, .Parameter = 0xF2}, 1712,
     {1704, 1704, 1704, 1704, 1704, 1704}},
    {"S3M EE2 is an extra-fine slide", ettS3M, false, {.Effect = fxPortaDown, .Parameter = 0xE2}, 1712,
     {1714, 1714, 1714, 1714, 1714, 1714}},
    {"S3M FF0 does nothing", ettS3M, false, {.Effect = fxPortaUp, .Parameter = 0xF0}, 1712,
     {1712, 1712, 1712, 1712, 1712, 1712}},
    {"S3M EE0 does nothing either", ettS3M, false, {.Effect = fxPortaDown, .Parameter = 0xE0}, 1712,
     {1712, 1712, 1712, 1712, 1712, 1712}},
    {"S3M at speed 1 slides on the first tick", ettS3M, false,
     {.Effect = fxPortaDown, .Parameter = 0x02, .Ticks = 1, .Speed = 1}, 1712, {1720}},
    {"IT linear slides scale the period", ettIT, true, {.Effect = fxPortaUp, .Parameter = 0x04}, 1712,
     {1712, Up16(1712, 4), Up16(Up16(1712, 4), 4)}},
    {"IT linear FF1 scales by one step", ettIT, true, {.Effect = fxPortaUp, .Parameter = 0xF1, .Ticks = 2}, 1712,
     {1706, 1706}},
    {"IT linear EE1 too small to scale still moves by one", ettIT, true,
     {.Effect = fxPortaUp, .Parameter = 0xE1, .Ticks = 2}, 100, {99, 99}},
    {"XM linear E12 stays additive", ettXM, true, {.Effect = fxMODExtended, .Parameter = 0x12, .Ticks = 2}, 4608,
     {4600, 4600}},
    {"XM X12 is extra fine", ettXM, false, {.Effect = fxExtraFinePorta, .Parameter = 0x12, .Ticks = 2}, 1712,
     {1710, 1710}},
    {"XM X22 extra fine down", ettXM, false, {.Effect = fxExtraFinePorta, .Parameter = 0x22, .Ticks = 2}, 1712,
     {1714, 1714}},
    {"MOD 304 glides to the target and stops there", ettMOD, false, {.Effect = fxTonePorta, .Parameter = 0x04}, 1712,
     {1712, 1696, 1680, 1680, 1680, 1680}, [](TEngineChannel& V) { V.PortaTarget = 1680; }},
    {"XM 300 keeps the last speed", ettXM, false, {.Effect = fxTonePorta, .Parameter = 0}, 1712,
     {1712, 1728, 1744, 1750, 1750, 1750},
     [](TEngineChannel& V) {
       // The target is 38 away and a step is 16, so the third step is cut short: 1728, 1744, then
       // 1750 instead of 1760.
       V.PortaTarget = 1750;
       V.TonePortaSpeed = 16;
     }},
    {"IT linear G glides by factors", ettIT, true, {.Effect = fxTonePorta, .Parameter = 0x04, .Ticks = 3}, 1712,
     {1712, Up16(1712, 4), Up16(Up16(1712, 4), 4)}, [](TEngineChannel& V) { V.PortaTarget = 1000; }},
    {"IT 5 volume column portamento up takes the shared memory", ettIT, false,
     {.VolumeCommand = vcPortaUp, .Volume = 0, .Ticks = 3}, 1712, {1712, 1692, 1672},
     [](TEngineChannel& V) { Memory(V, TEngineChannel::MemoryPortamento, 5); }},
    {"note slide up one semitone every second tick", ettIT, false, {.Effect = fxNoteSlideUp, .Parameter = 0x21}, 1712,
     {1712, 1712, 1616, 1616, 1524, 1524},
     [](TEngineChannel& V) {
       // The high digit is the number of ticks from step to step, the low digit the semitones:
       // 0x21 steps on ticks 2 and 4. Note and C5 speed are seeded by hand because no row with a
       // note has set them.
       V.NoteSlideNote = 61;
       V.C5Speed = 8363;
     }},
    {"note slide down two semitones every tick", ettS3M, false,
     {.Effect = fxNoteSlideDown, .Parameter = 0x12, .Ticks = 3},
     1712, {1712, 1920, 2152},
     [](TEngineChannel& V) {
       // 0x12 steps by two semitones on each tick after the first. The distances 208 and 232
       // differ because the steps are semitones, not period units.
       V.NoteSlideNote = 61;
       V.C5Speed = 8363;
     }},
};

// Empty because the setup depends on the parameter and is done in the test body. The class gives
// the suite its name and parameter type.
class EffectPeriods : public testing::TestWithParam<TPeriodCase> {};

TEST_P(EffectPeriods, GiveThePeriodOfEachTick) {
  const TPeriodCase& C = GetParam();
  // A new bench for each case keeps the memories and speeds of one table line from reaching the
  // next.
  TBench B(C.Type);
  B.Song->LinearSlides = C.LinearSlides;
  TEngineChannel& V = B.Voice();
  // No note is played, so the period goes straight into the voice. Before runs later and could
  // replace it.
  V.Period = C.Start;
  if (C.Before) C.Before(V);
  std::vector<int32_t> Seen;
  B.Play(C.Row, [&](int32_t Tick) {
    if (Tick < int32_t(C.Expected.size())) Seen.push_back(V.Period);
  });
  EXPECT_EQ(Seen, C.Expected);
}

INSTANTIATE_TEST_SUITE_P(Table, EffectPeriods, testing::ValuesIn(PeriodCases),
                         [](const testing::TestParamInfo<TPeriodCase>& Info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so spaces and signs are dropped. The cast to unsigned char is
                           // needed because isalnum is undefined for negative char values.
                           std::string Name;
                           for (const char* P = Info.param.Name; *P; ++P)
                             if (std::isalnum(static_cast<unsigned char>(*P))) Name += *P;
                           // The index keeps names unique, which GoogleTest demands, even if two
                           // texts become equal once stripped. The first case ends up as
                           // MOD102slidesupby8afterthefirsttick_0.
                           return Name + "_" + std::to_string(Info.index);
                         });

// IT's portamento without a parameter uses on the later ticks what it used on
// the first, even when the volume column's tone portamento stored another
// value in the shared memory in between.
TEST(EffectPitch, ITPortamentoKeepsItsFirstTickValueForTheRow) {
  TBench B(ettIT);
  B.Song->LinearSlides = false;
  TEngineChannel& V = B.Voice();
  V.Period = 1712;
  // 5 means 20 per tick for the whole row. If the later ticks read the memory again, they would
  // find the 9 of the volume column and move by 36.
  V.EffectMemory[TEngineChannel::MemoryPortamento] = 5;
  std::vector<int32_t> Seen;
  B.Play({.Effect = fxPortaDown, .Parameter = 0, .VolumeCommand = vcTonePorta, .Volume = 9, .Ticks = 4},
         [&](int32_t) { Seen.push_back(V.Period); });
  EXPECT_EQ(Seen, (std::vector<int32_t>{1712, 1732, 1752, 1772}));
  EXPECT_EQ(V.EffectMemory[TEngineChannel::MemoryPortamento], 9);
  // The speed is stored already multiplied: 9 * 4.
  EXPECT_EQ(V.TonePortaSpeed, 36);
  // The next row's E00 takes the memory the G left.
  Seen.clear();
  // The period is not reset, so the row goes on from 1772: tick 0 leaves it alone and tick 1 adds
  // 9 * 4 = 36.
  B.Play({.Effect = fxPortaDown, .Parameter = 0, .Ticks = 2}, [&](int32_t) { Seen.push_back(V.Period); });
  EXPECT_EQ(Seen, (std::vector<int32_t>{1772, 1808}));
}

// The first row leaves 7 in the portamento memory. A tone portamento without a parameter then
// either takes that 7 and moves by 28, or, with compatible Gxx, keeps its own speed and moves by
// 8.
TEST(EffectPitch, ToneportamentoSharesTheMemoryOnlyInITWithoutCompatibleGxx) {
  for (bool Compatible : {false, true}) {
    SCOPED_TRACE(Compatible);
    TBench B(ettIT);
    B.Song->CompatibleGxx = Compatible;
    B.Song->LinearSlides = false;
    TEngineChannel& V = B.Voice();
    B.Play({.Effect = fxPortaUp, .Parameter = 0x07, .Ticks = 1});
    // These three come after the first row so that its slide can't affect the result. The target
    // is 712 away, too far to cut a single step short.
    V.Period = 1712;
    V.PortaTarget = 1000;
    V.TonePortaSpeed = 8;
    // Two ticks are the fewest that show a glide, since the first tick doesn't move the period.
    B.Play({.Effect = fxTonePorta, .Parameter = 0, .Ticks = 2});
    EXPECT_EQ(V.Period, Compatible ? 1712 - 8 : 1712 - 28);
  }
}

// Parameter 0x10 means 64 per tick but the target is only 12 away, so the glide is cut off at 1700
// on tick 1 in all four types. They differ in what is left in PortaTarget.
TEST(EffectPitch, ReachingTheTargetEndsTheGlideInITLikeSongsOnly) {
  for (TEngineTrackType Type : {ettIT, ettOXV, ettS3M, ettXM}) {
    SCOPED_TRACE(TEngineTrack::GetTrackTypeName(Type));
    TBench B(Type);
    TEngineChannel& V = B.Voice();
    V.Period = 1712;
    V.PortaTarget = 1700;
    B.Play({.Effect = fxTonePorta, .Parameter = 0x10, .Ticks = 2});
    EXPECT_EQ(V.Period, 1700);
    // IT and the own type clear the target to 0 on arrival; S3M and XM keep it.
    EXPECT_EQ(V.PortaTarget, Type == ettIT || Type == ettOXV ? 0 : 1700);
    // The flag stays set for the row even though the target has been reached, also where the
    // target was cleared.
    EXPECT_TRUE(V.TonePortaActive);
  }
}

// E10 and E20 use the XM memory shared with the extra-fine slides; MOD's do nothing.
TEST(EffectPitch, FinePortamentoMemoriesByType) {
  struct TCase {
    TEngineTrackType Type;
    uint16_t Effect;
    uint16_t First;
    uint16_t Second;
    int32_t AfterSecond;
  };
  // First slides and fills the memory; Second has a low digit of 0 and has to read it. The E
  // commands move by four per unit and X1x by one, so the 3 left by X13 becomes 12 under E10.
  const TCase Cases[] = {
      {ettXM, fxMODExtended, 0x12, 0x10, 1712 - 8 - 8},
      {ettXM, fxMODExtended, 0x12, 0x20, 1712 - 8 + 8},
      {ettXM, fxExtraFinePorta, 0x13, 0x10, 1712 - 3 - 12}, // X13 then E10: one memory
      {ettMOD, fxMODExtended, 0x12, 0x10, 1712 - 8},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << TEngineTrack::GetTrackTypeName(C.Type)
                 << " " << std::hex << C.First << " " << C.Second);
    TBench B(C.Type);
    TEngineChannel& V = B.Voice();
    V.Period = 1712;
    B.Play({.Effect = C.Effect, .Parameter = C.First, .Ticks = 2});
    B.Play({.Effect = fxMODExtended, .Parameter = C.Second, .Ticks = 2});
    EXPECT_EQ(V.Period, C.AfterSecond);
  }
}

// All oscillators start with speed 3 and depth 20, so these two numbers in the table mean a kept
// value. Vibrato and tremolo store the depth digit times four (6 gives 24), fine vibrato and
// panbrello store it as it is. The vibrato with volume slide changes neither value but still
// switches the vibrato on.
TEST(EffectPitch, OscillatorCommandsKeepTheirLastNonZeroValues) {
  struct TCase {
    TEngineTrackType Type;
    TRow Row;
    int32_t Oscillator; // 0 vibrato, 1 tremolo, 2 panbrello
    uint8_t Speed;
    uint8_t Depth;
    bool Activates = true;
  };
  const TCase Cases[] = {
      {ettIT, {.Effect = fxVibrato, .Parameter = 0x46}, 0, 4, 24},
      {ettIT, {.Effect = fxVibrato, .Parameter = 0x06}, 0, 3, 24},
      {ettIT, {.Effect = fxVibrato, .Parameter = 0x40}, 0, 4, 20},
      {ettIT, {.Effect = fxFineVibrato, .Parameter = 0x46}, 0, 4, 6},
      {ettIT, {.Effect = fxVibratoVolumeSlide, .Parameter = 0x46}, 0, 3, 20},
      {ettIT, {.Effect = fxTremolo, .Parameter = 0x23}, 1, 2, 12},
      {ettIT, {.Effect = fxPanbrello, .Parameter = 0x23}, 2, 2, 3},
      {ettIT, {.VolumeCommand = vcVibrato, .Volume = 0x07}, 0, 3, 28},
      {ettIT, {.VolumeCommand = vcVibratoSpeed, .Volume = 0x70}, 0, 7, 20},
      {ettXM, {.VolumeCommand = vcVibratoSpeed, .Volume = 0x90}, 0, 9, 20, false}, // the speed alone
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Row.Effect << " " << C.Row.Parameter << " vc " << int(C.Row.VolumeCommand));
    TBench B(C.Type);
    TEngineChannel& V = B.Voice();
    V.VibratoSpeed = V.TremoloSpeed = V.PanbrelloSpeed = 3;
    V.VibratoDepth = V.TremoloDepth = V.PanbrelloDepth = 20;
    // The table is const, so the tick count is set on a copy. The second tick makes sure that the
    // later ticks don't change the values either.
    TRow Row = C.Row;
    Row.Ticks = 2;
    B.Play(Row);
    // The arrays follow the numbering of TCase::Oscillator, so one index picks the matching speed,
    // depth and flag.
    const uint8_t Speeds[3] = {V.VibratoSpeed, V.TremoloSpeed, V.PanbrelloSpeed};
    const uint8_t Depths[3] = {V.VibratoDepth, V.TremoloDepth, V.PanbrelloDepth};
    const bool Active[3] = {V.VibratoActive, V.TremoloActive, V.PanbrelloActive};
    EXPECT_EQ(Speeds[C.Oscillator], C.Speed);
    EXPECT_EQ(Depths[C.Oscillator], C.Depth);
    EXPECT_EQ(Active[C.Oscillator], C.Activates);
  }
}

// The memory starts as 0x12, so a 0x12 in the table means that the parameter was not stored. Where
// MOD refuses the arpeggio, it also leaves the memory alone.
TEST(EffectPitch, ArpeggioByType) {
  struct TCase {
    TEngineTrackType Type;
    uint16_t Parameter;
    bool NewRow;
    int32_t Period;
    bool Active;
    uint8_t Memory;
  };
  const TCase Cases[] = {
      {ettMOD, 0x37, true, 1712, true, 0x37},
      {ettMOD, 0x00, true, 1712, false, 0x12},  // 000 is no arpeggio outside the S3M/IT family
      {ettMOD, 0x37, true, 0, false, 0x12},     // no pitch to play it on
      {ettMOD, 0x37, false, 1712, false, 0x12}, // acts on the new row only
      {ettS3M, 0x00, true, 1712, true, 0x12},   // plays the memory
      {ettIT, 0x37, false, 0, true, 0x37},      // on every tick
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << TEngineTrack::GetTrackTypeName(C.Type)
                 << " " << std::hex << C.Parameter << " new row " << C.NewRow);
    TBench B(C.Type);
    TEngineChannel& V = B.Voice();
    V.Period = C.Period;
    V.Note = 61;
    V.EffectMemory[TEngineChannel::MemoryArpeggio] = 0x12;
    B.Play({.Effect = fxArpeggio, .Parameter = C.Parameter, .Ticks = 1, .NewRow = C.NewRow});
    EXPECT_EQ(V.ActiveEffect == fxArpeggio, C.Active);
    EXPECT_EQ(V.EffectMemory[TEngineChannel::MemoryArpeggio], C.Memory);
  }
}

// MOD and S3M read the low digit as a signed 4-bit number times 16: 7 gives 112, F is -1 and gives
// -16, A is -6 and gives -96. The C5 speed is set in every case, even where the period stays as it
// was.
TEST(EffectPitch, FinetuneCommandsRetuneTheVoice) {
  struct TCase {
    TEngineTrackType Type;
    uint16_t Effect;
    uint16_t Parameter;
    int32_t Period; // before
    int32_t Finetune;
    int32_t C5Speed;
    bool Retuned;
  };
  const TCase Cases[] = {
      {ettMOD, fxMODExtended, 0x5F, 1712, -16, 8757, true},
      {ettMOD, fxMODExtended, 0x57, 0, 112, 8280, false}, // E5x retunes a sounding voice only
      {ettMOD, fxMODExtended, 0x58, 1712, -128, 8363, true}, // 8 is the lowest finetune
      {ettXM, fxMODExtended, 0x5F, 1712, 30, 8757, true}, // the XM family takes the nibble times two
      {ettS3M, fxS3MExtended, 0x2A, 0, -96, 8463, true},  // S2x gives a silent voice a period
      {ettS3M, fxS3MExtended, 0x2A, 1712, -96, 8463, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << TEngineTrack::GetTrackTypeName(C.Type) << " " << std::hex << C.Parameter);
    TBench B(C.Type);
    TEngineChannel& V = B.Voice();
    V.Period = C.Period;
    V.Note = 61;
    B.Play({.Effect = C.Effect, .Parameter = C.Parameter, .Ticks = 1});
    EXPECT_EQ(V.Finetune, C.Finetune);
    EXPECT_EQ(V.C5Speed, C.C5Speed);
    // The period is worked out from the table's finetune and C5 speed, not from the voice's, so a
    // wrong value in the voice can't confirm itself.
    EXPECT_EQ(V.Period, C.Retuned ? B.Song->GetPeriod(61, C.Finetune, C.C5Speed) : C.Period);
  }
}

} // namespace

namespace {

// The arpeggio's memory is what the per-tick voice update plays.
TEST(EffectPitch, ArpeggioReachesTheVoiceUpdate) {
  TBench B(ettMOD);
  TEngineTrack& T = *B.Song;
  // UpdateChannel is called directly below, so the voice count and mixing rate are set up here
  // first.
  T.SetVoiceCount(4);
  T.SetMixingRate(44100);
  TEngineChannel& V = B.Voice();
  std::vector<int32_t> Heard;
  B.Play({.Note = 61, .Instrument = 1, .Effect = fxArpeggio, .Parameter = 0x37, .Ticks = 3}, [&](int32_t) {
    // The test runs the voice update itself after each tick, so each call is given an empty voice
    // count to start from.
    T.ActiveVoiceCount = 0;
    EXPECT_TRUE(T.UpdateChannel(&V, false));
    Heard.push_back(V.Frequency);
  });
  std::vector<int32_t> Expected;
  // 0x37 adds 3 semitones on tick 1 and 7 on tick 2, which gives 61, 64 and 68. This runs after
  // the row, when the voice has the finetune and C5 speed of the struck note.
  for (int32_t Note : {61, 64, 68})
    Expected.push_back(T.GetFrequency(T.GetPeriod(Note, V.Finetune, V.C5Speed), V.C5Speed, 0));
  EXPECT_EQ(Heard, Expected);
}

} // namespace

}  // namespace EffectPitchTest
