// Patterns: the grid of note cells of rows by channels, with the pattern's automation envelopes.
#include "song/EnginePattern.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace {

// A run of empty cells, copied into new columns and compared with columns a
// run at a time (cells are 10 bytes: a cell at a time takes several stores
// or a compare call per cell).
constexpr size_t EmptyRunCells = 256;
// Value-initialised cells take the defaults of their fields, so the panning and filter bytes are
// 255 and the rest 0; filling a column with zero bytes would not make it empty.
const std::array<TEnginePatternNote, EmptyRunCells> EmptyRun{};

} // namespace

// The storage is raw and filled by byte copies, so it must be released with the plain operator
// delete that the column's deleter calls. A column of 600 rows is filled in runs of 256, 256 and
// 88 cells.
TEnginePattern::TColumn TEnginePattern::NewColumn(int32_t ARows) {
  const size_t Cells = size_t(std::max(ARows, 1));
  TColumn Column(static_cast<TEnginePatternNote*>(::operator new(Cells * sizeof(TEnginePatternNote))));
  for (size_t Done = 0; Done < Cells;) {
    const size_t Run = std::min(Cells - Done, EmptyRunCells);
    std::memcpy(static_cast<void*>(Column.get() + Done), EmptyRun.data(), Run * sizeof(TEnginePatternNote));
    Done += Run;
  }
  return Column;
}

void TEnginePatternChannelAutomation::Zero() {
  for (auto& e : Envelopes) e.Zero();
}

bool TEnginePatternChannelAutomation::HasPoints() const {
  for (const auto& e : Envelopes)
    if (e.HasPoints()) return true;
  return false;
}

TEnginePatternChannelAutomations::TEnginePatternChannelAutomations(
    const TEnginePatternChannelAutomations& Source) {
  *this = Source;
}

// The copy is built aside and moved in last, so a failed allocation leaves the old blocks in
// place. The slot count becomes the source's as well.
TEnginePatternChannelAutomations& TEnginePatternChannelAutomations::operator=(
    const TEnginePatternChannelAutomations& Source) {
  if (&Source == this) return *this;
  std::vector<std::unique_ptr<TBlock>> Copy(Source.Slots.size());
  for (size_t c = 0; c < Copy.size(); ++c)
    if (Source.Slots[c]) Copy[c] = std::make_unique<TBlock>(*Source.Slots[c]);
  Slots = std::move(Copy);
  return *this;
}

// Merely reaching a slot through a non-const object allocates its block, even if nothing is
// written; code that only reads should use Find or a const reference.
TEnginePatternChannelAutomations::TBlock& TEnginePatternChannelAutomations::operator[](size_t Channel) {
  std::unique_ptr<TBlock>& Slot = Slots[Channel];
  if (!Slot) Slot = std::make_unique<TBlock>(); // every envelope zeroed
  return *Slot;
}

const TEnginePatternChannelAutomations::TBlock& TEnginePatternChannelAutomations::operator[](size_t Channel) const {
  static const TBlock Zeroed{};
  const TBlock* Block = Slots[Channel].get();
  return Block ? *Block : Zeroed;
}

const TEnginePatternChannelAutomations::TBlock* TEnginePatternChannelAutomations::Find(size_t Channel) const {
  return Channel < Slots.size() ? Slots[Channel].get() : nullptr;
}

void TEnginePatternChannelAutomations::ZeroAll() {
  for (auto& Slot : Slots) Slot.reset();
}

void TEnginePatternChannelAutomations::ZeroSlot(size_t Channel) {
  if (Channel < Slots.size()) Slots[Channel].reset();
}

bool TEnginePatternChannelAutomations::HasPoints(size_t Limit) const {
  const size_t Count = std::min(Limit, Slots.size());
  for (size_t c = 0; c < Count; ++c)
    if (Slots[c] && Slots[c]->HasPoints()) return true;
  return false;
}

TEnginePattern::TEnginePattern(int32_t ANumber, TEnginePluginAutomations* APluginAutomations)
    : Number(ANumber), PluginAutomations(APluginAutomations) {
  // This also zeroes the envelopes stored under Number in the plugin automations, so constructing
  // a pattern with a number already in use erases that number's plugin envelopes.
  Clear();
}

// Clear walks the plugin automation list, so a list that was passed in must outlive the pattern.
TEnginePattern::~TEnginePattern() { Clear(); }

TEngineAutomationEnvelope* TEnginePattern::PluginEnvelope(TEnginePluginAutomation* Automation) const {
  if (Automation == nullptr || Number < 0 || Number >= TEnginePluginAutomation::EnvelopeCount)
    return nullptr;
  return &Automation->Envelopes[Number];
}

void TEnginePattern::Clear() {
  // A song clear empties every pattern, most of them empty already: what is
  // empty is left alone.
  if (!Columns.empty()) Columns.clear();
  // With Rows at 0 HasCells is false, which keeps Channels from being used as an index into the
  // now empty Columns.
  Rows = 0;
  CellCount = 0;
  ByteSize = 0;
  if (!ChannelAutomations.empty()) ChannelAutomations.clear();
  if (!MasterVolumeAutomation.IsZero()) MasterVolumeAutomation.Zero();
  if (PluginAutomations != nullptr) {
    for (int32_t i = 0; i < PluginAutomations->GetCount(); ++i)
      if (TEngineAutomationEnvelope* e = PluginEnvelope(PluginAutomations->Get(i))) e->Zero();
  }
  if (!Name.empty()) Name.clear();
}

void TEnginePattern::Assign(const TEnginePattern* Source) {
  if (Source == nullptr || Source == this) return;
  // A source without a grid hands over only its channel count; resizing to 0 rows drops the cells
  // held here.
  if (!Source->HasCells()) {
    Resize(0, Source->Channels);
    return;
  }
  // Sizing first makes Rows and Channels equal on both sides, so each column copy below fits and
  // EditColumn cannot return nil.
  Resize(Source->Rows, Source->Channels);
  for (int32_t c = 0; c < Channels; ++c) {
    if (const TEnginePatternNote* From = Source->GetColumn(c))
      std::copy_n(From, static_cast<size_t>(Rows), EditColumn(c));
    else
      Columns[static_cast<size_t>(c)].reset(); // every source cell is empty
  }
  const size_t blocks = std::min(ChannelAutomations.size(), Source->ChannelAutomations.size());
  for (size_t c = 0; c < blocks; ++c) {
    // Find tells a missing block from a stored one; copying the shared zeroed block instead would
    // allocate a block here for nothing.
    if (const TEnginePatternChannelAutomation* From = Source->ChannelAutomations.Find(c))
      ChannelAutomations[c] = *From;
    else
      ChannelAutomations.ZeroSlot(c);
  }
  MasterVolumeAutomation = Source->MasterVolumeAutomation;
  if (PluginAutomations != nullptr) {
    for (int32_t i = 0; i < PluginAutomations->GetCount(); ++i) {
      TEnginePluginAutomation* a = PluginAutomations->Get(i);
      // Each side picks its envelope by its own Number: pattern 5 assigned from pattern 9 takes
      // envelope 9 into envelope 5 of each automation in this pattern's list.
      TEngineAutomationEnvelope* to = PluginEnvelope(a);
      TEngineAutomationEnvelope* from = Source->PluginEnvelope(a);
      if (to != nullptr && from != nullptr) *to = *from;
    }
  }
}

// Sizes, counts and columns must change hands together, since the counts and index checks depend
// on them. Name, number, master-volume envelope and plugin envelopes stay with their pattern.
void TEnginePattern::SwapGrid(TEnginePattern& Other) noexcept {
  std::swap(Rows, Other.Rows);
  std::swap(Channels, Other.Channels);
  Columns.swap(Other.Columns);
  std::swap(CellCount, Other.CellCount);
  std::swap(ByteSize, Other.ByteSize);
  std::swap(ChannelAutomations, Other.ChannelAutomations);
}

// The pointer stays valid until the column is freed or the row count changes; a resize that
// changes only the channel count moves the kept columns without relocating their cells.
TEnginePatternNote* TEnginePattern::EditColumn(int32_t Channel) {
  if (!HasCells() || Channel < 0 || Channel >= Channels) return nullptr;
  TColumn& Column = Columns[static_cast<size_t>(Channel)];
  if (!Column) Column = NewColumn(Rows); // all empty
  return Column.get();
}

// A stored column may hold nothing but empty cells, so true does not mean that there are notes;
// IsEmpty looks at the cells themselves.
bool TEnginePattern::HasStoredCells() const {
  return std::any_of(Columns.begin(), Columns.end(), [](const auto& Column) { return Column != nullptr; });
}

// With 64 rows and 3 of 8 channels stored this gives 3 x 64 x 10 = 1920 bytes, while GetByteSize
// reports 65 x 8 x 10 = 5200.
int64_t TEnginePattern::GetStoredByteSize() const {
  const auto Stored = std::count_if(Columns.begin(), Columns.end(), [](const auto& Column) { return Column != nullptr; });
  return static_cast<int64_t>(Stored) * Rows * static_cast<int64_t>(sizeof(TEnginePatternNote));
}

void TEnginePattern::Resize(int32_t ARows, int32_t AChannels) {
  // A negative size would leave a pattern that counts as present with no cells.
  const int32_t newRows = std::max(ARows, 0);
  const int32_t newChannels = std::max(AChannels, 0);

  if (newRows == 0 || newChannels == 0) {
    // Must be read before the sizes change, because HasCells is computed from them.
    const bool hadGrid = HasCells();
    Rows = newRows;
    Channels = newChannels;
    if (hadGrid) {
      Columns.clear();
      CellCount = 0;
      ByteSize = 0;
      ChannelAutomations.clear();
      MasterVolumeAutomation.Zero();
    }
    return;
  }

  // The same grid again: nothing to move (loads and channel-count changes
  // size every pattern, most of them to the size they have).
  if (newRows == Rows && newChannels == Channels && HasCells() && Columns.size() == static_cast<size_t>(newChannels))
    return;

  // Sizes far beyond any memory are an allocation failure, not a wrapped product.
  const uint64_t allocated = (static_cast<uint64_t>(newRows) + 1) * static_cast<uint64_t>(newChannels);
  // The product of two 32-bit sizes fits in 64 bits, and dividing the limit rather than
  // multiplying by the cell size keeps the test itself from overflowing.
  if (allocated > std::numeric_limits<size_t>::max() / 2 / sizeof(TEnginePatternNote))
    throw std::bad_alloc();
  // The new columns are built before anything changes; only stored columns move.
  std::vector<TColumn> fresh(static_cast<size_t>(newChannels));
  const int32_t oldRows = Rows;
  // After Clear the channel count remains while Columns is empty, so without a grid no old column
  // may be indexed.
  const int32_t oldChannels = HasCells() ? Channels : 0;
  const int32_t keepChannels = std::min(oldChannels, newChannels);
  for (int32_t c = 0; c < keepChannels; ++c) {
    TColumn& old = Columns[static_cast<size_t>(c)];
    if (!old) continue;
    // With the row count unchanged the column itself is handed over and no cell is copied.
    if (oldRows == newRows) {
      fresh[static_cast<size_t>(c)] = std::move(old);
      continue;
    }
    fresh[static_cast<size_t>(c)] = NewColumn(newRows);
    // Going from 64 to 128 rows copies 64 cells and leaves the other 64 empty; going to 32 copies
    // only the first 32.
    std::copy_n(old.get(), static_cast<size_t>(std::min(oldRows, newRows)), fresh[static_cast<size_t>(c)].get());
  }
  ChannelAutomations.resize(static_cast<size_t>(newChannels)); // new blocks are zeroed

  Columns = std::move(fresh);
  const int32_t previousChannels = Channels;
  Rows = newRows;
  Channels = newChannels;
  CellCount = static_cast<int64_t>(newRows) * newChannels;
  ByteSize = static_cast<int64_t>(allocated * sizeof(TEnginePatternNote));
  // Slots beyond the former channel count are reset even if they existed before the resize:
  // growing from 4 to 6 channels resets slots 4 and 5.
  for (int32_t c = std::max(previousChannels, 0); c < newChannels; ++c)
    ChannelAutomations.ZeroSlot(static_cast<size_t>(c));
}

// CellCount and ByteSize stay as they are, since they describe the grid's size and not what is
// stored.
void TEnginePattern::ClearNotes() {
  for (auto& Column : Columns) Column.reset(); // every cell reads empty again
  MasterVolumeAutomation.Zero();
  ChannelAutomations.ZeroAll();
}

// Envelopes kept in the plugin automations are not looked at, so a pattern with points only there
// can still count as empty.
bool TEnginePattern::HasAutomation() const {
  if (MasterVolumeAutomation.HasPoints()) return true;
  return ChannelAutomations.HasPoints(static_cast<size_t>(std::max(Channels, 0)));
}

namespace {

// Whether Count cells are all the empty cell, compared a run of cells at a
// time as bytes.
bool AllCellsEmpty(const TEnginePatternNote* Cells, size_t Count) {
  while (Count > 0) {
    const size_t Run = std::min(Count, EmptyRunCells);
    // Comparing bytes is valid because a cell has no padding, as the header asserts. For 300 cells
    // the runs are 256 and 44.
    if (std::memcmp(Cells, EmptyRun.data(), Run * sizeof(TEnginePatternNote)) != 0) return false;
    Cells += Run;
    Count -= Run;
  }
  return true;
}

} // namespace

bool TEnginePattern::IsEmpty() const {
  if (Rows > 0)
    for (int32_t c = 0; c < Channels; ++c)
      if (const TEnginePatternNote* Column = GetColumn(c))
        if (!AllCellsEmpty(Column, static_cast<size_t>(Rows))) return false;
  return !HasAutomation();
}
