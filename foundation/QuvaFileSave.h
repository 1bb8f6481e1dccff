// Crash-safe replacement of a whole file: the new contents go to a temporary file beside it, which is renamed over it.
#pragma once
#include <cstddef>
#include <string>

namespace QuvaFileSave {

// Writes Size bytes of Data as the new contents of FileName. They go to a
// temporary file in the same folder, which is flushed to disk and then renamed
// over the old file (the target of FileName when it is a symbolic link, so the
// link stays; an existing file keeps its permission bits). Whatever fails on
// the way, the old file stays whole and the temporary file is removed. False
// when the file was not replaced, also when FileName names something that is
// not a regular file; Error, when given, then receives the system's error code of the
// step that failed (EISDIR or EINVAL for a name that is no regular file).
bool ReplaceFile(const std::string& FileName, const void* Data, size_t Size, int* Error = nullptr);

// The temporary file's name for Target: Target followed by Suffix, with as much of the
// end of Target's file name dropped as keeps the whole file name within Limit bytes
// (the folder's longest name), so that a target of a legal long name can be saved.
std::string TemporaryName(const std::string& Target, const std::string& Suffix, size_t Limit);

} // namespace QuvaFileSave
