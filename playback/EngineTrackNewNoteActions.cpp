// New-note actions and background voices: moving a sounding note out of its channel before the next one strikes, the instrument's new-note action and duplicate checks, and the choice of a background channel.
#include "playback/EngineChannel.h"
#include "song/EngineInstrument.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"

namespace {

// Voices at or above this score are too loud to steal.
constexpr int64_t StealLimit = 4194304;

// How loud a background voice is, for stealing: lower is quieter.
int64_t VoiceScore(const TEngineChannel& Voice) {
  int64_t Score = Voice.Fading ? int64_t(Voice.FadeVolume) * Voice.NoteVolume : int64_t(Voice.NoteVolume) * 65536;
  if (Voice.LoopOn) Score >>= 1;
  return Score;
}

// The pattern channel made ready for its new note after its old one moved out.
void ClearForNewNote(TEngineChannel& Channel) {
  Channel.EndPosition = 0;
  Channel.Position = 0;
  Channel.ClickLeft = 0.0f;
  Channel.ClickRight = 0.0f;
  Channel.Gapped = false;
}

// The duplicate check of voice V against the new note (its mapped note,
// sample and instrument): a duplicate gets its instrument's duplicate check
// action.
void ApplyDuplicateCheck(TEngineChannel& V, int32_t Note, const TEngineSample* Sample,
                         const TEngineInstrument* Instrument) {
  V.MarkSnapshotStale();
  const TEngineInstrument* I = V.VoiceInstrument;
  if (I == nullptr) return;
  bool Duplicate = false;
  switch (I->DuplicateCheckType) {
    case TEngineInstrument::edctNote: Duplicate = Note != 0 && Note == V.Note && Instrument == I; break;
    case TEngineInstrument::edctSample: Duplicate = Sample != nullptr && Sample == V.PlaySample; break;
    case TEngineInstrument::edctInstrument: Duplicate = Instrument == I; break;
    default: break;
  }
  if (!Duplicate) return;
  switch (I->DuplicateCheckAction) {
    case TEngineInstrument::edcaNoteCut:
      V.ApplyKeyOff();
      V.NoteVolume = 0;
      break;
    case TEngineInstrument::edcaNoteOff: V.ApplyKeyOff(); break;
    case TEngineInstrument::edcaNoteFade: V.Fading = true; break;
    default: break;
  }
  if (V.NoteVolume == 0) V.Cut(true);
}

} // namespace

bool TEngineTrack::IsSoloMuted(const TEngineChannel& Channel) const {
  if (SoloChannel < 0) return false;
  const TEngineChannel& Owner = Channel.IsBackground && Channel.Parent != nullptr ? *Channel.Parent : Channel;
  return SoloChannel != Owner.Index;
}

TEngineChannel* TEngineTrack::AllocateBackgroundChannel(const TEngineChannel& Channel) {
  // The voice handed out is about to take a note: it is woken here.
  TEngineChannel* Taken = nullptr;
  for (auto& Voice : BackgroundChannels)
    if (Voice->EndPosition == 0) {
      Taken = Voice.get();
      break;
    }
  if (Taken == nullptr) {
    if (Channel.FadeVolume == 0 || BackgroundChannels.empty()) return nullptr;
    TEngineChannel* Best = nullptr;
    int64_t BestScore = StealLimit;
    for (auto& Voice : BackgroundChannels) {
      if (Voice->FadeVolume == 0) {
        Best = Voice.get();
        break;
      }
      const int64_t Score = VoiceScore(*Voice);
      if (Score < BestScore || (Best != nullptr && Score == BestScore && Voice->VolumeEnvPos > Best->VolumeEnvPos)) {
        Best = Voice.get();
        BestScore = Score;
      }
    }
    Taken = Best != nullptr ? Best : BackgroundChannels[0].get();
  }
  WakeBackgroundVoice(Taken);
  return Taken;
}

void TEngineTrack::ApplyNewNoteAction(TEngineChannel& Channel, int32_t Instrument, int32_t Note, bool Retrigger) {
  if (Note < 1 || Note > 120) return;
  const bool InstrumentPath =
      InstrumentMode && !Retrigger && Behaviours().InstrumentNewNoteActions;

  if (!InstrumentPath) {
    if (Channel.EndPosition == 0 || Channel.Muted || Channel.Disabled || IsSoloMuted(Channel) ||
        (Channel.CurrentGainLeft == 0.0f && Channel.CurrentGainRight == 0.0f))
      return;
    TEngineChannel* Copy = AllocateBackgroundChannel(Channel);
    if (Copy == nullptr) return;
    Copy->AssignFromParent(Channel);
    Copy->Cut(true);
    ClearForNewNote(Channel);
    Channel.CurrentGainLeft = 0.0f;
    Channel.CurrentGainRight = 0.0f;
    return;
  }

  // What the new note will play.
  if (Instrument >= TEngineInstrument::MaxSlot) Instrument = 0;
  const TEngineSample* NewSample = Channel.Sample;
  const TEngineInstrument* NewInstrument = Channel.VoiceInstrument;
  int32_t NewNote = Note;
  if (Instrument != 0 && !Channel.NoInstrumentMode) {
    NewInstrument = GetInstrument(Instrument);
    if (NewInstrument == nullptr || NewInstrument->GlobalVolume == 0) {
      NewSample = nullptr;
    } else {
      const uint16_t Slot = NewInstrument->NoteMap.GetSample(Note);
      if (Slot >= 1 && Slot < TEngineInstrument::MaxSlot) NewSample = GetSample(Slot);
      NewNote = NewInstrument->NoteMap.GetNote(Note);
    }
  }
  if (Channel.VoiceInstrument == nullptr) return;

  ApplyDuplicateCheck(Channel, NewNote, NewSample, NewInstrument);
  for (size_t Slot = 0; Slot < BackgroundChannels.size(); ++Slot)
    if (TEngineChannel& Voice = *BackgroundChannels[Slot]; Voice.Parent == &Channel) {
      ApplyDuplicateCheck(Voice, NewNote, NewSample, NewInstrument);
      WakeBackgroundSlot(Slot);
    }

  if (Channel.Muted || Channel.Disabled || IsSoloMuted(Channel) || Channel.NoteVolume == 0 ||
      Channel.EndPosition == 0)
    return;
  TEngineChannel* Copy = AllocateBackgroundChannel(Channel);
  if (Copy == nullptr) return;
  Copy->AssignFromParent(Channel);
  switch (Channel.NewNoteAction) {
    case TEngineInstrument::ennaNoteCut:
      Copy->FadeVolume = 0;
      Copy->Fading = true;
      break;
    case TEngineInstrument::ennaNoteOff: Copy->ApplyKeyOff(); break;
    case TEngineInstrument::ennaNoteFade: Copy->Fading = true; break;
    default: break;
  }
  if (Copy->NoteVolume == 0) Copy->Cut(true);
  ClearForNewNote(Channel);
}
