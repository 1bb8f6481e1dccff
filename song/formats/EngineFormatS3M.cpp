// S3M modules: reading them into the song and writing the song as one.
#include "song/formats/EngineFormatS3M.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/EngineFunctionsText.h"
#include "foundation/QuvaByteCursor.h"
#include "song/EngineEffects.h"
#include "song/EngineTrack.h"
#include "song/formats/FormatBytes.h"

using namespace EngineFormatS3M;
using FormatBytes::FieldText;
using FormatBytes::PutText;
using QuvaBytes::GetLE16;
using QuvaBytes::GetLE32;
using QuvaBytes::PutLE16;
using QuvaBytes::PutLE32;

// -----------------------------------------------------------------------------
// The header records

namespace EngineFormatS3M {

namespace {

template <size_t N> void GetField(std::array<uint8_t, N>& Field, const uint8_t* B) { std::memcpy(Field.data(), B, N); }
template <size_t N> void PutField(const std::array<uint8_t, N>& Field, uint8_t* B) { std::memcpy(B, Field.data(), N); }
template <size_t N> bool FieldIs(const std::array<uint8_t, N>& Field, const char* Text) {
  return std::memcmp(Field.data(), Text, N) == 0;
}

} // namespace

void TS3MHeader::FromBytes(const uint8_t* B) {
  GetField(Name, B);
  EndOfText = B[28];
  FileType = B[29];
  GetField(Reserved1, B + 30);
  OrderCount = GetLE16(B + 32);
  SlotCount = GetLE16(B + 34);
  PatternCount = GetLE16(B + 36);
  Flags = GetLE16(B + 38);
  Version = GetLE16(B + 40);
  SampleFormat = GetLE16(B + 42);
  GetField(Magic, B + 44);
  GlobalVolume = B[48];
  Speed = B[49];
  Tempo = B[50];
  MasterVolume = B[51];
  ClickRemoval = B[52];
  DefaultPanning = B[53];
  GetField(Reserved2, B + 54);
  Special = GetLE16(B + 62);
  GetField(Channels, B + 64);
}

void TS3MHeader::ToBytes(uint8_t* B) const {
  PutField(Name, B);
  B[28] = EndOfText;
  B[29] = FileType;
  PutField(Reserved1, B + 30);
  PutLE16(B + 32, OrderCount);
  PutLE16(B + 34, SlotCount);
  PutLE16(B + 36, PatternCount);
  PutLE16(B + 38, Flags);
  PutLE16(B + 40, Version);
  PutLE16(B + 42, SampleFormat);
  PutField(Magic, B + 44);
  B[48] = GlobalVolume;
  B[49] = Speed;
  B[50] = Tempo;
  B[51] = MasterVolume;
  B[52] = ClickRemoval;
  B[53] = DefaultPanning;
  PutField(Reserved2, B + 54);
  PutLE16(B + 62, Special);
  PutField(Channels, B + 64);
}

bool TS3MHeader::IsModule() const {
  return FieldIs(Magic, "SCRM") && FileType == 16 && OrderCount <= MaxOrders && SlotCount <= MaxSlots &&
         PatternCount <= MaxPatterns;
}

void TS3MSampleHeader::FromBytes(const uint8_t* B) {
  Type = B[0];
  GetField(FileName, B + 1);
  DataHigh = B[13];
  DataLow = GetLE16(B + 14);
  Length = GetLE32(B + 16);
  LoopStart = GetLE32(B + 20);
  LoopEnd = GetLE32(B + 24);
  Volume = B[28];
  Reserved1 = B[29];
  Packing = B[30];
  Flags = B[31];
  C5Speed = GetLE32(B + 32);
  GetField(Reserved2, B + 36);
  GetField(Name, B + 48);
  GetField(Magic, B + 76);
}

void TS3MSampleHeader::ToBytes(uint8_t* B) const {
  B[0] = Type;
  PutField(FileName, B + 1);
  B[13] = DataHigh;
  PutLE16(B + 14, DataLow);
  PutLE32(B + 16, Length);
  PutLE32(B + 20, LoopStart);
  PutLE32(B + 24, LoopEnd);
  B[28] = Volume;
  B[29] = Reserved1;
  B[30] = Packing;
  B[31] = Flags;
  PutLE32(B + 32, C5Speed);
  PutField(Reserved2, B + 36);
  PutField(Name, B + 48);
  PutField(Magic, B + 76);
}

bool TS3MSampleHeader::HasKnownMagic() const { return FieldIs(Magic, "SCRS") || FieldIs(Magic, "SCRI"); }

bool ProbeHeader(TQuvaStream& Stream, TS3MHeader& Header) {
  uint8_t Bytes[HeaderSize];
  if (!TQuvaByteCursor(Stream).ReadAt(0, Bytes, HeaderSize)) return false;
  Header.FromBytes(Bytes);
  return Header.IsModule();
}

bool ProbeHeader(TQuvaStream& Stream) {
  TS3MHeader Header;
  return ProbeHeader(Stream, Header);
}

} // namespace EngineFormatS3M

namespace {

constexpr int32_t PatternRows = 64;

// Trackers before this version slide volumes on every tick and wrote SAx
// (stereo control) in a numbering of their own.
constexpr uint16_t FastSlideVersion = 0x1320;
constexpr uint16_t WrittenVersion = 0x6000;
constexpr uint8_t UsePanTable = 252;
constexpr uint8_t ChannelUnused = 255;
constexpr uint8_t ChannelDisabledBit = 0x80;

// Header flags.
enum : uint16_t { FlagZeroVolume = 8, FlagAmigaLimits = 16, FlagFastSlides = 64 };
// Sample header flags.
// Sample header types.
enum : uint8_t { TypeSample = 1, TypeAdLibFirst = 2, TypeAdLibLast = 7 };
constexpr uint8_t PackingADPCM = 4;

// Packed pattern flag bits.
enum : uint8_t { EventChannel = 31, EventNote = 0x20, EventVolume = 0x40, EventEffect = 0x80 };
enum : uint8_t { FileNoteCut = 254, FileNoNote = 255 };


bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// An AdLib instrument named "GM<program>" or "GP<program>" (optionally
// "%<bank>", ended by ":") stands for a General MIDI sound. The name's last
// character never counts, so "GM12" asks for program 1: that looks like an
// off-by-one but is the intended reading (names end in ":" and a sound name),
// as the test AdLibInstruments of FormatS3MTest shows.
bool ParseMIDIInstrumentName(const std::string& Name, uint8_t& Program, uint16_t& Bank) {
  if (Name.size() < 2 || Name[0] != 'G' || (Name[1] != 'M' && Name[1] != 'P')) return false;
  uint32_t ProgramNumber = 0, BankNumber = 0;
  bool InProgram = true, InBank = false;
  for (size_t I = 2; I + 1 < Name.size(); ++I) {
    const char C = Name[I];
    if (InProgram && IsDigit(C)) {
      ProgramNumber = (ProgramNumber * 10 + uint32_t(C - '0')) & 0xFF;
      continue;
    }
    InProgram = false;
    if (C == ':') break;
    if (C == '%')
      InBank = true;
    else if (InBank && IsDigit(C))
      BankNumber = (BankNumber * 10 + uint32_t(C - '0')) & 0xFFFF;
  }
  Program = uint8_t(ProgramNumber);
  Bank = uint16_t(BankNumber);
  return true;
}

// Where the data of one sample slot lies and how it is stored.
struct TSampleSource {
  bool HasData = false;
  uint32_t Offset = 0;
  uint32_t Length = 0; // frames, as the header says
  bool ADPCM = false;
  bool Stereo = false;
  bool Is16Bit = false;
};

class TS3MReader {
public:
  TS3MReader(TEngineTrack& ATrack, TQuvaStream& AStream)
      : Track(ATrack), Stream(AStream), Cursor(AStream), Size(Cursor.Size()) {}

  bool Read();

private:
  void ReadHeader();
  void ReadChannelSettings();
  bool ReadTables();
  bool ReadSampleHeaders();
  void ReadSampleHeader(int32_t Slot, const TS3MSampleHeader& H);
  void ReadPatterns();
  void ReadPattern(TEnginePattern& Pattern, int64_t Position);
  void ParsePattern(TEnginePattern& Pattern, const uint8_t* Bytes, size_t Length);
  void ReadSampleData(TEngineSample& Sample, const TSampleSource& Source);

  TEngineTrack& Track;
  TQuvaStream& Stream;
  TQuvaByteCursor Cursor;
  const int64_t Size;
  TS3MHeader Header;
  uint16_t Version = 0;
  bool SignedSamples = false;
  int32_t OrderCount = 0, SlotCount = 0, PatternCount = 0;
  int64_t Position = 0; // next byte of the tables after the header
  std::vector<uint16_t> SlotPointers, PatternPointers;
  std::vector<TSampleSource> Sources;
};

bool TS3MReader::Read() {
  // The song is cleared only once the header is an S3M one: a refusal costs nothing.
  if (!EngineFormatS3M::ProbeHeader(Stream, Header)) return false;
  Track.Clear();
  ReadHeader();
  ReadChannelSettings();
  if (!ReadTables()) return false;
  if (!ReadSampleHeaders()) return false;
  ReadPatterns();
  for (int32_t Slot = 1; Slot <= SlotCount; ++Slot)
    if (Sources[Slot].HasData && Track.Samples[Slot]) ReadSampleData(*Track.Samples[Slot], Sources[Slot]);
  // Slots 1..255 can be named by a cell.
  Track.FreeEmptySlots(255);
  // AdLib instruments put the song into instrument mode (see ReadSampleHeader).
  Track.ApplyTypeDefaults(Track.InstrumentMode ? ettIT : ettS3M);
  return true;
}

void TS3MReader::ReadHeader() {
  OrderCount = Header.OrderCount;
  SlotCount = Header.SlotCount;
  PatternCount = Header.PatternCount;
  Version = Header.Version;
  SignedSamples = Header.SampleFormat == 1;

  Track.OrderCount = Track.OrderLength = OrderCount;
  Track.InstrumentCount = 0;
  Track.SampleCount = SlotCount;
  Track.PatternCount = PatternCount;
  Track.Name = FieldText(Header.Name.data(), Header.Name.size());
  Track.RestartPosition = 0;

  const uint8_t Speed = Header.Speed, Tempo = Header.Tempo;
  Track.InitialSpeed = Track.Speed = (Speed == 0 || Speed == 255) ? 6 : Speed;
  Track.InitialTempo = Track.Tempo = Tempo <= 32 ? 125 : Tempo;
  Track.InitialTempoFraction = Track.TempoFraction = 0;
  Track.RowsPerBeat = 0;

  int32_t GlobalVolume = 4 * std::min<int32_t>(Header.GlobalVolume, 64);
  if (GlobalVolume == 0 && Version < FastSlideVersion) GlobalVolume = 256;
  Track.InitialGlobalVolume = Track.GlobalVolume = GlobalVolume;
  Track.MixingVolume = Header.MasterVolume & 0x7F;

  const uint16_t Flags = Header.Flags;
  Track.OldEffects = true;
  Track.Stereo = (Header.MasterVolume & 0x80) != 0;
  Track.NullVolumeOptimization = (Flags & FlagZeroVolume) != 0;
  Track.AmigaLimits = (Flags & FlagAmigaLimits) != 0;
  Track.FastVolumeSlides = Version < FastSlideVersion || (Flags & FlagFastSlides) != 0;
}

// The song gets as many channels as reach the last one the file names: a
// channel in use, or a disabled one (bit 7 set) that keeps its place, muted
// and disabled. 255 marks a channel the song does not have.
void TS3MReader::ReadChannelSettings() {
  Track.SetChannelCount(FileChannels);
  int32_t Count = 4, LastNamed = 0;
  for (int32_t I = 0; I < FileChannels; ++I) {
    TEngineChannelSettings& Settings = Track.ChannelSettings[I];
    const uint8_t Byte = Header.Channels[I];
    Settings.Panning = 128;
    Settings.Volume = 64;
    Settings.AdLibChannel = 0;
    Settings.Mute = Settings.Disabled = true;
    if ((Byte & ChannelDisabledBit) == 0) Settings.Mute = Settings.Disabled = false;
    if (Byte != ChannelUnused) LastNamed = I + 1;
    const uint8_t Kind = Byte & 0x7F;
    if (Kind < 8) {
      Settings.Panning = 64;
    } else if (Kind < 16) {
      Settings.Panning = 192;
    } else if (Kind < 32) {
      Settings.AdLibChannel = uint8_t(Kind - 15);
      Settings.Panning = 128;
    }
  }
  // Every channel in use is named, so only a file that names none keeps four
  // (the test ChannelSettingsAndPanTable of FormatS3MTest).
  if (LastNamed > 0) Count = LastNamed;
  Track.SetChannelCount(std::max(Count, 1));
}

bool TS3MReader::ReadTables() {
  // The header's order count says how many bytes the table has; a table of
  // none leaves the pointers right behind the header.
  Position = HeaderSize;
  std::vector<uint8_t> Orders(size_t(OrderCount) + 1);
  if (!Cursor.ReadAt(Position, Orders.data(), OrderCount)) return false;
  Track.Order->LoadFromBytes(Orders.data(), OrderCount);
  Position += OrderCount;
  // Some trackers pad an odd order table with one 255 (the test
  // OrderTablePadding of FormatS3MTest).
  uint8_t Extra = 0;
  if ((OrderCount & 1) != 0 && Cursor.ReadAt(Position, &Extra, 1) && Extra == 255) ++Position;

  std::vector<uint8_t> Pointers(size_t(SlotCount + PatternCount) * 2);
  if (!Cursor.ReadAt(Position, Pointers.data(), int64_t(Pointers.size()))) return false;
  Position += int64_t(Pointers.size());
  SlotPointers.assign(size_t(SlotCount) + 1, 0);
  for (int32_t J = 1; J <= SlotCount; ++J) SlotPointers[J] = GetLE16(&Pointers[size_t(J - 1) * 2]);
  for (int32_t J = 0; J < PatternCount; ++J) PatternPointers.push_back(GetLE16(&Pointers[size_t(SlotCount + J) * 2]));

  if (Header.DefaultPanning == UsePanTable) {
    uint8_t Pan[FileChannels];
    if (!Cursor.ReadAt(Position, Pan, FileChannels)) return false;
    Position += FileChannels;
    for (int32_t I = 0; I < FileChannels && I < Track.ChannelCount; ++I)
      if ((Pan[I] & 0x20) != 0) Track.ChannelSettings[I].Panning = ((Pan[I] & 15) * 256 + 8) / 15;
  }
  return true;
}

bool TS3MReader::ReadSampleHeaders() {
  Sources.assign(size_t(SlotCount) + 1, TSampleSource());
  for (int32_t Slot = 1; Slot <= SlotCount; ++Slot) {
    if (SlotPointers[Slot] == 0) continue;
    uint8_t Bytes[SampleHeaderSize];
    if (!Cursor.ReadAt(int64_t(SlotPointers[Slot]) * 16, Bytes, SampleHeaderSize)) return false;
    TS3MSampleHeader H;
    H.FromBytes(Bytes);
    if (!H.HasKnownMagic()) continue;
    ReadSampleHeader(Slot, H);
  }
  return true;
}

void TS3MReader::ReadSampleHeader(int32_t Slot, const TS3MSampleHeader& H) {
  if (!Track.Samples[Slot]) Track.Samples[Slot] = std::make_unique<TEngineSample>(uint32_t(Slot));
  if (!Track.Instruments[Slot]) Track.Instruments[Slot] = std::make_unique<TEngineInstrument>(uint32_t(Slot));
  TEngineSample& Sample = *Track.Samples[Slot];
  TEngineInstrument& Instrument = *Track.Instruments[Slot];
  Instrument.Clear();
  Instrument.FadeOut = 65535;
  Instrument.NewNoteAction = 0;
  Instrument.DuplicateCheckType = 0;
  Instrument.DuplicateCheckAction = 0;
  Sample.Clear();
  Sample.Name = FieldText(H.Name.data(), H.Name.size());
  Sample.FileName = FieldText(H.FileName.data(), H.FileName.size());

  const uint32_t Speed = H.C5Speed;
  auto SetSpeed = [&] {
    Sample.C5Speed = std::max<uint32_t>(Speed == 0 ? 8363 : Speed, 1024);
    Sample.SpeedToRelativeNote();
  };

  const uint8_t Type = H.Type;
  if (Type == TypeSample) {
    const uint8_t Flags = H.Flags;
    TSampleSource& Source = Sources[Slot];
    Source.HasData = true;
    Source.Length = H.Length;
    Source.Stereo = (Flags & TS3MSampleHeader::FlagStereo) != 0;
    Source.Is16Bit = (Flags & TS3MSampleHeader::Flag16Bit) != 0;
    Source.ADPCM = H.Packing == PackingADPCM && !Source.Stereo && !Source.Is16Bit;
    Source.Offset = H.DataOffset();
    // The length stays 0 until the data is read: only what arrives counts.
    if (Source.Length > 0) {
      Instrument.ClearToOwnSample();
      Instrument.Name = Sample.Name;
      Instrument.FileName = Sample.FileName;
    }
    Sample.LoopStart = H.LoopStart;
    Sample.LoopEnd = H.LoopEnd;
    Sample.Volume = uint16_t(4 * H.Volume);
    Sample.GlobalVolume = 64;
    Sample.Loop = (Flags & TS3MSampleHeader::FlagLoop) != 0;
    Sample.Bits = Source.Is16Bit ? 16 : 8;
    Sample.Channels = Source.Stereo ? 2 : 1;
    Sample.Panning = 128;
    SetSpeed();
  } else if (Type >= TypeAdLibFirst && Type <= TypeAdLibLast) {
    // The song cannot play OPL sounds; instruments that name a General MIDI
    // sound play it on a MIDI channel instead.
    Track.InstrumentMode = true;
    Track.InstrumentCount = Track.SampleCount;
    uint8_t Program = 0;
    uint16_t Bank = 0;
    if (ParseMIDIInstrumentName(Sample.Name, Program, Bank)) {
      Instrument.MIDIChannel = uint8_t(Slot % 9 + 1);
      Instrument.MIDIProgram = Program;
      Instrument.MIDIBank = Bank;
    }
    Instrument.Name = Sample.Name;
    Instrument.FileName = Sample.FileName;
    SetSpeed();
  }
}

void TS3MReader::ReadPatterns() {
  for (int32_t Number = 0; Number < PatternCount && Number < MaxPatterns; ++Number) {
    TEnginePattern& Pattern = *Track.Patterns[Number];
    Pattern.Clear();
    Pattern.Resize(PatternRows, Track.ChannelCount);
    Pattern.ClearNotes();
    if (PatternPointers[Number] != 0) ReadPattern(Pattern, int64_t(PatternPointers[Number]) * 16);
  }
}

// A pattern whose bytes are missing or cut short stays empty: a damaged
// pattern never costs the rest of the song.
void TS3MReader::ReadPattern(TEnginePattern& Pattern, int64_t At) {
  uint8_t LengthBytes[2];
  if (!Cursor.ReadAt(At, LengthBytes, 2)) return;
  size_t Length = GetLE16(LengthBytes);
  const int64_t Left = Size - (At + 2);
  const size_t Arrived = size_t(std::min<int64_t>(int64_t(Length), Left));
  // Some writers count the length word itself; then two bytes fewer arrive
  // at the end of the file.
  if (Arrived != Length) {
    if (Length < 2 || Arrived != Length - 2) return;
    Length = Arrived;
  }
  std::vector<uint8_t> Bytes(Length);
  if (!Cursor.ReadAt(At + 2, Bytes.data(), int64_t(Length))) return;
  ParsePattern(Pattern, Bytes.data(), Length);
}

void TS3MReader::ParsePattern(TEnginePattern& Pattern, const uint8_t* Bytes, size_t Length) {
  int32_t Row = 0;
  size_t At = 0;
  while (At < Length) {
    const uint8_t Flag = Bytes[At++];
    if (Flag == 0) {
      if (++Row >= PatternRows) break;
      continue;
    }
    const size_t Needed = ((Flag & EventNote) ? 2 : 0) + ((Flag & EventVolume) ? 1 : 0) + ((Flag & EventEffect) ? 2 : 0);
    if (Needed > Length - At) break; // a cut event ends the pattern
    const uint8_t* E = Bytes + At;
    At += Needed;
    const int32_t Channel = Flag & EventChannel;
    if (Channel >= Track.ChannelCount) continue;

    TEnginePatternNote Cell;
    if (Flag & EventNote) {
      const uint8_t Note = *E++;
      // A semitone above 11, or an octave that leaves the note range, is no
      // note (it would land among the note-fade values).
      if (Note < 0xF0) {
        const int32_t Value = (Note & 15) + 12 * (Note >> 4) + 13;
        if ((Note & 15) <= 11 && Value <= TEnginePatternNote::NoteLast) Cell.Note = uint8_t(Value);
      } else if (Note == FileNoteCut) {
        Cell.Note = TEnginePatternNote::NoteCut;
      } else if (Note != FileNoNote) {
        Cell.Note = Note;
      }
      Cell.Instrument = *E++;
    }
    if (Flag & EventVolume) {
      const uint8_t Volume = *E++;
      if (Volume >= 128 && Volume <= 192) {
        Cell.VolumeCommand = vcPanning;
        Cell.Volume = uint8_t(Volume - 128);
      } else {
        Cell.VolumeCommand = vcVolume;
        Cell.Volume = Volume;
      }
    }
    if (Flag & EventEffect) {
      Cell.Effect = E[0];
      Cell.Parameter = E[1];
      Track.EffectFromS3MIT(Cell, false);
      // Old trackers numbered the stereo control SAx the other way round (the
      // test OldTrackersStereoControl of FormatS3MTest).
      if (Cell.Effect == fxS3MExtended && (Cell.Parameter & 0xF0) == 0xA0 && Version < FastSlideVersion)
        Cell.Parameter = uint16_t(((Cell.Parameter & 15) ^ 8) | 0x80);
    }
    Pattern.SetNote(Row, Channel, Cell);
  }
}

// Reads what the file holds of the sample's data: a sample that runs past the
// end of the file is cut where the file ends.
void TS3MReader::ReadSampleData(TEngineSample& Sample, const TSampleSource& Source) {
  const int64_t Remaining = Source.Offset <= Size ? Size - int64_t(Source.Offset) : 0;
  const uint64_t ValueBytes = Source.Is16Bit ? 2 : 1;
  const uint64_t Channels = Source.Stereo ? 2 : 1;
  uint64_t Frames = 0;

  Cursor.Seek(std::min<int64_t>(Source.Offset, Size));
  TQuvaStream& Data = Cursor.PositionedStream();
  if (Source.ADPCM) {
    // A 16-byte delta table, then two values per byte. The packer works on
    // signed values whatever the header's sample format says: the unsigned
    // files of this kind (mm2flash.s3m) decode right only this way.
    if (Remaining > 16) Frames = std::min<uint64_t>(Source.Length, uint64_t(Remaining - 16) * 2);
    // More values than a sample holds fail the load (TEngineSample::TTooLarge), never cut.
    TEngineSample::CheckHeldData(Frames);
    Sample.ReadADPCM4(Data, uint32_t(Frames), true, false);
  } else {
    const uint64_t FrameBytes = Channels * ValueBytes;
    Frames = Sample.ReadFileData(Data, uint64_t(Source.Length) * FrameBytes,
                                 Source.Is16Bit ? TEngineSample::fdfPCM16 : TEngineSample::fdfPCM8, SignedSamples,
                                 Source.Stereo) /
             FrameBytes;
  }
  // A decoder that could not get its memory leaves no data.
  const uint64_t Stored = Sample.Channels && Sample.Bits ? Sample.DataSize / (uint64_t(Sample.Channels) * (Sample.Bits / 8)) : 0;
  Sample.Length = uint32_t(std::min(Frames, Stored));
  Sample.Prepare(true);
}

// -----------------------------------------------------------------------------
// Writing

class TS3MWriter {
public:
  TS3MWriter(TEngineTrack& ATrack, TQuvaStream& AStream) : Track(ATrack), Stream(AStream) {}

  bool Write();

private:
  bool Put(const void* Bytes, int64_t Count) {
    return Count == 0 || Stream.Write(Bytes, int32_t(Count)) == Count;
  }
  // Grows the file to the next multiple of 16, always by 1..16 bytes.
  bool Pad(uint8_t Byte) {
    const int32_t Count = 16 - Stream.GetPosition() % 16;
    return Stream.FillBytes(Byte, Count) == Count;
  }
  // Writes a header record's byte image.
  template <typename TRecord, int32_t ByteSize> bool PutRecord(const TRecord& Record) {
    uint8_t Bytes[ByteSize];
    Record.ToBytes(Bytes);
    return Put(Bytes, ByteSize);
  }
  TS3MHeader BuildHeader() const;
  TS3MSampleHeader BuildSampleHeader(const TEngineSample* Sample) const;
  bool SavePattern(int32_t Number);
  bool SaveSampleData(const TEngineSample& Sample);
  // Frames of a sample this format can store: 8- or 16-bit data in one or two
  // channels, as much of it as the data block holds.
  static uint32_t StoredFrames(const TEngineSample* Sample);

  TEngineTrack& Track;
  TQuvaStream& Stream;
  int32_t OrderCount = 0, SlotCount = 0, PatternCount = 0;
};

uint32_t TS3MWriter::StoredFrames(const TEngineSample* Sample) {
  if (!Sample || !Sample->Data || Sample->Float) return 0;
  if ((Sample->Bits != 8 && Sample->Bits != 16) || (Sample->Channels != 1 && Sample->Channels != 2)) return 0;
  const uint64_t FrameBytes = uint64_t(Sample->Channels) * (Sample->Bits / 8);
  return uint32_t(std::min<uint64_t>(Sample->Length, Sample->DataSize / FrameBytes));
}

TS3MHeader TS3MWriter::BuildHeader() const {
  TS3MHeader H;
  PutText(H.Name.data(), Track.Name, 27);
  H.EndOfText = 26;
  H.FileType = 16;
  H.OrderCount = uint16_t(OrderCount);
  H.SlotCount = uint16_t(SlotCount);
  H.PatternCount = uint16_t(PatternCount);
  H.Flags = uint16_t((Track.NullVolumeOptimization ? FlagZeroVolume : 0) | (Track.AmigaLimits ? FlagAmigaLimits : 0) |
                     (Track.FastVolumeSlides ? FlagFastSlides : 0));
  H.Version = WrittenVersion;
  H.SampleFormat = 2; // unsigned samples
  std::memcpy(H.Magic.data(), "SCRM", 4);
  H.GlobalVolume = uint8_t(std::clamp(Track.InitialGlobalVolume / 4, 0, 255));
  H.Speed = uint8_t(Track.InitialSpeed);
  H.Tempo = uint8_t(Track.InitialTempo);
  H.MasterVolume = uint8_t((Track.MixingVolume & 0x7F) | (Track.Stereo ? 0x80 : 0));
  H.ClickRemoval = 16;
  H.DefaultPanning = UsePanTable;
  // A muted or disabled channel keeps its place as a disabled one, so the
  // channels after it, and a muted last channel itself, stay where they are.
  for (int32_t I = 0; I < FileChannels; ++I) {
    H.Channels[I] = ChannelUnused;
    if (I >= Track.ChannelCount) continue;
    const TEngineChannelSettings& Settings = Track.ChannelSettings[I];
    H.Channels[I] = uint8_t(std::clamp(Settings.Panning / 16, 0, 15));
    if (Settings.Mute || Settings.Disabled) H.Channels[I] |= ChannelDisabledBit;
  }
  return H;
}

TS3MSampleHeader TS3MWriter::BuildSampleHeader(const TEngineSample* Sample) const {
  TS3MSampleHeader H;
  std::memcpy(H.Magic.data(), "SCRS", 4);
  if (!Sample) return H;
  H.Type = TypeSample;
  PutText(H.FileName.data(), Sample->FileName, 12);
  PutText(H.Name.data(), Sample->Name, 27);
  H.Volume = uint8_t(std::min(Sample->Volume / 4, 255));
  H.C5Speed = Sample->C5Speed;
  const uint32_t Frames = StoredFrames(Sample);
  if (Frames == 0) return H;
  H.Length = Frames;
  H.LoopStart = Sample->LoopStart;
  H.LoopEnd = Sample->LoopEnd;
  H.Flags = uint8_t((Sample->Loop ? TS3MSampleHeader::FlagLoop : 0) | (Sample->Channels == 2 ? TS3MSampleHeader::FlagStereo : 0) |
                    (Sample->Bits == 16 ? TS3MSampleHeader::Flag16Bit : 0));
  return H;
}

bool TS3MWriter::SavePattern(int32_t Number) {
  const TEnginePattern& Pattern = *Track.Patterns[Number];
  const int32_t Channels = std::min(Track.ChannelCount, FileChannels);
  std::vector<uint8_t> Packed;
  Packed.reserve(size_t(PatternRows) * (size_t(Channels) * 6 + 1));
  for (int32_t Row = 0; Row < PatternRows; ++Row) {
    for (int32_t Channel = 0; Channel < Channels; ++Channel) {
      TEnginePatternNote Cell = Pattern.GetNote(Row, Channel);
      // A parameter without a command is written with command 0.
      Track.EffectToS3MIT(Cell, false);
      uint8_t Flag = uint8_t(Channel);
      if (Cell.Effect != 0 || Cell.Parameter != 0) Flag |= EventEffect;
      uint8_t Note;
      if (Cell.Note == TEnginePatternNote::NoteNone)
        Note = FileNoNote;
      else if (Cell.Note >= TEnginePatternNote::NoteCut)
        Note = FileNoteCut;
      else if (Cell.Note < 13 || Cell.Note > TEnginePatternNote::NoteLast)
        Note = 0;
      else
        Note = uint8_t((Cell.Note - 13) % 12 | (((Cell.Note - 13) / 12) << 4));
      if (Note != FileNoNote || Cell.Instrument != 0) Flag |= EventNote;
      uint8_t Volume = 0;
      if (Cell.VolumeCommand == vcVolume) {
        Volume = Cell.Volume;
        Flag |= EventVolume;
      } else if (Cell.VolumeCommand == vcPanning) {
        Volume = uint8_t(Cell.Volume | 0x80);
        Flag |= EventVolume;
      }
      if ((Flag & (EventNote | EventVolume | EventEffect)) == 0) continue;
      Packed.push_back(Flag);
      if (Flag & EventNote) {
        Packed.push_back(Note);
        Packed.push_back(Cell.Instrument);
      }
      if (Flag & EventVolume) Packed.push_back(Volume);
      if (Flag & EventEffect) {
        Packed.push_back(uint8_t(Cell.Effect));
        Packed.push_back(uint8_t(Cell.Parameter));
      }
    }
    Packed.push_back(0);
  }
  uint8_t Length[2];
  PutLE16(Length, uint32_t(Packed.size()));
  return Put(Length, 2) && Put(Packed.data(), int64_t(Packed.size()));
}

bool TS3MWriter::SaveSampleData(const TEngineSample& Sample) {
  const uint32_t Frames = StoredFrames(&Sample);
  if (Frames == 0) return true;
  const size_t ValueBytes = Sample.Bits / 8, Channels = Sample.Channels;
  std::vector<uint8_t> Out(size_t(Frames) * Channels * ValueBytes);
  // Unsigned values; a stereo sample as its left block, then its right block.
  size_t To = 0;
  for (size_t Channel = 0; Channel < Channels; ++Channel)
    for (size_t Frame = 0; Frame < Frames; ++Frame) {
      const uint8_t* From = Sample.Data.get() + (Frame * Channels + Channel) * ValueBytes;
      if (ValueBytes == 1) {
        Out[To++] = uint8_t(From[0] ^ 0x80);
      } else {
        Out[To++] = From[0];
        Out[To++] = uint8_t(From[1] ^ 0x80);
      }
    }
  return Put(Out.data(), int64_t(Out.size()));
}

bool TS3MWriter::Write() {
  Track.ShrinkUnusedPatterns();
  if (!Track.ConvertToFormat(ettS3M)) return false; // a sample the file cannot store
  Track.UpdateUsageCounts();
  Stream.Clear();
  OrderCount = std::min(Track.OrderCount, MaxOrders);
  SlotCount = Track.SampleCount & 0xFF;
  PatternCount = std::min(Track.PatternCount & 0xFF, MaxPatterns);

  std::vector<uint8_t> Orders(size_t(OrderCount) + 1);
  Track.Order->SaveToBytes(Orders.data(), OrderCount);
  if (!PutRecord<TS3MHeader, HeaderSize>(BuildHeader()) || !Put(Orders.data(), OrderCount)) return false;
  const int32_t TablePosition = Stream.GetPosition();
  std::vector<uint8_t> Table(size_t(SlotCount + PatternCount) * 2);
  if (!Put(Table.data(), int64_t(Table.size()))) return false;

  uint8_t Pan[FileChannels] = {};
  for (int32_t I = 0; I < FileChannels && I < Track.ChannelCount; ++I)
    Pan[I] = uint8_t(((std::clamp(Track.ChannelSettings[I].Panning, 0, 256) * 15 + 128) >> 8) | 0x20);
  if (!Put(Pan, FileChannels) || !Pad(0)) return false;

  std::vector<TS3MSampleHeader> Headers(size_t(SlotCount) + 1);
  std::vector<int32_t> HeaderPositions(size_t(SlotCount) + 1, 0);
  for (int32_t Slot = 1; Slot <= SlotCount; ++Slot) {
    HeaderPositions[Slot] = Stream.GetPosition();
    Headers[Slot] = BuildSampleHeader(Track.Samples[Slot].get());
    if (!PutRecord<TS3MSampleHeader, SampleHeaderSize>(Headers[Slot]) || !Pad(0)) return false;
  }

  // Headers and patterns must start where a 16-bit pointer reaches; so many
  // dense patterns that they do not would make a broken file.
  std::vector<int32_t> PatternPositions(size_t(PatternCount), 0);
  for (int32_t Number = 0; Number < PatternCount; ++Number) {
    PatternPositions[Number] = Stream.GetPosition();
    if (PatternPositions[Number] / 16 > 0xFFFF) return false;
    if (!SavePattern(Number) || !Pad(0)) return false;
  }

  for (int32_t Slot = 1; Slot <= SlotCount; ++Slot) {
    const uint32_t Offset = uint32_t(Stream.GetPosition());
    if (Offset >= (1u << 28)) return false; // beyond what the header's 28 bits reach
    Headers[Slot].SetDataOffset(Offset);
    const TEngineSample* Sample = Track.Samples[Slot].get();
    if (Sample && (!SaveSampleData(*Sample) || !Pad(128))) return false;
  }

  const int32_t End = Stream.GetPosition();
  for (int32_t Slot = 1; Slot <= SlotCount; ++Slot) {
    Stream.Seek(HeaderPositions[Slot]);
    if (!PutRecord<TS3MSampleHeader, SampleHeaderSize>(Headers[Slot])) return false;
    PutLE16(&Table[size_t(Slot - 1) * 2], uint32_t(HeaderPositions[Slot] / 16));
  }
  for (int32_t Number = 0; Number < PatternCount; ++Number)
    PutLE16(&Table[size_t(SlotCount + Number) * 2], uint32_t(PatternPositions[Number] / 16));
  Stream.Seek(TablePosition);
  if (!Put(Table.data(), int64_t(Table.size()))) return false;
  Stream.Seek(End);
  return true;
}

} // namespace

bool LoadS3M(TEngineTrack& Track, TQuvaStream& Stream) { return TS3MReader(Track, Stream).Read(); }

bool SaveS3M(TEngineTrack& Track, TQuvaStream& Stream) {
  try {
    return TS3MWriter(Track, Stream).Write();
  } catch (const std::bad_alloc&) {
    return false;
  }
}
