// Playback snapshots: the player's and the mixer's state at a moment of a block, handed to the device buffer in which that moment is heard.
#pragma once
#include <cstdint>

// The records keep their fields in the display's order with natural
// alignment: packed, MixerPosition and the links would sit at odd offsets,
// where any reference to them (a std::max, a test assertion) is undefined.

// One voice as the display shows it.
struct TEngineTrackMixerChannelSnapshot {
  // Bit 0 sounding, 1 key off, 2 fading, 3 surround, 4 muted, 5 disabled.
  uint8_t Flags;
  uint8_t Channel; // the parent channel's index for a background voice
  uint16_t Note;
  uint16_t SampleNumber;
  uint16_t InstrumentNumber;
  uint8_t CellNote;
  uint8_t CellInstrument;
  uint8_t NewNoteAction;
  uint8_t InstrumentVolume;
  uint8_t EnvPanning;
  uint8_t Volume;
  uint8_t ChannelVolume;
  uint8_t Panning;
  uint8_t NoteVolume;
  uint8_t Level;
  uint8_t Meter;
  uint16_t FadeVolume;
  uint16_t EnvelopePositions[5]; // volume, panning, pitch, cut-off, resonance
  int32_t Position;  // whole frames
  int32_t Frequency; // playback frequency in Hz of the last tick
};

// The state at one moment, and a node of the mixer's snapshot lists.
struct TEngineTrackMixerSnapshot {
  static constexpr int32_t ChannelCount = 768; // 256 pattern, 256 background, 256 drum channels
  static constexpr int32_t BackgroundBase = 256;
  static constexpr int32_t DrumBase = 512;

  TEngineTrackMixerSnapshot* Next;        // in the pending, heard or free list
  TEngineTrackMixerSnapshot* Previous;    // in the heard list
  TEngineTrackMixerSnapshot* NextInBlock; // of the same device buffer
  int32_t DueFrame;
  int64_t MixerPosition;
  int32_t TickFrames;
  int32_t BlockFrame;
  int32_t ResetGeneration;
  int32_t PeakVoices;
  uint8_t Order;
  uint8_t Pattern;
  uint8_t Row;
  uint8_t Tick;
  uint8_t Speed;
  uint16_t ActiveVoices;
  uint16_t Tempo;
  uint16_t TempoFraction;
  uint8_t SongEnded;
  uint16_t GlobalVolume;
  uint8_t Playing;
  uint8_t ChannelMeters;
  int64_t PlayTime; // seconds, 32.32
  float PeakLeft;
  float PeakRight;
  // The mixer's image of the background voices that Channels holds from
  // BackgroundBase on: its version and the number of entries (-1 none known).
  uint64_t BackgroundVersion;
  int32_t BackgroundCount;
  TEngineTrackMixerChannelSnapshot Channels[ChannelCount];
};

// What the mixer records into the device buffer it renders: the song's
// flags at the block's start, the block's output peaks and the snapshots
// heard in it (linked by NextInBlock; the mixer's lists own them).
struct TEngineTrackMixerBlockInfo {
  uint8_t Playing = 0;
  uint8_t SongEnded = 0;
  float PeakLeft = 0.0f;
  float PeakRight = 0.0f;
  TEngineTrackMixerSnapshot* Snapshots = nullptr;
};
