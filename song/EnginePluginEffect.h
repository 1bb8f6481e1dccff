// Plugin effects (effect codes of the pattern cells bound to plugin parameters) and the song's polyphonic tracks.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/QuvaClass.h"

class TEnginePlugin;
class TEngineModularPluginOperator;
class TEngineChannel;

// Binds an effect code to one parameter of one plugin of the routing graph.
class TEnginePluginEffect {
public:
  static constexpr int32_t MaxCode = 1295; // two base-36 digits

  TEnginePluginEffect() = default;
  virtual ~TEnginePluginEffect() = default;
  TEnginePluginEffect(const TEnginePluginEffect&) = delete;
  TEnginePluginEffect& operator=(const TEnginePluginEffect&) = delete;

  // Every field 0, nil or false.
  void Clear();

  TEnginePlugin* Plugin = nullptr;                  // not owned
  TEngineModularPluginOperator* Operator = nullptr; // the graph's holder of Plugin; not owned
  int32_t Parameter = 0;
  int32_t Code = 0;       // 0..1295; 62..1295 mean nothing else in cells
  bool Smooth = false;    // glide to the new value over the row
  float StartValue = 0.0f; // glide state, kept by the player
  float Step = 0.0f;
};

using TEnginePluginEffectEntrys = std::vector<TEnginePluginEffect*>;

// The song's plugin effects, owned, with an index by effect code so that the
// player finds the effects of a code at once.
class TEnginePluginEffects {
public:
  static constexpr int32_t IndexSize = 1297; // codes 0..1296; 1296 is never filled
  static constexpr int32_t MaxCapacity = 0x1FFFFFFE;
  static constexpr int32_t Granularity = 4096;

  TEnginePluginEffects() { Clear(); }
  ~TEnginePluginEffects();
  TEnginePluginEffects(const TEnginePluginEffects&) = delete;
  TEnginePluginEffects& operator=(const TEnginePluginEffects&) = delete;

  // Frees every effect, count 0, every index array empty.
  void Clear();
  // Every effect with a code 0..1295 in the array of its code, in list order.
  void RebuildIndex();
  // Exactly N entries; ignored when N is the capacity, negative, above
  // MaxCapacity or below the count.
  void SetCapacity(int32_t N);
  // Capacity (N + 4096) rounded down to a multiple of 4096, for 0 <= N < 2^29 - 1.
  void Grow(int32_t N);
  // For 0 <= N <= MaxCapacity: new entries nil; effects that fall off the end are
  // taken out of the index and freed.
  void SetCount(int32_t N);
  // Appends (the list takes the effect) and returns the new index; -1 when full.
  int32_t Add(std::unique_ptr<TEnginePluginEffect> Effect);
  // A new cleared effect at the end; nil when full.
  TEnginePluginEffect* AddNew();
  // Takes Effect out of the list and the index and frees it; its former index,
  // or -1 (freeing nothing) when it is not in the list.
  int32_t Remove(TEnginePluginEffect* Effect);
  // Nil outside 0..count-1.
  TEnginePluginEffect* Get(int32_t Index) const;
  // The effects triggered by Code (empty outside 0..1296).
  const TEnginePluginEffectEntrys& EffectsOfCode(int32_t Code) const;

  int32_t GetCount() const { return Count; }
  int32_t GetCapacity() const { return Capacity; }

  std::array<TEnginePluginEffectEntrys, IndexSize> Index;

private:
  void UnIndex(const TEnginePluginEffect* Effect);

  std::unique_ptr<std::unique_ptr<TEnginePluginEffect>[]> Items;
  int32_t Count = 0;
  int32_t Capacity = 0;
};

// A polyphonic track: a block of channel references whose entries 5..125 are its
// 121 voices. Nothing in the song model adds any; the player walks them.
class TEnginePolyphonicTrack : public TQuvaClass {
public:
  static constexpr int32_t FirstVoice = 5;
  static constexpr int32_t VoiceCount = 121;
  static constexpr int32_t EntryCount = FirstVoice + VoiceCount;

  std::array<TEngineChannel*, EntryCount> Channels{}; // not owned
};

// The song's polyphonic tracks; the list does not own them.
class TEnginePolyphonicTrackList : public TQuvaClassList {
public:
  TEnginePolyphonicTrackList() { OwnsItems = false; }
  TEnginePolyphonicTrack* Get(int32_t Index) const;
};

// The player's operations on a track's voices (playback/EngineTrackState.cpp).
namespace EnginePolyphonicTrack {

// Cuts the note of each of the track's voices at once.
void CutVoices(TEnginePolyphonicTrack* Track);
// Sets each voice back: position, sample and instrument, effect memories,
// envelope state, and the empty cell.
void ResetVoices(TEnginePolyphonicTrack* Track);

} // namespace EnginePolyphonicTrack
