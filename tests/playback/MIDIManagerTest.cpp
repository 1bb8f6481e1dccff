// The tracker-to-MIDI translation on its own: the MIDI bytes of notes, programs, banks, bend ranges, aftertouch and macros.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "playback/EngineChannel.h"
#include "playback/EngineMIDIManager.h"
#include "song/EngineMIDIConfiguration.h"

namespace MIDIManagerTest {

namespace {

using Bytes = std::vector<std::vector<uint8_t>>;

// Each event as the bytes it puts on a MIDI cable.
Bytes Messages(TEngineMIDIEventList& Events) {
  Bytes Out;
  for (int32_t I = 0; I < Events.GetCount(); ++I) {
    const TEngineMIDIEvent& E = *Events.Get(I);
    // A system-exclusive event carries its whole message in its own buffer, so it is copied as it
    // stands and its status and data fields are not read.
    if (E.SysExData) {
      Out.emplace_back(E.SysExData.get(), E.SysExData.get() + E.SysExLength);
      continue;
    }
    // Program change (0xC0) and channel pressure (0xD0) have one data byte in MIDI. The low four
    // bits are the channel, so they are masked off before the test.
    const uint8_t Kind = E.Status & 0xF0;
    if (Kind == 0xC0 || Kind == 0xD0) Out.push_back({E.Status, E.Data1});
    else Out.push_back({E.Status, E.Data1, E.Data2});
  }
  // Emptying the list makes each call return just what was queued since the one before. Some tests
  // call this only to discard the opening messages.
  Events.Clear();
  return Out;
}

struct TManager {
  TEngineMIDIManager M;
  TEngineMIDIConfiguration Blank;   // every text blank: plain messages
  TEngineMIDIConfiguration Default; // the song default's macros
  TEngineChannel Voice{0, false, 0};
  TEngineChannel Other{1, false, 0};
  TManager() { Default.SetDefault(); }

  // Notes count from 1, so 61 goes out as MIDI note 60, and 255 ends the owner's notes instead of
  // starting one. Velocity 64 becomes 127 and 32 becomes 64. K shows up as the low four bits of
  // the status bytes. The defaults of Program, Bank, Range and Fine add no messages of their own.
  void Note(int32_t Note, int32_t Velocity = 64, bool Cut = true, int32_t Program = 255, uint16_t Bank = 0xC000,
            int32_t Range = 255, int32_t Fine = 255, int32_t K = 0, TEngineChannel* Owner = nullptr) {
    if (Owner == nullptr) Owner = &Voice;
    M.NoteEvent(Owner, K, Program, Bank, Range, Fine, Note, Velocity, Owner, Cut, Blank);
  }
  void Macro(const char* Text, int32_t C, int32_t N, int32_t V, int32_t Z) {
    // The slot is zero-filled first because the copy below leaves out the text's terminator. A
    // text as long as the slot would fill it without one, and a longer text is cut.
    uint8_t Slot[TEngineMIDIConfiguration::MacroLength] = {};
    std::memcpy(Slot, Text, std::min<size_t>(std::strlen(Text), sizeof(Slot)));
    M.ExecuteMacro(&Voice, Slot, C, N, V, V, 0, 0, 0, 0, Z, Z, false);
  }
};

} // namespace

TEST(MIDIManager, ProgramChangeGoesOnceThenNotesFollow) {
  TManager T;
  T.Note(61, 64, true, 5);
  T.Note(255, 64, true, 5);
  T.Note(61, 32, true, 5);
  // The program goes out only before the first note, though all three calls pass 5. The pair 0, 64
  // is the centred bend: 64 * 128 = 8192.
  EXPECT_EQ(Messages(T.M.GetEvents()), (Bytes{{0xC0, 5}, {0xE0, 0, 64}, {0x90, 60, 127}, {0x80, 60, 0},
                                               {0xE0, 0, 64}, {0x90, 60, 64}}));
  // Program 255 and the defaults of bank and bend range send nothing but notes.
  TManager Plain;
  Plain.Note(1, 0);
  EXPECT_EQ(Messages(Plain.M.GetEvents()), (Bytes{{0xE0, 0, 64}, {0x90, 0, 1}})) << "velocity 0 is sent as 1";
}

TEST(MIDIManager, CutPreviousEndsTheOwnersNotesBeforeTheNextNote) {
  TManager Cut;
  Cut.Note(61);
  Cut.Note(65);
  EXPECT_EQ(Messages(Cut.M.GetEvents()),
            (Bytes{{0xE0, 0, 64}, {0x90, 60, 127}, {0x80, 60, 0}, {0xE0, 0, 64}, {0x90, 64, 127}}));
  // Continue leaves both sounding; the other channel's note is never touched.
  TManager Continue;
  Continue.Note(61, 64, false);
  // This note has Cut set, yet it ends nothing of Voice's, because its owner is Other.
  Continue.Note(70, 64, true, 255, 0xC000, 255, 255, 0, &Continue.Other);
  Continue.Note(65, 64, false);
  // Cut is back at its default here, so both held notes of Voice end, 60 and then 64, while 69 of
  // Other sounds on.
  Continue.Note(255);
  EXPECT_EQ(Messages(Continue.M.GetEvents()),
            (Bytes{{0xE0, 0, 64}, {0x90, 60, 127}, {0xE0, 0, 64}, {0x90, 69, 127}, {0xE0, 0, 64}, {0x90, 64, 127},
                   {0x80, 60, 0}, {0x80, 64, 0}}));
  // A cut ends the owner's notes on every MIDI channel.
  TManager Across;
  Across.Note(61, 64, true, 255, 0xC000, 255, 255, 3);
  Across.Note(62, 64, true, 255, 0xC000, 255, 255, 4);
  // Messages 0 and 1 are the bend and note-on of the first note. Message 2 is its note-off, sent
  // on channel 3 where it began, although the new note is on channel 4.
  EXPECT_EQ(Messages(Across.M.GetEvents())[2], (std::vector<uint8_t>{0x83, 60, 0}));
}

TEST(MIDIManager, BankAndBendRangeAreSentWhenTheyChange) {
  struct TCase {
    const char* Name;
    // Two 7-bit halves under two flag bits: 0x0081 is 1 * 128 + 1, so MSB 1 and LSB 1. With 0x4000
    // set the LSB is not sent, with 0x8000 the MSB is not, and 0xC000 sends neither.
    uint16_t Bank;
    // Semitones and cents, where 255 leaves that part as it was. A new manager counts as having 2
    // semitones and 0 cents, which is why "cents only" sends 2 again and "unchanged range" sends
    // nothing.
    int32_t Range, Fine;
    Bytes Expected; // before the note's own bend and note-on
  };
  const TCase Cases[] = {
      {"both bank parts", 0x0081, 255, 255, {{0xB2, 0, 1}, {0xB2, 32, 1}}},
      {"MSB only", 0x4000 | (3 << 7) | 9, 255, 255, {{0xB2, 0, 3}}},
      {"LSB only", 0x8000 | (3 << 7) | 9, 255, 255, {{0xB2, 32, 9}}},
      {"unchanged bank 0", 0x0000, 255, 255, {}},
      {"bend range", 0xC000, 12, 50, {{0xB2, 100, 0}, {0xB2, 101, 0}, {0xB2, 6, 12}, {0xB2, 38, 50}}},
      {"cents only", 0xC000, 255, 25, {{0xB2, 100, 0}, {0xB2, 101, 0}, {0xB2, 6, 2}, {0xB2, 38, 25}}},
      {"unchanged range", 0xC000, 2, 0, {}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A new manager for each case, since the expected bytes depend on nothing having been sent
    // before.
    TManager T;
    T.Note(61, 64, true, 255, C.Bank, C.Range, C.Fine, 2);
    Bytes Expected = C.Expected;
    Expected.push_back({0xE2, 0, 64});
    Expected.push_back({0x92, 60, 127});
    EXPECT_EQ(Messages(T.M.GetEvents()), Expected);
    T.Note(61, 64, true, 255, C.Bank, C.Range, C.Fine, 2);
    EXPECT_EQ(Messages(T.M.GetEvents()), (Bytes{{0x82, 60, 0}, {0xE2, 0, 64}, {0x92, 60, 127}}))
        << "nothing is sent twice";
  }
}

TEST(MIDIManager, AftertouchBendsAndAllNotesOffTouchOnlyTheOwnersNotes) {
  TManager T;
  T.Note(61);
  T.Note(70, 64, true, 255, 0xC000, 255, 255, 0, &T.Other);
  Messages(T.M.GetEvents());
  // Only note 60 of Voice gets the pressure: 32 goes out as 63, where a note's velocity of 32 goes
  // out as 64.
  T.M.Aftertouch(&T.Voice, 0, &T.Voice, 32);
  // Bends are offsets from the centre 8192: 8192 + 300 = 8492, sent as 44 and 66, low seven bits
  // first. The next one, -20000, falls below the range and is held at 0.
  T.M.PitchBend(&T.Voice, 0, &T.Voice, 300);
  T.M.PitchBend(&T.Voice, 0, &T.Voice, -20000);
  // Aftertouch of 0 ends the owner's note with a note-off rather than sending a pressure of 0.
  T.M.Aftertouch(&T.Voice, 0, &T.Voice, 0);
  EXPECT_EQ(Messages(T.M.GetEvents()),
            (Bytes{{0xA0, 60, 63}, {0xE0, (8492 & 127), 8492 >> 7}, {0xE0, 0, 0}, {0x80, 60, 0}}));
  // The other channel's note is still held: all notes off ends it and forgets the state.
  T.M.AllNotesOff();
  EXPECT_EQ(Messages(T.M.GetEvents()), (Bytes{{0x80, 69, 0}}));
  T.M.AllNotesOff();
  EXPECT_TRUE(Messages(T.M.GetEvents()).empty());
}

TEST(MIDIManager, ResetForgetsWhatWasSent) {
  TManager T;
  T.Note(61, 64, true, 5);
  // Reset leaves the queued events in place, so the first three messages still come out. It also
  // drops the held note without a note-off: the second note cuts nothing.
  T.M.Reset();
  T.M.Reset(); // twice in a row: nothing is remembered either way
  T.Note(61, 64, true, 5);
  EXPECT_EQ(Messages(T.M.GetEvents()), (Bytes{{0xC0, 5}, {0xE0, 0, 64}, {0x90, 60, 127},
                                             {0xC0, 5}, {0xE0, 0, 64}, {0x90, 60, 127}}))
      << "after a reset the program and the bend are sent again";
}

TEST(MIDIManager, NoteMacrosReplaceThePlainMessages) {
  TManager T;
  T.M.NoteEvent(&T.Voice, 2, 7, 0xC000, 255, 255, 61, 64, &T.Voice, true, T.Default);
  // With the default macros the note ends as a note-on of velocity 0 (0x92, 60, 0), not as the
  // plain 0x82 note-off.
  T.M.NoteEvent(&T.Voice, 2, 7, 0xC000, 255, 255, 255, 64, &T.Voice, true, T.Default);
  EXPECT_EQ(Messages(T.M.GetEvents()),
            (Bytes{{0xC2, 7}, {0xE2, 0, 64}, {0x92, 60, 127}, {0x92, 60, 0}}));
}

TEST(MIDIManager, MacroTexts) {
  struct TCase {
    const char* Text;
    int32_t C, N, V, Z;
    Bytes Expected;
  };
  // The letters c, n, v and z stand for the arguments, c as a single hex digit and the others as
  // whole bytes. Here n is not counted from 1 (60 gives 0x3C), and v stops at 127, so 128 gives
  // 0x7F. Spaces and the letters "def" add nothing, and "9 0" still joins into 0x90.
  const TCase Cases[] = {
      {"F0F000z", 0, 0, 0, 0x40, {{0xF0, 0xF0, 0x00, 0x40, 0xF7}}},
      {"9c n v", 2, 60, 128, 0, {{0x92, 0x3C, 0x7F}}},
      {"9c n v 8c n 0", 2, 60, 100, 0, {{0x92, 60, 100}, {0x82, 60, 0}}},
      {"F0 01 F7 B0 07 z", 0, 0, 0, 0x85, {{0xF0, 0x01, 0xF7}, {0xB0, 0x07, 0x05}}},
      {"B0 07 z", 0, 0, 0, 0x80, {{0xB0, 7, 0}}}, // z is 7 bits
      {"9c n v 11 22", 0, 1, 2, 0, {}},     // five bytes without a status between: dropped
      {"def 9 0 3C 7F", 0, 0, 0, 0, {{0x90, 0x3C, 0x7F}}},
      {"F0 43 10", 0, 0, 0, 0, {{0xF0, 0x43, 0x10, 0xF7}}}, // an open system-exclusive is closed
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    TManager T;
    T.Macro(C.Text, C.C, C.N, C.V, C.Z);
    EXPECT_EQ(Messages(T.M.GetEvents()), C.Expected);
  }
  // 'c' on a channel without a MIDI instrument: channel 15, and no plain message.
  TManager T;
  T.Macro("F0F0c0", -1, 0, 0, 0);
  T.Macro("Bc 07 10", -1, 0, 0, 0);
  EXPECT_EQ(Messages(T.M.GetEvents()), (Bytes{{0xF0, 0xF0, 0xF0, 0xF7}}));
}

TEST(MIDIManager, SmoothMacroGlidesOverTheRow) {
  TManager T;
  uint8_t Slot[TEngineMIDIConfiguration::MacroLength] = "B0 07 z";
  std::vector<int32_t> Sent;
  // Plays one row of four ticks towards Target and keeps the third byte of each message, the value
  // of z. The manager is shared by both rows, so the second glide starts where the first ended.
  auto Row = [&](int32_t Target) {
    for (int32_t Tick = 0; Tick < 4; ++Tick) {
      T.M.CurrentTick = Tick;
      T.M.TicksPerRow = 4;
      T.M.ExecuteMacro(&T.Voice, Slot, 0, 0, 0, 0, 0, 0, 0, 0, Target, Target, true);
    }
    for (const auto& M : Messages(T.M.GetEvents())) Sent.push_back(M[2]);
  };
  Row(64);
  Row(0);
  // Each row moves 64 over 4 ticks, 16 a tick, and lands on its target at the last tick: 16 to 64,
  // then 48 down to 0.
  EXPECT_EQ(Sent, (std::vector<int32_t>{16, 32, 48, 64, 48, 32, 16, 0}));
}

}  // namespace MIDIManagerTest
