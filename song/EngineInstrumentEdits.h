// An instrument's edits as its editors make them: the points of an envelope (added,
// moved, deleted, their kinds; a new envelope begun) and the entries of the note-sample
// map. Each edit writes only when its result differs from what the model holds, holds
// its host's lock while it writes, and then tells the host that the song changed; it
// answers whether it changed anything.
#pragma once
#include <cstdint>

class TEngineEnvelope;
class TEngineNoteMapper;

// What a song edit asks of the program around it.
class TEngineSongEditHost {
public:
  // Whatever the audio side reads the song under.
  virtual void LockSong() = 0;
  virtual void UnlockSong() = 0;
  // After the lock was given back, when an edit changed the song.
  virtual void SongModified() = 0;

protected:
  ~TEngineSongEditHost() = default;
};

namespace EngineInstrumentEdits {

constexpr int32_t MaxTick = 65535;

// The tick Point may take: Tick kept within 0..MaxTick, after the previous point and
// before the next.
int32_t OrderedTick(const TEngineEnvelope& Envelope, int32_t Point, int64_t Tick);

// One field of a point: its tick (kept between its neighbours), its value (0..64) or
// its kind. Nothing for a point the envelope does not have.
bool SetTick(TEngineEnvelope& Envelope, int32_t Point, int64_t Tick, TEngineSongEditHost& Host);
bool SetValue(TEngineEnvelope& Envelope, int32_t Point, int64_t Value, TEngineSongEditHost& Host);
bool SetKind(TEngineEnvelope& Envelope, int32_t Point, uint8_t Kind, TEngineSongEditHost& Host);
// A point dragged to (Tick, Value) in one write; the first point keeps its tick.
bool MovePoint(TEngineEnvelope& Envelope, int32_t Point, int64_t Tick, int64_t Value, TEngineSongEditHost& Host);

// A new point at Index (0..count) with the later ones moved up; loop and sustain
// indices at or above Index follow their points. Nothing on a full envelope.
bool InsertPoint(TEngineEnvelope& Envelope, int32_t Index, int32_t Tick, int32_t Value, uint8_t Kind,
                 TEngineSongEditHost& Host);
// Point taken out, the later ones moved down with the loop and sustain indices after
// it. Refused for the first of several points; the last one takes the loops with it.
bool DeletePoint(TEngineEnvelope& Envelope, int32_t Point, TEngineSongEditHost& Host);

// An envelope begun anew without loops: one point at tick 0 on the envelope's rest
// level (the centre for panning and pitch, the top otherwise) ...
bool StartAtRest(TEngineEnvelope& Envelope, uint8_t Kind, TEngineSongEditHost& Host);
// ... or the two points (0, Value) and (Tick, Value).
bool StartLevel(TEngineEnvelope& Envelope, int32_t Tick, int32_t Value, uint8_t Kind, TEngineSongEditHost& Host);

// The note and the sample of the map's entry Index (0 for key 1).
bool SetNoteMapEntry(TEngineNoteMapper& Map, int32_t Index, uint8_t Note, uint16_t Sample,
                     TEngineSongEditHost& Host);

} // namespace EngineInstrumentEdits
