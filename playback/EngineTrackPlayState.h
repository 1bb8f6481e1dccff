// The player's state of a song as one plain value: position, timing, counters, loop and end state, the global-volume ramp, voice counts, selectors and the plugin-parameter queue heads.
#pragma once
#include <array>
#include <cstdint>

class TEngineModularPluginOperator;

// A pooled node of the song's queue of timed plugin-parameter changes. The
// song owns every node it ever allocated (TEngineTrack::PluginEventNodes); the
// queue and the free list only link them.
struct TEngineTrackPluginEvent {
  TEngineTrackPluginEvent* Next = nullptr;
  int64_t Due = 0; // samples still to render before the change applies
  TEngineModularPluginOperator* Operator = nullptr;
  int32_t Parameter = 0;
  float Value = 0.0f;
};

// The fields of a song that belong to playing, with the values a new song
// object starts from. TEngineTrack derives from it, so the player and the song
// model use them as the song's own fields; TEngineTrack::PlayState() is the
// whole value.
//
// Copies. The state is a plain value: a reset builds the state it leaves and
// assigns it in one step (TEngineTrack::GetStartState gives the state a start
// leaves, before voices and routing are reset), and the song-length
// simulation runs the sequencer on a copy with no effect on the song. The
// only links it holds are the two heads of the plugin-parameter queue, whose
// nodes belong to the song, so every copy shares the song's queue: code that
// runs the player on a copy queues, pops and clears no events there (the
// simulation runs without plugins), and a state assigned back into the song
// carries the heads the song has at that moment (a copy taken from the song
// and changed, as GetStartState makes it, does).
struct TEngineTrackPlayState {
  static constexpr int32_t OrderVisitCount = 257;   // one counter per order position 0..256
  static constexpr uint32_t StartRandomSeed = 0x1234ABCD;

  // Timing.
  int32_t Speed = 6; // ticks per row
  int32_t Tempo = 125;
  int32_t TempoFraction = 0; // Tempo.TempoFraction is the 16.16 tempo
  int32_t GlobalVolume = 256; // 0..256
  // The rows-per-beat timing in force, 0 classic timing; also called the
  // player's RowsPerBeat (the song's RowsPerBeat being its initial value).
  int32_t CurrentRowsPerBeat = 0;
  int32_t TimingSpeed = 6;        // ticks per row of the rows-per-beat tick length

  // Position. CurrentOrder, CurrentPattern and NextOrder are left alone by a
  // start: its caller chooses where to play from.
  int32_t CurrentOrder = 0;
  int32_t CurrentPattern = 0;
  int32_t CurrentDrumPattern = 0; // the drum order list's entry at CurrentOrder
  int32_t CurrentRow = 0;
  int32_t NextOrder = 0;
  int32_t NextRow = 0;
  int32_t CarryRow = 0;     // XM: the row the next pattern starts at (set by a pattern loop)
  int32_t QueuedOrder = -1; // chosen in the order editor to follow the current pattern

  // Row repetitions and the jump requests of one sequencer step (-1 none).
  int32_t PatternDelay = 0;
  int32_t PatternDelayLeft = 0;
  int32_t FinePatternDelay = 0;
  int32_t BreakRow = -1;
  int32_t JumpOrder = -1;
  int32_t LoopRow = -1;

  // Ticks.
  int32_t TickCounter = 6; // ticks since the row started, over its repetitions
  int32_t RowTick = 6;     // tick within the current repetition
  bool IsRowStartTick = false;
  bool IsNewRow = false;

  // Song settings the player works on.
  bool PlayResetFilterOnNote = true; // the play-time copy of ResetFilterOnNote
  double DecayFactor = 0.992;        // per output sample: 1 - (44100 / rate) x 0.008
  uint32_t RandomSeed = StartRandomSeed;

  // Loops and end.
  int32_t LoopCount = -1; // song repetitions allowed, -1 unlimited
  int32_t LoopsLeft = -1;
  bool SongEnded = false;

  // Switches of the transport and of the sound-control effect.
  bool Playing = true;
  bool PatternMode = false;
  bool QuadSurround = false;
  bool LocalFilters = false;

  // The global-volume ramp: the factor now, at the end of the tick, and its
  // change per output sample; the next tick jumps to the target when Snap is set.
  bool SnapGlobalVolume = true;
  float GlobalVolumeCurrent = 1.0f;
  float GlobalVolumeTarget = 1.0f;
  float GlobalVolumeStep = 0.0f;
  int32_t RampLength = 64; // default voice gain ramp in output samples
  // Tick length in output samples, 32.32: the integer part and the fraction
  // (in the low 32 bits).
  int64_t SamplesPerTick = 0;
  uint64_t SamplesPerTickFraction = 0;

  // Voices.
  int32_t PeakVoiceCount = 0;
  int32_t ActiveVoiceCount = 0; // entries of the song's Voices chosen in this tick
  // (the song's VoiceCount, the length of Voices, is also called VoiceSlots)
  int32_t MaxVoices = 256;

  int64_t PlayTime = 0; // 32.32 seconds

  // Solo selectors the mixer copies in before every tick, -1 none.
  int32_t SoloChannel = -1;
  int32_t SoloInstrument = -1;
  int32_t SoloSample = -1;

  // Loop detection: visits per order position, and per row of the order
  // position RowVisitsOrder.
  std::array<int32_t, OrderVisitCount> OrderVisits{};
  std::array<int32_t, OrderVisitCount> RowVisits{};
  int32_t RowVisitsOrder = 0;

  // The timed plugin-parameter queue, sorted by due time, and its spare nodes
  // (see "Copies" above).
  TEngineTrackPluginEvent* PluginEventQueue = nullptr;
  TEngineTrackPluginEvent* PluginEventFreeList = nullptr;

  // Starts counting row visits afresh at the current order position.
  void ClearRowVisits() {
    RowVisitsOrder = CurrentOrder;
    RowVisits.fill(0);
  }

  bool operator==(const TEngineTrackPlayState&) const = default;
};
