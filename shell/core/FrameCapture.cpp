// Reading a drawn frame back into a PNG file.
#include "shell/core/FrameCapture.h"

#include <signal.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/QuvaFileSave.h"
#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/screen/gl/GLFunctions.h"
#include "shell/window/UnitWin32Core.h"

namespace FrameCapture {

namespace {

// Frames drawn after the load before the picture is taken: the window is mapped and
// settled by then.
constexpr int32_t FramesBeforeCapture = 2;

// Appends V with its highest byte first, as PNG stores its numbers: 0x01020304 gives 1, 2, 3, 4.
// Shift is signed because the loop ends by going below zero.
void PutBE32(std::vector<uint8_t>& Out, uint32_t V) {
  for (int Shift = 24; Shift >= 0; Shift -= 8) Out.push_back(uint8_t(V >> Shift));
}

// The bytes are widened before shifting, since a plain byte would become a signed int and one of
// 0x80 or more would not fit it after a shift by 24.
uint32_t GetBE32(const uint8_t* P) { return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3]; }

// Appends one chunk: length, four letters of type, data, checksum. The length counts the data
// alone, so an empty chunk such as IEND still takes 12 bytes.
void PutChunk(std::vector<uint8_t>& Out, const char* Type, const std::vector<uint8_t>& Data) {
  PutBE32(Out, uint32_t(Data.size()));
  // The checksum runs from here, over type and data but not over the length.
  const size_t Start = Out.size();
  Out.insert(Out.end(), Type, Type + 4);
  Out.insert(Out.end(), Data.begin(), Data.end());
  PutBE32(Out, uint32_t(crc32(0, Out.data() + Start, uInt(Out.size() - Start))));
}

const uint8_t Signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

} // namespace

// Gives an empty vector when compression fails, which Capture reports as a skipped picture.
// Image.RGB must hold at least Width * Height * 3 bytes, because the rows are copied without a
// check.
std::vector<uint8_t> EncodePNG(const TImage& Image) {
  std::vector<uint8_t> Out(Signature, Signature + 8);
  std::vector<uint8_t> Header;
  PutBE32(Header, uint32_t(Image.Width));
  PutBE32(Header, uint32_t(Image.Height));
  Header.insert(Header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB, deflate, no filter choice, no interlace
  PutChunk(Out, "IHDR", Header);
  const size_t Row = size_t(Image.Width) * 3;
  std::vector<uint8_t> Raw;
  Raw.reserve((Row + 1) * size_t(Image.Height));
  for (int32_t Y = 0; Y < Image.Height; ++Y) {
    // Each row starts with a filter byte, 0 for unfiltered. A 2 by 2 picture thus gives 2 * (6 +
    // 1) = 14 bytes to compress.
    Raw.push_back(0);
    Raw.insert(Raw.end(), Image.RGB.begin() + ptrdiff_t(Row * size_t(Y)), Image.RGB.begin() + ptrdiff_t(Row * size_t(Y + 1)));
  }
  // Size goes in as the room available, the worst case for this input, and comes out as the bytes
  // really used; hence the resize below.
  uLongf Size = compressBound(uLong(Raw.size()));
  std::vector<uint8_t> Packed(Size);
  if (compress2(Packed.data(), &Size, Raw.data(), uLong(Raw.size()), 6) != Z_OK) return {};
  Packed.resize(Size);
  PutChunk(Out, "IDAT", Packed);
  PutChunk(Out, "IEND", {});
  return Out;
}

// On false, Image may already have a new size or some of the rows, so use it only after true.
bool DecodePNG(const std::vector<uint8_t>& Bytes, TImage& Image) {
  if (Bytes.size() < 8 || std::memcmp(Bytes.data(), Signature, 8) != 0) return false;
  std::vector<uint8_t> Packed;
  size_t P = 8;
  bool HaveHeader = false;
  while (P + 12 <= Bytes.size()) {
    const uint32_t Length = GetBE32(&Bytes[P]);
    // The loop condition guarantees 12 bytes from P on, so this subtraction cannot wrap, and a
    // length reaching past the end is refused before Data is read.
    if (Length > Bytes.size() - P - 12) return false;
    const uint8_t* Type = &Bytes[P + 4];
    const uint8_t* Data = &Bytes[P + 8];
    if (std::memcmp(Type, "IHDR", 4) == 0) {
      // The length is tested first, which makes the indexes up to 12 valid: bit depth 8, colour
      // type 2 (RGB), no interlace.
      if (Length != 13 || Data[8] != 8 || Data[9] != 2 || Data[12] != 0) return false;
      Image.Width = int32_t(GetBE32(Data));
      Image.Height = int32_t(GetBE32(Data + 4));
      // A stored size above the int32_t range turns negative and fails here too. The upper limit
      // bounds the buffer below to (49152 + 1) * 16384 bytes, about 805 MB.
      if (Image.Width <= 0 || Image.Height <= 0 || Image.Width > 16384 || Image.Height > 16384) return false;
      HaveHeader = true;
    } else if (std::memcmp(Type, "IDAT", 4) == 0) {
      // PNG allows the compressed stream to be split over several IDAT chunks, so they are joined
      // before unpacking.
      Packed.insert(Packed.end(), Data, Data + Length);
    }
    P += 12 + size_t(Length);
  }
  if (!HaveHeader) return false;
  const size_t Row = size_t(Image.Width) * 3;
  std::vector<uint8_t> Raw((Row + 1) * size_t(Image.Height));
  uLongf Size = uLongf(Raw.size());
  if (uncompress(Raw.data(), &Size, Packed.data(), uLong(Packed.size())) != Z_OK || Size != Raw.size()) return false;
  Image.RGB.clear();
  for (int32_t Y = 0; Y < Image.Height; ++Y) {
    const uint8_t* Line = &Raw[(Row + 1) * size_t(Y)];
    if (Line[0] != 0) return false; // only what EncodePNG writes
    Image.RGB.insert(Image.RGB.end(), Line + 1, Line + 1 + Row);
  }
  return true;
}

namespace {
// The type a signal handler may write while the main program reads it.
volatile sig_atomic_t SignalRequest = 0;
// A capturing screen exists and has not taken its first picture.
bool FirstPending = false;
// Interrupts the program at an arbitrary point, so it only leaves a mark and wakes the loop; the
// picture itself is taken later, in Present.
extern "C" void OnCaptureSignal(int) {
  SignalRequest = 1;
  UnitWin32Core::WakeUpFromSignal();
}
} // namespace

void InstallCaptureSignal() {
  struct sigaction Action {};
  Action.sa_handler = OnCaptureSignal;
  sigemptyset(&Action.sa_mask);
  // Lets interrupted system calls that can be restarted go on, instead of failing with EINTR in
  // code that does not expect it.
  Action.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &Action, nullptr);
}

bool CaptureRequested() { return SignalRequest != 0 || FirstPending; }

TCapturingScreen::TCapturingScreen(Screen::TScreenBackend& Inner, std::string FileName)
    : Inner(Inner), FileName(std::move(FileName)) {
  FirstPending = true;
}

// The flag is shared by the whole file; left set, it would keep CaptureRequested true with no
// screen left to take the picture.
TCapturingScreen::~TCapturingScreen() { FirstPending = false; }

void TCapturingScreen::Present() {
  // Presented counts only while no load is pending, because the tests before it cut the expression
  // short. With a limit of 2, the first Present after the load counts 1 and the second takes the
  // picture.
  const bool First = !Done && !Globals::LoadPending && ++Presented >= FramesBeforeCapture;
  // A signal that comes before the first picture gets none of its own: the first one answers it
  // and clears the request.
  const bool Asked = Done && SignalRequest != 0;
  if ((First || Asked) && GL::F.ReadPixels != nullptr) {
    Done = true;
    FirstPending = false;
    // Cleared before the capture, so that a signal arriving during it asks for another picture.
    SignalRequest = 0;
    Capture();
  }
  // Must follow the capture, as the back buffer's content is not to be relied on once it has been
  // shown.
  Inner.Present();
}

void TCapturingScreen::Capture() {
  std::vector<uint8_t> PNG;
  try {
    TImage Image;
    Image.Width = CPAL::ClientWidth;
    Image.Height = CPAL::ClientHeight;
    std::vector<uint8_t> Pixels(size_t(Image.Width) * size_t(Image.Height) * 3);
    // Rows are wanted without gaps. With GL's default alignment of 4, a width of 5 would take 16
    // bytes a row instead of 15 and overrun Pixels.
    GL::F.PixelStorei(GL::PACK_ALIGNMENT, 1);
    GL::F.ReadPixels(0, 0, Image.Width, Image.Height, GL::RGB, GL::UNSIGNED_BYTE, Pixels.data());
    // The window's rows come bottom first.
    const size_t Row = size_t(Image.Width) * 3;
    Image.RGB.resize(Pixels.size());
    // Turns the rows over: with a height of 3, row 0 is copied from row 2, row 1 from itself and
    // row 2 from row 0.
    for (int32_t Y = 0; Y < Image.Height; ++Y)
      std::memcpy(&Image.RGB[Row * size_t(Y)], &Pixels[Row * size_t(Image.Height - 1 - Y)], Row);
    Pixels = {};
    PNG = EncodePNG(Image);
  } catch (const std::bad_alloc&) {
    PNG.clear();
  }
  // The picture serves a test; the program goes on without it.
  if (PNG.empty())
    std::fprintf(stderr, "Ombrivaster: not enough memory to capture the frame to %s; it is skipped\n",
                 FileName.c_str());
  else if (QuvaFileSave::ReplaceFile(FileName, PNG.data(), PNG.size()))
    std::printf("Ombrivaster: frame captured to %s\n", FileName.c_str());
  else
    std::fprintf(stderr, "Ombrivaster: the frame could not be written to %s\n", FileName.c_str());
  // Standard output is buffered when it goes to a pipe or a file; without this, a driver waiting
  // for the message would not see it yet.
  std::fflush(stdout);
}

} // namespace FrameCapture
