// Showing a part of the back buffer through GLX_MESA_copy_sub_buffer.
#include "shell/window/PartialPresent.h"

#include <algorithm>
#include <atomic>

#include "shell/screen/gl/GLFunctions.h"
// Last: the X headers define names such as Status.
#include <X11/Xlib.h>

namespace PartialPresent {

namespace {
// The GLX entry points, declared with the types they have (a display is a
// pointer, a drawable an X resource number, a context a pointer).
using TGetCurrentDisplay = void* (*)();
using TGetCurrentDrawable = unsigned long (*)();
using TGetCurrentContext = void* (*)();
using TQueryContext = int (*)(void* Display, void* Context, int Attribute, int* Value);
using TQueryExtensionsString = const char* (*)(void* Display, int Screen);
using TQueryCurrentRendererInteger = int (*)(int Attribute, unsigned int* Value);
using TCopySubBuffer = void (*)(void* Display, unsigned long Drawable, int X, int Y, int Width, int Height);

constexpr int GLX_SCREEN = 0x800C;
constexpr int GLX_RENDERER_ACCELERATED_MESA = 0x8186;

TGetCurrentDisplay GetCurrentDisplay = nullptr;
TGetCurrentDrawable GetCurrentDrawable = nullptr;
TCopySubBuffer CopySubBuffer = nullptr;

template <class T> T Resolve(void* (*Loader)(const char*), const char* Name) {
  return reinterpret_cast<T>(Loader(Name));
}

// The X server refuses a part that lies outside the back buffer, as it may for a
// frame drawn while the window's size changed again before its size event came,
// and Xlib's own handler of the refusal ends the program. Ours notes a refused
// image of the shared-memory extension, with which the renderer shows the parts,
// and leaves every other error to the handler before it.
constexpr unsigned char ShmPutImageRequest = 3;
bool HandlerInstalled = false;
XErrorHandler PreviousHandler = nullptr;
int ShmMajorOpcode = -1;
std::atomic<bool> PartRefused{false};

int NoteRefusedPart(Display* Connection, XErrorEvent* Error) {
  if (Error != nullptr && ShmMajorOpcode >= 0 && Error->request_code == ShmMajorOpcode &&
      Error->minor_code == ShmPutImageRequest) {
    PartRefused = true;
    return 0;
  }
  return PreviousHandler != nullptr ? PreviousHandler(Connection, Error) : 0;
}

void InstallErrorHandler(void* CurrentDisplay) {
  int Major = -1, FirstEvent = 0, FirstError = 0;
  if (!XQueryExtension(static_cast<Display*>(CurrentDisplay), "MIT-SHM", &Major, &FirstEvent, &FirstError)) return;
  ShmMajorOpcode = Major;
  PreviousHandler = XSetErrorHandler(&NoteRefusedPart);
  HandlerInstalled = true;
}

// Gives the handler before ours back, unless another took our place since.
void RemoveErrorHandler() {
  if (HandlerInstalled) {
    const XErrorHandler Current = XSetErrorHandler(PreviousHandler);
    if (Current != &NoteRefusedPart) XSetErrorHandler(Current);
  }
  HandlerInstalled = false;
  PreviousHandler = nullptr;
  ShmMajorOpcode = -1;
}

} // namespace

bool Find(void* (*Loader)(const char* Name)) {
  Forget();
  if (Loader == nullptr) return false;
  const auto Display = Resolve<TGetCurrentDisplay>(Loader, "glXGetCurrentDisplay");
  const auto Drawable = Resolve<TGetCurrentDrawable>(Loader, "glXGetCurrentDrawable");
  const auto Context = Resolve<TGetCurrentContext>(Loader, "glXGetCurrentContext");
  const auto QueryContext = Resolve<TQueryContext>(Loader, "glXQueryContext");
  const auto Extensions = Resolve<TQueryExtensionsString>(Loader, "glXQueryExtensionsString");
  const auto Renderer = Resolve<TQueryCurrentRendererInteger>(Loader, "glXQueryCurrentRendererIntegerMESA");
  const auto Copy = Resolve<TCopySubBuffer>(Loader, "glXCopySubBufferMESA");
  if (Display == nullptr || Drawable == nullptr || Context == nullptr || QueryContext == nullptr ||
      Extensions == nullptr || Renderer == nullptr || Copy == nullptr)
    return false;
  // No current GLX context: the window's GL goes another way (EGL).
  void* const CurrentDisplay = Display();
  void* const CurrentContext = Context();
  if (CurrentDisplay == nullptr || CurrentContext == nullptr || Drawable() == 0) return false;
  int Screen = 0;
  if (QueryContext(CurrentDisplay, CurrentContext, GLX_SCREEN, &Screen) != 0) return false;
  const char* Names = Extensions(CurrentDisplay, Screen);
  if (!GL::HasExtension(Names, "GLX_MESA_copy_sub_buffer") || !GL::HasExtension(Names, "GLX_MESA_query_renderer"))
    return false;
  // An accelerated renderer draws whole frames for nothing: it keeps its swaps.
  unsigned int Accelerated = 1;
  if (!Renderer(GLX_RENDERER_ACCELERATED_MESA, &Accelerated) || Accelerated != 0) return false;
  GetCurrentDisplay = Display;
  GetCurrentDrawable = Drawable;
  CopySubBuffer = Copy;
  InstallErrorHandler(CurrentDisplay);
  return true;
}

void Forget() {
  RemoveErrorHandler();
  PartRefused = false;
  GetCurrentDisplay = nullptr;
  GetCurrentDrawable = nullptr;
  CopySubBuffer = nullptr;
}

bool Available() { return CopySubBuffer != nullptr; }

bool TakeRefusal() { return PartRefused.exchange(false); }

bool Show(int32_t X, int32_t Y, int32_t Width, int32_t Height, int32_t ClientWidth, int32_t ClientHeight) {
  if (!Available()) return false;
  void* const Display = GetCurrentDisplay();
  const unsigned long Drawable = GetCurrentDrawable();
  if (Display == nullptr || Drawable == 0) return false;
  const auto Clip = [](int32_t From, int32_t Size, int32_t Limit, int32_t& First, int32_t& Last) {
    First = std::clamp(From, 0, std::max(Limit, 0));
    Last = int32_t(std::clamp<int64_t>(int64_t(From) + std::max(Size, 0), First, std::max(Limit, 0)));
  };
  int32_t Left = 0, Right = 0, Top = 0, Bottom = 0;
  Clip(X, Width, ClientWidth, Left, Right);
  Clip(Y, Height, ClientHeight, Top, Bottom);
  // GLX counts rows from the bottom.
  if (Right > Left && Bottom > Top)
    CopySubBuffer(Display, Drawable, Left, ClientHeight - Bottom, Right - Left, Bottom - Top);
  return true;
}

} // namespace PartialPresent
