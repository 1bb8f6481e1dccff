// Playback snapshots: what a record shows of the song and its voices, the hand-over to the device buffer in which a moment is heard, and the recycling of records.
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "playback/EngineChannel.h"
#include "playback/EngineTrackMixer.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "playback/PlayerSongBuilder.h"
#include "playback/TimelineSupport.h"
#include "song/EngineInstrument.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"

namespace SnapshotTest {

namespace {

int32_t ChainLength(const TEngineTrackMixerSnapshot* S, bool InBlock) {
  int32_t N = 0;
  for (; S != nullptr; S = InBlock ? S->NextInBlock : S->Next) ++N;
  return N;
}

// Every record the mixer owns: they only move between the three lists, so
// this is also the number ever allocated.
int32_t OwnedRecords(const TEngineTrackMixer& M) {
  return ChainLength(M.FreeSnapshots, false) + ChainLength(M.PendingSnapshots, false) +
         ChainLength(M.HeardSnapshots, false);
}

// The heard list walked forwards must match the walk back from its tail.
void ExpectHeardListLinked(const TEngineTrackMixer& M) {
  std::vector<const TEngineTrackMixerSnapshot*> Forward, Backward;
  for (const TEngineTrackMixerSnapshot* S = M.HeardSnapshots; S != nullptr; S = S->Next) Forward.push_back(S);
  for (const TEngineTrackMixerSnapshot* S = M.HeardSnapshotsTail; S != nullptr; S = S->Previous)
    Backward.insert(Backward.begin(), S);
  EXPECT_EQ(Forward, Backward);
}

std::vector<int32_t> BlockFrames(const TEngineTrackMixerBlockInfo& B) {
  std::vector<int32_t> Frames;
  for (const TEngineTrackMixerSnapshot* S = B.Snapshots; S != nullptr; S = S->NextInBlock) Frames.push_back(S->BlockFrame);
  return Frames;
}

// Plays the render loop's part in one block of Count frames: the hand-back at
// its start, a snapshot at frame 0, one after each tick (at TickFrames), one at
// the last frame, the hand-over at its end. Each snapshot is marked with the
// absolute frame at which it was recorded (MixerPosition).
void RecordBlock(TEngineTrackMixer& M, TEngineTrackMixerBlockInfo& B, int64_t BlockStart, int32_t Count,
                 const std::vector<int32_t>& TickFrames) {
  M.ReleaseBlockSnapshots(B);
  M.RenderedFrames = BlockStart;
  M.AddSnapshot(0);
  for (int32_t Frame : TickFrames) {
    M.RenderedFrames = BlockStart + Frame;
    M.AddSnapshot(Frame);
  }
  M.RenderedFrames = BlockStart + Count - 1;
  M.AddSnapshot(Count - 1);
  M.HandOverSnapshots(B, Count);
}

TEST(Snapshots, ABlockRecordsItsStartItsTicksAndItsLastFrame) {
  auto Song = PlayerSongs::MakeSong(ettIT, 4);
  TEngineTrackMixer M(Song.get());
  TEngineTrackMixerBlockInfo B;
  M.ReleaseBlockSnapshots(B);
  Song->CurrentRow = 7;
  M.AddSnapshot(0);
  Song->CurrentRow = 8;
  M.AddSnapshot(300);
  Song->CurrentRow = 9;
  M.AddSnapshot(800);
  M.AddSnapshot(1023);
  M.HandOverSnapshots(B, 1024);

  EXPECT_EQ(BlockFrames(B), (std::vector<int32_t>{0, 300, 800, 1023}));
  std::vector<int32_t> Rows;
  for (const TEngineTrackMixerSnapshot* S = B.Snapshots; S != nullptr; S = S->NextInBlock) Rows.push_back(S->Row);
  EXPECT_EQ(Rows, (std::vector<int32_t>{7, 8, 9, 9}));
  EXPECT_EQ(M.PendingSnapshots, nullptr);
  EXPECT_EQ(M.PendingSnapshotsTail, nullptr);
  EXPECT_EQ(ChainLength(M.HeardSnapshots, false), 4);
  ExpectHeardListLinked(M);

  // Rendering into the same buffer again hands its four records back.
  M.ReleaseBlockSnapshots(B);
  EXPECT_EQ(B.Snapshots, nullptr);
  EXPECT_EQ(M.HeardSnapshots, nullptr);
  EXPECT_EQ(M.HeardSnapshotsTail, nullptr);
  EXPECT_EQ(ChainLength(M.FreeSnapshots, false), 4);
}

// A moment recorded at frame f of block N with latency L is heard in block
// N + (f + L) div count at frame (f + L) mod count. Four device buffers take
// turns, as a driver's ring does.
TEST(Snapshots, LatencyHandsEachMomentToTheBlockInWhichItIsHeard) {
  constexpr int32_t Count = 1024;
  const std::vector<int32_t> Ticks = {300, 800};
  for (int64_t Latency : {int64_t{0}, int64_t{300}, int64_t{1500}, int64_t{3000}}) {
    SCOPED_TRACE(Latency);
    auto Song = PlayerSongs::MakeSong(ettXM, 2);
    TEngineTrackMixer M(Song.get());
    M.Latency = Latency;
    TEngineTrackMixerBlockInfo Buffers[4];
    std::vector<int64_t> Recorded, Handed;
    for (int32_t N = 0; N < 12; ++N) {
      M.PeakLeft = 0.25f * static_cast<float>(N); // this block's output peak
      TEngineTrackMixerBlockInfo& B = Buffers[N % 4];
      RecordBlock(M, B, int64_t{N} * Count, Count, Ticks);
      for (int32_t Frame : {0, 300, 800, Count - 1}) Recorded.push_back(int64_t{N} * Count + Frame);
      for (const TEngineTrackMixerSnapshot* S = B.Snapshots; S != nullptr; S = S->NextInBlock) {
        const int64_t Heard = S->MixerPosition + Latency;
        EXPECT_EQ(Heard / Count, N) << "recorded at " << S->MixerPosition;
        EXPECT_EQ(S->BlockFrame, Heard % Count) << "recorded at " << S->MixerPosition;
        if (Latency != 0) {
          EXPECT_EQ(S->PeakLeft, M.PeakLeft) << "a delayed snapshot shows the peaks heard with it";
        }
        Handed.push_back(S->MixerPosition);
      }
      ExpectHeardListLinked(M);
    }
    // Every moment recorded is heard once, in recording order, or still waits.
    for (const TEngineTrackMixerSnapshot* S = M.PendingSnapshots; S != nullptr; S = S->Next)
      Handed.push_back(S->MixerPosition);
    EXPECT_EQ(Handed, Recorded);
    // The example: recorded at frame 300 of block 10, heard in block 11 at 776.
    if (Latency == 1500) {
      bool Found = false;
      for (const TEngineTrackMixerSnapshot* S = Buffers[11 % 4].Snapshots; S != nullptr; S = S->NextInBlock)
        if (S->MixerPosition == 10 * Count + 300) Found = S->BlockFrame == 776;
      EXPECT_TRUE(Found);
    }
  }
}

// After a few blocks of the same shape the pool holds every record the ring
// needs; later blocks allocate none.
TEST(Snapshots, RecordsAreRecycledAfterWarmUp) {
  constexpr int32_t Count = 882;
  auto Song = PlayerSongs::MakeSong(ettXM, 8);
  TEngineTrackMixer M(Song.get());
  M.MetersEnabled = 1;
  M.Latency = 2000;
  TEngineTrackMixerBlockInfo Buffers[4];
  int32_t Warm = 0;
  for (int32_t N = 0; N < 40; ++N) {
    RecordBlock(M, Buffers[N % 4], int64_t{N} * Count, Count, {100, 400, 700});
    if (N == 7) Warm = OwnedRecords(M);
  }
  EXPECT_EQ(OwnedRecords(M), Warm) << "no record allocated after the ring's first two rounds";
  // The heard list holds exactly what the four buffers hold.
  int32_t InBuffers = 0;
  for (const auto& B : Buffers) InBuffers += ChainLength(B.Snapshots, true);
  EXPECT_EQ(ChainLength(M.HeardSnapshots, false), InBuffers);
  EXPECT_EQ(InBuffers, 4 * 5);
}

TEST(Snapshots, TheHeaderShowsTheSongAndTheMixer) {
  auto Song = PlayerSongs::MakeSong(ettIT, 4);
  TEngineTrackMixer M(Song.get());
  TEngineTrack& S = *Song;
  S.CurrentOrder = 258; // low bytes of wider values
  S.CurrentPattern = 17;
  S.CurrentRow = 63;
  S.RowTick = 2;
  S.Speed = 6;
  S.ActiveVoiceCount = 0x10005;
  S.PeakVoiceCount = 33;
  S.Tempo = 125;
  S.TempoFraction = 0x12345;
  S.SongEnded = true;
  S.Playing = false;
  S.GlobalVolume = 256;
  S.PlayTime = (int64_t{3} << 32) | 0x80000000;
  M.ResetPosition(); // generation 2
  M.RenderedFrames = (int64_t{1} << 33) + 9;
  M.PeakLeft = 0.5f;
  M.PeakRight = 0.75f;
  M.ChannelMetersEnabled = 7;
  TEngineTrackMixerSnapshot R{};
  M.FillSnapshot(123, R);
  EXPECT_EQ(R.BlockFrame, 123);
  EXPECT_EQ(R.MixerPosition, (int64_t{1} << 33) + 9);
  EXPECT_EQ(R.ResetGeneration, 2);
  EXPECT_EQ(R.PeakVoices, 33);
  EXPECT_EQ(R.Order, 2);
  EXPECT_EQ(R.Pattern, 17);
  EXPECT_EQ(R.Row, 63);
  EXPECT_EQ(R.Tick, 2);
  EXPECT_EQ(R.Speed, 6);
  EXPECT_EQ(R.ActiveVoices, 5);
  EXPECT_EQ(R.Tempo, 125);
  EXPECT_EQ(R.TempoFraction, 0x2345);
  EXPECT_EQ(R.SongEnded, 1);
  EXPECT_EQ(R.GlobalVolume, 256);
  EXPECT_EQ(R.Playing, 0);
  EXPECT_EQ(R.ChannelMeters, 1);
  EXPECT_EQ(R.PlayTime, S.PlayTime);
  EXPECT_EQ(R.PeakLeft, 0.5f);
  EXPECT_EQ(R.PeakRight, 0.75f);
  EXPECT_EQ(R.Channels[0].Flags, 0) << "meters off: the voice records are left alone";
}

// A snapshot taken just after a tick shows the tick length from before it;
// the first one of a block shows the length in force.
TEST(Snapshots, TickFramesShowTheLengthBeforeTheTick) {
  auto Song = PlayerSongs::MakeSong(ettXM, 2);
  TEngineTrackMixer M(Song.get());
  TEngineTrackMixerBlockInfo B;
  Song->SamplesPerTick = 882;
  M.ReleaseBlockSnapshots(B);
  M.AddSnapshot(0);
  Song->SamplesPerTick = 1000; // the tick at frame 300 changed the tempo
  M.AddSnapshot(300);
  Song->SamplesPerTick = 1100; // and the one at frame 800 again
  M.AddSnapshot(800);
  M.AddSnapshot(1023);
  M.HandOverSnapshots(B, 1024);
  std::vector<int32_t> Lengths;
  for (const TEngineTrackMixerSnapshot* S = B.Snapshots; S != nullptr; S = S->NextInBlock) Lengths.push_back(S->TickFrames);
  EXPECT_EQ(Lengths, (std::vector<int32_t>{882, 882, 1000, 1100}));

  Song->SamplesPerTick = 1200; // changed between blocks
  M.ReleaseBlockSnapshots(B);
  M.AddSnapshot(0);
  M.HandOverSnapshots(B, 1024);
  EXPECT_EQ(B.Snapshots->TickFrames, 1200);
}

TEST(Snapshots, VoiceRecords) {
  struct Case {
    const char* Name;
    TEngineTrackType Type;
    bool InstrumentMode;
    std::function<void(TEngineTrack&)> Set;
    std::function<void(const TEngineTrackMixerSnapshot&)> Check;
  };
  const Case Cases[] = {
      {"a background voice shows its parent channel", ettIT, true,
       [](TEngineTrack& S) {
         S.BackgroundChannels[1]->Parent = S.PatternChannels[2].get();
         S.BackgroundChannels[1]->EndPosition = 100;
       },
       [](const TEngineTrackMixerSnapshot& R) {
         EXPECT_EQ(R.Channels[257].Channel, 2);
         EXPECT_EQ(R.Channels[257].Flags, 1);
         EXPECT_EQ(R.Channels[3].Channel, 3);
       }},
      {"XM envelope positions count from the tick heard", ettXM, true,
       [](TEngineTrack& S) {
         TEngineChannel& V = *S.PatternChannels[0];
         V.VolumeEnvPos = 0;
         V.PanningEnvPos = 5;
         V.PitchEnvPos = 1;
         V.CutoffEnvPos = 0x10000; // low 16 bits 0: stays 0
         V.ResonanceEnvPos = 0x10002;
       },
       [](const TEngineTrackMixerSnapshot& R) {
         const uint16_t Want[5] = {0, 4, 0, 0, 1};
         for (int E = 0; E < 5; ++E) EXPECT_EQ(R.Channels[0].EnvelopePositions[E], Want[E]) << E;
       }},
      {"IT envelope positions likewise", ettIT, true, [](TEngineTrack& S) { S.PatternChannels[0]->VolumeEnvPos = 5; },
       [](const TEngineTrackMixerSnapshot& R) { EXPECT_EQ(R.Channels[0].EnvelopePositions[0], 4); }},
      {"S3M envelope positions as they are", ettS3M, false,
       [](TEngineTrack& S) { S.PatternChannels[0]->VolumeEnvPos = 5; },
       [](const TEngineTrackMixerSnapshot& R) { EXPECT_EQ(R.Channels[0].EnvelopePositions[0], 5); }},
      {"flags, levels and rounding", ettIT, true,
       [](TEngineTrack& S) {
         S.GlobalVolumeCurrent = 0.5f;
         TEngineChannel& V = *S.PatternChannels[1];
         V.EndPosition = 10;
         V.Gapped = true; // not sounding for the rest of the tick
         V.KeyOff = V.Fading = V.Surround = V.Muted = V.Disabled = true;
         V.FinalVolume = 1.0f;         // x 0.5 x 128 = 64
         V.ChannelVolume = 31.5f;      // rounds to 32
         V.FinalPanning = 256;         // 128
         V.NoteVolume = 255;           // 128
         V.MixPeakLeft = 0.1f;         // 0.05 x 128 = 6.4: 6
         V.MixPeakRight = 0.2f;        // 12.8: 13
         V.PeakMono = 4.0f;            // 256: the low byte 0
         V.FadeVolume = 65536;         // 512
         V.EnvPanningValue = 0x140;    // low byte
         V.Position = (uint64_t{70000} << 32) | 0xFFFFFFFF;
         V.Frequency = 22050;
       },
       [](const TEngineTrackMixerSnapshot& R) {
         const TEngineTrackMixerChannelSnapshot& C = R.Channels[1];
         EXPECT_EQ(C.Flags, 2 | 4 | 8 | 16 | 32);
         EXPECT_EQ(C.Volume, 64);
         EXPECT_EQ(C.ChannelVolume, 32);
         EXPECT_EQ(C.Panning, 128);
         EXPECT_EQ(C.NoteVolume, 128);
         EXPECT_EQ(C.Level, 13);
         EXPECT_EQ(C.Meter, 0);
         EXPECT_EQ(C.FadeVolume, 512);
         EXPECT_EQ(C.EnvPanning, 0x40);
         EXPECT_EQ(C.Position, 70000);
         EXPECT_EQ(C.Frequency, 22050);
       }},
      {"a NaN level shows 0", ettIT, true, [](TEngineTrack& S) { S.PatternChannels[0]->FinalVolume = NAN; },
       [](const TEngineTrackMixerSnapshot& R) { EXPECT_EQ(R.Channels[0].Volume, 0); }},
      {"a NaN mix peak on the left hides the right one; on the right it is passed over", ettIT, true,
       [](TEngineTrack& S) {
         S.GlobalVolumeCurrent = 1.0f;
         S.PatternChannels[0]->MixPeakLeft = NAN;
         S.PatternChannels[0]->MixPeakRight = 0.5f;
         S.PatternChannels[1]->MixPeakLeft = 0.5f; // 64
         S.PatternChannels[1]->MixPeakRight = NAN;
         S.PatternChannels[2]->PeakMono = NAN;
       },
       [](const TEngineTrackMixerSnapshot& R) {
         EXPECT_EQ(R.Channels[0].Level, 0);
         EXPECT_EQ(R.Channels[1].Level, 64);
         EXPECT_EQ(R.Channels[2].Meter, 0);
       }},
      {"levels beyond a byte keep the low byte of the saturated whole number", ettIT, true,
       [](TEngineTrack& S) {
         S.GlobalVolumeCurrent = 1.0f;
         S.PatternChannels[0]->FinalVolume = 3.0f;      // 384: low byte 128
         S.PatternChannels[1]->FinalVolume = 1e12f;     // saturates to 2^31 - 1: 255
         S.PatternChannels[2]->FinalVolume = -1e12f;    // saturates to -2^31: 0
         S.PatternChannels[3]->FinalVolume = INFINITY;  // 255
         S.BackgroundChannels[0]->FinalVolume = -INFINITY; // 0
         S.BackgroundChannels[1]->FinalVolume = -0.0195f;  // -2.496 + 0.5 truncates to -1: 255
         S.BackgroundChannels[2]->ChannelVolume = 0.49f;   // 0
       },
       [](const TEngineTrackMixerSnapshot& R) {
         EXPECT_EQ(R.Channels[0].Volume, 128);
         EXPECT_EQ(R.Channels[1].Volume, 255);
         EXPECT_EQ(R.Channels[2].Volume, 0);
         EXPECT_EQ(R.Channels[3].Volume, 255);
         EXPECT_EQ(R.Channels[256].Volume, 0);
         EXPECT_EQ(R.Channels[257].Volume, 255);
         EXPECT_EQ(R.Channels[258].ChannelVolume, 0);
       }},
      {"instrument mode shows the voice instrument's number", ettIT, true,
       [](TEngineTrack& S) {
         TEngineChannel& V = *S.PatternChannels[0];
         V.PlaySample = &PlayerSongs::AddSample(S, 3);
         PlayerSongs::TInstrumentSetup Setup;
         Setup.GlobalVolume = 100;
         V.VoiceInstrument = &PlayerSongs::AddInstrument(S, 9, Setup);
         V.LastPlayedNote = 61;
         V.NewNoteAction = 2;
       },
       [](const TEngineTrackMixerSnapshot& R) {
         EXPECT_EQ(R.Channels[0].SampleNumber, 3);
         EXPECT_EQ(R.Channels[0].InstrumentNumber, 9);
         EXPECT_EQ(R.Channels[0].InstrumentVolume, 100);
         EXPECT_EQ(R.Channels[0].Note, 61);
         EXPECT_EQ(R.Channels[0].NewNoteAction, 2);
         EXPECT_EQ(R.Channels[1].InstrumentVolume, 64) << "without an instrument";
         EXPECT_EQ(R.Channels[1].SampleNumber, 0);
       }},
      {"sample mode shows the sample's number as the instrument", ettS3M, false,
       [](TEngineTrack& S) { S.PatternChannels[0]->PlaySample = &PlayerSongs::AddSample(S, 5); },
       [](const TEngineTrackMixerSnapshot& R) { EXPECT_EQ(R.Channels[0].InstrumentNumber, 5); }},
      {"a waiting live cell shows when the cell has no note", ettIT, true,
       [](TEngineTrack& S) {
         TEngineChannel& A = *S.PatternChannels[0];
         A.Cell.Instrument = 0x102;
         A.HasPendingCell = true;
         A.PendingCell.Note = 40;
         A.PendingCell.Instrument = 7;
         TEngineChannel& B = *S.PatternChannels[1];
         B.HasPendingCell = true;
         B.PendingCell.Instrument = 7;
         TEngineChannel& C = *S.PatternChannels[2];
         C.Cell.Note = 50;
         C.Cell.Instrument = 3;
         C.HasPendingCell = true;
         C.PendingCell.Note = 40;
       },
       [](const TEngineTrackMixerSnapshot& R) {
         EXPECT_EQ(R.Channels[0].CellNote, 40);
         EXPECT_EQ(R.Channels[0].CellInstrument, 2) << "the instrument follows the cell that gave a note";
         EXPECT_EQ(R.Channels[1].CellNote, 0);
         EXPECT_EQ(R.Channels[1].CellInstrument, 7);
         EXPECT_EQ(R.Channels[2].CellNote, 50);
         EXPECT_EQ(R.Channels[2].CellInstrument, 3);
       }},
      {"drum channels from entry 512", ettOXV, true,
       [](TEngineTrack& S) {
         S.SetDrumChannelCount(2);
         S.DrumChannels[1]->LastPlayedNote = 77;
       },
       [](const TEngineTrackMixerSnapshot& R) { EXPECT_EQ(R.Channels[513].Note, 77); }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Song = PlayerSongs::MakeSong(C.Type, 4, C.InstrumentMode);
    Song->SetBackgroundChannelCount(4);
    C.Set(*Song);
    TEngineTrackMixer M(Song.get());
    M.MetersEnabled = 1;
    TEngineTrackMixerSnapshot R{};
    M.FillSnapshot(0, R);
    C.Check(R);
  }
}

// A recycled record is not cleared: entries beyond the song's counts keep
// what they held, and with the meters off no voice entry changes.
TEST(Snapshots, RecycledRecordsKeepEntriesNotFilled) {
  auto Song = PlayerSongs::MakeSong(ettIT, 2);
  TEngineTrackMixer M(Song.get());
  TEngineTrackMixerBlockInfo B;
  M.ReleaseBlockSnapshots(B);
  M.AddSnapshot(0);
  M.HandOverSnapshots(B, 64);
  B.Snapshots->Channels[5].Note = 99;  // beyond the two channels
  B.Snapshots->Channels[0].Note = 98;  // a channel, but meters are off
  M.ReleaseBlockSnapshots(B);
  M.AddSnapshot(0);
  M.HandOverSnapshots(B, 64);
  ASSERT_EQ(OwnedRecords(M), 1);
  EXPECT_EQ(B.Snapshots->Channels[5].Note, 99);
  EXPECT_EQ(B.Snapshots->Channels[0].Note, 98);
  M.MetersEnabled = 1;
  M.ReleaseBlockSnapshots(B);
  M.AddSnapshot(0);
  M.HandOverSnapshots(B, 64);
  EXPECT_EQ(B.Snapshots->Channels[5].Note, 99);
  EXPECT_EQ(B.Snapshots->Channels[0].Note, Song->PatternChannels[0]->LastPlayedNote);
}

// A song whose background voices come and go: two instruments, one that
// leaves its notes playing on a looped sample (its volume envelope falls to
// zero early, so that the voices move on without a level to show) and one
// that fades them, on two channels with notes at different rows, and the
// commands that act on a channel's background voices between them.
std::unique_ptr<TEngineTrack> MakeBackgroundSong() {
  auto Song = PlayerSongs::MakeSong(ettIT, 2);
  PlayerSongs::TSampleSetup Looped;
  Looped.Length = 2000;
  Looped.Loop = true;
  Looped.LoopEnd = 2000;
  PlayerSongs::AddSample(*Song, 1, Looped);
  PlayerSongs::AddSample(*Song, 2);
  PlayerSongs::TInstrumentSetup Continue;
  Continue.NewNoteAction = TEngineInstrument::ennaContinue;
  Continue.FadeOut = 512;
  Continue.Volume.Points = {{0, 64}, {8, 0}};
  PlayerSongs::AddInstrument(*Song, 1, Continue);
  PlayerSongs::TInstrumentSetup Fade;
  Fade.NewNoteAction = TEngineInstrument::ennaNoteFade;
  Fade.FadeOut = 256;
  Fade.Keys = {{1, 128, 1, 0}};
  PlayerSongs::AddInstrument(*Song, 2, Fade);
  for (int32_t Row = 0; Row < 64; ++Row) {
    if (Row % 3 == 0) PlayerSongs::PutCell(*Song, 0, Row, 0, PlayerSongs::Cell(static_cast<uint8_t>(40 + Row % 12), 1 + Row % 2));
    // S70..S72 on the voices channel 0 left behind, most of them idle.
    if (Row % 3 == 2) PlayerSongs::PutCell(*Song, 0, Row, 0, PlayerSongs::Cell(0, 0, fxS3MExtended, 0x70 + Row % 9 / 3));
    if (Row % 5 == 0) PlayerSongs::PutCell(*Song, 0, Row, 1, PlayerSongs::Cell(static_cast<uint8_t>(50 + Row % 7), 2 - Row % 2));
  }
  Song->SetBackgroundChannelCount(16);
  return Song;
}

// Within a block, a background voice's entry is recorded again only when the
// tick or the mixer wrote the voice since the block's previous snapshot. The
// last snapshot of each block, taken after the block's ticks and segments,
// must show exactly what recording every voice afresh shows, through records
// recycled among four device buffers, for blocks shorter and longer than a
// tick.
TEST(Snapshots, BackgroundEntriesKeptWithinABlockMatchAFreshRecord) {
  for (int32_t Length : {1, 300, 2000}) {
    SCOPED_TRACE(Length);
    auto Song = MakeBackgroundSong();
    TEngineTrackMixer M(Song.get());
    M.MetersEnabled = M.OutputMetersEnabled = M.ChannelMetersEnabled = 1;
    M.SetBufferLength(Length);
    Timelines::StartOnce(*Song);
    TEngineTrackMixerBlockInfo Blocks[4];
    int32_t Sounding = 0;
    const int32_t Count = 44100 * 4 / Length;
    for (int32_t B = 0; B < Count && !HasFailure(); ++B) {
      TEngineTrackMixerBlockInfo& Block = Blocks[B % 4];
      M.Render(Length, &Block);
      const TEngineTrackMixerSnapshot* Last = Block.Snapshots;
      while (Last->NextInBlock != nullptr) Last = Last->NextInBlock;
      TEngineTrackMixerSnapshot Fresh{};
      M.FillSnapshot(Length - 1, Fresh);
      for (int32_t I = 0; I < Song->BackgroundChannelCount; ++I) {
        const TEngineTrackMixerChannelSnapshot& Kept = Last->Channels[TEngineTrackMixerSnapshot::BackgroundBase + I];
        const TEngineTrackMixerChannelSnapshot& Now = Fresh.Channels[TEngineTrackMixerSnapshot::BackgroundBase + I];
        EXPECT_EQ(std::memcmp(&Kept, &Now, sizeof Kept), 0) << "block " << B << ", background voice " << I;
        Sounding += Now.Flags & 1;
      }
    }
    EXPECT_GT(Sounding, 0); // background voices did play
    for (TEngineTrackMixerBlockInfo& Block : Blocks) M.ReleaseBlockSnapshots(Block);
  }
}

// Whatever happens to the song between blocks without marking a voice (an
// editor changing an instrument a background voice plays) shows within the
// blocks in which the first snapshots' slices cover every voice, and stays.
TEST(Snapshots, BlocksRecordEveryBackgroundVoiceAfreshInTurn) {
  auto Song = MakeBackgroundSong();
  Song->SetBackgroundChannelCount(100);
  TEngineTrackMixer M(Song.get());
  M.MetersEnabled = 1;
  M.SetBufferLength(500);
  Timelines::StartOnce(*Song);
  TEngineTrackMixerBlockInfo Blocks[2];
  for (int32_t B = 0; B < 6; ++B) M.Render(500, &Blocks[B % 2]);
  const int32_t Blocks100 = (100 + TEngineTrackMixer::BackgroundSweepVoices - 1) / TEngineTrackMixer::BackgroundSweepVoices;
  for (const int32_t Index : {0, 45, 99}) {
    SCOPED_TRACE(Index);
    TEngineChannel& Voice = *Song->BackgroundChannels[static_cast<size_t>(Index)];
    Voice.LastPlayedNote = static_cast<uint8_t>(60 + Index % 12);
    Voice.SnapshotStale = false;
    int32_t ShownFrom = -1;
    for (int32_t B = 0; B < Blocks100 + 2; ++B) {
      TEngineTrackMixerBlockInfo& Block = Blocks[B % 2];
      M.Render(500, &Block);
      for (const TEngineTrackMixerSnapshot* S = Block.Snapshots; S != nullptr; S = S->NextInBlock) {
        const bool Shown = S->Channels[TEngineTrackMixerSnapshot::BackgroundBase + Index].Note == Voice.LastPlayedNote;
        if (Shown && ShownFrom < 0) ShownFrom = B;
        if (ShownFrom >= 0) {
          EXPECT_TRUE(Shown) << "block " << B << ", frame " << S->BlockFrame;
        }
      }
    }
    EXPECT_GE(ShownFrom, 0);
    EXPECT_LT(ShownFrom, Blocks100);
  }
  for (TEngineTrackMixerBlockInfo& Block : Blocks) M.ReleaseBlockSnapshots(Block);
}

} // namespace

}  // namespace SnapshotTest
