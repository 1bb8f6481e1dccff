// The pattern editor's key map on a real song: key sequences from a start state, and
// the cursor, block, cells, undo list, modified flag and result they leave; then the
// settings switches with their status texts and the message boxes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editors/pattern/CustomPatternEditor.h"
#include "shell/CoreTestSupport.h"
#include "shell/KeyEvents.h"
#include "shell/controls/CustomControls.h"

namespace PatternEditorKeysTest {

namespace {

using UnitWin32Core::TKeyEvent;

// Drives a pattern editor control with synthetic key events and checks the state they leave
// behind. Most tests loop over a table: Fresh builds a new editor on emptied patterns and Prepare
// writes the case's start state straight into song and model. Press then feeds the events to
// HandleKey one by one, and the expectations read the model, the song and the globals. The track,
// the globals and the dialog stack are shared between cases, so each case has to bring them back
// to a known state before its keys run. ViewKeys is different: it keeps one editor for its whole
// length, so its steps build on each other.
constexpr int32_t Shift = Keys::ModLeftShift, Ctrl = Keys::ModLeftCtrl, Alt = Keys::ModLeftAlt,
                  NumLock = Keys::ModNumLock;

// N presses of a key, each but the last followed by its release.
std::vector<TKeyEvent> KeysTaps(int32_t Code, int32_t Modifiers, int32_t N) {
  // N = 3 gives press, release, press, release, press: five events. The list ends on a press, so
  // the result a caller sees is that of the last press and not of a release. The releases carry
  // the same modifiers, as if Alt or Ctrl stayed held between the taps. N = 0 gives an empty list.
  std::vector<TKeyEvent> Keys;
  for (int32_t I = 0; I < N; ++I) {
    if (I > 0) Keys.push_back(KeyEvents::Release(Code, Modifiers));
    Keys.push_back(KeyEvents::Press(Code, Modifiers));
  }
  return Keys;
}
// Builds a note-on message: status 0x90 is note-on for the first MIDI channel. The velocity must
// not be 0, because MIDI treats a note-on with velocity 0 as a note-off.
TKeyEvent KeysMIDINote(int32_t Note) {
  TKeyEvent E;
  E.Pressed = true;
  E.FromMIDI = true;
  E.MIDIStatus = 0x90;
  E.MIDINote = Note;
  E.MIDIVelocity = 100;
  return E;
}

// Fields without a parameter here, such as the effect, keep their default values. A volume counts
// only together with its command: KeysCell(49, 1, 1, 0) is a note with volume 0 set, while
// KeysCell(49, 1) is the same note with no volume at all. The Alt-K cases depend on that
// difference.
TEnginePatternNote KeysCell(uint8_t Note, uint8_t Instrument = 0, uint8_t VolumeCommand = 0, uint8_t Volume = 0) {
  TEnginePatternNote C;
  C.Note = Note;
  C.Instrument = Instrument;
  C.VolumeCommand = VolumeCommand;
  C.Volume = Volume;
  return C;
}

// Filled by position with the row first and then the channel, so {62, 3, ...} is row 62 of channel
// 3. The blocks below put channels before rows.
struct TKeysCellAt {
  int32_t Row = 0, Channel = 0;
  TEnginePatternNote Cell = {};
};

// Filled by position as marked, first channel, last channel, first row, last row. Both ends belong
// to the block: {true, 0, 0, 0, 15} covers 16 rows of channel 0.
struct TKeysBlock {
  bool Marked = false;
  int32_t StartChannel = 0, EndChannel = 0, StartRow = 0, EndRow = 0;
};

// The song: 4 channels, notation 0 (one effect letter, two parameter digits), major
// highlight 16, pattern 0 of 64 rows, the other patterns empty (0 rows) unless Rows
// says otherwise for the start pattern.
struct TKeysStart {
  // The tables name these fields with designated initialisers, which C++ accepts only in
  // declaration order. Moving a field here means reordering it in each case that sets it.
  int32_t Pattern = 0, Row = 0, Channel = 0, Column = 0;
  int32_t Rows = 64;
  int32_t Step = 1;
  int32_t Highlight = 16;
  uint8_t Notation = 0;
  uint8_t Scheme = 1;
  uint8_t ViewMode = 0;
  TKeysBlock Block = {};
  std::vector<TKeysCellAt> Cells = {}; // written into the start pattern
  bool Unfocused = false;
};

// A field left out of a case is still checked against its default. A case whose key does not move
// the cursor must therefore repeat its start position, as AltDAtRow60 does with row 60 and channel
// 1; without that it would demand row 0 and channel 0.
struct TKeysExpect {
  int32_t Pattern = 0, Row = 0, Channel = 0, Column = 0;
  bool Result = false; // of the last key
  // The four coordinates are compared only when Marked is true. When it is false, the test checks
  // just that no block is marked.
  TKeysBlock Block = {};
  // Only the cells listed here are compared, and an empty list compares none. To prove that a key
  // left a cell alone, name that cell with its start value.
  std::vector<TKeysCellAt> Cells = {}; // read back from the start pattern
  // The exact number of undo entries the whole sequence leaves, not just a yes or no. The
  // code-page letter that is entered as two effects leaves 2.
  int32_t Undo = 0;
  bool Modified = false;
};

struct TKeysCase {
  const char* Name;
  TKeysStart Start;
  std::vector<TKeyEvent> Keys;
  TKeysExpect Expect;
};

// Volumes on rows 0 and 2 of channel 0 and the block over rows 0..2.
const std::vector<TKeysCellAt> KeysVolumeRamp = {{0, 0, KeysCell(49, 1, 1, 0)}, {2, 0, KeysCell(49, 1, 1, 64)}};
// The end rows hold volumes 0 and 64, so a slide between them leaves both as they were, while a
// wipe removes them. That tells the two Alt-K cases apart, because each of them ends with two undo
// entries and the modified flag set.
const TKeysBlock KeysRampBlock = {true, 0, 0, 0, 2};

// The two rows differ in both note and instrument, so the expected cells show which row moved
// where. Delete on row 61 must leave 50 on row 61, 51 on row 62 and nothing on row 63.
const TKeysCellAt KeysRow62 = {62, 3, KeysCell(50, 2)};
const TKeysCellAt KeysRow63 = {63, 3, KeysCell(51, 3)};

// Song is in notation 0, where effects are single letters.
std::vector<TKeysCase> KeysCases(const TEngineTrack& Song) {
  // A default-constructed note is what a cleared cell must equal. The Delete and Insert cases
  // expect it on the row that has lost its content.
  const TEnginePatternNote Empty;
  // Looked up from the song instead of written as numbers. This happens once, while the song still
  // has the notation the caller set; later Prepare writes each case's own Notation into it.
  const uint16_t EffectA = uint16_t(Song.GetEffectFromLetter('A')), EffectE = uint16_t(Song.GetEffectFromLetter('E'));
  // A cell with nothing but an effect number, its parameter at the default. This is what typing an
  // effect letter into an empty cell should leave.
  auto Effect = [](uint16_t Number) {
    TEnginePatternNote C;
    C.Effect = Number;
    return C;
  };
  // Each entry is name, start state, keys, expectation. The quick marks follow from highlight 16:
  // 16, 32 and 64 rows end the block on rows 15, 31 and 63. From row 60 the first mark would end
  // on 60 + 16 - 1 = 75 and is cut to the last row, 63. Code-page character 196 is entered as A
  // and then E, each moving down by step 1, so the cursor ends on row 2.
  std::vector<TKeysCase> Cases = {
      // Quick mark: n, 2n, 4n rows from the cursor until the block reaches the last row.
      {"AltDOnce", {}, KeysTaps('d', Alt, 1), {.Result = true, .Block = {true, 0, 0, 0, 15}}},
      {"AltDTwice", {}, KeysTaps('d', Alt, 2), {.Result = true, .Block = {true, 0, 0, 0, 31}}},
      {"AltDThrice", {}, KeysTaps('d', Alt, 3), {.Result = true, .Block = {true, 0, 0, 0, 63}}},
      {"AltDFourTimes", {}, KeysTaps('d', Alt, 4), {.Result = true, .Block = {true, 0, 0, 0, 63}}},
      {"AltDAtRow60", {.Row = 60, .Channel = 1}, KeysTaps('d', Alt, 1),
       {.Row = 60, .Channel = 1, .Result = true, .Block = {true, 1, 1, 60, 63}}},
      {"AltDAtRow60Again", {.Row = 60, .Channel = 1}, KeysTaps('d', Alt, 3),
       {.Row = 60, .Channel = 1, .Result = true, .Block = {true, 1, 1, 60, 63}}},
      // Column mark: the cursor channel, the whole pattern, the cursor channel again.
      {"AltLOnce", {.Row = 9, .Channel = 2}, KeysTaps('l', Alt, 1),
       {.Row = 9, .Channel = 2, .Result = true, .Block = {true, 2, 2, 0, 63}}},
      {"AltLTwice", {.Row = 9, .Channel = 2}, KeysTaps('l', Alt, 2),
       {.Row = 9, .Channel = 2, .Result = true, .Block = {true, 0, 3, 0, 63}}},
      {"AltLThrice", {.Row = 9, .Channel = 2}, KeysTaps('l', Alt, 3),
       {.Row = 9, .Channel = 2, .Result = true, .Block = {true, 2, 2, 0, 63}}},
      // Block corners.
      {"AltBMarksTheCursorCell", {.Row = 5, .Channel = 1}, {KeyEvents::Press('b', Alt)},
       {.Row = 5, .Channel = 1, .Result = true, .Block = {true, 1, 1, 5, 5}}},
      {"AltBThenAltEElsewhere",
       {.Row = 5, .Channel = 1},
       {KeyEvents::Press('b', Alt), KeyEvents::Press(Keys::KeyDown), KeyEvents::Press(Keys::KeyDown),
        KeyEvents::Press(Keys::KeyTab), KeyEvents::Press('e', Alt)},
       {.Row = 7, .Channel = 2, .Result = true, .Block = {true, 1, 2, 5, 7}}},
      {"AltEFirstMarksTheCursorCell", {.Row = 3, .Channel = 3}, {KeyEvents::Press('e', Alt)},
       {.Row = 3, .Channel = 3, .Result = true, .Block = {true, 3, 3, 3, 3}}},

      // Column steps skip the columns the notation does not show; the result stays the base one.
      {"RightOverOneLetterEffect", {.Column = 11}, {KeyEvents::Press(Keys::KeyRight)}, {.Column = 13}},
      {"RightOverHiddenParameterDigits", {.Column = 13}, {KeyEvents::Press(Keys::KeyRight)}, {.Column = 16}},
      {"LeftOverHiddenParameterDigits", {.Column = 16}, {KeyEvents::Press(Keys::KeyLeft)}, {.Column = 13}},
      {"LeftOverOneLetterEffect", {.Column = 13}, {KeyEvents::Press(Keys::KeyLeft)}, {.Column = 11}},
      {"RightIntoTwoDigitEffect", {.Column = 11, .Notation = 2}, {KeyEvents::Press(Keys::KeyRight)}, {.Column = 12}},
      {"RightIntoFourDigitParameter", {.Column = 13, .Notation = 3}, {KeyEvents::Press(Keys::KeyRight)},
       {.Column = 14}},
      {"RightSkipsTheOctaveGap", {.Column = 0}, {KeyEvents::Press(Keys::KeyRight)}, {.Column = 2}},
      {"Scheme2RightSkipsPanningAndFilter", {.Column = 7, .Scheme = 2}, {KeyEvents::Press(Keys::KeyRight)},
       {.Column = 13}},
      {"Scheme2LeftSkipsPanningAndFilter", {.Column = 13, .Scheme = 2}, {KeyEvents::Press(Keys::KeyLeft)},
       {.Column = 7}},
      {"Scheme3RightLeavesTheCell", {.Channel = 1, .Column = 4, .Scheme = 3}, {KeyEvents::Press(Keys::KeyRight)},
       {.Channel = 2, .Column = 0}},
      {"Scheme4LeftEntersPreviousCellAtNote", {.Channel = 1, .Column = 0, .Scheme = 4},
       {KeyEvents::Press(Keys::KeyLeft)},
       {.Channel = 0, .Column = 2}},
      {"RightFromLastColumnOfLastChannelWraps", {.Row = 6, .Channel = 3, .Column = 17},
       {KeyEvents::Press(Keys::KeyRight)},
       {.Row = 6, .Channel = 0, .Column = 0}},
      {"LeftFromFirstColumnOfFirstChannelWraps", {.Row = 6}, {KeyEvents::Press(Keys::KeyLeft)},
       {.Row = 6, .Channel = 3, .Column = 17}},

      // Channel moves: Tab and Shift stop at the edges, Alt wraps.
      {"TabAtLastChannelStays", {.Channel = 3, .Column = 6}, {KeyEvents::Press(Keys::KeyTab)},
       {.Channel = 3, .Column = 6, .Result = true}},
      {"ShiftTabAtFirstChannelStays", {}, {KeyEvents::Press(Keys::KeyTab, Shift)}, {.Result = true}},
      {"AltRightAtLastChannelWraps", {.Channel = 3}, {KeyEvents::Press(Keys::KeyRight, Alt)}, {.Result = true}},
      {"AltLeftAtFirstChannelWraps", {}, {KeyEvents::Press(Keys::KeyLeft, Alt)}, {.Channel = 3, .Result = true}},

      // Row moves.
      {"BackspaceWithStep0GoesOneChannelBack", {.Row = 5, .Channel = 2, .Step = 0},
       {KeyEvents::Press(Keys::KeyBackspace)},
       {.Row = 5, .Channel = 1, .Result = true}},
      {"BackspaceWithStep0AtChannel1StaysOnTheRow", {.Row = 5, .Channel = 1, .Step = 0},
       {KeyEvents::Press(Keys::KeyBackspace)}, {.Row = 5, .Channel = 0, .Result = true}},
      {"BackspaceWithStep0AtChannel0GoesUpARow", {.Row = 5, .Step = 0}, {KeyEvents::Press(Keys::KeyBackspace)},
       {.Row = 4, .Channel = 3, .Result = true}},
      {"BackspaceWithStep0AtTopLeftStays", {.Step = 0}, {KeyEvents::Press(Keys::KeyBackspace)}, {.Result = true}},
      {"BackspaceMovesByTheStep", {.Row = 10, .Step = 4}, {KeyEvents::Press(Keys::KeyBackspace)},
       {.Row = 6, .Result = true}},
      {"UpWithStep0MovesOneRow", {.Row = 5, .Channel = 2, .Step = 0}, {KeyEvents::Press(Keys::KeyUp)},
       {.Row = 4, .Channel = 2, .Result = true}},
      {"DownStopsAtTheLastRow", {.Row = 62, .Step = 4}, {KeyEvents::Press(Keys::KeyDown)}, {.Row = 63, .Result = true}},
      {"AltUpMovesOneRowWhateverTheStep", {.Row = 10, .Step = 4}, {KeyEvents::Press(Keys::KeyUp, Alt)},
       {.Row = 9, .Result = true}},
      {"PgUpWithHighlight0GoesOneChannelBack", {.Row = 5, .Channel = 2, .Highlight = 0},
       {KeyEvents::Press(Keys::KeyPageUp)},
       {.Row = 5, .Channel = 1, .Result = true}},
      {"PgDnStopsAtTheLastRow", {.Row = 60}, {KeyEvents::Press(Keys::KeyPageDown)}, {.Row = 63, .Result = true}},
      {"HomeFirstToColumn0", {.Row = 5, .Channel = 2, .Column = 6}, {KeyEvents::Press(Keys::KeyHome)},
       {.Row = 5, .Channel = 2, .Result = true}},
      {"HomeThreeTimesToTheTop", {.Row = 5, .Channel = 2, .Column = 6}, KeysTaps(Keys::KeyHome, 0, 3),
       {.Result = true}},
      {"EndInScheme3StopsAtTheInstrument", {.Row = 5, .Scheme = 3}, {KeyEvents::Press(Keys::KeyEnd)},
       {.Row = 5, .Column = 4, .Result = true}},

      // Keypad + and -: the pattern number wraps within 0..239.
      {"ShiftKeypadMinusAt1Wraps", {.Pattern = 1}, {KeyEvents::Press(Keys::KeyKeypadMinus, Shift)},
       {.Pattern = 239, .Result = true}},
      {"ShiftKeypadPlusAt238Wraps", {.Pattern = 238}, {KeyEvents::Press(Keys::KeyKeypadPlus, Shift)},
       {.Pattern = 0, .Result = true}},
      {"KeypadMinusAt0Wraps", {}, {KeyEvents::Press(Keys::KeyKeypadMinus)}, {.Pattern = 239, .Result = true}},
      {"KeypadPlusStepsOne", {.Pattern = 5}, {KeyEvents::Press(Keys::KeyKeypadPlus)}, {.Pattern = 6, .Result = true}},

      // Delete and Insert move the cursor channel's cells below the cursor.
      {"DeleteOnTheLastRowEmptiesIt", {.Row = 63, .Channel = 3, .Cells = {KeysRow62, KeysRow63}},
       {KeyEvents::Press(Keys::KeyDelete)},
       {.Row = 63, .Channel = 3, .Result = true, .Cells = {{62, 3, KeysRow62.Cell}, {63, 3, Empty}}, .Undo = 1,
        .Modified = true}},
      {"InsertOnTheLastRowEmptiesIt", {.Row = 63, .Channel = 3, .Cells = {KeysRow62, KeysRow63}},
       {KeyEvents::Press(Keys::KeyInsert)},
       {.Row = 63, .Channel = 3, .Result = true, .Cells = {{62, 3, KeysRow62.Cell}, {63, 3, Empty}}, .Undo = 1,
        .Modified = true}},
      {"DeletePullsTheRowsBelowUp", {.Row = 61, .Channel = 3, .Cells = {KeysRow62, KeysRow63}},
       {KeyEvents::Press(Keys::KeyDelete)},
       {.Row = 61,
        .Channel = 3,
        .Result = true,
        .Cells = {{61, 3, KeysRow62.Cell}, {62, 3, KeysRow63.Cell}, {63, 3, Empty}},
        .Undo = 1,
        .Modified = true}},
      {"InsertPushesTheRowsDown", {.Row = 62, .Channel = 3, .Cells = {KeysRow62, KeysRow63}},
       {KeyEvents::Press(Keys::KeyInsert)},
       {.Row = 62, .Channel = 3, .Result = true, .Cells = {{62, 3, Empty}, {63, 3, KeysRow62.Cell}}, .Undo = 1,
        .Modified = true}},
      {"DeleteDoesNothingInTheAutomationView", {.Row = 62, .Channel = 3, .ViewMode = 7, .Cells = {KeysRow62}},
       {KeyEvents::Press(Keys::KeyDelete)}, {.Row = 62, .Channel = 3, .Cells = {KeysRow62}}},

      // Value views: the field under the cursor, with an undo entry and the modified flag.
      {"VolumeViewRightOnEmptyCellStartsAVolume", {.Row = 4, .ViewMode = 3},
       {KeyEvents::Press(Keys::KeyRight, Shift | Alt)},
       {.Row = 4, .Result = true, .Cells = {{4, 0, KeysCell(0, 0, 1, 0)}}, .Undo = 1, .Modified = true}},
      {"VolumeViewRightStopsAt64", {.Row = 4, .ViewMode = 3, .Cells = {{4, 0, KeysCell(0, 0, 1, 62)}}},
       {KeyEvents::Press(Keys::KeyRight, Shift)},
       {.Row = 4, .Result = true, .Cells = {{4, 0, KeysCell(0, 0, 1, 64)}}, .Undo = 1, .Modified = true}},
      {"VolumeViewLeftStopsAt0", {.Row = 4, .ViewMode = 3, .Cells = {{4, 0, KeysCell(0, 0, 1, 5)}}},
       {KeyEvents::Press(Keys::KeyLeft, Alt)},
       {.Row = 4, .Result = true, .Cells = {{4, 0, KeysCell(0, 0, 1, 0)}}, .Undo = 1, .Modified = true}},
      {"NoteViewRightMovesByTwoWithCtrlShift", {.ViewMode = 1, .Cells = {{0, 0, KeysCell(119)}}},
       {KeyEvents::Press(Keys::KeyRight, Ctrl | Shift)},
       {.Result = true, .Cells = {{0, 0, KeysCell(120)}}, .Undo = 1, .Modified = true}},
      {"NoteViewTurnsNoteOffIntoC0", {.ViewMode = 1, .Cells = {{0, 0, KeysCell(TEnginePatternNote::NoteOff)}}},
       {KeyEvents::Press(Keys::KeyLeft)}, {.Result = true, .Cells = {{0, 0, KeysCell(1)}}, .Undo = 1,
        .Modified = true}},
      {"AutomationViewRightIsAnEdit", {.Row = 3, .ViewMode = 7}, {KeyEvents::Press(Keys::KeyRight, Shift)},
       {.Row = 3, .Result = true, .Undo = 1, .Modified = true}},
      {"EffectViewWithoutEffectChangesNothing", {.ViewMode = 6}, {KeyEvents::Press(Keys::KeyRight)},
       {.Result = true, .Cells = {{0, 0, Empty}}}},

      // Keys with a row of their own never reach the value entry; Escape is never used.
      {"EscapeIsNotUsed", {}, {KeyEvents::Press(Keys::KeyEscape, 0, 27)}, {.Result = false}},
      {"ShiftPeriodDoesNothing", {.Column = 3}, {KeyEvents::Press('.', Shift, '>')}, {.Column = 3, .Result = false}},
      {"ShiftSpaceDoesNothing", {}, {KeyEvents::Press(Keys::KeySpace, Shift, ' ')}, {.Result = false}},
      {"KeypadDigitWithoutNumLockDoesNothing", {}, {KeyEvents::Press(Keys::KeyKeypad0 + 5, 0, '5')}, {.Result = false}},
      {"CtrlLetterIsNoEntry", {}, {KeyEvents::Press('g', Ctrl, 7)}, {.Result = false}},
      // A typed character goes to the value entry, with Shift or Alt too; a code-page
      // letter goes as its spelling, one entry per letter (here effects on two rows).
      {"TypedCharacterIsEntered", {.Column = 13}, {KeyEvents::Press('a', Shift, 'A')},
       {.Row = 1, .Column = 13, .Result = true, .Cells = {{0, 0, Effect(EffectA)}}, .Undo = 1, .Modified = true}},
      {"AltLetterOutsideTheAltTableIsEntered", {.Column = 13}, {KeyEvents::Press('g', Alt, 'E')},
       {.Row = 1, .Column = 13, .Result = true, .Cells = {{0, 0, Effect(EffectE)}}, .Undo = 1, .Modified = true}},
      {"CodePageLetterIsEnteredAsItsSpelling", {.Column = 13}, {KeyEvents::Press('[', 0, 196)},
       {.Row = 2,
        .Column = 13,
        .Result = true,
        .Cells = {{0, 0, Effect(EffectA)}, {1, 0, Effect(EffectE)}, {2, 0, Empty}},
        .Undo = 2,
        .Modified = true}},
      {"CodePageSignWithoutSpellingIsNotUsed", {.Column = 13}, {KeyEvents::Press('[', 0, 200)},
       {.Column = 13, .Cells = {{0, 0, Empty}}}},
      // The shell's releases carry their press's character: they must not enter it again.
      {"ReleaseCarryingItsCharacterIsNotEntered", {.Column = 13}, {KeyEvents::Release('a', Shift, 'A')},
       {.Column = 13, .Cells = {{0, 0, Empty}}}},

      // Shift marking: tapping Shift+Down extends one block from where it started.
      {"ShiftDownTapsExtendTheBlock", {.Row = 5, .Channel = 1},
       {KeyEvents::Press(Keys::KeyDown, Shift), KeyEvents::Release(Keys::KeyDown, Shift),
        KeyEvents::Press(Keys::KeyDown, Shift),
        KeyEvents::Release(Keys::KeyDown, Shift), KeyEvents::Release(Keys::KeyLeftShift)},
       {.Row = 7, .Channel = 1, .Result = false, .Block = {true, 1, 1, 5, 7}}},
      {"ShiftUpMarksAndNormalises", {.Row = 5, .Channel = 2},
       {KeyEvents::Press(Keys::KeyUp, Shift), KeyEvents::Press(Keys::KeyLeft, Shift),
        KeyEvents::Release(Keys::KeyLeftShift)},
       {.Row = 4, .Channel = 1, .Result = false, .Block = {true, 1, 2, 4, 5}}},

      // A 0-row pattern gets 64 rows at the first key; End goes to its last cell.
      {"EndOnAnEmptyPatternReachesItsLastCell", {.Pattern = 7, .Rows = 0}, KeysTaps(Keys::KeyEnd, 0, 3),
       {.Pattern = 7, .Row = 63, .Channel = 3, .Column = 17, .Result = true}},

      // Without the focus a key only clamps the column; MIDI events always go to recording.
      {"UnfocusedKeyOnlyClampsTheColumn", {.Pattern = 3, .Column = 12, .Rows = 0, .Unfocused = true},
       {KeyEvents::Press(Keys::KeyDown)}, {.Pattern = 3, .Column = 13}},
      {"MIDINoteIsUsedWithoutTheFocus", {.Unfocused = true}, {KeysMIDINote(60)}, {.Result = true}},

      // Pressed twice: the press, its release, the press again.
      {"AltKPressedTwiceWipesTheVolumes", {.Block = KeysRampBlock, .Cells = KeysVolumeRamp},
       {KeyEvents::Press('k', Alt), KeyEvents::Release('k', Alt), KeyEvents::Press('k', Alt)},
       {.Result = true, .Block = KeysRampBlock, .Cells = {{0, 0, KeysCell(49, 1)}, {2, 0, KeysCell(49, 1)}},
        .Undo = 2, .Modified = true}},
      {"AltKAfterAnotherKeySlidesAgain", {.Block = KeysRampBlock, .Cells = KeysVolumeRamp},
       {KeyEvents::Press('k', Alt), KeyEvents::Release(Keys::KeyLeftAlt), KeyEvents::Press(Keys::KeyLeftAlt, Alt),
        KeyEvents::Press('k', Alt)},
       {.Result = true, .Block = KeysRampBlock, .Cells = {{0, 0, KeysCell(49, 1, 1, 0)}, {2, 0, KeysCell(49, 1, 1, 64)}},
        .Undo = 2, .Modified = true}},
  };
  return Cases;
}

// Holds the control list and the editor under test. SetUp already makes one default editor; the
// table tests call Fresh again for each case, so no cursor, block or undo entry carries over.
class PatternEditorKeys : public CoreTestSupport::TCoreFixture {
protected:
  void SetUp() override {
    CoreTestSupport::TCoreFixture::SetUp();
    // The channel count must be set before Fresh, because Prepare sizes the start pattern by the
    // track's ChannelCount. The expected wraps, such as channel 0 to channel 3, rest on this 4.
    Track().SetChannelCount(4);
    ResetSwitches();
    Fresh({});
  }
  void TearDown() override {
    // The editor was built on Globals::Track, so it goes before the base class tears its part
    // down. This mirrors SetUp, where the base class comes first.
    List.Clear();
    ResetSwitches();
    CoreTestSupport::TCoreFixture::TearDown();
  }
  // The settings the keys switch, off; octave and instrument at their start values.
  static void ResetSwitches() {
    // These are globals that outlive an editor, so making a new one does not reset them. A switch
    // left on would change later cases: the Ctrl-O text mentions Ctrl+C only while the cursor is
    // not centralised.
    Globals::CentraliseCursor = Globals::HighlightCurrentRow = Globals::ContinuousPatternView = false;
    Globals::MIDIInRecord = Globals::MIDIInEnabled = false;
    Globals::MIDIInRecordStart = 0;
    Globals::CurrentOctave = 4;
    Globals::CurrentInstrument = 0;
  }

  // A new editor (owned by the list) on a song whose patterns are empty but for the
  // start pattern.
  void Fresh(const TKeysStart& S) {
    // The list owns the editor of the previous case, so Editor must not be used between this line
    // and its new assignment below.
    List.Clear();
    Editor = new TCustomPatternEditor(&List, Globals::Track);
    // Focus is set by hand because the keys go straight to the editor's HandleKey. With no focused
    // control, an ordinary key is expected to do no more than correct the column.
    List.Focused = S.Unfocused ? nullptr : Editor;
    // Drops whatever earlier cases left in the patterns, including a pattern that a key grew from
    // 0 to 64 rows. It has to run before Prepare, which gives the start pattern its rows and
    // cells.
    for (int32_t P = 0; P < TEngineTrack::UsablePatterns; ++P) Track().Patterns[size_t(P)]->Resize(0, 4);
    Prepare(S);
  }

  void Prepare(const TKeysStart& S) {
    TEnginePattern* P = Track().Patterns[size_t(S.Pattern)].get();
    // The rows must exist before the cells are written into them on the next line. With Rows = 0
    // the pattern stays empty, which is the start the first-key case needs.
    P->Resize(S.Rows, Track().ChannelCount);
    for (const TKeysCellAt& C : S.Cells) P->SetNote(C.Row, C.Channel, C.Cell);
    Track().EffectNotation = S.Notation;
    Track().HighlightMeasure = uint8_t(S.Highlight);
    // Cleared after the cells are written, so that whatever the flag shows later comes from the
    // keys and not from this preparation.
    Track().Modified = false;
    // The cursor is written straight into the model, without key handling or clamping. A case can
    // therefore start on a column the notation hides: UnfocusedKeyOnlyClampsTheColumn starts on 12
    // and expects the key to move it to 13.
    Editor->Model.CursorPattern = S.Pattern;
    Editor->Model.CursorRow = S.Row;
    Editor->Model.CursorChannel = S.Channel;
    Editor->Model.CursorColumn = S.Column;
    Editor->Model.CursorStep = S.Step;
    Editor->Model.ViewScheme = S.Scheme;
    Editor->Model.ValueViewMode = S.ViewMode;
    Editor->Model.BlockMarked = S.Block.Marked;
    Editor->Model.BlockStartChannel = S.Block.StartChannel;
    Editor->Model.BlockEndChannel = S.Block.EndChannel;
    Editor->Model.BlockStartRow = S.Block.StartRow;
    Editor->Model.BlockEndRow = S.Block.EndRow;
  }

  // Returns what HandleKey gave for the last event; the earlier results are overwritten, and an
  // empty list gives false. A sequence that ends with a Shift release therefore reports the
  // release, which is why the Shift marking cases expect false although their moves took effect.
  bool Press(const std::vector<TKeyEvent>& Keys) {
    bool Result = false;
    for (const TKeyEvent& E : Keys) Result = Probed([&] { return Editor->HandleKey(E, false); });
    return Result;
  }

  TCustomControlList List;
  // Not owned here: the list destroys it. Each Fresh replaces it, so do not keep a copy of this
  // pointer across cases.
  TCustomPatternEditor* Editor = nullptr;
};

TEST_F(PatternEditorKeys, KeySequencesFromAStartState) {
  // Must come before KeysCases, which turns the letters A and E into effect numbers by asking the
  // song. The table is then built once, before the first case changes the notation.
  Track().EffectNotation = 0;
  for (const TKeysCase& C : KeysCases(Track())) {
    SCOPED_TRACE(C.Name);
    Fresh(C.Start);

    // Only the last key's result is kept; the checks below look at the state after the whole
    // sequence.
    const bool Result = Press(C.Keys);
    const TKeysExpect& X = C.Expect;
    EXPECT_EQ(Result, X.Result);
    EXPECT_EQ(Editor->Model.CursorPattern, X.Pattern);
    EXPECT_EQ(Editor->Model.CursorRow, X.Row);
    EXPECT_EQ(Editor->Model.CursorChannel, X.Channel);
    EXPECT_EQ(Editor->Model.CursorColumn, X.Column);
    EXPECT_EQ(Editor->Model.BlockMarked, X.Block.Marked);
    if (X.Block.Marked) {
      EXPECT_EQ(Editor->Model.BlockStartChannel, X.Block.StartChannel);
      EXPECT_EQ(Editor->Model.BlockEndChannel, X.Block.EndChannel);
      EXPECT_EQ(Editor->Model.BlockStartRow, X.Block.StartRow);
      EXPECT_EQ(Editor->Model.BlockEndRow, X.Block.EndRow);
    }
    // Reads the pattern the case started on, not the one under the cursor, because keypad plus and
    // minus move the cursor to another pattern. It is fetched only after the keys have run.
    const TEnginePattern* P = Track().Patterns[size_t(C.Start.Pattern)].get();
    for (const TKeysCellAt& Want : X.Cells) {
      SCOPED_TRACE("row " + std::to_string(Want.Row) + " channel " + std::to_string(Want.Channel));
      const TEnginePatternNote Got = P->GetNote(Want.Row, Want.Channel);
      // The main fields are compared one by one so that a failure prints their values. The
      // whole-cell comparison at the end then catches a difference in the fields that have no line
      // of their own.
      EXPECT_EQ(Got.Note, Want.Cell.Note);
      EXPECT_EQ(Got.Instrument, Want.Cell.Instrument);
      EXPECT_EQ(Got.VolumeCommand, Want.Cell.VolumeCommand);
      EXPECT_EQ(Got.Volume, Want.Cell.Volume);
      EXPECT_TRUE(Got == Want.Cell) << "panning, filter, effect or parameter differ";
    }
    EXPECT_EQ(Editor->Model.UndoList.Count(), X.Undo);
    EXPECT_EQ(Track().Modified, X.Modified);
  }
}

// The settings switches and their status texts (shown for a second); the keys that
// leave the result to the shell say so.
TEST_F(PatternEditorKeys, SwitchesShowTheirStateOnTheStatusLine) {
  struct TStatusCase {
    const char* Name;
    std::vector<TKeyEvent> Keys;
    const char* Text;
    bool Result;
    // This flag and the next are start conditions, not expectations: they are set before the keys
    // are pressed. They come last so that most cases can leave them out.
    bool MIDIInEnabled = false;
    bool FastVolume = false;
  };
  // Two different ways to interrupt Alt-N. Releasing N itself does not make the next Alt-N a new
  // press, so the channel stays enabled. Releasing Alt counts as another key in between, so the
  // second Alt-N flips the channel back and single channel mode returns.
  const TKeyEvent ReleaseN = KeyEvents::Release('n', Alt), ReleaseAlt = KeyEvents::Release(Keys::KeyLeftAlt);
  // The texts are compared whole, spelling included, so changing a message in the editor means
  // changing it here too. When a case has several keys, only the message left after the last one
  // is checked.
  const std::vector<TStatusCase> Cases = {
      {"CtrlC", {KeyEvents::Press('c', Ctrl)}, "Centralise cursor enabled", true},
      {"CtrlCTwice", {KeyEvents::Press('c', Ctrl), KeyEvents::Press('c', Ctrl)}, "Centralise cursor disabled", true},
      {"CtrlH", {KeyEvents::Press('h', Ctrl)}, "Row hilight enabled", true},
      {"CtrlOAlone", {KeyEvents::Press('o', Ctrl)}, "Continuons patterns view enabled (you must enable CTRL+C)", true},
      {"CtrlOAfterCtrlC", {KeyEvents::Press('c', Ctrl), KeyEvents::Press('o', Ctrl)}, "Continuons patterns view enabled", true},
      {"CtrlOTwice", {KeyEvents::Press('o', Ctrl), KeyEvents::Press('o', Ctrl)}, "Continuons patterns view disabled", true},
      {"CtrlT", {KeyEvents::Press('t', Ctrl)}, "View-Channel cursor tracking enabled", true},
      {"CtrlZ", {KeyEvents::Press('z', Ctrl)}, "Pattern MIDI Trigger", false},
      {"CtrlZTwice", KeysTaps('z', Ctrl, 2), "Song MIDI Trigger", false},
      {"CtrlZThrice", KeysTaps('z', Ctrl, 3), "No MIDI Trigger", false},
      {"CtrlJInFastVolumeMode", {KeyEvents::Press('j', Ctrl)}, "Alt-I / Alt-J fast volume changes disabled", false, false,
       true},
      {"AltScrollLockWithoutDevice", {KeyEvents::Press(Keys::KeyScrollLock, Alt)},
       "MIDI Input Enabled (WARNING! MIDI Input Device NOT Active!)", false},
      {"AltScrollLockWithDevice", {KeyEvents::Press(Keys::KeyScrollLock, Alt)}, "MIDI Input Enabled", false, true},
      {"AltScrollLockTwice", KeysTaps(Keys::KeyScrollLock, Alt, 2), "MIDI Input Disabled", false},
      {"Alt7", {KeyEvents::Press('7', Alt)}, "Cursor step set to 7", true},
      {"AltN", {KeyEvents::Press('n', Alt)}, "Multi channel mode enabled - Channel 02 enabled", true},
      // Held down or pressed again after its own release, N flips the channel once.
      {"AltNRepeated", {KeyEvents::Press('n', Alt), KeyEvents::Press('n', Alt)}, "Multi channel mode enabled - Channel 02 enabled",
       true},
      {"AltNAfterItsRelease", {KeyEvents::Press('n', Alt), ReleaseN, KeyEvents::Press('n', Alt)},
       "Multi channel mode enabled - Channel 02 enabled", true},
      {"AltNAfterAnotherKey", {KeyEvents::Press('n', Alt), ReleaseAlt, KeyEvents::Press('n', Alt)}, "Single channel mode enabled",
       true},
  };
  for (const TStatusCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    ResetSwitches();
    // Set after ResetSwitches, which would turn it off again.
    Globals::MIDIInEnabled = C.MIDIInEnabled;
    // Emptied so that a key that shows nothing cannot pass on the text of the case before.
    Globals::StatusMessage.clear();
    // Channel 2 is what the Alt-N texts print as 02: the cursor's channel number counted from 0.
    Fresh({.Channel = 2});
    // A member of the editor, not a global, so it can be set only once Fresh has made the new
    // editor.
    Editor->FastVolumeEnabled = C.FastVolume;
    EXPECT_EQ(Press(C.Keys), C.Result);
    EXPECT_EQ(Globals::StatusMessage, C.Text);
    EXPECT_EQ(Globals::StatusMessageDuration, 1000);
  }
  EXPECT_FALSE(Editor->FastVolumeEnabled) << "the last case switched the fast volume off";
}

// The dialogs the keys open; Alt-J and Alt-U need something to work on, else a
// message box says what is missing.
TEST_F(PatternEditorKeys, DialogsAndWhatIsMissing) {
  struct TBoxCase {
    const char* Name;
    TKeyEvent Key;
    // Start conditions: whether a block is marked and whether the clipboard holds cells.
    // BlockAfter and ClipboardAfter say what must be left of them.
    bool Block, Clipboard;
    const char* Box; // caption of the dialog opened, "" none
    bool BlockAfter, ClipboardAfter;
    bool Result = true;
  };
  // Alt-U works in stages, one per press. With a block and a clipboard it unmarks the block and
  // keeps the clipboard; with only a clipboard it empties that; with neither it opens the message
  // box. Alt-Y with a block overlaps because the cursor stands at row 0 of channel 0, inside the
  // block itself.
  const std::vector<TBoxCase> Cases = {
      {"AltJWithoutBlock", KeyEvents::Press('j', Alt), false, false, "No block is marked", false, false},
      {"AltJWithBlock", KeyEvents::Press('j', Alt), true, false, "Volume Amplification %", true, false},
      {"CtrlJOpensTheFastVolumeSetting", KeyEvents::Press('j', Ctrl), false, false, "Volume Amplification %", false, false,
       false},
      {"CtrlF2", KeyEvents::Press(Keys::KeyF1 + 1, Ctrl), false, false, "Set Pattern Length", false, false},
      {"AltUWithNothing", KeyEvents::Press('u', Alt), false, false, "No data in clipboard", false, false},
      {"AltUUnmarksFirst", KeyEvents::Press('u', Alt), true, true, "", false, true},
      {"AltUThenEmptiesTheClipboard", KeyEvents::Press('u', Alt), false, true, "", false, false},
      // The block operations' own notices.
      {"AltYWithoutBlock", KeyEvents::Press('y', Alt), false, false, "No block is marked", false, false},
      {"AltYOntoTheBlock", KeyEvents::Press('y', Alt), true, false, "Swap blocks overlap", true, false},
  };
  for (const TBoxCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    while (Dialog::Count > 0) Dialog::CloseTop();
    // The block spans channels 0 to 1 and rows 0 to 3. The coordinates are filled in even when the
    // block is not marked, so only the flag differs between cases with and without one.
    Fresh({.Block = {C.Block, 0, 1, 0, 3}});
    if (C.Clipboard) {
      // The cell count must match the size set below: 1 wide by 2 high needs 2 cells.
      Editor->Model.Clipboard.Cells.assign(2, TEnginePatternNote());
      Editor->Model.Clipboard.Width = 1;
      Editor->Model.Clipboard.Height = 2;
    }
    EXPECT_EQ(Press({C.Key}), C.Result);
    // The count is tested before the stack entry is read, and the Box pointer before its caption.
    // Exactly one open dialog is required, which works because the loop above has closed those of
    // the previous case.
    const bool Opened = Dialog::Count == 1 && Dialog::Stack[0].Box != nullptr;
    EXPECT_EQ(Opened ? Dialog::Stack[0].Box->Caption : std::string(), C.Box);
    EXPECT_EQ(Editor->Model.BlockMarked, C.BlockAfter);
    EXPECT_EQ(Editor->Model.Clipboard.Valid(), C.ClipboardAfter);
  }
  while (Dialog::Count > 0) Dialog::CloseTop();
}

// The handlers below are plain functions that receive only the control, so they have no test
// object to count in. The counters live outside the fixture and must be zeroed for each case.
int32_t KeysChanges = 0, KeysEnters = 0;
void KeysCountChange(TCustomControl*) { ++KeysChanges; }
void KeysCountEnter(TCustomControl*) { ++KeysEnters; }

// The page hears of cursor moves and entries through the control's callbacks.
TEST_F(PatternEditorKeys, CallbacksFollowMovesAndEntries) {
  struct TCallbackCase {
    const char* Name;
    TKeyEvent Key;
    // Exact numbers of calls for one key press, so a key that reported the same change twice would
    // fail.
    int32_t Changes, Enters;
    bool Result = true;
  };
  // Three groups: Enter, Space and the period report both a change and an entry; keys that move
  // the row, switch the pattern or edit a cell report only a change; moves within the row, by
  // column or by channel, report nothing.
  const std::vector<TCallbackCase> Cases = {
      {"Enter", KeyEvents::Press(Keys::KeyEnter, 0, 13), 1, 1},
      {"Space", KeyEvents::Press(Keys::KeySpace, 0, ' '), 1, 1},
      {"Period", KeyEvents::Press('.', 0, '.'), 1, 1},
      {"Backslash", KeyEvents::Press('\\', 0, '\\'), 1, 0},
      {"KeypadDigit", KeyEvents::Press(Keys::KeyKeypad0 + 3, NumLock, '3'), 1, 0},
      {"Down", KeyEvents::Press(Keys::KeyDown), 1, 0},
      {"CtrlUp", KeyEvents::Press(Keys::KeyUp, Ctrl), 1, 0},
      {"PgDn", KeyEvents::Press(Keys::KeyPageDown), 1, 0},
      {"KeypadPlus", KeyEvents::Press(Keys::KeyKeypadPlus), 1, 0},
      {"Delete", KeyEvents::Press(Keys::KeyDelete), 1, 0},
      {"ColumnStep", KeyEvents::Press(Keys::KeyRight), 0, 0, false},
      {"Tab", KeyEvents::Press(Keys::KeyTab), 0, 0},
  };
  for (const TCallbackCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Row 8 leaves room to move both up and down, so none of the row keys is stopped by an edge of
    // the pattern.
    Fresh({.Row = 8, .Column = 6});
    // Attached after Fresh, because the handlers belong to the editor and each case has a new one.
    Editor->OnChange = KeysCountChange;
    Editor->OnEnter = KeysCountEnter;
    // Zeroed last, just before the key, so that only calls made by the key itself are counted.
    KeysChanges = KeysEnters = 0;
    EXPECT_EQ(Press({C.Key}), C.Result);
    EXPECT_EQ(KeysChanges, C.Changes);
    EXPECT_EQ(KeysEnters, C.Enters);
  }
}

// Views: schemes, value views, track views, template mode and playback tracing.
TEST_F(PatternEditorKeys, ViewKeys) {
  // The only editor of this test. The steps below start from what the earlier ones left, so their
  // order matters; channel 2 is the channel the track view must later report.
  Fresh({.Channel = 2, .Column = 9});
  // Ctrl-Shift-3 shows the channel as note and instrument; 6 is no scheme at all.
  EXPECT_TRUE(Press({KeyEvents::Press('3', Ctrl | Shift)}));
  EXPECT_EQ(Editor->Model.ViewScheme, 3);
  EXPECT_TRUE(Press({KeyEvents::Press('6', Ctrl | Shift)}));
  EXPECT_EQ(Editor->Model.ViewScheme, 0);
  // A refused key must leave the scheme alone. The same key with Num Lock then sets scheme 2, so
  // the modifier is all that separates the two presses.
  EXPECT_FALSE(Press({KeyEvents::Press(Keys::KeyKeypad0 + 2, Ctrl | Shift)})) << "keypad digits need Num Lock";
  EXPECT_TRUE(Press({KeyEvents::Press(Keys::KeyKeypad0 + 2, Ctrl | Shift | NumLock)}));
  EXPECT_EQ(Editor->Model.ViewScheme, 2);

  // Shift-1..8 pick the value view and put the cursor on its field; the key is not
  // remembered, so Alt-D after it still counts as a first press.
  struct TViewStep {
    int32_t Digit, Mode, Column;
  };
  // Back from scheme 2, which does not show the panning and filter columns. Scheme 1 does, and
  // Shift-6 below has to land on column 10, between the volume and the effect.
  Editor->Model.ViewScheme = 1;
  // The mode is the digit minus one: Shift-4 gives mode 3. Digits 8 and 1 expect the same column
  // as the step before them, 13 and 3, so keep the order when adding steps.
  for (const TViewStep& V : {TViewStep{4, 3, 6}, TViewStep{7, 6, 13}, TViewStep{8, 7, 13}, TViewStep{3, 2, 3},
                             TViewStep{1, 0, 3}, TViewStep{6, 5, 10}}) {
    SCOPED_TRACE(V.Digit);
    EXPECT_TRUE(Press({KeyEvents::Press('0' + V.Digit, Shift)}));
    EXPECT_EQ(Editor->Model.ValueViewMode, V.Mode);
    EXPECT_EQ(Editor->Model.CursorColumn, V.Column);
  }
  // Planted by hand as the remembered key. If Shift-1 were remembered, the key code checked below
  // would no longer be 'd'.
  Editor->LastKeyEvent = KeyEvents::Press('d', Alt);
  Press({KeyEvents::Press('1', Shift)});
  EXPECT_EQ(Editor->LastKeyEvent.KeyCode, 'd');

  // Ctrl-4 gives the cursor channel a track view of scheme 4, Alt-T steps its scheme,
  // Ctrl-0 removes it again.
  EXPECT_TRUE(Press({KeyEvents::Press('4', Ctrl)}));
  EXPECT_EQ(Editor->Model.TrackViews[0].Scheme, 4);
  EXPECT_EQ(Editor->Model.TrackViews[0].Channel, 2);
  // Two presses without a release between them both count, unlike Alt-N. Starting from scheme 4
  // they go to 5 and then to 0.
  EXPECT_TRUE(Press({KeyEvents::Press('t', Alt), KeyEvents::Press('t', Alt)}));
  EXPECT_EQ(Editor->Model.TrackViews[0].Scheme, 0) << "5 then wrapped to 0";
  // Both keys go in one call, so the expected true is the result of Ctrl-0 alone. The scheme check
  // shows the view that Ctrl-2 set is gone again.
  EXPECT_TRUE(Press({KeyEvents::Press('2', Ctrl), KeyEvents::Press('0', Ctrl)}));
  EXPECT_EQ(Editor->Model.TrackViews[0].Scheme, 0);
  EXPECT_TRUE(Press({KeyEvents::Press('3', Ctrl), KeyEvents::Press('r', Alt)}));
  EXPECT_EQ(Editor->Model.TrackViews[0].Scheme, 0) << "Alt-R clears every track view";

  // Alt-I steps the template mode 1..6 and back to off.
  for (int32_t I = 1; I <= 7; ++I) Press({KeyEvents::Press('i', Alt)});
  EXPECT_EQ(Editor->Model.TemplateMode, 0);
  // The 0 after seven presses would also hold if Alt-I did nothing. An eighth press that gives 1
  // shows that the mode really went round.
  Press({KeyEvents::Press('i', Alt)});
  EXPECT_EQ(Editor->Model.TemplateMode, 1);

  // Playback tracing: Scroll Lock and Ctrl-Shift-F2 flip it and leave the key to the shell.
  EXPECT_FALSE(Press({KeyEvents::Press(Keys::KeyScrollLock)}));
  // A new editor starts with tracing off, so the first key turns it on and the second, a different
  // one, turns it off. Both work on the same flag.
  EXPECT_TRUE(Editor->Model.PlaybackTracing);
  EXPECT_FALSE(Press({KeyEvents::Press(Keys::KeyF1 + 1, Ctrl | Shift)}));
  EXPECT_FALSE(Editor->Model.PlaybackTracing);

  // Keypad / and * wrap the octave, with Shift the instrument.
  Globals::CurrentOctave = 0;
  // Both values start at the edge they must wrap over. Keypad / steps the octave down from 0 to 9,
  // and Shift with keypad * steps the instrument up from 255 to 0. TearDown puts both back to
  // their start values.
  Globals::CurrentInstrument = 255;
  EXPECT_TRUE(Press({KeyEvents::Press(Keys::KeyKeypadDivide), KeyEvents::Press(Keys::KeyKeypadMultiply, Shift)}));
  EXPECT_EQ(Globals::CurrentOctave, 9);
  EXPECT_EQ(Globals::CurrentInstrument, 0);
}

} // namespace

} // namespace PatternEditorKeysTest
