// The pattern grid of the pattern editor page: the widget around the editor's
// model (editors/pattern/PatternEditorModel.h) with drawing, the key tables, value
// entry with MIDI recording, and the mouse. It shows the model's notices and
// switches the program's settings that its keys name.
//
// Everything runs on the user-interface thread.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "editors/pattern/PatternEditorModel.h"
#include "shell/controls/CustomControls.h"
#include "song/EnginePattern.h"

class TEngineTrack;

struct TPatternEditorHit {
  int32_t HitChannel = -1;
  int32_t HitColumn = -1;
};

// The model's host in the program: the shell's continuous-view settings, its edit
// order, the heard playback snapshot and the engine lock.
class TShellPatternEditorHost final : public TPatternEditorHost {
public:
  bool ContinuousView() const override;
  int32_t EditOrder() const override;
  void SetEditOrder(int32_t Order) override;
  bool HeardPlaying() const override;
  int32_t HeardOrder() const override;
  void LockEngine() override;
  void UnlockEngine() override;
};

class TCustomPatternEditor : public TCustomControl {
public:
  // MousePressRow when no row is held; rows start at RowNoneLimit.
  static constexpr int32_t RowNone = -131072;
  static constexpr int32_t RowNoneLimit = -65536;

  // The list (which then owns the editor) and the song (not owned, may be nil).
  TCustomPatternEditor(TCustomControlList* ControlList, TEngineTrack* Song);

  // --- The model and what the widget keeps beside it.
  TShellPatternEditorHost Host;
  TPatternEditorModel Model;
  std::vector<TPatternEditorHit> HitTable; // 32768 entries, one per screen character column
  int32_t VisibleChannels = 0;
  bool MarkingInProgress = false; // a Shift-arrow or mouse-drag marking is under way
  int32_t MousePressChannel = -1;
  int32_t MousePressColumn = -1;
  int32_t MousePressRow = RowNone;
  int32_t MouseDragMode = -1; // -1 no drag, 0 a drag marks a block
  UnitWin32Core::TKeyEvent LastKeyEvent{};
  bool FastVolumeEnabled = false; // Alt-I and Alt-J amplify by FastVolumePercent (its dialog sets both)
  int32_t FastVolumePercent = 67;
  std::unique_ptr<TEnginePattern> PlaceholderPattern;

  // --- Widget slots.
  void Draw() override;
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) override;
  bool HandleMouse(int32_t X, int32_t Y, int32_t Code) override;

  // --- The page's and the dialogs' calls (CustomPatternEditor.cpp).
  // A model's notice shown to the user as a message box.
  void Report(TPatternEditorNotice Notice);
  // The model's amplification of the marked block, its notice shown.
  void AmplifyBlockVolume(int32_t Percent);
  // The song was loaded, cleared or replaced; its format changed.
  void SongReplaced();
  void SongFormatChanged();
  // The change and Enter callbacks, when set.
  void Changed();
  void Entered();

  // --- Value entry and MIDI recording (CustomPatternEditorEntry.cpp).
  // The character of a key (0 Space, 32 '.', 13 Enter, 8 backslash, else the typed
  // character); Event is the key event it came with (Shift, Caps Lock).
  void EnterValue(int32_t Ch, const UnitWin32Core::TKeyEvent& Event);
  // The MIDI branch of HandleKey; always true.
  bool HandleMIDIEvent(const UnitWin32Core::TKeyEvent& Event, bool Active);
  // Plays a cell on pattern channel Channel through its pending cell; the caller holds
  // the engine lock.
  void PreviewCell(int32_t Channel, const TEnginePatternNote& Cell);
};
