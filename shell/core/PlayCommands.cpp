// The play commands: the edit position becomes the player's start position.
#include "shell/core/PlayCommands.h"

#include <cstdint>

#include "playback/EngineTrackMixer.h"
#include "playback/output/EngineSound.h"
#include "shell/Globals.h"
#include "shell/core/SongEdit.h"
#include "shell/pages/Pages.h"
#include "song/EngineTrack.h"

namespace Globals {

namespace {

// Under the engine lock: all MIDI notes off, the player stopped and back at its start
// state; the current order -1 makes the first row played start a new order position.
void ResetForPlay(TEngineTrack& Track) {
  if (Sound != nullptr) Sound->ResetMIDIOutput();
  Track.Stop();
  // A song just loaded has no render copies of its samples yet.
  Track.PrepareRenderCopies();
  Track.ResetToStart();
  Track.CurrentOrder = -1;
}

// The order position of the current pattern: the current order when it holds the
// pattern, else its first position, else -1.
int32_t FindPatternOrder(const TEngineTrack& Track) {
  const int32_t Current = CurrentOrder & 255;
  if (Track.Order->Get(Current) == CurrentPattern) return Current;
  for (int32_t I = 0; I <= 255; ++I)
    if (Track.Order->Get(I) == CurrentPattern) return I;
  return -1;
}

} // namespace

void PrepareToPlay() {
  if (TrackMixer != nullptr) TrackMixer->PrepareResampler(true);
}

void PlaySong() {
  TEngineTrack& Song = *Track;
  ResetForPlay(Song);
  Song.NextRow = 0;
  Song.NextOrder = 0;
  Song.PatternMode = false;
  Song.Playing = true;
}

namespace {

void PlayPatternFromStart(bool Repeat) {
  PrepareToPlay();
  SongEdit::TEngineLock Locked;
  TEngineTrack& Song = *Track;
  ResetForPlay(Song);
  Song.CurrentPattern = CurrentPattern;
  Song.NextRow = 0;
  Song.NextOrder = CurrentOrder;
  Song.Playing = true;
  Song.PatternMode = Repeat;
}

} // namespace

void PlayPattern() { PlayPatternFromStart(true); }

void PlayFromOrder() { PlayPatternFromStart(false); }

namespace {

// From the cursor row of the current pattern, at its order position; Repeat: the pattern
// loops. A pattern that stands in no order position always loops, at the current order.
void PlayAtCursor(bool Repeat) {
  if (Page == Pages::pgOrderList) {
    PlayPatternFromStart(Repeat);
    return;
  }
  const int32_t Found = FindPatternOrder(*Track);
  PrepareToPlay();
  SongEdit::TEngineLock Locked;
  TEngineTrack& Song = *Track;
  ResetForPlay(Song);
  Song.CurrentPattern = CurrentPattern;
  Song.NextRow = CurrentRow;
  Song.NextOrder = Found >= 0 ? Found : CurrentOrder;
  Song.PatternMode = Repeat || Found < 0;
  Song.Playing = true;
}

} // namespace

void PlayPatternFromCursor() { PlayAtCursor(true); }

void PlayFromCursor() { PlayAtCursor(false); }

} // namespace Globals
