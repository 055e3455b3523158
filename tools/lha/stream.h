// velko-lha: the archive as liblhasa reads it, through a DOS handle in large
// reads. liblhasa asks for a few bytes at a time; they come from a block
// read ahead. A block read that fails (a damaged spot in its range) is not
// the end: that block's range is then read in liblhasa's own requests,
// straight from the disk, so that only the requests over the damaged spot
// fail, and with them only the member or the header that holds it. Such a
// request is handed to liblhasa as zero bytes and its error is noted: with
// its count of the member kept, liblhasa finds the next header, and the
// member fails on the noted error.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct ArchiveStream {
  int handle = -1;
  uint64_t size = 0;       // the archive's length
  uint64_t pos = 0;        // bytes handed to liblhasa or skipped for it
  int error = 0;           // the first DOS error of a failed read (of this member, or of a header)
  std::string place;       // the image disk's sector that read met ("unreadable sector C12 H0 R3 on fd07.scp"), or ""
  uint64_t handle_pos = 0; // the DOS handle's position
  std::unique_ptr<uint8_t[]> block;   // kStreamBlock bytes once read (not cleared: only read into)
  uint64_t block_start = 0;   // archive offset of block[0]
  size_t block_len = 0;       // bytes held
  uint64_t direct_end = 0;    // below this offset (a failed block) requests go straight to the disk
};

// liblhasa's stream operations over an ArchiveStream (its handle argument).
int stream_read(void* h, void* buf, size_t n);
int stream_skip(void* h, size_t n);
void stream_close(void*);

// Reads n bytes at `at` straight from the disk, past the block: 0 and
// *done, or a DOS error.
int stream_read_at(ArchiveStream* s, uint64_t at, uint8_t* out, uint32_t n, uint32_t* done);

// Reads up to n bytes of the archive at `at` for a look of velko-lha's own
// (the stream's position and error stay as they are): the bytes of a piece
// that cannot be read come back as zeros and *unreadable is set. The count
// of bytes there are (fewer at the archive's end).
size_t stream_peek(ArchiveStream* s, uint64_t at, uint8_t* out, size_t n, bool* unreadable);
