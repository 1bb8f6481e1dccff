// The info page's window layout: the default windows and the arithmetic of the keys
// that change them.
#include "pages/info/InfoLayout.h"

#include <algorithm>

namespace InfoLayout {

// Keeps the stack of info windows consistent while the user changes it. The commands work on
// SelectedWindow, and those that touch a window first pull a stray selection back to 0. Split and
// Merge shift the slots of the array so that the windows in use stay contiguous from slot 0, and
// rows pass between neighbours so that the total height is kept, apart from one odd row when
// splitting a single window.
int32_t ChannelsAcross(int32_t Type) {
  static constexpr int32_t Across[] = {4, 5, 10, 12, 18, 24, 36};
  return Type >= wtPattern4 && Type <= wtPattern36 ? Across[Type - wtPattern4] : 0;
}

TInfoLayout TInfoLayout::Default() {
  TInfoLayout Layout;
  Layout.Windows = {{{.Type = wtSamples, .Height = 19},
                     {.Type = wtGlobal, .Height = 3},
                     {.Type = 5, .Height = 16},
                     {.Type = wtGlobal, .Height = 5},
                     {.Type = wtChannelTable, .Height = 5}}};
  return Layout;
}

void TInfoLayout::KeepSelectionInRange() {
  if (SelectedWindow < 0 || SelectedWindow >= WindowCount) SelectedWindow = 0;
}

TInfoWindow& TInfoLayout::Selected() {
  KeepSelectionInRange();
  return Windows[size_t(SelectedWindow)];
}

void TInfoLayout::SelectNext() { SelectedWindow = SelectedWindow + 1 >= WindowCount ? 0 : SelectedWindow + 1; }

void TInfoLayout::SelectPrevious() {
  SelectedWindow = SelectedWindow - 1 < 0 ? WindowCount - 1 : SelectedWindow - 1;
}

void TInfoLayout::Split() {
  const int32_t Height = Selected().Height;
  // Six rows are the least that leave both halves MinHeight.
  if (WindowCount >= MaxWindows || Height < 2 * MinHeight) return;
  ++WindowCount;
  const size_t S = size_t(SelectedWindow);
  // Runs from the end so that no slot is overwritten before it is copied. Slot S + 1 ends as a
  // copy of S, so the new window starts with the same type and first channel.
  for (size_t I = size_t(WindowCount) - 1; I > S; --I) Windows[I] = Windows[I - 1];
  // With two windows an odd row stays empty below them; otherwise the new window takes it.
  const bool OddRowBelow = Height % 2 == 1 && WindowCount != 2;
  // Seven rows become 3 and 4, or 3 and 3 when this makes two windows.
  Windows[S].Height = Height / 2;
  Windows[S + 1].Height = Height / 2 + (OddRowBelow ? 1 : 0);
}

void TInfoLayout::Merge() {
  KeepSelectionInRange();
  if (WindowCount <= 1) return;
  const size_t S = size_t(SelectedWindow);
  const bool Last = SelectedWindow == WindowCount - 1;
  // Taken before the shift below overwrites the selected slot.
  const int32_t Height = Windows[S].Height + (Last ? Windows[S - 1].Height : Windows[S + 1].Height);
  for (size_t I = S; I + 1 < size_t(WindowCount); ++I) Windows[I] = Windows[I + 1];
  if (Last) --SelectedWindow;
  --WindowCount;
  Windows[size_t(SelectedWindow)].Height = Height;
}

void TInfoLayout::MoveLowerEdge(int32_t Step) {
  KeepSelectionInRange();
  if (SelectedWindow >= WindowCount - 1) return;
  TInfoWindow &Upper = Windows[size_t(SelectedWindow)], &Lower = Windows[size_t(SelectedWindow) + 1];
  TInfoWindow& Giver = Step < 0 ? Upper : Lower;
  // Tests for one spare row only, so the minimum holds for steps of one.
  if (Giver.Height <= MinHeight) return;
  Upper.Height += Step;
  Lower.Height -= Step;
}

void TInfoLayout::ChangeType(int32_t Step) {
  TInfoWindow& Window = Selected();
  Window.Type += Step;
  if (Window.Type < 0) Window.Type = LastType;
  if (Window.Type > LastType) Window.Type = 0;
}

// With 4 visible from channel 0, highlighting 10 gives 7, which shows 7 to 10; highlighting 2
// after that gives 2.
int32_t FollowChannel(int32_t FirstChannel, int32_t Highlighted, int32_t Visible) {
  Visible = std::max(Visible, 1);
  FirstChannel = std::min(FirstChannel, Highlighted);
  if (Highlighted - FirstChannel >= Visible) FirstChannel = Highlighted - Visible + 1;
  return std::max(FirstChannel, 0);
}

} // namespace InfoLayout
