// The key map of one instrument: for each of the keys C-0..B-9 the note that is
// played and the sample that plays it. Unlike the other lists this box edits
// the song, through the owner's host, which locks and marks the song.
#pragma once
#include <cstdint>
#include <string>

#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomListBox.h"

class TEngineInstrument;
class TEngineSongEditHost;

class TCustomInstrumentNoteSampleListBox : public TCustomListControl {
public:
  static constexpr int32_t KeyCount = 120; // rows: key i is note i + 1

  explicit TCustomInstrumentNoteSampleListBox(TCustomControlList* List);
  void Draw() override;
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) override;
  bool HandleMouse(int32_t X, int32_t Y, int32_t Code) override;

  // Enters one character at the selected key and column (Cursor 0 the note
  // name, 2 the octave digit, 4 and 5 the sample digits); true when the
  // character means something there. A changed entry goes to the song
  // through Host; Space and '.' move on to the next key.
  bool EnterChar(uint8_t Char);
  // The six-character entry text of a key: note name, a blank, the sample
  // number's low byte in hex ("..": none).
  std::string EntryText(int32_t Key) const;

  TEngineInstrument* Instrument = nullptr; // not owned; without one only the frame is drawn
  TEngineSongEditHost* Host = nullptr;     // the owner's; without it the map is only shown
  int32_t Cursor = -1; // the entry column: 0 note name, 2 octave, 4 and 5 the sample digits
};
