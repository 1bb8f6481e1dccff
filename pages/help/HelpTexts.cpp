// The help texts of the pages other than the pattern editor, and the global keys that
// end every help text. Typing errors included, the texts are the program's own.
#include <array>
#include <string>

#include "pages/help/HelpTexts.h"

namespace HelpTexts {

namespace {

// Each entry is one screen line without a line end, which AppendLine adds. The layout lives in the
// spaces: counted from 0, each description starts at column 22, and "2*F11" begins two columns
// further left but is padded to the same column. A new key has to be padded likewise. The "%"
// entry is the only one in these tables that does not start with '|', so keep it alone on its
// line.
const char* const GlobalLines[] = {
    "| Global Keys.",
    "|   F1                Help (Context sensitive!)",
    "|   Ctrl-F1           About",
    "|   Shift-F1          MIDI Screen",
    "|   F2                Pattern Editor / Pattern Editor Options",
    "|   F3                Sample List",
    "|   Ctrl-F3           Sample Library",
    "|   F4                Instrument List",
    "|   Ctrl-F4           Instrument Library",
    "|   F5                Play Information / Play song",
    "|   Ctrl-F5           Play Song",
    "|   F6                Play current pattern",
    "|   Shift-F6          Play song from current Order",
    "|   F7                Play from mark / current row",
    "|   F8                Stop Playback",
    "|   F9                Load Module",
    "|   Ctrl-F9           Modular Editor",
    "|   Shift-F9          Message Editor",
    "|   F10               Save Module",
    "|   F11               Order List and Cnannel Settings",
    "| 2*F11               Drum Order List and Drum Cnannel Settings",
    "|   Ctrl-F11          System Info",
    "|   F12               Song Variables & Directory Configuration",
    "|   Ctrl-F12          Palette Configuration",
    "|",
    "|   Ctrl-Grey / or *  Decrease/Increase playback speed",
    "|   Alt-Grey / or *   Decrease/Increase global volume",
    "|   Alt-F1 -> Alt-F8  Toggle channels 1->8",
    "|",
    "|   Ctrl-D            Toggle fullscreen",
    "|   Ctrl-E            Refresh screen and reset cache identification",
    "|   Ctrl-I            Reinitialise sound driver",
    "|   Ctrl-M            Toggle mouse cursor",
    "|   Ctrl-N            New Song",
    "|   Ctrl-Q            Quit Ombrivaster",
    "|   Ctrl-S            Save current song",
    "|",
    "|   Shift-Ctrl-A      Reset zoom factor",
    "|   Shift-Ctrl-C      Correct size",
    "|   Shift-Ctrl-D      Double size",
    "|   Shift-Ctrl-E      Toggle start end effects",
    "|   Shift-Ctrl-F      Toggle FBO texture interpolation",
    "|   Shift-Ctrl-R      Switch resize mode",
    "|   Shift-Ctrl-S      Restore original size",
    "|   Shift-Ctrl-T      Toggle texture interpolation",
    "|   Shift-Ctrl-X      Reset 3D rotation",
    "|   Shift-Ctrl-Y      Toggle automatic 3D rotation",
    "|",
    "|   ESC               Main Menu (old style)",
    "|   Shift-ESC         Main Menu (new style)",
    "|",
    "%",
    "|",
    "| Global Text Field Keys.",
    "|   Shift-Ins         Paste text from clipboard",
    "|   Shift-Del         Cut text into clipboard",
    "|   Ctrl-C            Copy text into clipboard",
    "|   Ctrl-V            Paste text from clipboard",
};

// Keys start at column 2 here, not at 4 as in most of the other tables, because no subheading
// stands above them. Descriptions start at column 20: '|', a space, the 16 characters of
// "Up/Dn/Left/Right" and two spaces make 20.
const char* const InfoPageLines[] = {
    "|",
    "| Insert            Add a new window",
    "| Delete            Delete current window",
    "| Tab/Shift-Tab     Move between windows",
    "| Up/Dn/Left/Right  Move highlighted channel",
    "| PgUp/PgDn         Change window type",
    "| Alt-Up/Down       Move window base up/down",
    "|",
    "| V                 Toggle between volume/velocity bars",
    "| I                 Toggle between sample/instrument names",
    "|",
    "| Q                 Mute/Unmute current channel",
    "| S                 Solo current channel",
    "|",
    "| Grey +, Grey -    Move forwards/backwards one pattern in song",
    "|",
    "| Alt-S             Toggle Stereo playback",
    "| Alt-R             Reverse output channels",
    "|",
    "| G                 Goto pattern currently playing",
};

// The description column is 17, set by the longest keys: '|', three spaces, the 11 characters of
// "Ctrl-Grey +" and two spaces. A longer key would mean padding the whole table again, since
// nothing aligns the text at run time.
const char* const SampleListLines[] = {
    "|",
    "| Sample List Keys.",
    "|   Enter        Load new sample",
    "|   Tab          Move between options",
    "|   PgUp/PgDn    Move up/down (when not on list)",
    "|",
    "|   Alt-A        Convert Signed to/from Unsigned samples",
    "|   Alt-B        Pre-Loop cut sample",
    "|   Alt-C        Clear Sample Name & Filename (Used in Sample Name window)",
    "|   Alt-D        Delete Sample",
    "|   Alt-E        Resize Sample (with interpolation)",
    "|   Alt-F        Resize Sample (without interpolation)",
    "|   Alt-G        Reverse Sample",
    "|   Alt-H        Centralise Sample",
    "|   Alt-L        Post-Loop cut sample",
    "|   Alt-M        Sample amplifier",
    "|   Alt-N        Toggle Multichannel playback",
    "|   Alt-O        Save current sample to disk (IT Format)",
    "|   Alt-Q        Toggle sample quality",
    "|   Alt-R        Replace current sample in song",
    "|   Alt-S        Swap sample (in song also)",
    "|   Alt-T        Save current sample to disk",
    "|   Alt-W        Correct loops",
    "|   Alt-X        Exchange sample (only in Sample List)",
    "|",
    "|   Alt-Ins      Insert sample slot (updates pattern data)",
    "|   Alt-Del      Remove sample slot (updates pattern data)",
    "|",
    "|   < >          Decrease/Increase playback channel",
    "|",
    "|   Alt-Grey +   Increase C-5 Frequency by 1 octave",
    "|   Alt-Grey -   Decrease C-5 Frequency by 1 octave",
    "|   Ctrl-Grey +  Increase C-5 Frequency by 1 semitone",
    "|   Ctrl-Grey -  Decrease C-5 Frequency by 1 semitone",
};

// One table serves three groups of keys, parted by "|" lines and subheadings, with the
// descriptions of all three at column 20. The list of interpolation modes is indented by hand to
// column 21, one past the description it belongs to.
const char* const InstrumentListLines[] = {
    "|",
    "| Instrument List Keys.",
    "|   Enter           Load new instrument",
    "|   Ctrl-PgUp/PgDn  Move instrument up/down (when not on list)",
    "|   Alt-C           Clear instrument name & filename",
    "|   Alt-W           Wipe instrument data",
    "|   Spacebar        Edit instrument name (ESC to exit)",
    "|",
    "|   Alt-D           Delete instrument & all related samples",
    "|   Alt-N           Toggle Multichannel playback",
    "|   Alt-O           Save current instrument to disk",
    "|   Alt-P           Copy instrument",
    "|   Alt-R           Replace current instrument in song",
    "|   Alt-S           Swap instruments (in song also)",
    "|   Alt-U           Update pattern data",
    "|   Alt-X           Exchange instruments (only in Instrument List)",
    "|",
    "|   Alt-Ins         Insert instrument slot (updates pattern data)",
    "|   Alt-Del         Remove instrument slot (updates pattern data)",
    "|",
    "|   < >             Decrease/Increase playback channel",
    "|",
    "| Note Translation.",
    "|   Enter           Pickup sample number & default play note",
    "|   < >             Decrease/Increase sample number",
    "|",
    "|   Alt-A           Change all samples",
    "|   Alt-N           Enter next note",
    "|   Alt-P           Enter previous note",
    "|   Alt-Up/Down     Transpose all notes a semitone up/down",
    "|   Alt-Ins/Del     Insert/Delete a row from the table",
    "|",
    "| Envelope Keys.",
    "|   Enter           Pick up/Drop current node",
    "|   Insert          Add node",
    "|   Delete          Delete node",
    "|   Alt-Arrow Keys  Move node (fast)",
    "|   0-5             Select node interpolation mode",
    "|                    0 = Default",
    "|                    1 = Nearest",
    "|                    2 = Linear",
    "|                    3 = Cosine",
    "|                    4 = Cubic",
    "|                    5 = Hermite",
    "|",
    "|   Press Spacebar  Play default note",
    "|   Release Space   Note off command",
};

// The two "|" entries at the start are two blank lines, not a repeated one to be removed.
// Descriptions start at column 18 for both key indents, 2 and 4.
const char* const MessageEditorLines[] = {
    "|",
    "|",
    "| Enter / ESC     Edit message / finished editing",
    "|",
    "| Editing Keys.",
    "|   Ctrl-Y        Delete line",
    "|   Alt-C         Clear message",
};

// Descriptions start at column 22, as in the global keys, though the longest key here would need
// less.
const char* const OrderListLines[] = {
    "|",
    "| Order Keys.",
    "|   N                 Insert next pattern",
    "|   -                 End of song mark",
    "|   +                 Skip to next Order mark",
    "|   Ins               Insert a pattern",
    "|   Del               Delete a pattern",
    "|   Tab/Shift-Tab     Move to next window",
    "|   Ctrl-F7           Play this Order next",
    "|   Space             Clear a pattern",
    "|   R                 Set restart position",
};

const char* const ModularEditorLines[] = {
    "|",
    "| Modular Editor Keys.",
    "|   Del          Delete current selected operator",
};

} // namespace

// A namespace-level const is local to its file unless declared extern first, so other files reach
// these sections only through such a declaration. The line table is passed as a whole array and no
// count is written beside it, so a line can be added above without a change here.
const TSection InfoPage = {31, "  Info Page  ", InfoPageLines};
// The number and the title's width belong together, padding spaces included: 31 with 13
// characters, 29 with 17 and 27 with 21 all put the middle of the title at 37.5. Changing a
// title's length or its spaces shifts that middle unless the number changes too.
const TSection SampleList = {29, "   Sample List   ", SampleListLines};
const TSection InstrumentList = {27, "   Instrument List   ", InstrumentListLines};
const TSection MessageEditor = {29, "  Message Editor  ", MessageEditorLines};
const TSection OrderList = {29, "  Order List  ", OrderListLines};
const TSection ModularEditor = {29, "  Modular Editor  ", ModularEditorLines};

// The span takes its length from the array and copies nothing. It stays valid because the array
// and its literals last as long as the program.
const std::span<const char* const> GlobalKeys = GlobalLines;

// Appends in place, so a text grows by one call per line, in call order. Line itself should hold
// no '\r', or it would count as two lines.
void AppendLine(std::string& Text, std::string_view Line) {
  Text += Line;
  // The '\r' ends a line rather than parting two, so the last line has one as well and an empty
  // Line still adds a blank line. The entry "|" adds two characters.
  Text += '\r';
}

// Returns the top edge, the title and the bottom edge, in that order and without '\r'. The strings
// own their characters, so Title need only live during the call. With Indent 31 and a 13-character
// title each line has 32 + 1 + 13 + 1 = 47 characters.
std::array<std::string, 3> FramedHeading(int32_t Indent, std::string_view Title) {
  // A negative Indent counts as 0; cast to size_t unchecked, it would ask for an enormous string.
  // The extra character makes sure that index 0 exists for the '|' even without an indent.
  std::string Margin(size_t(Indent > 0 ? Indent : 0) + 1, ' ');
  // The '|' takes the place of the first blank, so the frame starts at column Indent + 1, and the
  // heading begins like the table lines.
  Margin[0] = '|';
  // Each line: its left glyph, the middle, its right glyph.
  const auto Line = [&Margin](char Left, std::string_view Middle, char Right) {
    // A copy, since the lambda holds Margin by reference and all three lines start from it.
    std::string Built = Margin;
    Built += Left;
    Built += Middle;
    Built += Right;
    return Built;
  };
  // One edge glyph for each byte of Title, so the edges fit only while a character is a single
  // byte; a UTF-8 title with longer characters would get edges that are too wide. The parentheses
  // matter: braces would be taken as a list of characters, not as a count and a fill.
  const std::string Top(Title.size(), '\x86'), Bottom(Title.size(), '\x8F');
  // The corner and side codes lie above 0x7F and are negative where char is signed, so code that
  // uses them as an index must convert to unsigned char first. With an empty title the left and
  // right glyphs simply touch.
  return {Line('\x8B', Top, '\x8A'), Line('\x84', Title, '\x91'), Line('\x89', Bottom, '\x96')};
}

} // namespace HelpTexts
