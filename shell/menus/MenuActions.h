// What the menu items do: page switches, the playback commands and the file commands,
// shared by the old-style menus and the top menu's submenus. Each routine does nothing
// for an index outside its menu's items and returns whether it did something.
#pragma once
#include <cstdint>

#include "shell/pages/Pages.h"

class TEngineTrack;

namespace MenuActions {

// The page shown without its Activate, redraw.
void SwitchPage(Pages::TPageNumber Page);
// The page shown with its Activate, redraw.
void ShowPage(Pages::TPageNumber Page);
// The order list from a menu: on that page already its drum view toggles, otherwise it
// is switched off; then the order list.
void ShowOrderList();
// Starts the song from its start under the engine lock (without the MIDI reset of the
// play keys).
void StartSong();
// Song from its first order position, as StartSong starts the program's
// song; the caller holds the engine lock.
void StartSongFromTheTop(TEngineTrack& Song);

// 0 Load, 1 New, 2 Save Current, 3 Save As, 4 Fullscreen, 5 Quit.
constexpr int32_t FileItemCount = 6;
bool FileAction(int32_t Index);

// The playback commands, numbered as in the old-style Playback menu: 0 Show Infopage,
// 1 Play Song, 2 Play Pattern, 3 Play from Order, 4 Play from Mark/Cursor, 5 Stop,
// 6 Reinit Soundcard, 7 Driver Screen, 8 Calculate Length.
constexpr int32_t PlaybackItemCount = 9;
bool PlaybackAction(int32_t Index);

// Save Current (Ctrl+S): with a current file name that the song may be saved to again,
// a save to that name next frame; otherwise the save page.
void SaveCurrent();

} // namespace MenuActions
