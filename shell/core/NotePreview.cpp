// The preview channel, its message and the pending cell a preview writes.
#include "shell/core/NotePreview.h"

#include <algorithm>

#include "foundation/QuvaUtils.h"
#include "playback/EngineChannel.h"
#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/screen/StatusLine.h"
#include "song/EngineTrack.h"

namespace Globals {
// Turns a previewed note into a pending cell on a pattern channel. SelectChannel keeps the channel
// number in range, AdvanceForNewNote moves it on for multichannel playback, and WriteCell leaves
// the cell on the channel and raises HasPendingCell for the player. ReleaseMIDINote finds the
// channels that still hold the released note and writes the release through the same WriteCell.
int32_t PreviewChannel = 0;
} // namespace Globals

namespace NotePreview {

bool ChannelValid(const TEngineTrack& Song) {
  const int32_t Channel = Globals::PreviewChannel;
  // ChannelCount and the vector's length are tested apart, and a slot may hold no channel;
  // ReleaseMIDINote relies on this before it dereferences the slot.
  return Channel >= 0 && Channel < Song.ChannelCount && size_t(Channel) < Song.PatternChannels.size() &&
         Song.PatternChannels[size_t(Channel)] != nullptr;
}

void SelectChannel(const TEngineTrack& Song, int32_t Channel) {
  const int32_t Count = std::max(Song.ChannelCount, 1);
  // A remainder keeps the sign in C++, so Count is added before the second one: with 8 channels,
  // -1 gives 7 and 8 gives 0.
  Globals::PreviewChannel = ((Channel % Count) + Count) % Count;
  Globals::ShowStatusMessage("Using channel " + QuvaUtils::ByteToHex(uint8_t(Globals::PreviewChannel)) +
                                 " for playback",
                             1000);
  Globals::Redraw = true;
}

void AdvanceForNewNote(const TEngineTrack& Song) {
  if (Globals::MultichannelPlayback) SelectChannel(Song, Globals::PreviewChannel + 1);
}

void ToggleMultichannel() {
  Globals::MultichannelPlayback = !Globals::MultichannelPlayback;
  Globals::ShowStatusMessage(Globals::MultichannelPlayback ? "Multichannel playback enabled"
                                                           : "Multichannel playback disabled",
                             1000);
  Globals::Redraw = true;
}

// Velocity 127 gives 64, 100 gives 50 and 0 gives 0.
uint8_t VelocityVolume(int32_t Velocity) { return uint8_t(std::clamp((Velocity + 1) / 2, 0, 64)); }

void ApplyVelocity(TPreviewCell& Cell, int32_t Velocity) {
  if (!Globals::MIDIInRecordVelocity) return;
  Cell.VolumeCommand = 1;
  Cell.Volume = VelocityVolume(Velocity);
}

void WriteCell(TEngineTrack& Song, int32_t Channel, const TPreviewCell& Cell) {
  if (Channel < 0 || Channel >= Song.ChannelCount || size_t(Channel) >= Song.PatternChannels.size()) return;
  TEngineChannel* Target = Song.PatternChannels[size_t(Channel)].get();
  if (Target == nullptr) return;
  // A song just loaded has no render copies of its samples yet.
  Song.PrepareRenderCopies();
  TEngineChannelCell& Pending = Target->PendingCell;
  // Cleared first, so that no field of an earlier cell still waiting there remains.
  Pending = TEngineChannelCell{};
  Pending.Note = Cell.Note;
  Pending.Instrument = Cell.Number;
  Pending.VolumeCommand = Cell.VolumeCommand;
  Pending.Volume = Cell.Volume;
  Target->NoInstrumentMode = Cell.DirectSample;
  Target->HasPendingCell = true;
  if (!Song.Playing) Song.TickCounter = Song.Speed;
}

void ReleaseMIDINote(TEngineTrack& Song, int32_t MIDINote, int32_t Velocity, const TPreviewCell& Release,
                     const std::function<bool(const TEngineChannel&)>& Plays) {
  // Channel notes are numbered one above MIDI notes: key 60 is looked for as 61.
  const uint8_t Released = uint8_t(MIDINote + 1);
  if (Globals::MultichannelPlayback) {
    const TPreviewCell Cell{.Note = Release.Note, .DirectSample = Release.DirectSample};
    // New notes moved the preview channel on, so the released note may sound on any of the
    // channels.
    for (int32_t I = 0; I < Song.ChannelCount && size_t(I) < Song.PatternChannels.size(); ++I) {
      const TEngineChannel* Channel = Song.PatternChannels[size_t(I)].get();
      if (Channel != nullptr && Channel->MixSample != nullptr && Channel->Note == Released && Plays(*Channel))
        WriteCell(Song, I, Cell);
    }
    return;
  }
  if (!ChannelValid(Song) || Song.PatternChannels[size_t(Globals::PreviewChannel)]->Note != Released) return;
  TPreviewCell Cell = Release;
  ApplyVelocity(Cell, Velocity);
  WriteCell(Song, Globals::PreviewChannel, Cell);
}

} // namespace NotePreview
