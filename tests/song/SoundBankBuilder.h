// Small DLS, RMID, XDLS and SoundFont 2 files written byte by byte for the sound bank tests.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace SoundBankBuilder {

// Every builder here returns raw bytes in a std::string, and larger structures are made by joining
// the strings of smaller ones. Integers go through the byte helpers, Chunk puts the size in front
// of a finished body, and List and Riff wrap joined chunks, so a file is built from the inside
// out. Tests fill the plain structs and pass them to DLS or SoundFont; a finished bank can then be
// wrapped by XDLS. Indexes and ranges in the structs are written as given, without checks, which
// lets a test describe inconsistent banks.
inline std::string U16(uint32_t V) { return std::string{char(V & 0xFF), char((V >> 8) & 0xFF)}; }
inline std::string U32(uint32_t V) { return U16(V) + U16(V >> 16); }
// Big-endian, for the sizes of IFF forms; RIFF sizes use the little-endian U32.
inline std::string BE32(uint32_t V) {
  return std::string{char((V >> 24) & 0xFF), char((V >> 16) & 0xFF), char((V >> 8) & 0xFF), char(V & 0xFF)};
}
// A fixed-size name field, zero-padded.
inline std::string Field(const std::string& Text, size_t Size) {
  // A name of Size or more characters fills the field completely and has no terminating zero.
  std::string F = Text.substr(0, Size);
  F.resize(Size, '\0');
  return F;
}

// A RIFF chunk; a body of odd size gets its pad byte unless Pad is false.
inline std::string Chunk(const std::string& Id, const std::string& Body, bool Pad = true) {
  // The size field leaves out the 8 header bytes and the pad: a 5-byte body stores 5 but takes 14
  // bytes in all.
  std::string C = Id + U32(uint32_t(Body.size())) + Body;
  if (Pad && (Body.size() & 1)) C += '\0';
  return C;
}
// The four type characters are part of the body, so an empty list has size 4.
inline std::string List(const std::string& Type, const std::string& Body) { return Chunk("LIST", Type + Body); }
inline std::string Riff(const std::string& Type, const std::string& Body) { return Chunk("RIFF", Type + Body); }

// ---------------------------------------------------------------------------
// DLS

struct TConnection {
  uint16_t Destination = 0;
  int32_t Scale = 0;
  uint16_t Source = 0;
};

// Unity, Fine, Attenuation and the loop reach the file only when Wsmp is set, and KeyLow, KeyHigh,
// KeyGroup and SelfNonExclusive only when Header is.
struct TDLSRegion {
  uint8_t KeyLow = 0, KeyHigh = 127;
  uint32_t Wave = 0;   // table index
  bool Header = true; // has a "rgnh"
  bool Link = true;   // has a "wlnk"
  bool Wsmp = false;
  uint16_t Unity = 60;
  int16_t Fine = 0;
  int32_t Attenuation = 0;
  uint32_t LoopStart = 0, LoopLength = 0;
  uint16_t KeyGroup = 0;
  bool SelfNonExclusive = false;
  std::vector<TConnection> Art; // a drum kit's region articulation
};

struct TDLSInstrument {
  // MSB 1 with LSB 2 is 0x102. Drum is kept apart and becomes bit 31 when the header is written.
  uint32_t Bank = 0; // MSB << 8 | LSB
  uint32_t Program = 0;
  bool Drum = false;
  std::string Name;
  std::vector<TDLSRegion> Regions;
  std::vector<TConnection> Art; // the instrument's articulation
};

struct TDLSWave {
  std::vector<int16_t> Frames;
  uint32_t Rate = 22050;
  bool Wsmp = false;
  uint16_t Unity = 60;
  int16_t Fine = 0;
  uint32_t LoopStart = 0, LoopLength = 0;
};

// The fixed part is 20 bytes, the number it starts with. A LoopLength of 0 means no loop: the loop
// count is 0 and the 16-byte loop record is left out, so LoopStart is ignored.
inline std::string Wsmp(uint16_t Unity, int16_t Fine, int32_t Attenuation, uint32_t LoopStart, uint32_t LoopLength) {
  std::string B = U32(20) + U16(Unity) + U16(uint16_t(Fine)) + U32(uint32_t(Attenuation)) + U32(0) +
                  U32(LoopLength ? 1 : 0);
  if (LoopLength) B += U32(16) + U32(0) + U32(LoopStart) + U32(LoopLength);
  return Chunk("wsmp", B);
}

// An 8-byte header and 12 bytes per connection; control and transform are always 0.
inline std::string Art1(const std::vector<TConnection>& Blocks) {
  std::string B = U32(8) + U32(uint32_t(Blocks.size()));
  for (const TConnection& C : Blocks)
    B += U16(C.Source) + U16(0) + U16(C.Destination) + U16(0) + U32(uint32_t(C.Scale));
  return List("lart", Chunk("art1", B));
}

inline std::string WaveList(const TDLSWave& W) {
  std::string Data;
  for (int16_t V : W.Frames) Data += U16(uint16_t(V));
  // PCM, one channel, 16 bits: a frame is 2 bytes, so 22050 Hz gives 44100 bytes per second.
  const std::string Fmt = U16(1) + U16(1) + U32(W.Rate) + U32(W.Rate * 2) + U16(2) + U16(16);
  std::string Body = Chunk("fmt ", Fmt);
  if (W.Wsmp) Body += Wsmp(W.Unity, W.Fine, 0, W.LoopStart, W.LoopLength);
  Body += Chunk("data", Data);
  return List("wave", Body);
}

// A whole DLS bank: "colh", the instruments, a pool table (unless PoolTable is
// false) and the wave pool, plus an INFO list naming the bank.
inline std::string DLS(const std::vector<TDLSInstrument>& Instruments, const std::vector<TDLSWave>& Waves,
                       bool PoolTable = true, const std::string& BankName = "Test bank") {
  std::string Lins;
  for (const TDLSInstrument& I : Instruments) {
    std::string Regions;
    for (const TDLSRegion& R : I.Regions) {
      std::string Rgn;
      if (R.Header)
        Rgn += Chunk("rgnh", U16(R.KeyLow) + U16(R.KeyHigh) + U16(0) + U16(127) + U16(R.SelfNonExclusive ? 1 : 0) +
                                 U16(R.KeyGroup));
      if (R.Wsmp) Rgn += Wsmp(R.Unity, R.Fine, R.Attenuation, R.LoopStart, R.LoopLength);
      if (R.Link) Rgn += Chunk("wlnk", U16(0) + U16(0) + U32(1) + U32(R.Wave));
      if (!R.Art.empty()) Rgn += Art1(R.Art);
      Regions += List("rgn ", Rgn);
    }
    // The region count comes from the vector, so it matches the "rgn " lists written even when a
    // region lacks its header or link.
    std::string Ins = Chunk("insh", U32(uint32_t(I.Regions.size())) + U32(I.Bank | (I.Drum ? 0x80000000u : 0)) +
                                        U32(I.Program));
    Ins += List("lrgn", Regions);
    if (!I.Art.empty()) Ins += Art1(I.Art);
    if (!I.Name.empty()) Ins += List("INFO", Chunk("INAM", I.Name + '\0'));
    Lins += List("ins ", Ins);
  }
  std::string Pool, Offsets;
  for (const TDLSWave& W : Waves) {
    // Taken before the wave is appended, so it is the wave's distance from the first byte after
    // the "wvpl" type. A first wave of 2 frames without "wsmp" takes 48 bytes, giving offsets 0
    // and 48.
    Offsets += U32(uint32_t(Pool.size()));
    Pool += WaveList(W);
  }
  std::string Body = Chunk("colh", U32(uint32_t(Instruments.size()))) + List("lins", Lins);
  // Regions name waves by their index in this table; without it, those indexes have no offsets to
  // go through.
  if (PoolTable) Body += Chunk("ptbl", U32(8) + U32(uint32_t(Waves.size())) + Offsets);
  Body += List("wvpl", Pool);
  Body += List("INFO", Chunk("INAM", BankName + '\0'));
  return Riff("DLS ", Body);
}

// A RIFF "RMID" file: the chunks given, in order.
inline std::string RMID(const std::vector<std::string>& Chunks) {
  // Each element must already be a complete chunk, header and padding included.
  std::string Body;
  for (const std::string& C : Chunks) Body += C;
  return Riff("RMID", Body);
}

// An IFF "FORM" "XDLS" holding a RIFF bank, after an unrelated form.
inline std::string XDLS(const std::string& Bank) {
  // Size 8 covers "AIFF" and "abcd". A reader has to step over this form to find the bank.
  const std::string Other = "FORM" + BE32(8) + "AIFF" + "abcd";
  return Other + "FORM" + BE32(uint32_t(4 + Bank.size())) + "XDLS" + Bank;
}

// ---------------------------------------------------------------------------
// SoundFont 2

using TGenerators = std::vector<std::pair<uint16_t, uint16_t>>; // operator, amount

struct TSF2Preset {
  std::string Name;
  uint16_t Program = 0, Bank = 0;
  std::vector<TGenerators> Zones;
};
struct TSF2Instrument {
  std::string Name;
  std::vector<TGenerators> Zones;
};
struct TSF2Sample {
  std::string Name;
  std::vector<int16_t> Data;
  // SoundFont adds the sample's start to both, since the file stores positions in the shared
  // sample pool.
  uint32_t LoopStart = 0, LoopEnd = 0; // frames from the sample's start
  uint32_t Rate = 22050;
  uint8_t Key = 60;
  int8_t Correction = 0;
  uint16_t Type = 1;
};

// Zones of the records; "phdr" gets Presets.size() + 1 records unless
// PresetRecords says otherwise (terminal record included).
inline std::string SoundFont(const std::vector<TSF2Preset>& Presets, const std::vector<TSF2Instrument>& Instruments,
                             const std::vector<TSF2Sample>& Samples, int32_t PresetRecords = -1) {
  std::string Smpl, Shdr;
  for (const TSF2Sample& S : Samples) {
    // Positions count frames, not bytes. With two samples of 10 frames, the first spans 0 to 10
    // (end exclusive) and the second starts at 56, after the zero frames.
    const uint32_t Start = uint32_t(Smpl.size() / 2);
    for (int16_t V : S.Data) Smpl += U16(uint16_t(V));
    const uint32_t End = uint32_t(Smpl.size() / 2);
    Smpl += std::string(92, '\0'); // the 46 zero frames after every sample
    Shdr += Field(S.Name, 20) + U32(Start) + U32(End) + U32(Start + S.LoopStart) + U32(Start + S.LoopEnd) +
            U32(S.Rate) + char(S.Key) + char(S.Correction) + U16(0) + U16(S.Type);
  }
  // The terminal record has the same 46 bytes as a real one.
  Shdr += Field("EOS", 20) + std::string(26, '\0');

  std::string Phdr, Pbag, Pgen, Inst, Ibag, Igen;
  uint32_t Bags = 0, Gens = 0;
  // Each bag stores only the index of its first generator; the next bag's index marks its end.
  // Zones of 2 and 3 generators give bags 0 and 2, and the terminal bag 5 closes the second. Bags
  // and Gens run on across calls, so indexes count through the whole table.
  const auto Zones = [&](const std::vector<TGenerators>& List, std::string& Bag, std::string& Gen) {
    for (const TGenerators& Z : List) {
      Bag += U16(Gens) + U16(0);
      ++Bags;
      for (auto [Op, Amount] : Z) {
        Gen += U16(Op) + U16(Amount);
        ++Gens;
      }
    }
  };
  for (const TSF2Preset& P : Presets) {
    // Bags must be read before Zones advances it: here it is the index of this preset's first
    // zone.
    Phdr += Field(P.Name, 20) + U16(P.Program) + U16(P.Bank) + U16(Bags) + U32(0) + U32(0) + U32(0);
    Zones(P.Zones, Pbag, Pgen);
  }
  Phdr += Field("EOP", 20) + U16(0) + U16(0) + U16(Bags) + U32(0) + U32(0) + U32(0);
  Pbag += U16(Gens) + U16(0);
  Pgen += U32(0);
  // Records are 38 bytes. With two presets, 1 keeps only the first and drops the terminal record,
  // 5 adds two zeroed records, and 0 empties the chunk. The bags and generators stay as they were.
  if (PresetRecords >= 0) Phdr.resize(size_t(PresetRecords) * 38);
  // Instruments index their own "ibag" and "igen" tables, so counting restarts; otherwise their
  // indexes would be shifted by the preset totals.
  Bags = Gens = 0;
  for (const TSF2Instrument& I : Instruments) {
    Inst += Field(I.Name, 20) + U16(Bags);
    Zones(I.Zones, Ibag, Igen);
  }
  Inst += Field("EOI", 20) + U16(Bags);
  Ibag += U16(Gens) + U16(0);
  Igen += U32(0);

  const std::string Info = List("INFO", Chunk("ifil", U16(2) + U16(1)) + Chunk("INAM", "Built\0\0\0"));
  const std::string Sdta = List("sdta", Chunk("smpl", Smpl));
  // The modulator chunks hold just a zeroed 10-byte terminal record, which fits the modulator
  // index 0 in every bag.
  const std::string Pdta = List("pdta", Chunk("phdr", Phdr) + Chunk("pbag", Pbag) + Chunk("pmod", std::string(10, '\0')) +
                                            Chunk("pgen", Pgen) + Chunk("inst", Inst) + Chunk("ibag", Ibag) +
                                            Chunk("imod", std::string(10, '\0')) + Chunk("igen", Igen) +
                                            Chunk("shdr", Shdr));
  return Riff("sfbk", Info + Sdta + Pdta);
}

// SoundFont generator operators the reader uses.
enum : uint16_t {
  sfgPan = 17,
  sfgDecayVolEnv = 36,
  sfgReleaseVolEnv = 38,
  sfgInstrument = 41,
  sfgKeyRange = 43,
  sfgInitialAttenuation = 48,
  sfgSampleID = 53,
  sfgSampleModes = 54,
  sfgExclusiveClass = 57,
  sfgOverridingRootKey = 58,
};
// The low key sits in the low byte and so comes first in the file: keys 36 to 48 give 0x3024.
inline uint16_t KeyRange(uint8_t Low, uint8_t High) { return uint16_t(Low | (High << 8)); }

// A ramp of Count 16-bit frames starting at First.
inline std::vector<int16_t> Ramp(size_t Count, int16_t First = 0, int16_t Step = 100) {
  std::vector<int16_t> V(Count);
  // Computed in 32 bits and then narrowed, so long ramps wrap: with the defaults, frame 327 is
  // 32700 and frame 328 is -32736.
  for (size_t I = 0; I < Count; ++I) V[I] = int16_t(First + int32_t(I) * Step);
  return V;
}

} // namespace SoundBankBuilder
