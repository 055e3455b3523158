#include "tests/support/reset.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/resets.h"

namespace {

namespace fs = std::filesystem;

// Every NAME_reset_state() that a module of the program or of the tools
// defines is in the one table of resets, so reset_all_state() reaches it.
TEST(ResetAllState, EveryModulesResetIsEntered) {
  const std::regex definition(R"(^void (\w+_reset_state)\(\) \{)");
  std::vector<std::string> missing;
  int found = 0;
  for (const char* top : {"src", "tools"}) {
    for (const auto& e : fs::recursive_directory_iterator(fs::path(VELKO_SOURCE_DIR) / top)) {
      const std::string file = e.path().string();
      if (e.path().extension() != ".cc" || file.find("_test.cc") != std::string::npos) continue;
      std::ifstream in(file);
      std::string line;
      while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, definition) || m[1] == "platform_reset_state") continue;
        found++;
        if (!resets_has(m[1].str().c_str())) missing.push_back(m[1].str() + " in " + file);
      }
    }
  }
  EXPECT_GT(found, 30);
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

}  // namespace
