// The shared control factories: every control lands in the page's list at its cells with
// the page's callback, in the group being built, and the layout rows make the frame.
#include <gtest/gtest.h>

#include <array>

#include "shell/controls/ControlBuilder.h"
#include "shell/controls/CustomEdit.h"
#include "shell/controls/CustomListBox.h"

namespace ControlBuilderTest {

namespace {
// Checks what the control factories and layout rows leave in a control list. The first test makes
// five controls through one builder and compares their cells, values, group membership and
// callback; Changes is the counter that CountChange raises, which shows that a control's OnChange
// is the function given to the builder. The second test feeds rows of boxes and labels to a
// builder without a callback, then moves two of the results with SetCells.
int32_t Changes = 0;
void CountChange(TCustomControl*) { ++Changes; }
} // namespace

TEST(ControlBuilder, ControlsTakeTheirCellsTheCallbackAndTheGroup) {
  TCustomControlList List;
  TControlBuilder Make(List, CountChange);
  std::vector<TCustomControl*> Section;
  auto* Bar = Make.Slider({4, 5, 9}, -3, 12, 7);
  // Group is switched on after the slider and off before the last button, so Section must hold
  // just the three controls made in between, in that order.
  Make.Group = &Section;
  auto* Multi = Make.Selector({4, 6, 17}, {"Off", "On", "Both"}, 1);
  auto* Field = Make.Edit({4, 7, 13}, CustomControls::CharRange('0', '9'));
  // The fourth cell number is the height (2); the trailing 3 and 4 arrive as Group and TextOffset.
  auto* Button = Make.GroupButton({20, 8, 9, 2}, "Sine", 3, 4);
  Make.Group = nullptr;
  auto* Press = Make.Button({30, 8, 12, 2}, "Apply now");

  ASSERT_EQ(List.Count(), 5);
  EXPECT_EQ(List.Items[0].get(), Bar);
  // The slider is given only column, row and width; its height comes out as 1.
  EXPECT_EQ((std::array{Bar->X, Bar->Y, Bar->Width, Bar->Height}), (std::array{4, 5, 9, 1}));
  EXPECT_EQ((std::array{Bar->Min, Bar->Max, Bar->Value}), (std::array{-3, 12, 7}));
  // Three captions give the range 0 to 2, with the last argument as the starting value.
  EXPECT_EQ((std::array{Multi->Min, Multi->Max, Multi->Value}), (std::array{0, 2, 1}));
  EXPECT_TRUE(Field->AllowedChars['7']);
  EXPECT_FALSE(Field->AllowedChars['a']);
  EXPECT_EQ((std::array{Button->Height, Button->Group, Button->TextOffset}), (std::array{2, 3, 4}));
  EXPECT_EQ(Press->Caption, "Apply now");
  EXPECT_EQ(Section, (std::vector<TCustomControl*>{Multi, Field, Button}));
  for (TCustomControl* Made : {static_cast<TCustomControl*>(Bar), static_cast<TCustomControl*>(Multi),
                               static_cast<TCustomControl*>(Field), static_cast<TCustomControl*>(Button),
                               static_cast<TCustomControl*>(Press)}) {
    ASSERT_NE(Made->OnChange, nullptr);
    // Reset for each control, so the 1 expected below comes from this control's call alone.
    Changes = 0;
    Made->OnChange(Made);
    EXPECT_EQ(Changes, 1);
  }
}

TEST(ControlBuilder, LayoutRowsMakeTheBoxesAndLabelsAndPlacementsMoveControls) {
  TCustomControlList List;
  TControlBuilder Make(List, nullptr);
  const TBoxRow Boxes[] = {{36, 12, 18, 7, 1, 2}, {37, 15, 11, 3, 1, 0}};
  const TLabelRow Labels[] = {{38, 14, "Default Volume"}, {64, 22, "", 13, 2, 0}};
  Make.Boxes(Boxes);
  Make.Labels(Labels);
  // Stops the test before the indexing below. Boxes were added first, so items 0 and 1 are boxes
  // and 2 and 3 labels; the unchecked casts rely on it.
  ASSERT_EQ(List.Count(), 4);
  const auto* Second = static_cast<const TCustomStatic*>(List.Items[1].get());
  EXPECT_EQ((std::array{Second->X, Second->Y, Second->Width, Second->Height}), (std::array{37, 15, 11, 3}));
  const auto* Label = static_cast<const TCustomStatic*>(List.Items[2].get());
  EXPECT_EQ(Label->Caption, "Default Volume");
  EXPECT_EQ((std::array{Label->X, Label->Y}), (std::array{38, 14}));
  // The fourth number of a label row, here 13, becomes the width.
  EXPECT_EQ(static_cast<const TCustomStatic*>(List.Items[3].get())->Width, 13);
  // A layout for another screen size moves and sizes the controls.
  const TPlacement Again[] = {{List.Items[0].get(), {2, 3, 40, 9}}, {List.Items[2].get(), {5, 6, 0, 1}}};
  // Placements name controls by pointer, so items 1 and 3 can be left out.
  SetCells(Again);
  EXPECT_EQ((std::array{List.Items[0]->X, List.Items[0]->Y, List.Items[0]->Width, List.Items[0]->Height}),
            (std::array{2, 3, 40, 9}));
  EXPECT_EQ((std::array{List.Items[2]->X, List.Items[2]->Y}), (std::array{5, 6}));
}

} // namespace ControlBuilderTest
