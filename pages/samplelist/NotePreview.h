// Notes the sample and instrument pages play while the song is edited: a cell handed
// to a pattern channel's pending cell, which the player takes at its next tick (at
// once when the song is stopped), and the channel they are played on.
#pragma once
#include <cstdint>

class TEngineTrack;

namespace NotePreview {

// A preview cell: Note with Number, no volume command unless given, no panning,
// filter or effect.
struct TCell {
  uint8_t Note = 0;
  uint16_t Number = 0;
  uint8_t VolumeCommand = 0, Volume = 0;
};

// Whether Globals::PreviewChannel names a pattern channel of Track.
bool ChannelValid(const TEngineTrack& Track);
// Writes Cell into the pending cell of Globals::PreviewChannel (nothing when that is
// no pattern channel). DirectSample: Number names a sample, played without an
// instrument. The caller holds the engine lock.
void Play(TEngineTrack& Track, const TCell& Cell, bool DirectSample);
// Globals::PreviewChannel Step channels on (wrapping within the song's channels) and
// the status message "Using channel NN for playback".
void StepChannel(const TEngineTrack& Track, int32_t Step);
// The volume command of a MIDI note's velocity when velocities are recorded: set
// volume to (velocity + 1) / 2, at most 64.
void ApplyVelocity(TCell& Cell, int32_t Velocity);

} // namespace NotePreview
