// The batch renderers.
#include "shell/screen/gl/QuvaSpriteBatch.h"

#include <cmath>

#include "shell/screen/gl/GLFunctions.h"
#include "shell/screen/gl/GLManager.h"

using namespace GL;

// Collects textured, coloured quads as vertices in memory and sends them to GL in as few draw
// calls as possible. Between BeginDraw and EndDraw, the sprite, line and point batches pick a
// texture, reserve an item's vertices with AddItem and fill them in. Flush uploads what is pending
// and draws it, which happens when the buffer is full, when the texture or blending changes, and
// at EndDraw. The index buffer is built once here, since items of one batch share the same
// triangle pattern, and CreateBuffers must have run before drawing begins.
TQuvaBatch::TQuvaBatch(int32_t VertexCapacity, int32_t VerticesPerItem, const std::vector<uint16_t>& ItemIndices,
                       int32_t VertexBufferBytes, bool Smooth)
    : VertexCapacity(VertexCapacity), VertexBufferBytes(VertexBufferBytes), VerticesPerItem(VerticesPerItem),
      IndicesPerItem(int32_t(ItemIndices.size())), VertexData(size_t(VertexCapacity)), Smooth(Smooth) {
  const int32_t Items = VertexCapacity / VerticesPerItem;
  IndexData.reserve(size_t(Items) * ItemIndices.size());
  // Each item repeats the pattern, shifted by its first vertex: with 4 vertices and the pattern 0,
  // 1, 2, 0, 2, 3, item 1 gets 4, 5, 6, 4, 6, 7. Indices are 16 bits wide, so a capacity above
  // 65536 vertices would wrap them.
  for (int32_t Item = 0; Item < Items; Item++)
    for (uint16_t I : ItemIndices) IndexData.push_back(uint16_t(Item * VerticesPerItem + I));
}

TQuvaBatch::~TQuvaBatch() {
  if (BuffersMade && F.DeleteBuffers != nullptr) {
    const GLuint Buffers[2] = {VertexBuffer, IndexBuffer};
    F.DeleteBuffers(2, Buffers);
  }
}

void TQuvaBatch::CreateBuffers() {
  // A repeated call replaces the old pair of buffers instead of leaking it.
  if (BuffersMade) {
    const GLuint Buffers[2] = {VertexBuffer, IndexBuffer};
    F.DeleteBuffers(2, Buffers);
  }
  GLuint Buffers[2] = {0, 0};
  F.GenBuffers(2, Buffers);
  VertexBuffer = Buffers[0];
  IndexBuffer = Buffers[1];
  F.BindBuffer(ARRAY_BUFFER, VertexBuffer);
  F.BufferData(ARRAY_BUFFER, VertexBufferBytes, nullptr, STREAM_DRAW);
  F.BindBuffer(ELEMENT_ARRAY_BUFFER, IndexBuffer);
  F.BufferData(ELEMENT_ARRAY_BUFFER, GLsizeiptr(IndexData.size() * sizeof(uint16_t)), IndexData.data(), STATIC_DRAW);
  F.BindBuffer(ARRAY_BUFFER, 0);
  F.BindBuffer(ELEMENT_ARRAY_BUFFER, 0);
  BuffersMade = true;
}

void TQuvaBatch::PushProjection() {
  GLint Viewport[4] = {0, 0, 0, 0};
  F.GetIntegerv(VIEWPORT, Viewport);
  F.MatrixMode(PROJECTION);
  F.PushMatrix();
  F.LoadIdentity();
  // Bottom and top are passed swapped, so y grows downwards from the top of the viewport.
  F.Ortho(Viewport[0], Viewport[0] + Viewport[2], Viewport[1] + Viewport[3], Viewport[1], -1, 1);
  F.MatrixMode(MODELVIEW);
  F.PushMatrix();
  F.LoadIdentity();
  // The shift by a fraction of a pixel keeps edges at whole coordinates off the pixel centres and
  // borders, where rounding could go either way.
  F.Translatef(0.375f, 0.375f, 0);
  // Saves the depth test's state too, so PopProjection can restore it; the two calls must stay
  // paired.
  F.PushAttrib(DEPTH_BUFFER_ATTRIB);
  F.Disable(DEPTH_TEST);
}

void TQuvaBatch::PopProjection() {
  F.PopAttrib();
  F.MatrixMode(PROJECTION);
  F.PopMatrix();
  F.MatrixMode(MODELVIEW);
  F.PopMatrix();
}

void TQuvaBatch::BeginDraw(bool Push) {
  ProjectionPushed = Push;
  Texture = 0;
  Vertices = 0;
  Indices = 0;
  if (Push) PushProjection();
  // The pointer calls below record the buffer bound at that moment, so binding comes first; their
  // last argument is then a byte offset into it. A vertex is 32 bytes: position at 0, texture
  // coordinates at 8, colour at 16.
  F.BindBuffer(ARRAY_BUFFER, VertexBuffer);
  F.BindBuffer(ELEMENT_ARRAY_BUFFER, IndexBuffer);
  F.EnableClientState(VERTEX_ARRAY);
  F.EnableClientState(TEXTURE_COORD_ARRAY);
  F.EnableClientState(COLOR_ARRAY);
  F.VertexPointer(2, FLOAT, 32, reinterpret_cast<const void*>(0));
  F.TexCoordPointer(2, FLOAT, 32, reinterpret_cast<const void*>(8));
  F.ColorPointer(4, FLOAT, 32, reinterpret_cast<const void*>(16));
  Open = true;
}

void TQuvaBatch::Flush() {
  // With nothing pending no GL state is touched, so callers may flush freely.
  if (Vertices == 0) return;
  GLManager::SetBlending(Blending);
  if (Blending) GLManager::SetBlendFunc(int32_t(SRC_ALPHA), int32_t(ONE_MINUS_SRC_ALPHA));
  GLManager::SetTexturing(true);
  GLManager::BindTexture(int32_t(Texture));
  // New storage of just the vertices drawn: the driver hands out fresh memory
  // instead of waiting for the previous draw, and clears no more than it fills
  // (a software renderer clears a whole new buffer).
  F.BufferData(ARRAY_BUFFER, GLsizeiptr(Vertices) * GLsizeiptr(sizeof(TBatchVertex)), VertexData.data(), STREAM_DRAW);
  if (Smooth) F.Enable(POLYGON_SMOOTH);
  // The same vertices are drawn once for each clip part, so the counters are reset only
  // afterwards.
  GLManager::ForEachClip([&] { F.DrawElements(TRIANGLES, Indices, UNSIGNED_SHORT, nullptr); });
  if (Smooth) F.Disable(POLYGON_SMOOTH);
  Draws++;
  Vertices = 0;
  Indices = 0;
}

void TQuvaBatch::EndDraw() {
  if (!Open) return;
  // Must come before the arrays and buffers are released, as the last items still need them.
  Flush();
  F.DisableClientState(VERTEX_ARRAY);
  F.DisableClientState(TEXTURE_COORD_ARRAY);
  F.DisableClientState(COLOR_ARRAY);
  F.BindBuffer(ARRAY_BUFFER, 0);
  F.BindBuffer(ELEMENT_ARRAY_BUFFER, 0);
  if (ProjectionPushed) PopProjection();
  ProjectionPushed = false;
  Open = false;
}

void TQuvaBatch::SetBlending(bool On) {
  if (On == Blending) return;
  // Pending items were added under the old mode and must be drawn with it before it changes.
  Flush();
  Blending = On;
}

void TQuvaBatch::SetTexture(uint32_t Name, int32_t Width, int32_t Height) {
  if (Name != Texture) {
    Flush();
    Texture = Name;
  }
  // Updated even when the name stays the same. The factors turn texels into 0..1 coordinates: at
  // width 256, texel 64 becomes 0.25. A zero size gives 1 rather than a division by zero.
  InvWidth = Width != 0 ? 1.0f / float(Width) : 1.0f;
  InvHeight = Height != 0 ? 1.0f / float(Height) : 1.0f;
}

// Counts the item before its vertices are written, so the caller must fill all of them before
// anything flushes. The pointer addresses storage that later items reuse after a flush.
TBatchVertex* TQuvaBatch::AddItem() {
  if (Vertices + VerticesPerItem > VertexCapacity) Flush();
  TBatchVertex* First = &VertexData[size_t(Vertices)];
  Vertices += VerticesPerItem;
  Indices += IndicesPerItem;
  return First;
}

namespace {
void Put(TBatchVertex& V, float X, float Y, float U, float Vt, const TBatchColour& C) {
  V = TBatchVertex{X, Y, U, Vt, C.R, C.G, C.B, C.A};
}
} // namespace

TQuvaSpriteBatch::TQuvaSpriteBatch() : TQuvaBatch(VertexCapacityCount, 4, {0, 1, 2, 0, 2, 3}, 4194304, false) {}

void TQuvaSpriteBatch::Draw(const TTextureInfo& Info, const TQuadRect& Dest, const TBatchColour& Colour,
                            const TQuadRect& Source) {
  // Has to precede the use of InvWidth and InvHeight, which it sets for this texture.
  SetTexture(Info.Texture, Info.Width, Info.Height);
  const float L = Dest.X, T = Dest.Y, R = Dest.X + Dest.Width, B = Dest.Y + Dest.Height;
  const float U0 = Source.X * InvWidth, V0 = Source.Y * InvHeight;
  const float U1 = (Source.X + Source.Width) * InvWidth, V1 = (Source.Y + Source.Height) * InvHeight;
  TBatchVertex* V = AddItem();
  Put(V[0], L, T, U0, V0, Colour);
  Put(V[1], R, T, U1, V0, Colour);
  Put(V[2], R, B, U1, V1, Colour);
  Put(V[3], L, B, U0, V1, Colour);
  if (VertexCount() >= Capacity()) Flush();
}

void TQuvaSpriteBatch::DrawAlpha(const TTextureInfo& Info, float Alpha, const TQuadRect& Source,
                                 const TQuadRect& Dest) {
  Draw(Info, Dest, TBatchColour{1, 1, 1, Alpha}, Source);
}

TQuvaLineBatch::TQuvaLineBatch()
    : TQuvaBatch(VertexCapacityCount, 8, {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5, 4, 5, 6, 6, 5, 7}, 2097152, true) {}

void TQuvaLineBatch::AddLine(const TTextureInfo& Info, const TBatchColour& Colour, float X1, float Y1, float X2,
                             float Y2, float W1, float W2) {
  SetTexture(Info.Texture, Info.Width, Info.Height);
  float DX = X2 - X1, DY = Y2 - Y1;
  const float Length = std::sqrt(DX * DX + DY * DY);
  // A line of no length has no direction; the tiny factor leaves DX and DY near zero, so its
  // vertices collapse and it covers no area.
  const float Factor = Length > 1e-8f ? 1.0f / Length : 1e-8f;
  DX *= Factor;
  DY *= Factor;
  const float NX = -DY, NY = DX;
  const float H1 = W1 * 0.5f, H2 = W2 * 0.5f;
  TBatchVertex* V = AddItem();
  // Caps extend the line by half its width at each end. From (10, 20) to (30, 20) with both widths
  // 4, the corners span x 8 to 32 and y 18 to 22. The caps take the texture's outer halves, while
  // the body stretches its middle column, u = 0.5.
  Put(V[0], X1 - DX * H1 + NX * H1, Y1 - DY * H1 + NY * H1, 0.0f, 0.0f, Colour);
  Put(V[1], X1 - DX * H1 - NX * H1, Y1 - DY * H1 - NY * H1, 0.0f, 1.0f, Colour);
  Put(V[2], X1 + NX * H1, Y1 + NY * H1, 0.5f, 0.0f, Colour);
  Put(V[3], X1 - NX * H1, Y1 - NY * H1, 0.5f, 1.0f, Colour);
  Put(V[4], X2 + NX * H2, Y2 + NY * H2, 0.5f, 0.0f, Colour);
  Put(V[5], X2 - NX * H2, Y2 - NY * H2, 0.5f, 1.0f, Colour);
  Put(V[6], X2 + DX * H2 + NX * H2, Y2 + DY * H2 + NY * H2, 1.0f, 0.0f, Colour);
  Put(V[7], X2 + DX * H2 - NX * H2, Y2 + DY * H2 - NY * H2, 1.0f, 1.0f, Colour);
  if (VertexCount() >= Capacity()) Flush();
}

TQuvaPointBatch::TQuvaPointBatch() : TQuvaBatch(VertexCapacityCount, 4, {0, 1, 2, 0, 2, 3}, 2097152, true) {}

void TQuvaPointBatch::AddPoint(const TTextureInfo& Info, const TBatchColour& Colour, float Size, float X, float Y) {
  SetTexture(Info.Texture, Info.Width, Info.Height);
  TBatchVertex* V = AddItem();
  // X and Y are the top left corner, not the centre, and the whole texture is spread over the Size
  // by Size square.
  Put(V[0], X, Y, 0, 0, Colour);
  Put(V[1], X + Size, Y, 1, 0, Colour);
  Put(V[2], X + Size, Y + Size, 1, 1, Colour);
  Put(V[3], X, Y + Size, 0, 1, Colour);
  if (VertexCount() >= Capacity()) Flush();
}
