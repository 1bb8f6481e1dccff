// Automation drawn over the rows of a pattern: the envelope record, and the automations of plugin parameters and MIDI controllers.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/QuvaClass.h"

class TEnginePlugin;
class TEngineModularPluginOperator;

// Up to 256 points of (row, value 0..255, kind of the segment that starts at
// the point). A record of zeros is an empty envelope whose default kind is
// step; the record is copied as plain bytes wherever it is embedded.
struct TEngineAutomationEnvelope {
  static constexpr int32_t MaxPoints = 256;

  // Segment kinds of Kinds and DefaultKind.
  enum : uint8_t {
    aikStep = 0,
    aikLinear = 1,
    aikCosine = 2,
    aikCubic = 3,
    aikHermite = 4,
    aikDefault = 128, // the point uses DefaultKind
  };

  uint8_t Rows[MaxPoints] = {};   // ascending
  uint8_t Values[MaxPoints] = {};
  uint8_t Kinds[MaxPoints] = {};
  uint16_t Count = 0;             // points in use, 0..256
  uint8_t DefaultKind = aikStep;

  // Back to the all-zero record, every byte of it (padding too, which an
  // assignment need not copy).
  void Zero() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
  // Whether every byte of the record is zero (as after Zero).
  bool IsZero() const;
  bool HasPoints() const { return Count > 0; }
};
static_assert(std::is_trivially_copyable_v<TEngineAutomationEnvelope>, "envelopes are zeroed and copied as bytes");

namespace EngineAutomationEnvelope {

// The envelope's value at Row and Tick, with TicksPerRow ticks to a row. -1 when
// Envelope is nil or empty, or when NoneBeforeFirst is set and the position lies
// before the first point; before the first point the curve otherwise starts from
// 0 at row 0.
float Evaluate(const TEngineAutomationEnvelope* Envelope, int32_t Row, int32_t Tick,
               bool NoneBeforeFirst, int32_t TicksPerRow);

// Sets the point on Row (or inserts one in row order) and returns its index; -1
// when Envelope is nil or already holds 256 other rows. Row and Value are limited
// to 0..255, Kind to a byte.
int32_t SetPoint(TEngineAutomationEnvelope* Envelope, int32_t Row, int32_t Value, int32_t Kind);

// Removes the first point on Row and returns its former index; -1 when there is
// none or Envelope is nil.
int32_t DeletePoint(TEngineAutomationEnvelope* Envelope, int32_t Row);

} // namespace EngineAutomationEnvelope

// The automation of one plugin parameter: one envelope per pattern number.
class TEnginePluginAutomation : public TQuvaClass {
public:
  static constexpr int32_t EnvelopeCount = 273; // patterns use 0..240

  TEnginePluginAutomation() { Clear(); }
  ~TEnginePluginAutomation() override = default;

  // No plugin or operator, parameter 0, every envelope empty.
  void Clear();

  TEnginePlugin* Plugin = nullptr;                  // not owned
  TEngineModularPluginOperator* Operator = nullptr; // the graph's holder of Plugin; not owned
  int32_t Parameter = 0;
  TEngineAutomationEnvelope Envelopes[EnvelopeCount];
};

// The song's plugin automations; the list owns them.
class TEnginePluginAutomations : public TQuvaClassList {
public:
  TEnginePluginAutomations() { OwnsItems = true; }

  TEnginePluginAutomation* Get(int32_t Index) const;
  // A new cleared automation at the end of the list; nil when the list is full.
  TEnginePluginAutomation* AddNew();
};

// One envelope per pattern number 0..Count - 1, each made when it is first
// written: a table holds only the envelopes made, by pattern number (a MIDI
// import can make an automation for each of 16 x 128 controllers, most with
// the envelope of one pattern). An envelope keeps its address while its table
// holds it.
class TEngineAutomationEnvelopeTable {
public:
  static constexpr int32_t Count = 273;

  TEngineAutomationEnvelopeTable() = default;
  TEngineAutomationEnvelopeTable(const TEngineAutomationEnvelopeTable& Other) { *this = Other; }
  TEngineAutomationEnvelopeTable& operator=(const TEngineAutomationEnvelopeTable& Other);

  // Pattern P's envelope; nil while none was made (also for P outside the table).
  const TEngineAutomationEnvelope* Find(int32_t P) const;
  // Pattern P's envelope, made empty on first use (throws std::bad_alloc, and
  // std::out_of_range for P outside the table).
  TEngineAutomationEnvelope& operator[](int32_t P);
  // Pattern P's envelope, or an empty one while none was made.
  const TEngineAutomationEnvelope& operator[](int32_t P) const;
  // Every envelope empty, none made.
  void Clear();

private:
  struct TEntry {
    int32_t Pattern;
    std::unique_ptr<TEngineAutomationEnvelope> Envelope;
  };
  // The first entry of a pattern number not below P.
  std::vector<TEntry>::const_iterator Seek(int32_t P) const;
  std::vector<TEntry> Envelopes; // ascending pattern numbers
};

// The automation of one MIDI controller: one envelope per pattern number.
class TEngineMIDIControllerAutomation : public TQuvaClass {
public:
  static constexpr int32_t EnvelopeCount = TEngineAutomationEnvelopeTable::Count;

  TEngineMIDIControllerAutomation() = default;
  ~TEngineMIDIControllerAutomation() override = default;

  // Empty name, channel and controller 0, plugin number and last value -1,
  // every envelope empty.
  void Clear();

  std::string Name;
  int32_t Channel = 0;       // MIDI channel 0..15
  int32_t Controller = 0;
  int32_t PluginNumber = -1; // receiving plugin operator by number; -1 the song's own MIDI output
  TEngineAutomationEnvelopeTable Envelopes;
  int32_t LastValue = -1;    // last value sent, -1 none; the player sends only changes
};

// The song's MIDI-controller automations; the list owns them.
class TEngineMIDIControllerAutomations : public TQuvaClassList {
public:
  TEngineMIDIControllerAutomations() { OwnsItems = true; }

  TEngineMIDIControllerAutomation* Get(int32_t Index) const;
  TEngineMIDIControllerAutomation* AddNew();
};
