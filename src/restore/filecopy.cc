#include "restore/filecopy.h"

#include <cstring>

#include "console/sjis.h"
#include "media/crit.h"
#include "platform/dos/dos.h"
#include "platform/dos/tempfiles.h"

namespace {

enum { TEMP_NAME_TRIES = 10000 };   // VELK0000.$$$ to VELK9999.$$$
enum { TEMP_PATH_SIZE = 160 };      // a DOS path is at most 127 bytes; room for the name beside it

// The date and time that a dated copy gives its new file, and the
// attributes it gives it through the handle where it can (and says so).
struct Stamp {
  uint16_t date_word;
  uint16_t time_word;
  uint8_t attributes;
  bool* attributes_given;
};

// Attributes a new file can take on its handle: hidden, system and archive.
bool handle_takes(uint8_t attributes) {
  return (attributes & ~(DOSATTR_HIDDEN | DOSATTR_SYSTEM | DOSATTR_ARCHIVE)) == 0;
}

// Opens the destination for appending, creating it when it is not there;
// 0 or a DOS error.
int open_for_append(const char* destination, int* handle) {
  if (dos_open(destination, DOS_OPEN_READWRITE, handle) != DOSERR_NONE)
    return dos_create(destination, 0, handle);
  uint32_t end;
  int rc = dos_seek(*handle, 0, DOS_SEEK_END, &end);
  if (rc != DOSERR_NONE) dos_close(*handle);
  return rc;
}

// temp = the first dir_length bytes of destination and "VELKnnnn.$$$"
// (n = 0000 to 9999), as sprintf's "%.*sVELK%04d.$$$" writes it.
void temp_name_at(char* temp, const char* destination, int dir_length, int n) {
  const int kept = dir_length < TEMP_PATH_SIZE - 13 ? dir_length : TEMP_PATH_SIZE - 13;
  std::memcpy(temp, destination, static_cast<size_t>(kept));
  char* p = temp + kept;
  std::memcpy(p, "VELK", 4);
  p[4] = char('0' + n / 1000 % 10);
  p[5] = char('0' + n / 100 % 10);
  p[6] = char('0' + n / 10 % 10);
  p[7] = char('0' + n % 10);
  std::memcpy(p + 8, ".$$$", 5);
}

// Creates a new file of normal attributes beside the destination (in the
// same directory, so that it can be renamed over it), with a name that no
// file there has; its path into temp. It is one of the machine's temporary
// files (platform/dos/tempfiles.h): should the run end before the copy is in
// place (a signal), the new file goes with it, and a run killed outright
// leaves it to the next run's sweep. 0 or a DOS error.
int create_beside(const char* destination, char* temp, int* handle) {
  // The directory part ends after the last separator ("\\" or "/", as DOS
  // takes both) or after the drive colon; none: the current directory.
  const char* name = destination;
  for (const char* s = destination; (s = sjis_strpbrk(s, "\\/:")) != nullptr; s++) name = s + 1;
  const int dir_length = static_cast<int>(name - destination);
  int rc = DOSERR_FILE_EXISTS;
  for (int i = 0; i < TEMP_NAME_TRIES && rc == DOSERR_FILE_EXISTS; i++) {
    temp_name_at(temp, destination, dir_length, i);
    rc = temp_create_guarded(temp, handle);
  }
  return rc;
}

// Copies block by block until the end of the source or the first failure,
// which sets crit_error_code to 1, starting with the `held` bytes already
// read into the block. A write that takes fewer bytes than were read (a
// full drive) is a failure. With `to` -1 the source is only read.
void copy_blocks(int from, int to, char* block, uint32_t held = 0) {
  for (bool first = true;; first = false) {
    uint32_t got = held;
    if (!(first && held > 0) && dos_read(from, block, COPY_BLOCK_BYTES, &got) != DOSERR_NONE) {
      crit_error_code = 1;
      return;
    }
    if (got == 0) return;
    if (to < 0) continue;
    uint32_t put = 0;
    if (dos_write(to, block, got, &put) != DOSERR_NONE || put != got) {
      crit_error_code = 1;
      return;
    }
  }
}

// Copies and closes the destination handle, dated first when a stamp is
// given. Closing writes what the drive still holds back: a failed close
// leaves the destination incomplete.
void copy_and_close(int from, int to, char* block, const Stamp* stamp = nullptr, uint32_t held = 0) {
  copy_blocks(from, to, block, held);
  if (stamp && crit_error_code == 0) {
    dos_set_ftime(to, stamp->date_word, stamp->time_word);
    if (handle_takes(stamp->attributes))
      *stamp->attributes_given = dos_set_handle_attr(to, stamp->attributes) == DOSERR_NONE;
  }
  if (dos_close(to) != DOSERR_NONE) crit_error_code = 1;
}

const int16_t COPY_NAMED = -1;   // copy_unnamed: the copy is to go through a named file

// A new destination that one block of the source holds whole: the block is
// written into a file with no name (the machine's dos_create_unnamed), which
// gets the destination's name once it is whole and dated. Nothing of it can
// be left behind, and no temporary name is made, journaled and renamed.
// COPY_DONE, COPY_NO_TARGET (crit_error_code set when the copy failed), or
// COPY_NAMED with the source's first *held bytes in the block: the source
// is larger, a file (or directory) of that name is there or appeared
// meanwhile (the named copy replaces it, as it would have, or refuses it),
// or the drive cannot make or name such a file.
int16_t copy_unnamed(int from, const char* destination, char* block, const Stamp* stamp,
                     uint32_t* held) {
  uint32_t got = 0;
  if (dos_read(from, block, COPY_BLOCK_BYTES, &got) != DOSERR_NONE) {
    crit_error_code = 1;
    return COPY_NO_TARGET;
  }
  *held = got;
  if (got == COPY_BLOCK_BYTES) return COPY_NAMED;
  // What runs that are gone left behind goes before this run makes its own.
  temp_sweep_once();
  int to;
  if (dos_create_unnamed(destination, &to) != DOSERR_NONE) {
    // A critical error (a write-protected disk) was answered already: the
    // named file would meet it again.
    return crit_error_code != 0 ? int16_t(COPY_NO_TARGET) : COPY_NAMED;
  }
  uint32_t put = 0;
  if (got > 0 && (dos_write(to, block, got, &put) != DOSERR_NONE || put != got)) {
    crit_error_code = 1;
    dos_close(to);
    return COPY_NO_TARGET;
  }
  if (stamp) {
    dos_set_ftime(to, stamp->date_word, stamp->time_word);
    if (handle_takes(stamp->attributes))
      *stamp->attributes_given = dos_set_handle_attr(to, stamp->attributes) == DOSERR_NONE;
  }
  if (dos_link_unnamed(to, destination) != DOSERR_NONE) {
    dos_close(to);
    if (stamp) *stamp->attributes_given = false;
    return crit_error_code != 0 ? int16_t(COPY_NO_TARGET) : COPY_NAMED;
  }
  // Closing writes what the drive still holds back: a failed close leaves
  // the file incomplete, and it goes.
  if (dos_close(to) != DOSERR_NONE) {
    crit_error_code = 1;
    dos_delete(destination);
    return COPY_NO_TARGET;
  }
  return COPY_DONE;
}

// Create mode. The copy goes into a new file beside the destination, which
// replaces the destination only once it holds the whole source: a copy that
// breaks off (a damaged disk, a full drive) leaves the old file as it was
// and no trace of the new one. A read-only destination is refused before
// anything is written, as creating over it would be.
int16_t copy_replacing(int from, const char* destination, char* block, const Stamp* stamp) {
  // A destination that is not there yet needs no look at its attributes:
  // the file with no name is made only where no file of that name is.
  uint32_t held = 0;
  const int16_t unnamed = copy_unnamed(from, destination, block, stamp, &held);
  if (unnamed != COPY_NAMED) return unnamed;
  uint8_t attr = 0;
  const int rc = dos_get_attr(destination, &attr);
  if (crit_error_code != 0) return COPY_NO_TARGET;
  if (rc == DOSERR_NONE && (attr & (DOSATTR_READONLY | DOSATTR_DIRECTORY | DOSATTR_VOLUME)) != 0)
    return COPY_NO_TARGET;
  char temp[TEMP_PATH_SIZE];
  int to;
  if (create_beside(destination, temp, &to) != DOSERR_NONE) return COPY_NO_TARGET;
  copy_and_close(from, to, block, stamp, held);
  if (crit_error_code == 0 && dos_replace(temp, destination) == DOSERR_NONE) return COPY_DONE;
  dos_delete(temp);
  return COPY_NO_TARGET;   // COPY_FAILED when the copy failed (crit_error_code is set)
}

// Append mode: straight onto the end of the destination.
int16_t copy_appending(int from, const char* destination, char* block) {
  int to;
  if (open_for_append(destination, &to) != DOSERR_NONE) return COPY_NO_TARGET;
  copy_and_close(from, to, block);
  return COPY_DONE;
}

// One copy in the given mode (a stamp only for COPY_CREATE).
int16_t copy_file(const char* source, const char* destination, int16_t mode, const Stamp* stamp) {
  crit_error_code = 0;
  install_crit_handler();

  int16_t result = COPY_DONE;
  void* block = nullptr;
  if (mode != COPY_CREATE && mode != COPY_APPEND && mode != COPY_READ_THROUGH) {
    result = COPY_NO_TARGET;
  } else if (dos_alloc(COPY_BLOCK_PARAGRAPHS, &block) != DOSERR_NONE) {
    result = COPY_NO_TARGET;
  } else {
    int from;
    if (dos_open(source, DOS_OPEN_READ, &from) != DOSERR_NONE) {
      result = COPY_NO_SOURCE;
    } else {
      char* bytes = static_cast<char*>(block);
      if (mode == COPY_READ_THROUGH)
        copy_blocks(from, -1, bytes);
      else if (mode == COPY_CREATE)
        result = copy_replacing(from, destination, bytes, stamp);
      else
        result = copy_appending(from, destination, bytes);
      dos_close(from);
    }
    dos_free(block);
  }

  restore_crit_handler();
  return crit_error_code != 0 ? static_cast<int16_t>(COPY_FAILED) : result;
}

}  // namespace

int16_t append_file(const char* source, const char* destination, int16_t mode) {
  return copy_file(source, destination, mode, nullptr);
}

int16_t append_file_stamped(const char* source, const char* destination, uint16_t date_word,
                            uint16_t time_word, uint8_t attributes, bool* given) {
  *given = false;
  const Stamp stamp = {date_word, time_word, attributes, given};
  const int16_t result = copy_file(source, destination, COPY_CREATE, &stamp);
  if (result != COPY_DONE) *given = false;
  return result;
}
