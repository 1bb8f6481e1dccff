// Decoders of the plain stored forms of sample data: signed/unsigned PCM, delta, relative-delta stereo and 4-bit ADPCM.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/QuvaByteCursor.h"
#include "foundation/QuvaStream.h"
#include "foundation/StopCheck.h"
#include "song/EngineSample.h"

namespace {

// Reads up to Count bytes from the stream's position; the result is the number
// of bytes that arrived.
uint64_t ReadBytes(TQuvaStream& Stream, uint8_t* Buffer, uint64_t Count) {
  return uint64_t(TQuvaByteCursor(Stream, Stream.GetPosition(), int64_t(Count)).ReadSome(Buffer, int64_t(Count)));
}

// Sets the format and a data block of Count bytes, all zero: whatever a short
// stream leaves unread must be silence, never the sample's earlier contents.
// Throws std::bad_alloc (with an empty sample, ShortOfMemory) when the memory
// cannot be had.
void StartData(TEngineSample& Sample, uint8_t Bits, bool Stereo, uint32_t Count) {
  Sample.Bits = Bits;
  Sample.Channels = Stereo ? 2 : 1;
  const uint8_t* OldBlock = Sample.Data.get();
  const uint64_t CarriedOver = std::min(Sample.DataSize, Count);
  if (!Sample.SetDataSize(Count)) {
    Sample.SetDataSize(0);
    if (Sample.Data) std::memset(Sample.Data.get(), 0, uint64_t(Sample.DataSize) + 16);
    throw std::bad_alloc();
  }
  // A new block is zero but for the old data it took over; a kept block is cleared
  // whole. The rest of a new block stays untouched until the data is read into it.
  std::memset(Sample.Data.get(), 0, Sample.Data.get() == OldBlock ? uint64_t(Count) + 16 : CarriedOver);
}

// Reads Count raw bytes into the data; a value the stream cut in half is
// cleared, so the data ends in whole values followed by zeros. The result is
// the number of whole values read.
uint64_t ReadRaw(TEngineSample& Sample, TQuvaStream& Stream, uint32_t Count, uint32_t BytesPerValue) {
  uint64_t Got = ReadBytes(Stream, Sample.Data.get(), Count);
  if (Got < Count) {
    Sample.ShortOfData = true;
    const uint64_t Whole = Got - Got % BytesPerValue;
    std::memset(Sample.Data.get() + Whole, 0, Got - Whole);
    Got = Whole;
  }
  return Got / BytesPerValue;
}

using QuvaBytes::GetLE16;
using QuvaBytes::PutLE16;

// Runs Work (From, To) over the values 0 .. Count - 1 of ValueBytes bytes each, in
// blocks of StopCheck::BlockBytes, asking Stop (the read stream's stop check) before
// each block. False when the load was stopped: Sample is then short of data.
template <class TWork>
bool InBlocks(StopCheck::TCheck* Stop, TEngineSample& Sample, uint64_t Count, uint64_t ValueBytes, TWork Work) {
  const uint64_t Step = uint64_t(StopCheck::BlockBytes) / ValueBytes;
  for (uint64_t From = 0; From < Count; From += Step) {
    const uint64_t To = std::min(Count, From + Step);
    if (!StopCheck::GoOn(Stop, StopCheck::TStage::Decode, int64_t((To - From) * ValueBytes))) {
      Sample.ShortOfData = true;
      return false;
    }
    Work(From, To);
  }
  return true;
}

// Replaces Count deltas from First on by their running sum from 0 (modulo 256); false
// when the load was stopped first.
bool Integrate8(StopCheck::TCheck* Stop, TEngineSample& Sample, uint8_t* First, uint64_t Count) {
  uint8_t Sum = 0;
  return InBlocks(Stop, Sample, Count, 1, [&](uint64_t From, uint64_t To) {
    for (uint64_t I = From; I < To; ++I) {
      Sum = uint8_t(Sum + First[I]);
      First[I] = Sum;
    }
  });
}

// The same for little-endian 16-bit values (modulo 65536).
bool Integrate16(StopCheck::TCheck* Stop, TEngineSample& Sample, uint8_t* First, uint64_t Count) {
  uint16_t Sum = 0;
  return InBlocks(Stop, Sample, Count, 2, [&](uint64_t From, uint64_t To) {
    for (uint64_t I = From; I < To; ++I) {
      Sum = uint16_t(Sum + GetLE16(First + 2 * I));
      PutLE16(First + 2 * I, Sum);
    }
  });
}

// Values of block B (starting at value Half) that arrived, given the whole
// values read in total.
uint64_t SecondBlockRead(uint64_t ValuesRead, uint64_t Half) {
  return ValuesRead > Half ? std::min(ValuesRead - Half, Half) : 0;
}

} // namespace

void TEngineSample::ReadPCM8(TQuvaStream& Stream, uint32_t Count, bool Signed, bool Stereo) {
  StartData(*this, 8, Stereo, Count);
  const uint64_t Values = ReadRaw(*this, Stream, Count, 1);
  // Unsigned silence is 128; only what was read is moved, the zero tail is
  // already signed silence.
  uint8_t* P = Data.get();
  if (!Signed && !InBlocks(Stream.Stop, *this, Values, 1, [P](uint64_t From, uint64_t To) {
        for (uint64_t I = From; I < To; ++I) P[I] ^= 0x80;
      }))
    return;
  Deinterleave(Stream.Stop);
}

void TEngineSample::ReadPCM16(TQuvaStream& Stream, uint32_t Count, bool Signed, bool Stereo) {
  StartData(*this, 16, Stereo, Count);
  const uint64_t Values = ReadRaw(*this, Stream, Count, 2);
  uint8_t* P = Data.get();
  if (!Signed && !InBlocks(Stream.Stop, *this, Values, 2, [P](uint64_t From, uint64_t To) {
        for (uint64_t I = From; I < To; ++I) P[2 * I + 1] ^= 0x80; // minus 0x8000
      }))
    return;
  Deinterleave(Stream.Stop);
}

void TEngineSample::ReadDelta8(TQuvaStream& Stream, uint32_t Count, bool Stereo) {
  StartData(*this, 8, Stereo, Count);
  const uint64_t Values = ReadRaw(*this, Stream, Count, 1);
  if (!Stereo) {
    Integrate8(Stream.Stop, *this, Data.get(), Values);
    return;
  }
  const uint64_t Half = Count / 2;
  if (!Integrate8(Stream.Stop, *this, Data.get(), std::min(Values, Half)) ||
      !Integrate8(Stream.Stop, *this, Data.get() + Half, SecondBlockRead(Values, Half)))
    return;
  Deinterleave(Stream.Stop);
}

void TEngineSample::ReadDelta16(TQuvaStream& Stream, uint32_t Count, bool Stereo) {
  StartData(*this, 16, Stereo, Count);
  const uint64_t Values = ReadRaw(*this, Stream, Count, 2);
  if (!Stereo) {
    Integrate16(Stream.Stop, *this, Data.get(), Values);
    return;
  }
  const uint64_t Half = Count / 4;
  if (!Integrate16(Stream.Stop, *this, Data.get(), std::min(Values, Half)) ||
      !Integrate16(Stream.Stop, *this, Data.get() + 2 * Half, SecondBlockRead(Values, Half)))
    return;
  Deinterleave(Stream.Stop);
}

void TEngineSample::ReadDelta8Mono(TQuvaStream& Stream, uint32_t Count) {
  ReadDelta8(Stream, Count, false);
}

void TEngineSample::ReadDelta16Mono(TQuvaStream& Stream, uint32_t Count) {
  ReadDelta16(Stream, Count, false);
}

void TEngineSample::ReadDelta8Relative(TQuvaStream& Stream, uint32_t Count) {
  StartData(*this, 8, true, Count);
  const uint64_t Values = ReadRaw(*this, Stream, Count, 1);
  const uint64_t Half = Count / 2;
  const uint64_t RightRead = SecondBlockRead(Values, Half);
  uint8_t* Left = Data.get();
  uint8_t* Right = Left + Half;
  if (!Integrate8(Stream.Stop, *this, Left, std::min(Values, Half)) ||
      !Integrate8(Stream.Stop, *this, Right, RightRead) ||
      !InBlocks(Stream.Stop, *this, RightRead, 1, [&](uint64_t From, uint64_t To) {
        for (uint64_t I = From; I < To; ++I) Right[I] = uint8_t(Right[I] + Left[I]);
      }))
    return;
  Deinterleave(Stream.Stop);
}

void TEngineSample::ReadDelta16Relative(TQuvaStream& Stream, uint32_t Count) {
  StartData(*this, 16, true, Count);
  const uint64_t Values = ReadRaw(*this, Stream, Count, 2);
  const uint64_t Half = Count / 4;
  const uint64_t RightRead = SecondBlockRead(Values, Half);
  uint8_t* Left = Data.get();
  uint8_t* Right = Left + 2 * Half;
  if (!Integrate16(Stream.Stop, *this, Left, std::min(Values, Half)) ||
      !Integrate16(Stream.Stop, *this, Right, RightRead) ||
      !InBlocks(Stream.Stop, *this, RightRead, 2, [&](uint64_t From, uint64_t To) {
        for (uint64_t I = From; I < To; ++I)
          PutLE16(Right + 2 * I, uint16_t(GetLE16(Right + 2 * I) + GetLE16(Left + 2 * I)));
      }))
    return;
  Deinterleave(Stream.Stop);
}

void TEngineSample::ReadADPCM4(TQuvaStream& Stream, uint32_t Count, bool Signed, bool Stereo) {
  StartData(*this, 8, Stereo, Count);
  uint8_t Table[16] = {};
  if (ReadBytes(Stream, Table, sizeof Table) < sizeof Table && Count > 0) ShortOfData = true;

  // Each byte gives two values, low nibble first; an odd Count writes one value
  // into the spare bytes after the data. The sum only runs over bytes that
  // arrived, so a cut stream ends in silence rather than a drifting sum.
  const uint64_t PackedBytes = (uint64_t(Count) + 1) / 2;
  uint8_t Chunk[4096];
  uint64_t Done = 0, Written = 0;
  uint8_t Sum = 0;
  while (Done < PackedBytes) {
    const uint64_t Wanted = std::min<uint64_t>(PackedBytes - Done, sizeof Chunk);
    const uint64_t Got = ReadBytes(Stream, Chunk, Wanted);
    for (uint64_t I = 0; I < Got; ++I) {
      Sum = uint8_t(Sum + Table[Chunk[I] & 0x0F]);
      Data[Written++] = Sum;
      Sum = uint8_t(Sum + Table[Chunk[I] >> 4]);
      Data[Written++] = Sum;
    }
    Done += Got;
    if (Got < Wanted) {
      ShortOfData = true;
      break;
    }
  }
  if (!Signed)
    for (uint64_t I = 0, End = std::min<uint64_t>(Written, Count); I < End; ++I) Data[I] ^= 0x80;
  Deinterleave(Stream.Stop);
}

void TEngineSample::Deinterleave(StopCheck::TCheck* Stop) {
  if (Channels != 2 || (Bits != 8 && Bits != 16) || !Data) return;
  const uint64_t BytesPerValue = Bits / 8;
  const uint64_t N = DataSize / (2 * BytesPerValue);
  if (N < 2) return; // one frame is the same in both layouts
  // The frames go into a fresh block that then takes the data's place. A stopped load
  // leaves the data as it was.
  TDataBlock Interleaved;
  try {
    Interleaved = NewDataBlock(uint64_t(DataSize) + 16);
  } catch (const std::bad_alloc&) {
    ShortOfMemory = true; // the data would play as the wrong frames
    throw;
  }
  const uint8_t* Left = Data.get();
  const uint8_t* Right = Left + N * BytesPerValue;
  uint8_t* Out = Interleaved.get();
  if (!InBlocks(Stop, *this, N, 2 * BytesPerValue, [&](uint64_t From, uint64_t To) {
        for (uint64_t I = From; I < To; ++I) {
          std::memcpy(Out + (2 * I) * BytesPerValue, Left + I * BytesPerValue, BytesPerValue);
          std::memcpy(Out + (2 * I + 1) * BytesPerValue, Right + I * BytesPerValue, BytesPerValue);
        }
      }))
    return;
  // A stray last byte stays; the 16 bytes after the data are zero, as in any block.
  const uint64_t Framed = 2 * N * BytesPerValue;
  std::memcpy(Out + Framed, Data.get() + Framed, DataSize - Framed);
  Data = std::move(Interleaved);
}

uint32_t TEngineSample::ReadFileData(TQuvaStream& Stream, uint64_t Bytes, TFileDataForm Form, bool Signed,
                                     bool Stereo) {
  const uint64_t ValueBytes = (Form == fdfPCM16 || Form == fdfDelta16) ? 2 : 1;
  auto Decode = [&](TQuvaStream& From, uint32_t Count) {
    switch (Form) {
      case fdfPCM8: ReadPCM8(From, Count, Signed, Stereo); break;
      case fdfPCM16: ReadPCM16(From, Count, Signed, Stereo); break;
      case fdfDelta8: ReadDelta8(From, Count, Stereo); break;
      case fdfDelta16: ReadDelta16(From, Count, Stereo); break;
    }
    return Count;
  };

  const int64_t Position = Stream.GetPosition();
  const int64_t Size = Stream.GetSize();
  const uint64_t Left = Position < Size ? uint64_t(Size - Position) : 0;
  if (Bytes <= Left) return Decode(Stream, uint32_t(Bytes));
  ShortOfData = true;
  if (!Stereo) return Decode(Stream, uint32_t(Left / ValueBytes * ValueBytes));

  // The right block begins where the file says, half-way through the data;
  // only frames whose right value arrived are kept, both blocks cut alike.
  const uint64_t Block = Bytes / (2 * ValueBytes) * ValueBytes;
  uint64_t Kept = 0;
  if (Left > Block) Kept = std::min((Left - Block) / ValueBytes, Block / ValueBytes) * ValueBytes;
  TQuvaStream Cut;
  Cut.Stop = Stream.Stop;
  if (Kept > 0) {
    Cut.CopyFrom(Stream, int32_t(Kept));
    Stream.Seek(int32_t(Position + int64_t(Block)));
    Cut.CopyFrom(Stream, int32_t(Kept));
    Cut.Seek(0);
  }
  return Decode(Cut, uint32_t(Cut.GetSize()));
}
