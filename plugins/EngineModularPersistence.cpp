// The routing graph's stored forms: the operator record stream, the manual delay stream and the XML description with its plugin presets.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "foundation/EngineUtils.h"
#include "foundation/QuvaByteCursor.h"
#include "foundation/QuvaStream.h"
#include "foundation/QuvaUtils.h"
#include "foundation/QuvaXML.h"
#include "foundation/QuvaZIP.h"
#include "playback/EngineChannel.h"
#include "plugins/EngineModularManager.h"
#include "plugins/EnginePluginList.h"
#include "plugins/EngineQVX.h"
#include "plugins/EngineVST.h"

namespace {

// A graph read from a song never holds more operators than this (edges
// included). Every operator gets its audio buffers when it joins the graph, so
// a few bytes of record would otherwise cost tens of kilobytes of memory each;
// hand-made graphs stay far below this.
constexpr int32_t MaxStoredOperators = 16384;

// The longest name a record can carry: its length is one byte.
constexpr size_t MaxShortStringLength = 255;

// ---------------------------------------------------------------------------
// Writing helpers

void WriteInt32(TQuvaStream& Stream, int32_t Value) { Stream.WriteDWord(static_cast<uint32_t>(Value)); }

void WriteFloat(TQuvaStream& Stream, float Value) {
  uint32_t Bits = 0;
  std::memcpy(&Bits, &Value, sizeof(Bits));
  Stream.WriteDWord(Bits);
}

void WriteShortString(TQuvaStream& Stream, const std::string& Text) {
  const size_t Length = Text.size() < MaxShortStringLength ? Text.size() : MaxShortStringLength;
  Stream.WriteByte(static_cast<uint8_t>(Length));
  if (Length > 0) Stream.Write(Text.data(), static_cast<int32_t>(Length));
}

bool IsInternalPluginOperator(const TEngineModularOperator* Op) {
  return dynamic_cast<const TEngineModularInternalPluginOperator*>(Op) != nullptr;
}

// The name a plugin-library slot is stored under. A loaded slot knows the path
// it came from and stores the file's name alone; an unloaded slot stores the
// name it was given exactly as it was given, so that a song whose plugin is
// missing is saved back unchanged.
std::string StoredPluginFileName(const TEnginePlugin* Plugin) {
  if (Plugin == nullptr) return std::string();
  if (Plugin->Loaded || Plugin->FileName.size() > MaxShortStringLength)
    return QuvaUtils::ExtractFileName(Plugin->FileName);
  return Plugin->FileName;
}

// The (index, kind) a channel operator is stored with. The song's routine
// answers for a bound channel; an operator without one (or a graph without the
// routine) keeps the pair it was read with, so saving does not lose it.
void StoredChannelPair(const TEngineModularManager& Manager, const TEngineModularChannelOperator& Op, int32_t& Index,
                       int32_t& Kind) {
  if (Manager.ChannelToIndex != nullptr && Op.Channel != nullptr) {
    Manager.CallChannelToIndex(Op.Channel, Index, Kind);
    return;
  }
  Index = Op.ChannelIndex;
  Kind = Op.ChannelKind;
}

// A connection is stored once it joins two operators. The one a right drag in
// the modular editor holds until the button is released has no target yet: a
// save during the drag writes the graph without it, as it was before the drag.
// No link of another operator names such an edge, so leaving it out changes no
// other record.
bool IsStored(const TEngineModularOperator& Op) {
  auto* Edge = dynamic_cast<const TEngineModularConnectionOperator*>(&Op);
  return Edge == nullptr || (Edge->GetSource() != nullptr && Edge->GetTarget() != nullptr);
}

// The operators a save writes, in list order.
std::vector<const TEngineModularOperator*> StoredOperators(const TEngineModularManager& Manager) {
  std::vector<const TEngineModularOperator*> Stored;
  Stored.reserve(static_cast<size_t>(Manager.GetCount()));
  for (int32_t I = 0; I < Manager.GetCount(); ++I)
    if (IsStored(*Manager.GetOperator(I))) Stored.push_back(Manager.GetOperator(I));
  return Stored;
}

// The stored position of every stored operator, so that links are written
// without a search per link.
std::unordered_map<const TEngineModularOperator*, int32_t> IndexOperators(
    const std::vector<const TEngineModularOperator*>& Stored) {
  std::unordered_map<const TEngineModularOperator*, int32_t> Positions;
  Positions.reserve(Stored.size());
  for (size_t I = 0; I < Stored.size(); ++I) Positions.emplace(Stored[I], static_cast<int32_t>(I));
  return Positions;
}

int32_t PositionOf(const std::unordered_map<const TEngineModularOperator*, int32_t>& Positions,
                   const TEngineModularOperator* Op) {
  auto Found = Positions.find(Op);
  return Found != Positions.end() ? Found->second : -1;
}

void WriteLinks(TQuvaStream& Record, const TEngineModularOperatorConnectionList& List,
                const std::unordered_map<const TEngineModularOperator*, int32_t>& Positions) {
  for (int32_t I = 0; I < List.GetCount(); ++I) WriteInt32(Record, PositionOf(Positions, List.Get(I)->Operator));
}

void WriteOperatorRecord(const TEngineModularManager& Manager, const TEngineModularOperator& Op,
                         const std::unordered_map<const TEngineModularOperator*, int32_t>& Positions,
                         TQuvaStream& Record) {
  Record.WriteByte(Op.GetTypeCode());
  WriteFloat(Record, Op.X);
  WriteFloat(Record, Op.Y);
  WriteFloat(Record, Op.Width);
  WriteFloat(Record, Op.Height);
  WriteInt32(Record, Op.State);
  WriteInt32(Record, Op.Inputs.GetCount());
  WriteInt32(Record, Op.Outputs.GetCount());
  WriteLinks(Record, Op.Inputs, Positions);
  WriteLinks(Record, Op.Outputs, Positions);

  if (auto* Channel = dynamic_cast<const TEngineModularChannelOperator*>(&Op)) {
    int32_t Index = -1;
    int32_t Kind = -1;
    StoredChannelPair(Manager, *Channel, Index, Kind);
    WriteInt32(Record, Index);
    WriteInt32(Record, Kind);
  } else if (auto* MIDIOut = dynamic_cast<const TEngineModularMIDIOutDeviceOperator*>(&Op)) {
    WriteInt32(Record, MIDIOut->Device);
    WriteInt32(Record, MIDIOut->PluginNumber);
    Record.WriteByte(MIDIOut->ShowNumber ? 1 : 0);
  } else if (auto* PluginOp = dynamic_cast<const TEngineModularPluginOperator*>(&Op)) {
    const TEnginePlugin* Plugin = PluginOp->Plugin.get();
    if (IsInternalPluginOperator(&Op))
      WriteInt32(Record, Plugin != nullptr ? Plugin->UniqueID : 0);
    else
      WriteShortString(Record, StoredPluginFileName(Plugin));
    WriteInt32(Record, PluginOp->PluginNumber);
    Record.WriteByte(PluginOp->ShowNumber ? 1 : 0);
    TQuvaStream State;
    if (Plugin != nullptr) PluginOp->Plugin->SaveState(&State);
    WriteInt32(Record, State.GetSize());
    Record.Append(State);
  } else if (auto* Ampifer = dynamic_cast<const TEngineModularAmpiferOperator*>(&Op)) {
    WriteFloat(Record, Ampifer->Gain);
  }
}

// ---------------------------------------------------------------------------
// Reading helpers

// Reads the fields of one record through a cursor over it. Fixed-size fields
// past the record's end read as zero (an older, shorter record); a count or
// length that does not fit in what remains marks the record as damaged.
class TRecordReader {
public:
  explicit TRecordReader(const TQuvaByteCursor& Record) : Cursor(Record) {}

  int64_t Remaining() const { return Cursor.Left(); }

  uint8_t Byte() { return Cursor.U8(); }
  uint32_t DWord() { return Cursor.LE32(); }
  int32_t Int32() { return static_cast<int32_t>(DWord()); }
  float Float() {
    const uint32_t Bits = DWord();
    float Value = 0.0f;
    std::memcpy(&Value, &Bits, sizeof(Value));
    return Value;
  }
  // A count of Count items of ItemSize bytes each that must lie within the record.
  bool Fits(int64_t Count, int64_t ItemSize) const { return Count >= 0 && Count * ItemSize <= Remaining(); }
  // Copies Count bytes (already checked to fit).
  void Bytes(void* Target, int64_t Count) { Cursor.Read(Target, Count); }

private:
  TQuvaByteCursor Cursor;
};

// One operator read from the stream, before it joins the graph.
struct TReadOperator {
  std::unique_ptr<TEngineModularOperator> Op;
  std::vector<int32_t> Inputs;  // record numbers, as stored (negative ones dropped)
  std::vector<int32_t> Outputs;
  bool HasPluginNumber = false;
  int32_t PluginNumber = 0;
};

enum class TRecordResult { Operator, Skipped, Damaged };

void ReadIndexList(TRecordReader& Reader, int32_t Count, std::vector<int32_t>& Indexes) {
  for (int32_t I = 0; I < Count; ++I) {
    const int32_t Index = Reader.Int32();
    if (Index >= 0) Indexes.push_back(Index);
  }
}

// The identity, number, show flag and state of a plugin slot. A built-in
// plugin is loaded from the registry by its unique ID before its state is
// read; a plugin library is loaded when the name is a bare file name found in
// the plugin folders or the plugin cache (never from beside the song or as
// given). A slot that did not load keeps what the record says and writes it
// back unchanged.
bool ReadPluginKindData(TRecordReader& Reader, TEngineModularPluginOperator& PluginOp, TReadOperator& Read) {
  TEnginePlugin& Plugin = *PluginOp.Plugin;
  if (IsInternalPluginOperator(&PluginOp)) {
    const int32_t ID = Reader.Int32();
    if (TQVXCreateFunction Create = EngineQVX::FindCreateFunction(ID)) Plugin.LoadInternal(Create);
    if (!Plugin.Loaded) Plugin.UniqueID = ID; // an unknown or failed plugin keeps its ID for the next save
  } else {
    const uint8_t Length = Reader.Byte();
    if (!Reader.Fits(Length, 1)) return false;
    std::string Name(Length, '\0');
    Reader.Bytes(Name.data(), Length);
    if (!EnginePlugin::LoadNamedPlugin(Plugin, {Name})) {
      Plugin.FileName = Name;
      Plugin.DisplayName = Name;
    }
  }
  Read.HasPluginNumber = true;
  Read.PluginNumber = Reader.Int32();
  PluginOp.ShowNumber = Reader.Byte() != 0;
  const int32_t StateLength = Reader.Int32();
  if (!Reader.Fits(StateLength, 1)) return false;
  TQuvaStream State;
  if (StateLength > 0) {
    std::vector<uint8_t> Bytes(static_cast<size_t>(StateLength));
    Reader.Bytes(Bytes.data(), StateLength);
    State.Write(Bytes.data(), StateLength);
    State.Seek(0);
  }
  Plugin.LoadState(&State);
  return true;
}

// PluginsLeft counts down the plugin libraries the graph may still make; a
// record of one more is skipped before its library is loaded.
TRecordResult ReadOperatorRecord(TRecordReader& Reader, TEngineModularManager& Manager, TReadOperator& Read,
                                 int32_t& PluginsLeft) {
  const uint8_t Type = Reader.Byte();
  Read.Op = EngineModular::CreateOperator(Type, Manager.Track);
  if (!Read.Op) return TRecordResult::Skipped;
  const bool HoldsPlugin = dynamic_cast<TEngineModularPluginOperator*>(Read.Op.get()) != nullptr &&
                           dynamic_cast<TEngineModularMIDIOutDeviceOperator*>(Read.Op.get()) == nullptr;
  if (HoldsPlugin && PluginsLeft-- <= 0) {
    Read.Op.reset();
    return TRecordResult::Skipped;
  }
  TEngineModularOperator& Op = *Read.Op;
  Op.X = Reader.Float();
  Op.Y = Reader.Float();
  Op.Width = Reader.Float();
  Op.Height = Reader.Float();
  Op.State = Reader.Int32();
  const int32_t InputCount = Reader.Int32();
  const int32_t OutputCount = Reader.Int32();
  if (InputCount < 0 || OutputCount < 0 || !Reader.Fits(static_cast<int64_t>(InputCount) + OutputCount, 4))
    return TRecordResult::Damaged;
  ReadIndexList(Reader, InputCount, Read.Inputs);
  ReadIndexList(Reader, OutputCount, Read.Outputs);

  if (auto* Channel = dynamic_cast<TEngineModularChannelOperator*>(&Op)) {
    Channel->ChannelIndex = Reader.Int32();
    Channel->ChannelKind = Reader.Int32();
    Channel->Channel = Manager.CallIndexToChannel(Channel->ChannelIndex, Channel->ChannelKind);
  } else if (auto* MIDIOut = dynamic_cast<TEngineModularMIDIOutDeviceOperator*>(&Op)) {
    MIDIOut->Device = Reader.Int32();
    Read.HasPluginNumber = true;
    Read.PluginNumber = Reader.Int32();
    MIDIOut->ShowNumber = Reader.Byte() != 0;
  } else if (auto* PluginOp = dynamic_cast<TEngineModularPluginOperator*>(&Op)) {
    if (!ReadPluginKindData(Reader, *PluginOp, Read)) return TRecordResult::Damaged;
  } else if (auto* Ampifer = dynamic_cast<TEngineModularAmpiferOperator*>(&Op)) {
    Ampifer->Gain = Reader.Float();
  }
  return TRecordResult::Operator;
}

// The operator that a stored record number names, or nil (a skipped record,
// or a number beyond the records read).
TEngineModularOperator* OperatorOfRecord(const std::vector<int32_t>& RecordToRead,
                                         const std::vector<TReadOperator>& Read, int32_t Record) {
  if (Record < 0 || static_cast<size_t>(Record) >= RecordToRead.size()) return nullptr;
  const int32_t At = RecordToRead[static_cast<size_t>(Record)];
  return At >= 0 ? Read[static_cast<size_t>(At)].Op.get() : nullptr;
}

// Puts the links of one side back into the order the record listed them in;
// links the record did not list (an edge that its ends forgot) follow in the
// order their edges were read.
void OrderLinks(TEngineModularOperatorConnectionList& List, const std::vector<int32_t>& StoredOrder,
                const std::vector<int32_t>& RecordToRead, const std::vector<TReadOperator>& Read) {
  struct TLink {
    TEngineModularOperator* Op;
    TEngineModularConnectionOperator* Edge;
    bool Placed;
  };
  std::vector<TLink> Links;
  std::unordered_map<const TEngineModularOperator*, size_t> ByOperator;
  for (int32_t I = 0; I < List.GetCount(); ++I) {
    ByOperator.emplace(List.Get(I)->Operator, Links.size());
    Links.push_back({List.Get(I)->Operator, List.Get(I)->Connection, false});
  }
  std::vector<size_t> Order;
  Order.reserve(Links.size());
  for (int32_t Record : StoredOrder) {
    auto Found = ByOperator.find(OperatorOfRecord(RecordToRead, Read, Record));
    if (Found == ByOperator.end() || Links[Found->second].Placed) continue;
    Links[Found->second].Placed = true;
    Order.push_back(Found->second);
  }
  for (size_t I = 0; I < Links.size(); ++I)
    if (!Links[I].Placed) Order.push_back(I);
  List.Clear();
  for (size_t I : Order) List.Add(Links[I].Op, Links[I].Edge);
}

// Makes the links of the graph from its edge records. An edge stands for the
// link from the first operator of its input list to the first of its output
// list; it is kept only when both ends exist and the connection rules allow the
// link (no self link, no second link between two operators, nothing into a
// channel, nothing out of the final output, no cycle). The nodes' own link
// lists only give the order. Refused edges are dropped.
void LinkReadOperators(TEngineModularManager& Manager, std::vector<TReadOperator>& Read,
                       const std::vector<int32_t>& RecordToRead) {
  // The connection rules compare the ends' graph.
  for (auto& R : Read) R.Op->Manager = &Manager;
  for (auto& R : Read) {
    auto* Edge = dynamic_cast<TEngineModularConnectionOperator*>(R.Op.get());
    if (Edge == nullptr) continue;
    TEngineModularOperator* Source =
        R.Inputs.empty() ? nullptr : OperatorOfRecord(RecordToRead, Read, R.Inputs.front());
    TEngineModularOperator* Target =
        R.Outputs.empty() ? nullptr : OperatorOfRecord(RecordToRead, Read, R.Outputs.front());
    if (Source == nullptr || !Source->CanConnectTo(Target)) {
      R.Op.reset();
      continue;
    }
    Source->Outputs.Add(Target, Edge);
    Target->Inputs.Add(Source, Edge);
    Edge->SetSource(Source);
    Edge->SetTarget(Target);
  }
  for (auto& R : Read) {
    if (!R.Op || dynamic_cast<TEngineModularConnectionOperator*>(R.Op.get()) != nullptr) continue;
    OrderLinks(R.Op->Inputs, R.Inputs, RecordToRead, Read);
    OrderLinks(R.Op->Outputs, R.Outputs, RecordToRead, Read);
  }
}

// ---------------------------------------------------------------------------
// XML helpers

// Whole numbers without decimals; others with up to 15 significant digits,
// an exponent written as "E" with its sign and digits when one is needed.
std::string NumberText(long double Value) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value > 0 ? "INF" : "-INF";
  constexpr long double Two63 = 9223372036854775808.0L;
  if (Value > -Two63 && Value < Two63 && Value == std::trunc(Value))
    return QuvaUtils::IntToStr(static_cast<int64_t>(Value));
  char Buffer[64];
  std::snprintf(Buffer, sizeof Buffer, "%.15Lg", Value);
  std::string Text(Buffer);
  const size_t E = Text.find('e');
  if (E == std::string::npos) return Text;
  std::string Mantissa = Text.substr(0, E);
  const char Sign = Text[E + 1];
  std::string Digits = Text.substr(E + 2);
  while (Digits.size() > 1 && Digits.front() == '0') Digits.erase(Digits.begin());
  return Mantissa + "E" + (Sign == '-' ? "-" : "") + Digits;
}

std::u16string Wide(const std::string& Text) { return QuvaXML::CodePageToWide(Text); }

std::string TypeName(const TEngineModularOperator& Op) {
  switch (Op.GetTypeCode()) {
  case EngineModular::TypeFinalOut: return "finalout";
  case EngineModular::TypeMaster: return "master";
  case EngineModular::TypeChannel: return "channel";
  case EngineModular::TypeEffect: return "effect";
  case EngineModular::TypeInstrument: return "instrument";
  case EngineModular::TypeAmpifer: return "ampifer";
  case EngineModular::TypeMIDIOutDevice: return "midiout";
  default: return "unknown";
  }
}

std::string StateName(int32_t State) {
  switch (State) {
  case EngineModular::StateOff: return "off";
  case EngineModular::StateOn: return "on";
  case EngineModular::StateMute: return "mute";
  default: return QuvaUtils::IntToStr(State);
  }
}

std::string ChannelTypeName(int32_t Kind) {
  if (Kind == 0) return "channel";
  if (Kind == 1) return "drumchannel";
  return "unknown";
}

// The plugin file's name as the XML and the preset names show it: the name
// alone, empty for built-in plugins.
std::string PluginFileForXML(const TEngineModularPluginOperator& PluginOp) {
  if (IsInternalPluginOperator(&PluginOp) || !PluginOp.Plugin) return std::string();
  return QuvaUtils::ExtractFileName(PluginOp.Plugin->FileName);
}

// "data/pluginpresets/<number> - <file name>.fxb" for a VST slot, ".qvx" for any other.
std::string PresetPath(const TEngineModularPluginOperator& PluginOp) {
  const bool IsVST = PluginOp.Plugin && PluginOp.Plugin->Kind == TEnginePlugin::KindVST;
  return "data/pluginpresets/" + QuvaUtils::IntToStr(PluginOp.PluginNumber) + " - " +
         QuvaUtils::ChangeFileExt(PluginFileForXML(PluginOp), IsVST ? ".fxb" : ".qvx");
}

void AddLinkElements(TQuvaXMLTag& Parent, const char* Name, const TEngineModularOperatorConnectionList& List,
                     const std::unordered_map<const TEngineModularOperator*, int32_t>& Positions) {
  auto Side = std::make_unique<TQuvaXMLTag>();
  Side->Name = Name;
  for (int32_t I = 0; I < List.GetCount(); ++I) {
    auto Link = std::make_unique<TQuvaXMLTag>();
    Link->Name = "link";
    Link->IsSelfClosing = true;
    Link->AddParameter("id", Wide(QuvaUtils::IntToStr(PositionOf(Positions, List.Get(I)->Operator))));
    Side->AddChild(std::move(Link));
  }
  Parent.AddChild(std::move(Side));
}

} // namespace

// ---------------------------------------------------------------------------
// Record stream

void TEngineModularManager::SaveToStream(TQuvaStream& Stream) {
  Stream.Clear();
  const auto Stored = StoredOperators(*this);
  const auto Positions = IndexOperators(Stored);
  for (const TEngineModularOperator* Op : Stored) {
    TQuvaStream Record;
    WriteOperatorRecord(*this, *Op, Positions, Record);
    WriteInt32(Stream, Record.GetSize());
    Stream.Append(Record);
  }
}

// Reads every record, then links what was read and only then hands the
// operators to the graph, in record order. Stored link indexes are record
// numbers: a skipped record keeps its number, so the operators after it are
// still found. A damaged record (a length or count beyond the bytes that
// remain) ends the read; the operators read before it are kept. Whatever the
// stream holds, the graph ends with a final output and a master.
bool TEngineModularManager::LoadFromStream(TQuvaStream& Stream) {
  bool Intact = true;
  try {
    DeleteOperators();
    FinalOut = nullptr;
    Master = nullptr;

    std::vector<TReadOperator> Read;
    std::vector<int32_t> RecordToRead; // record number -> index in Read, -1 when skipped
    int32_t PluginsLeft = MaxStoredPlugins;
    TQuvaByteCursor File(Stream);
    while (!File.AtEnd()) {
      if (File.Left() < 4) {
        Intact = false;
        break;
      }
      const int32_t Length = static_cast<int32_t>(File.LE32());
      if (Length < 0 || Length > File.Left()) {
        Intact = false;
        break;
      }
      TRecordReader Reader(File.Chunk(Length));
      TReadOperator Item;
      const TRecordResult Result = ReadOperatorRecord(Reader, *this, Item, PluginsLeft);
      if (Result == TRecordResult::Damaged ||
          (Result == TRecordResult::Operator && Read.size() >= static_cast<size_t>(MaxStoredOperators))) {
        Intact = false;
        break;
      }
      if (Result == TRecordResult::Skipped) {
        RecordToRead.push_back(-1);
        continue;
      }
      RecordToRead.push_back(static_cast<int32_t>(Read.size()));
      Read.push_back(std::move(Item));
    }

    if (PluginsLeft < 0)
      EngineUtils::Log("Routing graph: " + std::to_string(-PluginsLeft) + " plugin records beyond the song's " +
                       std::to_string(MaxStoredPlugins) + " plugin slots dropped");
    LinkReadOperators(*this, Read, RecordToRead);

    bool MasterLostLinks = false; // its record listed outputs that did not survive
    for (auto& R : Read) {
      if (!R.Op) continue; // a refused edge
      TEngineModularOperator* Op = R.Op.get();
      if (AddOperator(std::move(R.Op)) < 0) continue;
      if (auto* PluginOp = dynamic_cast<TEngineModularPluginOperator*>(Op); PluginOp && R.HasPluginNumber) {
        PluginOp->PluginNumber = R.PluginNumber;
        PluginOp->Plugin->PluginNumber = R.PluginNumber;
      }
      if (auto* F = dynamic_cast<TEngineModularFinalOutOperator*>(Op)) FinalOut = F;
      if (auto* M = dynamic_cast<TEngineModularMasterOperator*>(Op)) {
        Master = M;
        MasterLostLinks = !R.Outputs.empty() && M->Outputs.GetCount() == 0;
      }
    }
    RelinkConnections();

    // A graph without its sink or its master source is not one the song can
    // play. A master left without the outputs its record listed (the stream
    // was cut short, or its edges were refused) goes to the final output; one
    // stored without outputs stays so, as the user left it.
    bool Added = false;
    if (FinalOut == nullptr) {
      auto NewFinalOut = std::make_unique<TEngineModularFinalOutOperator>(Track);
      TEngineModularFinalOutOperator* F = NewFinalOut.get();
      if (AddOperator(std::move(NewFinalOut)) >= 0) FinalOut = F;
      Added = true;
    }
    if (Master == nullptr) {
      auto NewMaster = std::make_unique<TEngineModularMasterOperator>(Track);
      TEngineModularMasterOperator* M = NewMaster.get();
      if (AddOperator(std::move(NewMaster)) >= 0) Master = M;
      Added = true;
    }
    if ((Added || !Intact || MasterLostLinks) && Master != nullptr && FinalOut != nullptr && Master->Outputs.GetCount() == 0 &&
        Master->ConnectTo(FinalOut))
      RelinkConnections(); // the new edge into the master's output link as well
  } catch (const std::bad_alloc&) {
    // Nothing of the graph stays; the song's load fails for want of memory.
    FreeOperators();
    Dirty = true;
    throw;
  }
  Dirty = true;
  return Intact;
}

// ---------------------------------------------------------------------------
// Delay stream

void TEngineModularManager::SaveDelaysToStream(TQuvaStream& Stream) {
  Stream.Clear();
  const auto Stored = StoredOperators(*this);
  WriteInt32(Stream, 0); // version
  WriteInt32(Stream, static_cast<int32_t>(Stored.size()));
  for (const TEngineModularOperator* Op : Stored) {
    Stream.WriteByte(Op->DelayEnabled ? 1 : 0);
    Stream.WriteQWord(static_cast<uint64_t>(Op->DelayMilliseconds));
  }
  Dirty = true;
}

// The delays belong to the operators by list position, so they are taken only
// when the stream was written for as many operators as the graph holds; then
// every complete entry is applied in order. True when every operator got its
// entry.
bool TEngineModularManager::LoadDelaysFromStream(TQuvaStream& Stream) {
  constexpr int64_t EntrySize = 9;
  Dirty = true;
  TQuvaByteCursor File(Stream);
  if (File.Size() < 8) return false;
  (void)File.LE32(); // version
  const int32_t Count = static_cast<int32_t>(File.LE32());
  if (Count != GetCount()) return false;
  for (int32_t I = 0; I < Count; ++I) {
    if (File.Left() < EntrySize) return false;
    TEngineModularOperator* Op = GetOperator(I);
    Op->DelayEnabled = (File.U8() & 1) != 0;
    Op->DelayMilliseconds = static_cast<int64_t>(File.LE64());
  }
  return true;
}

// ---------------------------------------------------------------------------
// XML description

void TEngineModularManager::SaveToXML(TQuvaXMLTag& Tag, TQuvaZIP& Archive) {
  const auto Stored = StoredOperators(*this);
  const auto Positions = IndexOperators(Stored);
  for (const TEngineModularOperator* Each : Stored) {
    const TEngineModularOperator& Op = *Each;
    auto Element = std::make_unique<TQuvaXMLTag>();
    if (dynamic_cast<const TEngineModularConnectionOperator*>(&Op) != nullptr) {
      Element->Name = "connection";
    } else {
      Element->Name = "operator";
      TQuvaXMLTag& E = *Element;
      E.AddParameter("type", Wide(TypeName(Op)));
      E.AddParameter("x", Wide(NumberText(Op.X)));
      E.AddParameter("y", Wide(NumberText(Op.Y)));
      E.AddParameter("width", Wide(NumberText(Op.Width)));
      E.AddParameter("height", Wide(NumberText(Op.Height)));
      E.AddParameter("state", Wide(StateName(Op.State)));
      auto* PluginOp = dynamic_cast<const TEngineModularPluginOperator*>(&Op);
      auto* MIDIOut = dynamic_cast<const TEngineModularMIDIOutDeviceOperator*>(&Op);
      if (PluginOp != nullptr) {
        E.AddParameter("pluginnumber", Wide(QuvaUtils::IntToStr(PluginOp->PluginNumber)));
        E.AddParameter("pluginshownumber", PluginOp->ShowNumber ? u"true" : u"FALSE");
      }
      if (auto* Channel = dynamic_cast<const TEngineModularChannelOperator*>(&Op)) {
        int32_t Index = -1;
        int32_t Kind = -1;
        StoredChannelPair(*this, *Channel, Index, Kind);
        E.AddParameter("channeltype", Wide(ChannelTypeName(Kind)));
        E.AddParameter("channel", Wide(QuvaUtils::IntToStr(Index)));
      }
      if (MIDIOut != nullptr) E.AddParameter("device", Wide(QuvaUtils::IntToStr(MIDIOut->Device)));
      if (PluginOp != nullptr && MIDIOut == nullptr) {
        const std::string Path = PresetPath(*PluginOp);
        E.AddParameter("pluginfile", Wide(PluginFileForXML(*PluginOp)));
        E.AddParameter("presetfile", Wide(Path));
        const float Ratio = PluginOp->Plugin ? PluginOp->Plugin->WetDryRatio : 0.0f;
        E.AddParameter("wetdryratio", Wide(NumberText(Ratio)));
        // A loaded slot's preset is its plugin's bank: a VST plugin's FXB bank,
        // a QVX plugin's chunk as int32 length and bytes. An unloaded slot has
        // none, and its entry stays empty.
        TQuvaStream Preset;
        const TEnginePlugin* Slot = PluginOp->Plugin.get();
        if (Slot != nullptr && Slot->Loaded) {
          if (Slot->Kind == TEnginePlugin::KindQVX && Slot->QVX != nullptr) Slot->QVX->SaveChunk(&Preset);
          if (Slot->Kind == TEnginePlugin::KindVST && Slot->VST != nullptr) Slot->VST->SaveFXB(&Preset);
        }
        Archive.AddFile(Path, Preset, 10);
      }
      if (auto* Ampifer = dynamic_cast<const TEngineModularAmpiferOperator*>(&Op))
        E.AddParameter("gain", Wide(NumberText(Ampifer->Gain)));
    }
    AddLinkElements(*Element, "input", Op.Inputs, Positions);
    AddLinkElements(*Element, "output", Op.Outputs, Positions);
    Tag.AddChild(std::move(Element));
  }
}
