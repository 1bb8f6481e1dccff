// Sample and instrument files whose stream ends or fails inside the sample data, in every stored form the
// sample-file and instrument-file readers take: the load tells it (ShortOfData), so that the libraries can
// refuse what a module reader keeps padded with zeros.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ShortStream.h"
#include "TestSupport.h"
#include "foundation/QuvaStream.h"
#include "song/EngineInstrument.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatIT.h"
#include "song/formats/EngineFormatOXVF.h"
#include "song/formats/EngineLoad.h"

namespace SampleDataCutTest {

namespace {

using TestSupport::TCutReadStream;
using TKind = TCutReadStream::TKind;

std::string U16(uint32_t V) { return {char(V & 0xFF), char((V >> 8) & 0xFF)}; }
std::string U32(uint32_t V) { return U16(V) + U16(V >> 16); }
void Put(std::string& B, size_t At, const std::string& Bytes) { B.replace(At, Bytes.size(), Bytes); }

// Count bytes without a run of zeros, so that zeros in place of them show.
std::string Noise(size_t Count, uint32_t Seed) {
  std::string Out(Count, '\0');
  uint32_t State = Seed * 2654435761u + 1;
  for (char& C : Out) {
    State = State * 1664525u + 1013904223u;
    C = char((State >> 24) | 1);
  }
  return Out;
}

// Slot 1 of Song: Size bytes of 8-bit mono noise, prepared.
TEngineSample& PutNoiseSample(TEngineTrack& Song, uint32_t Size, uint32_t Seed) {
  Song.Samples[1] = std::make_unique<TEngineSample>(1);
  TEngineSample& S = *Song.Samples[1];
  S.Bits = 8;
  S.Channels = 1;
  EXPECT_TRUE(S.SetDataSize(Size));
  const std::string Data = Noise(Size, Seed);
  std::memcpy(S.Data.get(), Data.data(), Size);
  S.Length = Size;
  S.Prepare(true);
  return S;
}

// A file and where its sample data lies: the bytes a cut falls in.
struct TFile {
  std::string Name;
  std::string Bytes;
  size_t DataStart = 0, DataEnd = 0;
};

// --- Sample files

// A WAV file whose data chunk comes last, as recorders write it.
TFile WAV(const std::string& Name, uint16_t Tag, uint16_t Channels, uint16_t Bits, uint16_t BlockAlign,
          size_t DataBytes) {
  const std::string Fmt = "fmt " + U32(16) + U16(Tag) + U16(Channels) + U32(8000) + U32(8000u * BlockAlign) +
                          U16(BlockAlign) + U16(Bits);
  const std::string Head = "WAVE" + Fmt + "data" + U32(uint32_t(DataBytes));
  const std::string Bytes = "RIFF" + U32(uint32_t(Head.size() + DataBytes)) + Head + Noise(DataBytes, Bits);
  return {Name, Bytes, Bytes.size() - DataBytes, Bytes.size()};
}

// An S3M sample file: 80-byte header, data from 80 on (Length counts bytes).
TFile S3I(const std::string& Name, uint8_t Flags, uint32_t Length) {
  std::string H(80, '\0');
  H[0] = 1;
  Put(H, 14, U16(5));
  Put(H, 16, U32(Length));
  H[28] = 64;
  H[31] = char(Flags);
  Put(H, 32, U32(8363));
  Put(H, 48, "s3i sample");
  Put(H, 76, "SCRS");
  return {Name, H + Noise(Length, Flags), 80, 80 + size_t(Length)};
}

// An IT sample header whose data lies at DataOffset; Flags bit 0 data, 1 16-bit, 2 stereo, 3 compressed.
std::string IMPS(uint8_t Flags, uint8_t Conversion, uint32_t Length, uint32_t DataOffset) {
  std::string H(80, '\0');
  Put(H, 0, "IMPS");
  H[0x11] = 64;
  H[0x12] = char(Flags);
  H[0x13] = 64;
  Put(H, 0x14, "it sample");
  H[0x2E] = char(Conversion);
  Put(H, 0x30, U32(Length));
  Put(H, 0x3C, U32(8363));
  Put(H, 0x48, U32(DataOffset));
  return H;
}

// IT-compressed data of a smooth wave of Frames frames.
std::string Compressed(uint8_t Bits, uint8_t Channels, uint32_t Frames, bool IT215) {
  TEngineSample S(1);
  S.Bits = Bits;
  S.Channels = Channels;
  EXPECT_TRUE(S.SetDataSize(Frames * Channels * (Bits / 8u)));
  const uint32_t Values = Frames * Channels;
  for (uint32_t I = 0; I < Values; ++I) {
    const int32_t V = int32_t(std::lround(std::sin(I * 0.01) * (Bits == 16 ? 20000 : 90)));
    S.Data[I * (Bits / 8u)] = uint8_t(V);
    if (Bits == 16) S.Data[I * 2 + 1] = uint8_t(uint32_t(V) >> 8);
  }
  S.Length = Frames;
  TQuvaStream Out;
  EXPECT_TRUE(TEngineSample::SaveITCompressed(S, Out, IT215));
  return Out.GetAsString();
}

// One sample of an IT sample or instrument file: its header fields and stored data.
struct TITSample {
  uint8_t Flags, Conversion;
  uint32_t Length;
  std::string Data;
};

const std::string ADPCMTable = std::string("\x00\x01\x02\x03\x04\x05\x06\x07", 8) + "\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF";

std::vector<std::pair<std::string, TITSample>> ITForms() {
  return {
      {"8-bit signed", {1, 1, 600, Noise(600, 1)}},
      {"16-bit unsigned", {3, 0, 300, Noise(600, 2)}},
      {"16-bit stereo", {7, 1, 150, Noise(600, 3)}},
      {"ADPCM", {1, 255, 601, ADPCMTable + Noise(301, 4)}},
      {"compressed 8-bit", {9, 1, 3000, Compressed(8, 1, 3000, false)}},
      {"compressed 16-bit, twice integrated", {11, 5, 3000, Compressed(16, 1, 3000, true)}},
      {"compressed 8-bit stereo", {13, 1, 2000, Compressed(8, 2, 2000, false)}},
  };
}

TFile ITS(const std::string& Name, const TITSample& S) {
  return {Name, IMPS(S.Flags, S.Conversion, S.Length, 80) + S.Data, 80, 80 + S.Data.size()};
}

// --- Instrument files

// An XI sample: Type bit 4 16-bit, bit 5 stereo; ADPCM data when Reserved is 0xAD.
struct TXISample {
  uint32_t Length;
  uint8_t Type = 0, Reserved = 0;
  std::string Data;
};

// An XI file of version 0x102 whose keys all play file sample 0; the data of
// sample Cut is where a cut falls.
TFile XI(const std::string& Name, const std::vector<TXISample>& Samples, size_t Cut = 0) {
  std::string F = "Extended Instrument: ";
  F += std::string("xi instrument").append(9, '\0');
  F += "\x1A";
  F += std::string("tracker", 7).append(13, ' ');
  F += U16(0x102);
  std::string Block(232, '\0');
  Put(Block, 230, U16(uint32_t(Samples.size())));
  F += Block;
  for (const TXISample& S : Samples) {
    std::string H(40, '\0');
    Put(H, 0, U32(S.Length));
    H[12] = 64;
    H[14] = char(S.Type);
    H[15] = char(128);
    H[17] = char(S.Reserved);
    Put(H, 18, "xi sample");
    F += H;
  }
  TFile File{Name, F, 0, 0};
  for (size_t I = 0; I < Samples.size(); ++I) {
    if (I == Cut) File.DataStart = File.Bytes.size();
    File.Bytes += Samples[I].Data;
    if (I == Cut) File.DataEnd = File.Bytes.size();
  }
  return File;
}

// An IT instrument file whose keys all play file sample 1; the data of file
// sample Cut + 1 is where a cut falls.
TFile ITI(const std::string& Name, const std::vector<TITSample>& Samples, size_t Cut = 0) {
  std::string H(554, '\0');
  Put(H, 0, "IMPI");
  Put(H, 0x20, "it instrument");
  H[0x18] = char(128);
  H[0x1E] = char(Samples.size());
  for (int32_t K = 0; K < 120; ++K) {
    H[0x40 + 2 * K] = char(K);
    H[0x41 + 2 * K] = 1;
  }
  uint32_t Offset = 554 + 80 * uint32_t(Samples.size());
  std::vector<uint32_t> Starts;
  for (const TITSample& S : Samples) {
    H += IMPS(S.Flags, S.Conversion, S.Length, Offset);
    Starts.push_back(Offset);
    Offset += uint32_t(S.Data.size());
  }
  for (const TITSample& S : Samples) H += S.Data;
  return {Name, H, Starts[Cut], Starts[Cut] + Samples[Cut].Data.size()};
}

// The own instrument file: a song of the own format holding instrument 1 with a 400-frame sample.
TFile OXVI() {
  TEngineTrack Song;
  Song.InstrumentMode = true;
  Song.Instruments[1] = std::make_unique<TEngineInstrument>(1);
  for (int32_t K = 0; K < TEngineInstrument::PlayableKeys; ++K) Song.Instruments[1]->NoteMap.Samples[K] = 1;
  PutNoiseSample(Song, 400, 9);
  TQuvaStream Out;
  EXPECT_TRUE(SaveOXVF(Song, Out));
  std::string Bytes = Out.GetAsString();
  std::memcpy(Bytes.data(), "OXVI", 4);
  const size_t Start = Bytes.find(Noise(400, 9));
  EXPECT_NE(Start, std::string::npos);
  return {"own instrument file", Bytes, Start, Start + 400};
}

// --- The cuts

// A load of one file from Stream: whether it loaded and whether its data came up short.
struct TResult {
  bool Loaded = false;
  bool Short = false;
  uint32_t Frames = 0; // of the (first) sample
};
using TLoad = std::function<TResult(TQuvaStream&)>;

TResult LoadSampleFile(TQuvaStream& Stream) {
  TEngineSample S(1);
  S.ShortOfData = true; // a load starts afresh
  TResult R;
  R.Loaded = S.LoadFromStream(Stream);
  R.Short = S.ShortOfData;
  R.Frames = S.Length;
  return R;
}

TResult LoadInstrumentFile(TQuvaStream& Stream) {
  TEngineTrack Song;
  TEngineInstrument Instrument(1);
  Instrument.ShortOfData = true;
  TResult R;
  R.Loaded = Instrument.LoadFromStream(Song, Stream, 1);
  R.Short = Instrument.ShortOfData;
  const TEngineSample* First = Song.GetSample(Instrument.NoteMap.GetSample(60));
  R.Frames = First ? First->Length : 0;
  return R;
}

// The whole file loads as sound data; cut in the middle of its data or before
// its last byte, whether the file was short before the read, ends while it is
// read or fails there, it never loads as sound data.
void ExpectCutsRefused(const TFile& F, const TLoad& Load) {
  SCOPED_TRACE(F.Name);
  ASSERT_LT(F.DataStart, F.DataEnd);
  {
    TQuvaStream Whole;
    Whole.SetAsString(F.Bytes);
    Whole.Seek(0);
    const TResult R = Load(Whole);
    ASSERT_TRUE(R.Loaded);
    EXPECT_FALSE(R.Short);
    EXPECT_GT(R.Frames, 0u);
  }
  for (const size_t Cut : {F.DataStart + (F.DataEnd - F.DataStart) / 2, F.DataEnd - 1}) {
    SCOPED_TRACE("cut at " + std::to_string(Cut));
    TQuvaStream Before;
    Before.SetAsString(F.Bytes.substr(0, Cut));
    Before.Seek(0);
    TCutReadStream Ends(F.Bytes, int32_t(Cut), TKind::Ends);
    TCutReadStream Fails(F.Bytes, int32_t(Cut), TKind::Fails);
    const std::pair<const char*, TQuvaStream*> Streams[] = {
        {"short before the read", &Before}, {"ends while read", &Ends}, {"a read fails", &Fails}};
    for (const auto& [Name, Stream] : Streams) {
      const TResult R = Load(*Stream);
      EXPECT_FALSE(R.Loaded && !R.Short) << Name;
    }
  }
}

} // namespace

TEST(SampleDataCut, SampleFilesCutInTheirDataAreTold) {
  std::vector<TFile> Files = {
      WAV("WAV 8-bit", 1, 1, 8, 1, 700),
      WAV("WAV 16-bit stereo", 1, 2, 16, 4, 800),
      WAV("WAV 24-bit", 1, 1, 24, 3, 900),
      WAV("WAV 32-bit", 1, 1, 32, 4, 800),
      WAV("WAV float", 3, 2, 32, 8, 800),
      WAV("WAV extensible 16-bit", 0xFFFE, 1, 16, 2, 800),
      WAV("WAV IMA ADPCM", 17, 1, 4, 36, 3 * 36),
      S3I("S3M 8-bit", 0, 700),
      S3I("S3M 16-bit", 4, 700),
      S3I("S3M 8-bit stereo", 2, 700),
      S3I("S3M 16-bit stereo", 6, 800),
  };
  for (const auto& [Name, Sample] : ITForms()) Files.push_back(ITS("IT " + Name, Sample));
  for (const TFile& F : Files) ExpectCutsRefused(F, LoadSampleFile);
}

TEST(SampleDataCut, InstrumentFilesCutInTheirSampleDataAreTold) {
  std::vector<TFile> Files = {
      XI("XI 8-bit", {{700, 0, 0, Noise(700, 1)}}),
      XI("XI 16-bit", {{700, 0x10, 0, Noise(700, 2)}}),
      XI("XI 8-bit stereo", {{700, 0x20, 0, Noise(700, 3)}}),
      XI("XI 16-bit stereo", {{800, 0x30, 0, Noise(800, 4)}}),
      XI("XI ADPCM", {{601, 0, 0xAD, ADPCMTable + Noise(301, 5)}}),
      // The keys play the first sample alone: a cut in the second counts too.
      XI("XI first of two", {{500, 0, 0, Noise(500, 6)}, {500, 0, 0, Noise(500, 7)}}, 0),
      XI("XI second of two", {{500, 0, 0, Noise(500, 6)}, {500, 0, 0, Noise(500, 7)}}, 1),
      OXVI(),
  };
  for (const auto& [Name, Sample] : ITForms()) Files.push_back(ITI("ITI " + Name, {Sample}));
  const TITSample Plain{1, 1, 500, Noise(500, 8)};
  Files.push_back(ITI("ITI first of two", {Plain, Plain}, 0));
  Files.push_back(ITI("ITI second of two", {Plain, Plain}, 1));
  for (const TFile& F : Files) ExpectCutsRefused(F, LoadInstrumentFile);
}

// Whole files cut from other trackers' modules (IT-compressed, ADPCM, stereo
// halves, samples without data) end where their headers say: none is told short.
TEST(SampleDataCut, WholeFilesFromOtherTrackersAreNotTold) {
  const auto Load = [](const char* Name, const TLoad& With) {
    SCOPED_TRACE(Name);
    TQuvaStream Stream;
    Stream.SetAsString(TestSupport::ReadFileBytes(TestSupport::TestDataDir() + "/instruments/" + Name));
    Stream.Seek(0);
    const TResult R = With(Stream);
    EXPECT_TRUE(R.Loaded);
    EXPECT_FALSE(R.Short);
  };
  for (const char* Name : {"stereo16.s3i", "purple.s3i", "stereo16.its"}) Load(Name, LoadSampleFile);
  for (const char* Name : {"anotherlife1.iti", "drums.xi", "lucifer1.xi"}) Load(Name, LoadInstrumentFile);
}

// A module keeps loading what a read that ended leaves: the sample keeps the
// length its header gives, zeros after the cut (the load tells the cut).
TEST(SampleDataCut, AModuleKeepsItsCutSamplePaddedWithZeros) {
  TEngineTrack Song;
  // Noise does not compress: the writer stores it plain.
  PutNoiseSample(Song, 1000, 11).Name = "cut";
  const std::string Data = Noise(1000, 11);
  TQuvaStream Out;
  ASSERT_TRUE(SaveIT(Song, Out));
  const std::string Bytes = Out.GetAsString();
  const size_t Start = Bytes.find(Data);
  ASSERT_NE(Start, std::string::npos);

  TCutReadStream Cut(Bytes, int32_t(Start + 400), TKind::Ends);
  TEngineTrack Loaded;
  ASSERT_TRUE(LoadFromStream(Loaded, &Cut));
  const TEngineSample* L = Loaded.GetSample(1);
  ASSERT_NE(L, nullptr);
  ASSERT_EQ(L->Length, 1000u);
  EXPECT_TRUE(L->ShortOfData);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(L->Data.get()), 400), Data.substr(0, 400));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(L->Data.get()) + 400, 600), std::string(600, '\0'));
}

} // namespace SampleDataCutTest
