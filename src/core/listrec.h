// The records of the backup list (KOLMA.LST) and of its work copy: one
// record per line, fields at fixed columns counted from 0.
//
//   column 0 "D"                         volume record: one piece of a split file
//   column 0 other, column 1 "D"         split-file record: a file stored as volumes
//   column 0 other, column 1 other       file record: a file stored whole in one archive
//
// File and split-file record: mark 0, disk from 1, archive from 7, date
// (YYMMDD) from 14, time (HHMMSS) from 21, attributes (hex) at 37, path from
// 40. Volume record: disk from 8, archive from 14, volume index from 21,
// volume count from 27, path from 33.
//
// A decimal field: from its column, blanks (space, tab) skipped, an optional
// sign, then digits up to the first non-digit; no digit reads 0. A value
// beyond the field's type is held at the type's limit (a longer run of digits
// never reads smaller). The attribute field starts exactly at column 37 (no
// blanks skipped): hex digits (either case) up to the first other character,
// held at FFFFh. The path runs from its column to the line end. The line ends
// at its first LF or at the terminator; a field whose column lies at or past
// the line end is empty (0, or the empty path).
#pragma once
#include <cstdint>

#include "core/settings.h"

enum {
  LIST_FILE = 0,         // file record
  LIST_SPLIT_FILE = 1,   // split-file record (column 1 "D", its disk reads 0)
  LIST_VOLUME = 2,       // volume record (column 0 "D")
};

enum {
  LISTCOL_MARK = 0, LISTCOL_DISK = 1, LISTCOL_ARCHIVE = 7, LISTCOL_DATE = 14,
  LISTCOL_TIME = 21, LISTCOL_ATTRIBUTES = 37, LISTCOL_PATH = 40,
  VOLCOL_DISK = 8, VOLCOL_ARCHIVE = 14, VOLCOL_INDEX = 21, VOLCOL_COUNT = 27, VOLCOL_PATH = 33,
};

struct ListFileRecord {
  char mark;              // column 0; "#" counts the file in the set's total (0 for an empty line)
  int16_t disk;           // backup disk of the file's archive, from 1
  int32_t archive;        // archive number (names "%06ld")
  int32_t date;           // YYMMDD: YY 80-99 1980-1999, 00-79 2000-2079
  int32_t time;           // HHMMSS
  uint16_t attributes;    // DOS attribute byte, from hex digits
  char path[PATH_FIELD];  // full path at backup time, at most 63 bytes
  int16_t path_cut;       // 1 when the line's path was longer than 63 bytes and was cut
};

struct ListVolumeRecord {
  int16_t disk;           // backup disk that holds this volume
  int32_t archive;        // number of the volume file (names "%06ld")
  int16_t volume_index;   // position in the split file, from 1
  int16_t volume_count;   // number of volumes of the split file
  char path[PATH_FIELD];  // path of the split file, as in its split-file record
  int16_t path_cut;       // 1 when the line's path was longer than 63 bytes and was cut
};

// Reads one line (terminated; a LF ends it early). Returns LIST_FILE,
// LIST_SPLIT_FILE or LIST_VOLUME. Whatever the kind, *file gets the fields
// of the file-record columns and *volume those of the volume-record columns
// (readers that do not test the kind use the file fields of every line).
// Either pointer may be null. Any bytes are safe; nothing past the
// terminator is read.
int16_t parse_list_line(const char* line, ListFileRecord* file, ListVolumeRecord* volume);

// The decimal field at a column as a 16-bit or 32-bit signed value, and the
// hexadecimal field at a column as a 16-bit value, by the rules above.
int16_t list_decimal16(const char* line, int column);
int32_t list_decimal32(const char* line, int column);
uint16_t list_hex16(const char* line, int column);
// The path from a column to the line end, cut at 63 bytes on a Shift-JIS
// character boundary, into a 64-byte field. Returns 1 when it was cut, else 0.
int16_t list_path(const char* line, int column, char* path);

// Replaces the first LF of text by the terminator. Returns 1 when there was
// one, 0 when the text is unchanged.
int16_t cut_at_newline(char* text);
