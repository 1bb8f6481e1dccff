// Pattern automation and the plugin-effect column, once per tick before the rows are read: envelopes into the global and channel values, plugin parameters and MIDI controllers; effect codes bound to plugin parameters.
#include <algorithm>
#include <cmath>

#include "playback/EngineChannel.h"
#include "playback/EngineTrackMIDI.h"
#include "playback/EngineTrackRowChannels.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineTrack.h"

namespace {

// The envelope's value at the current row and tick, rounded to the nearest
// integer (halves up).
// Where it gives none (no envelope, no points, before the first point) Value
// becomes -1 with MissingAsNone and is left alone otherwise.
void EvaluateAutomation(const TEngineTrack& Track, const TEngineAutomationEnvelope* Envelope, int32_t& Value,
                        bool MissingAsNone) {
  const float Result = EngineAutomationEnvelope::Evaluate(Envelope, Track.CurrentRow, Track.TickCounter, true,
                                                          std::max(Track.GetTicksPerRow(), 1));
  if (Result >= 0.0f)
    Value = int32_t(std::lround(std::min(Result, 2147483520.0f)));
  else if (MissingAsNone)
    Value = -1;
}

// A muted S3M channel takes no automation and no plugin effects, as it runs
// no effects.
bool TakesAutomation(const TEngineTrack& Track, const TEngineChannel* Channel) {
  return Channel != nullptr && !Channel->Disabled && !(Track.Behaviours().MutedChannelsRunNoEffects && Channel->Muted);
}

// The five envelopes of a channel (nil: none) into its automation values.
// Unless the song keeps the automated volume apart, the volume envelope sets
// the channel volume (0..255 onto 0..64): in whole steps for pattern
// channels, exactly for drum channels.
void ApplyChannelAutomation(const TEngineTrack& Track, TEngineChannel& Channel,
                            const TEnginePatternChannelAutomation* Block, bool Drum) {
  using TBlock = TEnginePatternChannelAutomation;
  // Without a block no envelope gives a value: the five are left alone.
  if (Block != nullptr) {
    EvaluateAutomation(Track, &Block->Envelopes[TBlock::pcaVolume], Channel.AutoVolume, false);
    EvaluateAutomation(Track, &Block->Envelopes[TBlock::pcaPanning], Channel.AutoPanning, false);
    EvaluateAutomation(Track, &Block->Envelopes[TBlock::pcaPitch], Channel.AutoPitch, false);
    EvaluateAutomation(Track, &Block->Envelopes[TBlock::pcaFilterCutoff], Channel.AutoCutoff, false);
    EvaluateAutomation(Track, &Block->Envelopes[TBlock::pcaFilterResonance], Channel.AutoResonance, false);
  }
  if (Channel.AutoVolume < 0 || Track.AutomationSeparateVolume) return;
  Channel.ChannelVolume =
      Drum ? float(Channel.AutoVolume) * 64.0f / 255.0f : float(Channel.AutoVolume * 64 / 255);
  Channel.AutoVolume = -1;
}

// A controller change goes to the routing graph's master MIDI manager, or to
// the MIDI manager of the plugin the automation names when that plugin is
// loaded; the tracker-to-MIDI translation owns both. It is stamped at offset 0
// of the block that the tick starts, as the tick's notes are.
void SendControllerChange(TEngineTrack& Track, const TEngineMIDIControllerAutomation& Automation, uint8_t Value) {
  if (Track.MIDITranslator == nullptr || !Track.ModularManager) return;
  TEngineModularOperator* Receiver = nullptr;
  if (Automation.PluginNumber < 0) {
    Receiver = Track.ModularManager->Master;
  } else {
    TEngineModularPluginOperator* Operator = Track.ModularManager->FindPluginOperatorByNumber(Automation.PluginNumber);
    if (Operator != nullptr && Operator->Plugin && Operator->Plugin->Loaded) Receiver = Operator;
  }
  if (Receiver == nullptr) return;
  Track.MIDITranslator->AddControllerChange(Track, *Receiver, 0,
                                            uint8_t(0xB0 | (Automation.Channel & 15)),
                                            uint8_t(Automation.Controller & 0x7F), Value);
}

// Plugin parameters take the envelope on every tick; MIDI controllers only
// when the value changed, on the MIDI scale (0..255 halved, rounding up).
void ProcessPluginAndControllerAutomation(TEngineTrack& Track, int32_t Pattern) {
  if (Track.PluginAutomations)
    for (int32_t I = 0; I < Track.PluginAutomations->GetCount(); ++I) {
      TEnginePluginAutomation* Automation = Track.PluginAutomations->Get(I);
      if (Automation == nullptr || Automation->Operator == nullptr) continue;
      int32_t Value = -1;
      EvaluateAutomation(Track, &Automation->Envelopes[Pattern], Value, false);
      if (Value >= 0) Track.QueuePluginParameter(Automation->Operator, Automation->Parameter, float(Value) / 255.0f);
    }
  if (Track.MIDIControllerAutomations)
    for (int32_t I = 0; I < Track.MIDIControllerAutomations->GetCount(); ++I) {
      TEngineMIDIControllerAutomation* Automation = Track.MIDIControllerAutomations->Get(I);
      if (Automation == nullptr) continue;
      int32_t Value = -1;
      EvaluateAutomation(Track, Automation->Envelopes.Find(Pattern), Value, false);
      if (Value < 0 || Value == Automation->LastValue) continue;
      Automation->LastValue = Value;
      SendControllerChange(Track, *Automation, uint8_t(std::clamp((Value + 1) / 2, 0, 127)));
    }
}

// The plugin parameters bound to the cell's effect code: at once, or with
// smoothing as a glide from the parameter's value at the row's start to the
// target on the row's last tick.
void ProcessChannelPluginEffects(TEngineTrack& Track, TEngineChannel* Channel) {
  if (!TakesAutomation(Track, Channel) || !Track.PluginEffects) return;
  const int32_t Code = Channel->Cell.Effect;
  if (Code == 0 || Code > TEnginePluginEffect::MaxCode) return;
  const float Target = float(Channel->Cell.Parameter & 0xFF) / 255.0f;
  for (TEnginePluginEffect* Effect : Track.PluginEffects->EffectsOfCode(Code)) {
    if (Effect == nullptr || Effect->Operator == nullptr) continue;
    float Value = Target;
    if (Effect->Smooth) {
      if (Track.IsNewRow) {
        TEnginePlugin* Plugin = Effect->Plugin != nullptr ? Effect->Plugin : Effect->Operator->Plugin.get();
        Effect->StartValue = Plugin != nullptr ? Plugin->GetParameter(Effect->Parameter) : 0.0f;
        Effect->Step = (Target - Effect->StartValue) / float(std::max(Track.GetTicksPerRow(), 1));
      }
      Value = float(Track.TickCounter + 1) * Effect->Step + Effect->StartValue;
    }
    Track.QueuePluginParameter(Effect->Operator, Effect->Parameter, Value);
  }
}

} // namespace

void TEngineTrack::ProcessAutomation() {
  if (CurrentPattern < 0 || CurrentPattern >= UsablePatterns) return;
  const TEnginePattern* Pattern = GetPattern(CurrentPattern);
  if (Pattern == nullptr || !Pattern->HasCells() || CurrentRow < 0 || CurrentRow >= Pattern->Rows) return;

  EvaluateAutomation(*this, &Pattern->MasterVolumeAutomation, GlobalVolume, false);

  const int32_t Channels = std::min(ChannelCount, int32_t(PatternChannels.size()));
  for (int32_t I = 0; I < Channels; ++I) {
    TEngineChannel* Channel = PatternChannels[size_t(I)].get();
    if (TakesAutomation(*this, Channel))
      ApplyChannelAutomation(*this, *Channel, Pattern->ChannelAutomations.Find(size_t(I)), false);
  }
  if (CurrentDrumPattern >= 0 && CurrentDrumPattern <= UsablePatterns)
    for (int32_t I = 0; I < int32_t(DrumChannels.size()); ++I) {
      TEngineChannel* Channel = DrumChannels[size_t(I)].get();
      if (TakesAutomation(*this, Channel))
        ApplyChannelAutomation(*this, *Channel, GetDrumAutomation(I, CurrentDrumPattern), true);
    }
  ProcessPluginAndControllerAutomation(*this, CurrentPattern);
}

void TEngineTrack::ProcessPluginEffects() {
  EngineTrack::ForEachRowChannel(*this, [this](TEngineChannel* Channel) { ProcessChannelPluginEffects(*this, Channel); });
}
