// The shell's shared state and helpers: the current audio output with the engine lock,
// the MIDI import settings, and the text and file-name routines under the shell's names.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/QuvaUtils.h"

class TEngineSound;

namespace Globals {

// The current audio output; its owner is the shell's engine set-up. Never null while
// the user interface can edit the song.
extern TEngineSound* Sound;

// The engine lock: every change the user interface makes to the song or the engine,
// and every load, save and clear, stands between these two. Both do nothing while
// there is no output.
void LockSound();
void UnlockSound();

// config.ini section "midiimport"; copied into the edited song.
extern int32_t MIDIImportRowsPerBeat;  // "rowsperbeat"
extern int32_t MIDIImportPatternSize;  // "patternsize"
extern bool MIDIImportScan;            // "scan"
extern bool MIDIImportFullConvert;     // "fullmodconvert"

using QuvaUtils::ChangeFileExt;
using QuvaUtils::ExtractFileExt;
using QuvaUtils::ExtractFileName;
using QuvaUtils::ExtractFilePath;
using QuvaUtils::FileExists;
using QuvaUtils::IntToStrZeroPad;
using QuvaUtils::LowerCase;
using QuvaUtils::StrToIntZero;
using QuvaUtils::Trim;
using QuvaUtils::UpperCase;
using QuvaUtils::WildcardMatch;

std::string IntToStr(int32_t Value);

// Appends '/' to a non-empty text that does not end in one.
inline std::string IncludeTrailingBackslash(const std::string& Dir) {
  return QuvaUtils::IncludeTrailingPathDelimiter(Dir);
}

} // namespace Globals
