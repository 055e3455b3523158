#include "restore/filecopy.h"

#include "media/crit.h"
#include "platform/dos.h"

namespace {

// Opens the destination in the given mode; 0 or a DOS error.
int open_destination(const char* destination, int16_t mode, int* handle) {
  if (mode == COPY_CREATE) return dos_create(destination, 0, handle);
  if (dos_open(destination, DOS_OPEN_READWRITE, handle) != DOSERR_NONE)
    return dos_create(destination, 0, handle);
  uint32_t end;
  int rc = dos_seek(*handle, 0, DOS_SEEK_END, &end);
  if (rc != DOSERR_NONE) dos_close(*handle);
  return rc;
}

// Copies block by block until the end of the source or the first failure,
// which sets crit_error_code to 1. A write that takes fewer bytes than were
// read (a full drive) is a failure.
void copy_blocks(int from, int to, char* block) {
  for (;;) {
    uint32_t got = 0;
    if (dos_read(from, block, COPY_BLOCK_BYTES, &got) != DOSERR_NONE) {
      crit_error_code = 1;
      return;
    }
    if (got == 0) return;
    uint32_t put = 0;
    if (dos_write(to, block, got, &put) != DOSERR_NONE || put != got) {
      crit_error_code = 1;
      return;
    }
  }
}

}  // namespace

int16_t append_file(const char* source, const char* destination, int16_t mode) {
  crit_error_code = 0;
  install_crit_handler();

  int16_t result = COPY_DONE;
  void* block = nullptr;
  if (mode != COPY_CREATE && mode != COPY_APPEND) {
    result = COPY_NO_TARGET;
  } else if (dos_alloc(COPY_BLOCK_PARAGRAPHS, &block) != DOSERR_NONE) {
    result = COPY_NO_TARGET;
  } else {
    int from;
    if (dos_open(source, DOS_OPEN_READ, &from) != DOSERR_NONE) {
      result = COPY_NO_SOURCE;
    } else {
      int to;
      if (open_destination(destination, mode, &to) != DOSERR_NONE) {
        result = COPY_NO_TARGET;
      } else {
        copy_blocks(from, to, static_cast<char*>(block));
        // Closing writes what the drive still holds back: a failed close
        // leaves the destination incomplete.
        if (dos_close(to) != DOSERR_NONE) crit_error_code = 1;
      }
      dos_close(from);
    }
    dos_free(block);
  }

  restore_crit_handler();
  return crit_error_code != 0 ? static_cast<int16_t>(COPY_FAILED) : result;
}
