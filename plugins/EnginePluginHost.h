// What a plugin slot asks of the host of its loaded plugin, whatever the plugin's kind: the one interface that the VST host and the QVX host implement.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/QuvaClass.h"

class TEnginePlugin;
class TEngineMIDIEvent;
class TQuvaStream;

// Receives a MIDI event that the plugin sent. The event belongs to the caller
// and lives only for the call: the handler copies what it keeps.
using TEnginePluginHostMIDIHandler = void (*)(void* Context, TEngineMIDIEvent* Event);

struct TEnginePluginParameter {
  std::string Name;  // at most 255 characters
  std::string Label; // at most 255 characters
  int32_t Minimum = 0;
  int32_t Maximum = 0;
};

// The values a slot passes to its plugin (tempo in beats per minute, the
// fraction in 1/65536).
struct TEnginePluginSettings {
  int32_t SampleRate = 0;
  int32_t BlockSize = 0;
  int32_t Tempo = 0;
  int32_t TempoFraction = 0;
  int32_t Channels = 0;

  bool operator==(const TEnginePluginSettings&) const = default;
};

// One block for the plugin: Inputs and Outputs are arrays of Channels buffers
// of at least Frames samples; InputCount is the number of links feeding the
// owning operator.
struct TEnginePluginBlock {
  float* const* Inputs = nullptr;
  float* const* Outputs = nullptr;
  int32_t Frames = 0;
  int32_t Channels = 0;
  int32_t Rate = 0;
  int32_t InputCount = 0;
};

// A slot holds a host only while its plugin is loaded (a VST plugin open), so
// the slot calls these only on a loaded host.
class TEnginePluginHost : public TQuvaClass {
public:
  // The first byte of the plugin's stored state (the slot's StateKind values).
  virtual uint8_t StateKind() const = 0;

  // What the slot keeps of the plugin once it has loaded. An empty display
  // name makes the slot fall back to the file name.
  virtual int32_t GetUniqueID() = 0;
  virtual std::string GetDisplayName() = 0;
  virtual void GetParameterTable(std::vector<TEnginePluginParameter>& Table) = 0;
  virtual bool IsInstrumentPlugin() const = 0;
  // True for an instrument or a plugin that receives MIDI.
  virtual bool TakesMIDI() const = 0;
  // The plugin's processing delay in frames, 32.32 fixed point.
  virtual int64_t GetLatency() const = 0;

  // Passes to the plugin what differs between From (what it was told last)
  // and To; true when its delay may have changed and is to be read again.
  virtual bool Configure(const TEnginePluginSettings& From, const TEnginePluginSettings& To) = 0;
  // A new sample rate outside the audio path.
  virtual void ChangeSampleRate(int32_t Rate) = 0;
  // Before playback starts, ahead of the slot's Configure: the plugin drops
  // its sounding notes and audio state.
  virtual void Reset() = 0;

  // One event for the plugin; FlushMIDIEvents hands over what a host queues.
  virtual void SendMIDIEvent(const TEngineMIDIEvent& Event) = 0;
  virtual void FlushMIDIEvents() {}
  virtual float GetParameter(int32_t Index) = 0;
  virtual void SetParameter(int32_t Index, float Value) = 0;
  virtual void Idle() = 0;

  // Processes one block that the slot has configured; false when the plugin
  // was not run and the outputs were silenced instead.
  virtual bool ProcessBlock(TEnginePlugin& Slot, const TEnginePluginBlock& Block) = 0;

  // The stored state's payload (after its kind byte). LoadState reads exactly
  // the payload's bytes and is false when they are not all there.
  virtual void SaveState(TQuvaStream* Stream) = 0;
  virtual bool LoadState(TQuvaStream* Stream) = 0;
  // Raw states found in other trackers' files: a bank chunk marked "NvEf" or
  // a list of float32 parameter values. Plugins that take none ignore them.
  virtual bool TakesRawState() const { return false; }
  virtual void SetRawState(const uint8_t* /*Data*/, int32_t /*Size*/) {}

  TEnginePluginHostMIDIHandler OnMIDIEvent = nullptr;
  void* OnMIDIEventContext = nullptr;
};
