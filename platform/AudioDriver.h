// Low-latency audio drivers: a driver interface of our own (double buffer,
// buffer switch callbacks, sample position), and the list of installed drivers.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

// Results of the driver operations. Init answers 1 on success instead.
constexpr int32_t AudioOK = 0;
constexpr int32_t AudioNotPresent = -1000;
constexpr int32_t AudioHardwareFault = -999;
constexpr int32_t AudioInvalidParameter = -998;
constexpr int32_t AudioInvalidMode = -997;
constexpr int32_t AudioNotAdvancing = -996;
constexpr int32_t AudioNoClock = -995;
constexpr int32_t AudioNoMemory = -994;

// Sample formats of a driver channel. MSB types are big-endian; the Int32xxNN
// types hold an NN-bit value sign-extended in a 32-bit container.
enum TAudioSampleType : int32_t {
  astInt16MSB = 0,
  astInt24MSB = 1,
  astInt32MSB = 2,
  astFloat32MSB = 3,
  astFloat64MSB = 4,
  astInt32MSB16 = 8,
  astInt32MSB18 = 9,
  astInt32MSB20 = 10,
  astInt32MSB24 = 11,
  astInt16LSB = 16,
  astInt24LSB = 17,
  astInt32LSB = 18,
  astFloat32LSB = 19,
  astFloat64LSB = 20,
  astInt32LSB16 = 24,
  astInt32LSB18 = 25,
  astInt32LSB20 = 26,
  astInt32LSB24 = 27,
};

// Bytes one sample of the type takes; 0 for a type this layer does not know.
int32_t AudioSampleBytes(int32_t SampleType);

// Flags of TAudioTime.
constexpr uint32_t atfSystemTimeValid = 1;
constexpr uint32_t atfSamplePositionValid = 2;
constexpr uint32_t atfSampleRateValid = 4;

// Time information handed over with a buffer switch.
struct TAudioTime {
  uint32_t Flags = 0;
  int64_t SamplePosition = 0; // device frame at which the named half starts to play
  int64_t SystemTime = 0;     // nanoseconds of the steady clock
  double SampleRate = 0.0;
};

// One channel of the double buffer: the driver fills Buffers at CreateBuffers.
struct TAudioBufferInfo {
  int32_t IsInput = 0;
  int32_t Channel = 0;
  void* Buffers[2] = {nullptr, nullptr};
};

struct TAudioChannelInfo {
  int32_t Channel = 0;  // set by the caller
  int32_t IsInput = 0;  // set by the caller
  int32_t IsActive = 0;
  int32_t ChannelGroup = 0;
  int32_t SampleType = 0;
  char Name[32] = {};
};

struct TAudioClockSource {
  int32_t Index = 0;
  int32_t AssociatedChannel = -1;
  int32_t AssociatedGroup = -1;
  int32_t IsCurrentSource = 0;
  char Name[32] = {};
};

// Selectors of TAudioCallbacks::Message.
enum TAudioMessage : int32_t {
  amSelectorSupported = 1,
  amEngineVersion = 2,
  amResetRequest = 3,
  amBufferSizeChange = 4,
  amResyncRequest = 5,
  amLatenciesChanged = 6,
  amSupportsTimeInfo = 7,
  amSupportsTimeCode = 8,
};

// The host's routines, called by the driver on its own threads. They carry no
// context: a host reaches its state through a global of its own.
struct TAudioCallbacks {
  // Half Index is free for the host to fill; the other one is being played.
  void (*BufferSwitch)(int32_t Index, int32_t DirectProcess) = nullptr;
  void (*SampleRateDidChange)(double Rate) = nullptr;
  intptr_t (*Message)(int32_t Selector, int32_t Value, void* Message, double* Option) = nullptr;
  // As BufferSwitch, with the time information of the switch; drivers use it
  // when the host answers amSupportsTimeInfo with 1.
  TAudioTime* (*BufferSwitchTimeInfo)(TAudioTime* Time, int32_t Index, int32_t DirectProcess) = nullptr;
};

// A driver. Operations answer AudioOK on success unless noted.
class TAudioDriver {
public:
  virtual ~TAudioDriver() = default;
  virtual int32_t Init(void* SystemHandle) = 0; // 1 on success
  virtual void GetDriverName(char* Name) = 0;   // at most 32 characters and a zero
  virtual int32_t GetDriverVersion() = 0;
  virtual void GetErrorMessage(char* Text) = 0; // at most 124 characters and a zero
  virtual int32_t Start() = 0;
  virtual int32_t Stop() = 0;
  virtual int32_t GetChannels(int32_t& Inputs, int32_t& Outputs) = 0;
  virtual int32_t GetLatencies(int32_t& Input, int32_t& Output) = 0;
  virtual int32_t GetBufferSize(int32_t& Minimum, int32_t& Maximum, int32_t& Preferred, int32_t& Granularity) = 0;
  virtual int32_t CanSampleRate(double Rate) = 0;
  virtual int32_t GetSampleRate(double& Rate) = 0;
  virtual int32_t SetSampleRate(double Rate) = 0;
  virtual int32_t GetClockSources(TAudioClockSource* Sources, int32_t& Count) = 0; // Count: room in, used out
  virtual int32_t SetClockSource(int32_t Reference) = 0;
  virtual int32_t GetSamplePosition(int64_t& Position, int64_t& TimeStamp) = 0;
  virtual int32_t GetChannelInfo(TAudioChannelInfo& Info) = 0;
  virtual int32_t CreateBuffers(TAudioBufferInfo* Infos, int32_t Channels, int32_t BufferSize,
                                const TAudioCallbacks* Callbacks) = 0;
  virtual int32_t DisposeBuffers() = 0;
  virtual int32_t ControlPanel() = 0;
  virtual int32_t Future(int32_t Selector, void* Option) = 0;
  virtual int32_t OutputReady() = 0;

protected:
  // Text into a fixed field of Room characters, cut to fit and ended by a zero.
  static void CopyText(char* Destination, const std::string& Text, size_t Room);
  // The answer of a driver whose one clock source is Name.
  static int32_t OneClockSource(TAudioClockSource* Sources, int32_t& Count, const char* Name);
};

// The list of installed drivers, in place of the system's registry. The JACK
// driver is always installed; tests install fakes of their own.
struct TAudioDriverEntry {
  std::string ClassID; // GUID text, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
  std::string Name;
  std::string Path;    // where the driver comes from (informative)
  std::function<std::unique_ptr<TAudioDriver>()> Create;
};

extern const char* const JackAudioDriverClassID;

std::vector<TAudioDriverEntry> ListAudioDrivers();
// Adds an entry at the end, replacing one with the same class.
void InstallAudioDriver(TAudioDriverEntry Entry);
void UninstallAudioDriver(const std::string& ClassID);
// A new driver object of the class (compared without regard to case), or none.
std::unique_ptr<TAudioDriver> CreateAudioDriver(const std::string& ClassID);

// The JACK driver: a client with two output ports on the server named by
// JACK_DEFAULT_SERVER (or the default one); it never starts a server.
std::unique_ptr<TAudioDriver> NewJackAudioDriver();

} // namespace Platform
