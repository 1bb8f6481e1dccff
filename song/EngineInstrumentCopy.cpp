// Instruments built apart from the song they go into, then put in by exchanges alone.
#include "song/EngineInstrumentCopy.h"

#include <algorithm>
#include <array>
#include <new>

#include "song/EngineSample.h"
#include "song/EngineTrack.h"

namespace {

// Prepares an instrument and its samples outside the target song, then exchanges them into it.
// Both public builds end in BuildFrom, which reads the target song to pick sample slots and remaps
// the key map to them. PutInto then empties the old instrument's own sample slots, places the
// samples and exchanges the instrument last. The slot plan describes the target song as it was
// during the build, so its instruments and sample slots must not change before PutInto.
constexpr int32_t MaxSlot = TEngineInstrument::MaxSlot;

// What a sample slot of the target song will hold, as the search for free slots sees it.
enum class TSlotState : uint8_t { AsInSong, Empty, Frameless, Full };

// The order of the tests matters: a sample that IsEmpty does not accept but whose Length is 0 is
// Frameless, which the slot search uses only when no Empty slot is left.
TSlotState StateOf(const TEngineSample* Sample) {
  if (!Sample || Sample->IsEmpty()) return TSlotState::Empty;
  return Sample->Length == 0 ? TSlotState::Frameless : TSlotState::Full;
}

} // namespace

TEngineInstrumentCopy::TEngineInstrumentCopy() = default;
TEngineInstrumentCopy::~TEngineInstrumentCopy() = default;

bool TEngineInstrumentCopy::Build(const TEngineInstrument* Source, const TEngineTrack& SourceSong,
                                  const TEngineTrack& TargetSong, int32_t ASlot, int32_t StartSlot) {
  return BuildFrom(Source, SourceSong, nullptr, TargetSong, ASlot, StartSlot);
}

bool TEngineInstrumentCopy::BuildTaking(const TEngineInstrument& Source, TEngineTrack& SourceSong,
                                        const TEngineTrack& TargetSong, int32_t ASlot, int32_t StartSlot) {
  return BuildFrom(&Source, SourceSong, &SourceSong, TargetSong, ASlot, StartSlot);
}

bool TEngineInstrumentCopy::BuildFrom(const TEngineInstrument* Source, const TEngineTrack& SourceSong,
                                      TEngineTrack* TakeFrom, const TEngineTrack& TargetSong, int32_t ASlot,
                                      int32_t StartSlot) {
  // A slot outside 1..512 becomes 0: no old instrument is looked up, no slots count as freed, and
  // PutInto returns at once.
  Slot = ASlot >= 1 && ASlot <= MaxSlot ? ASlot : 0;
  const TEngineInstrument* Old = Slot != 0 ? TargetSong.Instruments[size_t(Slot)].get() : nullptr;
  const TEngineInstrument::TSlotFlags Freed =
      Old ? Old->UnsharedSampleSlots(TargetSong) : TEngineInstrument::TSlotFlags{};
  Samples.clear();
  Removed.clear();
  try {
    // Reserved here so that PutInto's call of TakeUnsharedSamples need not allocate: if the old
    // instrument alone plays slots 3 and 4, there is room for two.
    Removed.reserve(size_t(std::count(Freed.begin(), Freed.end(), true)));
    Built = std::make_unique<TEngineInstrument>(uint32_t(Slot));
    if (!Source) return true;
    Built->Assign(*Source);
    // Slot 0 is the song's scratch sample and means "no sample" in a key map, so copies
    // never go there.
    StartSlot = std::max(StartSlot, 1);
    // Zero-initialised, which means AsInSong only because that is the first enumerator.
    std::array<TSlotState, MaxSlot + 1> Planned{};
    const auto State = [&](int32_t S) {
      // A slot chosen earlier in this build is judged by its copy; otherwise slots PutInto will
      // empty count as empty although the song still fills them.
      if (Planned[size_t(S)] != TSlotState::AsInSong) return Planned[size_t(S)];
      return Freed[size_t(S)] ? TSlotState::Empty : StateOf(TargetSong.Samples[size_t(S)].get());
    };
    const auto FirstSlot = [&](TSlotState Wanted) {
      for (int32_t S = StartSlot; S <= MaxSlot; ++S)
        if (State(S) == Wanted) return S;
      return 0;
    };
    // Source sample slot -> the target slot its copy goes to (0: not copied yet).
    std::array<uint16_t, MaxSlot + 1> CopiedTo{};
    for (int32_t Key = 1; Key <= TEngineInstrument::PlayableKeys; ++Key) {
      // The raw number: slots above 512 are no samples and map to 0 below.
      const int32_t SourceSlot = Source->NoteMap.Samples[Key - 1];
      uint16_t Target = 0;
      if (SourceSlot >= 1 && SourceSlot <= MaxSlot) {
        Target = CopiedTo[size_t(SourceSlot)];
        if (Target == 0) {
          // With StartSlot 10, slot 11 full and 10 and 12 empty, two samples with frames go to 10
          // and 12. Slots below StartSlot are not tried.
          int32_t Found = FirstSlot(TSlotState::Empty);
          if (Found == 0) Found = FirstSlot(TSlotState::Frameless);
          if (Found != 0) {
            auto Copy = std::make_unique<TEngineSample>(uint32_t(Found));
            if (TEngineSample* From = SourceSong.Samples[size_t(SourceSlot)].get()) {
              if (TakeFrom) {
                // Exchanging content leaves the new sample's blank content in the source song.
                // CopiedTo keeps a slot from being taken twice, which would fetch that blank.
                TakeFrom->Samples[size_t(SourceSlot)]->SwapContent(*Copy);
              } else if (!Copy->Assign(From)) {
                Samples.clear();
                return false;
              }
            }
            Planned[size_t(Found)] = StateOf(Copy.get());
            Samples.emplace_back(Found, std::move(Copy));
            Target = uint16_t(Found);
            CopiedTo[size_t(SourceSlot)] = Target;
          }
        }
      }
      // Written even when Target is 0, because Assign left the source song's slot numbers here,
      // and they would pick unrelated samples in the target song.
      Built->NoteMap.Samples[Key - 1] = Target;
    }
    return true;
  } catch (const std::bad_alloc&) {
    Samples.clear();
    return false;
  }
}

void TEngineInstrumentCopy::PlaceSamples(TEngineTrack& TargetSong) {
  for (auto& [To, Sample] : Samples) {
    std::unique_ptr<TEngineSample>& Place = TargetSong.Samples[size_t(To)];
    if (Place) {
      TargetSong.StopSampleVoices(Place.get());
      // Contents are exchanged rather than pointers, so the song's sample object stays at its
      // address.
      Place->SwapContent(*Sample);
    } else {
      Place.swap(Sample);
    }
  }
}

void TEngineInstrumentCopy::PutInto(TEngineTrack& TargetSong, bool KeepLink) {
  if (Slot == 0 || !Built) return;
  std::unique_ptr<TEngineInstrument>& Place = TargetSong.Instruments[size_t(Slot)];
  // Must come before PlaceSamples: a built sample may be planned for a slot freed here, and would
  // otherwise be taken out again with the old one.
  if (Place) Place->TakeUnsharedSamples(TargetSong, Removed);
  PlaceSamples(TargetSong);
  if (Place) {
    // Set on Built before the exchange, since SwapContent carries the link over with the other
    // settings.
    Built->PluginOperator = KeepLink ? Place->PluginOperator : -1;
    Place->SwapContent(*Built);
  } else {
    Place.swap(Built);
  }
}
