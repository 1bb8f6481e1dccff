// The menu items' actions.
#include "shell/menus/MenuActions.h"

#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/MainCore.h"
#include "shell/core/PlayCommands.h"
#include "shell/core/SongEdit.h"
#include "shell/dialogs/Dialog.h"
#include "shell/pages/Pages.h"
#include "pages/newsong/DialogNewSong.h"
#include "pages/orderlist/PageOrderEditor.h"
#include "song/EngineTrack.h"

namespace MenuActions {

using enum Pages::TPageNumber;

// Carries out what a menu item stands for: a page switch, a playback command or a file command,
// picked by its index. Page changes go through Pages::Show, here without the page's Activate and
// in ShowPage with it, and ask for a redraw. Changes to the song's play state made here run under
// SongEdit::UnderEngineLock, with StartSongFromTheTop as the shared start that expects the lock to
// be held already.
void SwitchPage(Pages::TPageNumber Page) {
  Pages::Show(Page, Pages::WithoutActivate);
  Globals::Redraw = true;
}

void ShowPage(Pages::TPageNumber Page) {
  Pages::Show(Page);
  Globals::Redraw = true;
}

void ShowOrderList() {
  // Worked out before the switch, which overwrites Globals::Page. Coming from another page gives
  // false; choosing it again there gives true, then false.
  PageOrderEditor::DrumView = Globals::Page == pgOrderList ? !PageOrderEditor::DrumView : false;
  SwitchPage(pgOrderList);
}

void StartSongFromTheTop(TEngineTrack& Song) {
  Song.Stop();
  // A song just loaded has no render copies of its samples yet.
  Song.PrepareRenderCopies();
  Song.ResetToStart();
  // Set after ResetToStart so that these values stand: playing begins at row 0 of order position
  // 0.
  Song.CurrentOrder = -1;
  Song.NextRow = 0;
  Song.NextOrder = 0;
  Song.PatternMode = false;
  Song.Playing = true;
}

void StartSong() {
  if (Globals::Track == nullptr) return;
  Globals::PrepareToPlay();
  SongEdit::UnderEngineLock([] { StartSongFromTheTop(*Globals::Track); });
}

void SaveCurrent() {
  // The trimmed name only decides whether there is one; a name of spaces leads to the save page,
  // and the untrimmed name is the one saved to.
  const std::string Name = Globals::Trim(Globals::FileName);
  if (!Name.empty() && Globals::Track != nullptr && Globals::Track->SaveInPlace) {
    Globals::SaveFileName = Globals::FileName;
    Globals::SavePending = !Globals::SaveFileName.empty();
    Globals::Redraw = true;
  } else {
    ShowPage(pgSaveModule);
  }
}

bool FileAction(int32_t Index) {
  switch (Index) {
  case 0:
    ShowPage(pgLoadModule);
    return true;
  case 1:
    DialogNewSong::Show();
    return true;
  case 2:
    SaveCurrent();
    return true;
  case 3:
    ShowPage(pgSaveModule);
    return true;
  case 4:
    Globals::ToggleFullscreen();
    Globals::Redraw = true;
    return true;
  case 5:
    Dialog::ConfirmExit();
    return true;
  default:
    return false;
  }
}

bool PlaybackAction(int32_t Index) {
  switch (Index) {
  case 0: {
    SwitchPage(pgInfo);
    if (Globals::Track == nullptr) return true;
    if (!Globals::Track->Playing) Globals::PrepareToPlay();
    SongEdit::UnderEngineLock([] {
      // Tested again under the lock, because the state may have changed since the first test; a
      // playing song is left alone.
      if (!Globals::Track->Playing) StartSongFromTheTop(*Globals::Track);
    });
    return true;
  }
  case 1:
    StartSong();
    return true;
  case 2:
    Globals::PlayPattern();
    return true;
  case 3:
    Globals::PlayFromOrder();
    return true;
  case 4:
    Globals::PlayFromCursor();
    return true;
  case 5:
    if (Globals::Track != nullptr) {
      SongEdit::UnderEngineLock([] {
        Globals::Track->Stop();
        Globals::Track->Playing = false;
      });
    }
    return true;
  case 6:
    MainCore::ReinitSound(false);
    Dialog::ShowSoundcardReinitialized();
    return true;
  case 7:
    SwitchPage(pgSettings);
    return true;
  case 8:
    Dialog::ShowSongLength();
    return true;
  default:
    return false;
  }
}

} // namespace MenuActions
