#include "platform/frontend/screenshot.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <fstream>

#include "platform/bios/keyboard.h"
#include "platform/bios/text.h"
#include "platform/frontend/display.h"
#include "platform/frontend/keyscript.h"
#include "platform/frontend/unifont.h"
#include "tests/support/testutil.h"

namespace {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

const Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255}, kRed{255, 0, 0}, kCyan{0, 255, 255};
// Palette entry 5 = 3A7h: green 3, red Ah, blue 7.
const Rgb kRect{170, 51, 119};

Rgb at(const std::vector<uint8_t>& rgb, int x, int y) {
  const uint8_t* p = rgb.data() + (size_t(y) * SHOT_WIDTH + size_t(x)) * 3;
  return {p[0], p[1], p[2]};
}

// A double-byte character from its JIS code into (col, row).
void put_pair(ScreenSource* s, int col, int row, uint16_t jis, uint8_t attr) {
  const uint16_t left = uint16_t(((jis >> 8) - 0x20) | (jis & 0xFF) << 8);
  s->chars[row][col] = left;
  s->chars[row][col + 1] = uint16_t(left + 0x80);
  s->attrs[row][col] = s->attrs[row][col + 1] = attr;
}

void put_char(ScreenSource* s, int col, int row, uint8_t c, uint8_t attr) {
  s->chars[row][col] = c;
  s->attrs[row][col] = attr;
}

// JIS codes of the NEC box pieces (Shift-JIS 86A2h ...).
enum : uint16_t {
  HLINE = 0x2C24, VLINE = 0x2C26, UL = 0x2C30, UR = 0x2C34, LL = 0x2C38, LR = 0x2C3C,
  LT = 0x2C40, RT = 0x2C48,
};

// The known screen: a filled rectangle of entry 5 over dots (80-239,
// 32-95); "H" white over it at (12, 3), "H" red at (50, 3), "H" white
// reversed at (60, 3), "H" hidden at (62, 3); 日 cyan over the rectangle at
// (20, 4); a box frame of 8x3 cells at (40, 10) with a separator.
ScreenSource known_screen() {
  ScreenSource s;
  for (int i = 0; i < 16; i++) s.palette[i] = 0;
  s.palette[5] = 0x3A7;
  for (int y = 32; y < 96; y++)
    for (int x = 80; x < 240; x++) s.dots[size_t(y) * SHOT_WIDTH + size_t(x)] = 5;
  for (int r = 0; r < 25; r++)
    for (int c = 0; c < 80; c++) s.attrs[r][c] = TEXT_BLANK_ATTR;
  put_char(&s, 12, 3, 'H', 0xE1);
  put_char(&s, 50, 3, 'H', 0x41);
  put_char(&s, 60, 3, 'H', 0xE5);
  put_char(&s, 62, 3, 'H', 0xE0);
  put_pair(&s, 20, 4, 0x467C, 0xA1);   // 日
  const uint16_t frame[4][4] = {
      {UL, HLINE, HLINE, UR}, {VLINE, 0, 0, VLINE}, {LT, HLINE, HLINE, RT}, {LL, HLINE, HLINE, LR}};
  for (int r = 0; r < 4; r++)
    for (int i = 0; i < 4; i++)
      if (frame[r][i]) put_pair(&s, 40 + 2 * i, 10 + r, frame[r][i], 0xE1);
  return s;
}

bool have_font() { return bool(std::ifstream(VELKO_UNIFONT_HEX)); }

std::vector<uint8_t> read_png(const std::string& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  EXPECT_EQ(image.width, unsigned(SHOT_WIDTH));
  EXPECT_EQ(image.height, unsigned(SHOT_HEIGHT));
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  return rgb;
}

class Screenshot : public ::testing::Test {
 protected:
  Sandbox box;
  void TearDown() override { unifont_reset_state(); }
};

// The frame's strokes: through the middle (dot 7) of each 16x16 pair, joined
// at the corners and T junctions; nothing beyond them.
void expect_frame(const std::vector<uint8_t>& rgb) {
  const int left = 40 * 8 + 7, right = 46 * 8 + 7, top = 10 * 16 + 7, sep = 12 * 16 + 7,
            bottom = 13 * 16 + 7;
  for (int x = left; x <= right; x++) {
    EXPECT_EQ(at(rgb, x, top), kWhite) << x;
    EXPECT_EQ(at(rgb, x, sep), kWhite) << x;
    EXPECT_EQ(at(rgb, x, bottom), kWhite) << x;
  }
  for (int y = top; y <= bottom; y++) {
    EXPECT_EQ(at(rgb, left, y), kWhite) << y;
    EXPECT_EQ(at(rgb, right, y), kWhite) << y;
  }
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{
           {left - 1, top}, {right + 1, top}, {left, top - 1}, {right, top - 1},
           {left - 1, sep}, {right + 1, sep}, {left, bottom + 1}, {right + 1, bottom},
           {left + 1, top + 1}, {350, 180}})
    EXPECT_EQ(at(rgb, x, y), kBlack) << x << "," << y;
}

TEST_F(Screenshot, KnownScreenDrawnAndReadBack) {
  if (!have_font()) GTEST_SKIP() << "no " << VELKO_UNIFONT_HEX;
  std::vector<uint8_t> rgb;
  screenshot_render(known_screen(), &rgb);
  ASSERT_EQ(screenshot_write_png(box.path("shot.png"), rgb), SHOT_OK);
  const std::vector<uint8_t> back = read_png(box.path("shot.png"));
  ASSERT_EQ(back.size(), rgb.size());
  EXPECT_TRUE(back == rgb);

  // The rectangle through the palette (17c), black around it.
  EXPECT_EQ(at(back, 80, 32), kRect);
  EXPECT_EQ(at(back, 239, 95), kRect);
  EXPECT_EQ(at(back, 79, 32), kBlack);
  EXPECT_EQ(at(back, 240, 95), kBlack);
  // 'H' (row 4 of its glyph is 42h: dots 1 and 6) in its colour; its clear
  // dots and the blank cells beside it show the graphics.
  EXPECT_EQ(at(back, 12 * 8 + 1, 3 * 16 + 4), kWhite);
  EXPECT_EQ(at(back, 12 * 8 + 6, 3 * 16 + 4), kWhite);
  EXPECT_EQ(at(back, 12 * 8 + 3, 3 * 16 + 4), kRect);
  EXPECT_EQ(at(back, 13 * 8 + 3, 3 * 16 + 4), kRect);
  EXPECT_EQ(at(back, 50 * 8 + 1, 3 * 16 + 4), kRed);   // attribute 41h: red
  EXPECT_EQ(at(back, 50 * 8 + 3, 3 * 16 + 4), kBlack);
  // Reversed: the cell in the colour, the glyph's dots clear.
  EXPECT_EQ(at(back, 60 * 8 + 1, 3 * 16 + 4), kBlack);
  EXPECT_EQ(at(back, 60 * 8 + 3, 3 * 16 + 4), kWhite);
  EXPECT_EQ(at(back, 60 * 8 + 7, 3 * 16 + 15), kWhite);
  // Hidden: nothing.
  EXPECT_EQ(at(back, 62 * 8 + 1, 3 * 16 + 4), kBlack);
  // 日 over both cells: its row 1 is 1FF0h, dots 3-11.
  EXPECT_EQ(at(back, 160 + 2, 64 + 1), kRect);
  EXPECT_EQ(at(back, 160 + 3, 64 + 1), kCyan);
  EXPECT_EQ(at(back, 160 + 11, 64 + 1), kCyan);
  EXPECT_EQ(at(back, 160 + 12, 64 + 1), kRect);
  expect_frame(back);
}

TEST_F(Screenshot, DisplayOffAndNoFont) {
  ScreenSource s = known_screen();
  s.display_on = false;
  s.attrs[3][14] = 0xE9;   // an underlined blank
  unifont_use_file(box.path("no-such.hex"));
  std::vector<uint8_t> rgb;
  testing::internal::CaptureStderr();
  screenshot_render(s, &rgb);
  screenshot_render(s, &rgb);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(at(rgb, 80, 32), kBlack);                   // the graphics are off
  EXPECT_EQ(at(rgb, 12 * 8 + 1, 3 * 16 + 4), kBlack);   // no glyphs
  EXPECT_EQ(at(rgb, 160 + 3, 64 + 1), kBlack);
  // Strokes, reverse and underline need no font.
  expect_frame(rgb);
  EXPECT_EQ(at(rgb, 60 * 8 + 1, 3 * 16 + 4), kWhite);
  EXPECT_EQ(at(rgb, 14 * 8, 3 * 16 + 15), kWhite);
  EXPECT_EQ(at(rgb, 14 * 8, 3 * 16 + 14), kBlack);
}

TEST_F(Screenshot, AFailedWriteLeavesNoFile) {
  std::vector<uint8_t> rgb(size_t(SHOT_WIDTH) * SHOT_HEIGHT * 3, 0);
  EXPECT_EQ(screenshot_write_png(box.path("missing/shot.png"), rgb), SHOT_CREATE);
  box.write("old.png", "old");
  ASSERT_EQ(screenshot_write_png(box.path("old.png"), rgb), SHOT_OK);   // replaced whole
  EXPECT_EQ(read_png(box.path("old.png")).size(), rgb.size());
  EXPECT_EQ(screenshot_write_png(box.path("short.png"), std::vector<uint8_t>(10)), SHOT_ENCODE);
  EXPECT_FALSE(box.exists("short.png"));
}

TEST(GfxCellMajority, Table) {
  struct Case {
    const char* what;
    int col, row;
    int a, count_a, b;   // count_a dots of `a` (from the top left), the rest `b`
    int expected;
  } cases[] = {
      {"all entry 0", 0, 0, 0, 128, 0, 0},
      {"65 of 128 win", 10, 5, 3, 65, 0, 3},
      {"63 of 128 lose", 10, 5, 3, 63, 9, 9},
      {"a tie goes to the lower number", 79, 24, 9, 64, 2, 2},
      {"entries are taken modulo 16", 40, 12, 0x1F, 100, 4, 15},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> dots(size_t(SHOT_WIDTH) * SHOT_HEIGHT, 7);   // 7 around the cell
    int n = 0;
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 8; x++, n++)
        dots[size_t(c.row * 16 + y) * SHOT_WIDTH + size_t(c.col * 8 + x)] =
            uint8_t(n < c.count_a ? c.a : c.b);
    EXPECT_EQ(gfx_cell_majority(dots.data(), c.col, c.row), c.expected) << c.what;
  }
}

TEST(Xterm256Nearest, Table) {
  struct Case {
    int r, g, b, expected;
  } cases[] = {
      {0, 0, 0, 16},      {255, 255, 255, 231}, {255, 0, 0, 196}, {0, 255, 0, 46},
      {0, 0, 255, 21},    {170, 0, 0, 124},     {128, 128, 128, 244},
      {119, 119, 119, 243}, {255, 170, 0, 214},
  };
  for (const Case& c : cases)
    EXPECT_EQ(xterm256_nearest(uint8_t(c.r), uint8_t(c.g), uint8_t(c.b)), c.expected)
        << c.r << "," << c.g << "," << c.b;
}

TEST(GfxPaletteRgb, ComponentsScaleBy17) {
  uint8_t r, g, b;
  gfx_palette_rgb(0xF81, &r, &g, &b);
  EXPECT_EQ(g, 255);
  EXPECT_EQ(r, 136);
  EXPECT_EQ(b, 17);
}

// The headless display with VELKO_SCREENSHOT: a picture at every key wait,
// numbered as the transcript's headers, and exit.png at the end.
TEST_F(Screenshot, HeadlessDisplayWritesThePictures) {
  box.mkdir("c");
  ASSERT_EQ(box.start("[drive.C]\ndir = 'c'\n"), 0);
  display_reset_state();
  keyscript_reset_state();
  keyboard_reset_state();
  text_reset_state();
  setenv("VELKO_SCREENSHOT", box.path("shots").c_str(), 1);
  ASSERT_EQ(keyscript_set_text("a b"), KEYSCRIPT_OK);
  display_open_headless(-1, false);
  unsetenv("VELKO_SCREENSHOT");
  display_before_key_read();
  intdc_set_attribute(0x41);
  console_driver_write("\x86\xa2", 2);   // a red horizontal stroke at (0, 0)
  display_before_key_read();
  display_finish_break();
  display_finish_exit(0);   // only the first end counts
  EXPECT_TRUE(box.exists("shots/wait-001.png"));
  EXPECT_TRUE(box.exists("shots/wait-002.png"));
  EXPECT_FALSE(box.exists("shots/wait-003.png"));
  const std::vector<uint8_t> first = read_png(box.path("shots/wait-001.png"));
  const std::vector<uint8_t> second = read_png(box.path("shots/wait-002.png"));
  const std::vector<uint8_t> last = read_png(box.path("shots/exit.png"));
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(at(first, 3, 7), kBlack);
  EXPECT_EQ(at(second, 3, 7), kRed);
  EXPECT_TRUE(last == second);
  display_reset_state();
  keyscript_reset_state();
  keyboard_reset_state();
  text_reset_state();
}

}  // namespace
