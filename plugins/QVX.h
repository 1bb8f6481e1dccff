// The program's own plugin interface: one flat record that a plugin allocates and
// fills with its state pointer, its latency and the addresses of its routines.
// The host calls the routines through the record; every routine takes the record
// itself first. Built-in plugins and plugin libraries (a native .so exporting
// `QVXCreateInstance`) implement the same record.
//
// This is the native 64-bit form of the record: the fields keep their order,
// pointers are 8 bytes and the routines use the platform's normal calling
// convention.
#pragma once
#include <cstdint>

struct TQVXInstance;

// One MIDI event crossing the interface, either way.
struct TQVXEvent {
  int32_t Time = 0;      // frame offset within the block being processed
  uint8_t Status = 0;    // MIDI status byte
  uint8_t Data1 = 0;
  uint8_t Data2 = 0;
  uint8_t Data3 = 0;
  uint8_t* SysExData = nullptr; // system-exclusive bytes, nil when none
  int32_t SysExLength = 0;
};

// Capability bits returned by GetFlags.
enum : int32_t {
  QVXFlagEffect = 1,
  QVXFlagInstrument = 2,
  QVXFlagNeedsInput = 4,
  QVXFlagWantsIdle = 8,
  QVXFlagReceivesMIDI = 16,
};

struct TQVXInstance {
  void* Data = nullptr;     // the plugin's private state; the host never reads it
  int32_t Reserved = 0;     // 0
  int32_t HostData = 0;     // for the host; written 0 right after creation
  int64_t Latency = 0;      // processing delay in frames, 32.32 fixed point

  void (*Destroy)(TQVXInstance* Self) = nullptr; // frees the state and the record
  int32_t (*Init)(TQVXInstance* Self) = nullptr; // 0 means failure
  void (*Reset)(TQVXInstance* Self) = nullptr;
  // Texts use the two-call protocol: a nil buffer asks for the length; then
  // exactly Length bytes are copied when 0 < Length <= the text's length.
  void (*GetVendor)(TQVXInstance* Self, char* Buffer, int32_t* Length) = nullptr;
  void (*GetName)(TQVXInstance* Self, char* Buffer, int32_t* Length) = nullptr;
  int32_t (*GetVersion)(TQVXInstance* Self) = nullptr;
  int32_t (*GetUniqueID)(TQVXInstance* Self) = nullptr; // first character in the lowest byte
  int32_t (*GetFlags)(TQVXInstance* Self) = nullptr;
  int32_t (*GetNumParameters)(TQVXInstance* Self) = nullptr;
  void (*GetParameterName)(TQVXInstance* Self, int32_t Index, char* Buffer, int32_t* Length) = nullptr;
  void (*GetParameterLabel)(TQVXInstance* Self, int32_t Index, char* Buffer, int32_t* Length) = nullptr;
  void (*GetParameterRange)(TQVXInstance* Self, int32_t Index, int32_t* Minimum, int32_t* Maximum) = nullptr;
  void (*GetParameterDisplay)(TQVXInstance* Self, int32_t Index, char* Buffer, int32_t* Length) = nullptr;
  void (*GetParameter)(TQVXInstance* Self, int32_t Index, float* Value) = nullptr;
  void (*SetParameter)(TQVXInstance* Self, int32_t Index, float Value) = nullptr;
  // Chunks: a nil buffer asks for the state block's size; with a buffer the
  // block is copied or loaded when 0 < Length <= that size.
  void (*GetChunk)(TQVXInstance* Self, void* Buffer, int32_t* Length) = nullptr;
  void (*SetChunk)(TQVXInstance* Self, void* Buffer, int32_t* Length) = nullptr;
  void (*SetTempo)(TQVXInstance* Self, int32_t Tempo, int32_t Fraction) = nullptr; // fraction in 1/65536
  void (*SetSampleRate)(TQVXInstance* Self, int32_t Rate) = nullptr;
  void (*SetBufferSize)(TQVXInstance* Self, int32_t Frames, int32_t Channels) = nullptr;
  void (*Idle)(TQVXInstance* Self) = nullptr;
  // Outputs are replaced, not accumulated.
  void (*Process)(TQVXInstance* Self, float** Inputs, float** Outputs, int32_t Frames, int32_t Channels) = nullptr;
  void (*ProcessEvent)(TQVXInstance* Self, TQVXEvent* Event) = nullptr;
  // Filled in by the host before Init: the plugin hands MIDI to the host through it.
  void (*HostEvent)(TQVXInstance* Self, TQVXEvent* Event) = nullptr;
};

// The one export of a plugin library, and the form of a built-in create function.
using TQVXCreateFunction = TQVXInstance* (*)();

// A four-character code as the interface stores it: the first character in the lowest byte.
constexpr int32_t QVXFourCC(const char (&Code)[5]) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(Code[0])) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(Code[1])) << 8) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(Code[2])) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(Code[3])) << 24));
}
static_assert(QVXFourCC("DELA") == 1095517508, "DELA");
