// Patterns: the grid of note cells of rows by channels, with the pattern's automation envelopes.
#include "song/EnginePattern.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>

bool TEnginePatternNote::IsEmpty() const { return *this == TEnginePatternNote(); }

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

TEnginePatternChannelAutomations& TEnginePatternChannelAutomations::operator=(
    const TEnginePatternChannelAutomations& Source) {
  if (&Source == this) return *this;
  std::vector<std::unique_ptr<TBlock>> Copy(Source.Slots.size());
  for (size_t c = 0; c < Copy.size(); ++c)
    if (Source.Slots[c]) Copy[c] = std::make_unique<TBlock>(*Source.Slots[c]);
  Slots = std::move(Copy);
  return *this;
}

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
  Clear();
}

TEnginePattern::~TEnginePattern() { Clear(); }

TEngineAutomationEnvelope* TEnginePattern::PluginEnvelope(TEnginePluginAutomation* Automation) const {
  if (Automation == nullptr || Number < 0 || Number >= TEnginePluginAutomation::EnvelopeCount)
    return nullptr;
  return &Automation->Envelopes[Number];
}

void TEnginePattern::Clear() {
  Cells.reset();
  Rows = 0;
  CellCount = 0;
  ByteSize = 0;
  ChannelAutomations.clear();
  MasterVolumeAutomation.Zero();
  if (PluginAutomations != nullptr) {
    for (int32_t i = 0; i < PluginAutomations->GetCount(); ++i)
      if (TEngineAutomationEnvelope* e = PluginEnvelope(PluginAutomations->Get(i))) e->Zero();
  }
  Name.clear();
}

void TEnginePattern::Assign(const TEnginePattern* Source) {
  if (Source == nullptr || Source == this) return;
  if (!Source->HasCells()) {
    Resize(0, Source->Channels);
    return;
  }
  Resize(Source->Rows, Source->Channels);
  CellsFresh = false;
  std::copy_n(Source->Cells.get(), static_cast<size_t>(ByteSize / sizeof(TEnginePatternNote)),
              Cells.get());
  const size_t blocks = std::min(ChannelAutomations.size(), Source->ChannelAutomations.size());
  for (size_t c = 0; c < blocks; ++c) {
    if (const TEnginePatternChannelAutomation* From = Source->ChannelAutomations.Find(c))
      ChannelAutomations[c] = *From;
    else
      ChannelAutomations.ZeroSlot(c);
  }
  MasterVolumeAutomation = Source->MasterVolumeAutomation;
  if (PluginAutomations != nullptr) {
    for (int32_t i = 0; i < PluginAutomations->GetCount(); ++i) {
      TEnginePluginAutomation* a = PluginAutomations->Get(i);
      TEngineAutomationEnvelope* to = PluginEnvelope(a);
      TEngineAutomationEnvelope* from = Source->PluginEnvelope(a);
      if (to != nullptr && from != nullptr) *to = *from;
    }
  }
}

void TEnginePattern::Resize(int32_t ARows, int32_t AChannels) {
  // A negative size would leave a pattern that counts as present with no cells.
  const int32_t newRows = std::max(ARows, 0);
  const int32_t newChannels = std::max(AChannels, 0);

  if (newRows == 0 || newChannels == 0) {
    Rows = newRows;
    Channels = newChannels;
    if (Cells) {
      Cells.reset();
      CellCount = 0;
      ByteSize = 0;
      ChannelAutomations.clear();
      MasterVolumeAutomation.Zero();
    }
    return;
  }

  // Room for one spare row, as the buffer has always had; sizes far beyond any
  // memory are an allocation failure, not a wrapped product.
  const uint64_t allocated = (static_cast<uint64_t>(newRows) + 1) * static_cast<uint64_t>(newChannels);
  if (allocated > std::numeric_limits<size_t>::max() / 2 / sizeof(TEnginePatternNote))
    throw std::bad_alloc();
  auto fresh = std::make_unique<TEnginePatternNote[]>(static_cast<size_t>(allocated)); // all empty
  ChannelAutomations.resize(static_cast<size_t>(newChannels)); // new blocks are zeroed

  const int32_t oldRows = Rows;
  const int32_t oldChannels = Channels;
  if (Cells) {
    const int32_t keepRows = std::min(oldRows, newRows);
    const int32_t keepChannels = std::min(oldChannels, newChannels);
    for (int32_t c = 0; c < keepChannels; ++c)
      std::copy_n(Cells.get() + static_cast<size_t>(c) * static_cast<size_t>(oldRows),
                  static_cast<size_t>(keepRows),
                  fresh.get() + static_cast<size_t>(c) * static_cast<size_t>(newRows));
  }
  CellsFresh = !Cells; // no old cell was kept
  Cells = std::move(fresh);
  Rows = newRows;
  Channels = newChannels;
  CellCount = static_cast<int64_t>(newRows) * newChannels;
  ByteSize = static_cast<int64_t>(allocated * sizeof(TEnginePatternNote));
  for (int32_t c = std::max(oldChannels, 0); c < newChannels; ++c)
    ChannelAutomations.ZeroSlot(static_cast<size_t>(c));
}

void TEnginePattern::ClearNotes() {
  if (Cells && !CellsFresh) std::fill_n(Cells.get(), static_cast<size_t>(ByteSize / sizeof(TEnginePatternNote)),
                         TEnginePatternNote());
  MasterVolumeAutomation.Zero();
  ChannelAutomations.ZeroAll();
}

bool TEnginePattern::HasAutomation() const {
  if (MasterVolumeAutomation.HasPoints()) return true;
  return ChannelAutomations.HasPoints(static_cast<size_t>(std::max(Channels, 0)));
}

bool TEnginePattern::IsEmpty() const {
  if (Cells) {
    for (int64_t i = 0; i < CellCount; ++i)
      if (!Cells[static_cast<size_t>(i)].IsEmpty()) return false;
  }
  return !HasAutomation();
}
