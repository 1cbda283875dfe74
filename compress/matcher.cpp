#include "compress/matcher.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace zipkit::deflate_detail {

// Walks the hash chain from `candidate` and returns the length of the longest match found that
// is longer than `best` (else `best`), leaving its start in match_start_. A candidate can only
// win if all of its first best + 1 bytes agree, so the bytes around the current best length and
// the first four are compared before the full count.
uint32_t TMatcher::LongestMatch(uint32_t candidate, uint32_t best) {
  const uint8_t* const scan = window_ + pos_;
  uint32_t chain = params_.ChainLimit;
  if (best >= params_.GoodLength) chain >>= 2;
  const uint32_t limit = pos_ > kMaxDist ? pos_ - kMaxDist : 0;
  match_start_ = 0;

  uint16_t scan_end = LoadLE<uint16_t>(scan + best - 1);
  const uint32_t scan_start = LoadLE<uint32_t>(scan);
  // While best is 2, only the first three bytes have to agree.
  uint32_t start_mask = best >= 3 ? 0xFFFFFFFFu : 0x00FFFFFFu;

  // Compares one candidate; true when it reaches the longest possible match.
  auto examine = [&](uint32_t candidate) {
    const uint8_t* const match = window_ + candidate;
    if (LoadLE<uint16_t>(match + best - 1) != scan_end) return false;
    if (((LoadLE<uint32_t>(match) ^ scan_start) & start_mask) != 0) return false;
    const uint32_t len = MatchLength(match, scan);
    if (len <= best) return false;
    match_start_ = static_cast<int32_t>(candidate);
    best = len;
    if (len >= static_cast<uint32_t>(kMaxMatch)) return true;
    scan_end = LoadLE<uint16_t>(scan + best - 1);
    start_mask = 0xFFFFFFFFu;
    return false;
  };

  // Four candidates per round: this one and three of its links; the fourth link starts the
  // next round, so the walk waits for memory once per four candidates, not once per candidate.
  for (;;) {
    uint64_t links = links_[candidate & kWindowMask];
    if (examine(candidate)) break;
    for (int k = 0; k < 3; ++k, links >>= 16) {
      const uint32_t next = static_cast<uint32_t>(links & 0xFFFF);
      if (next <= limit || --chain == 0) return best;
      if (examine(next)) return best;
    }
    candidate = static_cast<uint32_t>(links);
    if (candidate <= limit || --chain == 0) break;
  }
  return best;
}

// Moves the upper half of the window down and rebases every position held.
void TMatcher::SlideWindow() {
  std::memcpy(window_, window_ + kWindowSize, kWindowSize);
  match_start_ -= static_cast<int32_t>(kWindowSize);
  pos_ -= kWindowSize;
  block_start_ -= static_cast<int32_t>(kWindowSize);
  // A position from the upper half keeps its low 15 bits; one from the lower half becomes 0
  // (a saturating subtraction, which the compiler vectorizes).
  for (uint16_t& p : std::span(head_, params_.Greedy ? Hash4Size() : kHashSize))
    p = static_cast<uint16_t>(p >= kWindowSize ? p - kWindowSize : 0);
  if (params_.Greedy) return;
  for (uint64_t& l : links_) {
    const uint64_t upper = (l >> 15) & 0x0001000100010001u;  // 1 in each lane from the upper half
    l &= (upper << 15) - upper;                               // 0x7FFF in those lanes
  }
}

// The searches near the end read a little past the data (kPadding at most); what they find
// there must not depend on earlier runs.
void TMatcher::EndInput() {
  input_ended_ = true;
  const uint32_t end = pos_ + lookahead_;
  static_assert(sizeof window_ - kBufferSize >= kPadding);
  std::memset(window_ + end, 0, kPadding);
}

// Fills the buffer behind the look-ahead up to its end, sliding the window first when the
// look-ahead already reaches the end. Filling completely, whatever sizes the reads come in,
// makes the slides, and so the whole stream, independent of them.
void TMatcher::FillWindow() {
  uint32_t more = kBufferSize - lookahead_ - pos_;
  if (more == 0) {
    SlideWindow();
    more = kWindowSize;
  }
  while (more != 0) {
    const int32_t n = input_->ReadInput(window_ + pos_ + lookahead_, static_cast<int32_t>(more));
    if (n <= 0) {
      EndInput();
      return;
    }
    const uint32_t got = std::min(static_cast<uint32_t>(n), more);
    lookahead_ += got;
    more -= got;
  }
}

// A block that began in the lower half of the window loses its bytes to the slide, and with
// them the choice of a stored block. When that is its best form so far, it ends here, at the
// last byte tallied.
void TMatcher::EndBlockBeforeSlide(TBlockWriter& blocks, bool literal_pending) {
  if (block_start_ < 0 || block_start_ >= static_cast<int32_t>(kWindowSize) || !blocks.HasSymbols())
    return;
  const int32_t end = static_cast<int32_t>(pos_) - (literal_pending ? 1 : 0);
  if (!blocks.StoredIsSmallest(end - block_start_)) return;
  blocks.FlushBlock(window_ + block_start_, end - block_start_, false);
  block_start_ = end;
}

// A piece of a stream: the history goes in front of the input and into the hash chains, as if
// it had just been compressed, so the first matches may reach back into it.
void TMatcher::StartAfterHistory(const uint8_t* history, uint32_t size) {
  size = std::min(size, kWindowSize);
  std::memcpy(window_, history, size);
  pos_ = size;
  block_start_ = static_cast<int32_t>(size);
  // The last strings of the history run into the input: it is read before they are hashed.
  while (lookahead_ < kMinLookahead && !input_ended_) FillWindow();
  hash_ = window_[0];
  hash_ = ((hash_ << kHashShift) ^ window_[1]) & kHashMask;
  for (uint32_t s = 0; s < size; ++s) {
    if (params_.Greedy) InsertHead(s);
    else InsertString(s);
  }
}

// Reads ahead to the end of the buffer: an input that ends there is small, and greedy parsing's
// table is sized to it (the window fills completely either way, so the stream stays the same
// whatever sizes the reads come in). Then clears the part of the table in use.
void TMatcher::SizeTableToTheInput() {
  FillWindow();
  if (input_ended_) {
    const int bits =
        std::clamp(static_cast<int>(std::bit_width(lookahead_)), kMinHash4Bits, kHashBits);
    hash4_shift_ = 32 - bits;
  }
  std::memset(head_, 0, Hash4Size() * sizeof head_[0]);
}

// Prepares a run: the input's first bytes (after the piece's history) in the window and the
// hash of the first string begun.
void TMatcher::Begin(TDeflateInput& input, int level, const TDeflatePiece& piece) {
  input_ = &input;
  params_ = DeflateLevel(level);
  input_ended_ = false;
  pos_ = 0;
  lookahead_ = 0;
  block_start_ = 0;
  match_start_ = 0;
  hash_ = 0;
  // The chains need no clearing: a link is only followed from a position added in this run.
  // The heads are cleared, all of them or (greedy parsing of a small input) the part in use.
  hash4_shift_ = 32 - kHashBits;
  if (!params_.Greedy || piece.HistorySize != 0) std::memset(head_, 0, sizeof head_);

  if (piece.HistorySize != 0) {
    StartAfterHistory(piece.History, piece.HistorySize);
  } else if (const int32_t first = input.ReadInput(window_, static_cast<int32_t>(kWindowSize));
             first > 0) {
    lookahead_ = static_cast<uint32_t>(std::min<int32_t>(first, kWindowSize));
    if (params_.Greedy) SizeTableToTheInput();
    while (lookahead_ < kMinLookahead && !input_ended_) FillWindow();
    RestartHash();
  } else {
    EndInput();
  }
}

void TMatcher::Run(TDeflateInput& input, TBlockWriter& blocks, int level,
                   const TDeflatePiece& piece) {
  Begin(input, level, piece);
  if (params_.Greedy) Greedy(blocks);
  else Lazy(blocks);
  FlushBlock(blocks, piece.Last);
  if (!piece.Last) blocks.SyncFlush();
}

// Writes the block that covers the window from block_start_ up to end.
void TMatcher::EndBlockAt(TBlockWriter& blocks, uint32_t end, bool last) {
  const int32_t length = static_cast<int32_t>(end) - block_start_;
  blocks.FlushBlock(block_start_ >= 0 ? window_ + block_start_ : nullptr, length, last);
  block_start_ = static_cast<int32_t>(end);
}

// Keeps the look-ahead long enough for a full match while input remains.
void TMatcher::KeepLookahead(TBlockWriter& blocks, bool literal_pending) {
  while (lookahead_ < kMinLookahead && !input_ended_) {
    if (pos_ + lookahead_ == kBufferSize) EndBlockBeforeSlide(blocks, literal_pending);
    FillWindow();
  }
}

// Lazy evaluation: the match found at a position is only taken once the next position has been
// tried and found no longer; otherwise the byte goes out as a literal and the next match is kept
// in its place.
void TMatcher::Lazy(TBlockWriter& blocks) {
  uint32_t match_length = kMinMatch - 1;
  bool literal_pending = false;
  while (lookahead_ != 0) {
    const uint32_t head = InsertString(pos_);
    const uint32_t prev_length = match_length;
    const int32_t prev_start = match_start_;
    match_length = kMinMatch - 1;

    if (head != 0 && prev_length < params_.LazyLimit && pos_ - head <= kMaxDist) {
      match_length = std::min(LongestMatch(head, prev_length), lookahead_);
      if (match_length == kMinMatch && pos_ - static_cast<uint32_t>(match_start_) > kTooFar)
        match_length = kMinMatch - 1;
    }

    if (prev_length >= kMinMatch && match_length <= prev_length) {
      // The match that began at the previous position wins.
      const bool full = blocks.TallyMatch(pos_ - 1 - static_cast<uint32_t>(prev_start), prev_length,
                                          BlockBytes());
      lookahead_ -= prev_length - 1;
      for (uint32_t n = prev_length - 2; n != 0; --n) InsertString(++pos_);
      literal_pending = false;
      match_length = kMinMatch - 1;
      ++pos_;
      if (full) FlushBlock(blocks, false);
    } else if (literal_pending) {
      const bool full = blocks.TallyLiteral(window_[pos_ - 1], BlockBytes());
      --lookahead_;
      if (full) FlushBlock(blocks, false);
      ++pos_;
    } else {
      literal_pending = true;
      --lookahead_;
      ++pos_;
    }
    KeepLookahead(blocks, literal_pending);
  }
  if (literal_pending) blocks.TallyLiteral(window_[pos_ - 1], BlockBytes());
}

}  // namespace zipkit::deflate_detail
