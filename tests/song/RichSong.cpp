// The rich song of the own-format tests (see RichSong.h).
#include "RichSong.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/QuvaStream.h"
#include "playback/EngineChannel.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "plugins/EnginePlugin.h"

namespace RichSong {

// Fields without an argument, such as the volume command, panning and filter, keep the defaults of
// a fresh TEnginePatternNote. BuildPatterns sets them on the returned copy where it needs them.
TEnginePatternNote Cell(uint8_t Note, uint8_t Instrument, uint16_t Effect, uint16_t Parameter) {
  TEnginePatternNote C;
  C.Note = Note;
  C.Instrument = Instrument;
  C.Effect = Effect;
  C.Parameter = Parameter;
  return C;
}

namespace {

// Steps a linear congruential generator modulo 2^32 and stores the new state back into the
// caller's Seed, so a fixed seed gives the same song on every run. The low eight bits are dropped
// because they repeat soonest in such a generator (the lowest one merely alternates). That leaves
// results from 0 to 2^24 - 1.
uint32_t NextRandom(uint32_t& Seed) {
  Seed = Seed * 1664525u + 1013904223u;
  return Seed >> 8;
}

// Frames counts per channel, so the data takes Frames x Channels x bytes per value: 333 frames of
// 24-bit mono need 999 bytes. Integer data is filled byte by byte from Seed, which is a copy here,
// so the caller's value stays as it was. Float data ignores Seed and needs Bits to be 32, since it
// is written in steps of four bytes.
void FillSample(TEngineSample& S, uint8_t Bits, uint8_t Channels, bool Float, uint32_t Frames, uint32_t Seed) {
  S.Bits = Bits;
  S.Channels = Channels;
  S.Float = Float;
  S.Length = Frames;
  const uint32_t Size = Frames * Channels * (Bits / 8u);
  // A failed assertion leaves only this function. The caller goes on with a sample whose format
  // fields are set but whose data was not filled.
  ASSERT_TRUE(S.SetDataSize(Size));
  if (Float) {
    for (uint32_t I = 0; I < Frames * Channels; ++I) {
      // A sine of amplitude 0.75 plus a small sawtooth of 0 to 0.06 stays within -0.81 and 0.81,
      // inside full scale, while neighbouring values still differ irregularly.
      const float V = std::sin(static_cast<float>(I) * 0.05f) * 0.75f + static_cast<float>(I % 7) * 0.01f;
      // The data is a byte array, so the float is copied in as bytes instead of being written
      // through a cast pointer.
      std::memcpy(S.Data.get() + I * 4, &V, 4);
    }
  } else {
    for (uint32_t I = 0; I < Size; ++I) S.Data[I] = static_cast<uint8_t>(NextRandom(Seed));
  }
}

// Puts a new sample into the slot, destroying one that was there. The song keeps ownership, and
// the returned reference holds until the slot is replaced.
TEngineSample& NewSample(TEngineTrack& T, int32_t Slot, const std::string& Name) {
  T.Samples[static_cast<size_t>(Slot)] = std::make_unique<TEngineSample>(static_cast<uint32_t>(Slot));
  TEngineSample& S = *T.Samples[static_cast<size_t>(Slot)];
  S.Name = Name;
  return S;
}

// Slots 1 to 5 take one data format each: 8-bit, 16-bit stereo, 24-bit, 32-bit float stereo and
// 32-bit integer. The loop kinds and optional fields are spread over them so that neighbouring
// samples differ. The note maps of BuildInstruments refer to exactly these five slots, so removing
// one means changing the formula there.
void BuildSamples(TEngineTrack& T) {
  TEngineSample& S1 = NewSample(T, 1, "Kick, 8-bit mono");
  FillSample(S1, 8, 1, false, 1000, 1);
  S1.FileName = "kick.wav";
  S1.Loop = true;
  S1.LoopStart = 100;
  S1.LoopEnd = 900;
  S1.Volume = 200;
  S1.GlobalVolume = 40;
  S1.PanningActive = true;
  S1.Panning = 64;
  S1.VibratoType = 1;
  S1.VibratoSpeed = 5;
  S1.VibratoDepth = 6;
  S1.VibratoRate = 7;
  S1.ResamplingMethod = 2;

  TEngineSample& S2 = NewSample(T, 2, "Pad, 16-bit stereo");
  FillSample(S2, 16, 2, false, 1000, 2);
  S2.C5Speed = 22050;
  S2.Loop = true;
  // The main loop runs backward and the sustain loop ping-pong. Sample 3 has the two the other way
  // round, so a mix-up of the two loops' flags shows.
  S2.LoopBackward = true;
  S2.LoopStart = 200;
  S2.LoopEnd = 800;
  S2.SustainLoop = true;
  S2.SustainLoopPingPong = true;
  S2.SustainLoopStart = 10;
  S2.SustainLoopEnd = 500;
  // The points include the first frame, the last of the 1000 frames and a negative value, so both
  // ends of the sample and the sign are covered.
  S2.JumpPoints = {0, 250, 999, -1};
  S2.ResamplingMethod = 12;

  TEngineSample& S3 = NewSample(T, 3, "Bell, 24-bit");
  FillSample(S3, 24, 1, false, 333, 3);
  S3.Loop = true;
  S3.LoopPingPong = true;
  S3.LoopStart = 3;
  // The loop ends exactly at the sample's length of 333 frames, the upper limit of a loop end.
  S3.LoopEnd = 333;
  S3.SustainLoop = true;
  S3.SustainLoopBackward = true;
  S3.SustainLoopStart = 0;
  S3.SustainLoopEnd = 100;
  S3.C5Speed = 96000;

  TEngineSample& S4 = NewSample(T, 4, "Strings, float stereo");
  FillSample(S4, 32, 2, true, 500, 4);
  S4.C5Speed = 48000;
  S4.VibratoType = 4;

  TEngineSample& S5 = NewSample(T, 5, "Noise, 32-bit integer");
  FillSample(S5, 32, 1, false, 256, 5);
  S5.JumpPoints = {17};

  // A slot kept only for its name: a header without data.
  NewSample(T, 7, "Reserved").FileName = "later.wav";

  // Preparation comes last, when the data, loops and lengths are final. Slot 6 is left out of the
  // list because no sample is made for it, and its pointer must not be followed.
  for (int32_t Slot : {1, 2, 3, 4, 5, 7}) T.Samples[static_cast<size_t>(Slot)]->Prepare(true);
}

// Seed varies the contents so that no two envelopes of one instrument are alike. BuildInstruments
// passes seeds 1 to 8, which turn Loop on for even seeds and Carry on for multiples of three.
// PointKinds decides whether three of the six points get a kind of their own or all stay at the
// default.
void BuildEnvelope(TEngineEnvelope& E, uint8_t Seed, bool PointKinds) {
  const uint16_t Ticks[] = {0, 10, 25, 40, 80, 81};
  E.Count = 6;
  for (int32_t I = 0; I < 6; ++I) {
    // Adding the same Seed to every tick keeps the ticks in ascending order: seed 4 gives 4, 14,
    // 29, 44, 84 and 85.
    E.Ticks[I] = static_cast<uint16_t>(Ticks[I] + Seed);
    // The remainder keeps values within 0 to 64. Seed 4 gives 28, 39, 50, 61, then 72 and 83
    // wrapped to 7 and 18.
    E.Values[I] = static_cast<uint8_t>((Seed * 7 + I * 11) % 65);
    E.Kinds[I] = TEngineEnvelope::eikDefault;
  }
  if (PointKinds) {
    E.Kinds[1] = TEngineEnvelope::eikCosine;
    E.Kinds[3] = TEngineEnvelope::eikStep;
    E.Kinds[4] = TEngineEnvelope::eikHermite;
  }
  E.Enabled = true;
  E.Loop = Seed % 2 == 0;
  E.LoopStart = 1;
  E.LoopEnd = 4;
  E.SustainLoop = true;
  // Start and end are equal, the smallest possible sustain loop, and lie within the ordinary loop
  // from 1 to 4.
  E.SustainStart = 2;
  E.SustainEnd = 2;
  E.Carry = Seed % 3 == 0;
  E.Swing = static_cast<uint8_t>(Seed + 3);
  E.PitchPanCenter = 48;
  E.PitchPanSeparation = -5;
  E.LFOWaveform = 2;
  E.LFOSpeed = static_cast<uint8_t>(9 + Seed);
  E.LFODepth = 20;
  E.LFOSweep = 3;
  E.LFOOffset = -7;
  E.DefaultKind = TEngineEnvelope::eikCubic;
}

// Fills slots 1, 2 and 4 and leaves a gap at 3, so slot numbers and a running count of instruments
// differ. SynthPluginNumber is the number the synth operator got in the graph, so BuildGraph has
// to run first.
void BuildInstruments(TEngineTrack& T, int32_t SynthPluginNumber) {
  for (int32_t Slot : {1, 2, 4}) {
    T.Instruments[static_cast<size_t>(Slot)] = std::make_unique<TEngineInstrument>(static_cast<uint32_t>(Slot));
    TEngineInstrument& I = *T.Instruments[static_cast<size_t>(Slot)];
    const uint8_t Seed = static_cast<uint8_t>(Slot);
    I.Name = "Instrument " + std::to_string(Slot);
    I.FileName = "inst" + std::to_string(Slot) + ".oxi";
    I.FadeOut = 1000 * Slot;
    I.GlobalVolume = static_cast<uint16_t>(100 + Slot);
    I.PanningActive = Slot != 2;
    I.Panning = static_cast<uint16_t>(32 * Slot);
    I.NewNoteAction = TEngineInstrument::ennaNoteFade;
    I.DuplicateCheckType = TEngineInstrument::edctSample;
    I.DuplicateCheckAction = TEngineInstrument::edcaNoteOff;
    // This and the four settings below combine bit 7 with a value under 128: 0x80 | 90 is 218. A
    // reader or writer that drops the top bit changes the result.
    I.FilterCutoff = 0x80 | 90;
    I.FilterResonance = 0x80 | 30;
    I.FilterCutoffGlide = 0x80 | 5;
    I.FilterResonanceGlide = 0x80 | 6;
    I.SpareSetting = 0x80 | 70;
    I.PitchEnvelopeAsFilter = Slot == 2;
    I.FilterType = Slot == 2 ? TEngineInstrument::eftBiquadHighpass : TEngineInstrument::eftLowpassRetro;
    BuildEnvelope(I.VolumeEnvelope, Seed, true);
    BuildEnvelope(I.PanningEnvelope, static_cast<uint8_t>(Seed + 1), false);
    BuildEnvelope(I.PitchEnvelope, static_cast<uint8_t>(Seed + 2), true);
    BuildEnvelope(I.FilterCutoffEnvelope, static_cast<uint8_t>(Seed + 3), Slot == 1);
    BuildEnvelope(I.FilterResonanceEnvelope, static_cast<uint8_t>(Seed + 4), true);
    for (int32_t Key = 1; Key <= TEngineInstrument::PlayableKeys; ++Key) {
      // The remainder limits the map to samples 1 to 5: key 1 of instrument 1 gives 1 + 2 % 5 = 3.
      // Keys count from 1 and the arrays from 0, hence Key - 1.
      I.NoteMap.Samples[Key - 1] = static_cast<uint16_t>(1 + (Key + Slot) % 5);
      // Instrument 1 maps each key a note down, instrument 2 to itself and instrument 4 two notes
      // up. The clamp holds the ends: key 1 of instrument 1 would give 0, which is no number note,
      // and becomes 1.
      I.NoteMap.Notes[Key - 1] = static_cast<uint8_t>(std::clamp(Key + Slot - 2, 1, 120));
    }
  }
  // Only instrument 4 is tied to a plugin and given MIDI settings, after the loop has created it.
  // The two bytes of the bank number differ, so swapped bytes would be noticed.
  TEngineInstrument& Synth = *T.Instruments[4];
  Synth.PluginOperator = SynthPluginNumber;
  Synth.MIDIChannel = 10;
  Synth.MIDIProgram = 5;
  Synth.MIDIBank = 0x0102;
  Synth.MIDIDrumKey = 36;
  Synth.PitchRangeSemitones = 12;
  Synth.PitchRangeCents = 50;
}


// A cell whose fields are each empty or set at random, so that every group of
// the change coding changes, comes back to empty and stays.
TEnginePatternNote RandomCell(uint32_t& Seed) {
  // Seven bits of Which each decide one group of fields, and every chosen group draws further
  // numbers. The amount of generator steps per cell therefore varies, and a change to one draw
  // alters all cells after it. Effect and parameter are chosen apart, so a parameter can stand
  // without an effect.
  TEnginePatternNote C;
  const uint32_t Which = NextRandom(Seed);
  if (Which & 1) C.Note = static_cast<uint8_t>(1 + NextRandom(Seed) % 120);
  if (Which & 2) C.Instrument = static_cast<uint8_t>(1 + NextRandom(Seed) % 5);
  if (Which & 4) {
    C.VolumeCommand = static_cast<uint8_t>(1 + NextRandom(Seed) % 13);
    C.Volume = static_cast<uint8_t>(NextRandom(Seed) % 65);
  }
  if (Which & 8) C.Panning = static_cast<uint8_t>(NextRandom(Seed) % 129);
  if (Which & 16) C.Filter = static_cast<uint8_t>(NextRandom(Seed) % 128);
  if (Which & 32) C.Effect = static_cast<uint16_t>(1 + NextRandom(Seed) % 61);
  if (Which & 64) C.Parameter = static_cast<uint16_t>(NextRandom(Seed));
  // Bits 7 to 9 take no part in choosing fields. They are all zero in about one case of eight, and
  // the cell is then emptied although its draws have already advanced Seed.
  if ((Which & 0x380) == 0) C = TEnginePatternNote{}; // a share of empty cells
  return C;
}

// Needs the channel count to be set, as it sizes every pattern by it and writes up to channel 5.
// Six patterns are filled, each for a storage case of its own: single cells, long runs, automation
// beside cells, a pattern outside the order, automation alone, and nothing at all.
void BuildPatterns(TEngineTrack& T) {
  const int32_t Channels = T.ChannelCount;
  TEnginePattern& P0 = *T.Patterns[0];
  P0.Resize(64, Channels);
  P0.Name = "Intro";
  TEnginePatternNote First = Cell(49, 1, 1, 0x0123); // a parameter above 255
  First.VolumeCommand = 1;
  First.Volume = 40;
  First.Panning = 128;
  First.Filter = 60;
  P0.SetNote(0, 0, First);
  P0.SetNote(4, 1, Cell(TEnginePatternNote::NoteCut, 0, 0, 0));
  // Code 100 is the one BuildAutomation registers for two parameters of the reverb plugin.
  P0.SetNote(8, 2, Cell(TEnginePatternNote::NoteOff, 0, 100, 0xABCD)); // a plugin effect code
  // Rows 10 to 60 make 51 equal cells in one channel, with empty cells before and after.
  for (int32_t Row = 10; Row <= 60; ++Row) P0.SetNote(Row, 5, Cell(60, 2, 4, 0x44)); // a run
  // This is the last row of the pattern. The parameter's low byte is zero, so a coding that looks
  // at the low byte alone would take it for empty.
  P0.SetNote(63, 3, Cell(120, 4, 61, 0xFF00));                                         // high byte only

  // Long runs crossing channels, and cells changing at random.
  TEnginePattern& P1 = *T.Patterns[1];
  P1.Resize(200, Channels);
  P1.Name = "Long runs";
  // One seed runs through channels 0, 4 and 5 in turn, so the loop order decides which cell gets
  // which values.
  uint32_t Seed = 77;
  for (int32_t C = 0; C < Channels; ++C)
    for (int32_t Row = 0; Row < 200; ++Row) {
      // Taken channel by channel, these are 600 cells in a row with the same note, instrument,
      // effect and low parameter byte. Only the high byte changes, from 2 to 1 at row 150 and back
      // at the start of the next channel.
      if (C >= 1 && C <= 3)
        P1.SetNote(Row, C, Cell(37, 3, 10, Row < 150 ? 0x0210 : 0x0110));
      else
        P1.SetNote(Row, C, RandomCell(Seed));
    }

  TEnginePattern& P2 = *T.Patterns[2];
  P2.Resize(32, Channels);
  P2.Name = "Automated";
  P2.SetNote(0, 4, Cell(61, 5, 0, 0));
  using EngineAutomationEnvelope::SetPoint;
  SetPoint(&P2.MasterVolumeAutomation, 0, 255, TEngineAutomationEnvelope::aikDefault);
  SetPoint(&P2.MasterVolumeAutomation, 31, 10, TEngineAutomationEnvelope::aikCosine);
  P2.MasterVolumeAutomation.DefaultKind = TEngineAutomationEnvelope::aikLinear;
  // The first and last channels get every automation envelope, while those between stay without,
  // so a channel index that is off by one shows.
  for (int32_t C : {0, Channels - 1})
    for (int32_t K = 0; K < TEnginePatternChannelAutomation::pcaCount; ++K) {
      TEngineAutomationEnvelope& E = P2.ChannelAutomations[static_cast<size_t>(C)].Envelopes[K];
      // Row and value both depend on the envelope and the value also on the channel. Envelope 2 of
      // channel 5 has 25 at row 2 and 198 at row 18, so swapped envelopes or channels cannot
      // compare equal.
      SetPoint(&E, K, 10 * K + C, TEngineAutomationEnvelope::aikDefault);
      SetPoint(&E, 16 + K, 200 - K, K % 2 ? TEngineAutomationEnvelope::aikHermite : TEngineAutomationEnvelope::aikDefault);
      E.DefaultKind = static_cast<uint8_t>(K);
    }

  // Not in the order list, but not empty: stored all the same.
  TEnginePattern& P3 = *T.Patterns[3];
  P3.Resize(16, Channels);
  P3.Name = "Spare";
  P3.SetNote(15, 1, Cell(13, 1, 2, 0x0FFF));

  // Cells empty, automation only.
  TEnginePattern& P4 = *T.Patterns[4];
  P4.Resize(48, Channels);
  P4.Name = "Only automation";
  SetPoint(&P4.ChannelAutomations[1].Envelopes[TEnginePatternChannelAutomation::pcaPitch], 5, 99,
           TEngineAutomationEnvelope::aikStep);

  // Empty and in the order list.
  T.Patterns[5]->Resize(64, Channels);

  // Pattern 1 appears twice and pattern 3 not at all. The restart position 1 is an index into this
  // list, where it happens to name pattern 1 too.
  const uint16_t Order[] = {0, 1, 2, 4, 5, 1};
  for (int32_t P = 0; P < 6; ++P) T.Order->Put(P, Order[P]);
  T.OrderCount = 6;
  T.OrderLength = 6;
  T.RestartPosition = 1;
}

// Borrowed pointers to the operators that later steps refer to. The song's modular manager owns
// them, so they are good only while it keeps these operators.
struct TRichGraph {
  TEngineModularEffectOperator* Reverb = nullptr;
  TEngineModularInternalEffectOperator* Delay = nullptr;
  TEngineModularInstrumentOperator* Synth = nullptr;
  TEngineModularInternalInstrumentOperator* Bass = nullptr;
};

template <class T>
T* AddOperator(TEngineTrack& Track) {
  // The plain pointer is taken before the move, which leaves Operator empty. A negative result
  // from the manager is reported as a test failure without stopping the build.
  auto Operator = std::make_unique<T>(&Track);
  T* Raw = Operator.get();
  EXPECT_GE(Track.ModularManager->AddOperator(std::move(Operator)), 0);
  return Raw;
}

// The stream lives only for this call. It is rewound so that LoadState starts at the first byte of
// State.
void GiveState(TEnginePlugin& Plugin, const std::string& State) {
  TQuvaStream S;
  S.SetAsString(State);
  S.Seek(0);
  Plugin.LoadState(&S);
}

// Plugin slots that stay unloaded (placeholders holding their identity and
// state), a channel operator of each kind, a gain stage, a MIDI output and
// manual delays.
TRichGraph BuildGraph(TEngineTrack& T) {
  // Uses pattern channel 2 and drum channel 1, so both channel counts must be set before. The
  // order of the AddOperator calls is the order in which the manager receives the operators.
  TEngineModularManager& M = *T.ModularManager;
  TRichGraph G;
  G.Reverb = AddOperator<TEngineModularEffectOperator>(T);
  G.Delay = AddOperator<TEngineModularInternalEffectOperator>(T);
  G.Synth = AddOperator<TEngineModularInstrumentOperator>(T);
  G.Bass = AddOperator<TEngineModularInternalInstrumentOperator>(T);
  auto* Channel = AddOperator<TEngineModularChannelOperator>(T);
  auto* Drum = AddOperator<TEngineModularChannelOperator>(T);
  auto* Gain = AddOperator<TEngineModularAmpiferOperator>(T);
  auto* MIDIOut = AddOperator<TEngineModularMIDIOutDeviceOperator>(T);

  G.Reverb->Plugin->FileName = "Reverb.so";
  // The explicit length is needed because the text contains zero bytes. Without it the string
  // would end at the first zero, after two of the 13 bytes.
  GiveState(*G.Reverb->Plugin, std::string("\x01\x03\0\0\0abc\0\0\0\x3f\x01", 13));
  G.Reverb->X = 100.5f;
  G.Reverb->Y = -20.25f;
  G.Reverb->ShowNumber = true;
  G.Reverb->DelayEnabled = true;
  // The shift has to happen in 64 bits, as 32 places are too many for a plain int. With the lower
  // 32 bits read as a fraction the value is 12.5, so a loss of the lower half shows.
  G.Reverb->DelayMilliseconds = (int64_t{12} << 32) | 0x80000000;
  G.Delay->Plugin->UniqueID = 0x414C4544;
  G.Synth->Plugin->FileName = "Synth Pad.so";
  G.Synth->State = EngineModular::StateMute;
  G.Bass->Plugin->UniqueID = 0x33303354;
  G.Bass->Width = 140.0f;
  Channel->Channel = T.PatternChannels[2].get();
  Drum->Channel = T.DrumChannels[1].get();
  Drum->DelayEnabled = true;
  Drum->DelayMilliseconds = int64_t{3} << 32;
  Gain->Gain = 0.5f;
  MIDIOut->Device = -1;

  // Pattern channel 2 runs through reverb and delay into the gain stage, which the drum channel
  // and the synth also feed, giving it three inputs. The bass goes round it straight to the
  // master. The gain stage leads to the final output and the master to the MIDI output.
  EXPECT_TRUE(Channel->ConnectTo(G.Reverb));
  EXPECT_TRUE(G.Reverb->ConnectTo(G.Delay));
  EXPECT_TRUE(G.Delay->ConnectTo(Gain));
  EXPECT_TRUE(Drum->ConnectTo(Gain));
  EXPECT_TRUE(G.Synth->ConnectTo(Gain));
  EXPECT_TRUE(G.Bass->ConnectTo(M.Master));
  EXPECT_TRUE(Gain->ConnectTo(M.FinalOut));
  EXPECT_TRUE(M.Master->ConnectTo(MIDIOut));
  return G;
}

// Envelopes are indexed by pattern and their points by row. Each entry stores both the operator
// and its plugin, and the two must belong together, so they are taken from the same member of the
// graph.
void BuildAutomation(TEngineTrack& T, const TRichGraph& G) {
  using EngineAutomationEnvelope::SetPoint;
  TEnginePluginAutomation* A1 = T.PluginAutomations->AddNew();
  A1->Plugin = G.Reverb->Plugin.get();
  A1->Operator = G.Reverb;
  A1->Parameter = 3;
  SetPoint(&A1->Envelopes[0], 0, 10, TEngineAutomationEnvelope::aikDefault);
  SetPoint(&A1->Envelopes[0], 63, 250, TEngineAutomationEnvelope::aikDefault);
  A1->Envelopes[0].DefaultKind = TEngineAutomationEnvelope::aikLinear;
  SetPoint(&A1->Envelopes[2], 7, 70, TEngineAutomationEnvelope::aikCubic);

  // A full envelope of 256 points on the last pattern that is stored.
  TEnginePluginAutomation* A2 = T.PluginAutomations->AddNew();
  A2->Plugin = G.Bass->Plugin.get();
  A2->Operator = G.Bass;
  // The number needs more than 16 bits: cut to 16 it would become 2.
  A2->Parameter = 0x10002;
  // Row 0 has the value 255 and row 255 the value 0, so every byte value occurs once, while the
  // kinds cycle through 0 to 4.
  for (int32_t Row = 0; Row < 256; ++Row) SetPoint(&A2->Envelopes[239], Row, 255 - Row, Row % 5);

  auto AddEffect = [&](TEngineModularPluginOperator* Operator, int32_t Parameter, int32_t Code, bool Smooth) {
    TEnginePluginEffect* E = T.PluginEffects->AddNew();
    E->Plugin = Operator->Plugin.get();
    E->Operator = Operator;
    E->Parameter = Parameter;
    E->Code = Code;
    E->Smooth = Smooth;
  };
  // Two entries share code 100 on the same plugin but differ in parameter and smoothing, with the
  // highest code between them. The list must therefore keep both entries and their order.
  AddEffect(G.Reverb, 5, 100, true);
  AddEffect(G.Synth, 1, TEnginePluginEffect::MaxCode, false);
  AddEffect(G.Reverb, 6, 100, false);
  // The codes are written straight into the entries after AddNew, so the index is rebuilt once the
  // last one is set.
  T.PluginEffects->RebuildIndex();

  TEngineMIDIControllerAutomation* M1 = T.MIDIControllerAutomations->AddNew();
  M1->Name = "Cutoff";
  M1->Channel = 9;
  M1->Controller = 74;
  M1->PluginNumber = -1;
  SetPoint(&M1->Envelopes[0], 0, 0, TEngineAutomationEnvelope::aikDefault);
  SetPoint(&M1->Envelopes[0], 32, 127, TEngineAutomationEnvelope::aikDefault);
  // Row 199 is the last of the 200 rows BuildPatterns gives pattern 1.
  SetPoint(&M1->Envelopes[1], 199, 64, TEngineAutomationEnvelope::aikLinear);
  TEngineMIDIControllerAutomation* M2 = T.MIDIControllerAutomations->AddNew();
  M2->Name = "Mod wheel";
  M2->Channel = 0;
  M2->Controller = 1;
  M2->PluginNumber = G.Synth->PluginNumber;
  SetPoint(&M2->Envelopes[2], 3, 33, TEngineAutomationEnvelope::aikStep);
}

void BuildDrumPart(TEngineTrack& T) {
  using EngineAutomationEnvelope::SetPoint;
  // The count comes before the settings of the three drum channels, and BuildGraph later takes
  // drum channel 1 from it.
  T.SetDrumChannelCount(3);
  for (int32_t C = 0; C < 3; ++C) {
    TEngineChannelSettings& S = T.DrumChannelSettings[static_cast<size_t>(C)];
    S.Name = "Drum " + std::to_string(C);
    S.Panning = 40 + 80 * C;
    S.Volume = 60 - C;
    S.Surround = C == 0;
    S.Mute = C == 1;
    S.Disabled = C == 2;
    // The drum channels use instruments 1, 2 and 4, because BuildInstruments leaves slot 3 empty.
    T.DrumInstruments[static_cast<size_t>(C)] = static_cast<uint16_t>(C == 2 ? 4 : C + 1);
  }
  // The arguments are drum channel, pattern and row. The last call below thus writes channel 2,
  // pattern 239, row 100, and only the first two arguments tell it apart from a cell of the early
  // patterns.
  T.SetDrumCell(0, 0, 0, {36, 5, 100, 255});  // used through its panning only
  T.SetDrumCell(0, 0, 8, {38, 0, 255, 255});
  T.SetDrumCell(1, 0, 255, {0, 0, 255, 64});  // used through its volume only
  T.SetDrumCell(1, 1, 3, {0, 0, 200, 255});   // no byte marks it used: not stored
  T.SetDrumCell(2, 1, 17, {42, 9, 0, 0});
  T.SetDrumCell(2, 239, 100, {49, 1, 127, 64});

  TEngineAutomationEnvelope& DrumVolume =
      T.EditDrumAutomation(0, 0)->Envelopes[TEnginePatternChannelAutomation::pcaVolume];
  SetPoint(&DrumVolume, 0, 200, TEngineAutomationEnvelope::aikDefault);
  SetPoint(&DrumVolume, 64, 20, TEngineAutomationEnvelope::aikCosine);
  TEngineAutomationEnvelope& DrumResonance =
      T.EditDrumAutomation(2, 1)->Envelopes[TEnginePatternChannelAutomation::pcaFilterResonance];
  SetPoint(&DrumResonance, 9, 9, TEngineAutomationEnvelope::aikDefault);
  DrumResonance.DefaultKind = 4;

  T.DrumPatternNames[0] = "Groove";
  T.DrumPatternNames[1] = "Fill  ";
  T.DrumPatternNames[2] = "   "; // blank: not stored, read back empty
  // Drum pattern 2 is in this order although no drum cell is put into it, and pattern 239 has a
  // cell but is not in the order.
  const uint16_t DrumOrder[] = {0, 1, 0, 1, 2, 0};
  for (int32_t P = 0; P < 6; ++P) T.DrumOrder->Put(P, DrumOrder[P]);
}

} // namespace

// A song of the own type that needs every chunk of the format. Its values are
// ones the load dispatcher's clean-up leaves alone (a message without line
// feeds, channel volumes and pannings in range, a mixing volume up to 128, a
// restart position on a pattern, no empty pattern of 0 rows in the order), so
// that the dispatcher's result can be compared with the saved song as it is.
void BuildRichSong(TEngineTrack& T, uint8_t PatternCompression) {
  T.NewSong(ettOXV);
  T.SetChannelCount(6);
  T.UpdateChannelFormats();
  T.Name = "Every chunk";
  T.Author = "Round trip";
  T.Copyright = "(c) nobody";
  T.Message = "Line one\rLine two\r\rLast line";
  T.Stereo = true;
  T.NullVolumeOptimization = true;
  T.InstrumentMode = true;
  T.LinearSlides = true;
  T.OldEffects = true;
  T.CompatibleGxx = true;
  T.ExtendedFilterRange = true;
  // The one switch of this group that is off, so a reader that sets them all alike is caught.
  T.AutomationSeparateVolume = false;
  T.FastVolumeSlides = true;
  T.OriginalITFilter = true;
  T.ResetFilterOnNote = true;
  T.InitialSpeed = 5;
  T.InitialTempo = 300;
  T.InitialTempoFraction = 0x8000;
  T.MinBPM = 32;
  T.MinBPMFraction = 5;
  T.MaxBPM = 512;
  T.MaxBPMFraction = 7;
  T.RowsPerBeat = 4;
  T.StereoSeparation = 96;
  T.InitialGlobalVolume = 200;
  T.MixingVolume = 100;
  T.EffectNotation = 2;
  T.HighlightBeat = 3;
  T.HighlightMeasure = 12;
  T.PatternCompression = PatternCompression;

  T.EmbeddedMIDIConfiguration = true;
  T.MIDIConfiguration.SetDefault();
  // The defaults go in first, since they would otherwise overwrite the two macros set below. The
  // second of these fills the last macro slot with 32 characters.
  T.MIDIConfiguration.SetMacro(TEngineMIDIConfiguration::mcParametered, "F0F000z");
  T.MIDIConfiguration.SetMacro(TEngineMIDIConfiguration::MacroCount - 1, "0123456789ABCDEF0123456789ABCDEF");
  // As with the plugin state, the length is given because the data holds a zero byte; the EQ data
  // and the last blob need it for the same reason.
  T.ITHistory.SetAsString(std::string("\x01\x02\0\x04history\xff", 12));
  T.EQFXData.SetAsString(std::string("EQ\0\x7f\x80 settings", 14));
  T.PluginBlobs[0].SetAsString("first blob");
  T.PluginBlobs[99].SetAsString(std::string("\0last\0", 6));
  T.HasPluginBlobs = true;

  const int32_t MixPlugins[] = {1, 0, 3, 0, 100, 7};
  for (int32_t C = 0; C < 6; ++C) {
    TEngineChannelSettings& S = T.ChannelSettings[static_cast<size_t>(C)];
    // 255 characters is the longest length a single byte can count.
    S.Name = C == 3 ? std::string(255, 'n') : "Channel " + std::to_string(C);
    // Pannings run from 0 to 5 x 51 = 255 and volumes from 64 down to 14, so each channel has its
    // own values and the pannings touch both ends of a byte.
    S.Panning = C * 51;
    S.Volume = 64 - 10 * C;
    S.Surround = C == 1;
    S.Mute = C == 2;
    S.Disabled = C == 4;
    S.MixPlugin = MixPlugins[C];
  }

  // The order of these calls matters. The graph refers to a drum channel, the instruments need the
  // number of the synth operator, and the automation needs the operators and their plugins.
  // Patterns and samples refer to other parts by number alone.
  BuildDrumPart(T);
  BuildPatterns(T);
  BuildSamples(T);
  const TRichGraph G = BuildGraph(T);
  BuildInstruments(T, G.Synth->PluginNumber);
  BuildAutomation(T, G);
}

} // namespace RichSong
