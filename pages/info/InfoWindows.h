// The eleven kinds of window of the info page, drawn from the mixer's snapshot of what
// is heard and from the song: channel levels with sample names, the playing pattern at
// seven widths, the global voice count, note dots and the table of voice parameters.
#pragma once
#include <array>
#include <cstdint>

#include "song/EngineTrack.h"

struct TEngineTrackMixerSnapshot;

namespace InfoWindows {

// What every window of one frame reads.
struct TInfoView {
  const TEngineTrack* Track = nullptr;
  const TEngineTrackMixerSnapshot* Snapshot = nullptr;
  // The pattern channels shown (the song's count, at most 256) and which of them are
  // muted or disabled.
  int32_t ChannelCount = 0;
  std::array<bool, TEngineTrack::MaxChannels> Silenced{};
  int32_t Highlighted = 0;
  bool UseVelocity = false;     // levels from the velocity, not from the measured peaks
  bool InstrumentNames = false; // the sample window names instruments (in instrument mode)
  bool ReversedOutputs = false; // panning shown mirrored
};

// Where one window stands: its first row and its rows (frame lines included, at least
// 3), the first channel it shows, and whether it is the selected window.
struct TWindowPlace {
  int32_t Row = 0;
  int32_t Height = 0;
  int32_t FirstChannel = 0;
  bool Selected = false;
};

// The channels the window shows at once (one per inner row, or across); a large number
// for the types that show no channels.
int32_t VisibleChannels(int32_t Type, int32_t Height);

// Draws a window of the type; other types draw nothing. The note-dot window and the
// channel table take the engine lock while they draw.
void DrawWindow(int32_t Type, const TWindowPlace& Place, const TInfoView& View);

} // namespace InfoWindows
