// The song's flow on a play state: tick counting, the row fetch and order walk, jumps and loops, the tick length and the song-level effects, shared by the player and the song-length measurement.
#pragma once
#include <cstdint>

#include "playback/EngineChannel.h"

class TEngineTrack;
struct TEngineTrackPlayState;
struct TEngineChannelCell;
class TEngineChannel;

// The player runs these functions on the song's own play state; the song
// length runs them on a copy, with the channels' flow memories in a table of
// its own. Neither path has a second reading of the flow effects.
namespace EngineTrackFlow {

// The per-channel memories the song-level effects keep: the pattern loop's
// start row and counter, the tempo, bpm and fractional-bpm memories and the
// S3M/IT extended-command memory.
struct TFlowMemory {
  int32_t LoopRow = 0;
  int32_t LoopCount = 0;
  uint16_t Tempo = 0;
  uint16_t BPM = 0;
  uint16_t FractionalBPM = 0;
  uint8_t Extended = 0;
};


// The flow memories of the channels the song-level pass runs over. Indices
// 0 .. PatternChannelCount() - 1 are the pattern channels (a pattern loop in
// S3M shares its state with all of them); other channels may use further
// indices of the implementation's own.
class TFlowChannels {
public:
  virtual int32_t PatternChannelCount() const = 0;
  virtual TFlowMemory Load(int32_t Index) const = 0;
  virtual void Store(int32_t Index, const TFlowMemory& Memory) = 0;

protected:
  ~TFlowChannels() = default;
};

// What one sequencer step does besides counting and jumping: fetching a row
// (the player also hands the cells to its channels) and the row passes (the
// player's four passes; the measurement's song-level effects alone).
class TStepPasses {
public:
  virtual bool FetchRow() = 0;
  virtual void RunPasses() = 0;

protected:
  ~TStepPasses() = default;
};

// The larger of PatternDelay and 1, times Speed + FinePatternDelay.
int32_t TicksPerRow(const TEngineTrackPlayState& State);
// One tick of the tick counters; true when a new row must be fetched.
bool AdvanceTick(TEngineTrackPlayState& State, uint8_t Type);
// The position part of the row fetch: the next row and order, the order walk
// with its end and skip markers, loop counting and the row-visit count. Player
// is the song itself when it plays (a restart at order 0 resets it for the
// loop), nil for a measurement. False when no row can be played.
bool FetchPosition(const TEngineTrack& Song, TEngineTrackPlayState& State, TEngineTrack* Player);
// The loop detection's count of the current row.
void CountRowVisit(const TEngineTrack& Song, TEngineTrackPlayState& State);
// Pattern break, position jump and pattern loop requests of the step.
void ApplyPositionJump(const TEngineTrack& Song, TEngineTrackPlayState& State);
// One sequencer step; false when the song has ended or no row can be played.
bool StepSequencer(const TEngineTrack& Song, TEngineTrackPlayState& State, TStepPasses& Passes);
// Whether playing on from the target leaves its pattern by a forward jump
// (see TEngineTrack::CanJumpForward); Pattern is the pattern played now.
bool CanJumpForward(const TEngineTrack& Song, int32_t Pattern, int32_t CurrentOrder, int32_t CurrentRow,
                    int32_t TargetOrder, int32_t TargetRow);

// The tick length in output samples at the song's mixing rate, 32.32.
void UpdateSamplesPerTick(const TEngineTrack& Song, TEngineTrackPlayState& State);
// The length of one tick in Unit parts of a second, 32.32 (saturating).
uint64_t TickDuration(const TEngineTrack& Song, const TEngineTrackPlayState& State, uint64_t Unit);

// The song-level effects of one channel's cell on this tick (speed, tempo,
// jumps, breaks, pattern loop and delays, rows per beat). The caller skips
// disabled channels and muted S3M channels.
void ApplyChannelGlobalEffects(const TEngineTrack& Song, TEngineTrackPlayState& State, TFlowChannels& Channels,
                               int32_t Index, const TEngineChannelCell& Cell);
// The speed and tempo commands' common parts.
void SetSpeed(const TEngineTrack& Song, TEngineTrackPlayState& State, int32_t Value);
void SetTempo(const TEngineTrack& Song, TEngineTrackPlayState& State, int32_t Value, bool Slides);

} // namespace EngineTrackFlow

namespace EngineTrack {

// The song-level effects of one channel's current cell on this tick, with the
// channel's own flow memories; nothing for a disabled channel or a muted
// channel of an S3M song (playback/EngineTrackEffectsFlow.cpp).
void ProcessChannelGlobalEffects(TEngineTrack& Track, TEngineChannel& Channel);

} // namespace EngineTrack
