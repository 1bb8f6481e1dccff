// Playing modules of the shared fixtures through the sequencer without mixing.
#include "playback/TimelineSupport.h"

#include <sstream>


#include "TestSupport.h"
#include "foundation/QuvaStream.h"
#include "song/formats/EngineLoad.h"

namespace Timelines {

std::unique_ptr<TEngineTrack> LoadModule(const std::string& RelativePath) {
  const std::string Bytes = TestSupport::ReadFileBytes(TestSupport::FixturesDir() + "/" + RelativePath);
  // A file with no bytes and one that LoadFromStream refuses give the same null, and the timeline
  // test reports both as "not loaded".
  if (Bytes.empty()) return nullptr;
  auto Song = std::make_unique<TEngineTrack>();
  TQuvaStream Stream;
  Stream.SetAsString(Bytes);
  if (!LoadFromStream(*Song, &Stream)) return nullptr;
  return Song;
}

uint64_t PlayTicks(TEngineTrack& Song, int64_t MaxTicks, const std::function<void(const TTick&)>& Visit) {
  uint64_t Frame = 0;
  uint64_t Fraction = 0; // low 32 bits of the running 32.32 sum
  for (int64_t I = 0; I < MaxTicks; ++I) {
    Song.Tick();
    // Leaving before the sums below keeps Frame at the EndFrame of the last visited tick, so the
    // tick that ends the song adds no length.
    if (Song.SongEnded) break;
    TTick Tick;
    Tick.Order = Song.CurrentOrder;
    Tick.Row = Song.CurrentRow;
    Tick.TickInRow = Song.TickCounter;
    Tick.NewRow = Song.IsNewRow;
    Tick.Speed = Song.Speed;
    Tick.Tempo = Song.Tempo;
    Tick.StartFrame = Frame;
    // The length is read after Song.Tick(), so what that call sets already counts for this tick.
    // With a length of 787.5 frames the fraction is 0x80000000: the first tick lasts 787 frames,
    // the second sums to 0x100000000, carries one and lasts 788. Dropping the carry would let the
    // start frames drift from the reference.
    Fraction += Song.SamplesPerTickFraction & 0xFFFFFFFFu;
    Frame += static_cast<uint64_t>(Song.SamplesPerTick) + (Fraction >> 32);
    Fraction &= 0xFFFFFFFFu;
    Tick.EndFrame = Frame;
    Visit(Tick);
  }
  return Frame;
}

int32_t TTable::Column(const std::string& Name) const {
  // The first match wins if a name occurs twice.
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
    // Blank lines are passed over before the header test, so one at the top of the file is not
    // taken for the column names.
    if (Line.empty()) continue;
    std::vector<std::string> Fields;
    std::string Field;
    // An empty cell between two tabs stays as an empty string and keeps the later columns in
    // place. An empty cell at the end of the line is dropped, so "a", tab, "b", tab gives two
    // fields; a row can be shorter than the header and callers check its size.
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

// The modules whose timeline we do not reproduce yet, with the reason.
const std::map<std::string, std::string>& KnownDifferences() {
  // The timeline test looks up the key only, so it must equal the module column of SUMMARY.tsv
  // exactly. An entry whose module matches the reference makes that test fail, which keeps the
  // list current.
  static const std::map<std::string, std::string> Known = {
    {"modules/quirks/Gaffeltruck.mod",
     "no reader of ours takes this file"},
    {"modules/quirks/pattern_jump_octalyser_break.mod",
     "no reader of ours takes this file"},
    {"modules/quirks/set_position_mid_jump.it",
     "a break returns to order position 2, played before: the song ends there (the references look at rows)"},
    {"modules/quirks/set_position_mid_loop.it",
     "a 15-pass loop in a 2-row pattern: the loop detection allows as many visits of a row as its pattern has rows"},
    {"modules/quirks/test.it",
     "the order list names pattern 1, which the file lacks; the IT reader gives it 64 empty rows, the references end there"},
    {"modules/real/Gidion_Graveland.mod",
     "no reader of ours takes this file"},
    {"modules/real/acidfunk.wow",
     "no reader of ours takes this file"},
    {"modules/real/dammed_illusion.mod",
     "E6x in two channels: each MOD channel keeps its own loop start (32 after the first loop); the references share one loop (Octalyser)"},
    {"modules/real/essai_18.mod",
     "no reader of ours takes this file"},
    {"modules/real/fairli.mod",
     "no reader of ours takes this file"},
    {"modules/real/klisje_paa_klisje.mod",
     "F20 read as tempo 32 (MOD rule); the references time this MOD by vertical blanks (speed 32)"},
    {"modules/real/nebulos.mod",
     "F4F read as tempo 79 (MOD rule); the references time this MOD by vertical blanks (speed 79)"},
    {"modules/real/ponylips.mod",
     "the MOD reader takes 8 channels where the references take 4: the E61 of channel 6 loops"},
    {"modules/real/zob-the-zob.mod",
     "no reader of ours takes this file"},
};
  return Known;
}

std::vector<TRowStart> ReferenceRows(const std::string& Module) {
  // "modules/real/fairli.mod" becomes "real/fairli.mod". Without a slash, npos + 1 wraps to 0 and
  // the whole name is kept.
  const std::string Relative = Module.substr(Module.find('/') + 1); // below modules/
  const TTable Timeline = ReadTable("expected/module-timelines/" + Relative + ".tsv");
  const int32_t Order = Timeline.Column("order"), Row = Timeline.Column("row"), Start = Timeline.Column("start_openmpt");
  std::vector<TRowStart> Rows;
  // A missing table has no columns, so each lookup gives -1 and the result is empty, which the
  // timeline test rejects.
  if (Order < 0 || Row < 0 || Start < 0) return Rows;
  // Steps without a start frame are left out; std::stoull would throw on the empty cell.
  for (const auto& Step : Timeline.Rows)
    if (Step.size() > size_t(Start) && !Step[size_t(Start)].empty())
      Rows.push_back({std::stoi(Step[size_t(Order)]), std::stoi(Step[size_t(Row)]), std::stoull(Step[size_t(Start)])});
  return Rows;
}

} // namespace Timelines
