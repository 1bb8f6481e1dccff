// Playback snapshots: recording the player's and the mixer's state while a block renders, and handing each record to the device buffer in which its moment is heard.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <cstdint>
#include <memory>
#include <vector>

#include <emmintrin.h>

#include "foundation/EngineFunctions.h"
#include "playback/EngineChannel.h"
#include "playback/EngineTrackMixer.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "song/EngineInstrument.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"

namespace {

uint16_t SlotNumber(const TEngineSample* Sample) { return Sample != nullptr ? static_cast<uint16_t>(Sample->Index) : 0; }

struct TChannelView {
  float GlobalVolume = 1.0f; // the song's current global-volume factor
  bool InstrumentMode = false;
  bool EnvelopeLeads = false;
};

// Four display levels, each truncated towards zero after adding 0.5
// (saturating, NaN 0), then kept to the field's byte: the truncation gives
// INT32_MIN, whose low byte is 0, for NaN and for everything out of range,
// and the values at or above 2^31 are then set to 0xFF.
inline __m128i RoundedBytes(__m128 Values) {
  const __m128 X = _mm_add_ps(Values, _mm_set1_ps(0.5f));
  const __m128i Whole = _mm_cvttps_epi32(X);
  const __m128i Above = _mm_castps_si128(_mm_cmpge_ps(X, _mm_set1_ps(2147483648.0f)));
  return _mm_or_si128(Whole, _mm_and_si128(Above, _mm_set1_epi32(0xFF)));
}

// Up to 768 voices are recorded per snapshot, several snapshots per block:
// the record is filled without branches on the values.
void SnapshotChannel(const TEngineChannel& Voice, TEngineTrackMixerChannelSnapshot& Record, const TChannelView& View) {
  const float Gv = View.GlobalVolume;
  Record.Flags = static_cast<uint8_t>(((Voice.EndPosition > 0) & !Voice.Gapped) | (Voice.KeyOff << 1) |
                                      (Voice.Fading << 2) | (Voice.Surround << 3) | (Voice.Muted << 4) |
                                      (Voice.Disabled << 5));
  // A background voice shows the channel it was moved out of.
  Record.Channel = static_cast<uint8_t>(Voice.Parent != nullptr ? Voice.Parent->Index : Voice.Index);
  Record.Note = Voice.LastPlayedNote;
  const uint16_t SampleNumber = SlotNumber(Voice.PlaySample);
  Record.SampleNumber = SampleNumber;
  const TEngineInstrument* Instrument = Voice.VoiceInstrument;
  if (View.InstrumentMode)
    Record.InstrumentNumber = Instrument != nullptr ? static_cast<uint16_t>(Instrument->Index) : uint16_t(0);
  else
    Record.InstrumentNumber = SampleNumber;
  // A live cell waiting shows when the current cell has no note. The
  // instrument follows the stored note: a waiting note is shown with the
  // current cell's instrument.
  const bool Pending = Voice.HasPendingCell;
  const uint8_t CellNote = Voice.Cell.Note == 0 && Pending ? Voice.PendingCell.Note : Voice.Cell.Note;
  Record.CellNote = CellNote;
  Record.CellInstrument =
      static_cast<uint8_t>(CellNote == 0 && Pending ? Voice.PendingCell.Instrument : Voice.Cell.Instrument);
  Record.NewNoteAction = Voice.NewNoteAction;
  Record.InstrumentVolume = Instrument != nullptr ? static_cast<uint8_t>(Instrument->GlobalVolume) : uint8_t(64);
  Record.EnvPanning = static_cast<uint8_t>(Voice.EnvPanningValue);
  // The four levels with the scalar operations of each field: the volume
  // FinalVolume x gv x 128, the channel volume as it is, the meter
  // PeakMono x gv x 128, the level the larger of the two mix peaks x gv (as
  // std::max picks it) x 128.
  const __m128 Gvs = _mm_set1_ps(Gv);
  const __m128 Peaks =
      _mm_mul_ps(_mm_setr_ps(Voice.MixPeakLeft, Voice.MixPeakRight, Voice.FinalVolume, Voice.PeakMono), Gvs);
  const __m128 Level = _mm_max_ss(_mm_shuffle_ps(Peaks, Peaks, _MM_SHUFFLE(1, 1, 1, 1)), Peaks);
  // Lanes: volume, channel volume, meter, level.
  const __m128 Levels = _mm_mul_ps(
      _mm_setr_ps(_mm_cvtss_f32(_mm_shuffle_ps(Peaks, Peaks, _MM_SHUFFLE(2, 2, 2, 2))), Voice.ChannelVolume,
                  _mm_cvtss_f32(_mm_shuffle_ps(Peaks, Peaks, _MM_SHUFFLE(3, 3, 3, 3))), _mm_cvtss_f32(Level)),
      _mm_setr_ps(128.0f, 1.0f, 128.0f, 128.0f));
  const __m128i Bytes = RoundedBytes(Levels);
  Record.Volume = static_cast<uint8_t>(_mm_cvtsi128_si32(Bytes));
  Record.ChannelVolume = static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(Bytes, 4)));
  Record.Meter = static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(Bytes, 8)));
  Record.Level = static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(Bytes, 12)));
  Record.Panning = static_cast<uint8_t>((int64_t{Voice.FinalPanning} + 1) >> 1);
  Record.NoteVolume = static_cast<uint8_t>((int64_t{Voice.NoteVolume} + 1) >> 1);
  Record.FadeVolume = static_cast<uint16_t>((int64_t{Voice.FadeVolume} + 64) >> 7);
  const int32_t Positions[5] = {Voice.VolumeEnvPos, Voice.PanningEnvPos, Voice.PitchEnvPos, Voice.CutoffEnvPos,
                                Voice.ResonanceEnvPos};
  const int32_t Lead = View.EnvelopeLeads ? 1 : 0;
  for (int32_t E = 0; E < 5; ++E) {
    const uint16_t Position = static_cast<uint16_t>(Positions[E]);
    Record.EnvelopePositions[E] = static_cast<uint16_t>(Position - (Position != 0 ? Lead : 0));
  }
  Record.Position = static_cast<int32_t>(static_cast<uint32_t>(Voice.Position >> 32));
  Record.Frequency = Voice.Frequency;
}

// Entries Base.. of the record from the first Count voices of Voices (at most
// the 256 a kind has in the record).
void SnapshotChannels(const std::vector<std::unique_ptr<TEngineChannel>>& Voices, int32_t Count, int32_t Base,
                      TEngineTrackMixerSnapshot& Record, const TChannelView& View) {
  const int32_t Limit = std::min<int64_t>({Count, static_cast<int64_t>(Voices.size()), 256});
  for (int32_t I = 0; I < Limit; ++I)
    if (Voices[static_cast<size_t>(I)]) SnapshotChannel(*Voices[static_cast<size_t>(I)], Record.Channels[Base + I], View);
}

// The mixer's image of the background voices (each array holds 256
// entries): the entry each voice showed when it was last recorded, whether
// its levels were all zero then, and the image version in which the entry
// last changed.
struct TBackgroundImage {
  TEngineTrackMixerChannelSnapshot* Entries;
  uint8_t* Quiet;
  uint64_t* ChangedIn;
  std::vector<std::array<uint64_t, 4>>* Changes; // see TEngineTrackMixer::BackgroundChanges
};

bool QuietVoice(const TEngineChannel& Voice) {
  return ((std::bit_cast<uint32_t>(Voice.FinalVolume) | std::bit_cast<uint32_t>(Voice.PeakMono) |
           std::bit_cast<uint32_t>(Voice.MixPeakLeft) | std::bit_cast<uint32_t>(Voice.MixPeakRight)) &
          0x7FFFFFFFu) == 0;
}

// Brings the first Limit entries of the image up to date. When Reuse is set,
// the image holds every voice as an earlier snapshot recorded it: a voice
// that nothing has written since (SnapshotStale clear), whose levels were all
// zero then (so that the global volume, which moves from segment to segment,
// does not show in them) and that is not in the slice [SweepFirst, SweepEnd)
// keeps its entry; the others are recorded afresh, and an entry that comes
// out different is marked as changed in version Next. Returns whether every
// voice's levels are zero; Changed tells whether an entry changed.
bool UpdateBackground(const std::vector<std::unique_ptr<TEngineChannel>>& Voices, int32_t Limit,
                      const TBackgroundImage& Image, bool Reuse, int32_t SweepFirst, int32_t SweepEnd,
                      uint64_t Next, bool& Changed, const TChannelView& View) {
  std::array<uint64_t, 4>& ChangedNow = (*Image.Changes)[Next % Image.Changes->size()];
  ChangedNow = {};
  bool AllQuiet = true;
  for (int32_t I = 0; I < Limit; ++I) {
    TEngineChannel* Voice = Voices[static_cast<size_t>(I)].get();
    if (Voice == nullptr) continue;
    if (!Reuse || Image.Quiet[I] == 0 || Voice->SnapshotStale || (I >= SweepFirst && I < SweepEnd)) {
      // Padding included, so that entries compare and copy as wholes.
      TEngineTrackMixerChannelSnapshot Entry;
      std::memset(&Entry, 0, sizeof Entry);
      SnapshotChannel(*Voice, Entry, View);
      if (std::memcmp(&Entry, &Image.Entries[I], sizeof Entry) != 0) {
        Image.Entries[I] = Entry;
        Image.ChangedIn[I] = Next;
        ChangedNow[static_cast<size_t>(I) / 64] |= uint64_t{1} << (I % 64);
        Changed = true;
      }
      Image.Quiet[I] = QuietVoice(*Voice) ? 1 : 0;
      Voice->SnapshotStale = false;
    }
    AllQuiet &= Image.Quiet[I] != 0;
  }
  return AllQuiet;
}

// The image's first Limit entries into the record, for the voices that
// exist. A record remembers the image version and the count it was brought
// to (BackgroundVersion, BackgroundCount): a recycled record then takes only
// the entries that changed since. A record with a missing voice in range is
// left unmarked, so that it takes every entry next time.
void CopyBackground(const std::vector<std::unique_ptr<TEngineChannel>>& Voices, int32_t Limit,
                    const TBackgroundImage& Image, uint64_t Version, TEngineTrackMixerSnapshot& Record) {
  if (Record.BackgroundVersion == Version && Record.BackgroundCount == Limit) return;
  const uint64_t Since = Record.BackgroundCount == Limit ? Record.BackgroundVersion : 0;
  // Filled a few versions ago: the entries changed since, from the history
  // (whose slot for the version after this one is cleared by the next
  // update, so it never holds more than History - 1 versions back).
  const uint64_t History = Image.Changes->size();
  if (Since != 0 && Since < Version && Version - Since < History) {
    std::array<uint64_t, 4> Changed = {};
    for (uint64_t V = Since + 1; V <= Version; ++V)
      for (size_t W = 0; W < 4; ++W) Changed[W] |= (*Image.Changes)[V % History][W];
    bool Complete = true;
    for (size_t W = 0; W < 4 && Complete; ++W)
      for (uint64_t Bits = Changed[W]; Bits != 0; Bits &= Bits - 1) {
        const int32_t I = static_cast<int32_t>(W * 64) + std::countr_zero(Bits);
        if (I >= Limit || !Voices[static_cast<size_t>(I)]) {
          Complete = false;
          break;
        }
        Record.Channels[TEngineTrackMixerSnapshot::BackgroundBase + I] = Image.Entries[I];
      }
    if (Complete) {
      Record.BackgroundVersion = Version;
      return;
    }
  }
  bool Complete = true;
  for (int32_t I = 0; I < Limit; ++I) {
    if (!Voices[static_cast<size_t>(I)]) {
      Complete = false;
      continue;
    }
    if (Image.ChangedIn[I] > Since) Record.Channels[TEngineTrackMixerSnapshot::BackgroundBase + I] = Image.Entries[I];
  }
  Record.BackgroundVersion = Version;
  Record.BackgroundCount = Complete ? Limit : -1;
}

int32_t Low32(int64_t Value) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(Value))); }

int32_t Add32(int32_t A, int32_t B) {
  return static_cast<int32_t>(static_cast<uint32_t>(A) + static_cast<uint32_t>(B));
}

int32_t Sub32(int32_t A, int32_t B) {
  return static_cast<int32_t>(static_cast<uint32_t>(A) - static_cast<uint32_t>(B));
}

} // namespace

void TEngineTrackMixer::FillSnapshot(int32_t Frame, TEngineTrackMixerSnapshot& Record) {
  Record.BlockFrame = Frame;
  Record.MixerPosition = RenderedFrames.load(std::memory_order_relaxed);
  Record.TickFrames = Low32(SnapshotTickFrames);
  Record.ResetGeneration = ResetGeneration.load(std::memory_order_relaxed);
  Record.ChannelMeters = ChannelMetersEnabled != 0 ? 1 : 0;
  Record.PeakLeft = PeakLeft;
  Record.PeakRight = PeakRight;
  if (Track == nullptr) return;
  const TEngineTrack& Song = *Track;
  Record.PeakVoices = Song.PeakVoiceCount;
  Record.Order = static_cast<uint8_t>(Song.CurrentOrder);
  Record.Pattern = static_cast<uint8_t>(Song.CurrentPattern);
  Record.Row = static_cast<uint8_t>(Song.CurrentRow);
  Record.Tick = static_cast<uint8_t>(Song.RowTick);
  Record.Speed = static_cast<uint8_t>(Song.Speed);
  Record.ActiveVoices = static_cast<uint16_t>(Song.ActiveVoiceCount);
  Record.Tempo = static_cast<uint16_t>(Song.Tempo);
  Record.TempoFraction = static_cast<uint16_t>(Song.TempoFraction);
  Record.SongEnded = Song.SongEnded ? 1 : 0;
  Record.GlobalVolume = static_cast<uint16_t>(Song.GlobalVolume);
  Record.Playing = Song.Playing ? 1 : 0;
  Record.PlayTime = Song.PlayTime;
  if (MetersEnabled == 0) return;
  // Entries beyond the song's counts keep what a recycled record held.
  // Songs whose envelopes run ahead step the position past the tick just
  // read; the display shows the tick that sounds, one less.
  const TChannelView View{Song.GlobalVolumeCurrent, Song.InstrumentMode, Song.Behaviours().EnvelopesRunAhead};
  SnapshotChannels(Song.PatternChannels, Song.ChannelCount, 0, Record, View);
  // Most background voices sit idle for long stretches, and everything the
  // player and the mixer write into one marks it, so an idle voice's entry
  // is recorded again only when it was marked. When no background voice has
  // been marked since the last snapshot and none shows a level, not even the
  // marks need to be read. What an editor changes between blocks without a
  // mark (an instrument's global volume, a slot's number) shows within a few
  // blocks: each block's first snapshot records a slice of the voices
  // afresh. A snapshot taken outside a block records every voice.
  const uint32_t Marks = TEngineChannel::SnapshotMarks.load(std::memory_order_relaxed);
  const int32_t Limit = std::min<int64_t>(
      {Song.BackgroundChannelCount, static_cast<int64_t>(Song.BackgroundChannels.size()), 256});
  const bool Reuse = RecordingBlock && BackgroundImageCurrent && BackgroundImageSong == &Song &&
                     BackgroundImageCount == Limit && BackgroundImageInstrumentMode == View.InstrumentMode &&
                     BackgroundImageEnvelopeLeads == View.EnvelopeLeads;
  int32_t SweepFirst = 0, SweepEnd = 0;
  if (BackgroundSweepDue && Reuse) {
    SweepFirst = BackgroundSweep < Limit ? BackgroundSweep : 0;
    SweepEnd = SweepFirst + BackgroundSweepVoices;
    BackgroundSweep = SweepEnd;
  }
  BackgroundSweepDue = false;
  const TBackgroundImage Image{BackgroundImage.data(), BackgroundQuiet.data(), BackgroundChangedIn.data(),
                               &BackgroundChanges};
  if (!(Reuse && SweepEnd == 0 && BackgroundImageQuiet && Marks == BackgroundMarksSeen)) {
    bool Changed = false;
    BackgroundImageQuiet = UpdateBackground(Song.BackgroundChannels, Limit, Image, Reuse, SweepFirst, SweepEnd,
                                            BackgroundVersion + 1, Changed, View);
    if (Changed) ++BackgroundVersion;
  }
  CopyBackground(Song.BackgroundChannels, Limit, Image, BackgroundVersion, Record);
  BackgroundMarksSeen = Marks;
  BackgroundImageCurrent = true;
  BackgroundImageSong = &Song;
  BackgroundImageCount = Limit;
  BackgroundImageInstrumentMode = View.InstrumentMode;
  BackgroundImageEnvelopeLeads = View.EnvelopeLeads;
  SnapshotChannels(Song.DrumChannels, Song.DrumChannelCount, TEngineTrackMixerSnapshot::DrumBase, Record, View);
}

void TEngineTrackMixer::AddSnapshot(int32_t Frame) {
  TEngineTrackMixerSnapshot* Record = FreeSnapshots;
  if (Record != nullptr) {
    FreeSnapshots = Record->Next;
    Record->Next = nullptr;
    Record->Previous = nullptr;
  } else {
    // The pool grows only until it holds the steady-state number of records;
    // the lists own every record from here on.
    Record = new TEngineTrackMixerSnapshot{};
  }
  FillSnapshot(Frame, *Record);
  if (Track != nullptr) SnapshotTickFrames = Track->SamplesPerTick;
  Record->NextInBlock = nullptr;
  if (PendingSnapshotsTail != nullptr)
    PendingSnapshotsTail->Next = Record;
  else
    PendingSnapshots = Record;
  PendingSnapshotsTail = Record;
  Record->DueFrame = Add32(Frame, Low32(Latency));
}

void TEngineTrackMixer::ReleaseBlockSnapshots(TEngineTrackMixerBlockInfo& Block) {
  TEngineTrackMixerSnapshot* Record = Block.Snapshots;
  Block.Snapshots = nullptr;
  while (Record != nullptr) {
    TEngineTrackMixerSnapshot* NextInBlock = Record->NextInBlock;
    if (Record->Previous != nullptr)
      Record->Previous->Next = Record->Next;
    else
      HeardSnapshots = Record->Next;
    if (Record->Next != nullptr)
      Record->Next->Previous = Record->Previous;
    else
      HeardSnapshotsTail = Record->Previous;
    Record->Previous = nullptr;
    Record->NextInBlock = nullptr;
    Record->Next = FreeSnapshots;
    FreeSnapshots = Record;
    Record = NextInBlock;
  }
  // A new block starts: its first snapshot shows the tick length in force now.
  if (Track != nullptr) SnapshotTickFrames = Track->SamplesPerTick;
}

void TEngineTrackMixer::HandOverSnapshots(TEngineTrackMixerBlockInfo& Block, int32_t Count) {
  Block.Snapshots = nullptr;
  TEngineTrackMixerSnapshot* BlockTail = nullptr;
  while (PendingSnapshots != nullptr && PendingSnapshots->DueFrame < Count) {
    TEngineTrackMixerSnapshot* Record = PendingSnapshots;
    PendingSnapshots = Record->Next;
    if (PendingSnapshots == nullptr) PendingSnapshotsTail = nullptr;
    Record->BlockFrame = Record->DueFrame;
    // Heard in a later block than the one it was recorded in: the output
    // peaks are those of the block that sounds.
    if (Latency != 0) {
      Record->PeakLeft = PeakLeft;
      Record->PeakRight = PeakRight;
    }
    Record->NextInBlock = nullptr;
    if (BlockTail != nullptr)
      BlockTail->NextInBlock = Record;
    else
      Block.Snapshots = Record;
    BlockTail = Record;
    Record->Next = nullptr;
    Record->Previous = HeardSnapshotsTail;
    if (HeardSnapshotsTail != nullptr)
      HeardSnapshotsTail->Next = Record;
    else
      HeardSnapshots = Record;
    HeardSnapshotsTail = Record;
  }
  for (TEngineTrackMixerSnapshot* Record = PendingSnapshots; Record != nullptr; Record = Record->Next)
    Record->DueFrame = Sub32(Record->DueFrame, Count);
  RecordingBlock = false;
}

void TEngineTrackMixer::FreeSnapshotList(TEngineTrackMixerSnapshot* Head) {
  while (Head != nullptr) {
    TEngineTrackMixerSnapshot* Next = Head->Next;
    delete Head;
    Head = Next;
  }
}
