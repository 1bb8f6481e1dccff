// File operations asked for during a frame, performed after it was drawn: loading,
// saving and clearing the song. Each runs with playback stopped and the engine and MIDI
// locks held, and leaves the song, the edit position and the pages consistent.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>

#include "foundation/QuvaFileSave.h"
#include "foundation/QuvaStream.h"
#include "foundation/QuvaUtils.h"
#include "foundation/QuvaZIP.h"
#include "playback/EngineTrackMixer.h"
#include "playback/output/EngineSound.h"
#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/MainCore.h"
#include "shell/core/MainCoreSteps.h"
#include "shell/core/SongEdit.h"
#include "shell/dialogs/Dialog.h"
#include "shell/window/UnitWin32Core.h"
#include "pages/browser/DirCache.h"
#include "pages/newsong/DialogNewSong.h"
#include "shell/pages/Pages.h"
#include "shell/screen/StatusLine.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatIT.h"
#include "song/formats/EngineFormatMOD.h"
#include "song/formats/EngineFormatOXVF.h"
#include "song/formats/EngineFormatOXVXML.h"
#include "song/formats/EngineFormatS3M.h"
#include "song/formats/EngineFormatXM.h"
#include "song/formats/EngineLoad.h"

namespace MainCore {

// The extension of each module type that can be saved ("" for the others).
std::string TypeExtension(uint8_t Type) {
  switch (Type) {
  case ettMOD: return ".mod";
  case ettS3M: return ".s3m";
  case ettXM: return ".xm";
  case ettIT: return ".it";
  case ettMT2: return ".mt2";
  case ettOXV: return ".oxv";
  default: return std::string();
  }
}

namespace {

constexpr int32_t FileMessageTime = 5000;

// Names the user gives are Linux paths: only '/' separates folders.
std::string FilePart(const std::string& Name) {
  const size_t Slash = Name.rfind('/');
  return Slash == std::string::npos ? Name : Name.substr(Slash + 1);
}

// The extension of a file part with its dot ("" when the part has no dot).
std::string PartExtension(const std::string& Part) {
  const size_t Dot = Part.rfind('.');
  return Dot == std::string::npos ? std::string() : Part.substr(Dot);
}

// The progress boxes ShowPendingProgress opened (0: none), each closed when its
// operation starts. Only that box is closed: when none could be opened (eight dialogs
// were open), the user's dialogs stay, and another owner's progress box stays too.
Dialog::TDialogId LoadBox = 0, SaveBox = 0, ClearBox = 0;

void CloseProgressBox(Dialog::TDialogId& Box) {
  Dialog::Close(Box);
  Box = 0;
}

void ShowProgressBox(Dialog::TDialogId& Box, const char* Text) {
  if (!Dialog::IsOpen(Box)) Box = Dialog::ShowProgress(Text);
}

// The whole file into Memory, opened read-only: a missing file stays missing. False
// when it cannot be opened or read, or is not a regular file. Opening never waits (a
// FIFO without a writer, a device), and only a regular file is read.
bool ReadWholeFile(const std::string& FileName, TQuvaStream& Memory) {
  struct TDescriptor {
    int Handle;
    ~TDescriptor() {
      if (Handle >= 0) ::close(Handle);
    }
  } File{::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (File.Handle < 0) return false;
  struct stat Info {};
  if (::fstat(File.Handle, &Info) != 0 || !S_ISREG(Info.st_mode) || Info.st_size >= INT32_MAX) return false;
  char Buffer[65536];
  for (;;) {
    const ssize_t Got = ::read(File.Handle, Buffer, sizeof(Buffer));
    if (Got < 0 && errno == EINTR) continue;
    if (Got < 0) return false;
    if (Got == 0) break;
    if (int64_t(Memory.GetSize()) + Got >= INT32_MAX || Memory.Write(Buffer, int32_t(Got)) != int32_t(Got))
      return false;
  }
  Memory.SetPosition(0);
  return true;
}

// The edit position of a new song: its first real pattern, row 0, order 0, instrument 1,
// and the pattern editor's cursor and view at its first channel and row.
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
  Steps::EditPositionReset();
}

// After a load, a save and a clear: every frame redraws for a while and the help page
// builds its text again.
void FinishOperation() {
  Globals::Redraw = true;
  Globals::RedrawBurst = true;
  Globals::RedrawBurstStart = FrameClock().Ticks();
  Pages::Refresh(Pages::pgHelp);
}

void PerformLoad() {
  TEngineTrack& Track = *Globals::Track;
  Globals::FileName = Globals::LoadFileName;
  if (Track.Playing) {
    {
      SongEdit::TEngineAndMIDILock Locks;
      if (Globals::Sound != nullptr) Globals::Sound->ResetMIDIOutput();
      Track.Playing = false;
      Track.Stop();
    }
    FrameClock().Sleep(125); // the output drains, the MIDI devices get their note-offs
  }
  // The file is read before any lock is taken: however long that takes, the sound
  // and the MIDI output go on.
  TQuvaStream Memory;
  bool HasFile = false;
  TLoadResult Result = TLoadResult::NotAModule;
  try {
    HasFile = ReadWholeFile(Globals::FileName, Memory);
  } catch (const std::bad_alloc&) {
    Memory.Clear();
    Result = TLoadResult::ShortOfMemory;
  }
  {
    SongEdit::TEngineAndMIDILock Locks;
    Track.Playing = false;
    Track.Stop();
    {
      bool Threw = false;
      try {
        Track.Clear();
        // The song learns where its file lies and takes its name from the load: the
        // file's full path, or the own format's name beside it for an import.
        if (HasFile) Result = LoadModuleFile(Track, &Memory, Globals::FileName);
        if (Result == TLoadResult::Loaded) {
          // The song is built whole now: a sample whose float copies cannot be had
          // fails the load as its data would. The file's bytes go first.
          Memory.Clear();
          if (!Track.PrepareRenderCopies()) Result = TLoadResult::ShortOfMemory;
        }
        Globals::FileName = Track.FileName;
        Steps::SongFormatChanged();
      } catch (const std::bad_alloc&) {
        Threw = true;
        Result = TLoadResult::ShortOfMemory;
      } catch (...) {
        Threw = true;
        Result = TLoadResult::NotAModule;
      }
      if (Threw) {
        try {
          Track.Clear();
          Track.TrackType = ettNone;
        } catch (...) {
          Dialog::ShowMessage("FATAL ERROR: Exception at loading!");
        }
      }
      Track.UpdatePatternUsage();
    }
    if (Result == TLoadResult::Loaded && Track.TrackType != ettNone) {
      Pages::Show(Pages::pgEmpty, Pages::WithoutActivate);
      ResetEditPosition();
      // What the song could not hold of the file is said, never left out in silence.
      Dialog::ShowLoadOutcome(Globals::LoadFileName, Result, Track, nullptr);
    } else {
      // Nothing of the song stays, nor its name: a save cannot write over the file.
      Track.Clear();
      // A song without a type opened as none.
      Dialog::ShowLoadOutcome(Globals::LoadFileName, Result == TLoadResult::Loaded ? TLoadResult::NotAModule : Result,
                              Track, HasFile ? &Memory : nullptr);
      Globals::FileName.clear();
    }
    Track.UpdateOrderCount();
    Track.UpdateUsageCounts();
    Track.RemoveEmptySlots();
    // A song named for the own format beside the file it came from (a DMF, IMF or MIDI
    // import) is not on the disk yet: it counts as changed until it is saved there.
    Track.Modified = !Globals::FileName.empty() && Globals::FileName != ModuleFilePath(Globals::LoadFileName);
  }
  // An own-format song may ask for resamplers of its own.
  if (Globals::TrackMixer != nullptr) Globals::TrackMixer->PrepareResampler();
  Steps::SongChanged();
  Globals::LoadFileName.clear();
}

// The song written by the writer of its type (for the own type, the ZIP+XML form when
// the name asks for it) and, for a ".zip" or "...z" name, packed as the one entry of a
// ZIP archive. False when it could not be written whole.
bool WriteSong(TEngineTrack& Track, const std::string& FileName, TQuvaStream& Memory) {
  const std::string Part = FilePart(FileName);
  const std::string Ext = QuvaUtils::LowerCase(PartExtension(Part));
  bool Written = false;
  switch (Track.TrackType) {
  case ettMOD: Written = SaveMOD(Track, Memory); break;
  case ettS3M: Written = SaveS3M(Track, Memory); break;
  case ettXM: Written = SaveXM(Track, Memory); break;
  case ettIT: Written = SaveIT(Track, Memory); break;
  case ettOXV: Written = Ext == ".oxvxml" ? SaveOXVXML(Track, Memory) : SaveOXVF(Track, Memory); break;
  default: return false; // no writer for this type
  }
  if (!Written) return false;
  if (Ext == ".zip" || (!Ext.empty() && Ext.back() == 'z')) {
    // The entry: the name without its last extension, given the type's extension when
    // nothing else is left (song.itz -> song.it, a.xm.zip -> a.xm, song.zip -> song.xm).
    std::string Entry = Part.substr(0, Part.size() - Ext.size());
    if (PartExtension(Entry).empty()) Entry += TypeExtension(Track.TrackType);
    Memory.SetPosition(0);
    TQuvaZIP Archive;
    if (!Archive.AddFile(Entry, Memory, 10)) return false;
    TQuvaStream Packed;
    if (!Archive.SaveToStream(Packed)) return false;
    Memory.Clear();
    Packed.SetPosition(0);
    if (Memory.Assign(Packed) != Packed.GetSize()) return false;
  }
  return true;
}

// The song's name (in the shell and in the song) becomes the target only once the song
// is there: after a failed save, the next one goes where the last good one went.
void PerformSave() {
  TEngineTrack& Track = *Globals::Track;
  const std::string Target = SaveTarget(Globals::SaveFileName, Track.TrackType);
  Globals::SaveFileName.clear();
  // The browsers check the file they are given again: a save within the two seconds of
  // a file time may keep its size and time.
  DirCache::Invalidate(Target);
  if (Track.TrackType == ettMT2) {
    Dialog::ShowMessage("Save in MadTracker format is not possible!");
    return;
  }
  bool Saved = false;
  // A failed save leaves a file that was there as it was; the message says so only then.
  struct stat Old {};
  const bool HadFile = ::stat(Target.c_str(), &Old) == 0 && S_ISREG(Old.st_mode);
  int Error = 0;
  {
    SongEdit::TEngineAndMIDILock Locks;
    Track.UpdatePatternUsage();
    try {
      TQuvaStream Memory;
      Saved = WriteSong(Track, Target, Memory) &&
              QuvaFileSave::ReplaceFile(Target, Memory.GetData(), size_t(Memory.GetSize()), &Error);
    } catch (...) {
      Saved = false;
      Dialog::ShowMessage("FATAL ERROR: Exception at saving!");
    }
    Track.SaveInPlace = true;
    // A song that did not reach the disk stays marked as changed.
    if (Saved) {
      Track.Modified = false;
      Track.FileName = Target;
      Globals::FileName = Target;
    }
  }
  if (!Saved) Globals::ShowStatusMessage(SaveFailedMessage(Target, HadFile, Error), FileMessageTime);
}

void PerformClear() {
  try {
    // A clear that failed has said so and leaves the song marked as changed.
    if (DialogNewSong::ClearSong()) {
      SongEdit::UnderEngineLock([] {
        Globals::Track->Stop();
        Globals::Track->Modified = false;
      });
    }
  } catch (...) {
    Dialog::ShowMessage("FATAL ERROR: Exception at clearing!");
  }
  ResetEditPosition();
  Steps::SongChanged();
}

} // namespace

std::string SaveTarget(const std::string& Name, uint8_t Type) {
  if (Name.empty() || FilePart(Name).find('.') != std::string::npos) return Name;
  return Name + TypeExtension(Type);
}

std::string SaveErrorText(int Error) {
  switch (Error) {
  case 0: return std::string();
  case ENOSPC: return "no space left on the disk";
  case EDQUOT: return "the disk quota is used up";
  case EROFS: return "the disk is read-only";
  case EACCES:
  case EPERM: return "permission denied";
  case ENOENT: return "the folder does not exist";
  case ENOTDIR: return "a part of the path is no folder";
  case EISDIR: return "a folder has that name";
  case EFBIG: return "the file grew too large";
  case ENAMETOOLONG: return "the name is too long";
  case EIO: return "the disk failed to write";
  default: return QuvaUtils::LowerCase(std::strerror(Error));
  }
}

std::string SaveFailedMessage(const std::string& FileName, bool OldFileKept, int Error) {
  const std::string Name = UnitWin32Core::DisplayText(FilePart(FileName));
  const std::string Reason = SaveErrorText(Error);
  return (OldFileKept ? "Saving failed, the old file is kept: " : "Saving failed: ") + Name +
         (Reason.empty() ? std::string() : " (" + Reason + ")");
}

void ShowPendingProgress() {
  // Each operation's box is opened here and closed by its handle when the operation
  // ends, wherever it then lies in the stack.
  if (Globals::ClearPending) ShowProgressBox(ClearBox, "Clearing...");
  if (Globals::SavePending) ShowProgressBox(SaveBox, "Saving...");
  if (Globals::LoadPending) ShowProgressBox(LoadBox, "Loading...");
}

void ProcessPendingFileOperations() {
  if (Globals::LoadPending) {
    CloseProgressBox(LoadBox);
    if (!Globals::LoadFileName.empty()) PerformLoad();
    Globals::LoadPending = false;
    FinishOperation();
  }
  if (Globals::SavePending) {
    CloseProgressBox(SaveBox);
    if (!Globals::SaveFileName.empty()) PerformSave();
    if (Globals::Page == Pages::pgSaveModule) Pages::Show(Pages::pgEmpty, Pages::WithoutActivate);
    Globals::SavePending = false;
    Pages::ReadDirectory(Pages::pgLoadModule, true);
    // The writer fits the song to its format (a MOD's speed and tempo, an XM's Gxx):
    // the song variables show what the song now holds.
    Pages::Refresh(Pages::pgVariables);
    Pages::Refresh(Pages::pgSampleList);
    FinishOperation();
  }
  if (Globals::ClearPending) {
    CloseProgressBox(ClearBox);
    PerformClear();
    Globals::ClearPending = false;
    FinishOperation();
  }
}

} // namespace MainCore
