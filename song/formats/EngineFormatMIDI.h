// Import of Standard MIDI Files and RMID files into songs of the own type: the file's events, the row grid, notes and controllers in pattern cells, General MIDI instruments.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/QuvaStream.h"

class TEngineTrack;
class TEngineInstrumentBank;

namespace EngineFormatMIDI {

// The General MIDI Level 1 program names, by program 0..127.
extern const char* const GMProgramNames[128];

// One event of a MIDI file. A plain record: the bytes of a system-exclusive
// or meta event stay in the file's copy of its track chunks.
struct TMIDIFileEvent {
  int64_t Time = 0;        // absolute tick: the sum of its track's deltas
  uint32_t DataStart = 0;  // the system-exclusive or meta bytes: DataLength bytes
  uint32_t DataLength = 0; // of the file's TrackBytes from DataStart
  uint16_t Track = 0;      // index of the track chunk (every chunk header read counts)
  uint8_t Status = 0;      // channel messages keep their channel in the low 4 bits
  uint8_t Data1 = 0;       // first data byte; a meta event's type; 0 for system exclusive
  uint8_t Data2 = 0;       // second data byte; the first tempo byte of a tempo event
  uint8_t Data3 = 0;
  uint8_t Data4 = 0;
};

// A file's events in order, stored in blocks of a fixed count: an event once
// stored never moves (no copy of the whole list as it grows), and a long file
// needs no single block of its full size.
class TMIDIFileEventList {
  static constexpr size_t BlockShift = 11;
  static constexpr size_t BlockCount = size_t(1) << BlockShift; // events of a block (48 KiB)

public:
  // Steps through a block by pointer and looks up the next block at its start.
  // Its steps are always inlined: the import's passes take one per event, and
  // the instrumented builds inline nothing else.
  template <typename Event> class TIterator {
  public:
    TIterator(const std::unique_ptr<TMIDIFileEvent[]>* ABlocks, size_t AIndex) : Blocks(ABlocks), Index(AIndex) {}
    [[gnu::always_inline]] Event& operator*() const {
      if (!At) At = &Blocks[Index >> BlockShift][Index & (BlockCount - 1)];
      return *At;
    }
    [[gnu::always_inline]] TIterator& operator++() {
      ++Index;
      if (At && (Index & (BlockCount - 1)) != 0)
        ++At;
      else
        At = nullptr;
      return *this;
    }
    [[gnu::always_inline]] bool operator==(const TIterator& Other) const { return Index == Other.Index; }

  private:
    const std::unique_ptr<TMIDIFileEvent[]>* Blocks;
    size_t Index;
    mutable Event* At = nullptr; // the event at Index once looked up
  };

  TMIDIFileEventList() = default;
  // A list moved from is empty: its append position goes with its blocks.
  TMIDIFileEventList(TMIDIFileEventList&& Other) noexcept
      : Blocks(std::move(Other.Blocks)), Count(std::exchange(Other.Count, 0)),
        Tail(std::exchange(Other.Tail, nullptr)), TailEnd(std::exchange(Other.TailEnd, nullptr)) {}
  TMIDIFileEventList& operator=(TMIDIFileEventList&& Other) noexcept {
    if (this != &Other) {
      Blocks = std::move(Other.Blocks);
      Other.Blocks.clear();
      Count = std::exchange(Other.Count, 0);
      Tail = std::exchange(Other.Tail, nullptr);
      TailEnd = std::exchange(Other.TailEnd, nullptr);
    }
    return *this;
  }

  size_t size() const { return Count; }
  bool empty() const { return Count == 0; }
  [[gnu::always_inline]] TMIDIFileEvent& operator[](size_t I) { return Blocks[I >> BlockShift][I & (BlockCount - 1)]; }
  const TMIDIFileEvent& operator[](size_t I) const { return Blocks[I >> BlockShift][I & (BlockCount - 1)]; }
  const TMIDIFileEvent& front() const { return (*this)[0]; }
  const TMIDIFileEvent& back() const { return (*this)[Count - 1]; }
  [[gnu::always_inline]] void push_back(const TMIDIFileEvent& E) {
    if (Tail == TailEnd) {
      Blocks.push_back(std::make_unique<TMIDIFileEvent[]>(BlockCount));
      Tail = Blocks.back().get();
      TailEnd = Tail + BlockCount;
    }
    // Field by field: a whole-record copy is a checked block copy in the
    // instrumented builds, and appends run once per event.
    Tail->Time = E.Time;
    Tail->DataStart = E.DataStart;
    Tail->DataLength = E.DataLength;
    Tail->Track = E.Track;
    Tail->Status = E.Status;
    Tail->Data1 = E.Data1;
    Tail->Data2 = E.Data2;
    Tail->Data3 = E.Data3;
    Tail->Data4 = E.Data4;
    ++Tail;
    ++Count;
  }
  // Every event in order, a block at a time by pointer: one test per event
  // where the iterator takes several (the instrumented builds pay for each).
  template <typename Visit> [[gnu::always_inline]] void ForEach(Visit&& V) { Walk(*this, V); }
  template <typename Visit> [[gnu::always_inline]] void ForEach(Visit&& V) const { Walk(*this, V); }
  TIterator<TMIDIFileEvent> begin() { return {Blocks.data(), 0}; }
  TIterator<TMIDIFileEvent> end() { return {Blocks.data(), Count}; }
  TIterator<const TMIDIFileEvent> begin() const { return {Blocks.data(), 0}; }
  TIterator<const TMIDIFileEvent> end() const { return {Blocks.data(), Count}; }

private:
  // ForEach for a list and a const one.
  template <typename List, typename Visit> [[gnu::always_inline]] static void Walk(List& Events, Visit& V) {
    using TEvent = std::conditional_t<std::is_const_v<List>, const TMIDIFileEvent, TMIDIFileEvent>;
    for (size_t B = 0, Left = Events.Count; Left > 0; ++B) {
      const size_t N = Left < BlockCount ? Left : BlockCount;
      for (TEvent *E = Events.Blocks[B].get(), *End = E + N; E != End; ++E) V(*E);
      Left -= N;
    }
  }

  std::vector<std::unique_ptr<TMIDIFileEvent[]>> Blocks;
  size_t Count = 0;
  // Where the next event goes in the last block, and that block's end (both
  // nil while there is no block): an append takes one test.
  TMIDIFileEvent* Tail = nullptr;
  TMIDIFileEvent* TailEnd = nullptr;
};

// A parsed file: its events sorted by time (equal times in read order).
struct TMIDIFile {
  uint32_t TicksPerQuarter = 0; // D; from a time-code division as (256 - frames byte) x ticks per frame
  int32_t TrackCount = 0;       // N of the header
  TMIDIFileEventList Events;
  std::vector<std::string> TrackNames; // one per chunk header read (N at most), filled by the meta pass
  std::vector<uint8_t> TrackBytes;     // the "MTrk" chunks read, one after the other

  // The system-exclusive or meta bytes of an event of this file.
  const uint8_t* DataOf(const TMIDIFileEvent& E) const { return TrackBytes.data() + E.DataStart; }
  std::vector<uint8_t> Data(const TMIDIFileEvent& E) const {
    return std::vector<uint8_t>(DataOf(E), DataOf(E) + E.DataLength);
  }
};

// Reads the header and every track chunk of a Standard MIDI File from
// position 0. False when the stream does not start with a 14-byte "MThd"
// header or its division gives 0 ticks per quarter note. Every read stays
// inside its chunk and the stream; an event cut by its chunk's end ends that
// chunk's events.
bool ParseMIDIFile(TQuvaStream& Stream, TMIDIFile& File);

} // namespace EngineFormatMIDI

// Clears Song and imports the Standard MIDI File of Stream as a song of the own
// type, taking instruments first from Bank (may be nil; only read) in the full
// conversion. False, with the song cleared, when the stream holds no MIDI file.
bool LoadMIDI(TEngineTrack& Song, TQuvaStream& Stream, const TEngineInstrumentBank* Bank);
// The load dispatcher's MIDI reader: LoadMIDI without a bank.
bool LoadMIDIFile(TEngineTrack& Song, TQuvaStream& Stream);
// An RMID file: the MIDI data of its first "data" chunk, imported with the DLS
// bank the file holds (when it holds one). False for anything else, the song
// then left to the dispatcher.
bool LoadRMID(TEngineTrack& Song, TQuvaStream& Stream);
