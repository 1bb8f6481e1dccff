// Tests of the VST host and the slot's VST paths, with fixture plugins built by the tests: loading, the open sequence, the host callback, MIDI both ways, stored states, FXB banks, block processing and the times at which a song's MIDI reaches the plugin.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/QuvaStream.h"
#include "playback/EngineTrackMixer.h"
#include "playback/PlayerSongBuilder.h"
#include "playback/TimelineSupport.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "plugins/EnginePlugin.h"
#include "plugins/EngineVST.h"
#include "plugins/fixtures/VSTFixture.h"
#include "song/EngineInstrument.h"
#include "song/EngineMIDIEvent.h"
#include "song/EngineTrack.h"

namespace EngineVSTTest {

namespace {

using namespace VST;

std::string VSTPath(const std::string& Name) { return std::string(OMBRI_VST_FIXTURE_DIR) + "/vst_" + Name + ".so"; }

// Opens a fixture library for the test itself, which keeps it (and its
// record) loaded while hosts open and close it; the record starts empty.
struct TVSTLibrary {
  explicit TVSTLibrary(const std::string& Name) : Path(VSTPath(Name)) {
    Handle = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (Handle == nullptr) return;
    if (auto Get = reinterpret_cast<TVSTFixtureStatsFunction>(dlsym(Handle, "VSTFixtureStats"))) Stats = Get();
    Ask = reinterpret_cast<TVSTFixtureAskFunction>(dlsym(Handle, "VSTFixtureAsk"));
    Send = reinterpret_cast<TVSTFixtureSendFunction>(dlsym(Handle, "VSTFixtureSend"));
    if (Stats != nullptr) *Stats = TVSTFixtureStats();
  }
  ~TVSTLibrary() {
    if (Handle != nullptr) dlclose(Handle);
  }
  std::vector<int32_t> Opcodes() const {
    std::vector<int32_t> Result;
    for (int32_t I = 0; I < Stats->CallCount && I < TVSTFixtureStats::MaxCalls; ++I)
      Result.push_back(Stats->Calls[I].Opcode);
    return Result;
  }
  std::string Path;
  void* Handle = nullptr;
  TVSTFixtureStats* Stats = nullptr;
  TVSTFixtureAskFunction Ask = nullptr;
  TVSTFixtureSendFunction Send = nullptr;
};

std::string Int32Bytes(int32_t V) { return std::string(reinterpret_cast<const char*>(&V), 4); }
std::string FloatBytes(float V) { return std::string(reinterpret_cast<const char*>(&V), 4); }

uint32_t BE32(const std::string& S, size_t At) {
  return uint32_t(uint8_t(S[At])) << 24 | uint32_t(uint8_t(S[At + 1])) << 16 | uint32_t(uint8_t(S[At + 2])) << 8 |
         uint8_t(S[At + 3]);
}

float StartValue(int32_t Program, int32_t Param) { return float(4 * Program + Param + 1) / 16.0f; }

struct TStereo {
  TStereo(int32_t Frames, float Left, float Right)
      : L(size_t(Frames), Left), R(size_t(Frames), Right), Pointers{L.data(), R.data()} {}
  std::vector<float> L, R;
  float* Pointers[2];
};

TEST(EngineVST, LoadsThroughEitherEntryAndRefusesTheRest) {
  struct TCase {
    const char* Name;
    std::string Path;
    bool Loads;
  };
  const TCase Cases[] = {
      {"VSTPluginMain", VSTPath("fixture"), true},
      {"only main", VSTPath("main"), true},
      {"neither entry", VSTPath("noentry"), false},
      {"missing file", VSTPath("absent"), false},
      {"not a library", std::string(OMBRI_VST_FIXTURE_DIR), false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEngineVST Host;
    EXPECT_EQ(Host.Load(C.Path), C.Loads);
    EXPECT_EQ(Host.Effect != nullptr, C.Loads);
    EXPECT_EQ(Host.LibraryHandle != nullptr, C.Loads);
    EXPECT_FALSE(Host.Loading);
    // Loaded but never opened: the plugin's record is given back by hand.
    if (Host.Effect != nullptr) Host.Dispatcher(effClose, 0, 0, nullptr, 0.0f);
  }
}

TEST(EngineVST, OpensInItsOrderOfSteps) {
  TVSTLibrary Lib("fixture");
  ASSERT_NE(Lib.Stats, nullptr);
  TEngineVST Host;
  Host.SetFileName(Lib.Path);
  Host.Open();
  ASSERT_TRUE(Host.Opened);
  EXPECT_EQ(Lib.Stats->VersionAtEntry, 2400);

  std::vector<int32_t> Expected = {effOpen, effCanDo, effGetVstVersion, effGetPlugCategory, effSetSpeakerArrangement,
                                   effGetInputProperties, effGetOutputProperties, effConnectInput, effConnectOutput,
                                   effConnectOutput, effSetSampleRate, effSetBlockSize, effSetBypass, effMainsChanged};
  for (int32_t P = 0; P < 4; ++P) { // three programs, then program 0 again
    Expected.push_back(effSetProgram);
    Expected.push_back(effGetProgramName); // the table entry refreshed by SetProgram
    if (P < 3) Expected.push_back(effGetProgramName);
  }
  for (int32_t I = 0; I < 4; ++I)
    for (int32_t Op : {effGetParamName, effGetParameterProperties, effGetParamLabel}) Expected.push_back(Op);
  Expected.push_back(effCanDo);
  Expected.push_back(effSetSampleRate);
  EXPECT_EQ(Lib.Opcodes(), Expected);

  const TVSTFixtureCall* Calls = Lib.Stats->Calls;
  EXPECT_EQ(Calls[7].Index, 0);  // input pin 0 connected
  EXPECT_EQ(Calls[7].Value, 1);
  EXPECT_EQ(Calls[9].Index, 1); // output pin 1 connected
  EXPECT_EQ(Calls[9].Value, 1);
  EXPECT_EQ(Calls[10].Opt, 44100.0f);
  EXPECT_EQ(Calls[11].Value, 512);
  EXPECT_EQ(Calls[13].Value, 1); // mains on

  EXPECT_EQ(Host.VSTVersion, 2400);
  EXPECT_EQ(Host.NumInputs, 1);
  EXPECT_EQ(Host.NumOutputs, 2);
  EXPECT_EQ(Host.InitialDelay, 3);
  EXPECT_EQ(Host.PluginVersion, 1234);
  EXPECT_EQ(Host.UniqueIDText, "VsFx");
  EXPECT_EQ(Host.Flags, 1 << 4); // can replace
  EXPECT_TRUE(Host.ReceivesMIDI);
  EXPECT_EQ(Host.ProgramNames, (TEngineVSTProgramNames{"Program 1", "Program 2", "Program 3"}));
  ASSERT_EQ(Host.Parameters.size(), 4u);
  EXPECT_EQ(Host.Parameters[0].Name, "Gain");
  EXPECT_EQ(Host.Parameters[0].Label, "dB");
  EXPECT_EQ(Host.Parameters[0].Minimum, 0);
  EXPECT_EQ(Host.Parameters[0].Maximum, 10);
  // No properties: the range becomes 0..100.
  EXPECT_EQ(Host.Parameters[2].Name, "Param 2");
  EXPECT_EQ(Host.Parameters[2].Minimum, 0);
  EXPECT_EQ(Host.Parameters[2].Maximum, 100);

  Host.Close();
  EXPECT_EQ(Lib.Stats->Calls[Lib.Stats->CallCount - 1].Opcode, effClose);
  EXPECT_EQ(Host.Effect, nullptr);
  EXPECT_EQ(Host.NumParams, -1);
}

TEST(EngineVST, HostCallbackAnswers) {
  TVSTLibrary Lib("fixture");
  ASSERT_NE(Lib.Ask, nullptr);
  TEngineVST Host;
  Host.SetFileName(Lib.Path);
  Host.Open();
  ASSERT_TRUE(Host.Opened);

  struct TCase {
    const char* Name;
    int32_t Opcode;
    int32_t Index;
    const char* Text;
    VstIntPtr Answer;
  };
  const TCase Cases[] = {
      {"version", audioMasterVersion, 0, nullptr, 2400},
      {"current id", audioMasterCurrentId, 0, nullptr, 0x4E764566},
      {"pin 0", audioMasterPinConnected, 0, nullptr, 0},
      {"pin 1", audioMasterPinConnected, 1, nullptr, 0},
      {"pin 2", audioMasterPinConnected, 2, nullptr, 1},
      {"wants MIDI", audioMasterWantMidi, 0, nullptr, 1},
      {"tempo 125", audioMasterTempoAt, 0, nullptr, 1250000},
      {"sample rate", audioMasterGetSampleRate, 0, nullptr, 44100},
      {"block size", audioMasterGetBlockSize, 0, nullptr, 512},
      {"input latency", audioMasterGetInputLatency, 0, nullptr, 0},
      {"replaces", audioMasterWillReplaceOrAccumulate, 0, nullptr, 1},
      {"can send events", audioMasterCanDo, 0, "sendVstEvents", 1},
      {"can supply idle", audioMasterCanDo, 0, "supplyIdle", 1},
      {"cannot offline", audioMasterCanDo, 0, "offline", 0},
      {"language", audioMasterGetLanguage, 0, nullptr, 1},
      {"automate", audioMasterAutomate, 0, nullptr, 0},
      {"update display", 42, 0, nullptr, 0},
      {"beyond the table", 200, 0, nullptr, 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(Lib.Ask(C.Opcode, C.Index, 0, const_cast<char*>(C.Text), 0.0f), C.Answer);
  }
  Host.SetTempo(125, 32768);
  EXPECT_EQ(Lib.Ask(audioMasterTempoAt, 0, 0, nullptr, 0.0f), 1255000);
  Host.SetSampleRate(48000);
  EXPECT_EQ(Lib.Ask(audioMasterGetSampleRate, 0, 0, nullptr, 0.0f), 48000);

  EXPECT_EQ(Lib.Ask(audioMasterGetTime, 0, 0, nullptr, 0.0f), reinterpret_cast<VstIntPtr>(&Host.TimeInfo));
  const auto* Dir = reinterpret_cast<const char*>(Lib.Ask(audioMasterGetDirectory, 0, 0, nullptr, 0.0f));
  ASSERT_NE(Dir, nullptr);
  EXPECT_EQ(std::string(Dir), std::string(OMBRI_VST_FIXTURE_DIR) + "/");
  EXPECT_FALSE(Host.NeedsIdle);
  Lib.Ask(audioMasterNeedIdle, 0, 0, nullptr, 0.0f);
  EXPECT_TRUE(Host.NeedsIdle);

  // The texts fit the plugin's 64-byte buffers.
  for (int32_t Opcode : {audioMasterGetVendorString, audioMasterGetProductString}) {
    char Buffer[80];
    std::memset(Buffer, 'x', sizeof(Buffer));
    EXPECT_EQ(Lib.Ask(Opcode, 0, 0, Buffer, 0.0f), 1);
    EXPECT_LT(std::strlen(Buffer), 64u);
    EXPECT_EQ(Buffer[64], 'x');
    if (Opcode == audioMasterGetProductString) {
      EXPECT_STREQ(Buffer, "OMBRIVASTER");
    }
  }

  // Calls from an effect the host does not know get the constant answers only.
  const VstIntPtr UnknownTempo = EngineVST::HostCallback(nullptr, audioMasterTempoAt, 0, 0, nullptr, 0.0f);
  EXPECT_EQ(UnknownTempo, 1250000);
  EXPECT_EQ(EngineVST::HostCallback(nullptr, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f), 44100);
  EXPECT_EQ(EngineVST::HostCallback(nullptr, audioMasterGetBlockSize, 0, 0, nullptr, 0.0f), 512);
  EXPECT_EQ(EngineVST::HostCallback(nullptr, audioMasterWantMidi, 0, 0, nullptr, 0.0f), 0);
  EXPECT_EQ(EngineVST::HostCallback(nullptr, audioMasterGetTime, 0, 0, nullptr, 0.0f), 0);
  EXPECT_EQ(EngineVST::HostCallback(nullptr, audioMasterGetDirectory, 0, 0, nullptr, 0.0f), 0);
}

TEST(EngineVST, OwnStateRestoresEveryProgramAndTheCurrentOne) {
  TVSTLibrary Lib("fixture");
  TEngineVST Host;
  Host.SetFileName(Lib.Path);
  Host.Open();
  ASSERT_TRUE(Host.Opened);
  Host.SetProgram(1);
  Host.SetParameter(2, 0.875f);
  TQuvaStream Saved;
  Host.SaveState(&Saved);
  ASSERT_EQ(Saved.GetSize(), 64);
  const std::string Bytes = Saved.GetAsString();
  EXPECT_EQ(Bytes.substr(0, 12), Int32Bytes(0) + Int32Bytes(4) + Int32Bytes(3));
  EXPECT_EQ(Bytes.substr(12 + 4 * 6, 4), FloatBytes(0.875f)); // program 1, parameter 2
  EXPECT_EQ(Bytes.substr(60), Int32Bytes(1));
  EXPECT_EQ(Host.GetProgram(), 1); // reselected after the values were read

  TEngineVST Other;
  Other.SetFileName(Lib.Path);
  Other.Open();
  ASSERT_TRUE(Other.Opened);
  Saved.Seek(0);
  ASSERT_TRUE(Other.LoadState(&Saved));
  EXPECT_EQ(Saved.GetPosition(), 64);
  EXPECT_EQ(Other.GetProgram(), 1);
  for (int32_t P = 0; P < 3; ++P) {
    Other.SetProgram(P);
    for (int32_t K = 0; K < 4; ++K) EXPECT_EQ(Other.GetParameter(K), P == 1 && K == 2 ? 0.875f : StartValue(P, K));
  }

  // Damaged states: read nothing past the data, allocate nothing oversized.
  const std::string Damaged[] = {Int32Bytes(-5) + Int32Bytes(0) + Int32Bytes(0) + Int32Bytes(0),
                                 Int32Bytes(0x7FFFFFFF) + Int32Bytes(0) + Int32Bytes(0) + Int32Bytes(0),
                                 Int32Bytes(0) + Int32Bytes(0x40000000) + Int32Bytes(0x40000000), Int32Bytes(0)};
  for (const std::string& D : Damaged) {
    TQuvaStream S;
    S.SetAsString(D);
    S.Seek(0);
    EXPECT_FALSE(Other.LoadState(&S));
  }
}

TEST(EngineVST, FXBBanks) {
  {
    TVSTLibrary Lib("wide");
    TEngineVST Host;
    Host.SetFileName(Lib.Path);
    Host.Open();
    ASSERT_TRUE(Host.Opened);
    Host.SetProgram(1);
    TQuvaStream Bank;
    Host.SaveFXB(&Bank);
    const std::string B = Bank.GetAsString();
    ASSERT_EQ(B.size(), 348u);
    EXPECT_EQ(B.substr(0, 4), "CcnK");
    EXPECT_EQ(BE32(B, 4), 340u);
    EXPECT_EQ(B.substr(8, 4), "FxBk");
    EXPECT_EQ(BE32(B, 12), 1u);
    EXPECT_EQ(BE32(B, 16), 0x56734678u);
    EXPECT_EQ(BE32(B, 20), 1234u);
    EXPECT_EQ(BE32(B, 24), 2u);
    EXPECT_EQ(B.substr(28, 128), std::string(128, '\0'));
    for (size_t P = 0; P < 2; ++P) {
      const size_t At = 156 + P * 96;
      EXPECT_EQ(B.substr(At, 4), "CcnK");
      EXPECT_EQ(BE32(B, At + 4), 88u);
      EXPECT_EQ(B.substr(At + 8, 4), "FxCk");
      EXPECT_EQ(BE32(B, At + 24), 10u);
      EXPECT_EQ(B.substr(At + 28, 28), "Program " + std::to_string(P + 1) + std::string(19, '\0'));
      EXPECT_EQ(std::bit_cast<float>(BE32(B, At + 56 + 4)), StartValue(int32_t(P), 1));
    }
    EXPECT_EQ(Host.GetProgram(), 1);
  }
  {
    TVSTLibrary Lib("chunks");
    TEngineVST Host;
    Host.SetFileName(Lib.Path);
    Host.Open();
    ASSERT_TRUE(Host.Opened);
    TQuvaStream Bank;
    Host.SaveFXB(&Bank);
    const std::string B = Bank.GetAsString();
    const uint32_t ChunkSize = 4 + 12 * 4 + 4;
    ASSERT_EQ(B.size(), 160u + ChunkSize);
    EXPECT_EQ(BE32(B, 4), 152u + ChunkSize);
    EXPECT_EQ(B.substr(8, 4), "FBCh");
    EXPECT_EQ(BE32(B, 156), ChunkSize);
    EXPECT_EQ(B.substr(160, 4), "FXCK");
  }
}

// A slot with the fixture loaded; the test keeps the library open.
struct TSlot {
  explicit TSlot(const std::string& Name) : Lib(Name) { Loaded = Slot.LoadFromFile(Lib.Path); }
  TVSTLibrary Lib;
  TEnginePlugin Slot;
  bool Loaded = false;
};

TEST(EnginePluginVST, LoadsAsAVSTSlot) {
  TSlot S("fixture");
  ASSERT_TRUE(S.Loaded);
  EXPECT_EQ(S.Slot.Kind, TEnginePlugin::KindVST);
  EXPECT_EQ(S.Slot.DisplayName, "VST Fixture");
  EXPECT_EQ(S.Slot.FileName, S.Lib.Path);
  EXPECT_EQ(S.Slot.UniqueID, 0x56734678);
  EXPECT_EQ(S.Slot.ParameterCount, 4);
  EXPECT_EQ(S.Slot.Parameters[0].Label, "dB");
  EXPECT_EQ(S.Slot.VSTInputs.size(), 1u);
  EXPECT_EQ(S.Slot.VSTOutputs.size(), 2u);
  EXPECT_EQ(S.Slot.LatencySamples, 3);
  EXPECT_TRUE(S.Slot.Reconfigure);
  EXPECT_FALSE(S.Slot.WetDryEnabled);
  EXPECT_EQ(S.Slot.GetParameter(0), StartValue(0, 0));
  S.Slot.SetParameter(0, 0.5f);
  EXPECT_EQ(S.Slot.GetParameterMIDI(0), 64);
}

TEST(EnginePluginVST, ProcessesInSubBlocksWithTheTimeAdvancing) {
  TSlot S("fixture");
  ASSERT_TRUE(S.Loaded);
  S.Slot.SetParameter(0, 0.5f);
  TStereo In(1300, 1.0f, 0.5f), Out(1300, 9.0f, 9.0f);
  S.Slot.Process(In.Pointers, Out.Pointers, 1300, 44100, 1, 125, 0, 2);
  const TVSTFixtureStats& St = *S.Lib.Stats;
  ASSERT_EQ(St.ProcessCount, 3);
  EXPECT_EQ(St.ProcessFrames[0], 512);
  EXPECT_EQ(St.ProcessFrames[1], 512);
  EXPECT_EQ(St.ProcessFrames[2], 276);
  EXPECT_EQ(St.ProcessPositions[0], 0.0);
  EXPECT_EQ(St.ProcessPositions[1], 512.0);
  EXPECT_EQ(St.ProcessPositions[2], 1024.0);
  EXPECT_EQ(St.ProcessTimeFlags[0], 0x2701); // valid fields, transport changed at position 0
  EXPECT_EQ(St.ProcessTimeFlags[1], 0x2700);
  EXPECT_EQ(St.ProcessTempo[0], 125.0);
  EXPECT_EQ(S.Slot.Position, 1300);
  // One input pin in a stereo graph hears (L + R) / 2; the two output pins
  // fill both channels.
  for (size_t I : {size_t(0), size_t(700), size_t(1299)}) {
    EXPECT_FLOAT_EQ(Out.L[I], 0.75f * 0.5f);
    EXPECT_FLOAT_EQ(Out.R[I], 0.75f * 0.5f * 2.0f);
  }
}

TEST(EnginePluginVST, PinVariantsAndTheScopBlend) {
  struct TCase {
    const char* Name;
    float Left, Right; // expected outputs for input (1, 0.5) and gain 0.5
  };
  const TCase Cases[] = {
      {"mono", 0.375f, 0.375f},                                      // one output copied to both
      {"scop", 0.375f * 0.75f + 0.75f * 0.25f, 0.75f * 0.75f + 0.5f * 0.25f}, // ratio 0.25
      {"accumulate", 0.375f, 0.75f},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TSlot S(C.Name);
    ASSERT_TRUE(S.Loaded);
    EXPECT_EQ(S.Slot.WetDryEnabled, std::string(C.Name) == "scop");
    S.Slot.WetDryRatio = 0.25f;
    S.Slot.SetParameter(0, 0.5f);
    // Twice over the same input into buffers holding the last result: an
    // accumulating plugin must not add onto it.
    for (int32_t Pass = 0; Pass < 2; ++Pass) {
      TStereo In(600, 1.0f, 0.5f), Out(600, Pass == 0 ? 0.0f : 5.0f, Pass == 0 ? 0.0f : 5.0f);
      S.Slot.Process(In.Pointers, Out.Pointers, 600, 44100, 1, 125, 0, 2);
      EXPECT_FLOAT_EQ(Out.L[599], C.Left);
      EXPECT_FLOAT_EQ(Out.R[599], C.Right);
    }
  }
}

void KeepEvent(void* Context, TEngineMIDIEvent* Event) {
  auto* Kept = static_cast<std::vector<std::string>*>(Context);
  std::string Text = std::to_string(Event->Time) + ":" + std::to_string(Event->Status) + ":" +
                     std::to_string(Event->Data1) + ":" + std::to_string(Event->Data2);
  for (int32_t I = 0; I < Event->SysExLength; ++I) Text += ":" + std::to_string(Event->SysExData[I]);
  Kept->push_back(Text);
}

TEST(EnginePluginVST, MIDIBothWays) {
  std::vector<std::string> Sent;
  TVSTLibrary Lib("fixture");
  TEnginePlugin Slot;
  Slot.OnMIDIOutput = &KeepEvent;
  Slot.OnMIDIOutputContext = &Sent;
  ASSERT_TRUE(Slot.LoadFromFile(Lib.Path));
  EXPECT_TRUE(Slot.TakesMIDI());
  Slot.MIDIEvents.Add(37, 0x90, 60, 100);
  Slot.MIDIEvents.Add(5, 0x80, 61, 0);
  Lib.Send(true);
  TStereo In(64, 0.0f, 0.0f), Out(64, 0.0f, 0.0f);
  Slot.Process(In.Pointers, Out.Pointers, 64, 44100, 1, 125, 0, 2);

  // The load queued all-notes-off (controllers 120 and 123 on 16 channels);
  // the slot's events follow sorted by time, delta frames kept.
  const TVSTFixtureStats& St = *Lib.Stats;
  ASSERT_EQ(St.EventCount, 34);
  EXPECT_EQ(St.EventStatus[0], 0xB0);
  EXPECT_EQ(St.EventData1[0], 120);
  EXPECT_EQ(St.EventData1[1], 123);
  EXPECT_EQ(St.EventStatus[31], 0xBF);
  EXPECT_EQ(St.EventStatus[32], 0x80);
  EXPECT_EQ(St.EventDelta[32], 5);
  EXPECT_EQ(St.EventStatus[33], 0x90);
  EXPECT_EQ(St.EventDelta[33], 37);
  EXPECT_EQ(Sent, (std::vector<std::string>{"7:145:60:100", "0:240:0:0:240:125:1:247"}));

  // Nothing queued: no event block.
  Slot.Process(In.Pointers, Out.Pointers, 64, 44100, 1, 125, 0, 2);
  EXPECT_EQ(St.EventCount, 34);
}

// The host runs a block in parts of at most 512 frames: each event reaches the
// plugin before the part it falls in, at its offset there, and one timed
// before the block or past its end on the block's first or last frame.
TEST(EnginePluginVST, EventsReachThePartOfTheBlockTheyFallIn) {
  TVSTLibrary Lib("fixture");
  TEnginePlugin Slot;
  ASSERT_TRUE(Slot.LoadFromFile(Lib.Path));
  TStereo In(1300, 0.0f, 0.0f), Out(1300, 0.0f, 0.0f);
  Slot.Process(In.Pointers, Out.Pointers, 64, 44100, 1, 125, 0, 2); // the load's all-notes-off
  *Lib.Stats = TVSTFixtureStats();
  struct TCase {
    int32_t Time, Note;
    int32_t Part, Delta; // the part (0..2: 512, 512 and 276 frames) and the offset in it
  };
  const TCase Cases[] = {{-3, 1, 0, 0}, {0, 2, 0, 0}, {511, 3, 0, 511}, {600, 4, 1, 88},
                         {1299, 5, 2, 275}, {1500, 6, 2, 275}};
  for (const TCase& C : Cases) Slot.MIDIEvents.Add(C.Time, 0x90, uint8_t(C.Note), 100);
  Slot.Process(In.Pointers, Out.Pointers, 1300, 44100, 1, 125, 0, 2);
  const TVSTFixtureStats& St = *Lib.Stats;
  ASSERT_EQ(St.ProcessCount, 3);
  EXPECT_EQ(std::vector<int32_t>(St.ProcessFrames, St.ProcessFrames + 3), (std::vector<int32_t>{512, 512, 276}));
  ASSERT_EQ(St.EventCount, 6);
  for (int32_t I = 0; I < 6; ++I) {
    SCOPED_TRACE(Cases[I].Time);
    EXPECT_EQ(St.EventData1[I], Cases[I].Note);
    EXPECT_EQ(St.EventProcess[I], Cases[I].Part);
    EXPECT_EQ(St.EventDelta[I], Cases[I].Delta);
  }
  EXPECT_EQ(St.EventsOutsideBlock, 0);
}

// What a song makes for a plugin reaches it through the mixer and the graph
// on every path, played by an instrument's plugin number, by the own format's
// broadcast to the plugin of the instrument's number, and by a MIDI controller
// automation for the plugin: notes and controller changes on rows 0 and 2
// arrive before the first frame of their row, at offset 0 of the part of the
// block the plugin processes next.
TEST(EnginePluginVST, ASongsMIDIReachesThePluginAtTheStartOfItsTick) {
  constexpr int32_t RowFrames = 6 * 882; // six ticks of 882 frames at 44100 Hz
  struct TCase {
    const char* Name;
    TEngineTrackType Type;
    uint8_t MIDIChannel; // 0: the controller automation plays
    uint8_t Status;      // the events that the rows send
  };
  const TCase Cases[] = {
      {"plugin number", ettIT, 129, 0x90},
      {"own format's broadcast", ettOXV, 1, 0x90},
      {"controller automation", ettOXV, 0, 0xB0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TVSTLibrary Lib("fixture");
    auto Song = PlayerSongs::MakeSong(C.Type, 1, true);
    Song->MIDIConfiguration = TEngineMIDIConfiguration{}; // plain messages: a note-off is 0x80
    auto Created = std::make_unique<TEngineModularEffectOperator>(Song.get());
    TEngineModularEffectOperator* Plugin = Created.get();
    ASSERT_GE(Song->ModularManager->AddOperator(std::move(Created)), 0);
    ASSERT_TRUE(Plugin->Plugin->LoadFromFile(Lib.Path));
    ASSERT_TRUE(Plugin->ConnectTo(Song->ModularManager->FinalOut));
    ASSERT_EQ(Plugin->PluginNumber, 0);
    if (C.MIDIChannel != 0) {
      TEngineInstrument& Instrument = PlayerSongs::AddInstrument(*Song, 1);
      Instrument.MIDIChannel = C.MIDIChannel;
      Instrument.MIDIProgram = 0;
      Instrument.PluginOperator = 0;
      PlayerSongs::PutCell(*Song, 0, 0, 0, PlayerSongs::Cell(61, 1));
      PlayerSongs::PutCell(*Song, 0, 2, 0, PlayerSongs::Cell(63, 1));
    } else {
      TEngineMIDIControllerAutomation* Automation = Song->MIDIControllerAutomations->AddNew();
      Automation->Controller = 74;
      Automation->PluginNumber = 0;
      ASSERT_GE(EngineAutomationEnvelope::SetPoint(&Automation->Envelopes[0], 0, 20, TEngineAutomationEnvelope::aikStep), 0);
      ASSERT_GE(EngineAutomationEnvelope::SetPoint(&Automation->Envelopes[0], 2, 60, TEngineAutomationEnvelope::aikStep), 0);
    }
    TEngineTrackMixer Mixer(Song.get());
    Mixer.SetBufferLength(1024);
    Timelines::StartOnce(*Song);
    *Lib.Stats = TVSTFixtureStats(); // the start's all-notes-off are not the song's
    for (int32_t Block = 0; Block < 12; ++Block) Mixer.RenderBlock(nullptr);

    const TVSTFixtureStats& St = *Lib.Stats;
    ASSERT_GE(St.ProcessCount, 24);
    ASSERT_LE(St.EventCount, TVSTFixtureStats::MaxLog);
    std::vector<double> Rows; // the plugin's position at the part each event came before
    for (int32_t I = 0; I < St.EventCount; ++I) {
      if (St.EventStatus[I] != C.Status) continue;
      ASSERT_LT(St.EventProcess[I], TVSTFixtureStats::MaxLog);
      Rows.push_back(St.ProcessPositions[St.EventProcess[I]]);
    }
    EXPECT_EQ(Rows, (std::vector<double>{0.0, 2.0 * RowFrames}));
    EXPECT_EQ(St.LargestDelta, 0) << "a tick's events lie at the start of the block it begins";
    EXPECT_EQ(St.EventsOutsideBlock, 0);
  }
}

TEST(EnginePluginVST, StatesThroughTheSlot) {
  TSlot S("fixture");
  ASSERT_TRUE(S.Loaded);
  S.Slot.SetParameter(1, 0.0625f);
  S.Slot.WetDryRatio = 0.5f;
  TQuvaStream Saved;
  S.Slot.SaveState(&Saved);
  const std::string Bytes = Saved.GetAsString();
  ASSERT_EQ(Bytes.size(), 1u + 64u + 5u);
  EXPECT_EQ(Bytes[0], 2);
  EXPECT_EQ(Bytes.substr(65), FloatBytes(0.5f) + std::string(1, '\0'));

  TEnginePlugin Other;
  ASSERT_TRUE(Other.LoadFromFile(S.Lib.Path));
  Saved.Seek(0);
  Other.LoadState(&Saved);
  EXPECT_EQ(Other.GetParameter(1), 0.0625f);
  EXPECT_EQ(Other.WetDryRatio, 0.5f);

  // Raw states from other trackers: a parameter list, from byte 0 when it is
  // shorter than 4 x count + 4 bytes, else after a 4-byte header.
  struct TCase {
    const char* Name;
    std::string Raw;
    float Values[4];
  };
  const TCase Cases[] = {
      {"short list from byte 0", FloatBytes(0.25f) + FloatBytes(0.5f), {0.25f, 0.5f, StartValue(0, 2), StartValue(0, 3)}},
      {"header and list", Int32Bytes(0) + FloatBytes(0.25f) + FloatBytes(0.5f) + FloatBytes(0.75f) + FloatBytes(1.0f),
       {0.25f, 0.5f, 0.75f, 1.0f}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEnginePlugin Raw;
    ASSERT_TRUE(Raw.LoadFromFile(S.Lib.Path));
    TQuvaStream R;
    R.SetAsString(C.Raw);
    Raw.SetStateFromStream(&R);
    for (int32_t K = 0; K < 4; ++K) EXPECT_EQ(Raw.GetParameter(K), C.Values[K]);
    EXPECT_EQ(Raw.RawState.GetAsString(), C.Raw);
  }
}

// Stored states of other kinds in a VST slot: a QVX chunk is stepped over, a
// raw list sets the parameters, both with the ratio and flag read after them.
TEST(EnginePluginVST, OtherStoredKindsIntoAVSTSlot) {
  struct TCase {
    const char* Name;
    std::string Stored;
    float Values[2]; // parameters 0 and 1 afterwards
    float Ratio;     // afterwards (0.125 untouched)
    std::string Raw; // the raw state kept
  };
  const std::string Tail = FloatBytes(0.75f) + "\x01";
  const std::string List = FloatBytes(0.25f) + FloatBytes(0.5f);
  const TCase Cases[] = {
      {"QVX chunk", std::string("\x01", 1) + Int32Bytes(4) + "abcd" + Tail, {StartValue(0, 0), StartValue(0, 1)},
       0.75f, ""},
      {"raw list", std::string("\xFF", 1) + Int32Bytes(8) + List + Tail, {0.25f, 0.5f}, 0.75f, List},
      {"raw length beyond the data", std::string("\xFF", 1) + Int32Bytes(99) + List + Tail,
       {StartValue(0, 0), StartValue(0, 1)}, 0.125f, ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TSlot S("fixture");
    ASSERT_TRUE(S.Loaded);
    S.Slot.WetDryRatio = 0.125f;
    TQuvaStream Stored;
    Stored.SetAsString(C.Stored);
    Stored.Seek(0);
    S.Slot.LoadState(&Stored);
    EXPECT_EQ(S.Slot.GetParameter(0), C.Values[0]);
    EXPECT_EQ(S.Slot.GetParameter(1), C.Values[1]);
    EXPECT_EQ(S.Slot.WetDryRatio, C.Ratio);
    EXPECT_EQ(S.Slot.WetDryEnabled, C.Ratio == 0.75f);
    EXPECT_EQ(S.Slot.RawState.GetAsString(), C.Raw);
  }
}

TEST(EnginePluginVST, ChunkPluginsTakeTheirBankChunk) {
  TSlot S("chunks");
  ASSERT_TRUE(S.Loaded);
  S.Slot.SetParameter(3, 0.125f);
  TQuvaStream Chunk;
  S.Slot.VST->SaveChunkToStream(&Chunk);
  ASSERT_EQ(Chunk.GetSize(), 56);

  // "NvEf" and the chunk, as XM and IT plugin data carry it.
  TEnginePlugin Other;
  ASSERT_TRUE(Other.LoadFromFile(S.Lib.Path));
  TQuvaStream Marked;
  Marked.SetAsString("NvEf" + Chunk.GetAsString());
  Other.SetStateFromStream(&Marked);
  EXPECT_EQ(S.Lib.Stats->SetChunkSize, 56);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(S.Lib.Stats->SetChunkStart), 4), "FXCK");
  EXPECT_EQ(Other.GetParameter(3), 0.125f);

  // The own state of a chunk plugin: chunk size, 0, program count, chunk, program.
  TQuvaStream Saved;
  S.Slot.SaveState(&Saved);
  const std::string Bytes = Saved.GetAsString();
  ASSERT_EQ(Bytes.size(), 1u + 12u + 56u + 4u + 5u);
  EXPECT_EQ(Bytes.substr(1, 12), Int32Bytes(56) + Int32Bytes(0) + Int32Bytes(3));
  TEnginePlugin Third;
  ASSERT_TRUE(Third.LoadFromFile(S.Lib.Path));
  Saved.Seek(0);
  Third.LoadState(&Saved);
  EXPECT_EQ(Third.GetParameter(3), 0.125f);
}

// A plugin whose bank chunk leaves the current program out comes back on the
// program it was saved on, with that program's values.
TEST(EnginePluginVST, AChunkPluginReloadsOnTheProgramItWasSavedOn) {
  TSlot S("bankchunks");
  ASSERT_TRUE(S.Loaded);
  ASSERT_TRUE(S.Slot.VST->UsesProgramChunks());
  S.Slot.VST->SetProgram(2);
  S.Slot.SetParameter(1, 0.875f);
  TQuvaStream Saved;
  S.Slot.SaveState(&Saved);
  TEnginePlugin Reloaded;
  ASSERT_TRUE(Reloaded.LoadFromFile(S.Lib.Path));
  Saved.Seek(0);
  Reloaded.LoadState(&Saved);
  EXPECT_EQ(Reloaded.VST->GetProgram(), 2);
  EXPECT_EQ(Reloaded.GetParameter(0), StartValue(2, 0));
  EXPECT_EQ(Reloaded.GetParameter(1), 0.875f);
  Reloaded.VST->SetProgram(0);
  EXPECT_EQ(Reloaded.GetParameter(1), StartValue(0, 1)); // the other programs keep theirs
}

TEST(EnginePluginVST, AMissingPluginKeepsItsStateByteForByte) {
  const std::string Stored = std::string("\x02", 1) + Int32Bytes(0) + Int32Bytes(1) + Int32Bytes(1) +
                             FloatBytes(0.3f) + Int32Bytes(0) + FloatBytes(0.0f) + std::string(1, '\0');
  TEnginePlugin Slot;
  EXPECT_FALSE(Slot.LoadFromFile(VSTPath("absent")));
  TQuvaStream S;
  S.SetAsString(Stored);
  Slot.LoadState(&S);
  TQuvaStream Out;
  Slot.SaveState(&Out);
  EXPECT_EQ(Out.GetAsString(), Stored);
}

} // namespace

}  // namespace EngineVSTTest
