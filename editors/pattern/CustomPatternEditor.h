// The pattern grid of the pattern editor page: its model (cursor, view, block,
// track views, the continuous view across the order list), the undo list and
// block operations, drawing, keys, value entry with MIDI recording, and mouse.
//
// Everything runs on the user-interface thread. Song changes take the engine
// lock (Globals::LockSound / UnlockSound) and set the song's modified flag.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "shell/controls/CustomControls.h"
#include "song/EnginePattern.h"

class TEngineTrack;
struct TEngineAutomationEnvelope;

// One undo entry: a copy of a whole pattern and the editor's view of it.
struct TCustomPatternEditorUndoItem {
  TEnginePattern* Snapshot = nullptr; // owned by the entry (freed by whoever drops it)
  int32_t Pattern = 0;
  int32_t CursorRow = 0;
  int32_t CursorChannel = 0;
  int32_t ViewTopRow = 0;
  int32_t FirstChannel = 0;
  uint32_t BlockMarked = 0; // low byte: the block flag
  int32_t BlockStartChannel = 0, BlockEndChannel = 0;
  int32_t BlockStartRow = 0, BlockEndRow = 0;
};

// A growable array of undo entries. It does not free the snapshots itself: the
// editor frees a snapshot before it drops the entry.
class TCustomPatternEditorUndoList {
public:
  TCustomPatternEditorUndoList() = default;
  ~TCustomPatternEditorUndoList();
  TCustomPatternEditorUndoList(const TCustomPatternEditorUndoList&) = delete;
  TCustomPatternEditorUndoList& operator=(const TCustomPatternEditorUndoList&) = delete;

  // Count and capacity 0, array freed.
  void Clear();
  // The array resized to N records.
  void SetCapacity(int32_t N);
  // Grows the capacity to N when needed; new records are zero-filled.
  void SetCount(int32_t N);
  // Appends; when full the capacity grows by 4 below 9, by 16 up to 64, else by a quarter.
  int32_t Add(const TCustomPatternEditorUndoItem& Item);
  // Removes the record (later ones move down); ignored outside 0..Count-1.
  void Delete(int32_t Index);
  // The record, or a zero-filled one outside 0..Count-1.
  void GetItem(int32_t Index, TCustomPatternEditorUndoItem& Item) const;

  int32_t Count = 0;
  int32_t Capacity = 0;
  std::vector<TCustomPatternEditorUndoItem> Items; // Capacity records, Count used
};

// The editor's own clipboard: Width x Height cells, row by row.
struct TCustomPatternEditorClipboard {
  std::vector<TEnginePatternNote> Cells;
  int32_t Width = 0;  // channels
  int32_t Height = 0; // rows
  // Width and Height above 0 and exactly Width x Height cells.
  bool Valid() const {
    return Width > 0 && Height > 0 && Cells.size() == static_cast<size_t>(Width) * static_cast<size_t>(Height);
  }
};

struct TPatternEditorRecordSlot {
  bool Multichannel = false; // the channel takes part in multichannel entry (Alt-N)
  int32_t RecordRow = 0;     // -1: nothing recorded
  int32_t RecordPattern = 0;
  int32_t RecordNote = 0;
};

struct TPatternEditorHit {
  int32_t HitChannel = -1;
  int32_t HitColumn = -1;
};

struct TPatternEditorTrackView {
  int32_t Scheme = 0; // 0 empty, 1..5 a view scheme
  int32_t Channel = 0;
};

class TCustomPatternEditor : public TCustomControl {
public:
  // Cursor columns inside a cell (the same in every scheme).
  enum : int32_t {
    ColNote = 0,
    ColOctave = 2,
    ColInstrument = 3,   // 3, 4
    ColVolumeCommand = 5,
    ColVolumeValue = 6,  // 6, 7
    ColPanning = 8,      // 8, 9
    ColFilter = 10,      // 10, 11
    ColEffect = 12,      // 12, 13
    ColParameter = 14,   // 14..17
    ColLast = 17,
  };
  // MousePressRow when no row is held; rows start at RowNoneLimit.
  static constexpr int32_t RowNone = -131072;
  static constexpr int32_t RowNoneLimit = -65536;
  static constexpr int32_t UndoLimitDefault = 32;

  // The list (which then owns the editor) and the song (not owned, may be nil).
  TCustomPatternEditor(TCustomControlList* ControlList, TEngineTrack* Song);
  ~TCustomPatternEditor() override;

  // --- Fields, in the order of the model.
  TEngineTrack* Track = nullptr;
  std::unique_ptr<TCustomPatternEditorUndoList> UndoList;
  int32_t UndoLimit = UndoLimitDefault;
  int32_t CursorPattern = 0;
  int32_t ViewTopRow = 0;
  int32_t FirstChannel = 0;
  int32_t CursorRow = 0;
  int32_t CursorChannel = 0;
  int32_t CursorColumn = 0;
  uint8_t ViewScheme = 1;
  std::vector<TPatternEditorHit> HitTable; // 32768 entries, one per screen character column
  int32_t CursorStep = 1;
  int32_t VisibleChannels = 0;
  bool PlaybackTracing = false;
  bool MIDIRecordingActive = false;
  bool BlockMarked = false;
  int32_t BlockStartChannel = 0, BlockEndChannel = 0;
  int32_t BlockStartRow = 0, BlockEndRow = 0;
  bool ShiftMarkActive = false;
  int32_t ShiftAnchorChannel = 0, ShiftAnchorRow = 0;
  TCustomPatternEditorClipboard Clipboard;
  bool MarkingInProgress = false;
  int32_t QuickMarkLength = 0;
  int32_t MousePressChannel = -1;
  int32_t MousePressColumn = -1;
  int32_t MousePressRow = RowNone;
  int32_t MouseDragMode = -1; // -1 no drag, 0 a drag marks a block
  UnitWin32Core::TKeyEvent LastKeyEvent{};
  uint8_t EditMask = 63; // bit 0 note, 1 instrument, 2 volume column, 3 panning, 4 filter, 5 effect
  bool FastVolumeEnabled = false;
  int32_t FastVolumePercent = 67;
  int32_t TemplateMode = 0;
  TEnginePatternNote LastCell{};
  std::array<TPatternEditorTrackView, 256> TrackViews{};
  bool TrackViewDivisions = true;
  bool ViewChannelTracking = false;
  std::array<int32_t, 256> PitchBendBase{};
  std::array<TPatternEditorRecordSlot, 256> RecordSlots{};
  uint8_t ValueViewMode = 0; // 0 normal, 1 note .. 6 effect, 7 automation
  std::unique_ptr<TEnginePattern> PlaceholderPattern;

  // --- Widget slots.
  void Draw() override;
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) override;
  bool HandleMouse(int32_t X, int32_t Y, int32_t Code) override;

  // --- Model (CustomPatternEditor.cpp).
  // 1..5 give the same value, anything else 0.
  static uint8_t SchemeFromKey(uint8_t Digit);
  // Makes the special note values (cut, off, fade) fit the song's type.
  void AdjustNoteForFormat(TEnginePatternNote& Cell) const;
  // The pattern's master-volume automation; nil without a song or outside 0..239.
  TEngineAutomationEnvelope* GetAutomationEnvelope(int32_t Pattern, int32_t Channel) const;
  void AddToAutomationValue(int32_t Pattern, int32_t Channel, int32_t Row, int32_t Delta);
  void CompactTrackViews();
  void TrackViewsFollowCursor();
  void NextTrackView(bool Forward);
  int32_t CurrentTrackView();
  void ResetRecordedNotes();
  bool MultiChannelActive() const;
  int32_t SchemeWidth(uint8_t Scheme) const;
  void ClampCursorColumn();
  void NormalizeBlock();
  bool InBlock(int32_t Channel, int32_t Row) const;
  void BeginShiftMark();
  void EndShiftMark();
  void UpdateShiftMark();
  void Unmark();
  // True when the cursor moved into another pattern.
  bool MoveToRow(int32_t Row);
  // Continuous-view rows; true when the row exists.
  bool GetCell(int32_t Row, int32_t Channel, TEnginePatternNote& Cell) const;
  bool SetCell(int32_t Row, int32_t Channel, const TEnginePatternNote& Cell);
  int32_t ClampRow(int32_t Row) const;
  int32_t RowCount(bool Extended) const;
  int32_t RowDistance(int32_t Order, int32_t Row) const;
  void GotoOrderRow(int32_t Order, int32_t Row);
  // After a load or a format conversion: the view scheme of the song's type.
  void SongFormatChanged();
  // Empties the undo list (freeing its snapshots) and the record slots: the song was
  // loaded, cleared or replaced, and old entries would name the new song's patterns.
  void SongReplaced();

  // Model helpers shared by the other parts.
  // The song's effect notation, 0 without a song.
  int32_t NotationMode() const;
  // Both the continuous-view settings are on.
  static bool ContinuousViewActive();
  // The song's playing flag and the frame's snapshot's playing flag are both set.
  bool SongPlaying() const;
  // The order position holding CursorPattern for the continuous view, -1 for none.
  int32_t AnchorOrder() const;
  // The song's pattern CursorPattern (nil outside 0..239 or when it does not exist).
  TEnginePattern* CurrentPatternObject() const;
  // A continuous-view row found through the order list: its pattern, row and order
  // position. False when there is no anchor or the walk ends first.
  struct TRowLocation {
    TEnginePattern* Pattern = nullptr;
    int32_t Row = 0;
    int32_t Order = -1;
  };
  bool LocateRow(int32_t Row, TRowLocation& Location) const;
  // Gives a 0-row pattern 64 rows (channels kept) under the engine lock.
  static void EnsureRows(TEnginePattern* Pattern);

  // --- Undo list and block operations (CustomPatternEditorBlocks.cpp).
  void PushUndo();
  void RestoreUndo(int32_t Index);
  void Undo();
  void SwapBlock();
  void SetBlockInstrument();
  void SetBlockVolume();
  void SlideBlockVolume();
  void WipeBlockVolume();
  void WipeStrayVolumes();
  void AmplifyBlockVolume(int32_t Percent);
  void SlideBlockEffect();
  void WipeBlockEffects();
  void TransposeBlock(int32_t Semitones);
  void CopyBlock();
  void CutBlock();
  void PasteBlock();
  void PasteTransposed(int32_t Note);
  void OverwriteBlock();
  void MixBlockRows();
  void MixBlockFields();
  // Frees every snapshot and empties the list.
  void ClearUndo();

  // --- Keys (CustomPatternEditorKeys.cpp).
  void CursorBack(int32_t N);
  void CursorForward(int32_t N);

  // --- Value entry and MIDI recording (CustomPatternEditorEntry.cpp).
  // The character of a key (0 Space, 32 '.', 13 Enter, 8 backslash, else the typed
  // character); Event is the key event it came with (Shift, Caps Lock).
  void EnterValue(int32_t Ch, const UnitWin32Core::TKeyEvent& Event);
  // The MIDI branch of HandleKey; always true.
  bool HandleMIDIEvent(const UnitWin32Core::TKeyEvent& Event, bool Active);
  // Plays a cell on pattern channel Channel through its pending cell; the caller holds
  // the engine lock.
  void PreviewCell(int32_t Channel, const TEnginePatternNote& Cell);

  // --- Mouse (CustomPatternEditorMouse.cpp).
  void ScrollUp(int32_t N);
  void ScrollDown(int32_t N);
};
