// The framework the fourteen built-in plugins share: the record's routines, the text and chunk protocols, the parameter number formats and the small numeric rules of their processing.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "plugins/QVX.h"

namespace QVXPlugin {

inline constexpr char Vendor[] = "Quva";
constexpr int32_t Version = 256;

// The denormal guards of the feedback paths: the float values nearest to 1e-24 and 1e-18.
constexpr float Tiny24 = 1e-24f;
constexpr float Tiny18 = 1e-18f;

// What the host learns of a plugin without asking its state.
struct TPluginInfo {
  const char* Name;
  int32_t UniqueID;
  int32_t Flags;
  int32_t NumParameters;
  int32_t ChunkSize; // bytes of the leading parameter block
};

// One row of a plugin's parameter table: name, label ("" for none) and display range.
struct TParameterSpec {
  const char* Name;
  const char* Label;
  int32_t Minimum;
  int32_t Maximum;
};

// The state of one built-in plugin. The record's routines check indexes and
// pointers before they call in: every Index handed to a virtual below lies in
// 0 .. NumParameters - 1. Chunk is the parameter block, the plugin's stored form.
class TPlugin {
public:
  TPlugin(const TPluginInfo& PluginInfo, void* ParameterBlock, const TParameterSpec* ParameterTable = nullptr)
      : Info(PluginInfo), Chunk(ParameterBlock), Specs(ParameterTable) {}
  virtual ~TPlugin() = default;
  TPlugin(const TPlugin&) = delete;
  TPlugin& operator=(const TPlugin&) = delete;

  // Parameter texts and range: by default from the plugin's table (Specs).
  virtual std::string ParameterName(int32_t Index) const { return Specs ? Specs[Index].Name : ""; }
  virtual std::string ParameterLabel(int32_t Index) const { return Specs ? Specs[Index].Label : ""; }
  virtual bool ParameterRange(int32_t Index, int32_t& Minimum, int32_t& Maximum) const;
  virtual std::string ParameterDisplay(int32_t Index) const = 0;
  virtual float GetParameter(int32_t Index) const = 0;
  virtual void SetParameter(int32_t Index, float Value) = 0;
  // Called after every SetChunk call that carried a length.
  virtual void ChunkLoaded() {}

  virtual void Reset() {}
  virtual void SetTempo(int32_t /*Tempo*/, int32_t /*Fraction*/) {}
  virtual void SetSampleRate(int32_t /*Rate*/) {}
  virtual void SetBufferSize(int32_t /*Frames*/, int32_t /*Channels*/) {}
  virtual void Process(float** Inputs, float** Outputs, int32_t Frames, int32_t Channels) = 0;
  virtual void ProcessEvent(const TQVXEvent& /*Event*/) {}

  const TPluginInfo& Info;
  void* const Chunk;

protected:
  const TParameterSpec* const Specs;
};

// A plugin whose parameter block is N float32 values holding the normalised
// values as given.
template <int32_t N>
class TFloatParameters : public TPlugin {
public:
  TFloatParameters(const TPluginInfo& PluginInfo, const TParameterSpec* ParameterTable)
      : TPlugin(PluginInfo, Values, ParameterTable) {}
  float GetParameter(int32_t Index) const override { return Values[Index]; }
  void SetParameter(int32_t Index, float Value) override { Values[Index] = Value; }

protected:
  float Values[N] = {};
};

// Fills a record with the shared routines around Plugin, which the record then owns.
// Nil (and Plugin freed) when the record cannot be allocated.
TQVXInstance* MakeRecord(std::unique_ptr<TPlugin> Plugin);

// The create function of plugin class T: nil when memory runs out.
template <class T>
TQVXInstance* Create() {
  std::unique_ptr<TPlugin> Plugin(new (std::nothrow) T());
  if (!Plugin) return nullptr;
  return MakeRecord(std::move(Plugin));
}

// ---- Protocols ------------------------------------------------------------------

// The two-call text protocol: a nil Length does nothing, a nil Buffer asks for the
// length in bytes, otherwise exactly *Length bytes are copied when 1 <= *Length <=
// the text's length. No terminating zero.
void AnswerText(std::string_view Text, char* Buffer, int32_t* Length);

// ---- Number formats of the parameter displays -----------------------------------

std::string IntegerText(int64_t Value);
// Value rounded to Decimals places, at least one digit before the point ("50.0", "-12.5", "0.0").
std::string FixedText(long double Value, int32_t Decimals);
// A linear factor in decibels truncated to tenths ("-Inf." at 0 or below; 0.75 is "-2.4").
std::string DecibelText(float Factor);
// "on"/"off" (or "On"/"Off" when Capital) by Value >= 0.5.
std::string SwitchText(float Value, bool Capital = false);

// ---- Numbers --------------------------------------------------------------------

// Round: nearest integer, halves to the even neighbour; Trunc: toward zero. Both
// saturate at ±2^62 and give 0 for NaN.
int64_t Round(long double X);
int64_t Trunc(long double X);
// The same, saturated into 32 bits (stored parameters).
int32_t Round32(long double X);
// b^a as 2^(a·log2 b); b is positive wherever the plugins use it.
inline long double Power(long double Base, long double Exponent) { return std::exp2(Exponent * std::log2(Base)); }
// A float whose exponent field is all zeros or all ones (zero, denormals,
// infinities, NaN) becomes 0.0.
float Flush(float X);
// x + 1e-18 - 1e-18 in extended precision, stored as float32: rounds denormal values away.
inline float Guard18(long double X) {
  return static_cast<float>((X + static_cast<long double>(Tiny18)) - static_cast<long double>(Tiny18));
}
// x + 1e-24 in extended precision, stored as float32.
inline float Guard24(long double X) { return static_cast<float>(X + static_cast<long double>(Tiny24)); }

// ---- Buffers ----------------------------------------------------------------------

// A zeroed float buffer taken outside the audio path. Allocate answers false (and
// leaves the buffer empty) when memory runs out or Count is not positive.
class TFloatBuffer {
public:
  bool Allocate(int64_t Count);
  void Free() { Data.reset(); Size = 0; }
  void Zero();
  float* Get() const { return Data.get(); }
  int64_t Count() const { return Size; }
  explicit operator bool() const { return Data != nullptr; }
  float& operator[](int64_t Index) const { return Data[Index]; }

private:
  struct TFree {
    void operator()(float* P) const { std::free(P); }
  };
  std::unique_ptr<float[], TFree> Data;
  int64_t Size = 0;
};

// Writes "<plugin>: <what> could not be allocated; the input passes through." to the engine log.
void LogAllocationFailure(const TPluginInfo& Info, const char* What);

// Copies every input channel to its output (in place when they are the same buffer).
void CopyThrough(float** Inputs, float** Outputs, int32_t Frames, int32_t FirstChannel, int32_t Channels);

} // namespace QVXPlugin

