// Reader of MadTracker 2 modules (MT2), first half: header, drum block, chunk area, patterns, drum patterns and automation; then the rest in order.
#include "song/formats/EngineFormatMT2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/EngineFunctionsText.h"
#include "foundation/QuvaByteCursor.h"
#include "playback/EngineChannel.h"
#include "song/EngineTrack.h"

namespace {

using QuvaBytes::GetLE16;
using QuvaBytes::GetLE32;
using namespace EngineFormatMT2;

// Turns the bytes of an MT2 module into a song, walking the stream front to back with one cursor.
// LoadMT2 checks the header, clears the song, then runs the readers in file order, each leaving
// the cursor where the next block begins. Counts travel through TLoadContext and the song itself:
// the channel, drum channel, pattern and plugin counts found early decide how many track records,
// patterns and automation sets are read later. A reader that returns false ends the load. Pattern
// cells come in two encodings, and both run down the rows of one channel before going on to the
// next.
constexpr int64_t ShortestFile = 256;
constexpr int32_t MaxSlots = 256;
constexpr int32_t DrumChannels = 8;
// 2 bytes of pattern count, 8 instrument numbers of 2 bytes and 256 order bytes: 2 + 16 + 256 =
// 274.
constexpr int32_t DrumHeaderSize = 274;
constexpr int32_t TrackRecordSize = 1030;
constexpr int32_t CellBytes = 7;
constexpr int32_t MaxPatternRows = 256;
constexpr uint32_t MaxMessage = 32000;
// A 4-byte point count and 64 points of 4 bytes each: 4 + 256 = 260.
constexpr int32_t EnvelopeRecordSize = 260;
constexpr int32_t EnvelopePoints = 64;

enum : uint32_t { FlagPacked = 1, FlagAutomation = 2, FlagDrumAutomation = 8, FlagMasterAutomation = 16 };

// Fills the song from the fixed header. It has to run before the block readers, which take the
// channel and pattern counts from the song.
void SetSongFields(TEngineTrack& Song, const uint8_t* Header) {
  Song.Stereo = true;
  Song.InstrumentMode = true;
  Song.LinearSlides = true;
  Song.Name = FieldName(Header + 42, 64);
  Song.SetChannelCount(GetLE16(Header + 112));
  Song.PatternCount = GetLE16(Header + 110);
  Song.RestartPosition = GetLE16(Header + 108);
  const uint8_t TicksPerRow = Header[116];
  const uint8_t RowsPerBeat = Header[117];
  Song.InitialSpeed = TicksPerRow == 0 ? 6 : TicksPerRow;
  // The tempo computed below can lie far outside these limits: one tick per row, one row per beat
  // and 101 samples per tick give about 26198 BPM, hence the ClampTempo call after it.
  Song.MinBPM = 1;
  Song.MaxBPM = 1000;
  Song.MinBPMFraction = Song.MaxBPMFraction = 0;

  // The header stores the tempo as samples per tick at 44100 Hz. Values outside 101 to 4999, or a
  // zero tick or row count, which would divide by zero, leave the tempo at 125.
  const uint32_t SamplesPerTick = GetLE16(Header + 114);
  Song.InitialTempo = 125;
  Song.InitialTempoFraction = 0;
  if (SamplesPerTick > 100 && SamplesPerTick < 5000 && TicksPerRow != 0 && RowsPerBeat != 0) {
    // 16.16 fixed point, in 64 bits because the numerator does not fit in 32. With 6 ticks per
    // row, 4 rows per beat and 900 samples per tick the result is 2646000 / 21600 = 122.5, stored
    // as tempo 122 and fraction 32768.
    const uint64_t Q = uint64_t(44100) * 60 * 65536 / (uint64_t(TicksPerRow) * RowsPerBeat * SamplesPerTick);
    Song.InitialTempo = int32_t(Q >> 16);
    Song.InitialTempoFraction = int32_t(Q & 0xFFFF);
  }
  Song.ClampTempo(Song.InitialTempo, Song.InitialTempoFraction);

  Song.RowsPerBeat = RowsPerBeat;
  Song.HighlightBeat = RowsPerBeat;
  Song.HighlightMeasure = uint8_t(RowsPerBeat * 4);
  Song.Speed = Song.TimingSpeed = Song.InitialSpeed;
  Song.Tempo = Song.InitialTempo;
  Song.TempoFraction = Song.InitialTempoFraction;
  Song.CurrentRowsPerBeat = Song.RowsPerBeat;

  // Zero until ReadDrumBlock finds a drum part and raises it to 8.
  Song.SetDrumChannelCount(0);
  // The order list fills the header's last 256 bytes, 126 to 381, so the cap keeps the load inside
  // the header buffer.
  const int32_t Orders = std::min<int32_t>(GetLE16(Header + 106), 256);
  Song.Order->LoadFromBytes(Header + 126, Orders);
  Song.OrderCount = Orders;
  Song.OrderLength = Orders;
}

bool ReadDrumBlock(TLoadContext& Context, TQuvaByteCursor& File) {
  TEngineTrack& Song = Context.Song;
  const uint16_t Size = File.LE16();
  if (File.Short()) return false;
  // A size of 0 or 1 means there is no drum part: HasDrums stays false and LoadMT2 reads no drum
  // patterns. With a larger size a fixed 274 bytes are read, whatever the size says.
  if (Size <= 1) return File.Skip(Size);
  uint8_t Block[DrumHeaderSize];
  if (!File.Read(Block, DrumHeaderSize)) return false;
  Context.HasDrums = true;
  Context.DrumPatterns = GetLE16(Block);
  Song.SetDrumChannelCount(DrumChannels);
  // These are sample numbers for now, raised by one because sample slots count from 1.
  // ReadInstruments later builds an instrument around each and puts the instrument's slot here
  // instead.
  for (int32_t I = 0; I < DrumChannels; ++I) Song.DrumInstruments[size_t(I)] = uint16_t(GetLE16(Block + 2 + 2 * I) + 1);
  Song.DrumOrder->LoadFromBytes(Block + 18, 256);
  return true;
}

// --- Chunks ------------------------------------------------------------------

bool ReadTracks(TEngineTrack& Song, TQuvaByteCursor& File) {
  // The 16-bit volumes here shrink to 0..127 by dropping 9 bits: 32768 becomes 64.
  Song.MixingVolume = File.LE16() >> 9;
  const int32_t Records = Song.ChannelCount + Song.DrumChannelCount;
  for (int32_t I = 0; I < Records; ++I) {
    uint8_t Record[TrackRecordSize];
    if (!File.Read(Record, TrackRecordSize)) return false;
    const int32_t Volume = GetLE16(Record) >> 9;
    if (I < Song.ChannelCount) Song.ChannelSettings[size_t(I)].Volume = Volume;
    else Song.DrumChannelSettings[size_t(I - Song.ChannelCount)].Volume = Volume;
  }
  return !File.Short();
}

// Zero-terminated names one after another, while targets and bytes remain.
template <typename TAssign> void ReadNames(TQuvaByteCursor& Chunk, int32_t Targets, TAssign Assign) {
  // An empty name still uses up its target, so later names keep their places: the bytes A, 0, 0, B
  // give "A", "" and "B". The last one counts although no zero byte ends it.
  for (int32_t I = 0; I < Targets && !Chunk.AtEnd(); ++I) {
    std::string Name;
    for (uint8_t C = Chunk.U8(); C != 0; C = Chunk.U8()) {
      Name += char(C);
      if (Chunk.AtEnd()) break;
    }
    Assign(I, Name);
  }
}

bool ReadMessage(TEngineTrack& Song, TQuvaByteCursor& File, uint32_t Length) {
  // The first byte of the body is not part of the text, hence Length - 1 below. Text beyond 32000
  // bytes is not read here; the seek in ReadChunkArea passes over it.
  File.Skip(1);
  const uint32_t Size = std::min(uint32_t(Length - 1), MaxMessage);
  std::string Text(Size, '\0');
  if (!File.Read(Text.data(), Size)) return false;
  // Only line feeds go; carriage returns stay in the message.
  std::erase(Text, '\n');
  Song.Message = Text;
  return true;
}

// Reads a 32-bit area size and then chunks made of a 4-byte tag, a 4-byte length and a body.
// Unknown tags are passed over. The plugins found here matter later too, as ReadAutomation reads
// one set for each of them in every pattern.
bool ReadChunkArea(TLoadContext& Context, TQuvaByteCursor& File) {
  TEngineTrack& Song = Context.Song;
  const uint32_t AreaSize = File.LE32();
  if (File.Short()) return false;
  const int64_t Start = File.Position();
  const int64_t End = Start + AreaSize;
  // An 8-byte head with nothing behind it is not read as a chunk; the seek after the loop passes
  // over such a tail.
  while (File.Position() + 8 < End) {
    uint8_t Head[8];
    if (!File.Read(Head, 8)) return false;
    const uint32_t Length = GetLE32(Head + 4);
    const int64_t DataStart = File.Position();
    // Names and skipped chunks stay inside the chunk; the handled bodies
    // read on like the file does and fail only at its end.
    TQuvaByteCursor Body = TQuvaByteCursor(File).Chunk(Length);
    bool Ok = true;
    if (std::memcmp(Head, "TRKS", 4) == 0) {
      Ok = ReadTracks(Song, File);
    } else if (std::memcmp(Head, "TRKL", 4) == 0) {
      ReadNames(Body, Song.ChannelCount,
                [&](int32_t I, const std::string& Name) { Song.ChannelSettings[size_t(I)].Name = Name; });
    } else if (std::memcmp(Head, "PATN", 4) == 0) {
      ReadNames(Body, std::min(Song.PatternCount, TEngineTrack::PatternObjects),
                [&](int32_t I, const std::string& Name) { Song.Patterns[size_t(I)]->Name = Name; });
    } else if (std::memcmp(Head, "MSG\0", 4) == 0) {
      Ok = ReadMessage(Song, File, Length);
    } else if (std::memcmp(Head, "VST2", 4) == 0) {
      Ok = ReadPluginList(File, Context.Plugins);
    }
    if (!Ok) return false;
    // The next chunk is found from the stored length, not from where the handler stopped, so a
    // handler may read less than its chunk holds. A length reaching past the end of the file puts
    // the cursor at the end.
    if (!File.Seek(DataStart + Length)) File.Seek(File.Size());
  }
  if (!File.Seek(End)) File.Seek(File.Size());
  return true;
}

// --- Patterns ----------------------------------------------------------------

// Cells written or skipped move down the current channel's rows and on to the
// next channel.
struct TCellWalk {
  int32_t Row = 0, Channel = 0, Rows = 0, Channels = 0;
  bool Done() const { return Channel >= Channels; }
  void Step() {
    if (++Row >= Rows) Row = 0, ++Channel;
  }
};

// Count cells from the walk's place on (those the grid holds) are Cell; the
// walk moves past them. As SetNote would, an empty cell allocates no column.
void PutCells(TEnginePattern& Pattern, TCellWalk& Walk, const TEnginePatternNote& Cell, uint32_t Count) {
  const bool Empty = Cell.IsEmpty();
  while (Count > 0 && !Walk.Done()) {
    const int32_t Run = int32_t(std::min<uint32_t>(Count, uint32_t(Walk.Rows - Walk.Row)));
    TEnginePatternNote* Column = Empty && !Pattern.GetColumn(Walk.Channel) ? nullptr : Pattern.EditColumn(Walk.Channel);
    if (Column) std::fill_n(Column + Walk.Row, Run, Cell);
    Count -= uint32_t(Run);
    Walk.Row += Run;
    if (Walk.Row >= Walk.Rows) Walk.Row = 0, ++Walk.Channel;
  }
}

// Bytes takes the pattern's data, read at once (it keeps its room from one
// pattern to the next).
void DecodePacked(const TEngineTrack& Song, TEnginePattern& Pattern, TQuvaByteCursor& Data, std::vector<uint8_t>& Bytes) {
  Bytes.resize(size_t(Data.Left()));
  if (!Bytes.empty()) Data.Read(Bytes.data(), int64_t(Bytes.size()));
  const uint8_t* Next = Bytes.data();
  const uint8_t* const End = Next + Bytes.size();
  const auto U8 = [&]() -> uint8_t { return Next < End ? *Next++ : 0; }; // 0 past the end
  TCellWalk Walk{0, 0, Pattern.Rows, Pattern.Channels};
  while (Next < End && !Walk.Done()) {
    uint8_t Flags = U8();
    uint32_t Repeat = 0;
    if (Flags == 255) {
      Repeat = U8();
      Flags = U8();
    }
    uint8_t Raw[CellBytes] = {};
    for (int32_t Bit = 0; Bit < CellBytes; ++Bit)
      if (Flags & (1 << Bit)) Raw[Bit] = U8();
    TEnginePatternNote Cell;
    if ((Flags & 127) != 0) {
      Song.ConvertMT2Note(Cell, Raw);
      PutCells(Pattern, Walk, Cell, Repeat + 1);
    } else {
      // Nothing written: the walk moves on by Repeat + 1 cells.
      const int64_t Place = int64_t(Walk.Channel) * Walk.Rows + Walk.Row + Repeat + 1;
      Walk.Channel = int32_t(std::min<int64_t>(Place / Walk.Rows, Walk.Channels));
      Walk.Row = Walk.Channel < Walk.Channels ? int32_t(Place % Walk.Rows) : 0;
    }
  }
}

// Seven bytes for every cell, with no flags. A remainder shorter than one cell is ignored, and
// cells the data does not reach are not written.
void DecodeUnpacked(const TEngineTrack& Song, TEnginePattern& Pattern, TQuvaByteCursor& Data) {
  TCellWalk Walk{0, 0, Pattern.Rows, Pattern.Channels};
  uint8_t Raw[CellBytes];
  while (!Walk.Done() && Data.Left() >= CellBytes) {
    Data.Read(Raw, CellBytes);
    TEnginePatternNote Cell;
    Song.ConvertMT2Note(Cell, Raw);
    Pattern.SetNote(Walk.Row, Walk.Channel, Cell);
    Walk.Step();
  }
}

bool ReadPatterns(TLoadContext& Context, TQuvaByteCursor& File) {
  TEngineTrack& Song = Context.Song;
  std::vector<uint8_t> Bytes;
  int64_t LeftOut = 0; // patterns with cells that no order entry could name
  for (int32_t Number = 0; Number < Song.PatternCount; ++Number) {
    const int32_t Rows = File.LE16();
    const uint32_t Size = File.LE32();
    // Pattern data is padded to an even size: 13 bytes take up 14. The sum is 64-bit so that the
    // largest 32-bit size does not wrap to 0.
    const int64_t Stored = int64_t(Size) + (Size & 1);
    if (File.Short() || File.Left() < Stored) return false;
    // Taken before the checks that skip a pattern, so that the file cursor is past the data in
    // either case and the next pattern is read from its own start.
    TQuvaByteCursor Data = File.Chunk(Stored);
    if (Number >= TEngineTrack::UsablePatterns && Size > 0) ++LeftOut;
    if (Number >= TEngineTrack::UsablePatterns || Rows == 0 || Rows > MaxPatternRows) continue;
    TEnginePattern& Pattern = *Song.Patterns[size_t(Number)];
    Pattern.Resize(Rows, Song.ChannelCount);
    // One header flag chooses the encoding for all patterns of the file.
    if (Context.Flags & FlagPacked) DecodePacked(Song, Pattern, Data, Bytes);
    else DecodeUnpacked(Song, Pattern, Data);
  }
  Song.NoteLeftOut(LeftOut, "pattern", "beyond pattern " + std::to_string(TEngineTrack::UsablePatterns - 1));
  return true;
}

// Each pattern is a row count and then, for each row, 4 bytes for each of the 8 drum channels. If
// the file ends within a pattern, the rows read so far stay, but a further pattern then finds no
// row count and fails the load.
bool ReadDrumPatterns(TLoadContext& Context, TQuvaByteCursor& File) {
  TEngineTrack& Song = Context.Song;
  for (int32_t Number = 0; Number < Context.DrumPatterns; ++Number) {
    const int32_t Rows = File.LE16();
    if (File.Short()) return false;
    for (int32_t Row = 0; Row < Rows; ++Row) {
      // Bytes past the end of the file read as 0 and write nothing.
      if (File.AtEnd()) break;
      for (int32_t Channel = 0; Channel < DrumChannels; ++Channel) {
        uint8_t B[4] = {};
        File.ReadSome(B, 4);
        // Bit 7 of the first byte marks a hit. The four bytes are read before this test, so a
        // skipped cell still moves the cursor.
        if (!(B[0] & 0x80) || Number > TEngineTrack::UsablePatterns) continue;
        TEngineDrumCell Cell;
        Cell.Note = 61;
        Cell.Parameter = B[0] & 31;
        // Flipping the top bit turns signed panning into unsigned: 0 becomes 128, and -128 becomes
        // 0.
        Cell.Panning = B[2] ^ 128;
        // Halved and capped at 64: 128 gives 64, and so does 200.
        Cell.Volume = uint8_t(std::min(B[1] >> 1, 64));
        Song.SetDrumCell(Channel, Number, Row % TEngineTrack::DrumRows, Cell);
      }
    }
  }
  return true;
}

// --- Automation --------------------------------------------------------------

void ConvertEnvelope(TEngineAutomationEnvelope& Target, const uint8_t* Record, int32_t Range) {
  Target.Zero();
  const uint32_t Count = std::min<uint32_t>(GetLE32(Record), EnvelopePoints);
  for (uint32_t I = 0; I < Count; ++I) {
    const int32_t X = GetLE16(Record + 4 + 4 * I);
    const int32_t Y = GetLE16(Record + 6 + 4 * I);
    const int32_t Row = std::min(std::max(X - 1, 0), 255);
    const int32_t Value = int32_t(std::lround(double(Y) * 255.0 / Range));
    EngineAutomationEnvelope::SetPoint(&Target, Row, uint8_t(Value), TEngineAutomationEnvelope::aikDefault);
  }
  if (Target.Count > 0) Target.DefaultKind = TEngineAutomationEnvelope::aikLinear;
}

// Where one set's envelopes go: nil targets drop them.
struct TSetTargets {
  TEnginePatternChannelAutomation* Channel = nullptr;
  TEngineAutomationEnvelope* Master = nullptr;
  // The channel's block, made on first use: of pattern channel Number of
  // Pattern, or (Song given) of drum channel Number in pattern DrumPattern.
  TEnginePattern* Pattern = nullptr;
  TEngineTrack* Song = nullptr;
  int32_t Number = 0, DrumPattern = 0;

  // Called by ReadAutomationSet when the first channel envelope of a set turns up. For plugin
  // sets, which name neither a pattern nor a song, it returns null and the envelope is dropped.
  TEnginePatternChannelAutomation* MakeChannel() const {
    if (Pattern) return &Pattern->ChannelAutomations[size_t(Number)];
    if (Song) return Song->EditDrumAutomation(Number, DrumPattern);
    return nullptr;
  }
};

// A cursor's bytes read through a buffer: the automation has a set for every
// pattern and channel, most of them a mask of 4 or 8 bytes alone. Once done,
// the cursor stands after the last byte read.
class TBufferedBytes {
public:
  explicit TBufferedBytes(TQuvaByteCursor& AFile) : File(AFile) {}
  // Gives back what was read ahead: with 4096 bytes buffered and 1000 used, the cursor goes back
  // 3096. Until then the cursor is ahead of the bytes handed out, so nothing else may read from it
  // while this object lives.
  ~TBufferedBytes() { File.Seek(File.Position() - (Filled - Next)); }
  TBufferedBytes(const TBufferedBytes&) = delete;
  TBufferedBytes& operator=(const TBufferedBytes&) = delete;
  // Count bytes (at most the buffer's size), as the cursor reads them: what
  // is missing reads as zeros, and false.
  bool Read(uint8_t* Target, int32_t Count) {
    // The unread rest moves to the front before refilling, so a record lying across two fills
    // comes out whole.
    if (Filled - Next < Count) {
      std::memmove(Buffer, Buffer + Next, size_t(Filled - Next));
      Filled -= Next;
      Next = 0;
      Filled += int32_t(File.ReadSome(Buffer + Filled, BufferSize - Filled));
    }
    const int32_t Have = std::min(Count, Filled - Next);
    std::memcpy(Target, Buffer + Next, size_t(Have));
    Next += Have;
    if (Have == Count) return true;
    std::memset(Target + Have, 0, size_t(Count - Have));
    return false;
  }

private:
  static constexpr int32_t BufferSize = 4096;
  TQuvaByteCursor& File;
  uint8_t Buffer[BufferSize];
  int32_t Next = 0, Filled = 0;
};

// A set is a bit mask followed by one 260-byte record for each set bit from 0 to 14. Every such
// record is read, even when its envelope has no target, because the next set starts right after
// the last one.
bool ReadAutomationSet(TLoadContext& Context, TBufferedBytes& File, TSetTargets& Targets) {
  uint8_t Mask[8];
  // Newer files have a mask twice as long. Its last four bytes are read only to get past them.
  const int32_t MaskSize = Context.Version <= OldVersion ? 4 : 8;
  if (!File.Read(Mask, MaskSize)) return false;
  const uint32_t Bits = GetLE32(Mask);
  for (int32_t Bit = 0; Bit <= 14; ++Bit) {
    if (!(Bits & (1u << Bit))) continue;
    uint8_t Record[EnvelopeRecordSize];
    if (!File.Read(Record, EnvelopeRecordSize)) return false;
    int32_t Envelope = -1, Range = 65535;
    switch (Bit) {
    case 0:
      // Only the master set gives a Master target; for the other sets this record is dropped.
      if (Targets.Master) ConvertEnvelope(*Targets.Master, Record, 65535);
      continue;
    case 8: Envelope = TEnginePatternChannelAutomation::pcaVolume; break;
    case 9: Envelope = TEnginePatternChannelAutomation::pcaPanning; break;
    case 10: Envelope = TEnginePatternChannelAutomation::pcaFilterCutoff, Range = 11000; break;
    case 11: Envelope = TEnginePatternChannelAutomation::pcaFilterResonance, Range = 128; break;
    default: continue;
    }
    if (!Targets.Channel) Targets.Channel = Targets.MakeChannel();
    if (Targets.Channel) ConvertEnvelope(Targets.Channel->Envelopes[Envelope], Record, Range);
  }
  return true;
}

// The sets carry no labels, so their order alone tells whose they are: for each pattern the
// channels, the drum channels if flagged, the plugins, then the master if flagged. One set too
// many or too few would shift all that follow. Patterns from UsablePatterns on are read the same
// way, without targets.
bool ReadAutomation(TLoadContext& Context, TQuvaByteCursor& FileCursor) {
  TEngineTrack& Song = Context.Song;
  TBufferedBytes File(FileCursor);
  for (int32_t Number = 0; Number < Song.PatternCount; ++Number) {
    const bool Kept = Number < TEngineTrack::UsablePatterns;
    TEnginePattern* Pattern = Kept ? Song.Patterns[size_t(Number)].get() : nullptr;
    for (int32_t Channel = 0; Channel < Song.ChannelCount; ++Channel) {
      TSetTargets Targets;
      // A pattern without rows has no channel automation to fill; a channel's
      // block is made when a set holds one of its envelopes.
      if (Pattern && size_t(Channel) < Pattern->ChannelAutomations.size()) {
        Targets.Pattern = Pattern;
        Targets.Number = Channel;
      }
      if (!ReadAutomationSet(Context, File, Targets)) return false;
    }
    if (Context.Flags & FlagDrumAutomation)
      for (int32_t Channel = 0; Channel < Song.DrumChannelCount; ++Channel) {
        TSetTargets Targets;
        if (Kept) {
          Targets.Song = &Song;
          Targets.Number = Channel;
          Targets.DrumPattern = Number;
        }
        if (!ReadAutomationSet(Context, File, Targets)) return false;
      }
    for (size_t Plugin = 0; Plugin < Context.Plugins.size(); ++Plugin) {
      TSetTargets None;
      if (!ReadAutomationSet(Context, File, None)) return false;
    }
    if (Context.Flags & FlagMasterAutomation) {
      TSetTargets Targets;
      if (Pattern) Targets.Master = &Pattern->MasterVolumeAutomation;
      if (!ReadAutomationSet(Context, File, Targets)) return false;
    }
  }
  return true;
}

} // namespace

std::string EngineFormatMT2::FieldName(const uint8_t* P, size_t Size) {
  return EngineFunctions::TrimRight(
      EngineFunctions::NullsToSpacesA(std::string(reinterpret_cast<const char*>(P), Size)));
}

bool EngineFormatMT2::ProbeHeader(TQuvaStream& Stream) {
  if (Stream.GetSize() < ShortestFile) return false;
  uint8_t Header[HeaderSize];
  if (!TQuvaByteCursor(Stream).Read(Header, HeaderSize) || std::memcmp(Header, "MT20", 4) != 0) return false;
  return GetLE16(Header + 122) <= MaxSlots && GetLE16(Header + 124) <= MaxSlots;
}

bool LoadMT2(TEngineTrack& Song, TQuvaStream& Stream) {
  // The song is cleared only once the file is recognised: a refusal costs nothing.
  if (!EngineFormatMT2::ProbeHeader(Stream)) return false;
  TQuvaByteCursor File(Stream);
  uint8_t Header[HeaderSize];
  // ProbeHeader has just read as many bytes from this stream, so the result is not checked again.
  File.Read(Header, HeaderSize);
  Song.Clear();
  TLoadContext Context(Song);
  Context.Version = GetLE16(Header + 8);
  Context.Flags = GetLE32(Header + 118);
  Context.HeaderInstruments = GetLE16(Header + 122);
  Context.HeaderSamples = GetLE16(Header + 124);
  SetSongFields(Song, Header);

  // The order is that of the file. Drum channels must be known before the track records, and
  // plugins before the automation.
  if (!ReadDrumBlock(Context, File) || !ReadChunkArea(Context, File) || !ReadPatterns(Context, File)) return false;
  if (Context.HasDrums && !ReadDrumPatterns(Context, File)) return false;
  if ((Context.Flags & FlagAutomation) && !ReadAutomation(Context, File)) return false;
  if (!ReadInstrumentsAndSamples(Context, File)) return false;
  BuildRouting(Song, Context.Plugins);

  Song.FreeEmptySlots();
  Song.ApplyTypeDefaults(ettMT2);
  Song.AutomationSeparateVolume = false;
  return true;
}
