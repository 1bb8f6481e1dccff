// The modular editor: the song's routing graph drawn as boxes joined by arrows, panned
// and zoomed with the mouse, its boxes moved by a left drag, new connections drawn by a
// right drag, operators deleted from the popup menu or with Delete.
//
// Two coordinate systems meet here: graph units (float; where the operators stand,
// stored with the song) and the editor's pixels (logical screen pixels from its
// top-left corner). At zoom 1 one graph unit is one pixel.
#pragma once
#include <cstdint>
#include <string>

#include "shell/controls/CustomControls.h"
#include "shell/menus/CustomPopupMenu.h"

class TEngineTrack;
class TEngineModularManager;
class TEngineModularOperator;

// The gesture under way.
enum TModularEditorMode : int32_t {
  memNone = -1,
  memMove = 0,    // left drag on an operator moves it
  memConnect = 1, // a new connection is being dragged
  memPan = 10,    // left drag on empty space pans
  memMenu = 11,   // right button down: a click opens the menu, a drag starts a connection
  memZoom = 12,   // middle drag zooms
};

class TCustomModularEditor : public TCustomControl {
public:
  // Zoom in steps of 1/10000, zoom 0.5 to 10.
  static constexpr int32_t MinZoomSteps = 5000;
  static constexpr int32_t MaxZoomSteps = 100000;
  // What one wheel step changes the zoom steps by.
  static constexpr int32_t WheelZoomSteps = 256;
  // The margin around the box under the cursor that colours the rubber band.
  static constexpr float RubberBandMargin = 6.0f;

  TCustomModularEditor(TCustomControlList* List, TEngineTrack* Song);
  ~TCustomModularEditor() override;

  void Draw() override;
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) override;
  bool HandleMouse(int32_t X, int32_t Y, int32_t Code) override;

  // Editor pixels from graph units and back (the pixel values as the last drawing
  // pass placed the origin).
  int32_t ToScreenX(float GraphX) const;
  int32_t ToScreenY(float GraphY) const;
  float ToGraphX(float PixelX) const;
  float ToGraphY(float PixelY) const;
  float ScaleToGraph(float Pixels) const;

  // Lays out and draws the whole graph; also sets every operator's size and hit
  // rectangle.
  void Render();
  // The topmost (last drawn) operator whose hit rectangle, widened by Margin on every
  // side, holds the graph point (bounds included); nil for none. A connection takes
  // part with the square its arrow's head was given, once it joins two operators.
  TEngineModularOperator* OperatorAt(float Margin, float GraphX, float GraphY);

  // Graph edits under the engine lock and the MIDI output thread's lock. A right drag
  // from the selected operator adds a connection without a target...
  void StartConnection();
  // ...which the release links to the operator under the cursor, or removes when that
  // link is not allowed.
  void FinishConnection();
  // Removes the selected operator with its connections; never the final output or
  // the master.
  void DeleteSelected();

  // The gesture steps, in editor pixels.
  void MouseDown(int32_t X, int32_t Y, int32_t Button);
  void MouseMove(int32_t X, int32_t Y);
  void MouseUp(int32_t X, int32_t Y);

  // Called after the editor removed an operator.
  virtual void GraphChanged() {}

  // The operators the editor refers to: each one in the song's graph, or nil. The
  // editor forgets all three when the song or its graph lost operators behind its
  // back (a load, a clear), so that no event ever reaches one that is gone.
  TEngineModularOperator* GetHitOperator();
  TEngineModularOperator* GetSelectedOperator();
  TEngineModularOperator* GetConnectionSource();
  // Selects an operator of the shown graph (nil: none).
  void Select(TEngineModularOperator* Operator);

  TEngineTrack* Song = nullptr; // the page sets it before every call

  float PressGraphX = 0, PressGraphY = 0;   // graph point of the press; while moving, the last one applied
  float CursorGraphX = 0, CursorGraphY = 0; // graph point of the latest mouse event
  int32_t PressX = 0, PressY = 0;           // editor pixel of the press; while panning, the last one applied
  int32_t CursorX = 0, CursorY = 0;         // editor pixel of the latest mouse event
  int32_t AltAnchorX = 0, AltAnchorY = 0;   // screen pixel where the Alt zoom began
  int32_t AltCursorX = 0, AltCursorY = 0;   // latest screen pixel of the Alt zoom
  int32_t ZoomAtPress = 0;                  // ZoomSteps at the last button press
  float OriginX = 0, OriginY = 0;           // editor pixel of graph point (0, 0) unpanned; set by Render
  float ViewX = 0, ViewY = 0;               // the pan, in graph units
  float Zoom = 1.0f;                        // pixels per graph unit: ZoomSteps / 10000
  int32_t ZoomSteps = 10000;
  int32_t ConnectState = -1; // 1 right after StartConnection made a connection
  TModularEditorMode DragMode = memNone;
  bool AltZoomActive = false;
  bool ButtonHeld = false;
  // The value keys' value and range; all 0, so those keys are only consumed.
  int32_t Value = 0, Min = 0, Max = 0;
  TPopupMenu Menu;

private:
  // Forgets the operators held when the graph changed since they were taken.
  void CheckGraph();
  // Keeps each operator held only while the graph still has it (after an own edit).
  void DropRemoved();
  TEngineModularManager* Graph() const;
  void SetZoomSteps(int32_t Steps);
  void ZoomByDistance(int32_t X, int32_t Y, int32_t FromX, int32_t FromY);
  void PanTo(int32_t X, int32_t Y);
  void MoveHitTo(float GraphX, float GraphY);
  void SetCursor(int32_t X, int32_t Y);
  void RightDrag();
  void PopupAt(int32_t X, int32_t Y);
  void ChangeValue(int32_t NewValue);
  bool HandleValueKey(const UnitWin32Core::TKeyEvent& Event);
  void Changed();

  // Held as pointers, used only through the getters above.
  TEngineModularOperator* HitOperator = nullptr;
  TEngineModularOperator* SelectedOperator = nullptr;
  TEngineModularOperator* ConnectionSource = nullptr;
  // The graph and its generation when the operators above were taken.
  const TEngineModularManager* KnownGraph = nullptr;
  uint64_t KnownGeneration = 0;
};

namespace CustomModularEditor {

// The editor that opened the popup menu last (nil at start and once it is freed).
extern TCustomModularEditor* MenuOwner;
// The popup menu's item callback: item 9 deletes the menu owner's selection; every
// item closes the menu.
void OnMenuItem(int32_t Index);

// The popup menu's items, each 21 characters long.
constexpr int32_t MenuItemCount = 12;
extern const std::string MenuItems[MenuItemCount];

// The text of an operator's box: the title (by class) and the name line (by class:
// the channel and its name, the plugin and its number, the gain in dB...).
std::string OperatorTitle(const TEngineModularOperator& Operator);
std::string OperatorName(const TEngineModularOperator& Operator, const TEngineTrack* Song);

} // namespace CustomModularEditor
