// SDL events to key events, mouse codes and window requests.
#include "shell/window/EventTranslation.h"

#include "foundation/QuvaUtils.h"
#include "foundation/QuvaXML.h"

namespace UnitWin32Core {

namespace {

// Turns SDL events into handler calls, looking keys up by position in a table built here and
// converting text between UTF-8 and an 8-bit code page. Feed is the entry: it sends any waiting
// key press, then passes the event to a handler or to the sink's own callbacks. A press is held
// back because its character arrives in a separate text event; a release goes out at once with the
// character remembered from the press. Feed therefore needs events in arrival order, and Flush
// after the last one.
constexpr std::array<uint16_t, SDL_NUM_SCANCODES> MakeKeyTable() {
  // Zero-filled first, so a position not set below has no key code.
  std::array<uint16_t, SDL_NUM_SCANCODES> T{};
  for (int I = 0; I < 26; ++I) T[SDL_SCANCODE_A + I] = static_cast<uint16_t>('a' + I);
  for (int I = 0; I < 9; ++I) T[SDL_SCANCODE_1 + I] = static_cast<uint16_t>('1' + I);
  // SDL numbers the digit row 1 to 9 and then 0, so 0 cannot join the loop above.
  T[SDL_SCANCODE_0] = '0';
  T[SDL_SCANCODE_RETURN] = KeyEnter;
  T[SDL_SCANCODE_ESCAPE] = KeyEscape;
  T[SDL_SCANCODE_BACKSPACE] = KeyBackspace;
  T[SDL_SCANCODE_TAB] = KeyTab;
  T[SDL_SCANCODE_SPACE] = KeySpace;
  T[SDL_SCANCODE_MINUS] = '-';
  T[SDL_SCANCODE_EQUALS] = '=';
  T[SDL_SCANCODE_LEFTBRACKET] = '[';
  T[SDL_SCANCODE_RIGHTBRACKET] = ']';
  T[SDL_SCANCODE_BACKSLASH] = '\\';
  T[SDL_SCANCODE_NONUSHASH] = '\\';
  T[SDL_SCANCODE_SEMICOLON] = ';';
  T[SDL_SCANCODE_APOSTROPHE] = '\'';
  T[SDL_SCANCODE_GRAVE] = '`';
  T[SDL_SCANCODE_COMMA] = ',';
  T[SDL_SCANCODE_PERIOD] = '.';
  T[SDL_SCANCODE_SLASH] = '/';
  T[SDL_SCANCODE_CAPSLOCK] = KeyCapsLock;
  for (int I = 0; I < 12; ++I) T[SDL_SCANCODE_F1 + I] = static_cast<uint16_t>(KeyF1 + I);
  // SDL's F13 does not follow its F12, hence a second loop; the program's codes do run on, so F13
  // is KeyF1 + 12.
  for (int I = 0; I < 3; ++I) T[SDL_SCANCODE_F13 + I] = static_cast<uint16_t>(KeyF1 + 12 + I);
  T[SDL_SCANCODE_PRINTSCREEN] = KeyPrint;
  T[SDL_SCANCODE_SYSREQ] = KeyPrint;
  T[SDL_SCANCODE_SCROLLLOCK] = KeyScrollLock;
  T[SDL_SCANCODE_PAUSE] = KeyPause;
  T[SDL_SCANCODE_INSERT] = KeyInsert;
  T[SDL_SCANCODE_HOME] = KeyHome;
  T[SDL_SCANCODE_PAGEUP] = KeyPageUp;
  T[SDL_SCANCODE_DELETE] = KeyDelete;
  T[SDL_SCANCODE_END] = KeyEnd;
  T[SDL_SCANCODE_PAGEDOWN] = KeyPageDown;
  T[SDL_SCANCODE_RIGHT] = KeyRight;
  T[SDL_SCANCODE_LEFT] = KeyLeft;
  T[SDL_SCANCODE_DOWN] = KeyDown;
  T[SDL_SCANCODE_UP] = KeyUp;
  T[SDL_SCANCODE_NUMLOCKCLEAR] = KeyNumLock;
  T[SDL_SCANCODE_KP_DIVIDE] = KeyKeypadDivide;
  T[SDL_SCANCODE_KP_MULTIPLY] = KeyKeypadMultiply;
  T[SDL_SCANCODE_KP_MINUS] = KeyKeypadMinus;
  T[SDL_SCANCODE_KP_PLUS] = KeyKeypadPlus;
  T[SDL_SCANCODE_KP_ENTER] = KeyKeypadEnter;
  // The keypad also runs 1 to 9 and then 0 in SDL, while the program's codes start at 0: keypad 1
  // becomes KeyKeypad0 + 1.
  for (int I = 0; I < 9; ++I) T[SDL_SCANCODE_KP_1 + I] = static_cast<uint16_t>(KeyKeypad0 + 1 + I);
  T[SDL_SCANCODE_KP_0] = KeyKeypad0;
  T[SDL_SCANCODE_KP_PERIOD] = KeyKeypadPeriod;
  T[SDL_SCANCODE_APPLICATION] = KeyMenu;
  T[SDL_SCANCODE_HELP] = KeyHelp;
  T[SDL_SCANCODE_CANCEL] = KeyBreak;
  T[SDL_SCANCODE_CLEAR] = KeyClear;
  T[SDL_SCANCODE_LCTRL] = KeyLeftCtrl;
  T[SDL_SCANCODE_LSHIFT] = KeyLeftShift;
  T[SDL_SCANCODE_LALT] = KeyLeftAlt;
  T[SDL_SCANCODE_LGUI] = KeyLeftSuper;
  T[SDL_SCANCODE_RCTRL] = KeyRightCtrl;
  T[SDL_SCANCODE_RSHIFT] = KeyRightShift;
  T[SDL_SCANCODE_RALT] = KeyRightAlt;
  T[SDL_SCANCODE_RGUI] = KeyRightSuper;
  T[SDL_SCANCODE_MODE] = KeyRightAlt; // AltGr on some layouts
  return T;
}

// The typing keys whose code follows the layout: letters and punctuation positions.
bool IsTypingPosition(SDL_Scancode S) {
  // The digit row is left out, so a layout that types symbols there unshifted still gives '1' to
  // '9' and '0'.
  return (S >= SDL_SCANCODE_A && S <= SDL_SCANCODE_Z) || (S >= SDL_SCANCODE_MINUS && S <= SDL_SCANCODE_SLASH) ||
         S == SDL_SCANCODE_NONUSBACKSLASH;
}

// These are the punctuation codes the key table itself holds. Any other symbol a layout produces
// is refused, and KeyCodeOf falls back on the position.
bool IsTablePunctuation(SDL_Keycode K) {
  switch (K) {
  case '\'': case ',': case '-': case '.': case '/': case ';': case '=': case '[': case '\\': case ']': case '`':
    return true;
  default:
    return false;
  }
}

// One UTF-8 sequence at Text[Pos]; advances Pos. Malformed input gives U+FFFD and
// advances one byte.
char32_t DecodeUTF8(const std::string& Text, size_t& Pos) {
  char32_t C = 0;
  QuvaUtils::DecodeUTF8(Text, Pos, C);
  return C;
}

char CodePointToCodePage(char32_t C) {
  // A code above U+FFFF does not fit the single UTF-16 unit passed on below, and U+FFFD marks
  // malformed input.
  if (C > 0xFFFF || C == 0xFFFD) return '?';
  return QuvaXML::WideToCodePage(std::u16string(1, static_cast<char16_t>(C)))[0];
}

// Writes one to three bytes, so C must not exceed U+FFFF. For example U+00E9 gives C3 A9 and
// U+20AC gives E2 82 AC.
void EncodeUTF8(char32_t C, std::string& Out) {
  if (C < 0x80) {
    Out += static_cast<char>(C);
  } else if (C < 0x800) {
    Out += static_cast<char>(0xC0 | (C >> 6));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    Out += static_cast<char>(0xE0 | (C >> 12));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  }
}

} // namespace

// Not constant: KeyCodeOf reads it at each call, so a changed entry counts from the next key on.
std::array<uint16_t, SDL_NUM_SCANCODES> KeyTable = MakeKeyTable();

int32_t KeyCodeOf(SDL_Scancode ScanCode, SDL_Keycode Sym) {
  // Keeps the table index in range; an unknown scan code has no key code.
  if (ScanCode < 0 || ScanCode >= SDL_NUM_SCANCODES) return 0;
  if (IsTypingPosition(ScanCode)) {
    // On a German layout the key at the US Y position has Sym 'z' and gives 'z'. The key at the
    // semicolon position has Sym U+00F6, passes neither test and gives ';' from the table.
    if (Sym >= 'a' && Sym <= 'z') return Sym;
    if (IsTablePunctuation(Sym)) return Sym;
  }
  return KeyTable[ScanCode];
}

int32_t KeypadKeyCode(int32_t KeyCode, int32_t Modifiers) {
  // Indexed by the keypad digit, 0 to 9: keypad 7 takes entry 7, KeyHome. This needs the ten
  // keypad codes to be consecutive.
  static constexpr int32_t Printed[10] = {KeyInsert, KeyEnd,   KeyDown, KeyPageDown, KeyLeft,
                                          KeyClear,  KeyRight, KeyHome, KeyUp,       KeyPageUp};
  if (Modifiers & ModNumLock) return KeyCode;
  if (KeyCode >= KeyKeypad0 && KeyCode <= KeyKeypad0 + 9) return Printed[KeyCode - KeyKeypad0];
  if (KeyCode == KeyKeypadPeriod) return KeyDelete;
  return KeyCode;
}

// The Ctrl correction comes last because it needs both bits settled: left Ctrl with right Alt
// leaves only ModRightAlt, while a held right Ctrl keeps its bit.
int32_t ModifierBits(uint16_t M) {
  int32_t Bits = 0;
  if (M & KMOD_LSHIFT) Bits |= ModLeftShift;
  if (M & KMOD_RSHIFT) Bits |= ModRightShift;
  if (M & KMOD_LCTRL) Bits |= ModLeftCtrl;
  if (M & KMOD_RCTRL) Bits |= ModRightCtrl;
  if (M & KMOD_LALT) Bits |= ModLeftAlt;
  if (M & (KMOD_RALT | KMOD_MODE)) Bits |= ModRightAlt;
  if (M & KMOD_NUM) Bits |= ModNumLock;
  if (M & KMOD_CAPS) Bits |= ModCapsLock;
  // AltGr arrives as left Ctrl plus right Alt on some systems.
  if (Bits & ModRightAlt) Bits &= ~ModLeftCtrl;
  return Bits;
}

std::string UTF8ToCodePage(const std::string& Text) {
  std::string Out;
  // Each decoded character takes at least one byte and yields exactly one, so this is enough.
  Out.reserve(Text.size());
  size_t Pos = 0;
  while (Pos < Text.size()) Out += CodePointToCodePage(DecodeUTF8(Text, Pos));
  return Out;
}

// Tries the code page first, then the base letter, and last replaces codes below 32, tabs and line
// breaks included, by '?'. The result has one byte per character.
std::string DisplayText(const std::string& UTF8) {
  // Latin Extended-A (U+0100..U+017F) as its base letters, for the letters the code
  // page lacks.
  static constexpr char LatinExtendedA[] =
      "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlLlLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuU"
      "uUuWwYyYZzZzZzs";
  // 128 letters and the closing zero: a letter lost or added in the split literal would shift the
  // entries after it.
  static_assert(sizeof(LatinExtendedA) == 128 + 1);
  std::string Out;
  Out.reserve(UTF8.size());
  size_t Pos = 0;
  while (Pos < UTF8.size()) {
    const char32_t C = DecodeUTF8(UTF8, Pos);
    char Byte = CodePointToCodePage(C);
    // From U+0100 up, '?' can only mean that the code page lacks the character. U+010D then takes
    // entry 13, 'c'.
    if (Byte == '?' && C >= 0x100 && C < 0x180) Byte = LatinExtendedA[C - 0x100];
    // Control characters would draw as the font's symbols.
    Out += static_cast<uint8_t>(Byte) < 32 ? '?' : Byte;
  }
  return Out;
}

std::string CodePageToUTF8(const std::string& Text) {
  std::string Out;
  // Only a first guess: a character can take three bytes, and the string then grows.
  Out.reserve(Text.size() * 2);
  // The cast keeps bytes from 128 up from turning negative where char is signed.
  for (const char C : Text) EncodeUTF8(QuvaXML::CodePageCharToWide(static_cast<uint8_t>(C)), Out);
  return Out;
}

int32_t TypedChar(const char* UTF8) {
  if (UTF8 == nullptr || UTF8[0] == 0) return 0;
  const std::string Text(UTF8);
  size_t Pos = 0;
  const char32_t C = DecodeUTF8(Text, Pos);
  // "ab" stops at position 1 of 2 and gives 0; a single two-byte character ends at 2 of 2 and
  // passes.
  if (Pos != Text.size() || C == 0xFFFD) return 0; // not exactly one character
  const char Byte = CodePointToCodePage(C);
  // A typed question mark is the one case where '?' is a real answer.
  if (Byte == '?' && C != '?') return 0; // the code page lacks it
  // Unsigned, so the result lies within 0 to 255 and fits the byte that CharOfKey keeps.
  return static_cast<uint8_t>(Byte);
}

std::string TrimFileName(const std::string& Name) {
  size_t First = 0, Last = Name.size();
  while (First < Last && static_cast<uint8_t>(Name[First]) <= 32) ++First;
  while (Last > First && static_cast<uint8_t>(Name[Last - 1]) <= 32) --Last;
  // Blanks inside the name stay; a name of nothing but blanks comes out empty.
  return Name.substr(First, Last - First);
}

// Pending keeps its old contents, which HavePending hides. The Shift flags that Key compares with
// are not touched.
void TEventTranslator::Reset() {
  HavePending = false;
  CharOfKey.fill(0);
  DropInProgress = false;
  DropTaken = false;
}

void TEventTranslator::EmitPending(const TEventSink& Sink) {
  if (!HavePending) return;
  // Cleared, and the event copied, before the call, so a handler that feeds the translator again
  // neither sends this press twice nor changes it midway.
  HavePending = false;
  const TKeyEvent Event = Pending;
  if (Sink.Handlers && Sink.Handlers->Key) Sink.Handlers->Key(Event);
}

void TEventTranslator::Flush(const TEventSink& Sink) { EmitPending(Sink); }

// Feed has already sent any waiting press, so storing a new one here overwrites nothing unsent.
void TEventTranslator::Key(const SDL_KeyboardEvent& E, const TEventSink& Sink) {
  const bool Down = E.type == SDL_KEYDOWN;
  const SDL_Scancode S = E.keysym.scancode;
  TKeyEvent Event;
  Event.Modifiers = ModifierBits(E.keysym.mod);
  // Needs the modifiers set just before, as Num Lock decides what a keypad key means.
  Event.KeyCode = KeypadKeyCode(KeyCodeOf(S, E.keysym.sym), Event.Modifiers);
  Event.ScanCode = S;
  Event.Pressed = Down;
  Event.Repeat = E.repeat != 0;
  // Each Shift key reports its own code once per press and release; presses
  // while it is held (auto-repeat) report the plain Shift key, code 0.
  if (S == SDL_SCANCODE_LSHIFT || S == SDL_SCANCODE_RSHIFT) {
    bool& Flag = S == SDL_SCANCODE_LSHIFT ? LeftShiftDown : RightShiftDown;
    // The first press flips the flag and keeps its code; a repeat finds it already set and gets 0.
    // The release flips it back and keeps its code again.
    if (Down != Flag) {
      Flag = Down;
    } else {
      Event.KeyCode = 0;
    }
  }
  const bool InTable = S >= 0 && S < SDL_NUM_SCANCODES;
  if (Down) {
    // Keys that type control characters; the rest wait for their text.
    int32_t Char = 0;
    switch (Event.KeyCode) {
    case KeyBackspace: case KeyTab: case KeyEnter: case KeyEscape:
      Char = Event.KeyCode;
      break;
    case KeyKeypadEnter:
      Char = KeyEnter;
      break;
    default:
      // Ctrl+C gives 'c' - 'a' + 1 = 3, by the layout's letter. With Alt held too, the character
      // is left to the text event.
      if ((Event.Modifiers & ModCtrl) &&
          !(Event.Modifiers & (ModLeftAlt | ModRightAlt)) && Event.KeyCode >= 'a' && Event.KeyCode <= 'z')
        Char = Event.KeyCode - 'a' + 1;
    }
    Event.Char = Char;
    // Kept for the release; a text event that follows overwrites it.
    if (InTable) CharOfKey[S] = static_cast<uint8_t>(Char);
    Pending = Event;
    HavePending = true;
    return;
  }
  if (InTable) {
    Event.Char = CharOfKey[S];
    // Cleared so that a release without a new press does not repeat the character.
    CharOfKey[S] = 0;
  }
  Event.KeyCode += KeyReleased; // also for keys without a code: a release never matches a press
  if (Sink.Handlers && Sink.Handlers->Key) Sink.Handlers->Key(Event);
}

void TEventTranslator::Feed(const SDL_Event& E, const TEventSink& Sink) {
  // Text typed by the waiting press joins it; any other event sends it first.
  if (E.type == SDL_TEXTINPUT) {
    // Text with no press waiting, such as a second text event for the same key, is dropped.
    if (HavePending) {
      Pending.Char = TypedChar(E.text.text);
      const SDL_Scancode S = static_cast<SDL_Scancode>(Pending.ScanCode);
      if (S >= 0 && S < SDL_NUM_SCANCODES) CharOfKey[S] = static_cast<uint8_t>(Pending.Char);
      EmitPending(Sink);
    }
    return;
  }
  // Keeps the order of arrival: a press goes out before its own release or a later click.
  EmitPending(Sink);
  const TWindowHandlers* H = Sink.Handlers;
  auto Button = [&](int32_t Code) {
    if (H && H->MouseButton) H->MouseButton(Code);
  };
  switch (E.type) {
  case SDL_KEYDOWN:
  case SDL_KEYUP:
    Key(E.key, Sink);
    break;
  case SDL_MOUSEMOTION:
    if (H && H->MouseMoved) H->MouseMoved(E.motion.x, E.motion.y);
    break;
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP: {
    // SDL numbers the left, middle and right buttons 1, 2, 3 as we do.
    const int32_t Code = E.button.button;
    if (!IsMousePress(Code)) break;
    // The position goes first, so the button handler can rely on where the click happened.
    if (H && H->MouseMoved) H->MouseMoved(E.button.x, E.button.y);
    if (E.type == SDL_MOUSEBUTTONDOWN) {
      if (Sink.Activate) Sink.Activate();
      Button(Code);
    } else {
      // A release is the negated code, -1 for the left button, followed by MouseNone.
      Button(-Code);
      Button(MouseNone);
    }
    break;
  }
  case SDL_MOUSEWHEEL: {
    int32_t Y = E.wheel.y;
    if (E.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) Y = -Y;
    if (Y == 0) break; // a sideways wheel
    // Only the direction counts: a Y of -3 sends one MouseWheelDown.
    Button(Y < 0 ? MouseWheelDown : MouseWheelUp);
    Button(MouseNone);
    break;
  }
  case SDL_DROPBEGIN:
    DropInProgress = true;
    DropTaken = false;
    break;
  case SDL_DROPCOMPLETE:
    DropInProgress = false;
    DropTaken = false;
    break;
  case SDL_DROPFILE: {
    // Of several files dropped between begin and complete only the first goes out. Without a begin
    // event DropTaken stays false and each file passes.
    if (E.drop.file == nullptr || (DropInProgress && DropTaken)) break;
    DropTaken = DropInProgress;
    std::string Name(E.drop.file);
    // The length is cut before trimming, so blanks at the cut go too.
    if (Name.size() > 25501) Name.resize(25501);
    Name = TrimFileName(Name);
    if (H && H->FileRequest) H->FileRequest(frsDropped, Name, Name);
    break;
  }
  case SDL_QUIT:
    if (H && H->Quit) H->Quit();
    break;
  case SDL_WINDOWEVENT:
    switch (E.window.event) {
    case SDL_WINDOWEVENT_CLOSE:
      if (H && H->CloseRequest) H->CloseRequest();
      break;
    // SDL sends this for size changes made by the program as well as by the user.
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      if (Sink.SizeChanged) Sink.SizeChanged(E.window.data1, E.window.data2);
      break;
    case SDL_WINDOWEVENT_MOVED:
      if (Sink.Moved) Sink.Moved(E.window.data1, E.window.data2);
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      if (H && H->Exposed) H->Exposed();
      break;
    default:
      break;
    }
    break;
  default:
    break;
  }
}

} // namespace UnitWin32Core
