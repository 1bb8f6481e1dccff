// The X server of the checks that run on a real display; apart from the end-to-end
// support so that a test with the X headers can use it too.
#pragma once
#include <string>

namespace EndToEndSupport {

// The front of a shell command that runs what follows it on an X server of its own
// (tests/shell/tools/xserver.py: the server picks a free display itself and answers
// before the command starts; it is stopped after it), of Screen (width x height x
// depth) when given, else 1280x1024x24.
std::string UnderXServer(const std::string& Screen = "");

} // namespace EndToEndSupport
