// Byte trie mapping non-empty byte strings to one pointer-sized value each.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

// One node per byte of every stored key. Child and Next own the nodes below and
// after this one; Parent and Previous only point back.
struct TQuvaStringTreeNode {
  uint8_t Char = 0;
  void* Data = nullptr;
  bool Used = false; // a key ends here and has a value
  TQuvaStringTreeNode* Parent = nullptr;
  std::unique_ptr<TQuvaStringTreeNode> Child; // first node of the next level (lowest byte)
  TQuvaStringTreeNode* Previous = nullptr;    // sibling with the next lower byte
  std::unique_ptr<TQuvaStringTreeNode> Next;  // sibling with the next higher byte
};

// Keys are compared byte for byte (case-sensitive). The siblings of a level stand
// in ascending byte order. Nodes stay until the whole tree is cleared.
class TQuvaStringTree {
public:
  TQuvaStringTree() = default;
  ~TQuvaStringTree();
  TQuvaStringTree(const TQuvaStringTree&) = delete;
  TQuvaStringTree& operator=(const TQuvaStringTree&) = delete;

  void Clear();
  // False for an empty key, or when the key has a value and Replace is false.
  bool Add(const std::string& Key, void* Data, bool Replace);
  bool Delete(const std::string& Key);
  bool Find(const std::string& Key, void*& Data) const;

  // First node of the first level (nullptr when empty), for walking the tree.
  const TQuvaStringTreeNode* GetRoot() const { return Root.get(); }

private:
  TQuvaStringTreeNode* FindNode(const std::string& Key) const;

  std::unique_ptr<TQuvaStringTreeNode> Root;
};
