// The mixer's part of a voice: a record of its own that a reset puts back whole, whatever the player did to it.
#include <gtest/gtest.h>

#include "playback/EngineChannel.h"
#include "song/EngineSample.h"

namespace EngineVoiceMixTest {

namespace {

TEST(EngineVoiceMix, ResetPutsTheMixersPartBackWholeAndKeepsTheIdentity) {
  TEngineSample Sample(1);
  const float Data[4] = {};
  TEngineChannel Channel(3, false, TEngineChannel::KindDrum);
  // Routed belongs to what Reset keeps, along with the index and kind given to the constructor, so
  // it is set before the reset and read again after it.
  Channel.Routed = true;
  TEngineVoiceMix& Mix = Channel.Mix();
  Mix.MixSample = &Sample;
  Mix.MixSource = Data;
  // Positions are 32.32 fixed point: this is frame 1 with the fraction 0x23456789, so both halves
  // are non-zero before the reset.
  Mix.Position = 0x123456789ull;
  Mix.Increment = -5;
  Mix.EndPosition = 100;
  Mix.LoopStart = 10;
  Mix.LoopEnd = 90;
  for (bool* Flag : {&Mix.LoopOn, &Mix.LoopPingPong, &Mix.SustainLoopOn, &Mix.SustainPingPong, &Mix.LoopReverse,
                     &Mix.SustainReverse, &Mix.PlayingBackward, &Mix.UseLoopCopy, &Mix.UsePostSustainCopy,
                     &Mix.FilterRunning})
    *Flag = true;
  for (float* Gain : {&Mix.CurrentGainLeft, &Mix.CurrentGainRight, &Mix.TargetGainLeft, &Mix.TargetGainRight,
                      &Mix.GainStepLeft, &Mix.GainStepRight})
    *Gain = 0.5f;
  Mix.RampSamples = 64;
  Mix.FilterType = 16;
  for (float& Value : Mix.FilterCoefficients) Value = 1.5f;
  // Without this check the test could pass for the wrong reason: a comparison that saw no
  // difference here would also report equality after Reset.
  ASSERT_FALSE(Channel.Mix() == TEngineVoiceMix());

  Channel.Reset();
  EXPECT_TRUE(Channel.Mix() == TEngineVoiceMix());
  EXPECT_EQ(Channel.Index, 3);
  EXPECT_EQ(Channel.Kind, TEngineChannel::KindDrum);
  EXPECT_TRUE(Channel.Routed);
}

} // namespace

}  // namespace EngineVoiceMixTest
