// Reader of MadTracker 2 modules (MT2): the "VST2" plugin list and the routing graph built from it.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/EngineFunctionsText.h"
#include "foundation/EngineUtils.h"
#include "foundation/QuvaByteCursor.h"
#include "playback/EngineChannel.h"
#include "playback/EngineTrackMixer.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularLayout.h"
#include "plugins/EngineModularManager.h"
#include "plugins/EnginePlugin.h"
#include "plugins/EnginePluginList.h"
#include "plugins/EngineVST.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatMT2.h"

namespace {

using QuvaBytes::GetLE32;
using namespace EngineFormatMT2;

constexpr int32_t RecordSize = 128;
constexpr int32_t SkippedAfterState = 64;

// The names a record's library is looked up by (the plugin folders and the
// plugin cache only; a Windows name also as ".so").
std::vector<std::string> LibraryNames(const TPluginRecord& Record) {
  return {Record.LibraryName, Record.LibraryName + ".dll"};
}

// The plugin slot of one record. A library found among the plugin folders is
// loaded, configured for the song and given the stored chunk or parameter
// values; otherwise the slot keeps the library name and the state bytes
// exactly as stored.
void FillSlot(TEnginePlugin& Plugin, const TPluginRecord& Record, const std::string& Path, TEngineTrack& Song) {
  if (!Path.empty() && Plugin.LoadFromFile(Path)) {
    Plugin.WetDryRatio = 0.0f;
    Plugin.Configure(Song.MixingRate, Song.MixerBlockSize, Song.InitialTempo, Song.InitialTempoFraction,
                     Song.Mixer != nullptr ? Song.Mixer->OutputChannels : 2);
    if (Plugin.Kind != TEnginePlugin::KindVST) return;
    TQuvaStream State;
    State.SetAsString(Record.State);
    if (Record.Chunk) {
      Plugin.VST->SetChunkFromStream(&State);
    } else {
      for (uint32_t J = 0; J < Record.ParameterCount && 4 * size_t(J) + 4 <= Record.State.size(); ++J) {
        float Value = 0.0f;
        std::memcpy(&Value, Record.State.data() + 4 * size_t(J), 4);
        Plugin.VST->SetParameter(int32_t(J), Value);
      }
    }
    return;
  }
  Plugin.FileName = Record.LibraryName;
  Plugin.DisplayName = Record.LibraryName;
  Plugin.WetDryRatio = 0.0f;
  Plugin.ParameterCount = Record.Chunk ? 0 : int32_t(Record.ParameterCount);
  TQuvaStream State;
  State.SetAsString(Record.State);
  Plugin.SetStateFromStream(&State);
}

TEngineModularPluginOperator* PluginOperator(TEngineModularManager& Graph, int32_t Number) {
  return Number < 0 ? nullptr : Graph.FindPluginOperatorByNumber(Number);
}

} // namespace

bool EngineFormatMT2::ReadPluginList(TQuvaByteCursor& Cursor, std::vector<TPluginRecord>& Plugins) {
  const uint32_t Count = Cursor.LE32();
  if (Cursor.Short()) return false;
  Plugins.clear();
  // Each record takes at least its fixed bytes: a count beyond them is a short read.
  if (int64_t(Count) * (RecordSize + SkippedAfterState) > Cursor.Left()) return false;
  Plugins.resize(Count);
  for (TPluginRecord& Plugin : Plugins) {
    uint8_t Record[RecordSize];
    if (!Cursor.Read(Record, RecordSize)) return false;
    Plugin.LibraryName = EngineFunctions::TrimRight(
        EngineFunctions::CutAtNull(std::string(reinterpret_cast<const char*>(Record), 64)));
    Plugin.Chunk = Record[104] != 0;
    Plugin.Output = Record[105];
    const uint32_t StateSize = GetLE32(Record + 124);
    const uint64_t Bytes = Plugin.Chunk ? uint64_t(StateSize) : uint64_t(StateSize) * 4;
    // The size is checked against what is left before anything is allocated.
    if (Bytes > uint64_t(Cursor.Left())) return false;
    Plugin.ParameterCount = Plugin.Chunk ? 0 : StateSize;
    Plugin.State.resize(size_t(Bytes));
    Cursor.Read(Plugin.State.data(), int64_t(Bytes));
    if (!Cursor.Skip(SkippedAfterState)) return false;
  }
  return true;
}

void EngineFormatMT2::BuildRouting(TEngineTrack& Song, const std::vector<TPluginRecord>& Plugins) {
  if (!Song.ModularManager) return;
  TEngineModularManager& Graph = *Song.ModularManager;
  std::array<int32_t, 256> Latest;
  Latest.fill(-1);
  int32_t Beyond = -1;
  // A file naming more plugins than a song has slots gets no more: each costs
  // what its library takes.
  if (Plugins.size() > size_t(TEngineModularManager::MaxStoredPlugins)) {
    EngineUtils::Log("MT2: " + std::to_string(Plugins.size() - TEngineModularManager::MaxStoredPlugins) +
                     " plugins beyond the song's " + std::to_string(TEngineModularManager::MaxStoredPlugins) +
                     " plugin slots dropped");
    Song.NoteLeftOut(int64_t(Plugins.size()) - TEngineModularManager::MaxStoredPlugins, "plugin",
                     "beyond the song's " + std::to_string(TEngineModularManager::MaxStoredPlugins) + " plugin slots");
  }
  for (size_t B = 0; B < Plugins.size() && B < size_t(TEngineModularManager::MaxStoredPlugins); ++B) {
    const TPluginRecord& Record = Plugins[B];
    const int32_t Number = int32_t(B);
    // A probe load tells an instrument from an effect; an unloaded plugin is
    // an effect.
    const std::string Path =
        Song.LoadPlugins ? EnginePlugin::FindPluginFile(LibraryNames(Record)) : std::string();
    bool Instrument = false;
    if (!Path.empty()) {
      TEnginePlugin Probe;
      Instrument = Probe.LoadFromFile(Path) && Probe.IsInstrument;
    }
    std::unique_ptr<TEngineModularPluginOperator> Created;
    if (Instrument) Created = std::make_unique<TEngineModularInstrumentOperator>(&Song);
    else Created = std::make_unique<TEngineModularEffectOperator>(&Song);
    TEngineModularPluginOperator* Operator = Created.get();
    if (Graph.AddOperator(std::move(Created)) < 0) break;
    FillSlot(*Operator->Plugin, Record, Path, Song);
    Operator->PluginNumber = Number;
    Operator->Plugin->PluginNumber = Number;
    Operator->ShowNumber = true;

    const int32_t Output = Record.Output;
    if (Output >= Song.ChannelCount) {
      if (Latest[size_t(Output)] == -1) {
        TEngineModularConnectionOperator* Default = Graph.FindOperatorOf<TEngineModularConnectionOperator>(
            [&Graph](const TEngineModularConnectionOperator& Edge) {
              return Edge.GetSource() == Graph.Master && Edge.GetTarget() == Graph.FinalOut;
            });
        if (Default) Graph.RemoveOperator(Default);
        Operator->ConnectTo(Graph.FinalOut);
      } else {
        TEngineModularPluginOperator* Previous = PluginOperator(Graph, Latest[size_t(Output)]);
        Operator->ConnectTo(Previous ? static_cast<TEngineModularOperator*>(Previous) : Graph.Master);
      }
      Beyond = Number;
    } else {
      TEngineModularPluginOperator* Previous = PluginOperator(Graph, Latest[size_t(Output)]);
      Operator->ConnectTo(Previous ? static_cast<TEngineModularOperator*>(Previous) : Graph.Master);
    }
    Latest[size_t(Output)] = Number;
    Operator->State = EngineModular::StateOn;
  }
  if (Beyond >= 0) {
    TEngineModularPluginOperator* Last = PluginOperator(Graph, Beyond);
    Graph.Master->ConnectTo(Last ? static_cast<TEngineModularOperator*>(Last) : Graph.FinalOut);
  }
  for (int32_t Channel = 0; Channel < Song.ChannelCount && Channel < 256; ++Channel) {
    TEngineModularPluginOperator* Target = PluginOperator(Graph, Latest[size_t(Channel)]);
    if (!Target) continue;
    auto Created = std::make_unique<TEngineModularChannelOperator>(&Song);
    TEngineModularChannelOperator* Operator = Created.get();
    Operator->Channel = Song.PatternChannels[size_t(Channel)].get();
    Operator->ChannelIndex = Channel;
    Operator->ChannelKind = 0;
    if (Graph.AddOperator(std::move(Created)) >= 0) Operator->ConnectTo(Target);
  }

  Graph.FinalOut->X = Graph.FinalOut->Y = 0.0f;
  Graph.Master->X = Graph.Master->Y = 0.0f;
  auto Created = std::make_unique<TEngineModularMIDIOutDeviceOperator>(&Song);
  TEngineModularMIDIOutDeviceOperator* Device = Created.get();
  if (Graph.AddOperator(std::move(Created)) < 0) Device = nullptr;
  if (Device) Graph.Master->ConnectTo(Device);
  EngineModularLayout::LayOut(Graph, Device, true);
}
