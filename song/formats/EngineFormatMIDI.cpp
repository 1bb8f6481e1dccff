// Standard MIDI File import: parsing the tracks into one time-sorted event list, choosing the row grid, song texts and tempo, and the RMID wrapper.
#include "song/formats/EngineFormatMIDI.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>

#include "foundation/QuvaByteCursor.h"
#include "song/EngineSoundBank.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormatMIDIImport.h"

namespace EngineFormatMIDI {

namespace {

// What follows a status byte: 0, 1 or 2 data bytes, a system-exclusive block
// (StatusBlock) or a meta event (StatusMeta). A byte below 0x80 (a running
// status before any status) has no data.
constexpr uint8_t StatusBlock = 3, StatusMeta = 4;
constexpr std::array<uint8_t, 256> StatusClasses = [] {
  std::array<uint8_t, 256> Classes{};
  for (int32_t Status = 0x80; Status < 0xF0; ++Status) Classes[size_t(Status)] = Status >= 0xC0 && Status < 0xE0 ? 1 : 2;
  Classes[0xF0] = Classes[0xF7] = StatusBlock;
  Classes[0xF1] = Classes[0xF3] = 1;
  Classes[0xF2] = 2;
  Classes[0xFF] = StatusMeta;
  return Classes;
}();

// One track chunk's events, read one at a time from the file's TrackBytes.
class TTrackReader {
public:
  TTrackReader(const uint8_t* ABytes, size_t Begin, size_t AEnd, int32_t ATrack)
      : Bytes(ABytes), Position(Begin), End(AEnd), Track(ATrack) {}

  // The next event, false at the end of the chunk, at an end-of-track event
  // and at an event the chunk cuts (which ends the chunk's events).
  bool Next(TMIDIFileEvent& E) {
    if (AtEnd()) return false;
    Time += VLQ();
    if (AtEnd()) return false;
    // Field by field: a whole-record copy is a checked block copy in the
    // instrumented builds.
    E.Time = Time;
    E.DataStart = E.DataLength = 0;
    E.Track = uint16_t(Track);
    E.Data1 = E.Data2 = E.Data3 = E.Data4 = 0;
    const uint8_t First = Bytes[Position];
    if (First & 0x80) {
      E.Status = First;
      ++Position;
    } else {
      E.Status = Running;
    }
    Running = E.Status;
    // One look at a table tells what the status takes (the instrumented
    // builds pay for every test of the status).
    switch (StatusClasses[E.Status]) {
    case 0: return true;
    case 1:
      if (AtEnd()) return false;
      E.Data1 = Bytes[Position++];
      return true;
    case 2:
      if (Left() < 2) return false;
      E.Data1 = Bytes[Position];
      E.Data2 = Bytes[Position + 1];
      Position += 2;
      return true;
    case StatusBlock: return Block(VLQ(), E);
    default: break;
    }
    // A meta event: its type, the length of its data, the data.
    if (AtEnd()) return false;
    E.Data1 = Bytes[Position++];
    const uint32_t Length = VLQ();
    if (E.Data1 == 0x2F) return false; // end of track
    if (E.Data1 != 0x51) return Block(Length, E);
    if (Left() < 3) return false;
    const uint8_t* Tempo = Bytes + Position;
    E.Data2 = Tempo[0], E.Data3 = Tempo[1], E.Data4 = Tempo[2];
    // The data is what the length says as far as the chunk goes, but the
    // position moves on by the three tempo bytes, whatever the length says.
    Block(uint32_t(std::min<size_t>(Length, Left())), E);
    Position = E.DataStart + 3;
    return true;
  }

private:
  // The reader's small steps are always inlined: they run for every event,
  // and the instrumented builds inline nothing else.
  [[gnu::always_inline]] bool AtEnd() const { return Position >= End; }
  [[gnu::always_inline]] size_t Left() const { return End - Position; }
  // A variable-length quantity: bytes while the previous one had bit 7 set and
  // the chunk has bytes left, in 32 bits.
  [[gnu::always_inline]] uint32_t VLQ() {
    uint32_t Value = 0;
    uint8_t Byte = 0x80;
    while ((Byte & 0x80) && Position < End) {
      Byte = Bytes[Position++];
      Value = (Value << 7) | (Byte & 0x7F);
    }
    return Value;
  }
  // Length bytes of an event's data, or false when the chunk ends first.
  [[gnu::always_inline]] bool Block(uint32_t Length, TMIDIFileEvent& E) {
    if (Length > Left()) return false;
    E.DataStart = uint32_t(Position);
    E.DataLength = Length;
    Position += Length;
    return true;
  }

  const uint8_t* Bytes;
  size_t Position;
  size_t End;
  int32_t Track;
  uint8_t Running = 0;
  int64_t Time = 0;
};

// The events of the chunks in Chunks (begin, end and track of each, in file
// order) into File.Events, sorted by time with equal times in read order:
// track by track, then in file order. A track's own events come in time order
// (deltas are never negative), so the chunks are read side by side and the
// next event is always the earliest pending one, of the first such track.
[[gnu::flatten]] void ReadEvents(TMIDIFile& File, const std::vector<std::array<size_t, 3>>& Chunks) {
  struct TPending {
    TTrackReader Reader;
    TMIDIFileEvent Event;
  };
  std::vector<TPending> Tracks;
  Tracks.reserve(Chunks.size());
  for (const auto& [Begin, End, Track] : Chunks) {
    TPending P{TTrackReader(File.TrackBytes.data(), Begin, End, int32_t(Track)), TMIDIFileEvent()};
    if (P.Reader.Next(P.Event)) Tracks.push_back(P);
  }
  if (Tracks.size() == 1) {
    TPending& Only = Tracks[0];
    do File.Events.push_back(Only.Event);
    while (Only.Reader.Next(Only.Event));
    return;
  }
  // A heap of the tracks with events left, the earliest pending event on top:
  // each entry holds its event's time and the track's place in Tracks (the
  // chunks' order, which is the order of their track numbers).
  struct TKey {
    int64_t Time;
    size_t Index;
  };
  std::vector<TKey> Heap;
  Heap.reserve(Tracks.size());
  for (size_t I = 0; I < Tracks.size(); ++I) Heap.push_back({Tracks[I].Event.Time, I});
  const auto Later = [](const TKey& A, const TKey& B) __attribute__((always_inline)) {
    return A.Time != B.Time ? A.Time > B.Time : A.Index > B.Index;
  };
  std::make_heap(Heap.begin(), Heap.end(), Later);
  // The entry on top moved back (a later event, or the last entry in its place):
  // it sinks below every entry that comes before it.
  const auto SinkTop = [&] {
    const size_t Count = Heap.size();
    const TKey Moving = Heap[0];
    size_t I = 0;
    for (size_t Child = 1; Child < Count; Child = 2 * I + 1) {
      if (Child + 1 < Count && Later(Heap[Child], Heap[Child + 1])) ++Child;
      if (!Later(Moving, Heap[Child])) break;
      Heap[I] = Heap[Child];
      I = Child;
    }
    Heap[I] = Moving;
  };
  while (!Heap.empty()) {
    TKey& Top = Heap[0];
    TPending& First = Tracks[Top.Index];
    // The track on top goes on while its next event still comes before every
    // other track's: the earliest of the others is one of the top's two
    // children. Its event comes first up to the other's time when its track
    // is read first, and up to the tick before otherwise (one test per event).
    const TKey* Rest = Heap.size() > 1 ? &Heap[1] : nullptr;
    if (Heap.size() > 2 && Later(Heap[1], Heap[2])) Rest = &Heap[2];
    const int64_t Until = !Rest ? INT64_MAX : Rest->Index > Top.Index ? Rest->Time : Rest->Time - 1;
    bool More;
    do File.Events.push_back(First.Event);
    while ((More = First.Reader.Next(First.Event)) && First.Event.Time <= Until);
    if (More) {
      Top.Time = First.Event.Time;
    } else {
      Top = Heap.back();
      Heap.pop_back();
      if (Heap.empty()) break;
    }
    SinkTop();
  }
}

} // namespace

bool ParseMIDIFile(TQuvaStream& Stream, TMIDIFile& File) {
  File = TMIDIFile();
  TQuvaByteCursor Cursor(Stream);
  uint8_t Header[14];
  if (!Cursor.Read(Header, 14) || std::memcmp(Header, "MThd", 4) != 0) return false;
  File.TrackCount = QuvaBytes::GetBE16(Header + 10);
  const uint16_t Division = QuvaBytes::GetBE16(Header + 12);
  if (Division & 0x8000)
    File.TicksPerQuarter = uint16_t((256 - (Division >> 8)) * (Division & 0xFF));
  else
    File.TicksPerQuarter = Division;
  if (File.TicksPerQuarter == 0) return false;
  // The track chunks are read into one block (the rest of the stream at most).
  File.TrackBytes.reserve(size_t(Cursor.Left()));
  std::vector<std::array<size_t, 3>> Chunks;
  int32_t Track = 0;
  for (; Track < File.TrackCount; ++Track) {
    uint8_t Id[4];
    if (Cursor.Left() < 8) break;
    Cursor.Read(Id, 4);
    const uint32_t Length = Cursor.BE32();
    if (std::memcmp(Id, "MTrk", 4) != 0) continue; // the next header follows these 8 bytes
    TQuvaByteCursor Chunk = Cursor.Chunk(Length);
    const size_t Begin = File.TrackBytes.size();
    File.TrackBytes.resize(Begin + size_t(Chunk.Size()));
    File.TrackBytes.resize(Begin + size_t(Chunk.ReadSome(File.TrackBytes.data() + Begin, Chunk.Size())));
    if (File.TrackBytes.size() > Begin) Chunks.push_back({Begin, File.TrackBytes.size(), size_t(Track)});
  }
  File.TrackNames.resize(size_t(Track));
  ReadEvents(File, Chunks);
  return true;
}

// ---------------------------------------------------------------------------
// The import

TMIDIImport::TMIDIImport(TEngineTrack& ASong, const TEngineInstrumentBank* ABank)
    : Song(ASong), Bank(ABank), Full(ASong.MIDIImportFullConvert) {
  for (int32_t I = 0; I < 256; ++I) {
    OlderColumn[I] = int16_t(I - 1);
    NewerColumn[I] = int16_t(I < 255 ? I + 1 : -1);
  }
}

void TMIDIImport::ChooseGrid() {
  const int64_t D = File.TicksPerQuarter;
  for (const TMIDIFileEvent& E : File.Events) {
    if ((E.Status & 0xF0) == 0x90 && E.Data2 != 0) {
      Start = E.Time - E.Time % D;
      break;
    }
  }
  if (Song.MIDIImportRowsPerBeat > 0) {
    RowsPerBeat = Song.MIDIImportRowsPerBeat;
  } else {
    // Each candidate C scores the notes whose tick at C rows per beat and
    // 24 / C ticks per row is not a row start (with the scan: not a whole
    // tick either). C x (24 / C) is 24 for every candidate, so a note's tick
    // count is the same for all of them and is worked out once. Every 24 / C
    // divides 24: the tick count modulo 24 tells them all.
    // The notes are counted by that phase (and those off a whole tick apart),
    // and the candidates scored from the counts.
    static const int32_t Candidates[] = {1, 2, 3, 4, 6, 8, 12, 24};
    int64_t Scores[8] = {};
    int64_t PhaseNotes[24] = {};
    int64_t OffTickNotes = 0;
    // (In 64 bits while the tick fits, as it does in every real file.)
    const uint64_t B64 = uint64_t(D) * 24;
    const unsigned __int128 B = B64;
    // Note-ons, and with the scan note-offs too (status 0x80..0x9F).
    const bool Scan = Song.MIDIImportScan;
    const uint8_t KindMask = Scan ? 0xE0 : 0xF0;
    File.Events.ForEach([&](const TMIDIFileEvent& E) {
      if ((E.Status & KindMask) != 0x80 + (Scan ? 0 : 0x10)) return;
      const uint64_t T = uint64_t(std::max<int64_t>(E.Time - Start, 0));
      bool OffTick;
      uint32_t Phase;
      if (T < (uint64_t(1) << 54)) {
        const uint64_t A = T * 24 * 24, Ticks = A / B64;
        OffTick = Scan && Ticks * B64 != A;
        Phase = uint32_t(Ticks % 24);
      } else {
        const unsigned __int128 A = (unsigned __int128)T * 24 * 24, Ticks = A / B;
        OffTick = Scan && Ticks * B != A;
        Phase = uint32_t(Ticks % 24);
      }
      if (OffTick)
        ++OffTickNotes;
      else
        ++PhaseNotes[Phase];
    });
    for (int32_t I = 0; I < 8; ++I) {
      Scores[I] = OffTickNotes;
      for (uint32_t Phase = 0; Phase < 24; ++Phase)
        if (Phase % uint32_t(24 / Candidates[I]) != 0) Scores[I] += PhaseNotes[Phase];
    }
    int64_t Best = -1;
    for (int32_t I = 0; I < 8; ++I) {
      if (Best < 0 || Scores[I] < Best) {
        Best = Scores[I];
        RowsPerBeat = Candidates[I];
      }
    }
  }
  Speed = std::max(24 / RowsPerBeat, 1);
  Song.HighlightBeat = uint8_t(RowsPerBeat);
  const int32_t M = std::clamp(int32_t((D / RowsPerBeat) % 256), 2, 4);
  Song.HighlightMeasure = uint8_t(uint32_t(RowsPerBeat) * uint32_t(M));
  if (Song.MIDIImportPatternSize > 0)
    PatternSize = std::clamp(Song.MIDIImportPatternSize, 1, 256);
  else
    PatternSize = int32_t(std::clamp<int64_t>(int64_t(RowsPerBeat) * 16, 16, 256));
  Song.InitialSpeed = Speed;
}

TMIDIImport::TPosition TMIDIImport::PositionOf(const TMIDIFileEvent& E) const {
  const uint64_t T = uint64_t(std::max<int64_t>(E.Time - Start, 0));
  // Ticks x rows per beat x speed over ticks per quarter note, in 64 bits
  // while the product fits.
  const uint64_t Factor = 24 * uint64_t(RowsPerBeat) * uint64_t(Speed);
  const unsigned __int128 P = T <= UINT64_MAX / Factor
                                  ? (T * Factor) / (uint64_t(File.TicksPerQuarter) * 24)
                                  : (unsigned __int128)T * Factor / ((unsigned __int128)File.TicksPerQuarter * 24);
  // Rows beyond the last pattern are dropped anyway; keep the numbers small.
  const uint64_t Limit = uint64_t(1) << 40;
  const uint64_t Ticks = P > Limit ? Limit : uint64_t(P);
  return {int64_t(Ticks / uint64_t(Speed)), int32_t(Ticks % uint64_t(Speed)), int64_t(Ticks)};
}

namespace {

int32_t TempoMicroseconds(const TMIDIFileEvent& E) {
  const int32_t Us = (E.Data2 << 16) | (E.Data3 << 8) | E.Data4;
  return Us == 0 ? 500000 : Us;
}

// Beats per minute in 16.16.
uint64_t TempoQ(const TMIDIFileEvent& E) { return 3932160000000ull / uint64_t(TempoMicroseconds(E)); }

} // namespace

void TMIDIImport::ApplyMetaEvents() {
  const auto Append = [&](const std::string& Text) {
    if (!Song.Message.empty()) Song.Message += "\r\r---\r\r";
    Song.Message += Text;
  };
  File.Events.ForEach([&](TMIDIFileEvent& E) {
    if ((E.Status & 0xF0) == 0x90 && E.Data2 == 0) E.Status = uint8_t(0x80 | (E.Status & 0x0F));
    if ((E.Status & 0xF0) == 0xB0) ++ControllerEvents;
    if (E.Status != 0xFF) return;
    // Only text events (types 1, 2, 3 and 5) are read as text.
    if (E.DataLength != 0 && (E.Data1 == 1 || E.Data1 == 2 || E.Data1 == 3 || E.Data1 == 5)) {
      std::string Text(reinterpret_cast<const char*>(File.DataOf(E)), E.DataLength);
      if (Text.back() == '\0') Text.pop_back();
      if (E.Data1 == 1 || E.Data1 == 5) {
        Append(Text);
      } else if (E.Data1 == 2) {
        Song.Copyright = Text;
      } else if (E.Data1 == 3) {
        if (Song.Name.empty()) Song.Name = Text;
        if (E.Track < File.TrackNames.size()) File.TrackNames[E.Track] = Text;
        Append(Text);
      }
    }
    if (E.Data1 == 0x51) ++TempoEvents;
    if (E.Data1 == 0x51 && E.Time == 0) {
      const uint64_t Q = TempoQ(E);
      Song.Tempo = int32_t(std::clamp<uint64_t>(Q >> 16, 1, 65535));
      Song.TempoFraction = int32_t(Q & 0xFFFF);
    }
  });
}

void TMIDIImport::PlaceRow(int64_t Row) {
  // A row outside the patterns stays outside: the pattern size is set.
  AccessedRow = Row;
  AccessedPattern = -1;
  AccessedPatternRow = 0;
  AccessedPatternObject = nullptr;
  if (Row < 0) return;
  const int64_t P = Row / PatternSize;
  if (P > TEngineTrack::PatternObjects - 1) return;
  for (; PatternsReady <= int32_t(P); ++PatternsReady) {
    const int32_t I = PatternsReady;
    auto& Pattern = Song.Patterns[size_t(I)];
    if (!Pattern) Pattern = std::make_unique<TEnginePattern>(I, Song.PluginAutomations.get());
    // Patterns hold the columns used so far and grow with them (PutCell).
    // While converting, a new pattern gets its grid with its first cell, or
    // with the song's channel count once the conversion is done: most
    // patterns a file reaches hold no cell, and every size a pattern takes on
    // the way costs a new table of its columns.
    if (Pattern->Rows == 0) {
      Pattern->Clear();
      if (SizeOnCreation)
        Pattern->Resize(PatternSize, HighestColumn + 1);
      else
        Unsized[size_t(I)] = true;
    }
    Song.Order->Put(I, uint16_t(I));
  }
  AccessedPattern = int32_t(P);
  AccessedPatternRow = int32_t(Row % PatternSize);
  AccessedPatternObject = Song.Patterns[size_t(P)].get();
}

TEnginePatternNote TMIDIImport::GetCell(int64_t Row, int32_t Column) {
  int32_t P, Q;
  const TEnginePattern* Pattern = PrepareCellAccess(Row, P, Q);
  // A column outside the pattern, or without cells, reads as empty cells.
  const TEnginePatternNote* Cells = Pattern && Q < Pattern->Rows ? Pattern->GetColumn(Column) : nullptr;
  return Cells ? Cells[Q] : TEnginePatternNote();
}

bool TMIDIImport::PutCell(int64_t Row, int32_t Column, const TEnginePatternNote& Cell) {
  int32_t P, Q;
  TEnginePattern* Pattern = PrepareCellAccess(Row, P, Q);
  if (!Pattern) return false;
  if (Row == FullRow && !(Cell.Note >= TEnginePatternNote::NoteFirst && Cell.Note <= TEnginePatternNote::NoteLast))
    FullRow = -1;
  if (Unsized[size_t(P)]) {
    Unsized[size_t(P)] = false;
    Pattern->Resize(PatternSize, HighestColumn + 1);
  }
  if (Q >= Pattern->Rows || Column < 0 || Column >= ColumnCount) return false;
  // A pattern grows by at least half its width at a time (each size moves its
  // columns); the conversion's end gives every pattern the song's count.
  if (Column >= Pattern->Channels)
    Pattern->Resize(Pattern->Rows, std::min(std::max({Column, HighestColumn, Pattern->Channels + Pattern->Channels / 2}) + 1, ColumnCount));
  // A column gets its cells with its first cell that is not empty.
  if (!Pattern->GetColumn(Column) && Cell == TEnginePatternNote()) return true;
  Pattern->EditColumn(Column)[Q] = Cell;
  return true;
}

void TMIDIImport::WriteTempoChanges() {
  if (TempoEvents == 0) return;
  File.Events.ForEach([&](const TMIDIFileEvent& E) {
    if (E.Status != 0xFF || E.Data1 != 0x51) return;
    const uint64_t Q = TempoQ(E);
    const uint64_t B = Q >> 16;
    const uint16_t F = uint16_t(Q & 0xFFFF);
    const int64_t Row = PositionOf(E).Row;
    for (int32_t C = 0; C < Song.ChannelCount; ++C) {
      TEnginePatternNote Cell = GetCell(Row, C);
      if (Cell.Effect != fxNone && Cell.Effect != fxTempo && Cell.Effect != fxBPM && Cell.Effect != fxFractionalBPM)
        continue;
      if (B > 32 && B <= 255) {
        Cell.Effect = fxTempo;
        Cell.Parameter = uint16_t(B);
      } else {
        Cell.Effect = fxBPM;
        Cell.Parameter = uint16_t(std::min<uint64_t>(B, 65535));
      }
      PutCell(Row, C, Cell);
      break;
    }
    for (int32_t C = 0; C < Song.ChannelCount; ++C) {
      TEnginePatternNote Cell = GetCell(Row, C);
      if (Cell.Effect != fxNone && Cell.Effect != fxFractionalBPM) continue;
      Cell.Effect = fxFractionalBPM;
      Cell.Parameter = F;
      PutCell(Row, C, Cell);
      break;
    }
  });
}

void TMIDIImport::WriteControllerAutomations() {
  if (ControllerEvents == 0) return;
  TEngineMIDIControllerAutomations& List = *Song.MIDIControllerAutomations;
  // The automation of each channel and controller (channel x 256 + controller), once made.
  std::vector<TEngineMIDIControllerAutomation*> Made(16 * 256, nullptr);
  for (int32_t I = 0; I < List.GetCount(); ++I)
    if (TEngineMIDIControllerAutomation* A = List.Get(I))
      if (A->Channel >= 0 && A->Channel < 16 && A->Controller >= 0 && A->Controller < 256 &&
          !Made[size_t(A->Channel * 256 + A->Controller)])
        Made[size_t(A->Channel * 256 + A->Controller)] = A;
  File.Events.ForEach([&](const TMIDIFileEvent& E) {
    if ((E.Status & 0xF0) != 0xB0) return;
    const int32_t Channel = E.Status & 0x0F;
    TEngineMIDIControllerAutomation*& Found = Made[size_t(Channel * 256 + E.Data1)];
    if (!Found) {
      Found = List.AddNew();
      Found->Channel = Channel;
      Found->Controller = E.Data1;
      // "Controller <number> at channel <1..16>", put together by hand: a
      // file can make 4096 of them, and formatting each took a tenth of such an import.
      char Name[40];
      constexpr std::string_view Prefix = "Controller ", Middle = " at channel ";
      char* End = std::copy(Prefix.begin(), Prefix.end(), Name);
      End = std::to_chars(End, Name + sizeof Name, int(E.Data1)).ptr;
      End = std::copy(Middle.begin(), Middle.end(), End);
      End = std::to_chars(End, Name + sizeof Name, Channel + 1).ptr;
      Found->Name.assign(Name, size_t(End - Name));
      Found->PluginNumber = 0;
    }
    const int64_t Row = PositionOf(E).Row;
    const int64_t P = Row / PatternSize;
    if (P > 240) return;
    TEngineAutomationEnvelope& Envelope = Found->Envelopes[P];
    Envelope.DefaultKind = TEngineAutomationEnvelope::aikStep;
    const int32_t Q = int32_t(Row % PatternSize);
    EngineAutomationEnvelope::DeletePoint(&Envelope, Q);
    EngineAutomationEnvelope::SetPoint(&Envelope, Q, E.Data2 * 255 / 127, TEngineAutomationEnvelope::aikDefault);
  });
}

bool TMIDIImport::Read(TQuvaStream& Stream) { return ParseMIDIFile(Stream, File); }

void TMIDIImport::Run() {
  Song.Stereo = Song.InstrumentMode = Song.LinearSlides = true;
  Song.MinBPM = 1;
  Song.MaxBPM = 65535;
  Song.MinBPMFraction = Song.MaxBPMFraction = 0;
  Song.Message.clear();
  // The song gets its channels once the columns are known (ConvertEvents).
  Song.Tempo = -1;
  ChooseGrid();
  ApplyMetaEvents();
  ConvertEvents();
  WriteTempoChanges();
  if (!Full) WriteControllerAutomations();
  File = TMIDIFile();

  if (Song.Tempo < 0) Song.Tempo = 120;
  Song.InitialTempo = Song.Tempo;
  Song.InitialTempoFraction = Song.TempoFraction;
  Song.RowsPerBeat = RowsPerBeat;
  Song.HasPluginBlobs = !Full;
  Song.Speed = Song.InitialSpeed;
  Song.MinPeriod = 8;
  Song.MaxPeriod = 61440;
  Song.TrackType = ettOXV;
  Song.EffectNotation = 2;
  Song.NoteLeftOut(NotesLeftOut, "note", "beyond pattern " + std::to_string(TEngineTrack::PatternObjects - 1));
  Song.NoteLeftOut(InstrumentsLeftOut, "instrument", "beyond slot 255");
}

} // namespace EngineFormatMIDI

bool LoadMIDI(TEngineTrack& Song, TQuvaStream& Stream, const TEngineInstrumentBank* Bank) {
  // The file is read before the song is touched: a stream without a MIDI file
  // clears the song once, not before and after.
  EngineFormatMIDI::TMIDIImport Import(Song, Bank);
  if (Import.Read(Stream)) {
    Song.Clear();
    Import.Run();
    return true;
  }
  Song.Clear();
  return false;
}

bool LoadMIDIFile(TEngineTrack& Song, TQuvaStream& Stream) {
  // Not a MIDI file: the song stays untouched for the next reader.
  uint8_t Id[4];
  TQuvaByteCursor Cursor(Stream);
  if (!Cursor.Read(Id, 4) || std::memcmp(Id, "MThd", 4) != 0) return false;
  return LoadMIDI(Song, Stream, nullptr);
}

bool LoadRMID(TEngineTrack& Song, TQuvaStream& Stream) {
  TQuvaByteCursor File(Stream);
  uint8_t Header[12];
  if (!File.Read(Header, 12) || std::memcmp(Header, "RIFF", 4) != 0 || std::memcmp(Header + 8, "RMID", 4) != 0)
    return false;
  std::unique_ptr<TEngineInstrumentBank> Bank;
  if (TEngineInstrumentBank::CheckFormat(Stream)) {
    Bank = std::make_unique<TEngineInstrumentBank>();
    // A bank that failed to load is still handed on, unless for want of memory.
    Bank->LoadFromStream(Stream);
    if (Bank->ShortOfMemory) throw std::bad_alloc();
  }
  // The walk stays below the RIFF size field's value (which leaves out the
  // 8-byte header) and the end of the stream.
  const int64_t WalkEnd = std::min<int64_t>(QuvaBytes::GetLE32(Header + 4), File.Size());
  while (File.Position() < WalkEnd) {
    uint8_t Chunk[8];
    if (!File.Read(Chunk, 8)) return false;
    const uint32_t Size = QuvaBytes::GetLE32(Chunk + 4);
    if (std::memcmp(Chunk, "data", 4) == 0) {
      TQuvaStream Data;
      const int64_t Take = std::min<int64_t>(Size, File.Left());
      std::vector<uint8_t> Bytes(static_cast<size_t>(Take));
      File.Read(Bytes.data(), Take);
      Data.Write(Bytes.data(), int32_t(Take));
      Data.Seek(0);
      return LoadMIDI(Song, Data, Bank.get());
    }
    if (!File.Skip(Size)) break;
    // Chunks of odd size may be followed by their RIFF pad byte, or not.
    uint8_t Pad = 1;
    if ((Size & 1) && File.ReadAt(File.Position(), &Pad, 1) && Pad == 0) File.Skip(1);
  }
  return false;
}
