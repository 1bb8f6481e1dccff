// The keys that play a library's preview slot: MIDI notes, the note keys the lists leave
// unused and Alt+N. The sample library plays its preview sample (slot 257) and cuts a
// released MIDI key; the instrument library plays its preview instrument (slot 260)
// and releases it with a note off.
#pragma once
#include <cstdint>

#include "shell/pages/Pages.h"
#include "shell/window/UnitWin32Core.h"

class TEngineChannel;
class TEngineTrack;

namespace LibraryPreview {

struct TPreviewSlot {
  uint16_t Number;     // the song's slot
  bool DirectSample;   // the number names a sample, played without an instrument
  uint8_t ReleaseNote; // the cell note of a released MIDI key: 254 cut, 255 off
};
constexpr TPreviewSlot SamplePreview = {257, true, 254};
constexpr TPreviewSlot InstrumentPreview = {260, false, 255};

// Whether the song has the preview slot.
bool Exists(const TEngineTrack& Song, const TPreviewSlot& Slot);

// A library page's keys before its controls: MIDI notes and Alt+N. True when used.
bool HandleKey(const UnitWin32Core::TKeyEvent& Event, const TPreviewSlot& Slot);
// A key the page's controls left: a note key (IsNoteKey) plays the slot. True when used.
bool HandleKeyLeft(const UnitWin32Core::TKeyEvent& Event, const TPreviewSlot& Slot);
// The two as the key routines of the record of the library page that previews Slot.
template <TPreviewSlot Slot>
Pages::TKeyAnswer PageKey(const UnitWin32Core::TKeyEvent& Event) {
  return HandleKey(Event, Slot) ? Pages::TKeyAnswer::Used : Pages::TKeyAnswer::PassOn;
}
template <TPreviewSlot Slot>
bool PageKeyLeft(const UnitWin32Core::TKeyEvent& Event) {
  return HandleKeyLeft(Event, Slot);
}

// A MIDI event while the slot exists: used; a note on plays, a note off releases.
// False (unused) otherwise.
bool HandleMIDI(const UnitWin32Core::TKeyEvent& Event, const TPreviewSlot& Slot);
// Alt+N: multichannel playback on or off.
bool MultichannelKey(const UnitWin32Core::TKeyEvent& Event);
// Whether a key the controls left is offered to PlayNote: a typed character 1..127
// without Ctrl, not from MIDI and not repeated.
bool IsNoteKey(const UnitWin32Core::TKeyEvent& Event);
// The note key Char of the current octave on the preview channel; the two cut keys
// give a note cut (the instrument library: their own special notes without an
// instrument). False when the slot or the channel is missing, or Char is no note key.
bool PlayNote(int32_t Char, const TPreviewSlot& Slot);

} // namespace LibraryPreview
