// The own chunked module format: the sample chunks ("SAIN", "SADA", "SAJP") and the instrument chunk ("INST") with its envelope record.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "song/EngineTrack.h"
#include "song/formats/EngineFormatOXVFChunks.h"

namespace EngineFormatOXVF {

namespace {

// Slots a chunk can name: the writers never store more, the readers never take more.
constexpr int32_t FirstSlot = 1;
// Also the largest index the single byte at the start of an "INST" chunk can hold, so raising it
// would mean widening that field.
constexpr int32_t LastSlot = 255;

// Stands in for a stored rate of 0 in ReadSampleFields, so a loaded sample does not keep a zero
// rate.
constexpr uint16_t DefaultC5Speed = 8363;

// "SAIN" flag bits.
enum : uint8_t {
  // These eight flags fill the byte. The values are part of the file format and the older format
  // reads them too, so they must not be renumbered.
  SampleLoop = 1 << 0,
  SampleSustainLoop = 1 << 1,
  SampleLoopPingPong = 1 << 2,
  SampleSustainPingPong = 1 << 3,
  SamplePanning = 1 << 4,
  SampleFloat = 1 << 5,
  SampleLoopBackward = 1 << 6,
  SampleSustainBackward = 1 << 7,
};

// Envelope record flag bits.
enum : uint8_t {
  EnvelopeEnabled = 1 << 0,
  EnvelopeLoop = 1 << 1,
  EnvelopeSustainLoop = 1 << 2,
  EnvelopeCarry = 1 << 3,
  // Set only when at least one point has a kind of its own; it tells the reader that one kind byte
  // per point follows the values. The older format gives this same bit another meaning.
  EnvelopeKinds = 1 << 4,
};

constexpr uint8_t InstrumentPitchAsFilter = 1;

// Guards indices read from a file before they are used on the slot arrays: 0 and 256 to 65535 are
// refused.
bool IsSlot(int32_t Index) { return Index >= FirstSlot && Index <= LastSlot; }

// The result is an inclusive loop end. A count of 300 gives 255, and a count of 0 or less gives 0,
// so loops starting at FirstSlot do not run.
int32_t LastWrittenSlot(int32_t Count) { return std::clamp(Count, 0, LastSlot); }

// The fields carry no tags, so their order and widths must match ReadSAIN together with
// ReadSampleFields. A change on one side needs the same change on the other.
void WriteSAIN(TChunkWriter& Writer, const TEngineSample& Sample, int32_t Index) {
  Writer.BeginChunk("SAIN");
  Writer.WriteWord(static_cast<uint16_t>(Index));
  Writer.WriteShortString(Sample.Name);
  Writer.WriteShortString(Sample.FileName);
  Writer.WriteByte(SampleFlags(Sample));
  for (uint32_t Value : {Sample.Length, Sample.LoopStart, Sample.LoopEnd, Sample.SustainLoopStart,
                         Sample.SustainLoopEnd, Sample.C5Speed})
    Writer.WriteDWord(Value);
  Writer.WriteWord(Sample.Panning);
  Writer.WriteWord(Sample.Volume);
  Writer.WriteWord(Sample.GlobalVolume);
  Writer.WriteByte(Sample.VibratoType);
  Writer.WriteByte(Sample.VibratoSpeed);
  Writer.WriteByte(Sample.VibratoDepth);
  Writer.WriteByte(Sample.VibratoRate);
  Writer.WriteByte(Sample.Channels);
  Writer.WriteByte(Sample.Bits);
  Writer.WriteByte(Sample.ResamplingMethod);
  Writer.EndChunk();
}

// The chunk holds no size of its own for the data: ReadSADA works it out from the length, channels
// and bits that "SAIN" stored. A sample without data still gets a chunk, holding just its index.
void WriteSADA(TChunkWriter& Writer, const TEngineSample& Sample, int32_t Index) {
  Writer.BeginChunk("SADA");
  Writer.WriteWord(static_cast<uint16_t>(Index));
  // The raw data is kept signed and little-endian, which is how it is stored.
  if (Sample.Data) Writer.WriteBytes(Sample.Data.get(), Sample.DataSize);
  Writer.EndChunk();
}

void WriteSAJP(TChunkWriter& Writer, const TEngineSample& Sample, int32_t Index) {
  Writer.BeginChunk("SAJP");
  Writer.WriteWord(static_cast<uint16_t>(Index));
  // The count goes ahead of the points; ReadSAJP checks it against the bytes that are really in
  // the chunk.
  Writer.WriteDWord(static_cast<uint32_t>(Sample.JumpPoints.size()));
  for (int32_t Point : Sample.JumpPoints) Writer.WriteDWord(static_cast<uint32_t>(Point));
  Writer.EndChunk();
}

void WriteINST(TChunkWriter& Writer, const TEngineInstrument& Instrument, int32_t Index) {
  Writer.BeginChunk("INST");
  // One byte here, where the sample chunks use a word for their index.
  Writer.WriteByte(static_cast<uint8_t>(Index));
  Writer.WriteShortString(Instrument.Name);
  Writer.WriteShortString(Instrument.FileName);
  Writer.WriteByte(Instrument.NewNoteAction);
  Writer.WriteByte(Instrument.DuplicateCheckType);
  Writer.WriteByte(Instrument.DuplicateCheckAction);
  Writer.WriteWord(Instrument.GlobalVolume);
  // Only the low 16 bits are stored, so a fade-out of 65536 would come back as 0.
  Writer.WriteWord(static_cast<uint16_t>(static_cast<uint32_t>(Instrument.FadeOut)));
  Writer.WriteBool(Instrument.PanningActive);
  Writer.WriteWord(Instrument.Panning);
  Writer.WriteByte(Instrument.FilterCutoff);
  Writer.WriteByte(Instrument.FilterResonance);
  Writer.WriteByte(Instrument.MIDIChannel);
  Writer.WriteByte(Instrument.MIDIProgram);
  Writer.WriteWord(Instrument.MIDIBank);
  Writer.WriteByte(Instrument.MIDIDrumKey);
  // Each key takes two bytes, note then sample. Keys count from 1 through these getters, while
  // ReadInstrumentHead fills the arrays from 0. The sample number is cut to one byte, which is
  // enough for slots up to 255.
  for (int32_t Key = 1; Key <= TEngineInstrument::PlayableKeys; ++Key) {
    Writer.WriteByte(Instrument.NoteMap.GetNote(Key));
    Writer.WriteByte(static_cast<uint8_t>(Instrument.NoteMap.GetSample(Key)));
  }
  Writer.WriteByte(Instrument.PitchEnvelopeAsFilter ? InstrumentPitchAsFilter : 0);
  Writer.WriteByte(Instrument.FilterType);
  // The signed value keeps its bit pattern: -1 is stored as FFFFFFFF hex and ReadInt turns it back
  // into -1.
  Writer.WriteDWord(static_cast<uint32_t>(Instrument.PluginOperator));
  // The records do not say which envelope they belong to. Only their position tells, so this list
  // must keep the order of the one in ReadINST.
  for (const TEngineEnvelope* Envelope : {&Instrument.VolumeEnvelope, &Instrument.PanningEnvelope,
                                          &Instrument.PitchEnvelope, &Instrument.FilterCutoffEnvelope,
                                          &Instrument.FilterResonanceEnvelope})
    WriteEnvelope(Writer, *Envelope);
  Writer.WriteByte(Instrument.PitchRangeSemitones);
  Writer.WriteByte(Instrument.PitchRangeCents);
  Writer.WriteByte(Instrument.FilterCutoffGlide);
  Writer.WriteByte(Instrument.FilterResonanceGlide);
  Writer.WriteByte(Instrument.SpareSetting);
  Writer.EndChunk();
}

// The sample a "SADA" or "SAJP" chunk names; nil for a slot "SAIN" did not fill.
TEngineSample* NamedSample(TLoadContext& Context, TChunkReader& Body) {
  // Reading the index also moves the body on to the chunk's own contents, where both callers
  // continue.
  const int32_t Index = Body.ReadWord();
  return IsSlot(Index) ? Context.Track.GetSample(Index) : nullptr;
}

// The sample keeps its settings but no frames, as when its data never came.
void LeaveWithoutData(TEngineSample& Sample) {
  // The length is zeroed first so that Prepare works on a sample that claims no frames.
  Sample.Length = 0;
  Sample.Prepare(true);
}

} // namespace

// ---------------------------------------------------------------------------
// Shared pieces

TEngineSample& ClearedSample(TEngineTrack& Track, int32_t Index) {
  // The index is not checked here, so callers must have refused anything outside the slots. The
  // track owns the sample; the returned reference is only borrowed.
  std::unique_ptr<TEngineSample>& Slot = Track.Samples[static_cast<size_t>(Index)];
  if (!Slot) Slot = std::make_unique<TEngineSample>(static_cast<uint32_t>(Index));
  // An object already in the slot is reused but cleared, so a second chunk for the same slot
  // replaces the first instead of mixing with it.
  Slot->Clear();
  return *Slot;
}

// Works as ClearedSample does, with the same duty on the caller to check the index.
TEngineInstrument& ClearedInstrument(TEngineTrack& Track, int32_t Index) {
  std::unique_ptr<TEngineInstrument>& Slot = Track.Instruments[static_cast<size_t>(Index)];
  if (!Slot) Slot = std::make_unique<TEngineInstrument>(static_cast<uint32_t>(Index));
  Slot->Clear();
  return *Slot;
}

// Inverse of SetSampleFlags; a flag added to one must be added to the other.
uint8_t SampleFlags(const TEngineSample& Sample) {
  return uint8_t((Sample.Loop ? SampleLoop : 0) | (Sample.SustainLoop ? SampleSustainLoop : 0) |
                 (Sample.LoopPingPong ? SampleLoopPingPong : 0) |
                 (Sample.SustainLoopPingPong ? SampleSustainPingPong : 0) |
                 (Sample.PanningActive ? SamplePanning : 0) | (Sample.Float ? SampleFloat : 0) |
                 (Sample.LoopBackward ? SampleLoopBackward : 0) |
                 (Sample.SustainLoopBackward ? SampleSustainBackward : 0));
}

// Assigns every one of the eight settings, also those whose bit is clear, so nothing from before
// the call survives.
void SetSampleFlags(TEngineSample& Sample, uint8_t Flags) {
  Sample.Loop = Flags & SampleLoop;
  Sample.SustainLoop = Flags & SampleSustainLoop;
  Sample.LoopPingPong = Flags & SampleLoopPingPong;
  Sample.SustainLoopPingPong = Flags & SampleSustainPingPong;
  Sample.PanningActive = Flags & SamplePanning;
  Sample.Float = Flags & SampleFloat;
  Sample.LoopBackward = Flags & SampleLoopBackward;
  Sample.SustainLoopBackward = Flags & SampleSustainBackward;
}

// Gives the byte size that the header fields imply. False means frames in a form that is not
// supported; a sample of length 0 succeeds with size 0 whatever its form. For example, 1000 frames
// in stereo at 16 bits give 1000 * 2 * 2 = 4000 bytes.
bool StoredDataSize(const TEngineSample& Sample, uint64_t& Size) {
  Size = 0;
  if (Sample.Length == 0) return true;
  const bool Supported = (Sample.Channels == 1 || Sample.Channels == 2) &&
                         (Sample.Bits == 8 || Sample.Bits == 16 || Sample.Bits == 24 || Sample.Bits == 32);
  if (!Supported) return false;
  // Widened before multiplying: a 32-bit length times up to 8 bytes per frame does not fit in 32
  // bits.
  Size = uint64_t(Sample.Length) * Sample.Channels * (Sample.Bits / 8);
  return true;
}

bool ReadSampleData(TChunkReader& Body, TEngineSample& Sample, uint64_t Size) {
  // Checked before any memory is requested. The second limit is there because SetDataSize takes a
  // 32-bit size. On false the sample and the body are left as they were.
  if (Size > Body.Remaining() || Size > UINT32_MAX) return false;
  if (!Sample.SetDataSize(static_cast<uint32_t>(Size))) throw std::bad_alloc(); // fails the load
  Body.ReadBytes(Sample.Data.get(), static_cast<size_t>(Size));
  return true;
}

// Shared by both formats, so it ends after the note map: the flags byte that comes next has
// different meanings in the two.
void ReadInstrumentHead(TChunkReader& Body, TEngineInstrument& Instrument) {
  Instrument.Name = Body.ReadShortString();
  Instrument.FileName = Body.ReadShortString();
  Instrument.NewNoteAction = Body.ReadByte();
  Instrument.DuplicateCheckType = Body.ReadByte();
  Instrument.DuplicateCheckAction = Body.ReadByte();
  Instrument.GlobalVolume = Body.ReadWord();
  Instrument.FadeOut = Body.ReadWord();
  Instrument.PanningActive = Body.ReadBool();
  Instrument.Panning = Body.ReadWord();
  Instrument.FilterCutoff = Body.ReadByte();
  Instrument.FilterResonance = Body.ReadByte();
  Instrument.MIDIChannel = Body.ReadByte();
  Instrument.MIDIProgram = Body.ReadByte();
  Instrument.MIDIBank = Body.ReadWord();
  Instrument.MIDIDrumKey = Body.ReadByte();
  // Keys 121..128 keep what Clear gave them.
  for (int32_t Key = 0; Key < TEngineInstrument::PlayableKeys; ++Key) {
    Instrument.NoteMap.Notes[Key] = Body.ReadByte();
    Instrument.NoteMap.Samples[Key] = Body.ReadByte();
  }
}

// ---------------------------------------------------------------------------
// Writing

void WriteSampleChunks(TEngineTrack& Track, TChunkWriter& Writer) {
  // Three passes put all headers first, then the data, then the jump points. The readers of the
  // later chunks look up the sample that "SAIN" set up and use its fields, and a "SAIN" read
  // afterwards would clear what they had loaded.
  const int32_t Last = LastWrittenSlot(Track.SampleCount);
  for (int32_t Index = FirstSlot; Index <= Last; ++Index)
    if (const TEngineSample* Sample = Track.GetSample(Index)) WriteSAIN(Writer, *Sample, Index);
  for (int32_t Index = FirstSlot; Index <= Last; ++Index)
    if (const TEngineSample* Sample = Track.GetSample(Index)) WriteSADA(Writer, *Sample, Index);
  for (int32_t Index = FirstSlot; Index <= Last; ++Index) {
    const TEngineSample* Sample = Track.GetSample(Index);
    // Leaving the chunk out stands for an empty list, which is what ReadSAIN sets.
    if (Sample && !Sample->JumpPoints.empty()) WriteSAJP(Writer, *Sample, Index);
  }
}

void WriteInstrumentChunks(TEngineTrack& Track, TChunkWriter& Writer) {
  // Empty slots in the range get no chunk; since each chunk names its index, the gaps survive
  // loading.
  const int32_t Last = LastWrittenSlot(Track.InstrumentCount);
  for (int32_t Index = FirstSlot; Index <= Last; ++Index)
    if (const TEngineInstrument* Instrument = Track.GetInstrument(Index)) WriteINST(Writer, *Instrument, Index);
}

void WriteEnvelope(TChunkWriter& Writer, const TEngineEnvelope& Envelope) {
  // Limits the arrays read below to their MaxPoints entries; the clamped count is also the one
  // stored.
  const int32_t Count = std::min<int32_t>(Envelope.Count, TEngineEnvelope::MaxPoints);
  const bool OwnKinds = std::any_of(Envelope.Kinds, Envelope.Kinds + Count,
                                    [](uint8_t Kind) { return Kind != TEngineEnvelope::eikDefault; });
  Writer.WriteByte(uint8_t((Envelope.Enabled ? EnvelopeEnabled : 0) | (Envelope.Loop ? EnvelopeLoop : 0) |
                           (Envelope.SustainLoop ? EnvelopeSustainLoop : 0) | (Envelope.Carry ? EnvelopeCarry : 0) |
                           (OwnKinds ? EnvelopeKinds : 0)));
  // The casts give the list a single element type. Swing takes a word in the file, although the
  // reader keeps just its low byte.
  for (uint16_t Value : {uint16_t(Count), Envelope.LoopStart, Envelope.LoopEnd, Envelope.SustainStart,
                         Envelope.SustainEnd, uint16_t(Envelope.Swing)})
    Writer.WriteWord(Value);
  Writer.WriteByte(Envelope.PitchPanCenter);
  Writer.WriteByte(static_cast<uint8_t>(Envelope.PitchPanSeparation));
  Writer.WriteByte(Envelope.LFOWaveform);
  Writer.WriteByte(Envelope.LFOSpeed);
  Writer.WriteByte(Envelope.LFODepth);
  Writer.WriteByte(Envelope.LFOSweep);
  Writer.WriteByte(static_cast<uint8_t>(Envelope.LFOOffset));
  Writer.WriteByte(Envelope.DefaultKind);
  // Points are stored as separate runs, not point by point: all ticks as words, all values as
  // bytes, then the kinds if flagged. Three points take 6 + 3 bytes, or 12 with kinds.
  for (int32_t Point = 0; Point < Count; ++Point) Writer.WriteWord(Envelope.Ticks[Point]);
  Writer.WriteBytes(Envelope.Values, static_cast<size_t>(Count));
  if (OwnKinds) Writer.WriteBytes(Envelope.Kinds, static_cast<size_t>(Count));
}

// ---------------------------------------------------------------------------
// Reading

uint8_t ReadEnvelopeHead(TChunkReader& Body, TEngineEnvelope& Envelope, uint64_t& Dropped) {
  // The raw flags are returned to the caller because the bits above EnvelopeCarry differ between
  // the two formats, and so do the fields after this common head.
  const uint8_t Flags = Body.ReadByte();
  Envelope.Enabled = Flags & EnvelopeEnabled;
  Envelope.Loop = Flags & EnvelopeLoop;
  Envelope.SustainLoop = Flags & EnvelopeSustainLoop;
  Envelope.Carry = Flags & EnvelopeCarry;
  const uint16_t Stored = Body.ReadWord();
  // Every stored point is read past so that the fields after the record stay
  // in place; an envelope keeps at most MaxPoints of them.
  const int32_t Kept = std::min<int32_t>(Stored, TEngineEnvelope::MaxPoints);
  // With MaxPoints + 5 points stored, Kept is MaxPoints and Dropped is 5. The caller must hand
  // Dropped on to ReadEnvelopePoints.
  Dropped = uint64_t(Stored - Kept);
  Envelope.Count = static_cast<uint16_t>(Kept);
  Envelope.LoopStart = Body.ReadWord();
  Envelope.LoopEnd = Body.ReadWord();
  Envelope.SustainStart = Body.ReadWord();
  Envelope.SustainEnd = Body.ReadWord();
  Envelope.Swing = static_cast<uint8_t>(Body.ReadWord());
  Envelope.PitchPanCenter = Body.ReadByte();
  Envelope.PitchPanSeparation = Body.ReadSignedByte();
  return Flags;
}

// Needs Envelope.Count and Dropped as ReadEnvelopeHead left them, and the body standing at the
// first tick.
void ReadEnvelopePoints(TChunkReader& Body, TEngineEnvelope& Envelope, uint64_t Dropped) {
  const int32_t Kept = Envelope.Count;
  for (int32_t Point = 0; Point < Kept; ++Point) Envelope.Ticks[Point] = Body.ReadWord();
  // The surplus is skipped after each run, not once at the end: 5 dropped points mean 10 bytes of
  // ticks here and 5 bytes of values below.
  Body.Skip(Dropped * 2);
  Body.ReadBytes(Envelope.Values, static_cast<size_t>(Kept));
  Body.Skip(Dropped);
}

void ReadEnvelope(TChunkReader& Body, TEngineEnvelope& Envelope) {
  uint64_t Dropped = 0;
  const uint8_t Flags = ReadEnvelopeHead(Body, Envelope, Dropped);
  Envelope.LFOWaveform = Body.ReadByte();
  Envelope.LFOSpeed = Body.ReadByte();
  Envelope.LFODepth = Body.ReadByte();
  Envelope.LFOSweep = Body.ReadByte();
  Envelope.LFOOffset = Body.ReadSignedByte();
  Envelope.DefaultKind = Body.ReadByte();
  ReadEnvelopePoints(Body, Envelope, Dropped);
  if (Flags & EnvelopeKinds) {
    Body.ReadBytes(Envelope.Kinds, Envelope.Count);
    // The kinds run covers the dropped points as well, so it needs its own skip to reach the next
    // record.
    Body.Skip(Dropped);
  } else {
    // Without a stored run the points in use get the default kind, which is the case WriteEnvelope
    // leaves out.
    std::memset(Envelope.Kinds, TEngineEnvelope::eikDefault, Envelope.Count);
  }
}

// Stops after Bits because the older format has the sample data next, ahead of the resampling
// method; the current one goes straight on to that byte.
void ReadSampleFields(TChunkReader& Body, TEngineSample& Sample) {
  Sample.Length = Body.ReadDWord();
  Sample.LoopStart = Body.ReadDWord();
  Sample.LoopEnd = Body.ReadDWord();
  Sample.SustainLoopStart = Body.ReadDWord();
  Sample.SustainLoopEnd = Body.ReadDWord();
  Sample.C5Speed = Body.ReadDWord();
  if (Sample.C5Speed == 0) Sample.C5Speed = DefaultC5Speed;
  Sample.Panning = Body.ReadWord();
  Sample.Volume = Body.ReadWord();
  Sample.GlobalVolume = Body.ReadWord();
  Sample.VibratoType = Body.ReadByte();
  Sample.VibratoSpeed = Body.ReadByte();
  Sample.VibratoDepth = Body.ReadByte();
  Sample.VibratoRate = Body.ReadByte();
  Sample.Channels = Body.ReadByte();
  Sample.Bits = Body.ReadByte();
}

void ReadSAIN(TLoadContext& Context, TChunkReader& Body) {
  const int32_t Index = Body.ReadWord();
  if (!IsSlot(Index)) return;
  TEngineSample& Sample = ClearedSample(Context.Track, Index);
  Sample.Name = Body.ReadShortString();
  Sample.FileName = Body.ReadShortString();
  // "SAJP" is written only for lists with points, so the list has to start out empty here.
  Sample.JumpPoints.clear();
  SetSampleFlags(Sample, Body.ReadByte());
  // The frames come with "SADA"; until then Length is only what the header says.
  ReadSampleFields(Body, Sample);
  Sample.ResamplingMethod = Body.ReadByte();
}

void ReadSADA(TLoadContext& Context, TChunkReader& Body) {
  TEngineSample* Sample = NamedSample(Context, Body);
  if (!Sample) return;
  uint64_t Size = 0;
  // The size rests on the fields "SAIN" loaded, so that chunk has to come first.
  if (!StoredDataSize(*Sample, Size)) return LeaveWithoutData(*Sample);
  if (Size == 0) return;
  // Of a file's start, a sample whose data runs past it keeps the whole frames there.
  if (Context.BodyCut && Size > Body.Remaining()) {
    // Exact, since Size is a multiple of Length, and Length is not 0 once Size is not. With 1000
    // frames of 4 bytes and 1002 bytes left, 250 frames are kept, Size becomes 1000 and the last 2
    // bytes stay unread.
    const uint64_t FrameBytes = Size / Sample->Length;
    Sample->Length = static_cast<uint32_t>(Body.Remaining() / FrameBytes);
    Sample->ShortOfData = true;
    Size = uint64_t(Sample->Length) * FrameBytes;
    // Reached when not even one whole frame is left.
    if (Size == 0) return LeaveWithoutData(*Sample);
  }
  // A header that asks for more than the chunk holds is not trusted with memory.
  if (!ReadSampleData(Body, *Sample, Size)) return LeaveWithoutData(*Sample);
  Sample->SpeedToRelativeNote();
  Sample->Prepare(true);
}

void ReadSAJP(TLoadContext& Context, TChunkReader& Body) {
  TEngineSample* Sample = NamedSample(Context, Body);
  if (!Sample) return;
  const uint32_t Count = Body.ReadDWord();
  // Each point takes 4 bytes, so a count of 1000 with 40 bytes left keeps 10 points. This bounds
  // the allocation by the chunk's real size.
  const uint64_t Kept = std::min<uint64_t>(Count, Body.Remaining() / 4);
  Sample->JumpPoints.assign(static_cast<size_t>(Kept), 0);
  for (int32_t& Point : Sample->JumpPoints) Point = Body.ReadInt();
}

void ReadINST(TLoadContext& Context, TChunkReader& Body) {
  // A byte cannot exceed LastSlot, so 0 is the one value to refuse.
  const int32_t Index = Body.ReadByte();
  if (Index == 0) return;
  TEngineInstrument& Instrument = ClearedInstrument(Context.Track, Index);
  ReadInstrumentHead(Body, Instrument);
  // Only this bit is looked at; others in the byte are ignored.
  Instrument.PitchEnvelopeAsFilter = Body.ReadByte() & InstrumentPitchAsFilter;
  Instrument.FilterType = Body.ReadByte();
  Instrument.PluginOperator = Body.ReadInt();
  for (TEngineEnvelope* Envelope : {&Instrument.VolumeEnvelope, &Instrument.PanningEnvelope, &Instrument.PitchEnvelope,
                                    &Instrument.FilterCutoffEnvelope, &Instrument.FilterResonanceEnvelope})
    ReadEnvelope(Body, *Envelope);
  Instrument.PitchRangeSemitones = Body.ReadByte();
  Instrument.PitchRangeCents = Body.ReadByte();
  Instrument.FilterCutoffGlide = Body.ReadByte();
  Instrument.FilterResonanceGlide = Body.ReadByte();
  Instrument.SpareSetting = Body.ReadByte();
}

} // namespace EngineFormatOXVF
