// Test support: a sandbox folder with a machine made from machine-file text.
#pragma once
#include <string>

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
