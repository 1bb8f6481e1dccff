// SDL events fed to the window layer's translator: the key events, mouse codes
// and requests that come out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shell/window/EventTranslation.h"

namespace KeyTranslationTest {

using namespace UnitWin32Core;

namespace {

// Builds a keyboard event as SDL would report it. S is the position of the key and Sym what the
// layout puts there. Mod is the modifier state sent along with the event, so a Shift press already
// carries its own bit and its release no longer does.
SDL_Event Key(bool Down, SDL_Scancode S, SDL_Keycode Sym, uint16_t Mod = 0, bool Repeat = false) {
  SDL_Event E;
  // SDL_Event is a union, so it is cleared as a whole before the members of one event type are
  // filled in. Fields a helper does not set are then zero.
  std::memset(&E, 0, sizeof(E));
  E.type = Down ? SDL_KEYDOWN : SDL_KEYUP;
  E.key.state = Down ? SDL_PRESSED : SDL_RELEASED;
  E.key.repeat = Repeat;
  E.key.keysym.scancode = S;
  E.key.keysym.sym = Sym;
  E.key.keysym.mod = Mod;
  return E;
}

// Text arrives in SDL as an event separate from the key press, which is why the cases place it
// after the press it belongs to.
SDL_Event Text(const char* UTF8) {
  SDL_Event E;
  std::memset(&E, 0, sizeof(E));
  E.type = SDL_TEXTINPUT;
  // At most all but the last byte is copied. That last byte is still zero from the memset, so even
  // a text that fills the buffer stays terminated.
  std::strncpy(E.text.text, UTF8, sizeof(E.text.text) - 1);
  return E;
}

// In SDL a positive Y scrolls away from the user, and the flipped direction means that the sign is
// reversed.
SDL_Event Wheel(int32_t Y, uint32_t Direction = SDL_MOUSEWHEEL_NORMAL) {
  SDL_Event E;
  std::memset(&E, 0, sizeof(E));
  E.type = SDL_MOUSEWHEEL;
  E.wheel.y = Y;
  E.wheel.direction = Direction;
  return E;
}

// The default position is what appears as "move 10,20" in the log when a test doesn't give one.
SDL_Event Button(bool Down, uint8_t B, int32_t X = 10, int32_t Y = 20) {
  SDL_Event E;
  std::memset(&E, 0, sizeof(E));
  E.type = Down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  E.button.button = B;
  E.button.x = X;
  E.button.y = Y;
  return E;
}

// SDL declares the file name as a plain char pointer, so the tests keep their names in local
// arrays. These have to live until the event has been fed.
SDL_Event Drop(uint32_t Type, char* File = nullptr) {
  SDL_Event E;
  std::memset(&E, 0, sizeof(E));
  E.type = Type;
  E.drop.file = File;
  return E;
}

// The meaning of the two numbers depends on the event: width and height for a size change, x and y
// for a move.
SDL_Event WindowEvent(uint8_t Event, int32_t D1 = 0, int32_t D2 = 0) {
  SDL_Event E;
  std::memset(&E, 0, sizeof(E));
  E.type = SDL_WINDOWEVENT;
  E.window.event = Event;
  E.window.data1 = D1;
  E.window.data2 = D2;
  return E;
}

// Everything the translator produced, as text lines in arrival order.
struct Recorder {
  // Keys holds the complete key events for field-by-field checks. Log holds one short line for
  // each callback, key events included, so that the order between different kinds can be compared.
  std::vector<TKeyEvent> Keys;
  std::vector<std::string> Log;
  TWindowHandlers Handlers;
  TEventSink Sink;
  TEventTranslator Translator;

  // The callbacks capture this, and Sink points at the Handlers member. A copied Recorder would
  // therefore still write to the original, so each one is used where it was created.
  Recorder() {
    BuildKeyTable(); // clears the Shift flags
    Handlers.Key = [this](const TKeyEvent& E) {
      Keys.push_back(E);
      Log.push_back("key " + std::to_string(E.KeyCode));
    };
    Handlers.MouseMoved = [this](int32_t X, int32_t Y) {
      Log.push_back("move " + std::to_string(X) + "," + std::to_string(Y));
    };
    Handlers.MouseButton = [this](int32_t Code) { Log.push_back("button " + std::to_string(Code)); };
    Handlers.FileRequest = [this](TFileRequestSource S, const std::string& Given, const std::string& Load) {
      // Any source other than frsDropped is logged as "instance". The two bracketed texts are the
      // name as given and the name to load.
      Log.push_back(std::string(S == frsDropped ? "drop" : "instance") + " [" + Given + "] [" + Load + "]");
    };
    Handlers.CloseRequest = [this] { Log.push_back("close"); };
    Handlers.Quit = [this] { Log.push_back("quit"); };
    Handlers.Exposed = [this] { Log.push_back("exposed"); };
    Sink.Handlers = &Handlers;
    // Size, position and activation go through the sink itself rather than through Handlers.
    // Writing them to the same Log keeps their order relative to the other callbacks visible.
    Sink.SizeChanged = [this](int32_t W, int32_t H) {
      Log.push_back("size " + std::to_string(W) + "x" + std::to_string(H));
    };
    Sink.Moved = [this](int32_t X, int32_t Y) { Log.push_back("moved " + std::to_string(X) + "," + std::to_string(Y)); };
    Sink.Activate = [this] { Log.push_back("activate"); };
  }

  // Feeds the events in order and then flushes. A press is held back until its text may have
  // arrived, so without the flush a final press with no text after it would be missing from the
  // log.
  void Feed(std::initializer_list<SDL_Event> Events) {
    for (const SDL_Event& E : Events) Translator.Feed(E, Sink);
    Translator.Flush(Sink);
  }
};

// The expected fields of one key event. For a release, KeyCode includes the release bit.
struct KeyExpect {
  bool Pressed;
  bool Repeat;
  int32_t KeyCode;
  int32_t Char;
  int32_t Modifiers;
};

void ExpectKeys(const std::vector<TKeyEvent>& Got, const std::vector<KeyExpect>& Want, const char* Case) {
  // A failed ASSERT leaves only this function. That keeps the indexing below within Got, while the
  // caller's loop still goes on to its next case.
  ASSERT_EQ(Got.size(), Want.size()) << Case;
  for (size_t I = 0; I < Want.size(); ++I) {
    SCOPED_TRACE(std::string(Case) + ", event " + std::to_string(I));
    EXPECT_EQ(Got[I].Pressed, Want[I].Pressed);
    EXPECT_EQ(Got[I].Repeat, Want[I].Repeat);
    EXPECT_EQ(Got[I].KeyCode, Want[I].KeyCode);
    EXPECT_EQ(Got[I].Char, Want[I].Char);
    EXPECT_EQ(Got[I].Modifiers, Want[I].Modifiers);
    // Events that come from SDL must not be marked as coming from MIDI.
    EXPECT_FALSE(Got[I].FromMIDI);
  }
}

// Short form of the release bit for the tables: 304 + R is the release of key 304.
constexpr int32_t R = KeyReleased;

} // namespace

TEST(KeyTranslation, SequencesOfKeyEvents) {
  struct Case {
    const char* Name;
    std::vector<SDL_Event> Events;
    std::vector<KeyExpect> Want;
  };
  // Modifiers are written as numbers: 1 is left Shift, 2 right Shift, so 3 is both. Auto-repeat of
  // a held Shift keeps the modifier but has key code 0. A release has no text event of its own, so
  // its character is the one remembered from the press. In the dead key case the first press goes
  // out with character 0 as soon as the second arrives, and the composed character 0xE9 joins the
  // second.
  const std::vector<Case> Cases = {
      {"left Shift pressed, held (auto-repeat), released",
       {Key(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT),
        Key(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, true),
        Key(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, true), Key(false, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0)},
       {{true, false, 304, 0, 1}, {true, true, 0, 0, 1}, {true, true, 0, 0, 1}, {false, false, 304 + R, 0, 0}}},
      {"right Shift while left Shift is held",
       {Key(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT),
        Key(true, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_LSHIFT | KMOD_RSHIFT),
        Key(false, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_LSHIFT), Key(false, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0)},
       {{true, false, 304, 0, 1}, {true, false, 303, 0, 3}, {false, false, 303 + R, 0, 1}, {false, false, 304 + R, 0, 0}}},
      {"Shift+a types 'A'; the release repeats the character",
       {Key(true, SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT), Text("A"), Key(false, SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT)},
       {{true, false, 'a', 'A', 1}, {false, false, 'a' + R, 'A', 1}}},
      {"AltGr (reported as left Ctrl + right Alt) with q types '@'",
       {Key(true, SDL_SCANCODE_RALT, SDLK_RALT, KMOD_LCTRL | KMOD_RALT),
        Key(true, SDL_SCANCODE_Q, SDLK_q, KMOD_LCTRL | KMOD_RALT), Text("@")},
       {{true, false, 307, 0, 0x200}, {true, false, 'q', '@', 0x200}}},
      {"keypad Enter has a code of its own and types Enter's character",
       {Key(true, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NUM), Key(false, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NUM)},
       {{true, false, 271, 13, 0x1000}, {false, false, 271 + R, 13, 0x1000}}},
      {"Ctrl+c types control character 3; Alt+c types nothing",
       {Key(true, SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL), Key(true, SDL_SCANCODE_C, SDLK_c, KMOD_LALT)},
       {{true, false, 'c', 3, 0x40}, {true, false, 'c', 0, 0x100}}},
      {"a dead key then e: the composed character joins the second press",
       {Key(true, SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET), Key(true, SDL_SCANCODE_E, SDLK_e), Text("\xc3\xa9")},
       {{true, false, '[', 0, 0}, {true, false, 'e', 0xE9, 0}}},
      {"text the code page lacks, or more than one character, gives no character",
       {Key(true, SDL_SCANCODE_A, SDLK_a), Text("\xe4\xb8\xad"), Key(true, SDL_SCANCODE_B, SDLK_b), Text("ab"),
        Key(true, SDL_SCANCODE_E, SDLK_e, KMOD_RALT), Text("\xe2\x82\xac")},
       {{true, false, 'a', 0, 0}, {true, false, 'b', 0, 0}, {true, false, 'e', 0x80, 0x200}}},
      {"a key without a code: 0, its release only the release bit",
       {Key(true, SDL_SCANCODE_F16, SDLK_F16), Key(false, SDL_SCANCODE_F16, SDLK_F16)},
       {{true, false, 0, 0, 0}, {false, false, R, 0, 0}}},
      {"text without a waiting press is not a key",
       {Text("x"), Key(true, SDL_SCANCODE_X, SDLK_x), Text("x"), Text("y")},
       {{true, false, 'x', 'x', 0}}},
  };
  for (const Case& C : Cases) {
    // A new Recorder for each case starts with an empty log, a fresh translator and cleared Shift
    // flags, so a key left down in one case can't affect the next.
    Recorder Rec;
    // Recorder::Feed takes an initializer list and the events here are in a vector, so the same
    // feed and final flush are written out.
    for (const SDL_Event& E : C.Events) Rec.Translator.Feed(E, Rec.Sink);
    Rec.Translator.Flush(Rec.Sink);
    ExpectKeys(Rec.Keys, C.Want, C.Name);
  }
}

TEST(KeyTranslation, KeyTableCoversEveryNamedKey) {
  struct Case {
    SDL_Scancode S;
    int32_t Code;
  };
  // A vector, because the function keys are appended below. Two scan codes may share a code, as
  // Print Screen and SysReq do with 316, and keys without a code are expected to give 0.
  std::vector<Case> Cases = {
      {SDL_SCANCODE_BACKSPACE, 8},   {SDL_SCANCODE_TAB, 9},          {SDL_SCANCODE_CLEAR, 12},
      {SDL_SCANCODE_RETURN, 13},     {SDL_SCANCODE_PAUSE, 19},       {SDL_SCANCODE_ESCAPE, 27},
      {SDL_SCANCODE_SPACE, 32},      {SDL_SCANCODE_APOSTROPHE, 39},  {SDL_SCANCODE_COMMA, 44},
      {SDL_SCANCODE_MINUS, 45},      {SDL_SCANCODE_PERIOD, 46},      {SDL_SCANCODE_SLASH, 47},
      {SDL_SCANCODE_0, 48},          {SDL_SCANCODE_1, 49},           {SDL_SCANCODE_9, 57},
      {SDL_SCANCODE_SEMICOLON, 59},  {SDL_SCANCODE_EQUALS, 61},      {SDL_SCANCODE_LEFTBRACKET, 91},
      {SDL_SCANCODE_BACKSLASH, 92},  {SDL_SCANCODE_RIGHTBRACKET, 93}, {SDL_SCANCODE_GRAVE, 96},
      {SDL_SCANCODE_A, 97},          {SDL_SCANCODE_Z, 122},          {SDL_SCANCODE_DELETE, 127},
      {SDL_SCANCODE_KP_0, 256},      {SDL_SCANCODE_KP_1, 257},       {SDL_SCANCODE_KP_9, 265},
      {SDL_SCANCODE_KP_PERIOD, 266}, {SDL_SCANCODE_KP_DIVIDE, 267},  {SDL_SCANCODE_KP_MULTIPLY, 268},
      {SDL_SCANCODE_KP_MINUS, 269},  {SDL_SCANCODE_KP_PLUS, 270},    {SDL_SCANCODE_KP_ENTER, 271},
      {SDL_SCANCODE_UP, 273},        {SDL_SCANCODE_DOWN, 274},       {SDL_SCANCODE_RIGHT, 275},
      {SDL_SCANCODE_LEFT, 276},      {SDL_SCANCODE_INSERT, 277},     {SDL_SCANCODE_HOME, 278},
      {SDL_SCANCODE_END, 279},       {SDL_SCANCODE_PAGEUP, 280},     {SDL_SCANCODE_PAGEDOWN, 281},
      {SDL_SCANCODE_NUMLOCKCLEAR, 300}, {SDL_SCANCODE_CAPSLOCK, 301}, {SDL_SCANCODE_SCROLLLOCK, 302},
      {SDL_SCANCODE_RSHIFT, 303},    {SDL_SCANCODE_LSHIFT, 304},     {SDL_SCANCODE_RCTRL, 305},
      {SDL_SCANCODE_LCTRL, 306},     {SDL_SCANCODE_RALT, 307},       {SDL_SCANCODE_LALT, 308},
      {SDL_SCANCODE_LGUI, 311},      {SDL_SCANCODE_RGUI, 312},       {SDL_SCANCODE_HELP, 315},
      {SDL_SCANCODE_PRINTSCREEN, 316}, {SDL_SCANCODE_SYSREQ, 316},   {SDL_SCANCODE_CANCEL, 318},
      {SDL_SCANCODE_APPLICATION, 319}, {SDL_SCANCODE_F16, 0},        {SDL_SCANCODE_NONUSBACKSLASH, 0},
  };
  // Every function key, F1 to F15.
  const SDL_Scancode F[15] = {SDL_SCANCODE_F1,  SDL_SCANCODE_F2,  SDL_SCANCODE_F3,  SDL_SCANCODE_F4,  SDL_SCANCODE_F5,
                              SDL_SCANCODE_F6,  SDL_SCANCODE_F7,  SDL_SCANCODE_F8,  SDL_SCANCODE_F9,  SDL_SCANCODE_F10,
                              SDL_SCANCODE_F11, SDL_SCANCODE_F12, SDL_SCANCODE_F13, SDL_SCANCODE_F14, SDL_SCANCODE_F15};
  // The codes run on without a gap, from 282 for F1 to 282 + 14 = 296 for F15. The scan codes are
  // listed one by one because SDL's F13 does not follow directly after F12.
  for (int I = 0; I < 15; ++I) Cases.push_back({F[I], 282 + I});
  for (const Case& C : Cases) {
    // The key's own SDL key code, as a US layout reports it.
    EXPECT_EQ(KeyCodeOf(C.S, SDL_GetKeyFromScancode(C.S)), C.Code) << SDL_GetScancodeName(C.S);
  }
}

TEST(KeyTranslation, LettersFollowTheLayoutOtherKeysTheirPosition) {
  struct Case {
    const char* Name;
    SDL_Scancode S;
    SDL_Keycode Sym;
    int32_t Code;
  };
  // The symbol decides where it is a Latin letter, and also for the comma that AZERTY has on a
  // letter position. Otherwise the position decides: '&' on the 1 key gives '1', and the Cyrillic
  // letter 0x444 on the A key gives 'a'. SDL_NUM_SCANCODES is one past the last valid index, so it
  // has to give 0 rather than be looked up.
  const Case Cases[] = {
      {"AZERTY: a on the q position", SDL_SCANCODE_Q, SDLK_a, 'a'},
      {"AZERTY: m on the semicolon position", SDL_SCANCODE_SEMICOLON, SDLK_m, 'm'},
      {"AZERTY: comma on the m position", SDL_SCANCODE_M, SDLK_COMMA, ','},
      {"AZERTY: the digit row types '&' but is a digit", SDL_SCANCODE_1, SDLK_AMPERSAND, '1'},
      {"German: sharp s on the minus position", SDL_SCANCODE_MINUS, 0xDF, '-'},
      {"Cyrillic letter on the a position", SDL_SCANCODE_A, 0x444, 'a'},
      {"a letter key code never moves a function key", SDL_SCANCODE_F1, SDLK_a, 282},
      {"out-of-range scan code", static_cast<SDL_Scancode>(SDL_NUM_SCANCODES), SDLK_a, 0},
  };
  for (const Case& C : Cases) EXPECT_EQ(KeyCodeOf(C.S, C.Sym), C.Code) << C.Name;
}

// With Num Lock off the keypad's digits and point are the keys printed on them, press
// and release alike; with it on they are keypad keys. Keypad Enter and the operator
// keys are the same either way.
TEST(KeyTranslation, KeypadKeysFollowNumLock) {
  struct Case {
    SDL_Scancode S;
    SDL_Keycode Sym;
    int32_t Off, On; // the key code without and with Num Lock
  };
  // The symbol is the same keypad symbol in both states, so only the Num Lock bit can tell the
  // translator which column applies. Keypad 7, for example, is KeyHome without it and 263 with it.
  const Case Cases[] = {
      {SDL_SCANCODE_KP_0, SDLK_KP_0, KeyInsert, 256},       {SDL_SCANCODE_KP_1, SDLK_KP_1, KeyEnd, 257},
      {SDL_SCANCODE_KP_2, SDLK_KP_2, KeyDown, 258},         {SDL_SCANCODE_KP_3, SDLK_KP_3, KeyPageDown, 259},
      {SDL_SCANCODE_KP_4, SDLK_KP_4, KeyLeft, 260},         {SDL_SCANCODE_KP_5, SDLK_KP_5, KeyClear, 261},
      {SDL_SCANCODE_KP_6, SDLK_KP_6, KeyRight, 262},        {SDL_SCANCODE_KP_7, SDLK_KP_7, KeyHome, 263},
      {SDL_SCANCODE_KP_8, SDLK_KP_8, KeyUp, 264},           {SDL_SCANCODE_KP_9, SDLK_KP_9, KeyPageUp, 265},
      {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KeyDelete, 266},
      {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 271, 271},     {SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, 267, 267},
      {SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, 268, 268}, {SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, 269, 269},
      {SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, 270, 270},
  };
  for (const Case& C : Cases) {
    for (const bool NumLock : {false, true}) {
      SCOPED_TRACE(std::string(SDL_GetScancodeName(C.S)) + (NumLock ? " with Num Lock" : " without Num Lock"));
      // Left Shift is held in both runs, which shows that it neither changes the choice made by
      // Num Lock nor gets lost from the reported modifiers.
      const uint16_t Mod = NumLock ? KMOD_NUM | KMOD_LSHIFT : KMOD_LSHIFT;
      Recorder Rec;
      Rec.Feed({Key(true, C.S, C.Sym, Mod), Key(false, C.S, C.Sym, Mod)});
      // The events are indexed below, so there must be exactly one press and one release.
      ASSERT_EQ(Rec.Keys.size(), 2u);
      const int32_t Code = NumLock ? C.On : C.Off;
      EXPECT_EQ(Rec.Keys[0].KeyCode, Code);
      // The release has to translate to the same key as the press. Adding R equals setting the
      // bit, since the codes in the table don't contain it.
      EXPECT_EQ(Rec.Keys[1].KeyCode, Code + R);
      EXPECT_EQ(Rec.Keys[0].Modifiers, NumLock ? ModNumLock | ModLeftShift : ModLeftShift);
    }
  }
}

TEST(KeyTranslation, ModifierBits) {
  struct Case {
    uint16_t Mod;
    int32_t Bits;
  };
  // Combined states are sums: 0x1141 is Num Lock 0x1000, left Alt 0x100, left Ctrl 0x40 and left
  // Shift 0x1. Left Ctrl is dropped only next to right Alt. Right Ctrl stays, giving 0x200 + 0x80
  // = 0x280. The GUI keys add no bit.
  const Case Cases[] = {
      {0, 0},
      {KMOD_LSHIFT, 0x1},
      {KMOD_RSHIFT, 0x2},
      {KMOD_LCTRL, 0x40},
      {KMOD_RCTRL, 0x80},
      {KMOD_LALT, 0x100},
      {KMOD_RALT, 0x200},
      {KMOD_MODE, 0x200},
      {KMOD_NUM, 0x1000},
      {KMOD_CAPS, 0x2000},
      {KMOD_LCTRL | KMOD_RALT, 0x200}, // AltGr: no left Ctrl
      {KMOD_RCTRL | KMOD_RALT, 0x280},
      {KMOD_LSHIFT | KMOD_LCTRL | KMOD_LALT | KMOD_NUM, 0x1141},
      {KMOD_GUI, 0},
  };
  for (const Case& C : Cases) EXPECT_EQ(ModifierBits(C.Mod), C.Bits) << "SDL modifiers 0x" << std::hex << C.Mod;
}

TEST(KeyTranslation, MouseWheelAndButtons) {
  Recorder Rec;
  // The wheel event with Y of 0 and both events of the X1 button add nothing to the expected log,
  // not even a move.
  Rec.Feed({Wheel(-1), Wheel(1), Wheel(1, SDL_MOUSEWHEEL_FLIPPED), Wheel(0), Button(true, SDL_BUTTON_LEFT, 5, 6),
            Button(false, SDL_BUTTON_LEFT, 5, 6), Button(true, SDL_BUTTON_RIGHT), Button(false, SDL_BUTTON_RIGHT),
            Button(true, SDL_BUTTON_X1), Button(false, SDL_BUTTON_X1)});
  // A wheel step is a button code followed at once by 0. A button press first reports the
  // position, then activates the window, then gives its code. The release reports the position
  // again, then the negative code, then 0, so handlers know where the button was let go before
  // they see the release.
  const std::vector<std::string> Want = {
      "button 4", "button 0", // towards the user
      "button 5", "button 0", // away
      "button 4", "button 0", // flipped (natural) scrolling away from the user
      "move 5,6", "activate", "button 1", "move 5,6", "button -1", "button 0",
      "move 10,20", "activate", "button 3", "move 10,20", "button -3", "button 0",
  };
  EXPECT_EQ(Rec.Log, Want);
}

TEST(KeyTranslation, DropsAndWindowRequests) {
  Recorder Rec;
  // The space in front and the line feed at the end are there to be trimmed, while the space
  // inside the name has to stay.
  char First[] = " /music/first song.xm\n";
  char Second[] = "/music/second.it";
  char Third[] = "/music/third.s3m";
  char Lone[] = "/music/lone.mod";
  // Within one begin-to-complete group only the first file counts, so Second is ignored. The next
  // group starts afresh and its file is taken, and so is a file that arrives outside any group.
  // Gaining the focus adds no line to the log.
  Rec.Feed({Drop(SDL_DROPBEGIN), Drop(SDL_DROPFILE, First), Drop(SDL_DROPFILE, Second), Drop(SDL_DROPCOMPLETE),
            Drop(SDL_DROPBEGIN), Drop(SDL_DROPFILE, Third), Drop(SDL_DROPCOMPLETE), Drop(SDL_DROPFILE, Lone),
            WindowEvent(SDL_WINDOWEVENT_CLOSE), WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 645, 403),
            WindowEvent(SDL_WINDOWEVENT_MOVED, 30, 40), WindowEvent(SDL_WINDOWEVENT_EXPOSED),
            WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)});
  // No helper builds this event, since a quit carries nothing but its type.
  SDL_Event Quit;
  std::memset(&Quit, 0, sizeof(Quit));
  Quit.type = SDL_QUIT;
  // The same Recorder is fed again, so "quit" is appended to the log of the first batch.
  Rec.Feed({Quit});
  const std::vector<std::string> Want = {
      "drop [/music/first song.xm] [/music/first song.xm]", // only the first of several, trimmed
      "drop [/music/third.s3m] [/music/third.s3m]",
      "drop [/music/lone.mod] [/music/lone.mod]",
      "close", "size 645x403", "moved 30,40", "exposed", "quit",
  };
  EXPECT_EQ(Rec.Log, Want);
}

TEST(KeyTranslation, AWaitingPressGoesOutBeforeTheNextEvent) {
  Recorder Rec;
  // The press of G is still waiting for text when the mouse button arrives, and H when J is
  // pressed. Both have to go out first, or the handlers would see the input in the wrong order.
  Rec.Feed({Key(true, SDL_SCANCODE_G, SDLK_g), Button(true, SDL_BUTTON_MIDDLE, 1, 2), Key(true, SDL_SCANCODE_H, SDLK_h),
            Key(true, SDL_SCANCODE_J, SDLK_j), Text("j")});
  // 103, 104 and 106 are the codes of 'g', 'h' and 'j'. Key 103 comes before the lines of the
  // mouse press although it had no text.
  const std::vector<std::string> Want = {"key 103", "move 1,2", "activate", "button 2", "key 104", "key 106"};
  EXPECT_EQ(Rec.Log, Want);
  ASSERT_EQ(Rec.Keys.size(), 3u);
  EXPECT_EQ(Rec.Keys[1].Char, 0); // its text never came
  EXPECT_EQ(Rec.Keys[2].Char, 'j');
  // The event also keeps SDL's scan code, which names the physical key whatever the layout.
  EXPECT_EQ(Rec.Keys[2].ScanCode, SDL_SCANCODE_J);
}

TEST(KeyTranslation, CodePageConversion) {
  struct Case {
    std::string UTF8;
    std::string CodePage;
  };
  // A valid character that the code page lacks becomes one '?', even if it takes four bytes in
  // UTF-8. In malformed input each bad byte becomes a '?' of its own: the cut-off pair E2 82 gives
  // two, and so does the overlong C0 AF.
  const Case ToCodePage[] = {
      {"plain ASCII ~", "plain ASCII ~"},
      {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xc5\x92", "\xe9t\xe9 \x80 \x8c"}, // Latin-1 and the 1252 extras
      {"\xe2\x9c\x93 \xf0\x9f\x8e\xb5", "? ?"},                           // not in the code page, outside the BMP
      {"bad \xc3 \xff \xe2\x82", "bad ? ? ??"},                           // malformed sequences
      {"\xc0\xaf overlong", "?? overlong"},
  };
  for (const Case& C : ToCodePage) EXPECT_EQ(UTF8ToCodePage(C.UTF8), C.CodePage) << C.UTF8;
  EXPECT_EQ(CodePageToUTF8("\xe9t\xe9 \x80 \x8c"), "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xc5\x92");
  // Every byte of the code page survives the way out and back.
  std::string All;
  // Starts at 1 to leave out the zero byte. The range includes the few bytes to which code page
  // 1252 assigns no character, and these have to survive the round trip as well.
  for (int I = 1; I < 256; ++I) All += static_cast<char>(I);
  EXPECT_EQ(UTF8ToCodePage(CodePageToUTF8(All)), All);
  // A question mark that was really typed has to come through. It must not be confused with the
  // '?' that conversion puts in for a failure, for which TypedChar gives 0, as the cut-off
  // sequence below shows.
  EXPECT_EQ(TypedChar("?"), '?');
  EXPECT_EQ(TypedChar(""), 0);
  EXPECT_EQ(TypedChar("\xc3"), 0);
  // File names as the screen shows them: the code page's own letters, base letters
  // for the Latin letters it lacks, '?' for the rest; never raw bytes.
  const Case ToDisplay[] = {
      {"\xc3\x84rger.xm", "\xc4rger.xm"},                  // in the code page
      {"\xc5\x81\xc3\xb3" "d\xc5\xba \xc4\x9b.it", "L\xf3" "dz e.it"}, // Latin Extended-A letters
      {"\xe6\x9b\xb2.mod", "?.mod"},                        // no letter of the font
      {"old \xe9t\xe9.s3m", "old ?t?.s3m"},                  // not UTF-8
      {"tab\there", "tab?here"},                           // a control character
  };
  // CodePage holds the expected display text here. In the second name only the letter the code
  // page has is kept, as F3, and the others turn into L, z and e. Its literal is split in two
  // because the 'd' would otherwise be read as part of the hex escape.
  for (const Case& C : ToDisplay) EXPECT_EQ(DisplayText(C.UTF8), C.CodePage) << C.UTF8;
  // Blanks, tabs and line ends go from both ends, but the space between the letters stays.
  EXPECT_EQ(TrimFileName("\t  a b \r\n"), "a b");
  // Control characters are trimmed like blanks, so a name made up of nothing else ends up empty.
  EXPECT_EQ(TrimFileName(" \x01 "), "");
}

}  // namespace KeyTranslationTest
