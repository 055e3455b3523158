// The folder indexes of VELKO handed to a child of the machine (velko-lha),
// so that a child run over one archive does not read a large folder again:
// a snapshot of the parent's watched indexes in an inherited memory file,
// named by VELKO_DIRINDEX in the child's environment, that the child maps
// and looks names up in where they stand (a hash table per folder), without
// reading it whole. The child's own changes stay in its index beside the
// snapshot; it watches each folder itself from its first look on, and a
// change from outside drops what the snapshot said of that folder.
//
// The form (little-endian): each folder's table is a memory file of its
// own, kept by the parent from one child to the next and brought up to date
// by the names that changed since (a key's new record appended, its slot
// pointed at it), so that handing it on costs nothing per name. A table is
// its slot count (a power of two) and per slot the offset of a key record
// (0: none); a key record is the folded DOS name (u16 length, bytes), its
// entry count (u16; 0: the name is gone) and per entry the DT_ type byte and
// the host name (u16 length, bytes). The list that VELKO_DIRINDEX names is
// "VDIX", the folder count, and per folder its path (u32 length, bytes) and
// the descriptor of its table (u32), which the child inherits.
#pragma once
#include <string>
#include <vector>

extern const char kDirShareVariable[];   // "VELKO_DIRINDEX"

// An entry of a folder: its host name and the DT_ type its listing gave.
struct DirShareEntry {
  std::string name;
  unsigned char type = 0;
};
// A folder's names as an index holds them: folded DOS name -> entries.
struct DirShareKey {
  const std::string* key;
  const std::vector<DirShareEntry>* entries;
};

// The parent: a folder's table, made from its keys; brought up to date with
// a key's entries as they are now (none: the key is gone): false when the
// table is to be made anew (too full, or a write failed).
struct DirShareFolder;
DirShareFolder* dirshare_folder_new(const std::vector<DirShareKey>& keys);
bool dirshare_folder_update(DirShareFolder* f, const std::string& key,
                            const std::vector<DirShareEntry>& entries);
void dirshare_folder_free(DirShareFolder* f);
// The tables of these folders handed to the next child: the environment word
// to hand it ("" when none could be made). dirshare_unpublish once the child
// has ended (the tables are no child's again).
std::string dirshare_publish(const std::vector<std::pair<std::string, DirShareFolder*>>& folders);
void dirshare_unpublish();

// The child: the snapshot that VELKO_DIRINDEX names, mapped at the first
// call. True when it holds the folder (and it was not given up).
bool dirshare_has(const std::string& folder);
// The snapshot's entries of the folder for a folded DOS name (none: empty).
void dirshare_lookup(const std::string& folder, const std::string& key, std::vector<DirShareEntry>* out);
// The folder changed from outside: what the snapshot says of it no longer
// counts.
void dirshare_give_up(const std::string& folder);

void dirshare_reset_state();
