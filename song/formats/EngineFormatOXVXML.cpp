// The own ZIP+XML song format: the archive, its documents' building blocks, and the entries of the song, its channels, patterns and order list.
#include "song/formats/EngineFormatOXVXML.h"

#include <algorithm>
#include <new>
#include <utility>

#include "foundation/EngineFunctions.h"
#include "foundation/QuvaFileSave.h"
#include "foundation/QuvaUtils.h"
#include "foundation/QuvaXML.h"
#include "foundation/QuvaZIP.h"
#include "playback/EngineChannel.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineLoad.h"

namespace EngineFormatOXVXML {

// ---------------------------------------------------------------------------
// Documents and their elements

std::string EntryName(const std::string& Folder, int32_t Number, const char* Extension) {
  // The cast keeps only the low 16 bits of Number, so 27 gives "001B" but 65536 would give "0000"
  // again. Names stay unique only for numbers from 0 to 65535. Folder is joined as it stands, so
  // it has to bring its own closing slash.
  return Folder + QuvaUtils::WordToHex(static_cast<uint16_t>(Number)) + Extension;
}

// The tree is made by parsing a minimal text, so the declaration and the root element both become
// items of Document->Root. RootName is pasted in unescaped and therefore has to be a valid XML
// element name.
TDocument::TDocument(const std::string& RootName) : Document(std::make_unique<TQuvaXML>()) {
  // A parse failure is reported as std::bad_alloc, the same exception the element helpers throw,
  // so one handler in SaveOXVXML covers them all.
  if (!Document->ParseText("<?xml version=\"1.0\"?><" + RootName + "/>")) throw std::bad_alloc();
  const int32_t Count = Document->Root.Items.GetCount();
  // The declaration comes first in the parsed text, so the last item is the root element. RootTag
  // is a borrowed pointer into the tree that Document owns; it is valid as long as this object
  // lives.
  RootTag = Count > 0 ? dynamic_cast<TQuvaXMLTag*>(Document->Root.Items.GetItem(Count - 1)) : nullptr;
  if (!RootTag) throw std::bad_alloc();
}

// Defined here and not in the header because TQuvaXML is only declared there, and the unique_ptr
// needs the complete type to delete it.
TDocument::~TDocument() = default;

// Call this once the tree is complete: the text is produced here in one go, and elements added
// afterwards do not reach the entry. The archive is not touched when serialising fails.
bool TDocument::AddTo(TQuvaZIP& Archive, const std::string& Name) {
  TQuvaStream Text;
  return Document->Write(Text, 2) && Archive.AddFile(Name, Text, EntryLevel);
}

// Parent takes ownership of the new element. The returned reference stays usable for adding
// attributes and children because moving the unique_ptr does not move the element itself; it must
// not be used after Parent is gone.
TQuvaXMLTag& AddElement(TQuvaXMLItem& Parent, const std::string& Name) {
  auto Element = std::make_unique<TQuvaXMLTag>();
  Element->Name = Name;
  // The reference has to be taken before the move below, which leaves Element null.
  TQuvaXMLTag& Added = *Element;
  if (Parent.AddChild(std::move(Element)) < 0) throw std::bad_alloc();
  return Added;
}

// Each char is widened on its own without any code page. A byte from 0x80 up would be
// sign-extended where char is signed, so texts typed into the song have to go through AddText
// instead.
void AddAttribute(TQuvaXMLTag& Tag, const std::string& Name, const std::string& Value) {
  // Our own names, numbers and keywords: plain ASCII.
  if (!Tag.AddParameter(Name, std::u16string(Value.begin(), Value.end()))) throw std::bad_alloc();
}

// The 64-bit parameter takes signed and unsigned 32-bit fields alike, so a large unsigned length
// is not printed as a negative number.
void AddNumber(TQuvaXMLTag& Tag, const std::string& Name, int64_t Value) {
  AddAttribute(Tag, Name, QuvaUtils::IntToStr(Value));
}

void AddBoolean(TQuvaXMLTag& Tag, const std::string& Name, bool Value) {
  AddAttribute(Tag, Name, Value ? "true" : "false");
}

void AddText(TQuvaXMLTag& Tag, const std::string& Name, const std::string& Value) {
  if (!Tag.AddParameter(Name, QuvaXML::CodePageToWide(Value))) throw std::bad_alloc();
}

// The range is tested before Names is indexed, and a value without a name is kept as digits
// instead of being lost. With the five automation kinds, 1 gives "linear" and 7 gives "7". Count
// must not exceed the length of the table.
std::string NameOrNumber(int64_t Value, const char* const* Names, int32_t Count) {
  return Value >= 0 && Value < Count ? std::string(Names[Value]) : QuvaUtils::IntToStr(Value);
}

namespace {

bool AddBytes(TQuvaZIP& Archive, const std::string& Name, const void* Data, size_t Size) {
  TQuvaStream Content;
  // The size is compared as size_t before it is narrowed to int32_t; the other way round a huge
  // size could wrap into a small or negative one. A short write also fails, so no truncated entry
  // is added.
  if (Size > static_cast<size_t>(TQuvaStream::MaxSize) ||
      Content.Write(Data, static_cast<int32_t>(Size)) != static_cast<int32_t>(Size))
    return false;
  return Archive.AddFile(Name, Content, EntryLevel);
}

// The channel and drum channel documents differ in their names and in the
// drum channel's instrument.
struct TChannelKind {
  const char* IndexName;  // "Index/channels.xml"
  const char* IndexRoot;  // "channels"
  // Ends with a slash, since EntryName puts nothing between folder and number.
  const char* Folder;     // "data/channels/"
  // Used twice: as the root of each channel's own document and as the name of its element in the
  // index.
  const char* Root;       // "channel"
};

constexpr TChannelKind PatternChannelKind{"Index/channels.xml", "channels", "data/channels/", "channel"};
constexpr TChannelKind DrumChannelKind{"Index/drumchannels.xml", "drumchannels", "data/drumchannels/",
                                       "drumchannel"};

// Instrument: the drum channel's instrument, or negative for a pattern channel.
bool AddChannelDocument(TQuvaZIP& Archive, const TChannelKind& Kind, int32_t Index,
                        const TEngineChannelSettings& Settings, int32_t Instrument) {
  // The id is an attribute of the root, while the settings are child elements with a "value"
  // attribute, grouped under "flags" and "settings".
  TDocument Document(Kind.Root);
  TQuvaXMLTag& Root = Document.Root();
  AddNumber(Root, "id", Index);
  EngineTrack::AddXMLStringValue(Root, "name", Settings.Name);
  TQuvaXMLTag& Flags = AddElement(Root, "flags");
  EngineTrack::AddXMLBooleanValue(Flags, "surround", Settings.Surround);
  EngineTrack::AddXMLBooleanValue(Flags, "mute", Settings.Mute);
  EngineTrack::AddXMLBooleanValue(Flags, "disable", Settings.Disabled);
  TQuvaXMLTag& Values = AddElement(Root, "settings");
  EngineTrack::AddXMLIntegerValue(Values, "panning", Settings.Panning);
  EngineTrack::AddXMLIntegerValue(Values, "volume", Settings.Volume);
  // Zero is written too; only a negative number, passed for pattern channels, leaves the element
  // out.
  if (Instrument >= 0) EngineTrack::AddXMLIntegerValue(Values, "instrument", Instrument);
  return Document.AddTo(Archive, EntryName(Kind.Folder, Index, ".xml"));
}

// Works in two passes: first the index with one path per channel, then the documents those paths
// name. The first entry that fails ends the save.
bool AddChannels(TQuvaZIP& Archive, const TChannelKind& Kind, int32_t Count,
                 const std::vector<TEngineChannelSettings>& Settings, const std::vector<uint16_t>* Instruments) {
  // The count may not run past the settings that exist: a count of 40 with 32 settings writes 32
  // channels. A negative count becomes 0, which still produces an index with count 0.
  Count = std::clamp(Count, 0, static_cast<int32_t>(Settings.size()));
  TDocument Index(Kind.IndexRoot);
  AddNumber(Index.Root(), "count", Count);
  for (int32_t I = 0; I < Count; ++I) {
    TQuvaXMLTag& Entry = AddElement(Index.Root(), Kind.Root);
    AddNumber(Entry, "id", I);
    // Must be built from the same folder and number as in AddChannelDocument, or the index would
    // point to an entry that does not exist.
    AddAttribute(Entry, "path", EntryName(Kind.Folder, I, ".xml"));
  }
  if (!Index.AddTo(Archive, Kind.IndexName)) return false;
  for (int32_t I = 0; I < Count; ++I) {
    // Three cases: without a list the result is -1 and no instrument is written; a list shorter
    // than the channel count gives 0 for the channels beyond it; otherwise the channel's own entry
    // is used.
    const int32_t Instrument =
        !Instruments ? -1 : size_t(I) < Instruments->size() ? (*Instruments)[size_t(I)] : 0;
    if (!AddChannelDocument(Archive, Kind, I, Settings[size_t(I)], Instrument)) return false;
  }
  return true;
}

// The attributes of a cell that differ from the empty cell.
void AddCell(TQuvaXMLTag& Channel, int32_t Row, const TEnginePatternNote& Cell) {
  // The row number is always written, because empty rows are skipped by the caller and the
  // position cannot be counted from the elements. An attribute left out stands for the empty
  // cell's value.
  TQuvaXMLTag& Element = AddElement(Channel, "row");
  AddNumber(Element, "id", Row);
  if (Cell.Note != TEnginePatternNote::NoteNone)
    AddAttribute(Element, "note", EngineFunctions::NoteToXMLText(Cell.Note));
  if (Cell.Instrument != 0) AddNumber(Element, "inst", Cell.Instrument);
  // The upper bound protects the name table. A command beyond it loses its attribute, but the
  // volume below is still written, since each field is tested on its own.
  if (Cell.VolumeCommand != 0 && Cell.VolumeCommand < EngineConstants::VolumeEffectCount)
    AddAttribute(Element, "volcmd", EngineConstants::VolumeEffectNames[Cell.VolumeCommand]);
  if (Cell.Volume != 0) AddNumber(Element, "vol", Cell.Volume);
  // Panning and filter have their own "none" values instead of 0, so a real 0 is written for both.
  if (Cell.Panning != TEnginePatternNote::NoPanning) AddNumber(Element, "pan", Cell.Panning);
  if (Cell.Filter != TEnginePatternNote::NoFilter) AddNumber(Element, "filter", Cell.Filter);
  if (Cell.Effect != 0 && Cell.Effect < EngineConstants::EffectCount)
    AddAttribute(Element, "effect", EngineConstants::EffectNames[Cell.Effect]);
  if (Cell.Parameter != 0) AddNumber(Element, "effectparam", Cell.Parameter);
}

// K indexes this table and Block.Envelopes together, so the names have to stay in the order of the
// envelopes, with one for each up to pcaCount.
const char* const ChannelEnvelopeNames[TEnginePatternChannelAutomation::pcaCount] = {
    "volume", "panning", "pitch", "filtercutoff", "filterresonance"};

// The "automations" element is built detached and joined to Root only if something was put into
// it, so a pattern without points gets no such element. Until then the unique_ptr frees it if a
// helper throws.
void AddPatternAutomation(TQuvaXMLTag& Root, TEnginePattern& Pattern) {
  auto Automations = std::make_unique<TQuvaXMLTag>();
  Automations->Name = "automations";
  if (Pattern.MasterVolumeAutomation.HasPoints())
    EngineTrack::WriteAutomationXML(Pattern.MasterVolumeAutomation, AddElement(*Automations, "mastervolume"));
  for (int32_t C = 0; C < Pattern.Channels; ++C) {
    // Only a block that exists can hold points; reaching it for writing makes none.
    if (!Pattern.ChannelAutomations.Find(size_t(C)) || !Pattern.ChannelAutomations.Find(size_t(C))->HasPoints())
      continue;
    TEnginePatternChannelAutomation& Block = Pattern.ChannelAutomations[size_t(C)];
    TQuvaXMLTag& Channel = AddElement(*Automations, "channel");
    AddNumber(Channel, "id", C);
    // A channel block gets here when at least one of its envelopes has points; the others are left
    // out one by one.
    for (int32_t K = 0; K < TEnginePatternChannelAutomation::pcaCount; ++K)
      if (Block.Envelopes[K].HasPoints())
        EngineTrack::WriteAutomationXML(Block.Envelopes[K], AddElement(Channel, ChannelEnvelopeNames[K]));
  }
  // The count is read before the move, and && keeps that order. An empty element is simply dropped
  // at the end of the function.
  if (Automations->Items.GetCount() > 0 && Root.AddChild(std::move(Automations)) < 0) throw std::bad_alloc();
}

// Writes a sparse picture of the pattern: a single note in row 16 of channel 2 becomes one
// "channel" with id 2 holding one "row" with id 16. "rows" and "channels" carry the full size that
// the elements alone would not show.
bool AddPatternDocument(TQuvaZIP& Archive, int32_t Number, TEnginePattern& Pattern) {
  TDocument Document("pattern");
  TQuvaXMLTag& Root = Document.Root();
  AddNumber(Root, "id", Number);
  AddText(Root, "name", Pattern.Name);
  AddNumber(Root, "rows", Pattern.Rows);
  AddNumber(Root, "channels", Pattern.Channels);
  for (int32_t C = 0; C < Pattern.Channels; ++C) {
    // A channel without a column holds only empty cells.
    const TEnginePatternNote* Column = Pattern.GetColumn(C);
    if (!Column) continue;
    const auto Used = [](const TEnginePatternNote& Cell) { return !Cell.IsEmpty(); };
    // The whole column is scanned before the element is made, so that a channel of empty cells
    // leaves no bare "channel" behind.
    if (std::none_of(Column, Column + Pattern.Rows, Used)) continue;
    TQuvaXMLTag& Channel = AddElement(Root, "channel");
    AddNumber(Channel, "id", C);
    for (int32_t Row = 0; Row < Pattern.Rows; ++Row)
      if (Used(Column[Row])) AddCell(Channel, Row, Column[Row]);
  }
  AddPatternAutomation(Root, Pattern);
  return Document.AddTo(Archive, EntryName("data/patterns/", Number, ".xml"));
}

} // namespace

// ---------------------------------------------------------------------------
// The parts of the archive

bool SaveOXVXMLMimeType(TEngineTrack&, TQuvaZIP& Archive) {
  const std::string MimeType = EngineLoad::OwnZIPXMLMimeType;
  return AddBytes(Archive, "mimetype", MimeType.data(), MimeType.size());
}

// IsSongArchive recognises a song by this entry's name "general.xml" and its root "general";
// changing either means changing both functions.
bool SaveOXVXMLGeneral(TEngineTrack& Track, TQuvaZIP& Archive) {
  using namespace EngineTrack;
  TDocument Document("general");
  TQuvaXMLTag& Root = Document.Root();
  AddXMLStringValue(Root, "name", Track.Name);
  AddXMLStringValue(Root, "author", Track.Author);
  AddXMLStringValue(Root, "copyright", Track.Copyright);
  // Element and field names cross here: "tempo" holds Speed, while the field Tempo goes into "bpm"
  // below.
  AddXMLIntegerValue(AddElement(Root, "tempo"), "speed", Track.Speed);
  TQuvaXMLTag& BPM = AddElement(Root, "bpm");
  AddXMLIntegerValue(BPM, "value", Track.Tempo);
  // The fraction is stored as a separate integer beside the whole value, not joined into a decimal
  // number; the two limits below follow the same layout.
  AddXMLIntegerValue(BPM, "fractionalvalue", Track.TempoFraction);
  TQuvaXMLTag& MinBPM = AddElement(Root, "minimalbpm");
  AddXMLIntegerValue(MinBPM, "value", Track.MinBPM);
  AddXMLIntegerValue(MinBPM, "fractionalvalue", Track.MinBPMFraction);
  TQuvaXMLTag& MaxBPM = AddElement(Root, "maximalbpm");
  AddXMLIntegerValue(MaxBPM, "value", Track.MaxBPM);
  AddXMLIntegerValue(MaxBPM, "fractionalvalue", Track.MaxBPMFraction);
  TQuvaXMLTag& Settings = AddElement(Root, "settings");
  AddXMLIntegerValue(Settings, "stereoseparation", Track.StereoSeparation);
  AddXMLIntegerValue(Settings, "globalvolume", Track.InitialGlobalVolume);
  AddXMLIntegerValue(Settings, "mixingvolume", Track.MixingVolume);
  TQuvaXMLTag& Flags = AddElement(Root, "flags");
  AddXMLBooleanValue(Flags, "stereo", Track.Stereo);
  AddXMLBooleanValue(Flags, "nullvolumeoptimization", Track.NullVolumeOptimization);
  AddXMLBooleanValue(Flags, "instrumentmode", Track.InstrumentMode);
  AddXMLBooleanValue(Flags, "linearslides", Track.LinearSlides);
  AddXMLBooleanValue(Flags, "oldeffects", Track.OldEffects);
  AddXMLBooleanValue(Flags, "compatiblemode", Track.CompatibleGxx);
  AddXMLBooleanValue(Flags, "embeddedmidiconfiguration", Track.EmbeddedMIDIConfiguration);
  AddXMLBooleanValue(Flags, "extendedfilterrange", Track.ExtendedFilterRange);
  // The name is spelt so in the format.
  AddXMLBooleanValue(Flags, "automationseperatyvolume", Track.AutomationSeparateVolume);
  AddXMLBooleanValue(Flags, "fastvolumeslides", Track.FastVolumeSlides);
  AddXMLBooleanValue(Flags, "originalimpulsetrackerfilter", Track.OriginalITFilter);
  return Document.AddTo(Archive, "general.xml");
}

// The bytes go out as held, without the code page conversion that names in the XML documents get.
// An empty message is not skipped.
bool SaveOXVXMLMessage(TEngineTrack& Track, TQuvaZIP& Archive) {
  return AddBytes(Archive, "data/message.txt", Track.Message.data(), Track.Message.size());
}

bool SaveOXVXMLMIDIConfiguration(TEngineTrack& Track, TQuvaZIP& Archive) {
  // Always, whether the song embeds its macros or not.
  return AddBytes(Archive, "data/midi.cfg", Track.MIDIConfiguration.Data(), TEngineMIDIConfiguration::ByteSize);
}

// The null list tells AddChannels to write no instrument elements.
bool SaveOXVXMLChannels(TEngineTrack& Track, TQuvaZIP& Archive) {
  return AddChannels(Archive, PatternChannelKind, Track.ChannelCount, Track.ChannelSettings, nullptr);
}

bool SaveOXVXMLDrumChannels(TEngineTrack& Track, TQuvaZIP& Archive) {
  return AddChannels(Archive, DrumChannelKind, Track.DrumChannelCount, Track.DrumChannelSettings,
                     &Track.DrumInstruments);
}

bool SaveOXVXMLPatterns(TEngineTrack& Track, TQuvaZIP& Archive) {
  const int32_t Count = std::clamp(Track.PatternCount, 0, TEngineTrack::PatternObjects);
  // Both passes ask this same question, so the index and the documents cover the same patterns.
  // The null test has to come first, as the others use the pattern.
  const auto Stored = [&](int32_t P) {
    const TEnginePattern* Pattern = Track.GetPattern(P);
    return Pattern && Pattern->Rows > 0 && Pattern->HasCells() && !Pattern->IsEmpty();
  };
  TDocument Index("patterns");
  for (int32_t P = 0; P < Count; ++P) {
    if (!Stored(P)) continue;
    TQuvaXMLTag& Entry = AddElement(Index.Root(), "pattern");
    // Skipped patterns leave gaps and nothing is renumbered, since the order list refers to these
    // numbers: if pattern 1 is empty, ids 0 and 2 are written with the files 0000.xml and
    // 0002.xml.
    AddNumber(Entry, "id", P);
    AddAttribute(Entry, "path", EntryName("data/patterns/", P, ".xml"));
  }
  if (!Index.AddTo(Archive, "Index/patterns.xml")) return false;
  for (int32_t P = 0; P < Count; ++P)
    if (Stored(P) && !AddPatternDocument(Archive, P, *Track.GetPattern(P))) return false;
  return true;
}

// Each position becomes one element, with "id" as the position and "pattern" as what is played
// there.
bool SaveOXVXMLPatternOrder(TEngineTrack& Track, TQuvaZIP& Archive) {
  TDocument Document("patternorder");
  AddNumber(Document.Root(), "restartposition", Track.RestartPosition);
  // The position after the last one is written too (mostly the end marker).
  const int32_t Last = std::clamp(Track.OrderCount, 0, TEnginePatternOrder::EntryCount - 1);
  // Last is inclusive and at most the final valid index. An order count of 4 writes the five
  // positions 0 to 4, and a count of 0 still writes position 0.
  for (int32_t Position = 0; Position <= Last; ++Position) {
    const uint16_t Entry = Track.Order->Get(Position);
    TQuvaXMLTag& Element = AddElement(Document.Root(), "pattern");
    AddNumber(Element, "id", Position);
    // Only exactly 254 and 255 become words. Entries are 16 bits wide, so larger ones such as 256
    // are again printed as plain numbers.
    AddAttribute(Element, "pattern", Entry == 254 ? "skip" : Entry == 255 ? "END" : QuvaUtils::IntToStr(Entry));
  }
  return Document.AddTo(Archive, "data/patternorder.xml");
}

} // namespace EngineFormatOXVXML

// ---------------------------------------------------------------------------
// Value elements and automation envelopes

namespace EngineTrack {

using EngineFormatOXVXML::AddElement;

// Goes through AddText, so names with bytes beyond ASCII are converted from the code page.
void AddXMLStringValue(TQuvaXMLTag& Tag, const std::string& Name, const std::string& Value) {
  EngineFormatOXVXML::AddText(AddElement(Tag, Name), "value", Value);
}

void AddXMLIntegerValue(TQuvaXMLTag& Tag, const std::string& Name, int64_t Value) {
  EngineFormatOXVXML::AddNumber(AddElement(Tag, Name), "value", Value);
}

void AddXMLBooleanValue(TQuvaXMLTag& Tag, const std::string& Name, bool Value) {
  EngineFormatOXVXML::AddBoolean(AddElement(Tag, Name), "value", Value);
}

void WriteAutomationXML(TEngineAutomationEnvelope& Envelope, TQuvaXMLTag& Parent) {
  static const char* const KindNames[] = {"none", "linear", "cosine", "cubic", "hermite"};
  // This changes the song's own envelope, which is why the parameter is not const: a count of 300
  // is 256 afterwards. It has to precede the loop, which reads Rows and Values up to Count.
  Envelope.Count = std::min<uint16_t>(Envelope.Count, TEngineAutomationEnvelope::MaxPoints);
  TQuvaXMLTag& Points = AddElement(Parent, "points");
  EngineFormatOXVXML::AddNumber(Points, "count", Envelope.Count);
  EngineFormatOXVXML::AddAttribute(Points, "interpolation",
                                   EngineFormatOXVXML::NameOrNumber(Envelope.DefaultKind, KindNames, 5));
  for (int32_t I = 0; I < Envelope.Count; ++I) {
    TQuvaXMLTag& Point = AddElement(Points, "point");
    EngineFormatOXVXML::AddNumber(Point, "x", Envelope.Rows[I]);
    EngineFormatOXVXML::AddNumber(Point, "y", Envelope.Values[I]);
  }
}

} // namespace EngineTrack

// ---------------------------------------------------------------------------
// The whole archive

bool SaveOXVXML(TEngineTrack& Track, TQuvaStream& Stream) {
  using namespace EngineFormatOXVXML;
  // The element helpers throw std::bad_alloc from deep inside the parts; catching it here turns it
  // into the same false that a failed entry gives.
  try {
    // These three steps work on the song itself and come before the parts, which read its counts
    // and tables. They are not undone when the save fails later.
    Track.ShrinkUnusedPatterns();
    Track.ConvertToFormat(ettOXV);
    Track.UpdateUsageCounts();

    // The parts fill only the archive object, and Stream is next written by SaveToStream. A part
    // that fails therefore leaves Stream empty.
    Stream.Clear();
    TQuvaZIP Archive;
    using TPart = bool (*)(TEngineTrack&, TQuvaZIP&);
    // The order of this table is the order in which entries are added, so the mimetype comes
    // first. The loop stops at the first part that fails.
    static constexpr TPart Parts[] = {
        &SaveOXVXMLMimeType,  &SaveOXVXMLGeneral,   &SaveOXVXMLMessage,           &SaveOXVXMLMIDIConfiguration,
        &SaveOXVXMLChannels,  &SaveOXVXMLDrumChannels, &SaveOXVXMLPatterns,       &SaveOXVXMLPatternOrder,
        &SaveOXVXMLSamples,   &SaveOXVXMLInstruments, &SaveOXVXMLModular,         &SaveOXVXMLPluginAutomations,
        &SaveOXVXMLPluginEffects,
    };
    for (const TPart Part : Parts)
      if (!Part(Track, Archive)) return false;
    if (!Archive.SaveToStream(Stream)) return false;
    // Leaves the position behind the last byte; a caller who wants to read the archive back has to
    // seek to the start first.
    Stream.Seek(Stream.GetSize());
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool SaveOXVXMLToFile(TEngineTrack& Track, const std::string& FileName) {
  TQuvaStream Archive;
  if (!SaveOXVXML(Track, Archive)) return false;
  // Takes the whole buffer by address and size, so the stream's position at the end does not
  // matter.
  return QuvaFileSave::ReplaceFile(FileName, Archive.GetData(), static_cast<size_t>(Archive.GetSize()));
}

namespace EngineFormatOXVXML {

// Every failure, from a stream that is no archive to a lack of memory, gives the same answer
// false, so false does not prove that the content is something else.
bool IsSongArchive(TQuvaStream& Stream) {
  // The song settings document is a few kilobytes: a larger entry of that name is no
  // document of ours.
  constexpr int64_t DocumentLimit = 1 << 20;
  try {
    TQuvaZIP Archive;
    if (!Archive.LoadFromStream(Stream, "general.xml", false)) return false;
    void* Found = nullptr;
    // Found points to an entry description belonging to Archive, so Archive has to live until the
    // extraction below is done.
    if (!Archive.NameIndex.Find("general.xml", Found)) return false;
    TQuvaStream Content;
    TQuvaZIPExtractor Extractor(Stream);
    // The limit is 1 << 20, or 1048576 bytes, and is handed to the extractor so that a huge entry
    // is refused instead of unpacked into memory.
    if (Extractor.Extract(Content, static_cast<const TQuvaZIPFile*>(Found)->HeaderOffset, DocumentLimit) !=
        QuvaZIP::ZIPOk)
      return false;
    TQuvaXML Document;
    if (!Document.Parse(Content)) return false;
    // The first element after the declaration is the root.
    for (int32_t I = 0; I < Document.Root.Items.GetCount(); ++I) {
      // Items that are not tags, such as text, give null here. Process tags are excluded
      // separately, because the declaration can pass the first cast as well. The first remaining
      // tag decides, whatever follows it.
      const auto* Tag = dynamic_cast<const TQuvaXMLTag*>(Document.Root.Items.GetItem(I));
      if (Tag && !dynamic_cast<const TQuvaXMLProcessTag*>(Tag)) return Tag->Name == "general";
    }
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

} // namespace EngineFormatOXVXML

bool LoadOXVXML(TEngineTrack& Track, TQuvaStream& Stream) {
  // The song is emptied although the load then fails, so the caller must not pass one that is
  // still needed.
  Track.Clear();
  // Whether the stream starts with a ZIP local header or not, the answer is
  // "not this format": this form is written only.
  Stream.Seek(0);
  uint8_t Signature[4] = {};
  Stream.Read(Signature, 4);
  return false;
}
