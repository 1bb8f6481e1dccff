// MOD modules: the reader, the writer and the header probe that the recogniser shares with them.
#include "song/formats/EngineFormatMOD.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "foundation/QuvaByteCursor.h"
#include "foundation/QuvaStream.h"
#include "song/EngineTrack.h"
#include "song/formats/FormatBytes.h"

namespace EngineFormatMOD {

namespace {

constexpr int32_t NameSize = 20;
constexpr int32_t SampleHeaderSize = 30;
constexpr int32_t SampleNameSize = 22;
constexpr int32_t FirstSampleHeader = 20;
constexpr int32_t OrderTableSize = 128;
constexpr int32_t CellSize = 4;
constexpr uint8_t FirstNote = 37; // the note of table index 0
constexpr uint32_t LowestNotePeriod = 54; // periods are clamped to this range before the table look-up
constexpr uint32_t HighestNotePeriod = 1814;

// Where the song length, restart byte and order table sit in either form.
int32_t SongLengthOffset(int32_t SampleSlots) { return FirstSampleHeader + SampleSlots * SampleHeaderSize; }
int32_t OrderTableOffset(int32_t SampleSlots) { return SongLengthOffset(SampleSlots) + 2; }

bool IdIs(const uint8_t* Id, const char* Text) { return std::memcmp(Id, Text, 4) == 0; }

// A digit as the trackers read it: the character code minus 48, whatever it is.
int32_t Digit(uint8_t C) { return int32_t(C) - 48; }

// The pattern count by the order table: 1 + the highest entry of 127 or less.
int32_t PatternsByOrderTable(const uint8_t* Table) {
  int32_t Highest = 0;
  for (int32_t I = 0; I < OrderTableSize; ++I)
    if (Table[I] <= 127) Highest = std::max<int32_t>(Highest, Table[I]);
  return Highest + 1;
}

int64_t SampleBytesOf(const uint8_t* Header, int32_t SampleSlots) {
  int64_t Total = 0;
  for (int32_t Slot = 0; Slot < SampleSlots; ++Slot)
    Total += 2 * int64_t(QuvaBytes::GetBE16(Header + FirstSampleHeader + Slot * SampleHeaderSize + 22));
  return Total;
}

} // namespace

int32_t ChannelsFromId(const uint8_t* Id) {
  if (IdIs(Id, "M.K.") || IdIs(Id, "M!K!") || IdIs(Id, "M&K!") || IdIs(Id, "N.T.")) return 4;
  if (IdIs(Id, "OCTA") || IdIs(Id, "OKTA") || IdIs(Id, "CD81") || IdIs(Id, "WOW!")) return 8;
  if (std::memcmp(Id, "TDZ", 3) == 0 || std::memcmp(Id, "FLT", 3) == 0 || std::memcmp(Id, "EXO", 3) == 0)
    return Digit(Id[3]);
  if (std::memcmp(Id + 1, "CHN", 3) == 0) return Digit(Id[0]);
  if (std::memcmp(Id + 2, "CH", 2) == 0 || std::memcmp(Id + 2, "CN", 2) == 0)
    return Digit(Id[0]) * 10 + Digit(Id[1]);
  if (std::memcmp(Id, "EX", 2) == 0) return Digit(Id[2]) * 10 + Digit(Id[3]);
  return 0;
}

bool ProbeLayout(const uint8_t* Header, int32_t HeaderBytes, int64_t StreamSize, TMODLayout& Layout) {
  Layout = TMODLayout();
  if (Header == nullptr || HeaderBytes < HeaderSize15) return false;
  if (HeaderBytes >= HeaderSize31) {
    Layout.IdChannels = ChannelsFromId(Header + IdOffset);
    Layout.HasId = Layout.IdChannels >= 1;
  }

  if (!Layout.HasId) {
    Layout.Channels = 4;
    Layout.HeaderSize = HeaderSize15;
    Layout.SampleSlots = 15;
    Layout.OrderPatterns = PatternsByOrderTable(Header + OrderTableOffset(15));
    Layout.PatternCount = Layout.OrderPatterns;
    Layout.SampleBytes = SampleBytesOf(Header, 15);
    return StreamSize == int64_t(Layout.PatternCount) * 1024 + HeaderSize15 + Layout.SampleBytes;
  }

  Layout.HeaderSize = HeaderSize31;
  Layout.SampleSlots = 31;
  Layout.IdIsMKExclaim = IdIs(Header + IdOffset, "M!K!");
  Layout.SampleBytes = SampleBytesOf(Header, 31);
  const int32_t B = PatternsByOrderTable(Header + OrderTableOffset(31));
  Layout.OrderPatterns = B;
  Layout.Channels = std::min(Layout.IdChannels, TEngineTrack::MaxChannels);
  // Some trackers saved 8-channel files under a 4-channel id; only the size
  // tells (test FormatMOD.SizeRulesDecideWhatLoadsAndWithHowManyChannels).
  if (Layout.IdChannels == 4 && StreamSize == int64_t(B) * 2048 + HeaderSize31 + Layout.SampleBytes) {
    Layout.Channels = 8;
    Layout.EightChannelSize = true;
  }
  const int64_t PatternBytes = StreamSize - HeaderSize31 - Layout.SampleBytes;
  int64_t E = PatternBytes > 0 ? PatternBytes / (int64_t(Layout.Channels) * Rows * CellSize) : 0;
  if (E > 64 && B <= 64) E = B;
  int64_t Count = B;
  // Order entries above 64 in a file that stores fewer patterns are taken as
  // garbage, except under "M!K!", the id of files with more than 64 patterns.
  if (E < B && B > 64 && !Layout.IdIsMKExclaim) Count = E;
  Layout.PatternCount = int32_t(std::min<int64_t>(Count, 128));
  return StreamSize ==
         int64_t(Layout.PatternCount) * Layout.Channels * Rows * CellSize + HeaderSize31 + Layout.SampleBytes;
}

bool ProbeHeader(TQuvaStream& Stream) {
  uint8_t Header[HeaderSize31];
  TQuvaByteCursor File(Stream);
  if (!File.Read(Header, HeaderSize31)) return false;
  // Packed with PowerPacker ("PP20"), not a module.
  if (Header[IdOffset] == 'P' && Header[IdOffset + 1] == 'P') return false;
  TMODLayout Layout;
  // The size decides everything that follows, so no later read can run short.
  return ProbeLayout(Header, HeaderSize31, Stream.GetSize(), Layout);
}

uint8_t NoteFromPeriod(uint32_t Period) {
  if (Period == 0) return 0;
  Period = std::clamp(Period, LowestNotePeriod, HighestNotePeriod);
  for (int32_t I = 0; I < 72; ++I)
    if (EngineConstants::AmigaPeriodTable[I] <= Period) return uint8_t(FirstNote + I);
  return uint8_t(FirstNote + 71); // not reached: 54 finds index 60
}

uint16_t PeriodFromNote(uint8_t Note) {
  const int32_t Index = std::clamp<int32_t>(int32_t(Note) - FirstNote, 0, 71);
  return EngineConstants::AmigaPeriodTable[Index];
}

} // namespace EngineFormatMOD

using namespace EngineFormatMOD;

namespace {

bool Refuse(TEngineTrack& Track) {
  Track.Clear();
  return false;
}

// Fills the sample slots from their headers (Length and loop start in bytes;
// the loop lengths in bytes go to LoopLengths for the data step).
void ReadSampleHeaders(TEngineTrack& Track, const uint8_t* Header, int32_t Slots, std::vector<uint32_t>& LoopLengths) {
  LoopLengths.assign(size_t(Slots) + 1, 0);
  for (int32_t Slot = 1; Slot <= Slots; ++Slot) {
    const uint8_t* H = Header + FirstSampleHeader + (Slot - 1) * SampleHeaderSize;
    auto& Place = Track.Samples[Slot];
    if (!Place) Place = std::make_unique<TEngineSample>(uint32_t(Slot));
    TEngineSample& S = *Place;
    S.Clear();
    S.Name = FormatBytes::FieldText(H, SampleNameSize);
    S.Length = 2u * QuvaBytes::GetBE16(H + 22);
    const int32_t FineTune = (H[24] & 0x0F) >= 8 ? int32_t(H[24] & 0x0F) - 16 : int32_t(H[24] & 0x0F);
    S.C5Speed = EngineConstants::FineTuneSpeedTable[FineTune + 8];
    S.FineTune = FineTune * 16;
    S.RelativeNote = 0;
    S.Volume = uint16_t(std::min<uint32_t>(4u * H[25], 256));
    S.LoopStart = 2u * QuvaBytes::GetBE16(H + 26);
    LoopLengths[size_t(Slot)] = 2u * QuvaBytes::GetBE16(H + 28);
    S.GlobalVolume = 64;
    S.Panning = 128;
  }
}

// Reads one pattern's 64 rows of cells from the cursor's position.
bool ReadPattern(TEngineTrack& Track, TQuvaByteCursor& File, int32_t Number, int32_t Channels) {
  TEnginePattern& Pattern = *Track.Patterns[size_t(Number)];
  Pattern.Resize(Rows, Channels);
  Pattern.ClearNotes();
  std::vector<uint8_t> Bytes(size_t(Rows) * size_t(Channels) * 4);
  if (!File.Read(Bytes.data(), int64_t(Bytes.size()))) return false;
  const uint8_t* P = Bytes.data();
  for (int32_t Row = 0; Row < Rows; ++Row)
    for (int32_t Channel = 0; Channel < Channels; ++Channel, P += 4) {
      TEnginePatternNote Cell;
      Cell.Instrument = uint8_t((P[0] & 0xF0) + (P[2] >> 4));
      Cell.Note = NoteFromPeriod(uint32_t(P[0] & 0x0F) << 8 | P[1]);
      Cell.Effect = P[2] & 0x0F;
      Cell.Parameter = P[3];
      Track.EffectFromMODXM(Cell, false);
      Pattern.SetNote(Row, Channel, Cell);
    }
  return true;
}

// Reads one sample's data from the cursor's position and settles its loop.
// False only when the memory for the data cannot be had.
bool ReadSampleData(TEngineSample& S, TQuvaByteCursor& File, uint32_t LoopLength) {
  uint32_t Length = S.Length;
  if (Length <= 1) {
    S.Length = 0;
    S.LoopStart = 0;
    S.Prepare(true);
    return true;
  }
  if (S.LoopStart > Length) {
    S.LoopStart = 0;
    LoopLength = 0;
  } else if (uint64_t(S.LoopStart) + LoopLength > Length) {
    LoopLength = std::max<uint32_t>(Length - S.LoopStart, 2);
  }

  const int64_t Start = File.Position();
  const int64_t Left = File.Left();
  char Marker[5] = {};
  uint32_t Stored;
  if (Left >= 5 && File.Read(Marker, 5) && std::memcmp(Marker, "ADPCM", 5) == 0) {
    // 16 bytes of delta table, then two values per byte (test
    // FormatMOD.AdpcmSampleIsUnpackedAndTheNextSampleFollowsIt).
    const int64_t Packed = std::max<int64_t>(Left - 5 - 16, 0);
    Stored = uint32_t(std::min<int64_t>(Length, Packed * 2));
    TQuvaStream& Stream = File.PositionedStream();
    S.ReadADPCM4(Stream, Stored, true, false);
    File.Seek(Stream.GetPosition()); // the next sample follows what the decoder read
  } else {
    File.Seek(Start);
    Stored = uint32_t(std::min<int64_t>(Length, Left));
    TQuvaStream& Stream = File.PositionedStream();
    S.ReadPCM8(Stream, Stored, true, false);
    File.Seek(Stream.GetPosition());
  }
  if (S.DataSize != Stored) return false;

  S.Loop = LoopLength > 2;
  if (S.Loop) {
    Length = uint32_t(std::min<uint64_t>(uint64_t(S.LoopStart) + LoopLength, Length));
  } else {
    S.LoopStart = 0;
    LoopLength = 0;
  }
  S.LoopEnd = uint32_t(std::min<uint64_t>(uint64_t(S.LoopStart) + LoopLength, Length));
  // Data a short file left unread becomes zeros here. A sample whose memory cannot
  // be had fails the load, which says so.
  if (!S.SetDataSize(Length)) throw std::bad_alloc();
  S.Length = Length;
  S.Prepare(true);
  return true;
}

} // namespace

bool LoadMOD(TEngineTrack& Track, TQuvaStream& Stream) {
  // The song is cleared only once the layout fits: a refusal costs nothing.
  if (!ProbeHeader(Stream)) return false;
  TQuvaByteCursor File(Stream);
  uint8_t Header[HeaderSize31];
  File.Read(Header, HeaderSize31);
  TMODLayout Layout;
  ProbeLayout(Header, HeaderSize31, Stream.GetSize(), Layout);
  Track.Clear();
  Track.SetChannelCount(0);
  Track.SampleCount = 31;
  Track.Name.clear();

  const int32_t Slots = Layout.SampleSlots;
  Track.SampleCount = Slots;
  Track.AmigaLimits = !Layout.HasId;
  Track.Name = FormatBytes::FieldText(Header, NameSize);
  const uint8_t SongLength = Header[SongLengthOffset(Slots)];
  Track.OrderCount = SongLength;
  Track.OrderLength = SongLength;
  // Writers put 127 (or a tempo, or junk) in the restart byte of songs that
  // restart at the top; a byte naming no position of the song means just that
  // (test FormatMOD.RestartByteAndNoLoopValue).
  const uint8_t Restart = Header[SongLengthOffset(Slots) + 1];
  Track.RestartPosition = Restart < SongLength ? Restart : 0;
  Track.Order->LoadFromBytes(Header + OrderTableOffset(Slots), OrderTableSize);
  Track.Stereo = true;
  Track.OldEffects = true;
  Track.CompatibleGxx = true;

  std::vector<uint32_t> LoopLengths;
  ReadSampleHeaders(Track, Header, Slots, LoopLengths);

  Track.SetChannelCount(Layout.Channels);
  const int32_t Channels = Track.ChannelCount;
  if (SongLength <= 127)
    for (int32_t Position = SongLength; Position < OrderTableSize; ++Position)
      if (Track.Order->Get(Position) <= 127) Track.Order->Put(Position, TEnginePatternOrder::Empty);
  Track.PatternCount = Layout.PatternCount;

  // Amiga hardware: channels 0 and 3 of every four on the left, 1 and 2 on the right.
  for (int32_t Channel = 0; Channel + 4 <= Channels; Channel += 4) {
    Track.ChannelSettings[size_t(Channel)].Panning = 0;
    Track.ChannelSettings[size_t(Channel) + 1].Panning = 256;
    Track.ChannelSettings[size_t(Channel) + 2].Panning = 256;
    Track.ChannelSettings[size_t(Channel) + 3].Panning = 0;
  }

  File.Seek(Layout.HeaderSize);
  for (int32_t Number = 0; Number < Layout.PatternCount; ++Number)
    if (!ReadPattern(Track, File, Number, Channels)) return Refuse(Track);

  for (int32_t Slot = 1; Slot <= Slots; ++Slot)
    if (!ReadSampleData(*Track.Samples[size_t(Slot)], File, LoopLengths[size_t(Slot)])) return Refuse(Track);

  Track.FreeEmptySlots();
  Track.StereoSeparation = 64;
  Track.ApplyTypeDefaults(ettMOD);
  return true;
}

// -----------------------------------------------------------------------------
// Writing

namespace {

// The id of the 31-sample form for a channel count 1..32.
void WriteId(uint8_t* Id, int32_t Channels) {
  if (Channels >= 1 && Channels <= 3) {
    std::memcpy(Id, "TDZ", 3);
    Id[3] = uint8_t('0' + Channels);
  } else if (Channels == 4) {
    std::memcpy(Id, "M.K.", 4);
  } else if (Channels >= 5 && Channels <= 9) {
    Id[0] = uint8_t('0' + Channels);
    std::memcpy(Id + 1, "CHN", 3);
  } else if (Channels >= 10 && Channels <= MaxFileChannels) {
    Id[0] = uint8_t('0' + Channels / 10);
    Id[1] = uint8_t('0' + Channels % 10);
    std::memcpy(Id + 2, "CH", 2);
  }
}

// Bytes the header announces for a sample: its length up to the writer's limit,
// rounded up to whole words (an odd byte is padded with a zero).
uint32_t HeaderBytesOf(const TEngineSample& S) {
  const uint32_t Bytes = std::min(S.Length, MaxSampleBytes);
  return (Bytes + 1) & ~1u;
}

void WriteSampleHeader(uint8_t* H, const TEngineSample& S) {
  FormatBytes::PutText(H, S.Name, SampleNameSize);
  const uint32_t Words = HeaderBytesOf(S) / 2;
  QuvaBytes::PutBE16(H + 22, Words);
  int32_t FineTune = S.FineTune / 16; // towards zero
  if (S.RelativeNote < 0) FineTune = -8;
  H[24] = uint8_t(std::clamp(FineTune, -8, 7) & 0x0F);
  H[25] = uint8_t(std::min<uint32_t>(S.Volume / 4u, 64));
  // No loop is loop start 0 and a loop of one word: the format's players take
  // a loop length of 0 words as a loop of their own.
  uint32_t LoopStart = 0, LoopWords = 1;
  if (S.Loop) {
    const int64_t LoopBytes = std::clamp<int64_t>(int64_t(S.LoopEnd) - int64_t(S.LoopStart), 0, MaxSampleBytes);
    // One word or less reads back as no loop, and is written as such.
    if (LoopBytes / 2 > 1) {
      LoopStart = std::min(S.LoopStart, MaxSampleBytes) / 2;
      LoopWords = uint32_t(LoopBytes / 2);
    }
  }
  QuvaBytes::PutBE16(H + 26, LoopStart);
  QuvaBytes::PutBE16(H + 28, LoopWords);
}

// One cell in the file's four bytes; Cell is already in MOD numbering.
void EncodeCell(uint8_t* P, const TEnginePatternNote& Cell) {
  uint16_t Period = 0;
  // Cuts, offs and the note fades the conversion leaves have no period.
  if (Cell.Note >= TEnginePatternNote::NoteFirst && Cell.Note <= TEnginePatternNote::NoteLast)
    Period = PeriodFromNote(Cell.Note);
  uint8_t Effect = uint8_t(Cell.Effect);
  uint8_t Parameter = uint8_t(Cell.Parameter);
  // Commands numbered above 15 have no MOD form; cut to four bits they would
  // turn into unrelated commands (global volume into an arpeggio).
  if (Cell.Effect > 15) {
    Effect = 0;
    Parameter = 0;
  }
  P[0] = uint8_t(((Period >> 8) & 0x0F) | (Cell.Instrument & 0x10));
  P[1] = uint8_t(Period);
  P[2] = uint8_t(((Cell.Instrument & 0x0F) << 4) | (Effect & 0x0F));
  P[3] = Parameter;
}

// SaveMODPattern: the pattern as 64 rows of FileChannels cells.
bool SaveMODPattern(const TEngineTrack& Track, TQuvaStream& Stream, int32_t Number, int32_t FileChannels) {
  const TEnginePattern& Pattern = *Track.Patterns[size_t(Number)];
  std::vector<uint8_t> Bytes(size_t(Rows) * size_t(FileChannels) * 4);
  uint8_t* P = Bytes.data();
  for (int32_t Row = 0; Row < Rows; ++Row)
    for (int32_t Channel = 0; Channel < FileChannels; ++Channel, P += 4) {
      TEnginePatternNote Cell = Pattern.GetNote(Row, Channel);
      Track.EffectToMODXM(Cell, false);
      EncodeCell(P, Cell);
    }
  return Stream.Write(Bytes.data(), int32_t(Bytes.size())) == int32_t(Bytes.size());
}

// Exactly the header's length: the sample's own bytes while it is 8-bit mono,
// zeros for whatever it cannot give.
bool WriteSampleData(const TEngineSample& S, TQuvaStream& Stream) {
  const uint32_t Bytes = HeaderBytesOf(S);
  if (Bytes == 0) return true;
  std::vector<uint8_t> Out(Bytes, 0);
  if (S.Bits == 8 && S.Channels == 1 && !S.Float && S.Data) {
    const uint32_t Have = std::min({S.Length, S.DataSize, Bytes});
    std::memcpy(Out.data(), S.Data.get(), Have);
  }
  return Stream.Write(Out.data(), int32_t(Bytes)) == int32_t(Bytes);
}

} // namespace

// Always the 31-sample form with an id. The 15-sample form is Soundtracker's:
// it has no finetune and no samples over 32768 words, and its readers give D,
// E and F other meanings and may count loop starts in bytes, so a song written
// that way would play differently elsewhere; our own reader drops F FF in it.
bool SaveMOD(TEngineTrack& Track, TQuvaStream& Stream) {
  // A sample that cannot be brought to a form the file stores fails the save, rather
  // than be written as silence.
  if (!Track.ConvertToFormat(ettMOD)) return false;
  Track.UpdateUsageCounts();
  Stream.Clear();

  const int32_t Slots = 31;
  const int32_t Used = std::clamp(Track.SampleCount, 0, Slots);
  // Channels beyond 32 are lost; the id names the 32 that are written.
  const int32_t FileChannels = std::clamp(Track.ChannelCount, 1, MaxFileChannels);

  std::vector<uint8_t> Header(size_t(HeaderSize31), 0);
  FormatBytes::PutText(Header.data(), Track.Name, NameSize);
  for (int32_t Slot = 1; Slot <= Used; ++Slot)
    if (const TEngineSample* S = Track.Samples[size_t(Slot)].get())
      WriteSampleHeader(Header.data() + FirstSampleHeader + (Slot - 1) * SampleHeaderSize, *S);

  // MOD has no skip or end entries: the song ends at the first end entry,
  // and a skip entry is left out. The restart position names the same
  // pattern's place in the table written.
  uint8_t* Table = Header.data() + OrderTableOffset(Slots);
  constexpr uint16_t SkipEntry = 254;
  int32_t SongLength = 0, Restart = 0;
  const int32_t Positions = std::clamp(Track.OrderCount, 0, TEnginePatternOrder::EntryCount);
  for (int32_t Position = 0; Position < Positions && SongLength < 127; ++Position) {
    const uint16_t Entry = Track.Order->Get(Position);
    if (Entry == TEnginePatternOrder::Empty) break;
    if (Position == Track.RestartPosition) Restart = SongLength;
    if (Entry == SkipEntry) continue;
    Table[SongLength++] = uint8_t(Entry);
  }
  if (Restart >= SongLength) Restart = 0;
  Header[size_t(SongLengthOffset(Slots))] = uint8_t(SongLength);
  // 127 for a song that restarts at the top, as the format's usual writers
  // store it; a restart naming no written position is the same thing.
  Header[size_t(SongLengthOffset(Slots)) + 1] = uint8_t(Restart > 0 ? Restart : 127);

  // The reader takes the pattern count from the order table, so every stored
  // pattern must be named there. Position 127 lies beyond any song length
  // written and names the last stored pattern when the orders do not.
  int32_t PatternCount = PatternsByOrderTable(Table);
  for (int32_t Number = 127; Number >= PatternCount; --Number)
    if (!Track.Patterns[size_t(Number)]->IsEmpty()) {
      PatternCount = Number + 1;
      Table[127] = uint8_t(Number);
      break;
    }
  WriteId(Header.data() + IdOffset, FileChannels);

  if (Stream.Write(Header.data(), HeaderSize31) != HeaderSize31) return false;
  for (int32_t Number = 0; Number < PatternCount; ++Number)
    if (!SaveMODPattern(Track, Stream, Number, FileChannels)) return false;
  for (int32_t Slot = 1; Slot <= Used; ++Slot)
    if (const TEngineSample* S = Track.Samples[size_t(Slot)].get())
      if (!WriteSampleData(*S, Stream)) return false;
  return true;
}
