// Impulse Tracker compressed sample data: the block decoder and the width-choosing encoder that checks itself.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/QuvaByteCursor.h"
#include "foundation/QuvaStream.h"
#include "song/EngineSample.h"

namespace {

// What differs between 8-bit and 16-bit data.
struct TITForm {
  bool Is16;
  uint32_t ValuesPerBlock; // values of one channel in one block
  int32_t MaxWidth;        // width at the start of a block and the widest width
  int32_t ChangeBits;      // bits of a width-change code at widths 1..6
  uint32_t WindowOffset;   // change codes at widths 7..MaxWidth-1 lie in top-offset .. top+offset-1

  static TITForm For(bool Is16Bit) {
    return Is16Bit ? TITForm{true, 0x4000, 17, 4, 8} : TITForm{false, 0x8000, 9, 3, 4};
  }
  uint32_t BytesPerValue() const { return Is16 ? 2 : 1; }
};

constexpr uint32_t WorkBufferSize = 0x10000;   // room for the largest block length
constexpr uint32_t EncodeBufferSize = 65537;   // bit buffer of one block while encoding
constexpr uint32_t MaxBlockLength = 0xFFFF;    // what the 16-bit length field can say

// Reads up to Count bytes from the stream's position; the number that arrived.
uint32_t ReadBytes(TQuvaStream& Stream, uint8_t* Buffer, uint32_t Count) {
  return uint32_t(TQuvaByteCursor(Stream, Stream.GetPosition(), Count).ReadSome(Buffer, Count));
}

// Bits of one block, least significant bit of each byte first; bits past the
// block's end read as 0.
class TBitReader {
public:
  TBitReader(const uint8_t* Buffer, uint32_t Bytes)
      : Buffer(Buffer), TotalBits(uint64_t(Bytes) * 8), WholeWindows(Bytes >= 4 ? uint64_t(Bytes - 3) * 8 : 0) {}

  bool Exhausted() const { return Position >= TotalBits; }

  // Count 1..24.
  uint32_t Read(int32_t Count) {
    if (Position < WholeWindows) {
      // The four bytes from the one holding the next bit all lie in the block.
      const uint8_t* At = Buffer + (Position >> 3);
      const uint32_t Window = uint32_t(At[0]) | uint32_t(At[1]) << 8 | uint32_t(At[2]) << 16 | uint32_t(At[3]) << 24;
      const uint32_t Value = (Window >> (Position & 7)) & ((1u << Count) - 1);
      Position += uint64_t(Count);
      return Value;
    }
    uint32_t Value = 0;
    int32_t Got = 0;
    while (Got < Count) {
      const uint32_t Bit = uint32_t(Position & 7);
      const int32_t Take = std::min<int32_t>(Count - Got, int32_t(8 - Bit));
      const uint32_t Byte = Position < TotalBits ? Buffer[Position >> 3] : 0;
      Value |= ((Byte >> Bit) & ((1u << Take) - 1)) << Got;
      Got += Take;
      Position += uint64_t(Take);
    }
    return Value;
  }

private:
  const uint8_t* Buffer;
  uint64_t TotalBits;
  uint64_t WholeWindows; // bit positions below this have four bytes of the block from their byte on
  uint64_t Position = 0;
};

// Incomplete: a block is damaged; Cut: the stream ended before the values did.
enum class TITDecodeResult { Complete, Incomplete, Cut };

// Decodes Channels x PerChannel values into Out (bytes per value of the form,
// channels interleaved). Every value not decoded keeps what Out held. Complete
// only when every value came out of a sound stream. Work holds a block; it
// grows to the largest block length when a block needs more.
TITDecodeResult DecodeITBlocks(TQuvaStream& Stream, const TITForm& Form, bool IT215, uint32_t Channels,
                               uint64_t PerChannel, uint8_t* Out, std::vector<uint8_t>& Work) {
  const uint32_t BytesPerValue = Form.BytesPerValue();
  TITDecodeResult Result = TITDecodeResult::Complete;
  for (uint32_t Channel = 0; Channel < Channels; ++Channel) {
    uint64_t Left = PerChannel;
    uint8_t* Target = Out + uint64_t(Channel) * BytesPerValue;
    const uint64_t Step = uint64_t(Channels) * BytesPerValue;
    while (Left > 0) {
      // A stream without further blocks ends this channel only: the other
      // channel may still have its own.
      if (Stream.GetPosition() >= Stream.GetSize()) {
        Result = TITDecodeResult::Cut;
        break;
      }
      uint8_t Header[2];
      if (ReadBytes(Stream, Header, 2) < 2) return TITDecodeResult::Cut;
      const uint32_t BlockLength = QuvaBytes::GetLE16(Header);
      if (BlockLength == 0) return TITDecodeResult::Incomplete;
      if (BlockLength > Work.size()) Work.resize(WorkBufferSize);
      if (ReadBytes(Stream, Work.data(), BlockLength) < BlockLength) return TITDecodeResult::Cut;

      TBitReader Bits(Work.data(), BlockLength);
      int32_t Width = Form.MaxWidth;
      uint32_t D1 = 0, D2 = 0; // the integrators; only their low 8 or 16 bits matter
      uint64_t InBlock = std::min<uint64_t>(Form.ValuesPerBlock, Left);
      while (InBlock > 0) {
        if (Width < 1 || Width > Form.MaxWidth || Bits.Exhausted()) return TITDecodeResult::Incomplete;
        uint32_t V = Bits.Read(Width);
        const uint32_t Top = 1u << (Width - 1);
        if (Width <= 6) {
          if (V == Top) {
            int32_t NewWidth = int32_t(Bits.Read(Form.ChangeBits)) + 1;
            Width = NewWidth >= Width ? NewWidth + 1 : NewWidth;
            continue;
          }
        } else if (Width < Form.MaxWidth) {
          if (V >= Top - Form.WindowOffset && V < Top + Form.WindowOffset) {
            int32_t NewWidth = int32_t(V - (Top - Form.WindowOffset)) + 1;
            Width = NewWidth >= Width ? NewWidth + 1 : NewWidth;
            continue;
          }
        } else if (V & Top) {
          Width = int32_t(V & ~Top) + 1;
          continue;
        }
        if (Width < Form.MaxWidth && (V & Top)) V -= 1u << Width; // negative, modulo 2^32
        D1 += V;
        D2 += D1;
        const uint32_t Value = IT215 ? D2 : D1;
        Target[0] = uint8_t(Value);
        if (Form.Is16) Target[1] = uint8_t(Value >> 8);
        Target += Step;
        --InBlock;
        --Left;
      }
    }
  }
  return Result;
}

// ---------------------------------------------------------------------------
// Encoder.

// Values that fit width w + 1 lie in [Lower[w], Upper[w]]; the narrower ranges
// at widths 7 and up leave room for the width-change codes.
constexpr int32_t Lower8[9] = {0, -1, -3, -7, -15, -31, -60, -124, -128};
constexpr int32_t Upper8[9] = {0, 1, 3, 7, 15, 31, 59, 123, 127};
constexpr int32_t Lower16[17] = {0,    -1,    -3,    -7,    -15,   -31,    -56,    -120,  -248,
                                 -504, -1016, -2040, -4088, -8184, -16376, -32760, -32768};
constexpr int32_t Upper16[17] = {0,   1,    3,    7,    15,   31,    55,    119,  247,
                                 503, 1015, 2039, 4087, 8183, 16375, 32759, 32767};
// Bits spent on a change to width w (index w - 1).
constexpr int32_t ChangeCost[17] = {4, 5, 6, 7, 8, 9, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};

// For every value of the form (indexed by its low 8 or 16 bits), the smallest
// W whose bounds hold it: the bounds widen with W, so a value fits every W
// from that one on.
const uint8_t* NeededWidths(const TITForm& Form) {
  static const auto Make = [](const int32_t* Lower, const int32_t* Upper, int32_t MaxWidth, int32_t Bits) {
    std::vector<uint8_t> Table(size_t(1) << Bits);
    for (uint32_t Raw = 0; Raw < Table.size(); ++Raw) {
      const int32_t Value = Bits == 16 ? int16_t(uint16_t(Raw)) : int8_t(uint8_t(Raw));
      int32_t W = 0;
      while (W < MaxWidth && (Value < Lower[W] || Value > Upper[W])) ++W;
      Table[Raw] = uint8_t(W);
    }
    return Table;
  };
  static const std::vector<uint8_t> Table8 = Make(Lower8, Upper8, 9, 8);
  static const std::vector<uint8_t> Table16 = Make(Lower16, Upper16, 17, 16);
  return Form.Is16 ? Table16.data() : Table8.data();
}

// Chooses the width of every value of one block by comparing, range by range,
// what keeping a narrower width costs against staying at the wider one.
class TWidthChooser {
public:
  TWidthChooser(const TITForm& Form, const std::vector<int32_t>& Values, std::vector<uint8_t>& Widths,
                uint64_t BlockEnd)
      : Form(Form), Values(Values), Widths(Widths), BlockEnd(BlockEnd) {}

  void Run() {
    std::fill(Widths.begin(), Widths.begin() + int64_t(BlockEnd), uint8_t(Form.MaxWidth));
    // The bounds widen with W, so a value fits every W from the first it fits:
    // that one W per value is all the ranges below need to know.
    Need.resize(BlockEnd);
    const uint8_t* Needed = NeededWidths(Form);
    const uint32_t Mask = Form.Is16 ? 0xFFFFu : 0xFFu;
    uint8_t MaxNeed = 0;
    for (uint64_t I = 0; I < BlockEnd; ++I) {
      Need[I] = Needed[uint32_t(Values[I]) & Mask];
      MaxNeed = std::max(MaxNeed, Need[I]);
    }
    Squish(Form.MaxWidth, Form.MaxWidth, Form.MaxWidth, Form.MaxWidth - 2, 0, BlockEnd, MaxNeed);
  }

private:
  int64_t Cost(int32_t Width) const {
    return ChangeCost[Width - 1] + (Form.Is16 && Width <= 6 ? 1 : 0);
  }
  bool Fits(uint64_t I, int32_t W) const { return Need[I] <= W; }

  // S: the width the range has now; L, R: the widths to its left and right;
  // W: values inside the bounds of W fit width W + 1. Depth at most MaxWidth - 1.
  // MaxNeed: the largest Need in the range; where W holds it, the range is
  // one run without a look at its values.
  void Squish(int32_t S, int32_t L, int32_t R, int32_t W, uint64_t Offset, uint64_t Length, uint8_t MaxNeed) {
    const uint64_t End = Offset + Length;
    if (W < 0) {
      std::fill(Widths.begin() + int64_t(Offset), Widths.begin() + int64_t(End), uint8_t(S));
      return;
    }
    uint64_t I = Offset;
    while (I < End) {
      uint64_t J = End;
      uint8_t RunNeed = MaxNeed;
      if (MaxNeed > W) {
        if (!Fits(I, W)) {
          Widths[I++] = uint8_t(S);
          continue;
        }
        RunNeed = 0;
        for (J = I; J < End && Fits(J, W); ++J) RunNeed = std::max(RunNeed, Need[J]);
      }
      const int64_t Run = int64_t(J - I);
      const int32_t XL = I == Offset ? L : S;
      const int32_t XR = J == End ? R : S;
      int64_t Keep, Level;
      if (J == BlockEnd) {
        Keep = Run * (W + 1) + Cost(XL);
        Level = Run * S + (XL != S ? Cost(XL) : 0);
      } else {
        Keep = Run * (W + 1) + Cost(XL) + Cost(W + 1);
        Level = Run * S + Cost(S) + (XL != S ? Cost(XL) : 0) - (XR == S ? Cost(S) : 0);
      }
      Squish(Level < Keep ? S : W + 1, XL, XR, W - 1, I, uint64_t(Run), RunNeed);
      I = J;
    }
  }

  const TITForm& Form;
  const std::vector<int32_t>& Values;
  std::vector<uint8_t>& Widths;
  uint64_t BlockEnd;
  std::vector<uint8_t> Need; // per value, the smallest W whose bounds hold it
};

// Packs values least significant bit first into a fixed buffer; Overflow once
// the buffer is full.
class TBitWriter {
public:
  explicit TBitWriter(std::vector<uint8_t>& Buffer) : Buffer(Buffer) {}

  void Put(uint32_t Value, int32_t Count) {
    if ((Position + uint64_t(Count) + 7) / 8 > Buffer.size()) {
      Overflow = true;
      return;
    }
    Pending |= uint64_t(Value & ((1u << Count) - 1)) << PendingBits;
    PendingBits += Count;
    Position += uint64_t(Count);
    while (PendingBits >= 8) {
      Buffer[Flushed++] = uint8_t(Pending);
      Pending >>= 8;
      PendingBits -= 8;
    }
  }
  // Writes out the last partial byte; the byte count of the block.
  uint64_t Finish() {
    if (PendingBits > 0) Buffer[Flushed++] = uint8_t(Pending);
    Pending = 0;
    PendingBits = 0;
    return Flushed;
  }

  bool Overflow = false;

private:
  std::vector<uint8_t>& Buffer;
  uint64_t Position = 0; // bits put
  uint64_t Flushed = 0;  // whole bytes stored
  uint64_t Pending = 0;  // bits not yet stored, lowest first
  int32_t PendingBits = 0;
};

int32_t SampleValue(const uint8_t* Data, uint64_t Index, bool Is16) {
  if (Is16) return int16_t(QuvaBytes::GetLE16(Data + 2 * Index));
  return int8_t(Data[Index]);
}

int32_t WrapSigned(int32_t Value, bool Is16) { return Is16 ? int16_t(uint16_t(Value)) : int8_t(uint8_t(Value)); }

// Writes one block's bit stream with its length in front; false when it cannot
// be expressed or written.
bool EncodeBlock(TQuvaStream& Stream, const TITForm& Form, const std::vector<int32_t>& Values,
                 std::vector<uint8_t>& Widths, uint64_t Count, std::vector<uint8_t>& BitBuffer) {
  TWidthChooser(Form, Values, Widths, Count).Run();
  TBitWriter Out(BitBuffer);
  int32_t Current = Form.MaxWidth;
  for (uint64_t I = 0; I < Count; ++I) {
    const int32_t Next = Widths[I];
    if (Next < 1 || Next > Form.MaxWidth) return false;
    if (Next != Current) {
      const uint32_t Top = 1u << (Current - 1);
      const uint32_t Code = uint32_t(Next > Current ? Next - 2 : Next - 1);
      if (Current <= 6) {
        Out.Put(Top, Current);
        Out.Put(Code, Form.ChangeBits);
      } else if (Current < Form.MaxWidth) {
        Out.Put(Code + Top - Form.WindowOffset, Current);
      } else {
        Out.Put(uint32_t(Next - 1) + Top, Current);
      }
      Current = Next;
    }
    // At the widest width the top bit announces a change, so a value is
    // stored as its plain 8 or 16 bits below it.
    const int32_t ValueBits = Current == Form.MaxWidth ? Current - 1 : Current;
    Out.Put(uint32_t(Values[I]) & ((1u << ValueBits) - 1), Current);
  }
  const uint64_t Bytes = Out.Finish();
  if (Out.Overflow || Bytes > MaxBlockLength) return false;
  const int32_t Length = int32_t(Bytes);
  return Stream.WriteWord(uint16_t(Length)) == 2 && Stream.Write(BitBuffer.data(), Length) == Length;
}

bool CompressAndVerify(const TEngineSample& Sample, TQuvaStream& Stream, bool IT215) {
  if ((Sample.Bits != 8 && Sample.Bits != 16) || (Sample.Channels != 1 && Sample.Channels != 2) || !Sample.Data)
    return false;
  const TITForm Form = TITForm::For(Sample.Bits == 16);
  const uint64_t Channels = Sample.Channels;
  const uint64_t Frames = Sample.Length;
  const uint64_t RawSize = Frames * Channels * Form.BytesPerValue();
  if (RawSize > Sample.DataSize) return false; // the sample does not hold what Length says

  const int32_t Start = Stream.GetPosition();
  // Room for the longest block of this sample, not of every sample: a value
  // takes at most two codes of MaxWidth bits (a width change and itself), so
  // a smaller bit buffer overflows exactly when the full one would.
  const uint64_t BlockValues = std::min<uint64_t>(Form.ValuesPerBlock, Frames);
  std::vector<int32_t> Values(BlockValues);
  std::vector<uint8_t> Widths(BlockValues);
  std::vector<uint8_t> BitBuffer(std::min<uint64_t>(EncodeBufferSize, (BlockValues * 2 * Form.MaxWidth + 7) / 8 + 1));
  const int32_t Passes = IT215 ? 2 : 1;
  for (uint64_t Channel = 0; Channel < Channels; ++Channel) {
    for (uint64_t First = 0; First < Frames; First += Form.ValuesPerBlock) {
      const uint64_t Count = std::min<uint64_t>(Form.ValuesPerBlock, Frames - First);
      for (uint64_t I = 0; I < Count; ++I)
        Values[I] = SampleValue(Sample.Data.get(), (First + I) * Channels + Channel, Form.Is16);
      for (int32_t Pass = 0; Pass < Passes; ++Pass) {
        int32_t Previous = 0;
        for (uint64_t I = 0; I < Count; ++I) {
          const int32_t Value = Values[I];
          Values[I] = WrapSigned(Value - Previous, Form.Is16);
          Previous = Value;
        }
      }
      if (!EncodeBlock(Stream, Form, Values, Widths, Count, BitBuffer)) return false;
    }
  }
  const int64_t Written = int64_t(Stream.GetPosition()) - Start;

  // Decode what was written, as a reader will, and demand the very same data.
  std::vector<uint8_t> Decoded(RawSize);
  std::vector<uint8_t> Work(BitBuffer.size());
  if (Stream.Seek(Start) != Start) return false;
  if (DecodeITBlocks(Stream, Form, IT215, uint32_t(Channels), Frames, Decoded.data(), Work) !=
      TITDecodeResult::Complete)
    return false;
  if (RawSize > 0 && std::memcmp(Decoded.data(), Sample.Data.get(), RawSize) != 0) return false;
  return uint64_t(Written) < RawSize; // otherwise compression does not pay
}

} // namespace

void TEngineSample::ReadITCompressed(TQuvaStream& Stream, uint32_t Count, bool IT215, bool Stereo, bool Is16Bit) {
  Bits = Is16Bit ? 16 : 8;
  Channels = Stereo ? 2 : 1;
  std::vector<uint8_t> Work;
  const uint8_t* Before = Data.get();
  const uint64_t BeforeSize = DataSize;
  bool Ready = SetDataSize(Count);
  if (Ready) {
    try {
      // A block is never longer than the bytes left to read (a longer one
      // fails): the block buffer grows only when a block needs it.
      Work.resize(std::min<uint64_t>(WorkBufferSize, uint64_t(std::max(Stream.GetSize() - Stream.GetPosition(), 0))));
    } catch (const std::bad_alloc&) {
      ShortOfMemory = true;
      Ready = false;
    }
  }
  if (!Ready) SetDataSize(0);
  if (Data) {
    // A new buffer is zero but for what it took over from the one before.
    const bool Fresh = Ready && Data.get() != Before;
    std::memset(Data.get(), 0, Fresh ? std::min<uint64_t>(BeforeSize, DataSize) : uint64_t(DataSize) + 16);
  }
  if (!Ready) throw std::bad_alloc(); // the sample empty, ShortOfMemory
  const TITForm Form = TITForm::For(Is16Bit);
  const uint64_t PerChannel = uint64_t(Count) / Form.BytesPerValue() / Channels;
  if (DecodeITBlocks(Stream, Form, IT215, Channels, PerChannel, Data.get(), Work) == TITDecodeResult::Cut)
    ShortOfData = true;
}

bool TEngineSample::SaveITCompressed(const TEngineSample& Sample, TQuvaStream& Stream, bool IT215) {
  bool Result;
  try {
    Result = CompressAndVerify(Sample, Stream, IT215);
  } catch (const std::bad_alloc&) {
    Result = false;
  }
  Stream.Seek(0);
  return Result;
}
