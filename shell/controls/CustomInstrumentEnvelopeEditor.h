// The envelope editor of the instrument list: one envelope of an instrument
// drawn as a graph of points joined by their curves, with the loop and sustain
// points and the positions of the voices that sound the instrument. Keys and
// the mouse select, insert, delete and move points; the edits go to the
// envelope through the owner's host, which locks and marks the song.
#pragma once
#include <cstdint>

#include "shell/controls/CustomControls.h"

class TEngineInstrument;
class TEngineEnvelope;
class TEngineSongEditHost;

class TCustomInstrumentEnvelopeEditor : public TCustomControl {
public:
  explicit TCustomInstrumentEnvelopeEditor(TCustomControlList* List);
  void Draw() override;
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) override;
  bool HandleMouse(int32_t X, int32_t Y, int32_t Code) override;

  // GraphWidth, and with an instrument and an envelope LastTick, LastPoint and
  // TickRange (the smallest multiple of 50, at least 50, above LastTick).
  void UpdateScale();

  // The graph's geometry in logical pixels: its origin, its height, and where a
  // tick and a value lie.
  int32_t OriginX() const;
  int32_t OriginY() const;
  int32_t GraphHeight() const;
  int32_t TickToX(int32_t Tick) const;
  int32_t ValueToY(double Value) const;
  // The level values are shown against: 32 for panning, pitch and the filter
  // envelopes, 0 for volume.
  int32_t ZeroLevel() const;

  // Point edits as the keys and the mouse make them (on Envelope through
  // Host; nothing without either). Delete is refused for the first of several
  // points.
  void DeletePoint(int32_t Point);
  void InsertPoint(); // after the selected point
  // A point's tick (kept between its neighbours), value (0..64) and kind;
  // each writes only when the field changes.
  void SetTick(int32_t Point, int64_t Tick);
  void SetValue(int32_t Point, int64_t Value);
  void SetKind(int32_t Point, uint8_t Kind);
  // Whether the selected point is one of the envelope's points.
  bool PointSelected() const { return Cursor >= 0 && Cursor <= LastPoint; }

  int32_t Cursor = -1;                     // the selected point
  uint8_t EditMode = 0;                    // 0 selecting points, 1 editing the selected point
  TEngineInstrument* Instrument = nullptr; // not owned; without it only the frame is drawn
  TEngineEnvelope* Envelope = nullptr;     // not owned; without it keys and mouse do nothing
  TEngineSongEditHost* Host = nullptr;     // the owner's; without it the envelope is only shown
  int32_t TickRange = 50;
  int32_t LastTick = 0;
  int32_t LastPoint = 0;
  int32_t MarkPoint = -1; // under the mouse or being dragged
  int32_t DragState = -1; // 0 while a point is dragged
  int32_t GraphWidth = 0; // CharWidth * 32 pixels
  int32_t NewKind = 128;  // kind of new points; 128 the envelope's default kind
  // Space pressed (Number -1, Char 233) and released (234): the owner starts
  // and stops a preview note.
  TControlPlayKey OnPlayKey = nullptr;

private:
  int32_t PointCount() const;
  // Whether an edit can reach the envelope.
  bool Editable() const { return Envelope != nullptr && Host != nullptr; }
  // After an edit that changed the envelope: the scale follows its points, and
  // the screen is drawn again.
  void Edited(bool Changed);
  // The mouse in the graph: where a pixel lies, the point under it (-1: none),
  // and the steps of a left press and a drag.
  bool InGraph(int32_t PixelX, int32_t PixelY) const;
  int32_t ValueAt(int32_t PixelY) const;
  int32_t TickAt(int32_t PixelX) const;
  int32_t PointAt(int32_t PixelX, int32_t PixelY) const;
  // RightPress: Code is the first event of a held right button, not one of
  // the moves that repeat it.
  void MouseInGraph(int32_t PixelX, int32_t PixelY, int32_t Code, bool RightPress);
  // A left press: starts dragging the point under the mouse, or adds one there
  // (two on an envelope without points) and drags that.
  void PressLeft(int32_t Tick, int32_t Value);
  // The selected point follows the mouse (the first point only up and down).
  void DragSelected(int32_t Tick, int32_t Value);
  void DrawCurve(int32_t Zero);
  void DrawVoiceMarks();
  void DrawTexts(int32_t Zero);

  bool RightHeld = false; // the last mouse event had the right button held
};
