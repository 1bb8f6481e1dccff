// The player's way to the tracker-to-MIDI translation: the receivers of a channel's MIDI and the MIDI state of a reset.
#pragma once
#include <cstdint>

#include "playback/EngineChannel.h"

class TEngineTrack;
class TEngineChannel;
class TEngineModularOperator;

// What the player asks of the tracker-to-MIDI translation. The translation
// (instruments played through plugins or MIDI devices) implements it and a
// song is given one through TEngineTrack::MIDITranslator; without one, the
// player's calls change nothing beyond the song's own MIDI state.
class TEngineTrackMIDITranslator {
public:
  virtual ~TEngineTrackMIDITranslator() = default;
  // The channel's MIDI for this tick: BeforeNote when the row's note part is
  // about to fire, false at the end of every tick.
  virtual void SendChannelMIDI(TEngineTrack& Track, TEngineChannel& Channel, bool BeforeNote) = 0;
  // Silences every receiver (all notes off) after a player reset or stop.
  virtual void ResetMIDI(TEngineTrack& Track) = 0;
  // The routing graph's master MIDI manager takes the player's solo selectors.
  virtual void SetSoloSelectors(TEngineTrack& Track, int32_t Channel, int32_t Instrument, int32_t Sample) = 0;
  // A control change of a MIDI controller automation for Receiver: the
  // routing graph's master operator (the event goes to its MIDI manager) or a
  // plugin operator with a loaded plugin (to the plugin's MIDI manager). Time
  // is the event's frame offset within the block the receiver processes next.
  virtual void AddControllerChange(TEngineTrack& Track, TEngineModularOperator& Receiver, int64_t Time,
                                   uint8_t Status, uint8_t Controller, uint8_t Value) = 0;
};
