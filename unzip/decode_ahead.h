// Entries decoded ahead on worker threads while the calling thread extracts or tests them in
// archive order (TAbZipArchive::PlanExtraction with ExtractionThreads above 1).
//
// Each worker reads the archive through a stream of its own and decodes a planned entry into
// memory (extraction) or into nothing (testing), the CRC-32 checked. Everything else stays on the
// calling thread, in order: the output path, the overwrite question, the staged file, writing it,
// progress, and the failure report, which the decoder's exception reaches at the entry's turn as
// it would without workers. The decoded bytes waiting to be written stay within a budget per
// worker; encrypted entries, spanned sets and entries larger than a worker's budget are decoded
// at their turn as always.
#pragma once

#include <cstdint>
#include <vector>

#include "host/stream.h"

namespace zipkit {

class TAbZipArchive;
class TAbZipItem;

// The archive's PlanHook: starts the workers on the planned entries.
void PlanDecodeAhead(TAbZipArchive& Archive, const std::vector<int32_t>& Indices, bool KeepData);

// At Item's turn: true when it was decoded ahead; its bytes then went to Out (none when testing),
// with progress, or the decoder's failure was raised. False: decode it as always.
bool TakeDecodedAhead(TAbZipArchive& Archive, TAbZipItem& Item, TStream* Out);

}  // namespace zipkit
