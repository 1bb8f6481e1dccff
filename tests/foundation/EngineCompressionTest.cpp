// Tests of the LZ packer and depacker: exact packed bytes, token choices, round trips and damaged blocks.
#include "foundation/EngineCompression.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/QuvaStream.h"

namespace EngineCompressionTest {

namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromString(const std::string& S) { return Bytes(S.begin(), S.end()); }

Bytes PackBytes(const Bytes& Input) {
  Bytes out(static_cast<size_t>(EngineCompression::PackBound(static_cast<int32_t>(Input.size()))));
  const int32_t n = EngineCompression::Pack(Input.data(), out.data(), static_cast<int32_t>(Input.size()),
                                            static_cast<int64_t>(out.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

Bytes DepackBytes(const Bytes& Packed, int32_t Length = -1) {
  Bytes out;
  const int32_t n = EngineCompression::Depack(Packed.data(), out, Length < 0 ? static_cast<int32_t>(Packed.size()) : Length);
  EXPECT_EQ(static_cast<size_t>(n), out.size());
  return out;
}

// A reader of the token stream written independently of the depacker: it lists
// the tokens (kind numbers as the packer's cost table has them) with the output
// position each one starts at.
struct TTraced {
  int Kind; // 0 literal, 1 short byte, 2 repeat match, 3 short match, 4 long match, 5 zero byte
  int64_t Position;
  int64_t Length;
  int64_t Distance;
  bool operator==(const TTraced&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const TTraced& T) {
  return Out << "{kind " << T.Kind << " at " << T.Position << " len " << T.Length << " dist " << T.Distance << "}";
}

std::vector<TTraced> TraceTokens(const Bytes& P) {
  std::vector<TTraced> tokens;
  size_t at = 5;
  uint32_t tag = 0;
  int bits = 0;
  auto bit = [&]() -> int {
    if (bits == 0) {
      tag = P.at(at++);
      bits = 8;
    }
    --bits;
    return (tag >> bits) & 1;
  };
  auto gamma = [&]() -> int64_t {
    int64_t v = 1;
    do v = v * 2 + bit();
    while (bit());
    return v;
  };
  const int64_t total = P[0] | (P[1] << 8) | (P[2] << 16) | (int64_t(P[3]) << 24);
  int64_t pos = 1, lastDistance = 0;
  bool lastMatch = false;
  while (pos < total) {
    TTraced t{0, pos, 1, 0};
    if (!bit()) {
      ++at;
    } else if (!bit()) {
      const int64_t high = gamma();
      if (!lastMatch && high == 2) {
        t = {2, pos, gamma(), lastDistance};
      } else {
        const int64_t d = ((high - (lastMatch ? 2 : 3)) << 8) + P.at(at++);
        int64_t len = gamma();
        if (d >= 32000) ++len;
        if (d >= 1280) ++len;
        if (d < 128) len += 2;
        t = {4, pos, len, d};
      }
    } else if (!bit()) {
      const uint8_t b = P.at(at++);
      if (b == 0) break;
      t = {3, pos, 2 + (b & 1), b >> 1};
    } else {
      int d = 0;
      for (int i = 0; i < 4; ++i) d = d * 2 + bit();
      t = {d ? 1 : 5, pos, 1, d};
    }
    lastMatch = t.Kind >= 2 && t.Kind <= 4;
    if (lastMatch) lastDistance = t.Distance;
    tokens.push_back(t);
    pos += t.Length;
  }
  return tokens;
}

// Every ordered pair of byte values once (a de Bruijn sequence of order 2), so
// the only matches of two bytes or more are the ones a test plants.
Bytes UniquePairs() {
  Bytes seq;
  std::vector<int> a(3 * 256, 0);
  auto db = [&](auto&& self, int t, int p) -> void {
    if (t > 2) {
      if (2 % p == 0)
        for (int j = 1; j <= p; ++j) seq.push_back(static_cast<uint8_t>(a[j]));
      return;
    }
    a[t] = a[t - p];
    self(self, t + 1, p);
    for (int j = a[t - p] + 1; j < 256; ++j) {
      a[t] = j;
      self(self, t + 1, t);
    }
  };
  db(db, 1, 1);
  return seq;
}

const TTraced* TokenAt(const std::vector<TTraced>& Tokens, int64_t Position) {
  for (const TTraced& t : Tokens)
    if (t.Position == Position) return &t;
  return nullptr;
}

// ---- Exact packed bytes ----------------------------------------------------------

TEST(EngineCompression, PacksSmallInputsToTheExactBytes) {
  struct TCase {
    const char* What;
    Bytes Input;
    Bytes Packed;
  };
  const std::vector<TCase> cases = {
      // length 1, the byte, a tag byte holding 1 1 0 at its top, the end byte
      {"one byte", {0x41}, {0x01, 0x00, 0x00, 0x00, 0x41, 0xC0, 0x00}},
      // one long match (1 0, gamma 3, byte 1, gamma 997), then the end marker
      {"1000 equal bytes", Bytes(1000, 0x41), {0xE8, 0x03, 0x00, 0x00, 0x41, 0xAF, 0x01, 0xF5, 0xDB, 0x00, 0x00}},
      // the zero byte is 1 1 1 0000, not a 9-bit literal
      {"zero byte", {0x41, 0x00}, {0x02, 0x00, 0x00, 0x00, 0x41, 0xE1, 0x80, 0x00}},
      // literals, short match "ab" at 4, literal E, then "da" at 4 as a 6-bit repeat match
      {"repeat after literal", FromString("abcdabEda"),
       {0x09, 0x00, 0x00, 0x00, 0x61, 0x19, 0x62, 0x63, 0x64, 0x08, 0x45, 0x06, 0x00}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const Bytes packed = PackBytes(c.Input);
    EXPECT_EQ(packed, c.Packed);
    EXPECT_EQ(DepackBytes(packed), c.Input);
  }
}

TEST(EngineCompression, EmptyInputPacksToNothing) {
  uint8_t target[16] = {};
  EXPECT_EQ(EngineCompression::Pack(target, target, 0, sizeof target), 0);
  Bytes out{1, 2, 3};
  EXPECT_EQ(EngineCompression::Depack(target, out, 0), 0);
  EXPECT_TRUE(out.empty());
}

TEST(EngineCompression, RefusesATargetBelowTheBound) {
  const Bytes input(100, 7);
  Bytes target(static_cast<size_t>(EngineCompression::PackBound(100)) - 1);
  EXPECT_EQ(EngineCompression::Pack(input.data(), target.data(), 100, static_cast<int64_t>(target.size())), 0);
}

// ---- Token choices -----------------------------------------------------------------

TEST(EngineCompression, LongMatchesNeedTheirMinimumLengthByDistance) {
  const Bytes pairs = UniquePairs();
  const Bytes base(pairs.begin() + 1000, pairs.begin() + 1000 + 33000);
  struct TCase {
    int64_t Distance;
    int64_t Length;
    bool Coded; // as one long match of that length
  };
  const std::vector<TCase> cases = {
      {200, 2, true}, {1280, 2, false}, {1280, 3, true}, {32000, 3, false}, {32000, 4, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "distance " << c.Distance << " length " << c.Length);
    const int64_t at = c.Distance + 10;
    Bytes input(base.begin(), base.begin() + at);
    input.insert(input.end(), base.begin() + 10, base.begin() + 10 + c.Length);
    input.insert(input.end(), base.begin() + at + c.Length, base.begin() + at + c.Length + 50);
    const Bytes packed = PackBytes(input);
    ASSERT_EQ(DepackBytes(packed), input);
    const std::vector<TTraced> tokens = TraceTokens(packed);
    const TTraced* t = TokenAt(tokens, at);
    const bool coded = t && t->Kind == 4 && t->Distance == c.Distance && t->Length == c.Length;
    EXPECT_EQ(coded, c.Coded) << (t ? testing::PrintToString(*t) : "no token starts there");
  }
}

TEST(EngineCompression, ChoosesTheCheapestTokenForEachSituation) {
  // A zero byte without a match is the zero-byte token; a byte seen up to 15 back
  // is a short byte; a run becomes one long match at distance 1.
  const std::vector<TTraced> tokens = TraceTokens(PackBytes(FromString(std::string("xy\0x", 4) + "zzzzzzzz")));
  const std::vector<TTraced> expected = {
      {0, 1, 1, 0}, // y
      {5, 2, 1, 0}, // zero byte
      {1, 3, 1, 3}, // x three back
      {0, 4, 1, 0}, // z
      {4, 5, 7, 1}, // the rest of the run
  };
  EXPECT_EQ(tokens, expected);

  // Ties keep the earlier choice: the zero-byte token over a short byte of a
  // zero, and the newest of two equally good matches.
  const std::vector<TTraced> zeros = {{5, 1, 1, 0}, {0, 2, 1, 0}, {5, 3, 1, 0}};
  EXPECT_EQ(TraceTokens(PackBytes(FromString(std::string("a\0b\0", 4)))), zeros);
  const std::vector<TTraced> matches = {{0, 1, 1, 0}, {0, 2, 1, 0}, {0, 3, 1, 0}, {3, 4, 3, 4},
                                        {0, 7, 1, 0}, {0, 8, 1, 0}, {3, 9, 3, 5}};
  EXPECT_EQ(TraceTokens(PackBytes(FromString("abcXabcYZabc"))), matches);
}

TEST(EngineCompression, ReadsALongMatchWithHighPartZeroDirectlyAfterAMatch) {
  // After a match, 1 0 gamma(2) is not a repeat: it is a long match whose high
  // distance part is 0. Stream: "ab", "ab" as a short match at 2, then 1 0,
  // gamma 2, low byte 2, gamma 2 -> 4 bytes at distance 2.
  const Bytes packed = {0x08, 0x00, 0x00, 0x00, 'a',
                        0x68, // tag: 0 (literal b) 110 (short match) 10 (long) 00 (gamma 2)
                        'b', 0x04, // literal, short match byte: distance 2, length 2
                        0x02,      // low distance byte
                        0x00};     // tag: gamma 2 -> stored length 2 (+2 below 128)
  EXPECT_EQ(DepackBytes(packed), FromString("abababab"));
}

// ---- Round trips --------------------------------------------------------------------

TEST(EngineCompression, RoundTripsRandomAndStructuredData) {
  std::mt19937 rng(12345);
  auto random = [&](size_t n) {
    Bytes b(n);
    for (auto& v : b) v = static_cast<uint8_t>(rng());
    return b;
  };
  auto text = [&](size_t n) {
    static const char* words[] = {"note ", "row ", "pattern ", "C-5 ", "01 ", "... ", "vol ", "\n"};
    std::string s;
    while (s.size() < n) s += words[rng() % 8];
    s.resize(n);
    return FromString(s);
  };
  auto cells = [&](size_t rows) { // pattern-like records: mostly empty, some notes
    Bytes b;
    for (size_t r = 0; r < rows; ++r) {
      const bool note = rng() % 5 == 0;
      b.push_back(note ? static_cast<uint8_t>(1 + rng() % 96) : 0);
      b.push_back(note ? static_cast<uint8_t>(1 + rng() % 4) : 0);
      b.push_back(0);
      b.push_back(rng() % 9 == 0 ? static_cast<uint8_t>(rng()) : 0);
      b.push_back(0);
    }
    return b;
  };
  auto periodic = [](size_t n, size_t period) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i % period * 37 + 1);
    return b;
  };
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"random 2", random(2)},           {"random 3", random(3)},
      {"random 4096", random(4096)},     {"random 70000", random(70000)},
      {"zeros", Bytes(100000, 0)},       {"text", text(20000)},
      {"pattern cells", cells(1600)},    {"period 3", periodic(10000, 3)},
      {"period 300", periodic(20000, 300)}, {"every byte value", periodic(256 * 8, 256)},
  };
  for (const auto& [what, input] : cases) {
    SCOPED_TRACE(what);
    const Bytes packed = PackBytes(input);
    ASSERT_GT(packed.size(), 0u);
    EXPECT_LE(static_cast<int64_t>(packed.size()), EngineCompression::PackBound(static_cast<int32_t>(input.size())));
    EXPECT_EQ(DepackBytes(packed), input);
  }
}

TEST(EngineCompression, StreamsRoundTripAndEmptyOrAbsentStreamsDoNothing) {
  TQuvaStream source, packed, unpacked;
  std::string content;
  for (int i = 0; i < 3000; ++i) content += static_cast<char>("ABCD\0"[i % 5] + (i / 500));
  source.SetAsString(content);
  source.Seek(123); // the whole stream is packed, wherever it stands
  packed.SetAsString("old");
  EngineCompression::CompressStream(&source, &packed);
  EXPECT_LT(packed.GetSize(), 300);
  unpacked.SetAsString("old content");
  EngineCompression::DecompressStream(&packed, &unpacked);
  EXPECT_EQ(unpacked.GetAsString(), content);

  TQuvaStream empty;
  EngineCompression::CompressStream(&empty, &packed);
  EXPECT_EQ(packed.GetSize(), 0);
  EngineCompression::DecompressStream(&empty, &unpacked);
  EXPECT_EQ(unpacked.GetSize(), 0);

  unpacked.SetAsString("kept");
  EngineCompression::CompressStream(nullptr, &unpacked);
  EngineCompression::DecompressStream(&source, nullptr);
  EXPECT_EQ(unpacked.GetAsString(), "kept");
}

// ---- Headers, limits and damaged blocks ------------------------------------------

TEST(EngineCompression, ReadsBlocksBehindAnAP32Header) {
  const Bytes input = FromString("an AP32 block, an AP32 block, an AP32 block");
  const Bytes packed = PackBytes(input);
  for (uint32_t headerSize : {24u, 28u}) {
    SCOPED_TRACE(headerSize);
    Bytes block = {'A', 'P', '3', '2'};
    auto dword = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) block.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    dword(headerSize);
    dword(0xDEADBEEF); // packed size, not read
    dword(0xDEADBEEF); // checksum, not read
    dword(static_cast<uint32_t>(input.size()));
    dword(0xDEADBEEF); // checksum, not read
    block.resize(headerSize, 0xEE);
    block.insert(block.end(), packed.begin() + 4, packed.end());
    EXPECT_EQ(DepackBytes(block), input);
  }
  // A header size beyond the block or inside the header itself is refused.
  Bytes bad = {'A', 'P', '3', '2', 200, 0, 0, 0};
  bad.resize(40, 0);
  EXPECT_TRUE(DepackBytes(bad).empty());
  bad[4] = 8;
  EXPECT_TRUE(DepackBytes(bad).empty());
}

TEST(EngineCompression, StopsAtTheUnpackedLengthEvenWhenTokensFollow) {
  const Bytes input = FromString("abcabcabcXYZ");
  Bytes packed = PackBytes(input);
  packed[0] = 5;
  EXPECT_EQ(DepackBytes(packed), FromString("abcab"));
}

TEST(EngineCompression, DamagedBlocksYieldWhatWasDecodedBeforeTheDamage) {
  // Every truncation of a block unpacks to a prefix of the original.
  std::string s;
  for (int i = 0; i < 600; ++i) s += "tick " + std::to_string(i % 37) + (i % 3 ? " " : "\0");
  const Bytes input = FromString(s);
  const Bytes packed = PackBytes(input);
  for (size_t cut = 0; cut < packed.size(); ++cut) {
    const Bytes out = DepackBytes(packed, static_cast<int32_t>(cut));
    ASSERT_LE(out.size(), input.size());
    ASSERT_TRUE(std::equal(out.begin(), out.end(), input.begin())) << "cut at " << cut;
  }

  // A match reaching before the first byte stops decoding: 'x', then a short match at distance 5.
  EXPECT_EQ(DepackBytes({10, 0, 0, 0, 'x', 0xC0, 10, 0}), FromString("x"));
  // A repeat match before any match has no distance to repeat.
  EXPECT_EQ(DepackBytes({10, 0, 0, 0, 'x', 0x80, 0}), FromString("x"));
  // An end marker before the stated length ends the block early.
  Bytes early = PackBytes(FromString("q"));
  early[1] = 0x10; // claims 4097 bytes
  EXPECT_EQ(DepackBytes(early), FromString("q"));
}

TEST(EngineCompression, RefusesUnpackedLengthsAboveTheLimit) {
  const Bytes input(1000, 'z');
  Bytes packed = PackBytes(input);
  Bytes out;
  EXPECT_EQ(EngineCompression::Depack(packed.data(), out, static_cast<int32_t>(packed.size()), 999), 0);
  EXPECT_EQ(EngineCompression::Depack(packed.data(), out, static_cast<int32_t>(packed.size()), 1000), 1000);
  const uint32_t huge = EngineCompression::MaxUnpackedLength + 1u;
  std::memcpy(packed.data(), &huge, 4);
  EXPECT_EQ(EngineCompression::Depack(packed.data(), out, static_cast<int32_t>(packed.size())), 0);
  EXPECT_TRUE(out.empty());
}

} // namespace

}  // namespace EngineCompressionTest
