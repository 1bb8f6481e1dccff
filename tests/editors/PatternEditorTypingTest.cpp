// The pattern editor worked as a user works it: songs saved and loaded by the main core,
// and SDL key events through the window layer's translation, the main core's key
// dispatch and the page. Left from a channel's first column in every view scheme and
// End, two-digit effect codes typed over every kind of code, and undo after block
// operations of the continuous view that reach into other patterns.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "editors/pattern/CustomPatternEditor.h"
#include "editors/pattern/PagePatternEditor.h"
#include "editors/pattern/PagePatternEditorControls.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/PageTestSupport.h"
#include "shell/core/MainCoreSteps.h"
#include "shell/window/EventTranslation.h"
#include "song/EngineEffects.h"
#include "song/EnginePluginEffect.h"

namespace PatternEditorTypingTest {

namespace {

using UnitWin32Core::TKeyEvent;

// What the fixture writes: row 0 of channel 0 holds this cell in every song.
TEnginePatternNote FirstCell() {
  TEnginePatternNote C;
  C.Note = 61; // C-5
  C.Instrument = 1;
  C.VolumeCommand = vcVolume;
  C.Volume = 0x20;
  C.Effect = fxSpeed;
  C.Parameter = 0x06;
  return C;
}

class PatternEditorTyping : public PageTestSupport::TPageFixture {
protected:
  void SetUp() override {
    TPageFixture::SetUp();
    CreatePagesOnTheBaseScreen();
    MainCore::Steps::SongChanged();
    Globals::MixerSnapshot = TEngineTrackMixerSnapshot{};
    UnitWin32Core::BuildKeyTable();
    Handlers.Key = [](const TKeyEvent& Event) { MainCore::HandleKey(Event); };
    Sink.Handlers = &Handlers;
  }
  void TearDown() override {
    MainCore::Steps::DestroyPages();
    Globals::MixerSnapshot = TEngineTrackMixerSnapshot{};
    TPageFixture::TearDown();
  }

  TPatternEditorModel& Model() { return PagePatternEditor::Controls().Editor->Model; }
  TEnginePatternNote Cell(int32_t Pattern, int32_t Row, int32_t Channel) {
    return Track().GetPattern(Pattern)->GetNote(Row, Channel);
  }

  // The song made so far saved by the main core as Name, then loaded by it again.
  void SaveAndLoad(const std::string& Name) {
    Globals::SaveFileName = File(Name);
    Globals::SavePending = true;
    MainCore::ProcessPendingFileOperations();
    ASSERT_FALSE(Globals::SavePending);
    Load(Name);
  }
  void Load(const std::string& Name) {
    Globals::LoadFileName = File(Name);
    Globals::LoadPending = true;
    MainCore::ShowPendingProgress();
    MainCore::ProcessPendingFileOperations();
    ASSERT_FALSE(Globals::LoadPending);
    ASSERT_EQ(Track().FileName, File(Name));
  }

  // One key pressed and released, with the text it types when it types any.
  void Press(SDL_Scancode Scan, SDL_Keycode Sym, uint16_t Mod = 0, const char* Text = nullptr) {
    SDL_Event E;
    std::memset(&E, 0, sizeof(E));
    E.type = SDL_KEYDOWN;
    E.key.state = SDL_PRESSED;
    E.key.keysym.scancode = Scan;
    E.key.keysym.sym = Sym;
    E.key.keysym.mod = Mod;
    Probed([&] { Translator.Feed(E, Sink); });
    if (Text != nullptr) {
      SDL_Event T;
      std::memset(&T, 0, sizeof(T));
      T.type = SDL_TEXTINPUT;
      std::strncpy(T.text.text, Text, sizeof(T.text.text) - 1);
      Probed([&] { Translator.Feed(T, Sink); });
    }
    E.type = SDL_KEYUP;
    E.key.state = SDL_RELEASED;
    Probed([&] {
      Translator.Feed(E, Sink);
      Translator.Flush(Sink);
    });
  }
  void Repeat(SDL_Scancode Scan, SDL_Keycode Sym, int32_t Times) {
    for (int32_t I = 0; I < Times; ++I) Press(Scan, Sym);
  }
  // A letter or digit key (lower case), typing it without modifiers, or with Mod
  // (Ctrl or Alt) typing nothing.
  static SDL_Scancode ScanOf(char Ch) {
    if (Ch >= 'a' && Ch <= 'z') return SDL_Scancode(SDL_SCANCODE_A + (Ch - 'a'));
    return Ch == '0' ? SDL_SCANCODE_0 : SDL_Scancode(SDL_SCANCODE_1 + (Ch - '1'));
  }
  void Type(const std::string& Chars) {
    for (char Ch : Chars) {
      const char Text[2] = {Ch, 0};
      Press(ScanOf(Ch), SDL_Keycode(Ch), 0, Text);
    }
  }
  void Chord(uint16_t Mod, char Ch) { Press(ScanOf(Ch), SDL_Keycode(Ch), Mod); }
  void Down(int32_t Times = 1) { Repeat(SDL_SCANCODE_DOWN, SDLK_DOWN, Times); }
  void Up(int32_t Times = 1) { Repeat(SDL_SCANCODE_UP, SDLK_UP, Times); }
  void Left() { Press(SDL_SCANCODE_LEFT, SDLK_LEFT); }
  void Right(int32_t Times = 1) { Repeat(SDL_SCANCODE_RIGHT, SDLK_RIGHT, Times); }
  void Tab() { Press(SDL_SCANCODE_TAB, SDLK_TAB); }
  void End() { Press(SDL_SCANCODE_END, SDLK_END); }
  // Home until the cursor stands on row 0, channel 0, column 0.
  void HomeToTop() { Repeat(SDL_SCANCODE_HOME, SDLK_HOME, 3); }
  void F2() { Press(SDL_SCANCODE_F2, SDLK_F2); }
  void AltBackspace() { Press(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_LALT); }
  // The block from the cursor row over the three rows below it, in the cursor channel.
  void MarkFourRows() {
    Chord(KMOD_LALT, 'b');
    Down(3);
    Chord(KMOD_LALT, 'e');
  }

  UnitWin32Core::TWindowHandlers Handlers;
  UnitWin32Core::TEventSink Sink;
  UnitWin32Core::TEventTranslator Translator;
};

// ---------------------------------------------------------------------------
// Left from a channel's first column, and End, in each view scheme

TEST_F(PatternEditorTyping, LeftFromAChannelsFirstColumnAndEndInEachScheme) {
  Track().NewSong(ettIT);
  Track().SetChannelCount(4);
  Track().GetPattern(0)->Resize(64, 4);
  Track().GetPattern(0)->SetNote(0, 0, FirstCell());
  ASSERT_NO_FATAL_FAILURE(SaveAndLoad("song.it"));
  ASSERT_EQ(Model().ViewScheme, 2) << "an IT is shown in scheme 2";
  const TEnginePatternNote Loaded = Cell(0, 0, 0);

  // "7" typed after Left lands in the previous channel's last shown column.
  TEnginePatternNote Parameter = Loaded, Instrument = Loaded, Octave = Loaded;
  Parameter.Parameter = 0x07;
  Instrument.Instrument = 0x07;
  Octave.Note = 85; // C-7
  struct Case {
    uint8_t Scheme;
    int32_t LeftColumn;
    TEnginePatternNote AfterSeven;
    int32_t EndColumn;
  };
  const Case Cases[] = {
      {2, 17, Parameter, 7}, // the loaded song's scheme
      {1, 17, Parameter, 17}, {3, 4, Instrument, 4}, {4, 2, Octave, 2}, {5, 2, Octave, 2},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(int(C.Scheme));
    ASSERT_NO_FATAL_FAILURE(Load("song.it"));
    F2();
    if (C.Scheme != 2) Chord(KMOD_LCTRL | KMOD_LSHIFT, char('0' + C.Scheme));
    ASSERT_EQ(Model().ViewScheme, C.Scheme);
    HomeToTop();

    Tab();
    Left();
    EXPECT_EQ(Model().CursorChannel, 0);
    EXPECT_EQ(Model().CursorColumn, C.LeftColumn);
    Type("7");
    EXPECT_EQ(Cell(0, 0, 0), C.AfterSeven);

    // End: the channel's last column, then the last channel's, then the last row.
    HomeToTop();
    Tab();
    End();
    EXPECT_EQ(Model().CursorChannel, 1);
    EXPECT_EQ(Model().CursorColumn, C.EndColumn);
    EXPECT_EQ(Model().CursorRow, 0);
    End();
    EXPECT_EQ(Model().CursorChannel, 3);
    EXPECT_EQ(Model().CursorColumn, C.EndColumn);
    End();
    EXPECT_EQ(Model().CursorRow, 63);
  }
}

// ---------------------------------------------------------------------------
// Two-digit effect codes

// Codes by their two base-36 digits.
constexpr int32_t Code(char High, char Low) {
  auto Digit = [](char Ch) { return Ch <= '9' ? Ch - '0' : Ch - 'a' + 10; };
  return Digit(High) * 36 + Digit(Low);
}

std::string Upper(std::string Text) {
  for (char& Ch : Text) Ch = char(std::toupper(static_cast<unsigned char>(Ch)));
  return Text;
}

// Every kind of code a cell can hold: none, a built-in effect with each first digit, the
// last built-in one, codes of plugin effects (none bound), and a number beyond two digits.
const int32_t StartCodes[] = {0, Code('0', 'p'), Code('0', 'q'), Code('0', 'z'), Code('1', '0'),
                              Code('1', 'p'), Code('1', 'q'), Code('1', 'z'), Code('2', 's'), Code('z', 'z'), 5000};

TEST_F(PatternEditorTyping, TwoDigitEffectCodesTypedOverEachKindOfCode) {
  const char* const Typed[] = {"1a", "10", "0z", "1p", "00", "2s", "zz"};
  constexpr int32_t Kinds = int32_t(std::size(StartCodes)), Channels = int32_t(std::size(Typed));
  for (const uint8_t Notation : {EngineEffects::enCompact, EngineEffects::enFull}) {
    SCOPED_TRACE(int(Notation));
    // Channel c, row r: start code r, over which the test types code c.
    Track().NewSong(ettOXV);
    Track().EffectNotation = Notation;
    Track().SetChannelCount(Channels);
    Track().GetPattern(0)->Resize(64, Channels);
    for (int32_t C = 0; C < Channels; ++C)
      for (int32_t R = 0; R < Kinds; ++R) {
        TEnginePatternNote Start;
        Start.Effect = uint16_t(StartCodes[R]);
        Start.Parameter = 0x12;
        Track().GetPattern(0)->SetNote(R, C, Start);
      }
    ASSERT_NO_FATAL_FAILURE(SaveAndLoad("codes.oxv"));
    ASSERT_EQ(Track().EffectNotation, Notation);
    ASSERT_EQ(Cell(0, Kinds - 1, 0).Effect, 5000);
    F2();
    HomeToTop();
    Right(11);
    ASSERT_EQ(Model().CursorColumn, 12);

    for (int32_t C = 0; C < Channels; ++C) {
      for (int32_t R = 0; R < Kinds; ++R) Type(Typed[C]);
      EXPECT_EQ(Model().CursorRow, Kinds);
      EXPECT_EQ(Model().CursorColumn, 12);
      Up(Kinds);
      Tab();
    }
    for (int32_t C = 0; C < Channels; ++C)
      for (int32_t R = 0; R < Kinds; ++R) {
        SCOPED_TRACE(std::string(Typed[C]) + " over " + EngineEffects::GetEffectCode(StartCodes[R]));
        const TEnginePatternNote Got = Cell(0, R, C);
        EXPECT_EQ(EngineEffects::GetEffectCode(Got.Effect), Upper(Typed[C]));
        EXPECT_EQ(Got.Parameter, 0x12);
      }
  }
}

// The cell and the cursor after the first digit alone.
TEST_F(PatternEditorTyping, FirstDigitOfAnEffectCode) {
  struct Case {
    const char* Name;
    int32_t Start;
    char Digit;
    int32_t Bound; // a plugin effect is bound to this code (0: none)
    int32_t Result;
  };
  const Case Cases[] = {
      {"the code with the cell's second digit is an effect", Code('0', 'p'), '1', 0, Code('1', 'p')},
      {"past the last built-in effect the second digit clears", Code('0', 'z'), '1', 0, Code('1', '0')},
      {"the same from the first code past it", Code('0', 'q'), '1', 0, Code('1', '0')},
      {"a plugin effect's code is kept", Code('0', 'z'), '1', Code('1', 'z'), Code('1', 'z')},
      {"no built-in effect starts with 2", Code('0', 'z'), '2', 0, Code('2', '0')},
      {"back to the first digit 0", Code('1', 'p'), '0', 0, Code('0', 'p')},
      {"over a number beyond two digits", 5000, '1', 0, Code('1', '0')},
  };
  Track().NewSong(ettOXV);
  Track().SetChannelCount(1);
  Track().GetPattern(0)->Resize(64, 1);
  for (int32_t R = 0; R < int32_t(std::size(Cases)); ++R) {
    TEnginePatternNote Start;
    Start.Effect = uint16_t(Cases[R].Start);
    Track().GetPattern(0)->SetNote(R, 0, Start);
  }
  ASSERT_NO_FATAL_FAILURE(SaveAndLoad("first.oxv"));
  F2();
  HomeToTop();
  Right(11);
  for (int32_t R = 0; R < int32_t(std::size(Cases)); ++R) {
    const Case& C = Cases[R];
    SCOPED_TRACE(C.Name);
    Track().PluginEffects->Clear();
    if (C.Bound != 0) {
      Track().PluginEffects->AddNew()->Code = C.Bound;
      Track().PluginEffects->RebuildIndex();
    }
    ASSERT_EQ(Model().CursorRow, R);
    ASSERT_EQ(Model().CursorColumn, 12);
    Type(std::string(1, C.Digit));
    EXPECT_EQ(EngineEffects::GetEffectCode(Cell(0, R, 0).Effect), EngineEffects::GetEffectCode(C.Result));
    EXPECT_EQ(Model().CursorColumn, 13);
    Left();
    Down();
  }
}

// ---------------------------------------------------------------------------
// Undo after block operations of the continuous view

TEST_F(PatternEditorTyping, UndoAfterABlockOperationThatReachesOtherPatterns) {
  // Three patterns of 64 rows in order 0, 1, 2, every cell with a note.
  constexpr int32_t Patterns = 3, Channels = 4;
  Track().NewSong(ettXM);
  Track().SetChannelCount(Channels);
  Track().Order->Clear();
  for (int32_t P = 0; P < Patterns; ++P) {
    Track().Order->Put(P, uint16_t(P));
    TEnginePattern& Pattern = *Track().GetPattern(P);
    Pattern.Resize(64, Channels);
    for (int32_t R = 0; R < 64; ++R)
      for (int32_t C = 0; C < Channels; ++C) {
        TEnginePatternNote Note;
        Note.Note = uint8_t(1 + (P * 64 + R * 3 + C) % 96);
        Pattern.SetNote(R, C, Note);
      }
  }
  Track().Order->Put(Patterns, 255);
  ASSERT_NO_FATAL_FAILURE(SaveAndLoad("three.xm"));
  std::vector<std::vector<TEnginePatternNote>> Original(Patterns);
  auto CellsOf = [&](int32_t P) {
    std::vector<TEnginePatternNote> Cells;
    for (int32_t R = 0; R < 64; ++R)
      for (int32_t C = 0; C < Channels; ++C) Cells.push_back(Cell(P, R, C));
    return Cells;
  };
  for (int32_t P = 0; P < Patterns; ++P) Original[P] = CellsOf(P);

  // The continuous view: centralised cursor and continuous patterns.
  F2();
  ASSERT_FALSE(Globals::CentraliseCursor || Globals::ContinuousPatternView);
  Chord(KMOD_LCTRL, 'c');
  Chord(KMOD_LCTRL, 'o');
  ASSERT_TRUE(Globals::CentraliseCursor && Globals::ContinuousPatternView);

  struct Case {
    const char* Name;
    std::function<void()> Operate; // from row 3C of pattern 0
    int32_t CursorPattern;         // where the operation leaves the cursor
    std::vector<bool> Changed;
  };
  const Case Cases[] = {
      {"transpose of a block in pattern 0 with the cursor in pattern 1",
       [&] {
         MarkFourRows();
         Down(2);
         Chord(KMOD_LALT, 'q');
       },
       1, {true, false, false}},
      {"cut in pattern 0 pulls up the cells of patterns 1 and 2",
       [&] {
         MarkFourRows();
         Chord(KMOD_LALT, 'z');
       },
       0, {true, true, true}},
      {"paste with inserted rows pushes cells on into patterns 1 and 2",
       [&] {
         MarkFourRows();
         Chord(KMOD_LALT, 'c');
         Up();
         Chord(KMOD_LALT, 'p');
       },
       1, {true, true, true}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    ASSERT_NO_FATAL_FAILURE(Load("three.xm"));
    ASSERT_EQ(Model().UndoList.Count(), 0);
    F2();
    HomeToTop();
    Down(0x3C);
    ASSERT_EQ(Model().CursorPattern, 0);
    ASSERT_EQ(Model().CursorRow, 0x3C);
    C.Operate();
    ASSERT_EQ(Model().CursorPattern, C.CursorPattern);
    for (int32_t P = 0; P < Patterns; ++P) EXPECT_EQ(CellsOf(P) != Original[P], C.Changed[size_t(P)]) << P;

    AltBackspace();
    for (int32_t P = 0; P < Patterns; ++P) EXPECT_TRUE(CellsOf(P) == Original[P]) << "pattern " << P;
    EXPECT_EQ(Model().UndoList.Count(), 0);
  }
}

} // namespace

} // namespace PatternEditorTypingTest
