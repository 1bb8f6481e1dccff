// What the player does differently for each module type: one named switch per rule, the set of a type filled in one place.
#pragma once
#include <array>
#include <cstdint>

// The player's rules that depend on the song's type. Every switch names one
// rule; EngineTrackBehaviours::Of gives the set of a type (TEngineTrackType,
// or any other byte, which plays by the MOD family's rules). The effect code
// reads the set of the song's current type (TEngineTrack::Behaviours) or of a
// voice's (TEngineChannel::SongType), so it always follows the type the song
// has now.
struct TEngineTrackBehaviours {
  // The groups the rules are written in: the S3M/IT family (ettS3M, ettIT,
  // ettOXV, ettQMM), the XM family (ettXM, ettMT2), IT-like (ettIT, ettOXV),
  // rows-per-beat timing (ettMT2, ettOXV); every other type is of the MOD
  // family.
  bool S3MITFamily = false;
  bool XMFamily = false;
  bool ITLike = false;
  bool RowsPerBeatTiming = false;

  // Ticks and the song-level effects.
  bool TicksCountPerRepetition = false;      // the row counter restarts with each pattern-delay pass
  bool RowTickIsTickCounter = false;         // the row tick counts over the repetitions
  bool PatternStartsAtCarryRow = false;      // a pattern loop's row carries into the next pattern
  bool PatternLoopStartMovesOn = false;      // a finished loop moves its start behind itself
  bool PatternLoopsPerChannel = false;       // any channel may start a loop while another runs
  bool OneSongWidePatternLoop = false;       // one loop memory for the whole song
  bool PatternLoopRedirectsBreak = false;    // a loop also retargets a pending pattern break
  bool PositionJumpResetsBreak = false;      // a position jump moves a pending break to row 0
  bool PatternBreakAbove63Ignored = false;
  bool FirstPatternDelayWins = false;        // a delay already set for the row wins
  bool PatternDelayZeroIgnored = false;      // SE0 sets no delay
  bool SpeedDropsBit7 = false;               // speeds of 128 and above lose 128
  bool SpeedUpTo256 = false;                 // otherwise up to 128
  bool SpeedUpTo32 = false;                  // the speed-or-tempo effect takes 32 as a speed
  bool TempoMemory = false;
  bool ExtendedCommandMemory = false;        // an extended command of 0 repeats the last one

  // Row processing.
  bool MutedChannelsRunNoEffects = false;    // a muted channel strikes notes but runs no effects or columns
  bool NoteDelayZeroNever = false;           // SD0 never strikes
  bool NoteDelayZeroIsOne = false;           // SD0 strikes on tick 1
  bool NoteDelayPastRowDropsNote = false;    // keeping only the row's instrument
  bool NoteDelayPastSpeedSkipsRow = false;
  bool NoteDelayCountsOverRepetitions = false;
  bool UndelayedNoteOnFirstPassOnly = false;
  // A note that the relative note moves out of range is ignored; K00 drops the row.
  bool ChecksNoteRange = false;
  bool NoteOffSilencesWithoutEnvelope = false;
  bool NoteOffNeedsBareCell = false;         // ... only with no instrument, volume command or volume effect
  bool DelayedNoteIsInstrumentOnly = false;
  bool InstrumentTakesSampleDefaults = false; // an instrument number takes its sample's volume and panning
  bool InstrumentAloneRestrikes = false;     // another instrument alone strikes the last note again
  bool InstrumentAloneKeepsNumber = false;
  bool InstrumentAloneSetsPanning = false;   // an instrument number without a note also sets its sample's panning
  bool SampleAloneSetsVolume = false;        // a sample number without a note takes its default volume at once
  bool NewSampleRestartsPosition = false;    // a new sample under tone portamento starts from 0 ...
  bool NewSampleStrikesUnderPortamento = false; // ... or is struck
  bool PanningClearsSwing = false;
  bool EffectBeforeVolumeColumn = false;
  bool SharedParameterMemory = false;        // one memory for all the slides, tremor, arpeggio, retrigger, tremolo

  // Note and instrument triggering.
  bool UsesInstruments = false;              // instrument mode picks instruments
  bool InstrumentWithoutSampleIsSilent = false; // in instrument mode, no sample without a mapped key
  bool InstrumentNeedsKey = false;
  bool TonePortamentoKeepsSample = false;
  bool PluginInstruments = false;            // an instrument may play through a plugin operator
  bool NoSamples = false;                    // the type's instruments play no samples
  bool PortamentoChangesVolumeOnly = false;  // a new sample of the same instrument under tone portamento
  bool PortamentoKeepsInstrument = false;    // another instrument under tone portamento
  bool PanningClearsSurround = false;
  bool SamplePanningAlways = false;          // a sample's panning applies even when not active
  bool ITEnvelopeRestart = false;
  bool PortamentoKeepsEnvelopes = false;
  bool PortamentoKeepsSoundingNote = false;
  bool PitchEnvelopes = false;
  bool CutoffEnvelopes = false;
  bool ResonanceEnvelopesAndFilterKinds = false;
  bool InstrumentFilters = false;            // the instrument's initial filter values
  bool FilterEnvelopeOpensClosedCutoff = false;
  bool InstrumentKeepsPortaTarget = false;
  bool PastEndToLoopStart = false;           // a position past the new sample's end goes to the loop start
  bool NoteNeedsMappedSample = false;
  bool NoteEndClearsNote = false;            // a note fade, cut or off forgets the note
  bool NoteTakesSampleTuning = false;        // relative note and finetune from the sample
  bool NoteRangeRelative = false;            // the note with the relative note, limited to 12..131
  bool NoteTakesC5Speed = false;
  bool PortamentoFromSilenceResetsPeriod = false;
  bool PortamentoFromSilenceStrikes = false;
  bool PortamentoClearsPendingInstrument = false;
  bool NoteSetsPortaTargetOnlyWithPortamento = false;
  bool PortamentoKeepsEndedNote = false;     // tone portamento does not restart a note that has ended
  bool NoteKeepsTremoloPosition = false;
  bool FadedNoteRestartsAutoVibrato = false;
  bool FadeRestartsOnlyWithInstrument = false;
  bool NoteKeepsRetriggerAndTremor = false;
  bool NoteStartsTremorOn = false;
  bool FilterAndPitchSwings = false;
  bool NoteResetsVibratoPosition = false;
  bool InstrumentNewNoteActions = false;

  // Effect commands.
  bool EmptySlideSkipped = false;            // a slide with parameter 0 does nothing
  bool VolumeSlideHardStart = false;
  bool VolumeSlideFineForms = false;         // DxF, DFy and the row-start step of D0F and DF0
  bool VolumeSlideHighNibbleWins = false;
  bool SlideWithBothNibblesStays = false;    // a volume or panning slide with both nibbles set
  bool FineVolumeSlideNibbleMemory = false;  // up and down in the two nibbles of one memory
  bool GlobalVolumeSlidePerChannel = false;  // the memory is the channel's
  bool GlobalVolumeSlideHighNibbleWins = false;
  bool GlobalVolumeSlideBothNibblesStays = false;
  bool GlobalVolumeOf128 = false;            // global volume parameters and slide steps in 1/128
  bool GlobalVolumeWaitsOnFirstTick = false; // at speeds above 1
  bool PanningSlideHighNibbleWins = false;
  bool PanningSlideFineForms = false;
  bool PanningSlideQuarterSteps = false;
  bool SetPanningFullRange = false;          // 0..255 rather than 0..128 and surround
  bool PanningNibbleClearsSurround = false;
  bool FinePortamentoMemory = false;
  bool PortamentoOtherTicksMemory = false;   // later ticks use the value remembered on the row
  bool PortamentoFineForms = false;          // 0xE0 and above are fine and extra-fine forms
  bool TonePortamentoClearsTarget = false;
  bool TonePortamentoSharesMemory = false;   // with the portamento, unless Gxx is kept apart
  bool TonePortamentoMemoryEveryTick = false;
  bool ArpeggioEveryTick = false;
  bool ArpeggioWithoutParameter = false;
  bool VolumeColumnXMForms = false;          // the XM volume column's commands
  bool VolumeColumnOwnForms = false;         // own fine-slide memory, no fine portamento forms
  bool RetriggerXMForm = false;              // the retrigger effect is the XM family's form
  bool RetriggerNibbleMemory = false;        // a missing speed or volume nibble comes from the memory
  bool RetriggerCountsLikeIT = false;
  bool RetriggerCountsLikeXM = false;
  bool RetriggerCountsLikeS3M = false;
  bool RetriggerResetsCountOnRow = false;
  bool RetriggerVolumeColumnWins = false;    // the volume command vol keeps the volume
  bool RetriggerResetsPositionOnly = false;  // the sample goes back to 0 without a new strike
  bool RetriggerKeepsPeriod = false;
  bool RetriggerKeepsCount = false;
  bool RetriggerNeedsSoundingNote = false;
  bool E90RetriggersOnce = false;            // E90 strikes the note again on the row's first tick only
  bool NoteCutZeroNever = false;
  bool NoteCutZeroIsOne = false;
  bool NoteCutReleases = false;
  bool TremorCountsFromOne = false;          // without old effects
  bool TremorEffectStartsTremor = false;     // the tremor effect sets the counter running
  bool OffsetIgnoredUnderPortamento = false;
  bool OffsetWithoutNoteMoves = false;
  bool OffsetPastEndSilences = false;
  bool OffsetPastEndToStartOrEnd = false;    // start, or end with old effects
  bool OffsetPastEndKept = false;
  bool HighOffsetWaitsForOffset = false;
  bool KeyOffEffectWaitsForTick = false;
  bool EnvelopePositionVolumeOnly = false;
  bool FineSlideZeroTakesMemory = false;     // E1x, E2x, EAx, EBx without a value
  bool UnsignedFinetuneNibble = false;
  bool EFxInvertsLoop = false;               // EFx plays the loop backward instead of choosing a macro
  bool SFxSetsMacro = false;
  bool OscillatorWaveformsFourOnly = false;

  // The per-tick voice update.
  bool FineOscillators = false;              // 256-entry tables
  bool TremorCountsDown = false;
  bool TremorPausesOnRowStart = false;
  bool TremorCutsHard = false;
  bool TremorSilenceHolds = false;           // an off phase holds on later rows until the volume is set
  bool TremoloDepthDoubled = false;
  bool TremoloAdvancesOnRowStart = false;    // without old effects
  bool FinePanbrello = false;
  bool VolumeSwing = false;
  bool VolumeKeyScaling = false;
  bool PanningKeyScaling = false;
  bool PitchKeyScaling = false;
  bool CutoffKeyScaling = false;
  bool SurroundCentresPanning = false;
  bool ArpeggioXMTable = false;
  bool ArpeggioByRowTick = false;
  bool VibratoRampInverted = false;
  bool AutoVibratoSweepsUp = false;
  bool PeriodCeilingCuts = false;
  bool PeriodBottomFades = false;            // a slide to the bottom fades the note
  // Without Amiga limits the floor limits what plays, not the channel's
  // period, and a slide that takes the period to 0 stops the note.
  bool PeriodFloorOnOutputOnly = false;
  bool EnvelopesRunAhead = false;            // an envelope's position is past the tick just read
  bool ImpulseEnvelopeWrap = false;
  bool XMEnvelopeWrap = false;
  bool BackgroundZeroEnvelopeStops = false;
  bool KeyOffFadesWithoutLoop = false;
  bool SetsITModeFlag = false;

  // Periods, and the mixer.
  bool AmigaPeriods = false;                 // else the XM or C5-speed model
  bool XMPeriods = false;
  bool AmigaClock = false;
  bool AmigaNoteTable = false;
  bool EqualTemperedLinearNotes = false;     // with linear slides, notes from 2^(1/12) steps, not the octave table
  bool SampleResamplingModes = false;        // a sample may choose its own resampling mode
};

namespace EngineTrackBehaviours {

// The set of every byte a type can hold.
extern const std::array<TEngineTrackBehaviours, 256> Table;

inline const TEngineTrackBehaviours& Of(uint8_t Type) { return Table[Type]; }

} // namespace EngineTrackBehaviours
