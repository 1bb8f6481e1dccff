// Tests of the plugin slot: QVX libraries built by the tests, built-in plugins by create function, configuration, the block paths of Process, MIDI through the graph and the stored state kinds.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "QVXTestPlugins.h"
#include "foundation/QuvaStream.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "plugins/EnginePlugin.h"
#include "plugins/EngineQVX.h"
#include "plugins/EngineVST.h"
#include "plugins/fixtures/QVXFixture.h"
#include "song/AllocationCounter.h"

namespace EnginePluginTest {

namespace {

using namespace QVXTestPlugins;

// Drives a plugin slot through loading, configuration, audio, MIDI and saved state, and checks
// both what the slot reports and what the plugin was told. Library tests also open the fixture
// themselves, so that its call counters can be read while slots load, use and close it; other
// tests use small plugins made by create functions. TStereo supplies the channel tables for
// Process, and SavedState and LoadStateBytes move a slot's state through a memory stream as a byte
// string. A slot whose load failed passes audio through and hands back the state it was given.
std::string FixturePath(const std::string& Name) { return std::string(OMBRI_QVX_FIXTURE_DIR) + "/" + Name + ".so"; }

// Opens a fixture library for the test itself, which keeps it (and its
// counters) loaded while slots open and close it; the counters start at zero.
struct TFixtureLibrary {
  explicit TFixtureLibrary(const std::string& Name) : Path(FixturePath(Name)) {
    // Opening a path that is already loaded yields the same image, so a slot that loads Path later
    // updates the very counters Stats points to.
    Handle = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (Handle == nullptr) return;
    auto Get = reinterpret_cast<TQVXFixtureStatsFunction>(dlsym(Handle, "QVXFixtureStats"));
    if (Get != nullptr) Stats = Get();
    if (Stats != nullptr) *Stats = TQVXFixtureStats();
  }
  // The tests declare this object before their slots, so it is destroyed after them and the
  // library stays loaded to the end.
  ~TFixtureLibrary() {
    if (Handle != nullptr) dlclose(Handle);
  }
  std::string Path;
  void* Handle = nullptr;
  TQVXFixtureStats* Stats = nullptr;
};

// Native byte order, so the expected states assume that the slot writes its numbers the same way.
std::string FloatBytes(float V) { return std::string(reinterpret_cast<const char*>(&V), 4); }
std::string Int32Bytes(int32_t V) { return std::string(reinterpret_cast<const char*>(&V), 4); }

std::string SavedState(TEnginePlugin& Slot) {
  TQuvaStream S;
  Slot.SaveState(&S);
  return S.GetAsString();
}

void LoadStateBytes(TEnginePlugin& Slot, const std::string& Bytes) {
  TQuvaStream S;
  S.SetAsString(Bytes);
  S.Seek(0);
  Slot.LoadState(&S);
}

// Two channels of Frames samples, and the pointer tables Process takes.
struct TStereo {
  // Pointers is declared after L and R and so is set up after them. It refers to their storage:
  // refilling a vector with as many samples as it was built with keeps the table good, while
  // growing it would leave old addresses.
  explicit TStereo(int32_t Frames) : L(size_t(Frames)), R(size_t(Frames)), Pointers{L.data(), R.data()} {}
  std::vector<float> L, R;
  float* Pointers[2];
  float* const* Get() { return Pointers; }
};

// ---------------------------------------------------------------------------
// A plugin library of the own interface

TEST(EnginePluginLibrary, FixtureLoadsProcessesAndItsStateRoundTrips) {
  TFixtureLibrary Lib("qvx_fixture");
  ASSERT_NE(Lib.Stats, nullptr) << dlerror();
  {
    TEnginePlugin Slot;
    ASSERT_TRUE(Slot.LoadFromFile(Lib.Path));
    EXPECT_TRUE(Slot.Loaded);
    EXPECT_EQ(Slot.Kind, TEnginePlugin::KindQVX);
    EXPECT_EQ(Slot.FileName, Lib.Path);
    EXPECT_EQ(Slot.UniqueID, QVXFourCC("QFIX"));
    EXPECT_EQ(Slot.DisplayName, "QVX Fixture");
    EXPECT_TRUE(Slot.IsInstrument);
    EXPECT_TRUE(Slot.TakesMIDI());
    ASSERT_EQ(Slot.ParameterCount, 2);
    EXPECT_EQ(Slot.Parameters[0].Name, "Gain");
    EXPECT_EQ(Slot.Parameters[0].Label, "x");
    EXPECT_EQ(Slot.Parameters[0].Minimum, 0);
    EXPECT_EQ(Slot.Parameters[0].Maximum, 200);
    EXPECT_EQ(Slot.Parameters[1].Name, "Offset");
    EXPECT_EQ(Slot.Parameters[1].Label, "");
    EXPECT_EQ(Slot.Parameters[1].Minimum, -50);
    EXPECT_EQ(Slot.Parameters[1].Maximum, 50);
    // The library's delay of 3.5 frames: whole frames feed the graph.
    EXPECT_EQ(Slot.LatencySamples, 3);
    // Half a frame in units of 2^-32: 0.5 x 4294967296 = 0x80000000.
    EXPECT_EQ(Slot.LatencyFraction, 0x80000000u);
    EXPECT_TRUE(Slot.Reconfigure);

    Slot.Reset(48000, 256, 140, 32768, 2);
    EXPECT_EQ(Lib.Stats->ResetCalls, 1);
    EXPECT_EQ(Lib.Stats->SampleRate, 48000);
    EXPECT_EQ(Lib.Stats->BufferFrames, 256);
    EXPECT_EQ(Lib.Stats->BufferChannels, 2);
    EXPECT_EQ(Lib.Stats->Tempo, 140);
    EXPECT_EQ(Lib.Stats->TempoFraction, 32768);

    // 0.75 acts as a factor of 1.5 and 0.625 as an offset of 0.125. These numbers are exact in
    // float, so the checks can compare without a tolerance.
    Slot.SetParameter(0, 0.75f);
    Slot.SetParameter(1, 0.625f);
    EXPECT_EQ(Slot.GetParameter(0), 0.75f);
    TStereo In(64), Out(64);
    for (int32_t I = 0; I < 64; ++I) {
      In.L[size_t(I)] = 0.01f * float(I);
      In.R[size_t(I)] = -0.02f * float(I);
    }
    // An instrument without the needs-input bit is processed without inputs.
    Slot.Process(In.Get(), Out.Get(), 64, 48000, 0, 140, 32768, 2);
    EXPECT_EQ(Lib.Stats->ProcessCalls, 1);
    EXPECT_EQ(Lib.Stats->LastFrames, 64);
    for (int32_t I = 0; I < 64; ++I) {
      ASSERT_EQ(Out.L[size_t(I)], In.L[size_t(I)] * 1.5f + 0.125f);
      ASSERT_EQ(Out.R[size_t(I)], In.R[size_t(I)] * 1.5f + 0.125f);
    }

    const std::string State = SavedState(Slot);
    // 18 bytes: kind 1, the chunk length 8, two parameter values, the blend ratio and the flag
    // that enables the blend. The zero flag is given with an explicit length because a plain
    // literal would end before it.
    EXPECT_EQ(State, std::string("\x01", 1) + Int32Bytes(8) + FloatBytes(0.75f) + FloatBytes(0.625f) +
                         FloatBytes(0.0f) + std::string("\x00", 1));
    TEnginePlugin Again;
    ASSERT_TRUE(Again.LoadFromFile(Lib.Path));
    LoadStateBytes(Again, State);
    EXPECT_EQ(Again.GetParameter(0), 0.75f);
    EXPECT_EQ(Again.GetParameter(1), 0.625f);
    EXPECT_EQ(SavedState(Again), State);
  }
  // Read after the inner block, when both slots have gone; Lib still holds the library, so the
  // counters exist.
  EXPECT_EQ(Lib.Stats->Created, 2);
  EXPECT_EQ(Lib.Stats->Destroyed, 2);
}

TEST(EnginePluginLibrary, FilesThatAreNoPluginFailCleanlyAndKeepTheirState) {
  TFixtureLibrary NoExport("qvx_noexport");
  TFixtureLibrary InitFails("qvx_initfails");
  ASSERT_NE(NoExport.Stats, nullptr);
  ASSERT_NE(InitFails.Stats, nullptr);
  const std::string Missing = FixturePath("qvx_missing");
  // The 3-byte chunk and the extra text at the end would be lost if the slot rebuilt the state, so
  // equality shows that the bytes were kept as given.
  const std::string Stored = std::string("\x01", 1) + Int32Bytes(3) + "abc" + FloatBytes(0.5f) + "\x01" + "tail";
  for (const std::string& Path : {NoExport.Path, InitFails.Path, Missing, std::string(OMBRI_QVX_FIXTURE_DIR)}) {
    SCOPED_TRACE(Path);
    TEnginePlugin Slot;
    EXPECT_FALSE(Slot.LoadFromFile(Path));
    EXPECT_FALSE(Slot.Loaded);
    EXPECT_EQ(Slot.Kind, TEnginePlugin::KindNone);
    EXPECT_EQ(Slot.DisplayName, Path);
    EXPECT_EQ(Slot.FileName, Path);
    // No host is kept: the one that failed went with its library.
    EXPECT_EQ(Slot.Host, nullptr);
    EXPECT_EQ(Slot.QVX, nullptr);
    // Audio passes, parameters read 0, and the state goes back as it came.
    TStereo In(8), Out(8);
    In.L.assign(8, 0.5f);
    In.R.assign(8, -0.5f);
    Slot.Process(In.Get(), Out.Get(), 8, 44100, 1, 125, 0, 2);
    EXPECT_EQ(Out.L, In.L);
    EXPECT_EQ(Out.R, In.R);
    EXPECT_EQ(Slot.GetParameter(0), 0.0f);
    LoadStateBytes(Slot, Stored);
    EXPECT_EQ(SavedState(Slot), Stored);
  }
  EXPECT_EQ(NoExport.Stats->Created, 0);
  // The record whose Init failed was destroyed before the library was released.
  EXPECT_EQ(InitFails.Stats->Created, 1);
  EXPECT_EQ(InitFails.Stats->InitCalls, 1);
  EXPECT_EQ(InitFails.Stats->Destroyed, 1);
}

TEST(EnginePluginLibrary, ConfigurationReachesThePluginOnlyWhenItChanges) {
  TFixtureLibrary Lib("qvx_fixture");
  ASSERT_NE(Lib.Stats, nullptr);
  TEnginePlugin Slot;
  ASSERT_TRUE(Slot.LoadFromFile(Lib.Path));
  // The first call hands over the whole configuration; the later ones repeat it or change one
  // value, to see which groups are sent.
  Slot.Configure(44100, 512, 125, 0, 2);
  EXPECT_EQ(Lib.Stats->SampleRate, 44100);
  EXPECT_EQ(Lib.Stats->BufferFrames, 512);
  EXPECT_EQ(Lib.Stats->Tempo, 125);
  // No configured value here is -1, so a field that still reads -1 was not sent again.
  auto Mark = [&] {
    Lib.Stats->SampleRate = Lib.Stats->BufferFrames = Lib.Stats->BufferChannels = Lib.Stats->Tempo = -1;
  };
  Mark();
  Slot.Configure(44100, 512, 125, 0, 2);
  EXPECT_EQ(Lib.Stats->SampleRate, -1);
  EXPECT_EQ(Lib.Stats->BufferFrames, -1);
  EXPECT_EQ(Lib.Stats->Tempo, -1);
  // The fraction alone goes from 0 to 100, yet the whole tempo is sent with it: Tempo turns from
  // -1 back to 125.
  Slot.Configure(44100, 512, 125, 100, 2);
  EXPECT_EQ(Lib.Stats->Tempo, 125);
  EXPECT_EQ(Lib.Stats->TempoFraction, 100);
  EXPECT_EQ(Lib.Stats->SampleRate, -1);
  Mark();
  // Frames and channels travel as a pair, so a new channel count brings the unchanged 512 along.
  Slot.Configure(44100, 512, 125, 100, 1);
  EXPECT_EQ(Lib.Stats->BufferFrames, 512);
  EXPECT_EQ(Lib.Stats->BufferChannels, 1);
  EXPECT_EQ(Lib.Stats->SampleRate, -1);
  EXPECT_EQ(Lib.Stats->Tempo, -1);
  // The graph's sample rate reaches a loaded plugin at once.
  Slot.ChangeSampleRate(96000);
  EXPECT_EQ(Lib.Stats->SampleRate, 96000);
  EXPECT_EQ(Slot.SampleRate, 96000);
}

// The fixture in a graph: the operator's note reaches the plugin (events
// sorted by time), and the SysEx the plugin sends back from its own stack
// arrives downstream intact.
TEST(EnginePluginLibrary, MIDIReachesAnInstrumentOperatorAndItsAnswerTravelsOn) {
  TFixtureLibrary Lib("qvx_fixture");
  ASSERT_NE(Lib.Stats, nullptr);
  TEngineModularManager M(nullptr, false);
  M.SetBufferSize(256, 2);
  auto Created = std::make_unique<TEngineModularInstrumentOperator>(nullptr);
  // AddOperator takes over the unique_ptr, so the plain pointer must be taken before the move; it
  // stays usable while M owns the operator.
  TEngineModularInstrumentOperator* Op = Created.get();
  ASSERT_TRUE(Op->Plugin->LoadFromFile(Lib.Path));
  ASSERT_GE(M.AddOperator(std::move(Created)), 0);
  ASSERT_TRUE(Op->ConnectTo(M.FinalOut));
  // Added out of time order: with sorting, the note-off at 50 is the last event the plugin sees.
  Op->GetMIDIEvents().Add(50, 0x80, 60, 0);
  Op->GetMIDIEvents().Add(10, 0x90, 60, 100);
  M.ProcessBlock(256);
  EXPECT_EQ(Lib.Stats->Events, 2);
  EXPECT_EQ(Lib.Stats->LastEventTime, 50);
  EXPECT_EQ(Lib.Stats->LastEventStatus, 0x80);
  // Both lists must be empty after the block, or the next one would deliver the same notes again.
  EXPECT_EQ(Op->GetMIDIEvents().GetCount(), 0);
  EXPECT_EQ(Op->Plugin->MIDIEvents.GetCount(), 0);
  TEngineMIDIEventList& Arrived = M.FinalOut->GetMIDIEvents();
  ASSERT_EQ(Arrived.GetCount(), 1);
  const TEngineMIDIEvent* E = Arrived.Get(0);
  EXPECT_EQ(E->Time, 10);
  EXPECT_EQ(E->Status, 0xF0);
  ASSERT_EQ(E->SysExLength, 4);
  // 0x3C is 60, the note number, and the event bears the note-on's time 10; the note-off brought
  // no answer of its own.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(E->SysExData.get()), 4), "\xF0\x7D\x3C\xF7");
  // The plugin's answer processed with the block: the output is the input (silence).
  EXPECT_EQ(Lib.Stats->ProcessCalls, 1);
}

// ---------------------------------------------------------------------------
// The block paths of Process

TEST(EnginePluginProcess, BlockRoutines) {
  const float Denormal = std::numeric_limits<float>::denorm_min() * 5.0f;
  const float Inf = std::numeric_limits<float>::infinity();
  const float NaN = std::numeric_limits<float>::quiet_NaN();
  {
    TStereo B(6);
    B.L = {Denormal, -Denormal, Inf, -Inf, NaN, -0.0f};
    // 1e-30 and the smallest normal float are tiny but not subnormal, so the input flush must
    // leave them.
    B.R = {1.0f, -2.5f, 1e-30f, std::numeric_limits<float>::min(), -3.0f, 0.0f};
    const std::vector<float> Right = B.R;
    EnginePlugin::FlushInputs(B.Get(), 6, 2);
    // -0.0 compares equal to 0.0, so the bits are compared to prove that the sign has gone too.
    for (float V : B.L) EXPECT_EQ(std::bit_cast<uint32_t>(V), 0u); // +0 each
    EXPECT_EQ(B.R, Right);
  }
  {
    TStereo B(3);
    B.L = {1.0f, 0.5f, -1.0f};
    B.R = {0.0f, 0.25f, 1.0f};
    // The first channel becomes the mean of both, (0.5 + 0.25) / 2 = 0.375 for the second sample,
    // and the second channel is left as it was.
    EnginePlugin::FoldMonoInput(B.Get(), 3, 2);
    EXPECT_EQ(B.L, (std::vector<float>{0.5f, 0.375f, 0.0f}));
    EXPECT_EQ(B.R, (std::vector<float>{0.0f, 0.25f, 1.0f}));
    EnginePlugin::FoldMonoInput(B.Get(), 3, 1); // one channel: nothing to fold
    EXPECT_EQ(B.L, (std::vector<float>{0.5f, 0.375f, 0.0f}));
    EnginePlugin::CopyMonoOutput(B.Get(), 3, 2);
    EXPECT_EQ(B.R, B.L);
  }
  {
    TStereo B(3);
    B.L = {Denormal, 0.75f, -Denormal};
    B.R = {1e-20f, -0.5f, 3.0f};
    EnginePlugin::FlushOutputDenormals(B.Get(), 3, 2);
    EXPECT_EQ(B.L, (std::vector<float>{0.0f, 0.75f, 0.0f}));
    EXPECT_EQ(B.R[1], -0.5f);
    EXPECT_EQ(B.R[2], 3.0f);
  }
  // Stored is the ratio after the call, which writes it back limited to 0..1; NaN becomes 0, which
  // keeps the output. For 0.25 the sum is 0.6 + 0.1 = 0.7.
  struct TBlend {
    float Ratio, Stored, Expected;
  };
  // Output 0.8, input 0.4: ratio 0 keeps the output, 1 gives the input.
  for (const TBlend& C : {TBlend{0.25f, 0.25f, 0.8f * 0.75f + 0.4f * 0.25f}, TBlend{0.0f, 0.0f, 0.8f},
                          TBlend{1.0f, 1.0f, 0.4f}, TBlend{-3.0f, 0.0f, 0.8f}, TBlend{7.0f, 1.0f, 0.4f},
                          TBlend{NaN, 0.0f, 0.8f}}) {
    TStereo In(2), Out(2);
    In.L.assign(2, 0.4f);
    In.R.assign(2, 0.4f);
    Out.L.assign(2, 0.8f);
    Out.R.assign(2, 0.8f);
    float Ratio = C.Ratio;
    EnginePlugin::BlendWetDry(Ratio, In.Get(), Out.Get(), 2, 2);
    EXPECT_EQ(Ratio, C.Stored);
    EXPECT_EQ(Out.L[1], C.Expected);
    EXPECT_EQ(Out.R[0], C.Expected);
  }
}

TEST(EnginePluginProcess, InputsAreFlushedBeforeThePluginAndTheBlendFollowsIt) {
  TEnginePlugin Slot;
  ASSERT_TRUE(Slot.LoadInternal(&CreateGain));
  Slot.SetParameter(0, 1.0f); // x 2
  TStereo In(4), Out(4);
  // The first three samples must reach the plugin as 0; otherwise doubling would carry NaN and
  // infinity to the output. The last gives 0.25 x 2 = 0.5.
  In.L = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
          std::numeric_limits<float>::denorm_min(), 0.25f};
  In.R = {1.0f, -1.0f, 0.5f, -0.25f};
  Slot.Process(In.Get(), Out.Get(), 4, 44100, 1, 125, 0, 2);
  EXPECT_EQ(Out.L, (std::vector<float>{0.0f, 0.0f, 0.0f, 0.5f}));
  EXPECT_EQ(Out.R, (std::vector<float>{2.0f, -2.0f, 1.0f, -0.5f}));

  // A stored state may switch the blend on: 0.75 x processed + 0.25 x input.
  LoadStateBytes(Slot, std::string("\x01", 1) + Int32Bytes(4) + FloatBytes(1.0f) + FloatBytes(0.25f) + "\x01");
  EXPECT_TRUE(Slot.WetDryEnabled);
  EXPECT_EQ(Slot.WetDryRatio, 0.25f);
  Slot.Process(In.Get(), Out.Get(), 4, 44100, 1, 125, 0, 2);
  // The loaded chunk sets the gain to 1.0, which doubles the signal, so an input of 1.0 gives 1.5
  // + 0.25 = 1.75.
  for (size_t I = 0; I < 4; ++I) EXPECT_EQ(Out.R[I], In.R[I] * 2.0f * 0.75f + In.R[I] * 0.25f);
}

TEST(EnginePluginProcess, APluginThatNeedsInputIsSkippedWithoutInputs) {
  for (TQVXCreateFunction Create : {&CreateGainNeedsInput, &CreateGain}) {
    TEnginePlugin Slot;
    ASSERT_TRUE(Slot.LoadInternal(Create));
    const bool Needs = Create == &CreateGainNeedsInput;
    EXPECT_EQ(Slot.QVX->NeedsInput, Needs);
    TStereo In(4), Out(4);
    In.L.assign(4, 0.5f);
    In.R.assign(4, 0.5f);
    Out.L.assign(4, 9.0f);
    Out.R.assign(4, 9.0f);
    // The fifth argument counts the inputs, and 0 means there are none. The skipped plugin must
    // overwrite the 9.0 with silence; the other still runs on the buffers, and its default gain of
    // 0.5 doubled is a factor of 1, so 0.5 comes out.
    Slot.Process(In.Get(), Out.Get(), 4, 44100, 0, 125, 0, 2);
    EXPECT_EQ(Out.L, std::vector<float>(4, Needs ? 0.0f : 0.5f));
    Slot.Process(In.Get(), Out.Get(), 4, 44100, 2, 125, 0, 2);
    EXPECT_EQ(Out.R, std::vector<float>(4, 0.5f));
  }
}

TEST(EnginePluginProcess, ALoadedSlotProcessesWithoutAllocating) {
  TEnginePlugin Slot;
  ASSERT_TRUE(Slot.LoadInternal(&CreateGain));
  Slot.Reset(44100, 256, 125, 0, 2);
  TStereo In(256), Out(256);
  // One block runs before the count starts, so anything set up on first use is not charged to it.
  Slot.Process(In.Get(), Out.Get(), 256, 44100, 1, 125, 0, 2);
  AllocationCounter::TScope Count;
  // The tempo goes from 126 to 129, so the counted blocks also take the path that sends a changed
  // configuration to the plugin.
  for (int32_t B = 0; B < 4; ++B) Slot.Process(In.Get(), Out.Get(), 256, 44100, 1, 126 + B, 0, 2);
  EXPECT_EQ(Count.Bytes(), 0u);
}

// ---------------------------------------------------------------------------
// Built-in loads, parameters, latency

TEST(EnginePluginSlot, BuiltInLoadsKeepNoFileAndFailuresLeaveNoName) {
  TEnginePlugin Slot;
  EXPECT_FALSE(Slot.LoadInternal(nullptr));
  EXPECT_FALSE(Slot.LoadInternal(&CreateNothing));
  EXPECT_FALSE(Slot.LoadInternal(&CreateFailingInit));
  EXPECT_FALSE(Slot.Loaded);
  EXPECT_EQ(Slot.DisplayName, "");
  EXPECT_EQ(Slot.GetParameter(0), 0.0f);
  // Must do nothing: the good load that follows still reports the plugin's own 0.5.
  Slot.SetParameter(0, 1.0f);
  ASSERT_TRUE(Slot.LoadInternal(&CreateGain));
  EXPECT_EQ(Slot.FileName, "");
  EXPECT_EQ(Slot.DisplayName, "Test Gain");
  EXPECT_EQ(Slot.UniqueID, GainID);
  EXPECT_FALSE(Slot.IsInstrument);
  EXPECT_FALSE(Slot.TakesMIDI());
  EXPECT_FALSE(Slot.Reconfigure); // a built-in load leaves the latency alone
  ASSERT_EQ(Slot.ParameterCount, 1);
  EXPECT_EQ(Slot.Parameters[0].Name, "Gain");
  EXPECT_EQ(Slot.Parameters[0].Label, "x2");
  EXPECT_EQ(Slot.GetParameter(0), 0.5f);
  EXPECT_EQ(Slot.GetParameterMIDI(0), 64); // 63.5 goes to the even neighbour
  Slot.SetParameter(0, 0.25f);
  EXPECT_EQ(Slot.GetParameter(0), 0.25f);
  Slot.Unload();
  EXPECT_FALSE(Slot.Loaded);
  EXPECT_EQ(Slot.Kind, TEnginePlugin::KindNone);
  EXPECT_EQ(Slot.ParameterCount, 0);
  EXPECT_EQ(LiveInstances(), 0);
}

// A slot holds only the host of the kind it loaded: a built-in plugin gets no
// VST host (nor its event buffers), and an unloaded slot none at all.
TEST(EnginePluginSlot, HoldsOneHostOfTheKindItLoaded) {
  // Later counts are compared with these starting values, so hosts alive elsewhere in the process
  // do not matter.
  const int32_t VSTHosts = EngineVST::InstanceCount();
  const int32_t QVXHosts = EngineQVX::InstanceCount();
  TEnginePlugin Slot;
  EXPECT_EQ(Slot.Host, nullptr);
  ASSERT_TRUE(Slot.LoadInternal(&CreateGain));
  // Host owns the object and QVX is a second pointer to it, so Unload has to clear both.
  EXPECT_EQ(Slot.Host.get(), Slot.QVX);
  EXPECT_EQ(Slot.VST, nullptr);
  EXPECT_EQ(EngineVST::InstanceCount(), VSTHosts);
  EXPECT_EQ(EngineQVX::InstanceCount(), QVXHosts + 1);
  Slot.Unload();
  EXPECT_EQ(Slot.Host, nullptr);
  EXPECT_EQ(Slot.QVX, nullptr);
  EXPECT_EQ(EngineQVX::InstanceCount(), QVXHosts);
}

TEST(EnginePluginSlot, ALatencyChangeIsNoticedByConfigureAndReset) {
  TEnginePlugin Slot;
  ASSERT_TRUE(Slot.LoadInternal(&CreateGain));
  Slot.Configure(44100, 256, 125, 0, 2);
  EXPECT_FALSE(Slot.Reconfigure);
  // Whole frames sit in the upper 32 bits and the fraction in the lower. The int64_t is needed,
  // since shifting a 32-bit int by 32 is undefined.
  Slot.QVX->Instance->Latency = (int64_t{100} << 32) | 7;
  Slot.Configure(44100, 256, 125, 0, 2); // nothing changed: not asked
  EXPECT_FALSE(Slot.Reconfigure);
  Slot.Reset(44100, 256, 125, 0, 2);
  EXPECT_TRUE(Slot.Reconfigure);
  EXPECT_EQ(Slot.LatencySamples, 100);
  EXPECT_EQ(Slot.LatencyFraction, 7u);
}

// ---------------------------------------------------------------------------
// The stored state

TEST(EnginePluginState, KindsOfStoredStateIntoALoadedSlot) {
  struct TCase {
    const char* Name;
    std::string Stored;
    float Gain;        // the plugin's parameter afterwards (0.5 untouched)
    float Ratio;       // afterwards (0.125 untouched)
    bool Enabled;
  };
  // The ratio 0.75 differs from the 0.125 set beforehand, so a case shows whether loading got as
  // far as the tail.
  const std::string Tail = FloatBytes(0.75f) + "\x01";
  // The short chunk replaces the low two bytes of the value: 0.5 is 0x3F000000 and 0.3 is
  // 0x3E99999A, giving 0x3F00999A, about 0.5023. The length 9 covers the four value bytes and all
  // five of Tail, so no ratio is left to read. Under kind 2 three counts come before the data; in
  // the "VST layout" case the bits of 0.3 and 0.75 fall where the second and third belong, so the
  // ratio is not reached. Without a tail, a chunk is still applied.
  const TCase Cases[] = {
      {"chunk", std::string("\x01", 1) + Int32Bytes(4) + FloatBytes(0.3f) + Tail, 0.3f, 0.75f, true},
      {"short chunk", std::string("\x01", 1) + Int32Bytes(2) + FloatBytes(0.3f).substr(0, 2) + Tail,
       std::bit_cast<float>((std::bit_cast<uint32_t>(0.5f) & 0xFFFF0000u) |
                            (std::bit_cast<uint32_t>(0.3f) & 0xFFFFu)),
       0.75f, true},
      {"negative length", std::string("\x01", 1) + Int32Bytes(-4) + FloatBytes(0.3f) + Tail, 0.5f, 0.125f, false},
      {"length beyond the data", std::string("\x01", 1) + Int32Bytes(9) + FloatBytes(0.3f) + Tail, 0.5f, 0.125f,
       false},
      {"raw list, ignored by QVX", std::string("\xFF", 1) + Int32Bytes(4) + FloatBytes(0.3f) + Tail, 0.5f, 0.75f,
       true},
      {"VST layout", std::string("\x02", 1) + Int32Bytes(4) + FloatBytes(0.3f) + Tail, 0.5f, 0.125f, false},
      // A VST plugin's own layout is stepped over by its counts, up to the ratio.
      {"VST values", std::string("\x02", 1) + Int32Bytes(0) + Int32Bytes(1) + Int32Bytes(1) + FloatBytes(0.3f) +
                         Int32Bytes(0) + Tail,
       0.5f, 0.75f, true},
      {"VST chunk",
       std::string("\x02", 1) + Int32Bytes(3) + Int32Bytes(0) + Int32Bytes(2) + "abc" + Int32Bytes(1) + Tail, 0.5f,
       0.75f, true},
      {"VST layout without its program",
       std::string("\x02", 1) + Int32Bytes(0) + Int32Bytes(1) + Int32Bytes(1) + FloatBytes(0.3f), 0.5f, 0.125f, false},
      {"unknown kind", std::string("\x07", 1) + Int32Bytes(4) + FloatBytes(0.3f) + Tail, 0.5f, 0.125f, false},
      {"no ratio", std::string("\x01", 1) + Int32Bytes(4) + FloatBytes(0.3f), 0.3f, 0.125f, false},
      {"empty", std::string(), 0.5f, 0.125f, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEnginePlugin Slot;
    ASSERT_TRUE(Slot.LoadInternal(&CreateGain));
    Slot.WetDryRatio = 0.125f;
    LoadStateBytes(Slot, C.Stored);
    EXPECT_EQ(Slot.GetParameter(0), C.Gain);
    EXPECT_EQ(Slot.WetDryRatio, C.Ratio);
    EXPECT_EQ(Slot.WetDryEnabled, C.Enabled);
    // The bytes are kept whole whatever became of them, even for an unknown kind or a refused
    // length.
    EXPECT_EQ(Slot.LoadedState.GetAsString(), C.Stored);
  }
}

TEST(EnginePluginState, WhatASlotWritesBack) {
  // Loaded: kind 1, the chunk, the ratio and the flag.
  TEnginePlugin Loaded;
  ASSERT_TRUE(Loaded.LoadInternal(&CreateGain));
  Loaded.SetParameter(0, 0.3f);
  Loaded.WetDryRatio = 0.5f;
  Loaded.WetDryEnabled = true;
  EXPECT_EQ(SavedState(Loaded), std::string("\x01", 1) + Int32Bytes(4) + FloatBytes(0.3f) + FloatBytes(0.5f) + "\x01");
  Loaded.SaveState(nullptr);

  // A built-in that failed to load writes back, byte for byte, what it was given.
  const std::string Given = std::string("\x01", 1) + Int32Bytes(4) + "\x01\x02\x03\x04" + FloatBytes(0.2f) + "\x00" +
                            "and more";
  TEnginePlugin Failed;
  EXPECT_FALSE(Failed.LoadInternal(&CreateFailingInit));
  LoadStateBytes(Failed, Given);
  EXPECT_EQ(SavedState(Failed), Given);

  // An unloaded slot with a raw state from an importer writes kind 255.
  TEnginePlugin Raw;
  TQuvaStream S;
  S.SetAsString("\x01\x02\x03");
  Raw.SetStateFromStream(&S);
  Raw.WetDryRatio = 1.0f;
  // Kind 255, length 3, the raw bytes, the ratio and a flag of 0. Ratio and flag come from the
  // slot's fields, since the importer's bytes hold neither.
  EXPECT_EQ(SavedState(Raw), std::string("\xFF", 1) + Int32Bytes(3) + "\x01\x02\x03" + FloatBytes(1.0f) +
                                 std::string("\x00", 1));
  // Nothing given: nothing written.
  TEnginePlugin Empty;
  EXPECT_EQ(SavedState(Empty), "");
}

} // namespace

}  // namespace EnginePluginTest
