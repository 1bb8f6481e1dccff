// The stop of a long piece of work on a thread of its own (a file's load): the work asks
// before each block whether it goes on, so that a stop ends it within one block, whatever
// stage it is in.
#pragma once
#include <cstdint>

namespace StopCheck {

// What a block of the work does.
enum class TStage : uint8_t {
  Read,   // bytes read from a file
  Decode, // values written into the sample data: decoded, converted, or zeros after a short read
  Build,  // float copies built from the sample data
};
constexpr int32_t StageCount = 3;

// About the memory one block of the work covers: the work asks once per block of this
// size, never once per value.
constexpr int64_t BlockBytes = int64_t(1) << 20;

// Answers whether the work goes on.
class TCheck {
public:
  // Whether the work goes on with its next block, Bytes of Stage. Once it says no it
  // says no to every later block.
  virtual bool GoOn(TStage Stage, int64_t Bytes) = 0;

protected:
  ~TCheck() = default;
};

namespace Detail {
// The check of this thread's innermost open scope.
inline constinit thread_local TCheck* Current = nullptr;
} // namespace Detail

// While one of these is open, the work on its thread asks Check before each block. Scopes
// nest: the innermost answers.
class TScope {
public:
  explicit TScope(TCheck& Check) : Outer(Detail::Current) { Detail::Current = &Check; }
  ~TScope() { Detail::Current = Outer; }
  TScope(const TScope&) = delete;
  TScope& operator=(const TScope&) = delete;

private:
  TCheck* Outer;
};

// Whether the work of this thread goes on with its next block, Bytes of Stage: always
// while no scope is open.
inline bool GoOn(TStage Stage, int64_t Bytes) {
  TCheck* Check = Detail::Current;
  return Check == nullptr || Check->GoOn(Stage, Bytes);
}

} // namespace StopCheck
