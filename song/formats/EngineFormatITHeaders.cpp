// IT header records: their byte images decoded and encoded field by field.
#include <cstring>

#include "song/formats/EngineFormatIT.h"

using namespace QuvaBytes;

namespace EngineFormatIT {

namespace {

// The key map: a note byte and a sample byte per key.
void GetKeys(uint8_t (&Notes)[TInstrumentHeader::Keys], uint8_t (&Samples)[TInstrumentHeader::Keys], const uint8_t* B) {
  // Each key takes two bytes, note first, so key 60 has its note at B[120] and its sample at
  // B[121]. The map spans 240 bytes in both instrument layouts. The bytes are copied unchecked;
  // range tests are left to whoever uses them.
  for (int32_t Key = 0; Key < TInstrumentHeader::Keys; ++Key) {
    Notes[Key] = B[2 * Key];
    Samples[Key] = B[2 * Key + 1];
  }
}

// Must stay the exact inverse of GetKeys, or a header read and written back would swap notes with
// samples.
void PutKeys(uint8_t* B, const uint8_t (&Notes)[TInstrumentHeader::Keys],
             const uint8_t (&Samples)[TInstrumentHeader::Keys]) {
  for (int32_t Key = 0; Key < TInstrumentHeader::Keys; ++Key) {
    B[2 * Key] = Notes[Key];
    B[2 * Key + 1] = Samples[Key];
  }
}

} // namespace

// Compares four bytes only, leaving out the text's closing zero. It looks at the decoded field, so
// FromBytes has to run first; a default record gives false.
bool TSongHeader::HasMagic() const { return std::memcmp(Magic, MagicText, sizeof Magic) == 0; }

// B must hold all 192 bytes, as no length is passed or tested. The magic is copied, not judged, so
// the caller asks HasMagic afterwards.
void TSongHeader::FromBytes(const uint8_t* B) {
  GetBytes(Magic, B);
  GetBytes(Name, B + 0x04);
  HighlightBeat = B[0x1E];
  HighlightMeasure = B[0x1F];
  OrderNumber = GetLE16(B + 0x20);
  InstrumentNumber = GetLE16(B + 0x22);
  SampleNumber = GetLE16(B + 0x24);
  PatternNumber = GetLE16(B + 0x26);
  // Low byte first: the bytes 14 02 (hex) give version 0x0214.
  Version = GetLE16(B + 0x28);
  Compatible = GetLE16(B + 0x2A);
  Flags = GetLE16(B + 0x2C);
  Special = GetLE16(B + 0x2E);
  GlobalVolume = B[0x30];
  MixingVolume = B[0x31];
  Speed = B[0x32];
  Tempo = B[0x33];
  Separation = B[0x34];
  PitchWheelDepth = B[0x35];
  MessageLength = GetLE16(B + 0x36);
  MessageOffset = GetLE32(B + 0x38);
  Reserved = GetLE32(B + 0x3C);
  // Two tables of 64 bytes end the header: 0x40 + 64 = 0x80, and 0x80 + 64 = 0xC0, which is
  // ByteSize.
  GetBytes(ChannelPanning, B + 0x40);
  GetBytes(ChannelVolume, B + 0x80);
}

void TSongHeader::ToBytes(uint8_t* B) const {
  // The magic comes from the field, not from MagicText, so whoever builds a new header must fill
  // it in; a default record writes four zeros here.
  PutBytes(B, Magic);
  PutBytes(B + 0x04, Name);
  B[0x1E] = HighlightBeat;
  B[0x1F] = HighlightMeasure;
  PutLE16(B + 0x20, OrderNumber);
  PutLE16(B + 0x22, InstrumentNumber);
  PutLE16(B + 0x24, SampleNumber);
  PutLE16(B + 0x26, PatternNumber);
  PutLE16(B + 0x28, Version);
  PutLE16(B + 0x2A, Compatible);
  PutLE16(B + 0x2C, Flags);
  PutLE16(B + 0x2E, Special);
  B[0x30] = GlobalVolume;
  B[0x31] = MixingVolume;
  B[0x32] = Speed;
  B[0x33] = Tempo;
  B[0x34] = Separation;
  B[0x35] = PitchWheelDepth;
  PutLE16(B + 0x36, MessageLength);
  PutLE32(B + 0x38, MessageOffset);
  PutLE32(B + 0x3C, Reserved);
  PutBytes(B + 0x40, ChannelPanning);
  PutBytes(B + 0x80, ChannelVolume);
}

void TEnvelopeRecord::FromBytes(const uint8_t* B) {
  Flags = B[0];
  Count = B[1];
  LoopStart = B[2];
  LoopEnd = B[3];
  SustainStart = B[4];
  SustainEnd = B[5];
  // All 25 points are decoded whatever Count says, and Count itself is not limited here. A point
  // is three bytes, the value and then a 16-bit tick: point 2 has its value at B[12] and its tick
  // at B[13] and B[14].
  for (int32_t I = 0; I < Points; ++I) {
    Values[I] = B[6 + 3 * I];
    Ticks[I] = GetLE16(B + 7 + 3 * I);
  }
}

void TEnvelopeRecord::ToBytes(uint8_t* B) const {
  B[0] = Flags;
  B[1] = Count;
  B[2] = LoopStart;
  B[3] = LoopEnd;
  B[4] = SustainStart;
  B[5] = SustainEnd;
  for (int32_t I = 0; I < Points; ++I) {
    B[6 + 3 * I] = Values[I];
    PutLE16(B + 7 + 3 * I, Ticks[I]);
  }
  // The points end at 6 + 3 * 25 = 81, which leaves byte 81 as padding. It is cleared because the
  // caller's buffer may hold old contents.
  B[ByteSize - 1] = 0;
}

bool TInstrumentHeader::HasMagic() const { return std::memcmp(Magic, MagicText, sizeof Magic) == 0; }

// The bytes at 0x10, 0x1F and from 0x226 on belong to no field and are skipped, so their contents
// do not survive a read and write.
void TInstrumentHeader::FromBytes(const uint8_t* B) {
  GetBytes(Magic, B);
  GetBytes(FileName, B + 0x04);
  NewNoteAction = B[0x11];
  DuplicateCheckType = B[0x12];
  DuplicateCheckAction = B[0x13];
  FadeOut = GetLE16(B + 0x14);
  // Keeps the byte's sign: 0xE0 becomes -32, not 224.
  PitchPanSeparation = int8_t(B[0x16]);
  PitchPanCenter = B[0x17];
  GlobalVolume = B[0x18];
  Panning = B[0x19];
  RandomVolume = B[0x1A];
  RandomPanning = B[0x1B];
  TrackerVersion = GetLE16(B + 0x1C);
  SampleCount = B[0x1E];
  GetBytes(Name, B + 0x20);
  FilterCutoff = B[0x3A];
  FilterResonance = B[0x3B];
  MIDIChannel = B[0x3C];
  MIDIProgram = B[0x3D];
  MIDIBankLow = B[0x3E];
  MIDIBankHigh = B[0x3F];
  GetKeys(KeyNotes, KeySamples, B + 0x40);
  // The three envelopes lie back to back, 82 (0x52) bytes apart, right after the key map, which
  // ends at 0x40 + 240 = 0x130.
  VolumeEnvelope.FromBytes(B + 0x130);
  PanningEnvelope.FromBytes(B + 0x182);
  PitchEnvelope.FromBytes(B + 0x1D4);
}

void TInstrumentHeader::ToBytes(uint8_t* B) const {
  PutBytes(B, Magic);
  PutBytes(B + 0x04, FileName);
  B[0x10] = 0;
  B[0x11] = NewNoteAction;
  B[0x12] = DuplicateCheckType;
  B[0x13] = DuplicateCheckAction;
  PutLE16(B + 0x14, FadeOut);
  B[0x16] = uint8_t(PitchPanSeparation);
  B[0x17] = PitchPanCenter;
  B[0x18] = GlobalVolume;
  B[0x19] = Panning;
  B[0x1A] = RandomVolume;
  B[0x1B] = RandomPanning;
  PutLE16(B + 0x1C, TrackerVersion);
  B[0x1E] = SampleCount;
  B[0x1F] = 0;
  PutBytes(B + 0x20, Name);
  B[0x3A] = FilterCutoff;
  B[0x3B] = FilterResonance;
  B[0x3C] = MIDIChannel;
  B[0x3D] = MIDIProgram;
  B[0x3E] = MIDIBankLow;
  B[0x3F] = MIDIBankHigh;
  PutKeys(B + 0x40, KeyNotes, KeySamples);
  VolumeEnvelope.ToBytes(B + 0x130);
  PanningEnvelope.ToBytes(B + 0x182);
  PitchEnvelope.ToBytes(B + 0x1D4);
  // The last envelope ends at 0x1D4 + 0x52 = 0x226; the four bytes left up to 554 are cleared.
  std::memset(B + 0x226, 0, ByteSize - 0x226);
}

// Same size as the newer header, and the file name, tracker version, sample count, name and key
// map sit at the same offsets. The settings between them do not: the fade-out is at 0x18 here, at
// 0x14 there. Nothing here detects the layout, so the caller must have chosen it.
void TOldInstrumentHeader::FromBytes(const uint8_t* B) {
  GetBytes(Magic, B);
  GetBytes(FileName, B + 0x04);
  Flags = B[0x11];
  LoopStart = B[0x12];
  LoopEnd = B[0x13];
  SustainStart = B[0x14];
  SustainEnd = B[0x15];
  FadeOut = GetLE16(B + 0x18);
  NewNoteAction = B[0x1A];
  DuplicateCheck = B[0x1B];
  TrackerVersion = GetLE16(B + 0x1C);
  SampleCount = B[0x1E];
  GetBytes(Name, B + 0x20);
  GetKeys(KeyNotes, KeySamples, B + 0x40);
  GetBytes(VolumeTable, B + 0x130);
  // Nodes are pairs of tick and value, the reverse of the newer envelope's order. All 25 are
  // copied, including those after a 254 end mark, so finding the end is up to the user of the
  // record.
  for (int32_t I = 0; I < Nodes; ++I) {
    NodeTicks[I] = B[0x1F8 + 2 * I];
    NodeValues[I] = B[0x1F8 + 2 * I + 1];
  }
}

void TOldInstrumentHeader::ToBytes(uint8_t* B) const {
  // Clears the whole image first, since this layout has several gaps: 0x10, 0x16, 0x17, 0x1F and
  // 0x3A to 0x3F. It has to come before the field writes, which it would otherwise wipe out.
  std::memset(B, 0, ByteSize);
  PutBytes(B, Magic);
  PutBytes(B + 0x04, FileName);
  B[0x11] = Flags;
  B[0x12] = LoopStart;
  B[0x13] = LoopEnd;
  B[0x14] = SustainStart;
  B[0x15] = SustainEnd;
  PutLE16(B + 0x18, FadeOut);
  B[0x1A] = NewNoteAction;
  B[0x1B] = DuplicateCheck;
  PutLE16(B + 0x1C, TrackerVersion);
  B[0x1E] = SampleCount;
  PutBytes(B + 0x20, Name);
  PutKeys(B + 0x40, KeyNotes, KeySamples);
  PutBytes(B + 0x130, VolumeTable);
  for (int32_t I = 0; I < Nodes; ++I) {
    B[0x1F8 + 2 * I] = NodeTicks[I];
    B[0x1F8 + 2 * I + 1] = NodeValues[I];
  }
}

bool TSampleHeader::HasMagic() const { return std::memcmp(Magic, MagicText, sizeof Magic) == 0; }

// Lengths, loop points and the data offset are taken as stored, with no check against each other
// or the file's size.
void TSampleHeader::FromBytes(const uint8_t* B) {
  GetBytes(Magic, B);
  GetBytes(FileName, B + 0x04);
  GlobalVolume = B[0x11];
  Flags = B[0x12];
  Volume = B[0x13];
  GetBytes(Name, B + 0x14);
  Conversion = B[0x2E];
  Panning = B[0x2F];
  Length = GetLE32(B + 0x30);
  LoopStart = GetLE32(B + 0x34);
  LoopEnd = GetLE32(B + 0x38);
  C5Speed = GetLE32(B + 0x3C);
  SustainLoopStart = GetLE32(B + 0x40);
  SustainLoopEnd = GetLE32(B + 0x44);
  DataOffset = GetLE32(B + 0x48);
  VibratoSpeed = B[0x4C];
  VibratoDepth = B[0x4D];
  VibratoRate = B[0x4E];
  VibratoType = B[0x4F];
}

void TSampleHeader::ToBytes(uint8_t* B) const {
  PutBytes(B, Magic);
  PutBytes(B + 0x04, FileName);
  // The one byte of the 80 without a field; the others are all written from fields, so no clearing
  // of the whole image is needed.
  B[0x10] = 0;
  B[0x11] = GlobalVolume;
  B[0x12] = Flags;
  B[0x13] = Volume;
  PutBytes(B + 0x14, Name);
  B[0x2E] = Conversion;
  B[0x2F] = Panning;
  PutLE32(B + 0x30, Length);
  PutLE32(B + 0x34, LoopStart);
  PutLE32(B + 0x38, LoopEnd);
  PutLE32(B + 0x3C, C5Speed);
  PutLE32(B + 0x40, SustainLoopStart);
  PutLE32(B + 0x44, SustainLoopEnd);
  PutLE32(B + 0x48, DataOffset);
  B[0x4C] = VibratoSpeed;
  B[0x4D] = VibratoDepth;
  B[0x4E] = VibratoRate;
  B[0x4F] = VibratoType;
}

// Only the first four of the eight bytes carry fields. The packed rows start at B + 8, not right
// after Rows.
void TPatternHeader::FromBytes(const uint8_t* B) {
  Length = GetLE16(B);
  Rows = GetLE16(B + 2);
}

void TPatternHeader::ToBytes(uint8_t* B) const {
  PutLE16(B, Length);
  PutLE16(B + 2, Rows);
  // Clears the four bytes that FromBytes ignores, so that the image does not depend on what the
  // buffer held.
  PutLE32(B + 4, 0);
}

} // namespace EngineFormatIT
