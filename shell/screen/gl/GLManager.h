// A small cache of OpenGL state: each setter calls OpenGL only when the value changes.
#pragma once
#include <cstdint>
#include <vector>

#include "shell/screen/gl/GLFunctions.h"

namespace GLManager {

extern bool Blending;
extern bool Texturing;
extern int32_t BoundTexture;
extern int32_t BlendSource;      // -1: not yet set
extern int32_t BlendDestination; // -1: not yet set

// Blending and texturing off, texture 0, both factors unset.
void Reset();
void SetBlending(bool On);
void SetTexturing(bool On);
void SetBlendFunc(int32_t Source, int32_t Destination);
void BindTexture(int32_t Name);

// A rectangle of the bound target in GL's terms (rows from the bottom).
struct TClip {
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
};
// Where a frame is drawn only in some parts of its target (apart from each
// other), every draw call and clear is made once per part, cut to it; none at
// all where the frame changed nowhere. Off: drawn whole.
extern bool Clipping;
extern std::vector<TClip> Clips;
void ClipTo(std::vector<TClip> Parts);
void StopClipping();

template <class TCall>
void ForEachClip(const TCall& Call) {
  if (!Clipping) {
    Call();
    return;
  }
  if (Clips.empty()) return;
  GL::F.Enable(GL::SCISSOR_TEST);
  for (const TClip& C : Clips) {
    GL::F.Scissor(C.X, C.Y, C.Width, C.Height);
    Call();
  }
  GL::F.Disable(GL::SCISSOR_TEST);
}

} // namespace GLManager
