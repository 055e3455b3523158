#include "tools/lha/stream.h"

#include <algorithm>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/dos/imagedrive.h"

namespace {

const uint32_t kStreamBlock = 65536;

// Moves the DOS handle to `at`; false on an error.
bool stream_seek(ArchiveStream* s, uint64_t at) {
  if (s->handle_pos == at) return true;
  uint32_t got = 0;
  if (at > 0xFFFFFFFFu || dos_seek(s->handle, int32_t(uint32_t(at)), DOS_SEEK_SET, &got) != 0)
    return false;
  s->handle_pos = at;
  return true;
}


}  // namespace

// Reads n bytes at `at` straight from the disk: 0 and *done, or a DOS error.
int stream_read_at(ArchiveStream* s, uint64_t at, uint8_t* out, uint32_t n, uint32_t* done) {
  if (!stream_seek(s, at)) return DOSERR_SEEK;
  const int rc = dos_read(s->handle, out, n, done);
  if (rc == 0) s->handle_pos += *done;
  return rc;
}

int stream_read(void* h, void* buf, size_t n) {
  ArchiveStream* s = static_cast<ArchiveStream*>(h);
  uint8_t* out = static_cast<uint8_t*>(buf);
  // The usual request: a few bytes that the block holds.
  if (n <= 16 && s->pos >= s->block_start && s->pos - s->block_start <= s->block_len &&
      n <= s->block_len - (s->pos - s->block_start)) {
    const uint8_t* from = s->block.get() + (s->pos - s->block_start);
    for (size_t i = 0; i < n; i++) out[i] = from[i];
    s->pos += n;
    return int(n);
  }
  if (n > 0x10000000) n = 0x10000000;
  size_t got = 0;
  uint64_t at = s->pos;
  while (got < n) {
    if (at >= s->block_start && at < s->block_start + s->block_len) {
      const size_t k = std::min(n - got, size_t(s->block_start + s->block_len - at));
      std::memcpy(out + got, s->block.get() + (at - s->block_start), k);
      got += k;
      at += k;
      continue;
    }
    uint32_t done = 0;
    if (at < s->direct_end) {
      // Inside a block that failed: the rest of the request as it is.
      const int rc = stream_read_at(s, at, out + got, uint32_t(n - got), &done);
      if (rc) {
        if (!s->error) s->error = rc, s->place = imagedrive_last_unreadable();
        std::memset(out + got, 0, n - got);
        done = uint32_t(n - got);
      }
      got += done;
      at += done;
      break;
    }
    if (!s->block) s->block.reset(new uint8_t[kStreamBlock]);
    s->block_len = 0;
    const int rc = stream_read_at(s, at, s->block.get(), kStreamBlock, &done);
    if (rc) {
      s->direct_end = at + kStreamBlock;
      continue;
    }
    s->block_start = at;
    s->block_len = done;
    if (done == 0) break;   // the end of the archive
  }
  s->pos = at;
  return int(got);
}

int stream_skip(void* h, size_t n) {
  ArchiveStream* s = static_cast<ArchiveStream*>(h);
  if (s->pos + n > 0xFFFFFFFFu) return 0;
  s->pos += n;
  return 1;
}

void stream_close(void*) {}

size_t stream_peek(ArchiveStream* s, uint64_t at, uint8_t* out, size_t n, bool* unreadable) {
  if (at >= s->size) return 0;
  n = size_t(std::min<uint64_t>(n, s->size - at));
  if (at >= s->block_start && at + n <= s->block_start + s->block_len) {
    std::memcpy(out, s->block.get() + (at - s->block_start), n);
    return n;
  }
  uint32_t done = 0;
  if (stream_read_at(s, at, out, uint32_t(n), &done) == 0) return done;
  // Piece by piece: only the pieces over the damaged spot are lost.
  const size_t kPiece = 512;
  size_t got = 0;
  while (got < n) {
    const size_t k = std::min(kPiece, n - got);
    done = 0;
    if (stream_read_at(s, at + got, out + got, uint32_t(k), &done) != 0) {
      std::memset(out + got, 0, k);
      *unreadable = true;
      done = uint32_t(k);
    } else if (done == 0) {
      break;
    }
    got += done;
  }
  return got;
}
