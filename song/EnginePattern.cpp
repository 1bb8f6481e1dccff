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
  std::copy_n(Source->Cells.get(), static_cast<size_t>(ByteSize / sizeof(TEnginePatternNote)),
              Cells.get());
  const size_t blocks = std::min(ChannelAutomations.size(), Source->ChannelAutomations.size());
  std::copy_n(Source->ChannelAutomations.begin(), blocks, ChannelAutomations.begin());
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

TEnginePatternNote TEnginePattern::GetNote(int32_t Row, int32_t Channel) const {
  if (!Cells || Row < 0 || Row >= Rows || Channel < 0 || Channel >= Channels)
    return TEnginePatternNote();
  return Cells[static_cast<size_t>(Row) + static_cast<size_t>(Channel) * static_cast<size_t>(Rows)];
}

void TEnginePattern::SetNote(int32_t Row, int32_t Channel, const TEnginePatternNote& Note) {
  if (!Cells || Row < 0 || Row >= Rows || Channel < 0 || Channel >= Channels) return;
  Cells[static_cast<size_t>(Row) + static_cast<size_t>(Channel) * static_cast<size_t>(Rows)] = Note;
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
  Cells = std::move(fresh);
  Rows = newRows;
  Channels = newChannels;
  CellCount = static_cast<int64_t>(newRows) * newChannels;
  ByteSize = static_cast<int64_t>(allocated * sizeof(TEnginePatternNote));
  for (int32_t c = std::max(oldChannels, 0); c < newChannels; ++c)
    ChannelAutomations[static_cast<size_t>(c)].Zero();
}

void TEnginePattern::ClearNotes() {
  if (Cells) std::fill_n(Cells.get(), static_cast<size_t>(ByteSize / sizeof(TEnginePatternNote)),
                         TEnginePatternNote());
  MasterVolumeAutomation.Zero();
  for (auto& a : ChannelAutomations) a.Zero();
}

bool TEnginePattern::HasAutomation() const {
  if (MasterVolumeAutomation.HasPoints()) return true;
  const size_t blocks =
      std::min(ChannelAutomations.size(), static_cast<size_t>(std::max(Channels, 0)));
  for (size_t c = 0; c < blocks; ++c)
    if (ChannelAutomations[c].HasPoints()) return true;
  return false;
}

bool TEnginePattern::IsEmpty() const {
  if (Cells) {
    for (int64_t i = 0; i < CellCount; ++i)
      if (!Cells[static_cast<size_t>(i)].IsEmpty()) return false;
  }
  return !HasAutomation();
}
