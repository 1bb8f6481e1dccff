// The channels a row pass walks, in the order every per-tick pass over the rows takes them.
#pragma once
#include <cstdint>

#include "playback/EngineChannel.h"
#include "song/EngineTrack.h"

namespace EngineTrack {

// Visit(TEngineChannel*) for the pattern channels in index order, the drum
// channels, the voices of every polyphonic track and the preview channel. An
// entry may be nil; the visitor adds and removes no channel.
template <typename TVisit>
void ForEachRowChannel(TEngineTrack& Track, TVisit&& Visit) {
  for (auto& Channel : Track.PatternChannels) Visit(Channel.get());
  for (auto& Channel : Track.DrumChannels) Visit(Channel.get());
  if (Track.PolyphonicTracks)
    for (int32_t I = 0; I < Track.PolyphonicTracks->GetCount(); ++I)
      if (const TEnginePolyphonicTrack* Poly = Track.PolyphonicTracks->Get(I))
        for (int32_t V = TEnginePolyphonicTrack::FirstVoice; V < TEnginePolyphonicTrack::EntryCount; ++V)
          Visit(Poly->Channels[size_t(V)]);
  Visit(Track.PreviewChannel.get());
}

} // namespace EngineTrack
