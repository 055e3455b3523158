// The file copy at the level of DOS handles: one file copied into another
// through one 32768-byte block of DOS memory, with the critical-error handler
// installed for the whole call, so that a disk error fails the copy instead
// of reaching the user as a DOS question. Shows nothing.
#pragma once
#include <cstdint>

enum {
  COPY_CREATE = 1,   // create the destination, or replace it if it exists (once the copy is whole)
  COPY_APPEND = 2,   // append to the destination, creating it if it does not exist
  COPY_READ_THROUGH = 3,   // read the source to its end, write nothing (the destination is not used)
};

enum {
  COPY_DONE = 0,           // copied
  COPY_NO_SOURCE = -1,     // the source cannot be opened (no destination touched)
  COPY_NO_TARGET = -2,     // no copy buffer, the destination cannot be opened or created, or an unknown mode
  COPY_FAILED = -3,        // a read or write failed or was short, or a DOS critical error occurred
};

enum : uint16_t { COPY_BLOCK_PARAGRAPHS = 2048 };   // 32768 bytes
enum : uint32_t { COPY_BLOCK_BYTES = 32768 };

// Copies source into destination in the given mode. A critical error during
// the call gives COPY_FAILED whatever else happened.
// COPY_CREATE copies into a new file beside the destination ("VELK0000.$$$"
// in its directory) and renames it over the destination only when the whole
// source was copied; after a failure the old destination is as it was and
// the new file is gone. A read-only destination (or a directory) is refused
// with COPY_NO_TARGET before anything is written.
// COPY_APPEND writes onto the destination's end; a destination that was
// created or extended before a failure keeps what was written.
// COPY_READ_THROUGH reads the source to its end (a check that it can be
// read whole): COPY_DONE, COPY_NO_SOURCE or COPY_FAILED.
int16_t append_file(const char* source, const char* destination, int16_t mode);
// COPY_CREATE as above, the new file given the DOS date and time words on
// its handle before it is closed, so that it is renamed over the
// destination with them (the restored file needs no second open); and the
// DOS attributes `attributes` too when they are hidden, system and archive
// only and the host keeps them so: *given says whether it took them.
// Read-only, and whatever the handle did not take, the caller sets by path
// once the file is in place. Results as append_file's.
int16_t append_file_stamped(const char* source, const char* destination, uint16_t date_word,
                            uint16_t time_word, uint8_t attributes, bool* given);
