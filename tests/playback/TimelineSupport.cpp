// Playing modules of the shared fixtures through the sequencer without mixing.
#include "playback/TimelineSupport.h"

#include <sstream>

#include "TestSupport.h"
#include "foundation/QuvaStream.h"
#include "song/formats/EngineLoad.h"

namespace Timelines {

std::unique_ptr<TEngineTrack> LoadModule(const std::string& RelativePath) {
  const std::string Bytes = TestSupport::ReadFileBytes(TestSupport::FixturesDir() + "/" + RelativePath);
  if (Bytes.empty()) return nullptr;
  auto Song = std::make_unique<TEngineTrack>();
  TQuvaStream Stream;
  Stream.SetAsString(Bytes);
  if (!LoadFromStream(*Song, &Stream)) return nullptr;
  return Song;
}

void StartOnce(TEngineTrack& Song) {
  Song.SetMixingRate(44100);
  Song.LoopCount = 0;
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

uint64_t PlayTicks(TEngineTrack& Song, int64_t MaxTicks, const std::function<void(const TTick&)>& Visit) {
  uint64_t Frame = 0;
  uint64_t Fraction = 0; // low 32 bits of the running 32.32 sum
  for (int64_t I = 0; I < MaxTicks; ++I) {
    Song.Tick();
    if (Song.SongEnded) break;
    TTick Tick;
    Tick.Order = Song.CurrentOrder;
    Tick.Row = Song.CurrentRow;
    Tick.TickInRow = Song.TickCounter;
    Tick.NewRow = Song.IsNewRow;
    Tick.Speed = Song.Speed;
    Tick.Tempo = Song.Tempo;
    Tick.StartFrame = Frame;
    Fraction += Song.SamplesPerTickFraction & 0xFFFFFFFFu;
    Frame += static_cast<uint64_t>(Song.SamplesPerTick) + (Fraction >> 32);
    Fraction &= 0xFFFFFFFFu;
    Tick.EndFrame = Frame;
    Visit(Tick);
  }
  return Frame;
}

int32_t TTable::Column(const std::string& Name) const {
  for (size_t I = 0; I < Columns.size(); ++I)
    if (Columns[I] == Name) return static_cast<int32_t>(I);
  return -1;
}

TTable ReadTable(const std::string& RelativePath) {
  TTable Table;
  std::istringstream In(TestSupport::ReadFileBytes(TestSupport::FixturesDir() + "/" + RelativePath));
  std::string Line;
  bool Header = true;
  while (std::getline(In, Line)) {
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    if (Line.empty()) continue;
    std::vector<std::string> Fields;
    std::string Field;
    std::istringstream Cells(Line);
    while (std::getline(Cells, Field, '\t')) Fields.push_back(Field);
    if (Header)
      Table.Columns = std::move(Fields);
    else
      Table.Rows.push_back(std::move(Fields));
    Header = false;
  }
  return Table;
}

} // namespace Timelines
