// An instrument of one song made ready, apart, to take an instrument slot of another: its
// settings and copies of the samples it plays, each sample's slot in the target song
// chosen. Building touches neither song, so a song that plays goes on while it is made;
// putting it in only exchanges contents and moves pointers, and whatever the slots held
// before stays in the copy, to be freed with it (after the engine lock, for a song that
// plays).
#pragma once
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "song/EngineInstrument.h"

class TEngineSample;
class TEngineTrack;

class TEngineInstrumentCopy {
public:
  TEngineInstrumentCopy();
  ~TEngineInstrumentCopy();
  TEngineInstrumentCopy(const TEngineInstrumentCopy&) = delete;
  TEngineInstrumentCopy& operator=(const TEngineInstrumentCopy&) = delete;

  // Builds the copy of Source, an instrument of SourceSong (none: an empty instrument),
  // for instrument slot Slot of TargetSong (0: for no slot). Its samples go to the first
  // free sample slots from StartSlot on: a slot with no sample or an empty one, or one
  // that only the slot's present instrument plays (PutInto takes that sample out);
  // failing that, a slot whose sample has no frames. Keys whose sample finds no slot play
  // none. False when the memory for a sample cannot be had; TargetSong is untouched.
  bool Build(const TEngineInstrument* Source, const TEngineTrack& SourceSong, const TEngineTrack& TargetSong,
             int32_t Slot, int32_t StartSlot);
  // The same, but the samples' content is moved out of SourceSong, which gives them up,
  // instead of being copied.
  bool BuildTaking(const TEngineInstrument& Source, TEngineTrack& SourceSong, const TEngineTrack& TargetSong,
                   int32_t Slot, int32_t StartSlot);

  // The built instrument: Source's settings, its keys on the samples' target slots, no
  // routing-graph link.
  TEngineInstrument& Instrument() { return *Built; }

  // Puts the samples into their slots of TargetSong: a slot's sample takes the built
  // content (the copy keeps what it held), or the built sample takes an empty slot's
  // place. Each slot's voices are stopped first. Nothing is allocated or freed.
  void PlaceSamples(TEngineTrack& TargetSong);

  // The slot Build was given becomes the built instrument, keeping its link to the
  // routing graph when KeepLink is set: the slot's voices are stopped, the samples only
  // its old instrument played taken out of the song into the copy, the built samples
  // placed and the instrument's content exchanged (or the built instrument takes an
  // empty slot's place). Nothing is allocated or freed: the copy holds the old content.
  void PutInto(TEngineTrack& TargetSong, bool KeepLink);

private:
  bool BuildFrom(const TEngineInstrument* Source, const TEngineTrack& SourceSong, TEngineTrack* TakeFrom,
                 const TEngineTrack& TargetSong, int32_t Slot, int32_t StartSlot);

  int32_t Slot = 0;
  std::unique_ptr<TEngineInstrument> Built;
  // The built samples with their target slots; after they are placed, what the slots held.
  std::vector<std::pair<int32_t, std::unique_ptr<TEngineSample>>> Samples;
  // The samples PutInto took out of the song (room made by Build).
  std::vector<std::unique_ptr<TEngineSample>> Removed;
};
