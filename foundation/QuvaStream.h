// Growable memory stream and unbuffered file stream through which every file format is read and written.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace StopCheck {
class TCheck;
}

// A byte buffer in memory with one read/write position. Operations report by
// their result (bytes moved, position reached, 0 when nothing could be read);
// the only error that leaves a stream is std::bad_alloc when growing fails.
class TQuvaStream {
public:
  // Largest size a memory stream reaches: Size and Position are signed 32-bit
  // and the capacity (a multiple of 65536) must fit as well.
  static constexpr int32_t MaxSize = 0x7FFF0000;
  static constexpr int32_t CapacityStep = 65536;
  static constexpr int32_t CopyBlockSize = 4096;

  TQuvaStream() = default;
  virtual ~TQuvaStream() = default;
  TQuvaStream(const TQuvaStream&) = delete;
  TQuvaStream& operator=(const TQuvaStream&) = delete;

  virtual void Clear();
  // The stop check of the load that reads this stream on a thread of its own: its readers
  // and decoders ask it before each block (none: the work never stops).
  StopCheck::TCheck* Stop = nullptr;
  // Size and position 0 as after Clear, but a memory stream keeps its buffer
  // (zero again as far as it was written): writing as much again takes no new
  // memory.
  void Empty();
  virtual int32_t Read(void* Buffer, int32_t Count);
  virtual int32_t ReadAt(int32_t AtPosition, void* Buffer, int32_t Count);
  virtual int32_t Write(const void* Buffer, int32_t Count);
  virtual int32_t SetPosition(int32_t NewPosition);
  virtual int32_t GetPosition() const;
  virtual int32_t GetSize() const;

  int32_t Seek(int32_t NewPosition);
  int32_t SeekFrom(int32_t Offset, int32_t Origin); // 0 start, 1 current, 2 back from the end

  // Block copies through a 4096-byte buffer; the result is the bytes copied.
  int32_t Assign(TQuvaStream& Source);
  int32_t Append(TQuvaStream& Source);
  int32_t CopyFrom(TQuvaStream& Source, int32_t Count);

  // Little-endian values; bytes that could not be read count as zero.
  uint8_t ReadByte();
  uint16_t ReadWord();
  uint32_t ReadDWord();
  uint64_t ReadQWord();
  int32_t WriteByte(uint8_t Value);
  int32_t FillBytes(uint8_t Value, int32_t Count);
  int32_t WriteWord(uint16_t Value);
  int32_t WriteDWord(uint32_t Value);
  int32_t WriteQWord(uint64_t Value);

  // Strings with a 32-bit length in front; WriteString returns the bytes written.
  int32_t WriteString(const std::string& S);
  void ReadString(std::string& S);
  std::string GetAsString();
  void SetAsString(const std::string& S);

  // Room for Bytes without a further move of the buffer; the size and the
  // bytes stay. Nothing beyond MaxSize, and nothing for a file stream.
  virtual void Reserve(int64_t Bytes);

  // The memory buffer (null while Capacity is 0); parsers read from it directly.
  const uint8_t* GetData() const { return Data.get(); }
  uint8_t* GetData() { return Data.get(); }
  int32_t GetCapacity() const { return Capacity; }

private:
  struct FreeDeleter {
    void operator()(uint8_t* P) const { std::free(P); }
  };

  bool SetSize(int64_t NewSize);
  void Reallocate(int64_t NewCapacity);
  int32_t ReadLittleEndian(uint64_t& Value, int32_t Bytes);
  int32_t WriteLittleEndian(uint64_t Value, int32_t Bytes);
  int32_t CopyBlocks(TQuvaStream& Source, int64_t Count);

  std::unique_ptr<uint8_t, FreeDeleter> Data;
  int32_t Position = 0;
  int32_t Size = 0;
  int32_t Capacity = 0;
};

// A stream that is only read, at a position of its own, through ReadAt: what the
// read-only views share (a file opened read-only, an archive entry decoded as far as
// it is read). Writing writes nothing, Clear and Reserve do nothing, and the position
// never passes Size.
class TQuvaReadOnlyStream : public TQuvaStream {
public:
  int32_t ReadAt(int32_t AtPosition, void* Buffer, int32_t Count) override = 0;
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int32_t SetPosition(int32_t NewPosition) override;
  int32_t GetPosition() const override { return ViewPosition; }
  int32_t GetSize() const override { return ViewSize; }
  void Reserve(int64_t) override {}
  void Clear() override {}

protected:
  int32_t ViewSize = 0;
  int32_t ViewPosition = 0;
};

// The same operations on one open file, one system call per read or write.
// A stream without a file (it could not be opened) answers every operation with 0.
class TQuvaFileStream : public TQuvaStream {
public:
  // Opens an existing file for reading; a missing file is created empty first.
  // An existing file that cannot be read is left alone.
  explicit TQuvaFileStream(const std::string& FileName);
  // Creates the file (truncating an existing one) and opens it for writing;
  // the tagged constructor is the same for a stream on the stack.
  struct CreateNewTag {};
  static std::unique_ptr<TQuvaFileStream> CreateNew(const std::string& FileName);
  TQuvaFileStream(CreateNewTag, const std::string& FileName);
  ~TQuvaFileStream() override;

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int32_t SetPosition(int32_t NewPosition) override;
  int32_t GetPosition() const override;
  int32_t GetSize() const override;
  void Reserve(int64_t) override {}

  bool HasFile() const { return Handle >= 0; }

private:
  int Handle = -1;
};
