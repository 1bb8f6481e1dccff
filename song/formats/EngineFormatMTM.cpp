// Reader of MultiTracker modules (MTM): patterns assembled from shared 64-row single-channel tracks.
#include "song/formats/EngineFormatMTM.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/EngineFunctionsText.h"
#include "song/EngineTrack.h"

namespace {

constexpr int32_t HeaderSize = 66;
constexpr int32_t SampleHeaderSize = 37;
constexpr int32_t OrderEntries = 128;
constexpr int32_t MaxChannels = 32;
constexpr int32_t Rows = 64;
constexpr int32_t TrackBytes = Rows * 3;
constexpr int32_t PatternEntryBytes = MaxChannels * 2;
constexpr int32_t CommentLineCharacters = 39;
constexpr uint32_t ShortestSample = 4; // samples of this many bytes or fewer are dropped

bool ReadExact(TQuvaStream& Stream, void* Buffer, int32_t Count) {
  std::memset(Buffer, 0, static_cast<size_t>(Count));
  return Stream.Read(Buffer, Count) == Count;
}

// Moves to Position only when the stream holds it: moving a memory stream past
// its end would grow it.
bool SeekWithin(TQuvaStream& Stream, int64_t Position) {
  if (Position < 0 || Position > Stream.GetSize()) return false;
  Stream.SetPosition(int32_t(Position));
  return true;
}

int64_t BytesLeft(const TQuvaStream& Stream) {
  return std::max<int64_t>(0, int64_t(Stream.GetSize()) - Stream.GetPosition());
}

uint16_t WordAt(const uint8_t* P) { return uint16_t(P[0] | P[1] << 8); }
uint32_t DWordAt(const uint8_t* P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}

std::string CleanName(const uint8_t* P, size_t Size) {
  return EngineFunctions::TrimRight(
      EngineFunctions::NullsToSpacesA(std::string(reinterpret_cast<const char*>(P), Size)));
}

struct TLayout {
  int32_t SampleCount = 0;
  int32_t TrackCount = 0;
  int32_t LastPattern = 0;
  int32_t CommentLength = 0;
  int64_t Tracks = 0;       // where track 1 starts
  int64_t PatternTable = 0;
  int64_t Comment = 0;
};

void SetSongFields(TEngineTrack& Song, const uint8_t* Header) {
  Song.OrderCount = OrderEntries;
  Song.OrderLength = OrderEntries;
  Song.InstrumentCount = 0;
  Song.SampleCount = Header[30];
  Song.PatternCount = Header[26];
  Song.Name = CleanName(Header + 4, 20);
  Song.RestartPosition = 0;
  Song.MinBPM = 1;
  Song.MinBPMFraction = 0;
  Song.MaxBPM = 255;
  Song.MaxBPMFraction = 0;
  Song.InitialSpeed = Song.Speed = 6;
  Song.InitialTempo = Song.Tempo = 125;
  Song.InitialTempoFraction = Song.TempoFraction = 0;
  Song.RowsPerBeat = 0;
  Song.InitialGlobalVolume = Song.GlobalVolume = 256;
  Song.MixingVolume = 48;

  const int32_t Channels = Header[33];
  Song.SetChannelCount(Channels);
  for (int32_t Channel = 0; Channel < Channels; ++Channel) {
    Song.ChannelSettings[Channel].Volume = 64;
    Song.ChannelSettings[Channel].Panning = (Header[34 + Channel] & 15) * 16 + 8;
  }
  Song.Stereo = true;
  Song.OldEffects = true;
}

// The header's length is in bytes; 16-bit samples hold half as many frames.
// Returns the bytes the sample's data takes in the file.
uint32_t ReadSampleHeader(TEngineTrack& Song, int32_t Slot, const uint8_t* Header) {
  if (!Song.Samples[Slot]) Song.Samples[Slot] = std::make_unique<TEngineSample>(uint32_t(Slot));
  TEngineSample& Sample = *Song.Samples[Slot];
  Sample.Clear();
  Sample.Name = CleanName(Header, 22);
  Sample.FileName.clear();
  Sample.Volume = uint16_t(std::min(4 * Header[35], 256));
  Sample.GlobalVolume = 64;
  Sample.Panning = 128;
  const uint32_t Bytes = DWordAt(Header + 22);
  if (Bytes <= ShortestSample) return Bytes;

  uint32_t LoopStart = DWordAt(Header + 26);
  uint32_t LoopEnd = std::min(DWordAt(Header + 30), Bytes);
  if (uint64_t(LoopStart) + 4 >= LoopEnd) LoopStart = LoopEnd = 0;
  const uint32_t BytesPerFrame = (Header[36] & 1) ? 2 : 1;
  Sample.Length = Bytes / BytesPerFrame;
  Sample.LoopStart = LoopStart / BytesPerFrame;
  Sample.LoopEnd = LoopEnd / BytesPerFrame;
  Sample.Loop = Sample.LoopEnd > Sample.LoopStart && Sample.LoopEnd != 0;
  // The low nibble is a signed value -8..7 in steps of 1/8 semitone.
  Sample.FineTune = static_cast<int8_t>(uint8_t(Header[34] << 4));
  Sample.RelativeNoteToSpeed();
  Sample.Bits = uint8_t(8 * BytesPerFrame);
  return Bytes;
}

// Track Number's 64 rows into channel Channel of Pattern. Track numbers beyond
// the file's track count name no track and leave the channel empty.
bool ReadTrack(const TEngineTrack& Song, TQuvaStream& Stream, const TLayout& Layout, int32_t Number,
               int32_t Channel, TEnginePattern& Pattern) {
  if (Number > Layout.TrackCount) return true;
  uint8_t Data[TrackBytes];
  if (!SeekWithin(Stream, Layout.Tracks + int64_t(Number - 1) * TrackBytes)) return false;
  if (!ReadExact(Stream, Data, TrackBytes)) return false;
  for (int32_t Row = 0; Row < Rows; ++Row) {
    const uint8_t* Bytes = Data + Row * 3;
    TEnginePatternNote Cell;
    if (Bytes[0] >= 4) Cell.Note = uint8_t((Bytes[0] >> 2) + 37);
    Cell.Instrument = uint8_t(((Bytes[0] & 3) << 4) | (Bytes[1] >> 4));
    Cell.Effect = Bytes[1] & 15;
    Cell.Parameter = Bytes[2];
    Song.EffectFromMODXM(Cell, false);
    Pattern.SetNote(Row, Channel, Cell);
  }
  return true;
}

bool ReadPatterns(TEngineTrack& Song, TQuvaStream& Stream, const TLayout& Layout) {
  for (int32_t Number = 0; Number <= Layout.LastPattern; ++Number) {
    // A table cut by the end of the file reads as empty tracks.
    uint8_t Entry[PatternEntryBytes] = {};
    if (SeekWithin(Stream, Layout.PatternTable + int64_t(Number) * PatternEntryBytes))
      ReadExact(Stream, Entry, PatternEntryBytes);
    if (Number >= TEngineTrack::UsablePatterns) continue;
    TEnginePattern& Pattern = *Song.Patterns[Number];
    Pattern.Clear();
    Pattern.Resize(Rows, Song.ChannelCount);
    Pattern.ClearNotes();
    for (int32_t Channel = 0; Channel < MaxChannels; ++Channel) {
      const int32_t Track = WordAt(Entry + 2 * Channel);
      if (Track != 0 && !ReadTrack(Song, Stream, Layout, Track, Channel, Pattern)) return false;
    }
  }
  return true;
}

// Lines of 40 characters padded with zero bytes become lines ended by CR.
bool ReadComment(TEngineTrack& Song, TQuvaStream& Stream, const TLayout& Layout) {
  if (Layout.CommentLength == 0) return true;
  if (!SeekWithin(Stream, Layout.Comment) || BytesLeft(Stream) < Layout.CommentLength) return false;
  std::string Text(static_cast<size_t>(Layout.CommentLength), '\0');
  if (!ReadExact(Stream, Text.data(), Layout.CommentLength)) return false;
  std::string Message;
  bool AfterZero = false;
  int32_t LineCharacters = 0;
  for (const char Character : Text) {
    if (Character == '\0') {
      AfterZero = true;
      continue;
    }
    if (AfterZero) {
      Message += '\r';
      LineCharacters = 0;
    }
    AfterZero = false;
    Message += Character;
    if (++LineCharacters == CommentLineCharacters) {
      Message += '\r';
      LineCharacters = 0;
    }
  }
  Song.Message = Message;
  return true;
}

// Unsigned data, sample after sample, right after the comment.
void ReadSampleData(TEngineTrack& Song, TQuvaStream& Stream, const TLayout& Layout, const uint32_t* FileBytes) {
  // Data that would start beyond the file is simply absent.
  if (!SeekWithin(Stream, Layout.Comment + Layout.CommentLength)) Stream.SetPosition(Stream.GetSize());
  for (int32_t Slot = 1; Slot <= Layout.SampleCount; ++Slot) {
    TEngineSample& Sample = *Song.Samples[Slot];
    const int64_t Start = Stream.GetPosition();
    const uint32_t Count = uint32_t(std::min<int64_t>(FileBytes[Slot], BytesLeft(Stream)));
    if (Sample.Bits == 16) Sample.ReadPCM16(Stream, Count & ~1u, false, false);
    else if (Sample.Bits == 8) Sample.ReadPCM8(Stream, Count, false, false);
    // A dropped sample's bytes still lie in the file: the next sample follows them.
    Stream.SetPosition(int32_t(Start + Count));
    Sample.Prepare(true);
  }
}

} // namespace

bool LoadMTM(TEngineTrack& Song, TQuvaStream& Stream) {
  // The song is cleared only once the file is recognised: a refusal costs nothing.
  if (Stream.GetSize() < HeaderSize) return false;
  Stream.SetPosition(0);
  uint8_t Header[HeaderSize];
  if (!ReadExact(Stream, Header, HeaderSize)) return false;
  if (std::memcmp(Header, "MTM", 3) != 0) return false;
  if (Header[26] > TEngineTrack::UsablePatterns || Header[33] > MaxChannels) return false;
  Song.Clear();

  TLayout Layout;
  Layout.SampleCount = Header[30];
  Layout.TrackCount = WordAt(Header + 24);
  Layout.LastPattern = Header[26];
  Layout.CommentLength = WordAt(Header + 28);
  Layout.Tracks = HeaderSize + int64_t(SampleHeaderSize) * Layout.SampleCount + OrderEntries;
  Layout.PatternTable = Layout.Tracks + int64_t(TrackBytes) * Layout.TrackCount;
  Layout.Comment = Layout.PatternTable + int64_t(PatternEntryBytes) * (Layout.LastPattern + 1);
  SetSongFields(Song, Header);

  uint32_t FileBytes[256] = {};
  for (int32_t Slot = 1; Slot <= Layout.SampleCount; ++Slot) {
    uint8_t SampleHeader[SampleHeaderSize];
    if (!ReadExact(Stream, SampleHeader, SampleHeaderSize)) return false;
    FileBytes[Slot] = ReadSampleHeader(Song, Slot, SampleHeader);
  }

  uint8_t Orders[OrderEntries];
  if (!ReadExact(Stream, Orders, OrderEntries)) return false;
  Song.Order->LoadFromBytes(Orders, std::min<int32_t>(Header[27] + 1, OrderEntries));

  if (!ReadPatterns(Song, Stream, Layout)) return false;
  if (!ReadComment(Song, Stream, Layout)) return false;
  ReadSampleData(Song, Stream, Layout, FileBytes);

  Song.MinPeriod = 64;
  Song.MaxPeriod = 32767;
  Song.TrackType = ettMTM;
  Song.EffectNotation = 1;
  Song.RemoveEmptySlots();
  return true;
}
