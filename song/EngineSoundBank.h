// General MIDI sound banks read from DLS and SoundFont 2 files: presets with key regions, simple articulations, and the waves that song instruments are built from.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/QuvaStream.h"

class TEngineTrack;

// One key region of a preset.
struct TEngineInstrumentBankRegion {
  // Values of Flags.
  enum : uint16_t {
    ebrKeyGroupMask = 0x000F,
    ebrOwnTuning = 0x0010, // the region has its own tuning and loop data
    ebrPingPong = 0x0020,
    ebrLoop = 0x0040,
    ebrSelfNonExclusive = 0x0080,
    ebrSustainLoop = 0x0100, // the loop is held while the key is down
  };
  uint32_t LoopStart = 0;    // first loop frame
  uint32_t LoopEnd = 0;      // frame after the loop
  uint16_t Wave = 0;         // wave number, 1-based; 0 none
  uint16_t Articulation = 0; // 1-based; the region's own (drum kits)
  uint16_t Gain = 0;         // 256 full level
  uint16_t Flags = 0;
  int16_t FineTune = 0;      // cents
  uint8_t KeyLow = 0;
  uint8_t KeyHigh = 0;
  uint8_t UnityNote = 0;     // 255: none given
  int16_t Pan = 0;           // SoundFont 2: the zone's raw pan amount
};

// A preset (DLS instrument, SoundFont 2 preset) and its regions.
struct TEngineInstrumentBankPreset {
  static constexpr int32_t MaxRegions = 128;
  // DLS layout: bank MSB in bits 8..14, LSB in bits 0..6, bit 31 a drum kit.
  uint32_t BankWord = 0;
  uint32_t Program = 0;      // the low 7 bits count
  uint32_t RegionCount = 0;  // 0..128
  uint32_t Articulation = 0; // 1-based; the preset's own (melodic presets)
  // Grows with the regions read (at most MaxRegions); entries past
  // RegionCount may exist while a region is being read.
  std::vector<TEngineInstrumentBankRegion> Regions;
  std::string Name;
  uint16_t BagIndex = 0; // SoundFont 2: first preset bag
  uint16_t BagCount = 0;

  bool IsDrumKit() const { return (BankWord & 0x80000000u) != 0; }
  // The 14-bit bank number: MSB x 128 + LSB.
  uint32_t BankNumber() const { return ((BankWord >> 8) & 0x7F) * 128 + (BankWord & 0x7F); }
  // Region Index, made (zeroed) when it does not exist yet; Index < MaxRegions.
  TEngineInstrumentBankRegion& EditRegion(uint32_t Index);
};

// Attack, decay and release in 20 ms ticks, sustain 0..128 (128 full),
// panning 0..255 (128 centre).
struct TEngineInstrumentBankArticulation {
  uint16_t Attack = 0;
  uint16_t Decay = 0;
  uint16_t Release = 0;
  uint16_t Sustain = 128;
  uint16_t Panning = 128;
};

// SoundFont 2: one sample header.
struct TEngineInstrumentBankSampleHeader {
  std::string Name;
  uint32_t ByteLength = 0; // of the 16-bit data; 0 for a sample without usable data
  uint32_t LoopStart = 0;  // frames from the sample's start
  uint32_t LoopEnd = 0;
  uint32_t SampleRate = 0;
  uint8_t UnityKey = 0;
  int8_t PitchCorrection = 0; // cents
};

class TEngineInstrumentBank {
public:
  enum : int32_t { ebkNone = 0, ebkDLS = 1, ebkSoundFont2 = 2 };
  static constexpr int32_t MaxArticulations = 2048;
  // Nested lists are followed this many levels deep.
  static constexpr int32_t MaxListDepth = 8;

  TEngineInstrumentBank() = default;
  ~TEngineInstrumentBank() { Clear(); }
  TEngineInstrumentBank(const TEngineInstrumentBank&) = delete;
  TEngineInstrumentBank& operator=(const TEngineInstrumentBank&) = delete;

  // Everything back to an empty bank.
  void Clear();
  // True when Stream holds a bank: a RIFF "DLS ", "MLS " or "sfbk" form of at
  // least 256 bytes, at the start, inside a RIFF "RMID" file or after an IFF
  // "FORM" "XDLS" header.
  static bool CheckFormat(TQuvaStream& Stream);
  // Reads a bank; false (bank empty) when the stream holds none. A damaged
  // inner chunk ends the walk of its list and keeps what was read.
  bool LoadFromStream(TQuvaStream& Stream);
  // The last LoadFromStream failed for want of memory, not for its stream.
  bool ShortOfMemory = false;

  // ---------------------------------------------------------------------------
  // Presets to song instruments (EngineSoundBankInstruments.cpp).

  // The first preset whose bank number is Bank (above 0x3FFF: any), whose
  // program's low 7 bits are Program (above 127: any), which is a drum kit
  // exactly when Drum is set and, for a drum kit, has a region holding Key
  // (0 or above 127: any). -1 when none does.
  int32_t FindPreset(bool Drum, uint32_t Bank, uint32_t Program, uint32_t Key) const;
  // The first region of the preset holding Key; 0 when none or the index is invalid.
  uint32_t FindRegion(int32_t PresetIndex, uint32_t Key) const;
  // Empties Stream and copies the region's wave into it (a DLS "wave" list,
  // or a SoundFont sample's raw 16-bit data), positioned at 0.
  bool ExtractWave(int32_t PresetIndex, int32_t RegionIndex, TQuvaStream& Stream) const;
  // Builds sample Slot of Song from a region (a SoundFont stereo pair with a
  // second region when SecondRegion >= 0); the sample plays at C-5 the pitch of
  // MIDI key 60 + Transpose.
  bool CreateSample(TEngineTrack& Song, int32_t Slot, int32_t Transpose, int32_t SecondRegion, int32_t Region,
                    int32_t PresetIndex) const;
  // Builds instrument Slot of Song from the preset (a drum kit with WholeKit
  // false: from its region Region alone). True when it was built.
  bool CreateInstrument(TEngineTrack& Song, int32_t Slot, bool WholeKit, int32_t Region, int32_t PresetIndex) const;

  // ---------------------------------------------------------------------------
  // The data model.
  std::array<std::string, 6> InfoTexts; // INAM, ICOP, ICMT, IENG, ISFT, ISBJ
  TQuvaStream WavePool;                 // the whole bank file
  int32_t Kind = ebkNone;
  int64_t WavePoolStart = 0;
  std::vector<TEngineInstrumentBankPreset> Presets;
  std::vector<uint32_t> WaveOffsets; // by wave number - 1, from WavePoolStart
  uint32_t WaveCount = 0;            // DLS: highest wave-table index + 1
  std::vector<TEngineInstrumentBankSampleHeader> SampleHeaders;
  std::vector<TEngineInstrumentBankArticulation> Articulations; // at most MaxArticulations
  // SoundFont 2: bytes of the "smpl" chunk's body (the sample data pool).
  int64_t SampleDataSize = 0;

  // Adds a fresh articulation; its 1-based number, or 0 when the table is full.
  uint16_t AddArticulation(const TEngineInstrumentBankArticulation& Record);
  // The articulation of a 1-based number; nullptr for 0 or an unknown number.
  const TEngineInstrumentBankArticulation* GetArticulation(uint32_t Number) const;

private:
  // A wave decoded into a sample, kept while CreateInstrument makes the
  // samples of further regions that play the same wave.
  struct TDecodedWave;
  // CreateSample, taking the decoded wave from Decoded when it holds it and
  // adding it there when Keep is set.
  bool CreateSampleWith(TEngineTrack& Song, int32_t Slot, int32_t Transpose, int32_t SecondRegion, int32_t Region,
                        int32_t PresetIndex, std::vector<TDecodedWave>* Decoded, bool Keep) const;
};

namespace EngineInstrument {
// The General MIDI names of the drum keys 24..84 (key 24 first).
extern const char* const GMDrumNames[61];
} // namespace EngineInstrument

// The program's default General MIDI bank (EngineSoundBankDefault.cpp).
namespace EngineSoundBank {
// Loads the bank file FileName as the default bank (an empty bank when the
// file does not read as one), replacing any earlier default.
void LoadDefaultGMBank(const std::string& FileName);
// Frees the default bank.
void FreeDefaultGMBank();
// The default bank; nullptr when none was found at start-up.
const TEngineInstrumentBank* DefaultGMBank();
} // namespace EngineSoundBank
