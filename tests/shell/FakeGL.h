// A GL entry-point table of stubs that records what the tests look at: names
// handed out, draw calls with their index counts, bindings and state changes.
#pragma once
#include <string>
#include <type_traits>
#include <vector>

#include "shell/screen/gl/GLFunctions.h"

namespace FakeGL {

struct TLog {
  GL::GLuint NextName = 1;
  std::vector<int32_t> DrawIndexCounts;
  std::vector<GL::GLuint> BoundTextures;
  int32_t Enables = 0;
  int32_t Disables = 0;
  std::vector<std::vector<GL::GLenum>> TexImageCalls; // target, level, internal, width, height
  std::vector<std::vector<int32_t>> SubImageCalls;    // x, y, width, height
};
inline TLog Log;

template <class R> R Zero() {
  if constexpr (!std::is_void_v<R>) return R{};
}

// Installs the stubs (and resets the log); the old table comes back at the end of the scope.
class TScope {
public:
  TScope() : Saved(GL::F) {
    Log = TLog();
    using namespace GL;
#define OMBRI_FAKE_STUB(Result, Name, Args) GL::F.Name = [] Args -> Result { return Zero<Result>(); };
    OMBRI_GL_FUNCTIONS(OMBRI_FAKE_STUB)
#undef OMBRI_FAKE_STUB
    GL::F.GenTextures = [](GL::GLsizei N, GL::GLuint* Names) {
      for (GL::GLsizei I = 0; I < N; I++) Names[I] = Log.NextName++;
    };
    GL::F.GenBuffers = GL::F.GenTextures;
    GL::F.GenFramebuffersEXT = GL::F.GenTextures;
    GL::F.GenRenderbuffersEXT = GL::F.GenTextures;
    GL::F.DrawElements = [](GL::GLenum, GL::GLsizei Count, GL::GLenum, const void*) {
      Log.DrawIndexCounts.push_back(Count);
    };
    GL::F.BindTexture = [](GL::GLenum, GL::GLuint Name) { Log.BoundTextures.push_back(Name); };
    GL::F.Enable = [](GL::GLenum) { Log.Enables++; };
    GL::F.Disable = [](GL::GLenum) { Log.Disables++; };
    GL::F.TexImage2D = [](GL::GLenum Target, GL::GLint Level, GL::GLint Internal, GL::GLsizei W, GL::GLsizei H,
                          GL::GLint, GL::GLenum, GL::GLenum, const void*) {
      Log.TexImageCalls.push_back({Target, GL::GLenum(Level), GL::GLenum(Internal), GL::GLenum(W), GL::GLenum(H)});
    };
    GL::F.TexSubImage2D = [](GL::GLenum, GL::GLint, GL::GLint X, GL::GLint Y, GL::GLsizei W, GL::GLsizei H,
                             GL::GLenum, GL::GLenum, const void*) { Log.SubImageCalls.push_back({X, Y, W, H}); };
  }
  ~TScope() { GL::F = Saved; }
  TScope(const TScope&) = delete;
  TScope& operator=(const TScope&) = delete;

private:
  GL::TFunctions Saved;
};

} // namespace FakeGL
