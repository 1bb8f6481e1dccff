// The song: one object holding the whole module (patterns, orders, slots, channels, automation, plugin data, routing graph) and its player state.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/QuvaStream.h"
#include "playback/EngineTrackPlayState.h"
#include "song/EngineAutomation.h"
#include "song/EngineChannelSettings.h"
#include "song/EngineEffects.h"
#include "song/EngineInstrument.h"
#include "song/EngineMIDIConfiguration.h"
#include "song/EnginePattern.h"
#include "song/EnginePatternOrder.h"
#include "song/EnginePluginEffect.h"
#include "song/EngineSample.h"
#include "song/EngineTrackBehaviours.h"

class TEngineChannel;
class TEnginePlugin;
class TEngineModularManager;
struct TEngineModularDefaultGraph;
class TEngineModularPluginOperator;
class TEngineTrackMixer;
class TEngineTrackMIDITranslator;

// Module type of a song. The name list is part of the program's type
// information (TEngineTrack::GetTrackTypeName).
enum TEngineTrackType : uint8_t {
  ettNone = 0,
  ettMOD = 1,
  ettS3M = 2,
  ettXM = 3,
  ettIT = 4,
  ettMT2 = 5,
  ettOXV = 6,
  ettQMM = 7,
  ettMTM = 8,
  ettDMF = 9,
  ettMED = 10,
  ettSTM = 11,
  ettAMF = 12,
  ett669 = 13,
  ettOKT = 14,
  ettMDL = 15,
  ettULT = 16,
  ettWAV = 17,
  ettFAR = 18,
  ettPTM = 19,
  ettAMS = 20,
  ettDBM = 21,
  ettPSM = 22,
  ettAMF0 = 23,
};

// One cell of the drum part: an empty cell is 0, 0, 255, 255.
struct TEngineDrumCell {
  uint8_t Note = 0;
  uint8_t Parameter = 0;
  uint8_t Panning = 255;
  uint8_t Volume = 255;

  bool operator==(const TEngineDrumCell&) const = default;
};
static_assert(sizeof(TEngineDrumCell) == 4, "a drum cell is 4 bytes");

// The 256 rows of one drum pattern of one drum channel.
using TEngineDrumPattern = std::array<TEngineDrumCell, 256>;

// Per sample slot, for each transposition in semitones plus 256, the slot of the
// sample copy already made for it (0 none). The converter keeps one for a call.
using TRetunedSamples = std::vector<std::array<uint16_t, 512>>;

class TEngineTrack : public TEngineTrackPlayState {
public:
  // Sizes of the data model.
  static constexpr int32_t SlotCount = 513;           // sample and instrument slots 0..512
  static constexpr int32_t PatternObjects = 241;      // pattern objects 0..240
  static constexpr int32_t UsablePatterns = 240;      // patterns 0..239 can be in an order list
  static constexpr int32_t MaxChannels = 256;
  static constexpr int32_t MaxBackgroundChannels = 256;
  static constexpr int32_t MaxDrumChannels = 256;
  static constexpr int32_t MaxAuxChannels = 4096;
  static constexpr int32_t DrumRows = 256;            // rows of every drum pattern
  static constexpr int32_t PluginBlobCount = 100;

  // Create: a complete empty song in the state Clear leaves.
  TEngineTrack();
  ~TEngineTrack();
  TEngineTrack(const TEngineTrack&) = delete;
  TEngineTrack& operator=(const TEngineTrack&) = delete;
  // Not the play state's comparison: two songs compare only through PlayState().
  bool operator==(const TEngineTrack&) const = delete;

  // ---------------------------------------------------------------------------
  // Types (EngineTrack.cpp)

  // The song model's groups of types (the conversion and the new-song
  // defaults); IsS3MITFamily leaves out ettOXV. The player's groups and rules
  // are the behaviour set's (Behaviours).
  static bool IsMODXMFamily(uint8_t Type) { return Type == ettMOD || Type == ettXM || Type == ettMT2; }
  static bool IsS3MITFamily(uint8_t Type) { return Type == ettS3M || Type == ettIT || Type == ettQMM; }
  static bool IsForeignType(uint8_t Type) { return Type >= ettMTM && Type <= ettAMF0; }
  // "ettMOD" and so on; "" for a value that is no type.
  static const char* GetTrackTypeName(uint8_t Type);
  // The player's rules for the song's current type.
  const TEngineTrackBehaviours& Behaviours() const { return EngineTrackBehaviours::Of(TrackType); }

  // The player's arithmetic helpers: signed shift right by (Shift and 31), and
  // the truncating division of Value by 2 to the power (Shift and 31).
  static int32_t ShiftRightSigned(int32_t Value, int32_t Shift);
  static int64_t DivideByPowerOfTwo(int64_t Value, int32_t Shift);

  // The period range, effect notation and tempo bounds a song of a type
  // starts with, as its reader and the conversion give them.
  struct TTypeDefaults {
    int32_t MinPeriod = 16;
    int32_t MaxPeriod = 32767;
    uint8_t Notation = EngineEffects::enS3MIT;
    int32_t MaxBPM = 0; // 0: the tempo bounds stay as they are
  };
  static TTypeDefaults GetTypeDefaults(TEngineTrackType Type);
  // Makes the song one of Type with that type's defaults: every reader calls
  // it when the song is complete, and the conversion when it changes the type.
  // KeepNotation leaves the notation a file stored.
  void ApplyTypeDefaults(TEngineTrackType Type, bool KeepNotation = false);

  // Slot access; nil outside 0..512 or for an empty slot.
  TEngineSample* GetSample(int32_t Slot) const;
  TEngineInstrument* GetInstrument(int32_t Slot) const;
  // Pattern 0..240; nil outside.
  TEnginePattern* GetPattern(int32_t Number) const;

  // ---------------------------------------------------------------------------
  // Lifecycle (EngineTrackLifecycle.cpp)

  // Back to the empty song every reader starts from.
  void Clear();
  // Clears what the seven switches ask for and resets every song setting.
  void ClearParts(bool Patterns, bool DrumPart, bool Samples, bool Instruments, bool Order, bool DrumOrder,
                  bool Routing);
  // A new one-pattern song of the given type.
  void NewSong(TEngineTrackType Type);
  // The new-song dialog's variant: keeps what the switches do not clear.
  void NewSongWithOptions(bool Patterns, bool DrumPart, bool Samples, bool Instruments, bool Order,
                          bool DrumOrder, bool Routing, TEngineTrackType Type);

  // Channel arrays; counts outside their ranges are limited to them.
  void SetChannelCount(int32_t Count);
  void ChangeChannelCount(int32_t Count);
  void SetBackgroundChannelCount(int32_t Count);
  void SetDrumChannelCount(int32_t Count);
  void SetAuxChannelCount(int32_t Count);
  void SetVoiceCount(int32_t Count);
  void SetMixingRate(int32_t Rate);
  // Gives every pattern, background, drum and auxiliary channel the song's type.
  void UpdateChannelFormats();

  // The routing graph's channel mapping: (index, kind 0 pattern / 1 drum), or
  // -1, -1 for any other object; and back, nil when there is no such channel.
  void ChannelToIndex(const TEngineChannel* Channel, int32_t& Index, int32_t& Kind) const;
  TEngineChannel* IndexToChannel(int32_t Index, int32_t Kind) const;
  // Channel operators keep (index, kind) while the channel arrays are rebuilt.
  void UnbindChannelOperators();
  void RebindChannelOperators();

  // ---------------------------------------------------------------------------
  // Statistics and clean-up (EngineTrackStatistics.cpp)

  void UpdateOrderCount();
  // Highest pattern 0..239 in the order list or not empty; -1 for none.
  int32_t GetLastUsedPattern() const;
  void ShrinkUnusedPatterns();
  void UpdatePatternUsage();
  void UpdateUsageCounts();
  void RemoveEmptySlots();
  // Frees every instrument and then every sample slot 1..LastSlot that holds
  // nothing, silencing the voices that play it first (the readers' clean-up).
  void FreeEmptySlots(int32_t LastSlot = 255);
  // Whether a sample or instrument slot 1..255 holds something worth keeping.
  bool IsSampleSlotUsed(int32_t Slot) const;
  bool IsInstrumentSlotUsed(int32_t Slot) const;
  // True when some plugin operator of the routing graph holds Plugin.
  bool IsOperatorValid(const TEnginePlugin* Plugin) const;
  // Drops queued events, automations, plugin effects and instrument links that
  // name plugins the routing graph no longer has.
  void RemoveDanglingPluginReferences();

  // ---------------------------------------------------------------------------
  // Effect commands (EngineTrackEffects.cpp)

  void EffectFromMODXM(TEnginePatternNote& Note, bool XMSemantics) const;
  void EffectToMODXM(TEnginePatternNote& Note, bool XMSemantics) const;
  void EffectFromS3MIT(TEnginePatternNote& Note, bool ITSemantics) const;
  void EffectToS3MIT(TEnginePatternNote& Note, bool ITSemantics) const;
  // Builds a whole cell from the 7 bytes of an MT2 cell (note, instrument,
  // volume, panning, command, parameter 1, parameter 2).
  void ConvertMT2Note(TEnginePatternNote& Target, const uint8_t* Cell) const;
  // Merges one of the two effects of an IMF cell into Note.
  void ConvertIMFEffect(TEnginePatternNote& Note, uint8_t Command, uint8_t Parameter) const;

  // Effect notation.
  char GetEffectLetter(int32_t Effect) const;
  int32_t GetEffectFromLetter(char Character) const;
  static std::string GetEffectCode(int32_t Effect);
  static uint16_t GetEffectParameterMask(int32_t Effect);

  // ---------------------------------------------------------------------------
  // MIDI macro configuration and the drum part (EngineTrackParts.cpp)

  void SetDefaultMIDIConfiguration();
  void SetMIDIMacro(int32_t Slot, const std::string& Text);

  // The cells of a drum channel's pattern 0..240; nil outside and until a
  // cell that is not empty is written into the pattern.
  const TEngineDrumPattern* GetDrumPattern(int32_t Channel, int32_t Pattern) const;
  // The drum cell of a drum channel, pattern 0..240 and row 0..255: the empty
  // cell outside and in a drum pattern nothing was written into.
  TEngineDrumCell GetDrumCell(int32_t Channel, int32_t Pattern, int32_t Row) const;
  // Stores a drum cell; ignored outside. The drum pattern gets its cells with
  // its first cell that is not empty; an allocation that cannot be satisfied
  // throws std::bad_alloc.
  void SetDrumCell(int32_t Channel, int32_t Pattern, int32_t Row, const TEngineDrumCell& Cell);
  // The five envelopes of a drum channel's pattern 0..240; nil outside and
  // when none were written (which reads as five zeroed envelopes).
  const TEnginePatternChannelAutomation* GetDrumAutomation(int32_t Channel, int32_t Pattern) const;
  // The same for writing: made zeroed on first use (std::bad_alloc when the
  // memory cannot be had); nil outside.
  TEnginePatternChannelAutomation* EditDrumAutomation(int32_t Channel, int32_t Pattern);

  // ---------------------------------------------------------------------------
  // Format conversion (EngineTrackConvert.cpp)

  // False when a sample could not be brought to a form the target stores for want of
  // memory: it keeps its own form, which a writer of the target cannot store.
  bool ConvertToFormat(TEngineTrackType Target);
  void SetFormat(TEngineTrackType Type);
  void ConvertNoteToFormat(TEnginePatternNote& Note) const;
  void SplitPattern(int32_t OrderPosition, int32_t PieceRows);

  // The steps of ConvertToFormat, in the order it runs them.
  // Samples to a depth and channel count the target stores (8-bit mono for
  // MOD, 8/16-bit integer with at most two channels for S3M, XM, IT, MT2).
  // False when a sample's conversion failed (the sample is left as it was).
  bool ConvertSampleFormats(TEngineTrackType Target);
  // Rows-per-beat timing to classic timing for targets that lack it.
  void ConvertRowsPerBeatTiming(TEngineTrackType Target);
  // Every cell of patterns 0..239 through the target's notation, tempo limits
  // and note values; Source is the song's type before the conversion.
  void ConvertPatternCells(TEngineTrackType Target, TEngineTrackType Source);
  // Vibrato types and format flags and defaults of the target.
  void ConvertFormatFlags(TEngineTrackType Target, bool WasInstrumentMode);
  // What only a real change of type does: retuning, instruments from samples
  // or plain key maps, the target's limits.
  void ConvertTypeChange(TEngineTrackType Target, bool WasInstrumentMode, TRetunedSamples& Retuned);

  // ---------------------------------------------------------------------------
  // The player's state and transport (playback/EngineTrackState.cpp)

  // The whole play state: the fields of the base TEngineTrackPlayState (which
  // also brings ClearRowVisits).
  TEngineTrackPlayState& PlayState() { return *this; }
  const TEngineTrackPlayState& PlayState() const { return *this; }
  // The play state a start gives, from the song's initial values and mixing
  // rate; what a start leaves alone (the order position and pattern, jump
  // requests, transport switches, loop count, selectors, queue heads) is the
  // song's. ResetToStart assigns it before it resets the voices and the
  // routing; the song-length simulation starts from it on a copy.
  TEngineTrackPlayState GetStartState() const;
  // The play state of a cleared song: position, timing, delays, jump
  // requests, random generator and loop count of a new state (the tick
  // counters at 0); the rest of the current state is kept.
  TEngineTrackPlayState GetClearedState() const;

  // Limits a 16.16 tempo held in two integers to MinBPM..MaxBPM.
  void ClampTempo(int32_t& ATempo, int32_t& AFraction) const;
  void ResetToStart();
  // Builds the float render copies of every sample whose copies are due (a
  // loaded song has none until then: the load dispatcher defers them, see
  // TEngineSample::PrepareRenderCopies; the program's load builds them at its
  // end). Call it under the engine lock before anything of a newly loaded song
  // can sound: the play commands and live notes, never the audio thread. False
  // when some copy could not be had (that sample stays silent and unchanged).
  // In EngineSamplePrepare.cpp.
  bool PrepareRenderCopies();
  // The reset of a song that wraps to order 0: timing, global volume and
  // visits from the song, channels silenced, play time 0; the position stays.
  void ResetForLoop();
  void Stop();
  void StopAndRelease();
  // Silences every voice and resets the routing, keeping position, speed and
  // tempo (the audio device is opened again).
  void StopVoices();
  // Releases every sounding note by its new-note action, keeping the position.
  void ReleaseAllNotes();
  // Silences the preview channel and every channel that plays Sample (Instrument).
  void StopSampleVoices(const TEngineSample* Sample);
  void StopInstrumentVoices(const TEngineInstrument* Instrument);
  void ResetRouting();

  // Ticks per row of the current row: the larger of PatternDelay and 1, times
  // Speed + FinePatternDelay.
  int32_t GetTicksPerRow() const;
  // Loop detection: counts a visit of the current row of the current order
  // position; a row visited more often than its pattern has rows ends the song.
  void CountRowVisit();

  // ---------------------------------------------------------------------------
  // Ticks and the sequencer (playback/EngineTrackSequencer.cpp), the
  // song-level effects (playback/EngineTrackEffectsFlow.cpp), song length and
  // seeking (playback/EngineTrackSongLength.cpp)

  // One tick: the sequencer step and the voices, then the tick length and the
  // global-volume ramp. The mixer copies MaxVoices and the solo selectors first.
  void Tick();
  // False when the song has ended or the tempo is 0 (no voice is updated).
  bool ProcessTick();
  bool StepSequencer();
  // True when a new row must be fetched.
  bool AdvanceTick();
  // Fetches the next row into the channels; false when no row can be played.
  bool AdvanceRow();
  void ApplyPositionJump();
  void UpdateSamplesPerTick();
  // The song-level effects of every channel's cell on this tick.
  void ProcessGlobalEffects();
  void SetSpeed(int32_t Value);
  void SetTempo(int32_t Value, bool Slides);
  // Whether playing on from (TargetOrder, TargetRow) leaves the current
  // pattern again by a forward jump, so that a jump there is no song loop.
  bool CanJumpForward(int32_t FromOrder, int32_t FromRow, int32_t TargetOrder, int32_t TargetRow) const;
  // Target below 0: the song's length in Unit parts of a second (1 seconds,
  // 1000 milliseconds), rounded down. Target 0 or more: seeks, leaving the
  // player at the first tick at which the time reaches Target units, and
  // gives that time; when the song ends first the player is left alone.
  uint64_t CalculateLength(int64_t Target, uint64_t Unit);

  // ---------------------------------------------------------------------------
  // The player's calls into the tracker-to-MIDI translation
  // (playback/EngineTrackMIDI.cpp; the translation is MIDITranslator)

  void SendChannelMIDI(TEngineChannel& Channel, bool BeforeNote);
  // Every MIDI controller automation sends again; the receivers fall silent.
  void ResetMIDI();
  // Hands SoloChannel, SoloInstrument and SoloSample to the master MIDI manager.
  void PassSoloSelectors();

  // ---------------------------------------------------------------------------
  // One sequencer step's passes over the channels: pattern automation and the
  // plugin-effect column (playback/EngineTrackAutomation.cpp), the rows with
  // their channel effects (playback/EngineTrackRows.cpp), and the player's
  // MIDI macro interpreter (playback/EngineTrackMacros.cpp)

  void ProcessAutomation();
  void ProcessPluginEffects();
  void ProcessRows();
  // Runs one 32-character macro text of the MIDI configuration for the voice
  // with Value (the internal filter and plugin-parameter commands); Smooth
  // glides over the row.
  void ExecuteMIDIMacro(TEngineChannel& Voice, const uint8_t (&Macro)[TEngineMIDIConfiguration::MacroLength],
                        int32_t Value, bool Smooth);

  // ---------------------------------------------------------------------------
  // The timed plugin-parameter queue (playback/EngineTrackPluginEvents.cpp)

  void ClearPluginEventQueue();
  void QueuePluginParameter(TEngineModularPluginOperator* Operator, int32_t Parameter, float Value);
  int64_t GetNextPluginEventTime() const;
  bool PopPluginEvent(TEngineModularPluginOperator*& Operator, int32_t& Parameter, float& Value);
  void ShiftPluginEventTimes(int64_t Samples);
  // Number of nodes in a chain (the queue or the free list).
  static int32_t CountEventNodes(const TEngineTrackPluginEvent* Chain);

  // ---------------------------------------------------------------------------
  // Note and instrument triggering (playback/EngineTrackNotes.cpp), new-note
  // actions and background voices (playback/EngineTrackNewNoteActions.cpp)

  // The switches of SetInstrument. The row processing and the retrigger
  // effect name them in their own order and words; by meaning:
  // - an instrument in the cell: TonePortamento = the row's tone-portamento
  //   flag, SetVolume and ResetEnvelopes both true;
  // - an instrument remembered in PendingInstrument before a note 1..120:
  //   SetVolume false and ResetEnvelopes true except in ettXM and ettMT2 (the
  //   row processing's list gives these two values the other way round, "set
  //   volume = not XM family, reset envelopes = false": this meaning holds);
  // - the XM family's E9x retrigger with an instrument in the cell: SetVolume
  //   true, ResetEnvelopes false, TonePortamento false.
  struct TSetInstrumentFlags {
    bool TonePortamento = false; // the row slides to the note instead of striking it
    bool SetVolume = false;      // the note volume becomes the sample's default volume
    bool ResetEnvelopes = false; // the envelopes may restart
  };
  // The switches of NoteOn. The callers' argument lists put the note-state
  // switch before the portamento flag; by meaning:
  // - a note of the row: ResetNoteState = not ettXM and not ettMT2,
  //   TonePortamento = the row's tone-portamento flag;
  // - the retrigger effect's note ("keep-volume, ettIT"): ResetNoteState = its
  //   keep-volume switch (set in the XM family for E9x), TonePortamento =
  //   the song is ettIT (the sample does not restart; the effect puts the
  //   position back to 0 itself).
  struct TNoteOnFlags {
    bool TonePortamento = false;
    bool ResetNoteState = false; // swings, new-note action, envelopes and auto-vibrato restart
  };
  // Chooses the instrument and sample of instrument number Instrument for the
  // channel (through the key map at the channel's Key), with volumes, panning,
  // loops, filter start values and envelope restarts. Numbers outside 1..511
  // are ignored. Always true.
  bool SetInstrument(TEngineChannel& Channel, int32_t Instrument, const TSetInstrumentFlags& Flags);
  // Plays note value Note on the channel: a note 1..120 with its pitch and
  // sample start, or a note fade (121..253), cut (254) or off (255). Values
  // below 1 are ignored.
  void NoteOn(TEngineChannel& Channel, int32_t Note, const TNoteOnFlags& Flags);
  // Before a note 1..120 strikes on the channel, moves the sounding note into
  // a background channel and applies the new-note action there (the
  // instrument's, in instrument mode of ettIT, ettMT2 and ettOXV when not
  // retriggering; otherwise a ramped cut), with the duplicate checks.
  void ApplyNewNoteAction(TEngineChannel& Channel, int32_t Instrument, int32_t Note, bool Retrigger);
  // A free background channel, else (while the channel's note has not faded
  // to 0) the quietest sounding one; nil when none may be taken.
  TEngineChannel* AllocateBackgroundChannel(const TEngineChannel& Channel);
  // Whether a solo channel is set and it is not this channel (or, for a
  // background voice, not its parent).
  bool IsSoloMuted(const TEngineChannel& Channel) const;

  // Voice filters (playback/EngineTrackFilters.cpp)

  // Recomputes the voice's filter coefficients from its cut-off and resonance
  // (after the glides), automation, swings, key scaling, envelope values and
  // gain, for its FilterType; then FilterRunning is set. ResetHistory clears
  // the filter history (callers pass !FilterRunning); the two Start flags
  // start a glide towards TargetCutoff or TargetResonance over the voice's
  // glide length (from 0 when the history is reset); GlideStep takes one
  // tick's step of a running glide.
  void UpdateFilter(TEngineChannel& Voice, bool ResetHistory, bool StartCutoffGlide, bool StartResonanceGlide,
                    bool GlideStep);
  // The once-per-tick filter update of a voice that is mixed; FilterChanged
  // tells that an envelope of this tick already recomputed the filter.
  void UpdateVoiceFilter(TEngineChannel& Voice, bool FilterChanged);
  // The resonant filters' frequency in Hz of a cut-off value 0..127 under the
  // envelope's cut-off factor (256 neutral): 120..20000, at most half the
  // mixing rate.
  int32_t CutoffToFrequency(float CutoffFactor, float Cutoff) const;
  // The per-tick filter envelopes of a voice with a VoiceInstrument: each
  // applies its envelope (and modulator) and recomputes the filter, and says
  // whether it did (the filter then counts as changed this tick).
  bool UpdateCutoffEnvelope(TEngineChannel& Voice);
  bool UpdateResonanceEnvelope(TEngineChannel& Voice);
  // Scales EnvCutoffFactor by Factor / 256 (-256..256) and recomputes the
  // filter without glide step: the cut-off envelope's and the pitch
  // envelope's way into the filter.
  void ScaleFilterCutoff(TEngineChannel& Voice, int32_t Factor);

  // Periods and frequencies (playback/EngineTrackPeriods.cpp)

  // The three ways a song type keeps pitch as a period.
  enum TPeriodModel : uint8_t { pmAmiga, pmXM, pmC5Speed };
  static TPeriodModel GetPeriodModel(uint8_t Type);
  // The period of note 1..240 with a finetune (-128..127) and a C5 speed
  // (0 reads as 8363); 0 for any other note.
  int32_t GetPeriod(int32_t Note, int32_t Finetune, int32_t C5Speed) const;
  // The playback frequency in Hz of a period (0 for a period of 0 or below);
  // PeriodFraction is in 1/256 of a period unit.
  int32_t GetFrequency(int32_t Period, int32_t C5Speed, int32_t PeriodFraction) const;
  // The note 1..120 nearest a period (0 for period 0).
  int32_t PeriodToNote(int32_t Period) const;
  // Slides the voice's period by Amount (multiplicatively with linear slides
  // outside the XM model); a period that reaches the bottom stays at 1, and in
  // IT and own-format songs the note then falls silent.
  void SlidePeriod(TEngineChannel& Channel, int32_t Amount) const;

  // ---------------------------------------------------------------------------
  // Per-tick voice update (playback/EngineTrackVoices.cpp, playback/EngineTrackEnvelopes.cpp)

  // Brings one voice up to date for the mixer and appends it to the tick's
  // voice list when it is to be heard; false only when the list was full. A
  // nil or disabled voice is skipped (true).
  bool UpdateChannel(TEngineChannel* Voice, bool Background);
  // UpdateChannel over the background voices in order, passing over those a
  // tick found settled (an update would leave them as they are) and nothing
  // has woken since; false when the list filled up.
  bool UpdateBackgroundChannels();
  // Whatever changes a background voice outside the tick's own update wakes
  // it (or all of them), so that the next tick looks at it again.
  void WakeBackgroundVoice(const TEngineChannel* Voice);
  // The same for the voice at BackgroundChannels[Slot], without the search.
  void WakeBackgroundSlot(size_t Slot) {
    if (Slot < BackgroundAwake.size() * 64) BackgroundAwake[Slot / 64] |= uint64_t{1} << (Slot % 64);
  }
  void WakeBackgroundVoices() { BackgroundAwake.fill(~uint64_t{0}); }
  // The steps of UpdateChannel, in the order it runs them.
  void EndFadedVoice(TEngineChannel& Voice);
  // True when a silent background voice was skipped (its meters cleared).
  bool SkipSilentBackground(TEngineChannel& Voice, bool Background);
  // Clears the tick's outputs, sets the swung panning and returns the starting
  // volume 0..256.
  int32_t StartVoiceTick(TEngineChannel& Voice);
  void AdvanceEnvelopes(TEngineChannel& Voice, bool Background);
  // From the starting volume to FinalVolume and FinalPanning.
  void UpdateVolume(TEngineChannel& Voice, int32_t Volume);
  // From Period to Frequency and Increment; sets FilterChanged when the pitch
  // envelope drives the filter.
  void UpdatePitch(TEngineChannel& Voice, bool& FilterChanged);
  void CheckLoopLength(TEngineChannel& Voice);
  void UpdateGains(TEngineChannel& Voice);
  bool AddVoice(TEngineChannel& Voice);
  void DeactivateVoice(TEngineChannel& Voice);
  // Envelope 0..4 (volume, panning, pitch, cut-off, resonance).
  void StepEnvelopeModulator(TEngineChannel& Voice, int32_t Envelope);
  // The player's random source: -64..63 from RandomSeed.
  int32_t Random();

  // ---------------------------------------------------------------------------
  // Effect commands (playback/EngineTrackEffect*.cpp)

  // Each acts on the channel on the current tick (IsNewRow, IsRowStartTick,
  // TickCounter) and keeps its parameter memory by the song type's rules.
  // Volume: the slides' memory flags choose the volume column's memory
  // (fine slides) or any memory at all (panning slide).
  void VolumeSlide(TEngineChannel& Channel, int32_t Parameter);
  void FineVolumeSlideUp(TEngineChannel& Channel, int32_t Parameter, bool UseVolumeColumnMemory);
  void FineVolumeSlideDown(TEngineChannel& Channel, int32_t Parameter, bool UseVolumeColumnMemory);
  void ChannelVolumeSlide(TEngineChannel& Channel, int32_t Parameter);
  void GlobalVolumeSlide(TEngineChannel& Channel, int32_t Parameter);
  void PanningSlide(TEngineChannel& Channel, int32_t Parameter, bool UseMemory);
  // Pitch.
  void PortamentoUp(TEngineChannel& Channel, int32_t Parameter, bool FromVolumeColumn);
  void PortamentoDown(TEngineChannel& Channel, int32_t Parameter, bool FromVolumeColumn);
  void FinePortamentoUp(TEngineChannel& Channel, int32_t Parameter);
  void FinePortamentoDown(TEngineChannel& Channel, int32_t Parameter);
  void ExtraFinePortamentoUp(TEngineChannel& Channel, int32_t Parameter);
  void ExtraFinePortamentoDown(TEngineChannel& Channel, int32_t Parameter);
  void TonePortamento(TEngineChannel& Channel, int32_t Parameter);
  // Direction +1 slides up, -1 down.
  void NoteSlide(TEngineChannel& Channel, int32_t Parameter, int32_t Direction);
  // The oscillators' speed and depth (the per-tick update plays them).
  void Vibrato(TEngineChannel& Channel, int32_t Parameter);
  void FineVibrato(TEngineChannel& Channel, int32_t Parameter);
  void Tremolo(TEngineChannel& Channel, int32_t Parameter);
  void Panbrello(TEngineChannel& Channel, int32_t Parameter);
  // Notes and the extended commands. Retrigger's bit 8 marks the XM family's
  // retrigger effect (the E9x form has it clear).
  void Retrigger(TEngineChannel& Channel, int32_t Parameter);
  void NoteCutEffect(TEngineChannel& Channel, int32_t Parameter);
  void Gapper(TEngineChannel& Channel, int32_t Parameter);
  void ExtendedMODCommand(TEngineChannel& Channel, int32_t Parameter);
  void ExtendedS3MCommand(TEngineChannel& Channel, int32_t Parameter);
  void SoundControlCommand(TEngineChannel& Channel, int32_t Parameter);

  // ===========================================================================
  // The data model

  // Texts.
  std::string Name;
  std::string Author;
  std::string Copyright;
  std::string Message;
  std::string FileName;
  std::string SourceFileName; // kept by Clear
  // What the last load left out of its file because the song cannot hold it
  // (patterns beyond the last one an order list can name, samples beyond the last
  // slot a reader fills, and the like): short phrases such as "12 patterns beyond
  // pattern 239", which the program shows once the song is loaded. Readers add to
  // it with NoteLeftOut; Clear empties it.
  std::vector<std::string> LeftOut;
  // Adds "Count Noun" (Noun with an "s" for more than one) and Where to LeftOut,
  // "3 samples beyond slot 256" say; nothing for a Count below 1.
  void NoteLeftOut(int64_t Count, const std::string& Noun, const std::string& Where);

  // Type and flags.
  TEngineTrackType TrackType = ettNone;
  bool Stereo = false;
  bool InstrumentMode = false;
  bool LinearSlides = false;
  bool OldEffects = false;
  bool CompatibleGxx = false;
  bool EmbeddedMIDIConfiguration = false;
  bool FastVolumeSlides = false;
  bool ExtendedFilterRange = false;
  bool NullVolumeOptimization = false;
  bool OriginalITFilter = false;
  bool AmigaLimits = false;
  bool AutomationSeparateVolume = true;
  bool ResetFilterOnNote = false;

  // Timing and volume.
  int32_t InitialSpeed = 6;
  int32_t InitialTempo = 125;
  int32_t InitialTempoFraction = 0;
  int32_t MinBPM = 1;
  int32_t MinBPMFraction = 0;
  int32_t MaxBPM = 255;
  int32_t MaxBPMFraction = 0;
  int32_t RowsPerBeat = 0;
  int32_t InitialGlobalVolume = 256;
  int32_t MixingVolume = 48;
  uint8_t StereoSeparation = 128;
  int32_t MinPeriod = 16;
  int32_t MaxPeriod = 32767;
  // The Amiga clock the Amiga period models play at: 0 PAL, 1 NTSC (any other
  // value gives 0 Hz).
  uint8_t AmigaClock = 0;
  // Playback speed of the whole song, 128 = unchanged.
  int32_t PitchFactor = 128;

  // Order and positions.
  std::unique_ptr<TEnginePatternOrder> Order;
  std::unique_ptr<TEnginePatternOrder> DrumOrder;
  int32_t RestartPosition = 0;
  int32_t OrderCount = 0;
  int32_t OrderLength = 0;

  // Counts kept for the writers.
  int32_t PatternCount = 0;
  int32_t InstrumentCount = 0;
  int32_t SampleCount = 0;
  int32_t LastUsedPattern = 0;
  int32_t LastOrderPosition = 0;

  // Channels. ChannelCount equals the length of ChannelSettings and
  // PatternChannels; the drum arrays all have DrumChannelCount entries.
  int32_t ChannelCount = 0;
  std::vector<TEngineChannelSettings> ChannelSettings;
  std::vector<std::unique_ptr<TEngineChannel>> PatternChannels;
  int32_t BackgroundChannelCount = 0;
  std::vector<std::unique_ptr<TEngineChannel>> BackgroundChannels;
  // One bit per background voice: clear while the voice is known settled.
  std::array<uint64_t, 4> BackgroundAwake = {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}};
  static_assert(MaxBackgroundChannels <= 4 * 64, "a bit for every background voice");
  int32_t DrumChannelCount = 0;
  std::vector<std::unique_ptr<TEngineChannel>> DrumChannels;
  std::vector<TEngineChannelSettings> DrumChannelSettings;
  int32_t AuxChannelCount = 0;
  std::vector<std::unique_ptr<TEngineChannel>> AuxChannels;
  std::vector<TEngineChannelSettings> AuxChannelSettings;
  std::unique_ptr<TEngineChannel> PreviewChannel;
  int32_t VoiceCount = 0;
  std::vector<TEngineChannel*> Voices; // the player's voice list; not owned
  int32_t MixingRate = 44100;

  // Slots: 0 always exists; 1..512 are owned or empty.
  std::array<std::unique_ptr<TEngineSample>, SlotCount> Samples;
  std::array<std::unique_ptr<TEngineInstrument>, SlotCount> Instruments;
  // Every entry exists for the song's whole life; its number is its index.
  std::array<std::unique_ptr<TEnginePattern>, PatternObjects> Patterns;

  // Drum part, indexed by drum channel. A drum pattern's cells and its
  // automation exist only once something was written into them: a song may
  // ask for 256 drum channels of 241 patterns and fill a few (read and write
  // them through GetDrumCell, SetDrumCell, GetDrumAutomation, EditDrumAutomation).
  std::vector<uint16_t> DrumInstruments;
  // Per drum channel either no entries (nothing written yet) or one per
  // pattern 0..240, nil for a pattern whose cells are all empty.
  std::vector<std::vector<std::unique_ptr<TEngineDrumPattern>>> DrumPatterns;
  // Per drum channel either no entries or one per pattern 0..240, nil for
  // five zeroed envelopes.
  std::vector<std::vector<std::unique_ptr<TEnginePatternChannelAutomation>>> DrumPatternAutomations;
  std::array<std::string, PatternObjects> DrumPatternNames;

  // Automation and plugins.
  std::unique_ptr<TEnginePluginAutomations> PluginAutomations;
  std::unique_ptr<TEngineMIDIControllerAutomations> MIDIControllerAutomations;
  std::unique_ptr<TEnginePluginEffects> PluginEffects;
  std::unique_ptr<TEnginePolyphonicTrackList> PolyphonicTracks;
  std::array<TQuvaStream, PluginBlobCount> PluginBlobs;
  bool HasPluginBlobs = false;
  std::array<TEngineModularPluginOperator*, PluginBlobCount> BlobPluginOperators{}; // not owned
  // The blobs' plugins as graph operators, after an XM or IT load; and the
  // graph's plugins as blobs (slot order in BlobPluginOperators), before a save.
  void CreatePluginsFromBlobs();
  void SavePluginBlobs();
  TQuvaStream EQFXData;
  TQuvaStream ITHistory;
  std::unique_ptr<TEngineModularManager> ModularManager;
  // The tracker-to-MIDI translation the player calls; nil: none (not owned).
  TEngineTrackMIDITranslator* MIDITranslator = nullptr;
  bool LoadPlugins = true;
  TEngineTrackMixer* Mixer = nullptr; // not owned
  int32_t MixerBlockSize = 0;

  // MIDI import settings.
  int32_t MIDIImportRowsPerBeat = 0;
  int32_t MIDIImportPatternSize = 0;
  bool MIDIImportScan = false;
  bool MIDIImportFullConvert = true;

  // MIDI macros; only creation gives them their defaults.
  TEngineMIDIConfiguration MIDIConfiguration;

  // Editor view.
  uint8_t EffectNotation = EngineEffects::enS3MIT; // one of EngineEffects::enMODXM .. enFull
  uint8_t HighlightBeat = 4;
  uint8_t HighlightMeasure = 16;
  uint8_t PatternCompression = 1;
  bool PatternsPacked = false;

  // Bookkeeping.
  bool Modified = false;
  // Raised each time the song is emptied or made new as a whole (Clear, ClearParts: every
  // load and every new song): work begun for one song, such as a sample being read for a
  // slot, compares it before it touches the song.
  uint32_t Generation = 0;
  bool SaveInPlace = false;
  bool IsMainSong = false;

  // ===========================================================================
  // The player's state (TEngineTrackPlayState, the base of this class) holds
  // the fields of the song that belong to playing; only the pool of its
  // plugin-parameter queue's nodes lives here.

  // Owns every node the queue and its free list ever linked.
  std::vector<std::unique_ptr<TEngineTrackPluginEvent>> PluginEventNodes;

private:
  // What a cleared pattern part is given in place of the old one: the pattern
  // channels with their settings and the first pattern's grid. Built before any
  // part is cleared, so that running out of memory leaves the song as it was.
  struct TFreshPatternPart {
    std::vector<std::unique_ptr<TEngineChannel>> Channels;
    std::vector<TEngineChannelSettings> Settings;
    std::unique_ptr<TEnginePattern> FirstPattern; // only its grid is taken; nil when not asked for
  };
  TFreshPatternPart BuildFreshPatternPart(int32_t Count, bool WithFirstPattern) const;
  // Fresh and FreshGraph take the place of the patterns' and the routing's
  // parts; nil for a part that stays.
  void ClearPartsWith(TFreshPatternPart* Fresh, bool DrumPart, bool Samples, bool Instruments, bool Order,
                      bool DrumOrder, TEngineModularDefaultGraph* FreshGraph);
  // Put the pieces built aside in place without allocating.
  void InstallPatternChannels(TFreshPatternPart& Fresh);
  void InstallFirstPattern(TFreshPatternPart& Fresh);

  // Parts of Clear and ClearParts shared with the new-song operations.
  void ResetSongSettings(bool WithCounts);
  void ClearDrumPart();
  void ClearSampleSlots();
  void ClearInstrumentSlots();
  // Both slot lists as the two above leave them, without silencing each
  // slot's voices: only for a caller that resets every channel before the
  // channels are read again.
  void FreeSlotsBeforeStop();
  void ClearPatternsAndNames();
  void ResetPatternChannels(int32_t Count);
  void SetupFirstPattern();
  void ApplyNewSongNotation(bool WithOptions);
  void EmptyChannelNames();
  // Frees a sample or instrument slot 1..512 after silencing what plays it.
  void FreeSampleSlot(int32_t Slot);
  void FreeInstrumentSlot(int32_t Slot);
  // Before channel objects are freed: voices and background parents must not
  // keep pointing at them.
  void ForgetChannels(const std::vector<std::unique_ptr<TEngineChannel>>& Channels);
  // A fresh channel array of Count objects of one kind, given the song's type.
  void CreateChannels(std::vector<std::unique_ptr<TEngineChannel>>& Channels, int32_t Count, int32_t Kind);
  // Count new channel objects of one kind for the song's type, not yet in place.
  std::vector<std::unique_ptr<TEngineChannel>> MakeChannels(int32_t Count, int32_t Kind) const;
};
