// A frame's drawing kept as a list: the frame loop draws each frame into one
// and hands it to the real back end only when it differs from the frame shown
// last, so that a screen that did not change costs no drawing and no swap.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "shell/screen/Screen.h"
#include "shell/screen/gl/Textures.h"

namespace Screen {

class TFrameList : public TScreenBackend {
public:
  TFrameList() = default;
  TFrameList(const TFrameList&) = delete; // its banding points into its own commands
  TFrameList& operator=(const TFrameList&) = delete;
  TFrameList(TFrameList&&) = default;
  TFrameList& operator=(TFrameList&&) = default;

  // Empties the list.
  void Clear();
  // Draws everything kept into Target, in order (its Present included).
  void Replay(TScreenBackend& Target) const;
  // True when Other draws exactly the same: the same steps and primitives
  // with the same values, the same pictures, and no picture of either waits
  // for an upload (a picture drawn from new pixels).
  bool SameAs(const TFrameList& Other) const;
  // The parts of the logical screen where this frame may differ from Before
  // (in Areas, sorted by their tops, apart): in bands of a cell's height, from
  // the first to the last column that anything differing in the band may touch,
  // where the steps between the primitives are the same (the views, targets,
  // flushes and batches). False when they are not, or under the screen's effects.
  // CellsOnly: everything but cells, fills and the cursor is the same, in the
  // same places among the steps and in the same order.
  bool ChangedAreas(const TFrameList& Before, std::vector<TScreenArea>& Areas, bool& CellsOnly) const;
  // The number of steps and primitives kept.
  size_t Size() const { return Commands.size(); }

  void RebuildFramebuffer(int32_t Width, int32_t Height) override;
  void ClearWindow(int32_t Width, int32_t Height) override;
  void SetTarget(bool Framebuffer, int32_t X, int32_t Y, int32_t Width, int32_t Height) override;
  void BeginScreen(const TScreenView& View) override;
  void Flush() override;
  void BlitFramebuffer(int32_t X, int32_t Y, int32_t Width, int32_t Height) override;
  void Present() override;
  void DrawChar(uint8_t Char, int32_t X, int32_t Y, int32_t Foreground, int32_t Background,
                TCharForm Form) override;
  void DrawScaledChar(uint8_t Char, float X, float Y, float Scale, int32_t Foreground, int32_t Background) override;
  void FillRect(int32_t X, int32_t Y, int32_t Width, int32_t Height, int32_t Colour) override;
  void DrawPoint(int32_t Colour, float X, float Y, float Size) override;
  void DrawLine(int32_t Colour, float X1, float Y1, float X2, float Y2, float Width) override;
  void BeginLines() override;
  void EndLines() override;
  void BeginPoints() override;
  void EndPoints() override;
  // Kept; the replay draws the cursor (painting it again where it is lost).
  bool DrawMouseCursor(int32_t X, int32_t Y) override;
  // Kept; answers what the drawing will answer (TTexture::Drawable).
  bool DrawTexture(TTexture& Texture, const TTextureRect& Source, int32_t X, int32_t Y) override;

private:
  enum class TKind : uint8_t {
    RebuildFramebuffer, ClearWindow, SetTarget, BeginScreen, Flush, BlitFramebuffer, Present,
    Char, ScaledChar, Fill, Point, Line, BeginLines, EndLines, BeginPoints, EndPoints, MouseCursor, Texture,
  };
  // One step or primitive; the fields each kind uses are named at Replay.
  struct TCommand {
    TKind Kind = TKind::Flush;
    uint8_t Byte = 0;   // a glyph; a picture waiting for its upload; drawing into the framebuffer
    TCharForm Form = TCharForm::Normal;
    int32_t A = 0, B = 0, C = 0, D = 0, E = 0, G = 0;
    float F[5] = {};
    TTexture* Picture = nullptr;
    bool operator==(const TCommand&) const = default;
  };
  struct TView {
    TScreenView View;
    bool operator==(const TView& Other) const;
  };
  // A primitive in a band, after how many of the steps.
  struct TBandEntry {
    uint32_t StepsBefore = 0;
    const TCommand* Command = nullptr;
  };
  // The commands sorted into bands of rows: the ones that draw nothing in order
  // (the steps), and each band's primitives in order (Entries from Starts[band]
  // to Starts[band + 1]).
  struct TBanding {
    bool Valid = false;
    int32_t BandHeight = 0;
    std::vector<const TCommand*> Steps;
    std::vector<uint32_t> Starts;
    std::vector<TBandEntry> Entries;
  };

  TCommand& Add(TKind Kind);
  // The pixels a primitive may touch, give or take the driver's rounding; false
  // for a step.
  static bool Covered(const TCommand& C, TScreenArea& Area);
  // Whether everything but cells, fills and the cursor is the same in Other, in
  // the same order.
  bool SameBeyondCells(const TFrameList& Other) const;
  // Whether a primitive in a band draws the same as another.
  static bool SameEntry(const TBandEntry& A, const TBandEntry& B);
  // The list sorted into Bands bands of BandHeight rows (kept until the list changes).
  const TBanding& Banded(int32_t BandHeight, int32_t Bands) const;

  std::vector<TCommand> Commands;
  std::vector<TView> Views; // BeginScreen's, in order
  bool Uploads = false;     // a picture waits for its upload
  mutable TBanding Banding;
};

} // namespace Screen
