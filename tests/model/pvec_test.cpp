/*
 * Tests for the persistent vector PVec and the Str string type. Changes return new values that
 * share untouched storage with the old one, and operations that change nothing return the same
 * instance. same, sharedChunks and sameRep make that sharing visible.
 */
#include "model/pvec.h"

#include <gtest/gtest.h>

#include <numeric>

#include "model/str.h"

namespace varnel {
namespace {

TEST(PVec, ChangingOneElementSharesEveryOtherChunk) {
  std::vector<int> v(100000);
  std::iota(v.begin(), v.end(), 0);
  auto a = PVec<int>::fromVector(v);
  // set copies only the chunk holding index 54321, so of ceil(100000 / kChunk) chunks all but one
  // stay shared, and a keeps its old value.
  auto b = a.set(54321, -1);
  EXPECT_EQ(a[54321], 54321);
  EXPECT_EQ(b[54321], -1);
  EXPECT_FALSE(a.same(b));
  const std::size_t chunks = (v.size() + PVec<int>::kChunk - 1) / PVec<int>::kChunk;
  EXPECT_EQ(a.sharedChunks(b), chunks - 1);
}

TEST(PVec, PushFilterAndMapKeepIdentityWhenNothingChanges) {
  PVec<int> a;
  for (int i = 0; i < 1000; ++i) a = a.push_back(i);
  ASSERT_EQ(a.size(), 1000u);
  EXPECT_EQ(a.back(), 999);
  EXPECT_TRUE(a.filter([](int) { return true; }).same(a));
  EXPECT_TRUE(a.map([](int x) { return x; }, [](int x, int y) { return x != y; }).same(a));
  auto evens = a.filter([](int x) { return x % 2 == 0; });
  ASSERT_EQ(evens.size(), 500u);
  EXPECT_EQ(evens[499], 998);
  auto bumped = a.map([](int x) { return x == 700 ? 7 : x; }, [](int x, int y) { return x != y; });
  EXPECT_EQ(bumped[700], 7);
  // Changing one element through map unshares exactly one chunk; a compared with itself counts
  // every chunk as shared.
  EXPECT_EQ(a.sharedChunks(bumped), a.sharedChunks(a) - 1);
}

TEST(Str, AbsentEmptyAndSharedAreDistinct) {
  Str absent, empty(""), x("DEFAULT");
  EXPECT_FALSE(absent.has());
  EXPECT_TRUE(empty.has());
  EXPECT_FALSE(absent == empty);
  EXPECT_TRUE(absent == std::string_view(""));
  Str y = x;
  EXPECT_TRUE(y.sameRep(x));
  EXPECT_EQ(y, Str("DEFAULT"));
  // The empty, 7-, 8- and long-character texts cross the inline and shared storage forms.
  EXPECT_EQ(sizeof(Str), sizeof(void*));
  // Short texts live inside the Str, longer ones are shared; both behave the same.
  for (std::string text : {"", "1", "1234567", "12345678", "BOUNDARY_LAYER_WITH_A_LONG_NAME"}) {
    Str a(text);
    Str b = a;
    Str c(text);
    EXPECT_EQ(a.view(), text);
    EXPECT_TRUE(a.has());
    EXPECT_TRUE(b.sameRep(a));
    EXPECT_EQ(a, c);
    Str moved = std::move(b);
    EXPECT_EQ(moved.view(), text);
    // After the move the source reports absent, not empty.
    EXPECT_FALSE(b.has());
  }
}

}  // namespace
}  // namespace varnel
