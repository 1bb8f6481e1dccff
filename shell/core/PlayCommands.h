// The shared play commands behind F5 to F8, the Playback menus and the pattern editor:
// each turns the edit position (Globals::CurrentPattern, CurrentRow, CurrentOrder) into
// a start position of the player.
#pragma once

namespace Globals {

// The resampler's tables of the current settings, built now when missing (waiting for a
// build in progress), so that a start is never silent. Call it before the engine lock;
// the commands below but PlaySong do so themselves.
void PrepareToPlay();
// Plays the song from its start. The caller holds the engine lock (and calls
// PrepareToPlay before taking it).
void PlaySong();
// The current pattern from row 0, repeating. Takes the engine lock itself, as do the
// commands below.
void PlayPattern();
// The song from the current order on.
void PlayFromOrder();
// The current pattern from the cursor row, repeating (from row 0 of the current order
// on the order-list page).
void PlayPatternFromCursor();
// The song from the cursor row; a pattern that stands in no order position loops.
void PlayFromCursor();

} // namespace Globals
