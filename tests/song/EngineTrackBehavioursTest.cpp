// The player's per-type rules: the groups and the rules that name their types outright hold for exactly those types.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "song/EngineTrack.h"
#include "song/EngineTrackBehaviours.h"

namespace EngineTrackBehavioursTest {

namespace {

using TRule = bool TEngineTrackBehaviours::*;

// One rule with the full set of types it must hold for. Rule points to a bool member, so the same
// loop can read a different rule from a behaviours object through .*, and a type that is missing
// from Types is expected to give false. A case therefore fails both when a rule is lost for a
// named type and when it spreads to another one.
struct TRuleCase {
  const char* Name;
  TRule Rule;
  std::set<int32_t> Types;
};

// Shared by the group test and by many rules below, so a type added here changes what each case
// that names the set expects.
const std::set<int32_t> S3MITFamily = {ettS3M, ettIT, ettOXV, ettQMM};

// Types is taken by value, so the insertion changes a copy and the shared family keeps its four
// members. With(S3MITFamily, {ettSTM, ettAMF}) gives a set of six types.
std::set<int32_t> With(std::set<int32_t> Types, std::initializer_list<int32_t> More) {
  Types.insert(More);
  return Types;
}

// Every byte, so that values that are no type are held to the MOD family's rules too.
void ExpectExactly(const TRuleCase& Case) {
  // The counter is wider than a byte on purpose: a uint8_t would wrap from 255 to 0 and the loop
  // would not end. Numbers above ettAMF0 have no name to look up, so the message calls them "no
  // type".
  for (int32_t Type = 0; Type < 256; ++Type)
    EXPECT_EQ(EngineTrackBehaviours::Of(uint8_t(Type)).*Case.Rule, Case.Types.count(Type) == 1)
        << Case.Name << " " << (Type <= ettAMF0 ? TEngineTrack::GetTrackTypeName(uint8_t(Type)) : "no type") << " ("
        << Type << ")";
}

// Checks the four group flags against complete sets, then checks that a song picks its rules by
// its current type.
TEST(EngineTrackBehaviours, GroupsAreTheOnesThePlayerNames) {
  const std::vector<TRuleCase> Cases = {
      {"S3M/IT family", &TEngineTrackBehaviours::S3MITFamily, S3MITFamily},
      {"XM family", &TEngineTrackBehaviours::XMFamily, {ettXM, ettMT2}},
      {"IT-like", &TEngineTrackBehaviours::ITLike, {ettIT, ettOXV}},
      {"rows-per-beat timing", &TEngineTrackBehaviours::RowsPerBeatTiming, {ettMT2, ettOXV}},
  };
  for (const TRuleCase& Case : Cases) ExpectExactly(Case);
  // The song reads the set of the type it has now.
  TEngineTrack Song;
  // The type is assigned directly, without a conversion, so Behaviours() has to follow TrackType
  // itself and may not keep a choice made earlier.
  for (const TEngineTrackType Type : {ettMOD, ettXM, ettIT, ettOXV}) {
    Song.TrackType = Type;
    // The addresses are compared, not the contents: Of must hand out the same object for a type at
    // each call, and the song must refer to that object and not to a copy.
    EXPECT_EQ(&Song.Behaviours(), &EngineTrackBehaviours::Of(Type)) << TEngineTrack::GetTrackTypeName(Type);
  }
}

// Each rule holds for the song types it names and for no other, one case a rule.
TEST(EngineTrackBehaviours, RulesHoldForTheTypesTheyName) {
  using B = TEngineTrackBehaviours;
  // Each set is complete, so a rule changed in the player needs its case changed here too. "volume
  // slide fine forms", for example, must be true for the four family types, ettSTM and ettAMF, and
  // false for the other 250 byte values.
  const std::vector<TRuleCase> Cases = {
      // Ticks, rows and the song-level effects.
      {"S3M family ticks", &B::TicksCountPerRepetition, S3MITFamily},
      {"XM note delay over repetitions", &B::NoteDelayCountsOverRepetitions, {ettXM}},
      {"undelayed note on the first pass", &B::UndelayedNoteOnFirstPassOnly, S3MITFamily},
      {"extended command memory", &B::ExtendedCommandMemory, S3MITFamily},
      {"first pattern delay wins", &B::FirstPatternDelayWins, S3MITFamily},
      {"SE0 ignored", &B::PatternDelayZeroIgnored, {ettS3M}},
      {"tempo memory", &B::TempoMemory, S3MITFamily},
      {"IT restarts a new sample", &B::NewSampleRestartsPosition, {ettIT}},
      // Notes and new-note actions.
      {"pending instrument under portamento", &B::PortamentoClearsPendingInstrument, S3MITFamily},
      {"instrument new-note actions", &B::InstrumentNewNoteActions, {ettIT, ettMT2, ettOXV}},
      // Effect commands.
      {"arpeggio every tick", &B::ArpeggioEveryTick, {ettS3M, ettIT, ettOXV}},
      {"arpeggio without parameter", &B::ArpeggioWithoutParameter, S3MITFamily},
      {"volume slide high nibble", &B::VolumeSlideHighNibbleWins, {ettMOD, ettXM, ettMT2}},
      {"volume slide fine forms", &B::VolumeSlideFineForms, With(S3MITFamily, {ettSTM, ettAMF})},
      {"slide with both nibbles", &B::SlideWithBothNibblesStays, {ettIT, ettOXV, ettQMM}},
      {"volume slide hard start", &B::VolumeSlideHardStart, {ettMOD}},
      {"global volume slide per channel", &B::GlobalVolumeSlidePerChannel, {ettXM, ettIT, ettOXV}},
      {"global volume slide high nibble", &B::GlobalVolumeSlideHighNibbleWins, {ettXM, ettMT2}},
      {"global volume slide both nibbles", &B::GlobalVolumeSlideBothNibblesStays, {ettIT}},
      {"global volume doubled steps", &B::GlobalVolumeOf128, {ettIT, ettOXV}},
      {"panning slide fine forms", &B::PanningSlideFineForms, With(S3MITFamily, {ettSTM})},
      {"panning slide quarter steps", &B::PanningSlideQuarterSteps, {ettXM}},
      {"portamento other-ticks memory", &B::PortamentoOtherTicksMemory, {ettIT}},
      {"portamento fine forms", &B::PortamentoFineForms, With(S3MITFamily, {ettSTM})},
      {"fine portamento memory", &B::FinePortamentoMemory, {ettXM, ettMT2}},
      {"tone portamento shares memory", &B::TonePortamentoSharesMemory, {ettIT, ettOXV}},
      {"tone portamento memory every tick", &B::TonePortamentoMemoryEveryTick, {ettOXV}},
      {"tone portamento clears its target", &B::TonePortamentoClearsTarget, {ettIT, ettOXV}},
      {"retrigger nibble memory", &B::RetriggerNibbleMemory, {ettXM, ettMT2}},
      {"retrigger IT counting", &B::RetriggerCountsLikeIT, {ettIT, ettOXV, ettQMM}},
      {"retrigger keeps the period", &B::RetriggerKeepsPeriod, {ettIT, ettOXV}},
      {"retrigger keeps its count", &B::RetriggerKeepsCount, S3MITFamily},
      {"retrigger restarts the position", &B::RetriggerResetsPositionOnly, {ettIT}},
      {"fine slides without value", &B::FineSlideZeroTakesMemory, {ettXM, ettMT2}},
      {"high offset waits", &B::HighOffsetWaitsForOffset, {ettIT}},
      // Periods.
      {"notes from the Amiga table", &B::AmigaNoteTable, {ettMOD, ettMTM, ettMED, ett669, ettOKT, ettAMF0}},
  };
  // The checks inside are EXPECTs, so one wrong rule reports each type it fails for and the
  // remaining rules still run.
  for (const TRuleCase& Case : Cases) ExpectExactly(Case);
}

} // namespace

}  // namespace EngineTrackBehavioursTest
