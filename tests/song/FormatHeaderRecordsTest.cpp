// Tests of the XM and IT header records and header probes: every record's bytes survive decoding and encoding, and each probe refuses exactly what its loader refuses with the song untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/QuvaStream.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatIT.h"
#include "song/formats/EngineFormatXM.h"

namespace FormatHeaderRecordsTest {

namespace {

using Bytes = std::vector<uint8_t>;

// The record's bytes decoded and encoded again (into a buffer of 0xCC, so
// that a byte ToBytes leaves unwritten shows).
template <typename TRecord> Bytes RoundTrip(const Bytes& In) {
  TRecord Record;
  Record.FromBytes(In.data());
  Bytes Out(In.size(), 0xCC);
  Record.ToBytes(Out.data());
  return Out;
}

struct TRecordCase {
  const char* Name;
  int32_t ByteSize, FormatSize;
  Bytes (*Trip)(const Bytes&);
  std::vector<std::pair<size_t, size_t>> Reserved; // written as zeros: [first, end)
};

template <typename TRecord>
TRecordCase Case(const char* Name, int32_t FormatSize, std::vector<std::pair<size_t, size_t>> Reserved = {}) {
  return {Name, TRecord::ByteSize, FormatSize, &RoundTrip<TRecord>, std::move(Reserved)};
}

// Every field is decoded from and encoded to the same bytes: a field placed
// differently by the two directions changes some byte of random input.
TEST(FormatHeaderRecords, BytesSurviveDecodingAndEncoding) {
  using namespace EngineFormatXM;
  namespace IT = EngineFormatIT;
  const TRecordCase Cases[] = {
      Case<TSongHeader>("XM song header", 80),
      Case<TPatternHeader>("XM pattern header", 9),
      Case<TInstrumentHeader>("XM instrument header", 29),
      Case<TInstrumentExtra>("XM instrument header, second part", 212),
      Case<TInstrumentMIDI>("XM instrument MIDI settings", 7),
      Case<TSampleHeader>("XM sample header", 40),
      Case<TXIHeader>("XI header", 66),
      Case<TXIInstrument>("XI instrument block", 232, {{208, 230}}),
      Case<IT::TSongHeader>("IT song header", 192),
      Case<IT::TInstrumentHeader>("IT instrument header", 554,
                                  {{0x10, 0x11}, {0x1F, 0x20}, {0x181, 0x182}, {0x1D3, 0x1D4}, {0x225, 554}}),
      Case<IT::TOldInstrumentHeader>("IT instrument header, old layout", 554,
                                     {{0x10, 0x11}, {0x16, 0x18}, {0x1F, 0x20}, {0x3A, 0x40}}),
      Case<IT::TSampleHeader>("IT sample header", 80, {{0x10, 0x11}}),
      Case<IT::TPatternHeader>("IT pattern header", 8, {{4, 8}}),
  };
  uint32_t Seed = 1;
  for (const TRecordCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    ASSERT_EQ(C.ByteSize, C.FormatSize);
    Bytes In(size_t(C.ByteSize));
    for (uint8_t& B : In) {
      Seed = Seed * 1103515245u + 12345u;
      B = uint8_t(Seed >> 16);
    }
    Bytes Expected = In;
    for (const auto& [First, End] : C.Reserved) std::fill(Expected.begin() + First, Expected.begin() + End, 0);
    EXPECT_EQ(C.Trip(In), Expected);
  }
}

// Files up to XM version 0x102 store the rows less one in a byte.
TEST(FormatHeaderRecords, OldXMPatternHeader) {
  const uint8_t Old[8] = {8, 0, 0, 0, 0, 255, 0x34, 0x12};
  EngineFormatXM::TPatternHeader H;
  H.FromOldBytes(Old);
  EXPECT_EQ(H.HeaderLength, 8u);
  EXPECT_EQ(H.Rows, 256);
  EXPECT_EQ(H.PackedSize, 0x1234);
}

// A probe says no exactly where its loader refuses with the song untouched;
// where it says yes, the loader has cleared the song, whether it then loads
// or refuses. Neither moves the stream's end.
TEST(FormatHeaderRecords, ProbesRefuseWhatTheLoadersRefuseUntouched) {
  const std::string Zeros(300, '\0');
  struct TCase {
    const char* Name;
    std::string File;
    bool XM, IT;
  } const Cases[] = {
      {"XM id", "Extended Module: " + Zeros, true, false},
      {"XM id with a zero for its blank", std::string("Extended Module:\0", 17) + Zeros, true, false},
      {"XM id with another last character", "Extended Module:x" + Zeros, false, false},
      {"XM id cut short", "Extended Module", false, false},
      {"IT magic", "IMPM" + Zeros, false, true},
      {"IT magic alone", "IMPM", false, true},
      {"IT magic in lower case", "impm" + Zeros, false, false},
      {"empty", "", false, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TQuvaStream Stream;
    if (!C.File.empty()) Stream.Write(C.File.data(), int32_t(C.File.size()));
    EXPECT_EQ(EngineFormatXM::ProbeHeader(Stream), C.XM);
    EXPECT_EQ(EngineFormatIT::ProbeHeader(Stream), C.IT);
    for (bool (*Load)(TEngineTrack&, TQuvaStream&) : {&LoadXM, &LoadIT}) {
      const bool Probed = Load == &LoadXM ? C.XM : C.IT;
      TEngineTrack Song;
      Song.Name = "kept";
      Stream.Seek(0);
      const bool Loaded = Load(Song, Stream);
      if (!Probed) {
        EXPECT_FALSE(Loaded);
      }
      EXPECT_EQ(Song.Name == "kept", !Probed);
    }
    EXPECT_EQ(Stream.GetSize(), int32_t(C.File.size()));
  }
}

} // namespace

}  // namespace FormatHeaderRecordsTest
