// The own ZIP+XML song format: the entries of the samples (with their WAV data), instruments and their envelopes, the routing graph, plugin automations and plugin effects.
#include <algorithm>
#include <new>

#include "foundation/EngineFunctions.h"
#include "foundation/QuvaUtils.h"
#include "foundation/QuvaXML.h"
#include "foundation/QuvaZIP.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatOXVXML.h"

namespace EngineFormatOXVXML {

namespace {

// The sample vibrato's and the envelope LFO's waveforms.
const char* const WaveformNames[] = {"sine", "square", "rampup", "rampdown", "random"};

// ResamplingMethod indexes this table directly, and its length is repeated as 13 where it is used.
// A new name goes at the position of its number, and the 13 has to grow with it.
const char* const ResamplingNames[] = {
    "default",    "nearest",     "linear",      "cubicspline", "polyphasefirfir", "fastsinc8",   "fastsinc16",
    "fastsinc32", "fastsinc64",  "fastsinc128", "fastsinc256", "fastsinc512",     "fastsinc1024",
};

// Backward wins over ping-pong, ping-pong over the loop switch itself.
const char* LoopType(bool Loop, bool PingPong, bool Backward) {
  // The first flag that is set decides, so Loop off with PingPong on gives "pingpong", and all
  // three on give "backward".
  return Backward ? "backward" : PingPong ? "pingpong" : Loop ? "forward" : "none";
}

// Start and end are written for the type "none" as well, so the positions of a loop that is
// switched off are kept.
void AddLoop(TQuvaXMLTag& Root, const char* Name, const char* Type, uint32_t Start, uint32_t End) {
  TQuvaXMLTag& Loop = AddElement(Root, Name);
  AddAttribute(Loop, "type", Type);
  AddNumber(Loop, "start", Start);
  AddNumber(Loop, "END", End); // upper case in the format
}

// A sample makes two entries with the same number: sample 10 becomes 000A.xml with the settings
// and 000A.wav with the data. Both names have to match the paths that SaveOXVXMLSamples puts into
// the index.
bool AddSampleEntries(TQuvaZIP& Archive, int32_t Index, const TEngineSample& Sample) {
  TDocument Document("sample");
  TQuvaXMLTag& Root = Document.Root();
  AddNumber(Root, "id", Index);
  AddText(Root, "name", Sample.Name);
  AddText(Root, "filename", Sample.FileName);
  AddNumber(Root, "speed", Sample.C5Speed);
  AddNumber(Root, "length", Sample.Length);
  AddBoolean(Root, "panningactive", Sample.PanningActive);
  AddNumber(Root, "panning", Sample.Panning);
  AddNumber(Root, "volume", Sample.Volume);
  AddNumber(Root, "globalvolume", Sample.GlobalVolume);
  // A method outside the table is written as its number; the same goes for the vibrato waveform
  // below.
  AddAttribute(Root, "resamplingmethod", NameOrNumber(Sample.ResamplingMethod, ResamplingNames, 13));
  AddLoop(Root, "loop", LoopType(Sample.Loop, Sample.LoopPingPong, Sample.LoopBackward), Sample.LoopStart,
          Sample.LoopEnd);
  AddLoop(Root, "sustainloop", LoopType(Sample.SustainLoop, Sample.SustainLoopPingPong, Sample.SustainLoopBackward),
          Sample.SustainLoopStart, Sample.SustainLoopEnd);
  TQuvaXMLTag& Vibrato = AddElement(Root, "vibrato");
  AddAttribute(Vibrato, "waveform", NameOrNumber(Sample.VibratoType, WaveformNames, 5));
  AddNumber(Vibrato, "speed", Sample.VibratoSpeed);
  AddNumber(Vibrato, "depth", Sample.VibratoDepth);
  AddNumber(Vibrato, "rate", Sample.VibratoRate);
  // Returns before the WAV data is built, so a failed document costs no further memory.
  if (!Document.AddTo(Archive, EntryName("data/samples/", Index, ".xml"))) return false;

  TQuvaStream Wave;
  // The WAV is built completely in memory before it is added, and && keeps a failed one out of the
  // archive.
  return Sample.SaveWAV(Wave) && Archive.AddFile(EntryName("data/samples/", Index, ".wav"), Wave, EntryLevel);
}

// Bit 7 switches the value of bits 0..6 on.
void AddFilterValue(TQuvaXMLTag& Filter, const char* Name, uint8_t Value) {
  // The value is written even when the switch is off, so it is not lost: 0xC0 gives active "true"
  // with value 64, and 0x40 gives "false" with the same 64.
  TQuvaXMLTag& Element = AddElement(Filter, Name);
  AddBoolean(Element, "active", (Value & 0x80) != 0);
  AddNumber(Element, "value", Value & 0x7F);
}

// Chosen by the constants and not by position in a table, so their values need not be consecutive.
// A type not listed here is written as its number.
std::string FilterTypeName(uint8_t Type) {
  switch (Type) {
  case TEngineInstrument::eftLowpassRetro: return "lowpassretro";
  case TEngineInstrument::eftHighpassRetro: return "highpassretro";
  case TEngineInstrument::eftBandpassRetro: return "bandpassretro";
  case TEngineInstrument::eftBiquadLowpass: return "biquadlowpass";
  case TEngineInstrument::eftBiquadHighpass: return "biquadhighpass";
  case TEngineInstrument::eftBiquadBandpass: return "biquadbandpass";
  case TEngineInstrument::eftBiquadNotch: return "biquadnotch";
  case TEngineInstrument::eftNone: return "none";
  default: return QuvaUtils::IntToStr(Type);
  }
}

// The stored numbers are turned into words through the tables below, each with its length given at
// the call. A number without a word is written as digits, so an unexpected value does not fail the
// save.
bool AddInstrumentDocument(TQuvaZIP& Archive, int32_t Index, const TEngineInstrument& Instrument) {
  static const char* const NewNoteActions[] = {"notecut", "continue", "noteoff", "notefade"};
  static const char* const DuplicateCheckTypes[] = {"none", "note", "sample", "instrument"};
  // This table has no "continue", so it is not interchangeable with NewNoteActions: 1 means
  // "noteoff" here but "continue" there.
  static const char* const DuplicateCheckActions[] = {"notecut", "noteoff", "notefade"};

  TDocument Document("instrument");
  TQuvaXMLTag& Root = Document.Root();
  AddNumber(Root, "id", Index);
  AddText(Root, "name", Instrument.Name);
  AddText(Root, "filename", Instrument.FileName);
  AddNumber(Root, "globalvolume", Instrument.GlobalVolume);
  AddNumber(Root, "fadeout", Instrument.FadeOut);
  AddBoolean(Root, "panningactive", Instrument.PanningActive);
  AddNumber(Root, "panning", Instrument.Panning);

  TQuvaXMLTag& Actions = AddElement(Root, "newnoteaction");
  AddAttribute(Actions, "newnoteaction", NameOrNumber(Instrument.NewNoteAction, NewNoteActions, 4));
  AddAttribute(Actions, "duplicatechecktype", NameOrNumber(Instrument.DuplicateCheckType, DuplicateCheckTypes, 4));
  AddAttribute(Actions, "duplicatenoteaction",
               NameOrNumber(Instrument.DuplicateCheckAction, DuplicateCheckActions, 3));

  TQuvaXMLTag& MIDI = AddElement(Root, "midi");
  AddNumber(MIDI, "channel", Instrument.MIDIChannel);
  AddNumber(MIDI, "program", Instrument.MIDIProgram);
  AddNumber(MIDI, "bank", Instrument.MIDIBank);
  AddNumber(MIDI, "drumkey", Instrument.MIDIDrumKey);
  AddNumber(MIDI, "pitchrangesemitones", Instrument.PitchRangeSemitones);
  AddNumber(MIDI, "pitchrangecents", Instrument.PitchRangeCents);

  TQuvaXMLTag& Filter = AddElement(Root, "filter");
  AddAttribute(Filter, "type", FilterTypeName(Instrument.FilterType));
  AddFilterValue(Filter, "cutoff", Instrument.FilterCutoff);
  AddFilterValue(Filter, "resonance", Instrument.FilterResonance);

  TQuvaXMLTag& Plugin = AddElement(Root, "plugin");
  // Zero is a real operator number, so only negative values count as no plugin.
  if (Instrument.PluginOperator < 0)
    AddAttribute(Plugin, "id", "none");
  else
    AddNumber(Plugin, "id", Instrument.PluginOperator);

  TQuvaXMLTag& NoteMap = AddElement(Root, "notemap");
  // Keys are numbered from 1, and the same number goes to the note name and to both lookups. Each
  // playable key gets a link, whatever it is mapped to, so the list has a fixed length.
  for (int32_t Key = 1; Key <= TEngineInstrument::PlayableKeys; ++Key) {
    TQuvaXMLTag& Link = AddElement(NoteMap, "link");
    AddAttribute(Link, "id", EngineFunctions::NoteToXMLText(static_cast<uint8_t>(Key)));
    AddAttribute(Link, "note", EngineFunctions::NoteToXMLText(Instrument.NoteMap.GetNote(Key)));
    // The sample number is written as held; whether that sample has an entry in the archive is not
    // checked here.
    AddNumber(Link, "sample", Instrument.NoteMap.GetSample(Key));
  }

  // Each envelope gets its own named element, and WriteEnvelopeXML fills it with the same layout,
  // whether the envelope is active or not.
  TQuvaXMLTag& Envelopes = AddElement(Root, "envelopes");
  EngineTrack::WriteEnvelopeXML(Instrument.VolumeEnvelope, AddElement(Envelopes, "volume"));
  TQuvaXMLTag& Panning = AddElement(Envelopes, "panning");
  AddBoolean(Panning, "filtercutoffenvelope", Instrument.PitchEnvelopeAsFilter);
  EngineTrack::WriteEnvelopeXML(Instrument.PanningEnvelope, Panning);
  EngineTrack::WriteEnvelopeXML(Instrument.PitchEnvelope, AddElement(Envelopes, "pitch"));
  EngineTrack::WriteEnvelopeXML(Instrument.FilterCutoffEnvelope, AddElement(Envelopes, "filtercutoff"));
  EngineTrack::WriteEnvelopeXML(Instrument.FilterResonanceEnvelope, AddElement(Envelopes, "filterresonance"));
  return Document.AddTo(Archive, EntryName("data/instruments/", Index, ".xml"));
}

// Without a routing graph there are no plugin numbers, so the result is -1, the same value the
// callers write for a missing automation or effect.
int32_t PluginNumberOf(const TEngineTrack& Track, const TEnginePlugin* Plugin) {
  return Track.ModularManager ? Track.ModularManager->GetPluginNumber(Plugin) : -1;
}

// An index document whose entries name "id" and "path" only.
bool AddIndex(TQuvaZIP& Archive, const char* Name, const char* Root, const char* Element, const char* Folder,
              int32_t Count) {
  // The ids run from 0 without gaps, so the callers have to write a document for every number
  // below Count, even where the object is missing. A count of 0 leaves just the root element.
  TDocument Index(Root);
  for (int32_t I = 0; I < Count; ++I) {
    TQuvaXMLTag& Entry = AddElement(Index.Root(), Element);
    AddNumber(Entry, "id", I);
    AddAttribute(Entry, "path", EntryName(Folder, I, ".xml"));
  }
  return Index.AddTo(Archive, Name);
}

} // namespace

// Samples are numbered from 1, so slot 0 is not written. The index comes first and the documents
// follow, with the same null test in both passes so that they agree.
bool SaveOXVXMLSamples(TEngineTrack& Track, TQuvaZIP& Archive) {
  // Last is inclusive, hence the limit of SlotCount - 1. With no samples it is 0, both loops do
  // nothing and a bare index is written.
  const int32_t Last = std::clamp(Track.SampleCount, 0, TEngineTrack::SlotCount - 1);
  TDocument Index("samples");
  for (int32_t I = 1; I <= Last; ++I) {
    // An unused slot leaves a gap in the ids; the following samples keep their numbers, which the
    // instruments' note maps refer to.
    if (!Track.GetSample(I)) continue;
    TQuvaXMLTag& Entry = AddElement(Index.Root(), "sample");
    AddNumber(Entry, "id", I);
    AddAttribute(Entry, "path", EntryName("data/samples/", I, ".xml"));
    AddAttribute(Entry, "sample", EntryName("data/samples/", I, ".wav"));
  }
  if (!Index.AddTo(Archive, "Index/samples.xml")) return false;
  for (int32_t I = 1; I <= Last; ++I)
    if (const TEngineSample* Sample = Track.GetSample(I); Sample && !AddSampleEntries(Archive, I, *Sample))
      return false;
  return true;
}

// Built like SaveOXVXMLSamples, with numbers from 1, gaps for unused slots and the index first,
// but with one entry per instrument instead of two.
bool SaveOXVXMLInstruments(TEngineTrack& Track, TQuvaZIP& Archive) {
  const int32_t Last = std::clamp(Track.InstrumentCount, 0, TEngineTrack::SlotCount - 1);
  TDocument Index("instruments");
  for (int32_t I = 1; I <= Last; ++I) {
    // The second loop repeats this test; if the two differed, the index would name documents that
    // are not there or miss some that are.
    if (!Track.GetInstrument(I)) continue;
    TQuvaXMLTag& Entry = AddElement(Index.Root(), "instrument");
    AddNumber(Entry, "id", I);
    AddAttribute(Entry, "path", EntryName("data/instruments/", I, ".xml"));
  }
  if (!Index.AddTo(Archive, "Index/instruments.xml")) return false;
  for (int32_t I = 1; I <= Last; ++I)
    if (const TEngineInstrument* Instrument = Track.GetInstrument(I);
        Instrument && !AddInstrumentDocument(Archive, I, *Instrument))
      return false;
  return true;
}

// A song without a routing graph still gets the document, holding just its empty root.
bool SaveOXVXMLModular(TEngineTrack& Track, TQuvaZIP& Archive) {
  TDocument Document("modular");
  // The graph adds its plugins' preset entries before the document itself.
  if (Track.ModularManager) Track.ModularManager->SaveToXML(Document.Root(), Archive);
  return Document.AddTo(Archive, "data/modular.xml");
}

// Writes the index for all automations and then one document for each, numbered from 0 by their
// place in the list.
bool SaveOXVXMLPluginAutomations(TEngineTrack& Track, TQuvaZIP& Archive) {
  TEnginePluginAutomations* Automations = Track.PluginAutomations.get();
  // A missing list counts as 0, so the index is written without entries and the loop below, which
  // uses the pointer untested, is not entered.
  const int32_t Count = Automations ? Automations->GetCount() : 0;
  if (!AddIndex(Archive, "Index/pluginautomations.xml", "pluginautomations", "pluginautomation",
                "data/pluginautomations/", Count))
    return false;
  for (int32_t A = 0; A < Count; ++A) {
    TDocument Document("pluginautomation");
    TQuvaXMLTag& Root = Document.Root();
    // An empty place in the list may give null. Its document is still written, with plugin -1 and
    // parameter 0, because the index already names it.
    TEnginePluginAutomation* Automation = Automations->Get(A);
    AddNumber(Root, "id", A);
    AddNumber(Root, "plugin", Automation ? PluginNumberOf(Track, Automation->Plugin) : -1);
    AddNumber(Root, "parameter", Automation ? Automation->Parameter : 0);
    // Every pattern that can be in an order list, also without points.
    TEngineAutomationEnvelope Empty;
    for (int32_t P = 0; P < TEngineTrack::UsablePatterns; ++P) {
      // The element is made before its points are known, so each automation document has exactly
      // UsablePatterns of these and can become large.
      TQuvaXMLTag& Element = AddElement(Root, "automation");
      AddNumber(Element, "pattern", P);
      // WriteAutomationXML takes a changeable reference and limits the point count in the song's
      // own envelope. That is also why Empty is a named variable, as a temporary could not be
      // passed.
      EngineTrack::WriteAutomationXML(Automation ? Automation->Envelopes[P] : Empty, Element);
    }
    // The document belongs to this turn of the loop, so its tree is freed before the next
    // automation is built.
    if (!Document.AddTo(Archive, EntryName("data/pluginautomations/", A, ".xml"))) return false;
  }
  return true;
}

// Follows the same scheme as the plugin automations: index first, then one document per place in
// the list, with a missing list treated as empty.
bool SaveOXVXMLPluginEffects(TEngineTrack& Track, TQuvaZIP& Archive) {
  const TEnginePluginEffects* Effects = Track.PluginEffects.get();
  const int32_t Count = Effects ? Effects->GetCount() : 0;
  if (!AddIndex(Archive, "Index/plugineffects.xml", "plugineffects", "plugineffect", "data/plugineffects/", Count))
    return false;
  for (int32_t E = 0; E < Count; ++E) {
    TDocument Document("plugineffect");
    TQuvaXMLTag& Root = Document.Root();
    // Null is allowed for here as well; each field below has its own fallback, so the numbered
    // document exists in any case.
    const TEnginePluginEffect* Effect = Effects->Get(E);
    AddNumber(Root, "id", E);
    AddNumber(Root, "plugin", Effect ? PluginNumberOf(Track, Effect->Plugin) : -1);
    AddNumber(Root, "parameter", Effect ? Effect->Parameter : 0);
    AddNumber(Root, "effect", Effect ? Effect->Code : 0);
    // The test before && turns a missing effect into "false" without reading from it.
    AddBoolean(Root, "smooth", Effect && Effect->Smooth);
    if (!Document.AddTo(Archive, EntryName("data/plugineffects/", E, ".xml"))) return false;
  }
  return true;
}

} // namespace EngineFormatOXVXML

namespace EngineTrack {

// Adds to an element the caller has already made and named, which may carry attributes of its own,
// as the panning envelope's does. The names used here must not clash with those.
void WriteEnvelopeXML(const TEngineEnvelope& Envelope, TQuvaXMLTag& Element) {
  using namespace EngineFormatOXVXML;
  // Differs from the table in WriteAutomationXML in its first word: kind 0 is "nearest" for an
  // instrument envelope but "none" for an automation.
  static const char* const KindNames[] = {"nearest", "linear", "cosine", "cubic", "hermite"};
  AddBoolean(Element, "active", Envelope.Enabled);
  AddBoolean(Element, "carry", Envelope.Carry);
  AddNumber(Element, "swing", Envelope.Swing);
  TQuvaXMLTag& Pitch = AddElement(Element, "pitch");
  // Both printed signed.
  AddNumber(Pitch, "center", static_cast<int8_t>(Envelope.PitchPanCenter));
  // Needs no cast, unlike the centre above, where a byte held as 251 has to come out as -5.
  AddNumber(Pitch, "separation", Envelope.PitchPanSeparation);
  TQuvaXMLTag& Loop = AddElement(Element, "loop");
  // Start and end follow even when the loop is off, so switching it on again finds the old
  // positions; the sustain loop is handled alike.
  AddBoolean(Loop, "active", Envelope.Loop);
  AddNumber(Loop, "start", Envelope.LoopStart);
  AddNumber(Loop, "END", Envelope.LoopEnd);
  TQuvaXMLTag& Sustain = AddElement(Element, "sustainloop");
  AddBoolean(Sustain, "active", Envelope.SustainLoop);
  AddNumber(Sustain, "start", Envelope.SustainStart);
  AddNumber(Sustain, "END", Envelope.SustainEnd);
  TQuvaXMLTag& LFO = AddElement(Element, "lfo");
  // Shares its table with the sample vibrato, so reordering the names would change both.
  AddAttribute(LFO, "waveform", NameOrNumber(Envelope.LFOWaveform, WaveformNames, 5));
  AddNumber(LFO, "speed", Envelope.LFOSpeed);
  AddNumber(LFO, "depth", Envelope.LFODepth);
  // Two names differ from the fields: "rate" holds LFOSweep and "middle" holds LFOOffset.
  AddNumber(LFO, "rate", Envelope.LFOSweep);
  AddNumber(LFO, "middle", Envelope.LFOOffset);
  // A count beyond the arrays (never made by the program) writes the points there are.
  const int32_t Count = std::min<int32_t>(Envelope.Count, TEngineEnvelope::MaxPoints);
  TQuvaXMLTag& Points = AddElement(Element, "points");
  // The limited count is written, not the envelope's own, so it matches the number of "point"
  // elements below. The envelope is const here and keeps its count, unlike in WriteAutomationXML.
  AddNumber(Points, "count", Count);
  AddAttribute(Points, "interpolation", NameOrNumber(Envelope.DefaultKind, KindNames, 5));
  for (int32_t I = 0; I < Count; ++I) {
    TQuvaXMLTag& Point = AddElement(Points, "point");
    // For an instrument envelope x is a tick, while in a pattern automation the same attribute
    // holds a row.
    AddNumber(Point, "x", Envelope.Ticks[I]);
    AddNumber(Point, "y", Envelope.Values[I]);
  }
}

} // namespace EngineTrack
