// The player's calls into the tracker-to-MIDI translation, and the MIDI state a reset clears.
#include "playback/EngineTrackMIDI.h"

#include "playback/EngineChannel.h"
#include "song/EngineTrack.h"

void TEngineTrack::SendChannelMIDI(TEngineChannel& Channel, bool BeforeNote) {
  if (MIDITranslator != nullptr) MIDITranslator->SendChannelMIDI(*this, Channel, BeforeNote);
}

void TEngineTrack::ResetMIDI() {
  // Every controller automation sends its value again on the next tick.
  if (MIDIControllerAutomations)
    for (int32_t I = 0; I < MIDIControllerAutomations->GetCount(); ++I)
      MIDIControllerAutomations->Get(I)->LastValue = -1;
  if (MIDITranslator != nullptr) MIDITranslator->ResetMIDI(*this);
}

void TEngineTrack::PassSoloSelectors() {
  if (MIDITranslator != nullptr) MIDITranslator->SetSoloSelectors(*this, SoloChannel, SoloInstrument, SoloSample);
}
