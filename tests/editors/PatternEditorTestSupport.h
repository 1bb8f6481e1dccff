// The song the pattern editor's model and mouse tests work on: 8 channels, patterns
// 1: 32, 2: 64, 3: 16 and 4: 48 rows, and an order list whose positions 1 and 4 hold no
// pattern (254 and 250) and whose position 6 ends it (255). The tests put a model of
// their own on a fake host, or the widget with its model on the shell, on it.
#pragma once
#include <cstdint>
#include <iterator>

#include "editors/pattern/CustomPatternEditor.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/CoreTestSupport.h"
#include "shell/SongLockProbe.h"

namespace PatternEditorTestSupport {

// The program around the model, as a test sets it: the view, the edit order, what is
// heard, and the lock, which watches Song. Watch starts a watch; after it the song may
// change only between a LockEngine and the UnlockEngine that ends it.
class TFakePatternEditorHost final : public TPatternEditorHost {
public:
  bool ContinuousView() const override { return Continuous; }
  int32_t EditOrder() const override { return Order; }
  void SetEditOrder(int32_t AOrder) override { Order = AOrder; }
  bool HeardPlaying() const override { return Playing; }
  int32_t HeardOrder() const override { return Heard; }
  void LockEngine() override {
    if (Depth++ == 0 && Watching && SongLockProbe::PlayerView(*Song) != Unlocked) ++WritesOutsideLock;
  }
  void UnlockEngine() override {
    if (--Depth == 0 && Watching) Unlocked = SongLockProbe::PlayerView(*Song);
  }
  void Watch() {
    Watching = true;
    Unlocked = SongLockProbe::PlayerView(*Song);
  }
  // The song writes outside the lock since Watch, counting one after the last unlock.
  int32_t Violations() const {
    return WritesOutsideLock + (Watching && SongLockProbe::PlayerView(*Song) != Unlocked ? 1 : 0);
  }

  const TEngineTrack* Song = nullptr;
  bool Continuous = false;
  int32_t Order = 0;
  bool Playing = false;
  int32_t Heard = 0;
  int32_t Depth = 0;

private:
  bool Watching = false;
  SongLockProbe::TPlayerView Unlocked{};
  int32_t WritesOutsideLock = 0;
};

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

  // The view and the edit order as the placed model's host reads them.
  virtual void SetContinuous(bool On) { Globals::ContinuousPatternView = Globals::CentraliseCursor = On; }
  virtual void SetEditOrder(int32_t Order) { Globals::CurrentOrder = Order; }
  // The edit position: order position, its pattern, row.
  void Place(int32_t Order, int32_t Pattern, int32_t Row) {
    SetEditOrder(Order);
    PlacedModel().CursorPattern = Pattern;
    PlacedModel().CursorRow = Row;
  }
};

} // namespace PatternEditorTestSupport
