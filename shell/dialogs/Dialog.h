// The modal dialogs: a stack of at most eight boxes drawn over everything, which take
// every key and mouse event while open and answer through callbacks. Opening returns
// at once; the answer comes in a later frame, when the user closes the box. Six kinds:
// message, OK/Cancel, Yes/No, text input, progress (no buttons, closed only by its
// owner) and custom (an empty box the caller fills with controls).
#pragma once
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>

namespace UnitWin32Core {
struct TKeyEvent;
}
class TCustomControl;
class TCustomControlList;
class TQuvaStream;
class TEngineTrack;
enum class TLoadResult : uint8_t;
class TCustomButton;
class TCustomStatic;
class TCustomEdit;
using TCustomBox = TCustomStatic;
using TCustomDialogBox = TCustomStatic;

// A set of 8-bit characters (the characters a text field accepts; empty: all).
using TCharSet = std::bitset<256>;

namespace Dialog {

// The kinds (TDialogEntry::Kind).
constexpr int32_t dkMessage = 24;
constexpr int32_t dkOKCancel = 40;
constexpr int32_t dkYesNo = 72;
constexpr int32_t dkInput = 136;
constexpr int32_t dkProgress = 264;
constexpr int32_t dkCustom = 520;

constexpr int32_t MaxDialogs = 8;

// The handle of an opened dialog, for its owner to find it by; 0 names none.
using TDialogId = uint32_t;

// True for OK and Yes, false for Cancel, No and Escape (a message answers true to Escape).
using TResultCallback = void (*)(bool Result);
// An input dialog's text.
using TTextCallback = void (*)(const std::string& Text);

// What a custom dialog keeps while it is open: the controls it reads its answer
// from, its values. The dialog's entry owns it and frees it together with the
// controls, so nothing of the dialog outlives its box; callers derive their own.
class TDialogState {
public:
  TDialogState() = default;
  virtual ~TDialogState();
  TDialogState(const TDialogState&) = delete;
  TDialogState& operator=(const TDialogState&) = delete;
};

// One open dialog. A closed entry is all empty. The controls belong to ControlList; the
// other control fields only name them (none where the kind has no such control).
struct TDialogEntry {
  int32_t Kind = 0;
  TDialogId Id = 0;
  int32_t X = 0, Y = 0;
  int32_t Width = 0, Height = 0;
  std::unique_ptr<TCustomControlList> ControlList;
  TCustomDialogBox* Box = nullptr;
  TCustomButton* YesButton = nullptr;
  TCustomButton* NoButton = nullptr;
  TCustomButton* OKButton = nullptr;
  TCustomBox* FieldFrame = nullptr;
  TCustomEdit* Edit = nullptr;
  TCustomButton* CancelButton = nullptr;
  TResultCallback ResultCallback = nullptr;
  TTextCallback TextCallback = nullptr;
  std::unique_ptr<TDialogState> State; // a custom dialog's own state, or none

  TDialogEntry();
  ~TDialogEntry();
  TDialogEntry(const TDialogEntry&) = delete;
  TDialogEntry& operator=(const TDialogEntry&) = delete;
  // Takes over another entry's dialog (when a box below it closes).
  TDialogEntry& operator=(TDialogEntry&& Other) noexcept = default;
  // Frees the controls and empties every field.
  void Reset();
};

// Entry Count - 1 is the top one, which gets the input.
extern TDialogEntry Stack[MaxDialogs];
extern int32_t Count;

// --- Openers. Each does nothing when 8 dialogs are open (its callback is then never
// called); each first closes the old-style menus, the top menu's submenu and the popup
// menus, and asks for a redraw.
void ShowMessage(const std::string& Text, TResultCallback Callback = nullptr);
void AskOKCancel(const std::string& Text, TResultCallback Callback);
void AskYesNo(const std::string& Text, TResultCallback Callback);
// OK with an empty field calls nothing; Enter in the field calls TextCallback even with
// an empty text; Escape calls ResultCallback (false).
void InputValue(const std::string& Prompt, const std::string& InitialText, int32_t FieldWidth,
                const TCharSet& AllowedChars, TTextCallback TextCallback, TResultCallback ResultCallback);
// A box without buttons that Escape does not close; its owner closes it with Close and
// the handle returned (0 when the box could not be opened).
TDialogId ShowProgress(const std::string& Text, TResultCallback Callback = nullptr);
// An empty framed box at the given cells for the caller to fill; nullptr when 8 are open.
// The entry takes State, the caller's record of the dialog, and frees it when the box
// closes (also when it is not opened).
TCustomControlList* Open(int32_t X, int32_t Y, int32_t Width, int32_t Height, const std::string& Caption,
                         TResultCallback Callback, std::unique_ptr<TDialogState> State = nullptr);
// The state of the top dialog when it is a T; nullptr otherwise.
template <class T>
T* TopState();
// The state of the topmost open dialog whose state is a T; nullptr when none is.
template <class T>
T* OpenState();

// Closes the top dialog without calling any callback (nothing when none is open).
void CloseTop();
// Whether dialog Id is open; whether it is the top one.
bool IsOpen(TDialogId Id);
bool IsTop(TDialogId Id);
// Closes dialog Id wherever it lies in the stack, without calling its callback; the
// dialogs above it move down, the top one keeping the input. Nothing when it is not open.
void Close(TDialogId Id);
// Input for the top dialog.
void HandleKey(const UnitWin32Core::TKeyEvent& Event);
void HandleMouse(int32_t X, int32_t Y, int32_t Code);
// Draws every open dialog, the bottom one first.
void DrawAll();
// Centres a dialog and its controls on the logical screen.
void Center(TDialogEntry& Entry);
// The click callback of the openers' buttons and the Enter callback of the input field.
void ButtonClicked(TCustomControl* Sender);
void EditConfirmed(TCustomControl* Sender);

// Start-up: the stack empty. Shut-down: whatever is still open is freed.
void Init();
void Done();

// --- Ready-made dialogs.
// Makes room if needed (closing the top dialogs without their callbacks) and asks
// "Exit Ombrivaster?".
void ConfirmExit();
// On true ends the program, with the closing animation when start/end effects are on.
void ExitConfirmed(bool Result);
void ShowSoundcardReinitialized();
void ShowSamplesReloaded();
// The song's length as h:mm:ss.
void ShowSongLength();
// '"' + the name without its folder + '" is an invalid or corrupt module file!'
void ShowInvalidModule(const std::string& FileName);
// 'Not enough memory to load "' + Name + '"!': what a load that failed for want of
// memory says, whatever it loaded. NotEnoughMemoryText takes the name as it stands,
// ShowNotEnoughMemory a file name, shown without its folder.
std::string NotEnoughMemoryText(const std::string& Name);
void ShowNotEnoughMemory(const std::string& FileName);
// The song archive of the XML form, which the program writes for exchange only:
// '"' + the name without its folder + '": this form is written for exchange and cannot be opened!'
void ShowExchangeFormOnly(const std::string& FileName);
// A file that opened as no song: ShowExchangeFormOnly when it is the song archive of the
// XML form (told by its content: Content, or the file read-only when that is null),
// else ShowInvalidModule.
void ShowNotOpened(const std::string& FileName, TQuvaStream* Content = nullptr);

// '"' + the name without its folder + '" holds a sample too long to load (2047 MB at
// most)!': what a load that failed with TLoadResult::SampleTooLarge (or an
// instrument file's load with TEngineInstrument::TooLarge) says.
std::string TooLargeForASampleText(const std::string& FileName);
void ShowTooLargeForASample(const std::string& FileName);
// '"' + the name without its folder + '" was loaded without ' + what the song's last
// load left out (TEngineTrack::LeftOut, joined with commas and "and") + '.': what a
// load that kept only part of its file says once the song is loaded. An empty text,
// and no message, when the load left nothing out.
std::string LeftOutText(const std::string& FileName, const TEngineTrack& Track);
void ShowLeftOut(const std::string& FileName, const TEngineTrack& Track);
// What a load of FileName into Track says of its Result: the memory, a sample too long
// to load, a file that opened as no song (ShowNotOpened, with Content as there), or,
// for a song that loaded, what it left out.
void ShowLoadOutcome(const std::string& FileName, TLoadResult Result, const TEngineTrack& Track,
                     TQuvaStream* Content);

// The song length text: 3725 seconds -> "1:02:05".
std::string FormatSongLength(int64_t Seconds);

template <class T>
T* TopState() {
  return Count >= 1 && Count <= MaxDialogs ? dynamic_cast<T*>(Stack[Count - 1].State.get()) : nullptr;
}

template <class T>
T* OpenState() {
  for (int32_t I = (Count < MaxDialogs ? Count : MaxDialogs) - 1; I >= 0; I--)
    if (T* State = dynamic_cast<T*>(Stack[I].State.get())) return State;
  return nullptr;
}

} // namespace Dialog
