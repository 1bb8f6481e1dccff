// Tests of the sample object: defaults, clearing, emptiness, copying and the tuning conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "song/EngineSample.h"

namespace EngineSampleTest {

namespace {

// Shared by the tests of a new sample and of a cleared one. Index is left out because Clear keeps
// it, so callers check it themselves. The ASSERT lines leave this helper and not the calling test.
void ExpectDefaults(const TEngineSample& S) {
  EXPECT_EQ(S.Length, 0u);
  EXPECT_EQ(S.DataSize, 0u);
  EXPECT_EQ(S.LoopStart, 0u);
  EXPECT_EQ(S.LoopEnd, 0u);
  EXPECT_EQ(S.SustainLoopStart, 0u);
  EXPECT_EQ(S.SustainLoopEnd, 0u);
  EXPECT_EQ(S.C5Speed, 8363u);
  EXPECT_EQ(S.Panning, 0);
  EXPECT_EQ(S.Volume, 256);
  EXPECT_EQ(S.GlobalVolume, 64);
  EXPECT_EQ(S.RelativeNote, 0);
  EXPECT_EQ(S.FineTune, 0);
  EXPECT_EQ(S.VibratoType + S.VibratoSpeed + S.VibratoDepth + S.VibratoRate, 0);
  EXPECT_TRUE(S.Name.empty());
  EXPECT_TRUE(S.FileName.empty());
  EXPECT_EQ(S.Bits, 0);
  EXPECT_EQ(S.Channels, 0);
  EXPECT_FALSE(S.Loop || S.LoopPingPong || S.SustainLoop || S.SustainLoopPingPong ||
               S.LoopBackward || S.SustainLoopBackward || S.PanningActive || S.Float);
  EXPECT_EQ(S.ResamplingMethod, 0);
  // The default is a list with a single 0 in it, not an empty list.
  EXPECT_EQ(S.JumpPoints, std::vector<int32_t>{0});
  ASSERT_TRUE(S.Data);
  ASSERT_TRUE(S.RenderData);
  // BlockSize counts floats, not bytes. With no frames at all there are still 4112 of them, and
  // index 0 lies 2048 values after the start, which is what makes negative indices readable.
  EXPECT_EQ(S.RenderData.BlockSize(), 4112u);
  EXPECT_EQ(S.RenderData.Values(), S.RenderData.Start() + 2048);
  EXPECT_TRUE(S.IsEmpty());
}

// A stereo 16-bit sample whose frame f holds (f + 1) x 16 left and its negative right.
void FillStereo16(TEngineSample& S, uint32_t Frames) {
  // A frame is 2 channels x 2 bytes, hence Frames * 4 bytes below. The left value reaches 32752 at
  // frame 2046 and would leave the 16-bit range after it, so keep Frames at 2047 or less.
  S.Bits = 16;
  S.Channels = 2;
  ASSERT_TRUE(S.SetDataSize(Frames * 4));
  for (uint32_t F = 0; F < Frames; ++F) {
    const int16_t L = static_cast<int16_t>((F + 1) * 16);
    const int16_t R = static_cast<int16_t>(-L);
    // Data is addressed in bytes, so frame F starts at F * 4 with its right value two bytes on.
    // Frame 2 puts 48 at byte 8 and -48 at byte 10.
    std::memcpy(S.Data.get() + F * 4, &L, 2);
    std::memcpy(S.Data.get() + F * 4 + 2, &R, 2);
  }
  S.Length = Frames;
}

} // namespace

TEST(EngineSample, NewSampleIsEmptyWithDefaults) {
  TEngineSample S(7);
  EXPECT_EQ(S.Index, 7u);
  ExpectDefaults(S);
}

TEST(EngineSample, ClearRestoresEveryParameterButIndex) {
  TEngineSample S(3);
  FillStereo16(S, 100);
  S.LoopStart = 10;
  S.LoopEnd = 20;
  S.Loop = true;
  S.SustainLoopStart = 5;
  S.SustainLoopEnd = 30;
  S.SustainLoop = true;
  S.C5Speed = 44100;
  S.Panning = 128;
  S.Volume = 12;
  S.GlobalVolume = 3;
  S.RelativeNote = -5;
  S.FineTune = 17;
  S.VibratoType = 1;
  S.VibratoSpeed = 2;
  S.VibratoDepth = 3;
  S.VibratoRate = 4;
  S.Name = "name";
  S.FileName = "file.wav";
  S.LoopPingPong = S.SustainLoopPingPong = S.LoopBackward = S.SustainLoopBackward = true;
  S.PanningActive = S.Float = true;
  S.ResamplingMethod = 9;
  S.JumpPoints = {1, 2, 3};
  // Loop and SustainLoop are both on and there are 100 frames, so this builds the loop copies
  // whose fate after Clear is checked below.
  S.Prepare(true);
  ASSERT_TRUE(S.LoopRenderData);

  S.Clear();
  EXPECT_EQ(S.Index, 3u);
  ExpectDefaults(S);
  // The loop copies stay, sized for no data, until a Prepare with data frees them.
  ASSERT_TRUE(S.LoopRenderData);
  EXPECT_EQ(S.LoopRenderData.BlockSize(), 4112u);
  S.Prepare(true);
  EXPECT_TRUE(S.LoopRenderData);
  // Four frames with both loops off: now Prepare has data to work on, finds no loop that needs a
  // copy and frees all three.
  FillStereo16(S, 4);
  S.Prepare(true);
  EXPECT_FALSE(S.LoopRenderData || S.SustainRenderData || S.SustainLoopRenderData);
}

TEST(EngineSample, IsEmptyLooksAtDataAndVisibleNames) {
  struct Case {
    uint32_t Length;
    std::string Name;
    std::string FileName;
    bool Empty;
  };
  // Blanks and tabs do not count as a name, and a zero byte ends it: "\0abc" is empty although
  // letters follow, while " a\0" has a visible letter before the zero. The explicit lengths keep
  // the zero bytes inside the strings. A length of 1 is enough to make a sample non-empty without
  // names.
  const Case Cases[] = {
      {0, "", "", true},
      {0, "a", "", false},
      {0, "", "x.wav", false},
      {0, "   ", "\t ", true},
      {0, std::string("\0abc", 4), std::string("\0\0", 2), true},
      {0, std::string(" a\0", 3), "", false},
      {1, "", "", false},
  };
  for (const Case& C : Cases) {
    TEngineSample S(1);
    S.Length = C.Length;
    S.Name = C.Name;
    S.FileName = C.FileName;
    EXPECT_EQ(S.IsEmpty(), C.Empty) << '"' << C.Name << "\" / \"" << C.FileName << '"';
  }
}

TEST(EngineSample, SpeedToRelativeNoteTable) {
  struct Case {
    uint32_t C5Speed;
    int32_t RelativeNote;
    int32_t FineTune;
  };
  // In the remarks t is 1536 x log2(C5Speed / 8363), counted in steps of 1/128 note. The nearest
  // note is taken and the fine tune is the rest: -66 is nearest to note -1 (-128), which leaves
  // 62. The note is limited to -127..127 after the rest is taken: 20806 is note 163 less 58,
  // giving 127 and -58.
  const Case Cases[] = {
      {0, 0, 0},          // no speed counts as the reference
      {8363, 0, 0},
      {16726, 12, 0},
      {4181, -12, 0},     // t = -1536.17
      {8608, 1, -64},     // t = 63.986 -> 64, a step exactly between two notes
      {8118, -1, 62},     // t = -65.89 -> -66
      {8860, 1, 0},
      {7894, -1, 0},
      {100000000, 127, -58},  // t = 20806: clamped note, unclamped fine tune
      {4294967295u, 127, -46}, // t = 29138
      {1, -127, -46},          // t = -20014
  };
  for (const Case& C : Cases) {
    TEngineSample S(1);
    S.C5Speed = C.C5Speed;
    // Starting from 99 shows that both fields are written, even in the rows that expect 0.
    S.RelativeNote = 99;
    S.FineTune = 99;
    S.SpeedToRelativeNote();
    EXPECT_EQ(S.RelativeNote, C.RelativeNote) << C.C5Speed;
    EXPECT_EQ(S.FineTune, C.FineTune) << C.C5Speed;
    EXPECT_EQ(S.C5Speed, C.C5Speed);
  }
}

TEST(EngineSample, RelativeNoteToSpeedTable) {
  struct Case {
    int32_t RelativeNote;
    int32_t FineTune;
    uint32_t C5Speed;
  };
  // The speed is 8363 x 2^((128 x RelativeNote + FineTune) / 1536), rounded to a whole number. For
  // 5 and -100 the exponent is 540 / 1536, which gives 10670.70 and so 10671. The extreme notes
  // exceed 32 bits once multiplied by 128, so the sum needs a wider type.
  const Case Cases[] = {
      {0, 0, 8363},
      {12, 0, 16726},
      {1, 0, 8860},        // 8860.29
      {-1, 0, 7894},       // 7893.62
      {-12, 0, 4182},      // exactly 4181.5: the tie goes to the even neighbour
      {-24, 0, 2091},      // 2090.75
      {0, 64, 8608},       // 8608.05
      {5, -100, 10671},    // 10670.70
      {127, 63, 13201091}, // 13201090.78
      {-127, -64, 5},      // 5.30
      {0, -128 * 4000, 0},                    // underflows to nothing
      {2147483647, 127, 4294967295u},         // far beyond 32 bits: saturates
      {-2147483647 - 1, -128, 0},
  };
  for (const Case& C : Cases) {
    TEngineSample S(1);
    S.RelativeNote = C.RelativeNote;
    S.FineTune = C.FineTune;
    EXPECT_EQ(S.RelativeNoteToSpeed(), C.C5Speed) << C.RelativeNote << " " << C.FineTune;
    // The result is stored in C5Speed as well as returned.
    EXPECT_EQ(S.C5Speed, C.C5Speed);
  }
}

// Going from a speed to note and fine tune and back loses at most half a step
// of 1/1536 octave, at every rate a sample can have in practice.
TEST(EngineSample, TuningRoundTripStaysWithinHalfAStep) {
  const double HalfStep = std::exp2(0.5 / 1536.0);
  // The speeds run 16, 31, 53 and so on, up to 8 octaves above 8363. The lowest is about 9 octaves
  // below it, or 108 notes, so the note limit of 127 is never reached and cannot spoil the round
  // trip.
  for (uint32_t Speed = 16; Speed < 8363u * 256; Speed = Speed * 3 / 2 + 7) {
    TEngineSample S(1);
    S.C5Speed = Speed;
    S.SpeedToRelativeNote();
    const uint32_t Back = S.RelativeNoteToSpeed();
    const double Ratio = static_cast<double>(Back) / Speed;
    // The factor 1 + 1 / Speed leaves room for rounding the result to a whole number, which
    // matters at low speeds: at 16 one unit is already 6 percent.
    EXPECT_LE(Ratio, HalfStep * (1 + 1.0 / Speed)) << Speed << " -> " << Back;
    EXPECT_GE(Ratio, 1 / HalfStep * (1 - 1.0 / Speed)) << Speed << " -> " << Back;
  }
}

TEST(EngineSample, AssignCopiesAStereo16BitPingPongSample) {
  TEngineSample Source(4);
  FillStereo16(Source, 64);
  Source.LoopStart = 10;
  Source.LoopEnd = 20;
  Source.Loop = true;
  Source.LoopPingPong = true;
  Source.C5Speed = 22050;
  Source.Panning = 200;
  Source.Volume = 128;
  Source.GlobalVolume = 40;
  Source.RelativeNote = -3;
  Source.FineTune = 12;
  Source.VibratoType = 2;
  Source.VibratoSpeed = 5;
  Source.VibratoDepth = 6;
  Source.VibratoRate = 7;
  Source.Name = "pingpong";
  Source.FileName = "pp.wav";
  Source.PanningActive = true;
  Source.ResamplingMethod = 3;
  Source.JumpPoints = {0, 32, -1};
  // The source needs its own render copies because the loop further down compares them value by
  // value with those of the copy.
  Source.Prepare(true);

  TEngineSample Copy(9);
  Copy.Name = "old";
  EXPECT_TRUE(Copy.Assign(&Source));
  // Assign takes over the settings and the data but leaves the receiver its own Index.
  EXPECT_EQ(Copy.Index, 9u);
  EXPECT_EQ(Copy.Bits, 16);
  EXPECT_EQ(Copy.Channels, 2);
  ASSERT_EQ(Copy.DataSize, 256u);
  EXPECT_EQ(std::memcmp(Copy.Data.get(), Source.Data.get(), 256), 0);
  EXPECT_EQ(Copy.Length, 64u);
  EXPECT_EQ(Copy.LoopStart, 10u);
  EXPECT_EQ(Copy.LoopEnd, 20u);
  EXPECT_TRUE(Copy.Loop);
  EXPECT_TRUE(Copy.LoopPingPong);
  EXPECT_FALSE(Copy.SustainLoop);
  EXPECT_EQ(Copy.C5Speed, 22050u);
  EXPECT_EQ(Copy.Panning, 200);
  EXPECT_EQ(Copy.Volume, 128);
  EXPECT_EQ(Copy.GlobalVolume, 40);
  EXPECT_EQ(Copy.RelativeNote, -3);
  EXPECT_EQ(Copy.FineTune, 12);
  EXPECT_EQ(Copy.VibratoType, 2);
  EXPECT_EQ(Copy.VibratoSpeed, 5);
  EXPECT_EQ(Copy.VibratoDepth, 6);
  EXPECT_EQ(Copy.VibratoRate, 7);
  EXPECT_EQ(Copy.Name, "pingpong");
  EXPECT_EQ(Copy.FileName, "pp.wav");
  EXPECT_TRUE(Copy.PanningActive);
  EXPECT_EQ(Copy.ResamplingMethod, 3);
  EXPECT_EQ(Copy.JumpPoints, (std::vector<int32_t>{0, 32, -1}));

  // The render copies were built, not copied: they hold the ping-pong tails.
  ASSERT_TRUE(Copy.RenderData);
  ASSERT_TRUE(Copy.LoopRenderData);
  EXPECT_FALSE(Copy.SustainRenderData);
  EXPECT_FALSE(Copy.SustainLoopRenderData);
  // Indices count interleaved values, so this covers 512 frames before the first frame and 513
  // after the last one.
  for (int64_t I = -1024; I < (64 + 513) * 2; ++I) {
    EXPECT_EQ(Copy.RenderData[I], Source.RenderData[I]) << I;
    EXPECT_EQ(Copy.LoopRenderData[I], Source.LoopRenderData[I]) << I;
  }
  // Frame 20 continues the loop with frame 18 going down, frame 9 with frame 11 going up.
  EXPECT_EQ(Copy.RenderData[40], 19 * 16 / 32768.0f);
  // Index 41 is the right value of frame 20. Frame 18 holds 19 x 16 = 304 and its negative, and
  // division by 32768 is exact in a float, so the values can be compared for equality.
  EXPECT_EQ(Copy.RenderData[41], -19 * 16 / 32768.0f);
  EXPECT_EQ(Copy.LoopRenderData[18], 12 * 16 / 32768.0f);
  EXPECT_EQ(Copy.LoopRenderData[19], -12 * 16 / 32768.0f);
}

TEST(EngineSample, AssignFromNothingOrItselfChangesNothing) {
  TEngineSample S(1);
  FillStereo16(S, 8);
  S.Name = "keep";
  S.Prepare(true);
  // A null source counts as success and leaves the sample as it was, just as assigning the sample
  // to itself does.
  EXPECT_TRUE(S.Assign(nullptr));
  EXPECT_TRUE(S.Assign(&S));
  EXPECT_EQ(S.Name, "keep");
  EXPECT_EQ(S.Length, 8u);
  EXPECT_EQ(S.RenderData[0], 16 / 32768.0f);
}

}  // namespace EngineSampleTest
