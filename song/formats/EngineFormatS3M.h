// S3M modules: the reader, the writer and the header probe.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/QuvaStream.h"

class TEngineTrack;

namespace EngineFormatS3M {

inline constexpr int32_t HeaderSize = 96;
inline constexpr int32_t SampleHeaderSize = 80;

// Whether the first bytes of a file are an S3M header this reader takes: at
// least HeaderSize bytes, "SCRM" at 44, file type 16 and counts within their
// limits (orders and instruments at most 256, patterns at most 240).
bool IsS3MHeader(const uint8_t* Bytes, size_t Size);

} // namespace EngineFormatS3M

// Clears the song and reads an S3M file from position 0; false when the data
// is not S3M (song untouched) or its tables or sample headers are cut short. A song
// whose AdLib instruments put it into instrument mode loads as ettIT, any
// other as ettS3M.
bool LoadS3M(TEngineTrack& Track, TQuvaStream& Stream);

// Converts the song to ettS3M (it stays converted), empties Stream and writes
// the song as S3M; false at the first short write, or when the patterns do not
// fit the first megabyte of the file that S3M's 16-bit pattern pointers reach.
bool SaveS3M(TEngineTrack& Track, TQuvaStream& Stream);
