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

using FormatBytes::PutText;

namespace {

using EngineFormatIT::TEnvelopeRecord;
using EngineFormatIT::TInstrumentHeader;
using EngineFormatIT::TOldInstrumentHeader;
using EngineFormatIT::TSampleHeader;

constexpr int32_t EnvelopePoints = TEnvelopeRecord::Points;
// Stamped into the TrackerVersion field of each header BuildInstrumentHeader writes, the empty one
// included.
constexpr uint16_t InstrumentVersion = 0x214;

// Envelope flags.
enum : uint8_t { EnvelopeOn = 1, EnvelopeLoop = 2, EnvelopeSustainLoop = 4, EnvelopeCarry = 8, EnvelopeFilter = 0x80 };

// Vibrato waveforms: IT's numbering (sine, ramp down, square, random) to the
// song's (sine, square, ramp up, ramp down, random) and back.
constexpr uint8_t VibratoFromIT[8] = {0, 3, 1, 4, 2, 0, 0, 0};
// The inverse of VibratoFromIT over the five waveforms 0..4: IT's 1 becomes 3 in the song, and
// entry 3 here gives 1 again. Slots 5..7 fall back to sine. Both tables have eight entries because
// they are indexed with the type masked by 7; a change to one must be mirrored in the other.
constexpr uint8_t VibratoToIT[8] = {0, 2, 4, 1, 3, 0, 0, 0};

// Copies all the points, also those past Count, and takes the loop points as they come. The caller
// has to run CheckEnvelopeLoops afterwards. The filter bit is not looked at here, since it matters
// for the pitch envelope alone, and ReadNewInstrument picks it up.
void ReadEnvelope(const TEnvelopeRecord& Record, TEngineEnvelope& Envelope, bool Signed) {
  Envelope.Enabled = (Record.Flags & EnvelopeOn) != 0;
  Envelope.Loop = (Record.Flags & EnvelopeLoop) != 0;
  Envelope.SustainLoop = (Record.Flags & EnvelopeSustainLoop) != 0;
  Envelope.Carry = (Record.Flags & EnvelopeCarry) != 0;
  // The file's count is a free byte; bounding it keeps Count within the point arrays.
  Envelope.Count = std::min<uint16_t>(Record.Count, EnvelopePoints);
  Envelope.LoopStart = Record.LoopStart;
  Envelope.LoopEnd = Record.LoopEnd;
  Envelope.SustainStart = Record.SustainStart;
  Envelope.SustainEnd = Record.SustainEnd;
  for (int32_t I = 0; I < EnvelopePoints; ++I) {
    const uint8_t Value = Record.Values[I];
    // Signed envelopes (panning, pitch) are centred on 0 in the file and on 32 in the song: byte
    // 0xE0 is -32 and becomes 0, byte 0 becomes 32, byte 32 becomes 64. Volume values go over
    // unchanged.
    Envelope.Values[I] = Signed ? uint8_t(int8_t(Value) + 32) : Value;
    Envelope.Ticks[I] = Record.Ticks[I];
  }
}

// The counterpart of ReadEnvelope. It builds the whole Flags byte without the filter bit, which
// the caller adds for the pitch envelope.
TEnvelopeRecord WriteEnvelope(const TEngineEnvelope& Envelope, bool Signed) {
  TEnvelopeRecord Record;
  Record.Flags = uint8_t((Envelope.Enabled ? EnvelopeOn : 0) | (Envelope.Loop ? EnvelopeLoop : 0) |
                         (Envelope.SustainLoop ? EnvelopeSustainLoop : 0) | (Envelope.Carry ? EnvelopeCarry : 0));
  Record.Count = uint8_t(Envelope.Count);
  Record.LoopStart = uint8_t(Envelope.LoopStart);
  Record.LoopEnd = uint8_t(Envelope.LoopEnd);
  Record.SustainStart = uint8_t(Envelope.SustainStart);
  Record.SustainEnd = uint8_t(Envelope.SustainEnd);
  for (int32_t I = 0; I < EnvelopePoints; ++I) {
    // Undoes the shift of ReadEnvelope: 0 - 32 wraps to 0xE0, the byte for -32.
    Record.Values[I] = Signed ? uint8_t(int32_t(Envelope.Values[I]) - 32) : Envelope.Values[I];
    Record.Ticks[I] = Envelope.Ticks[I];
  }
  return Record;
}

// Loop points beyond the 25 points a block holds switch their loop off.
void CheckEnvelopeLoops(TEngineEnvelope& Envelope) {
  // Points count from 0, so 24 is the last one accepted and 25 switches the loop off. The flag
  // alone changes; the point numbers and the envelope's Enabled stay as read.
  if (Envelope.LoopStart >= EnvelopePoints || Envelope.LoopEnd >= EnvelopePoints) Envelope.Loop = false;
  if (Envelope.SustainStart >= EnvelopePoints || Envelope.SustainEnd >= EnvelopePoints) Envelope.SustainLoop = false;
}

// Note byte of the key map: 0..127 are notes C-0.., 254 and 255 cut and off.
// Other bytes give Otherwise.
uint8_t KeyMapNote(uint8_t Byte, uint8_t Otherwise) {
  // The song keeps 0 for "no note", so notes sit one higher than in the file: byte 60 is stored as
  // 61.
  if (Byte < 128) return uint8_t(Byte + 1);
  if (Byte >= 254) return Byte;
  return Otherwise;
}

// The key map: notes and sample numbers of keys 0..119.
template <typename THeader> void ReadKeyMap(const THeader& H, TEngineInstrument& Instrument, bool KeepOtherNotes) {
  for (int32_t Key = 0; Key < TEngineInstrument::PlayableKeys; ++Key) {
    uint8_t& Note = Instrument.NoteMap.Notes[Key];
    // With KeepOtherNotes the key's present note is the fallback, so the map has to be filled
    // before the call. Without it such a key gets 0, no note.
    Note = KeyMapNote(H.KeyNotes[Key], KeepOtherNotes ? Note : 0);
    Instrument.NoteMap.Samples[Key] = H.KeySamples[Key];
  }
}

void ReadNewInstrument(const TInstrumentHeader& H, TEngineInstrument& Instrument) {
  Instrument.NewNoteAction = H.NewNoteAction;
  Instrument.DuplicateCheckType = H.DuplicateCheckType;
  Instrument.DuplicateCheckAction = H.DuplicateCheckAction;
  // The song counts fade-out in steps 32 times finer than this header, so 10 becomes 320.
  // BuildInstrumentHeader divides by the same 32; the two must change together.
  Instrument.FadeOut = int32_t(H.FadeOut) * 32;
  Instrument.PanningEnvelope.PitchPanSeparation = H.PitchPanSeparation;
  Instrument.PanningEnvelope.PitchPanCenter = H.PitchPanCenter;
  Instrument.GlobalVolume = std::min<uint16_t>(H.GlobalVolume, 128);
  // The low seven bits hold 0..64 and are scaled to 0..256. Anything above 64 is no position and
  // gives the centre: 65 * 4 = 260, so 128 is stored.
  const uint16_t Panning = uint16_t((H.Panning & 0x7F) * 4);
  Instrument.Panning = Panning > 256 ? 128 : Panning;
  // Bit 7 set means the instrument's panning is not used. Sample headers use the same bit the
  // other way round, see ReadSampleHeader.
  Instrument.PanningActive = (H.Panning & 0x80) == 0;
  Instrument.VolumeEnvelope.Swing = H.RandomVolume;
  Instrument.PanningEnvelope.Swing = H.RandomPanning;
  Instrument.FilterCutoff = H.FilterCutoff;
  Instrument.FilterResonance = H.FilterResonance;
  Instrument.MIDIChannel = H.MIDIChannel;
  Instrument.MIDIProgram = H.MIDIProgram;
  // Two 7-bit halves make a 14-bit bank: low 5 and high 2 give 5 + 2 * 128 = 261. Bit 7 of each
  // byte is kept apart in bits 14 and 15, so the writer can tell a half that had it set and put
  // 0xFF back.
  Instrument.MIDIBank = uint16_t((H.MIDIBankLow & 0x7F) | ((H.MIDIBankHigh & 0x7F) << 7) |
                                 ((H.MIDIBankLow & 0x80) ? 0x4000 : 0) | ((H.MIDIBankHigh & 0x80) ? 0x8000 : 0));
  ReadKeyMap(H, Instrument, false);
  ReadEnvelope(H.VolumeEnvelope, Instrument.VolumeEnvelope, false);
  ReadEnvelope(H.PanningEnvelope, Instrument.PanningEnvelope, true);
  ReadEnvelope(H.PitchEnvelope, Instrument.PitchEnvelope, true);
  // Taken from the record itself, because ReadEnvelope drops this bit.
  Instrument.PitchEnvelopeAsFilter = (H.PitchEnvelope.Flags & EnvelopeFilter) != 0;
}

// Trackers before 2.00 stored one volume envelope as up to 25 nodes. A key
// whose note byte is no note keeps the note it had (FormatIT.OldInstrumentLayout).
void ReadOldInstrument(const TOldInstrumentHeader& H, TEngineInstrument& Instrument) {
  TEngineEnvelope& Envelope = Instrument.VolumeEnvelope;
  Envelope.Enabled = (H.Flags & EnvelopeOn) != 0;
  Envelope.Loop = (H.Flags & EnvelopeLoop) != 0;
  Envelope.SustainLoop = (H.Flags & EnvelopeSustainLoop) != 0;
  Envelope.LoopStart = H.LoopStart;
  Envelope.LoopEnd = H.LoopEnd;
  Envelope.SustainStart = H.SustainStart;
  Envelope.SustainEnd = H.SustainEnd;
  // Twice the factor of the newer layout: the same stored number means double the fade-out here.
  Instrument.FadeOut = int32_t(H.FadeOut) * 64;
  Instrument.NewNoteAction = H.NewNoteAction;
  Instrument.DuplicateCheckType = H.DuplicateCheck;
  ReadKeyMap(H, Instrument, true);
  for (int32_t I = 0; I < TOldInstrumentHeader::Nodes; ++I) {
    const uint8_t Tick = H.NodeTicks[I];
    // Tick 254 ends the list and is no node itself: found at index 3, it leaves nodes 0..2 and a
    // Count of 3.
    if (Tick == 254) {
      Envelope.Count = uint16_t(I);
      break;
    }
    Envelope.Ticks[I] = Tick;
    Envelope.Values[I] = H.NodeValues[I];
  }
  // Nothing is taken from the old header for these two, so they get full global volume and centre
  // panning, the same 128 that the newer layout's maximum volume and centre position give.
  Instrument.GlobalVolume = 128;
  Instrument.Panning = 128;
}

} // namespace

namespace EngineFormatIT {

// The size is passed on explicitly, so a name that fills its field without a closing zero is not
// read past the end, and a zero inside the field does not cut off what follows it.
std::string NameField(const uint8_t* Field, size_t Size) {
  const std::string Raw(reinterpret_cast<const char*>(Field), Size);
  return EngineFunctions::TrimRight(EngineFunctions::NullsToSpacesA(Raw));
}

// The instrument's names and the loop checks both layouts share around the
// fields of each. True for an instrument on a MIDI channel.
template <typename THeader>
bool ReadInstrumentFields(const THeader& H, TEngineInstrument& Instrument,
                          void (*ReadLayout)(const THeader&, TEngineInstrument&)) {
  // The layout reader is a parameter, so both header types share these steps. It has to run before
  // the loop checks, because they judge the points it has just stored.
  Instrument.FileName = NameField(H.FileName, sizeof H.FileName);
  Instrument.Name = NameField(H.Name, sizeof H.Name);
  ReadLayout(H, Instrument);
  CheckEnvelopeLoops(Instrument.VolumeEnvelope);
  CheckEnvelopeLoops(Instrument.PanningEnvelope);
  CheckEnvelopeLoops(Instrument.PitchEnvelope);
  // Channels 1..16 count as MIDI; 0 is none, and values with bit 7 set name a plugin. The old
  // layout sets neither program nor channel, so for it the answer depends on what Instrument held
  // before the call.
  return Instrument.MIDIProgram < 128 && Instrument.MIDIChannel >= 1 && Instrument.MIDIChannel <= 16;
}

bool ReadInstrumentHeader(const TInstrumentHeader& Header, TEngineInstrument& Instrument) {
  return ReadInstrumentFields(Header, Instrument, ReadNewInstrument);
}

bool ReadInstrumentHeader(const TOldInstrumentHeader& Header, TEngineInstrument& Instrument) {
  return ReadInstrumentFields(Header, Instrument, ReadOldInstrument);
}

// Header must point to a complete record of the chosen layout, as no size is passed along. The
// bytes are unpacked into the matching struct first, and its overload does the rest.
bool ReadInstrumentHeader(const uint8_t* Header, bool OldLayout, TEngineInstrument& Instrument) {
  if (OldLayout) {
    TOldInstrumentHeader Old;
    Old.FromBytes(Header);
    return ReadInstrumentHeader(Old, Instrument);
  }
  TInstrumentHeader New;
  New.FromBytes(Header);
  return ReadInstrumentHeader(New, Instrument);
}

// Fills in everything but the sound itself. ReadSampleData is meant to follow with the same
// header, since it settles Length and trims the LoopEnd stored here.
void ReadSampleHeader(const TSampleHeader& H, TEngineSample& Sample) {
  Sample.FileName = NameField(H.FileName, sizeof H.FileName);
  Sample.Name = NameField(H.Name, sizeof H.Name);
  Sample.GlobalVolume = std::min<uint16_t>(H.GlobalVolume, 64);
  Sample.Loop = (H.Flags & TSampleHeader::FlagLoop) != 0;
  Sample.SustainLoop = (H.Flags & TSampleHeader::FlagSustainLoop) != 0;
  Sample.LoopPingPong = (H.Flags & TSampleHeader::FlagPingPong) != 0;
  Sample.SustainLoopPingPong = (H.Flags & TSampleHeader::FlagSustainPingPong) != 0;
  // File volume 0..64 becomes 0..256, and larger bytes are held at 256: 100 * 4 = 400 ends up as
  // 256.
  Sample.Volume = std::min<uint16_t>(uint16_t(H.Volume * 4), 256);
  Sample.Panning = std::min<uint16_t>(uint16_t((H.Panning & 0x7F) * 4), 256);
  // Here bit 7 set means the panning is used, the opposite of the instrument header.
  Sample.PanningActive = (H.Panning & 0x80) != 0;
  Sample.LoopStart = H.LoopStart;
  // Bounded by the length the header claims; ReadSampleData bounds it again by the frames that
  // really arrived.
  Sample.LoopEnd = std::min(H.LoopEnd, H.Length);
  // A speed of 0 would give no playable pitch, so 8363 Hz stands in. BuildSampleHeader does the
  // same on the way out.
  Sample.C5Speed = H.C5Speed == 0 ? 8363 : H.C5Speed;
  Sample.SustainLoopStart = H.SustainLoopStart;
  Sample.SustainLoopEnd = H.SustainLoopEnd;
  Sample.VibratoSpeed = H.VibratoSpeed;
  Sample.VibratoDepth = H.VibratoDepth;
  Sample.VibratoRate = H.VibratoRate;
  Sample.VibratoType = VibratoFromIT[H.VibratoType & 7];
  // No frames are held yet. The sample stays empty if ReadSampleData finds nothing to read.
  Sample.Length = 0;
}

void ReadSampleHeader(const uint8_t* Header, TEngineSample& Sample) {
  TSampleHeader H;
  H.FromBytes(Header);
  ReadSampleHeader(H, Sample);
}

// Picks one of three readers (IT compression, ADPCM, plain PCM), then sets Length from what was
// really stored. Where the header asks for more frames than the remaining bytes can encode, the
// compressed and ADPCM branches lower the number first and mark the sample ShortOfData.
void ReadSampleData(const TSampleHeader& H, TEngineSample& Sample, TQuvaByteCursor& Data, bool Compressed,
                    bool IT215) {
  const uint32_t Length = H.Length;
  const uint8_t Flags = H.Flags, Conversion = H.Conversion;
  const int64_t Left = Data.Left();
  // An empty sample or a length with the top bit set is passed over quietly: Length stays 0 and
  // ShortOfData is not set. A missing body for a valid length is marked just below.
  if (Length == 0 || Length >= 0x80000000u) return;
  if (Left <= 0) {
    Sample.ShortOfData = true;
    return;
  }

  const bool Stereo = (Flags & TSampleHeader::FlagStereo) != 0;
  const bool Is16Bit = (Flags & TSampleHeader::Flag16Bit) != 0;
  const uint64_t ValueBytes = Is16Bit ? 2 : 1, Channels = Stereo ? 2 : 1;
  // Bytes for one moment of all channels: 1 for 8-bit mono, 4 for 16-bit stereo. Lengths and loop
  // points count frames, while the readers below take bytes.
  const uint64_t FrameBytes = ValueBytes * Channels;
  // The whole length, as far as the data can hold it; more than a sample holds fails
  // the load (TEngineSample::TTooLarge), it is never cut.
  uint64_t Frames = Length;
  TQuvaStream& Stream = Data.PositionedStream();

  if ((Flags & TSampleHeader::FlagCompressed) != 0 && Compressed) {
    // At least one bit per value: the data cannot hold more values than that.
    if (Frames > uint64_t(Left) * 8 / Channels) {
      // With 100 bytes left there are at most 800 values, which is 400 frames in stereo.
      Frames = uint64_t(Left) * 8 / Channels;
      Sample.ShortOfData = true;
    }
    // The size check comes before the product is narrowed to 32 bits for the decoder.
    TEngineSample::CheckHeldData(Frames * FrameBytes);
    // The IT 2.15 variant needs both the caller's consent and the sample's own conversion bit.
    Sample.ReadITCompressed(Stream, uint32_t(Frames * FrameBytes),
                            IT215 && (Conversion & TSampleHeader::ConvertIT215) != 0, Stereo, Is16Bit);
  } else if (!Is16Bit && Conversion == TSampleHeader::ConvertADPCM) {
    // A 16-byte table, then two values per byte.
    const uint64_t Held = Left > 16 ? uint64_t(Left - 16) * 2 : 0;
    if (Frames > Held) {
      // With 116 bytes left, 16 go to the table and the other 100 hold 200 values, so a header
      // asking for 300 gets 200.
      Frames = Held;
      Sample.ShortOfData = true;
    }
    TEngineSample::CheckHeldData(Frames);
    Sample.ReadADPCM4(Stream, uint32_t(Frames), true, false);
  } else {
    const bool Signed = (Conversion & TSampleHeader::ConvertSigned) != 0;
    // Plain data cannot yield more than the bytes left, so a header with an exaggerated length is
    // measured by what is there and does not fail the load by its claim alone.
    TEngineSample::CheckHeldData(std::min(Frames * FrameBytes, uint64_t(Left)));
    // The result is divided as a byte count, which drops a broken last frame: 1002 bytes of 16-bit
    // stereo make 250 frames.
    Frames = Sample.ReadFileData(Stream, Frames * FrameBytes,
                                 Is16Bit ? TEngineSample::fdfPCM16 : TEngineSample::fdfPCM8, Signed, Stereo) /
             FrameBytes;
  }
  // A decoder that could not get its memory leaves no data.
  const uint64_t Stored =
      Sample.Channels && Sample.Bits ? Sample.DataSize / (uint64_t(Sample.Channels) * (Sample.Bits / 8)) : 0;
  // The smaller of the frames asked for and the frames in the buffer, so Length does not reach
  // past the data.
  Sample.Length = uint32_t(std::min(Frames, Stored));
  // The header's end may lie beyond a shortened sample: end 5000 with 3000 frames read becomes
  // 3000. This and Length have to be final before Prepare is called.
  Sample.LoopEnd = std::min(Sample.LoopEnd, Sample.Length);
  Sample.Prepare(true);
}

// Header must have room for a full instrument record. A null Instrument still produces a valid
// block, so that an unused slot can be written like the others.
void BuildInstrumentHeader(const TEngineTrack& Track, const TEngineInstrument* Instrument, uint8_t* Header) {
  TInstrumentHeader H;
  std::memcpy(H.Magic, TInstrumentHeader::MagicText, sizeof H.Magic);
  H.TrackerVersion = InstrumentVersion;
  if (!Instrument) {
    H.PitchPanCenter = 60;
    H.GlobalVolume = 128;
    // Read back as 32 * 4 = 128, the centre, with bit 7 clear.
    H.Panning = 32;
    H.FilterCutoff = 0xFF;
    // Each key plays its own note; the sample numbers are left as the header struct starts them.
    for (int32_t Key = 0; Key < TEngineInstrument::PlayableKeys; ++Key) H.KeyNotes[Key] = uint8_t(Key);
    H.ToBytes(Header);
    return;
  }
  PutText(H.FileName, Instrument->FileName, sizeof H.FileName);
  H.NewNoteAction = Instrument->NewNoteAction;
  H.DuplicateCheckType = Instrument->DuplicateCheckType;
  H.DuplicateCheckAction = Instrument->DuplicateCheckAction;
  // Whole steps of 32 survive, the remainder is lost: 100 is written as 3 and reads back as 96.
  // The clamp keeps the value inside the 16-bit field.
  H.FadeOut = uint16_t(std::clamp(Instrument->FadeOut / 32, 0, 0xFFFF));
  H.PitchPanSeparation = Instrument->PanningEnvelope.PitchPanSeparation;
  H.PitchPanCenter = Instrument->PanningEnvelope.PitchPanCenter;
  H.GlobalVolume = uint8_t(Instrument->GlobalVolume);
  // Centre 128 is written as 32, or as 0xA0 when the instrument's panning is off.
  H.Panning = uint8_t(Instrument->Panning / 4 + (Instrument->PanningActive ? 0 : 0x80));
  H.RandomVolume = Instrument->VolumeEnvelope.Swing;
  H.RandomPanning = Instrument->PanningEnvelope.Swing;
  PutText(H.Name, Instrument->Name, sizeof H.Name);
  H.FilterCutoff = Instrument->FilterCutoff;
  H.FilterResonance = Instrument->FilterResonance;

  // Values without bit 7 are plain MIDI channels and are written unchanged.
  uint8_t Channel = Instrument->MIDIChannel;
  if ((Channel & 0x80) != 0) {
    // A plugin: the file names it by its blob slot.
    const int32_t Plugin = Channel & 0x7F;
    bool Listed = false;
    for (int32_t Slot = 0; Slot < TEngineTrack::PluginBlobCount; ++Slot) {
      const TEngineModularPluginOperator* Operator = Track.BlobPluginOperators[size_t(Slot)];
      if (!Operator) continue;
      // The first occupied slot clears the channel, so a plugin missing from the listed ones ends
      // as 0, no channel. If no slot is occupied at all, the number goes out as it stands.
      if (!Listed) Channel = 0;
      Listed = true;
      // The instrument counts plugins from 1, the operator from 0. A match in slot 2 writes 0x83:
      // slot number 3 with the plugin bit.
      if (Operator->PluginNumber + 1 == Plugin) {
        Channel = uint8_t((Slot + 1) | 0x80);
        break;
      }
    }
  }
  H.MIDIChannel = Channel;
  H.MIDIProgram = Instrument->MIDIProgram;
  // A flagged half is written as 0xFF whatever its low bits were, so bank 0x4005 reads back as
  // 0x407F.
  H.MIDIBankLow = (Instrument->MIDIBank & 0x4000) ? 0xFF : uint8_t(Instrument->MIDIBank & 0x7F);
  H.MIDIBankHigh = (Instrument->MIDIBank & 0x8000) ? 0xFF : uint8_t((Instrument->MIDIBank >> 7) & 0x7F);
  for (int32_t Key = 0; Key < TEngineInstrument::PlayableKeys; ++Key) {
    // Note cut and note off go back as they came; the plain "note - 1"
    // would make them a byte that reads as no note.
    const uint8_t Note = Instrument->NoteMap.Notes[Key];
    H.KeyNotes[Key] = Note >= 254 ? Note : uint8_t(Note - 1);
    H.KeySamples[Key] = uint8_t(Instrument->NoteMap.Samples[Key]);
  }
  H.VolumeEnvelope = WriteEnvelope(Instrument->VolumeEnvelope, false);
  H.PanningEnvelope = WriteEnvelope(Instrument->PanningEnvelope, true);
  H.PitchEnvelope = WriteEnvelope(Instrument->PitchEnvelope, true);
  // Has to follow WriteEnvelope, whose result replaces the Flags byte.
  if (Instrument->PitchEnvelopeAsFilter) H.PitchEnvelope.Flags |= EnvelopeFilter;
  H.ToBytes(Header);
}

// The number of frames that can go into the file, 0 for a null sample, one without data, float
// data, or other depths and channel counts. Header and data writer both rely on it, which keeps
// the written length equal to the written bytes. For 16-bit stereo with Length 1000 but 3000 bytes
// of data it gives 750.
uint32_t StoredFrames(const TEngineSample* Sample) {
  if (!Sample || !Sample->Data || Sample->Float) return 0;
  if ((Sample->Bits != 8 && Sample->Bits != 16) || (Sample->Channels != 1 && Sample->Channels != 2)) return 0;
  const uint64_t FrameBytes = uint64_t(Sample->Channels) * (Sample->Bits / 8);
  return uint32_t(std::min<uint64_t>(Sample->Length, Sample->DataSize / FrameBytes));
}

void BuildSampleHeader(const TEngineSample* Sample, uint32_t DataOffset, bool Compressed, bool IT215,
                       uint8_t* Header) {
  TSampleHeader H;
  std::memcpy(H.Magic, TSampleHeader::MagicText, sizeof H.Magic);
  // An empty slot still gets a header with its magic, and nothing else is filled in.
  if (!Sample) {
    H.ToBytes(Header);
    return;
  }
  PutText(H.FileName, Sample->FileName, sizeof H.FileName);
  H.GlobalVolume = uint8_t(std::min<uint16_t>(Sample->GlobalVolume, 255));
  H.Volume = uint8_t(std::min(Sample->Volume / 4, 255));
  PutText(H.Name, Sample->Name, sizeof H.Name);
  // The position is held at 127 so that it cannot spill into bit 7, which says whether it is used.
  H.Panning = uint8_t(std::min(Sample->Panning / 4, 127) | (Sample->PanningActive ? 0x80 : 0));
  const uint32_t Frames = StoredFrames(Sample);
  H.Length = Frames;
  H.LoopStart = Sample->LoopStart;
  H.LoopEnd = Sample->LoopEnd;
  H.C5Speed = Sample->C5Speed == 0 ? 8363 : Sample->C5Speed;
  H.SustainLoopStart = Sample->SustainLoopStart;
  H.SustainLoopEnd = Sample->SustainLoopEnd;
  H.VibratoSpeed = Sample->VibratoSpeed;
  H.VibratoDepth = Sample->VibratoDepth;
  H.VibratoRate = Sample->VibratoRate;
  H.VibratoType = VibratoToIT[Sample->VibratoType & 7];
  // A sample without writable frames keeps its names and settings but gets neither offset nor
  // flags, so its loops are dropped too.
  if (Frames > 0) {
    H.DataOffset = DataOffset;
    H.Flags = uint8_t(TSampleHeader::FlagData | (Sample->Bits == 16 ? TSampleHeader::Flag16Bit : 0) |
                      (Sample->Channels == 2 ? TSampleHeader::FlagStereo : 0) |
                      (Compressed ? TSampleHeader::FlagCompressed : 0) | (Sample->Loop ? TSampleHeader::FlagLoop : 0) |
                      (Sample->SustainLoop ? TSampleHeader::FlagSustainLoop : 0) |
                      (Sample->LoopPingPong ? TSampleHeader::FlagPingPong : 0) |
                      (Sample->SustainLoopPingPong ? TSampleHeader::FlagSustainPingPong : 0));
    H.Conversion = uint8_t(TSampleHeader::ConvertSigned | (Compressed && IT215 ? TSampleHeader::ConvertIT215 : 0));
  }
  H.ToBytes(Header);
}

// Writes plain PCM only; BuildSampleHeader must not be told Compressed for data written this way.
// Nothing to write counts as success, a short write as failure.
bool WriteSampleData(const TEngineSample& Sample, TQuvaStream& Stream) {
  const uint32_t Frames = StoredFrames(&Sample);
  if (Frames == 0) return true;
  const size_t ValueBytes = Sample.Bits / 8, Channels = Sample.Channels;
  const size_t Bytes = size_t(Frames) * Channels * ValueBytes;
  // Mono data already lies in file order and goes out in one piece.
  if (Channels == 1) return Stream.Write(Sample.Data.get(), int32_t(Bytes)) == int32_t(Bytes);
  std::vector<uint8_t> Out(Bytes);
  size_t To = 0;
  // The song interleaves its channels, the file stores them one after the other: L0 R0 L1 R1
  // becomes L0 L1 R0 R1.
  for (size_t Channel = 0; Channel < Channels; ++Channel)
    for (size_t Frame = 0; Frame < Frames; ++Frame) {
      // For 16-bit stereo, frame 3 of the right channel starts at byte (3 * 2 + 1) * 2 = 14.
      const uint8_t* From = Sample.Data.get() + (Frame * Channels + Channel) * ValueBytes;
      for (size_t B = 0; B < ValueBytes; ++B) Out[To++] = From[B];
    }
  return Stream.Write(Out.data(), int32_t(Bytes)) == int32_t(Bytes);
}

} // namespace EngineFormatIT
