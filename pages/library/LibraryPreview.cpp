// The libraries' preview keys.
#include "pages/library/LibraryPreview.h"

#include <cctype>

#include "foundation/EngineFunctions.h"
#include "playback/EngineChannel.h"
#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/NotePreview.h"
#include "shell/core/SongEdit.h"
#include "song/EngineTrack.h"

namespace LibraryPreview {

namespace {

// Turns key events into cells written on the song's pattern channels, so that a library's preview
// slot sounds through the song's own playback. HandleKey takes MIDI events and Alt+N, and
// HandleKeyLeft takes typed note keys. Both routes check that the slot exists, then write their
// cells under the engine lock. Cell notes are one above the key's number, which leaves 0 for no
// note.
constexpr uint8_t NoteCut = 254;

// Whether a pattern channel sounds the preview slot.
bool Plays(const TEngineTrack& Song, const TEngineChannel& Channel, const TPreviewSlot& Slot) {
  if (Channel.MixSample == nullptr) return false;
  // The null test matters: without it, a channel with no sample would match a slot that has none,
  // since both pointers would be null.
  if (Slot.DirectSample) return Channel.Sample != nullptr && Channel.Sample == Song.GetSample(Slot.Number);
  const TEngineInstrument* Instrument = Song.GetInstrument(Slot.Number);
  return Instrument != nullptr && (Channel.Instrument == Instrument || Channel.VoiceInstrument == Instrument);
}

NotePreview::TPreviewCell Cell(uint8_t Note, uint16_t Number, const TPreviewSlot& Slot) {
  return {.Note = Note, .Number = Number, .DirectSample = Slot.DirectSample};
}

// Channel must already be a valid index, as it is not checked here. A missing channel gives 0,
// which matches no released key because those start at 1.
uint8_t ChannelNote(const TEngineTrack& Song, int32_t Channel) {
  const TEngineChannel* C = Song.PatternChannels[size_t(Channel)].get();
  return C != nullptr ? C->Note : 0;
}

// A released MIDI key: with multichannel playback every channel that sounds it from the
// slot, else the preview channel when it does.
void Release(TEngineTrack& Song, int32_t MIDINote, const TPreviewSlot& Slot) {
  // The same shift as at note on: MIDI note 60 was written as 61, so 61 is looked for.
  const uint8_t Released = uint8_t(MIDINote + 1);
  if (Globals::MultichannelPlayback) {
    // Both limits are needed, as ChannelCount alone does not keep the index inside
    // PatternChannels.
    for (int32_t I = 0; I < Song.ChannelCount && size_t(I) < Song.PatternChannels.size(); ++I) {
      const TEngineChannel* Channel = Song.PatternChannels[size_t(I)].get();
      if (Channel != nullptr && Plays(Song, *Channel, Slot) && Channel->Note == Released)
        NotePreview::WriteCell(Song, I, Cell(Slot.ReleaseNote, 0, Slot));
    }
    return;
  }
  // ChannelValid has to come first, since ChannelNote indexes with PreviewChannel unchecked.
  if (NotePreview::ChannelValid(Song) && ChannelNote(Song, Globals::PreviewChannel) == Released)
    NotePreview::WriteCell(Song, Globals::PreviewChannel, Cell(Slot.ReleaseNote, Slot.Number, Slot));
}

} // namespace

bool Exists(const TEngineTrack& Song, const TPreviewSlot& Slot) {
  return Slot.DirectSample ? Song.GetSample(Slot.Number) != nullptr : Song.GetInstrument(Slot.Number) != nullptr;
}

bool HandleKey(const Keys::TKeyEvent& Event, const TPreviewSlot& Slot) {
  // A MIDI event refused for want of a slot is refused by MultichannelKey too, and so passes on.
  return HandleMIDI(Event, Slot) || MultichannelKey(Event);
}

bool HandleKeyLeft(const Keys::TKeyEvent& Event, const TPreviewSlot& Slot) {
  return IsNoteKey(Event) && PlayNote(Event.Char, Slot);
}

bool HandleMIDI(const Keys::TKeyEvent& Event, const TPreviewSlot& Slot) {
  TEngineTrack* Song = Globals::Track;
  if (!Event.FromMIDI || Song == nullptr || !Exists(*Song, Slot)) return false;
  // Drops the low four bits, the MIDI channel: 0x93 becomes 0x90. Other kinds, such as 0xB0, write
  // nothing but still count as used.
  const int32_t Status = Event.MIDIStatus & 0xF0;
  SongEdit::UnderEngineLock([&] {
    if (Status == 0x80) {
      Release(*Song, Event.MIDINote, Slot);
    } else if (Status == 0x90) {
      // Comes before PreviewChannel is read, so that the cell goes to the channel current after
      // the advance.
      NotePreview::AdvanceForNewNote(*Song);
      NotePreview::TPreviewCell Played = Cell(uint8_t(Event.MIDINote + 1), Slot.Number, Slot);
      NotePreview::ApplyVelocity(Played, Event.MIDIVelocity);
      NotePreview::WriteCell(*Song, Globals::PreviewChannel, Played);
    }
  });
  return true;
}

bool MultichannelKey(const Keys::TKeyEvent& Event) {
  const bool AltOnly = (Event.Modifiers & Keys::ModAlt) != 0 && (Event.Modifiers & (Keys::ModCtrl | Keys::ModShift)) == 0;
  if (Event.FromMIDI || !Event.Pressed || !AltOnly || Event.KeyCode != 'n') return false;
  NotePreview::ToggleMultichannel();
  return true;
}

bool IsNoteKey(const Keys::TKeyEvent& Event) {
  return Event.Pressed && !Event.FromMIDI && !Event.Repeat && (Event.Modifiers & Keys::ModCtrl) == 0 &&
         Event.Char >= 1 && Event.Char <= 127;
}

bool PlayNote(int32_t Char, const TPreviewSlot& Slot) {
  TEngineTrack* Song = Globals::Track;
  if (Song == nullptr || !Exists(*Song, Slot) || !NotePreview::ChannelValid(*Song)) return false;
  return SongEdit::UnderEngineLock([&] {
    int32_t Note = 0, Octave = Globals::CurrentOctave;
    // Upper case makes q and Q the same key. A character that is no note key leaves here, before
    // the preview channel is advanced.
    if (!EngineFunctions::KeyToNote(uint8_t(std::toupper(Char & 0xFF)), Note, Octave)) return false;
    NotePreview::AdvanceForNewNote(*Song);
    // Note 0 in octave 5 gives 0 + 60 + 1 = 61, the cell MIDI note 60 gets. A negative octave
    // marks the special keys, whose Note goes into the cell without that sum.
    if (Octave >= 0)
      NotePreview::WriteCell(*Song, Globals::PreviewChannel, Cell(uint8_t(Note + 12 * Octave + 1), Slot.Number, Slot));
    else if (Slot.DirectSample)
      NotePreview::WriteCell(*Song, Globals::PreviewChannel, Cell(NoteCut, Slot.Number, Slot));
    else
      NotePreview::WriteCell(*Song, Globals::PreviewChannel, Cell(uint8_t(Note), 0, Slot));
    return true;
  });
}

} // namespace LibraryPreview
