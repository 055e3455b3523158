// The snapshot of folder indexes that a parent hands its child: what one
// side writes the other finds by folded name, with every entry of a name,
// and nothing of a name or folder it does not hold.
#include "platform/dos/dirshare.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/reset.h"

namespace {

TEST(DirShare, TheChildFindsWhatTheParentPublished) {
  reset_all_state();
  std::vector<std::string> keys;
  std::vector<std::vector<DirShareEntry>> entries;
  for (int i = 0; i < 300; i++) {
    keys.push_back("F" + std::to_string(i) + ".DAT");
    entries.push_back({{"f" + std::to_string(i) + ".dat", 8}});
  }
  entries[7].push_back({"F7.DAT", 8});   // two host names of one DOS name
  std::vector<DirShareKey> flat;
  for (size_t i = 0; i < keys.size(); i++) flat.push_back({&keys[i], &entries[i]});
  const std::string memo = "MEMO.TXT";
  const std::vector<DirShareEntry> memo_entries = {{"Memo.txt", 8}};
  DirShareFolder* flat_table = dirshare_folder_new(flat);
  DirShareFolder* other_table = dirshare_folder_new({{&memo, &memo_entries}});
  ASSERT_TRUE(flat_table && other_table);
  // Brought up to date: a name gone, a name changed, a name made.
  ASSERT_TRUE(dirshare_folder_update(flat_table, keys[5], {}));
  ASSERT_TRUE(dirshare_folder_update(flat_table, keys[6], {{"F6.dat", 8}}));
  ASSERT_TRUE(dirshare_folder_update(flat_table, "NEW.TXT", {{"new.txt", 8}}));
  const std::string word = dirshare_publish({{"/x/flat", flat_table}, {"/x/other", other_table}});
  ASSERT_EQ(word.rfind(std::string(kDirShareVariable) + "=/proc/self/fd/", 0), 0u) << word;
  setenv(kDirShareVariable, word.substr(word.find('=') + 1).c_str(), 1);

  EXPECT_TRUE(dirshare_has("/x/flat"));
  EXPECT_TRUE(dirshare_has("/x/other"));
  EXPECT_FALSE(dirshare_has("/x"));
  std::vector<DirShareEntry> got;
  dirshare_lookup("/x/flat", "F7.DAT", &got);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "f7.dat");
  EXPECT_EQ(got[1].name, "F7.DAT");
  EXPECT_EQ(got[1].type, 8);
  for (int i : {0, 123, 299}) {
    dirshare_lookup("/x/flat", keys[size_t(i)], &got);
    ASSERT_EQ(got.size(), 1u) << i;
    EXPECT_EQ(got[0].name, entries[size_t(i)][0].name);
  }
  dirshare_lookup("/x/flat", "F300.DAT", &got);
  EXPECT_TRUE(got.empty());
  dirshare_lookup("/x/flat", keys[5], &got);
  EXPECT_TRUE(got.empty());
  dirshare_lookup("/x/flat", keys[6], &got);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "F6.dat");
  dirshare_lookup("/x/flat", "NEW.TXT", &got);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "new.txt");
  dirshare_lookup("/x/flat", "MEMO.TXT", &got);
  EXPECT_TRUE(got.empty());
  dirshare_lookup("/x/other", "MEMO.TXT", &got);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "Memo.txt");
  // Changed from outside: the snapshot no longer speaks for the folder.
  dirshare_give_up("/x/flat");
  EXPECT_FALSE(dirshare_has("/x/flat"));
  unsetenv(kDirShareVariable);
  dirshare_reset_state();
  dirshare_folder_free(flat_table);
  dirshare_folder_free(other_table);
}

}  // namespace
