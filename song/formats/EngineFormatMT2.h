// Reader of MadTracker 2 modules (MT2): the song, its drum part and automation, its instruments and samples, and its plugins with their routing.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/QuvaStream.h"

class TEngineTrack;
class TQuvaByteCursor;

namespace EngineFormatMT2 {

constexpr int32_t HeaderSize = 382;
// Files of this version or older use the older record layouts.
constexpr uint16_t OldVersion = 0x201;

// True when Stream (read from position 0, the song not touched) starts with an
// MT2 header LoadMT2 takes: "MT20", at most 256 instruments and samples, in a
// stream of at least 256 bytes.
bool ProbeHeader(TQuvaStream& Stream);

// A name field of the format: zero bytes turned into blanks, trailing blanks cut.
std::string FieldName(const uint8_t* P, size_t Size);

// One plugin of the "VST2" chunk as read: the library name and output number
// of its 128-byte record and its saved state, kept byte for byte.
struct TPluginRecord {
  std::string LibraryName; // cut at its first zero byte and trailing blanks
  bool Chunk = false;      // the state is an opaque chunk (else 32-bit parameter values)
  uint8_t Output = 0;
  uint32_t ParameterCount = 0;
  std::string State;       // the state bytes as stored
};

// What the reading of the first half keeps for the second.
struct TLoadContext {
  explicit TLoadContext(TEngineTrack& ASong) : Song(ASong) {}
  TEngineTrack& Song;
  uint16_t Version = 0;
  uint32_t Flags = 0;
  int32_t HeaderInstruments = 0;
  int32_t HeaderSamples = 0;
  int32_t DrumPatterns = 0;
  bool HasDrums = false;
  std::vector<TPluginRecord> Plugins;
};

// The "VST2" chunk's plugin list from Cursor; false on a short read. A state
// size is checked against the bytes left before anything is allocated.
bool ReadPluginList(TQuvaByteCursor& Cursor, std::vector<TPluginRecord>& Plugins);

// The instrument, sample and group blocks and the sample data; false on a
// short read of a record.
bool ReadInstrumentsAndSamples(TLoadContext& Context, TQuvaByteCursor& File);

// The routing graph of the plugins: one plugin operator per record holding
// the record's library name and state (no library is loaded), chained by
// output number, fed by channel operators, with a MIDI output device, laid out
// for the modular editor.
void BuildRouting(TEngineTrack& Song, const std::vector<TPluginRecord>& Plugins);

// Where an external sample named Stored (as the file has it) is looked for:
// only its file-name part, in the module's folder (that of SourceFileName)
// and then the Samples folder. Empty when the name holds "..", has no
// file-name part or is found in neither folder.
std::string FindExternalSample(const std::string& Stored, const std::string& SourceFileName);

} // namespace EngineFormatMT2

// Clears Song and reads an MT2 module ("MT20") from position 0 of Stream.
// False, with the song untouched, when the header is not one ProbeHeader
// takes; false, with the song cleared or holding partial data, when a record
// the format requires is cut short.
bool LoadMT2(TEngineTrack& Song, TQuvaStream& Stream);
