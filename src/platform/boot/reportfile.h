// Where the restore report is written on the host: the file that --report
// names, else $VELKO_REPORT, else report-YYYYMMDD-HHMMSS.tsv (the run's start
// in local time; -2, -3, ... before ".tsv" when that name exists) in
// $XDG_STATE_HOME/velko, the state home being ~/.local/state when the
// variable is not set (or not an absolute path).
#pragma once
#include <ctime>
#include <functional>
#include <string>

// Settles the location at the start of the run: `given` is the --report
// value ("" none), relative names taken from the working folder. A file the
// user named (--report, VELKO_REPORT) must be writable now: it is opened
// (made and removed again when it was not there) and nothing of it changes.
// 0, or 2 with *error one line ("velko: cannot write the report FILE: why").
int report_file_setup(const std::string& given, time_t start, std::string* error);
// The absolute path the report is written to; for the default location the
// name without its -N, until report_file_write found a free one.
const std::string& report_file_path();
// Writes the text (the named file replaced, a default one made anew with
// its folders). 0, or -1 with *error one line.
int report_file_write(const std::string& text, std::string* error);
// The same for a text given in parts: next() gives the following part and
// true, or false when there is none left. The parts go out one by one.
int report_file_write_parts(const std::function<bool(std::string*)>& next, std::string* error);
void reportfile_reset_state();
