// The track mixer: turns the song into blocks of float audio and converts them to the device format.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/EngineFunctions.h"
#include "foundation/EngineThread.h"
#include "playback/EngineChannel.h"
#include "playback/EngineTrackMixerSnapshot.h"

class TEngineTrack;
class TEngineChannel;
class TEngineClickRemoval;
class TEngineMIDIManager;
struct TEngineVoiceMix;
struct TEngineMixerWorkBuffers;
class TEngineTrackMixerInstance;
class TEngineTrackMixerChannelThread;
struct TEngineTrackMixerSnapshot;
struct TEngineTrackMixerBlockInfo;

// One mixer exists for the whole run. The audio output writes the format
// fields (SampleRate, Bits, OutputChannels, FloatOutput, SignedOutput) and then
// calls SetBufferLength; the settings fields are written by the engine start-up.
// Every such change happens under the engine lock, or while no output feeds,
// except ResetPosition (see there).
class TEngineTrackMixer {
public:
  static constexpr int32_t MaxInternalChannels = 16;
  static constexpr int32_t DefaultBufferLength = 8192;
  // A block longer than this is cut to it (16 float buffers of 4 MiB).
  static constexpr int32_t MaxBufferLength = 1 << 20;

  // Track may be nil for a mixer that only converts (tests); the program
  // always gives the song.
  explicit TEngineTrackMixer(TEngineTrack* Track);
  ~TEngineTrackMixer();
  TEngineTrackMixer(const TEngineTrackMixer&) = delete;
  TEngineTrackMixer& operator=(const TEngineTrackMixer&) = delete;

  // Back to the start of a song: no tick in progress, tempo 125, meters 0,
  // ResetGeneration 1 (after the ResetPosition it ends with). TickFraction keeps
  // its value.
  void Reset();
  // Rendered position back to 0 and one more reset generation. The MIDI output
  // thread calls it without the engine lock: the three fields are atomics.
  void ResetPosition();
  // Frames per block, held in 1..MaxBufferLength; then UpdateFormat.
  void SetBufferLength(int32_t Frames);
  // Sizes everything that depends on the block length and the format: the
  // float buffers of every internal channel, VolumeRamp, Quantizer, OutputData,
  // and the song's graph. A float depth above 32 bits (64 or 80) becomes 32-bit
  // float, as does any float output; integer depths above 32 become 32.
  void UpdateFormat();
  int32_t GetBufferBytes() const { return OutputBytes; }
  int32_t GetBufferLength() const { return BufferLength; }

  // Output conversion (EngineTrackMixerOutput.cpp). ClipOutput limits the first
  // Frames samples of every internal channel (from FirstChannel on) to -1..1
  // and turns NaN into 0, so that no NaN reaches an integer conversion (the
  // device writers of other outputs included). ConvertOutput writes Frames
  // device frames of buffers 0 and 1 to Destination, which holds at least
  // Frames x OutputChannels x the sample size in bytes; Frames is cut to what
  // buffers 0 and 1 hold. It clips as ClipOutput does for integer output, and
  // for float output while Clipping is on. A format
  // it does not know (channels other than 1 or 2, integer depths other than 8,
  // 16, 24, 32) writes nothing. The SSE form is used when EngineTypes::CPUSSE
  // is set; it folds mono in single precision where the plain form keeps
  // extended precision to one final rounding.
  void ClipOutput(int32_t Frames, int32_t FirstChannel = 0);
  void ConvertOutput(uint8_t* Destination, int32_t Frames);

  // Bytes of one device sample for the current format: 4 for float output.
  int32_t GetSampleBytes() const;

  // The render loop (EngineTrackMixerRender.cpp). FillBuffer renders one block
  // and converts it into Destination (OutputBytes bytes); RenderBlock only
  // renders it into Buffers. Both always return true. Block is the record of
  // the device buffer being filled, which receives the block's snapshots, or
  // nil (nothing is recorded).
  bool FillBuffer(uint8_t* Destination, TEngineTrackMixerBlockInfo* Block);
  bool RenderBlock(TEngineTrackMixerBlockInfo* Block);
  // Renders Count frames (at most BufferLength) into Buffers: the song ticks
  // at its tick boundaries, due plugin events are set at their frame, and the
  // graph renders every stretch between two such boundaries.
  void Render(int32_t Count, TEngineTrackMixerBlockInfo* Block);
  // One tick of the player, and the length of the next tick in whole frames.
  void ProcessTick();
  // Renders the next segment from frame Position of the block: at most Left
  // frames (the rest of the tick), cut at the block's end (Count) and at the
  // next due plugin event. Cursors hold one write position per internal
  // channel and are advanced. Returns the frames rendered.
  int32_t RenderSegment(int32_t Position, int64_t Left, float** Cursors, int32_t Count);

  // Voice mixing (EngineTrackMixerVoices.cpp).
  // The graph's master-render callback: every voice no channel operator
  // renders, added into Buffers[0] and Buffers[1], shared with the workers
  // when the call holds enough work (PlanWorkParts).
  void MixChannels(float* const* Buffers, TEngineClickRemoval* ClickRemoval, int32_t Frames);
  // The graph's channel-render callback: Channel and the background voices
  // copied from it, with the operator's own routine set.
  void MixChannelTree(TEngineChannel* Channel, float* const* Buffers, int32_t Frames,
                      TEngineClickRemoval* ClickRemoval, TEngineTrackMixerInstance* MixerInstance);
  // Adds one voice to Buffers[0] (left) and Buffers[1] (right) for Frames
  // frames through its resampler, filter and amplifier, folding its position
  // at loops and ending it at the sample's end.
  void MixChannel(TEngineTrackMixerInstance& MixerInstance, TEngineClickRemoval* ClickRemoval,
                  float* const* Buffers, int32_t Frames, TEngineChannel& Voice);
  // MixChannel without the voice count: UnderCap says whether the cap leaves
  // the voice heard; true when the voice counts as mixed.
  bool MixVoice(TEngineTrackMixerInstance& MixerInstance, TEngineClickRemoval* ClickRemoval, float* const* Buffers,
                int32_t Frames, TEngineChannel& Voice, bool UnderCap);
  // The next voice of WorkList, or nil when every voice is taken (a call
  // mixed on the calling thread alone).
  TEngineChannel* NextWorkChannel();
  // Handles the loop or end boundary the voice has reached and returns how
  // many of Wanted frames can be mixed before the next one; 0 when it ended.
  // A reverse loop is entered at its start: a voice moving forward towards
  // it stops there, and one found at or past the end plays backward from the
  // last frame of the loop.
  static int32_t PrepareLoopSegment(TEngineVoiceMix& Voice, int32_t Wanted);
  // True when SoloChannel is set and the voice's channel (a background
  // voice's parent channel) is another one.
  bool IsSoloExcluded(const TEngineChannel& Voice) const;
  // The resampling mode (0..12, numbered as ResamplingMode) Voice is mixed
  // with: an own-format song's sample setting first, else ResamplingMode; the
  // nearest sample for a step of exactly one frame either way; -1 for a
  // ResamplingMode outside 0..12 (the voice is not mixed).
  int32_t ResamplingModeFor(const TEngineChannel& Voice) const;
  // The FastSINC tables of the current settings (ResamplingMode's and, in an
  // own-format song, every sample's own choice): queued for the background
  // builder, or built on the calling thread when Wait is set (waiting for a
  // build another thread runs). A mixing thread never builds or waits: a
  // voice whose table is missing plays through the 8-tap table (silence
  // until that one exists) and the first mixing thread that meets it queues
  // it, once per kind until the next call here. Call it off the audio thread
  // whenever ResamplingMode or a sample's setting changes; an offline render
  // calls it with Wait before its first block.
  void PrepareResampler(bool Wait = false);
  // The workers: Count threads parked on their start events (none below 1).
  void CreateWorkers(int32_t Count);
  void StopWorkers();
  // A rough cost of mixing Voice for Frames frames, in picoseconds of one
  // processor: what decides whether a call is worth sharing.
  int64_t EstimateMixCost(const TEngineChannel& Voice, int32_t Frames) const;
  // The parts the current work list is cut into (see
  // TEngineTrackMixerChannelThread): 1 when the call is not worth waking a
  // worker for, or when the voice cap could silence one of its voices (which
  // one must not depend on timing).
  int32_t PlanWorkParts(int32_t Frames);
  // A shared call: StartWorkers opens the planned parts and wakes Wake
  // workers; MixWorkParts takes and mixes parts, the thread's own (Home) first,
  // until none is left (Cost adds
  // up the estimates of the parts it mixed); the thread that finishes the
  // last part opens the call's runs of frames, in which AddWorkRun adds the
  // parts' sums in part order (any thread, one run at a time; false when none
  // was left to take); FinishWorkers takes runs and waits until all are added.
  // MixShared runs them, with a worker for every part but the caller's.
  void MixShared(int32_t Parts, float* const* Buffers, int32_t Frames, TEngineClickRemoval* ClickRemoval);
  // Part Part's voices into Out, their click tails into Tails.
  void MixPart(TEngineTrackMixerInstance& MixerInstance, int32_t Part, float* const* Out, TEngineClickRemoval* Tails,
               int32_t Frames);
  // Owner's buffers and click tails for a part other than 0, cleared: Out
  // points to the buffers, Tails (when the call has click removal) to the
  // tails.
  void OpenPartSums(TEngineTrackMixerChannelThread& Owner, int32_t Frames, float* const*& Out,
                    TEngineClickRemoval*& Tails);
  void StartWorkers(int32_t Parts, int32_t Wake, float* const* Buffers, int32_t Frames,
                    TEngineClickRemoval* ClickRemoval);
  void MixWorkParts(TEngineTrackMixerInstance& MixerInstance, int32_t Home, int64_t& Cost);
  // Takes a part not yet taken, Home (the thread's own) when it is free; -1
  // when none is left.
  int32_t TakeWorkPart(int32_t Home);
  bool AddWorkRun();
  void FinishWorkers();
  // A worker's side, from a wake-up on: joins every call that wants it (waking
  // its two workers below in the wake-up tree, then taking parts with its own
  // routine set) until no call wanted it for WorkerPollTime.
  void WorkerSession(TEngineTrackMixerChannelThread& Worker);
  // Signals the sleeping ones of the two workers below Parent (-1 for the
  // caller) in the wake-up tree, among the first Wake.
  void WakeWorkers(int32_t Parent, int32_t Wake);
  // A call shared with the workers takes parts of at least this estimated
  // cost (picoseconds): the cost of a part (clearing its buffers, adding
  // them in the runs, handing the voices' state between processors) stays a
  // few per cent.
  static constexpr int64_t MinWorkPartCost = 8'000'000;
  // How long a worker watches for the next call after its last part, in
  // microseconds: well beyond the gap between two calls of one block.
  static constexpr int32_t WorkerPollTime = 200;
  static constexpr int32_t MaxWorkParts = 64;
  // The graph's callbacks, with the mixer as their context.
  static void MasterRenderCallback(void* Context, float* const* Buffers, TEngineClickRemoval* ClickRemoval,
                                   int32_t Frames);
  static void ChannelRenderCallback(void* Context, TEngineChannel* Channel, float* const* Buffers, int32_t Frames,
                                    TEngineClickRemoval* ClickRemoval, TEngineTrackMixerInstance* MixerInstance);

  // Playback snapshots (EngineTrackMixerSnapshots.cpp). Only the rendering
  // thread calls these, under the engine lock.
  // Records the song's and the mixer's state at frame Frame of this block.
  void AddSnapshot(int32_t Frame);
  void FillSnapshot(int32_t Frame, TEngineTrackMixerSnapshot& Record);
  // Start of a block: Block's snapshots from its previous use return to the
  // free list (and leave the heard list).
  void ReleaseBlockSnapshots(TEngineTrackMixerBlockInfo& Block);
  // End of a block of Count frames: the pending snapshots heard in it move to
  // Block (and the heard list); the others come Count frames closer.
  void HandOverSnapshots(TEngineTrackMixerBlockInfo& Block, int32_t Count);
  // Frees a chain linked by Next.
  static void FreeSnapshotList(TEngineTrackMixerSnapshot* Head);

  // ====================================================================  // The data model

  // The routine set of the rendering thread.
  std::unique_ptr<TEngineTrackMixerInstance> Instance;
  int32_t BufferLength = 0;
  // The device-format block and its size, always BufferLength x
  // OutputChannels x GetSampleBytes().
  std::vector<uint8_t> OutputData;
  int32_t OutputBytes = 0;
  // Voices mixed so far in the current segment; the mixing threads all count
  // into it. (The atomics the mixing threads write each have a cache line of
  // their own, apart from the fields they read.)
  alignas(64) std::atomic<int32_t> MixedVoices{0};
  alignas(64) int32_t Tempo = 125;
  EngineFunctions::TEngineQuantizer Quantizer;
  // Global volume per frame of the current segment, BufferLength entries.
  std::vector<float> VolumeRamp;
  // Delays the global volume by the graph latency; a power-of-two length.
  std::vector<float> VolumeDelayLine;
  int32_t VolumeDelayPosition = 0;
  int32_t VolumeDelayMask = 0;

  // Snapshot lists (heard, pending with their tails, and free); the records
  // they link are owned by these lists.
  TEngineTrackMixerSnapshot* HeardSnapshots = nullptr;
  TEngineTrackMixerSnapshot* HeardSnapshotsTail = nullptr;
  TEngineTrackMixerSnapshot* PendingSnapshots = nullptr;
  TEngineTrackMixerSnapshot* PendingSnapshotsTail = nullptr;
  TEngineTrackMixerSnapshot* FreeSnapshots = nullptr;
  // The song's whole frames per tick as the next snapshot shows them: the
  // value when the block started or when the previous snapshot was taken, so
  // that a snapshot recorded just after a tick shows the length from before
  // that tick.
  int64_t SnapshotTickFrames = 0;
  // Set by Render from its block's first snapshot until HandOverSnapshots:
  // the snapshots of a block may keep the background voices' entries that
  // nothing has written since (see FillSnapshot).
  bool RecordingBlock = false;
  // Set by Render for its block's first snapshot, which also records a slice
  // of the background voices afresh, whatever their marks say.
  bool BackgroundSweepDue = false;
  // The first background voice of the next block's slice, and its length:
  // 256 voices are all recorded afresh within 8 blocks.
  int32_t BackgroundSweep = 0;
  static constexpr int32_t BackgroundSweepVoices = 32;
  // The background voices' entries as the last snapshot recorded them, and
  // whether each voice's levels were all zero then; current once a snapshot
  // has recorded every voice, for the song, voice count and view it was
  // recorded with (a change of any of them records every voice again).
  bool BackgroundImageCurrent = false;
  const TEngineTrack* BackgroundImageSong = nullptr;
  int32_t BackgroundImageCount = -1;
  bool BackgroundImageInstrumentMode = false;
  bool BackgroundImageEnvelopeLeads = false;
  std::vector<TEngineTrackMixerChannelSnapshot> BackgroundImage =
      std::vector<TEngineTrackMixerChannelSnapshot>(256);
  std::vector<uint8_t> BackgroundQuiet = std::vector<uint8_t>(256);
  // Every voice of the image quiet, and TEngineChannel::SnapshotMarks when
  // the image was last brought up to date.
  bool BackgroundImageQuiet = false;
  uint32_t BackgroundMarksSeen = 0;
  // The image's version, counted up whenever an entry changes, and the
  // version in which each entry last changed (records hold a version).
  uint64_t BackgroundVersion = 1;
  std::vector<uint64_t> BackgroundChangedIn = std::vector<uint64_t>(256, 1);
  // The entries that changed in each of the last versions (version V at
  // V % BackgroundChangeHistory, one bit per voice): a recycled record filled
  // that few versions ago takes the changed entries without a walk over all.
  static constexpr int32_t BackgroundChangeHistory = 64;
  std::vector<std::array<uint64_t, 4>> BackgroundChanges =
      std::vector<std::array<uint64_t, 4>>(BackgroundChangeHistory);

  // Worker threads of the master mix and the voice list they share.
  std::vector<TEngineThreadPtr<TEngineTrackMixerChannelThread>> Workers;
  std::vector<TEngineChannel*> WorkList;
  std::atomic<int32_t> WorkCount{0};
  int32_t WorkListLength = 0;
  // The estimated cost of each voice of WorkList, in the order voices are
  // taken (from the end of the list to its start).
  std::vector<int64_t> WorkCosts;
  // The parts of the current (or last) call and where each starts in the
  // order voices are taken; part p holds positions WorkPartStart[p] ..
  // WorkPartStart[p + 1] - 1.
  int32_t WorkParts = 1;
  std::array<int32_t, MaxWorkParts + 1> WorkPartStart{};
  std::array<int64_t, MaxWorkParts> WorkPartCost{};
  std::atomic<int32_t> WorkWake{0};
  // The shared call: bit p is set while part p is not taken. The caller
  // writes the call's fields below and then publishes a new value; a thread
  // reads them only after it took a part.
  alignas(64) std::atomic<uint64_t> WorkPartsFree{0};
  alignas(64) std::atomic<int32_t> WorkPartsLeft{0};
  // The number of the current shared call, counted up as each starts.
  alignas(64) std::atomic<uint32_t> WorkCall{0};
  // The runs of frames of the current call in which the parts are added: the
  // next run to take in the low 16 bits and the run count above them, 0 until
  // the last part is done; then the runs not yet added.
  alignas(64) std::atomic<uint32_t> WorkNextRun{0};
  alignas(64) std::atomic<int32_t> WorkRunsLeft{0};
  int32_t WorkRunFrames = 0;
  int32_t WorkRuns = 0;
  // Set while the caller sleeps until the last part or run is done.
  alignas(64) std::atomic<bool> JoinSleeping{false};
  // For the benchmark: shared calls so far and the estimated cost
  // (picoseconds) of the parts the calling thread mixed in them (each
  // worker counts its own).
  int64_t SharedCalls = 0;
  int64_t CallerMixedCost = 0;
  alignas(64) float* const* WorkBuffers = nullptr;
  int32_t WorkFrames = 0;
  TEngineClickRemoval* WorkClickRemoval = nullptr;
  // Signalled by the worker that finishes a call's last part or run while
  // the caller sleeps.
  TEngineEventPtr WorkDoneEvent;
  // The FastSINC kinds (bit k for 8 << k taps) a mixing thread has queued
  // since the last PrepareResampler.
  std::atomic<uint32_t> RequestedTables{0};

  // One float buffer per internal channel; buffers 0 .. max(2, InternalChannels)
  // - 1 hold at least BufferLength floats, the others are empty.
  std::array<std::vector<float>, MaxInternalChannels> Buffers;

  int64_t TickFrames = 0;
  int64_t TickFramesLeft = 0;
  int64_t TickFraction = 0; // 32.32
  TEngineTrack* Track = nullptr; // not owned

  int32_t SampleRate = 44100;
  uint8_t OutputChannels = 2;
  uint8_t InternalChannels = 2;
  uint8_t Bits = 16;
  bool SignedOutput = true;
  bool Dithering = false;
  int32_t ResamplingMode = 0;
  int32_t ResamplingTableMode = 0;
  int32_t MaxChannelsToMix = 256;
  int32_t MetersEnabled = 0;
  int32_t OutputMetersEnabled = 0;
  int32_t ChannelMetersEnabled = 0;
  bool Clipping = true;
  bool FloatOutput = false;
  bool FlipStereo = false;
  int32_t ResamplingPoints = 0;
  float Gain = 1.0f;
  int32_t SoloChannel = -1;
  int32_t SoloInstrument = -1;
  int32_t SoloSample = -1;
  float PeakLeft = 0.0f;
  float PeakRight = 0.0f;

  // Written by the rendering thread and by ResetPosition on the MIDI output
  // thread; read by both.
  std::atomic<int64_t> RenderedFrames{0};
  std::atomic<bool> Rendered{false};
  std::atomic<int32_t> ResetGeneration{0};

  // The mixer's own MIDI manager; its queued events are dropped at every block.
  std::unique_ptr<TEngineMIDIManager> MIDIManager;
  int64_t Latency = 0; // graph delay in frames

private:
  // A mixing thread's side of the FastSINC tables: queues Kind's table once
  // when it is missing.
  void RequestMissingTable(int32_t Kind);
  // The block gain the SSE path applies with the global volume factors of
  // each segment (1 on the plain path, which scales afterwards).
  float SegmentGain = 1.0f;
  // Set by Render while the output meters are measured on the SSE path:
  // RenderSegment then leaves the peaks of its first two channels in
  // SegmentPeaks as it writes them.
  bool SegmentPeaksWanted = false;
  float SegmentPeaks[2] = {};
  // Buffers of every internal channel sized to BufferLength.
  void SizeChannelBuffers();
  int32_t BufferedChannels() const;
};

namespace EngineTrackMixer {

// The peak routines of a voice's segment: the largest magnitude of the first
// Frames frames of each work buffer into MixPeakLeft and MixPeakRight.
using TPeakProc = void (*)(const TEngineMixerWorkBuffers& Work, TEngineVoiceMix& Voice, int32_t Frames);
void MeasureChannelPeak(const TEngineMixerWorkBuffers& Work, TEngineVoiceMix& Voice, int32_t Frames);
void MeasureChannelPeakSSE(const TEngineMixerWorkBuffers& Work, TEngineVoiceMix& Voice, int32_t Frames);
// Leaves the peaks alone (meters off); the mixer does not call it.
void SkipChannelPeak(const TEngineMixerWorkBuffers& Work, TEngineVoiceMix& Voice, int32_t Frames);

// Destination[i] += Source[i] for Count floats.
void AddBuffer(const float* Source, float* Destination, int32_t Count);

} // namespace EngineTrackMixer
