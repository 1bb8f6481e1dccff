// The TGA reader (colour-mapped, true-colour and greyscale, plain or run-length
// encoded) and the built-in splash image.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "shell/screen/gl/Textures.h"

class TQuvaStream;

namespace Globals {

// Reads a TGA image from Bytes into Width x Height packed pixels, bytes R, G, B, A,
// top row first. False for an empty or short input or an unsupported format.
bool LoadTGABytes(const uint8_t* Bytes, size_t Size, std::vector<uint8_t>& Pixels, int32_t& Width,
                  int32_t& Height);
bool LoadTGA(TQuvaStream& Stream, std::vector<uint8_t>& Pixels, int32_t& Width, int32_t& Height);

// The built-in splash image: a 512 x 512, 24-bit, bottom-up TGA of 786476 bytes.
std::vector<uint8_t> SplashImage();
extern TTextureInfo SplashInfo;
// Reads the splash image and makes its texture (kept empty when that fails).
void LoadSplash();
void FreeSplash();

} // namespace Globals
