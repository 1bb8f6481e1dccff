// The pattern editor model's undo list and its operations on the marked block and
// the clipboard, on the fixture's song: a 32-channel song whose order list plays
// patterns 0, 1 and 2 of 64 rows each. The model runs alone, without a widget; what
// it has to tell comes back as a notice, and no message box opens.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editors/PatternEditorTestSupport.h"
#include "editors/pattern/CustomPatternEditor.h"
#include "editors/pattern/PatternEditorModel.h"
#include "shell/CoreTestSupport.h"
#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/dialogs/Dialog.h"
#include "song/EngineTrack.h"

namespace PatternEditorBlocksTest {

namespace {

// Builds a cell from its eight fields, so an expectation names just the ones that matter. Panning
// and Filter default to 255 rather than 0, since the mix tests treat 255 in those two fields as
// empty and fill it from the clipboard.
TEnginePatternNote BlocksCell(uint8_t Note, uint8_t Instrument = 0, uint8_t VolumeCommand = 0, uint8_t Volume = 0,
                              uint16_t Effect = 0, uint16_t Parameter = 0, uint8_t Panning = 255,
                              uint8_t Filter = 255) {
  TEnginePatternNote Cell;
  Cell.Note = Note;
  Cell.Instrument = Instrument;
  Cell.VolumeCommand = VolumeCommand;
  Cell.Volume = Volume;
  Cell.Panning = Panning;
  Cell.Filter = Filter;
  Cell.Effect = Effect;
  Cell.Parameter = Parameter;
  return Cell;
}

// Readable in a failure message.
std::string BlocksDescribe(const TEnginePatternNote& Cell) {
  // Spells out all eight fields, so comparing two of these strings compares whole cells and
  // catches a change in a field the test did not think of. BlocksCell(60, 3) gives "n60 i3 v0:0
  // p255 f255 e0:0".
  return "n" + std::to_string(Cell.Note) + " i" + std::to_string(Cell.Instrument) + " v" +
         std::to_string(Cell.VolumeCommand) + ":" + std::to_string(Cell.Volume) + " p" +
         std::to_string(Cell.Panning) + " f" + std::to_string(Cell.Filter) + " e" + std::to_string(Cell.Effect) +
         ":" + std::to_string(Cell.Parameter);
}

// An operation that has nothing to tell.
void Quietly(TPatternEditorNotice Notice) { EXPECT_EQ(std::string(PatternEditorModel::NoticeText(Notice)), ""); }

// Tests set the model's cursor, block and clipboard fields directly, run an operation, and then
// read the cells straight from the song, so an expectation does not depend on the model's own way
// of reading cells.
class PatternEditorBlocks : public CoreTestSupport::TCoreFixture {
protected:
  void SetUp() override {
    TCoreFixture::SetUp();
    Track().NewSong(ettOXV); // 32 channels, pattern 0 of 64 rows at order position 0
    // Patterns 1 and 2 get the same 64 rows and channel count as pattern 0. The continuous view
    // tests count rows across the pattern boundaries and rely on these sizes, and on order
    // position n playing pattern n.
    for (int32_t Pattern : {1, 2}) {
      Track().Patterns[Pattern]->Resize(64, Track().ChannelCount);
      Track().Order->Put(Pattern, static_cast<uint16_t>(Pattern));
    }
    Track().UpdatePatternUsage();
    // Cleared last, after all the setup steps, so that a flag found set later comes from the
    // operation under test.
    Track().Modified = false;
    Globals::CurrentInstrument = 0;
    // The host gets the song before the model is built on both of them.
    Host.Song = &Track();
    Model = std::make_unique<TPatternEditorModel>(&Track(), Host);
  }
  void TearDown() override {
    while (Dialog::Count > 0) Dialog::CloseTop();
    TCoreFixture::TearDown();
  }

  TEnginePatternNote At(int32_t Pattern, int32_t Row, int32_t Channel) {
    return Track().Patterns[Pattern]->GetNote(Row, Channel);
  }
  // Writes past the model: no undo entry is made, no host lock is taken, and the tests count on
  // Modified staying as it was.
  void Put(int32_t Pattern, int32_t Row, int32_t Channel, const TEnginePatternNote& Cell) {
    Track().Patterns[Pattern]->SetNote(Row, Channel, Cell);
  }
  // Takes the channel before the row in each corner, and the corners may come in either order.
  // Sets the block alone; the cursor stays where it was, which matters to swap and the pastes, as
  // they work at the cursor.
  void Mark(int32_t Channel1, int32_t Row1, int32_t Channel2, int32_t Row2) {
    Model->BlockMarked = true;
    Model->BlockStartChannel = Channel1;
    Model->BlockStartRow = Row1;
    Model->BlockEndChannel = Channel2;
    Model->BlockEndRow = Row2;
  }
  // Cells are listed row by row, Width to a row. Width and Height are not checked against the
  // number of cells, which lets the test of invalid clipboards pass sizes that do not match.
  void SetClipboard(int32_t Width, int32_t Height, const std::vector<TEnginePatternNote>& Cells) {
    Model->Clipboard.Width = Width;
    Model->Clipboard.Height = Height;
    Model->Clipboard.Cells = Cells;
  }
  // The text of the message box on top ("" without one); closes every dialog.
  std::string TakeMessage() {
    // The caption is copied before the loop closes the dialogs, because the box it belongs to is
    // on that stack.
    std::string Text;
    if (Dialog::Count > 0 && Dialog::Stack[Dialog::Count - 1].Box != nullptr)
      Text = Dialog::Stack[Dialog::Count - 1].Box->Caption;
    while (Dialog::Count > 0) Dialog::CloseTop();
    return Text;
  }
  // The message of a notice ("" for none).
  static std::string Said(TPatternEditorNotice Notice) { return PatternEditorModel::NoticeText(Notice); }
  // Reads a cell from the stored copy in an undo entry. With no such entry or no copy it returns a
  // cell with note 222, a value the tests do not expect, so the comparison fails instead of
  // dereferencing null.
  TEnginePatternNote Snapshot(int32_t Index, int32_t Row, int32_t Channel) {
    const TCustomPatternEditorUndoItem* Item = Model->UndoList.GetItem(Index);
    return Item != nullptr && Item->Snapshot != nullptr ? Item->Snapshot->GetNote(Row, Channel) : BlocksCell(222);
  }
  int32_t UndoCount() const { return Model->UndoList.Count(); }

  // Declared before Model because members are destroyed in reverse order, so the model goes before
  // the host it was given. Tests change Host.Continuous and Host.Order after the model is built
  // and expect it to see the new values.
  PatternEditorTestSupport::TFakePatternEditorHost Host;
  std::unique_ptr<TPatternEditorModel> Model;
};

// ---------------------------------------------------------------------------
// The host's lock

TEST_F(PatternEditorBlocks, EveryEditChangesTheSongOnlyUnderTheHostsLock) {
  // One edit to run against the same prepared song. The return type is void, so the entries whose
  // operation returns a notice discard it with a cast.
  struct TCase {
    const char* Name;
    std::function<void(TPatternEditorModel&)> Edit;
  };
  const TCase Cases[] = {
      {"insert row", [](TPatternEditorModel& M) { M.ShiftCellsOfChannel(true); }},
      {"undo", [](TPatternEditorModel& M) { M.Undo(); }},
      {"instrument", [](TPatternEditorModel& M) { M.SetBlockInstrument(9); }},
      {"amplify", [](TPatternEditorModel& M) { (void)M.AmplifyBlockVolume(50); }},
      {"transpose", [](TPatternEditorModel& M) { (void)M.TransposeBlock(1); }},
      {"wipe effects", [](TPatternEditorModel& M) { (void)M.WipeBlockEffects(); }},
      {"cut", [](TPatternEditorModel& M) { M.CutBlock(); }},
      {"paste", [](TPatternEditorModel& M) { M.PasteBlock(); }},
      {"overwrite", [](TPatternEditorModel& M) { M.OverwriteBlock(); }},
      {"mix rows",
       [](TPatternEditorModel& M) {
         // Mixing by rows leaves occupied cells alone, and rows 0 to 7 are all filled. From the
         // common cursor row 1 nothing would be written, and the check that the edit changed
         // something would fail.
         M.CursorRow = 20; // over empty rows
         M.MixBlockRows();
       }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Rows 0 to 7 carry notes 30 to 37 together with an instrument, a volume and an effect, so
    // each of the edits finds something to change: amplifying by 50 turns volume 40 into 20, and
    // the instrument goes from 1 to 9.
    for (int32_t Row = 0; Row < 8; ++Row) Put(0, Row, 0, BlocksCell(uint8_t(30 + Row), 1, 1, 40, 1, 7));
    Model->CursorChannel = 0;
    Model->CursorRow = 1;
    Mark(0, 1, 1, 4);
    SetClipboard(1, 2, {BlocksCell(70, 2), BlocksCell(71, 2)});
    // The entry is pushed while row 0 still holds note 30, and the next line makes it 99. This
    // gives the undo case a difference to take back; otherwise it would restore an identical
    // pattern.
    Model->PushUndo();
    Put(0, 0, 0, BlocksCell(99));
    // Taken after the seeding and just before the edit, so the comparison below sees the edit's
    // own changes and none of the preparation.
    const SongLockProbe::TPlayerView Before = SongLockProbe::PlayerView(Track());
    // Watching begins after the seeding, whose Put calls write into the pattern without the lock.
    Host.Watch();
    C.Edit(*Model);
    // Without this check an edit that did nothing would pass the two lock checks below for the
    // wrong reason.
    EXPECT_NE(SongLockProbe::PlayerView(Track()), Before) << "the edit changed nothing";
    EXPECT_EQ(Host.Violations(), 0);
    // The depth has to return to 0, so each lock taken during the edit was also released.
    EXPECT_EQ(Host.Depth, 0);
    (void)TakeMessage();
  }
}

// ---------------------------------------------------------------------------
// The undo list

TEST_F(PatternEditorBlocks, UndoListKeepsEntriesInOrder) {
  // Exercises the list without a model. It accepts 96 entries, three times what the model keeps:
  // the limit of 32 belongs to PushUndo, not to Add.
  TCustomPatternEditorUndoList List;
  for (int32_t Added = 0; Added < 96; ++Added) {
    // A new item for each turn, since Add receives it by move. The number in Pattern serves as a
    // label that shows later which entry sits at which index.
    TCustomPatternEditorUndoItem Item;
    Item.Pattern = Added;
    // Add appends and returns the index of the new entry, so the returned number equals the count
    // before the call.
    EXPECT_EQ(List.Add(std::move(Item)), Added);
  }

  // Removing entry 0 shifts the rest down by one: index 0 then holds label 1 and index 94 holds
  // label 95.
  List.Delete(0);
  // An index below 0 or equal to the count is ignored. After the three calls 95 entries remain, so
  // just the first call removed one.
  List.Delete(-1);
  List.Delete(List.Count());
  ASSERT_EQ(List.Count(), 95);
  EXPECT_EQ(List.GetItem(0)->Pattern, 1);
  EXPECT_EQ(List.GetItem(94)->Pattern, 95);
  EXPECT_EQ(List.GetItem(95), nullptr) << "outside the entries: none";
  EXPECT_EQ(List.GetItem(-1), nullptr);

  List.Clear();
  EXPECT_EQ(List.Count(), 0);
}

TEST_F(PatternEditorBlocks, ThirtyThirdPushDropsTheOldestAndUndoGoesNewestFirst) {
  // Push number i stores note i + 1 and cursor row i. Of the 33 pushes the first, with note 1 and
  // row 0, has to make room, which leaves note 2 at index 0 and note 33 at index 31.
  for (int32_t i = 0; i < 33; ++i) {
    Put(0, 0, 0, BlocksCell(static_cast<uint8_t>(i + 1)));
    Model->CursorRow = i;
    Model->PushUndo();
  }
  ASSERT_EQ(UndoCount(), 32);
  EXPECT_EQ(Snapshot(0, 0, 0).Note, 2) << "the first push's entry is gone";
  EXPECT_EQ(Snapshot(31, 0, 0).Note, 33);
  EXPECT_FALSE(Track().Modified) << "a push changes nothing";

  // The song and the cursor are moved away from the last stored state, so that the undo has to
  // bring back both: note 33 and row 32, then note 32 and row 31 with the second undo.
  Put(0, 0, 0, BlocksCell(99));
  Model->CursorRow = 50;
  Model->Undo();
  EXPECT_EQ(At(0, 0, 0).Note, 33);
  EXPECT_EQ(Model->CursorRow, 32);
  EXPECT_EQ(UndoCount(), 31);
  EXPECT_TRUE(Track().Modified);
  Model->Undo();
  EXPECT_EQ(At(0, 0, 0).Note, 32);
  EXPECT_EQ(Model->CursorRow, 31);

  Model->ClearUndo();
  EXPECT_EQ(UndoCount(), 0);
}

TEST_F(PatternEditorBlocks, UndoTakesTheCursorPatternsNewestEntryAndLeavesTheOthers) {
  const TEnginePatternNote Before = BlocksCell(10, 1), After = BlocksCell(20, 2);
  // Cursor, view and block get values that differ from the ones set before the undo, so each
  // restored field can be told from one left alone.
  Model->CursorPattern = 1;
  Model->CursorRow = 5;
  Model->CursorChannel = 2;
  Model->ViewTopRow = 3;
  Model->FirstChannel = 1;
  Mark(1, 4, 3, 9);
  Put(1, 5, 2, Before);
  Model->PushUndo(); // entry 0: pattern 1
  Model->CursorPattern = 0;
  Put(0, 1, 1, Before);
  Model->PushUndo(); // entry 1: pattern 0
  // Pattern 0 now differs from its own entry. The test uses this twice: first to show that undo on
  // other patterns leaves it at After, then to show that RestoreUndo brings Before back.
  Put(0, 1, 1, After);

  // Undo on pattern 1 passes over the newer entry of pattern 0.
  Model->CursorPattern = 1;
  // Everything the entry for pattern 1 recorded is changed before the undo: cursor, view, block
  // flag and the cell itself.
  Model->CursorRow = 40;
  Model->CursorChannel = 7;
  Model->ViewTopRow = Model->FirstChannel = 0;
  Model->BlockMarked = false;
  Put(1, 5, 2, After);
  Model->Undo();
  EXPECT_EQ(BlocksDescribe(At(1, 5, 2)), BlocksDescribe(Before));
  EXPECT_EQ(Model->CursorRow, 5);
  EXPECT_EQ(Model->CursorChannel, 2);
  EXPECT_EQ(Model->ViewTopRow, 3);
  EXPECT_EQ(Model->FirstChannel, 1);
  EXPECT_TRUE(Model->BlockMarked);
  // The four corner values are compared as one list, in the order channel, row, channel, row, as
  // they were passed to Mark.
  EXPECT_EQ(std::vector<int32_t>({Model->BlockStartChannel, Model->BlockStartRow, Model->BlockEndChannel,
                                  Model->BlockEndRow}),
            std::vector<int32_t>({1, 4, 3, 9}));
  // What remains is the entry of pattern 0, now at index 0; the RestoreUndo call further down
  // depends on that index.
  ASSERT_EQ(UndoCount(), 1);

  // Nothing for a pattern without entries.
  Track().Modified = false;
  // The single entry left belongs to pattern 0, so undo on pattern 2 finds nothing: the list, the
  // cells and the Modified flag all stay.
  Model->CursorPattern = 2;
  Model->Undo();
  EXPECT_EQ(UndoCount(), 1);
  EXPECT_EQ(BlocksDescribe(At(0, 1, 1)), BlocksDescribe(After));
  EXPECT_FALSE(Track().Modified);

  // Restoring another pattern's entry brings back its cells but not the cursor.
  Model->CursorRow = 17;
  // Restores by index, whatever pattern the cursor is on. The cursor is on pattern 2 and the entry
  // belongs to pattern 0, so row 17 stays while the cells return, and the entry is used up.
  Model->RestoreUndo(0);
  EXPECT_EQ(BlocksDescribe(At(0, 1, 1)), BlocksDescribe(Before));
  EXPECT_EQ(Model->CursorRow, 17);
  EXPECT_EQ(UndoCount(), 0);
  EXPECT_TRUE(Track().Modified);

  Model->RestoreUndo(0); // past the end: nothing
  EXPECT_EQ(UndoCount(), 0);
}

TEST_F(PatternEditorBlocks, UndoBringsBackThePatternsSizeAndAutomation) {
  Model->PushUndo();
  // The reference is read again after the undo, so the test relies on the undo refilling this same
  // pattern object rather than putting another in its place.
  TEnginePattern& Pattern = *Track().Patterns[0];
  Pattern.Resize(32, 4);
  EngineAutomationEnvelope::SetPoint(&Pattern.MasterVolumeAutomation, 3, 100, 3);
  // Makes sure the point was really set; otherwise the last check would hold even if the undo
  // ignored the automation.
  ASSERT_TRUE(Pattern.MasterVolumeAutomation.HasPoints());
  Model->Undo();
  EXPECT_EQ(Pattern.Rows, 64);
  EXPECT_EQ(Pattern.Channels, Track().ChannelCount);
  EXPECT_FALSE(Pattern.MasterVolumeAutomation.HasPoints());
}

// ---------------------------------------------------------------------------
// The common frame of the block operations

TEST_F(PatternEditorBlocks, BlockChangesWithoutABlockSayNoBlockIsMarked) {
  // All nine operations share one frame: push an undo entry, look for a block, and return the
  // notice when there is none. The entry is therefore made even though no cell changes.
  const struct {
    const char* Name;
    std::function<TPatternEditorNotice(TPatternEditorModel&)> Run;
  } Operations[] = {
      {"swap", [](TPatternEditorModel& E) { return E.SwapBlock(); }},
      {"set volume", [](TPatternEditorModel& E) { return E.SetBlockVolume(); }},
      {"slide volume", [](TPatternEditorModel& E) { return E.SlideBlockVolume(); }},
      {"wipe volume", [](TPatternEditorModel& E) { return E.WipeBlockVolume(); }},
      {"wipe stray volumes", [](TPatternEditorModel& E) { return E.WipeStrayVolumes(); }},
      {"amplify", [](TPatternEditorModel& E) { return E.AmplifyBlockVolume(0); }},
      {"slide effect", [](TPatternEditorModel& E) { return E.SlideBlockEffect(); }},
      {"wipe effects", [](TPatternEditorModel& E) { return E.WipeBlockEffects(); }},
      {"transpose", [](TPatternEditorModel& E) { return E.TransposeBlock(1); }},
  };
  // The seed has a note, an instrument, a volume and an effect, so an operation that went ahead in
  // spite of the missing block would show in at least one field.
  const TEnginePatternNote Seed = BlocksCell(60, 3, 1, 40, 5, 9);
  Put(0, 0, 0, Seed);
  Model->BlockEndRow = Model->BlockEndChannel = 3; // corners without the flag
  for (const auto& Op : Operations) {
    // Counted anew for each operation, as each of them leaves one entry behind. Nine entries stay
    // below the limit of 32, where the count would stop growing.
    const int32_t Entries = UndoCount();
    EXPECT_EQ(Said(Op.Run(*Model)), "No block is marked") << Op.Name;
    EXPECT_EQ(TakeMessage(), "") << Op.Name << ": the model opens no message box";
    EXPECT_EQ(UndoCount(), Entries + 1) << Op.Name << ": the entry is pushed first";
    EXPECT_EQ(BlocksDescribe(At(0, 0, 0)), BlocksDescribe(Seed)) << Op.Name;
    EXPECT_FALSE(Track().Modified) << Op.Name;
  }

  // Copy and cut need a block too, but say nothing and push nothing.
  const int32_t Entries = UndoCount();
  Model->CopyBlock();
  Model->CutBlock();
  EXPECT_EQ(TakeMessage(), "");
  EXPECT_EQ(UndoCount(), Entries);
  // Copy returns before filling the clipboard, so the clipboard is still invalid, and cut has
  // nothing to take.
  EXPECT_FALSE(Model->Clipboard.Valid());
  EXPECT_EQ(BlocksDescribe(At(0, 0, 0)), BlocksDescribe(Seed));
}

TEST_F(PatternEditorBlocks, SetInstrumentChangesOnlyCellsWithAnInstrument) {
  // Three rows for three rules: row 0 has an instrument and lies in the block, row 1 has none, and
  // row 2 has one but lies below the block.
  Put(0, 0, 0, BlocksCell(60, 3));
  Put(0, 1, 0, BlocksCell(61));
  Put(0, 2, 0, BlocksCell(62, 4));

  // The current instrument 0 changes nothing.
  Mark(0, 0, 0, 1);
  // Instrument 0 means none is chosen. It is ignored rather than written, so it cannot be used to
  // clear the instruments in a block.
  Model->SetBlockInstrument(0);
  EXPECT_EQ(At(0, 0, 0).Instrument, 3);
  EXPECT_FALSE(Track().Modified);

  Model->SetBlockInstrument(7);
  EXPECT_EQ(At(0, 0, 0).Instrument, 7);
  EXPECT_EQ(At(0, 1, 0).Instrument, 0) << "a cell without an instrument keeps none";
  EXPECT_EQ(At(0, 2, 0).Instrument, 4) << "outside the block";
  EXPECT_TRUE(Track().Modified);

  // Without a block: the cursor cell, and no message.
  Model->BlockMarked = false;
  // With the flag off, the cursor cell takes the place of the block. Row 2, which the block did
  // not reach before, now changes from 4 to 7.
  Model->CursorRow = 2;
  Model->SetBlockInstrument(7);
  EXPECT_EQ(At(0, 2, 0).Instrument, 7);
  EXPECT_EQ(TakeMessage(), "");
}

// ---------------------------------------------------------------------------
// Per-cell block changes

TEST_F(PatternEditorBlocks, SlidesStepTowardsTheLastRowWithoutReachingIt) {
  // The distance is divided by the number of rows, not by the number of steps, and the offset is
  // truncated before it is added or taken away. From 0 to 64 over 5 rows the offsets are 12.8,
  // 25.6 and 38.4, giving 12, 25, 38; downwards the same offsets give 64 - 12 = 52, then 39 and
  // 26.
  const struct {
    const char* Name;
    bool Effect;
    int32_t First, Last, Rows;
    // The values expected between the two ends, without the ends. A block of two rows has no row
    // between them, so the list is empty and the slide changes nothing.
    std::vector<int32_t> Between;
  } Cases[] = {
      {"volume up", false, 0, 64, 5, {12, 25, 38}},
      {"volume down", false, 64, 0, 5, {52, 39, 26}},
      {"volume over 4 rows", false, 10, 255, 4, {71, 132}},
      {"parameter up", true, 0, 0x100, 5, {51, 102, 153}},
      {"parameter down from 0xFFFF", true, 0xFFFF, 0, 3, {43690}},
      {"two rows", false, 10, 50, 2, {}},
  };
  for (const auto& C : Cases) {
    Track().Patterns[0]->ClearNotes();
    // Bottom is the last row inside the block: 5 rows from row 8 end at row 12. Top is not 0, so a
    // slide that counted from the start of the pattern would be noticed.
    const int32_t Top = 8, Bottom = Top + C.Rows - 1, Channel = 5;
    // The first cell gives the command; the last one needs none of its own.
    if (C.Effect) {
      Put(0, Top, Channel, BlocksCell(0, 0, 0, 0, 7, static_cast<uint16_t>(C.First)));
      Put(0, Bottom, Channel, BlocksCell(0, 0, 0, 0, 0, static_cast<uint16_t>(C.Last)));
    } else {
      Put(0, Top, Channel, BlocksCell(0, 0, 3, static_cast<uint8_t>(C.First)));
      Put(0, Bottom, Channel, BlocksCell(0, 0, 0, static_cast<uint8_t>(C.Last)));
    }
    // The rows between start with a note and an instrument but no command, so the command found
    // there later must come from the first cell, and the note shows that the slide leaves it
    // alone.
    for (int32_t Row = Top + 1; Row < Bottom; ++Row) Put(0, Row, Channel, BlocksCell(40, 2));
    // Both ends are read back before the slide, because they give the values for it and must come
    // out unchanged.
    const TEnginePatternNote FirstCell = At(0, Top, Channel), LastCell = At(0, Bottom, Channel);
    Mark(Channel, Bottom, Channel, Top); // corners in either order
    if (C.Effect)
      Quietly(Model->SlideBlockEffect());
    else
      Quietly(Model->SlideBlockVolume());

    // Entry f belongs to row Top + 1 + f, the first row after the top cell.
    for (size_t f = 0; f < C.Between.size(); ++f) {
      const TEnginePatternNote Cell = At(0, Top + 1 + static_cast<int32_t>(f), Channel);
      const int32_t Value = C.Effect ? Cell.Parameter : Cell.Volume;
      EXPECT_EQ(Value, C.Between[f]) << C.Name << ", row " << f + 1;
      // The command of the first cell, 7 or 3, is copied into each row between, even though the
      // last cell has none.
      EXPECT_EQ(C.Effect ? Cell.Effect : Cell.VolumeCommand, C.Effect ? 7 : 3) << C.Name;
      EXPECT_EQ(Cell.Note, 40) << C.Name;
    }
    EXPECT_EQ(BlocksDescribe(At(0, Top, Channel)), BlocksDescribe(FirstCell)) << C.Name;
    EXPECT_EQ(BlocksDescribe(At(0, Bottom, Channel)), BlocksDescribe(LastCell)) << C.Name;
  }
}

TEST_F(PatternEditorBlocks, AmplifyScalesVolumesWithinTheirCommandsLimit) {
  // The result is Value * Percent / 100, cut to the limit of the command: 50 by 150 % is 75, which
  // becomes 64 under commands 1 and 2 and stays 75 under command 3. 200 by 150 % is 300 and
  // becomes 255; 33 by 50 % is 16.5 and becomes 16.
  const struct {
    uint8_t Command, Value;
    int32_t Percent;
    uint8_t Expected;
  } Cases[] = {
      {1, 50, 150, 64},  // volume: at most 64
      {2, 50, 150, 64},  // panning: at most 64
      {3, 50, 150, 75},  // other commands: at most 255
      {3, 200, 150, 255},
      {1, 33, 50, 16},   // truncated
      {1, 50, 0, 0},
      {4, 90, 0, 0},
      {4, 90, -20, 0},   // negative results become 0
      {0, 50, 150, 50},  // no command: untouched
  };
  for (size_t i = 0; i < std::size(Cases); ++i)
    Put(0, static_cast<int32_t>(i), 1, BlocksCell(0, 0, Cases[i].Command, Cases[i].Value));
  for (size_t i = 0; i < std::size(Cases); ++i) {
    const int32_t Row = static_cast<int32_t>(i);
    // Each case has a row of its own and a block of one cell, so its percentage does not touch the
    // values of the cases still to come.
    Mark(1, Row, 1, Row);
    Quietly(Model->AmplifyBlockVolume(Cases[i].Percent));
    EXPECT_EQ(At(0, Row, 1).Volume, Cases[i].Expected)
        << "command " << int(Cases[i].Command) << ", " << int(Cases[i].Value) << " by " << Cases[i].Percent << " %";
    // The command stays even when the volume drops to 0, so an amplified cell still sets a volume
    // of 0 instead of having none.
    EXPECT_EQ(At(0, Row, 1).VolumeCommand, Cases[i].Command);
  }
}

TEST_F(PatternEditorBlocks, TransposeMovesPlayableNotesAndEmptiesThoseLeavingTheRange) {
  // Notes 1 to 120 can be moved. A result outside that range empties the note instead of stopping
  // at the limit: 120 + 1 and 1 - 1 both give 0, while 13 - 12 = 1 is still valid. Values 0, 200,
  // 254 and 255 are not moved at all.
  const struct {
    uint8_t Note;
    int32_t Semitones;
    uint8_t Expected;
  } Cases[] = {
      {60, 1, 61}, {119, 1, 120}, {120, 1, 0}, {1, -1, 0}, {13, -12, 1}, {254, 1, 254}, {255, 1, 255},
      {0, 1, 0},   {200, -1, 200},
  };
  for (const auto& C : Cases) {
    Put(0, 0, 0, BlocksCell(C.Note, 1));
    Mark(0, 0, 0, 0);
    Quietly(Model->TransposeBlock(C.Semitones));
    EXPECT_EQ(At(0, 0, 0).Note, C.Expected) << int(C.Note) << " by " << C.Semitones;
    // The instrument stays even in the cases where the note itself is emptied.
    EXPECT_EQ(At(0, 0, 0).Instrument, 1);
  }
}

TEST_F(PatternEditorBlocks, SetAndWipeOperationsTouchTheirFieldsOnly) {
  // Row 0 a note with everything, row 1 a stray volume, row 2 an instrument only.
  const std::vector<TEnginePatternNote> Start = {BlocksCell(60, 3, 1, 40, 5, 9, 32, 10), BlocksCell(0, 0, 3, 20),
                                                 BlocksCell(0, 4, 2, 30, 1, 1)};
  // Expected lists the three cells after the operation, in row order. Wiping stray volumes clears
  // row 1, which holds nothing but a volume, and leaves rows 0 and 2 as they are.
  const struct {
    const char* Name;
    std::function<TPatternEditorNotice(TPatternEditorModel&)> Run;
    std::vector<TEnginePatternNote> Expected;
  } Cases[] = {
      {"set volume",
       [](TPatternEditorModel& E) {
         // Setting the volume takes its command and value, 4 and 12, from LastCell. The note 1 and
         // instrument 1 given here must not reach the block, and cells without a note get the
         // volume as well.
         E.LastCell = BlocksCell(1, 1, 4, 12);
         return E.SetBlockVolume();
       },
       {BlocksCell(60, 3, 4, 12, 5, 9, 32, 10), BlocksCell(0, 0, 4, 12), BlocksCell(0, 4, 4, 12, 1, 1)}},
      {"wipe volume", [](TPatternEditorModel& E) { return E.WipeBlockVolume(); },
       {BlocksCell(60, 3, 0, 0, 5, 9, 32, 10), BlocksCell(0), BlocksCell(0, 4, 0, 0, 1, 1)}},
      {"wipe stray volumes", [](TPatternEditorModel& E) { return E.WipeStrayVolumes(); },
       {Start[0], BlocksCell(0), Start[2]}},
      {"wipe effects", [](TPatternEditorModel& E) { return E.WipeBlockEffects(); },
       {BlocksCell(60, 3, 1, 40, 0, 0, 32, 10), Start[1], BlocksCell(0, 4, 2, 30)}},
  };
  for (const auto& C : Cases) {
    for (int32_t Row = 0; Row < 3; ++Row) Put(0, Row, 6, Start[static_cast<size_t>(Row)]);
    // A cell with nothing but a volume, just under the block. Setting or wiping volumes one row
    // too far would change it.
    Put(0, 3, 6, Start[1]); // below the block
    Mark(6, 0, 6, 2);
    Track().Modified = false;
    EXPECT_EQ(Said(C.Run(*Model)), "") << C.Name;
    for (int32_t Row = 0; Row < 3; ++Row)
      EXPECT_EQ(BlocksDescribe(At(0, Row, 6)), BlocksDescribe(C.Expected[static_cast<size_t>(Row)]))
          << C.Name << ", row " << Row;
    EXPECT_EQ(BlocksDescribe(At(0, 3, 6)), BlocksDescribe(Start[1])) << C.Name;
    EXPECT_TRUE(Track().Modified) << C.Name;
  }
}

// ---------------------------------------------------------------------------
// Swap

TEST_F(PatternEditorBlocks, SwapRefusesOverlappingAreasAndExchangesOthers) {
  // A 4-channel, 8-row block at channels 0..3, rows 0..7; each cell names its place.
  auto Fill = [this] {
    // Earlier cases have exchanged cells, so the grid is cleared and rebuilt before each one. It
    // covers 16 rows and 8 channels, enough for the block and each of the areas that do not
    // overlap it.
    Track().Patterns[0]->ClearNotes();
    for (int32_t Row = 0; Row < 16; ++Row)
      for (int32_t Channel = 0; Channel < 8; ++Channel)
        Put(0, Row, Channel, BlocksCell(static_cast<uint8_t>(Row + 1), static_cast<uint8_t>(Channel + 1)));
  };
  // The other area has the size of the block and starts at the cursor. From (3, 7) it shares the
  // single cell at channel 3, row 7, which is enough to refuse. From (0, 8) it begins right below
  // the block, and from (4, 5) the rows overlap but the channels do not, so both are allowed.
  const struct {
    int32_t CursorChannel, CursorRow;
    bool Overlap;
  } Cases[] = {{3, 0, true}, {0, 7, true}, {3, 7, true}, {0, 8, false}, {4, 0, false}, {4, 5, false}};
  for (const auto& C : Cases) {
    Fill();
    Mark(3, 7, 0, 0);
    Model->CursorChannel = C.CursorChannel;
    Model->CursorRow = C.CursorRow;
    const std::string Notice = Said(Model->SwapBlock());
    const std::string Where = "cursor " + std::to_string(C.CursorChannel) + "," + std::to_string(C.CursorRow);
    EXPECT_EQ(Notice, C.Overlap ? "Swap blocks overlap" : "") << Where;
    for (int32_t r = 0; r < 8; ++r)
      for (int32_t c = 0; c < 4; ++c) {
        // Block and area are read at the same offset from their top left cells, which is how the
        // swap pairs them.
        const TEnginePatternNote InBlock = At(0, r, c), InArea = At(0, C.CursorRow + r, C.CursorChannel + c);
        if (C.Overlap) {
          // A refused swap must leave the block as it was filled, not half exchanged.
          ASSERT_EQ(InBlock.Note, r + 1) << Where;
          ASSERT_EQ(InBlock.Instrument, c + 1) << Where;
        } else {
          // The block now holds the cells of the area. With the cursor at channel 4, row 5, its
          // top left cell has note 6 and instrument 5.
          ASSERT_EQ(InBlock.Note, C.CursorRow + r + 1) << Where;
          ASSERT_EQ(InBlock.Instrument, C.CursorChannel + c + 1) << Where;
          ASSERT_EQ(InArea.Note, r + 1) << Where;
          ASSERT_EQ(InArea.Instrument, c + 1) << Where;
        }
      }
  }
}

TEST_F(PatternEditorBlocks, SwapWithAnAreaPastTheLastChannelKeepsTheBlocksCells) {
  // With 32 channels Last is 31, so an area 4 channels wide that starts at channel 30 covers 30
  // and 31, and its other two columns fall outside the grid.
  const int32_t Last = Track().ChannelCount - 1;
  for (int32_t Channel = 0; Channel < 4; ++Channel) Put(0, 0, Channel, BlocksCell(50, uint8_t(Channel + 1)));
  Put(0, 10, Last - 1, BlocksCell(70, 9));
  Put(0, 10, Last, BlocksCell(71, 9));
  Mark(0, 0, 3, 0);
  Model->CursorChannel = Last - 1;
  Model->CursorRow = 10;
  Quietly(Model->SwapBlock());
  EXPECT_EQ(At(0, 0, 0).Note, 70);
  EXPECT_EQ(At(0, 0, 1).Note, 71);
  EXPECT_EQ(At(0, 10, Last - 1).Instrument, 1);
  EXPECT_EQ(At(0, 10, Last).Instrument, 2);
  // The block's channels 2 and 3 have no partner in the grid and stay.
  EXPECT_EQ(BlocksDescribe(At(0, 0, 2)), BlocksDescribe(BlocksCell(50, 3)));
  EXPECT_EQ(BlocksDescribe(At(0, 0, 3)), BlocksDescribe(BlocksCell(50, 4)));
}

// ---------------------------------------------------------------------------
// Copy and cut

TEST_F(PatternEditorBlocks, CopyTakesTheBlockRowByRowAndLeavesTheSong) {
  // The note carries the row and the instrument the channel, so each copied cell tells where it
  // came from.
  for (int32_t Row = 2; Row <= 4; ++Row)
    for (int32_t Channel = 5; Channel <= 6; ++Channel)
      Put(0, Row, Channel, BlocksCell(uint8_t(Row), uint8_t(Channel)));
  // Marked from the lower right corner to the upper left, so the copy has to sort the corners
  // before it works out a width of 2 and a height of 3.
  Mark(6, 4, 5, 2);
  Model->CopyBlock();
  ASSERT_TRUE(Model->Clipboard.Valid());
  EXPECT_EQ(Model->Clipboard.Width, 2);
  EXPECT_EQ(Model->Clipboard.Height, 3);
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 2; ++c)
      EXPECT_EQ(BlocksDescribe(Model->Clipboard.Cells[size_t(r * 2 + c)]),
                BlocksDescribe(BlocksCell(uint8_t(r + 2), uint8_t(c + 5))));
  EXPECT_TRUE(Model->BlockMarked);
  // Copying changes no cell, so it makes no undo entry and does not mark the song as modified.
  EXPECT_EQ(UndoCount(), 0);
  EXPECT_FALSE(Track().Modified);
}

TEST_F(PatternEditorBlocks, CutMovesTheRowsBelowUpInsideTheBlocksChannels) {
  for (int32_t Row = 0; Row < 64; ++Row)
    for (int32_t Channel = 1; Channel <= 3; ++Channel)
      Put(0, Row, Channel, BlocksCell(uint8_t(Row + 1), uint8_t(Channel)));
  // Channels 1 and 2, rows 4 to 7. Channel 3 is filled in the same way but lies outside, to show
  // that its rows do not move.
  Mark(1, 4, 2, 7);
  // The cursor is placed well away from the block, so its move to the upper left corner of the
  // block after the cut can be seen.
  Model->CursorRow = 30;
  Model->CursorChannel = 9;
  Model->CutBlock();

  ASSERT_TRUE(Model->Clipboard.Valid());
  EXPECT_EQ(Model->Clipboard.Height, 4);
  EXPECT_EQ(Model->Clipboard.Cells[0].Note, 5);
  EXPECT_EQ(UndoCount(), 1);
  for (int32_t Row = 0; Row < 64; ++Row)
    for (int32_t Channel = 1; Channel <= 2; ++Channel) {
      // Rows above the block keep their note, Row + 1. From row 4 on, each row gets the one four
      // below it: row 4 takes note 9 from row 8. The last four rows, 60 to 63, have nothing left
      // to pull up and become empty.
      const uint8_t Expected = Row < 4 ? uint8_t(Row + 1) : Row < 60 ? uint8_t(Row + 5) : 0;
      ASSERT_EQ(At(0, Row, Channel).Note, Expected) << "row " << Row << ", channel " << Channel;
    }
  EXPECT_EQ(At(0, 10, 3).Note, 11) << "a channel outside the block stays";
  EXPECT_EQ(Model->CursorRow, 4);
  EXPECT_EQ(Model->CursorChannel, 1);
  EXPECT_TRUE(Model->BlockMarked);
  EXPECT_TRUE(Track().Modified);

  // The single entry of the cut covers both the removed rows and the moved ones: row 4 has note 5
  // again and the last row its note 64.
  Model->Undo();
  EXPECT_EQ(At(0, 4, 1).Note, 5);
  EXPECT_EQ(At(0, 63, 2).Note, 64);
}

// ---------------------------------------------------------------------------
// Paste

TEST_F(PatternEditorBlocks, PasteCombinesByTemplateMode) {
  // The clipboard: one channel, two rows, with some fields empty in each.
  const TEnginePatternNote C0 = BlocksCell(49, 0, 1, 40, 0, 0, 255, 100);
  // C1 is empty where C0 is filled and the other way round, apart from an effect and panning of
  // its own, so the modes can be told apart by which side wins and by what an empty field does.
  const TEnginePatternNote C1 = BlocksCell(0, 5, 0, 0, 4, 9, 32, 255);
  // The pattern at rows 10 and 11, and a marker cell below them.
  const TEnginePatternNote P10 = BlocksCell(60, 1, 0, 0, 2, 3);
  const TEnginePatternNote P11 = BlocksCell(0, 0, 2, 20, 0, 0, 10, 255);
  const TEnginePatternNote Marker = BlocksCell(70, 7);
  const TEnginePatternNote Empty;
  // Matters in modes 5 and 6 alone. Under this mask they take the note, volume and effect from the
  // clipboard and leave out instrument, panning and filter.
  const uint8_t NoteVolumeEffect = 1 | 4 | 32;
  // Modes 0 and 5 insert and push the old rows down; the others work in place. Mode 1 replaces
  // whole cells, mode 2 fills empty fields, mode 3 lets filled clipboard fields win, and mode 4
  // takes just the note. Mode 6 replaces the masked fields even with empty ones: P10 loses effect
  // 2:3 because C0 has none, but keeps instrument 1.
  const struct {
    int32_t Mode;
    // Five rows are checked: the two that are pasted, and three more that show whether the marker
    // stayed at row 12 or was pushed down to row 14.
    std::vector<TEnginePatternNote> Rows10To14;
    int32_t CursorAfter;
  } Cases[] = {
      {0, {C0, C1, P10, P11, Marker}, 12},
      {1, {C0, C1, Marker, Empty, Empty}, 12},
      {2, {BlocksCell(60, 1, 1, 40, 2, 3, 255, 100), BlocksCell(0, 5, 2, 20, 4, 9, 10, 255), Marker, Empty, Empty}, 12},
      {3, {BlocksCell(49, 1, 1, 40, 2, 3, 255, 100), BlocksCell(0, 5, 2, 20, 4, 9, 32, 255), Marker, Empty, Empty}, 12},
      {4, {BlocksCell(49, 1, 0, 0, 2, 3), P11, Marker, Empty, Empty}, 12},
      {5, {BlocksCell(49, 0, 1, 40), BlocksCell(0, 0, 0, 0, 4, 9), P10, P11, Marker}, 12},
      {6, {BlocksCell(49, 1, 1, 40), BlocksCell(0, 0, 0, 0, 4, 9, 10, 255), Marker, Empty, Empty}, 12},
  };
  for (const auto& C : Cases) {
    // The inserting modes leave cells further down, so each mode starts from an empty pattern.
    Track().Patterns[0]->ClearNotes();
    Put(0, 10, 4, P10);
    Put(0, 11, 4, P11);
    Put(0, 12, 4, Marker);
    Put(0, 10, 5, Marker); // a channel the paste does not reach
    SetClipboard(1, 2, {C0, C1});
    Model->TemplateMode = C.Mode;
    Model->EditMask = NoteVolumeEffect;
    Model->CursorRow = 10;
    Model->CursorChannel = 4;
    Model->PasteBlock();
    for (int32_t i = 0; i < 5; ++i)
      EXPECT_EQ(BlocksDescribe(At(0, 10 + i, 4)), BlocksDescribe(C.Rows10To14[size_t(i)]))
          << "mode " << C.Mode << ", row " << 10 + i;
    EXPECT_EQ(BlocksDescribe(At(0, 10, 5)), BlocksDescribe(Marker)) << "mode " << C.Mode;
    EXPECT_EQ(Model->CursorRow, C.CursorAfter) << "mode " << C.Mode;
  }
}

TEST_F(PatternEditorBlocks, PasteAtThePatternsEndDropsWhatFallsOutside) {
  std::vector<TEnginePatternNote> Rows;
  for (int32_t r = 0; r < 8; ++r) Rows.push_back(BlocksCell(uint8_t(r + 1), 1));
  // Rows 56 to 63 hold notes 100 to 107. Row 59, with 103, is the last row above the paste and
  // must stay.
  for (int32_t Row = 56; Row < 64; ++Row) Put(0, Row, 0, BlocksCell(uint8_t(100 + Row - 56)));
  Put(1, 0, 0, BlocksCell(90));
  // Inserting and replacing end alike here: of the eight clipboard rows, four fit into rows 60 to
  // 63 and the rest is dropped.
  for (int32_t Mode : {0, 1}) {
    SetClipboard(1, 8, Rows);
    Model->TemplateMode = Mode;
    Model->CursorRow = 60;
    Model->PasteBlock();
    for (int32_t Row = 60; Row < 64; ++Row) EXPECT_EQ(At(0, Row, 0).Note, Row - 59) << "mode " << Mode;
    EXPECT_EQ(At(0, 59, 0).Note, 103) << "mode " << Mode;
    EXPECT_EQ(At(1, 0, 0).Note, 90) << "mode " << Mode << ": the next pattern is not reached";
    EXPECT_EQ(Model->CursorPattern, 0);
    // Eight rows down from 60 would be 68, so the cursor stops at the last row, 63.
    EXPECT_EQ(Model->CursorRow, 63) << "mode " << Mode;
  }

  // A 4-channel clipboard on the last channel: only its first column lands.
  const int32_t Last = Track().ChannelCount - 1;
  // The columns that do not fit are dropped. They do not wrap round to channel 0 of the next row,
  // which the check of row 21 confirms.
  SetClipboard(4, 1, {BlocksCell(11), BlocksCell(12), BlocksCell(13), BlocksCell(14)});
  Model->TemplateMode = 1;
  Model->CursorRow = 20;
  Model->CursorChannel = Last;
  Model->PasteBlock();
  EXPECT_EQ(At(0, 20, Last).Note, 11);
  EXPECT_EQ(At(0, 20, Last - 1).Note, 0);
  EXPECT_EQ(At(0, 21, 0).Note, 0);
  EXPECT_EQ(Model->CursorRow, 21);
}

TEST_F(PatternEditorBlocks, PasteInTheContinuousViewRunsIntoTheNextPattern) {
  Host.Continuous = true;
  std::vector<TEnginePatternNote> Rows;
  for (int32_t r = 0; r < 8; ++r) Rows.push_back(BlocksCell(uint8_t(r + 1), 1));
  // Marks the first row of the next pattern. The insert moves it down by the full eight rows, so
  // it ends at row 8, below the four pasted rows and the four rows pushed out of pattern 0.
  Put(1, 0, 0, BlocksCell(90));
  SetClipboard(1, 8, Rows);
  Model->TemplateMode = 0;
  Model->CursorRow = 60;
  Model->PasteBlock();
  for (int32_t r = 0; r < 4; ++r) {
    EXPECT_EQ(At(0, 60 + r, 0).Note, r + 1);
    EXPECT_EQ(At(1, r, 0).Note, r + 5);
  }
  EXPECT_EQ(At(1, 8, 0).Note, 90) << "the inserted rows pushed the next pattern's rows down";
  EXPECT_EQ(Model->CursorPattern, 1);
  // Row 60 plus eight rows is 68, which is row 4 of the next pattern once the 64 rows of pattern 0
  // are taken off. The order position moves along with the pattern.
  EXPECT_EQ(Model->CursorRow, 4);
  EXPECT_EQ(Host.Order, 1);
}

TEST_F(PatternEditorBlocks, ABlockInTheContinuousViewReachesTheNeighbouringPatterns) {
  Host.Continuous = true;
  // The order position and the cursor pattern are set together: the neighbouring patterns are
  // found through the order list, and the block rows count from the pattern under the cursor.
  Host.Order = 1;
  Model->CursorPattern = 1;
  Model->CursorRow = 0;
  // Rows -2 and -1 are the last rows of pattern 0, before pattern 1 in the order list.
  Put(0, 62, 0, BlocksCell(10));
  Put(0, 63, 0, BlocksCell(11));
  // Pattern 1 holds notes 20 to 83, so after the cut the note tells which row a cell came from.
  for (int32_t Row = 0; Row < 64; ++Row) Put(1, Row, 0, BlocksCell(uint8_t(20 + Row)));
  Put(2, 0, 0, BlocksCell(100));
  // Four rows: -2 and -1 are rows 62 and 63 of pattern 0, and 0 and 1 are the first two rows of
  // pattern 1.
  Mark(0, -2, 0, 1);
  Quietly(Model->TransposeBlock(1));
  EXPECT_EQ(At(0, 62, 0).Note, 11);
  EXPECT_EQ(At(0, 63, 0).Note, 12);
  EXPECT_EQ(At(1, 1, 0).Note, 22);
  EXPECT_EQ(At(1, 2, 0).Note, 22) << "below the block";

  // Cut pulls up the rows up to the end of the song, and the cursor goes to the
  // block's first row in pattern 0, the block moving along with its cells.
  Model->CutBlock();
  ASSERT_EQ(Model->Clipboard.Height, 4);
  EXPECT_EQ(Model->Clipboard.Cells[0].Note, 11);
  EXPECT_EQ(Model->Clipboard.Cells[3].Note, 22);
  // The cut pulls rows up by four across the boundary: row 62 of pattern 0 gets note 22 from row 2
  // of pattern 1, and row 0 of pattern 1 gets note 24 from its own row 4.
  EXPECT_EQ(At(0, 62, 0).Note, 22);
  EXPECT_EQ(At(0, 63, 0).Note, 23);
  EXPECT_EQ(At(1, 0, 0).Note, 24);
  EXPECT_EQ(At(1, 60, 0).Note, 100) << "pattern 2's first row moved up across the boundary";
  EXPECT_EQ(At(2, 63, 0).Note, 0);
  EXPECT_EQ(Model->CursorPattern, 0);
  EXPECT_EQ(Model->CursorRow, 62);
  EXPECT_EQ(Host.Order, 0);
  // The same rows as before, now counted from pattern 0: -2 + 64 = 62 and 1 + 64 = 65. The end
  // lies past row 63 and so still points into pattern 1.
  EXPECT_EQ(Model->BlockStartRow, 62);
  EXPECT_EQ(Model->BlockEndRow, 65);
}

TEST_F(PatternEditorBlocks, UndoOfAnEntryWithOtherPatternsFirstTakesBackNewerEntriesOfThem) {
  Host.Continuous = true;
  Put(0, 62, 0, BlocksCell(10));
  Put(0, 63, 0, BlocksCell(11));
  // Moves order position, pattern and cursor row together, as the three have to agree before a
  // block is marked relative to them.
  auto Place = [&](int32_t Pattern) {
    Host.Order = Pattern; // the order list holds patterns 0, 1, 2 in that order
    Model->CursorPattern = Pattern;
    Model->CursorRow = 0;
  };
  // From pattern 1, a block on the last rows of pattern 0: the entry made on pattern 1
  // holds pattern 0 too.
  Place(1);
  Mark(0, -2, 0, -1);
  Quietly(Model->TransposeBlock(1));
  ASSERT_EQ(UndoCount(), 1);
  // The entry belongs to pattern 1, where the cursor was, although just cells of pattern 0
  // changed. The copy of pattern 0 is kept beside it, with note 10 in row 62.
  ASSERT_EQ(Model->UndoList.GetItem(0)->OtherPatterns.size(), 1u);
  // Then on pattern 0 itself.
  Place(0);
  Mark(0, 62, 0, 63);
  // This second entry belongs to pattern 0 and holds note 11 there, the state between the two
  // transpositions.
  Quietly(Model->TransposeBlock(1));
  ASSERT_EQ(At(0, 62, 0).Note, 12);
  ASSERT_EQ(UndoCount(), 2);

  // Undo on pattern 1 brings the first entry's copy of pattern 0 back only after the
  // newer entry of pattern 0, which would otherwise later restore a state between them.
  Place(1);
  Model->Undo();
  // One undo uses up both entries: first the newer one, back to note 11, then the older one, back
  // to note 10. Left in the list, the newer entry could bring note 11 back later.
  EXPECT_EQ(UndoCount(), 0);
  EXPECT_EQ(At(0, 62, 0).Note, 10);
  EXPECT_EQ(At(0, 63, 0).Note, 11);
}

TEST_F(PatternEditorBlocks, PasteTransposedMovesEveryNoteByTheFirstNotesDistance) {
  // The distance is taken from the first clipboard cell, 49 - 37 = 12, and applied to the others.
  // The remaining cells are an empty note, one that leaves the range and a note off.
  SetClipboard(2, 2, {BlocksCell(37, 1), BlocksCell(0, 2), BlocksCell(115, 3), BlocksCell(255)});
  Model->TemplateMode = 1;
  Model->CursorRow = 0;
  Model->PasteTransposed(49); // C-4 over C-3: an octave up
  EXPECT_EQ(BlocksDescribe(At(0, 0, 0)), BlocksDescribe(BlocksCell(49, 1)));
  EXPECT_EQ(BlocksDescribe(At(0, 0, 1)), BlocksDescribe(BlocksCell(0, 2)));
  EXPECT_EQ(At(0, 1, 0).Note, 0) << "115 + 12 leaves the range";
  EXPECT_EQ(At(0, 1, 1).Note, 255) << "note off is no note to transpose";
  EXPECT_EQ(Model->CursorRow, 2);

  // Without a playable first note nothing moves.
  SetClipboard(1, 2, {BlocksCell(254), BlocksCell(30)});
  Model->CursorRow = 10;
  Model->PasteTransposed(49);
  EXPECT_EQ(At(0, 10, 0).Note, 254);
  EXPECT_EQ(At(0, 11, 0).Note, 30);
}

// ---------------------------------------------------------------------------
// Overwrite and the mixes

TEST_F(PatternEditorBlocks, OverwriteAndMixesPutTheClipboardAtTheCursor) {
  // The three target cells test what counts as empty. A volume value without a command does, so
  // row 1 is filled completely. PartlyFilled has no note but is still occupied, so mixing by rows
  // leaves it alone, while mixing by fields fills the gaps.
  const TEnginePatternNote Occupied = BlocksCell(60, 1, 0, 0, 2, 3);
  const TEnginePatternNote VolumeValueOnly = BlocksCell(0, 0, 0, 33);
  const TEnginePatternNote PartlyFilled = BlocksCell(0, 0, 3, 20, 0, 5, 255, 40);
  const TEnginePatternNote Clip = BlocksCell(200, 9, 1, 50, 6, 7, 20, 30); // a fade note
  // The clipboard note 200 arrives as 253 while the other fields stay the same, so the note is
  // adjusted on its way into the song.
  const TEnginePatternNote ClipAdjusted = BlocksCell(253, 9, 1, 50, 6, 7, 20, 30);
  const TEnginePatternNote Below = BlocksCell(80, 8);
  // In the last mix case effect and parameter are filled separately: row 2 takes effect 6 from the
  // clipboard but keeps its own parameter 5. Overwriting moves the cursor below the pasted rows;
  // both mixes leave it at row 0.
  const struct {
    const char* Name;
    std::function<void(TPatternEditorModel&)> Run;
    std::vector<TEnginePatternNote> Expected; // rows 0..3
    int32_t CursorAfter;
  } Cases[] = {
      {"overwrite", [](TPatternEditorModel& E) { E.OverwriteBlock(); }, {ClipAdjusted, ClipAdjusted, ClipAdjusted, Below}, 3},
      {"mix rows", [](TPatternEditorModel& E) { E.MixBlockRows(); }, {Occupied, ClipAdjusted, PartlyFilled, Below}, 0},
      {"mix fields",
       [](TPatternEditorModel& E) { E.MixBlockFields(); },
       {BlocksCell(60, 1, 1, 50, 2, 3, 20, 30), ClipAdjusted, BlocksCell(253, 9, 3, 20, 6, 5, 20, 40), Below},
       0},
  };
  for (const auto& C : Cases) {
    Put(0, 0, 2, Occupied);
    Put(0, 1, 2, VolumeValueOnly);
    Put(0, 2, 2, PartlyFilled);
    Put(0, 3, 2, Below);
    SetClipboard(1, 3, {Clip, Clip, Clip});
    // Mode 0 inserts when used with PasteBlock. Here the cell at row 3 has to stay in place, which
    // shows that nothing is pushed down.
    Model->TemplateMode = 0; // not consulted
    Model->CursorRow = 0;
    Model->CursorChannel = 2;
    const int32_t Entries = UndoCount();
    Track().Modified = false;
    C.Run(*Model);
    for (int32_t Row = 0; Row < 4; ++Row)
      EXPECT_EQ(BlocksDescribe(At(0, Row, 2)), BlocksDescribe(C.Expected[size_t(Row)])) << C.Name << ", row " << Row;
    EXPECT_EQ(Model->CursorRow, C.CursorAfter) << C.Name;
    EXPECT_EQ(UndoCount(), Entries + 1) << C.Name;
    EXPECT_TRUE(Track().Modified) << C.Name;
  }
}

TEST_F(PatternEditorBlocks, PastesFitNoteOffToTheSongsType) {
  Track().NewSong(ettS3M);
  // The clipboard keeps 255 as the note off, but a song of this type takes 254, so the value is
  // changed when the cell is written.
  SetClipboard(1, 1, {BlocksCell(255)});
  Model->TemplateMode = 1;
  Model->PasteBlock();
  EXPECT_EQ(At(0, 0, 0).Note, 254);
  // The paste moved the cursor from row 0 to row 1, so the overwrite lands there.
  Model->OverwriteBlock();
  EXPECT_EQ(At(0, 1, 0).Note, 254);
}

TEST_F(PatternEditorBlocks, EveryChangeMarksTheSongModifiedAndCanBeUndone) {
  const struct {
    const char* Name;
    std::function<void(TPatternEditorModel&)> Run;
  } Operations[] = {
      {"swap", [](TPatternEditorModel& E) { Quietly(E.SwapBlock()); }},
      {"slide volume", [](TPatternEditorModel& E) { Quietly(E.SlideBlockVolume()); }},
      {"slide effect", [](TPatternEditorModel& E) { Quietly(E.SlideBlockEffect()); }},
      {"amplify", [](TPatternEditorModel& E) { Quietly(E.AmplifyBlockVolume(200)); }},
      {"transpose", [](TPatternEditorModel& E) { Quietly(E.TransposeBlock(-3)); }},
      {"paste", [](TPatternEditorModel& E) { E.PasteBlock(); }},
      {"paste transposed", [](TPatternEditorModel& E) { E.PasteTransposed(30); }},
  };
  // Volume 10 and parameter 16 here, against 50 and 80 in the last row, give both slides a
  // distance to cover: row 1 becomes 10 + 40 / 4 = 20 or 16 + 64 / 4 = 32.
  const TEnginePatternNote Start = BlocksCell(60, 1, 3, 10, 4, 16);
  for (const auto& Op : Operations) {
    Track().Patterns[0]->ClearNotes();
    for (int32_t Row = 0; Row < 4; ++Row) Put(0, Row, 0, Start);
    Put(0, 3, 0, BlocksCell(60, 1, 3, 50, 4, 80));
    Mark(0, 0, 0, 3);
    SetClipboard(1, 1, {BlocksCell(40, 2)});
    // Row 8 lies below the block, so the swap does not overlap and the pastes land on an empty
    // cell that can be checked on its own.
    Model->CursorRow = 8;
    Model->CursorChannel = 0;
    Track().Modified = false;
    Op.Run(*Model);
    EXPECT_TRUE(Track().Modified) << Op.Name;
    // Both rows go into one comparison because the operations work in different places: the block
    // changes show in row 1, the pastes in row 8, and the swap in both.
    EXPECT_NE(BlocksDescribe(At(0, 1, 0)) + BlocksDescribe(At(0, 8, 0)),
              BlocksDescribe(Start) + BlocksDescribe(TEnginePatternNote()))
        << Op.Name << " changed nothing";
    Model->Undo();
    EXPECT_EQ(BlocksDescribe(At(0, 1, 0)), BlocksDescribe(Start)) << Op.Name;
    EXPECT_EQ(BlocksDescribe(At(0, 8, 0)), BlocksDescribe(TEnginePatternNote())) << Op.Name;
    // The pastes may move the cursor, and the undo has to return it to the row it had when the
    // entry was pushed.
    EXPECT_EQ(Model->CursorRow, 8) << Op.Name;
  }
}

TEST_F(PatternEditorBlocks, ClipboardOperationsNeedAValidClipboard) {
  // Three ways to be invalid: no size at all, a size of 2 by 2 with three cells in place of four,
  // and a width without rows.
  const struct {
    const char* Name;
    int32_t Width, Height;
    size_t Cells;
  } Clipboards[] = {{"empty", 0, 0, 0}, {"too few cells", 2, 2, 3}, {"no rows", 2, 0, 0}};
  const std::function<void(TPatternEditorModel&)> Operations[] = {
      [](TPatternEditorModel& E) { E.PasteBlock(); },     [](TPatternEditorModel& E) { E.PasteTransposed(49); },
      [](TPatternEditorModel& E) { E.OverwriteBlock(); }, [](TPatternEditorModel& E) { E.MixBlockRows(); },
      [](TPatternEditorModel& E) { E.MixBlockFields(); },
  };
  for (const auto& C : Clipboards)
    for (const auto& Run : Operations) {
      // The cells that do exist hold note 50, so a paste that used them anyway would show at row
      // 0.
      SetClipboard(C.Width, C.Height, std::vector<TEnginePatternNote>(C.Cells, BlocksCell(50)));
      Run(*Model);
      // Unlike the block operations without a block, these check first and push afterwards, so a
      // useless clipboard leaves no entry behind.
      EXPECT_EQ(UndoCount(), 0) << C.Name;
      EXPECT_EQ(At(0, 0, 0).Note, 0) << C.Name;
      EXPECT_EQ(Model->CursorRow, 0) << C.Name;
      EXPECT_FALSE(Track().Modified) << C.Name;
    }
}

} // namespace

} // namespace PatternEditorBlocksTest
