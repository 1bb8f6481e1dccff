// Tests of the own instrument file: a one-instrument song of the own chunked format under the magic "OXVI", loaded into a song with its samples.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "song/EngineTrack.h"
#include "song/formats/EngineFormatOXVF.h"

namespace InstrumentOXVITest {

namespace {

// Builds a one-instrument song in memory, saves it with the song writer, swaps the magic, and
// loads the resulting bytes into an instrument of another song. The sample builder serves both
// sides: it fills the song that is saved and later a reference song, whose samples the loaded ones
// are compared with. Sample bytes depend on the slot number, so the reference has to use the same
// slots as the saved song, not the slots the samples land in after loading. The failure cases
// start from the same good bytes and alter or shorten them.
TEngineSample& PutSample(TEngineTrack& Song, int32_t Slot, uint8_t Channels, uint8_t Bits, uint32_t Length,
                         const std::string& Name) {
  Song.Samples[size_t(Slot)] = std::make_unique<TEngineSample>(uint32_t(Slot));
  TEngineSample& S = *Song.Samples[size_t(Slot)];
  S.Channels = Channels;
  S.Bits = Bits;
  // Length counts frames, so the byte size also scales with channels and sample width: 40 frames
  // of 16-bit stereo give 40 * 2 * 2 = 160 bytes.
  const uint32_t Size = Length * Channels * (Bits / 8);
  EXPECT_TRUE(S.SetDataSize(Size));
  for (uint32_t i = 0; i < Size; ++i) S.Data[i] = uint8_t(i * 13 + Slot);
  S.Length = Length;
  S.Name = Name;
  S.Loop = true;
  S.LoopStart = 1;
  S.LoopEnd = Length;
  S.C5Speed = 16726;
  // Works from C5Speed, so it has to follow that assignment; Prepare comes last, once data, length
  // and loop are all set.
  S.SpeedToRelativeNote();
  S.Prepare(true);
  return S;
}

// The bytes of an instrument file: a song holding instrument 1, which plays
// sample 1 below middle C and sample 2 from there on.
std::string InstrumentFile() {
  TEngineTrack Song;
  Song.InstrumentMode = true;
  Song.Instruments[1] = std::make_unique<TEngineInstrument>(1);
  TEngineInstrument& I = *Song.Instruments[1];
  I.Name = "strings";
  I.FileName = "strings.oxi";
  I.FadeOut = 512;
  I.GlobalVolume = 90;
  I.NewNoteAction = TEngineInstrument::ennaNoteFade;
  I.FilterType = TEngineInstrument::eftBiquadLowpass;
  I.VolumeEnvelope.Enabled = true;
  I.VolumeEnvelope.Count = 3;
  I.VolumeEnvelope.Ticks[2] = 200;
  I.VolumeEnvelope.Values[2] = 0;
  I.VolumeEnvelope.Kinds[1] = TEngineEnvelope::eikCosine;
  // The map arrays count from 0 while keys count from 1. Index 58 is key 59, the last on sample 1;
  // index 59 is key 60, the first on sample 2. Each key plays its own note.
  for (int32_t k = 0; k < TEngineInstrument::PlayableKeys; ++k) {
    I.NoteMap.Notes[k] = uint8_t(k + 1);
    I.NoteMap.Samples[k] = k < 59 ? 1 : 2;
  }
  PutSample(Song, 1, 1, 8, 100, "low");
  PutSample(Song, 2, 2, 16, 40, "high");
  TQuvaStream Stream;
  EXPECT_TRUE(SaveOXVF(Song, Stream));
  std::string Bytes = Stream.GetAsString();
  // Only the first four bytes change; everything after them stays as the song writer left it.
  std::memcpy(Bytes.data(), "OXVI", 4);
  return Bytes;
}

void ExpectSameData(const TEngineSample& A, const TEngineSample& B) {
  EXPECT_EQ(A.Name, B.Name);
  EXPECT_EQ(A.Length, B.Length);
  EXPECT_EQ(A.Channels, B.Channels);
  EXPECT_EQ(A.Bits, B.Bits);
  EXPECT_EQ(A.Loop, B.Loop);
  EXPECT_EQ(A.LoopStart, B.LoopStart);
  EXPECT_EQ(A.C5Speed, B.C5Speed);
  // Stops the helper on a size mismatch, since the memcmp below reads A.DataSize bytes from both
  // buffers.
  ASSERT_EQ(A.DataSize, B.DataSize);
  EXPECT_EQ(0, std::memcmp(A.Data.get(), B.Data.get(), A.DataSize));
}

} // namespace

TEST(InstrumentOXVI, LoadsTheInstrumentWithItsSamplesFromStartSlot) {
  TEngineTrack Song;
  Song.Name = "target";
  // Slot 4 holds a sample of its own; the file's samples go to the free slots after it.
  PutSample(Song, 4, 1, 8, 10, "taken");
  Song.Instruments[2] = std::make_unique<TEngineInstrument>(2);
  TEngineInstrument& Target = *Song.Instruments[2];

  TQuvaStream File;
  File.SetAsString(InstrumentFile());
  // The search starts at slot 4, which is taken, so file samples 1 and 2 land in slots 5 and 6.
  ASSERT_TRUE(Target.LoadFromStream(Song, File, 4));

  EXPECT_EQ("strings", Target.Name);
  EXPECT_EQ("strings.oxi", Target.FileName);
  EXPECT_EQ(512, Target.FadeOut);
  EXPECT_EQ(90, Target.GlobalVolume);
  EXPECT_EQ(TEngineInstrument::ennaNoteFade, Target.NewNoteAction);
  EXPECT_EQ(TEngineInstrument::eftBiquadLowpass, Target.FilterType);
  EXPECT_TRUE(Target.VolumeEnvelope.Enabled);
  EXPECT_EQ(3, Target.VolumeEnvelope.Count);
  EXPECT_EQ(200, Target.VolumeEnvelope.Ticks[2]);
  EXPECT_EQ(TEngineEnvelope::eikCosine, Target.VolumeEnvelope.Kinds[1]);
  // The instrument keeps its own slot number, although it was number 1 in the file.
  EXPECT_EQ(2u, Target.Index);
  for (int32_t Key = 1; Key <= TEngineInstrument::PlayableKeys; ++Key) {
    EXPECT_EQ(Key, Target.NoteMap.GetNote(Key));
    // The note map must follow the samples to their new slots: key 59 moves from sample 1 to 5,
    // key 60 from 2 to 6.
    EXPECT_EQ(Key < 60 ? 5 : 6, Target.NoteMap.GetSample(Key)) << Key;
  }

  // The samples arrive whole; the song's own sample and name stay.
  TEngineTrack Reference;
  // Slots 1 and 2 repeat the fill pattern of the file's samples; building these in slots 5 and 6
  // would give different bytes.
  const TEngineSample& Low = PutSample(Reference, 1, 1, 8, 100, "low");
  const TEngineSample& High = PutSample(Reference, 2, 2, 16, 40, "high");
  ASSERT_NE(nullptr, Song.GetSample(5));
  ASSERT_NE(nullptr, Song.GetSample(6));
  ExpectSameData(Low, *Song.GetSample(5));
  ExpectSameData(High, *Song.GetSample(6));
  EXPECT_EQ("taken", Song.GetSample(4)->Name);
  // Two samples came in, so the slot after them stays empty.
  EXPECT_EQ(nullptr, Song.GetSample(7));
  EXPECT_EQ("target", Song.Name);
}

TEST(InstrumentOXVI, OtherFilesAreNotOwnInstruments) {
  const std::string Good = InstrumentFile();
  struct TCase {
    const char* What;
    std::string Bytes;
  };
  // Differs from the good file in the last letter of the magic alone, so the refusal can only come
  // from that.
  std::string SongMagic = Good;
  std::memcpy(SongMagic.data(), "OXVF", 4);
  // Cut before "DONE": the song in it does not load.
  const std::string Cut = Good.substr(0, Good.size() - 8);
  const TCase Cases[] = {{"a song of the own format", SongMagic}, {"cut short", Cut}, {"magic only", "OXVI"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TEngineTrack Song;
    Song.Instruments[1] = std::make_unique<TEngineInstrument>(1);
    TEngineInstrument& Target = *Song.Instruments[1];
    Target.Name = "before";
    TQuvaStream File;
    File.SetAsString(C.Bytes);
    EXPECT_FALSE(Target.LoadFromStream(Song, File, 1));
    // A refused load does not keep the old instrument: the name set above is gone afterwards, and
    // no sample remains in the song.
    EXPECT_EQ("", Target.Name);
    for (int32_t s = 1; s < TEngineTrack::SlotCount; ++s) EXPECT_EQ(nullptr, Song.GetSample(s)) << s;
  }
}

}  // namespace InstrumentOXVITest
