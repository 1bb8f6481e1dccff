// Reader of Imago Orpheus modules (IMF): header, packed patterns, then each instrument with its samples and their data.
#include "song/formats/EngineFormatIMF.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/QuvaByteCursor.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatXM.h"
#include "song/formats/FormatBytes.h"

namespace {

using FormatBytes::FieldText;
using QuvaBytes::GetLE16;
using QuvaBytes::GetLE32;

// Loads a module in one forward pass with a single cursor: header, patterns, then instrument
// records, each followed by its samples. No offsets are stored, so a step that consumes too much
// or too little would misplace what follows. LoadIMF probes the header before it clears the song
// and stops at the first broken record. Song.SampleCount is the running state between the steps:
// ReadInstrument uses it to place its key map, and ReadSample then raises it.
constexpr int64_t ShortestFile = 256;
constexpr int32_t HeaderSize = 832;
constexpr int32_t Channels = 32;
// The channel records begin at byte 64 and end at 64 + 32 * 16 = 576, where the order table
// starts; its 256 bytes close the header at 832.
constexpr int32_t ChannelRecordSize = 16;
constexpr int32_t OrderTableSize = 256;
constexpr int32_t InstrumentRecordSize = 384;
constexpr int32_t SampleRecordSize = 64;
constexpr int32_t EnvelopePoints = 16;
constexpr int32_t MaxInstruments = 256;
constexpr int32_t HighestSampleSlot = 257; // the reader fills slots up to here
// A pattern keeps this many rows whatever its data; beyond them only the rows
// its data can reach (each row ends with a byte): a short record cannot claim
// 65535 rows of 32 channels for every pattern.
constexpr int32_t FreeRows = 256;

enum : uint8_t { EnvelopeOn = 1, EnvelopeSustain = 2, EnvelopeLoop = 4 };
enum : uint8_t { SampleLoop = 1, SamplePingPong = 2, Sample16Bit = 4, SamplePanning = 8 };

// Runs after SetSongFields has set the channel count to 32. In the last byte of a record 1 mutes
// the channel and 2 disables it; another value leaves both flags off.
void ReadChannels(TEngineTrack& Song, const uint8_t* Header) {
  for (int32_t Channel = 0; Channel < Channels; ++Channel) {
    const uint8_t* Record = Header + 64 + Channel * ChannelRecordSize;
    TEngineChannelSettings& Settings = Song.ChannelSettings[size_t(Channel)];
    Settings.Name = FieldText(Record, 12);
    Settings.Chorus = Record[12];
    Settings.Reverb = Record[13];
    Settings.Panning = Record[14];
    Settings.Mute = Record[15] == 1;
    Settings.Disabled = Record[15] == 2;
    Settings.Surround = false;
  }
}

void ReadOrders(TEngineTrack& Song, const uint8_t* Header) {
  const int32_t Count = GetLE16(Header + 32);
  // The table has 256 entries: a larger count reads no further.
  const int32_t Stored = std::min(Count, OrderTableSize);
  Song.OrderCount = Stored;
  Song.OrderLength = Stored;
  Song.Order->LoadFromBytes(Header + 576, Stored);
  for (int32_t Position = 0; Position < Stored; ++Position)
    if (Song.Order->Get(Position) == 255) Song.Order->Put(Position, 254);
}

// A cell's note byte: 0xA0 and above is note off, otherwise octave and
// semitone (computed in 8 bits, so 0x9B reads as a note fade).
uint8_t ConvertNote(uint8_t Byte) {
  if (Byte >= 0xA0) return TEnginePatternNote::NoteOff;
  // For 0x45 this is 5 + 4 * 12 + 13 = 66.
  return uint8_t((Byte & 15) + (Byte >> 4) * 12 + 13);
}

// A zero byte ends a row. Another byte opens a cell: its low five bits give the channel, 0x20
// announces note and instrument, and 0x40 and 0x80 an effect of two bytes apiece. So 0x63 is
// channel 3 with a note, an instrument and one effect. Decoding stops at the last row or at the
// end of the data, whichever comes first.
void DecodePattern(const TEngineTrack& Song, TEnginePattern& Pattern, const std::string& Data, int32_t Rows) {
  size_t Position = 0;
  // Past the end of the data this yields 0, so a cell that is cut off is completed with zeros
  // instead of reading outside the string.
  auto Next = [&]() -> uint8_t { return Position < Data.size() ? uint8_t(Data[Position++]) : uint8_t(0); };
  for (int32_t Row = 0; Row < Rows && Position < Data.size();) {
    const uint8_t Mask = Next();
    if (Mask == 0) {
      ++Row;
      continue;
    }
    TEnginePatternNote Cell;
    if (Mask & 0x20) {
      Cell.Note = ConvertNote(Next());
      Cell.Instrument = Next();
    }
    for (const uint8_t Bit : {uint8_t(0x40), uint8_t(0x80)})
      if (Mask & Bit) {
        // Fetched in a statement of its own: with two calls of Next in one argument list, C++
        // would not fix which byte is read first.
        const uint8_t Command = Next();
        Song.ConvertIMFEffect(Cell, Command, Next());
      }
    Pattern.SetNote(Row, Mask & 31, Cell);
  }
}

bool ReadPatterns(TEngineTrack& Song, TQuvaByteCursor& File, int32_t Count) {
  std::string Data;
  for (int32_t Number = 0; Number < Count; ++Number) {
    uint8_t Head[4];
    if (!File.Read(Head, 4)) return false;
    // The size counts the head; taken in 16 bits like the field.
    const uint16_t Size = uint16_t(GetLE16(Head) - 4);
    const int32_t Rows = GetLE16(Head + 2);
    if (File.Left() < Size) return false;
    Data.resize(Size);
    File.Read(Data.data(), Size);
    // The data has been read by now, so the next head is found in its place even when this pattern
    // is not kept.
    if (Number >= TEngineTrack::UsablePatterns) continue;
    TEnginePattern& Pattern = *Song.Patterns[size_t(Number)];
    if (Rows != 0) {
      // With 100 data bytes a claim of 1000 rows is cut to max(256, 101) = 256; with 600 bytes it
      // is cut to 601.
      Pattern.Resize(std::min(Rows, std::max(FreeRows, int32_t(Size) + 1)), Channels);
      DecodePattern(Song, Pattern, Data, Pattern.Rows);
    } else if (Song.IsMainSong) {
      Pattern.Resize(64, Channels);
    }
  }
  return true;
}

// Shift brings the file's values to the song's range: 0 for volume, 2 for panning, 1 for the
// filter cutoff. A panning value of 256 becomes 256 >> 2 = 64. The file has one sustain point,
// which serves as both start and end.
void ReadEnvelope(TEngineEnvelope& Envelope, const uint8_t* Head, const uint8_t* Points, int32_t Shift) {
  Envelope.Count = Head[0];
  Envelope.SustainStart = Envelope.SustainEnd = Head[1];
  Envelope.LoopStart = Head[2];
  Envelope.LoopEnd = Head[3];
  Envelope.Enabled = (Head[4] & EnvelopeOn) != 0;
  Envelope.SustainLoop = (Head[4] & EnvelopeSustain) != 0;
  Envelope.Loop = (Head[4] & EnvelopeLoop) != 0;
  // The table has a fixed 16 points of four bytes, and they are copied in full whatever the count
  // in Head says.
  for (int32_t Point = 0; Point < EnvelopePoints; ++Point) {
    Envelope.Ticks[Point] = GetLE16(Points + 4 * Point);
    Envelope.Values[Point] = uint8_t(GetLE16(Points + 4 * Point + 2) >> Shift);
  }
}

// Must run before the instrument's own samples are read, as the key map is based on SampleCount at
// this moment: after 5 samples, a key byte of 2 points to slot 2 + 5 + 1 = 8.
void ReadInstrument(TEngineTrack& Song, int32_t Slot, const uint8_t* Record) {
  auto& Owned = Song.Instruments[size_t(Slot)];
  if (!Owned) Owned = std::make_unique<TEngineInstrument>(uint32_t(Slot));
  TEngineInstrument& Instrument = *Owned;
  EngineFormatXM::StartInstrument(Instrument, FieldText(Record, 32));
  Instrument.FadeOut = GetLE16(Record + 376);
  ReadEnvelope(Instrument.VolumeEnvelope, Record + 352, Record + 160, 0);
  ReadEnvelope(Instrument.PanningEnvelope, Record + 360, Record + 224, 2);
  ReadEnvelope(Instrument.FilterCutoffEnvelope, Record + 368, Record + 288, 1);
  // The key map counts from this instrument's first sample.
  for (int32_t Key = 1; Key <= TEngineInstrument::PlayableKeys; ++Key)
    Instrument.NoteMap.Samples[Key - 1] = uint16_t(Record[32 + Key - 1] + Song.SampleCount + 1);
}

bool ReadSample(TEngineTrack& Song, TQuvaByteCursor& File, int64_t& LeftOut) {
  uint8_t Record[SampleRecordSize];
  if (!File.Read(Record, SampleRecordSize) || std::memcmp(Record + 60, "IS10", 4) != 0) return false;
  const uint32_t Bytes = GetLE32(Record + 16);
  // With slot 257 filled, further samples are stepped over and the load goes on. Those with data
  // are counted for the note LoadIMF leaves in the song. The skip is limited to what the file
  // still holds.
  if (Song.SampleCount >= HighestSampleSlot) {
    if (Bytes > 0) ++LeftOut;
    File.Skip(std::min<int64_t>(Bytes, File.Left()));
    return true;
  }
  const int32_t Slot = ++Song.SampleCount;
  auto& Owned = Song.Samples[size_t(Slot)];
  if (!Owned) Owned = std::make_unique<TEngineSample>(uint32_t(Slot));
  TEngineSample& Sample = *Owned;
  Sample.Clear();
  Sample.LoopStart = GetLE32(Record + 20);
  Sample.LoopEnd = GetLE32(Record + 24);
  Sample.C5Speed = GetLE32(Record + 28);
  Sample.Volume = uint16_t(Record[32] * 4);
  Sample.Panning = Record[33];
  Sample.Loop = (Record[48] & SampleLoop) != 0;
  Sample.LoopPingPong = (Record[48] & SamplePingPong) != 0;
  Sample.PanningActive = (Record[48] & SamplePanning) != 0;
  // Only the bytes the file holds are decoded; the length follows them.
  TQuvaByteCursor Data = File.Chunk(Bytes);
  const bool Wide = (Record[48] & Sample16Bit) != 0;
  const uint32_t Decoded = Sample.ReadFileData(Data.PositionedStream(), uint64_t(Data.Size()),
                                               Wide ? TEngineSample::fdfPCM16 : TEngineSample::fdfPCM8, true, false);
  Sample.Channels = 1;
  // Still in bytes at this point: the smaller of the claimed and the decoded amount.
  Sample.Length = std::min(Bytes, Decoded);
  // The file gives length and loop points in bytes, the song wants frames: 1000 bytes of 16-bit
  // data are 500 frames.
  if (Wide) {
    Sample.Length >>= 1;
    Sample.LoopStart >>= 1;
    Sample.LoopEnd >>= 1;
  }
  Sample.SpeedToRelativeNote();
  Sample.Prepare(true);
  return true;
}

void SetSongFields(TEngineTrack& Song, const uint8_t* Header) {
  Song.MinBPM = 1;
  Song.MaxBPM = 255;
  Song.MinBPMFraction = Song.MaxBPMFraction = 0;
  Song.Name = FieldText(Header, 32);
  // A zero speed or tempo in the file leaves the value the cleared song has.
  if (Header[48] != 0) Song.InitialSpeed = Header[48];
  if (Header[49] != 0) Song.InitialTempo = Header[49];
  Song.InitialTempoFraction = 0;
  Song.Speed = Song.InitialSpeed;
  Song.Tempo = Song.InitialTempo;
  Song.TempoFraction = 0;
  Song.RowsPerBeat = 0;
  Song.CurrentRowsPerBeat = 0;
  Song.RestartPosition = 0;
  // ReadSample counts up from here and ReadInstrument builds on the count, so it must start at 0.
  Song.SampleCount = 0;
  Song.InstrumentCount = GetLE16(Header + 36);
  Song.PatternCount = GetLE16(Header + 34);
  Song.Stereo = true;
  Song.InstrumentMode = true;
  Song.CompatibleGxx = true;
  Song.LinearSlides = true;
  Song.SetChannelCount(Channels);
}

} // namespace

bool EngineFormatIMF::ProbeHeader(TQuvaStream& Stream) {
  if (Stream.GetSize() < ShortestFile) return false;
  uint8_t Header[HeaderSize];
  // Needs the full 832 bytes, so a stream that passes the size test above can still be refused
  // here.
  if (!TQuvaByteCursor(Stream).Read(Header, HeaderSize) || std::memcmp(Header + 60, "IM10", 4) != 0) return false;
  return GetLE16(Header + 36) <= MaxInstruments && GetLE16(Header + 34) <= TEngineTrack::UsablePatterns;
}

bool LoadIMF(TEngineTrack& Song, TQuvaStream& Stream) {
  // The song is cleared only once the file is recognised: a refusal costs nothing.
  if (!EngineFormatIMF::ProbeHeader(Stream)) return false;
  TQuvaByteCursor File(Stream);
  uint8_t Header[HeaderSize];
  // ProbeHeader has just read the same bytes, so the result is not checked again.
  File.Read(Header, HeaderSize);
  Song.Clear();
  SetSongFields(Song, Header);
  ReadChannels(Song, Header);
  ReadOrders(Song, Header);
  if (!ReadPatterns(Song, File, Song.PatternCount)) return false;

  int64_t SamplesLeftOut = 0; // samples with data beyond the last slot the reader fills
  for (int32_t Slot = 1; Slot <= Song.InstrumentCount; ++Slot) {
    uint8_t Record[InstrumentRecordSize];
    if (!File.Read(Record, InstrumentRecordSize) || std::memcmp(Record + 380, "II10", 4) != 0) return false;
    ReadInstrument(Song, Slot, Record);
    // The number of samples that follow directly; the next instrument record is expected right
    // behind the last of them.
    const int32_t Samples = GetLE16(Record + 378);
    for (int32_t I = 0; I < Samples; ++I)
      if (!ReadSample(Song, File, SamplesLeftOut)) return false;
  }
  Song.NoteLeftOut(SamplesLeftOut, "sample", "beyond slot " + std::to_string(HighestSampleSlot));

  Song.FreeEmptySlots();
  Song.ApplyTypeDefaults(ettOXV);
  Song.EffectNotation = EngineEffects::enCompact;
  return true;
}
