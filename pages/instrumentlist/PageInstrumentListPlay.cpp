// The instrument list page's playing side: note keys, Space in the envelope editor and
// MIDI notes that preview the selected instrument, the page's keys, the mouse, and the
// marks of the instruments that sound.
#include <algorithm>
#include <cctype>

#include "foundation/EngineFunctions.h"
#include "pages/instrumentlist/PageInstrumentList.h"
#include "pages/instrumentlist/PageInstrumentListControls.h"
#include "playback/EngineChannel.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/Globals.h"
#include "shell/controls/CustomSlotListBox.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/NotePreview.h"
#include "shell/core/SongEdit.h"
#include "song/EngineTrack.h"

namespace PageInstrumentList {

namespace {

TControls& C = Controls();

using NotePreview::TPreviewCell;

// What the envelope editor reports for Space pressed and released.
constexpr int32_t PlayKeyDown = 233, PlayKeyUp = 234;
constexpr uint8_t NoteOff = 255;

// The song and the selected slot when that slot holds an instrument.
TEngineTrack* SongWithInstrument(int32_t& Slot) {
  Slot = SelectedSlot();
  TEngineTrack* Song = Globals::Track;
  if (Song == nullptr || Slot < 1 || Slot > TCustomSlotListBox::LastRow + 1) return nullptr;
  return Song->GetInstrument(Slot) != nullptr ? Song : nullptr;
}

// The cell of a played key: a note of the current octave with the slot, or one of the
// special notes (note cut, 252, note off) without an instrument.
bool KeyCell(int32_t Character, int32_t Slot, TPreviewCell& Cell) {
  int32_t Note = 0, Octave = Globals::CurrentOctave;
  if (Character == PlayKeyDown) {
    Octave = 5;
  } else if (Character == PlayKeyUp) {
    Note = NoteOff;
    Octave = -1;
  } else if (Character < 0 || Character > 255 ||
             !EngineFunctions::KeyToNote(uint8_t(std::toupper(Character)), Note, Octave)) {
    return false;
  }
  Cell.Note = uint8_t(Octave >= 0 ? Note + 12 * Octave + 1 : Note);
  Cell.Number = uint16_t(Octave >= 0 ? Slot : 0);
  return true;
}

// A released MIDI key gives the selected instrument's note a note off.
void ReleaseMIDINote(TEngineTrack& Song, int32_t Slot, const Keys::TKeyEvent& Event) {
  const TEngineInstrument* Instrument = Song.GetInstrument(Slot);
  SongEdit::UnderEngineLock([&] {
    NotePreview::ReleaseMIDINote(Song, Event.MIDINote, Event.MIDIVelocity,
                                 {.Note = NoteOff, .Number = uint16_t(Slot)},
                                 [Instrument](const TEngineChannel& Channel) {
                                   return Channel.Instrument == Instrument || Channel.VoiceInstrument == Instrument;
                                 });
  });
}

void PlayMIDINote(TEngineTrack& Song, int32_t Slot, const Keys::TKeyEvent& Event) {
  SongEdit::UnderEngineLock([&] {
    NotePreview::AdvanceForNewNote(Song);
    TPreviewCell Cell{.Note = uint8_t(Event.MIDINote + 1), .Number = uint16_t(Slot)};
    NotePreview::ApplyVelocity(Cell, Event.MIDIVelocity);
    NotePreview::WriteCell(Song, Globals::PreviewChannel, Cell);
  });
}

// Every MIDI event is used while the selected slot holds an instrument; only note on and
// note off play.
bool HandleMIDI(const Keys::TKeyEvent& Event) {
  int32_t Slot = 0;
  TEngineTrack* Song = SongWithInstrument(Slot);
  if (Song == nullptr) return false;
  if (Event.MIDIStatus == 0x80) ReleaseMIDINote(*Song, Slot, Event);
  if (Event.MIDIStatus == 0x90) PlayMIDINote(*Song, Slot, Event);
  return true;
}

// "<" and ">": the preview channel one down or up.
bool ChannelKey(const Keys::TKeyEvent& Event) {
  if (!Event.Pressed || (Event.Modifiers & Keys::ModCtrl) != 0 || (Event.Char != '<' && Event.Char != '>'))
    return false;
  if (Globals::Track == nullptr) return false;
  NotePreview::SelectChannel(*Globals::Track, Globals::PreviewChannel + (Event.Char == '<' ? -1 : 1));
  return true;
}

bool MultichannelKey(const Keys::TKeyEvent& Event) {
  const bool AltOnly = (Event.Modifiers & Keys::ModAlt) != 0 && (Event.Modifiers & (Keys::ModCtrl | Keys::ModShift)) == 0;
  if (!Event.Pressed || !AltOnly || Event.KeyCode != 'n') return false;
  NotePreview::ToggleMultichannel();
  return true;
}

bool InstrumentMode() { return Globals::Track != nullptr && Globals::Track->InstrumentMode; }

// One voice of the snapshot marks the instrument it sounds.
void MarkVoice(const TEngineTrackMixerChannelSnapshot& Voice) {
  if ((Voice.Flags & 1) == 0 || Voice.SampleNumber == 0) return;
  if (Voice.InstrumentNumber < 1 || Voice.InstrumentNumber > TCustomSlotListBox::LastRow + 1) return;
  C.InstrumentList->RowMarks[size_t(Voice.InstrumentNumber - 1)] =
      Voice.CellNote != 0 || Voice.CellInstrument != 0 ? 3 : 2;
}

} // namespace

bool OnPlayNoteKey(TCustomControl* /*Control*/, int32_t /*Index*/, int32_t Character) {
  int32_t Slot = 0;
  TEngineTrack* Song = SongWithInstrument(Slot);
  if (Song == nullptr || !NotePreview::ChannelValid(*Song)) return false;
  TPreviewCell Cell;
  if (!KeyCell(Character, Slot, Cell)) return false;
  SongEdit::UnderEngineLock([&] {
    // The release of Space stops the note where it was started.
    if (Character != PlayKeyUp) NotePreview::AdvanceForNewNote(*Song);
    NotePreview::WriteCell(*Song, Globals::PreviewChannel, Cell);
  });
  return true;
}

void FollowCurrentInstrument() {
  if (!InstrumentMode() || C.InstrumentList == nullptr) return;
  const int32_t Current = Globals::CurrentInstrument;
  if (Current < 1 || Current > TCustomSlotListBox::LastRow + 1 || Current == SelectedSlot()) return;
  C.InstrumentList->ItemIndex = Current - 1;
  Refresh(false);
}

void MakeCurrentInstrument() {
  if (InstrumentMode() && C.InstrumentList != nullptr && Globals::CurrentInstrument != SelectedSlot())
    Globals::CurrentInstrument = SelectedSlot();
}

void MarkPlayingInstruments() {
  const TEngineTrack* Song = Globals::Track;
  if (Song == nullptr || C.InstrumentList == nullptr) return;
  SongEdit::UnderEngineLock([&] {
    for (uint8_t& Mark : C.InstrumentList->RowMarks)
      if (Mark != 0) Mark = 1;
    const TEngineTrackMixerSnapshot& S = Globals::MixerSnapshot;
    const int32_t Groups[3][2] = {{0, Song->ChannelCount},
                                  {TEngineTrackMixerSnapshot::BackgroundBase, Song->BackgroundChannelCount},
                                  {TEngineTrackMixerSnapshot::DrumBase, Song->DrumChannelCount}};
    for (const auto& Group : Groups)
      for (int32_t I = 0; I < std::clamp(Group[1], 0, 256); ++I) MarkVoice(S.Channels[Group[0] + I]);
  });
}

Pages::TKeyAnswer HandleKey(const Keys::TKeyEvent& Event) {
  const bool Used = Event.FromMIDI ? HandleMIDI(Event) : MultichannelKey(Event) || ChannelKey(Event);
  return Used ? Pages::TKeyAnswer::Used : Pages::TKeyAnswer::PassOn;
}

} // namespace PageInstrumentList
