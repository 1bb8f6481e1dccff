// File operations asked for during a frame, performed after it was drawn: the load of a
// module named on the command line, dropped on the window or handed over by a second
// instance.
#include <memory>
#include <new>

#include "foundation/CPAL.h"
#include "foundation/QuvaStream.h"
#include "foundation/QuvaUtils.h"
#include "playback/output/EngineMIDIOutputThread.h"
#include "playback/output/EngineSound.h"
#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/MainCore.h"
#include "shell/core/MainCoreSteps.h"
#include "shell/screen/StatusLine.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineLoad.h"

namespace MainCore {

namespace {

// The engine lock, then the MIDI output thread's lock; released in reverse order.
void LockBoth() {
  Globals::LockSound();
  if (Globals::MIDIOutputThread != nullptr) Globals::MIDIOutputThread->Lock();
}
void UnlockBoth() {
  if (Globals::MIDIOutputThread != nullptr) Globals::MIDIOutputThread->Unlock();
  Globals::UnlockSound();
}

// The edit position of a new song: its first real pattern, row 0, order 0, instrument 1.
void ResetEditPosition() {
  const TEngineTrack& Track = *Globals::Track;
  Globals::CurrentPattern = Track.Order->Get(255);
  for (int32_t I = 0; I <= 255; ++I)
    if (Track.Order->Get(I) < 240) {
      Globals::CurrentPattern = Track.Order->Get(I);
      break;
    }
  Globals::CurrentRow = 0;
  Globals::CurrentOrder = 0;
  Globals::CurrentInstrument = 1;
}

void StartRedrawBurst() {
  Globals::Redraw = true;
  Globals::RedrawBurst = true;
  Globals::RedrawBurstStart = FrameClock().Ticks();
}

void PerformLoad() {
  TEngineTrack& Track = *Globals::Track;
  Globals::FileName = Globals::LoadFileName;
  if (Track.Playing) {
    LockBoth();
    Globals::Sound->ResetMIDIOutput();
    Track.Playing = false;
    Track.Stop();
    UnlockBoth();
    FrameClock().Sleep(125); // the output drains, the MIDI devices get their note-offs
  }
  LockBoth();
  Track.Playing = false;
  Track.Stop();
  bool Loaded = false;
  try {
    TQuvaFileStream File(Globals::FileName);
    TQuvaStream Memory;
    if (File.HasFile()) Memory.Assign(File);
    Track.Clear();
    Track.FileName = Globals::FileName;
    Loaded = File.HasFile() && LoadFromStream(Track, Memory);
    // A reader may rename the song (to the own extension, say); one that cleared the
    // name gets the file's back.
    if (Track.FileName.empty()) Track.FileName = Globals::FileName;
    Globals::FileName = Track.FileName;
    Track.UpdatePatternUsage();
  } catch (const std::bad_alloc&) {
    Loaded = false;
  }
  if (Loaded && Track.TrackType != ettNone) {
    Globals::Page = 0;
    ResetEditPosition();
  } else {
    Track.Clear();
    std::string Message(1, '"');
    Message += QuvaUtils::ExtractFileName(Globals::LoadFileName);
    Message += "\" is an invalid or corrupt module file!";
    Globals::ShowStatusMessage(Message, 5000);
    Globals::FileName.clear();
  }
  Track.UpdateOrderCount();
  Track.UpdateUsageCounts();
  Track.RemoveEmptySlots();
  Track.Modified = false;
  const std::string Ext = QuvaUtils::UpperCase(QuvaUtils::ExtractFileExt(Globals::FileName));
  if (Ext == ".MID" || Ext == ".MIDI" || Ext == ".RMI") {
    Globals::FileName = QuvaUtils::ChangeFileExt(Globals::FileName, ".OXV");
    Track.FileName = Globals::FileName;
    Track.Modified = true;
  }
  UnlockBoth();
  Steps::SongChanged();
  Globals::LoadFileName.clear();
}

} // namespace

void ProcessPendingFileOperations() {
  if (Globals::LoadPending) {
    if (!Globals::LoadFileName.empty()) PerformLoad();
    Globals::LoadPending = false;
    StartRedrawBurst();
  }
  // Saving and clearing come with the save page, Ctrl+S and the new-song dialog that
  // ask for them.
}

} // namespace MainCore
