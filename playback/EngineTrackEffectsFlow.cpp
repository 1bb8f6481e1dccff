// The song-level effects: speed and tempo, rows per beat, position jumps and pattern breaks, pattern loops and pattern delays, and the test whether a backward jump is a song loop.
#include <algorithm>
#include <array>

#include "playback/EngineChannel.h"
#include "playback/EngineTrackEffects.h"
#include "playback/EngineTrackFlow.h"
#include "playback/EngineTrackRowChannels.h"
#include "song/EnginePluginEffect.h"
#include "song/EngineTrack.h"

namespace {

using EngineTrackFlow::TFlowChannels;
using EngineTrackFlow::TFlowMemory;

// The loop row a pattern loop command (x = count, 0 sets the start) jumps to,
// -1 for none.
int32_t PatternLoop(const TEngineTrack& Song, TEngineTrackPlayState& State, TFlowChannels& Channels, int32_t Index,
                    TFlowMemory& Memory, int32_t Count) {
  // The start is only recorded here. The count stays as it is, so a set-start command met inside a
  // running loop does not cancel it.
  if (Count == 0) {
    Memory.LoopRow = State.CurrentRow;
    return -1;
  }
  // A non-zero count means this channel's loop is already running, and Count is then ignored. With
  // a count of 2 the first visit stores 2 and jumps, the second lowers it to 1 and jumps, and the
  // third finds 1, lowers it to 0 and goes on, so the rows play three times.
  if (Memory.LoopCount != 0) {
    if (Memory.LoopCount-- == 1) {
      // Moving the start past the finished loop makes a later loop command without a start of its
      // own repeat from the next row, not from the old start.
      if (Song.Behaviours().PatternLoopStartMovesOn) Memory.LoopRow = State.CurrentRow + 1;
      return -1;
    }
  } else {
    if (!Song.Behaviours().PatternLoopsPerChannel) {
      // Without per-channel loops, a new loop is refused while another channel still counts one
      // down. An Index of -1 excludes no channel from this test.
      for (int32_t I = 0; I < Channels.PatternChannelCount(); ++I)
        if (I != Index && Channels.Load(I).LoopCount != 0) return -1;
    }
    Memory.LoopCount = Count;
  }
  State.CarryRow = Memory.LoopRow;
  return Memory.LoopRow;
}

// Memory is the caller's working copy. Changes to it reach the channel only through the Store at
// the end of ApplyChannelGlobalEffects.
void PatternLoopEffect(const TEngineTrack& Song, TEngineTrackPlayState& State, TFlowChannels& Channels,
                       int32_t Index, TFlowMemory& Memory, int32_t Count) {
  // The count must drop once per row; running on later ticks would use up several repeats within
  // one visit.
  if (!State.IsNewRow) return;
  const int32_t Row = PatternLoop(Song, State, Channels, Index, Memory, Count);
  if (Row >= 0) {
    State.LoopRow = Row;
    // This redirects only a break that is already set. A pattern break handled later on the same
    // row overwrites BreakRow again.
    if (Song.Behaviours().PatternLoopRedirectsBreak && State.BreakRow >= 0) State.BreakRow = Row;
  }
  // The copy is also made when no jump is taken, so a new start row and a loop that has just run
  // out are shared as well.
  if (Song.Behaviours().OneSongWidePatternLoop) {
    // One loop for the whole song.
    for (int32_t I = 0; I < Channels.PatternChannelCount(); ++I) {
      if (I == Index) continue;
      // Loading the whole memory first keeps the other channel's tempo, BPM and extended-command
      // values, since Store writes all the fields back.
      TFlowMemory Other = Channels.Load(I);
      Other.LoopRow = Memory.LoopRow;
      Other.LoopCount = Memory.LoopCount;
      Channels.Store(I, Other);
    }
  }
}

void PatternDelayEffect(const TEngineTrack& Song, TEngineTrackPlayState& State, int32_t Count) {
  if (!State.IsNewRow) return;
  if (Song.Behaviours().FirstPatternDelayWins && State.PatternDelay != 0) return;
  if (Song.Behaviours().PatternDelayZeroIgnored && Count == 0) return;
  // The stored value is one above the parameter, so a delay of 3 becomes 4 and a delay of 0
  // becomes 1. That keeps it apart from the 0 that the first-delay test above reads as no delay
  // yet.
  State.PatternDelay = State.PatternDelayLeft = Count + 1;
}

void FinePatternDelay(TEngineTrackPlayState& State, int32_t Ticks) {
  // Fine delays add up across channels: 2 ticks on one and 3 on another give 5.
  if (State.IsNewRow) State.FinePatternDelay += Ticks;
}

// A 16-bit memory of the bpm commands: a parameter whose low byte is 0 takes it.
int32_t WithWordMemory(uint16_t& Memory, int32_t Parameter) {
  // The high byte is dropped in this case: 0x1200 returns the stored word and leaves it unchanged.
  // The result is 0 while nothing has been stored, which the callers test for.
  if ((Parameter & 0xFF) == 0) return Memory;
  Memory = static_cast<uint16_t>(Parameter);
  return Parameter;
}

// The player's flow memories live in the voices: the loop in its two fields,
// the others among the effect memories. Pattern channels are indices
// 0..n-1; -1 is the channel being processed when it is no pattern channel.
class TVoiceFlowMemories final : public TFlowChannels {
public:
  // Both arguments are kept as references, so the object must not outlive the channel it was made
  // for.
  TVoiceFlowMemories(TEngineTrack& ASong, TEngineChannel& ACurrent) : Song(ASong), Current(ACurrent) {}
  int32_t PatternChannelCount() const override { return static_cast<int32_t>(Song.PatternChannels.size()); }
  TFlowMemory Load(int32_t Index) const override {
    const TEngineChannel& V = Voice(Index);
    TFlowMemory M;
    M.LoopRow = V.PatternLoopRow;
    M.LoopCount = V.PatternLoopCount;
    M.Tempo = V.GetMemoryWord(TEngineChannel::MemoryTempo);
    M.BPM = V.GetMemoryWord(TEngineChannel::MemoryBPM);
    M.FractionalBPM = V.GetMemoryWord(TEngineChannel::MemoryFractionalBPM);
    M.Extended = V.EffectMemory[TEngineChannel::MemoryExtendedCommand];
    return M;
  }
  void Store(int32_t Index, const TFlowMemory& M) override {
    TEngineChannel& V = Voice(Index);
    V.PatternLoopRow = M.LoopRow;
    V.PatternLoopCount = M.LoopCount;
    V.SetMemoryWord(TEngineChannel::MemoryTempo, M.Tempo);
    V.SetMemoryWord(TEngineChannel::MemoryBPM, M.BPM);
    V.SetMemoryWord(TEngineChannel::MemoryFractionalBPM, M.FractionalBPM);
    V.EffectMemory[TEngineChannel::MemoryExtendedCommand] = M.Extended;
  }

private:
  // A non-negative index must be below PatternChannelCount(), as nothing here checks it.
  TEngineChannel& Voice(int32_t Index) const {
    return Index >= 0 ? *Song.PatternChannels[static_cast<size_t>(Index)] : Current;
  }
  TEngineTrack& Song;
  TEngineChannel& Current;
};

} // namespace

// ---------------------------------------------------------------------------
// Speed and tempo

void EngineTrackFlow::SetSpeed(const TEngineTrack& Song, TEngineTrackPlayState& State, int32_t Value) {
  if (!State.IsNewRow) return;
  // S3M: 128 and above lose 128 (A80 sets no speed, A81 speed 1).
  if (Song.Behaviours().SpeedDropsBit7 && Value >= 128) Value -= 128;
  const int32_t Limit = Song.Behaviours().SpeedUpTo256 ? 256 : 128;
  // A value outside the range leaves the old speed in force, so a parameter of 0 changes nothing.
  if (Value >= 1 && Value <= Limit) State.Speed = Value;
}

void EngineTrackFlow::SetTempo(const TEngineTrack& Song, TEngineTrackPlayState& State, int32_t Value, bool Slides) {
  // With Slides set, values below 32 are slides: 0x10 to 0x1F raise the tempo by the low digit,
  // 0x00 to 0x0F lower it. Other values set the tempo outright.
  if (Slides && Value < 32) {
    // The step is applied on each tick but the row's start tick, so 0x12 on a row of 6 ticks
    // raises the tempo by 5 times 2, which is 10.
    if (!State.IsRowStartTick) {
      const bool Wide = Song.Behaviours().RowsPerBeatTiming;
      const int32_t Step = Value & 15;
      if ((Value & 0xF0) == 0x10)
        State.Tempo = std::min(State.Tempo + Step, Wide ? 65535 : 255);
      else
        State.Tempo = std::max(State.Tempo - Step, Wide ? 1 : 32);
    }
  } else if (Value != 0 && State.IsNewRow) {
    State.Tempo = Value;
  }
  // The clamp runs on every call, even on ticks that changed nothing, and sees the tempo together
  // with its fraction.
  Song.ClampTempo(State.Tempo, State.TempoFraction);
}

void TEngineTrack::SetSpeed(int32_t Value) { EngineTrackFlow::SetSpeed(*this, PlayState(), Value); }

void TEngineTrack::SetTempo(int32_t Value, bool Slides) {
  EngineTrackFlow::SetTempo(*this, PlayState(), Value, Slides);
}

// ---------------------------------------------------------------------------
// One channel's song-level effects

void EngineTrackFlow::ApplyChannelGlobalEffects(const TEngineTrack& Song, TEngineTrackPlayState& State,
                                                TFlowChannels& Channels, int32_t Index,
                                                const TEngineChannelCell& Cell) {
  const TEngineTrackBehaviours& B = Song.Behaviours();
  const int32_t Effect = Cell.Effect;
  // This first switch lets other effects return before any memory is loaded or stored. A new flow
  // effect has to be listed here as well as in the switch below.
  switch (Effect) {
  case fxSpeed: case fxPositionJump: case fxPatternBreak: case fxS3MExtended: case fxTempo: case fxExtraFinePorta:
  case fxMODExtended: case fxSpeedTempo: case fxBPMRowsPerBeatTicks: case fxRowsPerBeat: case fxTicks: case fxBPM:
  case fxFractionalBPM:
    break;
  default:
    return;
  }
  TFlowMemory Memory = Channels.Load(Index);
  const int32_t Full = Cell.Parameter;
  int32_t Parameter = Full & 0xFF;
  // The whole byte is remembered, command digit included: after 0xB2 a parameter of 0 runs as 0xB2
  // again. It must be recalled before X and Y are split off.
  if (B.ExtendedCommandMemory && (Effect == fxS3MExtended || Effect == fxMODExtended)) {
    if (Parameter == 0)
      Parameter = Memory.Extended;
    else
      Memory.Extended = static_cast<uint8_t>(Parameter);
  }
  const int32_t X = Parameter >> 4;
  const int32_t Y = Parameter & 15;
  const bool NewRow = State.IsNewRow;

  switch (Effect) {
  case fxSpeed:
    SetSpeed(Song, State, Parameter);
    break;
  case fxPositionJump:
    if (!NewRow) break;
    State.JumpOrder = Parameter;
    State.CarryRow = 0;
    // Only a break set earlier on this row is reset; one handled after the jump still chooses its
    // own row.
    if (B.PositionJumpResetsBreak && State.BreakRow >= 0) State.BreakRow = 0;
    break;
  case fxPatternBreak:
    if (!NewRow || (B.PatternBreakAbove63Ignored && Parameter >= 64)) break;
    State.BreakRow = Parameter;
    State.CarryRow = 0;
    break;
  case fxTempo: {
    // The memory keeps the full parameter, and the cut to one byte comes only when the tempo is
    // set.
    int32_t Value = Full;
    if (B.TempoMemory) {
      if (Value == 0)
        Value = Memory.Tempo;
      else
        Memory.Tempo = static_cast<uint16_t>(Value);
    }
    SetTempo(Song, State, B.RowsPerBeatTiming ? Value : Value & 0xFF, true);
    break;
  }
  case fxSpeedTempo: {
    const int32_t Value = B.RowsPerBeatTiming ? Full : Parameter;
    // The two rules differ only at 32, which is either the highest speed or the lowest tempo.
    const bool IsSpeed = B.SpeedUpTo32 ? Value <= 32 : Value < 32;
    if (IsSpeed)
      SetSpeed(Song, State, Value);
    else
      SetTempo(Song, State, Value, false);
    break;
  }
  case fxBPMRowsPerBeatTicks:
    if (!NewRow) break;
    // Three values are packed into one parameter, and a zero field keeps its old setting. 0x7D46
    // gives a tempo of 125, 4 rows per beat and a speed of 6.
    if (((Full >> 4) & 15) != 0) State.CurrentRowsPerBeat = (Full >> 4) & 15;
    if ((Full & 15) != 0) State.TimingSpeed = State.Speed = Full & 15;
    if (((Full >> 8) & 0xFF) != 0) {
      State.Tempo = (Full >> 8) & 0xFF;
      Song.ClampTempo(State.Tempo, State.TempoFraction);
    }
    break;
  case fxRowsPerBeat:
    if (NewRow) State.CurrentRowsPerBeat = Parameter;
    break;
  case fxTicks:
    if (NewRow && Parameter != 0) State.Speed = State.TimingSpeed = Parameter;
    break;
  case fxBPM:
    if (NewRow) {
      const int32_t Value = WithWordMemory(Memory.BPM, Full);
      if (Value != 0) SetTempo(Song, State, Value, false);
    }
    break;
  case fxFractionalBPM:
    if (NewRow) {
      const int32_t Value = WithWordMemory(Memory.FractionalBPM, Full);
      if (Value != 0) State.TempoFraction = Value;
    }
    break;
  case fxS3MExtended:
    // The digit 6 depends on the effect: a fine pattern delay here, a pattern loop under
    // fxMODExtended.
    if (X == 6) FinePatternDelay(State, Y);
    if (X == 0xB) PatternLoopEffect(Song, State, Channels, Index, Memory, Y);
    if (X == 0xE) PatternDelayEffect(Song, State, Y);
    break;
  case fxMODExtended:
    if (X == 6) PatternLoopEffect(Song, State, Channels, Index, Memory, Y);
    if (X == 0xE) PatternDelayEffect(Song, State, Y);
    break;
  case fxExtraFinePorta:
    if (X == 6) FinePatternDelay(State, Y);
    break;
  default:
    break;
  }
  // The cases leave with break, not return, so that memory changes always get here.
  Channels.Store(Index, Memory);
}

void EngineTrack::ProcessChannelGlobalEffects(TEngineTrack& Track, TEngineChannel& Channel) {
  if (Channel.Disabled || (Track.Behaviours().MutedChannelsRunNoEffects && Channel.Muted)) return;
  int32_t Index = -1;
  // The index counts only if that slot holds this very channel. Otherwise it stays -1 and the
  // memories are read from and written to the channel itself, not to whichever voice owns the
  // slot.
  if (Channel.Kind == TEngineChannel::KindPattern && !Channel.IsBackground && Channel.Index >= 0 &&
      Channel.Index < static_cast<int32_t>(Track.PatternChannels.size()) &&
      Track.PatternChannels[static_cast<size_t>(Channel.Index)].get() == &Channel)
    Index = Channel.Index;
  TVoiceFlowMemories Memories(Track, Channel);
  EngineTrackFlow::ApplyChannelGlobalEffects(Track, Track.PlayState(), Memories, Index, Channel.Cell);
}

void TEngineTrack::ProcessGlobalEffects() {
  EngineTrack::ForEachRowChannel(*this, [this](TEngineChannel* Channel) {
    if (Channel != nullptr) EngineTrack::ProcessChannelGlobalEffects(*this, *Channel);
  });
}

// ---------------------------------------------------------------------------
// Whether a backward jump is a song loop

bool EngineTrackFlow::CanJumpForward(const TEngineTrack& Song, int32_t Pattern, int32_t CurrentOrder,
                                     int32_t CurrentRow, int32_t TargetOrder, int32_t TargetRow) {
  // Entries of 254 are stepped over before the orders are compared. From order 5, a jump to order
  // 4 holding 254 counts as a jump within order 5.
  while (TargetOrder >= 0 && TargetOrder < TEngineTrack::UsablePatterns && Song.Order->Get(TargetOrder) == 254)
    ++TargetOrder;
  if (CurrentOrder >= TEngineTrack::UsablePatterns || TargetOrder >= TEngineTrack::UsablePatterns) return false;
  if (TargetOrder > CurrentOrder) return true;
  if (TargetOrder < CurrentOrder) return false;

  const TEnginePattern* Cells = Song.GetPattern(Pattern);
  if (Pattern < 0 || Pattern >= TEngineTrack::UsablePatterns || Cells == nullptr || !Cells->HasCells()) return false;
  if (TargetRow >= Cells->Rows || TargetRow > 255 || CurrentRow > 255 || TargetRow < 0) return false;
  const int32_t Rows = std::min(Cells->Rows, 256);
  std::array<bool, 256> Visited{};
  // The row jumped from counts as visited, so a walk that comes back to it is a song loop.
  if (CurrentRow >= 0) Visited[static_cast<size_t>(CurrentRow)] = true;
  int32_t Row = TargetRow;
  for (;;) {
    // The range test must come first, as Visited has 256 entries. Each pass marks a new row, so
    // the walk always ends.
    if (Row > 255 || Visited[static_cast<size_t>(Row)]) return false;
    if (Row >= Rows) return true;
    Visited[static_cast<size_t>(Row)] = true;
    bool SameOrderJump = false;
    int32_t Break = -1;
    for (int32_t Channel = 0; Channel < Cells->Channels; ++Channel) {
      const TEnginePatternNote Note = Cells->GetNote(Row, Channel);
      const int32_t Parameter = Note.Parameter & 0xFF;
      if (Note.Effect == fxPositionJump) {
        // The first position jump to a different order settles the answer at once, whatever the
        // channels after it hold.
        if (Parameter < CurrentOrder) return false;
        if (Parameter > CurrentOrder) return true;
        SameOrderJump = true;
      } else if (Note.Effect == fxPatternBreak) {
        Break = Parameter;
      }
    }
    if (Break >= 0) {
      // A break alone leaves for another order, which is a way forward. Together with a jump to
      // this same order it only moves the walk: at row 8 with a break to 20, rows 9 to 19 are
      // skipped.
      if (!SameOrderJump) return true;
      Row = Break;
    } else {
      ++Row;
    }
  }
}

bool TEngineTrack::CanJumpForward(int32_t FromOrder, int32_t FromRow, int32_t TargetOrder, int32_t TargetRow) const {
  // The rows walked are those of CurrentPattern, so FromOrder has to be the order that is playing
  // it.
  return EngineTrackFlow::CanJumpForward(*this, CurrentPattern, FromOrder, FromRow, TargetOrder, TargetRow);
}
