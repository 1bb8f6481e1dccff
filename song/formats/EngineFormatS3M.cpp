// S3M modules: reading them into the song and writing the song as one.
#include "song/formats/EngineFormatS3M.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/EngineFunctionsText.h"
#include "song/EngineTrack.h"
#include "song/formats/FormatBytes.h"

using namespace FormatBytes;

namespace {

constexpr int32_t HeaderSize = EngineFormatS3M::HeaderSize;
constexpr int32_t SampleHeaderSize = EngineFormatS3M::SampleHeaderSize;
constexpr int32_t MaxOrders = 256;
constexpr int32_t MaxSlots = 256;
constexpr int32_t MaxPatterns = 240;
constexpr int32_t FileChannels = 32;
constexpr int32_t PatternRows = 64;
constexpr int32_t SlotLimit = 256; // slots 1..255 can be named by a cell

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
enum : uint8_t { SampleLoop = 1, SampleStereo = 2, Sample16Bit = 4 };
// Sample header types.
enum : uint8_t { TypeSample = 1, TypeAdLibFirst = 2, TypeAdLibLast = 7 };
constexpr uint8_t PackingADPCM = 4;

// Packed pattern flag bits.
enum : uint8_t { EventChannel = 31, EventNote = 0x20, EventVolume = 0x40, EventEffect = 0x80 };
enum : uint8_t { FileNoteCut = 254, FileNoNote = 255 };

constexpr uint8_t VolumeCommandVolume = 1;
constexpr uint8_t VolumeCommandPanning = 2;
constexpr uint16_t EffectS3MExtended = 19;


bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// An AdLib instrument named "GM<program>" or "GP<program>" (optionally
// "%<bank>", ended by ":") stands for a General MIDI sound. The name's last
// character never counts, so "GM12" asks for program 1.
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
      : Track(ATrack), Stream(AStream), Size(AStream.GetSize()) {}

  bool Read();

private:
  bool ReadHeader();
  void ReadChannelSettings();
  bool ReadTables();
  bool ReadSampleHeaders();
  void ReadSampleHeader(int32_t Slot, const uint8_t* H);
  void ReadPatterns();
  void ReadPattern(TEnginePattern& Pattern, int64_t Position);
  void ParsePattern(TEnginePattern& Pattern, const uint8_t* Bytes, size_t Length);
  void ReadSampleData(TEngineSample& Sample, const TSampleSource& Source);
  void FreeEmptySlots();

  TEngineTrack& Track;
  TQuvaStream& Stream;
  const int64_t Size;
  uint8_t Header[HeaderSize] = {};
  uint16_t Version = 0;
  bool SignedSamples = false;
  int32_t OrderCount = 0, SlotCount = 0, PatternCount = 0;
  int64_t Position = 0; // next byte of the tables after the header
  std::vector<uint16_t> SlotPointers, PatternPointers;
  std::vector<TSampleSource> Sources;
};

bool TS3MReader::Read() {
  // The song is cleared only once the header is an S3M one: a refusal costs nothing.
  if (!ReadAt(Stream, 0, Header, HeaderSize) || !EngineFormatS3M::IsS3MHeader(Header, HeaderSize)) return false;
  Track.Clear();
  if (!ReadHeader()) return false;
  ReadChannelSettings();
  if (!ReadTables()) return false;
  if (!ReadSampleHeaders()) return false;
  ReadPatterns();
  for (int32_t Slot = 1; Slot <= SlotCount; ++Slot)
    if (Sources[Slot].HasData && Track.Samples[Slot]) ReadSampleData(*Track.Samples[Slot], Sources[Slot]);
  FreeEmptySlots();

  if (Track.InstrumentMode) {
    Track.MinPeriod = 8;
    Track.MaxPeriod = 61440;
    Track.TrackType = ettIT;
  } else {
    Track.MinPeriod = 64;
    Track.MaxPeriod = 32767;
    Track.TrackType = ettS3M;
  }
  Track.EffectNotation = 1;
  return true;
}

bool TS3MReader::ReadHeader() {
  if (!ReadAt(Stream, 0, Header, HeaderSize) || !EngineFormatS3M::IsS3MHeader(Header, HeaderSize)) return false;
  OrderCount = Get16(Header + 32);
  SlotCount = Get16(Header + 34);
  PatternCount = Get16(Header + 36);
  const uint16_t Flags = Get16(Header + 38);
  Version = Get16(Header + 40);
  SignedSamples = Get16(Header + 42) == 1;

  Track.OrderCount = Track.OrderLength = OrderCount;
  Track.InstrumentCount = 0;
  Track.SampleCount = SlotCount;
  Track.PatternCount = PatternCount;
  Track.Name = FieldText(Header, 28);
  Track.RestartPosition = 0;
  Track.MinBPM = 1;
  Track.MinBPMFraction = 0;
  Track.MaxBPM = 255;
  Track.MaxBPMFraction = 0;

  const uint8_t Speed = Header[49], Tempo = Header[50];
  Track.InitialSpeed = Track.Speed = (Speed == 0 || Speed == 255) ? 6 : Speed;
  Track.InitialTempo = Track.Tempo = Tempo <= 32 ? 125 : Tempo;
  Track.InitialTempoFraction = Track.TempoFraction = 0;
  Track.RowsPerBeat = 0;

  int32_t GlobalVolume = 4 * std::min<int32_t>(Header[48], 64);
  if (GlobalVolume == 0 && Version < FastSlideVersion) GlobalVolume = 256;
  Track.InitialGlobalVolume = Track.GlobalVolume = GlobalVolume;
  Track.MixingVolume = Header[51] & 0x7F;

  Track.OldEffects = true;
  Track.Stereo = (Header[51] & 0x80) != 0;
  Track.NullVolumeOptimization = (Flags & FlagZeroVolume) != 0;
  Track.AmigaLimits = (Flags & FlagAmigaLimits) != 0;
  Track.FastVolumeSlides = Version < FastSlideVersion || (Flags & FlagFastSlides) != 0;
  return true;
}

// The song gets as many channels as reach the last one the file names: a
// channel in use, or a disabled one (bit 7 set) that keeps its place, muted
// and disabled. 255 marks a channel the song does not have.
void TS3MReader::ReadChannelSettings() {
  Track.SetChannelCount(FileChannels);
  int32_t Count = 4, LastNamed = 0;
  for (int32_t I = 0; I < FileChannels; ++I) {
    TEngineChannelSettings& Settings = Track.ChannelSettings[I];
    const uint8_t Byte = Header[64 + I];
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
  // Every channel in use is named, so only a file that names none keeps four.
  if (LastNamed > 0) Count = LastNamed;
  Track.SetChannelCount(std::max(Count, 1));
}

bool TS3MReader::ReadTables() {
  // The header's order count says how many bytes the table has; a table of
  // none leaves the pointers right behind the header.
  Position = HeaderSize;
  std::vector<uint8_t> Orders(size_t(OrderCount) + 1);
  if (!ReadAt(Stream, Position, Orders.data(), OrderCount)) return false;
  Track.Order->LoadFromBytes(Orders.data(), OrderCount);
  Position += OrderCount;
  // Some trackers pad an odd order table with one 255.
  uint8_t Extra = 0;
  if ((OrderCount & 1) != 0 && ReadAt(Stream, Position, &Extra, 1) && Extra == 255) ++Position;

  std::vector<uint8_t> Pointers(size_t(SlotCount + PatternCount) * 2);
  if (!ReadAt(Stream, Position, Pointers.data(), int64_t(Pointers.size()))) return false;
  Position += int64_t(Pointers.size());
  SlotPointers.assign(size_t(SlotCount) + 1, 0);
  for (int32_t J = 1; J <= SlotCount; ++J) SlotPointers[J] = Get16(&Pointers[size_t(J - 1) * 2]);
  for (int32_t J = 0; J < PatternCount; ++J) PatternPointers.push_back(Get16(&Pointers[size_t(SlotCount + J) * 2]));

  if (Header[53] == UsePanTable) {
    uint8_t Pan[FileChannels];
    if (!ReadAt(Stream, Position, Pan, FileChannels)) return false;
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
    uint8_t H[SampleHeaderSize];
    if (!ReadAt(Stream, int64_t(SlotPointers[Slot]) * 16, H, SampleHeaderSize)) return false;
    if (std::memcmp(H + 76, "SCRS", 4) != 0 && std::memcmp(H + 76, "SCRI", 4) != 0) continue;
    ReadSampleHeader(Slot, H);
  }
  return true;
}

void TS3MReader::ReadSampleHeader(int32_t Slot, const uint8_t* H) {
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
  Sample.Name = FieldText(H + 48, 28);
  Sample.FileName = FieldText(H + 1, 12);

  const uint32_t Speed = Get32(H + 32);
  auto SetSpeed = [&] {
    Sample.C5Speed = std::max<uint32_t>(Speed == 0 ? 8363 : Speed, 1024);
    Sample.SpeedToRelativeNote();
  };

  const uint8_t Type = H[0];
  if (Type == TypeSample) {
    const uint8_t Flags = H[31];
    TSampleSource& Source = Sources[Slot];
    Source.HasData = true;
    Source.Length = Get32(H + 16);
    Source.Stereo = (Flags & SampleStereo) != 0;
    Source.Is16Bit = (Flags & Sample16Bit) != 0;
    Source.ADPCM = H[30] == PackingADPCM && !Source.Stereo && !Source.Is16Bit;
    Source.Offset = uint32_t(Get16(H + 14)) * 16 + uint32_t(H[13]) * 1048576;
    // The length stays 0 until the data is read: only what arrives counts.
    if (Source.Length > 0) {
      Instrument.ClearToOwnSample();
      Instrument.Name = Sample.Name;
      Instrument.FileName = Sample.FileName;
    }
    Sample.LoopStart = Get32(H + 20);
    Sample.LoopEnd = Get32(H + 24);
    Sample.Volume = uint16_t(4 * H[28]);
    Sample.GlobalVolume = 64;
    Sample.Loop = (Flags & SampleLoop) != 0;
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
  if (!ReadAt(Stream, At, LengthBytes, 2)) return;
  size_t Length = Get16(LengthBytes);
  const int64_t Left = Size - (At + 2);
  const size_t Arrived = size_t(std::min<int64_t>(int64_t(Length), Left));
  // Some writers count the length word itself; then two bytes fewer arrive
  // at the end of the file.
  if (Arrived != Length) {
    if (Length < 2 || Arrived != Length - 2) return;
    Length = Arrived;
  }
  std::vector<uint8_t> Bytes(Length);
  if (!ReadAt(Stream, At + 2, Bytes.data(), int64_t(Length))) return;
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
        Cell.VolumeCommand = VolumeCommandPanning;
        Cell.Volume = uint8_t(Volume - 128);
      } else {
        Cell.VolumeCommand = VolumeCommandVolume;
        Cell.Volume = Volume;
      }
    }
    if (Flag & EventEffect) {
      Cell.Effect = E[0];
      Cell.Parameter = E[1];
      Track.EffectFromS3MIT(Cell, false);
      // Old trackers numbered the stereo control SAx the other way round.
      if (Cell.Effect == EffectS3MExtended && (Cell.Parameter & 0xF0) == 0xA0 && Version < FastSlideVersion)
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

  Stream.Seek(int32_t(std::min<int64_t>(Source.Offset, Size)));
  if (Source.ADPCM) {
    // A 16-byte delta table, then two values per byte. The packer works on
    // signed values whatever the header's sample format says: the unsigned
    // files of this kind (mm2flash.s3m) decode right only this way.
    if (Remaining > 16) Frames = std::min<uint64_t>(Source.Length, uint64_t(Remaining - 16) * 2);
    Sample.ReadADPCM4(Stream, uint32_t(Frames), true, false);
  } else {
    const uint64_t FrameBytes = Channels * ValueBytes;
    Frames = Sample.ReadFileData(Stream, uint64_t(Source.Length) * FrameBytes,
                                 Source.Is16Bit ? TEngineSample::fdfPCM16 : TEngineSample::fdfPCM8, SignedSamples,
                                 Source.Stereo) /
             FrameBytes;
  }
  // A decoder that could not get its memory leaves no data.
  const uint64_t Stored = Sample.Channels && Sample.Bits ? Sample.DataSize / (uint64_t(Sample.Channels) * (Sample.Bits / 8)) : 0;
  Sample.Length = uint32_t(std::min(Frames, Stored));
  Sample.Prepare(true);
}

void TS3MReader::FreeEmptySlots() {
  for (int32_t Slot = 1; Slot < SlotLimit; ++Slot)
    if (Track.Instruments[Slot] && Track.Instruments[Slot]->IsEmpty(Track)) Track.Instruments[Slot].reset();
  for (int32_t Slot = 1; Slot < SlotLimit; ++Slot)
    if (Track.Samples[Slot] && Track.Samples[Slot]->IsEmpty()) Track.Samples[Slot].reset();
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
  void BuildHeader(uint8_t* H) const;
  void BuildSampleHeader(const TEngineSample* Sample, uint8_t* H) const;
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

void TS3MWriter::BuildHeader(uint8_t* H) const {
  std::memset(H, 0, HeaderSize);
  PutText(H, Track.Name, 27);
  H[28] = 26;
  H[29] = 16;
  Put16(H + 32, uint32_t(OrderCount));
  Put16(H + 34, uint32_t(SlotCount));
  Put16(H + 36, uint32_t(PatternCount));
  Put16(H + 38, (Track.NullVolumeOptimization ? FlagZeroVolume : 0) | (Track.AmigaLimits ? FlagAmigaLimits : 0) |
                    (Track.FastVolumeSlides ? FlagFastSlides : 0));
  Put16(H + 40, WrittenVersion);
  Put16(H + 42, 2); // unsigned samples
  std::memcpy(H + 44, "SCRM", 4);
  H[48] = uint8_t(std::clamp(Track.InitialGlobalVolume / 4, 0, 255));
  H[49] = uint8_t(Track.InitialSpeed);
  H[50] = uint8_t(Track.InitialTempo);
  H[51] = uint8_t((Track.MixingVolume & 0x7F) | (Track.Stereo ? 0x80 : 0));
  H[52] = 16;
  H[53] = UsePanTable;
  // A muted or disabled channel keeps its place as a disabled one, so the
  // channels after it, and a muted last channel itself, stay where they are.
  for (int32_t I = 0; I < FileChannels; ++I) {
    H[64 + I] = ChannelUnused;
    if (I >= Track.ChannelCount) continue;
    const TEngineChannelSettings& Settings = Track.ChannelSettings[I];
    H[64 + I] = uint8_t(std::clamp(Settings.Panning / 16, 0, 15));
    if (Settings.Mute || Settings.Disabled) H[64 + I] |= ChannelDisabledBit;
  }
}

void TS3MWriter::BuildSampleHeader(const TEngineSample* Sample, uint8_t* H) const {
  std::memset(H, 0, SampleHeaderSize);
  std::memcpy(H + 76, "SCRS", 4);
  if (!Sample) return;
  H[0] = TypeSample;
  PutText(H + 1, Sample->FileName, 12);
  PutText(H + 48, Sample->Name, 27);
  H[28] = uint8_t(std::min(Sample->Volume / 4, 255));
  Put32(H + 32, Sample->C5Speed);
  const uint32_t Frames = StoredFrames(Sample);
  if (Frames == 0) return;
  Put32(H + 16, Frames);
  Put32(H + 20, Sample->LoopStart);
  Put32(H + 24, Sample->LoopEnd);
  H[31] = uint8_t((Sample->Loop ? SampleLoop : 0) | (Sample->Channels == 2 ? SampleStereo : 0) |
                  (Sample->Bits == 16 ? Sample16Bit : 0));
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
      if (Cell.VolumeCommand == VolumeCommandVolume) {
        Volume = Cell.Volume;
        Flag |= EventVolume;
      } else if (Cell.VolumeCommand == VolumeCommandPanning) {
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
  Put16(Length, uint32_t(Packed.size()));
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
  Track.ConvertToFormat(ettS3M);
  Track.UpdateUsageCounts();
  Stream.Clear();
  OrderCount = std::min(Track.OrderCount, MaxOrders);
  SlotCount = Track.SampleCount & 0xFF;
  PatternCount = std::min(Track.PatternCount & 0xFF, MaxPatterns);

  uint8_t H[HeaderSize];
  BuildHeader(H);
  std::vector<uint8_t> Orders(size_t(OrderCount) + 1);
  Track.Order->SaveToBytes(Orders.data(), OrderCount);
  if (!Put(H, HeaderSize) || !Put(Orders.data(), OrderCount)) return false;
  const int32_t TablePosition = Stream.GetPosition();
  std::vector<uint8_t> Table(size_t(SlotCount + PatternCount) * 2);
  if (!Put(Table.data(), int64_t(Table.size()))) return false;

  uint8_t Pan[FileChannels] = {};
  for (int32_t I = 0; I < FileChannels && I < Track.ChannelCount; ++I)
    Pan[I] = uint8_t(((std::clamp(Track.ChannelSettings[I].Panning, 0, 256) * 15 + 128) >> 8) | 0x20);
  if (!Put(Pan, FileChannels) || !Pad(0)) return false;

  std::vector<std::array<uint8_t, SampleHeaderSize>> Headers(size_t(SlotCount) + 1);
  std::vector<int32_t> HeaderPositions(size_t(SlotCount) + 1, 0);
  for (int32_t Slot = 1; Slot <= SlotCount; ++Slot) {
    HeaderPositions[Slot] = Stream.GetPosition();
    BuildSampleHeader(Track.Samples[Slot].get(), Headers[Slot].data());
    if (!Put(Headers[Slot].data(), SampleHeaderSize) || !Pad(0)) return false;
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
    Headers[Slot][13] = uint8_t(Offset >> 20);
    Put16(&Headers[Slot][14], Offset >> 4);
    const TEngineSample* Sample = Track.Samples[Slot].get();
    if (Sample && (!SaveSampleData(*Sample) || !Pad(128))) return false;
  }

  const int32_t End = Stream.GetPosition();
  for (int32_t Slot = 1; Slot <= SlotCount; ++Slot) {
    Stream.Seek(HeaderPositions[Slot]);
    if (!Put(Headers[Slot].data(), SampleHeaderSize)) return false;
    Put16(&Table[size_t(Slot - 1) * 2], uint32_t(HeaderPositions[Slot] / 16));
  }
  for (int32_t Number = 0; Number < PatternCount; ++Number)
    Put16(&Table[size_t(SlotCount + Number) * 2], uint32_t(PatternPositions[Number] / 16));
  Stream.Seek(TablePosition);
  if (!Put(Table.data(), int64_t(Table.size()))) return false;
  Stream.Seek(End);
  return true;
}

} // namespace

namespace EngineFormatS3M {

bool IsS3MHeader(const uint8_t* Bytes, size_t Size) {
  if (!Bytes || Size < size_t(HeaderSize)) return false;
  return std::memcmp(Bytes + 44, "SCRM", 4) == 0 && Bytes[29] == 16 && Get16(Bytes + 32) <= MaxOrders &&
         Get16(Bytes + 34) <= MaxSlots && Get16(Bytes + 36) <= MaxPatterns;
}

} // namespace EngineFormatS3M

bool LoadS3M(TEngineTrack& Track, TQuvaStream& Stream) {
  try {
    return TS3MReader(Track, Stream).Read();
  } catch (const std::bad_alloc&) {
    Track.Clear();
    return false;
  }
}

bool SaveS3M(TEngineTrack& Track, TQuvaStream& Stream) {
  try {
    return TS3MWriter(Track, Stream).Write();
  } catch (const std::bad_alloc&) {
    return false;
  }
}
