// The restore pass of a format-2 backup set: every file is stored unchanged,
// without header or compression, as "DATA\BU%06ld.KMA" on its backup disk
// (in DATA\S%03d\, numbered by thousands, when the disk says so); a file too
// large for one disk lies in volumes that are joined first. The pass reads
// the work list once from top to bottom; for every file the restore decision
// selects it asks for the disk, makes the target's directories, copies the
// stored file (or the join file) to the target, and gives the target the
// listed date, time and attributes. It needs no archiver.
#pragma once
#include <cstdint>

// Runs the pass over work_list_path. Ends the program with exit code 14 when
// the work list cannot be opened and with 0 when the user answers N at a disk
// prompt. Returns PASS_DONE (0) at the end of the list, PASS_STOPPED (2) when
// the user stopped the run (ESC at a question, the stop request, A in the
// failure dialog).
int16_t restore_format2();

// Makes every directory named by a prefix of path that ends just before a
// "\", one after another; the root is never made (a "\" straight after ":"
// or at the start is no cut point). A double-byte character counts as one
// character, so its trail byte 5Ch is never taken for "\". Failures (the
// directory exists, or cannot be made) are ignored.
void make_parent_directories(const char* path);

// The DOS date and time words of a listed date (YYMMDD; YY 80-99 are
// 1980-1999, 00-79 are 2000-2079) and time (HHMMSS), as a restored file is
// given them; odd seconds go down to the even second below.
void timestamp_words(int32_t date, int32_t time, uint16_t* date_word, uint16_t* time_word);

// The attribute field of a list line, given the text from its column 37:
// hexadecimal digits (either case) up to the first other character; an
// empty or non-hexadecimal field gives 0.
uint16_t parse_hex_attributes(const char* text);

