// How hard the deflate encoder searches, by compression level.
#pragma once

#include <cstdint>

namespace zipkit {

struct TDeflateLevel {
  // Once the best match so far is this long, only a quarter of the chain is searched.
  uint16_t GoodLength;
  // A match at least this long is taken without trying the next position for a longer one.
  uint16_t LazyLimit;
  // The most hash chain candidates examined per search.
  uint16_t ChainLimit;
  // A match found is taken at once (no lazy evaluation), searched for in a table of its own
  // (matcher_greedy.cpp); the fields above go unused then.
  bool Greedy = false;
};

// Level 1 to 9; any other level counts as 5.
TDeflateLevel DeflateLevel(int Level);

}  // namespace zipkit
