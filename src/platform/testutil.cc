/*
 * Gives a test a private temporary folder and a machine configured from text. The file helpers
 * work on paths below that folder, and start() resets the platform, parses the text and starts the
 * machine, in that order.
 */
#include "platform/testutil.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/machine.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

Sandbox::Sandbox() {
  std::string tmpl = (fs::temp_directory_path() / "velko-test-XXXXXX").string();
  // mkdtemp fills in the X's in place, so it needs the string's own writable buffer.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root = fs::canonical(tmpl).string();
}

Sandbox::~Sandbox() {
  std::error_code ec;
  // Make everything writable again so that read-only files go too.
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Links are passed by: permissions() follows them and would change a target outside the
    // sandbox.
    if (!it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root, ec);
  platform_reset_state();
}

std::string Sandbox::path(const std::string& rel) const { return root + "/" + rel; }

void Sandbox::mkdir(const std::string& rel) const { fs::create_directories(path(rel)); }

void Sandbox::write(const std::string& rel, const std::string& bytes) const {
  fs::path p = path(rel);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A missing file reads as an empty string; exists() tells the two apart.
std::string Sandbox::read(const std::string& rel) const {
  std::ifstream in(path(rel), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Sandbox::exists(const std::string& rel) const {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as existing.
  return fs::exists(fs::symlink_status(path(rel), ec));
}

int Sandbox::start(const std::string& toml, std::string* error) const {
  platform_reset_state();
  write("velko.toml", toml);
  std::string err;
  int rc = machine_parse(toml, path("velko.toml"), &err);
  if (error) *error = err;
  if (rc == 0) machine_start();
  return rc;
}
