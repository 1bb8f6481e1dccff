// Tests of the module format recogniser: header edge cases, archives and RIFF nesting, file streams, and every fixture module of the formats the program loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "foundation/QuvaStream.h"
#include "foundation/QuvaZIP.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatMOD.h"
#include "song/formats/FormatChecker.h"

namespace FormatCheckerTest {

namespace {

// ---------------------------------------------------------------------------
// Byte builders

void Put(std::string& S, size_t At, const std::string& Bytes) {
  // The string grows with zero bytes when the write ends past it, and the replaced span is as long
  // as the new bytes, so nothing after it shifts. That lets the builders below fill fields in any
  // order at fixed offsets.
  if (S.size() < At + Bytes.size()) S.resize(At + Bytes.size(), '\0');
  S.replace(At, Bytes.size(), Bytes);
}
// The one-character string is built by count, so a value of 0 is written as a real byte and not
// taken for the end of a C string.
void PutByte(std::string& S, size_t At, uint8_t V) { Put(S, At, std::string(1, static_cast<char>(V))); }
void PutWordLE(std::string& S, size_t At, uint16_t V) {
  PutByte(S, At, static_cast<uint8_t>(V));
  PutByte(S, At + 1, static_cast<uint8_t>(V >> 8));
}
void PutWordBE(std::string& S, size_t At, uint16_t V) {
  PutByte(S, At, static_cast<uint8_t>(V >> 8));
  PutByte(S, At + 1, static_cast<uint8_t>(V));
}
// Lowest byte first: 200 becomes C8 00 00 00. The narrowing cast keeps the low eight bits of the
// shifted value.
std::string DWordLE(uint32_t V) {
  std::string S(4, '\0');
  for (int I = 0; I < 4; ++I) S[I] = static_cast<char>(V >> (8 * I));
  return S;
}
// Highest byte first, as MIDI chunk lengths need it: 6 becomes 00 00 00 06, the first byte coming
// from a shift by 24.
std::string DWordBE(uint32_t V) {
  std::string S(4, '\0');
  for (int I = 0; I < 4; ++I) S[I] = static_cast<char>(V >> (24 - 8 * I));
  return S;
}

// The header fields that decide which tracker an IT file is attributed to. Left at their defaults
// they describe a file expected as "CheeseTracker"; setting Special to 1, or Reserved to other
// bytes such as "abcd", is enough to turn the same versions into "Impulse Tracker 2.14".
struct TITOptions {
  uint16_t Cwt = 0x0214;
  uint16_t Cmwt = 0x0214;
  uint16_t Special = 0;
  std::string Reserved = std::string(4, '\0');
  bool PackedSample = false; // one sample header with the compression flag
};

// Lays out 280 bytes: the header up to 192, two order bytes, the one-entry sample offset table at
// 194, two bytes of padding, and the 80-byte sample header at 200. The table entry must name the
// place where the sample header is put; ITWithSampleAt relies on both numbers when it moves the
// header.
std::string ITFile(const TITOptions& O) {
  std::string S(192, '\0');
  Put(S, 0, "IMPM");
  Put(S, 4, "It Song");
  PutWordLE(S, 32, 2); // orders
  PutWordLE(S, 36, 1); // samples
  PutWordLE(S, 40, O.Cwt);
  PutWordLE(S, 42, O.Cmwt);
  PutWordLE(S, 44, 9);
  PutWordLE(S, 46, O.Special);
  Put(S, 60, O.Reserved);
  Put(S, 192, std::string(2, '\xFF'));      // orders
  Put(S, 194, DWordLE(200));                // sample offset table
  std::string Sample(80, '\0');
  Put(Sample, 0, "IMPS");
  // The bitwise or binds tighter than the conditional, so the byte is 9 for a packed sample and 1
  // otherwise. The two files differ in the compression bit alone.
  Sample[18] = O.PackedSample ? 8 | 1 : 1;
  Put(S, 200, Sample);
  return S;
}

// A bare 96-byte header without orders, samples or patterns, which is enough for recognition. The
// byte at 29 must be 16: one of the edge cases sets it to 17 and expects the file to be refused.
std::string S3MFile(uint16_t Version) {
  std::string S(96, '\0');
  Put(S, 0, "Scream Song");
  PutByte(S, 28, 26);
  PutByte(S, 29, 16);
  PutWordLE(S, 40, Version);
  Put(S, 44, "SCRM");
  return S;
}

// A 31-sample MOD: Patterns patterns of Channels channels, one sample of
// SampleWords words, Extra bytes appended.
std::string MODFile(const std::string& Id, int32_t Channels, int32_t Patterns, int32_t Extra = 0,
                    uint16_t SampleWords = 8, int32_t HighestOrder = -1) {
  // The header adds up as 20 title bytes, 31 sample headers of 30, the song length at 950, one
  // more byte, 128 orders from 952 and the four-byte id at 1080, which makes 1084.
  std::string S(1084, '\0');
  Put(S, 0, "Mod Title");
  // The length word lies 22 bytes into the first sample header, which follows the 20-byte title.
  // It counts words, so the default 8 stands for 16 bytes of sample data.
  PutWordBE(S, 20 + 22, SampleWords);
  PutByte(S, 950, static_cast<uint8_t>(std::max(Patterns, 1)));
  for (int32_t I = 0; I < Patterns; ++I) PutByte(S, 952 + I, static_cast<uint8_t>(I));
  // Order slot 127 lies beyond the song length for the pattern counts used here, so this names a
  // pattern that is not played. With 70 in it, the table speaks of 71 patterns while 64 are stored
  // and listed.
  if (HighestOrder >= 0) PutByte(S, 952 + 127, static_cast<uint8_t>(HighestOrder));
  Put(S, 1080, Id);
  // A pattern takes 64 rows of 4 bytes per channel, hence 256. Two patterns of 4 channels with the
  // default sample add 2048 + 16 bytes, for a file of 3148. The size tells the variants apart, so
  // a single Extra byte is enough to have an "M.K." file refused.
  S.append(static_cast<size_t>(Patterns) * Channels * 256 + 2u * SampleWords + Extra, '\0');
  return S;
}

// The older layout has 15 sample headers and no id: 20 + 15 * 30 puts the song length at 470, the
// orders at 472 and the patterns at 600. With one pattern the file is 1656 bytes, so offset 1080
// falls inside pattern data and a mark can be written there without changing the size.
std::string MOD15File(int32_t Patterns, int32_t Extra = 0) {
  std::string S(600, '\0');
  Put(S, 0, "Old Song");
  PutWordBE(S, 20 + 22, 16);
  PutByte(S, 470, static_cast<uint8_t>(Patterns));
  for (int32_t I = 0; I < Patterns; ++I) PutByte(S, 472 + I, static_cast<uint8_t>(I));
  S.append(static_cast<size_t>(Patterns) * 1024 + 32 + Extra, '\0');
  return S;
}

// A Standard MIDI File with the given track bodies (each gets its "MTrk" header).
std::string MIDIFile(uint16_t Format, uint16_t Division, const std::vector<std::string>& Tracks,
                     uint16_t AnnouncedTracks = 0xFFFF) {
  // The header is 14 bytes: the id, a length of 6 and three big-endian words. The words are
  // written at 8, 10 and 12, and the string grows by two bytes with each.
  std::string S = "MThd" + DWordBE(6);
  PutWordBE(S, 8, Format);
  // 0xFFFF stands for "as many as given". Another value lets a case append its own chunks by hand
  // after the header and still announce them.
  PutWordBE(S, 10, AnnouncedTracks == 0xFFFF ? static_cast<uint16_t>(Tracks.size()) : AnnouncedTracks);
  PutWordBE(S, 12, Division);
  for (const std::string& T : Tracks) S += "MTrk" + DWordBE(static_cast<uint32_t>(T.size())) + T;
  return S;
}

std::string TrackName(const std::string& Name) {
  // The event starts with a zero byte, so its prefix needs the explicit length 3. The name's
  // length is stored as a single byte, which holds for names up to 127 characters; above that the
  // high bit would mark a longer variable-length number.
  return std::string("\x00\xFF\x03", 3) + static_cast<char>(Name.size()) + Name;
}
// The explicit length is needed because the first byte is zero: built from a plain C string, the
// constant would come out empty.
const std::string EndOfTrack("\x00\xFF\x2F\x00", 4);
// Note on, then a note off by running status, and a tempo event.
const std::string SomeEvents("\x00\x90\x3C\x40\x10\x3C\x00\x00\xFF\x51\x03\x07\xA1\x20", 14);

// An unrelated chunk stands before "data", so the recogniser has to step over it by its length to
// reach the MIDI bytes. The wrapper adds 32 bytes. The inner file must still reach the minimum
// size by itself: 30 bytes inside a 62-byte RIFF file are expected to be refused.
std::string RIFFMIDI(const std::string& Inner) {
  std::string Body = "RMID" + std::string("INFO") + DWordLE(4) + "abcd" + "data" +
                     DWordLE(static_cast<uint32_t>(Inner.size())) + Inner;
  return "RIFF" + DWordLE(static_cast<uint32_t>(Body.size())) + Body;
}

// The title field runs from 17 to the 0x1A at 37, so a title longer than 20 characters would be
// partly overwritten. The edge cases cut this file short: 82 bytes are still expected to be
// recognised, 79 are not.
std::string XMFile(const std::string& Title, const std::string& Tracker) {
  std::string S(336, '\0');
  Put(S, 0, "Extended Module: ");
  Put(S, 17, Title);
  PutByte(S, 37, 0x1A);
  Put(S, 38, Tracker);
  return S;
}

// Taking the larger of both sizes means a string already longer than Size is returned whole and
// not cut.
std::string Padded(std::string S, size_t Size) {
  S.resize(std::max(S.size(), Size), '\0');
  return S;
}

// The stored length counts the whole file, including the 8 bytes of magic and length. LengthDelta
// falsifies it while the chunks stay as they are: a 30-byte "SONG" chunk and an empty "DONE" make
// 54 bytes, and a delta of -40 announces 14, less than the first chunk needs.
std::string OwnFile(const std::string& Magic, const std::vector<std::pair<std::string, std::string>>& Chunks,
                    int32_t LengthDelta = 0) {
  std::string Body;
  for (const auto& [Id, Data] : Chunks) Body += Id + DWordLE(static_cast<uint32_t>(Data.size())) + Data;
  return Magic + DWordLE(static_cast<uint32_t>(8 + Body.size() + LengthDelta)) + Body;
}

// Entries are added in the order given, which the callers use to place a text or a "mimetype"
// entry ahead of the module. Failures are reported with EXPECT because the fatal ASSERT form
// cannot be used in a function that returns a value.
std::string ZIPOf(const std::vector<std::pair<std::string, std::string>>& Entries) {
  TQuvaZIP Zip;
  for (const auto& [Name, Bytes] : Entries) {
    TQuvaStream Content;
    Content.SetAsString(Bytes);
    EXPECT_TRUE(Zip.AddFile(Name, Content));
  }
  TQuvaStream Out;
  EXPECT_TRUE(Zip.SaveToStream(Out));
  return Out.GetAsString();
}

// Kind is an int although the recogniser delivers a byte: it prints as a number and not as a
// character, and the initial -1 matches no real result. Equality covers all three members, so a
// right type with a wrong title still fails.
struct TResult {
  int Kind = -1;
  std::string FormatText;
  std::string Title;
  bool operator==(const TResult&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const TResult& R) {
  return Out << "{" << R.Kind << ", \"" << R.FormatText << "\", \"" << R.Title << "\"}";
}

// The outputs are filled with junk before the call. A refused file compares equal to None only if
// the recogniser has set the kind to 0 and emptied both texts itself.
TResult Recognise(TQuvaStream& Stream) {
  uint8_t Kind = 99;
  std::string Text = "stale", Title = "stale";
  FormatChecker::GetModuleInfo(Stream, Kind, Text, Title);
  return {Kind, Text, Title};
}

TResult Recognise(const std::string& Bytes) {
  TQuvaStream Stream;
  Stream.SetAsString(Bytes);
  const TResult R = Recognise(Stream);
  EXPECT_EQ(Stream.GetSize(), static_cast<int32_t>(Bytes.size())) << "the recogniser changed the stream";
  return R;
}

// The ZIP switch is process-wide: tests that turn it off put it back.
class TZIPSwitch {
public:
  // The old value is read before the new one is stored, and the destructor restores it, also when
  // a failed ASSERT leaves the test early. Keep the object named: a temporary would put the switch
  // back at the end of its own statement.
  explicit TZIPSwitch(bool On) : Saved(FormatChecker::DoCheckZIP.load()) { FormatChecker::DoCheckZIP = On; }
  ~TZIPSwitch() { FormatChecker::DoCheckZIP = Saved; }

private:
  bool Saved;
};

const TResult None{0, "", ""};

// ---------------------------------------------------------------------------
// Header edge cases

struct THeaderCase {
  const char* Name;
  // A function and not a string, so the table holds recipes and a file is built just before it is
  // checked.
  std::function<std::string()> Bytes;
  TResult Expected;
};

TEST(FormatCheckerTest, HeaderEdgeCases) {
  // The options are captured by value because the returned function runs long after this lambda's
  // parameter is gone.
  const auto IT = [](TITOptions O) { return [O] { return ITFile(O); }; };
  // Many rows come in pairs that differ in one field or one byte, to pin down where a rule turns.
  // Some expected texts are computed: the Schism versions 0x1064 and 0x10C0 lie 92 apart, and so
  // do the days 2009-11-20 and 2010-02-20. The MT2 version 0x0250 reads 2.80 since 0x50 is 80, and
  // the SMPTE division 0xE728 means 25 frames of 40 ticks, or 1000.
  const THeaderCase Cases[] = {
      // Size
      {"30 bytes are never enough", [] { return Padded("OKTASONG", 30); }, None},
      {"31 bytes are", [] { return Padded("OKTASONG", 31); }, {14, "Oktalyzer", ""}},
      {"an empty stream", [] { return std::string(); }, None},
      // IT trackers
      {"CheeseTracker", IT({}), {4, "CheeseTracker", "It Song"}},
      {"IT 2.14 with special 1", IT({.Special = 1}), {4, "Impulse Tracker 2.14", "It Song"}},
      {"IT 2.15", IT({.Cwt = 0x0217, .Cmwt = 0x0215}), {4, "Impulse Tracker 2.15", "It Song"}},
      {"IT 2.14p3", IT({.Cwt = 0x0217, .Cmwt = 0x0214}), {4, "Impulse Tracker 2.14p3", "It Song"}},
      {"IT 2.00", IT({.Cwt = 0x0200, .Cmwt = 0x0200}), {4, "Impulse Tracker 2.00", "It Song"}},
      {"sample-packed IT", IT({.Special = 1, .PackedSample = true}), {4, "Sample Packed IT 2.14", "It Song"}},
      {"packed samples unseen below 2.14", IT({.Cwt = 0x0211, .Cmwt = 0x0200, .PackedSample = true}),
       {4, "Impulse Tracker 2.11", "It Song"}},
      {"Schism date", IT({.Cwt = 0x1064}), {4, "Schism Tracker 2009-11-20 (IT)", "It Song"}},
      {"Schism date across a year", IT({.Cwt = 0x10C0}), {4, "Schism Tracker 2010-02-20 (IT)", "It Song"}},
      {"Schism digits", IT({.Cwt = 0x1020}), {4, "Schism Tracker 0.20 (IT)", "It Song"}},
      {"OpenMPT", IT({.Cwt = 0x5117, .Reserved = "OMPT"}), {4, "OpenMPT 1.17 (IT)", "It Song"}},
      {"OpenMPT compatible", IT({.Cwt = 0x5117}), {4, "OpenMPT 1.17 (compat.) (IT)", "It Song"}},
      {"OpenMPT 1.17+", IT({.Cwt = 0x0214, .Cmwt = 0x0888}), {4, "OpenMPT 1.17+", "It Song"}},
      {"MPT 1.09", IT({.Cwt = 0x0200, .Cmwt = 0x0217}), {4, "MPT 1.09 - 1.16 / OMPT compat.", "It Song"}},
      {"ModPlug 1.00a5", IT({.Cwt = 0x0202}), {4, "ModPlug Tracker 1.00a5", "It Song"}},
      {"ChibiTracker", IT({.Reserved = "CHBI"}), {4, "ChibiTracker", "It Song"}},
      {"our own IT", IT({.Cwt = 0x6000}), {4, "Ombrivaster (IT)", "It Song"}},
      {"unknown tracker", IT({.Cwt = 0x2000}), {4, "Unknown tracker (IT)", "It Song"}},
      // S3M, XM and the other headers
      {"S3M 3.20", [] { return S3MFile(0x1320); }, {2, "Scream Tracker 3.20", "Scream Song"}},
      {"our own S3M", [] { return S3MFile(0x6000); }, {2, "Ombrivaster (S3M)", "Scream Song"}},
      {"S3M type byte not 16", [] { auto S = S3MFile(0x1320); S[29] = 17; return S; }, None},
      {"XM", [] { return XMFile("Xm Song", "FastTracker v2.00"); }, {3, "FastTracker v2.00", "Xm Song"}},
      {"XM with a short order table", [] { return XMFile("Xm Song", "FT2").substr(0, 82); }, {3, "FT2", "Xm Song"}},
      {"XM cut inside the song header", [] { return XMFile("Xm Song", "FT2").substr(0, 79); }, None},
      {"STM, id in any case",
       [] {
         // 1168 bytes hold the 48-byte header, 31 sample headers of 32 and 128 orders, with no
         // pattern after them.
         std::string S(1168, '\0');
         Put(S, 0, "Stm Song");
         Put(S, 20, "!Scream!");
         PutByte(S, 28, 26);
         PutByte(S, 29, 2);
         // The minor version comes before the major one, and both are plain numbers, not nibbles:
         // 21 and then 2 give "2.21".
         PutByte(S, 30, 21);
         PutByte(S, 31, 2);
         return S;
       },
       {11, "Scream Tracker 2.21", "Stm Song"}},
      {"MTM", [] { return Padded("MTM\x10Mtm Song", 66); }, {8, "MultiTracker Module 1.0", "Mtm Song"}},
      {"MTM of 33 channels", [] { auto S = Padded("MTM\x10Mtm Song", 66); S[33] = 33; return S; }, None},
      {"669", [] { return Padded("ifA 669 song", 497); }, {13, "669 Composer Module", "A 669 song"}},
      {"extended 669", [] { return Padded("JNsong", 497); }, {13, "Extended 669 Composer Module", "song"}},
      {"669 of 241 patterns", [] { auto S = Padded("ifsong", 497); S[111] = '\xF1'; return S; }, None},
      {"IMF", [] { auto S = Padded("Imf Song", 832); Put(S, 60, "IM10"); return S; }, {6, "Imago Orpheus", "Imf Song"}},
      {"X-Tracker DMF",
       [] { auto S = Padded("DDMF\x08XTRACKER", 66); Put(S, 13, "Dmf Song"); return S; },
       {6, "X-Tracker", "Dmf Song"}},
      {"other DMF", [] { return Padded("DDMF\x08OtherTrk", 66); }, {6, "OtherTrk", ""}},
      {"DMF version 0", [] { return Padded("DDMF\x00XTRACKER", 66); }, None},
      {"MT2", [] { auto S = Padded("MT20", 382); PutWordLE(S, 8, 0x0250); Put(S, 42, "Mt2 Song"); return S; },
       {5, "MadTracker 2.80", "Mt2 Song"}},
      {"own format name", [] { return OwnFile("OXVF", {{"INFO", "xyz"}, {"NAME", "\x05Hello"}, {"DONE", ""}}); },
       {6, "Ombrivaster", "Hello"}},
      {"older own format", [] { return Padded(OwnFile("OXVM", {{"SONG", "abc"}, {"DONE", ""}}), 40); },
       {6, "Ombrivaster", ""}},
      {"own format name longer than its chunk",
       [] { return OwnFile("OXVF", {{"NAME", "\x09Hi"}, {"DONE", std::string(20, 'x')}}); },
       {6, "Ombrivaster", ""}},
      {"own format shorter than its chunks", [] { return OwnFile("OXVF", {{"SONG", std::string(30, 's')}, {"DONE", ""}}, -40); },
       None},
      // MOD
      {"M.K.", [] { return MODFile("M.K.", 4, 2); }, {1, "Amiga-ProTracker", "Mod Title"}},
      {"M.K. and one byte more", [] { return MODFile("M.K.", 4, 2, 1); }, None},
      {"M.K. of 8 channels' size", [] { return MODFile("M.K.", 8, 2); }, {1, "Mod's Gave/Grave Composer", "Mod Title"}},
      {"TDZ3", [] { return MODFile("TDZ3", 3, 1); }, {1, "3 Channel Amiga Module", "Mod Title"}},
      {"16CH", [] { return MODFile("16CH", 16, 1); }, {1, "16 Channel Amiga Module", "Mod Title"}},
      {"10CN", [] { return MODFile("10CN", 10, 1); }, {1, "10 Channel TakeTracker", "Mod Title"}},
      {"FLT8", [] { return MODFile("FLT8", 8, 1); }, {1, "8 Channel StarTrekker", "Mod Title"}},
      {"6CHN", [] { return MODFile("6CHN", 6, 1); }, {1, "6 Channel Amiga Module", "Mod Title"}},
      {"M.K. naming 71 patterns, 64 stored", [] { return MODFile("M.K.", 4, 64, 0, 8, 70); },
       {1, "Amiga-ProTracker", "Mod Title"}},
      {"M!K! naming 71 patterns, 64 stored", [] { return MODFile("M!K!", 4, 64, 0, 8, 70); }, None},
      {"15 samples", [] { return MOD15File(3); }, {1, "15 Instrument Amiga Module", "Old Song"}},
      {"15 samples and one byte more", [] { return MOD15File(3, 1); }, None},
      {"15 samples, packed-data mark at 1080",
       [] { auto S = MOD15File(1); Put(S, 1080, "PP"); return S; }, None},
      // MIDI
      {"MIDI with a track name",
       [] { return MIDIFile(1, 96, {SomeEvents + TrackName(std::string("Piano\0", 6)) + EndOfTrack}); },
       {6, "MIDI 1 - 96 PPQN", "Piano"}},
      {"MIDI SMPTE timing", [] { return MIDIFile(0, 0xE728, {EndOfTrack + std::string(20, '\0')}); },
       {6, "MIDI 0 - 1000 PPQN", ""}},
      {"RIFF MIDI", [] { return RIFFMIDI(MIDIFile(1, 96, {SomeEvents + EndOfTrack})); }, {6, "RIFF MIDI 1 - 96 PPQN", ""}},
      {"RIFF MIDI holding 30 bytes", [] { return RIFFMIDI(Padded(MIDIFile(1, 96, {EndOfTrack}), 30)); }, None},
      {"MIDI name in the second track",
       [] { return MIDIFile(1, 480, {SomeEvents + EndOfTrack, TrackName("Bass") + EndOfTrack}); },
       {6, "MIDI 1 - 480 PPQN", "Bass"}},
      {"MIDI name after the end of track is not read",
       [] { return MIDIFile(1, 480, {EndOfTrack + TrackName("Late") + std::string(10, '\0')}); },
       {6, "MIDI 1 - 480 PPQN", ""}},
      {"MIDI chunk of another id: the next header follows its header",
       [] {
         // The foreign chunk claims nearly 2 GiB. Skipping by that length would leave the file, so
         // the name is found only if the search goes on directly after the chunk's 8-byte header.
         std::string S = MIDIFile(1, 96, {}, 2) + "XTRA" + DWordBE(0x7FFFFFFF);
         return S + "MTrk" + DWordBE(40) + TrackName("Strings") + EndOfTrack + std::string(20, '\0');
       },
       {6, "MIDI 1 - 96 PPQN", "Strings"}},
      {"MIDI track longer than the file",
       [] {
         // Two lengths overrun here: the track announces 100000 bytes, and the name event 127
         // where 9 follow. The expected title is what the file really holds.
         std::string S = MIDIFile(1, 96, {}, 1) + "MTrk" + DWordBE(100000) + SomeEvents;
         return S + std::string("\x00\xFF\x03\x7F", 4) + "Cut short";
       },
       {6, "MIDI 1 - 96 PPQN", "Cut short"}},
  };
  for (const THeaderCase& Case : Cases) EXPECT_EQ(Recognise(Case.Bytes()), Case.Expected) << Case.Name;
}

TEST(FormatCheckerTest, S3MTrackerTexts) {
  // The top nibble picks the tracker and the other three give the version, so 0x5131 is OpenMPT
  // 1.31. A nibble without a tracker, such as 7, falls back to "Scream Tracker 3.xx". 0x4100 is an
  // exception within the Schism range and carries the program's own name.
  const std::pair<uint16_t, const char*> Cases[] = {
      {0x0000, "Scream Tracker 3.xx"},          {0x1320, "Scream Tracker 3.20"},
      {0x2155, "Imago Orpheus 1.55 (S3M)"},     {0x3214, "Impulse Tracker 2.14 (S3M)"},
      {0x3216, "Impulse Tracker 2.14p2 (S3M)"}, {0x3100, "Impulse Tracker 1.00 (S3M)"},
      {0x4100, "Ombrivaster (S3M)"},            {0x4064, "Schism Tracker 2009-11-20 (S3M)"},
      {0x4020, "Schism Tracker 0.20 (S3M)"},    {0x5131, "OpenMPT 1.31 (S3M)"},
      {0x6000, "Ombrivaster (S3M)"},            {0x7000, "Scream Tracker 3.xx"},
      {0x13AF, "Scream Tracker 3.:?"}, // nibbles above 9 as the characters after '9'
  };
  for (const auto& [Version, Text] : Cases) EXPECT_EQ(FormatChecker::GetS3MTrackerText(Version), Text) << Version;
}

TEST(FormatCheckerTest, ReadVarLenStopsAtTheTrackEnd) {
  // Seven bits per byte, with the high bit set while more follow: 81 80 00 gives 1 << 14, or
  // 0x4000. The last two bytes both ask for a successor that is not there, and give 0x7F << 7 |
  // 0x7F, or 0x3FFF.
  const uint8_t Bytes[] = {0x81, 0x80, 0x00, 0x7F, 0xFF, 0xFF};
  int64_t Position = 0;
  EXPECT_EQ(FormatChecker::ReadVarLen(Bytes, 6, Position), 0x4000u);
  EXPECT_EQ(Position, 3);
  EXPECT_EQ(FormatChecker::ReadVarLen(Bytes, 6, Position), 0x7Fu);
  EXPECT_EQ(FormatChecker::ReadVarLen(Bytes, 6, Position), 0x3FFFu); // continues past the end: stops there
  EXPECT_EQ(Position, 6);
  // At the end a read gives 0 and leaves the position alone, so a caller has to watch the position
  // to notice that the data has run out.
  EXPECT_EQ(FormatChecker::ReadVarLen(Bytes, 6, Position), 0u);
  EXPECT_EQ(Position, 6);
}

// ---------------------------------------------------------------------------
// Archives and nesting

TEST(FormatCheckerTest, ZIPHoldingAModuleFollowsTheSwitch) {
  // The text entry comes first and is longer than the 31-byte minimum, so the recogniser has to
  // examine it, reject it and go on to the second entry.
  const std::string Zip = ZIPOf({{"readme.txt", "Just some words about the song, nothing more."},
                                 {"song.xm", XMFile("Zipped Song", "FastTracker v2.00")}});
  {
    TZIPSwitch On(true);
    EXPECT_EQ(Recognise(Zip), (TResult{3, "FastTracker v2.00", "Zipped Song"}));
  }
  {
    TZIPSwitch Off(false);
    EXPECT_EQ(Recognise(Zip), None);
  }
  TZIPSwitch On(true);
  // The own ZIP+XML format is not looked into.
  EXPECT_EQ(Recognise(ZIPOf({{"mimetype", "audio/oxv"}, {"song.xm", XMFile("X", "T")}})), None);
  // The counterpart to the line before: a "mimetype" entry alone does not stop the search, its
  // content does.
  EXPECT_EQ(Recognise(ZIPOf({{"mimetype", "audio/other"}, {"song.xm", XMFile("X", "T")}})), (TResult{3, "T", "X"}));
}

TEST(FormatCheckerTest, NestingIsFollowedToAFixedDepth) {
  TZIPSwitch On(true);
  const std::string Module = MODFile("M.K.", 4, 1);
  const TResult AsMOD{1, "Amiga-ProTracker", "Mod Title"};
  std::string Nested = Module;
  // Depth equals the number of archives around the module. The last pass goes one level beyond the
  // limit and expects nothing to be found.
  for (int32_t Depth = 1; Depth <= FormatChecker::MaxNestingDepth + 1; ++Depth) {
    Nested = ZIPOf({{"level" + std::to_string(Depth) + ".zip", Nested}});
    EXPECT_EQ(Recognise(Nested), Depth <= FormatChecker::MaxNestingDepth ? AsMOD : None) << Depth;
  }
  // RIFF data chunks count as a level too.
  const std::string MIDI = MIDIFile(1, 96, {SomeEvents + EndOfTrack});
  // Two archives and the RIFF chunk make three levels here and four on the next line. These counts
  // are written out, unlike the loop above, so both lines need changing if MaxNestingDepth does.
  EXPECT_EQ(Recognise(ZIPOf({{"a.zip", ZIPOf({{"song.rmi", RIFFMIDI(MIDI)}})}})).FormatText, "RIFF MIDI 1 - 96 PPQN");
  EXPECT_EQ(Recognise(ZIPOf({{"a.zip", ZIPOf({{"b.zip", ZIPOf({{"song.rmi", RIFFMIDI(MIDI)}})}})}})), None);
}

// An IT file whose one sample header, packed, lies at Offset.
std::string ITWithSampleAt(uint32_t Offset) {
  TITOptions O;
  // Non-zero reserved bytes keep the file from being named CheeseTracker, so the result depends on
  // whether the sample header was reached.
  O.Reserved = "abcd";
  O.PackedSample = true;
  std::string S = ITFile(O);
  const std::string Sample = S.substr(200, 80);
  // The old sample header is cut off, the table entry is pointed at the new place, and Put fills
  // the gap with zeros. Offset must be at least 200, or the sample would overwrite the header or
  // the table.
  S.resize(200);
  Put(S, 194, DWordLE(Offset));
  Put(S, Offset, Sample);
  return S;
}

// An archive's entries are decoded only as far as the tests read them: a
// header near the start costs its first block, one further in its way there,
// and nothing is read past MaxHeaderBytes.
TEST(FormatCheckerTest, ZIPEntriesAreReadOnlyAsFarAsTheTestsNeed) {
  TZIPSwitch On(true);
  constexpr int64_t Most = FormatChecker::MaxHeaderBytes;
  struct TCase {
    const char* Name;
    std::string Module;
    TResult Expected;
    int64_t MostUnpacked;
  };
  // The limits show how much decoding a header may cost. The MOD has 1084 + 100 * 1024 + 16 =
  // 103500 bytes, yet must be settled from the first block. For the sample header past the bound,
  // the packed flag stays unseen and the plain tracker name is expected.
  const TCase Cases[] = {
      {"XM", Padded(XMFile("Zipped Song", "FastTracker v2.00"), 3 << 20), {3, "FastTracker v2.00", "Zipped Song"},
       TQuvaZIPHeadStream::FirstHead},
      // The size rule of a MOD takes the entry's whole size.
      {"MOD longer than the first block", MODFile("M.K.", 4, 100), {1, "Amiga-ProTracker", "Mod Title"},
       TQuvaZIPHeadStream::FirstHead},
      {"IT sample header further in", ITWithSampleAt(300000), {4, "Sample Packed IT 2.14", "It Song"}, 2 * Most},
      {"IT sample header past the bound", ITWithSampleAt(uint32_t(Most) + 1000), {4, "Impulse Tracker 2.14", "It Song"},
       2 * Most},
  };
  for (const TCase& C : Cases) {
    TQuvaStream Zip;
    Zip.SetAsString(ZIPOf({{"song", C.Module}}));
    // A new budget for each case, since its counters add up over calls.
    EngineLoad::TUnpackBudget Budget;
    TResult R;
    uint8_t Kind = 0;
    FormatChecker::GetModuleInfo(Zip, Kind, R.FormatText, R.Title, Budget);
    R.Kind = Kind;
    EXPECT_EQ(R, C.Expected) << C.Name;
    EXPECT_LE(Budget.Unpacked, C.MostUnpacked) << C.Name;
    // The loader's allowance is charged as a load would charge it.
    EXPECT_EQ(Budget.Left, EngineLoad::MaxUnpackedPerLoad - int64_t(C.Module.size())) << C.Name;
  }
}

// 500 MiB of zeros in a small archive: nothing to recognise, and only the
// first block of the entry is ever decoded.
TEST(FormatCheckerTest, ZIPBombIsRecognisedFromItsFirstBytes) {
  TZIPSwitch On(true);
  TestSupport::TempDir Dir;
  const std::string Path = Dir.File("zeros.zip");
  constexpr uint32_t Zeros = 500u << 20;
  ASSERT_TRUE(TestSupport::WriteZIPOfZeros(Path, "zeros.mod", Zeros));
  TQuvaFileStream Stream(Path);
  ASSERT_LT(Stream.GetSize(), 1 << 20);
  EngineLoad::TUnpackBudget Budget;
  TResult R;
  uint8_t Kind = 0;
  FormatChecker::GetModuleInfo(Stream, Kind, R.FormatText, R.Title, Budget);
  R.Kind = Kind;
  EXPECT_EQ(R, None);
  EXPECT_EQ(Budget.Entries, 1);
  EXPECT_GT(Budget.Unpacked, 0);
  EXPECT_LE(Budget.Unpacked, TQuvaZIPHeadStream::FirstHead);
  // The full 524288000 bytes are charged although no more than the first block was unpacked.
  EXPECT_EQ(Budget.Left, EngineLoad::MaxUnpackedPerLoad - Zeros);

  // Such an archive is a sound one: the loader's walk unpacks its entry whole
  // (shown on a smaller one, to spare the memory).
  const std::string Small = Dir.File("small.zip");
  ASSERT_TRUE(TestSupport::WriteZIPOfZeros(Small, "zeros.mod", (3 << 20) + 5));
  TQuvaFileStream SmallStream(Small);
  EngineLoad::TUnpackBudget LoadBudget;
  // The -1 remains if the callback is never reached, which sets that case apart from an entry of
  // size 0. Returning false from the callback declines the entry, and the walk then reports that
  // nothing was taken.
  int64_t Seen = -1;
  EXPECT_FALSE(EngineLoad::WalkZIPEntries(SmallStream, LoadBudget, [&](TQuvaStream& Content) {
    Seen = Content.GetSize();
    return false;
  }));
  EXPECT_EQ(Seen, (3 << 20) + 5);
}

TEST(FormatCheckerTest, WorksOnFileStreams) {
  TZIPSwitch On(true);
  TestSupport::TempDir Dir;
  const std::pair<std::string, TResult> Files[] = {
      {MODFile("M.K.", 4, 2), {1, "Amiga-ProTracker", "Mod Title"}},
      {ZIPOf({{"a.txt", "text, text and more text"}, {"b.s3m", S3MFile(0x1320)}}),
       {2, "Scream Tracker 3.20", "Scream Song"}},
      {RIFFMIDI(MIDIFile(0, 120, {TrackName("Lead") + EndOfTrack})), {6, "RIFF MIDI 0 - 120 PPQN", "Lead"}},
      {std::string(20, 'x'), None},
  };
  int32_t Index = 0;
  for (const auto& [Bytes, Expected] : Files) {
    // The index moves on here, before the messages below use it: a failure labelled 1 belongs to
    // "file0".
    const std::string Path = Dir.File("file" + std::to_string(Index++));
    ASSERT_TRUE(TestSupport::WriteFileBytes(Path, Bytes));
    TQuvaFileStream Stream(Path);
    ASSERT_TRUE(Stream.HasFile());
    EXPECT_EQ(Recognise(Stream), Expected) << Index;
    EXPECT_EQ(Stream.GetSize(), static_cast<int32_t>(Bytes.size()));
  }
}

// ---------------------------------------------------------------------------
// Real files

std::string Lower(std::string S) {
  // The detour over unsigned char is required: std::tolower is undefined for negative values,
  // which a plain char above 127 can have.
  for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

// The first line that yields fields names the columns, and later rows become maps keyed by those
// names. A short row simply lacks the missing keys, and an empty cell at the very end of a line
// yields no field, so reading such a column with at() throws.
std::vector<std::map<std::string, std::string>> ReadTSV(const std::string& Path) {
  std::vector<std::map<std::string, std::string>> Rows;
  std::istringstream In(TestSupport::ReadFileBytes(Path));
  std::string Line;
  std::vector<std::string> Header;
  while (std::getline(In, Line)) {
    std::vector<std::string> Fields;
    std::string Field;
    std::istringstream LineIn(Line);
    while (std::getline(LineIn, Field, '\t')) Fields.push_back(Field);
    if (Header.empty()) {
      Header = Fields;
      continue;
    }
    std::map<std::string, std::string> Row;
    for (size_t I = 0; I < Header.size() && I < Fields.size(); ++I) Row[Header[I]] = Fields[I];
    Rows.push_back(Row);
  }
  return Rows;
}

struct TFixture {
  std::string Path; // relative to the fixtures folder
  int Kind = 0;
  std::string FormatText; // empty: not checked
};

// Every module of the formats the program loads, with the type it must be
// recognised as: MOD-like files by the size table (a file that breaks the
// exact-size rule is no MOD file), the others by their extension.
std::vector<TFixture> LoadableFixtures() {
  const std::string Root = TestSupport::FixturesDir();
  // Keyed by relative path, the map keeps one entry per file and returns the list sorted, whatever
  // order the directory walk has.
  std::map<std::string, TFixture> Found;
  for (const auto& Row : ReadTSV(Root + "/expected/mod-header-sizes.tsv")) {
    // Kind stays 0 when no prefix below matches, which makes the file one that must be refused.
    // For 31-sample files the text is left open.
    TFixture F{Row.at("file"), 0, ""};
    const std::string& Matches = Row.at("matches");
    if (Matches.starts_with("31-sample")) {
      F.Kind = 1;
    } else if (Matches.starts_with("8-channel")) {
      F = {F.Path, 1, "Mod's Gave/Grave Composer"};
    } else if (Matches.starts_with("15-sample")) {
      F = {F.Path, 1, "15 Instrument Amiga Module"};
    }
    Found[F.Path] = F;
  }
  // ".sts" is a Scream Tracker 1 song (file type 1), which the STM reader refuses.
  const std::map<std::string, int> ByExtension = {{".s3m", 2}, {".stm", 11}, {".sts", 0}, {".mtm", 8},
                                                  {".669", 13}, {".okt", 14}};
  for (const auto& Entry : std::filesystem::recursive_directory_iterator(Root + "/modules")) {
    if (!Entry.is_regular_file()) continue;
    const std::string Relative = std::filesystem::relative(Entry.path(), Root).string();
    const std::string Name = Entry.path().filename().string();
    auto It = ByExtension.find(Lower(Entry.path().extension().string()));
    // Some Oktalyzer files carry their type as a name prefix, so the text after the last dot says
    // nothing about them. The prefix test is case-sensitive, unlike the extension lookup.
    if (Name.starts_with("OKT.")) It = ByExtension.find(".okt");
    // Files already listed by the size table keep their entry from there; the extension decides
    // for the rest.
    if (It != ByExtension.end() && !Found.count(Relative)) Found[Relative] = {Relative, It->second, ""};
  }
  std::vector<TFixture> Result;
  for (const auto& [Path, F] : Found) Result.push_back(F);
  return Result;
}

TEST(FormatCheckerTest, EveryFixtureModuleIsRecognisedWithItsType) {
  OMBRI_REQUIRE_FIXTURES();
  const std::string Root = TestSupport::FixturesDir();
  const std::vector<TFixture> Fixtures = LoadableFixtures();
  // Without a lower bound, an empty or misplaced fixtures folder would let the loop below pass
  // without checking anything.
  ASSERT_GT(Fixtures.size(), 90u);
  // Titles as another reader sees them, where it lists them.
  std::map<std::string, std::string> Titles;
  for (const auto& Row : ReadTSV(Root + "/expected/module-facts.tsv")) Titles[Row.at("file")] = Row.at("title");

  std::map<int, int> PerKind;
  for (const TFixture& F : Fixtures) {
    const std::string Bytes = TestSupport::ReadFileBytes(Root + "/" + F.Path);
    const TResult R = Recognise(Bytes);
    EXPECT_EQ(R.Kind, F.Kind) << F.Path << " " << R;
    ++PerKind[R.Kind];
    if (!F.FormatText.empty()) {
      EXPECT_EQ(R.FormatText, F.FormatText) << F.Path;
    }
    if (R.Kind != 0) {
      EXPECT_FALSE(R.FormatText.empty()) << F.Path;
      const auto Title = Titles.find(F.Path);
      // A 669 title is its whole 108-byte message; other readers show its first line.
      if (Title != Titles.end()) {
        EXPECT_EQ(F.Kind == 13 ? R.Title.substr(0, Title->second.size()) : R.Title, Title->second) << F.Path;
      }
    }
    // The recogniser names a MOD exactly when the MOD reader takes the file.
    if (F.Kind == 1 || Lower(F.Path).ends_with(".mod")) {
      TQuvaStream Stream;
      Stream.SetAsString(Bytes);
      TEngineTrack Song;
      EXPECT_EQ(LoadMOD(Song, Stream), R.Kind == 1) << F.Path;
    }
  }
  // Counts what was recognised, not what was expected. Indexing the map with an absent kind
  // creates a 0, which then fails the comparison.
  for (const int Kind : {1, 2, 8, 11, 13, 14}) EXPECT_GT(PerKind[Kind], 0) << "no fixture recognised as " << Kind;
}

TEST(FormatCheckerTest, ThreadsRecogniseIndependently) {
  OMBRI_REQUIRE_FIXTURES();
  const std::string Root = TestSupport::FixturesDir();
  std::vector<std::string> Files;
  for (const TFixture& F : LoadableFixtures()) Files.push_back(TestSupport::ReadFileBytes(Root + "/" + F.Path));
  Files.push_back(ZIPOf({{"a.txt", "words"}, {"b.xm", XMFile("In Zip", "FT2")}}));
  std::vector<TResult> Expected;
  // The single-threaded results serve as the reference, so this test looks for disturbance between
  // threads and not for right answers.
  for (const std::string& Bytes : Files) Expected.push_back(Recognise(Bytes));

  // Each thread walks the list from another start, on streams of its own.
  constexpr int32_t Threads = 4;
  // One counter per thread: each worker writes its own slot and merely reads Files and Expected,
  // so no lock is needed. The counters are read after the joins.
  std::vector<int32_t> Mismatches(Threads, 0);
  std::vector<std::thread> Workers;
  for (int32_t T = 0; T < Threads; ++T)
    Workers.emplace_back([&, T] {
      for (size_t I = 0; I < Files.size(); ++I) {
        // The starts are spread evenly: with 100 files the four threads begin at 0, 25, 50 and 75,
        // and the modulo wraps them round, so each still covers the whole list.
        const size_t Index = (I + T * Files.size() / Threads) % Files.size();
        TQuvaStream Stream;
        Stream.SetAsString(Files[Index]);
        uint8_t Kind = 0;
        std::string Text, Title;
        FormatChecker::GetModuleInfo(Stream, Kind, Text, Title);
        if (!(TResult{Kind, Text, Title} == Expected[Index])) ++Mismatches[T];
      }
    });
  for (std::thread& W : Workers) W.join();
  for (int32_t T = 0; T < Threads; ++T) EXPECT_EQ(Mismatches[T], 0) << "thread " << T;
}

} // namespace

}  // namespace FormatCheckerTest
