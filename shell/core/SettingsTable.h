// Settings kept in config.ini as rows: each row names its section and key, the variable
// that holds the value, its default and the range a value read from the file is kept
// in. The same rows read, check, write and reset the settings, and bind the settings
// page's controls; a page with sections of its own makes rows of its own.
#pragma once
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "platform/GUID.h"

class TINI;

namespace SettingsTable {

// The variable of a row, which also says how the key is written: integers as numbers,
// flags as 1 or 0, texts as they are, device GUIDs in their braced form.
using TVariable = std::variant<int32_t*, bool*, std::atomic<bool>*, uint8_t*, std::string*, TGUID*>;

// When the program reads a row of the settings.
enum TStage : uint8_t {
  rsSettings, // with the other settings, before the command line (pages' rows: always)
  rsScreen,   // with the window's keys, after the command line (so the file wins)
  rsStart,    // by the first-start test only
};

// What becomes of a value outside a row's range.
enum TOutside : uint8_t {
  roClamp,   // the nearest end of the range
  roDefault, // the row's default
};

struct TRange {
  int32_t Least, Most;
};

struct TSetting {
  std::string Section;
  std::string Key;
  TVariable Variable{};
  // Numbers and flags (a flag's on is 1): the value a reset gives. Rows without one keep
  // their variable on a reset.
  std::optional<int32_t> Default{};
  int32_t Least = std::numeric_limits<int32_t>::min();
  int32_t Most = std::numeric_limits<int32_t>::max();
  TOutside Outside = roClamp;
  // Values inside the range that the program still cannot use (they take the default).
  bool (*Allowed)(int32_t) = nullptr;
  // A range known only when the row is read, in place of Least..Most.
  TRange (*Range)() = nullptr;
  TStage Stage = rsSettings;
  // A missing key gives the default; otherwise it keeps the variable's current value.
  bool MissingIsDefault = false;
  // The number always written, whatever the variable holds.
  std::optional<int32_t> WrittenAs{};
  // A name other code finds the row by (0 for none); the table's owner gives the names.
  int32_t Id = 0;
};

// Reads one row: a missing key keeps the current value (or gives the default, see
// MissingIsDefault), and a number is then kept in the row's range with a note in the log.
void Read(const TINI& Ini, const TSetting& Row);
// Reads the rows of one stage, in the table's order.
void Read(const TINI& Ini, std::span<const TSetting> Rows, TStage Stage);
// Reads every row, in the table's order.
void Read(const TINI& Ini, std::span<const TSetting> Rows);
// Writes every row, in the table's order.
void Write(TINI& Ini, std::span<const TSetting> Rows);
// Every row with a default takes it.
void Reset(std::span<const TSetting> Rows);

// The value a number or flag row holds (a flag as 1 or 0; 0 for texts), and setting it
// (a flag is on for any value but 0) as a control shows and changes it.
int32_t Value(const TSetting& Row);
void SetValue(const TSetting& Row, int32_t Value);

// The row named Id; nullptr when none has that name.
const TSetting* Find(std::span<const TSetting> Rows, int32_t Id);

} // namespace SettingsTable
