// Loading, driving and unloading QVX plugin instances; the registry of built-in plugins and the host's MIDI callback.
#include "plugins/EngineQVX.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "foundation/EngineUtils.h"
#include "foundation/QuvaStream.h"
#include "plugins/EnginePlugin.h"
#include "plugins/builtin/QVXBuiltins.h"
#include "song/EngineMIDIEvent.h"

namespace EngineQVX {
namespace {

// Turns plugin records, from built-in create functions or shared libraries, into host objects that
// a plugin slot drives through the record's routine table. Built-ins are probed once at host start
// and described in the registry. A TEngineQVX creates its own record in Load, which must succeed
// before the slot methods that use Instance without a check. Events from a plugin come back
// through HostEventCallback, which finds the owning host in the shared instance list and passes a
// copy to its handler. Registry and instance list are independent, so ending the host engine does
// not unload live instances.
std::vector<std::unique_ptr<TEngineQVXListItem>> RegistryItems;
// Makes a repeated start or end return at once, so the built-ins are not registered twice.
bool Initialized = false;

// The live host objects in creation order. Host objects are made and freed on
// the GUI thread under the engine lock; the host event routine reads the list
// from the threads that process plugins.
std::vector<TEngineQVX*> Instances;
// Guards the list and also the Instance pointers that HostEventCallback compares. Lookups share
// it; adding or removing a host, and publishing or withdrawing a record, take it exclusively. It
// is not recursive, so a thread must not take it again while holding it.
std::shared_mutex InstancesLock;

// Every routine a host may call must be present; HostEvent is the host's own.
bool RecordComplete(const TQVXInstance* R) {
  // Checked once before the record is used, which is why later calls through these slots have no
  // null tests.
  return R->Destroy && R->Init && R->Reset && R->GetVendor && R->GetName && R->GetVersion && R->GetUniqueID &&
         R->GetFlags && R->GetNumParameters && R->GetParameterName && R->GetParameterLabel && R->GetParameterRange &&
         R->GetParameterDisplay && R->GetParameter && R->SetParameter && R->GetChunk && R->SetChunk && R->SetTempo &&
         R->SetSampleRate && R->SetBufferSize && R->Idle && R->Process && R->ProcessEvent;
}

// A record that cannot be used is given back through its own Destroy when it
// has one (otherwise it is left alone: freeing it is the plugin's business).
void Discard(TQVXInstance* Record) {
  if (Record != nullptr && Record->Destroy != nullptr) Record->Destroy(Record);
}

} // namespace

std::span<const TQVXCreateFunction> BuiltinCreateFunctions() { return QVXBuiltins::QVXBuiltinCreateFunctions(); }

// Entries are held by pointer, so an entry's address survives later registrations, but not
// DeinitializeHost, which frees them all.
const std::vector<std::unique_ptr<TEngineQVXListItem>>& Registry() { return RegistryItems; }

// Learns what a plugin is by making a throwaway instance, questioning it and destroying it. The
// registry keeps the create function and copies of the answers, so Load later makes a fresh
// instance of its own.
bool RegisterPlugin(TQVXCreateFunction CreateFunction) {
  if (CreateFunction == nullptr) return false;
  SetDefaultFPUControl();
  TQVXInstance* Probe = CreateFunction();
  if (Probe == nullptr) return false;
  if (!RecordComplete(Probe)) {
    Discard(Probe);
    return false;
  }
  auto Item = std::make_unique<TEngineQVXListItem>();
  Item->CreateFunction = CreateFunction;
  Probe->HostData = 0;
  // The probe belongs to no TEngineQVX, so an event it sends finds no host in the list and is
  // dropped.
  Probe->HostEvent = &HostEventCallback;
  Probe->Init(Probe); // a probe asks its questions whatever Init says
  const int32_t Flags = Probe->GetFlags(Probe);
  Item->Vendor = ReadText([Probe](char* B, int32_t* L) { Probe->GetVendor(Probe, B, L); });
  Item->Name = ReadText([Probe](char* B, int32_t* L) { Probe->GetName(Probe, B, L); });
  Item->Version = Probe->GetVersion(Probe);
  Item->UniqueID = Probe->GetUniqueID(Probe);
  Item->IsEffect = (Flags & QVXFlagEffect) != 0;
  Item->IsInstrument = (Flags & QVXFlagInstrument) != 0;
  // The texts are already copied into Item, so nothing in the entry refers to the destroyed probe.
  Probe->Destroy(Probe);
  RegistryItems.push_back(std::move(Item));
  return true;
}

// A linear search in registration order: if two entries share an ID, the earlier one hides the
// later.
TQVXCreateFunction FindCreateFunction(int32_t UniqueID) {
  for (const auto& Item : RegistryItems)
    if (Item->UniqueID == UniqueID) return Item->CreateFunction;
  return nullptr;
}

void HostEventCallback(TQVXInstance* Instance, TQVXEvent* Event) {
  if (Event == nullptr) return;
  TEngineQVXMIDIHandler Handler = nullptr;
  // Handler and context are copied out under the lock, and the handler is called after it is
  // released. A handler that loaded, unloaded or freed a host would need the exclusive lock and
  // would deadlock if the shared one were still held here.
  void* Context = nullptr;
  {
    std::shared_lock<std::shared_mutex> Reading(InstancesLock);
    for (TEngineQVX* Host : Instances)
      if (Host->Instance == Instance) {
        Handler = Host->OnMIDIEvent;
        Context = Host->OnMIDIEventContext;
        break;
      }
  }
  if (Handler == nullptr) return;
  TEngineMIDIEvent Copy;
  Copy.Time = Event->Time;
  Copy.Status = Event->Status;
  Copy.Data1 = Event->Data1;
  Copy.Data2 = Event->Data2;
  Copy.Data3 = Event->Data3;
  // The plugin's block is valid only during its call: the event gets its own.
  if (Event->SysExData != nullptr && Event->SysExLength > 0) Copy.SetSysEx(Event->SysExData, Event->SysExLength);
  Handler(Context, &Copy);
}

void InitializeHost() {
  if (Initialized) return;
  EngineUtils::Log("Initializing QVX host engine...");
  Initialized = true;
  RegistryItems.clear();
  // The result is ignored on purpose of the loop: a built-in that cannot be registered is left out
  // and the rest still follow.
  for (TQVXCreateFunction Function : BuiltinCreateFunctions()) RegisterPlugin(Function);
}

void DeinitializeHost() {
  if (!Initialized) return;
  EngineUtils::Log("Deinitializing QVX host engine...");
  Initialized = false;
  // Host objects still alive keep their own entries in the instance list
  // until they are freed; only the registry ends here.
  RegistryItems.clear();
}

bool HostInitialized() { return Initialized; }

// Counts host objects from construction to destruction, whether or not they have a plugin loaded.
int32_t InstanceCount() {
  std::shared_lock<std::shared_mutex> Reading(InstancesLock);
  return static_cast<int32_t>(Instances.size());
}

// The x87 control word belongs to the running thread, so it is set again before groups of plugin
// calls instead of once at start. On other processors this does nothing.
void SetDefaultFPUControl() {
#if defined(__x86_64__) || defined(__i386__)
  const uint16_t ControlWord = 0x037F; // extended precision, round to nearest, all exceptions masked
  asm volatile("fldcw %0" : : "m"(ControlWord));
#endif
}

} // namespace EngineQVX

// ---------------------------------------------------------------------------
// TEngineQVX

TEngineQVX::TEngineQVX() {
  std::unique_lock<std::shared_mutex> Writing(EngineQVX::InstancesLock);
  EngineQVX::Instances.push_back(this);
}

TEngineQVX::~TEngineQVX() {
  // Must come before the lock below, because Unload takes the same lock itself.
  Unload();
  std::unique_lock<std::shared_mutex> Writing(EngineQVX::InstancesLock);
  auto& List = EngineQVX::Instances;
  List.erase(std::remove(List.begin(), List.end(), this), List.end());
}

// Harmless for a built-in plugin or a second call, since the handle is then nil.
void TEngineQVX::ReleaseLibrary() {
  if (LibraryHandle != nullptr) dlclose(LibraryHandle);
  LibraryHandle = nullptr;
}

// Each failing path gives back what it acquired, in the order record first, library second,
// because the record's Destroy may be code inside that library. Loaded becomes true only at the
// end, so a failed Load leaves nothing for Unload to free.
bool TEngineQVX::Load() {
  Unload();
  EngineQVX::SetDefaultFPUControl();
  TQVXCreateFunction Create = nullptr;
  if (FileName.empty()) {
    Create = CreateFunction;
    LibraryHandle = nullptr;
  } else {
    // A bare name would be looked up along the library search path; the
    // plugin is always the file at the path given.
    const std::string Path = FileName.find('/') == std::string::npos ? "./" + FileName : FileName;
    // RTLD_NOW makes a library with unresolved functions fail here and not in the middle of a
    // later call; RTLD_LOCAL keeps its symbols from being used to resolve other libraries.
    LibraryHandle = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (LibraryHandle == nullptr) return false;
    Create = reinterpret_cast<TQVXCreateFunction>(dlsym(LibraryHandle, CreateExportName));
    if (Create == nullptr) {
      ReleaseLibrary();
      return false;
    }
  }
  if (Create == nullptr) return false;

  TQVXInstance* Record = Create();
  if (Record == nullptr || !EngineQVX::RecordComplete(Record)) {
    EngineQVX::Discard(Record);
    ReleaseLibrary();
    return false;
  }
  {
    // The host event routine may look for this record from now on.
    std::unique_lock<std::shared_mutex> Writing(EngineQVX::InstancesLock);
    Instance = Record;
  }
  Instance->HostData = 0;
  // Set before Init, with Instance already published, so an event sent from within Init can reach
  // the handler.
  Instance->HostEvent = &EngineQVX::HostEventCallback;
  if (Instance->Init(Instance) == 0) {
    EngineQVX::Discard(Instance);
    {
      std::unique_lock<std::shared_mutex> Writing(EngineQVX::InstancesLock);
      Instance = nullptr;
    }
    ReleaseLibrary();
    return false;
  }
  const int32_t Flags = Instance->GetFlags(Instance);
  IsEffect = (Flags & QVXFlagEffect) != 0;
  IsInstrument = (Flags & QVXFlagInstrument) != 0;
  NeedsInput = (Flags & QVXFlagNeedsInput) != 0;
  WantsIdle = (Flags & QVXFlagWantsIdle) != 0;
  ReceivesMIDI = (Flags & QVXFlagReceivesMIDI) != 0;
  Loaded = true;
  return true;
}

void TEngineQVX::Unload() {
  if (Loaded) {
    EngineQVX::SetDefaultFPUControl();
    // Kept in a local because Instance is cleared before Destroy runs. From then on
    // HostEventCallback cannot match this record to the host, and the library is closed only after
    // Destroy has returned.
    TQVXInstance* Record = Instance;
    {
      std::unique_lock<std::shared_mutex> Writing(EngineQVX::InstancesLock);
      Instance = nullptr;
    }
    Record->Destroy(Record);
    ReleaseLibrary();
  }
  Loaded = false;
  Instance = nullptr;
  IsEffect = false;
  IsInstrument = false;
  NeedsInput = false;
  WantsIdle = false;
  ReceivesMIDI = false;
}

void TEngineQVX::Idle() {
  if (Loaded && WantsIdle) Instance->Idle(Instance);
}

void TEngineQVX::SendMIDIEvent(const TEngineMIDIEvent& Event) {
  if (!Loaded || !ReceivesMIDI) return;
  TQVXEvent Out;
  Out.Time = Event.Time;
  Out.Status = Event.Status;
  Out.Data1 = Event.Data1;
  Out.Data2 = Event.Data2;
  Out.Data3 = Event.Data3;
  Out.SysExData = Event.SysExData.get();
  // Without a data block the length is forced to 0, so the plugin is not given a length with a nil
  // pointer.
  Out.SysExLength = Event.SysExData ? Event.SysExLength : 0;
  Instance->ProcessEvent(Instance, &Out);
}

// Also reads past the chunk when no plugin is loaded and returns true, so the stream stands at
// whatever follows. A refused length leaves it just after the four length bytes.
bool TEngineQVX::LoadChunk(TQuvaStream* Stream) {
  if (Stream == nullptr) return false;
  const int32_t Left = Stream->GetSize() - Stream->GetPosition();
  if (Left < 4) return false;
  int32_t Length = static_cast<int32_t>(Stream->ReadDWord());
  // Left was taken before the length was read, so its four bytes are subtracted: with 10 bytes
  // left, a length of 6 is accepted and 7 is refused.
  if (Length < 0 || Length > Left - 4) return false;
  std::vector<uint8_t> Block;
  try {
    Block.resize(static_cast<size_t>(Length) + 1); // never empty: a nil buffer asks for the size
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (Length > 0 && Stream->Read(Block.data(), Length) != Length) return false;
  if (Loaded) {
    EngineQVX::SetDefaultFPUControl();
    Instance->SetChunk(Instance, Block.data(), &Length);
  }
  return true;
}

// Writes a length even when no plugin is loaded or the buffer cannot be allocated; it is then 0,
// which LoadChunk accepts as an empty chunk. A 12-byte chunk takes 16 bytes in the stream.
void TEngineQVX::SaveChunk(TQuvaStream* Stream) {
  if (Stream == nullptr) return;
  int32_t Length = 0;
  std::vector<uint8_t> Block;
  if (Loaded) {
    EngineQVX::SetDefaultFPUControl();
    Instance->GetChunk(Instance, nullptr, &Length);
    if (Length < 0) Length = 0; // a stored negative length could never be read back
    if (Length > 0) {
      try {
        Block.assign(static_cast<size_t>(Length), 0);
      } catch (const std::bad_alloc&) {
        Length = 0;
      }
    }
    if (Length > 0) {
      // The plugin gets a copy of the length, so whatever it stores there, the length written
      // below still equals the size of Block.
      int32_t Asked = Length;
      Instance->GetChunk(Instance, Block.data(), &Asked);
    }
  }
  Stream->WriteDWord(static_cast<uint32_t>(Length));
  if (Length > 0) Stream->Write(Block.data(), Length);
}

std::string TEngineQVX::GetVendor() {
  if (!Loaded) return std::string();
  TQVXInstance* R = Instance;
  return EngineQVX::ReadText([R](char* B, int32_t* L) { R->GetVendor(R, B, L); });
}

std::string TEngineQVX::GetName() {
  if (!Loaded) return std::string();
  TQVXInstance* R = Instance;
  return EngineQVX::ReadText([R](char* B, int32_t* L) { R->GetName(R, B, L); });
}

std::string TEngineQVX::GetParameterName(int32_t Index, int32_t MaxLength) {
  if (!Loaded) return std::string();
  TQVXInstance* R = Instance;
  return EngineQVX::ReadText([R, Index](char* B, int32_t* L) { R->GetParameterName(R, Index, B, L); }, MaxLength);
}

std::string TEngineQVX::GetParameterLabel(int32_t Index, int32_t MaxLength) {
  if (!Loaded) return std::string();
  TQVXInstance* R = Instance;
  return EngineQVX::ReadText([R, Index](char* B, int32_t* L) { R->GetParameterLabel(R, Index, B, L); }, MaxLength);
}

std::string TEngineQVX::GetParameterDisplay(int32_t Index, int32_t MaxLength) {
  if (!Loaded) return std::string();
  TQVXInstance* R = Instance;
  return EngineQVX::ReadText([R, Index](char* B, int32_t* L) { R->GetParameterDisplay(R, Index, B, L); },
                             MaxLength);
}

// ---------------------------------------------------------------------------
// The plugin slot's interface

namespace {

// Parameter names and labels are kept to this many characters.
constexpr int32_t MaxParameterText = 255;

} // namespace

uint8_t TEngineQVX::StateKind() const { return TEnginePlugin::StateKindQVX; }

void TEngineQVX::GetParameterTable(std::vector<TEnginePluginParameter>& Table) {
  // A negative count from the plugin is treated as 0 and gives an empty table.
  const int32_t Count = std::max(Instance->GetNumParameters(Instance), 0);
  Table.assign(static_cast<size_t>(Count), TEnginePluginParameter());
  for (int32_t I = 0; I < Count; ++I) {
    TEnginePluginParameter& P = Table[static_cast<size_t>(I)];
    P.Name = GetParameterName(I, MaxParameterText);
    P.Label = GetParameterLabel(I, MaxParameterText);
    Instance->GetParameterRange(Instance, I, &P.Minimum, &P.Maximum);
  }
}

// Sends just the settings that differ and tells whether the two sets differed at all. Block size
// and channel count share one call, so a change to either sends both, as do tempo and its
// fraction.
bool TEngineQVX::Configure(const TEnginePluginSettings& From, const TEnginePluginSettings& To) {
  if (To == From) return false;
  EngineQVX::SetDefaultFPUControl();
  if (To.SampleRate != From.SampleRate) Instance->SetSampleRate(Instance, To.SampleRate);
  if (To.BlockSize != From.BlockSize || To.Channels != From.Channels)
    Instance->SetBufferSize(Instance, To.BlockSize, To.Channels);
  if (To.Tempo != From.Tempo || To.TempoFraction != From.TempoFraction)
    Instance->SetTempo(Instance, To.Tempo, To.TempoFraction);
  return true;
}

void TEngineQVX::ChangeSampleRate(int32_t Rate) {
  EngineQVX::SetDefaultFPUControl();
  Instance->SetSampleRate(Instance, Rate);
}

void TEngineQVX::Reset() {
  EngineQVX::SetDefaultFPUControl();
  Instance->Reset(Instance);
}

float TEngineQVX::GetParameter(int32_t Index) {
  // The value returned if the plugin stores nothing for this index.
  float Value = 0.0f;
  Instance->GetParameter(Instance, Index, &Value);
  return Value;
}

bool TEngineQVX::ProcessBlock(TEnginePlugin& /*Slot*/, const TEnginePluginBlock& Block) {
  // A plugin that needs input is skipped while nothing feeds it.
  if (Block.InputCount < 1 && NeedsInput) {
    // The outputs are cleared so that the skipped block is silence and not leftover samples; false
    // tells the caller that the plugin did not run.
    EnginePlugin::ZeroBuffers(Block.Outputs, Block.Frames, Block.Channels);
    return false;
  }
  EngineQVX::SetDefaultFPUControl();
  Instance->Process(Instance, const_cast<float**>(Block.Inputs), const_cast<float**>(Block.Outputs), Block.Frames,
                    Block.Channels);
  return true;
}
