// The effect commands about the played sample and the note, per song type: sample offsets and their memories, note cut, key off, envelope positions, gapper, reverse playback, jump points and tremor.
#include <gtest/gtest.h>

#include "playback/EffectTicks.h"
#include "playback/EngineChannel.h"
#include "song/EngineSample.h"

namespace EffectSampleTest {

namespace {

using namespace EffectTicks;
using namespace PlayerSongs;

// Plays one or two rows per case and checks where in the sample the voice stands and what state
// its note is in. Position holds the whole frame in its upper 32 bits and the fraction below, so
// Frame drops the fraction. Where an effect needs a sounding note, a row of one tick strikes it
// first. Several tests then put marker values into the voice, so that a field left alone can be
// told from one that was set. Effects that act on a later tick are watched through the tick
// callback.
uint32_t Frame(const TEngineChannel& V) { return uint32_t(V.Position >> 32); }

// The parameter counts blocks of 256 frames: 0x02 is frame 512 and 0x10 is frame 4096. The second
// lies far beyond a sample of 1000 frames and so brings out how each type treats the end.
TEST(EffectSample, OffsetsByType) {
  struct TCase {
    const char* Name;
    TEngineTrackType Type;
    bool OldEffects;
    TSampleSetup Sample;
    TRow Row;
    uint32_t Frame;
    bool Silenced = false;
    // Takes the bench rather than the voice, so that a case can play a row first as well as seed a
    // memory. It runs after OldEffects is set.
    std::function<void(TBench&)> Before = {};
  };
  const TSampleSetup Plain{.Length = 1000};
  const TSampleSetup Looped{.Length = 1000, .Loop = true, .LoopStart = 100, .LoopEnd = 800};
  // Longer than 65536 frames, so that the large offsets land inside the sample: 0x0102 * 256 =
  // 66048 and 65536 + 256 = 65792.
  const TSampleSetup Long{.Length = 100000};
  const TRow Far{.Note = 61, .Instrument = 1, .Effect = fxOffset, .Parameter = 0x10, .Ticks = 2}; // 4096
  // An offset exactly at the end counts as beyond it: 4 * 256 = 1024 in a sample of 1024 frames
  // restarts in IT and silences in XM. A silenced XM voice still holds the requested frame. With
  // old effects the offset is limited instead, to 1000 in IT and to 998 in MOD.
  const TCase Cases[] = {
      {"S3M O02 starts at 512", ettS3M, false, Plain,
       {.Note = 61, .Instrument = 1, .Effect = fxOffset, .Parameter = 0x02}, 512},
      {"IT beyond the end restarts at 0", ettIT, false, Plain, Far, 0},
      {"IT exactly at the end restarts at 0 too", ettIT, false, {.Length = 1024},
       {.Note = 61, .Instrument = 1, .Effect = fxOffset, .Parameter = 0x04}, 0},
      {"XM exactly at the end silences", ettXM, false, {.Length = 1024},
       {.Note = 61, .Instrument = 1, .Effect = fxOffset, .Parameter = 0x04}, 1024, true},
      {"IT with old effects at the end", ettIT, true, Plain, Far, 1000},
      {"XM beyond the end silences", ettXM, false, Plain, Far, 4096, true},
      {"MOD beyond the end plays from the loop start", ettMOD, false, Looped, Far, 100},
      {"MOD with old effects two frames before the end", ettMOD, true, Plain, Far, 998},
      {"MT2 keeps the offset", ettMT2, false, Plain, Far, 4096},
      {"O00 takes the 16-bit memory", ettIT, false, Long,
       {.Note = 61, .Instrument = 1, .Effect = fxOffset, .Parameter = 0}, 0x0102 * 256,
       false, [](TBench& B) { B.Voice().SetMemoryWord(TEngineChannel::MemoryOffset, 0x0102); }},
      {"the own type's offset takes all 16 bits", ettOXV, false, Long,
       {.Note = 61, .Instrument = 1, .Effect = fxOffset, .Parameter = 0x0102}, 0x0102 * 256},
      {"S3M SA1 adds 65536 frames to the next offsets", ettS3M, false, Long,
       {.Note = 61, .Instrument = 1, .Effect = fxOffset, .Parameter = 0x01}, 65536 + 256,
       false, [](TBench& B) { B.Play({.Effect = fxS3MExtended, .Parameter = 0xA1, .Ticks = 1}); }},
      {"S3M SA1 with a note moves the note", ettS3M, false, Long,
       {.Note = 61, .Instrument = 1, .Effect = fxS3MExtended, .Parameter = 0xA1}, 65536},
      {"IT SA1 with a note leaves it", ettIT, false, Long,
       {.Note = 61, .Instrument = 1, .Effect = fxS3MExtended, .Parameter = 0xA1}, 0},
      {"MTM moves a sounding voice without a note", ettMTM, false, Plain,
       {.Effect = fxOffset, .Parameter = 0x02}, 512,
       false, [](TBench& B) { B.Play({.Note = 61, .Instrument = 1, .Ticks = 1}); }},
      {"S3M does not", ettS3M, false, Plain, {.Effect = fxOffset, .Parameter = 0x02}, 0,
       false, [](TBench& B) { B.Play({.Note = 61, .Instrument = 1, .Ticks = 1}); }},
      {"XM ignores the offset of a tone portamento", ettXM, false, Plain,
       {.Note = 61, .Instrument = 1, .Effect = fxOffset, .Parameter = 0x02, .VolumeCommand = vcTonePorta,
        .Volume = 1}, 0, false, [](TBench& B) { B.Play({.Note = 61, .Instrument = 1, .Ticks = 1}); }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TBench B(C.Type, C.Sample);
    B.Song->OldEffects = C.OldEffects;
    if (C.Before) C.Before(B);
    B.Play(C.Row);
    TEngineChannel& V = B.Voice();
    EXPECT_EQ(Frame(V), C.Frame);
    // Silence means that volume and period are both 0. A case expected to sound passes if either
    // of them is left.
    EXPECT_EQ(V.NoteVolume == 0 && V.Period == 0, C.Silenced);
  }
}

// The high byte is the offset and the low byte the tick: 0x0203 jumps to 2 * 256 = 512 on tick 3.
// The frame stays put on the other ticks because playing ticks on the bench doesn't advance the
// position.
TEST(EffectSample, OffsetDelayActsOnItsTick) {
  TBench B(ettOXV);
  std::vector<uint32_t> Frames;
  B.Play({.Note = 61, .Instrument = 1, .Effect = fxOffsetDelay, .Parameter = 0x0203, .Ticks = 5},
         [&](int32_t) { Frames.push_back(Frame(B.Voice())); });
  EXPECT_EQ(Frames, (std::vector<uint32_t>{0, 0, 0, 512, 512}));
}

// The tick on which the note is cut, per type (-1 never).
TEST(EffectSample, NoteCutTicks) {
  struct TCase {
    TEngineTrackType Type;
    uint16_t Effect;
    uint16_t Parameter;
    int32_t Tick;
  };
  // A parameter of zero differs by type: IT cuts on tick 1 as if it were 1, S3M ignores it, and
  // MOD cuts on tick 0.
  const TCase Cases[] = {
      {ettIT, fxS3MExtended, 0xC0, 1}, {ettS3M, fxS3MExtended, 0xC0, -1}, {ettIT, fxS3MExtended, 0xC3, 3},
      {ettS3M, fxS3MExtended, 0xC2, 2}, {ettMOD, fxMODExtended, 0xC0, 0}, {ettXM, fxMODExtended, 0xC4, 4},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << TEngineTrack::GetTrackTypeName(C.Type) << " " << std::hex << C.Parameter);
    TBench B(C.Type);
    TEngineChannel& V = B.Voice();
    int32_t CutAt = -1;
    B.Play({.Note = 61, .Instrument = 1, .Effect = C.Effect, .Parameter = C.Parameter}, [&](int32_t Tick) {
      // The test for CutAt < 0 holds on to the first silent tick, which the silent ticks after it
      // would otherwise overwrite.
      if (V.NoteVolume == 0 && CutAt < 0) CutAt = Tick;
    });
    EXPECT_EQ(CutAt, C.Tick);
    // S3M and IT also release and fade the note out at once.
    const bool Released = C.Tick >= 0 && (C.Type == ettS3M || C.Type == ettIT);
    // MOD and XM take only the volume away, so a key off would be wrong there. For S3M's SC0,
    // which doesn't cut, both checks expect false as well.
    EXPECT_EQ(V.KeyOff, Released);
    EXPECT_EQ(V.Fading && V.FadeVolume == 0, Released);
  }
}

// The parameter names the tick of the release. Without a volume envelope the XM key off sets the
// volume to 0, with one it leaves the volume and fades. An instrument number in the cell also
// saves the volume: K00 then only starts the fade.
TEST(EffectSample, XMKeyOffByEnvelopeAndCell) {
  struct TCase {
    const char* Name;
    bool VolumeEnvelope;
    TRow Row;
    int32_t KeyOffTick;
    bool Silenced;
    bool Fading;
  };
  const TCase Cases[] = {
      {"K03 without an envelope silences on tick 3", false, {.Effect = fxKeyOff, .Parameter = 3}, 3, true, true},
      {"K03 with an envelope releases it", true, {.Effect = fxKeyOff, .Parameter = 3}, 3, false, true},
      {"K00 beside an instrument fades", false, {.Instrument = 1, .Effect = fxKeyOff, .Parameter = 0}, 0, false, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TBench B(ettXM);
    // Envelopes and fade-out belong to the instrument, so instrument mode and instrument 1 must be
    // in place before the note is struck.
    B.Song->InstrumentMode = true;
    TInstrumentSetup Setup;
    if (C.VolumeEnvelope) Setup.Volume.Points = {{0, 64}, {10, 32}};
    Setup.FadeOut = 100;
    AddInstrument(*B.Song, 1, Setup);
    TEngineChannel& V = B.Voice();
    B.Play({.Note = 61, .Instrument = 1, .Ticks = 1});
    int32_t Released = -1;
    B.Play(C.Row, [&](int32_t Tick) {
      if (V.KeyOff && Released < 0) Released = Tick;
    });
    EXPECT_EQ(Released, C.KeyOffTick);
    EXPECT_EQ(V.NoteVolume == 0, C.Silenced);
    EXPECT_EQ(V.Fading, C.Fading);
  }
  TBench IT(ettIT);
  IT.Play({.Note = 61, .Instrument = 1, .Ticks = 1});
  // The row has a single tick and so ends before the tick 3 that its parameter names. A key off
  // seen afterwards can only come from tick 0.
  IT.Play({.Effect = fxKeyOff, .Parameter = 3, .Ticks = 1});
  EXPECT_TRUE(IT.Voice().KeyOff); // other types release on the row's first tick
}

TEST(EffectSample, EnvelopePositions) {
  for (TEngineTrackType Type : {ettXM, ettIT}) {
    // The panning envelope ends at 10, so these positions lie inside it, on its last point and
    // beyond it.
    for (int32_t Position : {5, 10, 16}) {
      SCOPED_TRACE(testing::Message() << TEngineTrack::GetTrackTypeName(Type) << " " << Position);
      TBench B(Type);
      B.Song->InstrumentMode = true;
      TInstrumentSetup Setup;
      Setup.Panning.Points = {{0, 32}, {10, 0}};
      AddInstrument(*B.Song, 1, Setup);
      TEngineChannel& V = B.Voice();
      B.Play({.Note = 61, .Instrument = 1, .Ticks = 1});
      // Without a running envelope, finding it switched off at position 16 would prove nothing, so
      // the test stops here.
      ASSERT_TRUE(V.PanningEnvelopeOn);
      // 3 is none of the positions tried, so it marks an envelope that the command left alone.
      V.PanningEnvPos = V.PitchEnvPos = V.CutoffEnvPos = V.ResonanceEnvPos = 3;
      B.Play({.Effect = fxSetEnvelopePosition, .Parameter = uint16_t(Position), .Ticks = 1});
      EXPECT_EQ(V.VolumeEnvPos, Position);
      // XM moves only the volume envelope, IT the others too. The requested position still decides
      // in both whether panning stays on: XM at 16 keeps the panning position at 3 yet switches
      // that envelope off.
      const int32_t Others = Type == ettXM ? 3 : Position;
      EXPECT_EQ(V.PanningEnvPos, Others);
      EXPECT_EQ(V.PitchEnvPos, Others);
      EXPECT_EQ(V.ResonanceEnvPos, Others);
      // A position beyond the panning envelope's last point switches it off;
      // one on that point keeps it.
      EXPECT_EQ(V.PanningEnvelopeOn, Position <= 10);
    }
  }
}

// The high digit is the ticks heard and the low digit the ticks skipped: 0x23 gives two on and
// three off, and starts over on tick 5. A row of 7 ticks stops two ticks into a cycle, so the same
// result for the second row also shows that the pattern begins again with the row.
TEST(EffectSample, GapperSkipsTheVoiceBetweenItsTicks) {
  TBench B(ettOXV);
  TEngineChannel& V = B.Voice();
  for (uint16_t Parameter : {0x23, 0x00}) { // the second row repeats the first from memory
    std::vector<bool> Gapped;
    B.Play({.Effect = fxGapper, .Parameter = Parameter, .Ticks = 7}, [&](int32_t) { Gapped.push_back(V.Gapped); });
    EXPECT_EQ(Gapped, (std::vector<bool>{false, false, true, true, true, false, false}));
  }
}

TEST(EffectSample, ReversePlayback) {
  struct TCase {
    const char* Name;
    TEngineTrackType Type;
    uint16_t Effect;
    uint16_t Parameter;
    bool Loop;
    bool Backward;
    bool LoopReverse;
    uint32_t Frame;
  };
  // A voice on frame 0 has nothing left to play backwards, so without a loop MOD goes to the last
  // frame, 999. With a loop the frame stays 0, and MOD's EF0 and the reverse effect also set
  // LoopReverse, while S9F only turns the voice.
  const TCase Cases[] = {
      {"MOD EF0 from the start jumps to the end", ettMOD, fxMODExtended, 0xF0, false, true, false, 999},
      {"MOD EF0 turns a one-way loop around", ettMOD, fxMODExtended, 0xF0, true, true, true, 0},
      {"the reverse effect likewise", ettOXV, fxReverse, 0, true, true, true, 0},
      {"S9F leaves the loop's direction", ettIT, fxS3MExtended, 0x9F, true, true, false, 0},
      {"XM EF0 selects a macro instead", ettXM, fxMODExtended, 0xF0, false, false, false, 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TBench B(C.Type, {.Length = 1000, .Loop = C.Loop, .LoopStart = 100, .LoopEnd = 900});
    TEngineChannel& V = B.Voice();
    B.Play({.Note = 61, .Instrument = 1, .Ticks = 1});
    // 5 differs from the 0 that XM's EF0 selects, so the last check can tell a selected macro from
    // an untouched one.
    V.ActiveMacro = 5;
    B.Play({.Effect = C.Effect, .Parameter = C.Parameter, .Ticks = 1});
    EXPECT_EQ(V.PlayingBackward, C.Backward);
    EXPECT_EQ(V.LoopReverse, C.LoopReverse);
    EXPECT_EQ(Frame(V), C.Frame);
    if (C.Frame == 999) {
      // A fraction of all ones puts the position at the last step before frame 1000, not at the
      // start of frame 999.
      EXPECT_EQ(uint32_t(V.Position), 0xFFFFFFFFu);
    }
    EXPECT_EQ(V.ActiveMacro, C.Type == ettXM ? 0 : 5);
  }
  TBench B(ettIT);
  // Set by hand so that S9E has something to undo; no note is needed for it.
  B.Voice().PlayingBackward = true;
  B.Play({.Effect = fxS3MExtended, .Parameter = 0x9E, .Ticks = 1});
  EXPECT_FALSE(B.Voice().PlayingBackward);
}

TEST(EffectSample, JumpPointsWithinTheSound) {
  // Pairs of the index played and the frame expected. Only index 1 leads to a jump: entry 2 is -1,
  // entry 3 is 5000, which is not taken, and index 9 lies past the list of four.
  const std::pair<uint16_t, uint32_t> Cases[] = {{1, 300}, {2, 7}, {3, 7}, {9, 7}};
  for (const auto& [Index, Expected] : Cases) {
    SCOPED_TRACE(Index);
    TBench B(ettOXV);
    B.Song->Samples[1]->JumpPoints = {0, 300, -1, 5000};
    TEngineChannel& V = B.Voice();
    B.Play({.Note = 61, .Instrument = 1, .Ticks = 1});
    // 7 is neither the start nor a jump point, so an ignored command can be told from a jump to 0.
    V.Position = uint64_t{7} << 32;
    B.Play({.Effect = fxJumpPoint, .Parameter = Index, .Ticks = 1});
    EXPECT_EQ(Frame(V), Expected);
  }
}

TEST(EffectSample, TremorParameterByType) {
  struct TCase {
    TEngineTrackType Type;
    bool OldEffects;
    uint16_t Parameter;
    uint8_t Memory;
    bool Running;
  };
  // IT without old effects lowers each digit that isn't zero by one: 0x23 becomes 0x12. 0x10
  // becomes 0x00 in this way and, like 0x00 itself, leaves the 0x45 set below. With old effects
  // 0x23 is stored as it is.
  const TCase Cases[] = {
      {ettIT, false, 0x23, 0x12, true}, {ettIT, true, 0x23, 0x23, false}, {ettS3M, false, 0x23, 0x23, false},
      {ettIT, false, 0x00, 0x45, true}, {ettIT, false, 0x10, 0x45, true}, // reduced to 0: the memory stays
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << TEngineTrack::GetTrackTypeName(C.Type)
                 << " old " << C.OldEffects << " " << std::hex << C.Parameter);
    TBench B(C.Type);
    B.Song->OldEffects = C.OldEffects;
    TEngineChannel& V = B.Voice();
    V.TremorParameter = 0x45;
    B.Play({.Effect = fxTremor, .Parameter = C.Parameter, .Ticks = 2});
    if (C.Type != ettS3M) { // S3M's row reading shares its parameter with every memory
      EXPECT_EQ(V.TremorParameter, C.Memory);
    }
    EXPECT_EQ(V.ActiveEffect, fxTremor);
    // The top bit of TremorState marks a running tremor. After two ticks it is set just for IT
    // without old effects, also when the parameter came from the memory.
    EXPECT_EQ((V.TremorState & 0x80) != 0, C.Running);
  }
}

} // namespace

}  // namespace EffectSampleTest
