// Tests of the effect translators: one table per format family, and the round trips through each format.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "song/EngineEffects.h"
#include "song/EngineTrack.h"

namespace EngineEffectsTest {

using namespace EngineEffects;

namespace {

// Builds a cell in which the note, instrument, panning and filter keep their defaults. Whole cells
// can then be compared with EXPECT_EQ, which also catches a translator that touches a field it
// should leave alone.
TEnginePatternNote Cell(uint16_t Effect, uint16_t Parameter, uint8_t VolumeCommand = 0, uint8_t Volume = 0) {
  TEnginePatternNote N;
  N.Effect = Effect;
  N.Parameter = Parameter;
  N.VolumeCommand = VolumeCommand;
  N.Volume = Volume;
  return N;
}

// Text of a cell for failure messages. The parameter is in hex because many commands pack two
// values into its nibbles. snprintf cuts a text that is too long for the buffer instead of writing
// past it.
std::string Show(const TEnginePatternNote& N) {
  char Text[96];
  std::snprintf(Text, sizeof Text, "note %u ins %u vol %u/%u pan %u flt %u fx %u/0x%X", N.Note, N.Instrument,
                N.VolumeCommand, N.Volume, N.Panning, N.Filter, N.Effect, N.Parameter);
  return Text;
}

} // namespace

// ---------------------------------------------------------------------------
// Keywords

TEST(EngineEffects, KeywordTablesAreIndexedByNumberAndUnique) {
  // The own XML format maps keywords back to numbers: a shifted or repeated
  // entry would silently change every effect after it.
  struct Case {
    int32_t Number;
    const char* Keyword;
  };
  // Entries picked from across the table: if a keyword were missing or doubled, those after it
  // would move by one and no longer match their numbers.
  const Case Effects[] = {{0, "none"},          {1, "speed"},     {19, "s3mexcmd"},
                          {26, "midimacro"},     {35, "vol"},       {36, "speedtempo"},
                          {43, "setpanningpolarity"}, {51, "filterresonanresonanceglide"},
                          {52, "filtercutoffresonancecutoffglideresonanceglide"}, {60, "bpm"},
                          {61, "fractionalbpm"}};
  // EXPECT_STREQ compares the characters; EXPECT_EQ on two char pointers would compare addresses.
  for (const Case& C : Effects) EXPECT_STREQ(EngineConstants::EffectNames[C.Number], C.Keyword) << C.Number;
  const Case Volumes[] = {{0, "none"}, {1, "vol"}, {2, "pan"}, {8, "vibrato"}, {11, "toneporta"}, {13, "portadown"}};
  for (const Case& C : Volumes)
    EXPECT_STREQ(EngineConstants::VolumeEffectNames[C.Number], C.Keyword) << C.Number;

  // A set of std::string drops repeated texts, so its size equals the entry count only when no
  // keyword occurs twice. Two equal keywords could not be mapped back to two numbers.
  std::set<std::string> Seen(EngineConstants::EffectNames, EngineConstants::EffectNames + EngineConstants::EffectCount);
  EXPECT_EQ(Seen.size(), size_t(EngineConstants::EffectCount));
  std::set<std::string> SeenVolume(EngineConstants::VolumeEffectNames,
                                   EngineConstants::VolumeEffectNames + EngineConstants::VolumeEffectCount);
  EXPECT_EQ(SeenVolume.size(), size_t(EngineConstants::VolumeEffectCount));
}

// ---------------------------------------------------------------------------
// MOD/XM family

TEST(EngineEffects, FromMODXMTable) {
  struct Case {
    // Command number and parameter as the file holds them. The number is an XM command number,
    // also for MOD.
    uint16_t Number, Parameter;
    bool XM;
    // Matters together with XM and command 15 alone: F FF gives no effect in a MOD with 15
    // samples, but effect 36 with 31 samples, with XM semantics or with parameter 0xFE.
    int32_t SampleCount;
    // Expected internal number and parameter. An unknown command gives effect 0 but keeps its
    // parameter byte, so a nonzero parameter does not prove that there is an effect.
    uint16_t Effect, Result;
  };
  // Nibble rule of the slides: if the high nibble is set, the low one is cleared (0x4F becomes
  // 0x40); the low nibble counts only when the high one is 0 (0x0F stays). The pattern break reads
  // its nibbles as tens and ones without checking that they are decimal: 0x32 is 32, and 0xFF is
  // 15 * 10 + 15 = 165. Commands 32 and 49 both lead to effect 31, so the reader is not one to
  // one.
  const Case Cases[] = {
      {0, 0x00, false, 31, 0, 0x00},   // empty arpeggio is no effect
      {0, 0x37, false, 31, 10, 0x37},
      {1, 0x12, true, 31, 6, 0x12},    {2, 0x12, true, 31, 5, 0x12},
      {3, 0x12, true, 31, 7, 0x12},    {4, 0x12, true, 31, 8, 0x12},
      {5, 0x4F, true, 31, 12, 0x40},   {5, 0x0F, true, 31, 12, 0x0F},   // nibble rule
      {6, 0x21, true, 31, 11, 0x20},   {7, 0x12, true, 31, 18, 0x12},
      {8, 0x80, true, 31, 24, 0x80},   {9, 0x12, true, 31, 15, 0x12},
      {10, 0x4F, true, 31, 4, 0x40},   {10, 0x0F, true, 31, 4, 0x0F},
      {11, 0x05, true, 31, 2, 0x05},   {12, 0x40, true, 31, 35, 0x40},
      {13, 0x32, false, 31, 3, 32},    {13, 0x0A, true, 31, 3, 10},     // two decimal digits
      {13, 0xFF, true, 31, 3, 165},    {14, 0xC3, true, 31, 34, 0xC3},
      {15, 0x06, false, 31, 36, 0x06}, {15, 0xFF, false, 15, 0, 0xFF},  // old 15-sample stop
      {15, 0xFF, false, 31, 36, 0xFF}, {15, 0xFF, true, 15, 36, 0xFF},
      {15, 0xFE, false, 15, 36, 0xFE}, {16, 0x40, true, 31, 22, 0x40},
      {17, 0x31, true, 31, 23, 0x30},  {20, 0x05, true, 31, 28, 0x05},
      {21, 0x10, true, 31, 29, 0x10},  {22, 0x20, true, 31, 13, 0x20},
      {23, 0x02, true, 31, 14, 0x02},  {25, 0x1F, true, 31, 16, 0x10},
      {27, 0x13, true, 31, 17, 0x13},  {29, 0x31, true, 31, 9, 0x31},
      {32, 0x05, true, 31, 31, 0x05},  {49, 0x05, true, 31, 31, 0x05},
      {33, 0x12, true, 31, 33, 0x12},  {34, 0x44, true, 31, 25, 0x44},
      {35, 0x7F, true, 31, 26, 0x7F},  {37, 0x10, true, 31, 27, 0x10},
      {47, 0x02, true, 31, 32, 0x02},  {48, 0x01, true, 31, 30, 0x01},
      {18, 0x12, true, 31, 0, 0x12},   {24, 0x12, true, 31, 0, 0x12},   // no such command
      {36, 0x12, true, 31, 0, 0x12},   {300, 0x12, true, 31, 0, 0x12},
      {1, 0x1234, true, 31, 6, 0x34},  // only the low byte is a MOD/XM parameter
  };
  for (const Case& C : Cases) {
    TEnginePatternNote N = Cell(C.Number, C.Parameter);
    // The translators change the cell in place, so a new one is built for each row.
    EffectFromMODXM(N, C.XM, C.SampleCount);
    EXPECT_EQ(N.Effect, C.Effect) << "MOD/XM " << C.Number << " 0x" << std::hex << C.Parameter;
    EXPECT_EQ(N.Parameter, C.Result) << "MOD/XM " << C.Number << " 0x" << std::hex << C.Parameter;
  }
}

// The writer's direction, with XM semantics in every row. What MOD semantics add, the move out of
// the volume column, is covered by VolumeColumnMovesTable.
TEST(EngineEffects, ToMODXMTable) {
  struct Case {
    uint16_t Effect, Parameter;
    // Type of the song the cell belongs to. It decides how the internal parameter is understood:
    // portamento 0xF3 is a fine slide in an S3M song and becomes E23, but in an XM song it is a
    // plain slide of 0xF3 and stays command 2.
    uint8_t Type;
    // Number 0 is also the arpeggio, so an effect without a MOD/XM form must lose its parameter
    // too. With 0x44 left behind, the cell would read back as arpeggio 0x44.
    uint16_t Number, Result;
  };
  // Speeds stop at 0x1F. A break row is split into tens and ones: 163 is 15 tens and 13, hence
  // 0xFD. Extra fine slides are divided by four and rounded down: 0xE8 gives 2, 0xE7 gives 1.
  // Panning from S3M and MOD songs is doubled and capped, so 0x20 becomes 0x40 and 0x80 becomes
  // 0xFF instead of wrapping to 0. Most subcommands of effect 19 get another high nibble, such as
  // 0x24 to E54. BPM is limited to 33..255.
  const Case Cases[] = {
      {0, 0x12, ettXM, 0, 0},         {1, 0x28, ettIT, 15, 0x1F},     // speed 40: F 20 and up are tempos
      {1, 0x1F, ettXM, 15, 0x1F},     {1, 0x20, ettS3M, 15, 0x1F},
      {2, 0x03, ettXM, 11, 0x03},
      {3, 32, ettXM, 13, 0x32},       {3, 99, ettXM, 13, 0x99},
      {3, 159, ettXM, 13, 0xF9},      {3, 163, ettXM, 13, 0xFD},
      {4, 0x0F, ettXM, 10, 0x0F},     {4, 0x2F, ettXM, 10, 0x2F},
      {4, 0x2F, ettS3M, 14, 0xA2},    {4, 0xF2, ettIT, 14, 0xB2},     // fine slides of S3M/IT songs: EAx, EBx
      {4, 0xFF, ettIT, 14, 0xAF},     {4, 0x0F, ettS3M, 10, 0x0F},    // D0F, DF0 slide on every tick
      {4, 0xF0, ettOXV, 10, 0xF0},
      {5, 0xF3, ettS3M, 14, 0x23},    {5, 0xF3, ettXM, 2, 0xF3},      // fine slide only from S3M/IT songs
      {5, 0xE8, ettIT, 14, 0x22},     {5, 0xE8, ettOXV, 14, 0x22},    // extra fine: a quarter step
      {5, 0xDF, ettIT, 2, 0xDF},      {6, 0xF3, ettQMM, 14, 0x13},
      {6, 0xE7, ettS3M, 14, 0x11},    {6, 0xF3, ettMOD, 1, 0xF3},
      {7, 0x10, ettXM, 3, 0x10},      {8, 0x44, ettXM, 4, 0x44},
      {9, 0x31, ettXM, 29, 0x31},     {10, 0x37, ettXM, 0, 0x37},
      {11, 0x05, ettXM, 6, 0x05},     {12, 0x05, ettXM, 5, 0x05},
      {13, 0x20, ettXM, 22, 0x20},    {14, 0x02, ettXM, 23, 0x02},
      {15, 0x80, ettXM, 9, 0x80},     {16, 0x10, ettXM, 25, 0x10},
      {17, 0x13, ettXM, 27, 0x13},    {18, 0x44, ettXM, 7, 0x44},
      {19, 0x0A, ettIT, 14, 0x0A},    {19, 0x13, ettIT, 14, 0x33},    // glissando
      {19, 0x24, ettIT, 14, 0x54},    {19, 0x31, ettIT, 14, 0x41},    // finetune, vibrato wave
      {19, 0x42, ettIT, 14, 0x72},    {19, 0x51, ettIT, 0, 0},        // tremolo wave; panbrello wave
      {19, 0x61, ettIT, 0, 0},        {19, 0x73, ettIT, 0, 0},
      {19, 0xA1, ettIT, 0, 0},        {19, 0x8C, ettIT, 14, 0x8C},
      {19, 0x91, ettIT, 33, 0x91},    {19, 0xB2, ettIT, 14, 0x62},    // surround; pattern loop
      {19, 0xC3, ettIT, 14, 0xC3},    {19, 0xD1, ettIT, 14, 0xD1},
      {19, 0xE2, ettIT, 14, 0xE2},    {19, 0xF0, ettIT, 14, 0xF0},
      {20, 0x7D, ettIT, 15, 0x7D},    {20, 0x21, ettIT, 15, 0x21},
      {20, 0x20, ettIT, 15, 0x20},    {20, 0x1F, ettIT, 0, 0},        // F 20 is tempo 32; tempo slide has no form
      {20, 0x05, ettIT, 0, 0},        {21, 0x44, ettIT, 0, 0},
      {22, 0x40, ettXM, 16, 0x40},    {23, 0x01, ettXM, 17, 0x01},
      {24, 0x80, ettXM, 8, 0x80},     {24, 0x80, ettIT, 8, 0x80},
      {24, 0x20, ettS3M, 8, 0x40},    {24, 0x40, ettMOD, 8, 0x80},    // 0..0x80 to XM's 0..255
      {24, 0x80, ettS3M, 8, 0xFF},    {24, 0xA4, ettS3M, 8, 0x80},    // surround: the middle
      {24, 0x90, ettS3M, 0, 0},       {25, 0x44, ettXM, 34, 0x44},
      {26, 0x7F, ettXM, 35, 0x7F},    {27, 0x10, ettXM, 37, 0x10},
      {28, 0x05, ettXM, 20, 0x05},    {29, 0x10, ettXM, 21, 0x10},
      {30, 0x01, ettXM, 48, 0x01},    {31, 0x05, ettXM, 32, 0x05},
      {32, 0x02, ettXM, 47, 0x02},    {33, 0x12, ettXM, 33, 0x12},
      {34, 0xC3, ettXM, 14, 0xC3},    {35, 0x30, ettXM, 12, 0x30},
      {36, 0x06, ettXM, 15, 0x06},    {60, 140, ettOXV, 15, 140},
      {60, 33, ettOXV, 15, 33},       {60, 255, ettOXV, 15, 255},
      {60, 20, ettOXV, 15, 33},       {60, 300, ettOXV, 15, 255},     // nearest tempo F carries
      {37, 0x12, ettOXV, 0, 0},       {59, 0x12, ettOXV, 0, 0},
      {61, 0x12, ettOXV, 0, 0},       {62, 0x12, ettOXV, 0, 0},        // plugin effect code
      {1295, 0x12, ettOXV, 0, 0},     {2, 0x1203, ettXM, 11, 0x03},
  };
  for (const Case& C : Cases) {
    TEnginePatternNote N = Cell(C.Effect, C.Parameter);
    EffectToMODXM(N, true, C.Type);
    EXPECT_EQ(N.Effect, C.Number) << "internal " << C.Effect << " 0x" << std::hex << C.Parameter;
    EXPECT_EQ(N.Parameter, C.Result) << "internal " << C.Effect << " 0x" << std::hex << C.Parameter;
  }
}

TEST(EngineEffects, PatternBreakRowsFitTheDecimalByte) {
  // Rows up to 159 use the plain decimal form; 160..165 are the rows 0xFA..0xFF
  // read as, and larger rows cannot be written at all: the byte must never wrap.
  struct Case {
    // The internal row number, plain binary.
    uint16_t Row;
    // Expected byte, shared by MOD/XM and S3M because both use the decimal form.
    uint16_t MODXM;
  };
  // 160 is written as 15 tens and 10, that is 0xFA, which the reader turns back into 160. From 166
  // on the byte stays at 0xFF, so a larger row reads back as 165.
  const Case Cases[] = {{0, 0x00}, {9, 0x09}, {10, 0x10}, {64, 0x64}, {159, 0xF9},
                        {160, 0xFA}, {165, 0xFF}, {166, 0xFF}, {255, 0xFF}};
  for (const Case& C : Cases) {
    TEnginePatternNote N = Cell(3, C.Row);
    EffectToMODXM(N, true, ettXM);
    EXPECT_EQ(N.Parameter, C.MODXM) << C.Row;
    // A second cell from the same row, because the first now holds the MOD/XM number and byte.
    TEnginePatternNote S = Cell(3, C.Row);
    EffectToS3MIT(S, false, ettS3M);
    EXPECT_EQ(S.Parameter, C.MODXM) << C.Row;
    TEnginePatternNote I = Cell(3, C.Row);
    EffectToS3MIT(I, true, ettIT);
    EXPECT_EQ(I.Parameter, C.Row) << C.Row; // IT stores the row as it is
  }
}

// ---------------------------------------------------------------------------
// S3M/IT family

TEST(EngineEffects, FromS3MITTable) {
  // Reading S3M/IT commands. The IT flag changes the pattern break: 0x32 is row 32 in S3M, where
  // the nibbles are decimal digits, and row 0x32 (50) in IT.
  struct Case {
    uint16_t Number, Parameter;
    bool IT;
    uint16_t Effect, Result;
  };
  // Commands 1..26 keep their numbers, and six higher ones are mapped to 27..32. The mapping does
  // not run in order: 52 becomes 32, while 53 and 54 become 30 and 31. Their neighbours 27, 29, 49
  // and 55 are there to catch a range test that is too wide; they give effect 0 with the parameter
  // kept. Only the low byte of a parameter is read, so 0x1234 gives 0x34.
  const Case Cases[] = {
      {0, 0x12, true, 0, 0x12},   {1, 0x06, true, 1, 0x06},   {2, 0x03, false, 2, 0x03},
      {3, 0x32, false, 3, 32},    {3, 0x32, true, 3, 0x32},   {4, 0x0F, false, 4, 0x0F},
      {19, 0x91, true, 19, 0x91}, {20, 0x7D, true, 20, 0x7D}, {24, 0x80, false, 24, 0x80},
      {26, 0x7F, true, 26, 0x7F}, {27, 0x12, true, 0, 0x12},  {28, 0x10, true, 27, 0x10},
      {29, 0x12, true, 0, 0x12},  {49, 0x12, true, 0, 0x12},  {50, 0x05, true, 28, 0x05},
      {51, 0x10, true, 29, 0x10}, {52, 0x02, true, 32, 0x02}, {53, 0x01, true, 30, 0x01},
      {54, 0x05, true, 31, 0x05}, {55, 0x12, true, 0, 0x12},  {5, 0x1234, true, 5, 0x34},
  };
  for (const Case& C : Cases) {
    TEnginePatternNote N = Cell(C.Number, C.Parameter);
    EffectFromS3MIT(N, C.IT);
    EXPECT_EQ(N.Effect, C.Effect) << "S3M/IT " << C.Number;
    EXPECT_EQ(N.Parameter, C.Result) << "S3M/IT " << C.Number;
  }
}

TEST(EngineEffects, ToS3MITTable) {
  struct Case {
    uint16_t Effect, Parameter;
    // Semantics of the target, independent of Type below: a break to row 32 is stored as 0x32 for
    // S3M and as 32 for IT.
    bool IT;
    // Type of the song the cell comes from, which tells the range or meaning of the parameter.
    // With the S3M target, panning 0x80 from the own type is halved to 0x40, but from an S3M song
    // it is already in range and stays.
    uint8_t Type;
    // An effect that cannot be written gives 0 for both, unlike the reader, which keeps the
    // parameter of an unknown command.
    uint16_t Number, Result;
  };
  // Portamento from MOD and XM songs is held at 0xDF, because from 0xE0 on S3M/IT would play a
  // fine slide. X and E commands are taken apart by their high nibble: X13 becomes 6 with 0xE3,
  // EA2 becomes 4 with 0x2F. EA0 must become no effect, since 0x0F would be a full slide down on
  // every tick. F splits at 0x20 into speed (1) and tempo (20), and only an MT2 song still treats
  // 0x20 itself as a speed. BPM is limited to 0x20..0xFF.
  const Case Cases[] = {
      {0, 0x12, true, ettIT, 0, 0},        {1, 0x06, true, ettIT, 1, 0x06},
      {2, 0x03, true, ettIT, 2, 0x03},     {3, 32, false, ettS3M, 3, 0x32},
      {3, 32, true, ettIT, 3, 32},         {4, 0x0F, true, ettIT, 4, 0x0F},
      {5, 0xE3, true, ettXM, 5, 0xDF},     {6, 0xFF, false, ettMOD, 6, 0xDF},   // no fine slides from MOD/XM
      {5, 0xE3, true, ettMT2, 5, 0xE3},    {6, 0xF3, true, ettIT, 6, 0xF3},
      {7, 0x10, true, ettIT, 7, 0x10},     {19, 0x91, true, ettIT, 19, 0x91},
      {20, 0x1F, true, ettIT, 20, 0x1F},   {21, 0x44, true, ettIT, 21, 0x44},
      {23, 0x01, true, ettIT, 23, 0x01},   {25, 0x44, true, ettIT, 25, 0x44},
      {26, 0x7F, true, ettIT, 26, 0x7F},
      // panning: doubled from the 0..0x80 range, halved into it
      {24, 0x40, true, ettS3M, 24, 0x80},  {24, 0x80, true, ettMOD, 24, 0xFF},
      {24, 0xA4, true, ettS3M, 19, 0x91},  {24, 0x81, true, ettS3M, 0, 0},
      {24, 0x80, true, ettIT, 24, 0x80},   {24, 0xFF, true, ettXM, 24, 0xFF},
      {24, 0xFF, false, ettXM, 24, 0x7F},  {24, 0x80, false, ettOXV, 24, 0x40},
      {24, 0x80, false, ettS3M, 24, 0x80},
      {27, 0x10, true, ettIT, 28, 0x10},   {28, 0x05, true, ettIT, 50, 0x05},
      {29, 0x10, true, ettIT, 51, 0x10},   {30, 0x01, true, ettIT, 53, 0x01},
      {31, 0x05, true, ettIT, 54, 0x05},   {32, 0x02, true, ettIT, 52, 0x02},
      // extra-fine portamento X
      {33, 0x13, true, ettXM, 6, 0xE3},    {33, 0x25, true, ettXM, 5, 0xE5},
      {33, 0x10, true, ettXM, 0, 0},       {33, 0x20, true, ettXM, 0, 0},
      {33, 0x91, true, ettXM, 19, 0x91},   {33, 0x90, true, ettXM, 19, 0x90},
      {33, 0x52, true, ettXM, 19, 0x52},   {33, 0xA1, true, ettXM, 19, 0xA1},
      {33, 0x31, true, ettXM, 0, 0},       {33, 0x03, true, ettXM, 0, 0},
      // E commands
      {34, 0x01, true, ettXM, 30, 0x01},   {34, 0x13, true, ettXM, 6, 0xF3},
      {34, 0x24, true, ettXM, 5, 0xF4},    {34, 0x31, true, ettXM, 19, 0x11},
      {34, 0x42, true, ettXM, 19, 0x32},   {34, 0x55, true, ettXM, 19, 0x25},
      {34, 0x63, true, ettXM, 19, 0xB3},   {34, 0x71, true, ettXM, 19, 0x41},
      {34, 0x84, true, ettXM, 19, 0x84},   {34, 0x93, true, ettXM, 17, 0x03},
      {34, 0xA2, true, ettXM, 4, 0x2F},    {34, 0xA0, true, ettXM, 0, 0},
      {34, 0xB2, true, ettXM, 4, 0xF2},    {34, 0xB0, true, ettXM, 0, 0},
      {34, 0xC3, true, ettXM, 19, 0xC3},   {34, 0xD2, true, ettXM, 19, 0xD2},
      {34, 0xE1, true, ettXM, 19, 0xE1},   {34, 0xF1, true, ettXM, 19, 0xF1},
      // combined speed/tempo F
      {36, 0x1F, true, ettXM, 1, 0x1F},    {36, 0x20, true, ettXM, 20, 0x20},
      {36, 0x20, true, ettMT2, 1, 0x20},   {36, 0x20, false, ettMOD, 20, 0x20}, // 0x20 as each type plays it
      {36, 0x21, false, ettMOD, 20, 0x21},
      // BPM: T carries 0x20..0xFF
      {60, 0x20, true, ettOXV, 20, 0x20},  {60, 0xFF, true, ettOXV, 20, 0xFF},
      {60, 0x10, true, ettOXV, 20, 0x20},  {60, 400, true, ettOXV, 20, 0xFF},
      {37, 0x12, true, ettOXV, 0, 0},      {61, 0x12, true, ettOXV, 0, 0},
      {100, 0x12, true, ettOXV, 0, 0},
  };
  for (const Case& C : Cases) {
    TEnginePatternNote N = Cell(C.Effect, C.Parameter);
    EffectToS3MIT(N, C.IT, C.Type);
    EXPECT_EQ(N.Effect, C.Number) << "internal " << C.Effect << " 0x" << std::hex << C.Parameter;
    EXPECT_EQ(N.Parameter, C.Result) << "internal " << C.Effect << " 0x" << std::hex << C.Parameter;
  }
}

// Checks both orders, file to internal to file and internal to file to internal, so neither
// mapping can merge two of these numbers. The type is IT on both sides, which keeps range
// conversions out of the way.
TEST(EngineEffects, S3MITKeepsItsNumbersThroughTheInternalOnes) {
  // 1..26 are the same numbers; the extensions go to 27..32 and come back.
  for (uint16_t Number : {1, 2, 10, 19, 20, 26, 28, 50, 51, 52, 53, 54}) {
    TEnginePatternNote N = Cell(Number, 0x21);
    EffectFromS3MIT(N, true);
    EffectToS3MIT(N, true, ettIT);
    EXPECT_EQ(N.Effect, Number);
    EXPECT_EQ(N.Parameter, 0x21);
  }
  // Indexed by effect minus 27, so 27 finds 28 and 32 finds 52. The order is that of the internal
  // numbers, which is why 52 comes last.
  const uint16_t Extensions[] = {28, 50, 51, 53, 54, 52}; // of internal 27..32
  for (uint16_t Effect = 27; Effect <= 32; ++Effect) {
    TEnginePatternNote N = Cell(Effect, 0x05);
    EffectToS3MIT(N, true, ettIT);
    EXPECT_EQ(N.Effect, Extensions[Effect - 27]);
    EffectFromS3MIT(N, true);
    EXPECT_EQ(N.Effect, Effect);
  }
}

// ---------------------------------------------------------------------------
// Round trips

namespace {

// What a format needs for one trip through its reader and writer. Type is used only when writing
// and SampleCount only when reading MOD/XM.
struct FormatCase {
  const char* Name;
  bool MODXM;       // else S3M/IT
  bool Semantics;   // XMSemantics or ITSemantics
  uint8_t Type;
  int32_t SampleCount;
};

// Reads the cell as the format would, replacing file numbers by internal ones in place.
void FromFormat(const FormatCase& F, TEnginePatternNote& N) {
  if (F.MODXM)
    EffectFromMODXM(N, F.Semantics, F.SampleCount);
  else
    EffectFromS3MIT(N, F.Semantics);
}

// The way back, from internal numbers to file numbers. Call it before FromFormat in a round trip;
// calling it twice would take a file number for an internal one.
void ToFormat(const FormatCase& F, TEnginePatternNote& N) {
  if (F.MODXM)
    EffectToMODXM(N, F.Semantics, F.Type);
  else
    EffectToS3MIT(N, F.Semantics, F.Type);
}

// The own type and QMM go through the S3M/IT translators with IT semantics and differ from IT only
// in their type. The 15-sample MOD has its own entry because its reader drops F FF.
const FormatCase Formats[] = {
    {"MOD", true, false, ettMOD, 31},   {"MOD 15", true, false, ettMOD, 15}, {"XM", true, true, ettXM, 31},
    {"MT2", true, true, ettMT2, 31},    {"S3M", false, false, ettS3M, 31},   {"IT", false, true, ettIT, 31},
    {"own", false, true, ettOXV, 31},   {"QMM", false, true, ettQMM, 31},
};

// Every internal effect and parameter a format can hold: whatever its reader
// makes of any command number and parameter byte.
std::set<std::pair<uint16_t, uint16_t>> HeldEffects(const FormatCase& F) {
  // Filled by trying all 65536 pairs of command and parameter byte, so it follows the reader and
  // needs no upkeep when a mapping changes.
  std::set<std::pair<uint16_t, uint16_t>> Held;
  for (uint32_t Number = 0; Number < 256; ++Number)
    for (uint32_t Parameter = 0; Parameter < 256; ++Parameter) {
      TEnginePatternNote N = Cell(uint16_t(Number), uint16_t(Parameter));
      FromFormat(F, N);
      // The mask removes bits the effect does not use. Unknown commands come back as effect 0 with
      // their parameter kept; masked with 0 they all fall together into the one pair 0, 0.
      Held.insert({N.Effect, uint16_t(N.Parameter & GetEffectParameterMask(N.Effect))});
    }
  return Held;
}

} // namespace

// Whatever a reader can produce must be unchanged after writing and reading again. The pairs come
// from the reader itself, so values the format cannot express are not demanded: 36 with 0xFF is
// not asked of the 15-sample MOD.
TEST(EngineEffects, EveryEffectAFormatHoldsSurvivesWritingAndReading) {
  for (const FormatCase& F : Formats) {
    SCOPED_TRACE(F.Name);
    const auto Held = HeldEffects(F);
    std::set<uint16_t> Effects;
    // Counted apart from the messages, since a wrong mapping can break hundreds of pairs. Five are
    // described, and the check after the loop still reports the total.
    int32_t Failures = 0;
    for (const auto& [Effect, Parameter] : Held) {
      Effects.insert(Effect);
      // The volume column starts empty, as it did when the pair was collected.
      TEnginePatternNote N = Cell(Effect, Parameter);
      ToFormat(F, N);
      EXPECT_LE(N.Parameter, 0xFF) << "the file's parameter is a byte";
      FromFormat(F, N);
      // The parameter is compared under the mask of the original effect, the same one used when
      // collecting, so unused bits do not count as a difference.
      if (N.Effect != Effect || (N.Parameter & GetEffectParameterMask(Effect)) != Parameter) {
        if (++Failures <= 5)
          ADD_FAILURE() << "internal " << Effect << " 0x" << std::hex << Parameter << " came back as "
                        << Show(N);
      }
    }
    EXPECT_EQ(Failures, 0);
    // Which internal effects the family holds at all.
    std::set<uint16_t> Expected{0};
    // MOD/XM never yields 1 or 19..21: its command F arrives as the combined effect 36, and its E
    // commands as 34. The S3M/IT side stops at 32 and holds neither the volume effect 35 nor the
    // combined forms 33, 34 and 36.
    if (F.MODXM) {
      for (uint16_t E = 2; E <= 18; ++E) Expected.insert(E);
      for (uint16_t E = 22; E <= 36; ++E) Expected.insert(E);
    } else {
      for (uint16_t E = 1; E <= 32; ++E) Expected.insert(E);
    }
    EXPECT_EQ(Effects, Expected);
  }
}

// Weaker than the test above but with wider input: any effect with any of the sample parameters,
// held by the format or not. The value may change through limits or lost precision, but the result
// must be a byte and a known effect.
TEST(EngineEffects, EveryInternalEffectWritesANumberItsReaderKnows) {
  // The writers store the number as the file's command and the converter reads
  // it straight back: whatever the song holds must land on a number that reads
  // back as something the family holds, with a byte parameter.
  const uint16_t Samples[] = {0, 1, 0x0F, 0x10, 0x1F, 0x20, 0x21, 0x40, 0x80, 0x9F, 0xA4, 0xE5, 0xF3, 0xFF,
                              0x100, 0x1234, 0xFFFF};
  for (const FormatCase& F : Formats) {
    SCOPED_TRACE(F.Name);
    const auto Held = HeldEffects(F);
    // Numbers alone, because a parameter may be changed rightly: BPM 400 comes back as 255.
    std::set<uint16_t> HeldNumbers;
    for (const auto& H : Held) HeldNumbers.insert(H.first);
    // Runs past 61, the last effect with a parameter mask, so that unknown numbers go through the
    // writers too.
    for (uint16_t Effect = 0; Effect < 70; ++Effect)
      for (uint16_t Parameter : Samples) {
        TEnginePatternNote N = Cell(Effect, Parameter);
        ToFormat(F, N);
        // ASSERT leaves the whole test at the first parameter that does not fit a byte, so the
        // remaining effects and formats are then not tried.
        ASSERT_LE(N.Parameter, 0xFF) << Effect << " 0x" << std::hex << Parameter;
        FromFormat(F, N);
        // Effect 0 is among the held numbers, so an effect that the format cannot express may turn
        // into no effect.
        EXPECT_TRUE(HeldNumbers.count(N.Effect)) << Effect << " 0x" << std::hex << Parameter;
      }
  }
}

// ---------------------------------------------------------------------------
// Volume column

TEST(EngineEffects, VolumeColumnMovesTable) {
  // Each value stands for one writer with its flag and song type, chosen in the switch below.
  enum Direction { ToMOD, ToXM, ToS3M, ToIT, ToOwn };
  struct Case {
    const char* What;
    Direction To;
    TEnginePatternNote In;
    // The whole expected cell, with the file's command number in Effect.
    TEnginePatternNote Out;
  };
  // A MOD has no volume column, so a set volume (command 1) moves into C when the effect is free
  // and is otherwise dropped; other column commands are left in the cell. S3M and IT go the other
  // way: volume effect 35 moves into the column and clears the effect, but only if the column is
  // empty. Otherwise both stay, so the column's command is not overwritten.
  const Case Cases[] = {
      {"MOD: volume effect, column empty", ToMOD, Cell(35, 0x30), Cell(12, 0x30)},
      {"MOD: column volume without an effect becomes C", ToMOD, Cell(0, 0, 1, 0x20), Cell(12, 0x20)},
      {"MOD: a volume effect stays, the column is lost", ToMOD, Cell(35, 0x30, 1, 0x20), Cell(12, 0x30)},
      {"MOD: another effect stays, the column is lost", ToMOD, Cell(8, 0x44, 1, 0x10), Cell(4, 0x44)},
      {"MOD: a break stays, the column is lost", ToMOD, Cell(3, 0, 1, 0x10), Cell(13, 0)},
      {"MOD: other column commands stay", ToMOD, Cell(8, 0x44, 3, 0x02), Cell(4, 0x44, 3, 0x02)},
      {"XM keeps its column", ToXM, Cell(35, 0x30, 1, 0x20), Cell(12, 0x30, 1, 0x20)},
      {"S3M: volume effect into an empty column", ToS3M, Cell(35, 0x30), Cell(0, 0, 1, 0x30)},
      {"S3M: column taken, the effect stays", ToS3M, Cell(35, 0x30, 2, 0x10), Cell(35, 0x30, 2, 0x10)},
      {"IT: volume effect into an empty column", ToIT, Cell(35, 0x40), Cell(0, 0, 1, 0x40)},
      {"own type keeps the effect", ToOwn, Cell(35, 0x30), Cell(35, 0x30)},
  };
  for (const Case& C : Cases) {
    TEnginePatternNote N = C.In;
    switch (C.To) {
      case ToMOD: EffectToMODXM(N, false, ettMOD); break;
      case ToXM: EffectToMODXM(N, true, ettXM); break;
      case ToS3M: EffectToS3MIT(N, false, ettS3M); break;
      // The song type is XM while the target is IT: the move into the column happens for a song
      // converted from another format.
      case ToIT: EffectToS3MIT(N, true, ettXM); break;
      // Same writer and flag as the IT case. Only the own type keeps effect 35 out of the volume
      // column.
      case ToOwn: EffectToS3MIT(N, true, ettOXV); break;
    }
    // Compares whole cells, so a volume left behind in the column after its move is caught as
    // well.
    EXPECT_EQ(N, C.Out) << C.What << ": " << Show(N);
  }
}

// Bytes 0x10..0x90 are volumes in half steps, (byte - 0x10) / 2 rounded down: 0x50 gives 64 / 2 =
// 32, and 0x11 gives 0. From 0xA0 to 0xDF the high nibble picks the command and the low one is its
// value, so 0xC7 is command 6 with 7. The rows at 0x0F, 0x91, 0x9F and 0xE0 check that the gaps
// around these ranges leave the column empty.
TEST(EngineEffects, MT2VolumeBytesTable) {
  struct Case {
    uint8_t Byte;
    uint8_t Command, Value;
  };
  const Case Cases[] = {
      {0x00, 0, 0},  {0x0F, 0, 0},  {0x10, 1, 0},  {0x11, 1, 0}, {0x50, 1, 32}, {0x90, 1, 64},
      {0x91, 0, 0},  {0x9F, 0, 0},  {0xA0, 4, 0},  {0xA5, 4, 5}, {0xB3, 3, 3},  {0xC7, 6, 7},
      {0xDF, 5, 15}, {0xE0, 0, 0},  {0xFF, 0, 0},
  };
  for (const Case& C : Cases) {
    // The volume is the third byte. The others are 0, so nothing but the column is exercised.
    const uint8_t Bytes[7] = {0, 0, C.Byte, 0, 0, 0, 0};
    TEnginePatternNote N;
    ConvertMT2Note(N, Bytes);
    EXPECT_EQ(N.VolumeCommand, C.Command) << std::hex << int(C.Byte);
    EXPECT_EQ(N.Volume, C.Value) << std::hex << int(C.Byte);
  }
}

// ---------------------------------------------------------------------------
// The other formats: MT2 and IMF cells

TEST(EngineEffects, MT2CellsTable) {
  struct Case {
    uint8_t Bytes[7]; // note, instrument, volume, panning, command, parameter 1, parameter 2
    // Notes 1..96 are moved up by 12, so 1 gives 13 and 96 gives 108; 0 stays 0 and 97 gives note
    // off, 255. Panning is 255 when not set, and only command 8 sets it, from its second parameter
    // byte.
    uint8_t Note, Panning;
    // Most commands join their two bytes with the first as the low one: 0x34, 0x12 gives 0x1234.
    uint16_t Effect, Parameter;
  };
  // With command 0 the second parameter byte is an XM command number and the first its parameter:
  // 0x4F, 10 is XM command 10 with 0x4F, which the nibble rule turns into 4 with 0x40. Command 16
  // does the same with an IT number, so 0x32, 3 is a break whose parameter stays 0x32. An XM
  // number 0 with parameter 0 is an empty cell, not an arpeggio.
  const Case Cases[] = {
      {{0, 3, 0, 0x40, 0, 0, 0}, 0, 255, 0, 0},          // the MT2 panning byte is not used
      {{1, 0, 0, 0, 0, 0, 0}, 13, 255, 0, 0},
      {{96, 0, 0, 0, 0, 0, 0}, 108, 255, 0, 0},
      {{97, 0, 0, 0, 0, 0, 0}, 255, 255, 0, 0},          // anything else is note off
      {{0, 0, 0, 0, 0, 0x4F, 10}, 0, 255, 4, 0x40},      // XM volume slide, nibble rule
      {{0, 0, 0, 0, 0, 0x00, 0}, 0, 255, 0, 0},          // nothing at all
      {{0, 0, 0, 0, 0, 0x37, 0}, 0, 255, 10, 0x37},      // XM arpeggio
      {{0, 0, 0, 0, 0, 0x00, 5}, 0, 255, 12, 0},         // XM 5 with parameter 0
      {{0, 0, 0, 0, 16, 0x32, 3}, 0, 255, 3, 0x32},      // IT pattern break, no decimal digits
      {{0, 0, 0, 0, 16, 0x10, 28}, 0, 255, 27, 0x10},
      {{0, 0, 0, 0, 8, 0x03, 0xC0}, 0, 0xC0, 43, 0x03},
      {{0, 0, 0, 0, 9, 0x34, 0x12}, 0, 255, 15, 0x1234},
      {{0, 0, 0, 0, 12, 0x30, 0x00}, 0, 255, 35, 0x30},
      {{0, 0, 0, 0, 128, 0x20, 0x01}, 0, 255, 35, 0x120},
      {{0, 0, 0, 0, 15, 0x34, 0x12}, 0, 255, 38, 0x1234},
      {{0, 0, 0, 0, 29, 0x02, 0x00}, 0, 255, 42, 0x02},
      {{0, 0, 0, 0, 32, 0x7F, 0x00}, 0, 255, 44, 0x7F},
      {{0, 0, 0, 0, 36, 0x00, 0x00}, 0, 255, 41, 0},
      {{0, 0, 0, 0, 157, 0x10, 0x02}, 0, 255, 55, 0x210},
      {{0, 0, 0, 0, 204, 0x07, 0x40}, 0, 255, 56, 0x4007},
      {{0, 0, 0, 0, 99, 0x07, 0x40}, 0, 255, 0, 0x4007},  // unknown: no effect, parameter kept
  };
  for (const Case& C : Cases) {
    // Filled with 7s, and a note of 5, so that a field the converter failed to write would show
    // its old value.
    TEnginePatternNote N = Cell(7, 7, 7, 7); // overwritten whole
    N.Note = 5;
    ConvertMT2Note(N, C.Bytes);
    SCOPED_TRACE(Show(N));
    EXPECT_EQ(N.Note, C.Note);
    EXPECT_EQ(N.Instrument, C.Bytes[1]);
    EXPECT_EQ(N.Panning, C.Panning);
    EXPECT_EQ(N.Filter, 255);
    EXPECT_EQ(N.Effect, C.Effect);
    EXPECT_EQ(N.Parameter, C.Parameter);
  }
}

TEST(EngineEffects, IMFEffectsTable) {
  // A free note (no effect yet) and an occupied one (arpeggio with a parameter
  // whose high byte the merge drops).
  const auto Free = [] {
    // The note of 49 is needed for command 26, which writes a note off only over an existing note.
    TEnginePatternNote N = Cell(0, 0);
    N.Note = 49;
    return N;
  };
  const auto Busy = [] {
    // With 0x1234 a merge that forgets to cut the parameter to its low byte shows up as 0x1234
    // instead of 0x34.
    TEnginePatternNote N = Cell(10, 0x1234);
    N.Note = 49;
    return N;
  };
  // Takes the cell by value, so the base cell is not changed. Without the last two arguments the
  // volume column is reset to empty.
  const auto With = [](TEnginePatternNote N, uint16_t E, uint16_t P, uint8_t VC = 0, uint8_t V = 0) {
    N.Effect = E;
    N.Parameter = P;
    N.VolumeCommand = VC;
    N.Volume = V;
    return N;
  };
  const TEnginePatternNote F = Free(), B = Busy();
  TEnginePatternNote BusyFilter = With(B, 10, 0x34), BusyOff = With(B, 10, 0x34);
  // With the effect taken, command 23 puts its value into the filter field.
  BusyFilter.Filter = 0x85;
  // Command 26 on an occupied cell turns the note into a note off instead of using the effect.
  BusyOff.Note = 255;
  TEnginePatternNote BusyMacro = With(B, 10, 0x34);
  // Command 22 falls back to the filter field as well, with its parameter unchanged.
  BusyMacro.Filter = 0x7F;
  // Both the effect and the volume column are taken here, so panning has to go to the cell's own
  // panning field.
  TEnginePatternNote BusyWithVolume = B, BusyWithVolumeOut = With(B, 10, 0x34, 1, 0x20);
  BusyWithVolume.VolumeCommand = 1;
  BusyWithVolume.Volume = 0x20;
  BusyWithVolumeOut.Panning = 0x80;

  struct Case {
    uint8_t Command, Parameter;
    // The cell before and after. ConvertIMFEffect merges into what is already there, so In decides
    // where a command can go.
    TEnginePatternNote In, Out;
  };
  // A free effect takes the command directly. On an occupied one, some commands move to the volume
  // column at lower precision (panning 0x80 becomes 0x80 / 4 = 0x20), some replace the effect (1,
  // 2, 4, 16, 17, 24 and 30), and others are dropped. Fine slides 20 and 21 become 0xE0 plus a
  // quarter for 0x20 (0xE8) and 0xF0 plus a sixteenth for 0x50 (0xF5). Volumes above 0x40 are
  // ignored. Even an ignored command cuts the old parameter to a byte.
  const Case Cases[] = {
      {0, 0x12, B, With(B, 10, 0x34)},             {15, 0x12, F, With(F, 0, 0)},
      {34, 0x12, B, With(B, 10, 0x34)},            {1, 0x06, F, With(F, 1, 0x06)},
      {1, 0x06, B, With(B, 1, 0x06)},              {2, 0x7D, B, With(B, 20, 0x7D)},
      {3, 0x10, F, With(F, 7, 0x10)},              {3, 0x10, B, With(B, 10, 0x34, 11, 0x10)},
      {4, 0x0F, B, With(B, 12, 0x0F)},             {5, 0x44, F, With(F, 8, 0x44)},
      {5, 0x44, B, With(B, 10, 0x34, 8, 0x44)},    {6, 0x01, F, With(F, 11, 0x01)},
      {7, 0x22, F, With(F, 21, 0x22)},             {8, 0x22, F, With(F, 18, 0x22)},
      {9, 0x37, F, With(F, 10, 0x37)},             {10, 0x80, F, With(F, 24, 0x80)},
      {10, 0x80, B, With(B, 10, 0x34, 2, 0x20)},   {10, 0x80, BusyWithVolume, BusyWithVolumeOut},
      {11, 0x13, F, With(F, 16, 0x13)},            {11, 0x13, B, With(B, 10, 0x34, 9, 0x03)},
      {11, 0x30, B, With(B, 10, 0x34, 10, 0x03)},  {11, 0x00, B, With(B, 10, 0x34)},
      {12, 0x40, F, With(F, 0, 0, 1, 0x40)},       {12, 0x41, F, With(F, 0, 0)},
      {12, 0x20, B, With(B, 10, 0x34, 1, 0x20)},   {13, 0x0F, F, With(F, 4, 0x0F)},
      {13, 0x05, B, With(B, 10, 0x34, 4, 0x05)},   {13, 0x50, B, With(B, 10, 0x34, 3, 0x05)},
      {14, 0x05, F, With(F, 4, 0xF5)},             {14, 0x50, F, With(F, 4, 0x5F)},
      {14, 0x00, F, With(F, 0, 0)},                {14, 0x05, B, With(B, 10, 0x34, 4, 0x05)},
      {16, 0x12, B, With(B, 58, 0x12)},            {17, 0x12, B, With(B, 59, 0x12)},
      {18, 0x20, F, With(F, 6, 0x20)},             {18, 0x20, B, With(B, 10, 0x34, 12, 0x08)},
      {19, 0x20, F, With(F, 5, 0x20)},             {19, 0x20, B, With(B, 10, 0x34, 13, 0x08)},
      {20, 0x20, F, With(F, 6, 0xE8)},             {20, 0x50, F, With(F, 6, 0xF5)},
      {20, 0x20, B, With(B, 10, 0x34, 12, 0x02)},  {21, 0x3C, F, With(F, 5, 0xEF)},
      {21, 0xF0, F, With(F, 5, 0xFF)},             {21, 0xF0, B, With(B, 10, 0x34, 13, 0x03)},
      {22, 0x7F, F, With(F, 26, 0x7F)},            {22, 0x7F, B, BusyMacro},
      {23, 0x15, F, With(F, 26, 0x85)},            {23, 0x15, B, BusyFilter},
      {24, 0x12, B, With(B, 15, 0x12)},            {25, 0x13, F, With(F, 19, 0xA3)},
      {26, 0x05, F, With(F, 28, 0x05)},            {26, 0x05, B, BusyOff},
      {27, 0x13, F, With(F, 17, 0x13)},            {28, 0x31, F, With(F, 9, 0x31)},
      {29, 0x02, F, With(F, 2, 0x02)},             {30, 0x32, B, With(B, 3, 32)},
      {31, 0x40, F, With(F, 22, 0x40)},            {32, 0x01, F, With(F, 23, 0x01)},
      {33, 0x13, B, With(B, 34, 0x03)},            {33, 0x31, F, With(F, 19, 0x11)},
      {33, 0x52, F, With(F, 19, 0x32)},            {33, 0x83, F, With(F, 19, 0x43)},
      {33, 0xA1, F, With(F, 19, 0xB1)},            {33, 0xB2, F, With(F, 19, 0xE2)},
      {33, 0xC3, F, With(F, 19, 0xC3)},            {33, 0xD4, F, With(F, 19, 0xD4)},
      {33, 0xE9, F, With(F, 19, 0x77)},            {33, 0xF5, F, With(F, 34, 0xF5)},
      {33, 0x21, B, With(B, 10, 0x34)},            {33, 0x91, F, With(F, 0, 0)},
  };
  for (const Case& C : Cases) {
    TEnginePatternNote N = C.In;
    // Called once per cell here; because it merges, a second call on the same cell would see the
    // first one's effect and column as occupied.
    ConvertIMFEffect(N, C.Command, C.Parameter);
    EXPECT_EQ(N, C.Out) << "IMF " << int(C.Command) << " 0x" << std::hex << int(C.Parameter) << " gave " << Show(N)
                        << ", wanted " << Show(C.Out);
  }
}

// Without a note there is nothing to end: the note stays 0, not 255, and the effect already in the
// cell is kept.
TEST(EngineEffects, IMFNoteOffOnlyReplacesANote) {
  TEnginePatternNote N = Cell(10, 0x11);
  ConvertIMFEffect(N, 26, 0x05);
  EXPECT_EQ(N.Note, 0);
  EXPECT_EQ(N.Effect, 10);
}

// ---------------------------------------------------------------------------
// The song's methods answer with its own type and sample count

TEST(EngineEffects, SongMethodsUseTheSongsTypeAndSampleCount) {
  // One track is changed between the calls, so its methods must read TrackType and SampleCount at
  // the time of the call. The flag in the calls gives the semantics of the file being read or
  // written.
  TEngineTrack Track;
  Track.TrackType = ettMOD;
  Track.SampleCount = 15;
  TEnginePatternNote N = Cell(15, 0xFF);
  Track.EffectFromMODXM(N, false);
  EXPECT_EQ(N.Effect, 0);
  Track.SampleCount = 31;
  // A new cell is needed because the previous call has already rewritten the old one.
  N = Cell(15, 0xFF);
  Track.EffectFromMODXM(N, false);
  EXPECT_EQ(N.Effect, 36);

  // The same portamento 0xF3 is written twice: from an S3M song as fine slide E23, from an XM song
  // as plain command 2.
  Track.TrackType = ettS3M;
  N = Cell(5, 0xF3);
  Track.EffectToMODXM(N, true);
  EXPECT_EQ(N, Cell(14, 0x23));
  Track.TrackType = ettXM;
  N = Cell(5, 0xF3);
  Track.EffectToMODXM(N, true);
  EXPECT_EQ(N, Cell(2, 0xF3));

  N = Cell(24, 0xFF);
  Track.EffectToS3MIT(N, false); // XM panning into S3M's range
  EXPECT_EQ(N, Cell(24, 0x7F));
  // The track is still of type XM, yet the byte is read as decimal: when reading, the flag decides
  // and not the song's type.
  N = Cell(3, 0x32);
  Track.EffectFromS3MIT(N, false);
  EXPECT_EQ(N, Cell(3, 32));

  // Note 1, instrument 2, volume 0x90 and XM command 10 with 0x4F: the note becomes 13 and the
  // effect a volume slide, 4.
  const uint8_t MT2[7] = {1, 2, 0x90, 0, 0, 0x4F, 10};
  Track.ConvertMT2Note(N, MT2);
  EXPECT_EQ(N.Note, 13);
  EXPECT_EQ(N.Effect, 4);
  // The effect is occupied, so the vibrato goes to the volume column as command 8 and effect 10
  // keeps its parameter.
  N = Cell(10, 1);
  Track.ConvertIMFEffect(N, 5, 0x44);
  EXPECT_EQ(N, Cell(10, 1, 8, 0x44));
}

}  // namespace EngineEffectsTest
