// The instrument envelope editor.
#include "shell/controls/CustomInstrumentEnvelopeEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/controls/ControlKeys.h"
#include "shell/Globals.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenDraw.h"
#include "song/EngineInstrument.h"
#include "song/EngineInstrumentEdits.h"
#include "song/EngineTrack.h"

using UnitWin32Core::TKeyEvent;
using Keys::MouseLeft, Keys::MouseLeftReleased, Keys::MouseMiddle, Keys::MouseRight;

namespace {

using EngineInstrumentEdits::MaxTick;
// The glyphs the play key reports to the owner.
constexpr int32_t PlayKeyDown = 233, PlayKeyUp = 234;

// The words end in a space because DrawTexts appends "Envelope" straight after them. A kind
// without a case gives an empty word, so the title is then plain "Envelope".
const char* EnvelopeTitle(uint8_t Kind) {
  switch (Kind) {
  case TEngineEnvelope::ekVolume: return "Volume ";
  case TEngineEnvelope::ekPanning: return "Panning ";
  case TEngineEnvelope::ekPitch: return "Pitch ";
  case TEngineEnvelope::ekFilterCutoff: return "Filter CutOff ";
  case TEngineEnvelope::ekFilterResonance: return "Filter Resonance ";
  default: return "";
  }
}

// A size x size square of pixels centred on (X, Y).
void EnvelopeSquare(int32_t X, int32_t Y, int32_t Half, int32_t Colour) {
  // Half is the distance from the centre to each edge, so Half 3 asks for an area from X - 3 to X
  // + 3.
  Globals::FillAreaPixels(X - Half, Y - Half, X + Half, Y + Half, Colour);
}

} // namespace

TCustomInstrumentEnvelopeEditor::TCustomInstrumentEnvelopeEditor(TCustomControlList* AList) : TCustomControl(AList) {
  // EnvelopeKeys has rows for all four of these key groups; a group added to or dropped from that
  // table should be matched here.
  WantsHomeEnd = true;
  WantsLeftRight = true;
  WantsUpDown = true;
  WantsPageKeys = true;
}

// --- Geometry --------------------------------------------------------------

int32_t TCustomInstrumentEnvelopeEditor::PointCount() const {
  // The count is capped at MaxPoints, which bounds every loop here over Ticks, Values and Kinds.
  // Without an envelope it is 0, so those loops do not run.
  return Envelope != nullptr ? std::min<int32_t>(Envelope->Count, TEngineEnvelope::MaxPoints) : 0;
}

// Refreshes the values derived from the envelope: LastPoint, LastTick and TickRange. The key
// actions read LastPoint and LastTick without recomputing them, so this has to run before them and
// after each edit. An empty envelope gives LastPoint -1 and LastTick 0.
void TCustomInstrumentEnvelopeEditor::UpdateScale() {
  GraphWidth = FontMetrics::CharWidth * 32;
  if (Instrument == nullptr || Envelope == nullptr) return;
  const int32_t N = PointCount();
  LastPoint = N - 1;
  LastTick = N > 0 ? Envelope->Ticks[N - 1] : 0;
  // TickRange becomes the smallest multiple of 50 strictly above LastTick: 49 gives 50, 50 gives
  // 100 and 120 gives 150. The last point therefore stays left of the graph's right end.
  TickRange = 50;
  while (LastTick >= TickRange) TickRange += 50;
}

// The graph starts one character cell inside the control, shifted by a few pixels. Drawing and hit
// testing both go through these three functions, so a changed offset moves both together.
int32_t TCustomInstrumentEnvelopeEditor::OriginX() const { return (X + 1) * FontMetrics::CharWidth + 3; }
int32_t TCustomInstrumentEnvelopeEditor::OriginY() const { return (Y + 1) * FontMetrics::CharHeight - 1; }
int32_t TCustomInstrumentEnvelopeEditor::GraphHeight() const { return (Height - 2) * FontMetrics::CharHeight - 1; }

int32_t TCustomInstrumentEnvelopeEditor::TickToX(int32_t Tick) const {
  // The product is formed in 64 bits because a large tick times the width could overflow 32 bits.
  // With TickRange 50, tick 25 lies half of GraphWidth right of the origin. The max avoids a
  // division by zero before the first UpdateScale.
  return OriginX() + int32_t(int64_t(Tick) * GraphWidth / std::max(TickRange, 1));
}

int32_t TCustomInstrumentEnvelopeEditor::ValueToY(double Value) const {
  const int32_t Hp = GraphHeight();
  // Pixel rows grow downwards, so the value is subtracted from the bottom: 0 lies at OriginY + Hp,
  // 32 in the middle and 64 at OriginY.
  return OriginY() + Hp - int32_t(std::nearbyint(double(Hp) / 64.0 * Value));
}

int32_t TCustomInstrumentEnvelopeEditor::ZeroLevel() const {
  // Envelopes of kinds 2 to 5 are centred: their stored 0..64 is shown around 32, so a stored 20
  // reads as -12. For other kinds, or without an envelope, the stored value is shown as it is.
  return Envelope != nullptr && Envelope->EnvelopeKind >= 2 && Envelope->EnvelopeKind <= 5 ? 32 : 0;
}

// --- Edits -----------------------------------------------------------------

namespace Edits = EngineInstrumentEdits;

// Common end of every edit: when the edit function reports a change, a redraw is requested and the
// scale is recomputed, so callers can read the new LastPoint right after the edit.
void TCustomInstrumentEnvelopeEditor::Edited(bool Changed) {
  if (!Changed) return;
  Globals::Redraw = true;
  UpdateScale();
}

void TCustomInstrumentEnvelopeEditor::SetTick(int32_t Point, int64_t Tick) {
  // Editable() has to be asked first, since both Envelope and Host are dereferenced for the call.
  // Tick is 64 bits wide so that key actions can add a step to a stored tick without overflow.
  if (Editable()) Edited(Edits::SetTick(*Envelope, Point, Tick, *Host));
}

void TCustomInstrumentEnvelopeEditor::SetValue(int32_t Point, int64_t Value) {
  if (Editable()) Edited(Edits::SetValue(*Envelope, Point, Value, *Host));
}

void TCustomInstrumentEnvelopeEditor::SetKind(int32_t Point, uint8_t Kind) {
  if (Editable()) Edited(Edits::SetKind(*Envelope, Point, Kind, *Host));
}

void TCustomInstrumentEnvelopeEditor::DeletePoint(int32_t Point) {
  if (Editable()) Edited(Edits::DeletePoint(*Envelope, Point, *Host));
}

void TCustomInstrumentEnvelopeEditor::InsertPoint() {
  if (!Editable()) return;
  const int32_t N = PointCount();
  if (N >= TEngineEnvelope::MaxPoints) return;
  const TEngineEnvelope& E = *Envelope;
  if (N == 0) {
    // An empty envelope has no neighbours to derive a tick and value from, so a separate edit
    // starts it and its first point is selected.
    Edited(Edits::StartAtRest(*Envelope, uint8_t(NewKind), *Host));
    Cursor = 0;
    return;
  }
  // A selection outside the points (before the first drawing) inserts after
  // the nearest point rather than replacing the envelope.
  const int32_t C = std::clamp(Cursor, 0, N - 1);
  int32_t Tick, Value;
  if (C == N - 1) {
    // After the last point the new one goes a tick later, with a value halfway between the last
    // value and half of it: 40 gives (40 + 20) / 2 = 30.
    Tick = E.Ticks[C] + 1;
    Value = (E.Values[C] + E.Values[C] / 2) / 2;
  } else {
    // Between two points the new one takes the midpoint in whole numbers: ticks 10 and 20 with
    // values 0 and 64 give tick 15 and value 32. Adjacent ticks 10 and 11 give 10, the tick of the
    // left neighbour.
    Tick = (E.Ticks[C] + E.Ticks[C + 1]) / 2;
    Value = (E.Values[C] + E.Values[C + 1]) / 2;
  }
  Edited(Edits::InsertPoint(*Envelope, C + 1, Tick, Value, uint8_t(NewKind), *Host));
  Cursor = C + 1;
}

// --- Drawing ---------------------------------------------------------------

void TCustomInstrumentEnvelopeEditor::DrawCurve(int32_t Zero) {
  const TEngineEnvelope& E = *Envelope;
  const int32_t N = PointCount();
  // Evaluate needs a song type for curved segments; ettOXV stands in when no track is loaded.
  const uint8_t SongType = Globals::Track != nullptr ? uint8_t(Globals::Track->TrackType) : uint8_t(ettOXV);
  Globals::BeginLines();
  for (int32_t I = 0; I < N; I++) {
    // Each pass draws the segment that ends at point I, and its shape comes from the kind of the
    // point where it starts. For the first point both ends coincide, so no visible segment
    // precedes it.
    const int32_t P = I > 0 ? I - 1 : 0;
    uint8_t Kind = E.Kinds[P];
    // eikDefault is a reference to the envelope's own DefaultKind and has to be resolved before
    // the shape is chosen.
    if (Kind == TEngineEnvelope::eikDefault) Kind = E.DefaultKind;
    const float PX = float(TickToX(E.Ticks[P])), PY = float(ValueToY(E.Values[P]));
    const float NX = float(TickToX(E.Ticks[I])), NY = float(ValueToY(E.Values[I]));
    if (Kind == TEngineEnvelope::eikStep) {
      // A step holds the old value up to the next point's tick and then jumps there, hence a
      // horizontal line followed by a vertical one.
      Globals::DrawLine(12, PX, PY, NX, PY, 1);
      Globals::DrawLine(12, NX, PY, NX, NY, 1);
    } else if (Kind == TEngineEnvelope::eikLinear) {
      Globals::DrawLine(12, PX, PY, NX, NY, 1);
    } else {
      float LX = PX, LY = PY;
      // The remaining kinds are sampled with Evaluate at every tick and joined by short lines. The
      // first sample only sets the starting position, so ticks 10 to 13 give three lines.
      for (int32_t T = E.Ticks[P]; T <= E.Ticks[I]; T++) {
        const float TX = float(TickToX(T)), TY = float(ValueToY(E.Evaluate(T, Zero, SongType)));
        if (T > E.Ticks[P]) Globals::DrawLine(12, LX, LY, TX, TY, 1);
        LX = TX;
        LY = TY;
      }
    }
  }
  Globals::EndLines();
}

void TCustomInstrumentEnvelopeEditor::DrawVoiceMarks() {
  const TEngineTrack* Track = Globals::Track;
  // Kinds 1 to 5 map to indices 0 to 4 of EnvelopePositions; another kind has no position to show
  // and would index outside that range.
  if (Track == nullptr || Envelope->EnvelopeKind < 1 || Envelope->EnvelopeKind > 5) return;
  const int32_t Which = Envelope->EnvelopeKind - 1;
  const int32_t Y1 = OriginY() + 1, Y2 = OriginY() + GraphHeight();
  const TEngineTrackMixerSnapshot& S = Globals::MixerSnapshot;
  // Each pair holds a group's first index in the snapshot's Channels and the number of channels
  // the track has in that group.
  const int32_t Groups[3][2] = {{0, Track->ChannelCount},
                                {TEngineTrackMixerSnapshot::BackgroundBase, Track->BackgroundChannelCount},
                                {TEngineTrackMixerSnapshot::DrumBase, Track->DrumChannelCount}};
  for (const auto& Group : Groups) {
    const int32_t Count = std::clamp(Group[1], 0, 256);
    for (int32_t I = 0; I < Count; I++) {
      const TEngineTrackMixerChannelSnapshot& V = S.Channels[Group[0] + I];
      // A channel is marked if bit 0 of its flags is set and it plays the instrument being edited;
      // the others have a position in some other envelope.
      if ((V.Flags & 1) == 0 || V.InstrumentNumber != Instrument->Index) continue;
      Globals::DrawDottedVerticalLine(float(TickToX(V.EnvelopePositions[Which])), float(Y1), float(Y2), 6, 1);
    }
  }
}

void TCustomInstrumentEnvelopeEditor::DrawTexts(int32_t Zero) {
  const int32_t N = PointCount();
  // Draw leaves Cursor at -1 for an empty envelope, so the arrays are read only after this check
  // and tick and value otherwise show as 0.
  const bool Valid = Cursor >= 0 && Cursor < N;
  // The node number counts from 0 while the total is a count, so the last of five points reads
  // "Node 4/5".
  Globals::DrawText("Node " + Globals::IntToStr(Cursor) + "/" + Globals::IntToStr(N), X + 35, Y + 2, 2, 0);
  Globals::DrawText("Tick " + Globals::IntToStr(Valid ? Envelope->Ticks[Cursor] : 0), X + 35, Y + 4, 2, 0);
  Globals::DrawText("Value " + Globals::IntToStr(Valid ? Envelope->Values[Cursor] - Zero : 0), X + 35, Y + 6, 2, 0);
  std::string Title = EnvelopeTitle(Envelope->EnvelopeKind);
  Title += "Envelope";
  if (EditMode == 1) Title += " (Edit)";
  Globals::DrawText(Title, X + 1, Y - 1, IsFocused() ? 3 : 0, 2);
}

void TCustomInstrumentEnvelopeEditor::Draw() {
  if (!Visible) return;
  // -1 is what an earlier drawing left for an empty envelope, or a left press off the points. Back
  // at 0, the first point becomes selected once there is one.
  if (Cursor == -1) Cursor = 0;
  Globals::DrawFrame(X, Y, X + Width - 2, Y + Height - 1, 17, 2);
  if (Width > 4 && Height > 2) Globals::FillArea(X + 1, Y + 1, X + Width - 3, Y + Height - 2, 0);
  // Without an instrument or envelope the control shows an empty frame. The drawing helpers called
  // below dereference Envelope, and DrawVoiceMarks also Instrument, so they rely on this return.
  if (Instrument == nullptr || Envelope == nullptr) return;
  const int32_t N = PointCount();
  // The envelope can have been changed or replaced since the last drawing, so the selection is
  // brought back within its points before anything uses it.
  Cursor = N > 0 ? std::clamp(Cursor, 0, N - 1) : -1;
  UpdateScale();

  const int32_t Zero = ZeroLevel();
  const int32_t X0 = OriginX(), Y0 = OriginY(), Hp = GraphHeight();
  Globals::BeginPoints();
  // The dotted line marks the displayed zero: at half the height when Zero is 32, at the bottom
  // when it is 0.
  Globals::DrawDottedHorizontalLine(float(X0 - 2), float(X0 + GraphWidth), float(Y0 + Hp - Zero * Hp / 64), 12, 1);
  Globals::EndPoints();
  DrawCurve(Zero);

  const TEngineEnvelope& E = *Envelope;
  Globals::BeginPoints();
  Globals::DrawDottedVerticalLine(float(X0), float(Y0 + 1), float(Y0 + Hp), 12, 1);
  for (int32_t I = 0; I < N; I++) {
    const float PX = float(TickToX(E.Ticks[I]));
    // Loop bounds are point indices, not ticks, so the two lines stand at the ticks of those
    // points. A sustain bound on the same point is drawn afterwards at the same column.
    if (E.Loop && (I == E.LoopStart || I == E.LoopEnd))
      Globals::DrawDottedVerticalLine(PX, float(Y0 + 2), float(Y0 + Hp), 2, 1);
    if (E.SustainLoop && (I == E.SustainStart || I == E.SustainEnd))
      Globals::DrawDottedVerticalLine(PX, float(Y0 + 2), float(Y0 + Hp), 4, 1);
  }
  Globals::EndPoints();
  for (int32_t I = 0; I < N; I++) {
    const int32_t PX = TickToX(E.Ticks[I]), PY = ValueToY(E.Values[I]);
    // The squares shrink from half size 3 to 2 to 1, so each later one leaves a rim of the earlier
    // visible. Drawn in the opposite order, the larger ones would cover the point and the
    // selection.
    if (I == MarkPoint) EnvelopeSquare(PX, PY, 3, 2);
    if (I == Cursor) EnvelopeSquare(PX, PY, 2, EditMode == 1 ? 11 : 4);
    EnvelopeSquare(PX, PY, 1, 12);
  }
  if (E.Enabled) {
    Globals::BeginPoints();
    DrawVoiceMarks();
    Globals::EndPoints();
  }
  DrawTexts(Zero);
}

// --- Keys ------------------------------------------------------------------

namespace {

using ControlKeys::TAnswer;
using TEditor = TCustomInstrumentEnvelopeEditor;

// Selecting and Editing exclude each other, which lets the table list the plain arrow, page, Home
// and End keys twice with different actions.
bool Selecting(const TEditor& E, const TKeyEvent&) { return E.EditMode != 1; }
bool Editing(const TEditor& E, const TKeyEvent&) { return E.EditMode == 1; }
bool NumLockOn(const TEditor&, const TKeyEvent& Event) { return (Event.Modifiers & Keys::ModNumLock) != 0; }

// A selected point other than the first, whose tick stays at 0.
bool LaterPointSelected(const TEditor& E) { return E.PointSelected() && E.Cursor > 0; }

// Changes nothing in the editor itself; the key is merely answered as Changed.
TAnswer Notify(TEditor&, const TKeyEvent&) { return TAnswer::Changed; }

// Point selection: the selected point moves back or on, within the points.
template <int32_t Step>
TAnswer SelectBack(TEditor& E, const TKeyEvent&) {
  E.Cursor = std::max(E.Cursor - Step, 0);
  return TAnswer::Changed;
}

template <int32_t Step>
TAnswer SelectOn(TEditor& E, const TKeyEvent&) {
  // The outer max matters for an empty envelope, where LastPoint is -1 and the result would
  // otherwise be -1. With LastPoint 5, a step of 4 from point 3 stops at 5.
  E.Cursor = std::max(std::min(E.Cursor + Step, E.LastPoint), 0);
  return TAnswer::Changed;
}

TAnswer SelectFirst(TEditor& E, const TKeyEvent&) {
  E.Cursor = 0;
  return TAnswer::Changed;
}

TAnswer SelectLast(TEditor& E, const TKeyEvent&) {
  E.Cursor = std::max(E.LastPoint, 0);
  return TAnswer::Changed;
}

// Point editing: the selected point's value (kept within 0..64) and tick.
template <int32_t Delta>
TAnswer ChangeValue(TEditor& E, const TKeyEvent&) {
  // The sum is passed on unlimited, so 60 + 16 arrives in SetValue as 76; the limiting happens
  // behind that call.
  if (E.PointSelected()) E.SetValue(E.Cursor, int64_t(E.Envelope->Values[E.Cursor]) + Delta);
  return TAnswer::Changed;
}

template <int32_t Delta>
TAnswer TickOn(TEditor& E, const TKeyEvent&) {
  if (LaterPointSelected(E)) E.SetTick(E.Cursor, int64_t(E.Envelope->Ticks[E.Cursor]) + Delta);
  return TAnswer::Changed;
}

TAnswer TickBack(TEditor& E, const TKeyEvent&) {
  if (LaterPointSelected(E) && E.Envelope->Ticks[E.Cursor] > 0)
    E.SetTick(E.Cursor, E.Envelope->Ticks[E.Cursor] - 1);
  return TAnswer::Changed;
}

TAnswer TickBack16(TEditor& E, const TKeyEvent&) {
  if (LaterPointSelected(E)) {
    const int32_t T = E.Envelope->Ticks[E.Cursor];
    // Ticks up to 16 go straight to 0 and 17 becomes 1, so the requested tick is not negative.
    E.SetTick(E.Cursor, T < 17 ? 0 : T - 16);
  }
  return TAnswer::Changed;
}

// Home and End in editing: the tick right after the previous point, right
// before the next (the last tick for the last point).
TAnswer TickAfterPrevious(TEditor& E, const TKeyEvent&) {
  if (LaterPointSelected(E)) E.SetTick(E.Cursor, int64_t(E.Envelope->Ticks[E.Cursor - 1]) + 1);
  return TAnswer::Changed;
}

TAnswer TickBeforeNext(TEditor& E, const TKeyEvent&) {
  // With the next point at tick 20, End asks for 19. The last point has no successor; LastTick is
  // its own tick, refreshed by HandleKey just before, so it keeps its place.
  if (LaterPointSelected(E))
    E.SetTick(E.Cursor, E.Cursor < E.LastPoint ? int64_t(E.Envelope->Ticks[E.Cursor + 1]) - 1 : int64_t(E.LastTick));
  return TAnswer::Changed;
}

TAnswer SwitchEditMode(TEditor& E, const TKeyEvent&) {
  E.EditMode = E.EditMode == 1 ? 0 : 1;
  return TAnswer::Entered;
}

TAnswer LeaveEditMode(TEditor& E, const TKeyEvent&) {
  E.EditMode = 0;
  return TAnswer::Changed;
}

// The point edits leave the key to others.
TAnswer DeleteBackward(TEditor& E, const TKeyEvent&) {
  E.DeletePoint(E.Cursor);
  // The selection steps back to the point before the deleted one: after deleting point 3, point 2
  // is selected. At the first point it stays at 0.
  E.Cursor = std::max(E.Cursor - 1, 0);
  return TAnswer::Base;
}

TAnswer DeleteSelected(TEditor& E, const TKeyEvent&) {
  E.DeletePoint(E.Cursor);
  // The index is kept, so the point that followed the deleted one becomes selected. When the last
  // of five goes, Edited has already lowered LastPoint to 3 and the selection follows it.
  E.Cursor = std::min(E.Cursor, E.LastPoint);
  return TAnswer::Base;
}

TAnswer InsertAfter(TEditor& E, const TKeyEvent&) {
  E.InsertPoint();
  return TAnswer::Base;
}

// Space starts the owner's preview note (not again while auto-repeated), its
// release stops it; the owner's answer is the key's.
TAnswer PlayKey(TEditor& E, int32_t Char) {
  if (!E.OnPlayKey) return TAnswer::Base;
  return E.OnPlayKey(&E, -1, Char) ? TAnswer::Handled : TAnswer::Refused;
}

TAnswer StartPreview(TEditor& E, const TKeyEvent& Event) {
  // Auto-repeat events of a held space bar stop here, so the owner gets one PlayKeyDown per press.
  return Event.Repeat ? TAnswer::Base : PlayKey(E, PlayKeyDown);
}

TAnswer StopPreview(TEditor& E, const TKeyEvent&) { return PlayKey(E, PlayKeyUp); }

// '0'..'5': the kind of new points (the envelope's default, then 0..4), given
// to the selected point too unless it is the first. The key stays unused.
TAnswer ChooseKind(TEditor& E, const TKeyEvent& Event) {
  const int32_t K = Event.KeyCode;
  // The table lets only the two digit ranges through, so the difference is 0 to 5. Key '3' on
  // either block gives NewKind 2, and '0' gives eikDefault.
  const int32_t Digit = K >= Keys::KeyKeypad0 ? K - Keys::KeyKeypad0 : K - '0';
  E.NewKind = Digit == 0 ? TEngineEnvelope::eikDefault : Digit - 1;
  if (LaterPointSelected(E)) E.SetKind(E.Cursor, uint8_t(E.NewKind));
  return TAnswer::Base;
}

using namespace ControlKeys;
using Keys::KeyUp, Keys::KeyDown, Keys::KeyRight, Keys::KeyLeft, Keys::KeyPageUp, Keys::KeyPageDown, Keys::KeyHome,
    Keys::KeyEnd;

// Each row gives a key or key range, the modifiers, an optional condition and the action. For Alt
// with Left or Right the conditional editing rows stand above the general Notify row; keep that
// order when adding rows. The release of the space bar is a key code of its own, marked by
// KeyReleased.
const TControlKeyRow<TEditor> EnvelopeKeys[] = {
    {KeyRight, AltOnly, Editing, TickOn<16>},
    {KeyLeft, AltOnly, Editing, TickBack16},
    {{KeyRight, KeyLeft}, AltOnly, nullptr, Notify},

    {KeyUp, Plain, Selecting, SelectBack<1>},
    {KeyDown, Plain, Selecting, SelectOn<1>},
    {KeyRight, Plain, Selecting, SelectOn<1>},
    {KeyLeft, Plain, Selecting, SelectBack<1>},
    {KeyPageUp, Plain, Selecting, SelectBack<4>},
    {KeyPageDown, Plain, Selecting, SelectOn<4>},
    {KeyHome, Plain, Selecting, SelectFirst},
    {KeyEnd, Plain, Selecting, SelectLast},

    {KeyUp, Plain, Editing, ChangeValue<+1>},
    {KeyDown, Plain, Editing, ChangeValue<-1>},
    {KeyRight, Plain, Editing, TickOn<1>},
    {KeyLeft, Plain, Editing, TickBack},
    {KeyPageUp, Plain, Editing, ChangeValue<+16>},
    {KeyPageDown, Plain, Editing, ChangeValue<-16>},
    {KeyHome, Plain, Editing, TickAfterPrevious},
    {KeyEnd, Plain, Editing, TickBeforeNext},

    {Keys::KeyEnter, Plain, nullptr, SwitchEditMode},
    {Keys::KeyKeypadEnter, Plain, nullptr, SwitchEditMode},
    {Keys::KeyEscape, Plain, Editing, LeaveEditMode},
    {Keys::KeyBackspace, Plain, nullptr, DeleteBackward},
    {Keys::KeyDelete, Plain, nullptr, DeleteSelected},
    {Keys::KeyInsert, Plain, nullptr, InsertAfter},
    {Keys::KeySpace, Plain, nullptr, StartPreview},
    {Keys::KeySpace | Keys::KeyReleased, Plain, nullptr, StopPreview},
    {'\\', Plain, nullptr, Notify},
    {{'0', '5'}, Plain, nullptr, ChooseKind},
    {{Keys::KeyKeypad0, Keys::KeyKeypad0 + 5}, Plain, NumLockOn, ChooseKind},
};

} // namespace

bool TCustomInstrumentEnvelopeEditor::HandleKey(const TKeyEvent& Event, bool Force) {
  if (!Visible) return false;
  // The base class sees the key first, and its result is returned when the key does not reach this
  // control or there is nothing to edit. Otherwise it is handed to Answer together with the
  // action's answer.
  const bool Result = TCustomControl::HandleKey(Event, Force);
  if (!Reaches(Event, Force) || Envelope == nullptr || Instrument == nullptr) return Result;
  // The key actions rely on LastPoint and LastTick, which may be out of date if the envelope
  // changed since the last drawing.
  UpdateScale();
  Globals::Redraw = true;
  return ControlKeys::Answer(*this, ControlKeys::Serve(EnvelopeKeys, *this, Event), Result);
}

// --- Mouse -----------------------------------------------------------------

bool TCustomInstrumentEnvelopeEditor::InGraph(int32_t PixelX, int32_t PixelY) const {
  const int64_t X0 = OriginX(), Y0 = OriginY();
  // The comparisons are strict, so a pixel exactly on the origin column or row counts as outside.
  return PixelX > X0 && PixelX < X0 + int64_t(Width - 3) * FontMetrics::CharHeight && PixelY > Y0 &&
         PixelY < Y0 + GraphHeight();
}

int32_t TCustomInstrumentEnvelopeEditor::ValueAt(int32_t PixelY) const {
  const int64_t Y0 = OriginY(), Hp = GraphHeight();
  // Inverse of ValueToY: with a graph 128 pixels high, 32 pixels below the top give 64 - 16 = 48.
  // The max avoids dividing by zero in a control too low to have a graph.
  return int32_t(std::clamp<int64_t>(64 - (PixelY - Y0) * 64 / std::max<int64_t>(Hp, 1), 0, 64));
}

int32_t TCustomInstrumentEnvelopeEditor::TickAt(int32_t PixelX) const {
  const int64_t X0 = OriginX();
  // Inverse of TickToX: with TickRange 100, a quarter of GraphWidth gives tick 25. Pixels beyond
  // the scale give larger ticks, up to MaxTick, which is how a point can be placed past the
  // current range.
  return int32_t(std::clamp<int64_t>((PixelX - X0) * TickRange / std::max(GraphWidth, 1), 0, MaxTick));
}

int32_t TCustomInstrumentEnvelopeEditor::PointAt(int32_t PixelX, int32_t PixelY) const {
  // A point is hit within two pixels in both directions. Where points overlap, the one with the
  // lowest index is returned.
  for (int32_t I = 0; I < PointCount(); I++)
    if (std::abs(TickToX(Envelope->Ticks[I]) - PixelX) <= 2 && std::abs(ValueToY(Envelope->Values[I]) - PixelY) <= 2)
      return I;
  return -1;
}

void TCustomInstrumentEnvelopeEditor::DragSelected(int32_t Tick, int32_t Value) {
  if (Cursor < 0 || Cursor >= PointCount()) return;
  MarkPoint = Cursor;
  if (Host != nullptr) Edited(Edits::MovePoint(*Envelope, Cursor, Tick, Value, *Host));
  // A drag can change the scale: moving the last point from tick 49 to 50 widens TickRange from 50
  // to 100, and the next mouse position is converted with the new range.
  UpdateScale();
}

// DragState 0 means the selected point follows the mouse, -1 that none does. MouseInGraph has
// already set MarkPoint, Cursor and -1, so a branch that cannot place a point leaves dragging off.
void TCustomInstrumentEnvelopeEditor::PressLeft(int32_t Tick, int32_t Value) {
  const int32_t N = PointCount();
  if (MarkPoint >= 0) {
    DragState = 0;
  } else if (Host == nullptr) {
    return;
  } else if (N == 0) {
    Edited(Edits::StartLevel(*Envelope, Tick, Value, uint8_t(NewKind), *Host));
    // In an envelope that was empty, index 1 is selected, so the drag that follows moves the
    // second point.
    Cursor = 1;
    DragState = 0;
  } else if (N < TEngineEnvelope::MaxPoints) {
    // After ends as the last point at or before the clicked tick. With ticks 0, 10 and 20, a click
    // at 10 leaves 1 and inserts at index 2; -1 means the click lies before every point and
    // inserts at index 0.
    int32_t After = -1;
    for (int32_t I = 0; I < N; I++)
      if (Envelope->Ticks[I] <= Tick) After = I;
    Edited(Edits::InsertPoint(*Envelope, After + 1, Tick, Value, uint8_t(NewKind), *Host));
    Cursor = After + 1;
    DragState = 0;
  }
}

void TCustomInstrumentEnvelopeEditor::MouseInGraph(int32_t PixelX, int32_t PixelY, int32_t Code, bool RightPress) {
  const int32_t Value = ValueAt(PixelY), Tick = TickAt(PixelX);
  // While the button is held, further MouseLeft codes move the point. This has to come before the
  // hit test, or a fast move off the point would be taken as a new press and insert another one.
  if (DragState == 0 && Code == MouseLeft) {
    DragSelected(Tick, Value);
    return;
  }
  MarkPoint = PointAt(PixelX, PixelY);
  // Off the points a left press selects nothing; the other codes keep the selection.
  const int32_t Candidate = MarkPoint >= 0 || Code == MouseLeft ? MarkPoint : Cursor;
  // A move with the right button held after its press only shows the point under it.
  if (Code == MouseLeft || RightPress) {
    SetFocus();
    Cursor = Candidate;
    DragState = -1;
    if (Code == MouseLeft) {
      PressLeft(Tick, Value);
    } else {
      // Off the points Candidate is still the selection, so a right press there deletes the
      // selected point; on a point it deletes that one.
      DeletePoint(Candidate);
      Cursor = std::min(Cursor, LastPoint);
    }
    if (OnChange) OnChange(this);
    return;
  }
  DragState = -1;
  if (Code == MouseMiddle) {
    SetFocus();
    ClickCount = 0;
  } else if (Code == MouseLeftReleased) {
    if (OnChange) OnChange(this);
    // OnChange runs on each left release inside the graph; OnEnter follows only when CountClick
    // reports true for this position.
    if (CountClick(PixelX, PixelY) && OnEnter) OnEnter(this);
  }
}

bool TCustomInstrumentEnvelopeEditor::HandleMouse(int32_t PixelX, int32_t PixelY, int32_t Code) {
  // The right button deletes once per press, not again with every move while it is held.
  const bool RightPress = Code == MouseRight && !RightHeld;
  // Recorded before the early return, so a press made while the control is hidden or disabled is
  // not taken for a new one once it is usable again.
  RightHeld = Code == MouseRight;
  if (!Visible || !Enabled) {
    DragState = -1;
    return false;
  }
  TCustomControl::HandleMouse(PixelX, PixelY, Code);
  if (Envelope == nullptr || Instrument == nullptr) return false;
  UpdateScale();
  // The wheel leaves the envelope as it is: with the focus here it ends a drag, resets the click
  // count and notifies the owner.
  if (Keys::IsMouseWheel(Code) && IsFocused()) {
    DragState = -1;
    ClickCount = 0;
    Globals::Redraw = true;
    if (OnChange) OnChange(this);
    return true;
  }
  // Leaving the graph with the button held does not end a drag; the point stays put and follows
  // again when the mouse returns.
  if (!InGraph(PixelX, PixelY)) {
    // A button released outside the graph still ends a drag.
    if (Keys::IsMouseRelease(Code)) DragState = -1;
    return false;
  }
  Globals::Redraw = true;
  MouseInGraph(PixelX, PixelY, Code, RightPress);
  return true;
}
