// Songs built in code for the player's and the mixer's tests.
#include "playback/PlayerSongBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "playback/EngineChannel.h"
#include "song/ModuleFixtureSupport.h"
#include "song/EngineEnvelope.h"
#include "song/EngineInstrument.h"
#include "song/EngineSample.h"

namespace PlayerSongs {

// Builds small songs in memory for tests, straight through the engine's own types, so no module
// file is read. MakeSong comes first, since the other builders write into the song it returns;
// AddSample, AddInstrument and PutCell then fill its slots and patterns, and AddInstrument hands
// its five envelope setups to SetEnvelope. The caller owns the song, while the returned sample and
// instrument references point into it. Slot, pattern and channel numbers are used as indices
// without a check.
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

TEngineSample& AddSample(TEngineTrack& Song, int32_t Slot, const TSampleSetup& Setup) {
  TEngineSample& S = ModuleFixtures::PutSample(Song, Slot, Setup.Length, 3);
  // Conversion runs while the sample still has no loops from the setup, and a failed one is only
  // recorded by EXPECT_TRUE: the rest of the setup is still applied.
  if (Setup.Bits == 16) {
    EXPECT_TRUE(S.ConvertFormat(16, 1, false));
  }
  S.Loop = Setup.Loop;
  S.LoopStart = Setup.LoopStart;
  S.LoopEnd = Setup.LoopEnd;
  S.LoopPingPong = Setup.LoopPingPong;
  S.SustainLoop = Setup.SustainLoop;
  S.SustainLoopStart = Setup.SustainLoopStart;
  S.SustainLoopEnd = Setup.SustainLoopEnd;
  S.SustainLoopPingPong = Setup.SustainLoopPingPong;
  S.C5Speed = Setup.C5Speed;
  S.Volume = Setup.Volume;
  S.GlobalVolume = Setup.GlobalVolume;
  S.PanningActive = Setup.PanningActive;
  S.Panning = Setup.Panning;
  S.RelativeNote = Setup.RelativeNote;
  S.FineTune = Setup.FineTune;
  // Comes last because it has to see the final data, loops and tuning; a field changed afterwards
  // through the returned reference needs another Prepare.
  S.Prepare(true);
  return S;
}

void SetEnvelope(TEngineEnvelope& Envelope, const TEnvelopeSetup& Setup) {
  Envelope.Clear();
  // Points beyond MaxPoints are dropped silently. With no points, Count keeps what Clear gave it
  // and the envelope stays disabled.
  const size_t Count = std::min(Setup.Points.size(), size_t(TEngineEnvelope::MaxPoints));
  for (size_t I = 0; I < Count; ++I) {
    Envelope.Ticks[I] = Setup.Points[I].first;
    Envelope.Values[I] = Setup.Points[I].second;
  }
  if (Count > 0) Envelope.Count = uint16_t(Count);
  Envelope.Enabled = Count > 0;
  Envelope.Loop = Setup.LoopStart >= 0;
  Envelope.LoopStart = uint16_t(std::max(Setup.LoopStart, 0));
  // An end left at -1, or set before the start, is raised to the start: LoopStart 3 with LoopEnd
  // -1 gives a loop on point 3 alone. Without a loop both become 0, so -1 never wraps in the
  // unsigned fields. The sustain loop below follows the same rule.
  Envelope.LoopEnd = uint16_t(std::max(Setup.LoopEnd, Setup.LoopStart < 0 ? 0 : Setup.LoopStart));
  Envelope.SustainLoop = Setup.SustainStart >= 0;
  Envelope.SustainStart = uint16_t(std::max(Setup.SustainStart, 0));
  Envelope.SustainEnd = uint16_t(std::max(Setup.SustainEnd, Setup.SustainStart < 0 ? 0 : Setup.SustainStart));
  Envelope.Carry = Setup.Carry;
  Envelope.Swing = Setup.Swing;
}

TEngineInstrument& AddInstrument(TEngineTrack& Song, int32_t Slot, const TInstrumentSetup& Setup) {
  auto& Place = Song.Instruments[size_t(Slot)];
  // Destroys any instrument already in the slot, so references to it from an earlier call dangle.
  Place = std::make_unique<TEngineInstrument>(uint32_t(Slot));
  TEngineInstrument& I = *Place;
  if (Setup.Keys.empty()) {
    I.ClearToOwnSample();
  } else {
    I.Clear();
    for (const TKeyRange& Range : Setup.Keys)
      for (int32_t Key = std::max(Range.FirstKey, 1); Key <= std::min(Range.LastKey, 128); ++Key) {
        // The first range to give a key a sample keeps it; a range whose Sample is 0 leaves its
        // keys open to later ranges.
        if (I.NoteMap.Samples[Key - 1] != 0) continue;
        I.NoteMap.Samples[Key - 1] = Range.Sample;
        // The note is held within 1..120 although keys run to 128: key 125 without transpose plays
        // note 120, and key 5 with -12 plays note 1.
        I.NoteMap.Notes[Key - 1] = uint8_t(std::clamp(Key + Range.Transpose, 1, 120));
      }
  }
  SetEnvelope(I.VolumeEnvelope, Setup.Volume);
  SetEnvelope(I.PanningEnvelope, Setup.Panning);
  SetEnvelope(I.PitchEnvelope, Setup.Pitch);
  SetEnvelope(I.FilterCutoffEnvelope, Setup.Cutoff);
  SetEnvelope(I.FilterResonanceEnvelope, Setup.Resonance);
  I.FadeOut = Setup.FadeOut;
  I.NewNoteAction = Setup.NewNoteAction;
  I.DuplicateCheckType = Setup.DuplicateCheckType;
  I.DuplicateCheckAction = Setup.DuplicateCheckAction;
  I.GlobalVolume = Setup.GlobalVolume;
  I.PanningActive = Setup.DefaultPanningActive;
  I.Panning = Setup.DefaultPanning;
  return I;
}

void PutCell(TEngineTrack& Song, int32_t Pattern, int32_t Row, int32_t Channel, const TEnginePatternNote& Cell) {
  ModuleFixtures::PutCell(Song, Pattern, Row, Channel, Cell.Note, Cell.Instrument, Cell.Effect, Cell.Parameter);
  // The fixture call above makes sure the pattern exists but isn't given the volume column; this
  // second write stores the whole cell and relies on that pattern being there.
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
