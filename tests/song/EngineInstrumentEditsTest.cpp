// An instrument's edits on the model, without a widget: each envelope point edit and
// note-map write gives the expected points, loop and sustain indices, refuses what it
// must, writes only between its host's lock and unlock, and marks the song only after
// a change (and after the lock was given back).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "song/EngineEnvelope.h"
#include "song/EngineInstrumentEdits.h"

namespace EngineInstrumentEditsTest {

namespace {

namespace Edits = EngineInstrumentEdits;

// A host that watches the bytes of the edited object: nothing may change before the
// lock is taken, nor between its release and the modified mark.
class TWatchingHost final : public TEngineSongEditHost {
public:
  // Takes the first snapshot at once, so the object must be fully set up before the host is made.
  // The host does not own the object and must not outlive it.
  TWatchingHost(const void* AObject, size_t ASize) : Object(AObject), Size(ASize), Seen(Copy()) {}
  // Compares with the snapshot from construction or the last unlock; a difference means that
  // something was written before the lock was taken.
  void LockSong() override {
    ++Locks;
    ++Depth;
    if (Copy() != Seen) ++WritesOutside;
  }
  // The new snapshot accepts what was written under the lock. Any later difference then counts as
  // a write outside it.
  void UnlockSong() override {
    --Depth;
    Seen = Copy();
  }
  // The depth is back at 0 once the lock has been released, so any other value means the mark came
  // too early.
  void SongModified() override {
    ++Marks;
    if (Depth != 0) ++MarksInside;
  }
  // After the edit returned: a write after the last unlock counts too.
  int32_t Outside() const { return WritesOutside + (Copy() != Seen ? 1 : 0); }
  // Locks counts calls and does not go down again, so it shows whether an edit locked at all;
  // Depth shows whether the lock is held now.
  int32_t Locks = 0, Depth = 0, Marks = 0, MarksInside = 0;

private:
  // Compares raw bytes, so a change to any field shows without listing the fields. Memory that the
  // object merely points to would not be covered.
  std::vector<uint8_t> Copy() const {
    const auto* P = static_cast<const uint8_t*>(Object);
    return std::vector<uint8_t>(P, P + Size);
  }
  // Object and Size must stay declared before Seen: members are initialised in declaration order,
  // and Seen is filled by Copy(), which reads both.
  const void* Object;
  size_t Size;
  std::vector<uint8_t> Seen;
  int32_t WritesOutside = 0;
};

// Wide integers let the tables hold plain numbers without casts. The defaulted comparison is what
// allows EXPECT_EQ on whole vectors of points.
struct TPoint {
  int32_t Tick, Value, Kind;
  bool operator==(const TPoint&) const = default;
};
// Loop start, loop end, sustain start, sustain end; the two switches.
struct TLoops {
  // The defaults describe an envelope without loops, so an empty pair of braces in a case expects
  // zero indices and both switches off.
  int32_t LoopStart = 0, LoopEnd = 0, SustainStart = 0, SustainEnd = 0;
  bool Loop = false, Sustain = false;
  bool operator==(const TLoops&) const = default;
};

// The casts narrow silently, so test data must fit the envelope's fields. Entries past the given
// points are left alone.
void Set(TEngineEnvelope& E, const std::vector<TPoint>& Points, const TLoops& L) {
  E.Count = uint16_t(Points.size());
  for (size_t I = 0; I < Points.size(); ++I) {
    E.Ticks[I] = uint16_t(Points[I].Tick);
    E.Values[I] = uint8_t(Points[I].Value);
    E.Kinds[I] = uint8_t(Points[I].Kind);
  }
  E.LoopStart = uint16_t(L.LoopStart);
  E.LoopEnd = uint16_t(L.LoopEnd);
  E.SustainStart = uint16_t(L.SustainStart);
  E.SustainEnd = uint16_t(L.SustainEnd);
  E.Loop = L.Loop;
  E.SustainLoop = L.Sustain;
}

// Trusts Count, so it may be used only while Count lies within the arrays.
std::vector<TPoint> Points(const TEngineEnvelope& E) {
  std::vector<TPoint> P;
  for (int32_t I = 0; I < E.Count; ++I) P.push_back({E.Ticks[I], E.Values[I], E.Kinds[I]});
  return P;
}

// The order must match the members of TLoops, since the values are assigned by position.
TLoops Loops(const TEngineEnvelope& E) {
  return {E.LoopStart, E.LoopEnd, E.SustainStart, E.SustainEnd, E.Loop, E.SustainLoop};
}

using TEdit = std::function<bool(TEngineEnvelope&, TEngineSongEditHost&)>;

// Ticks ten apart leave room to see a tick being held next to its neighbour, and the differing
// values show which point was changed.
const std::vector<TPoint> Three = {{0, 60, 1}, {10, 32, 1}, {20, 0, 1}};
// These are point indices, not ticks: the loop spans points 1 to 2 and sustain spans 0 to 1.
// Together they cover indices before, at and after point 1, where the cases insert and delete.
const TLoops Marks = {1, 2, 0, 1, true, true};

} // namespace

TEST(EngineInstrumentEdits, EnvelopePointEditsOnTheModel) {
  struct TCase {
    const char* What;
    std::vector<TPoint> Before;
    TLoops LoopsBefore;
    TEdit Edit;
    std::vector<TPoint> After; // empty with Changed false: as before
    TLoops LoopsAfter;
    // Also decides the expected return value and whether one lock and one mark are due or none.
    bool Changed;
  };
  using E = TEngineEnvelope;
  using H = TEngineSongEditHost;
  // Ticks stay strictly between their neighbours: asking for 3 after a point at 10 gives 11, and
  // 500 before a point at 20 gives 19. Values are held to 0..64. Inserting at index 1 turns loop
  // indices 1, 2, 0, 1 into 2, 3, 0, 2; deleting point 1 turns them into 0, 1, 0, 0. The arguments
  // of InsertPoint are index, tick, value and kind.
  const TCase Cases[] = {
      {"tick kept after the previous point", Three, Marks, [](E& V, H& Ho) { return Edits::SetTick(V, 2, 3, Ho); },
       {{0, 60, 1}, {10, 32, 1}, {11, 0, 1}}, Marks, true},
      {"tick kept before the next point", Three, Marks, [](E& V, H& Ho) { return Edits::SetTick(V, 1, 500, Ho); },
       {{0, 60, 1}, {19, 32, 1}, {20, 0, 1}}, Marks, true},
      {"the last tick at most 65535", Three, Marks, [](E& V, H& Ho) { return Edits::SetTick(V, 2, 1 << 20, Ho); },
       {{0, 60, 1}, {10, 32, 1}, {65535, 0, 1}}, Marks, true},
      {"a tick already there", Three, Marks, [](E& V, H& Ho) { return Edits::SetTick(V, 1, 10, Ho); }, {}, Marks,
       false},
      {"no such point", Three, Marks, [](E& V, H& Ho) { return Edits::SetTick(V, 3, 15, Ho); }, {}, Marks, false},
      {"a negative point", Three, Marks, [](E& V, H& Ho) { return Edits::SetValue(V, -1, 15, Ho); }, {}, Marks,
       false},
      {"value at most 64", Three, Marks, [](E& V, H& Ho) { return Edits::SetValue(V, 0, 900, Ho); },
       {{0, 64, 1}, {10, 32, 1}, {20, 0, 1}}, Marks, true},
      {"value at least 0", Three, Marks, [](E& V, H& Ho) { return Edits::SetValue(V, 1, -5, Ho); },
       {{0, 60, 1}, {10, 0, 1}, {20, 0, 1}}, Marks, true},
      {"kind", Three, Marks, [](E& V, H& Ho) { return Edits::SetKind(V, 2, 4, Ho); },
       {{0, 60, 1}, {10, 32, 1}, {20, 0, 4}}, Marks, true},
      {"a move: tick and value at once", Three, Marks,
       [](E& V, H& Ho) { return Edits::MovePoint(V, 1, 99, 50, Ho); }, {{0, 60, 1}, {19, 50, 1}, {20, 0, 1}}, Marks,
       true},
      {"the first point moves up and down only", Three, Marks,
       [](E& V, H& Ho) { return Edits::MovePoint(V, 0, 7, 10, Ho); }, {{0, 10, 1}, {10, 32, 1}, {20, 0, 1}}, Marks,
       true},
      {"a move to where it is", Three, Marks, [](E& V, H& Ho) { return Edits::MovePoint(V, 2, 20, 0, Ho); }, {},
       Marks, false},
      {"insert between: loops at or after it follow", Three, Marks,
       [](E& V, H& Ho) { return Edits::InsertPoint(V, 1, 5, 40, 3, Ho); },
       {{0, 60, 1}, {5, 40, 3}, {10, 32, 1}, {20, 0, 1}}, {2, 3, 0, 2, true, true}, true},
      {"insert at the end, tick kept after the last", Three, Marks,
       [](E& V, H& Ho) { return Edits::InsertPoint(V, 3, 2, 99, 0, Ho); },
       {{0, 60, 1}, {10, 32, 1}, {20, 0, 1}, {21, 64, 0}}, Marks, true},
      {"insert past the end", Three, Marks, [](E& V, H& Ho) { return Edits::InsertPoint(V, 4, 30, 1, 1, Ho); }, {},
       Marks, false},
      {"delete: loops after it move down, a start at 0 stays", Three, Marks,
       [](E& V, H& Ho) { return Edits::DeletePoint(V, 1, Ho); }, {{0, 60, 1}, {20, 0, 1}}, {0, 1, 0, 0, true, true},
       true},
      {"the first of several stays", Three, Marks, [](E& V, H& Ho) { return Edits::DeletePoint(V, 0, Ho); }, {},
       Marks, false},
      {"the only point takes the loops with it", {{4, 9, 1}}, Marks,
       [](E& V, H& Ho) { return Edits::DeletePoint(V, 0, Ho); }, {}, {}, true},
      {"an empty envelope begun at rest", {}, Marks, [](E& V, H& Ho) { return Edits::StartAtRest(V, 2, Ho); },
       {{0, 64, 2}}, {}, true},
      {"an empty envelope begun on a level", {}, Marks,
       [](E& V, H& Ho) { return Edits::StartLevel(V, 70, 33, 128, Ho); }, {{0, 33, 128}, {70, 33, 128}}, {}, true},
      {"no new beginning over points", Three, Marks, [](E& V, H& Ho) { return Edits::StartLevel(V, 70, 33, 1, Ho); },
       {}, Marks, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TEngineEnvelope Envelope(TEngineEnvelope::ekVolume);
    Set(Envelope, C.Before, C.LoopsBefore);
    // Made after Set, because filling the envelope later would look like a write outside the lock.
    TWatchingHost Host(&Envelope, sizeof(Envelope));
    EXPECT_EQ(C.Edit(Envelope, Host), C.Changed);
    // Changed has to choose the expectation, since an empty After is also the true result of
    // deleting the only point.
    EXPECT_EQ(Points(Envelope), C.Changed ? C.After : C.Before);
    EXPECT_EQ(Loops(Envelope), C.Changed ? C.LoopsAfter : C.LoopsBefore);
    EXPECT_EQ(Host.Locks, C.Changed ? 1 : 0) << "a refused or empty edit takes no lock";
    EXPECT_EQ(Host.Marks, C.Changed ? 1 : 0);
    EXPECT_EQ(Host.MarksInside, 0);
    EXPECT_EQ(Host.Outside(), 0) << "a write outside the lock";
  }
}

// The level follows from the kind given to the constructor, while the second argument of
// StartAtRest becomes the kind of the single point.
TEST(EngineInstrumentEdits, AnEnvelopeBegunAtRestStartsAtItsKindsLevel) {
  for (const auto& [Kind, Level] : {std::pair{TEngineEnvelope::ekVolume, 64}, std::pair{TEngineEnvelope::ekPanning, 32},
                                    std::pair{TEngineEnvelope::ekPitch, 32},
                                    std::pair{TEngineEnvelope::ekFilterCutoff, 64}}) {
    TEngineEnvelope Envelope(Kind);
    // The constructor leaves two points, so the envelope is emptied first to give the edit
    // something to begin.
    Envelope.Count = 0;
    TWatchingHost Host(&Envelope, sizeof(Envelope));
    ASSERT_TRUE(Edits::StartAtRest(Envelope, 1, Host));
    EXPECT_EQ(Points(Envelope), (std::vector<TPoint>{{0, Level, 1}})) << int32_t(Kind);
  }
}

TEST(EngineInstrumentEdits, AFullEnvelopeTakesNoPoint) {
  TEngineEnvelope Envelope(TEngineEnvelope::ekVolume);
  std::vector<TPoint> Full;
  // Fills the arrays to the last entry with ticks one apart, so that no place is left for another
  // point.
  for (int32_t I = 0; I < TEngineEnvelope::MaxPoints; ++I) Full.push_back({I, 1, 1});
  Set(Envelope, Full, {});
  TWatchingHost Host(&Envelope, sizeof(Envelope));
  EXPECT_FALSE(Edits::InsertPoint(Envelope, 10, 5, 5, 1, Host));
  EXPECT_EQ(Envelope.Count, TEngineEnvelope::MaxPoints);
  // The refusal has to come before the lock is taken, not after it.
  EXPECT_EQ(Host.Locks, 0);
  // A count beyond the arrays (a damaged file) is read as a full envelope.
  Envelope.Count = 999;
  // Index 300 is below the count of 999 but beyond the arrays, so it must be refused, while 255,
  // the last real entry, is accepted. Setting Count directly changed the watched bytes, so these
  // checks use return values and the array, not the host's counts of outside writes.
  EXPECT_FALSE(Edits::InsertPoint(Envelope, 256, 5, 5, 1, Host));
  EXPECT_FALSE(Edits::SetValue(Envelope, 300, 5, Host));
  EXPECT_TRUE(Edits::SetValue(Envelope, 255, 7, Host));
  EXPECT_EQ(Envelope.Values[255], 7);
}

// The cases share one map and build on each other: the second leaves sample 3 behind, which makes
// the third a change of the note alone. Reordering them would alter what they expect.
TEST(EngineInstrumentEdits, NoteMapEntries) {
  TEngineNoteMapper Map(0);
  Map.Notes[5] = 61;
  Map.Samples[5] = 2;
  struct TCase {
    // Index counts from 0 as the arrays do, so KeyCount is already one too many.
    int32_t Index, Note, Sample;
    bool Changed;
  } Cases[] = {
      {5, 61, 2, false},  // as it is
      {5, 61, 3, true},   // the sample only
      {5, 73, 3, true},   // the note only
      {0, 0, 0x1FF, true},
      {-1, 1, 1, false},  // no such key
      {TEngineNoteMapper::KeyCount, 1, 1, false},
  };
  for (const TCase& C : Cases) {
    // A fresh host for each case starts its counts at zero and its snapshot from the map as the
    // previous case left it.
    TWatchingHost Host(&Map, sizeof(Map));
    EXPECT_EQ(Edits::SetNoteMapEntry(Map, C.Index, uint8_t(C.Note), uint16_t(C.Sample), Host), C.Changed) << C.Index;
    // The guard also keeps the refused indices -1 and KeyCount from being used to read the arrays.
    if (C.Changed) {
      EXPECT_EQ(Map.Notes[C.Index], C.Note);
      EXPECT_EQ(Map.Samples[C.Index], C.Sample);
    }
    EXPECT_EQ(Host.Locks, C.Changed ? 1 : 0);
    EXPECT_EQ(Host.Marks, C.Changed ? 1 : 0);
    EXPECT_EQ(Host.Outside(), 0);
  }
}

} // namespace EngineInstrumentEditsTest
