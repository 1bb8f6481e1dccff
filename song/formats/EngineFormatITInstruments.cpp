// IT instrument and sample headers ("IMPI", "IMPS") and sample data: reading them into instruments and samples and writing them back.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/EngineFunctionsText.h"
#include "plugins/EngineModular.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatIT.h"
#include "song/formats/FormatBytes.h"

using namespace FormatBytes;

namespace {

constexpr int32_t EnvelopePoints = 25;
constexpr int32_t VolumeEnvelopeAt = 0x130, PanningEnvelopeAt = 0x182, PitchEnvelopeAt = 0x1D4;
constexpr int32_t NoteTableAt = 0x40;
constexpr uint16_t InstrumentVersion = 0x214;

// Sample header flags.
enum : uint8_t {
  SampleData = 1,
  Sample16Bit = 2,
  SampleStereo = 4,
  SampleCompressed = 8,
  SampleLoop = 16,
  SampleSustainLoop = 32,
  SamplePingPong = 64,
  SampleSustainPingPong = 128,
};
// Conversion byte.
enum : uint8_t { ConvertSigned = 1, ConvertIT215 = 4, ConvertADPCM = 255 };

// Vibrato waveforms: IT's numbering (sine, ramp down, square, random) to the
// song's (sine, square, ramp up, ramp down, random) and back.
constexpr uint8_t VibratoFromIT[8] = {0, 3, 1, 4, 2, 0, 0, 0};
constexpr uint8_t VibratoToIT[8] = {0, 2, 4, 1, 3, 0, 0, 0};

// Largest data block a sample is given: its size must fit 32 bits with the
// 16 spare bytes and the float copies beside it.
constexpr uint64_t MaxDataBytes = 0x7FFFFFF0u;

void ReadEnvelope(const uint8_t* B, TEngineEnvelope& Envelope, bool Signed) {
  Envelope.Enabled = (B[0] & 1) != 0;
  Envelope.Loop = (B[0] & 2) != 0;
  Envelope.SustainLoop = (B[0] & 4) != 0;
  Envelope.Carry = (B[0] & 8) != 0;
  Envelope.Count = std::min<uint16_t>(B[1], EnvelopePoints);
  Envelope.LoopStart = B[2];
  Envelope.LoopEnd = B[3];
  Envelope.SustainStart = B[4];
  Envelope.SustainEnd = B[5];
  for (int32_t I = 0; I < EnvelopePoints; ++I) {
    const uint8_t Value = B[6 + 3 * I];
    Envelope.Values[I] = Signed ? uint8_t(int8_t(Value) + 32) : Value;
    Envelope.Ticks[I] = Get16(B + 7 + 3 * I);
  }
}

void WriteEnvelope(uint8_t* B, const TEngineEnvelope& Envelope, bool Signed) {
  B[0] = uint8_t((Envelope.Enabled ? 1 : 0) | (Envelope.Loop ? 2 : 0) | (Envelope.SustainLoop ? 4 : 0) |
                 (Envelope.Carry ? 8 : 0));
  B[1] = uint8_t(Envelope.Count);
  B[2] = uint8_t(Envelope.LoopStart);
  B[3] = uint8_t(Envelope.LoopEnd);
  B[4] = uint8_t(Envelope.SustainStart);
  B[5] = uint8_t(Envelope.SustainEnd);
  for (int32_t I = 0; I < EnvelopePoints; ++I) {
    B[6 + 3 * I] = Signed ? uint8_t(int32_t(Envelope.Values[I]) - 32) : Envelope.Values[I];
    Put16(B + 7 + 3 * I, Envelope.Ticks[I]);
  }
}

// Loop points beyond the 25 points a block holds switch their loop off.
void CheckEnvelopeLoops(TEngineEnvelope& Envelope) {
  if (Envelope.LoopStart >= EnvelopePoints || Envelope.LoopEnd >= EnvelopePoints) Envelope.Loop = false;
  if (Envelope.SustainStart >= EnvelopePoints || Envelope.SustainEnd >= EnvelopePoints) Envelope.SustainLoop = false;
}

// Note byte of the key map: 0..127 are notes C-0.., 254 and 255 cut and off.
// Other bytes give Otherwise.
uint8_t KeyMapNote(uint8_t Byte, uint8_t Otherwise) {
  if (Byte < 128) return uint8_t(Byte + 1);
  if (Byte >= 254) return Byte;
  return Otherwise;
}

void ReadNewInstrument(const uint8_t* H, TEngineInstrument& Instrument) {
  Instrument.NewNoteAction = H[0x11];
  Instrument.DuplicateCheckType = H[0x12];
  Instrument.DuplicateCheckAction = H[0x13];
  Instrument.FadeOut = int32_t(Get16(H + 0x14)) * 32;
  Instrument.PanningEnvelope.PitchPanSeparation = int8_t(H[0x16]);
  Instrument.PanningEnvelope.PitchPanCenter = H[0x17];
  Instrument.GlobalVolume = std::min<uint16_t>(H[0x18], 128);
  const uint16_t Panning = uint16_t((H[0x19] & 0x7F) * 4);
  Instrument.Panning = Panning > 256 ? 128 : Panning;
  Instrument.PanningActive = (H[0x19] & 0x80) == 0;
  Instrument.VolumeEnvelope.Swing = H[0x1A];
  Instrument.PanningEnvelope.Swing = H[0x1B];
  Instrument.FilterCutoff = H[0x3A];
  Instrument.FilterResonance = H[0x3B];
  Instrument.MIDIChannel = H[0x3C];
  Instrument.MIDIProgram = H[0x3D];
  Instrument.MIDIBank = uint16_t((H[0x3E] & 0x7F) | ((H[0x3F] & 0x7F) << 7) | ((H[0x3E] & 0x80) ? 0x4000 : 0) |
                                 ((H[0x3F] & 0x80) ? 0x8000 : 0));
  for (int32_t Key = 0; Key < TEngineInstrument::PlayableKeys; ++Key) {
    Instrument.NoteMap.Notes[Key] = KeyMapNote(H[NoteTableAt + 2 * Key], 0);
    Instrument.NoteMap.Samples[Key] = H[NoteTableAt + 2 * Key + 1];
  }
  ReadEnvelope(H + VolumeEnvelopeAt, Instrument.VolumeEnvelope, false);
  ReadEnvelope(H + PanningEnvelopeAt, Instrument.PanningEnvelope, true);
  ReadEnvelope(H + PitchEnvelopeAt, Instrument.PitchEnvelope, true);
  Instrument.PitchEnvelopeAsFilter = (H[PitchEnvelopeAt] & 0x80) != 0;
}

// Trackers before 2.00 stored one volume envelope as up to 25 nodes.
void ReadOldInstrument(const uint8_t* H, TEngineInstrument& Instrument) {
  TEngineEnvelope& Envelope = Instrument.VolumeEnvelope;
  Envelope.Enabled = (H[0x11] & 1) != 0;
  Envelope.Loop = (H[0x11] & 2) != 0;
  Envelope.SustainLoop = (H[0x11] & 4) != 0;
  Envelope.LoopStart = H[0x12];
  Envelope.LoopEnd = H[0x13];
  Envelope.SustainStart = H[0x14];
  Envelope.SustainEnd = H[0x15];
  Instrument.FadeOut = int32_t(Get16(H + 0x18)) * 64;
  Instrument.NewNoteAction = H[0x1A];
  Instrument.DuplicateCheckType = H[0x1B];
  for (int32_t Key = 0; Key < TEngineInstrument::PlayableKeys; ++Key) {
    Instrument.NoteMap.Notes[Key] = KeyMapNote(H[NoteTableAt + 2 * Key], Instrument.NoteMap.Notes[Key]);
    Instrument.NoteMap.Samples[Key] = H[NoteTableAt + 2 * Key + 1];
  }
  for (int32_t I = 0; I < EnvelopePoints; ++I) {
    const uint8_t Tick = H[0x1F8 + 2 * I];
    if (Tick == 254) {
      Envelope.Count = uint16_t(I);
      break;
    }
    Envelope.Ticks[I] = Tick;
    Envelope.Values[I] = H[0x1F8 + 2 * I + 1];
  }
  Instrument.GlobalVolume = 128;
  Instrument.Panning = 128;
}

} // namespace

namespace EngineFormatIT {

std::string NameField(const uint8_t* Field, size_t Size) {
  const std::string Raw(reinterpret_cast<const char*>(Field), Size);
  return EngineFunctions::TrimRight(EngineFunctions::NullsToSpacesA(Raw));
}

bool ReadInstrumentHeader(const uint8_t* Header, bool OldLayout, TEngineInstrument& Instrument) {
  Instrument.FileName = NameField(Header + 0x04, 12);
  Instrument.Name = NameField(Header + 0x20, 26);
  if (OldLayout)
    ReadOldInstrument(Header, Instrument);
  else
    ReadNewInstrument(Header, Instrument);
  CheckEnvelopeLoops(Instrument.VolumeEnvelope);
  CheckEnvelopeLoops(Instrument.PanningEnvelope);
  CheckEnvelopeLoops(Instrument.PitchEnvelope);
  return Instrument.MIDIProgram < 128 && Instrument.MIDIChannel >= 1 && Instrument.MIDIChannel <= 16;
}

void ReadSampleHeader(const uint8_t* H, TEngineSample& Sample) {
  Sample.FileName = NameField(H + 0x04, 12);
  Sample.Name = NameField(H + 0x14, 26);
  Sample.GlobalVolume = std::min<uint16_t>(H[0x11], 64);
  const uint8_t Flags = H[0x12];
  Sample.Loop = (Flags & SampleLoop) != 0;
  Sample.SustainLoop = (Flags & SampleSustainLoop) != 0;
  Sample.LoopPingPong = (Flags & SamplePingPong) != 0;
  Sample.SustainLoopPingPong = (Flags & SampleSustainPingPong) != 0;
  Sample.Volume = std::min<uint16_t>(uint16_t(H[0x13] * 4), 256);
  Sample.Panning = std::min<uint16_t>(uint16_t((H[0x2F] & 0x7F) * 4), 256);
  Sample.PanningActive = (H[0x2F] & 0x80) != 0;
  const uint32_t Length = Get32(H + 0x30);
  Sample.LoopStart = Get32(H + 0x34);
  Sample.LoopEnd = std::min(Get32(H + 0x38), Length);
  const uint32_t Speed = Get32(H + 0x3C);
  Sample.C5Speed = Speed == 0 ? 8363 : Speed;
  Sample.SustainLoopStart = Get32(H + 0x40);
  Sample.SustainLoopEnd = Get32(H + 0x44);
  Sample.VibratoSpeed = H[0x4C];
  Sample.VibratoDepth = H[0x4D];
  Sample.VibratoRate = H[0x4E];
  Sample.VibratoType = VibratoFromIT[H[0x4F] & 7];
  Sample.Length = 0;
}

void ReadSampleData(const uint8_t* H, TEngineSample& Sample, TQuvaStream& Stream, bool Compressed, bool IT215) {
  const uint32_t Length = Get32(H + 0x30);
  const uint8_t Flags = H[0x12], Conversion = H[0x2E];
  const int64_t Position = Stream.GetPosition();
  const int64_t Left = std::max<int64_t>(int64_t(Stream.GetSize()) - Position, 0);
  if (Length == 0 || Length >= 0x80000000u || Left <= 0) return;

  const bool Stereo = (Flags & SampleStereo) != 0;
  const bool Is16Bit = (Flags & Sample16Bit) != 0;
  const uint64_t ValueBytes = Is16Bit ? 2 : 1, Channels = Stereo ? 2 : 1;
  const uint64_t FrameBytes = ValueBytes * Channels;
  const uint64_t MaxFrames = MaxDataBytes / FrameBytes;
  uint64_t Frames = std::min<uint64_t>(Length, MaxFrames);

  if ((Flags & SampleCompressed) != 0 && Compressed) {
    // At least one bit per value: the data cannot hold more values than that.
    Frames = std::min<uint64_t>(Frames, uint64_t(Left) * 8 / Channels);
    Sample.ReadITCompressed(Stream, uint32_t(Frames * FrameBytes), IT215 && (Conversion & ConvertIT215) != 0, Stereo,
                            Is16Bit);
  } else if (!Is16Bit && Conversion == ConvertADPCM) {
    // A 16-byte table, then two values per byte.
    Frames = Left > 16 ? std::min<uint64_t>(Frames, uint64_t(Left - 16) * 2) : 0;
    Sample.ReadADPCM4(Stream, uint32_t(Frames), true, false);
  } else {
    const bool Signed = (Conversion & ConvertSigned) != 0;
    Frames = Sample.ReadFileData(Stream, Frames * FrameBytes,
                                 Is16Bit ? TEngineSample::fdfPCM16 : TEngineSample::fdfPCM8, Signed, Stereo) /
             FrameBytes;
  }
  // A decoder that could not get its memory leaves no data.
  const uint64_t Stored =
      Sample.Channels && Sample.Bits ? Sample.DataSize / (uint64_t(Sample.Channels) * (Sample.Bits / 8)) : 0;
  Sample.Length = uint32_t(std::min(Frames, Stored));
  Sample.LoopEnd = std::min(Sample.LoopEnd, Sample.Length);
  Sample.Prepare(true);
}

void BuildInstrumentHeader(const TEngineTrack& Track, const TEngineInstrument* Instrument, uint8_t* H) {
  std::memset(H, 0, InstrumentHeaderSize);
  std::memcpy(H, "IMPI", 4);
  Put16(H + 0x1C, InstrumentVersion);
  if (!Instrument) {
    H[0x17] = 60;
    H[0x18] = 128;
    H[0x19] = 32;
    H[0x3A] = 0xFF;
    for (int32_t Key = 0; Key < TEngineInstrument::PlayableKeys; ++Key) H[NoteTableAt + 2 * Key] = uint8_t(Key);
    return;
  }
  PutText(H + 0x04, Instrument->FileName, 12);
  H[0x11] = Instrument->NewNoteAction;
  H[0x12] = Instrument->DuplicateCheckType;
  H[0x13] = Instrument->DuplicateCheckAction;
  Put16(H + 0x14, uint32_t(std::clamp(Instrument->FadeOut / 32, 0, 0xFFFF)));
  H[0x16] = uint8_t(Instrument->PanningEnvelope.PitchPanSeparation);
  H[0x17] = Instrument->PanningEnvelope.PitchPanCenter;
  H[0x18] = uint8_t(Instrument->GlobalVolume);
  H[0x19] = uint8_t(Instrument->Panning / 4 + (Instrument->PanningActive ? 0 : 0x80));
  H[0x1A] = Instrument->VolumeEnvelope.Swing;
  H[0x1B] = Instrument->PanningEnvelope.Swing;
  PutText(H + 0x20, Instrument->Name, 26);
  H[0x3A] = Instrument->FilterCutoff;
  H[0x3B] = Instrument->FilterResonance;

  uint8_t Channel = Instrument->MIDIChannel;
  if ((Channel & 0x80) != 0) {
    // A plugin: the file names it by its blob slot.
    const int32_t Plugin = Channel & 0x7F;
    bool Listed = false;
    for (int32_t Slot = 0; Slot < TEngineTrack::PluginBlobCount; ++Slot) {
      const TEngineModularPluginOperator* Operator = Track.BlobPluginOperators[size_t(Slot)];
      if (!Operator) continue;
      if (!Listed) Channel = 0;
      Listed = true;
      if (Operator->PluginNumber + 1 == Plugin) {
        Channel = uint8_t((Slot + 1) | 0x80);
        break;
      }
    }
  }
  H[0x3C] = Channel;
  H[0x3D] = Instrument->MIDIProgram;
  H[0x3E] = (Instrument->MIDIBank & 0x4000) ? 0xFF : uint8_t(Instrument->MIDIBank & 0x7F);
  H[0x3F] = (Instrument->MIDIBank & 0x8000) ? 0xFF : uint8_t((Instrument->MIDIBank >> 7) & 0x7F);
  for (int32_t Key = 0; Key < TEngineInstrument::PlayableKeys; ++Key) {
    // Note cut and note off go back as they came; the plain "note - 1"
    // would make them a byte that reads as no note.
    const uint8_t Note = Instrument->NoteMap.Notes[Key];
    H[NoteTableAt + 2 * Key] = Note >= 254 ? Note : uint8_t(Note - 1);
    H[NoteTableAt + 2 * Key + 1] = uint8_t(Instrument->NoteMap.Samples[Key]);
  }
  WriteEnvelope(H + VolumeEnvelopeAt, Instrument->VolumeEnvelope, false);
  WriteEnvelope(H + PanningEnvelopeAt, Instrument->PanningEnvelope, true);
  WriteEnvelope(H + PitchEnvelopeAt, Instrument->PitchEnvelope, true);
  if (Instrument->PitchEnvelopeAsFilter) H[PitchEnvelopeAt] |= 0x80;
}

uint32_t StoredFrames(const TEngineSample* Sample) {
  if (!Sample || !Sample->Data || Sample->Float) return 0;
  if ((Sample->Bits != 8 && Sample->Bits != 16) || (Sample->Channels != 1 && Sample->Channels != 2)) return 0;
  const uint64_t FrameBytes = uint64_t(Sample->Channels) * (Sample->Bits / 8);
  return uint32_t(std::min<uint64_t>(Sample->Length, Sample->DataSize / FrameBytes));
}

void BuildSampleHeader(const TEngineSample* Sample, uint32_t DataOffset, bool Compressed, bool IT215, uint8_t* H) {
  std::memset(H, 0, SampleHeaderSize);
  std::memcpy(H, "IMPS", 4);
  if (!Sample) return;
  PutText(H + 0x04, Sample->FileName, 12);
  H[0x11] = uint8_t(std::min<uint16_t>(Sample->GlobalVolume, 255));
  H[0x13] = uint8_t(std::min(Sample->Volume / 4, 255));
  PutText(H + 0x14, Sample->Name, 26);
  H[0x2F] = uint8_t(std::min(Sample->Panning / 4, 127) | (Sample->PanningActive ? 0x80 : 0));
  const uint32_t Frames = StoredFrames(Sample);
  Put32(H + 0x30, Frames);
  Put32(H + 0x34, Sample->LoopStart);
  Put32(H + 0x38, Sample->LoopEnd);
  Put32(H + 0x3C, Sample->C5Speed == 0 ? 8363 : Sample->C5Speed);
  Put32(H + 0x40, Sample->SustainLoopStart);
  Put32(H + 0x44, Sample->SustainLoopEnd);
  H[0x4C] = Sample->VibratoSpeed;
  H[0x4D] = Sample->VibratoDepth;
  H[0x4E] = Sample->VibratoRate;
  H[0x4F] = VibratoToIT[Sample->VibratoType & 7];
  if (Frames == 0) return;
  Put32(H + 0x48, DataOffset);
  H[0x12] = uint8_t(SampleData | (Sample->Bits == 16 ? Sample16Bit : 0) | (Sample->Channels == 2 ? SampleStereo : 0) |
                    (Compressed ? SampleCompressed : 0) | (Sample->Loop ? SampleLoop : 0) |
                    (Sample->SustainLoop ? SampleSustainLoop : 0) | (Sample->LoopPingPong ? SamplePingPong : 0) |
                    (Sample->SustainLoopPingPong ? SampleSustainPingPong : 0));
  H[0x2E] = uint8_t(ConvertSigned | (Compressed && IT215 ? ConvertIT215 : 0));
}

bool WriteSampleData(const TEngineSample& Sample, TQuvaStream& Stream) {
  const uint32_t Frames = StoredFrames(&Sample);
  if (Frames == 0) return true;
  const size_t ValueBytes = Sample.Bits / 8, Channels = Sample.Channels;
  const size_t Bytes = size_t(Frames) * Channels * ValueBytes;
  if (Channels == 1) return Stream.Write(Sample.Data.get(), int32_t(Bytes)) == int32_t(Bytes);
  std::vector<uint8_t> Out(Bytes);
  size_t To = 0;
  for (size_t Channel = 0; Channel < Channels; ++Channel)
    for (size_t Frame = 0; Frame < Frames; ++Frame) {
      const uint8_t* From = Sample.Data.get() + (Frame * Channels + Channel) * ValueBytes;
      for (size_t B = 0; B < ValueBytes; ++B) Out[To++] = From[B];
    }
  return Stream.Write(Out.data(), int32_t(Bytes)) == int32_t(Bytes);
}

} // namespace EngineFormatIT
