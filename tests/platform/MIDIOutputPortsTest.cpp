// The MIDI output layer over the ALSA sequencer.
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/MIDIOutputPorts.h"

namespace MIDIOutputPortsTest {

// Without the sequencer device there are no devices, and nothing opens.
TEST(ALSAMIDIOutput, NoSequencerNoDevices) {
  Platform::TALSAMIDIOutputSystem System("/nonexistent/snd/seq");
  EXPECT_FALSE(System.Available());
  EXPECT_EQ(System.GetDeviceCount(), 0);
  std::string Name = "kept?";
  EXPECT_EQ(System.GetDeviceName(0, Name), Platform::MIDIOutBadDeviceID);
  EXPECT_EQ(Name, "");
  std::unique_ptr<Platform::TMIDIOutputDevice> Device;
  EXPECT_EQ(System.Open(-1, nullptr, nullptr, Device), Platform::MIDIOutBadDeviceID);
  EXPECT_FALSE(Device);
}

// The one check of this suite that may skip under CI: the kernel's sequencer
// device (/dev/snd/seq) cannot exist inside the test container.
TEST(ALSAMIDIOutput, SendsThroughTheSequencer) {
  Platform::TALSAMIDIOutputSystem System;
  if (!System.Available())
    GTEST_SKIP() << "no ALSA sequencer (/dev/snd/seq): the kernel device cannot exist in a test container";
  const int32_t Count = System.GetDeviceCount();
  for (int32_t I = 0; I < Count; ++I) {
    std::string Name;
    EXPECT_EQ(System.GetDeviceName(I, Name), Platform::MIDIOutOK);
    EXPECT_LE(Name.size(), Platform::MIDIOutNameLength);
  }
  std::unique_ptr<Platform::TMIDIOutputDevice> Device;
  if (Count == 0) {
    EXPECT_EQ(System.Open(-1, nullptr, nullptr, Device), Platform::MIDIOutBadDeviceID);
    return;
  }
  struct TDone {
    int32_t Calls = 0;
  } Done;
  auto OnDone = [](void* Context, Platform::TMIDIOutputHeader*) { ++static_cast<TDone*>(Context)->Calls; };
  ASSERT_EQ(System.Open(-1, OnDone, &Done, Device), Platform::MIDIOutOK);
  EXPECT_EQ(Device->SendShort(0x7B00B0), Platform::MIDIOutOK);
  uint8_t SysEx[4] = {0xF0, 0x7D, 0x01, 0xF7};
  Platform::TMIDIOutputHeader Header;
  Header.Data = SysEx;
  Header.Length = 4;
  EXPECT_EQ(Device->SendLong(Header), Platform::MIDIOutUnprepared);
  ASSERT_EQ(Device->Prepare(Header), Platform::MIDIOutOK);
  EXPECT_EQ(Device->SendLong(Header), Platform::MIDIOutOK);
  EXPECT_EQ(Done.Calls, 1) << "done on our own thread, once the event is out";
  EXPECT_EQ(Device->Close(), Platform::MIDIOutOK);
}

}  // namespace MIDIOutputPortsTest
