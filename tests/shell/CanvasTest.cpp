// The canvas control: a texture drawn at its cells through the screen
// interface (the recorder logs the picture after flushing the text before it),
// nothing without a texture, and the owner's repaint flag raised on every draw
// whose texture cannot be uploaded.
#include <gtest/gtest.h>

#include "shell/controls/CustomCanvas.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenRecorder.h"
#include "shell/screen/gl/Textures.h"

namespace CanvasTest {

namespace {

using Screen::TRecord;
using Screen::TRecordKind;

bool CanvasAnswer(TCustomControl*, const UnitWin32Core::TKeyEvent&, bool) { return true; }

class Canvas : public ::testing::Test {
protected:
  void SetUp() override {
    Globals::LoadFontBytes(nullptr, 0, 0);
    OldMaxTextureSize = Textures::MaxTextureSize;
    C = new TCustomCanvas(&L);
    C->X = 3;
    C->Y = 5;
    C->Width = 10;
    C->Height = 2;
    C->RepaintFlag = &Flag;
  }
  void TearDown() override { Textures::MaxTextureSize = OldMaxTextureSize; }

  Screen::TScreenRecorder Recorder{80, 50};
  Screen::TRecorderScope Scope{Recorder};
  TCustomControlList L;
  TCustomCanvas* C = nullptr;
  uint8_t Flag = 0;
  int32_t OldMaxTextureSize = 256;
};

} // namespace

TEST_F(Canvas, DrawsItsTextureAboveTheTextBeforeIt) {
  EXPECT_FALSE(C->TabStop);
  // Without a texture: nothing at all, no flag.
  L.Draw();
  EXPECT_TRUE(Recorder.Log().empty());
  EXPECT_EQ(Flag, 0);

  TTexture Picture(80, 16, 32);
  C->Texture = &Picture;
  C->SourceRect = {4, 2, 40, 8};
  L.Draw();
  ASSERT_EQ(Recorder.Log().size(), 2u);
  EXPECT_EQ(Recorder.Log()[0].Kind, TRecordKind::Flush);
  const TRecord& R = Recorder.Log()[1];
  EXPECT_EQ(R.Kind, TRecordKind::Texture);
  EXPECT_EQ(R.Texture, &Picture);
  EXPECT_EQ(R.X1, 3.0f * FontMetrics::CharWidth);
  EXPECT_EQ(R.Y1, 5.0f * FontMetrics::CharHeight);
  EXPECT_EQ(R.X2, 80.0f); // drawn at the texture's size
  EXPECT_EQ(R.Y2, 16.0f);
  EXPECT_EQ(R.SourceX, 4);
  EXPECT_EQ(R.SourceY, 2);
  EXPECT_EQ(R.SourceWidth, 40);
  EXPECT_EQ(R.SourceHeight, 8);
  EXPECT_EQ(Flag, 0);

  // Hidden: nothing.
  Recorder.Clear();
  C->Visible = false;
  L.Draw();
  EXPECT_TRUE(Recorder.Log().empty());
}

TEST_F(Canvas, ATextureThatCannotBeUploadedRaisesTheFlagOnEveryDraw) {
  Textures::MaxTextureSize = 8;
  TTexture TooLarge(16, 16, 32);
  C->Texture = &TooLarge;
  C->Draw();
  EXPECT_EQ(Flag, 1);
  EXPECT_EQ(Recorder.Count(TRecordKind::Texture), 0);
  Flag = 0; // the owner renders again: still too large
  C->Draw();
  EXPECT_EQ(Flag, 1);

  // A texture that fits (in strips) draws and leaves the flag alone.
  TTexture Strips(32, 4, 32);
  C->Texture = &Strips;
  Flag = 0;
  C->Draw();
  EXPECT_EQ(Flag, 0);
  EXPECT_EQ(Recorder.Count(TRecordKind::Texture), 1);

  // Without a flag to raise a failed draw is only skipped.
  C->Texture = &TooLarge;
  C->RepaintFlag = nullptr;
  C->Draw();
  EXPECT_EQ(Recorder.Count(TRecordKind::Texture), 1);
}

TEST_F(Canvas, KeysAndMouseOnlyThroughTheBaseWhileEnabled) {
  C->OnKey = CanvasAnswer;
  UnitWin32Core::TKeyEvent E;
  E.Pressed = true;
  E.KeyCode = 'a';
  EXPECT_TRUE(C->HandleKey(E, true));
  EXPECT_FALSE(C->HandleKey(E, false)); // not focused
  C->Enabled = false;
  EXPECT_FALSE(C->HandleKey(E, true));
  C->Enabled = true;
  EXPECT_FALSE(C->HandleMouse(3 * FontMetrics::CharWidth, 5 * FontMetrics::CharHeight, 1));
  EXPECT_TRUE(C->MouseOver);
}

}  // namespace CanvasTest
