// Instrument files: XI and IT instrument files with their samples, and the dispatcher that recognises an instrument file by its content.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "foundation/EngineFunctionsText.h"
#include "foundation/QuvaByteCursor.h"
#include "foundation/QuvaStream.h"
#include "song/EngineInstrument.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatIT.h"
#include "song/formats/EngineFormatXM.h"
#include "song/formats/FormatBytes.h"

using FormatBytes::FieldText;

namespace {

using EngineFormatXM::TInstrumentSettings;
using EngineFormatXM::TXIHeader;
using EngineFormatXM::TXIInstrument;
using XMSampleHeader = EngineFormatXM::TSampleHeader;
using ITInstrumentHeader = EngineFormatIT::TInstrumentHeader;
using ITSampleHeader = EngineFormatIT::TSampleHeader;

constexpr int32_t XIKeys = TInstrumentSettings::Keys;
constexpr int32_t MaxFileSamples = 257;
constexpr int64_t ADPCMTableSize = 16;

// The first sample slot from StartSlot to 512 that is missing or holds an
// empty sample, created when missing and cleared; 0 when every slot is taken.
int32_t TakeSampleSlot(TEngineTrack& Song, int32_t StartSlot) {
  for (int32_t Slot = std::max(StartSlot, 1); Slot <= TEngineInstrument::MaxSlot; ++Slot) {
    std::unique_ptr<TEngineSample>& Sample = Song.Samples[Slot];
    if (!Sample)
      Sample = std::make_unique<TEngineSample>(uint32_t(Slot));
    else if (!Sample->IsEmpty())
      continue;
    Sample->Clear();
    return Slot;
  }
  return 0;
}

// A sample of an XI file: its slot and where and how its data is stored.
struct TXISample {
  int32_t Slot = 0;
  int64_t Offset = 0;
  bool ADPCM = false;
};

// The fields of one sample header, with the vibrato settings the samples of
// the instrument share. Length and loops stay in bytes; unlike the module
// reader's, the loop start stays as stored when the loop is off.
void ReadXISampleHeader(const XMSampleHeader& Header, const TInstrumentSettings& Settings, TEngineSample& Sample) {
  Sample.Clear();
  EngineFormatXM::TSampleSource Source;
  EngineFormatXM::ReadSampleHeader(Header, Sample, Source);
  Sample.Length = Source.Bytes;
  Sample.LoopStart = Header.LoopStart;
  Sample.LoopEnd = Source.LoopEnd;
  Sample.Loop = Source.Loop;
  Sample.LoopPingPong = Source.PingPong;
  Sample.VibratoType = Settings.VibratoType;
  Sample.VibratoSpeed = Settings.VibratoSpeed;
  Sample.VibratoDepth = Settings.VibratoDepth;
  Sample.VibratoRate = Settings.VibratoRate;
}

// Decodes an XI sample's data from the start of Data; Length and the loops
// turn from bytes into frames.
void ReadXISampleData(TEngineSample& Sample, TQuvaByteCursor& Data, bool ADPCM) {
  const uint32_t Bytes = Sample.Length;
  if (ADPCM) {
    const int64_t Left = Data.Left();
    const uint64_t Count = Left > ADPCMTableSize ? std::min<uint64_t>(Bytes, 2 * uint64_t(Left - ADPCMTableSize)) : 0;
    TEngineSample::CheckHeldData(Count);
    Sample.ReadADPCM4(Data.PositionedStream(), uint32_t(Count), true, false);
    if (Count < Bytes) Sample.ShortOfData = true;
    Sample.Length = uint32_t(Count);
  } else {
    const bool Wide = Sample.Bits == 16, Stereo = Sample.Channels == 2;
    const auto Form = Wide ? TEngineSample::fdfDelta16 : TEngineSample::fdfDelta8;
    TEngineSample::CheckHeldData(std::min<uint64_t>(Bytes, uint64_t(std::max<int64_t>(Data.Left(), 0))));
    const uint32_t Count = Sample.ReadFileData(Data.PositionedStream(), Bytes, Form, true, Stereo);
    const uint32_t FrameBytes = (Wide ? 2u : 1u) * (Stereo ? 2u : 1u);
    Sample.Length = Count / FrameBytes;
    Sample.LoopStart /= FrameBytes;
    Sample.LoopEnd /= FrameBytes;
  }
  Sample.Prepare(true);
}

} // namespace

bool TEngineInstrument::LoadXI(TEngineTrack& Song, TQuvaStream& Stream, int32_t StartSlot) {
  TQuvaByteCursor File(Stream);
  TXIHeader Header;
  if (!File.ReadRecord(Header) || std::memcmp(Header.Id, TXIHeader::IdText, TXIHeader::IdSize) != 0) return false;
  const int64_t BlockStart = TXIHeader::ByteSize + int64_t(Header.Version) - TXIHeader::StandardVersion;
  TXIInstrument Block;
  if (!File.ReadRecordAt(BlockStart, Block)) return false;
  const TInstrumentSettings& Settings = Block.Settings;

  EngineFormatXM::StartInstrument(*this, Header.Name);
  FadeOut = Settings.FadeOut;
  EngineFormatXM::ReadEnvelope(Settings.VolumeEnvelope, VolumeEnvelope, true);
  EngineFormatXM::ReadEnvelope(Settings.PanningEnvelope, PanningEnvelope, true);

  // All sample headers come first, then the data of each in the same order.
  const int32_t FileSamples = std::min<int32_t>(Block.SampleCount, MaxFileSamples);
  std::vector<TXISample> Samples(static_cast<size_t>(FileSamples));
  File.Seek(BlockStart + TXIInstrument::ByteSize);
  int64_t DataOffset = File.Position() + int64_t(FileSamples) * XMSampleHeader::ByteSize;
  for (TXISample& Entry : Samples) {
    XMSampleHeader SampleHeader;
    if (!File.ReadRecord(SampleHeader)) {
      Clear();
      return false;
    }
    Entry.ADPCM = SampleHeader.IsADPCM();
    Entry.Offset = DataOffset;
    // ADPCM data is its delta table and a nibble per value, not a byte; the
    // length as stored places the next sample's data, however large.
    DataOffset += Entry.ADPCM ? ADPCMTableSize + (int64_t(SampleHeader.Length) + 1) / 2 : int64_t(SampleHeader.Length);
    Entry.Slot = TakeSampleSlot(Song, StartSlot);
    if (Entry.Slot == 0) continue;
    TEngineSample& Sample = *Song.Samples[Entry.Slot];
    ReadXISampleHeader(SampleHeader, Settings, Sample);
    // An empty sample keeps no slot: the slot stays free for the next one, and
    // the keys of this one must not play that.
    if (Sample.IsEmpty()) Entry.Slot = 0;
  }

  for (const TXISample& Entry : Samples) {
    if (Entry.Slot == 0) continue;
    TQuvaByteCursor Data(Stream, Entry.Offset, File.Size());
    TEngineSample& Sample = *Song.Samples[Entry.Slot];
    ReadXISampleData(Sample, Data, Entry.ADPCM);
    ShortOfData = ShortOfData || Sample.ShortOfData;
  }

  for (int32_t K = 0; K < XIKeys; ++K) {
    const uint8_t FileSample = Settings.KeyMap[K];
    NoteMap.Samples[K + 12] = FileSample < Samples.size() ? uint16_t(Samples[FileSample].Slot) : 0;
  }
  return true;
}

bool TEngineInstrument::LoadITI(TEngineTrack& Song, TQuvaStream& Stream, int32_t StartSlot) {
  TQuvaByteCursor File(Stream);
  ITInstrumentHeader Header;
  if (!File.ReadRecord(Header) || !Header.HasMagic()) return false;

  Clear();
  // The song's plugin flag is a module's business: the result is not used.
  EngineFormatIT::ReadInstrumentHeader(Header, *this);
  // A file's text field ends at its first zero byte.
  Name = FieldText(Header.Name, sizeof Header.Name);
  FileName = FieldText(Header.FileName, sizeof Header.FileName);

  // File sample n (from 1) went to slot Slots[n]; 0 for none.
  std::array<uint16_t, 256> Slots{};
  for (int32_t N = 1; N <= Header.SampleCount; ++N) {
    ITSampleHeader SampleHeader;
    if (!File.ReadRecord(SampleHeader)) {
      Clear();
      return false;
    }
    const int32_t Slot = TakeSampleSlot(Song, StartSlot);
    if (Slot == 0) break;
    if (!SampleHeader.HasMagic()) {
      Clear();
      return false;
    }
    TEngineSample& Sample = *Song.Samples[Slot];
    Sample.ReadITSampleFile(SampleHeader, Stream);
    ShortOfData = ShortOfData || Sample.ShortOfData;
    // An empty sample leaves its slot to the next one; its keys play nothing.
    Slots[N] = Sample.IsEmpty() ? 0 : uint16_t(Slot);
  }

  for (int32_t K = 0; K < PlayableKeys; ++K) NoteMap.Samples[K] = Slots[std::min<uint16_t>(NoteMap.Samples[K], 255)];
  return true;
}

bool TEngineInstrument::LoadFromStream(TEngineTrack& Song, TQuvaStream& Stream, int32_t StartSlot,
                                       TQuvaStream* WholeFile) {
  Clear();
  ShortOfData = false;
  ShortOfMemory = false;
  TooLarge = false;
  bool Loaded = false;
  try {
    Loaded = LoadXI(Song, Stream, StartSlot) || LoadITI(Song, Stream, StartSlot) ||
             LoadOXVI(Song, Stream, StartSlot, WholeFile);
  } catch (const TEngineSample::TTooLarge&) {
    TooLarge = true;
  } catch (const std::bad_alloc&) {
    ShortOfMemory = true;
  }
  if (!Loaded) Clear();
  return Loaded;
}
