// The deflate match finder: a 64 KiB window holding 32 KiB of history and the look-ahead, hash
// chains over three-byte strings, and the lazy evaluation that decides between a literal and a
// match at each position. Its decisions go to the block writer.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "compress/block_writer.h"
#include "compress/deflate.h"
#include "compress/deflate_levels.h"
#include "compress/deflate_tables.h"
#include "compress/match_length.h"

namespace zipkit::deflate_detail {

class TMatcher {
 public:
  // History that matches may reach back into; the window buffer holds twice that and slides by
  // one half when the look-ahead reaches its end.
  static constexpr uint32_t kWindowSize = 32768;
  static constexpr uint32_t kWindowMask = kWindowSize - 1;
  static constexpr uint32_t kBufferSize = 2 * kWindowSize;
  // The look-ahead is kept at least this long while input remains, so a full match plus the
  // next string's three bytes are always in the buffer.
  static constexpr uint32_t kMinLookahead = kMaxMatch + kMinMatch + 1;
  // Matches reach back no farther, so that a candidate never lies in the part the next slide
  // drops.
  static constexpr uint32_t kMaxDist = kBufferSize / 2 - kMinLookahead;
  // A three-byte match farther back than this costs more bits than three literals.
  static constexpr uint32_t kTooFar = 4096;

  static constexpr int kHashBits = 15;
  static constexpr uint32_t kHashSize = 1u << kHashBits;
  static constexpr uint32_t kHashMask = kHashSize - 1;
  static constexpr int kHashShift = 5;  // three shifts push a byte out of the hash

  // Compresses all of input into blocks, as the piece says (a whole stream by default).
  void Run(TDeflateInput& input, TBlockWriter& blocks, int level, const TDeflatePiece& piece = {});

 private:
  void Begin(TDeflateInput& input, int level, const TDeflatePiece& piece);
  void Lazy(TBlockWriter& blocks);
  void Greedy(TBlockWriter& blocks);
  void TallyLiteralRun(TBlockWriter& blocks, uint32_t from, uint32_t to);
  void FlushBlock(TBlockWriter& blocks, bool last) { EndBlockAt(blocks, pos_, last); }
  void EndBlockAt(TBlockWriter& blocks, uint32_t end, bool last = false);
  void KeepLookahead(TBlockWriter& blocks, bool literal_pending);
  void FillWindow();
  void StartAfterHistory(const uint8_t* history, uint32_t size);

  // Input bytes the current block covers so far.
  int32_t BlockBytes() const { return static_cast<int32_t>(pos_) - block_start_; }
  // The hash of the two bytes at pos_, which the next InsertString completes.
  void RestartHash() {
    hash_ = window_[pos_];
    hash_ = ((hash_ << kHashShift) ^ window_[pos_ + 1]) & kHashMask;
  }
  void EndInput();
  void EndBlockBeforeSlide(TBlockWriter& blocks, bool literal_pending);
  void SlideWindow();
  uint32_t LongestMatch(uint32_t candidate, uint32_t best);
  uint32_t GreedyMatch(uint32_t candidate, uint32_t pos) const;

  // Greedy parsing hashes the four bytes at a position (its matches are at least four long).
  static constexpr uint32_t kGreedyMinMatch = 4;
  uint32_t Hash4(const uint8_t* p) const {
    return (LoadLE<uint32_t>(p) * 0x9E3779B1u) >> hash4_shift_;
  }
  // A small input gets a table of about one entry per byte: clearing the whole table would
  // cost more than compressing it.
  static constexpr int kMinHash4Bits = 8;
  uint32_t Hash4Size() const { return 1u << (32 - hash4_shift_); }
  void SizeTableToTheInput();

  void PrefetchHead(uint32_t hash) const {
#if defined(__GNUC__)
    __builtin_prefetch(head_ + hash);
#endif
  }

  // Adds the string at s to its hash chain and returns the chain's previous head.
  uint32_t InsertString(uint32_t s) {
    hash_ = ((hash_ << kHashShift) ^ window_[s + 2]) & kHashMask;
    const uint32_t head = head_[hash_];
    links_[s & kWindowMask] = (links_[head & kWindowMask] << 16) | head;
    head_[hash_] = static_cast<uint16_t>(s);
    return head;
  }

  // Greedy parsing keeps, instead of chains, only the last position of each hash of four
  // bytes, in head_; returns the one before s.
  uint32_t InsertHead(uint32_t s) { return InsertHead(s, Hash4(window_ + s)); }
  uint32_t InsertHead(uint32_t s, uint32_t hash) {
    const uint32_t before = head_[hash];
    head_[hash] = static_cast<uint16_t>(s);
    return before;
  }

  TDeflateInput* input_ = nullptr;
  TDeflateLevel params_{};
  bool input_ended_ = false;
  uint32_t hash_ = 0;
  uint32_t pos_ = 0;        // current position in the window
  uint32_t lookahead_ = 0;  // valid bytes from pos_ on
  int32_t block_start_ = 0; // window position where the current block began; may go negative
  int32_t match_start_ = 0; // where LongestMatch's best match starts

  // Word-sized compares may read a little past the longest match at the window's end.
  static constexpr uint32_t kPadding = kMaxMatch + 16;
  uint8_t window_[kBufferSize + kPadding];
  // The last position of each hash value, 0 for none: of three bytes for the chains, of four
  // (Hash4) for greedy parsing, which uses nothing else.
  uint16_t head_[kHashSize];
  // The hash chains, by position mod 32 KiB: the previous position with the same hash in the
  // low 16 bits, then the one before it, up to four back, as they were when the position was
  // added. They are still that whenever the walk reaches them (it never follows a link out of
  // the window), and one load gives the walk its next four candidates.
  uint64_t links_[kWindowSize];
  int hash4_shift_ = 32 - kHashBits;  // 32 minus the bits of Hash4
};

}  // namespace zipkit::deflate_detail
