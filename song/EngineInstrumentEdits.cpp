// The envelope points' and the note map's edits.
#include "song/EngineInstrumentEdits.h"

#include <algorithm>

#include "song/EngineEnvelope.h"

namespace EngineInstrumentEdits {

namespace {

// The host's lock for a scope; the song is marked after it was given back.
class THeld {
public:
  // The lock is taken in the constructor and given back in the destructor, so it is released on
  // every way out of the scope.
  explicit THeld(TEngineSongEditHost& AHost) : Host(AHost) { Host.LockSong(); }
  ~THeld() { Host.UnlockSong(); }
  THeld(const THeld&) = delete;
  THeld& operator=(const THeld&) = delete;

private:
  TEngineSongEditHost& Host;
};

// Runs Write under the host's lock and marks the song.
template <class TWrite> bool Edit(TEngineSongEditHost& Host, TWrite&& Write) {
  {
    // The inner braces end the lock before SongModified runs, as the host's interface demands. The
    // result is always true, so callers can return it as their own "changed" answer.
    THeld Held(Host);
    Write();
  }
  Host.SongModified();
  return true;
}

// Capped at MaxPoints, so a larger stored Count cannot lead the checks and loops here past that
// limit.
int32_t PointCount(const TEngineEnvelope& E) { return std::min<int32_t>(E.Count, TEngineEnvelope::MaxPoints); }

bool HasPoint(const TEngineEnvelope& E, int32_t Point) { return Point >= 0 && Point < PointCount(E); }

// A new or emptied envelope starts without loops.
void ClearLoops(TEngineEnvelope& E) {
  E.LoopStart = E.LoopEnd = E.SustainStart = E.SustainEnd = 0;
  E.Loop = false;
  E.SustainLoop = false;
}

// Clamped while still 64 bits wide, so that 300 becomes 64 instead of wrapping to 44 in the
// narrowing.
uint8_t PointValue(int64_t Value) { return uint8_t(std::clamp<int64_t>(Value, 0, 64)); }

// The comparison comes before Edit, so storing an equal value neither takes the lock nor marks the
// song. Field and Value share one type, so callers narrow first.
template <class T> bool Store(T& Field, T Value, TEngineSongEditHost& Host) {
  if (Field == Value) return false;
  return Edit(Host, [&] { Field = Value; });
}

} // namespace

int32_t OrderedTick(const TEngineEnvelope& E, int32_t Point, int64_t Tick) {
  Tick = std::clamp<int64_t>(Tick, 0, MaxTick);
  // With neighbours at 10 and 20, a wanted tick of 5 becomes 11 and one of 25 becomes 19.
  if (Point > 0 && E.Ticks[Point - 1] >= Tick) Tick = E.Ticks[Point - 1] + 1;
  if (Point + 1 < PointCount(E) && Tick >= E.Ticks[Point + 1]) Tick = int64_t(E.Ticks[Point + 1]) - 1;
  // The neighbour steps can leave the range, giving 65536 after a point at 65535 or -1 before one
  // at 0; clamping again keeps the callers' uint16_t casts from wrapping.
  return int32_t(std::clamp<int64_t>(Tick, 0, MaxTick));
}

bool SetTick(TEngineEnvelope& E, int32_t Point, int64_t Tick, TEngineSongEditHost& Host) {
  // HasPoint has to be tested first, because OrderedTick indexes the arrays without checking Point
  // itself.
  return HasPoint(E, Point) && Store(E.Ticks[Point], uint16_t(OrderedTick(E, Point, Tick)), Host);
}

bool SetValue(TEngineEnvelope& E, int32_t Point, int64_t Value, TEngineSongEditHost& Host) {
  return HasPoint(E, Point) && Store(E.Values[Point], PointValue(Value), Host);
}

bool SetKind(TEngineEnvelope& E, int32_t Point, uint8_t Kind, TEngineSongEditHost& Host) {
  return HasPoint(E, Point) && Store(E.Kinds[Point], Kind, Host);
}

bool MovePoint(TEngineEnvelope& E, int32_t Point, int64_t Tick, int64_t Value, TEngineSongEditHost& Host) {
  if (!HasPoint(E, Point)) return false;
  // Unlike SetTick, a drag leaves point 0 on its tick and changes only its value.
  const uint16_t NewTick = Point > 0 ? uint16_t(OrderedTick(E, Point, Tick)) : E.Ticks[Point];
  const uint8_t NewValue = PointValue(Value);
  if (E.Ticks[Point] == NewTick && E.Values[Point] == NewValue) return false;
  return Edit(Host, [&] {
    E.Ticks[Point] = NewTick;
    E.Values[Point] = NewValue;
  });
}

bool InsertPoint(TEngineEnvelope& E, int32_t Index, int32_t Tick, int32_t Value, uint8_t Kind,
                 TEngineSongEditHost& Host) {
  const int32_t N = PointCount(E);
  if (N >= TEngineEnvelope::MaxPoints || Index < 0 || Index > N) return false;
  return Edit(Host, [&] {
    // Indices move with their points: inserting at 2 turns a loop 1..3 into 1..4. The upper bound
    // keeps an index from growing past MaxPoints.
    for (uint16_t* Loop : {&E.LoopStart, &E.LoopEnd, &E.SustainStart, &E.SustainEnd})
      if (*Loop >= Index && *Loop < TEngineEnvelope::MaxPoints) ++*Loop;
    // Runs from the top down so that each point is copied before its place is overwritten.
    for (int32_t I = N; I > Index; I--) {
      E.Ticks[I] = E.Ticks[I - 1];
      E.Values[I] = E.Values[I - 1];
      E.Kinds[I] = E.Kinds[I - 1];
    }
    // Count has to grow before OrderedTick is called: inserting at 2 among three points, the old
    // count would hide the moved point 3 as the upper neighbour.
    E.Count = uint16_t(N + 1);
    E.Values[Index] = PointValue(Value);
    E.Kinds[Index] = Kind;
    // Set last, once the later points have moved, so that the tick is fitted between the new
    // neighbours.
    E.Ticks[Index] = uint16_t(OrderedTick(E, Index, Tick));
  });
}

bool DeletePoint(TEngineEnvelope& E, int32_t Point, TEngineSongEditHost& Host) {
  const int32_t N = PointCount(E);
  if (!HasPoint(E, Point) || (Point == 0 && N > 1)) return false;
  return Edit(Host, [&] {
    // An index on the deleted point falls back to the one before it: deleting point 2 turns a loop
    // 2..4 into 1..3. Zero stays, as the indices are unsigned and would wrap.
    for (uint16_t* Index : {&E.LoopStart, &E.LoopEnd, &E.SustainStart, &E.SustainEnd})
      if (*Index >= Point && *Index != 0) --*Index;
    // Copies upwards from Point, each entry taking its successor before that one is overwritten.
    for (int32_t I = Point; I + 1 < N; I++) {
      E.Ticks[I] = E.Ticks[I + 1];
      E.Values[I] = E.Values[I + 1];
      E.Kinds[I] = E.Kinds[I + 1];
    }
    E.Count = uint16_t(N - 1);
    if (E.Count == 0) ClearLoops(E);
  });
}

bool StartAtRest(TEngineEnvelope& E, uint8_t Kind, TEngineSongEditHost& Host) {
  if (PointCount(E) > 0) return false;
  const bool Centred = E.EnvelopeKind == TEngineEnvelope::ekPanning || E.EnvelopeKind == TEngineEnvelope::ekPitch;
  return Edit(Host, [&] {
    E.Count = 1;
    E.Ticks[0] = 0;
    // Values run 0..64, so 32 is the centre and 64 the top.
    E.Values[0] = Centred ? 32 : 64;
    E.Kinds[0] = Kind;
    ClearLoops(E);
  });
}

bool StartLevel(TEngineEnvelope& E, int32_t Tick, int32_t Value, uint8_t Kind, TEngineSongEditHost& Host) {
  if (PointCount(E) > 0) return false;
  return Edit(Host, [&] {
    E.Count = 2;
    E.Ticks[0] = 0;
    E.Ticks[1] = uint16_t(std::clamp(Tick, 0, MaxTick));
    E.Values[0] = E.Values[1] = PointValue(Value);
    E.Kinds[0] = E.Kinds[1] = Kind;
    ClearLoops(E);
  });
}

bool SetNoteMapEntry(TEngineNoteMapper& Map, int32_t Index, uint8_t Note, uint16_t Sample,
                     TEngineSongEditHost& Host) {
  // Only Index is checked; Note and Sample are stored as given, so their ranges are up to the
  // caller.
  if (Index < 0 || Index >= TEngineNoteMapper::KeyCount) return false;
  if (Map.Notes[Index] == Note && Map.Samples[Index] == Sample) return false;
  return Edit(Host, [&] {
    Map.Notes[Index] = Note;
    Map.Samples[Index] = Sample;
  });
}

} // namespace EngineInstrumentEdits
