// The track mixer object: creation, block and format sizes, the song's graph sizing, reset and position reset.
#include <thread>

#include "playback/EngineTrackMixer.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineTrack.h"

namespace TrackMixerFormatTest {

namespace {

TEST(TrackMixerFormat, CreationGivesTheDefaultBlockAndTellsTheSong) {
  TEngineTrack Song;
  // Differs from the 44100 expected below, so that value has to come from the mixer's
  // construction.
  Song.MixingRate = 48000;
  TEngineTrackMixer Mixer(&Song);
  EXPECT_EQ(Mixer.GetBufferLength(), 8192);
  EXPECT_EQ(Mixer.GetBufferBytes(), 8192 * 2 * 2); // 16-bit stereo
  // OutputData is counted in bytes, four for each 16-bit stereo frame, while the internal buffers
  // hold one float per frame for one channel.
  EXPECT_EQ(Mixer.OutputData.size(), 8192u * 4u);
  EXPECT_EQ(Mixer.Buffers[0].size(), 8192u);
  EXPECT_EQ(Mixer.Buffers[1].size(), 8192u);
  EXPECT_TRUE(Mixer.Buffers[2].empty());
  EXPECT_EQ(Mixer.VolumeRamp.size(), 8192u);
  EXPECT_EQ(Mixer.Quantizer.MaxValue, 32767);
  // The generation starts at 1, not 0; the reset tests below count from there.
  EXPECT_EQ(Mixer.ResetGeneration.load(), 1);
  EXPECT_FALSE(Mixer.Rendered.load());
  EXPECT_EQ(Mixer.RenderedFrames.load(), 0);
  EXPECT_EQ(Mixer.Tempo, 125);
  EXPECT_EQ(Song.MixingRate, 44100);
  EXPECT_EQ(Song.MixerBlockSize, 8192);
  // An assertion, because the next lines dereference the pointer and must not run without it.
  ASSERT_TRUE(Song.ModularManager);
  EXPECT_EQ(Song.ModularManager->BlockSize, 8192);
  EXPECT_EQ(Song.ModularManager->Channels, 2);
}

// OutputBytes = frames x device channels x bytes per sample, and every
// buffer follows the block length.
TEST(TrackMixerFormat, BufferSizeArithmetic) {
  // The expected frames and bits differ from the given ones where the mixer corrects the request,
  // since it writes the corrected values back into its own fields.
  struct Case {
    const char* Name;
    int32_t Frames;
    int Channels, Bits;
    bool Float;
    int32_t ExpectedFrames;
    int ExpectedBits;
    int32_t ExpectedBytes;
    int32_t MaxValue; // of the quantiser
  };
  constexpr int32_t Max = TEngineTrackMixer::MaxBufferLength;
  // For 20-bit integers in stereo, 10 frames x 2 channels x 3 bytes give 60 bytes, and the largest
  // value is 2^19 - 1 = 524287. A float request gives 32 bits whatever depth was asked, so 256
  // stereo frames take 256 x 2 x 4 = 2048 bytes.
  const Case Cases[] = {
      {"8-bit mono", 1000, 1, 8, false, 1000, 8, 1000, 127},
      {"8-bit stereo", 1000, 2, 8, false, 1000, 8, 2000, 127},
      {"16-bit stereo", 882, 2, 16, false, 882, 16, 3528, 32767},
      {"24-bit stereo", 1000, 2, 24, false, 1000, 24, 6000, 8388607},
      {"24-bit mono", 999, 1, 24, false, 999, 24, 2997, 8388607},
      {"32-bit stereo", 1000, 2, 32, false, 1000, 32, 8000, 2147483647},
      {"float stereo", 1000, 2, 32, true, 1000, 32, 8000, 2147483647},
      {"64-bit float becomes 32-bit float", 1000, 2, 64, true, 1000, 32, 8000, 2147483647},
      {"80-bit float becomes 32-bit float", 1000, 1, 80, true, 1000, 32, 4000, 2147483647},
      {"float output at 16 bits is 32-bit float", 256, 2, 16, true, 256, 32, 2048, 2147483647},
      {"no integer depth above 32", 10, 2, 64, false, 10, 32, 80, 2147483647},
      {"20-bit integers take three bytes", 10, 2, 20, false, 10, 20, 60, 524287},
      {"an empty block is one frame", 0, 2, 16, false, 1, 16, 4, 32767},
      {"a negative block is one frame", -5, 2, 16, false, 1, 16, 4, 32767},
      {"a huge block is cut", Max + 1, 2, 16, false, Max, 16, Max * 4, 32767},
  };
  for (const Case& C : Cases) {
    // A new song and mixer for each case, so that no size is left over from the case before.
    TEngineTrack Song;
    TEngineTrackMixer Mixer(&Song);
    Mixer.OutputChannels = static_cast<uint8_t>(C.Channels);
    Mixer.Bits = static_cast<uint8_t>(C.Bits);
    Mixer.FloatOutput = C.Float;
    // The format fields are set first, because this call sizes the buffers and sets up the
    // quantiser from them.
    Mixer.SetBufferLength(C.Frames);
    EXPECT_EQ(Mixer.GetBufferLength(), C.ExpectedFrames) << C.Name;
    EXPECT_EQ(Mixer.Bits, C.ExpectedBits) << C.Name;
    EXPECT_EQ(Mixer.GetBufferBytes(), C.ExpectedBytes) << C.Name;
    EXPECT_EQ(Mixer.OutputData.size(), static_cast<size_t>(C.ExpectedBytes)) << C.Name;
    // The maximum is 2^(bits-1) - 1 of the corrected depth, so the float cases show the 32-bit
    // value too.
    EXPECT_EQ(Mixer.Quantizer.MaxValue, C.MaxValue) << C.Name;
    EXPECT_EQ(Mixer.Buffers[0].size(), static_cast<size_t>(C.ExpectedFrames)) << C.Name;
    EXPECT_EQ(Mixer.Buffers[1].size(), static_cast<size_t>(C.ExpectedFrames)) << C.Name;
    EXPECT_EQ(Mixer.VolumeRamp.size(), static_cast<size_t>(C.ExpectedFrames)) << C.Name;
    // The song and its graph must follow the corrected length, not the requested one: a request of
    // 0 gives 1 in both.
    EXPECT_EQ(Song.MixerBlockSize, C.ExpectedFrames) << C.Name;
    EXPECT_EQ(Song.ModularManager->BlockSize, C.ExpectedFrames) << C.Name;
  }
}

// Every internal channel gets a buffer; the count is held in 2..16.
TEST(TrackMixerFormat, InternalChannelsAreHeldAndBuffered) {
  struct Case {
    int Asked, Held;
  };
  // 0 and 1 are raised to 2, 40 is cut to 16, and the values between pass unchanged.
  for (const Case C : {Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{6, 6}, Case{16, 16}, Case{40, 16}}) {
    TEngineTrack Song;
    TEngineTrackMixer Mixer(&Song);
    Mixer.InternalChannels = static_cast<uint8_t>(C.Asked);
    Mixer.SetBufferLength(300);
    EXPECT_EQ(Mixer.InternalChannels, C.Held) << C.Asked;
    EXPECT_EQ(Song.ModularManager->Channels, C.Held) << C.Asked;
    // Runs over all the slots, not just the held ones, so that a buffer allocated past the held
    // count fails as well.
    for (int I = 0; I < TEngineTrackMixer::MaxInternalChannels; ++I)
      EXPECT_EQ(Mixer.Buffers[static_cast<size_t>(I)].size(), I < C.Held ? 300u : 0u) << C.Asked << " buffer " << I;
  }
  // Fewer channels later frees the buffers no longer used.
  TEngineTrackMixer Mixer(nullptr);
  // Growing to eight first gives buffers 3 to 7 a size; otherwise the check for an empty buffer
  // would pass without anything being freed.
  Mixer.InternalChannels = 8;
  Mixer.UpdateFormat();
  Mixer.InternalChannels = 3;
  Mixer.UpdateFormat();
  // UpdateFormat leaves the block length alone, so the third and last buffer in use still has the
  // default 8192 frames.
  EXPECT_EQ(Mixer.Buffers[2].size(), 8192u);
  EXPECT_TRUE(Mixer.Buffers[3].empty());
}

TEST(TrackMixerFormat, DitheringSettingReachesTheQuantiser) {
  TEngineTrackMixer Mixer(nullptr);
  // Taken before dithering is switched on, as the conversion routine to compare against.
  const EngineFunctions::TEngineQuantizerConvert Plain = Mixer.Quantizer.Convert;
  Mixer.Dithering = true;
  Mixer.UpdateFormat();
  EngineFunctions::TEngineQuantizer Dithered;
  // Set up directly for the mixer's default 16 bits, to learn which routine a dithered quantiser
  // uses.
  EngineFunctions::InitQuantizer(16, true, Dithered, 0.5f);
  EXPECT_EQ(Mixer.Quantizer.Convert, Dithered.Convert);
  // Without this, the equality above would prove nothing if both settings shared one routine.
  EXPECT_NE(Mixer.Quantizer.Convert, Plain);
  EXPECT_EQ(Mixer.Quantizer.ShapingFactor, 0.5f);
}

TEST(TrackMixerFormat, ResetAndResetPosition) {
  TEngineTrackMixer Mixer(nullptr);
  Mixer.RenderedFrames = 12345;
  Mixer.Rendered = true;
  Mixer.ResetPosition();
  EXPECT_EQ(Mixer.RenderedFrames.load(), 0);
  EXPECT_FALSE(Mixer.Rendered.load());
  // Each position reset adds one to the generation: 1 from construction, then 2, then 3.
  EXPECT_EQ(Mixer.ResetGeneration.load(), 2);
  Mixer.ResetPosition();
  EXPECT_EQ(Mixer.ResetGeneration.load(), 3);

  // Every field gets a value other than its reset value, so that the checks after Reset can tell
  // cleared fields from kept ones.
  Mixer.TickFrames = 882;
  Mixer.TickFramesLeft = 400;
  Mixer.TickFraction = int64_t{1} << 31;
  Mixer.Tempo = 140;
  Mixer.PeakLeft = 0.5f;
  Mixer.PeakRight = 0.25f;
  Mixer.RenderedFrames = 99;
  Mixer.Rendered = true;
  Mixer.Reset();
  EXPECT_EQ(Mixer.TickFrames, 0);
  EXPECT_EQ(Mixer.TickFramesLeft, 0);
  EXPECT_EQ(Mixer.TickFraction, int64_t{1} << 31); // the fraction carries on
  EXPECT_EQ(Mixer.Tempo, 125);
  EXPECT_EQ(Mixer.PeakLeft, 0.0f);
  EXPECT_EQ(Mixer.PeakRight, 0.0f);
  EXPECT_EQ(Mixer.RenderedFrames.load(), 0);
  EXPECT_FALSE(Mixer.Rendered.load());
  // Reset puts the generation back from 3 to that of a new mixer, where ResetPosition counts up.
  EXPECT_EQ(Mixer.ResetGeneration.load(), 1);
}

// The MIDI output thread resets the position while the rendering thread
// counts frames: no reset generation is lost.
TEST(TrackMixerFormat, ResetPositionFromTwoThreadsCountsEveryCall) {
  // Needs no song, since only the two atomic counters are exercised.
  TEngineTrackMixer Mixer(nullptr);
  constexpr int Calls = 20000;
  std::thread Other([&] {
    for (int I = 0; I < Calls; ++I) Mixer.ResetPosition();
  });
  for (int I = 0; I < Calls; ++I) {
    Mixer.ResetPosition();
    Mixer.RenderedFrames.fetch_add(256);
  }
  // Both loops must be finished before the counters are read, and the thread must end before the
  // mixer it refers to is destroyed.
  Other.join();
  // 1 + 2 x 20000 = 40001. An increment made of a separate read and write could lose calls when
  // the threads overlap.
  EXPECT_EQ(Mixer.ResetGeneration.load(), 1 + 2 * Calls);
  // Only an upper bound holds, 256 x 20000 = 5120000, because how many additions a reset wipes out
  // depends on how the threads interleave.
  EXPECT_LE(Mixer.RenderedFrames.load(), int64_t{256} * Calls);
}

} // namespace

}  // namespace TrackMixerFormatTest
