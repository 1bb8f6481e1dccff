// The shell's shared state and helpers: the current audio output with the engine lock,
// the MIDI import settings, and the text and file-name routines under the shell's names.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/QuvaUtils.h"

class TEngineSound;
class TEngineTrack;
class TEngineTrackMixer;
class TEngineMIDIOutputThread;
struct TEngineTrackMixerSnapshot;

namespace Globals {

// The current audio output; its owner is the shell's engine set-up. Never null while
// the user interface can edit the song.
extern TEngineSound* Sound;

// The engine lock on the current output; both do nothing while there is none. The
// program takes it through shell/core/SongEdit.h (a scope, an edit of the song, a read
// of what the audio thread changes); only the editors' hosts call these directly.
void LockSound();
void UnlockSound();

// The edited song and its mixer, and the MIDI output thread: created and replaced only
// by the engine set-up.
extern TEngineTrack* Track;
extern TEngineTrackMixer* TrackMixer;
extern TEngineMIDIOutputThread* MIDIOutputThread;

// The main loop's state, read and changed on the GUI thread only.
extern bool Terminated;            // the loop ends after the frame in which this is set
extern bool Redraw;                // the next frame must be drawn
extern bool WindowExposed;         // the window lost its picture: the next frame is shown whole
extern bool RedrawBurst;           // every frame redraws until 250 ms after RedrawBurstStart
extern uint64_t RedrawBurstStart;
extern int32_t Page;               // the current page (Pages::TPageNumber; the load page at start)
extern uint32_t TimeBase;          // frame clock, milliseconds of the millisecond timer
extern uint32_t ElapsedTime;
extern uint32_t PreviousElapsedTime;
extern uint32_t FrameDelta;        // milliseconds of the last frame
extern bool ShowFPS;               // no frame limiter, every frame drawn
extern bool ShowSettingsAtStart;

// The logical screen: its size in pixels and in character cells.
extern int32_t ScreenWidth;
extern int32_t ScreenHeight;
extern int32_t ScreenColumns;
extern int32_t ScreenRows;

// The mouse in logical screen pixels; MouseActive while it is over the screen.
extern int32_t MouseX;
extern int32_t MouseY;
extern bool MouseActive;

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

// --- screen: state the frame drawing reads and the core's settings and main loop write.
namespace Globals {
// The heard playback snapshot, copied at the start of every frame.
extern TEngineTrackMixerSnapshot MixerSnapshot;
// The edit position (the header shows it; the pages and the play commands change it).
extern int32_t CurrentPattern;
extern int32_t CurrentRow;
extern int32_t CurrentOrder;
extern int32_t CurrentInstrument;  // 0..255
extern int32_t CurrentOctave;      // 0..9
extern int32_t LastDrawnPage;      // -1 until a page was drawn
// Settings of config.ini's section "global" that change how the screen is drawn.
extern bool ResizeMode;               // "resizemode": the grid grows with the window
extern bool BorderEnabled;            // "drawborder"
extern bool ClassicMode;              // "classicmode": level meters without the peak colour
extern bool TextureInterpolation;     // "textureinterpolation": font atlas and cursor filtered
extern bool FBOTextureInterpolation;  // "fbotextureinterpolation": the scaled screen filtered
} // namespace Globals

// The window's client area in pixels; the window layer keeps it current.
namespace CPAL {
extern int32_t ClientWidth;
extern int32_t ClientHeight;
} // namespace CPAL
