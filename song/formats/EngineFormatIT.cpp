// IT modules: the reader and the writer of the container (song header, orders, offset tables, history, MIDI block, message, channels) around the patterns, instruments and samples.
#include "song/formats/EngineFormatIT.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "foundation/EngineFunctionsText.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatExtensions.h"
#include "song/formats/FormatBytes.h"

using namespace FormatBytes;

namespace {

using EngineFormatIT::InstrumentHeaderSize;
using EngineFormatIT::SampleHeaderSize;

constexpr int32_t HeaderSize = 192;
constexpr int32_t MinimumFileSize = 256;
constexpr int32_t MaxOrders = 257;
constexpr int32_t MaxSlots = 256;
constexpr int32_t MaxPatterns = 240;
constexpr int32_t FileChannels = 64;
constexpr int32_t HistoryRecordSize = 8;
constexpr int32_t MIDIBlockSize = TEngineMIDIConfiguration::ByteSize;
constexpr int32_t PatternHeaderSize = 8;

constexpr uint16_t WrittenVersion = 0x6000;
constexpr uint16_t CompatibleVersion = 0x214;
constexpr uint16_t FilterEnvelopeVersion = 0x217;

// Flags word.
enum : uint16_t {
  FlagStereo = 0x0001,
  FlagNullVolume = 0x0002,
  FlagInstruments = 0x0004,
  FlagLinearSlides = 0x0008,
  FlagOldEffects = 0x0010,
  FlagCompatibleGxx = 0x0020,
  FlagEmbeddedMIDI = 0x0080,
  FlagExtendedFilter = 0x1000,
  FlagNoFilterReset = 0x8000,
};
// Special word.
enum : uint16_t { SpecialMessage = 1, SpecialHistory = 2, SpecialHighlight = 4, SpecialMIDI = 8 };

constexpr uint8_t NoChannel = 255;
constexpr uint8_t SurroundPanning = 100;

class TITReader {
public:
  TITReader(TEngineTrack& ATrack, TQuvaStream& AStream) : Track(ATrack), Stream(AStream), Size(AStream.GetSize()) {}
  bool Read();

private:
  bool ReadHeader();
  void IdentifyTracker();
  void ReadChannels();
  bool ReadMessage();
  bool ReadTables();
  bool ReadHistoryAndMIDI();
  bool ReadInstruments();
  bool ReadSamples();

  TEngineTrack& Track;
  TQuvaStream& Stream;
  const int64_t Size;
  uint8_t Header[HeaderSize] = {};
  uint16_t Version = 0, Compatible = 0, Flags = 0, Special = 0;
  int32_t OrderNumber = 0, InstrumentNumber = 0, SampleNumber = 0, PatternNumber = 0;
  bool ModPlug = false;
  int64_t Position = 0; // the next byte after what the tables took
  int64_t DataStart = 0;
  std::vector<uint32_t> InstrumentOffsets, SampleOffsets, PatternOffsets;
};

bool TITReader::Read() {
  // The song is cleared only once the id matches: a refusal costs nothing.
  uint8_t Id[4];
  if (Stream.ReadAt(0, Id, 4) != 4 || std::memcmp(Id, "IMPM", 4) != 0) return false;
  Track.Clear();
  if (!ReadHeader()) return false;
  ReadChannels();
  if (!ReadMessage() || !ReadTables() || !ReadHistoryAndMIDI()) return false;

  const int64_t ExtensionPosition = Position;
  Stream.Seek(int32_t(ExtensionPosition));
  const bool OwnFile = HasITModularChunk(Stream) || (Version & 0xF000) == 0x6000;

  if (!ReadInstruments() || !ReadSamples()) return false;
  for (int32_t Slot = 1; Slot <= InstrumentNumber; ++Slot)
    if (Track.Instruments[Slot] && Track.Instruments[Slot]->IsEmpty(Track)) Track.Instruments[Slot].reset();

  for (int32_t Number = 0; Number < PatternNumber; ++Number)
    EngineFormatIT::LoadITPattern(Track, Stream, Number, PatternOffsets, OwnFile);

  // The block is optional: whatever it holds or lacks, the song stands.
  Stream.Seek(int32_t(ExtensionPosition));
  try {
    LoadExtensionChunks(Track, Stream);
  } catch (const std::exception&) {
  }

  Stream.Seek(int32_t(Size));
  Track.TrackType = ettIT;
  Track.EffectNotation = 1;
  Track.MinPeriod = 8;
  Track.MaxPeriod = 61440;
  return true;
}

bool TITReader::ReadHeader() {
  if (Size < MinimumFileSize || !ReadAt(Stream, 0, Header, HeaderSize) || std::memcmp(Header, "IMPM", 4) != 0)
    return false;
  OrderNumber = Get16(Header + 0x20);
  InstrumentNumber = Get16(Header + 0x22);
  SampleNumber = Get16(Header + 0x24);
  PatternNumber = Get16(Header + 0x26);
  if (OrderNumber > MaxOrders || InstrumentNumber > MaxSlots || SampleNumber > MaxSlots || PatternNumber > MaxPatterns)
    return false;
  Version = Get16(Header + 0x28);
  Compatible = Get16(Header + 0x2A);
  Flags = Get16(Header + 0x2C);
  Special = Get16(Header + 0x2E);

  std::string Name(reinterpret_cast<const char*>(Header + 4), 26);
  std::replace(Name.begin(), Name.end(), '\0', ' ');
  Track.Name = EngineFunctions::Trim(Name);
  Track.HighlightBeat = Header[0x1E];
  Track.HighlightMeasure = Header[0x1F];
  Track.InstrumentCount = InstrumentNumber;
  Track.SampleCount = SampleNumber;
  Track.PatternCount = PatternNumber;

  Track.Stereo = (Flags & FlagStereo) != 0;
  Track.NullVolumeOptimization = (Flags & FlagNullVolume) != 0;
  Track.InstrumentMode = (Flags & FlagInstruments) != 0;
  Track.LinearSlides = (Flags & FlagLinearSlides) != 0;
  Track.OldEffects = (Flags & FlagOldEffects) != 0;
  Track.CompatibleGxx = (Flags & FlagCompatibleGxx) != 0;
  Track.EmbeddedMIDIConfiguration = (Flags & FlagEmbeddedMIDI) != 0;
  Track.ExtendedFilterRange = (Flags & FlagExtendedFilter) != 0;
  Track.ResetFilterOnNote = (Flags & FlagNoFilterReset) == 0;

  Track.MinBPM = 1;
  Track.MaxBPM = 255;
  Track.MinBPMFraction = Track.MaxBPMFraction = 0;
  Track.InitialTempoFraction = 0;
  Track.RowsPerBeat = 0;
  if (Header[0x30] != 0) Track.InitialGlobalVolume = std::min(2 * int32_t(Header[0x30]), 256);
  Track.MixingVolume = Header[0x31];
  if (Header[0x32] != 0) Track.InitialSpeed = Header[0x32];
  if (Header[0x33] != 0) Track.InitialTempo = Header[0x33];
  Track.Speed = Track.InitialSpeed;
  Track.Tempo = Track.InitialTempo;
  Track.TempoFraction = Track.InitialTempoFraction;
  IdentifyTracker();
  return true;
}

void TITReader::IdentifyTracker() {
  const uint32_t Reserved = Get32(Header + 0x3C);
  ModPlug = (Version & 0xF000) == 0x5000 || Compatible == 0x888 || Version == 0x888 ||
            (Compatible == 0x217 && Version == 0x200 && Reserved == 0) ||
            (Compatible == 0x214 && Version == 0x202 && Reserved == 0) ||
            (Compatible == 0x214 && Version == 0x200 && Reserved == 0);
  if (ModPlug)
    Track.OriginalITFilter = (Version & 0xF000) == 0x5000 && (Version & 0x0FFF) >= 0x120;
  else
    Track.OriginalITFilter = (Version >= 0x214 && Version <= 0x216 && Compatible >= 0x214 && Compatible <= 0x216) ||
                             (Version & 0xF000) == 0x1000;
}

// Settings stay at the file's channel index while the count only counts the
// channels that exist.
void TITReader::ReadChannels() {
  Track.SetChannelCount(FileChannels);
  int32_t Count = 0;
  for (int32_t I = 0; I < FileChannels; ++I) {
    const uint8_t Pan = Header[0x40 + I];
    if (Pan == NoChannel) continue;
    TEngineChannelSettings& Settings = Track.ChannelSettings[size_t(I)];
    Settings.Volume = Header[0x80 + I];
    Settings.Panning = 128;
    Settings.Mute = (Pan & 0x80) != 0;
    const int32_t P = Pan & 0x7F;
    if (P <= 64) Settings.Panning = 4 * P;
    Settings.Surround = P == SurroundPanning;
    ++Count;
  }
  Track.SetChannelCount(std::max(Count, 1));
}

bool TITReader::ReadMessage() {
  const uint32_t Length = Get16(Header + 0x36);
  const uint32_t Offset = Get32(Header + 0x38);
  // A message that reaches beyond the file is skipped; one that ends at its
  // last byte (as this writer leaves it when nothing follows) is read.
  if ((Special & SpecialMessage) == 0 || Length == 0 || int64_t(Offset) + Length > Size) return true;
  std::string Text(Length, '\0');
  if (!ReadAt(Stream, Offset, Text.data(), Length)) return false;
  Track.Message += Text;
  return true;
}

bool TITReader::ReadTables() {
  Track.OrderCount = Track.OrderLength = std::max(OrderNumber - 1, 0);
  std::vector<uint8_t> Orders(size_t(OrderNumber) + 1);
  if (!ReadAt(Stream, HeaderSize, Orders.data(), OrderNumber)) return false;
  Track.Order->LoadFromBytes(Orders.data(), std::max(OrderNumber - 1, 0));
  Position = HeaderSize + OrderNumber;

  const int32_t Entries = InstrumentNumber + SampleNumber + PatternNumber;
  std::vector<uint8_t> Table(size_t(Entries) * 4 + 1);
  if (!ReadAt(Stream, Position, Table.data(), int64_t(Entries) * 4)) return false;
  Position += int64_t(Entries) * 4;
  const uint8_t* P = Table.data();
  auto Take = [&P](std::vector<uint32_t>& Offsets, int32_t Count) {
    Offsets.resize(size_t(Count));
    for (uint32_t& Offset : Offsets) {
      Offset = Get32(P);
      P += 4;
    }
  };
  Take(InstrumentOffsets, InstrumentNumber);
  Take(SampleOffsets, SampleNumber);
  Take(PatternOffsets, PatternNumber);

  const bool HasMessage = (Special & SpecialMessage) != 0 && Get16(Header + 0x36) != 0;
  DataStart = HasMessage ? int64_t(Get32(Header + 0x38)) : Size;
  for (const auto* List : {&InstrumentOffsets, &SampleOffsets, &PatternOffsets})
    for (uint32_t Offset : *List)
      if (Offset != 0 && Offset < DataStart) DataStart = Offset;
  return true;
}

bool TITReader::ReadHistoryAndMIDI() {
  Track.ITHistory.Clear();
  if ((Special & SpecialHistory) != 0) {
    uint8_t CountBytes[2];
    if (!ReadAt(Stream, Position, CountBytes, 2)) return false;
    Position += 2;
    const int64_t Bytes = int64_t(Get16(CountBytes)) * HistoryRecordSize;
    if (Position + Bytes <= DataStart && Position + Bytes < Size) {
      std::vector<uint8_t> Records(size_t(Bytes) + 1);
      if (!ReadAt(Stream, Position, Records.data(), Bytes)) return false;
      Track.ITHistory.Write(Records.data(), int32_t(Bytes));
      Track.ITHistory.Seek(0);
      Position += Bytes;
    }
  }
  if ((Special & SpecialMIDI) != 0 && Compatible >= 0x214) {
    if (!ReadAt(Stream, Position, Track.MIDIConfiguration.Data(), MIDIBlockSize)) return false;
    Position += MIDIBlockSize;
  }
  return true;
}

bool TITReader::ReadInstruments() {
  for (int32_t Slot = 1; Slot <= InstrumentNumber; ++Slot) {
    const uint32_t Offset = InstrumentOffsets[size_t(Slot - 1)];
    if (Offset == 0) continue;
    uint8_t H[InstrumentHeaderSize];
    if (!ReadAt(Stream, Offset, H, InstrumentHeaderSize) || std::memcmp(H, "IMPI", 4) != 0) return false;
    if (!Track.Instruments[Slot]) Track.Instruments[Slot] = std::make_unique<TEngineInstrument>(uint32_t(Slot));
    TEngineInstrument& Instrument = *Track.Instruments[Slot];
    Instrument.Clear();
    if (EngineFormatIT::ReadInstrumentHeader(H, Version < 0x200, Instrument)) Track.HasPluginBlobs = true;
  }
  return true;
}

bool TITReader::ReadSamples() {
  for (int32_t Slot = 1; Slot <= SampleNumber; ++Slot) {
    const uint32_t Offset = SampleOffsets[size_t(Slot - 1)];
    if (Offset == 0) continue;
    uint8_t H[SampleHeaderSize];
    if (!ReadAt(Stream, Offset, H, SampleHeaderSize) || std::memcmp(H, "IMPS", 4) != 0) return false;
    if (!Track.InstrumentMode) {
      if (!Track.Instruments[Slot]) Track.Instruments[Slot] = std::make_unique<TEngineInstrument>(uint32_t(Slot));
      Track.Instruments[Slot]->ClearToOwnSample();
    }
    if (!Track.Samples[Slot]) Track.Samples[Slot] = std::make_unique<TEngineSample>(uint32_t(Slot));
    TEngineSample& Sample = *Track.Samples[Slot];
    Sample.Clear();
    EngineFormatIT::ReadSampleHeader(H, Sample);

    const uint32_t DataOffset = Get32(H + 0x48), Length = Get32(H + 0x30);
    const bool Present = (H[0x12] & 1) != 0 || ModPlug;
    if (DataOffset != 0 && DataOffset < Size && Length != 0 && Length < 0x80000000u && Present) {
      Stream.Seek(int32_t(DataOffset));
      EngineFormatIT::ReadSampleData(H, Sample, Stream, Version >= 0x214, Compatible >= 0x215);
    }
    // Without data no loop can reach into the sample.
    Sample.LoopEnd = std::min(Sample.LoopEnd, Sample.Length);
    if (Sample.IsEmpty())
      Track.Samples[Slot].reset();
    else
      Sample.SpeedToRelativeNote();
  }
  return true;
}

// -----------------------------------------------------------------------------
// Writing

class TITWriter {
public:
  TITWriter(TEngineTrack& ATrack, TQuvaStream& AStream) : Track(ATrack), Stream(AStream) {}
  bool Write();

private:
  bool Put(const void* Bytes, int64_t Count) { return Count == 0 || Stream.Write(Bytes, int32_t(Count)) == Count; }
  void BuildHeader(uint8_t* H, int64_t MessageOffset) const;
  bool WritePatterns();
  void CompressSamples();
  bool WriteSamples();
  TQuvaStream* PackedData(int32_t Slot) const {
    return size_t(Slot) < Compressed.size() ? Compressed[size_t(Slot)].get() : nullptr;
  }

  TEngineTrack& Track;
  TQuvaStream& Stream;
  int32_t OrderNumber = 0, InstrumentNumber = 0, SampleNumber = 0, PatternNumber = 0;
  uint16_t Compatible = CompatibleVersion;
  std::string MessageText;
  std::vector<uint32_t> InstrumentOffsets, SampleOffsets, PatternOffsets;
  std::vector<std::unique_ptr<TQuvaStream>> Compressed; // per sample slot; nil when stored plain
  std::vector<bool> CompressedIT215;
};

void TITWriter::BuildHeader(uint8_t* H, int64_t MessageOffset) const {
  std::memset(H, 0, HeaderSize);
  std::memcpy(H, "IMPM", 4);
  std::memcpy(H + 4, Track.Name.data(), std::min<size_t>(Track.Name.size(), 26));
  H[0x1E] = Track.HighlightBeat;
  H[0x1F] = Track.HighlightMeasure;
  Put16(H + 0x20, uint32_t(OrderNumber));
  Put16(H + 0x22, uint32_t(InstrumentNumber));
  Put16(H + 0x24, uint32_t(SampleNumber));
  Put16(H + 0x26, uint32_t(PatternNumber));
  Put16(H + 0x28, WrittenVersion);
  Put16(H + 0x2A, Compatible);
  Put16(H + 0x2C, (Track.Stereo ? FlagStereo : 0) | (Track.NullVolumeOptimization ? FlagNullVolume : 0) |
                      (Track.InstrumentMode ? FlagInstruments : 0) | (Track.LinearSlides ? FlagLinearSlides : 0) |
                      (Track.OldEffects ? FlagOldEffects : 0) | (Track.CompatibleGxx ? FlagCompatibleGxx : 0) |
                      (Track.EmbeddedMIDIConfiguration ? FlagEmbeddedMIDI : 0) |
                      (Track.ExtendedFilterRange ? FlagExtendedFilter : 0) |
                      (Track.ResetFilterOnNote ? 0 : FlagNoFilterReset));
  Put16(H + 0x2E, SpecialHistory | SpecialHighlight | (MessageText.empty() ? 0 : SpecialMessage) |
                      (Track.EmbeddedMIDIConfiguration ? SpecialMIDI : 0));
  H[0x30] = uint8_t(std::clamp(Track.InitialGlobalVolume / 2, 0, 255));
  H[0x31] = uint8_t(std::clamp(Track.MixingVolume, 0, 128));
  H[0x32] = uint8_t(Track.InitialSpeed);
  H[0x33] = uint8_t(Track.InitialTempo);
  H[0x34] = 128;
  H[0x35] = 0;
  if (!MessageText.empty()) {
    Put16(H + 0x36, uint32_t(MessageText.size()));
    Put32(H + 0x38, uint32_t(MessageOffset));
  }
  // IT has 64 channels; a song's channels beyond them are not written.
  for (int32_t I = 0; I < FileChannels; ++I) {
    if (I >= Track.ChannelCount) {
      H[0x40 + I] = NoChannel;
      H[0x80 + I] = 64;
      continue;
    }
    const TEngineChannelSettings& Settings = Track.ChannelSettings[size_t(I)];
    const uint8_t Pan = Settings.Surround ? SurroundPanning : uint8_t(std::clamp(Settings.Panning, 0, 256) / 4);
    H[0x40 + I] = uint8_t(Pan | (Settings.Mute ? 0x80 : 0));
    H[0x80 + I] = uint8_t(Settings.Volume);
  }
}

bool TITWriter::WritePatterns() {
  PatternOffsets.assign(size_t(PatternNumber), 0);
  TQuvaStream Packed;
  for (int32_t Number = 0; Number < PatternNumber; ++Number) {
    if (!EngineFormatIT::SaveITPattern(Track, Number, Packed)) continue;
    // The block's length is a 16-bit field: a pattern packing to more would
    // be read back as a broken one.
    if (Packed.GetSize() > 0xFFFF) return false;
    PatternOffsets[size_t(Number)] = uint32_t(Stream.GetPosition());
    uint8_t Header[PatternHeaderSize] = {};
    Put16(Header, uint32_t(Packed.GetSize()));
    Put16(Header + 2, uint32_t(std::min(Track.Patterns[Number]->Rows, 256)));
    if (!Put(Header, PatternHeaderSize)) return false;
    Packed.Seek(0);
    if (Stream.Append(Packed) != Packed.GetSize()) return false;
  }
  return true;
}

// IT2.15 compression only where the header lets readers expect it; each
// sample keeps the shorter of the forms that work.
void TITWriter::CompressSamples() {
  Compressed.clear();
  CompressedIT215.assign(size_t(SampleNumber) + 1, false);
  try {
    Compressed.resize(size_t(SampleNumber) + 1);
    for (int32_t Slot = 1; Slot <= SampleNumber; ++Slot) {
      const TEngineSample* Sample = Track.GetSample(Slot);
      if (!Sample || Sample->DataSize == 0 || !Sample->Data || EngineFormatIT::StoredFrames(Sample) == 0) continue;
      auto Best = std::make_unique<TQuvaStream>();
      bool Have = TEngineSample::SaveITCompressed(*Sample, *Best, false);
      if (!Have) Best->Clear();
      if (Compatible >= 0x215) {
        auto Other = std::make_unique<TQuvaStream>();
        if (TEngineSample::SaveITCompressed(*Sample, *Other, true) &&
            (!Have || Other->GetSize() < Best->GetSize())) {
          Best = std::move(Other);
          Have = true;
          CompressedIT215[size_t(Slot)] = true;
        }
      }
      if (Have) Compressed[size_t(Slot)] = std::move(Best);
    }
  } catch (const std::bad_alloc&) {
    Compressed.clear();
    CompressedIT215.assign(size_t(SampleNumber) + 1, false);
  }
}

bool TITWriter::WriteSamples() {
  std::vector<uint32_t> DataOffsets(size_t(SampleNumber) + 1, 0);
  for (int32_t Slot = 1; Slot <= SampleNumber; ++Slot) {
    DataOffsets[size_t(Slot)] = uint32_t(Stream.GetPosition());
    const TEngineSample* Sample = Track.GetSample(Slot);
    if (!Sample) continue;
    TQuvaStream* Packed = PackedData(Slot);
    if (Packed) {
      Packed->Seek(0);
      if (Stream.Append(*Packed) != Packed->GetSize()) return false;
    } else if (!EngineFormatIT::WriteSampleData(*Sample, Stream)) {
      return false;
    }
  }
  const int32_t End = Stream.GetPosition();
  for (int32_t Slot = 1; Slot <= SampleNumber; ++Slot) {
    uint8_t H[SampleHeaderSize];
    EngineFormatIT::BuildSampleHeader(Track.GetSample(Slot), DataOffsets[size_t(Slot)],
                                      PackedData(Slot) != nullptr, CompressedIT215[size_t(Slot)], H);
    Stream.Seek(int32_t(SampleOffsets[size_t(Slot - 1)]));
    if (!Put(H, SampleHeaderSize)) return false;
  }
  Stream.Seek(End);
  return true;
}

bool TITWriter::Write() {
  Track.ShrinkUnusedPatterns();
  Track.ConvertToFormat(ettIT);
  Track.UpdateUsageCounts();
  Stream.Clear();

  TQuvaStream Extensions;
  if (!SaveExtensionChunks(Track, Extensions, false)) return false;

  OrderNumber = std::clamp(Track.OrderCount, 0, MaxOrders - 1) + 1;
  InstrumentNumber = std::clamp(Track.InstrumentCount, 0, MaxSlots);
  SampleNumber = std::clamp(Track.SampleCount, 0, MaxSlots);
  PatternNumber = std::clamp(Track.PatternCount, 0, MaxPatterns);
  for (int32_t Slot = 1; Slot <= InstrumentNumber; ++Slot)
    if (const TEngineInstrument* Instrument = Track.GetInstrument(Slot); Instrument && Instrument->PitchEnvelopeAsFilter)
      Compatible = FilterEnvelopeVersion;

  MessageText = Track.Message;
  MessageText.erase(std::remove(MessageText.begin(), MessageText.end(), '\n'), MessageText.end());
  if (MessageText.size() > 0xFFFF) MessageText.resize(0xFFFF); // the length is a 16-bit field

  const int64_t HistoryBytes = std::min<int64_t>(Track.ITHistory.GetSize() / HistoryRecordSize, 0xFFFF) *
                               HistoryRecordSize;
  const int64_t Blocks = 2 + HistoryBytes + (Track.EmbeddedMIDIConfiguration ? MIDIBlockSize : 0) +
                         Extensions.GetSize();
  const int64_t MessageOffset =
      HeaderSize + OrderNumber + 4 * int64_t(InstrumentNumber + SampleNumber + PatternNumber) + Blocks;

  uint8_t H[HeaderSize];
  BuildHeader(H, MessageOffset);
  std::vector<uint8_t> Orders(size_t(OrderNumber), 0);
  Track.Order->SaveToBytes(Orders.data(), OrderNumber);
  Orders[size_t(OrderNumber) - 1] = uint8_t(TEnginePatternOrder::Empty);
  if (!Put(H, HeaderSize) || !Put(Orders.data(), OrderNumber)) return false;
  const int32_t TablePosition = Stream.GetPosition();
  std::vector<uint8_t> Table(size_t(InstrumentNumber + SampleNumber + PatternNumber) * 4, 0);
  if (!Put(Table.data(), int64_t(Table.size()))) return false;

  uint8_t Count[2];
  Put16(Count, uint32_t(HistoryBytes / HistoryRecordSize));
  if (!Put(Count, 2) || !Put(Track.ITHistory.GetData(), HistoryBytes)) return false;
  if (Track.EmbeddedMIDIConfiguration && !Put(Track.MIDIConfiguration.Data(), MIDIBlockSize)) return false;
  if (Extensions.GetSize() > 0) {
    Extensions.Seek(0);
    if (Stream.Append(Extensions) != Extensions.GetSize()) return false;
  }
  if (!Put(MessageText.data(), int64_t(MessageText.size()))) return false;

  InstrumentOffsets.assign(size_t(InstrumentNumber), 0);
  for (int32_t Slot = 1; Slot <= InstrumentNumber; ++Slot) {
    InstrumentOffsets[size_t(Slot - 1)] = uint32_t(Stream.GetPosition());
    uint8_t Instrument[InstrumentHeaderSize];
    EngineFormatIT::BuildInstrumentHeader(Track, Track.GetInstrument(Slot), Instrument);
    if (!Put(Instrument, InstrumentHeaderSize)) return false;
  }
  SampleOffsets.assign(size_t(SampleNumber), 0);
  const uint8_t Placeholder[SampleHeaderSize] = {};
  for (int32_t Slot = 1; Slot <= SampleNumber; ++Slot) {
    SampleOffsets[size_t(Slot - 1)] = uint32_t(Stream.GetPosition());
    if (!Put(Placeholder, SampleHeaderSize)) return false;
  }
  if (!WritePatterns()) return false;
  CompressSamples();
  if (!WriteSamples()) return false;

  const int32_t End = Stream.GetPosition();
  uint8_t* P = Table.data();
  for (const auto* List : {&InstrumentOffsets, &SampleOffsets, &PatternOffsets})
    for (uint32_t Offset : *List) {
      Put32(P, Offset);
      P += 4;
    }
  Stream.Seek(TablePosition);
  if (!Put(Table.data(), int64_t(Table.size()))) return false;
  Stream.Seek(End);
  // Readers take nothing shorter than 256 bytes for an IT file; a small song
  // is padded so that it can be opened again.
  if (End < MinimumFileSize && Stream.FillBytes(0, MinimumFileSize - End) != MinimumFileSize - End) return false;
  return true;
}

} // namespace

bool LoadIT(TEngineTrack& Track, TQuvaStream& Stream) {
  try {
    return TITReader(Track, Stream).Read();
  } catch (const std::bad_alloc&) {
    Track.Clear();
    return false;
  }
}

bool HasITModularChunk(TQuvaStream& Stream) {
  const int32_t Saved = Stream.GetPosition();
  const int64_t Size = Stream.GetSize();
  int64_t Position = Saved;
  bool Found = false;
  while (Position + 8 < Size) {
    uint8_t Chunk[8];
    Stream.Seek(int32_t(Position));
    if (Stream.Read(Chunk, 8) != 8) break;
    if (std::memcmp(Chunk, "MODU", 4) == 0) {
      Found = true;
      break;
    }
    Position += 8 + int64_t(Get32(Chunk + 4));
  }
  Stream.Seek(Saved);
  return Found;
}

bool SaveIT(TEngineTrack& Track, TQuvaStream& Stream) {
  try {
    return TITWriter(Track, Stream).Write();
  } catch (const std::bad_alloc&) {
    return false;
  }
}
