// The canvas: a picture its owner renders into a texture, placed on the
// character grid (the sample list's waveform view). It only draws.
#pragma once
#include <cstdint>

#include "shell/controls/CustomControls.h"
#include "shell/screen/gl/Textures.h"

class TCustomCanvas : public TCustomControl {
public:
  explicit TCustomCanvas(TCustomControlList* List);
  // Flushes the text drawn so far, then draws SourceRect of the texture with its
  // top-left corner at the control's first cell. The picture is shown at the
  // texture's own size, so the owner makes it Width x Height cells in pixels.
  // A failed draw sets the owner's repaint flag.
  void Draw() override;
  bool HandleKey(const UnitWin32Core::TKeyEvent& Event, bool Force) override;
  bool HandleMouse(int32_t X, int32_t Y, int32_t Code) override;

  TTexture* Texture = nullptr;  // the picture (not owned); without it nothing is drawn
  TTextureRect SourceRect;      // the part of the texture shown, in texture pixels
  uint8_t* RepaintFlag = nullptr; // the owner's flag, set to 1 when drawing the texture failed
};
