// The info page: its layout in config.ini, the frame that stacks the windows, and the
// keys and mouse that change the windows, the highlighted channel, the mutes and the
// playing position.
#include "pages/info/PageInfo.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "foundation/CPAL.h"
#include "pages/info/InfoWindows.h"
#include "playback/EngineChannel.h"
#include "playback/EngineTrackMixer.h"
#include "playback/EngineTrackMixerSnapshot.h"
#include "shell/Globals.h"
#include "shell/controls/KeyRows.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/SettingsTable.h"
#include "shell/core/SongEdit.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenState.h"
#include "shell/screen/StatusLine.h"
#include "song/EngineTrack.h"

namespace PageInfo {

InfoLayout::TInfoLayout Layout = InfoLayout::TInfoLayout::Default();
int32_t HighlightedChannel = 0;
bool ShowInstrumentNames = false;
bool VelocityMode = false;

namespace {

using InfoLayout::TInfoWindow;

constexpr int32_t FirstRow = 12; // the windows start below the header
constexpr int32_t MessageTime = 1000;

// --- config.ini.

std::string SlotSection(size_t Slot) { return "pageinfopage" + std::to_string(Slot); }

// The layout's keys as settings rows, with the default layout's values and the ranges
// the page can draw: a damaged or hand-edited file must not make it draw outside the
// screen, and what is written back is what the page uses. A window type without a view
// draws nothing and is kept.
std::span<const SettingsTable::TSetting> LayoutSettings() {
  static const std::vector<SettingsTable::TSetting> Rows = [] {
    const InfoLayout::TInfoLayout Default = InfoLayout::TInfoLayout::Default();
    std::vector<SettingsTable::TSetting> Table = {
        {.Section = "pageinfo", .Key = "pages", .Variable = &Layout.WindowCount, .Default = Default.WindowCount,
         .Least = 1, .Most = InfoLayout::MaxWindows},
        {.Section = "pageinfo", .Key = "showinstrumentname", .Variable = &ShowInstrumentNames, .Default = false},
        {.Section = "pageinfo", .Key = "velocitymode", .Variable = &VelocityMode, .Default = false},
    };
    for (size_t Slot = 0; Slot < Layout.Windows.size(); ++Slot) {
      TInfoWindow& Window = Layout.Windows[Slot];
      const TInfoWindow& Start = Default.Windows[Slot];
      Table.push_back({.Section = SlotSection(Slot), .Key = "mode", .Variable = &Window.Type, .Default = Start.Type});
      Table.push_back({.Section = SlotSection(Slot), .Key = "height", .Variable = &Window.Height,
                       .Default = Start.Height, .Least = InfoLayout::MinHeight, .Most = InfoLayout::MaxHeight});
      Table.push_back({.Section = SlotSection(Slot), .Key = "firstchannel", .Variable = &Window.FirstChannel,
                       .Default = Start.FirstChannel, .Least = 0, .Most = InfoLayout::LastChannel});
    }
    return Table;
  }();
  return Rows;
}

// --- The song's channels.

int32_t ChannelCount() {
  const TEngineTrack* Track = Globals::Track;
  return Track != nullptr ? std::clamp(Track->ChannelCount, 0, TEngineTrack::MaxChannels) : 0;
}

// A pattern channel with its channel object and settings.
bool IsPatternChannel(const TEngineTrack& Track, int32_t Channel) {
  return Channel >= 0 && Channel < Track.ChannelCount && size_t(Channel) < Track.PatternChannels.size() &&
         size_t(Channel) < Track.ChannelSettings.size() && Track.PatternChannels[size_t(Channel)] != nullptr;
}

// The channel's voice and its setting muted alike; the caller holds the engine lock.
void SetMuted(TEngineTrack& Track, int32_t Channel, bool Muted) {
  Track.PatternChannels[size_t(Channel)]->Muted = Muted;
  Track.ChannelSettings[size_t(Channel)].Mute = Muted;
}

void HighlightChannel(int32_t Channel) { HighlightedChannel = std::max(std::min(Channel, ChannelCount() - 1), 0); }

// --- The keys' actions.

void StepHighlight(int32_t Step) {
  if (Step < 0)
    HighlightedChannel = std::max(HighlightedChannel - 1, 0);
  else
    HighlightChannel(HighlightedChannel + 1);
}

// Space and Q: the highlighted channel muted or heard again; the highlight moves on
// (and stays on the last channel).
void ToggleMute() {
  TEngineTrack& Track = *Globals::Track;
  if (IsPatternChannel(Track, HighlightedChannel)) {
    SongEdit::EditSong([&] {
      SetMuted(Track, HighlightedChannel, !Track.PatternChannels[size_t(HighlightedChannel)]->Muted);
      return true;
    });
  }
  StepHighlight(1);
}

// S: every channel heard when the highlighted one is muted, else the highlighted
// channel alone.
void Solo() {
  TEngineTrack& Track = *Globals::Track;
  if (!IsPatternChannel(Track, HighlightedChannel)) return;
  SongEdit::EditSong([&] {
    const bool Unmute = Track.PatternChannels[size_t(HighlightedChannel)]->Muted;
    for (int32_t Channel = 0; Channel < Track.ChannelCount; ++Channel)
      if (IsPatternChannel(Track, Channel)) SetMuted(Track, Channel, !Unmute && Channel != HighlightedChannel);
    return true;
  });
}

void ToggleStereo() {
  SongEdit::EditSong([] {
    Globals::Track->Stereo = !Globals::Track->Stereo;
    return true;
  });
  Pages::Refresh(Pages::pgVariables);
}

void ReverseOutputs() {
  SongEdit::UnderEngineLock([] {
    Globals::FlipStereo = !Globals::FlipStereo;
    if (Globals::TrackMixer != nullptr) Globals::TrackMixer->FlipStereo = Globals::FlipStereo;
  });
  Globals::ShowStatusMessage("Left/right outputs reversed", MessageTime);
}

void ToggleInstrumentNames() {
  ShowInstrumentNames = !ShowInstrumentNames;
  Globals::ShowStatusMessage(ShowInstrumentNames ? "Using instrument names" : "Using sample names", MessageTime);
}

void ToggleVelocityMode() {
  VelocityMode = !VelocityMode;
  Globals::ShowStatusMessage(VelocityMode ? "Using velocity bars" : "Using volume bars", MessageTime);
}

// G: the pattern editor at the heard order and row, the order list's cursor on that order.
void GoToPlayingPattern() {
  const TEngineTrackMixerSnapshot& Snapshot = Globals::MixerSnapshot;
  Pages::ShowPosition(Snapshot.Order, Snapshot.Row);
  Globals::CurrentPattern = Snapshot.Pattern;
  Globals::CurrentRow = Snapshot.Row;
  Globals::CurrentOrder = Snapshot.Order;
  Pages::Show(Pages::pgPatternEditor);
}

// Keypad - and +: the playing song goes on at row 0 of the order before or after the
// current one (keypad + past the last order ends the song).
void SkipOrder(int32_t Step) {
  TEngineTrack& Track = *Globals::Track;
  SongEdit::UnderEngineLock([&] {
    if (!Track.Playing || Track.PatternMode) return;
    Track.ReleaseAllNotes();
    if (Step < 0)
      Track.NextOrder = Track.CurrentOrder == 0 ? Track.OrderCount - 1 : Track.CurrentOrder - 1;
    else
      Track.NextOrder = Track.CurrentOrder + 1 > Track.OrderCount ? 0 : Track.CurrentOrder + 1;
    Track.NextRow = 0;
  });
}

// The page's keys, one row each; every row's key is used even where its action
// changes nothing.
using KeyRows::AltOnly, KeyRows::Plain, KeyRows::ShiftOnly;

const KeyRows::TKeyRow<void()> KeyTable[] = {
    {Keys::KeyTab, Plain, nullptr, [] { Layout.SelectNext(); }},
    {Keys::KeyTab, ShiftOnly, nullptr, [] { Layout.SelectPrevious(); }},
    {Keys::KeyInsert, Plain, nullptr, [] { Layout.Split(); }},
    {Keys::KeyDelete, Plain, nullptr, [] { Layout.Merge(); }},
    {Keys::KeyUp, Plain, nullptr, [] { StepHighlight(-1); }},
    {Keys::KeyDown, Plain, nullptr, [] { StepHighlight(1); }},
    {Keys::KeyLeft, Plain, nullptr, [] { StepHighlight(-1); }},
    {Keys::KeyRight, Plain, nullptr, [] { StepHighlight(1); }},
    {Keys::KeyHome, Plain, nullptr, [] { HighlightedChannel = 0; }},
    {Keys::KeyEnd, Plain, nullptr, [] { HighlightChannel(ChannelCount() - 1); }},
    {Keys::KeyPageUp, Plain, nullptr, [] { Layout.ChangeType(-1); }},
    {Keys::KeyPageDown, Plain, nullptr, [] { Layout.ChangeType(1); }},
    {Keys::KeyUp, ShiftOnly, nullptr, [] { Layout.ChangeType(-1); }},
    {Keys::KeyDown, ShiftOnly, nullptr, [] { Layout.ChangeType(1); }},
    {Keys::KeyUp, AltOnly, nullptr, [] { Layout.MoveLowerEdge(-1); }},
    {Keys::KeyDown, AltOnly, nullptr, [] { Layout.MoveLowerEdge(1); }},
    {Keys::KeySpace, Plain, nullptr, ToggleMute},
    {'q', Plain, nullptr, ToggleMute},
    {'s', Plain, nullptr, Solo},
    {'s', AltOnly, nullptr, ToggleStereo},
    {'g', Plain, nullptr, GoToPlayingPattern},
    {'i', Plain, nullptr, ToggleInstrumentNames},
    {'v', Plain, nullptr, ToggleVelocityMode},
    {'r', AltOnly, nullptr, ReverseOutputs},
    {Keys::KeyKeypadMinus, Plain, nullptr, [] { SkipOrder(-1); }},
    {Keys::KeyKeypadPlus, Plain, nullptr, [] { SkipOrder(1); }},
};

// --- Drawing.

// Channel peaks are measured while the page shows them; velocity mode does without.
void SetPeakMeasuring() {
  TEngineTrackMixer* Mixer = Globals::TrackMixer;
  const int32_t Wanted = VelocityMode ? 0 : -1;
  if (Mixer == nullptr || Mixer->ChannelMetersEnabled == Wanted) return;
  SongEdit::UnderEngineLock([&] { Mixer->ChannelMetersEnabled = Wanted; });
}

InfoWindows::TInfoView MakeView(const TEngineTrack& Track) {
  InfoWindows::TInfoView View;
  View.Track = &Track;
  View.Snapshot = &Globals::MixerSnapshot;
  View.ChannelCount = ChannelCount();
  View.Highlighted = HighlightedChannel;
  View.UseVelocity = VelocityMode || Globals::MixerSnapshot.ChannelMeters == 0;
  View.InstrumentNames = ShowInstrumentNames;
  View.ReversedOutputs = Globals::TrackMixer != nullptr && Globals::TrackMixer->FlipStereo;
  // The audio thread's player sets the channels' flags when it starts and stops.
  SongEdit::UnderEngineLock([&] {
    for (int32_t Channel = 0; Channel < View.ChannelCount; ++Channel)
      if (IsPatternChannel(Track, Channel)) {
        const TEngineChannel& Voice = *Track.PatternChannels[size_t(Channel)];
        View.Silenced[size_t(Channel)] = Voice.Muted || Voice.Disabled;
      }
  });
  return View;
}

// The stored layout was read with the settings; the selection and the highlight start
// on the first window and channel.
void CreateControls() {
  Layout.SelectedWindow = 0;
  HighlightedChannel = 0;
}

bool Draw() {
  SetPeakMeasuring();
  if (Globals::Track == nullptr || FontMetrics::CharHeight <= 0) return true;
  const InfoWindows::TInfoView View = MakeView(*Globals::Track);
  const int32_t ScreenRows = Globals::ScreenHeight / FontMetrics::CharHeight;
  int32_t Row = FirstRow;
  for (int32_t Slot = 0; Slot < Layout.WindowCount; ++Slot) {
    TInfoWindow& Window = Layout.Windows[size_t(Slot)];
    Window.Top = Row * FontMetrics::CharHeight;
    Window.Bottom = (Row + Window.Height) * FontMetrics::CharHeight;
    // A window reaching below the screen (a small screen, a tall layout) is drawn in the
    // rows left, and not at all when fewer than a framed row are left.
    const int32_t Height = std::min(Window.Height, ScreenRows - Row);
    Window.FirstChannel = InfoLayout::FollowChannel(Window.FirstChannel, HighlightedChannel,
                                                    InfoWindows::VisibleChannels(Window.Type, Height));
    if (Height >= InfoLayout::MinHeight)
      InfoWindows::DrawWindow(Window.Type, {Row, Height, Window.FirstChannel, Slot == Layout.SelectedWindow}, View);
    Row += Window.Height;
  }
  return true;
}

// Keys from MIDI input are never the page's.
Pages::TKeyAnswer HandleKey(const Keys::TKeyEvent& Event) {
  if (Event.FromMIDI || Globals::Track == nullptr) return Pages::TKeyAnswer::PassOn;
  if (!KeyRows::Run(KeyTable, Event)) return Pages::TKeyAnswer::PassOn;
  Globals::Redraw = true;
  return Pages::TKeyAnswer::Used;
}

// A left click selects the window under it; the wheel moves the highlighted channel as
// Down and Up do, with the modifier keys held at that moment.
bool HandleMouse(int32_t X, int32_t Y, int32_t Code) {
  (void)X;
  if (Code == Keys::MouseLeft) {
    for (int32_t Slot = 0; Slot < Layout.WindowCount; ++Slot)
      if (Layout.Windows[size_t(Slot)].Top <= Y && Y <= Layout.Windows[size_t(Slot)].Bottom) {
        Layout.SelectedWindow = Slot;
        Globals::Redraw = true;
        return true;
      }
    return false;
  }
  if (!Keys::IsMouseWheel(Code)) return false;
  Keys::TKeyEvent Event;
  Event.Pressed = true;
  Event.Modifiers = CPAL::GetModifierState();
  Event.KeyCode = Code == Keys::MouseWheelDown ? Keys::KeyDown : Keys::KeyUp;
  HandleKey(Event);
  Event.Pressed = false;
  Event.KeyCode |= Keys::KeyReleased;
  HandleKey(Event);
  return true;
}

} // namespace

const Pages::TPageRecord Record = {.Number = Pages::pgInfo,
                                   .Title = "Info Page (F5)",
                                   .CreateControls = CreateControls,
                                   .Settings = LayoutSettings,
                                   .Draw = Draw,
                                   .HandleKey = HandleKey,
                                   .HandleMouse = HandleMouse,
                                   // Another song starts from its first channel: a
                                   // highlight beyond its channels would show nothing.
                                   .SongChanged = [] { HighlightedChannel = 0; },
                                   .AlwaysRedraw = true};

} // namespace PageInfo
