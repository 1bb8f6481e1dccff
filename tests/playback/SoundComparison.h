// Whether two renders of a song sound the same: our track mixer's render of a loaded song, and a block-wise comparison of its level, silence and pitch with another player's render.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "song/EngineTrack.h"

namespace SoundComparison {

struct TRender {
  std::vector<float> Left, Right;
};

// Renders one play of Song from its start (no loops) through a one-thread
// track mixer at 44100 Hz stereo, float output before clipping, with
// resampling Mode: up to MaxFrames frames, fewer when the song ends first
// (cut at the block in which it ended, 1024 frames). Modes 0 and 1 (nearest,
// linear) need no tables; the others play silence unless EngineResampling's
// tables were made first.
TRender RenderOurs(TEngineTrack& Song, int32_t Mode, size_t MaxFrames);

// What the comparison reads of a render: per channel, each whole block of
// BlockFrames frames as its RMS level in dBFS and its pitch, as upward zero
// crossings per frame counted with a hysteresis of a tenth of the block's RMS
// (the count less one over the frames from the first to the last, so whole
// periods; 0, unknown, below three crossings). Roughly the pitch of the
// block's strongest partial.
struct TBlock {
  double Db = -200.0;
  double Crossings = 0.0;
};
struct TFeatures {
  std::vector<TBlock> Channels[2];
  double Seconds = 0.0;
};

// The settings of the comparison (see Compare).
struct TSettings {
  int32_t BlockFrames = 882; // 20 ms at 44100 Hz
  double LoudDb = -50.0;
  double QuietDb = -65.0;
  double LevelToleranceDb = 1.5;
  double PitchTolerance = 0.25; // octaves: three semitones
  double AllowedShare = 0.05;
  int32_t AllowedBlocks = 4; // two blocks of each channel: a note cut a few milliseconds apart
  double LengthToleranceSeconds = 0.25;
};

TFeatures Analyse(const TRender& Render, int32_t Rate, const TSettings& Settings = {});

// The gain of ours over theirs: the median of the level differences (dB)
// over the blocks loud in both; 0 when there are none.
double MedianGain(const TFeatures& Ours, const TFeatures& Theirs, const TSettings& Settings = {});

struct TVerdict {
  bool Same = false;
  double GainDb = 0.0;        // this song's MedianGain
  int32_t Counted = 0;        // channel blocks counted (loud on either side)
  int32_t Disagreeing = 0;    // of those, the ones that disagree:
  int32_t SilenceMisses = 0;  //   loud on one side, quiet on the other,
  int32_t OursOnly = 0;       //     of which loud in ours
  int32_t LevelMisses = 0;    //   both loud, level off
  int32_t PitchMisses = 0;    //   both loud, level right, pitch off
  double FirstMissSeconds = -1.0;
  double OursSeconds = 0.0, TheirsSeconds = 0.0;
  // One line: the figures above.
  std::string Describe() const;
};

// Whether ours sounds as theirs, with PlayerGainDb as the players' gain
// between each other (a mixing convention, the same for every song of a
// format), taken out of our levels. Over the blocks both renders have:
// - a block is loud at LoudDb or above, quiet below QuietDb, or between;
// - a block of ours agrees with one of theirs when neither is loud, or when
//   neither is quiet, their levels lie within LevelToleranceDb and, both loud,
//   their pitches within PitchTolerance octaves (where both are known); it
//   agrees when one of theirs at most one block away agrees (a timing offset
//   of a fraction of a row);
// - blocks quiet on both sides do not count; the song sounds the same when
//   at most AllowedShare of the counted blocks, or AllowedBlocks, disagree and the two renders'
//   lengths lie within LengthToleranceSeconds (libopenmpt fades out what still
//   sounds at the song's end over about 0.1 s, which we do not).
TVerdict Compare(const TFeatures& Ours, const TFeatures& Theirs, int32_t Rate, double PlayerGainDb,
                 const TSettings& Settings = {});

} // namespace SoundComparison
