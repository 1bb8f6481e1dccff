// The volume and panning effect commands tick by tick, per song type: volume, channel-volume, global-volume and panning slides with their fine forms and memories, the volume column's slides, and the commands that set volume and panning.
#include <gtest/gtest.h>

#include "playback/EffectTicks.h"
#include "playback/EngineChannel.h"

namespace EffectVolumeTest {

namespace {

using namespace EffectTicks;

// Picks the number a case starts from and watches. The global volume sits on the song, the other
// three on the voice. In the tables note volume, global volume and panning run from 0 to 256 and
// channel volume from 0 to 64. A note volume slide counts 4 per step, so a nibble of 15 moves it
// by 60.
enum class TField { NoteVolume, ChannelVolume, GlobalVolume, Panning };

// Hands out a reference so that Read and Write share one choice of field. ChannelVolume is a float
// and cannot be bound to an int32_t reference; passed in here it would fall into the default
// branch and yield the panning, so callers must deal with it first.
int32_t& IntField(TEngineTrack& Song, TEngineChannel& V, TField Field) {
  switch (Field) {
  case TField::NoteVolume: return V.NoteVolume;
  case TField::GlobalVolume: return Song.GlobalVolume;
  default: return V.Panning;
  }
}

// Turns the channel volume into an integer so that all four fields fit one list of expected
// values. The conversion cuts off a fraction, so a step smaller than 1 would not show in the
// comparison.
int32_t Read(TEngineTrack& Song, TEngineChannel& V, TField Field) {
  if (Field == TField::ChannelVolume) return int32_t(V.ChannelVolume);
  return IntField(Song, V, Field);
}

// Sets the field directly, without an effect command, so no slide memory is touched by giving a
// case its starting value.
void Write(TEngineTrack& Song, TEngineChannel& V, TField Field, int32_t Value) {
  if (Field == TField::ChannelVolume) V.ChannelVolume = float(Value);
  else IntField(Song, V, Field) = Value;
}

// One row of the table below: a cell, the field it should move and the value wanted after each
// tick. The two members with defaults come last so that cases which don't need them can leave them
// out.
struct TSlideCase {
  const char* Name;
  TEngineTrackType Type;
  TRow Row;
  TField Field;
  int32_t Start;
  // Needs exactly as many entries as Row.Ticks, because the whole vector is compared: a case with
  // .Ticks = 1 lists one value, the default row six.
  std::vector<int32_t> Expected; // the field after each tick
  // Goes into the song's flag of the same name. With it S3M D04 takes its 16 off on tick 0 too, so
  // 100 gives 84 at once and 4 after six ticks.
  bool FastVolumeSlides = false;
  // Stands for what an earlier row left behind. With 0x04, XM A00 goes from 100 to 84, 68 and so
  // on, while MOD A00 stays at 100.
  uint8_t VolumeSlideMemory = 0;
};

// Speed 6 unless the row says otherwise; no note is struck.
const TSlideCase SlideCases[] = {
    // Volume slides.
    {"IT D0F lowers by 60 on the first tick and on every other", ettIT, {.Effect = fxVolumeSlide, .Parameter = 0x0F},
     TField::NoteVolume, 256, {196, 136, 76, 16, 0, 0}},
    {"IT DF0 raises by 60 likewise", ettIT, {.Effect = fxVolumeSlide, .Parameter = 0xF0}, TField::NoteVolume, 0,
     {60, 120, 180, 240, 256, 256}},
    {"IT D2F raises by 8 on the first tick only", ettIT, {.Effect = fxVolumeSlide, .Parameter = 0x2F},
     TField::NoteVolume, 100, {108, 108, 108, 108, 108, 108}},
    {"IT DF3 lowers by 12 on the first tick only", ettIT, {.Effect = fxVolumeSlide, .Parameter = 0xF3},
     TField::NoteVolume, 100, {88, 88, 88, 88, 88, 88}},
    {"IT D23 changes nothing", ettIT, {.Effect = fxVolumeSlide, .Parameter = 0x23}, TField::NoteVolume, 100,
     {100, 100, 100, 100, 100, 100}},
    {"S3M D23 slides down", ettS3M, {.Effect = fxVolumeSlide, .Parameter = 0x23}, TField::NoteVolume, 100,
     {100, 88, 76, 64, 52, 40}},
    {"S3M fast slides also slide on the first tick", ettS3M, {.Effect = fxVolumeSlide, .Parameter = 0x04},
     TField::NoteVolume, 100, {84, 68, 52, 36, 20, 4}, true},
    {"MOD A23: the high nibble wins", ettMOD, {.Effect = fxVolumeSlide, .Parameter = 0x23}, TField::NoteVolume, 100,
     {100, 108, 116, 124, 132, 140}},
    {"XM A0F slides down by 15 steps, no fine form", ettXM, {.Effect = fxVolumeSlide, .Parameter = 0x0F},
     TField::NoteVolume, 256, {256, 196, 136, 76, 16, 0}},
    {"MOD A00 does not take the memory", ettMOD, {.Effect = fxVolumeSlide, .Parameter = 0x00}, TField::NoteVolume,
     100, {100, 100, 100, 100, 100, 100}, false, 0x04},
    {"XM A00 takes the memory", ettXM, {.Effect = fxVolumeSlide, .Parameter = 0x00}, TField::NoteVolume, 100,
     {100, 84, 68, 52, 36, 20}, false, 0x04},
    {"MOD EA2 raises by 8 on the first tick", ettMOD, {.Effect = fxMODExtended, .Parameter = 0xA2},
     TField::NoteVolume, 100, {108, 108, 108, 108, 108, 108}},
    {"a pattern-delay repetition starts again with the fine step", ettIT,
     {.Effect = fxVolumeSlide, .Parameter = 0x2F, .Ticks = 6, .Speed = 3}, TField::NoteVolume, 100,
     {108, 108, 108, 116, 116, 116}},
    // The volume column.
    {"IT volume column slide down 3", ettIT, {.VolumeCommand = vcSlideDown, .Volume = 3}, TField::NoteVolume, 100,
     {100, 88, 76, 64, 52, 40}},
    {"XM volume column slide with 0 does nothing", ettXM, {.VolumeCommand = vcSlideUp, .Volume = 0},
     TField::NoteVolume, 100, {100, 100, 100, 100, 100, 100}, false, 0x04},
    {"XM volume column fine up", ettXM, {.VolumeCommand = vcFineUp, .Volume = 3}, TField::NoteVolume, 100,
     {112, 112, 112, 112, 112, 112}},
    // Channel volume.
    {"IT N02 lowers the channel volume after the first tick", ettIT,
     {.Effect = fxChannelVolumeSlide, .Parameter = 0x02}, TField::ChannelVolume, 64, {64, 62, 60, 58, 56, 54}},
    {"IT N2F raises it on the first tick only", ettIT, {.Effect = fxChannelVolumeSlide, .Parameter = 0x2F},
     TField::ChannelVolume, 30, {32, 32, 32, 32, 32, 32}},
    {"IT N40 stops at 64", ettIT, {.Effect = fxChannelVolumeSlide, .Parameter = 0x40}, TField::ChannelVolume, 56,
     {56, 60, 64, 64, 64, 64}},
    // Global volume.
    {"IT W02 steps by twice the value", ettIT, {.Effect = fxGlobalVolumeSlide, .Parameter = 0x02},
     TField::GlobalVolume, 256, {256, 252, 248, 244, 240, 236}},
    {"IT W21 changes nothing", ettIT, {.Effect = fxGlobalVolumeSlide, .Parameter = 0x21}, TField::GlobalVolume, 100,
     {100, 100, 100, 100, 100, 100}},
    {"S3M W21 slides up by four times x", ettS3M, {.Effect = fxGlobalVolumeSlide, .Parameter = 0x21},
     TField::GlobalVolume, 100, {100, 108, 116, 124, 132, 140}},
    {"XM H21: the high nibble wins", ettXM, {.Effect = fxGlobalVolumeSlide, .Parameter = 0x21},
     TField::GlobalVolume, 0, {0, 8, 16, 24, 32, 40}},
    {"IT W1F raises on the first tick only", ettIT, {.Effect = fxGlobalVolumeSlide, .Parameter = 0x1F},
     TField::GlobalVolume, 100, {102, 102, 102, 102, 102, 102}},
    {"XM G40 at speed 6 takes effect from tick 1", ettXM, {.Effect = fxGlobalVolume, .Parameter = 0x40},
     TField::GlobalVolume, 100, {100, 256, 256, 256, 256, 256}},
    {"XM G40 at speed 1 on tick 0", ettXM, {.Effect = fxGlobalVolume, .Parameter = 0x40, .Ticks = 1, .Speed = 1},
     TField::GlobalVolume, 100, {256}},
    {"IT V40 is half volume", ettIT, {.Effect = fxGlobalVolume, .Parameter = 0x40, .Ticks = 1},
     TField::GlobalVolume, 256, {128}},
    {"IT V80 is full volume", ettIT, {.Effect = fxGlobalVolume, .Parameter = 0x80, .Ticks = 1},
     TField::GlobalVolume, 0, {256}},
    {"S3M V41 is beyond full volume and ignored", ettS3M, {.Effect = fxGlobalVolume, .Parameter = 0x41, .Ticks = 1},
     TField::GlobalVolume, 100, {100}},
    // Panning.
    {"IT P02 moves right after the first tick", ettIT, {.Effect = fxPanningSlide, .Parameter = 0x02},
     TField::Panning, 128, {128, 136, 144, 152, 160, 168}},
    {"IT P20 moves left", ettIT, {.Effect = fxPanningSlide, .Parameter = 0x20}, TField::Panning, 128,
     {128, 120, 112, 104, 96, 88}},
    {"IT P23 changes nothing", ettIT, {.Effect = fxPanningSlide, .Parameter = 0x23}, TField::Panning, 128,
     {128, 128, 128, 128, 128, 128}},
    {"the own type slides as IT: P23 changes nothing", ettOXV, {.Effect = fxPanningSlide, .Parameter = 0x23},
     TField::Panning, 128, {128, 128, 128, 128, 128, 128}},
    {"S3M P23 moves right", ettS3M, {.Effect = fxPanningSlide, .Parameter = 0x23}, TField::Panning, 128,
     {128, 140, 152, 164, 176, 188}},
    {"IT P2F moves left on the first tick only", ettIT, {.Effect = fxPanningSlide, .Parameter = 0x2F},
     TField::Panning, 128, {120, 120, 120, 120, 120, 120}},
    {"XM P20 moves right by x", ettXM, {.Effect = fxPanningSlide, .Parameter = 0x20}, TField::Panning, 128,
     {128, 130, 132, 134, 136, 138}},
    {"MOD-family P02 moves left", ettMTM, {.Effect = fxPanningSlide, .Parameter = 0x02}, TField::Panning, 128,
     {128, 120, 112, 104, 96, 88}},
    {"XM volume column pan slide left 0 goes hard left after the first tick", ettXM,
     {.VolumeCommand = vcPanSlideLeft, .Volume = 0}, TField::Panning, 128, {128, 0, 0, 0, 0, 0}},
    {"E8F and S8F are hard right", ettMOD, {.Effect = fxMODExtended, .Parameter = 0x8F, .Ticks = 1},
     TField::Panning, 0, {256}},
    {"S88 is just right of the centre", ettIT, {.Effect = fxS3MExtended, .Parameter = 0x88, .Ticks = 1},
     TField::Panning, 0, {137}},
    {"E87 is just left of it, rounded up", ettMOD, {.Effect = fxMODExtended, .Parameter = 0x87, .Ticks = 1},
     TField::Panning, 0, {120}},
    {"S86 rounds down", ettIT, {.Effect = fxS3MExtended, .Parameter = 0x86, .Ticks = 1}, TField::Panning, 0, {102}},
    {"MOD 880 is hard right", ettMOD, {.Effect = fxPanning, .Parameter = 0x80, .Ticks = 1}, TField::Panning, 0,
     {256}},
    {"XM 8FF takes the byte as it is", ettXM, {.Effect = fxPanning, .Parameter = 0xFF, .Ticks = 1}, TField::Panning,
     0, {255}},
    {"S3M X90 is out of range and keeps the position", ettS3M, {.Effect = fxPanning, .Parameter = 0x90, .Ticks = 1},
     TField::Panning, 40, {40}},
};

// Holds no state of its own; each case builds its song inside the test body, so nothing carries
// over from one case to the next.
class EffectSlides : public testing::TestWithParam<TSlideCase> {};

// Prepares flag, memory and starting value, plays the row once and records the field after every
// tick. Checking each tick rather than the end result tells a fine step from a slide: IT D2F gives
// 108 six times, while a slide would leave tick 0 at 100.
TEST_P(EffectSlides, GiveTheValuesOfEachTick) {
  const TSlideCase& C = GetParam();
  TBench B(C.Type);
  B.Song->FastVolumeSlides = C.FastVolumeSlides;
  // Must be set before Play, since a parameter of 0 looks the value up while the row runs.
  B.Voice().EffectMemory[TEngineChannel::MemoryVolumeSlide] = C.VolumeSlideMemory;
  // The starting value survives until the first command because the table's rows have neither note
  // nor instrument: the bench then strikes nothing that could load another volume or panning.
  Write(*B.Song, B.Voice(), C.Field, C.Start);
  std::vector<int32_t> Seen;
  // The callback runs after the tick's effect and volume column have both been dispatched, so
  // entry 0 already contains whatever tick 0 did.
  B.Play(C.Row, [&](int32_t) { Seen.push_back(Read(*B.Song, B.Voice(), C.Field)); });
  EXPECT_EQ(Seen, C.Expected);
}

// Makes one separately reported test of each table entry. The function passed last builds its name
// from the case's description.
INSTANTIATE_TEST_SUITE_P(Table, EffectSlides, testing::ValuesIn(SlideCases),
                         [](const testing::TestParamInfo<TSlideCase>& Info) {
                           // GoogleTest accepts only letters, digits and underscores in such
                           // names, so spaces, colons and commas are dropped.
                           std::string Name;
                           // The cast in the loop matters because std::isalnum is undefined for
                           // negative values, which a plain char can hold.
                           for (const char* P = Info.param.Name; *P; ++P)
                             if (std::isalnum(static_cast<unsigned char>(*P))) Name += *P;
                           // The index keeps names unique, which GoogleTest requires, even if two
                           // descriptions become equal once stripped. The S86 case, for example,
                           // starts with S86roundsdown_ and ends in its place in the table.
                           return Name + "_" + std::to_string(Info.index);
                         });

// The memories that outlive a row: per type, which earlier row's value a
// parameter of 0 slides by.
TEST(EffectVolume, MemoriesCarryOverToTheNextRow) {
  // Two rows played one after the other on the same voice; only the value after the second is
  // checked.
  struct TCase {
    const char* Name;
    TEngineTrackType Type;
    TRow First;
    TRow Second;
    TField Field;
    int32_t Start;
    // Written as a sum with one term per row that moves the field. At speed 6 a slide acts on five
    // ticks, so IT D04 takes 5 * 16 = 80 off and D00 another 80, leaving 96 of 256.
    int32_t AfterSecond;
  };
  // In the S3M D00 case the portamento leaves the volume alone but puts 3 into the shared memory,
  // so the second row slides by 5 * 12 = 60. In the volume column case 2 slides up by 5 * 8 = 40
  // and the fine form then adds 8 once.
  const TCase Cases[] = {
      {"IT D00 repeats D04", ettIT, {.Effect = fxVolumeSlide, .Parameter = 0x04},
       {.Effect = fxVolumeSlide, .Parameter = 0}, TField::NoteVolume, 256, 256 - 80 - 80},
      {"S3M D00 takes the parameter of the last effect of any kind", ettS3M, {.Effect = fxPortaDown, .Parameter = 0x03},
       {.Effect = fxVolumeSlide, .Parameter = 0}, TField::NoteVolume, 256, 256 - 60},
      {"XM EA0 and EB0 keep apart: EA0 repeats EA2 after EB3", ettXM, {.Effect = fxMODExtended, .Parameter = 0xA2},
       {.Effect = fxMODExtended, .Parameter = 0xA0}, TField::NoteVolume, 100, 100 + 8 - 12 + 8},
      {"MOD EA0 does nothing", ettMOD, {.Effect = fxMODExtended, .Parameter = 0xA2},
       {.Effect = fxMODExtended, .Parameter = 0xA0}, TField::NoteVolume, 100, 108},
      {"IT volume column fine up 0 takes the volume column's slide value", ettIT,
       {.VolumeCommand = vcSlideUp, .Volume = 2}, {.VolumeCommand = vcFineUp, .Volume = 0}, TField::NoteVolume, 100,
       100 + 40 + 8},
      {"S3M W00 takes the song's memory of another channel's slide", ettS3M,
       {.Effect = fxGlobalVolumeSlide, .Parameter = 0x01}, {.Effect = fxGlobalVolumeSlide, .Parameter = 0},
       TField::GlobalVolume, 256, 256 - 40},
      {"IT P00 repeats P02", ettIT, {.Effect = fxPanningSlide, .Parameter = 0x02},
       {.Effect = fxPanningSlide, .Parameter = 0}, TField::Panning, 0, 80},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TBench B(C.Type);
    // Set once only: the second row goes on from the value the first one left.
    Write(*B.Song, B.Voice(), C.Field, C.Start);
    B.Play(C.First);
    // EB3 takes 12 off between the two EA rows. If up and down shared one memory, EA0 would then
    // add 12 and end at 108 instead of 104.
    if (C.Type == ettXM) B.Play({.Effect = fxMODExtended, .Parameter = 0xB3}); // the down memory
    // The bench plays on PatternChannels[0], so exchanging the pointers moves the second row to
    // another voice while the song stays the same. Each row takes off 5 * 4 = 20. With a memory
    // kept per channel the second would find nothing to repeat, and the volume would stay at 236
    // instead of 216. The field test keeps the other S3M case, whose volume belongs to the voice,
    // out of the exchange.
    if (C.Type == ettS3M && C.Field == TField::GlobalVolume) {
      // The slide's memory is the song's: the first row played on the other channel.
      std::swap(B.Song->PatternChannels[0], B.Song->PatternChannels[1]);
    }
    B.Play(C.Second);
    EXPECT_EQ(Read(*B.Song, B.Voice(), C.Field), C.AfterSecond);
  }
}

// Covers the two limits: a note volume above 64 is clipped, a channel volume above 64 is ignored.
TEST(EffectVolume, VolumeAndChannelVolumeSetTheirValuesWithAHardStart) {
  TBench B(ettMOD);
  TEngineChannel& V = B.Voice();
  // 0x50 is 80, which would be 320 on the scale of 256; it is held at 64 * 4 = 256.
  B.Play({.Effect = fxVolume, .Parameter = 0x50, .Ticks = 1});
  EXPECT_EQ(V.NoteVolume, 256);
  EXPECT_TRUE(V.HardStart);
  // A value that neither clipping to 64 nor the next command would produce, so an ignored command
  // can be told from a clipped one.
  V.ChannelVolume = 10.0f;
  B.Play({.Effect = fxChannelVolume, .Parameter = 65, .Ticks = 1});
  EXPECT_EQ(V.ChannelVolume, 10.0f); // above 64: ignored
  // The channel volume takes the parameter as it is, without the factor 4 of the note volume.
  B.Play({.Effect = fxChannelVolume, .Parameter = 40, .Ticks = 1});
  EXPECT_EQ(V.ChannelVolume, 40.0f);
}

// Each command starts with surround on, so a false result shows that the command itself switched
// it off.
TEST(EffectVolume, PanningSwitchesSurroundByType) {
  struct TCase {
    TEngineTrackType Type;
    uint16_t Effect;
    uint16_t Parameter;
    bool QuadSurround;
    bool Surround;
    int32_t Panning;
  };
  // S84 gives 68 for both types, so these two rows differ in surround alone. X40 is likewise
  // played twice, with and without quad surround.
  const TCase Cases[] = {
      {ettS3M, fxPanning, 0xA4, false, true, 128}, // XA4 is surround
      {ettIT, fxPanning, 0x40, false, false, 0x40},
      {ettIT, fxPanning, 0x40, true, true, 0x40}, // quad surround keeps it
      {ettIT, fxS3MExtended, 0x84, false, false, 68},
      {ettS3M, fxS3MExtended, 0x84, false, true, 68}, // only IT clears it with S8x
      {ettIT, fxS3MExtended, 0x91, false, true, 128},
      {ettIT, fxPanningPolarity, 0x03, false, false, 7},
  };
  for (const TCase& C : Cases) {
    // The cases have no names, so type, effect and parameter identify a failure. The hex switch
    // comes after the effect number and applies to the parameter only.
    SCOPED_TRACE(testing::Message() << TEngineTrack::GetTrackTypeName(C.Type)
                 << " effect " << C.Effect << " " << std::hex << C.Parameter);
    TBench B(C.Type);
    TEngineChannel& V = B.Voice();
    V.Surround = true;
    // No position command here results in 7, so finding it after the polarity command shows that
    // the panning was left alone.
    V.Panning = 7;
    // Has to be other than 0 for the check of its reset to mean something.
    V.PanningSwing = 5;
    B.Song->QuadSurround = C.QuadSurround;
    B.Play({.Effect = C.Effect, .Parameter = C.Parameter, .Ticks = 1});
    EXPECT_EQ(V.Surround, C.Surround);
    EXPECT_EQ(V.Panning, C.Panning);
    // The high nibble selects the S3M subcommand: 0x91 >> 4 is 9, while 0x84 >> 4 is 8 and counts
    // as a position command.
    const bool SoundControl = C.Effect == fxS3MExtended && (C.Parameter >> 4) == 9; // no hard start, swing kept
    EXPECT_EQ(V.HardStart, !SoundControl);
    if (C.Effect == fxPanningPolarity) {
      EXPECT_EQ(V.PanningPolarity, 3);
    }
    // Applies to the three IT rows that set a position, X40 twice and S84. For the other rows the
    // swing is not checked.
    if (C.Type == ettIT && C.Effect != fxPanningPolarity && !SoundControl) {
      EXPECT_EQ(V.PanningSwing, 0);
    }
  }
}

} // namespace

}  // namespace EffectVolumeTest
