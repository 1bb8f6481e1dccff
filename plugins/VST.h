// The VST 2.x binary interface as this host uses it, declared in its native 64-bit form (pointer-sized integers are 64 bits).
#pragma once
#include <cstddef>
#include <cstdint>

namespace VST {

using VstInt16 = int16_t;
using VstInt32 = int32_t;
using VstIntPtr = int64_t;

// Lays out the records, opcodes and function types through which host and plugin talk across a
// binary boundary. The library's entry takes the host's callback and returns an AEffect; the host
// then drives the plugin through that record's pointers, with the dispatcher carrying the requests
// that have no pointer of their own. The plugin calls back with opcodes from a separate number
// space. Both sides read the same memory, so field order, widths and padding are fixed, and the
// static_asserts stop a build in which a checked size or offset moved.
struct AEffect;

using TAudioMasterCallback = VstIntPtr (*)(AEffect* Effect, VstInt32 Opcode, VstInt32 Index, VstIntPtr Value,
                                           void* Ptr, float Opt);
using TDispatcherProc = VstIntPtr (*)(AEffect* Effect, VstInt32 Opcode, VstInt32 Index, VstIntPtr Value, void* Ptr,
                                      float Opt);
using TProcessProc = void (*)(AEffect* Effect, float** Inputs, float** Outputs, VstInt32 SampleFrames);
using TProcessDoubleProc = void (*)(AEffect* Effect, double** Inputs, double** Outputs, VstInt32 SampleFrames);
using TSetParameterProc = void (*)(AEffect* Effect, VstInt32 Index, float Value);
using TGetParameterProc = float (*)(AEffect* Effect, VstInt32 Index);
// The library's entry ("VSTPluginMain", or "main" in older libraries).
using TPluginEntry = AEffect* (*)(TAudioMasterCallback Host);

// 'VstP' read as a big-endian number.
constexpr VstInt32 EffectMagic = 0x56737450;

// The plugin's record; the host reads it and calls through it.
struct AEffect {
  VstInt32 magic;
  TDispatcherProc dispatcher;
  TProcessProc process; // accumulating
  TSetParameterProc setParameter;
  TGetParameterProc getParameter;
  VstInt32 numPrograms;
  VstInt32 numParams;
  VstInt32 numInputs;
  VstInt32 numOutputs;
  VstInt32 flags;
  VstIntPtr resvd1;
  VstIntPtr resvd2;
  VstInt32 initialDelay;
  VstInt32 realQualities;
  VstInt32 offQualities;
  float ioRatio;
  void* object;
  void* user;
  VstInt32 uniqueID;
  VstInt32 version;
  TProcessProc processReplacing;
  TProcessDoubleProc processDoubleReplacing;
  char future[56];
};
// Four bytes of padding follow magic and again flags, since pointers and VstIntPtr align to 8:
// dispatcher sits at 8, resvd1 at 64, uniqueID at 112, and future fills 136 to 192.
static_assert(sizeof(AEffect) == 192 && offsetof(AEffect, uniqueID) == 112 && offsetof(AEffect, processReplacing) == 120);

// AEffect.flags
constexpr VstInt32 effFlagsHasEditor = 1 << 0;
constexpr VstInt32 effFlagsHasClip = 1 << 1;
constexpr VstInt32 effFlagsHasVu = 1 << 2;
constexpr VstInt32 effFlagsCanMono = 1 << 3;
constexpr VstInt32 effFlagsCanReplacing = 1 << 4;
// State travels as one opaque block through effGetChunk and effSetChunk instead of as single
// parameter values.
constexpr VstInt32 effFlagsProgramChunks = 1 << 5;
constexpr VstInt32 effFlagsIsSynth = 1 << 8;
constexpr VstInt32 effFlagsNoSoundInStop = 1 << 9;

// Dispatcher opcodes the host sends.
enum : VstInt32 {
  effOpen = 0,
  // The plugin frees itself here, its AEffect included, so the record must not be touched
  // afterwards.
  effClose = 1,
  effSetProgram = 2,
  effGetProgram = 3,
  // The text opcodes write into Ptr without being told its size, so the caller supplies a buffer
  // with room to spare.
  effGetProgramName = 5,
  effGetParamLabel = 6,
  effGetParamDisplay = 7,
  effGetParamName = 8,
  effSetSampleRate = 10,
  effSetBlockSize = 11,
  effMainsChanged = 12,
  effIdentify = 22,
  // Index 0 asks for the bank, 1 for the current program. The plugin stores the address of its own
  // memory through Ptr and returns the byte count; the host must not free that memory.
  effGetChunk = 23,
  effSetChunk = 24,
  // Sent before the process call for the same frames; each deltaFrames counts from that call's
  // first frame.
  effProcessEvents = 25,
  effConnectInput = 31,
  effConnectOutput = 32,
  effGetInputProperties = 33,
  effGetOutputProperties = 34,
  effGetPlugCategory = 35,
  effSetSpeakerArrangement = 42,
  effSetBypass = 44,
  effGetEffectName = 45,
  effGetVendorString = 47,
  effGetProductString = 48,
  effCanDo = 51,
  effIdle = 53,
  effGetParameterProperties = 56,
  effGetVstVersion = 58,
};

// Host callback opcodes the host answers.
enum : VstInt32 {
  audioMasterAutomate = 0,
  audioMasterVersion = 1,
  audioMasterCurrentId = 2,
  audioMasterIdle = 3,
  audioMasterPinConnected = 4,
  audioMasterWantMidi = 6,
  // The answer is the address of a VstTimeInfo cast to VstIntPtr, so that record must outlive the
  // callback.
  audioMasterGetTime = 7,
  audioMasterProcessEvents = 8,
  audioMasterTempoAt = 10,
  audioMasterNeedIdle = 14,
  audioMasterGetSampleRate = 16,
  audioMasterGetBlockSize = 17,
  audioMasterGetInputLatency = 18,
  audioMasterGetOutputLatency = 19,
  audioMasterWillReplaceOrAccumulate = 22,
  audioMasterGetVendorString = 32,
  audioMasterGetProductString = 33,
  audioMasterCanDo = 37,
  audioMasterGetLanguage = 38,
  audioMasterGetDirectory = 41,
  audioMasterLastOpcode = 77,
};

// The longest vendor or product text a plugin's buffer takes, terminator included.
constexpr size_t MaxVendorStringLength = 64;

// Event types.
constexpr VstInt32 kVstMidiType = 1;
constexpr VstInt32 kVstSysExType = 6;

// The common head of the event kinds: a reader checks type first and only then casts to
// VstMidiEvent or VstMidiSysexEvent, whose first four fields match these.
struct VstEvent {
  VstInt32 type;
  VstInt32 byteSize; // bytes after these two fields
  VstInt32 deltaFrames;
  VstInt32 flags;
  char data[16];
};
static_assert(sizeof(VstEvent) == 32);

struct VstMidiEvent {
  VstInt32 type;
  VstInt32 byteSize;
  VstInt32 deltaFrames;
  VstInt32 flags;
  VstInt32 noteLength;
  VstInt32 noteOffset;
  char midiData[4];
  char detune;
  char noteOffVelocity;
  char reserved1;
  char reserved2;
};
static_assert(sizeof(VstMidiEvent) == 32);

// The message is not inline: sysexDump points at dumpBytes bytes, so copying this record alone
// does not keep the message.
struct VstMidiSysexEvent {
  VstInt32 type;
  VstInt32 byteSize;
  VstInt32 deltaFrames;
  VstInt32 flags;
  VstInt32 dumpBytes;
  VstIntPtr resvd1;
  char* sysexDump;
  VstIntPtr resvd2;
};
static_assert(sizeof(VstMidiSysexEvent) == 48 && offsetof(VstMidiSysexEvent, sysexDump) == 32);

// A block of events: the count, a reserved word and one pointer per event
// (the record is declared with two; the block is allocated as long as needed).
struct VstEvents {
  VstInt32 numEvents;
  VstIntPtr reserved;
  VstEvent* events[2];
};
// A block for N events takes this plus 8·N bytes: 3 events need 16 + 24 = 40, more than
// sizeof(VstEvents), which is 32.
constexpr size_t VstEventsHeaderSize = offsetof(VstEvents, events);
static_assert(VstEventsHeaderSize == 16);

// ppqPos, tempo, nanoSeconds and the time signature count only when their valid bit is set in
// flags.
struct VstTimeInfo {
  double samplePos;
  double sampleRate;
  double nanoSeconds;
  double ppqPos;
  double tempo;
  double barStartPos;
  double cycleStartPos;
  double cycleEndPos;
  VstInt32 timeSigNumerator;
  VstInt32 timeSigDenominator;
  VstInt32 smpteOffset;
  VstInt32 smpteFrameRate;
  VstInt32 samplesToNextClock;
  VstInt32 flags;
};
static_assert(sizeof(VstTimeInfo) == 88);

// VstTimeInfo.flags
constexpr VstInt32 kVstTransportChanged = 1 << 0;
constexpr VstInt32 kVstTransportPlaying = 1 << 1;
constexpr VstInt32 kVstNanosValid = 1 << 8;
constexpr VstInt32 kVstPpqPosValid = 1 << 9;
constexpr VstInt32 kVstTempoValid = 1 << 10;
constexpr VstInt32 kVstTimeSigValid = 1 << 13;
// A value for smpteFrameRate, not a bit of flags, although it equals kVstTransportChanged.
constexpr VstInt32 kVstSmpte25fps = 1;

struct VstSpeakerProperties {
  float azimuth;
  float elevation;
  float radius;
  float reserved;
  char name[64];
  VstInt32 type;
  char future[28];
};
static_assert(sizeof(VstSpeakerProperties) == 112);

struct VstSpeakerArrangement {
  VstInt32 type;
  VstInt32 numChannels;
  VstSpeakerProperties speakers[8];
};
static_assert(sizeof(VstSpeakerArrangement) == 904);

struct VstPinProperties {
  char label[64];
  VstInt32 flags;
  VstInt32 arrangementType;
  char shortLabel[8];
  char future[48];
};
static_assert(sizeof(VstPinProperties) == 128);

struct VstParameterProperties {
  float stepFloat;
  float smallStepFloat;
  float largeStepFloat;
  char label[64];
  VstInt32 flags;
  VstInt32 minInteger;
  VstInt32 maxInteger;
  VstInt32 stepInteger;
  VstInt32 largeStepInteger;
  char shortLabel[8];
  VstInt16 displayIndex;
  VstInt16 category;
  VstInt16 numParametersInCategory;
  VstInt16 reserved;
  char categoryLabel[24];
  char future[16];
};
static_assert(sizeof(VstParameterProperties) == 152);

} // namespace VST
