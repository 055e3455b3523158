// The host's language: everything the host program says to the Linux user
// beside the emulated screen (--help, the summary and hint lines, stderr
// messages, the report's details) goes through the message catalogue of the
// domain "velko", chosen by the locale the usual way (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG). The PC-98 screen is the program's own and never
// translated; the report's column names and status words are a data format.
//
// The catalogue is looked for relative to the running program: the build
// tree's own (locale/ beside the program, made from po/ at build time), else
// ../share/locale beside bin/ of an installed copy. A text to translate is
// written in English where it is used, marked with htext or htextf (and
// htext_noop for a table of texts translated later); po/ja.po holds its
// Japanese, and the catalogue test fails on any marked text missing there.
#pragma once
#include <string>

// Reads the locale's message and character categories and finds the
// catalogue. Texts are UTF-8 whatever the locale's character set. Safe to
// call again (the display gives the locale back after the terminal).
void host_lang_start();
// The folder the catalogue was found in, "" when none (English only).
const std::string& host_lang_folder();
// The text in the user's language (the English text itself without a
// translation).
const char* htext(const char* english);
// The translated printf format, filled in (positional %1$s may be used).
std::string htextf(const char* english_format, ...) __attribute__((format(printf, 1, 2)));
// The same in Shift-JIS, for texts that VELKO's own data keeps in its
// character set (the report's details): arguments are Shift-JIS too. A
// translation with a character Shift-JIS lacks gives the English text.
std::string htext_sjis(const char* english);
std::string htextf_sjis(const char* english_format, ...) __attribute__((format(printf, 1, 2)));
// A host name as a line on stderr shows it: control bytes (and DEL) as
// \xHH, so that a name from a disk or a folder cannot move the cursor.
std::string host_shown_name(const std::string& name);
// Marks a text for the catalogue without translating it here.
#define htext_noop(text) text

void hostlang_reset_state();
