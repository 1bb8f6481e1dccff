// The catalogue of sound output modes and MIDI inputs.
#include "playback/output/EngineSoundCatalogue.h"


#include "foundation/QuvaUtils.h"
#include "playback/output/OutputModes.h"
#include "platform/DirectSoundDevice.h"
#include "platform/MIDIInputPorts.h"
#include "platform/SDLAudio.h"
#include "platform/WaveOutDevice.h"

namespace SystemInfo {

namespace {

// Fills the shared lists SoundModes, MIDIDevices and AsioDrivers from the callbacks in a
// TSoundCatalogueSources. BuildSoundModes empties the mode and MIDI lists, puts the silent mode
// first and then runs one step per part of the machine, each behind its own exception guard. An
// output step pushes its mode first and then appends devices to SoundModes.back(), so the steps
// must run one after another and a mode must stay last while it is being filled. MachineSources
// supplies the callbacks that lead to the platform layers. Nothing here locks the lists.
const TSoundChannel Mono{1, "Mono"};
const TSoundChannel Stereo{2, "Stereo"};

// Mono comes before stereo. With neither selected the depth is still returned, with an empty list
// of channel modes.
TSoundBit Depth(int32_t Bits, bool WithMono, bool WithStereo) {
  TSoundBit Bit;
  Bit.Bits = Bits;
  if (WithMono) Bit.ChannelModes.push_back(Mono);
  if (WithStereo) Bit.ChannelModes.push_back(Stereo);
  return Bit;
}

// The wide depths follow the 16-bit entry last added to Entry, with its channel modes;
// a float depth brings every float depth, each listed once.
void AddWideDepths(TSoundSampleRate& Entry, const std::vector<int32_t>& WideDepths) {
  // Only the last entry is looked at, so callers must add 16 bits after 8 bits. A rate that offers
  // 8 bits alone gets no wide depths.
  if (Entry.BitDepths.empty() || Entry.BitDepths.back().Bits != 16) return;
  // This has to be a copy: the push_back below may move the vector's elements, and a reference
  // into its last entry would then dangle.
  const std::vector<TSoundChannel> Modes = Entry.BitDepths.back().ChannelModes;
  const auto Add = [&](int32_t Bits) {
    for (const TSoundBit& Listed : Entry.BitDepths)
      if (Listed.Bits == Bits) return;
    Entry.BitDepths.push_back({Bits, Modes});
  };
  // With WideDepths {24, 32, 33} after an 8 and 16-bit pair, 24 and 32 are added singly and 33
  // brings 33, 65 and 81, which gives 8, 16, 24, 32, 33, 65, 81. A further 65 in the list would
  // add nothing.
  for (int32_t Bits : WideDepths) {
    if (!IsFloatDepth(Bits)) Add(Bits);
    else
      for (int32_t Float : FloatDepths) Add(Float);
  }
}

// A rate with depths 8 and 16 (as selected) and, with 16, the wide depths, each with
// the channel modes selected.
TSoundSampleRate Rate(int32_t R, bool With8, bool With16, bool WithMono, bool WithStereo,
                      const std::vector<int32_t>& WideDepths) {
  TSoundSampleRate Entry;
  Entry.Rate = R;
  if (With8) Entry.BitDepths.push_back(Depth(8, WithMono, WithStereo));
  if (With16) Entry.BitDepths.push_back(Depth(16, WithMono, WithStereo));
  AddWideDepths(Entry, WideDepths);
  return Entry;
}

// A rate of an output that takes every depth the program writes, mono and stereo.
TSoundSampleRate RateWithEveryDepth(int32_t R) {
  TSoundSampleRate Entry;
  Entry.Rate = R;
  for (int32_t Bits : OutputDepths) Entry.BitDepths.push_back(Depth(Bits, true, true));
  return Entry;
}

// A part of the machine that throws offers what it listed so far.
template <class TStep>
void Guarded(TStep Step) {
  // There is no rollback: whatever the step wrote into the shared lists or captured objects before
  // the throw stays there, while a device still held in a local variable is lost.
  try {
    Step();
  } catch (...) {
  }
}

void AddWaveOut(const TSoundCatalogueSources& Sources) {
  if (!Sources.WaveOutCount || !Sources.WaveOutCaps) return;
  const int32_t Count = Sources.WaveOutCount();
  // The mode is listed as soon as one device is counted, even if the caps of every device then
  // turn out to be unreadable.
  if (Count < 1) return;
  SoundModes.push_back({OutputModes::omWaveOut, OutputModes::NameOf(OutputModes::omWaveOut), {}});
  for (int32_t D = 0; D < Count; ++D) {
    std::string Name;
    uint32_t Formats = 0;
    // A skipped device leaves a gap in the numbers: if device 1 of 3 fails, the list holds the
    // Index values 0 and 2. Index is therefore the system's device number and not the position in
    // Devices.
    if (!Sources.WaveOutCaps(D, Name, Formats)) continue;
    TSoundDevice Device;
    Device.Index = D;
    Device.Name = QuvaUtils::Trim(Name.substr(0, 32));
    // Four bits a rate: mono 8-bit, stereo 8-bit, mono 16-bit, stereo 16-bit.
    const int32_t Rates[4] = {11025, 22050, 44100, 48000};
    for (int32_t G = 0; G < 4; ++G) {
      // Each rate's group is shifted down to the lowest four bits. Formats 0xC00 gives 0 for the
      // first two rates and 0xC for G = 2, so the device gets 44100 Hz with 16 bits in mono and
      // stereo, and no 8-bit entry.
      const uint32_t Bits = (Formats >> (4 * G)) & 0xFu;
      if (Bits == 0) continue;
      TSoundSampleRate Entry;
      Entry.Rate = Rates[G];
      if ((Bits & 0x3u) != 0) Entry.BitDepths.push_back(Depth(8, (Bits & 0x1u) != 0, (Bits & 0x2u) != 0));
      if ((Bits & 0xCu) != 0) Entry.BitDepths.push_back(Depth(16, (Bits & 0x4u) != 0, (Bits & 0x8u) != 0));
      AddWideDepths(Entry, Sources.WideDepths);
      Device.SampleRates.push_back(std::move(Entry));
    }
    SoundModes.back().Devices.push_back(std::move(Device));
  }
}

void AddDirectSound(const TSoundCatalogueSources& Sources) {
  if (!Sources.DirectSoundEnumerate) return;
  // The mode must exist before the enumeration starts, because DirectSoundEnumCallback appends to
  // the last mode. It stays listed when no device is found.
  SoundModes.push_back({OutputModes::omDirectSound, OutputModes::NameOf(OutputModes::omDirectSound), {}});
  const TSoundCatalogueSources* Context = &Sources;
  Sources.DirectSoundEnumerate([Context](const TGUID* Guid, const std::string& Description) {
    // The const_cast only serves the void pointer parameter; the callback turns the context back
    // into a pointer to const and does not write through it.
    return DirectSoundEnumCallback(Guid, Description, std::string(), const_cast<TSoundCatalogueSources*>(Context));
  });
}

void AddAsio(const TSoundCatalogueSources& Sources, void* WindowHandle) {
  if (!Sources.AsioDrivers) return;
  AsioDrivers = Sources.AsioDrivers();
  for (TAsioDriverInfo& Driver : AsioDrivers) {
    Driver.Name = Driver.Name.substr(0, 512);
    Driver.Path = Driver.Path.substr(0, 512);
  }
  if (AsioDrivers.empty()) return;
  SoundModes.push_back({OutputModes::omASIO, OutputModes::NameOf(OutputModes::omASIO), {}});
  for (size_t I = 0; I < AsioDrivers.size(); ++I) {
    TSoundDevice Device;
    // Index is the position in AsioDrivers, so it stays valid only as long as that list is neither
    // reordered nor replaced.
    Device.Index = static_cast<int32_t>(I);
    Device.Name = QuvaUtils::Trim(AsioDrivers[I].Name);
    Device.GUID = AsioDrivers[I].Class;
    // A driver that cannot be created or started stays listed without rates.
    Guarded([&] {
      // The driver belongs to this step alone and is released when the step ends, before the next
      // driver is opened.
      std::unique_ptr<Platform::TAudioDriver> Driver =
          Sources.AsioOpen ? Sources.AsioOpen(AsioDrivers[I].Class) : nullptr;
      if (!Driver || Driver->Init(WindowHandle) != 1) return;
      // The walk visits 8000, 11025, 22050, 44100, 48000, 88200 and 96000; the next value, 192000,
      // ends it. Rates accepted before a throw are kept.
      for (uint32_t R = 8000; R <= 96000; R = NextRate(R))
        if (Driver->CanSampleRate(R) == Platform::AudioOK)
          Device.SampleRates.push_back(RateWithEveryDepth(static_cast<int32_t>(R)));
    });
    SoundModes.back().Devices.push_back(std::move(Device));
  }
}

void AddMIDIInputs(const TSoundCatalogueSources& Sources) {
  if (!Sources.MIDIInputCount) return;
  const int32_t Count = Sources.MIDIInputCount();
  if (Count < 1) return;
  // The list gets its full size first, so that position D belongs to port D even when the name of
  // another port cannot be read. Such a port keeps its default entry with an empty name.
  MIDIDevices.assign(static_cast<size_t>(Count), TMIDIDevice{});
  for (int32_t D = 0; D < Count; ++D) {
    std::string Name;
    if (Sources.MIDIInputName && Sources.MIDIInputName(D, Name))
      MIDIDevices[static_cast<size_t>(D)] = {D, QuvaUtils::Trim(Name)};
  }
}

} // namespace

// The table is in ascending order, so the first entry above R decides. From 8000 the answer is
// 11025, since that is below 16000; from 3000 it is 6000, since 8000 is not below 6000. Above the
// table R is doubled, and 0 gives 0, which a caller that loops has to catch.
uint32_t NextRate(uint32_t R) {
  for (int32_t Standard : StandardRates) {
    const uint32_t S = static_cast<uint32_t>(Standard);
    if (S > R) return S < 2u * R ? S : 2u * R;
  }
  return 2u * R;
}

void AddDefaultDevice(int32_t ModeIndex) {
  if (ModeIndex < 0 || static_cast<size_t>(ModeIndex) >= SoundModes.size()) return;
  TSoundDevice Device;
  Device.Index = 0;
  Device.Name = "Primary";
  for (int32_t R : {8000, 11025, 22050, 44100, 48000, 96000}) Device.SampleRates.push_back(RateWithEveryDepth(R));
  // The assignment replaces all devices the mode had before.
  SoundModes[static_cast<size_t>(ModeIndex)].Devices = {std::move(Device)};
}

// Turns the caps of one device into a list of rates. It answers true for skipped devices too, so
// that the enumeration goes on to the next one.
bool DirectSoundEnumCallback(const TGUID* Guid, const std::string& Description, const std::string&,
                             void* Context) {
  // The entry without a GUID is the primary sound driver.
  if (Guid == nullptr || Context == nullptr || SoundModes.empty()) return true;
  const auto& Sources = *static_cast<const TSoundCatalogueSources*>(Context);
  uint32_t MinRate = 0, MaxRate = 0, Flags = 0;
  if (!Sources.DirectSoundCaps || !Sources.DirectSoundCaps(*Guid, MinRate, MaxRate, Flags)) return true;
  TSoundMode& Mode = SoundModes.back();
  TSoundDevice Device;
  // Skipped devices are not counted, so here Index equals the position in the mode's Devices.
  Device.Index = static_cast<int32_t>(Mode.Devices.size());
  Device.Name = QuvaUtils::Trim(Description);
  Device.GUID = *Guid;
  // With a range of 100 to 200000 Hz the walk starts at 8000. With 5000 to 7000 Hz no standard
  // rate fits, so R stays at 5000 and this becomes the only rate listed.
  uint32_t R = MinRate;
  // The first standard rate above the minimum, when the device reaches it.
  for (int32_t Standard : StandardRates) {
    if (static_cast<uint32_t>(Standard) > R) {
      if (static_cast<uint32_t>(Standard) <= MaxRate) R = static_cast<uint32_t>(Standard);
      break;
    }
  }
  // A device whose minimum lies above its maximum or above 96000 Hz gets no rates but is still
  // listed. The upper bound also keeps the doubling in NextRate from overflowing.
  while (R <= MaxRate && R <= 96000u) {
    Device.SampleRates.push_back(Rate(static_cast<int32_t>(R), (Flags & dscPrimary8Bit) != 0,
                                      (Flags & dscPrimary16Bit) != 0, (Flags & dscPrimaryMono) != 0,
                                      (Flags & dscPrimaryStereo) != 0, Sources.WideDepths));
    const uint32_t Next = NextRate(R);
    if (Next <= R) break; // a minimum of 0 Hz would never move on
    R = Next;
  }
  Mode.Devices.push_back(std::move(Device));
  return true;
}

void BuildDeviceLists(const TSoundCatalogueSources& Sources, void* WindowHandle) {
  // Each step has a guard of its own, so a failing one does not keep the later ones from running.
  // The lists are not emptied here: a second call without BuildSoundModes would list the output
  // modes twice.
  Guarded([&] { AddWaveOut(Sources); });
  Guarded([&] { AddDirectSound(Sources); });
  Guarded([&] { AddAsio(Sources, WindowHandle); });
  Guarded([&] { AddMIDIInputs(Sources); });
}

void BuildSoundModes(const TSoundCatalogueSources& Sources, void* WindowHandle) {
  SoundModes.clear();
  MIDIDevices.clear();
  SoundModes.push_back({OutputModes::omNone, OutputModes::NameOf(OutputModes::omNone), {}});
  // Index 0 is the mode pushed just above, which holds because the list was emptied first.
  AddDefaultDevice(0);
  BuildDeviceLists(Sources, WindowHandle);
}

void Clear() {
  SoundModes.clear();
  MIDIDevices.clear();
  AsioDrivers.clear();
}

// The wide depths are tested right here, while the devices, drivers and ports are asked for only
// when the callbacks run.
TSoundCatalogueSources MachineSources() {
  TSoundCatalogueSources Sources;
  Sources.AsioDrivers = [] {
    std::vector<TAsioDriverInfo> List;
    for (const Platform::TAudioDriverEntry& Entry : Platform::ListAudioDrivers()) {
      TAsioDriverInfo Info;
      QuvaGUIDTools::StringToGUID(Entry.ClassID, Info.Class);
      Info.Name = Entry.Name;
      Info.Path = Entry.Path;
      List.push_back(std::move(Info));
    }
    return List;
  };
  Sources.AsioOpen = [](const TGUID& Class) {
    return Platform::CreateAudioDriver(QuvaGUIDTools::GUIDToString(Class));
  };
  // The ports are read once, when the catalogue asks for their number.
  auto Ports = std::make_shared<std::vector<Platform::TMIDIInputPort>>();
  // Both MIDI callbacks share the list through the shared pointer, which keeps it alive for as
  // long as either exists. The number must be asked for first: until then the list is empty and
  // every name is refused.
  Sources.MIDIInputCount = [Ports] {
    *Ports = Platform::ListMIDIInputPorts();
    return static_cast<int32_t>(Ports->size());
  };
  Sources.MIDIInputName = [Ports](int32_t Device, std::string& Name) {
    if (Device < 0 || static_cast<size_t>(Device) >= Ports->size()) return false;
    Name = (*Ports)[static_cast<size_t>(Device)].Name;
    return true;
  };
  // The waveOut-like and DirectSound-like devices of the SDL2 layers, and the depths
  // above 16 bits that the layers play (the mixer writes 33, float, as 32-bit floats).
  for (int32_t Bits : {24, 32, 33}) {
    // Each depth is tested as a stereo format at 44100 Hz. For 24 bits a frame takes 2 * 24 / 8 =
    // 6 bytes; for 33 the sample has 32 bits and the frame 8 bytes.
    Platform::TWaveFormat Format;
    Format.FormatTag = Bits == 33 ? Platform::wfFloat : Platform::wfPCM;
    Format.Channels = 2;
    Format.BitsPerSample = static_cast<uint16_t>(Bits == 33 ? 32 : Bits);
    Format.BlockAlign = static_cast<uint16_t>(Format.Channels * Format.BitsPerSample / 8);
    Format.SamplesPerSec = 44100;
    uint16_t SDLFormat = 0;
    bool Widen = false;
    if (Platform::SDLAudio::SampleFormatFor(Format, SDLFormat, Widen)) Sources.WideDepths.push_back(Bits);
  }
  Sources.WaveOutCount = [] { return static_cast<int32_t>(Platform::DefaultWaveOutSystem().GetDeviceCount()); };
  Sources.WaveOutCaps = [](int32_t Device, std::string& Name, uint32_t& Formats) {
    Platform::TWaveOutCaps Caps;
    if (Platform::DefaultWaveOutSystem().GetDeviceCaps(Device, Caps) != Platform::woOK) return false;
    Name = Caps.ProductName;
    Formats = Caps.Formats;
    return true;
  };
  Sources.DirectSoundEnumerate = [](const std::function<bool(const TGUID*, const std::string&)>& Visit) {
    // Enumerate takes a callback with a context pointer, so the address of Visit travels as the
    // context and is cast back here. It points to the caller's object and must not be kept after
    // the enumeration.
    auto Callback = [](const TGUID* Guid, const std::string& Description, const std::string&, void* Context) {
      return (*static_cast<const std::function<bool(const TGUID*, const std::string&)>*>(Context))(Guid,
                                                                                                  Description);
    };
    Platform::DefaultDirectSoundSystem().Enumerate(Callback, const_cast<void*>(static_cast<const void*>(&Visit)));
  };
  Sources.DirectSoundCaps = [](const TGUID& Guid, uint32_t& MinRate, uint32_t& MaxRate, uint32_t& Flags) {
    std::unique_ptr<Platform::TDirectSoundDevice> Device;
    // The device is created only to read its caps and is released on return.
    if (Platform::DefaultDirectSoundSystem().Create(&Guid, Device) != Platform::dsOK || !Device) return false;
    Platform::TDirectSoundCaps Caps;
    if (Device->GetCaps(Caps) != Platform::dsOK) return false;
    MinRate = Caps.MinSampleRate;
    MaxRate = Caps.MaxSampleRate;
    Flags = Caps.Flags;
    return true;
  };
  return Sources;
}

} // namespace SystemInfo
