// LZ77 packing and unpacking of byte blocks (aPLib's bit stream) for the pattern chunks of the own module format.
#include "foundation/EngineCompression.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "foundation/QuvaByteCursor.h"
#include "foundation/QuvaStream.h"

namespace EngineCompression {

namespace {

// Token kinds, numbered as the cost table and the emitter know them.
enum : int32_t {
  KindLiteral = 0,
  KindShortByte = 1,
  KindRepeatMatch = 2,
  KindShortMatch = 3,
  KindLongMatch = 4,
  KindZeroByte = 5,
};

struct TToken {
  int32_t Kind = KindLiteral;
  int32_t Length = 1;
  int32_t Distance = 0;
  int64_t Gain = 0;
};

// ---- Packer ------------------------------------------------------------------

struct TPacker {
  const uint8_t* Src = nullptr;
  int32_t Length = 0;

  uint8_t* Out = nullptr;
  int64_t Capacity = 0;
  int64_t OutPos = 0;
  bool Overflow = false;

  // The tag byte being filled sits at TagPos in the output; its bits are shifted
  // in from the right and TagFree counts the bits still open.
  int64_t TagPos = 0;
  uint32_t Tag = 0;
  int32_t TagFree = 0;

  // Chains of earlier positions by the two bytes starting there, newest first.
  std::vector<int32_t> Heads;
  std::vector<int32_t> Links;
  int32_t NextToInsert = 0;

  int32_t LastDistance = 0;
  bool LastWasMatch = false;
};

void PutByte(TPacker& P, uint8_t Value) {
  if (P.OutPos >= P.Capacity) {
    P.Overflow = true;
    return;
  }
  P.Out[P.OutPos++] = Value;
}

void PutDWord(TPacker& P, uint32_t Value) {
  uint8_t Bytes[4];
  QuvaBytes::PutLE32(Bytes, Value);
  for (const uint8_t Byte : Bytes) PutByte(P, Byte);
}

void ReserveTag(TPacker& P) {
  P.TagPos = P.OutPos;
  PutByte(P, 0);
  P.Tag = 0;
  P.TagFree = 8;
}

void StoreTag(TPacker& P) {
  if (P.TagPos < P.Capacity) P.Out[P.TagPos] = static_cast<uint8_t>(P.Tag << P.TagFree);
}

// A full tag byte is stored only when the next bit needs room, so that the
// depacker meets each tag byte exactly where it wants its next bit.
void PutBit(TPacker& P, uint32_t Bit) {
  if (P.TagFree == 0) {
    StoreTag(P);
    ReserveTag(P);
  }
  P.Tag = (P.Tag << 1) | (Bit & 1);
  --P.TagFree;
}

void PutBits(TPacker& P, uint32_t Value, int32_t Count) {
  for (int32_t i = Count - 1; i >= 0; --i) PutBit(P, (Value >> i) & 1);
}

void PutGamma(TPacker& P, uint32_t Value) {
  const int32_t top = std::bit_width(Value) - 1; // index of the leading one
  for (int32_t i = top - 1; i >= 0; --i) {
    PutBit(P, (Value >> i) & 1);
    PutBit(P, i > 0 ? 1 : 0);
  }
}

int64_t GammaBits(int64_t Value) {
  return 2 * (std::bit_width(static_cast<uint64_t>(Value)) - 1);
}

void PutEndMarker(TPacker& P) {
  PutBits(P, 6, 3); // 1 1 0
  PutByte(P, 0);
}

void InsertPosition(TPacker& P, int32_t Pos) {
  const uint32_t key = QuvaBytes::GetLE16(P.Src + Pos);
  P.Links[static_cast<size_t>(Pos)] = P.Heads[key];
  P.Heads[key] = Pos;
}

// A position joins the chains once both of its key bytes lie behind Current, so
// the chains never offer the byte right before Current (the run candidate does).
void InsertUpTo(TPacker& P, int32_t Current) {
  while (P.NextToInsert < Current - 1) InsertPosition(P, P.NextToInsert++);
}

int32_t MatchLength(const TPacker& P, int32_t A, int32_t B) {
  int32_t n = 0;
  while (B + n < P.Length && P.Src[A + n] == P.Src[B + n]) ++n;
  return n;
}

int64_t LongMatchHigh(const TPacker& P, int64_t Distance) {
  return (Distance >> 8) + (P.LastWasMatch ? 2 : 3);
}

int64_t LongMatchStoredLength(int64_t Length, int64_t Distance) {
  if (Distance < 128) return Length - 2;
  int64_t stored = Length;
  if (Distance >= 1280) --stored;
  if (Distance >= 32000) --stored;
  return stored;
}

// Bits the token kind needs for the candidate, or 0 when it cannot code it.
int64_t MatchCost(const TPacker& P, int32_t Kind, int64_t Length, int64_t Distance) {
  switch (Kind) {
  case KindShortByte:
    return (Length == 1 && Distance <= 15) ? 7 : 0;
  case KindRepeatMatch:
    if (Distance != P.LastDistance || Length < 2 || P.LastWasMatch) return 0;
    return 2 + GammaBits(2) + GammaBits(Length);
  case KindShortMatch:
    return ((Length == 2 || Length == 3) && Distance < 128) ? 11 : 0;
  case KindLongMatch: {
    const int64_t stored = LongMatchStoredLength(Length, Distance);
    if (stored < 2) return 0;
    return 2 + GammaBits(LongMatchHigh(P, Distance)) + 8 + GammaBits(stored);
  }
  default:
    return 0;
  }
}

void ConsiderCandidate(const TPacker& P, TToken& Best, int32_t Length, int32_t Distance) {
  if (Length <= 0 || Distance <= 0) return;
  for (int32_t kind = KindShortByte; kind <= KindLongMatch; ++kind) {
    const int64_t cost = MatchCost(P, kind, Length, Distance);
    if (cost == 0) continue;
    const int64_t gain = 8 * static_cast<int64_t>(Length) - cost;
    if (gain > Best.Gain) Best = TToken{kind, Length, Distance, gain};
  }
}

// Weighs every candidate (chains newest first, the run at distance 1, single
// bytes up to 15 back) and keeps the first token with the strictly best gain.
TToken ChooseToken(const TPacker& P, int32_t Pos) {
  TToken best;
  if (P.Src[Pos] == 0) best = TToken{KindZeroByte, 1, 0, 1};

  if (Pos + 1 < P.Length) {
    const uint32_t key = QuvaBytes::GetLE16(P.Src + Pos);
    for (int32_t node = P.Heads[key]; node >= 0; node = P.Links[static_cast<size_t>(node)])
      ConsiderCandidate(P, best, MatchLength(P, node, Pos), Pos - node);
  }
  ConsiderCandidate(P, best, MatchLength(P, Pos - 1, Pos), 1);
  const int32_t farthest = std::min(Pos, 15);
  for (int32_t distance = 1; distance <= farthest; ++distance)
    if (P.Src[Pos - distance] == P.Src[Pos]) ConsiderCandidate(P, best, 1, distance);
  return best;
}

void EmitToken(TPacker& P, const TToken& T, int32_t Pos) {
  switch (T.Kind) {
  case KindLiteral:
    PutBit(P, 0);
    PutByte(P, P.Src[Pos]);
    break;
  case KindZeroByte:
    PutBits(P, 7, 3);
    PutBits(P, 0, 4);
    break;
  case KindShortByte:
    PutBits(P, 7, 3);
    PutBits(P, static_cast<uint32_t>(T.Distance), 4);
    break;
  case KindShortMatch:
    PutBits(P, 6, 3);
    PutByte(P, static_cast<uint8_t>(T.Distance * 2 + (T.Length - 2)));
    break;
  case KindRepeatMatch:
    PutBits(P, 2, 2);
    PutGamma(P, 2);
    PutGamma(P, static_cast<uint32_t>(T.Length));
    break;
  case KindLongMatch:
    PutBits(P, 2, 2);
    PutGamma(P, static_cast<uint32_t>(LongMatchHigh(P, T.Distance)));
    PutByte(P, static_cast<uint8_t>(T.Distance & 0xFF));
    PutGamma(P, static_cast<uint32_t>(LongMatchStoredLength(T.Length, T.Distance)));
    break;
  default:
    break;
  }
  const bool isMatch = T.Kind == KindRepeatMatch || T.Kind == KindShortMatch || T.Kind == KindLongMatch;
  if (isMatch) P.LastDistance = T.Distance;
  P.LastWasMatch = isMatch;
}

void PackLoop(TPacker& P) {
  PutDWord(P, static_cast<uint32_t>(P.Length));
  PutByte(P, P.Src[0]);
  ReserveTag(P);
  int32_t pos = 1;
  while (pos < P.Length) {
    const TToken token = ChooseToken(P, pos);
    EmitToken(P, token, pos);
    pos += token.Length;
    InsertUpTo(P, pos);
  }
  PutEndMarker(P);
  StoreTag(P);
}

// ---- Depacker ----------------------------------------------------------------

struct TDepacker {
  const uint8_t* Src = nullptr;
  int64_t SrcLength = 0;
  int64_t SrcPos = 0;
  uint32_t Tag = 0;
  int32_t TagBits = 0;
  bool Broken = false; // the input ran out or a field cannot be valid
};

uint8_t GetByte(TDepacker& D) {
  if (D.SrcPos >= D.SrcLength) {
    D.Broken = true;
    return 0;
  }
  return D.Src[D.SrcPos++];
}

uint32_t GetBit(TDepacker& D) {
  if (D.TagBits == 0) {
    D.Tag = GetByte(D);
    D.TagBits = 8;
  }
  const uint32_t bit = (D.Tag >> 7) & 1;
  D.Tag = (D.Tag << 1) & 0xFF;
  --D.TagBits;
  return bit;
}

uint32_t GetBits(TDepacker& D, int32_t Count) {
  uint32_t value = 0;
  for (int32_t i = 0; i < Count; ++i) value = (value << 1) | GetBit(D);
  return value;
}

// Values beyond 31 bits cannot describe anything inside a block.
int64_t GetGamma(TDepacker& D) {
  int64_t value = 1;
  do {
    value = (value << 1) + GetBit(D);
    if (value > INT32_MAX) {
      D.Broken = true;
      return 2;
    }
  } while (GetBit(D) && !D.Broken);
  return value;
}

// Copies forward byte by byte (an overlapping match repeats its own output),
// cut at the unpacked length. False when the match reaches before the first byte.
bool CopyMatch(std::vector<uint8_t>& Out, int64_t Distance, int64_t Length, int64_t Total) {
  const int64_t produced = static_cast<int64_t>(Out.size());
  if (Distance <= 0 || Distance > produced) return false;
  const int64_t count = std::min(Length, Total - produced);
  for (int64_t i = 0; i < count; ++i) Out.push_back(Out[Out.size() - static_cast<size_t>(Distance)]);
  return true;
}

void DepackLoop(TDepacker& D, std::vector<uint8_t>& Out, int64_t Total) {
  int64_t lastDistance = 0;
  bool lastWasMatch = false;
  while (static_cast<int64_t>(Out.size()) < Total) {
    if (!GetBit(D)) {
      const uint8_t value = GetByte(D);
      if (D.Broken) return;
      Out.push_back(value);
      lastWasMatch = false;
      continue;
    }
    int64_t distance = 0;
    int64_t length = 0;
    if (!GetBit(D)) {
      const int64_t high = GetGamma(D);
      if (!lastWasMatch && high == 2) {
        distance = lastDistance;
        length = GetGamma(D);
      } else {
        distance = ((high - (lastWasMatch ? 2 : 3)) << 8) + GetByte(D);
        length = GetGamma(D);
        if (distance >= 32000) ++length;
        if (distance >= 1280) ++length;
        if (distance < 128) length += 2;
      }
    } else if (!GetBit(D)) {
      const uint8_t code = GetByte(D);
      if (D.Broken || code == 0) return; // code 0 is the end marker
      distance = code >> 1;
      length = 2 + (code & 1);
    } else {
      const uint32_t back = GetBits(D, 4);
      if (D.Broken) return;
      if (back == 0) {
        Out.push_back(0);
      } else {
        if (back > Out.size()) return;
        Out.push_back(Out[Out.size() - back]);
      }
      lastWasMatch = false;
      continue;
    }
    if (D.Broken || !CopyMatch(Out, distance, length, Total)) return;
    lastDistance = distance;
    lastWasMatch = true;
  }
}

bool ReadWhole(TQuvaStream& Source, std::vector<uint8_t>& Buffer) {
  const int32_t size = Source.GetSize();
  if (size <= 0) return false;
  Buffer.resize(static_cast<size_t>(size));
  if (Source.Seek(0) != 0) return false;
  int32_t done = 0;
  while (done < size) {
    const int32_t got = Source.Read(Buffer.data() + done, size - done);
    if (got <= 0) break;
    done += got;
  }
  Buffer.resize(static_cast<size_t>(done));
  return done > 0;
}

} // namespace

int64_t PackBound(int32_t Length) {
  if (Length <= 0) return 0;
  return static_cast<int64_t>(Length) + Length / 8 + 64;
}

int32_t Pack(const uint8_t* Source, uint8_t* Target, int32_t Length, int64_t TargetCapacity) {
  if (Length <= 0 || !Source || !Target) return 0;
  const int64_t bound = PackBound(Length);
  if (TargetCapacity < bound || bound > INT32_MAX) return 0;
  TPacker p;
  p.Src = Source;
  p.Length = Length;
  p.Out = Target;
  p.Capacity = TargetCapacity;
  p.Heads.assign(65536, -1);
  p.Links.assign(static_cast<size_t>(Length), -1);
  PackLoop(p);
  if (p.Overflow) return 0; // cannot happen within PackBound; kept as a guard
  return static_cast<int32_t>(p.OutPos);
}

int32_t Depack(const uint8_t* Source, std::vector<uint8_t>& Target, int32_t SourceLength, int32_t MaxLength) {
  Target.clear();
  if (!Source || SourceLength < 4) return 0;
  int64_t total = QuvaBytes::GetLE32(Source);
  int64_t start = 4;
  if (std::memcmp(Source, "AP32", 4) == 0 && SourceLength >= 24) {
    const int64_t headerSize = QuvaBytes::GetLE32(Source + 4);
    if (headerSize < 24 || headerSize > SourceLength) return 0;
    total = QuvaBytes::GetLE32(Source + 16);
    start = headerSize;
  }
  if (total == 0 || total > std::min(MaxLength, MaxUnpackedLength) || start >= SourceLength) return 0;

  // Reserve only what the input could plausibly need; the rest grows as decoded.
  Target.reserve(static_cast<size_t>(std::min<int64_t>(total, int64_t{SourceLength} * 8 + 65536)));
  TDepacker d;
  d.Src = Source;
  d.SrcLength = SourceLength;
  d.SrcPos = start;
  Target.push_back(GetByte(d));
  DepackLoop(d, Target, total);
  return static_cast<int32_t>(Target.size());
}

void CompressStream(TQuvaStream* Source, TQuvaStream* Target) {
  if (!Source || !Target) return;
  Target->Clear();
  try {
    std::vector<uint8_t> input;
    if (!ReadWhole(*Source, input)) return;
    const int32_t length = static_cast<int32_t>(input.size());
    const int64_t bound = PackBound(length);
    if (bound > INT32_MAX) return;
    std::vector<uint8_t> packed(static_cast<size_t>(bound), 0);
    const int32_t packedLength = Pack(input.data(), packed.data(), length, bound);
    if (packedLength > 0 && Target->Write(packed.data(), packedLength) != packedLength) Target->Clear();
  } catch (const std::bad_alloc&) {
    Target->Clear();
  }
}

void DecompressStream(TQuvaStream* Source, TQuvaStream* Target) {
  if (!Source || !Target) return;
  Target->Clear();
  try {
    std::vector<uint8_t> input;
    if (!ReadWhole(*Source, input)) return;
    std::vector<uint8_t> output;
    const int32_t produced = Depack(input.data(), output, static_cast<int32_t>(input.size()));
    if (produced > 0 && Target->Write(output.data(), produced) != produced) Target->Clear();
  } catch (const std::bad_alloc&) {
    Target->Clear();
  }
}

} // namespace EngineCompression
