// MIDI output devices over the platform's MIDI output layer.
#include "playback/output/EngineMIDIOutput.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/EngineStartup.h"
#include "foundation/EngineUtils.h"
#include "song/EngineMIDIEvent.h"

namespace EngineMIDIOutput {

// Keeps the list of output device names and drives one device through a platform handle.
// SelectDevice picks an index while the output is closed, Open obtains the handle, the send
// methods pass messages to it and Close drops it. A long message is copied to a heap block that
// travels with its header: SendLongMessage frees it on failure, DoneCallback once the device is
// done with it. SelectDevice checks against DeviceNames, so Initialize must have filled the list
// first.
std::vector<std::string> DeviceNames;

namespace {
std::atomic<int32_t> InFlight{0};
}

int32_t GetDeviceCount() { return int32_t(DeviceNames.size()); }

void Initialize() {
  EngineUtils::Log("Initializing MIDI output devices...");
  Platform::TMIDIOutputSystem& System = Platform::GetMIDIOutputSystem();
  const int32_t Count = std::max(System.GetDeviceCount(), 0);
  // One entry per index is made up front, so a name that cannot be read does not shift the devices
  // after it.
  DeviceNames.assign(size_t(Count), std::string());
  for (int32_t I = 0; I < Count; ++I) {
    std::string Name;
    if (System.GetDeviceName(I, Name) != Platform::MIDIOutOK) continue;
    // Cuts at the first NUL; without one, find returns npos, the largest size, and the length
    // limit decides.
    Name = Name.substr(0, std::min(Name.find('\0'), Platform::MIDIOutNameLength));
    DeviceNames[size_t(I)] = Name;
  }
}

void Finalize() {
  EngineUtils::Log("Deinitializing MIDI output devices...");
  DeviceNames.clear();
}

// Asks for at least one byte, because calloc may return null for size zero, which would look like
// exhausted memory.
uint8_t* AllocLongMessage(size_t Bytes) { return static_cast<uint8_t*>(std::calloc(std::max<size_t>(Bytes, 1), 1)); }

void FreeLongMessage(uint8_t* Block) { std::free(Block); }

int32_t LongMessagesInFlight() { return InFlight.load(std::memory_order_acquire); }

// The start-up table has this unit's place; the unit fills it when it is linked
// into the program.
const bool UnitInstalled = [] {
  EngineStartup::MIDIOutputUnit = {&Initialize, &Finalize};
  return true;
}();

} // namespace EngineMIDIOutput

namespace {

// A long message in flight: its header and its bytes, freed together once
// the device is done with them.
struct TLongMessage {
  Platform::TMIDIOutputHeader Header;
  uint8_t* Data = nullptr;
  // The count follows the object's lifetime, so whichever path destroys the message also lowers
  // it.
  TLongMessage() { EngineMIDIOutput::InFlight.fetch_add(1, std::memory_order_acq_rel); }
  ~TLongMessage() {
    EngineMIDIOutput::FreeLongMessage(Data);
    EngineMIDIOutput::InFlight.fetch_sub(1, std::memory_order_acq_rel);
  }
};

} // namespace

TEngineMIDIOutput::TEngineMIDIOutput() = default;

TEngineMIDIOutput::~TEngineMIDIOutput() {
  // Inside a destructor the virtual call runs this class's Close, not an override.
  if (!Closed) Close();
}

void TEngineMIDIOutput::SendEvent(const TEngineMIDIEvent& Event) {
  if (Closed) return;
  if (Event.SysExData != nullptr && Event.SysExLength > 0)
    SendLongMessage(Event.SysExData.get(), Event.SysExLength);
  else
    SendShortMessage(Event.Status, Event.Data1, Event.Data2);
}

void TEngineMIDIOutput::SendShortMessage(uint8_t Status, uint8_t Data1, uint8_t Data2) {
  if (Status == 0 || Closed || !Handle) return;
  // Status goes in the low byte: 0x90, 0x3C, 0x64 are sent as 0x643C90.
  Handle->SendShort(uint32_t(Status) | uint32_t(Data1) << 8 | uint32_t(Data2) << 16);
}

int32_t TEngineMIDIOutput::SendLongMessage(const uint8_t* Data, int32_t Length) {
  if (Closed || !Handle) return Platform::MIDIOutInvalidHandle;
  if (Data == nullptr || Length <= 0 || Length > 65535) return Platform::MIDIOutInvalidParameter;
  auto Message = std::make_unique<TLongMessage>();
  Message->Data = EngineMIDIOutput::AllocLongMessage(size_t(Length));
  if (Message->Data == nullptr) return Platform::MIDIOutNoMemory;
  std::memcpy(Message->Data, Data, size_t(Length));
  Message->Header.Data = Message->Data;
  Message->Header.Length = uint32_t(Length);
  // Leads DoneCallback from the header back to the message that contains it.
  Message->Header.User = Message.get();
  // A message that cannot be prepared is freed here.
  if (const int32_t Result = Handle->Prepare(Message->Header); Result != Platform::MIDIOutOK) return Result;
  // From here the device owns the message until it reports it done (which
  // may happen before SendLong returns).
  TLongMessage* Sent = Message.release();
  // After success DoneCallback may already have freed Sent, so that path looks only at the result
  // code.
  const int32_t Result = Handle->SendLong(Sent->Header);
  if (Result != Platform::MIDIOutOK) {
    Handle->Unprepare(Sent->Header);
    std::unique_ptr<TLongMessage> Reclaimed(Sent);
  }
  return Result;
}

// Runs on the thread that called the device, after the system call.
void TEngineMIDIOutput::DoneCallback(void* Context, Platform::TMIDIOutputHeader* Header) {
  auto* Self = static_cast<TEngineMIDIOutput*>(Context);
  if (Header == nullptr || Header->User == nullptr) return;
  // Unprepare must precede the free, since the header lives inside the message.
  if (Self != nullptr && Self->Handle) Self->Handle->Unprepare(*Header);
  std::unique_ptr<TLongMessage> Finished(static_cast<TLongMessage*>(Header->User));
}

bool TEngineMIDIOutput::Open() {
  if (!Closed) Close();
  std::unique_ptr<Platform::TMIDIOutputDevice> Opened;
  const int32_t Result = Platform::GetMIDIOutputSystem().Open(Device, &DoneCallback, this, Opened);
  if (Result != Platform::MIDIOutOK || !Opened) return false;
  Handle = std::move(Opened);
  Closed = false;
  return true;
}

bool TEngineMIDIOutput::Close() {
  bool Result = false;
  if (Handle) {
    // Handle stays set during the device's Close, so a DoneCallback run meanwhile can still
    // unprepare through it.
    Result = !Closed && Handle->Close() == Platform::MIDIOutOK;
    Handle.reset();
  }
  Closed = true;
  return Result;
}

// Only records the index for the next Open. With three devices listed, -1 to 2 are accepted.
bool TEngineMIDIOutput::SelectDevice(int32_t Index) {
  const int32_t Count = EngineMIDIOutput::GetDeviceCount();
  if (!Closed || Count == 0) return false;
  if (Index != -1 && (Index < 0 || Index >= Count)) return false;
  Device = Index;
  return true;
}
