// Playing modules of the shared fixtures through the sequencer, tick by tick, without mixing: the rows with their start frames, and the ticks with their positions and times.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "song/EngineTrack.h"

namespace Timelines {

// A module under the shared fixtures (path relative to fixtures/) loaded
// through the load dispatcher; nil when no reader takes it.
std::unique_ptr<TEngineTrack> LoadModule(const std::string& RelativePath);

// Puts the song at its first order position for one play from the start
// (no loops: the song ends where it would start to repeat), at 44100 Hz.
// (Inline, so that the render benchmark starts songs the same way.)
inline void StartOnce(TEngineTrack& Song) {
  Song.SetMixingRate(44100);
  Song.LoopCount = 0;
  Song.PrepareRenderCopies();
  Song.ResetToStart();
  Song.CurrentOrder = -1;
  Song.CurrentPattern = 0;
  Song.NextOrder = 0;
  Song.NextRow = 0;
  Song.QueuedOrder = -1;
  Song.Playing = true;
  Song.PatternMode = false;
  Song.ClearRowVisits();
}

// What one tick looked like: the position after its sequencer step, the
// tick within the row, and the frame at which it starts and ends at the
// song's mixing rate (the 32.32 tick lengths added as a mixer carries them).
struct TTick {
  int32_t Order = 0;
  int32_t Row = 0;
  int32_t TickInRow = 0;
  bool NewRow = false;
  int32_t Speed = 0;
  int32_t Tempo = 0;
  uint64_t StartFrame = 0;
  uint64_t EndFrame = 0;
};

// Plays the started song with TEngineTrack::Tick until it ends (the tick
// that ends it is not counted) or MaxTicks ticks have played; Visit sees
// every tick that plays. The result is the frame at which the song ended.
uint64_t PlayTicks(TEngineTrack& Song, int64_t MaxTicks, const std::function<void(const TTick&)>& Visit);

struct TRowStart {
  int32_t Order = 0;
  int32_t Row = 0;
  uint64_t Frame = 0;
  bool operator==(const TRowStart&) const = default;
};

// The tab-separated table of a fixture file: the header's names and the
// rows' fields; empty when the file is missing.
struct TTable {
  std::vector<std::string> Columns;
  std::vector<std::vector<std::string>> Rows;
  int32_t Column(const std::string& Name) const; // -1 when absent
};
TTable ReadTable(const std::string& RelativePath);

// The modules of the agreed reference timelines whose rows we do not play
// as the references do, each with the reason (module path as SUMMARY.tsv
// names it).
const std::map<std::string, std::string>& KnownDifferences();

// The reference's rows of a module (path as SUMMARY.tsv names it): order,
// row and start frame by libopenmpt.
std::vector<TRowStart> ReferenceRows(const std::string& Module);

} // namespace Timelines
