// Greedy parsing, the fastest level: one probe per position, at the last position whose four
// bytes hash alike, its match taken at once. Stretches where nothing matches are crossed with
// growing strides, their bytes sent as literals unsearched.
#include <algorithm>

#include "compress/matcher.h"

namespace zipkit::deflate_detail {

namespace {

// After 2^kSkipShift positions in a row without a match the stride grows by one byte, and
// again after as many more, up to kMaxStride: data that does not compress is crossed quickly,
// while text, whose matches rarely lie this far apart, is searched at every position. The
// bytes stepped over are not hashed, so a longer stride would leave the data behind such a
// stretch with too few positions to match against.
constexpr uint32_t kSkipShift = 6;
constexpr uint32_t kMaxStride = 4;

// The strings at the first positions inside a match go into the table, whatever its length:
// the next match often starts there, and a fixed count costs no branch on the length (which is
// unpredictable). With one position kept per hash, three of them find nearly the matches that
// a second candidate per position would, at a fraction of its cost.
constexpr uint32_t kInnerStrings = 3;

}  // namespace

// The length of the match of the string at pos with the one at candidate, its previous position
// of the same hash; under four bytes (0 when the candidate is out of reach) means none.
// (Inlined: it runs at every position.)
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline uint32_t TMatcher::GreedyMatch(uint32_t candidate, uint32_t pos) const {
  const uint32_t limit = pos > kMaxDist ? pos - kMaxDist : 0;
  if (candidate <= limit) return 0;  // none yet, or too far back
  return MatchLength(window_ + candidate, window_ + pos);
}

// The literals window_[from, to) go out; the block ends wherever the writer says so. (Runs
// are short between matches: one symbol at a time costs the least.)
void TMatcher::TallyLiteralRun(TBlockWriter& blocks, uint32_t from, uint32_t to) {
  for (; from != to; ++from)
    if (blocks.TallyLiteral(window_[from], static_cast<int32_t>(from) - block_start_))
      EndBlockAt(blocks, from + 1);
}

// The search runs ahead of the tallies: the literals between two matches go to the block
// writer when the match (or the end of the look-ahead) is reached. The head of the position
// searched next (behind the match, or a stride on) is prefetched while the match is tallied.
// The position lives in a local: the writer's byte stores could alias a member.
void TMatcher::Greedy(TBlockWriter& blocks) {
  static_assert(kInnerStrings < kGreedyMinMatch, "every match has that many inner strings");
  uint32_t misses = 0;  // positions searched in a row without a match
  while (lookahead_ != 0) {
    const uint32_t end = pos_ + lookahead_;
    // Up to here a full match and the next four bytes are in the buffer, or the input ended.
    const uint32_t stop = input_ended_ ? end : end - kMinLookahead + 1;
    uint32_t pos = pos_;
    uint32_t literals = pos;  // the first byte not yet tallied
    uint32_t next_hash = Hash4(window_ + pos);
    while (pos < stop) {
      const uint32_t start = InsertHead(pos, next_hash);
      const uint32_t stride = std::min(1 + (misses >> kSkipShift), kMaxStride);
      const uint32_t length = std::min(GreedyMatch(start, pos), end - pos);
      const bool found = length >= kGreedyMinMatch;
      next_hash = Hash4(window_ + pos + (found ? length : stride));
      PrefetchHead(next_hash);
      if (!found) {
        ++misses;
        pos += stride;
        continue;
      }
      misses = 0;
      if (literals != pos) TallyLiteralRun(blocks, literals, pos);
      const bool full =
          blocks.TallyMatch(pos - start, length, static_cast<int32_t>(pos) - block_start_);
      for (uint32_t n = 1; n <= kInnerStrings; ++n) InsertHead(pos + n);
      pos += length;
      literals = pos;
      if (full) EndBlockAt(blocks, pos);
    }
    // A stride may have stepped past the end of the input.
    pos_ = std::min(pos, end);
    if (literals != pos_) TallyLiteralRun(blocks, literals, pos_);
    lookahead_ = end - pos_;
    if (!input_ended_) KeepLookahead(blocks, false);
  }
}

}  // namespace zipkit::deflate_detail
