// Tests of pattern cells, the pattern grid (resizing, copying, clearing, emptiness) and order lists.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "song/EnginePattern.h"
#include "song/EnginePatternOrder.h"

namespace EnginePatternTest {

namespace {

// A cell that differs from the empty cell in every field.
TEnginePatternNote MarkedCell(int32_t Row, int32_t Channel) {
  TEnginePatternNote N;
  N.Note = static_cast<uint8_t>(1 + Row % 120);
  N.Instrument = static_cast<uint8_t>(1 + Channel);
  N.VolumeCommand = 1;
  N.Volume = static_cast<uint8_t>(Row);
  N.Panning = static_cast<uint8_t>(Channel);
  N.Filter = 7;
  N.Effect = static_cast<uint16_t>(1 + Channel);
  N.Parameter = static_cast<uint16_t>(Row * 256 + Channel);
  return N;
}

void Fill(TEnginePattern& P) {
  for (int32_t C = 0; C < P.Channels; ++C)
    for (int32_t R = 0; R < P.Rows; ++R) P.SetNote(R, C, MarkedCell(R, C));
}

TEST(EnginePatternNote, EmptyCellIsTheTenByteSequenceOfTheFileLayout) {
  const TEnginePatternNote N;
  uint8_t Bytes[10];
  std::memcpy(Bytes, &N, sizeof Bytes);
  const uint8_t Expected[10] = {0, 0, 0, 0, 255, 255, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(Bytes, Expected, 10));
  EXPECT_TRUE(N.IsEmpty());

  // Each field sits at its place in the record.
  TEnginePatternNote M;
  M.Effect = 0x0102;
  M.Parameter = 0x0304;
  M.Filter = 9;
  std::memcpy(Bytes, &M, sizeof Bytes);
  EXPECT_EQ(Bytes[5], 9);
  EXPECT_EQ(Bytes[6] | Bytes[7] << 8, 0x0102);
  EXPECT_EQ(Bytes[8] | Bytes[9] << 8, 0x0304);

  // A single changed field makes a cell non-empty, including the 255 defaults.
  for (int32_t Field = 0; Field < 8; ++Field) {
    TEnginePatternNote X;
    switch (Field) {
      case 0: X.Note = 1; break;
      case 1: X.Instrument = 1; break;
      case 2: X.VolumeCommand = 1; break;
      case 3: X.Volume = 1; break;
      case 4: X.Panning = 0; break;
      case 5: X.Filter = 0; break;
      case 6: X.Effect = 1; break;
      default: X.Parameter = 1; break;
    }
    EXPECT_FALSE(X.IsEmpty()) << "field " << Field;
  }
}

TEST(EnginePattern, NewPatternHasNoCellsAndReadsEmptyEverywhere) {
  TEnginePattern P(7, nullptr);
  EXPECT_EQ(P.Number, 7);
  EXPECT_EQ(P.Rows, 0);
  EXPECT_FALSE(P.HasCells());
  EXPECT_TRUE(P.GetNote(0, 0).IsEmpty());
  P.SetNote(0, 0, MarkedCell(1, 1)); // ignored without cells
  EXPECT_TRUE(P.GetNote(0, 0).IsEmpty());
  EXPECT_TRUE(P.IsEmpty());
}

TEST(EnginePattern, CellsAreStoredAsAColumnPerChannelThatHoldsANote) {
  TEnginePattern P(0, nullptr);
  P.Resize(64, 4);
  EXPECT_EQ(P.GetCellCount(), 256);
  EXPECT_EQ(P.GetByteSize(), 65 * 4 * 10);
  // A present pattern nobody wrote holds no cells; empty cells do not store any.
  EXPECT_TRUE(P.HasCells());
  EXPECT_FALSE(P.HasStoredCells());
  P.SetNote(9, 1, TEnginePatternNote());
  EXPECT_FALSE(P.HasStoredCells());
  EXPECT_EQ(P.GetStoredByteSize(), 0);

  P.SetNote(5, 2, MarkedCell(5, 2));
  ASSERT_NE(P.GetColumn(2), nullptr);
  EXPECT_EQ(P.GetColumn(2)[5], MarkedCell(5, 2));
  EXPECT_TRUE(P.GetColumn(2)[4].IsEmpty());
  for (int32_t C : {0, 1, 3, -1, 4}) EXPECT_EQ(P.GetColumn(C), nullptr) << C;
  EXPECT_EQ(P.GetStoredByteSize(), 64 * 10);
  // A column for writing is made empty on demand.
  P.EditColumn(0)[63] = MarkedCell(63, 0);
  EXPECT_EQ(P.GetNote(63, 0), MarkedCell(63, 0));
  EXPECT_EQ(P.EditColumn(4), nullptr);
}

TEST(EnginePattern, OutOfGridReadsGiveTheEmptyCellAndWritesAreIgnored) {
  TEnginePattern P(0, nullptr);
  P.Resize(16, 3);
  Fill(P);
  auto Grid = [&] {
    std::vector<TEnginePatternNote> Cells;
    for (int32_t C = 0; C < 3; ++C)
      for (int32_t R = 0; R < 16; ++R) Cells.push_back(P.GetNote(R, C));
    return Cells;
  };
  const std::vector<TEnginePatternNote> Before = Grid();
  struct {
    int32_t Row, Channel;
  } const Cases[] = {{-1, 0}, {16, 0}, {0, -1}, {0, 3}, {16, 2}, {INT32_MIN, INT32_MAX}};
  for (const auto& C : Cases) {
    EXPECT_TRUE(P.GetNote(C.Row, C.Channel).IsEmpty()) << C.Row << "," << C.Channel;
    P.SetNote(C.Row, C.Channel, MarkedCell(9, 9));
  }
  // Nothing landed anywhere.
  EXPECT_EQ(Grid(), Before);
}

TEST(EnginePattern, ResizeKeepsEveryCellThatStaysInsideTheGrid) {
  struct {
    int32_t FromRows, FromChannels, ToRows, ToChannels;
  } const Cases[] = {{64, 4, 128, 8}, {128, 8, 64, 4}, {64, 4, 32, 8}, {20, 8, 100, 2}, {1, 1, 1, 256}, {64, 4, 64, 4}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.FromRows << "x" << C.FromChannels << " -> " << C.ToRows
                                    << "x" << C.ToChannels);
    TEnginePattern P(0, nullptr);
    P.Resize(C.FromRows, C.FromChannels);
    Fill(P);
    for (int32_t Ch = 0; Ch < C.FromChannels; ++Ch)
      EngineAutomationEnvelope::SetPoint(&P.ChannelAutomations[Ch].Envelopes[Ch % 5], Ch, 10, 1);
    const TEnginePatternNote* FirstColumn = P.GetColumn(0);
    P.Resize(C.ToRows, C.ToChannels);
    // A column whose rows stay the same is kept as it is, not copied.
    if (C.FromRows == C.ToRows) {
      EXPECT_EQ(P.GetColumn(0), FirstColumn);
    }
    EXPECT_EQ(P.Rows, C.ToRows);
    EXPECT_EQ(P.Channels, C.ToChannels);
    ASSERT_EQ(P.ChannelAutomations.size(), static_cast<size_t>(C.ToChannels));
    for (int32_t Ch = 0; Ch < C.ToChannels; ++Ch) {
      for (int32_t R = 0; R < C.ToRows; ++R) {
        const bool Old = R < C.FromRows && Ch < C.FromChannels;
        ASSERT_EQ(P.GetNote(R, Ch), Old ? MarkedCell(R, Ch) : TEnginePatternNote()) << R << "," << Ch;
      }
      // Old channels keep their automation, new ones start with none.
      EXPECT_EQ(P.ChannelAutomations[Ch].HasPoints(), Ch < C.FromChannels) << Ch;
    }
    // Only the channels that kept cells hold columns.
    for (int32_t Ch = 0; Ch < C.ToChannels; ++Ch)
      EXPECT_EQ(P.GetColumn(Ch) != nullptr, Ch < C.FromChannels) << Ch;
  }
}

TEST(EnginePattern, ResizeToZeroFreesCellsButKeepsTheOtherSize) {
  TEnginePattern P(0, nullptr);
  P.Resize(64, 4);
  Fill(P);
  EngineAutomationEnvelope::SetPoint(&P.MasterVolumeAutomation, 3, 100, 1);
  P.Resize(0, 6);
  EXPECT_EQ(P.Rows, 0);
  EXPECT_EQ(P.Channels, 6);
  EXPECT_FALSE(P.HasCells());
  EXPECT_EQ(P.GetCellCount(), 0);
  EXPECT_EQ(P.GetByteSize(), 0);
  EXPECT_EQ(P.MasterVolumeAutomation.Count, 0);
  EXPECT_TRUE(P.ChannelAutomations.empty());

  // Growing again starts from empty cells.
  P.Resize(8, 6);
  EXPECT_TRUE(P.IsEmpty());

  // A negative size counts as 0: the pattern is absent, not a present one without cells.
  P.Resize(-5, 4);
  EXPECT_EQ(P.Rows, 0);
  EXPECT_FALSE(P.HasCells());
  P.Resize(8, -1);
  EXPECT_EQ(P.Channels, 0);
  EXPECT_EQ(P.Rows, 8);
  EXPECT_FALSE(P.HasCells());
}

TEST(EnginePattern, ClearAndAssignReachThePatternsOwnPluginEnvelopeOnly) {
  TEnginePluginAutomations Automations;
  TEnginePluginAutomation* A = Automations.AddNew();
  TEnginePluginAutomation* B = Automations.AddNew();
  TEnginePattern Source(5, &Automations);
  TEnginePattern Target(3, &Automations);
  for (TEnginePluginAutomation* X : {A, B})
    for (int32_t Pattern : {3, 5, 240}) EngineAutomationEnvelope::SetPoint(&X->Envelopes[Pattern], 1, Pattern, 0);

  Source.Resize(32, 4);
  Fill(Source);
  Source.Name = "source";
  EngineAutomationEnvelope::SetPoint(&Source.MasterVolumeAutomation, 2, 77, 1);
  EngineAutomationEnvelope::SetPoint(&Source.ChannelAutomations[3].Envelopes[4], 6, 66, 2);

  Target.Name = "target";
  Target.Assign(&Source);
  EXPECT_EQ(Target.Rows, 32);
  EXPECT_EQ(Target.Channels, 4);
  EXPECT_EQ(Target.GetNote(31, 3), MarkedCell(31, 3));
  EXPECT_EQ(Target.Name, "target");
  EXPECT_EQ(Target.MasterVolumeAutomation.Values[0], 77);
  EXPECT_EQ(Target.ChannelAutomations[3].Envelopes[4].Values[0], 66);
  for (TEnginePluginAutomation* X : {A, B}) EXPECT_EQ(X->Envelopes[3].Values[0], 5);
  // The copy is deep.
  Source.SetNote(0, 0, TEnginePatternNote());
  EXPECT_EQ(Target.GetNote(0, 0), MarkedCell(0, 0));

  // A deleted point leaves its bytes behind: a clear still zeroes the whole record.
  EngineAutomationEnvelope::DeletePoint(&Target.MasterVolumeAutomation, 2);
  ASSERT_EQ(Target.MasterVolumeAutomation.Count, 0);
  Target.Clear();
  EXPECT_EQ(Target.Rows, 0);
  EXPECT_EQ(Target.Channels, 4); // the channel count stays
  EXPECT_FALSE(Target.HasCells());
  EXPECT_TRUE(Target.Name.empty());
  EXPECT_TRUE(Target.MasterVolumeAutomation.IsZero());
  for (TEnginePluginAutomation* X : {A, B}) {
    EXPECT_EQ(X->Envelopes[3].Count, 0);
    EXPECT_EQ(X->Envelopes[5].Count, 1);
    EXPECT_EQ(X->Envelopes[240].Count, 1);
  }

  // A source without cells only passes on its channel count.
  TEnginePattern Absent(7, &Automations);
  Absent.Resize(0, 9);
  Source.Assign(&Absent);
  EXPECT_EQ(Source.Rows, 0);
  EXPECT_EQ(Source.Channels, 9);
  EXPECT_FALSE(Source.HasCells());
  Source.Assign(nullptr); // nothing
  EXPECT_EQ(Source.Channels, 9);
}

TEST(EnginePattern, EmptinessCountsCellsAndAutomationOfTheUsedChannels) {
  TEnginePattern P(0, nullptr);
  EXPECT_TRUE(P.IsEmpty());
  P.Resize(16, 2);
  EXPECT_TRUE(P.IsEmpty());

  P.SetNote(15, 1, MarkedCell(0, 0));
  EXPECT_FALSE(P.IsEmpty());
  EXPECT_FALSE(P.HasAutomation());
  P.ClearNotes();
  EXPECT_TRUE(P.IsEmpty());
  EXPECT_EQ(P.Rows, 16);

  EngineAutomationEnvelope::SetPoint(&P.ChannelAutomations[1].Envelopes[2], 0, 1, 0);
  EXPECT_TRUE(P.HasAutomation());
  EXPECT_FALSE(P.IsEmpty());
  P.ClearNotes();
  EXPECT_TRUE(P.IsEmpty());

  // Master-volume automation alone makes even an absent pattern non-empty.
  TEnginePattern Q(1, nullptr);
  EngineAutomationEnvelope::SetPoint(&Q.MasterVolumeAutomation, 0, 1, 0);
  EXPECT_FALSE(Q.IsEmpty());
}

// A long column is compared in runs: one field of one cell, anywhere in it
// (at the ends of a run too), makes the pattern non-empty.
TEST(EnginePattern, EmptinessSeesOneChangedFieldAnywhereInALongColumn) {
  TEnginePattern P(0, nullptr);
  P.Resize(1000, 3);
  const TEnginePatternNote Empty;
  using TChange = void (*)(TEnginePatternNote&);
  const std::pair<const char*, TChange> Changes[] = {
      {"note", [](TEnginePatternNote& N) { N.Note = 1; }},
      {"instrument", [](TEnginePatternNote& N) { N.Instrument = 1; }},
      {"volume command", [](TEnginePatternNote& N) { N.VolumeCommand = 1; }},
      {"volume", [](TEnginePatternNote& N) { N.Volume = 1; }},
      {"panning", [](TEnginePatternNote& N) { N.Panning = 0; }},
      {"filter", [](TEnginePatternNote& N) { N.Filter = 0; }},
      {"effect's high byte", [](TEnginePatternNote& N) { N.Effect = 0x100; }},
      {"parameter's high byte", [](TEnginePatternNote& N) { N.Parameter = 0x100; }},
  };
  for (const int32_t Row : {0, 255, 256, 511, 512, 999})
    for (const auto& [Field, Change] : Changes) {
      TEnginePatternNote Cell = Empty;
      Change(Cell);
      P.SetNote(Row, 2, Cell);
      EXPECT_FALSE(P.IsEmpty()) << Field << " at row " << Row;
      P.SetNote(Row, 2, Empty);
      EXPECT_TRUE(P.IsEmpty()) << Field << " at row " << Row;
    }
  EXPECT_NE(P.GetColumn(2), nullptr); // an all-empty column that is stored
}

TEST(EnginePattern, ChannelAutomationBlocksExistOnlyWhereWritten) {
  TEnginePattern P(0, nullptr);
  P.Resize(64, 64);
  const TEnginePattern& View = P;
  auto Allocated = [&] {
    std::vector<size_t> Channels;
    for (size_t Ch = 0; Ch < View.ChannelAutomations.size(); ++Ch)
      if (View.ChannelAutomations.Find(Ch)) Channels.push_back(Ch);
    return Channels;
  };
  ASSERT_EQ(View.ChannelAutomations.size(), 64u);
  // Reading, the emptiness tests and clearing allocate nothing.
  EXPECT_EQ(View.ChannelAutomations[5].Envelopes[2].Count, 0);
  EXPECT_TRUE(P.IsEmpty());
  P.ClearNotes();
  EXPECT_TRUE(Allocated().empty());

  EngineAutomationEnvelope::SetPoint(&P.ChannelAutomations[7].Envelopes[2], 3, 9, 0);
  EXPECT_EQ(Allocated(), std::vector<size_t>{7});
  EXPECT_TRUE(P.HasAutomation());

  // A copy holds its own blocks where the source has them, and only there.
  TEnginePattern Q(1, nullptr);
  Q.Resize(16, 64);
  EngineAutomationEnvelope::SetPoint(&Q.ChannelAutomations[9].Envelopes[0], 1, 1, 0);
  Q.Assign(&P);
  ASSERT_NE(Q.ChannelAutomations.Find(7), nullptr);
  EXPECT_NE(Q.ChannelAutomations.Find(7), View.ChannelAutomations.Find(7));
  EXPECT_EQ(Q.ChannelAutomations.Find(7)->Envelopes[2].Values[0], 9);
  EXPECT_EQ(Q.ChannelAutomations.Find(9), nullptr);

  // Emptying the pattern frees the blocks; the slots stay.
  P.ClearNotes();
  EXPECT_TRUE(Allocated().empty());
  EXPECT_EQ(View.ChannelAutomations.size(), 64u);
}

// New cells are emptied once; ClearNotes still empties cells written by any route.
TEST(EnginePattern, ClearNotesEmptiesCellsWrittenByAnyRoute) {
  TEnginePattern Source(1, nullptr);
  Source.Resize(8, 2);
  Fill(Source);
  const struct {
    const char* Name;
    void (*Write)(TEnginePattern&, const TEnginePattern&);
  } Routes[] = {
      {"SetNote", [](TEnginePattern& P, const TEnginePattern&) { P.SetNote(7, 1, MarkedCell(7, 1)); }},
      {"EditColumn", [](TEnginePattern& P, const TEnginePattern&) { P.EditColumn(1)[7] = MarkedCell(7, 1); }},
      {"Assign", [](TEnginePattern& P, const TEnginePattern& From) { P.Assign(&From); }},
      {"Resize keeping cells",
       [](TEnginePattern& P, const TEnginePattern&) {
         P.SetNote(7, 1, MarkedCell(7, 1));
         P.Resize(0, 2);
         P.Resize(8, 2);
         P.SetNote(7, 1, MarkedCell(7, 1));
         P.Resize(8, 3);
       }},
  };
  for (const auto& Route : Routes) {
    TEnginePattern P(0, nullptr);
    P.Resize(8, 2);
    Route.Write(P, Source);
    ASSERT_EQ(P.GetNote(7, 1), MarkedCell(7, 1)) << Route.Name;
    P.ClearNotes();
    EXPECT_TRUE(P.IsEmpty()) << Route.Name;
  }
}

TEST(EnginePatternOrder, NewListIsAllEmptyAndPositionsOutsideAreIgnored) {
  TEnginePatternOrder O;
  for (int32_t I = 0; I < 257; ++I) ASSERT_EQ(O.Get(I), 255);
  for (int32_t Position : {-1, 257, 300, INT32_MIN}) {
    O.Put(Position, 9);
    EXPECT_EQ(O.Get(Position), 0) << Position;
  }
  for (int32_t I = 0; I < 257; ++I) ASSERT_EQ(O.Get(I), 255) << I; // no stray write
  O.Put(256, 9);
  EXPECT_EQ(O.Get(256), 9); // the 257th entry exists
  O.Put(10, 300);           // values are kept as they come
  EXPECT_EQ(O.Get(10), 300);
  O.Clear();
  EXPECT_EQ(O.Get(10), 255);
  EXPECT_EQ(O.Get(256), 255);
}

TEST(EnginePatternOrder, BytesInAndOut) {
  std::vector<uint8_t> In(300);
  for (size_t I = 0; I < In.size(); ++I) In[I] = static_cast<uint8_t>(I % 200);

  TEnginePatternOrder O;
  O.Put(200, 7);
  O.LoadFromBytes(In.data(), 128);
  EXPECT_EQ(O.Get(127), 127);
  for (int32_t I = 128; I < 257; ++I) ASSERT_EQ(O.Get(I), 255) << I; // cleared first
  O.LoadFromBytes(In.data(), 300); // indices above 256 are dropped
  EXPECT_EQ(O.Get(256), 256 % 200);
  O.LoadFromBytes(In.data(), 0);
  EXPECT_EQ(O.Get(0), 255);

  O.Put(0, 300);
  O.Put(1, 254);
  std::vector<uint8_t> Out(300, 0xEE);
  O.SaveToBytes(Out.data(), 300);
  EXPECT_EQ(Out[0], 44); // the low byte of 300
  EXPECT_EQ(Out[1], 254);
  EXPECT_EQ(Out[256], 255);
  EXPECT_EQ(Out[257], 0xEE); // never written past the list
  EXPECT_EQ(Out[299], 0xEE);
}

TEST(EnginePatternOrder, ContainsSearchesTheFirst256Positions) {
  TEnginePatternOrder O;
  O.Put(256, 5);
  EXPECT_FALSE(O.Contains(5));
  O.Put(255, 5);
  EXPECT_TRUE(O.Contains(5));
  EXPECT_TRUE(O.Contains(255)); // the empty marker is an entry too
  O.Put(3, 300);
  EXPECT_FALSE(O.Contains(44)); // entries are compared whole, not by their low byte
}

} // namespace

}  // namespace EnginePatternTest
