// The test devices of the MIDI output layer.
#include "platform/FakeMIDIOutput.h"

#include <algorithm>

namespace Platform {

// A device and its system point at each other. The device enters itself in Devices, and whichever
// is destroyed first clears the link, so the two can go in either order.
class TFakeMIDIOutputDevice : public TMIDIOutputDevice {
public:
  TFakeMIDIOutputDevice(TFakeMIDIOutputSystem& ASystem, int32_t AIndex, TMIDIOutputDone ADone, void* AContext)
      : System(&ASystem), Index(AIndex), Done(ADone), Context(AContext) {
    System->Devices.push_back(this);
    ++System->OpenDevices;
  }
  ~TFakeMIDIOutputDevice() override {
    // Closing first takes this device's messages out of InFlight, which would otherwise keep a
    // pointer to a destroyed device.
    Close();
    if (System != nullptr) std::erase(System->Devices, this);
  }

  int32_t SendShort(uint32_t Message) override {
    if (!IsOpen) return MIDIOutInvalidHandle;
    if (System->FailShort) return MIDIOutError;
    // Unpacks the lowest byte first: 0x00643C90 is recorded as 90 3C 64. Three bytes are stored
    // whatever the kind of message.
    System->Sent.push_back({Index, System->Clock,
                            {uint8_t(Message), uint8_t(Message >> 8), uint8_t(Message >> 16)}, false});
    return MIDIOutOK;
  }
  int32_t Prepare(TMIDIOutputHeader& Header) override {
    if (!IsOpen) return MIDIOutInvalidHandle;
    if (System->FailPrepare) return MIDIOutNoMemory;
    if (Header.Data == nullptr || Header.Length == 0) return MIDIOutInvalidParameter;
    Header.Prepared = true;
    Header.Done = false;
    return MIDIOutOK;
  }
  int32_t Unprepare(TMIDIOutputHeader& Header) override {
    // A header still in flight must stay prepared, because Finish will write to it through the
    // stored pointer.
    for (const auto& F : System->InFlight)
      if (F.Header == &Header) return MIDIOutStillPlaying;
    Header.Prepared = false;
    return MIDIOutOK;
  }
  int32_t SendLong(TMIDIOutputHeader& Header) override {
    if (!IsOpen) return MIDIOutInvalidHandle;
    if (!Header.Prepared) return MIDIOutUnprepared;
    // The bytes are copied into the record, but InFlight keeps only the header's address, so the
    // header has to live until it is reported done.
    System->Sent.push_back({Index, System->Clock, {Header.Data, Header.Data + Header.Length}, true});
    System->InFlight.push_back({this, &Header, System->Clock + System->LongMessageMs});
    return MIDIOutOK;
  }
  int32_t Close() override {
    // A second Close stops here, so CloseCalls and OpenDevices change once per device.
    if (!IsOpen || System == nullptr) return MIDIOutInvalidHandle;
    // The largest time ends this device's transfers whatever the clock says. Their notices run
    // while IsOpen is still true.
    System->Finish(this, INT64_MAX);
    IsOpen = false;
    ++System->CloseCalls;
    --System->OpenDevices;
    return MIDIOutOK;
  }

  TFakeMIDIOutputSystem* System;
  int32_t Index;
  TMIDIOutputDone Done;
  void* Context;
  bool IsOpen = true;
};

TFakeMIDIOutputSystem::~TFakeMIDIOutputSystem() {
  // Devices may outlive the system; a null System makes their Close and destructor leave it alone.
  for (TFakeMIDIOutputDevice* D : Devices) D->System = nullptr;
}

int32_t TFakeMIDIOutputSystem::GetDeviceName(int32_t Index, std::string& Name) {
  Name.clear();
  if (Index < 0 || size_t(Index) >= Names.size()) return MIDIOutBadDeviceID;
  Name = Names[size_t(Index)].substr(0, MIDIOutNameLength);
  return MIDIOutOK;
}

int32_t TFakeMIDIOutputSystem::Open(int32_t Index, TMIDIOutputDone Done, void* Context,
                                    std::unique_ptr<TMIDIOutputDevice>& Device) {
  // Destroys, and so closes, a device the caller still holds there, even if the open then fails.
  Device.reset();
  // -1 means the first device, and 0 is what gets recorded. With no devices, -1 falls through to
  // the bad-ID answer.
  if (Index == -1 && !Names.empty()) Index = 0;
  if (Index < 0 || size_t(Index) >= Names.size()) return MIDIOutBadDeviceID;
  if (FailOpen) return MIDIOutError;
  Device = std::make_unique<TFakeMIDIOutputDevice>(*this, Index, Done, Context);
  OpenCalls.push_back(Index);
  return MIDIOutOK;
}

void TFakeMIDIOutputSystem::Advance(int64_t Milliseconds) {
  // The clock moves before the notices, so a callback sees the new time. A message sent at 0 with
  // LongMessageMs 1 is done by Advance(1).
  Clock += Milliseconds;
  Finish(nullptr, Clock);
}

// Reports done, in sending order, the messages (of one device, or of all)
// whose transfer ends by Until.
void TFakeMIDIOutputSystem::Finish(TFakeMIDIOutputDevice* Only, int64_t Until) {
  // Finished messages leave InFlight before a callback runs. A callback can therefore unprepare
  // its header or send another message without disturbing the walk over the list.
  std::vector<TFlight> Finished;
  std::erase_if(InFlight, [&](const TFlight& F) {
    if ((Only != nullptr && F.Device != Only) || F.DoneAt > Until) return false;
    Finished.push_back(F);
    return true;
  });
  for (const TFlight& F : Finished) {
    F.Header->Done = true;
    ++DoneCalls;
    if (F.Device->Done != nullptr) F.Device->Done(F.Device->Context, F.Header);
  }
}

} // namespace Platform
