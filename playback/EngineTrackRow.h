// The values one channel's row pass works with, shared by the row reading and the dispatch of effect and volume-column commands.
#pragma once
#include <cstdint>

#include "playback/EngineChannel.h"

class TEngineTrack;
class TEngineChannel;

// The per-row values of one channel on the current tick. The row reading
// (playback/EngineTrackRows.cpp) fills them from the channel's Cell and may
// change them by its rules; the dispatchers read them and may change the
// parameter and the volume command in place.
struct TEngineChannelRow {
  int32_t Note = 0;          // the cell's note, possibly changed (0 none, 1..120, 253.. special)
  int32_t Instrument = 0;    // the cell's instrument number, possibly cleared
  int32_t Parameter = 0;     // low byte of the effect parameter (extended commands: from memory when 0)
  int32_t FullParameter = 0; // all 16 bits of the effect parameter
  int32_t NoteDelay = 0;     // tick on which the note part fires
  bool Portamento = false;   // the note glides instead of restarting
  uint8_t VolumeCommand = 0;
  uint8_t VolumeValue = 0;
};

namespace EngineTrack {

// The channel effects of the row (internal numbers 4..59 that are not
// song-level or row-time filter effects) on this tick
// (playback/EngineTrackEffectDispatch.cpp).
void DispatchEffect(TEngineTrack& Track, TEngineChannel& Channel, TEngineChannelRow& Row);
// The volume-column commands 3..13 on ticks at or after the note delay
// (playback/EngineTrackEffectDispatch.cpp).
void DispatchVolumeCommand(TEngineTrack& Track, TEngineChannel& Channel, TEngineChannelRow& Row);
// The row-time filter effects, the panning column and the filter column of
// the channel's Cell, as a struck note applies them; the retrigger effect
// applies them again when it strikes (playback/EngineTrackRows.cpp).
void ApplyNoteColumns(TEngineTrack& Track, TEngineChannel& Channel);
// Recomputes the voice filter (starting a cut-off glide) after TargetCutoff
// moved from Before, except for a jump of 16 or more on a voice that is
// fading out at note volume 0: the per-tick update takes that one.
void CommitCutoffChange(TEngineTrack& Track, TEngineChannel& Channel, float Before);

} // namespace EngineTrack
