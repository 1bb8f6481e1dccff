// The window's X server asked directly: its real size, its place without a window manager,
// the pointer's place.
#include "shell/window/X11Window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h> // last: the X headers define names such as Status

#include <string>

namespace X11Window {

namespace {

struct TX11 {
  Display* Connection = nullptr;
  ::Window Id = 0;
};

TX11 Find(SDL_Window* Window) {
  SDL_SysWMinfo Info;
  SDL_VERSION(&Info.version);
  if (Window == nullptr || !SDL_GetWindowWMInfo(Window, &Info) || Info.subsystem != SDL_SYSWM_X11) return {};
  return {Info.info.x11.display, Info.info.x11.window};
}

} // namespace

bool Size(SDL_Window* Window, int32_t& Width, int32_t& Height) {
  const TX11 X = Find(Window);
  if (X.Connection == nullptr) return false;
  ::Window Root = 0;
  int Left = 0, Top = 0;
  unsigned int W = 0, H = 0, Border = 0, Depth = 0;
  if (!XGetGeometry(X.Connection, X.Id, &Root, &Left, &Top, &W, &H, &Border, &Depth)) return false;
  Width = int32_t(W);
  Height = int32_t(H);
  return true;
}

bool Unmanaged(SDL_Window* Window) {
  const TX11 X = Find(Window);
  if (X.Connection == nullptr) return false;
  // A window manager owns the selection WM_S<screen> of the screens it manages.
  XWindowAttributes Attributes;
  if (!XGetWindowAttributes(X.Connection, X.Id, &Attributes) || Attributes.screen == nullptr) return false;
  const std::string Selection = "WM_S" + std::to_string(XScreenNumberOfScreen(Attributes.screen));
  const Atom Name = XInternAtom(X.Connection, Selection.c_str(), False);
  return Name != None && XGetSelectionOwner(X.Connection, Name) == None;
}

bool Place(SDL_Window* Window, int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  const TX11 W = Find(Window);
  if (W.Connection == nullptr || Width <= 0 || Height <= 0) return false;
  XMoveResizeWindow(W.Connection, W.Id, X, Y, unsigned(Width), unsigned(Height));
  XSync(W.Connection, False);
  return true;
}

bool Pointer(SDL_Window* Window, int32_t& X, int32_t& Y) {
  const TX11 W = Find(Window);
  if (W.Connection == nullptr) return false;
  ::Window Root = 0, Child = 0;
  int RootX = 0, RootY = 0, WindowX = 0, WindowY = 0;
  unsigned int Buttons = 0;
  if (!XQueryPointer(W.Connection, W.Id, &Root, &Child, &RootX, &RootY, &WindowX, &WindowY, &Buttons)) return false;
  X = WindowX;
  Y = WindowY;
  return true;
}

} // namespace X11Window
