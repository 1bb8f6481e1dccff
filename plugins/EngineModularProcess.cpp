// Block processing of the routing graph: pulling, mixing, MIDI forwarding, schedule and delay compensation.
#include <algorithm>
#include <limits>
#include <vector>

#include "foundation/EngineTypes.h"
#include "playback/EngineClickRemoval.h"
#include "playback/EngineTrackMixer.h"
#include "playback/output/EngineMIDIOutput.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineTrack.h"

namespace {

// Dest := Source (Copy) or Dest += Source over Frames samples.
void MixChannel(float* Dest, const float* Source, int32_t Frames, bool Copy) {
  if (Copy) {
    std::copy(Source, Source + Frames, Dest);
    return;
  }
  for (int32_t I = 0; I < Frames; ++I) Dest[I] += Source[I];
}

// Adds Source's samples Frames long into the ring at (Start + I) AND Mask.
void AddIntoRing(std::vector<float>& Ring, int32_t Mask, int64_t Start, const float* Source, int32_t Frames) {
  // The mask wraps the index only when the ring length is a power of two and Mask is that length
  // minus one. With Mask 1023 and Start 1020, sample 4 lands at index 0.
  for (int32_t I = 0; I < Frames; ++I) Ring[static_cast<size_t>((Start + I) & Mask)] += Source[I];
}

// Merges a whole delay line into another of the same layout.
void AddDelayLine(TEngineModularDelayLine& Dest, const TEngineModularDelayLine& Source) {
  // The sums go index by index, with no regard to a read position, so both lines must have been
  // written against the same one.
  int32_t Channels = std::min(Dest.Channels, Source.Channels);
  int32_t Length = std::min(Dest.Length, Source.Length);
  for (int32_t C = 0; C < Channels; ++C) {
    float* D = Dest.Lines[static_cast<size_t>(C)].data();
    const float* S = Source.Lines[static_cast<size_t>(C)].data();
    for (int32_t I = 0; I < Length; ++I) D[I] += S[I];
  }
}

// Connection operators get no offsets and no delay lines in UpdateLatencies; this test picks them
// out.
bool IsEdge(const TEngineModularOperator* Operator) {
  return dynamic_cast<const TEngineModularConnectionOperator*>(Operator) != nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// The common parts of every kind's work

int32_t TEngineModularOperator::BlockFrames(int32_t FrameCount) const {
  // Callers may ask for more frames than the buffers hold; the loops that index OutputBuffers rely
  // on this upper bound.
  return std::clamp<int32_t>(FrameCount, 0, OutputBuffers.Frames);
}

// Returns true if the input went straight into OutputBuffers, false if it was put into InputDelay
// for later. Copy is for the first direct input: it overwrites what is in the buffer, so the
// caller need not zero it beforehand.
bool TEngineModularOperator::MixInput(const TEngineModularOperator& Input, int32_t FrameCount, bool Copy) {
  // Diff is how many samples too early the input arrives here. With InputOffset 64 and an input
  // whose OutputLatency is 0, its samples are written 64 places ahead of the read position.
  int64_t Diff = InputOffset - Input.OutputLatency;
  int32_t Count = std::min(FrameCount, Input.OutputBuffers.Frames);
  int32_t ChannelCount = std::min(Channels, Input.OutputBuffers.Channels);
  ChannelCount = std::min(ChannelCount, OutputBuffers.Channels);
  if (Diff <= 0 || InputDelay.Length == 0) {
    for (int32_t C = 0; C < ChannelCount; ++C)
      MixChannel(OutputBuffers.Pointers[static_cast<size_t>(C)], Input.OutputBuffers.Pointers[static_cast<size_t>(C)],
                 Count, Copy);
    // A copy of fewer frames than the block leaves the rest as it was: zero it.
    if (Copy && Count < FrameCount)
      for (int32_t C = 0; C < ChannelCount; ++C)
        std::fill(OutputBuffers.Pointers[static_cast<size_t>(C)] + Count,
                  OutputBuffers.Pointers[static_cast<size_t>(C)] + FrameCount, 0.0f);
    return true;
  }
  // Inputs are added to the ring, not stored, because several of them may overlap at the same
  // positions. PullInputs zeroes each slot as it reads it.
  int32_t DelayChannels = std::min(ChannelCount, InputDelay.Channels);
  for (int32_t C = 0; C < DelayChannels; ++C)
    AddIntoRing(InputDelay.Lines[static_cast<size_t>(C)], InputDelay.Mask, int64_t{InputDelay.Position} + Diff,
                Input.OutputBuffers.Pointers[static_cast<size_t>(C)], Count);
  InputDelayPending = true;
  return false;
}

// Runs the operators feeding this one and leaves their aligned sum in OutputBuffers, then returns
// the number of input links. The links are pulled one after another when Threads is empty;
// otherwise the work is split between the process threads and the calling thread.
int32_t TEngineModularOperator::PullInputs(int32_t FrameCount) {
  FrameCount = BlockFrames(FrameCount);
  InputDelayPending = false;
  for (int32_t I = 0; I < Inputs.GetCount(); ++I) Inputs.Get(I)->Taken = false;
  if (Manager != nullptr) SetInputDelayLength(Manager->GetDelayLineLength(), Channels);

  // Turns true with the first direct contribution. Until then a contribution replaces the old
  // buffer content, and after that each one is added.
  bool Mixed = false;
  auto PullOne = [&](TEngineModularOperator* Input) {
    if (Input == nullptr) return;
    // The input's buffers are mixed whatever Process returns, so an operator that feeds several
    // others contributes to each of them.
    Input->Process(FrameCount);
    if (MixInput(*Input, FrameCount, !Mixed)) Mixed = true;
  };

  if (Threads.GetCount() == 0) {
    for (int32_t I = 0; I < Inputs.GetCount(); ++I) PullOne(Inputs.Get(I)->Operator);
  } else {
    // ProcessBlock reads these fields on the other thread, so they must be filled in before
    // StartEvent is signalled. Position and mask are passed on so that the thread writes its own
    // ring at the indexes InputDelay would use.
    for (int32_t T = 0; T < Threads.GetCount(); ++T) {
      TEngineModularProcessThread* Thread = Threads.GetItem(T);
      Thread->BlockFrames = FrameCount;
      Thread->ReferenceOffset = InputOffset;
      Thread->ParentDelayPosition = InputDelay.Position;
      Thread->ParentDelayMask = InputDelay.Mask;
      Thread->DelayCleared = false;
      Thread->HasOutput = false;
    }
    // Signalling all threads before doing the local inputs, and waiting only afterwards, is what
    // lets the sets run side by side.
    for (int32_t T = 0; T < Threads.GetCount(); ++T) EngineThread::SignalEvent(Threads.GetItem(T)->StartEvent);
    for (int32_t I = 0; I < LocalInputs.GetCount(); ++I) PullOne(LocalInputs.GetItem(I));
    for (int32_t T = 0; T < Threads.GetCount(); ++T) {
      TEngineModularProcessThread* Thread = Threads.GetItem(T);
      // The thread's buffers, HasOutput and Delay may be read only after this wait. Waiting in
      // list order also keeps the order of the additions the same from block to block.
      EngineThread::WaitEvent(Thread->DoneEvent);
      if (Thread->OutputBuffers.Frames < FrameCount || Thread->OutputBuffers.Channels < Channels) continue;
      if (Thread->HasOutput) {
        // The first direct contribution is copied, whichever side made it, so
        // that a thread's output is never lost to the final zeroing below.
        for (int32_t C = 0; C < Channels; ++C)
          MixChannel(OutputBuffers.Pointers[static_cast<size_t>(C)],
                     Thread->OutputBuffers.Pointers[static_cast<size_t>(C)], FrameCount, !Mixed);
        Mixed = true;
      }
      // DelayCleared doubles as the sign that the thread wrote to its ring in this block. Without
      // it the ring still holds an earlier block's samples, which would be added a second time.
      if (Thread->DelayCleared && Thread->Delay.Length == InputDelay.Length) {
        AddDelayLine(InputDelay, Thread->Delay);
        InputDelayPending = true;
      }
    }
  }

  // With no direct contribution the buffer still holds old samples, and the delayed ones below are
  // added to it, so it has to start from silence.
  if (!Mixed) OutputBuffers.Zero(FrameCount);

  // Plays out the part of the ring that is due now. With Position 1000, Mask 1023 and 64 frames it
  // reads 1000 to 1023, then 0 to 39, and Position becomes 40.
  if (InputDelayPending && InputDelay.Length > 0) {
    int32_t ChannelCount = std::min(InputDelay.Channels, OutputBuffers.Channels);
    for (int32_t C = 0; C < ChannelCount; ++C) {
      float* Out = OutputBuffers.Pointers[static_cast<size_t>(C)];
      std::vector<float>& Ring = InputDelay.Lines[static_cast<size_t>(C)];
      for (int32_t I = 0; I < FrameCount; ++I) {
        float& Sample = Ring[static_cast<size_t>((InputDelay.Position + I) & InputDelay.Mask)];
        Out[I] += Sample;
        // The slot will be added into again once the ring comes round, so it must be left at zero.
        Sample = 0.0f;
      }
    }
    InputDelay.Position = static_cast<int32_t>((int64_t{InputDelay.Position} + FrameCount) & InputDelay.Mask);
  }
  InputDelayPending = false;
  return Inputs.GetCount();
}

// Copies the events to each output operator and then empties the list, so with no outputs they are
// dropped. MIDILock must not be held by the caller, since it is taken here.
void TEngineModularOperator::ForwardMIDI() {
  std::lock_guard<std::mutex> Own(MIDILock);
  if (MIDIEvents.GetCount() == 0) return;
  for (int32_t I = 0; I < Outputs.GetCount(); ++I) {
    TEngineModularOperator* Target = Outputs.Get(I)->Operator;
    // Skipping the operator itself matters for the lock too: MIDILock is already held, and a
    // std::mutex must not be locked twice by one thread.
    if (Target == nullptr || Target == this) continue;
    // Event times follow the audio's alignment. From an operator at InputOffset 0 to one at 64 the
    // shift is 64 samples.
    int64_t Shift = Target->InputOffset - InputOffset;
    // Sources on other threads may forward into the same target at once.
    std::lock_guard<std::mutex> Theirs(Target->MIDILock);
    Target->MIDIEvents.AddFrom(
        MIDIEvents, static_cast<int32_t>(std::clamp<int64_t>(Shift, std::numeric_limits<int32_t>::min(),
                                                             std::numeric_limits<int32_t>::max())));
  }
  MIDIEvents.Clear();
}

// Writes the rendered block Delay samples ahead in the ring and adds what is due now to
// OutputBuffers. A delay shorter than the block works too: with Delay 10, Render[0] is stored at I
// = 0 and read back at I = 10. The caller has to make sure that Delay plus the block fits the
// line.
void TEngineModularOperator::MixDelayedOutput(int32_t FrameCount, int32_t Delay) {
  FrameCount = BlockFrames(FrameCount);
  if (OutputDelay.Length == 0) return;
  int32_t ChannelCount = std::min({OutputDelay.Channels, RenderBuffers.Channels, OutputBuffers.Channels});
  for (int32_t C = 0; C < ChannelCount; ++C) {
    const float* Render = RenderBuffers.Pointers[static_cast<size_t>(C)];
    float* Out = OutputBuffers.Pointers[static_cast<size_t>(C)];
    std::vector<float>& Ring = OutputDelay.Lines[static_cast<size_t>(C)];
    for (int32_t I = 0; I < FrameCount; ++I) {
      // Stored rather than added: the operator's own render is the only source written here, so
      // the slots need no zeroing after they are read.
      Ring[static_cast<size_t>((int64_t{OutputDelay.Position} + Delay + I) & OutputDelay.Mask)] = Render[I];
      Out[I] += Ring[static_cast<size_t>((OutputDelay.Position + I) & OutputDelay.Mask)];
    }
  }
  OutputDelay.Position = static_cast<int32_t>((int64_t{OutputDelay.Position} + FrameCount) & OutputDelay.Mask);
}

// Last step of the operators that pass MIDI on. Muting drops the events instead of forwarding
// them, and it takes precedence over Forward. Call it without holding MIDILock, because both
// branches take it.
void TEngineModularOperator::FinishWork(int32_t FrameCount, bool Forward, bool ZeroWhenMuted) {
  if (State == EngineModular::StateMute) {
    std::lock_guard<std::mutex> Own(MIDILock);
    MIDIEvents.Clear();
  } else if (Forward) {
    ForwardMIDI();
  }
  if (State == EngineModular::StateMute && ZeroWhenMuted) ClearBuffers(FrameCount);
}

// Renders the operator's own sound on top of the inputs that PullInputs left in OutputBuffers, so
// it has to run after it. The sound is made late by InputOffset + OwnLatency samples, to line up
// with paths that pass through slower operators.
template <typename TRender>
void TEngineModularOperator::RenderSource(int32_t FrameCount, TRender&& R) {
  FrameCount = BlockFrames(FrameCount);
  if (OutputBuffers.Empty()) return;
  auto Delay = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(InputOffset + OwnLatency)));
  // With no delay R works directly on OutputBuffers, with the pulled inputs still in them, and the
  // extra buffer and ring are not touched.
  if (Delay == 0) {
    R(OutputBuffers.Get(), FrameCount);
    return;
  }
  // The render goes to a separate buffer, as the inputs in OutputBuffers are already aligned and
  // must not be delayed again.
  RenderBuffers.Zero(FrameCount);
  R(RenderBuffers.Get(), FrameCount);
  if (Manager != nullptr) SetOutputDelayLength(Manager->GetDelayLineLength(), Channels);
  // A delay the line cannot hold (a graph delay changed under it) is not
  // applied rather than wrapped onto the samples still to be read.
  if (Delay > 0 && int64_t{Delay} + FrameCount <= OutputDelay.Length) MixDelayedOutput(FrameCount, Delay);
}

// ---------------------------------------------------------------------------
// Kinds

bool TEngineModularFinalOutOperator::Process(int32_t FrameCount) {
  // When BeginProcess refuses, EndProcess is not called either; the two go in pairs in each kind's
  // Process. An operator in StateOff does not pull its inputs but still ends the pair.
  if (!BeginProcess()) return false;
  if (State != EngineModular::StateOff) {
    PullInputs(FrameCount);
    // The mixer empties the final output's MIDI itself.
    if (State == EngineModular::StateMute) ClearBuffers(FrameCount);
  }
  EndProcess();
  return true;
}

bool TEngineModularMasterOperator::Process(int32_t FrameCount) {
  if (!BeginProcess()) return false;
  if (State != EngineModular::StateOff) {
    PullInputs(FrameCount);
    if (Manager != nullptr && Manager->MasterRender != nullptr) {
      RenderSource(FrameCount, [&](float* const* Buffers, int32_t Count) {
        Manager->MasterRender(Manager->MasterRenderContext, Buffers, ClickRemoval.get(), Count);
      });
    }
    FinishWork(FrameCount, true, true);
  }
  EndProcess();
  return true;
}

bool TEngineModularChannelOperator::Process(int32_t FrameCount) {
  if (!BeginProcess()) return false;
  if (State != EngineModular::StateOff) {
    PullInputs(FrameCount);
    if (!OutputBuffers.Empty() && Channel != nullptr) {
      if (Manager != nullptr && Manager->ChannelRender != nullptr) {
        RenderSource(FrameCount, [&](float* const* Buffers, int32_t Count) {
          Manager->ChannelRender(Manager->ChannelRenderContext, Channel, Buffers, Count, ClickRemoval.get(),
                                 MixerInstance.get());
        });
      }
    }
    FinishWork(FrameCount, true, true);
  }
  EndProcess();
  return true;
}

bool TEngineModularPluginOperator::Process(int32_t FrameCount) {
  if (!BeginProcess()) return false;
  if (State != EngineModular::StateOff) {
    int32_t InputCount = PullInputs(FrameCount);
    // The block may be cut twice, to the output buffers and to the plugin's own, since the plugin
    // reads the former and writes the latter.
    int32_t Count = std::min(BlockFrames(FrameCount), PluginBuffers.Frames);
    // When this block is skipped, as with Bypass, the pulled inputs stay in OutputBuffers and the
    // events in MIDIEvents, so both pass through unchanged.
    if (!Bypass && Manager != nullptr && Count > 0) {
      // A loaded plugin that takes MIDI receives the operator's events (times
      // unchanged) in its own list, which it delivers before processing.
      if (Plugin->TakesMIDI()) {
        std::lock_guard<std::mutex> Own(MIDILock);
        // Ownership of each event moves to the plugin's list through the unique_ptr. ClearNoFree
        // then forgets the pointers without deleting them; an ordinary clear would free events the
        // plugin now owns.
        for (int32_t I = 0; I < MIDIEvents.GetCount(); ++I)
          Plugin->MIDIEvents.Add(std::unique_ptr<TQuvaClass>(MIDIEvents.GetItem(I)));
        MIDIEvents.ClearNoFree();
      }
      int32_t ChannelCount = std::min(Channels, PluginBuffers.Channels);
      Plugin->Process(OutputBuffers.Get(), PluginBuffers.Get(), Count, Manager->SampleRate, InputCount,
                      Manager->Tempo, Manager->TempoFraction, ChannelCount);
      // A muted plugin has still processed the block, so it keeps running in time. Its sound is
      // not copied, and FinishWork clears the output.
      if (State != EngineModular::StateMute) {
        {
          std::lock_guard<std::mutex> Own(MIDILock);
          MIDIEvents.AddFrom(*PluginMIDIOut, 0);
        }
        PluginMIDIOut->Clear();
        // The plugin's result replaces the input mix rather than being added to it.
        for (int32_t C = 0; C < ChannelCount; ++C)
          std::copy(PluginBuffers.Pointers[static_cast<size_t>(C)], PluginBuffers.Pointers[static_cast<size_t>(C)] + Count,
                    OutputBuffers.Pointers[static_cast<size_t>(C)]);
      }
    }
    FinishWork(FrameCount, true, true);
  }
  EndProcess();
  return true;
}

// Queues a copy, so the caller keeps its event. Process moves the queue into MIDIEvents after the
// plugin has run, and from there it goes on to the outputs.
void TEngineModularPluginOperator::AddOutputEvent(TEngineMIDIEvent* Event) {
  if (Event == nullptr) return;
  if (TEngineMIDIEvent* Copy = PluginMIDIOut->AddNew()) Copy->Assign(*Event);
}

bool TEngineModularMIDIOutDeviceOperator::Process(int32_t FrameCount) {
  if (!BeginProcess()) return false;
  if (State != EngineModular::StateOff) {
    PullInputs(FrameCount);
    // The plugin slot's list holds the tracker's MIDI addressed to this
    // operator's plugin number; the device takes it with the graph's MIDI.
    if (State == EngineModular::StateMute || !IsDeviceOpen() || Manager == nullptr) {
      // Events that cannot be played are thrown away, so that they do not pile up and sound late
      // once the device is open or unmuted.
      Plugin->MIDIEvents.Clear();
      Output->Lock.Enter();
      BlockEvents->Clear();
      Output->Lock.Leave();
    } else {
      std::lock_guard<std::mutex> Own(MIDILock);
      MIDIEvents.AddFrom(Plugin->MIDIEvents, 0);
      // Two lists were just joined, each with its own order, so the result is sorted before it
      // goes to the device.
      MIDIEvents.SortByTime();
      Plugin->MIDIEvents.Clear();
      Output->Lock.Enter();
      BlockEvents->AddFromScaled(MIDIEvents, SampleRate, static_cast<int32_t>(static_cast<uint32_t>(Position)));
      Output->Lock.Leave();
      // What the device has taken is not forwarded as well. With the device closed but the
      // operator not muted, MIDIEvents is left alone and FinishWork passes it on.
      MIDIEvents.Clear();
    }
    // The last argument keeps the pulled audio in the buffers even while muted; here muting
    // concerns only the MIDI.
    FinishWork(FrameCount, true, false);
  }
  EndProcess();
  return true;
}

bool TEngineModularAmpiferOperator::Process(int32_t FrameCount) {
  if (!BeginProcess()) return false;
  if (State != EngineModular::StateOff) {
    PullInputs(FrameCount);
    if (State != EngineModular::StateMute) {
      // Zeroing also gets rid of infinities and NaNs, which a multiplication by 0 would leave as
      // NaN. A gain of exactly 1 costs nothing.
      if (Gain == 0.0f) {
        OutputBuffers.Zero(Frames);
      } else if (Gain != 1.0f) {
        for (float* Channel : OutputBuffers.Pointers)
          for (int32_t I = 0; I < OutputBuffers.Frames; ++I) Channel[I] *= Gain;
      }
    }
    FinishWork(FrameCount, true, true);
  }
  EndProcess();
  return true;
}

// ---------------------------------------------------------------------------
// Process threads

void TEngineModularProcessThread::ProcessBlock() {
  if (OutputBuffers.Empty()) return;
  int32_t FrameCount = std::clamp<int32_t>(BlockFrames, 0, OutputBuffers.Frames);
  for (int32_t I = 0; I < Operators.GetCount(); ++I) {
    TEngineModularOperator* Op = Operators.GetItem(I);
    if (Op == nullptr) continue;
    // Runs on this process thread, including whatever the operator pulls in turn. The mixing below
    // mirrors MixInput, but into the thread's own buffers and ring, so the operator being served
    // needs no lock for its audio.
    Op->Process(FrameCount);
    int64_t Diff = ReferenceOffset - Op->OutputLatency;
    int32_t Count = std::min(FrameCount, Op->OutputBuffers.Frames);
    int32_t ChannelCount = std::min(OutputBuffers.Channels, Op->OutputBuffers.Channels);
    // The served operator's line and this one have one layout; should they
    // ever differ, the input is mixed undelayed rather than written astray.
    if (Diff <= 0 || Delay.Length == 0 || Delay.Mask != ParentDelayMask) {
      for (int32_t C = 0; C < ChannelCount; ++C) {
        float* Out = OutputBuffers.Pointers[static_cast<size_t>(C)];
        MixChannel(Out, Op->OutputBuffers.Pointers[static_cast<size_t>(C)], Count, !HasOutput);
        // The parent mixes the full FrameCount, so the tail after a shorter input must not keep
        // old samples.
        if (!HasOutput) std::fill(Out + Count, Out + FrameCount, 0.0f);
      }
      // Set only after the channel loop: the test inside it must give the same answer for each
      // channel, or the later ones would be added to old samples.
      HasOutput = true;
    } else {
      // The ring is wiped at the first delayed input of the block, so a block without any is
      // spared the cost. The parent merges the whole ring, so anything left over would be heard
      // again.
      if (!DelayCleared) {
        for (auto& Line : Delay.Lines) std::fill(Line.begin(), Line.end(), 0.0f);
        DelayCleared = true;
      }
      int32_t DelayChannels = std::min(ChannelCount, Delay.Channels);
      for (int32_t C = 0; C < DelayChannels; ++C)
        AddIntoRing(Delay.Lines[static_cast<size_t>(C)], ParentDelayMask, int64_t{ParentDelayPosition} + Diff,
                    Op->OutputBuffers.Pointers[static_cast<size_t>(C)], Count);
    }
  }
}

// ---------------------------------------------------------------------------
// Manager: block, schedule and delay compensation

int32_t TEngineModularManagerOperatorList::GetDelayLineLength() const {
  // A block written GraphDelay samples ahead must not wrap onto samples still to be read, so the
  // line needs room for both: a delay of 64 with blocks of 512 asks for 576. Zero means no line,
  // and inputs are then mixed directly.
  if (GraphDelay <= 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(int64_t{GraphDelay} + std::max(BlockSize, 0),
                                                TEngineModularDelayLine::MaxLength));
}

// Rebuilds the thread assignment and the delays, but only after Dirty was set. Clearing the old
// lists first matters because ScheduleOperator skips operators that are still marked Scheduled.
void TEngineModularManager::Update() {
  if (!Dirty) return;
  Dirty = false;
  NextFreeThread = 0;
  for (auto& Thread : ProcessThreads) Thread->Operators.Clear();
  for (auto& Op : Operators) {
    Op->Scheduled = false;
    Op->Marked = false;
    Op->Threads.Clear();
    Op->LocalInputs.Clear();
  }
  ScheduleOperator(FinalOut);
  UpdateLatencies();
}

bool TEngineModularManager::ProcessBlock(int32_t Frames) {
  Update();
  if (!KeepBuffers) InvalidateAndClearAll(Frames);
  // A graph read without a final output renders silence.
  bool Result = FinalOut != nullptr && FinalOut->Process(Frames);
  // The pull from FinalOut reaches only what lies upstream of it. Operators still Pending after
  // that are run here.
  for (auto& Op : Operators)
    if (Op->Pending) Op->Process(Frames);
  return Result;
}

namespace {

// The operators upstream of Start, Start included.
void CollectUpstream(TEngineModularOperator* Start, std::vector<TEngineModularOperator*>& Out) {
  Out.clear();
  std::vector<TEngineModularOperator*> Stack{Start};
  while (!Stack.empty()) {
    TEngineModularOperator* Op = Stack.back();
    Stack.pop_back();
    // Skipping operators already collected keeps shared ones from being listed twice and also ends
    // the walk if the links form a loop.
    if (Op == nullptr || std::find(Out.begin(), Out.end(), Op) != Out.end()) continue;
    Out.push_back(Op);
    for (int32_t I = 0; I < Op->Inputs.GetCount(); ++I) Stack.push_back(Op->Inputs.Get(I)->Operator);
  }
}

bool Overlap(const std::vector<TEngineModularOperator*>& A, const std::vector<TEngineModularOperator*>& B) {
  for (TEngineModularOperator* Op : A)
    if (std::find(B.begin(), B.end(), Op) != B.end()) return true;
  return false;
}

// The size of the upstream walk from Start: each first visit counts 1 plus
// its inputs, each repeated visit 1. Marked must be clear on every operator.
int32_t SubgraphWalk(TEngineModularOperator* Start) {
  // If an operator has two inputs that are both fed by a third, the walk counts 1 + 2 + 2 = 5, as
  // the shared one is met twice but expanded once.
  int32_t Size = 0;
  std::vector<TEngineModularOperator*> Stack{Start};
  while (!Stack.empty()) {
    TEngineModularOperator* Op = Stack.back();
    Stack.pop_back();
    if (Op == nullptr) continue;
    ++Size;
    if (Op->Marked) continue;
    Op->Marked = true;
    for (int32_t I = 0; I < Op->Inputs.GetCount(); ++I) Stack.push_back(Op->Inputs.Get(I)->Operator);
  }
  return Size;
}

// The untaken input link with the largest SubgraphSize (the earlier on ties), or nil.
TEngineModularOperatorConnection* LargestUntaken(TEngineModularOperator& Op) {
  TEngineModularOperatorConnection* Best = nullptr;
  for (int32_t I = 0; I < Op.Inputs.GetCount(); ++I) {
    TEngineModularOperatorConnection* Link = Op.Inputs.Get(I);
    // Links without an operator are passed over, so loops that run until nil is returned still
    // come to an end.
    if (Link->Taken || Link->Operator == nullptr) continue;
    if (Best == nullptr || Link->Operator->SubgraphSize > Best->Operator->SubgraphSize) Best = Link;
  }
  return Best;
}

} // namespace

// Splits the operator's inputs between the calling thread and free process threads, then does the
// same for the inputs while threads remain. Threads are handed out from NextFreeThread upwards, so
// operators nearer the final output are served first.
void TEngineModularManager::ScheduleOperator(TEngineModularOperator* Operator) {
  if (Operator == nullptr || Operator->Scheduled) return;
  Operator->Scheduled = true;
  const int32_t FreeCount = static_cast<int32_t>(ProcessThreads.size());

  int32_t N = Operator->Inputs.GetCount();
  for (int32_t I = 0; I < N; ++I) {
    // SubgraphWalk leaves its marks behind, so they are wiped before each input; otherwise a later
    // input would be measured too small.
    for (auto& Op : Operators) Op->Marked = false;
    TEngineModularOperator* Input = Operator->Inputs.Get(I)->Operator;
    if (Input != nullptr) Input->SubgraphSize = SubgraphWalk(Input);
  }

  Operator->Threads.Clear();
  Operator->LocalInputs.Clear();

  if (N > 1 && NextFreeThread < FreeCount) {
    // N - 1 threads are enough, as the thread running this operator takes one set of inputs
    // itself.
    while (Operator->Threads.GetCount() < N - 1 && NextFreeThread < FreeCount) {
      TEngineModularProcessThread* Thread = ProcessThreads[static_cast<size_t>(NextFreeThread++)].get();
      Thread->Operators.Clear();
      Operator->Threads.Add(Thread);
    }
    for (int32_t I = 0; I < N; ++I) Operator->Inputs.Get(I)->Taken = false;

    const int32_t SetCount = Operator->Threads.GetCount() + 1;
    auto SetOf = [&](int32_t Slot) -> TEngineModularList<TEngineModularOperator>& {
      return Slot == 0 ? Operator->LocalInputs : Operator->Threads.GetItem(Slot - 1)->Operators;
    };
    std::vector<TEngineModularOperator*> Mine;
    std::vector<TEngineModularOperator*> Theirs;
    int32_t Slot = 0;
    // Deals the inputs out in turn, largest first, to even the load. Unrelated inputs of sizes 5,
    // 3 and 2 over two sets give 5 to the local set, 3 to the thread and 2 to the local set again.
    while (TEngineModularOperatorConnection* Link = LargestUntaken(*Operator)) {
      Link->Taken = true;
      TEngineModularOperator* Input = Link->Operator;
      CollectUpstream(Input, Mine);
      // Inputs that share an upstream operator belong in one set, since two threads could
      // otherwise reach that operator at the same time. The first overlapping set is taken, and
      // Slot does not move on.
      int32_t Shared = -1;
      for (int32_t S = 0; S < SetCount && Shared < 0; ++S) {
        TEngineModularList<TEngineModularOperator>& Set = SetOf(S);
        for (int32_t K = 0; K < Set.GetCount(); ++K) {
          TEngineModularOperator* Other = Set.GetItem(K);
          if (Other == Input) continue;
          CollectUpstream(Other, Theirs);
          if (Overlap(Mine, Theirs)) {
            Shared = S;
            break;
          }
        }
      }
      if (Shared >= 0) {
        SetOf(Shared).Add(Input);
      } else {
        SetOf(Slot).Add(Input);
        Slot = (Slot + 1) % SetCount;
      }
    }

    // Grouping can leave a thread without work; it is dropped so that PullInputs does not wake and
    // await it for nothing. Going backwards keeps the remaining indexes valid after Delete.
    for (int32_t T = Operator->Threads.GetCount() - 1; T >= 0; --T)
      if (Operator->Threads.GetItem(T)->Operators.GetCount() == 0) Operator->Threads.Delete(T);
    // Hands unused threads back from the top, so that the recursive calls below can use them.
    while (NextFreeThread > 0 && ProcessThreads[static_cast<size_t>(NextFreeThread - 1)]->Operators.GetCount() == 0 &&
           Operator->Threads.IndexOf(ProcessThreads[static_cast<size_t>(NextFreeThread - 1)].get()) < 0)
      --NextFreeThread;
  } else {
    for (int32_t I = 0; I < N; ++I)
      if (TEngineModularOperator* Input = Operator->Inputs.Get(I)->Operator) Operator->LocalInputs.Add(Input);
  }

  for (int32_t I = 0; I < N; ++I) Operator->Inputs.Get(I)->Taken = false;
  // Once the threads run out the remaining inputs need no schedule: with an empty Threads list
  // PullInputs simply pulls them in order.
  while (NextFreeThread < FreeCount) {
    TEngineModularOperatorConnection* Link = LargestUntaken(*Operator);
    if (Link == nullptr) break;
    Link->Taken = true;
    ScheduleOperator(Link->Operator);
  }
}

void TEngineModularManager::UpdateLatencies() {
  // Everything starts from zero, so with PDCEnabled off the offsets, own latencies and graph delay
  // all come out as 0.
  for (auto& Op : Operators) {
    Op->LatencyVisited = false;
    Op->InputOffset = 0;
    Op->OutputLatency = 0;
    Op->OwnLatency = 0;
  }
  int64_t Delay = 0;
  if (EngineTypes::PDCEnabled) {
    for (auto& Op : Operators) {
      if (Op->DelayEnabled) {
        if (Op->DelayMilliseconds >= 0) {
          // Whole samples of the 32.32 millisecond value; the product is taken
          // in 128 bits so that a long delay cannot overflow.
          auto Product = static_cast<unsigned __int128>(static_cast<uint64_t>(Op->DelayMilliseconds)) *
                         static_cast<uint64_t>(std::max(Op->SampleRate, 0)) / 1000u;
          // For 10 ms, stored as 10 shifted left by 32, at 48000 Hz the shift back down gives 480
          // samples.
          Op->OwnLatency = static_cast<int64_t>(std::min<unsigned __int128>(Product >> 32, INT32_MAX));
        }
      } else if (auto* PluginOp = dynamic_cast<TEngineModularPluginOperator*>(Op.get())) {
        Op->OwnLatency = std::max<int64_t>(PluginOp->Plugin->LatencySamples, 0);
      }
    }

    int64_t Smallest = std::numeric_limits<int64_t>::max();
    std::vector<std::pair<TEngineModularOperator*, int64_t>> Work;
    // Walks from a sink towards the sources, subtracting each operator's latency. An operator
    // feeding several others keeps the smallest offset, that of its slowest path; the faster paths
    // make up the difference in MixInput.
    auto Walk = [&](TEngineModularOperator* Sink) {
      Work.clear();
      Work.emplace_back(Sink, -Sink->OwnLatency);
      while (!Work.empty()) {
        auto [Op, Offset] = Work.back();
        Work.pop_back();
        if (Op == nullptr || IsEdge(Op)) continue;
        if (Op->LatencyVisited && Op->InputOffset <= Offset) continue;
        Op->LatencyVisited = true;
        Op->InputOffset = Offset;
        Smallest = std::min(Smallest, Offset);
        for (int32_t I = 0; I < Op->Inputs.GetCount(); ++I)
          if (TEngineModularOperator* Input = Op->Inputs.Get(I)->Operator)
            Work.emplace_back(Input, Offset - Input->OwnLatency);
      }
    };
    if (FinalOut != nullptr) Walk(FinalOut);
    // Sinks that do not lead to the final output are walked separately, after it, so that their
    // branches get offsets as well.
    for (auto& Op : Operators)
      if (!IsEdge(Op.get()) && !Op->LatencyVisited && Op->Outputs.GetCount() == 0) Walk(Op.get());

    if (Smallest != std::numeric_limits<int64_t>::max()) {
      // Moves the offsets up so that none is negative. If A feeds the final output both directly
      // and through B with latency 64, the walk gives 0, -64 and -64 for the output, B and A. The
      // shift of 64 makes them 64, 0 and 0, and A's direct link then waits 64 samples.
      int64_t Shift = (FinalOut != nullptr ? FinalOut->OwnLatency : 0) - Smallest;
      if (Shift < 0) Shift = 0;
      for (auto& Op : Operators) {
        if (!Op->LatencyVisited) continue;
        Op->InputOffset += Shift;
        Op->OutputLatency = Op->InputOffset + Op->OwnLatency;
        Delay = std::max(Delay, Op->InputOffset);
      }
    }
  }
  GraphDelay = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(Delay)));
  // The track mixer delays the song's global volume by as much.
  if (Track != nullptr && Track->Mixer != nullptr) Track->Mixer->Latency = GraphDelay;
  // Must follow the assignment of GraphDelay, from which the length is worked out.
  int32_t Length = GetDelayLineLength();
  for (auto& Op : Operators) {
    if (IsEdge(Op.get())) continue;
    Op->SetOutputDelayLength(Length, Op->Channels);
    Op->SetInputDelayLength(Length, Op->Channels);
  }
  // The threads' rings get the same length as the operators' because PullInputs merges them only
  // if the lengths match, and ProcessBlock uses them only if the masks do.
  for (auto& Thread : ProcessThreads) Thread->Delay.SetLength(Length, Thread->OutputBuffers.Channels);
}
