// The OpenGL state cache.
#include "shell/screen/gl/GLManager.h"

#include <utility>

#include "shell/screen/gl/GLFunctions.h"

namespace GLManager {

// Mirrors some GL state so that repeated settings cost no driver call, and holds the parts a frame
// is cut to. The mirror stays true only if changes go through the setters or, as in ResetGLState,
// are also written to these variables.
bool Blending = false;
bool Texturing = false;
int32_t BoundTexture = 0;
int32_t BlendSource = -1;
int32_t BlendDestination = -1;
bool Clipping = false;
std::vector<TClip> Clips;

// An empty list still turns clipping on: ForEachClip then draws nothing at all.
void ClipTo(std::vector<TClip> Parts) {
  Clipping = true;
  Clips = std::move(Parts);
}

void StopClipping() {
  Clipping = false;
  Clips.clear();
}

// Makes no GL call, so it suits a fresh context, whose defaults these values match. No GL factor
// is -1, so the next SetBlendFunc reaches the driver.
void Reset() {
  Blending = false;
  Texturing = false;
  BoundTexture = 0;
  BlendSource = -1;
  BlendDestination = -1;
  StopClipping();
}

void SetBlending(bool On) {
  if (On == Blending) return;
  if (On)
    GL::F.Enable(GL::BLEND);
  else
    GL::F.Disable(GL::BLEND);
  Blending = On;
}

void SetTexturing(bool On) {
  if (On == Texturing) return;
  if (On)
    GL::F.Enable(GL::TEXTURE_2D);
  else
    GL::F.Disable(GL::TEXTURE_2D);
  Texturing = On;
}

void SetBlendFunc(int32_t Source, int32_t Destination) {
  if (Source == BlendSource && Destination == BlendDestination) return;
  GL::F.BlendFunc(GL::GLenum(Source), GL::GLenum(Destination));
  BlendSource = Source;
  BlendDestination = Destination;
}

// Whoever deletes the bound texture must zero BoundTexture, as DeleteTexture does: GL may reuse
// the name, and this test would skip the bind.
void BindTexture(int32_t Name) {
  if (Name == BoundTexture) return;
  GL::F.BindTexture(GL::TEXTURE_2D, GL::GLuint(Name));
  BoundTexture = Name;
}

} // namespace GLManager
