// A stream over a file opened read-only: what the browsers examine files through, so that
// looking at a folder never creates, changes or locks a file.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/QuvaStream.h"

class TReadOnlyFileStream : public TQuvaStream {
public:
  // Opens the file for reading; a missing or unreadable file (or a folder) gives a
  // stream that reads nothing.
  explicit TReadOnlyFileStream(const std::string& FileName);
  ~TReadOnlyFileStream() override;

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t ReadAt(int32_t AtPosition, void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override; // writes nothing
  int32_t SetPosition(int32_t NewPosition) override;
  int32_t GetPosition() const override;
  int32_t GetSize() const override;
  void Reserve(int64_t) override {}
  void Clear() override {}

  bool HasFile() const { return Handle >= 0; }

private:
  int Handle = -1;
  int32_t Size = 0;
  int32_t Position = 0;
};
