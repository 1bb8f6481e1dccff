// XM and XI header records: their byte images decoded and encoded field by field.
#include <cstring>

#include "song/formats/EngineFormatXM.h"

using namespace QuvaBytes;

namespace EngineFormatXM {

namespace {

// Where the parts of an envelope lie in the settings.
struct TEnvelopePlace {
  int32_t Points, Count, Sustain, LoopStart, LoopEnd, Type;
};
// Both layouts count from the start of the settings. The 12 points of 4 bytes fill 96..143 for
// volume and 144..191 for panning; the single bytes from 192 on interleave the two envelopes, so
// neither one is a contiguous block.
constexpr TEnvelopePlace VolumePlace{96, 192, 194, 195, 196, 200};
constexpr TEnvelopePlace PanningPlace{144, 193, 197, 198, 199, 201};

// B is the start of the whole settings block, not of the envelope. Values are taken unchecked: a
// Count above 12 passes through here, and ReadEnvelope limits it later.
void GetEnvelope(TEnvelopeRecord& E, const uint8_t* B, const TEnvelopePlace& At) {
  for (int32_t I = 0; I < TEnvelopeRecord::Points; ++I) {
    E.Ticks[I] = GetLE16(B + At.Points + 4 * I);
    E.Values[I] = GetLE16(B + At.Points + 4 * I + 2);
  }
  E.Count = B[At.Count];
  E.Sustain = B[At.Sustain];
  E.LoopStart = B[At.LoopStart];
  E.LoopEnd = B[At.LoopEnd];
  E.Type = B[At.Type];
}

// Has to use the same places as GetEnvelope. With the key map and the last six bytes, the two
// envelopes cover all 208 bytes, so the caller's buffer needs no clearing first.
void PutEnvelope(const TEnvelopeRecord& E, uint8_t* B, const TEnvelopePlace& At) {
  for (int32_t I = 0; I < TEnvelopeRecord::Points; ++I) {
    PutLE16(B + At.Points + 4 * I, E.Ticks[I]);
    PutLE16(B + At.Points + 4 * I + 2, E.Values[I]);
  }
  B[At.Count] = E.Count;
  B[At.Sustain] = E.Sustain;
  B[At.LoopStart] = E.LoopStart;
  B[At.LoopEnd] = E.LoopEnd;
  B[At.Type] = E.Type;
}

} // namespace

void TSongHeader::FromBytes(const uint8_t* B) {
  GetBytes(Id, B);
  GetBytes(Name, B + 17);
  Mark = B[37];
  GetBytes(Tracker, B + 38);
  Version = GetLE16(B + 58);
  // Added to offset 60, this gives the first pattern's position: a value of 276 means byte 336,
  // which is 256 bytes past this record.
  HeaderSize = GetLE32(B + 60);
  SongLength = GetLE16(B + 64);
  RestartPosition = GetLE16(B + 66);
  Channels = GetLE16(B + 68);
  Patterns = GetLE16(B + 70);
  Instruments = GetLE16(B + 72);
  Flags = GetLE16(B + 74);
  Speed = GetLE16(B + 76);
  Tempo = GetLE16(B + 78);
}

void TSongHeader::ToBytes(uint8_t* B) const {
  PutBytes(B, Id);
  PutBytes(B + 17, Name);
  B[37] = Mark;
  PutBytes(B + 38, Tracker);
  PutLE16(B + 58, Version);
  PutLE32(B + 60, HeaderSize);
  PutLE16(B + 64, SongLength);
  PutLE16(B + 66, RestartPosition);
  PutLE16(B + 68, Channels);
  PutLE16(B + 70, Patterns);
  PutLE16(B + 72, Instruments);
  PutLE16(B + 74, Flags);
  PutLE16(B + 76, Speed);
  PutLE16(B + 78, Tempo);
}

void TPatternHeader::FromBytes(const uint8_t* B) {
  HeaderLength = GetLE32(B);
  Packing = B[4];
  Rows = GetLE16(B + 5);
  PackedSize = GetLE16(B + 7);
}

void TPatternHeader::FromOldBytes(const uint8_t* B) {
  HeaderLength = GetLE32(B);
  Packing = B[4];
  // The sum is made in int before the cast, so a stored 63 gives 64 rows and 255 gives 256 instead
  // of wrapping to 0.
  Rows = uint16_t(B[5] + 1);
  // The one-byte row count puts this field at 6, one byte earlier than in the 9-byte form.
  PackedSize = GetLE16(B + 6);
}

// Writes the 9-byte form only; the older form can be read but has no writer here.
void TPatternHeader::ToBytes(uint8_t* B) const {
  PutLE32(B, HeaderLength);
  B[4] = Packing;
  PutLE16(B + 5, Rows);
  PutLE16(B + 7, PackedSize);
}

void TInstrumentHeader::FromBytes(const uint8_t* B) {
  HeaderSize = GetLE32(B);
  GetBytes(Name, B + 4);
  Type = B[26];
  SampleCount = GetLE16(B + 27);
}

void TInstrumentHeader::ToBytes(uint8_t* B) const {
  PutLE32(B, HeaderSize);
  PutBytes(B + 4, Name);
  B[26] = Type;
  PutLE16(B + 27, SampleCount);
}

void TInstrumentSettings::FromBytes(const uint8_t* B) {
  GetBytes(KeyMap, B);
  GetEnvelope(VolumeEnvelope, B, VolumePlace);
  GetEnvelope(PanningEnvelope, B, PanningPlace);
  VibratoType = B[202];
  VibratoRate = B[203];
  VibratoDepth = B[204];
  VibratoSpeed = B[205];
  FadeOut = GetLE16(B + 206);
}

void TInstrumentSettings::ToBytes(uint8_t* B) const {
  PutBytes(B, KeyMap);
  PutEnvelope(VolumeEnvelope, B, VolumePlace);
  PutEnvelope(PanningEnvelope, B, PanningPlace);
  B[202] = VibratoType;
  B[203] = VibratoRate;
  B[204] = VibratoDepth;
  B[205] = VibratoSpeed;
  PutLE16(B + 206, FadeOut);
}

void TInstrumentExtra::FromBytes(const uint8_t* B) {
  SampleHeaderSize = GetLE32(B);
  // The settings keep their own offsets behind the 4-byte size, so FadeOut, at 206 there, lies at
  // byte 210 here.
  Settings.FromBytes(B + 4);
}

void TInstrumentExtra::ToBytes(uint8_t* B) const {
  PutLE32(B, SampleHeaderSize);
  Settings.ToBytes(B + 4);
}

// Needs all 7 bytes. For a shorter header the instrument reader passes a zero-filled buffer, so
// absent fields decode as 0 and Enabled stays off.
void TInstrumentMIDI::FromBytes(const uint8_t* B) {
  Enabled = B[0];
  Channel = B[1];
  Program = GetLE16(B + 2);
  PitchWheelRange = GetLE16(B + 4);
  MuteComputer = B[6];
}

void TInstrumentMIDI::ToBytes(uint8_t* B) const {
  B[0] = Enabled;
  B[1] = Channel;
  PutLE16(B + 2, Program);
  PutLE16(B + 4, PitchWheelRange);
  B[6] = MuteComputer;
}

void TSampleHeader::FromBytes(const uint8_t* B) {
  Length = GetLE32(B);
  LoopStart = GetLE32(B + 4);
  LoopLength = GetLE32(B + 8);
  Volume = B[12];
  // Stored as two's complement: byte 0xF0 becomes -16. RelativeNote is treated the same way.
  FineTune = int8_t(B[13]);
  Type = B[14];
  Panning = B[15];
  RelativeNote = int8_t(B[16]);
  // Kept because IsADPCM looks for its mark here.
  Reserved = B[17];
  GetBytes(Name, B + 18);
}

void TSampleHeader::ToBytes(uint8_t* B) const {
  PutLE32(B, Length);
  PutLE32(B + 4, LoopStart);
  PutLE32(B + 8, LoopLength);
  B[12] = Volume;
  B[13] = uint8_t(FineTune);
  B[14] = Type;
  B[15] = Panning;
  B[16] = uint8_t(RelativeNote);
  B[17] = Reserved;
  PutBytes(B + 18, Name);
}

void TXIHeader::FromBytes(const uint8_t* B) {
  GetBytes(Id, B);
  GetBytes(Name, B + 21);
  Mark = B[43];
  GetBytes(Tracker, B + 44);
  Version = GetLE16(B + 64);
}

void TXIHeader::ToBytes(uint8_t* B) const {
  PutBytes(B, Id);
  PutBytes(B + 21, Name);
  B[43] = Mark;
  PutBytes(B + 44, Tracker);
  PutLE16(B + 64, Version);
}

void TXIInstrument::FromBytes(const uint8_t* B) {
  Settings.FromBytes(B);
  // The 22 bytes at 208..229 are passed over unread, which puts the count at 208 + 22 = 230.
  SampleCount = GetLE16(B + 230);
}

void TXIInstrument::ToBytes(uint8_t* B) const {
  Settings.ToBytes(B);
  // No field holds these bytes, so they are cleared here; otherwise whatever was in the caller's
  // buffer would end up in the image.
  std::memset(B + TInstrumentSettings::ByteSize, 0, 22);
  PutLE16(B + 230, SampleCount);
}

} // namespace EngineFormatXM
