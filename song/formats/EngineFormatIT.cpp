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

namespace {

using EngineFormatIT::InstrumentHeaderSize;
using EngineFormatIT::SampleHeaderSize;
using EngineFormatIT::TPatternHeader;
using EngineFormatIT::TSampleHeader;
using EngineFormatIT::TSongHeader;

// Converts between an IT file and a TEngineTrack. TITReader walks header, tables, history and MIDI
// block in order, then follows the stored offsets to instruments, samples and patterns, and takes
// the optional extension block last. TITWriter prepares the song and lays the file out front to
// back, but offsets and sample headers are known only afterwards, so it reserves their space and
// comes back to fill it. The reader clears the song once the magic fits, so a later failure leaves
// it partly filled. Saving also changes the song, because it is converted first.
constexpr int32_t HeaderSize = TSongHeader::ByteSize;
constexpr int32_t MinimumFileSize = 256;
// Counts the closing entry, which the reader drops and the writer adds, so a song has at most 256
// orders here.
constexpr int32_t MaxOrders = 257;
constexpr int32_t MaxSlots = 256;
constexpr int32_t MaxPatterns = 240;
constexpr int32_t FileChannels = TSongHeader::Channels;
constexpr int32_t HistoryRecordSize = 8;
constexpr int32_t MIDIBlockSize = TEngineMIDIConfiguration::ByteSize;

// TITReader::Read recognises the engine's own files by the top digit of this value, so the two
// must stay in step.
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
  // Stored the other way round: the bit is set when ResetFilterOnNote is off.
  FlagNoFilterReset = 0x8000,
};
// Special word.
enum : uint16_t { SpecialMessage = 1, SpecialHistory = 2, SpecialHighlight = 4, SpecialMIDI = 8 };

constexpr uint8_t NoChannel = 255;
constexpr uint8_t SurroundPanning = 100;

// Good for one call of Read. The steps hand their results on through the members: the tables give
// the offsets and DataStart, which limits the history, and ModPlug influences which samples are
// read. The sequential position of Cursor carries from the header to the tables and on to the
// history, so those steps cannot change places.
class TITReader {
public:
  TITReader(TEngineTrack& ATrack, TQuvaStream& AStream) : Track(ATrack), Stream(AStream), Cursor(AStream) {}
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
  // The whole file; after the tables at the next byte they did not take.
  TQuvaByteCursor Cursor;
  TSongHeader Header;
  // The lowest position at which the message or an instrument, sample or pattern block begins; the
  // file size when there is none.
  int64_t DataStart = 0;
  // Set by IdentifyTracker. ReadSamples then takes sample data even when the header's data flag is
  // off.
  bool ModPlug = false;
  // Instruments and samples are numbered from 1, so slot N is at index N - 1; patterns are
  // numbered from 0. An offset of 0 in the first two lists means that the slot has no block.
  std::vector<uint32_t> InstrumentOffsets, SampleOffsets, PatternOffsets;
};

// The magic was tested before the song was cleared.
bool TITReader::Read() {
  Track.Clear();
  if (!ReadHeader()) return false;
  ReadChannels();
  if (!ReadMessage() || !ReadTables() || !ReadHistoryAndMIDI()) return false;

  // The writer puts the extension block right here, behind the MIDI block. The place is kept
  // because the extensions are loaded last, after the cursor has moved elsewhere.
  const int64_t ExtensionPosition = Cursor.Position();
  // Either sign is enough: a modular chunk in the extension block or the engine's own version
  // number. The pattern decoder is told, and HasITModularChunk puts the stream back where it was.
  const bool OwnFile = HasITModularChunk(Cursor.PositionedStream()) || (Header.Version & 0xF000) == 0x6000;

  if (!ReadInstruments() || !ReadSamples()) return false;
  Track.FreeEmptySlots(Header.InstrumentNumber);

  for (int32_t Number = 0; Number < Header.PatternNumber; ++Number)
    EngineFormatIT::LoadITPattern(Track, Cursor, Number, PatternOffsets, OwnFile);

  // The block is optional: whatever it holds or lacks, the song stands. Only memory
  // that cannot be had fails the load, as anywhere else in it.
  Cursor.Seek(ExtensionPosition);
  try {
    // The result is ignored on purpose, in line with the rule above: a block that breaks off keeps
    // what was read before the break.
    LoadExtensionChunks(Track, Cursor.PositionedStream());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::length_error&) {
    throw;
  } catch (const std::exception&) {
  }

  // Leaves the stream at the end of the file, wherever the last block was read.
  Stream.Seek(int32_t(Cursor.Size()));
  Track.ApplyTypeDefaults(ettIT);
  return true;
}

bool TITReader::ReadHeader() {
  if (Cursor.Size() < MinimumFileSize || !Cursor.ReadRecord(Header)) return false;
  // Checked before the counts are used for sizing the offset lists and for indexing slots.
  if (Header.OrderNumber > MaxOrders || Header.InstrumentNumber > MaxSlots || Header.SampleNumber > MaxSlots ||
      Header.PatternNumber > MaxPatterns)
    return false;

  // Zero bytes of the name are blanks.
  std::string Name(reinterpret_cast<const char*>(Header.Name), sizeof Header.Name);
  std::replace(Name.begin(), Name.end(), '\0', ' ');
  Track.Name = EngineFunctions::Trim(Name);
  Track.HighlightBeat = Header.HighlightBeat;
  Track.HighlightMeasure = Header.HighlightMeasure;
  Track.InstrumentCount = Header.InstrumentNumber;
  Track.SampleCount = Header.SampleNumber;
  Track.PatternCount = Header.PatternNumber;

  const uint16_t Flags = Header.Flags;
  Track.Stereo = (Flags & FlagStereo) != 0;
  Track.NullVolumeOptimization = (Flags & FlagNullVolume) != 0;
  Track.InstrumentMode = (Flags & FlagInstruments) != 0;
  Track.LinearSlides = (Flags & FlagLinearSlides) != 0;
  Track.OldEffects = (Flags & FlagOldEffects) != 0;
  Track.CompatibleGxx = (Flags & FlagCompatibleGxx) != 0;
  Track.EmbeddedMIDIConfiguration = (Flags & FlagEmbeddedMIDI) != 0;
  Track.ExtendedFilterRange = (Flags & FlagExtendedFilter) != 0;
  Track.ResetFilterOnNote = (Flags & FlagNoFilterReset) == 0;

  Track.InitialTempoFraction = 0;
  Track.RowsPerBeat = 0;
  // The file's volume counts to 128, the song's to 256. A byte of 128 gives 256, and a larger one
  // such as 200 is held at 256 as well.
  Track.InitialGlobalVolume = std::min(2 * int32_t(Header.GlobalVolume), 256);
  Track.MixingVolume = Header.MixingVolume;
  // Zero for speed or tempo keeps the value of the cleared song.
  if (Header.Speed != 0) Track.InitialSpeed = Header.Speed;
  if (Header.Tempo != 0) Track.InitialTempo = Header.Tempo;
  Track.Speed = Track.InitialSpeed;
  Track.Tempo = Track.InitialTempo;
  Track.TempoFraction = Track.InitialTempoFraction;
  IdentifyTracker();
  return true;
}

void TITReader::IdentifyTracker() {
  const uint16_t Version = Header.Version, Compatible = Header.Compatible;
  const uint32_t Reserved = Header.Reserved;
  // The last three pairs count only with an empty reserved field: version 0x202 with compatible
  // 0x214 sets the flag when Reserved is 0 and not otherwise.
  ModPlug = (Version & 0xF000) == 0x5000 || Compatible == 0x888 || Version == 0x888 ||
            (Compatible == 0x217 && Version == 0x200 && Reserved == 0) ||
            (Compatible == 0x214 && Version == 0x202 && Reserved == 0) ||
            (Compatible == 0x214 && Version == 0x200 && Reserved == 0);
  // With the flag set, version 0x5120 switches the original filter on and 0x5117 leaves it off,
  // since the low three digits must reach 0x120.
  if (ModPlug)
    Track.OriginalITFilter = (Version & 0xF000) == 0x5000 && (Version & 0x0FFF) >= 0x120;
  else
    // 2.14 to 2.16, and the 2.14p3 and 2.15 releases that write 0x217.
    Track.OriginalITFilter = (Version >= 0x214 && Version <= 0x217 && Compatible >= 0x214 && Compatible <= 0x216) ||
                             (Version & 0xF000) == 0x1000;
}

// Settings stay at the file's channel index while the count only counts the
// channels that exist.
void TITReader::ReadChannels() {
  // Set to the full 64 first so that settings can be stored at the file's index. With channels 0,
  // 1 and 5 in use the count ends at 3 while the third one's settings stay at index 5.
  Track.SetChannelCount(FileChannels);
  int32_t Count = 0;
  for (int32_t I = 0; I < FileChannels; ++I) {
    const uint8_t Pan = Header.ChannelPanning[I];
    if (Pan == NoChannel) continue;
    TEngineChannelSettings& Settings = Track.ChannelSettings[size_t(I)];
    Settings.Volume = Header.ChannelVolume[I];
    // The centre, kept for values above 64, among them the surround value 100.
    Settings.Panning = 128;
    Settings.Mute = (Pan & 0x80) != 0;
    const int32_t P = Pan & 0x7F;
    // Spreads 0 to 64 over 0 to 256. A byte of 0xA0 is a muted channel with P = 32, thus a panning
    // of 128.
    if (P <= 64) Settings.Panning = 4 * P;
    Settings.Surround = P == SurroundPanning;
    ++Count;
  }
  // A file without channels still gives a song with one.
  Track.SetChannelCount(std::max(Count, 1));
}

bool TITReader::ReadMessage() {
  const uint32_t Length = Header.MessageLength;
  const uint32_t Offset = Header.MessageOffset;
  // A message that reaches beyond the file is skipped; one that ends at its
  // last byte (as this writer leaves it when nothing follows) is read
  // (FormatIT.ContainerBlocksAtTheirLimits).
  if ((Header.Special & SpecialMessage) == 0 || Length == 0 || int64_t(Offset) + Length > Cursor.Size()) return true;
  std::string Text(Length, '\0');
  // Reads at an absolute position; the tables are read next and continue directly behind the
  // header.
  if (!Cursor.ReadAt(Offset, Text.data(), Length)) return false;
  Track.Message += Text;
  return true;
}

bool TITReader::ReadTables() {
  const int32_t OrderNumber = Header.OrderNumber;
  // The last entry of the file's list is not counted, which matches the closing entry the writer
  // adds. A list of 0 or 1 entries gives an empty order.
  Track.OrderCount = Track.OrderLength = std::max(OrderNumber - 1, 0);
  // One byte larger than needed, so that the buffer is not empty when the file has no orders.
  std::vector<uint8_t> Orders(size_t(OrderNumber) + 1);
  if (!Cursor.Read(Orders.data(), OrderNumber)) return false;
  Track.Order->LoadFromBytes(Orders.data(), std::max(OrderNumber - 1, 0));

  // Reads without checking, because the cursor remembers a short read; one test after the three
  // lists covers them together.
  auto Take = [this](std::vector<uint32_t>& Offsets, int32_t Count) {
    Offsets.resize(size_t(Count));
    for (uint32_t& Offset : Offsets) Offset = Cursor.LE32();
  };
  Take(InstrumentOffsets, Header.InstrumentNumber);
  Take(SampleOffsets, Header.SampleNumber);
  Take(PatternOffsets, Header.PatternNumber);
  if (Cursor.Short()) return false;

  const bool HasMessage = (Header.Special & SpecialMessage) != 0 && Header.MessageLength != 0;
  // Starts from the message, or from the file size without one, and is then lowered to the
  // smallest offset that is not 0. With the message at 500, an instrument at 600 and a pattern at
  // 800 it stays 500.
  DataStart = HasMessage ? int64_t(Header.MessageOffset) : Cursor.Size();
  for (const auto* List : {&InstrumentOffsets, &SampleOffsets, &PatternOffsets})
    for (uint32_t Offset : *List)
      if (Offset != 0 && Offset < DataStart) DataStart = Offset;
  return true;
}

bool TITReader::ReadHistoryAndMIDI() {
  Track.ITHistory.Clear();
  if ((Header.Special & SpecialHistory) != 0) {
    const int64_t Bytes = int64_t(Cursor.LE16()) * HistoryRecordSize;
    if (Cursor.Short()) return false;
    // A history that runs into the first data block or to the end of the
    // file is not read (FormatIT.ContainerBlocksAtTheirLimits shows both
    // limits), and not stepped over either: the position stays after the
    // count, where the MIDI block is then looked for. That looks like a slip
    // but is the intended rule (the file of FormatIT.EditHistoryAndMIDIBlock
    // with 1000 records is read so).
    const int64_t End = Cursor.Position() + Bytes;
    if (End <= DataStart && End < Cursor.Size()) {
      // The extra byte keeps the buffer non-empty for a history of 0 records.
      std::vector<uint8_t> Records(size_t(Bytes) + 1);
      if (!Cursor.Read(Records.data(), Bytes)) return false;
      Track.ITHistory.Write(Records.data(), int32_t(Bytes));
      Track.ITHistory.Seek(0);
    }
  }
  // A cut block leaves the song's MIDI configuration as it was.
  if ((Header.Special & SpecialMIDI) != 0 && Header.Compatible >= 0x214)
    if (Cursor.Left() < MIDIBlockSize || !Cursor.Read(Track.MIDIConfiguration.Data(), MIDIBlockSize)) return false;
  return true;
}

// A slot with offset 0 is left as the cleared song has it, but a block that is cut short or lacks
// its magic fails the whole load.
bool TITReader::ReadInstruments() {
  for (int32_t Slot = 1; Slot <= Header.InstrumentNumber; ++Slot) {
    const uint32_t Offset = InstrumentOffsets[size_t(Slot - 1)];
    if (Offset == 0) continue;
    uint8_t H[InstrumentHeaderSize];
    // Both layouts begin with the same magic.
    if (!Cursor.ReadAt(Offset, H, InstrumentHeaderSize) ||
        std::memcmp(H, EngineFormatIT::TInstrumentHeader::MagicText, 4) != 0)
      return false;
    if (!Track.Instruments[Slot]) Track.Instruments[Slot] = std::make_unique<TEngineInstrument>(uint32_t(Slot));
    TEngineInstrument& Instrument = *Track.Instruments[Slot];
    Instrument.Clear();
    // Versions below 0x200 use the older header layout. A true result reports plugin data found in
    // the header.
    if (EngineFormatIT::ReadInstrumentHeader(H, Header.Version < 0x200, Instrument)) Track.HasPluginBlobs = true;
  }
  return true;
}

bool TITReader::ReadSamples() {
  for (int32_t Slot = 1; Slot <= Header.SampleNumber; ++Slot) {
    const uint32_t Offset = SampleOffsets[size_t(Slot - 1)];
    if (Offset == 0) continue;
    TSampleHeader H;
    if (!Cursor.ReadRecordAt(Offset, H) || !H.HasMagic()) return false;
    // Without instrument mode the sample slot gets an instrument of the same number that points to
    // its own sample.
    if (!Track.InstrumentMode) {
      if (!Track.Instruments[Slot]) Track.Instruments[Slot] = std::make_unique<TEngineInstrument>(uint32_t(Slot));
      Track.Instruments[Slot]->ClearToOwnSample();
    }
    if (!Track.Samples[Slot]) Track.Samples[Slot] = std::make_unique<TEngineSample>(uint32_t(Slot));
    TEngineSample& Sample = *Track.Samples[Slot];
    Sample.Clear();
    EngineFormatIT::ReadSampleHeader(H, Sample);

    const bool Present = (H.Flags & TSampleHeader::FlagData) != 0 || ModPlug;
    // Data is read only when the offset lies inside the file, the length is neither 0 nor
    // 0x80000000 and above, and the header or ModPlug says there is some. Otherwise the sample
    // keeps its header settings and no data.
    if (H.DataOffset != 0 && H.DataOffset < Cursor.Size() && H.Length != 0 && H.Length < 0x80000000u && Present) {
      TQuvaByteCursor Data(Stream, H.DataOffset, Cursor.Size());
      // The same threshold, compatible 0x215, decides in CompressSamples whether the 2.15 form may
      // be written, so the two must agree.
      EngineFormatIT::ReadSampleData(H, Sample, Data, Header.Version >= 0x214, Header.Compatible >= 0x215);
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
  // A count of 0 succeeds without touching the stream, so empty lists and messages can be passed
  // without a test.
  bool Put(const void* Bytes, int64_t Count) { return Count == 0 || Stream.Write(Bytes, int32_t(Count)) == Count; }
  TSongHeader BuildHeader(int64_t MessageOffset) const;
  bool WritePatterns();
  void CompressSamples();
  bool WriteSamples();
  // The size test matters after CompressSamples has run out of memory and emptied the list: all
  // slots then count as stored plain.
  TQuvaStream* PackedData(int32_t Slot) const {
    return size_t(Slot) < Compressed.size() ? Compressed[size_t(Slot)].get() : nullptr;
  }

  TEngineTrack& Track;
  TQuvaStream& Stream;
  // The clamped counts, fixed once in Write. The other steps use these and not the song's own, so
  // that header, tables and blocks agree.
  int32_t OrderNumber = 0, InstrumentNumber = 0, SampleNumber = 0, PatternNumber = 0;
  // Write raises it to 0x217 for a filter envelope, which also opens the 2.15 compression in
  // CompressSamples.
  uint16_t Compatible = CompatibleVersion;
  std::string MessageText;
  std::vector<uint32_t> InstrumentOffsets, SampleOffsets, PatternOffsets;
  std::vector<std::unique_ptr<TQuvaStream>> Compressed; // per sample slot; nil when stored plain
  std::vector<bool> CompressedIT215;
};

TSongHeader TITWriter::BuildHeader(int64_t MessageOffset) const {
  TSongHeader H;
  std::memcpy(H.Magic, TSongHeader::MagicText, sizeof H.Magic);
  FormatBytes::PutText(H.Name, Track.Name, sizeof H.Name);
  H.HighlightBeat = Track.HighlightBeat;
  H.HighlightMeasure = Track.HighlightMeasure;
  H.OrderNumber = uint16_t(OrderNumber);
  H.InstrumentNumber = uint16_t(InstrumentNumber);
  H.SampleNumber = uint16_t(SampleNumber);
  H.PatternNumber = uint16_t(PatternNumber);
  H.Version = WrittenVersion;
  H.Compatible = Compatible;
  H.Flags = uint16_t((Track.Stereo ? FlagStereo : 0) | (Track.NullVolumeOptimization ? FlagNullVolume : 0) |
                     (Track.InstrumentMode ? FlagInstruments : 0) | (Track.LinearSlides ? FlagLinearSlides : 0) |
                     (Track.OldEffects ? FlagOldEffects : 0) | (Track.CompatibleGxx ? FlagCompatibleGxx : 0) |
                     (Track.EmbeddedMIDIConfiguration ? FlagEmbeddedMIDI : 0) |
                     (Track.ExtendedFilterRange ? FlagExtendedFilter : 0) |
                     (Track.ResetFilterOnNote ? 0 : FlagNoFilterReset));
  // The history bit is set in any case, because Write stores the history's count even when it is 0
  // and the reader must step over it.
  H.Special = uint16_t(SpecialHistory | SpecialHighlight | (MessageText.empty() ? 0 : SpecialMessage) |
                       (Track.EmbeddedMIDIConfiguration ? SpecialMIDI : 0));
  // The counterpart of the doubling in ReadHeader: 256 becomes 128.
  H.GlobalVolume = uint8_t(std::clamp(Track.InitialGlobalVolume / 2, 0, 255));
  H.MixingVolume = uint8_t(std::clamp(Track.MixingVolume, 0, 128));
  H.Speed = uint8_t(Track.InitialSpeed);
  H.Tempo = uint8_t(Track.InitialTempo);
  H.Separation = 128;
  H.PitchWheelDepth = 0;
  if (!MessageText.empty()) {
    H.MessageLength = uint16_t(MessageText.size());
    H.MessageOffset = uint32_t(MessageOffset);
  }
  // IT has 64 channels; a song's channels beyond them are not written.
  for (int32_t I = 0; I < FileChannels; ++I) {
    // 255 tells the reader that the channel does not exist.
    if (I >= Track.ChannelCount) {
      H.ChannelPanning[I] = NoChannel;
      H.ChannelVolume[I] = 64;
      continue;
    }
    const TEngineChannelSettings& Settings = Track.ChannelSettings[size_t(I)];
    // Panning keeps a quarter of its precision: 130 / 4 = 32, which is read back as 128. Surround
    // takes the place of the panning value, so the two cannot both be stored.
    const uint8_t Pan = Settings.Surround ? SurroundPanning : uint8_t(std::clamp(Settings.Panning, 0, 256) / 4);
    H.ChannelPanning[I] = uint8_t(Pan | (Settings.Mute ? 0x80 : 0));
    H.ChannelVolume[I] = uint8_t(Settings.Volume);
  }
  return H;
}

bool TITWriter::WritePatterns() {
  // The offset stays 0 for a pattern that SaveITPattern does not store; the others receive their
  // stream position.
  PatternOffsets.assign(size_t(PatternNumber), 0);
  TQuvaStream Packed;
  for (int32_t Number = 0; Number < PatternNumber; ++Number) {
    if (!EngineFormatIT::SaveITPattern(Track, Number, Packed)) continue;
    // The block's length is a 16-bit field: a pattern packing to more would
    // be read back as a broken one.
    if (Packed.GetSize() > 0xFFFF) return false;
    PatternOffsets[size_t(Number)] = uint32_t(Stream.GetPosition());
    TPatternHeader Header;
    Header.Length = uint16_t(Packed.GetSize());
    Header.Rows = uint16_t(std::min(Track.Patterns[Number]->Rows, 256));
    uint8_t Bytes[TPatternHeader::ByteSize];
    Header.ToBytes(Bytes);
    if (!Put(Bytes, TPatternHeader::ByteSize)) return false;
    // Append copies from the current position, so the packed block must be rewound first.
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
      // Drops what the failed attempt may have left, as the stream can still be replaced by the
      // other form below.
      if (!Have) Best->Clear();
      if (Compatible >= 0x215) {
        auto Other = std::make_unique<TQuvaStream>();
        // With 900 bytes from the first form and 850 from this one, this one is kept; on equal
        // sizes the first stays. If the first form failed, this one is taken whatever its size.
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
    // Running out of memory here does not fail the save: the samples are stored plain instead. The
    // flags are reset together with the streams so that the headers do not announce a compression
    // that is not there.
    Compressed.clear();
    CompressedIT215.assign(size_t(SampleNumber) + 1, false);
  }
}

// Writes the data first and then goes back to fill the headers, since a header needs the data's
// offset and form. CompressSamples must have run before, as it sizes CompressedIT215.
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
  // The end of the data, to which the stream returns after the headers, because Write takes its
  // position as the end of the file.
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

// The conversion may refuse the song, and it comes before Stream.Clear, so the target then keeps
// its old content. The plugin blobs are saved before the extension block is built, since that
// block copies them.
bool TITWriter::Write() {
  Track.ShrinkUnusedPatterns();
  if (!Track.ConvertToFormat(ettIT)) return false; // a sample the file cannot store
  Track.UpdateUsageCounts();
  Track.SavePluginBlobs();
  Stream.Clear();

  // Built ahead of the file, because its size is part of the message offset in the header.
  TQuvaStream Extensions;
  if (!SaveExtensionChunks(Track, Extensions, false)) return false;

  // One more than the song's orders for the closing entry: 10 orders give 11, and more than 256
  // are held at 257.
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

  // Whole records only, as many as the 16-bit count can hold: 20 bytes give 2 records, 16 bytes.
  const int64_t HistoryBytes = std::min<int64_t>(Track.ITHistory.GetSize() / HistoryRecordSize, 0xFFFF) *
                               HistoryRecordSize;
  // What lies between the tables and the message; the leading 2 is the history's count field.
  const int64_t Blocks = 2 + HistoryBytes + (Track.EmbeddedMIDIConfiguration ? MIDIBlockSize : 0) +
                         Extensions.GetSize();
  // Worked out in advance, as the header is written first. It must list the same parts as the
  // writes below, in full, or the reader would look for the message in the wrong place.
  const int64_t MessageOffset =
      HeaderSize + OrderNumber + 4 * int64_t(InstrumentNumber + SampleNumber + PatternNumber) + Blocks;

  uint8_t H[HeaderSize];
  BuildHeader(MessageOffset).ToBytes(H);
  std::vector<uint8_t> Orders(size_t(OrderNumber), 0);
  Track.Order->SaveToBytes(Orders.data(), OrderNumber);
  // Overwrites whatever the order list supplied for the last entry with the end mark.
  Orders[size_t(OrderNumber) - 1] = uint8_t(TEnginePatternOrder::Empty);
  if (!Put(H, HeaderSize) || !Put(Orders.data(), OrderNumber)) return false;
  const int32_t TablePosition = Stream.GetPosition();
  // Zeros hold the place of the three offset lists until the blocks are written and their
  // positions known.
  std::vector<uint8_t> Table(size_t(InstrumentNumber + SampleNumber + PatternNumber) * 4, 0);
  if (!Put(Table.data(), int64_t(Table.size()))) return false;

  uint8_t Count[2];
  QuvaBytes::PutLE16(Count, uint32_t(HistoryBytes / HistoryRecordSize));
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
  // Keeps the header's place; WriteSamples overwrites it through SampleOffsets.
  const uint8_t Placeholder[SampleHeaderSize] = {};
  for (int32_t Slot = 1; Slot <= SampleNumber; ++Slot) {
    SampleOffsets[size_t(Slot - 1)] = uint32_t(Stream.GetPosition());
    if (!Put(Placeholder, SampleHeaderSize)) return false;
  }
  if (!WritePatterns()) return false;
  // Must come before WriteSamples, which picks the packed or the plain form by its results.
  CompressSamples();
  if (!WriteSamples()) return false;

  const int32_t End = Stream.GetPosition();
  uint8_t* P = Table.data();
  // The order of the lists is the one in which ReadTables takes them.
  for (const auto* List : {&InstrumentOffsets, &SampleOffsets, &PatternOffsets})
    for (uint32_t Offset : *List) {
      QuvaBytes::PutLE32(P, Offset);
      P += 4;
    }
  Stream.Seek(TablePosition);
  if (!Put(Table.data(), int64_t(Table.size()))) return false;
  // Back to the end, so that the padding below is added behind the data and not behind the tables.
  Stream.Seek(End);
  // Readers take nothing shorter than 256 bytes for an IT file; a small song
  // is padded so that it can be opened again.
  if (End < MinimumFileSize && Stream.FillBytes(0, MinimumFileSize - End) != MinimumFileSize - End) return false;
  return true;
}

} // namespace

namespace EngineFormatIT {

// Looks at the magic alone. Size and counts are tested in ReadHeader, by which time the song has
// been cleared.
bool ProbeHeader(TQuvaStream& Stream) {
  TQuvaByteCursor Cursor(Stream);
  uint8_t Magic[4];
  return Cursor.Read(Magic, sizeof Magic) && std::memcmp(Magic, TSongHeader::MagicText, sizeof Magic) == 0;
}

} // namespace EngineFormatIT

bool LoadIT(TEngineTrack& Track, TQuvaStream& Stream) {
  // The song is cleared only once the magic matches: a refusal costs nothing.
  if (!EngineFormatIT::ProbeHeader(Stream)) return false;
  return TITReader(Track, Stream).Read();
}

// Searches from the current position and restores it, so the caller can go on reading from there.
bool HasITModularChunk(TQuvaStream& Stream) {
  const int32_t Saved = Stream.GetPosition();
  TQuvaByteCursor Chunks(Stream, Saved, Stream.GetSize() - Saved);
  bool Found = false;
  // Chunks of an id and a length; a header with nothing after it ends the search.
  while (Chunks.Left() > 8) {
    uint8_t Id[4];
    Chunks.Read(Id, 4);
    if (std::memcmp(Id, "MODU", 4) == 0) {
      Found = true;
      break;
    }
    // Steps over chunks with any other id, known or not, whereas LoadExtensionChunks stops at the
    // first unknown one.
    Chunks.Skip(Chunks.LE32());
  }
  Stream.Seek(Saved);
  return Found;
}

// Running out of memory is reported as false like other failures; the stream may by then hold part
// of a file.
bool SaveIT(TEngineTrack& Track, TQuvaStream& Stream) {
  try {
    return TITWriter(Track, Stream).Write();
  } catch (const std::bad_alloc&) {
    return false;
  }
}
