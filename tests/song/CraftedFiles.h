// Small crafted files (at most 64 KB each) whose fields ask a reader for far more patterns, cells, samples or work than their bytes hold: built byte by byte for the memory tests and kept as fuzz regression inputs.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "MIDIImportBuilder.h"
#include "SoundBankBuilder.h"

namespace CraftedFiles {

inline std::string U8(uint32_t V) { return std::string(1, char(V & 0xFF)); }
inline std::string U16(uint32_t V) { return U8(V) + U8(V >> 8); }
inline std::string U32(uint32_t V) { return U16(V) + U16(V >> 16); }
inline std::string Repeat(const std::string& Part, size_t Count) {
  std::string Out;
  for (size_t I = 0; I < Count; ++I) Out += Part;
  return Out;
}

// DMF: rows of one track as a pattern record stores them: a note on most rows,
// every fifth also an instrument and a skip of two rows, every seventh a skip
// of the global entry.
inline std::string DMFRows(int32_t Rows) {
  std::string Out;
  int32_t GlobalSkip = 0, TrackSkip = 0;
  for (int32_t R = 0; R < Rows; ++R) {
    if (GlobalSkip > 0) {
      --GlobalSkip;
    } else if (R % 7 == 3) {
      Out += U8(0x80) + U8(1); // the next row has no global entry
      GlobalSkip = 1;
    } else {
      Out += U8(0);
    }
    if (TrackSkip > 0) {
      --TrackSkip;
    } else if (R % 5 == 0) {
      Out += U8(0x80 | 0x40 | 0x20) + U8(2) + U8(1 + R % 9) + U8(1 + R * 7 % 90);
      TrackSkip = 2;
    } else {
      Out += U8(0x20) + U8(1 + R * 3 % 90);
    }
  }
  return Out;
}

// MIDI: 24 ticks to the quarter and notes off the coarser grids choose 24 rows
// to the beat, so patterns of 256 rows; the last note lands in pattern 240.
inline std::string MIDIFarNote() {
  using namespace MIDIImportBuilder;
  TTrack T;
  T.On(0, 0, 60).On(1, 0, 62).On(61439, 0, 64);
  return File({T}, 24);
}

// MIDI: 128 notes held on two MIDI channels take 128 pattern columns, then a
// note starts every 256 rows, one in each pattern up to 239.
inline std::string MIDIWideSong() {
  using namespace MIDIImportBuilder;
  TTrack T;
  T.On(0, 0, 60).On(1, 0, 61);
  for (int Key = 0; Key < 64; ++Key) T.On(0, 1, Key).On(0, 2, Key);
  for (int Pattern = 1; Pattern <= 240; ++Pattern) T.On(Pattern == 1 ? 254 : 256, 3, 60);
  return File({T}, 24);
}

// MIDI: every controller of every channel set at the start and again in
// pattern 240, for the simple conversion's controller automations.
inline std::string MIDIEveryController() {
  using namespace MIDIImportBuilder;
  TTrack T;
  T.On(0, 0, 60).On(1, 0, 62);
  for (int Channel = 0; Channel < 16; ++Channel)
    for (int Number = 0; Number < 128; ++Number) T.Control(0, Channel, Number, Number);
  for (int Channel = 0; Channel < 16; ++Channel)
    for (int Number = 0; Number < 128; ++Number) T.Control(Channel == 0 && Number == 0 ? 61439 : 0, Channel, Number, 127 - Number);
  return File({T}, 24);
}

// A DLS bank of one IMA ADPCM wave of WaveBytes bytes and Programs melodic
// instruments of 32 regions each: every region has its own key and loop, so
// that each becomes a sample of its own, all decoded from the one wave.
inline std::string DLSOfOneWave(int Programs, size_t WaveBytes) {
  using namespace SoundBankBuilder;
  std::vector<TDLSInstrument> Instruments;
  for (int P = 0; P < Programs; ++P) {
    TDLSInstrument I;
    I.Program = uint32_t(P);
    I.Name = "P";
    for (int R = 0; R < 32; ++R) {
      TDLSRegion Region;
      Region.KeyLow = Region.KeyHigh = uint8_t(R + 40);
      Region.Wave = 0;
      Region.Wsmp = true;
      Region.LoopStart = uint32_t(100 + P * 32 + R);
      Region.LoopLength = 1000;
      I.Regions.push_back(Region);
    }
    Instruments.push_back(I);
  }
  // The wave list by hand: the builder writes PCM only.
  const uint16_t BlockAlign = 1024;
  const std::string Fmt = SoundBankBuilder::U16(17) + SoundBankBuilder::U16(1) + SoundBankBuilder::U32(22050) +
                          SoundBankBuilder::U32(11100) + SoundBankBuilder::U16(BlockAlign) +
                          SoundBankBuilder::U16(4) + SoundBankBuilder::U16(2) + SoundBankBuilder::U16(2041);
  std::string Data(WaveBytes, char(0x17));
  const std::string Wave = List("wave", Chunk("fmt ", Fmt) + Chunk("data", Data));
  std::string Lins;
  for (const TDLSInstrument& I : Instruments) {
    std::string Regions;
    for (const TDLSRegion& R : I.Regions) {
      std::string Rgn = Chunk("rgnh", SoundBankBuilder::U16(R.KeyLow) + SoundBankBuilder::U16(R.KeyHigh) +
                                          SoundBankBuilder::U16(0) + SoundBankBuilder::U16(127) +
                                          SoundBankBuilder::U16(0) + SoundBankBuilder::U16(0));
      Rgn += Wsmp(R.Unity, R.Fine, 0, R.LoopStart, R.LoopLength);
      Rgn += Chunk("wlnk", SoundBankBuilder::U16(0) + SoundBankBuilder::U16(0) + SoundBankBuilder::U32(1) +
                               SoundBankBuilder::U32(R.Wave));
      Regions += List("rgn ", Rgn);
    }
    Lins += List("ins ", Chunk("insh", SoundBankBuilder::U32(uint32_t(I.Regions.size())) + SoundBankBuilder::U32(0) +
                                           SoundBankBuilder::U32(I.Program)) +
                             List("lrgn", Regions));
  }
  std::string Body = Chunk("colh", SoundBankBuilder::U32(uint32_t(Instruments.size()))) + List("lins", Lins);
  Body += Chunk("ptbl", SoundBankBuilder::U32(8) + SoundBankBuilder::U32(1) + SoundBankBuilder::U32(0));
  Body += List("wvpl", Wave);
  return Riff("DLS ", Body);
}

// RMID: the bank above with 8 instruments (256 regions) and a MIDI file that
// plays each program once, then a note in pattern 240.
inline std::string RMIDWithBank() {
  using namespace MIDIImportBuilder;
  TTrack T;
  for (int P = 0; P < 8; ++P) T.Program(0, P, P).On(0, P, 60);
  T.On(1, 0, 62).On(61439, 0, 64);
  const std::string Midi = File({T}, 24);
  const std::string Bank = DLSOfOneWave(8, 36000);
  return SoundBankBuilder::RMID({Bank, SoundBankBuilder::Chunk("data", Midi)});
}

// Own chunked format: 256 channels, then for each of patterns 0..239 a "PATT"
// chunk without data (256 rows by 256 channels) and a one-byte "PAAU" chunk.
inline std::string OXVFEmptyChunks() {
  auto Chunk = [](const char* Id, const std::string& Body) {
    return std::string(Id, 4) + U32(uint32_t(Body.size())) + Body;
  };
  const std::string Info = U16(0) + U16(0) + U8(6) + U8(125) + U16(128) + U16(256) + U16(48) + U16(0) + U16(256) +
                           U16(0);
  std::string Chunks = Chunk("INFO", Info);
  for (uint32_t P = 0; P < 240; ++P) Chunks += Chunk("PATT", U8(P) + U8(0) + U16(256) + U32(0));
  for (uint32_t P = 0; P < 240; ++P) Chunks += Chunk("PAAU", U8(P));
  Chunks += Chunk("DONE", "");
  return "OXVF" + U32(uint32_t(Chunks.size() + 8)) + Chunks;
}

// MT2: 240 packed patterns of 256 rows in 256 channels, each with a note at
// row 0 of channel 0 and one at row 1 of channel 16 (the 4,096 cells between
// skipped at three bytes per 256). With Automation, the old layout's four-byte automation masks
// follow, all 0, for Patterns empty patterns.
inline std::string MT2Patterns(bool Automation, int Patterns) {
  std::string Header(382, '\0');
  Header.replace(0, 4, "MT20");
  Header.replace(8, 2, U16(Automation ? 0x200 : 0x250));
  Header.replace(42, 6, "Crafty");
  Header.replace(106, 2, U16(1));                          // orders
  Header.replace(110, 2, U16(uint32_t(Patterns)));         // patterns
  Header.replace(112, 2, U16(256));                        // channels
  Header[116] = 6;                                         // ticks per row
  Header[117] = 4;                                         // rows per beat
  Header.replace(118, 4, U32(1u | (Automation ? 2u : 0u))); // packed, automation
  std::string File = Header + U16(0) + U32(0);             // no drums, no chunks
  const std::string Data = U8(1) + U8(0x30) + Repeat(U8(255) + U8(255) + U8(0), 16) + U8(1) + U8(0x31);
  const std::string Record = U16(256) + U32(uint32_t(Data.size())) + Data + (Data.size() & 1 ? U8(0) : "");
  File += Repeat(Automation ? U16(256) + U32(0) : Record, size_t(Patterns));
  if (Automation) File += Repeat(U32(0), size_t(Patterns) * 256);
  return File + std::string((255 + 256) * 36, '\0'); // instrument and sample heads, all unused
}

// DMF: a header and one "PATT" chunk of Records pattern records, then Tail and "ENDE".
inline std::string DMF(uint32_t Records, const std::string& RecordBytes, const std::string& Tail) {
  std::string Header(66, '\0');
  Header.replace(0, 4, "DDMF");
  Header[4] = 8;
  Header.replace(13, 5, "Craft");
  const std::string Body = U16(Records) + U8(0) + RecordBytes + Tail;
  return Header + "PATT" + U32(uint32_t(Body.size())) + Body + "ENDE";
}

// DMF: 7,500 records of length 0 with no tracks and 65,535 rows: each walks on
// through the records after it (their bytes skip 255 rows at a time), then
// through padding that does the same.
inline std::string DMFZeroLengthRecords() {
  const std::string Record = U8(0) + U8(0) + U16(65535) + U32(0);
  return DMF(7500, Repeat(Record, 7500), Repeat(U8(0x80) + U8(255), 1024));
}

// DMF: 241 records of length 0 with one track and 16,448 rows, each reading on
// through the records after it and the same 16,448 rows of one note-less cell
// each (instrument 1): every record stores nearly the same cells again.
inline std::string DMFOverlappingRecords() {
  const std::string Record = U8(1) + U8(0) + U16(0x4040) + U32(0);
  return DMF(241, Repeat(Record, 241), Repeat(U8(0) + U8(0x40) + U8(1), 0x4040));
}

// An XM module of one channel: Patterns patterns, those from Filled on holding one
// note, then one instrument with one 8-bit sample of Values values, ADPCM-packed
// when Packed.
inline std::string XMOfPatterns(int32_t Patterns, int32_t Filled, uint32_t Values, bool Packed) {
  const auto Put16 = [](std::string& B, size_t At, uint32_t V) {
    B[At] = char(V & 0xFF);
    B[At + 1] = char((V >> 8) & 0xFF);
  };
  const auto Put32 = [&](std::string& B, size_t At, uint32_t V) {
    Put16(B, At, V & 0xFFFF);
    Put16(B, At + 2, V >> 16);
  };
  std::string F(60 + 20 + 256, '\0');
  std::memcpy(F.data(), "Extended Module: ", 17);
  std::memcpy(F.data() + 17, "built", 5);
  F[37] = 0x1A;
  Put16(F, 58, 0x104);
  Put32(F, 60, 276);
  Put16(F, 64, 1);  // song length
  Put16(F, 68, 1);  // channels
  Put16(F, 70, uint32_t(Patterns));
  Put16(F, 72, 1);  // instruments
  Put16(F, 74, 1);  // linear slides
  Put16(F, 76, 6);
  Put16(F, 78, 125);
  for (int32_t P = 0; P < Patterns; ++P) {
    const std::string Cell = P >= Filled ? std::string("\x83\x31\x01", 3) : std::string();
    std::string H(9, '\0');
    Put32(H, 0, 9);
    Put16(H, 5, 1); // rows
    Put16(H, 7, uint32_t(Cell.size()));
    F += H + Cell;
  }
  std::string I(29 + 214, '\0');
  Put32(I, 0, 243);
  std::memcpy(I.data() + 4, "one", 3);
  Put16(I, 27, 1);
  Put32(I, 29, 40);
  std::string S(40, '\0');
  Put32(S, 0, Values);
  S[17] = Packed ? char(0xAD) : 0;
  std::memcpy(S.data() + 18, "sample", 6);
  const size_t Stored = Packed ? 16 + (Values + 1) / 2 : Values;
  return F + I + S + std::string(Stored, '\x01');
}

} // namespace CraftedFiles
