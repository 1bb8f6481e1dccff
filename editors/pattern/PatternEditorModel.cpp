// The pattern editor's model: start values, the cursor and block rules, track
// views, view schemes, the note conversion for the song type, automation access
// and the row mapping of the continuous view across the order list.
#include "editors/pattern/PatternEditorModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "song/EngineEffects.h"
#include "song/EngineTrack.h"

namespace {

// Keeps the pattern editor's cursor, block, track views and record slots consistent with the song,
// and maps row numbers beyond the cursor pattern onto its neighbours in the order list. Such rows
// run from AnchorOrder through WalkOrders to LocateRow, on which GetCell, SetCell, ClampRow and
// MoveToRow rest. They are relative to CursorPattern: negative rows lie above it, rows from its
// row count on lie below. The edit order and CursorPattern therefore have to change together, and
// a marked block has to be shifted when the cursor enters another pattern. Without an anchor only
// the cursor pattern's own rows can be found.
constexpr int32_t PatternLimit = 239; // the highest pattern an order list can name
// Bounds the rows RowCount adds after the cursor pattern, not the total, which can be larger by
// that pattern's own rows.
constexpr int32_t ExtendedRowLimit = 65536;

using PatternEditorModel::ToInt32;

bool IsPatternNumber(int32_t Pattern) { return Pattern >= 0 && Pattern <= PatternLimit; }

// The song's channel count as a bound of the 256-entry per-channel tables.
int32_t TableChannels(const TEngineTrack* Track) {
  // Without a song the count is 0, so the loops over the per-channel tables do not run and index N
  // - 1 is never formed.
  return Track ? std::clamp(Track->ChannelCount, 0, int32_t(TEngineTrack::MaxChannels)) : 0;
}

// Walks the order list from Anchor, forward (Step 1) through positions up to 256
// or backward (Step -1) down to 0. Entries 240..254 name no pattern and are
// passed over; 255 ends the walk. Visit(Position, Pattern) is called for every
// pattern in walking order and returns true to stop. True when Visit stopped
// the walk, false when the walk ran to its end.
template <typename TVisit> bool WalkOrders(const TEngineTrack& Track, int32_t Anchor, int32_t Step, TVisit&& Visit) {
  if (!Track.Order) return false;
  // The walk starts one step past Anchor, so the anchor's own pattern is never visited; callers
  // account for its rows themselves.
  for (int32_t Position = Anchor + Step; Position >= 0 && Position < TEnginePatternOrder::EntryCount;
       Position += Step) {
    const uint16_t Entry = Track.Order->Get(Position);
    if (Entry == TEnginePatternOrder::Empty) return false;
    if (Entry > PatternLimit) continue;
    TEnginePattern* Pattern = Track.GetPattern(Entry);
    if (Pattern && Visit(Position, *Pattern)) return true;
  }
  return false;
}

} // namespace

namespace PatternEditorModel {

const char* NoticeText(TPatternEditorNotice Notice) {
  switch (Notice) {
  case TPatternEditorNotice::NoBlockMarked: return "No block is marked";
  case TPatternEditorNotice::SwapBlocksOverlap: return "Swap blocks overlap";
  case TPatternEditorNotice::NoDataInClipboard: return "No data in clipboard";
  case TPatternEditorNotice::None: break;
  }
  return "";
}

int32_t ToInt32(int64_t Value) {
  return int32_t(std::clamp<int64_t>(Value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// This is no modulo: any overshoot lands on the opposite end. With Last 7, both -1 and -3 give 7,
// and both 8 and 10 give 0.
int32_t Wrapped(int32_t Value, int32_t Last) {
  if (Value < 0) return Last;
  if (Value > Last) return 0;
  return Value;
}

} // namespace PatternEditorModel

TPatternEditorModel::TPatternEditorModel(TEngineTrack* Song, TPatternEditorHost& AHost) : Host(AHost), Track(Song) {}

uint8_t TPatternEditorModel::SchemeFromKey(uint8_t Digit) { return Digit >= 1 && Digit <= 5 ? Digit : 0; }

void TPatternEditorModel::AdjustNoteForFormat(TEnginePatternNote& Cell) const {
  const uint8_t Note = Cell.Note;
  if (Note <= TEnginePatternNote::NoteLast) return;
  // Without a song the type is ettNone, which takes the default branch and turns every special
  // note into note off.
  const uint8_t Type = Track ? Track->TrackType : ettNone;
  switch (Type) {
  case ettMOD:
    Cell.Note = TEnginePatternNote::NoteNone;
    break;
  case ettS3M: // one "^^" for cut, off and fade alike
    Cell.Note = TEnginePatternNote::NoteCut;
    break;
  case ettIT:
  case ettOXV:
    if (Note < TEnginePatternNote::NoteCut) Cell.Note = TEnginePatternNote::NoteCut - 1; // any fade is one fade
    break;
  default: // the other types know note off alone
    Cell.Note = TEnginePatternNote::NoteOff;
    break;
  }
}

// The channel parameter is unnamed because the envelope belongs to the whole pattern; every
// channel number yields the same one.
TEngineAutomationEnvelope* TPatternEditorModel::GetAutomationEnvelope(int32_t Pattern, int32_t) const {
  if (!Track || !IsPatternNumber(Pattern)) return nullptr;
  TEnginePattern* P = Track->GetPattern(Pattern);
  return P ? &P->MasterVolumeAutomation : nullptr;
}

void TPatternEditorModel::AddToAutomationValue(int32_t Pattern, int32_t Channel, int32_t Row, int32_t Delta) {
  TEngineAutomationEnvelope* Envelope = GetAutomationEnvelope(Pattern, Channel);
  if (!Envelope) return;
  // Before the first point (or with no point at all) the value counts as 0.
  const float Current = EngineAutomationEnvelope::Evaluate(Envelope, Row, 0, true, 1);
  // The float is clamped before rounding so that the conversion to an integer stays in range.
  const int64_t Value = std::clamp<int64_t>(int64_t(std::nearbyint(std::clamp(Current, 0.0f, 255.0f))), 0, 255);
  // The sum is 64-bit, so a large Delta cannot overflow before the clamp. A value of 250 with
  // Delta 10 stores 255, and 3 with Delta -10 stores 0.
  const int64_t Next = std::clamp<int64_t>(Value + Delta, 0, 255);
  EngineAutomationEnvelope::SetPoint(Envelope, Row, int32_t(Next), TEngineAutomationEnvelope::aikCubic);
  Track->Modified = true;
}

// One pass only: an empty entry moved into place i is left for the next pass.
void TPatternEditorModel::CompactTrackViews() {
  const int32_t N = TableChannels(Track);
  for (int32_t I = 0; I < N; ++I) {
    if (TrackViews[size_t(I)].Scheme != 0) continue;
    // Closes the gap by moving the later views down one place. Schemes 1, 0, 0, 2 become 1, 0, 2,
    // 0 in one call, and 1, 2, 0, 0 only after the next.
    for (int32_t J = I; J + 1 < N; ++J) TrackViews[size_t(J)] = TrackViews[size_t(J + 1)];
    TrackViews[size_t(N - 1)] = TPatternEditorTrackView();
  }
}

void TPatternEditorModel::TrackViewsFollowCursor() {
  if (!ViewChannelTracking) return;
  CompactTrackViews();
  const int32_t N = TableChannels(Track);
  int32_t Lowest = -1, Highest = -1;
  for (int32_t I = 0; I < N; ++I) {
    const TPatternEditorTrackView& View = TrackViews[size_t(I)];
    if (View.Scheme == 0) continue;
    if (View.Channel == CursorChannel) return; // the cursor channel is shown already
    if (Lowest < 0 || View.Channel < TrackViews[size_t(Lowest)].Channel) Lowest = I;
    if (Highest < 0 || View.Channel > TrackViews[size_t(Highest)].Channel) Highest = I;
  }
  if (Lowest < 0) return;
  // The view nearest the cursor's side becomes the base and lands on the cursor channel, while the
  // others keep their distance from it. Views on channels 2, 3, 4 with the cursor on 7 shift by 3
  // to 5, 6, 7; with the cursor on 1 they shift by -1 to 1, 2, 3. A cursor in a gap between views
  // uses the lowest one.
  const int32_t Base = CursorChannel > TrackViews[size_t(Highest)].Channel ? Highest : Lowest;
  const int64_t Shift = int64_t(CursorChannel) - TrackViews[size_t(Base)].Channel;
  for (int32_t I = 0; I < N; ++I) {
    TPatternEditorTrackView& View = TrackViews[size_t(I)];
    if (View.Scheme != 0) View.Channel = ToInt32(View.Channel + Shift);
  }
}

void TPatternEditorModel::NextTrackView(bool Forward) {
  CompactTrackViews();
  const int32_t N = TableChannels(Track);
  auto Used = [this](int32_t I) { return TrackViews[size_t(I)].Scheme != 0; };
  int32_t Current = -1;
  // When several views show the cursor channel, the last of them counts as current.
  for (int32_t I = 0; I < N; ++I)
    if (Used(I) && TrackViews[size_t(I)].Channel == CursorChannel) Current = I;
  if (Current < 0) return;
  int32_t Target = -1;
  if (Forward) {
    for (int32_t I = Current + 1; I < N && Target < 0; ++I)
      if (Used(I)) Target = I;
    for (int32_t I = 0; I <= Current && Target < 0; ++I) // wraps, at worst back to itself
      if (Used(I)) Target = I;
  } else {
    for (int32_t I = Current - 1; I >= 0 && Target < 0; --I)
      if (Used(I)) Target = I;
    // The wrapped search includes Current, which is known to be in use, so Target is always set
    // before it indexes the table below.
    for (int32_t I = N - 1; I >= Current && Target < 0; --I)
      if (Used(I)) Target = I;
  }
  CursorChannel = TrackViews[size_t(Target)].Channel;
}

// Gives the slot in which a view for the cursor channel belongs: the one already showing it, else
// the first empty one, else slot 0 when all are taken.
int32_t TPatternEditorModel::CurrentTrackView() {
  CompactTrackViews();
  const int32_t N = TableChannels(Track);
  for (int32_t I = 0; I < N; ++I)
    if (TrackViews[size_t(I)].Scheme != 0 && TrackViews[size_t(I)].Channel == CursorChannel) return I;
  for (int32_t I = 0; I < N; ++I)
    if (TrackViews[size_t(I)].Scheme == 0) return I;
  return 0;
}

// Forgets the recorded positions but keeps the Multichannel flags, unlike SongReplaced, which
// clears both.
void TPatternEditorModel::ResetRecordedNotes() {
  const int32_t N = TableChannels(Track);
  for (int32_t I = 0; I < N; ++I) {
    TPatternEditorRecordSlot& Slot = RecordSlots[size_t(I)];
    Slot.RecordRow = Slot.RecordPattern = Slot.RecordNote = -1;
  }
}

bool TPatternEditorModel::MultiChannelActive() const {
  const int32_t N = TableChannels(Track);
  for (int32_t I = 0; I < N; ++I)
    if (RecordSlots[size_t(I)].Multichannel) return true;
  return false;
}

int32_t TPatternEditorModel::SchemeWidth(uint8_t Scheme) const {
  // Rows: schemes 1..5; columns: notation modes 0 and 1, 2, 3.
  static constexpr int32_t Widths[5][3] = {{15, 16, 18}, {11, 12, 14}, {5, 5, 5}, {3, 3, 3}, {2, 2, 2}};
  const int32_t Mode = NotationMode();
  if (Scheme < 1 || Scheme > 5 || Mode < 0 || Mode > 3) return 1;
  // Modes 0 and 1 share column 0, mode 2 uses column 1 and mode 3 column 2, so scheme 1 is 15 wide
  // in mode 1 and 18 in mode 3.
  return Widths[Scheme - 1][Mode <= 1 ? 0 : Mode - 1];
}

// Moves the cursor off columns that the notation or view scheme leaves out. The notation rules run
// first and the scheme rules then judge their result: in scheme 3 without full notation, column 14
// becomes 16 and then 4. Column 7 is left alone in schemes 2 to 5.
void TPatternEditorModel::ClampCursorColumn() {
  const int32_t Mode = NotationMode();
  int32_t& C = CursorColumn;
  if (Mode != EngineEffects::enCompact && Mode != EngineEffects::enFull && C == 12) C = 13;
  if (Mode != EngineEffects::enFull && (C == 14 || C == 15)) C = 16;
  if (ViewScheme == 2 && C >= 8 && C <= 11) C = 7;
  if (ViewScheme == 3 && (C == 5 || C == 6 || (C >= 8 && C <= 17))) C = 4;
  if ((ViewScheme == 4 || ViewScheme == 5) && ((C >= 3 && C <= 6) || (C >= 8 && C <= 17))) C = 2;
}

// Brings both corners inside the song and then orders them so that start is not after end. The
// corners may arrive reversed, as UpdateShiftMark stores the anchor as start even when the cursor
// is above or left of it.
void TPatternEditorModel::NormalizeBlock() {
  if (!BlockMarked) return;
  const int32_t Channels = Track ? Track->ChannelCount : 0;
  for (int32_t* Channel : {&BlockStartChannel, &BlockEndChannel}) {
    if (*Channel < 0) *Channel = 0;
    if (*Channel >= Channels) *Channel = Channels - 1;
  }
  const bool Continuous = ContinuousViewActive();
  const int32_t Rows = PatternRows();
  for (int32_t* Row : {&BlockStartRow, &BlockEndRow}) {
    // In the continuous view a corner may lie in a neighbouring pattern, so negative rows and rows
    // past the end are kept as long as the order list reaches them.
    if (Continuous) {
      *Row = ClampRow(*Row);
      continue;
    }
    if (*Row < 0) *Row = 0;
    if (*Row >= Rows) *Row = Rows - 1;
  }
  if (BlockStartChannel > BlockEndChannel) std::swap(BlockStartChannel, BlockEndChannel);
  if (BlockStartRow > BlockEndRow) std::swap(BlockStartRow, BlockEndRow);
}

bool TPatternEditorModel::InBlock(int32_t Channel, int32_t Row) const {
  if (!BlockMarked) return false;
  // Orders the corners locally because the block can still be reversed while it is being marked;
  // the stored corners stay untouched.
  const auto [FirstChannel_, LastChannel] = std::minmax(BlockStartChannel, BlockEndChannel);
  const auto [FirstRow, LastRow] = std::minmax(BlockStartRow, BlockEndRow);
  return Channel >= FirstChannel_ && Channel <= LastChannel && Row >= FirstRow && Row <= LastRow;
}

void TPatternEditorModel::BeginShiftMark() {
  ShiftMarkActive = true;
  ShiftAnchorChannel = CursorChannel;
  ShiftAnchorRow = CursorRow;
}

// Only the marking stops; the block marked so far remains.
void TPatternEditorModel::EndShiftMark() { ShiftMarkActive = false; }

void TPatternEditorModel::UpdateShiftMark() {
  BlockMarked = true;
  BlockStartChannel = ShiftAnchorChannel;
  BlockStartRow = ShiftAnchorRow;
  BlockEndChannel = CursorChannel;
  BlockEndRow = CursorRow;
}

void TPatternEditorModel::Unmark() { BlockMarked = false; }

bool TPatternEditorModel::MoveToRow(int32_t Row) {
  if (!IsPatternNumber(CursorPattern)) {
    CursorRow = Row;
    return false;
  }
  if (Row >= 0 && Row < PatternRows()) {
    CursorRow = Row;
    return false;
  }
  TRowLocation Location;
  // A row that cannot be reached leaves the cursor, the block and the edit order as they were.
  if (!LocateRow(Row, Location)) return false;
  if (BlockMarked) { // the block stays on the same cells
    // Block rows are relative to CursorPattern and must be renumbered with it. Moving from a
    // 64-row pattern to row 64 lands on row 0 of the next, a shift of -64, so block rows 60..63
    // become -4..-1 and still name the same cells.
    const int64_t Shift = int64_t(Location.Row) - Row;
    BlockStartRow = ToInt32(BlockStartRow + Shift);
    BlockEndRow = ToInt32(BlockEndRow + Shift);
  }
  // The edit order moves together with CursorPattern; if only one changed, AnchorOrder would find
  // a mismatch at the edit position and give -1.
  Host.SetEditOrder(Location.Order);
  CursorPattern = Location.Pattern->Number;
  CursorRow = Location.Row;
  return true;
}

bool TPatternEditorModel::GetCell(int32_t Row, int32_t Channel, TEnginePatternNote& Cell) const {
  Cell = TEnginePatternNote();
  // With no pattern number under the cursor, every row reads as an existing blank cell, whereas
  // SetCell refuses to write there.
  if (!IsPatternNumber(CursorPattern)) return true;
  TRowLocation Location;
  if (!LocateRow(Row, Location)) return false;
  Cell = Location.Pattern->GetNote(Location.Row, Channel);
  return true;
}

bool TPatternEditorModel::SetCell(int32_t Row, int32_t Channel, const TEnginePatternNote& Cell) {
  if (!IsPatternNumber(CursorPattern)) return false;
  TRowLocation Location;
  if (!LocateRow(Row, Location)) return false;
  // Must come before SetNote: the undo copy has to be taken while the pattern still holds its old
  // cell.
  KeepForUndo(*Location.Pattern, Location.Row, Channel, Cell);
  Location.Pattern->SetNote(Location.Row, Channel, Cell);
  return true;
}

int32_t TPatternEditorModel::ClampRow(int32_t Row) const {
  if (!IsPatternNumber(CursorPattern)) return 0;
  const int32_t Rows = PatternRows();
  if (Row >= 0 && Row < Rows) return Row;
  TRowLocation Location;
  // A row outside the pattern is returned unchanged if the order list reaches it; otherwise it
  // falls back to the pattern's nearest edge.
  if (LocateRow(Row, Location)) return Row;
  return Row < 0 ? 0 : Rows - 1;
}

int32_t TPatternEditorModel::RowCount(bool Extended) const {
  if (!IsPatternNumber(CursorPattern)) return 0;
  const int32_t Rows = PatternRows();
  const int32_t Anchor = AnchorOrder();
  if (!Extended || Anchor < 0) return Rows;
  int64_t Added = 0;
  WalkOrders(*Track, Anchor, 1, [&](int32_t, const TEnginePattern& Next) {
    // Stopping at the limit keeps the sum bounded. A 64-row pattern followed by patterns of 64 and
    // 32 rows counts 160 rows.
    Added = std::min<int64_t>(Added + std::max(Next.Rows, 0), ExtendedRowLimit);
    return Added >= ExtendedRowLimit;
  });
  return ToInt32(Rows + Added);
}

int32_t TPatternEditorModel::RowDistance(int32_t Order, int32_t Row) const {
  // The origin never follows the playback snapshot, unlike the anchor.
  const int32_t Origin = Host.EditOrder();
  const bool HasOrigin = ContinuousViewActive() && Track && Track->Order && IsPatternNumber(CursorPattern) &&
                         Origin >= 0 && Origin < TEnginePatternOrder::EntryCount &&
                         Track->Order->Get(Origin) == CursorPattern;
  // Without a usable origin the order list cannot be measured, so the two rows are compared as if
  // they were in the same pattern.
  if (!HasOrigin || Order == Origin) return ToInt32(int64_t(Row) - CursorRow);
  const int32_t Rows = PatternRows();
  int64_t Distance = 0;
  if (Order > Origin) {
    // Counts the rest of the cursor pattern, then whole patterns, then Row. From row 60 of 64,
    // across a 32-row pattern to row 5 of the one after it, that is 4 + 32 + 5 = 41.
    Distance = int64_t(Rows) - CursorRow;
    WalkOrders(*Track, Origin, 1, [&](int32_t Position, const TEnginePattern& Next) {
      if (Position == Order) Distance += Row;
      // Testing for at or past Order also ends the walk when Order itself holds an entry that is
      // passed over.
      if (Position >= Order) return true;
      Distance += Next.Rows;
      return false;
    });
  } else {
    // Goes back to row 0 first, then up from the end of each earlier pattern. From row 10 to row
    // 60 of a 64-row pattern just above, that is -10 - 4 = -14.
    Distance = -int64_t(CursorRow);
    WalkOrders(*Track, Origin, -1, [&](int32_t Position, const TEnginePattern& Previous) {
      if (Position == Order) Distance -= int64_t(Previous.Rows) - Row;
      if (Position <= Order) return true;
      Distance -= Previous.Rows;
      return false;
    });
  }
  return ToInt32(Distance);
}

void TPatternEditorModel::GotoOrderRow(int32_t Order, int32_t Row) {
  // Moves by distance first so that MoveToRow can carry a marked block along. The assignments that
  // follow then set the exact target, even when the order list did not lead there.
  MoveToRow(ToInt32(int64_t(CursorRow) + RowDistance(Order, Row)));
  Host.SetEditOrder(Order);
  // The entry is taken as it is, so CursorPattern may become a value above 239; the methods that
  // need a pattern test for this with IsPatternNumber.
  if (Track && Track->Order) CursorPattern = Track->Order->Get(Order);
  CursorRow = Row;
}

// Scheme 1 keeps the panning and filter columns 8 to 11, which ClampCursorColumn bars in scheme 2.
void TPatternEditorModel::SongFormatChanged() { ViewScheme = Track && Track->TrackType == ettOXV ? 1 : 2; }

void TPatternEditorModel::SongReplaced() {
  ClearUndo();
  // Covers the whole table, not just the present song's channels, so no flag survives in a slot
  // that a song with more channels would use.
  for (TPatternEditorRecordSlot& Slot : RecordSlots) {
    Slot.Multichannel = false;
    Slot.RecordRow = Slot.RecordPattern = Slot.RecordNote = -1;
  }
  PitchBendBase.fill(0);
}

int32_t TPatternEditorModel::NotationMode() const { return Track ? Track->EffectNotation : 0; }

bool TPatternEditorModel::ContinuousViewActive() const { return Host.ContinuousView(); }

bool TPatternEditorModel::SongPlaying() const { return Track && Track->Playing && Host.HeardPlaying(); }

int32_t TPatternEditorModel::AnchorOrder() const {
  if (!ContinuousViewActive() || !Track || !Track->Order) return -1;
  // While the grid follows playback, the heard order position is the anchor, and it is not
  // compared with CursorPattern as the edit position is below.
  if (SongPlaying() && (PlaybackTracing || MIDIRecordingActive)) {
    const int32_t Playing = Host.HeardOrder();
    return Track->Order->Get(Playing) > PatternLimit ? -1 : Playing;
  }
  const int32_t Order = Host.EditOrder();
  if (!IsPatternNumber(CursorPattern) || Order < 0 || Order >= TEnginePatternOrder::EntryCount) return -1;
  // The edit position counts only if it really holds CursorPattern; a pattern chosen independently
  // of the order list has no neighbours.
  return Track->Order->Get(Order) == CursorPattern ? Order : -1;
}

TEnginePattern* TPatternEditorModel::CurrentPatternObject() const {
  return Track && IsPatternNumber(CursorPattern) ? Track->GetPattern(CursorPattern) : nullptr;
}

int32_t TPatternEditorModel::PatternRows() const {
  const TEnginePattern* Pattern = CurrentPatternObject();
  return Pattern ? Pattern->Rows : 0;
}

// Rows of CursorPattern map to themselves (Order: the anchor, maybe -1); the
// others are searched along the order list from the anchor.
bool TPatternEditorModel::LocateRow(int32_t Row, TRowLocation& Location) const {
  Location = TRowLocation();
  TEnginePattern* Pattern = CurrentPatternObject();
  if (!Pattern) return false;
  const int32_t Anchor = AnchorOrder();
  // The pattern's own rows are resolved before the anchor is tested, so they are found outside the
  // continuous view too.
  if (Row >= 0 && Row < Pattern->Rows) {
    Location = {Pattern, Row, Anchor};
    return true;
  }
  if (Anchor < 0) return false;
  if (Row < 0) { // Row -1 is the last row of the first pattern above
    int64_t Above = -int64_t(Row);
    return WalkOrders(*Track, Anchor, -1, [&](int32_t Position, TEnginePattern& Previous) {
      // Above counts rows up from the anchor pattern's top. With 64-row patterns above, row -3 is
      // row 61 of the first; row -70 leaves 6 after the first and is row 58 of the second.
      if (Above > Previous.Rows) {
        Above -= std::max(Previous.Rows, 0);
        return false;
      }
      Location = {&Previous, int32_t(Previous.Rows - Above), Position};
      return true;
    });
  }
  int64_t Below = int64_t(Row) - Pattern->Rows; // Row = rows is row 0 of the next pattern
  return WalkOrders(*Track, Anchor, 1, [&](int32_t Position, TEnginePattern& Next) {
    // Row 70 below a 64-row pattern leaves 6, which is row 6 of the next pattern, or row 2 of the
    // one after if the next has only 4 rows. Patterns without rows are passed over.
    if (Below >= Next.Rows) {
      Below -= std::max(Next.Rows, 0);
      return false;
    }
    Location = {&Next, int32_t(Below), Position};
    return true;
  });
}

void TPatternEditorModel::EnsureRows(TEnginePattern* Pattern) {
  if (!Pattern || Pattern->Rows != 0) return;
  // The scoped lock is released even when Resize throws std::bad_alloc, which then reaches the
  // caller.
  TPatternEditorLock Lock(Host);
  Pattern->Resize(64, Pattern->Channels);
}

void TPatternEditorModel::UpdatePatternUsage() {
  if (!Track) return;
  TPatternEditorLock Lock(Host);
  Track->UpdatePatternUsage();
}
