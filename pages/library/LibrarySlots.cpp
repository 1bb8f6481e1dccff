// The libraries' target slots and their preparation.
#include "pages/library/LibrarySlots.h"

#include <memory>

#include "pages/instrumentlist/PageInstrumentList.h"
#include "pages/samplelist/PageSampleList.h"
#include "pages/samplelist/SampleSelection.h"
#include "shell/Globals.h"
#include "shell/pages/Pages.h"
#include "song/EngineTrack.h"

namespace LibrarySlots {

// Each list first takes up the current instrument, as it does before it is drawn, so
// that the slot loaded into is the one the list shows after the switch. These ask the
// lists for their selection; what the libraries tell them goes through the page table.
int32_t SampleTarget() {
  PageSampleList::Selection::FollowCurrentInstrument();
  return PageSampleList::SelectedSlot();
}

int32_t InstrumentTarget() {
  PageInstrumentList::FollowCurrentInstrument();
  return PageInstrumentList::SelectedSlot();
}

void ShowSampleList() {
  Pages::Show(Pages::pgSampleList);
  Pages::Refresh(Pages::pgSampleList);
  Globals::Redraw = true;
}

void ShowInstrumentList() {
  Pages::Show(Pages::pgInstrumentList);
  Pages::Refresh(Pages::pgInstrumentList);
  Pages::Refresh(Pages::pgSampleList);
  Globals::Redraw = true;
}

TEngineSample& PreviewSample(TEngineTrack& Song, int32_t Slot) {
  std::unique_ptr<TEngineSample>& Sample = Song.Samples[size_t(Slot)];
  if (!Sample) Sample = std::make_unique<TEngineSample>(uint32_t(Slot));
  return *Sample;
}

void ReplaceSample(TEngineTrack& Song, int32_t Slot, TEngineSample& Loaded) {
  TEngineSample& Sample = PreviewSample(Song, Slot);
  Song.StopSampleVoices(&Sample);
  Sample.SwapContent(Loaded);
}

} // namespace LibrarySlots
