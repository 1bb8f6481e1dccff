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
#include "tests/song/CraftedFiles.h"
#include "tests/MemoryLimitGuard.h"

namespace LoadMessagesTest {

namespace {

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
    EXPECT_EQ(Load(C.Name, CraftedFiles::XMOfPatterns(C.Patterns, C.Filled, 100, false)), C.Message);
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
  const TestSupport::TMemoryLimitGuard Limits({.HeldBytes = 4000});
  EXPECT_EQ(Load("fits.xm", CraftedFiles::XMOfPatterns(1, 1, 4000, true)), "");
  EXPECT_EQ(Track().TrackType, ettXM);
  EXPECT_EQ(Load("big.xm", CraftedFiles::XMOfPatterns(1, 1, 4002, true)), "\"big.xm\" holds a sample too long to load (2047 MB at most)!");
  // Nothing of it stays, nor its name: a save cannot write a cut song over the file.
  EXPECT_EQ(Track().TrackType, ettNone);
  EXPECT_EQ(Track().GetSample(1), nullptr);
  EXPECT_TRUE(Globals::FileName.empty());
}

} // namespace

} // namespace LoadMessagesTest
