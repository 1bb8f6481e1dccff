// Preview notes on a pattern channel.
#include "pages/samplelist/NotePreview.h"

#include <algorithm>

#include "foundation/QuvaUtils.h"
#include "playback/EngineChannel.h"
#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/screen/StatusLine.h"
#include "song/EngineTrack.h"

namespace NotePreview {

bool ChannelValid(const TEngineTrack& Track) {
  const int32_t Channel = Globals::PreviewChannel;
  return Channel >= 0 && Channel < Track.ChannelCount && size_t(Channel) < Track.PatternChannels.size() &&
         Track.PatternChannels[size_t(Channel)] != nullptr;
}

void Play(TEngineTrack& Track, const TCell& Cell, bool DirectSample) {
  if (!ChannelValid(Track)) return;
  TEngineChannel& Target = *Track.PatternChannels[size_t(Globals::PreviewChannel)];
  // A song just loaded has no render copies of its samples yet.
  Track.PrepareRenderCopies();
  TEngineChannelCell& Pending = Target.PendingCell;
  Pending = TEngineChannelCell{};
  Pending.Note = Cell.Note;
  Pending.Instrument = Cell.Number;
  Pending.VolumeCommand = Cell.VolumeCommand;
  Pending.Volume = Cell.Volume;
  Target.NoInstrumentMode = DirectSample;
  Target.HasPendingCell = true;
  // A stopped player starts a row at its next tick and so takes the cell at once.
  if (!Track.Playing) Track.TickCounter = Track.Speed;
}

void StepChannel(const TEngineTrack& Track, int32_t Step) {
  const int32_t Count = std::max(Track.ChannelCount, 1);
  Globals::PreviewChannel = ((Globals::PreviewChannel + Step) % Count + Count) % Count;
  Globals::ShowStatusMessage(
      "Using channel " + QuvaUtils::ByteToHex(uint8_t(Globals::PreviewChannel)) + " for playback", 1000);
}

void ApplyVelocity(TCell& Cell, int32_t Velocity) {
  if (!Globals::MIDIInRecordVelocity) return;
  Cell.VolumeCommand = 1;
  Cell.Volume = uint8_t(std::clamp((Velocity + 1) / 2, 0, 64));
}

} // namespace NotePreview
