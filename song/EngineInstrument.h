// One instrument of a song: key map, envelopes, volume and panning, note actions, filter, MIDI output and plugin link.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "song/EngineEnvelope.h"

class TEngineSample;
class TEngineTrack;
class TQuvaStream;

class TEngineInstrument {
public:
  // Keys a pattern can play (C-0..B-9); the key map has 128 keys.
  static constexpr int32_t PlayableKeys = 120;
  // Instrument and sample slots of a song are 0..512.
  static constexpr int32_t MaxSlot = 512;

  // Values of FilterType (the names are those the ZIP+XML writer uses).
  enum : uint8_t {
    eftLowpassRetro = 0,
    eftHighpassRetro = 1,
    eftBandpassRetro = 2,
    eftBiquadLowpass = 16,
    eftBiquadHighpass = 17,
    eftBiquadBandpass = 18,
    eftBiquadNotch = 19,
    eftNone = 128,
  };
  // Values of NewNoteAction.
  enum : uint8_t { ennaNoteCut = 0, ennaContinue = 1, ennaNoteOff = 2, ennaNoteFade = 3 };
  // Values of DuplicateCheckType.
  enum : uint8_t { edctNone = 0, edctNote = 1, edctSample = 2, edctInstrument = 3 };
  // Values of DuplicateCheckAction.
  enum : uint8_t { edcaNoteCut = 0, edcaNoteOff = 1, edcaNoteFade = 2 };

  // Create: the instrument of slot AIndex, cleared; its key map's default
  // sample is the sample of the same slot.
  explicit TEngineInstrument(uint32_t AIndex);
  ~TEngineInstrument();
  TEngineInstrument(const TEngineInstrument&) = delete;
  TEngineInstrument& operator=(const TEngineInstrument&) = delete;

  // Every field to its empty value, the envelopes and key map cleared (every key
  // plays no sample at its own note). Index stays.
  void Clear();
  // Clear, then every key plays the sample of this instrument's own slot at its
  // own note (songs without instruments: instrument n plays sample n).
  void ClearToOwnSample();
  // Copies every setting of Source, envelopes and key map included; Index and
  // PluginOperator stay. Sample numbers are copied as they are.
  void Assign(const TEngineInstrument& Source);

  // Exchanges every setting, the key map and the routing-graph link with Other; Index
  // and the key map's default sample stay. Nothing is allocated or freed.
  void SwapContent(TEngineInstrument& Other);

  // Per sample slot 0..512: whether it is marked.
  using TSlotFlags = std::array<bool, MaxSlot + 1>;
  // The different slots 1..512 that keys 1..120 map to.
  TSlotFlags UsedSampleSlots() const;
  // The slots holding a sample of Song that keys 1..120 map to and that no other
  // instrument of Song maps on its keys 1..120: what taking this instrument out frees.
  TSlotFlags UnsharedSampleSlots(const TEngineTrack& Song) const;
  // Different existing sample slots that keys 1..120 map to.
  int32_t CountSamples(const TEngineTrack& Song) const;
  // DataSize summed once over every different non-empty sample keys 1..120 use.
  uint32_t GetSamplesSize(const TEngineTrack& Song) const;
  // Stops this instrument's voices, then frees each sample its keys 1..120 use
  // that no other instrument of Song maps on its keys 1..120.
  void FreeUnsharedSamples(TEngineTrack& Song);
  // The same, but the samples are taken out of Song and added to Taken, to be freed
  // where the caller chooses (outside a lock it holds). Nothing is allocated when Taken
  // has room for them.
  void TakeUnsharedSamples(TEngineTrack& Song, std::vector<std::unique_ptr<TEngineSample>>& Taken);
  // Makes this instrument of TargetSong a copy of Source (an instrument of
  // SourceSong) with copies of the samples it uses, placed from StartSlot on in
  // TargetSong. Keys whose sample finds no free slot play no sample. False, with
  // neither this instrument nor TargetSong changed, when the memory for a sample's
  // copy cannot be had.
  bool CopyFrom(const TEngineInstrument& Source, const TEngineTrack& SourceSong, int32_t StartSlot,
                TEngineTrack& TargetSong);
  // No name or file name, no key on a non-empty sample and no MIDI output
  // setting. Envelopes, volumes and actions do not count.
  bool IsEmpty(const TEngineTrack& Song) const;

  // ---------------------------------------------------------------------------
  // Instrument files (song/formats/EngineInstrumentFiles.cpp,
  // EngineInstrumentOXVI.cpp). Each loader fills this instrument from Stream,
  // places the file's samples into the free sample slots of Song from StartSlot
  // (1..512) on and points the key map at them.

  // Clears the instrument and tries LoadXI, LoadITI and LoadOXVI in this
  // order; false, with the instrument cleared, when none accepts the stream.
  // Something of the instrument that could not have its memory (a sample's data,
  // say) fails the load with ShortOfMemory set. WholeFile, when given, is the
  // whole file whose start Stream holds (a library's preview): an own instrument
  // file's chunks are then read from it wherever they lie, the sample data only
  // from Stream (see LoadOXVI). XI and IT instrument files keep their headers
  // before the data and are read from Stream alone.
  bool LoadFromStream(TEngineTrack& Song, TQuvaStream& Stream, int32_t StartSlot, TQuvaStream* WholeFile = nullptr);
  // The last LoadFromStream failed for want of memory, not for its file. Like
  // ShortOfData it is not a setting.
  bool ShortOfMemory = false;
  // The last LoadFromStream failed because its file holds more data for one sample
  // than a sample holds (TEngineSample::TTooLarge). Not a setting either.
  bool TooLarge = false;
  // A sample the file brought in came up short of its data
  // (TEngineSample::ShortOfData): the stream ended or failed before it.
  // LoadFromStream starts it afresh, the loaders set it; it is not a setting
  // (Clear, Assign and CopyFrom leave it).
  bool ShortOfData = false;
  // An XI file ("Extended Instrument: ").
  bool LoadXI(TEngineTrack& Song, TQuvaStream& Stream, int32_t StartSlot);
  // An IT instrument file ("IMPI" header followed by its "IMPS" headers).
  bool LoadITI(TEngineTrack& Song, TQuvaStream& Stream, int32_t StartSlot);
  // The own instrument file ("OXVI"): a song of the own chunked format whose
  // instrument 1 is the instrument. With WholeFile, the whole file whose start
  // Stream holds, the chunks (the instrument comes after the sample data) are
  // read from the whole file and the sample data only from Stream: a sample
  // whose data runs past it keeps the whole frames Stream holds, and the load is
  // told short of data.
  bool LoadOXVI(TEngineTrack& Song, TQuvaStream& Stream, int32_t StartSlot, TQuvaStream* WholeFile = nullptr);

  // ---------------------------------------------------------------------------
  // The data model (values after Clear in the comments).

  int32_t FadeOut = 0;         // per tick after note off, on the XM scale
  uint16_t GlobalVolume = 128; // 0..128
  uint16_t Panning = 0;        // 0..256, applied at note start while PanningActive
  bool PanningActive = false;
  // The volume envelope's Swing is the random volume variation; the panning
  // envelope's Swing the random panning, and it holds the pitch-pan settings.
  TEngineEnvelope VolumeEnvelope{TEngineEnvelope::ekVolume};
  TEngineEnvelope PanningEnvelope{TEngineEnvelope::ekPanning};
  TEngineEnvelope PitchEnvelope{TEngineEnvelope::ekPitch};
  TEngineEnvelope FilterCutoffEnvelope{TEngineEnvelope::ekFilterCutoff};
  TEngineEnvelope FilterResonanceEnvelope{TEngineEnvelope::ekFilterResonance};
  // Per key 1..128 a sample slot (1..512, 0 none) and the note it plays.
  TEngineNoteMapper NoteMap;
  // The bytes from PitchEnvelopeAsFilter to SpareSetting are copied as one group.
  bool PitchEnvelopeAsFilter = false; // the pitch envelope drives the cutoff
  uint8_t FilterType = eftNone;
  uint8_t NewNoteAction = ennaNoteCut;
  uint8_t DuplicateCheckType = edctNone;
  uint8_t DuplicateCheckAction = edcaNoteCut;
  uint8_t FilterCutoff = 0;         // bit 7: bits 0..6 are the initial cutoff
  uint8_t FilterResonance = 0;      // bit 7: bits 0..6 are the initial resonance
  uint8_t FilterCutoffGlide = 0;    // bit 7: bits 0..6 are glide ticks
  uint8_t FilterResonanceGlide = 0; // bit 7: bits 0..6 are glide ticks
  uint8_t SpareSetting = 64;        // bit 7: bits 0..6 minus 64 go to the channel
  uint16_t MIDIBank = 0xC000;       // bit 14: no LSB given; bit 15: no MSB given
  uint8_t MIDIProgram = 255;        // 0..127; 128 and above none
  uint8_t MIDIChannel = 0;          // 1..16; 0 none
  uint8_t MIDIDrumKey = 255;        // 0..127; 128 and above none
  uint8_t PitchRangeSemitones = 255; // 128 and above none
  uint8_t PitchRangeCents = 255;     // 128 and above none
  std::string Name;
  std::string FileName;
  uint32_t Index = 0;          // slot number
  int32_t PluginOperator = -1; // routing-graph operator id that plays it; -1 none
};
