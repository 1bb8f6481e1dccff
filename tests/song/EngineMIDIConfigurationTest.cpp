// Tests of the MIDI macro configuration: the default texts, slot writing and the raw 4896-byte block.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "song/EngineMIDIConfiguration.h"
#include "song/EngineTrack.h"

namespace EngineMIDIConfigurationTest {

namespace {

using TMC = TEngineMIDIConfiguration;

// The 32 raw bytes of a slot.
std::string RawSlot(const TMC& M, int32_t Slot) {
  // The explicit length keeps the zero bytes, so a comparison covers the whole slot and not just
  // the text before the first zero.
  return std::string(reinterpret_cast<const char*>(M.Data() + Slot * 32), 32);
}

// Text must be at most 32 characters: the subtraction is unsigned and would wrap to a huge count
// for a longer one.
std::string Padded(const std::string& Text) { return Text + std::string(32 - Text.size(), '\0'); }

TEST(EngineMIDIConfiguration, DefaultsFillTheGlobalSFAndZMacros) {
  TMC M;
  std::memset(M.Data(), 'x', TMC::ByteSize); // every byte not set by the defaults must be zeroed
  M.SetDefault();
  struct {
    int32_t Slot;
    const char* Text;
  } const Set[] = {
      {0, "FF"},       {1, "FC"},       {3, "9c n v"},   {4, "9c n 0"},   {8, "Cc p"},
      {9, "F0F000z"},  {25, "F0F00100"}, {26, "F0F00108"}, {27, "F0F00110"}, {34, "F0F00148"},
      {40, "F0F00178"},
  };
  // Slots left as empty strings here are expected to be 32 zero bytes, since Padded("") gives
  // exactly that.
  std::string Expected[TMC::MacroCount];
  for (const auto& S : Set) Expected[S.Slot] = S.Text;
  for (int32_t I = 0; I < 16; ++I) {
    char Text[9];
    // Eight characters and the terminator fill the buffer. I = 9 gives 8 * 9 = 0x48, so slot 34
    // holds F0F00148.
    std::snprintf(Text, sizeof Text, "F0F001%02X", 8 * I);
    if (!Expected[25 + I].empty()) {
      EXPECT_EQ(Expected[25 + I], Text); // the table agrees
    }
    // Fills in the slots the table skips, such as 28 with F0F00118, after checking those it does
    // list.
    Expected[25 + I] = Text;
  }
  for (int32_t Slot = 0; Slot < TMC::MacroCount; ++Slot)
    EXPECT_EQ(RawSlot(M, Slot), Padded(Expected[Slot])) << "slot " << Slot;
  EXPECT_EQ(M.GetMacro(3), "9c n v");
}

TEST(EngineMIDIConfiguration, SetMacroZeroFillsAndCutsAt32Characters) {
  TMC M;
  M.SetDefault();
  struct {
    const char* What;
    std::string Text;
    std::string Raw;
    std::string Read;
  } const Cases[] = {
      {"empty", "", std::string(32, '\0'), ""},
      {"short over a longer one", "Z", Padded("Z"), "Z"},
      {"exactly 32", std::string(32, 'A'), std::string(32, 'A'), std::string(32, 'A')},
      {"40 characters", std::string(32, 'B') + "CCCCCCCC", std::string(32, 'B'), std::string(32, 'B')},
  };
  for (const auto& C : Cases) {
    // Without this longer text, bytes that SetMacro failed to zero behind a short one could go
    // unnoticed.
    M.SetMacro(3, "9c n v 1234567890"); // something longer underneath
    M.SetMacro(3, C.Text);
    EXPECT_EQ(RawSlot(M, 3), C.Raw) << C.What;
    EXPECT_EQ(M.GetMacro(3), C.Read) << C.What;
    // The neighbours are untouched.
    EXPECT_EQ(M.GetMacro(2), "");
    EXPECT_EQ(M.GetMacro(4), "9c n 0");
  }

  // Slots outside the block are ignored and read as empty.
  const TMC Before = M;
  // 153 is the first slot past the end: 153 * 32 = 4896, the size of the block.
  for (int32_t Slot : {-1, 153, 100000}) {
    M.SetMacro(Slot, "F0");
    EXPECT_EQ(M.GetMacro(Slot), "");
  }
  EXPECT_TRUE(M == Before);
  M.SetMacro(152, "ZFF");
  EXPECT_EQ(M.GetMacro(152), "ZFF");
}

TEST(EngineMIDIConfiguration, TheSongKeepsItsMacrosThroughClearAndNewSongs) {
  auto Song = std::make_unique<TEngineTrack>();
  EXPECT_EQ(RawSlot(Song->MIDIConfiguration, 3), Padded("9c n v"));

  // This is slot 152, the last one, and the 40 characters are cut to 32.
  Song->SetMIDIMacro(TMC::mcFixed + 127, std::string(40, 'E'));
  EXPECT_EQ(RawSlot(Song->MIDIConfiguration, 152), std::string(32, 'E'));
  // The default here is FF, so an emptied slot would reveal a Clear or NewSong that restored the
  // defaults.
  Song->SetMIDIMacro(TMC::mcStart, "");
  const TMC Loaded = Song->MIDIConfiguration;
  Song->Clear();
  EXPECT_TRUE(Song->MIDIConfiguration == Loaded);
  Song->NewSong(ettXM);
  EXPECT_TRUE(Song->MIDIConfiguration == Loaded);
  // Only this explicit call brings the defaults back, which also empties slot 152.
  Song->SetDefaultMIDIConfiguration();
  EXPECT_EQ(Song->MIDIConfiguration.GetMacro(TMC::mcStart), "FF");
  EXPECT_EQ(Song->MIDIConfiguration.GetMacro(152), "");
}

} // namespace

}  // namespace EngineMIDIConfigurationTest
