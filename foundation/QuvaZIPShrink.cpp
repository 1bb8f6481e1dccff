// ZIP method 1 encoder (shrink): LZW with 9- to 13-bit codes, widened by control codes and partially cleared when full.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "foundation/QuvaZIP.h"

namespace {

constexpr int32_t ControlCode = 256; // introduces 1 (one bit wider) or 2 (partial clear)
constexpr int32_t FirstCode = 257;
constexpr int32_t CodeCount = 8192; // codes 0..8191 fit 13 bits
constexpr int32_t MaxCodeSize = 13;
constexpr int32_t NoNode = -1;
constexpr int32_t OutputBlock = 4096;

struct TShrinkNode {
  int32_t FirstChild = NoNode;
  int32_t NextSibling = NoNode;
  uint8_t Byte = 0;
};

class TShrinker {
public:
  explicit TShrinker(TQuvaStream& Target)
      : Target(Target), Nodes(CodeCount), FreeCodes(CodeCount - FirstCode), Marks(CodeCount, 0) {
    for (int32_t code = 0; code < 256; ++code) Nodes[static_cast<size_t>(code)].Byte = static_cast<uint8_t>(code);
    for (int32_t code = FirstCode; code < CodeCount; ++code) FreeCodes[static_cast<size_t>(FreeCount++)] = code;
    Output.reserve(OutputBlock);
  }

  // One step of the encoder; -1 ends the input.
  void ShrinkProcessByte(int32_t Value) {
    if (Value < 0) {
      if (Started) ShrinkWriteCode(Current);
      ShrinkWriteCode(-1);
      FlushOutput();
      return;
    }
    const uint8_t byte = static_cast<uint8_t>(Value);
    if (!Started) {
      Started = true;
      Current = byte;
      return;
    }
    if (TableFull) {
      // The table filled on the previous byte, so Current is a single byte here
      // and survives the clear; the decoder assigns the same code next.
      ShrinkWriteCode(Current);
      ShrinkWriteCode(ControlCode);
      ShrinkWriteCode(2);
      ShrinkPartialClear();
      ShrinkAddCode(Current, byte);
      Current = byte;
      return;
    }
    int32_t child = NoNode;
    if (ShrinkFindCode(Current, byte, child)) {
      Current = child;
      return;
    }
    ShrinkWriteCode(Current);
    ShrinkAddCode(Current, byte);
    Current = byte;
    if (FreeIndex < FreeCount && FreeCodes[static_cast<size_t>(FreeIndex)] > MaxCode && CodeSize < MaxCodeSize) {
      ShrinkWriteCode(ControlCode);
      ShrinkWriteCode(1);
      ++CodeSize;
      MaxCode = (1 << CodeSize) - 1;
    }
  }

  bool Failed() const { return WriteFailed; }

private:
  bool ShrinkFindCode(int32_t Prefix, uint8_t Byte, int32_t& Code) const {
    for (int32_t c = Nodes[static_cast<size_t>(Prefix)].FirstChild; c != NoNode;
         c = Nodes[static_cast<size_t>(c)].NextSibling) {
      if (Nodes[static_cast<size_t>(c)].Byte == Byte) {
        Code = c;
        return true;
      }
    }
    return false;
  }

  // The new code goes to the end of Prefix's children, so searches meet older strings first.
  void ShrinkAddCode(int32_t Prefix, uint8_t Byte) {
    if (FreeIndex >= FreeCount) return;
    const int32_t code = FreeCodes[static_cast<size_t>(FreeIndex++)];
    Nodes[static_cast<size_t>(code)] = TShrinkNode{NoNode, NoNode, Byte};
    TShrinkNode& parent = Nodes[static_cast<size_t>(Prefix)];
    if (parent.FirstChild == NoNode) {
      parent.FirstChild = code;
    } else {
      int32_t last = parent.FirstChild;
      while (Nodes[static_cast<size_t>(last)].NextSibling != NoNode) last = Nodes[static_cast<size_t>(last)].NextSibling;
      Nodes[static_cast<size_t>(last)].NextSibling = code;
    }
    if (FreeIndex >= FreeCount) TableFull = true;
  }

  // Unlinks every child that has no children at this moment; children that have
  // some stay and are pruned in turn (a node left childless stays for this clear).
  void ShrinkPrune(int32_t Root) {
    std::vector<int32_t>& pending = PruneStack;
    pending.clear();
    pending.push_back(Root);
    while (!pending.empty()) {
      const int32_t node = pending.back();
      pending.pop_back();
      int32_t previous = NoNode;
      for (int32_t c = Nodes[static_cast<size_t>(node)].FirstChild; c != NoNode;) {
        TShrinkNode& child = Nodes[static_cast<size_t>(c)];
        const int32_t next = child.NextSibling;
        if (child.FirstChild == NoNode) {
          if (previous == NoNode)
            Nodes[static_cast<size_t>(node)].FirstChild = next;
          else
            Nodes[static_cast<size_t>(previous)].NextSibling = next;
          child.NextSibling = NoNode;
          Marks[static_cast<size_t>(c)] = 1;
        } else {
          pending.push_back(c);
          previous = c;
        }
        c = next;
      }
    }
  }

  // Frees the leaves; the lowest freed code is handed out first.
  void ShrinkPartialClear() {
    std::fill(Marks.begin(), Marks.end(), uint8_t{0});
    for (int32_t code = 0; code < 256; ++code) ShrinkPrune(code);
    FreeCount = 0;
    FreeIndex = 0;
    for (int32_t code = FirstCode; code < CodeCount; ++code)
      if (Marks[static_cast<size_t>(code)]) FreeCodes[static_cast<size_t>(FreeCount++)] = code;
    TableFull = FreeCount == 0;
  }

  // Appends the code's CodeSize bits, least significant first; -1 writes the
  // partly filled last byte.
  void ShrinkWriteCode(int32_t Code) {
    if (Code < 0) {
      if (BitCount > 0) ShrinkWriteByte(static_cast<uint8_t>(BitBuffer));
      BitBuffer = 0;
      BitCount = 0;
      return;
    }
    BitBuffer |= static_cast<uint32_t>(Code) << BitCount;
    BitCount += CodeSize;
    while (BitCount >= 8) {
      ShrinkWriteByte(static_cast<uint8_t>(BitBuffer));
      BitBuffer >>= 8;
      BitCount -= 8;
    }
  }

  void ShrinkWriteByte(uint8_t Value) {
    Output.push_back(Value);
    if (static_cast<int32_t>(Output.size()) == OutputBlock) FlushOutput();
  }

  void FlushOutput() {
    if (Output.empty() || WriteFailed) return;
    const int32_t count = static_cast<int32_t>(Output.size());
    if (Target.Write(Output.data(), count) != count) WriteFailed = true;
    Output.clear();
  }

  TQuvaStream& Target;
  std::vector<TShrinkNode> Nodes;
  std::vector<int32_t> FreeCodes;
  int32_t FreeCount = 0;
  int32_t FreeIndex = 0;
  std::vector<uint8_t> Marks;
  std::vector<int32_t> PruneStack;

  bool Started = false;
  int32_t Current = 0;
  int32_t CodeSize = 9;
  int32_t MaxCode = 511;
  bool TableFull = false;

  uint32_t BitBuffer = 0;
  int32_t BitCount = 0;
  std::vector<uint8_t> Output;
  bool WriteFailed = false;
};

} // namespace

bool TQuvaZIP::Shrink(TQuvaStream& Source, TQuvaStream& Target) {
  try {
    auto shrinker = std::make_unique<TShrinker>(Target);
    if (Source.GetSize() > 0 && Source.Seek(0) != 0) return false;
    std::vector<uint8_t> block(32768);
    for (;;) {
      const int32_t got = Source.Read(block.data(), static_cast<int32_t>(block.size()));
      if (got <= 0) break;
      for (int32_t i = 0; i < got; ++i) shrinker->ShrinkProcessByte(block[static_cast<size_t>(i)]);
      if (shrinker->Failed()) return false;
    }
    shrinker->ShrinkProcessByte(-1);
    return !shrinker->Failed();
  } catch (const std::bad_alloc&) {
    return false;
  }
}
