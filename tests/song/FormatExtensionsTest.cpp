// Tests of the extension chunk block behind XM and IT data: hand-built blocks for the reader's rules and damage, the written chunks and their order, and round trips of names, blobs and the modular chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "OpenMPTOracle.h"
#include "ShortStream.h"
#include "TestSupport.h"
#include "foundation/QuvaStream.h"
#include "plugins/EngineModular.h"
#include "plugins/EngineModularManager.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatExtensions.h"
#include "song/formats/EngineFormatIT.h"
#include "song/formats/EngineFormatXM.h"

namespace FormatExtensionsTest {

namespace {

// ---------------------------------------------------------------------------
// Building blocks

std::string U32(uint32_t V) {
  // Least significant byte first: U32(0x0102) gives 02 01 00 00. The string is built at its full
  // size of four, so zero bytes stay part of it and survive concatenation.
  std::string S(4, '\0');
  for (int I = 0; I < 4; ++I) S[size_t(I)] = char(uint8_t(V >> (8 * I)));
  return S;
}
// Keeps the two low bytes of the little-endian form, so 0x0203 gives 03 02 and anything above 16
// bits is dropped.
std::string U16(uint32_t V) { return U32(V).substr(0, 2); }

// A chunk with its true length, or with a length that claims more (or less).
std::string Chunk(const std::string& Id, const std::string& Body) { return Id + U32(uint32_t(Body.size())) + Body; }
// Length goes into the header as given and is not checked against Body. A larger value builds a
// chunk that runs past the end of the file, or into the chunk behind it.
std::string ChunkClaiming(const std::string& Id, uint32_t Length, const std::string& Body) {
  return Id + U32(Length) + Body;
}

// A name field of Size bytes, zero-padded (Name may hold zero bytes itself).
std::string Field(const std::string& Name, size_t Size) {
  // A name longer than Size is cut first, so a name that fills its field ends without a zero byte;
  // resize pads only shorter ones.
  std::string S = Name.substr(0, Size);
  S.resize(Size, '\0');
  return S;
}

// One instrument record of the modular chunk.
std::string Record(uint32_t Slot, uint16_t Bank, uint8_t Program, uint8_t Channel, uint8_t DrumKey, uint8_t Semitones,
                   uint8_t Cents, uint8_t NNA, int32_t PluginOperator) {
  // 16 bytes in all: the slot at offset 0, the bank at 4, six single bytes at 6 to 11 and the
  // operator at 12. The braces make a string of exactly six characters, zeros included. An
  // operator of -1 is stored as FF FF FF FF.
  return U32(Slot) + U16(Bank) + std::string{char(Program), char(Channel), char(DrumKey), char(Semitones),
                                             char(Cents), char(NNA)} +
         U32(uint32_t(PluginOperator));
}

// A modular chunk body: L, then the graph, the records and the delays.
std::string ModularBody(const std::string& Graph, const std::vector<std::string>& Records, const std::string& Delays,
                        int64_t CountOverride = -1) {
  // Rest is assembled first because L counts everything behind itself. With an empty graph, no
  // records and no delays it holds three zero lengths, so L is 12 and the whole body has 16 bytes.
  std::string Rest = U32(uint32_t(Graph.size())) + Graph;
  // A CountOverride of zero or more replaces the true number of records, which lets a case claim
  // records that the body does not hold. The default of -1 means the real count.
  Rest += U32(uint32_t(CountOverride >= 0 ? CountOverride : int64_t(Records.size())));
  for (const std::string& R : Records) Rest += R;
  Rest += U32(uint32_t(Delays.size())) + Delays;
  return U32(uint32_t(Rest.size())) + Rest;
}

// The string is built from pointer and size, so zero bytes inside the data are compared too. An
// empty stream is answered without touching its data pointer.
std::string Contents(const TQuvaStream& S) {
  return S.GetSize() > 0 ? std::string(reinterpret_cast<const char*>(S.GetData()), size_t(S.GetSize())) : "";
}

// The pattern count matters to the writing tests: names of patterns at or above it are not
// written, so eight patterns give a PNAM of at most 8 * 32 = 256 bytes.
void SetupSong(TEngineTrack& T, int32_t Channels) {
  T.SetChannelCount(Channels);
  T.PatternCount = 8;
}

// The block behind four bytes of "module data", read from there.
struct TLoaded {
  bool Result = false;
  int32_t Position = 0;
  int32_t Size = 0;
  int32_t ExpectedSize = 0;
};
// Not zero, so that a loader which rewinds to the start of the file instead of the start of the
// block is noticed.
constexpr int32_t Prefix = 4;
// Position and size are taken after the call. Size is compared with ExpectedSize, the length of
// the input, to show whether a seek or read beyond the end has enlarged the stream.
TLoaded Load(TEngineTrack& T, const std::string& Block) {
  TQuvaStream S;
  S.SetAsString("DATA" + Block);
  S.Seek(Prefix);
  TLoaded L;
  L.Result = LoadExtensionChunks(T, S);
  L.Position = S.GetPosition();
  L.Size = S.GetSize();
  L.ExpectedSize = int32_t(Prefix + Block.size());
  return L;
}

// The chunks of a written block, in order.
struct TChunk {
  std::string Id;
  std::string Body;
};
// Walks the block by its own lengths, independently of the loader under test. The checks are
// EXPECTs because a function that returns a value cannot use ASSERT; after a length that is too
// large, At lands behind the end, the loop stops and the last check fails as well.
std::vector<TChunk> Chunks(const std::string& Block) {
  std::vector<TChunk> Out;
  size_t At = 0;
  while (At + 8 <= Block.size()) {
    // The casts to uint8_t come first because char may be signed: a byte such as 0xF0 would
    // otherwise widen to a negative number and set the upper bits of the length.
    const uint32_t Length = uint32_t(uint8_t(Block[At + 4])) | uint32_t(uint8_t(Block[At + 5])) << 8 |
                            uint32_t(uint8_t(Block[At + 6])) << 16 | uint32_t(uint8_t(Block[At + 7])) << 24;
    EXPECT_LE(At + 8 + Length, Block.size()) << "chunk runs past the block";
    Out.push_back({Block.substr(At, 4), Block.substr(At + 8, Length)});
    At += 8 + Length;
  }
  // Catches one to seven stray bytes, too few for another header, which the loop leaves unread.
  EXPECT_EQ(At, Block.size()) << "bytes behind the last chunk";
  return Out;
}
std::vector<std::string> Ids(const std::vector<TChunk>& List) {
  std::vector<std::string> Out;
  for (const TChunk& C : List) Out.push_back(C.Id);
  return Out;
}
// Returns the first match, or nullptr if there is none. The pointer refers into List, so the list
// must outlive it; callers keep the result of Chunks in a variable for that reason.
const TChunk* Find(const std::vector<TChunk>& List, const std::string& Id) {
  for (const TChunk& C : List)
    if (C.Id == Id) return &C;
  return nullptr;
}

// Writes behind four bytes that are already there, as a module writer would, and returns the block
// without them. A false result or a wrong final position is reported here, so callers only look at
// the bytes.
std::string Save(TEngineTrack& T, bool WithTextAndMIDI) {
  TQuvaStream S;
  S.SetAsString("DATA");
  S.Seek(Prefix);
  EXPECT_TRUE(SaveExtensionChunks(T, S, WithTextAndMIDI));
  EXPECT_EQ(S.GetPosition(), S.GetSize()) << "the block is appended where the stream stood";
  return Contents(S).substr(Prefix);
}

// Two graphs are compared through their serialised form, which avoids a comparison of operators
// one by one. DelayBytes does the same for the delays, which are stored apart from the graph.
std::string GraphBytes(TEngineTrack& T) {
  TQuvaStream S;
  T.ModularManager->SaveToStream(S);
  return Contents(S);
}
std::string DelayBytes(TEngineTrack& T) {
  TQuvaStream S;
  T.ModularManager->SaveDelaysToStream(S);
  return Contents(S);
}

// ---------------------------------------------------------------------------
// Reading: the catalogue's rules and damaged blocks

struct TLoadCase {
  const char* Name;
  int32_t Channels;
  std::string Block;
  bool Result;
  // Also run when the load is expected to return false, since what remains of a damaged block is
  // part of the rules.
  std::function<void(const TEngineTrack&)> Check;
};

// Table-driven: each block is loaded into a fresh track, then the result, stream size and stream
// position are compared before the case's own check. Many cases put a second, intact chunk behind
// the one under test; its effect shows that the reader stepped over exactly the claimed length.
TEST(FormatExtensions, ReadsBlocksByTheCatalogueRules) {
  // The image comes from a real configuration object, so the test does not repeat its layout. It
  // is ByteSize long, which the cases below take as 4896 bytes.
  const std::string MIDIBody = [] {
    TEngineMIDIConfiguration C;
    C.SetMacro(0, "F0F0 start");
    C.SetMacro(152, "F0F001");
    return std::string(reinterpret_cast<const char*>(C.Data()), TEngineMIDIConfiguration::ByteSize);
  }();
  auto Name = [](const TEngineTrack& T, int32_t P) { return T.GetPattern(P)->Name; };
  // Returns the routing of the whole track, so a comparison with a full vector also catches values
  // that reached a channel they should not have touched.
  auto MixPlugins = [](const TEngineTrack& T) {
    std::vector<int32_t> V;
    for (const auto& C : T.ChannelSettings) V.push_back(C.MixPlugin);
    return V;
  };
  std::string Routing300;
  // 75 values of four bytes make 300 bytes. Value I + 1 sits at index I, so none is zero and a
  // shifted or missing entry shows up at once.
  for (uint32_t I = 0; I < 75; ++I) Routing300 += U32(I + 1);

  const std::vector<TLoadCase> Cases = {
      {"an unknown first id changes nothing", 4,
       Chunk("ABCD", "xxxx") + Chunk("PNAM", Field("Intro", 32)), true,
       [&](const TEngineTrack& T) { EXPECT_EQ(Name(T, 0), ""); }},
      {"PNAM of 40 bytes sets one name and steps over the rest", 4,
       Chunk("PNAM", Field("Intro", 32) + "Verse...") + Chunk("CNAM", Field("Bass", 20)), true,
       [&](const TEngineTrack& T) {
         // 40 bytes hold one whole name of 32 and a remainder of 8. The remainder must not become
         // the name of pattern 1, and CNAM is found only if those 8 bytes were skipped.
         EXPECT_EQ(Name(T, 0), "Intro");
         EXPECT_EQ(Name(T, 1), "");
         EXPECT_EQ(T.ChannelSettings[0].Name, "Bass");
       }},
      {"PNAM of 31 bytes sets none", 4, Chunk("PNAM", Field("Intro", 31)), true,
       [&](const TEngineTrack& T) { EXPECT_EQ(Name(T, 0), ""); }},
      {"PNAM of 7712 bytes sets none", 4, Chunk("PNAM", Field("Intro", 32) + std::string(7680, 'x')), true,
       [&](const TEngineTrack& T) { EXPECT_EQ(Name(T, 0), ""); }},
      {"PNAM of 7680 bytes names pattern 239", 4,
       Chunk("PNAM", std::string(239 * 32, '\0') + Field("Last", 32)), true,
       [&](const TEngineTrack& T) { EXPECT_EQ(Name(T, 239), "Last"); }},
      {"names end at a zero byte and lose trailing blanks; a full field has no zero", 4,
       Chunk("PNAM", Field("Lead \x01\t", 32) + Field(std::string("A\0B", 3), 32) + std::string(32, 'z')), true,
       [&](const TEngineTrack& T) {
         // The trailing space, the control byte 01 and the tab all count as blanks and go. The
         // second name ends at its inner zero, so the B behind it is lost, and the third uses all
         // 32 bytes.
         EXPECT_EQ(Name(T, 0), "Lead");
         EXPECT_EQ(Name(T, 1), "A");
         EXPECT_EQ(Name(T, 2), std::string(32, 'z'));
       }},
      {"CNAM with more names than channels is ignored whole", 4,
       Chunk("CNAM", Field("a", 20) + Field("b", 20) + Field("c", 20) + Field("d", 20) + Field("e", 20)), true,
       [&](const TEngineTrack& T) { EXPECT_EQ(T.ChannelSettings[0].Name, ""); }},
      {"CNAM names the first channels; a remainder is stepped over", 4,
       Chunk("CNAM", Field("Kick", 20) + Field("Snare", 20) + "12345"), true,
       [&](const TEngineTrack& T) {
         // 45 bytes are two names of 20 and a remainder of 5. Fewer names than channels is
         // accepted and leaves the other channels unnamed, unlike a list with more names than
         // channels, which is dropped entirely.
         EXPECT_EQ(T.ChannelSettings[0].Name, "Kick");
         EXPECT_EQ(T.ChannelSettings[1].Name, "Snare");
         EXPECT_EQ(T.ChannelSettings[2].Name, "");
       }},
      {"CNAM shorter than one name is stepped over", 4, Chunk("CNAM", Field("Kick", 19)), true,
       [&](const TEngineTrack& T) { EXPECT_EQ(T.ChannelSettings[0].Name, ""); }},
      {"CHFX of 300 bytes fills at most 64 channels", 70, Chunk("CHFX", Routing300) + Chunk("OITF", "\x01"), true,
       [&](const TEngineTrack& T) {
         // Three limits meet here: 75 values in the chunk, 70 channels in the track and a cap of
         // 64. Channels 0 to 63 get 1 to 64, and channels 64 to 69 stay at 0.
         std::vector<int32_t> Want(70, 0);
         for (int32_t I = 0; I < 64; ++I) Want[size_t(I)] = I + 1;
         EXPECT_EQ(MixPlugins(T), Want);
         EXPECT_TRUE(T.OriginalITFilter) << "the chunk after CHFX is read";
       }},
      {"CHFX values beyond the channel count are dropped", 4, Chunk("CHFX", Routing300.substr(0, 32)), true,
       [&](const TEngineTrack& T) { EXPECT_EQ(MixPlugins(T), (std::vector<int32_t>{1, 2, 3, 4})); }},
      {"CHFX takes only whole values of its body", 4,
       Chunk("CHFX", U32(7) + "\x05\x00") + Chunk("OITF", "\x01"), true,
       [&](const TEngineTrack& T) {
         // The fragment behind the first value is shorter than four bytes, so channel 1 keeps 0
         // instead of receiving a partly read number.
         EXPECT_EQ(MixPlugins(T), (std::vector<int32_t>{7, 0, 0, 0}));
         EXPECT_TRUE(T.OriginalITFilter);
       }},
      {"MODU then the blob of slot 3 leaves the blobs to be built", 4,
       Chunk("MODU", ModularBody("", {}, "")) + Chunk("FX03", "blob"), true,
       [&](const TEngineTrack& T) {
         // A blob chunk sets the flag and the modular chunk clears it, so the order of the two
         // decides. Here the blob comes last and the flag stays set.
         EXPECT_TRUE(T.HasPluginBlobs);
         EXPECT_EQ(Contents(T.PluginBlobs[3]), "blob");
       }},
      {"the blob of slot 3 then MODU keeps the blob but not the flag", 4,
       Chunk("FX03", "blob") + Chunk("MODU", ModularBody("", {}, "")), true,
       [&](const TEngineTrack& T) {
         // The same two chunks in the other order: MODU clears the flag that the blob had set,
         // while the stored bytes of slot 3 are left in place.
         EXPECT_FALSE(T.HasPluginBlobs);
         EXPECT_EQ(Contents(T.PluginBlobs[3]), "blob");
       }},
      {"blob ids take two decimal digits", 4, Chunk("FX99", "last") + Chunk("FX9A", "no"), true,
       [&](const TEngineTrack& T) { EXPECT_EQ(Contents(T.PluginBlobs[99]), "last"); }},
      {"text replaces the message byte for byte", 4, Chunk("text", std::string("A\rB\0C", 5)), true,
       [&](const TEngineTrack& T) { EXPECT_EQ(T.Message, std::string("A\rB\0C", 5)); }},
      {"MIDI of 4896 bytes replaces the configuration", 4, Chunk("MIDI", MIDIBody), true,
       [&](const TEngineTrack& T) {
         EXPECT_TRUE(T.EmbeddedMIDIConfiguration);
         EXPECT_EQ(T.MIDIConfiguration.GetMacro(0), "F0F0 start");
         EXPECT_EQ(T.MIDIConfiguration.GetMacro(152), "F0F001");
       }},
      {"MIDI of another length is stepped over", 4,
       Chunk("MIDI", MIDIBody.substr(0, 4895)) + Chunk("PNAM", Field("After", 32)), true,
       [&](const TEngineTrack& T) {
         // One byte short of the full size, yet the load still succeeds: the chunk's own length is
         // wrong, but its body is complete, so the reader can step over it and read PNAM.
         EXPECT_FALSE(T.EmbeddedMIDIConfiguration);
         EXPECT_NE(T.MIDIConfiguration.GetMacro(0), "F0F0 start");
         EXPECT_EQ(Name(T, 0), "After");
       }},
      {"EQFX is kept whole", 4, Chunk("EQFX", std::string("\0\x01\x02\xFF", 4)), true,
       [&](const TEngineTrack& T) { EXPECT_EQ(Contents(T.EQFXData), std::string("\0\x01\x02\xFF", 4)); }},
      {"OITF of length 0 reads no byte of the next chunk", 4,
       Chunk("OITF", "") + Chunk("PNAM", Field("\x01x", 32)), true,
       [&](const TEngineTrack& T) {
         // The byte behind the empty body is the P of PNAM, which is not zero. A reader that
         // fetched a flag byte without looking at the length would switch the filter on and also
         // lose the start of the next chunk.
         EXPECT_FALSE(T.OriginalITFilter);
         EXPECT_EQ(Name(T, 0), "\x01x");
       }},
      {"MODU records outside slots 1..255 are skipped alone", 4,
       Chunk("MODU", ModularBody("", {Record(0, 1, 2, 3, 4, 5, 6, 1, 7), Record(256, 1, 2, 3, 4, 5, 6, 1, 7),
                                      Record(0xFFFFFFFF, 1, 2, 3, 4, 5, 6, 1, 7), Record(5, 0x0102, 9, 10, 36, 12, 50, 3, 2)},
                                  "")),
       true,
       [&](const TEngineTrack& T) {
         // The fourth record proves that the three bad slots before it cost only themselves. Its
         // values all differ from each other, so two fields read in the wrong order cannot go
         // unnoticed.
         const TEngineInstrument* I = T.GetInstrument(5);
         ASSERT_NE(I, nullptr);
         EXPECT_EQ(I->Index, 5u);
         EXPECT_EQ(I->MIDIBank, 0x0102);
         EXPECT_EQ(I->MIDIProgram, 9);
         EXPECT_EQ(I->MIDIChannel, 10);
         EXPECT_EQ(I->MIDIDrumKey, 36);
         EXPECT_EQ(I->PitchRangeSemitones, 12);
         EXPECT_EQ(I->PitchRangeCents, 50);
         EXPECT_EQ(I->NewNoteAction, 3);
         EXPECT_EQ(I->PluginOperator, 2);
         EXPECT_EQ(T.GetInstrument(256), nullptr);
         // Slot 0 exists in a new track without any record. The skipped record for it carries
         // channel 3, so a channel of 0 shows that it was not applied.
         ASSERT_NE(T.GetInstrument(0), nullptr);
         EXPECT_EQ(T.GetInstrument(0)->MIDIChannel, 0);
       }},
      {"MODU claiming more records than it holds applies those it has", 4,
       Chunk("MODU", ModularBody("", {Record(2, 0, 1, 2, 3, 4, 5, 0, -1)}, "", 100000)), true,
       [&](const TEngineTrack& T) {
         // The count says 100000 but one record is present. Behind it only the four-byte delay
         // length is left, less than another record of 16 bytes, so reading has to stop there.
         ASSERT_NE(T.GetInstrument(2), nullptr);
         EXPECT_EQ(T.GetInstrument(2)->MIDIChannel, 2);
       }},
      {"MODU lengths cannot reach into the next chunk", 4,
       Chunk("MODU", U32(1000) + U32(0)) + Chunk("PNAM", Field("Next", 32)), true,
       [&](const TEngineTrack& T) { EXPECT_EQ(Name(T, 0), "Next"); }},
      {"a blob longer than the file takes what is there", 4, ChunkClaiming("FX07", 1000, "abc"), true,
       [&](const TEngineTrack& T) {
         // Unlike names, text and MIDI, a blob may come short without failing the load: the three
         // bytes present are kept, the flag is set and the result stays true.
         EXPECT_EQ(Contents(T.PluginBlobs[7]), "abc");
         EXPECT_TRUE(T.HasPluginBlobs);
       }},
      {"a length near 4 GiB neither allocates nor seeks past the end", 4, ChunkClaiming("EQFX", 0xFFFFFFF0u, "zz"),
       true, [&](const TEngineTrack& T) { EXPECT_EQ(Contents(T.EQFXData), "zz"); }},
      {"a chunk header cut short ends the block", 4, std::string("PNAM\x20\0\0", 7), true,
       [&](const TEngineTrack& T) { EXPECT_EQ(Name(T, 0), ""); }},
      // Short reads inside bodies that must come whole end the block with false.
      {"PNAM cut short keeps the names before the damage", 4,
       ChunkClaiming("PNAM", 64, Field("One", 32) + "Tw"), false,
       [&](const TEngineTrack& T) {
         // The first name was complete and stays. The second had 2 of its 32 bytes, and such a
         // part of a name is not applied.
         EXPECT_EQ(Name(T, 0), "One");
         EXPECT_EQ(Name(T, 1), "");
       }},
      {"CNAM cut short", 4, ChunkClaiming("CNAM", 40, Field("Kick", 20) + "Sn"), false,
       [&](const TEngineTrack& T) {
         EXPECT_EQ(T.ChannelSettings[0].Name, "Kick");
         EXPECT_EQ(T.ChannelSettings[1].Name, "");
       }},
      {"text cut short keeps what came", 4, ChunkClaiming("text", 10, "abc"), false,
       [&](const TEngineTrack& T) { EXPECT_EQ(T.Message, "abc"); }},
      {"MIDI cut short leaves the configuration alone", 4, ChunkClaiming("MIDI", 4896, MIDIBody.substr(0, 100)),
       false,
       [&](const TEngineTrack& T) {
         // 100 of 4896 bytes arrived. The configuration is replaced whole or not at all, so
         // neither the flag nor a macro from the damaged image may appear.
         EXPECT_FALSE(T.EmbeddedMIDIConfiguration);
         EXPECT_NE(T.MIDIConfiguration.GetMacro(0), "F0F0 start");
       }},
      {"CHFX cut short", 4, ChunkClaiming("CHFX", 8, U32(3) + "\x01"), false,
       [&](const TEngineTrack& T) { EXPECT_EQ(MixPlugins(T), (std::vector<int32_t>{3, 0, 0, 0})); }},
  };

  for (const TLoadCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A new track for each case, so names, blobs and flags of one block cannot satisfy the check
    // of the next.
    TEngineTrack T;
    SetupSong(T, C.Channels);
    const TLoaded L = Load(T, C.Block);
    EXPECT_EQ(L.Result, C.Result);
    EXPECT_EQ(L.Size, L.ExpectedSize) << "the stream must not grow";
    // The two outcomes leave the stream in different places. On success it is rewound to where the
    // block began, so the caller can go on from there; on failure it stays at the end of the data,
    // where the read ran dry.
    if (C.Result)
      EXPECT_EQ(L.Position, Prefix) << "back at the block's start";
    else
      EXPECT_EQ(L.Position, L.Size) << "where the short read stopped";
    // A failed ASSERT inside Check returns from that lambda alone, so the remaining cases still
    // run.
    C.Check(T);
  }
}

// ---------------------------------------------------------------------------
// Writing

struct TSaveCase {
  const char* Name;
  bool WithTextAndMIDI;
  std::function<void(TEngineTrack&)> Setup;
  // The expected ids in file order. They must match the written chunks exactly, so an extra chunk
  // fails the case just as an absent one does.
  std::vector<std::string> Ids;
  // May be null when the list of ids already says everything.
  std::function<void(const std::vector<TChunk>&)> Check;
};

// Starts each case from a plain song with 4 channels and 8 patterns, applies Setup, and compares
// the ids of the saved chunks. This pins down both which state causes a chunk and which state must
// not, such as a name beyond the pattern count.
TEST(FormatExtensions, WritesChunksUnderTheirConditions) {
  const std::vector<TSaveCase> Cases = {
      {"an XM song with nothing to carry writes an empty block", true, [](TEngineTrack& T) { T.TrackType = ettXM; },
       {}, nullptr},
      {"an IT file always gets OITF", false, [](TEngineTrack& T) { T.TrackType = ettIT; }, {"OITF"},
       [](const std::vector<TChunk>& C) { EXPECT_EQ(C[0].Body, std::string(1, '\0')); }},
      {"OITF carries 255 for the original filter", false,
       [](TEngineTrack& T) {
         T.TrackType = ettIT;
         T.OriginalITFilter = true;
       },
       {"OITF"}, [](const std::vector<TChunk>& C) { EXPECT_EQ(C[0].Body, "\xFF"); }},
      {"an XM file never gets OITF", true,
       [](TEngineTrack& T) {
         T.TrackType = ettXM;
         T.OriginalITFilter = true;
       },
       {}, nullptr},
      {"only pattern 3 named: four names, three of them zero", true,
       [](TEngineTrack& T) {
         T.TrackType = ettXM;
         T.GetPattern(3)->Name = "Bridge";
         // Pattern 5 lies beyond the count of 4, so its name neither appears nor lengthens the
         // list.
         T.GetPattern(5)->Name = "beyond the pattern count";
         T.PatternCount = 4;
       },
       {"PNAM"},
       [](const std::vector<TChunk>& C) {
         // The list runs from pattern 0 to the last named one, because a name's position is its
         // pattern number. Three unnamed patterns take 3 * 32 = 96 zero bytes before Bridge.
         EXPECT_EQ(C[0].Body, std::string(96, '\0') + Field("Bridge", 32));
       }},
      {"names are cut to their fields without a terminating zero", true,
       [](TEngineTrack& T) {
         T.TrackType = ettXM;
         T.GetPattern(0)->Name = std::string(40, 'p');
         T.ChannelSettings[1].Name = std::string(25, 'c');
       },
       {"PNAM", "CNAM"},
       [](const std::vector<TChunk>& C) {
         EXPECT_EQ(C[0].Body, std::string(32, 'p'));
         // Channel 0 has no name but still takes its 20 bytes, otherwise the name of channel 1
         // would move to channel 0. The 25 characters are cut to 20.
         EXPECT_EQ(C[1].Body, std::string(20, '\0') + std::string(20, 'c'));
       }},
      {"a message A CR LF B gives text of length 3", true,
       [](TEngineTrack& T) {
         T.TrackType = ettXM;
         // Four characters in memory, three in the file: the line feed is left out and the
         // carriage return alone ends the line.
         T.Message = "A\r\nB";
       },
       {"text"}, [](const std::vector<TChunk>& C) { EXPECT_EQ(C[0].Body, "A\rB"); }},
      {"message and MIDI only with the switch", false,
       [](TEngineTrack& T) {
         T.TrackType = ettIT;
         T.Message = "Hi";
         T.EmbeddedMIDIConfiguration = true;
       },
       {"OITF"}, nullptr},
      {"MIDI is the 4896-byte image", true,
       [](TEngineTrack& T) {
         T.TrackType = ettXM;
         T.EmbeddedMIDIConfiguration = true;
         T.MIDIConfiguration.SetMacro(3, "9c n v");
       },
       {"MIDI"},
       [](const std::vector<TChunk>& C) {
         // Has to stop the check on failure, since substr throws when its start lies beyond the
         // end of the string. Macro 3 begins at 3 * 32 = 96, and the seventh byte compared is the
         // zero behind its six characters.
         ASSERT_EQ(C[0].Body.size(), 4896u);
         EXPECT_EQ(C[0].Body.substr(3 * 32, 7), std::string("9c n v\0", 7));
       }},
      {"no blob, no CHFX, whatever the channels route to", true,
       [](TEngineTrack& T) {
         T.TrackType = ettXM;
         // A routing to a plugin is set, but no slot holds a blob, so there is nothing the routing
         // could refer to in the file.
         T.ChannelSettings[0].MixPlugin = 3;
       },
       {}, nullptr},
      {"with a blob, CHFX holds at most 64 channels", true,
       [](TEngineTrack& T) {
         T.TrackType = ettXM;
         T.SetChannelCount(70);
         // Index 63 is the last channel that fits into CHFX, index 64 the first that does not. The
         // different values tell which of them ended up in the last entry.
         T.ChannelSettings[63].MixPlugin = 1;
         T.ChannelSettings[64].MixPlugin = 2;
         T.PluginBlobs[0].SetAsString("x");
       },
       {"FX00", "CHFX"},
       [](const std::vector<TChunk>& C) {
         // 64 values of four bytes are 256 bytes, and the last value starts at 63 * 4 = 252.
         ASSERT_EQ(C[1].Body.size(), 256u);
         EXPECT_EQ(C[1].Body.substr(252), U32(1));
       }},
      {"an instrument with a MIDI channel needs MODU", true,
       [](TEngineTrack& T) {
         T.TrackType = ettXM;
         T.Instruments[1] = std::make_unique<TEngineInstrument>(1);
         T.Instruments[1]->MIDIChannel = 2;
       },
       {"MODU"}, nullptr},
  };

  for (const TSaveCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEngineTrack T;
    // Comes before Setup so that a case can override the defaults, as those with 70 channels or 4
    // patterns do.
    SetupSong(T, 4);
    C.Setup(T);
    const auto List = Chunks(Save(T, C.WithTextAndMIDI));
    EXPECT_EQ(Ids(List), C.Ids);
    // The checks index the list directly, C[0] or C[1]. Running them after a mismatch of ids could
    // read beyond the vector, so they are skipped then; the mismatch itself has already been
    // reported.
    if (C.Check && Ids(List) == C.Ids) C.Check(List);
  }
}

// Everything at once, so that every chunk stands where the reader expects it.
void FillEverything(TEngineTrack& T) {
  // TrackType is left to the caller, because the same content is saved once as XM and once as IT.
  SetupSong(T, 6);
  T.Message = "Line one\r\nLine two";
  T.EmbeddedMIDIConfiguration = true;
  // The defaults are set before macro 25, so that they cannot replace it.
  T.MIDIConfiguration.SetDefault();
  T.MIDIConfiguration.SetMacro(25, "F0F000z");
  T.GetPattern(1)->Name = "Verse";
  // Fills the field completely, so this name must survive the round trip without a terminating
  // zero.
  T.GetPattern(6)->Name = std::string(32, 'N');
  T.ChannelSettings[0].Name = "Drums";
  T.ChannelSettings[4].Name = "Pad";
  for (int32_t I = 0; I < 6; ++I) T.ChannelSettings[size_t(I)].MixPlugin = I % 3;
  std::string Blob;
  // 37 is odd, so the values modulo 256 pass through all 256 byte values before they repeat: 11,
  // 48, 85 and so on. The 700 bytes therefore contain zeros and bytes above 127.
  for (int32_t I = 0; I < 700; ++I) Blob.push_back(char(uint8_t(I * 37 + 11)));
  T.PluginBlobs[0].SetAsString(Blob);
  // Four zero bytes are still a blob. What counts is the size of the stream, not whether its
  // content looks empty.
  T.PluginBlobs[42].SetAsString(std::string("\0\0\0\0", 4));
  T.PluginBlobs[99].SetAsString(Blob.substr(100, 7));
  T.EQFXData.SetAsString(std::string("\x01\0\x02\0EQ", 6));
  // The program number makes MODU necessary; an instrument with neutral settings would not cause
  // the chunk to be written.
  T.Instruments[3] = std::make_unique<TEngineInstrument>(3);
  T.Instruments[3]->MIDIProgram = 17;
  T.OriginalITFilter = true;
}

// Saves one full song, checks the order of the chunks, loads the block into a fresh track and
// saves that again. The second block must equal the first, which also catches anything the
// comparisons of single fields leave out.
TEST(FormatExtensions, WritesChunksInOrderAndReadsThemBack) {
  for (const TEngineTrackType Type : {ettXM, ettIT}) {
    SCOPED_TRACE(TEngineTrack::GetTrackTypeName(Type));
    const bool WithText = Type == ettXM;
    TEngineTrack Source;
    FillEverything(Source);
    Source.TrackType = Type;
    const std::string Block = Save(Source, WithText);

    std::vector<std::string> Want = {"PNAM", "CNAM", "FX00", "FX42", "FX99", "EQFX", "CHFX", "MODU"};
    // Text and MIDI stand in front of all other chunks when the switch is on. The IT pass saves
    // without them, so their absence is covered as well.
    if (WithText) Want.insert(Want.begin(), {"text", "MIDI"});
    if (Type == ettIT) Want.push_back("OITF");
    EXPECT_EQ(Ids(Chunks(Block)), Want);

    TEngineTrack Read;
    SetupSong(Read, 6);
    // The loader's input does not set the type here, but the second save needs it to decide about
    // OITF.
    Read.TrackType = Type;
    const TLoaded L = Load(Read, Block);
    EXPECT_TRUE(L.Result);
    EXPECT_EQ(L.Position, Prefix);
    for (int32_t P = 0; P < 8; ++P) EXPECT_EQ(Read.GetPattern(P)->Name, Source.GetPattern(P)->Name) << P;
    for (int32_t C = 0; C < 6; ++C) {
      EXPECT_EQ(Read.ChannelSettings[size_t(C)].Name, Source.ChannelSettings[size_t(C)].Name) << C;
      EXPECT_EQ(Read.ChannelSettings[size_t(C)].MixPlugin, Source.ChannelSettings[size_t(C)].MixPlugin) << C;
    }
    // Goes through all slots and not just the three filled ones, so a blob that landed in a wrong
    // slot is found.
    for (int32_t S = 0; S < TEngineTrack::PluginBlobCount; ++S)
      EXPECT_EQ(Contents(Read.PluginBlobs[size_t(S)]), Contents(Source.PluginBlobs[size_t(S)])) << S;
    EXPECT_EQ(Contents(Read.EQFXData), Contents(Source.EQFXData));
    EXPECT_FALSE(Read.HasPluginBlobs) << "MODU comes after the blobs";
    ASSERT_NE(Read.GetInstrument(3), nullptr);
    EXPECT_EQ(Read.GetInstrument(3)->MIDIProgram, 17);
    if (WithText) {
      // The line feed was dropped on writing and is not restored on reading. The message in Read
      // is thus already in the file's form, and saving it again gives the same bytes.
      EXPECT_EQ(Read.Message, "Line one\rLine two");
      EXPECT_TRUE(Read.EmbeddedMIDIConfiguration);
      EXPECT_EQ(Read.MIDIConfiguration, Source.MIDIConfiguration);
    }
    // The source has the filter set in both passes, but XM writes no OITF, so there it comes back
    // as false.
    EXPECT_EQ(Read.OriginalITFilter, Type == ettIT);

    // What was read writes the same block again: blobs and equaliser data byte for byte.
    EXPECT_EQ(Save(Read, WithText), Block);
  }
}

TEST(FormatExtensions, PatternNamesStopAtTheUsablePatterns) {
  TEngineTrack T;
  SetupSong(T, 4);
  T.TrackType = ettXM;
  T.PatternCount = TEngineTrack::PatternObjects;
  // Patterns 0 to 239 give 240 * 32 = 7680 bytes. Including pattern 240 would make 7712, a length
  // at which the reader discards the names altogether, so this name has to be left out.
  T.GetPattern(240)->Name = "not in any order";
  T.GetPattern(239)->Name = "Last";
  const auto List = Chunks(Save(T, true));
  const TChunk* Names = Find(List, "PNAM");
  ASSERT_NE(Names, nullptr);
  EXPECT_EQ(Names->Body.size(), 7680u) << "a longer PNAM would be refused whole by the reader";

  TEngineTrack Read;
  SetupSong(Read, 4);
  Load(Read, Chunk("PNAM", Names->Body));
  EXPECT_EQ(Read.GetPattern(239)->Name, "Last");
}

using TestSupport::TShortStream;

// The chunks follow one another as MIDI (8 + 4896), PNAM (8 + 256), CNAM (8 + 120) and the blob.
// Each limit adds up the complete parts before it and then goes a few bytes into the next; 8 +
// 4896 + 6, for example, ends two bytes into the length field of PNAM.
TEST(FormatExtensions, ReportsShortWritesOfMIDIAndNames) {
  // Limits inside: the MIDI body, the PNAM length, a pattern name, a channel name.
  // Beyond them (inside the blob) nothing is reported.
  const std::vector<std::pair<int32_t, bool>> Limits = {
      {8 + 27, false}, {8 + 4896 + 6, false}, {8 + 4896 + 8 + 21, false}, {8 + 4896 + 8 + 256 + 8 + 10, false},
      {8 + 4896 + 8 + 256 + 8 + 120 + 8 + 50, true}};
  for (const auto& [Limit, Expected] : Limits) {
    SCOPED_TRACE(Limit);
    TEngineTrack T;
    SetupSong(T, 6);
    T.TrackType = ettXM;
    T.EmbeddedMIDIConfiguration = true;
    // Naming the last of 8 patterns makes PNAM its full 8 * 32 = 256 bytes, and naming the last of
    // 6 channels makes CNAM 6 * 20 = 120. The limits above rely on these sizes, so the names and
    // counts must change together with them.
    T.GetPattern(7)->Name.assign(1, 'P');
    T.ChannelSettings[5].Name.assign(1, 'C');
    T.PluginBlobs[1].SetAsString(std::string(100, 'b'));
    TShortStream S(Limit);
    EXPECT_EQ(SaveExtensionChunks(T, S, true), Expected);
  }
}

// ---------------------------------------------------------------------------
// The modular chunk

struct TNeedsCase {
  const char* Name;
  std::function<void(TEngineTrack&)> Setup;
  bool Needs;
};

TEST(FormatExtensions, NeedsModularChunkForGraphsAndMIDISettings) {
  // Puts a new instrument with neutral settings into the slot and returns it, so that each case
  // differs from neutral in a single field.
  auto Instrument = [](TEngineTrack& T, int32_t Slot) -> TEngineInstrument& {
    T.Instruments[size_t(Slot)] = std::make_unique<TEngineInstrument>(uint32_t(Slot));
    return *T.Instruments[size_t(Slot)];
  };
  const std::vector<TNeedsCase> Cases = {
      {"the default graph and no instrument", [](TEngineTrack&) {}, false},
      {"an instrument with neutral settings", [&](TEngineTrack& T) { Instrument(T, 1); }, false},
      {"MIDI bank", [&](TEngineTrack& T) { Instrument(T, 1).MIDIBank = 0; }, true},
      {"MIDI program", [&](TEngineTrack& T) { Instrument(T, 2).MIDIProgram = 0; }, true},
      {"MIDI channel", [&](TEngineTrack& T) { Instrument(T, 3).MIDIChannel = 16; }, true},
      {"drum key", [&](TEngineTrack& T) { Instrument(T, 4).MIDIDrumKey = 36; }, true},
      {"pitch range semitones", [&](TEngineTrack& T) { Instrument(T, 5).PitchRangeSemitones = 2; }, true},
      {"pitch range cents", [&](TEngineTrack& T) { Instrument(T, 6).PitchRangeCents = 0; }, true},
      {"new note action", [&](TEngineTrack& T) { Instrument(T, 7).NewNoteAction = 1; }, true},
      {"plugin operator", [&](TEngineTrack& T) { Instrument(T, 255).PluginOperator = 0; }, true},
      {"settings of slot 256 are never written", [&](TEngineTrack& T) { Instrument(T, 256).MIDIChannel = 1; }, false},
      {"a gain operator in the graph",
       [](TEngineTrack& T) {
         // The operator is not connected to anything; its presence in the graph is enough to
         // require the chunk.
         T.ModularManager->AddOperator(std::make_unique<TEngineModularAmpiferOperator>(&T));
       },
       true},
      {"an effect operator in the graph",
       [](TEngineTrack& T) {
         T.ModularManager->AddOperator(std::make_unique<TEngineModularEffectOperator>(&T));
       },
       true},
  };
  for (const TNeedsCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEngineTrack T;
    C.Setup(T);
    // Several cases set a field to 0 and still need the chunk: zero is a real bank, program, cents
    // value or operator here, not the mark for unset. A neutral bank, for instance, is 0xC000.
    EXPECT_EQ(NeedsModularChunk(T), C.Needs);
  }
}

// Master -> gain -> FinalOut with a delay on the gain, and two instruments.
void BuildGraphSong(TEngineTrack& T) {
  SetupSong(T, 4);
  T.TrackType = ettIT;
  TEngineModularManager& M = *T.ModularManager;
  auto Gain = std::make_unique<TEngineModularAmpiferOperator>(&T);
  // 0.25 is exact in binary, so the value can be compared for equality after the round trip.
  Gain->Gain = 0.25f;
  Gain->X = 300;
  Gain->Y = -40;
  Gain->DelayEnabled = true;
  // The value is 51539607552, whose low 32 bits are all zero. A delay stored or read with 32 bits
  // would come back as 0.
  Gain->DelayMilliseconds = int64_t(12) << 32;
  // The raw pointer is taken before the move, because Gain is empty afterwards. The manager owns
  // the operator from then on, and G is used just for the connections.
  TEngineModularAmpiferOperator* G = Gain.get();
  // An ASSERT that fails here leaves this helper but not the calling test, which would go on with
  // a half-built song and report follow-up failures.
  ASSERT_GE(M.AddOperator(std::move(Gain)), 0);
  ASSERT_TRUE(M.Master->ConnectTo(G));
  ASSERT_TRUE(G->ConnectTo(M.FinalOut));
  // Left neutral on purpose: once the chunk is written, instrument 1 gets a record too, and the
  // test checks for it.
  T.Instruments[1] = std::make_unique<TEngineInstrument>(1);
  T.Instruments[9] = std::make_unique<TEngineInstrument>(9);
  TEngineInstrument& I = *T.Instruments[9];
  I.MIDIBank = 0x0203;
  I.MIDIProgram = 40;
  I.MIDIChannel = 10;
  I.MIDIDrumKey = 38;
  I.PitchRangeSemitones = 12;
  I.PitchRangeCents = 0;
  I.NewNoteAction = 2;
  I.PluginOperator = 3;
  T.Instruments[300] = std::make_unique<TEngineInstrument>(300);
  T.Instruments[300]->MIDIChannel = 5;
}

// One saved block is loaded twice, first with plugin loading and then without it. The first load
// must restore graph, delays and settings, the second the settings alone.
TEST(FormatExtensions, ModularChunkCarriesGraphDelaysAndInstrumentSettings) {
  TEngineTrack Source;
  BuildGraphSong(Source);
  const std::string Block = Save(Source, false);
  const auto List = Chunks(Block);
  const TChunk* Modular = Find(List, "MODU");
  ASSERT_NE(Modular, nullptr);
  EXPECT_EQ(Modular->Body.substr(0, 4), U32(uint32_t(Modular->Body.size() - 4))) << "L counts the rest";

  TEngineTrack Read;
  SetupSong(Read, 4);
  Read.HasPluginBlobs = true; // as instrument readers may leave it
  ASSERT_TRUE(Load(Read, Block).Result);
  EXPECT_FALSE(Read.HasPluginBlobs);
  EXPECT_EQ(GraphBytes(Read), GraphBytes(Source));
  EXPECT_EQ(DelayBytes(Read), DelayBytes(Source));
  ASSERT_EQ(Read.ModularManager->GetCount(), Source.ModularManager->GetCount());
  // Guards the loop below: if no gain operator had been restored, none of its checks would run and
  // the loop would pass without proving anything.
  bool FoundGain = false;
  for (int32_t I = 0; I < Read.ModularManager->GetCount(); ++I)
    if (auto* G = dynamic_cast<TEngineModularAmpiferOperator*>(Read.ModularManager->GetOperator(I))) {
      FoundGain = true;
      EXPECT_EQ(G->Gain, 0.25f);
      EXPECT_TRUE(G->DelayEnabled);
      EXPECT_EQ(G->DelayMilliseconds, int64_t(12) << 32);
      // The wires are checked from both sides of the gain, so the path from Master through it to
      // FinalOut is complete.
      EXPECT_TRUE(Read.ModularManager->Master->HasOutputTo(G));
      EXPECT_TRUE(G->HasOutputTo(Read.ModularManager->FinalOut));
    }
  EXPECT_TRUE(FoundGain);

  ASSERT_NE(Read.GetInstrument(1), nullptr) << "every existing instrument 1..255 has a record";
  EXPECT_EQ(Read.GetInstrument(1)->MIDIBank, 0xC000);
  const TEngineInstrument* I = Read.GetInstrument(9);
  ASSERT_NE(I, nullptr);
  EXPECT_EQ(I->MIDIBank, 0x0203);
  EXPECT_EQ(I->MIDIProgram, 40);
  EXPECT_EQ(I->MIDIChannel, 10);
  EXPECT_EQ(I->MIDIDrumKey, 38);
  EXPECT_EQ(I->PitchRangeSemitones, 12);
  EXPECT_EQ(I->PitchRangeCents, 0);
  EXPECT_EQ(I->NewNoteAction, 2);
  EXPECT_EQ(I->PluginOperator, 3);
  EXPECT_EQ(Read.GetInstrument(300), nullptr) << "slots above 255 are not written";
  // Reading must not create instruments for the gap between the records of slots 1 and 9.
  for (int32_t S = 2; S < 9; ++S) EXPECT_EQ(Read.GetInstrument(S), nullptr) << S;

  // Without plugin loading the records still apply, the graph and delays stay.
  TEngineTrack NoPlugins;
  SetupSong(NoPlugins, 4);
  NoPlugins.LoadPlugins = false;
  // Taken before the load, since these bytes are what the graph must still equal afterwards. The
  // delays are captured in the same way.
  const std::string DefaultGraph = GraphBytes(NoPlugins);
  const std::string DefaultDelays = DelayBytes(NoPlugins);
  ASSERT_TRUE(Load(NoPlugins, Block).Result);
  EXPECT_EQ(GraphBytes(NoPlugins), DefaultGraph);
  EXPECT_EQ(DelayBytes(NoPlugins), DefaultDelays);
  ASSERT_NE(NoPlugins.GetInstrument(9), nullptr);
  EXPECT_EQ(NoPlugins.GetInstrument(9)->MIDIChannel, 10);
  EXPECT_EQ(NoPlugins.GetInstrument(9)->PluginOperator, 3);
}

TEST(FormatExtensions, ModularChunkBodiesCutShortKeepWhatCame) {
  TEngineTrack Source;
  BuildGraphSong(Source);
  TQuvaStream Body;
  // Writes the body alone, without id and chunk length. The body starts with L, so the shortest
  // cuts fall inside L itself.
  SaveModularChunk(Source, Body);
  const std::string Whole = Contents(Body);
  // Every cut point: the reader applies what it has and never reads past the end.
  for (size_t Cut = 0; Cut <= Whole.size(); ++Cut) {
    TEngineTrack Read;
    SetupSong(Read, 4);
    TQuvaStream S;
    S.SetAsString(Whole.substr(0, Cut));
    S.Seek(0);
    LoadModularChunk(Read, S);
    ASSERT_EQ(S.GetSize(), int32_t(Cut));
    // Both ends of the graph must exist after any cut, even when the graph data broke off in the
    // middle, because the rest of the program's connections start and end there.
    ASSERT_NE(Read.ModularManager->FinalOut, nullptr);
    ASSERT_NE(Read.ModularManager->Master, nullptr);
    // The last round is not cut at all and must give the full result, which shows that the bytes
    // used for the damaged rounds were valid.
    if (Cut == Whole.size()) {
      EXPECT_EQ(GraphBytes(Read), GraphBytes(Source));
      EXPECT_EQ(DelayBytes(Read), DelayBytes(Source));
      ASSERT_NE(Read.GetInstrument(9), nullptr);
      EXPECT_EQ(Read.GetInstrument(9)->MIDIChannel, 10);
    }
  }
}

// ---------------------------------------------------------------------------
// Written modules as another reader sees them

TEST(FormatExtensions, OpenMPTReadsThePatternAndChannelNamesWeWrite) {
  OMBRI_REQUIRE_ORACLE(OpenMPTOracle::Available());
  // The names cover an empty one between two others, a pattern name of exactly 32 characters and a
  // channel name of exactly 20, the widths of the two fields.
  const std::vector<std::string> PatternNames = {"Intro", "", std::string(32, 'C')};
  const std::vector<std::string> ChannelNames = {"", "Bass", "", "", "", "Lead line of twenty!"};
  for (const TEngineTrackType Type : {ettXM, ettIT}) {
    SCOPED_TRACE(TEngineTrack::GetTrackTypeName(Type));
    TEngineTrack Track;
    Track.NewSong(Type);
    Track.SetChannelCount(6);
    Track.Order->Clear();
    for (int32_t P = 0; P < 3; ++P) {
      Track.Order->Put(P, uint16_t(P));
      Track.Patterns[size_t(P)]->Resize(64, 6);
      TEnginePatternNote Cell;
      Cell.Note = uint8_t(49 + P);
      Cell.Instrument = 1;
      // Each pattern gets one note on its own row and channel: note 49 in pattern 0, 50 in pattern
      // 1 and 51 in pattern 2.
      Track.Patterns[size_t(P)]->SetNote(P, P, Cell);
      Track.Patterns[size_t(P)]->Name = PatternNames[size_t(P)];
    }
    // Makes the name longer than its field after the expected value was set, so the writer has to
    // cut it back to the 32 characters in PatternNames. Channel 5 is treated the same way below.
    Track.GetPattern(2)->Name += "cut at the field";
    for (int32_t C = 0; C < 6; ++C) Track.ChannelSettings[size_t(C)].Name = ChannelNames[size_t(C)];
    Track.ChannelSettings[5].Name += " and more";

    TQuvaStream File;
    ASSERT_TRUE(Type == ettXM ? SaveXM(Track, File) : SaveIT(Track, File));
    OpenMPTOracle::TModule Oracle;
    std::string Error;
    ASSERT_TRUE(OpenMPTOracle::Read(Contents(File), Oracle, &Error)) << Error;
    ASSERT_GE(Oracle.PatternNames.size(), 3u);
    ASSERT_EQ(Oracle.ChannelNames.size(), 6u);
    // libopenmpt keeps a name with a terminating zero inside the field's size,
    // so it shows one character less of a name that fills the field.
    for (size_t P = 0; P < 3; ++P) EXPECT_EQ(Oracle.PatternNames[P], PatternNames[P].substr(0, 31)) << P;
    for (size_t C = 0; C < 6; ++C) EXPECT_EQ(Oracle.ChannelNames[C], ChannelNames[C].substr(0, 19)) << C;

    // And our own reader agrees.
    TEngineTrack Read;
    File.Seek(0);
    ASSERT_TRUE(Type == ettXM ? LoadXM(Read, File) : LoadIT(Read, File));
    for (int32_t P = 0; P < 3; ++P) EXPECT_EQ(Read.GetPattern(P)->Name, PatternNames[size_t(P)]) << P;
    // Must stop the test if it fails, as the loop below indexes the settings of six channels. More
    // than six are accepted.
    ASSERT_GE(Read.ChannelCount, 6);
    for (int32_t C = 0; C < 6; ++C)
      EXPECT_EQ(Read.ChannelSettings[size_t(C)].Name, ChannelNames[size_t(C)].substr(0, 20)) << C;
  }
}

} // namespace

}  // namespace FormatExtensionsTest
