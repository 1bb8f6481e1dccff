// The dispatch of a row's channel effects and volume-column commands to their handlers.
#include "playback/EngineChannel.h"
#include "playback/EngineTrackEffects.h"
#include "playback/EngineTrackRow.h"
#include "plugins/EngineModularManager.h"
#include "plugins/EnginePlugin.h"
#include "plugins/EngineVST.h"
#include "song/EngineEffects.h"
#include "song/EngineTrack.h"

using namespace EngineTrackEffects;

namespace {

// The slides that MOD songs skip with a parameter of 0.
bool SkipsEmptySlide(const TEngineTrack& Track, int32_t Parameter) {
  return Track.Behaviours().EmptySlideSkipped && Parameter == 0;
}

// The combined effects below call this as well, so a skipped slide drops only the volume half and
// their vibrato or tone portamento still runs.
void VolumeSlideUnlessEmpty(TEngineTrack& Track, TEngineChannel& Channel, int32_t Parameter) {
  if (!SkipsEmptySlide(Track, Parameter)) Track.VolumeSlide(Channel, Parameter);
}

// extrafineportaupdown: the extra-fine slides, and the extended S3M commands
// that share its number in some formats (x = 6 is song-level).
void ExtraFinePortamentoEffect(TEngineTrack& Track, TEngineChannel& Channel, int32_t Parameter) {
  // Parameter 0x14 splits into x = 1 and y = 4, an extra-fine slide up by 4.
  const int32_t X = Parameter >> 4;
  const int32_t Y = Parameter & 15;
  switch (X) {
  case 1: Track.ExtraFinePortamentoUp(Channel, Y); break;
  case 2: Track.ExtraFinePortamentoDown(Channel, Y); break;
  // The whole parameter is passed on because ExtendedS3MCommand splits it again: 0x91 arrives
  // there as x = 9, y = 1 and switches surround on.
  case 5: case 7: case 9: case 10: Track.ExtendedS3MCommand(Channel, Parameter); break;
  default: break;
  }
}

// selectpluginpreset: the VST plugin with the channel's selected plugin number
// switches to the program the parameter names. An empty slot, a built-in or
// other non-VST plugin, and a program the plugin does not have change nothing.
// The player runs under the engine lock, which every other caller into the
// plugin holds as well.
void SelectPluginPreset(TEngineTrack& Track, const TEngineChannel& Channel, int32_t Program) {
  if (!Track.ModularManager) return;
  TEnginePlugin* Slot = Track.ModularManager->FindPluginByNumber(Channel.SelectedPlugin);
  // The order of the tests matters, since each pointer is checked before the next test reads
  // through it. SetProgram is reached only for a loaded VST slot whose effect exists and is
  // opened.
  if (Slot == nullptr || !Slot->Loaded || Slot->Kind != TEnginePlugin::KindVST || Slot->VST == nullptr ||
      Slot->VST->Effect == nullptr || !Slot->VST->Opened)
    return;
  // Programs count from 0, so with NumPrograms at 16 the last one accepted is 15.
  if (Program < 0 || Program >= Slot->VST->NumPrograms) return;
  Slot->VST->SetProgram(Program);
}

// The effects that act on the new-row tick only.
void DispatchNewRowEffect(TEngineTrack& Track, TEngineChannel& Channel, const TEngineChannelRow& Row, uint16_t Effect) {
  const int32_t P = Row.Parameter;
  switch (Effect) {
  case fxTremor: Tremor(Track, Channel, P); break;
  case fxChannelVolume: SetChannelVolume(Channel, P); break;
  // SampleOffset works on a 16-bit value in steps of 256 frames, so it gets the full parameter and
  // not P.
  case fxOffset: SampleOffset(Track, Channel, Row, Row.FullParameter); break;
  case fxPanning: SetPanning(Track, Channel, P); break;
  case fxMIDIMacro: MIDIMacro(Track, Channel, P, false); break;
  case fxSetEnvelopePosition: SetEnvelopePosition(Track, Channel, P); break;
  case fxSetFilterMode: SetFilterMode(Track, Channel, P); break;
  // Only the number is stored here. SelectPluginPreset looks the slot up when it runs, so a number
  // without a plugin has no effect until then.
  case fxSelectPlugin: Channel.SelectedPlugin = uint8_t(P); break;
  case fxSelectPluginPreset: SelectPluginPreset(Track, Channel, P); break;
  case fxVolume: SetVolume(Channel, P); break;
  case fxReverse: ReversePlayback(Channel, true); break;
  case fxPanningPolarity: SetPanningPolarity(Channel, P); break;
  // The four codes share one handler, which needs the code itself to know how the 16-bit parameter
  // is divided.
  case fxFilterCutoffResonance:
  case fxFilterCutoffCutoffGlide:
  case fxFilterResonanceResonanceGlide:
  case fxFilterBothWithGlides: FilterEffect(Track, Channel, Effect, Row.FullParameter); break;
  case fxJumpPoint: JumpPoint(Channel, P); break;
  default: break;
  }
}

} // namespace

// The cases named here run on every call, and where an effect belongs to certain ticks its case or
// handler checks that itself. Everything else falls to the default and acts on the new-row tick
// only, so moving an effect between the two switches changes how often it acts.
void EngineTrack::DispatchEffect(TEngineTrack& Track, TEngineChannel& Channel, TEngineChannelRow& Row) {
  const uint16_t Effect = Channel.Cell.Effect;
  const int32_t P = Row.Parameter;
  switch (Effect) {
  case fxVolumeSlide: VolumeSlideUnlessEmpty(Track, Channel, P); break;
  case fxPortaDown:
    if (!SkipsEmptySlide(Track, P)) Track.PortamentoDown(Channel, P, false);
    break;
  case fxPortaUp:
    if (!SkipsEmptySlide(Track, P)) Track.PortamentoUp(Channel, P, false);
    break;
  case fxTonePorta: Track.TonePortamento(Channel, P); break;
  case fxVibrato: Track.Vibrato(Channel, P); break;
  case fxArpeggio: Arpeggio(Track, Channel, P); break;
  case fxVibratoVolumeSlide:
    VolumeSlideUnlessEmpty(Track, Channel, P);
    // The parameter belongs to the volume slide, so the vibrato gets 0 in place of a value of its
    // own.
    Track.Vibrato(Channel, 0);
    break;
  case fxTonePortaVolumeSlide:
    VolumeSlideUnlessEmpty(Track, Channel, P);
    Track.TonePortamento(Channel, 0);
    break;
  case fxChannelVolumeSlide: Track.ChannelVolumeSlide(Channel, P); break;
  case fxPanningSlide: Track.PanningSlide(Channel, P, true); break;
  // Bit 8 lies above the parameter byte and tells Retrigger which form is meant. E9x calls the
  // same method without it. With the bit set the argument is never 0, so the E90 branch there is
  // not taken.
  case fxRetrigger: Track.Retrigger(Channel, P | (Track.Behaviours().RetriggerXMForm ? 0x100 : 0)); break;
  case fxTremolo: Track.Tremolo(Channel, P); break;
  case fxS3MExtended:
    // A parameter of 0 is replaced by the arpeggio memory slot, which is read here but not
    // written.
    Track.ExtendedS3MCommand(Channel, P != 0 ? P : Channel.EffectMemory[TEngineChannel::MemoryArpeggio]);
    break;
  case fxFineVibrato: Track.FineVibrato(Channel, P); break;
  case fxGlobalVolume:
    // A row at speed 1 has no later tick to wait for, so the volume is set at once there. From
    // speed 2 on the new-row tick is passed over.
    if (!(Track.Behaviours().GlobalVolumeWaitsOnFirstTick && Track.IsNewRow && Track.Speed >= 2))
      SetGlobalVolume(Track, P);
    break;
  case fxGlobalVolumeSlide: Track.GlobalVolumeSlide(Channel, P); break;
  case fxPanbrello: Track.Panbrello(Channel, P); break;
  case fxSmoothMIDIMacro: MIDIMacro(Track, Channel, P, true); break;
  case fxKeyOff: KeyOff(Track, Channel, P); break;
  case fxExtraFinePorta: ExtraFinePortamentoEffect(Track, Channel, P); break;
  case fxMODExtended: Track.ExtendedMODCommand(Channel, P); break;
  case fxGapper: Track.Gapper(Channel, P); break;
  case fxOffsetDelay:
    // The low byte is the tick and the high byte the offset: 0x2003 acts on tick 3 with the value
    // 0x20, which is 32 * 256 = 8192 frames before the high offset is added. A tick the row does
    // not reach leaves the position alone.
    if (Track.TickCounter == (Row.FullParameter & 0xFF)) SampleOffset(Track, Channel, Row, Row.FullParameter >> 8);
    break;
  case fxNoteSlideUp: Track.NoteSlide(Channel, P, 1); break;
  case fxNoteSlideDown: Track.NoteSlide(Channel, P, -1); break;
  default:
    if (Track.IsNewRow) DispatchNewRowEffect(Track, Channel, Row, Effect);
    break;
  }
}

void EngineTrack::DispatchVolumeCommand(TEngineTrack& Track, TEngineChannel& Channel, TEngineChannelRow& Row) {
  const uint8_t Command = Row.VolumeCommand;
  // The range test relies on the order of the command constants, with vcSlideUp first and
  // vcPortaDown last. Commands of a delayed note wait until its tick has come.
  if (Command < vcSlideUp || Command > vcPortaDown || Track.TickCounter < Row.NoteDelay) return;
  const bool XM = Track.Behaviours().VolumeColumnXMForms;
  const bool ITLike = Track.Behaviours().VolumeColumnOwnForms;
  const int32_t V = Row.VolumeValue;
  // XM's commands do nothing with a value of 0, but for these three.
  if (XM && V == 0 && Command != vcPanSlideLeft && Command != vcVibrato && Command != vcTonePorta) return;
  switch (Command) {
  case vcSlideUp:
  case vcSlideDown: {
    int32_t Slide = V;
    // Outside XM a value of 0 repeats the last slide. In XM a 0 has already returned above, so the
    // memory is neither read nor changed.
    if (!XM) Slide = Remember(Channel.EffectMemory[TEngineChannel::MemoryVolumeColumnSlide], V);
    // VolumeSlide expects the up amount in the high nibble and the down amount in the low one: a
    // value of 3 becomes 0x30 for up and 0x03 for down.
    if (Slide != 0) Track.VolumeSlide(Channel, Command == vcSlideUp ? (Slide & 15) << 4 : Slide & 15);
    break;
  }
  case vcFineUp: Track.FineVolumeSlideUp(Channel, V, ITLike); break;
  case vcFineDown: Track.FineVolumeSlideDown(Channel, V, ITLike); break;
  case vcVibratoSpeed:
    // XM only stores the speed, taken from the high nibble (0x50 gives 5), and does not run the
    // vibrato here.
    if (XM) Channel.VibratoSpeed = uint8_t(V >> 4);
    else Track.Vibrato(Channel, V);
    break;
  case vcVibrato: Track.Vibrato(Channel, V); break;
  case vcPanSlideLeft:
    if (XM && V == 0) {
      // XM's slide left by 0 does not slide: it puts the panning at 0 on the ticks after the row's
      // start.
      if (!Track.IsRowStartTick) Channel.Panning = 0;
    } else {
      Track.PanningSlide(Channel, V, !XM);
    }
    break;
  case vcPanSlideRight: Track.PanningSlide(Channel, V, !XM); break;
  case vcTonePorta: Track.TonePortamento(Channel, V); break;
  // The effect column passes false as the last argument of both portamentos; here it depends on
  // the song type.
  case vcPortaUp: Track.PortamentoUp(Channel, V, ITLike); break;
  case vcPortaDown: Track.PortamentoDown(Channel, V, ITLike); break;
  default: break;
  }
}
