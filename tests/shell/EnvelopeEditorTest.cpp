// The instrument envelope editor: its scale and geometry, point selection and
// editing by keys (insert, delete, ticks kept in order, kinds), the mouse
// (insert, drag, delete), its drawing on the recorder (zero line, loop and
// sustain lines, texts), its writes under the engine lock, and the marks of
// the voices that play the instrument, which move along the envelope while the
// song plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "playback/EngineChannel.h"
#include "playback/EngineTrackMixer.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "playback/output/EngineSound.h"
#include "shell/Globals.h"
#include "shell/controls/CustomInstrumentEnvelopeEditor.h"
#include "shell/core/PlayCommands.h"
#include "shell/core/SongEdit.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenRecorder.h"
#include "song/EngineInstrument.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"

namespace EnvelopeEditorTest {

namespace {

using Screen::TRecord;
using Screen::TRecordKind;
using UnitWin32Core::TKeyEvent;

TKeyEvent EnvelopeKey(int32_t Code, int32_t Modifiers = 0) {
  TKeyEvent E;
  E.Pressed = (Code & Keys::KeyReleased) == 0;
  E.KeyCode = Code;
  E.Char = Code >= 32 && Code < 127 ? Code : 0;
  E.Modifiers = Modifiers;
  return E;
}

// The silent output with a lock that counts how often it is taken.
class TEnvelopeLockSpy : public TEngineSound {
public:
  using TEngineSound::TEngineSound;
  void Lock() override {
    Locks++;
    TEngineSound::Lock();
  }
  int32_t Locks = 0;
};

struct TEnvelopePoint {
  int32_t Tick, Value;
  bool operator==(const TEnvelopePoint&) const = default;
};

void SetEnvelopePoints(TEngineEnvelope& E, const std::vector<TEnvelopePoint>& Points) {
  E.Count = uint16_t(Points.size());
  for (size_t I = 0; I < Points.size(); I++) {
    E.Ticks[I] = uint16_t(Points[I].Tick);
    E.Values[I] = uint8_t(Points[I].Value);
    E.Kinds[I] = TEngineEnvelope::eikDefault;
  }
  E.Enabled = true;
}

std::vector<TEnvelopePoint> EnvelopePoints(const TEngineEnvelope& E) {
  std::vector<TEnvelopePoint> Points;
  for (int32_t I = 0; I < E.Count; I++) Points.push_back({E.Ticks[I], E.Values[I]});
  return Points;
}

// The centres of the square pixel fills of a size and colour the recorder logged.
std::vector<std::pair<int32_t, int32_t>> EnvelopeSquares(const Screen::TScreenRecorder& R, int32_t Size,
                                                         int32_t Colour) {
  std::vector<std::pair<int32_t, int32_t>> Centres;
  for (const TRecord& Rec : R.Log())
    if (Rec.Kind == TRecordKind::Fill && Rec.Colour == Colour && Rec.X2 == float(Size) && Rec.Y2 == float(Size))
      Centres.push_back({int32_t(Rec.X1) + Size / 2, int32_t(Rec.Y1) + Size / 2});
  return Centres;
}

// The distinct columns and rows of the points of a colour.
std::vector<int32_t> EnvelopeDotColumns(const Screen::TScreenRecorder& R, int32_t Colour) {
  std::vector<int32_t> Columns;
  for (const TRecord& Rec : R.Log())
    if (Rec.Kind == TRecordKind::Point && Rec.Colour == Colour &&
        std::find(Columns.begin(), Columns.end(), int32_t(Rec.X1)) == Columns.end())
      Columns.push_back(int32_t(Rec.X1));
  return Columns;
}
int32_t EnvelopeDotsOnRow(const Screen::TScreenRecorder& R, int32_t Colour, int32_t Row) {
  return int32_t(std::count_if(R.Log().begin(), R.Log().end(), [&](const TRecord& Rec) {
    return Rec.Kind == TRecordKind::Point && Rec.Colour == Colour && int32_t(Rec.Y1) == Row;
  }));
}

int32_t EnvelopeChanges, EnvelopeEnters;
std::vector<int32_t> EnvelopePlayKeys;
void EnvelopeCountChange(TCustomControl*) { EnvelopeChanges++; }
void EnvelopeCountEnter(TCustomControl*) { EnvelopeEnters++; }
bool EnvelopePlayKey(TCustomControl*, int32_t Number, int32_t Char) {
  EnvelopePlayKeys.push_back(Number);
  EnvelopePlayKeys.push_back(Char);
  return true;
}

class EnvelopeEditor : public ::testing::Test {
protected:
  void SetUp() override {
    Globals::LoadFontBytes(nullptr, 0, 0);
    OldSound = Globals::Sound;
    OldTrack = Globals::Track;
    Globals::Sound = &Spy;
    Globals::Track = &Song;
    EnvelopeChanges = EnvelopeEnters = 0;
    EnvelopePlayKeys.clear();
    Editor = new TCustomInstrumentEnvelopeEditor(&L);
    Editor->X = 2;
    Editor->Y = 20;
    Editor->Width = 50;
    Editor->Height = 18;
    Editor->Instrument = &Instrument;
    Editor->Envelope = &Instrument.VolumeEnvelope;
    Editor->Host = &SongEdit::Host();
    Editor->OnChange = EnvelopeCountChange;
    Editor->OnEnter = EnvelopeCountEnter;
    L.Focused = Editor;
    SetEnvelopePoints(Instrument.VolumeEnvelope, {{0, 64}, {120, 0}});
  }
  void TearDown() override {
    Globals::Sound = OldSound;
    Globals::Track = OldTrack;
  }
  TEngineEnvelope& Volume() { return Instrument.VolumeEnvelope; }
  void Reset(const std::vector<TEnvelopePoint>& Points, int32_t Cursor, uint8_t Mode) {
    SetEnvelopePoints(*Editor->Envelope, Points);
    Editor->Cursor = Cursor;
    Editor->EditMode = Mode;
    Editor->UpdateScale();
    Song.Modified = false;
    Spy.Locks = 0;
  }
  // The pixel of a point of the envelope shown.
  int32_t PointX(int32_t Tick) const { return Editor->TickToX(Tick); }
  int32_t PointY(int32_t Value) const { return Editor->ValueToY(Value); }

  Screen::TScreenRecorder Recorder{80, 50};
  Screen::TRecorderScope Scope{Recorder};
  TEnvelopeLockSpy Spy;
  TEngineTrack Song;
  TEngineInstrument Instrument{3};
  TCustomControlList L;
  TCustomInstrumentEnvelopeEditor* Editor = nullptr;
  TEngineSound* OldSound = nullptr;
  TEngineTrack* OldTrack = nullptr;
};

} // namespace

TEST_F(EnvelopeEditor, ScaleAndPointsOnTheGraph) {
  Editor->Draw();
  EXPECT_EQ(Editor->GraphWidth, 256);
  EXPECT_EQ(Editor->TickRange, 150);
  EXPECT_EQ(Editor->LastTick, 120);
  EXPECT_EQ(Editor->LastPoint, 1);
  const int32_t X0 = (Editor->X + 1) * 8 + 3, Y0 = (Editor->Y + 1) * 8 - 1, Hp = (Editor->Height - 2) * 8 - 1;
  EXPECT_EQ(EnvelopeSquares(Recorder, 3, 12),
            (std::vector<std::pair<int32_t, int32_t>>{{X0, Y0}, {X0 + 204, Y0 + Hp}}));
  // The selected point (the first) in colour 4, framed by 5 x 5 pixels.
  EXPECT_EQ(EnvelopeSquares(Recorder, 5, 4), (std::vector<std::pair<int32_t, int32_t>>{{X0, Y0}}));
  // The range grows in steps of 50 and stays above the last tick.
  for (const auto& [Last, Range] : {std::pair{0, 50}, std::pair{49, 50}, std::pair{50, 100}, std::pair{65535, 65550}}) {
    SetEnvelopePoints(Volume(), {{0, 64}, {Last, 0}});
    if (Last == 0) Volume().Count = 1;
    Editor->UpdateScale();
    EXPECT_EQ(Editor->TickRange, Range) << Last;
  }
}

TEST_F(EnvelopeEditor, TextsTitleZeroLineLoopAndSustain) {
  Volume().Loop = true;
  Volume().LoopStart = 0;
  Volume().LoopEnd = 1;
  Volume().SustainLoop = true;
  Volume().SustainStart = Volume().SustainEnd = 1;
  Editor->Cursor = 1;
  Editor->EditMode = 1;
  Editor->Draw();
  EXPECT_EQ(Recorder.Text(Editor->X + 1, Editor->Y - 1, 22), "Volume Envelope (Edit)");
  EXPECT_EQ(Recorder.Cell(Editor->X + 1, Editor->Y - 1).Foreground, 3);
  EXPECT_EQ(Recorder.Text(Editor->X + 35, Editor->Y + 2, 8), "Node 1/2");
  EXPECT_EQ(Recorder.Text(Editor->X + 35, Editor->Y + 4, 8), "Tick 120");
  EXPECT_EQ(Recorder.Text(Editor->X + 35, Editor->Y + 6, 7), "Value 0");
  EXPECT_EQ(EnvelopeSquares(Recorder, 5, 11).size(), 1u); // the selected point while editing
  const int32_t Y0 = Editor->OriginY(), Hp = Editor->GraphHeight();
  EXPECT_GT(EnvelopeDotsOnRow(Recorder, 12, Y0 + Hp), 100); // volume's zero line: the bottom
  EXPECT_EQ(EnvelopeDotColumns(Recorder, 2), (std::vector<int32_t>{PointX(0), PointX(120)}));
  EXPECT_EQ(EnvelopeDotColumns(Recorder, 4), (std::vector<int32_t>{PointX(120)}));

  // A panning envelope: values against 32, the zero line in the middle.
  Editor->Envelope = &Instrument.PanningEnvelope;
  SetEnvelopePoints(Instrument.PanningEnvelope, {{0, 32}, {40, 60}});
  Editor->Cursor = 0;
  Editor->EditMode = 0;
  L.Focused = nullptr;
  Recorder.Clear();
  Editor->Draw();
  EXPECT_EQ(Recorder.Text(Editor->X + 1, Editor->Y - 1, 16), "Panning Envelope");
  EXPECT_EQ(Recorder.Cell(Editor->X + 1, Editor->Y - 1).Foreground, 0);
  EXPECT_EQ(Recorder.Text(Editor->X + 35, Editor->Y + 6, 8), "Value 0 ");
  EXPECT_EQ(EnvelopeDotsOnRow(Recorder, 12, Y0 + Hp - 32 * Hp / 64), 130);
  EXPECT_EQ(EnvelopeDotsOnRow(Recorder, 12, Y0 + Hp), 1); // only the axis's last dot
  Editor->Cursor = 1;
  Recorder.Clear();
  Editor->Draw();
  EXPECT_EQ(Recorder.Text(Editor->X + 35, Editor->Y + 6, 8), "Value 28");

  // Without an envelope: the frame only.
  Editor->Envelope = nullptr;
  Recorder.Clear();
  Editor->Draw();
  EXPECT_EQ(Recorder.Count(TRecordKind::Point), 0);
  EXPECT_EQ(Recorder.RowText(Editor->Y + 2).find("Node"), std::string::npos);
  EXPECT_FALSE(L.HandleKey(EnvelopeKey(Keys::KeyInsert)));
}

TEST_F(EnvelopeEditor, InsertAfterTheSelectedPoint) {
  struct Case {
    const char* What;
    std::vector<TEnvelopePoint> Points;
    int32_t Cursor;
    std::vector<TEnvelopePoint> After;
    int32_t NewCursor;
  } Cases[] = {
      {"after the last point", {{0, 64}, {100, 40}}, 1, {{0, 64}, {100, 40}, {101, 30}}, 2},
      {"between two points", {{0, 64}, {100, 0}}, 0, {{0, 64}, {50, 32}, {100, 0}}, 1},
      {"after the last tick there is", {{0, 64}, {65535, 8}}, 1, {{0, 64}, {65535, 8}, {65535, 6}}, 2},
      {"the selection before the first drawing", {{0, 64}, {100, 0}}, -1, {{0, 64}, {50, 32}, {100, 0}}, 1},
      {"into an empty envelope", {}, 0, {{0, 64}}, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Reset(C.Points, C.Cursor, 0);
    Editor->NewKind = 3;
    EXPECT_FALSE(L.HandleKey(EnvelopeKey(Keys::KeyInsert)));
    EXPECT_EQ(EnvelopePoints(Volume()), C.After);
    EXPECT_EQ(Editor->Cursor, C.NewCursor);
    EXPECT_EQ(Volume().Kinds[C.NewCursor], 3);
    EXPECT_TRUE(Song.Modified);
    EXPECT_EQ(Spy.Locks, 1);
  }
  // A panning envelope starts at its centre; loop and sustain are cleared.
  Editor->Envelope = &Instrument.PanningEnvelope;
  Instrument.PanningEnvelope.Count = 0;
  Instrument.PanningEnvelope.Loop = Instrument.PanningEnvelope.SustainLoop = true;
  Instrument.PanningEnvelope.LoopEnd = 4;
  L.HandleKey(EnvelopeKey(Keys::KeyInsert));
  EXPECT_EQ(EnvelopePoints(Instrument.PanningEnvelope), (std::vector<TEnvelopePoint>{{0, 32}}));
  EXPECT_FALSE(Instrument.PanningEnvelope.Loop);
  EXPECT_FALSE(Instrument.PanningEnvelope.SustainLoop);
  EXPECT_EQ(Instrument.PanningEnvelope.LoopEnd, 0);

  // Loop and sustain points after the new one follow their points; a full
  // envelope takes no more.
  Editor->Envelope = &Volume();
  Reset({{0, 64}, {10, 50}, {20, 40}}, 0, 0);
  Volume().LoopStart = 1;
  Volume().LoopEnd = 2;
  Volume().SustainStart = Volume().SustainEnd = 0;
  L.HandleKey(EnvelopeKey(Keys::KeyInsert));
  EXPECT_EQ(Volume().LoopStart, 2);
  EXPECT_EQ(Volume().LoopEnd, 3);
  EXPECT_EQ(Volume().SustainStart, 0);
  std::vector<TEnvelopePoint> Full;
  for (int32_t I = 0; I < 256; I++) Full.push_back({I, 1});
  Reset(Full, 255, 0);
  L.HandleKey(EnvelopeKey(Keys::KeyInsert));
  EXPECT_EQ(Volume().Count, 256);
  EXPECT_EQ(Spy.Locks, 0);
}

TEST_F(EnvelopeEditor, BackspaceAndDeleteRemoveThePoint) {
  // The first of several points stays.
  Reset({{0, 64}, {10, 20}, {30, 0}}, 0, 0);
  EXPECT_FALSE(L.HandleKey(EnvelopeKey(Keys::KeyBackspace)));
  EXPECT_EQ(Volume().Count, 3);
  EXPECT_EQ(Spy.Locks, 0);
  EXPECT_FALSE(Song.Modified);

  // The only point goes, with loop and sustain.
  Reset({{5, 64}}, 0, 0);
  Volume().Loop = Volume().SustainLoop = true;
  L.HandleKey(EnvelopeKey(Keys::KeyBackspace));
  EXPECT_EQ(Volume().Count, 0);
  EXPECT_FALSE(Volume().Loop);
  EXPECT_FALSE(Volume().SustainLoop);
  EXPECT_EQ(Editor->Cursor, 0);
  EXPECT_TRUE(Song.Modified);

  // Backspace selects the point before; loop and sustain points at or after the
  // deleted one move with their points.
  Reset({{0, 64}, {10, 20}, {20, 10}, {30, 0}}, 2, 0);
  Volume().LoopStart = 2;
  Volume().LoopEnd = 3;
  Volume().SustainStart = Volume().SustainEnd = 1;
  L.HandleKey(EnvelopeKey(Keys::KeyBackspace));
  EXPECT_EQ(EnvelopePoints(Volume()), (std::vector<TEnvelopePoint>{{0, 64}, {10, 20}, {30, 0}}));
  EXPECT_EQ(Editor->Cursor, 1);
  EXPECT_EQ(Volume().LoopStart, 1);
  EXPECT_EQ(Volume().LoopEnd, 2);
  EXPECT_EQ(Volume().SustainStart, 1);
  EXPECT_EQ(Spy.Locks, 1);

  // Delete keeps the selection within the points.
  Reset({{0, 64}, {10, 20}, {30, 0}}, 2, 1);
  L.HandleKey(EnvelopeKey(Keys::KeyDelete));
  EXPECT_EQ(EnvelopePoints(Volume()), (std::vector<TEnvelopePoint>{{0, 64}, {10, 20}}));
  EXPECT_EQ(Editor->Cursor, 1);
}

TEST_F(EnvelopeEditor, KeysSelectOrEditWithTicksKeptInOrder) {
  const std::vector<TEnvelopePoint> Three = {{0, 60}, {9, 32}, {11, 0}};
  struct Case {
    const char* What;
    int32_t Cursor;
    uint8_t Mode;
    TKeyEvent Event;
    int32_t NewCursor;
    std::vector<TEnvelopePoint> After;
  } Cases[] = {
      {"Up selects the point before", 1, 0, EnvelopeKey(Keys::KeyUp), 0, Three},
      {"Down stops at the last point", 2, 0, EnvelopeKey(Keys::KeyDown), 2, Three},
      {"PgDn moves four points, not past the last", 0, 0, EnvelopeKey(Keys::KeyPageDown), 2, Three},
      {"End selects the last point", 0, 0, EnvelopeKey(Keys::KeyEnd), 2, Three},
      {"Alt+Right selects nothing", 0, 0, EnvelopeKey(Keys::KeyRight, Keys::ModLeftAlt), 0, Three},
      {"Up raises the value", 1, 1, EnvelopeKey(Keys::KeyUp), 1, {{0, 60}, {9, 33}, {11, 0}}},
      {"PgUp raises by 16, at most 64", 0, 1, EnvelopeKey(Keys::KeyPageUp), 0, {{0, 64}, {9, 32}, {11, 0}}},
      {"PgDn lowers by 16, at least 0", 2, 1, EnvelopeKey(Keys::KeyPageDown), 2, Three},
      {"Right moves the tick", 1, 1, EnvelopeKey(Keys::KeyRight), 1, {{0, 60}, {10, 32}, {11, 0}}},
      {"Right never onto the next point", 2, 1, EnvelopeKey(Keys::KeyRight), 2, {{0, 60}, {9, 32}, {12, 0}}},
      {"Left moves the tick", 1, 1, EnvelopeKey(Keys::KeyLeft), 1, {{0, 60}, {8, 32}, {11, 0}}},
      {"the first point keeps its tick", 0, 1, EnvelopeKey(Keys::KeyRight), 0, Three},
      {"Alt+Left by 16, stopping after the previous point", 2, 1, EnvelopeKey(Keys::KeyLeft, Keys::ModLeftAlt), 2,
       {{0, 60}, {9, 32}, {10, 0}}},
      {"Alt+Right by 16, stopping before the next point", 1, 1, EnvelopeKey(Keys::KeyRight, Keys::ModRightAlt), 1,
       {{0, 60}, {10, 32}, {11, 0}}},
      {"Home: right after the previous point", 2, 1, EnvelopeKey(Keys::KeyHome), 2, {{0, 60}, {9, 32}, {10, 0}}},
      {"End: right before the next point", 1, 1, EnvelopeKey(Keys::KeyEnd), 1, {{0, 60}, {10, 32}, {11, 0}}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Reset(Three, C.Cursor, C.Mode);
    EnvelopeChanges = 0;
    EXPECT_TRUE(L.HandleKey(C.Event));
    EXPECT_EQ(Editor->Cursor, C.NewCursor);
    EXPECT_EQ(EnvelopePoints(Volume()), C.After);
    const bool Changed = C.After != Three;
    EXPECT_EQ(Spy.Locks, Changed ? 1 : 0);
    EXPECT_EQ(Song.Modified, Changed);
    EXPECT_EQ(EnvelopeChanges, 1);
  }
  // Moving a point onto its neighbour twice: the second press changes nothing
  // and takes no lock.
  Reset({{0, 60}, {9, 32}, {11, 0}}, 1, 1);
  L.HandleKey(EnvelopeKey(Keys::KeyRight));
  L.HandleKey(EnvelopeKey(Keys::KeyRight));
  EXPECT_EQ(Volume().Ticks[1], 10);
  EXPECT_EQ(Spy.Locks, 1);
}

TEST_F(EnvelopeEditor, ModesKindsAndThePlayKey) {
  Reset({{0, 60}, {9, 32}, {11, 0}}, 1, 0);
  Editor->OnPlayKey = EnvelopePlayKey;
  EXPECT_TRUE(L.HandleKey(EnvelopeKey(Keys::KeyEnter)));
  EXPECT_EQ(Editor->EditMode, 1);
  EXPECT_EQ(EnvelopeEnters, 1);
  EXPECT_TRUE(L.HandleKey(EnvelopeKey(Keys::KeyEscape)));
  EXPECT_EQ(Editor->EditMode, 0);
  EXPECT_FALSE(L.HandleKey(EnvelopeKey(Keys::KeyEscape)));

  // A digit picks the kind of new points and of the selected point (not the
  // first one); the key is left to the page.
  EXPECT_FALSE(L.HandleKey(EnvelopeKey('3')));
  EXPECT_EQ(Editor->NewKind, 2);
  EXPECT_EQ(Volume().Kinds[1], 2);
  EXPECT_EQ(Spy.Locks, 1);
  Editor->Cursor = 0;
  EXPECT_FALSE(L.HandleKey(EnvelopeKey(Keys::KeyKeypad0 + 5, Keys::ModNumLock)));
  EXPECT_EQ(Editor->NewKind, 4);
  EXPECT_EQ(Volume().Kinds[0], TEngineEnvelope::eikDefault);
  EXPECT_FALSE(L.HandleKey(EnvelopeKey('0')));
  EXPECT_EQ(Editor->NewKind, 128);
  EXPECT_FALSE(L.HandleKey(EnvelopeKey('7')));
  EXPECT_EQ(Editor->NewKind, 128);

  // Space plays, not repeated, and its release stops.
  EXPECT_TRUE(L.HandleKey(EnvelopeKey(Keys::KeySpace)));
  TKeyEvent Repeated = EnvelopeKey(Keys::KeySpace);
  Repeated.Repeat = true;
  EXPECT_FALSE(L.HandleKey(Repeated));
  EXPECT_TRUE(L.HandleKey(EnvelopeKey(Keys::KeySpace | Keys::KeyReleased)));
  EXPECT_EQ(EnvelopePlayKeys, (std::vector<int32_t>{-1, 233, -1, 234}));
}

TEST_F(EnvelopeEditor, MouseInsertsDragsAndDeletes) {
  Reset({{0, 64}, {100, 0}}, 0, 0);
  Editor->NewKind = 1;
  L.Focused = nullptr;
  const int32_t X0 = Editor->OriginX(), Y0 = Editor->OriginY(), Hp = Editor->GraphHeight();
  // A left press on empty graph: a point there (tick and value from the pixel), dragged.
  const int32_t PX = X0 + 102, PY = Y0 + 63;
  EXPECT_TRUE(L.HandleMouse(PX, PY, 1));
  EXPECT_EQ(L.Focused, Editor);
  EXPECT_EQ(EnvelopePoints(Volume()), (std::vector<TEnvelopePoint>{{0, 64}, {59, 33}, {100, 0}}));
  EXPECT_EQ(Volume().Kinds[1], 1);
  EXPECT_EQ(Editor->Cursor, 1);
  EXPECT_EQ(Editor->DragState, 0);
  EXPECT_EQ(Spy.Locks, 1);
  // Dragging moves it, never past its neighbours; the release ends the drag.
  EXPECT_TRUE(L.HandleMouse(X0 + 123, Y0 + 10, 1));
  EXPECT_EQ(EnvelopePoints(Volume()), (std::vector<TEnvelopePoint>{{0, 64}, {72, 59}, {100, 0}}));
  EXPECT_EQ(Editor->MarkPoint, 1);
  L.HandleMouse(X0 + 250, Y0 + 10, 1);
  EXPECT_EQ(Volume().Ticks[1], 99);
  EXPECT_TRUE(L.HandleMouse(X0 + 250, Y0 + 10, -1));
  EXPECT_EQ(Editor->DragState, -1);

  // A right press on a point deletes it; on empty graph, the selected point.
  EXPECT_TRUE(L.HandleMouse(PointX(99), PointY(59) + 1, 3));
  EXPECT_EQ(EnvelopePoints(Volume()), (std::vector<TEnvelopePoint>{{0, 64}, {100, 0}}));
  EXPECT_EQ(Editor->Cursor, 1);
  L.HandleMouse(PointX(99), PointY(59) + 1, -3);
  EXPECT_TRUE(L.HandleMouse(X0 + 30, Y0 + 100, 3));
  EXPECT_EQ(EnvelopePoints(Volume()), (std::vector<TEnvelopePoint>{{0, 64}}));
  EXPECT_EQ(Editor->Cursor, 0);

  // Dragging the first point changes its value only.
  EXPECT_TRUE(L.HandleMouse(PointX(0) + 1, PointY(64) + 1, 1));
  EXPECT_EQ(Editor->DragState, 0);
  L.HandleMouse(X0 + 60, Y0 + Hp / 2, 1);
  EXPECT_EQ(EnvelopePoints(Volume()), (std::vector<TEnvelopePoint>{{0, 33}}));
  // A release outside the graph ends the drag too.
  EXPECT_FALSE(L.HandleMouse(0, 0, -1));
  EXPECT_EQ(Editor->DragState, -1);

  // On an envelope without points a press makes two at the pixel's level.
  Reset({}, 0, 0);
  EXPECT_TRUE(L.HandleMouse(X0 + 102, Y0 + 63, 1));
  EXPECT_EQ(EnvelopePoints(Volume()), (std::vector<TEnvelopePoint>{{0, 33}, {19, 33}}));
  EXPECT_EQ(Editor->Cursor, 1);
  EXPECT_EQ(Editor->DragState, 0);
  L.HandleMouse(X0 + 102, Y0 + 63, -1);

  // Double click: Enter.
  L.HandleMouse(X0 + 40, Y0 + 40, -1);
  L.HandleMouse(X0 + 42, Y0 + 41, -1);
  EXPECT_EQ(EnvelopeEnters, 1);
}

// An editor its owner gave no host shows the envelope and changes nothing.
TEST_F(EnvelopeEditor, WithoutAHostTheEnvelopeIsOnlyShown) {
  Editor->Host = nullptr;
  const std::vector<TEnvelopePoint> Two = {{0, 64}, {100, 0}};
  Reset(Two, 1, 1);
  for (const int32_t Code : {Keys::KeyInsert, Keys::KeyDelete, Keys::KeyUp, Keys::KeyLeft, int32_t('2')})
    L.HandleKey(EnvelopeKey(Code));
  L.HandleMouse(Editor->OriginX() + 102, Editor->OriginY() + 63, 1);
  L.HandleMouse(Editor->OriginX() + 120, Editor->OriginY() + 10, 1);
  L.HandleMouse(PointX(100), PointY(0), 3);
  EXPECT_EQ(EnvelopePoints(Volume()), Two);
  EXPECT_EQ(Volume().Kinds[1], TEngineEnvelope::eikDefault);
  Reset({}, 0, 0);
  L.HandleKey(EnvelopeKey(Keys::KeyInsert));
  L.HandleMouse(Editor->OriginX() + 102, Editor->OriginY() + 63, 1);
  EXPECT_EQ(Volume().Count, 0);
  EXPECT_EQ(Spy.Locks, 0);
  EXPECT_FALSE(Song.Modified);
}

// The envelope editor follows a playing voice: a song plays a note of an
// instrument with a long volume envelope, the mixer renders blocks between
// frames, each frame copies the heard snapshot as the main loop does and draws
// the editor: the voice's mark moves to the right along the envelope.
TEST(EnvelopeEditorPlayback, VoiceMarkMovesAlongTheEnvelopeWhilePlaying) {
  Globals::LoadFontBytes(nullptr, 0, 0);
  auto Song = std::make_unique<TEngineTrack>();
  Song->NewSong(ettIT);
  Song->SetChannelCount(4);
  Song->InstrumentMode = true;
  Song->UpdateChannelFormats();
  for (int32_t I = 0; I < Song->ChannelCount; ++I) {
    Song->PatternChannels[size_t(I)]->Reset();
    Song->PatternChannels[size_t(I)]->ApplySettings(Song->ChannelSettings[size_t(I)]);
  }
  for (auto& Channel : Song->BackgroundChannels) Channel->Reset();
  auto& Sample = Song->Samples[1];
  Sample = std::make_unique<TEngineSample>(1u);
  Sample->Bits = 8;
  Sample->Channels = 1;
  ASSERT_TRUE(Sample->SetDataSize(4096));
  for (uint32_t I = 0; I < 4096; ++I) Sample->Data[I] = uint8_t((I * 7) & 0xFF);
  Sample->Length = 4096;
  Sample->Loop = true;
  Sample->LoopStart = 0;
  Sample->LoopEnd = 4096;
  Sample->Prepare(true);
  auto& Instrument = Song->Instruments[2];
  Instrument = std::make_unique<TEngineInstrument>(2u);
  Instrument->Clear();
  for (int32_t Key = 0; Key < 120; Key++) Instrument->NoteMap.Samples[Key] = 1;
  SetEnvelopePoints(Instrument->VolumeEnvelope, {{0, 64}, {200, 0}});
  TEnginePattern& Pattern = *Song->Patterns[0];
  if (Pattern.Rows == 0) Pattern.Resize(64, Song->ChannelCount);
  TEnginePatternNote Cell;
  Cell.Note = 61;
  Cell.Instrument = 2;
  Pattern.SetNote(0, 1, Cell);
  Song->SetMixingRate(44100);

  TEngineTrackMixer Mixer(Song.get());
  Mixer.MetersEnabled = 1;
  Mixer.SetBufferLength(1024);
  TEnvelopeLockSpy Output(&Mixer);
  TEngineSound* OldSound = Globals::Sound;
  TEngineTrack* OldTrack = Globals::Track;
  Globals::Sound = &Output;
  Globals::Track = Song.get();
  SongEdit::UnderEngineLock([] { Globals::PlaySong(); });

  TCustomControlList L;
  auto* Editor = new TCustomInstrumentEnvelopeEditor(&L);
  Editor->X = 2;
  Editor->Y = 20;
  Editor->Width = 50;
  Editor->Height = 18;
  Editor->Instrument = Instrument.get();
  Editor->Envelope = &Instrument->VolumeEnvelope;
  Screen::TScreenRecorder Recorder{80, 50};
  Screen::TRecorderScope Scope{Recorder};

  TEngineTrackMixerBlockInfo Block;
  std::vector<int32_t> Marks;
  for (int32_t Frame = 0; Frame < 4; ++Frame) {
    SongEdit::TEngineLock Locked;
    for (int32_t B = 0; B < 8; ++B) Mixer.RenderBlock(&Block);
    const TEngineTrackMixerSnapshot* Heard = Block.Snapshots;
    while (Heard != nullptr && Heard->NextInBlock != nullptr) Heard = Heard->NextInBlock;
    ASSERT_NE(Heard, nullptr);
    Globals::MixerSnapshot = *Heard;
    Locked.Unlock();

    Recorder.Clear();
    Editor->Draw();
    const std::vector<int32_t> Columns = EnvelopeDotColumns(Recorder, 6);
    ASSERT_EQ(Columns.size(), 1u) << "one voice plays the instrument, frame " << Frame;
    Marks.push_back(Columns[0]);
  }
  Mixer.ReleaseBlockSnapshots(Block);
  Globals::Sound = OldSound;
  Globals::Track = OldTrack;

  for (size_t I = 1; I < Marks.size(); ++I) EXPECT_GT(Marks[I], Marks[I - 1]) << "frame " << I;
  EXPECT_GT(Marks.front(), Editor->OriginX());
  EXPECT_LT(Marks.back(), Editor->TickToX(200));
}

}  // namespace EnvelopeEditorTest
