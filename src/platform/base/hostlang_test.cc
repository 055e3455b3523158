#include "platform/base/hostlang.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/names.h"

namespace {

// Without a catalogue for the locale (the tests' C locale) every text is
// its English; formats fill in, positional ones too.
TEST(HostLang, EnglishTextsAndTheirFormats) {
  hostlang_reset_state();
  EXPECT_STREQ(htext("answered no"), "answered no");
  EXPECT_EQ(htextf("%1$s and %1$s, %2$d", "a", 7), "a and a, 7");
  EXPECT_EQ(htextf("%s", std::string(5000, 'x').c_str()).size(), 5000u);
  // The Shift-JIS forms keep Shift-JIS arguments as they are.
  std::string sjis;
  ASSERT_TRUE(utf8_to_sjis("表.TXT", &sjis));
  EXPECT_EQ(htextf_sjis("the stored copy %s is missing", sjis.c_str()),
            "the stored copy " + sjis + " is missing");
  EXPECT_EQ(htext_sjis("left"), "left");
}

// A name shown on stderr cannot move the cursor or end the line.
TEST(HostLang, ShownNamesHaveTheirControlBytesEscaped) {
  EXPECT_EQ(host_shown_name("disks/fd01.d88"), "disks/fd01.d88");
  EXPECT_EQ(host_shown_name("a\x1b[2Jb\n\x7f"), "a\\x1B[2Jb\\x0A\\x7F");
  EXPECT_EQ(host_shown_name("ソフト"), "ソフト");
}

}  // namespace
