// A small cache of OpenGL state: each setter calls OpenGL only when the value changes.
#pragma once
#include <cstdint>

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

} // namespace GLManager
