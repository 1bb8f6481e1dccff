// The start/end log quorl17.log beside the executable: one entry when the program
// starts and one when it ends normally.
#pragma once
#include <cstdio>
#include <memory>
#include <string>

namespace logger {

class TLogger {
public:
  // Creates (or empties) <executable's directory>/quorl17.log. When that fails the
  // logger stays off and every later call does nothing.
  TLogger();
  ~TLogger();
  TLogger(const TLogger&) = delete;
  TLogger& operator=(const TLogger&) = delete;

  // Appends one entry and flushes, so the entry survives a crash that follows.
  void Log(const std::string& Msg, const std::string& Place);

  bool IsOpened() const { return Opened; }
  std::string FileName() const { return Directory + BaseName + ".log"; }

private:
  std::FILE* File = nullptr;
  std::string BaseName = "quorl17";
  std::string Directory; // the executable's directory, ending in '/'
  bool Opened = false; // the file could be created
};

// The one logger of the run; only this unit's start and end touch it.
inline std::unique_ptr<TLogger> Logger;

// Start: creates the logger and records the start. End: records the end and
// frees it. The unit starts before every other unit and ends after them.
void InitUnit();
void DoneUnit();

} // namespace logger
