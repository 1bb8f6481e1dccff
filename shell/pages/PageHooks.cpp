// The shell's calls into pages and dialogs not yet part of the program: each page (or
// dialog) replaces its routine here with its own when it comes.
#include "shell/pages/PageHooks.h"

#include "playback/output/EngineMIDIOutputThread.h"
#include "playback/output/EngineSound.h"
#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"
#include "song/EngineTrack.h"

namespace PageHelp {
void Activate() {}    // the help page fills this in
void RebuildText() {} // likewise
} // namespace PageHelp

namespace PageSampleList {
void Refresh(bool /*Force*/, bool /*RedrawWaveform*/) {} // the sample list page fills this in
} // namespace PageSampleList

namespace PageAbout {
void Activate() { Globals::Page = 17; } // the about page fills in the rest
} // namespace PageAbout

namespace PageLoadSaveModule {
void Activate() {}                // the load/save page fills this in
void ReadDirectory(bool /*Rescan*/) {} // likewise
} // namespace PageLoadSaveModule

namespace PageLoadSample {
void ReadDirectory(bool /*Rescan*/) {} // the sample library page fills this in
} // namespace PageLoadSample

namespace PageLoadInstrument {
void ReadDirectory(bool /*Rescan*/) {} // the instrument library page fills this in
} // namespace PageLoadInstrument

namespace PageModularEditor {
void Activate() {} // the modular editor page fills this in
} // namespace PageModularEditor

namespace PageSystemInfo {
void Refresh() {} // the system-information page fills this in
} // namespace PageSystemInfo

namespace PageOrderEditor {
bool DrumView = false; // the order-list page reads and toggles it
} // namespace PageOrderEditor

namespace DialogNewSong {

void Show() {} // the new-song dialog fills this in

// Until the dialog lets the user keep parts: every part cleared, a new song of the own
// type. The dialog replaces this with its choices.
void ClearSong() {
  TEngineTrack& Track = *Globals::Track;
  Globals::LockSound();
  if (Globals::MIDIOutputThread != nullptr) Globals::MIDIOutputThread->Lock();
  if (Globals::Sound != nullptr) Globals::Sound->ResetMIDIOutput();
  Track.Playing = false;
  Track.Stop();
  Track.NewSongWithOptions(true, true, true, true, true, true, true, ettOXV);
  Track.SaveInPlace = false;
  Track.FileName.clear();
  if (Globals::MIDIOutputThread != nullptr) Globals::MIDIOutputThread->Unlock();
  Globals::UnlockSound();
  Globals::FileName.clear();
}

} // namespace DialogNewSong

namespace DirCache {
void Clear() {}                               // the directory cache fills this in
void Invalidate(const std::string& /*FileName*/) {} // likewise
} // namespace DirCache

namespace Globals {
bool SampleListViewFlag = false; // the sample list page reads it
} // namespace Globals
