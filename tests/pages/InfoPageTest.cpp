// The info page's keys, mouse and settings: splitting, merging, resizing and retyping
// windows, the highlighted channel and the scrolling that follows it, mute and solo,
// the order skips at the ends of the order list, the jump to the playing pattern, and a
// layout from config.ini, damaged or not.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "editors/pattern/CustomPatternEditor.h"
#include "editors/pattern/PagePatternEditor.h"
#include "editors/pattern/PagePatternEditorControls.h"
#include "foundation/INI.h"
#include "pages/info/PageInfo.h"
#include "pages/orderlist/PageOrderEditor.h"
#include "pages/orderlist/PageOrderEditorControls.h"
#include "pages/InfoPageFixture.h"
#include "playback/EngineTrackMixer.h"
#include "shell/controls/CustomListBox.h"
#include "shell/core/PlayCommands.h"
#include "shell/core/SongEdit.h"
#include "shell/screen/Font.h"
#include "song/EngineSample.h"

namespace InfoPageTest {

namespace {

using PageInfo::Layout;

// The helpers work on the page's one global Layout, so what a test sets up is what the keys, the
// mouse and the drawing act on. Both readers stop at WindowCount, which keeps values left in
// unused slots out of the comparisons.
class InfoPage : public InfoPageFixture::TInfoPageFixture {
protected:
  // The windows in use: their heights and types, and the selected one.
  void SetLayout(const std::vector<int32_t>& Heights, const std::vector<int32_t>& Types, int32_t Selected) {
    // The count comes from Heights alone, so Types must be at least as long, and neither list may
    // exceed the layout's five slots. FirstChannel, Top and Bottom are not set here and keep what
    // they held before.
    Layout.WindowCount = int32_t(Heights.size());
    for (size_t I = 0; I < Heights.size(); ++I) {
      Layout.Windows[I].Height = Heights[I];
      Layout.Windows[I].Type = Types[I];
    }
    // Taken as given, without a range check, so that a case can start from a selection outside its
    // windows.
    Layout.SelectedWindow = Selected;
  }
  std::vector<int32_t> Heights() const {
    std::vector<int32_t> Out;
    for (int32_t I = 0; I < Layout.WindowCount; ++I) Out.push_back(Layout.Windows[size_t(I)].Height);
    return Out;
  }
  std::vector<int32_t> Types() const {
    std::vector<int32_t> Out;
    for (int32_t I = 0; I < Layout.WindowCount; ++I) Out.push_back(Layout.Windows[size_t(I)].Type);
    return Out;
  }
};

// Modifiers defaults to 0, so {Keys::KeyInsert} in the table is the bare key.
struct TPress {
  int32_t Code, Modifiers = 0;
};

// One run of the table test: the layout to start from, the keys pressed in order, and the layout
// and selection expected after the last of them.
struct TLayoutCase {
  const char* Name;
  std::vector<int32_t> Heights, Types;
  int32_t Selected;
  std::vector<TPress> Keys;
  std::vector<int32_t> ExpectHeights, ExpectTypes;
  int32_t ExpectSelected;
};

// Nearly all cases fill 38 rows, and the expected heights must add up to the same sum; the lone
// window of 19 rows is the exception, where 9 + 9 leaves one over. No window may end below three
// rows, hence six as the least that splits. In the retyping case window 0 goes 0 to 10, window 1
// goes 10 to 0, and window 2 goes 5, 6, 5, 4, since Shift-Down counts up and Shift-Up counts down.
const TLayoutCase LayoutCases[] = {
    {.Name = "Insert with five windows changes nothing",
     .Heights = {8, 8, 8, 7, 7}, .Types = {0, 1, 2, 3, 4}, .Selected = 0, .Keys = {{Keys::KeyInsert}},
     .ExpectHeights = {8, 8, 8, 7, 7}, .ExpectTypes = {0, 1, 2, 3, 4}, .ExpectSelected = 0},
    {.Name = "Insert on a window of five rows changes nothing",
     .Heights = {5, 33}, .Types = {0, 5}, .Selected = 0, .Keys = {{Keys::KeyInsert}},
     .ExpectHeights = {5, 33}, .ExpectTypes = {0, 5}, .ExpectSelected = 0},
    {.Name = "a window of six rows splits into three and three",
     .Heights = {6, 32}, .Types = {9, 5}, .Selected = 0, .Keys = {{Keys::KeyInsert}},
     .ExpectHeights = {3, 3, 32}, .ExpectTypes = {9, 9, 5}, .ExpectSelected = 0},
    {.Name = "the only window of 19 rows splits into 9 and 9, one row staying empty",
     .Heights = {19}, .Types = {0}, .Selected = 0, .Keys = {{Keys::KeyInsert}},
     .ExpectHeights = {9, 9}, .ExpectTypes = {0, 0}, .ExpectSelected = 0},
    {.Name = "19 rows among other windows split into 9 and 10",
     .Heights = {19, 19}, .Types = {0, 5}, .Selected = 0, .Keys = {{Keys::KeyInsert}},
     .ExpectHeights = {9, 10, 19}, .ExpectTypes = {0, 0, 5}, .ExpectSelected = 0},
    {.Name = "splitting a middle window moves the windows below it down a slot",
     .Heights = {10, 12, 16}, .Types = {0, 8, 5}, .Selected = 1, .Keys = {{Keys::KeyInsert}},
     .ExpectHeights = {10, 6, 6, 16}, .ExpectTypes = {0, 8, 8, 5}, .ExpectSelected = 1},
    {.Name = "Delete with one window changes nothing",
     .Heights = {38}, .Types = {0}, .Selected = 0, .Keys = {{Keys::KeyDelete}},
     .ExpectHeights = {38}, .ExpectTypes = {0}, .ExpectSelected = 0},
    {.Name = "deleting the last window gives its rows to the one above, which is selected",
     .Heights = {19, 3, 16}, .Types = {0, 8, 5}, .Selected = 2, .Keys = {{Keys::KeyDelete}},
     .ExpectHeights = {19, 19}, .ExpectTypes = {0, 8}, .ExpectSelected = 1},
    {.Name = "deleting another window gives its rows to the one moving up into its slot",
     .Heights = {19, 3, 16}, .Types = {0, 8, 5}, .Selected = 0, .Keys = {{Keys::KeyDelete}},
     .ExpectHeights = {22, 16}, .ExpectTypes = {8, 5}, .ExpectSelected = 0},
    {.Name = "Alt-Up moves the lower edge up a row",
     .Heights = {19, 3, 16}, .Types = {0, 8, 5}, .Selected = 0, .Keys = {{Keys::KeyUp, Keys::ModLeftAlt}},
     .ExpectHeights = {18, 4, 16}, .ExpectTypes = {0, 8, 5}, .ExpectSelected = 0},
    {.Name = "Alt-Up on a window of three rows changes nothing",
     .Heights = {3, 35}, .Types = {8, 5}, .Selected = 0, .Keys = {{Keys::KeyUp, Keys::ModRightAlt}},
     .ExpectHeights = {3, 35}, .ExpectTypes = {8, 5}, .ExpectSelected = 0},
    {.Name = "Alt-Down moves the lower edge down a row",
     .Heights = {19, 3, 16}, .Types = {0, 8, 5}, .Selected = 1, .Keys = {{Keys::KeyDown, Keys::ModLeftAlt}},
     .ExpectHeights = {19, 4, 15}, .ExpectTypes = {0, 8, 5}, .ExpectSelected = 1},
    {.Name = "Alt-Down above a window of three rows changes nothing",
     .Heights = {19, 3, 16}, .Types = {0, 8, 5}, .Selected = 0, .Keys = {{Keys::KeyDown, Keys::ModLeftAlt}},
     .ExpectHeights = {19, 3, 16}, .ExpectTypes = {0, 8, 5}, .ExpectSelected = 0},
    {.Name = "Alt-Up and Alt-Down change nothing on the last window",
     .Heights = {19, 3, 16}, .Types = {0, 8, 5}, .Selected = 2,
     .Keys = {{Keys::KeyUp, Keys::ModLeftAlt}, {Keys::KeyDown, Keys::ModLeftAlt}},
     .ExpectHeights = {19, 3, 16}, .ExpectTypes = {0, 8, 5}, .ExpectSelected = 2},
    {.Name = "Page Up on type 0 gives 10, Page Down on 10 gives 0, Shift-Up and Shift-Down likewise",
     .Heights = {19, 3, 16}, .Types = {0, 10, 5}, .Selected = 0,
     .Keys = {{Keys::KeyPageUp}, {Keys::KeyTab}, {Keys::KeyPageDown}, {Keys::KeyTab},
              {Keys::KeyDown, Keys::ModLeftShift}, {Keys::KeyUp, Keys::ModRightShift},
              {Keys::KeyUp, Keys::ModRightShift}},
     .ExpectHeights = {19, 3, 16}, .ExpectTypes = {10, 0, 4}, .ExpectSelected = 2},
    {.Name = "Tab wraps after the last window, Shift-Tab before the first",
     .Heights = {19, 3, 16}, .Types = {0, 8, 5}, .Selected = 2,
     .Keys = {{Keys::KeyTab}, {Keys::KeyTab, Keys::ModLeftShift}, {Keys::KeyTab, Keys::ModLeftShift}},
     .ExpectHeights = {19, 3, 16}, .ExpectTypes = {0, 8, 5}, .ExpectSelected = 1},
    {.Name = "a selection outside the windows makes the window commands act on window 0",
     .Heights = {19, 3, 16}, .Types = {0, 8, 5}, .Selected = 4, .Keys = {{Keys::KeyInsert}},
     .ExpectHeights = {9, 10, 3, 16}, .ExpectTypes = {0, 0, 8, 5}, .ExpectSelected = 0},
};

// Each case sets its own heights, types and selection first, so the order of the table does not
// matter to what is compared.
TEST_F(InfoPage, WindowKeysSplitMergeResizeRetypeAndSelect) {
  for (const TLayoutCase& Case : LayoutCases) {
    SCOPED_TRACE(Case.Name);
    SetLayout(Case.Heights, Case.Types, Case.Selected);
    // The page must report the key as used even in the cases where the layout stays as it was.
    for (const TPress& Press : Case.Keys) EXPECT_TRUE(Key(Press.Code, Press.Modifiers));
    EXPECT_EQ(Heights(), Case.ExpectHeights);
    EXPECT_EQ(Types(), Case.ExpectTypes);
    EXPECT_EQ(Layout.SelectedWindow, Case.ExpectSelected);
  }
}

// Checks the answer of the key handler rather than the effect: true means the page took the key,
// false leaves it for others. Modifiers decide too, so Tab is taken but Ctrl-Tab is not.
TEST_F(InfoPage, ListedKeysAreUsedAndOthersAreNot) {
  SetLayout({8, 8, 8, 7, 7}, {0, 1, 2, 3, 4}, 0);
  // Cleared first, so that the flag found set below can only come from the key press.
  Globals::Redraw = false;
  EXPECT_TRUE(Key(Keys::KeyInsert)); // changes nothing, used all the same
  EXPECT_TRUE(Globals::Redraw);
  EXPECT_TRUE(Key(Keys::KeyKeypadPlus, Keys::ModNumLock | Keys::ModCapsLock)); // the locks are no modifiers
  EXPECT_TRUE(Key('q'));
  EXPECT_FALSE(Key(Keys::KeyTab, Keys::ModLeftCtrl));
  EXPECT_FALSE(Key('q', Keys::ModLeftAlt));
  EXPECT_FALSE(Key('s', Keys::ModLeftShift));
  EXPECT_FALSE(Key(Keys::KeyUp, Keys::ModLeftCtrl));
  EXPECT_FALSE(Key(KeyEvents::Release(Keys::KeyInsert)));
  // The same Space pressed on the keyboard is taken, as the mute test shows; only the FromMIDI
  // mark makes the difference here.
  UnitWin32Core::TKeyEvent FromMIDI = KeyEvents::Press(Keys::KeySpace);
  FromMIDI.FromMIDI = true;
  EXPECT_FALSE(Key(FromMIDI));
}

TEST_F(InfoPage, HighlightStaysInsideTheChannelsAndTheWindowsScrollToIt) {
  UseChannels(20);
  // The window starts on row 12 with its heading, so its six channels stand on rows 13 to 18.
  SetLayout({8, 3, 27}, {0, 8, 7}, 0); // a sample window of 6 channel rows
  Key(Keys::KeyUp);
  EXPECT_EQ(PageInfo::HighlightedChannel, 0);
  Key(Keys::KeyEnd);
  EXPECT_EQ(PageInfo::HighlightedChannel, 19);
  Key(Keys::KeyRight);
  EXPECT_EQ(PageInfo::HighlightedChannel, 19);
  // The scroll positions are looked at only after a draw, here and in the steps below.
  DrawPage();
  // The highlighted channel is the sixth shown row; the pattern window's 36 columns
  // need no scrolling.
  EXPECT_EQ(Layout.Windows[0].FirstChannel, 14);
  // Channel numbers are shown in hexadecimal: channel 19 is 13, and with channel 14 on row 13 it
  // stands on row 13 + 5 = 18.
  EXPECT_EQ(Recorder.Text(2, 18, 2), "13");
  // Colour 3 marks the highlighted channel; the other numbers of the selected window have colour
  // 1, as checked at the end.
  EXPECT_EQ(Recorder.Cell(2, 18).Foreground, 3);
  EXPECT_EQ(Layout.Windows[2].FirstChannel, 0);
  // Up and Left both go back one channel, so six presses lead from 19 to 13, just one above the
  // first channel shown. The window then has to scroll by a single row.
  for (int32_t I = 0; I < 6; ++I) Key(I % 2 == 0 ? Keys::KeyUp : Keys::KeyLeft);
  DrawPage();
  EXPECT_EQ(PageInfo::HighlightedChannel, 13);
  EXPECT_EQ(Layout.Windows[0].FirstChannel, 13); // scrolled up to it
  EXPECT_EQ(Recorder.Text(2, 13, 2), "0D");
  Key(Keys::KeyHome);
  DrawPage();
  EXPECT_EQ(Layout.Windows[0].FirstChannel, 0);
  EXPECT_EQ(Recorder.Text(2, 13, 2), "00");
  EXPECT_EQ(Recorder.Cell(2, 14).Foreground, 1); // the selected window's other numbers
}

TEST_F(InfoPage, MuteAndSolo) {
  // Space mutes the highlighted channel in the voice and the settings, and moves on.
  EXPECT_TRUE(Key(Keys::KeySpace));
  // Mute is kept in two places, the playing channel and the song's channel settings, and both must
  // agree after a key.
  EXPECT_TRUE(Muted(0));
  EXPECT_TRUE(SettingMuted(0));
  EXPECT_TRUE(Track().Modified);
  EXPECT_EQ(PageInfo::HighlightedChannel, 1);
  // Q on the last channel mutes it and the highlight stays there.
  Key(Keys::KeyEnd);
  // This is the last of six channels, so the highlight has nowhere to move on to. That is why the
  // second Q below meets the same channel and unmutes it.
  Key('q');
  EXPECT_TRUE(Muted(5));
  EXPECT_EQ(PageInfo::HighlightedChannel, 5);
  Key('q');
  EXPECT_FALSE(Muted(5));
  EXPECT_FALSE(SettingMuted(5));

  // S on a channel that sounds mutes every other; again it changes nothing.
  PageInfo::HighlightedChannel = 2;
  // The state expected after soloing channel 2: it alone sounds.
  const std::vector<bool> Solo2 = {true, true, false, true, true, true};
  // The second press finds channel 2 still sounding, so it must mute the others again instead of
  // undoing the solo.
  for (int32_t Press = 0; Press < 2; ++Press) {
    Key('s');
    for (int32_t C = 0; C < 6; ++C) {
      EXPECT_EQ(Muted(C), Solo2[size_t(C)]) << C;
      EXPECT_EQ(SettingMuted(C), Solo2[size_t(C)]) << C;
    }
  }
  // S on a muted channel unmutes them all.
  PageInfo::HighlightedChannel = 4;
  // Cleared because the earlier keys have already set it; the check after the loop then proves
  // that unmuting marks the song as well.
  Track().Modified = false;
  Key('s');
  for (int32_t C = 0; C < 6; ++C) EXPECT_FALSE(Muted(C) || SettingMuted(C)) << C;
  EXPECT_TRUE(Track().Modified);

  // A highlight left beyond the channels (the song lost some) mutes nothing.
  UseChannels(3);
  // Only channels 0 to 2 exist now, so 5 is no valid index. Both keys must still be taken without
  // touching a channel or the modified flag, and the highlight ends on 2, the last channel.
  PageInfo::HighlightedChannel = 5;
  EXPECT_TRUE(Key('s'));
  EXPECT_TRUE(Key(Keys::KeySpace));
  for (int32_t C = 0; C < 3; ++C) EXPECT_FALSE(Muted(C)) << C;
  EXPECT_FALSE(Track().Modified);
  EXPECT_EQ(PageInfo::HighlightedChannel, 2);
}

TEST_F(InfoPage, KeypadSkipsOrdersOnlyWhileTheSongPlays) {
  struct TCase {
    const char* Name;
    bool Playing, PatternMode;
    int32_t CurrentOrder, Key, ExpectNextOrder, ExpectNextRow;
  };
  // With five orders the valid ones are 0 to 4, and 5 is the position just past them. Minus on 0
  // gives 5 - 1 = 4; Plus on 4 gives 5, and Plus on 5 gives 0. A skip also puts the next row at 0.
  const TCase Cases[] = {
      {"next order", true, false, 2, Keys::KeyKeypadPlus, 3, 0},
      {"previous order", true, false, 2, Keys::KeyKeypadMinus, 1, 0},
      {"previous of order 0 is the last order", true, false, 0, Keys::KeyKeypadMinus, 4, 0},
      {"next of the last order is the end of the list", true, false, 4, Keys::KeyKeypadPlus, 5, 0},
      {"beyond the end wraps to order 0", true, false, 5, Keys::KeyKeypadPlus, 0, 0},
      {"stopped: nothing", false, false, 2, Keys::KeyKeypadPlus, 9, 7},
      {"one pattern playing on its own: nothing", true, true, 2, Keys::KeyKeypadMinus, 9, 7},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Track().Playing = Case.Playing;
    Track().PatternMode = Case.PatternMode;
    Track().OrderCount = 5;
    Track().CurrentOrder = Case.CurrentOrder;
    // 9 and 7 are results no skip in the table gives, so finding them afterwards shows that the
    // key left the position alone.
    Track().NextOrder = 9;
    Track().NextRow = 7;
    // The key is taken in the stopped and single-pattern cases too, although it does nothing
    // there.
    EXPECT_TRUE(Key(Case.Key));
    EXPECT_EQ(Track().NextOrder, Case.ExpectNextOrder);
    EXPECT_EQ(Track().NextRow, Case.ExpectNextRow);
  }
}

TEST_F(InfoPage, GGoesToThePlayingPatternInTheEditorAndTheOrderList) {
  // Order 31 holds pattern 31 % 3 = 1, which matches the pattern number put into the snapshot
  // below.
  for (int32_t I = 0; I < 40; ++I) Track().Order->Put(I, uint16_t(I % 3));
  Track().UpdateOrderCount();
  // The song is stopped, so the position the key jumps to has to come from this snapshot.
  Globals::MixerSnapshot.Order = 31;
  Globals::MixerSnapshot.Pattern = 1;
  Globals::MixerSnapshot.Row = 12;
  EXPECT_TRUE(Key('g'));
  EXPECT_EQ(Globals::Page, Pages::pgPatternEditor);
  EXPECT_EQ(Globals::CurrentOrder, 31);
  EXPECT_EQ(Globals::CurrentPattern, 1);
  EXPECT_EQ(Globals::CurrentRow, 12);
  EXPECT_EQ(PagePatternEditor::Controls().Editor->Model.CursorPattern, 1);
  EXPECT_EQ(PagePatternEditor::Controls().Editor->Model.CursorRow, 12);
  EXPECT_EQ(PageOrderEditor::Controls().OrderList->ItemIndex, 31);
  // Together with the next check this means TopIndex <= 31 < TopIndex + Height: the list has
  // scrolled far enough to show the selected order.
  EXPECT_LE(PageOrderEditor::Controls().OrderList->TopIndex, 31);
  EXPECT_GT(PageOrderEditor::Controls().OrderList->TopIndex + PageOrderEditor::Controls().OrderList->Height, 31);
}

TEST_F(InfoPage, SwitchesOfTheSongTheMixerAndThePage) {
  struct TCase {
    int32_t Code, Modifiers;
    const char* Message; // "" for none
  };
  // Each key comes twice, so both directions of its switch are seen. The stereo reversal shows the
  // same text either way, unlike the other two.
  const TCase Cases[] = {{'i', 0, "Using instrument names"}, {'i', 0, "Using sample names"},
                         {'v', 0, "Using velocity bars"},    {'v', 0, "Using volume bars"},
                         {'r', Keys::ModLeftAlt, "Left/right outputs reversed"},
                         {'r', Keys::ModLeftAlt, "Left/right outputs reversed"}};
  for (const TCase& Case : Cases) {
    const bool Names = PageInfo::ShowInstrumentNames, Velocity = PageInfo::VelocityMode;
    const bool Flip = Globals::FlipStereo;
    // Resets the message, so that one left by the case before cannot satisfy the checks.
    Globals::InitStatusMessage();
    EXPECT_TRUE(Key(Case.Code, Case.Modifiers));
    EXPECT_EQ(Globals::StatusMessage, Case.Message);
    EXPECT_EQ(Globals::StatusMessageDuration, 1000);
    // Each of these three lines works both ways: the switch of the pressed key must have changed,
    // and the switches of the other keys must not.
    EXPECT_EQ(PageInfo::ShowInstrumentNames != Names, Case.Code == 'i');
    EXPECT_EQ(PageInfo::VelocityMode != Velocity, Case.Code == 'v');
    EXPECT_EQ(Globals::FlipStereo != Flip, Case.Code == 'r');
    EXPECT_EQ(Globals::TrackMixer->FlipStereo, Globals::FlipStereo);
  }
  // Velocity mode stops the mixer measuring channel peaks while the page is drawn.
  PageInfo::VelocityMode = true;
  DrawPage();
  EXPECT_EQ(Globals::TrackMixer->ChannelMetersEnabled, 0);
  PageInfo::VelocityMode = false;
  DrawPage();
  // Enabled is stored as -1, not 1, so the exact value matters in a comparison.
  EXPECT_EQ(Globals::TrackMixer->ChannelMetersEnabled, -1);
  // Alt-S: the song's stereo flag, marked modified.
  const bool Stereo = Track().Stereo;
  EXPECT_TRUE(Key('s', Keys::ModRightAlt));
  EXPECT_NE(Track().Stereo, Stereo);
  EXPECT_TRUE(Track().Modified);
}

// A C-5 of a sample played through the engine's mixer: the heard snapshot carries the
// voice's frequency and position, and the channel table shows them on the voice's row
// and leaves them blank on a silent channel.
TEST_F(InfoPage, TheChannelTableShowsThePlayingVoicesFrequencyAndPosition) {
  // 200000 frames are far more than the 3072 that six blocks can use up, so the voice cannot reach
  // the end of the sample during the test.
  constexpr uint32_t Frames = 200000, Speed = 22050;
  auto& Sample = Track().Samples[1];
  Sample = std::make_unique<TEngineSample>(1u);
  Sample->Bits = 16;
  Sample->Channels = 1;
  // Two bytes for each frame, as the sample is 16 bits and mono.
  ASSERT_TRUE(Sample->SetDataSize(Frames * 2));
  for (uint32_t I = 0; I < Frames; ++I) {
    // A sawtooth from -10000 to 9999: frame 0 gives -10000, frame 1 gives -9903. The subtraction
    // is done unsigned and wraps below zero, and the conversion to 16 bits brings the negative
    // value back.
    const int16_t V = int16_t((I * 97) % 20000 - 10000);
    std::memcpy(Sample->Data.get() + I * 2, &V, 2);
  }
  Sample->Length = Frames;
  Sample->C5Speed = Speed;
  Sample->Prepare(true);
  // Without instrument mode, the cell's instrument number 1 selects sample 1 directly, so no
  // instrument has to be made.
  Track().InstrumentMode = false;
  TEnginePattern& Pattern = *Track().GetPattern(0);
  if (Pattern.Rows == 0) Pattern.Resize(64, Track().ChannelCount);
  TEnginePatternNote Cell;
  Cell.Note = 61; // C-5
  Cell.Instrument = 1;
  Pattern.SetNote(0, 0, Cell);
  Track().SetMixingRate(44100);
  TEngineTrackMixer& Mixer = *Globals::TrackMixer;
  Mixer.SetBufferLength(1024);
  Globals::PrepareToPlay();
  TEngineTrackMixerBlockInfo Block;
  {
    // Held from the start of playback until the snapshots are released, and given up at the end of
    // this block, before the page is drawn.
    SongEdit::TEngineLock Lock;
    Globals::PlaySong();
    for (int32_t B = 0; B < 6; ++B) Mixer.RenderBlock(&Block);
    // The snapshots of a block form a list linked by NextInBlock; the loop walks to its end to get
    // the latest one of the sixth block.
    const TEngineTrackMixerSnapshot* Heard = Block.Snapshots;
    while (Heard != nullptr && Heard->NextInBlock != nullptr) Heard = Heard->NextInBlock;
    ASSERT_NE(Heard, nullptr);
    // Copied by value before the release below, because Heard points into the list that is handed
    // back there. Voice can then safely refer to the copy.
    Globals::MixerSnapshot = *Heard;
    Mixer.ReleaseBlockSnapshots(Block);
  }
  const TEngineTrackMixerChannelSnapshot& Voice = Globals::MixerSnapshot.Channels[0];
  // Bit 0 of the flags says that the voice sounds. The test stops here if it does not, since the
  // frequency and position would then mean nothing.
  ASSERT_EQ(Voice.Flags & 1, 1) << "the voice sounds";
  EXPECT_EQ(Voice.Frequency, int32_t(Speed)) << "a C-5 plays at the sample's C-5 speed";
  // Six blocks of 1024 frames at 44100 Hz of a sample at 22050 Hz: at most 3072
  // frames in, less the frames before the note's tick.
  EXPECT_GT(Voice.Position, 2000);
  EXPECT_LE(Voice.Position, 6 * 1024 / 2);

  SetLayout({38}, {10}, 0);
  DrawPage();
  const int32_t Row = 13; // the window's heading stands on row 12
  EXPECT_EQ(Recorder.Text(27, Row, 3), "001");
  // Pads a number with spaces on the left to ten columns: 22050 becomes five spaces and 22050. The
  // text must not be longer than ten characters, or the count of spaces would wrap; the largest
  // int32_t has exactly ten digits.
  auto Right = [](int32_t Value) {
    const std::string Text = std::to_string(Value);
    return std::string(10 - Text.size(), ' ') + Text;
  };
  EXPECT_EQ(Recorder.Text(5, Row, 10), Right(Voice.Frequency));
  EXPECT_EQ(Recorder.Text(16, Row, 10), Right(Voice.Position));
  // Row + 1 is the channel with index 1; the message counts from 1.
  EXPECT_EQ(Recorder.Text(5, Row + 1, 10), std::string(10, ' ')) << "channel 2 is silent";
  EXPECT_EQ(Recorder.Text(16, Row + 1, 10), std::string(10, ' '));
}

TEST_F(InfoPage, ClickSelectsAWindowAndTheWheelMovesTheHighlight) {
  SetLayout({19, 3, 16}, {0, 8, 5}, 0);
  // SetLayout leaves the pixel edges alone, so the page has to be drawn before Top and Bottom can
  // be compared.
  DrawPage();
  const int32_t H = FontMetrics::CharHeight;
  // The windows start at row 12 and the first is 19 rows high, so the second covers rows 31 to 33.
  // Bottom is the first pixel row after it, 34 * H.
  EXPECT_EQ(Layout.Windows[1].Top, 31 * H);
  EXPECT_EQ(Layout.Windows[1].Bottom, 34 * H);
  Probed([&] { return Pages::HandleMouse(10, 32 * H + 3, Keys::MouseLeft); });
  EXPECT_EQ(Layout.SelectedWindow, 1);
  // This point lies in window 2, yet the right button must not select it.
  Probed([&] { return Pages::HandleMouse(10, 40 * H, Keys::MouseRight); });
  EXPECT_EQ(Layout.SelectedWindow, 1);
  // Two steps down and one up from channel 0 leave the highlight on 1.
  Probed([&] { return Pages::HandleMouse(10, 40 * H, Keys::MouseWheelDown); });
  Probed([&] { return Pages::HandleMouse(10, 40 * H, Keys::MouseWheelDown); });
  Probed([&] { return Pages::HandleMouse(10, 40 * H, Keys::MouseWheelUp); });
  EXPECT_EQ(PageInfo::HighlightedChannel, 1);
}

// The layout goes out with the settings and comes back at the next start.
TEST_F(InfoPage, TheLayoutLivesInConfigIni) {
  // Heights that differ from the defaults, and a selection other than 0, so that a value restored
  // from the file can be told from one that was reset.
  SetLayout({10, 12, 16}, {9, 10, 3}, 1);
  Layout.Windows[2].FirstChannel = 7;
  PageInfo::VelocityMode = true;
  Globals::SaveConfig();
  // The settings in memory must be gone before loading; otherwise the values still standing there
  // would pass for loaded ones.
  MainCore::Steps::DestroyPages();
  MainCore::SetDefaultSettings();
  EXPECT_EQ(Heights(), (std::vector<int32_t>{19, 3, 16})) << "the defaults come first";
  Globals::LoadConfig();
  CreatePagesOnTheBaseScreen();
  EXPECT_EQ(Heights(), (std::vector<int32_t>{10, 12, 16}));
  EXPECT_EQ(Types(), (std::vector<int32_t>{9, 10, 3}));
  EXPECT_EQ(Layout.Windows[2].FirstChannel, 7);
  EXPECT_TRUE(PageInfo::VelocityMode);
  EXPECT_FALSE(PageInfo::ShowInstrumentNames);
  EXPECT_EQ(Layout.SelectedWindow, 0); // not stored
  TINI Ini(Globals::ConfigFileName());
  EXPECT_EQ(Ini.ReadInteger("pageinfo", "pages", 0), 3);
  // Slots count from 0, so this is the fifth, which the three windows in use do not reach. The
  // fallback 0 would give away a missing key.
  EXPECT_EQ(Ini.ReadInteger("pageinfopage4", "mode", 0), 10); // unused slots are written too
}

// A value out of range in the file: the page uses the nearest it can draw, and that is
// what goes back into the file.
TEST_F(InfoPage, OutOfRangeValuesAreWrittenBackAsThePageUsesThem) {
  // One key of the file with its raw text, the live setting it loads into, and the value expected
  // both there and in the file after saving.
  struct TCase {
    const char* Section;
    const char* Key;
    const char* Text;
    const int32_t* Setting;
    int32_t Used;
  };
  // The limits shown are 1 to 5 for the count, 3 to 258 for a height and 0 to 255 for the first
  // channel; 258 itself passes unchanged. Setting points into the global Layout, so it is read
  // after loading and sees the new value.
  const TCase Cases[] = {
      {"pageinfo", "pages", "9", &Layout.WindowCount, 5},
      {"pageinfo", "pages", "0", &Layout.WindowCount, 1},
      {"pageinfo", "pages", "-1", &Layout.WindowCount, 1},
      {"pageinfopage0", "height", "-5", &Layout.Windows[0].Height, 3},
      {"pageinfopage1", "height", "100000", &Layout.Windows[1].Height, 258},
      {"pageinfopage2", "height", "2", &Layout.Windows[2].Height, 3},
      {"pageinfopage3", "height", "258", &Layout.Windows[3].Height, 258},
      {"pageinfopage4", "firstchannel", "-3", &Layout.Windows[4].FirstChannel, 0},
      {"pageinfopage0", "firstchannel", "100000", &Layout.Windows[0].FirstChannel, 255},
      // A type without a view draws nothing; it stays for Page Up and Page Down to change.
      {"pageinfopage1", "mode", "99", &Layout.Windows[1].Type, 99},
  };
  for (const TCase& C : Cases) {
    const std::string Text = std::string("[") + C.Section + "]\r\n" + C.Key + "=" + C.Text + "\r\n";
    SCOPED_TRACE(Text);
    // The stream is a temporary that closes at the end of this statement, so the text is in the
    // file before it is loaded. Binary mode keeps the line ends as written.
    std::ofstream(Globals::ConfigFileName(), std::ios::binary) << Text;
    // The file names a single key, so the defaults are restored first to keep the previous case
    // from showing through.
    MainCore::SetDefaultSettings();
    Globals::LoadConfig();
    EXPECT_EQ(*C.Setting, C.Used);
    Globals::SaveConfig();
    // -99 is no expected value of the table, so a key that was not written fails the check.
    EXPECT_EQ(TINI(Globals::ConfigFileName()).ReadInteger(C.Section, C.Key, -99), C.Used);
  }
}

TEST_F(InfoPage, ADamagedLayoutIsClampedAndDrawnWithinTheScreen) {
  {
    // The file is saved when Ini is destroyed, so this block must close before LoadConfig reads
    // it.
    TINI Ini(Globals::ConfigFileName(), TINI::SaveWhenFreed);
    Ini.WriteInteger("pageinfo", "pages", 9);
    // Hides the fixture's Heights() inside this block only; the comparison after it calls the
    // method again.
    const int32_t Heights[] = {-4, 0, 2, -100, 1000};
    for (int32_t Slot = 0; Slot < 5; ++Slot) {
      const std::string Section = "pageinfopage" + std::to_string(Slot);
      // The types are 10, 9, 8, 7 and then 0, so the tall last window is a sample window, whose
      // channel numbers are read at the end.
      Ini.WriteInteger(Section, "mode", Slot == 4 ? 0 : 10 - Slot);
      Ini.WriteInteger(Section, "height", Heights[Slot]);
      // Even slots get a value below the range and odd ones a value above it, which come out as 0
      // and 255.
      Ini.WriteInteger(Section, "firstchannel", Slot % 2 == 0 ? -3 : 100000);
    }
  }
  Globals::LoadConfig();
  EXPECT_EQ(Layout.WindowCount, 5);
  EXPECT_EQ(Heights(), (std::vector<int32_t>{3, 3, 3, 3, 258}));
  for (const InfoLayout::TInfoWindow& Window : Layout.Windows) {
    EXPECT_GE(Window.FirstChannel, 0);
    EXPECT_LE(Window.FirstChannel, 255);
  }
  // What is written back is the layout the page uses, not what it was given.
  Globals::SaveConfig();
  {
    TINI Ini(Globals::ConfigFileName());
    EXPECT_EQ(Ini.ReadInteger("pageinfo", "pages", 0), 5);
    for (int32_t Slot = 0; Slot < 5; ++Slot) {
      const std::string Section = "pageinfopage" + std::to_string(Slot);
      EXPECT_EQ(Ini.ReadInteger(Section, "height", 0), Slot == 4 ? 258 : 3) << Slot;
      EXPECT_EQ(Ini.ReadInteger(Section, "firstchannel", -1), Slot % 2 == 0 ? 0 : 255) << Slot;
    }
  }
  // A recorder taller than the 50-row screen shows whatever is drawn below it.
  Screen::TScreenRecorder Tall(80, 300);
  // Drawing goes to the tall recorder from here to the end of the test.
  Screen::TRecorderScope TallScope(Tall);
  UseChannels(64);
  Key(Keys::KeyEnd);
  Probed([&] { return Pages::Draw(); });
  // The windows add up to 4 * 3 + 258 = 270 rows from row 12, far past row 49, so a window drawn
  // at its full height would leave text in these rows.
  for (int32_t Row = 50; Row < 300; ++Row) ASSERT_EQ(Tall.RowText(Row), "") << "row " << Row;
  // The tall last window keeps its rows from 24 down to the screen's last row.
  EXPECT_EQ(Tall.Text(2, 48, 2), "3F");
  // 16 is the foreground of a cell without drawing, so row 49, the last of the screen, must still
  // belong to the window. The row above shows 3F, channel 63, the last of the 64.
  EXPECT_NE(Tall.Cell(4, 49).Foreground, 16);
}

} // namespace

} // namespace InfoPageTest
