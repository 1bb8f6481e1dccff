// The running program: its command line and the path of its executable.
#pragma once
#include <string>
#include <vector>

namespace Platform {

// main() hands its arguments over once; tests may replace them.
void SetCommandLine(int argc, const char* const* argv);
void SetCommandLine(const std::vector<std::string>& Args);

// The arguments after the program name.
const std::vector<std::string>& CommandLineArgs();

// Full path of the running executable (from /proc/self/exe); empty when unknown.
std::string ExecutablePath();

// Overrides the executable's path (tests place "beside the executable" files in a
// temporary folder this way); an empty text restores the real path.
void SetExecutablePathOverride(const std::string& Path);

// Current working directory; empty when unknown.
std::string CurrentDirectory();

} // namespace Platform
