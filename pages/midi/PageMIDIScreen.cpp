// The MIDI screen: the embed toggle written into the song under the engine lock, and the
// way on to the macro editor.
#include "pages/midi/PageMIDIScreen.h"

#include "shell/Globals.h"
#include "shell/controls/CustomControls.h"
#include "shell/screen/ScreenState.h"
#include "song/EngineTrack.h"

namespace PageMIDIScreen {

std::unique_ptr<TCustomControlList> ControlList;
TCustomToggle* EmbedToggle = nullptr;
TCustomButton* ConfigureButton = nullptr;

namespace {
const char* const Title = "MIDI Screen (Shift-F1)";
} // namespace

void CreateControls() {
  ControlList = std::make_unique<TCustomControlList>();
  TCustomControlList* L = ControlList.get();
  CustomControls::CreateBox(L, 24, 30, 28, 3, 17, 0);
  CustomControls::CreateText(L, 9, 31, 0, "Embed MIDI data", 0, 2);
  EmbedToggle = new TCustomToggle(L);
  EmbedToggle->X = 25;
  EmbedToggle->Y = 31;
  EmbedToggle->Width = 17;
  EmbedToggle->Height = 1;
  EmbedToggle->OnChange = OnControlChange;
  ConfigureButton = CustomControls::CreateButton(L, 2, 34, 30, 2, "MIDI Output Configuration", OnControlChange, 3);
  ControlList->Focused = EmbedToggle;
}

void DestroyControls() {
  EmbedToggle = nullptr;
  ConfigureButton = nullptr;
  ControlList.reset();
}

void Draw() {
  Globals::CurrentPageInfo.Title = Title;
  Globals::LastDrawnPage = Globals::Page;
  if (ControlList) ControlList->Draw();
}

bool HandleKey(const UnitWin32Core::TKeyEvent& Event) { return ControlList && ControlList->HandleKey(Event); }

void HandleMouse(int32_t X, int32_t Y, int32_t Code) {
  if (ControlList) ControlList->HandleMouse(X, Y, Code);
}

void Refresh() {
  if (!ControlList || Globals::Track == nullptr) return;
  EmbedToggle->Checked = Globals::Track->EmbeddedMIDIConfiguration;
  Globals::Redraw = true;
}

void OnControlChange(TCustomControl* Sender) {
  if (Sender == EmbedToggle && Globals::Track != nullptr) {
    Globals::LockSound();
    Globals::Track->EmbeddedMIDIConfiguration = EmbedToggle->Checked;
    Globals::Track->Modified = true;
    Globals::UnlockSound();
  } else if (Sender == ConfigureButton) {
    ConfigureButton->Pressed = false;
    Globals::Page = Pages::pgMIDIOutputConfiguration;
  }
  Globals::Redraw = true;
}

const Pages::TPageRecord Record = {.Number = Pages::pgMIDIScreen,
                                   .Title = Title,
                                   .CreateControls = CreateControls,
                                   .DestroyControls = DestroyControls,
                                   .Draw = Draw,
                                   .HandleKey = HandleKey,
                                   .HandleMouse = HandleMouse,
                                   .SongChanged = Refresh,
                                   .Refresh = Refresh};

} // namespace PageMIDIScreen
