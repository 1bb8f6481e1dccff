// Instrument files: XI and IT instrument files with their samples, and the dispatcher that recognises an instrument file by its content.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "foundation/EngineFunctionsText.h"
#include "foundation/QuvaStream.h"
#include "song/EngineInstrument.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatIT.h"
#include "song/formats/FormatBytes.h"

using namespace FormatBytes;

namespace {

constexpr char XIMagic[] = "Extended Instrument: ";
constexpr int64_t XIMagicSize = 21;
constexpr int64_t XIHeaderSize = 66;
constexpr int64_t XIBlockSize = 232;
constexpr int64_t XISampleHeaderSize = 40;
constexpr uint16_t XIStandardVersion = 0x102;
constexpr int32_t XIEnvelopePoints = 12;
constexpr int32_t XIKeys = 96;
constexpr uint32_t XIMaxSampleBytes = 16000000;
constexpr int32_t MaxFileSamples = 257;
constexpr uint8_t XIADPCMMark = 0xAD;
constexpr int64_t ADPCMTableSize = 16;

// XM sample types.
enum : uint8_t { XILoopBits = 3, XIPingPong = 2, XI16Bit = 0x10, XIStereo = 0x20 };
// XM envelope types.
enum : uint8_t { XIEnvelopeOn = 1, XIEnvelopeSustain = 2, XIEnvelopeLoop = 4 };

constexpr int64_t ITIHeaderSize = EngineFormatIT::InstrumentHeaderSize;
constexpr int64_t ITISampleHeaderSize = EngineFormatIT::SampleHeaderSize;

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

// One XI envelope from the instrument block: 12 points of (tick, value), then
// the counts, loop points and type bytes at their offsets.
void ReadXIEnvelope(const uint8_t* Points, uint8_t Count, uint8_t Sustain, uint8_t LoopStart, uint8_t LoopEnd,
                    uint8_t Type, TEngineEnvelope& Envelope) {
  uint32_t Previous = 0;
  for (int32_t I = 0; I < XIEnvelopePoints; ++I) {
    uint32_t Tick = Get16(Points + 4 * I);
    // Ticks are stored in 16 bits by some writers and in 8 by others: a tick
    // that falls back continues the previous tick's high byte.
    if (I > 0 && Tick < Previous) {
      Tick = (Tick & 0xFF) + (Previous & 0xFF00);
      if (Tick < Previous) Tick += 256;
      Tick = std::min<uint32_t>(Tick, 0xFFFF);
    }
    Envelope.Ticks[I] = uint16_t(Tick);
    Envelope.Values[I] = Points[4 * I + 2];
    Previous = Tick;
  }
  // The file has 12 points; a larger count would play points it never stored.
  Envelope.Count = std::min<uint16_t>(Count, XIEnvelopePoints);
  Envelope.LoopStart = LoopStart;
  Envelope.LoopEnd = LoopEnd;
  Envelope.SustainStart = Sustain;
  Envelope.SustainEnd = Sustain;
  Envelope.Enabled = (Type & XIEnvelopeOn) != 0;
  Envelope.SustainLoop = (Type & XIEnvelopeSustain) != 0;
  Envelope.Loop = (Type & XIEnvelopeLoop) != 0;
  if (Envelope.Count == 0) Envelope.Enabled = false;
  if (Sustain > XIEnvelopePoints) Envelope.SustainLoop = false;
  if (LoopStart >= LoopEnd) Envelope.Loop = false;
}

// A sample of an XI file: its slot and where and how its data is stored.
struct TXISample {
  int32_t Slot = 0;
  int64_t Offset = 0;
  bool ADPCM = false;
};

// The fields of one 40-byte XI sample header, Block being the instrument block
// for the vibrato settings the samples share. Length and loops stay in bytes.
void ReadXISampleHeader(const uint8_t* S, const uint8_t* Block, TEngineSample& Sample) {
  const uint32_t Length = std::min(Get32(S), XIMaxSampleBytes);
  const uint32_t LoopStart = Get32(S + 4);
  const uint64_t LoopEnd = std::min<uint64_t>(uint64_t(LoopStart) + Get32(S + 8), Length);
  uint8_t Type = S[14];
  if (LoopStart >= Length || LoopEnd == 0 || LoopStart >= LoopEnd) Type &= uint8_t(~XILoopBits);

  Sample.Clear();
  Sample.PanningActive = true;
  Sample.GlobalVolume = 64;
  Sample.Name = FieldText(S + 18, 22);
  Sample.Length = Length;
  Sample.LoopStart = LoopStart;
  Sample.LoopEnd = uint32_t(LoopEnd);
  Sample.Volume = uint16_t(std::min<uint32_t>(4u * S[12], 256));
  Sample.FineTune = int8_t(S[13]);
  Sample.RelativeNote = int8_t(S[16]);
  Sample.Panning = S[15];
  Sample.VibratoType = Block[202];
  Sample.VibratoSpeed = Block[205];
  Sample.VibratoDepth = Block[204];
  Sample.VibratoRate = Block[203];
  Sample.Bits = (Type & XI16Bit) ? 16 : 8;
  Sample.Channels = (Type & XIStereo) ? 2 : 1;
  Sample.Loop = (Type & XILoopBits) != 0;
  Sample.LoopPingPong = (Type & XIPingPong) != 0;
  Sample.RelativeNoteToSpeed();
}

// Decodes an XI sample's data from the stream's position; Length and the
// loops turn from bytes into frames.
void ReadXISampleData(TEngineSample& Sample, TQuvaStream& Stream, bool ADPCM) {
  const uint32_t Bytes = Sample.Length;
  if (ADPCM) {
    const int64_t Left = int64_t(Stream.GetSize()) - Stream.GetPosition();
    const uint64_t Count = Left > ADPCMTableSize ? std::min<uint64_t>(Bytes, 2 * uint64_t(Left - ADPCMTableSize)) : 0;
    Sample.ReadADPCM4(Stream, uint32_t(Count), true, false);
    Sample.Length = uint32_t(Count);
  } else {
    const bool Wide = Sample.Bits == 16, Stereo = Sample.Channels == 2;
    const auto Form = Wide ? TEngineSample::fdfDelta16 : TEngineSample::fdfDelta8;
    const uint32_t Count = Sample.ReadFileData(Stream, Bytes, Form, true, Stereo);
    const uint32_t FrameBytes = (Wide ? 2u : 1u) * (Stereo ? 2u : 1u);
    Sample.Length = Count / FrameBytes;
    Sample.LoopStart /= FrameBytes;
    Sample.LoopEnd /= FrameBytes;
  }
  Sample.Prepare(true);
}

} // namespace

bool TEngineInstrument::LoadXI(TEngineTrack& Song, TQuvaStream& Stream, int32_t StartSlot) {
  uint8_t Header[XIHeaderSize];
  if (!ReadAt(Stream, 0, Header, XIHeaderSize) || std::memcmp(Header, XIMagic, XIMagicSize) != 0) return false;
  // Version 0x102 puts the block right after the header; others move it.
  const int64_t BlockStart = XIHeaderSize + int64_t(Get16(Header + 64)) - XIStandardVersion;
  uint8_t Block[XIBlockSize];
  if (!ReadAt(Stream, BlockStart, Block, XIBlockSize)) return false;

  Clear();
  FileName.clear();
  Name = FieldText(Header + 21, 22);
  NewNoteAction = 0;
  DuplicateCheckType = 0;
  DuplicateCheckAction = 0;
  FilterCutoff = 0;
  FilterResonance = 0;
  Panning = 255;
  PanningEnvelope.PitchPanCenter = 60;
  FadeOut = Get16(Block + 206);
  ReadXIEnvelope(Block + 96, Block[192], Block[194], Block[195], Block[196], Block[200], VolumeEnvelope);
  ReadXIEnvelope(Block + 144, Block[193], Block[197], Block[198], Block[199], Block[201], PanningEnvelope);

  // All sample headers come first, then the data of each in the same order.
  const int32_t FileSamples = std::min<int32_t>(Get16(Block + 230), MaxFileSamples);
  std::vector<TXISample> Samples(static_cast<size_t>(FileSamples));
  int64_t Position = BlockStart + XIBlockSize;
  int64_t DataOffset = Position + int64_t(FileSamples) * XISampleHeaderSize;
  for (TXISample& Entry : Samples) {
    uint8_t S[XISampleHeaderSize];
    if (!ReadAt(Stream, Position, S, XISampleHeaderSize)) {
      Clear();
      return false;
    }
    Position += XISampleHeaderSize;
    const uint32_t Bytes = Get32(S);
    Entry.ADPCM = S[17] == XIADPCMMark && (S[14] & (XI16Bit | XIStereo)) == 0;
    Entry.Offset = DataOffset;
    // ADPCM data is its delta table and a nibble per value, not a byte.
    DataOffset += Entry.ADPCM ? ADPCMTableSize + (int64_t(Bytes) + 1) / 2 : int64_t(Bytes);
    Entry.Slot = TakeSampleSlot(Song, StartSlot);
    if (Entry.Slot == 0) continue;
    TEngineSample& Sample = *Song.Samples[Entry.Slot];
    ReadXISampleHeader(S, Block, Sample);
    // An empty sample keeps no slot: the slot stays free for the next one, and
    // the keys of this one must not play that.
    if (Sample.IsEmpty()) Entry.Slot = 0;
  }

  for (const TXISample& Entry : Samples) {
    if (Entry.Slot == 0) continue;
    if (Stream.GetPosition() != Entry.Offset) Stream.Seek(int32_t(std::min<int64_t>(Entry.Offset, Stream.GetSize())));
    ReadXISampleData(*Song.Samples[Entry.Slot], Stream, Entry.ADPCM);
  }

  for (int32_t K = 0; K < XIKeys; ++K) {
    const uint8_t FileSample = Block[K];
    NoteMap.Samples[K + 12] = FileSample < Samples.size() ? uint16_t(Samples[FileSample].Slot) : 0;
  }
  return true;
}

bool TEngineInstrument::LoadITI(TEngineTrack& Song, TQuvaStream& Stream, int32_t StartSlot) {
  uint8_t Header[ITIHeaderSize];
  if (!ReadAt(Stream, 0, Header, ITIHeaderSize) || std::memcmp(Header, "IMPI", 4) != 0) return false;

  Clear();
  // The song's plugin flag is a module's business: the result is not used.
  EngineFormatIT::ReadInstrumentHeader(Header, false, *this);
  Name = FieldText(Header + 0x20, 26);
  FileName = FieldText(Header + 4, 12);
  MIDIBank = uint16_t((Header[0x3E] & 0x7F) | ((Header[0x3F] & 0x7F) << 7) | ((Header[0x3E] & 0x80) ? 0x4000 : 0) |
                      ((Header[0x3F] & 0x80) ? 0x8000 : 0));

  // File sample n (from 1) went to slot Slots[n]; 0 for none.
  std::array<uint16_t, 256> Slots{};
  const int32_t FileSamples = Header[0x1E];
  int64_t Position = ITIHeaderSize;
  for (int32_t N = 1; N <= FileSamples; ++N) {
    uint8_t S[ITISampleHeaderSize];
    if (!ReadAt(Stream, Position, S, ITISampleHeaderSize)) {
      Clear();
      return false;
    }
    Position += ITISampleHeaderSize;
    const int32_t Slot = TakeSampleSlot(Song, StartSlot);
    if (Slot == 0) break;
    if (std::memcmp(S, "IMPS", 4) != 0) {
      Clear();
      return false;
    }
    TEngineSample& Sample = *Song.Samples[Slot];
    Sample.ReadITSampleFile(S, Stream);
    // An empty sample leaves its slot to the next one; its keys play nothing.
    Slots[N] = Sample.IsEmpty() ? 0 : uint16_t(Slot);
  }

  for (int32_t K = 0; K < PlayableKeys; ++K) NoteMap.Samples[K] = Slots[std::min<uint16_t>(NoteMap.Samples[K], 255)];
  return true;
}

bool TEngineInstrument::LoadFromStream(TEngineTrack& Song, TQuvaStream& Stream, int32_t StartSlot) {
  Clear();
  bool Loaded = false;
  try {
    Loaded = LoadXI(Song, Stream, StartSlot) || LoadITI(Song, Stream, StartSlot) || LoadOXVI(Song, Stream, StartSlot);
  } catch (const std::bad_alloc&) {
    Loaded = false;
  }
  if (!Loaded) Clear();
  return Loaded;
}
