// Tests of the own chunked module format: golden bytes of the container and the cell coding, hand-built files for the reader's rules and damaged input, and the drum part chunks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AllocationCounter.h"
#include "foundation/QuvaStream.h"
#include "playback/EngineChannel.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatOXVF.h"
#include "song/formats/EngineFormatOXVFChunks.h"
#include "song/formats/EngineLoad.h"
#include "song/formats/FormatChecker.h"

namespace FormatOXVFTest {

namespace {

using EngineFormatOXVF::TChunkReader;
using EngineFormatOXVF::TChunkWriter;

// ---------------------------------------------------------------------------
// Building and taking apart files

struct TBody {
  // Bytes of the body under construction. A std::string holds zero bytes as well as others, so its
  // size, not a terminator, tells where the body ends.
  std::string B;
  // Keeps the low 8 bits of V, which lets Word and DWord pass their value on unmasked. Returning
  // the body itself makes the field-by-field chains below possible.
  TBody& Byte(uint32_t V) {
    B.push_back(char(uint8_t(V)));
    return *this;
  }
  // Low byte first: Word(0x0200) appends 00 02, and DWord(4), built from two words, appends 04 00
  // 00 00.
  TBody& Word(uint32_t V) { return Byte(V).Byte(V >> 8); }
  TBody& DWord(uint32_t V) { return Word(V).Word(V >> 16); }
  // One length byte, then the text without a terminator: "Min" becomes 03 4D 69 6E. The length
  // byte has room for 255 at most, so longer text doesn't fit this form.
  TBody& Str(const std::string& S) {
    Byte(uint32_t(S.size()));
    B += S;
    return *this;
  }
  // Appends bytes without a length, for cell data and for bodies whose claimed length is meant to
  // differ from what follows.
  TBody& Raw(const std::string& S) {
    B += S;
    return *this;
  }
};

// Reads exactly four characters from Id, so an id must have that many. The length that follows
// counts the body alone, not the 8 bytes of id and length.
std::string Chunk(const char* Id, const std::string& Body) {
  return std::string(Id, 4) + TBody().DWord(uint32_t(Body.size())).B + Body;
}
std::string Chunk(const char* Id, const TBody& Body) { return Chunk(Id, Body.B); }

// Header and chunks; the size field is the file's size unless given.
std::string File(const std::string& Chunks, int64_t SizeField = -1) {
  // The 8 added bytes are the magic and the size field itself. A negative SizeField means "work it
  // out"; 0 and above are written as given, so tests can state a wrong size.
  const auto Size = uint32_t(SizeField >= 0 ? SizeField : int64_t(Chunks.size() + 8));
  return "OXVF" + TBody().DWord(Size).B + Chunks;
}

// An "INFO" body with the given channel and drum channel counts.
TBody Info(uint32_t Channels, uint32_t DrumChannels = 0, uint32_t Flags = 0, uint32_t Tempo = 125) {
  // The body is 18 bytes. The flags word sits at offsets 2 and 3, so flag bit 15 is the top bit of
  // byte 3. The speed is fixed at 6, and the two channel counts come last.
  return TBody().Word(0).Word(Flags).Byte(6).Byte(Tempo).Word(128).Word(256).Word(48).Word(0).Word(Channels).Word(
      DrumChannels);
}

// A closing chunk with an empty body, 8 bytes in all. Files meant to load end with it, since the
// reader fails when the chunks run out before it.
const std::string Done = Chunk("DONE", "");

// A failed save is reported but doesn't stop the test, so later checks then run on whatever bytes
// were written. The copy covers the stream from its first byte, wherever its position stands.
std::string Save(TEngineTrack& Song) {
  TQuvaStream Stream;
  EXPECT_TRUE(SaveOXVF(Song, Stream));
  return std::string(reinterpret_cast<const char*>(Stream.GetData()), size_t(Stream.GetSize()));
}

// The stream is handed over as writing left it, without a seek back to the start, so LoadOXVF has
// to find the beginning itself.
bool Load(TEngineTrack& Song, const std::string& Bytes) {
  TQuvaStream Stream;
  Stream.Write(Bytes.data(), int32_t(Bytes.size()));
  return LoadOXVF(Song, Stream);
}

using TChunks = std::vector<std::pair<std::string, std::string>>;

// Takes a file apart independently of the reader under test. It steps over the 8 header bytes
// unchecked and goes on while a whole chunk header fits. Order and repeated ids are kept, which
// the tests on several "CHAN" or "PATT" chunks need.
TChunks ChunksOf(const std::string& Bytes) {
  TChunks Result;
  for (size_t P = 8; P + 8 <= Bytes.size();) {
    uint32_t Length = 0;
    // The length stands at any byte offset, so it is copied out rather than read through a pointer
    // cast. This takes the host to be little-endian, like the file.
    std::memcpy(&Length, Bytes.data() + P + 4, 4);
    // substr stops at the end of the bytes, so a length that claims too much yields a shorter body
    // here instead of an exception.
    Result.emplace_back(Bytes.substr(P, 4), Bytes.substr(P + 8, Length));
    P += 8 + Length;
  }
  return Result;
}

std::vector<std::string> IdsOf(const std::string& Bytes) {
  std::vector<std::string> Ids;
  for (const auto& C : ChunksOf(Bytes)) Ids.push_back(C.first);
  return Ids;
}

// The bodies of every chunk with this id.
std::vector<std::string> Bodies(const std::string& Bytes, const std::string& Id) {
  std::vector<std::string> Result;
  for (const auto& C : ChunksOf(Bytes))
    if (C.first == Id) Result.push_back(C.second);
  return Result;
}

// Rebuilds the file from its remaining chunks, so the size field matches the shorter content and
// the missing chunk is the only difference the reader meets.
std::string Without(const std::string& Bytes, const std::string& Id) {
  std::string Chunks;
  for (const auto& C : ChunksOf(Bytes))
    if (C.first != Id) Chunks += Chunk(C.first.c_str(), C.second);
  return File(Chunks);
}

// Byte strings are compared as text so that a failed check prints readable bytes. The bytes are
// taken as unsigned: a signed char of 0xC1 would be widened to a negative int and print as
// FFFFFFC1.
std::string Hex(const std::string& S) {
  std::string Out;
  // Two digits, a space and the terminator fill the four characters exactly.
  char Buffer[4];
  for (unsigned char C : S) {
    std::snprintf(Buffer, sizeof Buffer, "%02X ", C);
    Out += Buffer;
  }
  return Out;
}

// Asks the plugin graph for its own bytes. The golden test uses them as the bodies of "MODU" and
// "MPDC", so it pins where the graph goes in the file but not how the graph is coded.
std::string GraphBytes(TEngineTrack& Song, bool Delays) {
  TQuvaStream Stream;
  if (Delays)
    Song.ModularManager->SaveDelaysToStream(Stream);
  else
    Song.ModularManager->SaveToStream(Stream);
  return std::string(reinterpret_cast<const char*>(Stream.GetData()), size_t(Stream.GetSize()));
}

// A song of the own type with Channels channels, pattern 0 in the order and
// of Rows rows, packing off.
void MakeSong(TEngineTrack& Song, int32_t Channels, int32_t Rows = 64) {
  // Tests set notes after this call, because the cells exist only once Resize has given the
  // pattern its rows and channels.
  Song.TrackType = ettOXV;
  Song.SetChannelCount(Channels);
  Song.PatternCompression = 0;
  Song.Order->Put(0, 0);
  Song.Patterns[0]->Resize(Rows, Channels);
}

// The other fields keep their defaults, which count as empty in the cell coding: a cell made here
// is written with the note bit 0x01 alone.
TEnginePatternNote NoteCell(uint8_t Note) {
  TEnginePatternNote Cell;
  Cell.Note = Note;
  return Cell;
}

// ---------------------------------------------------------------------------
// Container and song chunks

TEST(FormatOXVF, GoldenBytesOfAMinimalSong) {
  // Spells out the whole file by hand, so a change to chunk order, field width or default value
  // shows up even if writer and reader change together and a round trip would still pass.
  TEngineTrack Song;
  MakeSong(Song, 2);
  Song.Name = "Min";
  Song.Patterns[0]->SetNote(0, 0, NoteCell(49));
  const std::string Saved = Save(Song);

  // Two untouched channels give one "CHAN" each: the index, an empty name, a zero flag byte, then
  // the words 128 and 64.
  const std::string Chan0 = TBody().Byte(0).Str("").Byte(0).Word(128).Word(64).B;
  const std::string Chan1 = TBody().Byte(1).Str("").Byte(0).Word(128).Word(64).B;
  // In "PATT", 01 31 sets note 49 in the first cell. C1 is 0x80 (a run count follows), 0x40 (back
  // to empty) and 0x01 (the note), and 127 more cells complete 64 rows of 2 channels. "PAEX" needs
  // one run of 128 unchanged high bytes.
  const std::string Expected = File(
      Chunk("NAME", TBody().Str("Min")) +
      // flags: only "automation separates volume" (bit 9); speed 6, tempo 125.
      Chunk("INFO", TBody().Word(0).Word(0x0200).Byte(6).Byte(125).Word(128).Word(256).Word(48).Word(0).Word(2).Word(0)) +
      Chunk("BPMI", TBody().Byte(0)) +
      Chunk("BPMD", TBody().Word(125).Word(0).Word(1).Word(0).Word(255).Word(0)) +
      Chunk("PAIN", TBody().Byte(1).Byte(4).Byte(16)) + Chunk("CHAN", Chan0) + Chunk("CHAN", Chan1) +
      Chunk("PORD", TBody().Word(1).Byte(0).Byte(255)) +
      // 128 cells: the note, then back to empty for a run of the other 127.
      Chunk("PATT", TBody().Byte(0).Str("").Word(64).DWord(4).Byte(0x01).Byte(49).Byte(0xC1).Byte(127)) +
      Chunk("PAEX", TBody().Byte(0).DWord(2).Byte(0x80).Byte(128)) + Chunk("MODU", GraphBytes(Song, false)) +
      Chunk("MPDC", GraphBytes(Song, true)) + Done);
  EXPECT_EQ(Hex(Saved), Hex(Expected));

  TEngineTrack Back;
  ASSERT_TRUE(Load(Back, Saved));
  EXPECT_EQ(Back.TrackType, ettOXV);
  EXPECT_EQ(Back.MinPeriod, 8);
  EXPECT_EQ(Back.MaxPeriod, 61440);
  EXPECT_EQ(Back.Name, "Min");
  EXPECT_EQ(Back.ChannelCount, 2);
  EXPECT_EQ(Back.OrderCount, 1);
  EXPECT_EQ(Back.Patterns[0]->Rows, 64);
  EXPECT_EQ(Back.Patterns[0]->GetNote(0, 0).Note, 49);
  // Row 1 is the first cell of the run after the note. It would still hold 49 if the reader missed
  // the "back to empty" bit.
  EXPECT_TRUE(Back.Patterns[0]->GetNote(1, 0).IsEmpty());
}

TEST(FormatOXVF, SongLevelChunksRoundTrip) {
  TEngineTrack Song;
  MakeSong(Song, 3);
  Song.Name = "Song";
  Song.Author = "Author";
  Song.Copyright = "(c) Someone";
  // Longer than a string with a one-byte length can be. "MESS" has a four-byte length, so all 1000
  // characters must come back.
  Song.Message = std::string(1000, 'm');
  Song.Stereo = true;
  Song.LinearSlides = true;
  Song.InstrumentMode = true;
  Song.ExtendedFilterRange = true;
  Song.FastVolumeSlides = true;
  Song.ResetFilterOnNote = true;
  // The golden file shows this flag set in a fresh song, so switching it off is what proves that
  // the stored bit is read and not just left at its default.
  Song.AutomationSeparateVolume = false;
  Song.EmbeddedMIDIConfiguration = true;
  Song.MIDIConfiguration.SetDefault();
  Song.MIDIConfiguration.SetMacro(30, "F0F001");
  Song.InitialSpeed = 4;
  // Doesn't fit the tempo byte of "INFO", which ends at 255. The value has to survive through
  // another chunk, "BPMD".
  Song.InitialTempo = 300;
  Song.InitialTempoFraction = 1234;
  Song.MinBPM = 20;
  Song.MaxBPM = 600;
  Song.RowsPerBeat = 4;
  Song.EffectNotation = 2;
  Song.HighlightBeat = 3;
  Song.HighlightMeasure = 12;
  Song.RestartPosition = 0;
  Song.ChannelSettings[1] = {};
  Song.ChannelSettings[1].Name = "Bass";
  // One more than a byte can hold, so it comes back right only if the panning is stored as a word.
  Song.ChannelSettings[1].Panning = 256;
  Song.ChannelSettings[1].Volume = 33;
  Song.ChannelSettings[1].Mute = true;
  Song.ChannelSettings[1].Surround = true;
  Song.ChannelSettings[2].Disabled = true;
  Song.ChannelSettings[2].MixPlugin = 7;
  Song.ITHistory.SetAsString("history");
  Song.EQFXData.SetAsString("eq-data");
  Song.PluginBlobs[0].SetAsString("first");
  // The first and the last blob are filled with a gap between them. Slot 50 is checked to be empty
  // afterwards, so storing the blobs without their slot numbers would be noticed.
  Song.PluginBlobs[99].SetAsString("last");
  Song.Patterns[0]->SetNote(5, 1, NoteCell(60));
  const std::string Saved = Save(Song);

  TEngineTrack Back;
  ASSERT_TRUE(Load(Back, Saved));
  EXPECT_EQ(Back.Name, Song.Name);
  EXPECT_EQ(Back.Author, Song.Author);
  EXPECT_EQ(Back.Copyright, Song.Copyright);
  EXPECT_EQ(Back.Message, Song.Message);
  // Seven flags in one check: a failure says that at least one was lost, not which.
  EXPECT_TRUE(Back.Stereo && Back.LinearSlides && Back.InstrumentMode && Back.ExtendedFilterRange &&
              Back.FastVolumeSlides && Back.ResetFilterOnNote && Back.EmbeddedMIDIConfiguration);
  // Four flags that should be off. They catch a reader that takes a neighbouring bit for the right
  // one, which the check above would miss.
  EXPECT_FALSE(Back.AutomationSeparateVolume || Back.OldEffects || Back.CompatibleGxx || Back.OriginalITFilter);
  EXPECT_TRUE(Back.MIDIConfiguration == Song.MIDIConfiguration);
  EXPECT_EQ(Back.InitialSpeed, 4);
  EXPECT_EQ(Back.InitialTempo, 300);
  EXPECT_EQ(Back.InitialTempoFraction, 1234);
  EXPECT_EQ(Back.MinBPM, 20);
  EXPECT_EQ(Back.MaxBPM, 600);
  EXPECT_EQ(Back.RowsPerBeat, 4);
  EXPECT_EQ(Back.EffectNotation, 2);
  EXPECT_EQ(Back.HighlightBeat, 3);
  EXPECT_EQ(Back.HighlightMeasure, 12);
  // Stops here on a wrong count, since the loop below compares three channels.
  ASSERT_EQ(Back.ChannelCount, 3);
  for (int32_t c = 0; c < 3; ++c) {
    const TEngineChannelSettings& A = Song.ChannelSettings[size_t(c)];
    const TEngineChannelSettings& B = Back.ChannelSettings[size_t(c)];
    EXPECT_EQ(B.Name, A.Name) << c;
    EXPECT_EQ(B.Panning, A.Panning) << c;
    EXPECT_EQ(B.Volume, A.Volume) << c;
    EXPECT_EQ(B.Mute, A.Mute) << c;
    EXPECT_EQ(B.Surround, A.Surround) << c;
    EXPECT_EQ(B.Disabled, A.Disabled) << c;
    EXPECT_EQ(B.MixPlugin, A.MixPlugin) << c;
  }
  EXPECT_EQ(Back.ITHistory.GetAsString(), "history");
  EXPECT_EQ(Back.EQFXData.GetAsString(), "eq-data");
  EXPECT_EQ(Back.PluginBlobs[0].GetAsString(), "first");
  EXPECT_EQ(Back.PluginBlobs[50].GetSize(), 0);
  EXPECT_EQ(Back.PluginBlobs[99].GetAsString(), "last");
  EXPECT_EQ(Back.Patterns[0]->GetNote(5, 1).Note, 60);
}

TEST(FormatOXVF, ContainerFailuresAndSkips) {
  // The local string hides the function of the same name already within its own initialiser, hence
  // the qualified call.
  const std::string Info = Chunk("INFO", FormatOXVFTest::Info(1));
  // "INFO" takes 26 bytes (8 of chunk header, 18 of body) and "DONE" another 8. With a size field
  // of 33 the walk has 7 bytes left for DONE's header and fails. With 34 the header fits and the
  // file loads, although the true file size is 42.
  const std::string Good = File(Info + Done);
  struct TCase {
    const char* What;
    std::string Bytes;
    bool Loads;
  } Cases[] = {
      {"the plain file", Good, true},
      {"fewer than 8 header bytes", std::string("OXVF\x10\x00\x00", 7), false},
      {"another magic", "OXVX" + Good.substr(4), false},
      {"ends right after INFO", File(Info), false},
      {"a cut chunk header", File(Info) + "DONE\x00", false},
      {"an unknown chunk before DONE", File(Info + Chunk("ZZZZ", "whatever") + Done), true},
      {"an unknown chunk first", File(Chunk("abcd", "x") + Info + Done), true},
      // The size field is compared with the chunk bytes walked (headers
      // included, the file header not): another chunk header must fit.
      {"a size field that stops before DONE", File(Info + Done, int64_t(Info.size()) + 7), false},
      {"a size field that just holds DONE's header", File(Info + Done, int64_t(Info.size()) + 8), true},
      {"a chunk claiming more than the file", File(Info + Chunk("ZZZZ", "").substr(0, 4) + "\xff\xff\xff\x7f" + Done),
       false},
      {"DONE without anything else", File(Done), true},
  };
  for (const TCase& Case : Cases) {
    TEngineTrack Song;
    // Works on a stream of its own instead of calling Load, because the stream's size is checked
    // after the reader has finished with it.
    TQuvaStream Stream;
    Stream.Write(Case.Bytes.data(), int32_t(Case.Bytes.size()));
    EXPECT_EQ(LoadOXVF(Song, Stream), Case.Loads) << Case.What;
    // Guards against a reader that seeks or reads beyond the end and thereby enlarges the stream.
    // One case claims a chunk of 0x7FFFFFFF bytes, which would then turn into a huge allocation.
    EXPECT_EQ(Stream.GetSize(), int32_t(Case.Bytes.size())) << Case.What << ": the reader grew the stream";
  }
}

TEST(FormatOXVF, SongChunkEdgeCases) {
  // A 300-byte name is stored as its first 255 bytes.
  {
    TEngineTrack Song;
    MakeSong(Song, 1);
    // The one-byte length can't express 300, so the writer has to cut the text and the length
    // together. Storing 300 mod 256 = 44 as the length would leave the reader in the wrong place
    // for what follows.
    Song.Name = std::string(300, 'n');
    TEngineTrack Back;
    ASSERT_TRUE(Load(Back, Save(Song)));
    EXPECT_EQ(Back.Name, std::string(255, 'n'));
  }
  // Channel count 300 gives 256; a "CHAN" beyond the count is ignored; no
  // "PAIN" gives notation 1; no "BPMD" keeps the tempo byte and bounds 1..255.
  {
    TEngineTrack Song;
    const std::string Bytes =
        File(Chunk("INFO", Info(300, 0, 0, 140)) + Chunk("CHAN", TBody().Byte(255).Str("x").Byte(1).Word(1).Word(2)) +
             Chunk("CHAN", TBody().Byte(3).Str("Lead").Byte(7).Word(64).Word(32)) + Done);
    ASSERT_TRUE(Load(Song, Bytes));
    EXPECT_EQ(Song.ChannelCount, 256);
    EXPECT_EQ(Song.ChannelSettings[3].Name, "Lead");
    // The flag byte 7 sets three bits, one for each of these settings. The chunk for channel 255
    // has the value 1, so the two don't look alike.
    EXPECT_TRUE(Song.ChannelSettings[3].Surround && Song.ChannelSettings[3].Mute && Song.ChannelSettings[3].Disabled);
    EXPECT_EQ(Song.ChannelSettings[255].Name, "x"); // index 255 is below 256: taken
    EXPECT_EQ(Song.EffectNotation, 1);
    EXPECT_EQ(Song.InitialTempo, 140);
    EXPECT_EQ(Song.MinBPM, 1);
    EXPECT_EQ(Song.MaxBPM, 255);

    TEngineTrack Small;
    // With two channels the valid indexes are 0 and 1, so index 2 is the first one out of range.
    ASSERT_TRUE(Load(Small, File(Chunk("INFO", Info(2)) +
                                 Chunk("CHAN", TBody().Byte(2).Str("Beyond").Byte(0).Word(0).Word(0)) + Done)));
    EXPECT_EQ(Small.ChannelCount, 2);
    // Looks through the whole settings array, not just the two channels in use, so a name written
    // beyond the count would be found.
    for (const auto& Settings : Small.ChannelSettings) EXPECT_EQ(Settings.Name, "");
  }
  // Pattern compression 2 is stored as the packed flag and read back as 1.
  {
    TEngineTrack Song;
    MakeSong(Song, 1);
    Song.PatternCompression = 2;
    Song.Patterns[0]->SetNote(3, 0, NoteCell(30));
    const std::string Saved = Save(Song);
    const std::string InfoBody = Bodies(Saved, "INFO").at(0);
    // Byte 3 is the high half of the flags word, so 0x80 here is flag bit 15. One bit can say only
    // packed or not, which is why the value 2 comes back as 1.
    EXPECT_TRUE(uint8_t(InfoBody[3]) & 0x80);
    TEngineTrack Back;
    ASSERT_TRUE(Load(Back, Saved));
    EXPECT_EQ(Back.PatternCompression, 1);
    EXPECT_TRUE(Back.PatternsPacked);
    EXPECT_EQ(Back.Patterns[0]->GetNote(3, 0).Note, 30);
  }
  // "MPCF" holds 64 slots: those of channels not in the song are 0, and
  // channels from 64 on keep theirs only in memory.
  for (int32_t Channels : {4, 100}) {
    TEngineTrack Song;
    MakeSong(Song, Channels);
    // Numbers start at 1, so a 0 read back means that no slot was stored or used for the channel.
    for (int32_t c = 0; c < Channels; ++c) Song.ChannelSettings[size_t(c)].MixPlugin = c + 1;
    Song.PluginBlobs[3].SetAsString("blob");
    const std::string Saved = Save(Song);
    const std::string Slots = Bodies(Saved, "MPCF").at(0);
    // 64 slots of 4 bytes, whatever the channel count.
    ASSERT_EQ(Slots.size(), 256u);
    for (int32_t c = 0; c < 64; ++c) {
      uint32_t Value = 0;
      std::memcpy(&Value, Slots.data() + 4 * c, 4);
      // With 4 channels the slots are 1, 2, 3, 4 and then sixty zeros; with 100 channels they are
      // 1 to 64.
      EXPECT_EQ(Value, c < Channels ? uint32_t(c + 1) : 0u) << Channels << " " << c;
    }
    TEngineTrack Back;
    ASSERT_TRUE(Load(Back, Saved));
    EXPECT_EQ(Back.ChannelSettings[3].MixPlugin, 4);
    if (Channels == 100) {
      // Channel 63 has the last slot in the chunk. Channel 64, set to 65 before saving, comes back
      // as 0.
      EXPECT_EQ(Back.ChannelSettings[63].MixPlugin, 64);
      EXPECT_EQ(Back.ChannelSettings[64].MixPlugin, 0);
    }
  }
}

TEST(FormatOXVF, ABodyIsAStreamOfItsOwn) {
  // A short "INFO" reads zeros past its end, not the "NAME" after it.
  TEngineTrack Song;
  // The body is 5 bytes: a word, the flags word with the stereo bit, and the speed. The tempo
  // would be the sixth byte. A reader running on the whole file would take the first letter of
  // "NAME" for it.
  ASSERT_TRUE(Load(Song, File(Chunk("INFO", TBody().Word(0).Word(1).Byte(9)) + Chunk("NAME", TBody().Str("after")) +
                              Done)));
  EXPECT_TRUE(Song.Stereo);
  EXPECT_EQ(Song.InitialSpeed, 9);
  EXPECT_EQ(Song.InitialTempo, 0);
  EXPECT_EQ(Song.Name, "after");
  // A value only partly present reads as 0; so does a cut string.
  TQuvaStream Body;
  // The first byte announces a string of 5, but three bytes follow, so the string reads as empty
  // rather than as a shortened text.
  Body.Write("\x05\x01\x02\x03", 4);
  Body.Seek(0);
  TChunkReader Reader(Body);
  EXPECT_EQ(Reader.ReadShortString(), "");
  // Starts again behind the length byte. The bytes 01 02 give 0x0201; the lone 03 can't fill a
  // second word, which reads as 0 and still uses that byte up, so nothing remains.
  Body.Seek(1);
  EXPECT_EQ(Reader.ReadWord(), 0x0201);
  EXPECT_EQ(Reader.ReadWord(), 0);
  EXPECT_EQ(Reader.Remaining(), 0u);
  // A reader on bytes in memory hands out a stream of the body at its own
  // position, and goes on where a decoder of that stream stops.
  const uint8_t Bytes[] = {1, 2, 3, 4, 5, 6};
  // The array has six bytes but the reader is told of five. The last one must stay out of reach,
  // as the size of 5 below confirms.
  TChunkReader InPlace(Bytes, 5);
  EXPECT_EQ(InPlace.ReadByte(), 1);
  TQuvaStream& Copy = InPlace.Stream();
  EXPECT_EQ(Copy.GetSize(), 5);
  // ReadByte has taken the 1, so the stream continues with 02 03. After that the reader itself
  // sees two bytes left: both work from one position.
  EXPECT_EQ(Copy.ReadWord(), 0x0302);
  EXPECT_EQ(InPlace.Remaining(), 2u);
  EXPECT_EQ(InPlace.ReadDWord(), 0u); // only two bytes are left: none is read
  // The failed four-byte read moves on to the end instead of staying at 3. A loop reading values
  // therefore comes to an end even on a cut body.
  EXPECT_EQ(Copy.GetPosition(), 5);
}

TEST(FormatOXVF, ChunkIdsAreCleanedWhenWritten) {
  TQuvaStream File;
  TChunkWriter Writer(File);
  Writer.WriteByte(1); // no chunk open: nothing written
  const char* Ids[] = {"ab", "name", "MP\0X"};
  // Three rules: lower case becomes upper case, a short id is filled with zeros to four bytes, and
  // whatever follows a zero byte is replaced by zeros, so the X disappears.
  const std::string Expected[] = {std::string("AB\0\0", 4), "NAME", std::string("MP\0\0", 4)};
  for (size_t i = 0; i < 3; ++i) {
    File.Clear();
    // A C string would end at the zero byte and lose the X, so the third id is built with an
    // explicit length.
    Writer.BeginChunk(i == 2 ? std::string("MP\0X", 4) : std::string(Ids[i]));
    Writer.WriteByte(7);
    Writer.EndChunk();
    // After the id come the length 1 as four bytes and the single body byte 7. The length is right
    // only after EndChunk.
    EXPECT_EQ(File.GetAsString(), Expected[i] + std::string("\x01\x00\x00\x00\x07", 5)) << i;
  }
}

// The counts and lengths a body claims are bounded by the bytes it holds: a
// tiny file cannot ask for gigabytes or billions of steps.
TEST(FormatOXVF, CountsAreBoundedByTheBody) {
  // With 256 channels, a pattern of the claimed 65535 rows would have over 16 million cells, so
  // believing the row count would show clearly.
  const std::string Info = Chunk("INFO", FormatOXVFTest::Info(256, 2));
  const uint32_t Huge = 0xFFFFFFFF;
  struct TCase {
    const char* What;
    std::string Chunks;
  } Cases[] = {
      {"MESS", Chunk("MESS", TBody().DWord(Huge).Raw("abc"))},
      {"ITHI", Chunk("ITHI", TBody().DWord(Huge).Raw("abc"))},
      {"MPEQ", Chunk("MPEQ", TBody().DWord(Huge).Raw("abc"))},
      {"MPFX", Chunk("MPFX", TBody().DWord(Huge).Raw("abc"))},
      {"PLAU", Chunk("PLAU", TBody().DWord(Huge).DWord(0).DWord(0).DWord(Huge))},
      {"PLEF", Chunk("PLEF", TBody().DWord(Huge).DWord(0))},
      {"MCAU", Chunk("MCAU", TBody().DWord(Huge).Str("cc").Byte(0).Byte(7).DWord(Huge).DWord(Huge))},
      {"PATT", Chunk("PATT", TBody().Byte(0).Str("").Word(65535).DWord(Huge).Byte(0x80).Byte(255))},
      {"PAAU", Chunk("PAAU", TBody().Byte(0).Word(65535).Byte(0))},
      {"DPCH", Chunk("DPCH", TBody().Byte(0).Byte(1).Word(65535).Byte(4).DWord(0x40100201))},
      {"PORD", Chunk("PORD", TBody().Word(65535).Byte(0))},
  };
  for (const TCase& Case : Cases) {
    TEngineTrack Song;
    // An overstated count isn't an error: the file must still load, with the count reduced to what
    // the body can hold.
    ASSERT_TRUE(Load(Song, File(Info + Case.Chunks + Done))) << Case.What;
    EXPECT_LE(Song.OrderCount, 256) << Case.What;
    EXPECT_LE(Song.MIDIControllerAutomations->GetCount(), 1) << Case.What;
    EXPECT_LE(Song.Message.size(), 3u) << Case.What;
    EXPECT_LE(Song.ITHistory.GetSize(), 3) << Case.What;
    // 2 bytes of cells cannot describe 65535 rows of 256 channels.
    EXPECT_LE(int64_t(Song.Patterns[0]->Rows) * Song.ChannelCount, 65536) << Case.What;
  }
  TEngineTrack Song;
  // Index 9 is the "DPCH" case, so this number has to follow when cases are added before it. The
  // body claims 65535 cells but holds one whole one, row 4, whose value 0x40100201 splits into 01
  // 02 10 40 from the low byte up.
  ASSERT_TRUE(Load(Song, File(Info + Cases[9].Chunks + Done)));
  EXPECT_EQ(Song.GetDrumCell(1, 0, 4), (TEngineDrumCell{1, 2, 0x10, 0x40}));
}

// ---------------------------------------------------------------------------
// Pattern and automation chunks

TEST(FormatOXVF, CellStreams) {
  // Each case fills a pattern and names the "PATT" and "PAEX" data (unpacked).
  struct TCase {
    const char* What;
    int32_t Rows, Channels;
    // Lambdas without captures convert to this plain function pointer. The same Fill runs on two
    // songs, so it must depend on nothing but the pattern it gets.
    void (*Fill)(TEnginePattern&);
    // Cells run down one channel and then on into the next. In a control byte, 0x80 says a run
    // count follows the fields, 0x40 sends the named fields back to empty, and the low bits name
    // the fields. High parameter bytes form a second stream with the same 0x80, 0x40 and 0x01.
    std::string Cells, HighBytes;
  } Cases[] = {
      {"the note 49 in a 64 x 4 pattern", 64, 4, [](TEnginePattern& P) { P.SetNote(0, 0, NoteCell(49)); },
       "\x01\x31\xC1\xFF", std::string("\x80\xFF\x00", 3)},
      {"a run crosses into the next channel", 64, 2,
       [](TEnginePattern& P) {
         // 128 equal cells become 81 01 80: run and note, the note 1, the count 128. The run
         // doesn't stop at row 64, where the second channel begins.
         for (int32_t c = 0; c < 2; ++c)
           for (int32_t r = 0; r < 64; ++r) P.SetNote(r, c, NoteCell(1));
       },
       "\x81\x01\x80", "\x80\x80"},
      {"runs stop at 255 cells and at the pattern's end", 300, 1,
       [](TEnginePattern& P) {
         // 300 cells need two runs, as a count is one byte: 255 cells, then 80 2D for 45 more
         // without a change.
         for (int32_t r = 0; r < 300; ++r) P.SetNote(r, 0, NoteCell(1));
       },
       "\x81\x01\xFF\x80\x2D", "\x80\xFF\x80\x2D"},
      {"every field group, then the same cell, then back to empty", 3, 1,
       [](TEnginePattern& P) {
         // BF names all six field groups with a run of 2. The effect takes two bytes (1A 00) and
         // the parameter only its low byte, 34. The high byte 12 goes to the other stream as 81 12
         // 02, and 7F and 41 then empty the third cell.
         TEnginePatternNote Cell{5, 6, 1, 40, 32, 200, 0x1A, 0x1234};
         P.SetNote(0, 0, Cell);
         P.SetNote(1, 0, Cell);
       },
       std::string("\xBF\x05\x06\x01\x28\x20\xC8\x1A\x00\x34\x02\x7F", 12), "\x81\x12\x02\x41"},
      {"the high byte alone does not break a run", 2, 1,
       [](TEnginePattern& P) {
         // Both parameters end in 05, so the cell stream sees two equal cells and writes one run
         // of 2. Their high bytes 01 and 02 are told apart only in the second stream.
         P.SetNote(0, 0, TEnginePatternNote{1, 0, 0, 0, 255, 255, 0x1A, 0x0105});
         P.SetNote(1, 0, TEnginePatternNote{1, 0, 0, 0, 255, 255, 0x1A, 0x0205});
       },
       std::string("\xB1\x01\x1A\x00\x05\x02", 6), "\x01\x01\x01\x02"},
  };
  for (const TCase& Case : Cases) {
    TEngineTrack Song;
    MakeSong(Song, Case.Channels, Case.Rows);
    Case.Fill(*Song.Patterns[0]);
    // A second song with the same content that is never saved. Comparing against it also catches a
    // Save that alters the song it writes.
    TEngineTrack Original;
    MakeSong(Original, Case.Channels, Case.Rows);
    Case.Fill(*Original.Patterns[0]);
    const std::string Saved = Save(Song);
    const std::string Patt = Bodies(Saved, "PATT").at(0);
    const std::string Paex = Bodies(Saved, "PAEX").at(0);
    // Skips what precedes the cell data: pattern number, empty name, two bytes of rows and four of
    // length are 8 bytes. In "PAEX" the number and the length make 5.
    EXPECT_EQ(Hex(Patt.substr(8)), Hex(Case.Cells)) << Case.What;
    EXPECT_EQ(Hex(Paex.substr(5)), Hex(Case.HighBytes)) << Case.What;

    for (int32_t Compression : {0, 1}) {
      // Saves the same song again with packing off and on. The coded bytes above are compared for
      // the unpacked form; here the cells just have to come back equal.
      Song.PatternCompression = uint8_t(Compression);
      TEngineTrack Back;
      ASSERT_TRUE(Load(Back, Save(Song))) << Case.What;
      ASSERT_EQ(Back.Patterns[0]->Rows, Case.Rows) << Case.What;
      for (int32_t c = 0; c < Case.Channels; ++c)
        for (int32_t r = 0; r < Case.Rows; ++r)
          ASSERT_EQ(Back.Patterns[0]->GetNote(r, c), Original.Patterns[0]->GetNote(r, c))
              << Case.What << " packed " << Compression << " row " << r << " channel " << c;
    }
  }
}

TEST(FormatOXVF, PatternChunkRules) {
  TEngineTrack Song;
  MakeSong(Song, 2);
  Song.Order->Put(1, 1);
  Song.Order->Put(2, 2);
  Song.Patterns[1]->Resize(32, 2); // empty: no chunks
  Song.Patterns[2]->Resize(16, 2); // empty cells but automation: three chunks
  EngineAutomationEnvelope::SetPoint(&Song.Patterns[2]->MasterVolumeAutomation, 3, 90, 2);
  // The value 128 isn't a kind of its own: it makes the point follow the envelope's default kind.
  // It must come back as 128, not as the kind it stands for.
  EngineAutomationEnvelope::SetPoint(&Song.Patterns[2]->ChannelAutomations[1].Envelopes[4], 7, 11, 128);
  Song.Patterns[0]->SetNote(2, 1, TEnginePatternNote{20, 1, 0, 0, 255, 255, 15, 0x3456});
  const std::string Saved = Save(Song);

  // The first byte of these three chunk bodies is the pattern number, so the lists show which
  // patterns were written and in what order.
  std::vector<int> Patt, Paex, Paau;
  for (const std::string& Body : Bodies(Saved, "PATT")) Patt.push_back(uint8_t(Body[0]));
  for (const std::string& Body : Bodies(Saved, "PAEX")) Paex.push_back(uint8_t(Body[0]));
  for (const std::string& Body : Bodies(Saved, "PAAU")) Paau.push_back(uint8_t(Body[0]));
  EXPECT_EQ(Patt, (std::vector<int>{0, 2}));
  EXPECT_EQ(Paex, (std::vector<int>{0, 2}));
  EXPECT_EQ(Paau, (std::vector<int>{2}));

  TEngineTrack Back;
  ASSERT_TRUE(Load(Back, Saved));
  EXPECT_EQ(Back.Patterns[0]->GetNote(2, 1).Parameter, 0x3456);
  EXPECT_EQ(Back.Patterns[1]->Rows, 0); // not stored; the dispatcher gives ordered patterns rows
  EXPECT_EQ(Back.Patterns[2]->Rows, 16);
  const TEngineAutomationEnvelope& Master = Back.Patterns[2]->MasterVolumeAutomation;
  ASSERT_EQ(Master.Count, 1);
  EXPECT_EQ(Master.Rows[0], 3);
  EXPECT_EQ(Master.Values[0], 90);
  EXPECT_EQ(Master.Kinds[0], 2);
  const TEngineAutomationEnvelope& Resonance = Back.Patterns[2]->ChannelAutomations[1].Envelopes[4];
  ASSERT_EQ(Resonance.Count, 1);
  EXPECT_EQ(Resonance.Values[0], 11);
  EXPECT_EQ(Resonance.Kinds[0], 128);

  // Without "PAEX" parameters keep their low bytes only.
  TEngineTrack Low;
  ASSERT_TRUE(Load(Low, Without(Saved, "PAEX")));
  // The parameter 0x3456 is split between two chunks: 56 is in "PATT" and 34 in "PAEX". Dropping
  // the second chunk must not disturb the note or the low byte.
  EXPECT_EQ(Low.Patterns[0]->GetNote(2, 1).Parameter, 0x56);

  // A stream cut short goes on with zero bytes: the rest copies the last cell.
  TEngineTrack Cut;
  // 16 cells are expected, but the five bytes describe four: one with 0x10 and a run of three with
  // 0x11. The remaining twelve, including the whole second channel, repeat 0x11.
  ASSERT_TRUE(Load(Cut, File(Chunk("INFO", Info(2)) +
                             Chunk("PATT", TBody().Byte(4).Str("cut").Word(8).DWord(5).Raw("\x01\x10\x81\x11\x03")) +
                             Done)));
  const TEnginePattern& P = *Cut.Patterns[4];
  EXPECT_EQ(P.Name, "cut");
  EXPECT_EQ(P.GetNote(0, 0).Note, 0x10);
  for (int32_t r = 1; r < 8; ++r) EXPECT_EQ(P.GetNote(r, 0).Note, 0x11) << r;
  for (int32_t r = 0; r < 8; ++r) EXPECT_EQ(P.GetNote(r, 1).Note, 0x11) << r;

  // Pattern 240 and above are not read.
  TEngineTrack High;
  ASSERT_TRUE(Load(High, File(Chunk("INFO", Info(1)) +
                              Chunk("PATT", TBody().Byte(240).Str("").Word(8).DWord(2).Raw("\x01\x10")) + Done)));
  EXPECT_EQ(High.Patterns[240]->Rows, 0);
}

// Past a stream's end every byte reads as 0 ("no change, one cell"): the
// last cell, and the last high byte, go on to the pattern's end. What stays
// empty takes no column.
TEST(FormatOXVF, ShortStreamsCarryTheirLastValues) {
  struct TCase {
    const char* What;
    std::string Cells, HighBytes; // no "PAEX" when empty
    // Index i stands for row i % 4 of channel i / 4, the order in which the stream is coded, so
    // index 4 is row 0 of the second channel.
    int Notes[8];                 // channel 0's rows 0..3, then channel 1's
    // Full 16-bit values, low byte from the cells and high byte from the second stream. For
    // example, 05 and 12 combine to 0x1205.
    int Parameters[8];
    // Whether channel 1 ends up with a column. A high byte of 0x12 carried into its empty cells is
    // enough to need one, while a carried 0 is not.
    bool SecondChannelStored;
  } Cases[] = {
      {"a note, then back to empty", "\x01\x10\x41", "", {0x10, 0, 0, 0, 0, 0, 0, 0}, {}, false},
      {"a run of no cells stores nothing", std::string("\x81\x10\x00\x01\x20", 5), "",
       {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20}, {}, true},
      {"a run ends inside the second channel", "\x01\x10\x81\x11\x04\x41", "",
       {0x10, 0x11, 0x11, 0x11, 0x11, 0, 0, 0}, {}, true},
      {"the high byte reaches the empty channel", "\x01\x10\x41", "\x01\x12",
       {0x10, 0, 0, 0, 0, 0, 0, 0}, {0x1200, 0x1200, 0x1200, 0x1200, 0x1200, 0x1200, 0x1200, 0x1200}, true},
      {"a high byte of 0 leaves it empty", "\x21\x10\x05\x61", "\x01\x12\x41",
       {0x10, 0, 0, 0, 0, 0, 0, 0}, {0x1205, 0, 0, 0, 0, 0, 0, 0}, false},
  };
  for (const TCase& Case : Cases) {
    std::string Chunks = Chunk("INFO", Info(2)) +
                         Chunk("PATT", TBody().Byte(0).Str("").Word(4).DWord(uint32_t(Case.Cells.size())).Raw(Case.Cells));
    if (!Case.HighBytes.empty())
      Chunks += Chunk("PAEX", TBody().Byte(0).DWord(uint32_t(Case.HighBytes.size())).Raw(Case.HighBytes));
    TEngineTrack Song;
    ASSERT_TRUE(Load(Song, File(Chunks + Done))) << Case.What;
    const TEnginePattern& P = *Song.Patterns[0];
    for (int32_t i = 0; i < 8; ++i) {
      EXPECT_EQ(P.GetNote(i % 4, i / 4).Note, Case.Notes[i]) << Case.What << " cell " << i;
      EXPECT_EQ(P.GetNote(i % 4, i / 4).Parameter, Case.Parameters[i]) << Case.What << " cell " << i;
    }
    // A null column is how a channel without content is held. GetNote still answers for it with an
    // empty cell, as the loop above relies on.
    EXPECT_EQ(P.GetColumn(1) != nullptr, Case.SecondChannelStored) << Case.What;
  }
}

TEST(FormatOXVF, AutomationRecord) {
  struct TCase {
    const char* What;
    std::vector<uint8_t> Kinds;
    uint16_t Count;
    // Three bytes come first, the point count as a word and the envelope's kind. Each point then
    // takes row and value, 2 bytes. As soon as one point has its own kind, the kind is written for
    // all of them at 3 bytes each: 3 + 3 * 3 = 12.
    size_t Bytes; // record size
  } Cases[] = {
      {"every point uses the envelope's kind", {128, 128, 128}, 3, 3 + 2 * 3},
      {"one point of its own kind", {128, 2, 128}, 3, 3 + 3 * 3},
      {"a count above 256 is written as 256", {}, 300, 3 + 2 * 256},
  };
  for (const TCase& Case : Cases) {
    TEngineAutomationEnvelope Envelope;
    Envelope.DefaultKind = TEngineAutomationEnvelope::aikCosine;
    for (size_t i = 0; i < Case.Kinds.size(); ++i) {
      Envelope.Rows[i] = uint8_t(10 * i);
      Envelope.Values[i] = uint8_t(100 + i);
      Envelope.Kinds[i] = Case.Kinds[i];
    }
    // Fills the arrays up to their 256 entries, so the case with a count of 300 has defined points
    // to write. Kind 128 keeps that record in its short form. The cases with a count of 3 ignore
    // these entries.
    for (size_t i = Case.Kinds.size(); i < 256; ++i) {
      Envelope.Rows[i] = uint8_t(i);
      Envelope.Kinds[i] = 128;
    }
    Envelope.Count = Case.Count;
    TQuvaStream File;
    TChunkWriter Writer(File);
    Writer.BeginChunk("TEST");
    EngineFormatOXVF::WriteAutomation(Writer, Envelope);
    Writer.EndChunk();
    ASSERT_EQ(size_t(File.GetSize()), 8 + Case.Bytes) << Case.What;

    TQuvaStream Body;
    // ReadAutomation expects a chunk body, so the 8 bytes of id and length are left out.
    Body.Write(File.GetData() + 8, File.GetSize() - 8);
    Body.Seek(0);
    TChunkReader Reader(Body);
    TEngineAutomationEnvelope Back;
    EngineFormatOXVF::ReadAutomation(Reader, Back);
    const int32_t Expected = std::min<int32_t>(Case.Count, 256);
    ASSERT_EQ(Back.Count, Expected) << Case.What;
    EXPECT_EQ(Back.DefaultKind, TEngineAutomationEnvelope::aikCosine) << Case.What;
    for (int32_t i = 0; i < Expected; ++i) {
      EXPECT_EQ(Back.Rows[i], Envelope.Rows[i]) << Case.What << " " << i;
      EXPECT_EQ(Back.Values[i], Envelope.Values[i]) << Case.What << " " << i;
      EXPECT_EQ(Back.Kinds[i], Envelope.Kinds[i]) << Case.What << " " << i;
    }
  }
}

TEST(FormatOXVF, PluginAutomationsAndEffectsNeedTheirPlugin) {
  TEngineTrack Song;
  MakeSong(Song, 1);
  auto Operator = std::make_unique<TEngineModularEffectOperator>(&Song);
  // Taken before the operator is moved into the manager. The move hands over ownership but leaves
  // the object where it is, so the pointer stays valid while the manager keeps it.
  TEngineModularEffectOperator* Effect = Operator.get();
  ASSERT_GE(Song.ModularManager->AddOperator(std::move(Operator)), 0);
  Effect->Plugin->FileName = "Reverb.so";
  // Asked for after AddOperator, because the number comes from the manager. The file stores this
  // number in place of the pointer.
  const int32_t Number = Song.ModularManager->GetPluginNumber(Effect->Plugin.get());
  ASSERT_GE(Number, 0);

  TEnginePluginAutomation* Automation = Song.PluginAutomations->AddNew();
  Automation->Plugin = Effect->Plugin.get();
  Automation->Operator = Effect;
  Automation->Parameter = 3;
  EngineAutomationEnvelope::SetPoint(&Automation->Envelopes[5], 2, 77, 128);
  TEnginePluginEffect* Bound = Song.PluginEffects->AddNew();
  Bound->Plugin = Effect->Plugin.get();
  Bound->Operator = Effect;
  Bound->Parameter = 9;
  Bound->Code = 1000;
  Bound->Smooth = true;
  // Called once the effect's code is set, since the index is looked up by code.
  Song.PluginEffects->RebuildIndex();
  TEngineMIDIControllerAutomation* Controller = Song.MIDIControllerAutomations->AddNew();
  Controller->Name = "Cutoff";
  Controller->Channel = 9;
  Controller->Controller = 74;
  Controller->PluginNumber = Number;
  // A high pattern number, to show that this kind of automation keeps its late envelopes as well.
  EngineAutomationEnvelope::SetPoint(&Controller->Envelopes[239], 0, 5, 3);
  const std::string Saved = Save(Song);

  // "PLAU" stores the envelopes up to the last pattern that has points.
  const std::string Plau = Bodies(Saved, "PLAU").at(0);
  // One automation, its plugin number, parameter 3, then 6 envelopes: the point is in envelope 5,
  // so numbers 0 to 5 are stored.
  EXPECT_EQ(Hex(Plau.substr(0, 16)), Hex(TBody().DWord(1).DWord(uint32_t(Number)).DWord(3).DWord(6).B));

  TEngineTrack Back;
  ASSERT_TRUE(Load(Back, Saved));
  ASSERT_EQ(Back.PluginAutomations->GetCount(), 1);
  const TEnginePluginAutomation* A = Back.PluginAutomations->Get(0);
  ASSERT_NE(A->Operator, nullptr);
  // The plugin must be the one owned by the operator of the loaded song. A pointer kept from the
  // saved song would differ from it.
  EXPECT_EQ(A->Plugin, A->Operator->Plugin.get());
  EXPECT_EQ(A->Parameter, 3);
  EXPECT_EQ(A->Envelopes[5].Count, 1);
  EXPECT_EQ(A->Envelopes[5].Values[0], 77);
  ASSERT_EQ(Back.PluginEffects->GetCount(), 1);
  const TEnginePluginEffect* E = Back.PluginEffects->Get(0);
  EXPECT_EQ(E->Code, 1000);
  EXPECT_EQ(E->Parameter, 9);
  EXPECT_TRUE(E->Smooth);
  // The test doesn't rebuild the index of the loaded song, so finding the effect by its code shows
  // that loading did.
  EXPECT_EQ(Back.PluginEffects->EffectsOfCode(1000).size(), 1u);
  ASSERT_EQ(Back.MIDIControllerAutomations->GetCount(), 1);
  const TEngineMIDIControllerAutomation* M = Back.MIDIControllerAutomations->Get(0);
  EXPECT_EQ(M->Name, "Cutoff");
  EXPECT_EQ(M->Channel, 9);
  EXPECT_EQ(M->Controller, 74);
  EXPECT_EQ(M->PluginNumber, Number);
  EXPECT_EQ(M->Envelopes[239].Count, 1);
  EXPECT_EQ(M->Envelopes[239].Kinds[0], 3);

  // Without the graph (songs of the library pages skip it) nothing finds its
  // plugin; neither does a plugin number the graph lacks.
  TEngineTrack NoPlugins;
  // Must be set before loading, as it decides whether the plugin graph is read at all.
  NoPlugins.LoadPlugins = false;
  TQuvaStream Stream;
  Stream.SetAsString(Saved);
  ASSERT_TRUE(LoadOXVF(NoPlugins, Stream));
  EXPECT_EQ(NoPlugins.PluginAutomations->GetCount(), 0);
  EXPECT_EQ(NoPlugins.PluginEffects->GetCount(), 0);
  EXPECT_EQ(NoPlugins.MIDIControllerAutomations->GetCount(), 1); // not bound to a plugin object
  TEngineTrack Unknown;
  ASSERT_TRUE(Load(Unknown, File(Chunk("INFO", Info(1)) +
                                 Chunk("PLAU", TBody().DWord(1).DWord(42).DWord(0).DWord(0)) +
                                 Chunk("PLEF", TBody().DWord(1).DWord(42).DWord(0).DWord(5).Byte(0)) + Done)));
  EXPECT_EQ(Unknown.PluginAutomations->GetCount(), 0);
  EXPECT_EQ(Unknown.PluginEffects->GetCount(), 0);
}

// ---------------------------------------------------------------------------
// Drum part chunks

void MakeDrumSong(TEngineTrack& Song, int32_t DrumChannels) {
  // The note gives pattern 0 content besides the drum part. The drum channel count is set here
  // because the tests go on to fill settings and cells of these channels.
  MakeSong(Song, 1);
  Song.Patterns[0]->SetNote(0, 0, NoteCell(1));
  Song.SetDrumChannelCount(DrumChannels);
}

TEST(FormatOXVF, NoDrumChannelsNoDrumChunks) {
  TEngineTrack Song;
  MakeDrumSong(Song, 0);
  // Given a name so that there is something to write: with no drum channels even this must not
  // bring a "DPNA" chunk into the file.
  Song.DrumPatternNames[3] = "Unused";
  for (const std::string& Id : IdsOf(Save(Song)))
    EXPECT_TRUE(Id != "DRCI" && Id != "DPNA" && Id != "DPCH" && Id != "DPAU" && Id != "DPOR") << Id;
}

TEST(FormatOXVF, DrumPartRoundTrip) {
  TEngineTrack Song;
  MakeDrumSong(Song, 3);
  Song.DrumChannelSettings[1].Name = "Snare";
  Song.DrumChannelSettings[1].Panning = 200;
  Song.DrumChannelSettings[1].Volume = 50;
  Song.DrumChannelSettings[1].Mute = true;
  Song.DrumChannelSettings[2].Disabled = true;
  Song.DrumInstruments[1] = 12;
  Song.DrumInstruments[2] = 0x1FF; // the low 8 bits are stored
  Song.DrumPatternNames[0] = "Intro";
  Song.DrumPatternNames[5] = "   ";      // blanks only: no "DPNA"
  Song.DrumPatternNames[6] = "Fill  ";   // stored as it is
  // A drum cell is stored as four bytes in the order of these values, so {36, 0, 255, 255} is the
  // number 0xFFFF0024. 255 in the last two stands for "not set".
  Song.SetDrumCell(1, 0, 0, {36, 0, 255, 255});
  Song.SetDrumCell(1, 0, 17, {0, 0, 100, 255}); // used by its panning
  Song.SetDrumCell(2, 0, 5, {0, 0, 200, 255});  // empty: panning above 127
  Song.SetDrumCell(2, 6, 255, {0, 0, 255, 64}); // used by its volume
  EngineAutomationEnvelope::SetPoint(&Song.EditDrumAutomation(2, 6)->Envelopes[3], 9, 99, 4);
  Song.DrumOrder->Put(0, 6);
  const std::string Saved = Save(Song);

  EXPECT_EQ(Bodies(Saved, "DRCI").size(), 3u);
  std::vector<std::string> Names;
  // Skips the pattern number and the length byte, leaving the name with its trailing blanks.
  for (const std::string& Body : Bodies(Saved, "DPNA")) Names.push_back(Body.substr(2));
  EXPECT_EQ(Names, (std::vector<std::string>{"Intro", "Fill  "}));
  const auto Cells = Bodies(Saved, "DPCH");
  // Two chunks for four cells that were set: both used cells of channel 1 share one, and pattern 0
  // of channel 2 has nothing worth storing.
  ASSERT_EQ(Cells.size(), 2u);
  // Pattern 0, channel 1, two cells, then row and value of each. The panning 100 is the 64 in
  // 0xFF640000.
  EXPECT_EQ(Hex(Cells[0]), Hex(TBody().Byte(0).Byte(1).Word(2).Byte(0).DWord(0xFFFF0024).Byte(17).DWord(0xFF640000).B));
  EXPECT_EQ(Hex(Cells[1]), Hex(TBody().Byte(6).Byte(2).Word(1).Byte(255).DWord(0x40FF0000).B));
  EXPECT_EQ(Bodies(Saved, "DPAU").size(), 1u);

  TEngineTrack Back;
  ASSERT_TRUE(Load(Back, Saved));
  ASSERT_EQ(Back.DrumChannelCount, 3);
  EXPECT_EQ(Back.DrumChannelSettings[1].Name, "Snare");
  EXPECT_EQ(Back.DrumChannelSettings[1].Panning, 200);
  EXPECT_EQ(Back.DrumChannelSettings[1].Volume, 50);
  EXPECT_TRUE(Back.DrumChannelSettings[1].Mute);
  EXPECT_TRUE(Back.DrumChannelSettings[2].Disabled);
  EXPECT_EQ(Back.DrumInstruments[1], 12);
  EXPECT_EQ(Back.DrumInstruments[2], 0xFF);
  EXPECT_EQ(Back.DrumPatternNames[0], "Intro");
  EXPECT_EQ(Back.DrumPatternNames[5], "");
  EXPECT_EQ(Back.DrumPatternNames[6], "Fill  ");
  // Compares every row of the first eight patterns, so a cell that ended up in another row or
  // channel is found too, not just the ones that were set.
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t p = 0; p < 8; ++p)
      for (int32_t r = 0; r < 256; ++r) {
        TEngineDrumCell Expected = Song.GetDrumCell(c, p, r);
        if (c == 2 && p == 0 && r == 5) Expected = {0, 0, 255, 255}; // the unused cell is not kept
        ASSERT_EQ(Back.GetDrumCell(c, p, r), Expected) << c << " " << p << " " << r;
      }
  ASSERT_NE(Back.GetDrumAutomation(2, 6), nullptr);
  const TEngineAutomationEnvelope& Envelope = Back.GetDrumAutomation(2, 6)->Envelopes[3];
  ASSERT_EQ(Envelope.Count, 1);
  EXPECT_EQ(Envelope.Values[0], 99);
  EXPECT_EQ(Envelope.Kinds[0], 4);
  EXPECT_EQ(Back.DrumOrder->Get(0), 6);
}

TEST(FormatOXVF, FullLengthDrumOrderSurvives) {
  TEngineTrack Song;
  MakeDrumSong(Song, 1);
  // One entry more than the order count can reach, so that the limit of 256 is really met and the
  // entry behind it is stored as well.
  for (int32_t i = 0; i < 257; ++i) {
    Song.Order->Put(i, 0);
    Song.DrumOrder->Put(i, uint16_t(i % 240));
  }
  const std::string Saved = Save(Song);
  ASSERT_EQ(Song.OrderCount, 256);
  const std::string Order = Bodies(Saved, "DPOR").at(0);
  // One count byte and 257 entries. The count 256 doesn't fit a byte and becomes 0, yet all the
  // entries come back, so the reader can't take that 0 at face value.
  ASSERT_EQ(Order.size(), 258u);
  EXPECT_EQ(uint8_t(Order[0]), 0); // the count's low 8 bits
  TEngineTrack Back;
  ASSERT_TRUE(Load(Back, Saved));
  for (int32_t i = 0; i < 257; ++i) EXPECT_EQ(Back.DrumOrder->Get(i), i % 240) << i;

  // The Part's own short form reads as before.
  TEngineTrack Short;
  // Count 2, the entries 4 and 5, then 255 as the end. Here the count byte says how many entries
  // there are.
  ASSERT_TRUE(Load(Short, File(Chunk("INFO", Info(1, 1)) + Chunk("DPOR", TBody().Byte(2).Byte(4).Byte(5).Byte(255)) +
                               Done)));
  EXPECT_EQ(Short.DrumOrder->Get(0), 4);
  EXPECT_EQ(Short.DrumOrder->Get(1), 5);
  EXPECT_EQ(Short.DrumOrder->Get(2), 255);
}

TEST(FormatOXVF, DrumChunksOutsideTheDrumPartAreIgnored) {
  // Row 0 with note 0x24 and volume 0x40. The same cell is sent to a channel beyond the count, a
  // pattern beyond the last one and a valid place, so where it turns up tells which chunk was
  // accepted.
  const std::string Cell = TBody().Byte(0).DWord(0x40FF0024).B;
  TEngineTrack Song;
  ASSERT_TRUE(Load(Song, File(Chunk("INFO", Info(1, 2)) + Chunk("DPCH", TBody().Byte(0).Byte(2).Word(1).Raw(Cell)) +
                              Chunk("DPCH", TBody().Byte(241).Byte(0).Word(1).Raw(Cell)) +
                              Chunk("DPCH", TBody().Byte(240).Byte(1).Word(1).Raw(Cell)) +
                              Chunk("DRCI", TBody().Byte(2).Str("Ghost").Byte(0).Word(0).Word(0).Byte(9)) +
                              Chunk("DPNA", TBody().Byte(241).Str("Beyond")) +
                              Chunk("DPNA", TBody().Byte(240).Str("Last")) +
                              Chunk("DPAU", TBody().Byte(0).Byte(5).Word(1).Byte(0).Byte(0).Byte(0)) + Done)));
  EXPECT_EQ(Song.DrumChannelCount, 2);
  // An index brought back into range instead of being refused could put the cell here.
  EXPECT_EQ(Song.GetDrumCell(0, 0, 0).Note, 0);
  EXPECT_EQ(Song.GetDrumCell(1, 240, 0).Note, 0x24); // pattern 240 is read
  EXPECT_EQ(Song.DrumPatternNames[240], "Last");
  for (const auto& Settings : Song.DrumChannelSettings) EXPECT_EQ(Settings.Name, "");
}

// ---------------------------------------------------------------------------
// Work bounded by what the file holds

// Bytes allocated while loading Bytes into a fresh song.
uint64_t BytesToLoad(const std::string& Bytes, TEngineTrack& Song) {
  TQuvaStream Stream;
  Stream.Write(Bytes.data(), int32_t(Bytes.size()));
  // Opened after the stream has been filled, so the copy of the file isn't counted. The song is
  // also made beforehand by the caller, which leaves what loading itself allocates.
  AllocationCounter::TScope Count;
  EXPECT_TRUE(LoadOXVF(Song, Stream));
  return Count.Bytes();
}

// Far below the 293 MB that 256 drum channels of 241 patterns and their
// envelopes take when made up front; 256 channel objects fit.
constexpr uint64_t SongSizedByInfo = 1 << 20;

TEST(FormatOXVF, DrumPatternsGetMemoryWhenWritten) {
  const std::string Info256 = Chunk("INFO", Info(1, 256));
  TEngineTrack Empty;
  // The cost of a file with 256 drum channels and no drum content. The next two files are measured
  // against it.
  const uint64_t Base = BytesToLoad(File(Info256 + Done), Empty);
  EXPECT_LT(Base, SongSizedByInfo);
  EXPECT_EQ(Empty.DrumChannelCount, 256);
  EXPECT_EQ(Empty.GetDrumPattern(255, 240), nullptr);
  EXPECT_EQ(Empty.GetDrumAutomation(255, 240), nullptr);

  // Cells and envelopes that hold nothing take nothing.
  TBody Zeroed = TBody().Byte(240).Byte(255);
  // Five envelopes, each with no points and kind 0, for drum pattern 240 of channel 255.
  for (int e = 0; e < 5; ++e) Zeroed.Word(0).Byte(0);
  const std::string NothingWritten = Chunk("DPCH", TBody().Byte(240).Byte(255).Word(1).Byte(3).DWord(0xFFFF0000)) +
                                     Chunk("DPAU", Zeroed);
  TEngineTrack Blank;
  // No allowance on top of Base: a cell of value 0xFFFF0000 has neither note, panning nor volume,
  // and must not cost a single byte more.
  EXPECT_LE(BytesToLoad(File(Info256 + NothingWritten + Done), Blank), Base);
  EXPECT_EQ(Blank.GetDrumPattern(255, 240), nullptr);
  EXPECT_EQ(Blank.GetDrumAutomation(255, 240), nullptr);

  // One cell and one envelope: one drum pattern's cells and envelopes, and
  // the channel's two lists of pattern entries.
  TBody Envelopes = TBody().Byte(240).Byte(255);
  // Envelope 1 alone gets a point, at row 7 with the value 0x2A. The others stay empty but must be
  // present, because the reader finds the second record only behind the first.
  for (int e = 0; e < 5; ++e) Envelopes.Word(e == 1 ? 1 : 0).Byte(0).Raw(e == 1 ? std::string("\x07\x2A", 2) : "");
  const std::string Written = Chunk("DPCH", TBody().Byte(240).Byte(255).Word(1).Byte(3).DWord(0x40FF0024)) +
                              Chunk("DPAU", Envelopes);
  TEngineTrack One;
  const uint64_t Used = BytesToLoad(File(Info256 + Written + Done), One);
  const uint64_t Expected = sizeof(TEngineDrumPattern) + sizeof(TEnginePatternChannelAutomation) +
                            2 * TEngineTrack::PatternObjects * sizeof(void*);
  // The extra 1024 bytes leave room for small allocations on the way. A second drum pattern made
  // by mistake would also show in the null checks on the neighbours below.
  EXPECT_LE(Used, Base + Expected + 1024);
  EXPECT_EQ(One.GetDrumCell(255, 240, 3), (TEngineDrumCell{0x24, 0, 0xFF, 0x40}));
  ASSERT_NE(One.GetDrumAutomation(255, 240), nullptr);
  EXPECT_EQ(One.GetDrumAutomation(255, 240)->Envelopes[1].Values[0], 0x2A);
  EXPECT_EQ(One.GetDrumPattern(254, 240), nullptr);
  EXPECT_EQ(One.GetDrumPattern(255, 239), nullptr);
}

TEST(FormatOXVF, OnlyTheFirstSongInformationCounts) {
  // Each "INFO" would rebuild 256 drum channels, and switching between 256
  // channels and 1 would resize every pattern: 170 of them cost one.
  TEngineTrack Once;
  const uint64_t One = BytesToLoad(File(Chunk("INFO", Info(256, 256)) + Done), Once);
  std::string Repeated;
  // Even rounds ask for 256 channels, 256 drum channels and tempo 100; odd ones for 1, 255 and
  // 101. Every chunk differs from the one before, so none can be skipped as a repetition.
  for (int i = 0; i < 170; ++i) Repeated += Chunk("INFO", Info(i % 2 ? 1 : 256, 256 - i % 2, 0, 100 + i % 2));
  TEngineTrack Song;
  EXPECT_LE(BytesToLoad(File(Repeated + Done), Song), One + 1024);
  EXPECT_EQ(Song.ChannelCount, 256);
  EXPECT_EQ(Song.DrumChannelCount, 256);
  // The last chunk says 101, so 100 shows that the first one was kept and later ones didn't
  // overwrite even the plain values.
  EXPECT_EQ(Song.InitialTempo, 100);
}

// ---------------------------------------------------------------------------
// The load dispatcher and the recogniser

TEST(FormatOXVF, DispatcherAndRecogniserFindTheFile) {
  TEngineTrack Song;
  MakeSong(Song, 2);
  Song.Name = "Recognised";
  Song.Patterns[0]->SetNote(0, 0, NoteCell(49));
  TQuvaStream Stream;
  ASSERT_TRUE(SaveOXVF(Song, Stream));

  TEngineTrack Back;
  ASSERT_TRUE(LoadFromStream(Back, Stream));
  EXPECT_EQ(Back.TrackType, ettOXV);
  EXPECT_EQ(Back.Name, "Recognised");

  uint8_t Kind = 0;
  std::string FormatText, Title;
  // Uses the stream that has just been loaded from, without a rewind in between, so the recogniser
  // must not depend on the position it finds.
  FormatChecker::GetModuleInfo(Stream, Kind, FormatText, Title);
  EXPECT_EQ(Title, "Recognised");
}

TEST(FormatOXVF, LoadedSongCountsItsPatternsAndSlots) {
  // The format stores no counts: the song read back counts what it holds.
  TEngineTrack Song;
  MakeSong(Song, 2);
  // The order names patterns 0 and 2. Pattern 1 is left out, so a count of patterns present would
  // differ from the highest number plus one, which is 3.
  Song.Order->Put(1, 2);
  Song.Patterns[2]->Resize(16, 2);
  // Slots 1 and 4 are filled with a gap between them. The expected count of 4 is the highest slot
  // in use, not the number of samples.
  for (const int32_t Slot : {1, 4}) {
    Song.Samples[Slot] = std::make_unique<TEngineSample>(uint32_t(Slot));
    Song.Samples[Slot]->Name = "sample";
  }
  Song.Instruments[3] = std::make_unique<TEngineInstrument>(3);
  Song.Instruments[3]->Name = "instrument";
  TQuvaStream Stream;
  ASSERT_TRUE(SaveOXVF(Song, Stream));

  TEngineTrack Back;
  // Goes through the dispatcher rather than LoadOXVF, so the counts are checked on the song as a
  // caller of the general loader receives it.
  ASSERT_TRUE(LoadFromStream(Back, Stream));
  EXPECT_EQ(Back.PatternCount, 3);
  EXPECT_EQ(Back.SampleCount, 4);
  EXPECT_EQ(Back.InstrumentCount, 3);
  EXPECT_EQ(Back.OrderCount, 2);
}

} // namespace

}  // namespace FormatOXVFTest
