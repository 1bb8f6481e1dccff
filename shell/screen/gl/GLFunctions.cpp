// Resolving the OpenGL entry points into the table.
#include "shell/screen/gl/GLFunctions.h"

#include <cstring>
#include <string>

#include "shell/screen/gl/Textures.h"

namespace GL {

// Fills F all or nothing: Load collects the entry points in a local table and copies it only once
// every pointer and both required extensions are found, so a failed Load leaves F as it was. The
// GL context must be current by then, as Load itself queries GL.
TFunctions F;
bool HasTextureFloat = false;

bool HasExtension(const char* Extensions, const char* Name) {
  // An empty name must stop here: with Length 0 the search below would never advance.
  if (Extensions == nullptr || Name == nullptr || *Name == 0) return false;
  const size_t Length = std::strlen(Name);
  for (const char* P = Extensions; (P = std::strstr(P, Name)) != nullptr; P += Length) {
    // A longer name may contain this one: GL_EXT_texture is found inside GL_EXT_texture3D, but the
    // 3 after it rejects the match.
    const bool StartsWord = P == Extensions || P[-1] == ' ';
    const bool EndsWord = P[Length] == ' ' || P[Length] == 0;
    if (StartsWord && EndsWord) return true;
  }
  return false;
}

bool Load(TLoader Loader) {
  if (Loader == nullptr) return false;
  TFunctions Table;
#define OMBRI_GL_RESOLVE(Result, Name, Args)                                         \
  Table.Name = reinterpret_cast<Result(*) Args>(Loader("gl" #Name));                  \
  if (Table.Name == nullptr) return false;
  OMBRI_GL_FUNCTIONS(OMBRI_GL_RESOLVE)
#undef OMBRI_GL_RESOLVE
  const char* Extensions = reinterpret_cast<const char*>(Table.GetString(EXTENSIONS));
  if (!HasExtension(Extensions, "GL_ARB_vertex_buffer_object") ||
      !HasExtension(Extensions, "GL_EXT_framebuffer_object"))
    return false;
  F = Table;
  HasTextureFloat = HasExtension(Extensions, "GL_ARB_texture_float");
  GLint MaxSize = 0;
  F.GetIntegerv(MAX_TEXTURE_SIZE, &MaxSize);
  Textures::MaxTextureSize = MaxSize > 0 ? MaxSize : 256;
  return true;
}

void Unload() {
  F = TFunctions();
  HasTextureFloat = false;
}

} // namespace GL
