// Entries decoded ahead on worker threads while the calling thread extracts or tests them in
// archive order (TAbZipArchive::PlanExtraction with ExtractionThreads above 1).
//
// ExtractionThreads - 1 workers, each reading the archive through a stream of its own, decode the
// planned entries, the large ones of those posted first, the CRC-32 checked: into nothing
// (testing, the local header compared with the central record as well), into a staged file
// below the folder files are extracted to, with its date and attributes (extracting to files),
// or into memory (extracting to streams, and the first entries of a plan before its target is
// known). The calling thread does the rest at each entry's turn, in order: the output path, the
// overwrite question, putting the staged file in place (or writing the bytes), progress, and the
// failure report, which the decoder's exception reaches as it would without workers. While the
// entry it needs is still being decoded, the calling thread decodes the next entry no one has
// taken instead of waiting; an entry no one has taken when its turn comes is decoded at its turn
// as always. So are encrypted entries, spanned sets and, in memory, entries larger than a
// worker's budget.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/stream.h"

namespace zipkit {

class TAbZipArchive;
class TAbZipItem;

// The archive's PlanHook: starts the workers on the planned entries.
void PlanDecodeAhead(TAbZipArchive& Archive, const std::vector<int32_t>& Indices, bool KeepData);

// At Item's turn: true when it was decoded ahead; its bytes then went to Out (none when testing,
// where its local header was compared with the central record too), with progress, or the
// failure was raised. False: decode it as always.
bool TakeDecodedAhead(TAbZipArchive& Archive, TAbZipItem& Item, TStream* Out);

// At Item's turn, once Path is known to be writable: true when a worker wrote Item into a staged
// file, which now stands at Path; or the decoder's failure was raised. False: make the file as
// always (its bytes may still come from TakeDecodedAhead). Files are staged ahead below the
// archive's BaseDirectory from the first call on.
bool CommitStagedAhead(TAbZipArchive& Archive, TAbZipItem& Item, const std::string& Path);

}  // namespace zipkit
