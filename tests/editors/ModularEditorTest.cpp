// The modular editor on the recorder with the shell's engine: its geometry as plain
// arithmetic (origin, box sizes, names, the scaled texts), the topmost operator under a
// point, connections drawn by a right drag on a new song's graph (allowed and refused,
// with the rubber band's colour, every graph change under the engine lock and then the
// MIDI output thread's), zoom limits, pan and moves, deletion by key and menu, the keys,
// and a load or a clear between two mouse events that leaves nothing freed in reach.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "editors/modular/CustomModularEditor.h"
#include "editors/modular/PageModularEditor.h"
#include "editors/modular/PageModularEditorControls.h"
#include "foundation/QuvaStream.h"
#include "foundation/QuvaZIP.h"
#include "platform/Keyboard.h"
#include "playback/output/EngineMIDIOutputThread.h"
#include "plugins/EngineModularManager.h"
#include "plugins/ModularGraphView.h"
#include "shell/KeyEvents.h"
#include "shell/core/MainCoreSteps.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenRecorder.h"
#include "shell/CoreTestSupport.h"
#include "TestSupport.h"

namespace ModularEditorTest {

namespace {

using KeyEvents::Key;

using ModularGraphView::TGraphView;
constexpr auto GraphView = ModularGraphView::Of;

// An output that checks the locks of graph edits: the graph's structure changes only
// while the engine lock is held, the engine lock is taken before the MIDI output
// thread's and given back after it.
class TGraphLockProbe : public CoreTestSupport::TCountingSound {
public:
  using TCountingSound::TCountingSound;
  void Lock() override {
    if (GetLockCount() == 0 && Watching()) {
      if (GraphView(*Globals::Track->ModularManager) != Unlocked) ++Violations;
      if (Globals::MIDIOutputThread->LockCount() != 0) ++Violations;
    }
    TCountingSound::Lock();
  }
  void Unlock() override {
    if (GetLockCount() == 1 && Watching() && Globals::MIDIOutputThread->LockCount() != 0) ++Violations;
    TCountingSound::Unlock();
    if (GetLockCount() == 0 && Watching()) Unlocked = GraphView(*Globals::Track->ModularManager);
  }
  void Arm() {
    Armed = true;
    Violations = 0;
    Unlocked = GraphView(*Globals::Track->ModularManager);
  }
  // Checked at the end: a change after the last unlock counts too.
  int32_t Count() const {
    return Violations + (GraphView(*Globals::Track->ModularManager) != Unlocked ? 1 : 0);
  }

private:
  // Armed, and the engine not being taken down.
  bool Watching() const { return Armed && Globals::MIDIOutputThread != nullptr && Globals::Track != nullptr; }
  bool Armed = false;
  TGraphView Unlocked;
  int32_t Violations = 0;
};

// The editor with its removal hook watched: each removal must run under both locks.
class TWatchedEditor : public TCustomModularEditor {
public:
  using TCustomModularEditor::TCustomModularEditor;
  void GraphChanged() override {
    ++Removals;
    if (Globals::Sound->GetLockCount() == 0 || Globals::MIDIOutputThread->LockCount() == 0) ++UnlockedRemovals;
  }
  int32_t Removals = 0;
  int32_t UnlockedRemovals = 0;
};

// An effect slot that notes, when it is freed, whether the engine lock or the MIDI
// output thread's was held.
class TFreeProbeEffect : public TEngineModularEffectOperator {
public:
  using TEngineModularEffectOperator::TEngineModularEffectOperator;
  ~TFreeProbeEffect() override {
    ++Frees;
    if (Globals::Sound->GetLockCount() != 0 || Globals::MIDIOutputThread->LockCount() != 0) ++FreesUnderLock;
  }
  static inline int32_t Frees = 0;
  static inline int32_t FreesUnderLock = 0;
};

struct TPixel {
  int32_t X = 0, Y = 0;
};

class ModularEditor : public CoreTestSupport::TCoreFixture {
protected:
  void SetUp() override {
    TCoreFixture::SetUp();
    MainCore::DestroyEngine();
    MainCore::SetSoundOutputFactory([](int32_t, TEngineTrackMixer* Mixer) -> std::unique_ptr<TEngineSound> {
      return std::make_unique<TGraphLockProbe>(Mixer);
    });
    MainCore::CreateEngine();
    Track().NewSong(ettIT);
    CreatePagesOnTheBaseScreen();
    Platform::SetModifierStateProvider(nullptr);
    // The page's geometry on the 640 x 400 screen.
    Editor = new TWatchedEditor(&List, &Track());
    Editor->X = 0;
    Editor->Y = 12;
    Editor->Width = 80;
    Editor->Height = 49;
    List.Focused = Editor;
    DrawEditor();
  }
  void TearDown() override {
    Platform::SetModifierStateProvider(nullptr);
    CloseMenus();
    List.Clear();
    MainCore::Steps::DestroyPages();
    TCoreFixture::TearDown();
  }

  TGraphLockProbe& Probe() { return *static_cast<TGraphLockProbe*>(Globals::Sound); }
  TEngineModularManager& Graph() { return *Track().ModularManager; }

  template <typename T>
  T* Add(float X, float Y) {
    auto Owned = std::make_unique<T>(&Track());
    T* Op = Owned.get();
    Op->X = X;
    Op->Y = Y;
    EXPECT_GE(Graph().AddOperator(std::move(Owned)), 0);
    return Op;
  }
  TEngineModularAmpiferOperator* AddAmp(float X, float Y) { return Add<TEngineModularAmpiferOperator>(X, Y); }

  void DrawEditor() {
    Recorder.Clear();
    Editor->Draw();
  }
  // The screen pixel of a graph point, as the last drawing placed the graph.
  TPixel At(float GraphX, float GraphY) const {
    return {Editor->ToScreenX(GraphX), 12 * 8 + Editor->ToScreenY(GraphY)};
  }
  // A point well inside an operator's box.
  TPixel Inside(const TEngineModularOperator& Op) const { return At(Op.X + 20, Op.Y + 12); }
  void Mouse(TPixel P, int32_t Code) { Probed([&] { return Editor->HandleMouse(P.X, P.Y, Code); }); }
  // A press at From, moves in two steps to To, the button still held.
  void Drag(TPixel From, TPixel To, int32_t Button) {
    Mouse(From, Button);
    Mouse({(From.X + To.X) / 2, (From.Y + To.Y) / 2}, Button);
    Mouse(To, Button);
  }
  bool PressKey(int32_t Code, int32_t Modifiers = 0) { return Probed([&] { return Editor->HandleKey(Key(Code, Modifiers), false); }); }

  // The colours of the lines drawn Width pixels wide.
  std::set<int32_t> LineColours(float Width) const {
    std::set<int32_t> Colours;
    for (const Screen::TRecord& R : Recorder.Log())
      if (R.Kind == Screen::TRecordKind::Line && std::fabs(R.Size - Width) < 1e-4f) Colours.insert(R.Colour);
    return Colours;
  }
  // The scaled texts drawn, each with the place and scale of its first glyph.
  struct TScaledText {
    std::string Text;
    float X = 0, Y = 0, Scale = 0;
    int32_t Foreground = 0, Background = 0;
  };
  std::vector<TScaledText> ScaledTexts() const {
    std::vector<TScaledText> Texts;
    float NextX = 0;
    for (const Screen::TRecord& R : Recorder.Log()) {
      if (R.Kind != Screen::TRecordKind::ScaledChar) continue;
      if (Texts.empty() || R.Y1 != Texts.back().Y || std::fabs(R.X1 - NextX) > 1e-3f)
        Texts.push_back({"", R.X1, R.Y1, R.Size, R.Colour, R.Background});
      Texts.back().Text += char(R.Char);
      NextX = R.X1 + 8 * R.Size;
    }
    return Texts;
  }

  Screen::TScreenRecorder Recorder{80, 50};
  Screen::TRecorderScope Scope{Recorder};
  TCustomControlList List;
  TWatchedEditor* Editor = nullptr;
};

TEST_F(ModularEditor, OriginAndCoordinatesAreThePagesArithmetic) {
  // (80 + 1) x 8 - 1 = 647 and (49 - 12 + 1) x 8 - 1 = 303 pixels, halved.
  EXPECT_FLOAT_EQ(Editor->OriginX, 323.5f);
  EXPECT_FLOAT_EQ(Editor->OriginY, 151.5f);
  EXPECT_EQ(Editor->ToScreenX(0), 324); // halves round to even
  EXPECT_EQ(Editor->ToScreenY(0), 152);
  EXPECT_EQ(Editor->ToScreenY(1), 152);

  Editor->ZoomSteps = 20000;
  Editor->Zoom = 2;
  Editor->ViewX = 10;
  Editor->ViewY = -4;
  EXPECT_EQ(Editor->ToScreenX(5), 354); // (5 + 10) x 2 + 323.5 = 353.5
  EXPECT_EQ(Editor->ToScreenY(5), 154); // (5 - 4) x 2 + 151.5 = 153.5
  EXPECT_FLOAT_EQ(Editor->ToGraphX(353.5f), 5);
  EXPECT_FLOAT_EQ(Editor->ToGraphY(153.5f), 5);
  EXPECT_FLOAT_EQ(Editor->ScaleToGraph(30), 15);

  // A view panned without end saturates, and the boxes drawn there stay in 32 bits
  // (the sanitizer build checks the arithmetic).
  Editor->ViewX = 1e30f;
  EXPECT_EQ(Editor->ToScreenX(0), 1 << 24);
  Editor->ViewY = -1e30f;
  EXPECT_EQ(Editor->ToScreenY(0), -(1 << 24));
  DrawEditor();
}

TEST_F(ModularEditor, BoxesAreSizedByTheirNamesAndTitles) {
  Track().ChannelSettings[2].Name = "Bass";
  auto* Named = Add<TEngineModularChannelOperator>(0, 100);
  Named->Channel = Track().PatternChannels[2].get();
  Named->ChannelIndex = 2;
  Named->ChannelKind = 0;
  auto* Drum = Add<TEngineModularChannelOperator>(0, 200);
  Drum->Channel = Track().PatternChannels[0].get();
  Drum->ChannelIndex = 0;
  Drum->ChannelKind = 1;
  auto* Unbound = Add<TEngineModularChannelOperator>(0, 300);
  auto* Half = AddAmp(200, 100);
  Half->Gain = 0.5f;
  auto* Silent = AddAmp(200, 200);
  Silent->Gain = 0;
  auto* Effect = Add<TEngineModularEffectOperator>(400, 100);
  Effect->Plugin->DisplayName = "Long Reverb Name Here";
  Effect->ShowNumber = true;
  auto* Device = Add<TEngineModularMIDIOutDeviceOperator>(400, 200);
  Device->DeviceName = "MIDI mapper";

  struct Case {
    const char* What;
    TEngineModularOperator* Op;
    std::string Name, Title;
    float Width, Height;
  };
  const Case Cases[] = {
      {"final out", Graph().FinalOut, "", "Final Out", 104, 32}, // the title is wider than 96
      {"master", Graph().Master, "", "Master", 96, 32},
      {"named channel", Named, "3. Bass", "Channel", 96, 48},
      {"drum channel", Drum, "1 (Drum Channel)", "Channel", 160, 48},
      {"channel of no channel", Unbound, "none", "Channel", 96, 48},
      {"ampifer", Half, "-6.0 dB", "Ampifer", 96, 48},
      {"silent ampifer", Silent, "-Inf. dB", "Ampifer", 96, 48},
      {"numbered effect", Effect, "(1) Long Reverb Name Here", "Effect", 232, 48},
      {"MIDI out device", Device, "MIDI mapper", "MIDI out device", 152, 48},
  };
  Editor->ZoomSteps = 15000;
  Editor->Zoom = 1.5f;
  DrawEditor();
  const std::vector<TScaledText> Texts = ScaledTexts();
  auto Drawn = [&](const std::string& Text, float X, float Y) {
    for (const TScaledText& T : Texts)
      if (T.Text == Text && T.X == X && T.Y == Y && T.Scale == 1.5f) return true;
    return false;
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(CustomModularEditor::OperatorName(*C.Op, &Track()), C.Name);
    EXPECT_EQ(CustomModularEditor::OperatorTitle(*C.Op), C.Title);
    const TEngineModularOperator& Op = *C.Op;
    EXPECT_EQ(Op.Width, C.Width);
    EXPECT_EQ(Op.Height, C.Height);
    EXPECT_EQ(std::make_tuple(Op.BoundsLeft, Op.BoundsTop, Op.BoundsRight, Op.BoundsBottom),
              std::make_tuple(Op.X, Op.Y, Op.X + C.Width, Op.Y + C.Height));
    // Each line centred in the box: the title in the top 32 units, the name below it.
    const float NameWidth = float(C.Name.size() * 8), TitleWidth = float(C.Title.size() * 8);
    EXPECT_TRUE(Drawn(C.Title, float(Editor->ToScreenX(Op.X + (C.Width - TitleWidth) / 2)),
                      float(96 + Editor->ToScreenY(Op.Y + 12))));
    if (!C.Name.empty()) {
      EXPECT_TRUE(Drawn(C.Name, float(Editor->ToScreenX(Op.X + (C.Width - NameWidth) / 2)),
                        float(96 + Editor->ToScreenY(Op.Y + C.Height - 28))));
    }
  }
  // The box of the master in its class colours, its title outline on fill.
  const TEngineModularOperator& Master = *Graph().Master;
  bool Filled = false;
  for (const Screen::TRecord& R : Recorder.Log())
    Filled = Filled || (R.Kind == Screen::TRecordKind::Fill && R.Colour == 8 &&
                        R.X1 == float(Editor->ToScreenX(Master.X) + 1) &&
                        R.Y1 == float(96 + Editor->ToScreenY(Master.Y) + 1) &&
                        R.X2 == float(Editor->ToScreenX(Master.X + 96) - Editor->ToScreenX(Master.X)));
  EXPECT_TRUE(Filled);
  for (const TScaledText& T : Texts) {
    if (T.Text == "Master") {
      EXPECT_EQ(std::make_pair(T.Foreground, T.Background), std::make_pair(3, 8));
    }
  }
  // Every line 1.5 pixels per line-width unit and zoom.
  EXPECT_EQ(LineColours(1 * 1.5f * 1.5f), (std::set<int32_t>{0, 3}));
}

TEST_F(ModularEditor, OperatorAtTakesTheTopmost) {
  auto* Below = AddAmp(200, 100);
  auto* Above = AddAmp(250, 110);
  // A connection with only its source has no square yet: it never hides what lies at
  // the graph's origin.
  auto* Loose = Add<TEngineModularConnectionOperator>(0, 0);
  Loose->SetSource(Above);
  DrawEditor();
  TEngineModularOperator* Edge = Graph().GetOperator(2); // master -> final out, head around (2, 0)

  struct Case {
    const char* What;
    float Margin, X, Y;
    TEngineModularOperator* Expected;
  };
  const Case Cases[] = {
      {"where both lie", 0, 260, 120, Above},
      {"the lower one alone", 0, 210, 105, Below},
      {"a corner, bounds included", 0, 200, 100, Below},
      {"the far corner of both", 0, 296, 148, Above},
      {"just outside", 0, 199, 105, nullptr},
      {"inside the margin", 6, 194, 105, Below},
      {"the origin, under a loose connection", 0, 0, 0, Edge},
      {"the edge of its square", 0, 10, 8, Edge},
      {"nothing", 0, 0, 300, nullptr},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(Editor->OperatorAt(C.Margin, C.X, C.Y), C.Expected) << C.What;
}

TEST_F(ModularEditor, RightDragConnectsWhereTheRulesAllow) {
  enum TRole { Master, FinalOut, Amp1, Amp2, Amp3, Channel, Edge, Nowhere };
  struct Case {
    const char* What;
    std::vector<std::pair<TRole, TRole>> Before; // links made first
    TRole From, To;
    int32_t RubberBand; // its colour over the target; 0: no connection started
    bool Linked;
  };
  const Case Cases[] = {
      {"an ampifer to the final output", {}, Amp1, FinalOut, 6, true},
      {"the master to an ampifer", {}, Master, Amp1, 6, true},
      {"a link that exists", {}, Master, FinalOut, 4, false},
      {"the reverse of a link", {{Amp1, Amp2}}, Amp2, Amp1, 4, false},
      {"a cycle", {{Amp1, Amp2}, {Amp2, Amp3}}, Amp3, Amp1, 4, false},
      {"onto a channel", {}, Amp1, Channel, 4, false},
      {"onto itself", {}, Amp1, Amp1, 4, false},
      {"onto a connection", {}, Amp1, Edge, 5, false},
      {"into empty space", {}, Amp1, Nowhere, 5, false},
      {"from the final output", {}, FinalOut, Amp1, 0, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Graph().Clear(); // a new song's graph: final out <- master
    TEngineModularOperator* Ops[] = {Graph().Master, Graph().FinalOut, AddAmp(0, 120), AddAmp(200, 120),
                                     AddAmp(200, -150), Add<TEngineModularChannelOperator>(-250, 120),
                                     Graph().GetOperator(2), nullptr};
    for (auto [From, To] : C.Before) ASSERT_TRUE(Ops[From]->ConnectTo(Ops[To]));
    DrawEditor();
    const TPixel From = Inside(*Ops[C.From]);
    const TPixel To = C.To == Nowhere ? At(0, 300)
                      : C.To == Edge  ? At(2, 0)
                                      : At(Ops[C.To]->X + 60, Ops[C.To]->Y + 30);
    const bool LinkedBefore = Ops[C.From]->HasOutputTo(Ops[C.To]);
    const int32_t Count = Graph().GetCount();
    Track().Modified = false;
    Editor->Removals = Editor->UnlockedRemovals = 0;
    Probe().Arm();

    Drag(From, To, Keys::MouseRight);
    DrawEditor();
    EXPECT_EQ(Graph().GetCount(), Count + (C.RubberBand != 0 ? 1 : 0));
    std::set<int32_t> Band = LineColours(2 * 1.5f);
    Band.erase(1); // the box under the cursor, drawn twice as wide
    EXPECT_EQ(Band, C.RubberBand != 0 ? std::set<int32_t>{C.RubberBand} : std::set<int32_t>{});
    Mouse(To, Keys::MouseRightReleased);

    EXPECT_EQ(Graph().GetCount(), Count + (C.Linked ? 1 : 0));
    EXPECT_EQ(Ops[C.From]->HasOutputTo(Ops[C.To]), LinkedBefore || C.Linked);
    if (C.To != Nowhere) {
      EXPECT_EQ(Ops[C.To]->Inputs.Contains(Ops[C.From]), LinkedBefore || C.Linked);
    }
    if (C.Linked) {
      auto* New = dynamic_cast<TEngineModularConnectionOperator*>(Graph().GetOperator(Count));
      ASSERT_NE(New, nullptr);
      EXPECT_EQ(std::make_pair(New->GetSource(), New->GetTarget()), std::make_pair(Ops[C.From], Ops[C.To]));
      EXPECT_TRUE(Track().Modified);
    }
    // The release of a connection selects what lies under the cursor; no gesture is
    // left running.
    EXPECT_EQ(Editor->GetSelectedOperator(), C.RubberBand == 0 ? Ops[C.From] : Ops[C.To]);
    EXPECT_EQ(Editor->DragMode, memNone);
    EXPECT_EQ(Editor->ConnectState, -1);
    EXPECT_EQ(Editor->GetConnectionSource(), C.RubberBand == 0 ? Ops[C.From] : nullptr);
    EXPECT_EQ(CustomPopupMenu::Count, 0);
    EXPECT_EQ(Editor->Removals, C.RubberBand != 0 && !C.Linked ? 1 : 0);
    EXPECT_EQ(Editor->UnlockedRemovals, 0);
    EXPECT_EQ(Probe().Count(), 0);
  }
}

// Ctrl+S in the middle of a right drag saves the graph without the connection being
// drawn: the file holds only finished links, and the manual delays still belong to
// their operators. Once the button is released, the next save has the new link.
TEST_F(ModularEditor, ASaveDuringARightDragTakesOnlyFinishedLinks) {
  for (const std::string Extension : {".it", ".oxv", ".oxvxml"}) {
    SCOPED_TRACE(Extension);
    const bool XMLForm = Extension == ".oxvxml";
    const TEngineTrackType Type = Extension == ".it" ? ettIT : ettOXV;
    Track().NewSong(Type);
    Editor->Select(nullptr);
    auto* Amp = AddAmp(0, 120);
    Amp->DelayEnabled = true;
    Amp->DelayMilliseconds = int64_t(25) << 32;
    DrawEditor();
    const int32_t Finished = Graph().GetCount(); // final out, master, their edge, the ampifer
    auto SaveWithCtrlS = [&](const std::string& Name) {
      Globals::FileName = File(Name + Extension);
      Track().SaveInPlace = true;
      Probed([&] { return MainCore::HandleKey(Key('s', Keys::ModLeftCtrl)); });
      EXPECT_TRUE(Globals::SavePending);
      MainCore::ProcessPendingFileOperations();
      EXPECT_TRUE(std::filesystem::exists(File(Name + Extension)));
    };

    Drag(Inside(*Amp), Inside(*Graph().FinalOut), Keys::MouseRight);
    ASSERT_EQ(Editor->DragMode, memConnect);
    ASSERT_EQ(Graph().GetCount(), Finished + 1);
    SaveWithCtrlS("during");
    // The drag goes on after the save and links on release.
    EXPECT_EQ(Editor->DragMode, memConnect);
    Mouse(Inside(*Graph().FinalOut), Keys::MouseRightReleased);
    ASSERT_TRUE(Amp->HasOutputTo(Graph().FinalOut));
    SaveWithCtrlS("after");

    struct TStored {
      int32_t Operators = 0, Connections = 0, AmpOutputs = -1;
      bool AmpDelay = false;
    };
    auto ReadBack = [&](const std::string& Name) -> TStored {
      TStored Stored;
      if (XMLForm) {
        // The XML form has no reader: its description is counted.
        TQuvaStream Archive;
        Archive.SetAsString(TestSupport::ReadFileBytes(File(Name + Extension)));
        TQuvaZIP Zip;
        TQuvaStream XML;
        EXPECT_TRUE(Zip.LoadFromStream(Archive) && Zip.GetFile("data/modular.xml", XML));
        const std::string Text = XML.GetAsString();
        for (size_t At = Text.find("<operator "); At != std::string::npos; At = Text.find("<operator ", At + 1))
          ++Stored.Operators;
        for (size_t At = Text.find("<connection>"); At != std::string::npos; At = Text.find("<connection>", At + 1))
          ++Stored.Connections;
        Stored.Operators += Stored.Connections;
        return Stored;
      }
      Globals::LoadFileName = File(Name + Extension);
      Globals::LoadPending = true;
      MainCore::ProcessPendingFileOperations();
      EXPECT_EQ(Track().TrackType, Type);
      Stored.Operators = Graph().GetCount();
      for (int32_t I = 0; I < Graph().GetCount(); ++I) {
        TEngineModularOperator* Op = Graph().GetOperator(I);
        if (auto* Edge = dynamic_cast<TEngineModularConnectionOperator*>(Op)) {
          ++Stored.Connections;
          EXPECT_NE(Edge->GetTarget(), nullptr);
        }
        if (auto* Loaded = dynamic_cast<TEngineModularAmpiferOperator*>(Op)) {
          Stored.AmpOutputs = Loaded->Outputs.GetCount();
          Stored.AmpDelay = Loaded->DelayEnabled && Loaded->DelayMilliseconds == int64_t(25) << 32;
        }
      }
      return Stored;
    };
    const TStored During = ReadBack("during");
    EXPECT_EQ(std::make_pair(During.Operators, During.Connections), std::make_pair(Finished, 1));
    const TStored After = ReadBack("after");
    EXPECT_EQ(std::make_pair(After.Operators, After.Connections), std::make_pair(Finished + 1, 2));
    if (!XMLForm) {
      EXPECT_EQ(std::make_pair(During.AmpOutputs, During.AmpDelay), std::make_pair(0, true));
      EXPECT_EQ(std::make_pair(After.AmpOutputs, After.AmpDelay), std::make_pair(1, true));
    }
  }
}

// The audio side rebuilds its schedule at a block's start when the graph changed; a
// link finished after a block has run since the drag began is in the next block's.
TEST_F(ModularEditor, ALinkMadeWhileTheGraphPlaysJoinsTheNextBlock) {
  Graph().RemoveOperator(Graph().GetOperator(2)); // the master no longer reaches the output
  DrawEditor();
  Graph().Update();
  EXPECT_EQ(Graph().FinalOut->LocalInputs.GetCount(), 0);

  Drag(Inside(*Graph().Master), Inside(*Graph().FinalOut), Keys::MouseRight);
  Graph().Update(); // a block during the drag
  Mouse(Inside(*Graph().FinalOut), Keys::MouseRightReleased);
  ASSERT_TRUE(Graph().Master->HasOutputTo(Graph().FinalOut));
  Graph().Update();
  EXPECT_EQ(Graph().FinalOut->LocalInputs.IndexOf(Graph().Master), 0);
}

TEST_F(ModularEditor, ZoomStaysWithinItsLimits) {
  for (int32_t I = 0; I < 400; ++I) Mouse(At(0, 0), Keys::MouseWheelUp);
  EXPECT_EQ(Editor->ZoomSteps, 100000);
  EXPECT_FLOAT_EQ(Editor->Zoom, 10);
  for (int32_t I = 0; I < 400; ++I) Mouse(At(0, 0), Keys::MouseWheelDown);
  EXPECT_EQ(Editor->ZoomSteps, 5000);
  EXPECT_FLOAT_EQ(Editor->Zoom, 0.5f);
  Mouse(At(0, 0), Keys::MouseWheelUp);
  EXPECT_EQ(Editor->ZoomSteps, 5256);

  // A middle drag: 64 steps a pixel of distance from the editor's corner, from the zoom
  // of the press; back on the press point it ends.
  struct Case {
    TPixel To; // editor pixels; the press is at (100, 100)
    int32_t Steps;
  };
  const Case Cases[] = {
      {{103, 104}, 5256 + 316}, // |(103, 104)| - |(100, 100)| = 4.95
      {{1500, 1500}, 100000}, // the button held: beyond the editor too
      {{10, 10}, 5000},
  };
  for (const Case& C : Cases) {
    Editor->ZoomSteps = 5256;
    Mouse({100, 196}, Keys::MouseMiddle);
    Mouse({C.To.X, 96 + C.To.Y}, Keys::MouseMiddle);
    EXPECT_EQ(Editor->ZoomSteps, C.Steps);
    EXPECT_FLOAT_EQ(Editor->Zoom, float(C.Steps) / 10000);
    Mouse({100, 196}, Keys::MouseMiddle);
    EXPECT_EQ(Editor->DragMode, memNone);
    Mouse({150, 250}, Keys::MouseMiddle); // no longer zooming
    EXPECT_EQ(Editor->ZoomSteps, C.Steps);
    Mouse({150, 250}, Keys::MouseMiddleReleased);
  }

  // Alt and the mouse: from where Alt met the mouse, on the zoom of the last press
  // (5256, not the zoom the wheel has made since).
  Mouse(At(0, 300), Keys::MouseWheelUp);
  Mouse(At(0, 300), Keys::MouseWheelUp);
  Platform::SetModifierStateProvider([] { return Keys::ModLeftAlt; });
  Mouse({200, 200}, Keys::MouseNone);
  EXPECT_TRUE(Editor->AltZoomActive);
  EXPECT_EQ(Editor->ZoomSteps, 5512);
  Mouse({230, 240}, Keys::MouseLeft); // a press starts no gesture meanwhile
  EXPECT_EQ(Editor->ZoomSteps, 5256 + 3172); // |(230, 240)| - |(200, 200)| = 49.57
  EXPECT_EQ(Editor->DragMode, memNone);
  EXPECT_FALSE(Editor->ButtonHeld);
}

TEST_F(ModularEditor, LeftDragMovesABoxOrPansTheView) {
  auto* Amp = AddAmp(100, 100);
  Editor->ZoomSteps = 20000;
  Editor->Zoom = 2;
  DrawEditor();
  const TPixel From = Inside(*Amp);
  Drag(From, {From.X + 30, From.Y - 20}, Keys::MouseLeft);
  Mouse({From.X + 40, From.Y - 20}, Keys::MouseLeftReleased);
  EXPECT_EQ(std::make_pair(Amp->X, Amp->Y), std::make_pair(120.0f, 90.0f)); // 40 and -20 pixels at zoom 2
  EXPECT_EQ(Editor->GetSelectedOperator(), Amp);
  EXPECT_TRUE(Track().Modified);

  const TPixel Empty = At(-60, 50);
  Drag(Empty, {Empty.X - 50, Empty.Y + 10}, Keys::MouseLeft);
  Mouse({Empty.X - 60, Empty.Y + 10}, Keys::MouseLeftReleased);
  EXPECT_FLOAT_EQ(Editor->ViewX, -30);
  EXPECT_FLOAT_EQ(Editor->ViewY, 5);
  EXPECT_EQ(Editor->GetSelectedOperator(), nullptr);
  EXPECT_EQ(std::make_pair(Amp->X, Amp->Y), std::make_pair(120.0f, 90.0f));
}

TEST_F(ModularEditor, DeleteByKeyAndMenuSparesTheFixedOperators) {
  auto* Amp = AddAmp(0, 120);
  ASSERT_TRUE(Graph().Master->ConnectTo(Amp));
  ASSERT_TRUE(Amp->ConnectTo(Graph().FinalOut));
  DrawEditor();
  const int32_t Count = Graph().GetCount(); // 3 + the ampifer and its two connections
  Probe().Arm();

  // The fixed operators stay whatever is pressed.
  for (TEngineModularOperator* Fixed : {static_cast<TEngineModularOperator*>(Graph().Master),
                                        static_cast<TEngineModularOperator*>(Graph().FinalOut)}) {
    Mouse(Inside(*Fixed), Keys::MouseLeft);
    Mouse(Inside(*Fixed), Keys::MouseLeftReleased);
    EXPECT_EQ(Editor->GetSelectedOperator(), Fixed);
    EXPECT_TRUE(PressKey(Keys::KeyDelete));
    EXPECT_EQ(Graph().GetCount(), Count);
  }
  // A right click opens the menu at the clicked cell, here moved up just enough to end
  // on the screen; its "Delete" removes the ampifer with both its connections.
  const TPixel P = Inside(*Amp);
  Mouse(P, Keys::MouseRight);
  Mouse(P, Keys::MouseRightReleased);
  ASSERT_EQ(CustomPopupMenu::Count, 1);
  EXPECT_EQ(CustomPopupMenu::Stack[0], &Editor->Menu);
  EXPECT_EQ(Editor->Menu.X, P.X / 8 * 8);
  EXPECT_LT(Editor->Menu.Y, P.Y / 8 * 8);
  EXPECT_EQ(Editor->Menu.Y + Editor->Menu.Height, 399);
  EXPECT_EQ(CustomModularEditor::MenuOwner, Editor);
  EXPECT_EQ(Editor->Menu.Items[9], "Delete          (Del)");
  for (int32_t Code : {Keys::KeyEnd, Keys::KeyUp, Keys::KeyUp, Keys::KeyEnter, Keys::KeyEnter | Keys::KeyReleased})
    Probed([&] { return CustomPopupMenu::HandleKey(Key(Code)); });
  EXPECT_EQ(CustomPopupMenu::Count, 0);
  EXPECT_EQ(Graph().GetCount(), Count - 3);
  EXPECT_EQ(Graph().Master->Outputs.GetCount(), 1); // to the final output again
  EXPECT_EQ(Graph().FinalOut->Inputs.GetCount(), 1);
  EXPECT_EQ(Editor->GetSelectedOperator(), nullptr);
  EXPECT_EQ(Editor->Removals, 1);
  EXPECT_EQ(Editor->UnlockedRemovals, 0);
  EXPECT_EQ(Probe().Count(), 0);
  EXPECT_TRUE(Track().Modified);
}

// Opened low on the page or by its right edge, the menu lies within the screen and every
// item takes a click there: "Delete" by the mouse removes the operator clicked on.
TEST_F(ModularEditor, TheMenuOpensWithinTheScreenAtTheBottomAndRightEdges) {
  struct TCase {
    const char* Where;
    float X, Y; // the operator's place in the graph
  };
  for (const TCase& Case : {TCase{"bottom", -100, 130}, {"right edge", 270, -40}, {"bottom right", 270, 130}}) {
    SCOPED_TRACE(Case.Where);
    auto* Amp = AddAmp(Case.X, Case.Y);
    DrawEditor();
    const int32_t Count = Graph().GetCount();
    const TPixel P = Inside(*Amp);
    ASSERT_TRUE(P.X < 640 && P.Y < 400);
    const TPopupMenu& Menu = Editor->Menu;
    // Every item but Delete leaves the graph as it is: Delete comes last.
    std::vector<int32_t> Items;
    for (int32_t Item = 0; Item < CustomModularEditor::MenuItemCount; ++Item)
      if (Item != 9) Items.push_back(Item);
    Items.push_back(9);
    for (int32_t Item : Items) {
      SCOPED_TRACE(CustomModularEditor::MenuItems[Item]);
      Mouse(P, Keys::MouseRight);
      Mouse(P, Keys::MouseRightReleased);
      ASSERT_EQ(CustomPopupMenu::Count, 1);
      EXPECT_TRUE(Menu.X >= 0 && Menu.X + Menu.Width < 640) << Menu.X << " + " << Menu.Width;
      EXPECT_TRUE(Menu.Y >= 0 && Menu.Y + Menu.Height < 400) << Menu.Y << " + " << Menu.Height;
      // A click on the item's text chooses it.
      const int32_t X = Menu.ItemLeft[Item] + 4, Y = Menu.ItemTop[Item] + 2;
      EXPECT_EQ(CustomPopupMenu::ItemAt(Menu, X, Y), Item);
      CustomPopupMenu::HandleMouse(X, Y, Keys::MouseLeft);
      EXPECT_EQ(Menu.Pressed, Item);
      Probed([&] {
        CustomPopupMenu::HandleMouse(X, Y, Keys::MouseLeftReleased);
        return true;
      });
      EXPECT_EQ(CustomPopupMenu::Count, 0);
    }
    EXPECT_EQ(Graph().GetCount(), Count - 1) << "Delete removed the ampifer";
  }
}

// A deleted plugin is taken out of the graph under the locks and freed after both are
// given back, within the same key press.
TEST_F(ModularEditor, ADeletedPluginIsFreedAfterTheLocksAreGivenBack) {
  auto* Effect = Add<TFreeProbeEffect>(0, 120);
  ASSERT_TRUE(Graph().Master->ConnectTo(Effect));
  ASSERT_TRUE(Effect->ConnectTo(Graph().FinalOut));
  DrawEditor();
  const int32_t Count = Graph().GetCount();
  TFreeProbeEffect::Frees = TFreeProbeEffect::FreesUnderLock = 0;
  Probe().Arm();
  Mouse(Inside(*Effect), Keys::MouseLeft);
  Mouse(Inside(*Effect), Keys::MouseLeftReleased);
  ASSERT_EQ(Editor->GetSelectedOperator(), Effect);
  EXPECT_TRUE(PressKey(Keys::KeyDelete));
  EXPECT_EQ(TFreeProbeEffect::Frees, 1);
  EXPECT_EQ(TFreeProbeEffect::FreesUnderLock, 0);
  EXPECT_EQ(Graph().GetCount(), Count - 3); // with both its connections
  EXPECT_EQ(Editor->Removals, 1);
  EXPECT_EQ(Editor->UnlockedRemovals, 0);
  EXPECT_EQ(Probe().Count(), 0);
}

TEST_F(ModularEditor, KeysAreConsumedAsTheTableSays) {
  struct Case {
    const char* What;
    int32_t Code, Modifiers;
    bool Used;
  };
  const Case Cases[] = {
      {"Escape goes on", Keys::KeyEscape, 0, false},
      {"Enter", Keys::KeyEnter, 0, true},
      {"keypad Enter", Keys::KeyKeypadEnter, 0, true},
      {"Space", Keys::KeySpace, 0, true},
      {"a digit", '7', 0, true},
      {"a keypad digit", Keys::KeyKeypad0 + 3, 0, true},
      {"plus", '+', 0, true},
      {"keypad minus", Keys::KeyKeypadMinus, 0, true},
      {"Right with any modifier", Keys::KeyRight, Keys::ModCtrl | Keys::ModLeftShift, true},
      {"Left", Keys::KeyLeft, Keys::ModLeftAlt, true},
      {"Home", Keys::KeyHome, 0, true},
      {"End with Shift", Keys::KeyEnd, Keys::ModLeftShift, false},
      {"Enter with Ctrl", Keys::KeyEnter, Keys::ModLeftCtrl, false},
      {"Delete with Shift", Keys::KeyDelete, Keys::ModLeftShift, false},
      {"a letter", 'a', 0, false},
      {"a release", Keys::KeyEnter | Keys::KeyReleased, 0, false},
  };
  for (const Case& C : Cases) EXPECT_EQ(PressKey(C.Code, C.Modifiers), C.Used) << C.What;
  EXPECT_EQ(Editor->Value, 0);

  UnitWin32Core::TKeyEvent FromMIDI = Key(Keys::KeyEnter);
  FromMIDI.FromMIDI = true;
  EXPECT_FALSE(Probed([&] { return Editor->HandleKey(FromMIDI, false); }));
  List.Focused = nullptr;
  EXPECT_FALSE(PressKey(Keys::KeyEnter));
  EXPECT_TRUE(Probed([&] { return Editor->HandleKey(Key(Keys::KeyEnter), true); }));

  // Backspace opens the menu in the middle of the screen.
  EXPECT_TRUE(Probed([&] { return Editor->HandleKey(Key(Keys::KeyBackspace), true); }));
  ASSERT_EQ(CustomPopupMenu::Count, 1);
  EXPECT_EQ(std::make_pair(Editor->Menu.X, Editor->Menu.Y), std::make_pair((640 - 21 * 8) / 2, (400 - 8 * 12) / 2));
  for (const std::string& Item : CustomModularEditor::MenuItems) EXPECT_EQ(Item.size(), 21u) << Item;
}

// Whatever replaces the graph between two mouse events, the next event reaches no
// operator that is gone (AddressSanitizer reports any touch) and changes nothing of the
// new graph.
TEST_F(ModularEditor, AGraphReplacedBetweenTwoEventsIsNeverTouched) {
  struct Case {
    const char* What;
    int32_t Button;
    void (*Replace)(TEngineTrack& Song);
  };
  const Case Cases[] = {
      {"a move after a clear", Keys::MouseLeft, [](TEngineTrack& Song) { Song.ModularManager->Clear(); }},
      {"a connection finished after a new song", Keys::MouseRight, [](TEngineTrack& Song) { Song.NewSong(ettIT); }},
      {"a delete after the operator went", Keys::MouseLeft,
       [](TEngineTrack& Song) { Song.ModularManager->RemoveOperator(Song.ModularManager->GetOperator(3)); }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Graph().Clear();
    auto* Amp = AddAmp(0, 120);
    DrawEditor();
    const TPixel From = Inside(*Amp);
    Drag(From, {From.X + 40, From.Y + 40}, C.Button);
    EXPECT_NE(Editor->GetSelectedOperator(), nullptr);
    C.Replace(Track());
    const int32_t Count = Graph().GetCount();
    std::vector<std::pair<float, float>> Places;
    for (int32_t I = 0; I < Count; ++I) Places.emplace_back(Graph().GetOperator(I)->X, Graph().GetOperator(I)->Y);

    Mouse({From.X + 60, From.Y + 60}, C.Button);
    EXPECT_TRUE(PressKey(Keys::KeyDelete));
    Mouse({From.X + 60, From.Y + 60}, -C.Button);
    DrawEditor();
    EXPECT_EQ(Editor->GetHitOperator(), nullptr);
    EXPECT_EQ(Graph().GetCount(), Count);
    for (int32_t I = 0; I < Count; ++I)
      EXPECT_EQ(std::make_pair(Graph().GetOperator(I)->X, Graph().GetOperator(I)->Y), Places[size_t(I)]) << I;
  }

  // Another song in the editor's place: the old one freed between a press and a move.
  auto Other = std::make_unique<TEngineTrack>();
  Editor->Song = Other.get();
  auto Owned = std::make_unique<TEngineModularAmpiferOperator>(Other.get());
  TEngineModularAmpiferOperator* Amp = Owned.get();
  Amp->Y = 120;
  Other->ModularManager->AddOperator(std::move(Owned));
  DrawEditor();
  const TPixel From = Inside(*Amp);
  Mouse(From, Keys::MouseLeft);
  ASSERT_EQ(Editor->GetHitOperator(), Amp);
  Other.reset();
  Editor->Song = &Track();
  Mouse({From.X + 10, From.Y}, Keys::MouseLeft);
  Mouse({From.X + 10, From.Y}, Keys::MouseLeftReleased);
  EXPECT_EQ(Editor->GetSelectedOperator(), nullptr);
}

// The page: Ctrl+F9 shows it with the editor focused; its drawing sizes the editor to
// the screen and names the page.
TEST_F(ModularEditor, ThePageSizesItsEditorToTheScreen) {
  Probed([&] { return MainCore::HandleKey(Key(Keys::KeyF1 + 8, Keys::ModLeftCtrl)); });
  ASSERT_EQ(Globals::Page, Pages::pgModularEditor);
  TCustomModularEditor* PageEditor = PageModularEditor::Controls().Editor;
  ASSERT_NE(PageEditor, nullptr);
  EXPECT_TRUE(PageEditor->IsFocused());
  Globals::ScreenWidth = 800;
  Globals::ScreenHeight = 600;
  Recorder.Clear();
  Probed([&] { return Pages::Draw(); });
  EXPECT_EQ(Globals::CurrentPageInfo.Title, "Modular Editor (Ctrl-F9)");
  EXPECT_EQ(Globals::LastDrawnPage, Pages::pgModularEditor);
  EXPECT_EQ(std::make_tuple(PageEditor->X, PageEditor->Y, PageEditor->Width, PageEditor->Height),
            std::make_tuple(0, 12, 100, 74));
  EXPECT_EQ(PageEditor->Song, &Track());
  EXPECT_EQ(ScaledTexts().size(), 2u); // "Final Out" and "Master"
}

} // namespace

} // namespace ModularEditorTest
