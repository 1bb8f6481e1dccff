// The volume and panning effect commands: volume, channel-volume, global-volume and panning slides with their fine forms, and the commands that set volume and panning.
#include <algorithm>

#include "playback/EngineChannel.h"
#include "playback/EngineTrackEffects.h"

using namespace EngineTrackEffects;

namespace {

// Turns volume and panning commands into changes of the channel's NoteVolume, ChannelVolume and
// Panning and of the song's GlobalVolume. A slide first settles its parameter through an effect
// memory, where it uses one, then splits it into nibbles and moves the value only on the ticks its
// form allows. The song type's behaviour flags decide which nibble wins and whether fine forms
// exist. NoteVolume, GlobalVolume and Panning run from 0 to 256, so a step on a 64 scale counts 4,
// while ChannelVolume stays a float from 0 to 64. The setting commands write at once, with no
// memory or tick test.
int32_t Clamp256(int32_t Value) { return std::clamp(Value, 0, 256); }

// The MOD and XM families let the high nibble win: a slide up when it is
// non-zero, else a slide down by the low nibble.
int32_t HighNibbleWins(int32_t Parameter) { return (Parameter & 0xF0) != 0 ? Parameter & 0xF0 : Parameter & 0x0F; }

// The fine forms of a slide parameter: xF with x > 0 a step up by x, Fy with
// y > 0 a step down by y, in this order.
enum class TFineSlide { None, Up, Down };
TFineSlide FineForm(int32_t Parameter) {
  const int32_t X = Parameter >> 4;
  const int32_t Y = Parameter & 15;
  // The order matters for FF, which matches both tests and becomes a step up by 15. F0 and 0F
  // match neither, because the other nibble must be above 0, and stay ordinary slides.
  if (Y == 15 && X > 0) return TFineSlide::Up;
  if (X == 15 && Y > 0) return TFineSlide::Down;
  return TFineSlide::None;
}

// The memory of a fine volume slide: XM keeps up and down in the two nibbles
// of one byte, the other types one byte chosen by the caller's flag.
int32_t FineVolumeMemory(TEngineTrack& Track, TEngineChannel& Channel, int32_t Parameter, bool Up, bool VolumeColumn) {
  if (Track.Behaviours().FineVolumeSlideNibbleMemory) {
    uint8_t& Memory = Channel.EffectMemory[TEngineChannel::MemoryFineVolumeSlide];
    const int32_t Shift = Up ? 4 : 0;
    if (Parameter == 0) return (Memory >> Shift) & 15;
    // Only the nibble of this direction is replaced. With 0x35 stored, a slide up by 2 leaves
    // 0x25, so a later slide down with parameter 0 still finds 5.
    Memory = uint8_t((Memory & ~(15 << Shift)) | ((Parameter & 15) << Shift));
    return Parameter;
  }
  const int32_t Slot = VolumeColumn ? TEngineChannel::MemoryVolumeColumnSlide : TEngineChannel::MemoryFineVolumeSlide;
  return Remember(Channel.EffectMemory[Slot], Parameter);
}

void FineVolumeSlide(TEngineTrack& Track, TEngineChannel& Channel, int32_t Parameter, bool Up, bool VolumeColumn) {
  // The memory is updated before the tick test, so it takes the parameter on whichever tick the
  // command runs; the volume itself moves once a row.
  const int32_t P = FineVolumeMemory(Track, Channel, Parameter, Up, VolumeColumn);
  if (!Track.IsRowStartTick) return;
  Channel.NoteVolume = Clamp256(Channel.NoteVolume + (Up ? P : -P) * 4);
  if (Track.Behaviours().VolumeSlideHardStart) Channel.HardStart = true;
}

} // namespace

void TEngineTrack::VolumeSlide(TEngineChannel& Channel, int32_t Parameter) {
  const TEngineTrackBehaviours& B = Behaviours();
  int32_t P = Remember(Channel.EffectMemory[TEngineChannel::MemoryVolumeSlide], Parameter);
  // This must come before the fine-form test: 3F turns into 30 here and is then a plain slide up
  // by 3, not a fine step.
  if (B.VolumeSlideHighNibbleWins) P = HighNibbleWins(P);
  const int32_t X = P >> 4;
  const int32_t Y = P & 15;
  int32_t Volume = Channel.NoteVolume;
  if (B.VolumeSlideFineForms) {
    switch (FineForm(P)) {
    // A fine form leaves entirely through the fine slide, which also stores the nibble in the fine
    // slide's own memory. 3F raises NoteVolume by 12 on the row's first tick and does nothing on
    // the others.
    case TFineSlide::Up: FineVolumeSlideUp(Channel, X, false); return;
    case TFineSlide::Down: FineVolumeSlideDown(Channel, Y, false); return;
    case TFineSlide::None: break;
    }
    // D0F and DF0 also step on the row's first tick (IT songs rely on it).
    if (IsRowStartTick && !FastVolumeSlides) {
      if (P == 0x0F) Volume -= 60;
      if (P == 0xF0) Volume += 60;
    }
  }
  if (!IsRowStartTick || FastVolumeSlides) {
    if (Y == 0) Volume += X * 4;
    else if (!(B.SlideWithBothNibblesStays && X != 0)) Volume -= Y * 4;
  }
  if (B.VolumeSlideHardStart) Channel.HardStart = true;
  Channel.NoteVolume = Clamp256(Volume);
}

void TEngineTrack::FineVolumeSlideUp(TEngineChannel& Channel, int32_t Parameter, bool UseVolumeColumnMemory) {
  FineVolumeSlide(*this, Channel, Parameter, true, UseVolumeColumnMemory);
}

void TEngineTrack::FineVolumeSlideDown(TEngineChannel& Channel, int32_t Parameter, bool UseVolumeColumnMemory) {
  FineVolumeSlide(*this, Channel, Parameter, false, UseVolumeColumnMemory);
}

void TEngineTrack::ChannelVolumeSlide(TEngineChannel& Channel, int32_t Parameter) {
  const int32_t P = Remember(Channel.EffectMemory[TEngineChannel::MemoryChannelVolumeSlide], Parameter);
  const int32_t X = P >> 4;
  const int32_t Y = P & 15;
  float Step = 0.0f;
  switch (FineForm(P)) {
  case TFineSlide::Up: Step = IsRowStartTick ? float(X) : 0.0f; break;
  case TFineSlide::Down: Step = IsRowStartTick ? -float(Y) : 0.0f; break;
  case TFineSlide::None:
    // Both nibbles set means down here whatever the song type: 25 takes 5 off on each tick after
    // the first.
    if (!IsRowStartTick) Step = Y == 0 ? float(X) : -float(Y);
    break;
  }
  Channel.ChannelVolume = std::clamp(Channel.ChannelVolume + Step, 0.0f, 64.0f);
}

void TEngineTrack::GlobalVolumeSlide(TEngineChannel& Channel, int32_t Parameter) {
  const TEngineTrackBehaviours& B = Behaviours();
  const bool PerChannel = B.GlobalVolumeSlidePerChannel;
  // The memory belongs either to the channel or to the whole song. In the shared case a slide on
  // one channel changes what another channel recalls.
  int32_t P = Remember(PerChannel ? Channel.GlobalVolumeSlideMemory : GlobalVolumeSlideMemory, Parameter);
  // Once one nibble has been cleared, neither fine form can match, so these song types slide only
  // on the ticks after the first.
  if (B.GlobalVolumeSlideHighNibbleWins) P = HighNibbleWins(P);
  const int32_t X = P >> 4;
  const int32_t Y = P & 15;
  int32_t Step = 0;
  switch (FineForm(P)) {
  case TFineSlide::Up: Step = IsNewRow ? X : 0; break;
  case TFineSlide::Down: Step = IsNewRow ? -Y : 0; break;
  case TFineSlide::None:
    if (IsNewRow) break;
    // Unlike the note volume slide, the high nibble wins when both are set: 23 moves up by 2, or
    // not at all where such a parameter is ignored.
    if (X > 0) Step = (B.GlobalVolumeSlideBothNibblesStays && Y != 0) ? 0 : X;
    else Step = -Y;
    break;
  }
  // The step is scaled to the 0 to 256 range: a slide by 3 moves GlobalVolume by 6 where the song
  // counts to 128, and by 12 where it counts to 64.
  GlobalVolume = Clamp256(GlobalVolume + Step * (B.GlobalVolumeOf128 ? 2 : 4));
}

void TEngineTrack::PanningSlide(TEngineChannel& Channel, int32_t Parameter, bool UseMemory) {
  const TEngineTrackBehaviours& B = Behaviours();
  // Without memory a parameter of 0 simply moves nothing, and the stored slide is left alone.
  int32_t P = UseMemory ? Remember(Channel.EffectMemory[TEngineChannel::MemoryPanningSlide], Parameter) : Parameter;
  if (B.PanningSlideHighNibbleWins) P = HighNibbleWins(P);
  const int32_t X = P >> 4;
  const int32_t Y = P & 15;
  int32_t Right = 0; // the move towards the right; negative moves left
  if (B.PanningSlideFineForms) {
    switch (FineForm(P)) {
    // The high nibble moves left in this branch, so the form called Up lowers Panning: 3F takes
    // off 12 and F3 adds 12, once a row.
    case TFineSlide::Up: Right = IsRowStartTick ? -X * 4 : 0; break;
    case TFineSlide::Down: Right = IsRowStartTick ? Y * 4 : 0; break;
    case TFineSlide::None:
      if (IsRowStartTick) break;
      if (Y == 0) Right = -X * 4;
      else if (!(B.SlideWithBothNibblesStays && X != 0)) Right = Y * 4;
      break;
    }
  } else if (!IsRowStartTick) {
    // The directions are the reverse of the fine-form branch: the high nibble moves right. Quarter
    // steps cancel the factor 4 exactly, so 30 moves by 3 instead of 12.
    Right = Y == 0 ? X * 4 : -Y * 4;
    if (B.PanningSlideQuarterSteps) Right /= 4;
  }
  Channel.Panning = Clamp256(Channel.Panning + Right);
}

// ---------------------------------------------------------------------------
// The commands that set volume and panning

void EngineTrackEffects::SetVolume(TEngineChannel& Channel, int32_t Parameter) {
  Channel.NoteVolume = std::min(Parameter, 64) * 4;
  Channel.HardStart = true;
}

void EngineTrackEffects::SetChannelVolume(TEngineChannel& Channel, int32_t Parameter) {
  // A value above 64 is ignored as a whole, HardStart included, whereas SetVolume limits it to 64.
  if (Parameter > 64) return;
  Channel.ChannelVolume = float(Parameter);
  Channel.HardStart = true;
}

void EngineTrackEffects::SetGlobalVolume(TEngineTrack& Track, int32_t Parameter) {
  // Both scales are brought to 0 to 128 before the range test. On the 64 scale, 64 gives 128 and
  // is stored as 256, while 65 gives 130 and is ignored.
  const int32_t Value = Track.Behaviours().GlobalVolumeOf128 ? Parameter : Parameter * 2;
  if (Value <= 128) Track.GlobalVolume = Value * 2;
}

void EngineTrackEffects::SetPanning(TEngineTrack& Track, TEngineChannel& Channel, int32_t Parameter) {
  const TEngineTrackBehaviours& B = Track.Behaviours();
  // Surround ends even when the parameter matches no case below; such a value, 0x90 for example,
  // leaves Panning unchanged but still sets HardStart.
  if (!Track.QuadSurround) Channel.Surround = false;
  if (B.SetPanningFullRange) {
    Channel.Panning = Parameter;
  } else if (Parameter <= 128) {
    Channel.Panning = Parameter * 2;
  } else if (Parameter == 0xA4) {
    Channel.Surround = true;
    Channel.Panning = 128;
  }
  Channel.HardStart = true;
  if (B.PanningClearsSwing) Channel.PanningSwing = 0;
}

void EngineTrackEffects::SetPanningNibble(TEngineTrack& Track, TEngineChannel& Channel, int32_t Nibble,
                                          bool ClearSwing) {
  // Spreads 0 to 15 over the full range with rounding: 0 gives 0, 7 gives 120, 8 gives 137 and 15
  // gives 256.
  Channel.Panning = (Nibble * 256 + 8) / 15;
  Channel.HardStart = true;
  // Leaving here also skips the swing, so ClearSwing has an effect only in song types that clear
  // surround.
  if (!Track.Behaviours().PanningNibbleClearsSurround) return;
  Channel.Surround = false;
  if (ClearSwing) Channel.PanningSwing = 0;
}

void EngineTrackEffects::SetPanningPolarity(TEngineChannel& Channel, int32_t Parameter) {
  Channel.Surround = false;
  // Only the low byte is kept, and Panning itself is not touched.
  Channel.PanningPolarity = uint8_t(Parameter);
  Channel.HardStart = true;
}
