// MIDI input: sequencer events to short messages, and a machine without a sequencer.
#include <gtest/gtest.h>
#include <alsa/asoundlib.h>

#include "platform/MIDIInputDevice.h"

namespace MIDIInputDeviceTest {

namespace {

// Builds ALSA sequencer events by hand and checks the short MIDI message each becomes, packed with
// the status byte lowest and the data bytes above it. Note and control events keep their values in
// different members of one union, hence a builder for each. The last test opens an input on a
// missing sequencer path, which must fail without calling back.
snd_seq_event_t Note(snd_seq_event_type_t Type, uint8_t Channel, uint8_t Key, uint8_t Velocity) {
  snd_seq_event_t E{};
  E.type = Type;
  E.data.note.channel = Channel;
  E.data.note.note = Key;
  E.data.note.velocity = Velocity;
  return E;
}

snd_seq_event_t Control(snd_seq_event_type_t Type, uint8_t Channel, uint32_t Param, int32_t Value) {
  snd_seq_event_t E{};
  E.type = Type;
  E.data.control.channel = Channel;
  E.data.control.param = Param;
  E.data.control.value = Value;
  return E;
}

} // namespace

TEST(MIDIInputDevice, SequencerEventsBecomeShortMessages) {
  struct Case {
    const char* Name;
    snd_seq_event_t Event;
    uint32_t Message;
  };
  // Channel 1, key 60 and velocity 100 give status 0x91, then 0x3C and 0x64, so 0x643C91. Program
  // and channel pressure take their one data byte from the value, not from param. Pitch bend is
  // signed and shifted up by 8192: 0 becomes 0x2000, split into 7-bit halves 0x00 and 0x40. 9000
  // is clamped to 8191. Zero can mean no message because a status byte is at least 0x80.
  const Case Cases[] = {
      {"note on", Note(SND_SEQ_EVENT_NOTEON, 1, 60, 100), 0x643C91},
      {"note off", Note(SND_SEQ_EVENT_NOTEOFF, 15, 127, 0), 0x007F8F},
      {"key pressure", Note(SND_SEQ_EVENT_KEYPRESS, 0, 64, 33), 0x2140A0},
      {"controller", Control(SND_SEQ_EVENT_CONTROLLER, 2, 7, 90), 0x5A07B2},
      {"program", Control(SND_SEQ_EVENT_PGMCHANGE, 3, 0, 12), 0x000CC3},
      {"channel pressure", Control(SND_SEQ_EVENT_CHANPRESS, 4, 0, 70), 0x0046D4},
      {"pitch bend centre", Control(SND_SEQ_EVENT_PITCHBEND, 0, 0, 0), 0x4000E0},
      {"pitch bend lowest", Control(SND_SEQ_EVENT_PITCHBEND, 5, 0, -8192), 0x0000E5},
      {"pitch bend highest", Control(SND_SEQ_EVENT_PITCHBEND, 0, 0, 8191), 0x7F7FE0},
      {"pitch bend out of range", Control(SND_SEQ_EVENT_PITCHBEND, 0, 0, 9000), 0x7F7FE0},
      {"clock: no short message", Note(SND_SEQ_EVENT_CLOCK, 0, 0, 0), 0},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(Platform::SequencerEventToShortMessage(C.Event), C.Message) << C.Name << std::hex;
}

TEST(MIDIInputDevice, NoSequencerNoInput) {
  auto Device = Platform::CreateMIDIInputDevice("/nonexistent/seq");
  bool Called = false;
  EXPECT_FALSE(Device->Open(0, [&](uint32_t, uint32_t) { Called = true; }));
  // Close must also be callable after a failed Open.
  Device->Close();
  EXPECT_FALSE(Called);
}

}  // namespace MIDIInputDeviceTest
