// The song the pattern editor's model and mouse tests work on: 8 channels, patterns
// 1: 32, 2: 64, 3: 16 and 4: 48 rows, and an order list whose positions 1 and 4 hold no
// pattern (254 and 250) and whose position 6 ends it (255). The tests put a model of
// their own, or the widget with its model, on it.
#pragma once
#include <cstdint>
#include <iterator>

#include "editors/pattern/CustomPatternEditor.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/CoreTestSupport.h"

namespace PatternEditorTestSupport {

constexpr uint16_t SongOrders[] = {1, 254, 2, 3, 250, 4, 255};
constexpr int32_t SongRows[] = {0, 32, 64, 16, 48};
constexpr int32_t SongChannels = 8;

class TOrderListSongFixture : public CoreTestSupport::TCoreFixture {
protected:
  void SetUp() override {
    TCoreFixture::SetUp();
    TEngineTrack& T = Track();
    T.SetChannelCount(SongChannels);
    for (int32_t P = 1; P <= 4; ++P) T.GetPattern(P)->Resize(SongRows[P], SongChannels);
    T.Order->Clear();
    for (int32_t I = 0; I < int32_t(std::size(SongOrders)); ++I) T.Order->Put(I, SongOrders[I]);
    T.Playing = false;
    Globals::MixerSnapshot.Playing = 0;
    Globals::MixerSnapshot.Order = 0;
  }
  void TearDown() override {
    Globals::MixerSnapshot.Playing = 0;
    TCoreFixture::TearDown();
  }
  // The model that Place moves.
  virtual TPatternEditorModel& PlacedModel() = 0;

  static void SetContinuous(bool On) { Globals::ContinuousPatternView = Globals::CentraliseCursor = On; }
  // The edit position: order position, its pattern, row.
  void Place(int32_t Order, int32_t Pattern, int32_t Row) {
    Globals::CurrentOrder = Order;
    PlacedModel().CursorPattern = Pattern;
    PlacedModel().CursorRow = Row;
  }
};

} // namespace PatternEditorTestSupport
