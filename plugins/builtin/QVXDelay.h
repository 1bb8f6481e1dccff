// The built-in effect "Delay": a feedback echo whose time is counted in rows and ticks of a tempo, and the delay lines it shares with "Stereo Delay".
#pragma once
#include <cstdint>
#include <vector>

#include "plugins/QVX.h"
#include "plugins/builtin/QVXPlugin.h"

namespace QVXDelay {

// A new, independent "Delay" instance; nil when memory runs out.
TQVXInstance* CreateInstance();

// The delay in samples for a tempo (Tempo 0 takes the host's tempo and fraction),
// Speed ticks per row and RowsPerBeat rows per beat, at most the line length
// 4·Rate. -1 when there is no tempo at all: the input then passes through.
int32_t DelayLength(int32_t Tempo, int32_t HostTempo, int32_t HostFraction, int32_t Speed, int32_t RowsPerBeat,
                    int32_t Rows, int32_t Ticks, int32_t Rate);

// One delay line of 4·rate samples per channel with its write position.
class TDelayLines {
public:
  explicit TDelayLines(const QVXPlugin::TPluginInfo& Owner) : Info(Owner) {}
  // A new rate: every line is replaced by a zeroed one of the new length; the
  // write positions stay.
  void SetRate(int32_t Rate);
  // A new channel count: every line is replaced, positions start at 0.
  void SetChannels(int32_t Count);
  // Zeroes every line and every write position.
  void Clear();
  // The line length L; 0 while there are no lines (no rate yet, or memory ran out).
  int32_t Length() const { return Ready ? LineLength : 0; }
  int32_t Channels() const { return static_cast<int32_t>(Lines.size()); }
  // One channel's block: echo t = line[p - d]·FeedBack, line[p] = x + t, output x·Dry + t·Wet.
  void Run(int32_t Channel, const float* In, float* Out, int32_t Frames, int32_t Delay, float FeedBack, float Wet,
           float Dry);

private:
  void Allocate(bool KeepPositions);
  struct TLine {
    QVXPlugin::TFloatBuffer Samples;
    int32_t Position = 0;
  };
  const QVXPlugin::TPluginInfo& Info;
  std::vector<TLine> Lines;
  int32_t Rate = 0;
  int32_t LineLength = 0;
  bool Ready = false;
};

// What "Delay" and "Stereo Delay" share towards the host: the lines, the host's
// tempo and the sample rate.
class TDelayPlugin : public QVXPlugin::TPlugin {
public:
  TDelayPlugin(const QVXPlugin::TPluginInfo& PluginInfo, void* ParameterBlock,
               const QVXPlugin::TParameterSpec* ParameterTable)
      : TPlugin(PluginInfo, ParameterBlock, ParameterTable), Lines(PluginInfo) {}

  void Reset() override { Lines.Clear(); }
  void SetTempo(int32_t Tempo, int32_t Fraction) override {
    HostTempo = Tempo;
    HostFraction = Fraction;
  }
  void SetSampleRate(int32_t Rate) override {
    SampleRate = Rate;
    Lines.SetRate(Rate);
  }
  void SetBufferSize(int32_t, int32_t Channels) override { Lines.SetChannels(Channels); }

protected:
  // DelayLength at the host's tempo and the current rate.
  int32_t Length(int32_t Tempo, int32_t Speed, int32_t RowsPerBeat, int32_t Rows, int32_t Ticks) const {
    return DelayLength(Tempo, HostTempo, HostFraction, Speed, RowsPerBeat, Rows, Ticks, SampleRate);
  }

  TDelayLines Lines;

private:
  int32_t HostTempo = 0;
  int32_t HostFraction = 0;
  int32_t SampleRate = 0;
};

} // namespace QVXDelay
