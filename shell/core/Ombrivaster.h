// The program entry and the crash handler: a fatal signal or an unhandled C++ exception
// writes "crash" + N + ".log" (the address) and "crash" + N + ".module" (the song) into the
// current folder, then the process ends by that signal.
#pragma once
#include <cstdint>
#include <string>

namespace Ombrivaster {

// Every unit's start, the settings' unit start-up, the crash handler, the main core, and
// every unit's end. Returns the process's exit code.
int Main(int argc, const char* const* argv);

// Installs the handler of SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an alternate
// stack, and the handler of std::terminate. True when all of them are in place.
bool InstallCrashHandler();
// Puts the handlers back where something (a plugin library loaded since) replaced them;
// never patches code. True when all of them are in place afterwards.
bool ReinstallCrashHandler();
// Once per frame: puts the handlers back when the crash handler was installed and a
// library loaded since replaced one.
void KeepCrashHandler();
// Nothing to restore here: no system routine is patched. Always false.
bool RestoreExceptionFilterGuard();

// N of the crash files: local time in seconds since 30 December 1899.
int64_t CrashFileNumber(int64_t UnixTime, int64_t UTCOffsetSeconds);
// The log's one line: "Exception address: " and the address as 16 upper-case hex digits.
std::string CrashLogLine(uint64_t Address);

} // namespace Ombrivaster

namespace QuvaCheckSystem {
// Every supported system is new enough: nothing to check.
void CheckWindowsVersion();
} // namespace QuvaCheckSystem
