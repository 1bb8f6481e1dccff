// Fuzz target for the LZ depacker: any block unpacks or stops cleanly, and small inputs pack and unpack back.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/EngineCompression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 20)) return 0;
  std::vector<uint8_t> out;
  const int32_t produced = EngineCompression::Depack(Data, out, static_cast<int32_t>(Size), 1 << 20);
  if (produced < 0 || static_cast<size_t>(produced) != out.size()) std::abort();

  // Packing is exhaustive (slow on long repetitive input): keep round trips small.
  if (Size == 0 || Size > 1024) return 0;
  std::vector<uint8_t> packed(static_cast<size_t>(EngineCompression::PackBound(static_cast<int32_t>(Size))));
  const int32_t length = EngineCompression::Pack(Data, packed.data(), static_cast<int32_t>(Size),
                                                 static_cast<int64_t>(packed.size()));
  if (length <= 0) std::abort();
  std::vector<uint8_t> back;
  if (EngineCompression::Depack(packed.data(), back, length) != static_cast<int32_t>(Size)) std::abort();
  if (back != std::vector<uint8_t>(Data, Data + Size)) std::abort();
  return 0;
}
