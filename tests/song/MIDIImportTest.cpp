// MIDI file import: the fixtures against their published facts and python3-mido's event lists, and tiny built files for the grid, tempo, notes, pedals, bends, controllers, instruments and the RMID wrapper.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "MIDIImportBuilder.h"
#include "SongEquality.h"
#include "SoundBankBuilder.h"
#include "TestSupport.h"
#include "foundation/QuvaStream.h"
#include "song/EngineSoundBank.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatMIDI.h"
#include "song/formats/EngineFormatOXVF.h"
#include "song/formats/EngineLoad.h"
#include "song/formats/FormatChecker.h"

namespace MIDIImportTest {

namespace {

using namespace MIDIImportBuilder;
using EngineFormatMIDI::TMIDIFile;

void Fill(TQuvaStream& S, const std::string& Bytes) {
  S.Write(Bytes.data(), int32_t(Bytes.size()));
  S.Seek(0);
}

struct TImportOptions {
  bool Full = false;
  int32_t RowsPerBeat = 0;
  int32_t PatternSize = 0;
  bool Scan = false;
};

std::unique_ptr<TEngineTrack> Import(const std::string& Bytes, const TImportOptions& Options = {},
                                     bool* Loaded = nullptr) {
  auto Song = std::make_unique<TEngineTrack>();
  Song->MIDIImportFullConvert = Options.Full;
  Song->MIDIImportRowsPerBeat = Options.RowsPerBeat;
  Song->MIDIImportPatternSize = Options.PatternSize;
  Song->MIDIImportScan = Options.Scan;
  TQuvaStream S;
  Fill(S, Bytes);
  const bool Ok = LoadMIDI(*Song, S, nullptr);
  if (Loaded) *Loaded = Ok;
  return Song;
}

// The cell at an absolute row of the import (pattern size from pattern 0).
TEnginePatternNote Cell(const TEngineTrack& Song, int32_t Row, int32_t Column) {
  const int32_t Size = Song.Patterns[0] ? Song.Patterns[0]->Rows : 0;
  if (Size <= 0 || !Song.Patterns[size_t(Row / Size)]) return TEnginePatternNote();
  return Song.Patterns[size_t(Row / Size)]->GetNote(Row % Size, Column);
}

// ---------------------------------------------------------------------------
// Parsing

TEST(MIDIImportParse, RunningStatusVelocityZeroAndDivisions) {
  TTrack T;
  T.On(0, 0, 60)
      .Raw(10, Bytes({62, 90}))       // running status: a note-on
      .Raw(10, Bytes({60, 0}))        // running status, velocity 0
      .Meta(0, 1, "text")
      .Raw(5, Bytes({3, 0}))          // after a meta event the meta status runs on
      .Raw(0, Bytes({0xC3, 7}))       // program change: one data byte
      .Raw(1, Bytes({0xF0, 3, 1, 2, 0xF7}));
  TQuvaStream S;
  Fill(S, File({T}, 120));
  TMIDIFile F;
  ASSERT_TRUE(EngineFormatMIDI::ParseMIDIFile(S, F));
  EXPECT_EQ(F.TicksPerQuarter, 120u);
  ASSERT_EQ(F.Events.size(), 7u); // end of track is not an event
  EXPECT_EQ(F.Events[1].Status, 0x90);
  EXPECT_EQ(F.Events[1].Data1, 62);
  EXPECT_EQ(F.Events[2].Data2, 0);
  EXPECT_EQ(F.Events[3].Status, 0xFF);
  EXPECT_EQ(F.Events[4].Status, 0xFF);
  EXPECT_EQ(F.Events[4].Data1, 3);
  EXPECT_EQ(F.Events[4].Time, 25);
  EXPECT_EQ(F.Events[5].Data1, 7);
  EXPECT_EQ(F.Data(F.Events[6]), std::vector<uint8_t>({1, 2, 0xF7}));

  struct TCase {
    uint32_t Division;
    uint32_t TicksPerQuarter; // 0: refused
  } const Divisions[] = {{96, 96}, {0xE250, 2400}, {0xE700, 0}, {0, 0}, {0x7FFF, 0x7FFF}};
  for (const TCase& C : Divisions) {
    TQuvaStream D;
    Fill(D, Header(0, 1, C.Division) + T.Chunk());
    TMIDIFile G;
    EXPECT_EQ(EngineFormatMIDI::ParseMIDIFile(D, G), C.TicksPerQuarter != 0) << C.Division;
    EXPECT_EQ(G.TicksPerQuarter, C.TicksPerQuarter) << C.Division;
  }
}

TEST(MIDIImportParse, EventsOfTracksAreSortedStablyAndCutEventsEndTheirChunk) {
  TTrack A, B;
  A.On(10, 0, 60).On(0, 0, 61);
  B.On(0, 1, 70).On(10, 1, 71);
  std::string Cut = TTrack().On(0, 2, 80).Chunk(false);
  Cut += "MTrk" + BE32(5) + VLQ(0) + Bytes({0x90, 60}); // note-on missing its velocity
  const std::string Bytes = Header(1, 4, 96) + A.Chunk() + B.Chunk() + Cut;
  TQuvaStream S;
  Fill(S, Bytes);
  TMIDIFile F;
  ASSERT_TRUE(EngineFormatMIDI::ParseMIDIFile(S, F));
  std::vector<std::pair<int64_t, int32_t>> Order;
  for (const auto& E : F.Events) Order.push_back({E.Time, E.Data1});
  const std::vector<std::pair<int64_t, int32_t>> Expected = {{0, 70}, {0, 80}, {10, 60}, {10, 61}, {10, 71}};
  EXPECT_EQ(Order, Expected);
  // Chunk lengths beyond the stream and lengths of meta events beyond the chunk read nothing outside.
  TQuvaStream Long;
  Fill(Long, Header(0, 2, 96) + "MTrk" + BE32(0x7FFFFFF0) + VLQ(0) + MIDIImportBuilder::Bytes({0xFF, 1, 0x7F}) + "ab");
  ASSERT_TRUE(EngineFormatMIDI::ParseMIDIFile(Long, F));
  EXPECT_TRUE(F.Events.empty());
}

// Thousands of events, two tracks taking turns: every event in time order,
// across the blocks the list keeps them in.
TEST(MIDIImportParse, LongTracksKeepEveryEventInOrder) {
  constexpr int32_t PerTrack = 2600;
  TTrack Even, Odd;
  for (int32_t I = 0; I < PerTrack; ++I) {
    Even.On(I == 0 ? 0 : 2, 0, (2 * I) % 128);
    Odd.On(I == 0 ? 1 : 2, 1, (2 * I + 1) % 128);
  }
  TQuvaStream S;
  Fill(S, File({Even, Odd}));
  TMIDIFile F;
  ASSERT_TRUE(EngineFormatMIDI::ParseMIDIFile(S, F));
  ASSERT_EQ(F.Events.size(), size_t(2 * PerTrack));
  int64_t Time = 0;
  for (const auto& E : F.Events) {
    ASSERT_EQ(E.Time, Time);
    ASSERT_EQ(E.Data1, Time % 128) << Time;
    ASSERT_EQ(E.Track, Time % 2) << Time;
    ++Time;
  }
  EXPECT_EQ(F.Events.back().Time, 2 * PerTrack - 1);
  EXPECT_EQ(F.Events[4097].Data1, 4097 % 128);
}

TEST(MIDIImportParse, AShortFileAfterALongOneHasOnlyItsOwnEvents) {
  // Event lists hand their blocks on to the next list: what a longer file left
  // in them is never read as an event of the next.
  TTrack Long;
  for (int32_t I = 0; I < 5000; ++I) Long.On(1, I % 16, I % 128);
  TTrack Short;
  Short.On(0, 2, 40).Off(7, 2, 40);
  for (int32_t Round = 0; Round < 2; ++Round) {
    TQuvaStream S;
    Fill(S, File({Long}));
    TMIDIFile F;
    ASSERT_TRUE(EngineFormatMIDI::ParseMIDIFile(S, F));
    ASSERT_EQ(F.Events.size(), 5000u);
    EXPECT_EQ(F.Events[4999].Data1, 4999 % 128);
    TQuvaStream T;
    Fill(T, File({Short}));
    ASSERT_TRUE(EngineFormatMIDI::ParseMIDIFile(T, F));
    ASSERT_EQ(F.Events.size(), 2u);
    EXPECT_EQ(F.Events[0].Status, 0x92);
    EXPECT_EQ(F.Events[1].Status, 0x82);
    EXPECT_EQ(F.Events[1].Time, 7);
    EXPECT_EQ(F.Events.back().Data1, 40);
  }
}

// ---------------------------------------------------------------------------
// Grid, tempo and texts

TEST(MIDIImportGrid, RowsPerBeatFromTheNotes) {
  struct TCase {
    const char* What;
    uint32_t Division, Step;
    int32_t RowsPerBeat, Speed, PatternSize, HighlightMeasure;
  } const Cases[] = {
      {"notes on beats", 96, 96, 1, 24, 16, 4},
      {"notes on eighths", 96, 48, 2, 12, 32, 8},
      {"notes on triplets", 96, 32, 3, 8, 48, 12},
      {"notes on sixteenths", 96, 24, 4, 6, 64, 16},
      {"D 1024, sixteenths", 1024, 256, 4, 6, 64, 8},
      {"notes that fit no candidate", 96, 95, 24, 1, 256, 96},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TTrack T;
    for (int I = 0; I < 4; ++I) T.On(I == 0 ? 0 : C.Step, 0, 60 + I);
    const auto Song = Import(File({T}, C.Division));
    EXPECT_EQ(Song->RowsPerBeat, C.RowsPerBeat);
    EXPECT_EQ(Song->InitialSpeed, C.Speed);
    EXPECT_EQ(Song->Patterns[0]->Rows, C.PatternSize);
    EXPECT_EQ(Song->HighlightBeat, C.RowsPerBeat);
    EXPECT_EQ(Song->HighlightMeasure, C.HighlightMeasure);
  }
  // The settings win over the notes; the pattern size is limited to 1..256.
  TTrack T;
  T.On(0, 0, 60).On(48, 0, 61);
  const auto Set = Import(File({T}), {false, 3, 999});
  EXPECT_EQ(Set->RowsPerBeat, 3);
  EXPECT_EQ(Set->Patterns[0]->Rows, 256);
}

TEST(MIDIImportGrid, TheScanScoresNoteOffsToo) {
  // Notes on eighths (ticks 0, 48, ...): two rows per beat. The scan also
  // scores the note-offs: those at 12 ticks after a note fit eight rows per
  // beat; those between the grid's ticks fit no candidate and leave the choice.
  struct TCase {
    const char* What;
    uint32_t OffAfter;
    bool Scan;
    int32_t RowsPerBeat;
  } const Cases[] = {
      {"without the scan", 12, false, 2},
      {"note-offs on thirty-seconds of a triplet", 12, true, 8},
      {"note-offs between ticks", 5, true, 2},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TTrack T;
    for (int I = 0; I < 4; ++I) T.On(I == 0 ? 0 : 48 - C.OffAfter, 0, 60 + I).Off(C.OffAfter, 0, 60 + I);
    TImportOptions Options;
    Options.Scan = C.Scan;
    EXPECT_EQ(Import(File({T}), Options)->RowsPerBeat, C.RowsPerBeat);
  }
}

TEST(MIDIImportGrid, TempoEventsAndTexts) {
  struct TCase {
    uint32_t Microseconds;
    int32_t Tempo, Fraction;
    uint16_t Effect, Parameter;
  } const Cases[] = {
      {500000, 120, 0, fxTempo, 120}, {600000, 100, 0, fxTempo, 100}, {1000000, 60, 0, fxTempo, 60},
      {2000000, 30, 0, fxBPM, 30},    {0, 120, 0, fxTempo, 120},      {700000, 85, 46811, fxTempo, 85},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Microseconds);
    TTrack T;
    T.Tempo(0, C.Microseconds).On(0, 0, 60);
    const auto Song = Import(File({T}));
    EXPECT_EQ(Song->InitialTempo, C.Tempo);
    EXPECT_EQ(Song->InitialTempoFraction, C.Fraction);
    EXPECT_EQ(Song->TrackType, ettOXV);
    // Column 0 starts the note; the tempo takes the first free effect, the fraction the next.
    EXPECT_EQ(Cell(*Song, 0, 0).Effect, C.Effect);
    EXPECT_EQ(Cell(*Song, 0, 0).Parameter, C.Parameter);
  }
  // Without a tempo at time 0 the song starts at 120; a later change lands in its row.
  TTrack T;
  T.On(0, 0, 60).Tempo(192, 1000000).Meta(0, 3, "First").Meta(0, 3, "Second").Meta(0, 2, std::string("(c)\0", 4));
  TTrack U;
  U.On(0, 1, 62).On(0, 2, 64);
  const auto Song = Import(File({T, U}), {false, 1});
  EXPECT_EQ(Song->InitialTempo, 120);
  EXPECT_EQ(Cell(*Song, 2, 0).Effect, fxTempo);
  EXPECT_EQ(Cell(*Song, 2, 0).Parameter, 60);
  EXPECT_EQ(Cell(*Song, 2, 1).Effect, fxFractionalBPM);
  EXPECT_EQ(Song->Name, "First");
  EXPECT_EQ(Song->Message, "First\r\r---\r\rSecond");
  EXPECT_EQ(Song->Copyright, "(c)");
  // The first track's name names the columns its notes took first.
  EXPECT_EQ(Song->ChannelSettings.at(0).Name, "Second");
  EXPECT_EQ(Song->ChannelSettings.at(1).Name, "");
}

TEST(MIDIImportGrid, RefusedFiles) {
  for (const std::string& Bytes : {std::string("MThd"), Header(0, 1, 0) + TTrack().On(0, 0, 60).Chunk(),
                                   std::string("RIFF....RMID")}) {
    bool Loaded = true;
    const auto Song = Import(Bytes, {}, &Loaded);
    EXPECT_FALSE(Loaded);
    EXPECT_EQ(Song->TrackType, ettNone);
  }
  // A header that announces a track with nothing after it gives an empty song.
  bool Loaded = false;
  const auto Empty = Import(Header(0, 1, 384), {}, &Loaded);
  EXPECT_TRUE(Loaded);
  EXPECT_EQ(Empty->ChannelCount, 1);
  EXPECT_EQ(Empty->InitialTempo, 120);
}

// ---------------------------------------------------------------------------
// Notes, pedals, bends and controllers (one beat per row: rows are quarter notes)

// One imported cell: the file, the conversion, where the cell is and what it
// must hold.
struct TNoteCase {
  const char* What;
  TTrack Track;
  bool Full;
  int32_t Row, Column;
  uint8_t Note, VolumeCommand, Volume;
  uint16_t Effect = 0, Parameter = 0;
};

// Imports each case's file at one row per beat and checks its cell; the
// effect too when it is named or when EveryEffect is set.
void ExpectImportedCells(const std::vector<TNoteCase>& Cases, bool EveryEffect) {
  for (const TNoteCase& C : Cases) {
    SCOPED_TRACE(C.What);
    const auto Song = Import(File({C.Track}), {C.Full, 1});
    const TEnginePatternNote N = Cell(*Song, C.Row, C.Column);
    EXPECT_EQ(N.Note, C.Note);
    EXPECT_EQ(N.VolumeCommand, C.VolumeCommand);
    EXPECT_EQ(N.Volume, C.Volume);
    if (EveryEffect || C.Effect != 0) {
      EXPECT_EQ(N.Effect, C.Effect);
      EXPECT_EQ(N.Parameter, C.Parameter);
    }
  }
}

TEST(MIDIImportNotes, Scenarios) {
  const std::vector<TNoteCase> Cases = {
      {"velocity 127, simple", TTrack().On(0, 0, 60, 127).Off(96, 0, 60), false, 0, 0, 61, 1, 64},
      {"velocity 127, full", TTrack().On(0, 0, 60, 127).Off(96, 0, 60), true, 0, 0, 61, 1, 64},
      {"velocity 1, simple", TTrack().On(0, 0, 60, 1).Off(96, 0, 60), false, 0, 0, 61, 1, 1},
      {"velocity 1, full", TTrack().On(0, 0, 60, 1).Off(96, 0, 60), true, 0, 0, 61, 1, 1},
      {"velocity 64, simple", TTrack().On(0, 0, 60, 64).Off(96, 0, 60), false, 0, 0, 61, 1, 32},
      {"velocity 64, full: the volume curve", TTrack().On(0, 0, 60, 64).Off(96, 0, 60), true, 0, 0, 61, 1, 16},
      {"note-off in the next row", TTrack().On(0, 0, 60).Off(96, 0, 60), false, 1, 0, 255, 0, 0},
      {"velocity 0 ends the note", TTrack().On(0, 0, 60).On(96, 0, 60, 0), false, 1, 0, 255, 0, 0},
      {"note-off where the column starts a note goes to the next row", TTrack().On(0, 0, 60).Off(0, 0, 60), false,
       1, 0, 255, 0, 0},
      {"a note between rows is delayed", TTrack().On(68, 0, 60), false, 0, 0, 61, 1, 50, fxS3MExtended, 0xD1},
      {"bend up a whole range adds a semitone", TTrack().Bend(0, 0, 16383).On(0, 0, 60), false, 0, 0, 62, 1, 50},
      {"bend down a whole range takes two", TTrack().Bend(0, 0, 0).On(0, 0, 60), false, 0, 0, 59, 1, 50},
      {"a bend range of 12 semitones", TTrack().Control(0, 0, 101, 0).Control(0, 0, 100, 0).Control(0, 0, 6, 12).Bend(0, 0, 0).On(0, 0, 60),
       false, 0, 0, 49, 1, 50},
      {"the drum channel ignores bends, simple", TTrack().Bend(0, 9, 0).On(0, 9, 36), false, 0, 0, 37, 1, 50},
      {"the drum channel bends, full", TTrack().Bend(0, 9, 0).On(0, 9, 36), true, 0, 0, 35, 1, 39},
      // The song starts at the beat of the first note.
      {"a reset on another channel resets the bend", TTrack().Bend(0, 0, 0).Control(0, 1, 121, 0).On(96, 0, 60),
       false, 0, 0, 61, 1, 50},
      {"sustain holds the note-off, full", TTrack().On(0, 0, 60).Control(0, 0, 64, 127).Off(96, 0, 60).Control(96, 0, 64, 0),
       true, 1, 0, 0, 0, 0},
      {"sustain released writes it, full", TTrack().On(0, 0, 60).Control(0, 0, 64, 127).Off(96, 0, 60).Control(96, 0, 64, 0),
       true, 2, 0, 255, 0, 0},
      {"sustain is ignored, simple", TTrack().On(0, 0, 60).Control(0, 0, 64, 127).Off(96, 0, 60).Control(96, 0, 64, 0),
       false, 1, 0, 255, 0, 0},
      {"sostenuto holds what sounded, full", TTrack().On(0, 0, 60).Control(0, 0, 66, 127).Off(96, 0, 60).Control(96, 0, 66, 0),
       true, 2, 0, 255, 0, 0},
      {"legato slides, full", TTrack().Control(0, 0, 68, 127).On(0, 0, 60).On(96, 0, 62), true, 1, 0, 63, 1, 39,
       fxTonePorta, 255},
      {"portamento slides with its time, full", TTrack().Control(0, 0, 65, 127).Control(0, 0, 5, 3).On(0, 0, 60),
       true, 0, 0, 61, 1, 39, fxTonePorta, 3 << 7},
      {"all notes off", TTrack().On(0, 0, 60).Control(96, 0, 123, 0), false, 1, 0, 255, 0, 0},
      {"all sound off cuts", TTrack().On(0, 0, 60).Control(96, 0, 120, 0), false, 1, 0, 254, 0, 0},
      {"channel pressure sets the volume, simple", TTrack().On(0, 0, 60).Raw(96, Bytes({0xD0, 127})), false, 1, 0,
       0, 1, 64},
  };
  ExpectImportedCells(Cases, false);
}

TEST(MIDIImportNotes, ColumnsAndTheEndOfTheSong) {
  // A repeated key ends its note; two keys of a chord take two columns.
  TTrack T;
  T.On(0, 0, 60).On(0, 0, 64).On(96, 0, 60).Off(96, 0, 60).Off(0, 0, 64).On(0, 1, 70).Control(96, 1, 7, 90);
  const auto Song = Import(File({T}), {false, 1});
  EXPECT_EQ(Cell(*Song, 0, 0).Note, 61);
  EXPECT_EQ(Cell(*Song, 0, 1).Note, 65);
  EXPECT_EQ(Cell(*Song, 1, 0).Note, 61); // struck again in the column it freed
  EXPECT_EQ(Cell(*Song, 2, 0).Note, 255);
  EXPECT_EQ(Cell(*Song, 2, 1).Note, 255);
  EXPECT_EQ(Cell(*Song, 2, 2).Note, 71);
  // After the last event only its channel's notes are cut, in the row after it.
  EXPECT_EQ(Cell(*Song, 4, 2).Note, 254);
  EXPECT_EQ(Song->ChannelCount, 3);
  // A note still sounding on another channel stays.
  TTrack U;
  U.On(0, 0, 60).On(96, 1, 62).Off(96, 1, 62);
  const auto Other = Import(File({U}), {false, 1});
  EXPECT_EQ(Cell(*Other, 3, 0).Note, 0);
  // A freed column stays with its channel and track: another channel's note,
  // or the same channel's from another track, takes a new one.
  TTrack V;
  V.On(0, 0, 60).On(0, 1, 70).Off(96, 0, 60).On(96, 1, 72).On(0, 0, 62);
  const auto Own = Import(File({V}), {false, 1});
  EXPECT_EQ(Cell(*Own, 2, 0).Note, 63);
  EXPECT_EQ(Cell(*Own, 2, 2).Note, 73);
  TTrack First, Second;
  First.On(0, 0, 60).Off(96, 0, 60);
  Second.On(192, 0, 62);
  const auto Tracks = Import(File({First, Second}), {false, 1});
  EXPECT_EQ(Cell(*Tracks, 2, 0).Note, 0);
  EXPECT_EQ(Cell(*Tracks, 2, 1).Note, 63);
}

// Notes after the last pattern have no place in the song: the import says how many.
TEST(MIDIImportNotes, NotesBeyondTheLastPatternAreSaid) {
  // One row a beat in patterns of 16 rows: the 241 patterns end at beat 3856.
  TTrack T;
  T.On(0, 0, 60).Off(96, 0, 60).On(96 * 3854, 0, 62).On(96, 0, 64).On(96, 0, 65);
  const auto Song = Import(File({T}), {false, 1, 16});
  EXPECT_EQ(Cell(*Song, 0, 0).Note, 61);
  EXPECT_EQ(Cell(*Song, 3855, 0).Note, 63); // the last row of the last pattern
  EXPECT_EQ(Song->LeftOut, std::vector<std::string>{"2 notes beyond pattern 240"});
  TTrack Within;
  Within.On(0, 0, 60).On(96 * 3855, 0, 62);
  EXPECT_TRUE(Import(File({Within}), {false, 1, 16})->LeftOut.empty());
}

TEST(MIDIImportNotes, WhenEveryColumnIsTakenTheOldestNoteGivesWay) {
  // Keys 0..119 of channels 0 and 1 and keys 0..15 of channel 2 take all 256
  // columns in row 0 (keys from 120 up make no note start, which would leave
  // their columns free).
  const auto Chord = [](TTrack& T) {
    for (int32_t I = 0; I < 256; ++I) T.On(0, I / 120, I % 120);
  };
  // Row 1: key 0 of channel 0 is struck again in the column it freed, whose
  // note is then the newest. Row 2: a note of channel 3 fits no column by
  // channel; the oldest note that does not start in the row gives way, in
  // column 1, and the next one in the same row takes column 2.
  TTrack T;
  Chord(T);
  T.Off(96, 0, 0).On(0, 0, 0).On(96, 3, 50).On(0, 3, 51);
  const auto Song = Import(File({T}), {false, 1});
  EXPECT_EQ(Song->ChannelCount, 256);
  EXPECT_EQ(Cell(*Song, 1, 0).Note, 1);
  EXPECT_EQ(Cell(*Song, 2, 1).Note, 51);
  EXPECT_EQ(Cell(*Song, 2, 2).Note, 52);
  EXPECT_EQ(Cell(*Song, 2, 0).Note, 0);
  // One note more in row 0: no column is free, and the oldest note of all
  // gives way.
  TTrack U;
  Chord(U);
  U.On(0, 3, 70);
  const auto Full = Import(File({U}), {false, 1});
  EXPECT_EQ(Cell(*Full, 0, 0).Note, 71);
  EXPECT_EQ(Cell(*Full, 0, 1).Note, 2);
  EXPECT_EQ(Cell(*Full, 0, 255).Note, 16);
  // Two more: the second takes the next oldest. A key from 120 up starts no
  // note: its column is free again for the channel's next note.
  struct TCase {
    const char* What;
    int32_t FirstKey, SecondKey, Column0, Column1;
  } const Cases[] = {
      {"two notes", 70, 71, 71, 72},
      {"a key without a note start first", 125, 71, 72, 2},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TTrack V;
    Chord(V);
    V.On(0, 3, C.FirstKey).On(0, 3, C.SecondKey);
    const auto More = Import(File({V}), {false, 1});
    EXPECT_EQ(Cell(*More, 0, 0).Note, C.Column0);
    EXPECT_EQ(Cell(*More, 0, 1).Note, C.Column1);
  }
}

TEST(MIDIImportNotes, PatternsWithoutCellsTakeTheSongsGrid) {
  // Notes in patterns 0 and 5 (16 rows each), the widest row in pattern 5;
  // a tempo change after the last note reaches pattern 12.
  TTrack T;
  T.On(0, 0, 60).Off(96, 0, 60).On(96 * 79, 0, 62).On(0, 0, 64).On(0, 0, 67).Tempo(96 * 120, 400000);
  const auto Song = Import(File({T}), {false, 1});
  ASSERT_EQ(Song->ChannelCount, 3);
  EXPECT_EQ(Cell(*Song, 80, 2).Note, 68);
  EXPECT_EQ(Cell(*Song, 200, 0).Effect, fxTempo);
  for (int32_t P = 0; P <= 12; ++P) {
    SCOPED_TRACE(P);
    const TEnginePattern& Pattern = *Song->Patterns[size_t(P)];
    EXPECT_EQ(Pattern.Rows, 16);
    EXPECT_EQ(Pattern.Channels, 3);
    EXPECT_EQ(Pattern.ChannelAutomations.size(), 3u);
    EXPECT_EQ(Pattern.HasStoredCells(), P == 0 || P == 5 || P == 12);
    EXPECT_EQ(Song->Order->Get(P), P);
  }
  EXPECT_EQ(Song->Patterns[13]->Rows, 0);
  EXPECT_EQ(Song->Order->Get(13), TEnginePatternOrder::Empty);
}

TEST(MIDIImportNotes, ASongLoadsTheSameWhateverItHeldBefore) {
  // A chord of 40 keys widens pattern 0 note by note; later events reach
  // pattern 3 (16 rows each) with a tempo change and a controller.
  TTrack Wide;
  for (int32_t Key = 0; Key < 40; ++Key) Wide.On(0, Key % 16, 40 + Key);
  Wide.Off(96, 0, 40).On(96 * 50, 0, 60).Tempo(96, 400000).Control(0, 4, 7, 90);
  const std::string Target = File({Wide});
  // What the song held first: another import with texts, programs, drums and
  // automations, then (or alone) a "MThd" stream the import refuses.
  TTrack Other, Drums;
  Other.Meta(0, 3, "Other").Program(0, 0, 20).On(0, 0, 50).Control(0, 0, 10, 5).On(96 * 300, 1, 30);
  Drums.On(0, 9, 36).Bend(96, 0, 100);
  const std::string Previous = File({Other, Drums}), Refused = "MThd";
  for (const bool Full : {false, true}) {
    const auto Expected = Import(Target, {Full, 1});
    ASSERT_EQ(Expected->ChannelCount, 40);
    EXPECT_EQ(Cell(*Expected, 0, 39).Note, 80);
    EXPECT_EQ(Cell(*Expected, 1, 0).Note, 255);
    EXPECT_EQ(Cell(*Expected, 51, 0).Note, 61);
    for (int32_t P = 0; P <= 3; ++P) {
      SCOPED_TRACE(P);
      EXPECT_EQ(Expected->Patterns[size_t(P)]->Channels, 40);
      EXPECT_EQ(Expected->Patterns[size_t(P)]->ChannelAutomations.size(), 40u);
    }
    for (const std::vector<std::string>& Before :
         {std::vector<std::string>{Previous}, {Previous, Refused}, {Refused}, {Target}}) {
      SCOPED_TRACE(std::to_string(Full) + " after " + std::to_string(Before.size()) + " loads");
      auto Song = std::make_unique<TEngineTrack>();
      Song->MIDIImportFullConvert = Full;
      Song->MIDIImportRowsPerBeat = 1;
      for (const std::string& Bytes : Before) {
        TQuvaStream S;
        Fill(S, Bytes);
        EXPECT_EQ(LoadMIDI(*Song, S, nullptr), Bytes != Refused);
      }
      if (Before.back() == Refused) {
        // Refused: a cleared song without a type.
        EXPECT_EQ(Song->TrackType, ettNone);
        EXPECT_EQ(Song->ChannelCount, TEngineTrack().ChannelCount);
        EXPECT_TRUE(!Song->Instruments[1] || Song->Instruments[1]->IsEmpty(*Song));
        EXPECT_TRUE(Song->Name.empty());
        EXPECT_EQ(Song->MIDIControllerAutomations->GetCount(), 0);
      }
      TQuvaStream S;
      Fill(S, Target);
      ASSERT_TRUE(LoadMIDI(*Song, S, nullptr));
      Expected->UpdateUsageCounts(); // as a save leaves them: the comparison walks the stored slots
      Song->UpdateUsageCounts();
      EXPECT_TRUE(SongEquality::SameSong(*Expected, *Song));
      EXPECT_EQ(Song->Message, Expected->Message);
      for (int32_t P = 0; P < TEngineTrack::PatternObjects; ++P) {
        const TEnginePattern &A = *Expected->Patterns[size_t(P)], &B = *Song->Patterns[size_t(P)];
        ASSERT_EQ(B.Rows, A.Rows) << P;
        ASSERT_EQ(B.Channels, A.Channels) << P;
        for (int32_t Column = 0; Column < A.Channels; ++Column)
          for (int32_t Row = 0; Row < A.Rows; ++Row) ASSERT_EQ(B.GetNote(Row, Column), A.GetNote(Row, Column)) << P;
      }
    }
  }
}

TEST(MIDIImportNotes, ControllerAutomationsAndBendSlides) {
  TTrack T;
  T.On(0, 0, 60).Control(0, 0, 7, 100).Control(0, 0, 7, 50).Control(96, 3, 10, 127);
  const auto Simple = Import(File({T}), {false, 1});
  ASSERT_EQ(Simple->MIDIControllerAutomations->GetCount(), 2);
  const auto* A = Simple->MIDIControllerAutomations->Get(0);
  EXPECT_EQ(A->Name, "Controller 7 at channel 1");
  EXPECT_EQ(A->PluginNumber, 0);
  ASSERT_EQ(A->Envelopes[0].Count, 1);
  EXPECT_EQ(A->Envelopes[0].Values[0], 50 * 255 / 127);
  EXPECT_EQ(Simple->MIDIControllerAutomations->Get(1)->Name, "Controller 10 at channel 4");
  EXPECT_TRUE(Simple->HasPluginBlobs);
  TTrack Last;
  Last.Control(0, 15, 121, 0);
  EXPECT_EQ(Import(File({Last}), {false, 1})->MIDIControllerAutomations->Get(0)->Name, "Controller 121 at channel 16");

  // The full conversion writes volume and panning as effects instead.
  const auto Full = Import(File({T}), {true, 1});
  EXPECT_EQ(Full->MIDIControllerAutomations->GetCount(), 0);
  EXPECT_FALSE(Full->HasPluginBlobs);
  EXPECT_EQ(Cell(*Full, 0, 0).Effect, fxChannelVolume);
  EXPECT_EQ(Cell(*Full, 0, 0).Parameter, 9); // volume 50, expression 127

  // A bend over a row becomes a slide in the row it started in.
  TTrack B;
  B.On(0, 0, 60).Bend(48, 0, 8192 + 4096).On(48, 1, 72);
  const auto Slide = Import(File({B}), {true, 2});
  EXPECT_EQ(Cell(*Slide, 1, 0).Effect, fxPortaUp);
  EXPECT_GT(Cell(*Slide, 1, 0).Parameter, 0);
}

// The conversion follows which keys hold which columns and which columns
// still owe a slide, volume or pedal release from row to row.
TEST(MIDIImportNotes, HeldKeysPedalsAndEffectsOwedToLaterRows) {
  const std::vector<TNoteCase> Cases = {
      {"a key above 119 keeps its column when a lower key takes it, and ends the note there",
       TTrack().Control(0, 0, 126, 0).On(0, 0, 125).On(96, 0, 60).Off(96, 0, 125), false, 2, 0, 255, 0, 0, 0, 0},
      {"all notes off ends every held key of the channel, the last one too",
       TTrack().On(0, 0, 60).On(0, 0, 64).On(0, 0, 67).Control(96, 0, 123, 0), false, 1, 2, 255, 0, 0, 0, 0},
      {"sustain lifted on one channel releases only its notes",
       TTrack().Control(0, 0, 64, 127).Control(0, 1, 64, 127).On(0, 0, 60).On(0, 1, 62).Off(96, 0, 60).Off(0, 1, 62)
           .Control(96, 0, 64, 0).On(96, 2, 70),
       true, 2, 0, 255, 0, 0, 0, 0},
      {"the other channel's note stays held", TTrack().Control(0, 0, 64, 127).Control(0, 1, 64, 127).On(0, 0, 60)
           .On(0, 1, 62).Off(96, 0, 60).Off(0, 1, 62).Control(96, 0, 64, 0).On(96, 2, 70),
       true, 2, 1, 0, 0, 0, 0, 0},
      // The note's cell has its effect and volume taken: the column's volume
      // (effect) and panning (volume column) wait for the next row.
      {"volume and panning where the note's portamento sits go to the next row",
       TTrack().Control(0, 0, 65, 127).On(0, 0, 60).Control(0, 0, 7, 50).On(96, 1, 70).On(96, 1, 72), true, 1, 0, 0,
       2, 32, fxChannelVolume, 9},
      {"a bend where the note's delay sits slides in the next row",
       TTrack().On(4, 0, 60).Bend(4, 0, 8192 + 4096).On(88, 1, 70).On(96, 1, 72).On(96, 1, 74), true, 1, 0, 0, 2, 32,
       fxPortaUp, 1},
  };
  ExpectImportedCells(Cases, true);
}

// Modulation puts vibrato in every row a key of its channel is held in (full
// conversion); the simple conversion's bend slides come only from the rows
// whose bends moved.
TEST(MIDIImportNotes, ModulationAndSimpleBendSlidesRowByRow) {
  // Channel 0 holds key 60 in column 0 from row 0 on; channel 1 strikes a note
  // in every row, so that every row is written. Column 0 takes its volume in
  // row 0 and its panning in row 1 (the full conversion), nothing after.
  const auto Held = [](const TTrack& Row2) {
    TTrack T = TTrack().On(0, 0, 60).On(96, 1, 70);
    T.Body += Row2.Body;
    return T.On(96, 1, 74).On(96, 1, 76);
  };
  const TTrack Vibrato = Held(TTrack().Control(96, 0, 1, 64).On(0, 1, 72)).Control(96, 0, 1, 0).On(0, 1, 78);
  const TTrack Bent = TTrack().On(0, 0, 60).Bend(96, 0, 8192 + 4096).On(96, 1, 70).On(96, 1, 72);
  const std::vector<TNoteCase> Cases = {
      {"no modulation: no vibrato", Held(TTrack().On(96, 1, 72)), true, 2, 0, 0, 0, 0, 0, 0},
      {"modulation: vibrato in its row", Vibrato, true, 2, 0, 0, 0, 0, fxVibrato, 7},
      {"modulation: vibrato in the rows after", Vibrato, true, 4, 0, 0, 0, 0, fxVibrato, 7},
      {"modulation 0: no vibrato", Vibrato, true, 5, 0, 0, 0, 0, 0, 0},
      {"a fine modulation alone: vibrato of depth 0", Held(TTrack().Control(96, 0, 33, 5).On(0, 1, 72)), true, 3, 0,
       0, 0, 0, fxVibrato, 0},
      {"modulation of another channel: none", Held(TTrack().Control(96, 1, 1, 64).On(0, 1, 72)), true, 3, 0, 0, 0, 0,
       0, 0},
      {"a controller reset ends modulation",
       Held(TTrack().Control(96, 0, 1, 64).On(0, 1, 72).Control(96, 2, 121, 0).On(0, 1, 73)), true, 3, 0, 0, 0, 0, 0,
       0},
      {"simple: a bend slides in its row", Bent, false, 1, 0, 0, 0, 0, fxPortaUp, 4096 / 24},
      {"simple: the next row without a bend does not slide", Bent, false, 2, 0, 0, 0, 0, 0, 0},
      {"simple: a controller reset in the bend's row leaves nothing to slide",
       TTrack().On(0, 0, 60).Bend(96, 0, 8192 + 4096).Control(0, 1, 121, 0).On(96, 1, 70), false, 1, 0, 0, 0, 0, 0, 0},
      {"simple: a bend back to where the row started does not slide",
       TTrack().On(0, 0, 60).Bend(96, 0, 8192 + 4096).Bend(0, 0, 8192).On(96, 1, 70), false, 1, 0, 0, 0, 0, 0, 0},
  };
  ExpectImportedCells(Cases, true);
}

TEST(MIDIImportInstruments, GeneralMIDIInstrumentsPerConversion) {
  TTrack T;
  T.On(0, 0, 60).On(0, 1, 60).On(0, 9, 36).On(0, 9, 38).Program(0, 2, 109).On(0, 2, 60).Program(0, 3, 200).On(0, 3, 60);
  const auto Simple = Import(File({T}), {false, 1});
  std::vector<std::string> Names;
  for (int32_t I = 1; I <= 5 && Simple->Instruments[size_t(I)]; ++I) Names.push_back(Simple->Instruments[size_t(I)]->Name);
  EXPECT_EQ(Names, std::vector<std::string>({"(00) Acoustic Grand Piano", "(01) Acoustic Grand Piano", "(09) Drums",
                                             "(02) Bag pipe"}));
  EXPECT_EQ(Simple->Instruments[3]->MIDIChannel, 10);
  EXPECT_EQ(Simple->Instruments[1]->PluginOperator, 0);
  EXPECT_EQ(Cell(*Simple, 0, 5).Instrument, 0); // a program byte with bit 7 set

  const auto Full = Import(File({T}), {true, 1});
  Names.clear();
  for (int32_t I = 1; I <= 5 && Full->Instruments[size_t(I)]; ++I) Names.push_back(Full->Instruments[size_t(I)]->Name);
  EXPECT_EQ(Names, std::vector<std::string>({"Acoustic Grand Piano", "Drums", "Drums", "Bag pipe"}));
  EXPECT_EQ(Full->Instruments[2]->MIDIDrumKey, 36);
  EXPECT_EQ(Full->Instruments[3]->MIDIDrumKey, 38);
  EXPECT_EQ(Full->Instruments[1]->PluginOperator, -1);
  EXPECT_EQ(Cell(*Full, 0, 1).Instrument, 1); // channel 2 shares the piano
}

// The instrument of each note in row order: the first note start of every row.
std::vector<int32_t> InstrumentsByRow(const TEngineTrack& Song, int32_t Rows) {
  std::vector<int32_t> Out;
  for (int32_t Row = 0; Row < Rows; ++Row) {
    int32_t Found = -1;
    for (int32_t Column = 0; Column < Song.ChannelCount && Found < 0; ++Column)
      if (const TEnginePatternNote N = Cell(Song, Row, Column); N.Note >= 1 && N.Note <= 120) Found = N.Instrument;
    Out.push_back(Found);
  }
  return Out;
}

// A program, bank and channel (and drum key in the full conversion) played
// again finds the instrument it made, whatever was made in between; once all
// 255 slots are taken a new one gets none and the old ones are still found.
TEST(MIDIImportInstruments, InstrumentsFoundAgainAndTheLastSlot) {
  struct TCase {
    const char* What;
    TTrack Track;
    bool Full;
    std::vector<int32_t> Instruments; // of the note in rows 0, 1, ...
  };
  const std::vector<TCase> Cases = {
      {"programs back and forth", TTrack().Program(0, 0, 5).On(0, 0, 60).Program(96, 0, 7).On(0, 0, 60)
           .Program(96, 0, 5).On(0, 0, 60), false, {1, 2, 1}},
      {"another bank, then the first again", TTrack().On(0, 0, 60).Control(96, 0, 0, 1).On(0, 0, 60)
           .Control(96, 0, 0, 0).On(0, 0, 60).Control(96, 0, 32, 3).On(0, 0, 60), false, {1, 2, 1, 3}},
      {"simple: one per channel", TTrack().On(0, 0, 60).On(96, 1, 60).On(96, 0, 62).On(96, 1, 62), false,
       {1, 2, 1, 2}},
      {"full: channels share, drum keys do not", TTrack().On(0, 0, 60).On(96, 9, 36).On(96, 1, 60).On(96, 9, 38)
           .On(96, 9, 36).On(96, 2, 61), true, {1, 2, 1, 3, 2, 1}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    const auto Song = Import(File({C.Track}), {C.Full, 1});
    EXPECT_EQ(InstrumentsByRow(*Song, int32_t(C.Instruments.size())), C.Instruments);
  }

  // 16 channels x 16 programs ask for 256 instruments, one a row.
  TTrack Many;
  for (int32_t I = 0; I < 256; ++I) Many.Program(I == 0 ? 0 : 96, I % 16, I / 16).On(0, I % 16, 60);
  Many.Program(96, 0, 0).On(0, 0, 61).Program(96, 15, 15).On(0, 15, 61).Program(96, 3, 9).On(0, 3, 61);
  const auto Song = Import(File({Many}), {false, 1});
  const std::vector<int32_t> Got = InstrumentsByRow(*Song, 259);
  for (int32_t I = 0; I < 255; ++I) ASSERT_EQ(Got[size_t(I)], I + 1) << I;
  EXPECT_EQ(std::vector<int32_t>(Got.begin() + 255, Got.end()), std::vector<int32_t>({0, 1, 0, 16 * 9 + 3 + 1}));
  // The one that found no slot is said, once however often its notes came.
  EXPECT_EQ(Song->LeftOut, std::vector<std::string>{"1 instrument beyond slot 255"});
}

// ---------------------------------------------------------------------------
// RMID

TEST(MIDIImportRMID, ChunkWalkAndTheEmbeddedBank) {
  using namespace SoundBankBuilder;
  const std::string Midi = File({TTrack().On(0, 0, 60).Off(96, 0, 60)});
  SoundBankBuilder::TDLSInstrument Piano;
  Piano.Name = "Own Piano";
  Piano.Regions = {SoundBankBuilder::TDLSRegion()};
  SoundBankBuilder::TDLSWave Wave;
  Wave.Frames = Ramp(400);
  const std::string Bank = DLS({Piano}, {Wave});
  struct TCase {
    const char* What;
    std::string File;
    bool Loads;
  } const Cases[] = {
      {"data only", RMID({Chunk("data", Midi)}), true},
      {"odd chunk without its pad byte", RMID({Chunk("abcd", "12345", false), Chunk("data", Midi)}), true},
      {"odd chunk with its pad byte", RMID({Chunk("abcd", "12345", true), Chunk("data", Midi)}), true},
      {"bank before the data", RMID({Bank, Chunk("data", Midi)}), true},
      {"data chunk longer than the file", RMID({Chunk("data", Midi)}).substr(0, 12 + 8 + Midi.size() - 3), true},
      {"data that is no MIDI file", RMID({Chunk("data", "MTrk" + Midi)}), false},
      {"no data chunk", RMID({Chunk("abcd", "1234")}), false},
      {"a WAVE file", Riff("WAVE", Chunk("data", Midi)), false},
      {"shorter than a header", std::string("RIFF\4\0\0\0RMI"), false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TEngineTrack Song;
    Song.MIDIImportFullConvert = true;
    TQuvaStream S;
    Fill(S, C.File);
    EXPECT_EQ(LoadRMID(Song, S), C.Loads);
    if (!C.Loads) continue;
    ASSERT_NE(Song.Instruments[1], nullptr);
    if (C.File.find("DLS ") != std::string::npos) {
      // The file's own bank serves the piano, with its sample.
      EXPECT_EQ(Song.Instruments[1]->Name, "Own Piano");
      EXPECT_GT(Song.Instruments[1]->CountSamples(Song), 0);
    } else {
      EXPECT_EQ(Song.Instruments[1]->Name, "Acoustic Grand Piano");
    }
  }
}

// ---------------------------------------------------------------------------
// The fixtures

std::vector<std::map<std::string, std::string>> ReadMIDIFacts() {
  std::vector<std::map<std::string, std::string>> Rows;
  std::ifstream In(TestSupport::FixturesDir() + "/expected/midi-facts.tsv");
  std::string Line;
  std::vector<std::string> Columns;
  const auto Split = [](const std::string& L) {
    std::vector<std::string> Out;
    std::stringstream S(L);
    for (std::string F; std::getline(S, F, '\t');) Out.push_back(F);
    return Out;
  };
  if (std::getline(In, Line)) Columns = Split(Line);
  while (std::getline(In, Line)) {
    const auto Fields = Split(Line);
    std::map<std::string, std::string> Row;
    for (size_t I = 0; I < Columns.size() && I < Fields.size(); ++I) Row[Columns[I]] = Fields[I];
    Rows.push_back(Row);
  }
  return Rows;
}

// The events of a file as the parser gives them, in mido_events.py's words.
std::vector<std::string> DescribeEvents(const TMIDIFile& F) {
  std::vector<std::string> Lines;
  char Hex[4];
  const auto HexOf = [&](const std::vector<uint8_t>& Data, size_t Drop) {
    std::string Out;
    for (size_t I = 0; I + Drop < Data.size(); ++I) {
      std::snprintf(Hex, sizeof Hex, "%02x", Data[I]);
      Out += Hex;
    }
    return Out.empty() ? std::string("-") : Out;
  };
  for (const auto& E : F.Events) {
    std::string Line = std::to_string(E.Time) + " " + std::to_string(E.Track) + " ";
    if (E.Status == 0xFF) {
      Line += "ff " + std::to_string(E.Data1) + " 0 " + HexOf(F.Data(E), 0);
    } else if (E.Status == 0xF0) {
      const std::vector<uint8_t> Data = F.Data(E);
      Line += "f0 0 0 " + HexOf(Data, !Data.empty() && Data.back() == 0xF7 ? 1 : 0);
    } else {
      std::snprintf(Hex, sizeof Hex, "%02x", E.Status);
      const bool OneByte = (E.Status & 0xF0) == 0xC0 || (E.Status & 0xF0) == 0xD0;
      Line += std::string(Hex) + " " + std::to_string(E.Data1) + " " + std::to_string(OneByte ? 0 : E.Data2) + " -";
    }
    Lines.push_back(Line);
  }
  return Lines;
}

// A python3 that has mido, or "" when there is none.
std::string PythonWithMido() {
  for (const char* Python : {"python3", "/usr/bin/python3"}) {
    const std::string Command = std::string(Python) + " -c 'import mido' >/dev/null 2>&1";
    if (std::system(Command.c_str()) == 0) return Python;
  }
  return "";
}

TEST(MIDIImportFixtures, LoadWithThePublishedFactsAndMidosEvents) {
  OMBRI_REQUIRE_FIXTURES();
  const auto Facts = ReadMIDIFacts();
  ASSERT_EQ(Facts.size(), 21u);
  const std::string Python = PythonWithMido();
  const bool HaveMido = TestSupport::HaveOracle(!Python.empty(), "python3-mido is not installed");
  std::map<std::string, std::vector<std::string>> Parsed; // path -> our events, for the oracle
  for (const auto& Row : Facts) {
    const std::string& Name = Row.at("file");
    SCOPED_TRACE(Name);
    const std::string Path = TestSupport::FixturesDir() + "/" + Name;
    const std::string Bytes = TestSupport::ReadFileBytes(Path);
    const bool IsRMID = Row.at("container") != "SMF";
    // The parser's view (of the data chunk in an RMID file: it starts at 20).
    TQuvaStream S;
    Fill(S, IsRMID ? Bytes.substr(20) : Bytes);
    TMIDIFile F;
    ASSERT_TRUE(EngineFormatMIDI::ParseMIDIFile(S, F));
    EXPECT_EQ(std::to_string(F.TrackCount), Row.at("tracks_in_header"));
    EXPECT_EQ(std::to_string(F.TicksPerQuarter), Row.at("division_ticks_per_quarter"));
    std::map<std::string, int64_t> Count;
    std::set<int32_t> Channels;
    int64_t FirstTempo = -1;
    for (const auto& E : F.Events) {
      const uint8_t Kind = E.Status & 0xF0;
      if (E.Status == 0xFF) {
        ++Count["meta_events"];
        if (E.Data1 == 0x51) {
          ++Count["tempo_events"];
          if (FirstTempo < 0) FirstTempo = (E.Data2 << 16) | (E.Data3 << 8) | E.Data4;
        }
      } else if (E.Status == 0xF0) {
        ++Count["sysex"];
      } else if (Kind >= 0x80 && Kind < 0xF0) {
        Channels.insert(E.Status & 0x0F);
        static const std::map<uint8_t, const char*> Names = {{0xC0, "program_change"}, {0xB0, "control_change"},
                                                            {0xE0, "pitchwheel"},      {0xD0, "channel_pressure"}};
        if (Kind == 0x90 && E.Data2 != 0)
          ++Count["note_on"];
        else if (Kind == 0x80 || Kind == 0x90)
          ++Count["note_off_or_zero_velocity"];
        else if (Names.count(Kind))
          ++Count[Names.at(Kind)];
      }
    }
    if (Row.at("note_on") == "-") {
      EXPECT_TRUE(F.Events.empty());
    } else {
      for (const char* Column : {"note_on", "note_off_or_zero_velocity", "program_change", "control_change",
                                 "pitchwheel", "channel_pressure", "sysex", "tempo_events"})
        EXPECT_EQ(std::to_string(Count[Column]), Row.at(Column)) << Column;
      // The facts count the end of every track as a meta event; the import does not keep those.
      EXPECT_EQ(std::to_string(Count["meta_events"] + F.TrackCount), Row.at("meta_events"));
      EXPECT_EQ(FirstTempo < 0 ? "-" : std::to_string(FirstTempo), Row.at("first_tempo_us_per_quarter"));
      std::string Used;
      for (int32_t C : Channels) Used += (Used.empty() ? "" : ",") + std::to_string(C);
      EXPECT_EQ(Used.empty() ? "-" : Used, Row.at("channels_used"));
    }

    // The song through the load dispatcher.
    TEngineTrack Song;
    TQuvaStream Whole;
    Fill(Whole, Bytes);
    ASSERT_TRUE(LoadFromStream(Song, Whole));
    EXPECT_EQ(Song.TrackType, ettOXV);
    // The browsers name it too (files of 30 bytes or less they never name).
    uint8_t Kind = 0;
    std::string Text, Title;
    Whole.Seek(0);
    FormatChecker::GetModuleInfo(Whole, Kind, Text, Title);
    EXPECT_EQ(Kind != 0, Bytes.size() > 30);
    if (FirstTempo > 0 && !F.Events.empty() && F.Events.front().Time == 0) {
      // Within the 16.16 rounding of beats per minute.
      EXPECT_NEAR(Song.InitialTempo + Song.InitialTempoFraction / 65536.0, 60000000.0 / double(FirstTempo), 0.001);
    }

    if (HaveMido && !IsRMID) Parsed[Path] = DescribeEvents(F);
  }

  // One run of the oracle over every file.
  if (!HaveMido) return;
  std::string Command = Python + " '" + TestSupport::TestDataDir() + "/midi/mido_events.py'";
  for (const auto& [Path, Events] : Parsed) Command += " '" + Path + "'";
  FILE* Pipe = popen(Command.c_str(), "r");
  ASSERT_NE(Pipe, nullptr);
  std::string Output;
  char Buffer[65536];
  for (size_t Got; (Got = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0;) Output.append(Buffer, Got);
  ASSERT_EQ(pclose(Pipe), 0);
  std::map<std::string, std::vector<std::string>> Expected;
  std::vector<std::string>* Current = nullptr;
  std::istringstream Lines(Output);
  for (std::string L; std::getline(Lines, L);) {
    if (L.rfind("file ", 0) == 0)
      Current = &Expected[L.substr(5)];
    else if (Current)
      Current->push_back(L);
  }
  ASSERT_EQ(Expected.size(), Parsed.size());
  for (const auto& [Path, Ours] : Parsed) {
    SCOPED_TRACE(Path);
    const std::vector<std::string>& Theirs = Expected[Path];
    if (!Theirs.empty() && Theirs[0].rfind("unreadable", 0) == 0) {
      EXPECT_TRUE(Ours.empty()) << Theirs[0];
      continue;
    }
    ASSERT_EQ(Ours.size(), Theirs.size());
    for (size_t I = 0; I < Ours.size(); ++I) ASSERT_EQ(Ours[I], Theirs[I]) << "event " << I;
  }
}

// The file browsers' recogniser names a MIDI or RMID file exactly when the
// load dispatcher loads it (the fixtures: above), but for padded RMID chunks,
// which only the reader steps over, and a division of 0.
TEST(MIDIImportFixtures, TheRecogniserAgreesWithTheReaders) {
  const auto Answers = [](const std::string& Bytes) {
    TQuvaStream S;
    Fill(S, Bytes);
    uint8_t Kind = 0;
    std::string Text, Title;
    FormatChecker::GetModuleInfo(S, Kind, Text, Title);
    TEngineTrack Song;
    S.Seek(0);
    return std::pair<bool, bool>(Kind != 0, LoadFromStream(Song, S));
  };
  using SoundBankBuilder::Chunk;
  const std::string Midi = File({TTrack().On(0, 0, 60).Off(96, 0, 60).On(0, 0, 62).Off(96, 0, 62)});
  struct TCase {
    const char* What;
    std::string File;
    bool Named, Loaded;
  } const Cases[] = {
      {"RMID with an unpadded odd chunk", SoundBankBuilder::RMID({Chunk("abcd", "12345", false), Chunk("data", Midi)}),
       true, true},
      {"RMID with a padded odd chunk", SoundBankBuilder::RMID({Chunk("abcd", "12345", true), Chunk("data", Midi)}),
       false, true},
      {"RMID without MIDI data", SoundBankBuilder::RMID({Chunk("data", "MTrk")}), false, false},
      // The recogniser takes every MThd header; the reader takes it too and
      // then refuses the division, which leaves the song cleared.
      {"division 0", Header(0, 1, 0) + TTrack().On(0, 0, 60).Off(96, 0, 60).On(0, 0, 62).Chunk(), true, false},
  };
  for (const TCase& C : Cases) {
    const auto [Named, Loaded] = Answers(C.File);
    EXPECT_EQ(Named, C.Named) << C.What;
    EXPECT_EQ(Loaded, C.Loaded) << C.What;
  }
}

// Imported songs with a General MIDI bank: every program used has an
// instrument with samples, and the song survives the own format unchanged.
TEST(MIDIImportFixtures, GeneralMIDIBankInstrumentsAndTheOwnFormat) {
  OMBRI_REQUIRE_FIXTURES();
  EngineSoundBank::LoadDefaultGMBank(TestSupport::FixturesDir() + "/banks/TimGM6mb.sf2");
  const TEngineInstrumentBank* Bank = EngineSoundBank::DefaultGMBank();
  ASSERT_NE(Bank, nullptr);
  ASSERT_FALSE(Bank->Presets.empty());
  for (const char* Name : {"midi/openttd-openmsx/train_filled_with_cash.mid", "midi/kobodeluxe-data/trance1.mid"}) {
    SCOPED_TRACE(Name);
    const std::string Bytes = TestSupport::ReadFileBytes(TestSupport::FixturesDir() + "/" + Name);
    TEngineTrack Song;
    Song.MIDIImportFullConvert = true;
    TQuvaStream S;
    Fill(S, Bytes);
    ASSERT_TRUE(LoadFromStream(Song, S));

    // The programs sounding at note starts, as the file says.
    TQuvaStream P;
    Fill(P, Bytes);
    TMIDIFile F;
    ASSERT_TRUE(EngineFormatMIDI::ParseMIDIFile(P, F));
    std::array<int32_t, 16> Program{};
    std::set<int32_t> Melodic, DrumKeys;
    for (const auto& E : F.Events) {
      if ((E.Status & 0xF0) == 0xC0) Program[E.Status & 15] = E.Data1;
      if ((E.Status & 0xF0) == 0x90 && E.Data2 != 0) {
        if ((E.Status & 15) == 9)
          DrumKeys.insert(E.Data1);
        else
          Melodic.insert(Program[E.Status & 15]);
      }
    }
    ASSERT_FALSE(Melodic.empty());
    for (int32_t Slot = 1; Slot <= 255; ++Slot) {
      const TEngineInstrument* I = Song.Instruments[size_t(Slot)].get();
      if (!I) continue;
      if (I->MIDIChannel == 10) {
        DrumKeys.erase(I->MIDIDrumKey);
        if (Bank->FindPreset(true, 0x4000, 256, I->MIDIDrumKey) >= 0) {
          EXPECT_GT(I->CountSamples(Song), 0) << "drum key " << int(I->MIDIDrumKey);
        }
      } else {
        Melodic.erase(I->MIDIProgram);
        EXPECT_GT(I->CountSamples(Song), 0) << I->Name;
      }
    }
    EXPECT_TRUE(Melodic.empty()) << "programs without an instrument: " << Melodic.size();
    EXPECT_TRUE(DrumKeys.empty()) << "drum keys without an instrument: " << DrumKeys.size();

    TQuvaStream Saved;
    ASSERT_TRUE(SaveOXVF(Song, Saved));
    TEngineTrack Back;
    Saved.Seek(0);
    ASSERT_TRUE(LoadFromStream(Back, Saved));
    EXPECT_TRUE(SongEquality::SameSong(Song, Back));
  }
  EngineSoundBank::FreeDefaultGMBank();
}

} // namespace

}  // namespace MIDIImportTest
