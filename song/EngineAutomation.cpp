// Automation drawn over the rows of a pattern: the envelope record, and the automations of plugin parameters and MIDI controllers.
#include "song/EngineAutomation.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "foundation/EngineFunctions.h"

namespace {

// The points in use; a damaged count never reaches past the arrays.
int32_t PointCount(const TEngineAutomationEnvelope& E) {
  // A Count above MaxPoints is cut to MaxPoints here, and the functions below loop over this
  // result instead of E.Count.
  return std::min<int32_t>(E.Count, TEngineAutomationEnvelope::MaxPoints);
}

// Out-of-range input saturates instead of wrapping: 300 gives 255, -5 gives 0.
uint8_t ClampByte(int32_t V) { return static_cast<uint8_t>(std::clamp(V, 0, 255)); }

} // namespace

// Compares every byte of the record, so a Count of 0 is not enough: a default kind other than 0,
// or old point data behind the count, still makes it false.
bool TEngineAutomationEnvelope::IsZero() const {
  static constexpr uint8_t Zeros[sizeof(TEngineAutomationEnvelope)] = {};
  return std::memcmp(this, Zeros, sizeof Zeros) == 0;
}

namespace EngineAutomationEnvelope {

// Finds the segment that holds the position and blends its two end values; -1 means there is no
// value. With TicksPerRow 6 and linear points at row 4 (value 100) and row 8 (value 200), row 6
// tick 0 is position 36 between 24 and 48: 100 + 12 * 100 / 24 = 150.
float Evaluate(const TEngineAutomationEnvelope* Envelope, int32_t Row, int32_t Tick,
               bool NoneBeforeFirst, int32_t TicksPerRow) {
  if (Envelope == nullptr) return -1.0f;
  const TEngineAutomationEnvelope& E = *Envelope;
  const int32_t count = PointCount(E);
  if (count == 0) return -1.0f;

  // Positions in 64 bits: a row of 255 at any tick count cannot overflow.
  const int64_t tpr = TicksPerRow;
  auto pointPos = [&](int32_t i) { return static_cast<int64_t>(E.Rows[i]) * tpr; };
  int64_t position = static_cast<int64_t>(Row) * tpr + Tick;

  if (NoneBeforeFirst && position < pointPos(0)) return -1.0f;

  // The segment ends at the first point at or after the position, or at the last point when all
  // lie before it. This relies on the rows being in ascending order, as SetPoint inserts them.
  int32_t endIndex = count - 1;
  for (int32_t i = 0; i < count - 1; ++i) {
    if (pointPos(i) >= position) {
      endIndex = i;
      break;
    }
  }
  const int64_t endPos = pointPos(endIndex);
  const int32_t endValue = E.Values[endIndex];

  int32_t startIndex;  // -1: the virtual start of value 0 at position 0
  int64_t startPos;
  int32_t startValue;
  uint8_t kind;
  // On a point, or past the last one, the segment has no length and the point's own value comes
  // out.
  if (position >= endPos) {
    startIndex = endIndex;
    startPos = endPos;
    startValue = endValue;
    kind = E.Kinds[endIndex];
  } else if (endIndex != 0) {
    startIndex = endIndex - 1;
    startPos = pointPos(startIndex);
    startValue = E.Values[startIndex];
    kind = E.Kinds[startIndex];
  } else {
    // Before the first point the curve rises from 0 and takes that point's kind. A first linear
    // point of value 100 at position 24 gives 50 at position 12; as a step it gives 0 until 24 is
    // reached.
    startIndex = -1;
    startPos = 0;
    startValue = 0;
    kind = E.Kinds[0];
  }

  position = std::min(position, endPos);
  // If DefaultKind is itself aikDefault, or a kind the switch does not know, the start value is
  // held.
  if (kind == TEngineAutomationEnvelope::aikDefault) kind = E.DefaultKind;

  // Guards the divisions below: a segment without length would divide by zero, so those kinds fall
  // through to the start value.
  const bool interpolates = startPos < endPos && startPos < position;
  // The neighbours of the segment for the four-point curves; the first and the
  // last point stand in for the missing ones.
  auto before = [&]() -> float {
    return startIndex > 0 ? static_cast<float>(E.Values[startIndex - 1])
                          : static_cast<float>(startValue);
  };
  auto after = [&]() -> float {
    return endIndex + 1 < count ? static_cast<float>(E.Values[endIndex + 1])
                                : static_cast<float>(endValue);
  };
  auto mu = [&]() {
    return static_cast<float>(static_cast<long double>(position - startPos) /
                              static_cast<long double>(endPos - startPos));
  };

  switch (kind) {
    case TEngineAutomationEnvelope::aikStep:
      return static_cast<float>(position >= endPos ? endValue : startValue);
    case TEngineAutomationEnvelope::aikLinear:
      if (!interpolates) break;
      return static_cast<float>(
          startValue + static_cast<long double>((position - startPos) * (endValue - startValue)) /
                           static_cast<long double>(endPos - startPos));
    case TEngineAutomationEnvelope::aikCosine:
      if (!interpolates) break;
      return EngineFunctions::CosineInterpolate(mu(), static_cast<float>(startValue),
                                                static_cast<float>(endValue));
    case TEngineAutomationEnvelope::aikCubic:
      if (!interpolates) break;
      return EngineFunctions::CubicInterpolate(mu(), before(), static_cast<float>(startValue),
                                               static_cast<float>(endValue), after());
    case TEngineAutomationEnvelope::aikHermite:
      if (!interpolates) break;
      return EngineFunctions::HermiteInterpolate(mu(), before(), static_cast<float>(startValue),
                                                 static_cast<float>(endValue), after(), 0.0f,
                                                 0.0f);
    default:
      break;
  }
  return static_cast<float>(startValue);
}

// Returns the index of the point written, or -1 for a null or full envelope. Row is clamped, so
// row 300 sets the point of row 255.
int32_t SetPoint(TEngineAutomationEnvelope* Envelope, int32_t Row, int32_t Value, int32_t Kind) {
  if (Envelope == nullptr) return -1;
  TEngineAutomationEnvelope& E = *Envelope;
  const uint8_t row = ClampByte(Row);
  const int32_t count = PointCount(E);

  // A row that already has a point is overwritten, which also works when the envelope is full.
  for (int32_t i = count - 1; i >= 0; --i) {
    if (E.Rows[i] == row) {
      E.Values[i] = ClampByte(Value);
      E.Kinds[i] = ClampByte(Kind);
      return i;
    }
  }

  // The new point goes behind the last smaller row, which keeps the rows ascending: row 12 among
  // 0, 8, 16 gets index 2.
  int32_t index = 0;
  for (int32_t i = count - 1; i >= 0; --i) {
    if (E.Rows[i] < row) {
      index = i + 1;
      break;
    }
  }
  if (count >= TEngineAutomationEnvelope::MaxPoints) return -1;

  // Runs from the top down, so that no point is overwritten before it has been moved up.
  for (int32_t i = count; i > index; --i) {
    E.Rows[i] = E.Rows[i - 1];
    E.Values[i] = E.Values[i - 1];
    E.Kinds[i] = E.Kinds[i - 1];
  }
  E.Rows[index] = row;
  E.Values[index] = ClampByte(Value);
  E.Kinds[index] = ClampByte(Kind);
  E.Count = static_cast<uint16_t>(count + 1);
  return index;
}

// Unlike SetPoint, a row outside 0..255 is refused rather than clamped, so row 300 cannot delete
// the point of row 255. Returns the index the point had, or -1.
int32_t DeletePoint(TEngineAutomationEnvelope* Envelope, int32_t Row) {
  if (Envelope == nullptr || Row < 0 || Row > 255) return -1;
  TEngineAutomationEnvelope& E = *Envelope;
  const int32_t count = PointCount(E);
  for (int32_t i = 0; i < count; ++i) {
    if (E.Rows[i] != Row) continue;
    for (int32_t j = i; j < count - 1; ++j) {
      E.Rows[j] = E.Rows[j + 1];
      E.Values[j] = E.Values[j + 1];
      E.Kinds[j] = E.Kinds[j + 1];
    }
    // The slot behind the new count keeps its old bytes, which IsZero still sees.
    E.Count = static_cast<uint16_t>(count - 1);
    return i;
  }
  return -1;
}

} // namespace EngineAutomationEnvelope

void TEnginePluginAutomation::Clear() {
  Plugin = nullptr;
  Operator = nullptr;
  Parameter = 0;
  for (auto& e : Envelopes) e.Zero();
}

TEnginePluginAutomation* TEnginePluginAutomations::Get(int32_t Index) const {
  // Null when the item is of another class.
  return dynamic_cast<TEnginePluginAutomation*>(GetItem(Index));
}

TEnginePluginAutomation* TEnginePluginAutomations::AddNew() {
  auto item = std::make_unique<TEnginePluginAutomation>();
  TEnginePluginAutomation* raw = item.get();
  // Add takes the ownership, so the pointer is read beforehand and handed out only when Add
  // reports an index.
  return Add(std::move(item)) >= 0 ? raw : nullptr;
}

TEngineAutomationEnvelopeTable& TEngineAutomationEnvelopeTable::operator=(const TEngineAutomationEnvelopeTable& Other) {
  if (this == &Other) return *this;
  // The deep copy is built aside: if an allocation throws, the old envelopes stay untouched. Once
  // it succeeds, references to them are no longer valid.
  std::vector<TEntry> Copy;
  Copy.reserve(Other.Envelopes.size());
  for (const TEntry& E : Other.Envelopes)
    Copy.push_back({E.Pattern, std::make_unique<TEngineAutomationEnvelope>(*E.Envelope)});
  Envelopes = std::move(Copy);
  return *this;
}

// Binary search, so Envelopes must stay sorted by Pattern. It gives the first entry not below P:
// with patterns 2, 5, 9, asking for 6 gives the entry of 9, so callers must still compare Pattern.
std::vector<TEngineAutomationEnvelopeTable::TEntry>::const_iterator TEngineAutomationEnvelopeTable::Seek(int32_t P) const {
  return std::lower_bound(Envelopes.begin(), Envelopes.end(), P,
                          [](const TEntry& E, int32_t Pattern) { return E.Pattern < Pattern; });
}

const TEngineAutomationEnvelope* TEngineAutomationEnvelopeTable::Find(int32_t P) const {
  const auto At = Seek(P);
  return At != Envelopes.end() && At->Pattern == P ? At->Envelope.get() : nullptr;
}

// Mere access creates a missing envelope; Find or the const form looks without adding one.
TEngineAutomationEnvelope& TEngineAutomationEnvelopeTable::operator[](int32_t P) {
  const auto At = Seek(P);
  if (At != Envelopes.end() && At->Pattern == P) return *At->Envelope;
  if (P < 0 || P >= Count) throw std::out_of_range("automation envelope of a pattern outside the table");
  // Inserting at the sought place keeps the order. Entries move, but the envelopes stay where they
  // are on the heap, so references to them survive.
  return *Envelopes.insert(At, {P, std::make_unique<TEngineAutomationEnvelope>()})->Envelope;
}

const TEngineAutomationEnvelope& TEngineAutomationEnvelopeTable::operator[](int32_t P) const {
  // One shared empty envelope stands for every absent pattern, also one outside the table, where
  // the other form throws.
  static const TEngineAutomationEnvelope Empty;
  const TEngineAutomationEnvelope* Envelope = Find(P);
  return Envelope ? *Envelope : Empty;
}

// The swap also gives back the vector's capacity, which clear() would keep.
void TEngineAutomationEnvelopeTable::Clear() { std::vector<TEntry>().swap(Envelopes); }

// The table drops its entries here, whereas TEnginePluginAutomation::Clear zeroes its envelopes in
// place.
void TEngineMIDIControllerAutomation::Clear() {
  Name.clear();
  Channel = 0;
  Controller = 0;
  PluginNumber = -1;
  LastValue = -1;
  Envelopes.Clear();
}

TEngineMIDIControllerAutomation* TEngineMIDIControllerAutomations::Get(int32_t Index) const {
  return dynamic_cast<TEngineMIDIControllerAutomation*>(GetItem(Index));
}

TEngineMIDIControllerAutomation* TEngineMIDIControllerAutomations::AddNew() {
  auto item = std::make_unique<TEngineMIDIControllerAutomation>();
  TEngineMIDIControllerAutomation* raw = item.get();
  // Null when Add refuses the item; otherwise the list owns it and the caller only borrows the
  // pointer.
  return Add(std::move(item)) >= 0 ? raw : nullptr;
}
