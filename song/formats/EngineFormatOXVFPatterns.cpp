// The own chunked module format: pattern cells, parameter high bytes, pattern automation and the song's plugin and MIDI controller automation lists.
#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/EngineCompression.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatOXVFChunks.h"

namespace EngineFormatOXVF {

namespace {

// Flags of a cell in the "PATT" stream.
enum : uint8_t {
  CellNote = 1 << 0,
  CellInstrument = 1 << 1,
  CellVolume = 1 << 2,
  CellPanningFilter = 1 << 3,
  CellEffect = 1 << 4,
  CellParameter = 1 << 5,
  CellToEmpty = 1 << 6,
  CellRun = 1 << 7,
  CellFields = CellNote | CellInstrument | CellVolume | CellPanningFilter | CellEffect | CellParameter,
};
// Flags of the "PAEX" stream.
enum : uint8_t { HighChanged = 1 << 0, HighToZero = 1 << 6, HighRun = 1 << 7 };

constexpr int32_t MaxRun = 255;
constexpr int32_t StoredPatterns = TEngineTrack::UsablePatterns;
constexpr int32_t MaxPoints = TEngineAutomationEnvelope::MaxPoints;
constexpr uint8_t KindsFollow = 0x80;

// A pattern whose stream could not describe its size is cut to what it could:
// every two bytes of cell stream cover at most 255 cells. Patterns up to this
// many cells are always taken as stored.
constexpr int64_t FreeCellCount = 65536;
// The longest stream a cell may need: flags, every field and a run count.
constexpr int64_t MaxBytesPerCell = 12;
constexpr int64_t MaxHighBytesPerCell = 3;

bool SameCellExceptHighByte(const TEnginePatternNote& A, const TEnginePatternNote& B) {
  return A.Note == B.Note && A.Instrument == B.Instrument && A.VolumeCommand == B.VolumeCommand &&
         A.Volume == B.Volume && A.Panning == B.Panning && A.Filter == B.Filter && A.Effect == B.Effect &&
         (A.Parameter & 0xFF) == (B.Parameter & 0xFF);
}

uint8_t HighByte(const TEnginePatternNote& Cell) { return static_cast<uint8_t>(Cell.Parameter >> 8); }

// The cells of a pattern in the order the streams hold them: channel after
// channel, each channel's rows in order.
struct TCellView {
  const TEnginePattern& Pattern;
  TEnginePatternNote operator[](int64_t Index) const {
    return Pattern.GetNote(int32_t(Index % Pattern.Rows), int32_t(Index / Pattern.Rows));
  }
};

// Length of the run of cells from Index on that Same counts as equal to cell Index.
template <typename TSame>
int32_t RunLength(const TCellView& Cells, int64_t Index, int64_t Count, TSame Same) {
  int32_t Run = 1;
  while (Run < MaxRun && Index + Run < Count && Same(Cells[Index + Run], Cells[Index])) ++Run;
  return Run;
}

void BuildCellStream(const TEnginePattern& Pattern, TQuvaStream& Out) {
  const TCellView Cells{Pattern};
  const int64_t Count = Pattern.GetCellCount();
  const TEnginePatternNote Empty;
  TEnginePatternNote Previous;
  for (int64_t i = 0; i < Count;) {
    const TEnginePatternNote Cell = Cells[i];
    const int32_t Run = RunLength(Cells, i, Count, SameCellExceptHighByte);
    uint8_t Flags = 0;
    bool AllEmpty = true;
    const auto Group = [&](uint8_t Bit, bool Differs, bool IsEmptyValue) {
      if (!Differs) return;
      Flags |= Bit;
      AllEmpty = AllEmpty && IsEmptyValue;
    };
    Group(CellNote, Cell.Note != Previous.Note, Cell.Note == Empty.Note);
    Group(CellInstrument, Cell.Instrument != Previous.Instrument, Cell.Instrument == Empty.Instrument);
    Group(CellVolume, Cell.VolumeCommand != Previous.VolumeCommand || Cell.Volume != Previous.Volume,
          Cell.VolumeCommand == Empty.VolumeCommand && Cell.Volume == Empty.Volume);
    Group(CellPanningFilter, Cell.Panning != Previous.Panning || Cell.Filter != Previous.Filter,
          Cell.Panning == Empty.Panning && Cell.Filter == Empty.Filter);
    Group(CellEffect, Cell.Effect != Previous.Effect, Cell.Effect == Empty.Effect);
    Group(CellParameter, (Cell.Parameter & 0xFF) != (Previous.Parameter & 0xFF), (Cell.Parameter & 0xFF) == 0);
    if (Flags != 0 && AllEmpty) Flags |= CellToEmpty;
    if (Run > 1) Flags |= CellRun;
    Out.WriteByte(Flags);
    if (!(Flags & CellToEmpty)) {
      if (Flags & CellNote) Out.WriteByte(Cell.Note);
      if (Flags & CellInstrument) Out.WriteByte(Cell.Instrument);
      if (Flags & CellVolume) {
        Out.WriteByte(Cell.VolumeCommand);
        Out.WriteByte(Cell.Volume);
      }
      if (Flags & CellPanningFilter) {
        Out.WriteByte(Cell.Panning);
        Out.WriteByte(Cell.Filter);
      }
      if (Flags & CellEffect) Out.WriteWord(Cell.Effect);
      if (Flags & CellParameter) Out.WriteByte(static_cast<uint8_t>(Cell.Parameter));
    }
    if (Flags & CellRun) Out.WriteByte(static_cast<uint8_t>(Run));
    Previous = Cell;
    i += Run;
  }
}

void BuildHighByteStream(const TEnginePattern& Pattern, TQuvaStream& Out) {
  const TCellView Cells{Pattern};
  const int64_t Count = Pattern.GetCellCount();
  const auto SameHigh = [](const TEnginePatternNote& A, const TEnginePatternNote& B) {
    return HighByte(A) == HighByte(B);
  };
  uint8_t Previous = 0;
  for (int64_t i = 0; i < Count;) {
    const uint8_t High = HighByte(Cells[i]);
    const int32_t Run = RunLength(Cells, i, Count, SameHigh);
    uint8_t Flags = 0;
    if (High != Previous) Flags |= HighChanged | (High == 0 ? HighToZero : 0);
    if (Run > 1) Flags |= HighRun;
    Out.WriteByte(Flags);
    if ((Flags & HighChanged) && !(Flags & HighToZero)) Out.WriteByte(High);
    if (Flags & HighRun) Out.WriteByte(static_cast<uint8_t>(Run));
    Previous = High;
    i += Run;
  }
}

// Appends the u32 length and the stream, packed when the song packs patterns.
void WritePatternData(TEngineTrack& Track, TChunkWriter& Writer, TQuvaStream& Data) {
  if (Track.PatternsPacked) {
    TQuvaStream Packed;
    EngineCompression::CompressStream(&Data, &Packed);
    Writer.WriteDWord(static_cast<uint32_t>(Packed.GetSize()));
    Writer.WriteStream(Packed);
  } else {
    Writer.WriteDWord(static_cast<uint32_t>(Data.GetSize()));
    Writer.WriteStream(Data);
  }
}

bool PatternStored(const TEnginePattern* Pattern) {
  return Pattern && Pattern->Rows > 0 && Pattern->HasCells() && !Pattern->IsEmpty();
}

// A cell or high-byte stream read back, in the chunk body or unpacked from it;
// bytes past its end read as 0.
class TByteSource {
public:
  uint8_t Byte() { return Position < Size ? Data[Position++] : 0; }
  uint16_t Word() {
    const uint8_t Pair[2] = {Byte(), Byte()}; // in this order: a braced list is read left to right
    return QuvaBytes::GetLE16(Pair);
  }
  // Every byte read: from here on each one reads as 0.
  bool Exhausted() const { return Position >= Size; }
  size_t GetSize() const { return Size; }
  void View(const uint8_t* Bytes, size_t Count) {
    Data = Bytes;
    Size = Count;
    Position = 0;
  }
  std::vector<uint8_t> Unpacked; // the bytes a packed stream unpacks to

private:
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  size_t Position = 0;
};

// Reads the u32 length and the data behind it, unpacked when the song packs
// patterns, into Source: at most MaxLength bytes. False when the length is 0.
bool ReadPatternData(const TEngineTrack& Track, TChunkReader& Body, int64_t MaxLength, TByteSource& Source) {
  const uint32_t Length = Body.ReadDWord();
  if (Length == 0) return false;
  size_t Stored = 0;
  const uint8_t* Bytes = Body.Take(Length, Stored);
  if (!Track.PatternsPacked) {
    Source.View(Bytes, static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(Stored), MaxLength)));
    return true;
  }
  const auto Limit = static_cast<int32_t>(std::min<int64_t>(MaxLength, EngineCompression::MaxUnpackedLength));
  if (Stored > 0) EngineCompression::Depack(Bytes, Source.Unpacked, static_cast<int32_t>(Stored), Limit);
  Source.View(Source.Unpacked.data(), Source.Unpacked.size());
  return true;
}

// Cells From..To-1 of the stream's order (channel after channel) set to Cell,
// which is not empty: the columns they fall in are allocated.
void FillCells(TEnginePattern& Pattern, int64_t From, int64_t To, const TEnginePatternNote& Cell) {
  const int32_t Rows = Pattern.Rows;
  auto Channel = static_cast<int32_t>(From / Rows);
  auto Row = static_cast<int32_t>(From % Rows);
  while (From < To) {
    const auto Count = static_cast<int32_t>(std::min<int64_t>(To - From, Rows - Row));
    std::fill_n(Pattern.EditColumn(Channel) + Row, Count, Cell);
    From += Count;
    Row = 0;
    ++Channel;
  }
}

// Pattern's cells are all empty: only the cells that are not are written.
void DecodeCells(TByteSource& Source, TEnginePattern& Pattern) {
  const int64_t Count = Pattern.GetCellCount();
  const TEnginePatternNote Empty;
  TEnginePatternNote Current;
  bool CurrentEmpty = true;
  for (int64_t i = 0; i < Count;) {
    if (Source.Exhausted()) {
      // Every flag byte from here on is 0: the other cells repeat the last one.
      if (!CurrentEmpty) FillCells(Pattern, i, Count, Current);
      break;
    }
    const uint8_t Flags = Source.Byte();
    if (Flags & CellToEmpty) {
      if (Flags & CellNote) Current.Note = Empty.Note;
      if (Flags & CellInstrument) Current.Instrument = Empty.Instrument;
      if (Flags & CellVolume) {
        Current.VolumeCommand = Empty.VolumeCommand;
        Current.Volume = Empty.Volume;
      }
      if (Flags & CellPanningFilter) {
        Current.Panning = Empty.Panning;
        Current.Filter = Empty.Filter;
      }
      if (Flags & CellEffect) Current.Effect = Empty.Effect;
      if (Flags & CellParameter) Current.Parameter = 0;
    } else {
      if (Flags & CellNote) Current.Note = Source.Byte();
      if (Flags & CellInstrument) Current.Instrument = Source.Byte();
      if (Flags & CellVolume) {
        Current.VolumeCommand = Source.Byte();
        Current.Volume = Source.Byte();
      }
      if (Flags & CellPanningFilter) {
        Current.Panning = Source.Byte();
        Current.Filter = Source.Byte();
      }
      if (Flags & CellEffect) Current.Effect = Source.Word();
      if (Flags & CellParameter) Current.Parameter = Source.Byte();
    }
    if (Flags & CellFields) CurrentEmpty = Current.IsEmpty();
    const int64_t Run = (Flags & CellRun) ? Source.Byte() : 1;
    if (!CurrentEmpty) FillCells(Pattern, i, std::min(Count, i + Run), Current);
    i += Run;
  }
}

// Cells From..To-1 of the stream's order get High as their parameter's high
// byte. A cell without a column is empty: it stays so for a high byte of 0.
void SetHighBytes(TEnginePattern& Pattern, int64_t From, int64_t To, uint8_t High) {
  const int32_t Rows = Pattern.Rows;
  auto Channel = static_cast<int32_t>(From / Rows);
  auto Row = static_cast<int32_t>(From % Rows);
  while (From < To) {
    const auto Count = static_cast<int32_t>(std::min<int64_t>(To - From, Rows - Row));
    if (High != 0 || Pattern.GetColumn(Channel)) {
      TEnginePatternNote* Column = Pattern.EditColumn(Channel);
      for (int32_t r = Row; r < Row + Count; ++r)
        Column[r].Parameter = static_cast<uint16_t>((Column[r].Parameter & 0xFF) | (High << 8));
    }
    From += Count;
    Row = 0;
    ++Channel;
  }
}

void DecodeHighBytes(TByteSource& Source, TEnginePattern& Pattern) {
  const int64_t Count = Pattern.GetCellCount();
  uint8_t High = 0;
  for (int64_t i = 0; i < Count;) {
    if (Source.Exhausted()) {
      // Every flag byte from here on is 0: the other cells keep the last high byte.
      SetHighBytes(Pattern, i, Count, High);
      break;
    }
    const uint8_t Flags = Source.Byte();
    if (Flags & HighChanged) High = (Flags & HighToZero) ? 0 : Source.Byte();
    const int64_t Run = (Flags & HighRun) ? Source.Byte() : 1;
    SetHighBytes(Pattern, i, std::min(Count, i + Run), High);
    i += Run;
  }
}

void ReadRecord(TLoadContext& Context, TChunkReader& Body, TEngineAutomationEnvelope& Envelope) {
  if (Context.ReadAutomation)
    Context.ReadAutomation(Body, Envelope);
  else
    ReadAutomation(Body, Envelope);
}

// m = 1 + the highest pattern 0..239 whose envelope has points; 0 for none.
// Envelopes: an array of them or a TEngineAutomationEnvelopeTable.
template <typename TEnvelopes> int32_t StoredEnvelopeCount(const TEnvelopes& Envelopes) {
  for (int32_t p = StoredPatterns; p > 0; --p)
    if (Envelopes[p - 1].HasPoints()) return p;
  return 0;
}

template <typename TEnvelopes> void WriteEnvelopeList(TChunkWriter& Writer, const TEnvelopes& Envelopes) {
  const int32_t Count = StoredEnvelopeCount(Envelopes);
  Writer.WriteDWord(static_cast<uint32_t>(Count));
  for (int32_t p = 0; p < Count; ++p) WriteAutomation(Writer, Envelopes[p]);
}

// Reads an envelope count and the records: those of patterns 0..239 land in
// Envelopes (grown as needed), the rest are read and dropped; the number kept.
// The count is bounded by the body: a record takes at least three bytes.
size_t ReadEnvelopeList(TLoadContext& Context, TChunkReader& Body, std::vector<TEngineAutomationEnvelope>& Envelopes) {
  const uint64_t Count = std::min<uint64_t>(Body.ReadDWord(), Body.Remaining() / 3);
  const auto Kept = static_cast<size_t>(std::min<uint64_t>(Count, StoredPatterns));
  if (Envelopes.size() < Kept) Envelopes.resize(Kept);
  // A record of the older form fills only the points it has.
  for (size_t p = 0; p < Kept; ++p) Envelopes[p].Zero();
  TEngineAutomationEnvelope Dropped;
  for (uint64_t p = 0; p < Count; ++p) ReadRecord(Context, Body, p < Kept ? Envelopes[p] : Dropped);
  return Kept;
}

// Whether an envelope is the all-zero record a table gives for a pattern it
// holds nothing for.
bool IsEmptyRecord(const TEngineAutomationEnvelope& Envelope) {
  static const TEngineAutomationEnvelope Empty;
  return Envelope.Count == 0 && Envelope.DefaultKind == Empty.DefaultKind &&
         std::memcmp(Envelope.Rows, Empty.Rows, sizeof Empty.Rows) == 0 &&
         std::memcmp(Envelope.Values, Empty.Values, sizeof Empty.Values) == 0 &&
         std::memcmp(Envelope.Kinds, Empty.Kinds, sizeof Empty.Kinds) == 0;
}

int32_t PluginNumberOf(const TEngineTrack& Track, const TEnginePlugin* Plugin) {
  return Track.ModularManager ? Track.ModularManager->GetPluginNumber(Plugin) : -1;
}

// The plugin operator with this number that holds a plugin, or nil.
TEngineModularPluginOperator* FindPluginOperator(const TEngineTrack& Track, int32_t Number) {
  if (!Track.ModularManager) return nullptr;
  TEngineModularPluginOperator* Operator = Track.ModularManager->FindPluginOperatorByNumber(Number);
  return Operator && Operator->Plugin ? Operator : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// The automation record

void WriteAutomation(TChunkWriter& Writer, const TEngineAutomationEnvelope& Envelope) {
  const int32_t Count = std::min<int32_t>(Envelope.Count, MaxPoints);
  bool OwnKinds = false;
  for (int32_t i = 0; i < Count; ++i) OwnKinds = OwnKinds || Envelope.Kinds[i] != TEngineAutomationEnvelope::aikDefault;
  Writer.WriteWord(static_cast<uint16_t>(Count));
  Writer.WriteByte(static_cast<uint8_t>((Envelope.DefaultKind & 0x7F) | (OwnKinds ? KindsFollow : 0)));
  Writer.WriteBytes(Envelope.Rows, size_t(Count));
  Writer.WriteBytes(Envelope.Values, size_t(Count));
  if (OwnKinds) Writer.WriteBytes(Envelope.Kinds, size_t(Count));
}

void ReadAutomation(TChunkReader& Body, TEngineAutomationEnvelope& Envelope) {
  Envelope.Zero();
  const uint16_t Stored = Body.ReadWord();
  const uint8_t Kind = Body.ReadByte();
  const bool OwnKinds = Kind & KindsFollow;
  // The points are bounded by what the body still holds, and by the record.
  const uint64_t BytesPerPoint = OwnKinds ? 3 : 2;
  const auto Count = static_cast<size_t>(std::min<uint64_t>({Stored, uint64_t(MaxPoints), Body.Remaining() / BytesPerPoint}));
  Envelope.Count = static_cast<uint16_t>(Count);
  Envelope.DefaultKind = Kind & 0x7F;
  Body.ReadBytes(Envelope.Rows, Count);
  Body.ReadBytes(Envelope.Values, Count);
  if (OwnKinds)
    Body.ReadBytes(Envelope.Kinds, Count);
  else
    std::fill_n(Envelope.Kinds, Count, uint8_t(TEngineAutomationEnvelope::aikDefault));
}

// ---------------------------------------------------------------------------
// Patterns

void WritePatternChunks(TEngineTrack& Track, TChunkWriter& Writer) {
  const int32_t Count = std::clamp(Track.PatternCount, 0, StoredPatterns);
  for (int32_t p = 0; p < Count; ++p) {
    const TEnginePattern* Pattern = Track.GetPattern(p);
    if (!PatternStored(Pattern)) continue;
    TQuvaStream Data;
    BuildCellStream(*Pattern, Data);
    Writer.BeginChunk("PATT");
    Writer.WriteByte(static_cast<uint8_t>(p));
    Writer.WriteShortString(Pattern->Name);
    Writer.WriteWord(static_cast<uint16_t>(Pattern->Rows));
    WritePatternData(Track, Writer, Data);
    Writer.EndChunk();
  }
  for (int32_t p = 0; p < Count; ++p) {
    const TEnginePattern* Pattern = Track.GetPattern(p);
    if (!PatternStored(Pattern)) continue;
    TQuvaStream Data;
    BuildHighByteStream(*Pattern, Data);
    Writer.BeginChunk("PAEX");
    Writer.WriteByte(static_cast<uint8_t>(p));
    WritePatternData(Track, Writer, Data);
    Writer.EndChunk();
  }
  for (int32_t p = 0; p < Count; ++p) {
    const TEnginePattern* Pattern = Track.GetPattern(p);
    if (!Pattern || !Pattern->HasAutomation()) continue;
    Writer.BeginChunk("PAAU");
    Writer.WriteByte(static_cast<uint8_t>(p));
    WriteAutomation(Writer, Pattern->MasterVolumeAutomation);
    const size_t Channels =
        std::min(Pattern->ChannelAutomations.size(), static_cast<size_t>(std::max(Track.ChannelCount, 0)));
    for (size_t c = 0; c < Channels; ++c)
      for (const TEngineAutomationEnvelope& Envelope : Pattern->ChannelAutomations[c].Envelopes)
        WriteAutomation(Writer, Envelope);
    Writer.EndChunk();
  }
}

void ReadPATT(TLoadContext& Context, TChunkReader& Body) {
  TEngineTrack& Track = Context.Track;
  const uint8_t Index = Body.ReadByte();
  if (Index >= StoredPatterns) return;
  TEnginePattern& Pattern = *Track.Patterns[Index];
  Pattern.Clear();
  Pattern.Name = Body.ReadShortString();
  int64_t Rows = Body.ReadWord();
  const int64_t Channels = std::max(Track.ChannelCount, 0);
  TByteSource Source;
  const bool HasData = ReadPatternData(Track, Body, Rows * Channels * MaxBytesPerCell + 16, Source);
  // Each two bytes of stream describe at most 255 cells: a small chunk does not
  // get to claim a huge pattern.
  const int64_t MaxCells = std::max<int64_t>(FreeCellCount, 128 * int64_t(Source.GetSize()));
  if (Channels > 0 && Rows * Channels > MaxCells) Rows = MaxCells / Channels;
  Pattern.Resize(static_cast<int32_t>(Rows), static_cast<int32_t>(Channels));
  Pattern.ClearNotes();
  if (HasData && Pattern.HasCells()) DecodeCells(Source, Pattern);
}

void ReadPAEX(TLoadContext& Context, TChunkReader& Body) {
  TEngineTrack& Track = Context.Track;
  const uint8_t Index = Body.ReadByte();
  if (Index >= StoredPatterns) return;
  TEnginePattern& Pattern = *Track.Patterns[Index];
  TByteSource Source;
  if (!ReadPatternData(Track, Body, Pattern.GetCellCount() * MaxHighBytesPerCell + 16, Source)) return;
  if (Pattern.HasCells()) DecodeHighBytes(Source, Pattern);
}

void ReadPAAU(TLoadContext& Context, TChunkReader& Body) {
  TEngineTrack& Track = Context.Track;
  const uint8_t Index = Body.ReadByte();
  if (Index >= StoredPatterns) return;
  TEnginePattern& Pattern = *Track.Patterns[Index];
  ReadRecord(Context, Body, Pattern.MasterVolumeAutomation);
  Pattern.ChannelAutomations.resize(static_cast<size_t>(std::max(Track.ChannelCount, 0)));
  // A channel's block is allocated only for a record that is not the zeroed
  // envelope (or when the channel has one already): short chunks read zeroes.
  for (size_t c = 0; c < Pattern.ChannelAutomations.size(); ++c)
    for (int32_t e = 0; e < TEnginePatternChannelAutomation::pcaCount; ++e) {
      if (Pattern.ChannelAutomations.Find(c)) {
        ReadRecord(Context, Body, Pattern.ChannelAutomations[c].Envelopes[e]);
        continue;
      }
      // Past the body's end every record reads as the zeroed envelope.
      if (Body.Remaining() == 0) continue;
      TEngineAutomationEnvelope Envelope; // as a fresh block's
      ReadRecord(Context, Body, Envelope);
      if (Envelope.Count != 0 || Envelope.DefaultKind != TEngineAutomationEnvelope::aikStep)
        Pattern.ChannelAutomations[c].Envelopes[e] = Envelope;
    }
}

// ---------------------------------------------------------------------------
// Plugin automations, plugin effects, MIDI controller automations

void WritePluginChunks(TEngineTrack& Track, TChunkWriter& Writer) {
  TEnginePluginAutomations* Automations = Track.PluginAutomations.get();
  if (Automations && Automations->GetCount() > 0) {
    Writer.BeginChunk("PLAU");
    Writer.WriteDWord(static_cast<uint32_t>(Automations->GetCount()));
    for (int32_t i = 0; i < Automations->GetCount(); ++i) {
      const TEnginePluginAutomation* Automation = Automations->Get(i);
      if (!Automation) {
        // Keeps the count honest: an entry with no plugin and no envelopes.
        Writer.WriteDWord(uint32_t(-1));
        Writer.WriteDWord(0);
        Writer.WriteDWord(0);
        continue;
      }
      Writer.WriteDWord(static_cast<uint32_t>(PluginNumberOf(Track, Automation->Plugin)));
      Writer.WriteDWord(static_cast<uint32_t>(Automation->Parameter));
      WriteEnvelopeList(Writer, Automation->Envelopes);
    }
    Writer.EndChunk();
  }
  TEnginePluginEffects* Effects = Track.PluginEffects.get();
  if (Effects && Effects->GetCount() > 0) {
    Writer.BeginChunk("PLEF");
    Writer.WriteDWord(static_cast<uint32_t>(Effects->GetCount()));
    for (int32_t i = 0; i < Effects->GetCount(); ++i) {
      const TEnginePluginEffect* Effect = Effects->Get(i);
      Writer.WriteDWord(static_cast<uint32_t>(Effect ? PluginNumberOf(Track, Effect->Plugin) : -1));
      Writer.WriteDWord(static_cast<uint32_t>(Effect ? Effect->Parameter : 0));
      Writer.WriteDWord(static_cast<uint32_t>(Effect ? Effect->Code : 0));
      Writer.WriteBool(Effect && Effect->Smooth);
    }
    Writer.EndChunk();
  }
}

void ReadPLAU(TLoadContext& Context, TChunkReader& Body) {
  TEngineTrack& Track = Context.Track;
  // An entry takes at least 12 bytes.
  const uint64_t Count = std::min<uint64_t>(Body.ReadDWord(), Body.Remaining() / 12);
  std::vector<TEngineAutomationEnvelope> Envelopes;
  for (uint64_t i = 0; i < Count; ++i) {
    const int32_t Number = Body.ReadInt();
    const uint32_t Parameter = Body.ReadDWord();
    const size_t Kept = ReadEnvelopeList(Context, Body, Envelopes);
    TEngineModularPluginOperator* Operator = FindPluginOperator(Track, Number);
    if (!Operator || !Track.PluginAutomations) continue;
    TEnginePluginAutomation* Automation = Track.PluginAutomations->AddNew();
    if (!Automation) continue;
    Automation->Plugin = Operator->Plugin.get();
    Automation->Operator = Operator;
    Automation->Parameter = static_cast<int32_t>(Parameter);
    // A new automation's envelopes are empty: only those read are copied.
    std::copy_n(Envelopes.begin(), Kept, Automation->Envelopes);
  }
}

void ReadPLEF(TLoadContext& Context, TChunkReader& Body) {
  TEngineTrack& Track = Context.Track;
  if (!Track.PluginEffects) return;
  // An entry takes 13 bytes.
  const uint64_t Count = std::min<uint64_t>(Body.ReadDWord(), Body.Remaining() / 13);
  for (uint64_t i = 0; i < Count; ++i) {
    const int32_t Number = Body.ReadInt();
    const uint32_t Parameter = Body.ReadDWord();
    const uint32_t Code = Body.ReadDWord();
    const bool Smooth = Body.ReadBool();
    TEngineModularPluginOperator* Operator = FindPluginOperator(Track, Number);
    if (!Operator) continue;
    TEnginePluginEffect* Effect = Track.PluginEffects->AddNew();
    if (!Effect) continue;
    Effect->Plugin = Operator->Plugin.get();
    Effect->Operator = Operator;
    Effect->Parameter = static_cast<int32_t>(Parameter);
    Effect->Code = static_cast<int32_t>(Code);
    Effect->Smooth = Smooth;
  }
  Track.PluginEffects->RebuildIndex();
}

void WriteMCAU(TEngineTrack& Track, TChunkWriter& Writer) {
  TEngineMIDIControllerAutomations* Automations = Track.MIDIControllerAutomations.get();
  if (!Automations || Automations->GetCount() <= 0) return;
  Writer.BeginChunk("MCAU");
  Writer.WriteDWord(static_cast<uint32_t>(Automations->GetCount()));
  const TEngineMIDIControllerAutomation Blank;
  for (int32_t i = 0; i < Automations->GetCount(); ++i) {
    const TEngineMIDIControllerAutomation* Automation = Automations->Get(i);
    if (!Automation) Automation = &Blank;
    Writer.WriteShortString(Automation->Name);
    Writer.WriteByte(static_cast<uint8_t>(Automation->Channel));
    Writer.WriteByte(static_cast<uint8_t>(Automation->Controller));
    Writer.WriteDWord(static_cast<uint32_t>(Automation->PluginNumber));
    WriteEnvelopeList(Writer, Automation->Envelopes);
  }
  Writer.EndChunk();
}

void ReadMCAU(TLoadContext& Context, TChunkReader& Body) {
  TEngineTrack& Track = Context.Track;
  if (!Track.MIDIControllerAutomations) return;
  // An entry takes at least 11 bytes.
  const uint64_t Count = std::min<uint64_t>(Body.ReadDWord(), Body.Remaining() / 11);
  std::vector<TEngineAutomationEnvelope> Envelopes;
  for (uint64_t i = 0; i < Count; ++i) {
    std::string Name = Body.ReadShortString();
    const uint8_t Channel = Body.ReadByte();
    const uint8_t Controller = Body.ReadByte();
    const int32_t PluginNumber = Body.ReadInt();
    const size_t Kept = ReadEnvelopeList(Context, Body, Envelopes);
    TEngineMIDIControllerAutomation* Automation = Track.MIDIControllerAutomations->AddNew();
    if (!Automation) continue;
    Automation->Name = std::move(Name);
    Automation->Channel = Channel;
    Automation->Controller = Controller;
    Automation->PluginNumber = PluginNumber;
    // Only the envelopes read with something in them take memory.
    for (size_t p = 0; p < Kept; ++p)
      if (!IsEmptyRecord(Envelopes[p])) Automation->Envelopes[int32_t(p)] = Envelopes[p];
  }
}

} // namespace EngineFormatOXVF
