#include "platform/dos/textstream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/support/testutil.h"

namespace {

class TextStreams : public ::testing::Test {
 protected:
  Sandbox sb;
  void SetUp() override {
    sb.mkdir("c");
    sb.mkdir("d");
    std::string err;
    ASSERT_EQ(0, sb.start("[drive.C]\ndir = \"c\"\n[drive.D]\ndir = \"d\"\nfree = 10\n", &err))
        << err;
  }
  // Every piece ts_gets gives with a buffer of `size`.
  std::vector<std::string> pieces(const char* path, int size) {
    std::vector<std::string> out;
    TextStream* s = ts_open(path, "r");
    EXPECT_NE(nullptr, s);
    if (!s) return out;
    std::vector<char> buf(size_t(size) + 8, '#');
    while (ts_gets(buf.data(), size, s)) out.push_back(buf.data());
    EXPECT_TRUE(ts_eof(s));
    EXPECT_FALSE(ts_error(s));
    ts_close(s);
    return out;
  }
};

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(TextStreams, ReadsAsDosTextMode) {
  sb.write("c/T.TXT", "a\r\nb\nc\rd\r\n\r\n\r\r\ne\x1Aignored\r\n");
  EXPECT_EQ((Lines{"a\n", "b\n", "c\rd\n", "\n", "\r\n", "e"}), pieces("C:\\T.TXT", 80));
  sb.write("c/U.TXT", "last\r");   // a CR at the very end stays
  EXPECT_EQ((Lines{"last\r"}), pieces("C:\\U.TXT", 80));
  sb.write("c/E.TXT", "");
  EXPECT_EQ(Lines{}, pieces("C:\\E.TXT", 80));
  sb.write("c/Z.TXT", "\x1A" "after\r\n");
  EXPECT_EQ(Lines{}, pieces("C:\\Z.TXT", 80));
}

TEST_F(TextStreams, LongLinesComeInPieces) {
  sb.write("c/L.TXT", "0123456789\r\nabc\r\n");
  EXPECT_EQ((Lines{"0123", "4567", "89\n", "abc\n"}), pieces("C:\\L.TXT", 5));
  EXPECT_EQ((Lines{"012", "345", "678", "9\n", "abc", "\n"}), pieces("C:\\L.TXT", 4));
  // The pair CR LF takes the last free byte of the buffer as one "\n".
  EXPECT_EQ((Lines{"0123456789\n", "abc\n"}), pieces("C:\\L.TXT", 12));
  EXPECT_EQ((Lines{"0123456789", "\n", "abc\n"}), pieces("C:\\L.TXT", 11));
}

TEST_F(TextStreams, LineEndsAcrossReadBlocks) {
  // Lines whose CR LF falls on every side of the read blocks' edges.
  for (size_t len : {4094u, 4095u, 4096u, 8191u, 16382u, 16383u, 16384u, 32767u}) {
    std::string first(len, 'x');
    sb.write("c/B.TXT", first + "\r\nnext\r\n\r\rend");
    TextStream* s = ts_open("C:\\B.TXT", "r");
    ASSERT_NE(nullptr, s);
    std::vector<char> buf(40000);
    ASSERT_NE(nullptr, ts_gets(buf.data(), int(buf.size()), s)) << len;
    EXPECT_EQ(first + "\n", buf.data()) << len;
    EXPECT_EQ(int32_t(len + 2), ts_tell(s)) << len;
    ASSERT_NE(nullptr, ts_gets(buf.data(), int(buf.size()), s));
    EXPECT_STREQ("next\n", buf.data());
    ASSERT_NE(nullptr, ts_gets(buf.data(), int(buf.size()), s));
    EXPECT_STREQ("\r\rend", buf.data());
    EXPECT_EQ(nullptr, ts_gets(buf.data(), int(buf.size()), s));
    ts_close(s);
  }
}

TEST_F(TextStreams, TellAndSeekReturnExactly) {
  std::string text;
  std::vector<int32_t> starts;
  for (int i = 0; i < 3000; ++i) {
    starts.push_back(int32_t(text.size()));
    text += "line " + std::to_string(i) + (i % 7 == 3 ? "\n" : "\r\n");
  }
  sb.write("c/W.TXT", text);
  TextStream* s = ts_open("C:\\W.TXT", "r");
  ASSERT_NE(nullptr, s);
  char buf[64];
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(starts[size_t(i)], ts_tell(s)) << i;
    ASSERT_NE(nullptr, ts_gets(buf, sizeof buf, s));
  }
  int32_t mark = ts_tell(s);
  std::vector<std::string> ahead;
  for (int i = 0; i < 600; ++i) {   // reads ahead over a block edge
    ASSERT_NE(nullptr, ts_gets(buf, sizeof buf, s));
    ahead.push_back(buf);
  }
  ASSERT_EQ(0, ts_seek(s, mark));
  for (int i = 0; i < 600; ++i) {
    ASSERT_NE(nullptr, ts_gets(buf, sizeof buf, s));
    EXPECT_EQ(ahead[size_t(i)], buf);
  }
  // Back to the start and on to the end.
  ASSERT_EQ(0, ts_seek(s, 0));
  int count = 0;
  while (ts_gets(buf, sizeof buf, s)) ++count;
  EXPECT_EQ(3000, count);
  EXPECT_TRUE(ts_eof(s));
  ASSERT_EQ(0, ts_seek(s, starts[2999]));   // the end of the text is no trap
  EXPECT_FALSE(ts_eof(s));
  ASSERT_NE(nullptr, ts_gets(buf, sizeof buf, s));
  EXPECT_STREQ("line 2999\n", buf);
  EXPECT_EQ(0, ts_close(s));
}

TEST_F(TextStreams, WritesCrLf) {
  TextStream* s = ts_open("C:\\OUT.TXT", "w");
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(0, ts_puts("a\nb\n", s));
  EXPECT_EQ(6, ts_tell(s));
  EXPECT_EQ(0, ts_puts("c", s));
  EXPECT_EQ(0, ts_close(s));
  EXPECT_EQ("a\r\nb\r\nc", sb.read("c/OUT.TXT"));
  s = ts_open("C:\\OUT.TXT", "a");
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(0, ts_puts("\n", s));
  EXPECT_EQ(0, ts_close(s));
  EXPECT_EQ("a\r\nb\r\nc\r\n", sb.read("c/OUT.TXT"));
  // "a" creates a missing file; "r" on it reads nothing more.
  s = ts_open("C:\\NEW.TXT", "a");
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(0, ts_puts("x\n", s));
  char buf[8];
  EXPECT_EQ(nullptr, ts_gets(buf, sizeof buf, s));   // not open for reading
  ts_close(s);
  EXPECT_EQ("x\r\n", sb.read("c/NEW.TXT"));
  // "r+": read a line, then write over what follows.
  s = ts_open("C:\\OUT.TXT", "r+");
  ASSERT_NE(nullptr, s);
  ASSERT_NE(nullptr, ts_gets(buf, sizeof buf, s));
  EXPECT_EQ(0, ts_puts("B", s));
  ASSERT_EQ(0, ts_seek(s, 0));
  ASSERT_NE(nullptr, ts_gets(buf, sizeof buf, s));
  ASSERT_NE(nullptr, ts_gets(buf, sizeof buf, s));
  EXPECT_STREQ("B\n", buf);
  EXPECT_EQ(0, ts_close(s));
  // A long text goes out whole.
  std::string big;
  for (int i = 0; i < 5000; ++i) big += "0123456789\n";
  s = ts_open("C:\\BIG.TXT", "w");
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(0, ts_puts(big.c_str(), s));
  EXPECT_EQ(0, ts_close(s));
  EXPECT_EQ(size_t(5000 * 12), sb.read("c/BIG.TXT").size());
}

TEST_F(TextStreams, TellWhileWritingLeavesTheBlockHeld) {
  // The work list's copy asks for each line's position: the answer counts
  // the held bytes, and they stay held until the block is full or closed.
  TextStream* s = ts_open("C:\\OUT.TXT", "w");
  ASSERT_NE(nullptr, s);
  int32_t expected = 0;
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(expected, ts_tell(s)) << i;
    ASSERT_EQ(0, ts_puts("line\n", s));
    expected += 6;
  }
  EXPECT_EQ(expected, ts_tell(s));
  EXPECT_EQ("", sb.read("c/OUT.TXT"));
  EXPECT_EQ(0, ts_close(s));
  EXPECT_EQ(size_t(600), sb.read("c/OUT.TXT").size());
  // Appending: the position is the file's end plus what is held.
  s = ts_open("C:\\OUT.TXT", "a");
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(600, ts_tell(s));
  ASSERT_EQ(0, ts_puts("x\n", s));
  EXPECT_EQ(603, ts_tell(s));
  ASSERT_EQ(0, ts_puts("y", s));
  EXPECT_EQ(604, ts_tell(s));
  EXPECT_EQ(0, ts_close(s));
  EXPECT_EQ(size_t(604), sb.read("c/OUT.TXT").size());
}

TEST_F(TextStreams, FullDiskIsReportedByThePut) {
  TextStream* s = ts_open("D:\\WORK.TXT", "w");
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(0, ts_puts("12345\n", s));    // 7 bytes of 10
  EXPECT_EQ(-1, ts_puts("67890\n", s));   // only 3 fit
  EXPECT_TRUE(ts_error(s));
  EXPECT_EQ(-1, ts_close(s));
  EXPECT_EQ("12345\r\n678", sb.read("d/WORK.TXT"));
  // Lines held back to be written together: still the put that meets the
  // limit fails, and what went before it is on the disk whole.
  ASSERT_EQ(0, dos_delete("D:\\WORK.TXT"));
  s = ts_open("D:\\WORK.TXT", "w");
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(0, ts_puts("ab\n", s));
  EXPECT_EQ(4, ts_tell(s));
  EXPECT_EQ(0, ts_puts("cd\n", s));
  EXPECT_EQ(8, ts_tell(s));
  EXPECT_EQ(-1, ts_puts("ef\n", s));
  EXPECT_EQ(-1, ts_close(s));
  EXPECT_EQ("ab\r\ncd\r\nef", sb.read("d/WORK.TXT"));
}

TEST_F(TextStreams, OpenErrors) {
  int error = 0;
  EXPECT_EQ(nullptr, ts_open("C:\\NONE.TXT", "r", &error));
  EXPECT_EQ(DOSERR_FILE_NOT_FOUND, error);
  EXPECT_EQ(nullptr, ts_open("C:\\NODIR\\X.TXT", "w", &error));
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, error);
  EXPECT_EQ(nullptr, ts_open("C:\\X.TXT", "rb", &error));
  EXPECT_EQ(DOSERR_INVALID_ACCESS, error);
  EXPECT_EQ(nullptr, ts_open("Z:\\KOLMA.CFG", "w", &error));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, error);
  TextStream* s = ts_open("Z:\\KOLMA.CFG", "rt", &error);
  ASSERT_NE(nullptr, s);
  char buf[200];
  ASSERT_NE(nullptr, ts_gets(buf, sizeof buf, s));
  EXPECT_EQ('\n', buf[strlen(buf) - 1]);
  ts_close(s);
}
