// Bridge to zlib's deflate for the compressed entries the ZIP writer produces.
#include "foundation/QuvaZLIB.h"

#include <zlib.h>

#include <memory>

namespace QuvaZLIB {

namespace {

constexpr int32_t BlockSize = 32768;

// deflateEnd on every path once deflateInit2 succeeded.
struct TDeflateGuard {
  z_stream* Stream = nullptr;
  ~TDeflateGuard() {
    if (Stream) deflateEnd(Stream);
  }
};

// Runs deflate over the current input until it is consumed (or, with Z_FINISH,
// until the stream end), writing every produced block to Target.
bool Drain(z_stream& Z, int Flush, uint8_t* Output, TQuvaStream& Target) {
  for (;;) {
    Z.next_out = Output;
    Z.avail_out = BlockSize;
    const int status = deflate(&Z, Flush);
    if (status == Z_STREAM_ERROR) return false;
    const int32_t produced = BlockSize - static_cast<int32_t>(Z.avail_out);
    if (produced > 0 && Target.Write(Output, produced) != produced) return false;
    if (Flush == Z_FINISH) {
      if (status == Z_STREAM_END) return true;
      if (status != Z_OK && status != Z_BUF_ERROR) return false;
    } else if (Z.avail_in == 0 && Z.avail_out != 0) {
      return true;
    }
  }
}

} // namespace

bool CompressStream(TQuvaStream& Source, TQuvaStream& Target, int32_t Level) {
  try {
    z_stream z{};
    if (deflateInit2(&z, Level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    TDeflateGuard guard{&z};
    const auto input = std::make_unique<uint8_t[]>(BlockSize);
    const auto output = std::make_unique<uint8_t[]>(BlockSize);
    if (Source.Seek(0) != 0) return false;
    for (;;) {
      const int32_t got = Source.Read(input.get(), BlockSize);
      if (got <= 0) break;
      z.next_in = input.get();
      z.avail_in = static_cast<uInt>(got);
      if (!Drain(z, Z_NO_FLUSH, output.get(), Target)) return false;
    }
    z.next_in = nullptr;
    z.avail_in = 0;
    if (!Drain(z, Z_FINISH, output.get(), Target)) return false;
    guard.Stream = nullptr;
    return deflateEnd(&z) == Z_OK;
  } catch (...) {
    return false;
  }
}

} // namespace QuvaZLIB
