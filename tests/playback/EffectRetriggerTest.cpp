// The retrigger effects per song type: on which ticks a note strikes again, how the counter carries over rows, and what a strike does to the volume and the instrument.
#include <gtest/gtest.h>

#include <set>

#include "playback/EffectTicks.h"
#include "playback/EngineChannel.h"

namespace EffectRetriggerTest {

namespace {

using namespace EffectTicks;

constexpr uint64_t Moved = uint64_t{5} << 32; // a position no strike leaves

// The ticks of a row after which the voice was struck again: each tick starts
// from a moved position, and a strike puts it back to 0. Tick 0 of a row
// with a note is left out (the note itself strikes there).
std::set<int32_t> StruckTicks(TBench& B, const TRow& Row) {
  std::set<int32_t> Ticks;
  TEngineChannel& V = B.Voice();
  V.Position = Moved;
  B.Play(Row, [&](int32_t Tick) {
    if (V.Position == 0 && !(Tick == 0 && Row.Note != 0)) Ticks.insert(Tick);
    V.Position = Moved;
  });
  return Ticks;
}

TEST(EffectRetrigger, StrikesOnTheTicksOfEachType) {
  struct TCase {
    const char* Name;
    TEngineTrackType Type;
    uint16_t Effect;
    uint16_t Parameter;
    std::set<int32_t> First;  // with a note
    std::set<int32_t> Second; // the next row, without one
  };
  const TCase Cases[] = {
      // MOD's counter carries over the row: the next row also strikes once the
      // count since the last strike reaches y.
      {"MOD E93 every third tick", ettMOD, fxMODExtended, 0x93, {3}, {1, 3}},
      {"MOD E92 every second tick", ettMOD, fxMODExtended, 0x92, {2, 4}, {1, 2, 4}},
      {"XM E92 counts afresh each row", ettXM, fxMODExtended, 0x92, {2, 4}, {2, 4}},
      {"S3M Q02 counts from the note", ettS3M, fxRetrigger, 0x02, {2, 4}, {0, 2, 4}},
      {"IT Q03 counts on over the row's end", ettIT, fxRetrigger, 0x03, {3}, {0, 3}},
      {"IT Q01 every tick", ettIT, fxRetrigger, 0x01, {1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TBench B(C.Type);
    EXPECT_EQ(StruckTicks(B, {.Note = 61, .Instrument = 1, .Effect = C.Effect, .Parameter = C.Parameter}), C.First);
    EXPECT_EQ(StruckTicks(B, {.Effect = C.Effect, .Parameter = C.Parameter}), C.Second);
  }
}

TEST(EffectRetrigger, ZeroTakesTheMemoryAndXMFillsSingleNibbles) {
  TBench IT(ettIT);
  StruckTicks(IT, {.Note = 61, .Instrument = 1, .Effect = fxRetrigger, .Parameter = 0x02});
  EXPECT_EQ(StruckTicks(IT, {.Effect = fxRetrigger, .Parameter = 0}), (std::set<int32_t>{0, 2, 4}));

  TBench XM(ettXM);
  TEngineChannel& V = XM.Voice();
  XM.Play({.Note = 61, .Instrument = 1, .Effect = fxRetrigger, .Parameter = 0x93});
  EXPECT_EQ(V.EffectMemory[TEngineChannel::MemoryRetrigger], 0x93);
  XM.Play({.Effect = fxRetrigger, .Parameter = 0x02, .Ticks = 1});
  EXPECT_EQ(V.EffectMemory[TEngineChannel::MemoryRetrigger], 0x92); // x from the memory
  EXPECT_EQ(V.ActiveEffect, fxRetrigger);
}

TEST(EffectRetrigger, NothingStrikesAnEndedITVoiceButTheCounterRuns) {
  TBench B(ettIT);
  TEngineChannel& V = B.Voice();
  B.Play({.Note = 61, .Instrument = 1, .Ticks = 1});
  V.EndPosition = 0;
  V.RetrigCount = 2;
  EXPECT_TRUE(StruckTicks(B, {.Effect = fxRetrigger, .Parameter = 0x04, .Ticks = 3}).empty());
  EXPECT_EQ(V.RetrigCount, 3); // 2 -> 1 -> 0 (fires, reloads 4) -> 3
}

// x of the parameter changes the volume (0..256) of each strike.
TEST(EffectRetrigger, VolumeChangesOfAStrike) {
  const int32_t Expected[16] = {128, 124, 120, 112, 96, 64, 80, 64, 128, 132, 136, 144, 160, 192, 192, 256};
  for (int32_t X = 0; X < 16; ++X) {
    SCOPED_TRACE(X);
    TBench B(ettIT);
    TEngineChannel& V = B.Voice();
    B.Play({.Note = 61, .Instrument = 1, .Ticks = 1});
    V.NoteVolume = 128;
    V.RetrigCount = 1;
    B.Play({.Effect = fxRetrigger, .Parameter = uint16_t(X << 4 | 3), .Ticks = 1});
    EXPECT_EQ(V.NoteVolume, Expected[X]);
  }
  TBench Low(ettS3M);
  Low.Play({.Note = 61, .Instrument = 1, .Ticks = 1});
  Low.Voice().NoteVolume = 20;
  Low.Play({.Effect = fxRetrigger, .Parameter = 0x51, .Ticks = 2});
  EXPECT_EQ(Low.Voice().NoteVolume, 0); // clamped
}

// XM's retrigger keeps the volume a volume-column vol of the row set; its
// E9x with an instrument takes the instrument's volume again on each strike.
TEST(EffectRetrigger, XMVolumeColumnAndInstrumentRules) {
  for (bool VolumeColumn : {false, true}) {
    SCOPED_TRACE(VolumeColumn);
    TBench B(ettXM);
    TEngineChannel& V = B.Voice();
    B.Play({.Note = 61, .Instrument = 1, .Ticks = 1});
    V.NoteVolume = 128;
    V.RetrigCount = 5;
    B.Play({.Effect = fxRetrigger, .Parameter = 0x93, .VolumeCommand = uint8_t(VolumeColumn ? vcVolume : vcNone),
            .Volume = 32, .Ticks = 1});
    EXPECT_EQ(V.NoteVolume, VolumeColumn ? 128 : 132);
  }
  for (TEngineTrackType Type : {ettXM, ettMOD}) {
    SCOPED_TRACE(TEngineTrack::GetTrackTypeName(Type));
    TBench B(Type, {.Length = 1000, .Volume = 200});
    TEngineChannel& V = B.Voice();
    B.Play({.Note = 61, .Instrument = 1, .Ticks = 1});
    int32_t AfterStrike = -1;
    B.Play({.Instrument = 1, .Effect = fxMODExtended, .Parameter = 0x91, .Ticks = 2}, [&](int32_t Tick) {
      if (Tick == 0) V.NoteVolume = 100;
      else AfterStrike = V.NoteVolume;
    });
    EXPECT_EQ(AfterStrike, Type == ettXM ? 200 : 100);
  }
}

// A strike of IT and the own type keeps the period a slide reached when the
// row has no note; other types strike the note's own period.
TEST(EffectRetrigger, ITKeepsTheSlidPeriod) {
  for (TEngineTrackType Type : {ettIT, ettOXV, ettS3M}) {
    SCOPED_TRACE(TEngineTrack::GetTrackTypeName(Type));
    TBench B(Type);
    TEngineChannel& V = B.Voice();
    B.Play({.Note = 61, .Instrument = 1, .Ticks = 1});
    const int32_t Struck = V.Period;
    V.Period = Struck - 100;
    V.RetrigCount = Type == ettS3M ? 3 : 1;
    B.Play({.Effect = fxRetrigger, .Parameter = 0x03, .Ticks = 1});
    EXPECT_EQ(V.Period, Type == ettS3M ? Struck : Struck - 100);
  }
}

} // namespace

}  // namespace EffectRetriggerTest
