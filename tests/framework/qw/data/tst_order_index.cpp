/*
 * Drives the order index and a plain sorted vector through the same random inserts and removals,
 * comparing returned positions at every step. Periodic checks compare counts, sampled lookups both
 * ways and key range bounds, and a final walk compares the whole order.
 */
#include "qwData_p.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

// Guards against the chunked order index losing or misplacing ids across
// chunk splits, merges and removals of whole chunks (sizes far past one chunk).
TEST(OrderIndex, RandomAgainstSortedVector)
{
  std::mt19937 rng(5);
  // Ids index this array, so it must outsize the step count: 120000 steps hand out at most 120000
  // ids.
  std::vector<int> key(200000);
  for (int& k : key)
    k = int(rng() % 5000);
  // Keys repeat, so ties fall back to the id; without that, equal keys would have no single
  // correct position to compare.
  auto less = [&](quint32 a, quint32 b) { return key[a] != key[b] ? key[a] < key[b] : a < b; };
  Internal::TKelOrderIndex idx;
  std::vector<quint32> ref;
  quint32 next = 0;
  for (int step = 0; step < 120000; ++step) {
    // Grow to ~30k, then shrink to almost nothing, then grow again.
    const bool grow = (step / 30000) % 2 == 0 ? rng() % 4 != 0 : rng() % 4 == 0;
    // An empty reference forces an insert, which also keeps the modulo below from dividing by
    // zero.
    if (grow || ref.empty()) {
      const quint32 id = next++;
      const int at = idx.Insert(id, less);
      const auto it = std::lower_bound(ref.begin(), ref.end(), id, less);
      ASSERT_EQ(at, int(it - ref.begin()));
      ref.insert(it, id);
    } else {
      const size_t pos = rng() % ref.size();
      ASSERT_EQ(idx.Remove(ref[pos]), int(pos));
      ref.erase(ref.begin() + long(pos));
    }
    if (step % 997 == 0) {
      ASSERT_EQ(idx.Count(), int(ref.size()));
      for (size_t i = 0; i < ref.size(); i += 13) {
        ASSERT_EQ(idx.At(int(i)), ref[i]);
        ASSERT_EQ(idx.IndexOf(ref[i]), int(i));
      }
      const int probe = int(rng() % 5000);
      // Looks at the key alone, so the two bounds enclose the whole run of ids sharing the probe,
      // or coincide when none has it.
      auto cmp = [&](quint32 id) { return key[id] < probe ? -1 : (key[id] > probe ? 1 : 0); };
      const auto lo = std::partition_point(ref.begin(), ref.end(), [&](quint32 id) { return key[id] < probe; });
      const auto hi = std::partition_point(ref.begin(), ref.end(), [&](quint32 id) { return key[id] <= probe; });
      ASSERT_EQ(idx.LowerBound(cmp), int(lo - ref.begin()));
      ASSERT_EQ(idx.UpperBound(cmp), int(hi - ref.begin()));
    }
  }
  std::vector<quint32> all;
  idx.ForEach([&](quint32 id) { all.push_back(id); });
  EXPECT_EQ(all, ref);
}
