// The interface every built-in plugin offers through its record: identity, parameter queries at and beyond the count, the chunk protocol, a round trip of the state, and a processed block that replaces every output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "BuiltinPluginSupport.h"
#include "plugins/builtin/QVXBuiltins.h"
#include "song/AllocationCounter.h"

namespace BuiltinProtocolTest {

namespace {

// Runs one set of checks over the built-in plugins, with a table row of expected identity, flags,
// parameter count and state size for each. The test parameter is an index used twice, into that
// table and into the list of create functions, so both must keep the same order; the registry test
// compares the names by position. The other tests drive a plugin through its function record.
// Buffers and variables hold marker values beforehand, so a routine that writes too much or
// nothing shows up.
struct TExpected {
  const char* Name;
  const char* ID;
  int32_t Flags;
  int32_t Parameters;
  int32_t ChunkBytes;
};

// In registration order.
constexpr TExpected Expected[] = {
    {"PitchShifter", "PISH", 1, 2, 8},       {"PhaseInvert", "PHIN", 1, 1, 4},
    {"Distortion", "DIST", 1, 3, 12},        {"Decimator", "DECI", 1, 2, 8},
    {"Compressor/Limiter", "COMP", 5, 10, 34}, {"Clipper", "CLIP", 1, 1, 4},
    {"BitCrusher", "BICR", 1, 1, 4},         {"Delay", "DELA", 1, 8, 32},
    {"Stereo Delay", "STDE", 1, 11, 44},     {"Reverb", "REVE", 1, 8, 32},
    {"Bass Booster", "BABO", 1, 3, 12},      {"TB303", "T303", 18, 10, 40},
    {"Parametric equalizer", "PAEQ", 1, 28, 50}, {"Amplifer", "AMPL", 1, 1, 4},
};

// The first character goes into the lowest byte. Going through uint8_t stops a negative char from
// spreading its sign into the higher bytes, and the unsigned shifts keep a fourth character of
// 0x80 or more from overflowing a signed int.
int32_t IDOf(const char* Code) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(Code[0])) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(Code[1])) << 8) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(Code[2])) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(Code[3])) << 24));
}

TEST(BuiltinRegistry, FourteenInRegistrationOrder) {
  const auto Functions = QVXBuiltins::QVXBuiltinCreateFunctions();
  ASSERT_EQ(Functions.size(), std::size(Expected));
  for (size_t I = 0; I < Functions.size(); ++I) {
    TBuiltinUnderTest P(Functions[I]);
    ASSERT_NE(P.R, nullptr);
    EXPECT_EQ(P.Name(), Expected[I].Name) << "position " << I;
  }
  // A literal pins the byte order that IDOf gives the later ID checks: 0x44 + 0x45 x 256 + 0x4C x
  // 65536 + 0x41 x 16777216 = 1095517508.
  EXPECT_EQ(IDOf("DELA"), 1095517508);
}

class BuiltinProtocol : public testing::TestWithParam<size_t> {
protected:
  const TExpected& E() const { return Expected[GetParam()]; }
  TQVXCreateFunction Create() const { return QVXBuiltins::QVXBuiltinCreateFunctions()[GetParam()]; }
};

TEST_P(BuiltinProtocol, IdentityAndParameterQueries) {
  TBuiltinUnderTest P(Create());
  ASSERT_NE(P.R, nullptr);
  EXPECT_EQ(P.R->Init(P.R), 1);
  EXPECT_EQ(P.R->Reserved, 0);
  EXPECT_EQ(P.R->Latency, 0);
  EXPECT_EQ(P.R->HostEvent, nullptr);
  EXPECT_EQ(P.Vendor(), "Quva");
  EXPECT_EQ(P.Name(), E().Name);
  EXPECT_EQ(P.R->GetVersion(P.R), 256);
  EXPECT_EQ(P.R->GetUniqueID(P.R), IDOf(E().ID));
  EXPECT_EQ(P.R->GetFlags(P.R), E().Flags);
  const int32_t Count = P.R->GetNumParameters(P.R);
  ASSERT_EQ(Count, E().Parameters);
  for (int32_t I = 0; I < Count; ++I) {
    EXPECT_FALSE(P.ParamName(I).empty()) << I;
    // Both start equal, so Lo <= Hi would hold even if nothing were written; comparing Hi with
    // 12345 shows that a range did arrive.
    int32_t Lo = 12345;
    int32_t Hi = 12345;
    P.R->GetParameterRange(P.R, I, &Lo, &Hi);
    EXPECT_LE(Lo, Hi) << I;
    EXPECT_NE(Hi, 12345) << I;
  }
  // One past the last parameter (and below the first): empty texts, no range, 0.0.
  for (const int32_t Index : {Count, -1}) {
    for (auto Routine : {P.R->GetParameterName, P.R->GetParameterLabel, P.R->GetParameterDisplay}) {
      // A null buffer asks for the length alone; 99 must be overwritten with 0.
      int32_t Length = 99;
      Routine(P.R, Index, nullptr, &Length);
      EXPECT_EQ(Length, 0) << Index;
    }
    int32_t Lo = 7;
    int32_t Hi = 9;
    P.R->GetParameterRange(P.R, Index, &Lo, &Hi);
    EXPECT_EQ(Lo, 7);
    EXPECT_EQ(Hi, 9);
    EXPECT_EQ(P.Get(Index), 0.0f);
    P.Set(Index, 0.3f); // ignored
  }
  // Nil length pointers do nothing; a nil value pointer does nothing.
  P.R->GetName(P.R, nullptr, nullptr);
  P.R->GetChunk(P.R, nullptr, nullptr);
  P.R->GetParameter(P.R, 0, nullptr);
  // A text request longer than the text copies nothing.
  int32_t Long = static_cast<int32_t>(std::strlen(E().Name)) + 1;
  // The buffer really has the requested size, 6 for "Delay", so a copy would be seen instead of
  // running out of bounds. The comparison uses Long after the call and so also fails if the call
  // changes it.
  std::string Buffer(static_cast<size_t>(Long), '#');
  P.R->GetName(P.R, Buffer.data(), &Long);
  EXPECT_EQ(Buffer, std::string(static_cast<size_t>(Long), '#'));
}

TEST_P(BuiltinProtocol, ChunkProtocol) {
  TBuiltinUnderTest P(Create());
  const int32_t Size = E().ChunkBytes;
  // With a null block, GetChunk and SetChunk both report the block size through Length, which is
  // why it is set to -1 before either call.
  int32_t Length = -1;
  P.R->GetChunk(P.R, nullptr, &Length);
  ASSERT_EQ(Length, Size);
  Length = -1;
  P.R->SetChunk(P.R, nullptr, &Length);
  EXPECT_EQ(Length, Size);

  // One guard byte follows the block and must still be 0xA5 afterwards.
  std::vector<uint8_t> Exact(static_cast<size_t>(Size) + 1, 0xA5);
  Length = Size;
  P.R->GetChunk(P.R, Exact.data(), &Length);
  EXPECT_EQ(Exact.back(), 0xA5) << "wrote past the block";

  std::vector<uint8_t> TooLong(static_cast<size_t>(Size) + 1, 0xA5);
  Length = Size + 1;
  P.R->GetChunk(P.R, TooLong.data(), &Length);
  EXPECT_EQ(TooLong, std::vector<uint8_t>(static_cast<size_t>(Size) + 1, 0xA5));

  std::vector<uint8_t> Half(static_cast<size_t>(Size), 0xA5);
  // A shorter request copies the front of the block, even if it ends inside a value: a 34-byte
  // state gives 17 bytes, and bytes 17 to 33 keep 0xA5.
  Length = Size / 2;
  P.R->GetChunk(P.R, Half.data(), &Length);
  for (int32_t I = 0; I < Size; ++I) EXPECT_EQ(Half[I], I < Size / 2 ? Exact[I] : 0xA5) << I;

  // A too long SetChunk changes nothing.
  std::vector<uint8_t> Junk(static_cast<size_t>(Size) + 1, 0x11);
  Length = Size + 1;
  P.R->SetChunk(P.R, Junk.data(), &Length);
  EXPECT_EQ(P.Chunk(), std::vector<uint8_t>(Exact.begin(), Exact.end() - 1));
}

TEST_P(BuiltinProtocol, SetChunkOfGetChunkRestoresEveryParameter) {
  TBuiltinUnderTest A(Create());
  const int32_t Count = E().Parameters;
  // Steps of 37 modulo the prime 97 give a different value for each parameter, so swapped ones are
  // noticed: 11/97, 48/97, 85/97, then 25/97.
  for (int32_t I = 0; I < Count; ++I) A.Set(I, static_cast<float>((I * 37 + 11) % 97) / 97.0f);
  std::vector<float> Values;
  // Read back rather than taken from the formula, so a plugin may round what it is given.
  for (int32_t I = 0; I < Count; ++I) Values.push_back(A.Get(I));

  TBuiltinUnderTest B(Create());
  B.SetChunk(A.Chunk());
  // The equalizer counts a band 10 that its block has no room for (parameters 26 and 27).
  const int32_t Stored = std::string(E().Name) == "Parametric equalizer" ? 26 : Count;
  for (int32_t I = 0; I < Stored; ++I) EXPECT_EQ(B.Get(I), Values[I]) << A.ParamName(I);
  EXPECT_EQ(B.Chunk(), A.Chunk());
}

// After the usual configuration, a block replaces every output sample with a finite value
// and allocates nothing.
TEST_P(BuiltinProtocol, ProcessWritesEveryOutput) {
  TBuiltinUnderTest P(Create());
  P.Configure(44100, 2, 256);
  if (P.R->GetFlags(P.R) & QVXFlagReceivesMIDI) {
    TQVXEvent On;
    On.Status = 0x90;
    On.Data1 = 45;
    On.Data2 = 100;
    P.R->ProcessEvent(P.R, &On);
  }
  std::vector<float> In[2] = {std::vector<float>(256), std::vector<float>(256)};
  for (int32_t I = 0; I < 256; ++I) {
    In[0][I] = std::sin(0.05f * static_cast<float>(I));
    In[1][I] = 0.5f * std::cos(0.03f * static_cast<float>(I));
  }
  // NaN survives both a sample left unwritten and one that is added to, so the finite check below
  // catches either.
  std::vector<float> Out[2] = {std::vector<float>(256, NAN), std::vector<float>(256, NAN)};
  float* Ins[2] = {In[0].data(), In[1].data()};
  float* Outs[2] = {Out[0].data(), Out[1].data()};
  {
    AllocationCounter::TScope Allocated; // nothing is taken on the audio path
    for (int32_t Block = 0; Block < 3; ++Block) P.R->Process(P.R, Ins, Outs, 256, 2);
    EXPECT_EQ(Allocated.Bytes(), 0u);
  }
  for (const auto& Channel : Out) {
    for (const float X : Channel) ASSERT_TRUE(std::isfinite(X));
  }
  P.R->Idle(P.R);
}

// A registry probe: create, Init, identity queries, Destroy; nothing configured.
TEST_P(BuiltinProtocol, ProbeWithoutConfiguration) {
  // No helper object owns this record, so the test has to destroy it itself.
  TQVXInstance* R = Create()();
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(R->Init(R), 1);
  EXPECT_EQ(R->GetFlags(R), E().Flags);
  R->Destroy(R);
}

// GoogleTest accepts letters, digits and underscores in these names, so other characters are
// dropped: "Compressor/Limiter" becomes CompressorLimiter. The results must also stay distinct.
std::string PluginName(const testing::TestParamInfo<size_t>& Info) {
  std::string Name;
  for (const char C : std::string(Expected[Info.param].Name)) {
    if (std::isalnum(static_cast<unsigned char>(C))) Name += C;
  }
  return Name;
}

INSTANTIATE_TEST_SUITE_P(All, BuiltinProtocol, testing::Range<size_t>(0, std::size(Expected)), PluginName);

} // namespace

}  // namespace BuiltinProtocolTest
