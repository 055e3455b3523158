// Restore selection: the two name tests that every listed file goes through
// before its timestamps are looked at.
//
//   /F file specifications (file_specs)  is the file wanted at all?
//   #UPDFIL update list (updfil_entries) is it restored without the timestamp check?
//
// Both look at the path as the backup list writes it (drive, ":", "\", then
// directories and name), never at the place it is restored to. Texts are
// compared byte for byte, without case folding: the patterns were
// upper-cased when they were stored. Splits at "\", ":" and "." and the
// search for "*" step over double-byte characters whole, so a trail byte 5Ch
// never splits a name; "?" stands for one byte, so a double-byte character
// needs two of them.
//
// Names are matched in their 8.3 form: base (before the last ".") filled
// with blanks to 8 bytes, extension (after it) filled to 3; longer texts are
// not cut. In a pattern, a "*" first turns the rest of its base (extension)
// into "?" up to 8 (3) bytes; anything after the "*" is dropped.
#pragma once

#include "core/settings.h"

// True when there are no /F specifications, or when the path matches every
// one of them (they narrow the selection together).
bool selected_by_file_specs(const char* path);

// One /F entry against one listed path.
//   "D:" in front of the pattern: the path must be on drive D ("*:" or "?:"
//   any drive); the pattern is then read after the ":" (and the "\" that
//   follows it). A pattern without a drive is read from the root: a leading
//   "\" is the root's own and adds nothing.
//   directory entry (is_file_spec 0, pattern ends in "\"):
//     with_subdirs 1  the file lies in that directory or below it
//     with_subdirs 0  the file lies directly in that directory
//   file entry (is_file_spec 1): the name matches the pattern's name; when
//   the pattern has a directory part the file's directory must equal it
//   (with_subdirs 0), or be it or lie below it (with_subdirs 1).
bool match_file_spec(const char* path, const FileSpec& entry);

// True when the path matches one of the update-list entries: an entry of
// kind 0 by the whole path, kind 1 by match_update_pattern in its own
// directory, kind 2 in any directory. False without entries.
bool in_update_list(const char* path);

// One wildcard entry of the update list against one listed path: the path's
// directory (drive included: "C:" for a file in the root of C) must equal
// the pattern's (the text before its last "\", else before its last ":"),
// unless any_directory; and the names must match in their 8.3 form.
bool match_update_pattern(const char* path, const char* pattern, bool any_directory);

// The wildcard comparison of two texts in 8.3 form: "?" matches any one byte
// of the name (a filling blank too) but nothing past its end; every other
// byte must be equal; both must end together. An empty pattern matches only
// an empty name.
bool match_83(const char* name, const char* pattern);
