// The host program's own output, beside the emulated screen: lines on the
// host's standard error (the summary of a run, hints, host errors) and text
// on its standard output (the listing of --list). VELKO reaches the host
// streams only through these.
#pragma once
#include <string>

// Writes the text whole to standard error / standard output. True when it
// was written; false (errno set) when the stream refused it (a full disk,
// a closed pipe).
bool host_to_stderr(const std::string& text);
bool host_to_stdout(const std::string& text);

// The host folder behind a DOS path's folder ("C:\TMP\WORK.LST": the host
// folder of C:\TMP), made absolute; "" when the path lies on no host folder
// (an image disk, Z:, a drive the machine lacks).
std::string host_folder_of_dos_path(const char* dos_path);

// The advice for a host folder that cannot be written: what would help
// ("make it writable (chmod u+w FOLDER) or give the drive another folder
// (--drive X=DIR)"), in the user's language.
std::string host_unwritable_folder_advice(const std::string& folder, char drive);
