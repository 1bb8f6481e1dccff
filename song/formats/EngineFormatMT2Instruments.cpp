// Reader of MadTracker 2 modules (MT2), second half: instruments with their envelopes, drum instruments, samples, sample groups and the sample data, embedded or in files of their own.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/EngineFunctionsText.h"
#include "foundation/EngineUtils.h"
#include "foundation/QuvaByteCursor.h"
#include "playback/EngineChannel.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatMT2.h"

namespace {

using QuvaBytes::GetLE16;
using QuvaBytes::GetLE32;
using namespace EngineFormatMT2;

// Loads the instruments and samples of an MT2 module. ReadInstruments and ReadSamples walk fixed
// tables of 255 and 256 entries and keep each entry's raw record, because facts needed later, such
// as group counts, key maps, tuning and storage flags, are in those records. ReadGroups then joins
// instruments to samples, and ReadSampleData brings in the frames, either from the module or
// through FindExternalSample. The four steps must run in this order, as each starts reading where
// the one before it stopped.
constexpr int32_t HeadSize = 36;
constexpr int32_t InstrumentRecordSize = 148;
constexpr int32_t OldInstrumentRecordSize = 144;
constexpr int32_t SampleRecordSize = 62;
constexpr int32_t EnvelopeRecordSize = 72;
constexpr int32_t EnvelopePoints = 16;
constexpr int32_t GroupRecordSize = 8;
constexpr int32_t InstrumentEntries = 255;
constexpr int32_t SampleEntries = 256;
constexpr int32_t MT2Keys = 96;
constexpr int32_t BaseNote = 49;
constexpr int32_t DrumChannels = 8;

// An entry's head and, with data, its record as read.
struct TEntry {
  uint32_t Length = 0;
  std::array<uint8_t, InstrumentRecordSize> Record{};
};

// Head holds the flags, point count, sustain point and loop ends; Points holds 16 pairs of a
// 16-bit tick and a 16-bit value, of which the low byte is kept. All 16 pairs are copied, but
// Count, capped at 16, tells how many are in use. Sustain is a single point, so its start and end
// are equal.
void ReadEnvelope(TEngineEnvelope& Envelope, const uint8_t* Head, const uint8_t* Points) {
  Envelope.Enabled = (Head[0] & 1) != 0;
  Envelope.SustainLoop = (Head[0] & 2) != 0;
  Envelope.Loop = (Head[0] & 4) != 0;
  Envelope.Count = std::min<uint16_t>(Head[1], EnvelopePoints);
  Envelope.SustainStart = Envelope.SustainEnd = Head[2];
  Envelope.LoopStart = Head[3];
  Envelope.LoopEnd = Head[4];
  for (int32_t K = 0; K < EnvelopePoints; ++K) {
    Envelope.Ticks[K] = GetLE16(Points + 4 * K);
    Envelope.Values[K] = uint8_t(GetLE16(Points + 4 * K + 2) & 255);
  }
}

// Volume, panning, pitch and filter envelopes: one 72-byte record per bit of
// the mask in newer files; the heads and points of volume and panning in older ones.
bool ReadEnvelopes(const TLoadContext& Context, TQuvaByteCursor& File, const uint8_t* Record,
                   TEngineInstrument* Instrument) {
  std::array<std::array<uint8_t, EnvelopeRecordSize>, 4> Envelopes{};
  if (Context.Version <= OldVersion) {
    // The two 8-byte heads come first, then the two lists of 64 bytes. The loop below rearranges
    // them into head and points together, the layout of a newer record, so that both versions
    // share the conversion at the end. Pitch and filter stay zero and thus disabled.
    uint8_t Block[8 + 8 + 64 + 64];
    if (!File.Read(Block, sizeof Block)) return false;
    for (int32_t E = 0; E < 2; ++E) {
      std::memcpy(Envelopes[size_t(E)].data(), Block + 8 * E, 8);
      std::memcpy(Envelopes[size_t(E)].data() + 8, Block + 16 + 64 * E, 64);
    }
  } else {
    // Only newer records reach this far; the older ones end at byte 144. An envelope whose bit is
    // clear stays zero, which disables it.
    const uint16_t Mask = GetLE16(Record + 144);
    for (int32_t E = 0; E < 4; ++E)
      if ((Mask & (1 << E)) && !File.Read(Envelopes[size_t(E)].data(), EnvelopeRecordSize)) return false;
  }
  // Comes after the reads, so that an entry without an instrument slot still consumes its
  // envelopes.
  if (!Instrument) return true;
  TEngineEnvelope* Targets[4] = {&Instrument->VolumeEnvelope, &Instrument->PanningEnvelope,
                                 &Instrument->PitchEnvelope, &Instrument->FilterCutoffEnvelope};
  for (int32_t E = 0; E < 4; ++E) ReadEnvelope(*Targets[E], Envelopes[size_t(E)].data(), Envelopes[size_t(E)].data() + 8);
  return true;
}

bool ReadInstruments(TLoadContext& Context, TQuvaByteCursor& File, std::array<TEntry, 256>& Kept) {
  TEngineTrack& Song = Context.Song;
  // One more than the header's count, because slots are numbered from 1.
  Song.InstrumentCount = std::min(Context.HeaderInstruments + 1, 256);
  const bool Old = Context.Version <= OldVersion;
  int32_t LastWithData = 0;
  // The file has 255 entries whatever the header's count. Those beyond the count are read and kept
  // but get no instrument.
  for (int32_t Slot = 1; Slot <= InstrumentEntries; ++Slot) {
    const int64_t Start = File.Position();
    uint8_t Head[HeadSize];
    if (!File.Read(Head, HeadSize)) return false;
    TEngineInstrument* Instrument = nullptr;
    if (Slot < Song.InstrumentCount) {
      auto& Owned = Song.Instruments[size_t(Slot)];
      if (!Owned) Owned = std::make_unique<TEngineInstrument>(uint32_t(Slot));
      Instrument = Owned.get();
      Instrument->Clear();
      Instrument->Name = FieldName(Head, 32);
      Instrument->GlobalVolume = 128;
      Instrument->Panning = 128;
      // Each key plays its own note; notes are numbered from 1.
      for (int32_t K = 0; K < TEngineInstrument::PlayableKeys; ++K) Instrument->NoteMap.Notes[K] = uint8_t(K + 1);
    }
    TEntry& Entry = Kept[size_t(Slot)];
    Entry.Length = GetLE32(Head + 32);
    // An entry without data is the 36-byte head alone, so the next one starts right here.
    if (Entry.Length == 0) continue;
    // Record offsets count from the start of the entry, name included, so the record is read again
    // from there.
    File.Seek(Start);
    if (!File.Read(Entry.Record.data(), Old ? OldInstrumentRecordSize : InstrumentRecordSize)) return false;
    const uint8_t* Record = Entry.Record.data();
    if (Instrument) {
      Instrument->FadeOut = GetLE16(Record + 138);
      const uint16_t NewNote = GetLE16(Record + 140);
      // Three 2-bit fields share this word: 0x1203 gives new note action 3, duplicate check type 2
      // and duplicate check action 1.
      Instrument->NewNoteAction = NewNote & 3;
      Instrument->DuplicateCheckType = (NewNote >> 8) & 3;
      Instrument->DuplicateCheckAction = (NewNote >> 12) & 3;
    }
    if (!ReadEnvelopes(Context, File, Record, Instrument)) return false;
    // The length counts from byte 36 in older files and from byte 40 in newer ones. A newer entry
    // with one envelope takes 148 + 72 = 220 bytes, so its length is 180.
    const int64_t Next = Start + (Old ? 36 : 40) + int64_t(Entry.Length);
    // An entry reaching past the end leaves nothing more to read.
    if (!File.Seek(Next)) File.Seek(File.Size());
    LastWithData = Slot;
  }

  // The drum samples become instruments after the last one with data.
  if (Song.DrumChannelCount > 0) {
    int32_t Slot = LastWithData + 1;
    for (int32_t I = 0; I < DrumChannels && I < Song.DrumChannelCount; ++I) {
      if (Slot > 255) {
        Song.DrumInstruments[size_t(I)] = 0;
        continue;
      }
      auto Instrument = std::make_unique<TEngineInstrument>(uint32_t(Slot));
      // DrumInstruments still holds the sample number from the drum block. It must be copied into
      // the key map before the line below replaces it with the instrument's slot.
      for (int32_t K = 0; K <= 120; ++K) Instrument->NoteMap.Samples[K] = Song.DrumInstruments[size_t(I)];
      Instrument->Name = "Drum " + std::to_string(I + 1);
      Song.Instruments[size_t(Slot)] = std::move(Instrument);
      Song.DrumInstruments[size_t(I)] = uint16_t(Slot++);
    }
  }
  return true;
}

// The playback rate that puts the root note at key 49, with Pitch in 128ths of a semitone. A root
// note of 61 is 12 semitones higher, so 44100 becomes 22050; Pitch 64 raises the result by half a
// semitone. An untuned sample returns its rate unchanged, without rounding.
uint32_t TunedSpeed(uint32_t Frequency, int32_t Note, int32_t Pitch) {
  if (Note == BaseNote && Pitch == 0) return Frequency;
  const double Speed = std::pow(2.0, (BaseNote - Note + Pitch / 128.0) / 12.0) * Frequency;
  return uint32_t(std::clamp(std::llround(Speed), 0LL, 0xFFFFFFFFLL));
}

// Works like ReadInstruments, but with 256 entries, which is why Kept has 257 places: place 0 is
// not used.
bool ReadSamples(TLoadContext& Context, TQuvaByteCursor& File, std::array<TEntry, 257>& Kept) {
  TEngineTrack& Song = Context.Song;
  Song.SampleCount = std::min(Context.HeaderSamples + 1, 256);
  for (int32_t Slot = 1; Slot <= SampleEntries; ++Slot) {
    const int64_t Start = File.Position();
    uint8_t Head[HeadSize];
    if (!File.Read(Head, HeadSize)) return false;
    TEngineSample* Sample = nullptr;
    if (Slot < Song.SampleCount) {
      auto& Owned = Song.Samples[size_t(Slot)];
      if (!Owned) Owned = std::make_unique<TEngineSample>(uint32_t(Slot));
      Sample = Owned.get();
      Sample->Clear();
      Sample->Name = FieldName(Head, 32);
    }
    TEntry& Entry = Kept[size_t(Slot)];
    Entry.Length = GetLE32(Head + 32);
    if (Entry.Length == 0) continue;
    File.Seek(Start);
    if (!File.Read(Entry.Record.data(), SampleRecordSize)) return false;
    const uint8_t* R = Entry.Record.data();
    if (Sample) {
      Sample->GlobalVolume = 64;
      Sample->Volume = uint16_t(GetLE16(R + 56) >> 7);
      Sample->PanningActive = true;
      // Signed panning moves to 0..255 with 128 in the middle: -64 becomes 64. The byte 0x80 is an
      // exception and means the middle, not far left.
      Sample->Panning = R[58] == 0x80 ? 128 : uint16_t(int8_t(R[58]) + 128);
      Sample->Length = GetLE32(R + 36);
      // Tuned by the root note alone; ReadGroups computes it again for samples that a group uses.
      Sample->C5Speed = TunedSpeed(GetLE32(R + 40), R[59], 0);
      Sample->SpeedToRelativeNote();
      Sample->LoopStart = GetLE32(R + 48);
      Sample->LoopEnd = GetLE32(R + 52);
      Sample->Loop = R[47] == 1 || R[47] == 2;
      Sample->LoopPingPong = R[47] == 2;
      const bool Stereo = R[45] == 2;
      // The stored length is in bytes and becomes frames: 4000 bytes of 16-bit stereo are 1000
      // frames, of 8-bit mono 4000. The loop points are taken as they are.
      if (R[44] == 2) {
        Sample->Bits = 16;
        Sample->Length /= Stereo ? 4 : 2;
      } else {
        Sample->Bits = 8;
        if (Stereo) Sample->Length /= 2;
      }
      Sample->Channels = Stereo ? 2 : 1;
    }
    if (!File.Seek(Start + HeadSize + int64_t(Entry.Length))) File.Seek(File.Size());
  }
  return true;
}

// An instrument's groups lie one after another, 8 bytes each, in slot order. The count comes from
// the instrument's kept record. Drum instruments stand after the last entry with data, so they
// have no groups here and their key maps stay as ReadInstruments made them.
bool ReadGroups(TLoadContext& Context, TQuvaByteCursor& File, const std::array<TEntry, 256>& Instruments,
                const std::array<TEntry, 257>& Samples) {
  TEngineTrack& Song = Context.Song;
  for (int32_t Slot = 1; Slot <= InstrumentEntries; ++Slot) {
    const TEntry& Entry = Instruments[size_t(Slot)];
    const uint8_t* Record = Entry.Record.data();
    const int32_t Groups = Entry.Length > 0 ? GetLE16(Record + 36) : 0;
    // Checked for all groups at once, so the reads in the loop below cannot come up short.
    if (File.Left() < int64_t(Groups) * GroupRecordSize) return false;
    TEngineInstrument* Instrument = Song.GetInstrument(Slot);
    for (int32_t I = 0; I < Groups; ++I) {
      uint8_t Group[GroupRecordSize];
      File.Read(Group, GroupRecordSize);
      const int32_t Number = Group[0] + 1;
      if (TEngineSample* Sample = Song.GetSample(Number)) {
        const uint8_t* R = Samples[size_t(Number)].Record.data();
        // Starts from the sample's record, not from its current speed, so several groups using one
        // sample do not add up; the last one decides.
        Sample->C5Speed = TunedSpeed(GetLE32(R + 40), R[59], int8_t(Group[2]));
        Sample->SpeedToRelativeNote();
      }
      for (int32_t Key = 0; Key < MT2Keys; ++Key) {
        if (Record[38 + Key] != I || !Instrument) continue;
        // The file's first key is the song's key 12, one octave up.
        Instrument->NoteMap.Samples[Key + 12] = uint16_t(Number);
        TEngineSample* Sample = Number < Song.SampleCount ? Song.GetSample(Number) : nullptr;
        if (!Sample) continue;
        // The file keeps vibrato with the instrument, the song with the sample. If several
        // instruments share a sample, the last one read sets it.
        Sample->VibratoType = Record[134];
        Sample->VibratoRate = Record[135];
        Sample->VibratoDepth = Record[136];
        Sample->VibratoSpeed = Record[137];
      }
    }
  }
  return true;
}

// A file that is not found or cannot be read does not fail the song. Only a lack of memory does,
// which is why bad_alloc is caught and thrown again ahead of the general handler.
void LoadExternalSample(TEngineTrack& Song, TEngineSample& Sample, const std::string& Stored) {
  const std::string Path = FindExternalSample(Stored, Song.SourceFileName);
  bool Loaded = false;
  const std::string Name = Sample.Name;
  if (!Path.empty()) {
    try {
      TQuvaFileStream File(Path);
      Loaded = Sample.LoadFromStream(File);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      Sample.Clear();
    }
    // A sample that could not have its memory fails the song, as in the module itself.
    if (Sample.ShortOfMemory) throw std::bad_alloc();
  }
  if (!Loaded) {
    // The record's length and loops name frames that never came: the sample
    // keeps its name and settings and holds no frames.
    Sample.Prepare(true);
    return;
  }
  // The name given in the module wins over whatever the loaded file may have set.
  Sample.Name = Name;
  Sample.FileName = EngineUtils::ExtractFileName(Path);
}

bool ReadSampleData(TLoadContext& Context, TQuvaByteCursor& File, const std::array<TEntry, 257>& Kept) {
  TEngineTrack& Song = Context.Song;
  for (int32_t Slot = 1; Slot <= 255; ++Slot) {
    const TEntry& Entry = Kept[size_t(Slot)];
    if (Entry.Length == 0) continue;
    const uint8_t* R = Entry.Record.data();
    TEngineSample* Sample = Song.GetSample(Slot);
    // Either of these two bits means the frames are in a file of their own; the module then holds
    // only a name length, 12 bytes that are passed over, and the name.
    if (R[46] & 5) {
      const uint32_t NameLength = File.LE32();
      // The length is checked against the bytes left before the string is allocated, so a huge
      // value fails here.
      if (!File.Skip(12) || File.Left() < int64_t(NameLength)) return false;
      std::string Name(NameLength, '\0');
      File.Read(Name.data(), NameLength);
      if (Sample) LoadExternalSample(Song, *Sample, Name);
      continue;
    }
    const uint32_t Size = GetLE32(R + 36);
    if (Size == 0 || !Sample) continue;
    // Only the bytes the file holds are decoded.
    TQuvaByteCursor Data = File.Chunk(Size);
    const uint32_t Count = uint32_t(Data.Size());
    TQuvaStream& Stream = Data.PositionedStream();
    const uint8_t Bits = Sample->Bits, Channels = Sample->Channels;
    if (Bits == 16) Channels == 2 ? Sample->ReadDelta16Relative(Stream, Count) : Sample->ReadDelta16Mono(Stream, Count);
    else Channels == 2 ? Sample->ReadDelta8Relative(Stream, Count) : Sample->ReadDelta8Mono(Stream, Count);
    // A cut-off file yields fewer frames than the record promises: if only 2000 bytes of 16-bit
    // stereo came out, a length of 1000 frames drops to 2000 / 2 / 2 = 500.
    Sample->Length = std::min<uint32_t>(Sample->Length, Sample->DataSize / (Bits / 8) / Channels);
    Sample->Prepare(true);
  }
  return true;
}

} // namespace

std::string EngineFormatMT2::FindExternalSample(const std::string& Stored, const std::string& SourceFileName) {
  const std::string Cut = EngineFunctions::TrimRight(EngineFunctions::CutAtNull(Stored));
  // The whole stored path is tested, not just its last part, so a name with two dots in a row,
  // like "kick..wav", is refused too.
  if (Cut.find("..") != std::string::npos) return {};
  // Both kinds of separator count, whatever the platform: "C:\Drums\kick.wav" becomes "kick.wav".
  const size_t Separator = Cut.find_last_of("\\/");
  const std::string Name = Separator == std::string::npos ? Cut : Cut.substr(Separator + 1);
  if (Name.empty()) return {};
  std::vector<std::string> Folders;
  const size_t ModuleSeparator = SourceFileName.find_last_of('/');
  // The separator stays on the folder, so the name can be appended directly. A module name without
  // a folder adds none, and only the Samples folder is searched.
  if (ModuleSeparator != std::string::npos) Folders.push_back(SourceFileName.substr(0, ModuleSeparator + 1));
  if (!EngineUtils::SamplesDirectory.empty())
    Folders.push_back(QuvaUtils::IncludeTrailingPathDelimiter(EngineUtils::SamplesDirectory));
  for (const std::string& Folder : Folders) {
    std::error_code Error;
    // The form taking an error code returns false where the plain one would throw, for instance on
    // a folder that cannot be read.
    if (std::filesystem::is_regular_file(Folder + Name, Error)) return Folder + Name;
  }
  return {};
}

bool EngineFormatMT2::ReadInstrumentsAndSamples(TLoadContext& Context, TQuvaByteCursor& File) {
  // The two tables take about 78 KB together, so they are on the heap. They start zeroed, which
  // makes an entry without data read as one with no groups.
  auto Instruments = std::make_unique<std::array<TEntry, 256>>();
  auto Samples = std::make_unique<std::array<TEntry, 257>>();
  return ReadInstruments(Context, File, *Instruments) && ReadSamples(Context, File, *Samples) &&
         ReadGroups(Context, File, *Instruments, *Samples) && ReadSampleData(Context, File, *Samples);
}
