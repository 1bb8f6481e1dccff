// LZ77 packing and unpacking of byte blocks (aPLib's bit stream) for the pattern chunks of the own module format.
#pragma once
#include <cstdint>
#include <vector>

class TQuvaStream;

namespace EngineCompression {

// Largest unpacked block taken from packed data. The length in a block's header
// comes from the file, so a bigger claim is refused rather than allocated.
constexpr int32_t MaxUnpackedLength = 256 * 1024 * 1024;

// Bytes Pack may write for Length input bytes. No token is chosen unless it costs
// at most as many bits as its bytes would as literals, so the output stays near
// 9/8 of the input; the slack covers the header, the end marker and tag rounding.
int64_t PackBound(int32_t Length);

// Replaces Target's content by the packed form of all of Source (read from
// position 0). An empty Source leaves Target empty; a null stream does nothing.
// Target stays empty when memory runs out.
void CompressStream(TQuvaStream* Source, TQuvaStream* Target);

// Replaces Target's content by the unpacked form of all of Source. Damaged data
// yields the bytes decoded before the damage (possibly none).
void DecompressStream(TQuvaStream* Source, TQuvaStream* Target);

// Packs Length bytes of Source into Target and returns the packed length: 0 for
// Length 0, and 0 (refused) when TargetCapacity is below PackBound(Length).
int32_t Pack(const uint8_t* Source, uint8_t* Target, int32_t Length, int64_t TargetCapacity);

// Unpacks a block (plain, or behind an "AP32" header) into Target and returns the
// number of bytes produced, which Target then holds. Decoding stops at the block's
// unpacked length, at its end marker, when the input runs out, and at a match that
// reaches before the first byte; a block claiming more than MaxLength bytes (or
// MaxUnpackedLength) gives 0. Target grows with what is actually decoded, so a
// false length costs no memory. Throws only std::bad_alloc.
int32_t Depack(const uint8_t* Source, std::vector<uint8_t>& Target, int32_t SourceLength,
               int32_t MaxLength = MaxUnpackedLength);

} // namespace EngineCompression
