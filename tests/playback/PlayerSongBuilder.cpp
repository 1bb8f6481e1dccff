// Songs built in code for the player's and the mixer's tests.
#include "playback/PlayerSongBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "song/ModuleFixtureSupport.h"
#include "song/EngineEnvelope.h"
#include "song/EngineInstrument.h"
#include "song/EngineSample.h"

namespace PlayerSongs {

std::unique_ptr<TEngineTrack> MakeSong(TEngineTrackType Type, int32_t Channels, bool InstrumentMode) {
  auto Song = std::make_unique<TEngineTrack>();
  Song->NewSong(Type);
  Song->SetChannelCount(Channels);
  Song->InstrumentMode = InstrumentMode;
  Song->UpdateChannelFormats();
  for (int32_t I = 0; I < Song->ChannelCount; ++I) {
    Song->PatternChannels[size_t(I)]->Reset();
    Song->PatternChannels[size_t(I)]->ApplySettings(Song->ChannelSettings[size_t(I)]);
  }
  for (auto& Channel : Song->BackgroundChannels) Channel->Reset();
  return Song;
}

TEngineSample& AddSample(TEngineTrack& Song, int32_t Slot, const TSampleSpec& Spec) {
  TEngineSample& S = ModuleFixtures::PutSample(Song, Slot, Spec.Length, 3);
  if (Spec.Bits == 16) {
    EXPECT_TRUE(S.ConvertFormat(16, 1, false));
  }
  S.Loop = Spec.Loop;
  S.LoopStart = Spec.LoopStart;
  S.LoopEnd = Spec.LoopEnd;
  S.LoopPingPong = Spec.LoopPingPong;
  S.SustainLoop = Spec.SustainLoop;
  S.SustainLoopStart = Spec.SustainLoopStart;
  S.SustainLoopEnd = Spec.SustainLoopEnd;
  S.SustainLoopPingPong = Spec.SustainLoopPingPong;
  S.C5Speed = Spec.C5Speed;
  S.Volume = Spec.Volume;
  S.GlobalVolume = Spec.GlobalVolume;
  S.PanningActive = Spec.PanningActive;
  S.Panning = Spec.Panning;
  S.RelativeNote = Spec.RelativeNote;
  S.FineTune = Spec.FineTune;
  S.Prepare(true);
  return S;
}

void SetEnvelope(TEngineEnvelope& Envelope, const TEnvelopeSpec& Spec) {
  Envelope.Clear();
  const size_t Count = std::min(Spec.Points.size(), size_t(TEngineEnvelope::MaxPoints));
  for (size_t I = 0; I < Count; ++I) {
    Envelope.Ticks[I] = Spec.Points[I].first;
    Envelope.Values[I] = Spec.Points[I].second;
  }
  if (Count > 0) Envelope.Count = uint16_t(Count);
  Envelope.Enabled = Count > 0;
  Envelope.Loop = Spec.LoopStart >= 0;
  Envelope.LoopStart = uint16_t(std::max(Spec.LoopStart, 0));
  Envelope.LoopEnd = uint16_t(std::max(Spec.LoopEnd, Spec.LoopStart < 0 ? 0 : Spec.LoopStart));
  Envelope.SustainLoop = Spec.SustainStart >= 0;
  Envelope.SustainStart = uint16_t(std::max(Spec.SustainStart, 0));
  Envelope.SustainEnd = uint16_t(std::max(Spec.SustainEnd, Spec.SustainStart < 0 ? 0 : Spec.SustainStart));
  Envelope.Carry = Spec.Carry;
  Envelope.Swing = Spec.Swing;
}

TEngineInstrument& AddInstrument(TEngineTrack& Song, int32_t Slot, const TInstrumentSpec& Spec) {
  auto& Place = Song.Instruments[size_t(Slot)];
  Place = std::make_unique<TEngineInstrument>(uint32_t(Slot));
  TEngineInstrument& I = *Place;
  if (Spec.Keys.empty()) {
    I.ClearToOwnSample();
  } else {
    I.Clear();
    for (const TKeyRange& Range : Spec.Keys)
      for (int32_t Key = std::max(Range.FirstKey, 1); Key <= std::min(Range.LastKey, 128); ++Key) {
        if (I.NoteMap.Samples[Key - 1] != 0) continue;
        I.NoteMap.Samples[Key - 1] = Range.Sample;
        I.NoteMap.Notes[Key - 1] = uint8_t(std::clamp(Key + Range.Transpose, 1, 120));
      }
  }
  SetEnvelope(I.VolumeEnvelope, Spec.Volume);
  SetEnvelope(I.PanningEnvelope, Spec.Panning);
  SetEnvelope(I.PitchEnvelope, Spec.Pitch);
  SetEnvelope(I.FilterCutoffEnvelope, Spec.Cutoff);
  SetEnvelope(I.FilterResonanceEnvelope, Spec.Resonance);
  I.FadeOut = Spec.FadeOut;
  I.NewNoteAction = Spec.NewNoteAction;
  I.DuplicateCheckType = Spec.DuplicateCheckType;
  I.DuplicateCheckAction = Spec.DuplicateCheckAction;
  I.GlobalVolume = Spec.GlobalVolume;
  I.PanningActive = Spec.DefaultPanningActive;
  I.Panning = Spec.DefaultPanning;
  return I;
}

void PutCell(TEngineTrack& Song, int32_t Pattern, int32_t Row, int32_t Channel, const TEnginePatternNote& Cell) {
  ModuleFixtures::PutCell(Song, Pattern, Row, Channel, Cell.Note, Cell.Instrument, Cell.Effect, Cell.Parameter);
  Song.Patterns[size_t(Pattern)]->SetNote(Row, Channel, Cell);
}

TEnginePatternNote Cell(uint8_t Note, uint8_t Instrument, uint16_t Effect, uint16_t Parameter, uint8_t VolumeCommand,
                        uint8_t Volume) {
  TEnginePatternNote C;
  C.Note = Note;
  C.Instrument = Instrument;
  C.Effect = Effect;
  C.Parameter = Parameter;
  C.VolumeCommand = VolumeCommand;
  C.Volume = Volume;
  return C;
}

} // namespace PlayerSongs
