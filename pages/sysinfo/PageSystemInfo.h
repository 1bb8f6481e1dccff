// Page 19, the system information: a read-only report of how the program makes its sound
// (the output's interface, device, buffers and format, dithering, the resampler, the
// voice limits) and its pictures (the renderer, the mouse cursor's texture), rebuilt on
// every switch to the page and after every switch between the window and full screen.
#pragma once
#include <cstdint>
#include <string>

#include "shell/pages/Pages.h"

class TEngineSound;
class TTexture;

namespace PageSystemInfo {

// The report: lines ended by carriage returns, each led by a colour code of the memo.
extern std::string Report;

// Builds the report again and shows it from its top-left corner.
void Refresh();

// The report reduced to its empty first line.
void ClearText();
void AddLine(const std::string& Line);
// The texture's size, memory per What and blending; nothing without a texture.
void AddTextureInfo(const TTexture* Texture, const std::string& What);
// Appends the audio, video and mouse sprite sections.
void BuildReport();

// The output's name as the settings page's Mode list shows it (OutputModes), and its
// device's name ("default" for the wave mapper).
std::string OutputAPIName(const TEngineSound& Sound);
std::string OutputDeviceName(const TEngineSound& Sound);
// The name of a resampling mode (0..12; mode 12 by its points), "Unknown" for others.
std::string ResamplingName(int32_t Mode, int32_t Points);

// Made: the box and the memo (focused), then the report. Drawn: the box and the memo
// fitted to the screen.
extern const Pages::TPageRecord Record;

} // namespace PageSystemInfo
