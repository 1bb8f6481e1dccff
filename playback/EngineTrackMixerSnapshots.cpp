// Playback snapshots: recording the player's and the mixer's state while a block renders, and handing each record to the device buffer in which its moment is heard.
#include <algorithm>
#include <cstdint>

#include "foundation/EngineFunctions.h"
#include "playback/EngineChannel.h"
#include "playback/EngineTrackMixer.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "song/EngineInstrument.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"

namespace {

// A display level: truncated towards zero after adding 0.5 (saturating, NaN
// 0), then kept to the field's byte. EngineFunctions::FastTrunc's result,
// inline: up to 768 voices take four of these per snapshot.
inline uint8_t RoundedByte(float Value) {
  const float X = Value + 0.5f;
  if (X > -2147483648.0f && X < 2147483648.0f) return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(X)));
  return X >= 2147483648.0f ? uint8_t(0xFF) : uint8_t(0); // saturated (low byte of INT32_MAX, INT32_MIN) or NaN
}

uint16_t SlotNumber(const TEngineSample* Sample) { return Sample != nullptr ? static_cast<uint16_t>(Sample->Index) : 0; }

struct TChannelView {
  float GlobalVolume = 1.0f; // the song's current global-volume factor
  bool InstrumentMode = false;
  bool EnvelopeLeads = false;
};

void SnapshotChannel(const TEngineChannel& Voice, TEngineTrackMixerChannelSnapshot& Record, const TChannelView& View) {
  const float Gv = View.GlobalVolume;
  Record.Flags = static_cast<uint8_t>((Voice.EndPosition > 0 && !Voice.Gapped ? 1 : 0) | (Voice.KeyOff ? 2 : 0) |
                                      (Voice.Fading ? 4 : 0) | (Voice.Surround ? 8 : 0) | (Voice.Muted ? 16 : 0) |
                                      (Voice.Disabled ? 32 : 0));
  // A background voice shows the channel it was moved out of.
  Record.Channel = static_cast<uint8_t>(Voice.Parent != nullptr ? Voice.Parent->Index : Voice.Index);
  Record.Note = Voice.LastPlayedNote;
  Record.SampleNumber = SlotNumber(Voice.PlaySample);
  if (View.InstrumentMode)
    Record.InstrumentNumber =
        Voice.VoiceInstrument != nullptr ? static_cast<uint16_t>(Voice.VoiceInstrument->Index) : uint16_t(0);
  else
    Record.InstrumentNumber = SlotNumber(Voice.PlaySample);
  // A live cell waiting shows when the current cell has no note. The
  // instrument follows the stored note: a waiting note is shown with the
  // current cell's instrument.
  Record.CellNote = Voice.Cell.Note;
  if (Record.CellNote == 0 && Voice.HasPendingCell) Record.CellNote = Voice.PendingCell.Note;
  Record.CellInstrument = static_cast<uint8_t>(Voice.Cell.Instrument);
  if (Record.CellNote == 0 && Voice.HasPendingCell) Record.CellInstrument = static_cast<uint8_t>(Voice.PendingCell.Instrument);
  Record.NewNoteAction = Voice.NewNoteAction;
  Record.InstrumentVolume =
      Voice.VoiceInstrument != nullptr ? static_cast<uint8_t>(Voice.VoiceInstrument->GlobalVolume) : uint8_t(64);
  Record.EnvPanning = static_cast<uint8_t>(Voice.EnvPanningValue);
  Record.Volume = RoundedByte(Voice.FinalVolume * Gv * 128.0f);
  Record.ChannelVolume = RoundedByte(Voice.ChannelVolume);
  Record.Panning = static_cast<uint8_t>((int64_t{Voice.FinalPanning} + 1) >> 1);
  Record.NoteVolume = static_cast<uint8_t>((int64_t{Voice.NoteVolume} + 1) >> 1);
  Record.Level = RoundedByte(std::max(Voice.MixPeakLeft * Gv, Voice.MixPeakRight * Gv) * 128.0f);
  Record.Meter = RoundedByte(Voice.PeakMono * Gv * 128.0f);
  Record.FadeVolume = static_cast<uint16_t>((int64_t{Voice.FadeVolume} + 64) >> 7);
  const int32_t Positions[5] = {Voice.VolumeEnvPos, Voice.PanningEnvPos, Voice.PitchEnvPos, Voice.CutoffEnvPos,
                                Voice.ResonanceEnvPos};
  for (int32_t E = 0; E < 5; ++E) {
    uint16_t Position = static_cast<uint16_t>(Positions[E]);
    if (View.EnvelopeLeads && Position > 0) --Position;
    Record.EnvelopePositions[E] = Position;
  }
  Record.Position = static_cast<int32_t>(static_cast<uint32_t>(Voice.Position >> 32));
  Record.Reserved = 0;
}

// Entries Base.. of the record from the first Count voices of Voices (at most
// the 256 a kind has in the record).
void SnapshotChannels(const std::vector<std::unique_ptr<TEngineChannel>>& Voices, int32_t Count, int32_t Base,
                      TEngineTrackMixerSnapshot& Record, const TChannelView& View) {
  const int32_t Limit = std::min<int64_t>({Count, static_cast<int64_t>(Voices.size()), 256});
  for (int32_t I = 0; I < Limit; ++I)
    if (Voices[static_cast<size_t>(I)]) SnapshotChannel(*Voices[static_cast<size_t>(I)], Record.Channels[Base + I], View);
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
  SnapshotChannels(Song.BackgroundChannels, Song.BackgroundChannelCount, TEngineTrackMixerSnapshot::BackgroundBase,
                   Record, View);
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
}

void TEngineTrackMixer::FreeSnapshotList(TEngineTrackMixerSnapshot* Head) {
  while (Head != nullptr) {
    TEngineTrackMixerSnapshot* Next = Head->Next;
    delete Head;
    Head = Next;
  }
}
