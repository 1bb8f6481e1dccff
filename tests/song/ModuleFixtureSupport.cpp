// Shared helpers of the module-format tests (see the header).
#include "ModuleFixtureSupport.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestSupport.h"
#include "song/EngineTrack.h"

namespace ModuleFixtures {

namespace {

std::vector<std::string> SplitTabs(const std::string& Line) {
  std::vector<std::string> Fields;
  std::stringstream In(Line);
  std::string Field;
  while (std::getline(In, Field, '\t')) Fields.push_back(Field);
  if (!Line.empty() && Line.back() == '\t') Fields.push_back("");
  return Fields;
}

} // namespace

std::vector<TRow> TableRows(const std::string& Table, const std::string& File) {
  std::vector<TRow> Rows;
  std::ifstream In(TestSupport::FixturesDir() + "/expected/" + Table);
  std::string Line;
  if (!std::getline(In, Line)) return Rows;
  const std::vector<std::string> Columns = SplitTabs(Line);
  while (std::getline(In, Line)) {
    const std::vector<std::string> Fields = SplitTabs(Line);
    if (Fields.empty() || Fields[0] != File) continue;
    TRow Row;
    for (size_t I = 0; I < Columns.size(); ++I) Row[Columns[I]] = I < Fields.size() ? Fields[I] : "";
    Rows.push_back(std::move(Row));
  }
  return Rows;
}

std::vector<int32_t> Numbers(const std::string& Text) {
  std::vector<int32_t> Out;
  std::stringstream In(Text);
  int32_t N;
  while (In >> N) Out.push_back(N);
  return Out;
}

std::vector<std::string> FixtureModules(std::initializer_list<const char*> Extensions) {
  std::vector<std::string> Files;
  const std::string Root = TestSupport::FixturesDir();
  if (Root.empty()) return Files;
  for (const auto& Entry : std::filesystem::recursive_directory_iterator(Root + "/modules")) {
    if (!Entry.is_regular_file()) continue;
    std::string Extension = Entry.path().extension().string();
    std::transform(Extension.begin(), Extension.end(), Extension.begin(),
                   [](unsigned char C) { return char(std::tolower(C)); });
    for (const char* Wanted : Extensions)
      if (Extension == Wanted) {
        Files.push_back(std::filesystem::relative(Entry.path(), Root).string());
        break;
      }
  }
  std::sort(Files.begin(), Files.end());
  return Files;
}

std::string ReadFixture(const std::string& RelativePath) {
  return TestSupport::ReadFileBytes(TestSupport::FixturesDir() + "/" + RelativePath);
}

::testing::AssertionResult SameCellsAsOracle(const TEngineTrack& Track, const OpenMPTOracle::TModule& Oracle,
                                             int64_t& Notes) {
  for (int32_t P = 0; P < Track.PatternCount && P < int32_t(Oracle.Patterns.size()); ++P) {
    const OpenMPTOracle::TPattern& Pattern = Oracle.Patterns[size_t(P)];
    if (Pattern.Rows != Track.Patterns[size_t(P)]->Rows)
      return ::testing::AssertionFailure() << "pattern " << P << " has " << Track.Patterns[size_t(P)]->Rows
                                           << " rows, libopenmpt " << Pattern.Rows;
    for (int32_t Row = 0; Row < Pattern.Rows; ++Row)
      for (int32_t C = 0; C < Oracle.Channels; ++C) {
        const OpenMPTOracle::TCell& Expected = Pattern.Cells[size_t(Row) * size_t(Oracle.Channels) + size_t(C)];
        const TEnginePatternNote Cell = Track.Patterns[size_t(P)]->GetNote(Row, C);
        Notes += Cell.Note != 0;
        if (Cell.Note != Expected.Note || Cell.Instrument != Expected.Instrument)
          return ::testing::AssertionFailure()
                 << "pattern " << P << " row " << Row << " channel " << C << ": note " << int(Cell.Note)
                 << " instrument " << int(Cell.Instrument) << ", libopenmpt " << int(Expected.Note) << " / "
                 << int(Expected.Instrument);
      }
  }
  return ::testing::AssertionSuccess();
}

} // namespace ModuleFixtures
