// The palette page on the recorder with the shell's engine: the palette's sections of
// config.ini as the settings read and write them (their swapped keys both ways, values
// limited to 0..63, missing ones kept), a preset button, a slider that changes one
// component, where the controls stand, and the sample list's waveform drawn again in a
// changed colour.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/INI.h"
#include "pages/palette/PagePalette.h"
#include "pages/palette/PagePaletteControls.h"
#include "pages/samplelist/PageSampleListControls.h"
#include "pages/shared/SampleWaveform.h"
#include "shell/controls/CustomCanvas.h"
#include "shell/controls/CustomControls.h"
#include "shell/core/MainCoreSteps.h"
#include "shell/screen/Palette.h"
#include "shell/screen/ScreenRecorder.h"
#include "shell/PageTestSupport.h"
#include "shell/KeyEvents.h"
#include "song/EngineSample.h"
#include "song/EngineTrack.h"

namespace PalettePageTest {

namespace {

std::array<TCustomThumbbar*, 48>& Thumbbars = PagePalette::Controls().Thumbbars;

class PalettePage : public PageTestSupport::TPageFixture {
protected:
  void SetUp() override {
    TPageFixture::SetUp();
    Globals::Palette = Globals::PalettePresets[Globals::DefaultPalettePreset];
  }
  void TearDown() override {
    if (Pages::ControlList(Pages::pgPalette) != nullptr) MainCore::Steps::DestroyPages();
    Globals::Palette = Globals::PalettePresets[Globals::DefaultPalettePreset];
    Globals::ApplyPalette();
    TPageFixture::TearDown();
  }
  void WriteConfig(const std::string& Text) { std::ofstream(Globals::ConfigFileName(), std::ios::binary) << Text; }
  // The three components of a colour as the sliders show them.
  std::array<int32_t, 3> Sliders(int32_t Colour) {
    return {Thumbbars[size_t(3 * Colour)]->Value, Thumbbars[size_t(3 * Colour + 1)]->Value,
            Thumbbars[size_t(3 * Colour + 2)]->Value};
  }
  // The 48 bytes of a palette, colour by colour.
  static std::vector<int32_t> Bytes(const Globals::TPalette& Palette) {
    std::vector<int32_t> Result;
    for (const Globals::TPaletteEntry& E : Palette) Result.insert(Result.end(), {E.Red, E.Green, E.Blue});
    return Result;
  }
  std::array<int32_t, 3> Components(int32_t Colour) {
    const Globals::TPaletteEntry& E = Globals::Palette[size_t(Colour)];
    return {E.Red, E.Green, E.Blue};
  }
};

TEST_F(PalettePage, ConfigSectionsKeepTheirSwappedKeysBothWays) {
  WriteConfig("[global]\r\nconfigured=1\r\n"
              "[palettecolor3]\r\nred=10\r\nblue=20\r\ngreen=30\r\n"
              "[palettecolor5]\r\nred=99\r\nblue=-4\r\ngreen=63\r\n"
              "[palettecolor7]\r\nred=abc\r\nblue=0x10\r\n");
  Globals::LoadConfig(); // with the settings, before the pages are made
  CreatePagesOnTheBaseScreen();
  // "blue" holds green and "green" holds blue.
  EXPECT_EQ(Components(3), (std::array<int32_t, 3>{10, 20, 30}));
  EXPECT_EQ(Sliders(3), (std::array<int32_t, 3>{10, 20, 30}));
  EXPECT_EQ(Components(5), (std::array<int32_t, 3>{63, 0, 63})) << "limited to 0..63";
  // A value that is no number, and a missing key, keep the start palette's.
  EXPECT_EQ(Components(7), (std::array<int32_t, 3>{19, 16, 6}));
  EXPECT_EQ(Components(4), (std::array<int32_t, 3>{44, 0, 21}));
  // The drawing colours follow the palette read.
  EXPECT_EQ(Globals::PaletteColors[3][0], 10 * 255 / 63);

  Globals::SaveConfig();
  TINI Ini(Globals::ConfigFileName());
  EXPECT_EQ(Ini.ReadInteger("global", "configured", 0), 1);
  struct TKey {
    int32_t Colour;
    const char* Key;
    int32_t Value;
  };
  const TKey Keys[] = {{3, "red", 10},  {3, "blue", 20}, {3, "green", 30}, {5, "red", 63}, {5, "blue", 0},
                       {5, "green", 63}, {7, "red", 19}, {7, "blue", 16},  {7, "green", 6}, {0, "red", 0},
                       {15, "red", 13}, {15, "blue", 12}, {15, "green", 11}};
  for (const TKey& Key : Keys)
    EXPECT_EQ(Ini.ReadInteger("palettecolor" + std::to_string(Key.Colour), Key.Key, -1), Key.Value)
        << Key.Colour << " " << Key.Key;
}

TEST_F(PalettePage, WithoutConfigTheStartPaletteStaysAndAllSectionsAreWritten) {
  Globals::LoadConfig();
  CreatePagesOnTheBaseScreen();
  EXPECT_EQ(Bytes(Globals::Palette), Bytes(Globals::PalettePresets[Globals::DefaultPalettePreset]));
  Globals::SaveConfig();
  TINI Ini(Globals::ConfigFileName());
  for (int32_t I = 0; I < 16; ++I) {
    const Globals::TPaletteEntry& E = Globals::PalettePresets[Globals::DefaultPalettePreset][size_t(I)];
    const std::string Section = "palettecolor" + std::to_string(I);
    EXPECT_EQ(Ini.ReadInteger(Section, "red", -1), E.Red) << I;
    EXPECT_EQ(Ini.ReadInteger(Section, "blue", -1), E.Green) << I;
    EXPECT_EQ(Ini.ReadInteger(Section, "green", -1), E.Blue) << I;
  }
}

TEST_F(PalettePage, VolcanicButtonSetsItsPaletteAndMovesTheSliders) {
  CreatePagesOnTheBaseScreen();
  Globals::Page = Pages::pgPalette;
  Pages::ControlList(Pages::pgPalette)->Focused = PagePalette::Controls().PresetButtons[6];
  ASSERT_EQ(PagePalette::Controls().PresetButtons[6]->Caption, "Volcanic");
  Globals::Redraw = false;
  EXPECT_TRUE(Key(Keys::KeyEnter));
  const std::array<std::array<int32_t, 3>, 16> Volcanic = {{{0, 0, 0},    {25, 9, 0},   {40, 14, 0},  {51, 23, 0},
                                                             {63, 8, 16},  {0, 39, 5},   {32, 32, 32}, {0, 20, 20},
                                                             {21, 0, 0},   {28, 0, 0},   {32, 32, 32}, {62, 31, 0},
                                                             {40, 40, 40}, {0, 28, 38},  {10, 16, 27}, {8, 11, 19}}};
  for (int32_t I = 0; I < 16; ++I) {
    EXPECT_EQ(Components(I), Volcanic[size_t(I)]) << I;
    EXPECT_EQ(Sliders(I), Volcanic[size_t(I)]) << I;
  }
  EXPECT_EQ(Globals::PaletteColors[1][0], 25 * 255 / 63);
  EXPECT_TRUE(Globals::Redraw);
}

TEST_F(PalettePage, ASliderChangesOnlyItsComponent) {
  CreatePagesOnTheBaseScreen();
  Globals::Page = Pages::pgPalette;
  const std::vector<int32_t> Before = Bytes(Globals::Palette);
  // Colour 2's green slider, focused by Tab from colour 0's red one.
  ASSERT_TRUE(Thumbbars[0]->IsFocused());
  for (int I = 0; I < 7; ++I) Key(Keys::KeyTab);
  ASSERT_TRUE(Thumbbars[7]->IsFocused());
  Key(Keys::KeyRight);
  std::vector<int32_t> Expected = Before;
  ++Expected[7]; // colour 2, component 1
  EXPECT_EQ(Bytes(Globals::Palette), Expected);
  EXPECT_FLOAT_EQ(Globals::PaletteFloats[2][1], float(Expected[7]) / 63.0f);
}

TEST_F(PalettePage, ControlsStandWhereTheyBelong) {
  CreatePagesOnTheBaseScreen();
  Globals::Page = Pages::pgPalette;
  DrawPage();
  EXPECT_EQ(Globals::CurrentPageInfo.Title, "Palette Configuration (Ctrl-F12)");
  EXPECT_EQ(Recorder.Text(57, 25, 19), "Predefined Palettes");
  // Colour 9 stands in the middle group, third slot: its swatch filled with itself,
  // its sliders right of it.
  EXPECT_EQ(Recorder.Cell(31, 24).Background, 9);
  EXPECT_EQ(Thumbbars[27]->X, 37);
  EXPECT_EQ(Thumbbars[29]->Y, 26);
  // Colour 15, the right group's second slot.
  EXPECT_EQ(Recorder.Cell(58, 19).Background, 15);
  EXPECT_EQ(Thumbbars[47]->X, 64);
  EXPECT_EQ(Thumbbars[47]->Y, 21);
  EXPECT_EQ(PagePalette::Controls().PresetButtons[0]->Y, 27);
  EXPECT_EQ(PagePalette::Controls().PresetButtons[6]->Y, 45);
  EXPECT_EQ(PagePalette::Controls().PresetButtons[6]->TextOffset, 3);
  // Tab leaves the last slider for the first preset button.
  Pages::ControlList(Pages::pgPalette)->Focused = Thumbbars[47];
  Key(Keys::KeyTab);
  EXPECT_TRUE(PagePalette::Controls().PresetButtons[0]->IsFocused());
}

// The sample list keeps its waveform's picture: a colour changed here shows there.
TEST_F(PalettePage, AChangedColourRedrawsTheSampleListsWaveform) {
  CreatePagesOnTheBaseScreen();
  Track().NewSong(ettIT);
  Track().InstrumentMode = false;
  auto& Sample = Track().Samples[1];
  Sample = std::make_unique<TEngineSample>(1u);
  Sample->Bits = 16;
  Sample->Channels = 1;
  ASSERT_TRUE(Sample->SetDataSize(2000));
  for (uint32_t I = 0; I < 1000; ++I) {
    const int16_t V = int16_t((I * 97) % 20000 - 10000);
    std::memcpy(Sample->Data.get() + I * 2, &V, 2);
  }
  Sample->Length = 1000;
  Sample->Prepare(true);
  MainCore::Steps::SongChanged();
  Globals::CurrentInstrument = 1;
  const auto Pixels = [](uint32_t Colour) {
    const TTexture* Texture = PageSampleList::Controls().Canvas->Texture;
    int32_t Count = 0;
    for (int32_t Y = 0; Y < 32; ++Y)
      for (int32_t X = 0; X < 176; ++X) Count += Texture != nullptr && Texture->GetPixel(X, Y) == Colour;
    return Count;
  };

  Globals::Page = Pages::pgSampleList;
  DrawPage();
  const uint32_t Before = Globals::PackedPaletteColor(13); // the wave's colour
  ASSERT_GT(Pixels(Before), 176);
  Globals::Page = Pages::pgPalette;
  DrawPage();
  Move(Thumbbars[3 * 13], (Thumbbars[3 * 13]->Value + 32) % 64);
  const uint32_t After = Globals::PackedPaletteColor(13);
  ASSERT_NE(After, Before);
  Globals::Page = Pages::pgSampleList;
  DrawPage();
  EXPECT_EQ(Pixels(Before), 0);
  EXPECT_GT(Pixels(After), 176);
}

} // namespace

} // namespace PalettePageTest
