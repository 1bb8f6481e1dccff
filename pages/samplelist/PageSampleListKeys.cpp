// The sample list page's keys: note keys and MIDI notes that play the selected
// sample, the tuning keys, the name and loop shortcuts, the preview channel, and the
// slot moves of Alt+Insert and Alt+Delete.
#include <cctype>

#include "foundation/EngineFunctions.h"
#include "shell/core/NotePreview.h"
#include "pages/samplelist/PageSampleList.h"
#include "pages/samplelist/PageSampleListControls.h"
#include "pages/samplelist/SampleEdits.h"
#include "pages/samplelist/SampleSelection.h"
#include "pages/samplelist/SampleSlots.h"
#include "playback/EngineChannel.h"
#include "shell/Globals.h"
#include "shell/controls/CustomSlotListBox.h"
#include "shell/controls/KeyRows.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/SongEdit.h"
#include "shell/screen/StatusLine.h"
#include "song/EngineTrack.h"

namespace PageSampleList {

namespace {

TControls& C = Controls();

constexpr uint8_t NoteCut = 254;

bool InSampleMode() { return Globals::Track != nullptr && !Globals::Track->InstrumentMode; }
bool ListFocused() { return C.List != nullptr && C.List->IsFocused(); }

// --- Note previews.

void PlaySelected(uint8_t Note, int32_t Velocity, bool WithVelocity) {
  NotePreview::TPreviewCell Cell{.Note = Note, .Number = uint16_t(SelectedSlot()), .DirectSample = true};
  if (WithVelocity) NotePreview::ApplyVelocity(Cell, Velocity);
  NotePreview::WriteCell(*Globals::Track, Globals::PreviewChannel, Cell);
}

// A released MIDI key cuts the note of the selected sample.
void MIDINoteOff(TEngineTrack& Track, const Keys::TKeyEvent& Event) {
  const TEngineSample* Sample = SelectedSample();
  NotePreview::ReleaseMIDINote(
      Track, Event.MIDINote, Event.MIDIVelocity,
      {.Note = NoteCut, .Number = uint16_t(SelectedSlot()), .DirectSample = true},
      [Sample](const TEngineChannel& Channel) { return Channel.Sample == Sample; });
}

// A MIDI note on or off plays or releases the selected sample; with a sample there,
// every MIDI event is used.
bool HandleMIDI(const Keys::TKeyEvent& Event) {
  TEngineTrack& Track = *Globals::Track;
  const int32_t Status = Event.MIDIStatus & 0xF0;
  SongEdit::UnderEngineLock([&] {
    if (Status == 0x80) {
      MIDINoteOff(Track, Event);
    } else if (Status == 0x90) {
      NotePreview::AdvanceForNewNote(Track);
      PlaySelected(uint8_t(Event.MIDINote + 1), Event.MIDIVelocity, true);
    }
  });
  return true;
}

// --- The key rows' actions.

// Edit changes the selected sample under the engine lock and marks the song modified;
// then the page shows it again (RedrawWave: and its waveform).
template <class TEdit> void EditSelected(TEdit Edit, bool RedrawWave) {
  SongEdit::EditSong([&] {
    Edit(*SelectedSample());
    return true;
  });
  Globals::Redraw = true;
  Refresh(true, RedrawWave);
}

void ClearNames() {
  EditSelected(
      [](TEngineSample& S) {
        S.Name.clear();
        S.FileName.clear();
      },
      false);
}

void SnapLoops() {
  EditSelected([](TEngineSample& S) { S.AutoSnapLoops(); }, true);
}

template <bool Octave, bool Up>
void Transpose() {
  EditSelected(
      [](TEngineSample& S) {
        const uint8_t Type = Globals::Track->TrackType;
        SampleEdits::Transpose(S, Type == ettS3M || Type == ettIT || Type == ettOXV, Octave, Up);
      },
      false);
}

template <int32_t Delta>
void MoveSelectedSlots() {
  MoveSlots(Delta);
}

bool HasSample() { return SelectedSample() != nullptr; }
bool ListWithSample() { return ListFocused() && HasSample(); }
bool ListWithSlot() { return ListFocused() && SelectedSlot() >= 1 && SelectedSlot() <= 255; }
using KeyRows::AltOnly, KeyRows::CtrlNoAlt;

const KeyRows::TKeyRow<void()> PageKeys[] = {
    {'c', AltOnly, ListWithSample, ClearNames},
    {'w', AltOnly, ListWithSample, SnapLoops},
    {Keys::KeyKeypadMinus, CtrlNoAlt, HasSample, Transpose<false, false>},
    {Keys::KeyKeypadPlus, CtrlNoAlt, HasSample, Transpose<false, true>},
    {Keys::KeyKeypadMinus, AltOnly, HasSample, Transpose<true, false>},
    {Keys::KeyKeypadPlus, AltOnly, HasSample, Transpose<true, true>},
    {'n', AltOnly, nullptr, NotePreview::ToggleMultichannel},
    {Keys::KeyDelete, AltOnly, ListWithSlot, MoveSelectedSlots<-1>},
    {Keys::KeyInsert, AltOnly, ListWithSlot, MoveSelectedSlots<1>},
};

// "<" and ">" typed in the list's note column move the preview channel.
bool PreviewChannelKey(const Keys::TKeyEvent& Event) {
  if ((Event.KeyCode & Keys::KeyReleased) || (Event.Char != '<' && Event.Char != '>')) return false;
  if ((Event.Modifiers & Keys::ModCtrl) || !ListFocused() || C.List->Cursor < C.List->Width - 11) return false;
  NotePreview::SelectChannel(*Globals::Track, Globals::PreviewChannel + (Event.Char == '<' ? -1 : 1));
  return true;
}

} // namespace

namespace Selection {

void FollowCurrentInstrument() {
  if (!InSampleMode() || C.List == nullptr) return;
  const int32_t Current = Globals::CurrentInstrument;
  if (Current <= 0 || Current == SelectedSlot()) return;
  C.List->ItemIndex = std::min(Current, 255) - 1;
  Refresh(false, false);
}

void SetCurrentInstrument() {
  if (InSampleMode() && C.List != nullptr && Globals::CurrentInstrument != SelectedSlot())
    Globals::CurrentInstrument = SelectedSlot();
}

} // namespace Selection

bool OnPlayNoteKey(TCustomControl* List, int32_t Slot, int32_t Char) {
  if (List == nullptr || List != C.List || Slot != SelectedSlot() || SelectedSample() == nullptr) return false;
  TEngineTrack& Track = *Globals::Track;
  if (!NotePreview::ChannelValid(Track)) return false;
  return SongEdit::UnderEngineLock([&] {
    int32_t Note = 0, Octave = Globals::CurrentOctave;
    if (!EngineFunctions::KeyToNote(uint8_t(std::toupper(Char & 0xFF)), Note, Octave)) return false;
    NotePreview::AdvanceForNewNote(Track);
    // Both special keys cut the note.
    const int32_t CellNote = Octave >= 0 ? Note + 12 * Octave + 1 : Note == 252 ? NoteCut : Note;
    PlaySelected(uint8_t(CellNote), 0, false);
    return true;
  });
}

Pages::TKeyAnswer HandleKey(const UnitWin32Core::TKeyEvent& Event) {
  using enum Pages::TKeyAnswer;
  if (Globals::Track == nullptr) return NotUsed;
  if (Event.FromMIDI && SelectedSample() != nullptr) return HandleMIDI(Event) ? Used : NotUsed;
  return KeyRows::Run(PageKeys, Event) || PreviewChannelKey(Event) ? Used : PassOn;
}

void MoveSlots(int32_t Delta) {
  const int32_t Slot = SelectedSlot();
  if (Slot < 1 || Slot > 255 || Globals::Track == nullptr) return;
  // A move that would lose a sample does nothing, but counts as an edit all the same.
  SongEdit::EditSong([&] {
    // The pattern editor's undo entries hold the old numbers: they go with the move.
    const bool Moved = SampleSlots::Move(*Globals::Track, Slot, Delta);
    if (Moved && InSampleMode()) Pages::SlotsRenumbered();
    return true;
  });
  Refresh(true, true);
  Globals::Redraw = true;
}

} // namespace PageSampleList
