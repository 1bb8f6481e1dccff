// The play commands on the real song and player: where each one starts, whether the
// pattern repeats or the order list goes on (the player is ticked to see it), the MIDI
// reset each asks for; and the status line's timing and width.
#include <gtest/gtest.h>

#include <string>

#include "shell/core/PlayCommands.h"
#include "shell/core/SongEdit.h"
#include "shell/screen/ScreenRecorder.h"
#include "shell/window/UnitWin32Core.h"
#include "tests/shell/CoreTestSupport.h"

namespace PlayCommandsTest {

namespace {

class PlayCommands : public CoreTestSupport::TCoreFixture {
protected:
  void SetUp() override {
    TCoreFixture::SetUp();
    TEngineTrack& T = Track();
    T.NewSong(ettIT);
    T.InitialSpeed = 1;
    // Patterns 0, 3, 5 and 9 of 32 rows; the order list 0 3 5 3 0 0 0 5; 9 stands in none.
    for (int32_t P : {0, 3, 5, 9}) T.Patterns[size_t(P)]->Resize(32, T.ChannelCount);
    const int32_t Order[] = {0, 3, 5, 3, 0, 0, 0, 5};
    T.Order->Clear();
    for (int32_t I = 0; I < 8; ++I) T.Order->Put(I, uint16_t(Order[I]));
    T.UpdateOrderCount();
    T.Playing = false;
    Sound().MIDIResets = 0;
  }

  // Plays Rows rows (speed 1: one tick each) and returns where the player is.
  struct TPlayPosition {
    int32_t Order, Pattern, Row;
  };
  TPlayPosition PlayRows(int32_t Rows) {
    TEngineTrack& T = Track();
    for (int32_t I = 0; I < Rows; ++I) T.Tick();
    return {T.CurrentOrder, T.CurrentPattern, T.CurrentRow};
  }

  void ExpectStart(int32_t Pattern, int32_t NextOrder, int32_t NextRow, bool PatternMode) {
    const TEngineTrack& T = Track();
    EXPECT_TRUE(T.Playing);
    EXPECT_EQ(T.CurrentOrder, -1);
    EXPECT_EQ(T.CurrentPattern, Pattern);
    EXPECT_EQ(T.NextOrder, NextOrder);
    EXPECT_EQ(T.NextRow, NextRow);
    EXPECT_EQ(T.PatternMode, PatternMode);
    EXPECT_EQ(Sound().MIDIResets, 1);
  }
};

} // namespace

TEST_F(PlayCommands, F6RepeatsTheCurrentPatternFromRowZero) {
  Globals::Page = 4;
  Globals::CurrentPattern = 9;
  Globals::CurrentOrder = 2;
  Globals::CurrentRow = 20;
  Probed([&] { return MainCore::HandleKey([] {
    UnitWin32Core::TKeyEvent E;
    E.Pressed = true;
    E.KeyCode = Keys::KeyF1 + 5;
    return E;
  }()); });
  ExpectStart(9, 2, 0, true);
  const TPlayPosition First = PlayRows(1);
  EXPECT_EQ(First.Pattern, 9);
  EXPECT_EQ(First.Row, 0);
  const TPlayPosition Later = PlayRows(32 + 4); // past its end: pattern 9 again
  EXPECT_EQ(Later.Pattern, 9);
  EXPECT_EQ(Later.Row, 4);
}

TEST_F(PlayCommands, PlayFromCursorFindsThePatternsOrderPosition) {
  Globals::Page = 4;
  struct TCase {
    const char* Name;
    int32_t Pattern, Order, Row;
    int32_t WantOrder;   // where the player starts
    bool WantPatternMode;
  };
  const TCase Cases[] = {
      // Pattern 5 stands at 2 and 7: the current order 7 holds it, so it starts there.
      {"current order holds the pattern", 5, 7, 16, 7, false},
      // Order 1 holds pattern 3, not 5: its first position 2.
      {"first position of the pattern", 5, 1, 16, 2, false},
      // Order 263 is taken as 263 and 255 = 7.
      {"the order wraps at 256", 5, 263, 3, 7, false},
      // Pattern 9 is in no order position: it loops from the cursor row.
      {"a pattern in no order loops", 9, 4, 16, 4, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Sound().MIDIResets = 0;
    Globals::CurrentPattern = C.Pattern;
    Globals::CurrentOrder = C.Order;
    Globals::CurrentRow = C.Row;
    Globals::PlayFromCursor();
    ExpectStart(C.Pattern, C.WantOrder, C.Row, C.WantPatternMode);
    const TPlayPosition P = PlayRows(1);
    EXPECT_EQ(P.Pattern, C.Pattern);
    EXPECT_EQ(P.Row, C.Row);
    EXPECT_EQ(P.Order, C.WantOrder);
    // At the pattern's end: the order list goes on, or the pattern comes again.
    const TPlayPosition After = PlayRows(32 - C.Row);
    if (C.WantPatternMode) {
      EXPECT_EQ(After.Pattern, C.Pattern);
      EXPECT_EQ(After.Row, 0);
    } else if (C.WantOrder < 7) {
      EXPECT_EQ(After.Order, C.WantOrder + 1);
      EXPECT_EQ(After.Row, 0);
    }
  }
}

TEST_F(PlayCommands, OnTheOrderListPageTheCurrentOrderPlaysFromRowZero) {
  Globals::Page = 11;
  Globals::CurrentPattern = 5;
  Globals::CurrentOrder = 3;
  Globals::CurrentRow = 16;
  Globals::PlayFromCursor();
  ExpectStart(5, 3, 0, false);
  Sound().MIDIResets = 0;
  Globals::PlayPatternFromCursor();
  ExpectStart(5, 3, 0, true);
  // Elsewhere the pattern version starts at the cursor row and repeats.
  Globals::Page = 4;
  Sound().MIDIResets = 0;
  Globals::PlayPatternFromCursor();
  ExpectStart(5, 2, 16, true); // order 3 holds pattern 3: pattern 5's first position
}

TEST_F(PlayCommands, SongAndOrderCommands) {
  Globals::CurrentPattern = 3;
  Globals::CurrentOrder = 3;
  Globals::PlayFromOrder();
  ExpectStart(3, 3, 0, false);
  EXPECT_EQ(PlayRows(33).Order, 4);

  Sound().MIDIResets = 0;
  SongEdit::UnderEngineLock([&] {
    Globals::PlaySong();
  });
  EXPECT_EQ(Track().NextOrder, 0);
  EXPECT_EQ(Track().NextRow, 0);
  EXPECT_FALSE(Track().PatternMode);
  EXPECT_TRUE(Track().Playing);
  EXPECT_EQ(Sound().MIDIResets, 1);
  const TPlayPosition P = PlayRows(1);
  EXPECT_EQ(P.Order, 0);
  EXPECT_EQ(P.Pattern, 0);
}

// The status line: visible from the next frame for its time, cut at 60 characters,
// drawn over row 9 from column 2.
TEST_F(PlayCommands, StatusMessageTimeAndWidth) {
  static uint32_t Now = 0;
  const Globals::TTickSource OldTicks = Globals::ScreenTicks;
  Globals::ScreenTicks = [] { return Now; };
  Now = 100;
  const std::string Long(70, 'x');
  Globals::ShowStatusMessage(Long + "!", 1000);
  EXPECT_FALSE(Globals::StatusMessageVisible);
  Now = 500; // the first frame that draws it
  Globals::UpdateStatusMessage();
  EXPECT_TRUE(Globals::StatusMessageVisible);
  Screen::TScreenRecorder Recorder(80, 50);
  {
    Screen::TRecorderScope Scope(Recorder);
    Globals::DrawStatusMessage();
  }
  EXPECT_EQ(Recorder.Text(2, 9, 60), std::string(60, 'x'));
  EXPECT_EQ(Recorder.Text(62, 9, 1).find('x'), std::string::npos);
  Now = 1500;
  Globals::UpdateStatusMessage();
  EXPECT_TRUE(Globals::StatusMessageVisible);
  Now = 1501;
  Globals::UpdateStatusMessage();
  EXPECT_FALSE(Globals::StatusMessageVisible);
  Globals::ScreenTicks = OldTicks;
}

}  // namespace PlayCommandsTest
