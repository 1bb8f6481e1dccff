// The VST 2.x host: one plugin library per host object, its open sequence, dispatcher wrappers, MIDI queue, time information, the host callback, and the plugin's state in the program's own layout and as FXB banks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/EnginePluginHost.h"
#include "plugins/VST.h"

class TQuvaStream;
class TEngineMIDIEvent;

// Receives a MIDI event that the plugin sent. The event belongs to the caller
// and lives only for the call: the handler copies what it keeps.
using TEngineVSTMIDIHandler = TEnginePluginHostMIDIHandler;

// Name and label at most 255 characters each: the slot's table entry.
using TEngineVSTParameter = TEnginePluginParameter;

using TEngineVSTProgramNames = std::vector<std::string>;

// The MIDI queued for the plugin's next event block.
class TEngineVSTMIDIEventList {
public:
  static constexpr int32_t MaxCount = 67108862;
  static constexpr int32_t GrowStep = 4096;

  TEngineVSTMIDIEventList();
  // False (nothing added) when the list is full.
  bool Add(const VST::VstMidiEvent& Event);
  void Clear() { Count = 0; }
  // Keeps the first NewCount events (0..count).
  void Truncate(int32_t NewCount) { Count = NewCount < 0 ? 0 : (NewCount < Count ? NewCount : Count); }
  int32_t GetCount() const { return Count; }
  int32_t GetCapacity() const { return static_cast<int32_t>(Items.size()); }
  VST::VstMidiEvent* Get(int32_t Index) { return &Items[static_cast<size_t>(Index)]; }

private:
  std::vector<VST::VstMidiEvent> Items; // size is the capacity
  int32_t Count = 0;
};

// The host of one plugin slot's VST plugin; a slot holds it while the plugin is open.
class TEngineVST final : public TEnginePluginHost {
public:
  // Flags: bits 0..5 copy the plugin's flags 0..5; these four come from higher ones.
  static constexpr uint16_t FlagIsSynth = 1 << 6;
  static constexpr uint16_t FlagNoSoundInStop = 1 << 7;
  static constexpr uint16_t FlagBit10 = 1 << 8;
  static constexpr uint16_t FlagBit11 = 1 << 9;
  static constexpr int32_t MaxParameterText = 255;
  static constexpr int32_t InitialEventCapacity = 65536;

  TEngineVST();
  ~TEngineVST() override;
  TEngineVST(const TEngineVST&) = delete;
  TEngineVST& operator=(const TEngineVST&) = delete;

  VST::VstIntPtr Dispatcher(int32_t Opcode, int32_t Index, VST::VstIntPtr Value, void* Ptr, float Opt);
  void SetParameter(int32_t Index, float Value) override;
  float GetParameter(int32_t Index) override;
  void Process(float** Inputs, float** Outputs, int32_t Frames);
  void ProcessReplacing(float** Inputs, float** Outputs, int32_t Frames);

  void SetFileName(const std::string& Path);
  bool Load(const std::string& Path);
  void Unload();
  void Open();
  void Close();

  void SetProgram(int32_t Program);
  int32_t GetProgram();
  std::string GetProgramName();
  std::string GetParameterName(int32_t Index);
  std::string GetParameterLabel(int32_t Index);
  std::string GetEffectName();
  std::string GetProductString();
  // False when the plugin does not supply them; Properties is zeroed first.
  bool GetParameterProperties(int32_t Index, VST::VstParameterProperties& Properties);
  void SetSampleRate(int32_t Rate);
  void SetBlockSize(int32_t Frames);
  void SetTempo(int32_t NewTempo, int32_t NewFraction);
  void MainsChanged(bool On);
  void SetBypass(bool On);
  VST::VstIntPtr CanDo(const char* Text);
  VST::VstIntPtr Identify();
  void Idle() override;
  // The bank chunk (Preset false) or program chunk; Size 0 and nil when none.
  void GetChunk(bool Preset, int32_t& Size, void*& Data);
  void SetChunk(const void* Data, int32_t Size, bool Preset);
  void ProcessEvents(VST::VstEvents* Events);

  void QueueMIDIEvent(const TEngineMIDIEvent& Event);
  // Every queued event, on the first frame of the next block.
  void FlushMIDIEvents() override;
  // The queued events due before frame Start + Length of a block, for the
  // Length frames from Start that the plugin processes next: each at its
  // offset from Start, held within those frames; the others stay queued.
  // Last takes them all (one timed at or past the block's end plays on the
  // block's last frame): a plugin never gets an event outside the frames it
  // processes.
  void FlushMIDIEvents(int32_t Start, int32_t Length, bool Last);
  void AllNotesOff();

  // The program's own state layout. LoadState reads exactly the layout's bytes
  // (a damaged or foreign state included) and is false when they are not all there.
  void SaveState(TQuvaStream* Stream) override;
  bool LoadState(TQuvaStream* Stream) override;
  void SetChunkFromStream(TQuvaStream* Stream);
  void SaveChunkToStream(TQuvaStream* Stream);
  void SaveFXB(TQuvaStream* Stream);

  bool UsesProgramChunks() const { return Effect != nullptr && (Effect->flags & VST::effFlagsProgramChunks) != 0; }
  bool CanReplace() const { return Effect != nullptr && (Effect->flags & VST::effFlagsCanReplacing) != 0; }

  // The plugin slot's interface (EnginePluginHost.h).
  uint8_t StateKind() const override;
  int32_t GetUniqueID() override;
  std::string GetDisplayName() override;
  void GetParameterTable(std::vector<TEnginePluginParameter>& Table) override;
  bool IsInstrumentPlugin() const override { return IsSynth; }
  bool TakesMIDI() const override { return ReceivesMIDI || IsSynth; }
  int64_t GetLatency() const override;
  bool Configure(const TEnginePluginSettings& From, const TEnginePluginSettings& To) override;
  void ChangeSampleRate(int32_t Rate) override;
  void Reset() override { AllNotesOff(); }
  void SendMIDIEvent(const TEngineMIDIEvent& Event) override { QueueMIDIEvent(Event); }
  bool ProcessBlock(TEnginePlugin& Slot, const TEnginePluginBlock& Block) override;
  bool TakesRawState() const override { return true; }
  void SetRawState(const uint8_t* Data, int32_t Size) override;

  VST::TPluginEntry Entry = nullptr;
  std::string FileName;
  std::string Directory;
  bool NeedsIdle = false;
  bool Opened = false;
  int32_t NumInputs = -1;
  int32_t NumOutputs = -1;
  int32_t NumPrograms = -1;
  int32_t NumParams = -1;
  int32_t PluginVersion = -1;
  int32_t InitialDelay = -1;
  int32_t CurrentProgram = 0;
  bool ReceivesMIDI = false;
  std::string UniqueIDText;
  int32_t VSTVersion = -1;
  int32_t Category = 0;
  uint16_t Flags = 0;
  TEngineVSTMIDIEventList MIDIQueue;
  void* LibraryHandle = nullptr;
  bool IsSynth = false;
  int32_t ParameterCount = 0;
  std::vector<TEngineVSTParameter> Parameters;
  VST::VstTimeInfo TimeInfo{};
  VST::AEffect* Effect = nullptr;
  bool Loading = false;
  int32_t Tempo = 125;
  int32_t TempoFraction = 0;
  int32_t SampleRate = 44100;
  int32_t BlockSize = 512;
  int32_t HostInputLatency = 0;
  int32_t HostOutputLatency = 0;
  TEngineVSTProgramNames ProgramNames;
  std::vector<VST::VstMidiEvent> EventCopies;
  std::vector<uint8_t> EventsBlock;

private:
  std::string ReadText(int32_t Opcode, int32_t Index, size_t BufferSize, bool OnlyWhenAnswered);
  void EnsureEventBuffers(int32_t Count);
  void ConnectPins();
  void ReadProgramNames();
  void ReadParameters();
  void FillTimeInfo(const TEnginePlugin& Slot, int32_t Rate);
  // Runs the plugin over the block in sub-blocks of at most 512 frames.
  void ProcessSubBlocks(TEnginePlugin& Slot, const TEnginePluginBlock& Block);
};

namespace EngineVST {

// The vendor text answered to plugins.
inline constexpr const char* VendorString = "OMBRIVASTER TEAM";
inline constexpr const char* ProductString = "OMBRIVASTER";

// The VST audioMasterCallback of every plugin this program opens.
VST::VstIntPtr HostCallback(VST::AEffect* Effect, VST::VstInt32 Opcode, VST::VstInt32 Index, VST::VstIntPtr Value,
                            void* Ptr, float Opt);

void InitializeHost();
void DeinitializeHost();

// The live host objects (tests read the count).
int32_t InstanceCount();

// Steps over a stored state in the own layout without a plugin to hand it to;
// false where TEngineVST::LoadState would be.
bool SkipState(TQuvaStream& Stream);

} // namespace EngineVST
