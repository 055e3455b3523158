// velko-lha: where an archive goes on after a header that fails (its
// checksum or CRC wrong, a size that leaves the archive, bytes that cannot
// be read). The archive is not ended there: the next header that its own
// checksum (levels 0, 1) or header CRC (level 2) confirms, and whose member
// ends inside the archive, is where reading goes on; the bytes between are
// passed over. A look forward begins only at a header that failed, never
// inside the data of a member whose header was good.
#pragma once
#include <cstdint>

#include "tools/lha/stream.h"

// The offset of the header to go on at after the failed header at
// `damaged`, s->size when no header follows (the rest of the archive is
// passed over). The place the failed header's own size fields name is taken
// first when a confirmed header (or the archive's end mark) stands there;
// else the archive is searched from scan_from + 1 (scan_from >= damaged).
// A found header whose chain of following headers ends at an end mark
// before the archive's end is taken for a header of an archive stored
// inside a member, and is passed over while a better one is found.
uint64_t lha_resync(ArchiveStream* s, uint64_t damaged, uint64_t scan_from);

