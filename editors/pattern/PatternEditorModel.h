// The pattern editor's model: the cursor and view position, the marked block, the
// clipboard, the undo list and the block operations, the track views and view
// schemes, the MIDI record slots, and the row mapping of the continuous view across
// the order list.
//
// It has no widget base and never talks to the user: what the user should be told
// comes back as a notice, which the widget shows. What it needs of the program
// around it (the view settings, the order position being edited, the heard playback
// and the engine lock) it asks of its host. Song changes stand inside the engine
// lock and set the song's modified flag.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "song/EnginePattern.h"

class TEngineTrack;
struct TEngineAutomationEnvelope;

// What the model asks of the program around it.
class TPatternEditorHost {
public:
  virtual ~TPatternEditorHost() = default;
  // The continuous view is on (both of its settings).
  virtual bool ContinuousView() const = 0;
  // The order position being edited; the model moves it when the cursor crosses
  // into another pattern of the order list.
  virtual int32_t EditOrder() const = 0;
  virtual void SetEditOrder(int32_t Order) = 0;
  // The playback as it is heard: whether it plays, and at which order position.
  virtual bool HeardPlaying() const = 0;
  virtual int32_t HeardOrder() const = 0;
  // The engine lock, held around every change of the song.
  virtual void LockEngine() = 0;
  virtual void UnlockEngine() = 0;
};

// What an operation has to tell the user; None: nothing.
enum class TPatternEditorNotice : uint8_t { None, NoBlockMarked, SwapBlocksOverlap, NoDataInClipboard };

namespace PatternEditorModel {

// The message of a notice ("" for None).
const char* NoticeText(TPatternEditorNotice Notice);

// Value limited to the 32-bit range (sums of rows and channels that must not overflow).
int32_t ToInt32(int64_t Value);

// Value kept in 0..Last by wrapping: below 0 is Last, above Last is 0.
int32_t Wrapped(int32_t Value, int32_t Last);

} // namespace PatternEditorModel

// Another pattern an operation changed, as it was before.
struct TCustomPatternEditorUndoPattern {
  int32_t Pattern = 0;
  std::unique_ptr<TEnginePattern> Snapshot;
};

// One undo entry: a copy of a whole pattern and the editor's view of it, and copies of
// the other patterns the operation changed (the continuous view reaches them).
struct TCustomPatternEditorUndoItem {
  std::unique_ptr<TEnginePattern> Snapshot; // the pattern as it was
  std::vector<TCustomPatternEditorUndoPattern> OtherPatterns;
  int32_t Pattern = 0;
  int32_t CursorRow = 0;
  int32_t CursorChannel = 0;
  int32_t ViewTopRow = 0;
  int32_t FirstChannel = 0;
  uint32_t BlockMarked = 0; // low byte: the block flag
  int32_t BlockStartChannel = 0, BlockEndChannel = 0;
  int32_t BlockStartRow = 0, BlockEndRow = 0;
};

// The undo entries, oldest first; each owns its snapshot.
class TCustomPatternEditorUndoList {
public:
  int32_t Count() const { return int32_t(Items.size()); }
  // Appends; the index of the new entry.
  int32_t Add(TCustomPatternEditorUndoItem Item);
  // Removes the entry (later ones move down) with its snapshot; ignored outside 0..Count-1.
  void Delete(int32_t Index);
  // The entry, nil outside 0..Count-1.
  const TCustomPatternEditorUndoItem* GetItem(int32_t Index) const;
  void Clear() { Items.clear(); }

  std::vector<TCustomPatternEditorUndoItem> Items;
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

struct TPatternEditorTrackView {
  int32_t Scheme = 0; // 0 empty, 1..5 a view scheme
  int32_t Channel = 0;
};

class TPatternEditorModel {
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
  static constexpr int32_t UndoLimitDefault = 32;

  // The song (not owned, may be nil) and the host (outlives the model).
  TPatternEditorModel(TEngineTrack* Song, TPatternEditorHost& AHost);
  TPatternEditorModel(const TPatternEditorModel&) = delete;
  TPatternEditorModel& operator=(const TPatternEditorModel&) = delete;

  // --- Fields.
  TPatternEditorHost& Host;
  TEngineTrack* Track = nullptr;
  TCustomPatternEditorUndoList UndoList;
  int32_t UndoLimit = UndoLimitDefault;
  int32_t CursorPattern = 0; // mirrors the program's edit pattern
  int32_t ViewTopRow = 0;
  int32_t FirstChannel = 0;
  int32_t CursorRow = 0;     // mirrors the program's edit row
  int32_t CursorChannel = 0;
  int32_t CursorColumn = 0;
  uint8_t ViewScheme = 1;
  int32_t CursorStep = 1;
  bool PlaybackTracing = false;
  bool MIDIRecordingActive = false;
  bool BlockMarked = false;
  int32_t BlockStartChannel = 0, BlockEndChannel = 0;
  int32_t BlockStartRow = 0, BlockEndRow = 0;
  bool ShiftMarkActive = false;
  int32_t ShiftAnchorChannel = 0, ShiftAnchorRow = 0;
  TCustomPatternEditorClipboard Clipboard;
  int32_t QuickMarkLength = 0;
  uint8_t EditMask = 63; // bit 0 note, 1 instrument, 2 volume column, 3 panning, 4 filter, 5 effect
  int32_t TemplateMode = 0;
  TEnginePatternNote LastCell{};
  std::array<TPatternEditorTrackView, 256> TrackViews{};
  bool TrackViewDivisions = true;
  bool ViewChannelTracking = false;
  std::array<int32_t, 256> PitchBendBase{};
  std::array<TPatternEditorRecordSlot, 256> RecordSlots{};
  uint8_t ValueViewMode = 0; // 0 normal, 1 note .. 6 effect, 7 automation
  // An operation begun with BeginUndoOperation is filling the newest undo entry.
  bool UndoCollecting = false;

  // --- Song, cells and the continuous view (PatternEditorModel.cpp).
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
  // Empties the undo list and the record slots: the song was loaded, cleared or
  // replaced, and old entries would name the new song's patterns.
  void SongReplaced();
  // The song's effect notation, 0 without a song.
  int32_t NotationMode() const;
  // Both the continuous-view settings are on.
  bool ContinuousViewActive() const;
  // The song's playing flag and the heard playback's are both set.
  bool SongPlaying() const;
  // The order position holding CursorPattern for the continuous view, -1 for none.
  int32_t AnchorOrder() const;
  // The song's pattern CursorPattern (nil outside 0..239 or when it does not exist).
  TEnginePattern* CurrentPatternObject() const;
  // The rows of that pattern, 0 without one.
  int32_t PatternRows() const;
  // A continuous-view row found through the order list: its pattern, row and order
  // position. False when there is no anchor or the walk ends first.
  struct TRowLocation {
    TEnginePattern* Pattern = nullptr;
    int32_t Row = 0;
    int32_t Order = -1;
  };
  bool LocateRow(int32_t Row, TRowLocation& Location) const;
  // Gives a 0-row pattern 64 rows (channels kept) under the engine lock.
  void EnsureRows(TEnginePattern* Pattern);
  // The song's pattern usage counted again under the engine lock.
  void UpdatePatternUsage();

  // --- Cursor, marking and cell edits of the keys and the wheel (PatternEditorModelCursor.cpp).
  // N rows up or down (N 0: one channel, across the row's end); the cursor stays within
  // the pattern outside the continuous view.
  void CursorBack(int32_t N);
  void CursorForward(int32_t N);
  // The wheel: N rows up or down.
  void ScrollUp(int32_t N);
  void ScrollDown(int32_t N);
  // The column End goes to in the view scheme: its last shown column, but the volume
  // column's last digit in scheme 2.
  int32_t LastColumn() const;
  // One shown column to the side; past the cell's edge into the channel beside it
  // (CursorChannel may then leave the channels: the caller wraps it).
  void StepColumn(bool Right);
  // Home and End: the cell's first or last column, then the channel's, then the row's.
  void CursorHome();
  void CursorEnd();
  // The cursor pattern moved by Delta, wrapping within the editable patterns.
  void StepPattern(int32_t Delta);
  // The block's start or end corner at the cursor (a lone corner marks the cursor cell).
  void MarkBlockStart();
  void MarkBlockEnd();
  // The quick mark: the song's major highlight in rows from the cursor, twice as many
  // at each further press (Again) while the pattern has room.
  void QuickMark(bool Again);
  // The cursor channel's rows; pressed again the whole pattern, then the channel again.
  void MarkChannelOrPattern(bool Again);
  // Unmarks the block, or else empties the clipboard.
  [[nodiscard]] TPatternEditorNotice UnmarkOrEmptyClipboard();
  // Flips the cursor channel's multichannel flag; its new state (false outside the channels).
  bool ToggleMultichannel();
  // The cursor channel's track view given Scheme (0 removes it), or its scheme stepped.
  void SetTrackView(int32_t Scheme);
  void StepTrackViewScheme();
  void ClearTrackViews();
  // Delete and Insert: the cursor channel's cells below the cursor move up one row (the
  // last emptied) or down one row (the last lost, the cursor cell emptied). True when
  // the cursor stood on a row and cells moved.
  bool ShiftCellsOfChannel(bool Insert);
  // The value views: the field under the cursor changed by Delta.
  void AdjustValue(int32_t Delta);

  // --- Undo list and block operations (PatternEditorModelBlocks.cpp).
  void PushUndo();
  // PushUndo for an operation that may reach other patterns: until EndUndoOperation,
  // SetCell copies each other pattern into the new entry before it first changes it.
  void BeginUndoOperation();
  void EndUndoOperation() { UndoCollecting = false; }
  // While an operation fills the newest entry: a copy of Pattern (not the entry's own)
  // goes into it before Cell, written at Row and Channel of Pattern, first changes it.
  void KeepForUndo(const TEnginePattern& Pattern, int32_t Row, int32_t Channel, const TEnginePatternNote& Cell);
  void RestoreUndo(int32_t Index);
  void Undo();
  // Drops every entry.
  void ClearUndo();
  [[nodiscard]] TPatternEditorNotice SwapBlock();
  // Instrument: the program's current instrument.
  void SetBlockInstrument(int32_t Instrument);
  [[nodiscard]] TPatternEditorNotice SetBlockVolume();
  [[nodiscard]] TPatternEditorNotice SlideBlockVolume();
  [[nodiscard]] TPatternEditorNotice WipeBlockVolume();
  [[nodiscard]] TPatternEditorNotice WipeStrayVolumes();
  [[nodiscard]] TPatternEditorNotice AmplifyBlockVolume(int32_t Percent);
  [[nodiscard]] TPatternEditorNotice SlideBlockEffect();
  [[nodiscard]] TPatternEditorNotice WipeBlockEffects();
  [[nodiscard]] TPatternEditorNotice TransposeBlock(int32_t Semitones);
  void CopyBlock();
  void CutBlock();
  void PasteBlock();
  void PasteTransposed(int32_t Note);
  void OverwriteBlock();
  void MixBlockRows();
  void MixBlockFields();
};

// One operation's undo entry (BeginUndoOperation) for one scope: it takes the other
// patterns the operation changes until the scope ends, also on an early return.
class TPatternEditorUndoScope {
public:
  explicit TPatternEditorUndoScope(TPatternEditorModel& AModel) : Model(AModel) { Model.BeginUndoOperation(); }
  ~TPatternEditorUndoScope() { Model.EndUndoOperation(); }
  TPatternEditorUndoScope(const TPatternEditorUndoScope&) = delete;
  TPatternEditorUndoScope& operator=(const TPatternEditorUndoScope&) = delete;

private:
  TPatternEditorModel& Model;
};

// The engine lock of a model's host for one scope, released also on an early return.
class TPatternEditorLock {
public:
  explicit TPatternEditorLock(TPatternEditorHost& AHost) : Host(AHost) { Host.LockEngine(); }
  ~TPatternEditorLock() { Host.UnlockEngine(); }
  TPatternEditorLock(const TPatternEditorLock&) = delete;
  TPatternEditorLock& operator=(const TPatternEditorLock&) = delete;

private:
  TPatternEditorHost& Host;
};
