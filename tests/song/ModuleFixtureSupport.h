// Shared helpers of the module-format tests: the expected-values tables of the shared fixtures, the fixture modules of a format, and the comparison of a loaded song's cells with libopenmpt's reading.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "OpenMPTOracle.h"

#include "foundation/QuvaStream.h"
#include "song/EnginePattern.h"

class TEngineSample;
class TEngineTrack;
class TEngineSample;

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

// Whether two song notes are the same, taking the note-fade values 121..253
// as one (libopenmpt names every note fade 253).
bool SameNote(uint8_t A, uint8_t B);

// Compares every cell's note and instrument with libopenmpt's reading; the
// result names the first difference. Both number notes alike (1 = C-0, 61 =
// C-5, 254 note cut; note fades compare as SameNote says) and name samples or
// instruments by their slot. Notes counts the non-empty notes compared.
::testing::AssertionResult SameCellsAsOracle(const TEngineTrack& Track, const OpenMPTOracle::TModule& Oracle,
                                             int64_t& Notes);

// Bytes of hand-built files and of written streams.
using Bytes = std::vector<uint8_t>;

void Put16(Bytes& B, size_t At, uint32_t V);
void Put32(Bytes& B, size_t At, uint32_t V);
uint16_t Get16(const Bytes& B, size_t At);
uint32_t Get32(const Bytes& B, size_t At);
// Empties Stream, writes In into it and rewinds it.
void Fill(TQuvaStream& Stream, const Bytes& In);
Bytes BytesOf(const TQuvaStream& Stream);
Bytes ReadFixtureBytes(const std::string& RelativePath);

// Reads File with Reader from a memory stream and checks that the reader
// never grew the stream (which a seek past the end does).
bool LoadWith(bool (*Reader)(TEngineTrack&, TQuvaStream&), TEngineTrack& Track, const Bytes& File);
// What Writer writes for Track (expected to succeed).
Bytes SaveWith(bool (*Writer)(TEngineTrack&, TQuvaStream&), TEngineTrack& Track);

// The writer a song of Type is saved with: MOD, S3M, XM and IT by their own,
// every other type as the own format.
using TWriter = bool (*)(TEngineTrack&, TQuvaStream&);
TWriter WriterOf(uint8_t Type);

// The cell at (Pattern, Row, Channel) of a song.
TEnginePatternNote CellAt(const TEngineTrack& Track, int32_t Pattern, int32_t Row, int32_t Channel);

// Signed value I of a sample's raw data (8- or 16-bit).
int32_t ValueAt(const TEngineSample& Sample, uint64_t I);

// The bytes of raw data the sample's frames hold.
uint64_t DataBytes(const TEngineSample& Sample);

// A sample's frames, loops, tuning, volumes, name and raw data against
// another's; the result names the first difference.
::testing::AssertionResult SameSampleFields(const TEngineSample& A, const TEngineSample& B);

// Whether a rendering of Frames frames per side (as OpenMPTOracle::RenderNote
// gives it) holds the sample's values times one gain per side, to within half
// a step of the sample's resolution. What names the sample in messages.
::testing::AssertionResult RenderingHoldsSample(const std::vector<float> (&Side)[2], uint32_t Frames,
                                                const TEngineSample& Sample, const std::string& What);

// A damaged copy of Original for robustness tests: when Cut, cut at a random
// length; then 1..8 random bytes changed, each by even chance within the
// first HeadSpan bytes (headers and tables, where one byte changes the most)
// or anywhere. Random is the state of the generator, advanced here.
Bytes DamagedCopy(const Bytes& Original, uint32_t& Random, bool Cut, size_t HeadSpan);

// Songs built in code: an 8-bit mono sample named "sample <Slot>" whose bytes
// follow I x Seed + Slot, prepared; a cell put into a pattern (given 64 rows
// first when it has none).
TEngineSample& PutSample(TEngineTrack& Song, int32_t Slot, uint32_t Length, uint8_t Seed);
void PutCell(TEngineTrack& Song, int32_t Number, int32_t Row, int32_t Channel, uint8_t Note, uint8_t Instrument,
             uint16_t Effect = 0, uint16_t Parameter = 0, uint8_t VolumeCommand = 0, uint8_t Volume = 0);

} // namespace ModuleFixtures
