// The own ZIP+XML song format: the rich song's archive read back by outside readers (python's zipfile and a python reader of the XML documents, xmllint, sox), the format's edge cases, a golden general.xml, failed saves and the probe.
#include <gtest/gtest.h>


#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "RichSong.h"
#include "ShortStream.h"
#include "TestSupport.h"
#include "foundation/QuvaXML.h"
#include "foundation/QuvaZIP.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatOXVXML.h"
#include "song/formats/EngineLoad.h"

namespace FormatOXVXMLTest {

namespace {

using TestSupport::HaveTool;

// The save goes to a stream in memory. A failed save is recorded as a test failure but does not
// stop the caller, which still gets the bytes written up to then.
std::string Save(TEngineTrack& Track) {
  TQuvaStream Stream;
  EXPECT_TRUE(SaveOXVXML(Track, Stream));
  return Stream.GetAsString();
}

// ---------------------------------------------------------------------------
// Our own view of an archive (for the edge cases; the outside readers check
// the rich song)

struct TEntry {
  std::string Name;
  // The unpacked bytes, so a check can compare them with plain text such as "audio/oxv".
  std::string Content;
};

// Keeps the order the archive reader gives, because several checks depend on which entry follows
// which. A failed load is recorded and the entries found so far are still returned.
std::vector<TEntry> ReadEntries(const std::string& Bytes) {
  TQuvaStream Stream;
  Stream.SetAsString(Bytes);
  TQuvaZIP Archive;
  EXPECT_TRUE(Archive.LoadFromStream(Stream));
  std::vector<TEntry> Entries;
  for (int32_t I = 0; I < Archive.Files.GetCount(); ++I)
    Entries.push_back({Archive.Files.GetItem(I)->Name, Archive.Files.GetItem(I)->Content->GetAsString()});
  return Entries;
}

// Reduces the entries to their names, in order, for checks on neighbours in the archive.
std::vector<std::string> Names(const std::vector<TEntry>& Entries) {
  std::vector<std::string> Result;
  for (const TEntry& E : Entries) Result.push_back(E.Name);
  return Result;
}

// A parsed document; Root() is its one element.
class TParsed {
public:
  explicit TParsed(const std::string& Text) { Parsed = Document.ParseText(Text); }
  bool Ok() const { return Parsed && Root() != nullptr; }
  // Takes the last top-level item, so that items standing before the element do not matter. The
  // result is null when the document is empty or its last item is not an element.
  const TQuvaXMLTag* Root() const {
    const int32_t Count = Document.Root.Items.GetCount();
    return Count > 0 ? dynamic_cast<const TQuvaXMLTag*>(Document.Root.Items.GetItem(Count - 1)) : nullptr;
  }

private:
  // Owns every tag that Root() and Children() hand out. A TParsed must therefore outlive those
  // pointers, which is why the checks keep it in a local variable.
  TQuvaXML Document;
  bool Parsed = false;
};

// Looks only at direct children and skips items that are not elements. An empty Name accepts every
// element. The pointers belong to the parsed document, not to the caller.
std::vector<const TQuvaXMLTag*> Children(const TQuvaXMLTag& Tag, const std::string& Name = "") {
  std::vector<const TQuvaXMLTag*> Result;
  for (int32_t I = 0; I < Tag.Items.GetCount(); ++I)
    if (auto* Child = dynamic_cast<const TQuvaXMLTag*>(Tag.Items.GetItem(I)); Child && (Name.empty() || Child->Name == Name))
      Result.push_back(Child);
  return Result;
}

// "name=value" of every attribute in order, one string.
std::string Attributes(const TQuvaXMLTag& Tag) {
  // A space goes in before every attribute but the first, so a row reads "id=3 note=C-4 inst=1".
  // An empty value still shows its name, as in "filename=". Values are turned back from wide
  // characters into code page bytes.
  std::string Result;
  for (const auto& P : Tag.Parameters)
    Result += (Result.empty() ? "" : " ") + P->Name + "=" + QuvaXML::WideToCodePage(P->Value);
  return Result;
}

// Returns a pointer into Entries, valid while that vector is unchanged, or null for an absent
// name. Checks that an entry must not exist use the null directly; Content() is the variant that
// treats absence as a failure.
const std::string* Find(const std::vector<TEntry>& Entries, const std::string& Name) {
  for (const TEntry& E : Entries)
    if (E.Name == Name) return &E.Content;
  return nullptr;
}

// ---------------------------------------------------------------------------
// The song's facts, printed as the python reader prints what it reads

std::string Text(const std::string& Bytes) {
  // Percent-encodes everything outside the printable range 33 to 126, and the percent sign itself,
  // so a value holds no space or line break and each fact stays on one line. "Caf\xE9 <" becomes
  // "Caf%E9%20<". Reading the bytes as unsigned keeps 0xE9 from turning into a negative number.
  std::string Out;
  for (const unsigned char B : Bytes) {
    if (B >= 33 && B <= 126 && B != '%') {
      Out += static_cast<char>(B);
    } else {
      // Room for the percent sign, two hex digits and the closing null.
      char Hex[4];
      std::snprintf(Hex, sizeof Hex, "%%%02X", B);
      Out += Hex;
    }
  }
  return Out;
}

std::string Bool(bool Value) { return Value ? "true" : "false"; }

// Keys 1 to 120 and the special values 254 and 255 print as numbers. Of the rest, 128 to 253 are
// all "fade", and 0 and 121 to 127 are "empty". So 49 gives "49", 200 gives "fade" and 125 gives
// "empty".
std::string NoteNumber(uint8_t Note) {
  if ((Note >= 1 && Note <= 120) || Note >= 254) return std::to_string(Note);
  return Note >= 128 ? "fade" : "empty";
}

// Stands in for a block of bytes in a fact line, as eight lower-case hex digits with leading
// zeros. The size is narrowed to a signed 32-bit number, so a block has to stay below 2 GiB.
std::string Crc(const void* Data, uint64_t Size) {
  uint32_t R;
  QuvaZIP::CRC32Init(R);
  QuvaZIP::CRC32Update(R, Data, static_cast<int32_t>(Size));
  QuvaZIP::CRC32Final(R);
  char Hex[9];
  std::snprintf(Hex, sizeof Hex, "%08x", R);
  return Hex;
}

// Exactly one of Xs8 and Xs16 is given and the other is null. The result is the default kind
// followed by x:y pairs, so kind 7 with points (0, 0) and (4, 40) gives "7 0:0 4:40". The count is
// capped at 256 because Count may claim more points than the arrays hold.
template <class TEnvelope> std::string Points(const TEnvelope& E, const uint8_t* Xs8, const uint16_t* Xs16) {
  std::string S = std::to_string(E.DefaultKind) + " ";
  for (int32_t I = 0; I < std::min<int32_t>(E.Count, 256); ++I)
    S += (I ? " " : "") + std::to_string(Xs8 ? Xs8[I] : Xs16[I]) + ":" + std::to_string(E.Values[I]);
  return S;
}
// Pattern automation keeps its positions as byte rows, instrument envelopes keep theirs as 16-bit
// ticks. These two overloads pick the matching array.
std::string Points(const TEngineAutomationEnvelope& E) { return Points(E, E.Rows, nullptr); }
std::string Points(const TEngineEnvelope& E) { return Points(E, nullptr, E.Ticks); }

// The order of the tests decides when several flags are set: backward wins over pingpong, and
// pingpong over forward. A ping-pong flag with Loop off therefore still gives "pingpong".
const char* LoopType(bool Loop, bool PingPong, bool Backward) {
  return Backward ? "backward" : PingPong ? "pingpong" : Loop ? "forward" : "none";
}

// Returns one string per fact. The list is compared with the reader's output element by element,
// so the order of the pushes and every space and label belong to the agreement with the python
// script. Change both sides together.
std::vector<std::string> SongFacts(TEngineTrack& T) {
  std::vector<std::string> F;
  std::ostringstream G;
  // Tempo and fraction are two integers joined by a dot, not a decimal number: tempo 140 with
  // fraction 0x4000 prints as "140.16384". The int() cast makes a byte-sized field print as a
  // number instead of a character.
  G << "general name=" << Text(T.Name) << " author=" << Text(T.Author) << " copyright=" << Text(T.Copyright)
    << " speed=" << T.Speed << " tempo=" << T.Tempo << "." << T.TempoFraction << " min=" << T.MinBPM << "."
    << T.MinBPMFraction << " max=" << T.MaxBPM << "." << T.MaxBPMFraction
    << " separation=" << int(T.StereoSeparation) << " globalvolume=" << T.InitialGlobalVolume
    << " mixingvolume=" << T.MixingVolume << " flags=stereo:" << Bool(T.Stereo)
    << ",nullvolumeoptimization:" << Bool(T.NullVolumeOptimization) << ",instrumentmode:" << Bool(T.InstrumentMode)
    << ",linearslides:" << Bool(T.LinearSlides) << ",oldeffects:" << Bool(T.OldEffects)
    << ",compatiblemode:" << Bool(T.CompatibleGxx) << ",embeddedmidiconfiguration:" << Bool(T.EmbeddedMIDIConfiguration)
    << ",extendedfilterrange:" << Bool(T.ExtendedFilterRange)
    << ",automationseperatyvolume:" << Bool(T.AutomationSeparateVolume)
    << ",fastvolumeslides:" << Bool(T.FastVolumeSlides) << ",originalimpulsetrackerfilter:" << Bool(T.OriginalITFilter);
  F.push_back(G.str());
  F.push_back("message=" + Text(T.Message));
  // The whole MIDI configuration is one block of fixed size, so a checksum covers it in a single
  // fact.
  F.push_back("midicfg=" + Crc(T.MIDIConfiguration.Data(), TEngineMIDIConfiguration::ByteSize));

  // Shared by normal and drum channels, whose settings have the same type. The drum loop appends
  // the instrument, which is kept in a separate array.
  auto Channel = [&](const char* Kind, int32_t I, const TEngineChannelSettings& S) {
    return std::string(Kind) + " " + std::to_string(I) + " name=" + Text(S.Name) + " surround=" + Bool(S.Surround) +
           " mute=" + Bool(S.Mute) + " disable=" + Bool(S.Disabled) + " panning=" + std::to_string(S.Panning) +
           " volume=" + std::to_string(S.Volume);
  };
  for (int32_t I = 0; I < T.ChannelCount; ++I) F.push_back(Channel("channel", I, T.ChannelSettings[I]));
  for (int32_t I = 0; I < T.DrumChannelCount; ++I)
    F.push_back(Channel("drumchannel", I, T.DrumChannelSettings[I]) +
                " instrument=" + std::to_string(T.DrumInstruments[I]));

  F.push_back("order restart=" + std::to_string(T.RestartPosition));
  // The bound is inclusive, so the entry at index OrderCount is listed as well. 254 prints as
  // "skip" and 255 as "END"; other values print as pattern numbers.
  for (int32_t P = 0; P <= T.OrderCount; ++P) {
    const uint16_t E = T.Order->Get(P);
    F.push_back("order " + std::to_string(P) + " " + (E == 254 ? "skip" : E == 255 ? "END" : std::to_string(E)));
  }

  // Indexed by K both for the channel automations of a pattern and for the instrument envelopes
  // further down, so this order has to match both arrays.
  static const char* const EnvelopeNames[] = {"volume", "panning", "pitch", "filtercutoff", "filterresonance"};
  for (int32_t P = 0; P < T.PatternCount; ++P) {
    TEnginePattern& Pattern = *T.Patterns[P];
    // Patterns without rows or without content give no facts at all, but the others keep their own
    // numbers.
    if (Pattern.Rows == 0 || Pattern.IsEmpty()) continue;
    const std::string Number = std::to_string(P);
    F.push_back("pattern " + Number + " name=" + Text(Pattern.Name) + " rows=" + std::to_string(Pattern.Rows) +
                " channels=" + std::to_string(Pattern.Channels));
    // Channels form the outer loop and rows the inner one, because the pattern document groups its
    // rows under channel elements.
    for (int32_t C = 0; C < Pattern.Channels; ++C)
      for (int32_t R = 0; R < Pattern.Rows; ++R) {
        const TEnginePatternNote N = Pattern.GetNote(R, C);
        if (N.IsEmpty()) continue;
        std::string L = "cell " + Number + " " + std::to_string(R) + " " + std::to_string(C);
        // Only fields that are set are printed. For panning and filter the unset value is 255, so
        // a 0 there is printed; for the other fields unset is 0.
        if (N.Note) L += " note=" + NoteNumber(N.Note);
        if (N.Instrument) L += " inst=" + std::to_string(N.Instrument);
        // A volume command above 13 is left out, yet its volume value is still listed on its own.
        if (N.VolumeCommand && N.VolumeCommand <= 13) L += " volcmd=" + std::to_string(N.VolumeCommand);
        if (N.Volume) L += " vol=" + std::to_string(N.Volume);
        if (N.Panning != 255) L += " pan=" + std::to_string(N.Panning);
        if (N.Filter != 255) L += " filter=" + std::to_string(N.Filter);
        // The same holds for effects above 61: effect 62 with parameter 5 adds only
        // "effectparam=5".
        if (N.Effect && N.Effect <= 61) L += " effect=" + std::to_string(N.Effect);
        if (N.Parameter) L += " effectparam=" + std::to_string(N.Parameter);
        F.push_back(L);
      }
    // Automation follows all cells of the pattern, master volume first and then the channels in
    // order. A channel without an automation block, or an envelope without points, adds nothing.
    if (Pattern.MasterVolumeAutomation.HasPoints())
      F.push_back("auto " + Number + " master " + Points(Pattern.MasterVolumeAutomation));
    for (int32_t C = 0; C < Pattern.Channels; ++C)
      for (int32_t K = 0; K < 5; ++K)
        if (const auto* Block = Pattern.ChannelAutomations.Find(C); Block && Block->Envelopes[K].HasPoints())
          F.push_back("auto " + Number + " channel " + std::to_string(C) + " " + EnvelopeNames[K] + " " + Points(Block->Envelopes[K]));
  }

  // Slots count from 1. An empty slot is skipped without renumbering the ones after it.
  for (int32_t I = 1; I <= T.SampleCount; ++I) {
    const TEngineSample* S = T.GetSample(I);
    if (!S) continue;
    std::ostringstream L;
    L << "sample " << I << " name=" << Text(S->Name) << " filename=" << Text(S->FileName) << " speed=" << S->C5Speed
      << " length=" << S->Length << " panningactive=" << Bool(S->PanningActive) << " panning=" << S->Panning
      << " volume=" << S->Volume << " globalvolume=" << S->GlobalVolume << " resampling=" << int(S->ResamplingMethod)
      << " loop=" << LoopType(S->Loop, S->LoopPingPong, S->LoopBackward) << ":" << S->LoopStart << ":" << S->LoopEnd
      << " sustainloop=" << LoopType(S->SustainLoop, S->SustainLoopPingPong, S->SustainLoopBackward) << ":"
      << S->SustainLoopStart << ":" << S->SustainLoopEnd << " vibrato=" << int(S->VibratoType) << ":"
      << int(S->VibratoSpeed) << ":" << int(S->VibratoDepth) << ":" << int(S->VibratoRate);
    F.push_back(L.str());
    // A sample without data is written as an empty 8-bit mono file.
    const bool HasData = S->Bits != 0 && S->Channels != 0;
    // Bytes per frame: 16-bit stereo gives 16 / 8 * 2 = 4. Without data it is 1 and not 0, since
    // the frame count below divides by it.
    const uint64_t Frame = HasData ? S->Bits / 8u * S->Channels : 1;
    // Counts only the frames within Length; whatever the buffer holds beyond them does not enter
    // the checksum.
    const uint64_t Bytes = HasData ? S->Length * Frame : 0;
    F.push_back("wav " + std::to_string(I) + " channels=" + std::to_string(HasData ? S->Channels : 1) +
                " bits=" + std::to_string(HasData ? S->Bits : 8) + " float=" + Bool(S->Float) +
                " frames=" + std::to_string(Bytes / Frame) + " crc=" + Crc(S->Data.get(), Bytes));
  }

  for (int32_t I = 1; I <= T.InstrumentCount; ++I) {
    const TEngineInstrument* N = T.GetInstrument(I);
    if (!N) continue;
    std::ostringstream L;
    // Cutoff and resonance each pack two facts into a byte: the top bit says whether the value is
    // active, the low seven bits are the value. 0x80 | 100 prints as "true:100", plain 100 as
    // "false:100". Every negative plugin operator is printed as -1.
    L << "instrument " << I << " name=" << Text(N->Name) << " filename=" << Text(N->FileName)
      << " globalvolume=" << N->GlobalVolume << " fadeout=" << N->FadeOut
      << " panningactive=" << Bool(N->PanningActive) << " panning=" << N->Panning << " nna=" << int(N->NewNoteAction)
      << ":" << int(N->DuplicateCheckType) << ":" << int(N->DuplicateCheckAction) << " midi=" << int(N->MIDIChannel)
      << ":" << int(N->MIDIProgram) << ":" << N->MIDIBank << ":" << int(N->MIDIDrumKey) << ":"
      << int(N->PitchRangeSemitones) << ":" << int(N->PitchRangeCents) << " filter=" << int(N->FilterType)
      << " cutoff=" << Bool(N->FilterCutoff & 0x80) << ":" << (N->FilterCutoff & 0x7F)
      << " resonance=" << Bool(N->FilterResonance & 0x80) << ":" << (N->FilterResonance & 0x7F)
      << " plugin=" << (N->PluginOperator < 0 ? -1 : N->PluginOperator);
    F.push_back(L.str());
    // One line holds all 120 keys as key:note:sample, including those mapped to nothing, so a
    // single wrong link shows up in the comparison.
    std::string Map = "notemap " + std::to_string(I);
    for (int32_t Key = 1; Key <= 120; ++Key)
      Map += " " + std::to_string(Key) + ":" + NoteNumber(N->NoteMap.GetNote(Key)) + ":" +
             std::to_string(N->NoteMap.GetSample(Key));
    F.push_back(Map);
    // Has to stay in the order of EnvelopeNames, since both are read with the same index.
    const TEngineEnvelope* Envelopes[] = {&N->VolumeEnvelope, &N->PanningEnvelope, &N->PitchEnvelope,
                                          &N->FilterCutoffEnvelope, &N->FilterResonanceEnvelope};
    for (int32_t K = 0; K < 5; ++K) {
      const TEngineEnvelope& E = *Envelopes[K];
      std::ostringstream V;
      // The pitchasfilter flag is printed with K == 1, the panning envelope, because the format
      // writes it as an attribute of the "panning" element. The pitch center is stored as an
      // unsigned byte but printed signed, so 200 appears as -56.
      V << "envelope " << I << " " << EnvelopeNames[K]
        << (K == 1 ? " pitchasfilter=" + Bool(N->PitchEnvelopeAsFilter) : "") << " active=" << Bool(E.Enabled)
        << " carry=" << Bool(E.Carry) << " swing=" << int(E.Swing) << " pitch=" << int(int8_t(E.PitchPanCenter)) << ":"
        << int(E.PitchPanSeparation) << " loop=" << Bool(E.Loop) << ":" << E.LoopStart << ":" << E.LoopEnd
        << " sustain=" << Bool(E.SustainLoop) << ":" << E.SustainStart << ":" << E.SustainEnd
        << " lfo=" << int(E.LFOWaveform) << ":" << int(E.LFOSpeed) << ":" << int(E.LFODepth) << ":"
        << int(E.LFOSweep) << ":" << int(E.LFOOffset) << " points=" << Points(E);
      F.push_back(V.str());
    }
  }

  // Automations refer to a plugin by pointer, which means nothing outside the program, so the
  // manager's number for that plugin is printed. Plugin effects are treated the same way below.
  for (int32_t A = 0; A < T.PluginAutomations->GetCount(); ++A) {
    const TEnginePluginAutomation& Automation = *T.PluginAutomations->Get(A);
    F.push_back("pluginautomation " + std::to_string(A) +
                " plugin=" + std::to_string(T.ModularManager->GetPluginNumber(Automation.Plugin)) +
                " parameter=" + std::to_string(Automation.Parameter));
    // Runs over all usable patterns and not just PatternCount, because a plugin automation holds
    // its envelopes per pattern in an array of its own.
    for (int32_t P = 0; P < TEngineTrack::UsablePatterns; ++P)
      if (Automation.Envelopes[P].HasPoints())
        F.push_back("pluginauto " + std::to_string(A) + " pattern " + std::to_string(P) + " " +
                    Points(Automation.Envelopes[P]));
  }
  for (int32_t E = 0; E < T.PluginEffects->GetCount(); ++E) {
    const TEnginePluginEffect& Effect = *T.PluginEffects->Get(E);
    F.push_back("plugineffect " + std::to_string(E) +
                " plugin=" + std::to_string(T.ModularManager->GetPluginNumber(Effect.Plugin)) +
                " parameter=" + std::to_string(Effect.Parameter) + " effect=" + std::to_string(Effect.Code) +
                " smooth=" + Bool(Effect.Smooth));
  }
  return F;
}

// ---------------------------------------------------------------------------
// The rich song read back by outside readers: saved and read once for the suite

std::pair<int, std::string> RunCommand(const std::string& Command) {
  // Runs the command through the shell with its error output merged into the result, so a failing
  // tool explains itself in the test log. The status is that of pclose, 0 for a clean exit, or -1
  // when the command could not be started.
  std::string Output;
  FILE* Pipe = popen((Command + " 2>&1").c_str(), "r");
  if (!Pipe) return {-1, ""};
  char Buffer[4096];
  size_t N;
  while ((N = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0) Output.append(Buffer, N);
  // The pipe has been read to its end before it is closed; closing earlier could stop a command
  // that is still writing.
  return {pclose(Pipe), Output};
}

// A newline at the very end adds no empty line, while blank lines in the middle are kept.
std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> Result;
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) Result.push_back(Line);
  return Result;
}

// The song is built, saved and read back once, before the first test, and the results stay in
// static members. The tests only read these, so they can run in any order or alone.
class FormatOXVXMLRichSong : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Dir = std::make_unique<TestSupport::TempDir>();
    TEngineTrack Song;
    RichSong::BuildRichSong(Song, 1);
    TQuvaStream Stream;
    // Only remembered here; each test asserts it before it uses anything else.
    Saved = SaveOXVXML(Song, Stream);
    Archive = Stream.GetAsString();
    // Taken from the song in memory and not from the archive, so the expected side does not depend
    // on what was written.
    Expected = SongFacts(Song);
    TestSupport::WriteFileBytes(Dir->File("rich.oxvxml"), Archive);
    // Without python3 the lists stay empty and ReaderStatus stays -1, and ReaderRan() tells the
    // tests so.
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) return;
    // The script gets the archive and a folder for the unpacked entries. Extracted() builds its
    // paths below that same "entries" folder.
    const auto [Status, Output] = RunCommand("python3 '" + TestSupport::TestDataDir() + "/oxvxml/read_oxvxml.py' '" +
                                      Dir->File("rich.oxvxml") + "' '" + Dir->File("entries") + "'");
    ReaderStatus = Status;
    ReaderOutput = Output;
    // Null until the first marker line, so anything printed before it, such as a warning on the
    // error output, is dropped. After "[entries]" lines go to Listing, after "[facts]" to Read.
    std::vector<std::string>* Section = nullptr;
    for (const std::string& Line : Lines(Output)) {
      if (Line == "[entries]")
        Section = &Listing;
      else if (Line == "[facts]")
        Section = &Read;
      else if (Section)
        Section->push_back(Line);
    }
  }
  // Dir is static and would otherwise keep the folder until the program ends.
  static void TearDownTestSuite() { Dir.reset(); }

  // The python reader ran and read the whole archive.
  static bool ReaderRan() {
    // A missing python3 only gives false. A reader that ran and exited with an error is recorded
    // as a failure, together with what it printed.
    if (!HaveTool("python3")) return false;
    EXPECT_EQ(ReaderStatus, 0) << ReaderOutput;
    return ReaderStatus == 0;
  }

  // Entries of the listing whose names end in Suffix, as paths below the extraction folder.
  static std::vector<std::string> Extracted(const std::string& Suffix) {
    // A listing line is name, method and size, such as "mimetype 8 9", so the name ends at the
    // first space. The size test has to come before compare(): for a name shorter than the suffix
    // the subtraction would wrap and compare() would throw.
    std::vector<std::string> Paths;
    for (const std::string& Line : Listing) {
      const std::string Name = Line.substr(0, Line.find(' '));
      if (Name.size() >= Suffix.size() && Name.compare(Name.size() - Suffix.size(), Suffix.size(), Suffix) == 0)
        Paths.push_back(Dir->File("entries/" + Name));
    }
    return Paths;
  }

  // Holds the saved archive and the unpacked entries while the suite runs.
  static inline std::unique_ptr<TestSupport::TempDir> Dir;
  static inline bool Saved = false;
  static inline std::string Archive;
  // Expected holds the facts of the song in memory, Read the facts the python reader printed, and
  // Listing its lines of name, method and size for each entry.
  static inline std::vector<std::string> Expected, Listing, Read;
  // Starts at -1, so a reader that did not run cannot pass for one that succeeded.
  static inline int ReaderStatus = -1;
  static inline std::string ReaderOutput;
};

TEST_F(FormatOXVXMLRichSong, ZipfileListsTheEntriesInTheirOrderMimetypeFirst) {
  ASSERT_TRUE(Saved);
  OMBRI_REQUIRE_ORACLE(ReaderRan());
  // Name and compression method: every entry is deflated, the empty ones
  // (the graph's presets of unloaded plugins) stored.
  std::vector<std::string> Expect = {"mimetype 8", "general.xml 8", "data/message.txt 8", "data/midi.cfg 8",
                                     "Index/channels.xml 8"};
  // File names carry four-digit numbers. All numbers of the rich song are below ten, so a fixed
  // "000" in front is enough here.
  for (int32_t C = 0; C < 6; ++C) Expect.push_back("data/channels/000" + std::to_string(C) + ".xml 8");
  Expect.push_back("Index/drumchannels.xml 8");
  for (int32_t C = 0; C < 3; ++C) Expect.push_back("data/drumchannels/000" + std::to_string(C) + ".xml 8");
  Expect.push_back("Index/patterns.xml 8");
  for (int32_t P : {0, 1, 2, 3, 4}) Expect.push_back("data/patterns/000" + std::to_string(P) + ".xml 8");
  Expect.push_back("data/patternorder.xml 8");
  Expect.push_back("Index/samples.xml 8");
  // Slot 6 is empty and leaves no entries. Each sample has its document directly before its WAV
  // file.
  for (int32_t S : {1, 2, 3, 4, 5, 7}) {
    Expect.push_back("data/samples/000" + std::to_string(S) + ".xml 8");
    Expect.push_back("data/samples/000" + std::to_string(S) + ".wav 8");
  }
  Expect.push_back("Index/instruments.xml 8");
  for (int32_t I : {1, 2, 4}) Expect.push_back("data/instruments/000" + std::to_string(I) + ".xml 8");
  // The position where the plugin presets are expected: after the last instrument and before
  // data/modular.xml.
  const size_t Presets = Expect.size();
  for (const char* Name : {"data/modular.xml 8", "Index/pluginautomations.xml 8", "data/pluginautomations/0000.xml 8",
                           "data/pluginautomations/0001.xml 8", "Index/plugineffects.xml 8",
                           "data/plugineffects/0000.xml 8", "data/plugineffects/0001.xml 8",
                           "data/plugineffects/0002.xml 8"})
    Expect.push_back(Name);

  std::vector<std::string> Got;
  // Cuts off the size behind the last space, so "mimetype 8 9" becomes "mimetype 8".
  for (const std::string& Line : Listing) Got.push_back(Line.substr(0, Line.rfind(' ')));
  // Has to hold before the subtraction below, which is unsigned and would wrap if entries were
  // absent.
  ASSERT_GE(Got.size(), Expect.size());
  // The size 9 is the length of "audio/oxv".
  ASSERT_EQ(Listing.front(), "mimetype 8 9");
  // The graph's four plugin slots add their presets just before its document.
  const size_t PresetCount = Got.size() - Expect.size();
  EXPECT_EQ(PresetCount, 4u);
  // Searching backwards from position 0 makes rfind a test for the start of the string. The ending
  // " 0" is the ZIP method for stored data.
  for (size_t I = Presets; I < Presets + PresetCount; ++I) {
    EXPECT_EQ(Got[I].rfind("data/pluginpresets/", 0), 0u) << Got[I];
    EXPECT_EQ(Got[I].substr(Got[I].size() - 2), " 0") << Got[I];
  }
  // With the presets taken out, everything else can be compared as one list, order included.
  Got.erase(Got.begin() + std::ptrdiff_t(Presets), Got.begin() + std::ptrdiff_t(Presets + PresetCount));
  EXPECT_EQ(Got, Expect);
}

TEST_F(FormatOXVXMLRichSong, EveryXMLEntryPassesXmllint) {
  ASSERT_TRUE(Saved);
  OMBRI_REQUIRE_ORACLE(ReaderRan());
  OMBRI_REQUIRE_ORACLE(HaveTool("xmllint"));
  const std::vector<std::string> Files = Extracted(".xml");
  // The count follows from the list in the test above: 10 single documents and indexes, 6
  // channels, 3 drum channels, 5 patterns, 6 samples, 3 instruments, 2 plugin automations and 3
  // plugin effects make 38.
  ASSERT_EQ(Files.size(), 38u);
  // With --noout xmllint prints nothing but its complaints, so a passing run leaves the output
  // empty.
  std::string Command = "xmllint --noout";
  for (const std::string& F : Files) Command += " '" + F + "'";
  const auto [Status, Output] = RunCommand(Command);
  EXPECT_EQ(Status, 0) << Output;
  EXPECT_EQ(Output, "");
}

TEST_F(FormatOXVXMLRichSong, EveryWAVEntryPassesSoxAndHoldsTheSamplesFrames) {
  ASSERT_TRUE(Saved);
  OMBRI_REQUIRE_ORACLE(ReaderRan());
  OMBRI_REQUIRE_ORACLE(HaveTool("sox"));
  const std::vector<std::string> Files = Extracted(".wav");
  // In the order of the listing. The last sample has no data and is written as a WAV file with no
  // frames.
  const std::vector<uint32_t> Frames = {1000, 1000, 333, 500, 256, 0}; // samples 1, 2, 3, 4, 5, 7
  ASSERT_EQ(Files.size(), Frames.size());
  for (size_t I = 0; I < Files.size(); ++I) {
    // Asks sox for the number of samples per channel alone. -V1 silences its warnings, which would
    // otherwise mix with the number because RunCommand joins both outputs.
    const auto [Status, Output] = RunCommand("sox --i -V1 -s '" + Files[I] + "'");
    EXPECT_EQ(Status, 0) << Files[I] << ": " << Output;
    EXPECT_EQ(Output, std::to_string(Frames[I]) + "\n") << Files[I];
  }
}

TEST_F(FormatOXVXMLRichSong, TheDocumentsReadBackGiveTheSongsFacts) {
  ASSERT_TRUE(Saved);
  OMBRI_REQUIRE_ORACLE(ReaderRan());
  // One comparison of everything the reader rebuilt; the first difference names itself.
  ASSERT_GT(Expected.size(), 1000u); // every cell of the long pattern, every key of every map
  EXPECT_EQ(Read, Expected);
}

// ---------------------------------------------------------------------------
// The edge cases

TEnginePatternNote EffectCell(uint16_t Effect, uint16_t Parameter) { return RichSong::Cell(0, 0, Effect, Parameter); }

// A one-pattern song of the own type with Channels channels and nothing else.
void SmallSong(TEngineTrack& T, int32_t Channels = 4) {
  // NewSong comes first because it sets up the pattern that is resized here. The pattern gets the
  // same width as the song, so a case can place cells in channels 0 to 3 by default.
  T.NewSong(ettOXV);
  T.SetChannelCount(Channels);
  T.Patterns[0]->Resize(64, Channels);
}

// Fills the slot with ten frames of 8-bit mono, which need ten bytes. The song owns the sample, so
// the reference lasts only until the slot is filled again.
TEngineSample& AddSample(TEngineTrack& T, int32_t Slot) {
  T.Samples[Slot] = std::make_unique<TEngineSample>(Slot);
  TEngineSample& S = *T.Samples[Slot];
  S.Name = "s" + std::to_string(Slot);
  S.Bits = 8;
  S.Channels = 1;
  S.Length = 10;
  EXPECT_TRUE(S.SetDataSize(10));
  S.Prepare(true);
  return S;
}

// One row of the table: Setup changes a fresh small song, then the song is saved, and Check sees
// only the unpacked entries.
struct TEdgeCase {
  // Becomes part of the test's name, so it must be unique in the table and made of letters, digits
  // and underscores.
  const char* Name;
  std::function<void(TEngineTrack&)> Setup;
  std::function<void(const std::vector<TEntry>&)> Check;
};

// For a document that cannot be parsed this returns an empty static tag, so the check goes on with
// failing comparisons instead of following a null pointer. The reference otherwise points into
// Document.
const TQuvaXMLTag& RootOf(const TParsed& Document) {
  static const TQuvaXMLTag None;
  EXPECT_TRUE(Document.Ok());
  return Document.Ok() ? *Document.Root() : None;
}

// An absent entry is recorded as a failure and read as empty text, so the check can go on.
std::string Content(const std::vector<TEntry>& Entries, const std::string& Name) {
  const std::string* C = Find(Entries, Name);
  EXPECT_NE(C, nullptr) << "no entry " << Name;
  return C ? *C : std::string();
}

// The attributes of the children of the document's root named Element.
std::vector<std::string> ChildAttributes(const std::vector<TEntry>& Entries, const std::string& Document,
                                         const std::string& Element) {
  // The tags die with D at the end of this function, so their attributes are copied into strings
  // first.
  TParsed D(Content(Entries, Document));
  std::vector<std::string> Result;
  for (const TQuvaXMLTag* C : Children(RootOf(D), Element)) Result.push_back(Attributes(*C));
  return Result;
}

// An ASSERT inside one of these lambdas leaves only that lambda. After a failed one in Setup the
// test still saves the song and runs Check.
const TEdgeCase EdgeCases[] = {
    {"MimetypeFirstWithItsNineBytes", [](TEngineTrack&) {},
     [](const std::vector<TEntry>& E) {
       ASSERT_FALSE(E.empty());
       EXPECT_EQ(E[0].Name, "mimetype");
       EXPECT_EQ(E[0].Content, "audio/oxv");
     }},
    {"EffectOneWithParameterSixAndThreeHundred",
     [](TEngineTrack& T) {
       T.Patterns[0]->SetNote(0, 1, EffectCell(1, 6));
       // 300 does not fit into a byte; cut to eight bits it would come back as 44.
       T.Patterns[0]->SetNote(5, 1, EffectCell(1, 300));
     },
     [](const std::vector<TEntry>& E) {
       TParsed D(Content(E, "data/patterns/0000.xml"));
       const auto Channels = Children(RootOf(D), "channel");
       // Channel 1 is the only one with cells, so it is the only channel element although the song
       // has four channels.
       ASSERT_EQ(Channels.size(), 1u);
       std::vector<std::string> Rows;
       for (const TQuvaXMLTag* R : Children(*Channels[0])) Rows.push_back(Attributes(*R));
       EXPECT_EQ(Rows, (std::vector<std::string>{"id=0 effect=speed effectparam=6", "id=5 effect=speed effectparam=300"}));
     }},
    {"CellsOnlyInChannelTwoWithoutAutomation",
     [](TEngineTrack& T) {
       // Note 49 is 4 * 12 + 1, the first note of octave 4, hence "C-4" below. The scale starts
       // with note 1 as "C-0".
       T.Patterns[0]->SetNote(3, 2, RichSong::Cell(49, 1, 0, 0));
       T.Patterns[0]->SetNote(9, 2, RichSong::Cell(TEnginePatternNote::NoteOff, 0, 0, 0));
     },
     [](const std::vector<TEntry>& E) {
       TParsed D(Content(E, "data/patterns/0000.xml"));
       EXPECT_EQ(Attributes(RootOf(D)), "id=0 name= rows=64 channels=4");
       const auto Children_ = Children(RootOf(D));
       ASSERT_EQ(Children_.size(), 1u); // no "automations"
       EXPECT_EQ(Attributes(*Children_[0]), "id=2");
       const auto Rows = Children(*Children_[0]);
       ASSERT_EQ(Rows.size(), 2u);
       EXPECT_EQ(Attributes(*Rows[0]), "id=3 note=C-4 inst=1");
       EXPECT_EQ(Attributes(*Rows[1]), "id=9 note=off");
     }},
    {"CellsInChannelTwoBeforeTheirAutomation",
     [](TEngineTrack& T) {
       T.Patterns[0]->SetNote(3, 2, RichSong::Cell(49, 1, 0, 0));
       // The point is set on channel 3 while the cell sits in channel 2. This shows that a channel
       // with automation but no cells gets no channel element beside the rows. Index 2 is the
       // pitch envelope.
       EngineAutomationEnvelope::SetPoint(&T.Patterns[0]->ChannelAutomations[3].Envelopes[2], 4, 40, 0);
     },
     [](const std::vector<TEntry>& E) {
       TParsed D(Content(E, "data/patterns/0000.xml"));
       std::vector<std::string> Names_;
       for (const TQuvaXMLTag* C : Children(RootOf(D))) Names_.push_back(C->Name + " " + Attributes(*C));
       // "automations " ends in a space because the element has no attributes.
       EXPECT_EQ(Names_, (std::vector<std::string>{"channel id=2", "automations "}));
       const auto Automations = Children(RootOf(D), "automations");
       ASSERT_EQ(Automations.size(), 1u);
       const auto Channel = Children(*Automations[0]);
       ASSERT_EQ(Channel.size(), 1u);
       EXPECT_EQ(Channel[0]->Name + " " + Attributes(*Channel[0]), "channel id=3");
       // Together the two counts say that the pitch envelope is there and nothing else is.
       ASSERT_EQ(Children(*Channel[0], "pitch").size(), 1u);
       EXPECT_EQ(Children(*Channel[0]).size(), 1u);
     }},
    {"Channel255IsWrittenTo00FF", [](TEngineTrack& T) { T.SetChannelCount(256); },
     [](const std::vector<TEntry>& E) {
       // 256 channels are numbered 0 to 255, so the last file is 00FF and 0100 would be one too
       // many.
       EXPECT_NE(Find(E, "data/channels/00FF.xml"), nullptr);
       EXPECT_EQ(Find(E, "data/channels/0100.xml"), nullptr);
       TParsed D(Content(E, "Index/channels.xml"));
       EXPECT_EQ(Attributes(RootOf(D)), "count=256");
       const auto Listed = Children(RootOf(D), "channel");
       ASSERT_EQ(Listed.size(), 256u);
       EXPECT_EQ(Attributes(*Listed[255]), "id=255 path=data/channels/00FF.xml");
       // The id is decimal while the file name is hexadecimal: 10 becomes 000A.
       EXPECT_EQ(Attributes(*Listed[10]), "id=10 path=data/channels/000A.xml");
     }},
    {"OrderListEndingIn255WritesEND",
     [](TEngineTrack& T) {
       T.Patterns[1]->Resize(64, 4);
       // One cell keeps pattern 1 from being empty.
       T.Patterns[1]->SetNote(0, 0, EffectCell(1, 3));
       T.Order->Put(0, 0);
       T.Order->Put(1, 254);
       T.Order->Put(2, 1);
       T.Order->Put(3, 255);
       T.RestartPosition = 2;
     },
     [](const std::vector<TEntry>& E) {
       TParsed D(Content(E, "data/patternorder.xml"));
       EXPECT_EQ(Attributes(RootOf(D)), "restartposition=2");
       // The special entries keep their place in the list: 254 at position 1 is written as "skip"
       // and the closing 255 as "END".
       EXPECT_EQ(ChildAttributes(E, "data/patternorder.xml", "pattern"),
                 (std::vector<std::string>{"id=0 pattern=0", "id=1 pattern=skip", "id=2 pattern=1", "id=3 pattern=END"}));
     }},
    {"AutomationOf300PointsIsWrittenWith256",
     [](TEngineTrack& T) {
       TEngineAutomationEnvelope& M = T.Patterns[0]->MasterVolumeAutomation;
       // Fills every place of the envelope, with a value of half the row, so the last point is
       // x=255 and y=255 / 2 = 127.
       for (int32_t R = 0; R < 256; ++R) EngineAutomationEnvelope::SetPoint(&M, R, R / 2, 0);
       M.Count = 300; // more than the envelope holds
       M.DefaultKind = 7;
     },
     [](const std::vector<TEntry>& E) {
       TParsed D(Content(E, "data/patterns/0000.xml"));
       const auto A = Children(RootOf(D), "automations");
       ASSERT_EQ(A.size(), 1u);
       const auto Master = Children(*A[0], "mastervolume");
       ASSERT_EQ(Master.size(), 1u);
       const auto Points_ = Children(*Master[0], "points");
       ASSERT_EQ(Points_.size(), 1u);
       // Kind 7 has no name in the format and is written as its number. The count is the capped
       // one, not the 300 set above.
       EXPECT_EQ(Attributes(*Points_[0]), "count=256 interpolation=7");
       const auto Each = Children(*Points_[0], "point");
       ASSERT_EQ(Each.size(), 256u);
       EXPECT_EQ(Attributes(*Each[255]), "x=255 y=127");
     }},
    {"LoopOffButPingPongIsPingpong",
     [](TEngineTrack& T) {
       TEngineSample& S = AddSample(T, 1);
       // Loop itself stays off, and the ping-pong flag alone decides the type that is written.
       S.LoopPingPong = true;
       S.SustainLoop = true;
       S.SustainLoopStart = 2;
       S.SustainLoopEnd = 8;
       // This value and the vibrato type below have no name in the format either, so both must
       // appear as plain numbers.
       S.ResamplingMethod = 40;
       S.VibratoType = 9;
     },
     [](const std::vector<TEntry>& E) {
       TParsed D(Content(E, "data/samples/0001.xml"));
       // Speed, volume and global volume were not set by this case; they are what a new sample
       // starts with.
       EXPECT_EQ(Attributes(RootOf(D)), "id=1 name=s1 filename= speed=8363 length=10 panningactive=false panning=0 "
                                        "volume=256 globalvolume=64 resamplingmethod=40");
       std::vector<std::string> Children_;
       for (const TQuvaXMLTag* C : Children(RootOf(D))) Children_.push_back(C->Name + " " + Attributes(*C));
       EXPECT_EQ(Children_, (std::vector<std::string>{"loop type=pingpong start=0 END=0",
                                                      "sustainloop type=forward start=2 END=8",
                                                      "vibrato waveform=9 speed=0 depth=0 rate=0"}));
     }},
    {"SamplesInSlotsOneAndThree",
     [](TEngineTrack& T) {
       AddSample(T, 1);
       AddSample(T, 3);
     },
     [](const std::vector<TEntry>& E) {
       // Slot 2 is left out of the index and the ids keep the slot numbers.
       EXPECT_EQ(ChildAttributes(E, "Index/samples.xml", "sample"),
                 (std::vector<std::string>{"id=1 path=data/samples/0001.xml sample=data/samples/0001.wav",
                                           "id=3 path=data/samples/0003.xml sample=data/samples/0003.wav"}));
       const std::vector<std::string> N = Names(E);
       const auto At = std::find(N.begin(), N.end(), "Index/samples.xml");
       ASSERT_LE(At + 5, N.end());
       // The index comes first, then each sample's document and its WAV file, and the next index
       // follows at once.
       EXPECT_EQ(std::vector<std::string>(At + 1, At + 6),
                 (std::vector<std::string>{"data/samples/0001.xml", "data/samples/0001.wav", "data/samples/0003.xml",
                                           "data/samples/0003.wav", "Index/instruments.xml"}));
     }},
    {"InstrumentWithoutPlugin",
     [](TEngineTrack& T) {
       AddSample(T, 1);
       T.Instruments[1] = std::make_unique<TEngineInstrument>(1);
       T.Instruments[1]->ClearToOwnSample();
       // 9 has no name in the format and is written as a number, while the two duplicate settings
       // left alone come out as words.
       T.Instruments[1]->NewNoteAction = 9;
       T.Instruments[1]->FilterType = 3;
       // The same value 100 with and without the top bit, so the flag and the value are seen to be
       // split apart.
       T.Instruments[1]->FilterCutoff = 0x80 | 100;
       T.Instruments[1]->FilterResonance = 100;
     },
     [](const std::vector<TEntry>& E) {
       TParsed D(Content(E, "data/instruments/0001.xml"));
       // Indexing the map with a name that was not found gives an empty string, which then fails
       // the comparison.
       std::map<std::string, std::string> ByName;
       for (const TQuvaXMLTag* C : Children(RootOf(D))) ByName[C->Name] = Attributes(*C);
       EXPECT_EQ(ByName["plugin"], "id=none");
       EXPECT_EQ(ByName["newnoteaction"], "newnoteaction=9 duplicatechecktype=none duplicatenoteaction=notecut");
       EXPECT_EQ(ByName["filter"], "type=3");
       const auto Filter = Children(RootOf(D), "filter");
       ASSERT_EQ(Filter.size(), 1u);
       std::vector<std::string> Values;
       for (const TQuvaXMLTag* C : Children(*Filter[0])) Values.push_back(C->Name + " " + Attributes(*C));
       EXPECT_EQ(Values, (std::vector<std::string>{"cutoff active=true value=100", "resonance active=false value=100"}));
       // at(0) throws when the element is missing, and the test framework reports that as a
       // failure.
       const auto Links = Children(*Children(RootOf(D), "notemap").at(0), "link");
       ASSERT_EQ(Links.size(), 120u);
       // ClearToOwnSample links every key to itself and to the instrument's own sample, so the
       // first and the last key stand for the whole range C-0 to B-9.
       EXPECT_EQ(Attributes(*Links[0]), "id=C-0 note=C-0 sample=1");
       EXPECT_EQ(Attributes(*Links[119]), "id=B-9 note=B-9 sample=1");
     }},
    {"TwoPluginEffects",
     [](TEngineTrack& T) {
       auto Operator = std::make_unique<TEngineModularEffectOperator>(&T);
       // The plain pointer is taken before ownership moves to the manager, and is needed for the
       // effects below.
       TEngineModularEffectOperator* Effect = Operator.get();
       ASSERT_GE(T.ModularManager->AddOperator(std::move(Operator)), 0);
       for (int32_t Code : {70, 1295}) {
         TEnginePluginEffect* P = T.PluginEffects->AddNew();
         P->Plugin = Effect->Plugin.get();
         P->Operator = Effect;
         // Integer division gives two different parameters: 70 / 10 = 7 and 1295 / 10 = 129. Only
         // the first effect is smooth.
         P->Parameter = Code / 10;
         P->Code = Code;
         P->Smooth = Code == 70;
       }
       TEnginePluginEffect* Orphan = T.PluginEffects->AddNew(); // its plugin is in no operator
       Orphan->Code = 80;
       T.PluginEffects->RebuildIndex();
     },
     [](const std::vector<TEntry>& E) {
       EXPECT_EQ(ChildAttributes(E, "Index/plugineffects.xml", "plugineffect"),
                 (std::vector<std::string>{"id=0 path=data/plugineffects/0000.xml",
                                           "id=1 path=data/plugineffects/0001.xml",
                                           "id=2 path=data/plugineffects/0002.xml"}));
       std::vector<std::string> Documents;
       for (const char* Name : {"data/plugineffects/0000.xml", "data/plugineffects/0001.xml", "data/plugineffects/0002.xml"}) {
         TParsed D(Content(E, Name));
         Documents.push_back(RootOf(D).Name + " " + Attributes(RootOf(D)));
       }
       // Both real effects share plugin 0, the one operator added above. The orphan is still
       // written, with plugin -1.
       EXPECT_EQ(Documents, (std::vector<std::string>{
                                "plugineffect id=0 plugin=0 parameter=7 effect=70 smooth=true",
                                "plugineffect id=1 plugin=0 parameter=129 effect=1295 smooth=false",
                                "plugineffect id=2 plugin=-1 parameter=0 effect=80 smooth=false"}));
     }},
    {"EnvelopeOfThreePointsWhateverTheirKinds",
     [](TEngineTrack& T) {
       AddSample(T, 1);
       T.Instruments[1] = std::make_unique<TEngineInstrument>(1);
       T.Instruments[1]->ClearToOwnSample();
       TEngineEnvelope& V = T.Instruments[1]->VolumeEnvelope;
       V.Count = 3;
       // 300 is past the range of a byte and shows that ticks are written at their full width.
       const uint16_t Ticks[] = {0, 5, 300};
       // Three different kinds, the last without a name. None of them shows in the points below,
       // which carry only x and y; the written interpolation comes from DefaultKind.
       const uint8_t Kinds[] = {TEngineEnvelope::eikStep, TEngineEnvelope::eikDefault, 77};
       for (int32_t I = 0; I < 3; ++I) {
         V.Ticks[I] = Ticks[I];
         V.Values[I] = static_cast<uint8_t>(10 * I);
         V.Kinds[I] = Kinds[I];
       }
       V.DefaultKind = TEngineEnvelope::eikStep;
       V.PitchPanCenter = 200; // printed signed
       V.PitchPanSeparation = -32;
       V.LFOOffset = -3;
       T.Instruments[1]->PitchEnvelopeAsFilter = true;
     },
     [](const std::vector<TEntry>& E) {
       TParsed D(Content(E, "data/instruments/0001.xml"));
       const auto Envelopes = Children(*Children(RootOf(D), "envelopes").at(0));
       // All five envelopes are written, also those without points and those that are switched
       // off.
       ASSERT_EQ(Envelopes.size(), 5u);
       EXPECT_EQ(Envelopes[0]->Name + " " + Attributes(*Envelopes[0]), "volume active=false carry=false swing=0");
       std::vector<std::string> Parts;
       for (const TQuvaXMLTag* C : Children(*Envelopes[0])) Parts.push_back(C->Name + " " + Attributes(*C));
       // The center set to 200 appears as 200 - 256 = -56, and the step kind is written as
       // "nearest".
       EXPECT_EQ(Parts, (std::vector<std::string>{"pitch center=-56 separation=-32", "loop active=false start=0 END=0",
                                                  "sustainloop active=false start=0 END=0",
                                                  "lfo waveform=sine speed=0 depth=0 rate=0 middle=-3",
                                                  "points count=3 interpolation=nearest"}));
       std::vector<std::string> Points_;
       for (const TQuvaXMLTag* P : Children(*Children(*Envelopes[0], "points").at(0))) Points_.push_back(Attributes(*P));
       EXPECT_EQ(Points_, (std::vector<std::string>{"x=0 y=0", "x=5 y=10", "x=300 y=20"}));
       // The flag PitchEnvelopeAsFilter appears here, on the panning element, ahead of its usual
       // attributes.
       EXPECT_EQ(Envelopes[1]->Name + " " + Attributes(*Envelopes[1]),
                 "panning filtercutoffenvelope=true active=false carry=false swing=0");
       std::vector<std::string> Order;
       for (const TQuvaXMLTag* C : Envelopes) Order.push_back(C->Name);
       EXPECT_EQ(Order, (std::vector<std::string>{"volume", "panning", "pitch", "filtercutoff", "filterresonance"}));
     }},
};

class FormatOXVXMLEdgeCase : public ::testing::TestWithParam<TEdgeCase> {};

TEST_P(FormatOXVXMLEdgeCase, IsWrittenAsTheFormatSays) {
  TEngineTrack Song;
  SmallSong(Song);
  // Setup has to run on the finished small song, since the cases change its patterns, samples and
  // channel count.
  GetParam().Setup(Song);
  TQuvaStream Stream;
  ASSERT_TRUE(SaveOXVXML(Song, Stream));
  GetParam().Check(ReadEntries(Stream.GetAsString()));
}

// The case's name replaces the running number, so one case can be run alone with a filter ending
// in, for example, "/TwoPluginEffects".
INSTANTIATE_TEST_SUITE_P(Parts, FormatOXVXMLEdgeCase, ::testing::ValuesIn(EdgeCases),
                         [](const ::testing::TestParamInfo<TEdgeCase>& Info) { return Info.param.Name; });

// ---------------------------------------------------------------------------
// A small song's general.xml, byte for byte

TEST(FormatOXVXML, GeneralDocumentOfASmallSongEqualsTheGoldenFile) {
  TEngineTrack Song;
  SmallSong(Song);
  // Holds a byte above 127 and the characters that XML needs escaped. The space after \xE9 also
  // ends the hex escape, which would otherwise swallow following hex digits.
  Song.Name = "Caf\xE9 <&> \"quoted\"";
  // The escape stops at "u", which is no hex digit, so this is the byte 0x80 followed by "uro".
  Song.Author = "\x80uro";
  Song.Copyright = "";
  Song.Speed = 4;
  Song.Tempo = 140;
  Song.TempoFraction = 0x4000;
  Song.MaxBPM = 300;
  Song.StereoSeparation = 200;
  Song.LinearSlides = true;
  Song.AutomationSeparateVolume = true;
  const std::vector<TEntry> Entries = ReadEntries(Save(Song));
  const std::string Golden = TestSupport::ReadFileBytes(TestSupport::TestDataDir() + "/oxvxml/general.xml");
  // Ends the test with a clear failure when nothing was read, instead of a long difference against
  // an empty text.
  ASSERT_FALSE(Golden.empty());
  EXPECT_EQ(Content(Entries, "general.xml"), Golden);
}

// ---------------------------------------------------------------------------
// Failed saves, the file and the probe

using TestSupport::TShortStream;

TEST(FormatOXVXML, AShortWriteOfTheArchiveIsAFailedSave) {
  TEngineTrack Whole;
  SmallSong(Whole);
  // The size of a complete save of the same song, from which the budgets below are taken.
  const int32_t Size = static_cast<int32_t>(Save(Whole).size());
  // The budgets run from nothing at all to a single byte too few, so a failure in the first write
  // and one in the very last must both reach the result.
  for (int32_t Budget : {0, 29, Size / 2, Size - 1}) {
    // A new song for each budget, so that one failed save cannot affect the next.
    TEngineTrack Song;
    SmallSong(Song);
    TShortStream Stream(Budget);
    EXPECT_FALSE(SaveOXVXML(Song, Stream)) << Budget;
  }
}

TEST(FormatOXVXML, SavingToAFileReplacesItOnlyWhenTheWholeArchiveWasWritten) {
  TestSupport::TempDir Dir;
  const std::string Path = Dir.File("song.oxvxml");
  ASSERT_TRUE(TestSupport::WriteFileBytes(Path, "the previous file"));
  // A song whose archive is larger than the limit below: a sample of noise.
  TEngineTrack Song;
  SmallSong(Song);
  TEngineSample& Noise = AddSample(Song, 1);
  // Enlarges the ten-byte sample from AddSample. Its data changes after the first Prepare, which
  // is why Prepare is called again below.
  ASSERT_TRUE(Noise.SetDataSize(16384));
  Noise.Length = 16384;
  for (uint32_t I = 0, Seed = 1; I < 16384; ++I) {
    // Unsigned arithmetic wraps by definition, so every run gives the same bytes. The top byte of
    // each step is noise that deflate can hardly shrink, which keeps the archive well above the
    // 4096 bytes allowed below.
    Seed = Seed * 1664525u + 1013904223u;
    Noise.Data[I] = static_cast<uint8_t>(Seed >> 24);
  }
  Noise.Prepare(true);

  // A file size limit below the archive: writing the temporary file fails.
  EXPECT_FALSE(TestSupport::WithFileSizeLimit(4096, [&] { return SaveOXVXMLToFile(Song, Path); }));
  // The failed save must leave the old content untouched.
  EXPECT_EQ(TestSupport::ReadFileBytes(Path), "the previous file");

  // A folder in the way is never replaced.
  std::filesystem::create_directory(Dir.File("folder.oxvxml"));
  EXPECT_FALSE(SaveOXVXMLToFile(Song, Dir.File("folder.oxvxml")));
  EXPECT_TRUE(std::filesystem::is_directory(Dir.File("folder.oxvxml")));

  // Without the limit the same call succeeds and replaces the old file.
  ASSERT_TRUE(SaveOXVXMLToFile(Song, Path));
  TQuvaStream Expected;
  ASSERT_TRUE(SaveOXVXML(Song, Expected));
  // Needs two saves of one song to give the same bytes. Comparing inside EXPECT_TRUE keeps a
  // mismatch from printing both archives.
  EXPECT_TRUE(TestSupport::ReadFileBytes(Path) == Expected.GetAsString());
  // Only the file and the folder: no temporary file is left behind.
  int32_t Count = 0;
  for ([[maybe_unused]] const auto& Item : std::filesystem::directory_iterator(Dir.Path())) ++Count;
  EXPECT_EQ(Count, 2);
}

TEST(FormatOXVXML, TheProbeNeverTakesAFileAndTheLoaderLeavesTheFormAlone) {
  TEngineTrack Song;
  SmallSong(Song);
  Song.Name = "saved";
  const std::string Archive = Save(Song);
  // A real archive, just the ZIP signature, another short signature and no bytes at all: the
  // answer must be the same for each. The explicit length 4 fixes how many bytes of the signature
  // are taken.
  for (const std::string& Bytes : {Archive, std::string("PK\x03\x04", 4), std::string("OXVF"), std::string()}) {
    TEngineTrack Probe;
    SmallSong(Probe);
    // Set beforehand, so that the clearing can be seen afterwards.
    Probe.Name = "before";
    TQuvaStream Stream;
    Stream.SetAsString(Bytes);
    EXPECT_FALSE(LoadOXVXML(Probe, Stream));
    EXPECT_EQ(Probe.Name, ""); // the probe clears the song first
  }
  // The table of readers has a place for this format but no reader in it.
  EXPECT_EQ(EngineLoad::ModuleReaders().Get(EngineLoad::mrsOwnZIPXML), nullptr);
  TEngineTrack Loaded;
  TQuvaStream Stream;
  Stream.SetAsString(Archive);
  // The general loader must refuse the archive too, although the save that made it succeeded.
  EXPECT_FALSE(LoadFromStream(Loaded, Stream));
}

} // namespace

}  // namespace FormatOXVXMLTest
