/*
 * Checks PercentOf on fixed edge values, on monotone sweeps across wholes of several sizes, and
 * LargerOf and SmallerOf at the limits of their types.
 */
#include "support/numeric.h"

#include <gtest/gtest.h>

#include <climits>

namespace zipkit {
namespace {

TEST(PercentOf, Table) {
  struct Case {
    int64_t part, whole;
    int want;
  };
  // INT32_MAX - 1 and INT32_MAX both exceed 0xFA0000, so each is scaled once: (2147483646 + 128)
  // >> 8 and (2147483647 + 128) >> 8 are both 8388608, giving part equal to whole and so 100.
  // Likewise 42949674 scales to 167772, and 167772 * 100 / 8388608 truncates to 1.
  const Case cases[] = {
      {50, 200, 25},
      {200, 200, 100},
      {300, 200, 100},
      {5, 0, 0},
      {1, 3, 33},
      {0, 1, 0},
      {5, -10, 0},
      {-5, 10, 0},
      {16384000, 16384000, 100},
      {8192000, 16384000, 50},
      {INT32_MAX / 2, INT32_MAX, 50},
      {INT32_MAX - 1, INT32_MAX, 100},  // scaled by 256 with rounding: equal after scaling
      {42949674, INT32_MAX, 1},
      {21474836, INT32_MAX, 0},
      // Sizes past 4 GiB.
      {int64_t{5} << 29, int64_t{5} << 30, 50},
      {(int64_t{1} << 32) + 1, (int64_t{1} << 32) + 1, 100},
      {INT64_MAX / 4, INT64_MAX, 25},
      {INT64_MAX, INT64_MAX, 100},
      {0, INT64_MAX, 0},
      {INT64_MAX, 1, 100},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PercentOf(c.part, c.whole), c.want) << c.part << "/" << c.whole;
}

TEST(PercentOf, NeverOverflowsAndNeverDecreases) {
  for (const int64_t whole : {int64_t{INT32_MAX}, (int64_t{5} << 30) + 7, INT64_MAX}) {
    int last = 0;
    // A step of about one 997th of the whole gives roughly a thousand samples per whole.
    const int64_t step = whole / 997 + 1;
    // The bound is written as whole - step so that part += step cannot pass INT64_MAX.
    for (int64_t part = 0; part <= whole - step; part += step) {
      const int p = PercentOf(part, whole);
      ASSERT_GE(p, last) << part << "/" << whole;
      ASSERT_LE(p, 100);
      last = p;
    }
    // The last sample lies within one step of the whole, so its percentage is at least 99.
    EXPECT_GE(last, 99) << whole;
    EXPECT_EQ(PercentOf(whole, whole), 100);
  }
}

TEST(Extremes, LargerAndSmaller) {
  EXPECT_EQ(LargerOf(-1, -2), -1);
  EXPECT_EQ(LargerOf(INT32_MIN, 0), 0);
  EXPECT_EQ(SmallerOf(0xFFFFFFFFu, 1u), 1u);
  EXPECT_EQ(SmallerOf(7u, 7u), 7u);
}

}  // namespace
}  // namespace zipkit
