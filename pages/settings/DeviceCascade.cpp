// The settings page's linked output lists over the catalogue, and the resampling list's
// mapping to the resampler settings.
#include "pages/settings/DeviceCascade.h"

#include "playback/output/OutputModes.h"

namespace DeviceCascade {

namespace {

// An index of a list of Count entries.
bool InRange(int32_t Index, size_t Count) { return Index >= 0 && size_t(Index) < Count; }

} // namespace

TDeviceCascade::TDeviceCascade(const TSoundModes& Catalogue) : Modes(Catalogue) { Reset(); }

// The lists start with Selection 0 but the remembered positions with -1, so Valid fails at every
// level until a fill has run.
void TDeviceCascade::Reset() {
  for (TList& List : Lists) List = TList{};
  for (const TSoundMode& Mode : Modes) Lists[lvMode].Items.push_back(Mode.Name);
  Remembered.fill(-1);
  RememberedText.fill(std::string());
}

// Calls Valid for the levels above, which calls back here for those levels only, so the recursion
// ends at the mode list. Each index below is used only after that check; an invalid parent gives 0
// entries.
size_t TDeviceCascade::EntryCount(int32_t Level) const {
  if (Level == lvMode) return Modes.size();
  if (!Valid(Level - 1)) return 0;
  const TSoundMode& M = Modes[size_t(Remembered[lvMode])];
  if (Level == lvDevice) return M.Devices.size();
  const TSoundDevice& D = M.Devices[size_t(Remembered[lvDevice])];
  if (Level == lvSampleRate) return D.SampleRates.size();
  const TSoundSampleRate& R = D.SampleRates[size_t(Remembered[lvSampleRate])];
  if (Level == lvBits) return R.BitDepths.size();
  return R.BitDepths[size_t(Remembered[lvBits])].ChannelModes.size();
}

bool TDeviceCascade::Valid(int32_t Depth) const {
  for (int32_t Level = 0; Level <= Depth; ++Level)
    if (!InRange(Remembered[size_t(Level)], EntryCount(Level))) return false;
  return true;
}

// For lvDevice and below only: the mode's position is used as an index, and Valid(-1) would not
// have checked it. Items keep the catalogue's order, so an item's index is also its catalogue
// position.
std::vector<std::string> TDeviceCascade::ItemsOf(int32_t Level) const {
  std::vector<std::string> Items;
  if (!Valid(Level - 1)) return Items;
  const TSoundMode& M = Modes[size_t(Remembered[lvMode])];
  if (Level == lvDevice) {
    for (const TSoundDevice& D : M.Devices) Items.push_back(D.Name);
    return Items;
  }
  const TSoundDevice& D = M.Devices[size_t(Remembered[lvDevice])];
  if (Level == lvSampleRate) {
    for (const TSoundSampleRate& R : D.SampleRates) Items.push_back(std::to_string(R.Rate) + " Hz");
    return Items;
  }
  const TSoundSampleRate& R = D.SampleRates[size_t(Remembered[lvSampleRate])];
  if (Level == lvBits) {
    for (const TSoundBit& B : R.BitDepths) Items.push_back(std::to_string(B.Bits));
    return Items;
  }
  for (const TSoundChannel& C : R.BitDepths[size_t(Remembered[lvBits])].ChannelModes) Items.push_back(C.Name);
  return Items;
}

// A selection past the end moves to the last item (5 in a list of 3 becomes 2) and an empty list
// gets -1. A -1 in a filled list stays, meaning that nothing is selected.
void TDeviceCascade::ClampSelection(int32_t Level) {
  TList& List = Lists[size_t(Level)];
  const int32_t Count = int32_t(List.Items.size());
  if (Count == 0)
    List.Selection = -1;
  else if (List.Selection >= Count)
    List.Selection = Count - 1;
}

// Only positions are forgotten; the texts stay, so that a refilled list can find its earlier
// choice again.
void TDeviceCascade::Forget(int32_t From) {
  for (int32_t Level = From; Level < LevelCount; ++Level) Remembered[size_t(Level)] = -1;
}

void TDeviceCascade::RunNext(int32_t Child) {
  if (Child + 1 < LevelCount)
    FillChild(Child + 1);
  else
    StoreDeviceSelection();
}

// One link of the chain: it settles the parent's selection, remembers it, refills the child from
// the catalogue and hands on through RunNext. So a change at one level reaches every level below
// it.
void TDeviceCascade::FillChild(int32_t Child) {
  const int32_t Parent = Child - 1;
  TList& P = Lists[size_t(Parent)];
  TList& C = Lists[size_t(Child)];
  ClampSelection(Parent);
  if (P.Selection < 0) {
    // Everything below a list without a selection ends up empty.
    if (Parent != lvMode) P.Items.clear();
    Forget(Child);
    // The child's items are not cleared here: the next link finds -1 in its parent and clears
    // them, and for the channels StoreDeviceSelection does.
    C.Selection = -1;
    RunNext(Child);
    return;
  }
  // Still the text of the child's previous choice, since the child's own text is replaced only by
  // the next link.
  const std::string Aside = RememberedText[size_t(Child)];
  Forget(Child);
  C.Items.clear();
  // The parents must be remembered before Valid and ItemsOf, which read these positions and not
  // the lists' selections.
  for (int32_t Level = 0; Level <= Parent; ++Level) Remembered[size_t(Level)] = Lists[size_t(Level)].Selection;
  if (Valid(Parent)) {
    if (Parent != lvMode) RememberedText[size_t(Parent)] = P.Items[size_t(P.Selection)];
    C.Items = ItemsOf(Child);
  }
  // Also set for an empty list; the next link's clamp turns it into -1. If "48000 Hz" was chosen
  // before and the new items are "44100 Hz" and "48000 Hz", the loop selects 1; without a match 0
  // stays.
  C.Selection = 0;
  for (size_t I = 0; I < C.Items.size(); ++I)
    if (C.Items[I] == Aside) {
      C.Selection = int32_t(I);
      break;
    }
  RunNext(Child);
}

// The channels have no child whose fill would remember their selection, so the last link does it
// here.
void TDeviceCascade::StoreDeviceSelection() {
  TList& C = Lists[lvChannels];
  ClampSelection(lvChannels);
  if (C.Selection < 0) {
    C.Items.clear();
    return;
  }
  for (int32_t Level = 0; Level < LevelCount; ++Level) Remembered[size_t(Level)] = Lists[size_t(Level)].Selection;
  if (Valid(lvChannels)) RememberedText[lvChannels] = C.Items[size_t(C.Selection)];
}

// Counts the entries under the remembered parents, so the levels above must have been filled and
// remembered first. Without a match the selection is 0, even when the level has no entries.
template <class TMatch>
bool TDeviceCascade::SelectFirst(int32_t Level, TMatch Matches) {
  TList& List = Lists[size_t(Level)];
  List.Selection = 0;
  const size_t Count = EntryCount(Level);
  for (size_t I = 0; I < Count; ++I)
    if (Matches(I)) {
      List.Selection = int32_t(I);
      return true;
    }
  return false;
}

// Works from the top down: each level's selection is set, then the fill below it remembers that
// selection, and only then can the next level be compared. Every fill runs the chain to its end
// and preselects by text, which the next step here overrides with the configured value.
TLoadResult TDeviceCascade::Load(const TDeviceSettings& S) {
  TLoadResult Result;
  Result.FellBack[lvMode] = !SelectFirst(lvMode, [&](size_t I) { return Modes[I].Mode == S.Mode; });
  FillDeviceList();

  Lists[lvDevice].Selection = 0;
  // With omNone the first device is taken without a comparison, and the device level does not
  // count as fallen back.
  if (Valid(lvMode) && S.Mode != OutputModes::omNone) {
    const std::vector<TSoundDevice>& Devices = Modes[size_t(Remembered[lvMode])].Devices;
    const bool ByGUID = S.Mode == OutputModes::omDirectSound || S.Mode == OutputModes::omASIO;
    Result.FellBack[lvDevice] = !SelectFirst(lvDevice, [&](size_t I) {
      return ByGUID ? Devices[I].GUID == S.DeviceGUID : Devices[I].Index == S.Device;
    });
  }
  FillSampleRateList();

  // Each level below compares the chosen entries' values with the setting.
  auto SelectValue = [&](int32_t Level, int32_t Wanted, auto ValueAt) {
    Lists[size_t(Level)].Selection = 0;
    // A level whose parents are not valid is not compared and not reported as fallen back.
    if (Valid(Level - 1)) Result.FellBack[size_t(Level)] = !SelectFirst(Level, [&](size_t I) { return ValueAt(I) == Wanted; });
  };
  // These look up the remembered positions at each call, because the fills between the steps
  // change them. They are called only for entries that SelectFirst counted, when the levels above
  // are valid.
  const auto Device = [this] { return &Modes[size_t(Remembered[lvMode])].Devices[size_t(Remembered[lvDevice])]; };
  const auto Rate = [&] { return &Device()->SampleRates[size_t(Remembered[lvSampleRate])]; };
  SelectValue(lvSampleRate, S.SampleRate, [&](size_t I) { return Device()->SampleRates[I].Rate; });
  FillBitsList();
  SelectValue(lvBits, S.Bits, [&](size_t I) { return Rate()->BitDepths[I].Bits; });
  FillChannelList();
  SelectValue(lvChannels, S.Channels, [&](size_t I) {
    return Rate()->BitDepths[size_t(Remembered[lvBits])].ChannelModes[I].Channels;
  });
  // Remembers the channel selection just made; the fill before it had stored its own preselection.
  StoreDeviceSelection();
  return Result;
}

// Index is taken unchecked: the link that runs next clamps one past the end and treats a negative
// one as no selection.
void TDeviceCascade::Select(TLevel Level, int32_t Index) {
  Lists[size_t(Level)].Selection = Index;
  if (Level == lvChannels)
    StoreDeviceSelection();
  else
    FillChild(Level + 1);
}

// Stops at the first level that is not valid and leaves the remaining fields as the caller passed
// them. With a valid device but no valid sample rate, Mode, Device and DeviceGUID are written
// while SampleRate, Bits and Channels keep their values.
void TDeviceCascade::Apply(TDeviceSettings& S) const {
  if (!Valid(lvMode)) return;
  const TSoundMode& M = Modes[size_t(Remembered[lvMode])];
  S.Mode = M.Mode;
  if (!Valid(lvDevice)) return;
  const TSoundDevice& D = M.Devices[size_t(Remembered[lvDevice])];
  S.Device = D.Index;
  S.DeviceGUID = D.GUID;
  if (!Valid(lvSampleRate)) return;
  const TSoundSampleRate& R = D.SampleRates[size_t(Remembered[lvSampleRate])];
  S.SampleRate = R.Rate;
  if (!Valid(lvBits)) return;
  const TSoundBit& B = R.BitDepths[size_t(Remembered[lvBits])];
  S.Bits = B.Bits;
  if (!Valid(lvChannels)) return;
  S.Channels = B.ChannelModes[size_t(Remembered[lvChannels])].Channels;
}

int32_t TDeviceCascade::ChosenModeId() const { return Valid(lvMode) ? Modes[size_t(Remembered[lvMode])].Mode : -1; }

// Points into the catalogue itself, so the result is usable only as long as the catalogue is
// unchanged.
const TSoundDevice* TDeviceCascade::ChosenDevice() const {
  if (!Valid(lvDevice)) return nullptr;
  return &Modes[size_t(Remembered[lvMode])].Devices[size_t(Remembered[lvDevice])];
}

// The order is part of the mapping: the first twelve positions are the Resampling values
// themselves, so moving a name changes what it selects.
const std::array<const char*, ResamplingEntries> ResamplingNames = {
    "Nearest",     "Linear",      "CubicSpline", "PolyphaseFIR", "FastSINC8", "FastSINC16", "FastSINC32",
    "FastSINC64",  "FastSINC128", "FastSINC256", "FastSINC512",  "FastSINC1024", "SINC8",   "SINC16",
    "SINC32",      "SINC64",      "SINC128",     "SINC256",      "SINC512",   "SINC1024"};

// Entries 12 and up are the directly computed sinc with 8 << (index - 12) points.
constexpr int32_t DirectSinc = 12;

// Points is written only for entries from 12 up and otherwise keeps the caller's value. Index 15
// gives Resampling 12 with 8 << 3 = 64 points; an index outside the list, such as -1, gives 3,
// "PolyphaseFIR".
void ResamplingOfIndex(int32_t Index, int32_t& Resampling, int32_t& Points) {
  if (Index >= 0 && Index < DirectSinc) {
    Resampling = Index;
  } else if (Index >= DirectSinc && Index < ResamplingEntries) {
    Resampling = DirectSinc;
    Points = 8 << (Index - DirectSinc);
  } else {
    Resampling = 3;
  }
}

// Below 12 the points are ignored. For Resampling 12, 64 points match 8 << 3 and give entry 15,
// while 100 points match no entry and give 0.
int32_t IndexOfResampling(int32_t Resampling, int32_t Points) {
  if (Resampling >= 0 && Resampling < DirectSinc) return Resampling;
  if (Resampling != DirectSinc) return 0;
  for (int32_t Index = DirectSinc; Index < ResamplingEntries; ++Index)
    if (Points == 8 << (Index - DirectSinc)) return Index;
  return 0;
}

} // namespace DeviceCascade
