// The engine lock on the current output, and the edited song's modified mark.
#include "shell/core/SongEdit.h"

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
