// Field-by-field comparison of two songs over everything the own chunked format keeps, naming the first differences.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

class TEngineTrack;

namespace SongEquality {

// Compares Actual (a song read back) with Expected (the song as it was saved:
// converted to the own type, its pattern, sample and instrument counts current,
// as SaveOXVF leaves it) in every field the own chunked format stores. Where the
// format keeps less than memory holds, only what it keeps is compared: pattern
// numbers 0..239, sample and instrument slots up to the saved counts, the low 8
// bits of key-map samples, MixPlugin of channels 0..63 (and only when a plugin
// blob is stored), the order list up to its count, whether patterns are packed
// rather than the packing level; drum cells and drum pattern names as the
// writer stores them (unused cells and blank names count as empty on both
// sides). An empty pattern (no cell set, no automation) must read back empty,
// whatever its size and name. The graph is compared as the bytes of its record
// and delay streams. The failure message names the first MaxDifferences
// differences and how many there were in all.
::testing::AssertionResult SameSong(const TEngineTrack& Expected, const TEngineTrack& Actual,
                                    int32_t MaxDifferences = 8);

} // namespace SongEquality
