// Song length and seeking: the player's own sequencer and song-level effects run on a copy of the play state, without voices, sound or plugins.
#include <algorithm>
#include <limits>
#include <vector>

#include "playback/EngineChannel.h"
#include "playback/EngineTrackEffects.h"
#include "playback/EngineTrackFlow.h"
#include "song/EngineTrack.h"

namespace {

using EngineTrackFlow::TFlowMemory;

// The measurement's flow memories: one per pattern channel, in a table.
class TTableFlowMemories final : public EngineTrackFlow::TFlowChannels {
public:
  explicit TTableFlowMemories(int32_t Count) : Memories(static_cast<size_t>(Count)) {}
  int32_t PatternChannelCount() const override { return static_cast<int32_t>(Memories.size()); }
  TFlowMemory Load(int32_t Index) const override { return Memories[static_cast<size_t>(Index)]; }
  void Store(int32_t Index, const TFlowMemory& Memory) override { Memories[static_cast<size_t>(Index)] = Memory; }

private:
  std::vector<TFlowMemory> Memories;
};

// One step of the measurement: the position part of the row fetch, then the
// song-level effects of the pattern channels' cells of the current row.
class TMeasurePasses final : public EngineTrackFlow::TStepPasses {
public:
  TMeasurePasses(const TEngineTrack& ASong, TEngineTrackPlayState& AState)
      : Song(ASong), State(AState),
        Memories(std::min(Song.ChannelCount, static_cast<int32_t>(Song.PatternChannels.size()))) {}

  bool FetchRow() override {
    ++Fetches;
    const bool Result = EngineTrackFlow::FetchPosition(Song, State, nullptr);
    EngineTrackFlow::CountRowVisit(Song, State);
    EndedAtFetch = State.SongEnded;
    return Result;
  }

  void RunPasses() override {
    const TEnginePattern* Pattern = Song.GetPattern(State.CurrentPattern);
    if (Pattern == nullptr) return;
    for (int32_t I = 0; I < Memories.PatternChannelCount(); ++I) {
      const TEngineChannelSettings& Settings = Song.ChannelSettings[static_cast<size_t>(I)];
      if (Settings.Disabled || (Song.Behaviours().MutedChannelsRunNoEffects && Settings.Mute)) continue;
      const TEnginePatternNote Note = Pattern->GetNote(State.CurrentRow, I);
      if (Note.Effect == 0) continue;
      TEngineChannelCell Cell;
      Cell.Effect = Note.Effect;
      Cell.Parameter = Note.Parameter;
      EngineTrackFlow::ApplyChannelGlobalEffects(Song, State, Memories, I, Cell);
    }
  }

  bool EndedAtFetch = false;
  int64_t Fetches = 0;

private:
  const TEngineTrack& Song;
  TEngineTrackPlayState& State;
  TTableFlowMemories Memories;
};

// More row fetches than any song without an endless loop can need (every row
// of every order position visited as often as the loop detection allows); a
// loop the detection cannot see (rows beyond 256) ends the measurement there.
constexpr int64_t MaxFetches = int64_t{256} * 1024 * 258;

} // namespace

uint64_t TEngineTrack::CalculateLength(int64_t Target, uint64_t Unit) {
  // The start state of a play from the first order position, played once:
  // no loops to spend, so the end marker and every return to a position
  // played before end the song.
  TEngineTrackPlayState State = GetStartState();
  State.CurrentOrder = -1;
  State.CurrentPattern = 0;
  State.NextOrder = 0;
  State.QueuedOrder = -1;
  State.LoopCount = State.LoopsLeft = 0;
  State.Playing = true;
  State.PatternMode = false;
  State.ClearRowVisits();

  TMeasurePasses Passes(*this, State);
  uint64_t Elapsed = 0; // 32.32 units
  const uint64_t Goal = static_cast<uint64_t>(static_cast<uint32_t>(Target));
  while (Passes.Fetches < MaxFetches) {
    if (!EngineTrackFlow::StepSequencer(*this, State, Passes) || Passes.EndedAtFetch) break;
    const uint64_t Duration = EngineTrackFlow::TickDuration(*this, State, Unit);
    constexpr uint64_t Most = std::numeric_limits<uint64_t>::max();
    Elapsed = Elapsed > Most - Duration ? Most : Elapsed + Duration;
    if (Target >= 0 && (Elapsed >> 32) >= Goal) {
      PatternDelay = State.PatternDelay;
      PatternDelayLeft = State.PatternDelayLeft;
      FinePatternDelay = State.FinePatternDelay;
      TickCounter = State.TickCounter;
      RowTick = State.RowTick;
      Speed = State.Speed;
      Tempo = State.Tempo;
      TempoFraction = State.TempoFraction;
      TimingSpeed = State.TimingSpeed;
      CurrentRowsPerBeat = State.CurrentRowsPerBeat;
      CurrentPattern = State.CurrentPattern;
      CurrentRow = State.CurrentRow;
      NextRow = State.NextRow;
      CurrentOrder = State.CurrentOrder;
      NextOrder = State.NextOrder;
      PlayTime = static_cast<int64_t>(Unit != 0 ? Elapsed / Unit : Elapsed);
      return Elapsed >> 32;
    }
    if (State.SongEnded) break;
  }
  return Elapsed >> 32;
}
