// The per-tick voice update: envelopes and their one-tick lead, oscillators, auto-vibrato, tremor, fade-out, the final increment and gains.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "playback/EngineChannel.h"
#include "playback/EngineWaveforms.h"
#include "song/EnginePeriodTables.h"
#include "song/EngineTrack.h"

namespace EngineTrackVoicesTest {

namespace {

// A song of one type with one sample and one instrument, and a voice playing
// C-5 of them at full volume, centred, with nothing else going on.
struct TVoiceBench {
  TEngineTrack Song;
  TEngineSample Sample{1};
  TEngineInstrument Instrument{1};
  TEngineChannel Voice{0, false, TEngineChannel::KindPattern};

  explicit TVoiceBench(TEngineTrackType Type, bool WithInstrument = false) {
    Song.TrackType = Type;
    Song.LinearSlides = false;
    Song.Stereo = true;
    Song.StereoSeparation = 128;
    Song.MinPeriod = 1;
    Song.MaxPeriod = 100000;
    Song.SetVoiceCount(4);
    Song.SetMixingRate(44100);
    Song.SamplesPerTick = 882;
    Voice.SongType = Type;
    Voice.Note = 61;
    Voice.Period = 1712;
    Voice.C5Speed = 8363;
    Voice.EndPosition = 1000;
    Voice.Sample = &Sample;
    Voice.PlaySample = &Sample;
    Voice.NoteVolume = 256;
    Voice.ChannelVolume = 64.0f;
    Voice.SampleVolume = 1.0f;
    Voice.Panning = 128;
    Voice.FadeVolume = 65536;
    for (auto* E : {&Instrument.VolumeEnvelope, &Instrument.PanningEnvelope, &Instrument.PitchEnvelope,
                    &Instrument.FilterCutoffEnvelope, &Instrument.FilterResonanceEnvelope})
      E->Count = 0;
    if (WithInstrument) Voice.VoiceInstrument = &Instrument;
  }

  // Runs one tick of the voice and returns the volume 0..256 it was heard at.
  float Tick() {
    Song.ActiveVoiceCount = 0;
    EXPECT_TRUE(Song.UpdateChannel(&Voice, false));
    return Voice.FinalVolume * 256.0f;
  }

  // The period the voice was heard at, found back from its frequency.
  int32_t HeardPeriodFrequency(int32_t Period) const { return Song.GetFrequency(Period, Voice.C5Speed, 0); }
};

void SetPoints(TEngineEnvelope& E, std::initializer_list<std::pair<int, int>> Points) {
  E.Count = 0;
  for (auto [Tick, Value] : Points) {
    E.Ticks[E.Count] = static_cast<uint16_t>(Tick);
    E.Values[E.Count] = static_cast<uint8_t>(Value);
    E.Kinds[E.Count] = TEngineEnvelope::eikLinear;
    ++E.Count;
  }
}

TEST(EngineTrackVoices, WaveformTables) {
  using namespace EngineWaveforms;
  for (int I = 0; I < 64; ++I) EXPECT_EQ(Sine64[I], std::lround(127 * std::sin(2 * M_PI * I / 64))) << I;
  for (int I = 0; I < 256; ++I) {
    EXPECT_EQ(Sine256[I], std::lround(64 * std::sin(2 * M_PI * I / 256))) << I;
    EXPECT_EQ(Ramp256[I], 64 - (I + 1) / 2) << I;
    EXPECT_EQ(NegativeSine256[I], -Sine256[I]) << I;
  }
  EXPECT_EQ(Ramp64[0], 0);
  EXPECT_EQ(Ramp64[31], -124);
  EXPECT_EQ(Ramp64[32], 127);
  EXPECT_EQ(Ramp64[63], 3);
  EXPECT_EQ(Square64[31], 127);
  EXPECT_EQ(Square64[32], -127);
  EXPECT_EQ(Square256[127], 64);
  EXPECT_EQ(Square256[128], 0);
  EXPECT_EQ(Noise64[0], 88);
  EXPECT_EQ(Noise64[46], -127);
  EXPECT_EQ(Noise64[63], -95);
}

struct TAdvanceCase {
  const char* Name;
  TEngineTrackType Type;
  bool Loop, Sustain, Released, Background;
  int LoopStart, LoopEnd, SustainStart, SustainEnd;
  int32_t Position, NewPosition;
  bool Fading;
  int32_t FadeVolume;
};

// Points at ticks 0, 10 and 20 (the last at level 0).
TEST(EngineTrackVoices, AdvanceEnvelopesThroughSustainAndLoops) {
  const TAdvanceCase Cases[] = {
      {"XM holds at its sustain point", ettXM, false, true, false, false, 0, 0, 1, 1, 11, 11, false, 65536},
      {"XM released passes it", ettXM, false, true, true, false, 0, 0, 1, 1, 11, 12, false, 65536},
      {"XM end while held: no fade", ettXM, false, false, false, false, 0, 0, 0, 0, 21, 21, false, 65536},
      {"XM end after release fades", ettXM, false, false, true, false, 0, 0, 0, 0, 21, 21, true, 65536},
      {"XM loop at the end tick", ettXM, true, false, false, false, 0, 2, 0, 0, 20, 1, false, 65536},
      {"XM released: loop end at sustain ends", ettXM, true, true, true, false, 0, 2, 2, 2, 20, 21, false, 65536},
      {"XM held: loop end at sustain loops", ettXM, true, true, false, false, 0, 2, 2, 2, 20, 1, false, 65536},
      {"MOD loops one tick later", ettMOD, true, false, false, false, 0, 2, 0, 0, 20, 0, false, 65536},
      {"MOD before the loop end", ettMOD, true, false, false, false, 0, 2, 0, 0, 19, 20, false, 65536},
      {"IT sustain loop while held", ettIT, false, true, false, false, 0, 0, 1, 2, 21, 11, false, 65536},
      {"IT released leaves it and fades", ettIT, false, true, true, false, 0, 0, 1, 2, 21, 21, true, 65536},
      {"IT loop", ettIT, true, false, false, false, 0, 1, 0, 0, 11, 1, false, 65536},
      {"IT background ending at 0 stops", ettIT, false, false, false, true, 0, 0, 0, 0, 21, 21, true, 0},
      {"OXV has no lead", ettOXV, false, false, false, false, 0, 0, 0, 0, 20, 20, true, 65536},
      {"S3M not released: no fade", ettS3M, false, false, false, false, 0, 0, 0, 0, 20, 20, false, 65536},
  };
  for (const auto& C : Cases) {
    TVoiceBench B(C.Type, true);
    TEngineEnvelope& E = B.Instrument.VolumeEnvelope;
    SetPoints(E, {{0, 64}, {10, 32}, {20, 0}});
    E.Loop = C.Loop;
    E.SustainLoop = C.Sustain;
    E.LoopStart = static_cast<uint16_t>(C.LoopStart);
    E.LoopEnd = static_cast<uint16_t>(C.LoopEnd);
    E.SustainStart = static_cast<uint16_t>(C.SustainStart);
    E.SustainEnd = static_cast<uint16_t>(C.SustainEnd);
    B.Voice.VolumeEnvelopeOn = true;
    B.Voice.KeyOff = C.Released;
    B.Voice.VolumeEnvPos = C.Position;
    B.Song.AdvanceEnvelopes(B.Voice, C.Background);
    EXPECT_EQ(B.Voice.VolumeEnvPos, C.NewPosition) << C.Name;
    EXPECT_EQ(B.Voice.Fading, C.Fading) << C.Name;
    EXPECT_EQ(B.Voice.FadeVolume, C.FadeVolume) << C.Name;
  }
}

bool RunsAheadForTest(TEngineTrackType Type) { return Type == ettXM || Type == ettIT; }

// XM and IT advance before they read, one tick ahead; the others read, then
// advance: every type hears the envelope's first points on the first ticks.
TEST(EngineTrackVoices, EnvelopeLeadHearsTheSameTicks) {
  for (TEngineTrackType Type : {ettXM, ettIT, ettMOD, ettS3M, ettOXV}) {
    TVoiceBench B(Type, true);
    SetPoints(B.Instrument.VolumeEnvelope, {{0, 64}, {1, 32}, {2, 16}, {3, 8}});
    B.Voice.VolumeEnvelopeOn = true;
    std::vector<int32_t> Heard;
    for (int T = 0; T < 4; ++T) {
      B.Tick();
      Heard.push_back(B.Voice.EnvVolumeFactor);
    }
    EXPECT_EQ(Heard, (std::vector<int32_t>{256, 128, 64, 32})) << TEngineTrack::GetTrackTypeName(Type);
  }
  // The end of the envelope starts the fade-out in the tick that reaches it
  // when the envelopes lead, in the next tick otherwise.
  for (TEngineTrackType Type : {ettIT, ettXM, ettS3M}) {
    TVoiceBench B(Type, true);
    SetPoints(B.Instrument.VolumeEnvelope, {{0, 64}, {1, 64}});
    B.Instrument.FadeOut = 8192;
    B.Voice.VolumeEnvelopeOn = true;
    B.Voice.KeyOff = true;
    B.Voice.VolumeEnvPos = RunsAheadForTest(Type) ? 2 : 1;
    const float First = B.Tick();
    const float Second = B.Tick();
    EXPECT_EQ(First, RunsAheadForTest(Type) ? 192.0f : 256.0f) << TEngineTrack::GetTrackTypeName(Type);
    EXPECT_EQ(Second, RunsAheadForTest(Type) ? 128.0f : 192.0f) << TEngineTrack::GetTrackTypeName(Type);
  }
  // XM and IT also follow an envelope the instrument enables but the voice does not.
  for (TEngineTrackType Type : {ettXM, ettIT, ettMOD}) {
    TVoiceBench B(Type, true);
    SetPoints(B.Instrument.VolumeEnvelope, {{0, 16}, {10, 16}});
    B.Instrument.VolumeEnvelope.Enabled = true;
    B.Voice.VolumeEnvPos = 1;
    EXPECT_FLOAT_EQ(B.Tick(), Type == ettMOD ? 256.0f : 64.0f) << TEngineTrack::GetTrackTypeName(Type);
  }
}

TEST(EngineTrackVoices, EnvelopeModulators) {
  struct TCase {
    uint8_t Wave, Speed, Sweep;
    int8_t Offset;
    int32_t Position;
    std::vector<int32_t> Values;
  };
  const TCase Cases[] = {
      {1, 0, 0, 0, 0, {64, 64}},                 // square, first half
      {1, 0, 0, 10, 128, {-44, -44}},            // second half: -64, plus twice the offset
      {0, 64, 0, 0, 0, {-64, 0}},                // negative sine at 64, then 128
      {2, 0, 0, 0, 0, {0, 0}},                   // ramp up at 0
      {1, 0, 128, 0, 0, {4, 8}},                 // the depth ramps up by the sweep
      {4, 0, 0, 0, 0, {88, -127}},               // noise steps one extra position
      {1, 0, 0, 127, 0, {256, 256}},             // clamped
  };
  for (const auto& C : Cases) {
    TVoiceBench B(ettOXV, true);
    TEngineEnvelope& E = B.Instrument.PitchEnvelope;
    E.LFODepth = 8;
    E.LFOWaveform = C.Wave;
    E.LFOSpeed = C.Speed;
    E.LFOSweep = C.Sweep;
    E.LFOOffset = C.Offset;
    B.Voice.EnvelopeModulators[2].Position = C.Position;
    std::vector<int32_t> Values;
    for (int T = 0; T < 2; ++T) {
      B.Song.StepEnvelopeModulator(B.Voice, 2);
      Values.push_back(B.Voice.EnvelopeModulators[2].Value);
    }
    EXPECT_EQ(Values, C.Values) << int(C.Wave) << " offset " << int(C.Offset);
  }
  TVoiceBench B(ettOXV, true);
  B.Song.StepEnvelopeModulator(B.Voice, 0);
  EXPECT_EQ(B.Voice.EnvelopeModulators[0].Value, 256); // no depth: neutral
}

struct TOscillatorCase {
  const char* Name;
  TEngineTrackType Type;
  int Kind; // 0 tremolo, 1 vibrato, 2 panbrello
  uint8_t Wave, Depth;
  int32_t Position;
  bool OldEffects;
  int32_t Expected; // volume 0..256, heard period, or final panning
};

TEST(EngineTrackVoices, TremoloVibratoPanbrello) {
  const TOscillatorCase Cases[] = {
      {"IT tremolo sine peak", ettIT, 0, 0, 4, 64, false, 128 + 8},
      {"MOD tremolo square", ettMOD, 0, 2, 8, 0, false, 128 + 15},
      {"XM tremolo square", ettXM, 0, 2, 8, 0, false, 128 + 31},
      {"MOD tremolo ramp", ettMOD, 0, 1, 8, 8, false, 128 - 4},
      {"MOD vibrato sine", ettMOD, 1, 0, 8, 16, false, 1712 + 15},
      {"MOD vibrato ramp", ettMOD, 1, 1, 4, 8, false, 1712 - 2},
      {"XM vibrato ramp is negated", ettXM, 1, 1, 4, 8, false, 1712 + 2},
      {"IT vibrato sine peak", ettIT, 1, 0, 8, 64, false, 1712 - 8},
      {"IT old-effects vibrato", ettIT, 1, 0, 8, 64, true, 1712 + 16},
      {"IT panbrello sine peak", ettIT, 2, 0, 16, 64, false, 256},
      {"IT panbrello square", ettIT, 2, 2, 8, 200, false, 128},
      {"MOD panbrello", ettMOD, 2, 0, 8, 0, false, 128 + 24},
      {"XM panbrello negative", ettXM, 2, 0, 8, 128, false, 128 - 25}, // the shift rounds down
  };
  for (const auto& C : Cases) {
    TVoiceBench B(C.Type);
    B.Song.OldEffects = C.OldEffects;
    B.Voice.NoteVolume = 128;
    switch (C.Kind) {
    case 0:
      B.Voice.TremoloActive = true;
      B.Voice.TremoloWave = C.Wave;
      B.Voice.TremoloDepth = C.Depth;
      B.Voice.TremoloPos = C.Position;
      EXPECT_FLOAT_EQ(B.Tick(), static_cast<float>(C.Expected)) << C.Name;
      break;
    case 1:
      B.Voice.VibratoActive = true;
      B.Voice.VibratoWave = C.Wave;
      B.Voice.VibratoDepth = C.Depth;
      B.Voice.VibratoPos = C.Position;
      B.Tick();
      EXPECT_EQ(B.Voice.Frequency, B.HeardPeriodFrequency(C.Expected)) << C.Name;
      EXPECT_EQ(B.Voice.Period, 1712) << C.Name; // the base period stays
      break;
    default:
      B.Voice.PanbrelloActive = true;
      B.Voice.PanbrelloWave = C.Wave;
      B.Voice.PanbrelloDepth = C.Depth;
      B.Voice.PanbrelloPos = C.Position;
      B.Tick();
      EXPECT_EQ(B.Voice.FinalPanning, C.Expected) << C.Name;
    }
  }
}

// With linear slides the IT vibrato bends by 1/768-octave units: whole
// sixteenth-semitone steps from the coarse tables, the rest from the fine ones.
TEST(EngineTrackVoices, LinearVibratoUsesTheFineTables) {
  using namespace EngineConstants;
  auto Change = [](int64_t P, int32_t Coarse, int32_t Fine) { return (P * Coarse / 65536 - P) + (P * Fine / 65536 - P); };
  const struct {
    bool OldEffects;
    int64_t Period;
  } Cases[] = {
      {false, 1712 - Change(1712, LinearSlideUpTable[1], FineLinearSlideUpTable[1])},      // f = 5
      {true, 1712 - Change(1712, LinearSlideDownTable[2], FineLinearSlideDownTable[2])},  // f = -10
  };
  for (const auto& C : Cases) {
    TVoiceBench B(ettIT);
    B.Song.LinearSlides = true;
    B.Song.OldEffects = C.OldEffects;
    B.Voice.VibratoActive = true;
    B.Voice.VibratoDepth = 5;
    B.Voice.VibratoPos = 64; // sine peak
    B.Tick();
    EXPECT_EQ(B.Voice.Frequency, B.HeardPeriodFrequency(static_cast<int32_t>(C.Period))) << C.OldEffects;
  }
}

// Oscillator positions: IT steps 4 x speed over 256, the others speed over
// 64, and the first tick of a row holds them (other types' vibrato on a new
// row; with old effects IT tremolo on a row start, IT vibrato on a new row).
TEST(EngineTrackVoices, OscillatorPositionsAdvance) {
  struct TCase {
    TEngineTrackType Type;
    bool RowStart, OldEffects;
    int32_t Vibrato, Tremolo;
  };
  const TCase Cases[] = {
      {ettIT, false, false, 12, 12}, {ettIT, true, true, 0, 0},   {ettIT, true, false, 12, 12},
      {ettMOD, false, false, 3, 3},  {ettMOD, true, false, 0, 0}, {ettS3M, true, false, 0, 3},
      {ettS3M, true, true, 0, 0},
  };
  for (const auto& C : Cases) {
    TVoiceBench B(C.Type);
    B.Song.IsRowStartTick = C.RowStart;
    B.Song.IsNewRow = C.RowStart;
    B.Song.OldEffects = C.OldEffects;
    B.Voice.VibratoActive = B.Voice.TremoloActive = true;
    B.Voice.VibratoSpeed = B.Voice.TremoloSpeed = 3;
    B.Tick();
    const char* Name = TEngineTrack::GetTrackTypeName(C.Type);
    EXPECT_EQ(B.Voice.VibratoPos, C.Vibrato) << Name << " row start " << C.RowStart;
    EXPECT_EQ(B.Voice.TremoloPos, C.Tremolo) << Name << " row start " << C.RowStart;
  }
}

TEST(EngineTrackVoices, AutoVibratoModels) {
  // IT family: the depth grows by the sweep and bends the period through the tables.
  {
    TVoiceBench B(ettIT);
    B.Sample.VibratoDepth = 16;
    B.Sample.VibratoRate = 0;
    B.Voice.AutoVibratoDepth = 16 * 256;
    B.Voice.AutoVibratoPos = 64; // sine peak
    B.Tick();
    EXPECT_EQ(B.Voice.Frequency, B.HeardPeriodFrequency(1712 - 24)); // 1712 x up[4] is 1736
  }
  {
    TVoiceBench B(ettIT);
    B.Sample.VibratoDepth = 2;
    B.Sample.VibratoRate = 200;
    B.Voice.AutoVibratoPos = 64;
    B.Tick();
    EXPECT_EQ(B.Voice.AutoVibratoDepth, 200);
    B.Tick();
    EXPECT_EQ(B.Voice.AutoVibratoDepth, 400);
    B.Tick();
    EXPECT_EQ(B.Voice.AutoVibratoDepth, 512); // at most depth x 256
  }
  // XM family: the sweep counts ticks (twice per tick), the wave is the
  // negative sine.
  {
    TVoiceBench B(ettXM);
    B.Sample.VibratoDepth = 16;
    B.Sample.VibratoRate = 4;
    B.Voice.AutoVibratoPos = 64;
    std::vector<int32_t> Frequencies;
    for (int T = 0; T < 3; ++T) {
      B.Tick();
      Frequencies.push_back(B.Voice.Frequency);
    }
    EXPECT_EQ(Frequencies, (std::vector<int32_t>{B.HeardPeriodFrequency(1712 - 4), B.HeardPeriodFrequency(1712 - 12),
                                                 B.HeardPeriodFrequency(1712 - 16)}));
  }
  {
    TVoiceBench B(ettXM);
    B.Sample.VibratoDepth = 16;
    B.Sample.VibratoType = 1; // square: -64 while bit 7 is clear
    B.Voice.AutoVibratoPos = 0;
    B.Tick();
    EXPECT_EQ(B.Voice.Frequency, B.HeardPeriodFrequency(1712 - 16));
  }
}

TEST(EngineTrackVoices, Tremor) {
  struct TCase {
    TEngineTrackType Type;
    uint8_t Parameter, State;
    const char* Heard; // one character per tick: 1 heard, 0 silent
  };
  const TCase Cases[] = {
      {ettMOD, 0x11, 0, "11001100"},   // 2 on, 2 off
      {ettS3M, 0x20, 0, "11101110"},
      {ettXM, 0x21, 0x80, "11100111"}, // on time, off time as counts
      {ettIT, 0x21, 0x80, "11100111"},
      {ettXM, 0x21, 0x00, "11111111"}, // not running
  };
  for (const auto& C : Cases) {
    TVoiceBench B(C.Type);
    B.Voice.ActiveEffect = fxTremor;
    B.Voice.TremorParameter = C.Parameter;
    B.Voice.TremorState = C.State;
    std::string Heard;
    for (int T = 0; T < 8; ++T) Heard += B.Tick() > 0.0f ? '1' : '0';
    EXPECT_EQ(Heard, C.Heard) << TEngineTrack::GetTrackTypeName(C.Type);
  }
}

TEST(EngineTrackVoices, FadeOut) {
  TVoiceBench B(ettXM, true);
  B.Instrument.FadeOut = 8192;
  B.Voice.Fading = true;
  std::vector<float> Heard;
  for (int T = 0; T < 5; ++T) Heard.push_back(B.Tick());
  EXPECT_EQ(Heard, (std::vector<float>{192.0f, 128.0f, 64.0f, 0.0f, 0.0f}));
  EXPECT_EQ(B.Voice.FadeVolume, 0);
  // Faded out and ramped to silence: the voice has ended.
  B.Voice.CurrentGainLeft = B.Voice.CurrentGainRight = 0.0f;
  B.Tick();
  EXPECT_EQ(B.Voice.EndPosition, 0u);

  TVoiceBench Bare(ettIT); // without an instrument a fading voice is silent at once
  Bare.Voice.Fading = true;
  EXPECT_EQ(Bare.Tick(), 0.0f);
  EXPECT_EQ(Bare.Voice.FadeVolume, 0);
}

TEST(EngineTrackVoices, FinalIncrementAndPeriodLimits) {
  struct TCase {
    const char* Name;
    TEngineTrackType Type;
    int32_t Period, MinPeriod, MaxPeriod, Rate, PitchFactor;
    int64_t Increment;
    bool Ended, Cut;
  };
  const int64_t C5At44100 = (int64_t{8363} << 32) / 44100;
  const TCase Cases[] = {
      {"plain", ettS3M, 1712, 64, 32767, 44100, 128, C5At44100, false, false},
      {"pitch factor doubles", ettS3M, 1712, 64, 32767, 44100, 256, C5At44100 * 2, false, false},
      {"rate 0 plays as 1 Hz, capped", ettS3M, 1712, 64, 32767, 0, 128, int64_t{255} << 32, false, false},
      {"S3M below the minimum plays at the minimum", ettS3M, 20, 64, 32767, 44100, 128,
       ((int64_t{8363} * 438272 / (64 * 256)) << 32) / 44100, false, false},
      {"IT above the maximum is cut", ettIT, 40000, 8, 32767, 44100, 128,
       ((int64_t{8363} * 438272 / (32767 * 256)) << 32) / 44100, false, true},
      {"S3M above the maximum plays on", ettS3M, 40000, 64, 32767, 44100, 128,
       ((int64_t{8363} * 438272 / (32767 * 256)) << 32) / 44100, false, false},
  };
  for (const auto& C : Cases) {
    TVoiceBench B(C.Type);
    B.Song.MinPeriod = C.MinPeriod;
    B.Song.MaxPeriod = C.MaxPeriod;
    B.Song.MixingRate = C.Rate;
    B.Song.PitchFactor = C.PitchFactor;
    B.Voice.Period = C.Period;
    B.Tick();
    if (!C.Ended) {
      EXPECT_EQ(B.Voice.Increment, C.Increment) << C.Name;
    }
    EXPECT_EQ(B.Voice.EndPosition == 0, C.Ended) << C.Name;
    EXPECT_EQ(B.Voice.Fading, C.Cut) << C.Name;
  }
  TVoiceBench Backward(ettS3M);
  Backward.Voice.PlayingBackward = true;
  Backward.Tick();
  EXPECT_EQ(Backward.Voice.Increment, -C5At44100);
}

TEST(EngineTrackVoices, GainsAndRamps) {
  struct TCase {
    const char* Name;
    bool Stereo;
    uint8_t Separation;
    int32_t Panning;
    float Current, Left, Right;
    int32_t SamplesPerTick, Ramp;
  };
  const TCase Cases[] = {
      {"separation 0 centres", true, 0, 0, 0.0f, 0.5f, 0.5f, 882, 64},
      {"full left", true, 128, 0, 0.0f, 1.0f, 0.0f, 882, 64},
      {"full right", true, 128, 256, 0.0f, 0.0f, 1.0f, 882, 64},
      {"mono halves", false, 128, 0, 0.0f, 0.5f, 0.5f, 882, 64},
      {"a sounding voice ramps over the tick", true, 128, 128, 0.25f, 0.5f, 0.5f, 882, 882},
      {"at most 2048 samples", true, 128, 128, 0.25f, 0.5f, 0.5f, 3000, 2048},
      {"at least the ramp length", true, 128, 128, 0.25f, 0.5f, 0.5f, 10, 64},
  };
  for (const auto& C : Cases) {
    TVoiceBench B(ettS3M);
    B.Song.Stereo = C.Stereo;
    B.Song.StereoSeparation = C.Separation;
    B.Song.SamplesPerTick = C.SamplesPerTick;
    B.Voice.Panning = C.Panning;
    B.Voice.CurrentGainLeft = B.Voice.CurrentGainRight = C.Current;
    B.Tick();
    EXPECT_FLOAT_EQ(B.Voice.TargetGainLeft, C.Left) << C.Name;
    EXPECT_FLOAT_EQ(B.Voice.TargetGainRight, C.Right) << C.Name;
    EXPECT_EQ(B.Voice.RampSamples, C.Ramp) << C.Name;
    // Each side steps from its gain to its target over the ramp.
    EXPECT_FLOAT_EQ(B.Voice.GainStepLeft, (C.Left - C.Current) / float(C.Ramp)) << C.Name;
    EXPECT_FLOAT_EQ(B.Voice.GainStepRight, (C.Right - C.Current) / float(C.Ramp)) << C.Name;
    EXPECT_EQ(B.Song.ActiveVoiceCount, 1) << C.Name;
    EXPECT_EQ(B.Song.Voices[0], &B.Voice) << C.Name;
  }
  // Surround and the polarity bits flip the sides; no change means no ramp.
  TVoiceBench B(ettS3M);
  B.Voice.Surround = true;
  B.Voice.PanningPolarity = 2;
  B.Tick();
  EXPECT_FLOAT_EQ(B.Voice.TargetGainLeft, -0.5f);
  EXPECT_FLOAT_EQ(B.Voice.TargetGainRight, -0.5f);
  B.Voice.CurrentGainLeft = B.Voice.TargetGainLeft;
  B.Voice.CurrentGainRight = B.Voice.TargetGainRight;
  B.Tick();
  EXPECT_EQ(B.Voice.RampSamples, 0);
  EXPECT_FALSE(B.Voice.Audible);
}

TEST(EngineTrackVoices, VoicesThatAreNotMixed) {
  // No period: not mixed, and the voice has ended.
  TVoiceBench Silent(ettS3M);
  Silent.Voice.Period = 0;
  Silent.Voice.CurrentGainLeft = 0.5f;
  EXPECT_TRUE(Silent.Song.UpdateChannel(&Silent.Voice, false));
  EXPECT_EQ(Silent.Voice.MixSample, nullptr);
  EXPECT_EQ(Silent.Voice.EndPosition, 0u);
  EXPECT_EQ(Silent.Voice.CurrentGainLeft, 0.0f);
  EXPECT_EQ(Silent.Song.ActiveVoiceCount, 0);

  // A 2-frame loop at an increment above 3 frames is switched off.
  TVoiceBench Fast(ettS3M);
  Fast.Voice.LoopOn = true;
  Fast.Voice.LoopStart = 10;
  Fast.Voice.LoopEnd = 12;
  Fast.Voice.Period = 1712 * 2 / 7; // 3.5 x the rate
  Fast.Song.MixingRate = 8363;
  Fast.Tick();
  EXPECT_GE(Fast.Voice.Increment, int64_t{3} << 32);
  EXPECT_FALSE(Fast.Voice.LoopOn);

  // A full voice list refuses the voice.
  TVoiceBench Full(ettS3M);
  Full.Song.SetVoiceCount(1);
  Full.Song.ActiveVoiceCount = 1;
  EXPECT_FALSE(Full.Song.UpdateChannel(&Full.Voice, false));

  // Nil and disabled voices are skipped.
  TVoiceBench Skipped(ettS3M);
  EXPECT_TRUE(Skipped.Song.UpdateChannel(nullptr, false));
  Skipped.Voice.Disabled = true;
  EXPECT_TRUE(Skipped.Song.UpdateChannel(&Skipped.Voice, false));
  EXPECT_EQ(Skipped.Song.ActiveVoiceCount, 0);
}

// Volume swing (IT-like types) and key scaling (own type) from the voice's fields.
TEST(EngineTrackVoices, SwingAndKeyScaling) {
  TVoiceBench IT(ettIT);
  IT.Voice.VolumeSwing = -64; // -50 %
  EXPECT_FLOAT_EQ(IT.Tick(), 128.0f);
  TVoiceBench S3M(ettS3M);
  S3M.Voice.VolumeSwing = -64;
  EXPECT_FLOAT_EQ(S3M.Tick(), 256.0f);

  TVoiceBench Pan(ettS3M);
  Pan.Voice.PanningSwing = 64;
  Pan.Voice.Panning = 100;
  Pan.Tick();
  EXPECT_EQ(Pan.Voice.FinalPanning, 150);

  TVoiceBench Keyed(ettOXV, true);
  Keyed.Voice.NoteVolume = 128;
  Keyed.Instrument.VolumeEnvelope.PitchPanCenter = 60;
  Keyed.Instrument.VolumeEnvelope.PitchPanSeparation = -32; // (73 - 61) x -32 / 8
  Keyed.Voice.Note = 73;
  EXPECT_FLOAT_EQ(Keyed.Tick(), 128.0f - 48.0f);
  Keyed.Instrument.PitchEnvelope.PitchPanCenter = 60;
  Keyed.Instrument.PitchEnvelope.PitchPanSeparation = 8; // k = 12: P x 12 / 256 more
  Keyed.Tick();
  EXPECT_EQ(Keyed.Voice.Frequency, Keyed.HeardPeriodFrequency(1712 + 1712 * 12 / 256));

  TVoiceBench Swung(ettS3M);
  Swung.Voice.PitchSwing = 64;
  Swung.Tick();
  EXPECT_EQ(Swung.Voice.Frequency, Swung.HeardPeriodFrequency(1712 + 856));
}

// The pitch envelope and pitch automation bend the period through the slide
// tables (truncating); sent to the filter, the envelope scales the cut-off
// factor instead.
TEST(EngineTrackVoices, PitchEnvelopeAndAutomation) {
  using EngineConstants::LinearSlideDownTable;
  using EngineConstants::LinearSlideUpTable;
  struct TCase {
    const char* Name;
    int PitchLevel; // -1: no pitch envelope
    bool ToFilter;
    int32_t AutoPitch;
    int64_t Period;
    float CutoffFactor;
  };
  const TCase Cases[] = {
      {"envelope up", 40, false, -1, 1712LL * LinearSlideDownTable[64] / 65536, 256.0f},
      {"envelope down", 24, false, -1, 1712LL * LinearSlideUpTable[64] / 65536, 256.0f},
      {"envelope capped at 255", 64, false, -1, 1712LL * LinearSlideDownTable[255] / 65536, 256.0f},
      {"envelope to the filter", 40, true, -1, 1712, 64.0f},
      {"automation centre", -1, false, 128, 1712, 256.0f},
      {"automation up", -1, false, 136, 1712LL * LinearSlideDownTable[16] / 65536, 256.0f},
      {"automation down", -1, false, 0, 1712LL * LinearSlideUpTable[255] / 65536, 256.0f},
  };
  for (const auto& C : Cases) {
    TVoiceBench B(ettOXV, true);
    if (C.PitchLevel >= 0) {
      SetPoints(B.Instrument.PitchEnvelope, {{0, C.PitchLevel}, {10, C.PitchLevel}});
      B.Voice.PitchEnvelopeOn = true;
    }
    B.Instrument.PitchEnvelopeAsFilter = C.ToFilter;
    B.Voice.AutoPitch = C.AutoPitch;
    B.Tick();
    EXPECT_EQ(B.Voice.Frequency, B.HeardPeriodFrequency(static_cast<int32_t>(C.Period))) << C.Name;
    EXPECT_FLOAT_EQ(B.Voice.EnvCutoffFactor, C.CutoffFactor) << C.Name;
  }
  // A volume modulator alone sets the envelope factor around the middle, from
  // the tick after its first step (the own type steps after it reads).
  TVoiceBench B(ettOXV, true);
  B.Instrument.VolumeEnvelope.LFODepth = 16;
  B.Instrument.VolumeEnvelope.LFOWaveform = 1; // square: +64, so the value is 128
  B.Tick();
  EXPECT_EQ(B.Voice.EnvVolumeFactor, 256);
  B.Tick();
  EXPECT_EQ(B.Voice.EnvVolumeFactor, 128 + 128 * 128 / 256);
}

TEST(EngineTrackVoices, RandomIsRepeatable) {
  TEngineTrack A, B;
  A.RandomSeed = B.RandomSeed = TEngineTrackPlayState::StartRandomSeed;
  for (int I = 0; I < 100; ++I) {
    const int32_t X = A.Random();
    EXPECT_EQ(X, B.Random());
    EXPECT_GE(X, -64);
    EXPECT_LE(X, 63);
  }
}

} // namespace

}  // namespace EngineTrackVoicesTest
