// The tick: tick counting, the row fetch and the order-list walk, jumps and loops, the voices of the tick with the voice cap, and the tick length.
#include <algorithm>
#include <limits>

#include "playback/EngineChannel.h"
#include "playback/EngineTrackEffects.h"
#include "playback/EngineTrackFlow.h"
#include "song/EnginePluginEffect.h"
#include "song/EngineTrack.h"

namespace {

// The entry of an order list at a position; positions of 256 and above read as
// the end marker.
int32_t OrderEntry(const TEnginePatternOrder* Order, int32_t Position) {
  if (Order == nullptr || Position < 0 || Position > 255) return TEnginePatternOrder::Empty;
  return Order->Get(Position);
}

// A pattern 0..239 that holds cells; nil otherwise.
const TEnginePattern* PlayablePattern(const TEngineTrack& Song, int32_t Number) {
  if (Number < 0 || Number >= TEngineTrack::UsablePatterns) return nullptr;
  const TEnginePattern* Pattern = Song.GetPattern(Number);
  return Pattern != nullptr && Pattern->HasCells() && Pattern->Rows > 0 ? Pattern : nullptr;
}

// The order entry as the walk sees it: a pattern without cells is a skip marker.
int32_t WalkEntry(const TEngineTrack& Song, int32_t Position) {
  const int32_t Entry = OrderEntry(Song.Order.get(), Position);
  if (Entry < TEngineTrack::UsablePatterns && PlayablePattern(Song, Entry) == nullptr) return 254;
  return Entry;
}

uint64_t SaturateTo64(unsigned __int128 Value) {
  return Value > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                      : static_cast<uint64_t>(Value);
}

// Whether the tick length follows the rows-per-beat timing.
bool RowsPerBeatTiming(const TEngineTrack& Song, const TEngineTrackPlayState& State) {
  return Song.Behaviours().RowsPerBeatTiming && State.CurrentRowsPerBeat > 0 &&
         State.Speed > 0 && State.TimingSpeed > 0 && State.Playing;
}

// The rows-per-beat divisor: 16.16 tempo x rows per beat x timing speed (the
// speed cancels out in the formula but takes part in the truncation). With a
// whole tempo the product is formed in 32 bits (wrapping); 0 when it comes
// out 0 or negative, which the callers take as the shortest tick.
uint64_t RowsPerBeatDivisor(const TEngineTrackPlayState& State, int32_t Tempo) {
  const uint32_t Speed = static_cast<uint32_t>(State.Speed);
  if (State.TempoFraction == 0) {
    const uint32_t Product =
        Speed * static_cast<uint32_t>(State.CurrentRowsPerBeat) * static_cast<uint32_t>(Tempo) *
        static_cast<uint32_t>(State.TimingSpeed);
    const int32_t D = static_cast<int32_t>(Product) / static_cast<int32_t>(Speed);
    return D > 0 ? static_cast<uint64_t>(D) << 16 : 0;
  }
  const uint64_t T = static_cast<uint64_t>(static_cast<uint32_t>(Tempo) & 0xFFFFu) * 65536 +
                     (static_cast<uint32_t>(State.TempoFraction) & 0xFFFFu);
  return T * (static_cast<uint64_t>(Speed) * static_cast<uint64_t>(State.CurrentRowsPerBeat)) *
         static_cast<uint64_t>(State.TimingSpeed) / Speed;
}

// A tempo of 0 never divides: classic timing takes it as 1 (whatever the
// fraction, which classic timing ignores).
int32_t ClassicTempo(const TEngineTrackPlayState& State) { return std::max(State.Tempo, 1); }

// The rows-per-beat timing takes a tempo of 0.0 as 1.0; a tempo of 0 with a
// fraction is the fraction alone.
int32_t RowsPerBeatTempo(const TEngineTrackPlayState& State) {
  return State.Tempo == 0 && State.TempoFraction == 0 ? 1 : State.Tempo;
}

} // namespace

// ---------------------------------------------------------------------------
// The flow on a play state

int32_t EngineTrackFlow::TicksPerRow(const TEngineTrackPlayState& State) {
  return std::max(State.PatternDelay, 1) * (State.Speed + State.FinePatternDelay);
}

bool EngineTrackFlow::AdvanceTick(TEngineTrackPlayState& State, uint8_t Type) {
  if (State.Speed == 0) State.Speed = 1;
  State.IsRowStartTick = false;
  State.IsNewRow = false;
  if (EngineTrackBehaviours::Of(Type).TicksCountPerRepetition) {
    ++State.TickCounter;
    ++State.RowTick;
    if (State.RowTick < State.Speed + State.FinePatternDelay) return false;
    State.RowTick = 0;
    --State.PatternDelayLeft;
    if (State.PatternDelayLeft > 0) {
      State.IsRowStartTick = true;
      return false;
    }
    State.TickCounter = State.PatternDelayLeft = State.PatternDelay = State.FinePatternDelay = 0;
    State.IsNewRow = State.IsRowStartTick = true;
    return true;
  }
  bool NewRow = false;
  ++State.TickCounter;
  if (State.TickCounter >= TicksPerRow(State)) {
    State.TickCounter = State.PatternDelayLeft = State.PatternDelay = State.FinePatternDelay = 0;
    NewRow = true;
  }
  State.IsNewRow = State.TickCounter == 0;
  if (EngineTrackBehaviours::Of(Type).RowTickIsTickCounter) {
    State.RowTick = State.TickCounter;
    State.IsRowStartTick = State.IsNewRow;
  } else {
    const int32_t PassTicks = std::max(State.Speed + State.FinePatternDelay, 1);
    State.RowTick = State.TickCounter % PassTicks;
    State.IsRowStartTick = State.RowTick == 0 && State.TickCounter < TicksPerRow(State);
  }
  return NewRow;
}

bool EngineTrackFlow::FetchPosition(const TEngineTrack& Song, TEngineTrackPlayState& State, TEngineTrack* Player) {
  bool Result = true;
  if (State.EndAtNextRow) {
    State.EndAtNextRow = false;
    State.SongEnded = true;
  }
  State.CurrentRow = State.NextRow;
  if (State.NextOrder != State.CurrentOrder) {
    State.CurrentOrder = State.NextOrder;
    if (State.CurrentOrder >= 0 && State.CurrentOrder < 256) {
      int32_t& Visits = State.OrderVisits[static_cast<size_t>(State.CurrentOrder)];
      if (State.LoopsLeft == 0 && Visits != 0) State.SongEnded = true;
      ++Visits;
    }
  }
  if (!State.PatternMode) {
    // The walk over skip markers to the next pattern. The end marker (and
    // every position past 255) ends the song or restarts it; a restart whose
    // entry is no pattern ends the fetch, so the walk always ends.
    State.CurrentPattern = WalkEntry(Song, State.CurrentOrder);
    while (State.CurrentPattern >= TEngineTrack::UsablePatterns) {
      if (State.CurrentPattern != TEnginePatternOrder::Empty) {
        ++State.CurrentOrder;
        State.CurrentPattern = WalkEntry(Song, State.CurrentOrder);
        continue;
      }
      if (State.LoopsLeft == 0) {
        State.SongEnded = true;
        Result = false;
        break;
      }
      if (State.LoopsLeft > 0) --State.LoopsLeft;
      if (Song.RestartPosition == 0 && Player != nullptr) Player->ResetForLoop();
      State.CurrentOrder = Song.RestartPosition;
      State.CurrentRow = 0;
      // A new pass of the song: its rows count afresh, also when the restart
      // position is the order position just played.
      State.ClearRowVisits();
      State.CurrentPattern = WalkEntry(Song, State.CurrentOrder);
      if (State.CurrentPattern >= TEngineTrack::UsablePatterns) {
        Result = false;
        break;
      }
    }
    State.CurrentDrumPattern = OrderEntry(Song.DrumOrder.get(), State.CurrentOrder);
    State.NextOrder = State.CurrentOrder;
  }
  const TEnginePattern* Pattern = Result ? PlayablePattern(Song, State.CurrentPattern) : nullptr;
  if (Pattern == nullptr) {
    Result = false;
  } else {
    if (State.CurrentRow >= Pattern->Rows || State.CurrentRow < 0) State.CurrentRow = 0;
    State.NextRow = State.CurrentRow + 1;
    if (State.NextRow >= Pattern->Rows) {
      if (!State.PatternMode) {
        State.NextOrder = State.CurrentOrder + 1;
        // A queued position is taken once, also when it is the next one anyway.
        if (State.QueuedOrder >= 0) {
          State.NextOrder = State.QueuedOrder;
          State.QueuedOrder = -1;
        }
      }
      if (Song.Behaviours().PatternStartsAtCarryRow) {
        State.NextRow = State.CarryRow;
        State.CarryRow = 0;
      } else {
        State.NextRow = 0;
      }
    }
  }
  return Result;
}

void EngineTrackFlow::CountRowVisit(const TEngineTrack& Song, TEngineTrackPlayState& State) {
  if (State.RowVisitsOrder != State.CurrentOrder) State.ClearRowVisits();
  if (State.CurrentRow < 0 || State.CurrentRow > 256) return;
  const TEnginePattern* Pattern = PlayablePattern(Song, State.CurrentPattern);
  const int32_t Limit = Pattern != nullptr ? Pattern->Rows : 64;
  if (++State.RowVisits[static_cast<size_t>(State.CurrentRow)] > Limit) State.SongEnded = true;
}

void EngineTrackFlow::ApplyPositionJump(const TEngineTrack& Song, TEngineTrackPlayState& State) {
  if (!State.IsNewRow) return;
  if (State.LoopRow >= 0) {
    State.NextOrder = State.CurrentOrder;
    State.NextRow = State.LoopRow + (State.PatternDelay != 0 ? 1 : 0);
    return;
  }
  if (State.BreakRow < 0 && State.JumpOrder < 0) return;
  if (State.PatternMode) {
    State.NextRow = std::max(State.BreakRow, 0);
    return;
  }
  const int32_t Jump = State.JumpOrder >= 0 ? State.JumpOrder : State.CurrentOrder + 1;
  const int32_t Break = State.BreakRow >= 0 ? State.BreakRow : 0;
  bool LastLoop = false;
  if (Jump < State.CurrentOrder || (Jump == State.CurrentOrder && Break <= State.CurrentRow)) {
    if (!CanJumpForward(Song, State.CurrentPattern, State.CurrentOrder, State.CurrentRow, Jump, Break)) {
      if (State.LoopsLeft == 0) {
        LastLoop = true;
        State.LoopsLeft = State.LoopCount;
      } else if (State.LoopsLeft > 0) {
        --State.LoopsLeft;
      }
    }
  }
  if (Jump >= 256 || (Jump == State.CurrentOrder && Break == State.CurrentRow)) return;
  State.NextOrder = Jump;
  State.NextRow = Break;
  if (Jump == State.CurrentOrder && Jump >= 0) {
    int32_t& Visits = State.OrderVisits[static_cast<size_t>(Jump)];
    const TEnginePattern* Pattern = PlayablePattern(Song, State.CurrentPattern);
    if (Visits >= (Pattern != nullptr ? Pattern->Rows : 64)) State.SongEnded = true;
    ++Visits;
  }
  auto LeavesList = [&Song](int32_t Position) {
    return Position < 0 || Position >= Song.OrderCount || OrderEntry(Song.Order.get(), Position) == 255;
  };
  if (LeavesList(State.NextOrder)) {
    LastLoop = LastLoop || State.LoopsLeft == 0; // the song's end, as at the end marker
    State.NextOrder = Song.RestartPosition;
    if (LeavesList(State.NextOrder)) State.NextOrder = 0;
  }
  // With no loops left the song ends where it would repeat. The row fetch
  // sees a return to another order position played before; a return to a row
  // already played at the position being played ends the song here.
  if (LastLoop && State.NextOrder == State.CurrentOrder && State.RowVisitsOrder == State.CurrentOrder &&
      State.NextRow >= 0 && State.NextRow < TEngineTrackPlayState::OrderVisitCount &&
      State.RowVisits[static_cast<size_t>(State.NextRow)] != 0)
    State.EndAtNextRow = true;
}

bool EngineTrackFlow::StepSequencer(const TEngineTrack& Song, TEngineTrackPlayState& State, TStepPasses& Passes) {
  if (AdvanceTick(State, Song.TrackType) && !Passes.FetchRow()) return false;
  State.BreakRow = State.JumpOrder = State.LoopRow = -1;
  Passes.RunPasses();
  ApplyPositionJump(Song, State);
  Song.ClampTempo(State.Tempo, State.TempoFraction);
  return true;
}

void EngineTrackFlow::UpdateSamplesPerTick(const TEngineTrack& Song, TEngineTrackPlayState& State) {
  const uint64_t Rate = static_cast<uint64_t>(std::max(Song.MixingRate, 0));
  uint64_t Whole = 1;
  uint64_t Fraction = 0;
  if (RowsPerBeatTiming(Song, State)) {
    // Samples per tick = rate x 60 / (tempo x rows per beat x timing speed),
    // the divisor in 16.16.
    const uint64_t Divisor = RowsPerBeatDivisor(State, RowsPerBeatTempo(State));
    if (Divisor != 0) {
      const unsigned __int128 Value = (static_cast<unsigned __int128>(Rate * 60) << 96) / Divisor >> 48;
      Whole = SaturateTo64(Value >> 32);
      Fraction = static_cast<uint64_t>(Value) & 0xFFFFFFFFu;
      if (Whole == 0) {
        Whole = 1;
        Fraction = 0;
      }
    }
  } else {
    Whole = std::max<uint64_t>(Rate * 60 / (static_cast<uint64_t>(ClassicTempo(State)) * 24), 1);
  }
  State.SamplesPerTick = static_cast<int64_t>(std::min<uint64_t>(Whole, std::numeric_limits<int64_t>::max()));
  State.SamplesPerTickFraction = Fraction;
}

uint64_t EngineTrackFlow::TickDuration(const TEngineTrack& Song, const TEngineTrackPlayState& State, uint64_t Unit) {
  if (RowsPerBeatTiming(Song, State)) {
    const uint64_t Divisor = RowsPerBeatDivisor(State, RowsPerBeatTempo(State));
    if (Divisor == 0) return 0;
    return SaturateTo64((static_cast<unsigned __int128>(60) << 48) / Divisor * Unit);
  }
  return SaturateTo64((static_cast<unsigned __int128>(60) << 32) * Unit /
                      (static_cast<uint64_t>(ClassicTempo(State)) * 24));
}

// ---------------------------------------------------------------------------
// The player's tick

namespace {

// The cell of a drum channel's drum cell, as the row fetch hands it on.
TEngineChannelCell DrumChannelCell(const TEngineTrack& Song, int32_t Channel, int32_t Pattern, int32_t Row) {
  TEngineChannelCell Cell;
  if (Pattern > 240) return Cell;
  const TEngineDrumCell Drum = Song.GetDrumCell(Channel, Pattern, Row);
  Cell.Note = Drum.Note;
  if (Drum.Note >= 1 && Drum.Note <= 120 && Channel < static_cast<int32_t>(Song.DrumInstruments.size()))
    Cell.Instrument = Song.DrumInstruments[static_cast<size_t>(Channel)];
  Cell.VolumeCommand = Drum.Volume <= 64 ? 1 : 0;
  Cell.Volume = Drum.Volume;
  Cell.Panning = Drum.Panning;
  if (Drum.Parameter != 0) {
    Cell.Effect = fxDrumDelay;
    Cell.Parameter = Drum.Parameter;
  }
  return Cell;
}

TEngineChannelCell PatternChannelCell(const TEnginePatternNote& Note) {
  TEngineChannelCell Cell;
  Cell.Note = Note.Note;
  Cell.Instrument = Note.Instrument;
  Cell.VolumeCommand = Note.VolumeCommand;
  Cell.Volume = Note.Volume;
  Cell.Panning = Note.Panning;
  Cell.Filter = Note.Filter;
  Cell.Effect = Note.Effect;
  Cell.Parameter = Note.Parameter;
  return Cell;
}

// After a channel takes a new cell: its gains jump to their targets and the
// row's oscillators and tone portamento stop.
void StartCell(TEngineChannel& Channel) {
  Channel.CurrentGainLeft = Channel.TargetGainLeft;
  Channel.CurrentGainRight = Channel.TargetGainRight;
  Channel.VibratoActive = Channel.TremoloActive = Channel.PanbrelloActive = Channel.TonePortaActive = false;
}

// A live cell entered while playing, else the empty cell when stopped.
void TakeLiveCell(TEngineChannel& Channel, bool Playing) {
  if (Channel.HasPendingCell) {
    Channel.Cell = Channel.PendingCell;
    Channel.HasPendingCell = false;
  } else if (!Playing) {
    Channel.Cell = TEngineChannelCell();
  }
  StartCell(Channel);
}

struct TPlayerPasses final : EngineTrackFlow::TStepPasses {
  TEngineTrack& Song;
  explicit TPlayerPasses(TEngineTrack& ASong) : Song(ASong) {}
  bool FetchRow() override { return Song.AdvanceRow(); }
  void RunPasses() override {
    Song.ProcessAutomation();
    Song.ProcessGlobalEffects();
    Song.ProcessPluginEffects();
    Song.ProcessRows();
  }
};

// Orders the first Count voices loudest first, keeping the update order of
// equal volumes: an insertion sort in place, so the tick allocates nothing.
void SortByVolume(std::vector<TEngineChannel*>& Voices, int32_t Count) {
  for (int32_t I = 1; I < Count; ++I) {
    TEngineChannel* Voice = Voices[static_cast<size_t>(I)];
    int32_t J = I;
    while (J > 0 && Voices[static_cast<size_t>(J - 1)]->FinalVolume < Voice->FinalVolume) {
      Voices[static_cast<size_t>(J)] = Voices[static_cast<size_t>(J - 1)];
      --J;
    }
    Voices[static_cast<size_t>(J)] = Voice;
  }
}

} // namespace

bool TEngineTrack::AdvanceTick() { return EngineTrackFlow::AdvanceTick(PlayState(), TrackType); }

bool TEngineTrack::AdvanceRow() {
  bool Result = true;
  if (Playing) {
    Result = EngineTrackFlow::FetchPosition(*this, PlayState(), this);
    const TEnginePattern* Pattern = Result ? GetPattern(CurrentPattern) : nullptr;
    if (Pattern != nullptr) {
      const int32_t Count = std::min(ChannelCount, static_cast<int32_t>(PatternChannels.size()));
      for (int32_t I = 0; I < Count; ++I) {
        TEngineChannel& Channel = *PatternChannels[static_cast<size_t>(I)];
        if (Channel.Disabled) continue;
        Channel.Cell = PatternChannelCell(Pattern->GetNote(CurrentRow, I));
        StartCell(Channel);
      }
      for (size_t I = 0; I < DrumChannels.size(); ++I) {
        TEngineChannel& Channel = *DrumChannels[I];
        if (Channel.Disabled) continue;
        Channel.Cell = DrumChannelCell(*this, static_cast<int32_t>(I), CurrentDrumPattern, CurrentRow);
        StartCell(Channel);
      }
    }
  }
  if (IsMainSong) {
    for (auto& Channel : PatternChannels)
      if (!Channel->Disabled) TakeLiveCell(*Channel, Playing);
    for (auto& Channel : DrumChannels)
      if (!Channel->Disabled) TakeLiveCell(*Channel, Playing);
  }
  if (!PreviewChannel->Disabled) TakeLiveCell(*PreviewChannel, Playing);
  CountRowVisit();
  return Result;
}

void TEngineTrack::CountRowVisit() { EngineTrackFlow::CountRowVisit(*this, PlayState()); }

void TEngineTrack::ApplyPositionJump() { EngineTrackFlow::ApplyPositionJump(*this, PlayState()); }

bool TEngineTrack::StepSequencer() {
  TPlayerPasses Passes(*this);
  return EngineTrackFlow::StepSequencer(*this, PlayState(), Passes);
}

void TEngineTrack::UpdateSamplesPerTick() { EngineTrackFlow::UpdateSamplesPerTick(*this, PlayState()); }

bool TEngineTrack::ProcessTick() {
  if (!StepSequencer() || Tempo == 0) return false;
  UpdateSamplesPerTick();
  ActiveVoiceCount = 0;
  // Each kind of channel stops at the first voice that finds the list full.
  for (auto& Channel : PatternChannels)
    if (!UpdateChannel(Channel.get(), false)) break;
  for (auto& Channel : DrumChannels)
    if (!UpdateChannel(Channel.get(), false)) break;
  for (int32_t T = 0; T < PolyphonicTracks->GetCount(); ++T) {
    TEnginePolyphonicTrack* Track = PolyphonicTracks->Get(T);
    if (Track == nullptr) continue;
    for (int32_t V = 0; V < TEnginePolyphonicTrack::VoiceCount; ++V)
      if (!UpdateChannel(Track->Channels[static_cast<size_t>(TEnginePolyphonicTrack::FirstVoice + V)], false)) break;
  }
  UpdateChannel(PreviewChannel.get(), false);
  UpdateBackgroundChannels();

  if (ActiveVoiceCount > 0 && ActiveVoiceCount >= MaxVoices) {
    SortByVolume(Voices, ActiveVoiceCount);
    ActiveVoiceCount = std::max(MaxVoices, 0);
    PeakVoiceCount = std::max(PeakVoiceCount, MaxVoices);
  }
  PassSoloSelectors();
  if (Playing) PlayTime += static_cast<int64_t>(EngineTrackFlow::TickDuration(*this, PlayState(), 1));
  return true;
}

void TEngineTrack::Tick() {
  ProcessTick();
  UpdateSamplesPerTick();
  GlobalVolumeTarget = static_cast<float>(GlobalVolume) * (1.0f / 256.0f);
  if (SnapGlobalVolume) {
    GlobalVolumeCurrent = GlobalVolumeTarget;
    SnapGlobalVolume = false;
  }
  if (GlobalVolumeCurrent != GlobalVolumeTarget && SamplesPerTick != 0) {
    const double Length = static_cast<double>(SamplesPerTick) +
                          static_cast<double>(SamplesPerTickFraction & 0xFFFFFFFFu) * (1.0 / 4294967296.0);
    GlobalVolumeStep = static_cast<float>((GlobalVolumeTarget - GlobalVolumeCurrent) / Length);
  } else {
    GlobalVolumeStep = 0.0f;
  }
}
