// Tests of the IT reader and writer: hand-built files for the format's rules and damaged input, the fixture modules against published facts and libopenmpt, and written files read back by libopenmpt and by the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ModuleFixtureSupport.h"
#include "OpenMPTOracle.h"
#include "TestSupport.h"
#include "foundation/QuvaStream.h"
#include "plugins/EngineModular.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatIT.h"
#include "song/formats/EngineLoad.h"
#include "tests/MemoryLimitGuard.h"

namespace FormatITTest {

namespace {

using namespace ModuleFixtures;
Bytes ReadFixture(const std::string& RelativePath) { return ReadFixtureBytes(RelativePath); }

// ---------------------------------------------------------------------------
// Small helpers

void Append(Bytes& B, const Bytes& More) { B.insert(B.end(), More.begin(), More.end()); }

bool Load(TEngineTrack& Track, const Bytes& File) { return LoadWith(&LoadIT, Track, File); }

Bytes Save(TEngineTrack& Track) { return SaveWith(&SaveIT, Track); }

std::string Text(const Bytes& B) { return std::string(B.begin(), B.end()); }

// ---------------------------------------------------------------------------
// A builder of small IT files

// An "IMPS" header with the given fields; Data is placed by the file builder.
struct TSampleSpec {
  Bytes Header = Bytes(80, 0);
  Bytes Data;
  bool PlaceData = true; // write the data offset at 0x48

  // The defaults describe an empty slot with full volumes: no flags, length 0 and no name. A spec
  // left as it is therefore stands for an unused sample, and a test has to set flags and length
  // itself to get sound.
  TSampleSpec() {
    std::memcpy(Header.data(), "IMPS", 4);
    Header[0x11] = 64;
    Header[0x13] = 64;
    Header[0x2E] = 1;
    Put32(Header, 0x3C, 8363);
  }
  // The setters return the spec so that calls can be chained. Assigning to Data ends such a chain,
  // since that expression yields the byte vector and no longer the spec.
  TSampleSpec& Flags(uint8_t F) { return Header[0x12] = F, *this; }
  TSampleSpec& Conversion(uint8_t C) { return Header[0x2E] = C, *this; }
  // The length counts frames and is never derived from Data, so a header can claim more or less
  // than the file holds.
  TSampleSpec& Length(uint32_t L) { return Put32(Header, 0x30, L), *this; }
  TSampleSpec& Name(const std::string& N) {
    std::memcpy(Header.data() + 0x14, N.data(), std::min<size_t>(N.size(), 26));
    return *this;
  }
};

// A playable instrument without MIDI output: channel 0, with program and both bank bytes at 0xFF.
// Every key plays its own note on sample 1, which keeps the slot from counting as empty.
Bytes InstrumentHeader(const std::string& Name = "") {
  Bytes H(554, 0);
  std::memcpy(H.data(), "IMPI", 4);
  std::memcpy(H.data() + 0x20, Name.data(), std::min<size_t>(Name.size(), 26));
  H[0x18] = 128;
  H[0x3A] = 0xFF;
  H[0x3D] = 0xFF;
  H[0x3E] = H[0x3F] = 0xFF;
  // The key map is 120 pairs of note and sample. Notes are stored from 0 and read back one higher.
  // The 240 bytes end at 0x130, where the volume envelope begins.
  for (int K = 0; K < 120; ++K) H[0x40 + 2 * K] = uint8_t(K), H[0x41 + 2 * K] = 1;
  return H;
}

struct TPatternSpec {
  uint16_t Rows = 64;
  Bytes Packed;
  int32_t LengthDelta = 0; // added to the length field
};

struct TITSpec {
  std::string Name = "Test";
  // The flag word sets stereo (1) and linear slides (8). Instrument mode (4) is off, so a test
  // that needs the instrument list to be in use has to set it.
  uint16_t Cwt = 0x214, Cmwt = 0x214, Flags = 0x0009, Special = 0;
  uint8_t GV = 128, MV = 48, IS = 6, IT = 125;
  uint8_t Pan[64], Vol[64];
  // Stored at 0x3C. It is one of the fields that decide which program a file is taken to come
  // from.
  uint32_t Reserved = 0;
  Bytes Orders = {0, 255};
  Bytes History;      // raw records
  int32_t HistoryCount = -1; // the count word; -1 from History
  bool MIDI = false;
  Bytes BeforeData;   // bytes between the tables and the first block (an extension block)
  std::string Message;
  std::vector<Bytes> Instruments;
  std::vector<TSampleSpec> Samples;
  std::vector<TPatternSpec> Patterns;

  TITSpec() {
    // A pan byte of 255 means that the channel does not exist. With the first four at 32, the
    // centre, a spec gives four channels unless a test changes the bytes.
    std::memset(Pan, 255, sizeof Pan);
    std::memset(Vol, 64, sizeof Vol);
    for (int I = 0; I < 4; ++I) Pan[I] = 32;
  }

  // Where Build placed each block, in list order, with Tables as the start of the offset tables.
  // Tests use it to overwrite one field of the finished file without repeating the size
  // arithmetic.
  struct TLayout {
    std::vector<size_t> Instruments, Samples, Patterns, SampleData;
    size_t Tables = 0;
  };

  // The order is header, orders, offset tables, history, MIDI block, extra bytes, message,
  // instruments, sample headers, patterns and sample data. History and MIDI block have no offset
  // of their own and are found only by stepping over what stands before them, so their places must
  // not change. The other blocks are reached by offsets written as they are placed.
  Bytes Build(TLayout* Out = nullptr) const {
    TLayout L;
    Bytes F(192, 0);
    std::memcpy(F.data(), "IMPM", 4);
    std::memcpy(F.data() + 4, Name.data(), std::min<size_t>(Name.size(), 26));
    F[0x1E] = 4, F[0x1F] = 16;
    Put16(F, 0x20, uint32_t(Orders.size()));
    Put16(F, 0x22, uint32_t(Instruments.size()));
    Put16(F, 0x24, uint32_t(Samples.size()));
    Put16(F, 0x26, uint32_t(Patterns.size()));
    Put16(F, 0x28, Cwt);
    Put16(F, 0x2A, Cmwt);
    Put16(F, 0x2C, Flags);
    uint16_t S = Special;
    // A stated HistoryCount writes the count word even without records. Bits 1, 2 and 8 of the
    // special word announce message, history and MIDI block, and each must agree with what is
    // appended below.
    if (!History.empty() || HistoryCount >= 0) S |= 2;
    if (MIDI) S |= 8;
    if (!Message.empty()) S |= 1;
    Put16(F, 0x2E, S);
    F[0x30] = GV, F[0x31] = MV, F[0x32] = IS, F[0x33] = IT, F[0x34] = 128;
    Put32(F, 0x3C, Reserved);
    std::memcpy(F.data() + 0x40, Pan, 64);
    std::memcpy(F.data() + 0x80, Vol, 64);
    Append(F, Orders);
    L.Tables = F.size();
    // The entries start as zeros and are filled in once each block's position is known. Appending
    // anything before this space is reserved would shift every later block.
    F.resize(F.size() + 4 * (Instruments.size() + Samples.size() + Patterns.size()), 0);
    if (S & 2) {
      F.push_back(0), F.push_back(0);
      // Put16 writes in place, so the two bytes are pushed first. The word counts records of eight
      // bytes: 16 bytes of history give 2.
      Put16(F, F.size() - 2, uint32_t(HistoryCount >= 0 ? HistoryCount : int32_t(History.size() / 8)));
      Append(F, History);
    }
    if (MIDI) {
      Bytes Block(4896, 0);
      std::memcpy(Block.data(), "FF", 2);
      Append(F, Block);
    }
    Append(F, BeforeData);
    if (!Message.empty()) {
      Put16(F, 0x36, uint32_t(Message.size()));
      Put32(F, 0x38, uint32_t(F.size()));
      F.insert(F.end(), Message.begin(), Message.end());
    }
    // One cursor runs through all three tables, which lie without a gap as instruments, samples,
    // patterns. The three loops below must keep this order, or the offsets would land in the wrong
    // table.
    size_t Table = L.Tables;
    for (const Bytes& I : Instruments) {
      L.Instruments.push_back(F.size());
      Put32(F, Table, uint32_t(F.size())), Table += 4;
      Append(F, I);
    }
    for (const TSampleSpec& Sm : Samples) {
      L.Samples.push_back(F.size());
      Put32(F, Table, uint32_t(F.size())), Table += 4;
      Append(F, Sm.Header);
    }
    for (const TPatternSpec& P : Patterns) {
      L.Patterns.push_back(F.size());
      Put32(F, Table, uint32_t(F.size())), Table += 4;
      Bytes H(8, 0);
      // Unlike the IMF length, this one leaves out the pattern's own eight-byte header.
      // LengthDelta falsifies the field without touching the packed bytes.
      Put16(H, 0, uint32_t(int32_t(P.Packed.size()) + P.LengthDelta));
      Put16(H, 2, P.Rows);
      Append(F, H);
      Append(F, P.Packed);
    }
    for (size_t I = 0; I < Samples.size(); ++I) {
      L.SampleData.push_back(F.size());
      // The sample headers were appended earlier, so the data offset is patched into the copy in
      // the file, not into the spec.
      if (Samples[I].PlaceData) Put32(F, L.Samples[I] + 0x48, uint32_t(F.size()));
      Append(F, Samples[I].Data);
    }
    // The reader refuses anything shorter than 256 bytes. The padding goes last and moves no
    // offset, but it lies directly behind the last sample's data and can be read as more of it.
    if (F.size() < 256) F.resize(256, 0);
    if (Out) *Out = L;
    return F;
  }
};

// ---------------------------------------------------------------------------
// Reading: the header

TEST(FormatIT, HeaderLimitsAndRefusals) {
  // Change edits the spec before the file is built, while Damage edits finished bytes. Counts are
  // falsified by Damage, so no matching blocks appear.
  struct TCase {
    const char* Name;
    std::function<void(TITSpec&)> Change;
    std::function<void(Bytes&)> Damage;
    bool Loads;
  };
  // Each limit is tried one past its end. In the table case, 100 samples and one pattern need 192
  // + 2 + 4 * 101 = 598 bytes, more than the 256 in the file. The instrument case removes the
  // pattern so that the instrument ends the file, and one byte less cuts it.
  const TCase Cases[] = {
      {"valid", [](TITSpec&) {}, [](Bytes&) {}, true},
      {"255 bytes with the magic", [](TITSpec&) {}, [](Bytes& F) { F.resize(255); }, false},
      {"wrong magic", [](TITSpec&) {}, [](Bytes& F) { F[3] = 'N'; }, false},
      {"240 patterns", [](TITSpec& S) { S.Patterns.assign(240, TPatternSpec{64, {0}}); }, [](Bytes&) {}, true},
      {"241 patterns", [](TITSpec&) {}, [](Bytes& F) { Put16(F, 0x26, 241); }, false},
      {"257 instruments", [](TITSpec&) {}, [](Bytes& F) { Put16(F, 0x22, 257); }, false},
      {"257 samples", [](TITSpec&) {}, [](Bytes& F) { Put16(F, 0x24, 257); }, false},
      {"258 orders", [](TITSpec&) {}, [](Bytes& F) { Put16(F, 0x20, 258); }, false},
      {"offset tables beyond the end", [](TITSpec&) {}, [](Bytes& F) { Put16(F, 0x24, 100); }, false},
      {"mislabelled sample header", [](TITSpec& S) { S.Samples.resize(1); S.Samples[0].Header[3] = 'X'; },
       [](Bytes&) {}, false},
      {"instrument header beyond the end",
       [](TITSpec& S) { S.Patterns.clear(), S.Instruments.push_back(InstrumentHeader()); },
       [](Bytes& F) { F.resize(F.size() - 1); }, false},
      {"message past the end is skipped", [](TITSpec& S) { S.Message = "Hello"; },
       [](Bytes& F) { Put32(F, 0x38, 250); }, true},
      {"MIDI block cut short", [](TITSpec& S) { S.MIDI = true; }, [](Bytes& F) { F.resize(192 + 2 + 3000); },
       false},
  };
  for (const TCase& Case : Cases) {
    TITSpec Spec;
    // The usual pattern is set before Change runs, so a case can replace or clear it.
    Spec.Patterns = {TPatternSpec{64, {0x81, 1, 60, 0}}};
    Case.Change(Spec);
    Bytes F = Spec.Build();
    Case.Damage(F);
    TEngineTrack Track;
    EXPECT_EQ(Load(Track, F), Case.Loads) << Case.Name;
  }
}

TEST(FormatIT, HeaderFieldsBecomeSongSettings) {
  TITSpec Spec;
  // The explicit length of 9 keeps the zero inside the string. It reads as a blank, while the
  // leading blank and the trailing control byte disappear.
  Spec.Name = std::string(" My\0Song\x01", 9);
  // 4 is instrument mode, 0x10 old effects, 0x80 the embedded MIDI configuration and 0x1000 the
  // extended filter range. The spec has no MIDI block, so the configuration flag can come only
  // from 0x80; with 8 left out, linear slides must be off.
  Spec.Flags = 0x0001 | 0x0004 | 0x0010 | 0x0080 | 0x1000;
  Spec.GV = 200; // above 128: limited
  Spec.MV = 100, Spec.IS = 3, Spec.IT = 150;
  Spec.Cwt = 0x6000;
  // The 255 at position 3 stays an entry of the list because another byte follows it. Only the
  // fifth and last byte goes, which leaves four entries.
  Spec.Orders = {0, 254, 1, 255, 0};
  Spec.Message = "Line 1\rLine 2";
  TEngineTrack Track;
  ASSERT_TRUE(Load(Track, Spec.Build()));
  EXPECT_EQ(Track.Name, "My Song");
  EXPECT_TRUE(Track.Stereo);
  EXPECT_FALSE(Track.NullVolumeOptimization);
  EXPECT_TRUE(Track.InstrumentMode);
  EXPECT_FALSE(Track.LinearSlides);
  EXPECT_TRUE(Track.OldEffects);
  EXPECT_FALSE(Track.CompatibleGxx);
  EXPECT_TRUE(Track.EmbeddedMIDIConfiguration);
  EXPECT_TRUE(Track.ExtendedFilterRange);
  EXPECT_TRUE(Track.ResetFilterOnNote);
  // The file's volume scale ends at 128 and the song's at 256: 200 is limited to 128 and then
  // doubled. Below the limit, 64 becomes 128.
  EXPECT_EQ(Track.InitialGlobalVolume, 256);
  EXPECT_EQ(Track.MixingVolume, 100);
  EXPECT_EQ(Track.InitialSpeed, 3);
  EXPECT_EQ(Track.Speed, 3);
  EXPECT_EQ(Track.InitialTempo, 150);
  EXPECT_EQ(Track.Tempo, 150);
  EXPECT_EQ(Track.TrackType, ettIT);
  EXPECT_EQ(Track.MinPeriod, 8);
  EXPECT_EQ(Track.MaxPeriod, 61440);
  EXPECT_EQ(Track.Message, "Line 1\rLine 2");
  // The last order byte is dropped.
  EXPECT_EQ(Track.OrderCount, 4);
  EXPECT_EQ(Track.OrderLength, 4);
  const uint16_t Orders[] = {0, 254, 1, 255, 255};
  for (int32_t I = 0; I < 5; ++I) EXPECT_EQ(Track.Order->Get(I), Orders[I]) << I;

  // A global volume of 0 is silence; speed and tempo of 0 keep what the song
  // had; bit 15 switches the filter reset off.
  Spec.GV = 0, Spec.IS = 0, Spec.IT = 0, Spec.Flags = 0x8000;
  // The same song is loaded again. The expected 6 and 125, not the 3 and 150 of the first load,
  // show that a load starts from the song's defaults and carries nothing over.
  ASSERT_TRUE(Load(Track, Spec.Build()));
  EXPECT_EQ(Track.InitialGlobalVolume, 0);
  EXPECT_EQ(Track.InitialSpeed, 6);
  EXPECT_EQ(Track.InitialTempo, 125);
  EXPECT_FALSE(Track.ResetFilterOnNote);
  Spec.GV = 64;
  ASSERT_TRUE(Load(Track, Spec.Build()));
  EXPECT_EQ(Track.InitialGlobalVolume, 128);
}

// Bit 7 of a pan byte mutes the channel and the low seven bits are the position p. Up to 64 the
// song holds 4 * p, so 0xA0 is muted with 32 * 4 = 128; 100 is surround, and a value such as 80
// falls back to the centre.
TEST(FormatIT, ChannelBytes) {
  struct TCase {
    uint8_t Pan, Vol;
    int32_t Panning;
    bool Mute, Surround;
  };
  const TCase Cases[] = {
      {0xA0, 40, 128, true, false},  // p = 32
      {0xE4, 64, 128, true, true},   // p = 100: surround
      {0x50, 64, 128, false, false}, // p = 80: no position
      {0x40, 12, 256, false, false},
      {0x00, 0, 0, false, false},
  };
  for (const TCase& Case : Cases) {
    TITSpec Spec;
    // Channel 1 is changed and its neighbours keep their bytes, so the count stays at four even
    // where the byte gives no position.
    Spec.Pan[1] = Case.Pan;
    Spec.Vol[1] = Case.Vol;
    TEngineTrack Track;
    ASSERT_TRUE(Load(Track, Spec.Build()));
    ASSERT_EQ(Track.ChannelCount, 4);
    const TEngineChannelSettings& S = Track.ChannelSettings[1];
    EXPECT_EQ(S.Panning, Case.Panning) << int(Case.Pan);
    EXPECT_EQ(S.Mute, Case.Mute) << int(Case.Pan);
    EXPECT_EQ(S.Surround, Case.Surround) << int(Case.Pan);
    EXPECT_EQ(S.Volume, Case.Vol) << int(Case.Pan);
  }

  // All 255: one channel. A gap: the count counts, settings stay at their
  // index, and cells of channels at or past the count are dropped.
  TITSpec Spec;
  std::memset(Spec.Pan, 255, 64);
  TEngineTrack Track;
  ASSERT_TRUE(Load(Track, Spec.Build()));
  EXPECT_EQ(Track.ChannelCount, 1);
  // Channels 0 and 2 exist, which makes a count of 2. The cell on channel 2 then lies past the
  // count and is dropped, and channel 1 stays empty because the cell is not moved down.
  Spec.Pan[0] = 0, Spec.Pan[2] = 64;
  Spec.Patterns = {TPatternSpec{64, {0x81, 1, 60, 0x83, 1, 61, 0}}};
  ASSERT_TRUE(Load(Track, Spec.Build()));
  EXPECT_EQ(Track.ChannelCount, 2);
  EXPECT_EQ(Track.ChannelSettings[0].Panning, 0);
  EXPECT_EQ(CellAt(Track, 0, 0, 0).Note, 61);
  EXPECT_TRUE(CellAt(Track, 0, 0, 1).IsEmpty());
}

TEST(FormatIT, EditHistoryAndMIDIBlock) {
  TITSpec Spec;
  Spec.History = Bytes(16, 0xAB);
  Spec.MIDI = true;
  Spec.Cmwt = 0x214;
  Spec.Patterns = {TPatternSpec{64, {0x81, 1, 60, 0}}};
  TEngineTrack Track;
  ASSERT_TRUE(Load(Track, Spec.Build()));
  EXPECT_EQ(Track.ITHistory.GetSize(), 16);
  EXPECT_EQ(Track.MIDIConfiguration.GetMacro(0), "FF");
  // The note also shows that the blocks in front did not disturb the reading of the pattern.
  EXPECT_EQ(CellAt(Track, 0, 0, 0).Note, 61);

  // Records that would run past the first block: nothing kept, and saving
  // writes a count of 0.
  Spec.HistoryCount = 1000;
  ASSERT_TRUE(Load(Track, Spec.Build()));
  EXPECT_EQ(Track.ITHistory.GetSize(), 0);
  const Bytes Written = Save(Track);
  // The history count stands right behind the offset tables: header, order bytes, then four bytes
  // for each instrument, sample and pattern.
  const size_t HistoryAt = 192 + Get16(Written, 0x20) +
                           4 * size_t(Get16(Written, 0x22) + Get16(Written, 0x24) + Get16(Written, 0x26));
  EXPECT_EQ(Get16(Written, HistoryAt), 0);

  // Cmwt 0x213: the MIDI block is neither read nor stepped over, so an
  // extension block right after the history would be looked for there.
  Spec.HistoryCount = -1;
  Spec.Cmwt = 0x213;
  TEngineTrack Old;
  // A macro set beforehand serves as a marker: it must survive the load, which shows that the
  // block's "FF" was not read into the song.
  Old.MIDIConfiguration.SetMacro(0, "X");
  ASSERT_TRUE(Load(Old, Spec.Build()));
  EXPECT_EQ(Old.MIDIConfiguration.GetMacro(0), "X");
  EXPECT_EQ(CellAt(Old, 0, 0, 0).Note, 61);
}

// Blocks that end exactly where the file or the first data block ends are
// read; one byte or one record more is not. A pattern whose offset is 0 is
// no block, and the order list may fill all 257 bytes.
TEST(FormatIT, ContainerBlocksAtTheirLimits) {
  // The message of 101 characters makes the file longer than 256 bytes (192 + 2 + 101 = 295), so
  // Build adds no padding and the message really ends at the last byte.
  const std::string Message = std::string(60, 'm') + "\r" + std::string(40, 'n');
  const TPatternSpec Pattern{64, {0x81, 1, 60, 0}};
  struct TCase {
    // Damage may falsify the file or merely confirm, from the layout, that the builder produced
    // the boundary the case is about.
    const char* Name;
    std::function<void(TITSpec&)> Change;
    std::function<void(Bytes&, const TITSpec::TLayout&)> Damage;
    std::function<void(const TEngineTrack&)> Check;
  };
  // For the history, one table entry (4 bytes), the count word (2) and two records (16) end
  // exactly at the pattern, so a third record would run eight bytes into it. In the offset 0 case
  // the first table entry belongs to a pattern, as there are no instruments or samples. Were 0
  // taken for the nearest block, the history would have no room and be dropped.
  const TCase Cases[] = {
      {"message ending at the file's last byte", [&](TITSpec& S) { S.Patterns.clear(), S.Message = Message; },
       [&](Bytes& F, const TITSpec::TLayout&) { EXPECT_EQ(Get32(F, 0x38) + Message.size(), F.size()); },
       [&](const TEngineTrack& T) { EXPECT_EQ(T.Message, Message); }},
      {"message one byte past the end", [&](TITSpec& S) { S.Patterns.clear(), S.Message = Message; },
       [&](Bytes& F, const TITSpec::TLayout&) { Put16(F, 0x36, uint32_t(Message.size() + 1)); },
       [](const TEngineTrack& T) { EXPECT_EQ(T.Message, ""); }},
      {"history ending where the first block begins", [](TITSpec& S) { S.History = Bytes(16, 0xAB); },
       [](Bytes&, const TITSpec::TLayout& L) { EXPECT_EQ(L.Tables + 4 + 2 + 16, L.Patterns[0]); },
       [](const TEngineTrack& T) {
         EXPECT_EQ(T.ITHistory.GetSize(), 16);
         EXPECT_EQ(CellAt(T, 0, 0, 0).Note, 61);
       }},
      {"history one record past the first block", [](TITSpec& S) { S.History = Bytes(16, 0xAB), S.HistoryCount = 3; },
       [](Bytes&, const TITSpec::TLayout&) {},
       [](const TEngineTrack& T) {
         EXPECT_EQ(T.ITHistory.GetSize(), 0);
         EXPECT_EQ(CellAt(T, 0, 0, 0).Note, 61);
       }},
      {"history beside a pattern at offset 0",
       [&](TITSpec& S) { S.History = Bytes(16, 0xAB), S.Patterns = {Pattern, Pattern}; },
       [](Bytes& F, const TITSpec::TLayout& L) { Put32(F, L.Tables, 0); },
       [](const TEngineTrack& T) {
         EXPECT_EQ(T.ITHistory.GetSize(), 16);
         EXPECT_TRUE(CellAt(T, 0, 0, 0).IsEmpty());
         EXPECT_EQ(CellAt(T, 1, 0, 0).Note, 61);
       }},
      {"257 order bytes", [&](TITSpec& S) {
         S.Orders.assign(257, 0);
         // Alternating 0 and 1 makes a list shifted by one position visible.
         for (size_t I = 0; I < 257; ++I) S.Orders[I] = uint8_t(I % 2);
         S.Patterns = {Pattern, Pattern};
       },
       [](Bytes&, const TITSpec::TLayout&) {},
       [](const TEngineTrack& T) {
         // The last byte, whatever it holds, is the list's end.
         EXPECT_EQ(T.OrderCount, 256);
         EXPECT_EQ(T.Order->Get(254), 0);
         EXPECT_EQ(T.Order->Get(255), 1);
         EXPECT_EQ(T.Order->Get(256), TEnginePatternOrder::Empty);
       }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TITSpec Spec;
    Spec.Patterns = {Pattern};
    Case.Change(Spec);
    TITSpec::TLayout Layout;
    Bytes F = Spec.Build(&Layout);
    Case.Damage(F, Layout);
    TEngineTrack Track;
    ASSERT_TRUE(Load(Track, F));
    Case.Check(Track);
  }
}

TEST(FormatIT, TrackerIdentification) {
  struct TCase {
    uint16_t Cwt, Cmwt;
    uint32_t Reserved;
    bool OriginalFilter;
    bool ModPlug; // seen through a sample whose data flag is clear
  };
  // Neighbouring rows differ in one field to pin down each condition. With 0x0217 as the first
  // word, only 0x0217 in the second turns the original filter off; 0x0216 does not. With 0x0200, a
  // reserved word of 1 instead of 0 stops the file from counting as ModPlug's.
  const TCase Cases[] = {
      {0x0214, 0x0214, 0, true, false},
      {0x0215, 0x0215, 0, true, false},
      {0x0216, 0x0214, 0, true, false},
      {0x0217, 0x0214, 0, true, false},
      {0x0217, 0x0216, 0, true, false},
      {0x0217, 0x0217, 0, false, false},
      {0x0218, 0x0214, 0, false, false},
      {0x1234, 0x0214, 0, true, false},
      {0x5130, 0x0214, 0, true, true},
      {0x5110, 0x0214, 0, false, true},
      {0x0200, 0x0214, 0, false, true},
      {0x0200, 0x0214, 1, false, false},
      {0x0888, 0x0214, 0, false, true},
      {0x0300, 0x0888, 0, false, true},
  };
  for (const TCase& Case : Cases) {
    TITSpec Spec;
    Spec.Cwt = Case.Cwt, Spec.Cmwt = Case.Cmwt, Spec.Reserved = Case.Reserved;
    TSampleSpec Sample;
    // The flags say there is no data although four frames are stored, and the length is honoured
    // only for a ModPlug file. The name keeps the slot in use, so that GetSample still returns a
    // sample when the length is dropped.
    Sample.Flags(0).Length(4).Name("s").Data = {1, 2, 3, 4};
    Spec.Samples = {Sample};
    TEngineTrack Track;
    ASSERT_TRUE(Load(Track, Spec.Build()));
    EXPECT_EQ(Track.OriginalITFilter, Case.OriginalFilter) << std::hex << Case.Cwt << " " << Case.Cmwt;
    ASSERT_NE(Track.GetSample(1), nullptr);
    EXPECT_EQ(Track.GetSample(1)->Length, Case.ModPlug ? 4u : 0u) << std::hex << Case.Cwt << " " << Case.Cmwt;
  }
}

// ---------------------------------------------------------------------------
// Reading: packed patterns

TEST(FormatIT, PackedPatternRules) {
  // Row and Channel say where the expected cell is, counted from 0. The remaining fields are what
  // that cell must hold after the whole packed text is decoded.
  struct TCase {
    const char* Name;
    Bytes Packed;
    int32_t Row, Channel;
    uint8_t Note, Instrument, VolumeCommand, Volume;
    bool HasEffect;
  };
  // A channel byte with bit 7 is followed by a mask; without it the channel's previous mask
  // applies. Mask bits 1, 2, 4 and 8 read note, instrument, volume and effect, the same bits
  // shifted up by four repeat the channel's last value, and a zero byte ends the row. So 0x81,
  // 0x06, 7, 30 stores instrument 7 and volume 30, and 0x81, 0x60 in the next row repeats both.
  const TCase Cases[] = {
      {"mask 0x11: note byte and last note", {0x81, 0x11, 59, 0}, 0, 0, 60, 0, 0, 0, false},
      {"the mask is kept: a new note byte", {0x81, 0x11, 59, 0, 0x01, 50, 0}, 1, 0, 51, 0, 0, 0, false},
      {"0x80 is channel 0", {0x80, 0x01, 59, 0}, 0, 0, 60, 0, 0, 0, false},
      {"channel 65 is channel 0", {0xC1, 0x01, 59, 0}, 0, 0, 60, 0, 0, 0, false},
      {"note cut passes", {0x82, 0x01, 254, 0}, 0, 1, 254, 0, 0, 0, false},
      {"note fade passes", {0x82, 0x01, 200, 0}, 0, 1, 200, 0, 0, 0, false},
      {"note 127 becomes 128", {0x82, 0x01, 127, 0}, 0, 1, 128, 0, 0, 0, false},
      {"repeated instrument and volume", {0x81, 0x06, 7, 30, 0, 0x81, 0x60, 0}, 1, 0, 0, 7, 1, 30, false},
      {"effect byte 0 with parameter", {0x81, 0x08, 0, 5, 0}, 0, 0, 0, 0, 0, 0, false},
      {"effect", {0x81, 0x08, 1, 5, 0}, 0, 0, 0, 0, 0, 0, true},
      {"volume 125", {0x81, 0x04, 125, 0}, 0, 0, 0, 0, 0, 0, false},
      {"volume 213", {0x81, 0x04, 213, 0}, 0, 0, 0, 0, 0, 0, false},
      {"a cut entry keeps what came before", {0x81, 0x01, 59, 0x82, 0x0F, 40}, 0, 0, 60, 0, 0, 0, false},
  };
  for (const TCase& Case : Cases) {
    TITSpec Spec;
    Spec.Patterns = {TPatternSpec{64, Case.Packed}};
    TEngineTrack Track;
    ASSERT_TRUE(Load(Track, Spec.Build())) << Case.Name;
    const TEnginePatternNote Cell = CellAt(Track, 0, Case.Row, Case.Channel);
    EXPECT_EQ(Cell.Note, Case.Note) << Case.Name;
    EXPECT_EQ(Cell.Instrument, Case.Instrument) << Case.Name;
    EXPECT_EQ(Cell.VolumeCommand, Case.VolumeCommand) << Case.Name;
    EXPECT_EQ(Cell.Volume, Case.Volume) << Case.Name;
    EXPECT_EQ(Cell.Effect != 0, Case.HasEffect) << Case.Name;
    // The volume column never fills the cell's separate panning field, whatever the packed bytes
    // were.
    EXPECT_EQ(Cell.Panning, TEnginePatternNote::NoPanning) << Case.Name;
  }
}

TEST(FormatIT, VolumeColumnBytes) {
  // Every byte through the table and, where a command results, back.
  const struct {
    // Bytes 65 to 124 form six groups of ten, one command each. The groups from 105 and 115 hold a
    // quarter of the value, so 106 is 4 and 114 is 36. From 193 on, the ten bytes index a table of
    // uneven steps: 195 is 4 and 202 is 255. Bytes in the gaps give command 0.
    uint8_t Byte, Command, Value;
  } Cases[] = {{0, 1, 0},     {64, 1, 64},   {65, 5, 0},    {74, 5, 9},    {75, 6, 0},    {85, 3, 0},
               {95, 4, 0},    {104, 4, 9},   {105, 13, 0},  {106, 13, 4},  {114, 13, 36}, {115, 12, 0},  {124, 12, 36},  {125, 0, 0},
               {127, 0, 0},   {128, 2, 0},   {192, 2, 64},  {193, 11, 0},  {195, 11, 4},  {202, 11, 255},
               {203, 8, 0},   {212, 8, 9},   {213, 0, 0},   {255, 0, 0}};
  for (const auto& Case : Cases) {
    // Both outputs start at 99, so a byte without a command must actively set them to 0.
    uint8_t Command = 99, Value = 99;
    EngineFormatIT::VolumeFromByte(Case.Byte, Command, Value);
    EXPECT_EQ(Command, Case.Command) << int(Case.Byte);
    EXPECT_EQ(Value, Case.Value) << int(Case.Byte);
    uint8_t Back = 0;
    EXPECT_EQ(EngineFormatIT::VolumeToByte(Command, Value, Back), Command != 0) << int(Case.Byte);
    if (Command != 0) {
      EXPECT_EQ(Back, Case.Byte);
    }
  }
  // The writer's bounds, its wrapping sums and the commands IT lacks.
  const struct {
    // 20 for command 3 is limited to 9 and gives 85 + 9 = 94, yet 200 passes the limit and wraps:
    // 85 + 200 - 256 = 29. In the same way 128 + 200 becomes 72. Command 11 takes the last table
    // step not above the value: 100 lands on the eighth byte, 200, and 3 on the second, 194. A
    // written byte fits in eight bits, so -1 cannot be confused with one.
    uint8_t Command, Value;
    int32_t Byte; // -1: none
  } Writes[] = {{1, 100, 64}, {2, 200, 72}, {3, 20, 94}, {3, 200, 29}, {7, 5, 203}, {9, 1, -1},
                {10, 1, -1},  {11, 100, 200}, {11, 3, 194}, {12, 100, 124}, {12, 150, 124}, {12, 7, 116},
                {13, 255, 114}, {14, 0, -1},
                {0, 0, -1}};
  for (const auto& W : Writes) {
    uint8_t Byte = 0;
    const bool Has = EngineFormatIT::VolumeToByte(W.Command, W.Value, Byte);
    EXPECT_EQ(Has, W.Byte >= 0) << int(W.Command) << " " << int(W.Value);
    if (Has) {
      EXPECT_EQ(Byte, W.Byte) << int(W.Command) << " " << int(W.Value);
    }
  }
}

TEST(FormatIT, PatternBlocksThatCannotBeRead) {
  const TPatternSpec Good{32, {0x81, 1, 60, 0}};
  struct TCase {
    const char* Name;
    TPatternSpec Pattern;
    uint16_t Cwt;
    bool MainSong;
    int32_t Rows;
  };
  // A pattern that cannot be read gets 64 empty rows in a main song and none in a library song.
  // The first word 0x6000 marks files of this program, where 0 rows are meant as they stand and
  // are kept. 257 is one row past the limit.
  const TCase Cases[] = {
      {"readable", Good, 0x214, true, 32},
      {"0 rows from another tracker", {0, {0}}, 0x214, true, 64},
      {"0 rows from this program", {0, {}}, 0x6000, true, 0},
      {"257 rows", {257, {0}}, 0x214, true, 64},
      {"257 rows, library song", {257, {0}}, 0x214, false, 0},
      {"length past the end of the file", {32, {0x81, 1, 60, 0}, 5000}, 0x214, true, 64},
  };
  for (const TCase& Case : Cases) {
    TITSpec Spec;
    Spec.Cwt = Case.Cwt;
    Spec.Patterns = {Case.Pattern};
    TEngineTrack Track;
    Track.IsMainSong = Case.MainSong;
    ASSERT_TRUE(Load(Track, Spec.Build())) << Case.Name;
    EXPECT_EQ(Track.Patterns[0]->Rows, Case.Rows) << Case.Name;
  }

  // An offset of 0 and a length running into the next block, even though
  // the bytes would parse.
  TITSpec Spec;
  // The middle pattern packs to 12 bytes. Its length is raised below to 12 + 8 + 4, which covers
  // the third pattern's header and packed bytes as well: still inside the file, but across the
  // next block.
  Spec.Patterns = {Good, TPatternSpec{32, {0x81, 1, 62, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, Good};
  TITSpec::TLayout Layout;
  Bytes F = Spec.Build(&Layout);
  Put32(F, Layout.Tables + 0, 0);
  Put16(F, Layout.Patterns[1], 12 + 8 + 4);
  for (bool Main : {true, false}) {
    TEngineTrack Track;
    Track.IsMainSong = Main;
    ASSERT_TRUE(Load(Track, F));
    EXPECT_EQ(Track.Patterns[0]->Rows, Main ? 64 : 0);
    EXPECT_EQ(Track.Patterns[1]->Rows, Main ? 64 : 0);
    EXPECT_TRUE(Track.Patterns[1]->IsEmpty());
    // The third pattern must load although its neighbour claims its bytes: an unreadable pattern
    // costs only itself.
    EXPECT_EQ(CellAt(Track, 2, 0, 0).Note, 61);
  }
}

// ---------------------------------------------------------------------------
// Reading: instruments and samples

TEST(FormatIT, InstrumentHeaderFields) {
  Bytes H = InstrumentHeader("Instrument");
  std::memcpy(H.data() + 4, "FILE.ITI", 8);
  H[0x11] = 2, H[0x12] = 1, H[0x13] = 2;
  // The song keeps the fade-out in units 32 times finer: 100 * 32 = 3200.
  Put16(H, 0x14, 100);
  H[0x16] = uint8_t(-8), H[0x17] = 48;
  H[0x18] = 200;  // global volume: 128
  // Here a clear bit 7 means that panning is active, the reverse of a sample header. 127 * 4 = 508
  // is past the end of the scale and falls back to the centre, 128.
  H[0x19] = 0x7F; // 508: 128, active
  H[0x1A] = 10, H[0x1B] = 20;
  H[0x3A] = 0x90, H[0x3B] = 0x85;
  H[0x3C] = 3, H[0x3D] = 10;
  // The bank consists of two seven-bit halves: 5 + 2 * 128 = 0x105.
  H[0x3E] = 0x05, H[0x3F] = 0x02;
  H[0x40 + 2 * 10] = 59, H[0x41 + 2 * 10] = 7;
  H[0x40 + 2 * 11] = 254;
  // 130 is neither a key nor one of the special notes, so it reads as 0, while the 254 of the key
  // before it is kept.
  H[0x40 + 2 * 12] = 130;
  // Volume envelope: on, loop 1..30 (switched off), sustain 0..0.
  uint8_t* V = H.data() + 0x130;
  // The first bytes are flags, point count, loop start and end, sustain start and end. The count
  // of 30 is limited to 25 points. That leaves the loop end of 30 outside the envelope and turns
  // the loop off, while a sustain from 0 to 0 is a valid loop of one point.
  V[0] = 1 | 2 | 4, V[1] = 30, V[2] = 1, V[3] = 30, V[4] = 0, V[5] = 0;
  // Points are three bytes each from offset 6: a value, then the tick as a 16-bit word. The second
  // point therefore begins at 6 + 3.
  V[6] = 64, V[7] = 0, V[6 + 3] = 32, V[7 + 3] = 10;
  // Panning envelope: values -32 and 32; pitch envelope as filter, carry.
  uint8_t* P = H.data() + 0x182;
  // Panning values are signed around the centre and the song adds 32, so -32 becomes 0 and 32
  // becomes 64.
  P[0] = 1, P[1] = 2, P[6] = uint8_t(-32), P[9] = 32;
  // The pitch envelope's flag byte: 1 switches it on, 8 is carry, and 0x80 makes it drive the
  // filter instead of the pitch.
  H[0x1D4] = 0x80 | 8 | 1;

  TEngineInstrument Instrument(1);
  // The result says whether the instrument plays through MIDI: true with channel 3 here, false
  // once the channel byte is 0. LoadIT's song flag for plugins is tested in
  // SampleModeAndEmptySlots.
  EXPECT_TRUE(EngineFormatIT::ReadInstrumentHeader(H.data(), false, Instrument));
  EXPECT_EQ(Instrument.Name, "Instrument");
  EXPECT_EQ(Instrument.FileName, "FILE.ITI");
  EXPECT_EQ(Instrument.NewNoteAction, 2);
  EXPECT_EQ(Instrument.DuplicateCheckType, 1);
  EXPECT_EQ(Instrument.DuplicateCheckAction, 2);
  EXPECT_EQ(Instrument.FadeOut, 3200);
  EXPECT_EQ(Instrument.PanningEnvelope.PitchPanSeparation, -8);
  EXPECT_EQ(Instrument.PanningEnvelope.PitchPanCenter, 48);
  EXPECT_EQ(Instrument.GlobalVolume, 128);
  EXPECT_EQ(Instrument.Panning, 128);
  EXPECT_TRUE(Instrument.PanningActive);
  EXPECT_EQ(Instrument.VolumeEnvelope.Swing, 10);
  EXPECT_EQ(Instrument.PanningEnvelope.Swing, 20);
  EXPECT_EQ(Instrument.FilterCutoff, 0x90);
  EXPECT_EQ(Instrument.FilterResonance, 0x85);
  EXPECT_EQ(Instrument.MIDIChannel, 3);
  EXPECT_EQ(Instrument.MIDIProgram, 10);
  EXPECT_EQ(Instrument.MIDIBank, 0x105);
  EXPECT_EQ(Instrument.NoteMap.Notes[10], 60);
  EXPECT_EQ(Instrument.NoteMap.Samples[10], 7);
  EXPECT_EQ(Instrument.NoteMap.Notes[11], 254);
  EXPECT_EQ(Instrument.NoteMap.Notes[12], 0);
  EXPECT_EQ(Instrument.VolumeEnvelope.Count, 25);
  EXPECT_TRUE(Instrument.VolumeEnvelope.Enabled);
  EXPECT_FALSE(Instrument.VolumeEnvelope.Loop);
  EXPECT_TRUE(Instrument.VolumeEnvelope.SustainLoop);
  EXPECT_EQ(Instrument.VolumeEnvelope.Values[1], 32);
  EXPECT_EQ(Instrument.VolumeEnvelope.Ticks[1], 10);
  EXPECT_EQ(Instrument.PanningEnvelope.Values[0], 0);
  EXPECT_EQ(Instrument.PanningEnvelope.Values[1], 64);
  EXPECT_TRUE(Instrument.PitchEnvelopeAsFilter);
  EXPECT_TRUE(Instrument.PitchEnvelope.Carry);

  // No MIDI output: bank bytes with bit 7 add the "no part" bits.
  H[0x3C] = 0;
  H[0x3E] = 0x85, H[0x3F] = 0x82;
  // Cleared first, so that the second reading cannot pass on values left by the first.
  Instrument.Clear();
  EXPECT_FALSE(EngineFormatIT::ReadInstrumentHeader(H.data(), false, Instrument));
  // The low seven bits still give 0x105. Bit 7 of the low bank byte adds 0x4000 and that of the
  // high byte 0x8000, which is why the writer below puts 0xFF in both bytes.
  EXPECT_EQ(Instrument.MIDIBank, 0x105 | 0x4000 | 0x8000);

  // Writing gives back the same bytes where the song keeps them.
  TEngineTrack Track;
  Bytes Out(554, 0);
  EngineFormatIT::BuildInstrumentHeader(Track, &Instrument, Out.data());
  EXPECT_EQ(Out[0x18], 128);
  EXPECT_EQ(Out[0x19], 32);
  // The unusable panning was read as 128 and active, so it is written as 128 / 4 = 32 and the
  // original 0x7F does not return.
  EXPECT_EQ(Out[0x3E], 0xFF);
  EXPECT_EQ(Out[0x3F], 0xFF);
  EXPECT_EQ(Get16(Out, 0x1C), 0x214);
  // These offsets hold values inside their ranges, which nothing limits or replaces on the way in,
  // so the bytes must match exactly.
  for (size_t At : {size_t(0x11), size_t(0x14), size_t(0x16), size_t(0x17), size_t(0x1A), size_t(0x3A),
                    size_t(0x182 + 6), size_t(0x182 + 9), size_t(0x1D4)})
    EXPECT_EQ(Out[At], H[At]) << std::hex << At;
  EXPECT_EQ(Out[0x130], 1 | 4); // the loop was switched off on reading
  EXPECT_EQ(Out[0x40 + 2 * 10], 59);
  EXPECT_EQ(Out[0x41 + 2 * 10], 7);
  // A note cut in the key map is written as it is, so that it reads back.
  EXPECT_EQ(Out[0x40 + 2 * 11], 254);

  // An empty slot's header.
  EngineFormatIT::BuildInstrumentHeader(Track, nullptr, Out.data());
  EXPECT_EQ(Text(Bytes(Out.begin(), Out.begin() + 4)), "IMPI");
  EXPECT_EQ(Out[0x17], 60);
  EXPECT_EQ(Out[0x18], 128);
  EXPECT_EQ(Out[0x19], 32);
  EXPECT_EQ(Out[0x3A], 0xFF);
  EXPECT_EQ(Out[0x40 + 2 * 50], 50);
  EXPECT_EQ(Out[0x41 + 2 * 50], 0);
}

// A MIDI channel byte with bit 7 names a plugin; the file names it by the
// blob slot its operator was saved in.
TEST(FormatIT, InstrumentPluginChannelByBlobSlot) {
  TEngineTrack Track;
  TEngineModularPluginOperator First(&Track), Second(&Track);
  // PluginNumber counts from 0 and the channel byte from 1, so these operators are plugins 8 and
  // 5. Slots count from 1 too: index 2 of the list is slot 3.
  First.PluginNumber = 7;
  Second.PluginNumber = 4;
  struct TCase {
    const char* Name;
    bool Listed;
    uint8_t Channel, Written;
  };
  const TCase Cases[] = {
      {"plugin 5 in blob slot 3", true, 0x80 | 5, 0x80 | 3},
      {"plugin 8 in blob slot 1", true, 0x80 | 8, 0x80 | 1},
      {"plugin without a slot", true, 0x80 | 9, 0},
      {"no list: unchanged", false, 0x80 | 5, 0x80 | 5},
      {"a MIDI channel", true, 12, 12},
  };
  for (const TCase& Case : Cases) {
    // All cases share one track, so the list is emptied before each. A list without any operator
    // counts as no list, and the channel byte is then written unchanged.
    Track.BlobPluginOperators.fill(nullptr);
    if (Case.Listed) {
      Track.BlobPluginOperators[0] = &First;
      Track.BlobPluginOperators[2] = &Second;
    }
    TEngineInstrument Instrument(1);
    Instrument.MIDIChannel = Case.Channel;
    Bytes H(554, 0);
    EngineFormatIT::BuildInstrumentHeader(Track, &Instrument, H.data());
    EXPECT_EQ(H[0x3C], Case.Written) << Case.Name;
  }
  // The operators are destroyed before the track, which was declared first, so its list must not
  // keep pointing at them.
  Track.BlobPluginOperators.fill(nullptr);
}

TEST(FormatIT, OldInstrumentLayout) {
  Bytes H(554, 0);
  std::memcpy(H.data(), "IMPI", 4);
  std::memcpy(H.data() + 0x20, "Old", 3);
  // Bit 1 switches the envelope on and bit 2 its loop, here from point 0 to point 1.
  H[0x11] = 1 | 2, H[0x12] = 0, H[0x13] = 1;
  // The old layout counts the fade-out in steps twice as large as the new one: 10 * 64 = 640.
  Put16(H, 0x18, 10);
  H[0x1A] = 3, H[0x1B] = 1;
  for (int K = 0; K < 120; ++K) H[0x40 + 2 * K] = uint8_t(K), H[0x41 + 2 * K] = 2;
  H[0x40 + 2 * 5] = 200; // keeps the note the key had
  // Old points are two bytes, tick then value, and a tick of 254 ends the list. This gives three
  // points at ticks 0, 10 and 20 with the values 64, 32 and 0.
  const uint8_t Nodes[] = {0, 64, 10, 32, 20, 0, 254, 0};
  std::memcpy(H.data() + 0x1F8, Nodes, sizeof Nodes);
  TEngineInstrument Instrument(1);
  // A marker for the key whose stored note is 200. Old instruments leave such a key alone, where
  // the new layout would set it to 0.
  Instrument.NoteMap.Notes[5] = 77;
  EngineFormatIT::ReadInstrumentHeader(H.data(), true, Instrument);
  EXPECT_EQ(Instrument.Name, "Old");
  EXPECT_EQ(Instrument.FadeOut, 640);
  EXPECT_EQ(Instrument.NewNoteAction, 3);
  EXPECT_EQ(Instrument.DuplicateCheckType, 1);
  EXPECT_EQ(Instrument.GlobalVolume, 128);
  EXPECT_EQ(Instrument.Panning, 128);
  EXPECT_TRUE(Instrument.VolumeEnvelope.Enabled);
  EXPECT_TRUE(Instrument.VolumeEnvelope.Loop);
  EXPECT_EQ(Instrument.VolumeEnvelope.LoopEnd, 1);
  EXPECT_EQ(Instrument.VolumeEnvelope.Count, 3);
  EXPECT_EQ(Instrument.VolumeEnvelope.Ticks[2], 20);
  EXPECT_EQ(Instrument.VolumeEnvelope.Values[1], 32);
  EXPECT_EQ(Instrument.NoteMap.Notes[5], 77);
  EXPECT_EQ(Instrument.NoteMap.Notes[6], 7);
  EXPECT_EQ(Instrument.NoteMap.Samples[6], 2);
}

TEST(FormatIT, SampleHeaderFields) {
  TSampleSpec S;
  // Bit 1 says there is data, 16 is the loop, 64 makes it ping-pong and 32 is the sustain loop.
  // Without 128 the sustain loop must stay a plain one.
  S.Name("Sample").Flags(1 | 16 | 64 | 32).Length(100);
  std::memcpy(S.Header.data() + 4, "SMP.ITS", 7);
  S.Header[0x11] = 80;   // global volume: 64
  S.Header[0x13] = 70;   // volume: 256
  // In a sample header a set bit 7 means that panning is active. 127 * 4 = 508 is limited to 256
  // here, where an instrument would fall back to the centre.
  S.Header[0x2F] = 0xFF; // panning 256, active
  Put32(S.Header, 0x34, 10);
  Put32(S.Header, 0x38, 150); // loop end beyond the length
  Put32(S.Header, 0x3C, 0);   // C5 speed 8363
  Put32(S.Header, 0x40, 20);
  Put32(S.Header, 0x44, 30);
  // The type is stored in another numbering than the song's: 4 in the file is type 2, and writing
  // turns it back into 4.
  S.Header[0x4C] = 5, S.Header[0x4D] = 6, S.Header[0x4E] = 7, S.Header[0x4F] = 4;
  TEngineSample Sample(1);
  EngineFormatIT::ReadSampleHeader(S.Header.data(), Sample);
  EXPECT_EQ(Sample.Name, "Sample");
  EXPECT_EQ(Sample.FileName, "SMP.ITS");
  EXPECT_EQ(Sample.GlobalVolume, 64);
  EXPECT_EQ(Sample.Volume, 256);
  EXPECT_EQ(Sample.Panning, 256);
  EXPECT_TRUE(Sample.PanningActive);
  EXPECT_TRUE(Sample.Loop);
  EXPECT_TRUE(Sample.LoopPingPong);
  EXPECT_TRUE(Sample.SustainLoop);
  EXPECT_FALSE(Sample.SustainLoopPingPong);
  EXPECT_EQ(Sample.LoopStart, 10u);
  EXPECT_EQ(Sample.LoopEnd, 100u);
  EXPECT_EQ(Sample.C5Speed, 8363u);
  EXPECT_EQ(Sample.SustainLoopStart, 20u);
  EXPECT_EQ(Sample.SustainLoopEnd, 30u);
  EXPECT_EQ(Sample.VibratoType, 2);
  EXPECT_EQ(Sample.VibratoRate, 7);
  // The header's length of 100 has only limited the loop end so far. Length stays 0 until data is
  // decoded, so a sample never claims frames it does not hold.
  EXPECT_EQ(Sample.Length, 0u);

  Bytes Out(80, 0);
  Sample.Length = 0;
  // The panning of 256 goes back as 256 / 4 = 64 with the active bit. The loops are still set in
  // the sample, yet the flag byte must be 0, since without data they would point at nothing.
  EngineFormatIT::BuildSampleHeader(&Sample, 1234, false, false, Out.data());
  EXPECT_EQ(Out[0x4F], 4);
  EXPECT_EQ(Get32(Out, 0x3C), 8363u);
  EXPECT_EQ(Out[0x12], 0); // no data: no flags
  EXPECT_EQ(Out[0x2E], 0);
  EXPECT_EQ(Out[0x2F], 0x80 | 64);
  Sample.C5Speed = 0;
  EngineFormatIT::BuildSampleHeader(&Sample, 1234, false, false, Out.data());
  EXPECT_EQ(Get32(Out, 0x3C), 8363u);
}

TEST(FormatIT, SampleDataDecoders) {
  struct TCase {
    const char* Name;
    uint8_t Flags, Conversion;
    uint16_t Cwt;
    Bytes Data;
    uint32_t Frames;
    std::vector<int32_t> Values; // interleaved
    uint8_t Bits, Channels;
  };
  // Unsigned bytes are moved down by 128: 0x81 is 1. Stereo is stored as all left values and then
  // all right ones, so 1, 2, 3, 4 interleaves to 1, 3, 2, 4. ADPCM begins with a table of 16
  // steps, followed by half-bytes, low half first, each adding its step: 0x21 and 0x03 add 1, 2, 3
  // and 0, giving 1, 3, 6, 6.
  const TCase Cases[] = {
      {"8-bit signed", 1, 1, 0x214, {1, 0xFF, 0x80}, 3, {1, -1, -128}, 8, 1},
      {"8-bit unsigned", 1, 0, 0x214, {0x81, 0x7F}, 2, {1, -1}, 8, 1},
      {"16-bit signed", 3, 1, 0x214, {1, 0, 0xFF, 0xFF}, 2, {1, -1}, 16, 1},
      {"8-bit stereo blocks", 5, 1, 0x214, {1, 2, 3, 4}, 2, {1, 3, 2, 4}, 8, 2},
      {"16-bit stereo blocks", 7, 1, 0x214, {1, 0, 2, 0, 3, 0, 4, 0}, 2, {1, 3, 2, 4}, 16, 2},
      // The compressed flag means nothing before 2.14: plain PCM.
      {"compressed from 0x213", 9, 1, 0x213, {5, 6}, 2, {5, 6}, 8, 1},
      {"ADPCM", 1, 255, 0x214,
       {0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x21, 0x03}, 4, {1, 3, 6, 6}, 8, 1},
      {"cut by the end of the file", 1, 1, 0x214, {7, 8}, 2, {7, 8}, 8, 1},
  };
  for (const TCase& Case : Cases) {
    TITSpec Spec;
    Spec.Cwt = Case.Cwt;
    TSampleSpec S;
    // This one case claims 1000 frames with two bytes of data, so its exact length depends on the
    // padding and is checked below as a range only.
    const uint32_t Declared = std::string(Case.Name) == "cut by the end of the file" ? 1000 : Case.Frames;
    S.Flags(Case.Flags).Conversion(Case.Conversion).Length(Declared).Data = Case.Data;
    Spec.Samples = {S};
    TEngineTrack Track;
    ASSERT_TRUE(Load(Track, Spec.Build())) << Case.Name;
    const TEngineSample* Sample = Track.GetSample(1);
    ASSERT_NE(Sample, nullptr) << Case.Name;
    EXPECT_EQ(Sample->Bits, Case.Bits) << Case.Name;
    EXPECT_EQ(Sample->Channels, Case.Channels) << Case.Name;
    if (Declared == Case.Frames) {
      EXPECT_EQ(Sample->Length, Case.Frames) << Case.Name;
    } else {
      // The file ends behind the data; the padding to 256 bytes counts as data.
      EXPECT_LT(Sample->Length, Declared) << Case.Name;
      EXPECT_GE(Sample->Length, Case.Frames) << Case.Name;
    }
    for (size_t I = 0; I < Case.Values.size(); ++I) EXPECT_EQ(ValueAt(*Sample, I), Case.Values[I]) << Case.Name;
  }
}

// Data that holds more for one sample than a sample holds fails the load, in each
// stored form; the limit is lowered so that small files reach it. Compressed data
// is judged by the most values its bytes can hold (one bit each).
TEST(FormatIT, MoreDataThanASampleHoldsFailsTheLoad) {
  // The limit applies while this guard lives, which covers every load in the test.
  const TestSupport::TMemoryLimitGuard Limits({.HeldBytes = 100});
  // 16 table bytes and 51 data bytes: 67 bytes stay under the limit, but at two values a byte they
  // unfold to 102, which is over it. Judging the stored size alone would accept this sample.
  Bytes ADPCM(16 + 51, 0x11);
  struct TCase {
    const char* Name;
    uint8_t Flags, Conversion;
    uint32_t Length;
    Bytes Data;
    TLoadResult Result;
  };
  // 26 frames of 16-bit stereo take 26 * 4 = 104 bytes. For compressed data, 25 bytes are 200 bits
  // and so at most 200 values, over the limit. 10 bytes can give at most 80, so the file loads
  // although its header states 200.
  const TCase Cases[] = {
      {"8-bit, as much as a sample holds", 1, 1, 100, Bytes(100, 1), TLoadResult::Loaded},
      {"8-bit, a byte more", 1, 1, 101, Bytes(101, 1), TLoadResult::SampleTooLarge},
      {"16-bit stereo, a value more", 1 | 2 | 4, 1, 26, Bytes(104, 1), TLoadResult::SampleTooLarge},
      {"ADPCM values beyond it", 1, 255, 102, ADPCM, TLoadResult::SampleTooLarge},
      {"compressed, 200 values stated and 25 bytes to hold them", 1 | 8, 1, 200, Bytes(25, 0),
       TLoadResult::SampleTooLarge},
      {"compressed, 200 values stated and 10 bytes", 1 | 8, 1, 200, Bytes(10, 0), TLoadResult::Loaded},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TITSpec Spec;
    Spec.Cwt = 0x214;
    TSampleSpec S;
    S.Flags(C.Flags).Conversion(C.Conversion).Length(C.Length).Data = C.Data;
    Spec.Samples = {S};
    const Bytes File = Spec.Build();
    TQuvaStream Stream;
    Fill(Stream, File);
    TEngineTrack Track;
    // LoadModule is used here because it tells an oversized sample from other failures, which a
    // plain yes or no could not.
    EXPECT_EQ(LoadModule(Track, &Stream), C.Result);
  }
}

TEST(FormatIT, SampleModeAndEmptySlots) {
  TITSpec Spec;
  Spec.Flags = 0; // sample mode
  TSampleSpec A, Empty, NameOnly;
  // The three slots cover sound, nothing at all, and a name without data. The second is freed; the
  // third is kept because of its name.
  A.Flags(1).Length(2).Data = {1, 2};
  NameOnly.Name("only a name");
  Spec.Samples = {A, Empty, NameOnly};
  TEngineTrack Track;
  ASSERT_TRUE(Load(Track, Spec.Build()));
  EXPECT_NE(Track.GetSample(1), nullptr);
  EXPECT_EQ(Track.GetSample(2), nullptr);
  ASSERT_NE(Track.GetSample(3), nullptr);
  ASSERT_NE(Track.GetInstrument(1), nullptr);
  // In sample mode the reader makes the instruments itself, each playing its own sample at the
  // key's own pitch on every key.
  for (int32_t Key = 1; Key <= 120; ++Key) {
    EXPECT_EQ(Track.GetInstrument(1)->NoteMap.GetSample(Key), 1);
    EXPECT_EQ(Track.GetInstrument(1)->NoteMap.GetNote(Key), Key);
  }
  EXPECT_EQ(Track.GetSample(1)->RelativeNote, 0);

  // Instrument mode: empty instruments are freed, one on a MIDI channel
  // marks the song for the plugin graph.
  Spec.Flags = 4;
  Bytes Midi = InstrumentHeader();
  Midi[0x3C] = 2, Midi[0x3D] = 0;
  // With every key's sample removed, only the MIDI channel can keep this instrument from counting
  // as empty. The blank one, copied from it, gives up the channel and is freed.
  for (int K = 0; K < 120; ++K) Midi[0x41 + 2 * K] = 0;
  Bytes Blank = Midi;
  Blank[0x3C] = 0, Blank[0x3D] = 255;
  Spec.Instruments = {Blank, Midi};
  ASSERT_TRUE(Load(Track, Spec.Build()));
  EXPECT_EQ(Track.GetInstrument(1), nullptr);
  EXPECT_NE(Track.GetInstrument(2), nullptr);
  EXPECT_TRUE(Track.HasPluginBlobs);
}

// Counts and lengths are bounded by the bytes that remain: a header that
// claims 2^31 - 1 frames of 16-bit stereo data behind a few bytes costs no
// more memory than those bytes, compressed or not.
TEST(FormatIT, HugeLengthsAreBoundedByTheFile) {
  for (uint8_t Flags : {uint8_t(1 | 2 | 4), uint8_t(1 | 2 | 4 | 8)}) {
    TITSpec Spec;
    TSampleSpec S;
    S.Flags(Flags).Length(0x7FFFFFFF).Name("huge").Data = Bytes(64, 0x11);
    Spec.Samples = {S};
    TEngineTrack Track;
    ASSERT_TRUE(Load(Track, Spec.Build()));
    const TEngineSample* Sample = Track.GetSample(1);
    ASSERT_NE(Sample, nullptr);
    // A compressed value takes at least one bit, so 64 bytes hold at most 64 * 8 values of two
    // bytes each. Plain data stays far below that.
    EXPECT_LE(Sample->DataSize, 64u * 8 * 2);
    // Four bytes make one frame of 16-bit stereo. The product is formed in 64 bits, so that a
    // length near 2^31 could not wrap round and pass.
    EXPECT_LE(uint64_t(Sample->Length) * 4, uint64_t(Sample->DataSize));
  }
}

// ---------------------------------------------------------------------------
// Writing: packed patterns

Bytes PackedRows(TEngineTrack& Track) {
  // Packs pattern 0 by itself, without header or length word, so that the tests can compare the
  // bare row bytes.
  TQuvaStream Out;
  EXPECT_TRUE(EngineFormatIT::SaveITPattern(Track, 0, Out));
  return BytesOf(Out);
}

TEST(FormatIT, WriterPacking) {
  // NewSong comes first, so every packing check starts from an empty pattern even though the track
  // is reused.
  auto Song = [](TEngineTrack& Track, int32_t Rows) {
    Track.NewSong(ettIT);
    Track.SetChannelCount(2);
    Track.Patterns[0]->Resize(Rows, 2);
  };
  auto Cell = [](uint8_t Note, uint8_t Instrument, uint8_t VolumeCommand, uint8_t Volume) {
    TEnginePatternNote C;
    C.Note = Note, C.Instrument = Instrument, C.VolumeCommand = VolumeCommand, C.Volume = Volume;
    return C;
  };
  TEngineTrack Track;
  Song(Track, 3);
  Track.Patterns[0]->SetNote(0, 0, Cell(0, 0, 7, 5)); // vibrato speed: vibrato 0
  Track.Patterns[0]->SetNote(1, 0, Cell(0, 0, 1, 32));
  Track.Patterns[0]->SetNote(2, 0, Cell(0, 0, 1, 32));
  Track.Patterns[0]->SetNote(2, 1, Cell(254, 32, 0, 0));
  // Row 1 has the same mask as row 0, so the channel byte comes without bit 7 and no mask follows.
  // In row 2 the volume is that of row 1, and mask 64 repeats it without a byte. Channel 2 then
  // writes its own mask 3 with note and instrument.
  EXPECT_EQ(PackedRows(Track), (Bytes{0x81, 4, 203, 0, 0x01, 32, 0, 0x81, 64, 0x82, 3, 254, 32, 0}));

  // Last instrument 32, last volume byte 10, then volume 32: mask bit 4.
  Song(Track, 2);
  Track.Patterns[0]->SetNote(0, 0, Cell(61, 32, 1, 10));
  Track.Patterns[0]->SetNote(1, 0, Cell(0, 0, 1, 32));
  EXPECT_EQ(PackedRows(Track), (Bytes{0x81, 7, 60, 32, 10, 0, 0x81, 4, 32, 0}));

  // Notes 1..253 minus one, 254 and 255 as they are; a note and instrument
  // repeated from the memory; no rows, nothing written.
  Song(Track, 3);
  Track.Patterns[0]->SetNote(0, 0, Cell(200, 1, 0, 0));
  Track.Patterns[0]->SetNote(1, 0, Cell(255, 1, 0, 0));
  Track.Patterns[0]->SetNote(2, 0, Cell(255, 1, 0, 0));
  // 199 is note 200 less one. In row 1 only the instrument repeats: 0x01 for the new note and 0x20
  // for the old instrument make 0x21. In row 2 both repeat, which is 0x30 and no further byte.
  EXPECT_EQ(PackedRows(Track), (Bytes{0x81, 3, 199, 1, 0, 0x81, 0x21, 255, 0, 0x81, 0x30, 0}));
  Track.Patterns[0]->Resize(0, 2);
  TQuvaStream Out;
  // A byte already in the stream shows that a pattern without rows empties the output, so a caller
  // cannot take old bytes for a packed pattern.
  Out.Write("x", 1);
  EXPECT_FALSE(EngineFormatIT::SaveITPattern(Track, 0, Out));
  EXPECT_EQ(Out.GetSize(), 0);
}

// ---------------------------------------------------------------------------
// A song built in code

TEngineSample& MakeSample(TEngineTrack& Track, int32_t Slot, uint8_t Bits, uint8_t Channels, uint32_t Frames,
                          uint32_t Seed) {
  // Replaces whatever the slot held. The result depends on the arguments alone, so two songs built
  // alike hold the same samples.
  Track.Samples[size_t(Slot)] = std::make_unique<TEngineSample>(uint32_t(Slot));
  TEngineSample& S = *Track.Samples[size_t(Slot)];
  S.Bits = Bits;
  S.Channels = Channels;
  // The space is made before the loop writes to it: frames times channels times bytes per value.
  EXPECT_TRUE(S.SetDataSize(Frames * Channels * (Bits / 8)));
  // A smooth wave with a little noise: compressible, but not trivially.
  uint32_t Random = Seed;
  for (uint32_t F = 0; F < Frames; ++F)
    for (uint32_t C = 0; C < Channels; ++C) {
      Random = Random * 1664525u + 1013904223u;
      // The two channels run at different speeds, so a mix-up of left and right changes the data.
      const double Wave = std::sin(F * (0.02 + 0.01 * C) + Seed) * 0.8;
      // The top three bits give -4 to 3. In 16-bit samples this is multiplied by 64, to stay
      // noticeable against the larger wave.
      const int32_t Noise = int32_t(Random >> 29) - 4;
      const uint64_t I = uint64_t(F) * Channels + C;
      if (Bits == 8) {
        S.Data[I] = uint8_t(std::clamp(int32_t(Wave * 127) + Noise, -128, 127));
      } else {
        const int32_t V = std::clamp(int32_t(Wave * 32767) + Noise * 64, -32768, 32767);
        // Values are kept low byte first, whatever the byte order of the machine.
        S.Data[2 * I] = uint8_t(V), S.Data[2 * I + 1] = uint8_t(uint32_t(V) >> 8);
      }
    }
  S.Length = Frames;
  S.Name = "Sample " + std::to_string(Slot);
  S.FileName = "S" + std::to_string(Slot) + ".ITS";
  // Called after length and data are in place. A caller that changes the loop afterwards has to
  // prepare the sample again, as BuildSong does.
  S.Prepare(true);
  return S;
}

// Builds the song that the writing tests share. Apart from FilterEnvelope nothing varies, so
// expected bytes and counts can be stated as fixed numbers.
void BuildSong(TEngineTrack& Track, bool FilterEnvelope) {
  // Done before anything else, as it sets up the whole song and would undo settings made earlier.
  Track.NewSong(ettIT);
  Track.Name = "Built song with a long name";
  // The global volume is even because the file stores half of it: 192 is written as 96 and returns
  // unchanged.
  Track.InitialSpeed = 5, Track.InitialTempo = 140, Track.InitialGlobalVolume = 192, Track.MixingVolume = 60;
  Track.Stereo = true, Track.LinearSlides = true, Track.InstrumentMode = true;
  Track.EmbeddedMIDIConfiguration = false, Track.ResetFilterOnNote = true;
  Track.Message = "First line\r\nSecond line";
  Track.SetChannelCount(6);
  Track.ChannelSettings[1].Panning = 0;
  Track.ChannelSettings[2].Surround = true;
  Track.ChannelSettings[3].Mute = true;
  Track.ChannelSettings[4].Volume = 20;
  Track.Order->Clear();
  const uint16_t Orders[] = {0, 1, 254, 2};
  for (int32_t I = 0; I < 4; ++I) Track.Order->Put(I, Orders[I]);
  Track.Patterns[0]->Resize(64, 6);
  Track.Patterns[1]->Resize(32, 6);
  Track.Patterns[2]->Resize(200, 6);
  uint32_t Random = 99;
  for (int32_t P = 0; P < 3; ++P)
    for (int32_t Row = 0; Row < Track.Patterns[size_t(P)]->Rows; ++Row)
      for (int32_t C = 0; C < 6; ++C) {
        Random = Random * 1664525u + 1013904223u;
        // Only top digits 0 to 5 of 16 make a cell, so about three cells in eight are filled. The
        // gaps make the packer write channel bytes and masks of many kinds.
        if ((Random >> 28) > 5) continue;
        TEnginePatternNote Cell;
        const uint32_t R = Random >> 8;
        // About one cell in five becomes one of the special notes 254 and 255; the others lie
        // between 1 and 120.
        Cell.Note = uint8_t(R % 5 == 0 ? 254 + R % 2 : 1 + R % 120);
        Cell.Instrument = uint8_t(1 + (R >> 8) % 3);
        // A remainder of 0 writes a volume and 1 a panning, both up to 64; with 2 the column stays
        // empty. The two tests exclude each other.
        if ((R >> 12) % 3 == 0) Cell.VolumeCommand = 1, Cell.Volume = uint8_t((R >> 14) % 65);
        if ((R >> 12) % 3 == 1) Cell.VolumeCommand = 2, Cell.Volume = uint8_t((R >> 14) % 65);
        Track.Patterns[size_t(P)]->SetNote(Row, C, Cell);
      }
  Track.Patterns[0]->Name = "Intro";
  Track.ChannelSettings[0].Name = "Lead";

  // The four slots cover each pairing of width and channels: even slots are 16-bit, slots 3 and 4
  // are stereo. WrittenLayout derives the expected flag bytes from the slot number by this rule.
  MakeSample(Track, 1, 8, 1, 3000, 1);
  MakeSample(Track, 2, 16, 1, 2500, 2);
  MakeSample(Track, 3, 8, 2, 2000, 3);
  MakeSample(Track, 4, 16, 2, 1800, 4);
  TEngineSample& Looped = *Track.Samples[1];
  Looped.Loop = true, Looped.LoopStart = 100, Looped.LoopEnd = 3000;
  Looped.Volume = 200, Looped.Panning = 64, Looped.PanningActive = true, Looped.VibratoType = 2;
  Looped.C5Speed = 22050;
  Looped.Prepare(true);
  // Slot 5 is left empty on purpose. The writer must still give it a header, or slot 6 would move
  // down by one.
  Track.Samples[6] = std::make_unique<TEngineSample>(6);
  Track.Samples[6]->Name = "name only";

  for (int32_t Slot = 1; Slot <= 3; ++Slot) {
    Track.Instruments[size_t(Slot)] = std::make_unique<TEngineInstrument>(uint32_t(Slot));
    TEngineInstrument& I = *Track.Instruments[size_t(Slot)];
    I.Name = "Instrument " + std::to_string(Slot);
    for (int32_t Key = 0; Key < 120; ++Key) {
      // Neighbouring keys use different samples from 1 to 4, and the start depends on the slot, so
      // a shifted map or swapped instruments show up.
      I.NoteMap.Samples[Key] = uint16_t(1 + (Key + Slot) % 4);
      I.NoteMap.Notes[Key] = uint8_t(Key + 1);
    }
    // A multiple of 32, the file's unit, so that the division in writing loses nothing.
    I.FadeOut = 256 * Slot;
    I.VolumeEnvelope.Enabled = true;
    I.VolumeEnvelope.Count = 3;
    I.VolumeEnvelope.Ticks[2] = 50;
    I.VolumeEnvelope.Values[2] = 10;
  }
  // This single switch raises the compatibility word of the written file from 0x214 to 0x217, and
  // only then may samples be stored as IT2.15.
  Track.Instruments[2]->PitchEnvelopeAsFilter = FilterEnvelope;
}

// Where libopenmpt's reading of a written file differs from the song.
::testing::AssertionResult OpenMPTReadsTheSong(const Bytes& File, const TEngineTrack& Track) {
  // Without the library there is nothing to compare, and this counts as success, so callers may
  // use it without asking first.
  if (!OpenMPTOracle::Available()) return ::testing::AssertionSuccess();
  OpenMPTOracle::TModule Oracle;
  std::string Error;
  if (!OpenMPTOracle::Read(Text(File), Oracle, &Error))
    return ::testing::AssertionFailure() << "libopenmpt refused the file: " << Error;
  if (Oracle.Type != "it") return ::testing::AssertionFailure() << "libopenmpt sees type " << Oracle.Type;
  if (Oracle.Title != Track.Name.substr(0, 26)) return ::testing::AssertionFailure() << "title " << Oracle.Title;
  // libopenmpt may report more patterns than were written, but never fewer.
  if (int32_t(Oracle.Patterns.size()) < Track.PatternCount)
    return ::testing::AssertionFailure() << Oracle.Patterns.size() << " patterns, written " << Track.PatternCount;
  for (int32_t I = 0; I < Track.OrderCount; ++I) {
    // Only the low byte is compared, which brings its markers to 254 and 255. A position past the
    // end of its list counts as 255.
    const int32_t Expected = I < int32_t(Oracle.Orders.size()) ? Oracle.Orders[size_t(I)] & 0xFF : 255;
    if (Expected != Track.Order->Get(I))
      return ::testing::AssertionFailure() << "order " << I << " is " << Expected << ", written "
                                           << Track.Order->Get(I);
  }
  for (int32_t P = 0; P < Track.PatternCount; ++P) {
    const TEnginePattern& Pattern = *Track.Patterns[size_t(P)];
    const OpenMPTOracle::TPattern& Got = Oracle.Patterns[size_t(P)];
    // A pattern without rows has no cells to compare, and the row count libopenmpt gives it is not
    // held against the file.
    if (Pattern.Rows == 0) continue;
    if (Got.Rows != Pattern.Rows)
      return ::testing::AssertionFailure() << "pattern " << P << " has " << Got.Rows << " rows, written "
                                           << Pattern.Rows;
    for (int32_t Row = 0; Row < Pattern.Rows; ++Row)
      for (int32_t C = 0; C < std::min(Oracle.Channels, Track.ChannelCount); ++C) {
        const OpenMPTOracle::TCell& G = Got.Cells[size_t(Row) * size_t(Oracle.Channels) + size_t(C)];
        const TEnginePatternNote Cell = Pattern.GetNote(Row, C);
        // Only volume and panning are compared here; the other commands are checked from file to
        // file by SameEffectsAsOriginal.
        const bool VolumeColumn = Cell.VolumeCommand == 1 || Cell.VolumeCommand == 2;
        if (!SameNote(G.Note, Cell.Note) || G.Instrument != Cell.Instrument ||
            (VolumeColumn && (G.VolumeEffect != Cell.VolumeCommand || G.Volume != Cell.Volume)))
          return ::testing::AssertionFailure()
                 << "pattern " << P << " row " << Row << " channel " << C << ": libopenmpt " << int(G.Note) << " "
                 << int(G.Instrument) << " " << int(G.VolumeEffect) << " " << int(G.Volume) << ", written "
                 << int(Cell.Note) << " " << int(Cell.Instrument) << " " << int(Cell.VolumeCommand) << " "
                 << int(Cell.Volume);
      }
  }
  for (int32_t Slot = 1; Slot <= Track.SampleCount; ++Slot) {
    const TEngineSample* S = Track.GetSample(Slot);
    const std::string Name = size_t(Slot - 1) < Oracle.SampleNames.size() ? Oracle.SampleNames[size_t(Slot - 1)] : "?";
    // A slot without a sample has no name to compare, though it still has its place in the list.
    if (S && Name != S->Name)
      return ::testing::AssertionFailure() << "sample " << Slot << " named " << Name << ", written " << S->Name;
  }
  if (Track.InstrumentMode)
    for (int32_t Slot = 1; Slot <= Track.InstrumentCount; ++Slot) {
      const TEngineInstrument* I = Track.GetInstrument(Slot);
      const std::string Name =
          size_t(Slot - 1) < Oracle.InstrumentNames.size() ? Oracle.InstrumentNames[size_t(Slot - 1)] : "?";
      if (I && Name != I->Name)
        return ::testing::AssertionFailure() << "instrument " << Slot << " named " << Name << ", written "
                                             << I->Name;
    }
  return ::testing::AssertionSuccess();
}

// Everything IT keeps, compared between a written song and its reading.
::testing::AssertionResult SameITSong(const TEngineTrack& A, const TEngineTrack& B) {
  auto Fail = [](const std::string& What) { return ::testing::AssertionFailure() << What; };
  if (A.Name.substr(0, 26) != B.Name) return Fail("name " + B.Name);
  if (A.InitialSpeed != B.InitialSpeed || A.InitialTempo != B.InitialTempo) return Fail("speed or tempo");
  // The file holds half the global volume, so songs that differ only in its lowest bit count as
  // equal.
  if (A.InitialGlobalVolume / 2 != B.InitialGlobalVolume / 2 || A.MixingVolume != B.MixingVolume)
    return Fail("volumes");
  if (A.Stereo != B.Stereo || A.InstrumentMode != B.InstrumentMode || A.LinearSlides != B.LinearSlides ||
      A.OldEffects != B.OldEffects || A.CompatibleGxx != B.CompatibleGxx ||
      A.EmbeddedMIDIConfiguration != B.EmbeddedMIDIConfiguration || A.ResetFilterOnNote != B.ResetFilterOnNote)
    return Fail("flags");
  if (A.ChannelCount != B.ChannelCount) return Fail("channel count " + std::to_string(B.ChannelCount));
  for (int32_t C = 0; C < A.ChannelCount; ++C) {
    const TEngineChannelSettings &X = A.ChannelSettings[size_t(C)], &Y = B.ChannelSettings[size_t(C)];
    // Pan bytes hold a quarter of the song's value, so both sides are divided by four. A surround
    // channel stores 100 in place of its position, and its panning cannot return.
    if (X.Mute != Y.Mute || X.Surround != Y.Surround || X.Volume != Y.Volume ||
        (!X.Surround && X.Panning / 4 != Y.Panning / 4))
      return Fail("channel " + std::to_string(C));
  }
  if (A.OrderCount != B.OrderCount) return Fail("order count");
  for (int32_t I = 0; I < A.OrderCount; ++I)
    if (A.Order->Get(I) != B.Order->Get(I)) return Fail("order " + std::to_string(I));
  for (int32_t P = 0; P < A.PatternCount; ++P) {
    const TEnginePattern &X = *A.Patterns[size_t(P)], &Y = *B.Patterns[size_t(P)];
    if (X.Rows == 0) continue;
    if (X.Rows != Y.Rows) return Fail("rows of pattern " + std::to_string(P));
    // The note is first copied from B into a copy of A's cell, so that the comparison covers all
    // other fields exactly. The notes themselves are then judged by SameNote, which allows for
    // different numbers of the same meaning.
    for (int32_t Row = 0; Row < X.Rows; ++Row)
      for (int32_t C = 0; C < A.ChannelCount; ++C)
        if (TEnginePatternNote N = X.GetNote(Row, C); N.Note = Y.GetNote(Row, C).Note,
            !(N == Y.GetNote(Row, C)) || !SameNote(X.GetNote(Row, C).Note, N.Note))
          return Fail("pattern " + std::to_string(P) + " row " + std::to_string(Row) + " channel " +
                      std::to_string(C));
  }
  for (int32_t Slot = 1; Slot <= A.SampleCount; ++Slot) {
    const TEngineSample *X = A.GetSample(Slot), *Y = B.GetSample(Slot);
    // An empty sample need not come back, since the reader frees slots that hold nothing.
    if (!X || X->IsEmpty()) continue;
    if (!Y) return Fail("sample " + std::to_string(Slot) + " missing");
    if (X->Name != Y->Name || X->FileName != Y->FileName || X->Length != Y->Length || X->Bits != Y->Bits ||
        X->Channels != Y->Channels || X->Loop != Y->Loop || X->LoopStart != Y->LoopStart ||
        X->LoopEnd != Y->LoopEnd || X->C5Speed != Y->C5Speed || X->Volume / 4 != Y->Volume / 4 ||
        X->Panning / 4 != Y->Panning / 4 || X->PanningActive != Y->PanningActive ||
        X->VibratoType != Y->VibratoType || X->GlobalVolume != Y->GlobalVolume)
      return Fail("sample " + std::to_string(Slot) + " settings");
    // Exactly the bytes of the stated frames are compared, so spare space behind them does not
    // matter. The settings were found equal before this, and the size therefore applies to both
    // sides.
    const size_t Bytes = size_t(X->Length) * X->Channels * (X->Bits / 8);
    if (Bytes && std::memcmp(X->Data.get(), Y->Data.get(), Bytes) != 0)
      return Fail("sample " + std::to_string(Slot) + " data");
  }
  if (A.InstrumentMode)
    for (int32_t Slot = 1; Slot <= A.InstrumentCount; ++Slot) {
      const TEngineInstrument *X = A.GetInstrument(Slot), *Y = B.GetInstrument(Slot);
      if (!X || X->IsEmpty(A)) continue;
      if (!Y) return Fail("instrument " + std::to_string(Slot) + " missing");
      // The fade-out returns in steps of 32, so smaller differences are ignored.
      if (X->Name != Y->Name || X->FadeOut / 32 != Y->FadeOut / 32 || X->GlobalVolume != Y->GlobalVolume ||
          X->NewNoteAction != Y->NewNoteAction || X->PitchEnvelopeAsFilter != Y->PitchEnvelopeAsFilter ||
          X->FilterCutoff != Y->FilterCutoff || X->MIDIProgram != Y->MIDIProgram)
        return Fail("instrument " + std::to_string(Slot) + " settings");
      // The file has one byte for a key's sample, so only the low byte of A's number can be
      // expected back.
      for (int32_t Key = 0; Key < 120; ++Key)
        if (X->NoteMap.Notes[Key] != Y->NoteMap.Notes[Key] ||
            (X->NoteMap.Samples[Key] & 0xFF) != Y->NoteMap.Samples[Key])
          return Fail("instrument " + std::to_string(Slot) + " key " + std::to_string(Key));
      for (const auto& [E, F] : {std::pair{&X->VolumeEnvelope, &Y->VolumeEnvelope},
                                 std::pair{&X->PanningEnvelope, &Y->PanningEnvelope},
                                 std::pair{&X->PitchEnvelope, &Y->PitchEnvelope}}) {
        // IT stores at most 25 points, and a longer envelope is expected to come back cut to that.
        if (E->Enabled != F->Enabled || E->Loop != F->Loop || E->SustainLoop != F->SustainLoop ||
            std::min<int32_t>(E->Count, 25) != F->Count)
          return Fail("instrument " + std::to_string(Slot) + " envelope");
        for (int32_t I = 0; I < F->Count; ++I)
          if (E->Ticks[I] != F->Ticks[I] || E->Values[I] != F->Values[I])
            return Fail("instrument " + std::to_string(Slot) + " envelope point " + std::to_string(I));
      }
    }
  return ::testing::AssertionSuccess();
}

// Checks single bytes at fixed offsets without using the reader, so that a mistake made alike in
// writing and reading cannot hide.
TEST(FormatIT, WrittenLayout) {
  for (bool FilterEnvelope : {false, true}) {
    TEngineTrack Track;
    BuildSong(Track, FilterEnvelope);
    const Bytes F = Save(Track);
    ASSERT_GE(F.size(), 256u);
    EXPECT_EQ(Text(Bytes(F.begin(), F.begin() + 4)), "IMPM");
    EXPECT_EQ(Text(Bytes(F.begin() + 4, F.begin() + 30)), "Built song with a long nam");
    EXPECT_EQ(Get16(F, 0x20), 5); // four entries and the closing 255
    EXPECT_EQ(F[192 + 4], 255);
    EXPECT_EQ(Get16(F, 0x22), 3);
    // Six, not five: the empty slot 5 counts because slot 6 behind it is used.
    EXPECT_EQ(Get16(F, 0x24), 6);
    EXPECT_EQ(Get16(F, 0x26), 3);
    EXPECT_EQ(Get16(F, 0x28), 0x6000);
    EXPECT_EQ(Get16(F, 0x2A), FilterEnvelope ? 0x217 : 0x214);
    EXPECT_EQ(Get16(F, 0x2C), 1 | 4 | 8);
    // 1 announces the message and 2 the history, which is written even when it has no records. The
    // song has no MIDI block, so 8 must be missing.
    EXPECT_EQ(Get16(F, 0x2E), 1 | 2 | 4);
    EXPECT_EQ(F[0x30], 96);
    EXPECT_EQ(F[0x31], 60);
    EXPECT_EQ(F[0x32], 5);
    EXPECT_EQ(F[0x33], 140);
    EXPECT_EQ(F[0x34], 128);
    // In order: centre, full left, surround as 100, a muted centre with bit 7, two more centres,
    // and 255 for the seventh channel, which does not exist.
    const uint8_t Pan[7] = {32, 0, 100, 0x80 | 32, 32, 32, 255};
    for (int32_t C = 0; C < 7; ++C) EXPECT_EQ(F[0x40 + C], Pan[C]) << C;
    EXPECT_EQ(F[0x80 + 4], 20);
    const uint32_t MessageAt = Get32(F, 0x38);
    // The line end is written as a single byte: 10 + 1 + 11 = 22, although the song holds two
    // characters there.
    ASSERT_EQ(Get16(F, 0x36), 22u);
    EXPECT_EQ(Text(Bytes(F.begin() + MessageAt, F.begin() + MessageAt + 22)), "First line\rSecond line");
    // The first instrument header follows the message.
    EXPECT_EQ(Get32(F, 192 + 5), MessageAt + 22);
    // Samples: 8/16-bit, mono/stereo, all compressed; IT2.15 only in a 0x217 file.
    bool Any215 = false;
    for (int32_t Slot = 1; Slot <= 4; ++Slot) {
      // Behind the header lie 5 order bytes and three instrument offsets of 4 bytes each, so the
      // sample offsets begin at 192 + 5 + 12.
      const size_t H = Get32(F, 192 + 5 + 12 + 4 * size_t(Slot - 1));
      EXPECT_EQ(Text(Bytes(F.begin() + H, F.begin() + H + 4)), "IMPS");
      EXPECT_EQ(F[H + 0x12] & 15, 1 | 8 | (Slot % 2 == 0 ? 2 : 0) | (Slot >= 3 ? 4 : 0)) << Slot;
      Any215 = Any215 || (F[H + 0x2E] & 4) != 0;
      // Bit 4 marks IT2.15, which the writer chooses sample by sample, and it is masked out here.
      // What remains must say signed data.
      EXPECT_EQ(F[H + 0x2E] & ~4, 1);
    }
    if (!FilterEnvelope) {
      EXPECT_FALSE(Any215);
    }
    // The name-only slot 6 and the empty slot 5.
    const size_t H5 = Get32(F, 192 + 5 + 12 + 16), H6 = Get32(F, 192 + 5 + 12 + 20);
    EXPECT_EQ(F[H5 + 0x12], 0);
    EXPECT_EQ(F[H6 + 0x12], 0);
    EXPECT_EQ(F[H6 + 0x2E], 0);
    EXPECT_EQ(Text(Bytes(F.begin() + H6 + 0x14, F.begin() + H6 + 0x1D)), "name only");
  }
}

TEST(FormatIT, SongWithoutMessageOrMIDI) {
  TEngineTrack Track;
  Track.NewSong(ettIT);
  Track.EmbeddedMIDIConfiguration = false;
  const Bytes F = Save(Track);
  // The word is 6 without message and MIDI block. Switching the MIDI configuration on later adds
  // only the 8.
  EXPECT_EQ(Get16(F, 0x2E), 6);
  EXPECT_EQ(Get32(F, 0x38), 0u);
  EXPECT_EQ(Get16(F, 0x36), 0);
  TEngineTrack Again;
  EXPECT_TRUE(Load(Again, F));

  // The smallest song: one empty pattern of one row in one channel. The
  // file is padded to the 256 bytes a reader asks for.
  TEngineTrack Small;
  Small.NewSong(ettIT);
  Small.EmbeddedMIDIConfiguration = false;
  Small.SetChannelCount(1);
  Small.Patterns[0]->Resize(1, 1);
  const Bytes Tiny = Save(Small);
  EXPECT_EQ(Tiny.size(), 256u);
  ASSERT_TRUE(Load(Again, Tiny));
  EXPECT_EQ(Again.Patterns[0]->Rows, 1);

  Track.EmbeddedMIDIConfiguration = true;
  Track.MIDIConfiguration.SetMacro(3, "9c n v");
  const Bytes G = Save(Track);
  EXPECT_EQ(Get16(G, 0x2E), 6 | 8);
  ASSERT_TRUE(Load(Again, G));
  EXPECT_EQ(Again.MIDIConfiguration, Track.MIDIConfiguration);
}

// Written files at the container's limits read back whole: a song with
// nothing after its message (which then ends the file), and an order list
// using every playable position (257 bytes with the closing 255).
TEST(FormatIT, WrittenBlocksAtTheirLimitsReadBack) {
  struct TCase {
    const char* Name;
    std::function<void(TEngineTrack&)> Build;
    std::function<void(const Bytes&)> CheckFile;
    std::function<void(const TEngineTrack&, const TEngineTrack&)> CheckSong;
  };
  // Adding the message's offset and length gives the file's size only if nothing at all follows
  // it. In the order case, position 256 is filled as well, so the closing 255 at that byte shows
  // that the extra entry was left out.
  const TCase Cases[] = {
      {"a message and nothing else",
       [](TEngineTrack& T) { T.Message = std::string(100, 'x') + "\r\nlast line"; },
       [](const Bytes& F) { EXPECT_EQ(Get32(F, 0x38) + Get16(F, 0x36), F.size()); },
       [](const TEngineTrack&, const TEngineTrack& Again) {
         EXPECT_EQ(Again.Message, std::string(100, 'x') + "\rlast line");
       }},
      {"every order position used",
       [](TEngineTrack& T) {
         T.Patterns[0]->Resize(64, T.ChannelCount);
         T.Patterns[1]->Resize(32, T.ChannelCount);
         for (int32_t P = 0; P < 256; ++P) T.Order->Put(P, uint16_t(P % 2));
         T.Order->Put(256, 0); // past the playable part: not written
       },
       [](const Bytes& F) {
         ASSERT_EQ(Get16(F, 0x20), 257);
         EXPECT_EQ(F[192 + 254], 0);
         EXPECT_EQ(F[192 + 255], 1);
         EXPECT_EQ(F[192 + 256], 255);
       },
       [](const TEngineTrack& Song, const TEngineTrack& Again) {
         EXPECT_EQ(Again.OrderCount, 256);
         for (int32_t P = 0; P < 256; ++P) EXPECT_EQ(Again.Order->Get(P), Song.Order->Get(P)) << P;
         EXPECT_EQ(Again.Patterns[1]->Rows, 32);
       }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TEngineTrack Song;
    // Set up by hand and without NewSong, so that in the first case there is no pattern to be
    // written behind the message.
    Song.TrackType = ettIT;
    Song.SetChannelCount(4);
    Case.Build(Song);
    const Bytes F = Save(Song);
    Case.CheckFile(F);
    TEngineTrack Again;
    ASSERT_TRUE(Load(Again, F));
    Case.CheckSong(Song, Again);
  }
}

TEST(FormatIT, BuiltSongWrittenAndReadBack) {
  for (bool FilterEnvelope : {false, true}) {
    TEngineTrack Track;
    BuildSong(Track, FilterEnvelope);
    const Bytes Written = Save(Track);
    // A foreign reader checks the file before our own does: two halves of this program could agree
    // on a mistake, libopenmpt would not share it.
    EXPECT_TRUE(OpenMPTReadsTheSong(Written, Track));
    TEngineTrack Again;
    ASSERT_TRUE(Load(Again, Written));
    EXPECT_TRUE(SameITSong(Track, Again));
    EXPECT_EQ(Again.Message, "First line\rSecond line");
    EXPECT_EQ(Again.Patterns[0]->Name, "Intro");
    EXPECT_EQ(Again.ChannelSettings[0].Name, "Lead");
    // The names travel in the extension chunks, which libopenmpt reads too.
    OpenMPTOracle::TModule Oracle;
    if (OpenMPTOracle::Available()) {
      ASSERT_TRUE(OpenMPTOracle::Read(Text(Written), Oracle));
      ASSERT_GE(Oracle.PatternNames.size(), 1u);
      EXPECT_EQ(Oracle.PatternNames[0], "Intro");
      ASSERT_GE(Oracle.ChannelNames.size(), 1u);
      EXPECT_EQ(Oracle.ChannelNames[0], "Lead");
      // libopenmpt reports line ends as \n, where our reader keeps the single byte of the file.
      EXPECT_EQ(Oracle.Message, "First line\nSecond line");
    }
    // What was read back writes the same file again. (The first reading
    // turns the instruments' bank word 0xC000 into 0xFFFF, both "no bank",
    // which the extension block then records; from there on it is stable.)
    const Bytes Second = Save(Again);
    TEngineTrack Third;
    ASSERT_TRUE(Load(Third, Second));
    EXPECT_TRUE(SameITSong(Again, Third));
    // The comparison starts with the second file for the reason given above: the third reading
    // must write exactly the bytes it was read from.
    const Bytes Rewritten = Save(Third);
    size_t Differ = 0;
    while (Differ < Second.size() && Differ < Rewritten.size() && Rewritten[Differ] == Second[Differ]) ++Differ;
    EXPECT_EQ(Rewritten.size(), Second.size());
    // The position of the first difference is compared with the size, so a failure reports where
    // the files part and not merely that they do.
    EXPECT_EQ(Differ, Second.size()) << "the files differ from this byte on";
  }
}

// How libopenmpt plays one sample of a written IT file: the pattern offsets
// are cleared and the sample's C-5 speed made 8363 Hz (one frame per output
// frame), the file put in sample mode, and the note rendered at 8363 Hz.
::testing::AssertionResult SameSampleDataAsOpenMPT(Bytes File, int32_t Slot, const TEngineSample& Sample) {
  constexpr int32_t Rate = 8363;
  // File is a copy made for this call, so the edits below do not reach the caller's bytes and each
  // slot starts from the written file.
  const size_t Orders = Get16(File, 0x20), Instruments = Get16(File, 0x22), Samples = Get16(File, 0x24);
  for (size_t P = 0; P < Get16(File, 0x26); ++P) Put32(File, 192 + Orders + 4 * (Instruments + Samples + P), 0);
  // With bit 4 cleared the slot number selects the sample directly, and no envelope or key map of
  // an instrument can change the sound.
  Put16(File, 0x2C, Get16(File, 0x2C) & ~4u);
  const size_t Header = Get32(File, 192 + Orders + 4 * (Instruments + size_t(Slot - 1)));
  Put32(File, Header + 0x3C, Rate);
  // With loops the playback could jump back before the last frame, and the rendering would no
  // longer match the data one to one.
  File[Header + 0x12] &= uint8_t(~(16 | 32)); // no loops
  const uint32_t Frames = Sample.Length;
  std::vector<float> Side[2];
  // Note 61 plays a sample at its C-5 speed, which is now equal to the output rate, so each frame
  // gives one output value without interpolation.
  if (!OpenMPTOracle::RenderNote(Text(File), Slot - 1, 61, Rate, Frames, Side[0], Side[1]))
    return ::testing::AssertionFailure() << "libopenmpt did not play sample " << Slot;
  return RenderingHoldsSample(Side, Frames, Sample, "sample " + std::to_string(Slot));
}

// Samples compressed here (8/16-bit, mono/stereo, IT2.14 and IT2.15) decode
// in libopenmpt to the values they hold.
TEST(FormatIT, CompressedSamplesDecodeInOpenMPT) {
  OMBRI_REQUIRE_ORACLE(OpenMPTOracle::Available());
  for (bool FilterEnvelope : {false, true}) {
    TEngineTrack Track;
    BuildSong(Track, FilterEnvelope);
    const Bytes Written = Save(Track);
    std::vector<bool> Seen215;
    for (int32_t Slot = 1; Slot <= 4; ++Slot) {
      const size_t H = Get32(Written, 192 + 5 + 12 + 4 * size_t(Slot - 1));
      ASSERT_NE(Written[H + 0x12] & 8, 0) << "sample " << Slot << " is not compressed";
      Seen215.push_back((Written[H + 0x2E] & 4) != 0);
      EXPECT_TRUE(SameSampleDataAsOpenMPT(Written, Slot, *Track.GetSample(Slot))) << FilterEnvelope;
    }
    if (FilterEnvelope) {
      // Which samples use IT2.15 is the writer's choice by size, so the test asks for at least one
      // and not for a certain slot. Otherwise the newer form might go untested.
      EXPECT_TRUE(std::count(Seen215.begin(), Seen215.end(), true) > 0) << "no sample chose IT2.15";
    }
  }
}

// 24- and 32-bit samples have no IT layout: the conversion before writing
// makes them 16-bit.
TEST(FormatIT, DeepSamplesAreWrittenAs16Bit) {
  for (uint8_t Bits : {uint8_t(24), uint8_t(32)}) {
    TEngineTrack Track;
    Track.NewSong(ettIT);
    Track.EmbeddedMIDIConfiguration = false;
    Track.Samples[1] = std::make_unique<TEngineSample>(1);
    TEngineSample& S = *Track.Samples[1];
    S.Bits = Bits;
    S.Channels = 1;
    ASSERT_TRUE(S.SetDataSize(100 * (Bits / 8)));
    // Bytes that change all the time keep the converted sample from being silent, which the last
    // check relies on.
    for (uint32_t I = 0; I < S.DataSize; ++I) S.Data[I] = uint8_t(I * 13);
    S.Length = 100;
    S.Name = "deep";
    S.Prepare(true);
    const Bytes F = Save(Track);
    TEngineTrack Again;
    ASSERT_TRUE(Load(Again, F));
    ASSERT_NE(Again.GetSample(1), nullptr);
    EXPECT_EQ(Again.GetSample(1)->Bits, 16);
    EXPECT_EQ(Again.GetSample(1)->Length, 100u);
    // The song itself was converted: what it holds now is what was written.
    ASSERT_EQ(Track.GetSample(1)->Bits, 16);
    // 100 frames of two bytes are 200 bytes.
    EXPECT_EQ(std::memcmp(Again.GetSample(1)->Data.get(), Track.GetSample(1)->Data.get(), 200), 0);
    EXPECT_NE(ValueAt(*Again.GetSample(1), 1), 0);
  }
}

// IT has 64 channels: a song of more keeps its first 64.
TEST(FormatIT, ChannelsBeyond64AreNotWritten) {
  TEngineTrack Track;
  Track.NewSong(ettIT);
  Track.SetChannelCount(70);
  Track.Patterns[0]->Resize(64, 70);
  TEnginePatternNote Cell;
  Cell.Note = 61, Cell.Instrument = 1;
  Track.Patterns[0]->SetNote(0, 63, Cell);
  // The note on channel 69 stands in a row of its own. Row 1 must come back empty, which shows
  // that the channel was left out and not folded onto a lower one such as 5.
  Track.Patterns[0]->SetNote(1, 69, Cell);
  const Bytes F = Save(Track);
  TEngineTrack Again;
  ASSERT_TRUE(Load(Again, F));
  EXPECT_EQ(Again.ChannelCount, 64);
  EXPECT_EQ(CellAt(Again, 0, 0, 63).Note, 61);
  EXPECT_FALSE(Again.Patterns[0]->IsEmpty());
  for (int32_t C = 0; C < 64; ++C) EXPECT_TRUE(CellAt(Again, 0, 1, C).IsEmpty()) << C;
}

TEST(FormatIT, WriterFailures) {
  TEngineTrack Track;
  BuildSong(Track, false);
  TestSupport::TempDir Dir;
  // The directories do not exist, so no file is opened. Saving has to report that as a failure.
  TQuvaFileStream NoFile(Dir.File("missing/dir/song.it"));
  ASSERT_FALSE(NoFile.HasFile());
  EXPECT_FALSE(SaveIT(Track, NoFile));

  // A pattern that packs to more than the 16-bit length field holds.
  Track.SetChannelCount(64);
  Track.Patterns[0]->Resize(256, 64);
  for (int32_t Row = 0; Row < 256; ++Row)
    for (int32_t C = 0; C < 64; ++C) {
      TEnginePatternNote Cell;
      // Note, instrument and volume all differ from the row above, so no value can be repeated
      // from memory. Each cell needs at least four bytes with its channel byte, and 256 * 64 * 4 =
      // 65536 is already past the 65535 the length word can hold.
      Cell.Note = uint8_t(1 + (Row + C) % 100), Cell.Instrument = uint8_t(1 + Row % 3);
      Cell.VolumeCommand = 1, Cell.Volume = uint8_t((Row * 7 + C) % 64);
      Track.Patterns[0]->SetNote(Row, C, Cell);
    }
  TQuvaStream Stream;
  EXPECT_FALSE(SaveIT(Track, Stream));
}

// ---------------------------------------------------------------------------
// The fixtures

std::vector<std::string> FixtureModules() { return ModuleFixtures::FixtureModules({".it"}); }

// The facts come from a published table. A file without a row there passes unchecked, so this adds
// to the comparison with libopenmpt and does not replace it.
void ExpectModuleFacts(const TEngineTrack& Track, const std::string& File) {
  for (const auto& Row : TableRows("module-facts.tsv", File)) {
    EXPECT_EQ(Track.PatternCount, std::stoi(Row.at("patterns")));
    EXPECT_EQ(Track.InitialSpeed, std::stoi(Row.at("initial_speed")));
    EXPECT_EQ(Track.InitialTempo, std::stoi(Row.at("initial_tempo_bpm")));
    EXPECT_EQ(Track.InitialGlobalVolume / 2, std::stoi(Row.at("global_volume")));
    // Channels that exist, not those the patterns use.
    EXPECT_GE(Track.ChannelCount, std::stoi(Row.at("channels")));
    // Compared up to the end of the shorter list, since the two sides may end their lists at
    // different places.
    const std::vector<int32_t> Orders = Numbers(Row.at("order_list"));
    for (size_t I = 0; I < Orders.size() && I < size_t(Track.OrderCount); ++I)
      EXPECT_EQ(Track.Order->Get(int32_t(I)), Orders[I]) << "order " << I;
    // In sample mode the song's instruments are made by the reader, so their number says nothing
    // about the file.
    if (Track.InstrumentMode) {
      EXPECT_EQ(Track.InstrumentCount, std::stoi(Row.at("instruments")));
    }
    EXPECT_EQ(Track.SampleCount, std::stoi(Row.at("samples")));
    // libxmp's title keeps trailing blanks; ours does not.
    std::string Title = Row.at("title");
    while (!Title.empty() && Title.back() == ' ') Title.pop_back();
    // A dash stands for a missing title, which is not compared.
    if (Title != "-") {
      EXPECT_EQ(Track.Name, Title);
    }
  }
}

void ExpectSampleFacts(const TEngineTrack& Track, const std::string& File) {
  for (const auto& Row : TableRows("sample-md5.tsv", File)) {
    const int32_t Slot = std::stoi(Row.at("sample_index")) + 1;
    SCOPED_TRACE("sample " + std::to_string(Slot));
    const uint32_t Length = uint32_t(std::stoul(Row.at("length_frames")));
    const TEngineSample* S = Track.GetSample(Slot);
    if (Length == 0) {
      // A sample without frames may have been freed or kept for its name; both agree with the
      // table.
      EXPECT_TRUE(!S || S->Length == 0);
      continue;
    }
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(S->Length, Length);
    EXPECT_EQ(S->Bits, std::stoi(Row.at("bits")));
    EXPECT_EQ(S->Channels, std::stoi(Row.at("channels")));
    const uint32_t LoopStart = uint32_t(std::stoul(Row.at("loop_start")));
    const uint32_t LoopEnd = uint32_t(std::stoul(Row.at("loop_end")));
    // The flag text only has to begin with "loop". For samples without one the loop points are not
    // compared.
    if (Row.at("libxmp_flags").rfind("loop", 0) == 0) {
      EXPECT_TRUE(S->Loop);
      EXPECT_EQ(S->LoopStart, LoopStart);
      EXPECT_EQ(S->LoopEnd, LoopEnd);
    }
    if (Row.at("md5") != "-") {
      EXPECT_EQ(TestSupport::MD5Hex(S->Data.get(), size_t(S->Length) * S->Channels * (S->Bits / 8)), Row.at("md5"));
    }
  }
}

TEST(FormatIT, FixtureModules) {
  OMBRI_REQUIRE_FIXTURES();
  const std::vector<std::string> Files = FixtureModules();
  ASSERT_FALSE(Files.empty());
  // Adds up what the cell comparisons covered over all files; the minimum at the end keeps the
  // test from passing on empty patterns.
  int64_t Notes = 0;
  for (const std::string& File : Files) {
    SCOPED_TRACE(File);
    const Bytes Data = ReadFixture(File);
    TEngineTrack Track;
    Track.IsMainSong = true; // patterns without a block get 64 rows, as libopenmpt's do
    ASSERT_TRUE(Load(Track, Data));
    ExpectModuleFacts(Track, File);
    ExpectSampleFacts(Track, File);
    // The checks against the tables above still count when libopenmpt is not there.
    if (!OpenMPTOracle::Available()) continue;
    OpenMPTOracle::TModule Oracle;
    std::string Error;
    ASSERT_TRUE(OpenMPTOracle::Read(Text(Data), Oracle, &Error)) << Error;
    for (int32_t I = 0; I < Track.OrderCount; ++I) {
      const int32_t Expected = I < int32_t(Oracle.Orders.size()) ? Oracle.Orders[size_t(I)] & 0xFF : 255;
      EXPECT_EQ(Track.Order->Get(I), Expected) << "order " << I;
    }
    EXPECT_TRUE(SameCellsAsOracle(Track, Oracle, Notes));
  }
  if (OpenMPTOracle::Available()) {
    EXPECT_GT(Notes, 10000);
  }
}

// Every cell's effect and volume column of the original and of the written
// file, both as libopenmpt reads them.
::testing::AssertionResult SameEffectsAsOriginal(const std::string& File, const Bytes& Original,
                                                 const Bytes& Written) {
  struct TKnownChange {
    const char* File;
    size_t Pattern;
    int32_t Row, Channel;
  };
  // Each entry is a single cell whose effect this program does not keep, so it cannot appear in
  // the written file. Pattern, row and channel count from 0; every other cell of these files is
  // still compared.
  const TKnownChange Known[] = {
      // Effect byte 27, beyond "Z": no effect here, nothing to keep.
      {"modules/quirks/invalid_fx.it", 0, 1, 0},
      // Effect byte 0 with a parameter: no effect, nothing to keep.
      {"modules/real/Fight2.it", 2, 57, 5},
  };
  OpenMPTOracle::TModule A, B;
  if (!OpenMPTOracle::Read(Text(Original), A) || !OpenMPTOracle::Read(Text(Written), B))
    return ::testing::AssertionFailure() << "libopenmpt refused a file";
  for (size_t P = 0; P < A.Patterns.size() && P < B.Patterns.size(); ++P) {
    const OpenMPTOracle::TPattern &X = A.Patterns[P], &Y = B.Patterns[P];
    if (Y.Rows != X.Rows) continue; // a pattern the writer left out
    for (int32_t Row = 0; Row < X.Rows; ++Row)
      for (int32_t C = 0; C < std::min(A.Channels, B.Channels); ++C) {
        // Each side is indexed with its own channel count, because the two files may have
        // different numbers of channels and a row then has a different width.
        const OpenMPTOracle::TCell& E = X.Cells[size_t(Row) * size_t(A.Channels) + size_t(C)];
        const OpenMPTOracle::TCell& F = Y.Cells[size_t(Row) * size_t(B.Channels) + size_t(C)];
        const bool Listed = std::any_of(std::begin(Known), std::end(Known), [&](const TKnownChange& K) {
          return File == K.File && K.Pattern == P && K.Row == Row && K.Channel == C;
        });
        if (!Listed && (E.Effect != F.Effect || E.Parameter != F.Parameter || E.VolumeEffect != F.VolumeEffect ||
                        E.Volume != F.Volume))
          return ::testing::AssertionFailure()
                 << "pattern " << P << " row " << Row << " channel " << C << ": effect " << int(E.Effect) << ":"
                 << int(E.Parameter) << " volume " << int(E.VolumeEffect) << ":" << int(E.Volume) << " became "
                 << int(F.Effect) << ":" << int(F.Parameter) << " volume " << int(F.VolumeEffect) << ":"
                 << int(F.Volume);
      }
  }
  return ::testing::AssertionSuccess();
}

TEST(FormatIT, FixturesWrittenAndReadBack) {
  OMBRI_REQUIRE_FIXTURES();
  for (const std::string& File : FixtureModules()) {
    SCOPED_TRACE(File);
    TEngineTrack Track;
    // Both readings are done as a main song, so that patterns without a block get their 64 rows on
    // both sides alike.
    Track.IsMainSong = true;
    ASSERT_TRUE(Load(Track, ReadFixture(File)));
    const Bytes Written = Save(Track);
    EXPECT_TRUE(OpenMPTReadsTheSong(Written, Track));
    if (OpenMPTOracle::Available()) {
      // The original file is compared with the written one, not with the song, so an effect
      // already lost in reading is found too.
      EXPECT_TRUE(SameEffectsAsOriginal(File, ReadFixture(File), Written));
    }
    TEngineTrack Again;
    Again.IsMainSong = true;
    ASSERT_TRUE(Load(Again, Written));
    EXPECT_TRUE(SameITSong(Track, Again));
    // Real sample data (stereo, ADPCM, IT-compressed in the original) as
    // written here, compressed anew, played by libopenmpt.
    if (OpenMPTOracle::Available() && (File == "modules/quirks/stereo.it" || File == "modules/real/another life.it"))
      for (int32_t Slot = 1; Slot <= Track.SampleCount; ++Slot)
        if (const TEngineSample* S = Track.GetSample(Slot); S && S->Length > 0) {
          EXPECT_TRUE(SameSampleDataAsOpenMPT(Written, Slot, *S));
        }
  }
}

// ---------------------------------------------------------------------------
// Damaged input

::testing::AssertionResult SongIsSound(const TEngineTrack& Track) {
  // States what must hold for any song a load accepts, however damaged the file was: later code
  // relies on these sizes when it indexes cells and sample data.
  if (Track.ChannelCount < 1 || Track.ChannelCount > 64) return ::testing::AssertionFailure() << "channel count";
  for (int32_t P = 0; P < TEngineTrack::UsablePatterns; ++P) {
    const TEnginePattern& Pattern = *Track.Patterns[size_t(P)];
    // Patterns without rows are exempt from the channel check, as there is nothing in them to
    // index.
    if (Pattern.Rows > 256 || (Pattern.Rows != 0 && Pattern.Channels != Track.ChannelCount))
      return ::testing::AssertionFailure() << "pattern " << P << " is " << Pattern.Rows << "x" << Pattern.Channels;
  }
  for (int32_t Slot = 1; Slot < TEngineTrack::SlotCount; ++Slot) {
    const TEngineSample* S = Track.GetSample(Slot);
    if (!S) continue;
    // Calculated in 64 bits, since a huge claimed length could wrap round in 32 bits and look
    // small enough.
    if (S->Length > 0 && uint64_t(S->Length) * S->Channels * (S->Bits / 8) > S->DataSize)
      return ::testing::AssertionFailure() << "sample " << Slot << " claims more frames than its data";
    if (S->LoopEnd > S->Length) return ::testing::AssertionFailure() << "loop of sample " << Slot;
  }
  return ::testing::AssertionSuccess();
}

TEST(FormatIT, DamagedFilesLoadOrFailCleanly) {
  OMBRI_REQUIRE_FIXTURES();
  // The damaged IT files of the fixtures (the compressed one aside).
  int32_t Malformed = 0;
  for (const auto& Entry : std::filesystem::directory_iterator(TestSupport::FixturesDir() + "/malformed")) {
    const std::string Name = Entry.path().filename().string();
    if (Name.size() < 3 || Name.compare(Name.size() - 3, 3, ".it") != 0) continue;
    ++Malformed;
    TEngineTrack Track;
    // Both outcomes are accepted for a damaged file. Only a song that was reported as loaded has
    // to be sound.
    if (Load(Track, ReadFixture("malformed/" + Name))) {
      EXPECT_TRUE(SongIsSound(Track)) << Name;
    }
  }
  // Makes sure the folder was found with its files in it, as an empty one would pass without
  // testing anything.
  EXPECT_GT(Malformed, 20);

  // A fixed start makes the damage the same in every run, so a failure can be repeated from the
  // file name and the try number.
  uint32_t Random = 4242;
  const std::vector<std::string> Files = FixtureModules();
  // Only every third file is used, with eight damaged copies of each, to keep the running time in
  // bounds.
  for (size_t N = 0; N < Files.size(); N += 3) {
    const Bytes Original = ReadFixture(Files[N]);
    for (int32_t Try = 0; Try < 8; ++Try) {
      const Bytes Damaged = DamagedCopy(Original, Random, Try % 3 == 0, 1024);
      TEngineTrack Track;
      if (Load(Track, Damaged)) {
        EXPECT_TRUE(SongIsSound(Track)) << Files[N] << " try " << Try;
      }
    }
  }
}

} // namespace

}  // namespace FormatITTest
