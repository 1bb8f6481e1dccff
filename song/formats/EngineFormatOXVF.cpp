// The own chunked module format: the chunk container, its reading loop, the song-level chunks and the whole-file writer and reader.
#include "song/formats/EngineFormatOXVF.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/EngineFunctionsText.h"
#include "playback/EngineChannel.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineEffects.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatOXVFChunks.h"

namespace EngineFormatOXVF {

// ---------------------------------------------------------------------------
// Writing chunks

TChunkWriter::TChunkWriter(TQuvaStream& File) : FileStream(File) {}

// Opens a chunk in memory only: the bytes reach the file in EndChunk, once the body size is known.
// Chunks therefore cannot nest, and beginning a second one first writes out the first.
void TChunkWriter::BeginChunk(const std::string& NewId) {
  // A chunk left open would otherwise lose its body.
  if (Open) EndChunk();
  Open = true;
  Body.clear();
  Id = NewId;
}

// Writes the id, the body length and the body in one go. The id is cut at a null, put in upper
// case, trimmed on the right and filled with zero bytes to four, so "ab" is stored as A, B, 0, 0,
// and a longer id keeps its first four characters. Calling it with no chunk open does nothing.
void TChunkWriter::EndChunk() {
  if (!Open) return;
  const std::string Text = EngineFunctions::TrimRight(EngineFunctions::UpperCase(EngineFunctions::CutAtNull(Id)));
  char Tag[4] = {0, 0, 0, 0};
  std::memcpy(Tag, Text.data(), std::min<size_t>(Text.size(), 4));
  FileStream.Write(Tag, 4);
  FileStream.WriteDWord(static_cast<uint32_t>(Body.size()));
  if (!Body.empty()) FileStream.Write(Body.data(), static_cast<int32_t>(Body.size()));
  Open = false;
  Body.clear();
  Id.clear();
}

// Every value written into a chunk comes through here. The room left is worked out by subtraction
// because Body.size() + Size could wrap; Body grows only here, so it stays within MaxSize and the
// difference cannot go negative. The limit also keeps the int32_t cast of the body size in
// EndChunk in range. A refused append adds nothing.
bool TChunkWriter::Append(const void* Data, size_t Size) {
  if (!Open || Size > size_t(TQuvaStream::MaxSize) - Body.size()) return false;
  const auto* P = static_cast<const uint8_t*>(Data);
  Body.insert(Body.end(), P, P + Size);
  return true;
}

void TChunkWriter::WriteByte(uint8_t Value) { Append(&Value, 1); }

void TChunkWriter::WriteBool(bool Value) { WriteByte(Value ? 1 : 0); }

void TChunkWriter::WriteWord(uint16_t Value) {
  uint8_t Bytes[2];
  QuvaBytes::PutLE16(Bytes, Value);
  Append(Bytes, sizeof Bytes);
}

void TChunkWriter::WriteDWord(uint32_t Value) {
  uint8_t Bytes[4];
  QuvaBytes::PutLE32(Bytes, Value);
  Append(Bytes, sizeof Bytes);
}

// One length byte, then the characters. A text of 300 bytes is stored as length 255 and its first
// 255 bytes, so the length and the data always agree.
void TChunkWriter::WriteShortString(const std::string& Text) {
  const size_t Length = std::min<size_t>(Text.size(), 255);
  WriteByte(static_cast<uint8_t>(Length));
  WriteBytes(Text.data(), Length);
}

void TChunkWriter::WriteLongString(const std::string& Text) {
  WriteDWord(static_cast<uint32_t>(Text.size()));
  WriteBytes(Text.data(), Text.size());
}

// Appends in parts of at most 0x40000000 bytes and stops at the first part refused; parts already
// appended stay in the body.
void TChunkWriter::WriteBytes(const void* Data, size_t Size) {
  if (!Open || Size == 0) return;
  const auto* P = static_cast<const uint8_t*>(Data);
  while (Size > 0) {
    const auto Part = std::min<size_t>(Size, 0x40000000);
    if (!Append(P, Part)) return;
    P += Part;
    Size -= Part;
  }
}

// Copies the whole source from its beginning, wherever it stood before. A source with a buffer is
// appended at once and then moved to its end, the place the block loop below also leaves a stream
// it has read completely.
void TChunkWriter::WriteStream(TQuvaStream& Source) {
  if (!Open || Source.Seek(0) != 0) return;
  if (Source.GetData()) {
    if (Append(Source.GetData(), size_t(std::max(Source.GetSize(), 0)))) Source.Seek(Source.GetSize());
    return;
  }
  uint8_t Block[TQuvaStream::CopyBlockSize];
  for (int32_t Got; (Got = Source.Read(Block, sizeof Block)) > 0;)
    if (!Append(Block, size_t(Got))) return;
}

// Goes straight to the file stream, not into the open body, so the caller must have closed the
// last chunk and moved the stream to the size field first.
void TChunkWriter::WriteHeaderSize(uint32_t Size) { FileStream.WriteDWord(Size); }

// ---------------------------------------------------------------------------
// Reading chunk bodies

TChunkReader::TChunkReader(TQuvaStream& Body) : Followed(&Body) {
  // The size is taken once, here: bytes added to the stream later are not part of this body.
  Size = size_t(std::max(Body.GetSize(), 0));
  if (!Body.GetData() && Size > 0) {
    // A stream without a buffer (a file): its bytes once, read in place after.
    Held = std::make_unique<uint8_t[]>(Size);
    TQuvaByteCursor(Body).Read(Held.get(), int64_t(Size));
  }
  Fetch();
}

// A reader over plain bytes follows no stream: Position alone says where it stands, and Fetch and
// Store do nothing. The bytes are not copied, so they must outlive the reader or the first call of
// Stream().
TChunkReader::TChunkReader(const uint8_t* Data, size_t DataSize) : Bytes(Data), Size(Data ? DataSize : 0) {}

// Run before each access to take over the buffer and position of the followed stream, since other
// code may have read from that stream in between. A position outside the body becomes its end,
// which keeps Size - Position from wrapping below zero in the callers.
void TChunkReader::Fetch() {
  if (!Followed) return;
  if (!Held) {
    // A memory stream's buffer moves when it grows.
    Bytes = Followed->GetData();
    if (!Bytes) Size = 0;
  } else {
    Bytes = Held.get();
  }
  const int32_t At = Followed->GetPosition();
  Position = At >= 0 && size_t(At) <= Size ? size_t(At) : Size;
}

// The counterpart of Fetch: gives the position reached back to the followed stream, so that code
// reading the stream directly goes on from there.
void TChunkReader::Store() {
  if (Followed) Followed->Seek(static_cast<int32_t>(Position));
}

// Asks the stream for its position instead of calling Fetch, which would change the reader. A
// position past the end counts as nothing left.
uint64_t TChunkReader::Remaining() const {
  const int64_t At = Followed ? int64_t(Followed->GetPosition()) : int64_t(Position);
  const int64_t Left = int64_t(Size) - At;
  return Left > 0 ? static_cast<uint64_t>(Left) : 0;
}

void TChunkReader::Skip(uint64_t Count) {
  Fetch();
  Position += size_t(std::min<uint64_t>(Count, Size - Position));
  Store();
}

// Hands out a pointer into the body itself without copying, together with the number of bytes
// really there, which can be less than Count. The pointer holds only as long as the underlying
// buffer stays in place.
const uint8_t* TChunkReader::Take(uint64_t Count, size_t& Taken) {
  Fetch();
  const uint8_t* At = Bytes + Position;
  Taken = size_t(std::min<uint64_t>(Count, Size - Position));
  Position += Taken;
  if (Taken > 0) Store();
  return At;
}

// All or nothing for numbers: a value the body holds only in part is dropped together with the
// rest of the body. With 3 bytes left, ReadDWord returns 0 and moves to the end, so a following
// ReadByte gives 0 and not one of the leftover bytes.
template <size_t N> bool TChunkReader::Fixed(uint8_t (&Out)[N]) {
  Fetch();
  if (Size - Position < N) {
    Position = Size;
    Store();
    return false;
  }
  std::memcpy(Out, Bytes + Position, N);
  Position += N;
  Store();
  return true;
}

uint8_t TChunkReader::ReadByte() {
  uint8_t B[1];
  return Fixed(B) ? B[0] : 0;
}

int8_t TChunkReader::ReadSignedByte() { return static_cast<int8_t>(ReadByte()); }

bool TChunkReader::ReadBool() { return ReadByte() != 0; }

uint16_t TChunkReader::ReadWord() {
  uint8_t B[2];
  return Fixed(B) ? QuvaBytes::GetLE16(B) : 0;
}

uint32_t TChunkReader::ReadDWord() {
  uint8_t B[4];
  return Fixed(B) ? QuvaBytes::GetLE32(B) : 0;
}

int32_t TChunkReader::ReadInt() { return static_cast<int32_t>(ReadDWord()); }

std::string TChunkReader::ReadShortString() {
  const uint8_t Length = ReadByte();
  if (Length == 0) return {};
  std::string Text(Length, '\0');
  // Text cut short by the end of the body is given up as a whole; ReadBytes has used up what was
  // left, so later reads yield zeros or empty strings.
  if (ReadBytes(Text.data(), Length) != Length) return {};
  return Text;
}

std::string TChunkReader::ReadLongString() {
  const uint32_t Length = ReadDWord();
  // The length comes from the file: only what the body holds is allocated.
  // A length of 0 passes over the rest of the body as well, which loses
  // nothing: the one long string ("MESS") is its chunk's whole body.
  if (Length == 0 || Length > Remaining()) {
    Skip(Remaining());
    return {};
  }
  // Length is known to fit in the body here, so the read below is complete and its result needs no
  // check.
  std::string Text(Length, '\0');
  ReadBytes(Text.data(), Length);
  return Text;
}

// Unlike Fixed, this keeps a partial read: the bytes present are copied and the rest of the target
// is zeroed, so the caller's buffer is fully defined. The result counts only the bytes that came
// from the body.
size_t TChunkReader::ReadBytes(void* Data, size_t Count) {
  size_t Done = 0;
  const uint8_t* From = Take(Count, Done);
  auto* P = static_cast<uint8_t*>(Data);
  if (Done > 0) std::memcpy(P, From, Done);
  if (Done < Count) std::memset(P + Done, 0, Count - Done);
  return Done;
}

// Lends the body as a stream to code that reads streams. Over plain bytes the first call makes a
// copy; writing it moves the copy's position, so Store then seeks to where the reader stood. Later
// reads fetch from the copy and start where the borrower stopped.
TQuvaStream& TChunkReader::Stream() {
  if (!Followed) {
    // From now on the copy is the body, read where the stream's reader leaves it.
    Copy = std::make_unique<TQuvaStream>();
    if (Size > 0) Copy->Write(Bytes, static_cast<int32_t>(Size));
    Followed = Copy.get();
  }
  Store();
  return *Followed;
}

// ---------------------------------------------------------------------------
// The reading loop

namespace {

// Four id bytes and a little-endian 32-bit length. The file header has the same shape, with the
// magic as its id, so both are read with this size.
constexpr int32_t ChunkHeaderSize = 8;

// The song information ("INFO") sizes the channel arrays and the drum part:
// only a file's first one counts, so that repeating it cannot repeat that work.
bool IsSongInformation(const char* Id) { return std::memcmp(Id, "INFO", 4) == 0; }

// The chunk of a sample's data, the one a file's start is read for (TLoadContext::DataStart).
bool IsSampleData(const char* Id) { return std::memcmp(Id, "SADA", 4) == 0; }

// The file's own counts ("PORD") stay; the patterns and slots are counted as
// every other reader's song has them counted after loading.
void RecountSlots(TEngineTrack& Track) {
  const int32_t StoredOrderCount = Track.OrderCount;
  const int32_t StoredOrderLength = Track.OrderLength;
  Track.UpdateUsageCounts();
  Track.OrderCount = StoredOrderCount;
  Track.OrderLength = StoredOrderLength;
}

// Compares the four id bytes exactly, upper and lower case being different. An id not in the table
// gives null, and WalkChunks then passes over that chunk, so files with unknown chunks still load.
TChunkHandler FindHandler(const char* Id, const TChunkHandlerEntry* Handlers, size_t HandlerCount) {
  for (size_t i = 0; i < HandlerCount; ++i)
    if (std::memcmp(Handlers[i].Id, Id, 4) == 0) return Handlers[i].Handler;
  return nullptr;
}

// Returns true only when "DONE" is reached. Handlers run in file order and work on the same song,
// so a chunk that relies on another one, such as "CHAN" on the channel count of "INFO", has to
// come after it.
bool WalkChunks(TLoadContext& Context, TQuvaStream& Stream, const char* Magic, const TChunkHandlerEntry* Handlers,
                size_t HandlerCount) {
  TEngineTrack& Track = Context.Track;
  // The song is cleared only once the magic matches: a refusal costs nothing.
  if (!ProbeMagic(Stream, Magic)) return false;
  TQuvaByteCursor File(Stream);
  uint8_t Header[ChunkHeaderSize] = {};
  // The result needs no check: ProbeMagic has just read these same eight bytes through a cursor of
  // its own.
  File.Read(Header, ChunkHeaderSize);
  Track.Clear();
  const uint64_t DeclaredSize = QuvaBytes::GetLE32(Header + 4);
  Track.EffectNotation = EngineEffects::enS3MIT; // files without "PAIN"

  const uint8_t* FileBytes = Stream.GetData(); // nil for a file stream
  std::vector<uint8_t> BodyCopy;
  // Counts by the lengths the chunk headers state, from the first chunk on. It is 64 bits wide
  // because a stated length close to the 32-bit limit plus the header size would wrap a 32-bit
  // counter.
  uint64_t Consumed = 0;
  bool SongInformationRead = false;
  // A further chunk header must fit both the size the file declares and the bytes really there;
  // without the second test a large declared size would lead on past the end.
  while (Consumed + ChunkHeaderSize <= DeclaredSize && File.Left() >= ChunkHeaderSize) {
    uint8_t ChunkHeader[ChunkHeaderSize];
    File.Read(ChunkHeader, ChunkHeaderSize);
    const uint32_t Length = QuvaBytes::GetLE32(ChunkHeader + 4);
    const char* Id = reinterpret_cast<const char*>(ChunkHeader);
    // Tested ahead of the handler table, and its length is ignored: whatever follows "DONE" is not
    // read. The defaults and the recount come here, when all chunks before it have been handled.
    if (std::memcmp(Id, "DONE", 4) == 0) {
      // The notation is the file's ("PAIN"), or the one set above.
      Track.ApplyTypeDefaults(ettOXV, /*KeepNotation=*/true);
      RecountSlots(Track);
      return true;
    }
    TQuvaByteCursor Chunk = File.Chunk(Length);
    // A second "INFO" gets no handler and is passed over like an unknown chunk. The flag is
    // updated only after this test, so that the first one goes through.
    const bool Repeated = IsSongInformation(Id) && SongInformationRead;
    SongInformationRead = SongInformationRead || IsSongInformation(Id);
    const TChunkHandler Handler = Repeated ? nullptr : FindHandler(Id, Handlers, HandlerCount);
    if (Handler) {
      // The body is read where the file holds it, as far as the file has it:
      // reading past it yields zeros, never the next chunk. A file stream
      // without a buffer lends its bodies through a copy. Of a file's start,
      // sample data is read only as far as the start holds it.
      const bool FromStart = Context.DataStart != nullptr && IsSampleData(Id);
      TQuvaByteCursor Body =
          FromStart ? TQuvaByteCursor(*Context.DataStart, Chunk.StreamPosition(), Chunk.Size()) : Chunk;
      // Can be true only for sample data taken from DataStart, as Body is otherwise Chunk itself.
      // With a 10000-byte chunk body at position 6000 and a start of 8000 bytes, Body has 2000
      // bytes and the handler is told that it is cut.
      Context.BodyCut = Body.Size() < Chunk.Size();
      const uint8_t* HeldBytes = FromStart ? Context.DataStart->GetData() : FileBytes;
      const auto BodySize = static_cast<size_t>(Body.Size());
      const uint8_t* BodyBytes = HeldBytes ? HeldBytes + Body.StreamPosition() : nullptr;
      if (!HeldBytes) {
        // The copy is reused for the next chunk, so a handler must not keep pointers into its body
        // after it returns.
        BodyCopy.resize(BodySize);
        Body.Read(BodyCopy.data(), int64_t(BodySize));
        BodyBytes = BodyCopy.data();
      }
      TChunkReader Reader(BodyBytes, BodySize);
      Handler(Context, Reader);
      // A handler that refuses the file leaves nothing of it behind.
      if (Context.Abort) {
        Track.Clear();
        return false;
      }
    }
    Consumed += uint64_t(Length) + ChunkHeaderSize;
  }
  // The chunks ran out before "DONE". Unlike after an abort, the song keeps what the handlers have
  // read so far, but without the type defaults and the recount.
  return false;
}

} // namespace

// Asks for the whole eight-byte header, so a stream holding just the four magic bytes is refused.
// WalkChunks relies on this when it reads the header again.
bool ProbeMagic(TQuvaStream& Stream, const char* Magic) {
  TQuvaByteCursor File(Stream);
  uint8_t Header[ChunkHeaderSize] = {};
  return File.Read(Header, ChunkHeaderSize) && std::memcmp(Header, Magic, 4) == 0;
}

bool ReadChunks(TLoadContext& Context, TQuvaStream& Stream, const char* Magic, const TChunkHandlerEntry* Handlers,
                size_t HandlerCount) {
  return WalkChunks(Context, Stream, Magic, Handlers, HandlerCount);
}

// ---------------------------------------------------------------------------
// Song-level chunks

namespace {

// "INFO" flag bits.
enum : uint16_t {
  // Bits 6, 12 and 14 have no name here: reading passes over them and WriteINFO stores them as 0.
  InfoStereo = 1 << 0,
  InfoNullVolume = 1 << 1,
  InfoInstrumentMode = 1 << 2,
  InfoLinearSlides = 1 << 3,
  InfoOldEffects = 1 << 4,
  InfoCompatibleGxx = 1 << 5,
  InfoEmbeddedMIDI = 1 << 7,
  InfoExtendedFilter = 1 << 8,
  InfoSeparateVolume = 1 << 9,
  InfoFastSlides = 1 << 10,
  InfoOriginalFilter = 1 << 11,
  InfoResetFilter = 1 << 13,
  InfoPacked = 1 << 15,
};

// Channel flag bits of "CHAN" (and of the drum channels).
enum : uint8_t { ChannelSurround = 1, ChannelMute = 2, ChannelDisabled = 4 };

// "MPCF" always has this many 32-bit entries, 256 bytes in all, however many channels the song
// has.
constexpr int32_t MixPluginChannels = 64;

// A raw block behind a u32 length: at most what the body holds is copied.
void ReadRawBlock(TChunkReader& Body, TQuvaStream& Target) {
  // Cleared first, so a missing or empty block leaves no old data behind. If the stated length
  // exceeds the body, the block takes all that is left, and a block read after it finds length 0.
  Target.Clear();
  const uint32_t Length = Body.ReadDWord();
  size_t Count = 0;
  const uint8_t* Bytes = Body.Take(Length, Count);
  if (Count > 0) Target.Write(Bytes, static_cast<int32_t>(Count));
}

void WriteRawBlock(TChunkWriter& Writer, TQuvaStream& Source) {
  Writer.WriteDWord(static_cast<uint32_t>(Source.GetSize()));
  Writer.WriteStream(Source);
}


} // namespace

// Leaves out bits 13 and 15, filter reset and packed patterns: ReadINFO sets these two itself, and
// any other caller has to deal with them on its own.
void ReadSongFlags(TEngineTrack& Track, uint16_t Flags) {
  Track.Stereo = Flags & InfoStereo;
  Track.NullVolumeOptimization = Flags & InfoNullVolume;
  Track.InstrumentMode = Flags & InfoInstrumentMode;
  Track.LinearSlides = Flags & InfoLinearSlides;
  Track.OldEffects = Flags & InfoOldEffects;
  Track.CompatibleGxx = Flags & InfoCompatibleGxx;
  Track.EmbeddedMIDIConfiguration = Flags & InfoEmbeddedMIDI;
  Track.ExtendedFilterRange = Flags & InfoExtendedFilter;
  Track.AutomationSeparateVolume = Flags & InfoSeparateVolume;
  Track.FastVolumeSlides = Flags & InfoFastSlides;
  Track.OriginalITFilter = Flags & InfoOriginalFilter;
}

// Sets the tempo range and fraction a song has until a "BPMD" chunk replaces them. "BPMD"
// therefore has to follow "INFO", or its values are overwritten here.
void SetInfoCountsAndDefaults(TEngineTrack& Track, uint16_t Channels, uint16_t DrumChannels) {
  Track.MinBPM = 1;
  Track.MaxBPM = 255;
  Track.MinBPMFraction = 0;
  Track.MaxBPMFraction = 0;
  Track.InitialTempoFraction = 0;
  Track.SetChannelCount(std::min<int32_t>(Channels, TEngineTrack::MaxChannels));
  Track.SetDrumChannelCount(DrumChannels);
}

void SetChannelFlags(TEngineChannelSettings& Settings, uint8_t Flags) {
  Settings.Surround = Flags & ChannelSurround;
  Settings.Mute = Flags & ChannelMute;
  Settings.Disabled = Flags & ChannelDisabled;
}

// The field order must match ReadChannelRecord, because nothing in the record marks its fields. A
// channel that is both surround and muted stores the flag byte 1 + 2 = 3.
void WriteChannelRecord(TChunkWriter& Writer, const TEngineChannelSettings& Settings) {
  Writer.WriteShortString(Settings.Name);
  Writer.WriteByte(uint8_t((Settings.Surround ? ChannelSurround : 0) | (Settings.Mute ? ChannelMute : 0) |
                           (Settings.Disabled ? ChannelDisabled : 0)));
  Writer.WriteWord(static_cast<uint16_t>(Settings.Panning));
  Writer.WriteWord(static_cast<uint16_t>(Settings.Volume));
}

// The name has a variable length, so the later fields can only be found by reading in this order.
// In a body that ends early the remaining fields become 0, the volume included.
void ReadChannelRecord(TChunkReader& Body, TEngineChannelSettings& Settings) {
  Settings.Name = Body.ReadShortString();
  SetChannelFlags(Settings, Body.ReadByte());
  Settings.Panning = Body.ReadWord();
  Settings.Volume = Body.ReadWord();
}

namespace {

void ReadINFO(TLoadContext& Context, TChunkReader& Body) {
  TEngineTrack& Track = Context.Track;
  // This word is read only to get past it; WriteINFO stores 0 there.
  Body.ReadWord();
  const uint16_t Flags = Body.ReadWord();
  ReadSongFlags(Track, Flags);
  Track.ResetFilterOnNote = Flags & InfoResetFilter;
  Track.PatternsPacked = Flags & InfoPacked;
  // The file says only whether patterns are packed, so any compression setting other than 0 comes
  // back as 1.
  Track.PatternCompression = Track.PatternsPacked ? 1 : 0;
  Track.InitialSpeed = Body.ReadByte();
  Track.InitialTempo = Body.ReadByte();
  Track.StereoSeparation = static_cast<uint8_t>(Body.ReadWord());
  Track.InitialGlobalVolume = Body.ReadWord();
  Track.MixingVolume = Body.ReadWord();
  Track.RestartPosition = Body.ReadWord();
  const uint16_t Channels = Body.ReadWord();
  const uint16_t DrumChannels = Body.ReadWord();
  SetInfoCountsAndDefaults(Track, Channels, DrumChannels);
}

void WriteINFO(TEngineTrack& Track, TChunkWriter& Writer) {
  // Brought in line with the compression setting before the flags are gathered, since the packed
  // bit is taken from this field. Saving thus changes the song object.
  Track.PatternsPacked = Track.PatternCompression != 0;
  const uint16_t Flags = uint16_t(
      (Track.Stereo ? InfoStereo : 0) | (Track.NullVolumeOptimization ? InfoNullVolume : 0) |
      (Track.InstrumentMode ? InfoInstrumentMode : 0) | (Track.LinearSlides ? InfoLinearSlides : 0) |
      (Track.OldEffects ? InfoOldEffects : 0) | (Track.CompatibleGxx ? InfoCompatibleGxx : 0) |
      (Track.EmbeddedMIDIConfiguration ? InfoEmbeddedMIDI : 0) |
      (Track.ExtendedFilterRange ? InfoExtendedFilter : 0) |
      (Track.AutomationSeparateVolume ? InfoSeparateVolume : 0) | (Track.FastVolumeSlides ? InfoFastSlides : 0) |
      (Track.OriginalITFilter ? InfoOriginalFilter : 0) | (Track.ResetFilterOnNote ? InfoResetFilter : 0) |
      (Track.PatternsPacked ? InfoPacked : 0));
  Writer.BeginChunk("INFO");
  Writer.WriteWord(0);
  Writer.WriteWord(Flags);
  Writer.WriteByte(static_cast<uint8_t>(Track.InitialSpeed));
  // Only the low eight bits fit: a tempo of 300 is stored here as 44. "BPMD", written afterwards,
  // holds it in 16 bits and puts 300 back when the file is read.
  Writer.WriteByte(static_cast<uint8_t>(Track.InitialTempo));
  Writer.WriteWord(Track.StereoSeparation);
  Writer.WriteWord(static_cast<uint16_t>(Track.InitialGlobalVolume));
  Writer.WriteWord(static_cast<uint16_t>(Track.MixingVolume));
  Writer.WriteWord(static_cast<uint16_t>(Track.RestartPosition));
  Writer.WriteWord(static_cast<uint16_t>(Track.ChannelCount));
  Writer.WriteWord(static_cast<uint16_t>(Track.DrumChannelCount));
  Writer.EndChunk();
}

void ReadBPMI(TLoadContext& Context, TChunkReader& Body) { Context.Track.RowsPerBeat = Body.ReadByte(); }

void ReadBPMD(TLoadContext& Context, TChunkReader& Body) {
  TEngineTrack& Track = Context.Track;
  Track.InitialTempo = Body.ReadWord();
  Track.InitialTempoFraction = Body.ReadWord();
  Track.MinBPM = Body.ReadWord();
  Track.MinBPMFraction = Body.ReadWord();
  Track.MaxBPM = Body.ReadWord();
  Track.MaxBPMFraction = Body.ReadWord();
}

// Replaces the notation WalkChunks set before the first chunk. The type defaults applied at "DONE"
// are told to keep it.
void ReadPAIN(TLoadContext& Context, TChunkReader& Body) {
  TEngineTrack& Track = Context.Track;
  Track.EffectNotation = Body.ReadByte();
  Track.HighlightBeat = Body.ReadByte();
  Track.HighlightMeasure = Body.ReadByte();
}

void ReadCHAN(TLoadContext& Context, TChunkReader& Body) {
  TEngineTrack& Track = Context.Track;
  const uint8_t Index = Body.ReadByte();
  // The channels must already have been sized by "INFO". A record for a channel the song does not
  // have is ignored, and the reading loop goes on with the next chunk.
  if (Index >= Track.ChannelCount || size_t(Index) >= Track.ChannelSettings.size()) return;
  ReadChannelRecord(Body, Track.ChannelSettings[Index]);
}

// The stored count is one less than the number of entries that follow: a count of 3 comes with
// four bytes, for positions 0 to 3, and OrderCount becomes 3.
void ReadPORD(TLoadContext& Context, TChunkReader& Body) {
  TEngineTrack& Track = Context.Track;
  const uint16_t Count = Body.ReadWord();
  // Entries beyond the list are read (and dropped by Put) only as far as the
  // body holds them; the count itself stays inside the list.
  const uint64_t Entries = std::min<uint64_t>(uint64_t(Count) + 1, Body.Remaining());
  for (uint64_t i = 0; i < Entries; ++i) Track.Order->Put(static_cast<int32_t>(i), Body.ReadByte());
  // Kept below EntryCount because WritePORD also writes the entry at position Count, which must
  // still lie inside the list.
  const int32_t Used = std::min<int32_t>(Count, TEnginePatternOrder::EntryCount - 1);
  Track.OrderCount = Used;
  Track.OrderLength = Used;
}

void WritePORD(TEngineTrack& Track, TChunkWriter& Writer) {
  const int32_t Count = std::clamp(Track.OrderCount, 0, TEnginePatternOrder::EntryCount - 1);
  Writer.BeginChunk("PORD");
  Writer.WriteWord(static_cast<uint16_t>(Count));
  for (int32_t i = 0; i <= Count; ++i) Writer.WriteByte(static_cast<uint8_t>(Track.Order->Get(i)));
  Writer.EndChunk();
}

// Empty texts get no chunk at all. The first three are short strings and are cut at 255 bytes; the
// message has a 32-bit length and is the whole body of "MESS", as ReadLongString expects.
void WriteSongTexts(TEngineTrack& Track, TChunkWriter& Writer) {
  const struct {
    const char* Id;
    const std::string& Text;
  } Texts[] = {{"NAME", Track.Name}, {"AUTH", Track.Author}, {"COPY", Track.Copyright}};
  for (const auto& Entry : Texts) {
    if (Entry.Text.empty()) continue;
    Writer.BeginChunk(Entry.Id);
    Writer.WriteShortString(Entry.Text);
    Writer.EndChunk();
  }
  if (!Track.Message.empty()) {
    Writer.BeginChunk("MESS");
    Writer.WriteLongString(Track.Message);
    Writer.EndChunk();
  }
}

void WriteTiming(TEngineTrack& Track, TChunkWriter& Writer) {
  Writer.BeginChunk("BPMI");
  Writer.WriteByte(static_cast<uint8_t>(Track.RowsPerBeat));
  Writer.EndChunk();
  Writer.BeginChunk("BPMD");
  // The same order in which ReadBPMD takes the six words.
  for (int32_t Value : {Track.InitialTempo, Track.InitialTempoFraction, Track.MinBPM, Track.MinBPMFraction,
                        Track.MaxBPM, Track.MaxBPMFraction})
    Writer.WriteWord(static_cast<uint16_t>(Value));
  Writer.EndChunk();
  Writer.BeginChunk("PAIN");
  Writer.WriteByte(Track.EffectNotation);
  Writer.WriteByte(Track.HighlightBeat);
  Writer.WriteByte(Track.HighlightMeasure);
  Writer.EndChunk();
}

void WriteChannels(TEngineTrack& Track, TChunkWriter& Writer) {
  const int32_t Count = std::min<int32_t>(Track.ChannelCount, static_cast<int32_t>(Track.ChannelSettings.size()));
  for (int32_t c = 0; c < Count; ++c) {
    const TEngineChannelSettings& Settings = Track.ChannelSettings[size_t(c)];
    Writer.BeginChunk("CHAN");
    Writer.WriteByte(static_cast<uint8_t>(c));
    WriteChannelRecord(Writer, Settings);
    Writer.EndChunk();
  }
}

// Both chunks are written even for a song without a graph manager, then with empty bodies. The
// data goes through a temporary stream because the manager writes to a stream and not to a chunk.
void WriteGraph(TEngineTrack& Track, TChunkWriter& Writer) {
  TQuvaStream Graph;
  if (Track.ModularManager) Track.ModularManager->SaveToStream(Graph);
  Writer.BeginChunk("MODU");
  Writer.WriteStream(Graph);
  Writer.EndChunk();
  TQuvaStream Delays;
  if (Track.ModularManager) Track.ModularManager->SaveDelaysToStream(Delays);
  Writer.BeginChunk("MPDC");
  Writer.WriteStream(Delays);
  Writer.EndChunk();
}

void WritePluginData(TEngineTrack& Track, TChunkWriter& Writer) {
  if (Track.EQFXData.GetSize() > 0) {
    Writer.BeginChunk("MPEQ");
    WriteRawBlock(Writer, Track.EQFXData);
    Writer.EndChunk();
  }
  const bool AnyBlob = std::any_of(Track.PluginBlobs.begin(), Track.PluginBlobs.end(),
                                   [](const TQuvaStream& Blob) { return Blob.GetSize() > 0; });
  // "MPFX" and "MPCF" are written together or not at all: with no plugin data stored, the channel
  // assignments are left out too.
  if (!AnyBlob) return;
  Writer.BeginChunk("MPFX");
  // Empty blobs are written as well, as a length of 0, because ReadMPFX assigns the blocks to
  // slots purely by their order.
  for (TQuvaStream& Blob : Track.PluginBlobs) WriteRawBlock(Writer, Blob);
  Writer.EndChunk();
  Writer.BeginChunk("MPCF");
  for (int32_t c = 0; c < MixPluginChannels; ++c) {
    const bool Present = c < Track.ChannelCount && size_t(c) < Track.ChannelSettings.size();
    Writer.WriteDWord(Present ? static_cast<uint32_t>(Track.ChannelSettings[size_t(c)].MixPlugin) : 0);
  }
  Writer.EndChunk();
}

} // namespace

void ReadNAME(TLoadContext& Context, TChunkReader& Body) { Context.Track.Name = Body.ReadShortString(); }
void ReadAUTH(TLoadContext& Context, TChunkReader& Body) { Context.Track.Author = Body.ReadShortString(); }
void ReadCOPY(TLoadContext& Context, TChunkReader& Body) { Context.Track.Copyright = Body.ReadShortString(); }
void ReadMESS(TLoadContext& Context, TChunkReader& Body) { Context.Track.Message = Body.ReadLongString(); }

void ReadMIDI(TLoadContext& Context, TChunkReader& Body) {
  Body.ReadBytes(Context.Track.MIDIConfiguration.Data(), TEngineMIDIConfiguration::ByteSize);
  // The chunk's presence alone turns this on, whatever the flag in an earlier "INFO" said;
  // WriteSong writes the chunk only when it is set.
  Context.Track.EmbeddedMIDIConfiguration = true;
}

void ReadITHI(TLoadContext& Context, TChunkReader& Body) { ReadRawBlock(Body, Context.Track.ITHistory); }

void ReadMODU(TLoadContext& Context, TChunkReader& Body) {
  TEngineTrack& Track = Context.Track;
  // With plugin loading off the chunk is simply not used. WalkChunks has already moved past the
  // body, so nothing needs to be skipped here.
  if (Track.LoadPlugins && Track.ModularManager) Track.ModularManager->LoadFromStream(Body.Stream());
}

void ReadMPDC(TLoadContext& Context, TChunkReader& Body) {
  TEngineTrack& Track = Context.Track;
  if (Track.LoadPlugins && Track.ModularManager) Track.ModularManager->LoadDelaysFromStream(Body.Stream());
}

void ReadMPEQ(TLoadContext& Context, TChunkReader& Body) { ReadRawBlock(Body, Context.Track.EQFXData); }

void ReadMPFX(TLoadContext& Context, TChunkReader& Body) {
  for (TQuvaStream& Blob : Context.Track.PluginBlobs) ReadRawBlock(Body, Blob);
}

void ReadMPCF(TLoadContext& Context, TChunkReader& Body) {
  TEngineTrack& Track = Context.Track;
  // Reads only as many entries as the song has channels, at most 64; a song with 4 channels uses
  // the first 16 bytes. The channels must have been sized by "INFO" before.
  const int32_t Count = std::min({MixPluginChannels, Track.ChannelCount, int32_t(Track.ChannelSettings.size())});
  for (int32_t c = 0; c < Count; ++c) Track.ChannelSettings[size_t(c)].MixPlugin = Body.ReadInt();
}

} // namespace EngineFormatOXVF

using namespace EngineFormatOXVF;

namespace {

// Handlers are found by id, so the order of this table has no effect on loading; the order of
// chunks in the file does. "DONE" is missing because the reading loop handles it itself. A new
// chunk needs an entry here as well as a writer called from WriteSong.
const TChunkHandlerEntry OXVFHandlers[] = {
    {"NAME", &ReadNAME}, {"AUTH", &ReadAUTH}, {"COPY", &ReadCOPY}, {"MESS", &ReadMESS}, {"INFO", &ReadINFO},
    {"BPMI", &ReadBPMI}, {"BPMD", &ReadBPMD}, {"PAIN", &ReadPAIN}, {"ITHI", &ReadITHI}, {"MIDI", &ReadMIDI},
    {"CHAN", &ReadCHAN}, {"PORD", &ReadPORD}, {"PATT", &ReadPATT}, {"PAEX", &ReadPAEX}, {"PAAU", &ReadPAAU},
    {"SAIN", &ReadSAIN}, {"SADA", &ReadSADA}, {"SAJP", &ReadSAJP}, {"MODU", &ReadMODU}, {"MPDC", &ReadMPDC},
    {"INST", &ReadINST}, {"PLAU", &ReadPLAU}, {"PLEF", &ReadPLEF}, {"DRCI", &ReadDRCI}, {"DPNA", &ReadDPNA},
    {"DPCH", &ReadDPCH}, {"DPAU", &ReadDPAU}, {"DPOR", &ReadDPOR}, {"MCAU", &ReadMCAU}, {"MPEQ", &ReadMPEQ},
    {"MPFX", &ReadMPFX}, {"MPCF", &ReadMPCF},
};

// Saving works on the song itself: unused patterns are shrunk, the song is converted to this
// format and its counts are renewed before the first byte is written. The stream's old contents
// are discarded. "INFO" is written ahead of the timing and channel chunks, which rely on it when
// read.
void WriteSong(TEngineTrack& Track, TQuvaStream& Stream) {
  Track.ShrinkUnusedPatterns();
  Track.ConvertToFormat(ettOXV);
  Track.UpdateUsageCounts();

  Stream.Clear();
  Stream.Write("OXVF", 4);
  const int32_t SizePosition = Stream.GetPosition();
  // Holds the place of the file size, which is known only after the last chunk.
  Stream.WriteDWord(0);

  TChunkWriter Writer(Stream);
  WriteSongTexts(Track, Writer);
  WriteINFO(Track, Writer);
  WriteTiming(Track, Writer);
  if (Track.ITHistory.GetSize() > 0) {
    Writer.BeginChunk("ITHI");
    WriteRawBlock(Writer, Track.ITHistory);
    Writer.EndChunk();
  }
  if (Track.EmbeddedMIDIConfiguration) {
    Writer.BeginChunk("MIDI");
    Writer.WriteBytes(Track.MIDIConfiguration.Data(), TEngineMIDIConfiguration::ByteSize);
    Writer.EndChunk();
  }
  WriteChannels(Track, Writer);
  WritePORD(Track, Writer);
  WritePatternChunks(Track, Writer);
  WriteSampleChunks(Track, Writer);
  WriteGraph(Track, Writer);
  WriteInstrumentChunks(Track, Writer);
  WritePluginChunks(Track, Writer);
  WriteDrumChunks(Track, Writer);
  WriteMCAU(Track, Writer);
  WritePluginData(Track, Writer);
  Writer.BeginChunk("DONE");
  Writer.EndChunk();

  Stream.Seek(SizePosition);
  // The size covers the whole file with its eight header bytes, while the reader counts from the
  // first chunk. With 100 bytes of chunks, "DONE" included, it is 108; at "DONE" the reader has
  // counted 92, and 92 + 8 lies within it.
  Writer.WriteHeaderSize(static_cast<uint32_t>(Stream.GetSize()));
  Stream.Seek(Stream.GetSize());
}

} // namespace

// Running out of memory is reported as false; other exceptions pass through to the caller. After a
// failure the stream may hold part of a file, and the song may already have been converted.
bool SaveOXVF(TEngineTrack& Track, TQuvaStream& Stream) {
  try {
    WriteSong(Track, Stream);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool EngineFormatOXVF::ProbeHeader(TQuvaStream& Stream) { return ProbeMagic(Stream, "OXVF"); }

namespace {

// The chunks of Stream under Magic; DataStart as TLoadContext has it.
bool ReadOXVF(TEngineTrack& Track, TQuvaStream& Stream, const char* Magic, TQuvaStream* DataStart) {
  TLoadContext Context(Track);
  Context.ReadAutomation = &EngineFormatOXVF::ReadAutomation;
  Context.DataStart = DataStart;
  return ReadChunks(Context, Stream, Magic, OXVFHandlers, std::size(OXVFHandlers));
}

} // namespace

bool LoadOXVF(TEngineTrack& Track, TQuvaStream& Stream) { return ReadOXVF(Track, Stream, "OXVF", nullptr); }

// Walks the chunks of WholeFile but takes sample data from Start, at the same positions. Start
// must therefore hold the file's bytes from its very beginning, though it may end early. The
// caller names the magic, which LoadOXVF fixes as "OXVF".
bool LoadOXVFStart(TEngineTrack& Track, TQuvaStream& Start, TQuvaStream& WholeFile, const char* Magic) {
  return ReadOXVF(Track, WholeFile, Magic, &Start);
}
