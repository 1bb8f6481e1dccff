// A stream over a file opened read-only: what the browsers examine files through, so that
// looking at a folder never creates, changes or locks a file.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/QuvaStream.h"

class TReadOnlyFileStream : public TQuvaReadOnlyStream {
public:
  // Opens the file for reading; a missing or unreadable file (or a folder) gives a
  // stream that reads nothing.
  explicit TReadOnlyFileStream(const std::string& FileName);
  ~TReadOnlyFileStream() override;

  int32_t ReadAt(int32_t AtPosition, void* Buffer, int32_t Count) override;

  bool HasFile() const { return Handle >= 0; }

private:
  int Handle = -1;
};
