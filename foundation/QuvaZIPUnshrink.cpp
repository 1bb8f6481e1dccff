// ZIP method 1 (shrink): LZW with 9- to 13-bit codes and partial clearing, decoded into the extraction target.
#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "foundation/QuvaZIP.h"

namespace QuvaZIP {

namespace {

constexpr int32_t FirstCode = 257;  // codes below are the bytes, 256 introduces a control code
constexpr int32_t LastCode = 8192;  // the free list runs up to here
constexpr int32_t ControlCode = 256;
constexpr int32_t StackSize = 8193; // a decoded string, filled from its end backwards
constexpr int32_t MaxCodeSize = 13;

// Code tables indexed by the code itself; a free code holds in Prefix the
// negated number of the next free code.
struct TUnshrinkTables {
  int32_t Prefix[LastCode + 1] = {};
  uint8_t Suffix[LastCode + 1] = {};
  uint8_t Stack[StackSize] = {};
  int32_t NextFree = FirstCode; // head of the free list; past LastCode when used up
  uint8_t Named[LastCode + 1] = {};

  bool IsFree(int32_t Code) const { return Prefix[Code] < 0; }
};

// Collects output in the extraction window and hands it on a window at a time
// (the CRC and the target see the same bytes as with single-byte writes).
// Flushes early once the stated size is passed so the limit stops decoding.
struct TUnshrinkOutput {
  TQuvaZIPExtractState& S;
  uint32_t Pos = 0;

  bool Flush() {
    const bool ok = Pos == 0 || UnzipFlush(S, static_cast<int32_t>(Pos));
    Pos = 0;
    return ok;
  }
  bool UnshrinkWriteByte(uint8_t Value) {
    S.Window[Pos++] = Value;
    if (Pos == WindowSize || S.OutputBytes + Pos > S.OutputLimit) return Flush();
    return true;
  }
};

// Frees every code that no defined code extends; the free list becomes all free
// codes in ascending order. Every code is looked at, not only those below the
// list's head, so a clear sent before the table is full cannot free a code that
// a later-assigned one still extends.
void UnshrinkPartialClear(TUnshrinkTables& T) {
  std::fill(std::begin(T.Named), std::end(T.Named), uint8_t{0});
  for (int32_t code = FirstCode; code <= LastCode; ++code) {
    const int32_t prefix = T.Prefix[code];
    if (prefix >= FirstCode) T.Named[prefix] = 1;
  }
  int32_t next = LastCode + 1;
  for (int32_t code = LastCode; code >= FirstCode; --code) {
    if (T.IsFree(code) || !T.Named[code]) {
      T.Prefix[code] = -next;
      next = code;
    }
  }
  T.NextFree = next;
}

// Builds the string of Code on the stack (a free code: the previous string plus
// its own first byte) and returns the index of its first byte, or -1 when the
// chain is damaged: it meets a free code or the control code, or is too long.
int32_t UnshrinkString(TUnshrinkTables& T, int32_t Code, int32_t Previous) {
  int32_t top = StackSize;
  int32_t code = Code;
  const bool early = T.IsFree(Code);
  if (early) {
    --top; // the first byte goes here once it is known
    code = Previous;
  }
  while (code > 255) {
    if (code == ControlCode || code > LastCode || T.IsFree(code) || top == 0) return -1;
    T.Stack[--top] = T.Suffix[code];
    code = T.Prefix[code];
  }
  if (top == 0) return -1;
  T.Stack[--top] = static_cast<uint8_t>(code);
  if (early) T.Stack[StackSize - 1] = T.Stack[top];
  return top;
}

} // namespace

int32_t Unshrink(TQuvaZIPExtractState& S) {
  if (!S.SizesKnown) return ZIPErrorMethod;
  UnzipResetInput(S);
  auto tables = std::make_unique<TUnshrinkTables>();
  TUnshrinkTables& T = *tables;
  for (int32_t code = FirstCode; code <= LastCode; ++code) T.Prefix[code] = -(code + 1);
  TUnshrinkOutput out{S};

  int32_t codeSize = 9;
  int64_t bitsLeft = S.CompressedSize * 8;
  if (bitsLeft < codeSize) return ZIPOk; // an empty entry: no first code to read

  int32_t previous = static_cast<int32_t>(UnzipGetBits(S, codeSize));
  bitsLeft -= codeSize;
  if (S.InputExhausted) return ZIPErrorRead;
  if (!out.UnshrinkWriteByte(static_cast<uint8_t>(previous))) return ZIPErrorWrite;

  while (bitsLeft >= codeSize && !S.OutputFull) {
    const int32_t code = static_cast<int32_t>(UnzipGetBits(S, codeSize));
    bitsLeft -= codeSize;
    if (S.InputExhausted) return ZIPErrorRead;

    if (code == ControlCode) {
      if (bitsLeft < codeSize) break;
      const uint32_t control = UnzipGetBits(S, codeSize);
      bitsLeft -= codeSize;
      if (S.InputExhausted) return ZIPErrorRead;
      if (control == 1) {
        if (++codeSize > MaxCodeSize) return ZIPErrorData;
      } else if (control == 2) {
        UnshrinkPartialClear(T);
      } else {
        return ZIPErrorData;
      }
      continue;
    }

    uint8_t first = 0;
    if (code < 256) {
      first = static_cast<uint8_t>(code);
      if (!out.UnshrinkWriteByte(first)) return ZIPErrorWrite;
    } else {
      const int32_t start = UnshrinkString(T, code, previous);
      if (start < 0) return ZIPErrorData;
      first = T.Stack[start];
      for (int32_t i = start; i < StackSize && !S.OutputFull; ++i)
        if (!out.UnshrinkWriteByte(T.Stack[i])) return ZIPErrorWrite;
    }

    if (T.NextFree <= LastCode) {
      const int32_t added = T.NextFree;
      T.NextFree = -T.Prefix[added];
      T.Prefix[added] = previous;
      T.Suffix[added] = first;
    }
    previous = code;
  }
  if (!out.Flush()) return ZIPErrorWrite;
  return ZIPOk;
}

} // namespace QuvaZIP
