// Tests of the batches, the state cache, TTexture and the entry-point table on a
// table of recording stubs (no GL context needed).
#include <gtest/gtest.h>

#include "FakeGL.h"
#include "shell/screen/gl/GLManager.h"
#include "shell/screen/gl/QuvaSpriteBatch.h"
#include "shell/screen/gl/Textures.h"

namespace GLBatchTest {

namespace {

TEST(GLBatches, SpriteBatchFlushesAtCapacityAndOnTextureChanges) {
  FakeGL::TScope Fake;
  GLManager::Reset();
  TQuvaSpriteBatch Batch;
  Batch.CreateBuffers();
  Batch.BeginDraw(false);
  const TTextureInfo A{7, 256, 256}, B{8, 64, 64};
  for (int32_t I = 0; I < 8191; I++) Batch.Draw(A, {0, 0, 8, 8}, {}, {0, 0, 8, 8});
  EXPECT_TRUE(FakeGL::Log.DrawIndexCounts.empty());
  Batch.Draw(A, {0, 0, 8, 8}, {}, {0, 0, 8, 8}); // the 8192nd quad fills the vertex array
  ASSERT_EQ(FakeGL::Log.DrawIndexCounts.size(), 1u);
  EXPECT_EQ(FakeGL::Log.DrawIndexCounts[0], 8192 * 6);
  EXPECT_EQ(Batch.VertexCount(), 0);
  Batch.Draw(A, {0, 0, 8, 8}, {}, {0, 0, 8, 8}); // and it goes on
  EXPECT_EQ(Batch.VertexCount(), 4);

  // Alternating textures: one draw per switch.
  for (int32_t I = 0; I < 6; I++) Batch.Draw(I % 2 ? A : B, {0, 0, 8, 8}, {}, {0, 0, 8, 8});
  Batch.EndDraw();
  EXPECT_EQ(FakeGL::Log.DrawIndexCounts, (std::vector<int32_t>{8192 * 6, 6, 6, 6, 6, 6, 6, 6}));
  // The state cache binds each texture only when it changes.
  EXPECT_EQ(FakeGL::Log.BoundTextures, (std::vector<GL::GLuint>{7, 8, 7, 8, 7, 8, 7}));
  const int32_t Enables = FakeGL::Log.Enables;
  GLManager::SetBlending(true);
  GLManager::SetTexturing(true);
  EXPECT_EQ(FakeGL::Log.Enables, Enables); // already on
}

TEST(GLBatches, LinesAreEightVerticesAndSixTriangles) {
  FakeGL::TScope Fake;
  TQuvaLineBatch Lines;
  Lines.CreateBuffers();
  Lines.BeginDraw(false);
  Lines.AddLine({1, 256, 256}, {}, 10, 10, 20, 10, 4, 4);
  EXPECT_EQ(Lines.VertexCount(), 8);
  EXPECT_EQ(Lines.IndexCount(), 18);
  Lines.EndDraw();
  ASSERT_EQ(FakeGL::Log.DrawIndexCounts.size(), 1u);
  EXPECT_EQ(FakeGL::Log.DrawIndexCounts[0], 18);
}

TEST(GLBatches, EntryPointsNeedBothExtensions) {
  FakeGL::TScope Fake;
  static const char* Extensions = nullptr;
  struct Case {
    const char* Extensions;
    bool Loaded, Float;
  };
  for (const Case& C :
       {Case{"GL_ARB_vertex_buffer_object GL_EXT_framebuffer_object GL_ARB_texture_float", true, true},
        Case{"GL_ARB_vertex_buffer_object GL_EXT_framebuffer_object", true, false},
        Case{"GL_ARB_vertex_buffer_object GL_EXT_framebuffer_objects", false, false},
        Case{"GL_EXT_framebuffer_object", false, false}}) {
    SCOPED_TRACE(C.Extensions);
    Extensions = C.Extensions;
    const GL::TFunctions Stubs = GL::F;
    static GL::TFunctions Source;
    Source = Stubs;
    Source.GetString = [](GL::GLenum) { return reinterpret_cast<const unsigned char*>(Extensions); };
    Source.GetIntegerv = [](GL::GLenum, GL::GLint* V) { *V = 2048; };
    // A loader that serves the stubs by name.
    auto Loader = [](const char* Name) -> void* {
      using namespace GL;
#define OMBRI_FAKE_LOOKUP(Result, N, Args) \
  if (std::string(Name) == "gl" #N) return reinterpret_cast<void*>(Source.N);
      OMBRI_GL_FUNCTIONS(OMBRI_FAKE_LOOKUP)
#undef OMBRI_FAKE_LOOKUP
      return nullptr;
    };
    Textures::MaxTextureSize = 256;
    EXPECT_EQ(GL::Load(Loader), C.Loaded);
    if (C.Loaded) {
      EXPECT_EQ(GL::HasTextureFloat, C.Float);
      EXPECT_EQ(Textures::MaxTextureSize, 2048);
    }
    GL::F = Stubs;
  }
  EXPECT_FALSE(GL::Load([](const char*) -> void* { return nullptr; }));
}

TEST(TTextureTest, TilingOfLongImages) {
  FakeGL::TScope Fake;
  struct Case {
    int32_t Width, Height, MaxSize;
    bool Fits;
    int32_t TileSize, StripsPerTile, TileCount, Mode;
  };
  const Case Cases[] = {
      {4096, 64, 1024, true, 1024, 16, 1, 1},  // four strips stacked in one tile
      {4096, 64, 4096, true, 4096, 64, 1, 0},  // one 4096 x 4096 texture
      {4096, 64, 8192, true, 4096, 64, 1, 0},
      {64, 4096, 1024, true, 1024, 16, 1, 2},  // vertical strips side by side
      {300, 5000, 256, true, 256, 0, 0, 0},    // the short side does not fit a tile: see below
      {32, 32, 256, true, 32, 1, 1, 0},
      {20000, 100, 1024, true, 1024, 10, 2, 1}, // 20 strips in two tiles
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Width << "x" << C.Height << " max " << C.MaxSize);
    Textures::MaxTextureSize = C.MaxSize;
    TTexture T(C.Width, C.Height, 32);
    if (C.Width == 300) {
      EXPECT_FALSE(T.ComputeTiling());
      EXPECT_FALSE(T.Upload(false));
      continue;
    }
    ASSERT_TRUE(T.ComputeTiling());
    EXPECT_EQ((std::array{T.TileSize, T.StripsPerTile, T.TileCount, T.TileMode}),
              (std::array{C.TileSize, C.StripsPerTile, C.TileCount, C.Mode}));
  }
  // Uploading the 4096 x 64 image at 1024: one RGBA8 tile of 1024 x 1024 with
  // its four strips one below the other.
  Textures::MaxTextureSize = 1024;
  TTexture T(4096, 64, 32);
  FakeGL::Log.TexImageCalls.clear();
  ASSERT_TRUE(T.Upload(true));
  ASSERT_EQ(FakeGL::Log.TexImageCalls.size(), 1u);
  EXPECT_EQ(FakeGL::Log.TexImageCalls[0][2], GL::RGBA8);
  EXPECT_EQ(FakeGL::Log.TexImageCalls[0][3], 1024u);
  EXPECT_EQ(FakeGL::Log.SubImageCalls,
            (std::vector<std::vector<int32_t>>{{0, 0, 1024, 64}, {0, 64, 1024, 64}, {0, 128, 1024, 64},
                                               {0, 192, 1024, 64}}));
  Textures::MaxTextureSize = 256;
}

TEST(TTextureTest, PixelsLinesAndColourKey) {
  FakeGL::TScope Fake;
  TTexture T(8, 4, 32);
  T.SetPixel(-1, 0, 5); // outside: ignored
  T.SetPixel(8, 0, 5);
  T.DrawLine(0, 0, 0xAA, 3, 6); // Bresenham from (0, 0) to (6, 3)
  std::string Art;
  for (int32_t Y = 0; Y < 4; Y++) {
    for (int32_t X = 0; X < 8; X++) Art += T.GetPixel(X, Y) == 0xAA ? '#' : '.';
    Art += '\n';
  }
  EXPECT_EQ(Art, "##......\n..##....\n....##..\n......#.\n");
  T.DrawLine(7, 3, 0xBB, 0, 7); // vertical, both ends
  for (int32_t Y = 0; Y < 4; Y++) EXPECT_EQ(T.GetPixel(7, Y), 0xBBu);
  T.FillRect({-2, -2, 4, 4}, 0xCC); // clipped to the image
  EXPECT_EQ(T.GetPixel(1, 1), 0xCCu);
  EXPECT_EQ(T.GetPixel(2, 2), 0u);
  T.SetColorKey(0xCC);
  EXPECT_EQ(T.GetPixel(1, 1), 0u);
  EXPECT_TRUE(T.Blended);
  T.Clear();
  EXPECT_FALSE(T.Blended);
  EXPECT_EQ(T.Alpha, 255);

  // Three bytes per pixel: the byte after the pixel keeps its value.
  TTexture RGB(4, 1, 24);
  RGB.SetPixel(1, 0, 0x11223344);
  RGB.SetPixel(0, 0, 0xFFAABBCC);
  EXPECT_EQ(RGB.GetPixel(0, 0), 0xAABBCCu);
  EXPECT_EQ(RGB.GetPixel(1, 0), 0x223344u);
}

TEST(TTextureTest, SoftLineAndPointTextures) {
  const std::vector<uint8_t> Line = Globals::MakeLineTexturePixels();
  const std::vector<uint8_t> Point = Globals::MakePointTexturePixels();
  ASSERT_EQ(Line.size(), 256u * 256u * 4u);
  auto At = [](const std::vector<uint8_t>& P, int32_t X, int32_t Y) { return P[(size_t(Y) * 256 + X) * 4]; };
  EXPECT_EQ(At(Line, 128, 128), 255);
  EXPECT_EQ(At(Line, 0, 0), 0);    // corner: r > 1
  EXPECT_EQ(At(Line, 0, 128), 80); // r = 0.98838: round((1 - r^32) x 255)
  EXPECT_EQ(At(Point, 128, 128), 255);
  EXPECT_EQ(At(Point, 255, 128), 255); // r = 0.664: r^64 is tiny
  EXPECT_EQ(Line[(128 * 256 + 128) * 4 + 3], 255);
}

} // namespace

}  // namespace GLBatchTest
