/*
 * Collects reset functions in one vector as static registrars run, then calls them in stage and
 * name order. Running and looking up both go through one accessor that sorts first.
 */
#include "platform/base/resets.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Reset {
  std::string name;
  ResetFunction reset;
  ResetStage stage;
};

// Filled by the registrars while the program starts, sorted at first use.
std::vector<Reset>& table() {
  // Being local to the function, the vector is built at the first call, so registrars in other
  // source files can run before this file's statics are set up.
  static std::vector<Reset> t;
  return t;
}

const std::vector<Reset>& sorted() {
  static size_t sorted_size = 0;
  std::vector<Reset>& t = table();
  // Entries are only ever added, so a changed size means the order is stale.
  if (sorted_size != t.size()) {
    std::sort(t.begin(), t.end(), [](const Reset& a, const Reset& b) {
      return a.stage != b.stage ? a.stage < b.stage : a.name < b.name;
    });
    sorted_size = t.size();
  }
  return t;
}

}  // namespace

ResetRegistrar::ResetRegistrar(const char* name, ResetFunction reset, ResetStage stage) {
  table().push_back(Reset{name, reset, stage});
}

void resets_run(ResetStage last) {
  for (const Reset& r : sorted())
    if (r.stage <= last) r.reset();
}

void resets_run_stage(ResetStage stage) {
  for (const Reset& r : sorted())
    if (r.stage == stage) r.reset();
}

bool resets_has(const char* name) {
  for (const Reset& r : sorted())
    if (r.name == name) return true;
  return false;
}
