// New entries compressed ahead on worker threads while a save writes them in archive order
// (TAbZipArchive::CompressionThreads above 1).
//
// The calling thread reads the files a piece of at most 1 MiB at a time and hands the pieces to
// the workers; each piece is deflated with the 32 KiB before it as history, and all but a file's
// last end on a byte boundary, so one large file keeps every worker busy and its pieces still
// join into one deflate stream. The calling thread writes the pieces in order, keeps the CRC-32
// and reports progress and failures, so the archive sees the events it sees without workers, in
// the same order. The bytes read and not yet written stay within a few MiB per worker.
#pragma once

#include "host/stream.h"
#include "zip/zip_archive.h"
#include "zip/zip_item.h"

namespace zipkit {

// The insert hook's way in. True: the entry was written from the work done ahead. False: the
// ordinary compressor makes it (one thread, a password, a method other than deflate, an item
// that is no disk file, a file that reports no size).
bool InsertCompressedAhead(TAbZipArchive& Archive, TAbZipItem& Item, TStream& Target);

}  // namespace zipkit
