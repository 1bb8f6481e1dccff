// XM instruments and samples: instrument headers with envelopes and key maps, sample headers and delta-coded sample data, read and written.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/EngineFunctionsText.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatXM.h"
#include "song/formats/FormatBytes.h"

using namespace FormatBytes;

namespace {

using EngineFormatXM::InstrumentExtraSize;
using EngineFormatXM::InstrumentHeaderSize;
using EngineFormatXM::SampleHeaderSize;
using EngineFormatXM::TReadState;
using EngineFormatXM::TSampleSource;

constexpr int32_t EnvelopePoints = 12;
constexpr int32_t Keys = 96;
constexpr int32_t FirstKey = 12;         // key map entry of file note 1
constexpr int32_t MaxSampleSlot = 256;   // samples numbered beyond this are dropped
constexpr int32_t MaxListedSamples = 32; // samples one written instrument can hold
constexpr int32_t MIDIBlockSize = 7;
constexpr uint8_t ADPCMMark = 0xAD;

// Sample type bits.
enum : uint8_t { TypeLoop = 1, TypePingPong = 2, TypeLoopBits = 3, Type16Bit = 0x10, TypeStereo = 0x20 };
// Envelope type bits.
enum : uint8_t { EnvelopeOn = 1, EnvelopeSustain = 2, EnvelopeLoop = 4 };

// -----------------------------------------------------------------------------
// Reading

// One envelope from its 12 stored points and its settings bytes. Ticks stored
// as bytes by old trackers wrap; they are rebuilt to keep rising.
void ReadEnvelope(TEngineEnvelope& Envelope, const uint8_t* Points, uint8_t Count, uint8_t Sustain,
                  uint8_t LoopStart, uint8_t LoopEnd, uint8_t Type) {
  int32_t Previous = 0;
  for (int32_t I = 0; I < EnvelopePoints; ++I) {
    int32_t Tick = Get16(Points + 4 * I);
    if (I == 0) {
      Tick = 0;
    } else if (Tick < Previous) {
      Tick = (Tick & 0xFF) + (Previous & 0xFF00);
      if (Tick < Previous) Tick += 256;
    }
    Tick = std::min(Tick, 0xFFFF);
    Envelope.Ticks[I] = uint16_t(Tick);
    Envelope.Values[I] = Points[4 * I + 2];
    Previous = Tick;
  }
  // Only 12 points are stored: a larger count would reach points that are not there.
  Envelope.Count = std::min<uint8_t>(Count, EnvelopePoints);
  Envelope.SustainStart = Envelope.SustainEnd = Sustain;
  Envelope.LoopStart = LoopStart;
  Envelope.LoopEnd = LoopEnd;
  Envelope.Enabled = (Type & EnvelopeOn) != 0;
  Envelope.SustainLoop = (Type & EnvelopeSustain) != 0;
  Envelope.Loop = (Type & EnvelopeLoop) != 0;
  if (Envelope.Count == 0) Envelope.Enabled = false;
  if (Sustain >= EnvelopePoints) Envelope.SustainLoop = false;
  if (LoopEnd >= EnvelopePoints || LoopEnd < LoopStart) Envelope.Loop = false;
}

bool ReadInstrument(TReadState& State, int32_t Slot) {
  TEngineTrack& Track = State.Track;
  const int64_t Start = State.Position;
  uint8_t H[InstrumentHeaderSize];
  if (!State.Take(H, InstrumentHeaderSize)) return false;
  const uint32_t HeaderSize = Get32(H);
  const int32_t SampleCount = Get16(H + 27);

  auto& Place = Track.Instruments[size_t(Slot)];
  if (!Place) Place = std::make_unique<TEngineInstrument>(uint32_t(Slot));
  TEngineInstrument& Instrument = *Place;
  Instrument.Clear();
  Instrument.FileName.clear();
  Instrument.Name = FieldText(H + 4, 22);
  Instrument.NewNoteAction = 0;
  Instrument.DuplicateCheckType = 0;
  Instrument.DuplicateCheckAction = 0;
  Instrument.FilterCutoff = 0;
  Instrument.FilterResonance = 0;
  Instrument.Panning = 255;
  Instrument.PanningEnvelope.PitchPanCenter = 60;

  if (SampleCount == 0) {
    // A header size below the first part would read these bytes again as
    // the next instrument.
    State.Position = Start;
    State.Skip(std::max<uint32_t>(HeaderSize, InstrumentHeaderSize));
    if (Instrument.Name.empty()) Place.reset();
    State.PendingData.emplace_back();
    return true;
  }

  uint8_t E[InstrumentExtraSize];
  if (!State.Take(E, InstrumentExtraSize)) return false;
  uint8_t MIDI[MIDIBlockSize] = {};
  const int64_t Extra = int64_t(HeaderSize) - (InstrumentHeaderSize + InstrumentExtraSize);
  if (Extra > 0 && !State.Take(MIDI, std::min<int64_t>(Extra, MIDIBlockSize))) return false;
  if (Extra > MIDIBlockSize) State.Skip(uint64_t(Extra - MIDIBlockSize));

  Instrument.FadeOut = Get16(E + 210);
  if (MIDI[0] == 1) {
    Instrument.MIDIChannel = uint8_t(MIDI[1] + 1);
    Instrument.MIDIProgram = MIDI[2];
    Instrument.PitchRangeSemitones = MIDI[4];
    Instrument.PitchRangeCents = 0;
    Track.HasPluginBlobs = true;
  }
  ReadEnvelope(Instrument.VolumeEnvelope, E + 100, E[196], E[198], E[199], E[200], E[204]);
  ReadEnvelope(Instrument.PanningEnvelope, E + 148, E[197], E[201], E[202], E[203], E[205]);

  // Sample headers; beyond the last sample slot they are read past, their
  // data is stepped over with them.
  const int32_t First = State.NextSample;
  std::vector<TSampleSource> Sources;
  for (int32_t I = 0; I < SampleCount; ++I) {
    uint8_t S[SampleHeaderSize];
    if (!State.Take(S, SampleHeaderSize)) return false;
    TSampleSource Source;
    if (State.NextSample > MaxSampleSlot) {
      TEngineSample Dropped(0);
      EngineFormatXM::ReadSampleHeader(S, Dropped, Source);
      Source.Slot = 0;
      Sources.push_back(Source);
      continue;
    }
    const int32_t Number = State.NextSample++;
    auto& SamplePlace = Track.Samples[size_t(Number)];
    if (!SamplePlace) SamplePlace = std::make_unique<TEngineSample>(uint32_t(Number));
    TEngineSample& Sample = *SamplePlace;
    Sample.Clear();
    EngineFormatXM::ReadSampleHeader(S, Sample, Source);
    Sample.VibratoType = E[206];
    Sample.VibratoRate = E[207];
    Sample.VibratoDepth = E[208];
    Sample.VibratoSpeed = E[209];
    Source.Slot = Number;
    Sources.push_back(Source);
    Track.SampleCount = Number;
  }

  // Key map: a sample index the instrument does not have plays nothing
  // (rather than some other instrument's sample).
  const int32_t Kept = State.NextSample - First;
  for (int32_t K = 0; K < Keys; ++K) {
    Instrument.NoteMap.Notes[K + FirstKey] = uint8_t(K + 13);
    const int32_t Index = E[4 + K];
    Instrument.NoteMap.Samples[K + FirstKey] = uint16_t(Index < Kept ? First + Index : 0);
  }

  if (State.Version > 0x103) {
    State.PendingData.emplace_back();
    return EngineFormatXM::LoadXMSampleData(State, Sources);
  }
  State.PendingData.push_back(std::move(Sources));
  return true;
}

// -----------------------------------------------------------------------------
// Writing

struct TSampleList {
  std::vector<int32_t> Slots; // listed sample slots, in key-map order
  uint8_t KeyMap[Keys] = {};
};

// Samples of an instrument in the order its keys first use them. Keys
// whose sample would be the 33rd play the first listed sample.
void BuildSampleList(const TEngineInstrument& Instrument, TSampleList& List) {
  for (int32_t K = 0; K < Keys; ++K) {
    const int32_t Slot = Instrument.NoteMap.GetSample(K + 13);
    if (Slot == 0) continue;
    auto Found = std::find(List.Slots.begin(), List.Slots.end(), Slot);
    if (Found == List.Slots.end()) {
      if (int32_t(List.Slots.size()) >= MaxListedSamples) continue;
      Found = List.Slots.insert(List.Slots.end(), Slot);
    }
    List.KeyMap[K] = uint8_t(Found - List.Slots.begin());
  }
}

void WriteEnvelope(const TEngineEnvelope& Envelope, uint8_t* Points, uint8_t* Count, uint8_t* Sustain,
                   uint8_t* Loop, uint8_t* Type) {
  for (int32_t I = 0; I < EnvelopePoints; ++I) {
    Put16(Points + 4 * I, Envelope.Ticks[I]);
    Put16(Points + 4 * I + 2, Envelope.Values[I]);
  }
  *Count = uint8_t(std::min<int32_t>(Envelope.Count, EnvelopePoints));
  *Sustain = uint8_t(Envelope.SustainStart);
  Loop[0] = uint8_t(Envelope.LoopStart);
  Loop[1] = uint8_t(Envelope.LoopEnd);
  *Type = uint8_t((Envelope.Enabled ? EnvelopeOn : 0) | (Envelope.SustainLoop ? EnvelopeSustain : 0) |
                  (Envelope.Loop ? EnvelopeLoop : 0));
}

// Frames of a sample this format stores: 8- or 16-bit integers in one or two
// channels, as far as its data reaches.
uint32_t StoredFrames(const TEngineSample* Sample) {
  if (!Sample || !Sample->Data || Sample->Float) return 0;
  if ((Sample->Bits != 8 && Sample->Bits != 16) || (Sample->Channels != 1 && Sample->Channels != 2)) return 0;
  const uint64_t FrameBytes = uint64_t(Sample->Channels) * (Sample->Bits / 8);
  return uint32_t(std::min<uint64_t>(Sample->Length, Sample->DataSize / FrameBytes));
}

void BuildSampleHeader(TEngineSample* Sample, uint8_t* H) {
  std::memset(H, 0, SampleHeaderSize);
  if (!Sample) return;
  if (Sample->C5Speed != 0) Sample->SpeedToRelativeNote();
  const uint32_t Frames = StoredFrames(Sample);
  const uint32_t Scale = (Sample->Bits == 16 ? 2u : 1u) * (Sample->Channels == 2 ? 2u : 1u);
  const uint32_t LoopStart = std::min(Sample->LoopStart, Frames);
  const uint32_t LoopEnd = std::min(Sample->LoopEnd, Frames);
  Put32(H, Frames * Scale);
  Put32(H + 4, LoopStart * Scale);
  Put32(H + 8, (LoopEnd > LoopStart ? LoopEnd - LoopStart : 0) * Scale);
  H[12] = uint8_t(std::min(Sample->Volume / 4, 64));
  H[13] = uint8_t(Sample->FineTune);
  uint8_t Type = Sample->LoopPingPong ? TypePingPong : (Sample->Loop ? TypeLoop : 0);
  if (Frames > 0 && Sample->Bits == 16) Type |= Type16Bit;
  if (Frames > 0 && Sample->Channels == 2) Type |= TypeStereo;
  H[14] = Type;
  H[15] = uint8_t(Sample->Panning >= 256 ? 255 : Sample->Panning);
  H[16] = uint8_t(Sample->RelativeNote);
  PutText(H + 18, Sample->Name, 22);
}

// Delta-coded data: a stereo sample as its left block, then its right block,
// each summed from 0.
std::vector<uint8_t> EncodeSampleData(const TEngineSample& Sample) {
  const uint32_t Frames = StoredFrames(&Sample);
  const size_t ValueBytes = Sample.Bits / 8, Channels = Sample.Channels;
  std::vector<uint8_t> Out(size_t(Frames) * Channels * ValueBytes);
  size_t To = 0;
  for (size_t Channel = 0; Channel < Channels && Frames > 0; ++Channel) {
    uint16_t Previous = 0;
    for (size_t Frame = 0; Frame < Frames; ++Frame) {
      const uint8_t* From = Sample.Data.get() + (Frame * Channels + Channel) * ValueBytes;
      const uint16_t Value = ValueBytes == 1 ? From[0] : Get16(From);
      const uint16_t Delta = uint16_t(Value - Previous);
      Previous = Value;
      Out[To++] = uint8_t(Delta);
      if (ValueBytes == 2) Out[To++] = uint8_t(Delta >> 8);
    }
  }
  return Out;
}

} // namespace

namespace EngineFormatXM {

void ReadSampleHeader(const uint8_t* S, TEngineSample& Sample, TSampleSource& Source) {
  const uint32_t Length = std::min(Get32(S), MaxSampleBytes);
  const uint32_t LoopStart = Get32(S + 4);
  const uint32_t LoopEnd = uint32_t(std::min<uint64_t>(uint64_t(LoopStart) + Get32(S + 8), Length));
  uint8_t Type = S[14];
  if (LoopStart >= Length || LoopEnd <= LoopStart) Type &= uint8_t(~TypeLoopBits);

  Sample.PanningActive = true;
  Sample.GlobalVolume = 64;
  Sample.Volume = uint16_t(S[12] >= 64 ? 256 : 4 * S[12]);
  Sample.FineTune = int8_t(S[13]);
  Sample.Bits = (Type & Type16Bit) ? 16 : 8;
  Sample.Channels = (Type & TypeStereo) ? 2 : 1;
  Sample.Panning = S[15];
  Sample.RelativeNote = int8_t(S[16]);
  Sample.Name = FieldText(S + 18, 22);
  Sample.RelativeNoteToSpeed();

  Source.Bytes = Length;
  Source.Is16Bit = (Type & Type16Bit) != 0;
  Source.Stereo = (Type & TypeStereo) != 0;
  Source.ADPCM = S[17] == ADPCMMark && !Source.Is16Bit && !Source.Stereo;
  Source.LoopStart = std::min(LoopStart, Length);
  Source.LoopEnd = LoopEnd;
  Source.Loop = (Type & TypeLoopBits) != 0;
  Source.PingPong = (Type & TypePingPong) != 0;
}

void ReadSampleData(TEngineSample& Sample, TQuvaStream& Stream, const TSampleSource& Source) {
  const int64_t Left = std::max<int64_t>(0, int64_t(Stream.GetSize()) - Stream.GetPosition());
  const uint32_t ValueBytes = Source.Is16Bit ? 2 : 1;
  const uint32_t Channels = Source.Stereo ? 2 : 1;
  uint64_t Values = 0; // values decoded (both channels)
  const bool Loop = Source.Loop, PingPong = Source.PingPong;
  const uint32_t LoopStart = Source.LoopStart, LoopEnd = Source.LoopEnd;

  if (Source.ADPCM) {
    // A 16-byte delta table, then two values per byte.
    if (Left > 16) Values = std::min<uint64_t>(Source.Bytes, uint64_t(Left - 16) * 2);
    Sample.ReadADPCM4(Stream, uint32_t(Values), true, false);
  } else {
    Values = Sample.ReadFileData(Stream, Source.Bytes,
                                 Source.Is16Bit ? TEngineSample::fdfDelta16 : TEngineSample::fdfDelta8, true,
                                 Source.Stereo) /
             ValueBytes;
    // Data cut by the end of the file: nothing follows it.
    if (Source.Bytes > uint64_t(Left)) Stream.Seek(Stream.GetSize());
  }

  // Bytes to frames; a decoder that could not get its memory leaves none.
  const uint64_t Stored = Sample.Bits ? Sample.DataSize / (Sample.Bits / 8) : 0;
  const uint32_t Frames = uint32_t(std::min(Values, Stored) / Channels);
  const uint32_t Divisor = (Source.ADPCM ? 1 : ValueBytes) * Channels;
  Sample.Length = Frames;
  Sample.LoopStart = std::min(LoopStart / Divisor, Frames);
  Sample.LoopEnd = std::min(LoopEnd / Divisor, Frames);
  Sample.Loop = Loop && Sample.LoopEnd > Sample.LoopStart;
  Sample.LoopPingPong = PingPong && Sample.Loop;
  Sample.Prepare(true);
}

// A file cut inside its instruments keeps what came before the cut: the
// instruments after it stay empty.
bool LoadXMInstruments(TReadState& State) {
  for (int32_t Slot = 1; Slot <= State.Track.InstrumentCount; ++Slot)
    if (!ReadInstrument(State, Slot)) {
      State.Position = State.Size;
      break;
    }
  return true;
}

bool LoadXMSampleData(TReadState& State, const std::vector<TSampleSource>& Samples) {
  for (const TSampleSource& Source : Samples) {
    const int64_t Start = State.Position;
    TEngineSample* Sample = Source.Slot > 0 ? State.Track.GetSample(Source.Slot) : nullptr;
    if (Sample && Start <= State.Size) {
      State.Stream.Seek(int32_t(Start));
      ReadSampleData(*Sample, State.Stream, Source);
    }
    State.Position = Start;
    State.Skip(Source.StoredBytes());
  }
  return true;
}

bool SaveXMInstruments(TEngineTrack& Track, TQuvaStream& Stream, int32_t Count) {
  auto Put = [&](const void* Bytes, size_t Size) {
    return Size == 0 || Stream.Write(Bytes, int32_t(Size)) == int32_t(Size);
  };
  for (int32_t Slot = 1; Slot <= Count; ++Slot) {
    const TEngineInstrument* Instrument = Track.GetInstrument(Slot);
    TSampleList List;
    uint8_t H[InstrumentHeaderSize + InstrumentExtraSize + MIDIBlockSize] = {};
    uint8_t* E = H + InstrumentHeaderSize;
    if (Instrument) PutText(H + 4, Instrument->Name, 21);
    if (Track.InstrumentMode && Instrument) {
      H[26] = Instrument->MIDIProgram;
      Put16(E + 210, uint32_t(Instrument->FadeOut));
      WriteEnvelope(Instrument->VolumeEnvelope, E + 100, E + 196, E + 198, E + 199, E + 204);
      WriteEnvelope(Instrument->PanningEnvelope, E + 148, E + 197, E + 201, E + 202, E + 205);
      BuildSampleList(*Instrument, List);
    } else if (!Track.InstrumentMode && Track.GetSample(Slot)) {
      List.Slots.push_back(Slot);
    }
    std::memcpy(E + 4, List.KeyMap, Keys);
    if (!List.Slots.empty())
      if (const TEngineSample* First = Track.GetSample(List.Slots[0])) {
        E[206] = First->VibratoType;
        E[207] = First->VibratoRate;
        E[208] = First->VibratoDepth;
        E[209] = First->VibratoSpeed;
      }
    const bool HasSamples = !List.Slots.empty();
    const bool HasMIDI = Instrument && Instrument->MIDIChannel >= 1 && Instrument->MIDIChannel <= 16;
    const uint32_t HeaderSize = HasMIDI ? 248 : (HasSamples ? 243 : 29);
    Put32(H, HeaderSize);
    Put16(H + 27, uint32_t(List.Slots.size()));
    if (HasSamples) Put32(E, SampleHeaderSize);
    if (HasMIDI) {
      uint8_t* M = E + InstrumentExtraSize;
      M[0] = 1;
      M[1] = uint8_t(Instrument->MIDIChannel - 1);
      Put16(M + 2, Instrument->MIDIProgram);
      Put16(M + 4, Instrument->PitchRangeSemitones);
    }
    if (!Put(H, HeaderSize)) return false;

    for (int32_t Listed : List.Slots) {
      uint8_t S[SampleHeaderSize];
      BuildSampleHeader(Track.GetSample(Listed), S);
      if (!Put(S, SampleHeaderSize)) return false;
    }
    for (int32_t Listed : List.Slots) {
      const TEngineSample* Sample = Track.GetSample(Listed);
      if (!Sample) continue;
      const std::vector<uint8_t> Data = EncodeSampleData(*Sample);
      if (!Put(Data.data(), Data.size())) return false;
    }
  }
  return true;
}

} // namespace EngineFormatXM
