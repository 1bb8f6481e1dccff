// The engine lock on the current output (alone, or with the MIDI output thread's), and
// the edited song's modified mark.
#include "shell/core/SongEdit.h"

#include "playback/output/EngineMIDIOutputThread.h"
#include "shell/Globals.h"
#include "song/EngineTrack.h"

namespace SongEdit {

TEngineLock::TEngineLock() { Globals::LockSound(); }

TEngineLock::~TEngineLock() { Unlock(); }

void TEngineLock::Unlock() {
  if (!Held) return;
  Held = false;
  Globals::UnlockSound();
}

TEngineAndMIDILock::TEngineAndMIDILock() : MIDI(Globals::MIDIOutputThread) {
  if (MIDI != nullptr) MIDI->Lock();
}

TEngineAndMIDILock::~TEngineAndMIDILock() {
  if (MIDI != nullptr) MIDI->Unlock();
}

void MarkModified() {
  if (Globals::Track != nullptr) Globals::Track->Modified = true;
}

namespace {

class TShellSongEditHost final : public TEngineSongEditHost {
public:
  void LockSong() override { Globals::LockSound(); }
  void UnlockSong() override { Globals::UnlockSound(); }
  void SongModified() override { MarkModified(); }
};

} // namespace

TEngineSongEditHost& Host() {
  static TShellSongEditHost Shell;
  return Shell;
}

} // namespace SongEdit
