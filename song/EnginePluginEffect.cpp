// Plugin effects (effect codes of the pattern cells bound to plugin parameters) and the song's polyphonic tracks.
#include "song/EnginePluginEffect.h"

#include <algorithm>

void TEnginePluginEffect::Clear() {
  Plugin = nullptr;
  Operator = nullptr;
  Parameter = 0;
  Code = 0;
  Smooth = false;
  StartValue = 0.0f;
  Step = 0.0f;
}

TEnginePluginEffects::~TEnginePluginEffects() { Clear(); }

void TEnginePluginEffects::Clear() {
  // The index goes first so it never holds a freed effect. Only RebuildIndex
  // fills it, and every effect it names is in the list.
  if (Count > 0)
    for (auto& entries : Index) entries.clear();
  for (int32_t i = 0; i < Count; ++i) Items[i].reset();
  Count = 0;
  Grow(0);
}

void TEnginePluginEffects::RebuildIndex() {
  for (auto& entries : Index) entries.clear();
  for (int32_t i = 0; i < Count; ++i) {
    TEnginePluginEffect* e = Items[i].get();
    if (e != nullptr && e->Code >= 0 && e->Code <= TEnginePluginEffect::MaxCode)
      Index[static_cast<size_t>(e->Code)].push_back(e);
  }
}

void TEnginePluginEffects::SetCapacity(int32_t N) {
  // Below the count the array would lose live effects.
  if (N == Capacity || N < 0 || N > MaxCapacity || N < Count) return;
  if (N == 0) {
    Items.reset();
  } else {
    auto fresh = std::make_unique<std::unique_ptr<TEnginePluginEffect>[]>(static_cast<size_t>(N));
    std::move(Items.get(), Items.get() + Count, fresh.get());
    Items = std::move(fresh);
  }
  Capacity = N;
}

void TEnginePluginEffects::Grow(int32_t N) {
  if (N < 0 || N >= MaxCapacity + 1) return;
  const int64_t wanted = (static_cast<int64_t>(N) + Granularity) & ~static_cast<int64_t>(Granularity - 1);
  SetCapacity(static_cast<int32_t>(std::min<int64_t>(wanted, MaxCapacity)));
}

void TEnginePluginEffects::SetCount(int32_t N) {
  if (N < 0 || N > MaxCapacity) return;
  // Effects that fall off the end are owned by nobody else: out of the index, freed.
  for (int32_t i = N; i < Count; ++i) {
    UnIndex(Items[i].get());
    Items[i].reset();
  }
  if (N < Count) Count = N;
  Grow(N);
  if (Capacity < N) return;
  Count = N; // entries past the old count are nil already
}

int32_t TEnginePluginEffects::Add(std::unique_ptr<TEnginePluginEffect> Effect) {
  const int32_t index = Count;
  if (index >= MaxCapacity) return -1;
  SetCount(index + 1);
  if (Count != index + 1) return -1;
  Items[index] = std::move(Effect);
  return index;
}

TEnginePluginEffect* TEnginePluginEffects::AddNew() {
  auto effect = std::make_unique<TEnginePluginEffect>();
  TEnginePluginEffect* raw = effect.get();
  return Add(std::move(effect)) >= 0 ? raw : nullptr;
}

void TEnginePluginEffects::UnIndex(const TEnginePluginEffect* Effect) {
  if (Effect == nullptr) return;
  // Every code's array is searched: the code may have changed since indexing.
  for (auto& entries : Index) std::erase(entries, Effect);
}

int32_t TEnginePluginEffects::Remove(TEnginePluginEffect* Effect) {
  int32_t index = -1;
  for (int32_t i = 0; i < Count; ++i) {
    if (Items[i].get() == Effect) {
      index = i;
      break;
    }
  }
  if (index < 0) return -1;
  std::unique_ptr<TEnginePluginEffect> removed = std::move(Items[index]);
  std::move(Items.get() + index + 1, Items.get() + Count, Items.get() + index);
  SetCount(Count - 1);
  UnIndex(removed.get());
  return index;
}

TEnginePluginEffect* TEnginePluginEffects::Get(int32_t Index_) const {
  return Index_ >= 0 && Index_ < Count ? Items[Index_].get() : nullptr;
}

const TEnginePluginEffectEntrys& TEnginePluginEffects::EffectsOfCode(int32_t Code) const {
  static const TEnginePluginEffectEntrys none;
  return Code >= 0 && Code < IndexSize ? Index[static_cast<size_t>(Code)] : none;
}

TEnginePolyphonicTrack* TEnginePolyphonicTrackList::Get(int32_t Index) const {
  return dynamic_cast<TEnginePolyphonicTrack*>(GetItem(Index));
}
