// Plugins inside a song: a channel routed through a built-in plugin renders through the track mixer as the plugin applied to the dry mix, the song saves and reloads the plugin with its settings, graph process threads render the same bits as one thread, and the XML form keeps each plugin's preset (a built-in's chunk, a VST plugin's FXB bank, checked with real Debian plugins).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "QVXTestPlugins.h"
#include "TestSupport.h"
#include "foundation/EngineTypes.h"
#include "foundation/QuvaStream.h"
#include "foundation/QuvaXML.h"
#include "foundation/QuvaZIP.h"
#include "playback/EngineTrackMixer.h"
#include "playback/PlayerSongBuilder.h"
#include "playback/TimelineSupport.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "plugins/EngineQVX.h"
#include "plugins/EngineVST.h"
#include "song/EngineEffects.h"
#include "song/EngineMIDIConfiguration.h"
#include "song/EnginePattern.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatOXVF.h"
#include "song/formats/EngineFormatOXVXML.h"

namespace PluginSongTest {

namespace {

using namespace QVXTestPlugins;

constexpr int32_t Block = 1024;
constexpr int32_t Blocks = 16;

// The registry with the test's gain plugin, as the engine's start-up would
// leave it with the built-ins; emptied at the end.
struct THostScope {
  THostScope() {
    EngineQVX::InitializeHost();
    EXPECT_TRUE(EngineQVX::RegisterPlugin(&CreateGain));
  }
  ~THostScope() { EngineQVX::DeinitializeHost(); }
};

// Sets the engine's processor count for one test and restores it.
struct TProcessors {
  explicit TProcessors(int32_t Count) { EngineTypes::ProcessorCount = Count; }
  ~TProcessors() { EngineTypes::ProcessorCount = Saved; }
  const int32_t Saved = EngineTypes::ProcessorCount;
};

template <class T>
T* AddOperator(TEngineTrack& Song) {
  auto Created = std::make_unique<T>(&Song);
  T* Op = Created.get();
  EXPECT_GE(Song.ModularManager->AddOperator(std::move(Created)), 0);
  return Op;
}

TEngineModularChannelOperator* AddChannelOperator(TEngineTrack& Song, int32_t Channel) {
  auto* Op = AddOperator<TEngineModularChannelOperator>(Song);
  Op->Channel = Song.PatternChannels[size_t(Channel)].get();
  Op->ChannelIndex = Channel;
  Op->ChannelKind = 0;
  return Op;
}

// A built-in effect chosen by unique ID, loaded from the registry.
TEngineModularInternalEffectOperator* AddBuiltIn(TEngineTrack& Song, int32_t UniqueID) {
  auto* Op = AddOperator<TEngineModularInternalEffectOperator>(Song);
  TQVXCreateFunction Create = EngineQVX::FindCreateFunction(UniqueID);
  EXPECT_NE(Create, nullptr);
  EXPECT_TRUE(Op->Plugin->LoadInternal(Create));
  return Op;
}

void Unlink(TEngineTrack& Song, TEngineModularOperator* Source, TEngineModularOperator* Target) {
  for (int32_t I = 0; I < Source->Outputs.GetCount(); ++I)
    if (Source->Outputs.Get(I)->Operator == Target && Source->Outputs.Get(I)->Connection != nullptr) {
      Song.ModularManager->RemoveOperator(Source->Outputs.Get(I)->Connection);
      return;
    }
  // A link made but not yet relinked carries its edge on the target's side.
  for (int32_t I = 0; I < Target->Inputs.GetCount(); ++I)
    if (Target->Inputs.Get(I)->Operator == Source && Target->Inputs.Get(I)->Connection != nullptr) {
      Song.ModularManager->RemoveOperator(Target->Inputs.Get(I)->Connection);
      return;
    }
  ADD_FAILURE() << "no such link";
}

// An own-format song with Channels channels; channel c starts a looped note
// of its own 16-bit sample on row c. The mixer's block gain and the global
// volume are exactly 1, so the render is the graph's final output.
std::unique_ptr<TEngineTrack> MakeSong(int32_t Channels) {
  auto Song = PlayerSongs::MakeSong(ettOXV, Channels, false);
  Song->MixingVolume = 128;
  for (int32_t C = 0; C < Channels; ++C) {
    PlayerSongs::TSampleSetup Setup;
    Setup.Length = 3000;
    Setup.Bits = 16;
    Setup.Loop = true;
    Setup.LoopStart = 100;
    Setup.LoopEnd = 3000;
    Setup.C5Speed = 8363 + 1500 * static_cast<uint32_t>(C);
    PlayerSongs::AddSample(*Song, C + 1, Setup);
    PlayerSongs::PutCell(*Song, 0, C, C, PlayerSongs::Cell(static_cast<uint8_t>(48 + 7 * C), static_cast<uint8_t>(C + 1)));
  }
  return Song;
}

struct TRender {
  std::vector<float> L, R;
};

// The song's first Blocks blocks through the track mixer (its float mix).
// As in the program, the mixer (which sizes the graph) exists before the
// song starts, so every plugin is reset after it was sized.
TRender Render(TEngineTrack& Song, int32_t Count = Blocks) {
  TEngineTrackMixer Mixer(&Song);
  Mixer.SetBufferLength(Block);
  Timelines::StartOnce(Song);
  TRender Out;
  for (int32_t B = 0; B < Count; ++B) {
    Mixer.RenderBlock(nullptr);
    Out.L.insert(Out.L.end(), Mixer.Buffers[0].begin(), Mixer.Buffers[0].begin() + Block);
    Out.R.insert(Out.R.end(), Mixer.Buffers[1].begin(), Mixer.Buffers[1].begin() + Block);
  }
  return Out;
}

// The plugin of Slot's kind with Slot's stored settings, called directly on
// Dry in the block lengths the graph used.
TRender ApplyDirectly(TEnginePlugin& Slot, TQVXCreateFunction Create, const TRender& Dry,
                      const std::vector<int32_t>& Lengths, int32_t Tempo) {
  TEnginePlugin Direct;
  EXPECT_TRUE(Direct.LoadInternal(Create));
  TQuvaStream State;
  Slot.SaveState(&State);
  State.Seek(0);
  Direct.LoadState(&State);
  // As in the graph: rate and block size first, then the reset before playing.
  Direct.Configure(44100, Block, 0, 0, 2);
  Direct.Reset(44100, Block, Tempo, 0, 2);
  TRender Wet = Dry, In = Dry;
  size_t At = 0;
  for (int32_t Length : Lengths) {
    if (At + size_t(Length) > Dry.L.size()) break;
    float* Inputs[2] = {In.L.data() + At, In.R.data() + At};
    float* Outputs[2] = {Wet.L.data() + At, Wet.R.data() + At};
    Direct.Process(Inputs, Outputs, Length, 44100, 1, Tempo, 0, 2);
    At += size_t(Length);
  }
  EXPECT_EQ(At, Dry.L.size());
  return Wet;
}

double Energy(const std::vector<float>& V) {
  double Sum = 0.0;
  for (float X : V) Sum += double(X) * X;
  return Sum;
}

// The song of one channel routed through the plugin ID into the final output.
struct TWetSong {
  std::unique_ptr<TEngineTrack> Song;
  TEngineModularInternalEffectOperator* Plugin = nullptr;
};
TWetSong MakeWetSong(int32_t ID) {
  TWetSong W{MakeSong(1)};
  auto* Channel = AddChannelOperator(*W.Song, 0);
  W.Plugin = AddBuiltIn(*W.Song, ID);
  if (W.Plugin->Plugin->ParameterCount > 0) W.Plugin->Plugin->SetParameter(0, 0.3f);
  EXPECT_TRUE(Channel->ConnectTo(W.Plugin) && W.Plugin->ConnectTo(W.Song->ModularManager->FinalOut));
  return W;
}

// Every registered plugin (the test's gain plugin, and the built-ins the
// engine's start-up registers) in turn.
TEST(PluginSong, AChannelThroughEachRegisteredPluginRendersAsThePluginOnTheDryMixAndSurvivesASave) {
  THostScope Host;
  // Dry: channel 0 straight into the final output.
  auto Dry = MakeSong(1);
  ASSERT_TRUE(AddChannelOperator(*Dry, 0)->ConnectTo(Dry->ModularManager->FinalOut));
  const TRender DryMix = Render(*Dry);
  ASSERT_GT(Energy(DryMix.L), 1.0);

  // The block lengths the graph hands a plugin in this place of this song
  // (ticks cut the mixer's blocks), recorded by the gain plugin.
  std::vector<int32_t> Lengths;
  {
    TWetSong Probe = MakeWetSong(GainID);
    ProcessedBlocks = &Lengths;
    Render(*Probe.Song);
    ProcessedBlocks = nullptr;
  }
  ASSERT_GT(Lengths.size(), size_t(Blocks));

  std::vector<int32_t> IDs;
  for (const auto& Item : EngineQVX::Registry()) IDs.push_back(Item->UniqueID);
  for (const int32_t ID : IDs) {
    SCOPED_TRACE(ID);
    const TQVXCreateFunction Create = EngineQVX::FindCreateFunction(ID);
    TWetSong Wet = MakeWetSong(ID);
    const TRender WetMix = Render(*Wet.Song);

    // The difference the plugin makes is what the plugin does to the dry mix.
    const TRender Direct = ApplyDirectly(*Wet.Plugin->Plugin, Create, DryMix, Lengths, Wet.Song->InitialTempo);
    double Difference = 0.0;
    for (size_t I = 0; I < DryMix.L.size(); ++I) {
      ASSERT_NEAR(WetMix.L[I] - DryMix.L[I], Direct.L[I] - DryMix.L[I], 1e-5f) << I;
      ASSERT_NEAR(WetMix.R[I] - DryMix.R[I], Direct.R[I] - DryMix.R[I], 1e-5f) << I;
      Difference += std::fabs(double(WetMix.L[I]) - DryMix.L[I]);
    }
    if (ID == GainID) {
      EXPECT_GT(Difference, 1.0);
    }

    // Saved in the own format and read back, the plugin comes back by its ID
    // with its settings, and the song renders the same.
    TQuvaStream File;
    ASSERT_TRUE(SaveOXVF(*Wet.Song, File));
    File.Seek(0);
    TEngineTrack Back;
    ASSERT_TRUE(LoadOXVF(Back, File));
    TEnginePlugin* Loaded = Back.ModularManager->FindPluginByNumber(Wet.Plugin->PluginNumber);
    ASSERT_NE(Loaded, nullptr);
    EXPECT_TRUE(Loaded->Loaded);
    EXPECT_EQ(Loaded->UniqueID, ID);
    for (int32_t P = 0; P < Loaded->ParameterCount; ++P)
      EXPECT_EQ(Loaded->GetParameter(P), Wet.Plugin->Plugin->GetParameter(P)) << P;
    const TRender Again = Render(Back);
    EXPECT_EQ(Again.L, WetMix.L);
    EXPECT_EQ(Again.R, WetMix.R);
  }
}

// A quiet song through the equalizer or the Bass Booster where their own
// coefficients would give an unstable filter: an equalizer at two octaves
// (its 16 kHz band), a Bass Booster at 100 % bandwidth, and one whose
// bandwidth a Zxx macro moves up to 100 % row by row. The sound stays finite,
// never reaches full scale, and dies away after the note is cut.
TEST(PluginSong, TheEqualizerAndTheBassBoosterStayBelowFullScaleWhereTheirFiltersWouldNotBeStable) {
  THostScope Host;
  struct TCase {
    const char* What;
    int32_t ID;
    std::vector<std::pair<int32_t, float>> Settings;
    bool Sweep;
  };
  const TCase Cases[] = {
      {"equalizer at two octaves", QVXFourCC("PAEQ"), {{0, 1.0f}, {3, 131072.0f / 2147483647.0f}}, false},
      {"bass booster at 100 % bandwidth", QVXFourCC("BABO"), {{1, 1.0f}}, false},
      {"bass booster swept to 100 % bandwidth", QVXFourCC("BABO"), {}, true},
  };
  constexpr int32_t CutRow = 40, Rows = 64, FramesPerRow = 882; // speed 1 at tempo 125
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    TWetSong W{MakeSong(1)};
    TEngineTrack& Song = *W.Song;
    Song.InitialSpeed = 1;
    Song.Samples[1]->Volume = 32; // a quiet note: an eighth of full volume
    W.Plugin = AddBuiltIn(Song, Case.ID);
    for (const auto& [Index, Value] : Case.Settings) W.Plugin->Plugin->SetParameter(Index, Value);
    ASSERT_TRUE(AddChannelOperator(Song, 0)->ConnectTo(W.Plugin) && W.Plugin->ConnectTo(Song.ModularManager->FinalOut));
    if (Case.Sweep) {
      // SF0 sets the bandwidth of the plugin after the channel; rows 0 to 31
      // move it from 25 % to 100 %.
      Song.MIDIConfiguration.SetMacro(TEngineMIDIConfiguration::mcParametered, "F0F081z");
      for (int32_t Row = 0; Row < 32; ++Row)
        PlayerSongs::PutCell(Song, 0, Row, 0,
                             PlayerSongs::Cell(Row == 0 ? 48 : 0, Row == 0 ? 1 : 0, fxMIDIMacro,
                                               uint16_t(32 + (95 * Row + 30) / 31)));
    }
    PlayerSongs::PutCell(Song, 0, CutRow, 0, PlayerSongs::Cell(TEnginePatternNote::NoteCut, 0));
    const TRender Out = Render(Song, Rows * FramesPerRow / Block);
    size_t FullScale = 0;
    float Peak = 0.0f, Tail = 0.0f;
    for (size_t I = 0; I < Out.L.size(); ++I)
      for (float X : {Out.L[I], Out.R[I]}) {
        ASSERT_TRUE(std::isfinite(X)) << I;
        if (std::fabs(X) >= 1.0f) ++FullScale;
        Peak = std::max(Peak, std::fabs(X));
        if (I >= size_t((CutRow + 8) * FramesPerRow)) Tail = std::max(Tail, std::fabs(X));
      }
    if (Case.Sweep) {
      EXPECT_EQ(W.Plugin->Plugin->GetParameter(1), 1.0f);
    }
    EXPECT_EQ(FullScale, 0u);
    EXPECT_GT(Peak, 0.05f);
    EXPECT_LT(Tail, 1e-3f);
  }
}

// Without the plugin in the registry the slot stays empty, passes the channel
// through, and the graph is written back exactly as it was read.
TEST(PluginSong, AnUnknownBuiltInKeepsItsIDAndStateForTheNextSave) {
  std::string Stored;
  {
    THostScope Host;
    auto Song = MakeSong(1);
    auto* Channel = AddChannelOperator(*Song, 0);
    auto* Plugin = AddBuiltIn(*Song, GainID);
    Plugin->Plugin->SetParameter(0, 0.3f);
    ASSERT_TRUE(Channel->ConnectTo(Plugin) && Plugin->ConnectTo(Song->ModularManager->FinalOut));
    TQuvaStream Graph;
    Song->ModularManager->SaveToStream(Graph);
    Stored = Graph.GetAsString();
  }
  auto Song = MakeSong(1);
  TQuvaStream Graph;
  Graph.SetAsString(Stored);
  Song->ModularManager->LoadFromStream(Graph);
  TEngineModularPluginOperator* Op = Song->ModularManager->FindPluginOperatorByNumber(0);
  ASSERT_NE(Op, nullptr);
  EXPECT_FALSE(Op->Plugin->Loaded);
  EXPECT_EQ(Op->Plugin->UniqueID, GainID);
  TQuvaStream Again;
  Song->ModularManager->SaveToStream(Again);
  EXPECT_EQ(Again.GetAsString(), Stored);
  // The channel passes through the empty slot.
  auto Direct = MakeSong(1);
  ASSERT_TRUE(AddChannelOperator(*Direct, 0)->ConnectTo(Direct->ModularManager->FinalOut));
  const TRender Through = Render(*Song);
  const TRender Reference = Render(*Direct);
  EXPECT_GT(Energy(Reference.L), 1.0);
  EXPECT_EQ(Through.L, Reference.L);
}

// In the XML form a built-in plugin's preset file is its chunk.
TEST(PluginSong, ABuiltInsPresetFileIsItsChunk) {
  TEngineModularManager M(nullptr, false);
  auto Created = std::make_unique<TEngineModularInternalEffectOperator>(nullptr);
  TEngineModularInternalEffectOperator* Op = Created.get();
  ASSERT_TRUE(Op->Plugin->LoadInternal(&CreateGain));
  Op->Plugin->SetParameter(0, 0.75f);
  ASSERT_GE(M.AddOperator(std::move(Created)), 0);
  TQuvaXMLTag Tag;
  TQuvaZIP Archive;
  M.SaveToXML(Tag, Archive);
  TQuvaStream Preset;
  ASSERT_TRUE(Archive.GetFile("data/pluginpresets/0 - .qvx", Preset));
  const float Value = 0.75f;
  const int32_t Length = 4;
  EXPECT_EQ(Preset.GetAsString(), std::string(reinterpret_cast<const char*>(&Length), 4) +
                                      std::string(reinterpret_cast<const char*>(&Value), 4));
}

// A VST slot's preset file is its FXB bank.
TEST(PluginSong, AVSTPluginsPresetFileIsItsBank) {
  TEngineModularManager M(nullptr, false);
  auto Created = std::make_unique<TEngineModularEffectOperator>(nullptr);
  TEngineModularEffectOperator* Op = Created.get();
  ASSERT_TRUE(Op->Plugin->LoadFromFile(std::string(OMBRI_VST_FIXTURE_DIR) + "/vst_fixture.so"));
  Op->Plugin->SetParameter(1, 0.625f);
  ASSERT_GE(M.AddOperator(std::move(Created)), 0);
  TQuvaXMLTag Tag;
  TQuvaZIP Archive;
  M.SaveToXML(Tag, Archive);
  TQuvaStream Preset, Bank;
  ASSERT_TRUE(Archive.GetFile("data/pluginpresets/0 - vst_fixture.fxb", Preset));
  Op->Plugin->VST->SaveFXB(&Bank);
  EXPECT_EQ(Preset.GetAsString(), Bank.GetAsString());
  // The fixture's three programs of four parameters, each 56 + 16 bytes after the header.
  ASSERT_EQ(Preset.GetSize(), 156 + 3 * 72);
  EXPECT_EQ(Preset.GetAsString().substr(8, 4), "FxBk");
}

uint32_t BE32(const std::string& S, size_t At) {
  return uint32_t(uint8_t(S[At])) << 24 | uint32_t(uint8_t(S[At + 1])) << 16 | uint32_t(uint8_t(S[At + 2])) << 8 |
         uint8_t(S[At + 3]);
}

// Gives a plugin an FXB bank as the VST 2.4 bank format lays it out: a bank
// chunk, or every program's parameters. False when the bank is not one for
// this plugin or not whole.
bool LoadFXB(TEngineVST& Host, const std::string& Bank) {
  if (Bank.size() < 156 || Bank.compare(0, 4, "CcnK") != 0 || BE32(Bank, 4) != Bank.size() - 8 ||
      int32_t(BE32(Bank, 16)) != Host.Effect->uniqueID)
    return false;
  if (Bank.compare(8, 4, "FBCh") == 0) {
    if (Bank.size() < 160 || BE32(Bank, 156) != Bank.size() - 160) return false;
    Host.SetChunk(Bank.data() + 160, int32_t(Bank.size() - 160), false);
    return true;
  }
  if (Bank.compare(8, 4, "FxBk") != 0) return false;
  size_t At = 156;
  for (uint32_t P = 0; P < BE32(Bank, 24); ++P) {
    if (Bank.size() < At + 56 || Bank.compare(At, 4, "CcnK") != 0 || Bank.compare(At + 8, 4, "FxCk") != 0) return false;
    const uint32_t Params = BE32(Bank, At + 24);
    if (Bank.size() < At + 56 + 4 * size_t(Params)) return false;
    Host.SetProgram(int32_t(P));
    for (uint32_t I = 0; I < Params; ++I) Host.SetParameter(int32_t(I), std::bit_cast<float>(BE32(Bank, At + 56 + 4 * I)));
    At += 56 + 4 * size_t(Params);
  }
  Host.SetProgram(0);
  return At == Bank.size();
}

// A song routed through two real plugins, MVerb (parameters in its bank) and a
// Dragonfly reverb (a bank chunk), with every parameter changed, saved in the
// XML form. The program reads that form nowhere, so the archive's preset files
// are given to fresh instances of the same plugins in the same routing, as
// any host that reads FXB banks would: they bring back every parameter and the
// same render, bit for bit (both plugins render the same from the same state;
// the Dragonfly plate and room reverbs do not, so they are not used here).
TEST(PluginSong, ASongThroughDebianVSTPluginsKeepsTheirStateInItsXMLForm) {
  const std::string Paths[] = {"/usr/lib/vst/MVerb-vst.so", "/usr/lib/lxvst/DragonflyHallReverb-vst.so"};
  OMBRI_REQUIRE_ORACLE(TestSupport::HaveOracle(
      std::filesystem::exists(Paths[0]) && std::filesystem::exists(Paths[1]),
      "MVerb (dpf-plugins-vst) or the Dragonfly hall reverb (dragonfly-reverb-vst) is not installed"));
  struct TRouted {
    std::unique_ptr<TEngineTrack> Song;
    std::vector<TEngineModularEffectOperator*> Plugins;
  };
  auto Route = [&] {
    TRouted R;
    R.Song = MakeSong(1);
    TEngineModularOperator* Last = AddChannelOperator(*R.Song, 0);
    for (const std::string& Path : Paths) {
      auto* Op = AddOperator<TEngineModularEffectOperator>(*R.Song);
      EXPECT_TRUE(Op->Plugin->LoadFromFile(Path));
      EXPECT_TRUE(Last->ConnectTo(Op));
      R.Plugins.push_back(Op);
      Last = Op;
    }
    EXPECT_TRUE(Last->ConnectTo(R.Song->ModularManager->FinalOut));
    return R;
  };

  TRouted Original = Route();
  ASSERT_EQ(Original.Plugins[0]->Plugin->Kind, TEnginePlugin::KindVST);
  ASSERT_FALSE(Original.Plugins[0]->Plugin->VST->UsesProgramChunks());
  ASSERT_TRUE(Original.Plugins[1]->Plugin->VST->UsesProgramChunks());
  std::vector<std::vector<float>> Values;
  for (auto* Op : Original.Plugins) {
    TEnginePlugin& Slot = *Op->Plugin;
    Values.emplace_back();
    for (int32_t P = 0; P < Slot.ParameterCount; ++P) {
      const float Default = Slot.GetParameter(P);
      Slot.SetParameter(P, Default > 0.6f ? Default - 0.35f : Default + 0.35f);
      Values.back().push_back(Slot.GetParameter(P));
    }
  }
  const TRender Before = Render(*Original.Song);
  ASSERT_GT(Energy(Before.L), 1.0);

  TQuvaStream File;
  ASSERT_TRUE(SaveOXVXML(*Original.Song, File));
  File.Seek(0);
  TQuvaZIP Archive;
  ASSERT_TRUE(Archive.LoadFromStream(File));
  TQuvaStream XML;
  ASSERT_TRUE(Archive.GetFile("data/modular.xml", XML));
  // The preset files the plugin operators name, in graph order.
  std::vector<std::string> Presets;
  const std::string Text = XML.GetAsString();
  const std::regex Named("pluginfile=\"([^\"]+)\" presetfile=\"([^\"]+)\"");
  for (auto It = std::sregex_iterator(Text.begin(), Text.end(), Named); It != std::sregex_iterator(); ++It)
    Presets.push_back((*It)[2]);
  ASSERT_EQ(Presets, (std::vector<std::string>{"data/pluginpresets/0 - MVerb-vst.fxb",
                                                "data/pluginpresets/1 - DragonflyHallReverb-vst.fxb"}));

  TRouted Restored = Route();
  for (size_t I = 0; I < Presets.size(); ++I) {
    SCOPED_TRACE(Presets[I]);
    TQuvaStream Bank;
    ASSERT_TRUE(Archive.GetFile(Presets[I], Bank));
    TEnginePlugin& Slot = *Restored.Plugins[I]->Plugin;
    for (int32_t P = 0; P < Slot.ParameterCount; ++P) ASSERT_NE(Slot.GetParameter(P), Values[I][size_t(P)]) << P;
    ASSERT_TRUE(LoadFXB(*Slot.VST, Bank.GetAsString()));
    for (int32_t P = 0; P < Slot.ParameterCount; ++P) EXPECT_EQ(Slot.GetParameter(P), Values[I][size_t(P)]) << P;
  }
  const TRender After = Render(*Restored.Song);
  EXPECT_EQ(After.L, Before.L);
  EXPECT_EQ(After.R, Before.R);
}

// Eight channels, each through its own plugin into the final output: with
// graph process threads every branch lands on its own thread and the mix is
// summed in link order, so the render is bit for bit the one-thread render,
// and the same on every run.
TEST(PluginSong, ProcessThreadsRenderTheSameBitsAsOneThread) {
  THostScope Host;
  auto Build = [](int32_t Processors) {
    TProcessors Count(Processors);
    auto Song = MakeSong(8);
    TEngineModularManager& G = *Song->ModularManager;
    Unlink(*Song, G.Master, G.FinalOut);
    for (int32_t C = 0; C < 8; ++C) {
      auto* Plugin = AddBuiltIn(*Song, GainID);
      Plugin->Plugin->SetParameter(0, 0.2f + 0.1f * float(C));
      EXPECT_TRUE(AddChannelOperator(*Song, C)->ConnectTo(Plugin) && Plugin->ConnectTo(G.FinalOut));
    }
    return Song;
  };
  auto One = Build(1);
  const TRender Reference = Render(*One);
  ASSERT_GT(Energy(Reference.L), 1.0);
  EXPECT_EQ(One->ModularManager->FinalOut->Threads.GetCount(), 0);
  for (int32_t Run = 0; Run < 2; ++Run) {
    auto Eight = Build(8);
    const TRender Threaded = [&] {
      TProcessors Count(8);
      return Render(*Eight);
    }();
    EXPECT_EQ(Eight->ModularManager->FinalOut->Threads.GetCount(), 7);
    EXPECT_EQ(Threaded.L, Reference.L);
    EXPECT_EQ(Threaded.R, Reference.R);
  }
}

} // namespace

}  // namespace PluginSongTest
