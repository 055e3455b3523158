#include "tools/lha/results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/lha/lha.h"

namespace {

// The path a member's result is matched by: where the member lands, and
// for one that is refused the same form of its name.
TEST(LhaResultPath, IsTheStoredPathBelowTheTarget) {
  const std::string soft = "\x83\x5C\x83\x74\x83\x67";   // ソフト: trail byte 5Ch
  struct Case {
    std::vector<std::string> parts;
    std::string path;
  } cases[] = {
      {{"DOC", "MEMO.TXT"}, "DOC\\MEMO.TXT"},
      {{"", "DOC", "MEMO.TXT"}, "DOC\\MEMO.TXT"},
      {{"C:", "DOC", "X"}, "DOC\\X"},
      {{"c:X"}, "X"},
      {{"A", "", ".", "B"}, "A\\B"},
      {{"..", "X.TXT"}, "X.TXT"},
      {{soft, "\x95\x5C.TXT"}, soft + "\\\x95\x5C.TXT"},
      {{""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    LhaHeaderInfo info;
    info.parts = c.parts;
    EXPECT_EQ(lha_result_path(info), c.path);
  }
}

}  // namespace
