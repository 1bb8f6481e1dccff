// The host of the program's own plugin interface: one loaded instance (a built-in plugin or a native library), and the process-wide registry of built-in plugins.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/QuvaClass.h"
#include "plugins/EnginePluginHost.h"
#include "plugins/QVX.h"

class TQuvaStream;
class TEngineMIDIEvent;

// Receives a MIDI event that the plugin sent. The event belongs to the caller
// and lives only for the call: the handler copies what it keeps.
using TEngineQVXMIDIHandler = TEnginePluginHostMIDIHandler;

// The host object of one plugin instance. It is unloaded after construction;
// Load makes an instance from FileName (a library path) or, when FileName is
// empty, from CreateFunction. A plugin slot holds it while it is loaded.
class TEngineQVX final : public TEnginePluginHost {
public:
  // The export every plugin library provides.
  static constexpr const char* CreateExportName = "QVXCreateInstance";
  // Texts longer than this are cut to it when asked for (a plugin's own
  // length is not trusted with an allocation of any size).
  static constexpr int32_t MaxTextLength = 65536;

  TEngineQVX();
  ~TEngineQVX() override;
  TEngineQVX(const TEngineQVX&) = delete;
  TEngineQVX& operator=(const TEngineQVX&) = delete;

  // Unloads, then makes and initialises a new instance; true when loaded. A
  // library that does not open, lacks the export, returns no record, leaves a
  // routine slot empty or whose Init returns 0 leaves the host unloaded with
  // the library released.
  bool Load();
  void Unload();
  // Calls the plugin's Idle when it is loaded and asks for idle calls.
  void Idle() override;
  // Hands one event to a loaded plugin that receives MIDI; its SysEx block is
  // lent for the call, not copied.
  void SendMIDIEvent(const TEngineMIDIEvent& Event) override;

  // The stored QVX state: int32 length and that many chunk bytes. LoadChunk
  // refuses a negative length or one beyond the bytes left in the stream
  // (false, nothing handed to the plugin). Both do nothing without a stream
  // or a loaded plugin.
  bool LoadChunk(TQuvaStream* Stream);
  void SaveChunk(TQuvaStream* Stream);

  // The plugin's texts by the two-call protocol ("" when unloaded).
  std::string GetVendor();
  std::string GetName();
  // MaxLength cuts the text (the plugin copies only the leading bytes asked for).
  std::string GetParameterName(int32_t Index, int32_t MaxLength = MaxTextLength);
  std::string GetParameterLabel(int32_t Index, int32_t MaxLength = MaxTextLength);
  std::string GetParameterDisplay(int32_t Index, int32_t MaxLength = MaxTextLength);

  // The plugin slot's interface (EnginePluginHost.h), for a loaded plugin.
  // The stored state is the chunk of LoadChunk and SaveChunk.
  uint8_t StateKind() const override;
  int32_t GetUniqueID() override { return Instance->GetUniqueID(Instance); }
  std::string GetDisplayName() override { return GetName(); }
  void GetParameterTable(std::vector<TEnginePluginParameter>& Table) override;
  bool IsInstrumentPlugin() const override { return IsInstrument; }
  bool TakesMIDI() const override { return ReceivesMIDI || IsInstrument; }
  int64_t GetLatency() const override { return Instance->Latency; }
  bool Configure(const TEnginePluginSettings& From, const TEnginePluginSettings& To) override;
  void ChangeSampleRate(int32_t Rate) override;
  void Reset() override;
  float GetParameter(int32_t Index) override;
  void SetParameter(int32_t Index, float Value) override { Instance->SetParameter(Instance, Index, Value); }
  bool ProcessBlock(TEnginePlugin& Slot, const TEnginePluginBlock& Block) override;
  void SaveState(TQuvaStream* Stream) override { SaveChunk(Stream); }
  bool LoadState(TQuvaStream* Stream) override { return LoadChunk(Stream); }

  bool Loaded = false;
  void* LibraryHandle = nullptr;      // nil for a built-in plugin
  TQVXInstance* Instance = nullptr;   // nil while unloaded
  std::string FileName;               // library path; empty selects CreateFunction
  TQVXCreateFunction CreateFunction = nullptr;
  bool IsEffect = false;
  bool IsInstrument = false;
  bool NeedsInput = false;
  bool WantsIdle = false;
  bool ReceivesMIDI = false;

private:
  void ReleaseLibrary();
};

// One registry entry: what a built-in plugin says about itself.
class TEngineQVXListItem final : public TQuvaClass {
public:
  TQVXCreateFunction CreateFunction = nullptr;
  std::string Vendor;
  std::string Name;
  int32_t Version = 0;
  int32_t UniqueID = 0;
  bool IsEffect = false;
  bool IsInstrument = false;
};

namespace EngineQVX {

// The two-call text protocol from the host's side: asks Query for the length,
// then for at most MaxLength bytes. Query(Buffer, Length) is one of the
// record's text routines bound to its arguments.
template <typename TQuery>
std::string ReadText(TQuery&& Query, int32_t MaxLength = TEngineQVX::MaxTextLength) {
  int32_t Length = 0;
  Query(nullptr, &Length);
  if (Length > MaxLength) Length = MaxLength;
  if (Length <= 0) return std::string();
  std::string Text(static_cast<size_t>(Length), '\0');
  Query(Text.data(), &Length);
  return Text;
}

// The built-in plugins' create functions in registration order (plugins/builtin/).
std::span<const TQVXCreateFunction> BuiltinCreateFunctions();

// Registered plugins in registration order (never reordered).
const std::vector<std::unique_ptr<TEngineQVXListItem>>& Registry();
// Probes the create function (create, Init, flags, texts, version, ID,
// Destroy) and appends an entry; false (nothing registered) for nil or a
// function that returns no usable record.
bool RegisterPlugin(TQVXCreateFunction CreateFunction);
// The create function of the first entry with this ID; nil when none.
TQVXCreateFunction FindCreateFunction(int32_t UniqueID);

// Stored in every record's HostEvent: finds the host object of the record
// and hands it a copy of the event (SysEx bytes copied).
void HostEventCallback(TQVXInstance* Instance, TQVXEvent* Event);

// Once-only start and end, called by the engine's start-up and shut-down
// services: the start logs and registers the built-in plugins; the end logs
// and frees the registry.
void InitializeHost();
void DeinitializeHost();
bool HostInitialized();

// The live host objects (for the host event routine); tests read the count.
int32_t InstanceCount();

// Sets the x87 control word to the run-time default with every exception
// masked; done before calls into a plugin library.
void SetDefaultFPUControl();

} // namespace EngineQVX
