// Bridge to zlib's deflate for the compressed entries the ZIP writer produces.
#pragma once
#include <cstdint>

#include "foundation/QuvaStream.h"

namespace QuvaZLIB {

// Compresses all of Source (from its start) into a zlib stream (2-byte header,
// deflate data, 4-byte Adler-32) appended at Target's position. Level 0..9 as
// zlib takes it. False on any zlib error or short write to Target.
bool CompressStream(TQuvaStream& Source, TQuvaStream& Target, int32_t Level);

} // namespace QuvaZLIB
