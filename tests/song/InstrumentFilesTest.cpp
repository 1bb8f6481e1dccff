// Tests of the XI and IT instrument-file readers and the instrument-file dispatcher: files cut from the fixture modules against the modules themselves, and hand-built files for slot placement, key maps, envelopes and damaged input.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ModuleFixtureSupport.h"
#include "TestSupport.h"
#include "foundation/QuvaStream.h"
#include "song/EngineInstrument.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatIT.h"
#include "song/formats/EngineFormatXM.h"
#include "tests/MemoryLimitGuard.h"

namespace InstrumentFilesTest {

namespace {

using ModuleFixtures::DataBytes;
using ModuleFixtures::SameSampleFields;

// ---------------------------------------------------------------------------
// Small helpers

std::string U16(uint32_t V) { return {char(V & 0xFF), char((V >> 8) & 0xFF)}; }
// Low half first, so the four bytes are little-endian: 0x01020304 gives 04 03 02 01. U16 masks its
// argument, so the high bits of V need no clearing for the first half.
std::string U32(uint32_t V) { return U16(V) + U16(V >> 16); }
// Overwrites bytes in place. The string keeps its size as long as At plus the new bytes stay
// inside it; a longer write would extend it and shift whatever is appended later, and an At beyond
// the end throws.
void Put(std::string& B, size_t At, const std::string& Bytes) { B.replace(At, Bytes.size(), Bytes); }

void SetStream(TQuvaStream& S, const std::string& Bytes) {
  S.SetAsString(Bytes);
  S.Seek(0);
}

// Loads through the dispatcher, checking that no reader grows the stream.
bool LoadInstrument(TEngineInstrument& Instrument, TEngineTrack& Song, const std::string& Bytes, int32_t StartSlot) {
  TQuvaStream S;
  SetStream(S, Bytes);
  const bool Result = Instrument.LoadFromStream(Song, S, StartSlot);
  EXPECT_EQ(S.GetSize(), int32_t(Bytes.size())) << "a reader must never grow the stream";
  return Result;
}

// Puts a sample with data into Slot, so that the slot search passes it over.
void Occupy(TEngineTrack& Song, int32_t Slot) {
  // The name is all that is set here, and the tests rely on it to keep the slot from being taken.
  // It is also the mark they look for afterwards to see that a load left the slot alone.
  Song.Samples[Slot] = std::make_unique<TEngineSample>(uint32_t(Slot));
  Song.Samples[Slot]->Name = "taken";
}

const TEngineSample* SampleOf(const TEngineTrack& Song, uint16_t Slot) {
  // Sample numbers in a note map count from 1 and 0 stands for no sample, so both 0 and a number
  // past 512 give nullptr instead of indexing the array. The song keeps ownership of the sample.
  return Slot >= 1 && Slot <= 512 ? Song.Samples[Slot].get() : nullptr;
}

bool Empty(const TEngineSample* S) { return !S || S->IsEmpty(); }

::testing::AssertionResult SameSample(const TEngineSample& A, const TEngineSample& B) {
  // The shared comparison runs first and its failure is passed on with its own message; panning
  // and vibrato are checked on top of it.
  if (auto Same = SameSampleFields(A, B); !Same) return Same;
  if (A.Panning != B.Panning || A.PanningActive != B.PanningActive)
    return ::testing::AssertionFailure() << "Panning: " << A.Panning << (A.PanningActive ? " on" : " off") << " vs "
                                         << B.Panning << (B.PanningActive ? " on" : " off");
  if (A.VibratoType != B.VibratoType || A.VibratoSpeed != B.VibratoSpeed || A.VibratoDepth != B.VibratoDepth ||
      A.VibratoRate != B.VibratoRate)
    return ::testing::AssertionFailure() << "vibrato differs";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameEnvelope(const TEngineEnvelope& A, const TEngineEnvelope& B) {
  if (A.Enabled != B.Enabled || A.Loop != B.Loop || A.SustainLoop != B.SustainLoop || A.Carry != B.Carry)
    return ::testing::AssertionFailure() << "switches differ";
  if (A.Count != B.Count) return ::testing::AssertionFailure() << "Count " << A.Count << " vs " << B.Count;
  if (A.LoopStart != B.LoopStart || A.LoopEnd != B.LoopEnd || A.SustainStart != B.SustainStart ||
      A.SustainEnd != B.SustainEnd)
    return ::testing::AssertionFailure() << "loop points differ";
  // Count is known to be equal here. Points past it are not compared, so leftovers in the unused
  // part of the arrays do not make two envelopes differ.
  for (int32_t I = 0; I < A.Count; ++I)
    if (A.Ticks[I] != B.Ticks[I] || A.Values[I] != B.Values[I])
      return ::testing::AssertionFailure() << "point " << I << " differs";
  return ::testing::AssertionSuccess();
}

// Every key of Keys plays, in both songs, the same sample at the same note
// (an empty sample and none count alike).
::testing::AssertionResult SameKeys(const TEngineInstrument& A, const TEngineTrack& SongA, const TEngineInstrument& B,
                                    const TEngineTrack& SongB, int32_t FirstKey, int32_t LastKey) {
  // Keys count from 1 and both ends are included. Slot numbers are deliberately not compared: the
  // same file sample may sit in slot 4 of one song and slot 1 of the other, so each map is
  // followed to its sample and the samples are compared.
  for (int32_t Key = FirstKey; Key <= LastKey; ++Key) {
    if (A.NoteMap.GetNote(Key) != B.NoteMap.GetNote(Key))
      return ::testing::AssertionFailure() << "key " << Key << " plays another note";
    const TEngineSample* SA = SampleOf(SongA, A.NoteMap.GetSample(Key));
    const TEngineSample* SB = SampleOf(SongB, B.NoteMap.GetSample(Key));
    // This test and the next must come before the dereference below: once both have passed,
    // neither pointer is null.
    if (Empty(SA) && Empty(SB)) continue;
    if (Empty(SA) != Empty(SB)) return ::testing::AssertionFailure() << "key " << Key << ": one sample is empty";
    auto Same = SameSample(*SA, *SB);
    if (!Same) return ::testing::AssertionFailure() << "key " << Key << ": " << Same.message();
  }
  return ::testing::AssertionSuccess();
}

std::string Fixture(const std::string& Name) {
  return TestSupport::ReadFileBytes(TestSupport::TestDataDir() + "/instruments/" + Name);
}

// ---------------------------------------------------------------------------
// Hand-built files

struct TXISample {
  // These are bytes, as the file header stores them, while a loaded sample counts frames: 1000
  // bytes of 16-bit stereo become 250 frames. Nothing ties Length to the size of Data, which lets
  // the tests state more than the file holds.
  uint32_t Length = 0, LoopStart = 0, LoopLength = 0;
  // In Type the low two bits select the loop, 0x10 means 16-bit and 0x20 stereo, so 0x31 is a
  // looped 16-bit stereo sample. A Reserved value of 0xAD marks ADPCM data.
  uint8_t Volume = 64, Type = 0, Panning = 128, Reserved = 0;
  int8_t FineTune = 0, RelativeNote = 0;
  // The name is written at byte 18 of a 40-byte header, so it must not exceed 22 bytes or it would
  // push the following headers out of place.
  std::string Name, Data;
};

// The sum of the fields before it: 21 bytes of id, 22 of name, the 0x1A byte, 20 of tracker name
// and 2 of version. Tests that patch a finished file add the offset inside the block to this.
constexpr size_t XIBlock = 66; // the instrument block of a version 0x102 file

// An XI file of version 0x102 whose key map sends every note to KeySample.
std::string XI(const std::vector<TXISample>& Samples, uint8_t KeySample = 0) {
  std::string F = "Extended Instrument: ";
  // Padded to the fixed width of 22 bytes: 13 characters and 9 zeros. A name of another length
  // needs another padding, or all later offsets move.
  F += std::string("xi instrument").append(9, '\0');
  F += "\x1A";
  F += std::string("tracker", 7).append(13, ' ');
  F += U16(0x102);
  // The block holds 96 key bytes, then 48 bytes of volume points from 96 and 48 of panning points
  // from 144, then the envelope settings, and ends with the sample count at 230.
  std::string Block(232, '\0');
  // The file numbers its samples from 0, so a KeySample of 0 means the first sample and not
  // silence.
  for (int32_t K = 0; K < 96; ++K) Block[K] = char(KeySample);
  Block[192] = 2; // two volume points: (0, 64), (10, 32)
  Put(Block, 96, U16(0) + U16(64) + U16(10) + U16(32));
  // The switches of the volume envelope: enabled, without sustain or loop. The matching panning
  // byte at 201 stays 0, so that envelope is off unless a test patches it.
  Block[200] = 1;
  Block[202] = 1;  // vibrato type
  Block[203] = 2;  // sweep
  Block[204] = 3;  // depth
  Block[205] = 4;  // rate
  Put(Block, 206, U16(500));
  Put(Block, 230, U16(uint32_t(Samples.size())));
  F += Block;
  std::string Data;
  // The headers go straight into the file while the data is gathered apart, because an XI file has
  // all sample headers first and then the data of the samples in the same order.
  for (const TXISample& S : Samples) {
    std::string H(40, '\0');
    Put(H, 0, U32(S.Length) + U32(S.LoopStart) + U32(S.LoopLength));
    H[12] = char(S.Volume);
    H[13] = char(S.FineTune);
    H[14] = char(S.Type);
    H[15] = char(S.Panning);
    H[16] = char(S.RelativeNote);
    H[17] = char(S.Reserved);
    Put(H, 18, S.Name);
    F += H;
    Data += S.Data;
  }
  return F + Data;
}

// An 8-bit mono XI sample of N bytes of delta data (all +1: 1, 2, 3 ...).
TXISample Ramp(uint32_t N, const std::string& Name = "ramp") {
  TXISample S;
  S.Length = N;
  S.Name = Name;
  S.Data = std::string(N, '\x01');
  return S;
}

// An IT sample header (data present, 8-bit signed) with its data at DataOffset.
std::string IMPS(uint32_t Length, uint32_t DataOffset, uint32_t C5Speed = 8363) {
  std::string H(80, '\0');
  Put(H, 0, "IMPS");
  H[0x11] = 64;
  // The flag that data is present. The bits for 16-bit, stereo, compression and loop stay clear,
  // so Length, which IT counts in frames, is also the number of bytes.
  H[0x12] = 1;
  H[0x13] = 64;
  Put(H, 0x14, "iti sample");
  H[0x2E] = 1;
  Put(H, 0x30, U32(Length));
  Put(H, 0x3C, U32(C5Speed));
  // The offset counts from the start of the whole file, not from this header, so the caller must
  // know where the data will lie before it builds the header.
  Put(H, 0x48, U32(DataOffset));
  return H;
}

// An IT instrument file with Count samples of 4 bytes each (values S, S, S, S
// for file sample S); key k plays file sample Table[k].
std::string ITI(int32_t Count, const std::vector<uint8_t>& Table, uint32_t C5Speed = 8363) {
  std::string H(554, '\0');
  Put(H, 0, "IMPI");
  Put(H, 4, "FILE.ITI");
  Put(H, 0x20, "iti instrument");
  H[0x18] = char(128);
  // The number of sample headers that follow the 554-byte instrument header.
  H[0x1E] = char(Count);
  H[0x17] = 60;
  // The two bank bytes carry seven bits each, low one first: 5 + 1 * 128 gives the bank 133 that
  // the tests expect.
  H[0x3E] = 5;
  H[0x3F] = 1;
  // The keyboard table holds a pair for each of 120 keys: the note to play, here the key itself,
  // and a file sample number counted from 1. Keys past the end of Table get 0, no sample.
  for (int32_t K = 0; K < 120; ++K) {
    H[0x40 + 2 * K] = char(K);
    H[0x41 + 2 * K] = char(K < int32_t(Table.size()) ? Table[K] : 0);
  }
  std::string Data;
  // The data begins after the last sample header. With two samples that is 554 + 160 = 714, and
  // the second sample's data lies at 718.
  const uint32_t DataStart = 554 + 80 * uint32_t(Count);
  for (int32_t N = 1; N <= Count; ++N) {
    // The header has to be built before the sample's data is appended, since the current size of
    // Data is this sample's offset.
    H += IMPS(4, DataStart + uint32_t(Data.size()), C5Speed);
    Data += std::string(4, char(N));
  }
  return H + Data;
}

// ---------------------------------------------------------------------------
// Files cut from the fixture modules

TEST(InstrumentFiles, FixtureFilesLoadAsTheirModulesHoldThem) {
  OMBRI_REQUIRE_FIXTURES();
  struct TCase {
    const char* File;
    const char* Module;
    bool IT;
    // The range of keys the format can map, counted from 1: an XI file has 96 keys, which land on
    // 13 to 108, and an IT file has 120, which land on 1 to 120.
    int32_t FirstKey, LastKey;
  } const Cases[] = {
      {"drums.xi", "modules/real/grass near the house.xm", false, 13, 108},
      {"lucifer1.xi", "modules/real/MRHPx-HBTN LUCiFER.xm", false, 13, 108},
      {"anotherlife1.iti", "modules/real/another life.it", true, 1, 120},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.File);
    TEngineTrack Module;
    TQuvaStream ModuleStream;
    SetStream(ModuleStream, ModuleFixtures::ReadFixture(C.Module));
    ASSERT_TRUE(C.IT ? LoadIT(Module, ModuleStream) : LoadXM(Module, ModuleStream));
    ASSERT_TRUE(Module.Instruments[1]);
    // The module's first instrument is the reference. It refers into Module, which therefore has
    // to stay alive until the comparisons are done.
    const TEngineInstrument& Expected = *Module.Instruments[1];

    // Slots 3 and 5 are taken: the file's samples go around them.
    TEngineTrack Song;
    Occupy(Song, 3);
    Occupy(Song, 5);
    TEngineInstrument Instrument(1);
    ASSERT_TRUE(LoadInstrument(Instrument, Song, Fixture(C.File), 3));
    EXPECT_EQ(Song.Samples[3]->Name, "taken");
    EXPECT_EQ(Song.Samples[5]->Name, "taken");
    // The search for free slots begins at the given start slot, so nothing may have been created
    // below it.
    for (int32_t Slot = 1; Slot < 3; ++Slot) EXPECT_FALSE(Song.Samples[Slot]) << "slot " << Slot;

    EXPECT_EQ(Instrument.Name, Expected.Name);
    EXPECT_EQ(Instrument.FadeOut, Expected.FadeOut);
    EXPECT_TRUE(SameEnvelope(Instrument.VolumeEnvelope, Expected.VolumeEnvelope));
    EXPECT_TRUE(SameEnvelope(Instrument.PanningEnvelope, Expected.PanningEnvelope));
    // Followed through the keys because the two songs hold the same samples in different slots:
    // here the first ones go to 4 and 6.
    EXPECT_TRUE(SameKeys(Instrument, Song, Expected, Module, C.FirstKey, C.LastKey));
    if (C.IT) {
      EXPECT_TRUE(SameEnvelope(Instrument.PitchEnvelope, Expected.PitchEnvelope));
      EXPECT_EQ(Instrument.FileName, Expected.FileName);
      EXPECT_EQ(Instrument.GlobalVolume, Expected.GlobalVolume);
      EXPECT_EQ(Instrument.Panning, Expected.Panning);
      EXPECT_EQ(Instrument.PanningActive, Expected.PanningActive);
      EXPECT_EQ(Instrument.NewNoteAction, Expected.NewNoteAction);
      EXPECT_EQ(Instrument.DuplicateCheckType, Expected.DuplicateCheckType);
      EXPECT_EQ(Instrument.MIDIBank, Expected.MIDIBank);
      EXPECT_EQ(Instrument.MIDIProgram, Expected.MIDIProgram);
    } else {
      // An XI file states neither a panning for the instrument nor a file name, so these fields
      // must have their fixed values whatever the module's instrument holds.
      EXPECT_EQ(Instrument.Panning, 255);
      EXPECT_FALSE(Instrument.PanningActive);
      EXPECT_EQ(Instrument.FileName, "");
    }
  }
}

// Samples of the fixture files against the published sums of the modules'
// samples, found through the key that plays them.
TEST(InstrumentFiles, FixtureSamplesMatchThePublishedSums) {
  OMBRI_REQUIRE_FIXTURES();
  struct TCase {
    const char* File;
    const char* Module;
    int32_t Key;        // 1..128
    int32_t TableIndex; // sample_index of expected/sample-md5.tsv
  } const Cases[] = {
      {"drums.xi", "modules/real/grass near the house.xm", 47, 5},
      {"drums.xi", "modules/real/grass near the house.xm", 50, 8},   // 16-bit
      {"drums.xi", "modules/real/grass near the house.xm", 60, 18},
      {"lucifer1.xi", "modules/real/MRHPx-HBTN LUCiFER.xm", 49, 0},  // ADPCM, ping-pong loop
      {"anotherlife1.iti", "modules/real/another life.it", 1, 0},    // ADPCM
      {"anotherlife1.iti", "modules/real/another life.it", 72, 1},
      {"anotherlife1.iti", "modules/real/another life.it", 65, 2},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.File) + " key " + std::to_string(C.Key));
    TEngineTrack Song;
    TEngineInstrument Instrument(1);
    ASSERT_TRUE(LoadInstrument(Instrument, Song, Fixture(C.File), 1));
    // The key leads to the slot and the slot to the sample, so a wrong key map fails here as well
    // as wrongly decoded data.
    const TEngineSample* S = SampleOf(Song, Instrument.NoteMap.GetSample(C.Key));
    ASSERT_TRUE(S);
    const std::vector<ModuleFixtures::TRow> Rows = ModuleFixtures::TableRows("sample-md5.tsv", C.Module);
    // Points into Rows, which must outlive it. It stays null when the table has no row for the
    // sample, and the check after the loop stops the test before it is dereferenced.
    const ModuleFixtures::TRow* Row = nullptr;
    for (const auto& R : Rows)
      if (R.at("sample_index") == std::to_string(C.TableIndex)) Row = &R;
    ASSERT_TRUE(Row);
    EXPECT_EQ(std::to_string(S->Length), Row->at("length_frames"));
    EXPECT_EQ(std::to_string(S->Bits), Row->at("bits"));
    // The sum covers the decoded data as it lies in memory, so packed samples are compared after
    // unpacking.
    EXPECT_EQ(TestSupport::MD5Hex(S->Data.get(), size_t(DataBytes(*S))), Row->at("md5"));
    if (S->Loop) {
      EXPECT_EQ(std::to_string(S->LoopStart), Row->at("loop_start"));
      EXPECT_EQ(std::to_string(S->LoopEnd), Row->at("loop_end"));
    }
  }
}

// The drum instrument maps keys to empty samples of the file: they play
// nothing, and its sounding samples fill consecutive slots.
TEST(InstrumentFiles, EmptyFileSamplesTakeNoSlot) {
  OMBRI_REQUIRE_FIXTURES();
  TEngineTrack Song;
  TEngineInstrument Instrument(1);
  ASSERT_TRUE(LoadInstrument(Instrument, Song, Fixture("drums.xi"), 10));
  // File sample 0 is named (no data), 5..8 and 18 hold data; the rest are empty.
  EXPECT_EQ(Instrument.NoteMap.GetSample(13), 10);
  EXPECT_EQ(Instrument.NoteMap.GetSample(39), 0) << "file sample 1 is empty";
  // The sounding samples close up behind slot 10: file samples 5, 6, 7 and 8 take 11 to 14, and 18
  // takes 15. Keys 47, 50 and 60 play file samples 5, 8 and 18.
  EXPECT_EQ(Instrument.NoteMap.GetSample(47), 11);
  EXPECT_EQ(Instrument.NoteMap.GetSample(50), 14);
  EXPECT_EQ(Instrument.NoteMap.GetSample(60), 15);
  EXPECT_EQ(Instrument.NoteMap.GetSample(51), 0) << "file sample 9 is empty";
  for (int32_t Slot = 10; Slot <= 15; ++Slot) EXPECT_FALSE(Song.Samples[Slot]->IsEmpty()) << Slot;
  EXPECT_TRUE(!Song.Samples[16] || Song.Samples[16]->IsEmpty());
}

// ---------------------------------------------------------------------------
// XI files

TEST(InstrumentFiles, XISamplesGoToTheFreeSlotsFromTheStart) {
  TEngineTrack Song;
  // With slot 4 taken and a start at 3, the two samples must land in 3 and 5, each keeping its
  // order in the file.
  Occupy(Song, 4);
  TEngineInstrument Instrument(1);
  // Two samples; every key plays the file's sample 1.
  ASSERT_TRUE(LoadInstrument(Instrument, Song, XI({Ramp(8, "first"), Ramp(6, "second")}, 1), 3));
  ASSERT_TRUE(Song.Samples[3] && Song.Samples[5]);
  EXPECT_EQ(Song.Samples[3]->Name, "first");
  EXPECT_EQ(Song.Samples[5]->Name, "second");
  EXPECT_EQ(Song.Samples[5]->Length, 6u);
  EXPECT_EQ(int8_t(Song.Samples[5]->Data[5]), 6) << "delta-coded data is summed";
  // File key 0 becomes key 13, so the 96 keys end at 108. The keys on either side of that range
  // must have no sample.
  for (int32_t Key = 13; Key <= 108; ++Key) ASSERT_EQ(Instrument.NoteMap.GetSample(Key), 5) << Key;
  EXPECT_EQ(Instrument.NoteMap.GetSample(12), 0);
  EXPECT_EQ(Instrument.NoteMap.GetSample(109), 0);
  EXPECT_EQ(Instrument.NoteMap.GetNote(60), 60);

  EXPECT_EQ(Instrument.Name, "xi instrument");
  EXPECT_EQ(Instrument.FadeOut, 500);
  EXPECT_EQ(Instrument.Panning, 255);
  EXPECT_TRUE(Instrument.VolumeEnvelope.Enabled);
  EXPECT_EQ(Instrument.VolumeEnvelope.Count, 2);
  EXPECT_EQ(Instrument.VolumeEnvelope.Ticks[1], 10);
  EXPECT_EQ(Instrument.VolumeEnvelope.Values[1], 32);
  EXPECT_FALSE(Instrument.PanningEnvelope.Enabled);
  const TEngineSample& S = *Song.Samples[3];
  // The vibrato is stored once per XI instrument but belongs to the sample here. The names cross
  // over: the file's sweep byte, 2, arrives as VibratoRate and its rate byte, 4, as VibratoSpeed.
  EXPECT_EQ(S.VibratoType, 1);
  EXPECT_EQ(S.VibratoRate, 2);
  EXPECT_EQ(S.VibratoDepth, 3);
  EXPECT_EQ(S.VibratoSpeed, 4);
  EXPECT_TRUE(S.PanningActive);
  // With a relative note and a fine tune of 0 the sample gets the base rate of 8363.
  EXPECT_EQ(S.C5Speed, 8363u);
}

TEST(InstrumentFiles, XISampleHeaders) {
  struct TCase {
    const char* Name;
    TXISample Sample;
    // Expected values in frames, unlike the byte counts in the file header.
    uint32_t Length, LoopStart, LoopEnd;
    bool Loop;
    uint8_t Bits, Channels;
    uint16_t Volume;
  };
  auto With = [](uint32_t Length, uint32_t LoopStart, uint32_t LoopLength, uint8_t Type, uint8_t Volume = 64) {
    TXISample S;
    S.Length = Length;
    S.LoopStart = LoopStart;
    S.LoopLength = LoopLength;
    S.Type = Type;
    S.Volume = Volume;
    S.Data = std::string(Length, '\0');
    return S;
  };
  // In the first case a frame takes 4 bytes, so length 1000, loop start 200 and loop end 200 + 400
  // become 250, 50 and 150. A loop end of 550 is cut to the length of 100; an empty loop, or one
  // that starts at the end, is switched off and both points become 0. Volume is capped at 64 and
  // then multiplied by 4: 63 gives 252, 200 gives 256.
  const TCase Cases[] = {
      {"16-bit stereo 1000 bytes", With(1000, 200, 400, 0x31), 250, 50, 150, true, 16, 2, 256},
      {"16-bit mono", With(1000, 200, 400, 0x11), 500, 100, 300, true, 16, 1, 256},
      {"8-bit stereo", With(1000, 200, 400, 0x21), 500, 100, 300, true, 8, 2, 256},
      {"loop end beyond the length", With(100, 50, 500, 1), 100, 50, 100, true, 8, 1, 256},
      {"loop of length 0", With(100, 50, 0, 1), 100, 0, 0, false, 8, 1, 256},
      {"loop start at the length", With(100, 100, 10, 2), 100, 0, 0, false, 8, 1, 256},
      {"volume 63", With(10, 0, 0, 0, 63), 10, 0, 0, false, 8, 1, 252},
      {"volume above 64", With(10, 0, 0, 0, 200), 10, 0, 0, false, 8, 1, 256},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEngineTrack Song;
    TEngineInstrument Instrument(1);
    ASSERT_TRUE(LoadInstrument(Instrument, Song, XI({C.Sample}), 1));
    ASSERT_TRUE(Song.Samples[1]);
    const TEngineSample& S = *Song.Samples[1];
    EXPECT_EQ(S.Length, C.Length);
    EXPECT_EQ(S.Loop, C.Loop);
    EXPECT_EQ(S.LoopStart, C.LoopStart);
    EXPECT_EQ(S.LoopEnd, C.LoopEnd);
    EXPECT_EQ(S.Bits, C.Bits);
    EXPECT_EQ(S.Channels, C.Channels);
    EXPECT_EQ(S.Volume, C.Volume);
  }
}

TEST(InstrumentFiles, XIEnvelopeTicksAndChecks) {
  struct TCase {
    const char* Name;
    std::vector<uint16_t> Ticks;
    uint8_t Count, Sustain, LoopStart, LoopEnd, Type;
    // A tick below the one before it takes over that one's high byte: after 300, which is 256 +
    // 44, a 44 becomes 300 and is accepted. A 20 becomes 276, still below 300, so it gains another
    // 256 and ends as 532.
    std::vector<uint16_t> Expected;
    uint16_t ExpectedCount;
    // Type 7 asks for all three switches and the checks take them away one by one: no points
    // disables the envelope, a sustain point past 12 drops the sustain, and a loop start that is
    // not below its end drops the loop.
    bool Enabled, SustainLoop, Loop;
  } const Cases[] = {
      {"a tick that falls back keeps the high byte", {0, 10, 300, 44}, 4, 1, 0, 3, 7, {0, 10, 300, 300}, 4, true,
       true, true},
      {"and gains 256 when still below", {0, 10, 300, 20}, 4, 1, 0, 3, 7, {0, 10, 300, 532}, 4, true, true, true},
      {"no points", {0, 10}, 0, 0, 0, 1, 7, {0, 10}, 0, false, true, true},
      {"sustain point beyond 12", {0, 10}, 2, 13, 0, 1, 7, {0, 10}, 2, true, false, true},
      {"loop start not below its end", {0, 10}, 2, 1, 1, 1, 7, {0, 10}, 2, true, true, false},
      {"more points than the file has", {0, 10}, 40, 0, 0, 1, 1, {0, 10}, 12, true, false, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string File = XI({Ramp(4)});
    std::string Points;
    // A point is a tick followed by a value, two bytes each; the value is the same 40 throughout
    // because the ticks are what this test is about.
    for (uint16_t T : C.Ticks) Points += U16(T) + U16(40);
    Put(File, XIBlock + 144, Points); // the panning envelope
    // The panning settings are interleaved with those of the volume envelope: the count at 193
    // follows the volume count at 192, and the switches at 201 follow those at 200.
    File[XIBlock + 193] = char(C.Count);
    File[XIBlock + 197] = char(C.Sustain);
    File[XIBlock + 198] = char(C.LoopStart);
    File[XIBlock + 199] = char(C.LoopEnd);
    File[XIBlock + 201] = char(C.Type);
    TEngineTrack Song;
    TEngineInstrument Instrument(1);
    ASSERT_TRUE(LoadInstrument(Instrument, Song, File, 1));
    const TEngineEnvelope& E = Instrument.PanningEnvelope;
    // Goes by the expected list and not by Count, since the ticks are read even when the count is
    // 0.
    for (size_t I = 0; I < C.Expected.size(); ++I) EXPECT_EQ(E.Ticks[I], C.Expected[I]) << "point " << I;
    EXPECT_EQ(E.Values[0], 40);
    EXPECT_EQ(E.Count, C.ExpectedCount);
    // XI has one sustain point, so start and end are equal. The stated number is kept even when it
    // is out of range and the sustain is switched off, as with 13.
    EXPECT_EQ(E.SustainStart, C.Sustain);
    EXPECT_EQ(E.SustainEnd, C.Sustain);
    EXPECT_EQ(E.Enabled, C.Enabled);
    EXPECT_EQ(E.SustainLoop, C.SustainLoop);
    EXPECT_EQ(E.Loop, C.Loop);
    EXPECT_EQ(E.PitchPanCenter, 60);
  }
}

TEST(InstrumentFiles, XIDataPlacesAndDamage) {
  // ADPCM: 16-byte table (deltas 0..7, -8..-1), then two values per byte.
  TXISample ADPCM;
  ADPCM.Length = 4;
  ADPCM.Reserved = 0xAD;
  // The length of 16 must be given because the table begins with a zero byte, which would
  // otherwise end the string. Four values take 16 + 2 bytes, not the 4 that Length suggests.
  ADPCM.Data = std::string("\x00\x01\x02\x03\x04\x05\x06\x07\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF", 16) + "\x21\x0F";
  {
    SCOPED_TRACE("an ADPCM sample is followed by the next sample's data");
    TEngineTrack Song;
    TEngineInstrument Instrument(1);
    ASSERT_TRUE(LoadInstrument(Instrument, Song, XI({ADPCM, Ramp(3)}), 1));
    ASSERT_EQ(Song.Samples[1]->Length, 4u);
    // The byte 0x21 adds table entries 1 and 2, so the sum after two values is 3. The byte 0x0F
    // adds entries 15 and 0, which are -1 and 0, so the sum after four is 2.
    EXPECT_EQ(int8_t(Song.Samples[1]->Data[1]), 3);
    EXPECT_EQ(int8_t(Song.Samples[1]->Data[3]), 2);
    ASSERT_EQ(Song.Samples[2]->Length, 3u);
    // Comes out as 3 only if the reader went on exactly behind the 18 bytes of the packed sample.
    EXPECT_EQ(int8_t(Song.Samples[2]->Data[2]), 3);
  }
  {
    SCOPED_TRACE("data cut short");
    std::string File = XI({Ramp(100)});
    File.resize(File.size() - 60);
    TEngineTrack Song;
    TEngineInstrument Instrument(1);
    ASSERT_TRUE(LoadInstrument(Instrument, Song, File, 1));
    EXPECT_EQ(Song.Samples[1]->Length, 40u);
  }
  {
    SCOPED_TRACE("stereo cut short keeps the frames whose right value arrived");
    TXISample Stereo = Ramp(8);
    Stereo.Type = 0x20;
    std::string File = XI({Stereo});
    // Stereo data holds the whole left channel and then the right one. Of 4 + 4 bytes, 4 left and
    // 2 right values remain, which makes 2 complete frames; in memory they are interleaved as 1,
    // 1, 2, 2.
    File.resize(File.size() - 2);
    TEngineTrack Song;
    TEngineInstrument Instrument(1);
    ASSERT_TRUE(LoadInstrument(Instrument, Song, File, 1));
    ASSERT_EQ(Song.Samples[1]->Length, 2u);
    EXPECT_EQ(int8_t(Song.Samples[1]->Data[2]), 2);
    EXPECT_EQ(int8_t(Song.Samples[1]->Data[3]), 2);
  }
  {
    SCOPED_TRACE("a huge declared length without data");
    TXISample Huge = Ramp(0);
    // The length must come from the data that is there: the load succeeds with an empty sample and
    // no data is held for the stated size.
    Huge.Length = 0xFFFFFFF0u;
    Huge.Type = 0x30;
    TEngineTrack Song;
    TEngineInstrument Instrument(1);
    ASSERT_TRUE(LoadInstrument(Instrument, Song, XI({Huge}), 1));
    EXPECT_EQ(Song.Samples[1]->Length, 0u);
    EXPECT_EQ(Song.Samples[1]->DataSize, 0u);
  }
}

// A sample longer than 16,000,000 bytes loads whole, and the sample after it
// reads its own data.
TEST(InstrumentFiles, XILongSampleLoadsWhole) {
  constexpr uint32_t Long = 17000000;
  TXISample Big;
  Big.Length = Long;
  Big.Name = "long";
  Big.Data.resize(Long);
  uint8_t Previous = 0;
  // The multiplication spreads the values so that shifted data does not match, and the lowest bit
  // is set so that no value is 0 and a stretch left unfilled shows up.
  auto ValueOf = [](uint32_t I) { return uint8_t(((I * 2654435761u) >> 24) | 1); };
  for (uint32_t I = 0; I < Long; ++I) {
    // The inverse of the reader's summing: each byte is the difference from the previous value and
    // wraps modulo 256.
    Big.Data[I] = char(uint8_t(ValueOf(I) - Previous));
    Previous = ValueOf(I);
  }
  TEngineTrack Song;
  TEngineInstrument Instrument(1);
  ASSERT_TRUE(LoadInstrument(Instrument, Song, XI({Big, Ramp(300, "after")}), 1));
  EXPECT_FALSE(Instrument.ShortOfData);
  const TEngineSample& S = *Song.Samples[1];
  ASSERT_EQ(S.Length, Long);
  uint32_t Differing = 0;
  // Differences are counted and checked once, instead of running an expectation for each of 17
  // million values.
  for (uint32_t I = 0; I < Long; ++I) Differing += S.Data[I] != ValueOf(I);
  EXPECT_EQ(Differing, 0u);
  ASSERT_EQ(Song.Samples[2]->Length, 300u);
  EXPECT_EQ(Song.Samples[2]->Data[299], 44); // 300 deltas of +1, modulo 256
}

// More data for one sample than a sample holds fails the load and says why; a
// stated length the file does not hold keeps what it holds. The limit is lowered
// so that small files reach it.
TEST(InstrumentFiles, XIMoreDataThanASampleHoldsFailsTheLoad) {
  // A local of the test body, so the lowered limit holds for all the cases below and ends with the
  // test.
  const TestSupport::TMemoryLimitGuard Limits({.HeldBytes = 1000});
  TXISample Packed;
  Packed.Length = 1002;
  Packed.Reserved = 0xAD;
  // The file has just 517 bytes for this sample, below the limit, but 501 packed bytes unfold to
  // 1002 values. The limit therefore has to be applied to the unpacked size.
  Packed.Data = std::string(16 + 501, '\x11');
  TXISample Stated = Ramp(900);
  // States more than the limit although the file holds 900 bytes. It must load, since the limit
  // concerns the data found and not the length claimed.
  Stated.Length = 5000;
  struct TCase {
    const char* What;
    TXISample Sample;
    bool Loads;
    uint32_t Frames;
  };
  for (const TCase& C : {TCase{"as much as a sample holds", Ramp(1000), true, 1000},
                         TCase{"a byte more", Ramp(1001), false, 0}, TCase{"packed values beyond it", Packed, false, 0},
                         TCase{"more stated than the file holds", Stated, true, 900}}) {
    SCOPED_TRACE(C.What);
    TEngineTrack Song;
    TEngineInstrument Instrument(1);
    EXPECT_EQ(LoadInstrument(Instrument, Song, XI({C.Sample}), 1), C.Loads);
    // The reason must be told apart: a sample beyond the limit sets TooLarge, while ShortOfMemory
    // stays false in all four cases.
    EXPECT_EQ(Instrument.TooLarge, !C.Loads);
    EXPECT_FALSE(Instrument.ShortOfMemory);
    if (C.Loads) {
      EXPECT_EQ(Song.Samples[1]->Length, C.Frames);
    }
  }
}

TEST(InstrumentFiles, XIHeaderFailures) {
  const std::string Good = XI({Ramp(4, "one"), Ramp(4, "two")});
  std::string WrongId = Good;
  WrongId[0] = 'e';
  std::string OldVersion = Good;
  Put(OldVersion, 64, U16(0x0001)); // would put the block before the file
  // The version decides where the instrument block starts. One above 0x102 moves it further back,
  // so the 232 bytes left after offset 66 no longer hold the whole block.
  std::string LaterBlock = Good;
  Put(LaterBlock, 64, U16(0x0103));
  struct TCase {
    const char* Name;
    std::string File;
  } const Cases[] = {
      {"short header", Good.substr(0, 65)},
      {"wrong id", WrongId},
      {"block before the file", OldVersion},
      {"short block", Good.substr(0, 66 + 231)},
      {"block beyond its place", LaterBlock.substr(0, 66 + 232)},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEngineTrack Song;
    TEngineInstrument Instrument(1);
    TQuvaStream S;
    SetStream(S, C.File);
    // Calls the XI reader directly, so that the refusal is its own and not the dispatcher's.
    EXPECT_FALSE(Instrument.LoadXI(Song, S, 1));
    EXPECT_FALSE(Song.Samples[1]);
  }

  // The second sample header is cut: the instrument is cleared, the sample
  // already placed stays.
  TEngineTrack Song;
  TEngineInstrument Instrument(1);
  TQuvaStream S;
  // Keeps the header, the block, the first 40-byte sample header and 20 bytes of the second.
  // Sample slots are thus filled while the headers are read, before any data is reached.
  SetStream(S, Good.substr(0, 66 + 232 + 60));
  EXPECT_FALSE(Instrument.LoadXI(Song, S, 1));
  EXPECT_EQ(Instrument.Name, "");
  EXPECT_EQ(Instrument.FadeOut, 0);
  ASSERT_TRUE(Song.Samples[1]);
  EXPECT_EQ(Song.Samples[1]->Name, "one");
}

// ---------------------------------------------------------------------------
// IT instrument files

TEST(InstrumentFiles, ITIKeysPlayTheSlotsOfTheFileSamples) {
  TEngineTrack Song;
  Occupy(Song, 2);
  TEngineInstrument Instrument(1);
  // Key 0 plays sample 2, key 1 sample 1, key 2 sample 9 (not in the file).
  ASSERT_TRUE(LoadInstrument(Instrument, Song, ITI(2, {2, 1, 9}), 1));
  // Key 0 of the file is key 1 here. Slot 2 is taken, so file sample 1 goes to slot 1 and file
  // sample 2 to slot 3, and the key map has to be translated accordingly.
  EXPECT_EQ(Instrument.NoteMap.GetSample(1), 3);
  EXPECT_EQ(Instrument.NoteMap.GetSample(2), 1);
  EXPECT_EQ(Instrument.NoteMap.GetSample(3), 0);
  EXPECT_EQ(Instrument.NoteMap.GetSample(4), 0);
  EXPECT_EQ(Instrument.NoteMap.GetNote(1), 1);
  EXPECT_EQ(Instrument.NoteMap.GetNote(120), 120);
  ASSERT_TRUE(Song.Samples[1] && Song.Samples[3]);
  // The data of each file sample repeats its own number, so the first value tells which sample
  // reached the slot.
  EXPECT_EQ(Song.Samples[1]->Data[0], 1);
  EXPECT_EQ(Song.Samples[3]->Data[0], 2);
  EXPECT_EQ(Song.Samples[3]->Length, 4u);
  EXPECT_EQ(Song.Samples[3]->Name, "iti sample");
  EXPECT_EQ(Instrument.Name, "iti instrument");
  EXPECT_EQ(Instrument.FileName, "FILE.ITI");
  EXPECT_EQ(Instrument.MIDIBank, 133);
  EXPECT_FALSE(Song.HasPluginBlobs);
}

TEST(InstrumentFiles, ITIHeaderRules) {
  std::string NoBanks = ITI(1, {1});
  // A bank byte with its top bit set means that no bank is given; the result is 0xC000, the same
  // value that a cleared instrument has.
  NoBanks[0x3E] = char(0x80);
  NoBanks[0x3F] = char(0x80);
  std::string BadSample = ITI(2, {1, 2});
  Put(BadSample, 554 + 80, "IMPX");
  std::string MIDI = ITI(1, {1});
  MIDI[0x3C] = 3;
  MIDI[0x3D] = 10;
  struct TCase {
    const char* Name;
    std::string File;
    bool Loads;
    uint16_t MIDIBank;
    // Not compared when FirstLength is -1. A speed of 0 is replaced by 8363, and one of 255 is
    // raised to 256.
    uint32_t C5Speed;    // of the first sample
    int32_t FirstLength; // -1: no first sample
  } const Cases[] = {
      {"banks given", ITI(1, {1}), true, 133, 8363, 4},
      {"no banks", NoBanks, true, 0xC000, 8363, 4},
      {"C5 speed 0", ITI(1, {1}, 0), true, 133, 8363, 4},
      {"C5 speed 255", ITI(1, {1}, 255), true, 133, 256, 4},
      {"short header", ITI(1, {1}).substr(0, 553), false, 0xC000, 0, -1},
      {"wrong id", ITI(1, {1}).replace(0, 4, "IMPS"), false, 0xC000, 0, -1},
      // The first sample's data lay after the cut.
      {"short sample header", ITI(2, {1, 2}).substr(0, 554 + 80 + 79), false, 0xC000, 8363, 0},
      {"wrong sample id", BadSample, false, 0xC000, 8363, 4},
      {"MIDI output leaves the song alone", MIDI, true, 133, 8363, 4},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEngineTrack Song;
    TEngineInstrument Instrument(1);
    TQuvaStream S;
    SetStream(S, C.File);
    // LoadITI is called directly, so the check that the stream did not grow, which LoadInstrument
    // would make, is repeated on the next line.
    EXPECT_EQ(Instrument.LoadITI(Song, S, 1), C.Loads);
    EXPECT_EQ(S.GetSize(), int32_t(C.File.size()));
    EXPECT_EQ(Instrument.MIDIBank, C.MIDIBank);
    // A failure in a sample header clears the instrument although its own header had been read by
    // then, while a sample already placed stays in the song.
    EXPECT_EQ(Instrument.Name, C.Loads ? "iti instrument" : "");
    EXPECT_EQ(bool(Song.Samples[1]), C.FirstLength >= 0);
    if (C.FirstLength >= 0 && Song.Samples[1]) {
      EXPECT_EQ(Song.Samples[1]->C5Speed, C.C5Speed);
      EXPECT_EQ(int64_t(Song.Samples[1]->Length), C.FirstLength);
    }
    EXPECT_FALSE(Song.HasPluginBlobs);
  }
}

// Running out of slots is not a failure: the load succeeds, and the keys that would play the
// dropped samples are left without one.
TEST(InstrumentFiles, NoFreeSlotMeansNoSample) {
  for (const bool IT : {false, true}) {
    SCOPED_TRACE(IT ? "ITI" : "XI");
    TEngineTrack Song;
    Occupy(Song, 512);
    TEngineInstrument Instrument(1);
    const std::string File = IT ? ITI(1, std::vector<uint8_t>(120, 1)) : XI({Ramp(4)});
    ASSERT_TRUE(LoadInstrument(Instrument, Song, File, 512));
    for (int32_t Key = 1; Key <= 128; ++Key) ASSERT_EQ(Instrument.NoteMap.GetSample(Key), 0) << Key;
    // 513 lies past the last slot, so there is nothing to search. The same instrument is used
    // again, which also requires the second load to leave no sample in the map.
    ASSERT_TRUE(LoadInstrument(Instrument, Song, File, 513));
    for (int32_t Key = 1; Key <= 128; ++Key) ASSERT_EQ(Instrument.NoteMap.GetSample(Key), 0) << Key;
    EXPECT_EQ(Song.Samples[512]->Name, "taken");
  }
}

// ---------------------------------------------------------------------------
// The dispatcher

TEST(InstrumentFiles, DispatcherRefusalLeavesAClearedInstrument) {
  // Covers an empty file, ids without the rest of their header, and 600 bytes that are long enough
  // for either header but carry no known id.
  for (const std::string& Junk : {std::string(), std::string("IMPI"), std::string("Extended Instrument"),
                                  std::string("OXVI"), std::string(600, 'x')}) {
    SCOPED_TRACE(Junk.substr(0, 20));
    TEngineTrack Song;
    TEngineInstrument Instrument(9);
    // Old contents are planted first, so that the checks after the refusal show a real clearing
    // and not just a new object's defaults. The index given at construction must survive it.
    Instrument.Name = "old";
    Instrument.FadeOut = 77;
    Instrument.NoteMap.Samples[0] = 3;
    EXPECT_FALSE(LoadInstrument(Instrument, Song, Junk, 1));
    EXPECT_EQ(Instrument.Name, "");
    EXPECT_EQ(Instrument.FadeOut, 0);
    EXPECT_EQ(Instrument.NoteMap.Samples[0], 0);
    EXPECT_EQ(Instrument.Index, 9u);
    // A slot object may exist after the refusal as long as it is empty. Both ends count, slot 0
    // included.
    for (int32_t Slot = 0; Slot <= 512; ++Slot) ASSERT_TRUE(!Song.Samples[Slot] || Song.Samples[Slot]->IsEmpty());
  }
}

} // namespace

}  // namespace InstrumentFilesTest
