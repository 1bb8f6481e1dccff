// Notes heard from the sample and instrument pages while they are edited: the pattern
// channel they play on, the step to the next channel that multichannel playback makes
// for every new note, and the cell they give that channel for the player's next tick.
#pragma once
#include <cstdint>
#include <functional>

class TEngineChannel;
class TEngineTrack;

namespace Globals {
// The pattern channel that previewed notes play on.
extern int32_t PreviewChannel;
} // namespace Globals

namespace NotePreview {

// Whether Globals::PreviewChannel names one of the song's pattern channels.
bool ChannelValid(const TEngineTrack& Song);
// Globals::PreviewChannel := Channel wrapped into the song's channels, and the status
// message that names it ("Using channel 03 for playback").
void SelectChannel(const TEngineTrack& Song, int32_t Channel);
// A new note with multichannel playback on moves to the next channel; nothing otherwise.
void AdvanceForNewNote(const TEngineTrack& Song);
// Alt+N: multichannel playback on or off, said on the status line.
void ToggleMultichannel();
// The set-volume value of a MIDI velocity: (velocity + 1) / 2, at most 64.
uint8_t VelocityVolume(int32_t Velocity);

// What a preview gives a channel: a note with an instrument (or, with DirectSample, a
// sample) number, and a volume command (0: none).
struct TPreviewCell {
  uint8_t Note = 0;
  uint16_t Number = 0;
  bool DirectSample = false;
  uint8_t VolumeCommand = 0;
  uint8_t Volume = 0;
};

// Cell gets the set-volume command of a MIDI note's Velocity when the MIDI input
// records velocities; nothing otherwise.
void ApplyVelocity(TPreviewCell& Cell, int32_t Velocity);

// Pattern channel Channel takes Cell at its next row start (no panning, filter or
// effect); a stopped song starts that row at its next tick. Nothing for a channel the
// song does not have. The caller holds the engine lock.
void WriteCell(TEngineTrack& Song, int32_t Channel, const TPreviewCell& Cell);

// A MIDI key released (MIDINote 0..127 with its Velocity) on a page that previews its
// selected slot. With multichannel playback every pattern channel whose voice sounds
// and Plays the slot, with the released note, gets Release's note without a number;
// otherwise the preview channel, while its note is the released one, gets Release
// whole with the velocity's volume (ApplyVelocity). The caller holds the engine lock.
void ReleaseMIDINote(TEngineTrack& Song, int32_t MIDINote, int32_t Velocity, const TPreviewCell& Release,
                     const std::function<bool(const TEngineChannel&)>& Plays);

} // namespace NotePreview
