// Tests of what the program's load says about a file it could take only in part, or
// not at all because one of its samples is larger than a sample holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "shell/controls/CustomControls.h"
#include "shell/core/MainCore.h"
#include "shell/dialogs/Dialog.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"
#include "tests/TestSupport.h"
#include "tests/shell/CoreTestSupport.h"

namespace LoadMessagesTest {

namespace {

void Put16(std::string& B, size_t At, uint32_t V) {
  B[At] = char(V & 0xFF);
  B[At + 1] = char((V >> 8) & 0xFF);
}
void Put32(std::string& B, size_t At, uint32_t V) {
  Put16(B, At, V & 0xFFFF);
  Put16(B, At + 2, V >> 16);
}

// An XM module of one channel: Patterns patterns, those from Filled on holding one
// note, then one instrument with one 8-bit sample of Values values, ADPCM-packed
// when Packed.
std::string XM(int32_t Patterns, int32_t Filled, uint32_t Values, bool Packed) {
  std::string F(60 + 20 + 256, '\0');
  std::memcpy(F.data(), "Extended Module: ", 17);
  std::memcpy(F.data() + 17, "built", 5);
  F[37] = 0x1A;
  Put16(F, 58, 0x104);
  Put32(F, 60, 276);
  Put16(F, 64, 1);  // song length
  Put16(F, 68, 1);  // channels
  Put16(F, 70, uint32_t(Patterns));
  Put16(F, 72, 1);  // instruments
  Put16(F, 74, 1);  // linear slides
  Put16(F, 76, 6);
  Put16(F, 78, 125);
  for (int32_t P = 0; P < Patterns; ++P) {
    const std::string Cell = P >= Filled ? std::string("\x83\x31\x01", 3) : std::string();
    std::string H(9, '\0');
    Put32(H, 0, 9);
    Put16(H, 5, 1); // rows
    Put16(H, 7, uint32_t(Cell.size()));
    F += H + Cell;
  }
  std::string I(29 + 214, '\0');
  Put32(I, 0, 243);
  std::memcpy(I.data() + 4, "one", 3);
  Put16(I, 27, 1);
  Put32(I, 29, 40);
  std::string S(40, '\0');
  Put32(S, 0, Values);
  S[17] = Packed ? char(0xAD) : 0;
  std::memcpy(S.data() + 18, "sample", 6);
  const size_t Stored = Packed ? 16 + (Values + 1) / 2 : Values;
  return F + I + S + std::string(Stored, '\x01');
}

class LoadMessages : public CoreTestSupport::TCoreFixture {
protected:
  // A load through the program's pending operations, as a frame runs it; the
  // caption of the one message it leaves ("" when none).
  std::string Load(const std::string& Name, const std::string& Bytes) {
    EXPECT_TRUE(TestSupport::WriteFileBytes(File(Name), Bytes));
    Globals::LoadFileName = File(Name);
    Globals::LoadPending = true;
    MainCore::ShowPendingProgress();
    MainCore::ProcessPendingFileOperations();
    if (Dialog::Count == 0) return std::string();
    EXPECT_EQ(Dialog::Count, 1);
    const std::string Caption = Dialog::Stack[Dialog::Count - 1].Box->Caption;
    Dialog::CloseTop();
    return Caption;
  }
};

TEST_F(LoadMessages, WhatTheSongCannotHoldIsSaidAfterTheLoad) {
  struct TCase {
    const char* Name;
    int32_t Patterns, Filled;
    const char* Message;
  };
  const TCase Cases[] = {
      {"plain.xm", 3, 0, ""},
      {"ten beyond.xm", 250, 240, "\"ten beyond.xm\" was loaded without 10 patterns beyond pattern 239."},
      {"one beyond.xm", 241, 240, "\"one beyond.xm\" was loaded without 1 pattern beyond pattern 239."},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(Load(C.Name, XM(C.Patterns, C.Filled, 100, false)), C.Message);
    // What fits is kept, as a song of its own.
    EXPECT_EQ(Track().TrackType, ettXM);
    EXPECT_EQ(Globals::FileName, File(C.Name));
    ASSERT_NE(Track().GetSample(1), nullptr);
    EXPECT_EQ(Track().GetSample(1)->Length, 100u);
  }
  // The phrases of several readers' notes join into one sentence.
  Track().Clear();
  Track().NoteLeftOut(12, "pattern", "beyond pattern 239");
  Track().NoteLeftOut(1, "sample", "beyond slot 256");
  Track().NoteLeftOut(0, "note", "beyond pattern 240");
  Track().NoteLeftOut(3, "plugin", "beyond the song's 100 plugin slots");
  EXPECT_EQ(Dialog::LeftOutText("/a/name.xm", Track()),
            "\"name.xm\" was loaded without 12 patterns beyond pattern 239, 1 sample beyond slot 256 and 3 plugins "
            "beyond the song's 100 plugin slots.");
  Track().Clear();
  EXPECT_TRUE(Track().LeftOut.empty());
}

// The limit of what a sample holds is lowered so that a small file reaches it.
TEST_F(LoadMessages, ASampleLargerThanASampleHoldsFailsTheLoadSayingSo) {
  struct TLimit {
    uint64_t Saved = TEngineSample::HeldDataLimit;
    ~TLimit() { TEngineSample::HeldDataLimit = Saved; }
  } Restore;
  TEngineSample::HeldDataLimit = 4000;
  EXPECT_EQ(Load("fits.xm", XM(1, 1, 4000, true)), "");
  EXPECT_EQ(Track().TrackType, ettXM);
  EXPECT_EQ(Load("big.xm", XM(1, 1, 4002, true)), "\"big.xm\" holds a sample too long to load (2047 MB at most)!");
  // Nothing of it stays, nor its name: a save cannot write a cut song over the file.
  EXPECT_EQ(Track().TrackType, ettNone);
  EXPECT_EQ(Track().GetSample(1), nullptr);
  EXPECT_TRUE(Globals::FileName.empty());
}

} // namespace

} // namespace LoadMessagesTest
