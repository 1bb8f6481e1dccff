// The record's routines shared by the built-in plugins, their text and chunk protocols and number formats.
#include "plugins/builtin/QVXPlugin.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>

#include "foundation/EngineUtils.h"

namespace QVXPlugin {

// Connects the host's record of function pointers to a TPlugin object and supplies the helpers the
// effects share. MakeRecord fills the record and puts the object in Data; a routine that needs the
// object gets it back through PluginOf, checks pointers and index, and then calls the matching
// virtual. Because these checks are done here, the virtuals can index their tables directly. The
// later functions turn parameter values into text, round and saturate numbers, and manage sample
// buffers.
bool TPlugin::ParameterRange(int32_t Index, int32_t& Minimum, int32_t& Maximum) const {
  if (!Specs) return false;
  Minimum = Specs[Index].Minimum;
  Maximum = Specs[Index].Maximum;
  return true;
}

namespace {

TPlugin* PluginOf(TQVXInstance* Self) { return Self ? static_cast<TPlugin*>(Self->Data) : nullptr; }

// Tests the plugin pointer first, so callers may pass the result of PluginOf unchecked.
bool ValidIndex(const TPlugin* Plugin, int32_t Index) {
  return Plugin && Index >= 0 && Index < Plugin->Info.NumParameters;
}

void Destroy(TQVXInstance* Self) {
  if (!Self) return;
  // The plugin goes first because its pointer is read from the record.
  delete PluginOf(Self);
  delete Self;
}

int32_t Init(TQVXInstance*) { return 1; }

void Reset(TQVXInstance* Self) {
  if (TPlugin* P = PluginOf(Self)) P->Reset();
}

void GetVendor(TQVXInstance*, char* Buffer, int32_t* Length) { AnswerText(Vendor, Buffer, Length); }

void GetName(TQVXInstance* Self, char* Buffer, int32_t* Length) {
  // Without a plugin *Length stays as it was, whereas the parameter texts below answer with an
  // empty string.
  if (TPlugin* P = PluginOf(Self)) AnswerText(P->Info.Name, Buffer, Length);
}

int32_t GetVersion(TQVXInstance*) { return Version; }

int32_t GetUniqueID(TQVXInstance* Self) {
  const TPlugin* P = PluginOf(Self);
  return P ? P->Info.UniqueID : 0;
}

int32_t GetFlags(TQVXInstance* Self) {
  const TPlugin* P = PluginOf(Self);
  return P ? P->Info.Flags : 0;
}

int32_t GetNumParameters(TQVXInstance* Self) {
  const TPlugin* P = PluginOf(Self);
  return P ? P->Info.NumParameters : 0;
}

void GetParameterName(TQVXInstance* Self, int32_t Index, char* Buffer, int32_t* Length) {
  const TPlugin* P = PluginOf(Self);
  // A bad index answers like an empty text: the length query yields 0 and a copy request writes
  // nothing.
  AnswerText(ValidIndex(P, Index) ? P->ParameterName(Index) : std::string(), Buffer, Length);
}

void GetParameterLabel(TQVXInstance* Self, int32_t Index, char* Buffer, int32_t* Length) {
  const TPlugin* P = PluginOf(Self);
  AnswerText(ValidIndex(P, Index) ? P->ParameterLabel(Index) : std::string(), Buffer, Length);
}

void GetParameterDisplay(TQVXInstance* Self, int32_t Index, char* Buffer, int32_t* Length) {
  const TPlugin* P = PluginOf(Self);
  AnswerText(ValidIndex(P, Index) ? P->ParameterDisplay(Index) : std::string(), Buffer, Length);
}

void GetParameterRange(TQVXInstance* Self, int32_t Index, int32_t* Minimum, int32_t* Maximum) {
  const TPlugin* P = PluginOf(Self);
  if (!ValidIndex(P, Index)) return;
  // Local results let the host pass null for either bound, and leave both of its variables
  // untouched when the plugin has no table.
  int32_t Lo = 0;
  int32_t Hi = 0;
  if (!P->ParameterRange(Index, Lo, Hi)) return;
  if (Minimum) *Minimum = Lo;
  if (Maximum) *Maximum = Hi;
}

void GetParameter(TQVXInstance* Self, int32_t Index, float* Value) {
  if (!Value) return;
  const TPlugin* P = PluginOf(Self);
  *Value = ValidIndex(P, Index) ? P->GetParameter(Index) : 0.0f;
}

void SetParameter(TQVXInstance* Self, int32_t Index, float Value) {
  TPlugin* P = PluginOf(Self);
  if (ValidIndex(P, Index)) P->SetParameter(Index, Value);
}

// The chunk protocol over the parameter block.
void GetChunk(TQVXInstance* Self, void* Buffer, int32_t* Length) {
  const TPlugin* P = PluginOf(Self);
  if (!P || !Length) return;
  // The first call, without a buffer, asks for the size; the second copies that many bytes. A
  // shorter length gets the leading part of the block, a longer one gets nothing.
  if (!Buffer) {
    *Length = P->Info.ChunkSize;
  } else if (*Length > 0 && *Length <= P->Info.ChunkSize) {
    std::memcpy(Buffer, P->Chunk, static_cast<size_t>(*Length));
  }
}

void SetChunk(TQVXInstance* Self, void* Buffer, int32_t* Length) {
  TPlugin* P = PluginOf(Self);
  if (!P || !Length) return;
  if (!Buffer) {
    *Length = P->Info.ChunkSize;
  } else if (*Length > 0 && *Length <= P->Info.ChunkSize) {
    // The bytes go in raw, without range checks, so code that uses a stored value as a count or
    // index has to limit it itself. A shorter length replaces the leading fields and keeps the
    // rest.
    std::memcpy(P->Chunk, Buffer, static_cast<size_t>(*Length));
  }
  // Runs after a size query or a refused length as well, so an override has to cope with an
  // unchanged block.
  P->ChunkLoaded();
}

void SetTempo(TQVXInstance* Self, int32_t Tempo, int32_t Fraction) {
  if (TPlugin* P = PluginOf(Self)) P->SetTempo(Tempo, Fraction);
}

void SetSampleRate(TQVXInstance* Self, int32_t Rate) {
  if (TPlugin* P = PluginOf(Self)) P->SetSampleRate(Rate);
}

void SetBufferSize(TQVXInstance* Self, int32_t Frames, int32_t Channels) {
  if (TPlugin* P = PluginOf(Self)) P->SetBufferSize(Frames, Channels);
}

void Idle(TQVXInstance*) {}

void Process(TQVXInstance* Self, float** Inputs, float** Outputs, int32_t Frames, int32_t Channels) {
  TPlugin* P = PluginOf(Self);
  // Plugins may rely on non-null channel tables and on at least one frame and one channel.
  if (!P || !Inputs || !Outputs || Frames <= 0 || Channels <= 0) return;
  P->Process(Inputs, Outputs, Frames, Channels);
}

void ProcessEvent(TQVXInstance* Self, TQVXEvent* Event) {
  TPlugin* P = PluginOf(Self);
  if (P && Event) P->ProcessEvent(*Event);
}

} // namespace

// Both objects stay in unique_ptrs until the record is complete, so the early return frees
// whichever of them exists.
TQVXInstance* MakeRecord(std::unique_ptr<TPlugin> Plugin) {
  std::unique_ptr<TQVXInstance> Record(new (std::nothrow) TQVXInstance());
  if (!Record || !Plugin) return nullptr;
  Record->Destroy = &Destroy;
  Record->Init = &Init;
  Record->Reset = &QVXPlugin::Reset;
  Record->GetVendor = &GetVendor;
  Record->GetName = &GetName;
  Record->GetVersion = &GetVersion;
  Record->GetUniqueID = &GetUniqueID;
  Record->GetFlags = &GetFlags;
  Record->GetNumParameters = &GetNumParameters;
  Record->GetParameterName = &GetParameterName;
  Record->GetParameterLabel = &GetParameterLabel;
  Record->GetParameterRange = &GetParameterRange;
  Record->GetParameterDisplay = &GetParameterDisplay;
  Record->GetParameter = &QVXPlugin::GetParameter;
  Record->SetParameter = &QVXPlugin::SetParameter;
  Record->GetChunk = &GetChunk;
  Record->SetChunk = &SetChunk;
  Record->SetTempo = &QVXPlugin::SetTempo;
  Record->SetSampleRate = &QVXPlugin::SetSampleRate;
  Record->SetBufferSize = &QVXPlugin::SetBufferSize;
  Record->Idle = &Idle;
  Record->Process = &QVXPlugin::Process;
  Record->ProcessEvent = &QVXPlugin::ProcessEvent;
  Record->HostEvent = nullptr; // the host fills it before Init
  // From here on the raw pointer in Data owns the plugin, and Destroy is the routine that deletes
  // it.
  Record->Data = Plugin.release();
  return Record.release();
}

// For the 11 bytes of "PhaseInvert", a null Buffer sets *Length to 11, a length of 4 copies
// "Phas", and a length of 12 copies nothing.
void AnswerText(std::string_view Text, char* Buffer, int32_t* Length) {
  if (!Length) return;
  const auto Size = static_cast<int32_t>(std::min<size_t>(Text.size(), std::numeric_limits<int32_t>::max()));
  if (!Buffer) {
    *Length = Size;
  } else if (*Length >= 1 && *Length <= Size) {
    std::memcpy(Buffer, Text.data(), static_cast<size_t>(*Length));
  }
}

std::string IntegerText(int64_t Value) { return std::to_string(Value); }

std::string FixedText(long double Value, int32_t Decimals) {
  char Buffer[64];
  // snprintf stops at 63 characters, so a huge value is cut short instead of overrunning the
  // buffer.
  std::snprintf(Buffer, sizeof(Buffer), "%.*Lf", static_cast<int>(Decimals), Value);
  std::string Text(Buffer);
  // A value that rounds to zero shows without a sign.
  if (Text[0] == '-' && Text.find_first_not_of("-0.") == std::string::npos) Text.erase(0, 1);
  return Text;
}

std::string DecibelText(float Factor) {
  // Written as a negation so that NaN ends here too, before the logarithm.
  if (!(Factor > 0.0f)) return "-Inf.";
  const long double Decibels = 20.0L * std::log10(static_cast<long double>(Factor));
  // Two truncations toward zero: 0.95 is about -0.4455 dB, which gives -44 and then -4, shown as
  // "-0.4". The sign is printed separately because the whole part, 0, cannot carry it.
  const int64_t Tenths = Trunc(100.0L * Decibels) / 10;
  // The digits of |t| with a point before the last one; "0." in front of a single digit.
  const unsigned long long Magnitude = Tenths < 0 ? 0ull - static_cast<unsigned long long>(Tenths)
                                                  : static_cast<unsigned long long>(Tenths);
  char Buffer[48];
  std::snprintf(Buffer, sizeof(Buffer), "%s%llu.%llu", Tenths < 0 ? "-" : "", Magnitude / 10, Magnitude % 10);
  return Buffer;
}

std::string SwitchText(float Value, bool Capital) {
  if (Value >= 0.5f) return Capital ? "On" : "on";
  return Capital ? "Off" : "off";
}

namespace {
// Within ±2^62, so that the displays may add or subtract a small offset.
int64_t Saturate(long double X) {
  // The bound is a power of two and therefore exact. The range is tested before the cast because
  // converting a value that does not fit into int64_t is undefined; NaN needs its own test since
  // it fails both comparisons.
  constexpr long double Bound = 4611686018427387904.0L;
  if (std::isnan(X)) return 0;
  if (X >= Bound) return static_cast<int64_t>(Bound);
  if (X <= -Bound) return -static_cast<int64_t>(Bound);
  return static_cast<int64_t>(X);
}
} // namespace

// nearbyint follows the current floating-point rounding mode; halves go to the even neighbour in
// the default one, so 2.5 becomes 2 and 3.5 becomes 4.
int64_t Round(long double X) { return Saturate(std::nearbyint(X)); }
int64_t Trunc(long double X) { return Saturate(std::trunc(X)); }

int32_t Round32(long double X) {
  return static_cast<int32_t>(std::clamp<int64_t>(Round(X), std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

float Flush(float X) {
  // Looks at the exponent bits alone, so the sign is ignored and -0.0 also comes back as +0.0.
  const uint32_t E = std::bit_cast<uint32_t>(X) & 0x7F800000u;
  return (E == 0 || E == 0x7F800000u) ? 0.0f : X;
}

bool TFloatBuffer::Allocate(int64_t Count) {
  // The old contents are gone even if the new allocation fails; a caller that wants to keep them
  // has to allocate into a second buffer.
  Free();
  if (Count <= 0) return false;
  // calloc provides the zeroed samples and matches the std::free in the deleter.
  Data.reset(static_cast<float*>(std::calloc(static_cast<size_t>(Count), sizeof(float))));
  if (!Data) return false;
  Size = Count;
  return true;
}

void TFloatBuffer::Zero() {
  if (Data) std::memset(Data.get(), 0, static_cast<size_t>(Size) * sizeof(float));
}

void LogAllocationFailure(const TPluginInfo& Info, const char* What) {
  EngineUtils::Log(std::string(Info.Name) + ": " + What + " could not be allocated; the input passes through.");
}

// Channels is the end of the range, not a count: FirstChannel 2 and Channels 3 copy channel 2
// alone.
void CopyThrough(float** Inputs, float** Outputs, int32_t Frames, int32_t FirstChannel, int32_t Channels) {
  for (int32_t C = FirstChannel; C < Channels; ++C) {
    // memmove, because the two buffers may partly overlap.
    if (Inputs[C] != Outputs[C]) std::memmove(Outputs[C], Inputs[C], static_cast<size_t>(Frames) * sizeof(float));
  }
}

} // namespace QVXPlugin
