// Hosting one VST 2.x plugin library: loading and opening it, the dispatcher wrappers, MIDI to and from the plugin, the host callback and the plugin's stored states.
#include "plugins/EngineVST.h"

#include <dlfcn.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "foundation/EngineUtils.h"
#include "foundation/QuvaStream.h"
#include "foundation/QuvaUtils.h"
#include "platform/Clock.h"
#include "plugins/EnginePlugin.h"
#include "plugins/EngineQVX.h"
#include "song/EngineMIDIEvent.h"
#include "song/EngineTrack.h"

using namespace VST;

namespace EngineVST {
namespace {

// Host objects are made and freed on the GUI thread under the engine lock;
// the host callback reads the list from whatever thread calls into a plugin.
std::vector<TEngineVST*> Instances;
// Also guards the Effect pointer of a listed host: Load publishes it and Unload withdraws it under
// an exclusive hold, because FindInstance compares it under a shared one. Nothing reached from the
// host callback may create, load, unload or destroy a host, since that would ask for the exclusive
// hold while the same thread has the shared one.
std::shared_mutex InstancesLock;
bool Initialized = false;

// Returns the x87 control word, or 0 on other processors, where WriteFPUControl ignores the value,
// so the save and restore pair in HostCallback needs no condition of its own.
uint16_t ReadFPUControl() {
  uint16_t Word = 0;
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("fnstcw %0" : "=m"(Word));
#endif
  return Word;
}

void WriteFPUControl(uint16_t Word) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("fldcw %0" : : "m"(Word));
#else
  (void)Word;
#endif
}

// A library without an entry still answers: the substitute makes no effect.
AEffect* NoEntry(TAudioMasterCallback) { return nullptr; }

// The caller must hold InstancesLock. The first pass wants an exact match with an opened host. The
// second serves callbacks made from inside the plugin's entry function, when the AEffect is not
// yet known to the host: a host that is loading and has no Effect takes the call. Null is a normal
// result, and Answer has replies for it.
TEngineVST* FindInstance(AEffect* Effect) {
  for (TEngineVST* Host : Instances)
    if (Effect != nullptr && Host->Effect == Effect && Host->Opened) return Host;
  for (TEngineVST* Host : Instances)
    if (Host->Effect == nullptr && Host->Loading) return Host;
  return nullptr;
}

// Writes at most MaxVendorStringLength bytes, terminator included, cutting longer text. The
// plugin's buffer must be at least that large.
void CopyBounded(void* Ptr, const char* Text) {
  if (Ptr == nullptr) return;
  const size_t Length = std::min(std::strlen(Text), MaxVendorStringLength - 1);
  std::memcpy(Ptr, Text, Length);
  static_cast<char*>(Ptr)[Length] = '\0';
}

// The match is exact and case-sensitive; an unknown or null question gets a no.
bool HostCanDo(const char* Text) {
  if (Text == nullptr) return false;
  static const char* const Answers[] = {"sendVstEvent",        "sendVstEvents",       "sendVstMidiEvent",
                                        "sendVstMidiEvents",   "receiveVstEvent",     "receiveVstMidiEvent",
                                        "receiveVstEvents",    "receiveVstMidiEvents", "sizeWindow",
                                        "supplyIdle"};
  for (const char* Answer : Answers)
    if (std::strcmp(Text, Answer) == 0) return true;
  return false;
}

// Hands the plugin's events to the instance's handler, one copy each.
void ForwardEvents(TEngineVST& Host, const VstEvents* Events) {
  // The handler runs inside the plugin's call, on the plugin's calling thread and with
  // InstancesLock held shared, and Copy is gone after each turn of the loop, so a handler must
  // copy what it wants to keep.
  if (Host.OnMIDIEvent == nullptr || Events == nullptr) return;
  // The list runs past the two entries the structure declares.
  VstEvent* const* List = Events->events;
  for (int32_t I = 0; I < Events->numEvents; ++I) {
    const VstEvent* Event = List[I];
    if (Event == nullptr) continue;
    TEngineMIDIEvent Copy;
    if (Event->type == kVstMidiType) {
      const auto* Midi = reinterpret_cast<const VstMidiEvent*>(Event);
      Copy.Time = Midi->deltaFrames;
      Copy.Status = static_cast<uint8_t>(Midi->midiData[0]);
      Copy.Data1 = static_cast<uint8_t>(Midi->midiData[1]);
      Copy.Data2 = static_cast<uint8_t>(Midi->midiData[2]);
    } else if (Event->type == kVstSysExType) {
      // The dump is passed on as the plugin wrote it (its closing 0xF7 included).
      const auto* SysEx = reinterpret_cast<const VstMidiSysexEvent*>(Event);
      // A dump's own frame offset is dropped, so it counts as being at the block's start. A dump
      // without data is still handed on, as a bare 0xF0 status.
      Copy.Time = 0;
      Copy.Status = 0xF0;
      if (SysEx->sysexDump != nullptr && SysEx->dumpBytes > 0)
        Copy.SetSysEx(reinterpret_cast<const uint8_t*>(SysEx->sysexDump), SysEx->dumpBytes);
    } else {
      continue;
    }
    Host.OnMIDIEvent(Host.OnMIDIEventContext, &Copy);
  }
}

// Host is null when FindInstance found no match, so every case that reads the host tests for it
// first and gives a neutral default. The result's meaning depends on the opcode: a number, a yes
// or no, or a pointer cast to an integer.
VstIntPtr Answer(TEngineVST* Host, int32_t Opcode, int32_t Index, void* Ptr) {
  switch (Opcode) {
  case audioMasterVersion:
    return 2400;
  case audioMasterCurrentId:
    return Host != nullptr ? Host->Identify() : 0;
  case audioMasterIdle:
  case audioMasterNeedIdle:
    // Only a flag is raised here; effIdle is sent later, when Idle is called. Idle leaves the flag
    // set, and Open clears it for the next plugin.
    if (Host != nullptr) Host->NeedsIdle = true;
    return 0;
  case audioMasterPinConnected:
    // By the VST 2 convention zero means connected, so pins 0 and 1 are reported as connected and
    // higher ones are not.
    return Index <= 1 ? 0 : 1;
  case audioMasterWantMidi:
    return Host != nullptr ? 1 : 0;
  case audioMasterGetTime:
    if (Host == nullptr) return 0;
    // Only the clock is refreshed on request. The other fields are those FillTimeInfo wrote for
    // the current sub-block, and the plugin gets a pointer to the host's own structure, which
    // lasts as long as the host object.
    Host->TimeInfo.nanoSeconds = static_cast<double>(Platform::GetTicks()) * 1000000.0;
    return reinterpret_cast<VstIntPtr>(&Host->TimeInfo);
  case audioMasterProcessEvents:
    if (Host == nullptr) return 0;
    ForwardEvents(*Host, static_cast<const VstEvents*>(Ptr));
    return 1;
  case audioMasterTempoAt:
    if (Host == nullptr) return 1250000;
    // The answer is beats per minute times 10000, with the fraction counted in 65536ths of a beat.
    // Tempo 125 and fraction 0 give 1250000, the same as the default above; fraction 32768 gives
    // 1255000.
    return static_cast<VstIntPtr>(
        std::llround((static_cast<double>(Host->Tempo) * 65536.0 + Host->TempoFraction) * 10000.0 / 65536.0));
  case audioMasterGetSampleRate:
    return Host != nullptr ? Host->SampleRate : 44100;
  case audioMasterGetBlockSize:
    return Host != nullptr ? Host->BlockSize : 512;
  case audioMasterGetInputLatency:
    return Host != nullptr ? Host->HostInputLatency : 0;
  case audioMasterGetOutputLatency:
    return Host != nullptr ? Host->HostOutputLatency : 0;
  case audioMasterWillReplaceOrAccumulate:
    return Host != nullptr && Host->CanReplace() ? 1 : 0;
  case audioMasterGetVendorString:
    CopyBounded(Ptr, VendorString);
    return 1;
  case audioMasterGetProductString:
    CopyBounded(Ptr, ProductString);
    return 1;
  case audioMasterCanDo:
    return HostCanDo(static_cast<const char*>(Ptr)) ? 1 : 0;
  case audioMasterGetLanguage:
    return 1;
  case audioMasterGetDirectory:
    // The plugin receives the string's own characters, so the pointer holds until SetFileName
    // changes Directory.
    return Host != nullptr ? reinterpret_cast<VstIntPtr>(Host->Directory.c_str()) : 0;
  default:
    return 0;
  }
}

} // namespace

// Entry point for calls from plugin code. The plugin's floating-point control word is saved, the
// engine's default is used while answering, and the plugin's word is put back on the way out.
// Exceptions end here and become a 0 answer, as they must not unwind into the plugin's frames; the
// restore therefore runs after a failure too.
VstIntPtr HostCallback(AEffect* Effect, VstInt32 Opcode, VstInt32 Index, VstIntPtr Value, void* Ptr, float Opt) {
  (void)Value;
  (void)Opt;
  const uint16_t Caller = ReadFPUControl();
  EngineQVX::SetDefaultFPUControl();
  VstIntPtr Result = 0;
  try {
    // A shared hold lets several threads be answered at once while it keeps hosts from being
    // removed or their Effect from being swapped during the answer.
    std::shared_lock<std::shared_mutex> Reading(InstancesLock);
    Result = Answer(FindInstance(Effect), Opcode, Index, Ptr);
  } catch (...) {
    Result = 0;
  }
  WriteFPUControl(Caller);
  return Result;
}

void InitializeHost() {
  if (Initialized) return;
  EngineUtils::Log("Initializing VST host engine...");
  Initialized = true;
}

void DeinitializeHost() {
  if (!Initialized) return;
  EngineUtils::Log("Deinitializing VST host engine...");
  Initialized = false;
}

// Counts host objects, whether or not they have a plugin loaded.
int32_t InstanceCount() {
  std::shared_lock<std::shared_mutex> Reading(InstancesLock);
  return static_cast<int32_t>(Instances.size());
}

} // namespace EngineVST

// ---------------------------------------------------------------------------
// The MIDI queue

TEngineVSTMIDIEventList::TEngineVSTMIDIEventList() { Items.resize(GrowStep); }

// Returns false and drops the event once MaxCount is reached; otherwise the order of adding is
// kept, which FlushMIDIEvents relies on.
bool TEngineVSTMIDIEventList::Add(const VstMidiEvent& Event) {
  if (Count >= MaxCount) return false;
  if (Count >= GetCapacity()) {
    // Rounds up to the next whole step: with Count at exactly two steps the new capacity is three.
    // The cap keeps the last growth from passing MaxCount.
    const int32_t Capacity = std::min((Count + GrowStep) / GrowStep * GrowStep, MaxCount);
    Items.resize(static_cast<size_t>(Capacity)); // new entries are zero
  }
  Items[static_cast<size_t>(Count++)] = Event;
  return true;
}

// ---------------------------------------------------------------------------
// Host object

namespace {

void WriteInt32(TQuvaStream& Stream, int32_t Value) { Stream.WriteDWord(static_cast<uint32_t>(Value)); }
void WriteFloat(TQuvaStream& Stream, float Value) { Stream.WriteDWord(std::bit_cast<uint32_t>(Value)); }
// The bank file format is big-endian, so the bytes are laid out by hand and do not depend on the
// processor: 0x00000130 is written as 00 00 01 30.
void WriteBE32(TQuvaStream& Stream, uint32_t Value) {
  const uint8_t Bytes[4] = {uint8_t(Value >> 24), uint8_t(Value >> 16), uint8_t(Value >> 8), uint8_t(Value)};
  Stream.Write(Bytes, 4);
}
void WriteMagic(TQuvaStream& Stream, const char* Magic) { Stream.Write(Magic, 4); }
int64_t BytesLeft(const TQuvaStream& Stream) { return int64_t(Stream.GetSize()) - Stream.GetPosition(); }

std::string CutText(const std::string& Text, size_t Length) { return Text.size() > Length ? Text.substr(0, Length) : Text; }

} // namespace

// Registering at construction lets the callback find this host as soon as Load runs the plugin's
// entry function.
TEngineVST::TEngineVST() {
  std::unique_lock<std::shared_mutex> Writing(EngineVST::InstancesLock);
  EngineVST::Instances.push_back(this);
}

TEngineVST::~TEngineVST() {
  // Close comes before the removal so that calls the plugin makes while closing still find their
  // host. It must also run before the lock is taken, because Unload takes the same lock
  // exclusively and the callback takes it shared.
  Close();
  std::unique_lock<std::shared_mutex> Writing(EngineVST::InstancesLock);
  auto& List = EngineVST::Instances;
  List.erase(std::remove(List.begin(), List.end(), this), List.end());
}

// Shared path for opcode calls into the plugin. It returns 0 without a plugin or when the plugin
// throws, so callers cannot tell these from a plugin that answered 0. The floating-point mode is
// set again each time because earlier code on the thread may have changed it.
VstIntPtr TEngineVST::Dispatcher(int32_t Opcode, int32_t Index, VstIntPtr Value, void* Ptr, float Opt) {
  if (Effect == nullptr || Effect->dispatcher == nullptr) return 0;
  EngineQVX::SetDefaultFPUControl();
  try {
    return Effect->dispatcher(Effect, Opcode, Index, Value, Ptr, Opt);
  } catch (...) {
    return 0;
  }
}

void TEngineVST::SetParameter(int32_t Index, float Value) {
  if (Effect == nullptr || Effect->setParameter == nullptr) return;
  EngineQVX::SetDefaultFPUControl();
  Effect->setParameter(Effect, Index, Value);
}

float TEngineVST::GetParameter(int32_t Index) {
  if (Effect == nullptr || Effect->getParameter == nullptr) return 0.0f;
  EngineQVX::SetDefaultFPUControl();
  return Effect->getParameter(Effect, Index);
}

// Adds the plugin's sound onto what Outputs already hold, which is why ProcessBlock clears them
// all for a plugin that cannot replace.
void TEngineVST::Process(float** Inputs, float** Outputs, int32_t Frames) {
  if (Effect == nullptr || Effect->process == nullptr) return;
  EngineQVX::SetDefaultFPUControl();
  Effect->process(Effect, Inputs, Outputs, Frames);
}

void TEngineVST::ProcessReplacing(float** Inputs, float** Outputs, int32_t Frames) {
  if (Effect == nullptr || Effect->processReplacing == nullptr) return;
  EngineQVX::SetDefaultFPUControl();
  Effect->processReplacing(Effect, Inputs, Outputs, Frames);
}

void TEngineVST::SetFileName(const std::string& Path) {
  FileName = Path;
  Directory = QuvaUtils::ExtractFilePath(Path);
  if (Directory == Path) Directory.clear(); // no folder in the name
}

// Leaves the plugin loaded but not opened: Effect is set, Opened stays false and effOpen has not
// been sent. Open does the rest. On failure the host is back in its unloaded state.
bool TEngineVST::Load(const std::string& Path) {
  try {
    // Open passes the host's own FileName by reference, which works because Unload leaves that
    // string alone.
    Unload();
    if (Path.empty() || !QuvaUtils::FileExists(Path)) return false;
    SetFileName(Path);
    // A bare name would be looked up along the library search path; the
    // plugin is always the file at the path given.
    const std::string Local = Path.find('/') == std::string::npos ? "./" + Path : Path;
    EngineQVX::SetDefaultFPUControl();
    // RTLD_NOW makes a library with unresolved symbols fail here and not at some later call;
    // RTLD_LOCAL keeps its symbols from being used to resolve those of libraries loaded
    // afterwards, which matters as plugins share entry names.
    LibraryHandle = dlopen(Local.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (LibraryHandle == nullptr) return false;
    void* Symbol = dlsym(LibraryHandle, "VSTPluginMain");
    // Older VST 2 plugins export their entry under this name.
    if (Symbol == nullptr) Symbol = dlsym(LibraryHandle, "main");
    if (Symbol == nullptr) {
      Entry = &EngineVST::NoEntry;
      Unload();
      return false;
    }
    Entry = reinterpret_cast<TPluginEntry>(Symbol);
    AEffect* Made = nullptr;
    // Plugins commonly call the host back, for instance for its version, before the entry returns.
    // Loading together with a null Effect is what lets FindInstance name this host in that time.
    Loading = true;
    Effect = nullptr;
    try {
      EngineQVX::SetDefaultFPUControl();
      // InstancesLock must not be held exclusively here, as HostCallback takes it shared on this
      // same thread.
      Made = Entry(&EngineVST::HostCallback);
    } catch (...) {
      Made = nullptr;
    }
    Loading = false;
    if (Made == nullptr) {
      Unload();
      return false;
    }
    std::unique_lock<std::shared_mutex> Writing(EngineVST::InstancesLock);
    Effect = Made;
    return true;
  } catch (...) {
    Loading = false;
    Unload();
    return false;
  }
}

// Sends no effClose; Close does that beforehand when the plugin was opened. Sample rate, block
// size, tempo and file name survive, so a following Open can hand them to the next plugin.
void TEngineVST::Unload() {
  {
    // Taking the lock waits for callbacks in progress, and afterwards none can match the old
    // Effect. The scope ends before dlclose, so library code that calls the host while being
    // closed does not block on the lock.
    std::unique_lock<std::shared_mutex> Writing(EngineVST::InstancesLock);
    Effect = nullptr;
    Opened = false;
  }
  if (LibraryHandle != nullptr) dlclose(LibraryHandle);
  LibraryHandle = nullptr;
  Entry = nullptr;
  // -1 stands for unknown while nothing is loaded, so code that sizes or loops by these counts
  // first raises them to 0 or relies on a loop that does not start.
  NumInputs = NumOutputs = NumPrograms = NumParams = PluginVersion = InitialDelay = -1;
  UniqueIDText.clear();
  Flags = 0;
  ParameterCount = 0;
  Parameters.clear();
  ProgramNames.clear();
}

// Both directions get one stereo arrangement; pins 0 and 1 are connected.
void TEngineVST::ConnectPins() {
  VstSpeakerArrangement Arrangement;
  std::memset(&Arrangement, 0, sizeof(Arrangement));
  std::strcpy(Arrangement.speakers[0].name, "Left");
  Arrangement.speakers[0].type = 1;
  std::strcpy(Arrangement.speakers[1].name, "Right");
  Arrangement.speakers[1].type = 2;
  for (int32_t I = 2; I < 8; ++I) Arrangement.speakers[I].type = 0x7FFFFFFF;
  // The opcode takes the input arrangement in Value and the output arrangement in Ptr, so the same
  // address goes in twice.
  Dispatcher(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&Arrangement), &Arrangement, 0.0f);
  VstPinProperties Pin;
  std::memset(&Pin, 0, sizeof(Pin));
  Dispatcher(effGetInputProperties, 0, 0, &Pin, 0.0f);
  std::memset(&Pin, 0, sizeof(Pin));
  Dispatcher(effGetOutputProperties, 0, 0, &Pin, 0.0f);
  for (int32_t I = 0; I < NumInputs; ++I) Dispatcher(effConnectInput, I, I <= 1 ? 1 : 0, nullptr, 0.0f);
  for (int32_t I = 0; I < NumOutputs; ++I) Dispatcher(effConnectOutput, I, I <= 1 ? 1 : 0, nullptr, 0.0f);
}

// Selects every program in turn to read its name; program 0 stays selected.
void TEngineVST::ReadProgramNames() {
  // Sized before the loop because SetProgram stores a name only for an index inside this list. A
  // negative count gives an empty one.
  ProgramNames.assign(static_cast<size_t>(std::max(NumPrograms, 0)), std::string());
  for (int32_t P = 0; P < NumPrograms; ++P) {
    SetProgram(P);
    ProgramNames[static_cast<size_t>(P)] = GetProgramName();
  }
  SetProgram(0);
}

void TEngineVST::ReadParameters() {
  ParameterCount = std::max(NumParams, 0);
  Parameters.assign(static_cast<size_t>(ParameterCount), TEngineVSTParameter());
  for (int32_t I = 0; I < ParameterCount; ++I) {
    TEngineVSTParameter& P = Parameters[static_cast<size_t>(I)];
    P.Name = CutText(GetParameterName(I), MaxParameterText);
    VstParameterProperties Properties;
    if (GetParameterProperties(I, Properties)) {
      P.Minimum = Properties.minInteger;
      P.Maximum = Properties.maxInteger;
    } else {
      P.Minimum = P.Maximum = -1;
    }
    P.Label = CutText(QuvaUtils::Trim(GetParameterLabel(I)), MaxParameterText);
    // A range must span at least 1. A plugin that gave no properties has -1 to -1 here and gets 0
    // to 100, as does one reporting 5 to 5, while 0 to 1 is kept. The subtraction is 64-bit since
    // the plugin's extremes could overflow 32 bits.
    if (int64_t(P.Maximum) - P.Minimum < 1) {
      P.Minimum = 0;
      P.Maximum = 100;
    }
  }
}

// Reloads the plugin from FileName and brings it up in a fixed order: effOpen, counts, pins, rate
// and block size, then mains on, then names and parameters. On a failed load or a wrong signature
// it returns with Opened false, which is how a caller can tell.
void TEngineVST::Open() {
  try {
    Unload();
    NeedsIdle = false;
    IsSynth = false;
    if (!Load(FileName)) return;
    if (Effect->magic != EffectMagic) {
      Unload();
      return;
    }
    // Set before effOpen so callbacks made during it find this host. ReadText, SetProgram and
    // GetProgram also do nothing until it is true.
    Opened = true;
    Dispatcher(effOpen, 0, 0, nullptr, 0.0f);
    CanDo("ByPass");
    VSTVersion = static_cast<int32_t>(Dispatcher(effGetVstVersion, 0, 0, nullptr, 0.0f));
    PluginVersion = Effect->version;
    Category = static_cast<int32_t>(Dispatcher(effGetPlugCategory, 0, 0, nullptr, 0.0f));
    InitialDelay = Effect->initialDelay;
    NumInputs = Effect->numInputs;
    NumOutputs = Effect->numOutputs;
    NumPrograms = Effect->numPrograms;
    NumParams = Effect->numParams;

    // Must follow the reading of NumInputs and NumOutputs, which bound the connection loops.
    if (VSTVersion > 1) ConnectPins();

    // These send the values kept from before the load. They come while the mains are still off,
    // the state in which VST 2 expects rate and block size to change.
    SetSampleRate(SampleRate);
    SetBlockSize(BlockSize);
    SetTempo(Tempo, TempoFraction);
    SetBypass(false);

    const uint32_t ID = static_cast<uint32_t>(Effect->uniqueID);
    // The ID is four characters packed with the first in the top byte: 0x41424344 becomes "ABCD".
    UniqueIDText = {char(ID >> 24), char(ID >> 16), char(ID >> 8), char(ID)};
    const uint32_t F = static_cast<uint32_t>(Effect->flags);
    // Packs the flags into ten bits: bits 0 to 5 stay and bits 8 to 11 move down to 6 to 9, so
    // 0x131 becomes 0x71. Tests on Flags need the packed positions, whereas the synth test below
    // uses the plugin's own bits.
    Flags = static_cast<uint16_t>((F & 0x3F) | ((F >> 8) & 0xF) << 6);
    IsSynth = (F & effFlagsIsSynth) != 0;

    MainsChanged(true);

    ReadProgramNames();
    ReadParameters();

    ReceivesMIDI = CanDo("receiveVstMidiEvent") > 0;
    SetSampleRate(SampleRate);
    // The event buffers are made here, before any block reaches the plugin.
    if (VSTVersion > 1) EnsureEventBuffers(0);
  } catch (...) {
    // The plugin stays as far as it got.
  }
}

void TEngineVST::Close() {
  // effClose goes only to a plugin that was sent effOpen, so calling Close twice is harmless. The
  // plugin frees its AEffect during this call, so Effect must not be followed again before Unload
  // clears it.
  if (Opened) Dispatcher(effClose, 0, 0, nullptr, 0.0f);
  Unload();
  Opened = false;
}

// The number goes to the plugin unchecked; the range test below protects only the name list. The
// name is read again after each switch because effGetProgramName describes the selected program.
void TEngineVST::SetProgram(int32_t Program) {
  if (!Opened) return;
  CurrentProgram = Program;
  Dispatcher(effSetProgram, 0, Program, nullptr, 0.0f);
  if (Program >= 0 && static_cast<size_t>(Program) < ProgramNames.size())
    ProgramNames[static_cast<size_t>(Program)] = GetProgramName();
}

// Asks the plugin, as it may have switched programs by itself. Returns -1 when no plugin is open.
int32_t TEngineVST::GetProgram() {
  CurrentProgram = Opened ? static_cast<int32_t>(Dispatcher(effGetProgram, 0, 0, nullptr, 0.0f)) : -1;
  return CurrentProgram;
}

// The opcode carries no buffer size, so a roomy zeroed buffer is passed and its last byte is
// forced to zero afterwards. With OnlyWhenAnswered a 0 result discards the text; program and
// parameter texts are taken whatever the result.
std::string TEngineVST::ReadText(int32_t Opcode, int32_t Index, size_t BufferSize, bool OnlyWhenAnswered) {
  if (!Opened) return std::string();
  std::vector<char> Buffer(BufferSize, '\0');
  const VstIntPtr Result = Dispatcher(Opcode, Index, 0, Buffer.data(), 0.0f);
  Buffer.back() = '\0';
  if (OnlyWhenAnswered && Result == 0) return std::string();
  return std::string(Buffer.data());
}

std::string TEngineVST::GetProgramName() { return ReadText(effGetProgramName, 0, 4096, false); }
std::string TEngineVST::GetParameterName(int32_t Index) { return ReadText(effGetParamName, Index, 4096, false); }
std::string TEngineVST::GetParameterLabel(int32_t Index) { return ReadText(effGetParamLabel, Index, 4096, false); }
std::string TEngineVST::GetEffectName() { return ReadText(effGetEffectName, 0, 1024, true); }
std::string TEngineVST::GetProductString() { return ReadText(effGetProductString, 0, 1024, true); }

bool TEngineVST::GetParameterProperties(int32_t Index, VstParameterProperties& Properties) {
  std::memset(&Properties, 0, sizeof(Properties));
  return Dispatcher(effGetParameterProperties, Index, 0, &Properties, 0.0f) != 0;
}

void TEngineVST::SetSampleRate(int32_t Rate) {
  // Stored first so that a plugin asking for the rate while handling the opcode gets the new one.
  // It is stored without a plugin too, for Open to send later.
  SampleRate = Rate;
  Dispatcher(effSetSampleRate, 0, 0, nullptr, static_cast<float>(Rate));
}

void TEngineVST::SetBlockSize(int32_t Frames) {
  BlockSize = Frames;
  Dispatcher(effSetBlockSize, 0, Frames, nullptr, 0.0f);
}

// Nothing is dispatched: the plugin learns the tempo by asking the host, through
// audioMasterTempoAt.
void TEngineVST::SetTempo(int32_t NewTempo, int32_t NewFraction) {
  Tempo = NewTempo;
  TempoFraction = NewFraction;
}

void TEngineVST::MainsChanged(bool On) { Dispatcher(effMainsChanged, 0, On ? 1 : 0, nullptr, 0.0f); }
void TEngineVST::SetBypass(bool On) { Dispatcher(effSetBypass, 0, On ? 1 : 0, nullptr, 0.0f); }
VstIntPtr TEngineVST::CanDo(const char* Text) { return Dispatcher(effCanDo, 0, 0, const_cast<char*>(Text), 0.0f); }
VstIntPtr TEngineVST::Identify() { return Dispatcher(effIdentify, 0, 0, nullptr, 0.0f); }

void TEngineVST::Idle() {
  if (NeedsIdle) Dispatcher(effIdle, 0, 0, nullptr, 0.0f);
}

// The plugin keeps ownership of the memory, so the caller must use or copy Data before calling the
// plugin again. No data, a result of 0 or less, or a size beyond 32 bits all come back as Size 0
// with a null Data.
void TEngineVST::GetChunk(bool Preset, int32_t& Size, void*& Data) {
  Data = nullptr;
  const VstIntPtr Result = Dispatcher(effGetChunk, Preset ? 1 : 0, 0, &Data, 0.0f);
  if (Data == nullptr || Result <= 0 || Result > INT32_MAX) {
    Size = 0;
    Data = nullptr;
    return;
  }
  Size = static_cast<int32_t>(Result);
}

void TEngineVST::SetChunk(const void* Data, int32_t Size, bool Preset) {
  Dispatcher(effSetChunk, Preset ? 1 : 0, Size, const_cast<void*>(Data), 0.0f);
}

void TEngineVST::ProcessEvents(VstEvents* Events) { Dispatcher(effProcessEvents, 0, 0, Events, 0.0f); }

// ---------------------------------------------------------------------------
// MIDI to the plugin

void TEngineVST::QueueMIDIEvent(const TEngineMIDIEvent& Event) {
  // Events for an absent plugin, or one reporting version 1 or lower, are dropped here and never
  // queued.
  if (Effect == nullptr || VSTVersion <= 1) return;
  VstMidiEvent Midi;
  std::memset(&Midi, 0, sizeof(Midi));
  Midi.type = kVstMidiType;
  Midi.byteSize = 24;
  // Counted from the start of the whole block; FlushMIDIEvents turns it into an offset within a
  // sub-block.
  Midi.deltaFrames = Event.Time;
  Midi.midiData[0] = static_cast<char>(Event.Status);
  Midi.midiData[1] = static_cast<char>(Event.Data1);
  Midi.midiData[2] = static_cast<char>(Event.Data2);
  Midi.midiData[3] = static_cast<char>(Event.Data3);
  MIDIQueue.Add(Midi);
}

void TEngineVST::EnsureEventBuffers(int32_t Count) {
  // Made when a plugin that takes events opens (a slot that never hosts a VST
  // plugin needs none); afterwards they grow only for a block of more events
  // than ever before.
  if (EventCopies.empty()) EventCopies.resize(InitialEventCapacity);
  if (EventsBlock.empty()) EventsBlock.resize(VstEventsHeaderSize + InitialEventCapacity * sizeof(void*));
  // Grows to twice the need plus two, so a slowly rising event count seldom allocates: 600 events
  // in a smaller list give 1202 entries.
  if (static_cast<size_t>(Count) >= EventCopies.size()) EventCopies.resize(2 * static_cast<size_t>(Count) + 2);
  const size_t Needed = VstEventsHeaderSize + static_cast<size_t>(Count) * sizeof(void*);
  if (Needed > EventsBlock.size()) EventsBlock.resize(Needed);
}

// Sends everything at once: with a length of one frame, each offset is clamped to 0.
void TEngineVST::FlushMIDIEvents() { FlushMIDIEvents(0, 1, true); }

// Sends the events that fall before Start + Length and keeps later ones, unless Last is set, which
// empties the queue. For Start 512 and Length 512 an event at 700 goes out at 188, one at 100 at
// 0, and one at 1100 waits, or with Last goes out at 511.
void TEngineVST::FlushMIDIEvents(int32_t Start, int32_t Length, bool Last) {
  const int32_t Count = MIDIQueue.GetCount();
  if (Count == 0) return;
  if (Effect == nullptr || VSTVersion <= 1) {
    MIDIQueue.Clear();
    return;
  }
  // Must come before Block and Pointers are taken, since growing the buffers moves them.
  EnsureEventBuffers(Count);
  const int64_t End = int64_t{Start} + std::max(Length, 1);
  const int64_t LastFrame = std::max(Length, 1) - 1;
  auto* Block = reinterpret_cast<VstEvents*>(EventsBlock.data());
  VstEvent** Pointers = reinterpret_cast<VstEvent**>(EventsBlock.data() + VstEventsHeaderSize);
  int32_t Taken = 0, Kept = 0;
  for (int32_t I = 0; I < Count; ++I) {
    // Taken by value. Kept never passes I, so closing up the queue overwrites only entries that
    // were already read.
    const VstMidiEvent Event = *MIDIQueue.Get(I);
    if (!Last && Event.deltaFrames >= End) {
      *MIDIQueue.Get(Kept++) = Event; // in order, for a later part of the block
      continue;
    }
    // The plugin is given pointers to these copies, not to the queue, which is truncated before
    // the call.
    VstMidiEvent& Copy = EventCopies[static_cast<size_t>(Taken)];
    Copy = Event;
    Copy.deltaFrames = static_cast<int32_t>(std::clamp(int64_t{Event.deltaFrames} - Start, int64_t{0}, LastFrame));
    Pointers[Taken++] = reinterpret_cast<VstEvent*>(&Copy);
  }
  MIDIQueue.Truncate(Kept);
  if (Taken == 0) return;
  Block->numEvents = Taken;
  Block->reserved = 0;
  ProcessEvents(Block);
}

// Queues controllers 120 (all sound off) and 123 (all notes off) for each of the 16 channels;
// channel index 9 uses status 0xB9. They take effect at the next flush.
void TEngineVST::AllNotesOff() {
  TEngineMIDIEvent Event;
  for (int32_t Channel = 0; Channel < 16; ++Channel) {
    Event.Status = static_cast<uint8_t>(0xB0 + Channel);
    Event.Data1 = 120;
    QueueMIDIEvent(Event);
    Event.Data1 = 123;
    QueueMIDIEvent(Event);
  }
}

// ---------------------------------------------------------------------------
// States

void TEngineVST::SaveState(TQuvaStream* Stream) {
  if (Stream == nullptr || Effect == nullptr) return;
  const int32_t Programs = std::max(NumPrograms, 0);
  // The layout is three counts, the chunk, the parameter values and the current program. A chunk
  // state stores 0 parameters, so its value part is empty whatever the program count.
  if (UsesProgramChunks()) {
    int32_t Size = 0;
    void* Data = nullptr;
    GetChunk(false, Size, Data);
    WriteInt32(*Stream, Size);
    WriteInt32(*Stream, 0);
    WriteInt32(*Stream, Programs);
    if (Size > 0) Stream->Write(Data, Size);
    WriteInt32(*Stream, GetProgram());
    return;
  }
  const int32_t Params = std::max(NumParams, 0);
  // Parameters can be read only from the selected program, so the loop selects each in turn and
  // the current one is noted first and restored after. Two programs of three parameters take 12 +
  // 24 + 4 = 40 bytes.
  const int32_t Current = GetProgram();
  WriteInt32(*Stream, 0);
  WriteInt32(*Stream, Params);
  WriteInt32(*Stream, Programs);
  for (int32_t P = 0; P < Programs; ++P) {
    SetProgram(P);
    for (int32_t I = 0; I < Params; ++I) WriteFloat(*Stream, GetParameter(I));
  }
  SetProgram(Current);
  WriteInt32(*Stream, Current);
}

namespace {

// The three counts in front of a stored state in the own layout.
struct TStateCounts {
  int32_t ChunkSize = 0;
  int32_t Params = 0;
  int32_t Programs = 0;
  int64_t ValueBytes = 0;
};

// False when the counts are not there, negative, or announce more bytes than
// the stream holds.
bool ReadStateCounts(TQuvaStream& Stream, TStateCounts& Counts) {
  if (BytesLeft(Stream) < 12) return false;
  Counts.ChunkSize = static_cast<int32_t>(Stream.ReadDWord());
  Counts.Params = static_cast<int32_t>(Stream.ReadDWord());
  Counts.Programs = static_cast<int32_t>(Stream.ReadDWord());
  if (Counts.ChunkSize < 0 || Counts.Params < 0 || Counts.Programs < 0 || Counts.ChunkSize > BytesLeft(Stream))
    return false;
  // Two counts of up to 2^31 each: their product is bounded before it is an int64.
  const unsigned __int128 ValueBytes = static_cast<unsigned __int128>(Counts.Params) * Counts.Programs * 4;
  // The earlier test ensures ChunkSize does not exceed the bytes left, so the difference is not
  // negative when cast to unsigned. Eight programs of ten parameters need 320 bytes after the
  // chunk.
  if (ValueBytes > static_cast<unsigned __int128>(BytesLeft(Stream) - Counts.ChunkSize)) return false;
  Counts.ValueBytes = static_cast<int64_t>(ValueBytes);
  return true;
}

} // namespace

// Moves past one stored state without needing a plugin. It must step over the same parts as
// LoadState reads, or whatever follows in the stream is read from the wrong place.
bool EngineVST::SkipState(TQuvaStream& Stream) {
  TStateCounts Counts;
  if (!ReadStateCounts(Stream, Counts)) return false;
  Stream.Seek(Stream.GetPosition() + Counts.ChunkSize + static_cast<int32_t>(Counts.ValueBytes));
  if (BytesLeft(Stream) < 4) return false;
  Stream.ReadDWord(); // the current program
  return true;
}

// False can come after the chunk or the values were already applied, when the closing program
// number is missing. Parts that do not suit the loaded plugin are stepped over, which keeps the
// stream position right for what follows.
bool TEngineVST::LoadState(TQuvaStream* Stream) {
  TStateCounts Counts;
  if (Stream == nullptr || !ReadStateCounts(*Stream, Counts)) return false;
  const int32_t ChunkSize = Counts.ChunkSize;
  if (ChunkSize > 0) {
    if (UsesProgramChunks()) {
      std::vector<uint8_t> Chunk(static_cast<size_t>(ChunkSize));
      Stream->Read(Chunk.data(), ChunkSize);
      SetChunk(Chunk.data(), ChunkSize, false);
    } else {
      Stream->Seek(Stream->GetPosition() + ChunkSize); // another plugin's chunk
    }
  }
  if (Counts.ValueBytes > 0) {
    // Values are stored by position alone, so the parameter count must agree exactly; fewer stored
    // programs than the plugin has are fine and leave the rest as they are.
    if (Effect != nullptr && Counts.Params == NumParams && NumPrograms >= Counts.Programs) {
      const int32_t Current = GetProgram();
      for (int32_t P = 0; P < Counts.Programs; ++P) {
        SetProgram(P);
        for (int32_t I = 0; I < Counts.Params; ++I) SetParameter(I, std::bit_cast<float>(Stream->ReadDWord()));
      }
      SetProgram(Current);
    } else {
      Stream->Seek(Stream->GetPosition() + static_cast<int32_t>(Counts.ValueBytes));
    }
  }
  if (BytesLeft(*Stream) < 4) return false;
  SetProgram(static_cast<int32_t>(Stream->ReadDWord()));
  return true;
}

// Takes the whole stream as one bare chunk, without the counts that SaveState puts in front.
void TEngineVST::SetChunkFromStream(TQuvaStream* Stream) {
  if (Stream == nullptr || !UsesProgramChunks()) return;
  const int32_t Size = Stream->GetSize();
  SetChunk(Stream->GetData(), Size, false);
}

void TEngineVST::SaveChunkToStream(TQuvaStream* Stream) {
  if (Stream == nullptr || !UsesProgramChunks()) return;
  int32_t Size = 0;
  void* Data = nullptr;
  GetChunk(false, Size, Data);
  if (Size > 0) Stream->Write(Data, Size);
}

void TEngineVST::SaveFXB(TQuvaStream* Stream) {
  if (Stream == nullptr || Effect == nullptr) return;
  const int32_t Programs = std::max(NumPrograms, 0);
  const int32_t Params = std::max(NumParams, 0);
  const bool Chunks = UsesProgramChunks();
  int32_t ChunkSize = 0;
  void* Chunk = nullptr;
  if (Chunks) GetChunk(false, ChunkSize, Chunk);
  // A bank header is seven 4-byte fields and 128 reserved bytes, 156 in all, plus a 4-byte length
  // for a chunk. Each plain program takes 28 bytes of fields, 28 of name and 4 per parameter: two
  // programs of three parameters make 156 + 2 * 68 = 292.
  const int64_t Total = Chunks ? 160 + int64_t(ChunkSize) : 156 + int64_t(Programs) * (56 + 4 * int64_t(Params));
  // Tested before the first write, so a bank too large leaves the stream untouched. The size field
  // leaves out the magic and itself, hence the 8: 284 in the example above.
  if (Total - 8 > INT32_MAX) return;

  WriteMagic(*Stream, "CcnK");
  WriteBE32(*Stream, static_cast<uint32_t>(Total - 8));
  WriteMagic(*Stream, Chunks ? "FBCh" : "FxBk");
  WriteBE32(*Stream, 1);
  WriteBE32(*Stream, static_cast<uint32_t>(Effect->uniqueID));
  WriteBE32(*Stream, static_cast<uint32_t>(Effect->version));
  WriteBE32(*Stream, static_cast<uint32_t>(Programs));
  Stream->FillBytes(0, 128);
  if (Chunks) {
    WriteBE32(*Stream, static_cast<uint32_t>(ChunkSize));
    if (ChunkSize > 0) Stream->Write(Chunk, ChunkSize);
    return;
  }
  const int32_t Current = GetProgram();
  for (int32_t P = 0; P < Programs; ++P) {
    SetProgram(P);
    WriteMagic(*Stream, "CcnK");
    WriteBE32(*Stream, static_cast<uint32_t>(4 * Params + 48));
    WriteMagic(*Stream, "FxCk");
    WriteBE32(*Stream, 1);
    WriteBE32(*Stream, static_cast<uint32_t>(Effect->uniqueID));
    WriteBE32(*Stream, static_cast<uint32_t>(Effect->version));
    WriteBE32(*Stream, static_cast<uint32_t>(Params));
    char Name[28] = {};
    const std::string Text = GetProgramName();
    // The field is zero-filled and fixed at 28 bytes; a name of 28 or more characters fills it
    // with no terminator.
    std::memcpy(Name, Text.data(), std::min(Text.size(), sizeof(Name)));
    Stream->Write(Name, sizeof(Name));
    for (int32_t I = 0; I < Params; ++I) WriteBE32(*Stream, std::bit_cast<uint32_t>(GetParameter(I)));
  }
  SetProgram(Current);
}

// ---------------------------------------------------------------------------
// The plugin slot's interface

uint8_t TEngineVST::StateKind() const { return TEnginePlugin::StateKindVST; }

int32_t TEngineVST::GetUniqueID() { return Effect != nullptr ? Effect->uniqueID : 0; }

// The product string is asked for only when the effect name is empty after trimming.
std::string TEngineVST::GetDisplayName() {
  std::string Name = QuvaUtils::Trim(GetEffectName());
  return Name.empty() ? QuvaUtils::Trim(GetProductString()) : Name;
}

void TEngineVST::GetParameterTable(std::vector<TEnginePluginParameter>& Table) { Table = Parameters; }

// The plugin reports whole frames only.
int64_t TEngineVST::GetLatency() const {
  const int32_t Delay = Effect != nullptr ? Effect->initialDelay : 0;
  // Latency is 32.32 fixed point, with whole frames in the upper half: 64 frames become 64 * 2^32.
  // Going through unsigned types keeps the shift well defined, and a delay of -1 still comes out
  // as minus one frame.
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(Delay)) << 32);
}

// Rate, block size and channel changes stop and restart the plugin; a tempo change is only stored
// and needs no restart.
bool TEngineVST::Configure(const TEnginePluginSettings& From, const TEnginePluginSettings& To) {
  if (To.SampleRate != From.SampleRate || To.BlockSize != From.BlockSize || To.Channels != From.Channels) {
    // The plugin keeps the block size it was opened with: sub-blocks never exceed it.
    MainsChanged(false);
    if (To.SampleRate != From.SampleRate) SetSampleRate(To.SampleRate);
    MainsChanged(true);
  }
  if (To.Tempo != From.Tempo || To.TempoFraction != From.TempoFraction) SetTempo(To.Tempo, To.TempoFraction);
  return true; // a plugin may change its delay at any time
}

void TEngineVST::ChangeSampleRate(int32_t Rate) {
  MainsChanged(false);
  SetSampleRate(Rate);
  MainsChanged(true);
}

void TEngineVST::SetRawState(const uint8_t* Data, int32_t Size) {
  if (Size >= 4 && std::memcmp(Data, "NvEf", 4) == 0) {
    // "NvEf" marks a bank chunk; the plugin gets the chunk it wrote, after
    // the marker.
    if (UsesProgramChunks() && Size > 4) SetChunk(Data + 4, Size - 4, false);
    // Returns even when the chunk was not used, so marked data is never read as parameter values.
    return;
  }
  const int64_t Count = ParameterCount;
  // Plain data is a list of floats, with four leading bytes skipped if there is room for them.
  // With ten parameters, 44 bytes start at offset 4 and 40 bytes at 0. Shorter data sets as many
  // parameters as it has whole floats, and the others keep their values.
  int64_t At = Size < 4 * Count + 4 ? 0 : 4;
  for (int32_t I = 0; I < ParameterCount && At + 4 <= Size; ++I, At += 4) {
    uint32_t Bits = 0;
    std::memcpy(&Bits, Data + At, 4);
    SetParameter(I, std::bit_cast<float>(Bits));
  }
}

// Runs before each sub-block, so a plugin asking for the time during processing gets that
// sub-block's position. A track's tempo, where there is one, overrides the slot's.
void TEngineVST::FillTimeInfo(const TEnginePlugin& Slot, int32_t Rate) {
  VstTimeInfo& T = TimeInfo;
  double SongTempo = Slot.Tempo + Slot.TempoFraction / 65536.0;
  int32_t Numerator = 1;
  bool Playing = false;
  if (TEngineTrack* Track = Slot.Track) {
    SongTempo = Track->PlayState().Tempo + Track->PlayState().TempoFraction / 65536.0;
    const int32_t RowsPerBeat = Track->PlayState().CurrentRowsPerBeat;
    const int32_t RowsPerMeasure = Track->HighlightMeasure;
    // Beats per measure come from row counts: 16 rows per measure at 4 per beat give 4, and 12
    // give 3. If the counts do not allow this, the numerator stays 1.
    if (RowsPerBeat > 0 && RowsPerBeat < RowsPerMeasure) Numerator = std::max(RowsPerMeasure / RowsPerBeat, 1);
    Playing = Track->PlayState().Playing;
  }
  const int64_t Position = Slot.Position;
  const double Seconds = Rate > 0 ? static_cast<double>(Position) / Rate : 0.0;
  T.samplePos = static_cast<double>(Position);
  T.sampleRate = Rate;
  T.nanoSeconds = static_cast<double>(Platform::GetTicks()) * 1000000.0;
  T.tempo = SongTempo;
  // Position in quarter notes: frame 88200 at 44100 Hz is 2 seconds, which at 120 beats per minute
  // is 4.
  T.ppqPos = Seconds * SongTempo / 60.0;
  T.barStartPos = 0.0;
  T.cycleStartPos = 0.0;
  T.cycleEndPos = 0.0;
  T.timeSigNumerator = Numerator;
  T.timeSigDenominator = 4;
  T.smpteFrameRate = kVstSmpte25fps;
  // Counted in 80ths of a frame at 25 frames per second, so 2 seconds give 4000. The clamp is
  // needed because converting a double outside the int32 range is undefined.
  T.smpteOffset = static_cast<int32_t>(std::clamp(std::round(Seconds * 25.0 * 80.0), -2147483648.0, 2147483647.0));
  T.samplesToNextClock = 0;
  T.flags = kVstNanosValid | kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid;
  if (Playing) T.flags |= kVstTransportPlaying;
  if (Position == 0) T.flags |= kVstTransportChanged;
}

// Cuts the block into parts of at most 512 frames; 1200 frames run as 512, 512 and 176. In each
// part the time and events must be delivered before the audio call, and the slot's position moves
// on only after it.
void TEngineVST::ProcessSubBlocks(TEnginePlugin& Slot, const TEnginePluginBlock& Block) {
  std::vector<float*>& Ins = Slot.VSTInputs;
  std::vector<float*>& Outs = Slot.VSTOutputs;
  const bool Replaces = CanReplace();
  for (int32_t Done = 0; Done < Block.Frames;) {
    const int32_t Length = std::min(Block.Frames - Done, 512);
    // Pins beyond the channel count wrap around: four pins on a stereo block use channels 0, 1, 0,
    // 1. Channels must not be 0 when there are pins.
    for (size_t K = 0; K < Ins.size(); ++K) Ins[K] = Block.Inputs[K % size_t(Block.Channels)] + Done;
    for (size_t K = 0; K < Outs.size(); ++K) Outs[K] = Block.Outputs[K % size_t(Block.Channels)] + Done;
    FillTimeInfo(Slot, Block.Rate);
    FlushMIDIEvents(Done, Length, Done + Length >= Block.Frames);
    if (Replaces) ProcessReplacing(Ins.data(), Outs.data(), Length);
    else Process(Ins.data(), Outs.data(), Length);
    Slot.Position += Length;
    Done += Length;
  }
}

bool TEngineVST::ProcessBlock(TEnginePlugin& Slot, const TEnginePluginBlock& Block) {
  const int32_t Frames = Block.Frames;
  const int32_t Chans = Block.Channels;
  // Copied for the callback, which answers the plugin's latency questions from the host object and
  // not from the slot.
  HostInputLatency = Slot.HostInputLatency;
  HostOutputLatency = Slot.HostOutputLatency;
  // The events reach the plugin with the part of the block they fall in.
  if (Block.InputCount == 0 && (Flags & FlagNoSoundInStop) != 0) {
    FlushMIDIEvents(0, Frames, true);
    EnginePlugin::ZeroBuffers(Block.Outputs, Frames, Chans);
    return false;
  }
  const size_t Outs = Slot.VSTOutputs.size();
  if (Slot.VSTInputs.size() == 1) EnginePlugin::FoldMonoInput(Block.Inputs, Frames, Chans);
  // A plugin that only accumulates adds onto whatever its buffers hold: all
  // of them start from silence. One that replaces gets the channels from its
  // last pin onward cleared.
  const int32_t FirstCleared = CanReplace() ? std::max(static_cast<int32_t>(Outs) - 1, 0) : 0;
  for (int32_t C = FirstCleared; C < Chans; ++C) std::fill(Block.Outputs[C], Block.Outputs[C] + Frames, 0.0f);
  ProcessSubBlocks(Slot, Block);
  // Must follow processing, since it spreads the single output the plugin has just written over
  // the other channels.
  if (Outs == 1) EnginePlugin::CopyMonoOutput(Block.Outputs, Frames, Chans);
  EnginePlugin::FlushOutputDenormals(Block.Outputs, Frames, Chans);
  return true;
}
