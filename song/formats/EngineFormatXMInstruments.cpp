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

using FormatBytes::FieldText;
using FormatBytes::PutText;

namespace {

using EngineFormatXM::TEnvelopeRecord;
using EngineFormatXM::TInstrumentExtra;
using EngineFormatXM::TInstrumentHeader;
using EngineFormatXM::TInstrumentMIDI;
using EngineFormatXM::TInstrumentSettings;
using EngineFormatXM::TReadState;
using EngineFormatXM::TSampleHeader;
using EngineFormatXM::TSampleSource;

constexpr int32_t EnvelopePoints = TEnvelopeRecord::Points;
constexpr int32_t Keys = TInstrumentSettings::Keys;
constexpr int32_t FirstKey = 12;         // key map entry of file note 1
constexpr int32_t MaxSampleSlot = 256;   // samples numbered beyond this are dropped
constexpr int32_t MaxListedSamples = 32; // samples one written instrument can hold
// Bytes of the instrument header up to the end of the MIDI settings.
constexpr int32_t FullHeaderSize = TInstrumentHeader::ByteSize + TInstrumentExtra::ByteSize + TInstrumentMIDI::ByteSize;

// Envelope type bits.
enum : uint8_t { EnvelopeOn = 1, EnvelopeSustain = 2, EnvelopeLoop = 4 };

// -----------------------------------------------------------------------------
// Reading

bool ReadInstrument(TReadState& State, int32_t Slot) {
  TEngineTrack& Track = State.Track;
  TQuvaByteCursor& Cursor = State.Cursor;
  const int64_t Start = Cursor.Position();
  TInstrumentHeader H;
  if (!Cursor.ReadRecord(H)) return false;

  auto& Place = Track.Instruments[size_t(Slot)];
  if (!Place) Place = std::make_unique<TEngineInstrument>(uint32_t(Slot));
  TEngineInstrument& Instrument = *Place;
  EngineFormatXM::StartInstrument(Instrument, H.Name);

  if (H.SampleCount == 0) {
    // A header size below the first part would read these bytes again as
    // the next instrument (FormatXM.InstrumentsWithoutSamples has one of size 0).
    Cursor.Seek(Start);
    Cursor.Skip(std::max<uint32_t>(H.HeaderSize, TInstrumentHeader::ByteSize));
    if (Instrument.Name.empty()) Place.reset();
    State.PendingData.emplace_back();
    return true;
  }

  TInstrumentExtra Extra;
  if (!Cursor.ReadRecord(Extra)) return false;
  const TInstrumentSettings& E = Extra.Settings;
  // The MIDI settings, as far as the header size reaches; what it leaves out
  // counts as zero.
  const int64_t Beyond = int64_t(H.HeaderSize) - (TInstrumentHeader::ByteSize + TInstrumentExtra::ByteSize);
  uint8_t MIDIBytes[TInstrumentMIDI::ByteSize] = {};
  if (Beyond > 0 && !Cursor.Read(MIDIBytes, std::min<int64_t>(Beyond, TInstrumentMIDI::ByteSize))) return false;
  if (Beyond > TInstrumentMIDI::ByteSize) Cursor.Skip(Beyond - TInstrumentMIDI::ByteSize);
  TInstrumentMIDI MIDI;
  MIDI.FromBytes(MIDIBytes);

  Instrument.FadeOut = E.FadeOut;
  if (MIDI.Enabled == 1) {
    Instrument.MIDIChannel = uint8_t(MIDI.Channel + 1);
    Instrument.MIDIProgram = uint8_t(MIDI.Program);
    Instrument.PitchRangeSemitones = uint8_t(MIDI.PitchWheelRange);
    Instrument.PitchRangeCents = 0;
    Track.HasPluginBlobs = true;
  }
  EngineFormatXM::ReadEnvelope(E.VolumeEnvelope, Instrument.VolumeEnvelope, false);
  EngineFormatXM::ReadEnvelope(E.PanningEnvelope, Instrument.PanningEnvelope, false);

  // Sample headers; beyond the last sample slot they are read past, their
  // data is stepped over with them.
  const int32_t First = State.NextSample;
  std::vector<TSampleSource> Sources;
  for (int32_t I = 0; I < H.SampleCount; ++I) {
    TSampleHeader S;
    if (!Cursor.ReadRecord(S)) return false;
    TSampleSource Source;
    if (State.NextSample > MaxSampleSlot) {
      if (S.Length > 0) ++State.SamplesLeftOut;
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
    Sample.VibratoType = E.VibratoType;
    Sample.VibratoRate = E.VibratoRate;
    Sample.VibratoDepth = E.VibratoDepth;
    Sample.VibratoSpeed = E.VibratoSpeed;
    Source.Slot = Number;
    Sources.push_back(Source);
    Track.SampleCount = Number;
  }

  // Key map: a sample index the instrument does not have plays nothing
  // (rather than some other instrument's sample).
  const int32_t Kept = State.NextSample - First;
  for (int32_t K = 0; K < Keys; ++K) {
    Instrument.NoteMap.Notes[K + FirstKey] = uint8_t(K + 13);
    const int32_t Index = E.KeyMap[K];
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

void WriteEnvelope(const TEngineEnvelope& Envelope, TEnvelopeRecord& Record) {
  for (int32_t I = 0; I < EnvelopePoints; ++I) {
    Record.Ticks[I] = Envelope.Ticks[I];
    Record.Values[I] = Envelope.Values[I];
  }
  Record.Count = uint8_t(std::min<int32_t>(Envelope.Count, EnvelopePoints));
  Record.Sustain = uint8_t(Envelope.SustainStart);
  Record.LoopStart = uint8_t(Envelope.LoopStart);
  Record.LoopEnd = uint8_t(Envelope.LoopEnd);
  Record.Type = uint8_t((Envelope.Enabled ? EnvelopeOn : 0) | (Envelope.SustainLoop ? EnvelopeSustain : 0) |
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

TSampleHeader BuildSampleHeader(TEngineSample* Sample) {
  TSampleHeader H;
  if (!Sample) return H;
  if (Sample->C5Speed != 0) Sample->SpeedToRelativeNote();
  const uint32_t Frames = StoredFrames(Sample);
  const uint32_t Scale = (Sample->Bits == 16 ? 2u : 1u) * (Sample->Channels == 2 ? 2u : 1u);
  const uint32_t LoopStart = std::min(Sample->LoopStart, Frames);
  const uint32_t LoopEnd = std::min(Sample->LoopEnd, Frames);
  H.Length = Frames * Scale;
  H.LoopStart = LoopStart * Scale;
  H.LoopLength = (LoopEnd > LoopStart ? LoopEnd - LoopStart : 0) * Scale;
  H.Volume = uint8_t(std::min(Sample->Volume / 4, 64));
  H.FineTune = int8_t(Sample->FineTune);
  uint8_t Type = Sample->LoopPingPong ? TSampleHeader::TypePingPong : (Sample->Loop ? TSampleHeader::TypeLoop : 0);
  if (Frames > 0 && Sample->Bits == 16) Type |= TSampleHeader::Type16Bit;
  if (Frames > 0 && Sample->Channels == 2) Type |= TSampleHeader::TypeStereo;
  H.Type = Type;
  H.Panning = uint8_t(Sample->Panning >= 256 ? 255 : Sample->Panning);
  H.RelativeNote = int8_t(Sample->RelativeNote);
  PutText(H.Name, Sample->Name, sizeof H.Name);
  return H;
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
      const uint16_t Value = ValueBytes == 1 ? From[0] : QuvaBytes::GetLE16(From);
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

void StartInstrument(TEngineInstrument& Instrument, const uint8_t (&Name)[22]) {
  StartInstrument(Instrument, FieldText(Name, sizeof Name));
}

void StartInstrument(TEngineInstrument& Instrument, const std::string& Name) {
  Instrument.Clear();
  Instrument.FileName.clear();
  Instrument.Name = Name;
  Instrument.NewNoteAction = 0;
  Instrument.DuplicateCheckType = 0;
  Instrument.DuplicateCheckAction = 0;
  Instrument.FilterCutoff = 0;
  Instrument.FilterResonance = 0;
  Instrument.Panning = 255;
  Instrument.PanningEnvelope.PitchPanCenter = 60;
}

// Ticks stored as bytes by old trackers wrap: a tick below the one before it
// continues that tick's high byte, so that the ticks keep rising.
void ReadEnvelope(const TEnvelopeRecord& Record, TEngineEnvelope& Envelope, bool StandAlone) {
  int32_t Previous = 0;
  for (int32_t I = 0; I < EnvelopePoints; ++I) {
    int32_t Tick = Record.Ticks[I];
    if (I == 0) {
      // The module reader starts every envelope at tick 0 (the test
      // FormatXM.InstrumentHeader stores 10); an XI file keeps its first tick.
      if (!StandAlone) Tick = 0;
    } else if (Tick < Previous) {
      Tick = (Tick & 0xFF) + (Previous & 0xFF00);
      if (Tick < Previous) Tick += 256;
    }
    Tick = std::min(Tick, 0xFFFF);
    Envelope.Ticks[I] = uint16_t(Tick);
    Envelope.Values[I] = uint8_t(Record.Values[I]);
    Previous = Tick;
  }
  // Only 12 points are stored: a larger count would reach points that are not there.
  Envelope.Count = std::min<uint8_t>(Record.Count, EnvelopePoints);
  Envelope.SustainStart = Envelope.SustainEnd = Record.Sustain;
  Envelope.LoopStart = Record.LoopStart;
  Envelope.LoopEnd = Record.LoopEnd;
  Envelope.Enabled = (Record.Type & EnvelopeOn) != 0;
  Envelope.SustainLoop = (Record.Type & EnvelopeSustain) != 0;
  Envelope.Loop = (Record.Type & EnvelopeLoop) != 0;
  if (Envelope.Count == 0) Envelope.Enabled = false;
  // The two readers check the points differently, and both rules stay: the
  // module reader drops a sustain point of 12 and a loop ending before its
  // start (FormatXM.InstrumentHeader) but plays a loop of one point; the XI
  // reader keeps a sustain point of 12 and drops a loop of one point
  // (InstrumentFiles.XIEnvelopeTicksAndChecks).
  if (StandAlone ? Record.Sustain > EnvelopePoints : Record.Sustain >= EnvelopePoints) Envelope.SustainLoop = false;
  if (StandAlone ? Record.LoopStart >= Record.LoopEnd
                 : Record.LoopEnd >= EnvelopePoints || Record.LoopEnd < Record.LoopStart)
    Envelope.Loop = false;
}

void ReadSampleHeader(const TSampleHeader& S, TEngineSample& Sample, TSampleSource& Source) {
  // The whole length: the data of every sample after this one starts where it puts it.
  const uint32_t Length = S.Length;
  const uint32_t LoopStart = S.LoopStart;
  const uint32_t LoopEnd = uint32_t(std::min<uint64_t>(uint64_t(LoopStart) + S.LoopLength, Length));
  uint8_t Type = S.Type;
  if (LoopStart >= Length || LoopEnd <= LoopStart) Type &= uint8_t(~TSampleHeader::TypeLoopBits);

  Sample.PanningActive = true;
  Sample.GlobalVolume = 64;
  Sample.Volume = uint16_t(S.Volume >= 64 ? 256 : 4 * S.Volume);
  Sample.FineTune = S.FineTune;
  Sample.Bits = (Type & TSampleHeader::Type16Bit) ? 16 : 8;
  Sample.Channels = (Type & TSampleHeader::TypeStereo) ? 2 : 1;
  Sample.Panning = S.Panning;
  Sample.RelativeNote = S.RelativeNote;
  Sample.Name = FieldText(S.Name, sizeof S.Name);
  Sample.RelativeNoteToSpeed();

  Source.Bytes = Length;
  Source.Is16Bit = (Type & TSampleHeader::Type16Bit) != 0;
  Source.Stereo = (Type & TSampleHeader::TypeStereo) != 0;
  Source.ADPCM = S.IsADPCM();
  Source.LoopStart = std::min(LoopStart, Length);
  Source.LoopEnd = LoopEnd;
  Source.Loop = (Type & TSampleHeader::TypeLoopBits) != 0;
  Source.PingPong = (Type & TSampleHeader::TypePingPong) != 0;
}

void ReadSampleData(TEngineSample& Sample, TQuvaByteCursor& Data, const TSampleSource& Source) {
  const int64_t Left = Data.Left();
  const uint32_t ValueBytes = Source.Is16Bit ? 2 : 1;
  const uint32_t Channels = Source.Stereo ? 2 : 1;
  uint64_t Values = 0; // values decoded (both channels)
  const bool Loop = Source.Loop, PingPong = Source.PingPong;
  const uint32_t LoopStart = Source.LoopStart, LoopEnd = Source.LoopEnd;

  if (Source.ADPCM) {
    // A 16-byte delta table, then two values per byte: only this form can hold
    // more values than a sample, in a file that a stream holds.
    if (Left > 16) Values = std::min<uint64_t>(Source.Bytes, uint64_t(Left - 16) * 2);
    TEngineSample::CheckHeldData(Values);
    Sample.ReadADPCM4(Data.PositionedStream(), uint32_t(Values), true, false);
  } else {
    TEngineSample::CheckHeldData(std::min<uint64_t>(Source.Bytes, uint64_t(std::max<int64_t>(Left, 0))));
    Values = Sample.ReadFileData(Data.PositionedStream(), Source.Bytes,
                                 Source.Is16Bit ? TEngineSample::fdfDelta16 : TEngineSample::fdfDelta8, true,
                                 Source.Stereo) /
             ValueBytes;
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
// instruments after it stay empty (the fixture "JUHO - Ihana paiva.xm" is
// such a file; FormatXM.FileCutInsideTheInstruments).
bool LoadXMInstruments(TReadState& State) {
  for (int32_t Slot = 1; Slot <= State.Track.InstrumentCount; ++Slot)
    if (!ReadInstrument(State, Slot)) {
      State.Cursor.Seek(State.Cursor.Size());
      break;
    }
  State.Track.NoteLeftOut(State.SamplesLeftOut, "sample", "beyond slot " + std::to_string(MaxSampleSlot));
  return true;
}

bool LoadXMSampleData(TReadState& State, const std::vector<TSampleSource>& Samples) {
  for (const TSampleSource& Source : Samples) {
    // The data is stepped over whole (to the end of the file at most), read or not.
    TQuvaByteCursor Data = State.Cursor.Chunk(int64_t(Source.StoredBytes()));
    if (TEngineSample* Sample = Source.Slot > 0 ? State.Track.GetSample(Source.Slot) : nullptr)
      ReadSampleData(*Sample, Data, Source);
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
    TInstrumentHeader H;
    TInstrumentExtra Extra;
    TInstrumentSettings& E = Extra.Settings;
    TInstrumentMIDI MIDI;
    // All 22 bytes of the name field: readers of the format take a name that fills it.
    if (Instrument) PutText(H.Name, Instrument->Name, sizeof H.Name);
    if (Track.InstrumentMode && Instrument) {
      // The type byte, which readers leave alone, carries the MIDI program.
      H.Type = Instrument->MIDIProgram;
      E.FadeOut = uint16_t(Instrument->FadeOut);
      WriteEnvelope(Instrument->VolumeEnvelope, E.VolumeEnvelope);
      WriteEnvelope(Instrument->PanningEnvelope, E.PanningEnvelope);
      BuildSampleList(*Instrument, List);
    } else if (!Track.InstrumentMode && Track.GetSample(Slot)) {
      List.Slots.push_back(Slot);
    }
    std::memcpy(E.KeyMap, List.KeyMap, Keys);
    if (!List.Slots.empty())
      if (const TEngineSample* First = Track.GetSample(List.Slots[0])) {
        E.VibratoType = First->VibratoType;
        E.VibratoRate = First->VibratoRate;
        E.VibratoDepth = First->VibratoDepth;
        E.VibratoSpeed = First->VibratoSpeed;
      }
    const bool HasSamples = !List.Slots.empty();
    const bool HasMIDI = Instrument && Instrument->MIDIChannel >= 1 && Instrument->MIDIChannel <= 16;
    H.HeaderSize = HasMIDI ? FullHeaderSize : (HasSamples ? 243 : TInstrumentHeader::ByteSize);
    H.SampleCount = uint16_t(List.Slots.size());
    if (HasSamples) Extra.SampleHeaderSize = TSampleHeader::ByteSize;
    if (HasMIDI) {
      MIDI.Enabled = 1;
      MIDI.Channel = uint8_t(Instrument->MIDIChannel - 1);
      MIDI.Program = Instrument->MIDIProgram;
      MIDI.PitchWheelRange = Instrument->PitchRangeSemitones;
    }
    uint8_t Bytes[FullHeaderSize];
    H.ToBytes(Bytes);
    Extra.ToBytes(Bytes + TInstrumentHeader::ByteSize);
    MIDI.ToBytes(Bytes + TInstrumentHeader::ByteSize + TInstrumentExtra::ByteSize);
    if (!Put(Bytes, H.HeaderSize)) return false;

    for (int32_t Listed : List.Slots) {
      uint8_t S[TSampleHeader::ByteSize];
      BuildSampleHeader(Track.GetSample(Listed)).ToBytes(S);
      if (!Put(S, TSampleHeader::ByteSize)) return false;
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
