// The modular editor's drawing pass: the layout of every box (its size and hit
// rectangle), the arrows of the connections with their heads mid-way, the texts scaled
// by the zoom, and the rubber band of a connection being dragged.
#include <algorithm>
#include <cmath>

#include "editors/modular/CustomModularEditor.h"
#include "foundation/EngineFunctions.h"
#include "plugins/EngineModularManager.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenDraw.h"
#include "song/EngineTrack.h"

namespace CustomModularEditor {

// Turns the routing graph into lines, filled boxes and text. Render works out the view origin,
// then draws the rubber band, the connections and the other operators in that order, so later
// shapes cover earlier ones. One pen carries colours and line width, and it is set anew for each
// item. Box sizes are measured from the name and title texts on every pass and written back into
// the operators with their bounds. The arrows come first, so they are aimed with the sizes the
// operators hold before that measuring.
std::string OperatorTitle(const TEngineModularOperator& Operator) {
  switch (Operator.GetTypeCode()) {
  case EngineModular::TypeFinalOut: return "Final Out";
  case EngineModular::TypeMaster: return "Master";
  case EngineModular::TypeChannel: return "Channel";
  case EngineModular::TypeEffect:
  case EngineModular::TypeInternalEffect: return "Effect";
  case EngineModular::TypeInstrument:
  case EngineModular::TypeInternalInstrument: return "Instrument";
  case EngineModular::TypeAmpifer: return "Ampifer";
  case EngineModular::TypeMIDIOutDevice: return "MIDI out device";
  default: return "";
  }
}

namespace {

// Indexes count from 0 and are shown from 1: index 3 with the own name "Bass" gives "4. Bass", and
// a drum channel adds its suffix. An operator without a channel reads "none".
std::string ChannelName(const TEngineModularChannelOperator& Channel, const TEngineTrack* Song) {
  if (Channel.Channel == nullptr) return "none";
  std::string Name = std::to_string(Channel.ChannelIndex + 1);
  const bool Drum = Channel.ChannelKind == 1;
  const auto* Settings = Song == nullptr ? nullptr : Drum ? &Song->DrumChannelSettings : &Song->ChannelSettings;
  // The settings list can be shorter than the index, or absent without a song; the bare number is
  // then the whole name.
  if (Settings != nullptr && Channel.ChannelIndex >= 0 && size_t(Channel.ChannelIndex) < Settings->size()) {
    const std::string& Own = (*Settings)[size_t(Channel.ChannelIndex)].Name;
    if (!Own.empty()) Name += ". " + Own;
  }
  if (Drum) Name += " (Drum Channel)";
  return Name;
}

// Plugin number 0 reads "(1) ". The trailing space separates it from the name that OperatorName
// appends.
std::string NumberPrefix(const TEngineModularPluginOperator& Plugin) {
  if (!Plugin.ShowNumber) return "";
  std::string Prefix = "(";
  Prefix += std::to_string(Plugin.PluginNumber + 1);
  return Prefix + ") ";
}

} // namespace

std::string OperatorName(const TEngineModularOperator& Operator, const TEngineTrack* Song) {
  switch (Operator.GetTypeCode()) {
  case EngineModular::TypeChannel:
    return ChannelName(static_cast<const TEngineModularChannelOperator&>(Operator), Song);
  case EngineModular::TypeEffect:
  case EngineModular::TypeInternalEffect:
  case EngineModular::TypeInstrument:
  case EngineModular::TypeInternalInstrument: {
    const auto& Plugin = static_cast<const TEngineModularPluginOperator&>(Operator);
    return NumberPrefix(Plugin) + (Plugin.Plugin ? Plugin.Plugin->DisplayName : std::string());
  }
  case EngineModular::TypeAmpifer:
    return EngineFunctions::DecibelsToText(static_cast<const TEngineModularAmpiferOperator&>(Operator).Gain) + " dB";
  case EngineModular::TypeMIDIOutDevice: {
    const auto& Device = static_cast<const TEngineModularMIDIOutDeviceOperator&>(Operator);
    return NumberPrefix(Device) + Device.DeviceName;
  }
  // Final out and master end here. Their empty name makes Render choose the low box.
  default: return "";
  }
}

} // namespace CustomModularEditor

namespace {

using CustomModularEditor::OperatorName;
using CustomModularEditor::OperatorTitle;

struct TColours {
  int32_t Fill = 0;
  int32_t Outline = 0;
  // The two-value initialisers in OperatorColour leave this at 1.
  int32_t LineWidth = 1;
};

// The class colours of an operator that no highlight marks.
TColours OperatorColour(const TEngineModularOperator& Operator) {
  switch (Operator.GetTypeCode()) {
  case EngineModular::TypeConnection: return {0, 0};
  case EngineModular::TypeChannel: return {14, 3};
  case EngineModular::TypeAmpifer: return {1, 3};
  case EngineModular::TypeFinalOut:
  case EngineModular::TypeMaster: return {8, 3};
  default: return {15, 3}; // the plugins and the MIDI out device
  }
}

struct TPoint {
  float X = 0, Y = 0;
};

// The pen of one drawing pass: editor pixels, offset by the editor's corner.
struct TPen {
  float Left = 0, Top = 0;
  float Width = 1.5f; // pixels: line width x zoom x 1.5
  TColours Colours;
  TPoint At;

  void Line(TPoint From, TPoint To) const {
    Globals::DrawLine(Colours.Outline, Left + From.X, Top + From.Y, Left + To.X, Top + To.Y, Width);
  }
  // The pen's lines fall one pixel right of and below the points, as the boxes' fills do.
  void LineTo(TPoint To) {
    Line({At.X + 1, At.Y + 1}, {To.X + 1, To.Y + 1});
    // At keeps the point without the one-pixel shift, so a chain of LineTo calls does not drift by
    // a pixel per segment.
    At = To;
  }
  void Box(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) const {
    Globals::FillRectangle(int32_t(Left) + X1 + 1, int32_t(Top) + Y1 + 1, X2 - X1, Y2 - Y1, Colours.Fill);
    const float A = float(X1), B = float(Y1), C = float(X2), D = float(Y2);
    Globals::BeginLines();
    Line({A, B}, {A, D});
    Line({A, D}, {C, D});
    Line({C, D}, {C, B});
    Line({C, B}, {A, B});
    Globals::EndLines();
  }
};

// The result is in graph units and depends on Width and Height, which Render's box loop fills in.
TPoint Centre(const TEngineModularOperator& Operator) {
  return {Operator.X + Operator.Width / 2, Operator.Y + Operator.Height / 2};
}

// In the default rounding mode halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
float Round(float Value) { return std::nearbyint(Value); }

// Draws an arrow between two graph points with its outlined head mid-way, pointing at
// the target; the pen gives its colour and width.
void DrawArrow(const TCustomModularEditor& Editor, TPen& Pen, TPoint Source, TPoint Target) {
  TPoint D{Target.X - Source.X, Target.Y - Source.Y};
  const float Length = std::hypot(D.X, D.Y);
  // Coinciding points have no direction; the fixed (1, 1) avoids a division by zero and still
  // gives a head.
  D = Length > 0 ? TPoint{D.X / Length, D.Y / Length} : TPoint{1, 1};
  const TPoint Mid{(Source.X + Target.X) / 2, (Source.Y + Target.Y) / 2};
  // From (0, 0) to (100, 0) the direction is (1, 0) and the middle (50, 0). The base lands at (42,
  // 0), the tip at (58, 0) and the wings at (42, 10) and (42, -10).
  const TPoint Base{Round(Mid.X - 8 * D.X), Round(Mid.Y - 8 * D.Y)};
  auto Screen = [&](TPoint P) {
    return TPoint{float(Editor.ToScreenX(Round(P.X))), float(Editor.ToScreenY(Round(P.Y)))};
  };
  const TPoint Tip = Screen({Base.X + 16 * D.X, Base.Y + 16 * D.Y});
  const TPoint Wing1 = Screen({Base.X - 10 * D.Y, Base.Y + 10 * D.X});
  const TPoint Wing2 = Screen({Base.X + 10 * D.Y, Base.Y - 10 * D.X});
  Globals::BeginLines();
  // The shaft is drawn in two parts, source to the middle of the head's base and tip to target,
  // which leaves the inside of the head free of a line.
  Pen.At = {float(Editor.ToScreenX(Source.X)), float(Editor.ToScreenY(Source.Y))};
  Pen.LineTo({(Wing1.X + Wing2.X) / 2, (Wing1.Y + Wing2.Y) / 2});
  Pen.At = Tip;
  Pen.LineTo({float(Editor.ToScreenX(Target.X)), float(Editor.ToScreenY(Target.Y))});
  // Three chained segments close the triangle: wing 2, tip, wing 1 and back to wing 2.
  Pen.At = Wing2;
  Pen.LineTo(Tip);
  Pen.LineTo(Wing1);
  Pen.LineTo(Wing2);
  Globals::EndLines();
}

} // namespace

void TCustomModularEditor::Draw() {
  if (!Visible) return;
  Globals::FlushSprites();
  Render();
}

void TCustomModularEditor::Render() {
  CheckGraph();
  const TEngineModularManager* Now = Graph();
  if (Now == nullptr) return;
  const int32_t CW = FontMetrics::CharWidth, CH = FontMetrics::CharHeight;
  TPen Pen;
  Pen.Left = float(this->X * CW);
  Pen.Top = float(this->Y * CH);
  // Column 0, width 80 and 8-pixel characters give (81 * 8 - 1) / 2 = 323.5; the float division
  // keeps the half.
  OriginX = float((Width - this->X + 1) * CW - 1) / 2;
  OriginY = float((Height - this->Y + 1) * CH - 1) / 2;
  auto Use = [&](TColours Colours) {
    Pen.Colours = Colours;
    // Line width 2 at zoom 0.5 gives 1.5 pixels. Colours and width change together, so no item
    // inherits the width of the one before.
    Pen.Width = float(Colours.LineWidth) * Zoom * 1.5f;
  };
  Globals::FlushSprites();

  // While connecting: the rubber band, coloured by what a release would do there.
  const bool Connecting = DragMode == memConnect || ConnectState == 1;
  TEngineModularOperator* UnderCursor = Connecting ? OperatorAt(RubberBandMargin, CursorGraphX, CursorGraphY) : nullptr;
  if (auto* Edge = dynamic_cast<TEngineModularConnectionOperator*>(SelectedOperator);
      Connecting && Edge != nullptr && Edge->GetSource() != nullptr) {
    TEngineModularOperator* Source = Edge->GetSource();
    // 6 remains when the source accepts the operator under the cursor. Empty space or a connection
    // gives 5; the source itself or a refused target gives 4. The null test comes first because
    // CanConnectTo is asked about the operator found.
    int32_t Colour = 6;
    if (UnderCursor == nullptr || dynamic_cast<TEngineModularConnectionOperator*>(UnderCursor) != nullptr)
      Colour = 5;
    else if (UnderCursor == Source || !Source->CanConnectTo(UnderCursor))
      Colour = 4;
    Use({2, Colour, 2});
    DrawArrow(*this, Pen, Centre(*Source), {CursorGraphX, CursorGraphY});
  }

  // The order decides: selection wins over the connecting marks, and the operator under the cursor
  // gets the wider line unless it is the source.
  auto ColoursOf = [&](const TEngineModularOperator* Op) -> TColours {
    if (Op == SelectedOperator) return {3, 1, 1};
    if (Connecting && Op == UnderCursor && Op != ConnectionSource) return {3, 1, 2};
    if (Connecting && Op == ConnectionSource) return {3, 1, 1};
    return OperatorColour(*Op);
  };

  // Arrows first, so that the boxes lie over their ends.
  for (int32_t I = 0; I < Now->GetCount(); ++I) {
    auto* Edge = dynamic_cast<TEngineModularConnectionOperator*>(Now->GetOperator(I));
    if (Edge == nullptr || Edge->GetSource() == nullptr || Edge->GetTarget() == nullptr) continue;
    const TPoint From = Centre(*Edge->GetSource()), To = Centre(*Edge->GetTarget());
    // Only a 16 x 16 square around the middle becomes the bounds, not the whole line: from (0, 0)
    // to (100, 40) it spans 42 to 58 across and 12 to 28 down.
    Edge->BoundsLeft = (From.X + To.X) / 2 - 8;
    Edge->BoundsTop = (From.Y + To.Y) / 2 - 8;
    Edge->BoundsRight = Edge->BoundsLeft + 16;
    Edge->BoundsBottom = Edge->BoundsTop + 16;
    Use(ColoursOf(Edge));
    DrawArrow(*this, Pen, From, To);
  }

  for (int32_t I = 0; I < Now->GetCount(); ++I) {
    TEngineModularOperator& Op = *Now->GetOperator(I);
    if (Op.GetTypeCode() == EngineModular::TypeConnection) continue;
    const std::string Name = OperatorName(Op, Song), Title = OperatorTitle(Op);
    const float NameWidth = float(int64_t(Name.size()) * CW), TitleWidth = float(int64_t(Title.size()) * CW);
    // With 8-pixel characters a 4-letter name needs 64 and gets the minimum 96; 10 letters give
    // 112. A longer title widens the box below: "MIDI out device" needs 120 + 32 = 152.
    Op.Width = std::max(NameWidth + 32, 96.0f);
    Op.Height = Name.empty() ? 32.0f : float(CH + 40);
    if (TitleWidth + 32 > Op.Width) Op.Width = TitleWidth + 32;
    Op.BoundsLeft = Op.X;
    Op.BoundsTop = Op.Y;
    Op.BoundsRight = Op.X + Op.Width;
    Op.BoundsBottom = Op.Y + Op.Height;

    Use(ColoursOf(&Op));
    Pen.Box(ToScreenX(Op.X), ToScreenY(Op.Y), ToScreenX(Op.X + Op.Width), ToScreenY(Op.Y + Op.Height));
    // The parameter Width is the text's width in graph units and hides the control's own Width.
    auto Text = [&](const std::string& S, float Width, float GraphY) {
      Globals::DrawScaledTextPixels(S, Pen.Left + float(ToScreenX(Op.X + (Op.Width - Width) / 2)),
                                    Pen.Top + float(ToScreenY(GraphY)), Zoom, Pen.Colours.Outline, Pen.Colours.Fill);
    };
    // With 16-pixel characters the box is 56 high: the name starts at 32 and ends 8 above the
    // bottom edge, while the title starts at 8.
    Text(Name, NameWidth, Op.Y + Op.Height - 32 + float(CH / 2));
    Text(Title, TitleWidth, Op.Y + float((32 - CH) / 2));

    // The state marker in the box's corner: off, on, mute.
    Pen.Colours.Fill = Op.State == EngineModular::StateOff ? 4 : Op.State == EngineModular::StateMute ? 5 : 6;
    // Only the fill was changed, so the marker keeps the box's outline colour and line width.
    Pen.Box(ToScreenX(Op.X), ToScreenY(Op.Y), ToScreenX(Op.X + 8), ToScreenY(Op.Y + 8));
  }
}
