// The settings rows: reading, keeping in range, writing and resetting.
#include "shell/core/SettingsTable.h"

#include <algorithm>

#include "foundation/EngineUtils.h"
#include "foundation/INI.h"
#include "shell/core/GlobalsConfig.h"

namespace SettingsTable {

namespace {

// Moves values between config.ini and the variables that the rows point to, picking the conversion
// by the pointer type each row holds. A number being read comes from the file or its fallback,
// passes Limited and lands in the variable; writing and resetting numbers and flags go through
// Value and SetValue. TOverloaded joins the lambdas of one std::visit into a single callable, so a
// new variable type must get a branch in Read and otherwise falls to the generic branch elsewhere.
// No state is kept here beyond the rows' variables.
template <class... TCases>
struct TOverloaded : TCases... {
  using TCases::operator()...;
};
// Spelled out for compilers that do not deduce an aggregate's arguments (clang 14).
template <class... TCases> TOverloaded(TCases...) -> TOverloaded<TCases...>;

// The number a row keeps of Value: Value itself when the program can use it, otherwise
// the nearest end of the range or the default, with a note in the log.
int32_t Limited(const TSetting& Row, int32_t Value) {
  // A Range function replaces Least and Most and is called at each check, so its bounds can follow
  // settings read earlier.
  const TRange Range = Row.Range != nullptr ? Row.Range() : TRange{Row.Least, Row.Most};
  const bool Inside = Value >= Range.Least && Value <= Range.Most;
  if (Inside && (Row.Allowed == nullptr || Row.Allowed(Value))) return Value;
  // A value inside the range but refused by Allowed takes the default even under roClamp, because
  // clamping would return the refused value. With range 1..8 and default 4, 12 becomes 8 under
  // roClamp and 4 under roDefault; without a default the least value stands in.
  const int32_t Kept = Inside || Row.Outside == roDefault ? Row.Default.value_or(Range.Least)
                                                          : std::clamp(Value, Range.Least, Range.Most);
  EngineUtils::Log("config.ini: " + Row.Key + " " + std::to_string(Value) + " is out of range, " +
                   std::to_string(Kept) + " is used");
  return Kept;
}

// What a missing key gives: the default where the row says so, else the current value.
int32_t Fallback(const TSetting& Row, int32_t Current) {
  // Tests that a default is present, not its value, so a default of 0 counts.
  return Row.MissingIsDefault && Row.Default ? *Row.Default : Current;
}

} // namespace

void Read(const TINI& Ini, const TSetting& Row) {
  const auto Number = [&](int32_t Current) {
    // The fallback passes Limited as well, so a current value out of range is corrected even when
    // the key is missing.
    return Limited(Row, Ini.ReadInteger(Row.Section, Row.Key, Fallback(Row, Current)));
  };
  const auto Flag = [&](bool Current) { return Ini.ReadBool(Row.Section, Row.Key, Fallback(Row, Current) != 0); };
  // The byte branch clamps before the cast, as a row's range may be wider than a byte and 256
  // would wrap to 0. Texts and GUIDs have no range or default: a missing key hands back the
  // current value.
  std::visit(TOverloaded{
                 [&](int32_t* V) { *V = Number(*V); },
                 [&](uint8_t* V) { *V = uint8_t(std::clamp(Number(*V), 0, 255)); },
                 [&](bool* V) { *V = Flag(*V); },
                 [&](std::atomic<bool>* V) { *V = Flag(V->load()); },
                 [&](std::string* V) { *V = Ini.ReadString(Row.Section, Row.Key, *V); },
                 [&](TGUID* V) {
                   *V = Globals::ParseGUIDText(Ini.ReadString(Row.Section, Row.Key, Globals::GUIDText(*V)));
                 },
             },
             Row.Variable);
}

void Read(const TINI& Ini, std::span<const TSetting> Rows, TStage Stage) {
  for (const TSetting& Row : Rows)
    if (Row.Stage == Stage) Read(Ini, Row);
}

void Read(const TINI& Ini, std::span<const TSetting> Rows) {
  for (const TSetting& Row : Rows) Read(Ini, Row);
}

void Write(TINI& Ini, std::span<const TSetting> Rows) {
  for (const TSetting& Row : Rows) {
    // WrittenAs acts in the generic branch alone, which takes the two integer types.
    std::visit(TOverloaded{
                   [&](std::string* V) { Ini.WriteString(Row.Section, Row.Key, *V); },
                   [&](TGUID* V) { Ini.WriteString(Row.Section, Row.Key, Globals::GUIDText(*V)); },
                   [&](bool*) { Ini.WriteBool(Row.Section, Row.Key, Value(Row) != 0); },
                   [&](std::atomic<bool>*) { Ini.WriteBool(Row.Section, Row.Key, Value(Row) != 0); },
                   [&](auto) { Ini.WriteInteger(Row.Section, Row.Key, Row.WrittenAs.value_or(Value(Row))); },
               },
               Row.Variable);
  }
}

void Reset(std::span<const TSetting> Rows) {
  // The default is stored without a range check, and 0 or off is restored like any other.
  for (const TSetting& Row : Rows)
    if (Row.Default) SetValue(Row, *Row.Default);
}

int32_t Value(const TSetting& Row) {
  return std::visit(TOverloaded{
                        [](int32_t* V) { return *V; },
                        [](uint8_t* V) { return int32_t(*V); },
                        [](bool* V) { return *V ? 1 : 0; },
                        [](std::atomic<bool>* V) { return V->load() ? 1 : 0; },
                        [](auto) { return 0; },
                    },
                    Row.Variable);
}

void SetValue(const TSetting& Row, int32_t Value) {
  // Neither the row's range nor Allowed is applied here; a byte is merely held to 0..255, so 300
  // is stored as 255.
  std::visit(TOverloaded{
                 [&](int32_t* V) { *V = Value; },
                 [&](uint8_t* V) { *V = uint8_t(std::clamp(Value, 0, 255)); },
                 [&](bool* V) { *V = Value != 0; },
                 [&](std::atomic<bool>* V) { *V = Value != 0; },
                 [](auto) {},
             },
             Row.Variable);
}

const TSetting* Find(std::span<const TSetting> Rows, int32_t Id) {
  // With duplicate names the first row wins. The pointer leads into the caller's table and lasts
  // as long as that does.
  const auto It = std::find_if(Rows.begin(), Rows.end(), [Id](const TSetting& Row) { return Row.Id == Id; });
  return It != Rows.end() ? &*It : nullptr;
}

} // namespace SettingsTable
