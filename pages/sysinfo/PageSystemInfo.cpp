// The system information page: its report built line by line from the output, the mixer,
// the song and the cursor texture, shown in a read-only memo that fills the screen.
#include "pages/sysinfo/PageSystemInfo.h"
#include "pages/sysinfo/PageSystemInfoControls.h"

#include <cstdio>

#include "playback/EngineTrackMixer.h"
#include "playback/output/EngineSound.h"
#include "playback/output/OutputModes.h"
#include "shell/Globals.h"
#include "shell/controls/ControlBuilder.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/screen/Font.h"
#include "shell/screen/ScreenState.h"
#include "shell/screen/gl/GLScreen.h"
#include "song/EngineTrack.h"

namespace PageSystemInfo {

// Kept apart from the memo, so it can be built while the page has no controls; Refresh copies it
// into the memo's text.
std::string Report;

namespace {

// All null outside the span between CreateControls and DestroyControls, which is why Refresh tests
// Memo before it writes to it.
TControls C;
const char LineEnd = '\r';

std::string Str(int64_t Value) { return std::to_string(Value); }

// A quotient with exactly one digit after the point, as the memory lines show sizes.
std::string OneDecimal(double Value) {
  char Buffer[64];
  // The size argument keeps the text inside Buffer, and the format rounds: 1536 / 1024 shows as
  // 1.5.
  std::snprintf(Buffer, sizeof Buffer, "%.1f", Value);
  return Buffer;
}

// " (IEEE)" for float samples, then the channel layout.
std::string FormatText(const TEngineSound& Sound) {
  // Two float channels give " (IEEE) stereo"; six integer channels give ", 6 channel".
  std::string F = Sound.FloatOutput ? " (IEEE)" : "";
  if (Sound.Channels == 1) return F + " mono";
  if (Sound.Channels == 2) return F + " stereo";
  return F + ", " + Str(Sound.Channels) + " channel";
}

void AddAudio(const TEngineSound& Sound) {
  AddLine("?  Using " + OutputAPIName(Sound) + " API");
  AddLine("?  Using " + OutputDeviceName(Sound) + " device");
  const std::string F = FormatText(Sound);
  AddLine("?  Using " + Str(Sound.BufferCount) + "x " + Str(Sound.FramesPerBuffer) + " samples buffers (" +
          Str(Sound.BufferLengthMs) + " ms)");
  AddLine("?  Using " + Str(Sound.SampleRate) + " Hz, " + Str(Sound.Bits) + " bit" + F + " output");
  // Frames x channels x bytes per value: 1024 frames of 16-bit stereo make 1024 x 2 x 2 = 4096
  // bytes. The first factor is widened so that the product is worked out in 64 bits.
  AddLine("?  A buffer is " + Str(int64_t(Sound.FramesPerBuffer) * Sound.Channels * (Sound.Bits / 8)) +
          " bytes big");
  const TEngineTrackMixer* Mixer = Globals::TrackMixer;
  // Output, mixer and song are tested separately, so a missing one drops its own lines and leaves
  // the others.
  if (Mixer != nullptr) {
    AddLine(std::string("?  TPDF dithering with 2nd-order noise shaping is ") +
            (Mixer->Dithering ? "used" : "not used"));
    AddLine("?  The default resampling algorithm is \"" +
            ResamplingName(Mixer->ResamplingMode, Mixer->ResamplingPoints) + "\"");
  }
  if (Globals::Track != nullptr) AddLine("?  " + Str(Globals::Track->BackgroundChannelCount) + " max. NNA channels");
  if (Mixer != nullptr) AddLine("?  " + Str(Mixer->MaxChannelsToMix) + " max. channels to mix");
}

void CreateControls() {
  TControlBuilder Build(*Pages::ControlList(Pages::pgSystemInfo), nullptr);
  C.Box = Build.Box({1, 12, 77, 47, 17, 0});
  C.Memo = Build.Place(new TCustomFixedMemo(&Build.List), {2, 13, 75, 45});
  Build.List.Focused = C.Memo;
  // Must come after C.Memo is set: Refresh returns early on a null memo, and the page would open
  // without its report.
  Refresh();
}

// The pointers are cleared along with the text, so a later Refresh stops at its null test and
// doesn't write to a memo that is gone.
void DestroyControls() {
  ClearText();
  C = TControls{};
}

// The report fills whatever screen the ratio or the window gives.
bool Draw() {
  // A screen 80 characters wide gives 80 - 1 - 1 = 78 columns. One 60 characters high gives 60 -
  // 12 - 1 = 47 rows, the 12 being the rows above the box.
  C.Box->Width = Globals::ScreenWidth / FontMetrics::CharWidth - 1 - 1;
  C.Box->Height = Globals::ScreenHeight / FontMetrics::CharHeight - 12 - 1;
  // The memo lies one cell inside the box on every side, so its place and size are derived after
  // the box has its new size.
  C.Memo->X = C.Box->X + 1;
  C.Memo->Y = C.Box->Y + 1;
  C.Memo->Width = C.Box->Width - 2;
  C.Memo->Height = C.Box->Height - 2;
  return true;
}

} // namespace

TControls& Controls() { return C; }

void Refresh() {
  // BuildReport only appends, so without this the old report would stay above the new one.
  ClearText();
  BuildReport();
  if (C.Memo == nullptr) return;
  // Report already ends with a carriage return; the extra one adds an empty line at the bottom.
  C.Memo->Text = Report + LineEnd;
  C.Memo->ScrollX = 0;
  C.Memo->ScrollY = 0;
  Globals::Redraw = true;
}

void ClearText() { Report = std::string("|") + LineEnd; }

// Adds the line end itself; callers pass the text with its leading colour code but without a
// carriage return.
void AddLine(const std::string& Line) { Report += Line + LineEnd; }

void AddTextureInfo(const TTexture* Texture, const std::string& What) {
  if (Texture == nullptr) return;
  const TTexture& T = *Texture;
  AddLine("?  " + Str(T.Width) + "x" + Str(T.Height) + " pixels with " + Str(T.BitsPerPixel) +
          " bit color depth (" + Str(T.BytesPerPixel) + " bytes per pixel)");
  // Counted by Stride, not by Width x BytesPerPixel, so padding at the end of a row is included. A
  // stride of 128 and 32 rows give 4096 bytes, shown as 4.0 kb and 0.0 mb.
  const int64_t Bytes = int64_t(T.Stride) * T.Height;
  AddLine("?  " + Str(Bytes) + " bytes (" + OneDecimal(double(Bytes) / 1024) + " kb, " +
          OneDecimal(double(Bytes) / 1048576) + " mb) per " + What);
  AddLine(T.Blended ? "?  Using alpha blending" : "x  Using no alpha blending");
}

// The headings are added even when the sound output or the cursor texture is missing; only the
// lines below them drop out.
void BuildReport() {
  AddLine("! Audio:");
  if (Globals::Sound != nullptr) AddAudio(*Globals::Sound);
  AddLine("| ");
  AddLine("! Video:");
  AddLine("?  Using OpenGL rendering");
  AddLine("| ");
  AddLine("! Mouse sprite:");
  AddTextureInfo(Globals::MouseCursorTexture.get(), "blit");
  AddLine("| ");
}

std::string OutputAPIName(const TEngineSound& Sound) {
  // The outputs take their API names from the table of output modes, which names them
  // in the settings page's Mode list too; the silent output has none of its own and is
  // shown by its mode's name.
  return Sound.APIName.empty() ? OutputModes::NameOf(OutputModes::omNone) : Sound.APIName;
}

// The comparison is exact, case included; other names, an empty one too, come back unchanged.
std::string OutputDeviceName(const TEngineSound& Sound) {
  return Sound.DeviceName == "WaveMapper" ? "default" : Sound.DeviceName;
}

std::string ResamplingName(int32_t Mode, int32_t Points) {
  static const char* const Modes[12] = {"Nearest",     "Linear Interpolation", "CubicSpline", "PolyphaseFIR",
                                        "FastSINC8",   "FastSINC16",           "FastSINC32",  "FastSINC64",
                                        "FastSINC128", "FastSINC256",          "FastSINC512", "FastSINC1024"};
  // The mode is the index into the table, so the order of the names must follow the mode numbers.
  if (Mode >= 0 && Mode < 12) return Modes[Mode];
  if (Mode != 12) return "Unknown";
  // Tries 8, 16, 32 and so on up to 1024: 64 points give "SINC64", while 48 points match no step
  // and end in "Unknown".
  for (int32_t Taps = 8; Taps <= 1024; Taps *= 2)
    if (Points == Taps) return "SINC" + Str(Taps);
  return "Unknown";
}

// Activate and Refresh share one function, so either of them rebuilds the whole report and scrolls
// it back to the top.
const Pages::TPageRecord Record = {.Number = Pages::pgSystemInfo,
                                   .Title = "System Info (Ctrl+F11)",
                                   .CreateControls = CreateControls,
                                   .DestroyControls = DestroyControls,
                                   .Draw = Draw,
                                   .Activate = Refresh,
                                   .Refresh = Refresh};

} // namespace PageSystemInfo
