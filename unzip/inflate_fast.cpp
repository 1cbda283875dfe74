// The fast loop: decodes symbols while the span holds at least 16 more bytes and the window
// has room for a longest match. A refill of the 64-bit register gives at least 56 bits, more
// than the 48 a length, a distance and their extra bits can take; a symbol refills at most
// twice. So the loop never asks for input, and a symbol that needs no more than the span holds
// is decoded alike by the reference decoder, which would not ask for the next span either.
//
// The loop is compiled twice, once for the baseline instruction set and once with BMI2
// (variable shifts and bit extraction in one instruction each), chosen at run time.
#include "unzip/inflate.h"
#include "unzip/inflate_window.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define ZIPKIT_INFLATE_BMI2 1
#define ZIPKIT_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define ZIPKIT_ALWAYS_INLINE inline
#endif

#if defined(__GNUC__)
#define ZIPKIT_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define ZIPKIT_UNLIKELY(x) (x)
#endif

namespace zipkit {

namespace {

struct TFastState {
  uint64_t Bitbuf;
  unsigned Bitsleft;
  const uint8_t* In;
  const uint8_t* InEnd;
  uint8_t* Out;
  uint8_t* OutLimit;  // last position where a symbol may start (3 literals fit behind it)
  uint8_t* OutEnd;    // end of the room for output
  size_t CopySlack;   // bytes a word copy needs behind a match within the room (0: slack beyond)
  uint8_t* Valid;
};

enum TResult { kMore, kEndOfBlock, kInvalid, kFull };

// The bit budget. A refill leaves at least kRefillBits in the register; the longest extra bits
// are Deflate64's (16 for length symbol 285, 14 for distance codes 30 and 31).
constexpr unsigned kRefillBits = 56;
constexpr unsigned kMaxLengthExtra = 16;
constexpr unsigned kMaxDistanceBits = kMaxCodeLength + 14;  // code and extra bits
// The roots the loop indexes with constant masks (the tables are built that wide).
constexpr unsigned kMaxRootBits = kLiteralTableBits;
constexpr uint64_t kLiteralMask = (uint64_t{1} << kLiteralTableBits) - 1;
constexpr uint64_t kDistanceMask = (uint64_t{1} << kDistanceTableBits) - 1;
static_assert(deflate_format::kDistExtra[deflate_format::kDeflate64DistCodes - 1] +
                  kMaxCodeLength <=
              kMaxDistanceBits);
// Up to two literals from the root, then a length and its extra bits, on one refill.
static_assert(2 * kMaxRootBits + kMaxCodeLength + kMaxLengthExtra <= kRefillBits);
// After a refill all 64 bits of the register are stream bits (those above the count belong to
// the byte the next refill reads again), so the distance's root index can be looked up after
// those symbols before the register is refilled: a refill only adds bits above the count.
static_assert(2 * kMaxRootBits + kMaxCodeLength + kMaxLengthExtra + kDistanceTableBits <= 64);
// A distance and its extra bits, then the next symbol's root index, after the second refill.
static_assert(kMaxDistanceBits + kMaxRootBits <= kRefillBits);
// Input slack: a refill reads 8 bytes and moves on at most 7; a symbol refills at most twice.
static_assert(7 + 8 <= kFastInputMargin);
// Output slack: FastCopy writes in strides of at most 32 bytes, so it overruns a match by less;
// a short period's words reach at most 14 + 7 bytes past the match's start.
constexpr size_t kFastCopyStride = 32;
static_assert(kFastCopyStride <= kCopyOverrun && 14 + 7 <= kCopyOverrun);

// The low N bits of V (N below 64).
ZIPKIT_ALWAYS_INLINE uint64_t LowBits(uint64_t V, unsigned N) {
  return V & ((uint64_t{1} << N) - 1);
}

// The match copy of the fast loop: a few words without a loop cover most matches.
ZIPKIT_ALWAYS_INLINE void FastCopy(uint8_t* Dst, const uint8_t* Src, uint8_t* End,
                                   uint32_t Distance) {
  if (Distance >= 8) {
    // Every word read was written before: the source runs at least 8 bytes behind.
    StoreWord(Dst, LoadWord(Src));
    StoreWord(Dst + 8, LoadWord(Src + 8));
    StoreWord(Dst + 16, LoadWord(Src + 16));
    StoreWord(Dst + 24, LoadWord(Src + 24));
    if (ZIPKIT_UNLIKELY(Dst + 32 < End)) {
      Dst += 32;
      Src += 32;
      if (Distance >= 32) {
        // Far enough back for 32 bytes at a time.
        do {
          std::memcpy(Dst, Src, 32);
          Dst += 32;
          Src += 32;
        } while (Dst < End);
      } else {
        do {
          StoreWord(Dst, LoadWord(Src));
          StoreWord(Dst + 8, LoadWord(Src + 8));
          Dst += 16;
          Src += 16;
        } while (Dst < End);
      }
    }
  } else if (Distance == 1) {
    const uint64_t v = 0x0101010101010101ull * *Src;
    do {
      StoreWord(Dst, v);
      StoreWord(Dst + 8, v);
      Dst += 16;
    } while (Dst < End);
  } else {
    // A short period: each word copied from one period back makes one more period right
    // (the bytes after it are rewritten by the next word), until a stretch of whole periods
    // at least 8 bytes long lies down; from then on words come from that far back.
    static constexpr uint8_t kStep[8] = {0, 8, 8, 9, 8, 10, 12, 14};  // a multiple of 2..7, >= 8
    const uint32_t step = kStep[Distance];
    uint8_t* const patternEnd = Dst + step;
    do {
      StoreWord(Dst, LoadWord(Src));
      Dst += Distance;
      Src += Distance;
    } while (Dst < patternEnd);
    for (; Dst < End; Dst += 8) StoreWord(Dst, LoadWord(Dst - step));
  }
}

// What the loop checks of each match.
enum TMode {
  kNearEnd,      // near the end of a caller's buffer: the room and the reach back
  kShortHistory, // the room is assured; a match may reach back before the first byte written
  kUnchecked,    // the room is assured and the history full
};

// Without kNearEnd the caller guarantees room behind OutLimit for two literals, a longest
// match and the overrun of word copies; with kUnchecked also a full history before Out.
// Literal entries keep the byte in the low bits of their value, so storing entry >> 16 as a
// byte needs no mask.
template <TMode kMode>
ZIPKIT_ALWAYS_INLINE TResult FastLoop(TFastState& S, const TBlockTables& Tables) {
  uint64_t bitbuf = S.Bitbuf;
  // Only the low byte of bitsleft counts: whole entries are subtracted from it, which saves
  // extracting their low byte, and the borrows land above it.
  uint32_t bitsleft = S.Bitsleft;
  const uint8_t* in = S.In;
  if (S.InEnd - S.In < kFastInputMargin || S.Out > S.OutLimit) return kMore;
  // Two refills, each reading 8 bytes and moving on at most 7, stay inside the span.
  const uint8_t* const inLimit = S.InEnd - kFastInputMargin;
  uint8_t* out = S.Out;
  uint8_t* const outLimit = S.OutLimit;
  uint8_t* const outEnd = S.OutEnd;
  const size_t copySlack = S.CopySlack;
  const uint8_t* const valid = S.Valid;
  const uint32_t* const lt = Tables.Literal.Entries;
  const uint32_t* const dt = Tables.Distance.Entries;
  TResult result = kMore;

  // Fills the register to 56..63 bits; the bits above come from the next byte, which is read
  // again by the next refill.
  auto refill = [&] {
    bitbuf |= LoadLittle64(in) << static_cast<uint8_t>(bitsleft);
    in += 7 - ((bitsleft >> 3) & 7);
    bitsleft |= 56;
  };
  auto consume = [&](uint32_t e) {
    bitbuf >>= static_cast<uint8_t>(e);
    bitsleft -= e;
  };

  refill();
  // Invariant at the top: e is the entry of the next symbol, and the register holds at least
  // 56 bits, enough for the whole symbol.
  uint32_t e = lt[(bitbuf & kLiteralMask)];
  while (in <= inLimit && out <= outLimit) {
    uint64_t saved = bitbuf;
    consume(e);
    if (static_cast<int32_t>(e) < 0) {
      // A literal; up to two more follow on the same refill. The entry after them, whatever
      // it is, is decoded in this round too: the register still holds enough for its length.
      uint32_t literal = e >> 16;
      e = lt[(bitbuf & kLiteralMask)];
      if (static_cast<int32_t>(e) < 0) {
        consume(e);
        *out++ = static_cast<uint8_t>(literal);
        literal = e >> 16;
        e = lt[(bitbuf & kLiteralMask)];
        if (static_cast<int32_t>(e) < 0) {
          consume(e);
          *out++ = static_cast<uint8_t>(literal);
          *out++ = static_cast<uint8_t>(e >> 16);
          e = lt[(bitbuf & kLiteralMask)];
          refill();
          continue;
        }
      }
      *out++ = static_cast<uint8_t>(literal);
      saved = bitbuf;
      consume(e);
    }
    if (e & entry::kExceptional) {
      if (!(e & entry::kLink)) {
        result = entry::IsEndOfBlock(e) ? kEndOfBlock : kInvalid;
        break;
      }
      // A long code: the root bits are gone, the sub-table entry follows.
      e = lt[(e >> 16) + LowBits(bitbuf, static_cast<uint8_t>(e >> 8) & 15)];
      saved = bitbuf;
      consume(e);
      if (static_cast<int32_t>(e) < 0) {
        *out++ = static_cast<uint8_t>(e >> 16);
        refill();
        e = lt[(bitbuf & kLiteralMask)];
        continue;
      }
      if (e & entry::kExceptional) {
        result = entry::IsEndOfBlock(e) ? kEndOfBlock : kInvalid;
        break;
      }
    }

    // A length and its extra bits in one step. (Lengths and distances have no flag bits, so
    // their value and code bits need no masking.)
    const uint32_t length =
        (e >> 16) + static_cast<uint32_t>(LowBits(saved, static_cast<uint8_t>(e)) >>
                                          static_cast<uint8_t>(e >> 8));
    // The distance and then the next symbol's root index must be in the register, so that the
    // next lookup need not wait for a refill; the distance's entry need not wait for it either.
    uint32_t d = dt[bitbuf & kDistanceMask];
    if (static_cast<uint8_t>(bitsleft) < kMaxDistanceBits + kMaxRootBits) refill();
    if (d & entry::kExceptional) {
      if (!(d & entry::kLink)) {
        result = kInvalid;
        break;
      }
      consume(d);
      d = dt[(d >> 16) + LowBits(bitbuf, static_cast<uint8_t>(d >> 8) & 15)];
      if (d & entry::kExceptional) {
        result = kInvalid;
        break;
      }
    }
    saved = bitbuf;
    consume(d);
    const uint32_t distance =
        (d >> 16) + static_cast<uint32_t>(LowBits(saved, static_cast<uint8_t>(d)) >>
                                          static_cast<uint8_t>(d >> 8));

    // Look up the next symbol before copying, so that the lookup overlaps the copy; the
    // refill only adds bits above the ones it used.
    e = lt[(bitbuf & kLiteralMask)];
    refill();
    uint8_t* const dst = out;
    const bool beforeStart = kMode != kUnchecked && distance > static_cast<size_t>(dst - valid);
    if (kMode == kNearEnd) {
      const size_t room = static_cast<size_t>(outEnd - dst);
      if (ZIPKIT_UNLIKELY(length + copySlack > room || beforeStart)) {
        // Near the end of a caller's buffer, or reaching back before the first byte.
        if (length > room) {
          result = kFull;
          break;
        }
        out = CopyFromBeforeStart(dst, distance, length, valid);
        continue;
      }
    } else if (kMode == kShortHistory && ZIPKIT_UNLIKELY(beforeStart)) {
      out = CopyFromBeforeStart(dst, distance, length, valid);
      continue;
    }
    out += length;
    FastCopy(dst, dst - distance, out, distance);
  }

  S.Bitbuf = bitbuf;
  S.Bitsleft = static_cast<uint8_t>(bitsleft);
  S.In = in;
  S.Out = out;
  return result;
}

template <TMode kMode>
TResult FastLoopBaseline(TFastState& S, const TBlockTables& Tables) {
  return FastLoop<kMode>(S, Tables);
}

#ifdef ZIPKIT_INFLATE_BMI2
template <TMode kMode>
__attribute__((target("bmi2"))) TResult FastLoopBmi2(TFastState& S, const TBlockTables& Tables) {
  return FastLoop<kMode>(S, Tables);
}
#endif

using TFastLoop = TResult (*)(TFastState&, const TBlockTables&);

struct TFastLoops {
  TFastLoop NearEnd = FastLoopBaseline<kNearEnd>;
  TFastLoop ShortHistory = FastLoopBaseline<kShortHistory>;
  TFastLoop Unchecked = FastLoopBaseline<kUnchecked>;
  TFastLoops() {
#ifdef ZIPKIT_INFLATE_BMI2
    if (__builtin_cpu_supports("bmi2")) {
      NearEnd = FastLoopBmi2<kNearEnd>;
      ShortHistory = FastLoopBmi2<kShortHistory>;
      Unchecked = FastLoopBmi2<kUnchecked>;
    }
#endif
  }
};

}  // namespace

TAbInflater::TFastResult TAbInflater::DecodeFast(const TBlockTables& Tables) {
  static const TFastLoops loops;
  TFastState s{bitbuf_, bitsleft_, inNext_, inEnd_, outNext_, outLimit_, windowEnd_,
               output_ ? size_t{0} : kCopyOverrun, valid_};
  // With room behind, matches need no checks of the end. A window always has the room; a
  // caller's buffer has it up to a longest match (and slack) before its end.
  const size_t margin = 2 + codes_.MaxMatch + kCopyOverrun;
  const size_t size = static_cast<size_t>(windowEnd_ - valid_);
  if (output_ || size > margin) {
    if (!output_ && outLimit_ > valid_ + (size - margin)) s.OutLimit = valid_ + (size - margin);
    // Until the history is full, the loop that checks the reach back, up to where it is.
    const bool full = static_cast<size_t>(outNext_ - valid_) >= history_;
    if (!full && s.OutLimit > valid_ + history_) s.OutLimit = valid_ + history_;
    if (outNext_ <= s.OutLimit) {
      const TResult r = full ? loops.Unchecked(s, Tables) : loops.ShortHistory(s, Tables);
      bitbuf_ = s.Bitbuf;
      bitsleft_ = s.Bitsleft;
      inNext_ = s.In;
      outNext_ = s.Out;
      return r == kEndOfBlock ? TFastResult::kEndOfBlock
                              : r == kMore ? TFastResult::kMore : TFastResult::kInvalid;
    }
    s.OutLimit = outLimit_;
  }
  const TResult r = loops.NearEnd(s, Tables);
  bitbuf_ = s.Bitbuf;
  bitsleft_ = s.Bitsleft;
  inNext_ = s.In;
  outNext_ = s.Out;
  switch (r) {
    case kEndOfBlock:
      return TFastResult::kEndOfBlock;
    case kInvalid:
    case kFull:
      return TFastResult::kInvalid;
    case kMore:
      break;
  }
  return TFastResult::kMore;
}

}  // namespace zipkit
