// The info page on the shell's engine and the recorder: a new IT song of a few
// channels, stopped, with an empty snapshot; keys and frames of the page.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "pages/info/PageInfo.h"
#include "playback/EngineChannel.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/PageTestSupport.h"
#include "shell/KeyEvents.h"
#include "shell/core/MainCoreSteps.h"
#include "shell/screen/ScreenRecorder.h"

namespace InfoPageFixture {

class TInfoPageFixture : public PageTestSupport::TPageFixture {
protected:
  void SetUp() override {
    TPageFixture::SetUp();
    CreatePagesOnTheBaseScreen();
    Globals::Page = Pages::pgInfo;
    Globals::MixerSnapshot = Globals::EmptyMixerSnapshot;
    UseChannels(6);
  }
  void TearDown() override {
    Globals::MixerSnapshot = Globals::EmptyMixerSnapshot;
    MainCore::Steps::DestroyPages();
    TPageFixture::TearDown();
  }

  // A new stopped IT song of Count channels, unmodified.
  void UseChannels(int32_t Count) {
    Track().NewSong(ettIT);
    Track().ChangeChannelCount(Count);
    Track().Playing = false;
    Track().PatternMode = false;
    MainCore::Steps::SongChanged();
    Track().Modified = false;
  }
  bool Muted(int32_t Channel) { return Track().PatternChannels[size_t(Channel)]->Muted; }
  bool SettingMuted(int32_t Channel) { return Track().ChannelSettings[size_t(Channel)].Mute; }
};

} // namespace InfoPageFixture
