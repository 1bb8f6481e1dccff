// The extension chunk block behind XM and IT data: reading and writing the tagged chunks and the modular chunk.
#include "song/formats/EngineFormatExtensions.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/EngineFunctionsText.h"
#include "foundation/QuvaByteCursor.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineTrack.h"
#include "song/formats/FormatBytes.h"

using FormatBytes::FieldText;

namespace {

// Moves a song's extra data to and from a run of tagged chunks: a four-byte id, a 32-bit length,
// then the body. LoadExtensionChunks cuts a bounded cursor for a body and hands it to ReadChunk,
// which picks a handler by id and stores straight into the song. SaveExtensionChunks writes the
// same kinds of chunk in a fixed order. The modular chunk holds length-prefixed parts of its own
// and is built in a separate stream first, because its length stands before it. Reader and writer
// share the limits below, so a change to one side needs the other.
constexpr int32_t ChunkHeaderSize = 8;
constexpr int32_t PatternNameSize = 32;
constexpr int32_t ChannelNameSize = 20;
// 240 names: every pattern an order list can name.
constexpr int32_t MaxPatternNames = TEngineTrack::UsablePatterns;
// 32 * 240 = 7680 bytes. A longer "PNAM" body is passed over as a whole, not cut to fit.
constexpr int32_t MaxPatternNameBytes = PatternNameSize * MaxPatternNames;
// Bounds both directions: the reader takes and the writer stores at most 64 four-byte values, 256
// bytes in a "CHFX" body.
constexpr int32_t MaxRoutedChannels = 64;
// Slot (4), bank (2), six single bytes and plugin operator (4) make 16. ApplyInstrumentRecord and
// the record loop of SaveModularChunk must keep to the same layout.
constexpr int32_t InstrumentRecordSize = 16;
// The instrument slots a pattern cell can name; the records carry only these.
constexpr int32_t FirstRecordSlot = 1;
constexpr int32_t LastRecordSlot = 255;

// Neutral MIDI and plugin settings of an instrument: a song whose instruments
// all keep them needs no modular chunk for them.
constexpr uint16_t NoMIDIBank = 0xC000;
constexpr uint8_t NoMIDIValue = 255;

// Copies what the cursor holds into Target (emptied first), a stream of its own
// for the readers that take streams.
void CopyBounded(TQuvaByteCursor& Source, TQuvaStream& Target) {
  // An empty Source leaves Target empty, so a plugin chunk of length 0 wipes what its slot held.
  // The closing seek lets a reader that is handed Target start at its first byte.
  Target.Clear();
  if (Source.Size() > 0) Target.CopyFrom(Source.PositionedStream(), static_cast<int32_t>(Source.Size()));
  Target.Seek(0);
}

// Id points into a raw chunk header without a terminating zero, so exactly four bytes are
// compared, and case counts.
bool IsChunk(const uint8_t* Id, const char* Name) { return std::memcmp(Id, Name, 4) == 0; }

// "FX00".."FX99": the plugin blob slot, or -1.
int32_t BlobSlot(const uint8_t* Id) {
  if (Id[0] != 'F' || Id[1] != 'X') return -1;
  if (Id[2] < '0' || Id[2] > '9' || Id[3] < '0' || Id[3] > '9') return -1;
  // The digits of "FX42" give 4 * 10 + 2 = 42, which ReadChunk uses as the index into PluginBlobs.
  return (Id[2] - '0') * 10 + (Id[3] - '0');
}

// A length outside 32 to 7680 passes over this chunk but lets the block go on; false is kept for a
// field that is cut short. A length of 70 gives 70 / 32 = 2 names, and the 6 bytes left over are
// not read.
bool ReadPatternNames(TEngineTrack& Track, TQuvaByteCursor& Body, uint32_t Length) {
  if (Length < uint32_t(PatternNameSize) || Length > uint32_t(MaxPatternNameBytes)) return true;
  const int32_t Count = int32_t(Length / PatternNameSize);
  for (int32_t I = 0; I < Count; ++I) {
    uint8_t Field[PatternNameSize];
    if (!Body.Read(Field, PatternNameSize)) return false;
    // The field is read before the pattern is looked up, so a pattern that does not exist still
    // uses up its name and the later names stay with their own patterns.
    if (TEnginePattern* Pattern = Track.GetPattern(I)) Pattern->Name = FieldText(Field, PatternNameSize);
  }
  return true;
}

// The channel count must be set before the block is loaded, since it bounds the body: with 4
// channels up to 80 bytes are taken, while 100 bytes make the reader pass over the chunk without
// naming the first four. The size of ChannelSettings also limits the count, which keeps the index
// below in range.
bool ReadChannelNames(TEngineTrack& Track, TQuvaByteCursor& Body, uint32_t Length) {
  const int64_t Channels = std::min<int64_t>(Track.ChannelCount, int64_t(Track.ChannelSettings.size()));
  if (Length < uint32_t(ChannelNameSize) || int64_t(Length) > int64_t(ChannelNameSize) * Channels) return true;
  const int32_t Count = int32_t(Length / ChannelNameSize);
  for (int32_t I = 0; I < Count; ++I) {
    uint8_t Field[ChannelNameSize];
    if (!Body.Read(Field, ChannelNameSize)) return false;
    Track.ChannelSettings[size_t(I)].Name = FieldText(Field, ChannelNameSize);
  }
  return true;
}

// Only whole values inside the body count: a last value cut by the chunk's
// length would take its high bytes from the next chunk.
bool ReadChannelRouting(TEngineTrack& Track, TQuvaByteCursor& Body, uint32_t Length) {
  const int64_t Channels = std::min<int64_t>(Track.ChannelCount, int64_t(Track.ChannelSettings.size()));
  const int32_t Count = int32_t(std::min<uint32_t>(Length / 4, MaxRoutedChannels));
  for (int32_t I = 0; I < Count; ++I) {
    const uint32_t Value = Body.LE32();
    if (Body.Short()) return false;
    // Values for channels the song lacks are read and dropped, so a body that breaks off among
    // them still fails the block.
    if (I < Channels) Track.ChannelSettings[size_t(I)].MixPlugin = static_cast<int32_t>(Value);
  }
  return true;
}

// The old message goes first, even when the new body is empty. A body that claims 100 bytes of
// which 60 arrive leaves those 60 in the song and returns false.
bool ReadMessage(TEngineTrack& Track, TQuvaByteCursor& Body, uint32_t Length) {
  Track.Message.clear();
  if (Body.Size() > 0) {
    Track.Message.resize(size_t(Body.Size()));
    // The outer resize cuts the buffer back to the bytes that really came, so the size comparison
    // below can detect a short read.
    Track.Message.resize(size_t(Body.ReadSome(Track.Message.data(), Body.Size())));
  }
  return Track.Message.size() == Length;
}

// The body replaces the configuration only when it came whole.
bool ReadMIDIConfiguration(TEngineTrack& Track, TQuvaByteCursor& Body, uint32_t Length) {
  // A body of another size counts as handled and leaves the song's configuration alone.
  if (Length != uint32_t(TEngineMIDIConfiguration::ByteSize)) return true;
  TEngineMIDIConfiguration Configuration;
  if (!Body.Read(Configuration.Data(), TEngineMIDIConfiguration::ByteSize)) return false;
  Track.MIDIConfiguration = Configuration;
  // Makes the writers store the configuration again when the song is saved.
  Track.EmbeddedMIDIConfiguration = true;
  return true;
}

// Handles one chunk whose header has been read. Result: 1 handled, 0 an id
// this block does not know, -1 a short read inside a body that must come whole.
int32_t ReadChunk(TEngineTrack& Track, TQuvaByteCursor& Body, const uint8_t* Id, uint32_t Length) {
  if (IsChunk(Id, "text")) return ReadMessage(Track, Body, Length) ? 1 : -1;
  if (IsChunk(Id, "MIDI")) return ReadMIDIConfiguration(Track, Body, Length) ? 1 : -1;
  if (IsChunk(Id, "PNAM")) return ReadPatternNames(Track, Body, Length) ? 1 : -1;
  if (IsChunk(Id, "CNAM")) return ReadChannelNames(Track, Body, Length) ? 1 : -1;
  if (IsChunk(Id, "CHFX")) return ReadChannelRouting(Track, Body, Length) ? 1 : -1;
  if (const int32_t Slot = BlobSlot(Id); Slot >= 0) {
    CopyBounded(Body, Track.PluginBlobs[size_t(Slot)]);
    Track.HasPluginBlobs = true;
    return 1;
  }
  if (IsChunk(Id, "EQFX")) {
    CopyBounded(Body, Track.EQFXData);
    return 1;
  }
  if (IsChunk(Id, "MODU")) {
    // The modular reader sees only this chunk's body, whatever its own lengths say.
    TQuvaStream Modular;
    CopyBounded(Body, Modular);
    LoadModularChunk(Track, Modular);
    // SaveExtensionChunks puts the plugin chunks ahead of this one, so the flag they set is taken
    // back here, while the blobs stay in the song. A plugin chunk that came after "MODU" would set
    // the flag again.
    Track.HasPluginBlobs = false;
    return 1;
  }
  if (IsChunk(Id, "OITF")) {
    if (Length == 0) return 1; // no byte of its own to read
    // One byte decides, and what follows it in the body is ignored. Any value but 0 switches the
    // filter on; the writer stores 255 or 0.
    const uint8_t Value = Body.U8();
    if (Body.Short()) return -1;
    Track.OriginalITFilter = Value != 0;
    return 1;
  }
  // LoadExtensionChunks takes this as the end of the block, so chunks behind an unknown id are not
  // looked at.
  return 0;
}

// Writers. Only the writes the block's result reports on are checked.

void WriteChunkHeader(TQuvaStream& Stream, const char* Id, uint32_t Length) {
  Stream.Write(Id, 4);
  Stream.WriteDWord(Length);
}

// Names must not be longer in count than the reader accepts; the callers clamp them. Both the
// length and the fields are checked, since a short write here makes SaveExtensionChunks fail.
bool WriteNameChunk(TQuvaStream& Stream, const char* Id, const std::vector<const std::string*>& Names,
                    int32_t FieldSize) {
  const uint32_t Length = uint32_t(Names.size()) * uint32_t(FieldSize);
  Stream.Write(Id, 4);
  if (Stream.WriteDWord(Length) != 4) return false;
  for (const std::string* Name : Names) {
    // Sized for the larger of the two field widths, so FieldSize may not exceed 32. The zero fill
    // pads short names; a name of FieldSize bytes or more fills its field and leaves no
    // terminating zero.
    uint8_t Field[PatternNameSize] = {};
    std::memcpy(Field, Name->data(), std::min<size_t>(Name->size(), size_t(FieldSize)));
    if (Stream.Write(Field, FieldSize) != FieldSize) return false;
  }
  return true;
}

// Names up to the last non-empty one; earlier empty names stay as empty fields.
template <typename NameOf>
std::vector<const std::string*> NamesToWrite(int32_t Count, NameOf Name) {
  // The names "a", "", "b", "" give three entries, the second one blank. Without a single
  // non-empty name the list is empty, which tells the caller to write no chunk. The entries point
  // into the song, so its names must stay unchanged until they are written.
  std::vector<const std::string*> Names;
  int32_t Last = -1;
  for (int32_t I = 0; I < Count; ++I)
    if (const std::string* N = Name(I); N && !N->empty()) Last = I;
  // Static because the returned pointers to it outlive this call.
  static const std::string Empty;
  for (int32_t I = 0; I <= Last; ++I) {
    const std::string* N = Name(I);
    Names.push_back(N ? N : &Empty);
  }
  return Names;
}

// Takes the bytes from GetData, so the position of Body does not matter.
void WriteStreamChunk(TQuvaStream& Target, const char* Id, const TQuvaStream& Body) {
  WriteChunkHeader(Target, Id, uint32_t(Body.GetSize()));
  if (Body.GetSize() > 0) Target.Write(Body.GetData(), Body.GetSize());
}

// Tests the same fields an instrument record carries, apart from the slot. A field added to the
// record needs a test here too, or a song that uses nothing else would be saved without its
// modular chunk. A plugin operator of 0 counts as set; a negative one means none.
bool HasSpecialMIDISettings(const TEngineInstrument& Instrument) {
  return Instrument.MIDIBank != NoMIDIBank || Instrument.MIDIProgram != NoMIDIValue ||
         Instrument.MIDIChannel != 0 || Instrument.MIDIDrumKey != NoMIDIValue ||
         Instrument.PitchRangeSemitones != NoMIDIValue || Instrument.PitchRangeCents != NoMIDIValue ||
         Instrument.NewNoteAction != 0 || Instrument.PluginOperator >= 0;
}

void ApplyInstrumentRecord(TEngineTrack& Track, const uint8_t* Record) {
  // The slot comes from the record, not from its place in the list, so records may stand in any
  // order and a later one for the same slot overwrites the earlier.
  const uint32_t Slot = QuvaBytes::GetLE32(Record);
  if (Slot < uint32_t(FirstRecordSlot) || Slot > uint32_t(LastRecordSlot)) return;
  auto& Entry = Track.Instruments[Slot];
  // An instrument that does not exist yet is created, so its settings are not lost.
  if (!Entry) Entry = std::make_unique<TEngineInstrument>(Slot);
  TEngineInstrument& Instrument = *Entry;
  Instrument.MIDIBank = QuvaBytes::GetLE16(Record + 4);
  Instrument.MIDIProgram = Record[6];
  Instrument.MIDIChannel = Record[7];
  Instrument.MIDIDrumKey = Record[8];
  Instrument.PitchRangeSemitones = Record[9];
  Instrument.PitchRangeCents = Record[10];
  Instrument.NewNoteAction = Record[11];
  // Read as unsigned and turned back to signed, so a stored 0xFFFFFFFF becomes -1, no operator.
  Instrument.PluginOperator = static_cast<int32_t>(QuvaBytes::GetLE32(Record + 12));
}

} // namespace

bool LoadExtensionChunks(TEngineTrack& Track, TQuvaStream& Stream) {
  const int64_t Start = Stream.GetPosition();
  TQuvaByteCursor Block(Stream, Start, int64_t(Stream.GetSize()) - Start);
  // A chunk header with nothing behind it ends the block unread.
  while (Block.Left() > ChunkHeaderSize) {
    uint8_t Header[ChunkHeaderSize];
    // The result needs no check, because the loop condition has made sure that more than eight
    // bytes are left.
    Block.Read(Header, ChunkHeaderSize);
    const uint32_t Length = QuvaBytes::GetLE32(Header + 4);
    // A short read leaves the stream where it stopped (at the end of the data).
    TQuvaByteCursor Body = Block.Chunk(Length);
    // Body is a cursor of its own, so a handler that reads too little or nothing at all does not
    // shift the next header.
    const int32_t Handled = ReadChunk(Track, Body, Header, Length);
    if (Handled < 0) return false;
    if (Handled == 0) break;
  }
  // Position 0 of Block is Start. PositionedStream is called for its effect on the stream, which
  // it moves to the cursor's place.
  Block.Seek(0);
  Block.PositionedStream();
  return true;
}

bool SaveExtensionChunks(TEngineTrack& Track, TQuvaStream& Stream, bool WithTextAndMIDI) {
  if (WithTextAndMIDI) {
    if (!Track.Message.empty()) {
      std::string Text = Track.Message;
      // Line feeds go before the length is taken, since header and body must agree: a message of
      // 'a', CR, LF, 'b' is written as 3 bytes.
      Text.erase(std::remove(Text.begin(), Text.end(), '\n'), Text.end());
      WriteChunkHeader(Stream, "text", uint32_t(Text.size()));
      if (!Text.empty()) Stream.Write(Text.data(), int32_t(Text.size()));
    }
    if (Track.EmbeddedMIDIConfiguration) {
      WriteChunkHeader(Stream, "MIDI", uint32_t(TEngineMIDIConfiguration::ByteSize));
      if (Stream.Write(Track.MIDIConfiguration.Data(), TEngineMIDIConfiguration::ByteSize) !=
          TEngineMIDIConfiguration::ByteSize)
        return false;
    }
  }

  // The reader takes at most 240 pattern names, so no more are written.
  const int32_t NamedPatterns = std::clamp(Track.PatternCount, 0, MaxPatternNames);
  const auto PatternNames = NamesToWrite(NamedPatterns, [&](int32_t I) -> const std::string* {
    const TEnginePattern* Pattern = Track.GetPattern(I);
    return Pattern ? &Pattern->Name : nullptr;
  });
  if (!PatternNames.empty() && !WriteNameChunk(Stream, "PNAM", PatternNames, PatternNameSize)) return false;

  // A negative channel count becomes 0. The result bounds the index into ChannelSettings for the
  // names and for the routing further down.
  const int32_t Channels = int32_t(std::min<int64_t>(std::max(Track.ChannelCount, 0), int64_t(Track.ChannelSettings.size())));
  const auto ChannelNames = NamesToWrite(Channels, [&](int32_t I) -> const std::string* {
    return &Track.ChannelSettings[size_t(I)].Name;
  });
  if (!ChannelNames.empty() && !WriteNameChunk(Stream, "CNAM", ChannelNames, ChannelNameSize)) return false;

  bool WroteBlob = false;
  for (int32_t Slot = 0; Slot < TEngineTrack::PluginBlobCount; ++Slot) {
    const TQuvaStream& Blob = Track.PluginBlobs[size_t(Slot)];
    if (Blob.GetSize() <= 0) continue;
    // The inverse of BlobSlot: slot 7 becomes "FX07". The id has room for two digits, so slots
    // must stay below 100.
    const char Id[5] = {'F', 'X', char('0' + Slot / 10), char('0' + Slot % 10), 0};
    WriteStreamChunk(Stream, Id, Blob);
    WroteBlob = true;
  }

  if (Track.EQFXData.GetSize() > 0) WriteStreamChunk(Stream, "EQFX", Track.EQFXData);

  // Channel routing goes out only together with at least one plugin blob.
  if (WroteBlob) {
    const int32_t Routed = std::min(Channels, MaxRoutedChannels);
    WriteChunkHeader(Stream, "CHFX", uint32_t(Routed) * 4);
    for (int32_t I = 0; I < Routed; ++I) Stream.WriteDWord(uint32_t(Track.ChannelSettings[size_t(I)].MixPlugin));
  }

  if (NeedsModularChunk(Track)) {
    TQuvaStream Body;
    SaveModularChunk(Track, Body);
    WriteStreamChunk(Stream, "MODU", Body);
  }

  if (Track.TrackType == ettIT || Track.TrackType == ettOXV) {
    WriteChunkHeader(Stream, "OITF", 1);
    Stream.WriteByte(Track.OriginalITFilter ? 255 : 0);
  }
  return true;
}

// Layout: the body length, then the graph with its length, a count with that many 16-byte records,
// and the delays with their length. A part is tried only while bytes are left, so a body that ends
// early leaves the rest of the song's settings as they were, without reporting an error.
void LoadModularChunk(TEngineTrack& Track, TQuvaStream& Stream) {
  const int64_t Start = Stream.GetPosition();
  TQuvaByteCursor From(Stream, Start, int64_t(Stream.GetSize()) - Start);
  TQuvaByteCursor Body = From.Chunk(From.LE32());

  if (Body.Left() > 0) {
    TQuvaStream Graph;
    TQuvaByteCursor Part = Body.Chunk(Body.LE32());
    CopyBounded(Part, Graph);
    // The graph was cut out of Body before this test, so the records behind it are found even when
    // plugins are not loaded.
    if (Track.LoadPlugins && Track.ModularManager) Track.ModularManager->LoadFromStream(Graph);
  }

  if (Body.Left() > 0) {
    const int32_t Count = static_cast<int32_t>(Body.LE32());
    // Whichever ends first stops the loop: a count of 5 with 40 bytes left applies two records. A
    // count with its top bit set is negative here and applies none.
    for (int32_t I = 0; I < Count && Body.Left() >= InstrumentRecordSize; ++I) {
      uint8_t Record[InstrumentRecordSize];
      Body.Read(Record, InstrumentRecordSize);
      ApplyInstrumentRecord(Track, Record);
    }
  }

  if (Body.Left() > 0) {
    TQuvaStream Delays;
    TQuvaByteCursor Part = Body.Chunk(Body.LE32());
    CopyBounded(Part, Delays);
    if (Track.LoadPlugins && Track.ModularManager) Track.ModularManager->LoadDelaysFromStream(Delays);
  }
  From.PositionedStream(); // the stream stands behind the chunk's body
}

void SaveModularChunk(TEngineTrack& Track, TQuvaStream& Stream) {
  TQuvaStream Body;

  TQuvaStream Graph;
  if (Track.ModularManager) Track.ModularManager->SaveToStream(Graph);
  // The length is written even when it is 0, because the reader finds the records by stepping over
  // this part. A song without manager and instruments gives a body of three zero values, 12 bytes.
  Body.WriteDWord(uint32_t(Graph.GetSize()));
  if (Graph.GetSize() > 0) Body.Write(Graph.GetData(), Graph.GetSize());

  // Counted in a pass of its own, as the count stands before the records. Both loops must leave
  // out the same slots.
  uint32_t Count = 0;
  for (int32_t Slot = FirstRecordSlot; Slot <= LastRecordSlot; ++Slot)
    if (Track.Instruments[size_t(Slot)]) ++Count;
  Body.WriteDWord(Count);
  for (int32_t Slot = FirstRecordSlot; Slot <= LastRecordSlot; ++Slot) {
    const TEngineInstrument* Instrument = Track.Instruments[size_t(Slot)].get();
    if (!Instrument) continue;
    Body.WriteDWord(uint32_t(Slot));
    Body.WriteWord(Instrument->MIDIBank);
    Body.WriteByte(Instrument->MIDIProgram);
    Body.WriteByte(Instrument->MIDIChannel);
    Body.WriteByte(Instrument->MIDIDrumKey);
    Body.WriteByte(Instrument->PitchRangeSemitones);
    Body.WriteByte(Instrument->PitchRangeCents);
    Body.WriteByte(Instrument->NewNoteAction);
    Body.WriteDWord(static_cast<uint32_t>(Instrument->PluginOperator));
  }

  TQuvaStream Delays;
  if (Track.ModularManager) Track.ModularManager->SaveDelaysToStream(Delays);
  Body.WriteDWord(uint32_t(Delays.GetSize()));
  if (Delays.GetSize() > 0) Body.Write(Delays.GetData(), Delays.GetSize());

  Stream.WriteDWord(uint32_t(Body.GetSize()));
  if (Body.GetSize() > 0) Stream.Write(Body.GetData(), Body.GetSize());
}

// Operators are looked at first, then the instruments, which can need the chunk even when the song
// has no manager.
bool NeedsModularChunk(const TEngineTrack& Track) {
  if (const TEngineModularManager* Manager = Track.ModularManager.get()) {
    for (int32_t I = 0; I < Manager->GetCount(); ++I) {
      const TEngineModularOperator* Operator = Manager->GetOperator(I);
      if (!Operator) continue;
      // These three kinds do not make the chunk necessary by themselves. The casts also match
      // types derived from them; the first operator of another kind settles the answer.
      if (dynamic_cast<const TEngineModularFinalOutOperator*>(Operator) ||
          dynamic_cast<const TEngineModularMasterOperator*>(Operator) ||
          dynamic_cast<const TEngineModularConnectionOperator*>(Operator))
        continue;
      return true;
    }
  }
  for (int32_t Slot = FirstRecordSlot; Slot <= LastRecordSlot; ++Slot)
    if (const TEngineInstrument* Instrument = Track.Instruments[size_t(Slot)].get())
      if (HasSpecialMIDISettings(*Instrument)) return true;
  return false;
}
