// Reading sound banks: finding the bank chunk (plain, inside RMID or XDLS), the DLS instrument and articulation chunks, and the SoundFont 2 preset, instrument and sample records.
#include "song/EngineSoundBank.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "foundation/EngineFunctions.h"
#include "foundation/QuvaByteCursor.h"
#include "song/formats/FormatBytes.h"

namespace {

// Turns a DLS or SoundFont 2 file into presets, regions, articulations and wave offsets.
// LoadFromStream copies the input into WavePool, and a TBankReader then walks the RIFF chunks of
// that copy. The bank kind found in the header steers the walk. DLS presets are filled during the
// walk, in file order, while SoundFont records are gathered first and joined into regions
// afterwards, because they refer to each other by index. Waves and articulations are numbered from
// one throughout, so that zero can mean none.
constexpr int32_t InfoTextLimit = 255;
constexpr uint32_t MaxWaveCount = 0x4000;
// The smallest DLS instrument a "colh" count can stand for: a "LIST" "ins "
// header with an "insh" chunk.
constexpr int64_t SmallestDLSInstrument = 12 + 8 + 12;

// Compares exactly four bytes, so Id needs four readable bytes and no terminator. Shorter names
// carry trailing spaces, as in "ins ".
bool Is(const uint8_t* Id, const char* Name) { return std::memcmp(Id, Name, 4) == 0; }

// A chunk header read inside a window: its id, declared size and body.
struct TChunk {
  // The id keeps its four raw bytes without a terminator, so it is compared with Is() and not used
  // as a C string.
  uint8_t Id[4] = {};
  uint32_t Size = 0;
  int64_t Start = 0; // stream position of the header
};

// Reads the next chunk header of Window into Chunk. With SkipPad a single
// zero byte before the header is passed over (the RIFF pad byte after a chunk
// of odd size). False when no whole header is left.
bool NextHeader(TQuvaByteCursor& Window, TChunk& Chunk, bool SkipPad) {
  if (SkipPad && Window.Left() > 0) {
    // Starts at 1 so that a failed read is not mistaken for a pad byte.
    uint8_t First = 1;
    Window.ReadAt(Window.Position(), &First, 1);
    if (First == 0) Window.Skip(1);
  }
  if (Window.Left() < 8) return false;
  // Taken before the id is read, since wave offsets and the start of an embedded bank are measured
  // from the header and not from the body.
  Chunk.Start = Window.StreamPosition();
  Window.Read(Chunk.Id, 4);
  Chunk.Size = Window.LE32();
  return true;
}

int16_t Signed16(uint16_t V) { return static_cast<int16_t>(V); }

// Time cents to 20 ms ticks, as the articulations keep their times.
uint16_t TimeToTicks(int32_t Milliseconds) {
  // The argument is already in milliseconds. The upper limit keeps the result at 1000 ticks or
  // less; 1990 ms gives 99 ticks, and anything below 20 ms gives 0.
  Milliseconds = std::clamp(Milliseconds, 0, 20000);
  return uint16_t(Milliseconds >= 20 ? Milliseconds / 20 : 0);
}

// SoundFont 2 records of the "pdta" list, kept while the presets are built.
struct TSF2LoaderInfo {
  // Generator is the index of the bag's first generator. The range has no stored length: it ends
  // where the next bag's range begins.
  struct TBag {
    uint16_t Generator = 0, Modulator = 0;
  };
  struct TGenerator {
    uint16_t Operator = 0, Amount = 0;
  };
  // The instrument's first bag. As with bags, the next record's index closes the range.
  struct TInstrument {
    uint16_t BagIndex = 0;
  };
  std::vector<TBag> PresetBags, InstrumentBags;
  std::vector<TGenerator> PresetGenerators, InstrumentGenerators;
  std::vector<TInstrument> Instruments;
};

class TBankReader {
public:
  // Stream is the bank's own WavePool, so the copy must be complete before Read() is called, and
  // the positions kept in the bank are positions in that copy.
  TBankReader(TEngineInstrumentBank& ABank) : Bank(ABank), Stream(ABank.WavePool) {}

  bool Read();

private:
  bool FindBankChunk(int64_t& Start, uint32_t& Size);
  void WalkTopLevel(TQuvaByteCursor& Body);
  void WalkList(TQuvaByteCursor& Body, const uint8_t* Type, int32_t Depth);
  void ReadColh(TQuvaByteCursor& Body);
  void ReadPtbl(TQuvaByteCursor& Body);
  void LocateWavesWithoutTable();

  // DLS instruments.
  void ParseInstrumentChunks(TQuvaByteCursor& Body, TEngineInstrumentBankPreset& Preset, int32_t Depth);
  void ParseInstrumentChunk(const TChunk& Chunk, TQuvaByteCursor& Body, TEngineInstrumentBankPreset& Preset,
                            int32_t Depth);
  void ReadArt1(TQuvaByteCursor& Body, TEngineInstrumentBankPreset& Preset);

  // SoundFont 2.
  void ParseSoundFontChunk(const TChunk& Chunk, TQuvaByteCursor& Body);
  void BuildSoundFontPresets();
  void BuildSoundFontPreset(TEngineInstrumentBankPreset& Preset);

  TEngineInstrumentBank& Bank;
  TQuvaStream& Stream;
  // The preset that the next "ins " list will fill. It moves on once per list, so presets keep the
  // order of the lists in the file.
  size_t NextDLSPreset = 0;
  TSF2LoaderInfo SF2;
};

// Gives the position of the bank's RIFF header and its declared size, and sets Bank.Kind on the
// way. Kind can already be set when the final size check fails, which is why Read() puts it back
// to ebkNone on false.
bool TBankReader::FindBankChunk(int64_t& Start, uint32_t& Size) {
  TQuvaByteCursor File(Stream);
  uint8_t Header[12];
  if (!File.ReadAt(0, Header, 12)) return false;
  Start = 0;
  if (Is(Header, "RIFF") && Is(Header + 8, "RMID")) {
    // The first RIFF "DLS " chunk among the RMID's chunks.
    File.Seek(12);
    TChunk Chunk;
    bool Found = false;
    while (NextHeader(File, Chunk, true)) {
      uint8_t Type[4] = {};
      // Peeks at the form type without moving, because the skip below counts the whole chunk size
      // from the end of the 8-byte header.
      File.ReadAt(File.Position(), Type, 4);
      if (Is(Chunk.Id, "RIFF") && Is(Type, "DLS ")) {
        Start = Chunk.Start;
        Found = true;
        break;
      }
      if (!File.Skip(Chunk.Size)) break;
    }
    if (!Found) return false;
  } else if (Is(Header, "FORM")) {
    // IFF forms (big-endian sizes): the RIFF chunk right after the first "XDLS" form's header.
    int64_t Form = 0;
    bool Found = false;
    for (;;) {
      uint8_t FormHeader[12];
      if (!File.ReadAt(Form, FormHeader, 12) || !Is(FormHeader, "FORM")) break;
      const uint32_t FormSize = QuvaBytes::GetBE32(FormHeader + 4);
      // A form's size counts from after its first 8 bytes and includes the 4-byte type. The lower
      // limit also makes sure the loop moves forward. A form at 0 with size 100 puts the next one
      // at 108.
      if (FormSize < 5 || Form + 8 + int64_t(FormSize) > File.Size()) break;
      if (Is(FormHeader + 8, "XDLS")) {
        Start = Form + 12;
        Found = true;
        break;
      }
      Form += 8 + int64_t(FormSize);
    }
    if (!Found) return false;
  }
  if (!File.ReadAt(Start, Header, 12) || !Is(Header, "RIFF")) return false;
  if (Is(Header + 8, "DLS ") || Is(Header + 8, "MLS "))
    Bank.Kind = TEngineInstrumentBank::ebkDLS;
  else if (Is(Header + 8, "sfbk"))
    Bank.Kind = TEngineInstrumentBank::ebkSoundFont2;
  else
    return false;
  Size = QuvaBytes::GetLE32(Header + 4);
  // The size includes the 4-byte form type, so at least 4 is needed for the body length in Read()
  // not to turn negative. The sum is done in 64 bits so that a huge size cannot wrap past the
  // check.
  if (Size < 4 || Start + 8 + int64_t(Size) > File.Size()) return false;
  return true;
}

bool TBankReader::Read() {
  int64_t Start = 0;
  uint32_t Size = 0;
  if (!FindBankChunk(Start, Size)) {
    Bank.Kind = TEngineInstrumentBank::ebkNone;
    return false;
  }
  // The body starts after the id, size and form type. With Start 0 and Size 1000 the window is 996
  // bytes from position 12.
  TQuvaByteCursor Body(Stream, Start + 12, int64_t(Size) - 4);
  WalkTopLevel(Body);
  // Has to follow the walk: it needs the pool position and the highest wave number linked by a
  // region, and those chunks may come in either order.
  if (Bank.Kind == TEngineInstrumentBank::ebkDLS) LocateWavesWithoutTable();
  if (Bank.Kind == TEngineInstrumentBank::ebkSoundFont2 && !Bank.SampleHeaders.empty() && !Bank.Presets.empty())
    BuildSoundFontPresets();
  // A valid bank chunk is enough for success, even when it yielded no presets.
  return true;
}

void TBankReader::WalkTopLevel(TQuvaByteCursor& Body) {
  TChunk Chunk;
  while (NextHeader(Body, Chunk, false)) {
    // Measured before Body.Chunk() takes the bytes. A chunk cut short by the end of the bank is
    // still read as far as it goes, and then the walk ends.
    const bool Complete = Chunk.Size <= Body.Left();
    TQuvaByteCursor Inner = Body.Chunk(Chunk.Size);
    if (Is(Chunk.Id, "colh")) {
      ReadColh(Inner);
    } else if (Is(Chunk.Id, "ptbl")) {
      ReadPtbl(Inner);
    } else if (Is(Chunk.Id, "LIST") && Inner.Size() >= 4) {
      uint8_t Type[4];
      Inner.Read(Type, 4);
      if ((Bank.Kind == TEngineInstrumentBank::ebkDLS && Is(Type, "wvpl")) ||
          (Bank.Kind == TEngineInstrumentBank::ebkSoundFont2 && Is(Type, "sdta"))) {
        // The position just after the list type. For SoundFont 2 it is taken before the "smpl"
        // header is read, so it marks that header and not the first sample.
        Bank.WavePoolStart = Inner.StreamPosition();
        if (Bank.Kind == TEngineInstrumentBank::ebkSoundFont2) {
          // The sample data pool: the body of the "smpl" chunk that starts the list.
          uint8_t Id[4];
          if (Inner.Read(Id, 4) && Is(Id, "smpl"))
            Bank.SampleDataSize = std::min<int64_t>(Inner.LE32(), Inner.Left());
        }
      } else {
        WalkList(Inner, Type, 1);
      }
    }
    if (!Complete) break;
  }
}

// Type is the list's own type, already consumed by the caller, so Body starts at the first child
// chunk. It decides how the children are read: INFO texts, SoundFont records, or nested lists that
// are either instruments or walked again.
void TBankReader::WalkList(TQuvaByteCursor& Body, const uint8_t* Type, int32_t Depth) {
  // The order matters: a text is stored in Bank.InfoTexts at the place its id has here.
  static const char* const InfoIds[6] = {"INAM", "ICOP", "ICMT", "IENG", "ISFT", "ISBJ"};
  TChunk Chunk;
  while (NextHeader(Body, Chunk, true)) {
    if (Chunk.Size > Body.Left()) break; // runs past the list's end
    TQuvaByteCursor Inner = Body.Chunk(Chunk.Size);
    if (Is(Type, "INFO")) {
      for (size_t I = 0; I < 6; ++I) {
        // An empty chunk leaves a text that was stored earlier as it is.
        if (!Is(Chunk.Id, InfoIds[I]) || Chunk.Size == 0) continue;
        std::string Text(size_t(std::min<int64_t>(Inner.Size(), InfoTextLimit)), '\0');
        Inner.Read(Text.data(), int64_t(Text.size()));
        Bank.InfoTexts[I] = EngineFunctions::CutAtNull(Text);
      }
    } else if (Is(Type, "pdta") && Bank.Kind == TEngineInstrumentBank::ebkSoundFont2) {
      ParseSoundFontChunk(Chunk, Inner);
    } else if (Is(Chunk.Id, "LIST") && Inner.Size() >= 4) {
      uint8_t SubType[4];
      Inner.Read(SubType, 4);
      if (Bank.Kind == TEngineInstrumentBank::ebkDLS && Is(SubType, "ins ")) {
        // The presets were made by "colh", so an instrument list that comes before that chunk, or
        // after its count is used up, is passed over.
        if (NextDLSPreset < Bank.Presets.size())
          ParseInstrumentChunks(Inner, Bank.Presets[NextDLSPreset++], Depth + 1);
      } else if (Depth < TEngineInstrumentBank::MaxListDepth) {
        WalkList(Inner, SubType, Depth + 1);
      }
    }
  }
}

void TBankReader::ReadColh(TQuvaByteCursor& Body) {
  // Once presets exist a further "colh" is ignored; resizing again would upset the presets already
  // being filled.
  if (!Bank.Presets.empty() || Body.Size() < 4) return;
  // Every instrument takes a list of its own in the file: a count beyond what
  // the file can hold is cut to that before anything is made.
  const int64_t Fits = Stream.GetSize() / SmallestDLSInstrument;
  const int64_t Count = std::min<int64_t>(Body.LE32(), Fits);
  Bank.Presets.resize(size_t(Count));
}

void TBankReader::ReadPtbl(TQuvaByteCursor& Body) {
  if (!Bank.WaveOffsets.empty() || Body.Size() < 8) return;
  const uint32_t HeaderSize = Body.LE32();
  const uint32_t Cues = Body.LE32();
  // Keeps the subtraction below from turning negative.
  if (HeaderSize > Body.Size()) return;
  // Cut to the entries really present: a 48-byte body with an 8-byte header gives at most 10
  // offsets, even if the chunk declares 1000.
  const int64_t Count = std::min<int64_t>(Cues, (Body.Size() - HeaderSize) / 4);
  // The table starts where the declared header ends, which may lie beyond the two fields read
  // above.
  Body.Seek(HeaderSize);
  Bank.WaveOffsets.resize(size_t(Count));
  for (auto& Offset : Bank.WaveOffsets) Offset = Body.LE32();
}

// Stands in for a missing or empty "ptbl": the n-th LIST in the wave pool becomes wave n. Offsets
// are relative to WavePoolStart, so a first list with a size of 100 gives offset 0, and a list
// directly after it gives 108.
void TBankReader::LocateWavesWithoutTable() {
  if (!Bank.WaveOffsets.empty() || Bank.WavePoolStart == 0 || Bank.WaveCount == 0) return;
  TQuvaByteCursor Pool(Stream, Bank.WavePoolStart, Stream.GetSize() - Bank.WavePoolStart);
  TChunk Chunk;
  // The window runs to the end of the stream, so the highest linked wave number is what stops the
  // search once enough lists are found.
  while (Bank.WaveOffsets.size() < Bank.WaveCount && NextHeader(Pool, Chunk, true)) {
    if (Is(Chunk.Id, "LIST")) Bank.WaveOffsets.push_back(uint32_t(Chunk.Start - Bank.WavePoolStart));
    if (!Pool.Skip(Chunk.Size)) break;
  }
}

// ---------------------------------------------------------------------------
// DLS instruments

void TBankReader::ParseInstrumentChunks(TQuvaByteCursor& Body, TEngineInstrumentBankPreset& Preset, int32_t Depth) {
  TChunk Chunk;
  while (NextHeader(Body, Chunk, true)) {
    if (Chunk.Size > Body.Left()) break; // runs past its parent: ignored
    TQuvaByteCursor Inner = Body.Chunk(Chunk.Size);
    ParseInstrumentChunk(Chunk, Inner, Preset, Depth);
  }
}

// Handles one chunk of an instrument. Lists are entered recursively with the same preset, so
// chunks at different depths share Preset.RegionCount as their idea of the current region.
void TBankReader::ParseInstrumentChunk(const TChunk& Chunk, TQuvaByteCursor& Body,
                                       TEngineInstrumentBankPreset& Preset, int32_t Depth) {
  // Region chunks write to the region one past those counted. It joins the count when its "rgn "
  // list ends, so the order of the chunks inside that list does not matter.
  const uint32_t Current = Preset.RegionCount;
  const bool RegionLeft = Current < uint32_t(TEngineInstrumentBankPreset::MaxRegions);
  if (Is(Chunk.Id, "LIST")) {
    if (Body.Size() < 4 || Depth >= TEngineInstrumentBank::MaxListDepth) return;
    uint8_t Type[4];
    Body.Read(Type, 4);
    // The children must be read before the count goes up below, or they would land in the
    // following region.
    ParseInstrumentChunks(Body, Preset, Depth + 1);
    // A region list counts as a region even when it held none of the region chunks:
    // every counted region exists (zeroed: no wave), so readers of the first
    // RegionCount regions stay inside the preset.
    if (Is(Type, "rgn ") && Preset.RegionCount < uint32_t(TEngineInstrumentBankPreset::MaxRegions)) {
      Preset.EditRegion(Preset.RegionCount);
      ++Preset.RegionCount;
    }
  } else if (Is(Chunk.Id, "insh")) {
    // Reads past the declared region count; regions are counted from the lists actually found.
    Body.LE32();
    Preset.BankWord = Body.LE32();
    Preset.Program = Body.LE32();
  } else if (Is(Chunk.Id, "art1")) {
    ReadArt1(Body, Preset);
  } else if (Is(Chunk.Id, "INAM")) {
    std::string Text(size_t(std::min<int64_t>(Body.Size(), InfoTextLimit)), '\0');
    Body.Read(Text.data(), int64_t(Text.size()));
    Preset.Name = EngineFunctions::CutAtNull(Text);
  } else if (!RegionLeft) {
    // The region chunks below have no region left to go to.
  } else if (Is(Chunk.Id, "rgnh")) {
    // Key range, velocity range, options, key group.
    uint8_t B[12] = {};
    // The buffer starts zeroed and the low bytes of the 16-bit key limits are used. The velocity
    // range in bytes 4 to 7 is not kept.
    Body.Read(B, 12);
    TEngineInstrumentBankRegion& Region = Preset.EditRegion(Current);
    Region.KeyLow = B[0];
    Region.KeyHigh = B[2];
    // Replaces the key group in the low four bits and the 0x80 flag, and keeps the other bits. Key
    // group 3 with option bit 0 set gives 0x83.
    Region.Flags = uint16_t((Region.Flags & ~0x8Fu) | (QuvaBytes::GetLE16(B + 10) & 0xF) |
                            ((QuvaBytes::GetLE16(B + 8) & 1) ? 0x80 : 0));
  } else if (Is(Chunk.Id, "wlnk")) {
    uint8_t B[12] = {};
    Body.Read(B, 12);
    const uint32_t Index = QuvaBytes::GetLE32(B + 8);
    TEngineInstrumentBankRegion& Region = Preset.EditRegion(Current);
    Region.Wave = uint16_t(Index + 1);
    // An index of 0xFFFFFFFF wraps to 0 and counts as no wave. Larger indexes than the limit do
    // not raise WaveCount, so one odd link cannot stretch the search for waves. Index 4 raises the
    // count to at least 5.
    if (Index + 1 != 0 && Index + 1 <= MaxWaveCount) Bank.WaveCount = std::max(Bank.WaveCount, Index + 1);
  } else if (Is(Chunk.Id, "wsmp")) {
    uint8_t B[20] = {};
    Body.Read(B, 20);
    TEngineInstrumentBankRegion& Region = Preset.EditRegion(Current);
    Region.Flags |= TEngineInstrumentBankRegion::ebrOwnTuning;
    Region.UnityNote = uint8_t(QuvaBytes::GetLE16(B + 4));
    Region.FineTune = Signed16(QuvaBytes::GetLE16(B + 6));
    const int32_t Gain = EngineFunctions::CentibelsToGain(int32_t(QuvaBytes::GetLE32(B + 8))) / 256;
    // Keeps the gain between 4 and 256, so a region is never stored with zero gain.
    Region.Gain = uint16_t(std::clamp(Gain, 4, 256));
    const uint32_t HeaderSize = QuvaBytes::GetLE32(B);
    const uint32_t Loops = QuvaBytes::GetLE32(B + 16);
    uint8_t Loop[16];
    // Loop records follow the declared header size, and just the first one is used. The sum is
    // made in 64 bits so a large header size cannot wrap.
    if (Loops > 0 && int64_t(HeaderSize) + 16 <= Body.Size() && Body.ReadAt(HeaderSize, Loop, 16)) {
      const uint32_t LoopStart = QuvaBytes::GetLE32(Loop + 8), LoopLength = QuvaBytes::GetLE32(Loop + 12);
      // Loops of three samples or fewer are ignored. The stored end is start plus length: start
      // 100 and length 50 give 150.
      if (LoopLength > 3) {
        Region.Flags |= TEngineInstrumentBankRegion::ebrLoop;
        Region.LoopStart = LoopStart;
        Region.LoopEnd = LoopStart + LoopLength;
      }
    }
  }
}

// Adds one articulation and links it before decoding its connection blocks. A drum kit links it to
// the region being read, other instruments to the whole preset, where a later "art1" replaces the
// link.
void TBankReader::ReadArt1(TQuvaByteCursor& Body, TEngineInstrumentBankPreset& Preset) {
  if (Bank.Articulations.size() >= size_t(TEngineInstrumentBank::MaxArticulations) || Body.Size() < 8) return;
  const uint32_t HeaderSize = Body.LE32();
  const uint32_t Blocks = Body.LE32();
  // Checked before anything is added, so a table that does not fit leaves no half-filled
  // articulation behind.
  if (int64_t(HeaderSize) + int64_t(Blocks) * 12 > Body.Size()) return;
  // Cannot be 0 here, because the limit was tested on entry; the Number - 1 below relies on that.
  const uint16_t Number = Bank.AddArticulation(TEngineInstrumentBankArticulation{});
  if (Preset.IsDrumKit()) {
    if (Preset.RegionCount < uint32_t(TEngineInstrumentBankPreset::MaxRegions))
      Preset.EditRegion(Preset.RegionCount).Articulation = Number;
  } else {
    Preset.Articulation = Number;
  }
  // Taken after the add, since growing the vector may move its records.
  TEngineInstrumentBankArticulation& A = Bank.Articulations[Number - 1];
  Body.Seek(HeaderSize);
  for (uint32_t I = 0; I < Blocks; ++I) {
    uint8_t B[12];
    Body.Read(B, 12);
    const uint32_t Source = QuvaBytes::GetLE16(B), Control = QuvaBytes::GetLE16(B + 2);
    const uint32_t Destination = QuvaBytes::GetLE16(B + 4), Transform = QuvaBytes::GetLE16(B + 6);
    const int32_t Scale = int32_t(QuvaBytes::GetLE32(B + 8));
    // Packs the connection into one number. The cases below have just the destination set, so a
    // connection with a source, control or transform falls through to default: destination 0x0206
    // alone gives 0x02060000, but with source 2 it gives 0x02060002.
    const uint32_t Key = Source | (Control << 8) | (Destination << 16) | (Transform << 28);
    switch (Key) {
    case 0x0206u << 16: // attack time
      // Scales at or below this limit leave the attack at its default; decay and release use the
      // same test.
      if (Scale > -0x40000000) {
        // A shifted value above zero is cut to zero before conversion, which puts a ceiling on the
        // attack time.
        const int64_t Shifted = std::min<int64_t>(int64_t(Scale) - 78743200, 0);
        A.Attack = TimeToTicks(EngineFunctions::TimeCentsToMilliseconds(int32_t(Shifted)));
      }
      break;
    case 0x0207u << 16: // decay time
      if (Scale > -0x40000000) A.Decay = TimeToTicks(EngineFunctions::TimeCentsToMilliseconds(Scale));
      break;
    case 0x0209u << 16: // release time
      if (Scale > -0x40000000) A.Release = TimeToTicks(EngineFunctions::TimeCentsToMilliseconds(Scale));
      break;
    case 0x020Au << 16: // sustain level
      // One step is 512000, so 65536000 gives the top value 128 and 32768000 gives 64. Values
      // outside 0 to 128 leave the default.
      if (Scale >= 0 && Scale / 512000 <= 128) A.Sustain = uint16_t(Scale / 512000);
      break;
    case 0x0004u << 16: { // pan
      const int32_t P = Scale / 512000;
      // Moves the signed position to 0 to 255 with 128 as centre: a scale of -32768000 is -64
      // steps and is stored as 64.
      A.Panning = uint16_t(P < -128 ? 0 : (P < 128 ? P + 128 : 255));
      break;
    }
    default:
      break;
    }
  }
}

// ---------------------------------------------------------------------------
// SoundFont 2

template <typename TRecord, size_t Bytes, typename TDecode>
void ReadRecords(TQuvaByteCursor& Body, std::vector<TRecord>& Records, TDecode Decode) {
  // Bytes left over after the last whole record are ignored. A repeated chunk replaces the records
  // of the earlier one.
  Records.resize(size_t(Body.Size() / int64_t(Bytes)));
  for (auto& Record : Records) {
    uint8_t B[Bytes];
    Body.Read(B, Bytes);
    Decode(Record, B);
  }
}

// Just decodes and stores, so the chunks may come in any order. Preset and sample headers go
// straight into the bank, where the first non-empty table wins; the rest waits in SF2 for
// BuildSoundFontPresets.
void TBankReader::ParseSoundFontChunk(const TChunk& Chunk, TQuvaByteCursor& Body) {
  const auto Bag = [](TSF2LoaderInfo::TBag& R, const uint8_t* B) {
    R.Generator = QuvaBytes::GetLE16(B);
    R.Modulator = QuvaBytes::GetLE16(B + 2);
  };
  const auto Generator = [](TSF2LoaderInfo::TGenerator& R, const uint8_t* B) {
    R.Operator = QuvaBytes::GetLE16(B);
    R.Amount = QuvaBytes::GetLE16(B + 2);
  };
  if (Is(Chunk.Id, "phdr")) {
    if (!Bank.Presets.empty()) return;
    const int64_t Records = Body.Size() / 38;
    if (Records < 2) return; // only the terminal record, or not even that
    std::vector<uint8_t> Table(size_t(Records * 38));
    Body.Read(Table.data(), int64_t(Table.size()));
    // The last record is no preset; it is there to close the bag range of the one before it.
    Bank.Presets.resize(size_t(Records - 1));
    for (int64_t I = 0; I + 1 < Records; ++I) {
      const uint8_t* B = Table.data() + I * 38;
      TEngineInstrumentBankPreset& Preset = Bank.Presets[size_t(I)];
      Preset.Name = FormatBytes::FieldText(B, 20);
      Preset.Program = QuvaBytes::GetLE16(B + 20) & 0x7F;
      const uint32_t BankNumber = QuvaBytes::GetLE16(B + 22);
      // Follows the bank field of a DLS instrument: bank 8 becomes 0x800, and banks from 128 up
      // become the drum bit alone.
      Preset.BankWord = BankNumber < 128 ? BankNumber << 8 : 0x80000000u;
      Preset.BagIndex = QuvaBytes::GetLE16(B + 24);
      const uint16_t NextBag = QuvaBytes::GetLE16(B + 38 + 24);
      // The bags run up to the next record's first bag: 9 followed by 12 gives three. An index
      // that does not rise still gives one bag.
      Preset.BagCount = NextBag > Preset.BagIndex ? uint16_t(NextBag - Preset.BagIndex) : 1;
    }
  } else if (Is(Chunk.Id, "pbag")) {
    ReadRecords<TSF2LoaderInfo::TBag, 4>(Body, SF2.PresetBags, Bag);
  } else if (Is(Chunk.Id, "pgen")) {
    ReadRecords<TSF2LoaderInfo::TGenerator, 4>(Body, SF2.PresetGenerators, Generator);
  } else if (Is(Chunk.Id, "ibag")) {
    ReadRecords<TSF2LoaderInfo::TBag, 4>(Body, SF2.InstrumentBags, Bag);
  } else if (Is(Chunk.Id, "igen")) {
    ReadRecords<TSF2LoaderInfo::TGenerator, 4>(Body, SF2.InstrumentGenerators, Generator);
  } else if (Is(Chunk.Id, "inst")) {
    ReadRecords<TSF2LoaderInfo::TInstrument, 22>(
        Body, SF2.Instruments, [](TSF2LoaderInfo::TInstrument& R, const uint8_t* B) { R.BagIndex = QuvaBytes::GetLE16(B + 20); });
  } else if (Is(Chunk.Id, "shdr")) {
    if (!Bank.SampleHeaders.empty()) return;
    const int64_t Records = Body.Size() / 46;
    Bank.SampleHeaders.resize(size_t(Records));
    // Runs parallel to SampleHeaders, so a sample number finds both its header and its offset.
    // Rejected samples keep offset 0.
    Bank.WaveOffsets.assign(size_t(Records), 0);
    for (int64_t I = 0; I < Records; ++I) {
      uint8_t B[46];
      Body.Read(B, 46);
      TEngineInstrumentBankSampleHeader& H = Bank.SampleHeaders[size_t(I)];
      H.Name = FormatBytes::FieldText(B, 20);
      const uint32_t Start = QuvaBytes::GetLE32(B + 20), End = QuvaBytes::GetLE32(B + 24);
      const uint32_t LoopStart = QuvaBytes::GetLE32(B + 28), LoopEnd = QuvaBytes::GetLE32(B + 32);
      H.SampleRate = QuvaBytes::GetLE32(B + 36);
      H.UnityKey = B[40];
      H.PitchCorrection = int8_t(B[41]);
      const uint16_t Type = QuvaBytes::GetLE16(B + 44);
      // The top bit of the type is ignored. The start limit keeps Start * 2 within 32 bits, and a
      // sample needs at least 8 points. Positions count 16-bit samples, so start 1000 and end 5000
      // give 8000 bytes at offset 2000.
      if ((Type & 0x7FFF) <= 4 && Start < 0x8000000u && uint64_t(End) >= uint64_t(Start) + 8) {
        H.ByteLength = uint32_t(std::min<uint64_t>(uint64_t(End - Start) * 2, 0xFFFFFFFFu));
        Bank.WaveOffsets[size_t(I)] = Start * 2;
      }
      // A loop needs at least 8 points and must begin after the sample's start. It is stored
      // relative to that start: with start 1000, a loop from 1500 to 4500 becomes 500 to 3500.
      if (uint64_t(LoopStart) + 7 < LoopEnd && Start < LoopStart) {
        H.LoopStart = LoopStart - Start;
        H.LoopEnd = LoopEnd - Start;
      }
    }
  }
}

void TBankReader::BuildSoundFontPresets() {
  for (auto& Preset : Bank.Presets) BuildSoundFontPreset(Preset);
}

// Works in two passes. The preset's bags settle the shared times, the attenuation and one
// instrument, with later generators overriding earlier ones; then each usable bag of that
// instrument becomes a region.
void TBankReader::BuildSoundFontPreset(TEngineInstrumentBankPreset& Preset) {
  const auto TimeGenerator = [](uint16_t Amount) -> int32_t {
    // The multiplication brings 16-bit time cents to the 16.16 form the converter is also given
    // for DLS.
    const int32_t Ms = std::min(EngineFunctions::TimeCentsToMilliseconds(int32_t(Signed16(Amount)) * 65536), 20000);
    // -1 tells the caller to keep the value it has. 100 ms gives 5 ticks, while 20 ms or less
    // gives -1.
    return Ms > 20 ? Ms / 20 : -1;
  };
  // The generators of bag Index of a bag table over a generator table.
  const auto Generators = [](const std::vector<TSF2LoaderInfo::TBag>& Bags, size_t Index,
                             const std::vector<TSF2LoaderInfo::TGenerator>& Table) {
    // Both ends are cut to the table and Last is never below First, so a damaged index yields an
    // empty range and not a read outside the table. The table's final bag runs to the end of the
    // generators.
    const size_t First = std::min<size_t>(Bags[Index].Generator, Table.size());
    const size_t Last = Index + 1 < Bags.size() ? std::min<size_t>(Bags[Index + 1].Generator, Table.size()) : Table.size();
    return std::pair<size_t, size_t>(First, std::max(First, Last));
  };

  TEngineInstrumentBankArticulation Level;
  uint32_t Instrument = 0;
  int32_t Attenuation = 0;
  // A bag is used just when another follows it, so the closing record of the table is not taken
  // for a real bag.
  for (size_t Bag = 0; Bag < Preset.BagCount && size_t(Preset.BagIndex) + Bag + 1 < SF2.PresetBags.size(); ++Bag) {
    const auto [First, Last] = Generators(SF2.PresetBags, Preset.BagIndex + Bag, SF2.PresetGenerators);
    for (size_t G = First; G < Last; ++G) {
      const TSF2LoaderInfo::TGenerator& Gen = SF2.PresetGenerators[G];
      switch (Gen.Operator) {
      case 36:
        if (const int32_t T = TimeGenerator(Gen.Amount); T >= 0) Level.Decay = uint16_t(T);
        break;
      case 38:
        if (const int32_t T = TimeGenerator(Gen.Amount); T >= 0) Level.Release = uint16_t(T);
        break;
      // Kept one higher so that 0 can mean that no instrument was named.
      case 41: Instrument = uint32_t(Gen.Amount) + 1; break;
      case 48: Attenuation = -int32_t(Signed16(Gen.Amount)); break;
      default: break;
      }
    }
  }
  // Made once and shared by the preset's regions, so pan and release set by a later region replace
  // those of an earlier one. Drum kits get a copy per region below.
  if (!Preset.IsDrumKit()) Preset.Articulation = Bank.AddArticulation(Level);

  // An instrument needs the header after it, which closes its bag range.
  if (Instrument == 0 || Instrument >= SF2.Instruments.size()) return;
  const uint32_t BagIndex = SF2.Instruments[Instrument - 1].BagIndex;
  // Signed, so that a falling bag index gives a negative count, which the clamp turns into no
  // regions.
  const int32_t Bags = int32_t(SF2.Instruments[Instrument].BagIndex) - int32_t(BagIndex);
  const uint32_t Wanted = uint32_t(std::clamp(Bags, 0, TEngineInstrumentBankPreset::MaxRegions));
  uint32_t Count = 0;
  for (uint32_t K = 0; K < Wanted && size_t(BagIndex) + K < SF2.InstrumentBags.size(); ++K) {
    TEngineInstrumentBankRegion& Region = Preset.EditRegion(K);
    TEngineInstrumentBankArticulation* Articulation = nullptr;
    if (Preset.IsDrumKit()) {
      Region.Articulation = Bank.AddArticulation(Level);
    } else {
      Region.Articulation = uint16_t(Preset.Articulation);
    }
    // Looked up after the add, which may move the records. It stays null when the articulation
    // table is full, and the settings below are then passed over.
    if (Region.Articulation != 0) Articulation = &Bank.Articulations[Region.Articulation - 1u];
    Region.KeyLow = 0;
    Region.KeyHigh = 127;
    // Stays at 255 unless generator 58 gives a key below 128, which lets readers tell that no root
    // key was set.
    Region.UnityNote = 255;
    Region.Pan = 0;
    int32_t RegionAttenuation = Attenuation;
    const auto [First, Last] = Generators(SF2.InstrumentBags, BagIndex + K, SF2.InstrumentGenerators);
    for (size_t G = First; G < Last; ++G) {
      const TSF2LoaderInfo::TGenerator& Gen = SF2.InstrumentGenerators[G];
      const int16_t Amount = Signed16(Gen.Amount);
      switch (Gen.Operator) {
      case 17:
        // Maps -500 to 500 onto 1 to 255 with 128 as centre; the clamp takes care of amounts
        // beyond that.
        if (Articulation) Articulation->Panning = uint16_t(std::clamp(128 + Amount * 127 / 500, 0, 255));
        Region.Pan = Amount;
        break;
      case 38:
        if (const int32_t T = TimeGenerator(Gen.Amount); T >= 0 && Articulation) Articulation->Release = uint16_t(T);
        break;
      case 43: {
        // The low byte is the lower key and the high byte the upper: 0x4830 gives keys 48 to 72. A
        // reversed pair is swapped.
        uint8_t Low = uint8_t(Gen.Amount & 0xFF), High = uint8_t(Gen.Amount >> 8);
        if (High < Low) std::swap(Low, High);
        Region.KeyLow = Low;
        Region.KeyHigh = High;
        break;
      }
      // Replaces the attenuation taken from the preset; the two are not added.
      case 48: RegionAttenuation = -int32_t(Amount); break;
      case 53:
        // Needs the sample headers, which is one reason regions are built after the walk. Sample 3
        // is stored as wave 4 and brings its loop points along; an unknown sample leaves the
        // region as it was.
        if (Gen.Amount < Bank.SampleHeaders.size()) {
          Region.Wave = uint16_t(Gen.Amount + 1);
          Region.LoopStart = Bank.SampleHeaders[Gen.Amount].LoopStart;
          Region.LoopEnd = Bank.SampleHeaders[Gen.Amount].LoopEnd;
        }
        break;
      case 54: {
        static const uint16_t Modes[4] = {0, 0x40, 0x60, 0x140};
        // The low two bits choose the flags, so mode 3 adds 0x140. The bits are added to those
        // already present.
        Region.Flags |= uint16_t(TEngineInstrumentBankRegion::ebrOwnTuning | Modes[Gen.Amount & 3]);
        break;
      }
      case 57: Region.Flags |= uint16_t(Gen.Amount & 0xF); break;
      case 58:
        if (Gen.Amount < 128) Region.UnityNote = uint8_t(Gen.Amount);
        break;
      default: break;
      }
    }
    const int32_t G = EngineFunctions::CentibelsToGain((RegionAttenuation / 10) * 65536);
    // Gives 16 to 256: values from 4096 to 65791 are divided by 256, lower ones become 16 and
    // higher ones 256.
    Region.Gain = uint16_t(G > 4095 && G < 65792 ? G / 256 : (G > 4095 ? 256 : 16));
    Count = K + 1;
  }
  // Set after the loop, when the counted regions all exist.
  Preset.RegionCount = Count;
}

} // namespace

// Grows the list as needed, so any index is accepted and callers must check MaxRegions themselves.
// The reference holds until a later call makes the list grow.
TEngineInstrumentBankRegion& TEngineInstrumentBankPreset::EditRegion(uint32_t Index) {
  if (Regions.size() <= Index) Regions.resize(size_t(Index) + 1);
  return Regions[Index];
}

// Leaves ShortOfMemory alone, so LoadFromStream can clear the bank after a failure and still
// report the reason.
void TEngineInstrumentBank::Clear() {
  for (auto& Text : InfoTexts) Text.clear();
  WavePool.Clear();
  Kind = ebkNone;
  WavePoolStart = 0;
  SampleDataSize = 0;
  Presets.clear();
  WaveOffsets.clear();
  WaveCount = 0;
  SampleHeaders.clear();
  Articulations.clear();
}

// Returns the record's number, counted from one, or 0 when the table is full. Adding may move
// earlier records, so pointers to them should not be kept across a call.
uint16_t TEngineInstrumentBank::AddArticulation(const TEngineInstrumentBankArticulation& Record) {
  if (Articulations.size() >= size_t(MaxArticulations)) return 0;
  Articulations.push_back(Record);
  return uint16_t(Articulations.size());
}

const TEngineInstrumentBankArticulation* TEngineInstrumentBank::GetArticulation(uint32_t Number) const {
  // Takes the numbers AddArticulation returns; 0 and numbers beyond the table give null.
  return Number >= 1 && Number <= Articulations.size() ? &Articulations[Number - 1] : nullptr;
}

// Judges a stream by its headers without changing the bank. It does not compare the declared size
// with the stream's length, so a truncated file can pass here and still fail to load.
bool TEngineInstrumentBank::CheckFormat(TQuvaStream& Stream) {
  TQuvaByteCursor File(Stream);
  uint8_t Header[12];
  if (!File.Read(Header, 12)) return false;
  if (Is(Header, "FORM")) {
    for (;;) {
      const uint32_t Size = QuvaBytes::GetBE32(Header + 4);
      if (Size < 5) break;
      if (Is(Header + 8, "XDLS")) {
        // The RIFF header stands right after the 12-byte "XDLS" header and replaces it for the
        // final test.
        if (!File.Read(Header, 12)) return false;
        break;
      }
      // The type was already read with the header, so 4 bytes fewer remain: size 100 skips 96.
      if (!File.Skip(int64_t(Size) - 4) || !File.Read(Header, 12)) break;
    }
  } else if (Is(Header, "RIFF") && Is(Header + 8, "RMID")) {
    for (;;) {
      if (!File.Read(Header, 12)) return false;
      // Tests just the form type; the "RIFF" id is checked at the end.
      if (Is(Header + 8, "DLS ")) break;
      const uint32_t Size = QuvaBytes::GetLE32(Header + 4);
      if (Size < 5) break;
      // The rest of the chunk, then a RIFF pad byte when one stands there.
      if (!File.Skip(int64_t(Size) - 4)) break;
      uint8_t Pad = 1;
      if (File.ReadAt(File.Position(), &Pad, 1) && Pad == 0) File.Skip(1);
    }
  }
  return Is(Header, "RIFF") && (Is(Header + 8, "DLS ") || Is(Header + 8, "MLS ") || Is(Header + 8, "sfbk")) &&
         QuvaBytes::GetLE32(Header + 4) >= 256;
}

bool TEngineInstrumentBank::LoadFromStream(TQuvaStream& Stream) {
  Clear();
  ShortOfMemory = false;
  if (Stream.GetSize() <= 11) return false;
  try {
    // The whole input must be copied before parsing starts. On success the copy stays in the bank,
    // since the wave offsets refer to it.
    if (WavePool.Assign(Stream) == Stream.GetSize()) {
      TBankReader Reader(*this);
      if (Reader.Read()) return true;
    }
  } catch (const std::bad_alloc&) {
    ShortOfMemory = true;
  } catch (const std::length_error&) {
    ShortOfMemory = true;
  }
  // Reached after a failed copy, a rejected file or an exception, so a partly read bank is not
  // left behind.
  Clear();
  return false;
}
