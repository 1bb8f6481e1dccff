// The engine lock for the whole program, and the song's edits made under it. The
// audio thread reads the song, the mixer and the plugins while it holds this lock:
// every change the user interface makes to them, and every read of what the audio
// thread changes, stands inside it. A change of the song's data marks the song as
// modified.
#pragma once
#include <utility>

#include "song/EngineInstrumentEdits.h"

class TEngineMIDIOutputThread;

namespace SongEdit {

// The engine lock for a scope, released also when an exception leaves it; nothing
// while there is no output.
class TEngineLock {
public:
  TEngineLock();
  ~TEngineLock();
  TEngineLock(const TEngineLock&) = delete;
  TEngineLock& operator=(const TEngineLock&) = delete;
  // Gives the lock back before the scope ends (what was read under it stays in use
  // after it); once only, and the scope's end then gives back nothing.
  void Unlock();

private:
  bool Held = true;
};

// The engine lock, then the MIDI output thread's lock, for a scope: what both the audio
// thread and the MIDI output thread read (the song's play state, the routing graph, the
// song as a whole when it is loaded, saved or cleared). Given back in the opposite
// order, also when an exception leaves the scope; the MIDI lock is taken only when
// there is a MIDI output thread. Never take the two the other way round: that order
// is what keeps the two threads from waiting on each other.
class TEngineAndMIDILock {
public:
  TEngineAndMIDILock();
  ~TEngineAndMIDILock();
  TEngineAndMIDILock(const TEngineAndMIDILock&) = delete;
  TEngineAndMIDILock& operator=(const TEngineAndMIDILock&) = delete;

private:
  TEngineLock Engine;                      // taken first, given back last
  TEngineMIDIOutputThread* MIDI = nullptr; // the thread whose lock the scope holds
};

// The edited song (if any) has changes to save.
void MarkModified();

// An edit of the song (a sample loaded into a slot, an order inserted): Edit runs
// under the engine lock and answers whether it changed the song, which is then marked
// modified. Returns Edit's answer.
template <class TEdit> bool EditSong(TEdit&& Edit) {
  TEngineLock Locked;
  const bool Changed = std::forward<TEdit>(Edit)();
  if (Changed) MarkModified();
  return Changed;
}

// What is read or done while the audio thread may change the same objects (the song's
// play state, the mixer, the plugins), under the engine lock: Work's result.
template <class TWork> auto UnderEngineLock(TWork&& Work) -> decltype(Work()) {
  TEngineLock Locked;
  return std::forward<TWork>(Work)();
}

// What the audio thread and the MIDI output thread both read, done under
// TEngineAndMIDILock: Work's result.
template <class TWork> auto UnderEngineAndMIDILock(TWork&& Work) -> decltype(Work()) {
  TEngineAndMIDILock Locked;
  return std::forward<TWork>(Work)();
}

// The host of the song model's own edits (an instrument's envelopes and note map):
// the engine lock around each write, the modified mark after it.
TEngineSongEditHost& Host();

} // namespace SongEdit
