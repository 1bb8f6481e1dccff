// MIDI output devices on the fake system: device choice and names, short and long messages and their "done" notices, and the MIDI-out operator's queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeMIDISystem.h"
#include "playback/output/EngineMIDIOutput.h"
#include "plugins/EngineModular.h"
#include "song/EngineMIDIEvent.h"
#include "song/EngineTrack.h"

namespace EngineMIDIOutputTest {

// Drives the output classes against an installed fake system, so that device lists, failures and
// the passing of time are set by hand and the bytes that reach the device can be read back. A
// message goes from the output, or from the operator that owns a queue in front of it, to the
// fake's Sent list. Long messages also stay counted in flight until the fake reports them done,
// either as its clock advances or at Close. An output must be open before anything is sent, and
// its device can change only while it is closed.
TEST(EngineMIDIOutput, DeviceListAndChoice) {
  {
    TInstalledFakeMIDI MIDI({"First", std::string(40, 'x')});
    // A 40-character name is cut to 32 characters when the list is built.
    EXPECT_EQ(EngineMIDIOutput::DeviceNames, (std::vector<std::string>{"First", std::string(32, 'x')}));
    TEngineMIDIOutput Output;
    EXPECT_EQ(Output.GetDevice(), 0);
    EXPECT_FALSE(Output.SelectDevice(2)) << "an index equal to the count";
    EXPECT_FALSE(Output.SelectDevice(-2));
    EXPECT_EQ(Output.GetDevice(), 0);
    EXPECT_TRUE(Output.SelectDevice(1));
    EXPECT_TRUE(Output.SelectDevice(-1)) << "the default device";
    ASSERT_TRUE(Output.Open());
    EXPECT_EQ(MIDI.System.OpenCalls, (std::vector<int32_t>{0})) << "the default is the first device";
    EXPECT_FALSE(Output.SelectDevice(1)) << "not while open";
    EXPECT_TRUE(Output.Close());
    EXPECT_FALSE(Output.Close()) << "already closed";
    MIDI.System.FailOpen = true;
    EXPECT_FALSE(Output.Open());
    EXPECT_TRUE(Output.IsClosed());
  }
  // With an empty list even -1 is refused: the default needs a first device to stand for.
  TInstalledFakeMIDI None(std::vector<std::string>{});
  EXPECT_TRUE(EngineMIDIOutput::DeviceNames.empty());
  TEngineMIDIOutput Output;
  EXPECT_FALSE(Output.SelectDevice(-1));
  EXPECT_FALSE(Output.SelectDevice(0));
  EXPECT_FALSE(Output.Open());
}

TEST(EngineMIDIOutput, ShortMessages) {
  TInstalledFakeMIDI MIDI;
  TEngineMIDIOutput Output;
  Output.SendShortMessage(0x90, 60, 100); // closed: nothing
  ASSERT_TRUE(Output.Open());
  Output.SendShortMessage(0, 60, 100);    // status 0: nothing
  Output.SendShortMessage(0x91, 60, 100);
  TEngineMIDIEvent Event;
  // Only Status and Data1 are set, yet three bytes go out: the unset second data byte is sent as
  // 0.
  Event.Status = 0xC3;
  Event.Data1 = 9;
  Output.SendEvent(Event);
  // Two entries for four sends: the call while closed and the one with status 0 left no trace.
  ASSERT_EQ(MIDI.System.Sent.size(), 2u);
  EXPECT_EQ(MIDI.System.Sent[0].Bytes, (std::vector<uint8_t>{0x91, 60, 100}));
  EXPECT_EQ(MIDI.System.Sent[1].Bytes, (std::vector<uint8_t>{0xC3, 9, 0}));
  EXPECT_FALSE(MIDI.System.Sent[1].Long);
}

TEST(EngineMIDIOutput, ASystemExclusiveEventIsOneLongMessageFreedOnlyWhenDone) {
  TInstalledFakeMIDI MIDI;
  MIDI.System.LongMessageMs = 5;
  // The counter is shared by all outputs, so the checks compare with its value at the start and
  // not with 0.
  const int32_t Before = EngineMIDIOutput::LongMessagesInFlight();
  {
    TEngineMIDIOutput Output;
    ASSERT_TRUE(Output.Open());
    TEngineMIDIEvent Event;
    Event.Status = 0xF0;
    const uint8_t SysEx[6] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7};
    Event.SetSysEx(SysEx, 6);
    Output.SendEvent(Event);
    Event.SetSysEx(SysEx, 6);
    Event.SysExData[1] = 0x41; // our copy was taken: the caller's bytes may change
    ASSERT_EQ(MIDI.System.Sent.size(), 1u);
    EXPECT_TRUE(MIDI.System.Sent[0].Long);
    EXPECT_EQ(MIDI.System.Sent[0].Bytes, std::vector<uint8_t>(SysEx, SysEx + 6));
    EXPECT_EQ(EngineMIDIOutput::LongMessagesInFlight(), Before + 1);
    // 4 of the 5 ms have passed, so the message must still be held; the next Advance(1) completes
    // it.
    MIDI.System.Advance(4);
    EXPECT_EQ(MIDI.System.DoneCalls, 0);
    EXPECT_EQ(EngineMIDIOutput::LongMessagesInFlight(), Before + 1) << "held until done";
    MIDI.System.Advance(1);
    EXPECT_EQ(MIDI.System.DoneCalls, 1);
    EXPECT_EQ(EngineMIDIOutput::LongMessagesInFlight(), Before);

    // A message still in flight at Close is reported done and freed then.
    EXPECT_EQ(Output.SendLongMessage(SysEx, 6), Platform::MIDIOutOK);
    EXPECT_TRUE(Output.Close());
    EXPECT_EQ(MIDI.System.DoneCalls, 2);
    EXPECT_EQ(EngineMIDIOutput::LongMessagesInFlight(), Before);

    // A message that cannot be prepared reports the error and is freed at once.
    ASSERT_TRUE(Output.Open());
    MIDI.System.FailPrepare = true;
    EXPECT_EQ(Output.SendLongMessage(SysEx, 6), Platform::MIDIOutNoMemory);
    EXPECT_EQ(EngineMIDIOutput::LongMessagesInFlight(), Before);
    // FailPrepare is still set, so getting the parameter error and not the memory error shows that
    // the length is checked before anything is prepared.
    EXPECT_EQ(Output.SendLongMessage(SysEx, 0), Platform::MIDIOutInvalidParameter);
    EXPECT_EQ(Output.SendLongMessage(SysEx, 65536), Platform::MIDIOutInvalidParameter);
    // The event and the message cut short by Close; the three refused calls sent nothing.
    EXPECT_EQ(MIDI.System.Sent.size(), 2u);
  }
  EXPECT_EQ(EngineMIDIOutput::LongMessagesInFlight(), Before);
}

TEST(MIDIOutDeviceOperator, NamesItsDevice) {
  TInstalledFakeMIDI MIDI({"Synth A", ""});
  TEngineTrack Song;
  struct TCase {
    int32_t Device;
    const char* DisplayName;
    const char* DeviceName;
    bool Open;
  };
  // Both a nameless device and an index past the list are named by number, but only the first of
  // them opens.
  const TCase Cases[] = {
      {0, "MIDI out device: Synth A", "Synth A", true},
      {-1, "MIDI out device: MIDI mapper", "MIDI mapper", true},
      {1, "MIDI out nr. 1", "1", true}, // a device without a name
      {5, "MIDI out nr. 5", "5", false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Device);
    TEngineModularMIDIOutDeviceOperator Out(&Song);
    Out.Device = C.Device;
    Out.OpenDevice();
    EXPECT_EQ(Out.Plugin->DisplayName, C.DisplayName);
    EXPECT_EQ(Out.DeviceName, C.DeviceName);
    EXPECT_EQ(Out.IsDeviceOpen(), C.Open);
  }
  // Without devices nothing is opened or named.
  TInstalledFakeMIDI None(std::vector<std::string>{});
  TEngineModularMIDIOutDeviceOperator Out(&Song);
  Out.OpenDevice();
  EXPECT_FALSE(Out.IsDeviceOpen());
  EXPECT_EQ(Out.DeviceName, "");
}

TEST(MIDIOutDeviceOperator, SendsQueuedEventsWhenDue) {
  TInstalledFakeMIDI MIDI;
  TEngineTrack Song;
  TEngineModularMIDIOutDeviceOperator Out(&Song);
  Out.Device = 0;
  Out.OpenDevice();
  // Added out of time order, with the time repeated as the first data byte so that the sent bytes
  // show which event went out.
  for (int32_t Time : {30, 10, 20}) Out.BlockEvents->Add(Time, 0x90, uint8_t(Time), 1);
  Out.QueueEvents();
  EXPECT_EQ(Out.BlockEvents->GetCount(), 0);
  // The result tells whether anything was sent: the earliest event is due at 10.
  EXPECT_FALSE(Out.SendDueEvents(9));
  EXPECT_TRUE(Out.SendDueEvents(20)) << "an event due at the given time is sent";
  EXPECT_EQ(MIDI.Bytes(), (std::vector<std::vector<uint8_t>>{{0x90, 10, 1}, {0x90, 20, 1}}));
  // Sends the remaining event at 30 without regard to time; the second call finds the queue empty
  // and returns false.
  EXPECT_TRUE(Out.SendAllEvents());
  EXPECT_FALSE(Out.SendAllEvents());
  EXPECT_EQ(MIDI.System.Sent.size(), 3u);
  EXPECT_TRUE(Out.AllNotesOff());
  // Three queued events plus 16 messages from AllNotesOff, as many as there are MIDI channels.
  EXPECT_EQ(MIDI.System.Sent.size(), 19u);
}

}  // namespace EngineMIDIOutputTest
