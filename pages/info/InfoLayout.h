// The info page's windows: up to five stacked below the header, each showing one of
// eleven kinds of playback view, and the arithmetic by which the user splits, merges,
// resizes, retypes and selects them. No drawing and no song here.
#pragma once
#include <array>
#include <cstdint>

namespace InfoLayout {

constexpr int32_t MaxWindows = 5;
constexpr int32_t MinHeight = 3; // two frame lines and one row between them
// The tallest window worth having: one row per pattern channel, plus the frame.
constexpr int32_t MaxHeight = 256 + 2;
constexpr int32_t LastChannel = 255;

// The window types; any other value draws nothing.
enum TWindowType : int32_t {
  wtSamples = 0,      // level bar, sample or instrument and panning, one channel per row
  wtPattern4 = 1,     // the playing pattern, 4 channels across ...
  wtPattern36 = 7,    // ... up to 36 (types 1 to 7)
  wtGlobal = 8,       // active voices and global volume
  wtNoteDots = 9,     // the sounding notes, one channel per row
  wtChannelTable = 10 // each channel's voice parameters, one channel per row
};
constexpr int32_t LastType = wtChannelTable;

// The channels a pattern window shows across; 0 for the other types.
int32_t ChannelsAcross(int32_t Type);

struct TInfoWindow {
  int32_t Type = wtSamples;
  int32_t Height = 0;       // character rows, frame lines included
  int32_t FirstChannel = 0; // the first pattern channel shown
  // Pixel rows of the window's first row and of the row below it, as last drawn (for
  // the mouse).
  int32_t Top = 0;
  int32_t Bottom = 0;
};

// The windows in use are the first WindowCount slots; the slots beyond keep their
// values, which come back into use as windows are added.
struct TInfoLayout {
  int32_t WindowCount = 3;
  int32_t SelectedWindow = 0;
  std::array<TInfoWindow, MaxWindows> Windows{};

  // Three windows (samples 19 rows, global 3, pattern 16) filling the 80 x 50 screen,
  // and two more slots for windows added later.
  static TInfoLayout Default();

  // Tab and Shift-Tab, wrapping at both ends.
  void SelectNext();
  void SelectPrevious();
  // Insert: the selected window gives its lower half to a new window below it (with
  // two windows an odd row stays empty). Nothing with five windows or fewer than six
  // rows in the selected one.
  void Split();
  // Delete: the selected window goes; the window moving up into its slot, or the one
  // above it when it was the last, takes its rows and becomes the selected one.
  void Merge();
  // Alt-Up (Step -1) and Alt-Down (+1): a row moves between the selected window and
  // the one below, leaving each at least MinHeight rows; nothing for the last window.
  void MoveLowerEdge(int32_t Step);
  // Page Up (-1) and Page Down (+1): the selected window's type, wrapping over 0..10.
  void ChangeType(int32_t Step);

private:
  // The window commands act on window 0 when the selection lies outside the windows.
  void KeepSelectionInRange();
  TInfoWindow& Selected();
};

// The first channel (0 or more) of a view of Visible channels (at least 1) that scrolls
// no further than needed to keep Highlighted in view.
int32_t FollowChannel(int32_t FirstChannel, int32_t Highlighted, int32_t Visible);

} // namespace InfoLayout
