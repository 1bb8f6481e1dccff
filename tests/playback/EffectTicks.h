// The effect tests' stand-in for the row reading: a channel of a song built in code plays one cell tick by tick, its note struck on the row's first tick and its volume-column and effect commands dispatched on every tick.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "playback/EngineChannel.h"
#include "playback/EngineTrackRow.h"
#include "playback/PlayerSongBuilder.h"
#include "song/EngineEffects.h"

namespace EffectTicks {

// What a test row holds: the cell and how the ticks run.
struct TRow {
  uint8_t Note = 0;
  uint16_t Instrument = 0;
  uint16_t Effect = 0;
  uint16_t Parameter = 0;
  uint8_t VolumeCommand = 0;
  uint8_t Volume = 0;
  int32_t Ticks = 6;       // ticks to run
  int32_t Speed = 6;       // ticks per repetition of the row
  bool NewRow = true;      // false: a pattern-delay repetition's ticks only
};

// A song of one type with one sounding sample (slot 1, instrument 1 in
// instrument mode) and the channel the tests play on.
class TBench {
public:
  explicit TBench(TEngineTrackType Type, const PlayerSongs::TSampleSetup& Sample = {.Length = 1000})
      : Song(PlayerSongs::MakeSong(Type, 2, false)) {
    // The types only readers produce, as a reader leaves them.
    Song->TrackType = Type;
    Song->UpdateChannelFormats();
    PlayerSongs::AddSample(*Song, 1, Sample);
  }

  TEngineChannel& Voice() { return *Song->PatternChannels[0]; }

  // Runs the row; After is called after each tick with the tick counter.
  void Play(const TRow& R, const std::function<void(int32_t)>& After = {}) {
    TEngineTrack& T = *Song;
    TEngineChannel& V = Voice();
    V.Cell = TEngineChannelCell();
    V.Cell.Note = R.Note;
    V.Cell.Instrument = R.Instrument;
    V.Cell.Effect = R.Effect;
    V.Cell.Parameter = R.Parameter;
    V.Cell.VolumeCommand = R.VolumeCommand;
    V.Cell.Volume = R.Volume;
    TEngineChannelRow Row = MakeRow(R);
    T.Speed = R.Speed;
    for (int32_t Tick = 0; Tick < R.Ticks; ++Tick) {
      T.TickCounter = Tick;
      T.RowTick = Tick % R.Speed;
      T.IsRowStartTick = T.RowTick == 0;
      T.IsNewRow = R.NewRow && Tick == 0;
      if (T.IsNewRow) Strike(R, Row);
      if (T.TrackType == ettIT) {
        EngineTrack::DispatchEffect(T, V, Row);
        EngineTrack::DispatchVolumeCommand(T, V, Row);
      } else {
        EngineTrack::DispatchVolumeCommand(T, V, Row);
        EngineTrack::DispatchEffect(T, V, Row);
      }
      if (T.TrackType == ettS3M) ShareS3MMemory(Row.Parameter);
      if (After) After(Tick);
    }
  }

  std::unique_ptr<TEngineTrack> Song;

private:
  TEngineChannelRow MakeRow(const TRow& R) {
    TEngineChannelRow Row;
    Row.Note = R.Note;
    Row.Instrument = R.Instrument;
    Row.FullParameter = R.Parameter;
    Row.Parameter = R.Parameter & 0xFF;
    Row.VolumeCommand = R.VolumeCommand;
    Row.VolumeValue = R.Volume;
    Row.Portamento = R.Effect == fxTonePorta || R.Effect == fxTonePortaVolumeSlide || R.VolumeCommand == vcTonePorta;
    if (Song->Behaviours().ExtendedCommandMemory && (R.Effect == fxS3MExtended || R.Effect == fxMODExtended)) {
      uint8_t& Memory = Voice().EffectMemory[TEngineChannel::MemoryExtendedCommand];
      if (Row.Parameter == 0) Row.Parameter = Memory;
      else Memory = uint8_t(Row.Parameter);
    }
    return Row;
  }

  // The note part of the row: instrument, note and the volume column's vol.
  void Strike(const TRow& R, const TEngineChannelRow& Row) {
    TEngineTrack& T = *Song;
    TEngineChannel& V = Voice();
    if (R.Note >= 1 && R.Note <= 120) {
      V.Key = V.DisplayKey = R.Note;
      if (!Row.Portamento) T.ApplyNewNoteAction(V, R.Instrument, R.Note, false);
    }
    if (R.Instrument != 0)
      T.SetInstrument(V, R.Instrument, {.TonePortamento = Row.Portamento, .SetVolume = true, .ResetEnvelopes = true});
    const bool XMLike = T.TrackType == ettXM || T.TrackType == ettMT2;
    if (R.Note != 0) T.NoteOn(V, R.Note, {.TonePortamento = Row.Portamento, .ResetNoteState = !XMLike});
    if (R.VolumeCommand == vcVolume) {
      V.NoteVolume = std::min<int32_t>(R.Volume, 64) * 4;
      V.HardStart = true;
    }
  }

  // S3M keeps one memory for all effects.
  void ShareS3MMemory(int32_t Parameter) {
    if (Parameter == 0) return;
    TEngineChannel& V = Voice();
    for (int32_t Slot : {TEngineChannel::MemoryVolumeSlide, TEngineChannel::MemoryPortamento,
                         TEngineChannel::MemoryArpeggio, TEngineChannel::MemoryRetrigger})
      V.EffectMemory[Slot] = uint8_t(Parameter);
    V.TremorParameter = uint8_t(Parameter);
    V.TremoloDepth = uint8_t((Parameter & 15) * 4);
    V.TremoloSpeed = uint8_t(Parameter >> 4);
  }
};

} // namespace EffectTicks
