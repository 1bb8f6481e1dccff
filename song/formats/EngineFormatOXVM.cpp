// The older form of the own chunked module format ("OXVM"): read only, through the shared chunk walk with handlers of its own for the chunks that differ.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "playback/EngineChannel.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatOXVF.h"
#include "song/formats/EngineFormatOXVFChunks.h"

using namespace EngineFormatOXVF;

namespace {

constexpr int32_t LastSlot = 255;
constexpr int32_t WideSampleIndices = 256; // stored sample counts from here on use u16 indices

// "INFO" flag bit of the older form (bits 0..11 are those of the current form).
constexpr uint16_t InfoInternalEffects = 1 << 15;


// Older "INST" flag bits.
enum : uint8_t { InstrumentPitchAsFilter = 1, InstrumentHasFilterType = 2, InstrumentHasPlugin = 4 };

// Older envelope record flag bits beyond those of the current record.
enum : uint8_t { EnvelopeLFO = 1 << 4, EnvelopeKind = 1 << 5 };

// Cell flag bits of the older "PATT" coding.
enum : uint8_t {
  CellNote = 1 << 0,
  CellInstrument = 1 << 1,
  CellVolume = 1 << 2,
  CellPanning = 1 << 3,
  CellFilter = 1 << 4,
  CellEffect = 1 << 5,
  CellRepeat = 1 << 6,
  CellCopy = 1 << 7,
};
constexpr uint8_t CellEmpty = CellCopy; // a copy of no rows: the empty cell
constexpr uint8_t CellFields = CellNote | CellInstrument | CellVolume | CellPanning | CellFilter | CellEffect;

// One flags byte covers at most 255 rows, and needs a second byte to do so:
// a body of n bytes can describe no more than this many cells per byte.
constexpr uint64_t MostCellsPerByte = 128;

void ReadChannelSettings(TChunkReader& Body, TEngineChannelSettings& Settings) {
  Settings.Name = Body.ReadShortString();
  Settings.Panning = Body.ReadWord();
  Settings.Volume = Body.ReadWord();
  SetChannelFlags(Settings, Body.ReadByte());
}

// ---------------------------------------------------------------------------
// Records

void OXVMReadAutomation(TChunkReader& Body, TEngineAutomationEnvelope& Envelope) {
  const uint16_t Count = std::min<uint16_t>(Body.ReadWord(), TEngineAutomationEnvelope::MaxPoints);
  Envelope.Count = Count;
  Envelope.DefaultKind = Body.ReadByte();
  Body.ReadBytes(Envelope.Rows, Count);
  Body.ReadBytes(Envelope.Values, Count);
  std::memset(Envelope.Kinds, TEngineAutomationEnvelope::aikDefault, Count);
}

void OXVMReadEnvelope(TChunkReader& Body, TEngineEnvelope& Envelope) {
  uint64_t Dropped = 0;
  const uint8_t Flags = ReadEnvelopeHead(Body, Envelope, Dropped);
  const bool LFO = Flags & EnvelopeLFO;
  Envelope.LFOWaveform = LFO ? Body.ReadByte() : 0;
  Envelope.LFOSpeed = LFO ? Body.ReadByte() : 0;
  Envelope.LFODepth = LFO ? Body.ReadByte() : 0;
  Envelope.LFOSweep = LFO ? Body.ReadByte() : 0;
  Envelope.LFOOffset = LFO ? Body.ReadSignedByte() : 0;
  Envelope.DefaultKind = (Flags & EnvelopeKind) ? Body.ReadByte() : uint8_t(TEngineEnvelope::eikLinear);
  ReadEnvelopePoints(Body, Envelope, Dropped);
  std::memset(Envelope.Kinds, TEngineEnvelope::eikDefault, sizeof Envelope.Kinds);
}

// ---------------------------------------------------------------------------
// Song-level chunks

void ReadINFO(TLoadContext& Context, TChunkReader& Body) {
  TEngineTrack& Track = Context.Track;
  const uint16_t Flags = Body.ReadWord();
  ReadSongFlags(Track, Flags);
  Context.OldEffectNumbering = !(Flags & InfoInternalEffects);
  Track.InitialSpeed = Body.ReadByte();
  Track.InitialTempo = Body.ReadByte();
  Track.StereoSeparation = static_cast<uint8_t>(Body.ReadWord());
  Track.InitialGlobalVolume = Body.ReadWord();
  Track.MixingVolume = Body.ReadWord();
  Track.RestartPosition = Body.ReadWord();
  Track.PatternCount = std::min<int32_t>(Body.ReadWord(), TEngineTrack::UsablePatterns);
  Context.StoredSampleCount = Body.ReadWord();
  Track.SampleCount = std::min<int32_t>(Context.StoredSampleCount, LastSlot + 1);
  Track.InstrumentCount = std::min<int32_t>(Body.ReadWord(), LastSlot + 1);
  const uint16_t Channels = Body.ReadWord();
  Body.ReadWord();
  const uint16_t DrumChannels = Body.ReadWord();
  Track.PatternCompression = Body.ReadByte();
  Track.EffectNotation = Body.ReadByte();
  SetInfoCountsAndDefaults(Track, Channels, DrumChannels);
}

void ReadPAED(TLoadContext& Context, TChunkReader& Body) {
  Context.Track.HighlightBeat = Body.ReadByte();
  Context.Track.HighlightMeasure = Body.ReadByte();
}

void ReadCHNS(TLoadContext& Context, TChunkReader& Body) {
  TEngineTrack& Track = Context.Track;
  const size_t Count = std::min<size_t>(size_t(std::max(Track.ChannelCount, 0)), Track.ChannelSettings.size());
  for (size_t c = 0; c < Count; ++c) ReadChannelSettings(Body, Track.ChannelSettings[c]);
}

void ReadPORD(TLoadContext& Context, TChunkReader& Body) {
  TEngineTrack& Track = Context.Track;
  const uint8_t Count = Body.ReadByte();
  for (int32_t i = 0; i <= Count; ++i) Track.Order->Put(i, Body.ReadByte());
  Track.OrderCount = Count;
  Track.OrderLength = Count;
}

// ---------------------------------------------------------------------------
// Samples and instruments

void ReadSMPL(TLoadContext& Context, TChunkReader& Body) {
  const int32_t Index = Context.StoredSampleCount >= WideSampleIndices ? Body.ReadWord() : Body.ReadByte();
  if (Index < 1 || Index > LastSlot) return;
  TEngineSample& Sample = ClearedSample(Context.Track, Index);
  Sample.Name = Body.ReadShortString();
  Sample.FileName = Body.ReadShortString();
  SetSampleFlags(Sample, Body.ReadByte());
  const uint32_t StoredSize = Body.ReadDWord();
  ReadSampleFields(Body, Sample);
  // A header whose data is not there (by its own size field or by the chunk's)
  // or has a form no sample has refuses the whole file.
  uint64_t Size = 0;
  if (!StoredDataSize(Sample, Size) || StoredSize < Size || Size > Body.Remaining()) {
    Context.Abort = true;
    return;
  }
  if (Size == 0) return;
  if (!ReadSampleData(Body, Sample, Size)) throw std::bad_alloc();
  Sample.ResamplingMethod = Body.ReadByte();
  Sample.SpeedToRelativeNote();
  Sample.Prepare(true);
}

void ReadINST(TLoadContext& Context, TChunkReader& Body) {
  const int32_t Index = Body.ReadByte();
  if (Index == 0) return;
  TEngineInstrument& Instrument = ClearedInstrument(Context.Track, Index);
  ReadInstrumentHead(Body, Instrument);
  const uint8_t Flags = Body.ReadByte();
  Instrument.PitchEnvelopeAsFilter = Flags & InstrumentPitchAsFilter;
  Instrument.FilterType = (Flags & InstrumentHasFilterType) ? Body.ReadByte() : uint8_t(TEngineInstrument::eftNone);
  Instrument.PluginOperator = (Flags & InstrumentHasPlugin) ? Body.ReadInt() : -1;
  for (TEngineEnvelope* Envelope : {&Instrument.VolumeEnvelope, &Instrument.PanningEnvelope, &Instrument.PitchEnvelope,
                                    &Instrument.FilterCutoffEnvelope, &Instrument.FilterResonanceEnvelope})
    OXVMReadEnvelope(Body, *Envelope);
  Instrument.PitchRangeSemitones = Body.ReadByte();
  Instrument.PitchRangeCents = Body.ReadByte();
}

// ---------------------------------------------------------------------------
// Patterns

// The cells of one channel: change-coded against the channel's previous
// cell, with runs that repeat it or copy earlier rows.
void ReadChannelCells(TLoadContext& Context, TChunkReader& Body, TEnginePattern& Pattern, int32_t Channel) {
  const int32_t Rows = Pattern.Rows;
  // The channel's column, allocated by its first cell that is not empty.
  TEnginePatternNote* Column = Pattern.GetColumn(Channel) ? Pattern.EditColumn(Channel) : nullptr;
  TEnginePatternNote Last;
  bool LastEmpty = true;
  const auto Put = [&](int32_t Row) {
    if (!Column) {
      if (LastEmpty) return;
      Column = Pattern.EditColumn(Channel);
    }
    Column[Row] = Last;
  };
  int32_t Row = 0;
  while (Row < Rows) {
    if (Body.Remaining() == 0) {
      // Every flag byte from here on is 0: the other rows repeat the last cell.
      for (; Row < Rows; ++Row) Put(Row);
      break;
    }
    const uint8_t Flags = Body.ReadByte();
    const int32_t CopyRows = Flags & 0x7F;
    if ((Flags & CellCopy) && CopyRows != 0) {
      const uint8_t Distance = Body.ReadByte();
      uint8_t Source = static_cast<uint8_t>(uint32_t(Row) - Distance);
      for (int32_t n = 0; n < CopyRows && Row < Rows; ++n, ++Row, ++Source) {
        Last = Column && Source < Rows ? Column[Source] : TEnginePatternNote();
        LastEmpty = Last.IsEmpty();
        Put(Row);
      }
      continue;
    }
    if (Flags == CellEmpty) {
      Last = TEnginePatternNote();
      LastEmpty = true;
      Put(Row++);
      continue;
    }
    if (Flags & CellNote) Last.Note = Body.ReadByte();
    if (Flags & CellInstrument) Last.Instrument = Body.ReadByte();
    if (Flags & CellVolume) {
      Last.VolumeCommand = Body.ReadByte();
      Last.Volume = Body.ReadByte();
    }
    if (Flags & CellPanning) Last.Panning = Body.ReadByte();
    if (Flags & CellFilter) Last.Filter = Body.ReadByte();
    if (Flags & CellEffect) {
      Last.Effect = Context.OldEffectNumbering ? Body.ReadByte() : Body.ReadWord();
      Last.Parameter = Body.ReadByte();
      // Inherited and copied cells are already translated; only fresh ones are.
      if (Context.OldEffectNumbering) Context.Track.EffectFromS3MIT(Last, true);
    }
    if (Flags & CellFields) LastEmpty = Last.IsEmpty();
    const int32_t Repeat = (Flags & CellRepeat) ? Body.ReadByte() : 1;
    for (int32_t n = 0; n < Repeat && Row < Rows; ++n) Put(Row++);
  }
}

void OXVMReadCells(TLoadContext& Context, TChunkReader& Body) {
  TEngineTrack& Track = Context.Track;
  const int32_t Index = Body.ReadByte();
  if (Index >= TEngineTrack::UsablePatterns) return;
  TEnginePattern& Pattern = *Track.Patterns[static_cast<size_t>(Index)];
  Pattern.Clear();
  Pattern.Name = Body.ReadShortString();
  int32_t Rows = Body.ReadWord();
  const int32_t Channels = Track.ChannelCount;
  // No body can code more cells than this; a larger claim is not given memory.
  if (Channels > 0) {
    const uint64_t MostRows = Body.Remaining() * MostCellsPerByte / uint64_t(Channels);
    Rows = static_cast<int32_t>(std::min<uint64_t>(uint64_t(Rows), MostRows));
  }
  Pattern.Resize(Rows, Channels);
  if (!Pattern.HasCells()) return;
  for (int32_t c = 0; c < Channels; ++c) ReadChannelCells(Context, Body, Pattern, c);
}

// ---------------------------------------------------------------------------
// Drum part

void ReadDRIN(TLoadContext& Context, TChunkReader& Body) {
  TEngineTrack& Track = Context.Track;
  const size_t Count = std::min<size_t>(size_t(std::max(Track.DrumChannelCount, 0)), Track.DrumInstruments.size());
  for (size_t c = 0; c < Count; ++c) Track.DrumInstruments[c] = Body.ReadByte();
}

void ReadOlderDRCI(TLoadContext& Context, TChunkReader& Body) {
  TEngineTrack& Track = Context.Track;
  const size_t Count = std::min<size_t>(size_t(std::max(Track.DrumChannelCount, 0)), Track.DrumChannelSettings.size());
  for (size_t c = 0; c < Count; ++c) ReadChannelSettings(Body, Track.DrumChannelSettings[c]);
}

const TChunkHandlerEntry OXVMHandlers[] = {
    {"NAME", &ReadNAME}, {"AUTH", &ReadAUTH}, {"COPY", &ReadCOPY},     {"MESS", &ReadMESS},
    {"INFO", &ReadINFO}, {"PAED", &ReadPAED}, {"MIDI", &ReadMIDI},     {"CHNS", &ReadCHNS},
    {"PORD", &ReadPORD}, {"SMPL", &ReadSMPL}, {"INST", &ReadINST},     {"PATT", &OXVMReadCells},
    {"PAAU", &ReadPAAU}, {"MODU", &ReadMODU}, {"MPDC", &ReadMPDC},     {"PLAU", &ReadPLAU},
    {"PLEF", &ReadPLEF}, {"ITHI", &ReadITHI}, {"MPEQ", &ReadMPEQ},     {"MPFX", &ReadMPFX},
    {"MPCF", &ReadMPCF}, {"DRIN", &ReadDRIN}, {"DRCI", &ReadOlderDRCI}, {"DPNA", &ReadDPNA},
    {"DPCH", &ReadDPCH}, {"DPAU", &ReadDPAU}, {"DPOR", &ReadDPOR},     {"MCAU", &ReadMCAU},
};

} // namespace

bool EngineFormatOXVM::ProbeHeader(TQuvaStream& Stream) { return ProbeMagic(Stream, "OXVM"); }

bool LoadOXVM(TEngineTrack& Track, TQuvaStream& Stream) {
  TLoadContext Context(Track);
  Context.OlderFormat = true;
  Context.OldEffectNumbering = true;
  Context.ReadAutomation = &OXVMReadAutomation;
  if (!ReadChunks(Context, Stream, "OXVM", OXVMHandlers, std::size(OXVMHandlers))) {
    // A refused sample leaves nothing of the file behind.
    if (Context.Abort) Track.Clear();
    return false;
  }
  Track.PatternCompression = std::min<uint8_t>(Track.PatternCompression, 1);
  return true;
}
