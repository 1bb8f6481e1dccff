#!/usr/bin/env python3
"""Works the modular editor of the program on the X display of DISPLAY with real key
and mouse events (xdotool), keeping a picture of each step:

  1 start      the program shows the song of its command line, whose graph routes the
               master through two VST plugins to the final output
  2 graph      Ctrl+F9 shows the graph: the plugins' boxes with their arrows
  3 menu       a right click on the upper plugin opens the editor's menu
  4 menu-delete  a left click on its "Delete" item removes that plugin
  5 deleted    a left click selects the lower plugin and Delete removes it
  6 saved      Ctrl+S saves the song under its file name; a copy of the saved file is
               kept as SAVED_COPY
  then Ctrl+Q and Enter end the program.

Mouse positions are the logical screen's pixels (640 x 400), scaled to the window.
Pictures go to STEPS_DIR (see session.py). Returns the program's exit code; 124 when
something does not come in time.

Usage: drive_modular.py CAPTURE_FILE STEPS_DIR TIMEOUT_SECONDS MODULE SAVED_COPY
                        UPPER_X UPPER_Y LOWER_X LOWER_Y PROGRAM [ARGS...]
"""
import sys
import time

from session import Session, xdotool


def click(s, x, y, button):
    """A click of the button at the logical pixel (x, y)."""
    if s.window is None:
        s.window = xdotool("search", "--sync", "--name", "^Ombrivaster$").stdout.split()[0]
    geometry = dict(line.split("=", 1) for line in
                    xdotool("getwindowgeometry", "--shell", s.window).stdout.split())
    sx, sy = int(geometry["WIDTH"]) / 640.0, int(geometry["HEIGHT"]) / 400.0
    wx, wy = int(x * sx + sx / 2), int(y * sy + sy / 2)
    xdotool("windowfocus", "--sync", s.window)
    xdotool("mousemove", "--window", s.window, str(wx), str(wy))
    time.sleep(0.2)
    xdotool("click", str(button))
    time.sleep(0.3)


def steps(s):
    s.keep("start")
    s.key("ctrl+F9")
    time.sleep(0.5)
    s.shoot("graph")
    click(s, upper[0], upper[1], 3)
    s.shoot("menu")
    # The menu opens at the clicked cell; its tenth item ("Delete") lies 9 items of
    # 12 pixels and the 4-pixel frame below the menu's top.
    menu_x, menu_y = upper[0] // 8 * 8, upper[1] // 8 * 8
    click(s, menu_x + 24, menu_y + 9 * 12 + 4 + 5, 1)
    s.shoot("menu-delete")
    click(s, lower[0], lower[1], 1)
    s.key("Delete")
    time.sleep(0.5)
    s.shoot("deleted")
    s.save(module, saved_copy)
    s.shoot("saved")
    return s.quit()


if __name__ == "__main__":
    module, saved_copy = sys.argv[4], sys.argv[5]
    upper = (int(sys.argv[6]), int(sys.argv[7]))
    lower = (int(sys.argv[8]), int(sys.argv[9]))
    sys.exit(Session(sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[10:]).run("drive_modular", steps))
