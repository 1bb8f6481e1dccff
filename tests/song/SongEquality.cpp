// Field-by-field comparison of two songs over everything the own chunked format keeps, naming the first differences.
#include "SongEquality.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/QuvaStream.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineTrack.h"

namespace SongEquality {

namespace {

constexpr int32_t StoredPatterns = TEngineTrack::UsablePatterns; // patterns 0..239
// An exclusive end: the slot loops start at 1 and stop below it, and slot 0 is not compared.
constexpr int32_t StoredSlots = 256;                               // slots 1..255
// Channels from this one on have their MixPlugin left out of the comparison.
constexpr int32_t MixPluginSlots = 64;

// Quotes a string for a message, with bytes outside printable ASCII, quotes and backslashes as
// hex. An "a" followed by a newline shows as "a\x0A" (2 bytes). At most 48 bytes are shown, and
// the full size at the end tells long strings with the same start apart.
std::string Text(const std::string& Value) {
  std::string R = "\"";
  for (size_t I = 0; I < Value.size() && I < 48; ++I) {
    // Unsigned, so that bytes from 0x80 up are not negative and print as two hex digits.
    const unsigned char C = static_cast<unsigned char>(Value[I]);
    if (C >= 32 && C < 127 && C != '"' && C != '\\') {
      R += static_cast<char>(C);
    } else {
      char Buffer[8];
      std::snprintf(Buffer, sizeof Buffer, "\\x%02X", C);
      R += Buffer;
    }
  }
  if (Value.size() > 48) R += "...";
  return R + "\" (" + std::to_string(Value.size()) + " bytes)";
}
// Preferred over the template below for bool, which is an integral type too and would otherwise
// print as 1 or 0.
std::string Text(bool Value) { return Value ? "true" : "false"; }
template <class T>
  requires std::is_integral_v<T>
std::string Text(T Value) {
  // One wide type for the integral values, so that a uint8_t shows as a number and not as a
  // character. Enums are not integral for this template, which is why callers cast them first.
  return std::to_string(static_cast<int64_t>(Value));
}

// Collects the differences; once MaxShown are known the walk may stop early.
class TDiffs {
public:
  // At least one line is kept, so that a failure names a difference even when the caller asks for
  // none.
  explicit TDiffs(int32_t Max) : MaxShown(std::max(Max, 1)) {}

  // Total goes on counting after the list is full, because Full and the headline of the result
  // depend on it.
  void Add(const std::string& Message) {
    ++Total;
    if (static_cast<int32_t>(Shown.size()) < MaxShown) Shown.push_back(Message);
  }
  // Both values must deduce the same T. Masking a uint8_t yields an int, so callers cast a masked
  // value back where the other side is narrower.
  template <class T>
  void Check(const std::string& Where, const T& Expected, const T& Actual) {
    // The values are turned into text on a mismatch alone, which keeps the equal fields of a large
    // song cheap.
    if (!(Expected == Actual)) Add(Where + ": expected " + Text(Expected) + ", got " + Text(Actual));
  }
  // Compares byte blocks and names the first differing offset.
  void CheckBytes(const std::string& Where, const uint8_t* Expected, size_t ExpectedSize, const uint8_t* Actual,
                  size_t ActualSize) {
    // Compares the part both blocks have. With a size of zero memcmp is skipped, as the pointer of
    // an empty block may be null. The search for the offset needs no bound of its own, since
    // memcmp has already found a difference inside the common part.
    const size_t Common = std::min(ExpectedSize, ActualSize);
    size_t At = 0;
    if (Common > 0 && std::memcmp(Expected, Actual, Common) != 0)
      while (Expected[At] == Actual[At]) ++At;
    else
      At = Common;
    // At equal to Common means that no shared byte differs, so equal sizes then make the blocks
    // equal.
    if (At == Common && ExpectedSize == ActualSize) return;
    std::string Message = Where + ": " + std::to_string(ExpectedSize) + " bytes expected, " +
                          std::to_string(ActualSize) + " read";
    // When one block is merely longer, the message gives the two sizes without an offset: 4 bytes
    // against the same 4 plus 2 more has no differing byte to point to.
    if (At < Common)
      Message += "; first difference at byte " + std::to_string(At) + " (expected " + Text(Expected[At]) +
                 ", got " + Text(Actual[At]) + ")";
    Add(Message);
  }
  void CheckBytes(const std::string& Where, const std::string& Expected, const std::string& Actual) {
    CheckBytes(Where, reinterpret_cast<const uint8_t*>(Expected.data()), Expected.size(),
               reinterpret_cast<const uint8_t*>(Actual.data()), Actual.size());
  }
  // Four times the shown lines, so the total still gives an idea of the extent: with 10 lines the
  // walk may stop at 40 differences. The loops ask between items, so the total can pass this
  // limit.
  bool Full() const { return Total >= MaxShown * 4; }

  ::testing::AssertionResult Result() const {
    if (Total == 0) return ::testing::AssertionSuccess();
    auto R = ::testing::AssertionFailure();
    // Once Full, some loops may have stopped early, and the total is then just a lower bound.
    R << (Full() ? "at least " : "") << Total << " difference(s) between the saved and the reloaded song:";
    for (const std::string& Line : Shown) R << "\n  " << Line;
    return R;
  }

private:
  // At least 1, as the constructor ensures, so the limit in Full is at least 4.
  int32_t MaxShown;
  int64_t Total = 0;
  std::vector<std::string> Shown;
};

// Builds the path of an element for a message: At("Patterns", 3) gives Patterns[3].
std::string At(const std::string& Base, int64_t Index) { return Base + "[" + std::to_string(Index) + "]"; }

// Copies the whole contents, whatever the stream's position, which is left alone. An empty stream
// and one without a buffer both give an empty string and so compare equal.
std::string StreamBytes(const TQuvaStream& Stream) {
  const int32_t Size = Stream.GetSize();
  if (Size <= 0 || Stream.GetData() == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(Stream.GetData()), static_cast<size_t>(Size));
}

// ---------------------------------------------------------------------------
// Envelopes

void CompareAutomation(TDiffs& D, const std::string& Where, const TEngineAutomationEnvelope& E,
                       const TEngineAutomationEnvelope& A) {
  if (E.Count != A.Count) {
    // With different counts the points no longer line up, so the count is the one difference
    // reported for this envelope.
    D.Check(Where + ".Count", E.Count, A.Count);
    return;
  }
  // Bit 7 of the stored kind byte flags the per-point kinds, so only bits 0..6 are the envelope's.
  D.Check(Where + ".DefaultKind", static_cast<uint8_t>(E.DefaultKind & 0x7F), A.DefaultKind);
  // Limits the loop to the arrays' size in case both songs hold the same count beyond it.
  const int32_t N = std::min<int32_t>(E.Count, TEngineAutomationEnvelope::MaxPoints);
  for (int32_t I = 0; I < N; ++I) {
    // Looks for the first point that differs in row, value or kind. The checks after it report
    // just the parts that are wrong, and the return keeps one shifted point from filling the
    // report with its followers.
    if (E.Rows[I] == A.Rows[I] && E.Values[I] == A.Values[I] && E.Kinds[I] == A.Kinds[I]) continue;
    D.Check(At(Where + ".Rows", I), E.Rows[I], A.Rows[I]);
    D.Check(At(Where + ".Values", I), E.Values[I], A.Values[I]);
    D.Check(At(Where + ".Kinds", I), E.Kinds[I], A.Kinds[I]);
    return;
  }
}

void CompareChannelAutomation(TDiffs& D, const std::string& Where, const TEnginePatternChannelAutomation* E,
                              const TEnginePatternChannelAutomation* A) {
  // Stands in for a channel without automation, so that a missing entry and one with default
  // envelopes count as equal. Two missing entries compare this object with itself.
  static const TEnginePatternChannelAutomation Zero{};
  if (!E) E = &Zero;
  if (!A) A = &Zero;
  for (int32_t K = 0; K < TEnginePatternChannelAutomation::pcaCount; ++K)
    CompareAutomation(D, At(Where + ".Envelopes", K), E->Envelopes[K], A->Envelopes[K]);
}

void CompareEnvelope(TDiffs& D, const std::string& Where, const TEngineEnvelope& E, const TEngineEnvelope& A) {
  D.Check(Where + ".EnvelopeKind", E.EnvelopeKind, A.EnvelopeKind);
  D.Check(Where + ".Enabled", E.Enabled, A.Enabled);
  D.Check(Where + ".Loop", E.Loop, A.Loop);
  D.Check(Where + ".SustainLoop", E.SustainLoop, A.SustainLoop);
  D.Check(Where + ".Carry", E.Carry, A.Carry);
  D.Check(Where + ".LoopStart", E.LoopStart, A.LoopStart);
  D.Check(Where + ".LoopEnd", E.LoopEnd, A.LoopEnd);
  D.Check(Where + ".SustainStart", E.SustainStart, A.SustainStart);
  D.Check(Where + ".SustainEnd", E.SustainEnd, A.SustainEnd);
  D.Check(Where + ".Swing", E.Swing, A.Swing);
  D.Check(Where + ".PitchPanCenter", E.PitchPanCenter, A.PitchPanCenter);
  D.Check(Where + ".PitchPanSeparation", E.PitchPanSeparation, A.PitchPanSeparation);
  D.Check(Where + ".LFOWaveform", E.LFOWaveform, A.LFOWaveform);
  D.Check(Where + ".LFOSpeed", E.LFOSpeed, A.LFOSpeed);
  D.Check(Where + ".LFODepth", E.LFODepth, A.LFODepth);
  D.Check(Where + ".LFOSweep", E.LFOSweep, A.LFOSweep);
  D.Check(Where + ".LFOOffset", E.LFOOffset, A.LFOOffset);
  D.Check(Where + ".DefaultKind", E.DefaultKind, A.DefaultKind);
  // The settings above are compared whatever the counts are; the points only when the counts
  // agree.
  if (E.Count != A.Count) {
    D.Check(Where + ".Count", E.Count, A.Count);
    return;
  }
  const int32_t N = std::min<int32_t>(E.Count, TEngineEnvelope::MaxPoints);
  for (int32_t I = 0; I < N; ++I) {
    // As with automation envelopes, the first differing point is reported and the rest are
    // skipped.
    if (E.Ticks[I] == A.Ticks[I] && E.Values[I] == A.Values[I] && E.Kinds[I] == A.Kinds[I]) continue;
    D.Check(At(Where + ".Ticks", I), E.Ticks[I], A.Ticks[I]);
    D.Check(At(Where + ".Values", I), E.Values[I], A.Values[I]);
    D.Check(At(Where + ".Kinds", I), E.Kinds[I], A.Kinds[I]);
    return;
  }
}

// ---------------------------------------------------------------------------
// Song settings, channels, order lists

void CompareSettings(TDiffs& D, const TEngineTrack& E, const TEngineTrack& A) {
  // An enum has no Text overload, so the type is compared and printed as a number.
  D.Check("TrackType", static_cast<int32_t>(E.TrackType), static_cast<int32_t>(A.TrackType));
  D.Check("Name", E.Name, A.Name);
  D.Check("Author", E.Author, A.Author);
  D.Check("Copyright", E.Copyright, A.Copyright);
  D.Check("Message", E.Message, A.Message);

  D.Check("Stereo", E.Stereo, A.Stereo);
  D.Check("NullVolumeOptimization", E.NullVolumeOptimization, A.NullVolumeOptimization);
  D.Check("InstrumentMode", E.InstrumentMode, A.InstrumentMode);
  D.Check("LinearSlides", E.LinearSlides, A.LinearSlides);
  D.Check("OldEffects", E.OldEffects, A.OldEffects);
  D.Check("CompatibleGxx", E.CompatibleGxx, A.CompatibleGxx);
  D.Check("EmbeddedMIDIConfiguration", E.EmbeddedMIDIConfiguration, A.EmbeddedMIDIConfiguration);
  D.Check("ExtendedFilterRange", E.ExtendedFilterRange, A.ExtendedFilterRange);
  D.Check("AutomationSeparateVolume", E.AutomationSeparateVolume, A.AutomationSeparateVolume);
  D.Check("FastVolumeSlides", E.FastVolumeSlides, A.FastVolumeSlides);
  D.Check("OriginalITFilter", E.OriginalITFilter, A.OriginalITFilter);
  D.Check("ResetFilterOnNote", E.ResetFilterOnNote, A.ResetFilterOnNote);
  D.Check("PatternsPacked", E.PatternsPacked, A.PatternsPacked);
  // Whether patterns are compressed must survive, not the exact setting: 1 and 9 count as equal
  // here, 0 and 1 do not.
  D.Check("PatternCompression != 0", E.PatternCompression != 0, A.PatternCompression != 0);

  D.Check("InitialSpeed", E.InitialSpeed, A.InitialSpeed);
  D.Check("InitialTempo", E.InitialTempo, A.InitialTempo);
  D.Check("InitialTempoFraction", E.InitialTempoFraction, A.InitialTempoFraction);
  D.Check("MinBPM", E.MinBPM, A.MinBPM);
  D.Check("MinBPMFraction", E.MinBPMFraction, A.MinBPMFraction);
  D.Check("MaxBPM", E.MaxBPM, A.MaxBPM);
  D.Check("MaxBPMFraction", E.MaxBPMFraction, A.MaxBPMFraction);
  D.Check("RowsPerBeat", E.RowsPerBeat, A.RowsPerBeat);
  D.Check("StereoSeparation", E.StereoSeparation, A.StereoSeparation);
  D.Check("InitialGlobalVolume", E.InitialGlobalVolume, A.InitialGlobalVolume);
  D.Check("MixingVolume", E.MixingVolume, A.MixingVolume);
  D.Check("RestartPosition", E.RestartPosition, A.RestartPosition);

  D.Check("EffectNotation", E.EffectNotation, A.EffectNotation);
  D.Check("HighlightBeat", E.HighlightBeat, A.HighlightBeat);
  D.Check("HighlightMeasure", E.HighlightMeasure, A.HighlightMeasure);

  // Opaque blocks are compared byte for byte, so a difference is named by its offset and not by a
  // field.
  D.CheckBytes("ITHistory", StreamBytes(E.ITHistory), StreamBytes(A.ITHistory));
  D.CheckBytes("EQFXData", StreamBytes(E.EQFXData), StreamBytes(A.EQFXData));
  for (int32_t I = 0; I < TEngineTrack::PluginBlobCount; ++I)
    D.CheckBytes(At("PluginBlobs", I), StreamBytes(E.PluginBlobs[static_cast<size_t>(I)]),
                 StreamBytes(A.PluginBlobs[static_cast<size_t>(I)]));

  // Without the embedded flag the macros are not stored at all.
  if (E.EmbeddedMIDIConfiguration && !(E.MIDIConfiguration == A.MIDIConfiguration)) {
    // Finds the first macro that differs, now that the configurations are known to be unequal. The
    // whole fixed-length slot is compared, including bytes after the end of the text.
    for (int32_t Slot = 0; Slot < TEngineMIDIConfiguration::MacroCount; ++Slot)
      if (std::memcmp(E.MIDIConfiguration.Macros[Slot], A.MIDIConfiguration.Macros[Slot],
                      TEngineMIDIConfiguration::MacroLength) != 0) {
        D.Check(At("MIDIConfiguration.Macros", Slot), E.MIDIConfiguration.GetMacro(Slot),
                A.MIDIConfiguration.GetMacro(Slot));
        break;
      }
  }
}

// True when at least one plugin block has contents. CompareChannels asks this of the expected song
// to decide whether the channels' MixPlugin values count.
bool AnyBlob(const TEngineTrack& Track) {
  for (const TQuvaStream& Blob : Track.PluginBlobs)
    if (Blob.GetSize() > 0) return true;
  return false;
}

void CompareChannelSettings(TDiffs& D, const std::string& Where, const TEngineChannelSettings& E,
                            const TEngineChannelSettings& A) {
  D.Check(Where + ".Name", E.Name, A.Name);
  D.Check(Where + ".Surround", E.Surround, A.Surround);
  D.Check(Where + ".Mute", E.Mute, A.Mute);
  D.Check(Where + ".Disabled", E.Disabled, A.Disabled);
  D.Check(Where + ".Panning", E.Panning, A.Panning);
  D.Check(Where + ".Volume", E.Volume, A.Volume);
}

void CompareChannels(TDiffs& D, const TEngineTrack& E, const TEngineTrack& A) {
  D.Check("ChannelCount", E.ChannelCount, A.ChannelCount);
  // Taken from the expected song alone: without plugin blocks there, the MixPlugin values of the
  // two songs may differ unnoticed.
  const bool MixPlugins = AnyBlob(E);
  // The settings vectors may be shorter than the channel count, so the walk ends at the shortest
  // of both vectors and the expected count. A wrong count has been reported by then.
  const size_t N = std::min(E.ChannelSettings.size(), A.ChannelSettings.size());
  for (size_t C = 0; C < N && C < static_cast<size_t>(E.ChannelCount); ++C) {
    const std::string Where = At("ChannelSettings", static_cast<int64_t>(C));
    CompareChannelSettings(D, Where, E.ChannelSettings[C], A.ChannelSettings[C]);
    if (MixPlugins && C < static_cast<size_t>(MixPluginSlots))
      D.Check(Where + ".MixPlugin", E.ChannelSettings[C].MixPlugin, A.ChannelSettings[C].MixPlugin);
  }
}

void CompareOrder(TDiffs& D, const std::string& Where, const TEnginePatternOrder& E, const TEnginePatternOrder& A,
                  int32_t Count) {
  // The last position is inclusive, one past the order count: a count of 3 compares positions 0 to
  // 3, and a count of 0 still compares position 0. The clamp keeps a full or invalid count inside
  // the list.
  const int32_t Last = std::clamp(Count, 0, TEnginePatternOrder::EntryCount - 1);
  for (int32_t P = 0; P <= Last; ++P)
    if (E.Get(P) != A.Get(P)) {
      // One wrong entry is enough, since an inserted or lost one would shift those after it.
      D.Check(At(Where, P), E.Get(P), A.Get(P));
      return;
    }
}

// ---------------------------------------------------------------------------
// Patterns

void CompareCell(TDiffs& D, const std::string& Where, const TEnginePatternNote& E, const TEnginePatternNote& A) {
  D.Check(Where + ".Note", E.Note, A.Note);
  D.Check(Where + ".Instrument", E.Instrument, A.Instrument);
  D.Check(Where + ".VolumeCommand", E.VolumeCommand, A.VolumeCommand);
  D.Check(Where + ".Volume", E.Volume, A.Volume);
  D.Check(Where + ".Panning", E.Panning, A.Panning);
  D.Check(Where + ".Filter", E.Filter, A.Filter);
  D.Check(Where + ".Effect", E.Effect, A.Effect);
  D.Check(Where + ".Parameter", E.Parameter, A.Parameter);
}

void ComparePattern(TDiffs& D, const TEngineTrack& ET, const TEnginePattern& E, const TEnginePattern& A) {
  const std::string Where = At("Patterns", E.Number);
  // Patterns past the saved count and empty ones are not stored: they come back empty.
  if (E.Number >= ET.PatternCount || E.IsEmpty()) {
    // Tested with IsEmpty, so a stray note or automation in such a pattern is reported, while
    // differences in its name or row count are not.
    if (!A.IsEmpty()) D.Add(Where + ": expected an empty pattern, got one with cells or automation");
    return;
  }
  D.Check(Where + ".Name", E.Name, A.Name);
  // Cells and automation are tied to rows, so neither is compared once the lengths differ.
  if (E.Rows != A.Rows) {
    D.Check(Where + ".Rows", E.Rows, A.Rows);
    return;
  }
  // The wider of the two, so that notes read into extra columns are noticed: 4 channels expected
  // and 8 read compares columns 0 to 7.
  const int32_t Channels = std::max(E.Channels, A.Channels);
  // Limits the report to three cells per pattern, which leaves room in the list for differences
  // elsewhere.
  int32_t Wrong = 0;
  for (int32_t C = 0; C < Channels && Wrong < 3 && !D.Full(); ++C)
    for (int32_t R = 0; R < E.Rows && Wrong < 3; ++R) {
      const TEnginePatternNote CE = E.GetNote(R, C);
      const TEnginePatternNote CA = A.GetNote(R, C);
      if (CE == CA) continue;
      // Called for unequal cells; CompareCell then adds a line for each field that differs, so one
      // cell can add several.
      CompareCell(D, Where + " row " + std::to_string(R) + " channel " + std::to_string(C), CE, CA);
      ++Wrong;
    }

  CompareAutomation(D, Where + ".MasterVolumeAutomation", E.MasterVolumeAutomation, A.MasterVolumeAutomation);
  // Runs over the song's channels, not the pattern's. A channel past the end of either list is
  // passed as null and counts as having no automation.
  for (int32_t C = 0; C < ET.ChannelCount; ++C) {
    const auto* AE = static_cast<size_t>(C) < E.ChannelAutomations.size() ? &E.ChannelAutomations[C] : nullptr;
    const auto* AA = static_cast<size_t>(C) < A.ChannelAutomations.size() ? &A.ChannelAutomations[C] : nullptr;
    CompareChannelAutomation(D, At(Where + ".ChannelAutomations", C), AE, AA);
  }
}

// ---------------------------------------------------------------------------
// Samples and instruments

void CompareSample(TDiffs& D, const std::string& Where, const TEngineSample& E, const TEngineSample& A) {
  D.Check(Where + ".Name", E.Name, A.Name);
  D.Check(Where + ".FileName", E.FileName, A.FileName);
  D.Check(Where + ".Loop", E.Loop, A.Loop);
  D.Check(Where + ".SustainLoop", E.SustainLoop, A.SustainLoop);
  D.Check(Where + ".LoopPingPong", E.LoopPingPong, A.LoopPingPong);
  D.Check(Where + ".SustainLoopPingPong", E.SustainLoopPingPong, A.SustainLoopPingPong);
  D.Check(Where + ".PanningActive", E.PanningActive, A.PanningActive);
  D.Check(Where + ".Float", E.Float, A.Float);
  D.Check(Where + ".LoopBackward", E.LoopBackward, A.LoopBackward);
  D.Check(Where + ".SustainLoopBackward", E.SustainLoopBackward, A.SustainLoopBackward);
  D.Check(Where + ".Length", E.Length, A.Length);
  D.Check(Where + ".LoopStart", E.LoopStart, A.LoopStart);
  D.Check(Where + ".LoopEnd", E.LoopEnd, A.LoopEnd);
  D.Check(Where + ".SustainLoopStart", E.SustainLoopStart, A.SustainLoopStart);
  D.Check(Where + ".SustainLoopEnd", E.SustainLoopEnd, A.SustainLoopEnd);
  // A speed of 0 comes back from the file as 8363, so that is what a sample saved with 0 is held
  // against.
  D.Check(Where + ".C5Speed", E.C5Speed == 0 ? 8363u : E.C5Speed, A.C5Speed);
  D.Check(Where + ".Panning", E.Panning, A.Panning);
  D.Check(Where + ".Volume", E.Volume, A.Volume);
  D.Check(Where + ".GlobalVolume", E.GlobalVolume, A.GlobalVolume);
  D.Check(Where + ".VibratoType", E.VibratoType, A.VibratoType);
  D.Check(Where + ".VibratoSpeed", E.VibratoSpeed, A.VibratoSpeed);
  D.Check(Where + ".VibratoDepth", E.VibratoDepth, A.VibratoDepth);
  D.Check(Where + ".VibratoRate", E.VibratoRate, A.VibratoRate);
  D.Check(Where + ".Channels", E.Channels, A.Channels);
  D.Check(Where + ".Bits", E.Bits, A.Bits);
  D.Check(Where + ".ResamplingMethod", E.ResamplingMethod, A.ResamplingMethod);
  D.Check(Where + ".JumpPoints.size", E.JumpPoints.size(), A.JumpPoints.size());
  // Points are compared one by one only for equal counts; otherwise the size line above says
  // enough.
  if (E.JumpPoints.size() == A.JumpPoints.size() && E.JumpPoints != A.JumpPoints)
    for (size_t I = 0; I < E.JumpPoints.size(); ++I)
      if (E.JumpPoints[I] != A.JumpPoints[I]) {
        D.Check(At(Where + ".JumpPoints", static_cast<int64_t>(I)), E.JumpPoints[I], A.JumpPoints[I]);
        break;
      }

  // The frames the header describes; raw bytes past them (if any) carry nothing.
  const uint64_t Values = static_cast<uint64_t>(E.Length) * E.Channels;
  const uint64_t Bytes = Values * (E.Bits / 8u);
  if (Bytes > E.DataSize || !E.Data) return; // the saved sample itself is inconsistent; nothing to hold against
  // Checked before the comparison below, which reads Bytes bytes from both sides and would run
  // past a shorter buffer.
  if (A.DataSize < Bytes || !A.Data) {
    D.Add(Where + ".Data: " + std::to_string(Bytes) + " bytes expected, " + std::to_string(A.DataSize) + " read");
    return;
  }
  // Both sides get the same size, so a larger buffer on either is no difference. The render data
  // after it is compared bit for bit, and just when both songs have room for the full number of
  // values; a sample whose render copy has not been made passes.
  D.CheckBytes(Where + ".Data", E.Data.get(), Bytes, A.Data.get(), Bytes);
  // What the mixer plays must follow the data read (the reader prepares the sample).
  if (E.RenderData.ValueCapacity() >= Values && A.RenderData.ValueCapacity() >= Values && Values > 0)
    D.CheckBytes(Where + ".RenderData", reinterpret_cast<const uint8_t*>(E.RenderData.Values()),
                 Values * sizeof(float), reinterpret_cast<const uint8_t*>(A.RenderData.Values()),
                 Values * sizeof(float));
}

void CompareInstrument(TDiffs& D, const std::string& Where, const TEngineInstrument& E,
                       const TEngineInstrument& A) {
  D.Check(Where + ".Index", E.Index, A.Index);
  D.Check(Where + ".Name", E.Name, A.Name);
  D.Check(Where + ".FileName", E.FileName, A.FileName);
  D.Check(Where + ".NewNoteAction", E.NewNoteAction, A.NewNoteAction);
  D.Check(Where + ".DuplicateCheckType", E.DuplicateCheckType, A.DuplicateCheckType);
  D.Check(Where + ".DuplicateCheckAction", E.DuplicateCheckAction, A.DuplicateCheckAction);
  D.Check(Where + ".GlobalVolume", E.GlobalVolume, A.GlobalVolume);
  // The file keeps 16 bits, so an expected 0x10005 must come back as 5. The value read is not
  // masked, so stray upper bits in it are reported.
  D.Check(Where + ".FadeOut (low 16 bits)", E.FadeOut & 0xFFFF, A.FadeOut);
  D.Check(Where + ".PanningActive", E.PanningActive, A.PanningActive);
  D.Check(Where + ".Panning", E.Panning, A.Panning);
  D.Check(Where + ".FilterCutoff", E.FilterCutoff, A.FilterCutoff);
  D.Check(Where + ".FilterResonance", E.FilterResonance, A.FilterResonance);
  D.Check(Where + ".MIDIChannel", E.MIDIChannel, A.MIDIChannel);
  D.Check(Where + ".MIDIProgram", E.MIDIProgram, A.MIDIProgram);
  D.Check(Where + ".MIDIBank", E.MIDIBank, A.MIDIBank);
  D.Check(Where + ".MIDIDrumKey", E.MIDIDrumKey, A.MIDIDrumKey);
  D.Check(Where + ".PitchEnvelopeAsFilter", E.PitchEnvelopeAsFilter, A.PitchEnvelopeAsFilter);
  D.Check(Where + ".FilterType", E.FilterType, A.FilterType);
  D.Check(Where + ".PluginOperator", E.PluginOperator, A.PluginOperator);
  D.Check(Where + ".PitchRangeSemitones", E.PitchRangeSemitones, A.PitchRangeSemitones);
  D.Check(Where + ".PitchRangeCents", E.PitchRangeCents, A.PitchRangeCents);
  D.Check(Where + ".FilterCutoffGlide", E.FilterCutoffGlide, A.FilterCutoffGlide);
  D.Check(Where + ".FilterResonanceGlide", E.FilterResonanceGlide, A.FilterResonanceGlide);
  D.Check(Where + ".SpareSetting", E.SpareSetting, A.SpareSetting);
  // Keys 1..120 are stored, their sample numbers as bytes.
  for (int32_t Key = 1; Key <= TEngineInstrument::PlayableKeys; ++Key) {
    // Reduced to the stored byte: sample 300 in the map is expected back as 300 - 256 = 44.
    const uint16_t SE = E.NoteMap.GetSample(Key) & 0xFF;
    // The first key with a wrong note or sample is reported and the rest of the map is skipped.
    if (E.NoteMap.GetNote(Key) == A.NoteMap.GetNote(Key) && SE == A.NoteMap.GetSample(Key)) continue;
    D.Check(At(Where + ".NoteMap note of key", Key), E.NoteMap.GetNote(Key), A.NoteMap.GetNote(Key));
    D.Check(At(Where + ".NoteMap sample of key", Key), SE, A.NoteMap.GetSample(Key));
    break;
  }
  CompareEnvelope(D, Where + ".VolumeEnvelope", E.VolumeEnvelope, A.VolumeEnvelope);
  CompareEnvelope(D, Where + ".PanningEnvelope", E.PanningEnvelope, A.PanningEnvelope);
  CompareEnvelope(D, Where + ".PitchEnvelope", E.PitchEnvelope, A.PitchEnvelope);
  CompareEnvelope(D, Where + ".FilterCutoffEnvelope", E.FilterCutoffEnvelope, A.FilterCutoffEnvelope);
  CompareEnvelope(D, Where + ".FilterResonanceEnvelope", E.FilterResonanceEnvelope, A.FilterResonanceEnvelope);
}

// Slots not stored, or holding nothing worth keeping, may come back absent.
void CompareSlots(TDiffs& D, const TEngineTrack& E, const TEngineTrack& A) {
  // A slot ends in one of four ways: both songs hold it within the expected count and the fields
  // are compared; the read song uses a slot that should be empty; a used sample has vanished; or
  // nothing worth keeping is involved and the slot passes in silence.
  for (int32_t Slot = 1; Slot < StoredSlots && !D.Full(); ++Slot) {
    const TEngineSample* SE = E.GetSample(Slot);
    const TEngineSample* SA = A.GetSample(Slot);
    const std::string Where = At("Samples", Slot);
    // The count decides as well as the object: a sample above SampleCount is not expected to be
    // saved, so finding a used one there in the read song is a difference.
    if (Slot <= E.SampleCount && SE && SA)
      CompareSample(D, Where, *SE, *SA);
    else if (SA && A.IsSampleSlotUsed(Slot))
      D.Add(Where + ": expected no sample, got " + Text(SA->Name) + " of " + std::to_string(SA->Length) +
            " frames");
    else if (SE && Slot <= E.SampleCount && E.IsSampleSlotUsed(Slot))
      D.Add(Where + ": expected sample " + Text(SE->Name) + ", got none");
  }
  // The same rules for instruments. Each loop stops once the report is full, so after many sample
  // differences the instruments may not be looked at.
  for (int32_t Slot = 1; Slot < StoredSlots && !D.Full(); ++Slot) {
    const TEngineInstrument* IE = E.GetInstrument(Slot);
    const TEngineInstrument* IA = A.GetInstrument(Slot);
    const std::string Where = At("Instruments", Slot);
    if (Slot <= E.InstrumentCount && IE && IA)
      CompareInstrument(D, Where, *IE, *IA);
    else if (IA && A.IsInstrumentSlotUsed(Slot))
      D.Add(Where + ": expected no instrument, got " + Text(IA->Name));
    else if (IE && Slot <= E.InstrumentCount && E.IsInstrumentSlotUsed(Slot))
      D.Add(Where + ": expected instrument " + Text(IE->Name) + ", got none");
  }
}

// ---------------------------------------------------------------------------
// Graph and what refers to it

std::string GraphBytes(const TEngineTrack& Track, bool Delays) {
  // No manager gives no bytes, so two songs without a graph are equal, and one that lost its graph
  // shows as a difference in size.
  if (!Track.ModularManager) return {};
  TQuvaStream S;
  // The graph is compared through what it writes. The delays have a stream of their own and are
  // fetched by a second call.
  if (Delays)
    Track.ModularManager->SaveDelaysToStream(S);
  else
    Track.ModularManager->SaveToStream(S);
  return StreamBytes(S);
}

// Pointers differ between two songs that hold the same graph, so a plugin is identified by its
// number in its own song's manager, or -1 when the song has no manager.
int32_t PluginNumberOf(const TEngineTrack& Track, const TEnginePlugin* Plugin) {
  return Track.ModularManager ? Track.ModularManager->GetPluginNumber(Plugin) : -1;
}

// The index serves the same purpose for operators: the two songs' references can be compared
// without comparing addresses.
int32_t OperatorIndexOf(const TEngineTrack& Track, const TEngineModularOperator* Operator) {
  return Track.ModularManager ? Track.ModularManager->IndexOf(Operator) : -1;
}

void ComparePluginAutomations(TDiffs& D, const TEngineTrack& E, const TEngineTrack& A) {
  const int32_t N = E.PluginAutomations->GetCount();
  D.Check("PluginAutomations.Count", N, A.PluginAutomations->GetCount());
  // A wrong count does not end the comparison: the entries both songs have are still held against
  // each other, which helps to see which one is missing.
  for (int32_t I = 0; I < std::min(N, A.PluginAutomations->GetCount()) && !D.Full(); ++I) {
    const TEnginePluginAutomation* PE = E.PluginAutomations->Get(I);
    const TEnginePluginAutomation* PA = A.PluginAutomations->Get(I);
    const std::string Where = At("PluginAutomations", I);
    D.Check(Where + " plugin number", PluginNumberOf(E, PE->Plugin), PluginNumberOf(A, PA->Plugin));
    D.Check(Where + " operator index", OperatorIndexOf(E, PE->Operator), OperatorIndexOf(A, PA->Operator));
    // Equal numbers do not prove that the two references belong together, so the operator must
    // hold the very plugin object the automation points to. An automation without an operator is
    // exempt.
    if (PA->Operator && PA->Operator->Plugin.get() != PA->Plugin)
      D.Add(Where + ": the operator read does not hold the automation's plugin");
    D.Check(Where + ".Parameter", PE->Parameter, PA->Parameter);
    for (int32_t P = 0; P < StoredPatterns; ++P)
      CompareAutomation(D, At(Where + ".Envelopes", P), PE->Envelopes[P], PA->Envelopes[P]);
  }
}

void ComparePluginEffects(TDiffs& D, const TEngineTrack& E, const TEngineTrack& A) {
  const int32_t N = E.PluginEffects->GetCount();
  D.Check("PluginEffects.Count", N, A.PluginEffects->GetCount());
  // The position maps and the index check need entries that pair up one to one, so a wrong count
  // ends this part.
  if (N != A.PluginEffects->GetCount()) return;
  // From effect to its place in its song's list. The index hands out pointers, which mean nothing
  // across songs; the places can be compared.
  std::map<const TEnginePluginEffect*, int32_t> PositionE, PositionA;
  for (int32_t I = 0; I < N; ++I) {
    const TEnginePluginEffect* FE = E.PluginEffects->Get(I);
    const TEnginePluginEffect* FA = A.PluginEffects->Get(I);
    PositionE[FE] = I;
    PositionA[FA] = I;
    const std::string Where = At("PluginEffects", I);
    D.Check(Where + " plugin number", PluginNumberOf(E, FE->Plugin), PluginNumberOf(A, FA->Plugin));
    D.Check(Where + " operator index", OperatorIndexOf(E, FE->Operator), OperatorIndexOf(A, FA->Operator));
    D.Check(Where + ".Parameter", FE->Parameter, FA->Parameter);
    D.Check(Where + ".Code", FE->Code, FA->Code);
    D.Check(Where + ".Smooth", FE->Smooth, FA->Smooth);
  }
  // The player finds effects through the index by code: it must be rebuilt after reading.
  for (int32_t Code = 0; Code <= TEnginePluginEffect::MaxCode; ++Code) {
    // The places of the effects indexed under this code, in index order. The lists must match in
    // order as well, so a message with equal counts means other effects or another order.
    std::vector<int32_t> IE, IA;
    for (const TEnginePluginEffect* F : E.PluginEffects->EffectsOfCode(Code)) IE.push_back(PositionE[F]);
    for (const TEnginePluginEffect* F : A.PluginEffects->EffectsOfCode(Code)) IA.push_back(PositionA[F]);
    if (IE != IA) {
      D.Add(At("PluginEffects.Index", Code) + ": " + std::to_string(IE.size()) + " effects expected, " +
            std::to_string(IA.size()) + " indexed");
      // One wrong code is enough; an index that was not rebuilt would otherwise add a line for
      // many of them.
      break;
    }
  }
}

void CompareMIDIControllerAutomations(TDiffs& D, const TEngineTrack& E, const TEngineTrack& A) {
  const int32_t N = E.MIDIControllerAutomations->GetCount();
  D.Check("MIDIControllerAutomations.Count", N, A.MIDIControllerAutomations->GetCount());
  // Like the plugin automations, the entries both songs have are compared even when the counts
  // differ.
  for (int32_t I = 0; I < std::min(N, A.MIDIControllerAutomations->GetCount()) && !D.Full(); ++I) {
    const TEngineMIDIControllerAutomation* ME = E.MIDIControllerAutomations->Get(I);
    const TEngineMIDIControllerAutomation* MA = A.MIDIControllerAutomations->Get(I);
    const std::string Where = At("MIDIControllerAutomations", I);
    D.Check(Where + ".Name", ME->Name, MA->Name);
    // Channel and controller are expected back as single bytes, so 256 would return as 0. The
    // values read are not masked and must already be in that range.
    D.Check(Where + ".Channel", ME->Channel & 0xFF, MA->Channel);
    D.Check(Where + ".Controller", ME->Controller & 0xFF, MA->Controller);
    D.Check(Where + ".PluginNumber", ME->PluginNumber, MA->PluginNumber);
    for (int32_t P = 0; P < StoredPatterns; ++P)
      CompareAutomation(D, At(Where + ".Envelopes", P), ME->Envelopes[P], MA->Envelopes[P]);
  }
}

// ---------------------------------------------------------------------------
// Drum part

bool DrumCellUsed(const TEngineDrumCell& Cell) {
  // A panning above 127 and a volume above 64 mean that none is set. A cell with note 0, parameter
  // 0, panning 128 and volume 65 is unused, while volume 0 alone makes it used.
  return Cell.Note != 0 || Cell.Parameter != 0 || Cell.Panning <= 127 || Cell.Volume <= 64;
}

// Drum pattern names that are blank once cut at a NUL and trimmed are not stored.
std::string StoredDrumName(const std::string& Name) {
  // A name without a NUL is taken whole. Trimming from the back is enough, because a name of
  // nothing but spaces and control characters shrinks to nothing.
  std::string Cut = Name.substr(0, Name.find('\0'));
  while (!Cut.empty() && static_cast<unsigned char>(Cut.back()) < 33) Cut.pop_back();
  // The cut copy only decides whether the name is blank; a name that is not comes back unchanged,
  // so "kick  " keeps its spaces while "  " becomes empty.
  return Cut.empty() ? std::string() : Name;
}

void CompareDrumPart(TDiffs& D, const TEngineTrack& E, const TEngineTrack& A) {
  D.Check("DrumChannelCount", E.DrumChannelCount, A.DrumChannelCount);
  // The settings, instruments and patterns below are indexed by drum channel, so with different
  // counts there is nothing to pair up.
  if (E.DrumChannelCount != A.DrumChannelCount) return;
  const size_t Channels = static_cast<size_t>(E.DrumChannelCount);
  for (size_t C = 0; C < Channels && !D.Full(); ++C) {
    const std::string Where = At("DrumChannelSettings", static_cast<int64_t>(C));
    if (C < E.DrumChannelSettings.size() && C < A.DrumChannelSettings.size())
      CompareChannelSettings(D, Where, E.DrumChannelSettings[C], A.DrumChannelSettings[C]);
    if (C < E.DrumInstruments.size() && C < A.DrumInstruments.size())
      D.Check(At("DrumInstruments", static_cast<int64_t>(C)), static_cast<uint16_t>(E.DrumInstruments[C] & 0xFF),
              A.DrumInstruments[C]);

    const auto Drum = static_cast<int32_t>(C);
    // Ends both loops at the first wrong cell of this channel; the automations of the channel are
    // still compared afterwards.
    bool CellsDiffer = false;
    for (int32_t P = 0; P < StoredPatterns && !CellsDiffer; ++P)
      for (int32_t R = 0; R < TEngineTrack::DrumRows && !CellsDiffer; ++R) {
        // Cells no byte marks as used are not stored: on both sides they count as empty.
        const TEngineDrumCell CE = E.GetDrumCell(Drum, P, R);
        const TEngineDrumCell CA = A.GetDrumCell(Drum, P, R);
        // Replaces an unused cell by the default one, so that two unused cells with different
        // leftover panning or volume bytes are equal.
        const TEngineDrumCell Expected = DrumCellUsed(CE) ? CE : TEngineDrumCell{};
        const TEngineDrumCell Actual = DrumCellUsed(CA) ? CA : TEngineDrumCell{};
        if (Expected == Actual) continue;
        const std::string Cell = "DrumPatterns channel " + std::to_string(C) + " pattern " + std::to_string(P) +
                                 " row " + std::to_string(R);
        D.Check(Cell + ".Note", Expected.Note, Actual.Note);
        D.Check(Cell + ".Parameter", Expected.Parameter, Actual.Parameter);
        D.Check(Cell + ".Panning", Expected.Panning, Actual.Panning);
        D.Check(Cell + ".Volume", Expected.Volume, Actual.Volume);
        CellsDiffer = true;
      }
    // Goes through the stored patterns of the channel without asking whether the report is full;
    // that is checked between drum channels.
    for (int32_t P = 0; P < StoredPatterns; ++P)
      CompareChannelAutomation(D,
                               "DrumPatternAutomations channel " + std::to_string(C) + " pattern " +
                                   std::to_string(P),
                               E.GetDrumAutomation(Drum, P), A.GetDrumAutomation(Drum, P));
  }
  // Both names go through the same rule, so a blank name and an empty one match. This also runs
  // for a song without drum channels.
  for (int32_t P = 0; P < StoredPatterns; ++P)
    D.Check(At("DrumPatternNames", P), StoredDrumName(E.DrumPatternNames[static_cast<size_t>(P)]),
            StoredDrumName(A.DrumPatternNames[static_cast<size_t>(P)]));
  // The drum order has no length of its own here: the song's order count bounds it, and without
  // drum channels it is not compared.
  if (E.DrumChannelCount > 0) CompareOrder(D, "DrumOrder", *E.DrumOrder, *A.DrumOrder, E.OrderCount);
}

} // namespace

::testing::AssertionResult SameSong(const TEngineTrack& Expected, const TEngineTrack& Actual,
                                    int32_t MaxDifferences) {
  // The sections share this one collector. The lines shown are the first ones found, so the order
  // of the calls below decides which differences a long report names: settings come before
  // patterns, and patterns before samples.
  TDiffs D(MaxDifferences);
  CompareSettings(D, Expected, Actual);
  CompareChannels(D, Expected, Actual);
  D.Check("OrderCount", Expected.OrderCount, Actual.OrderCount);
  CompareOrder(D, "Order", *Expected.Order, *Actual.Order, Expected.OrderCount);
  // Pattern objects are expected to exist for the 240 stored numbers in both songs, since they are
  // dereferenced without a test.
  for (int32_t P = 0; P < StoredPatterns && !D.Full(); ++P)
    ComparePattern(D, Expected, *Expected.Patterns[static_cast<size_t>(P)], *Actual.Patterns[static_cast<size_t>(P)]);
  CompareSlots(D, Expected, Actual);
  // Before the automations and effects, whose plugin numbers and operator indexes refer to the
  // graph: when it came back wrong, its line precedes theirs.
  D.CheckBytes("ModularManager (SaveToStream)", GraphBytes(Expected, false), GraphBytes(Actual, false));
  D.CheckBytes("ModularManager (SaveDelaysToStream)", GraphBytes(Expected, true), GraphBytes(Actual, true));
  ComparePluginAutomations(D, Expected, Actual);
  ComparePluginEffects(D, Expected, Actual);
  CompareMIDIControllerAutomations(D, Expected, Actual);
  CompareDrumPart(D, Expected, Actual);
  return D.Result();
}

} // namespace SongEquality
