// Plugins named by song files: only bare names found in the plugin folders or through the plugin cache load (a library that writes a marker file proves the others never ran), and an own-format song routed through a real VST plugin renders the same after a save and a reload.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "foundation/EngineUtils.h"
#include "foundation/QuvaStream.h"
#include "playback/EngineTrackMixer.h"
#include "playback/PlayerSongBuilder.h"
#include "playback/TimelineSupport.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "plugins/EnginePluginList.h"
#include "plugins/EngineVST.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatMT2.h"
#include "song/formats/EngineFormatOXVF.h"

namespace PluginNamesTest {

namespace {

namespace fs = std::filesystem;

std::string FixtureLibrary(const std::string& Name) {
  return std::string(OMBRI_VST_FIXTURE_DIR) + "/vst_" + Name + ".so";
}
const std::string LoaderPathLibrary = std::string(OMBRI_VST_LOADER_PATH_DIR) + "/MarkerPlugin.so";

// Sets (or, with nullopt, removes) an environment variable for one scope.
struct TEnv {
  TEnv(const char* Name, std::optional<std::string> Value) : Name(Name) {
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

struct TPluginsDirectory {
  explicit TPluginsDirectory(const std::string& Path) { EngineUtils::PluginsDirectory = Path; }
  ~TPluginsDirectory() { EngineUtils::PluginsDirectory = Saved; }
  const std::string Saved = EngineUtils::PluginsDirectory;
};

struct TCurrentDirectory {
  explicit TCurrentDirectory(const std::string& Path) : Saved(fs::current_path()) { fs::current_path(Path); }
  ~TCurrentDirectory() { fs::current_path(Saved); }
  fs::path Saved;
};

// Little-endian record fields.
struct TBytes {
  std::string S;
  TBytes& U8(uint8_t V) {
    S.push_back(char(V));
    return *this;
  }
  TBytes& I32(int32_t V) {
    for (int I = 0; I < 4; ++I) U8(uint8_t(uint32_t(V) >> (8 * I)));
    return *this;
  }
  TBytes& F32(float V) { return I32(std::bit_cast<int32_t>(V)); }
};

// A graph of one effect operator whose record names Name, with a raw state.
std::string GraphNaming(const std::string& Name, const std::string& State) {
  TBytes Record;
  Record.U8(5).F32(0).F32(0).F32(96).F32(32).I32(1).I32(0).I32(0);
  Record.U8(uint8_t(Name.size()));
  Record.S += Name;
  Record.I32(2).U8(1).I32(int32_t(State.size()));
  Record.S += State;
  TBytes Stream;
  Stream.I32(int32_t(Record.S.size()));
  Stream.S += Record.S;
  return Stream.S;
}

// Runs Body in a child process and tells whether it exited normally.
template <class F>
bool InChild(F Body) {
  const pid_t Child = fork();
  if (Child == 0) {
    Body();
    _exit(0);
  }
  int Status = 0;
  waitpid(Child, &Status, 0);
  return WIFEXITED(Status);
}

TEST(PluginNames, OnlyBareNamesInThePluginFoldersLoad) {
  TestSupport::TempDir Tmp;
  const std::string Plugins = Tmp.File("Plugins") + "/";
  const std::string Songs = Tmp.File("Songs") + "/";
  fs::create_directories(Plugins + "sub");
  fs::create_directories(Songs);
  fs::create_directories(Tmp.File("Elsewhere"));
  fs::create_directories(Tmp.File("EmptyVST"));
  fs::copy_file(FixtureLibrary("fixture"), Plugins + "Fixture.so");
  fs::copy_file(FixtureLibrary("fixture"), Plugins + "sub/Deep.so");
  fs::copy_file(FixtureLibrary("fixture"), Plugins + "WinName.so");
  fs::copy_file(LoaderPathLibrary, Tmp.File("Elsewhere/Marker.so"));
  fs::copy_file(LoaderPathLibrary, Songs + "Beside.so");
  const std::string Marker = Tmp.File("marker.txt");
  TEnv MarkerEnv("OMBRI_VST_MARKER", Marker);
  TEnv VSTPath("VST_PATH", Tmp.File("EmptyVST"));
  TEnv LXVSTPath("LXVST_PATH", std::nullopt);
  TPluginsDirectory Folder(Plugins);

  // The marker libraries do run when loaded: from their paths, and by a bare
  // name through the loader's search path (in a child, to keep this process
  // clean). Under AddressSanitizer dlopen is called from the sanitizer's
  // library, whose search path lacks the test program's: the bare-name
  // control is left out there.
  std::vector<std::string> Controls = {LoaderPathLibrary, Tmp.File("Elsewhere/Marker.so")};
#if !defined(__SANITIZE_ADDRESS__)
  Controls.push_back("MarkerPlugin.so");
#endif
  for (const std::string& Path : Controls) {
    SCOPED_TRACE(Path);
    ASSERT_TRUE(InChild([&] { dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL); }));
    ASSERT_TRUE(fs::exists(Marker));
    fs::remove(Marker);
  }

  // The song's folder is the current one, so that a name taken as given
  // would find the library beside the song.
  TCurrentDirectory InSongs(Songs);
  struct TCase {
    const char* Name;
    std::string Stored;
    std::string Loads; // the file loaded; empty when nothing may load
  };
  const TCase Cases[] = {
      {"bare", "Fixture.so", Plugins + "Fixture.so"},
      {"bare in another letter case", "FIXTURE.SO", Plugins + "Fixture.so"},
      {"bare, in a subfolder of the plugin folder", "deep.so", Plugins + "sub/Deep.so"},
      {"saved on Windows", "WinName.dll", Plugins + "WinName.so"},
      {"with folders", "sub/Deep.so", ""},
      {"with Windows folders", "sub\\Deep.so", ""},
      {"absolute", Tmp.File("Elsewhere/Marker.so"), ""},
      {"with ..", "../Elsewhere/Marker.so", ""},
      {"with .. in Windows form", "..\\Elsewhere\\Marker.so", ""},
      {"only on the loader's path", "MarkerPlugin.so", ""},
      {"beside the song", "Beside.so", ""},
      {"beside the song, as a Windows name", "Beside.dll", ""},
      {"empty", "", ""},
  };
  const std::string State = TBytes().U8(255).I32(3).U8(1).U8(2).U8(3).F32(0.25f).U8(1).S;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEngineModularManager Graph(nullptr, false);
    const std::string Stored = GraphNaming(C.Stored, State);
    TQuvaStream In;
    In.SetAsString(Stored);
    In.Seek(0);
    Graph.LoadFromStream(In);
    TEnginePlugin* Slot = Graph.FindPluginByNumber(2);
    ASSERT_NE(Slot, nullptr);
    EXPECT_EQ(Slot->Loaded, !C.Loads.empty());
    EXPECT_FALSE(fs::exists(Marker));
    if (!C.Loads.empty()) {
      EXPECT_EQ(Slot->FileName, C.Loads);
      EXPECT_EQ(Slot->Kind, TEnginePlugin::KindVST);
      continue;
    }
    // Not loaded: the record, name and state, is written back byte for byte
    // (the reader adds the final output and master the stream lacks).
    EXPECT_EQ(Slot->FileName, C.Stored);
    TQuvaStream Out;
    Graph.SaveToStream(Out);
    EXPECT_EQ(Out.GetAsString().substr(0, Stored.size()), Stored);
  }

  // The plugin cache's own entries are looked up too, by their file's name;
  // an entry that is not an absolute path is not used.
  fs::create_directories(Tmp.File("Cached"));
  fs::copy_file(FixtureLibrary("fixture"), Tmp.File("Cached/Cached.so"));
  EnginePlugin::InitializeHost();
  for (const std::string& Entry : {std::string("Cached/Cached.so"), Tmp.File("Cached/Cached.so")})
    EnginePlugin::PluginList->AddItem()->FileName = Entry;
  fs::copy_file(LoaderPathLibrary, Songs + "Relative.so");
  EnginePlugin::PluginList->AddItem()->FileName = "Relative.so";
  EXPECT_EQ(EnginePlugin::FindPluginFile({"CACHED.so"}), "");  // the first matching entry is relative
  EnginePlugin::PluginList->Clear();
  EnginePlugin::PluginList->AddItem()->FileName = Tmp.File("Cached/Cached.so");
  EXPECT_EQ(EnginePlugin::FindPluginFile({"CACHED.dll"}), Tmp.File("Cached/Cached.so"));
  EnginePlugin::PluginList->AddItem()->FileName = "Relative.so";
  TEnginePlugin Slot;
  EXPECT_FALSE(EnginePlugin::LoadNamedPlugin(Slot, {"Relative.so"}));
  EXPECT_FALSE(fs::exists(Marker));
  EnginePlugin::DeinitializeHost();
}

// MT2 records name a Windows library without its extension: "Name" and
// "Name.dll" are looked up (so "Name.so" too). A found plugin gets the stored
// parameter values or chunk; a missing one keeps the record's bytes.
TEST(PluginNames, MT2PluginsFromThePluginFolders) {
  TestSupport::TempDir Tmp;
  const std::string Plugins = Tmp.File("Plugins") + "/";
  fs::create_directories(Plugins);
  fs::create_directories(Tmp.File("EmptyVST"));
  fs::copy_file(FixtureLibrary("fixture"), Plugins + "Echoes.so");
  fs::copy_file(FixtureLibrary("chunks"), Plugins + "Banked.so");
  TEnv VSTPath("VST_PATH", Tmp.File("EmptyVST"));
  TEnv LXVSTPath("LXVST_PATH", std::nullopt);
  TPluginsDirectory Folder(Plugins);

  // The chunk fixture's bank chunk: "FXCK", 12 values, the program.
  TBytes Chunk;
  Chunk.S = "FXCK";
  for (int32_t I = 0; I < 12; ++I) Chunk.F32(I == 5 ? 0.875f : 0.0f);
  Chunk.I32(1);
  std::vector<EngineFormatMT2::TPluginRecord> Records(3);
  Records[0].LibraryName = "Echoes";
  Records[0].ParameterCount = 2;
  Records[0].State = TBytes().F32(0.25f).F32(0.75f).S;
  Records[1].LibraryName = "Banked";
  Records[1].Chunk = true;
  Records[1].State = Chunk.S;
  Records[2].LibraryName = "Missing";
  Records[2].ParameterCount = 1;
  Records[2].State = TBytes().F32(0.5f).S;

  auto Song = PlayerSongs::MakeSong(ettMT2, 4, false);
  EngineFormatMT2::BuildRouting(*Song, Records);
  TEnginePlugin* Echoes = Song->ModularManager->FindPluginByNumber(0);
  TEnginePlugin* Banked = Song->ModularManager->FindPluginByNumber(1);
  TEnginePlugin* Missing = Song->ModularManager->FindPluginByNumber(2);
  ASSERT_TRUE(Echoes && Banked && Missing);
  ASSERT_TRUE(Echoes->Loaded);
  EXPECT_EQ(Echoes->FileName, Plugins + "Echoes.so");
  EXPECT_EQ(Echoes->GetParameter(0), 0.25f);
  EXPECT_EQ(Echoes->GetParameter(1), 0.75f);
  EXPECT_EQ(Echoes->SampleRate, Song->MixingRate);
  ASSERT_TRUE(Banked->Loaded);
  EXPECT_EQ(Banked->VST->GetProgram(), 1);
  EXPECT_EQ(Banked->GetParameter(1), 0.875f);
  EXPECT_FALSE(Missing->Loaded);
  EXPECT_EQ(Missing->FileName, "Missing");
  EXPECT_EQ(Missing->RawState.GetAsString(), Records[2].State);
}

TEST(PluginNames, PluginFoldersFromTheEnvironmentOrTheStandardOnes) {
  TPluginsDirectory Folder("/opt/ombri/Plugins/");
  {
    TEnv A("VST_PATH", "/a/vst:relative:/b/vst/");
    TEnv B("LXVST_PATH", "/c/lxvst");
    EXPECT_EQ(EnginePlugin::PluginFolders(),
              (std::vector<std::string>{"/opt/ombri/Plugins/", "/a/vst/", "/b/vst/", "/c/lxvst/"}));
  }
  {
    TEnv A("VST_PATH", std::nullopt);
    TEnv B("LXVST_PATH", std::nullopt);
    TEnv Home("HOME", "/home/someone");
    EXPECT_EQ(EnginePlugin::PluginFolders(),
              (std::vector<std::string>{"/opt/ombri/Plugins/", "/usr/lib/vst/", "/usr/lib/lxvst/",
                                        "/usr/local/lib/vst/", "/usr/local/lib/lxvst/", "/home/someone/.vst/",
                                        "/home/someone/.lxvst/"}));
  }
}

// ---------------------------------------------------------------------------
// A song through a real plugin

constexpr int32_t Block = 1024;
constexpr int32_t Blocks = 24;

std::vector<float> Render(TEngineTrack& Song) {
  TEngineTrackMixer Mixer(&Song);
  Mixer.SetBufferLength(Block);
  Timelines::StartOnce(Song);
  std::vector<float> Out;
  for (int32_t B = 0; B < Blocks; ++B) {
    Mixer.RenderBlock(nullptr);
    Out.insert(Out.end(), Mixer.Buffers[0].begin(), Mixer.Buffers[0].begin() + Block);
    Out.insert(Out.end(), Mixer.Buffers[1].begin(), Mixer.Buffers[1].begin() + Block);
  }
  return Out;
}

// One channel playing a looped note, routed through the slot (or straight to
// the final output without one).
std::unique_ptr<TEngineTrack> MakeSong(const std::string& PluginPath, TEngineModularEffectOperator** Effect) {
  auto Song = PlayerSongs::MakeSong(ettOXV, 1, false);
  Song->MixingVolume = 128;
  PlayerSongs::TSampleSetup Setup;
  Setup.Length = 3000;
  Setup.Bits = 16;
  Setup.Loop = true;
  Setup.LoopStart = 100;
  Setup.LoopEnd = 3000;
  PlayerSongs::AddSample(*Song, 1, Setup);
  PlayerSongs::PutCell(*Song, 0, 0, 0, PlayerSongs::Cell(48, 1));
  TEngineModularManager& Graph = *Song->ModularManager;
  auto Channel = std::make_unique<TEngineModularChannelOperator>(Song.get());
  TEngineModularChannelOperator* C = Channel.get();
  C->Channel = Song->PatternChannels[0].get();
  Graph.AddOperator(std::move(Channel));
  if (PluginPath.empty()) {
    EXPECT_TRUE(C->ConnectTo(Graph.FinalOut));
    return Song;
  }
  auto Created = std::make_unique<TEngineModularEffectOperator>(Song.get());
  *Effect = Created.get();
  Graph.AddOperator(std::move(Created));
  EXPECT_TRUE((*Effect)->Plugin->LoadFromFile(PluginPath));
  EXPECT_TRUE(C->ConnectTo(*Effect) && (*Effect)->ConnectTo(Graph.FinalOut));
  return Song;
}

TEST(PluginNames, AnOwnFormatSongThroughARealVSTRendersTheSameAfterASaveAndAReload) {
  const std::string MVerb = "/usr/lib/vst/MVerb-vst.so";
  OMBRI_REQUIRE_ORACLE(TestSupport::HaveOracle(fs::exists(MVerb), "dpf-plugins-vst (MVerb) is not installed"));
  TEnv A("VST_PATH", std::nullopt);
  TEnv B("LXVST_PATH", std::nullopt);

  TEngineModularEffectOperator* Effect = nullptr;
  auto Dry = MakeSong("", nullptr);
  auto Wet = MakeSong(MVerb, &Effect);
  ASSERT_TRUE(Effect->Plugin->Loaded);
  Effect->Plugin->SetParameter(0, 0.8f);
  const std::vector<float> DryMix = Render(*Dry);
  const std::vector<float> WetMix = Render(*Wet);
  double Difference = 0.0;
  for (size_t I = 0; I < WetMix.size(); ++I) Difference += std::fabs(double(WetMix[I]) - DryMix[I]);
  EXPECT_GT(Difference, 1.0); // the reverb is heard

  TQuvaStream File;
  ASSERT_TRUE(SaveOXVF(*Wet, File));
  File.Seek(0);
  TEngineTrack Back;
  ASSERT_TRUE(LoadOXVF(Back, File));
  TEnginePlugin* Loaded = Back.ModularManager->FindPluginByNumber(Effect->PluginNumber);
  ASSERT_NE(Loaded, nullptr);
  ASSERT_TRUE(Loaded->Loaded);
  EXPECT_EQ(Loaded->FileName, MVerb);
  EXPECT_EQ(Loaded->GetParameter(0), Effect->Plugin->GetParameter(0));
  EXPECT_EQ(Render(Back), WetMix);
}

} // namespace

}  // namespace PluginNamesTest
