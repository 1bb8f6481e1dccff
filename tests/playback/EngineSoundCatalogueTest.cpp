// The catalogue of output modes and MIDI inputs, on fake capabilities and on
// this machine.
#include <map>
#include <stdexcept>

#include "JackTestServer.h"
#include "platform/FakeAudioDriver.h"
#include "platform/MIDIInputPorts.h"
#include "playback/output/EngineSoundCatalogue.h"

namespace EngineSoundCatalogueTest {

namespace {

// A rate as "rate:depth[M][S],depth[M][S]" for compact expectations.
std::string Describe(const TSoundSampleRate& R) {
  // Letters and depths appear in list order, so a comparison also checks the order. Depth 8 with
  // mono and stereo followed by 16 with stereo only at 11025 Hz reads "11025:8MS,16S"; a rate
  // without depths ends at the colon.
  std::string Text = std::to_string(R.Rate) + ":";
  for (size_t I = 0; I < R.BitDepths.size(); ++I) {
    if (I > 0) Text += ",";
    Text += std::to_string(R.BitDepths[I].Bits);
    for (const TSoundChannel& C : R.BitDepths[I].ChannelModes) Text += C.Channels == 1 ? "M" : "S";
  }
  return Text;
}

std::vector<std::string> Describe(const TSoundDevice& D) {
  std::vector<std::string> Rates;
  for (const TSoundSampleRate& R : D.SampleRates) Rates.push_back(Describe(R));
  return Rates;
}

// The result points into SystemInfo::SoundModes, so it must be looked up again after each
// BuildSoundModes or Clear. A missing mode gives nullptr, which the checks use to prove that a
// mode is not offered.
const TSoundMode* FindMode(int32_t Mode) {
  for (const TSoundMode& M : SystemInfo::SoundModes)
    if (M.Mode == Mode) return &M;
  return nullptr;
}

TGUID MakeGUID(uint32_t D1) {
  TGUID G;
  G.D1 = D1;
  return G;
}

// The silent output and the low-latency one take every depth the program writes.
const std::string EveryDepth = "8MS,16MS,24MS,32MS,33MS,65MS,81MS";
// 88200 is not in this list, although the DirectSound walk further down does offer it.
const std::vector<std::string> DefaultRates = {"8000:" + EveryDepth,  "11025:" + EveryDepth, "22050:" + EveryDepth,
                                               "44100:" + EveryDepth, "48000:" + EveryDepth, "96000:" + EveryDepth};

} // namespace

TEST(EngineSoundCatalogue, AMachineWithoutDevicesOffersOnlyNone) {
  // Sources with nothing filled in describe a machine without devices; the one mode left comes
  // from the catalogue itself.
  SystemInfo::BuildSoundModes(TSoundCatalogueSources{});
  ASSERT_EQ(SystemInfo::SoundModes.size(), 1u);
  const TSoundMode& None = SystemInfo::SoundModes[0];
  EXPECT_EQ(None.Mode, 0);
  EXPECT_EQ(None.Name, "None");
  ASSERT_EQ(None.Devices.size(), 1u);
  EXPECT_EQ(None.Devices[0].Name, "Primary");
  EXPECT_EQ(None.Devices[0].Index, 0);
  EXPECT_TRUE(QuvaGUIDTools::GUIDEqual(None.Devices[0].GUID, TGUID{}));
  EXPECT_EQ(Describe(None.Devices[0]), DefaultRates);
  EXPECT_TRUE(SystemInfo::MIDIDevices.empty());
  SystemInfo::Clear();
  EXPECT_TRUE(SystemInfo::SoundModes.empty());
}

TEST(EngineSoundCatalogue, WaveOutRatesFollowTheFormatBits) {
  struct TCase {
    uint32_t Formats;
    std::vector<std::string> Rates;
    // Depths above 16 bits that the device layer can play. They are added only at rates that have
    // 16 bits, and they copy its channel modes.
    std::vector<int32_t> WideDepths = {};
  };
  // Each group of four bits is one rate, from the lowest: 11025, 22050, 44100, 48000. Within a
  // group the bits mean 8-bit mono, 8-bit stereo, 16-bit mono and 16-bit stereo. So 0x4000 is the
  // third bit of the fourth group, 48000 with 16-bit mono. In the case 0x1 | 0x80 with depth 33,
  // 11025 has no 16 bits and stays at "8M", while 22050 gains 33, 65 and 81 in stereo.
  const std::vector<TCase> Cases = {
      {0xF00, {"44100:8MS,16MS"}},
      {0x8, {"11025:16S"}},
      {0x1 | 0x20 | 0x4000, {"11025:8M", "22050:8S", "48000:16M"}},
      {0xFFFF, {"11025:8MS,16MS", "22050:8MS,16MS", "44100:8MS,16MS", "48000:8MS,16MS"}},
      {0x0, {}},
      // The wide depths the device layer plays follow 16 bits, with its channel modes;
      // float output brings every float depth config.ini may hold, each once.
      {0xF00, {"44100:8MS,16MS,24MS,32MS,33MS,65MS,81MS"}, {24, 32, 33}},
      {0x1 | 0x80, {"11025:8M", "22050:16S,33S,65S,81S"}, {33}},
      {0x80, {"22050:16S,24S,33S,65S,81S"}, {24, 33, 65}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Formats);
    TSoundCatalogueSources Sources;
    Sources.WideDepths = C.WideDepths;
    Sources.WaveOutCount = [] { return 1; };
    Sources.WaveOutCaps = [&](int32_t, std::string& Name, uint32_t& Formats) {
      // Blanks on both sides, to check that the listed name is trimmed.
      Name = " Speakers (Fake Audio)  ";
      Formats = C.Formats;
      return true;
    };
    SystemInfo::BuildSoundModes(Sources);
    const TSoundMode* Mode = FindMode(16);
    ASSERT_NE(Mode, nullptr);
    EXPECT_EQ(Mode->Name, "WaveOut");
    // The device is listed even in the case of format bits 0, where it has no rates at all.
    ASSERT_EQ(Mode->Devices.size(), 1u);
    EXPECT_EQ(Mode->Devices[0].Name, "Speakers (Fake Audio)");
    EXPECT_EQ(Describe(Mode->Devices[0]), C.Rates);
  }
  // A device whose caps fail is left out; none at all: no mode.
  TSoundCatalogueSources Sources;
  Sources.WaveOutCount = [] { return 3; };
  Sources.WaveOutCaps = [](int32_t D, std::string& Name, uint32_t& Formats) {
    Name = "Device " + std::to_string(D);
    Formats = 0xF00;
    // Device 1 of 0 to 2 fails, which leaves a gap in the middle.
    return D != 1;
  };
  SystemInfo::BuildSoundModes(Sources);
  ASSERT_NE(FindMode(16), nullptr);
  ASSERT_EQ(FindMode(16)->Devices.size(), 2u);
  // The second listed device keeps its system number 2 and is not renumbered to 1, since the
  // number is what identifies a WaveOut device.
  EXPECT_EQ(FindMode(16)->Devices[1].Index, 2);
  Sources.WaveOutCount = [] { return 0; };
  SystemInfo::BuildSoundModes(Sources);
  EXPECT_EQ(FindMode(16), nullptr);
}

TEST(EngineSoundCatalogue, DirectSoundRatesWalkTheStandardRatesWithinTheDevicesRange) {
  struct TCase {
    // In Flags, 1 is mono, 2 is stereo, 4 is 8 bits and 8 is 16 bits. So 8 | 2 gives "16S" and 4 |
    // 1 gives "8M".
    uint32_t Min, Max, Flags;
    std::vector<std::string> Rates;
    std::vector<int32_t> WideDepths = {};
  };
  const uint32_t All = 15;
  // The listed rates are the standard ones above Min and up to Max, so 44100 to 48000 gives only
  // 48000. When that leaves none, Min itself is listed: 4000 to 6000 gives 4000, and 22050 to
  // 22050 gives 22050. The list ends at 96000 even where Max is 200000, though the next step of
  // the walk would be 192000.
  const std::vector<TCase> Cases = {
      {100, 200000, All,
       {"8000:8MS,16MS", "11025:8MS,16MS", "22050:8MS,16MS", "44100:8MS,16MS", "48000:8MS,16MS", "88200:8MS,16MS",
        "96000:8MS,16MS"}},
      {44100, 48000, All, {"48000:8MS,16MS"}},
      {4000, 6000, All, {"4000:8MS,16MS"}},
      {22050, 22050, 8 | 2, {"22050:16S"}},
      // A minimum of 0 Hz below every standard rate: listed once, the walk ends.
      {0, 5000, All, {"0:8MS,16MS"}},
      {0, 8000, 4 | 1, {"8000:8M"}},
      {44100, 48000, All, {"48000:8MS,16MS,24MS,32MS"}, {24, 32}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Min);
    SCOPED_TRACE(C.Max);
    TSoundCatalogueSources Sources;
    Sources.WideDepths = C.WideDepths;
    Sources.DirectSoundEnumerate = [](const std::function<bool(const TGUID*, const std::string&)>& Visit) {
      Visit(nullptr, "Primary Sound Driver");
      // G exists only during the enumeration, so the catalogue must keep a copy of the GUID and
      // not the pointer.
      const TGUID G = MakeGUID(0x1234);
      Visit(&G, "Fake Device ");
    };
    Sources.DirectSoundCaps = [&](const TGUID&, uint32_t& Min, uint32_t& Max, uint32_t& Flags) {
      Min = C.Min;
      Max = C.Max;
      Flags = C.Flags;
      return true;
    };
    SystemInfo::BuildSoundModes(Sources);
    const TSoundMode* Mode = FindMode(17);
    ASSERT_NE(Mode, nullptr);
    ASSERT_EQ(Mode->Devices.size(), 1u); // the primary driver has no GUID and is skipped
    EXPECT_EQ(Mode->Devices[0].Name, "Fake Device");
    EXPECT_EQ(Mode->Devices[0].GUID.D1, 0x1234u);
    EXPECT_EQ(Describe(Mode->Devices[0]), C.Rates);
  }
  // Devices that cannot be created are left out; indices count the listed ones.
  TSoundCatalogueSources Sources;
  Sources.DirectSoundEnumerate = [](const std::function<bool(const TGUID*, const std::string&)>& Visit) {
    for (uint32_t I = 1; I <= 3; ++I) {
      const TGUID G = MakeGUID(I);
      Visit(&G, "Device " + std::to_string(I));
    }
  };
  Sources.DirectSoundCaps = [](const TGUID& G, uint32_t& Min, uint32_t& Max, uint32_t& Flags) {
    Min = 8000;
    Max = 48000;
    Flags = 15;
    // The first of the three devices fails, so the listed positions differ from the order of
    // enumeration.
    return G.D1 != 1;
  };
  SystemInfo::BuildSoundModes(Sources);
  ASSERT_EQ(FindMode(17)->Devices.size(), 2u);
  EXPECT_EQ(FindMode(17)->Devices[0].Name, "Device 2");
  // Device 2 gets index 0: these devices are identified by GUID, and the index is just the place
  // in the list. WaveOut devices keep their system number instead.
  EXPECT_EQ(FindMode(17)->Devices[0].Index, 0);
  EXPECT_EQ(FindMode(17)->Devices[1].Index, 1);
}

TEST(EngineSoundCatalogue, TheRateWalk) {
  std::vector<uint32_t> Walk;
  // The loop ends only because NextRate always moves upwards: after 96000 it gives 192000, which
  // is past the limit.
  for (uint32_t R = 8000; R <= 96000; R = SystemInfo::NextRate(R)) Walk.push_back(R);
  EXPECT_EQ(Walk, (std::vector<uint32_t>{8000, 11025, 22050, 44100, 48000, 88200, 96000}));
  EXPECT_EQ(SystemInfo::NextRate(96000), 192000u);
  // A rate between or below the standard ones goes to the next standard rate above it.
  EXPECT_EQ(SystemInfo::NextRate(4000), 8000u);
  EXPECT_EQ(SystemInfo::NextRate(5000), 8000u);
}

TEST(EngineSoundCatalogue, LowLatencyDriversListTheirAcceptedRates) {
  // Setups are keyed by the first GUID field, which AsioOpen uses to pick one. Driver 1 works,
  // driver 2 fails at its init step, and driver 3 has no setup because it cannot be created.
  std::map<uint32_t, Platform::TFakeAudioDriverSetup> Drivers;
  Drivers[1].AcceptedRates = {44100, 48000};
  Drivers[2].Failures = Platform::fafInit;
  TSoundCatalogueSources Sources;
  Sources.AsioDrivers = [] {
    return std::vector<TAsioDriverInfo>{{MakeGUID(1), " Fake One ", "one.so"},
                                        {MakeGUID(2), "Fake Two", "two.so"},
                                        {MakeGUID(3), "Not Creatable", "three.so"}};
  };
  Sources.AsioOpen = [&](const TGUID& Class) -> std::unique_ptr<Platform::TAudioDriver> {
    if (Class.D1 == 3) return nullptr;
    return std::make_unique<Platform::TFakeAudioDriver>(Drivers[Class.D1]);
  };
  SystemInfo::BuildSoundModes(Sources);
  const TSoundMode* Mode = FindMode(18);
  ASSERT_NE(Mode, nullptr);
  EXPECT_EQ(Mode->Name, "ASIO");
  // A driver that fails keeps its place with an empty rate list, unlike the WaveOut and
  // DirectSound devices, which are dropped.
  ASSERT_EQ(Mode->Devices.size(), 3u);
  EXPECT_EQ(Mode->Devices[0].Name, "Fake One");
  EXPECT_EQ(Mode->Devices[0].GUID.D1, 1u);
  EXPECT_EQ(Describe(Mode->Devices[0]), (std::vector<std::string>{"44100:" + EveryDepth, "48000:" + EveryDepth}));
  EXPECT_TRUE(Mode->Devices[1].SampleRates.empty());
  EXPECT_TRUE(Mode->Devices[2].SampleRates.empty());
  EXPECT_EQ(Mode->Devices[2].Index, 2);
  // The driver records are kept beside the mode in the same order, so a device's index also finds
  // its path.
  ASSERT_EQ(SystemInfo::AsioDrivers.size(), 3u);
  EXPECT_EQ(SystemInfo::AsioDrivers[2].Path, "three.so");
  // No driver installed: no mode.
  Sources.AsioDrivers = [] { return std::vector<TAsioDriverInfo>{}; };
  SystemInfo::BuildSoundModes(Sources);
  EXPECT_EQ(FindMode(18), nullptr);
}

TEST(EngineSoundCatalogue, MIDIInputsKeepTheirNumbersAndAFailingPartStopsNothing) {
  TSoundCatalogueSources Sources;
  Sources.MIDIInputCount = [] { return 3; };
  Sources.MIDIInputName = [](int32_t D, std::string& Name) {
    Name = " Keyboard " + std::to_string(D) + " ";
    // The name is written before the failure is reported, so the checks below also show that a
    // name from a failed call is not used.
    return D != 1;
  };
  // A part that throws offers what it had; the others are still asked.
  Sources.WaveOutCount = []() -> int32_t { throw std::runtime_error("device layer failed"); };
  // Caps would succeed, which leaves the throwing count as the only fault in the WaveOut part.
  Sources.WaveOutCaps = [](int32_t, std::string&, uint32_t&) { return true; };
  ASSERT_NO_THROW(SystemInfo::BuildSoundModes(Sources));
  ASSERT_EQ(SystemInfo::MIDIDevices.size(), 3u);
  EXPECT_EQ(SystemInfo::MIDIDevices[0].Name, "Keyboard 0");
  // The failed input keeps its slot as a blank entry with index 0. Without it, input 2 would move
  // to position 1 and list positions would no longer match device numbers.
  EXPECT_EQ(SystemInfo::MIDIDevices[1].Index, 0);
  EXPECT_EQ(SystemInfo::MIDIDevices[1].Name, "");
  EXPECT_EQ(SystemInfo::MIDIDevices[2].Index, 2);
  EXPECT_EQ(SystemInfo::SoundModes[0].Name, "None");
}

TEST(EngineSoundCatalogue, MIDIInputPortsWithoutASequencerAreNone) {
  // A path that cannot be opened and a null path both give an empty list, not an error.
  EXPECT_TRUE(Platform::ListMIDIInputPorts("/nonexistent/snd/seq").empty());
  EXPECT_TRUE(Platform::ListMIDIInputPorts(nullptr).empty());
}

// This machine: the catalogue never fails; with a JACK server running, the
// JACK driver lists the server's rate.
TEST(EngineSoundCatalogue, ThisMachinesCatalogueListsTheJackServersRate) {
  // Points JACK clients at a server name that does not exist, so a server already running on this
  // machine cannot add rates to the first build.
  setenv("JACK_DEFAULT_SERVER", "ombri_no_such_server", 1);
  // The last argument 0 keeps a driver already chosen in the environment, whereas the 1 above
  // replaces the value.
  setenv("SDL_AUDIODRIVER", "dummy", 0); // what CI gives; no sound card is needed
  // Without an argument the catalogue asks the real machine, not fake sources.
  ASSERT_NO_THROW(SystemInfo::BuildSoundModes());
  // Removed before the second build, which has to find a running server.
  unsetenv("JACK_DEFAULT_SERVER");
  ASSERT_FALSE(SystemInfo::SoundModes.empty());
  EXPECT_EQ(SystemInfo::SoundModes[0].Name, "None");
  const TSoundMode* Mode = FindMode(18);
  ASSERT_NE(Mode, nullptr); // the JACK driver is always installed
  ASSERT_FALSE(Mode->Devices.empty());
  EXPECT_EQ(Mode->Devices[0].Name, "JACK");
  EXPECT_TRUE(Mode->Devices[0].SampleRates.empty()); // no server: no rates
  // SDL's dummy (or disk) driver offers its one device to both SDL2-backed modes, each
  // rate with every depth the SDL2 layer plays, mono and stereo.
  for (int32_t SDLMode : {16, 17}) {
    const TSoundMode* Offered = FindMode(SDLMode);
    ASSERT_NE(Offered, nullptr) << SDLMode;
    ASSERT_FALSE(Offered->Devices.empty()) << SDLMode;
    ASSERT_FALSE(Offered->Devices[0].SampleRates.empty()) << SDLMode;
    for (const TSoundSampleRate& Rate : Offered->Devices[0].SampleRates)
      EXPECT_EQ(Describe(Rate), std::to_string(Rate.Rate) + ":" + EveryDepth) << SDLMode;
  }

  TJackTestServer Server(48000, 256);
  OMBRI_REQUIRE_JACK(Server);
  SystemInfo::BuildSoundModes();
  // The rebuild replaced the list, so the earlier pointer must not be used again.
  Mode = FindMode(18);
  ASSERT_NE(Mode, nullptr);
  // The only rate is the 48000 the server was started with, since all clients of a JACK server
  // share its rate.
  EXPECT_EQ(Describe(Mode->Devices[0]), (std::vector<std::string>{"48000:" + EveryDepth}));
  // The catalogue is shared state; clearing it keeps this machine's devices out of whatever runs
  // next.
  SystemInfo::Clear();
}

}  // namespace EngineSoundCatalogueTest
