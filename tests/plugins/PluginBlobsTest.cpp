// XM and IT plugin blobs: a blob naming a plugin in the plugin folders becomes a routed graph operator with its state and is saved back equal; a blob whose plugin is missing, or that names a path, loads nothing and comes back byte for byte; the graph's routing both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "foundation/EngineUtils.h"
#include "foundation/QuvaStream.h"
#include "playback/PlayerSongBuilder.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatIT.h"
#include "song/formats/EngineFormatXM.h"
#include "song/formats/EngineLoad.h"

namespace PluginBlobsTest {

namespace {

namespace fs = std::filesystem;

std::string FixtureLibrary(const std::string& Name) {
  return std::string(OMBRI_VST_FIXTURE_DIR) + "/vst_" + Name + ".so";
}

// Writes the four bytes from low to high, whatever the host's byte order: U32(0x81) gives 81 00 00
// 00.
std::string U32(uint32_t V) {
  std::string S;
  for (int I = 0; I < 4; ++I) S.push_back(char(uint8_t(V >> (8 * I))));
  return S;
}
// The float's bit pattern goes through U32 unchanged, so 0.25f (0x3E800000) becomes 00 00 80 3E.
std::string F32(float V) { return U32(std::bit_cast<uint32_t>(V)); }
// The result has exactly Size bytes: "VST Fixture" padded to 32 gets 21 NULs. A string of Size or
// more characters is cut there and keeps no closing NUL.
std::string Padded(const std::string& S, size_t Size) { return (S + std::string(Size, '\0')).substr(0, Size); }

// Blob writes these in order, which puts Flags at byte 8, Routing at 12, Reserved at 16, Name at
// 32, Library at 64, the data size at 128 and Data at 132. The tests that cut a blob or read
// single fields rely on these offsets.
struct TBlobFields {
  uint32_t Id1 = 0x56737450; // the VST effect record's magic
  uint32_t Id2 = 0x56734678; // the fixture's unique ID
  // In these tests bit 1 means that Master feeds the plugin and bit 2 that it is bypassed.
  uint32_t Flags = 0;
  // Zero is the master mix. Otherwise 0x80 is set and the low seven bits are the target slot, so
  // 0x81 is slot 1.
  uint32_t Routing = 0;
  // Blob appends this without padding, so it must stay 16 bytes long or every later field shifts.
  std::string Reserved = std::string(16, '\0');
  std::string Name = "VST Fixture";
  std::string Library = "Fixture";
  std::string Data;
  std::optional<float> Ratio = 0.0f;
};

std::string Blob(const TBlobFields& F) {
  std::string S = U32(F.Id1) + U32(F.Id2) + U32(F.Flags) + U32(F.Routing) + F.Reserved + Padded(F.Name, 32) +
                  Padded(F.Library, 64) + U32(uint32_t(F.Data.size())) + F.Data;
  // The 8 counts the tag and the float after it. Without a Ratio the blob ends right after Data.
  if (F.Ratio) S += U32(8) + "DWRT" + F32(*F.Ratio);
  return S;
}

std::string Contents(TQuvaStream& S) { return S.GetAsString(); }

// Sets an environment variable, or removes it for nullopt, until the end of the scope. Saved stays
// empty if the variable was unset, which the destructor tells apart from one set to an empty
// string. Name is kept as a pointer, so the string passed in must outlive the object.
struct TEnv {
  TEnv(const char* Name, std::optional<std::string> Value) : Name(Name) {
    // The old value has to be copied before setenv, which may invalidate the pointer getenv
    // returned.
    if (const char* Was = std::getenv(Name)) Saved = Was;
    if (Value) setenv(Name, Value->c_str(), 1);
    else unsetenv(Name);
  }
  ~TEnv() {
    if (Saved) setenv(Name, Saved->c_str(), 1);
    else unsetenv(Name);
  }
  const char* Name;
  std::optional<std::string> Saved;
};

// A Plugins/ folder holding the fixture as "Fixture.so" and its chunk variant
// as "Chunky.so", and nothing in the standard VST folders.
struct TPluginFolder {
  TPluginFolder() {
    fs::create_directories(Plugins + "sub");
    fs::create_directories(Tmp.File("EmptyVST"));
    fs::copy_file(FixtureLibrary("fixture"), Plugins + "Fixture.so");
    fs::copy_file(FixtureLibrary("chunks"), Plugins + "Chunky.so");
    // This file really exists, so a blob naming "sub/Deep" is turned down for its path and not for
    // want of a file.
    fs::copy_file(FixtureLibrary("fixture"), Plugins + "sub/Deep.so");
    EngineUtils::PluginsDirectory = Plugins;
  }
  ~TPluginFolder() { EngineUtils::PluginsDirectory = Saved; }
  // Declared first because the members below build their paths from it; it is also destroyed last.
  TestSupport::TempDir Tmp;
  const std::string Plugins = Tmp.File("Plugins") + "/";
  // Initialised before the constructor body replaces the global, so it holds the earlier folder
  // for the destructor to put back.
  const std::string Saved = EngineUtils::PluginsDirectory;
  TEnv VSTPath{"VST_PATH", Tmp.File("EmptyVST")};
  TEnv LXVSTPath{"LXVST_PATH", std::nullopt};
};

// FinalOut and Master are recognised by pointer, whatever their class. Plugins are labelled by
// PluginNumber, which is the blob's slot in these tests, and channels by their zero-based index.
std::string NameOf(const TEngineModularOperator* Op, const TEngineModularManager& Graph) {
  if (Op == Graph.FinalOut) return "Final";
  if (Op == Graph.Master) return "Master";
  if (dynamic_cast<const TEngineModularMIDIOutDeviceOperator*>(Op)) return "MIDI";
  if (auto* P = dynamic_cast<const TEngineModularPluginOperator*>(Op)) return "P" + std::to_string(P->PluginNumber);
  if (auto* C = dynamic_cast<const TEngineModularChannelOperator*>(Op)) return "C" + std::to_string(C->ChannelIndex);
  return "?";
}

// Every link of the graph as "Source>Target", sorted.
std::vector<std::string> Links(const TEngineModularManager& Graph) {
  std::vector<std::string> Out;
  for (int32_t I = 0; I < Graph.GetCount(); ++I) {
    const TEngineModularOperator* Op = Graph.GetOperator(I);
    // Connections sit in the same operator list, but NameOf has no label for them; any outputs of
    // theirs would appear as "?" entries.
    if (dynamic_cast<const TEngineModularConnectionOperator*>(Op)) continue;
    for (int32_t L = 0; L < Op->Outputs.GetCount(); ++L)
      Out.push_back(NameOf(Op, Graph) + ">" + NameOf(Op->Outputs.Get(L)->Operator, Graph));
  }
  // Expected lists must be written in this string order, for instance "Master>Final",
  // "Master>MIDI", "Master>P0". Duplicates are kept, so a link made twice fails the comparison.
  std::sort(Out.begin(), Out.end());
  return Out;
}

// Makes a song with one channel per entry of MixPlugins, and at least one. Slots in Blobs count
// from 0, while MixPlugin counts from 1 with 0 for none: {1, 0} sends channel 0 to slot 0 and
// channel 1 nowhere.
std::unique_ptr<TEngineTrack> SongWith(const std::vector<std::pair<int32_t, std::string>>& Blobs,
                                       const std::vector<int32_t>& MixPlugins) {
  auto Song = PlayerSongs::MakeSong(ettXM, int32_t(std::max<size_t>(MixPlugins.size(), 1)), false);
  for (const auto& [Slot, Bytes] : Blobs) Song->PluginBlobs[size_t(Slot)].SetAsString(Bytes);
  for (size_t C = 0; C < MixPlugins.size(); ++C) Song->ChannelSettings[C].MixPlugin = MixPlugins[C];
  Song->HasPluginBlobs = true;
  return Song;
}

TEST(PluginBlobs, AFixturePluginNamedByABlobLoadsIsRoutedKeepsItsStateAndSavesBackEqual) {
  TPluginFolder Folder;
  const std::vector<float> Values = {0.125f, 0.25f, 0.5f, 0.75f};
  // The same four values are stored in two forms: a zero word and four floats (20 bytes), or two
  // tags, three programs of four floats and the current program's number (60 bytes).
  std::string Parameters = U32(0), Chunk = "NvEf" "FXCK";
  for (float V : Values) Parameters += F32(V);
  // Only program 1 holds the values; the others are zero. The parameter checks below therefore
  // pass only if the program number is restored along with the bank.
  for (int32_t P = 0; P < 3; ++P)
    for (int32_t K = 0; K < 4; ++K) Chunk += F32(P == 1 ? Values[size_t(K)] : 0.0f);
  Chunk += U32(1); // program 1 is current

  struct TCase {
    const char* Library;
    std::string Data;
  };
  for (const TCase& C : {TCase{"Fixture", Parameters}, TCase{"Chunky", Chunk}}) {
    SCOPED_TRACE(C.Library);
    TBlobFields First, Second;
    First.Library = Second.Library = C.Library;
    First.Data = Second.Data = C.Data;
    First.Routing = 0x81;  // into slot 1
    First.Ratio = 0.25f;
    Second.Flags = 2;      // bypassed, into the master mix
    auto Song = SongWith({{0, Blob(First)}, {1, Blob(Second)}}, {1, 0});
    Song->CreatePluginsFromBlobs();
    TEngineModularManager& Graph = *Song->ModularManager;

    EXPECT_EQ(Links(Graph), (std::vector<std::string>{"C0>P0", "Master>Final", "Master>MIDI", "P0>P1", "P1>Master"}));
    TEngineModularPluginOperator* P0 = Graph.FindPluginOperatorByNumber(0);
    TEngineModularPluginOperator* P1 = Graph.FindPluginOperatorByNumber(1);
    ASSERT_TRUE(P0 && P1);
    ASSERT_TRUE(P0->Plugin->Loaded);
    EXPECT_EQ(P0->Plugin->Kind, TEnginePlugin::KindVST);
    EXPECT_NE(dynamic_cast<TEngineModularEffectOperator*>(P0), nullptr);
    EXPECT_TRUE(P0->ShowNumber);
    EXPECT_EQ(P0->State, EngineModular::StateOn);
    EXPECT_EQ(P1->State, EngineModular::StateMute);
    EXPECT_FLOAT_EQ(P0->Plugin->WetDryRatio, 0.25f);
    for (int32_t K = 0; K < 4; ++K) EXPECT_FLOAT_EQ(P0->Plugin->GetParameter(K), Values[size_t(K)]);

    // Laid out along the chain from FinalOut, then centred.
    const TEngineModularOperator* Channel = Graph.FindChannelOperator(Song->PatternChannels[0].get());
    ASSERT_NE(Channel, nullptr);
    const float X0 = Graph.FinalOut->X;
    EXPECT_EQ(std::vector<float>({Graph.Master->X - X0, P1->X - X0, P0->X - X0, Channel->X - X0}),
              std::vector<float>({128, 256, 384, 512}));
    // The operators start 128 apart over a span of 512. With 96 as an operator's width, the row
    // runs from -304 to 208 + 96 = 304, centred on zero.
    EXPECT_FLOAT_EQ(X0, -(512 * 0.5f + 48));

    // Wrong channel settings and empty blobs make sure that what is compared below was written by
    // the save from the graph. Channel 1 has no operator, so its 7 must become 0.
    Song->ChannelSettings[0].MixPlugin = 0;
    Song->ChannelSettings[1].MixPlugin = 7;
    Song->PluginBlobs[0].Clear();
    Song->PluginBlobs[1].Clear();
    Song->SavePluginBlobs();
    EXPECT_EQ(Contents(Song->PluginBlobs[0]), Blob(First));
    EXPECT_EQ(Contents(Song->PluginBlobs[1]), Blob(Second));
    EXPECT_EQ(Song->ChannelSettings[0].MixPlugin, 1);
    EXPECT_EQ(Song->ChannelSettings[1].MixPlugin, 0);
    EXPECT_EQ(Song->BlobPluginOperators[0], P0);
    EXPECT_EQ(Song->BlobPluginOperators[1], P1);
    EXPECT_EQ(Song->BlobPluginOperators[2], nullptr);
  }
}

// A library that is missing or named by a path loads nothing; the blob, with
// its unknown bits, survives an XM or IT save, a load and another save unchanged.
TEST(PluginBlobs, AMissingOrPathNamedPluginLoadsNothingAndItsBlobRoundTripsByteForByte) {
  TPluginFolder Folder;
  const std::string Marker = Folder.Tmp.File("marker.txt");
  // The marker library writes this file when it runs, so the variable has to be set before any
  // load is tried.
  TEnv MarkerEnv("OMBRI_VST_MARKER", Marker);
  const std::string MarkerCopy = Folder.Tmp.File("Marker.so");
  fs::copy_file(std::string(OMBRI_VST_LOADER_PATH_DIR) + "/MarkerPlugin.so", MarkerCopy);
  // Blobs name libraries without the extension, so ".so" is taken off.
  const std::string MarkerPath = MarkerCopy.substr(0, MarkerCopy.size() - 3);

  // Apart from the first, these names lead to files that exist. Blob cuts Library at 64 bytes, so
  // the absolute paths must fit in that for the FileName check to hold.
  for (const std::string& Library :
       {std::string("NoSuchPlugin"), std::string("../Plugins/Fixture"), Folder.Plugins + "Fixture",
        std::string("sub/Deep"), MarkerPath}) {
    SCOPED_TRACE(Library);
    TBlobFields F;
    F.Library = Library;
    F.Name = "Missing";
    // Bit 1 puts the plugin behind Master, hence "Master>P0" and "P0>Final" below; 0x10 is there
    // to show that an unknown bit is kept.
    F.Flags = 0x10 | 1;
    F.Reserved = std::string("reserved bytes!!", 16);
    // The explicit length carries the string past its embedded NUL. It counts 3 escaped bytes, 13
    // characters of text and the literal's closing NUL.
    F.Data = "NvEf" + std::string("\x01\x00\xff opaque state", 17);
    F.Ratio = 0.5f;
    const std::string Original = Blob(F);
    for (const auto Save : {&SaveXM, &SaveIT}) {
      SCOPED_TRACE(Save == &SaveXM ? "XM" : "IT");
      auto Song = SongWith({{0, Original}}, {1});
      Song->CreatePluginsFromBlobs();

      TQuvaStream File;
      ASSERT_TRUE(Save(*Song, File));
      EXPECT_EQ(Contents(Song->PluginBlobs[0]), Original);
      // Our own files also carry the graph ("MODU"); without it, as other
      // trackers write them, the load builds the graph from the blobs.
      const std::string Saved = Contents(File);
      const size_t Modular = Saved.rfind("MODU");
      ASSERT_NE(Modular, std::string::npos);
      // The chunk is a tag, a little-endian length and that many bytes: 10 02 00 00 means 528, so
      // 536 bytes are cut out. The uint8_t casts prevent sign extension, and the top byte is
      // widened to unsigned before its shift so that it cannot reach an int's sign bit.
      const uint32_t Length = uint8_t(Saved[Modular + 4]) | uint8_t(Saved[Modular + 5]) << 8 |
                              uint8_t(Saved[Modular + 6]) << 16 | uint32_t(uint8_t(Saved[Modular + 7])) << 24;
      for (const std::string& Bytes : {Saved, Saved.substr(0, Modular) + Saved.substr(Modular + 8 + Length)}) {
        TEngineTrack Back;
        TQuvaStream In;
        In.SetAsString(Bytes);
        ASSERT_TRUE(LoadFromStream(Back, In));
        const TEngineModularPluginOperator* P = Back.ModularManager->FindPluginOperatorByNumber(0);
        ASSERT_NE(P, nullptr);
        EXPECT_FALSE(P->Plugin->Loaded);
        EXPECT_EQ(P->Plugin->FileName, Library);
        EXPECT_EQ(Links(*Back.ModularManager),
                  (std::vector<std::string>{"C0>P0", "Master>MIDI", "Master>P0", "P0>Final"}));
        TQuvaStream Again;
        ASSERT_TRUE(Save(Back, Again));
        EXPECT_EQ(Contents(Back.PluginBlobs[0]), Original);
        EXPECT_EQ(Back.ChannelSettings[0].MixPlugin, 1);
      }
    }
  }
  // Nothing deletes the marker during the loops, so one check here covers every name, format and
  // reload.
  EXPECT_FALSE(fs::exists(Marker));
}

// The routing fields of blobs whose plugins are missing, turned into links.
TEST(PluginBlobs, RoutingFieldsBecomeLinks) {
  struct TCase {
    const char* Name;
    std::vector<std::tuple<int32_t, uint32_t, uint32_t>> Slots; // slot, input flags, output routing
    std::vector<int32_t> MixPlugins;
    std::vector<std::string> Expected;
  };
  // 0xE4 is 0x80 + 100, which gives P0 no link at all, while 0x85 names the empty slot 5 and falls
  // back to Master. A chain that begins at a master effect ends at FinalOut instead, even though
  // its last routing is 0. In the last case MixPlugin 3 means slot 2, which is empty, and only
  // channel 3 reaches slot 0.
  const std::vector<TCase> Cases = {
      {"a chain into the master mix, fed by a channel", {{0, 0, 0x82}, {2, 0, 0}}, {1},
       {"C0>P0", "Master>Final", "Master>MIDI", "P0>P2", "P2>Master"}},
      {"two master effects replace the one master link", {{0, 1, 0}, {1, 1, 0}}, {},
       {"Master>MIDI", "Master>P0", "Master>P1", "P0>Final", "P1>Final"}},
      {"plugins after a master effect end at FinalOut", {{0, 1, 0x81}, {1, 0, 0x82}, {2, 0, 0}}, {},
       {"Master>MIDI", "Master>P0", "P0>P1", "P1>P2", "P2>Final"}},
      {"a master effect feeding a lower slot", {{1, 0, 0}, {3, 1, 0x81}}, {},
       {"Master>MIDI", "Master>P3", "P1>Final", "P3>P1"}},
      {"slot 100 is no output; an empty slot is the master mix", {{0, 0, 0xE4}, {1, 0, 0x85}}, {},
       {"Master>Final", "Master>MIDI", "P1>Master"}},
      {"channels with MixPlugin 0, 101 or an empty slot get no operator", {{0, 0, 0}}, {0, 101, 3, 1},
       {"C3>P0", "Master>Final", "Master>MIDI", "P0>Master"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<std::pair<int32_t, std::string>> Blobs;
    for (const auto& [Slot, Flags, Routing] : C.Slots) {
      TBlobFields F;
      F.Library = "NoSuchPlugin";
      F.Flags = Flags;
      F.Routing = Routing;
      Blobs.push_back({Slot, Blob(F)});
    }
    auto Song = SongWith(Blobs, C.MixPlugins);
    Song->CreatePluginsFromBlobs();
    EXPECT_EQ(Links(*Song->ModularManager), C.Expected);
  }

  // Unusable blobs give no operator: what routes to them goes to the master mix.
  TBlobFields Source, Buzz;
  Source.Routing = 0x81;
  Source.Library = "NoSuchPlugin";
  Buzz.Id1 = 0x7A7A7542; // "Buzz"
  // Slot 1 has another magic, and slot 2 stops at byte 130, inside the data size field. The
  // channel's MixPlugin 2 points at slot 1, so it gets no operator either.
  auto Song = SongWith({{0, Blob(Source)}, {1, Blob(Buzz)}, {2, Blob(Source).substr(0, 130)}}, {2});
  Song->CreatePluginsFromBlobs();
  EXPECT_EQ(Links(*Song->ModularManager), (std::vector<std::string>{"Master>Final", "Master>MIDI", "P0>Master"}));
}

// A hand-made graph saved as blobs: sources before targets, the first link
// as the routing, Master's feed and an off state as input flags, and a
// channel's lowest slot as its MixPlugin.
TEST(PluginBlobs, SavingNumbersTheGraphsPlugins) {
  TPluginFolder Folder;
  auto Song = PlayerSongs::MakeSong(ettXM, 2, false);
  TEngineModularManager& Graph = *Song->ModularManager;
  auto Add = [&](auto Created) {
    // The raw pointer is taken before the move hands ownership to the graph.
    auto* Op = Created.get();
    Graph.AddOperator(std::move(Created));
    return Op;
  };
  auto Plugin = [&] {
    auto* Op = Add(std::make_unique<TEngineModularEffectOperator>(Song.get()));
    // EXPECT is needed here because a failing ASSERT returns without a value, which this lambda
    // cannot do.
    EXPECT_TRUE(Op->Plugin->LoadFromFile(Folder.Plugins + "Fixture.so"));
    return Op;
  };
  // B is created before A although A feeds it, so numbering by creation order would fail the check
  // below.
  TEngineModularPluginOperator* B = Plugin();
  TEngineModularPluginOperator* A = Plugin();
  TEngineModularPluginOperator* M = Plugin();
  auto* C0 = Add(std::make_unique<TEngineModularChannelOperator>(Song.get()));
  C0->Channel = Song->PatternChannels[0].get();
  M->State = EngineModular::StateOff;
  // The order of the links matters: A connects to B before M, so B becomes its routing. C0
  // connects to B first, yet its MixPlugin must name A, the lower slot.
  for (auto [From, To] : std::vector<std::pair<TEngineModularOperator*, TEngineModularOperator*>>{
           {C0, B}, {C0, A}, {A, B}, {A, M}, {B, Graph.Master}, {Graph.Master, M}, {M, Graph.FinalOut}})
    ASSERT_TRUE(From->ConnectTo(To));
  Song->PluginBlobs[5].SetAsString("a stale blob");
  Song->ChannelSettings[1].MixPlugin = 4;

  Song->SavePluginBlobs();
  EXPECT_EQ((std::vector<TEngineModularPluginOperator*>(Song->BlobPluginOperators.begin(),
                                                       Song->BlobPluginOperators.begin() + 4)),
            (std::vector<TEngineModularPluginOperator*>{A, B, M, nullptr}));
  // Offset 8 is the input flags and offset 12 the output routing, four bytes each.
  auto Field = [&](int32_t Slot, size_t At) { return Contents(Song->PluginBlobs[size_t(Slot)]).substr(At, 4); };
  EXPECT_EQ(Field(0, 8) + Field(0, 12), U32(0) + U32(0x81));
  EXPECT_EQ(Field(1, 8) + Field(1, 12), U32(0) + U32(0));
  // M has Master's feed (1) and is off (2), which makes 3; its link to FinalOut is stored as
  // routing 0, just like B's link to Master.
  EXPECT_EQ(Field(2, 8) + Field(2, 12), U32(3) + U32(0));
  // No plugin takes slot 5, so the save has to empty it rather than leave the old bytes.
  EXPECT_EQ(Song->PluginBlobs[5].GetSize(), 0);
  EXPECT_EQ(Song->ChannelSettings[0].MixPlugin, 1);
  EXPECT_EQ(Song->ChannelSettings[1].MixPlugin, 0);
}

} // namespace

}  // namespace PluginBlobsTest
