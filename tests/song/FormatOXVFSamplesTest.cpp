// Tests of the sample and instrument chunks of the own chunked module format: what is written, what reads back, and how damaged bodies are taken.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "song/EngineTrack.h"
#include "song/formats/EngineFormatOXVFChunks.h"

namespace FormatOXVFSamplesTest {

using namespace EngineFormatOXVF;

namespace {

// A chunk body assembled byte by byte, little-endian.
struct TBody {
  std::string Bytes;
  // Only the low 8 bits of V are appended. U16 and U32 rely on that cut, passing the whole value
  // and then a shifted copy: U16(0x1234) appends 0x34, then 0x12.
  TBody& U8(uint32_t V) {
    Bytes += char(uint8_t(V));
    return *this;
  }
  TBody& U16(uint32_t V) { return U8(V).U8(V >> 8); }
  TBody& U32(uint32_t V) { return U16(V).U16(V >> 16); }
  // The length prefix is a single byte, so a string given here must not exceed 255 characters. An
  // empty string becomes one zero byte.
  TBody& Str(const std::string& S) {
    U8(uint32_t(S.size()));
    Bytes += S;
    return *this;
  }
  TBody& Fill(size_t Count, uint8_t V) {
    Bytes.append(Count, char(V));
    return *this;
  }
};

// One chunk without its eight-byte head: Id holds the four id characters, and Body holds the bytes
// that the length field counts.
struct TChunk {
  std::string Id;
  std::string Body;
};

// The chunks a writer put into Stream, in order.
std::vector<TChunk> SplitChunks(TQuvaStream& Stream) {
  std::vector<TChunk> Chunks;
  const std::string All = Stream.GetAsString();
  size_t At = 0;
  // A chunk needs its full eight-byte head to be taken, so fewer than eight bytes left at the end
  // are dropped. Reading starts at offset 0 because the streams split here hold bare chunks with
  // no file header before them.
  while (At + 8 <= All.size()) {
    const auto* P = reinterpret_cast<const uint8_t*>(All.data() + At);
    // The top byte is widened to uint32_t before the shift. As a promoted int, a byte of 0x80 or
    // more would be shifted into the sign bit.
    const uint32_t Length = P[4] | (P[5] << 8) | (P[6] << 16) | (uint32_t(P[7]) << 24);
    Chunks.push_back({All.substr(At, 4), All.substr(At + 8, Length)});
    At += 8 + Length;
  }
  return Chunks;
}

// Hands one body to the reader of its chunk.
void Apply(TEngineTrack& Track, const std::string& Id, const std::string& Body) {
  // The table is built once and shared by later calls. An id outside these four makes at() throw
  // std::out_of_range, which fails the test that asked for it.
  static const std::map<std::string, TChunkHandler> Handlers = {
      {"SAIN", &ReadSAIN}, {"SADA", &ReadSADA}, {"SAJP", &ReadSAJP}, {"INST", &ReadINST}};
  TQuvaStream Stream;
  Stream.SetAsString(Body);
  Stream.Seek(0);
  // Reader and context are new for each body, so what one chunk leaves for the next can only
  // travel through Track. This lets a test feed chunks one at a time, in whatever order it wants
  // to examine.
  TChunkReader Reader(Stream);
  TLoadContext Context(Track);
  Handlers.at(Id)(Context, Reader);
}

void ApplyAll(TEngineTrack& Track, const std::vector<TChunk>& Chunks) {
  // The order of Chunks matters: "SADA" and "SAJP" find their sample through the slot that "SAIN"
  // created, and are dropped if that slot is still empty.
  for (const TChunk& Chunk : Chunks) Apply(Track, Chunk.Id, Chunk.Body);
}

std::vector<TChunk> WriteSamples(TEngineTrack& Track) {
  TQuvaStream Stream;
  TChunkWriter Writer(Stream);
  // Calls the sample writer directly instead of saving a whole song, so the stream holds nothing
  // but sample chunks. Track.SampleCount has to be set beforehand, since it limits which slots are
  // written.
  WriteSampleChunks(Track, Writer);
  return SplitChunks(Stream);
}

std::vector<TChunk> WriteInstruments(TEngineTrack& Track) {
  TQuvaStream Stream;
  TChunkWriter Writer(Stream);
  // Limited by Track.InstrumentCount in the same way as the samples are by their count. A filled
  // slot above the count produces no chunk.
  WriteInstrumentChunks(Track, Writer);
  return SplitChunks(Stream);
}

std::string Ids(const std::vector<TChunk>& Chunks) {
  std::string Out;
  // A space follows every id, the last one included, which is why the expected strings in the
  // tests end in a space.
  for (const TChunk& Chunk : Chunks) Out += Chunk.Id + " ";
  return Out;
}

// A sample with every value set and data of a recognisable pattern.
TEngineSample& MakeSample(TEngineTrack& Track, int32_t Slot, uint8_t Channels, uint8_t Bits, uint32_t Length,
                          bool Float = false) {
  // The track owns the new sample, and the returned reference lasts until the slot is filled again
  // or the track goes away. SampleCount is left alone, so the caller must raise it before writing.
  Track.Samples[size_t(Slot)] = std::make_unique<TEngineSample>(uint32_t(Slot));
  TEngineSample& S = *Track.Samples[size_t(Slot)];
  S.Channels = Channels;
  S.Bits = Bits;
  S.Float = Float;
  // Length counts frames, so the byte size multiplies it by channels and by bytes per channel
  // value: 1000 stereo 16-bit frames take 1000 * 2 * 2 = 4000 bytes.
  const uint64_t Size = uint64_t(Length) * Channels * (Bits / 8);
  EXPECT_TRUE(S.SetDataSize(uint32_t(Size)));
  // Adding the slot shifts the pattern, so data that landed in the wrong sample would show. Slot 3
  // starts 3, 10, 17; the sequence repeats after 256 bytes.
  for (uint64_t i = 0; i < Size; ++i) S.Data[i] = uint8_t(i * 7 + Slot);
  if (Float)
    for (uint64_t i = 0; i < Size / 4; ++i) {
      // Float data replaces the byte pattern with real numbers from -1.0 (i = 0) through 0.0 (i =
      // 100) to 0.99 (i = 199). Arbitrary bytes could form NaNs, which never compare equal in the
      // render data check.
      const float V = float(i % 200) / 100.0f - 1.0f;
      std::memcpy(&S.Data[i * 4], &V, 4);
    }
  S.Length = Length;
  S.Name = "sample " + std::to_string(Slot);
  S.FileName = "file" + std::to_string(Slot) + ".wav";
  S.Loop = true;
  // The main loop gets the ping-pong flag and the sustain loop the backward flag, while
  // LoopBackward and SustainLoopPingPong keep their constructed values. A reader that mixed up the
  // two loops' flags would therefore be noticed.
  S.LoopPingPong = true;
  S.LoopStart = 2;
  // Needs a Length of at least 1, because the subtraction is unsigned and would wrap at 0.
  S.LoopEnd = Length - 1;
  S.SustainLoop = true;
  S.SustainLoopBackward = true;
  S.SustainLoopStart = 1;
  S.SustainLoopEnd = 3;
  S.PanningActive = true;
  S.Panning = 200;
  S.Volume = 180;
  S.GlobalVolume = 40;
  S.C5Speed = 22050;
  // Comes after C5Speed is set, because the pitch derived here has to belong to that speed.
  // RelativeNote and FineTune are among the fields compared after the reload.
  S.SpeedToRelativeNote();
  S.VibratoType = 2;
  S.VibratoSpeed = 3;
  S.VibratoDepth = 4;
  S.VibratoRate = 5;
  S.ResamplingMethod = 7;
  // The -1 checks that jump points keep their sign on the way through the unsigned 32-bit words of
  // the chunk.
  S.JumpPoints = {0, 5, -1};
  // Stays last, when form, data, length and loops are final. ExpectSameSample reads RenderData
  // from this sample as well as from the reloaded one.
  S.Prepare(true);
  return S;
}

// A is the sample that was written and B the one read back. A failed ASSERT leaves only this
// helper, so the calling test continues after it.
void ExpectSameSample(const TEngineSample& A, const TEngineSample& B) {
  EXPECT_EQ(A.Name, B.Name);
  EXPECT_EQ(A.FileName, B.FileName);
  EXPECT_EQ(A.Length, B.Length);
  EXPECT_EQ(A.Channels, B.Channels);
  EXPECT_EQ(A.Bits, B.Bits);
  EXPECT_EQ(A.Float, B.Float);
  EXPECT_EQ(A.Loop, B.Loop);
  EXPECT_EQ(A.LoopPingPong, B.LoopPingPong);
  EXPECT_EQ(A.LoopBackward, B.LoopBackward);
  EXPECT_EQ(A.SustainLoop, B.SustainLoop);
  EXPECT_EQ(A.SustainLoopPingPong, B.SustainLoopPingPong);
  EXPECT_EQ(A.SustainLoopBackward, B.SustainLoopBackward);
  EXPECT_EQ(A.PanningActive, B.PanningActive);
  EXPECT_EQ(A.LoopStart, B.LoopStart);
  EXPECT_EQ(A.LoopEnd, B.LoopEnd);
  EXPECT_EQ(A.SustainLoopStart, B.SustainLoopStart);
  EXPECT_EQ(A.SustainLoopEnd, B.SustainLoopEnd);
  EXPECT_EQ(A.C5Speed, B.C5Speed);
  EXPECT_EQ(A.RelativeNote, B.RelativeNote);
  EXPECT_EQ(A.FineTune, B.FineTune);
  EXPECT_EQ(A.Panning, B.Panning);
  EXPECT_EQ(A.Volume, B.Volume);
  EXPECT_EQ(A.GlobalVolume, B.GlobalVolume);
  EXPECT_EQ(A.VibratoType, B.VibratoType);
  EXPECT_EQ(A.VibratoSpeed, B.VibratoSpeed);
  EXPECT_EQ(A.VibratoDepth, B.VibratoDepth);
  EXPECT_EQ(A.VibratoRate, B.VibratoRate);
  EXPECT_EQ(A.ResamplingMethod, B.ResamplingMethod);
  EXPECT_EQ(A.JumpPoints, B.JumpPoints);
  // Must be an ASSERT: the memcmp below reads A.DataSize bytes from both samples and would run
  // past the end of a shorter B.
  ASSERT_EQ(A.DataSize, B.DataSize);
  EXPECT_EQ(0, std::memcmp(A.Data.get(), B.Data.get(), A.DataSize));
  // The render copy is rebuilt from the data that came back.
  for (int64_t i = 0; i < int64_t(A.Length) * A.Channels; ++i) ASSERT_EQ(A.RenderData[i], B.RenderData[i]) << i;
}

// A "SAIN" body for slot Slot with the given form; every other field plain.
TBody SampleHeader(uint32_t Slot, uint32_t Length, uint8_t Channels, uint8_t Bits, uint32_t C5Speed = 8363) {
  TBody B;
  // The fields have to stand in the order in which ReadSAIN takes them. The file name is empty,
  // and the four zero words between Length and C5Speed leave the loop points at 0.
  B.U16(Slot).Str("name").Str("").U8(0).U32(Length).U32(0).U32(0).U32(0).U32(0).U32(C5Speed);
  B.U16(0).U16(256).U16(64).U8(0).U8(0).U8(0).U8(0).U8(Channels).U8(Bits).U8(0);
  return B;
}

} // namespace

// ---------------------------------------------------------------------------
// Samples

struct TSampleForm {
  const char* What;
  uint8_t Channels;
  uint8_t Bits;
  bool Float;
  // Counted in frames, not in bytes or single channel values.
  uint32_t Length;
};

class OXVFSampleRoundTrip : public testing::TestWithParam<TSampleForm> {};

TEST_P(OXVFSampleRoundTrip, EveryFieldAndTheDataReadBack) {
  const TSampleForm& F = GetParam();
  TEngineTrack Source;
  // Slot 3 is written only because the count reaches it. Slots 1 and 2 are empty and add no
  // chunks, so exactly one chunk of each kind is expected.
  Source.SampleCount = 3;
  const TEngineSample& Written = MakeSample(Source, 3, F.Channels, F.Bits, F.Length, F.Float);
  const std::vector<TChunk> Chunks = WriteSamples(Source);
  // An ASSERT, because Chunks[1] is indexed next and has to be the "SADA" chunk.
  ASSERT_EQ("SAIN SADA SAJP ", Ids(Chunks));
  // Index, then exactly the raw bytes of the data.
  EXPECT_EQ(2 + uint64_t(F.Length) * F.Channels * (F.Bits / 8), Chunks[1].Body.size());

  // Starts from an empty track, so whatever is found in slot 3 afterwards came out of the chunks.
  TEngineTrack Target;
  ApplyAll(Target, Chunks);
  ASSERT_NE(nullptr, Target.GetSample(3));
  ExpectSameSample(Written, *Target.GetSample(3));
}

INSTANTIATE_TEST_SUITE_P(Forms, OXVFSampleRoundTrip,
                         testing::Values(TSampleForm{"stereo 16-bit, 1000 frames", 2, 16, false, 1000},
                                         TSampleForm{"mono float", 1, 32, true, 300},
                                         TSampleForm{"stereo float", 2, 32, true, 77},
                                         TSampleForm{"mono 24-bit", 1, 24, false, 50},
                                         TSampleForm{"mono 8-bit", 1, 8, false, 64},
                                         TSampleForm{"stereo 32-bit integer", 2, 32, false, 20}),
                         [](const testing::TestParamInfo<TSampleForm>& Info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, so the rest is dropped: "mono 24-bit" becomes
                           // "mono24bit". Two forms must not shrink to the same name.
                           std::string Name;
                           for (const char* C = Info.param.What; *C; ++C)
                             if (std::isalnum(static_cast<unsigned char>(*C))) Name += *C;
                           return Name;
                         });

TEST(OXVFSamples, WrittenInThreePassesUpToTheSampleCount) {
  TEngineTrack Source;
  MakeSample(Source, 1, 1, 8, 10);
  // Without jump points a sample gets no "SAJP" chunk, which makes that pass one shorter than the
  // other two.
  MakeSample(Source, 2, 1, 8, 10).JumpPoints.clear();
  MakeSample(Source, 5, 1, 8, 10);
  MakeSample(Source, 300, 1, 8, 10);
  // A count beyond the slots a chunk can name still stops at 255.
  Source.SampleCount = 300;
  // Slots 1, 2 and 5 each give a header and a data chunk, and only 1 and 5 give jump points. Slot
  // 300 is filled and within the count, yet adds nothing.
  EXPECT_EQ("SAIN SAIN SAIN SADA SADA SADA SAJP SAJP ", Ids(WriteSamples(Source)));
  Source.SampleCount = 2;
  // The count now cuts off slot 5. Slot 2 still has no jump points, so slot 1 supplies the single
  // "SAJP".
  EXPECT_EQ("SAIN SAIN SADA SADA SAJP ", Ids(WriteSamples(Source)));
}

TEST(OXVFSamples, HeaderIndicesOutsideTheSlotsAreIgnored) {
  // Zero is not a usable slot. The large indices would turn into valid ones if cut to 8 bits: 300
  // would become 44 and 65535 would become 255.
  for (uint32_t Slot : {0u, 256u, 300u, 65535u}) {
    TEngineTrack Track;
    Apply(Track, "SAIN", SampleHeader(Slot, 10, 1, 8).Bytes);
    Apply(Track, "SADA", TBody().U16(Slot).Fill(10, 1).Bytes);
    // Looks at every slot rather than the named one, so that a sample stored under a shortened
    // index would be caught too.
    for (int32_t s = 1; s < TEngineTrack::SlotCount; ++s) EXPECT_EQ(nullptr, Track.GetSample(s)) << Slot;
  }
}

TEST(OXVFSamples, HeaderDefaultsAndChunksForMissingSamples) {
  TEngineTrack Track;
  Apply(Track, "SAIN", SampleHeader(4, 0, 0, 0, 0).Bytes);
  ASSERT_NE(nullptr, Track.GetSample(4));
  // The header stored a speed of 0, for which the reader puts in 8363.
  EXPECT_EQ(8363u, Track.GetSample(4)->C5Speed);
  // The header empties the jump points; only "SAJP" gives them.
  EXPECT_TRUE(Track.GetSample(4)->JumpPoints.empty());
  // Data and jump points of a slot without a header go nowhere.
  Apply(Track, "SADA", TBody().U16(6).Fill(10, 1).Bytes);
  // A well-formed body with one jump point, 3, so the missing sample in slot 6 is the only reason
  // for ignoring it.
  Apply(Track, "SAJP", TBody().U16(6).U32(1).U32(3).Bytes);
  EXPECT_EQ(nullptr, Track.GetSample(6));
}

// The data size comes from the header in 64 bits; only forms a sample can have
// are taken, and only when the chunk holds all of it. Otherwise the sample
// keeps its header but has no frames.
struct TDataCase {
  const char* What;
  uint32_t Length;
  uint8_t Channels;
  uint8_t Bits;
  // Counts the data bytes alone; the two-byte slot index in front of them is not included.
  size_t BodyBytes;
  bool Taken;
};

TEST(OXVFSamples, DataIsTakenOnlyWhenItsFormAndSizeAreSound) {
  // The bodies with a bad channel or bit count are long enough for their frames, so it is the form
  // that gets them refused. Three 8-bit channels of 10 frames need 30 bytes and have 30; 12 bits
  // divided by 8 gives 1 byte, so 10 of the 20 bytes would do.
  const TDataCase Cases[] = {
      {"exactly the data", 100, 2, 16, 400, true},
      {"more than the data", 100, 1, 8, 150, true},
      {"one byte short", 100, 2, 16, 399, false},
      {"three channels", 10, 3, 8, 30, false},
      {"12 bits", 10, 1, 12, 20, false},
      {"no bits", 10, 1, 0, 20, false},
      {"no channels", 10, 0, 8, 20, false},
      // 2^30 stereo 32-bit frames are 2^33 bytes, 0 in 32 bits.
      {"size beyond 32 bits", 0x40000000, 2, 32, 64, false},
      {"size of 4 GiB + 8", 0x40000001, 1, 32, 8, false},
  };
  for (const TDataCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TEngineTrack Track;
    Apply(Track, "SAIN", SampleHeader(1, C.Length, C.Channels, C.Bits).Bytes);
    Apply(Track, "SADA", TBody().U16(1).Fill(C.BodyBytes, 0x11).Bytes);
    const TEngineSample* S = Track.GetSample(1);
    ASSERT_NE(nullptr, S);
    EXPECT_EQ("name", S->Name);
    if (C.Taken) {
      EXPECT_EQ(C.Length, S->Length);
      // The size follows from the header, not from the chunk. With 150 bytes given for 100 mono
      // 8-bit frames, 100 are kept and the rest is ignored.
      ASSERT_EQ(uint64_t(C.Length) * C.Channels * (C.Bits / 8), S->DataSize);
      EXPECT_EQ(0x11, S->Data[S->DataSize - 1]);
    } else {
      // The length announced by the header is taken back to 0 along with the data. Left in place,
      // it would promise frames that have no bytes behind them.
      EXPECT_EQ(0u, S->Length);
      EXPECT_EQ(0u, S->DataSize);
    }
  }
}

TEST(OXVFSamples, EmptySampleWritesAHeaderAndAnIndexOnlyDataChunk) {
  TEngineTrack Source;
  Source.Samples[1] = std::make_unique<TEngineSample>(1);
  Source.Samples[1]->Name = "only a name";
  Source.SampleCount = 1;
  const std::vector<TChunk> Chunks = WriteSamples(Source);
  ASSERT_EQ("SAIN SADA SAJP ", Ids(Chunks));
  // The two bytes are the slot index; no data follows it.
  EXPECT_EQ(2u, Chunks[1].Body.size());
  TEngineTrack Target;
  ApplyAll(Target, Chunks);
  ASSERT_NE(nullptr, Target.GetSample(1));
  EXPECT_EQ("only a name", Target.GetSample(1)->Name);
  EXPECT_EQ(0u, Target.GetSample(1)->Length);
  // A newly constructed sample already has the jump point 0. Since reading the header clears the
  // list, finding it here shows that the "SAJP" chunk brought it back.
  EXPECT_EQ(std::vector<int32_t>{0}, Target.GetSample(1)->JumpPoints);
}

TEST(OXVFSamples, JumpPointCountIsBoundedByTheBody) {
  TEngineTrack Track;
  Apply(Track, "SAIN", SampleHeader(2, 0, 0, 0).Bytes);
  // The count claims 4294967295 points, but the body holds two whole words and two spare bytes.
  // The reader keeps 7 and -1 and drops the incomplete third entry, so it must not reserve or loop
  // by the claimed count alone.
  Apply(Track, "SAJP", TBody().U16(2).U32(0xFFFFFFFF).U32(7).U32(uint32_t(-1)).U16(9).Bytes);
  EXPECT_EQ((std::vector<int32_t>{7, -1}), Track.GetSample(2)->JumpPoints);
}

// ---------------------------------------------------------------------------
// Instruments and envelopes

namespace {

// Fills the instrument with values that mostly differ from field to field, so that two fields
// swapped by the writer or reader do not compare equal by chance. The caller still has to raise
// InstrumentCount to the slot.
TEngineInstrument& MakeInstrument(TEngineTrack& Track, int32_t Slot) {
  Track.Instruments[size_t(Slot)] = std::make_unique<TEngineInstrument>(uint32_t(Slot));
  TEngineInstrument& I = *Track.Instruments[size_t(Slot)];
  I.Name = "instrument";
  I.FileName = "inst.oxi";
  I.NewNoteAction = TEngineInstrument::ennaNoteFade;
  I.DuplicateCheckType = TEngineInstrument::edctSample;
  I.DuplicateCheckAction = TEngineInstrument::edcaNoteOff;
  I.GlobalVolume = 100;
  I.FadeOut = 1234;
  I.PanningActive = true;
  I.Panning = 77;
  I.FilterCutoff = 0x85;
  I.FilterResonance = 0x90;
  I.MIDIChannel = 3;
  I.MIDIProgram = 12;
  I.MIDIBank = 0x4005;
  I.MIDIDrumKey = 36;
  for (int32_t k = 0; k < TEngineInstrument::PlayableKeys; ++k) {
    // The notes run downwards from 120 at index 0, so the map cannot be mistaken for one that
    // plays each key as itself. The samples cycle through 0 to 6 independently of the notes.
    I.NoteMap.Notes[k] = uint8_t(120 - k);
    I.NoteMap.Samples[k] = uint16_t(k % 7);
  }
  I.PitchEnvelopeAsFilter = true;
  I.FilterType = TEngineInstrument::eftBiquadNotch;
  I.PluginOperator = 42;
  I.PitchRangeSemitones = 12;
  I.PitchRangeCents = 50;
  I.FilterCutoffGlide = 0x83;
  I.FilterResonanceGlide = 0x84;
  I.SpareSetting = 0xC0;
  // Seed runs from 1 to 5 over the envelopes in the order listed. Counts become 4 to 8 and most
  // other values scale with it, so an envelope read into the wrong member shows up.
  int32_t Seed = 1;
  for (TEngineEnvelope* E : {&I.VolumeEnvelope, &I.PanningEnvelope, &I.PitchEnvelope, &I.FilterCutoffEnvelope,
                             &I.FilterResonanceEnvelope}) {
    E->Count = uint16_t(3 + Seed);
    for (int32_t p = 0; p < E->Count; ++p) {
      E->Ticks[p] = uint16_t(p * 10 * Seed);
      E->Values[p] = uint8_t(p + Seed);
      E->Kinds[p] = TEngineEnvelope::eikDefault;
    }
    // Per-point kinds on every other envelope.
    if (Seed % 2) E->Kinds[1] = uint8_t(Seed % 5);
    E->Enabled = true;
    // Loop is on for seeds 1, 3 and 5 and Carry for 3, 4 and 5, so the flag bits do not all move
    // together.
    E->Loop = Seed % 2;
    E->SustainLoop = true;
    E->Carry = Seed > 2;
    E->LoopStart = 1;
    E->LoopEnd = 2;
    E->SustainStart = 0;
    E->SustainEnd = 1;
    E->Swing = uint8_t(10 * Seed);
    E->PitchPanCenter = uint8_t(48 + Seed);
    // Runs from -8 to -40, which checks that the stored byte is read back as signed. LFOOffset
    // does the same with -1 to -5.
    E->PitchPanSeparation = int8_t(-8 * Seed);
    E->LFOWaveform = uint8_t(Seed);
    E->LFOSpeed = uint8_t(Seed + 1);
    E->LFODepth = uint8_t(Seed + 2);
    E->LFOSweep = uint8_t(Seed + 3);
    E->LFOOffset = int8_t(-Seed);
    E->DefaultKind = uint8_t(Seed % 5);
    ++Seed;
  }
  return I;
}

void ExpectSameEnvelope(const TEngineEnvelope& A, const TEngineEnvelope& B) {
  // Stops here on a different count, since the loop below would otherwise compare points that one
  // envelope does not have. Array entries past Count are not compared.
  ASSERT_EQ(A.Count, B.Count);
  for (int32_t p = 0; p < A.Count; ++p) {
    EXPECT_EQ(A.Ticks[p], B.Ticks[p]) << p;
    EXPECT_EQ(A.Values[p], B.Values[p]) << p;
    EXPECT_EQ(A.Kinds[p], B.Kinds[p]) << p;
  }
  EXPECT_EQ(A.Enabled, B.Enabled);
  EXPECT_EQ(A.Loop, B.Loop);
  EXPECT_EQ(A.SustainLoop, B.SustainLoop);
  EXPECT_EQ(A.Carry, B.Carry);
  EXPECT_EQ(A.LoopStart, B.LoopStart);
  EXPECT_EQ(A.LoopEnd, B.LoopEnd);
  EXPECT_EQ(A.SustainStart, B.SustainStart);
  EXPECT_EQ(A.SustainEnd, B.SustainEnd);
  EXPECT_EQ(A.Swing, B.Swing);
  EXPECT_EQ(A.PitchPanCenter, B.PitchPanCenter);
  EXPECT_EQ(A.PitchPanSeparation, B.PitchPanSeparation);
  EXPECT_EQ(A.LFOWaveform, B.LFOWaveform);
  EXPECT_EQ(A.LFOSpeed, B.LFOSpeed);
  EXPECT_EQ(A.LFODepth, B.LFODepth);
  EXPECT_EQ(A.LFOSweep, B.LFOSweep);
  EXPECT_EQ(A.LFOOffset, B.LFOOffset);
  EXPECT_EQ(A.DefaultKind, B.DefaultKind);
}

// The bytes WriteEnvelope gives for one envelope.
std::string EnvelopeBytes(const TEngineEnvelope& Envelope) {
  TQuvaStream Stream;
  TChunkWriter Writer(Stream);
  // WriteEnvelope writes into an open chunk, so a throwaway one is put around it. SplitChunks then
  // removes the head and leaves the envelope record alone.
  Writer.BeginChunk("TEST");
  WriteEnvelope(Writer, Envelope);
  Writer.EndChunk();
  return SplitChunks(Stream).at(0).Body;
}

} // namespace

TEST(OXVFInstruments, EveryFieldReadsBack) {
  TEngineTrack Source;
  Source.InstrumentCount = 9;
  const TEngineInstrument& Written = MakeInstrument(Source, 9);
  const std::vector<TChunk> Chunks = WriteInstruments(Source);
  ASSERT_EQ("INST ", Ids(Chunks));
  TEngineTrack Target;
  ApplyAll(Target, Chunks);
  const TEngineInstrument* Read = Target.GetInstrument(9);
  ASSERT_NE(nullptr, Read);
  EXPECT_EQ(Written.Name, Read->Name);
  EXPECT_EQ(Written.FileName, Read->FileName);
  EXPECT_EQ(Written.NewNoteAction, Read->NewNoteAction);
  EXPECT_EQ(Written.DuplicateCheckType, Read->DuplicateCheckType);
  EXPECT_EQ(Written.DuplicateCheckAction, Read->DuplicateCheckAction);
  EXPECT_EQ(Written.GlobalVolume, Read->GlobalVolume);
  EXPECT_EQ(Written.FadeOut, Read->FadeOut);
  EXPECT_EQ(Written.PanningActive, Read->PanningActive);
  EXPECT_EQ(Written.Panning, Read->Panning);
  EXPECT_EQ(Written.FilterCutoff, Read->FilterCutoff);
  EXPECT_EQ(Written.FilterResonance, Read->FilterResonance);
  EXPECT_EQ(Written.MIDIChannel, Read->MIDIChannel);
  EXPECT_EQ(Written.MIDIProgram, Read->MIDIProgram);
  EXPECT_EQ(Written.MIDIBank, Read->MIDIBank);
  EXPECT_EQ(Written.MIDIDrumKey, Read->MIDIDrumKey);
  // The getters count keys from 1 while the arrays start at 0: GetSample(60) reads Samples[59].
  for (int32_t k = 1; k <= TEngineInstrument::PlayableKeys; ++k) {
    EXPECT_EQ(Written.NoteMap.GetNote(k), Read->NoteMap.GetNote(k)) << k;
    EXPECT_EQ(Written.NoteMap.GetSample(k), Read->NoteMap.GetSample(k)) << k;
  }
  EXPECT_EQ(Written.PitchEnvelopeAsFilter, Read->PitchEnvelopeAsFilter);
  EXPECT_EQ(Written.FilterType, Read->FilterType);
  EXPECT_EQ(Written.PluginOperator, Read->PluginOperator);
  ExpectSameEnvelope(Written.VolumeEnvelope, Read->VolumeEnvelope);
  ExpectSameEnvelope(Written.PanningEnvelope, Read->PanningEnvelope);
  ExpectSameEnvelope(Written.PitchEnvelope, Read->PitchEnvelope);
  ExpectSameEnvelope(Written.FilterCutoffEnvelope, Read->FilterCutoffEnvelope);
  ExpectSameEnvelope(Written.FilterResonanceEnvelope, Read->FilterResonanceEnvelope);
  EXPECT_EQ(Written.PitchRangeSemitones, Read->PitchRangeSemitones);
  EXPECT_EQ(Written.PitchRangeCents, Read->PitchRangeCents);
  EXPECT_EQ(Written.FilterCutoffGlide, Read->FilterCutoffGlide);
  EXPECT_EQ(Written.FilterResonanceGlide, Read->FilterResonanceGlide);
  EXPECT_EQ(Written.SpareSetting, Read->SpareSetting);
}

TEST(OXVFInstruments, StoredFieldWidths) {
  TEngineTrack Source;
  Source.InstrumentCount = 1;
  TEngineInstrument& I = MakeInstrument(Source, 1);
  I.FadeOut = 70000;             // low 16 bits kept
  I.NoteMap.Samples[59] = 300;   // sample number's low 8 bits kept
  I.NoteMap.Samples[127] = 33;   // keys above 120 are not stored
  TEngineTrack Target;
  ApplyAll(Target, WriteInstruments(Source));
  const TEngineInstrument* Read = Target.GetInstrument(1);
  ASSERT_NE(nullptr, Read);
  // 70000 - 65536 = 4464 is what remains of the fade-out. The sample number likewise loses its
  // high byte: 300 - 256 = 44.
  EXPECT_EQ(70000 & 0xFFFF, Read->FadeOut);
  EXPECT_EQ(44, Read->NoteMap.GetSample(60));
  // Key 128 keeps the 0 of a new instrument, which shows that the 33 set in the source was not
  // written.
  EXPECT_EQ(0, Read->NoteMap.GetSample(128));
}

TEST(OXVFInstruments, WrittenUpToTheInstrumentCountAndIndexZeroIsIgnored) {
  TEngineTrack Source;
  MakeInstrument(Source, 2);
  MakeInstrument(Source, 4);
  // Slot 2 lies within the count and slot 4 beyond it, so a single chunk is expected.
  Source.InstrumentCount = 3;
  const std::vector<TChunk> Chunks = WriteInstruments(Source);
  ASSERT_EQ("INST ", Ids(Chunks));
  // The slot index of an instrument is one byte at the start of the body, unlike the two bytes
  // used by the sample chunks.
  EXPECT_EQ(2, uint8_t(Chunks[0].Body[0]));

  TEngineTrack Target;
  std::string Body = Chunks[0].Body;
  // Everything but the index stays valid, so index 0 alone must make the reader ignore the chunk.
  Body[0] = 0;
  Apply(Target, "INST", Body);
  for (int32_t s = 1; s < TEngineTrack::SlotCount; ++s) EXPECT_EQ(nullptr, Target.GetInstrument(s));
}

TEST(OXVFEnvelopes, KindsArrayOnlyWhenAPointHasItsOwnKind) {
  TEngineEnvelope Envelope(TEngineEnvelope::ekVolume);
  Envelope.Count = 5;
  std::memset(Envelope.Kinds, TEngineEnvelope::eikDefault, sizeof Envelope.Kinds);
  // Flags, six words, seven bytes and the kind byte; then 5 ticks and 5 values.
  const size_t Fixed = 1 + 12 + 7 + 1;
  std::string Bytes = EnvelopeBytes(Envelope);
  // Each point takes two bytes of tick and one of value, giving 21 + 15 = 36 bytes. One differing
  // kind adds a byte for all five points, not just its own, for a total of 41.
  EXPECT_EQ(Fixed + 5 * 3, Bytes.size());
  EXPECT_EQ(0, Bytes[0] & 0x10);

  Envelope.Kinds[3] = TEngineEnvelope::eikCosine;
  Bytes = EnvelopeBytes(Envelope);
  ASSERT_EQ(Fixed + 5 * 4, Bytes.size());
  EXPECT_EQ(0x10, Bytes[0] & 0x10);
  // The kinds follow the ticks and values, at offset 21 + 15 = 36. Points without their own kind
  // are stored as 0x80, and point 3 holds the cosine kind as 2.
  EXPECT_EQ(std::string("\x80\x80\x80\x02\x80", 5), Bytes.substr(Fixed + 15));
}

TEST(OXVFEnvelopes, WithoutKindsEveryPointUsesTheEnvelopesKind) {
  TEngineEnvelope Source(TEngineEnvelope::ekPitch);
  Source.Count = 3;
  std::memset(Source.Kinds, TEngineEnvelope::eikDefault, sizeof Source.Kinds);
  TEngineEnvelope Target(TEngineEnvelope::ekPitch);
  // The target starts with a different kind in every point. The reader has to overwrite these with
  // the default; merely skipping the absent array would leave Hermite behind.
  std::memset(Target.Kinds, TEngineEnvelope::eikHermite, sizeof Target.Kinds);
  TQuvaStream Body;
  Body.SetAsString(EnvelopeBytes(Source));
  Body.Seek(0);
  TChunkReader Reader(Body);
  ReadEnvelope(Reader, Target);
  for (int32_t p = 0; p < 3; ++p) EXPECT_EQ(TEngineEnvelope::eikDefault, Target.Kinds[p]);
}

// A record that claims more points than an envelope holds is read whole; the
// first 256 points are kept and the fields after the record stay in place.
TEST(OXVFEnvelopes, RecordOfMorePointsKeeps256AndStaysAligned) {
  for (bool WithKinds : {false, true}) {
    SCOPED_TRACE(WithKinds ? "with kinds" : "without kinds");
    const uint32_t Points = 300;
    TBody Envelope;
    // Bit 0x10 of the flags announces the kinds array. The words after it are the point count,
    // then 1 to 5 as loop start, loop end, sustain start, sustain end and swing.
    Envelope.U8(WithKinds ? 0x11 : 0x01).U16(Points).U16(1).U16(2).U16(3).U16(4).U16(5);
    Envelope.U8(60).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(1);
    // The values are chosen so that the last point kept is recognisable: point 255 has tick 510
    // and value 255, while the value of point 256 would wrap round to 0.
    for (uint32_t p = 0; p < Points; ++p) Envelope.U16(p * 2);
    for (uint32_t p = 0; p < Points; ++p) Envelope.U8(p);
    if (WithKinds)
      for (uint32_t p = 0; p < Points; ++p) Envelope.U8(p % 5);

    // This envelope directly follows the oversized one. If the 44 surplus points were not skipped
    // in every array, its count, values and LFO depth would be read from the wrong bytes.
    TEngineEnvelope Panning(TEngineEnvelope::ekPanning);
    Panning.Count = 2;
    Panning.Values[0] = 11;
    Panning.Values[1] = 22;
    Panning.LFODepth = 9;
    const TEngineEnvelope Plain(TEngineEnvelope::ekPitch);

    TBody Inst;
    Inst.U8(1).Str("long").Str("").U8(0).U8(0).U8(0).U16(128).U16(0).U8(0).U16(0);
    Inst.U8(0).U8(0).U8(0).U8(255).U16(0xC000).U8(255);
    // One pair of note and sample for each of the 120 stored keys. Fewer pairs would shift
    // everything after them.
    for (uint32_t k = 1; k <= 120; ++k) Inst.U8(k).U8(1);
    Inst.U8(0).U8(128).U32(uint32_t(-1));
    // The records have to come in the order volume, panning, pitch, filter cutoff, filter
    // resonance, since nothing in a record says which envelope it is.
    Inst.Bytes += Envelope.Bytes + EnvelopeBytes(Panning) + EnvelopeBytes(Plain) + EnvelopeBytes(Plain) +
                  EnvelopeBytes(Plain);
    // The last five bytes of the body are the two pitch range values, the two glides and the spare
    // setting. They differ from each other, so an offset of even one byte fails the checks at the
    // end.
    Inst.U8(24).U8(7).U8(0x81).U8(0x82).U8(0x83);

    TEngineTrack Track;
    Apply(Track, "INST", Inst.Bytes);
    const TEngineInstrument* I = Track.GetInstrument(1);
    ASSERT_NE(nullptr, I);
    const TEngineEnvelope& V = I->VolumeEnvelope;
    ASSERT_EQ(256, V.Count);
    EXPECT_EQ(510, V.Ticks[255]);
    EXPECT_EQ(255, V.Values[255]);
    // With the array, point 255 has its own kind, 255 % 5 = 0. Without it the default marker is
    // expected, not the envelope's own kind 1 from the record.
    EXPECT_EQ(WithKinds ? 255 % 5 : TEngineEnvelope::eikDefault, V.Kinds[255]);
    EXPECT_EQ(1, V.LoopStart);
    EXPECT_EQ(5, V.Swing);
    EXPECT_EQ(2, I->PanningEnvelope.Count);
    EXPECT_EQ(22, I->PanningEnvelope.Values[1]);
    EXPECT_EQ(9, I->PanningEnvelope.LFODepth);
    EXPECT_EQ(24, I->PitchRangeSemitones);
    EXPECT_EQ(7, I->PitchRangeCents);
    EXPECT_EQ(0x83, I->SpareSetting);
  }
}

}  // namespace FormatOXVFSamplesTest
