// Instruments: clearing, copying between songs and the bookkeeping of the samples a key map uses.
#include "song/EngineInstrument.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

#include "foundation/EngineFunctionsText.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"

namespace {

using TSlotFlags = std::array<bool, TEngineInstrument::MaxSlot + 1>;

// The sample of a slot 1..512 of Song, nil for an empty or impossible slot.
TEngineSample* SampleAt(const TEngineTrack& Song, int32_t Slot) {
  if (Slot < 1 || Slot > TEngineInstrument::MaxSlot) return nullptr;
  return Song.Samples[Slot].get();
}

// The different slots 1..512 that keys 1..120 of Map name.
TSlotFlags UsedSlots(const TEngineNoteMapper& Map) {
  TSlotFlags Used{};
  for (int32_t Key = 1; Key <= TEngineInstrument::PlayableKeys; ++Key) Used[Map.GetSample(Key)] = true;
  Used[0] = false;
  return Used;
}

} // namespace

TEngineInstrument::TEngineInstrument(uint32_t AIndex)
    : NoteMap(static_cast<uint16_t>(std::min<uint32_t>(AIndex, std::numeric_limits<uint16_t>::max()))),
      Index(AIndex) {
  Clear();
}

TEngineInstrument::~TEngineInstrument() = default;

void TEngineInstrument::Clear() {
  FadeOut = 0;
  GlobalVolume = 128;
  Panning = 0;
  PanningActive = false;
  VolumeEnvelope.Clear();
  PanningEnvelope.Clear();
  PitchEnvelope.Clear();
  FilterCutoffEnvelope.Clear();
  FilterResonanceEnvelope.Clear();
  NoteMap.Clear();
  PitchEnvelopeAsFilter = false;
  FilterType = eftNone;
  NewNoteAction = ennaNoteCut;
  DuplicateCheckType = edctNone;
  DuplicateCheckAction = edcaNoteCut;
  FilterCutoff = 0;
  FilterResonance = 0;
  FilterCutoffGlide = 0;
  FilterResonanceGlide = 0;
  SpareSetting = 64;
  MIDIBank = 0xC000;
  MIDIProgram = 255;
  MIDIChannel = 0;
  MIDIDrumKey = 255;
  PitchRangeSemitones = 255;
  PitchRangeCents = 255;
  Name.clear();
  FileName.clear();
  PluginOperator = -1;
}

void TEngineInstrument::ClearToOwnSample() {
  Clear();
  NoteMap.SetDefault();
}

void TEngineInstrument::Assign(const TEngineInstrument& Source) {
  if (&Source == this) return;
  FadeOut = Source.FadeOut;
  GlobalVolume = Source.GlobalVolume;
  Panning = Source.Panning;
  PanningActive = Source.PanningActive;
  VolumeEnvelope.Assign(Source.VolumeEnvelope);
  PanningEnvelope.Assign(Source.PanningEnvelope);
  PitchEnvelope.Assign(Source.PitchEnvelope);
  FilterCutoffEnvelope.Assign(Source.FilterCutoffEnvelope);
  FilterResonanceEnvelope.Assign(Source.FilterResonanceEnvelope);
  NoteMap.Assign(Source.NoteMap);
  PitchEnvelopeAsFilter = Source.PitchEnvelopeAsFilter;
  FilterType = Source.FilterType;
  NewNoteAction = Source.NewNoteAction;
  DuplicateCheckType = Source.DuplicateCheckType;
  DuplicateCheckAction = Source.DuplicateCheckAction;
  FilterCutoff = Source.FilterCutoff;
  FilterResonance = Source.FilterResonance;
  FilterCutoffGlide = Source.FilterCutoffGlide;
  FilterResonanceGlide = Source.FilterResonanceGlide;
  SpareSetting = Source.SpareSetting;
  MIDIBank = Source.MIDIBank;
  MIDIProgram = Source.MIDIProgram;
  MIDIChannel = Source.MIDIChannel;
  MIDIDrumKey = Source.MIDIDrumKey;
  PitchRangeSemitones = Source.PitchRangeSemitones;
  PitchRangeCents = Source.PitchRangeCents;
  Name = Source.Name;
  FileName = Source.FileName;
}

int32_t TEngineInstrument::CountSamples(const TEngineTrack& Song) const {
  const TSlotFlags Used = UsedSlots(NoteMap);
  int32_t Count = 0;
  for (int32_t Slot = 1; Slot <= MaxSlot; ++Slot)
    if (Used[Slot] && SampleAt(Song, Slot)) ++Count;
  return Count;
}

uint32_t TEngineInstrument::GetSamplesSize(const TEngineTrack& Song) const {
  const TSlotFlags Used = UsedSlots(NoteMap);
  // Up to 512 samples of up to 4 GB each: the 32-bit answer saturates rather
  // than wrapping to a small number.
  uint64_t Size = 0;
  for (int32_t Slot = 1; Slot <= MaxSlot; ++Slot) {
    const TEngineSample* Sample = Used[Slot] ? SampleAt(Song, Slot) : nullptr;
    if (Sample && !Sample->IsEmpty()) Size += Sample->DataSize;
  }
  return static_cast<uint32_t>(std::min<uint64_t>(Size, std::numeric_limits<uint32_t>::max()));
}

void TEngineInstrument::FreeUnsharedSamples(TEngineTrack& Song) { TakeUnsharedSamples(Song); }

std::vector<std::unique_ptr<TEngineSample>> TEngineInstrument::TakeUnsharedSamples(TEngineTrack& Song) {
  std::vector<std::unique_ptr<TEngineSample>> Taken;
  Taken.reserve(PlayableKeys); // one sample a key at most: no buffer given back while taking
  Song.StopInstrumentVoices(this);
  // The slots that the other instruments play on their keys 1..120.
  TSlotFlags Shared{};
  for (int32_t Slot = 1; Slot <= MaxSlot; ++Slot) {
    const TEngineInstrument* Other = Song.Instruments[Slot].get();
    if (!Other || Other == this) continue;
    const TSlotFlags Used = UsedSlots(Other->NoteMap);
    for (int32_t S = 1; S <= MaxSlot; ++S) Shared[S] = Shared[S] || Used[S];
  }
  for (int32_t Key = 1; Key <= PlayableKeys; ++Key) {
    const int32_t Slot = NoteMap.GetSample(Key);
    TEngineSample* Sample = SampleAt(Song, Slot);
    if (!Sample || Shared[Slot]) continue;
    Song.StopSampleVoices(Sample);
    Taken.push_back(std::move(Song.Samples[Slot]));
  }
  return Taken;
}

void TEngineInstrument::CopyFrom(const TEngineInstrument& Source, const TEngineTrack& SourceSong,
                                 int32_t StartSlot, TEngineTrack& TargetSong) {
  Assign(Source);
  // Slot 0 is the song's scratch sample and means "no sample" in a key map, so
  // copies never go there.
  StartSlot = std::max(StartSlot, 1);
  // Source sample slot -> the target slot its copy went to (0: not copied yet).
  std::array<uint16_t, MaxSlot + 1> CopiedTo{};
  for (int32_t Key = 1; Key <= PlayableKeys; ++Key) {
    // The raw number: slots above 512 are no samples and map to 0 below.
    const int32_t SourceSlot = Source.NoteMap.Samples[Key - 1];
    uint16_t Target = 0;
    if (SourceSlot >= 1 && SourceSlot <= MaxSlot) {
      Target = CopiedTo[SourceSlot];
      if (Target == 0) {
        int32_t Found = 0;
        for (int32_t Slot = StartSlot; Slot <= MaxSlot && Found == 0; ++Slot) {
          const TEngineSample* Sample = TargetSong.Samples[Slot].get();
          if (!Sample || Sample->IsEmpty()) Found = Slot;
        }
        for (int32_t Slot = StartSlot; Slot <= MaxSlot && Found == 0; ++Slot) {
          const TEngineSample* Sample = TargetSong.Samples[Slot].get();
          if (Sample->Length == 0) Found = Slot;
        }
        if (Found != 0) {
          auto& Place = TargetSong.Samples[Found];
          if (!Place) Place = std::make_unique<TEngineSample>(static_cast<uint32_t>(Found));
          const TEngineSample* From = SampleAt(SourceSong, SourceSlot);
          if (!From)
            Place->Clear();
          else if (From != Place.get())
            Place->Assign(From);
          Target = static_cast<uint16_t>(Found);
          CopiedTo[SourceSlot] = Target;
        }
      }
    }
    NoteMap.Samples[Key - 1] = Target;
  }
}

bool TEngineInstrument::IsEmpty(const TEngineTrack& Song) const {
  if (!EngineFunctions::TrimRight(EngineFunctions::CutAtNull(Name)).empty()) return false;
  if (!EngineFunctions::TrimRight(EngineFunctions::CutAtNull(FileName)).empty()) return false;
  for (int32_t Key = 1; Key <= TEngineNoteMapper::KeyCount; ++Key) {
    const TEngineSample* Sample = SampleAt(Song, NoteMap.GetSample(Key));
    if (Sample && !Sample->IsEmpty()) return false;
  }
  return MIDIChannel == 0 && MIDIProgram >= 128 && MIDIDrumKey >= 128 && PitchRangeSemitones >= 128 &&
         PitchRangeCents >= 128 && MIDIBank >= 0xC000;
}
