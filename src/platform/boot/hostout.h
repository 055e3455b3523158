// The host program's own output, beside the emulated screen: lines on the
// host's standard error (the summary of a run, host errors) and text on its
// standard output (the listing of --list). VELKO reaches the host streams
// only through these.
#pragma once
#include <string>

// Writes the text whole to standard error / standard output.
void host_to_stderr(const std::string& text);
void host_to_stdout(const std::string& text);
