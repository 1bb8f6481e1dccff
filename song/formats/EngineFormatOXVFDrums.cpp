// The own chunked module format: the drum part's channels, pattern names, cells, automation and order list.
#include <algorithm>

#include "foundation/EngineFunctionsText.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatOXVFChunks.h"

namespace EngineFormatOXVF {

namespace {


// Stores a song's drum part as tagged chunks and loads it back. WriteDrumChunks runs five static
// writers over the track, each emitting a chunk per channel, per pattern or per pattern and
// channel, and one chunk for the order list; whatever holds nothing is mostly left out. Each Read
// function takes the body of one such chunk and puts its contents into Context.Track. The readers
// create no channels: DrumChannelCount and the drum arrays must be set up before they run, or
// channel data is dropped. Field order in a writer and its reader must stay the same.
constexpr int32_t StoredDrumPatterns = TEngineTrack::UsablePatterns; // 0..239 are written
constexpr int32_t LastDrumPattern = TEngineTrack::PatternObjects - 1; // 0..240 are read
constexpr int32_t DrumRows = TEngineTrack::DrumRows;
constexpr int32_t DrumCellRecord = 5; // row byte and four cell bytes

// Panning above 127 and volume above 64 count as unset, so zero is a real value for both: a cell
// of 0, 0, 255, 255 is unused, while 0, 0, 0, 255 is stored for its panning.
bool DrumCellUsed(const TEngineDrumCell& Cell) {
  return Cell.Note != 0 || Cell.Parameter != 0 || Cell.Panning <= 127 || Cell.Volume <= 64;
}

// Drum channel c exists in every drum array.
bool DrumChannelValid(const TEngineTrack& Track, int32_t Channel) {
  const auto Index = static_cast<size_t>(Channel);
  return Channel >= 0 && Channel < Track.DrumChannelCount && Index < Track.DrumChannelSettings.size() &&
         Index < Track.DrumInstruments.size() && Index < Track.DrumPatterns.size() &&
         Index < Track.DrumPatternAutomations.size();
}

// Must use the same test as the loop in WriteDPCH, since this count is written ahead of the
// records.
int32_t UsedCellCount(const TEngineDrumPattern& Cells) {
  return static_cast<int32_t>(std::count_if(Cells.begin(), Cells.end(), DrumCellUsed));
}

// Whether an envelope record read from a file holds anything a zeroed one does not.
bool EnvelopesSet(const TEnginePatternChannelAutomation& Block) {
  // Rows and values need no look: with a count of 0 there are no points for them to describe.
  for (const TEngineAutomationEnvelope& Envelope : Block.Envelopes)
    if (Envelope.Count != 0 || Envelope.DefaultKind != TEngineAutomationEnvelope().DefaultKind) return true;
  return false;
}

void WriteDRCI(TEngineTrack& Track, TChunkWriter& Writer) {
  for (int32_t c = 0; c < Track.DrumChannelCount; ++c) {
    // Stopping loses nothing: once an index is past the end of one array, the higher ones are too.
    if (!DrumChannelValid(Track, c)) break;
    const TEngineChannelSettings& Settings = Track.DrumChannelSettings[size_t(c)];
    Writer.BeginChunk("DRCI");
    Writer.WriteByte(static_cast<uint8_t>(c));
    WriteChannelRecord(Writer, Settings);
    Writer.WriteByte(static_cast<uint8_t>(Track.DrumInstruments[size_t(c)]));
    Writer.EndChunk();
  }
}

void WriteDPNA(TEngineTrack& Track, TChunkWriter& Writer) {
  for (int32_t p = 0; p < StoredDrumPatterns; ++p) {
    const std::string& Name = Track.DrumPatternNames[size_t(p)];
    // The cut and trimmed text only decides whether a chunk is written; the name itself is stored
    // unaltered.
    if (EngineFunctions::TrimRight(EngineFunctions::CutAtNull(Name)).empty()) continue;
    Writer.BeginChunk("DPNA");
    Writer.WriteByte(static_cast<uint8_t>(p));
    Writer.WriteShortString(Name);
    Writer.EndChunk();
  }
}

void WriteDPCH(TEngineTrack& Track, TChunkWriter& Writer) {
  for (int32_t p = 0; p < StoredDrumPatterns; ++p)
    for (int32_t c = 0; c < Track.DrumChannelCount; ++c) {
      const TEngineDrumPattern* Cells = Track.GetDrumPattern(c, p);
      const int32_t Used = Cells ? UsedCellCount(*Cells) : 0;
      if (Used == 0) continue;
      Writer.BeginChunk("DPCH");
      Writer.WriteByte(static_cast<uint8_t>(p));
      Writer.WriteByte(static_cast<uint8_t>(c));
      Writer.WriteWord(static_cast<uint16_t>(Used));
      for (int32_t Row = 0; Row < DrumRows; ++Row) {
        const TEngineDrumCell& Cell = (*Cells)[static_cast<size_t>(Row)];
        if (!DrumCellUsed(Cell)) continue;
        // The row travels with the cell because unused rows are skipped, so position in the chunk
        // doesn't tell it.
        const uint8_t Bytes[DrumCellRecord] = {static_cast<uint8_t>(Row), Cell.Note, Cell.Parameter, Cell.Panning,
                                               Cell.Volume};
        Writer.WriteBytes(Bytes, sizeof(Bytes));
      }
      Writer.EndChunk();
    }
}

void WriteDPAU(TEngineTrack& Track, TChunkWriter& Writer) {
  for (int32_t p = 0; p < StoredDrumPatterns; ++p)
    for (int32_t c = 0; c < Track.DrumChannelCount; ++c) {
      const TEnginePatternChannelAutomation* Block = Track.GetDrumAutomation(c, p);
      if (!Block || !Block->HasPoints()) continue;
      Writer.BeginChunk("DPAU");
      Writer.WriteByte(static_cast<uint8_t>(p));
      Writer.WriteByte(static_cast<uint8_t>(c));
      // Empty envelopes are written too, as the reader tells them apart only by their position.
      for (const TEngineAutomationEnvelope& Envelope : Block->Envelopes) WriteAutomation(Writer, Envelope);
      Writer.EndChunk();
    }
}

void WriteDPOR(TEngineTrack& Track, TChunkWriter& Writer) {
  // The count is the last index, not the number of entries: an OrderCount of 3 writes the byte 3
  // and then four entries, 0 to 3.
  const int32_t Count = std::clamp(Track.OrderCount, 0, TEnginePatternOrder::EntryCount - 1);
  Writer.BeginChunk("DPOR");
  Writer.WriteByte(static_cast<uint8_t>(Count));
  for (int32_t i = 0; i <= Count; ++i) Writer.WriteByte(static_cast<uint8_t>(Track.DrumOrder->Get(i)));
  Writer.EndChunk();
}

} // namespace

void WriteDrumChunks(TEngineTrack& Track, TChunkWriter& Writer) {
  if (Track.DrumChannelCount <= 0) return;
  WriteDRCI(Track, Writer);
  WriteDPNA(Track, Writer);
  WriteDPCH(Track, Writer);
  WriteDPAU(Track, Writer);
  WriteDPOR(Track, Writer);
}

void ReadDRCI(TLoadContext& Context, TChunkReader& Body) {
  TEngineTrack& Track = Context.Track;
  const uint8_t Index = Body.ReadByte();
  // Covers a file with more channels than the track has: the record is ignored as a whole.
  if (!DrumChannelValid(Track, Index)) return;
  ReadChannelRecord(Body, Track.DrumChannelSettings[Index]);
  Track.DrumInstruments[Index] = Body.ReadByte();
}

void ReadDPNA(TLoadContext& Context, TChunkReader& Body) {
  const uint8_t Pattern = Body.ReadByte();
  if (Pattern > LastDrumPattern) return;
  Context.Track.DrumPatternNames[Pattern] = Body.ReadShortString();
}

void ReadDPCH(TLoadContext& Context, TChunkReader& Body) {
  TEngineTrack& Track = Context.Track;
  const uint8_t Pattern = Body.ReadByte();
  const uint8_t Channel = Body.ReadByte();
  if (Pattern > LastDrumPattern || !DrumChannelValid(Track, Channel)) return;
  // The stored count is capped by the body's size: a count of 500 ahead of 50 bytes of records
  // gives 10 passes.
  const uint64_t Count = std::min<uint64_t>(Body.ReadWord(), Body.Remaining() / DrumCellRecord);
  for (uint64_t i = 0; i < Count; ++i) {
    uint8_t Bytes[DrumCellRecord];
    Body.ReadBytes(Bytes, sizeof(Bytes));
    Track.SetDrumCell(Channel, Pattern, Bytes[0], TEngineDrumCell{Bytes[1], Bytes[2], Bytes[3], Bytes[4]});
  }
}

void ReadDPAU(TLoadContext& Context, TChunkReader& Body) {
  TEngineTrack& Track = Context.Track;
  const uint8_t Pattern = Body.ReadByte();
  const uint8_t Channel = Body.ReadByte();
  if (Pattern > LastDrumPattern || !DrumChannelValid(Track, Channel)) return;
  // Read aside first: a record of zeroed envelopes needs no memory of its own.
  TEnginePatternChannelAutomation Block;
  for (TEngineAutomationEnvelope& Envelope : Block.Envelopes) {
    // A reader set in the context takes precedence over the current record form, and must consume
    // exactly one record for the next envelope to line up.
    if (Context.ReadAutomation)
      Context.ReadAutomation(Body, Envelope);
    else
      ReadAutomation(Body, Envelope);
  }
  // An existing block is overwritten even by zeroed envelopes, so a repeated chunk replaces the
  // earlier one instead of leaving its points behind.
  if (EnvelopesSet(Block) || Track.GetDrumAutomation(Channel, Pattern))
    *Track.EditDrumAutomation(Channel, Pattern) = Block;
}

void ReadDPOR(TLoadContext& Context, TChunkReader& Body) {
  // The count byte cannot say 257 entries; the entries the chunk holds can.
  Body.ReadByte();
  // Surplus bytes are ignored, and a short chunk leaves the later entries as they were.
  const uint64_t Count = std::min<uint64_t>(Body.Remaining(), TEnginePatternOrder::EntryCount);
  for (uint64_t i = 0; i < Count; ++i) Context.Track.DrumOrder->Put(static_cast<int32_t>(i), Body.ReadByte());
}

} // namespace EngineFormatOXVF
