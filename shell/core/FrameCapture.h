// Reading a drawn frame back into a PNG file, for the end-to-end check of the real
// program: with OMBRIVASTER_CAPTURE_FRAME naming a file, the program writes the window's
// picture there once the command line's module is loaded and a few frames are drawn, and
// again at the next frame after each SIGUSR1 (a test's driver takes a picture of each
// step so).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "shell/screen/Screen.h"

namespace FrameCapture {

// An RGB picture, rows from the top.
struct TImage {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> RGB;
};

// SIGUSR1 asks for a capture of the next frame (and ends the main loop's rest).
void InstallCaptureSignal();
// A capture is due and not yet written: the first one, or one asked for by the signal
// (the frame loop then draws frames, and shows them even when nothing changed).
bool CaptureRequested();

// PNG bytes of an image (8-bit RGB, no interlace); and back for exactly that form
// (false for anything else).
std::vector<uint8_t> EncodePNG(const TImage& Image);
bool DecodePNG(const std::vector<uint8_t>& Bytes, TImage& Image);

// The GL back end with the capture in front of its Present: the back buffer is read
// before it is shown.
class TCapturingScreen : public Screen::TScreenBackend {
public:
  TCapturingScreen(Screen::TScreenBackend& Inner, std::string FileName);
  ~TCapturingScreen() override;
  TCapturingScreen(const TCapturingScreen&) = delete;
  TCapturingScreen& operator=(const TCapturingScreen&) = delete;

  void FrameChanges(const std::vector<Screen::TScreenArea>* Areas, bool CellsOnly) override {
    Inner.FrameChanges(Areas, CellsOnly);
  }
  void RebuildFramebuffer(int32_t Width, int32_t Height) override { Inner.RebuildFramebuffer(Width, Height); }
  void ClearWindow(int32_t Width, int32_t Height) override { Inner.ClearWindow(Width, Height); }
  void SetTarget(bool Framebuffer, int32_t X, int32_t Y, int32_t Width, int32_t Height) override {
    Inner.SetTarget(Framebuffer, X, Y, Width, Height);
  }
  void BeginScreen(const Screen::TScreenView& View) override { Inner.BeginScreen(View); }
  void Flush() override { Inner.Flush(); }
  void BlitFramebuffer(int32_t X, int32_t Y, int32_t Width, int32_t Height) override {
    Inner.BlitFramebuffer(X, Y, Width, Height);
  }
  // Takes the picture when one is due (a capture whose memory cannot be had is skipped,
  // saying so on standard error), then presents.
  void Present() override;
  void DrawChar(uint8_t Char, int32_t X, int32_t Y, int32_t Foreground, int32_t Background,
                Screen::TCharForm Form) override {
    Inner.DrawChar(Char, X, Y, Foreground, Background, Form);
  }
  void DrawScaledChar(uint8_t Char, float X, float Y, float Scale, int32_t Foreground,
                      int32_t Background) override {
    Inner.DrawScaledChar(Char, X, Y, Scale, Foreground, Background);
  }
  void FillRect(int32_t X, int32_t Y, int32_t Width, int32_t Height, int32_t Colour) override {
    Inner.FillRect(X, Y, Width, Height, Colour);
  }
  void DrawPoint(int32_t Colour, float X, float Y, float Size) override { Inner.DrawPoint(Colour, X, Y, Size); }
  void DrawLine(int32_t Colour, float X1, float Y1, float X2, float Y2, float Width) override {
    Inner.DrawLine(Colour, X1, Y1, X2, Y2, Width);
  }
  void BeginLines() override { Inner.BeginLines(); }
  void EndLines() override { Inner.EndLines(); }
  void BeginPoints() override { Inner.BeginPoints(); }
  void EndPoints() override { Inner.EndPoints(); }
  bool DrawMouseCursor(int32_t X, int32_t Y) override { return Inner.DrawMouseCursor(X, Y); }
  bool DrawTexture(TTexture& Texture, const TTextureRect& Source, int32_t X, int32_t Y) override {
    return Inner.DrawTexture(Texture, Source, X, Y);
  }

private:
  void Capture();

  Screen::TScreenBackend& Inner;
  std::string FileName;
  int32_t Presented = 0;
  bool Done = false;
};

} // namespace FrameCapture
