// The page tests' lock probe: a write to what the player reads, made during a page's
// event without the engine lock, fails the test and names the part; the same write
// under the lock, or made by the test outside an event, passes.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <functional>
#include <iterator>
#include <string>

#include "shell/CoreTestSupport.h"
#include "song/EngineInstrument.h"
#include "song/EnginePattern.h"
#include "song/EnginePatternOrder.h"
#include "song/EngineSample.h"

namespace SongLockProbeTest {

namespace {

class SongLockProbe : public CoreTestSupport::TCoreFixture {
protected:
  void SetUp() override {
    TCoreFixture::SetUp();
    Track().NewSong(ettIT);
    Track().GetPattern(0)->Resize(64, Track().ChannelCount);
    Track().Samples[1] = std::make_unique<TEngineSample>(1);
    Track().Instruments[1] = std::make_unique<TEngineInstrument>(1);
  }
  static void Locked(const std::function<void()>& Write) {
    Globals::Sound->Lock();
    Write();
    Globals::Sound->Unlock();
  }
};

struct TWrite {
  const char* Part;
  // Writes a value of its own for V, so every call changes the song.
  std::function<void(TEngineTrack&, int32_t V)> Write;
};

const TWrite Writes[] = {
    {"order lists", [](TEngineTrack& T, int32_t V) { T.Order->Put(3, uint16_t(V)); }},
    {"play position", [](TEngineTrack& T, int32_t V) { T.QueuedOrder = V; }},
    {"song settings", [](TEngineTrack& T, int32_t V) { T.InitialTempo = 90 + V; }},
    {"channels", [](TEngineTrack& T, int32_t V) { T.ChannelSettings[1].Volume = V; }},
    {"patterns", [](TEngineTrack& T, int32_t V) { T.GetPattern(0)->SetNote(5, 1, TEnginePatternNote{uint8_t(V)}); }},
    {"samples", [](TEngineTrack& T, int32_t V) { T.Samples[1]->C5Speed = uint32_t(8000 + V); }},
    {"instruments", [](TEngineTrack& T, int32_t V) { T.Instruments[1]->VolumeEnvelope.Values[0] = uint8_t(V); }},
};

TEST_F(SongLockProbe, AWriteOutsideTheLockDuringAnEventFailsAndNamesThePart) {
  for (const TWrite& W : Writes) {
    SCOPED_TRACE(W.Part);
    // Before the lock is taken, and after it was given back for the last time.
    EXPECT_NONFATAL_FAILURE(Probed([&] {
                              W.Write(Track(), 1);
                              Locked([] {});
                            }),
                            std::string("the ") + W.Part + " changed outside the engine lock");
    EXPECT_NONFATAL_FAILURE(Probed([&] {
                              Locked([] {});
                              W.Write(Track(), 2);
                            }),
                            std::string("the ") + W.Part + " changed outside the engine lock");
  }
  EXPECT_EQ(Sound().Violations(), 2 * int32_t(std::size(Writes)));
}

TEST_F(SongLockProbe, WritesUnderTheLockOrByTheTestPass) {
  for (const TWrite& W : Writes) {
    SCOPED_TRACE(W.Part);
    Probed([&] { Locked([&] { W.Write(Track(), 1); }); });
    W.Write(Track(), 2);
    // Nested events check at the end of the outer one.
    Probed([&] { Probed([&] { Locked([&] { W.Write(Track(), 3); }); }); });
  }
  EXPECT_EQ(Sound().Violations(), 0);
}

} // namespace

} // namespace SongLockProbeTest
