// The OpenGL entry points the screen uses, resolved at run time into one table
// through the window's loader. All GL calls of the program go through it, so a
// test can record them by filling the table with its own functions.
#pragma once
#include <cstddef>
#include <cstdint>

namespace GL {

using GLenum = unsigned int;
using GLuint = unsigned int;
using GLint = int;
using GLsizei = int;
using GLfloat = float;
using GLdouble = double;
using GLboolean = unsigned char;
using GLbitfield = unsigned int;
using GLsizeiptr = ptrdiff_t;
using GLintptr = ptrdiff_t;

// Resolves one entry point by name (SDL_GL_GetProcAddress); nullptr when missing.
using TLoader = void* (*)(const char* Name);

// The single list of entry points, expanded once into the fields of TFunctions and once into the
// lookups of Load, so a new line here adds both. Each entry gives the result type, the name
// without its gl prefix and the parameter types; the parentheses around the types keep their
// commas from splitting the macro argument. The name must match the driver's export, suffix
// included: GenFramebuffersEXT is looked up as glGenFramebuffersEXT. Every entry is mandatory,
// since Load fails on the first one that is missing.
#define OMBRI_GL_FUNCTIONS(X)                                                                    \
  X(void, Enable, (GLenum))                                                                      \
  X(void, Disable, (GLenum))                                                                     \
  X(void, BlendFunc, (GLenum, GLenum))                                                           \
  X(void, BindTexture, (GLenum, GLuint))                                                         \
  X(void, GenTextures, (GLsizei, GLuint*))                                                       \
  X(void, DeleteTextures, (GLsizei, const GLuint*))                                              \
  X(void, TexImage2D, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)) \
  X(void, TexSubImage2D, (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)) \
  X(void, TexParameteri, (GLenum, GLenum, GLint))                                                \
  X(void, TexEnvi, (GLenum, GLenum, GLint))                                                      \
  X(void, PixelStorei, (GLenum, GLint))                                                          \
  X(void, GetIntegerv, (GLenum, GLint*))                                                         \
  X(const unsigned char*, GetString, (GLenum))                                                   \
  X(GLenum, GetError, ())                                                                        \
  X(void, Viewport, (GLint, GLint, GLsizei, GLsizei))                                            \
  X(void, Scissor, (GLint, GLint, GLsizei, GLsizei))                                             \
  X(void, ClearColor, (GLfloat, GLfloat, GLfloat, GLfloat))                                      \
  X(void, Clear, (GLbitfield))                                                                   \
  X(void, MatrixMode, (GLenum))                                                                  \
  X(void, LoadIdentity, ())                                                                      \
  X(void, PushMatrix, ())                                                                        \
  X(void, PopMatrix, ())                                                                         \
  X(void, Ortho, (GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble))                   \
  X(void, MultMatrixf, (const GLfloat*))                                                         \
  X(void, Translatef, (GLfloat, GLfloat, GLfloat))                                               \
  X(void, Rotatef, (GLfloat, GLfloat, GLfloat, GLfloat))                                         \
  X(void, Scalef, (GLfloat, GLfloat, GLfloat))                                                   \
  X(void, PushAttrib, (GLbitfield))                                                              \
  X(void, PopAttrib, ())                                                                         \
  X(void, PolygonMode, (GLenum, GLenum))                                                         \
  X(void, ShadeModel, (GLenum))                                                                  \
  X(void, Hint, (GLenum, GLenum))                                                                \
  X(void, Color4f, (GLfloat, GLfloat, GLfloat, GLfloat))                                         \
  X(void, EnableClientState, (GLenum))                                                           \
  X(void, DisableClientState, (GLenum))                                                          \
  X(void, VertexPointer, (GLint, GLenum, GLsizei, const void*))                                  \
  X(void, TexCoordPointer, (GLint, GLenum, GLsizei, const void*))                                \
  X(void, ColorPointer, (GLint, GLenum, GLsizei, const void*))                                   \
  X(void, DrawElements, (GLenum, GLsizei, GLenum, const void*))                                  \
  X(void, ReadPixels, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*))                   \
  X(void, Finish, ())                                                                            \
  X(void, GenBuffers, (GLsizei, GLuint*))                                                        \
  X(void, DeleteBuffers, (GLsizei, const GLuint*))                                               \
  X(void, BindBuffer, (GLenum, GLuint))                                                          \
  X(void, BufferData, (GLenum, GLsizeiptr, const void*, GLenum))                                 \
  X(void, BufferSubData, (GLenum, GLintptr, GLsizeiptr, const void*))                            \
  X(void, GenFramebuffersEXT, (GLsizei, GLuint*))                                                \
  X(void, DeleteFramebuffersEXT, (GLsizei, const GLuint*))                                       \
  X(void, BindFramebufferEXT, (GLenum, GLuint))                                                  \
  X(void, FramebufferTexture2DEXT, (GLenum, GLenum, GLenum, GLuint, GLint))                      \
  X(void, GenRenderbuffersEXT, (GLsizei, GLuint*))                                               \
  X(void, DeleteRenderbuffersEXT, (GLsizei, const GLuint*))                                      \
  X(void, BindRenderbufferEXT, (GLenum, GLuint))                                                 \
  X(void, RenderbufferStorageEXT, (GLenum, GLenum, GLsizei, GLsizei))                            \
  X(void, FramebufferRenderbufferEXT, (GLenum, GLenum, GLenum, GLuint))                          \
  X(GLenum, CheckFramebufferStatusEXT, (GLenum))

// A plain value that Load and Unload assign as a whole. Every pointer starts null, so no call may
// go through the table before Load succeeds or after Unload; code that can run then has to test
// the pointer first, as DeleteTexture does with F.DeleteTextures.
struct TFunctions {
// The entry X(void, Enable, (GLenum)) becomes the field void(*Enable)(GLenum) = nullptr.
#define OMBRI_GL_FIELD(Result, Name, Args) Result(*Name) Args = nullptr;
  OMBRI_GL_FUNCTIONS(OMBRI_GL_FIELD)
#undef OMBRI_GL_FIELD
};

// The table every GL call goes through.
extern TFunctions F;
// Whether the context offers float textures (GL_ARB_texture_float); without it
// framebuffers get RGBA8 colour textures.
extern bool HasTextureFloat;

// Resolves every entry point (GL 1.1 to 2.0, vertex buffer objects, framebuffer
// objects; the two extensions must also be named in the extension string) and
// reads the maximum texture size. False at the first one missing.
bool Load(TLoader Loader);
// Empties the table (after the context is gone).
void Unload();
// Whether Name appears as a whole word in the extension string Extensions.
bool HasExtension(const char* Extensions, const char* Name);

// The constants used (values of the OpenGL headers).
constexpr GLenum TEXTURE_2D = 0x0DE1, TEXTURE_CUBE_MAP = 0x8513, TEXTURE_CUBE_MAP_POSITIVE_X = 0x8515;
// BLEND is switched through GLManager::SetBlending; a direct F.Enable would leave the cached flag
// stale, and a later setter call could then be skipped.
constexpr GLenum BLEND = 0x0BE2, DEPTH_TEST = 0x0B71, POLYGON_SMOOTH = 0x0B41, LINE_SMOOTH = 0x0B20,
                 POINT_SMOOTH = 0x0B10;
// Together these weigh the new colour by its alpha and the old one by the rest: alpha 0.25 gives a
// quarter of the new and three quarters of the old.
constexpr GLenum SRC_ALPHA = 0x0302, ONE_MINUS_SRC_ALPHA = 0x0303;
// RGBA and RGB describe the pixels handed over, while RGBA8, RGB8 and RGBA32F choose how the
// texture stores them. UploadCells combines either kind of storage with RGBA and UNSIGNED_BYTE, so
// its source stays at 4 bytes a pixel, 2560 for a row of 640. RGBA32F needs HasTextureFloat.
constexpr GLenum RGBA = 0x1908, RGB = 0x1907, RGBA8 = 0x8058, RGB8 = 0x8051, RGBA32F = 0x8814, FLOAT = 0x1406,
                 UNSIGNED_BYTE = 0x1401, UNSIGNED_SHORT = 0x1403;
// With LINEAR filtering, REPEAT would mix the opposite edge into the border pixels; CLAMP_TO_EDGE
// makes them repeat their own edge instead.
constexpr GLenum TEXTURE_MIN_FILTER = 0x2801, TEXTURE_MAG_FILTER = 0x2800, TEXTURE_WRAP_S = 0x2802,
                 TEXTURE_WRAP_T = 0x2803, TEXTURE_WRAP_R = 0x8072, LINEAR = 0x2601, NEAREST = 0x2600,
                 CLAMP_TO_EDGE = 0x812F, REPEAT = 0x2901;
// MODULATE multiplies each texel by the vertex colour, which is how white glyph texels take a
// palette colour; REPLACE ignores that colour. DrawUpsideDown has to go back to MODULATE, or later
// glyphs would lose their colours.
constexpr GLenum TEXTURE_ENV = 0x2300, TEXTURE_ENV_MODE = 0x2200, MODULATE = 0x2100, REPLACE = 0x1E01;
// A row length of 0 means that rows are as long as the uploaded width. An alignment of 4 fits any
// row of 4-byte pixels, but not every RGB row: 5 pixels take 15 bytes, and GL would step 16.
constexpr GLenum UNPACK_ROW_LENGTH = 0x0CF2, UNPACK_ALIGNMENT = 0x0CF5, PACK_ALIGNMENT = 0x0D05;
// Asking GetIntegerv for VIEWPORT writes four integers, for MAX_TEXTURE_SIZE one. SCISSOR_TEST
// cuts clears as well as draws, so it is turned off again after each clipped pass.
constexpr GLenum MAX_TEXTURE_SIZE = 0x0D33, VIEWPORT = 0x0BA2, EXTENSIONS = 0x1F03, SCISSOR_TEST = 0x0C11;
// Bits to be combined for one Clear: ClearTarget passes all three, 0x4500.
constexpr GLbitfield COLOR_BUFFER_BIT = 0x4000, DEPTH_BUFFER_BIT = 0x0100, STENCIL_BUFFER_BIT = 0x0400;
// MatrixMode picks the matrix that later matrix calls change. BeginScreen sets the projection
// first and leaves MODELVIEW selected.
constexpr GLenum PROJECTION = 0x1701, MODELVIEW = 0x1700;
// Shares its value with DEPTH_BUFFER_BIT but belongs to PushAttrib, where it saves the depth state
// instead of clearing the depth buffer.
constexpr GLbitfield DEPTH_BUFFER_ATTRIB = 0x0100;
constexpr GLenum FRONT_AND_BACK = 0x0408, FILL = 0x1B02, SMOOTH = 0x1D01;
constexpr GLenum PERSPECTIVE_CORRECTION_HINT = 0x0C50, GENERATE_MIPMAP_HINT = 0x8192,
                 LINE_SMOOTH_HINT = 0x0C52, POINT_SMOOTH_HINT = 0x0C51, POLYGON_SMOOTH_HINT = 0x0C53,
                 FOG_HINT = 0x0C54, NICEST = 0x1102;
// An array is read by DrawElements only while it is enabled with EnableClientState.
constexpr GLenum VERTEX_ARRAY = 0x8074, TEXTURE_COORD_ARRAY = 0x8078, COLOR_ARRAY = 0x8076;
constexpr GLenum TRIANGLES = 0x0004;
// While a buffer is bound to ARRAY_BUFFER, the pointer arguments of VertexPointer and its siblings
// are byte offsets into it, not addresses; ELEMENT_ARRAY_BUFFER does the same for the indices of
// DrawElements.
constexpr GLenum ARRAY_BUFFER = 0x8892, ELEMENT_ARRAY_BUFFER = 0x8893, STREAM_DRAW = 0x88E0,
                 STATIC_DRAW = 0x88E4;
// Binding name 0 to FRAMEBUFFER selects the window again, as ClearWindow does.
constexpr GLenum FRAMEBUFFER = 0x8D40, RENDERBUFFER = 0x8D41, COLOR_ATTACHMENT0 = 0x8CE0,
                 DEPTH_ATTACHMENT = 0x8D00, DEPTH_COMPONENT16 = 0x81A5, FRAMEBUFFER_COMPLETE = 0x8CD5;

} // namespace GL
