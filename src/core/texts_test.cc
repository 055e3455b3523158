// The screen-text catalogue: every text, made Shift-JIS by the compiler,
// comes back from its bytes through the machine's CP932 converter as the
// very UTF-8 text the catalogue states. A character that CP932 maps another
// way (〜 and ～, − and －, ∥ and ‖), one that it lacks, or one the
// compiler left unconverted fails here.
#include "core/texts.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/names.h"

namespace {

struct CatalogueText {
  const char* name;
  const char* sjis;   // as compiled into texts.cc
  const char* utf8;   // as stated in texts.h, compiled here in UTF-8
};

#define VELKO_TEXT_PAIR(name, text) {#name, name, text},
const CatalogueText kCatalogue[] = {VELKO_TEXTS(VELKO_TEXT_PAIR)};
#undef VELKO_TEXT_PAIR

TEST(ScreenTexts, EveryTextRoundTripsThroughCp932) {
  for (const CatalogueText& t : kCatalogue)
    EXPECT_EQ(sjis_to_utf8(t.sjis), t.utf8) << t.name;
  // 表 ends in 5Ch in Shift-JIS, as the screen needs it.
  EXPECT_NE(std::string(kUsage).find("\x95\x5C\x8E\xA6"), std::string::npos);   // 表示
}

}  // namespace
