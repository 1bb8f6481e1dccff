// The program's own ZIP+XML song format (".oxvxml"): a ZIP archive of XML documents with the song's message, MIDI macros and samples as plain entries. Written only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/QuvaStream.h"
#include "playback/EngineChannel.h"

class TEngineTrack;
class TEngineEnvelope;
class TQuvaXML;
class TQuvaXMLItem;
class TQuvaXMLTag;
class TQuvaZIP;
struct TEngineAutomationEnvelope;

// Converts the song to the own type (it stays converted), empties Stream and
// writes the archive into it. False when an entry could not be made (a
// document, a WAV entry) or the archive could not be written whole; what was
// written before stays in Stream.
bool SaveOXVXML(TEngineTrack& Track, TQuvaStream& Stream);

// SaveOXVXML into memory, then FileName replaced by the archive as a whole
// (through a temporary file renamed over it). False when either step failed;
// the file is then exactly as it was.
bool SaveOXVXMLToFile(TEngineTrack& Track, const std::string& FileName);

// The load dispatcher's slot of this format (left empty there): clears the
// song, reads the first four bytes and compares them with a ZIP local header,
// and answers false whatever they are. The format is written only.
bool LoadOXVXML(TEngineTrack& Track, TQuvaStream& Stream);

namespace EngineFormatOXVXML {

// Whether Stream holds a song of this form, told by its content: a ZIP archive whose
// "general.xml" document has the song's root element, "general". Reads the archive's
// headers and that one small entry.
bool IsSongArchive(TQuvaStream& Stream);

// Every entry is deflated at this level (empty entries are stored).
inline constexpr int32_t EntryLevel = 10;

// Folder + the number as four upper-case hexadecimal digits + Extension:
// EntryName("data/channels/", 10, ".xml") is "data/channels/000A.xml".
std::string EntryName(const std::string& Folder, int32_t Number, const char* Extension);

// One XML document: the declaration and a root element of the given name.
// AddTo serialises it with an indent of 2 and adds it to the archive.
class TDocument {
public:
  explicit TDocument(const std::string& RootName);
  ~TDocument();
  TDocument(const TDocument&) = delete;
  TDocument& operator=(const TDocument&) = delete;

  TQuvaXMLTag& Root() { return *RootTag; }
  bool AddTo(TQuvaZIP& Archive, const std::string& Name);

private:
  std::unique_ptr<TQuvaXML> Document;
  TQuvaXMLTag* RootTag = nullptr;
};

// Building elements. A node or attribute that cannot be added (memory)
// throws std::bad_alloc, which SaveOXVXML turns into a failed save.
TQuvaXMLTag& AddElement(TQuvaXMLItem& Parent, const std::string& Name);
void AddAttribute(TQuvaXMLTag& Tag, const std::string& Name, const std::string& Value);
void AddNumber(TQuvaXMLTag& Tag, const std::string& Name, int64_t Value);
void AddBoolean(TQuvaXMLTag& Tag, const std::string& Name, bool Value);
// Song texts, as held, from the 8-bit code page.
void AddText(TQuvaXMLTag& Tag, const std::string& Name, const std::string& Value);

// The number's name in Names (Count of them), else the number itself.
std::string NameOrNumber(int64_t Value, const char* const* Names, int32_t Count);

// The parts of SaveOXVXML, in the order it calls them. Each adds its entries
// to Archive; false when one of them could not be made.
bool SaveOXVXMLMimeType(TEngineTrack& Track, TQuvaZIP& Archive);
bool SaveOXVXMLGeneral(TEngineTrack& Track, TQuvaZIP& Archive);
bool SaveOXVXMLMessage(TEngineTrack& Track, TQuvaZIP& Archive);
bool SaveOXVXMLMIDIConfiguration(TEngineTrack& Track, TQuvaZIP& Archive);
bool SaveOXVXMLChannels(TEngineTrack& Track, TQuvaZIP& Archive);
bool SaveOXVXMLDrumChannels(TEngineTrack& Track, TQuvaZIP& Archive);
bool SaveOXVXMLPatterns(TEngineTrack& Track, TQuvaZIP& Archive);
bool SaveOXVXMLPatternOrder(TEngineTrack& Track, TQuvaZIP& Archive);
// song/formats/EngineFormatOXVXMLSamples.cpp
bool SaveOXVXMLSamples(TEngineTrack& Track, TQuvaZIP& Archive);
bool SaveOXVXMLInstruments(TEngineTrack& Track, TQuvaZIP& Archive);
bool SaveOXVXMLModular(TEngineTrack& Track, TQuvaZIP& Archive);
bool SaveOXVXMLPluginAutomations(TEngineTrack& Track, TQuvaZIP& Archive);
bool SaveOXVXMLPluginEffects(TEngineTrack& Track, TQuvaZIP& Archive);

} // namespace EngineFormatOXVXML

namespace EngineTrack {

// Value elements: an empty child Name of Tag whose one attribute "value"
// holds Value.
void AddXMLStringValue(TQuvaXMLTag& Tag, const std::string& Name, const std::string& Value);
void AddXMLIntegerValue(TQuvaXMLTag& Tag, const std::string& Name, int64_t Value);
void AddXMLBooleanValue(TQuvaXMLTag& Tag, const std::string& Name, bool Value);

// Limits the envelope's point count to 256 (in the envelope), then adds to
// Parent a "points" element with its count and default kind and one "point"
// (row, value) per point.
void WriteAutomationXML(TEngineAutomationEnvelope& Envelope, TQuvaXMLTag& Parent);

// An instrument envelope's attributes and children, into Element.
void WriteEnvelopeXML(const TEngineEnvelope& Envelope, TQuvaXMLTag& Element);

} // namespace EngineTrack
