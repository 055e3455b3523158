// Test support for the machine: a sandbox folder with a machine made from
// machine-file text, and the headless display driven in-process with its
// transcript. VELKO's own helpers are in velko.h.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

struct Sandbox {
  std::string root;   // the sandbox folder (absolute), removed at destruction

  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Host path below the sandbox.
  std::string path(const std::string& rel) const;
  void mkdir(const std::string& rel) const;             // with parents
  void write(const std::string& rel, const std::string& bytes) const;
  std::string read(const std::string& rel) const;
  bool exists(const std::string& rel) const;
  // Resets the platform, parses the machine text (written to velko.toml in the
  // sandbox; relative paths are relative to the sandbox) and starts the
  // machine. Returns the parse result (0 or 2), error in *error.
  int start(const std::string& toml, std::string* error = nullptr) const;
};

// One blocking key read in a headless transcript: its tones, the 25 rows
// and, in a transcript with attributes, each row's attribute letters.
struct TranscriptWait {
  int beeps = -1;
  std::vector<std::string> rows, attrs;
};

// The headless display opened in-process: its transcript goes into a
// temporary file, a key script plays the user.
class HeadlessScreen {
 public:
  HeadlessScreen() = default;
  ~HeadlessScreen();   // closes the transcript
  HeadlessScreen(const HeadlessScreen&) = delete;
  HeadlessScreen& operator=(const HeadlessScreen&) = delete;

  // The display, the key script and the keyboard in their start state.
  static void reset();
  // An empty transcript file in place of the last one (a test failure when
  // none can be made).
  void new_transcript();
  // The key script (a test failure, with the script's error, when it does
  // not parse), and the display opened headless on the transcript; with
  // `attrs` each row is followed by its attribute letters.
  void open(const char* script, bool attrs);
  // A fresh start: reset(), new_transcript() and open().
  void start(const char* script, bool attrs);
  // The transcript so far, and its key reads.
  std::string text() const;
  std::vector<TranscriptWait> waits() const;

 private:
  FILE* file_ = nullptr;
  bool attrs_ = false;
};

// Sets a host file's modification time to a local date and time (whole
// hours).
void set_local_mtime(const std::string& path, int year, int month, int day, int hour);
