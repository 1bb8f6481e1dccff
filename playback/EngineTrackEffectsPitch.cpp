// The pitch effect commands: portamento with its fine and extra-fine forms, tone portamento, note slides, arpeggio, and the oscillators' speed and depth (vibrato, tremolo, panbrello).
#include <algorithm>
#include <cstdlib>

#include "foundation/EngineFunctions.h"
#include "playback/EngineChannel.h"
#include "playback/EngineTrackEffects.h"
#include "song/EngineEffects.h"
#include "song/EnginePeriodTables.h"

using namespace EngineTrackEffects;

namespace {

// The factor that moves a period by Steps table steps towards a higher pitch
// (Up) or a lower one: the coarse tables step by 1/16 semitone, the fine ones by
// 1/64.
int32_t SlideFactor(bool Up, int32_t Steps, bool Fine) {
  using namespace EngineConstants;
  if (Fine) return Up ? FineLinearSlideDownTable[Steps & 15] : FineLinearSlideUpTable[Steps & 15];
  const int32_t I = std::min(Steps, 255);
  return Up ? LinearSlideDownTable[I] : LinearSlideUpTable[I];
}

// The linear slides that scale periods: outside the XM period model.
bool ScalesPeriods(const TEngineTrack& Track) {
  return Track.LinearSlides && TEngineTrack::GetPeriodModel(Track.TrackType) != TEngineTrack::pmXM;
}

// The period moved by a factor; a factor too small to change it still moves
// it by one unit in its direction.
int64_t ScaledPeriod(int64_t Period, int32_t Factor) {
  const int64_t Scaled = EngineFunctions::MulDiv64Round(Period, Factor, 65536);
  if (Scaled != Period) return Scaled;
  return Period + (Factor < 65536 ? -1 : 1);
}

// The fine and extra-fine slides on the row's first tick, towards a higher
// pitch (Up) or a lower one: y steps of 4 period units (1/16 semitone with
// linear slides), or extra fine of 1 unit (1/64 semitone). The period stays
// in 1..65535.
void FineSlide(TEngineTrack& Track, TEngineChannel& Channel, int32_t Parameter, bool Up, bool ExtraFine) {
  int32_t Y = Parameter & 15;
  if (Track.Behaviours().FinePortamentoMemory)
    Y = Remember(Channel.EffectMemory[TEngineChannel::MemoryExtraFinePortamento], Y);
  if (!Track.IsRowStartTick || Channel.Period == 0 || Y == 0) return;
  int64_t Period = Channel.Period;
  if (ScalesPeriods(Track)) Period = ScaledPeriod(Period, SlideFactor(Up, Y, ExtraFine));
  else Period += (Up ? -Y : Y) * (ExtraFine ? 1 : 4);
  // S3M: a period taken to 0 stops the note, as a slide does.
  if (Period < 1 && Track.Behaviours().PeriodFloorOnOutputOnly && !Track.AmigaLimits) {
    Channel.Fading = true;
    Channel.FadeVolume = 0;
  }
  Channel.Period = int32_t(std::clamp<int64_t>(Period, 1, 65535));
}

// portaup and portadown: the IT-style memories, the fine forms of the effect
// column, then the slide on the ticks that slide.
void Portamento(TEngineTrack& Track, TEngineChannel& Channel, int32_t Parameter, bool FromVolumeColumn, bool Up) {
  int32_t P = Parameter;
  uint8_t& OtherTicks = Channel.EffectMemory[TEngineChannel::MemoryPortamentoOtherTicks];
  if (Track.IsNewRow || !Track.Behaviours().PortamentoOtherTicksMemory) {
    P = Remember(Channel.EffectMemory[TEngineChannel::MemoryPortamento], P);
    OtherTicks = uint8_t(P);
  } else {
    P = OtherTicks;
  }
  if (!FromVolumeColumn && Track.Behaviours().PortamentoFineForms && P >= 0xE0) {
    const int32_t Y = P & 15;
    if (Y == 0) return;
    if (P >= 0xF0) Up ? Track.FinePortamentoUp(Channel, Y) : Track.FinePortamentoDown(Channel, Y);
    else Up ? Track.ExtraFinePortamentoUp(Channel, Y) : Track.ExtraFinePortamentoDown(Channel, Y);
    return;
  }
  if (Track.Speed == 1 || !Track.IsRowStartTick) Track.SlidePeriod(Channel, (Up ? -P : P) * 4);
}

// One tone-portamento step of Speed period units towards PortaTarget.
void StepTowardsTarget(TEngineTrack& Track, TEngineChannel& Channel, int32_t Speed) {
  const int64_t Period = Channel.Period;
  const int64_t Target = Channel.PortaTarget;
  const bool Up = Target < Period; // a smaller period is a higher pitch
  int64_t Step = Speed;
  if (ScalesPeriods(Track))
    Step = std::max<int64_t>(std::abs(ScaledPeriod(Period, SlideFactor(Up, Speed / 4, false)) - Period), 1);
  const int64_t Moved = Up ? std::max(Period - Step, Target) : std::min(Period + Step, Target);
  Channel.Period = int32_t(Moved);
  if (Moved == Target && Track.Behaviours().TonePortamentoClearsTarget) Channel.PortaTarget = 0;
}

// The oscillators keep their last non-zero speed and depth.
void SetOscillator(int32_t Parameter, int32_t DepthScale, uint8_t& Speed, uint8_t& Depth, bool& Active) {
  const int32_t X = (Parameter >> 4) & 15;
  const int32_t Y = Parameter & 15;
  if (Y > 0) Depth = uint8_t(Y * DepthScale);
  if (X > 0) Speed = uint8_t(X);
  Active = true;
}

} // namespace

void TEngineTrack::PortamentoUp(TEngineChannel& Channel, int32_t Parameter, bool FromVolumeColumn) {
  Portamento(*this, Channel, Parameter, FromVolumeColumn, true);
}

void TEngineTrack::PortamentoDown(TEngineChannel& Channel, int32_t Parameter, bool FromVolumeColumn) {
  Portamento(*this, Channel, Parameter, FromVolumeColumn, false);
}

void TEngineTrack::FinePortamentoUp(TEngineChannel& Channel, int32_t Parameter) {
  FineSlide(*this, Channel, Parameter, true, false);
}

void TEngineTrack::FinePortamentoDown(TEngineChannel& Channel, int32_t Parameter) {
  FineSlide(*this, Channel, Parameter, false, false);
}

void TEngineTrack::ExtraFinePortamentoUp(TEngineChannel& Channel, int32_t Parameter) {
  FineSlide(*this, Channel, Parameter, true, true);
}

void TEngineTrack::ExtraFinePortamentoDown(TEngineChannel& Channel, int32_t Parameter) {
  FineSlide(*this, Channel, Parameter, false, true);
}

void TEngineTrack::TonePortamento(TEngineChannel& Channel, int32_t Parameter) {
  int32_t P = Parameter;
  // IT-like songs share the portamento memory unless Gxx is kept apart.
  if (Behaviours().TonePortamentoSharesMemory && !CompatibleGxx) {
    uint8_t& OtherTicks = Channel.EffectMemory[TEngineChannel::MemoryTonePortamentoOtherTicks];
    if (IsNewRow || Behaviours().TonePortamentoMemoryEveryTick) {
      P = Remember(Channel.EffectMemory[TEngineChannel::MemoryPortamento], P);
      OtherTicks = uint8_t(P);
    } else {
      P = OtherTicks;
    }
  }
  if (P != 0) Channel.TonePortaSpeed = P * 4;
  Channel.TonePortaActive = true;
  if (!IsRowStartTick && Channel.Period != 0 && Channel.PortaTarget != 0 && Channel.TonePortaSpeed != 0)
    StepTowardsTarget(*this, Channel, Channel.TonePortaSpeed);
}

void TEngineTrack::NoteSlide(TEngineChannel& Channel, int32_t Parameter, int32_t Direction) {
  if (IsRowStartTick) {
    if ((Parameter >> 4) != 0) Channel.NoteSlideInterval = (Parameter >> 4) & 15;
    if ((Parameter & 15) != 0) Channel.NoteSlideStep = Parameter & 15;
    Channel.NoteSlideCountdown = Channel.NoteSlideInterval;
    return;
  }
  if (Channel.NoteSlideCountdown < 1 || --Channel.NoteSlideCountdown > 0) return;
  Channel.NoteSlideCountdown = Channel.NoteSlideInterval;
  const int32_t Old = Channel.NoteSlideNote;
  const int32_t New = Old + Direction * Channel.NoteSlideStep;
  const int32_t OldPeriod = GetPeriod(Old, Channel.Finetune, Channel.C5Speed);
  const int32_t NewPeriod = GetPeriod(New, Channel.Finetune, Channel.C5Speed);
  // A slide off either end of the note range stays on the last note.
  if (OldPeriod == 0 || NewPeriod == 0) return;
  Channel.NoteSlideNote = New;
  Channel.Period = std::max(Channel.Period + NewPeriod - OldPeriod, 1);
}

void TEngineTrack::Vibrato(TEngineChannel& Channel, int32_t Parameter) {
  SetOscillator(Parameter, 4, Channel.VibratoSpeed, Channel.VibratoDepth, Channel.VibratoActive);
}

void TEngineTrack::FineVibrato(TEngineChannel& Channel, int32_t Parameter) {
  SetOscillator(Parameter, 1, Channel.VibratoSpeed, Channel.VibratoDepth, Channel.VibratoActive);
}

void TEngineTrack::Tremolo(TEngineChannel& Channel, int32_t Parameter) {
  SetOscillator(Parameter, 4, Channel.TremoloSpeed, Channel.TremoloDepth, Channel.TremoloActive);
}

void TEngineTrack::Panbrello(TEngineChannel& Channel, int32_t Parameter) {
  SetOscillator(Parameter, 1, Channel.PanbrelloSpeed, Channel.PanbrelloDepth, Channel.PanbrelloActive);
}

void EngineTrackEffects::Arpeggio(TEngineTrack& Track, TEngineChannel& Channel, int32_t Parameter) {
  const bool EveryTick = Track.Behaviours().ArpeggioEveryTick;
  if (!EveryTick && !(Track.IsNewRow && Channel.Period != 0 && Channel.Note != 0)) return;
  if (!Track.Behaviours().ArpeggioWithoutParameter && Parameter == 0) return;
  Channel.ActiveEffect = fxArpeggio;
  if (Parameter != 0) Channel.EffectMemory[TEngineChannel::MemoryArpeggio] = uint8_t(Parameter);
}
