// The player's per-type rules: the one place that says which module types follow which rule.
#include "song/EngineTrackBehaviours.h"

#include <initializer_list>

#include "song/EngineTrack.h"

namespace {

// Fills the rule set of one type value at compile time. Assignments run top to bottom and some
// read flags set earlier, so moving a line above its source would silently read false. A type
// named in no list keeps every default except the two negated rules, SampleAloneSetsVolume and
// TremorCutsHard, which come out true for it.
constexpr TEngineTrackBehaviours MakeBehaviours(uint8_t Type) {
  // Membership test on the captured Type: a linear search that costs nothing at run time, since
  // the table is built by the compiler.
  auto In = [Type](std::initializer_list<TEngineTrackType> Types) {
    for (const TEngineTrackType Each : Types)
      if (Type == Each) return true;
    return false;
  };
  // Relies on the header giving each switch a default of false; a new field without an initializer
  // would be copied indeterminate and stop the table from being a constant.
  TEngineTrackBehaviours B;
  // The group flags come first because rules below are built from them; adding a type here also
  // switches on every rule derived from the group.
  B.S3MITFamily = In({ettS3M, ettIT, ettOXV, ettQMM});
  B.XMFamily = In({ettXM, ettMT2});
  B.ITLike = In({ettIT, ettOXV});
  B.RowsPerBeatTiming = In({ettMT2, ettOXV});

  // Ticks and the song-level effects.
  B.TicksCountPerRepetition = B.S3MITFamily;
  B.RowTickIsTickCounter = In({ettXM});
  B.PatternStartsAtCarryRow = In({ettXM});
  B.PatternLoopStartMovesOn = In({ettMOD, ettS3M, ettIT, ettOXV, ettQMM});
  // Extends the set of the line above with ettXM, so it must stay below it. ettS3M gets this flag
  // and OneSongWidePatternLoop together; they don't exclude each other.
  B.PatternLoopsPerChannel = B.PatternLoopStartMovesOn || In({ettXM});
  B.OneSongWidePatternLoop = In({ettS3M});
  B.PatternLoopRedirectsBreak = In({ettXM});
  B.PositionJumpResetsBreak = In({ettXM});
  B.PatternBreakAbove63Ignored = In({ettS3M});
  B.FirstPatternDelayWins = B.S3MITFamily;
  B.PatternDelayZeroIgnored = In({ettS3M});
  B.SpeedDropsBit7 = In({ettS3M});
  B.SpeedUpTo256 = B.ITLike;
  B.SpeedUpTo32 = In({ettIT, ettMT2, ettOXV});
  B.TempoMemory = B.S3MITFamily;
  B.ExtendedCommandMemory = B.S3MITFamily;

  // Row processing.
  B.MutedChannelsRunNoEffects = In({ettS3M});
  // No type has both this and NoteDelayZeroIsOne, so a zero delay has one meaning per type;
  // NoteCutZeroNever and NoteCutZeroIsOne are split the same way.
  B.NoteDelayZeroNever = In({ettS3M});
  B.NoteDelayZeroIsOne = In({ettIT});
  B.NoteDelayPastRowDropsNote = B.ITLike;
  B.NoteDelayPastSpeedSkipsRow = In({ettXM});
  B.NoteDelayCountsOverRepetitions = In({ettXM});
  B.UndelayedNoteOnFirstPassOnly = B.S3MITFamily;
  B.ChecksNoteRange = In({ettXM});
  B.NoteOffSilencesWithoutEnvelope = B.XMFamily;
  B.NoteOffNeedsBareCell = In({ettXM});
  B.DelayedNoteIsInstrumentOnly = In({ettXM});
  B.InstrumentTakesSampleDefaults = In({ettXM});
  B.InstrumentAloneSetsPanning = In({ettXM});
  B.InstrumentAloneRestrikes = In({ettIT});
  B.InstrumentAloneKeepsNumber = B.ITLike;
  // True for ettS3M and for everything outside both families. ettMOD: the first term is false,
  // both group flags are false, so true. ettIT: the first term is false and S3MITFamily is true,
  // so false.
  B.SampleAloneSetsVolume = In({ettS3M}) || (!B.S3MITFamily && !B.XMFamily);
  B.NewSampleRestartsPosition = In({ettIT});
  B.NewSampleStrikesUnderPortamento = B.S3MITFamily;
  B.PanningClearsSwing = In({ettIT});
  B.EffectBeforeVolumeColumn = In({ettIT});
  B.SharedParameterMemory = In({ettS3M});

  // Note and instrument triggering.
  B.UsesInstruments = In({ettXM, ettIT, ettMT2, ettOXV, ettQMM});
  // ettQMM uses instruments but is left out here; NoSamples covers it instead.
  B.InstrumentWithoutSampleIsSilent = In({ettXM, ettIT, ettMT2, ettOXV});
  B.InstrumentNeedsKey = In({ettIT});
  B.TonePortamentoKeepsSample = In({ettOXV});
  B.PluginInstruments = In({ettOXV});
  B.NoSamples = In({ettQMM});
  B.PortamentoChangesVolumeOnly = B.XMFamily;
  B.PortamentoKeepsInstrument = In({ettXM});
  B.PanningClearsSurround = In({ettIT});
  B.SamplePanningAlways = In({ettXM});
  B.ITEnvelopeRestart = In({ettIT});
  B.PortamentoKeepsEnvelopes = In({ettOXV});
  B.PortamentoKeepsSoundingNote = In({ettS3M, ettIT, ettOXV});
  // This rule and the next two narrow step by step: ettIT has pitch envelopes only, ettMT2 adds
  // cutoff, and ettOXV adds resonance and filter kinds.
  B.PitchEnvelopes = In({ettIT, ettMT2, ettOXV});
  B.CutoffEnvelopes = In({ettMT2, ettOXV});
  B.ResonanceEnvelopesAndFilterKinds = In({ettOXV});
  B.InstrumentFilters = In({ettIT, ettMT2, ettOXV, ettQMM});
  B.FilterEnvelopeOpensClosedCutoff = In({ettMT2});
  B.InstrumentKeepsPortaTarget = In({ettXM});
  B.PastEndToLoopStart = In({ettMOD});
  B.NoteNeedsMappedSample = In({ettIT});
  B.NoteEndClearsNote = In({ettIT});
  B.NoteTakesSampleTuning = In({ettXM, ettMT2, ettMED});
  // Wider than NoteTakesSampleTuning by ettMOD, so the range rule can't be taken to imply the
  // tuning rule.
  B.NoteRangeRelative = In({ettMOD, ettXM, ettMT2, ettMED});
  B.NoteTakesC5Speed = In({ettIT});
  B.PortamentoFromSilenceResetsPeriod = In({ettXM});
  B.PortamentoFromSilenceStrikes = In({ettIT});
  B.PortamentoClearsPendingInstrument = B.S3MITFamily;
  B.NoteSetsPortaTargetOnlyWithPortamento = In({ettXM});
  B.PortamentoKeepsEndedNote = In({ettS3M});
  B.NoteKeepsTremoloPosition = In({ettIT});
  B.FadedNoteRestartsAutoVibrato = In({ettOXV});
  B.FadeRestartsOnlyWithInstrument = B.XMFamily;
  B.NoteKeepsRetriggerAndTremor = In({ettIT});
  B.NoteStartsTremorOn = In({ettXM});
  B.FilterAndPitchSwings = In({ettOXV});
  B.NoteResetsVibratoPosition = In({ettIT});
  B.InstrumentNewNoteActions = In({ettIT, ettMT2, ettOXV});

  // Effect commands.
  B.EmptySlideSkipped = In({ettMOD});
  B.VolumeSlideHardStart = In({ettMOD});
  B.VolumeSlideFineForms = B.S3MITFamily || In({ettSTM, ettAMF});
  B.VolumeSlideHighNibbleWins = In({ettMOD}) || B.XMFamily;
  // Shares no type with VolumeSlideHighNibbleWins, so the two can't conflict; ettS3M has neither.
  B.SlideWithBothNibblesStays = In({ettIT, ettOXV, ettQMM});
  B.FineVolumeSlideNibbleMemory = In({ettXM});
  B.GlobalVolumeSlidePerChannel = In({ettXM}) || B.ITLike;
  B.GlobalVolumeSlideHighNibbleWins = B.XMFamily;
  B.GlobalVolumeSlideBothNibblesStays = In({ettIT});
  B.GlobalVolumeOf128 = B.ITLike;
  B.GlobalVolumeWaitsOnFirstTick = In({ettXM});
  B.PanningSlideHighNibbleWins = B.XMFamily;
  B.PanningSlideFineForms = B.S3MITFamily || In({ettSTM});
  B.PanningSlideQuarterSteps = In({ettXM});
  B.SetPanningFullRange = In({ettXM, ettIT, ettMT2, ettOXV, ettQMM});
  B.PanningNibbleClearsSurround = In({ettIT});
  B.FinePortamentoMemory = B.XMFamily;
  B.PortamentoOtherTicksMemory = In({ettIT});
  B.PortamentoFineForms = B.S3MITFamily || In({ettSTM});
  B.TonePortamentoClearsTarget = B.ITLike;
  B.TonePortamentoSharesMemory = B.ITLike;
  B.TonePortamentoMemoryEveryTick = In({ettOXV});
  // Not the whole S3M/IT family: ettQMM is missing here, though ArpeggioWithoutParameter on the
  // next line includes it.
  B.ArpeggioEveryTick = In({ettS3M}) || B.ITLike;
  B.ArpeggioWithoutParameter = B.S3MITFamily;
  B.VolumeColumnXMForms = In({ettXM});
  B.VolumeColumnOwnForms = B.ITLike;
  B.RetriggerXMForm = B.XMFamily;
  B.RetriggerNibbleMemory = B.XMFamily;
  // At most one of the three RetriggerCountsLike rules holds for a type; others, such as ettMOD
  // and ettMT2, have none.
  B.RetriggerCountsLikeIT = In({ettIT, ettOXV, ettQMM});
  B.RetriggerCountsLikeXM = In({ettXM});
  B.RetriggerCountsLikeS3M = In({ettS3M});
  B.RetriggerResetsCountOnRow = B.XMFamily;
  B.RetriggerVolumeColumnWins = In({ettXM});
  B.RetriggerResetsPositionOnly = In({ettIT});
  B.RetriggerKeepsPeriod = B.ITLike;
  B.RetriggerKeepsCount = B.S3MITFamily;
  B.RetriggerNeedsSoundingNote = In({ettIT});
  B.E90RetriggersOnce = In({ettXM});
  B.NoteCutZeroNever = In({ettS3M});
  B.NoteCutZeroIsOne = In({ettIT});
  B.NoteCutReleases = In({ettS3M, ettIT});
  B.TremorCountsFromOne = In({ettIT, ettOXV, ettQMM});
  B.TremorEffectStartsTremor = In({ettXM});
  B.OffsetIgnoredUnderPortamento = In({ettXM});
  B.OffsetWithoutNoteMoves = In({ettMTM, ettDMF});
  // The three OffsetPastEnd rules share no type, so their order of testing doesn't matter; a type
  // such as ettMOD has none of them.
  B.OffsetPastEndSilences = In({ettXM});
  B.OffsetPastEndToStartOrEnd = B.ITLike;
  B.OffsetPastEndKept = In({ettMT2});
  B.HighOffsetWaitsForOffset = In({ettIT});
  B.KeyOffEffectWaitsForTick = In({ettXM});
  B.EnvelopePositionVolumeOnly = In({ettXM});
  B.FineSlideZeroTakesMemory = B.XMFamily;
  B.UnsignedFinetuneNibble = B.XMFamily;
  B.EFxInvertsLoop = In({ettMOD});
  B.SFxSetsMacro = In({ettIT, ettOXV, ettQMM});
  B.OscillatorWaveformsFourOnly = In({ettIT});

  // The per-tick voice update.
  B.FineOscillators = In({ettIT, ettOXV, ettQMM});
  // Reads FineOscillators, so it must follow that assignment; a type added there counts down here
  // too.
  B.TremorCountsDown = In({ettXM}) || B.FineOscillators;
  B.TremorPausesOnRowStart = In({ettXM});
  // Negated, so a newly added type cuts hard unless it is listed here.
  B.TremorCutsHard = !In({ettXM});
  B.TremorSilenceHolds = In({ettXM});
  B.TremoloDepthDoubled = In({ettXM});
  B.TremoloAdvancesOnRowStart = In({ettS3M, ettSTM});
  B.FinePanbrello = B.S3MITFamily || In({ettSTM});
  B.VolumeSwing = B.ITLike;
  B.VolumeKeyScaling = In({ettOXV});
  B.PanningKeyScaling = B.ITLike;
  B.PitchKeyScaling = In({ettOXV});
  B.CutoffKeyScaling = In({ettOXV});
  B.SurroundCentresPanning = In({ettIT});
  B.ArpeggioXMTable = In({ettXM});
  B.ArpeggioByRowTick = In({ettS3M});
  B.VibratoRampInverted = In({ettXM});
  B.AutoVibratoSweepsUp = In({ettS3M}) || B.ITLike;
  B.PeriodCeilingCuts = B.ITLike;
  B.PeriodBottomFades = B.ITLike;
  B.PeriodFloorOnOutputOnly = In({ettS3M});
  B.EnvelopesRunAhead = In({ettXM, ettIT});
  B.ImpulseEnvelopeWrap = B.ITLike;
  B.XMEnvelopeWrap = In({ettXM});
  B.BackgroundZeroEnvelopeStops = B.ITLike;
  B.KeyOffFadesWithoutLoop = B.XMFamily;
  B.SetsITModeFlag = In({ettIT});

  // Periods, and the mixer.
  B.AmigaPeriods = In({ettNone, ettMOD, ettMTM, ettMED, ett669, ettOKT, ettAMF0});
  B.XMPeriods = B.XMFamily;
  // Differs from AmigaPeriods at both ends: ettMDL has the clock without the periods, ettNone the
  // periods without the clock. Keep the lists separate.
  B.AmigaClock = In({ettMOD, ettMTM, ettMED, ett669, ettOKT, ettMDL, ettAMF0});
  B.AmigaNoteTable = In({ettMOD, ettMTM, ettMED, ett669, ettOKT, ettAMF0});
  B.EqualTemperedLinearNotes = In({ettIT});
  B.SampleResamplingModes = In({ettOXV});
  return B;
}

// Covers all 256 byte values, which is what lets Of index the table without a range check.
constexpr std::array<TEngineTrackBehaviours, 256> MakeTable() {
  std::array<TEngineTrackBehaviours, 256> Table{};
  // The counter is wider than a byte because a uint8_t would wrap from 255 to 0 and the loop would
  // never end.
  for (int32_t Type = 0; Type < 256; ++Type) Table[size_t(Type)] = MakeBehaviours(uint8_t(Type));
  return Table;
}

} // namespace

// constinit makes the build fail if the table can't be computed at compile time, so static
// initializers elsewhere can read it whatever order they run in.
constinit const std::array<TEngineTrackBehaviours, 256> EngineTrackBehaviours::Table = MakeTable();
