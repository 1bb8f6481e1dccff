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
// not a regular file.
bool ReplaceFile(const std::string& FileName, const void* Data, size_t Size);

} // namespace QuvaFileSave
