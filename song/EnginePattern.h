// Patterns: the grid of note cells of rows by channels, with the pattern's automation envelopes.
#pragma once
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "song/EngineAutomation.h"

// One cell, 10 bytes in this order; the layout is also the unit of every copy.
struct TEnginePatternNote {
  // Note values.
  enum : uint8_t {
    NoteNone = 0,
    NoteFirst = 1,       // C-0
    NoteLast = 120,      // B-9
    NoteFadeFirst = 121, // 121..253 note fade
    NoteCut = 254,
    NoteOff = 255,
  };
  static constexpr uint8_t NoPanning = 255;
  static constexpr uint8_t NoFilter = 255;

  uint8_t Note = NoteNone;
  uint8_t Instrument = 0;    // instrument or sample 1..255; 0 none
  uint8_t VolumeCommand = 0; // volume-column command 0..13; 0 none
  uint8_t Volume = 0;
  uint8_t Panning = NoPanning;
  uint8_t Filter = NoFilter;
  uint16_t Effect = 0;       // internal effect 0..61; 62..1295 only trigger plugin effects
  uint16_t Parameter = 0;

  // All eight fields at their empty values.
  bool IsEmpty() const;
  bool operator==(const TEnginePatternNote&) const = default;
};
static_assert(sizeof(TEnginePatternNote) == 10, "a cell is 10 bytes");
static_assert(std::has_unique_object_representations_v<TEnginePatternNote>, "equal cells are equal bytes");

// Compared as two words with the empty cell's bytes (equal cells are equal
// bytes): readers test every cell they read.
inline bool TEnginePatternNote::IsEmpty() const {
  // The empty cell's bytes as the two words a copy of them gives (constants:
  // no guard to test at every call).
  constexpr std::array<uint8_t, 10> EmptyBytes = std::bit_cast<std::array<uint8_t, 10>>(TEnginePatternNote{});
  constexpr auto Word = [](const std::array<uint8_t, 10>& Bytes, size_t First, size_t Count) {
    uint64_t Value = 0;
    for (size_t I = 0; I < Count; ++I) {
      const size_t Shift = std::endian::native == std::endian::little ? I : Count - 1 - I;
      Value |= uint64_t(Bytes[First + I]) << (8 * Shift);
    }
    return Value;
  };
  constexpr uint64_t EmptyHead = Word(EmptyBytes, 0, 8);
  constexpr uint16_t EmptyTail = uint16_t(Word(EmptyBytes, 8, 2));
  uint64_t Head;
  uint16_t Tail;
  std::memcpy(&Head, this, 8);
  std::memcpy(&Tail, reinterpret_cast<const uint8_t*>(this) + 8, 2);
  return ((Head ^ EmptyHead) | uint64_t(Tail ^ EmptyTail)) == 0;
}

// The five envelopes of one pattern channel, in this order.
struct TEnginePatternChannelAutomation {
  enum : int32_t {
    pcaVolume = 0,
    pcaPanning = 1,
    pcaPitch = 2,
    pcaFilterCutoff = 3,
    pcaFilterResonance = 4,
    pcaCount = 5,
  };
  TEngineAutomationEnvelope Envelopes[pcaCount];

  void Zero();
  bool HasPoints() const;
};

// The channel automation of one pattern: a slot per channel whose block is
// allocated when it is first reached for writing, so that a pattern without
// automation costs a pointer per channel instead of 3,860 bytes. A slot that
// holds no block reads as a zeroed block. Indexes are not checked, as with a
// vector.
class TEnginePatternChannelAutomations {
public:
  using TBlock = TEnginePatternChannelAutomation;

  TEnginePatternChannelAutomations() = default;
  // Deep copies: only the blocks the source holds are allocated.
  TEnginePatternChannelAutomations(const TEnginePatternChannelAutomations& Source);
  TEnginePatternChannelAutomations& operator=(const TEnginePatternChannelAutomations& Source);
  TEnginePatternChannelAutomations(TEnginePatternChannelAutomations&&) noexcept = default;
  TEnginePatternChannelAutomations& operator=(TEnginePatternChannelAutomations&&) noexcept = default;

  size_t size() const { return Slots.size(); }
  bool empty() const { return Slots.empty(); }
  // New slots read as zeroed blocks; slots past Count are dropped.
  void resize(size_t Count) { Slots.resize(Count); }
  void clear() { Slots.clear(); }

  // For writing: the block of Channel, allocated zeroed on first use.
  TBlock& operator[](size_t Channel);
  // For reading: the block of Channel, or a shared zeroed block when none was allocated.
  const TBlock& operator[](size_t Channel) const;
  // The block of Channel, nil when none was allocated or Channel is outside.
  const TBlock* Find(size_t Channel) const;
  // Every slot back to a zeroed block (frees the blocks; the count stays).
  void ZeroAll();
  // Slot Channel back to a zeroed block; ignored outside.
  void ZeroSlot(size_t Channel);
  // Whether a block of the first Limit slots holds a point.
  bool HasPoints(size_t Limit) const;

  // Walks the slots as blocks; the writing walk allocates every block.
  template <typename Owner, typename Ref> class TIterator {
  public:
    TIterator(Owner* AOwner, size_t AIndex) : Container(AOwner), Index(AIndex) {}
    Ref operator*() const { return (*Container)[Index]; }
    TIterator& operator++() {
      ++Index;
      return *this;
    }
    bool operator==(const TIterator& Other) const { return Index == Other.Index; }

  private:
    Owner* Container;
    size_t Index;
  };
  using iterator = TIterator<TEnginePatternChannelAutomations, TBlock&>;
  using const_iterator = TIterator<const TEnginePatternChannelAutomations, const TBlock&>;
  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, Slots.size()); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, Slots.size()); }

private:
  std::vector<std::unique_ptr<TBlock>> Slots;
};

// A grid of Rows x Channels cells. Each channel's cells are a column of Rows
// cells, allocated when a cell of the channel is first written with something
// other than the empty cell: a pattern costs cell memory only for the channels
// that hold notes, and a present pattern nobody wrote costs none. A channel
// without a column reads as every cell empty. A pattern with 0 rows is absent
// and has no cells.
class TEnginePattern {
public:
  // Create: no cells, rows or channels, then Clear.
  TEnginePattern(int32_t ANumber, TEnginePluginAutomations* APluginAutomations);
  ~TEnginePattern();
  TEnginePattern(const TEnginePattern&) = delete;
  TEnginePattern& operator=(const TEnginePattern&) = delete;

  // Frees the cells (the channel count stays), empties the channel automation,
  // zeroes the master-volume envelope and this pattern's envelope in every plugin
  // automation, empties the name.
  void Clear();
  // Size, cells, channel and master-volume automation and this pattern's plugin
  // envelopes from Source; not the name. Nothing for nil.
  void Assign(const TEnginePattern* Source);
  // Trades grids (size, cells and channel automation) with Other without
  // allocating: a grid built aside takes the place of this one at once.
  void SwapGrid(TEnginePattern& Other) noexcept;

  // An empty cell outside the grid.
  TEnginePatternNote GetNote(int32_t Row, int32_t Channel) const {
    if (Row < 0 || Row >= Rows || Channel < 0 || Channel >= Channels) return TEnginePatternNote();
    const TEnginePatternNote* Column = GetColumn(Channel);
    return Column ? Column[Row] : TEnginePatternNote();
  }
  // Ignored outside the grid. The first cell of a channel that is not empty
  // allocates the channel's column (std::bad_alloc when that cannot be satisfied).
  void SetNote(int32_t Row, int32_t Channel, const TEnginePatternNote& Note) {
    if (Row < 0 || Row >= Rows || Channel < 0 || Channel >= Channels) return;
    TEnginePatternNote* Column = Columns[static_cast<size_t>(Channel)].get();
    if (!Column) {
      if (Note.IsEmpty()) return; // the cell reads empty already
      Column = EditColumn(Channel);
    }
    Column[Row] = Note;
  }
  // Keeps every cell that stays inside the new grid at its row and channel; new
  // cells are empty and new channels get zeroed automation. A size of 0 frees the
  // cells but keeps the other size. Sizes below 0 are taken as 0. An allocation
  // that cannot be satisfied throws std::bad_alloc and leaves the pattern as it
  // was. Only the channels that hold cells allocate.
  void Resize(int32_t ARows, int32_t AChannels);
  // Every cell empty (the columns are freed) and every envelope zeroed; size and
  // name stay.
  void ClearNotes();
  bool HasAutomation() const;
  bool IsEmpty() const;

  // Whether the pattern has a grid of cells (rows and channels above 0); its
  // cells may still all be empty and unstored.
  bool HasCells() const { return Rows > 0 && Channels > 0; }
  // Whether some channel holds a column of cells.
  bool HasStoredCells() const;
  int64_t GetCellCount() const { return CellCount; } // Rows x Channels
  int64_t GetByteSize() const { return ByteSize; }   // (Rows + 1) x Channels x 10, as one buffer of the grid
  // Bytes the allocated columns take.
  int64_t GetStoredByteSize() const;
  // The Rows cells of Channel for reading (row r at entry r); nil when the
  // channel holds no column (every cell empty) or is outside the grid.
  const TEnginePatternNote* GetColumn(int32_t Channel) const {
    if (Channel < 0 || Channel >= Channels || static_cast<size_t>(Channel) >= Columns.size()) return nullptr;
    return Columns[static_cast<size_t>(Channel)].get();
  }
  // The Rows cells of Channel for writing, allocated (every cell empty) when the
  // channel has none yet; nil outside the grid.
  TEnginePatternNote* EditColumn(int32_t Channel);
  // The pattern's envelope in a plugin automation; nil when the number is not one
  // the automation keeps.
  TEngineAutomationEnvelope* PluginEnvelope(TEnginePluginAutomation* Automation) const;

  const int32_t Number; // 0..240, fixed at creation; indexes the plugin envelopes
  int32_t Rows = 0;
  int32_t Channels = 0;
  std::string Name;
  TEnginePluginAutomations* PluginAutomations = nullptr; // the song's list; not owned
  TEngineAutomationEnvelope MasterVolumeAutomation;
  TEnginePatternChannelAutomations ChannelAutomations; // one slot per channel

private:
  // A column's cells, in storage of its own that the column frees.
  struct TColumnFree {
    void operator()(TEnginePatternNote* Column) const noexcept { ::operator delete(Column); }
  };
  using TColumn = std::unique_ptr<TEnginePatternNote[], TColumnFree>;
  // A column of ARows empty cells (std::bad_alloc when that cannot be satisfied).
  static TColumn NewColumn(int32_t ARows);

  // One slot per channel while the pattern has a grid; nil slots hold no cells.
  std::vector<TColumn> Columns;
  int64_t CellCount = 0;
  int64_t ByteSize = 0;
};
