// Instruments: clearing, copying between songs and the bookkeeping of the samples a key map uses.
#include "song/EngineInstrument.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

#include "foundation/EngineFunctionsText.h"
#include "song/EngineInstrumentCopy.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"

namespace {

// The sample of a slot 1..512 of Song, nil for an empty or impossible slot.
TEngineSample* SampleAt(const TEngineTrack& Song, int32_t Slot) {
  // Key maps use sample number 0 for "no sample", so callers can pass GetSample's answer straight
  // in and get null back for an unmapped key.
  if (Slot < 1 || Slot > TEngineInstrument::MaxSlot) return nullptr;
  return Song.Samples[Slot].get();
}

} // namespace

// The index becomes the key map's default sample, clamped to 65535 before narrowing: 65537 would
// otherwise wrap to 1 and point at a real slot. The clamped number is above 512, so GetSample
// reports it as 0. Index keeps the full value.
TEngineInstrument::TEngineInstrument(uint32_t AIndex)
    : NoteMap(static_cast<uint16_t>(std::min<uint32_t>(AIndex, std::numeric_limits<uint16_t>::max()))),
      Index(AIndex) {
  Clear();
}

TEngineInstrument::~TEngineInstrument() = default;

// Resets the settings but leaves Index and the key map's DefaultSample alone, which
// ClearToOwnSample relies on. The values set here must keep passing the tests of IsEmpty.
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
  // Has to follow Clear, which sets every key to sample 0. For an instrument created with index 5,
  // each key then plays sample 5 at its own note.
  NoteMap.SetDefault();
}

// Index, PluginOperator and the key map's DefaultSample keep this instrument's values.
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
  // Sample numbers are copied unchanged, so they name the same slot numbers in whichever song this
  // instrument belongs to. CopyFrom is the route between songs.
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

// Index stays with each object, so the two instruments trade settings but not identity.
void TEngineInstrument::SwapContent(TEngineInstrument& Other) {
  if (&Other == this) return;
  using std::swap;
  swap(FadeOut, Other.FadeOut);
  swap(GlobalVolume, Other.GlobalVolume);
  swap(Panning, Other.Panning);
  swap(PanningActive, Other.PanningActive);
  swap(VolumeEnvelope, Other.VolumeEnvelope);
  swap(PanningEnvelope, Other.PanningEnvelope);
  swap(PitchEnvelope, Other.PitchEnvelope);
  swap(FilterCutoffEnvelope, Other.FilterCutoffEnvelope);
  swap(FilterResonanceEnvelope, Other.FilterResonanceEnvelope);
  // The two arrays are swapped one by one, not the whole mapper, so each side keeps its
  // DefaultSample and a later ClearToOwnSample still maps to its own slot.
  swap(NoteMap.Samples, Other.NoteMap.Samples);
  swap(NoteMap.Notes, Other.NoteMap.Notes);
  swap(PitchEnvelopeAsFilter, Other.PitchEnvelopeAsFilter);
  swap(FilterType, Other.FilterType);
  swap(NewNoteAction, Other.NewNoteAction);
  swap(DuplicateCheckType, Other.DuplicateCheckType);
  swap(DuplicateCheckAction, Other.DuplicateCheckAction);
  swap(FilterCutoff, Other.FilterCutoff);
  swap(FilterResonance, Other.FilterResonance);
  swap(FilterCutoffGlide, Other.FilterCutoffGlide);
  swap(FilterResonanceGlide, Other.FilterResonanceGlide);
  swap(SpareSetting, Other.SpareSetting);
  swap(MIDIBank, Other.MIDIBank);
  swap(MIDIProgram, Other.MIDIProgram);
  swap(MIDIChannel, Other.MIDIChannel);
  swap(MIDIDrumKey, Other.MIDIDrumKey);
  swap(PitchRangeSemitones, Other.PitchRangeSemitones);
  swap(PitchRangeCents, Other.PitchRangeCents);
  swap(Name, Other.Name);
  swap(FileName, Other.FileName);
  swap(PluginOperator, Other.PluginOperator);
}

// GetSample reduces stored numbers above 512 to 0, which keeps the index in range. A sample used
// by many keys sets one flag only.
TEngineInstrument::TSlotFlags TEngineInstrument::UsedSampleSlots() const {
  TSlotFlags Used{};
  for (int32_t Key = 1; Key <= PlayableKeys; ++Key) Used[NoteMap.GetSample(Key)] = true;
  // Unmapped keys have flagged slot 0, which stands for no sample.
  Used[0] = false;
  return Used;
}

// Gathers the slots used by all other instruments, then removes them from this one's. If this one
// uses 3 and 4 and another uses 4, only 3 remains.
TEngineInstrument::TSlotFlags TEngineInstrument::UnsharedSampleSlots(const TEngineTrack& Song) const {
  TSlotFlags Shared{};
  for (int32_t Slot = 1; Slot <= MaxSlot; ++Slot) {
    const TEngineInstrument* Other = Song.Instruments[Slot].get();
    if (!Other || Other == this) continue;
    const TSlotFlags Used = Other->UsedSampleSlots();
    for (int32_t S = 1; S <= MaxSlot; ++S) Shared[S] = Shared[S] || Used[S];
  }
  TSlotFlags Unshared = UsedSampleSlots();
  // Slots holding no sample are dropped too, so a set flag guarantees a sample object in Song.
  for (int32_t S = 1; S <= MaxSlot; ++S) Unshared[S] = Unshared[S] && !Shared[S] && SampleAt(Song, S);
  return Unshared;
}

// Counts sample objects, including those without data, which GetSamplesSize skips.
int32_t TEngineInstrument::CountSamples(const TEngineTrack& Song) const {
  const TSlotFlags Used = UsedSampleSlots();
  int32_t Count = 0;
  for (int32_t Slot = 1; Slot <= MaxSlot; ++Slot)
    if (Used[Slot] && SampleAt(Song, Slot)) ++Count;
  return Count;
}

uint32_t TEngineInstrument::GetSamplesSize(const TEngineTrack& Song) const {
  const TSlotFlags Used = UsedSampleSlots();
  // Up to 512 samples of up to 4 GB each: the 32-bit answer saturates rather
  // than wrapping to a small number.
  uint64_t Size = 0;
  for (int32_t Slot = 1; Slot <= MaxSlot; ++Slot) {
    const TEngineSample* Sample = Used[Slot] ? SampleAt(Song, Slot) : nullptr;
    if (Sample && !Sample->IsEmpty()) Size += Sample->DataSize;
  }
  // Two samples of 3,000,000,000 bytes sum to 6,000,000,000 and are reported as 4,294,967,295.
  return static_cast<uint32_t>(std::min<uint64_t>(Size, std::numeric_limits<uint32_t>::max()));
}

// The samples are destroyed when Taken goes out of scope, after their voices were told to stop and
// their slots emptied.
void TEngineInstrument::FreeUnsharedSamples(TEngineTrack& Song) {
  std::vector<std::unique_ptr<TEngineSample>> Taken;
  TakeUnsharedSamples(Song, Taken);
}

// Ownership passes to the caller, appended to Taken in slot order. The key map is not changed, so
// its keys go on naming the emptied slots.
void TEngineInstrument::TakeUnsharedSamples(TEngineTrack& Song, std::vector<std::unique_ptr<TEngineSample>>& Taken) {
  Song.StopInstrumentVoices(this);
  const TSlotFlags Unshared = UnsharedSampleSlots(Song);
  for (int32_t Slot = 1; Slot <= MaxSlot; ++Slot) {
    if (!Unshared[Slot]) continue;
    // Must come before the move, which leaves the slot null.
    Song.StopSampleVoices(Song.Samples[Slot].get());
    Taken.push_back(std::move(Song.Samples[Slot]));
  }
}

bool TEngineInstrument::CopyFrom(const TEngineInstrument& Source, const TEngineTrack& SourceSong,
                                 int32_t StartSlot, TEngineTrack& TargetSong) {
  TEngineInstrumentCopy Copy;
  // A failed Build returns before any sample is placed or any setting assigned here.
  if (!Copy.Build(&Source, SourceSong, TargetSong, 0, StartSlot)) return false;
  // Samples go in first, so the key map assigned next does not name slots still waiting for them.
  Copy.PlaceSamples(TargetSong);
  Assign(Copy.Instrument());
  return true;
}

// Names of blanks alone count as empty, and so do keys whose slot has no sample or one without
// data. All 128 keys are checked. Envelopes, volume and filter settings have no say.
bool TEngineInstrument::IsEmpty(const TEngineTrack& Song) const {
  if (!EngineFunctions::TrimRight(EngineFunctions::CutAtNull(Name)).empty()) return false;
  if (!EngineFunctions::TrimRight(EngineFunctions::CutAtNull(FileName)).empty()) return false;
  for (int32_t Key = 1; Key <= TEngineNoteMapper::KeyCount; ++Key) {
    const TEngineSample* Sample = SampleAt(Song, NoteMap.GetSample(Key));
    if (Sample && !Sample->IsEmpty()) return false;
  }
  // These limits accept what Clear sets (channel 0, bank 0xC000, the rest 255). Choosing program
  // 0, for example, makes the instrument count as used even without samples.
  return MIDIChannel == 0 && MIDIProgram >= 128 && MIDIDrumKey >= 128 && PitchRangeSemitones >= 128 &&
         PitchRangeCents >= 128 && MIDIBank >= 0xC000;
}
