#include "platform/dos/watchready.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/reset.h"
#include "tests/support/testutil.h"

namespace {

// Reads every report there is; the number of reads that found some.
int drain(int fd) {
  char buf[8192];
  int reads = 0;
  while (read(fd, buf, sizeof buf) > 0) reads++;
  return reads;
}

TEST(WatchReady, SaysSoExactlyWhenReportsCame) {
  reset_all_state();
  Sandbox sb;
  sb.mkdir("w");
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_GE(inotify_add_watch(fd, sb.path("w").c_str(), IN_CREATE | IN_DELETE | IN_MOVE), 0);
  EXPECT_TRUE(watchready_pending(fd));   // the first look arms it
  drain(fd);
  const bool ring = !watchready_pending(fd);
  if (!ring) GTEST_SKIP() << "no io_uring on this host: every look reads";
  EXPECT_FALSE(watchready_pending(fd));

  // A change of this process's own is there before the call that made it returns.
  sb.write("w/a", "a");
  EXPECT_TRUE(watchready_pending(fd));
  EXPECT_EQ(drain(fd), 1);
  EXPECT_FALSE(watchready_pending(fd));

  // Another process's change, seen once it is known to have happened.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    sb.write("w/b", "b");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(watchready_pending(fd));
  EXPECT_EQ(drain(fd), 1);
  EXPECT_FALSE(watchready_pending(fd));

  // More reports than the ring holds completions: the poll the kernel ended
  // is armed again, and the next report still says so.
  for (int i = 0; i < 300; i++) sb.write("w/n" + std::to_string(i), "n");
  EXPECT_TRUE(watchready_pending(fd));
  drain(fd);
  watchready_pending(fd);   // a completion that came between the look and the reads
  drain(fd);
  EXPECT_FALSE(watchready_pending(fd));
  sb.write("w/last", "l");
  EXPECT_TRUE(watchready_pending(fd));
  drain(fd);

  // Given back: the next look arms again and says true.
  watchready_reset_state();
  EXPECT_TRUE(watchready_pending(fd));
  close(fd);
  watchready_reset_state();
}

TEST(WatchReady, KeepsSeveralDescriptorsApart) {
  reset_all_state();
  Sandbox sb;
  sb.mkdir("a");
  sb.mkdir("b");
  const int fa = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  const int fb = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(fa, 0);
  ASSERT_GE(fb, 0);
  ASSERT_GE(inotify_add_watch(fa, sb.path("a").c_str(), IN_CREATE), 0);
  ASSERT_GE(inotify_add_watch(fb, sb.path("b").c_str(), IN_CREATE), 0);
  EXPECT_TRUE(watchready_pending(fa));
  EXPECT_TRUE(watchready_pending(fb));
  if (watchready_pending(fa)) GTEST_SKIP() << "no io_uring on this host: every look reads";
  EXPECT_FALSE(watchready_pending(fb));

  // A report on one says so for that one only, and is kept until its look.
  sb.write("b/x", "x");
  EXPECT_FALSE(watchready_pending(fa));
  EXPECT_TRUE(watchready_pending(fb));
  EXPECT_EQ(drain(fb), 1);
  EXPECT_FALSE(watchready_pending(fb));

  // Given back and closed: a new descriptor of the same number is armed
  // afresh, and a late report for the old one is not taken for it.
  watchready_forget(fb);
  close(fb);
  const int fc = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(fc, 0);
  ASSERT_GE(inotify_add_watch(fc, sb.path("b").c_str(), IN_CREATE), 0);
  EXPECT_TRUE(watchready_pending(fc));
  EXPECT_FALSE(watchready_pending(fc));
  sb.write("b/y", "y");
  EXPECT_TRUE(watchready_pending(fc));
  EXPECT_EQ(drain(fc), 1);
  EXPECT_FALSE(watchready_pending(fa));
  watchready_forget(fa);
  watchready_forget(fc);
  close(fa);
  close(fc);
  watchready_reset_state();
}

}  // namespace
