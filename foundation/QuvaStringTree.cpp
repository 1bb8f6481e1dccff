// Byte trie mapping non-empty byte strings to one pointer-sized value each.
#include "foundation/QuvaStringTree.h"

TQuvaStringTree::~TQuvaStringTree() { Clear(); }

void TQuvaStringTree::Clear() {
  // Keys can be tens of kilobytes long, so freeing must not recurse per node.
  // Rotating each child in front of its parent turns the tree into one chain
  // along Next, and a node is freed only once it has neither Child nor Next.
  std::unique_ptr<TQuvaStringTreeNode> node = std::move(Root);
  while (node) {
    if (node->Child) {
      std::unique_ptr<TQuvaStringTreeNode> child = std::move(node->Child);
      node->Child = std::move(child->Next);
      child->Next = std::move(node);
      node = std::move(child);
    } else {
      std::unique_ptr<TQuvaStringTreeNode> next = std::move(node->Next);
      node = std::move(next);
    }
  }
}

bool TQuvaStringTree::Add(const std::string& Key, void* Data, bool Replace) {
  if (Key.empty()) return false;
  TQuvaStringTreeNode* parent = nullptr;
  std::unique_ptr<TQuvaStringTreeNode>* level = &Root; // owner slot of the level's first node
  TQuvaStringTreeNode* node = nullptr;
  for (const char c : Key) {
    const auto byte = static_cast<uint8_t>(c);
    std::unique_ptr<TQuvaStringTreeNode>* slot = level;
    TQuvaStringTreeNode* previous = nullptr;
    while (*slot && (*slot)->Char < byte) {
      previous = slot->get();
      slot = &(*slot)->Next;
    }
    if (!*slot || (*slot)->Char != byte) {
      // Link a new node between previous and the first higher byte (if any).
      auto fresh = std::make_unique<TQuvaStringTreeNode>();
      fresh->Char = byte;
      fresh->Parent = parent;
      fresh->Previous = previous;
      if (*slot) (*slot)->Previous = fresh.get();
      fresh->Next = std::move(*slot);
      *slot = std::move(fresh);
    }
    node = slot->get();
    parent = node;
    level = &node->Child;
  }
  if (node->Used && !Replace) return false;
  node->Data = Data;
  node->Used = true;
  return true;
}

TQuvaStringTreeNode* TQuvaStringTree::FindNode(const std::string& Key) const {
  if (Key.empty()) return nullptr;
  TQuvaStringTreeNode* node = nullptr;
  TQuvaStringTreeNode* level = Root.get();
  for (const char c : Key) {
    const auto byte = static_cast<uint8_t>(c);
    node = level;
    while (node && node->Char != byte) node = node->Next.get();
    if (!node) return nullptr;
    level = node->Child.get();
  }
  return node->Used ? node : nullptr;
}

bool TQuvaStringTree::Delete(const std::string& Key) {
  TQuvaStringTreeNode* node = FindNode(Key);
  if (!node) return false;
  node->Used = false;
  return true;
}

bool TQuvaStringTree::Find(const std::string& Key, void*& Data) const {
  const TQuvaStringTreeNode* node = FindNode(Key);
  if (!node) return false;
  Data = node->Data;
  return true;
}
