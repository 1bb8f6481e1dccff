// The start/end log: creation, entries and the unit's start and end.
#include "foundation/Logger.h"

#include "foundation/EngineUtils.h"

namespace logger {

TLogger::TLogger() : Directory(EngineUtils::ExecutableDirectory()) {
  if (Directory.empty()) return; // never write into an arbitrary current directory
  File = std::fopen(FileName().c_str(), "wb");
  Opened = File != nullptr;
}

TLogger::~TLogger() {
  if (File) std::fclose(File);
}

void TLogger::Log(const std::string& Msg, const std::string& Place) {
  if (!Opened) return;
  // The entry carries its own CR LF and the line end follows it, so every entry
  // is followed by an empty line.
  const std::string Entry = "STATUS INFO : @  MSG : " + Msg + " IN : " + Place + "\r\n\r\n";
  std::fwrite(Entry.data(), 1, Entry.size(), File);
  std::fflush(File);
}

void InitUnit() {
  if (Logger) return;
  Logger = std::make_unique<TLogger>();
  Logger->Log("Starting Application", "Initialization");
}

void DoneUnit() {
  if (!Logger) return;
  Logger->Log("Terminating Application", "Finalization");
  Logger.reset();
}

} // namespace logger
