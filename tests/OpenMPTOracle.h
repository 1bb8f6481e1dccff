// An independent reader for module tests: what libopenmpt sees in a module file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace OpenMPTOracle {

struct TCell {
  uint8_t Note = 0;        // libopenmpt's numbering: 0 empty, 1..120 C-0..B-9, 253+ special
  uint8_t Instrument = 0;
  uint8_t VolumeEffect = 0;
  uint8_t Volume = 0;
  uint8_t Effect = 0;
  uint8_t Parameter = 0;
};

struct TPattern {
  int32_t Rows = 0;
  std::vector<TCell> Cells; // Rows x Channels, row-major
};

struct TModule {
  std::string Title;
  std::string Type;        // libopenmpt's short type name ("mod", "s3m", ...)
  int32_t Channels = 0;
  int32_t Samples = 0;
  int32_t Instruments = 0;
  std::vector<int32_t> Orders;   // pattern index per order, including skip/stop markers
  std::vector<TPattern> Patterns;
  std::vector<std::string> PatternNames;    // per pattern
  std::vector<std::string> ChannelNames;    // per channel
  std::vector<std::string> SampleNames;     // per sample, slot 1 first
  std::vector<std::string> InstrumentNames; // per instrument, slot 1 first
  std::string Message;                      // the song message ("message_raw")
  int32_t Speed = 0, Tempo = 0;             // at the song's start, before it plays
};

// True when libopenmpt is built in. When it is not, the current test is marked
// skipped with the reason, or failed under CI (TestSupport::HaveOracle): a
// caller leaves out its checks against libopenmpt and still says so. Read and
// RenderNote do the same when called without libopenmpt.
bool Available(TestSupport::TCallSite Where = TestSupport::TCallSite::Current());

// True when the bytes load; Error holds libopenmpt's message otherwise.
bool Read(const std::string& FileBytes, TModule& Out, std::string* Error = nullptr);

// Plays one note through libopenmpt's interactive interface and renders
// Frames stereo frames at Rate without interpolation, volume ramping or stereo
// narrowing, with the module's patterns left silent (repeat forever from an
// order list the caller has made harmless, e.g. by clearing pattern data).
// Instrument is 0-based (the sample in sample mode). Note uses libopenmpt's
// numbering (61 = C-5). False when libopenmpt is absent or refuses.
bool RenderNote(const std::string& FileBytes, int32_t Instrument, int32_t Note, int32_t Rate, size_t Frames,
                std::vector<float>& Left, std::vector<float>& Right);

// Renders the start of a whole module as libopenmpt plays it with its default
// settings: up to Frames stereo frames at Rate, fewer when the song ends first.
// False when libopenmpt is absent or refuses the bytes (Error says why).
bool RenderModule(const std::string& FileBytes, int32_t Rate, size_t Frames, std::vector<float>& Left,
                  std::vector<float>& Right, std::string* Error = nullptr);

// Renders one play of the whole module (no repeat) as libopenmpt plays it with
// FilterLength as its interpolation filter (1 nearest, 2 linear, 4 cubic, 8
// sinc), the Amiga resampler off (MOD songs too go through that filter) and
// its other settings at their defaults: up to Frames stereo frames
// at Rate, fewer when the song ends first. False when libopenmpt is absent or
// refuses the bytes (Error says why).
bool RenderSongOnce(const std::string& FileBytes, int32_t Rate, size_t Frames, int32_t FilterLength,
                    std::vector<float>& Left, std::vector<float>& Right, std::string* Error = nullptr);

// The song's length in seconds as libopenmpt plays it (its first subsong);
// negative when libopenmpt is absent or refuses the bytes (Error says why).
double Duration(const std::string& FileBytes, std::string* Error = nullptr);

} // namespace OpenMPTOracle
