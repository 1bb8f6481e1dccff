// The engine's file-name helpers, its log, and its start-up and shut-down services.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/QuvaUtils.h"

namespace EngineUtils {

using QuvaUtils::ChangeFileExt;
using QuvaUtils::ExtractFileName;
using QuvaUtils::ExtractFilePath;
using QuvaUtils::FileExists;
inline std::string IncludeTrailingBackslash(const std::string& Dir) {
  return QuvaUtils::IncludeTrailingPathDelimiter(Dir);
}

// Depth-first search below Dir for a file named FileName (ASCII case-insensitive).
std::string FindFileRecursive(const std::string& Dir, const std::string& Mask,
                              const std::string& FileName);

// The engine log "log.txt" beside the executable (only with -log).
void Log(const std::string& Msg);

} // namespace EngineUtils
