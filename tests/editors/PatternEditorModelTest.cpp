// The pattern editor's model on a real song: the continuous view's row mapping
// across the order list (markers passed over, 255 ending the walk), block and
// cursor-column normalisation, track views, scheme widths, the note conversion
// per song type, automation values and the reset after a song replacement.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "editors/PatternEditorTestSupport.h"
#include "editors/pattern/CustomPatternEditor.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/CoreTestSupport.h"
#include "song/EngineEffects.h"

namespace PatternEditorModelTest {

namespace {

class PatternEditorModel : public PatternEditorTestSupport::TOrderListSongFixture {
protected:
  void SetUp() override {
    TOrderListSongFixture::SetUp();
    SetContinuous(true);
    Place(3, 3, 0);
  }
  void MarkRows(int32_t Start, int32_t End) {
    Editor->BlockMarked = true;
    Editor->BlockStartRow = Start;
    Editor->BlockEndRow = End;
  }
  static TEnginePatternNote NoteCell(uint8_t Note, uint8_t Instrument) {
    TEnginePatternNote Cell;
    Cell.Note = Note;
    Cell.Instrument = Instrument;
    return Cell;
  }
};

TEST_F(PatternEditorModel, MoveToRowCrossesPatternsAlongTheOrderList) {
  struct TCase {
    bool Continuous;
    int32_t Row;
    bool Moved;
    int32_t Order, Pattern, CursorRow;
    int32_t BlockShift; // added to both block rows
  };
  const TCase Cases[] = {
      {true, 5, false, 3, 3, 5, 0},
      {true, -1, true, 2, 2, 63, 64},   // last row of the 64-row pattern before
      {true, -64, true, 2, 2, 0, 64},
      {true, -65, true, 0, 1, 31, 96},  // over the 254 at position 1
      {true, -96, true, 0, 1, 0, 96},
      {true, -97, false, 3, 3, 0, 0},   // above the first order position
      {true, 16, true, 5, 4, 0, -16},   // over the 250 at position 4
      {true, 63, true, 5, 4, 47, -16},
      {true, 64, false, 3, 3, 0, 0},    // the 255 at position 6 ends the walk
      {false, -1, false, 3, 3, 0, 0},
      {false, 16, false, 3, 3, 0, 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << "continuous " << C.Continuous << ", row " << C.Row);
    SetContinuous(C.Continuous);
    Place(3, 3, 0);
    MarkRows(2, 5);
    EXPECT_EQ(Editor->MoveToRow(C.Row), C.Moved);
    EXPECT_EQ(Globals::CurrentOrder, C.Order);
    EXPECT_EQ(Editor->CursorPattern, C.Pattern);
    EXPECT_EQ(Editor->CursorRow, C.CursorRow);
    EXPECT_EQ(Editor->BlockStartRow, 2 + C.BlockShift);
    EXPECT_EQ(Editor->BlockEndRow, 5 + C.BlockShift);
  }
}

TEST_F(PatternEditorModel, MoveToRowLeavesAnUnmarkedBlockAndANamelessPatternAlone) {
  Editor->BlockStartRow = 1;
  EXPECT_TRUE(Editor->MoveToRow(-1));
  EXPECT_EQ(Editor->BlockStartRow, 1);
  // A pattern number no order list can name takes the row as it comes.
  Editor->CursorPattern = 255;
  EXPECT_FALSE(Editor->MoveToRow(-7));
  EXPECT_EQ(Editor->CursorRow, -7);
}

TEST_F(PatternEditorModel, ClampRowAndRowCountFollowTheWalk) {
  struct TCase {
    bool Continuous;
    int32_t Order, Pattern, Row, Expected;
  };
  const TCase Cases[] = {
      {true, 3, 3, 10, 10},   {true, 3, 3, -3, -3},   {true, 3, 3, -96, -96}, {true, 3, 3, -97, 0},
      {true, 3, 3, 20, 20},   {true, 3, 3, 63, 63},   {true, 3, 3, 64, 15},
      {true, 5, 4, 48 + 5, 47}, // 255 straight after the cursor pattern
      {false, 3, 3, -3, 0},   {false, 3, 3, 20, 15},
      {true, 2, 3, -1, 0}, // the order position does not hold the cursor pattern: no anchor
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << "continuous " << C.Continuous << ", pattern " << C.Pattern << ", row "
                                    << C.Row);
    SetContinuous(C.Continuous);
    Place(C.Order, C.Pattern, 0);
    EXPECT_EQ(Editor->ClampRow(C.Row), C.Expected);
  }

  Place(3, 3, 0);
  EXPECT_EQ(Editor->RowCount(false), 16);
  EXPECT_EQ(Editor->RowCount(true), 16 + 48);
  Place(0, 1, 0);
  EXPECT_EQ(Editor->RowCount(true), 32 + 64 + 16 + 48);
  SetContinuous(false);
  EXPECT_EQ(Editor->RowCount(true), 32);
  Editor->CursorPattern = 240;
  EXPECT_EQ(Editor->RowCount(true), 0);
  EXPECT_EQ(Editor->ClampRow(12), 0);
}

TEST_F(PatternEditorModel, CellsAreReadAndWrittenThroughTheContinuousRows) {
  const TEnginePatternNote Above = NoteCell(49, 7);
  Track().GetPattern(2)->SetNote(63, 1, Above);

  TEnginePatternNote Cell = NoteCell(1, 1);
  EXPECT_TRUE(Editor->GetCell(-1, 1, Cell));
  EXPECT_EQ(Cell, Above);

  const TEnginePatternNote Below = NoteCell(61, 3);
  EXPECT_TRUE(Editor->SetCell(16 + 2, 0, Below));
  EXPECT_EQ(Track().GetPattern(4)->GetNote(2, 0), Below);
  EXPECT_TRUE(Editor->SetCell(3, 2, Below));
  EXPECT_EQ(Track().GetPattern(3)->GetNote(3, 2), Below);

  // Beyond the pattern's channels: the empty cell (panning and filter 255).
  EXPECT_TRUE(Editor->GetCell(0, PatternEditorTestSupport::SongChannels + 3, Cell));
  EXPECT_EQ(Cell, TEnginePatternNote());
  EXPECT_EQ(Cell.Panning, 255);

  // Rows the walk does not reach: false, the cell empty, nothing written.
  Cell = Above;
  EXPECT_FALSE(Editor->GetCell(-97, 1, Cell));
  EXPECT_EQ(Cell, TEnginePatternNote());
  EXPECT_FALSE(Editor->SetCell(64, 0, Below));
  SetContinuous(false);
  EXPECT_FALSE(Editor->GetCell(-1, 1, Cell));
  EXPECT_FALSE(Editor->SetCell(16 + 2, 1, Below));
  EXPECT_EQ(Track().GetPattern(4)->GetNote(2, 1), TEnginePatternNote());
  EXPECT_EQ(Globals::CurrentOrder, 3); // reading and writing never move the cursor
  EXPECT_EQ(Editor->CursorPattern, 3);
}

TEST_F(PatternEditorModel, PlaybackTracingAnchorsAtThePlayingOrder) {
  // Cursor on pattern 4 while the edit order says 3: no anchor of its own.
  Place(3, 4, 0);
  EXPECT_EQ(Editor->AnchorOrder(), -1);
  Track().Playing = true;
  Globals::MixerSnapshot.Playing = 1;
  Globals::MixerSnapshot.Order = 5;
  EXPECT_EQ(Editor->AnchorOrder(), -1); // playing, but nothing follows it
  Editor->PlaybackTracing = true;
  EXPECT_EQ(Editor->AnchorOrder(), 5);
  EXPECT_TRUE(Editor->SongPlaying());
  EXPECT_EQ(Editor->ClampRow(-1), -1);
  Globals::MixerSnapshot.Order = 4; // a marker
  EXPECT_EQ(Editor->AnchorOrder(), -1);
  Editor->PlaybackTracing = false;
  Editor->MIDIRecordingActive = true;
  Globals::MixerSnapshot.Order = 0;
  EXPECT_EQ(Editor->AnchorOrder(), 0);
  Track().Playing = false; // both flags are needed
  EXPECT_FALSE(Editor->SongPlaying());
  EXPECT_EQ(Editor->AnchorOrder(), -1);
}

TEST_F(PatternEditorModel, RowDistanceCountsRowsBetweenOrderPositions) {
  struct TCase {
    bool Continuous;
    int32_t Order, Row, Expected;
  };
  // The cursor stands on row 10 of pattern 2 (64 rows) at position 2.
  const TCase Cases[] = {
      {true, 2, 40, 30},
      {true, 3, 0, 54},            // row 0 of the next pattern
      {true, 5, 3, 54 + 16 + 3},   // over the 250 at position 4
      {true, 4, 9, 54 + 16},       // the marker position itself: rows up to it
      {true, 9, 0, 54 + 16 + 48},  // the walk ends at the 255 first
      {true, 0, 31, -11},          // last row of the previous pattern, over the 254
      {true, 0, 0, -10 - 32},
      {false, 3, 0, -10},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << "continuous " << C.Continuous << ", order " << C.Order << ", row " << C.Row);
    SetContinuous(C.Continuous);
    Place(2, 2, 10);
    EXPECT_EQ(Editor->RowDistance(C.Order, C.Row), C.Expected);
  }
}

TEST_F(PatternEditorModel, GotoOrderRowCarriesTheBlockAcrossPatterns) {
  Place(3, 3, 4);
  MarkRows(1, 2);
  Editor->ViewTopRow = -7;
  Editor->GotoOrderRow(2, 60);
  EXPECT_EQ(Globals::CurrentOrder, 2);
  EXPECT_EQ(Editor->CursorPattern, 2);
  EXPECT_EQ(Editor->CursorRow, 60);
  EXPECT_EQ(Editor->BlockStartRow, 65); // the block stays on its cells
  EXPECT_EQ(Editor->BlockEndRow, 66);
  EXPECT_EQ(Editor->ViewTopRow, -7);

  SetContinuous(false);
  Editor->GotoOrderRow(5, 7);
  EXPECT_EQ(Globals::CurrentOrder, 5);
  EXPECT_EQ(Editor->CursorPattern, 4);
  EXPECT_EQ(Editor->CursorRow, 7);
  EXPECT_EQ(Editor->BlockStartRow, 65);
}

TEST_F(PatternEditorModel, NormalizeBlockLimitsAndOrdersTheCorners) {
  struct TCase {
    bool Continuous;
    int32_t StartChannel, EndChannel, StartRow, EndRow;
    int32_t ExpStartChannel, ExpEndChannel, ExpStartRow, ExpEndRow;
  };
  const TCase Cases[] = {
      {false, 1, 3, 2, 5, 1, 3, 2, 5},
      {false, 12, 1, 20, -3, 1, 7, 0, 15}, // end channel beyond the count: the last channel
      {false, -4, -1, 9, 4, 0, 0, 4, 9},
      {true, 2, 1, 200, -3, 1, 2, -3, 15}, // rows above stay, rows past the walk are limited
      {true, 2, 1, -500, 40, 1, 2, 0, 40},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << "continuous " << C.Continuous << ", channels " << C.StartChannel << ".."
                                    << C.EndChannel << ", rows " << C.StartRow << ".." << C.EndRow);
    SetContinuous(C.Continuous);
    Place(3, 3, 0);
    Editor->BlockMarked = true;
    Editor->BlockStartChannel = C.StartChannel;
    Editor->BlockEndChannel = C.EndChannel;
    Editor->BlockStartRow = C.StartRow;
    Editor->BlockEndRow = C.EndRow;
    Editor->NormalizeBlock();
    EXPECT_EQ(Editor->BlockStartChannel, C.ExpStartChannel);
    EXPECT_EQ(Editor->BlockEndChannel, C.ExpEndChannel);
    EXPECT_EQ(Editor->BlockStartRow, C.ExpStartRow);
    EXPECT_EQ(Editor->BlockEndRow, C.ExpEndRow);
  }

  // Nothing happens without a marked block.
  Editor->BlockMarked = false;
  Editor->BlockStartChannel = 40;
  Editor->NormalizeBlock();
  EXPECT_EQ(Editor->BlockStartChannel, 40);
}

TEST_F(PatternEditorModel, ShiftMarkingAndInBlockTakeCornersInEitherOrder) {
  Editor->CursorChannel = 4;
  Editor->CursorRow = 9;
  Editor->BeginShiftMark();
  EXPECT_TRUE(Editor->ShiftMarkActive);
  Editor->CursorChannel = 2;
  Editor->CursorRow = 3;
  Editor->UpdateShiftMark();
  EXPECT_TRUE(Editor->BlockMarked);
  EXPECT_EQ(Editor->BlockStartChannel, 4); // unordered until normalised
  EXPECT_EQ(Editor->BlockStartRow, 9);
  EXPECT_EQ(Editor->BlockEndChannel, 2);
  EXPECT_EQ(Editor->BlockEndRow, 3);
  Editor->EndShiftMark();
  EXPECT_FALSE(Editor->ShiftMarkActive);

  const struct {
    int32_t Channel, Row;
    bool Inside;
  } Cases[] = {{2, 3, true}, {4, 9, true}, {3, 6, true}, {1, 5, false}, {5, 5, false}, {3, 2, false}, {3, 10, false}};
  for (const auto& C : Cases) EXPECT_EQ(Editor->InBlock(C.Channel, C.Row), C.Inside) << C.Channel << "," << C.Row;
  Editor->Unmark();
  EXPECT_FALSE(Editor->InBlock(3, 6));
}

TEST_F(PatternEditorModel, CompactTrackViewsMovesEachGapOnePlacePerPass) {
  Track().SetChannelCount(4);
  auto Used = [&] {
    std::vector<int32_t> Channels;
    for (size_t I = 0; I < 5; ++I) {
      const TPatternEditorTrackView& View = Editor->TrackViews[I];
      Channels.push_back(View.Scheme ? View.Channel : -1); // -1: an empty entry
    }
    return Channels;
  };
  Editor->TrackViews[0] = {1, 6};
  Editor->TrackViews[3] = {3, 2};
  Editor->TrackViews[4] = {2, 9}; // beyond the channel count: not part of the table
  Editor->CompactTrackViews();
  EXPECT_EQ(Used(), (std::vector<int32_t>{6, -1, 2, -1, 9}));
  Editor->CompactTrackViews();
  EXPECT_EQ(Used(), (std::vector<int32_t>{6, 2, -1, -1, 9}));
  EXPECT_EQ(Editor->TrackViews[1].Scheme, 3);
}

TEST_F(PatternEditorModel, TrackViewsFollowTheCursorChannel) {
  struct TCase {
    bool Tracking;
    int32_t Cursor;
    int32_t First, Second;
  };
  const TCase Cases[] = {
      {true, 7, 4, 7}, // above the highest: the highest moves onto the cursor
      {true, 3, 3, 6}, // otherwise the lowest does
      {true, 0, 0, 3},
      {true, 5, 2, 5}, // shown already
      {false, 7, 2, 5},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << "tracking " << C.Tracking << ", cursor " << C.Cursor);
    Editor->TrackViews.fill({});
    Editor->TrackViews[0] = {1, 2};
    Editor->TrackViews[1] = {3, 5};
    Editor->ViewChannelTracking = C.Tracking;
    Editor->CursorChannel = C.Cursor;
    Editor->TrackViewsFollowCursor();
    EXPECT_EQ(Editor->TrackViews[0].Channel, C.First);
    EXPECT_EQ(Editor->TrackViews[1].Channel, C.Second);
  }
}

TEST_F(PatternEditorModel, NextAndCurrentTrackViewWalkTheUsedEntries) {
  auto SetViews = [&](std::vector<int32_t> Channels) {
    Editor->TrackViews.fill({});
    for (size_t I = 0; I < Channels.size(); ++I)
      if (Channels[I] >= 0) Editor->TrackViews[I] = {2, Channels[I]};
  };
  struct TCase {
    int32_t Cursor;
    bool Forward;
    int32_t Expected;
  };
  // Entries 0..3 show channels 4, (empty), 1, 6; the empty one closes up first.
  const TCase Cases[] = {{1, true, 6}, {1, false, 4}, {6, true, 4}, {4, false, 6}, {3, true, 3}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << "cursor " << C.Cursor << ", forward " << C.Forward);
    SetViews({4, -1, 1, 6});
    Editor->CursorChannel = C.Cursor;
    Editor->NextTrackView(C.Forward);
    EXPECT_EQ(Editor->CursorChannel, C.Expected);
  }
  SetViews({4, 1});
  Editor->CursorChannel = 4;
  Editor->NextTrackView(true);
  EXPECT_EQ(Editor->CursorChannel, 1);
  Editor->NextTrackView(true); // a single other entry: back to the first
  EXPECT_EQ(Editor->CursorChannel, 4);

  SetViews({4, -1, 1, 6});
  Editor->CursorChannel = 6;
  EXPECT_EQ(Editor->CurrentTrackView(), 2); // after compacting
  Editor->CursorChannel = 3;
  EXPECT_EQ(Editor->CurrentTrackView(), 3); // the first empty entry
  SetViews({0, 1, 2, 3, 4, 5, 6, 7});
  Editor->CursorChannel = 9;
  EXPECT_EQ(Editor->CurrentTrackView(), 0); // full and not shown
}

TEST_F(PatternEditorModel, NotesAndSchemesFollowTheSongType) {
  struct TCase {
    TEngineTrackType Type;
    uint8_t Cut, Off, Fade; // what 254, 255 and 200 become
    uint8_t Scheme;         // after SongFormatChanged
  };
  const TCase Cases[] = {
      {ettMOD, 0, 0, 0, 2},         {ettS3M, 254, 254, 254, 2}, {ettIT, 254, 255, 253, 2},
      {ettOXV, 254, 255, 253, 1},   {ettXM, 255, 255, 255, 2},  {ettMTM, 255, 255, 255, 2},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(TEngineTrack::GetTrackTypeName(C.Type));
    Track().TrackType = C.Type;
    const std::pair<uint8_t, uint8_t> Notes[] = {{0, 0},      {1, 1},      {120, 120}, {254, C.Cut},
                                                 {255, C.Off}, {200, C.Fade}, {121, C.Fade}, {253, C.Fade}};
    for (const auto& [Note, Expected] : Notes) {
      TEnginePatternNote Cell = NoteCell(Note, 5);
      Editor->AdjustNoteForFormat(Cell);
      EXPECT_EQ(Cell.Note, Expected) << "note " << int(Note);
      EXPECT_EQ(Cell.Instrument, 5);
    }
    Editor->SongFormatChanged();
    EXPECT_EQ(Editor->ViewScheme, C.Scheme);
  }
}

TEST_F(PatternEditorModel, SchemeWidthsByNotationMode) {
  // Per scheme 0..6: the widths in notation modes 0, 1, 2, 3, 4.
  const int32_t Widths[7][5] = {{1, 1, 1, 1, 1},     {15, 15, 16, 18, 1}, {11, 11, 12, 14, 1}, {5, 5, 5, 5, 1},
                                {3, 3, 3, 3, 1},     {2, 2, 2, 2, 1},     {1, 1, 1, 1, 1}};
  for (int32_t Mode = 0; Mode <= 4; ++Mode) {
    Track().EffectNotation = uint8_t(Mode);
    for (int32_t Scheme = 0; Scheme <= 6; ++Scheme)
      EXPECT_EQ(Editor->SchemeWidth(uint8_t(Scheme)), Widths[Scheme][Mode]) << "scheme " << Scheme << " mode " << Mode;
  }
  Editor->Track = nullptr; // no song: mode 0
  EXPECT_EQ(Editor->SchemeWidth(1), 15);
  EXPECT_EQ(TCustomPatternEditor::SchemeFromKey(5), 5);
  EXPECT_EQ(TCustomPatternEditor::SchemeFromKey(0), 0);
  EXPECT_EQ(TCustomPatternEditor::SchemeFromKey(6), 0);
}

TEST_F(PatternEditorModel, ClampCursorColumnMovesOffHiddenColumns) {
  struct TCase {
    uint8_t Mode, Scheme;
    int32_t Column, Expected;
  };
  using namespace EngineEffects;
  const TCase Cases[] = {
      {enMODXM, 1, 12, 13}, {enS3MIT, 1, 14, 16}, {enS3MIT, 1, 15, 16}, {enS3MIT, 1, 13, 13},
      {enCompact, 1, 12, 12}, {enCompact, 1, 14, 16}, {enFull, 1, 14, 14}, {enFull, 1, 12, 12},
      {enS3MIT, 2, 8, 7},   {enS3MIT, 2, 11, 7},  {enS3MIT, 2, 12, 13}, {enS3MIT, 2, 16, 16},
      {enS3MIT, 3, 5, 4},   {enS3MIT, 3, 6, 4},   {enS3MIT, 3, 7, 7},   {enS3MIT, 3, 12, 4},
      {enFull, 3, 17, 4},   {enS3MIT, 3, 3, 3},   {enS3MIT, 4, 3, 2},   {enS3MIT, 4, 7, 7},
      {enS3MIT, 4, 17, 2},  {enS3MIT, 4, 0, 0},   {enS3MIT, 5, 6, 2},   {enS3MIT, 5, 9, 2},
  };
  for (const TCase& C : Cases) {
    Track().EffectNotation = C.Mode;
    Editor->ViewScheme = C.Scheme;
    Editor->CursorColumn = C.Column;
    Editor->ClampCursorColumn();
    EXPECT_EQ(Editor->CursorColumn, C.Expected)
        << "mode " << int(C.Mode) << " scheme " << int(C.Scheme) << " column " << C.Column;
  }
}

TEST_F(PatternEditorModel, AutomationValuesAddUpWithinAByte) {
  TEngineAutomationEnvelope* Envelope = Editor->GetAutomationEnvelope(1, 5);
  ASSERT_EQ(Envelope, &Track().GetPattern(1)->MasterVolumeAutomation);
  EXPECT_EQ(Editor->GetAutomationEnvelope(240, 0), nullptr);
  EXPECT_EQ(Editor->GetAutomationEnvelope(-1, 0), nullptr);

  Track().Modified = false;
  Editor->AddToAutomationValue(1, 0, 4, 10); // an empty envelope counts as 0
  ASSERT_EQ(Envelope->Count, 1);
  EXPECT_EQ(Envelope->Rows[0], 4);
  EXPECT_EQ(Envelope->Values[0], 10);
  EXPECT_EQ(Envelope->Kinds[0], TEngineAutomationEnvelope::aikCubic);
  EXPECT_TRUE(Track().Modified);

  Editor->AddToAutomationValue(1, 0, 4, 250);
  EXPECT_EQ(Envelope->Values[0], 255);
  Editor->AddToAutomationValue(1, 0, 4, -1000);
  EXPECT_EQ(Envelope->Values[0], 0);
  Editor->AddToAutomationValue(1, 0, 4, 100);
  Editor->AddToAutomationValue(1, 0, 2, 5); // before the first point: from 0, not from the curve
  ASSERT_EQ(Envelope->Count, 2);
  EXPECT_EQ(Envelope->Rows[0], 2);
  EXPECT_EQ(Envelope->Values[0], 5);

  Editor->AddToAutomationValue(240, 0, 2, 5); // no such envelope: nothing
  Editor->Track = nullptr;
  EXPECT_EQ(Editor->GetAutomationEnvelope(1, 0), nullptr);
}

TEST_F(PatternEditorModel, RecordSlotsResetPerChannelAndOnSongReplacement) {
  Track().SetChannelCount(4);
  for (TPatternEditorRecordSlot& Slot : Editor->RecordSlots) Slot = {false, 3, 2, 60};
  Editor->RecordSlots[6].Multichannel = true; // beyond the channel count
  EXPECT_FALSE(Editor->MultiChannelActive());
  Editor->RecordSlots[2].Multichannel = true;
  EXPECT_TRUE(Editor->MultiChannelActive());

  Editor->ResetRecordedNotes();
  EXPECT_EQ(Editor->RecordSlots[3].RecordRow, -1);
  EXPECT_EQ(Editor->RecordSlots[3].RecordPattern, -1);
  EXPECT_EQ(Editor->RecordSlots[3].RecordNote, -1);
  EXPECT_TRUE(Editor->RecordSlots[2].Multichannel);
  EXPECT_EQ(Editor->RecordSlots[4].RecordNote, 60);

  Editor->PitchBendBase[7] = 300;
  Editor->PushUndo();
  Editor->PushUndo();
  ASSERT_EQ(Editor->UndoList->Count, 2);
  Editor->SongReplaced(); // the entries name patterns of the old song (their copies are freed)
  EXPECT_EQ(Editor->UndoList->Count, 0);
  for (const TPatternEditorRecordSlot& Slot : Editor->RecordSlots) {
    EXPECT_FALSE(Slot.Multichannel);
    EXPECT_EQ(Slot.RecordRow, -1);
    EXPECT_EQ(Slot.RecordNote, -1);
  }
  EXPECT_EQ(Editor->PitchBendBase[7], 0);
}

TEST_F(PatternEditorModel, EnsureRowsGivesAnEmptyPattern64Rows) {
  TEnginePattern* Pattern = Track().GetPattern(9);
  ASSERT_EQ(Pattern->Rows, 0);
  TCustomPatternEditor::EnsureRows(Pattern);
  EXPECT_EQ(Pattern->Rows, 64);
  EXPECT_EQ(Pattern->Channels, PatternEditorTestSupport::SongChannels);
  TCustomPatternEditor::EnsureRows(Track().GetPattern(3)); // rows already: kept
  EXPECT_EQ(Track().GetPattern(3)->Rows, 16);
  TCustomPatternEditor::EnsureRows(nullptr);
}

} // namespace

} // namespace PatternEditorModelTest
