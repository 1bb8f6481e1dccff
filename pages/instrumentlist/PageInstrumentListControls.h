// The instrument list's named controls, for the page's own files and its tests.
#pragma once
#include <array>

#include "pages/instrumentlist/PageInstrumentList.h"

class TCustomEdit;
class TCustomInstrumentEnvelopeEditor;
class TCustomInstrumentListBox;
class TCustomInstrumentNoteSampleListBox;
class TCustomMultiToggle;
class TCustomThumbbar;
class TCustomToggle;
class TCustomToggleButton;

namespace PageInstrumentList {

// The controls, owned by the page's control list; all nil while the page has none.
struct TControls {
  TCustomInstrumentListBox* InstrumentList = nullptr;
  TCustomInstrumentNoteSampleListBox* NoteSampleList = nullptr; // on General
  TCustomInstrumentEnvelopeEditor* EnvelopeEditor = nullptr;     // on the envelope tabs
  // The tab buttons.
  std::array<TCustomToggleButton*, TabCount> Tabs{};
  // General.
  std::array<TCustomToggleButton*, 4> NewNoteAction{};
  std::array<TCustomToggleButton*, 4> DuplicateCheckType{};
  std::array<TCustomToggleButton*, 3> DuplicateCheckAction{};
  TCustomEdit* FileName = nullptr;
  // The envelope tabs.
  TCustomToggle* Enabled = nullptr;
  TCustomToggle* Carry = nullptr;
  TCustomMultiToggle* Mode = nullptr;
  TCustomMultiToggle* Centre = nullptr;
  TCustomThumbbar* Separation = nullptr;
  TCustomThumbbar* Swing = nullptr;
  TCustomToggle* Loop = nullptr;
  TCustomThumbbar* LoopStart = nullptr;
  TCustomThumbbar* LoopEnd = nullptr;
  TCustomToggle* Sustain = nullptr;
  TCustomThumbbar* SustainStart = nullptr;
  TCustomThumbbar* SustainEnd = nullptr;
};
TControls& Controls();

// The page's keys before its list (PageInstrumentListPlay.cpp): MIDI notes, Alt+N and
// the preview channel's keys.
Pages::TKeyAnswer HandleKey(const UnitWin32Core::TKeyEvent& Event);

} // namespace PageInstrumentList
