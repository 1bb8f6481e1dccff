// Shared helpers of the module-format tests: the expected-values tables of the shared fixtures, the fixture modules of a format, and the comparison of a loaded song's cells with libopenmpt's reading.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "OpenMPTOracle.h"

class TEngineTrack;

namespace ModuleFixtures {

using TRow = std::map<std::string, std::string>;

// The rows of fixtures/expected/<Table> for one file (path relative to
// fixtures/, as the tables name them), as column name -> value.
std::vector<TRow> TableRows(const std::string& Table, const std::string& File);

// The whitespace-separated integers of a table field ("0 1 2").
std::vector<int32_t> Numbers(const std::string& Text);

// Every module under fixtures/modules whose extension (lower-cased, with the
// dot) is one of Extensions, as sorted paths relative to fixtures/.
std::vector<std::string> FixtureModules(std::initializer_list<const char*> Extensions);

// The bytes of a file under fixtures/.
std::string ReadFixture(const std::string& RelativePath);

// Compares every cell's note and instrument with libopenmpt's reading; the
// result names the first difference. Both number notes alike (1 = C-0, 61 =
// C-5, 254 note cut) and name samples or instruments by their slot. Notes
// counts the non-empty notes compared.
::testing::AssertionResult SameCellsAsOracle(const TEngineTrack& Track, const OpenMPTOracle::TModule& Oracle,
                                             int64_t& Notes);

} // namespace ModuleFixtures
