// Tests of the byte trie: adding, replacing, deleting, sibling order and long keys.
#include "foundation/QuvaStringTree.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <string>
#include <vector>

namespace QuvaStringTreeTest {

namespace {

// The tests use small integers as stored pointers; they compare or convert them back and never
// dereference them.
void* Value(intptr_t V) { return reinterpret_cast<void*>(V); }

// Returns -1 for a missing key, so tests read back values of 0 and up, which cannot be mistaken
// for a miss.
intptr_t FindValue(const TQuvaStringTree& Tree, const std::string& Key) {
  void* data = Value(-1);
  return Tree.Find(Key, data) ? reinterpret_cast<intptr_t>(data) : -1;
}

TEST(QuvaStringTree, PrefixesAreKeysOfTheirOwn) {
  TQuvaStringTree tree;
  EXPECT_TRUE(tree.Add("ab", Value(1), false));
  EXPECT_TRUE(tree.Add("a", Value(2), false));
  EXPECT_EQ(FindValue(tree, "ab"), 1);
  EXPECT_EQ(FindValue(tree, "a"), 2);
  // "b" occurs in the tree only below "a", so finding it would mean that a lookup had not started
  // at the top level.
  for (const char* absent : {"abc", "b", "", "A", "aB"}) EXPECT_EQ(FindValue(tree, absent), -1) << absent;

  EXPECT_FALSE(tree.Add("", Value(3), true));
  // The 42 shows that a failed Find leaves the caller's variable as it was.
  void* untouched = Value(42);
  EXPECT_FALSE(tree.Find("", untouched));
  EXPECT_EQ(untouched, Value(42));
}

TEST(QuvaStringTree, ReplaceDecidesWhichValueWins) {
  TQuvaStringTree tree;
  EXPECT_TRUE(tree.Add("Tag", Value(1), false));
  EXPECT_FALSE(tree.Add("Tag", Value(2), false));
  EXPECT_EQ(FindValue(tree, "Tag"), 1);
  EXPECT_TRUE(tree.Add("Tag", Value(3), true));
  EXPECT_EQ(FindValue(tree, "Tag"), 3);
  EXPECT_TRUE(tree.Add("tag", Value(4), false)); // case-sensitive
  EXPECT_EQ(FindValue(tree, "Tag"), 3);
  EXPECT_EQ(FindValue(tree, "tag"), 4);
  EXPECT_TRUE(tree.Add("Tagged", nullptr, false)); // a nil value is still a value
  // 0 rather than -1: Find reports success separately from the pointer it hands out.
  EXPECT_EQ(FindValue(tree, "Tagged"), 0);
}

TEST(QuvaStringTree, DeleteHidesOnlyThatKey) {
  TQuvaStringTree tree;
  tree.Add("a", Value(1), false);
  tree.Add("ab", Value(2), false);
  EXPECT_TRUE(tree.Delete("ab"));
  EXPECT_EQ(FindValue(tree, "ab"), -1);
  EXPECT_EQ(FindValue(tree, "a"), 1);
  EXPECT_FALSE(tree.Delete("ab"));
  EXPECT_FALSE(tree.Delete("abc"));
  EXPECT_FALSE(tree.Delete(""));
  EXPECT_TRUE(tree.Add("ab", Value(5), false)); // no value any more, so no refusal
  EXPECT_EQ(FindValue(tree, "ab"), 5);

  tree.Clear();
  EXPECT_EQ(tree.GetRoot(), nullptr);
  EXPECT_EQ(FindValue(tree, "a"), -1);
}

TEST(QuvaStringTree, SiblingsStandInUnsignedByteOrder) {
  TQuvaStringTree tree;
  // Byte 0 needs the count constructor, because a "\0" literal would convert to an empty key,
  // which Add refuses. Each key's index is its value.
  const std::vector<std::string> keys = {"z", "a", std::string(1, '\x80'), "m", std::string(1, '\0'), "ab", "aa"};
  for (size_t i = 0; i < keys.size(); ++i) ASSERT_TRUE(tree.Add(keys[i], Value(static_cast<intptr_t>(i)), false));
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(FindValue(tree, keys[i]), static_cast<intptr_t>(i));

  std::vector<int> level;
  const TQuvaStringTreeNode* previous = nullptr;
  for (const TQuvaStringTreeNode* n = tree.GetRoot(); n; n = n->Next.get()) {
    level.push_back(n->Char);
    EXPECT_EQ(n->Previous, previous);
    EXPECT_EQ(n->Parent, nullptr);
    previous = n;
  }
  // Seven keys give five top nodes, since "a", "ab" and "aa" share one. Compared as signed char,
  // 0x80 would be -128 and come first.
  EXPECT_EQ(level, (std::vector<int>{0, 'a', 'm', 'z', 0x80}));

  // The root is the byte 0 node, so its Next is 'a'. "ab" went in before "aa", yet 'a' must
  // precede 'b' among the children.
  const TQuvaStringTreeNode* a = tree.GetRoot()->Next.get();
  ASSERT_EQ(a->Char, 'a');
  const TQuvaStringTreeNode* first = a->Child.get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Char, 'a');
  EXPECT_EQ(first->Parent, a);
  EXPECT_EQ(first->Previous, nullptr);
  ASSERT_NE(first->Next, nullptr);
  EXPECT_EQ(first->Next->Char, 'b');
  EXPECT_EQ(first->Next->Parent, a);
  EXPECT_EQ(first->Next->Previous, first);
}

// Long keys make chains of tens of thousands of nodes; building, finding and
// freeing them must not need a stack frame per node.
void* LongKeys(void* Result) {
  // Results gather in ok for the starting thread to judge; after a failure, && skips the later
  // calls.
  bool ok = true;
  {
    TQuvaStringTree tree;
    const std::string key(65535, 'k');
    std::string other = key;
    // Both keys share 40000 nodes, then split into two tails of 25535 nodes each.
    other[40000] = 'j';
    ok = ok && tree.Add(key, Value(1), false);
    ok = ok && tree.Add(other, Value(2), false);
    ok = ok && FindValue(tree, key) == 1 && FindValue(tree, other) == 2;
    // This key of 65534 bytes follows existing nodes but stops at one without a value.
    ok = ok && FindValue(tree, key.substr(1)) == -1;
    tree.Clear();
    ok = ok && tree.GetRoot() == nullptr;
    ok = ok && tree.Add(key, Value(3), false) && tree.Add(key + "x", Value(4), false);
  } // the destructor frees the second chain
  *static_cast<bool*>(Result) = ok;
  return nullptr;
}

TEST(QuvaStringTree, LongKeysOnASmallStack) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  // 262144 bytes for chains of 65535 nodes leaves about 4 bytes per node, so recursion along a
  // chain would overflow.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  bool ok = false;
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, LongKeys, &ok), 0);
  // The thread writes to ok on this stack, so it must end before ok is read or goes out of scope.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(ok);
}

} // namespace

}  // namespace QuvaStringTreeTest
