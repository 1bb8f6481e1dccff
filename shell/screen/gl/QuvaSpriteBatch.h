// The batch renderers: quads (sprites), thick antialiased lines and soft points
// collected in memory and drawn with one indexed call per texture or state change.
#pragma once
#include <cstdint>
#include <vector>

#include "shell/screen/gl/Textures.h"

struct TQuadRect {
  float X = 0, Y = 0, Width = 0, Height = 0;
};
struct TBatchColour {
  float R = 1, G = 1, B = 1, A = 1;
};

// One vertex: position, texture coordinates, colour (32 bytes).
struct TBatchVertex {
  float X, Y, U, V, R, G, B, A;
};
static_assert(sizeof(TBatchVertex) == 32);

// What the three batches share: buffers, the begin/draw/flush/end cycle.
class TQuvaBatch {
public:
  TQuvaBatch(int32_t VertexCapacity, int32_t VerticesPerItem, const std::vector<uint16_t>& ItemIndices,
             int32_t VertexBufferBytes, bool Smooth);
  virtual ~TQuvaBatch();
  TQuvaBatch(const TQuvaBatch&) = delete;
  TQuvaBatch& operator=(const TQuvaBatch&) = delete;

  void CreateBuffers();
  void BeginDraw(bool PushProjection);
  void EndDraw();
  void Flush();
  void SetBlending(bool On);
  void SetTexture(uint32_t Texture, int32_t Width, int32_t Height);

  int32_t VertexCount() const { return Vertices; }
  int32_t IndexCount() const { return Indices; }
  int32_t Capacity() const { return VertexCapacity; }
  // Draw calls made so far (for tests and measurements).
  int32_t DrawCalls() const { return Draws; }

protected:
  // Room for one more item (flushing when full); returns its first vertex.
  TBatchVertex* AddItem();

  uint32_t Texture = 0;
  float InvWidth = 1, InvHeight = 1;

private:
  void PushProjection();
  void PopProjection();

  int32_t VertexCapacity;
  int32_t VertexBufferBytes;
  int32_t VerticesPerItem;
  int32_t IndicesPerItem;
  std::vector<uint16_t> IndexData;
  std::vector<TBatchVertex> VertexData;
  uint32_t VertexBuffer = 0;
  uint32_t IndexBuffer = 0;
  int32_t Vertices = 0;
  int32_t Indices = 0;
  bool BuffersMade = false;
  bool ProjectionPushed = false;
  bool Blending = true;
  bool Smooth;
  bool Open = false;
  int32_t Draws = 0;
};

class TQuvaSpriteBatch : public TQuvaBatch {
public:
  static constexpr int32_t VertexCapacityCount = 32768;
  TQuvaSpriteBatch();
  // A quad of the texture's Source texels at Dest, in one colour.
  void Draw(const TTextureInfo& Texture, const TQuadRect& Dest, const TBatchColour& Colour, const TQuadRect& Source);
  // A white quad with the given alpha.
  void DrawAlpha(const TTextureInfo& Texture, float Alpha, const TQuadRect& Source, const TQuadRect& Dest);
};

class TQuvaLineBatch : public TQuvaBatch {
public:
  static constexpr int32_t VertexCapacityCount = 16384;
  TQuvaLineBatch();
  // A line from P1 (width W1) to P2 (width W2) with round soft ends.
  void AddLine(const TTextureInfo& Texture, const TBatchColour& Colour, float X1, float Y1, float X2, float Y2,
               float W1, float W2);
  void DrawLine(const TTextureInfo& Texture, const TBatchColour& Colour, float X1, float Y1, float X2, float Y2,
                float Width) {
    AddLine(Texture, Colour, X1, Y1, X2, Y2, Width, Width);
  }
};

class TQuvaPointBatch : public TQuvaBatch {
public:
  static constexpr int32_t VertexCapacityCount = 16384;
  TQuvaPointBatch();
  // A Size x Size quad with its top-left corner at (X, Y).
  void AddPoint(const TTextureInfo& Texture, const TBatchColour& Colour, float Size, float X, float Y);
  void DrawPoint(const TTextureInfo& Texture, const TBatchColour& Colour, float Size, float X, float Y) {
    AddPoint(Texture, Colour, Size, X, Y);
  }
};
