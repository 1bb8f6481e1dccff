// Command line and executable path of the running program.
#include "platform/Process.h"

#include <climits>
#include <unistd.h>

namespace Platform {

namespace {
// Keeps the arguments and an optional executable path for the whole program; the real paths are
// asked of the system at each call, with empty text on failure.
std::vector<std::string> gArgs;
std::string gExeOverride;
} // namespace

void SetCommandLine(int argc, const char* const* argv) {
  gArgs.clear();
  // A null argument becomes empty text, so the positions of the others hold.
  for (int i = 1; i < argc; ++i) gArgs.emplace_back(argv[i] ? argv[i] : "");
}

void SetCommandLine(const std::vector<std::string>& Args) { gArgs = Args; }

const std::vector<std::string>& CommandLineArgs() { return gArgs; }

std::string ExecutablePath() {
  if (!gExeOverride.empty()) return gExeOverride;
  char buf[PATH_MAX];
  // readlink adds no terminating null, so the text is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

void SetExecutablePathOverride(const std::string& Path) { gExeOverride = Path; }

std::string CurrentDirectory() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof(buf)) ? std::string(buf) : std::string();
}

} // namespace Platform
