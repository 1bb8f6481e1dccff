// The pattern editor's model on a real song, without a widget: the continuous view's
// row mapping across the order list (markers passed over, 255 ending the walk), block
// and cursor-column normalisation, track views, scheme widths, the note conversion
// per song type, automation values and the reset after a song replacement.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "editors/PatternEditorTestSupport.h"
#include "editors/pattern/CustomPatternEditor.h"
#include "editors/pattern/PatternEditorModel.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/CoreTestSupport.h"
#include "song/EngineEffects.h"

namespace PatternEditorModelTest {

namespace {

class PatternEditorModel : public PatternEditorTestSupport::TOrderListSongFixture {
protected:
  void SetUp() override {
    TOrderListSongFixture::SetUp();
    Host.Song = &Track();
    Model = std::make_unique<TPatternEditorModel>(&Track(), Host);
    SetContinuous(true);
    Place(3, 3, 0);
  }
  TPatternEditorModel& PlacedModel() override { return *Model; }
  void SetContinuous(bool On) override { Host.Continuous = On; }
  void SetEditOrder(int32_t Order) override { Host.Order = Order; }
  void MarkRows(int32_t Start, int32_t End) {
    Model->BlockMarked = true;
    Model->BlockStartRow = Start;
    Model->BlockEndRow = End;
  }
  static TEnginePatternNote NoteCell(uint8_t Note, uint8_t Instrument) {
    TEnginePatternNote Cell;
    Cell.Note = Note;
    Cell.Instrument = Instrument;
    return Cell;
  }

  PatternEditorTestSupport::TFakePatternEditorHost Host;
  std::unique_ptr<TPatternEditorModel> Model;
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
    EXPECT_EQ(Model->MoveToRow(C.Row), C.Moved);
    EXPECT_EQ(Host.Order, C.Order);
    EXPECT_EQ(Model->CursorPattern, C.Pattern);
    EXPECT_EQ(Model->CursorRow, C.CursorRow);
    EXPECT_EQ(Model->BlockStartRow, 2 + C.BlockShift);
    EXPECT_EQ(Model->BlockEndRow, 5 + C.BlockShift);
  }
}

TEST_F(PatternEditorModel, MoveToRowLeavesAnUnmarkedBlockAndANamelessPatternAlone) {
  Model->BlockStartRow = 1;
  EXPECT_TRUE(Model->MoveToRow(-1));
  EXPECT_EQ(Model->BlockStartRow, 1);
  // A pattern number no order list can name takes the row as it comes.
  Model->CursorPattern = 255;
  EXPECT_FALSE(Model->MoveToRow(-7));
  EXPECT_EQ(Model->CursorRow, -7);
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
    EXPECT_EQ(Model->ClampRow(C.Row), C.Expected);
  }

  Place(3, 3, 0);
  EXPECT_EQ(Model->RowCount(false), 16);
  EXPECT_EQ(Model->RowCount(true), 16 + 48);
  Place(0, 1, 0);
  EXPECT_EQ(Model->RowCount(true), 32 + 64 + 16 + 48);
  SetContinuous(false);
  EXPECT_EQ(Model->RowCount(true), 32);
  Model->CursorPattern = 240;
  EXPECT_EQ(Model->RowCount(true), 0);
  EXPECT_EQ(Model->ClampRow(12), 0);
}

TEST_F(PatternEditorModel, CellsAreReadAndWrittenThroughTheContinuousRows) {
  const TEnginePatternNote Above = NoteCell(49, 7);
  Track().GetPattern(2)->SetNote(63, 1, Above);

  TEnginePatternNote Cell = NoteCell(1, 1);
  EXPECT_TRUE(Model->GetCell(-1, 1, Cell));
  EXPECT_EQ(Cell, Above);

  const TEnginePatternNote Below = NoteCell(61, 3);
  EXPECT_TRUE(Model->SetCell(16 + 2, 0, Below));
  EXPECT_EQ(Track().GetPattern(4)->GetNote(2, 0), Below);
  EXPECT_TRUE(Model->SetCell(3, 2, Below));
  EXPECT_EQ(Track().GetPattern(3)->GetNote(3, 2), Below);

  // Beyond the pattern's channels: the empty cell (panning and filter 255).
  EXPECT_TRUE(Model->GetCell(0, PatternEditorTestSupport::SongChannels + 3, Cell));
  EXPECT_EQ(Cell, TEnginePatternNote());
  EXPECT_EQ(Cell.Panning, 255);

  // Rows the walk does not reach: false, the cell empty, nothing written.
  Cell = Above;
  EXPECT_FALSE(Model->GetCell(-97, 1, Cell));
  EXPECT_EQ(Cell, TEnginePatternNote());
  EXPECT_FALSE(Model->SetCell(64, 0, Below));
  SetContinuous(false);
  EXPECT_FALSE(Model->GetCell(-1, 1, Cell));
  EXPECT_FALSE(Model->SetCell(16 + 2, 1, Below));
  EXPECT_EQ(Track().GetPattern(4)->GetNote(2, 1), TEnginePatternNote());
  EXPECT_EQ(Host.Order, 3); // reading and writing never move the cursor
  EXPECT_EQ(Model->CursorPattern, 3);
}

TEST_F(PatternEditorModel, PlaybackTracingAnchorsAtThePlayingOrder) {
  // Cursor on pattern 4 while the edit order says 3: no anchor of its own.
  Place(3, 4, 0);
  EXPECT_EQ(Model->AnchorOrder(), -1);
  Track().Playing = true;
  Host.Playing = 1;
  Host.Heard = 5;
  EXPECT_EQ(Model->AnchorOrder(), -1); // playing, but nothing follows it
  Model->PlaybackTracing = true;
  EXPECT_EQ(Model->AnchorOrder(), 5);
  EXPECT_TRUE(Model->SongPlaying());
  EXPECT_EQ(Model->ClampRow(-1), -1);
  Host.Heard = 4; // a marker
  EXPECT_EQ(Model->AnchorOrder(), -1);
  Model->PlaybackTracing = false;
  Model->MIDIRecordingActive = true;
  Host.Heard = 0;
  EXPECT_EQ(Model->AnchorOrder(), 0);
  Track().Playing = false; // both flags are needed
  EXPECT_FALSE(Model->SongPlaying());
  EXPECT_EQ(Model->AnchorOrder(), -1);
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
    EXPECT_EQ(Model->RowDistance(C.Order, C.Row), C.Expected);
  }
}

TEST_F(PatternEditorModel, GotoOrderRowCarriesTheBlockAcrossPatterns) {
  Place(3, 3, 4);
  MarkRows(1, 2);
  Model->ViewTopRow = -7;
  Model->GotoOrderRow(2, 60);
  EXPECT_EQ(Host.Order, 2);
  EXPECT_EQ(Model->CursorPattern, 2);
  EXPECT_EQ(Model->CursorRow, 60);
  EXPECT_EQ(Model->BlockStartRow, 65); // the block stays on its cells
  EXPECT_EQ(Model->BlockEndRow, 66);
  EXPECT_EQ(Model->ViewTopRow, -7);

  SetContinuous(false);
  Model->GotoOrderRow(5, 7);
  EXPECT_EQ(Host.Order, 5);
  EXPECT_EQ(Model->CursorPattern, 4);
  EXPECT_EQ(Model->CursorRow, 7);
  EXPECT_EQ(Model->BlockStartRow, 65);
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
      {false, 1, 8, 3, 16, 1, 7, 3, 15}, // ending exactly at the channel and row counts
      {true, 2, 1, 200, -3, 1, 2, -3, 15}, // rows above stay, rows past the walk are limited
      {true, 2, 1, -500, 40, 1, 2, 0, 40},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << "continuous " << C.Continuous << ", channels " << C.StartChannel << ".."
                                    << C.EndChannel << ", rows " << C.StartRow << ".." << C.EndRow);
    SetContinuous(C.Continuous);
    Place(3, 3, 0);
    Model->BlockMarked = true;
    Model->BlockStartChannel = C.StartChannel;
    Model->BlockEndChannel = C.EndChannel;
    Model->BlockStartRow = C.StartRow;
    Model->BlockEndRow = C.EndRow;
    Model->NormalizeBlock();
    EXPECT_EQ(Model->BlockStartChannel, C.ExpStartChannel);
    EXPECT_EQ(Model->BlockEndChannel, C.ExpEndChannel);
    EXPECT_EQ(Model->BlockStartRow, C.ExpStartRow);
    EXPECT_EQ(Model->BlockEndRow, C.ExpEndRow);
  }

  // Nothing happens without a marked block.
  Model->BlockMarked = false;
  Model->BlockStartChannel = 40;
  Model->NormalizeBlock();
  EXPECT_EQ(Model->BlockStartChannel, 40);
}

TEST_F(PatternEditorModel, ShiftMarkingAndInBlockTakeCornersInEitherOrder) {
  Model->CursorChannel = 4;
  Model->CursorRow = 9;
  Model->BeginShiftMark();
  EXPECT_TRUE(Model->ShiftMarkActive);
  Model->CursorChannel = 2;
  Model->CursorRow = 3;
  Model->UpdateShiftMark();
  EXPECT_TRUE(Model->BlockMarked);
  EXPECT_EQ(Model->BlockStartChannel, 4); // unordered until normalised
  EXPECT_EQ(Model->BlockStartRow, 9);
  EXPECT_EQ(Model->BlockEndChannel, 2);
  EXPECT_EQ(Model->BlockEndRow, 3);
  Model->EndShiftMark();
  EXPECT_FALSE(Model->ShiftMarkActive);

  const struct {
    int32_t Channel, Row;
    bool Inside;
  } Cases[] = {{2, 3, true}, {4, 9, true}, {3, 6, true}, {1, 5, false}, {5, 5, false}, {3, 2, false}, {3, 10, false}};
  for (const auto& C : Cases) EXPECT_EQ(Model->InBlock(C.Channel, C.Row), C.Inside) << C.Channel << "," << C.Row;
  Model->Unmark();
  EXPECT_FALSE(Model->InBlock(3, 6));
}

TEST_F(PatternEditorModel, CompactTrackViewsMovesEachGapOnePlacePerPass) {
  Track().SetChannelCount(4);
  auto Used = [&] {
    std::vector<int32_t> Channels;
    for (size_t I = 0; I < 5; ++I) {
      const TPatternEditorTrackView& View = Model->TrackViews[I];
      Channels.push_back(View.Scheme ? View.Channel : -1); // -1: an empty entry
    }
    return Channels;
  };
  Model->TrackViews[0] = {1, 6};
  Model->TrackViews[3] = {3, 2};
  Model->TrackViews[4] = {2, 9}; // beyond the channel count: not part of the table
  Model->CompactTrackViews();
  EXPECT_EQ(Used(), (std::vector<int32_t>{6, -1, 2, -1, 9}));
  Model->CompactTrackViews();
  EXPECT_EQ(Used(), (std::vector<int32_t>{6, 2, -1, -1, 9}));
  EXPECT_EQ(Model->TrackViews[1].Scheme, 3);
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
    Model->TrackViews.fill({});
    Model->TrackViews[0] = {1, 2};
    Model->TrackViews[1] = {3, 5};
    Model->ViewChannelTracking = C.Tracking;
    Model->CursorChannel = C.Cursor;
    Model->TrackViewsFollowCursor();
    EXPECT_EQ(Model->TrackViews[0].Channel, C.First);
    EXPECT_EQ(Model->TrackViews[1].Channel, C.Second);
  }
}

TEST_F(PatternEditorModel, NextAndCurrentTrackViewWalkTheUsedEntries) {
  auto SetViews = [&](std::vector<int32_t> Channels) {
    Model->TrackViews.fill({});
    for (size_t I = 0; I < Channels.size(); ++I)
      if (Channels[I] >= 0) Model->TrackViews[I] = {2, Channels[I]};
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
    Model->CursorChannel = C.Cursor;
    Model->NextTrackView(C.Forward);
    EXPECT_EQ(Model->CursorChannel, C.Expected);
  }
  SetViews({4, 1});
  Model->CursorChannel = 4;
  Model->NextTrackView(true);
  EXPECT_EQ(Model->CursorChannel, 1);
  Model->NextTrackView(true); // a single other entry: back to the first
  EXPECT_EQ(Model->CursorChannel, 4);

  SetViews({4, -1, 1, 6});
  Model->CursorChannel = 6;
  EXPECT_EQ(Model->CurrentTrackView(), 2); // after compacting
  Model->CursorChannel = 3;
  EXPECT_EQ(Model->CurrentTrackView(), 3); // the first empty entry
  SetViews({0, 1, 2, 3, 4, 5, 6, 7});
  Model->CursorChannel = 9;
  EXPECT_EQ(Model->CurrentTrackView(), 0); // full and not shown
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
      Model->AdjustNoteForFormat(Cell);
      EXPECT_EQ(Cell.Note, Expected) << "note " << int(Note);
      EXPECT_EQ(Cell.Instrument, 5);
    }
    Model->SongFormatChanged();
    EXPECT_EQ(Model->ViewScheme, C.Scheme);
  }
}

TEST_F(PatternEditorModel, SchemeWidthsByNotationMode) {
  // Per scheme 0..6: the widths in notation modes 0, 1, 2, 3, 4.
  const int32_t Widths[7][5] = {{1, 1, 1, 1, 1},     {15, 15, 16, 18, 1}, {11, 11, 12, 14, 1}, {5, 5, 5, 5, 1},
                                {3, 3, 3, 3, 1},     {2, 2, 2, 2, 1},     {1, 1, 1, 1, 1}};
  for (int32_t Mode = 0; Mode <= 4; ++Mode) {
    Track().EffectNotation = uint8_t(Mode);
    for (int32_t Scheme = 0; Scheme <= 6; ++Scheme)
      EXPECT_EQ(Model->SchemeWidth(uint8_t(Scheme)), Widths[Scheme][Mode]) << "scheme " << Scheme << " mode " << Mode;
  }
  Model->Track = nullptr; // no song: mode 0
  EXPECT_EQ(Model->SchemeWidth(1), 15);
  EXPECT_EQ(TPatternEditorModel::SchemeFromKey(5), 5);
  EXPECT_EQ(TPatternEditorModel::SchemeFromKey(0), 0);
  EXPECT_EQ(TPatternEditorModel::SchemeFromKey(6), 0);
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
    Model->ViewScheme = C.Scheme;
    Model->CursorColumn = C.Column;
    Model->ClampCursorColumn();
    EXPECT_EQ(Model->CursorColumn, C.Expected)
        << "mode " << int(C.Mode) << " scheme " << int(C.Scheme) << " column " << C.Column;
  }
}

TEST_F(PatternEditorModel, AutomationValuesAddUpWithinAByte) {
  TEngineAutomationEnvelope* Envelope = Model->GetAutomationEnvelope(1, 5);
  ASSERT_EQ(Envelope, &Track().GetPattern(1)->MasterVolumeAutomation);
  EXPECT_EQ(Model->GetAutomationEnvelope(240, 0), nullptr);
  EXPECT_EQ(Model->GetAutomationEnvelope(-1, 0), nullptr);

  Track().Modified = false;
  Model->AddToAutomationValue(1, 0, 4, 10); // an empty envelope counts as 0
  ASSERT_EQ(Envelope->Count, 1);
  EXPECT_EQ(Envelope->Rows[0], 4);
  EXPECT_EQ(Envelope->Values[0], 10);
  EXPECT_EQ(Envelope->Kinds[0], TEngineAutomationEnvelope::aikCubic);
  EXPECT_TRUE(Track().Modified);

  Model->AddToAutomationValue(1, 0, 4, 250);
  EXPECT_EQ(Envelope->Values[0], 255);
  Model->AddToAutomationValue(1, 0, 4, -1000);
  EXPECT_EQ(Envelope->Values[0], 0);
  Model->AddToAutomationValue(1, 0, 4, 100);
  Model->AddToAutomationValue(1, 0, 2, 5); // before the first point: from 0, not from the curve
  ASSERT_EQ(Envelope->Count, 2);
  EXPECT_EQ(Envelope->Rows[0], 2);
  EXPECT_EQ(Envelope->Values[0], 5);

  Model->AddToAutomationValue(240, 0, 2, 5); // no such envelope: nothing
  Model->Track = nullptr;
  EXPECT_EQ(Model->GetAutomationEnvelope(1, 0), nullptr);
}

TEST_F(PatternEditorModel, RecordSlotsResetPerChannelAndOnSongReplacement) {
  Track().SetChannelCount(4);
  for (TPatternEditorRecordSlot& Slot : Model->RecordSlots) Slot = {false, 3, 2, 60};
  Model->RecordSlots[6].Multichannel = true; // beyond the channel count
  EXPECT_FALSE(Model->MultiChannelActive());
  Model->RecordSlots[2].Multichannel = true;
  EXPECT_TRUE(Model->MultiChannelActive());

  Model->ResetRecordedNotes();
  EXPECT_EQ(Model->RecordSlots[3].RecordRow, -1);
  EXPECT_EQ(Model->RecordSlots[3].RecordPattern, -1);
  EXPECT_EQ(Model->RecordSlots[3].RecordNote, -1);
  EXPECT_TRUE(Model->RecordSlots[2].Multichannel);
  EXPECT_EQ(Model->RecordSlots[4].RecordNote, 60);

  Model->PitchBendBase[7] = 300;
  Model->PushUndo();
  Model->PushUndo();
  ASSERT_EQ(Model->UndoList.Count(), 2);
  Model->SongReplaced(); // the entries name patterns of the old song (their copies are freed)
  EXPECT_EQ(Model->UndoList.Count(), 0);
  for (const TPatternEditorRecordSlot& Slot : Model->RecordSlots) {
    EXPECT_FALSE(Slot.Multichannel);
    EXPECT_EQ(Slot.RecordRow, -1);
    EXPECT_EQ(Slot.RecordNote, -1);
  }
  EXPECT_EQ(Model->PitchBendBase[7], 0);
}

TEST_F(PatternEditorModel, EnsureRowsGivesAnEmptyPattern64Rows) {
  TEnginePattern* Pattern = Track().GetPattern(9);
  ASSERT_EQ(Pattern->Rows, 0);
  Model->EnsureRows(Pattern);
  EXPECT_EQ(Pattern->Rows, 64);
  EXPECT_EQ(Pattern->Channels, PatternEditorTestSupport::SongChannels);
  Model->EnsureRows(Track().GetPattern(3)); // rows already: kept
  EXPECT_EQ(Track().GetPattern(3)->Rows, 16);
  Model->EnsureRows(nullptr);
}

} // namespace

} // namespace PatternEditorModelTest
