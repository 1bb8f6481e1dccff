// The plugins of XM and IT files: the mix-plugin blobs of the extension chunks turned into routing-graph operators after a load, and written back from the graph before a save.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/EngineFunctionsText.h"
#include "foundation/EngineUtils.h"
#include "foundation/QuvaStream.h"
#include "playback/EngineTrackMixer.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularLayout.h"
#include "plugins/EngineModularManager.h"
#include "plugins/EnginePlugin.h"
#include "plugins/EnginePluginList.h"
#include "plugins/EngineVST.h"
#include "song/EngineTrack.h"

namespace {

constexpr int32_t HeaderSize = 128;
constexpr int32_t NameAt = 32, NameSize = 32;
constexpr int32_t LibraryAt = 64, LibrarySize = 64;
constexpr int32_t FlagsAt = 8, RoutingAt = 12;
constexpr uint32_t FlagMasterEffect = 1, FlagBypassed = 2;

uint32_t GetLE32(const uint8_t* P) { return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24; }
void PutLE32(uint8_t* P, uint32_t V) {
  for (int I = 0; I < 4; ++I) P[I] = uint8_t(V >> (8 * I));
}

std::string Field(const uint8_t* Header, int32_t At, int32_t Size) {
  return EngineFunctions::TrimRight(
      EngineFunctions::CutAtNull(std::string(reinterpret_cast<const char*>(Header + At), size_t(Size))));
}

// What one blob holds. False for a blob too short for its header and data
// length, or one made for another plugin system.
struct TBlob {
  uint8_t Header[HeaderSize]{};
  TQuvaStream Data;
  int32_t DataLength = 0;
  float DryWet = 0.0f;
  std::string Library, Name;
};

bool ReadBlob(TQuvaStream& Stream, TBlob& Blob) {
  Stream.Seek(0);
  if (Stream.Read(Blob.Header, HeaderSize) != HeaderSize) return false;
  uint8_t Length[4];
  if (Stream.Read(Length, 4) != 4) return false;
  if (std::memcmp(Blob.Header, "Buzz", 4) == 0 || std::memcmp(Blob.Header, "DXMO", 4) == 0) return false;
  // The data length is bounded by the bytes the blob holds.
  const int64_t Left = int64_t(Stream.GetSize()) - Stream.GetPosition();
  Blob.DataLength = int32_t(std::min<int64_t>(GetLE32(Length), Left));
  if (Blob.DataLength > 0) {
    std::vector<uint8_t> Bytes(size_t(Blob.DataLength));
    Stream.Read(Bytes.data(), Blob.DataLength);
    Blob.Data.Write(Bytes.data(), Blob.DataLength);
  }
  uint8_t Extra[8];
  if (Stream.Read(Extra, 8) == 8 && std::memcmp(Extra + 4, "DWRT", 4) == 0) {
    uint8_t Ratio[4];
    if (Stream.Read(Ratio, 4) == 4) Blob.DryWet = std::bit_cast<float>(GetLE32(Ratio));
  }
  Blob.Library = Field(Blob.Header, LibraryAt, LibrarySize);
  Blob.Name = Field(Blob.Header, NameAt, NameSize);
  return true;
}

// Loads the blob's plugin into Plugin. The library is looked up by its bare
// name only, in the plugin folders and through the plugin cache (a Windows
// ".dll" name also as ".so"), first by the library field, then by the name
// field. A plugin that is not found keeps the library name and the state data.
bool CreatePluginFromBlob(TEngineTrack& Song, TQuvaStream& Stream, TEnginePlugin& Plugin, TBlob& Blob) {
  if (!ReadBlob(Stream, Blob)) return false;
  std::string Path;
  if (Song.LoadPlugins) {
    std::vector<std::string> Names;
    for (const std::string* Name : {&Blob.Library, &Blob.Name})
      if (!Name->empty()) Names.insert(Names.end(), {*Name, *Name + ".dll"});
    Path = EnginePlugin::FindPluginFile(Names);
  }
  Plugin.WetDryRatio = Blob.DryWet;
  if (!Path.empty() && Plugin.LoadFromFile(Path)) {
    Plugin.WetDryRatio = Blob.DryWet;
    Plugin.Configure(Song.MixingRate, Song.MixerBlockSize, Song.InitialTempo, Song.InitialTempoFraction,
                     Song.Mixer != nullptr ? Song.Mixer->OutputChannels : 2);
  } else {
    Plugin.FileName = Blob.Library;
    Plugin.DisplayName = Blob.Library;
  }
  if (Blob.DataLength > 0) {
    Blob.Data.Seek(0);
    Plugin.SetStateFromStream(&Blob.Data);
  }
  return true;
}

bool IsPluginKind(const TEngineModularOperator* Operator) {
  return dynamic_cast<const TEngineModularPluginOperator*>(Operator) != nullptr &&
         dynamic_cast<const TEngineModularMIDIOutDeviceOperator*>(Operator) == nullptr;
}

// The plugin operators that feed FinalOut, directly or not, in the order a
// depth-first walk along the input links meets them; at most 100.
std::vector<TEngineModularPluginOperator*> CollectPluginOperators(TEngineModularManager& Graph) {
  std::vector<TEngineModularPluginOperator*> List;
  std::set<const TEngineModularOperator*> Visited;
  std::vector<std::pair<TEngineModularOperator*, int32_t>> Stack;
  if (Graph.FinalOut && Visited.insert(Graph.FinalOut).second) Stack.push_back({Graph.FinalOut, 0});
  while (!Stack.empty()) {
    auto& [Operator, Link] = Stack.back();
    if (Link >= Operator->Inputs.GetCount()) {
      Stack.pop_back();
      continue;
    }
    const TEngineModularOperatorConnection* Entry = Operator->Inputs.Get(Link++);
    TEngineModularOperator* Source = Entry ? Entry->Operator : nullptr;
    if (!Source || Visited.count(Source)) continue;
    if (IsPluginKind(Source) && List.size() < size_t(TEngineTrack::PluginBlobCount))
      List.push_back(static_cast<TEngineModularPluginOperator*>(Source));
    Visited.insert(Source);
    Stack.push_back({Source, 0});
  }
  return List;
}

// The first plugin-kind operator that Operator links to, or nil.
TEngineModularOperator* FirstPluginTarget(const TEngineModularOperator* Operator) {
  for (int32_t L = 0; L < Operator->Outputs.GetCount(); ++L) {
    const TEngineModularOperatorConnection* Entry = Operator->Outputs.Get(L);
    if (Entry && IsPluginKind(Entry->Operator)) return Entry->Operator;
  }
  return nullptr;
}

int32_t PositionIn(const std::vector<TEngineModularPluginOperator*>& List, const TEngineModularOperator* Operator) {
  const auto At = std::find(List.begin(), List.end(), Operator);
  return At == List.end() ? -1 : int32_t(At - List.begin());
}

void Write(TQuvaStream& Stream, const void* Bytes, int32_t Count, bool& Whole) {
  if (Whole && Count > 0) Whole = Stream.Write(Bytes, Count) == Count;
}

// Writes the blob of a loaded VST plugin; false, with the blob untouched,
// for any other plugin.
bool SavePluginBlob(TQuvaStream& Blob, uint32_t InputFlags, uint32_t Routing, TEnginePlugin& Plugin) {
  if (!Plugin.Loaded || Plugin.Kind != TEnginePlugin::KindVST || !Plugin.VST || !Plugin.VST->Effect) return false;
  const VST::AEffect& Effect = *Plugin.VST->Effect;
  uint8_t Header[HeaderSize]{};
  PutLE32(Header, uint32_t(Effect.magic));
  PutLE32(Header + 4, uint32_t(Effect.uniqueID));
  PutLE32(Header + FlagsAt, InputFlags);
  PutLE32(Header + RoutingAt, Routing);
  // The library field names the file the plugin was loaded from, so that the
  // song finds it again; the name field holds the plugin's own name. A longer
  // text is cut without a closing zero.
  const std::string Name = EngineUtils::ChangeFileExt(Plugin.DisplayName, "");
  std::string Library = EngineUtils::ChangeFileExt(EngineUtils::ExtractFileName(Plugin.FileName), "");
  if (Library.empty()) Library = Name;
  std::memcpy(Header + NameAt, Name.data(), std::min<size_t>(Name.size(), NameSize));
  std::memcpy(Header + LibraryAt, Library.data(), std::min<size_t>(Library.size(), LibrarySize));

  TQuvaStream Data;
  if (Plugin.VST->UsesProgramChunks()) {
    Data.Write("NvEf", 4);
    Plugin.VST->SaveChunkToStream(&Data);
  } else {
    Data.WriteDWord(0);
    for (int32_t I = 0; I < Effect.numParams; ++I) Data.WriteDWord(std::bit_cast<uint32_t>(Plugin.VST->GetParameter(I)));
  }
  Blob.Clear();
  bool Whole = true;
  uint8_t Length[4];
  PutLE32(Length, uint32_t(Data.GetSize()));
  Write(Blob, Header, HeaderSize, Whole);
  Write(Blob, Length, 4, Whole);
  Write(Blob, Data.GetData(), Data.GetSize(), Whole);
  uint8_t Extra[12];
  PutLE32(Extra, 8);
  std::memcpy(Extra + 4, "DWRT", 4);
  PutLE32(Extra + 8, std::bit_cast<uint32_t>(Plugin.WetDryRatio));
  Write(Blob, Extra, 12, Whole);
  if (!Whole) Blob.Clear();
  return Whole;
}

// A kept blob for a plugin that is not written anew (its library was not
// found): the blob among Old that the plugin was loaded from, with its
// routing set for the new slot; empty when there is none. That blob names the
// plugin's library and holds its state data (a plugin whose state came with
// the song's graph record instead holds none of its own); the blob of the
// plugin's own number is preferred.
void KeepBlob(std::array<TQuvaStream, TEngineTrack::PluginBlobCount>& Old, TQuvaStream& Target, uint32_t InputFlags,
              uint32_t Routing, const TEngineModularPluginOperator& Operator) {
  Target.Clear();
  const TEnginePlugin& Plugin = *Operator.Plugin;
  if (Plugin.Loaded) return;
  std::vector<int32_t> Order;
  if (Operator.PluginNumber >= 0 && Operator.PluginNumber < TEngineTrack::PluginBlobCount)
    Order.push_back(Operator.PluginNumber);
  for (int32_t I = 0; I < TEngineTrack::PluginBlobCount; ++I) Order.push_back(I);
  for (const int32_t I : Order) {
    TQuvaStream& Candidate = Old[size_t(I)];
    if (Candidate.GetSize() == 0) continue;
    TBlob Blob;
    if (!ReadBlob(Candidate, Blob) || Blob.Library != Plugin.FileName) continue;
    const int32_t Size = Plugin.RawState.GetSize();
    if (Size > 0 && (Size != Blob.DataLength || std::memcmp(Plugin.RawState.GetData(), Blob.Data.GetData(), size_t(Size)) != 0))
      continue;
    std::vector<uint8_t> Bytes(Candidate.GetData(), Candidate.GetData() + Candidate.GetSize());
    // The other input-flag bits are kept as they came.
    PutLE32(Bytes.data() + FlagsAt, (GetLE32(Bytes.data() + FlagsAt) & ~(FlagMasterEffect | FlagBypassed)) | InputFlags);
    PutLE32(Bytes.data() + RoutingAt, Routing);
    Target.Write(Bytes.data(), int32_t(Bytes.size()));
    return;
  }
}

} // namespace

void TEngineTrack::CreatePluginsFromBlobs() {
  if (!ModularManager) return;
  TEngineModularManager& Graph = *ModularManager;
  std::array<int32_t, PluginBlobCount> Routing, Mark;
  Routing.fill(-1);
  Mark.fill(-1);

  for (int32_t B = 0; B < PluginBlobCount; ++B) {
    TQuvaStream& Stream = PluginBlobs[size_t(B)];
    if (Stream.GetSize() == 0) continue;
    TBlob Blob;
    bool Instrument = false;
    {
      TEngineModularPluginOperator Probe(this);
      if (!CreatePluginFromBlob(*this, Stream, *Probe.Plugin, Blob)) continue;
      Instrument = Probe.Plugin->Loaded && Probe.Plugin->IsInstrument;
    }
    std::unique_ptr<TEngineModularPluginOperator> Created;
    if (Instrument) Created = std::make_unique<TEngineModularInstrumentOperator>(this);
    else Created = std::make_unique<TEngineModularEffectOperator>(this);
    TEngineModularPluginOperator* Operator = Created.get();
    if (Graph.AddOperator(std::move(Created)) < 0) break;
    TBlob Again;
    CreatePluginFromBlob(*this, Stream, *Operator->Plugin, Again);
    Operator->PluginNumber = B;
    Operator->Plugin->PluginNumber = B;
    Operator->ShowNumber = true;
    const uint32_t Flags = GetLE32(Blob.Header + FlagsAt);
    Operator->State = (Flags & FlagBypassed) ? EngineModular::StateMute : EngineModular::StateOn;
    Routing[size_t(B)] = int32_t(GetLE32(Blob.Header + RoutingAt) & 0x7F);
    if (Flags & FlagMasterEffect) Routing[size_t(B)] = -(Routing[size_t(B)] + 1);
  }

  auto Numbered = [&Graph](int32_t Number) -> TEngineModularOperator* {
    return Number >= 0 && Number < PluginBlobCount ? Graph.FindPluginOperatorByNumber(Number) : nullptr;
  };
  // Every plugin that a master effect feeds, directly or along a chain, lies
  // downstream of Master: its chain ends at FinalOut, since a link back to
  // Master would close a cycle. Marked before any link is made, so that the
  // order of the slots does not matter.
  for (int32_t B = 0; B < PluginBlobCount; ++B) {
    if (Routing[size_t(B)] >= 0 || !Numbered(B)) continue;
    int32_t Next = -Routing[size_t(B)] - 1;
    while (Next >= 1 && Next <= 99 && Mark[size_t(Next)] < 0) {
      Mark[size_t(Next)] = 1;
      Next = Routing[size_t(Next)];
    }
  }
  bool MasterLinkRemoved = false;
  for (int32_t B = 0; B < PluginBlobCount; ++B) {
    TEngineModularOperator* Plugin = Numbered(B);
    if (!Plugin) continue;
    const int32_t R = Routing[size_t(B)];
    if (R < 0) {
      if (!MasterLinkRemoved) {
        MasterLinkRemoved = true;
        TEngineModularConnectionOperator* Default = Graph.FindOperatorOf<TEngineModularConnectionOperator>(
            [&Graph](const TEngineModularConnectionOperator& Edge) {
              return Edge.GetSource() == Graph.Master && Edge.GetTarget() == Graph.FinalOut;
            });
        if (Default) Graph.RemoveOperator(Default);
      }
      Graph.Master->ConnectTo(Plugin);
      const int32_t Output = -R - 1;
      if (Output >= 1 && Output <= 99) {
        if (TEngineModularOperator* Target = Numbered(Output)) Plugin->ConnectTo(Target);
      } else {
        Plugin->ConnectTo(Graph.FinalOut);
      }
    } else if (R == 0) {
      Plugin->ConnectTo(Mark[size_t(B)] >= 0 ? static_cast<TEngineModularOperator*>(Graph.FinalOut) : Graph.Master);
    } else if (R <= 99) {
      TEngineModularOperator* Target = Numbered(R);
      Plugin->ConnectTo(Target ? Target : (Mark[size_t(B)] >= 0 ? static_cast<TEngineModularOperator*>(Graph.FinalOut) : Graph.Master));
    }
  }

  for (int32_t C = 0; C < ChannelCount && size_t(C) < ChannelSettings.size() && size_t(C) < PatternChannels.size(); ++C) {
    const int32_t Mix = ChannelSettings[size_t(C)].MixPlugin;
    if (Mix < 1 || Mix > PluginBlobCount) continue;
    TEngineModularOperator* Target = Numbered(Mix - 1);
    if (!Target) continue;
    auto Created = std::make_unique<TEngineModularChannelOperator>(this);
    TEngineModularChannelOperator* Operator = Created.get();
    Operator->Channel = PatternChannels[size_t(C)].get();
    Operator->ChannelIndex = C;
    Operator->ChannelKind = 0;
    if (Graph.AddOperator(std::move(Created)) >= 0) Operator->ConnectTo(Target);
  }

  Graph.FinalOut->X = Graph.FinalOut->Y = 0.0f;
  Graph.Master->X = Graph.Master->Y = 0.0f;
  auto Created = std::make_unique<TEngineModularMIDIOutDeviceOperator>(this);
  TEngineModularMIDIOutDeviceOperator* Device = Created.get();
  if (Graph.AddOperator(std::move(Created)) < 0) Device = nullptr;
  if (Device) Graph.Master->ConnectTo(Device);
  EngineModularLayout::LayOut(Graph, Device, false);
}

void TEngineTrack::SavePluginBlobs() {
  BlobPluginOperators.fill(nullptr);
  if (!ModularManager) return;
  TEngineModularManager& Graph = *ModularManager;
  std::vector<TEngineModularPluginOperator*> List = CollectPluginOperators(Graph);

  // Every plugin before the plugins it feeds.
  const int32_t Count = int32_t(List.size());
  for (int32_t I = 0, Steps = 0; I < std::min(Count, PluginBlobCount - 1) && Steps <= 99 * 99; ++Steps) {
    const TEngineModularOperator* Target = FirstPluginTarget(List[size_t(I)]);
    const int32_t T = Target ? PositionIn(List, Target) : -1;
    if (T >= 0 && I > T) {
      std::swap(List[size_t(I)], List[size_t(T)]);
      I = 0;
    } else {
      ++I;
    }
  }
  std::copy(List.begin(), List.end(), BlobPluginOperators.begin());

  // Slots whose plugin is not written anew get the blob it was loaded from;
  // every other slot is emptied, so that no kept blob describes a plugin the
  // graph no longer numbers there.
  std::array<TQuvaStream, PluginBlobCount> Old;
  for (int32_t I = 0; I < PluginBlobCount; ++I) {
    Old[size_t(I)].Assign(PluginBlobs[size_t(I)]);
    PluginBlobs[size_t(I)].Clear();
  }
  for (int32_t I = 0; I < Count; ++I) {
    TEngineModularPluginOperator* Plugin = List[size_t(I)];
    uint32_t Flags = Graph.Master->HasOutputTo(Plugin) ? FlagMasterEffect : 0;
    if (Plugin->State == EngineModular::StateOff || Plugin->State == EngineModular::StateMute) Flags |= FlagBypassed;
    const TEngineModularOperator* Target = FirstPluginTarget(Plugin);
    const int32_t T = Target ? PositionIn(List, Target) : -1;
    const uint32_t Routing = T >= 0 ? 0x80u + uint32_t(T) : 0u;
    if (!SavePluginBlob(PluginBlobs[size_t(I)], Flags, Routing, *Plugin->Plugin))
      KeepBlob(Old, PluginBlobs[size_t(I)], Flags, Routing, *Plugin);
  }

  for (int32_t C = 0; C < ChannelCount && size_t(C) < ChannelSettings.size(); ++C) {
    TEngineChannelSettings& Settings = ChannelSettings[size_t(C)];
    Settings.MixPlugin = 0;
    if (size_t(C) >= PatternChannels.size()) continue;
    const TEngineModularChannelOperator* Channel = Graph.FindChannelOperator(PatternChannels[size_t(C)].get());
    if (!Channel) continue;
    for (int32_t K = 0; K < Count; ++K)
      if (Channel->HasOutputTo(List[size_t(K)])) {
        Settings.MixPlugin = K + 1;
        break;
      }
  }
}
