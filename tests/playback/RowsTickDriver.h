// Drives the row, automation and plugin-effect passes tick by tick as the sequencer would, without the sequencer: the play state of each tick, the row fetch, and a MIDI translation that records what the player hands it.
#pragma once
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "playback/EngineChannel.h"
#include "playback/EngineTrackMIDI.h"
#include "song/EngineTrack.h"

namespace RowsDriver {

// A current cell (16-bit instrument) with note, instrument, effect and volume column.
inline TEngineChannelCell Cell(uint8_t Note, uint16_t Instrument = 0, uint16_t Effect = 0, uint16_t Parameter = 0,
                               uint8_t VolumeCommand = 0, uint8_t Volume = 0) {
  TEngineChannelCell C;
  C.Note = Note;
  C.Instrument = Instrument;
  C.Effect = Effect;
  C.Parameter = Parameter;
  C.VolumeCommand = VolumeCommand;
  C.Volume = Volume;
  return C;
}

// The play state of tick Tick of a row of Passes pattern-delay passes at the
// song's Speed, as the sequencer's tick counting leaves it: XM runs the
// passes on as one long row, the other types start each pass again.
inline void SetTick(TEngineTrack& Song, int32_t Tick, int32_t Passes = 1) {
  Song.PatternDelay = Passes > 1 ? Passes : 0;
  Song.TickCounter = Tick;
  Song.IsNewRow = Tick == 0;
  if (Song.TrackType == ettXM) {
    Song.RowTick = Tick;
    Song.IsRowStartTick = Tick == 0;
  } else {
    Song.RowTick = Tick % Song.Speed;
    Song.IsRowStartTick = Song.RowTick == 0;
  }
}

// The row fetch of one channel: the cell becomes current, the gains reach
// their targets and the row's oscillators stop.
inline void Fetch(TEngineChannel& Channel, const TEngineChannelCell& C) {
  Channel.Cell = C;
  Channel.CurrentGainLeft = Channel.TargetGainLeft;
  Channel.CurrentGainRight = Channel.TargetGainRight;
  Channel.VibratoActive = Channel.TremoloActive = Channel.PanbrelloActive = Channel.TonePortaActive = false;
}

using TCells = std::vector<std::pair<TEngineChannel*, TEngineChannelCell>>;

// Every tick of one row in the sequencer's order of passes: the cells are
// fetched on the first tick, then automation, plugin effects and rows run;
// After(tick) sees the state each tick leaves.
inline void PlayRow(TEngineTrack& Song, const TCells& Cells, const std::function<void(int32_t)>& After = {},
                    int32_t Passes = 1) {
  const int32_t Ticks = Song.Speed * Passes;
  for (int32_t Tick = 0; Tick < Ticks; ++Tick) {
    SetTick(Song, Tick, Passes);
    if (Tick == 0)
      for (const auto& [Channel, C] : Cells) Fetch(*Channel, C);
    Song.ProcessAutomation();
    Song.ProcessPluginEffects();
    Song.ProcessRows();
    if (After) After(Tick);
  }
}

// Records every call the player makes into the tracker-to-MIDI translation.
class TRecordingTranslator : public TEngineTrackMIDITranslator {
public:
  struct TChannelCall {
    const TEngineChannel* Channel;
    bool BeforeNote;
    int32_t Tick;
  };
  struct TController {
    const TEngineModularOperator* Receiver;
    int64_t Time;
    uint8_t Status, Controller, Value;
  };
  void SendChannelMIDI(TEngineTrack& Track, TEngineChannel& Channel, bool BeforeNote) override {
    ChannelCalls.push_back({&Channel, BeforeNote, Track.TickCounter});
  }
  void ResetMIDI(TEngineTrack&) override { ++Resets; }
  void SetSoloSelectors(TEngineTrack&, int32_t, int32_t, int32_t) override {}
  void AddControllerChange(TEngineTrack&, TEngineModularOperator& Receiver, int64_t Time, uint8_t Status,
                           uint8_t Controller, uint8_t Value) override {
    Controllers.push_back({&Receiver, Time, Status, Controller, Value});
  }
  // The ticks on which the channel's note part fired.
  std::vector<int32_t> StrikeTicks(const TEngineChannel& Channel) const {
    std::vector<int32_t> Ticks;
    for (const TChannelCall& Call : ChannelCalls)
      if (Call.Channel == &Channel && Call.BeforeNote) Ticks.push_back(Call.Tick);
    return Ticks;
  }
  // The number of calls for the channel, before-note and closing ones.
  size_t CallCount(const TEngineChannel& Channel) const {
    size_t Count = 0;
    for (const TChannelCall& Call : ChannelCalls) Count += Call.Channel == &Channel;
    return Count;
  }
  std::vector<TChannelCall> ChannelCalls;
  std::vector<TController> Controllers;
  int32_t Resets = 0;
};

} // namespace RowsDriver
