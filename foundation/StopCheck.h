// The stop of a long piece of work on a thread of its own (a file's load): the work asks
// before each block whether it goes on, so that a stop ends it within one block, whatever
// stage it is in. The check travels with the work: the stream it reads (TQuvaStream::Stop)
// carries it to the reading and decoding, and the float copies' build is given it.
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

// Whether the work goes on with its next block, Bytes of Stage: always without a Check
// (work that no load on a thread of its own does).
inline bool GoOn(TCheck* Check, TStage Stage, int64_t Bytes) {
  return Check == nullptr || Check->GoOn(Stage, Bytes);
}

} // namespace StopCheck
