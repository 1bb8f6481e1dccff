// One playing channel or voice of a song: the mixer's part and the player's.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

class TEngineSample;
class TEngineInstrument;
struct TEngineChannelSettings;

// Other names of the same things. The song model and the player describe the
// voice in words of their own; these are the fields those words mean.
// - The settings record (TEngineChannelSettings, song/EngineChannelSettings.h)
//   names its own fields' other names.
// - The render copies. The model says the mixer reads a sample's continuation
//   of the sustain loop "when the voice has wrapped in the sustain loop" and of
//   the normal loop "when it has wrapped in the normal loop": those are the
//   selectors UsePostSustainCopy and UseLoopCopy; "while the sustain loop is
//   active" is SustainLoopOn. MixSource points into the copy they choose (the
//   order is at TEngineVoiceMix::MixSource).
// - The cut flag. The model's "note-cut flag" that Cut sets is HardStart (the
//   next gain change is applied without the long ramp); its "fade flag" is
//   Fading.
// - The operation that releases a note and returns whether it must fade out is
//   ApplyKeyOff: it cannot share its name with the KeyOff flag it sets.

// The current cell of a channel: a pattern cell with a 16-bit instrument.
struct TEngineChannelCell {
  uint8_t Note = 0;
  uint16_t Instrument = 0;
  uint8_t VolumeCommand = 0;
  uint8_t Volume = 0;
  uint8_t Panning = 255; // 255 none
  uint8_t Filter = 255;  // 255 none
  uint16_t Effect = 0;
  uint16_t Parameter = 0;

  bool operator==(const TEngineChannelCell&) const = default;
};

// The part of a voice that the mixer's routines read and write for every
// output frame: the sample data and the 32.32 position walking through it, the
// bounds and loop switches that fold the position back, the gains with their
// ramp, and the voice filter. The resamplers, the loop segmenting, the
// filters and the amplifiers take this record alone; the player fills it once
// per tick through the channel. The mixer's per-voice choices also read a few
// of the player's fields of the channel (Muted, Disabled, Gapped, Fading,
// FadeVolume, Audible, Routed, Index, Parent).
struct TEngineVoiceMix {
  // Source. MixSource points into one of MixSample's render copies, chosen
  // in this order: the sustain loop's continuation (TEngineSample::
  // SustainLoopRenderData) when UsePostSustainCopy is set, the loop's
  // continuation (LoopRenderData) when UseLoopCopy is set, the first sustain
  // copy (SustainRenderData) while SustainLoopOn is set, else the plain copy
  // (RenderData).
  TEngineSample* MixSample = nullptr; // nil while the voice is silent
  const void* MixSource = nullptr;    // floats of the chosen render copy

  uint64_t Position = 0; // 32.32
  int64_t Increment = 0; // 32.32, negative while playing backward

  // Bounds in frames: EndPosition is where playback stops or wraps (0: the
  // voice has ended), LoopStart..LoopEnd the active loop.
  uint32_t EndPosition = 0;
  uint32_t LoopStart = 0;
  uint32_t LoopEnd = 0;

  // The sample's loop switches as active for this note (the loop ones are the
  // sustain loop's while it is held), the direction and the copy selectors.
  bool LoopOn = false;
  bool LoopPingPong = false;
  bool SustainLoopOn = false;
  bool SustainPingPong = false;
  bool LoopReverse = false;
  bool SustainReverse = false;
  bool PlayingBackward = false;
  bool UseLoopCopy = false;
  bool UsePostSustainCopy = false;

  // Gains in use, at the end of the ramp, their change per output frame and
  // the frames left in the ramp.
  float CurrentGainLeft = 0.0f;
  float CurrentGainRight = 0.0f;
  float TargetGainLeft = 0.0f;
  float TargetGainRight = 0.0f;
  float GainStepLeft = 0.0f;
  float GainStepRight = 0.0f;
  int32_t RampSamples = 0;

  // The voice filter: its kind (0 resonant low-pass, 1 resonant high-pass,
  // 16..22 the biquad kinds, any other value none), whether its coefficients
  // have been computed (until then the next update also clears the history),
  // and the coefficients with the history: a gain value, four history values
  // of the resonant filters, the six slots A0, A1, A2, B0, B1, B2 (a resonant
  // filter keeps its B1 and B2 in the B0 and B1 slots), and eight history
  // values of the biquads.
  bool FilterRunning = false;
  int32_t FilterType = 0;
  float FilterCoefficients[19] = {};

  // What the mixer writes back: the last output values handed to click
  // removal when the voice stops, and the peaks of the last mixed segment.
  float ClickLeft = 0.0f;
  float ClickRight = 0.0f;
  float MixPeakLeft = 0.0f;
  float MixPeakRight = 0.0f;

  bool operator==(const TEngineVoiceMix&) const = default;
};

// The state of one voice: the mixer's part (the base TEngineVoiceMix) and the
// player's. The player completes it; the song model creates the channels,
// resets them, applies their settings and reads their current sample and
// instrument.
class TEngineChannel : public TEngineVoiceMix {
public:
  // Kind values.
  static constexpr int32_t KindPattern = 0;
  static constexpr int32_t KindDrum = 1;
  static constexpr int32_t KindBackground = 2;
  static constexpr int32_t KindAux = 4;
  static constexpr int32_t KindPreview = 5;

  // Index is the channel number within its kind (-1 for background channels).
  TEngineChannel(int32_t AIndex, bool ABackground, int32_t AKind);
  TEngineChannel(const TEngineChannel&) = delete;
  // Not the mixer part's comparison: two voices compare only through Mix().
  bool operator==(const TEngineChannel&) const = delete;

  // The mixer's part alone.
  TEngineVoiceMix& Mix() { return *this; }
  const TEngineVoiceMix& Mix() const { return *this; }

  // Volume, panning, flags and routing from the record, then the channel-level
  // filter state back to neutral.
  void ApplySettings(const TEngineChannelSettings& Settings);
  // Only the volume, panning and routing bytes of the record, and the neutral
  // filter (drum and auxiliary channels at song start).
  void ApplyPartialSettings(const TEngineChannelSettings& Settings);
  // Every voice field, the mixer's and the player's, to its idle value.
  void Reset();
  // Ends the note at once; Hard asks for the next gain change without a ramp.
  void Cut(bool Hard);
  // Forgets the note: position, sample and instrument references, effect
  // memories, envelope positions and the cell as a new voice has them; the
  // rest of the voice stays.
  void ForgetNote();

  // Copies every voice field of Source except IsBackground, Kind and SongType
  // (so a background copy also takes the source's Index).
  void Assign(const TEngineChannel& Source);
  // Moves a sounding note out of Source into this background channel: Assign,
  // then not muted or disabled, the row's vibrato, tremolo, panbrello and tone
  // portamento off, no row effect, Parent = Source.
  void AssignFromParent(TEngineChannel& Source);
  // Releases the note as its voice instrument's new-note action says: a fade
  // (note fade with a fade-out speed), a key-off (note off) or, otherwise and
  // always for background channels, a hard cut. The active macro and the MIDI
  // note state are cleared.
  void Release();
  // Silences a pattern channel when the song wraps: a hard cut that also puts
  // the filter envelope factors, macro, tone-portamento target, filter kind,
  // swings, MIDI memories and the live cell back to idle.
  void Stop();
  // The seven loop switches of the note (loop, ping-pong, sustain loop, its
  // ping-pong, both reverse flags, own panning) from Sample, all off for nil;
  // ResetDirection also clears PlayingBackward and both copy selectors.
  void TakeSampleLoops(const TEngineSample* Sample, bool ResetDirection);
  // Releases the key: sets KeyOff, leaves a held sustain loop for the sample's
  // normal loop (or its end) and decides the fade. True when the note must
  // fade out; for a voice that has ended, true unless it was already released.
  bool ApplyKeyOff();
  // Restarts each of the five envelopes (position, modulator depth ramp and
  // waveform position) when Force is set, or when Instrument is given and that
  // envelope does not carry.
  void ResetEnvelopes(bool Force, const TEngineInstrument* Instrument);

  // Identity and the routing graph's binding (kept by Reset).
  bool IsBackground = false;
  int32_t Index = 0;
  int32_t Kind = KindPattern;
  bool Routed = false;
  // Set (MarkSnapshotStale) by whatever may change what a playback snapshot
  // shows of the voice: the tick's update of a voice that has not settled,
  // the mixer, the new note actions, the operations on all background voices,
  // a reset, a release or a forgotten note. Cleared when a snapshot records
  // the voice. Snapshots rely on it for background voices alone, and only
  // between two snapshots of one rendered block. Copies keep their own.
  bool SnapshotStale = true;
  // How many times a background voice, of any song, has been marked while
  // its SnapshotStale was clear: unchanged since a snapshot recorded every
  // background voice of a song means that none of them was marked since.
  inline static std::atomic<uint32_t> SnapshotMarks{0};
  void MarkSnapshotStale() {
    if (SnapshotStale) return;
    SnapshotStale = true;
    if (IsBackground) SnapshotMarks.fetch_add(1, std::memory_order_relaxed);
  }

  // Switches of the note.
  bool Gapped = false; // the mixer skips the voice for the rest of the tick
  bool SamplePanning = false;
  bool Muted = false;
  bool Disabled = false;
  bool Surround = false;
  bool KeyOff = false;
  bool Fading = false;
  bool Audible = false;
  bool HardStart = false;
  bool ReverbOn = false;
  bool ReverbOff = false;
  bool VibratoActive = false;
  bool TremoloActive = false;
  bool PanbrelloActive = false;
  bool TonePortaActive = false;
  bool Glissando = false;
  bool VolumeEnvelopeOn = false;
  bool PanningEnvelopeOn = false;
  bool PitchEnvelopeOn = false;
  bool CutoffEnvelopeOn = false;
  bool ResonanceEnvelopeOn = false;
  uint8_t PanningPolarity = 0;
  uint8_t SelectedPlugin = 0; // the plugin number the plugin-preset effect acts on
  TEngineChannel* Parent = nullptr;

  // The cell that drives the channel, and a live one waiting.
  bool HasPendingCell = false;
  bool NoInstrumentMode = false;
  TEngineChannelCell PendingCell;
  TEngineChannelCell Cell;
  int32_t AutoVolume = -1;
  int32_t AutoPanning = -1;
  int32_t AutoPitch = -1;
  int32_t AutoCutoff = -1;
  int32_t AutoResonance = -1;

  // Note.
  uint8_t Note = 0;
  uint8_t LastNote = 9;
  uint8_t LastPlayedNote = 9;
  uint8_t NewNoteAction = 0;
  int32_t PendingPanning = -1;
  int32_t PendingCutoff = -1;
  int32_t PendingResonance = -1;
  uint8_t Key = 0;
  uint16_t PendingInstrument = 0;
  uint8_t DisplayKey = 0;

  // Volume, panning and pitch.
  int32_t NoteVolume = 0;  // 0..256
  int32_t Panning = 0;     // 0..256
  int32_t FadeVolume = 0;  // 0..65536
  float FinalVolume = 0.0f;
  int32_t FinalPanning = 0;
  int32_t Period = 0;
  int32_t StruckPeriod = 0;
  int32_t C5Speed = 0;
  int32_t PortaTarget = 0;
  int32_t Finetune = 0;
  int32_t RelativeNote = 0;
  int32_t Frequency = 0; // playback frequency in Hz of the last tick

  // Note slides: interval in ticks, step in semitones, ticks left until the
  // next step, and the note being slid (every struck note sets it).
  int32_t NoteSlideInterval = 0;
  int32_t NoteSlideStep = 0;
  int32_t NoteSlideCountdown = 0;
  int32_t NoteSlideNote = 0;

  TEngineInstrument* Instrument = nullptr;      // of the last instrument number
  TEngineInstrument* VoiceInstrument = nullptr; // drives the voice's envelopes
  TEngineSample* Sample = nullptr;              // chosen for the note
  TEngineSample* PlaySample = nullptr;

  int32_t VolumeEnvPos = 0;
  int32_t PanningEnvPos = 0;
  int32_t PitchEnvPos = 0;
  int32_t CutoffEnvPos = 0;
  int32_t ResonanceEnvPos = 0;

  // Level meters of the display, lowered each tick.
  float PeakMono = 0.0f;
  float PeakRight = 0.0f;
  float PeakLeft = 0.0f;

  float ChannelVolume = 0.0f; // 0..64
  float SampleVolume = 0.0f;  // sample global volume / 64 x instrument global volume / 128

  // Pitch and volume oscillators. Waves: 0 sine, 1 ramp, 2 square, 3 random;
  // 4 and above the same without a restart on a new note.
  int32_t TonePortaSpeed = 0; // parameter x 4
  int32_t AutoVibratoTick = 0;  // ticks since the note
  int32_t AutoVibratoDepth = 0; // x 256
  int32_t AutoVibratoPos = 0;
  int32_t VibratoPos = 0;
  uint8_t VibratoWave = 0;
  uint8_t VibratoSpeed = 0;
  uint8_t VibratoDepth = 0;
  int32_t TremoloPos = 0;
  uint8_t TremoloWave = 0;
  uint8_t TremoloSpeed = 0;
  uint8_t TremoloDepth = 0;
  int32_t PanbrelloPos = 0;
  uint8_t PanbrelloWave = 0;
  uint8_t PanbrelloSpeed = 0;
  uint8_t PanbrelloDepth = 0;

  // Random variations drawn at note start: volume and pitch as +-percent x
  // 128, panning -127..127 scaled.
  int32_t VolumeSwing = 0;
  int32_t PanningSwing = 0;
  int32_t PitchSwing = 0;
  int32_t CutoffSwing = 0;
  int32_t ResonanceSwing = 0;

  // The instrument's envelope modulators, one per envelope (volume, panning,
  // pitch, cut-off, resonance): depth ramp (x 256), waveform position and
  // current value (-256..256; 256 when none).
  struct TEnvelopeModulator {
    int32_t DepthRamp = 0;
    int32_t Position = 0;
    int32_t Value = 256;
  };
  TEnvelopeModulator EnvelopeModulators[5];

  // Filter control: the cut-off and resonance the filter's coefficients are
  // computed from, with their glides.
  float Cutoff = 127.0f;
  float TargetCutoff = 127.0f;
  float Resonance = 0.0f;
  float TargetResonance = 0.0f;
  float CutoffSlideStep = 0.0f;
  float ResonanceSlideStep = 0.0f;
  bool CutoffGliding = false;
  int32_t CutoffGlideTick = 0;
  uint8_t CutoffGlideTicks = 0;
  bool ResonanceGliding = false;
  int32_t ResonanceGlideTick = 0;
  uint8_t ResonanceGlideTicks = 0;
  int32_t FilterGain = 0;
  float EnvCutoffFactor = 256.0f;
  float EnvResonanceOffset = 0.0f;

  // Effect memories. The last three bytes are the MIDI output's memories of
  // velocity, portamento and retrigger, which Stop clears with the MIDI note
  // state; the commands keep the rest where they choose. The slots the
  // effect commands use (the two-byte ones low byte first); tremor, gapper
  // and the global-volume slide keep theirs in fields of their own below.
  static constexpr int32_t MemoryArpeggio = 0;
  static constexpr int32_t MemoryVolumeSlide = 1;
  static constexpr int32_t MemoryVolumeColumnSlide = 2;
  static constexpr int32_t MemoryFineVolumeSlide = 3;  // XM: high nibble up, low nibble down
  static constexpr int32_t MemoryPortamento = 4;
  static constexpr int32_t MemoryPortamentoOtherTicks = 5;     // IT: what portamento uses after the row's first tick
  static constexpr int32_t MemoryTonePortamentoOtherTicks = 6; // IT: the same for tone portamento
  static constexpr int32_t MemoryExtraFinePortamento = 7;      // fine and extra-fine portamento of XM songs
  static constexpr int32_t MemoryPanningSlide = 8;
  static constexpr int32_t MemoryChannelVolumeSlide = 9;
  static constexpr int32_t MemoryOffset = 10; // two bytes
  static constexpr int32_t MemoryHighOffset = 12;
  static constexpr int32_t MemoryRetrigger = 13;
  static constexpr int32_t MemoryExtendedCommand = 14;
  static constexpr int32_t MemoryTempo = 15;        // two bytes
  static constexpr int32_t MemoryBPM = 17;          // two bytes
  static constexpr int32_t MemoryFractionalBPM = 19; // two bytes
  static constexpr int32_t MemoryMIDIVelocity = 30;
  static constexpr int32_t MemoryMIDIPortamento = 31;
  static constexpr int32_t MemoryMIDIRetrigger = 32;
  uint8_t ActiveMacro = 0;
  uint8_t ActiveEffect = 0;
  uint8_t EffectMemory[33] = {};
  uint8_t RetrigCount = 0;
  bool ITModeFlag = false; // the effect-memory byte set at reset in IT songs
  uint8_t TremorParameter = 0;
  uint8_t TremorState = 0;
  uint8_t GapperParam = 0;
  uint8_t GlobalVolumeSlideMemory = 0;
  // The two-byte memory at Slot.
  uint16_t GetMemoryWord(int32_t Slot) const {
    return uint16_t(EffectMemory[Slot] | (EffectMemory[Slot + 1] << 8));
  }
  void SetMemoryWord(int32_t Slot, uint16_t Value) {
    EffectMemory[Slot] = uint8_t(Value);
    EffectMemory[Slot + 1] = uint8_t(Value >> 8);
  }
  int32_t PatternLoopRow = 0;
  int32_t PatternLoopCount = 0;

  // Glides of the player's MIDI macros (start value and per-tick step) and
  // the MIDI manager's macro smoothing (start and step).
  float MacroGlideStart = 0.0f;
  float MacroGlideStep = 0.0f;
  int32_t MacroRampStart = 0;
  int32_t MacroRampStep = 0;

  // MIDI output: the note state (cleared when the note is released or
  // stopped) and the channel state (0, 0, 0, 1 after a reset).
  uint8_t MIDINoteState[2] = {};
  uint8_t MIDIChannelState[4] = {0, 0, 0, 1};

  // Routing and the song's type.
  uint8_t RoutingA = 0;
  uint8_t RoutingB = 0;
  int32_t PluginRouting = 0;
  uint8_t SongType = 0; // the song's TEngineTrackType
  int32_t EnvVolumeFactor = 255;
  int32_t EnvPanningValue = 32;

private:
  struct TIdleState {};
  // A channel with every field at its idle value, without identity; Reset
  // copies it over the live one.
  explicit TEngineChannel(TIdleState) {}
  // The one idle channel of the process that Reset and ForgetNote copy from:
  // building it anew was most of a reset's cost, and a clear resets them all.
  static const TEngineChannel& Idle();
  TEngineChannel& operator=(const TEngineChannel&) = default;
  void NeutralFilter();
};
