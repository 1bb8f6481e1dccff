// Reader of MultiTracker modules (MTM): patterns assembled from shared 64-row single-channel tracks.
#include "song/formats/EngineFormatMTM.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/EngineFunctionsText.h"
#include "foundation/QuvaByteCursor.h"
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
  const uint32_t Bytes = QuvaBytes::GetLE32(Header + 22);
  if (Bytes <= ShortestSample) return Bytes;

  uint32_t LoopStart = QuvaBytes::GetLE32(Header + 26);
  uint32_t LoopEnd = std::min(QuvaBytes::GetLE32(Header + 30), Bytes);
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
// the file's track count name no track and leave the channel empty (test
// FormatSmallMTM.PatternsFromTracks).
bool ReadTrack(const TEngineTrack& Song, TQuvaByteCursor& File, const TLayout& Layout, int32_t Number,
               int32_t Channel, TEnginePattern& Pattern) {
  if (Number > Layout.TrackCount) return true;
  uint8_t Data[TrackBytes];
  if (!File.Seek(Layout.Tracks + int64_t(Number - 1) * TrackBytes)) return false;
  if (!File.Read(Data, TrackBytes)) return false;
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

bool ReadPatterns(TEngineTrack& Song, TQuvaByteCursor& File, const TLayout& Layout) {
  for (int32_t Number = 0; Number <= Layout.LastPattern; ++Number) {
    // A table cut by the end of the file reads as empty tracks.
    uint8_t Entry[PatternEntryBytes] = {};
    if (File.Seek(Layout.PatternTable + int64_t(Number) * PatternEntryBytes)) File.Read(Entry, PatternEntryBytes);
    if (Number >= TEngineTrack::UsablePatterns) continue;
    TEnginePattern& Pattern = *Song.Patterns[Number];
    Pattern.Clear();
    Pattern.Resize(Rows, Song.ChannelCount);
    Pattern.ClearNotes();
    for (int32_t Channel = 0; Channel < MaxChannels; ++Channel) {
      const int32_t Track = QuvaBytes::GetLE16(Entry + 2 * Channel);
      if (Track != 0 && !ReadTrack(Song, File, Layout, Track, Channel, Pattern)) return false;
    }
  }
  return true;
}

// Lines of 40 characters padded with zero bytes become lines ended by CR.
bool ReadComment(TEngineTrack& Song, TQuvaByteCursor& File, const TLayout& Layout) {
  if (Layout.CommentLength == 0) return true;
  if (!File.Seek(Layout.Comment) || File.Left() < Layout.CommentLength) return false;
  std::string Text(static_cast<size_t>(Layout.CommentLength), '\0');
  if (!File.Read(Text.data(), Layout.CommentLength)) return false;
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
void ReadSampleData(TEngineTrack& Song, TQuvaByteCursor& File, const TLayout& Layout, const uint32_t* FileBytes) {
  // Data that would start beyond the file is simply absent.
  if (!File.Seek(Layout.Comment + Layout.CommentLength)) File.Seek(File.Size());
  for (int32_t Slot = 1; Slot <= Layout.SampleCount; ++Slot) {
    TEngineSample& Sample = *Song.Samples[Slot];
    TQuvaByteCursor Data = File.Chunk(FileBytes[Slot]);
    const uint32_t Count = uint32_t(Data.Size());
    // A dropped sample's bytes still lie in the file: the next sample follows
    // them (test FormatSmallMTM.SamplesAndTheirData).
    if (Sample.Bits == 16) Sample.ReadPCM16(Data.PositionedStream(), Count & ~1u, false, false);
    else if (Sample.Bits == 8) Sample.ReadPCM8(Data.PositionedStream(), Count, false, false);
    Sample.Prepare(true);
  }
}

} // namespace

bool EngineFormatMTM::ProbeHeader(TQuvaStream& Stream) {
  TQuvaByteCursor File(Stream);
  uint8_t Header[HeaderSize];
  if (!File.Read(Header, HeaderSize) || std::memcmp(Header, "MTM", 3) != 0) return false;
  return Header[26] <= TEngineTrack::UsablePatterns && Header[33] <= MaxChannels;
}

bool LoadMTM(TEngineTrack& Song, TQuvaStream& Stream) {
  // The song is cleared only once the file is recognised: a refusal costs nothing.
  if (!EngineFormatMTM::ProbeHeader(Stream)) return false;
  TQuvaByteCursor File(Stream);
  uint8_t Header[HeaderSize];
  File.Read(Header, HeaderSize);
  Song.Clear();

  TLayout Layout;
  Layout.SampleCount = Header[30];
  Layout.TrackCount = QuvaBytes::GetLE16(Header + 24);
  Layout.LastPattern = Header[26];
  Layout.CommentLength = QuvaBytes::GetLE16(Header + 28);
  Layout.Tracks = HeaderSize + int64_t(SampleHeaderSize) * Layout.SampleCount + OrderEntries;
  Layout.PatternTable = Layout.Tracks + int64_t(TrackBytes) * Layout.TrackCount;
  Layout.Comment = Layout.PatternTable + int64_t(PatternEntryBytes) * (Layout.LastPattern + 1);
  SetSongFields(Song, Header);

  uint32_t FileBytes[256] = {};
  for (int32_t Slot = 1; Slot <= Layout.SampleCount; ++Slot) {
    uint8_t SampleHeader[SampleHeaderSize];
    if (!File.Read(SampleHeader, SampleHeaderSize)) return false;
    FileBytes[Slot] = ReadSampleHeader(Song, Slot, SampleHeader);
  }

  uint8_t Orders[OrderEntries];
  if (!File.Read(Orders, OrderEntries)) return false;
  Song.Order->LoadFromBytes(Orders, std::min<int32_t>(Header[27] + 1, OrderEntries));

  if (!ReadPatterns(Song, File, Layout)) return false;
  if (!ReadComment(Song, File, Layout)) return false;
  ReadSampleData(Song, File, Layout, FileBytes);

  // The tempo bounds are 1..255 as the type has them.
  Song.ApplyTypeDefaults(ettMTM);
  Song.RemoveEmptySlots();
  return true;
}
