// The engine lock checked from the page tests: an output whose Lock and Unlock compare
// what the audio thread's player reads of the song. While a page handles an event,
// that may change only while the lock is held, so it must look the same when the lock
// is taken as when it was last given back, and at the end of the event as at the last
// unlock. A write outside the lock races the audio thread in the real program.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "plugins/EngineModularManager.h"
#include "playback/output/EngineSound.h"
#include "shell/Globals.h"
#include "song/EngineEnvelope.h"
#include "song/EngineInstrument.h"
#include "song/EnginePattern.h"
#include "song/EnginePatternOrder.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"

namespace SongLockProbe {

// An output that counts how deep the engine lock is held (for tests of the lock itself).
class TLockDepthSound : public TEngineSound {
public:
  void Lock() override {
    ++Depth;
    TEngineSound::Lock();
  }
  void Unlock() override {
    --Depth;
    TEngineSound::Unlock();
  }
  int32_t Depth = 0;
};

// FNV-1a over the bytes of the values given.
class THash {
public:
  void Bytes(const void* Data, size_t Size) {
    const auto* P = static_cast<const uint8_t*>(Data);
    for (size_t I = 0; I < Size; ++I) Value = (Value ^ P[I]) * 1099511628211ull;
  }
  template <class... T> void Add(const T&... Values) { (Bytes(&Values, sizeof(Values)), ...); }
  uint64_t Value = 14695981039346656037ull;
};

// What the player reads of the song, one hash per part so a failure names the part.
enum TPart { spSong, spOrders, spPlayState, spChannels, spPatterns, spSamples, spInstruments, spGraph, spCount };
inline const char* PartName(int32_t Part) {
  static const char* const Names[spCount] = {"song settings", "order lists", "play position", "channels",
                                             "patterns",      "samples",     "instruments",   "routing graph"};
  return Names[Part];
}
using TPlayerView = std::array<uint64_t, spCount>;

inline void AddEnvelope(THash& H, const TEngineEnvelope& E) {
  H.Bytes(E.Ticks, sizeof(E.Ticks));
  H.Bytes(E.Values, sizeof(E.Values));
  H.Bytes(E.Kinds, sizeof(E.Kinds));
  H.Add(E.Count, E.LoopStart, E.LoopEnd, E.SustainStart, E.SustainEnd, E.Enabled, E.Loop, E.SustainLoop, E.Carry,
        E.Swing, E.PitchPanCenter, E.PitchPanSeparation, E.LFOWaveform, E.LFOSpeed, E.LFODepth, E.LFOSweep,
        E.LFOOffset, E.DefaultKind);
}

inline TPlayerView PlayerView(const TEngineTrack& T) {
  TPlayerView View{};
  THash Song;
  Song.Add(T.TrackType, T.Stereo, T.InstrumentMode, T.LinearSlides, T.OldEffects, T.CompatibleGxx,
           T.EmbeddedMIDIConfiguration, T.FastVolumeSlides, T.ExtendedFilterRange, T.NullVolumeOptimization,
           T.OriginalITFilter, T.AmigaLimits, T.AutomationSeparateVolume, T.ResetFilterOnNote);
  Song.Add(T.InitialSpeed, T.InitialTempo, T.InitialTempoFraction, T.MinBPM, T.MinBPMFraction, T.MaxBPM,
           T.MaxBPMFraction, T.RowsPerBeat, T.InitialGlobalVolume, T.MixingVolume, T.StereoSeparation, T.MinPeriod,
           T.MaxPeriod, T.AmigaClock, T.PitchFactor, T.MixingRate, T.EffectNotation);
  View[spSong] = Song.Value;

  THash Orders;
  for (int32_t I = 0; I < 256; ++I) Orders.Add(T.Order->Get(I), T.DrumOrder->Get(I));
  Orders.Add(T.RestartPosition, T.OrderCount, T.OrderLength);
  View[spOrders] = Orders.Value;

  THash Play;
  Play.Add(T.Playing, T.PatternMode, T.QueuedOrder, T.NextOrder, T.NextRow, T.CurrentPattern, T.CurrentOrder,
           T.CurrentRow, T.Speed, T.Tempo, T.TempoFraction, T.GlobalVolume);
  View[spPlayState] = Play.Value;

  THash Channels;
  Channels.Add(T.ChannelCount, T.BackgroundChannelCount, T.DrumChannelCount, T.AuxChannelCount, T.VoiceCount);
  for (const auto* List : {&T.ChannelSettings, &T.DrumChannelSettings, &T.AuxChannelSettings})
    for (const TEngineChannelSettings& S : *List)
      Channels.Add(S.Panning, S.Chorus, S.Reverb, S.Volume, S.RoutingA, S.AdLibChannel, S.Mute, S.Disabled,
                   S.Surround, S.PluginRouting);
  for (const auto& C : T.PatternChannels) Channels.Add(C.get(), C ? C->Muted : false);
  View[spChannels] = Channels.Value;

  THash Patterns;
  for (const auto& P : T.Patterns) {
    Patterns.Add(P.get());
    if (!P) continue;
    Patterns.Add(P->Rows, P->Channels);
    for (int32_t C = 0; C < P->Channels; ++C)
      for (int32_t R = 0; R < P->Rows; ++R) {
        const TEnginePatternNote N = P->GetNote(R, C);
        Patterns.Bytes(&N, sizeof(N));
      }
  }
  View[spPatterns] = Patterns.Value;

  THash Samples;
  for (const auto& S : T.Samples) {
    Samples.Add(S.get());
    if (!S) continue;
    Samples.Add(S->Data.get(), S->DataSize, S->Length, S->LoopStart, S->LoopEnd, S->SustainLoopStart,
                S->SustainLoopEnd, S->C5Speed, S->Panning, S->Volume, S->GlobalVolume, S->RelativeNote, S->FineTune,
                S->VibratoType, S->VibratoSpeed, S->VibratoDepth, S->VibratoRate, S->Bits, S->Channels);
    Samples.Add(S->Loop, S->LoopPingPong, S->SustainLoop, S->SustainLoopPingPong, S->LoopBackward,
                S->SustainLoopBackward, S->PanningActive, S->Float, S->ResamplingMethod);
    if (S->Data) Samples.Bytes(S->Data.get(), S->DataSize);
  }
  View[spSamples] = Samples.Value;

  THash Instruments;
  for (const auto& I : T.Instruments) {
    Instruments.Add(I.get());
    if (!I) continue;
    Instruments.Add(I->FadeOut, I->GlobalVolume, I->Panning, I->PanningActive, I->PitchEnvelopeAsFilter,
                    I->FilterType, I->NewNoteAction, I->DuplicateCheckType, I->DuplicateCheckAction, I->FilterCutoff,
                    I->FilterResonance, I->FilterCutoffGlide, I->FilterResonanceGlide, I->SpareSetting, I->MIDIBank,
                    I->MIDIProgram, I->MIDIChannel, I->MIDIDrumKey, I->PitchRangeSemitones, I->PitchRangeCents);
    for (const TEngineEnvelope* E : {&I->VolumeEnvelope, &I->PanningEnvelope, &I->PitchEnvelope,
                                     &I->FilterCutoffEnvelope, &I->FilterResonanceEnvelope})
      AddEnvelope(Instruments, *E);
    Instruments.Bytes(I->NoteMap.Samples, sizeof(I->NoteMap.Samples));
    Instruments.Bytes(I->NoteMap.Notes, sizeof(I->NoteMap.Notes));
  }
  View[spInstruments] = Instruments.Value;

  THash Graph;
  Graph.Add(T.ModularManager.get());
  if (T.ModularManager) {
    Graph.Add(T.ModularManager->GetCount());
    for (int32_t I = 0; I < T.ModularManager->GetCount(); ++I) Graph.Add(T.ModularManager->GetOperator(I));
  }
  View[spGraph] = Graph.Value;
  return View;
}

// A silent output with the probe. Events nest; the outermost one checks.
class TLockProbeSound : public TEngineSound {
public:
  using TEngineSound::TEngineSound;
  void Lock() override {
    if (GetLockCount() == 0 && Depth > 0) Check("a lock was taken");
    TEngineSound::Lock();
    if (GetLockCount() == 1 && HeapInUse != nullptr) HeldAtLock = HeapInUse();
  }
  void Unlock() override {
    if (GetLockCount() == 1 && HeapInUse != nullptr) {
      const uint64_t Held = HeapInUse();
      if (Held < HeldAtLock) LargestFreeUnderLock = std::max(LargestFreeUnderLock, HeldAtLock - Held);
      if (Held > HeldAtLock) LargestGrowthUnderLock = std::max(LargestGrowthUnderLock, Held - HeldAtLock);
    }
    TEngineSound::Unlock();
    if (GetLockCount() == 0 && Depth > 0) Unlocked = View();
  }
  // An event of the interface thread begins: the song as it is now is the test's own.
  void BeginEvent() {
    if (Depth++ == 0) Unlocked = View();
  }
  // It ends: a write after the last unlock counts too.
  void EndEvent() {
    if (Depth > 0 && --Depth == 0) Check("the event ended");
  }
  // The song writes found outside the lock so far.
  int32_t Violations() const { return WritesOutsideLock; }

  // What is freed or allocated while the lock is held, when a test gives the bytes the
  // heap holds (HeapInUse): the most by which one hold of the lock made that figure
  // shrink, and grow.
  uint64_t (*HeapInUse)() = nullptr;
  uint64_t LargestFreeUnderLock = 0;
  uint64_t LargestGrowthUnderLock = 0;

private:
  static TPlayerView View() { return PlayerView(*Globals::Track); }
  void Check(const char* When) {
    const TPlayerView Now = View();
    for (int32_t Part = 0; Part < spCount; ++Part)
      if (Now[size_t(Part)] != Unlocked[size_t(Part)]) {
        ++WritesOutsideLock;
        ADD_FAILURE() << "the " << PartName(Part) << " changed outside the engine lock (seen when " << When << ")";
      }
    Unlocked = Now;
  }
  int32_t Depth = 0;
  TPlayerView Unlocked{};
  int32_t WritesOutsideLock = 0;
  uint64_t HeldAtLock = 0;
};

} // namespace SongLockProbe
